#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace Quelvan::Artifacts {

// One-sided power scaling of welchSpectrum.
enum class SpectrumScaling : int {
    Density = 0,   // power per hertz: 1 / (fs * sum of w^2)
    Spectrum = 1,  // power per bin:   1 / (sum of w)^2
};

// FFT lengths a detector chooses from, smallest first. The last entry is
// 524278 (not a power of two) and is never used.
inline constexpr int32_t kCandidateFftSizes[15] = {32,    64,    128,   256,    512,    1024,   2048,  4096,
                                                   8192,  16384, 32768, 65536,  131072, 262144, 524278};

// The smallest candidate that is >= fftWindow and exceeds it by less than
// 100000, or nothing when no candidate qualifies.
std::optional<int32_t> CandidateFftSize(int32_t fftWindow);

// CandidateFftSize, kept only when it is a power of two: the FFT length a
// detector is built with, or nothing when the settings must be refused.
std::optional<int32_t> UsableFftSize(int32_t fftWindow);

// Symmetric windows of length L (denominator L - 1), 2*pi taken as 6.283185307179586.
std::vector<double> HammingWindow(int length);
std::vector<double> HannWindow(int length);

// The unnormalised forward real-to-complex transform of `length` doubles into
// length/2 + 1 complex values: X[k] = sum_n x[n] e^(-2 pi i k n / length).
// Runs on the calling thread.
void RealForwardFft(const double* input, std::complex<double>* output, std::size_t length);

// Welch power spectrum of data[0..size): segments of L samples advancing by
// L - O, each windowed, zero-padded to M and transformed; one-sided powers of
// the M/2 + 1 bins, averaged over the segments. Throws a bare std::exception
// when L is 0 or exceeds the data length, M < L, O >= L, or the window length
// differs from L.
std::vector<double> welchSpectrum(const double* data, std::size_t size, double fs, int segmentLength, int overlap,
                                  int fftLength, const std::vector<double>& window, SpectrumScaling scaling);

}  // namespace Quelvan::Artifacts
