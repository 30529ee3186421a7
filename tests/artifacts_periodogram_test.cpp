// The detector's spectrum: FFT length choice, windows, the r2c wrapper and
// welchSpectrum, each checked against a transform written out from its
// definition in long double.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <exception>
#include <optional>
#include <random>
#include <typeinfo>
#include <vector>

#include "artifacts/WelchSpectrum.h"
#include "common/FftLength.h"
#include "common/WindowFunction.h"

namespace {

using Quelvan::CandidateFftSize;
using Quelvan::SymmetricWindow;
using Quelvan::UsableFftSize;
using Quelvan::WindowFunction;
using Quelvan::Artifacts::RealForwardFft;
using Quelvan::Artifacts::SpectrumScaling;
using Quelvan::Artifacts::WelchSpectrum;
using Quelvan::Artifacts::welchSpectrum;

// The L suffix keeps the digits beyond double precision, so that the reference transforms are not
// limited by a rounded pi.
constexpr long double kPi = 3.141592653589793238462643383279502884L;

// The direct sum costs bins times m steps, which is why the lengths in these tests stay small.
// Callers ask for m / 2 + 1 bins, since the rest of a real signal's spectrum mirrors them.
std::vector<std::complex<long double>> DftByDefinition(const std::vector<double>& x, std::size_t bins) {
    const std::size_t m = x.size();
    std::vector<std::complex<long double>> out(bins);
    for (std::size_t k = 0; k < bins; ++k) {
        long double re = 0, im = 0;
        for (std::size_t n = 0; n < m; ++n) {
            // The exponential repeats after m steps, so the product is reduced in integers before
            // it becomes an angle. With k 3, n 5 and m 8, 15 turns into 7 and the angle is -2 pi 7
            // / 8; large arguments would cost cosine and sine accuracy.
            const long double angle = -2.0L * kPi * static_cast<long double>((k * n) % m) / m;
            re += x[n] * std::cos(angle);
            im += x[n] * std::sin(angle);
        }
        out[k] = {re, im};
    }
    return out;
}

// Averaged one-sided periodogram, every step written out from the definition.
std::vector<long double> WelchByDefinition(const std::vector<double>& data, double fs, int L, int O, int M,
                                           const std::vector<double>& w, SpectrumScaling scaling) {
    // Bins from DC up to half the sampling rate: 129 for M 256, 128 for M 255, where no bin falls
    // on Nyquist itself.
    const std::size_t k = M / 2 + 1;
    long double sumW = 0, sumW2 = 0;
    for (double v : w) {
        sumW += v;
        sumW2 += static_cast<long double>(v) * v;
    }
    // Density divides by the sampling rate and the window's energy, giving power per hertz.
    // Spectrum divides by the squared sum of the window, so a sine's peak reads as its power
    // whatever the window's gain. A rectangular window of 256 ones gives 1 / 65536 there.
    const long double scale = scaling == SpectrumScaling::Density ? 1.0L / (fs * sumW2) : 1.0L / (sumW * sumW);
    std::vector<long double> mean(k, 0.0L);
    int segments = 0;
    // A segment counts if it fits whole; samples left at the end are dropped. With 300 samples, L
    // 64 and O 32, the starts run 0, 32, ... 224, which makes 8 segments. O must stay below L, or
    // the start would not advance.
    for (std::size_t start = 0; start + L <= data.size(); start += L - O) {
        // The segment has M entries but the loop fills the first L, so the tail stays zero as
        // padding. This needs M to be at least L.
        std::vector<double> segment(M, 0.0);
        for (int i = 0; i < L; ++i) segment[i] = data[start + i] * w[i];
        const auto X = DftByDefinition(segment, k);
        for (std::size_t i = 0; i < k; ++i) {
            long double p = std::norm(X[i]) * scale;
            // Both signs of every frequency except DC and, for even M, Nyquist.
            const bool hasMirror = i > 0 && !(M % 2 == 0 && i == k - 1);
            if (hasMirror) p *= 2;
            mean[i] += p;
        }
        ++segments;
    }
    // Dividing by the count assumes that at least one segment fitted, so the data must hold L
    // samples or more.
    for (auto& p : mean) p /= segments;
    return mean;
}

// A fixed seed repeats the same values on each run of a build. The expected figures are computed
// from the same vector, so the tests do not depend on how the library draws its normal numbers.
std::vector<double> RandomData(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> normal(0.0, 20.0);
    std::vector<double> v(n);
    for (double& x : v) x = normal(rng);
    return v;
}

// The rows sit on both sides of each switch. A larger size is accepted while it exceeds the window
// by less than 100000: 162145 needs 99999 more to reach 262144 and passes, 162144 needs exactly
// 100000 and gets nothing.
TEST(FftLength, SmallestCandidateWithinTheExcessLimit) {
    struct Case {
        int32_t fftWindow;
        std::optional<int32_t> candidate;
        // Differs from the candidate where the chosen size is not a power of two: 424279 has the
        // candidate 524278 but no usable size.
        std::optional<int32_t> usable;
    };
    const Case cases[] = {
        {1, 32, 32},
        {32, 32, 32},
        {33, 64, 64},
        {250, 256, 256},
        {2000, 2048, 2048},
        {131072, 131072, 131072},
        {131073, std::nullopt, std::nullopt},  // 262144 exceeds it by 131071
        {162144, std::nullopt, std::nullopt},  // excess exactly 100000
        {162145, 262144, 262144},
        {262144, 262144, 262144},
        {262145, std::nullopt, std::nullopt},
        {424278, std::nullopt, std::nullopt},
        {424279, 524278, std::nullopt},  // the last entry is not a power of two
        {524278, 524278, std::nullopt},
        {524279, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CandidateFftSize(c.fftWindow), c.candidate) << c.fftWindow;
        EXPECT_EQ(UsableFftSize(c.fftWindow), c.usable) << c.fftWindow;
    }
}

TEST(Windows, SymmetricHammingAndHann) {
    // Length 2 is the shortest for which the divisor L - 1 is not zero; both its coefficients are
    // end points. The others cover odd and even lengths.
    for (int L : {2, 31, 255, 256}) {
        const std::vector<double> hamming = SymmetricWindow(WindowFunction::Hamming, L);
        const std::vector<double> hann = SymmetricWindow(WindowFunction::Hann, L);
        ASSERT_EQ(hamming.size(), static_cast<std::size_t>(L));
        ASSERT_EQ(hann.size(), static_cast<std::size_t>(L));
        EXPECT_NEAR(hamming.front(), 0.08, 1e-15);
        EXPECT_NEAR(hamming.back(), 0.08, 1e-15);
        EXPECT_NEAR(hann.front(), 0.0, 1e-15);
        EXPECT_NEAR(hann.back(), 0.0, 1e-15);
        for (int i = 0; i < L; ++i) {
            // Dividing by L - 1 rather than L puts the last sample at a full turn, so both ends
            // agree: 0.54 - 0.46 = 0.08 for Hamming and 0 for Hann.
            const long double c = std::cos(2.0L * kPi * i / (L - 1));
            EXPECT_NEAR(hamming[i], static_cast<double>(0.54L - 0.46L * c), 1e-15);
            EXPECT_NEAR(hann[i], static_cast<double>(0.5L - 0.5L * c), 1e-15);
        }
    }
    // Index 15 of 31 is the exact middle: the angle is 2 pi 15 / 30 = pi, the cosine -1 and the
    // coefficient 0.5 + 0.5. The comparison has no tolerance, so the peak must be exactly 1.
    EXPECT_EQ(SymmetricWindow(WindowFunction::Hann, 31)[15], 1.0);
}

// The rectangular window divides by nothing, so length 1 gives a plain 1. Lengths of zero or below
// give an empty vector for the three functions instead of an error.
TEST(Windows, RectangularAndDegenerateLengths) {
    EXPECT_EQ(SymmetricWindow(WindowFunction::Rectangular, 5), std::vector<double>(5, 1.0));
    EXPECT_EQ(SymmetricWindow(WindowFunction::Rectangular, 1), std::vector<double>(1, 1.0));
    for (WindowFunction f : {WindowFunction::Rectangular, WindowFunction::Hann, WindowFunction::Hamming}) {
        EXPECT_TRUE(SymmetricWindow(f, 0).empty());
        EXPECT_TRUE(SymmetricWindow(f, -3).empty());
    }
    // One coefficient: the angle is 0 / 0.
    EXPECT_TRUE(std::isnan(SymmetricWindow(WindowFunction::Hann, 1)[0]));
    EXPECT_TRUE(std::isnan(SymmetricWindow(WindowFunction::Hamming, 1)[0]));
}

TEST(RealForwardFft, IsTheUnnormalisedForwardTransform) {
    for (std::size_t m : {1u, 2u, 31u, 32u, 255u, 256u, 2048u}) {
        const std::vector<double> x = RandomData(m, static_cast<unsigned>(m));
        // The fill value is a marker: a bin that the transform failed to write would keep -12345
        // and miss its expected value.
        std::vector<std::complex<double>> X(m / 2 + 1, {-12345.0, -12345.0});
        RealForwardFft(x.data(), X.data(), m);
        const auto expected = DftByDefinition(x, m / 2 + 1);
        // Rounding errors in a transform follow the size of the largest bins, not of the bin at
        // hand, so the tolerance is taken from the peak. The added 1e-12 leaves room where the
        // expected part is zero, as for the imaginary part of DC.
        long double peak = 0;
        for (const auto& e : expected) peak = std::max(peak, std::abs(e));
        for (std::size_t k = 0; k < X.size(); ++k) {
            EXPECT_NEAR(X[k].real(), static_cast<double>(expected[k].real()), 1e-13 * static_cast<double>(peak) + 1e-12)
                << "m " << m << " k " << k;
            EXPECT_NEAR(X[k].imag(), static_cast<double>(expected[k].imag()), 1e-13 * static_cast<double>(peak) + 1e-12)
                << "m " << m << " k " << k;
        }
    }
}

TEST(WelchSpectrum, MatchesTheAveragedPeriodogramByDefinition) {
    struct Case {
        std::size_t size;
        int L, O, M;
    };
    const Case cases[] = {
        {256, 256, 128, 256},  // one segment, even M (the detector's case)
        {256, 255, 127, 255},  // one segment, odd M, last sample outside (the 249 Hz case)
        {300, 64, 32, 64},     // several overlapping segments
        {300, 64, 0, 100},     // no overlap, zero-padded to an even length
        {300, 50, 10, 77},     // zero-padded to an odd length
        {100, 30, -10, 31},    // negative overlap skips samples between segments
        {7, 7, 3, 7},
    };
    for (const Case& c : cases) {
        const std::vector<double> data = RandomData(c.size, static_cast<unsigned>(c.size + c.L + c.M));
        const std::vector<double> window = SymmetricWindow(WindowFunction::Hamming, c.L);
        for (SpectrumScaling scaling : {SpectrumScaling::Density, SpectrumScaling::Spectrum}) {
            const double fs = 250.0;
            const std::vector<double> got = welchSpectrum(data.data(), data.size(), fs, c.L, c.O, c.M, window, scaling);
            const std::vector<long double> expected = WelchByDefinition(data, fs, c.L, c.O, c.M, window, scaling);
            ASSERT_EQ(got.size(), static_cast<std::size_t>(c.M / 2 + 1));
            long double peak = 0;
            for (long double e : expected) peak = std::max(peak, e);
            for (std::size_t i = 0; i < got.size(); ++i) {
                // Both sides scale with the chosen normalisation, so the tolerance is a fraction
                // of the largest expected bin and suits Density and Spectrum alike.
                EXPECT_NEAR(got[i], static_cast<double>(expected[i]), 1e-12 * static_cast<double>(peak))
                    << "L " << c.L << " M " << c.M << " bin " << i << " scaling " << static_cast<int>(scaling);
            }
        }
    }
}

TEST(WelchSpectrum, SineOnABinCentreGivesItsPowerInThatBin) {
    // One-sided spectrum scaling: a sine of peak A on a bin centre has power A^2/2 there.
    const int m = 256;
    std::vector<double> x(m);
    // 20 whole cycles in 256 samples; at 256 Hz the bins are 1 Hz apart, so the sine sits on bin
    // 20.
    for (int n = 0; n < m; ++n) x[n] = 50.0 * std::sin(6.283185307179586 * 20 * n / m);
    const std::vector<double> rectangular(m, 1.0);
    const std::vector<double> p = welchSpectrum(x.data(), x.size(), 256.0, m, m / 2, m, rectangular,
                                                SpectrumScaling::Spectrum);
    // The bin's magnitude is 50 * 256 / 2 = 6400. Its square over 256 squared is 625, and doubling
    // for the mirrored frequency gives 1250. Whole cycles under a rectangular window leave nothing
    // in the neighbouring bin.
    EXPECT_NEAR(p[20], 1250.0, 1e-9);
    EXPECT_NEAR(p[19], 0.0, 1e-9);
}

// A window named by its function is the symmetric window of the segment
// length, and the spectrum remembers which function it was.
TEST(WelchSpectrum, WindowFunctionGivesTheSameSpectrumAsItsCoefficients) {
    const std::vector<double> data = RandomData(255, 7);
    for (WindowFunction f : {WindowFunction::Rectangular, WindowFunction::Hann, WindowFunction::Hamming}) {
        WelchSpectrum named(250.0, 255, 127, 255, f, SpectrumScaling::Spectrum);
        WelchSpectrum given(250.0, 255, 127, 255, SymmetricWindow(f, 255), SpectrumScaling::Spectrum);
        EXPECT_EQ(named.Window(), f);
        EXPECT_EQ(given.Window(), std::nullopt);
        // Compared without tolerance: both ways of naming the window must lead to identical
        // coefficients and arithmetic.
        EXPECT_EQ(named.Compute(data.data(), data.size()), given.Compute(data.data(), data.size()));
    }
}

// The first segment of values scaled on the way in is the spectrum of the
// scaled, zero-padded copy, bit for bit: odd and even segments (the two-at-a-
// time weighting and its odd last sample), counts short of, equal to and
// beyond the segment, scaled in place or not. In place, the values are left
// scaled, also those past the segment.
TEST(WelchSpectrum, FirstSegmentOfScaledValuesIsTheSpectrumOfTheScaledCopy) {
    const double scale = 1e6;
    for (int segment : {7, 8, 255, 256}) {
        for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t(segment - 1), std::size_t(segment),
                                  std::size_t(segment + 3)}) {
            for (bool inPlace : {false, true}) {
                SCOPED_TRACE(testing::Message() << "segment " << segment << ", count " << count << ", in place "
                                                << inPlace);
                const std::vector<double> volts = RandomData(count, static_cast<unsigned>(segment + count));
                std::vector<double> scaled(static_cast<std::size_t>(segment), 0.0);
                // Stops at the shorter of the two lengths: extra values are ignored, and missing
                // ones stay zero. With count 0 the expected input is all zeros.
                for (std::size_t i = 0; i < count && i < scaled.size(); ++i) scaled[i] = volts[i] * scale;
                WelchSpectrum reference(250.0, segment, 0, 256, WindowFunction::Hann, SpectrumScaling::Spectrum);
                const std::vector<double> expected = reference.Compute(scaled.data(), scaled.size());

                WelchSpectrum spectrum(250.0, segment, 0, 256, WindowFunction::Hann, SpectrumScaling::Spectrum);
                // Works on a copy, because the in-place call overwrites its input and the
                // originals are needed for the check below.
                std::vector<double> data = volts;
                const std::vector<double> got = spectrum.ComputeFirstSegment(data.data(), count, scale, inPlace);
                EXPECT_EQ(got, expected);
                for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(data[i], inPlace ? volts[i] * scale : volts[i]) << i;
            }
        }
    }
}

