#include "artifacts/WelchSpectrum.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <utility>

#include "quelvan_pocketfft.h"

namespace Quelvan::Artifacts {

void RealForwardFft(const double* input, std::complex<double>* output, std::size_t length) {
    pocketfft::r2c<double>(pocketfft::shape_t{length},
                           pocketfft::stride_t{static_cast<std::ptrdiff_t>(sizeof(double))},
                           pocketfft::stride_t{static_cast<std::ptrdiff_t>(sizeof(std::complex<double>))},
                           pocketfft::shape_t{0}, true, input, output, 1.0, 1);
}

WelchSpectrum::WelchSpectrum(double fs, int segmentLength, int overlap, int fftLength, WindowFunction window,
                             SpectrumScaling scaling)
    : WelchSpectrum(fs, segmentLength, overlap, fftLength, SymmetricWindow(window, segmentLength), scaling) {
    windowFunction_ = window;
}

WelchSpectrum::WelchSpectrum(double fs, int segmentLength, int overlap, int fftLength, std::vector<double> window,
                             SpectrumScaling scaling)
    : window_(std::move(window)) {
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

    if (scaling == SpectrumScaling::Density) {
        double sumSquares = 0.0;
        for (double w : window_) sumSquares += w * w;
        scale_ = 1.0 / (fs * sumSquares);
    } else {
        double sum = 0.0;
        for (double w : window_) sum += w;
        scale_ = 1.0 / (sum * sum);
    }
    frame_.assign(fftLength_, 0.0);
    transform_.resize(bins);
    sum_.resize(bins);
}

const std::vector<double>& WelchSpectrum::Compute(const double* data, std::size_t size) {
    if (segment_ > size) throw std::exception();
    const std::size_t bins = sum_.size();
    std::fill(sum_.begin(), sum_.end(), 0.0);
    std::size_t segments = 0;
    for (std::size_t start = 0; start + segment_ <= size; start += step_) {
        // frame_ beyond the segment stays zero.
        for (std::size_t i = 0; i < segment_; ++i) frame_[i] = data[start + i] * window_[i];
        RealForwardFft(frame_.data(), transform_.data(), fftLength_);
        for (std::size_t i = 0; i < bins; ++i) {
            const double re = transform_[i].real();
            const double im = transform_[i].imag();
            double power = (re * re + im * im) * scale_;
            if (i >= 1 && i <= lastDoubled_) power = 2.0 * power;
            sum_[i] += power;
        }
        ++segments;
    }
    for (double& p : sum_) p = p / static_cast<double>(segments);
    return sum_;
}

std::vector<double> welchSpectrum(const double* data, std::size_t size, double fs, int segmentLength, int overlap,
                                  int fftLength, const std::vector<double>& window, SpectrumScaling scaling) {
    WelchSpectrum spectrum(fs, segmentLength, overlap, fftLength, window, scaling);
    return spectrum.Compute(data, size);
}

}  // namespace Quelvan::Artifacts
