// The built-in 200-tap low-pass FIR: its text, its coefficients against the
// windowed-sinc rule evaluated here in long double, and its response.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "filters/builtin/BuiltinTexts.h"
#include "filters/fir/FIRFilter.h"

namespace {

using Quelvan::Filters::Builtin::LowPass200Text;
using Quelvan::Filters::Fir::FIRFilter;

constexpr int kTaps = 200;

// Splits at each newline without the newline itself. A final newline adds no empty entry, because
// start then equals the size: "a\nb\n" and "a\nb" both give two lines, so the count of 200 below
// is exact.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Coefficient k = sinc((k - 99.5)/32) w[k] / sum, w the 4-term Blackman-Harris
// window over 200 points, in long double.
std::vector<long double> RuleCoefficients() {
    const long double pi = 3.141592653589793238462643383279502884L;
    std::vector<long double> s(kTaps);
    long double sum = 0.0L;
    for (int k = 0; k < kTaps; ++k) {
        // The centre 99.5 lies between two indices, so x is never 0 and the quotient below needs
        // no special case. The nearest taps, 99 and 100, have x = -0.015625 and 0.015625.
        const long double x = (static_cast<long double>(k) - 99.5L) / 32.0L;
        const long double sinc = std::sin(pi * x) / (pi * x);
        // Dividing by 199, not 200, makes the window symmetric: k = 0 gives a = 0 and k = 199
        // gives a = 2 pi, and at both ends w = 0.35875 - 0.48829 + 0.14128 - 0.01168 = 0.00006.
        const long double a = 2.0L * pi * static_cast<long double>(k) / 199.0L;
        const long double w = 0.35875L - 0.48829L * std::cos(a) + 0.14128L * std::cos(2.0L * a) -
                              0.01168L * std::cos(3.0L * a);
        s[k] = sinc * w;
        sum += s[k];
    }
    // Scales the taps to sum to one, which is the gain at frequency 0. This needs the complete
    // sum, so it cannot move into the loop above.
    for (long double& v : s) v /= sum;
    return s;
}

TEST(FirLowPassText, HasTwoHundredPairsFromIndex199DownToZero) {
    const std::string& text = LowPass200Text();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 200u);
    // The first line has two spaces after its index and the following ones have one. These
    // comparisons pin the spacing, which the stream extraction further down skips.
    EXPECT_EQ(lines.front(), "199  -6.477450642141991e-08");
    EXPECT_EQ(lines[1], "198 -5.831071990755264e-08");
    EXPECT_EQ(lines.back(), "0 -6.477450642141991e-08");
    EXPECT_EQ(lines[199 - 99], "99 3.128605345643907e-02");
    EXPECT_EQ(lines[199 - 100], "100 3.128605345643907e-02");
    for (int i = 0; i < kTaps; ++i) {
        std::istringstream in(lines[i]);
        int index = -1;
        std::string value;
        in >> index >> value;
        EXPECT_EQ(index, 199 - i);
        // 16 significant digits in exponent form: d.ddddddddddddddde[+-]dd
        const std::size_t digitsStart = value[0] == '-' ? 1 : 0;
        // The 21 characters are one digit, the point, 15 decimals, 'e', the exponent's sign and
        // its two digits, which puts 'e' at offset 17. A minus sign shifts both by one.
        EXPECT_EQ(value.size(), digitsStart + 21) << lines[i];
        EXPECT_EQ(value[digitsStart + 17], 'e') << lines[i];
    }
}

TEST(FirLowPassCoefficients, AgreeWithTheWindowedSincRule) {
    const FIRFilter fir(LowPass200Text());
    ASSERT_EQ(fir.TapCount(), 200u);
    const std::vector<double>& c = fir.Coefficients();
    const std::vector<long double> rule = RuleCoefficients();
    long double worst = 0.0L;
    for (int k = 0; k < kTaps; ++k) {
        const long double deviation = std::fabs(static_cast<long double>(c[k]) - rule[k]);
        // Near the largest tap, 3.13e-2, rounding to 16 digits moves a value by up to 5e-18 and
        // storing it as a double by up to about 3.5e-18, so the bound leaves roughly twofold room.
        EXPECT_LE(deviation, 2e-17L) << "k = " << k;
        if (deviation > worst) worst = deviation;
    }
    RecordProperty("max_deviation", std::to_string(static_cast<double>(worst)));
    std::printf("largest deviation from the rule: %.3Le\n", worst);

    EXPECT_EQ(c[99], 3.128605345643907e-02);
    EXPECT_EQ(c[100], 3.128605345643907e-02);
    for (int k = 0; k < kTaps; ++k) {
        EXPECT_EQ(c[k], c[199 - k]) << "k = " << k;
        // The two middle taps are equal and share the maximum, so the strict comparison has to
        // leave both out.
        if (k != 99 && k != 100) {
            EXPECT_LT(c[k], c[99]);
        }
    }
    long double sum = 0.0L;
    for (double v : c) sum += v;
    EXPECT_NEAR(static_cast<double>(sum), 1.0, 1e-15);
}

TEST(FirLowPassFilter, PassesAConstantWithGainOneFromThe200thSample) {
    FIRFilter fir(LowPass200Text());
    // With a constant input of one, output n is the sum of the first n coefficients until all 200
    // take part. The samples after that show that the output stays at one.
    for (int n = 1; n <= 1000; ++n) {
        const double y = fir.Filter(1.0);
        if (n >= 200) {
            ASSERT_NEAR(y, 1.0, 1e-14) << "sample " << n;
        } else if (n == 199) {
            // Coefficient 199 is about -6.48e-8, so without it the sum is about 1 + 6.48e-8,
            // clearly outside 1e-8.
            EXPECT_GT(std::fabs(y - 1.0), 1e-8);  // coefficient 199 still missing
        }
    }
}

// |H(f)| of the taps, f in cycles per sample, by the definition of the DTFT.
double Magnitude(const std::vector<double>& c, double f) {
    long double re = 0.0L, im = 0.0L;
    const long double pi = 3.141592653589793238462643383279502884L;
    for (std::size_t k = 0; k < c.size(); ++k) {
        re += c[k] * std::cos(2.0L * pi * f * static_cast<long double>(k));
        im -= c[k] * std::sin(2.0L * pi * f * static_cast<long double>(k));
    }
    return static_cast<double>(std::sqrt(re * re + im * im));
}

TEST(FirLowPassFilter, IsHalfAmplitudeAtOne64thAndStopsFromOne32nd) {
    const FIRFilter fir(LowPass200Text());
    const std::vector<double>& c = fir.Coefficients();
    EXPECT_NEAR(Magnitude(c, 0.0), 1.0, 1e-15);
    // Half amplitude is 20 log10(0.5) = -6.02 dB. The sinc argument (k - 99.5)/32 puts the cut-off
    // at 1/(2 * 32) = 1/64 cycles per sample.
    EXPECT_NEAR(20.0 * std::log10(Magnitude(c, 1.0 / 64.0)), -6.0, 0.1);
    // Start and step are powers of two, so the additions are exact and the scan ends on 0.5 itself
    // after 1920 steps.
    for (double f = 1.0 / 32.0; f <= 0.5; f += 1.0 / 4096.0) {
        EXPECT_LT(20.0 * std::log10(Magnitude(c, f)), -60.0) << "f = " << f;
    }
}

}  // namespace
