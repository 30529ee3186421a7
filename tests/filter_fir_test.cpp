// The FIR filter over its circular delay line.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "filters/fir/FIRFilter.h"

namespace {

using Quelvan::Filters::Fir::FIRFilter;

// The leading index 2 sets the size to three taps. The values are exact in binary, so the outputs
// can be compared with EXPECT_EQ.
const char* const kThreeTaps = "2 .25\n1 .5\n0 .25\n";

std::vector<double> FilterAll(FIRFilter& filter, const std::vector<double>& x) {
    std::vector<double> y;
    for (double v : x) y.push_back(filter.Filter(v));
    return y;
}

TEST(FirFilter, ThreeTapImpulseAndStepResponse) {
    FIRFilter filter(kThreeTaps);
    EXPECT_EQ(filter.TapCount(), 3u);
    EXPECT_EQ(filter.Coefficients(), (std::vector<double>{.25, .5, .25}));
    EXPECT_EQ(FilterAll(filter, {1, 0, 0, 0}), (std::vector<double>{.25, .5, .25, 0}));

    FIRFilter step(kThreeTaps);
    // A step sums the coefficients as they come into play: .25, then .25 + .5 = .75, then 1 once
    // all three taps see input.
    EXPECT_EQ(FilterAll(step, {1, 1, 1, 1, 1, 1, 1}), (std::vector<double>{.25, .75, 1, 1, 1, 1, 1}));
}

TEST(FirFilter, ResetAfterAnOddNumberOfSamplesGivesTheSameImpulseResponse) {
    // Modulo three taps these counts are 1, 0 and 2, so Reset is tried from each position in a
    // three-sample cycle.
    for (int samples : {1, 3, 5}) {
        FIRFilter filter(kThreeTaps);
        for (int n = 0; n < samples; ++n) filter.Filter(0.3 * n - 1);
        filter.Reset();
        EXPECT_EQ(FilterAll(filter, {1, 0, 0, 0}), (std::vector<double>{.25, .5, .25, 0}));
    }
}

TEST(FirFilter, ClearParamsLeavesAFilterThatReturnsZero) {
    FIRFilter filter(kThreeTaps);
    filter.Filter(1.0);
    filter.ClearParams();
    EXPECT_EQ(filter.TapCount(), 0u);
    EXPECT_TRUE(filter.Coefficients().empty());
    EXPECT_EQ(FilterAll(filter, {1, -2, 3}), (std::vector<double>{0, 0, 0}));
    filter.Reset();
    EXPECT_EQ(filter.Filter(5.0), 0.0);
}

// y[n] = sum of c[k] x[n-k], summed from the oldest input (k = N-1) to the newest.
TEST(FirFilter, ComputesTheConvolutionOldestInputFirst) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    const int taps = 37;
    std::vector<double> c(taps);
    std::ostringstream text;
    // Seventeen significant digits bring a double back unchanged from decimal text, which the
    // exact comparison with c needs.
    text.precision(17);
    for (int k = taps - 1; k >= 0; --k) {
        c[k] = uniform(random);
        text << k << ' ' << c[k] << '\n';
    }
    FIRFilter filter(text.str());
    ASSERT_EQ(filter.Coefficients(), c);
    std::vector<double> x(300);
    for (double& v : x) v = uniform(random);
    for (int n = 0; n < static_cast<int>(x.size()); ++n) {
        double y = 0.0;
        // The reference must add in the filter's order, because floating-point sums depend on it
        // and the comparison is exact. Inputs before sample 0 count as 0, so at n = 0 only k = 0
        // contributes.
        for (int k = taps - 1; k >= 0; --k) y += c[k] * (n - k >= 0 ? x[n - k] : 0.0);
        ASSERT_EQ(filter.Filter(x[n]), y) << "sample " << n;
    }
}

TEST(FirFilter, RefusesUnusableTexts) {
    // The highest index plus one is the tap count, so index 0 means a single tap, which is
    // refused, and 2147483647 plus one does not fit a 32-bit int.
    for (const char* text : {"x 1\n", "0 1\n", "-5 1\n", "2147483647 1\n"}) {
        SCOPED_TRACE(text);
        EXPECT_ANY_THROW(FIRFilter{text});
    }
}

}  // namespace
