#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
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

// Forward, unscaled transform of n real points (n 0 or a power of two, else
// std::invalid_argument), computing only the lowest bins asked for: the n
// points are read as h = n/2 complex ones (even samples real, odd ones
// imaginary), transformed in place and split into the bins of the real
// sequence,
//     X_k = (Z_k + conj Z_{h-k}) / 2 - i w^k (Z_k - conj Z_{h-k}) / 2,
// w = exp(-2*pi*i/n), Z_h = Z_0; bins above h are the conjugates of those
// below. The complex transform of h points is radix-4 decimation in
// frequency, with one radix-2 stage of length 2 last when h is an odd power
// of two. Each complex number is one two-lane vector (Quelvan::TwoLanes, SSE2
// on x86-64) with the lanes computing the written-out complex products. The
// input stays in natural order and Z_k is read at the bit-reversed position
// of k, so no permutation pass runs. The twiddles of every stage, the split's
// and the bit-reversed positions are tabulated once per plan; a transform
// allocates nothing. The same X_k as FftPlan(n) fed with the real data, to
// within rounding (a few units in the last place of the largest bin).
class RealFftPlan {
public:
    explicit RealFftPlan(std::size_t n);

    std::size_t Size() const { return n_; }
    // data: n doubles, overwritten (the half-length transform runs in place);
    // bins[0 .. count - 1] receive X_0 .. X_{count-1}, count <= n. Running a
    // plan only reads it: transforms on several threads may share one.
    void Transform(double* data, std::complex<double>* bins, std::size_t count) const;

private:
    void HalfTransform(double* data) const;

    std::size_t n_;
    std::size_t half_;
    // The radix-4 stages' twiddles, the longest block first: for the block of
    // length 4q and j from 1 to q - 1, W^j, W^2j and W^3j (W = exp(-2*pi*i/4q)),
    // each as {re, re, -im, im} so that a product is two lane-wise
    // multiplications and an addition.
    std::vector<double> twiddles_;
    std::vector<std::uint32_t> reversed_;  // position of Z_k after the half-length transform, k < h
    std::vector<double> split_;            // w^k, k <= h, as {re, re, -im, im}
};

// One-off transform of n points (n a power of two): builds a plan and runs it.
void fftInPlace(std::complex<double>* data, std::size_t n);

}  // namespace Quelvan::Engine
