#pragma once

#include <complex>
#include <cstddef>
#include <optional>
#include <vector>

#include "common/HalfComplexFft.h"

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

// Forward, unscaled transform of n real points (n 0 or a power of two, else
// std::invalid_argument), handing out only the lowest bins asked for: the
// half-complex transform of the n points (Quelvan::HalfComplexFft) read out as
// X_0 .. X_{count-1}; bins above n/2 are the conjugates of those below. The
// same X_k as FftPlan(n) fed with the real data, to within rounding (a few
// units in the last place of the largest bin), for well under half the work.
class RealFftPlan {
public:
    explicit RealFftPlan(std::size_t n);

    std::size_t Size() const { return n_; }
    // data: n doubles, overwritten (the transform runs in place);
    // bins[0 .. count - 1] receive X_0 .. X_{count-1}, count <= n.
    void Transform(double* data, std::complex<double>* bins, std::size_t count) const;

private:
    std::size_t n_;
    std::optional<Quelvan::HalfComplexFft> transform_;  // none below 2 points
};

// One-off transform of n points (n a power of two): builds a plan and runs it.
void fftInPlace(std::complex<double>* data, std::size_t n);

}  // namespace Quelvan::Engine
