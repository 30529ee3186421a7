/*
 * Turns windows of samples into the relative power of five frequency bands. TakeSamples and
 * TakeZeros fill the transform's input piece by piece; AnalyzeTaken then transforms it, sums bins
 * into bands and normalises them, so the whole window must be filled before it runs. Each window,
 * whether analysed, empty or repeated, adds one record to the history and one, smoothed where
 * enough history exists, to the store that ReadPercents drains. Only analysed windows extend the
 * separate history behind the raw alpha and beta means.
 */
#include "engine/BandAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/FftLength.h"
#include "common/SpectrumBins.h"
#include "common/TwoLanes.h"
#include "engine/ReadOutDrain.h"

namespace Quelvan::Engine {

using Quelvan::WindowFunction;

BandValues MaskBands(const BandValues& r, const std::array<int32_t, Band::kCount>& waves) {
    double m = 0.0;
    for (std::size_t k = 0; k < Band::kCount; ++k) m += waves[k] * r[k];
    BandValues v{};
    if (m != 0) {
        for (std::size_t k = 0; k < Band::kCount; ++k) v[k] = waves[k] * r[k] / m;
    }
    return v;
}

// The initialisers run in the members' declaration order, which must keep fftSize_ ahead of
// binsPerHz_, spectrumBins_, the plan and the buffers derived from them. The input buffer takes
// the longer of transform and window, so each window position has a slot.
BandAnalyzer::BandAnalyzer(int32_t samplingRate, int32_t fftWindow, int32_t amplitudeThreshold,
                                   int32_t spectAverageWins)
    : fftWindow_(fftWindow),
      amplitudeThreshold_(amplitudeThreshold),
      spectAverageWins_(spectAverageWins),
      fftSize_(Quelvan::UsableFftSize(fftWindow).value()),
      binsPerHz_(static_cast<double>(fftSize_) / samplingRate),
      spectrumBins_(Quelvan::BinsBelowSpectrumTop(binsPerHz_, fftSize_)),
      plan_(static_cast<std::size_t>(fftSize_)),
      fftInput_(static_cast<std::size_t>(std::max(fftSize_, std::max(fftWindow, 0)))),
      bins_(spectrumBins_) {
    // Band of bin k >= 1: the first of delta .. beta whose upper edge lies
    // above it, else gamma, which takes every bin above beta.
    std::size_t band = 0;
    // Every start is first set to the end of the spectrum, so a band that no bin reaches stays
    // empty.
    bandBins_.fill(spectrumBins_);
    bandBins_[0] = std::min<std::size_t>(1, spectrumBins_);
    for (std::size_t k = 1; k < spectrumBins_; ++k) {
        // 256 points at 250 Hz give 1.024 bins per hertz: delta ends at 4.096, so bin 5 opens
        // theta. With coarse bins, one bin may pass several edges; a band stepped over then starts
        // and ends at the same bin and sums to 0.
        while (band < Band::kGamma && !(static_cast<double>(k) < kBandEdges[band] * binsPerHz_)) {
            ++band;
            bandBins_[band] = k;
        }
    }
}

bool BandAnalyzer::SetWeights(const double weights[Band::kCount]) {
    for (std::size_t i = 0; i < Band::kCount; ++i) {
        const double w = weights[i];
        if (!std::isfinite(w) || w < 0.0 || (w > 0.0 && w < kSmallestWeight)) return false;
    }
    std::copy(weights, weights + Band::kCount, weights_.begin());
    return true;
}

void BandAnalyzer::SetZeroSpectWaves(bool on, const int32_t waves[Band::kCount]) {
    zeroSpectWavesOn_ = on;
    std::copy(waves, waves + Band::kCount, zeroSpectWaves_.begin());
}

WindowFunction BandAnalyzer::Window() const {
    if (useHamming_) return WindowFunction::Hamming;
    if (useHanning_) return WindowFunction::Hann;
    return WindowFunction::Rectangular;
}

void BandAnalyzer::PrepareWindowFunction() {
    const WindowFunction function = Window();
    if (builtWindow_ == function) return;
    windowCoefficients_ = Quelvan::SymmetricWindow(function, fftWindow_);
    builtWindow_ = function;
}

void BandAnalyzer::Analyze(const double* window, bool calibrationFinished) {
    TakeSamples(window, 0, static_cast<std::size_t>(std::max(fftWindow_, 0)));
    AnalyzeTaken(calibrationFinished);
}

// Blanking (NaN included) and window function, two samples at a time: a
// blanked lane's product is masked to 0.
void BandAnalyzer::TakeSamples(const double* samples, std::size_t first, std::size_t count) {
    PrepareWindowFunction();
    const double threshold = amplitudeThreshold_;
    const double* coefficients = windowCoefficients_.data() + first;
    double* input = fftInput_.data() + first;
    using Quelvan::TwoLanes::Doubles;
    using Quelvan::TwoLanes::Masks;
    const Doubles thresholds = Quelvan::TwoLanes::Both(threshold);
    const Masks noSign = {std::numeric_limits<long long>::max(), std::numeric_limits<long long>::max()};
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const Doubles x = Quelvan::TwoLanes::Load(samples + i);
        const Doubles magnitude = reinterpret_cast<Doubles>(reinterpret_cast<Masks>(x) & noSign);
        const Masks kept = magnitude < thresholds;
        const Doubles product = Quelvan::TwoLanes::Load(coefficients + i) * x;
        // A kept lane's mask is all ones and passes the product's bits unchanged; a blanked lane's
        // is all zeros and leaves +0.0.
        Quelvan::TwoLanes::Store(input + i, reinterpret_cast<Doubles>(reinterpret_cast<Masks>(product) & kept));
    }
    for (; i < count; ++i) {
        const double x = samples[i];
        input[i] = !(std::fabs(x) < threshold) ? 0.0 : coefficients[i] * x;
    }
}

