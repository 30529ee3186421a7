#include "engine/Fft.h"

#include <cmath>
#include <stdexcept>

namespace OrvikMath {

namespace {

constexpr double kPi = 3.14159265358979323846;

bool IsPowerOfTwoOrZero(std::size_t n) { return (n & (n - 1)) == 0; }

}  // namespace

FftPlan::FftPlan(std::size_t n) : n_(n) {
    if (!IsPowerOfTwoOrZero(n)) throw std::invalid_argument("FFT length is not a power of two");
    // theta = -2 * pi * j / n, the angle of the full-length stage. A stage of
    // length m = n / s needs -2 * pi * j' / m; with j = j' * s both the product
    // and the quotient are scaled by the same power of two, which is exact, so
    // entry j' * s holds exactly the angle the stage would compute itself.
    twiddles_.resize(n / 2);
    for (std::size_t j = 0; j < n / 2; ++j) {
        const double theta = -2 * kPi * static_cast<double>(j) / static_cast<double>(n);
        twiddles_[j] = std::complex<double>(std::cos(theta), std::sin(theta));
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

    for (std::size_t m = 2; m <= n; m <<= 1) {
        const std::size_t half = m / 2;
        const std::size_t stride = n / m;
        for (std::size_t start = 0; start < n; start += m) {
            std::complex<double>* even = data + start;
            std::complex<double>* odd = even + half;
            for (std::size_t j = 0; j < half; ++j) {
                const std::complex<double> w = twiddles_[j * stride];
                const double ore = odd[j].real();
                const double oim = odd[j].imag();
                // t = w * odd, written out (same formula as the definition).
                const double tre = w.real() * ore - w.imag() * oim;
                const double tim = w.real() * oim + w.imag() * ore;
                const double ere = even[j].real();
                const double eim = even[j].imag();
                even[j] = std::complex<double>(ere + tre, eim + tim);
                odd[j] = std::complex<double>(ere - tre, eim - tim);
            }
        }
    }
}

void fftInPlace(std::complex<double>* data, std::size_t n) {
    if (n <= 1) return;
    FftPlan(n).Transform(data);
}

}  // namespace OrvikMath
