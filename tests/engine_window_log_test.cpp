// The window log through the C interface: one WindowInfo per band-fraction
// record, aligned with that store, telling what became of each window.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine_test_support.h"

using namespace EngineTest;

namespace {

const std::vector<Tone> kClean = {{10, 30e-6}, {19, 15e-6}};
const std::vector<Tone> kLoud = {{19, 300e-6}};
const std::vector<Tone> kFlat = {};

constexpr int32_t kEmpty = 0, kAnalysed = 1, kHeld = 2;
constexpr uint32_t kLeft = 1, kRight = 2, kBoth = 4, kSequence = 8;

std::vector<WindowInfo> DrainLog(MathLib* e) { return Drain(MathLibReadWindowInfoArr, e, 200); }
int32_t LogSize(MathLib* e) { return StoredRecords(MathLibReadWindowInfoArrSize, e); }

// The flag read-outs as WindowInfo.flags bits.
uint32_t FlagBits(MathLib* e) {
    return (Flag(MathLibIsArtifactedLeft, e) ? kLeft : 0) | (Flag(MathLibIsArtifactedRight, e) ? kRight : 0) |
           (Flag(MathLibIsBothSidesArtifacted, e) ? kBoth : 0) | (Flag(MathLibIsArtifactedSequence, e) ? kSequence : 0);
}

// A stretch of consecutive records that agree on state, source and flags.
struct Stretch {
    int32_t state;
    int32_t source;
    uint32_t flags;
    std::size_t length;
};

std::vector<Stretch> Stretches(const std::vector<WindowInfo>& log) {
    std::vector<Stretch> runs;
    for (const WindowInfo& w : log) {
        if (!runs.empty() && runs.back().state == w.state && runs.back().source == w.source &&
            runs.back().flags == w.flags) {
            ++runs.back().length;
        } else {
            runs.push_back({w.state, w.source, w.flags, 1});
        }
    }
    return runs;
}

// The detectors' verdicts now, in channel order.
std::vector<int32_t> Verdicts(MathLib* e, int32_t detectors) {
    std::vector<ChannelState> states(static_cast<std::size_t>(detectors));
    int32_t count = detectors;
    OpStatus status;
    EXPECT_TRUE(Succeeded(MathLibReadChannelStates(e, states.data(), &count, &status), status));
    std::vector<int32_t> verdicts;
    for (const ChannelState& s : states) verdicts.push_back(s.artifacted);
    return verdicts;
}

// The stretches of a log as expected; an expected length of 0 is not checked.
template <std::size_t N>
void ExpectStretches(const std::vector<Stretch>& got, const Stretch (&expected)[N]) {
    ASSERT_EQ(got.size(), N);
    for (std::size_t r = 0; r < N; ++r) {
        EXPECT_EQ(got[r].state, expected[r].state) << "stretch " << r;
        EXPECT_EQ(got[r].source, expected[r].source) << "stretch " << r;
        EXPECT_EQ(got[r].flags, expected[r].flags) << "stretch " << r;
        if (expected[r].length > 0) {
            EXPECT_EQ(got[r].length, expected[r].length) << "stretch " << r;
        }
    }
}

// The records of every processing call, checked against that call's other
// read-outs: as many as band-fraction records, reserved 0, and the records of
// the call's last window flagged as read after the call. In multi-channel
// mode bit 0 is the analysis channel's verdict: the analysed channel's, every
// channel's on an unusable window, none before the first judgement.
struct Recorder {
    int32_t channels;  // 0: bipolar
    std::vector<WindowInfo> log;

