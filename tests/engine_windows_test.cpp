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

// The store keeps 15000 samples up to 3750 Hz, where they hold the shortest
// skip period (4 s), and the skip period plus a window above.
TEST(EngineWindows, TheStoreHoldsTheSkipPeriodAndAWindowAboveThreeKiloHertz) {
    struct Case {
        int32_t rate, fftWindow, skipSeconds;
        std::size_t capacity;
    };
    for (const Case c : {Case{250, 500, 4, 15000}, Case{3750, 3750, 4, 15000}, Case{3750, 30000, 6, 15000},
                         Case{3751, 3751, 4, 4 * 3751 + 3751}, Case{5000, 10000, 5, 35000},
                         Case{100000, 100000, 6, 700000}}) {
        SCOPED_TRACE(c.rate);
        for (bool bipolar : {true, false}) {
            MathLibSetting s = bipolar ? BipolarEngine() : ChannelsEngine(2);
            s.samplingRate = c.rate;
            s.fftWindow = c.fftWindow;
            s.skipSeconds = c.skipSeconds;
            Engine e = CreateUnfiltered(s);
            ASSERT_TRUE(e);
            EXPECT_EQ(bipolar ? MathLibTestView::RawUv(*e).capacity() : MathLibTestView::RawUvArrStore(*e).capacity(),
                      c.capacity);
        }
    }
}

// At 5000 Hz every window handled with the skip period stored is analysed,
// across the push that fills the store and after it; the window log counts
// the samples as pushed.
TEST(EngineWindows, HighRateWindowsAreAnalysed) {
    constexpr int32_t kRate = 5000;
    constexpr std::size_t kSeconds = 12;  // the store (6 s) fills half-way
    constexpr std::size_t kStep = kRate / 25;
    for (bool bipolar : {true, false}) {
        SCOPED_TRACE(bipolar ? "bipolar" : "two channels");
        MathLibSetting s = bipolar ? BipolarEngine() : ChannelsEngine(2);
        s.samplingRate = kRate;
        s.fftWindow = 2 * kRate;
        Engine e = CreateUnfiltered(s);
        ASSERT_TRUE(e);
        const std::vector<std::vector<double>> signals = {Sampled(kClean, kRate, 0, kSeconds * kRate),
                                                          Sampled({{11, 25e-6}, {18, 12e-6}}, kRate, 0,
                                                                  kSeconds * kRate)};
        std::vector<WindowInfo> log;
        std::vector<std::size_t> storedWhenHandled;
        for (std::size_t n = 0; n < kSeconds * kRate; n += 1000) {
            PushSignals(e.get(), bipolar, signals, n, 1000);
            Process(e.get());
            const std::vector<WindowInfo> drained = Drain(MathLibReadWindowInfoArr, e.get(), 200);
            log.insert(log.end(), drained.begin(), drained.end());
            storedWhenHandled.resize(log.size(), n + 1000);
        }
        std::size_t analysed = 0;
        int64_t previousEnd = -1;
        for (std::size_t k = 0; k < log.size(); ++k) {
            const WindowInfo& w = log[k];
            const bool skipped = storedWhenHandled[k] < 4 * kRate;
            EXPECT_EQ(w.state, skipped ? 0 : 1) << w.endSample;
            if (w.state == 1) ++analysed;
            // Windows end a step apart; the push that fills the store hands some again.
            if (previousEnd >= 0 && w.endSample > previousEnd) {
                EXPECT_EQ(w.endSample - previousEnd, int64_t{kStep});
            }
            previousEnd = w.endSample;
        }
        EXPECT_GE(analysed, (kSeconds - 4) * kRate / kStep);
        EXPECT_GT(log.back().endSample, int64_t{kSeconds * kRate - 2 * kStep});
        const auto& last = MathLibTestView::BandAnalyzerOf(*e).PercentsHistory();
        EXPECT_GT(last.at(last.size() - 1)[Quelvan::Engine::Band::kAlpha], 0.0);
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
