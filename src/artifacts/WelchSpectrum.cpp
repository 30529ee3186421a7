/*
 * Computes Welch power spectra with the window scale, the transform and the buffers set up once in
 * the constructor. Compute and ComputeFirstSegment each clear sum_, fill the front of frame_ with
 * a windowed segment and call AddSegment, which pads and transforms frame_ in place and lets
 * AddPowers add to sum_. Both return a reference to sum_, so a later call on the same object
 * overwrites the earlier result. Because they share these buffers, one object must not be used by
 * two threads at once.
 */
#include "artifacts/WelchSpectrum.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <utility>

#include "common/TwoLanes.h"
#include "quelvan_pocketfft.h"

namespace Quelvan::Artifacts {

void RealForwardFft(const double* input, std::complex<double>* output, std::size_t length) {
    pocketfft::r2c<double>(pocketfft::shape_t{length},
                           pocketfft::stride_t{static_cast<std::ptrdiff_t>(sizeof(double))},
                           pocketfft::stride_t{static_cast<std::ptrdiff_t>(sizeof(std::complex<double>))},
                           pocketfft::shape_t{0}, true, input, output, 1.0, 1);
}

WelchSpectrum::WelchSpectrum(double fs, int segmentLength, int overlap, int fftLength, WindowFunction window,
                             SpectrumScaling scaling, std::size_t keptBins, SegmentDetrend detrend)
    : WelchSpectrum(fs, segmentLength, overlap, fftLength, SymmetricWindow(window, segmentLength), scaling,
                    keptBins, detrend) {
    // A delegating constructor cannot initialise members itself, so the window function is
    // recorded once the other constructor has finished.
    windowFunction_ = window;
}

WelchSpectrum::WelchSpectrum(double fs, int segmentLength, int overlap, int fftLength, std::vector<double> window,
                             SpectrumScaling scaling, std::size_t keptBins, SegmentDetrend detrend)
    : window_(std::move(window)), detrend_(detrend) {
    // From here on the coefficients must be read from window_: the parameter has been moved from.
    const int64_t L = segmentLength;
    const int64_t O = overlap;
    const int64_t M = fftLength;
    // A segment of 0 samples, or an overlap of the whole segment, would never advance.
    if (L <= 0 || M < L || O >= L || window_.size() != static_cast<uint64_t>(L)) throw std::exception();

    segment_ = static_cast<std::size_t>(L);
    step_ = static_cast<std::size_t>(L - O);
    fftLength_ = static_cast<std::size_t>(M);
    const std::size_t bins = fftLength_ / 2 + 1;
    // Every bin but DC (and, for even M, the Nyquist bin) holds the power of
    // both the positive and the negative frequency.
    lastDoubled_ = fftLength_ % 2 == 0 ? bins - 2 : bins - 1;

    // With four coefficients of 1 and fs = 100, Density gives 1 / (100 * 4) = 1/400 and Spectrum
    // gives 1 / 4^2 = 1/16.
    if (scaling == SpectrumScaling::Density) {
        double sumSquares = 0.0;
        for (double w : window_) sumSquares += w * w;
        scale_ = 1.0 / (fs * sumSquares);
    } else {
        double sum = 0.0;
        for (double w : window_) sum += w;
        scale_ = 1.0 / (sum * sum);
    }
    // Held in an optional so that it is built only here, after the lengths have passed the checks.
    transform_.emplace(fftLength_);
    frame_.assign(fftLength_, 0.0);
    // The size of sum_ is what limits the work later: AddPowers reads the number of kept bins from
    // it. kAllBins is the largest size_t, so the minimum is then the full bin count.
    sum_.resize(std::min(keptBins, bins));
}

const std::vector<double>& WelchSpectrum::Compute(const double* data, std::size_t size) {
    // Guarantees at least one segment below, and leaves the previous result untouched when it
    // throws.
    if (segment_ > size) throw std::exception();
    std::fill(sum_.begin(), sum_.end(), 0.0);
    double* frame = frame_.data();
    const double* window = window_.data();
    std::size_t segments = 0;
    // Samples after the last whole segment are ignored: size 9 with L = 4 and O = 2 gives starts
    // 0, 2 and 4, and sample 8 is not used.
    for (std::size_t start = 0; start + segment_ <= size; start += step_) {
        const double* segment = data + start;
        if (detrend_ == SegmentDetrend::Mean) {
            // Four running sums, so that each addition need not wait for the one before.
            double sums[4] = {0.0, 0.0, 0.0, 0.0};
            std::size_t n = 0;
            // A segment of 10 samples takes two rounds of four, and the last two are added one by
            // one below. The grouping decides the rounding, so changing it can change the last
            // bits of the spectrum.
            for (; n + 4 <= segment_; n += 4) {
                sums[0] += segment[n];
                sums[1] += segment[n + 1];
                sums[2] += segment[n + 2];
                sums[3] += segment[n + 3];
            }
            double sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
            for (; n < segment_; ++n) sum += segment[n];
            const double mean = sum / static_cast<double>(segment_);
            // The mean comes off before the window is applied; the caller's data is only read.
            for (std::size_t i = 0; i < segment_; ++i) frame[i] = (segment[i] - mean) * window[i];
        } else {
            for (std::size_t i = 0; i < segment_; ++i) frame[i] = segment[i] * window[i];
        }
        AddSegment();
        ++segments;
    }
    // One segment (a periodogram, and every detector spectrum) is its own mean.
    if (segments > 1) {
        const double count = static_cast<double>(segments);
        for (double& p : sum_) p = p / count;
    }
    return sum_;
}

const std::vector<double>& WelchSpectrum::ComputeFirstSegment(double* data, std::size_t count, double scale,
                                                              bool scaleInPlace) {
    // The mean would have to be known before the first sample is windowed, which one pass over the
    // data cannot provide.
    if (detrend_ != SegmentDetrend::None) throw std::exception();
    std::fill(sum_.begin(), sum_.end(), 0.0);
    double* frame = frame_.data();
    const double* window = window_.data();
    // With count = 7 and L = 10, three pairs and one odd sample are scaled and windowed, and the
    // last three frame entries are filled as zeros.
    const std::size_t scaled = std::min(count, segment_);
    // Two samples at a time, then the odd one left.
    using Quelvan::TwoLanes::Doubles;
    const Doubles scales = Quelvan::TwoLanes::Both(scale);
    const std::size_t pairs = scaled - scaled % 2;
    if (scaleInPlace) {
        for (std::size_t i = 0; i < pairs; i += 2) {
            const Doubles x = Quelvan::TwoLanes::Load(data + i) * scales;
            Quelvan::TwoLanes::Store(data + i, x);
            Quelvan::TwoLanes::Store(frame + i, x * Quelvan::TwoLanes::Load(window + i));
        }
        for (std::size_t i = pairs; i < scaled; ++i) {
            const double x = data[i] * scale;
            data[i] = x;
            frame[i] = x * window[i];
        }
        // Samples beyond the first segment do not enter the spectrum, but the caller is promised
        // all count values scaled.
        for (std::size_t i = scaled; i < count; ++i) data[i] = data[i] * scale;
    } else {
        for (std::size_t i = 0; i < pairs; i += 2) {
            const Doubles x = Quelvan::TwoLanes::Load(data + i) * scales;
            Quelvan::TwoLanes::Store(frame + i, x * Quelvan::TwoLanes::Load(window + i));
        }
        // Scale first, then window, as in the branch above: grouping the products differently
        // could round differently and break the bit-for-bit match with Compute.
        for (std::size_t i = pairs; i < scaled; ++i) frame[i] = (data[i] * scale) * window[i];
    }
    // Multiplied rather than set to zero, so the entry is exactly what Compute would store for a
    // zero sample, including the sign of zero under a negative coefficient.
    for (std::size_t i = scaled; i < segment_; ++i) frame[i] = 0.0 * window[i];
    AddSegment();
    // One segment: the mean of one.
    for (double& p : sum_) p = p / 1.0;
    return sum_;
}

void WelchSpectrum::AddSegment() {
    double* frame = frame_.data();
    // The transform of the previous segment overwrote the padding.
    std::fill(frame + segment_, frame + fftLength_, 0.0);
    // Replaces the samples in frame_ with the transform, so the segment must be written afresh
    // before each call.
    transform_->Forward(frame);
    AddPowers(frame);
}

// Bin k's power is (re^2 + im^2) x scale, doubled for bins 1..lastDoubled_;
// DC and an even length's Nyquist bin have im = 0. Bins 1..lastDoubled_ are
// exactly those with both parts in the half-complex order.
void WelchSpectrum::AddPowers(const double* transformed) {
    const std::size_t kept = sum_.size();
    double* sum = sum_.data();
    const double scale = scale_;
    auto power = [scale](double re, double im) { return (re * re + im * im) * scale; };
    if (kept == 0) return;
    sum[0] += power(transformed[0], 0.0);
    // For M = 8, lastDoubled_ is 3: entry 0 is DC, entries 1-2, 3-4 and 5-6 are the real and
    // imaginary parts of bins 1 to 3, and entry 7 is the Nyquist bin. Keeping 3 bins stops the
    // loop after bin 2.
    const std::size_t paired = std::min(lastDoubled_ + 1, kept);
    for (std::size_t k = 1; k < paired; ++k) sum[k] += 2.0 * power(transformed[2 * k - 1], transformed[2 * k]);
    // Reached only for an even length with every bin kept; for an odd length lastDoubled_ + 1
    // equals the bin count, so kept cannot exceed it.
    if (kept > lastDoubled_ + 1) sum[lastDoubled_ + 1] += power(transformed[fftLength_ - 1], 0.0);
}

std::vector<double> welchSpectrum(const double* data, std::size_t size, double fs, int segmentLength, int overlap,
                                  int fftLength, const std::vector<double>& window, SpectrumScaling scaling) {
    WelchSpectrum spectrum(fs, segmentLength, overlap, fftLength, window, scaling);
    // The returned vector is a copy, made before the local spectrum and its sum_ are destroyed.
    return spectrum.Compute(data, size);
}

}  // namespace Quelvan::Artifacts