    void Drain(MathLib* e) {
        const std::size_t percents = DrainPercents(e).size();
        const std::vector<WindowInfo> records = DrainLog(e);
        EXPECT_EQ(records.size(), percents);
        const uint32_t flags = FlagBits(e);
        const std::vector<int32_t> verdicts = channels > 0 ? Verdicts(e, channels) : std::vector<int32_t>();
        for (const WindowInfo& w : records) {
            EXPECT_EQ(w.reserved, 0);
            log.push_back(w);
            if (w.endSample != records.back().endSample) continue;
            uint32_t expected = flags;
            if (channels > 0) {
                EXPECT_EQ(flags & kLeft, 0u);  // the side read-outs stay false
                const bool first = w.state == kAnalysed ? verdicts.at(static_cast<std::size_t>(w.source)) != 0
                                                        : (flags & kBoth) != 0;
                expected |= first ? kLeft : 0;
            }
            EXPECT_EQ(w.flags, expected) << "window ending at " << w.endSample;
        }
    }
};

// Consecutive windows are one step apart, except the analysed record that
// follows the extra repeat after a skip: it shares that record's end.
void ExpectOneStepApart(const std::vector<WindowInfo>& log, int64_t first, int64_t step) {
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].endSample, first);
    for (std::size_t i = 1; i < log.size(); ++i) {
        const bool pair = log[i - 1].state == kHeld && log[i].state == kAnalysed;
        if (log[i].endSample == log[i - 1].endSample && pair) continue;
        EXPECT_EQ(log[i].endSample - log[i - 1].endSample, step) << "record " << i;
    }
}

// Bipolar, no priority side, one window per call: clean, then the left side
// loud (the analysis moves right), then both flat long enough for a sequence,
// then clean again (ten windows skipped, then a repeat and the analysis).
TEST(EngineWindowLog, BipolarStatesSidesAndFlags) {
    Engine e = CreateUnfiltered(BipolarEngine());
    ASSERT_TRUE(e);
    struct Phase {
        const std::vector<Tone>& left;
        const std::vector<Tone>& right;
        double until;  // seconds
    };
    const Phase phases[] = {{kClean, kClean, 8}, {kLoud, kClean, 11}, {kFlat, kFlat, 17}, {kClean, kClean, 22}};
    Recorder recorder{0, {}};
    std::size_t n = 0;
    for (const Phase& p : phases) {
        for (; n < static_cast<std::size_t>(p.until * 250); n += 10) {
            Push(e.get(), Stereo(p.left, p.right, 250, n, 10));
            Process(e.get());
            recorder.Drain(e.get());
        }
    }
    const std::vector<WindowInfo>& log = recorder.log;
    ExpectOneStepApart(log, 500, 10);

    const std::vector<Stretch> runs = Stretches(log);
    const Stretch expected[] = {
        {kEmpty, -1, 0, 49},                     // handled with fewer than 4 s stored
        {kAnalysed, 0, 0, 0},                    // left analysed
        {kAnalysed, 1, kLeft, 0},                // left loud: right analysed
        {kHeld, -1, kLeft | kRight | kBoth, 125},  // unusable
        {kHeld, -1, kLeft | kRight | kBoth | kSequence, 0},
        {kHeld, -1, 0, 11},                      // ten skipped windows and the repeat before the analysis
        {kAnalysed, 1, 0, 0},                    // the analysis stays on the right side
    };
    ExpectStretches(runs, expected);
    // One window appended two records: the repeat and its analysis, with one end.
    std::size_t pairs = 0;
    for (std::size_t i = 1; i < log.size(); ++i) {
        if (log[i].endSample != log[i - 1].endSample) continue;
        ++pairs;
        EXPECT_EQ(log[i - 1].state, kHeld);
        EXPECT_EQ(log[i].state, kAnalysed);
    }
    EXPECT_EQ(pairs, 1u);
    // Calls of one window: the last record ends one sample before the newest.
    EXPECT_EQ(log.back().endSample, 22 * 250 - 10);
}

