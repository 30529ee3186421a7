// The detector's filter chain, shown by what it does to the caller's window
// (filtered in place when the FFT frame is padded) against the same filters
// applied by hand through the filter library's exports.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

#include "artifacts/ArtifactsMath.h"
#include "filters/builtin/BuiltinTexts.h"
#include "quelvan.h"
#include "settings_test_support.h"

namespace {

namespace texts = Quelvan::Filters::Builtin;

const char* const kFilterTexts[] = {nullptr,
                                    texts::kBandStop50.text,
                                    texts::kBandStop60.text,
                                    texts::kBandStopQuarterRate.text,
                                    texts::kHighPassRemovingDelta.text,
                                    texts::kLowPassRemovingGamma.text};

// Filters 1..5 by number, added by hand to a list in the given order.
class HandChain {
public:
    explicit HandChain(std::initializer_list<int> filters) {
        bool flag = false;
        list_ = create_TFilterList(&flag);
        for (int number : filters) {
            TFilter* filter = create_custom_TFilter(kFilterTexts[number], &flag);
            EXPECT_FALSE(flag);
            TFilterList_AddFilter(list_, filter, &flag);
            delete_TFilter(filter, &flag);
        }
    }
    ~HandChain() {
        bool flag = false;
        delete_TFilterList(list_, &flag);
    }
    HandChain(const HandChain&) = delete;
    HandChain& operator=(const HandChain&) = delete;

    std::vector<double> Filter(std::vector<double> window) {
        bool flag = true;
        TFilterList_Filter_array(list_, window.data(), static_cast<int32_t>(window.size()), &flag);
        EXPECT_FALSE(flag);
        return window;
    }

private:
    TFilterList* list_ = nullptr;
};

struct Free {
    void operator()(ArtifactsMath* d) const { freeArtifactsMath(d); }
};
using Detector = std::unique_ptr<ArtifactsMath, Free>;

Detector Create() {
    OpStatus status;
    Detector d(createArtifactsMath(0, Quelvan::Testing::DetectorSetting(), &status));
    EXPECT_TRUE(status.success);
    return d;
}

// Mains at 50 and 60 Hz, 62.5 Hz, a slow drift and alpha, in volts.
std::vector<double> Window(int index) {
    std::vector<double> w(250);
    for (int i = 0; i < 250; ++i) {
        const double t = (index * 250 + i) / 250.0;
        w[i] = 1e-6 * (40 * std::sin(6.283185307179586 * 50 * t) + 30 * std::sin(6.283185307179586 * 60 * t) +
                       20 * std::cos(6.283185307179586 * 62.5 * t) + 80 * std::sin(6.283185307179586 * 0.3 * t) +
                       25 * std::sin(6.283185307179586 * 10 * t) + 7);
    }
    return w;
}

std::vector<double> JudgeInPlace(ArtifactsMath* d, std::vector<double> window) {
    bool artifact;
    int32_t quality;
    const OpStatus s =
        ArtifactsMathIsArtifactedWin(&artifact, &quality, d, window.data(), static_cast<int>(window.size()), false);
    EXPECT_TRUE(s.success);
    return window;
}

TEST(DetectorFilterChain, HoldsTheChosenFiltersInOrder) {
    struct Case {
        int powerLine;
        int quarterRate;
        std::initializer_list<int> filters;
    };
    const Case cases[] = {
        {60, 0, {2, 4, 5}}, {50, 0, {1, 4, 5}}, {50, 1, {1, 3, 4, 5}}, {60, 1, {2, 3, 4, 5}},
        {0, 1, {3, 4, 5}},  {55, 0, {4, 5}},    {50, 2, {1, 4, 5}},
    };
    for (const Case& c : cases) {
        Detector d = Create();
        const OpStatus s = ArtifactsMathInitFilters(d.get(), c.powerLine, c.quarterRate);
        ASSERT_TRUE(s.success) << s.message;
        EXPECT_TRUE(d->FiltersBuilt());
        HandChain hand(c.filters);
        // The filters keep their state from one window to the next.
        for (int window = 0; window < 4; ++window) {
            EXPECT_EQ(JudgeInPlace(d.get(), Window(window)), hand.Filter(Window(window)))
                << c.powerLine << "/" << c.quarterRate << " window " << window;
        }
    }
}

TEST(DetectorFilterChain, DifferentChainsFilterDifferently) {
    Detector fifty = Create();
    Detector sixty = Create();
    ASSERT_TRUE(ArtifactsMathInitFilters(fifty.get(), 50, 0).success);
    ASSERT_TRUE(ArtifactsMathInitFilters(sixty.get(), 60, 0).success);
    EXPECT_NE(JudgeInPlace(fifty.get(), Window(0)), JudgeInPlace(sixty.get(), Window(0)));
}

TEST(DetectorFilterChain, NoChainLeavesTheWindowAlone) {
    Detector d = Create();
    EXPECT_FALSE(d->FiltersBuilt());
    EXPECT_EQ(JudgeInPlace(d.get(), Window(0)), Window(0));
}

TEST(DetectorFilterChain, RebuildingReplacesTheChainWithAFreshOne) {
    Detector d = Create();
    ASSERT_TRUE(ArtifactsMathInitFilters(d.get(), 50, 1).success);
    JudgeInPlace(d.get(), Window(0));
    JudgeInPlace(d.get(), Window(1));
    ASSERT_TRUE(ArtifactsMathInitFilters(d.get(), 60, 0).success);
    HandChain fresh({2, 4, 5});
    EXPECT_EQ(JudgeInPlace(d.get(), Window(2)), fresh.Filter(Window(2)));
    EXPECT_EQ(JudgeInPlace(d.get(), Window(3)), fresh.Filter(Window(3)));
}

TEST(DetectorFilterChain, FilteredWindowIsWhatGetsJudged) {
    // A slow drift of 400 uV is an amplitude artifact unfiltered, and clean
    // once the high-pass has settled.
    Detector plain = Create();
    Detector filtered = Create();
    ASSERT_TRUE(ArtifactsMathInitFilters(filtered.get(), 50, 0).success);
    bool lastPlain = false, lastFiltered = true;
    for (int window = 0; window < 8; ++window) {
        std::vector<double> w(250);
        for (int i = 0; i < 250; ++i) {
            const double t = (window * 250 + i) / 250.0;
            w[i] = 1e-6 * (400 + 30 * std::sin(6.283185307179586 * 18 * t) + 20 * std::sin(6.283185307179586 * 9 * t));
        }
        std::vector<double> copy = w;
        int32_t quality;
        ASSERT_TRUE(ArtifactsMathIsArtifactedWin(&lastPlain, &quality, plain.get(), w.data(), 250, false).success);
        ASSERT_TRUE(ArtifactsMathIsArtifactedWin(&lastFiltered, &quality, filtered.get(), copy.data(), 250, false).success);
    }
    EXPECT_TRUE(lastPlain);
    EXPECT_FALSE(lastFiltered);
}

}  // namespace
