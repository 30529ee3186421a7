#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Quelvan::Artifacts {

// One-sided power scaling of welchSpectrum.
enum class SpectrumScaling : int {
    Density = 0,   // power per hertz: 1 / (fs * sum of w^2)
    Spectrum = 1,  // power per bin:   1 / (sum of w)^2
};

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
