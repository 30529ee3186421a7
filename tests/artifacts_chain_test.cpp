// The detector's filter chain, shown by what it does to the caller's window
// (filtered in place when the FFT frame is padded) against the same filters
// applied by hand through the filter library's exports.
#include <gtest/gtest.h>

#include <algorithm>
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

Detector Create(int32_t rate = 250) {
    ArtifactSetting setting = Quelvan::Testing::DetectorSetting();
    setting.samplingRate = rate;
    setting.fftWindow = rate;
    OpStatus status;
    Detector d(createArtifactsMath(0, setting, &status));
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

// A sine of hz sampled at rate, windows of 250 samples, in volts.
std::vector<double> Tone(double hz, int32_t rate, int index) {
    std::vector<double> w(250);
    for (int i = 0; i < 250; ++i) w[i] = 50e-6 * std::sin(6.283185307179586 * hz * (index * 250 + i) / rate);
    return w;
}

bool SetRateMatched(ArtifactsMath* d, bool on) { return ArtifactsMathSetRateMatchedFilters(d, on).success; }

// At 160 Hz the matched chain keeps the high beta band, which the fixed
// chain's low-pass (30 Hz at 250 Hz, 19.2 Hz at 160 Hz) cuts.
TEST(DetectorRateMatchedFilters, KeepTheBandsInHz) {
    Detector fixed = Create(160);
    Detector matched = Create(160);
    ASSERT_TRUE(SetRateMatched(matched.get(), true));
    ASSERT_TRUE(ArtifactsMathInitFilters(fixed.get(), 50, 1).success);
    ASSERT_TRUE(ArtifactsMathInitFilters(matched.get(), 50, 1).success);
    std::vector<double> outFixed, outMatched;
    for (int window = 0; window < 8; ++window) {  // 12.5 s: the chains have settled
        outFixed = JudgeInPlace(fixed.get(), Tone(24, 160, window));
        outMatched = JudgeInPlace(matched.get(), Tone(24, 160, window));
    }
    const auto peak = [](const std::vector<double>& w) {
        double m = 0.0;
        for (double v : w) m = std::max(m, std::fabs(v));
        return m / 50e-6;
    };
    EXPECT_GT(peak(outMatched), 0.85);
    EXPECT_LT(peak(outFixed), 0.5);
}

// Switching rebuilds a built chain with the same filters and fresh state: the
// next window comes out as from a new detector built with the new choice.
TEST(DetectorRateMatchedFilters, SwitchingRebuildsABuiltChain) {
    Detector d = Create(160);
    ASSERT_TRUE(ArtifactsMathInitFilters(d.get(), 60, 1).success);
    JudgeInPlace(d.get(), Window(0));
    ASSERT_TRUE(SetRateMatched(d.get(), true));
    Detector fresh = Create(160);
    ASSERT_TRUE(SetRateMatched(fresh.get(), true));
    ASSERT_TRUE(ArtifactsMathInitFilters(fresh.get(), 60, 1).success);
    EXPECT_EQ(JudgeInPlace(d.get(), Window(1)), JudgeInPlace(fresh.get(), Window(1)));

    ASSERT_TRUE(SetRateMatched(d.get(), false));  // back to the fixed texts
    HandChain fixed({2, 3, 4, 5});
    EXPECT_EQ(JudgeInPlace(d.get(), Window(2)), fixed.Filter(Window(2)));

    Detector unbuilt = Create(160);  // no chain yet: nothing to rebuild
    ASSERT_TRUE(SetRateMatched(unbuilt.get(), true));
    EXPECT_FALSE(unbuilt->FiltersBuilt());
}

// A band-stop reaching half the rate is left out: at 100 Hz the matched chain
// for 60 Hz mains is the chain without a mains band-stop; at 250 Hz the
// matched chain is the fixed one.
TEST(DetectorRateMatchedFilters, LeaveOutFiltersReachingHalfTheRateAndEqualTheFixedOnesAt250Hz) {
    Detector sixty = Create(100);
    Detector none = Create(100);
    for (ArtifactsMath* d : {sixty.get(), none.get()}) ASSERT_TRUE(SetRateMatched(d, true));
    ASSERT_TRUE(ArtifactsMathInitFilters(sixty.get(), 60, 1).success);
    ASSERT_TRUE(ArtifactsMathInitFilters(none.get(), 0, 1).success);
    EXPECT_EQ(JudgeInPlace(sixty.get(), Window(0)), JudgeInPlace(none.get(), Window(0)));

    Detector matched = Create(250);
    ASSERT_TRUE(SetRateMatched(matched.get(), true));
    ASSERT_TRUE(ArtifactsMathInitFilters(matched.get(), 50, 1).success);
    HandChain fixed({1, 3, 4, 5});
    for (int window = 0; window < 4; ++window) {
        const std::vector<double> got = JudgeInPlace(matched.get(), Window(window));
        const std::vector<double> want = fixed.Filter(Window(window));
        for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9 * 150e-6) << window << " " << i;
    }
}

}  // namespace
