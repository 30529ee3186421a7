#include "engine/Fft.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "common/MathConstants.h"

namespace Quelvan::Engine {

namespace {

using Quelvan::kPi;

bool IsPowerOfTwoOrZero(std::size_t n) { return (n & (n - 1)) == 0; }

}  // namespace

FftPlan::FftPlan(std::size_t n) : n_(n) {
    if (!IsPowerOfTwoOrZero(n)) throw std::invalid_argument("FFT length is not a power of two");
    if (n == 0) return;
    cos_.resize(n - 1);
    sin_.resize(n - 1);
    for (std::size_t m = 2; m <= n; m <<= 1) {
        const std::size_t half = m / 2;
        for (std::size_t j = 0; j < half; ++j) {
            const double theta = -2 * kPi * static_cast<double>(j) / static_cast<double>(m);
            cos_[half - 1 + j] = std::cos(theta);
            sin_[half - 1 + j] = std::sin(theta);
        }
    }
}

void FftPlan::Transform(std::complex<double>* data) const {
    const std::size_t n = n_;
    if (n <= 1) return;

    // Bit-reversal permutation: afterwards every block of length m holds, in
    // order, the elements the recursive split hands to that sub-transform.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(data[i], data[j]);
    }

    // std::complex<double> is laid out as two doubles, real then imaginary.
    double* d = reinterpret_cast<double*>(data);
    for (std::size_t m = 2; m <= n; m <<= 1) {
        const std::size_t half = m / 2;
        const double* wr = cos_.data() + half - 1;
        const double* wi = sin_.data() + half - 1;
        for (std::size_t start = 0; start < n; start += m) {
            double* even = d + 2 * start;
            double* odd = even + 2 * half;
            for (std::size_t j = 0; j < half; ++j) {
                const double ore = odd[2 * j];
                const double oim = odd[2 * j + 1];
                // t = w * odd, written out (same formula as the definition).
                const double tre = wr[j] * ore - wi[j] * oim;
                const double tim = wr[j] * oim + wi[j] * ore;
                const double ere = even[2 * j];
                const double eim = even[2 * j + 1];
                even[2 * j] = ere + tre;
                even[2 * j + 1] = eim + tim;
                odd[2 * j] = ere - tre;
                odd[2 * j + 1] = eim - tim;
            }
        }
    }
}

RealFftPlan::RealFftPlan(std::size_t n) : n_(n) {
    if (!IsPowerOfTwoOrZero(n)) throw std::invalid_argument("FFT length is not a power of two");
    if (n >= 2) transform_.emplace(n);
}

void RealFftPlan::Transform(double* data, std::complex<double>* bins, std::size_t count) const {
    const std::size_t n = n_;
    if (count > n) throw std::invalid_argument("more bins than the transform has");
    if (n == 1 && count == 1) bins[0] = std::complex<double>(data[0], 0.0);
    if (n < 2) return;
    transform_->Forward(data);
    // Half-complex order: X_0, then Re X_k, Im X_k for 0 < k < n/2, then X_{n/2}.
    const std::size_t half = n / 2;
    const std::size_t lower = count < half + 1 ? count : half + 1;
    if (lower > 0) bins[0] = std::complex<double>(data[0], 0.0);
    const std::size_t paired = lower < half ? lower : half;
    for (std::size_t k = 1; k < paired; ++k) bins[k] = std::complex<double>(data[2 * k - 1], data[2 * k]);
    if (lower == half + 1) bins[half] = std::complex<double>(data[n - 1], 0.0);
    for (std::size_t k = lower; k < count; ++k) bins[k] = std::conj(bins[n - k]);
}

void fftInPlace(std::complex<double>* data, std::size_t n) {
    if (n <= 1) return;
    FftPlan(n).Transform(data);
}

}  // namespace Quelvan::Engine
