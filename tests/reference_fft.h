#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

// The definition the engine's fast transform reproduces bit for bit: recursive
// radix-2 decimation in time, forward and unscaled, the complex product
// written out. Used by the tests as the reference and by the benchmarks as the
// baseline.
inline void RecursiveFft(std::complex<double>* data, std::size_t n) {
    constexpr double kPi = 3.14159265358979323846;
    if (n <= 1) return;
    const std::size_t half = n / 2;
    std::vector<std::complex<double>> even(half), odd(half);
    for (std::size_t i = 0; i < half; ++i) {
        even[i] = data[2 * i];
        odd[i] = data[2 * i + 1];
    }
    RecursiveFft(even.data(), half);
    RecursiveFft(odd.data(), half);
    for (std::size_t j = 0; j < half; ++j) {
        const double theta = -2 * kPi * static_cast<double>(j) / static_cast<double>(n);
        const double c = std::cos(theta);
        const double s = std::sin(theta);
        const double tre = c * odd[j].real() - s * odd[j].imag();
        const double tim = c * odd[j].imag() + s * odd[j].real();
        data[j] = std::complex<double>(even[j].real() + tre, even[j].imag() + tim);
        data[j + half] = std::complex<double>(even[j].real() - tre, even[j].imag() - tim);
    }
}
