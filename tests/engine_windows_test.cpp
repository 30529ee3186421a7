// Window processing: when windows are handled, what each appends, the skip
// after artifacts, and windows reaching outside the stored samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine_test_support.h"
#include "engine_test_view.h"

using Quelvan::Engine::Testing::MathLibTestView;
using namespace EngineTest;

namespace {

// Clean EEG-like sides that every detector accepts: alpha and beta at
// moderate amplitude.
const std::vector<Tone> kClean = {{10, 30e-6}, {19, 15e-6}};
const std::vector<Tone> kFlat = {};

bool IsZero(const Quelvan::Engine::BandValues& v) {
    return v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0 && v[4] == 0;
}

TEST(EngineWindows, AWindowNeedsOneSampleAfterIt) {
    for (bool bipolar : {true, false}) {
        Engine e = CreateUnfiltered(bipolar ? BipolarEngine() : ChannelsEngine(1));
        ASSERT_TRUE(e);
        std::vector<std::vector<double>> one(1, std::vector<double>(501, 1e-5));
        auto push = [&](std::size_t first, std::size_t count) {
            if (bipolar) {
                Push(e.get(), std::vector<BipolarSample>(count, BipolarSample{1e-5, 1e-5}));
            } else {
                PushChannels(e.get(), one, first, count);
            }
        };
        push(0, 500);
        Process(e.get());
        EXPECT_EQ(PercentsSize(e.get()), 0);
        EXPECT_EQ(MathLibTestView::WindowEnd(*e), 490);
        push(500, 1);
        Process(e.get());
        EXPECT_EQ(PercentsSize(e.get()), 1);
        EXPECT_EQ(MentalSize(e.get()), 1);
        EXPECT_EQ(MathLibTestView::WindowEnd(*e), 500);
    }
}

// Windows are empty while fewer than skipSeconds x samplingRate samples are stored.
TEST(EngineWindows, TheSkipPeriodGivesEmptyRecords) {
    struct Case {
        int32_t skipSeconds;
        std::size_t emptyWindows;  // window k is handled with 510 + 10k samples stored
    };
    for (const Case c : {Case{4, 49}, Case{5, 74}}) {
        MathLibSetting s = BipolarEngine();
        s.skipSeconds = c.skipSeconds;
        Engine e = CreateUnfiltered(s);
        ASSERT_TRUE(e);
        for (std::size_t n = 0; n < 500 + 10 * (c.emptyWindows + 5); n += 10) {
            Push(e.get(), Stereo(kClean, kClean, 250, n, 10));
            Process(e.get());
        }
        const auto& history = MathLibTestView::BandAnalyzerOf(*e).PercentsHistory();
        ASSERT_EQ(history.size(), c.emptyWindows + 5);
        for (std::size_t k = 0; k < history.size(); ++k) EXPECT_EQ(IsZero(history.at(k)), k < c.emptyWindows) << k;
    }
}

// One record per handled window in each history, except the first window
// analysed after the skip that follows an unusable stretch: two. A running
// calibration advances on analysed windows only (not on empty, unusable or
// skipped ones).
TEST(EngineWindows, OneRecordPerWindowAndTwoAfterTheSkip) {
    constexpr int kEmptyWindows = 49;  // handled with fewer than 4 s stored
    for (int32_t skipWins : {10, 3, 0}) {
        Engine e = CreateUnfiltered(BipolarEngine());
        ASSERT_TRUE(e);
        OpStatus status;
        ASSERT_TRUE(Succeeded(MathLibSetSkipWinsAfterArtifact(e.get(), skipWins, &status), status));
        ASSERT_TRUE(Succeeded(MathLibStartCalibration(e.get(), &status), status));
        ASSERT_TRUE(Succeeded(MathLibSetCallibrationLength(e.get(), 100, &status), status));  // never finishes here
        std::vector<int> appended;
        std::vector<int> calibrated;
        std::vector<bool> unusable;
        for (std::size_t n = 0; n < 250 * 16; n += 10) {
            const bool flat = n >= 250 * 8 && n < 250 * 10;  // both sides flat from 8 s to 10 s
            Push(e.get(), Stereo(flat ? kFlat : kClean, flat ? kFlat : kClean, 250, n, 10));
            const int32_t counter = MathLibTestView::MentalEstimatorOf(*e).CalibrationCounter();
            Process(e.get());
            const int32_t percents = PercentsSize(e.get());
            EXPECT_EQ(MentalSize(e.get()), percents);
            if (percents == 0) continue;  // no window yet
            appended.push_back(percents);
            calibrated.push_back(MathLibTestView::MentalEstimatorOf(*e).CalibrationCounter() - counter);
            unusable.push_back(Flag(MathLibIsBothSidesArtifacted, e.get()));
            EXPECT_EQ(DrainPercents(e.get()).size(), static_cast<std::size_t>(percents));
            EXPECT_EQ(DrainMental(e.get()).size(), static_cast<std::size_t>(percents));
        }
        const auto firstUnusable = std::find(unusable.begin(), unusable.end(), true) - unusable.begin();
        const auto lastUnusable = unusable.rend() - std::find(unusable.rbegin(), unusable.rend(), true) - 1;
        ASSERT_GT(firstUnusable, kEmptyWindows);
        for (std::ptrdiff_t w = 0; w < static_cast<std::ptrdiff_t>(appended.size()); ++w) {
            const bool resumes = w == lastUnusable + skipWins + 1;
            EXPECT_EQ(appended[w], resumes ? 2 : 1) << "window " << w << ", skip " << skipWins;
            const bool analysed = (w >= kEmptyWindows && w < firstUnusable) || w > lastUnusable + skipWins;
            if (analysed || unusable[w] || w < kEmptyWindows || w > lastUnusable) {
                EXPECT_EQ(calibrated[w], analysed ? 1 : 0) << "window " << w << ", skip " << skipWins;
            }
        }
    }
}

// MathLibProcessWindow handles the current window again each time, without moving it.
TEST(EngineWindows, ProcessWindowRepeatsTheCurrentWindow) {
    Engine e = CreateUnfiltered(BipolarEngine());
    ASSERT_TRUE(e);
    Push(e.get(), Stereo(kClean, kClean, 250, 0, 2000));
    Process(e.get());
    const int32_t windowEnd = MathLibTestView::WindowEnd(*e);
    const int32_t before = PercentsSize(e.get());
    OpStatus status;
    ASSERT_TRUE(Succeeded(MathLibProcessWindow(e.get(), &status), status));
    ASSERT_TRUE(Succeeded(MathLibProcessWindow(e.get(), &status), status));
    EXPECT_EQ(MathLibTestView::WindowEnd(*e), windowEnd);
    EXPECT_EQ(PercentsSize(e.get()), before + 2);
    const auto& history = MathLibTestView::BandAnalyzerOf(*e).PercentsHistory();
    const std::size_t last = history.size() - 1;
    EXPECT_FALSE(IsZero(history.at(last)));
    EXPECT_EQ(history.at(last), history.at(last - 1));
    EXPECT_EQ(history.at(last), history.at(last - 2));  // the window Process handled last
}

// The bipolar entries on a multi-channel engine see an empty store: empty
// results, or the analysis of an all-zero window.
TEST(EngineWindows, BipolarEntriesOnAMultiChannelEngine) {
    Engine e = CreateUnfiltered(ChannelsEngine(2));
    ASSERT_TRUE(e);
    std::vector<std::vector<double>> rows(2, std::vector<double>(1500, 2e-5));
    PushChannels(e.get(), rows, 0, 1500);
    OpStatus status;
    ASSERT_TRUE(Succeeded(MathLibProcessWindow(e.get(), &status), status));
    ASSERT_TRUE(Succeeded(MathLibProcessData(e.get(), 0, &status), status));
    EXPECT_EQ(PercentsSize(e.get()), 2);
    const auto& history = MathLibTestView::BandAnalyzerOf(*e).PercentsHistory();
    EXPECT_TRUE(IsZero(history.at(0)));
    EXPECT_TRUE(IsZero(history.at(1)));
}

// Settings whose windows can never be judged (a skip period or a window
// longer than the store) give empty results for ever; windows reaching past
// the stored samples read zeros.
TEST(EngineWindows, WindowsLongerThanTheStore) {
    struct Case {
        int32_t rate, fftWindow, skipSeconds;
    };
    for (const Case c : {Case{2600, 2600, 6}, Case{2000, 16000, 4}}) {
        MathLibSetting s = BipolarEngine();
        s.samplingRate = c.rate;
        s.fftWindow = c.fftWindow;
        s.skipSeconds = c.skipSeconds;
        Engine e = CreateUnfiltered(s);
        ASSERT_TRUE(e);
        std::size_t handled = 0;
        for (std::size_t n = 0; n < 40000; n += 1000) {
            Push(e.get(), Stereo(kClean, kClean, c.rate, n, 1000));
            Process(e.get());
            const auto records = DrainPercents(e.get());
            handled += records.size();
            for (const auto& r : records) ASSERT_EQ(r.alpha + r.beta + r.theta + r.gamma + r.delta, 0.0);
        }
        EXPECT_GT(handled, 0u);
        // The bipolar analysis entry still analyses whatever the window holds.
        OpStatus status;
        ASSERT_TRUE(Succeeded(MathLibProcessData(e.get(), 1, &status), status));
        const auto& history = MathLibTestView::BandAnalyzerOf(*e).PercentsHistory();
        EXPECT_FALSE(IsZero(history.at(history.size() - 1)));
        bool artifacted = false;
        ASSERT_TRUE(Succeeded(MathLibIsArtifactedWin(e.get(), 0, false, &artifacted, &status), status));
        if (MathLibTestView::WindowEnd(*e) < c.fftWindow) {
            EXPECT_TRUE(artifacted);
        }
    }
}

// A push far larger than the store moves windowEnd far below 0; the backlog
// is worked off in one call, windows before the oldest stored sample read 0
// (the multi-channel store holds null arrays there), and both modes end on
// the same analysis.
TEST(EngineWindows, BacklogStartingBeforeTheOldestSample) {
    const std::size_t pushed = 35000;
    ArtifactDetectSetting a = ArtifactDetection();
    a.badSamplesPercent = 70;  // windows partly before the store are still analysed
    Engine bipolar = CreateUnfiltered(BipolarEngine(), a);
    Engine channels = CreateUnfiltered(ChannelsEngine(1), a);
    ASSERT_TRUE(bipolar && channels);
    const std::vector<BipolarSample> samples = Stereo(kClean, kClean, 250, 0, pushed);
    std::vector<std::vector<double>> one(1, std::vector<double>(pushed));
    for (std::size_t n = 0; n < pushed; ++n) one[0][n] = samples[n].left;
    Push(bipolar.get(), samples);
    PushChannels(channels.get(), one, 0, pushed);
    EXPECT_EQ(MathLibTestView::WindowEnd(*bipolar), 490 - 35000);
    EXPECT_EQ(MathLibTestView::WindowEnd(*channels), 490 - 35000);
    Process(bipolar.get());
    Process(channels.get());
    EXPECT_EQ(MathLibTestView::WindowEnd(*bipolar), 14990);
    EXPECT_EQ(MathLibTestView::WindowEnd(*channels), 14990);
    const auto& b = MathLibTestView::BandAnalyzerOf(*bipolar).PercentsHistory();
    const auto& c = MathLibTestView::BandAnalyzerOf(*channels).PercentsHistory();
    ASSERT_EQ(b.size(), c.size());
    for (std::size_t k = 0; k < b.size(); ++k) EXPECT_EQ(b.at(k), c.at(k)) << k;
}

}  // namespace
