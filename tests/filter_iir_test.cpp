// IIR sections and the IIR filter (gain and chain).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "filters/builtin/BuiltinTexts.h"
#include "filters/iir/FilterCascade.h"
#include "filters/iir/IIRFilter.h"
#include "test_signals.h"

namespace {

using Filters::Impl::Algorithms::IIRFilters::FullfilterCascade;
using Filters::Impl::Algorithms::IIRFilters::HalfFilterCascade;
using Filters::Impl::Algorithms::IIRFilters::IIRFilter;

const char* const kHighPass =
    "K = .9990187340129754\n\nTerm 1:\n1, -1\n1, -.9990187338948118\n\n"
    "Term 2:\n1, -2., 1\n1, -1.999017770775548, .9990187341311389\n\n";

// A term as (b1, b2, a1, a2); first order when second is false.
struct Term {
    bool second;
    double b1, b2, a1, a2;
};

std::string TextOf(double gain, const std::vector<Term>& terms) {
    std::ostringstream text;
    text.precision(17);
    text << "K = " << gain << "\n\n";
    int n = 1;
    for (const Term& t : terms) {
        text << "Term " << n++ << ":\n";
        if (t.second) {
            text << "1, " << t.b1 << ", " << t.b2 << "\n1, " << t.a1 << ", " << t.a2 << "\n\n";
        } else {
            text << "1, " << t.b1 << "\n1, " << t.a1 << "\n\n";
        }
    }
    return text.str();
}

// Direct form I in long double: y[n] = x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2].
std::vector<long double> DirectFormOne(double gain, const std::vector<Term>& terms, const std::vector<double>& x) {
    std::vector<long double> signal(x.begin(), x.end());
    for (long double& v : signal) v *= gain;
    for (const Term& t : terms) {
        long double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (long double& v : signal) {
            const long double y = v + t.b1 * x1 + t.b2 * x2 - t.a1 * y1 - t.a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            v = y;
        }
    }
    return signal;
}

TEST(IirFilter, MatchesTheDifferenceEquations) {
    const std::vector<std::vector<Term>> chains = {
        {{true, 2.0, 1.0, -1.086169992415511, .4900092425892617}},
        {{false, 1.0, 0.0, -.432738642247426, 0.0}},
        {{false, 1.0, 0.0, -.432738642247426, 0.0}, {true, 2.0, 1.0, -1.086169992415511, .4900092425892617}},
        {{true, -.6180339887498949, 1.0, -.6362664997340413, .79387944010353},
         {true, 0.0, 1.0, .2226137422507766, .9085264869628359},
         {false, -1.0, 0.0, .5, 0.0}},
    };
    const std::vector<double> x = Noise(2000, 1);
    for (const auto& chain : chains) {
        const double gain = 0.75;
        IIRFilter filter(TextOf(gain, chain));
        ASSERT_EQ(filter.Sections().size(), chain.size());
        const std::vector<long double> expected = DirectFormOne(gain, chain, x);
        for (std::size_t n = 0; n < x.size(); ++n) {
            ASSERT_NEAR(filter.Filter(x[n]), static_cast<double>(expected[n]), 1e-12) << "sample " << n;
        }
    }
}

// Direct form II with the sums grouped as the sections group them: the
// results agree to the last bit.
TEST(IirFilter, SectionsComputeDirectFormTwoBitExactly) {
    const double b1 = -.6180339887498949, b2 = 1, a1 = -.6362664997340413, a2 = .79387944010353;
    const double c1 = -1, d1 = -.8000268966243025;
    FullfilterCascade second(b1, b2, a1, a2);
    HalfFilterCascade first(c1, d1);
    double w1 = 0, w2 = 0, v1 = 0;
    for (double x : Noise(1000, 2)) {
        const double w = x - (a1 * w1 + a2 * w2);
        const double y = (b1 * w1 + b2 * w2) + w;
        w2 = w1;
        w1 = w;
        const double v = y - d1 * v1;
        const double z = c1 * v1 + v;
        v1 = v;
        ASSERT_EQ(first.Filter(second.Filter(x)), z);
    }
}

TEST(IirFilter, ZeroCoefficientSectionsPassTheInputUnchanged) {
    IIRFilter filter("K = 1\n\nTerm 1:\n1, 0, 0\n1, 0, 0\n\nTerm 2:\n1, 0\n1, 0\n");
    ASSERT_EQ(filter.Sections().size(), 2u);
    for (double x : Noise(100, 3)) ASSERT_EQ(filter.Filter(x), x);
}

TEST(IirFilter, AnEmptyChainScalesByTheGain) {
    IIRFilter noTerms("K = 2.5\n");
    IIRFilter noGain("");
    IIRFilter cleared(kHighPass);
    cleared.ClearParams();
    for (double x : Noise(50, 4)) {
        EXPECT_EQ(noTerms.Filter(x), x * 2.5);
        EXPECT_EQ(noGain.Filter(x), x);
        EXPECT_EQ(cleared.Filter(x), x * .9990187340129754);
    }
}

TEST(IirFilter, LeadingNumeratorAndDenominatorValuesAreNotUsed) {
    IIRFilter twos("K = .5\n\nTerm 1:\n2, 4, 2\n3, .5, .25\n\nTerm 2:\n7, -1\n9, .5\n");
    IIRFilter ones("K = .5\n\nTerm 1:\n1, 4, 2\n1, .5, .25\n\nTerm 2:\n1, -1\n1, .5\n");
    for (double x : Noise(500, 5)) ASSERT_EQ(twos.Filter(x), ones.Filter(x));
}

TEST(IirFilter, ResetRepeatsTheOutputBitForBit) {
    IIRFilter filter(Quelvan::Filters::Builtin::kBandStop50.text);
    const std::vector<double> x = Noise(700, 6);
    std::vector<double> first;
    for (double v : x) first.push_back(filter.Filter(v));
    filter.Reset();
    for (std::size_t n = 0; n < x.size(); ++n) ASSERT_EQ(filter.Filter(x[n]), first[n]);
}

TEST(IirFilter, SetParamsReplacesTheChainAndKeepsAGainItDoesNotSet) {
    IIRFilter filter("K = 3\n");
    filter.SetParams("Term 1:\n1, 0, 0\n1, 0, 0\n");
    EXPECT_EQ(filter.Gain(), 3.0);
    EXPECT_EQ(filter.Sections().size(), 1u);
    EXPECT_EQ(filter.Filter(2.0), 6.0);

    // New sections start from zero state: the same as a fresh filter.
    filter.SetParams(kHighPass);
    IIRFilter fresh(kHighPass);
    EXPECT_EQ(filter.Gain(), .9990187340129754);
    for (double x : Noise(100, 7)) ASSERT_EQ(filter.Filter(x), fresh.Filter(x));
}

// The third-order high-pass at fs/6400: a constant dies away, the highest
// frequency passes with gain 1.
TEST(IirFilter, ExampleHighPassRemovesDcAndPassesTheNyquistFrequency) {
    IIRFilter filter(kHighPass);
    double y = filter.Filter(1.0);
    EXPECT_GT(y, 0.99);
    for (int n = 1; n < 200000; ++n) {
        y = filter.Filter(1.0);
        ASSERT_TRUE(std::isfinite(y));
    }
    EXPECT_LT(std::fabs(y), 1e-9);
    double sign = 1.0;
    for (int n = 0; n < 100000; ++n, sign = -sign) y = filter.Filter(sign);
    for (int n = 0; n < 10; ++n, sign = -sign) {
        y = filter.Filter(sign);
        EXPECT_NEAR(y, sign, 1e-6);
    }
}

}  // namespace
