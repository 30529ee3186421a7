// The filter chain of the engine and the detector: a list of IIR filters made
// from coefficient texts through the filter exports, and its one failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filters/FilterChain.h"
#include "filters/builtin/BuiltinTexts.h"
#include "quelvan.h"
#include "test_signals.h"

namespace {

namespace Builtin = Quelvan::Filters::Builtin;
using Quelvan::Filters::FilterChain;
using Quelvan::Filters::FilterChainError;

// The texts' filters added by hand, in order, to a list made through the exports.
std::vector<double> ThroughHandMadeList(const std::vector<Builtin::IirText>& texts, std::vector<double> x) {
    bool flag = false;
    TFilterList* list = create_TFilterList(&flag);
    for (const Builtin::IirText& text : texts) {
        TFilter* filter = create_custom_TFilter(text.text, &flag);
        TFilterList_AddFilter(list, filter, &flag);
        delete_TFilter(filter, &flag);
    }
    for (double& v : x) v = TFilterList_Filter(list, v, &flag);
    delete_TFilterList(list, &flag);
    return x;
}

TEST(FilterChain, RunsTheTextsFiltersInOrder) {
    const std::vector<Builtin::IirText> texts = {Builtin::kBandStop60, Builtin::kHighPassKeepingDelta,
                                                 Builtin::kLowPassRemovingGamma};
    const std::vector<double> x = Noise(600, 3);
    const std::vector<double> expected = ThroughHandMadeList(texts, x);

    FilterChain perSample(texts);
    ASSERT_EQ(perSample.Filters().size(), texts.size());
    for (const FilterChain::OwnedFilter& filter : perSample.Filters()) {
        bool flag = true;
        EXPECT_TRUE(TFilterList_Contains_Filter(perSample.List(), filter.get(), &flag));
        EXPECT_FALSE(flag);
    }
    for (std::size_t n = 0; n < x.size(); ++n) ASSERT_EQ(perSample.Filter(x[n]), expected[n]) << n;

    // Blocks keep the state from one to the next.
    FilterChain inBlocks(texts);
    std::vector<double> blocks = x;
    inBlocks.FilterBlock(blocks.data(), 250);
    inBlocks.FilterBlock(blocks.data() + 250, 350);
    EXPECT_EQ(blocks, expected);

    // The other order is another filter.
    const std::vector<Builtin::IirText> reversed(texts.rbegin(), texts.rend());
    EXPECT_NE(ThroughHandMadeList(reversed, x), expected);
}

TEST(FilterChain, WithoutTextsPassesSamplesUnchanged) {
    FilterChain chain(std::vector<Quelvan::Filters::ChainText>{});
    EXPECT_TRUE(chain.Filters().empty());
    for (double x : Noise(20, 4)) EXPECT_EQ(chain.Filter(x), x);
}

// A filter that cannot be made fails the whole chain with one exception type,
// whose message names that filter.
TEST(FilterChain, AFilterThatCannotBeMadeIsNamed) {
    const Builtin::IirText missing{"missing notch", nullptr};
    for (const std::vector<Builtin::IirText>& texts :
         {std::vector<Builtin::IirText>{missing}, std::vector<Builtin::IirText>{Builtin::kBandStop50, missing},
          std::vector<Builtin::IirText>{Builtin::kBandStop50, missing, Builtin::kLowPassKeepingGamma}}) {
        try {
            FilterChain chain(texts);
            ADD_FAILURE() << "no exception";
        } catch (const FilterChainError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot create the missing notch of a filter chain");
        }
    }
}

}  // namespace
