/*
 * Computes a one-sided Welch power spectrum in a single call, together with the symmetric windows
 * and the real FFT it can use. welchSpectrum checks its arguments, derives one scale from the
 * window, then windows, transforms and accumulates segment after segment and divides by their
 * number. The caller prepares the window beforehand, at exactly the segment length. No state is
 * kept between calls.
 */
#include "artifacts/Spectrum.h"

#include <cmath>
#include <cstdint>
#include <exception>

#include "quelvan_pocketfft.h"

namespace Quelvan::Artifacts {
namespace {

constexpr double kTwoPi = 6.283185307179586;
// w[i] = a - b * cos(2 pi i / (L - 1))
std::vector<double> CosineWindow(int length, double a, double b) {
    std::vector<double> window(length > 0 ? static_cast<std::size_t>(length) : 0);
    for (int i = 0; i < length; ++i) window[i] = a - b * std::cos(kTwoPi * i / (length - 1));
    return window;
}

}  // namespace

// The two ends come out at 0.54 - 0.46 = 0.08 rather than zero.
std::vector<double> HammingWindow(int length) { return CosineWindow(length, 0.54, 0.46); }

// Both ends are zero: length 5 gives 0, 0.5, 1, 0.5, 0, up to rounding.
std::vector<double> HannWindow(int length) { return CosineWindow(length, 0.5, 0.5); }

void RealForwardFft(const double* input, std::complex<double>* output, std::size_t length) {
    // The strides count bytes, not elements; the last two arguments are a scale factor of 1 and a
    // single thread.
    pocketfft::r2c<double>(pocketfft::shape_t{length},
                           pocketfft::stride_t{static_cast<std::ptrdiff_t>(sizeof(double))},
                           pocketfft::stride_t{static_cast<std::ptrdiff_t>(sizeof(std::complex<double>))},
                           pocketfft::shape_t{0}, true, input, output, 1.0, 1);
}

std::vector<double> welchSpectrum(const double* data, std::size_t size, double fs, int segmentLength, int overlap,
                                  int fftLength, const std::vector<double>& window, SpectrumScaling scaling) {
    // Widened to 64 bits so that L - O cannot overflow, even for a large negative overlap.
    const int64_t L = segmentLength;
    const int64_t O = overlap;
    const int64_t M = fftLength;
    // A segment of 0 samples, or an overlap of the whole segment, would never advance.
    if (L <= 0 || static_cast<uint64_t>(L) > size || M < L || O >= L ||
        window.size() != static_cast<uint64_t>(L)) {
        throw std::exception();
    }

    const std::size_t segment = static_cast<std::size_t>(L);
    const std::size_t fftSize = static_cast<std::size_t>(M);
    const std::size_t step = static_cast<std::size_t>(L - O);
    const std::size_t bins = fftSize / 2 + 1;

    double scale;
    if (scaling == SpectrumScaling::Density) {
        double sumSquares = 0.0;
        for (double w : window) sumSquares += w * w;
        scale = 1.0 / (fs * sumSquares);
    } else {
        double sum = 0.0;
        for (double w : window) sum += w;
        scale = 1.0 / (sum * sum);
    }
    // Every bin but DC (and, for even M, the Nyquist bin) holds the power of
    // both the positive and the negative frequency.
    const std::size_t lastDoubled = fftSize % 2 == 0 ? bins - 2 : bins - 1;

    // The entries past the segment stay zero throughout: the loop writes only the first L, and the
    // transform takes its input as const.
    std::vector<double> frame(fftSize, 0.0);
    std::vector<std::complex<double>> transform(bins);
    std::vector<double> power(bins);
    std::vector<double> sum(bins, 0.0);
    std::size_t segments = 0;
    // Only whole segments count: 1000 samples with L = 256 and O = 128 give starts 0 to 640, six
    // segments, and the last 104 samples go unused.
    for (std::size_t start = 0; start + segment <= size; start += step) {
        for (std::size_t i = 0; i < segment; ++i) frame[i] = data[start + i] * window[i];
        RealForwardFft(frame.data(), transform.data(), fftSize);
        for (std::size_t i = 0; i < bins; ++i) {
            const double re = transform[i].real();
            const double im = transform[i].imag();
            power[i] = (re * re + im * im) * scale;
        }
        for (std::size_t i = 1; i <= lastDoubled; ++i) power[i] = 2.0 * power[i];
        for (std::size_t i = 0; i < bins; ++i) sum[i] += power[i];
        ++segments;
    }
    // L <= size was checked above, so there is at least one segment to divide by.
    for (double& p : sum) p = p / static_cast<double>(segments);
    return sum;
}

}  // namespace Quelvan::Artifacts
