// IIR sections and the IIR filter (gain and chain).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "filters/builtin/BuiltinTexts.h"
#include "filters/iir/FilterCascade.h"
#include "filters/iir/IIRFilter.h"
#include "golden/iir_golden.h"
#include "test_signals.h"

namespace {

using Quelvan::Filters::Impl::Algorithms::IIRFilters::FullfilterCascade;
using Quelvan::Filters::Impl::Algorithms::IIRFilters::HalfFilterCascade;
using Quelvan::Filters::Impl::Algorithms::IIRFilters::IFilterCascade;
using Quelvan::Filters::Impl::Algorithms::IIRFilters::IIRFilter;

const char* const kHighPass =
    "K = .9990187340129754\n\nTerm 1:\n1, -1\n1, -.9990187338948118\n\n"
    "Term 2:\n1, -2., 1\n1, -1.999017770775548, .9990187341311389\n\n";

// Bare sections chained by hand, or a whole filter read from a text, against
// the difference equations evaluated exactly by tools/generate_iir_golden.py.
// Tolerance: 1e-12 of the larger of |expected| and 1 (the input's scale); the
// double sections stay within 1e-14 of it here, while a wrong coefficient,
// sign or delay is off by far more.
TEST(IirFilter, OutputsAgreeWithTheExactDifferenceEquations) {
    for (const IirGolden::Case& c : IirGolden::kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<IFilterCascade>> sections;
        std::unique_ptr<IIRFilter> filter;
        if (c.text == nullptr) {
            for (std::size_t i = 0; i < c.sectionCount; ++i) {
                const IirGolden::Section& s = c.sections[i];
                if (s.secondOrder) {
                    sections.push_back(std::make_unique<FullfilterCascade>(s.b1, s.b2, s.a1, s.a2));
                } else {
                    sections.push_back(std::make_unique<HalfFilterCascade>(s.b1, s.a1));
                }
            }
        } else {
            filter = std::make_unique<IIRFilter>(c.text);
            ASSERT_EQ(filter->Sections().size(), c.sectionCount);
        }
        for (std::size_t n = 0; n < IirGolden::kSamples; ++n) {
            double y = IirGolden::kInput[n];
            if (filter) {
                y = filter->Filter(y);
            } else {
                for (const auto& section : sections) y = section->Filter(y);
            }
            const double expected = c.output[n];
            ASSERT_LE(std::fabs(y - expected), 1e-12 * std::max(1.0, std::fabs(expected))) << "sample " << n;
        }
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
