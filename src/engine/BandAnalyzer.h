#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "common/WindowFunction.h"
#include "engine/Fft.h"
#include "engine/SampleRing.h"
#include "quelvan.h"

namespace Quelvan::Engine {

// The EEG bands: their number, and the position of each in BandValues and in
// the per-band settings.
namespace Band {
inline constexpr std::size_t kCount = 5;
inline constexpr std::size_t kDelta = 0;
inline constexpr std::size_t kTheta = 1;
inline constexpr std::size_t kAlpha = 2;
inline constexpr std::size_t kBeta = 3;
inline constexpr std::size_t kGamma = 4;
}  // namespace Band

// Delta, theta, alpha, beta, gamma.
using BandValues = std::array<double, Band::kCount>;

// The band mask of the read-out: with m = sum of waves[k] x r[k], band k becomes
// waves[k] x r[k] / m (1 keeps a band, 0 removes it); all zeros when m is 0.
BandValues MaskBands(const BandValues& r, const std::array<int32_t, Band::kCount>& waves);

// The spectrum of one analysed window turned into the relative power of the
// five EEG bands, with the per-window history of the fractions, their moving
// mean waiting for read-out, and the moving means of the raw alpha and beta
// sums. The engine runs it first on each window (MathLib::AnalyzeWindow).
class BandAnalyzer {
public:
    static constexpr std::size_t kPercentsHistoryCapacity = 100;
    static constexpr std::size_t kPercentsOutCapacity = 200;
    static constexpr std::size_t kAlphaBetaHistoryCapacity = 200;
    static constexpr std::array<int32_t, Band::kCount> kBandEdges = {4, 7, 14, 25, 50};  // upper edges, Hz
    static constexpr std::array<double, Band::kCount> kBandWidths = {3, 3, 7, 11, 25};  // delta starts at 1 Hz

    // fftWindow must have a transform length (Quelvan::UsableFftSize); throws
    // std::bad_optional_access otherwise.
    BandAnalyzer(int32_t samplingRate, int32_t fftWindow, int32_t amplitudeThreshold, int32_t spectAverageWins);

    // Configuration, stored unchanged.
    void SetSquaredSpectrum(bool on) { squaredSpectrum_ = on; }
    void SetNormalizationByBandsWidth(bool on) { normalizationByBandsWidth_ = on; }
    void SetNormalizationByCoeffs(bool on) { normalizationByCoeffs_ = on; }
    // Refuses (returns false, changing nothing) weights of which one is
    // negative, not finite, or above 0 but below kSmallestWeight: with the
    // others, finite band sums give finite fractions. A weight of 0 makes its
    // band count as 0.
    static constexpr double kSmallestWeight = 1e-12;
    bool SetWeights(const double weights[Band::kCount]);
    void SetZeroSpectWaves(bool on, const int32_t waves[Band::kCount]);
    // Each switches its window function on; nothing switches them off.
    void UseHamming() { useHamming_ = true; }
    void UseHanning() { useHanning_ = true; }

    // The window function Analyze applies: Hamming while it is switched on,
    // else Hann while it is switched on, else none (rectangular).
    Quelvan::WindowFunction Window() const;

    // One analysed window: window[0..fftWindow-1] in microvolts. Blanks samples
    // at or above the amplitude threshold and NaN, applies the window function,
    // zero-pads, transforms, sums the bins below 50 Hz into the bands, updates
    // the raw alpha/beta means, normalises, divides by the total and appends the
    // fractions to the history and its moving mean to the read-out store.
    // Before the first calibration has finished, delta is left out and the
    // total is alpha + beta.
    void Analyze(const double* window, bool calibrationFinished);
    // The same in steps, for a window held in pieces: the samples of window
    // positions first .. first + count - 1 (TakeSamples), or zeros there
    // (TakeZeros), each position of the window once, then AnalyzeTaken.
    void TakeSamples(const double* samples, std::size_t first, std::size_t count);
    void TakeZeros(std::size_t first, std::size_t count);
    void AnalyzeTaken(bool calibrationFinished);

    // A window that cannot be analysed yet: an all-zero record into the history.
    void AppendEmpty();
    // A skipped or unusable window: the newest history record once more.
    void RepeatLast();

    // Drains the read-out store (Quelvan::Engine::DrainReadOut), each record
    // masked when the band mask is on.
    void ReadPercents(SpectralDataPercents* out, int32_t* count);
    int32_t PercentsSize() const { return static_cast<int32_t>(percentsOut_.size()); }
    RawSpectralVals Raw() const { return RawSpectralVals{rawAlpha_, rawBeta_}; }

    // Current band values: the fractions after Analyze.
    const BandValues& Bands() const { return bands_; }
    const SampleRing<BandValues>& PercentsHistory() const { return percentsHistory_; }
    const SampleRing<BandValues>& PercentsOut() const { return percentsOut_; }

    int32_t FftSize() const { return fftSize_; }
    double BinsPerHz() const { return binsPerHz_; }
    // Bins summed into the bands: those below 50 Hz (Quelvan::BinsBelowSpectrumTop).
    std::size_t SpectrumBins() const { return spectrumBins_; }

private:
    void SmoothPercents();
    void UpdateRawSpectralVals(double alpha, double beta);
    void PrepareWindowFunction();

    int32_t fftWindow_;
    int32_t amplitudeThreshold_;
    int32_t spectAverageWins_;
    int32_t fftSize_;
    double binsPerHz_;
    std::size_t spectrumBins_;

    bool squaredSpectrum_ = true;
    bool normalizationByBandsWidth_ = true;
    bool normalizationByCoeffs_ = false;
    std::array<double, Band::kCount> weights_ = {1.0, 1.0, 1.0, 1.0, 1.0};
    bool zeroSpectWavesOn_ = false;
    std::array<int32_t, Band::kCount> zeroSpectWaves_ = {0, 0, 0, 0, 0};
    bool useHamming_ = false;
    bool useHanning_ = false;

    BandValues bands_{};
    double rawAlpha_ = 0.0;
    double rawBeta_ = 0.0;
    SampleRing<BandValues> percentsHistory_{kPercentsHistoryCapacity};
    SampleRing<BandValues> percentsOut_{kPercentsOutCapacity};
    SampleRing<std::pair<double, double>> alphaBetaHistory_{kAlphaBetaHistoryCapacity};

    RealFftPlan plan_;
    std::vector<double> fftInput_;              // the windowed samples, zero-padded to fftSize_
    std::vector<std::complex<double>> bins_;  // the spectrumBins_ lowest bins of their transform
    // Band b sums bins bandBins_[b] .. bandBins_[b + 1] - 1.
    std::array<std::size_t, Band::kCount + 1> bandBins_{};
    std::vector<double> windowCoefficients_;              // of builtWindow_
    std::optional<Quelvan::WindowFunction> builtWindow_;  // empty until the first analysis
};

}  // namespace Quelvan::Engine