// What TakeSamples makes of zeros.
void BandAnalyzer::TakeZeros(std::size_t first, std::size_t count) {
    PrepareWindowFunction();
    const double threshold = amplitudeThreshold_;
    for (std::size_t i = first; i < first + count; ++i) {
        // A threshold of 0 or less blanks even zeros. Otherwise the multiplication stays, so that
        // a NaN coefficient carries through as it does in TakeSamples.
        fftInput_[i] = !(0.0 < threshold) ? 0.0 : windowCoefficients_[i] * 0.0;
    }
}

void BandAnalyzer::AnalyzeTaken(bool calibrationFinished) {
    // The rest of the transform length is zero.
    const std::size_t n = static_cast<std::size_t>(std::max(fftWindow_, 0));
    std::fill(fftInput_.begin() + static_cast<std::ptrdiff_t>(n), fftInput_.end(), 0.0);
    plan_.Transform(fftInput_.data(), bins_.data(), spectrumBins_);

    // Band sums over the bins below 50 Hz, band by band in bin order; bin 0
    // counts only in the total, which adds every bin in bin order.
    const bool squared = squaredSpectrum_;
    auto value = [this, squared](std::size_t k) {
        const double re = bins_[k].real();
        const double im = bins_[k].imag();
        const double a = 2 * std::sqrt(re * re + im * im);  // one-sided: the mirrored bin's half included
        return squared ? a * a : a;
    };
    double total = spectrumBins_ > 0 ? value(0) : 0.0;
    for (std::size_t b = 0; b < Band::kCount; ++b) {
        double sum = 0.0;
        for (std::size_t k = bandBins_[b]; k < bandBins_[b + 1]; ++k) {
            const double v = value(k);
            sum += v;
            total += v;
        }
        bands_[b] = sum;
    }

    // Until a calibration has finished, the fractions are relative to alpha + beta.
    if (!calibrationFinished) {
        // Either normalisation below recomputes the total over all five bands, so this one lasts
        // only while both are off. Delta stays 0 in each case.
        total = bands_[Band::kAlpha] + bands_[Band::kBeta];
        bands_[Band::kDelta] = 0.0;
    }

    // Must come before the normalisation, which overwrites bands_: the raw means are of plain bin
    // sums, not fractions.
    UpdateRawSpectralVals(bands_[Band::kAlpha], bands_[Band::kBeta]);

    if (normalizationByBandsWidth_) {
        // Dividing by the band's width in bins keeps wide bands from outweighing narrow ones:
        // alpha, 7 Hz at 1.024 bins per hertz, is divided by 7.168. This normalisation wins when
        // both are on.
        for (std::size_t i = 0; i < Band::kCount; ++i) bands_[i] = bands_[i] / (binsPerHz_ * kBandWidths[i]);
        total = bands_[0] + bands_[1] + bands_[2] + bands_[3] + bands_[4];
    } else if (normalizationByCoeffs_) {
        // A band weighted 0 counts as 0 instead of turning the fractions into NaN or infinity.
        for (std::size_t i = 0; i < Band::kCount; ++i) {
            bands_[i] = weights_[i] == 0.0 ? 0.0 : bands_[i] / (weights_[i] * binsPerHz_);
        }
        total = bands_[0] + bands_[1] + bands_[2] + bands_[3] + bands_[4];
    }

    // A total of NaN fails this test too, so the fractions become zeros instead of spreading NaN.
    if (total > 0) {
        for (double& b : bands_) b = b / total;
    } else {
        bands_.fill(0.0);
    }

    percentsHistory_.push(bands_);
    SmoothPercents();
}

