/*
 * Holds the engine's complex and real-input Fourier transforms to two yardsticks: a recursive
 * reference transform and the defining sum worked out in long double. The complex transform must
 * match the reference bit for bit, so the reference can take its place where the real-input plan
 * is compared within a tolerance. Input comes from a seeded generator, the seed being fixed or
 * derived from the length, so a failing length fails again with the same data. The transforms run
 * on copies, because the untouched input is needed again for the comparison or the next run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "engine/Fft.h"
#include "reference_fft.h"

namespace {

using Complex = std::complex<double>;

// Both parts lie in [-1, 1). The distribution's algorithm is left to the standard library, so
// values may differ between platforms; the tests therefore store no expected numbers and compute
// the reference from the same signal.
std::vector<Complex> RandomSignal(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<Complex> x(n);
    for (auto& v : x) v = Complex(dist(rng), dist(rng));
    return x;
}

TEST(EngineFft, BitIdenticalToRecursiveDefinitionUpTo2To18) {
    // Doubles from 1 to 262144, so the trivial length 1 and both even and odd powers of two are
    // covered.
    for (std::size_t n = 1; n <= (std::size_t{1} << 18); n <<= 1) {
        SCOPED_TRACE(n);
        const std::vector<Complex> input = RandomSignal(n, static_cast<unsigned>(n));
        std::vector<Complex> fast = input;
        std::vector<Complex> reference = input;
        Quelvan::Engine::fftInPlace(fast.data(), n);
        RecursiveFft(reference.data(), n);
        // Compares bytes, not values: even 0.0 against -0.0 fails, so reordering additions in the
        // fast transform can break this test while staying accurate.
        ASSERT_EQ(0, std::memcmp(fast.data(), reference.data(), n * sizeof(Complex)));
    }
}

TEST(EngineFft, PlanReusedGivesSameBits) {
    const std::size_t n = 1024;
    Quelvan::Engine::FftPlan plan(n);
    // The second signal goes through a plan that has already been used; a Transform that altered
    // the plan's tables or left work data behind would show here.
    for (unsigned seed : {1u, 2u}) {
        std::vector<Complex> a = RandomSignal(n, seed);
        std::vector<Complex> b = a;
        plan.Transform(a.data());
        RecursiveFft(b.data(), n);
        EXPECT_EQ(0, std::memcmp(a.data(), b.data(), n * sizeof(Complex)));
    }
}

// Against X_k = sum_m x_m exp(-2 pi i k m / n) in long double: relative
// root-mean-square error, bounded by a few units of rounding per stage.
TEST(EngineFft, MatchesDftByDefinition) {
    // Starts at 2 because the bound below is proportional to log2(n): for n = 1 it would be 0, and
    // not even an exact result is less than that.
    for (std::size_t n = 2; n <= 4096; n <<= 1) {
        const std::vector<Complex> input = RandomSignal(n, 1000u + static_cast<unsigned>(n));
        std::vector<Complex> fast = input;
        Quelvan::Engine::fftInPlace(fast.data(), n);

        std::vector<long double> cosTable(n), sinTable(n);
        const long double pi = 3.141592653589793238462643383279502884L;
        for (std::size_t k = 0; k < n; ++k) {
            const long double angle = -2.0L * pi * static_cast<long double>(k) / static_cast<long double>(n);
            cosTable[k] = std::cos(angle);
            sinTable[k] = std::sin(angle);
        }
        long double errorSquares = 0.0L;
        long double referenceSquares = 0.0L;
        for (std::size_t k = 0; k < n; ++k) {
            long double re = 0.0L, im = 0.0L;
            for (std::size_t m = 0; m < n; ++m) {
                // The exponential repeats every n steps, so one table of n angles serves all
                // products. For n = 8, k = 3, m = 5 the product 15 becomes index 7.
                const std::size_t idx = (k * m) % n;
                const long double xr = input[m].real(), xi = input[m].imag();
                re += xr * cosTable[idx] - xi * sinTable[idx];
                im += xr * sinTable[idx] + xi * cosTable[idx];
            }
            const long double dr = fast[k].real() - re, di = fast[k].imag() - im;
            errorSquares += dr * dr + di * di;
            referenceSquares += re * re + im * im;
        }
        const double relativeError = static_cast<double>(std::sqrt(errorSquares / referenceSquares));
        // For n = 4096 this is 2 x 2.22e-16 x 12, about 5.3e-15.
        const double bound = 2.0 * std::numeric_limits<double>::epsilon() * std::log2(static_cast<double>(n));
        EXPECT_LT(relativeError, bound) << "n = " << n;
        std::printf("n = %5zu  relative rms error %.3e  (bound %.3e)\n", n, relativeError, bound);
    }
}

TEST(EngineFft, RejectsLengthThatIsNotAPowerOfTwo) {
    EXPECT_THROW(Quelvan::Engine::FftPlan(6), std::invalid_argument);
    // Even and only 10 below 2 to the 19th, so a check for evenness or rough size would not be
    // enough to refuse it.
    EXPECT_THROW(Quelvan::Engine::FftPlan(524278), std::invalid_argument);
    // Zero is no power of two either, but both plans must accept it as an empty transform length.
    EXPECT_NO_THROW(Quelvan::Engine::FftPlan(0));
    EXPECT_THROW(Quelvan::Engine::RealFftPlan(6), std::invalid_argument);
    EXPECT_THROW(Quelvan::Engine::RealFftPlan(524278), std::invalid_argument);
    EXPECT_NO_THROW(Quelvan::Engine::RealFftPlan(0));
}

// The real-input transform against the complex one fed with the same real
// data (itself bit for bit the recursive definition): every bin asked for,
// within a few units of rounding of the largest bin per stage, for the lowest
// bins, exactly half plus one, and all n (the upper half by symmetry).
TEST(EngineFft, RealInputMatchesTheComplexTransform) {
    for (std::size_t n = 1; n <= (std::size_t{1} << 16); n <<= 1) {
        SCOPED_TRACE(n);
        const std::vector<Complex> noise = RandomSignal(n, 77u + static_cast<unsigned>(n));
        std::vector<Complex> reference(n);
        std::vector<double> real(n);
        for (std::size_t m = 0; m < n; ++m) {
            real[m] = 100.0 * noise[m].real();
            reference[m] = Complex(real[m], 0.0);
        }
        RecursiveFft(reference.data(), n);
        double largest = 0.0;
        for (const Complex& x : reference) largest = std::max(largest, std::abs(x));
        // Scaled by the largest bin, since rounding errors from large bins also reach small ones.
        // The max keeps the factor at 1 for n = 1, where log2 is 0.
        const double tolerance =
            4.0 * std::numeric_limits<double>::epsilon() * largest * std::max(1.0, std::log2(static_cast<double>(n)));
        const Quelvan::Engine::RealFftPlan plan(n);
        // For n = 8 the counts are 3, 5 and 8; for n = 1 all three are 1.
        for (std::size_t count : {std::min<std::size_t>(n, 3), n / 2 + 1 <= n ? n / 2 + 1 : n, n}) {
            SCOPED_TRACE(count);
            // Transform takes a mutable pointer, so each count starts from a fresh copy of the
            // samples.
            std::vector<double> data = real;
            std::vector<Complex> bins(count);
            plan.Transform(data.data(), bins.data(), count);
            for (std::size_t k = 0; k < count; ++k) {
                ASSERT_NEAR(bins[k].real(), reference[k].real(), tolerance) << k;
                ASSERT_NEAR(bins[k].imag(), reference[k].imag(), tolerance) << k;
            }
        }
        std::vector<double> data = real;
        // The buffer really holds n + 1 bins, so the exception must come from the count itself and
        // a missing refusal would not write past this vector.
        std::vector<Complex> bins(n + 1);
        EXPECT_THROW(plan.Transform(data.data(), bins.data(), n + 1), std::invalid_argument);
    }
}

// The real-input transform against X_k = sum_m x_m exp(-2 pi i k m / n)
// summed in long double: every bin within a few units in the last place of
// the largest bin, whatever the length (an even or odd number of radix-4
// stages in the half-length transform), and the figure printed.
TEST(EngineFft, RealInputWithinRoundingOfTheExactDft) {
    const long double pi = 3.141592653589793238462643383279502884L;
    for (std::size_t n = 1; n <= 8192; n <<= 1) {
        SCOPED_TRACE(n);
        const std::vector<Complex> noise = RandomSignal(n, 500u + static_cast<unsigned>(n));
        std::vector<double> real(n);
        for (std::size_t m = 0; m < n; ++m) real[m] = 100.0 * noise[m].real();
        std::vector<long double> cosTable(n), sinTable(n);
        for (std::size_t k = 0; k < n; ++k) {
            const long double angle = -2.0L * pi * static_cast<long double>(k) / static_cast<long double>(n);
            cosTable[k] = std::cos(angle);
            sinTable[k] = std::sin(angle);
        }
        std::vector<std::complex<long double>> exact(n);
        long double largest = 0.0L;
        for (std::size_t k = 0; k < n; ++k) {
            long double re = 0.0L, im = 0.0L;
            for (std::size_t m = 0; m < n; ++m) {
                const std::size_t index = (k * m) % n;
                re += real[m] * cosTable[index];
                im += real[m] * sinTable[index];
            }
            exact[k] = {re, im};
            largest = std::max(largest, std::abs(exact[k]));
        }
        std::vector<double> data = real;
        std::vector<Complex> bins(n);
        Quelvan::Engine::RealFftPlan(n).Transform(data.data(), bins.data(), n);
        long double worst = 0.0L;
        for (std::size_t k = 0; k < n; ++k) {
            // Real and imaginary parts are judged separately, while the scale is the magnitude of
            // the largest whole bin.
            worst = std::max(worst, std::abs(bins[k].real() - exact[k].real()));
            worst = std::max(worst, std::abs(bins[k].imag() - exact[k].imag()));
        }
        const double ulps =
            static_cast<double>(worst / (largest * static_cast<long double>(std::numeric_limits<double>::epsilon())));
        EXPECT_LT(ulps, 3.0);
        std::printf("n = %5zu  largest difference %.2f eps of the largest bin\n", n, ulps);
    }
}

}  // namespace
