#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "artifacts/WelchSpectrum.h"
#include "filters/FilterChain.h"
#include "quelvan.h"

// The artifact detector behind the ArtifactsMath handle: judges one window of
// one channel at a time, keeps a quality percentage and a bounded list of
// artifact events. Every operation runs on the caller's thread; one detector
// must not be used by two threads at once.
struct ArtifactsMath {
    // True when the settings give a detector: the window rules of
    // common/SettingBounds (rate, windows per second, an FFT window of one to
    // eight seconds with a power-of-two FFT length).
    static bool SettingsAccepted(const ArtifactSetting& settings);

    // Builds a detector from accepted settings. Throws std::invalid_argument
    // when the sampling rate leaves no frequency bins (samplingRate 0).
    ArtifactsMath(int channel, const ArtifactSetting& settings);

    struct Judgement {
        bool artifact;
        int32_t quality;  // qualityPercent truncated
    };
    // Judges one window of `count` samples in volts. The caller's samples may
    // be changed: filtered in place when the chain is built, and multiplied by
    // 10^6 in place when the window exactly fills the FFT frame.
    Judgement JudgeWindow(double* samples, int count);

    // Builds (or replaces) the filter chain and applies it from the next window
    // on: the 50 Hz band-stop when powerLineFrequency is 50, else the 60 Hz
    // band-stop when it is 60; the quarter-rate band-stop when
    // quarterRateBandStop is 1; then the high-pass and the low-pass.
    // The filters are the fixed texts, or after SetRateMatchedFilters(true)
    // the designs for samplingRate (leaving out those reaching half the rate).
    void BuildFilterChain(int powerLineFrequency, int quarterRateBandStop);
    bool FiltersBuilt() const { return filterChain_ != nullptr; }
    // Chooses the fixed texts (off, the default) or the designs for
    // samplingRate (on) for every later BuildFilterChain; a chain already
    // built is built again now, with the same choice of filters and fresh
    // state. A failure leaves the detector as it was.
    void SetRateMatchedFilters(bool on);

    // Reads currentArtifact; a closing record is consumed (back to idle).
    ArtifactInfo ReadCurrentArtifact();

    // The quality percentage now: qualityPercent truncated, 0..100.
    int32_t Quality() const;
    // The quality now and the latest judged window's artifact type.
    ChannelState State() const;

    // Samples of the one spectrum segment: trunc(samplingRate / binWidth).
    int SegmentLength() const { return segmentLength_; }

    // Configuration, stored unchanged.
    int32_t amplitudeThreshold = 150;
    int32_t bandPowerThreshold = 800000;
    int32_t totalPowerThreshold = 30000000;
    bool detectByTotalPower = false;
    int32_t badSamplesPercent = 10;
    int32_t qualityHistoryLength = 100;

    // State.
    ArtifactInfo currentArtifact{-1, true, 0};
    int32_t sampleCounter = 0;
    // The latest judged window's artifact: 0 none (also before the first
    // window), 1 amplitude, 2 spectral; amplitude when it was both.
    int32_t lastArtifactType = 0;

    // Derived from the settings at creation.
    int32_t channel;
    int32_t samplingRate;
    int32_t stepSamples;
    int32_t fftWindow;
    int32_t fftSize;
    double qualityPercent = 0.0;
    double binsPerHz;
    double binWidth;
    uint64_t binCount;
    std::vector<double> amplitudeSpectrum;
    double totalPower = 0.0;
    int32_t lowEdgeHz = 7;
    int32_t bandLowHz = 14;
    int32_t bandHighHz = 25;
    bool useHanning = false;  // Hann instead of Hamming; nothing switches it back

    std::deque<double> qualityHistory;
    std::deque<ArtifactInfo> artifactEvents;

private:
    // Fills amplitudeSpectrum (microvolts) from the first min(count, fftWindow) samples.
    void ComputeAmplitudeSpectrum(double* samples, int count);
    // BuildFilterChain with the fixed texts or the designs for samplingRate.
    void BuildChain(int powerLineFrequency, int quarterRateBandStop, bool rateMatched);
    // Band power, totalPower, the quality update; returns the spectral verdict.
    bool JudgeSpectrum(bool nonFiniteSamples);
    void RecordEvent(bool amplitudeArtifact, bool spectralArtifact);
    // The spectrum routine with the window useHanning asks for.
    Quelvan::Artifacts::WelchSpectrum& Spectrum();

    int segmentLength_;  // trunc(samplingRate / binWidth)
    std::unique_ptr<Quelvan::Artifacts::WelchSpectrum> spectrum_;
    std::unique_ptr<Quelvan::Filters::FilterChain> filterChain_;
    // The arguments of the latest BuildFilterChain, and the choice of designs.
    int chainPowerLine_ = 0;
    int chainQuarterRate_ = 0;
    bool rateMatchedFilters_ = false;
};
