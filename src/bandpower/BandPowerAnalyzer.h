#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bandpower/DensitySpectrum.h"
#include "bandpower/FrequencyRange.h"
#include "bandpower/RecordStore.h"
#include "bandpower/WindowJudge.h"
#include "quelvan.h"

// The analyser behind the BandPowerAnalyzer handle: keeps the latest window of
// every channel and, whenever a window is complete, measures each channel's
// window (band powers, total, relative powers, spectrum) and has it judged by
// the channel's detector. Runs on the caller's thread.
struct BandPowerAnalyzer {
    // Builds an analyser from an accepted setting (Quelvan::BandPower::SettingRefusal).
    explicit BandPowerAnalyzer(const BandPowerSetting& setting);

    // The first sample that is NaN or infinite in channels[c][0..count), named
    // in the refusal's text, or nothing.
    std::optional<std::string> NonFiniteSample(const double* const* channels, std::size_t count) const;

    // Takes up to count finite samples of every channel, processing each window
    // they complete; stops before the last sample of a window the store has no
    // room for. Returns the samples taken from each channel.
    std::size_t Push(const double* const* channels, std::size_t count);

    std::size_t Channels() const { return channels_; }
    Quelvan::BandPower::RecordStore& Store() { return store_; }
    const Quelvan::BandPower::DensitySpectrum& Spectrum() const { return spectrum_; }

private:
    // Appends samples [from, from + count) of every channel to the histories.
    void Append(const double* const* channels, std::size_t from, std::size_t count);
    // Measures and judges the complete window of every channel.
    void ProcessWindow();
    // The window of one channel, oldest sample first: windowSamples values.
    const double* Window(std::size_t channel) const;

    BandPowerSetting setting_;
    std::size_t channels_;
    std::size_t windowSamples_;
    std::size_t stepSamples_;
    Quelvan::BandPower::DensitySpectrum spectrum_;
    std::vector<Quelvan::BandPower::BinSpan> bands_;
    Quelvan::BandPower::BinSpan total_;
    std::vector<Quelvan::BandPower::WindowJudge> judges_;
    Quelvan::BandPower::RecordStore store_;

    // channels x 2 windowSamples: each channel's latest samples, a ring of windowSamples written twice, at
    // i and i + windowSamples, so that the window starting at any ring position lies in one piece.
    std::vector<double> history_;
    std::size_t historyNext_ = 0;    // the ring position the next sample goes to (the oldest sample)
    int64_t position_ = 0;           // samples taken from each channel so far
    int64_t nextWindowEnd_;          // the endSample of the next window
    std::vector<double> judged_;     // a window with its mean taken off, for the detector
};
