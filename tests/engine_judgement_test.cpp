// Artifact judgement: side and channel choice, unusable windows, flags,
// quality read-outs and the on-demand check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "artifacts/ArtifactsMath.h"
#include "engine_test_support.h"
#include "engine_test_view.h"

using Quelvan::Engine::Testing::MathLibTestView;
using namespace EngineTest;

namespace {

// Sides the detectors accept, told apart by their dominant band; and a side
// far above the amplitude threshold (an amplitude artifact of good quality).
const std::vector<Tone> kAlphaSide = {{10, 30e-6}, {19, 12e-6}};
const std::vector<Tone> kBetaSide = {{19, 30e-6}, {10, 12e-6}};
const std::vector<Tone> kLoud = {{19, 300e-6}};

enum class Outcome { Left, Right, Unusable };

// Feeds `seconds` of the two sides, one window per push, from sample n0 on.
void Feed(MathLib* e, const std::vector<Tone>& left, const std::vector<Tone>& right, std::size_t& n, double seconds) {
    const std::size_t end = n + static_cast<std::size_t>(seconds * 250);
    for (; n < end; n += 10) {
        Push(e, Stereo(left, right, 250, n, 10));
        Process(e);
    }
}

// The outcome of the newest window: unusable, or the side whose band dominates
// the newest analysed record.
Outcome Newest(MathLib* e) {
    if (Flag(MathLibIsBothSidesArtifacted, e)) return Outcome::Unusable;
    const auto& history = MathLibTestView::BandAnalyzerOf(*e).PercentsHistory();
    const auto& r = history.at(history.size() - 1);
    return r[2] > r[3] ? Outcome::Left : Outcome::Right;
}

TEST(EngineJudgement, PrioritySides) {
    struct Case {
        int32_t priority;
        bool leftLoud, rightLoud;
        Outcome outcome;
        int32_t leftQuality, rightQuality;  // 0: that detector was never consulted
    };
    const Case cases[] = {
        {0, false, false, Outcome::Left, 100, 0},      {0, false, true, Outcome::Left, 100, 0},
        {0, true, false, Outcome::Right, 100, 100},    {0, true, true, Outcome::Unusable, 100, 100},
        {1, false, false, Outcome::Right, 0, 100},     {1, true, false, Outcome::Right, 0, 100},
        {1, false, true, Outcome::Left, 100, 100},     {1, true, true, Outcome::Unusable, 100, 100},
    };
    for (const Case& c : cases) {
        Engine e = CreateUnfiltered(BipolarEngine());
        ASSERT_TRUE(e);
        OpStatus status;
        ASSERT_TRUE(Succeeded(MathLibSetPrioritySide(e.get(), c.priority, &status), status));
        std::size_t n = 0;
        Feed(e.get(), c.leftLoud ? kLoud : kAlphaSide, c.rightLoud ? kLoud : kBetaSide, n, 6);
        EXPECT_EQ(Newest(e.get()), c.outcome) << c.priority << c.leftLoud << c.rightLoud;
        EXPECT_EQ(Quality(e.get()), std::make_pair(c.leftQuality, c.rightQuality));
        // With a priority side the unprioritised verdicts stay as they were.
        EXPECT_FALSE(Flag(MathLibIsArtifactedLeft, e.get()));
        EXPECT_FALSE(Flag(MathLibIsArtifactedRight, e.get()));
    }
}

// Without priority both sides are judged and the analysis stays on its side
// while that side is clean.
TEST(EngineJudgement, UnprioritisedChoiceIsSticky) {
    struct Phase {
        bool leftLoud, rightLoud;
        Outcome outcome;
        int32_t currentSide;
    };
    const Phase phases[] = {
        {false, false, Outcome::Left, 0},  {true, false, Outcome::Right, 1}, {false, false, Outcome::Right, 1},
        {false, true, Outcome::Left, 0},   {false, false, Outcome::Left, 0},
    };
    for (int32_t priority : {2, -1, 7}) {
        Engine e = CreateUnfiltered(BipolarEngine());
        ASSERT_TRUE(e);
        OpStatus status;
        ASSERT_TRUE(Succeeded(MathLibSetPrioritySide(e.get(), priority, &status), status));
        std::size_t n = 0;
        for (const Phase& p : phases) {
            Feed(e.get(), p.leftLoud ? kLoud : kAlphaSide, p.rightLoud ? kLoud : kBetaSide, n, 6);
            EXPECT_EQ(Newest(e.get()), p.outcome) << "at sample " << n;
            EXPECT_EQ(MathLibTestView::CurrentSide(*e), p.currentSide);
            EXPECT_EQ(Flag(MathLibIsArtifactedLeft, e.get()), p.leftLoud);
            EXPECT_EQ(Flag(MathLibIsArtifactedRight, e.get()), p.rightLoud);
            EXPECT_EQ(Quality(e.get()), std::make_pair(100, 100));
        }
    }
}

// At 25 windows per second and 5 s the run of unusable windows becomes a
// sequence at its 126th window; the next usable window ends it.
TEST(EngineJudgement, SequenceFlagAfterTheThresholdIsExceeded) {
    for (bool bipolar : {true, false}) {
        Engine e = CreateUnfiltered(bipolar ? BipolarEngine() : ChannelsEngine(2));
        ASSERT_TRUE(e);
        std::vector<std::vector<double>> rows(2, std::vector<double>(250 * 20, 0.0));
        for (std::size_t k = 250 * 14; k < rows[0].size(); ++k) rows[1][k] = Signal(kBetaSide, k / 250.0);
        int unusable = 0;
        for (std::size_t n = 0; n < rows[0].size(); n += 10) {
            if (bipolar) {
                std::vector<BipolarSample> chunk(10);
                for (std::size_t i = 0; i < 10; ++i) chunk[i] = {rows[0][n + i], rows[1][n + i]};
                Push(e.get(), chunk);
            } else {
                PushChannels(e.get(), rows, n, 10);
            }
            Process(e.get());
            if (!Flag(MathLibIsBothSidesArtifacted, e.get())) continue;
            ++unusable;
            EXPECT_EQ(Flag(MathLibIsArtifactedSequence, e.get()), unusable > 125) << unusable;
        }
        EXPECT_GT(unusable, 126);
        EXPECT_FALSE(Flag(MathLibIsBothSidesArtifacted, e.get()));
        EXPECT_FALSE(Flag(MathLibIsArtifactedSequence, e.get()));
        if (!bipolar) {
            EXPECT_EQ(MathLibTestView::SkipCounter(*e), 5);  // multi-channel processing never skips
        }
    }
}

TEST(EngineJudgement, QualityIsZeroInMultiChannelMode) {
    Engine e = CreateUnfiltered(ChannelsEngine(2));
    ASSERT_TRUE(e);
    std::vector<std::vector<double>> rows(2, std::vector<double>(2500));
    for (std::size_t k = 0; k < 2500; ++k) rows[0][k] = rows[1][k] = Signal(kAlphaSide, k / 250.0);
    PushChannels(e.get(), rows, 0, 2500);
    Process(e.get());
    EXPECT_GT(MathLibTestView::ChannelDetectors(*e)[0]->qualityPercent, 0.0);
    EXPECT_EQ(Quality(e.get()), std::make_pair(0, 0));
}

// The on-demand check of the current window: true before a complete window,
// false for a side other than 0 and 1; it changes no flag and no quality.
TEST(EngineJudgement, OnDemandCheck) {
    Engine e = CreateUnfiltered(BipolarEngine());
    ASSERT_TRUE(e);
    OpStatus status;
    auto check = [&](int32_t side) {
        bool artifacted = side == 2;  // the opposite of the answer expected for side 2
        EXPECT_TRUE(Succeeded(MathLibIsArtifactedWin(e.get(), side, false, &artifacted, &status), status));
        return artifacted;
    };
    Push(e.get(), Stereo(kAlphaSide, kLoud, 250, 0, 501));
    EXPECT_TRUE(check(0));  // stored, but no window handled yet
    EXPECT_TRUE(check(2));
    Process(e.get());
    EXPECT_FALSE(check(0));
    EXPECT_TRUE(check(1));
    EXPECT_FALSE(check(2));
    EXPECT_FALSE(check(-1));
    EXPECT_EQ(Quality(e.get()), std::make_pair(0, 0));  // the window was still in the skip period
    EXPECT_FALSE(Flag(MathLibIsArtifactedRight, e.get()));

    // Multi-channel: no bipolar detector; the detector's refusal of a null
    // handle is passed on.
    Engine channels = CreateUnfiltered(ChannelsEngine(1));
    ASSERT_TRUE(channels);
    std::vector<std::vector<double>> rows(1, std::vector<double>(501, 2e-5));
    PushChannels(channels.get(), rows, 0, 501);
    bool artifacted = false;
    EXPECT_TRUE(Succeeded(MathLibIsArtifactedWin(channels.get(), 0, false, &artifacted, &status), status));
    EXPECT_TRUE(artifacted);
    Process(channels.get());
    EXPECT_FALSE(MathLibIsArtifactedWin(channels.get(), 0, false, &artifacted, &status));
    EXPECT_FALSE(status.success);
    EXPECT_EQ(status.errorCode, 1u);
    EXPECT_STREQ(status.message, "ArtifactMAthLib pointer is null!");
}

// In multi-channel mode the analysis leaves a channel that is artifacted or
// whose quality is below 30 for the best channel, even when its own verdict
// was clean.
TEST(EngineJudgement, MultiChannelMovesAwayFromAPoorChannel) {
    struct Case {
        double qualityRatio;  // channel 0's total-power threshold, relative to its total
        bool flat;            // channel 0 flat instead
        int32_t quality;      // channel 0's quality at the last window
        int32_t channel;      // analysis channel afterwards
    };
    const Case cases[] = {
        {0.29, false, 29, 1},
        {0.30, false, 30, 0},
        {1.0, true, 0, 1},
    };
    for (const Case& c : cases) {
        // 256 Hz and 256-sample windows: a 20 Hz sine holds whole periods, so
        // every window has the same total power.
        ArtifactDetectSetting a = ArtifactDetection();
        a.detectByTotalPower = true;
        a.totalPowerThreshold = 1000000;
        a.qualityHistoryLength = 1;
        MathLibSetting s = ChannelsEngine(3);
        s.samplingRate = 256;
        s.processWinFreq = 16;
        s.fftWindow = 256;
        Engine e = CreateUnfiltered(s, a);
        ASSERT_TRUE(e);
        const std::size_t length = 256 * 8;
        std::vector<std::vector<double>> rows(3, std::vector<double>(length));
        for (std::size_t k = 0; k < length; ++k) {
            const double v = 50e-6 * std::sin(2 * kPi * 20 * k / 256.0);
            rows[0][k] = rows[1][k] = rows[2][k] = v;
            if (c.flat && k >= 256 * 6) rows[0][k] = 0.0;
        }
        PushChannels(e.get(), rows, 0, 256 * 6);
        Process(e.get());
        ASSERT_EQ(MathLibTestView::AnalysisChannel(*e), 0);
        ArtifactsMath* detector = MathLibTestView::ChannelDetectors(*e)[0];
        double total = 0.0;
        ASSERT_TRUE(ArtifactsMathGetTotalPower(detector, &total).success);
        ASSERT_TRUE(
            ArtifactsMathSetArtifactDetectByTotalPower(detector, static_cast<int>(std::lround(c.qualityRatio * total)))
                .success);
        for (std::size_t n = 256 * 6; n < length; n += 16) {
            PushChannels(e.get(), rows, n, 16);
            Process(e.get());
        }
        EXPECT_EQ(static_cast<int32_t>(detector->qualityPercent), c.quality);
        EXPECT_EQ(MathLibTestView::AnalysisChannel(*e), c.channel);
        EXPECT_FALSE(Flag(MathLibIsBothSidesArtifacted, e.get()));
    }
}

}  // namespace