// Multi-channel, three identical channels: channel 0 goes flat (artifacted, it
// is still analysed while its quality equals the others'; once its quality
// falls the analysis moves to channel 1, the best of equal qualities), then
// all go flat (held, with the analysis channel's verdict), then all are
// clean: analysed at once, multi-channel processing does not skip.
TEST(EngineWindowLog, MultiChannelStatesAndChannelSwitch) {
    Engine e = CreateUnfiltered(ChannelsEngine(3));
    ASSERT_TRUE(e);
    const std::size_t length = 18 * 250;
    const std::vector<double> clean = Sampled(kClean, 250, 0, length);
    std::vector<std::vector<double>> channels(3, clean);
    for (std::size_t k = 8 * 250; k < 14 * 250; ++k) channels[0][k] = 0.0;
    for (std::size_t k = 12 * 250; k < 14 * 250; ++k) channels[1][k] = channels[2][k] = 0.0;
    Recorder recorder{3, {}};
    for (std::size_t n = 0; n < length; n += 10) {
        PushChannels(e.get(), channels, n, 10);
        Process(e.get());
        recorder.Drain(e.get());
    }
    ExpectOneStepApart(recorder.log, 500, 10);
    const std::vector<Stretch> runs = Stretches(recorder.log);
    const Stretch expected[] = {
        {kEmpty, -1, 0, 49},
        {kAnalysed, 0, 0, 0},
        {kAnalysed, 0, kLeft, 0},
        {kAnalysed, 1, 0, 0},
        {kHeld, -1, kLeft | kBoth, 0},  // bit 0: the analysis channel is artifacted too
        {kAnalysed, 1, 0, 0},
    };
    ExpectStretches(runs, expected);
}

// endSample counts from the first sample ever pushed, also once the
// 15000-sample store is full. Calls of one second: the call that fills the
// store (from 14750 samples) moves the windows back by 250 samples, once:
// after the window ending at 14740 come those ending at 14500 .. 14990 again;
// both sides flat from 70 s to 72 s are seen exactly where they were pushed.
TEST(EngineWindowLog, EndSampleCountsAbsolutelyPastTheFullStore) {
    Engine e = CreateUnfiltered(BipolarEngine());
    ASSERT_TRUE(e);
    Recorder recorder{0, {}};
    for (std::size_t n = 0; n < 80 * 250; n += 250) {
        const bool flat = n >= 70 * 250 && n < 72 * 250;
        Push(e.get(), Stereo(flat ? kFlat : kClean, flat ? kFlat : kClean, 250, n, 250));
        Process(e.get());
        recorder.Drain(e.get());
        if (!recorder.log.empty()) {
            ASSERT_LE(recorder.log.back().endSample, static_cast<int64_t>(n + 250 - 1));
        }
    }
    const std::vector<WindowInfo>& log = recorder.log;
    std::size_t fallBacks = 0;
    for (std::size_t i = 1; i < log.size(); ++i) {
        const int64_t step = log[i].endSample - log[i - 1].endSample;
        if (step == 10 || (step == 0 && log[i].state == kAnalysed)) continue;  // or the repeat after the skip
        ++fallBacks;
        EXPECT_EQ(step, 10 - 250) << "record " << i;
        EXPECT_EQ(log[i - 1].endSample, 14740);  // the last window before the store was full
    }
    EXPECT_EQ(fallBacks, 1u);
    EXPECT_EQ(log.back().endSample, 80 * 250 - 10);
    // The unusable windows are the ones that hold the flat stretch, by their absolute end.
    bool wholeFlatWindowSeen = false;
    for (const WindowInfo& w : log) {
        if ((w.flags & kBoth) == 0 || w.state != kHeld) continue;
        EXPECT_GT(w.endSample, 70 * 250) << w.endSample;
        EXPECT_LT(w.endSample, 74 * 250) << w.endSample;
        wholeFlatWindowSeen = wholeFlatWindowSeen || w.endSample == 72 * 250;
    }
    EXPECT_TRUE(wholeFlatWindowSeen);
}