TEST(WelchSpectrum, RefusesInconsistentArgumentsWithABareException) {
    const std::vector<double> data(64, 1.0);
    // Rows break the rules one at a time where they can. The negative segment has a step of -1 -
    // (-2) = 1 and an FFT longer than the segment, so neither of those two checks would catch it.
    struct Case {
        const char* what;
        std::size_t size;
        int L, O, M;
        std::size_t windowLength;
    };
    const Case cases[] = {
        {"segment longer than the data", 64, 65, 0, 65, 65},
        {"FFT shorter than the segment", 64, 32, 0, 31, 32},
        {"overlap beyond the segment", 64, 32, 33, 32, 32},
        {"overlap equal to the segment (step 0)", 64, 32, 32, 32, 32},
        {"segment of 0 samples", 64, 0, 0, 0, 0},
        {"segment of 0 samples and no data", 0, 0, 0, 0, 0},
        {"window shorter than the segment", 64, 32, 16, 32, 31},
        {"window longer than the segment", 64, 32, 16, 32, 33},
        {"negative segment", 64, -1, -2, 8, 0},
    };
    for (const Case& c : cases) {
        const std::vector<double> window(c.windowLength, 1.0);
        try {
            welchSpectrum(data.data(), c.size, 250.0, c.L, c.O, c.M, window, SpectrumScaling::Spectrum);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const std::exception& e) {
            // Catching by reference keeps the dynamic type, so typeid tells a plain std::exception
            // from a derived class such as std::invalid_argument, which would fail here.
            EXPECT_EQ(typeid(e), typeid(std::exception)) << c.what;
        }
    }
}

}  // namespace
