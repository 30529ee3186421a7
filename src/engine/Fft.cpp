#include "engine/Fft.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "common/MathConstants.h"
#include "common/TwoLanes.h"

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

namespace {

using Quelvan::TwoLanes::Doubles;
using Quelvan::TwoLanes::Load;
using Quelvan::TwoLanes::Store;
using Quelvan::TwoLanes::Swapped;

// Every complex number is one vector of lanes {re, im}; a tabulated twiddle
// is four doubles, {re, re, -im, im}.
constexpr std::size_t kTwiddleDoubles = 4;

// z * w for a twiddle w stored as {re, re, -im, im}: the lanes are
// z.re * w.re + z.im * (-w.im) and z.im * w.re + z.re * w.im, the same
// values as the written-out product.
inline Doubles Times(Doubles z, const double* w) { return z * Load(w) + Swapped(z) * Load(w + 2); }

// z * (-i) = {z.im, -z.re}, exactly.
inline Doubles TimesMinusI(Doubles z) { return Swapped(z) * Doubles{1.0, -1.0}; }

// One radix-4 decimation-in-frequency butterfly on x[0], x[q], x[2q], x[3q]
// (stride doubles apart) with unit twiddles:
//     x[0]  = (a + c) + (b + d)       x[q]  = (a + c) - (b + d)
//     x[2q] = (a - c) - i (b - d)     x[3q] = (a - c) + i (b - d)
// which leaves the block in the order of two radix-2 stages: the outputs at
// frequencies 0, 2, 1 and 3 modulo 4.
inline void Butterfly(double* x, std::size_t stride) {
    const Doubles a = Load(x), b = Load(x + stride), c = Load(x + 2 * stride), d = Load(x + 3 * stride);
    const Doubles sumAc = a + c, differenceAc = a - c;
    const Doubles sumBd = b + d, turnedDifferenceBd = TimesMinusI(b - d);
    Store(x, sumAc + sumBd);
    Store(x + stride, sumAc - sumBd);
    Store(x + 2 * stride, differenceAc + turnedDifferenceBd);
    Store(x + 3 * stride, differenceAc - turnedDifferenceBd);
}

// The same butterfly at j > 0 of its block: the last three outputs are
// multiplied by W^2j, W^j and W^3j (twiddles: W^j, W^2j, W^3j).
inline void Butterfly(double* x, std::size_t stride, const double* twiddles) {
    const Doubles a = Load(x), b = Load(x + stride), c = Load(x + 2 * stride), d = Load(x + 3 * stride);
    const Doubles sumAc = a + c, differenceAc = a - c;
    const Doubles sumBd = b + d, turnedDifferenceBd = TimesMinusI(b - d);
    Store(x, sumAc + sumBd);
    Store(x + stride, Times(sumAc - sumBd, twiddles + kTwiddleDoubles));
    Store(x + 2 * stride, Times(differenceAc + turnedDifferenceBd, twiddles));
    Store(x + 3 * stride, Times(differenceAc - turnedDifferenceBd, twiddles + 2 * kTwiddleDoubles));
}

// cos and sin of -2*pi*k/length as {re, re, -im, im}, in double: long double
// goes through the x87 unit, whose precision a host may lower (Mono does), and
// the twiddles would then depend on the host.
void AppendTwiddle(std::vector<double>& table, std::size_t k, std::size_t length) {
    const double theta = -2 * kPi * static_cast<double>(k) / static_cast<double>(length);
    const double re = std::cos(theta);
    const double im = std::sin(theta);
    table.insert(table.end(), {re, re, -im, im});
}

}  // namespace

RealFftPlan::RealFftPlan(std::size_t n) : n_(n), half_(n / 2) {
    if (!IsPowerOfTwoOrZero(n)) throw std::invalid_argument("FFT length is not a power of two");
    if (n / 2 > std::numeric_limits<std::uint32_t>::max()) throw std::invalid_argument("FFT length is too large");
    const std::size_t half = half_;
    for (std::size_t q = half / 4; q >= 1; q /= 4) {
        for (std::size_t j = 1; j < q; ++j) {
            for (std::size_t power = 1; power <= 3; ++power) AppendTwiddle(twiddles_, power * j, 4 * q);
        }
    }
    std::size_t bits = 0;
    while ((std::size_t{1} << bits) < half) ++bits;
    reversed_.resize(half);
    for (std::size_t k = 0; k < half; ++k) {
        std::size_t r = 0;
        for (std::size_t b = 0; b < bits; ++b) r |= ((k >> b) & 1) << (bits - 1 - b);
        reversed_[k] = static_cast<std::uint32_t>(r);
    }
    for (std::size_t k = 0; k <= half && n > 0; ++k) AppendTwiddle(split_, k, n);
}

void RealFftPlan::HalfTransform(double* data) const {
    const std::size_t half = half_;
    if (half < 2) return;
    const double* twiddles = twiddles_.data();
    std::size_t q = half / 4;
    for (; q >= 1; q /= 4) {
        const std::size_t stride = 2 * q;
        for (std::size_t start = 0; start < half; start += 4 * q) Butterfly(data + 2 * start, stride);
        for (std::size_t j = 1; j < q; ++j, twiddles += 3 * kTwiddleDoubles) {
            for (std::size_t start = j; start < half; start += 4 * q) Butterfly(data + 2 * start, stride, twiddles);
        }
        if (q == 1) return;
    }
    // An odd power of two ends in blocks of two: x[0] + x[1], x[0] - x[1].
    for (std::size_t start = 0; start < half; start += 2) {
        const Doubles a = Load(data + 2 * start), b = Load(data + 2 * start + 2);
        Store(data + 2 * start, a + b);
        Store(data + 2 * start + 2, a - b);
    }
}

void RealFftPlan::Transform(double* data, std::complex<double>* bins, std::size_t count) const {
    const std::size_t n = n_;
    if (count > n) throw std::invalid_argument("more bins than the transform has");
    if (n == 1 && count == 1) bins[0] = std::complex<double>(data[0], 0.0);
    if (n < 2) return;
    HalfTransform(data);
    const std::size_t half = half_;
    const std::size_t lower = count < half + 1 ? count : half + 1;
    const std::uint32_t* reversed = reversed_.data();
    // std::complex<double> is laid out as two doubles, real then imaginary.
    double* out = reinterpret_cast<double*>(bins);
    for (std::size_t k = 0; k < lower; ++k) {
        const std::size_t i = k == half ? 0 : k;
        const std::size_t j = k == 0 || k == half ? 0 : half - k;
        const Doubles z = Load(data + 2 * std::size_t{reversed[i]});
        const Doubles conjugate = Load(data + 2 * std::size_t{reversed[j]}) * Doubles{1.0, -1.0};
        // Even part (Z_k + conj Z_{h-k}) / 2, odd part (Z_k - conj Z_{h-k}) / (2i).
        const Doubles even = Doubles{0.5, 0.5} * (z + conjugate);
        const Doubles odd = Doubles{0.5, -0.5} * Swapped(z - conjugate);
        Store(out + 2 * k, even + Times(odd, split_.data() + kTwiddleDoubles * k));
    }
    for (std::size_t k = lower; k < count; ++k) bins[k] = std::conj(bins[n - k]);
}

void fftInPlace(std::complex<double>* data, std::size_t n) {
    if (n <= 1) return;
    FftPlan(n).Transform(data);
}

}  // namespace Quelvan::Engine