void BandAnalyzer::UpdateRawSpectralVals(double alpha, double beta) {
    alphaBetaHistory_.push({alpha, beta});
    const std::size_t size = alphaBetaHistory_.size();
    // The push above makes size at least 1 and the average is held to at least 1, so n is never 0.
    // Early windows average what there is.
    const std::size_t n = std::min(size, static_cast<std::size_t>(std::max(spectAverageWins_, 1)));
    double sumAlpha = 0.0;
    double sumBeta = 0.0;
    for (std::size_t i = size - n; i < size; ++i) {
        sumAlpha += alphaBetaHistory_.at(i).first;
        sumBeta += alphaBetaHistory_.at(i).second;
    }
    rawAlpha_ = sumAlpha / static_cast<double>(n);
    rawBeta_ = sumBeta / static_cast<double>(n);
}

void BandAnalyzer::SmoothPercents() {
    const std::size_t size = percentsHistory_.size();
    // With an average of 8 windows, the first seven records go out unsmoothed and the eighth is
    // the first mean. The unsmoothed record is bands_, the result of the latest Analyze, or zeros
    // before any.
    if (spectAverageWins_ <= 0 || size < static_cast<std::size_t>(spectAverageWins_)) {
        percentsOut_.push(bands_);
        return;
    }
    const std::size_t n = static_cast<std::size_t>(spectAverageWins_);
    BandValues mean{};
    for (std::size_t i = size - n; i < size; ++i) {
        const BandValues& r = percentsHistory_.at(i);
        for (std::size_t b = 0; b < Band::kCount; ++b) mean[b] += r[b];
    }
    for (double& m : mean) m = m / static_cast<double>(n);
    percentsOut_.push(mean);
}

// The zeros count as a window in later means: two empty records beside two of 0.4 average to 0.2.
void BandAnalyzer::AppendEmpty() {
    percentsHistory_.push(BandValues{});
    SmoothPercents();
}

void BandAnalyzer::RepeatLast() {
    // The spare element (zeros) while the history is empty.
    const BandValues last = percentsHistory_.at(percentsHistory_.size() - 1);
    percentsHistory_.push(last);
    SmoothPercents();
}

void BandAnalyzer::ReadPercents(SpectralDataPercents* out, int32_t* count) {
    Quelvan::Engine::DrainReadOut(percentsOut_, out, count, [this](const BandValues& r) {
        // The mask applies only at read-out, so the history and the stored means stay unmasked,
        // and a changed mask also affects records already waiting.
        const BandValues v = zeroSpectWavesOn_ ? MaskBands(r, zeroSpectWaves_) : r;
        return SpectralDataPercents{v[0], v[1], v[2], v[3], v[4]};
    });
}

}  // namespace Quelvan::Engine
