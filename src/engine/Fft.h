#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace Quelvan::Engine {

// Forward, unscaled complex FFT: X_k = sum_m x_m * exp(-2*pi*i*k*m/n), radix-2
// decimation in time, computed in place (bit-reversal permutation, then
// butterfly stages). Every twiddle factor is cos/sin of theta = -2 * pi * j / m
// for the sub-transform length m, and every butterfly is
//     t = w * odd;  even + t;  even - t
// with the complex product written out, so the result is bit for bit that of
// the plain recursive definition (split into even and odd elements, transform
// both, combine).
class FftPlan {
public:
    // n must be 0 or a power of two (std::invalid_argument otherwise).
    explicit FftPlan(std::size_t n);

    std::size_t Size() const { return n_; }
    void Transform(std::complex<double>* data) const;

private:
    std::size_t n_;
    // Twiddles of every stage, contiguous: the stage of length m holds
    // cos/sin(-2*pi*j/m), j < m/2, at offset m/2 - 1.
    std::vector<double> cos_;
    std::vector<double> sin_;
};

// One-off transform of n points (n a power of two): builds a plan and runs it.
void fftInPlace(std::complex<double>* data, std::size_t n);

}  // namespace Quelvan::Engine