// The entries that handle the current window again log their records like
// any other: MathLibProcessWindow judges it (on a multi-channel engine it
// finds no bipolar samples: empty), MathLibProcessData analyses a side.
TEST(EngineWindowLog, ProcessWindowAndProcessDataRecords) {
    struct Case {
        bool bipolar;
        bool window;  // MathLibProcessWindow, else MathLibProcessData
        int32_t side;
        int32_t state, source;
    };
    const Case cases[] = {
        {true, true, 0, kAnalysed, 0},  {true, false, 0, kAnalysed, 0},  {true, false, 1, kAnalysed, 1},
        {true, false, 7, kAnalysed, 1}, {false, true, 0, kEmpty, -1},    {false, false, 0, kAnalysed, 0},
        {false, false, 1, kAnalysed, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bipolar << c.window << c.side);
        Engine e = CreateUnfiltered(c.bipolar ? BipolarEngine() : ChannelsEngine(2));
        ASSERT_TRUE(e);
        const std::vector<double> clean = Sampled(kClean, 250, 0, 2000);
        PushSignals(e.get(), c.bipolar, {clean, clean}, 0, 2000);
        Process(e.get());
        const std::vector<WindowInfo> before = DrainLog(e.get());
        DrainPercents(e.get());
        ASSERT_FALSE(before.empty());
        OpStatus status;
        ASSERT_TRUE(Succeeded(c.window ? MathLibProcessWindow(e.get(), &status)
                                       : MathLibProcessData(e.get(), c.side, &status),
                              status));
        const std::vector<WindowInfo> after = DrainLog(e.get());
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0].endSample, before.back().endSample);  // the window does not move
        EXPECT_EQ(after[0].state, c.state);
        EXPECT_EQ(after[0].source, c.source);
        EXPECT_EQ(after[0].flags, FlagBits(e.get()));
    }
}

// The log drains and overflows exactly like the band-fraction store.
TEST(EngineWindowLog, DrainsAndOverflowsLikeTheBandFractions) {
    Engine e = CreateUnfiltered(BipolarEngine());
    ASSERT_TRUE(e);
    // 260 windows, never drained: the newest 200 are kept.
    Push(e.get(), Stereo(kClean, kClean, 250, 0, 500 + 260 * 10));
    Process(e.get());
    EXPECT_EQ(LogSize(e.get()), 200);
    EXPECT_EQ(PercentsSize(e.get()), 200);
    struct Step {
        int32_t count;     // given
        int32_t written;   // *count after the call
        int32_t leftOver;  // records still unread
    };
    // 3 of 200 (the rest is dropped); nothing stored; then 0 and a negative count on new records.
    const Step steps[] = {{3, 3, 0}, {5, 0, 0}};
    for (const Step& s : steps) {
        WindowInfo log[5];
        SpectralDataPercents percents[5];
        int32_t logCount = s.count, percentsCount = s.count;
        OpStatus status;
        ASSERT_TRUE(Succeeded(MathLibReadWindowInfoArr(e.get(), log, &logCount, &status), status));
        ASSERT_TRUE(Succeeded(MathLibReadSpectralDataPercentsArr(e.get(), percents, &percentsCount, &status), status));
        EXPECT_EQ(logCount, s.written);
        EXPECT_EQ(percentsCount, s.written);
        if (s.written == 3) {
            for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(log[i].endSample, 500 + 10 * (60 + i));  // the oldest kept
        }
        EXPECT_EQ(LogSize(e.get()), s.leftOver);
    }
    Push(e.get(), Stereo(kClean, kClean, 250, 3100, 30));
    Process(e.get());
    ASSERT_EQ(LogSize(e.get()), 3);
    for (int32_t count : {0, -2}) {
        int32_t given = count;
        OpStatus status;
        ASSERT_TRUE(Succeeded(MathLibReadWindowInfoArr(e.get(), nullptr, &given, &status), status));
        EXPECT_EQ(given, count);
        EXPECT_EQ(LogSize(e.get()), count == 0 ? 3 : 0);  // 0 keeps them, a negative count drops them
    }
}

}  // namespace
