// MathLibPushDataAndProcess and MathLibPushDataArrAndProcess: however a host
// splits its samples into calls, it drains the records of a host that pushes
// one sample at a time and processes after each, across the skip period,
// unusable stretches and the filling of the sample store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "engine_test_view.h"

using Quelvan::Engine::Testing::MathLibTestView;
using namespace EngineTest;

namespace {

// The OpenBCI recording (250 Hz, 90 s: blinks on EXG0, alpha on EXG6 and
// EXG7), every side or channel flat from 40 s to 43 s: unusable windows, then
// the windows skipped after them.
std::vector<std::vector<double>> RecordingSignals(bool bipolar) {
    const Recording r = ReadRecording("OpenBCI_GUI-v6-blinks-jawClench-alpha.csv");
    const std::vector<std::string> names =
        bipolar ? std::vector<std::string>{"EXG6", "EXG7"} : std::vector<std::string>{"EXG0", "EXG6", "EXG7"};
    std::vector<std::vector<double>> signals;
    for (const std::string& name : names) signals.push_back(r.Channel(name));
    for (std::vector<double>& x : signals)
        for (std::size_t n = 40 * 250; n < 43 * 250; ++n) x[n] = 0.0;
    return signals;
}

// The samples as the push exports take them.
struct Samples {
    std::vector<BipolarSample> pairs;
    std::vector<std::vector<double>> rows;
    std::vector<double*> pointers;
    std::size_t length = 0;
};

Samples Arrange(const std::vector<std::vector<double>>& signals, bool bipolar) {
    Samples s;
    s.length = signals[0].size();
    for (std::size_t n = 0; n < s.length; ++n) {
        if (bipolar) {
            s.pairs.push_back({signals[0][n], signals[1][n]});
        } else {
            std::vector<double> row;
            for (const std::vector<double>& channel : signals) row.push_back(channel[n]);
            s.rows.push_back(row);
        }
    }
    for (std::vector<double>& row : s.rows) s.pointers.push_back(row.data());
    return s;
}

// One call of the push export matching the engine's mode, from sample `first` on.
bool PushAndProcess(MathLib* e, bool bipolar, Samples& s, std::size_t first, std::size_t count, int32_t limit,
                    std::size_t* taken, OpStatus* status) {
    return bipolar ? MathLibPushDataAndProcess(e, s.pairs.data() + first, count, limit, taken, status)
                   : MathLibPushDataArrAndProcess(e, s.pointers.data() + first, count, limit, taken, status);
}

// What a host drains, store by store, as bytes.
struct Drained {
    std::vector<unsigned char> percents, mental, windows;
    std::vector<WindowInfo> log;
};

template <class Record>
void Append(std::vector<unsigned char>& bytes, const std::vector<Record>& records) {
    const auto* first = reinterpret_cast<const unsigned char*>(records.data());
    bytes.insert(bytes.end(), first, first + records.size() * sizeof(Record));
}

void DrainInto(MathLib* e, Drained& d) {
    Append(d.percents, DrainPercents(e));
    Append(d.mental, DrainMental(e));
    const std::vector<WindowInfo> log = Drain(MathLibReadWindowInfoArr, e, 200);
    Append(d.windows, log);
    d.log.insert(d.log.end(), log.begin(), log.end());
}

MathLibSetting Setting(bool bipolar) { return bipolar ? BipolarEngine() : ChannelsEngine(3); }

// The reference host: one sample, MathLibProcessDataArr, drain.
Drained OneByOne(bool bipolar, Samples& s) {
    Drained d;
    Engine e = Create(Setting(bipolar), EverydayArtifacts());
    if (!e) return d;
    OpStatus status;
    for (std::size_t n = 0; n < s.length; ++n) {
        const bool pushed = bipolar ? MathLibPushData(e.get(), &s.pairs[n], 1, &status)
                                    : MathLibPushDataArr(e.get(), &s.pointers[n], 1, &status);
        EXPECT_TRUE(Succeeded(pushed, status));
        Process(e.get());
        DrainInto(e.get(), d);
    }
    return d;
}

struct HostRun {
    Drained drained;
    std::size_t calls = 0;
    std::size_t earlyReturns = 0;  // calls that took fewer samples than given
    int32_t mostWindowsPerCall = 0;
};

// The host of the push export: calls of `size` samples (the rest for the
// last), each repeated with samples + taken until all are taken, draining
// after every call.
HostRun InCalls(bool bipolar, Samples& s, std::size_t size, int32_t limit) {
    HostRun run;
    Engine e = Create(Setting(bipolar), EverydayArtifacts());
    if (!e) return run;
    for (std::size_t first = 0; first < s.length;) {
        const std::size_t count = std::min(size, s.length - first);
        for (std::size_t rest = 0; rest < count;) {
            std::size_t taken = std::numeric_limits<std::size_t>::max();
            OpStatus status;
            EXPECT_TRUE(Succeeded(PushAndProcess(e.get(), bipolar, s, first + rest, count - rest, limit, &taken, &status),
                                  status));
            if (taken > count - rest) {
                ADD_FAILURE() << "took " << taken << " of " << count - rest;
                return run;
            }
            ++run.calls;
            if (taken < count - rest) ++run.earlyReturns;
            const std::size_t before = run.drained.log.size();
            DrainInto(e.get(), run.drained);
            std::set<int64_t> windows;
            for (std::size_t i = before; i < run.drained.log.size(); ++i) windows.insert(run.drained.log[i].endSample);
            run.mostWindowsPerCall = std::max(run.mostWindowsPerCall, static_cast<int32_t>(windows.size()));
            rest += taken;
        }
        first += count;
    }
    return run;
}

TEST(EnginePushAndProcess, RecordsAreThoseOfOneSampleAtATime) {
    for (bool bipolar : {true, false}) {
        SCOPED_TRACE(bipolar ? "bipolar" : "three channels");
        Samples s = Arrange(RecordingSignals(bipolar), bipolar);
        ASSERT_GT(s.length, MathLib::kSampleCapacity + 5000);
        const Drained single = OneByOne(bipolar, s);
        // The reference goes through every kind of window: empty in the skip
        // period, analysed, and held in and after the flat stretch.
        std::set<int32_t> states;
        for (const WindowInfo& w : single.log) states.insert(w.state);
        EXPECT_EQ(states, (std::set<int32_t>{0, 1, 2}));
        ASSERT_GT(single.log.size(), 2000u);
        const std::size_t all = std::numeric_limits<std::size_t>::max();
        for (std::size_t size : {std::size_t{1}, std::size_t{10}, std::size_t{97}, std::size_t{1000}, all}) {
            SCOPED_TRACE(size == all ? std::string("everything in one call") : "calls of " + std::to_string(size));
            const HostRun run = InCalls(bipolar, s, size, 0);
            EXPECT_TRUE(run.drained.percents == single.percents);
            EXPECT_TRUE(run.drained.mental == single.mental);
            EXPECT_TRUE(run.drained.windows == single.windows);
            EXPECT_EQ(run.drained.log.size(), single.log.size());
            // Only the stores' room ends a call early: a call of everything
            // returns once the mental store (150 records) is nearly full.
            if (size == all) {
                EXPECT_GE(run.calls, single.log.size() / 150);
                EXPECT_LE(run.calls, single.log.size() / 149 + 2);
            }
            if (size <= 97) {
                EXPECT_EQ(run.earlyReturns, 0u);
            }
        }
        // One window per call.
        const HostRun limited = InCalls(bipolar, s, 1000, 1);
        EXPECT_TRUE(limited.drained.windows == single.windows);
        EXPECT_TRUE(limited.drained.mental == single.mental);
        EXPECT_EQ(limited.mostWindowsPerCall, 1);
        EXPECT_GE(limited.calls, single.log.size() - 100);
    }
}

// A window is handled in the call that stores its last sample, one sample
// before MathLibProcessDataArr handles it; only the window ending just before
// the sample that fills the store waits for that sample.
TEST(EnginePushAndProcess, AWindowIsHandledWhenItsLastSampleIsStored) {
    for (bool bipolar : {true, false}) {
        SCOPED_TRACE(bipolar ? "bipolar" : "three channels");
        Samples s = Arrange(RecordingSignals(bipolar), bipolar);
        Engine e = Create(Setting(bipolar), EverydayArtifacts());
        ASSERT_TRUE(e);
        std::vector<int64_t> late;
        Drained d;
        for (std::size_t n = 0; n < s.length; ++n) {
            std::size_t taken = 0;
            OpStatus status;
            ASSERT_TRUE(Succeeded(PushAndProcess(e.get(), bipolar, s, n, 1, 0, &taken, &status), status));
            ASSERT_EQ(taken, 1u);
            const std::size_t before = d.log.size();
            DrainInto(e.get(), d);
            for (std::size_t i = before; i < d.log.size(); ++i) {
                const int64_t stored = static_cast<int64_t>(n) + 1;
                if (d.log[i].endSample != stored) late.push_back(stored - d.log[i].endSample);
            }
        }
        ASSERT_GT(d.log.size(), 2000u);
        EXPECT_EQ(late, std::vector<int64_t>(late.empty() ? 0 : late.size(), 1));
        EXPECT_LE(late.size(), 2u);  // the window before the store fills: its records, one sample late
    }
}

// Samples pushed without processing leave windows complete: the next calls
// handle them first, one per call with a limit of 1, taking no sample until
// they are done, and give the records MathLibProcessDataArr gives.
TEST(EnginePushAndProcess, WindowsCompleteBeforeTheCallComeFirst) {
    Samples s = Arrange(RecordingSignals(true), true);
    const std::vector<BipolarSample> first(s.pairs.begin(), s.pairs.begin() + 1500);
    Engine processed = Create(BipolarEngine(), EverydayArtifacts());
    Engine pushed = Create(BipolarEngine(), EverydayArtifacts());
    ASSERT_TRUE(processed && pushed);
    Push(processed.get(), first);
    Process(processed.get());
    Drained reference;
    DrainInto(processed.get(), reference);
    Push(pushed.get(), first);
    Drained d;
    std::size_t calls = 0;
    for (std::size_t taken = 0; taken == 0;) {
        ASSERT_LT(calls, 1000u);
        OpStatus status;
        ASSERT_TRUE(Succeeded(MathLibPushDataAndProcess(pushed.get(), &s.pairs[1500], 1, 1, &taken, &status), status));
        ++calls;
        const std::size_t before = d.log.size();
        DrainInto(pushed.get(), d);
        if (taken > 0) {
            EXPECT_EQ(d.log.size(), before);
            continue;
        }
        ASSERT_GE(d.log.size() - before, 1u);
        for (std::size_t i = before + 1; i < d.log.size(); ++i) EXPECT_EQ(d.log[i].endSample, d.log[before].endSample);
    }
    // Windows ending at 500, 510, ... 1490 were complete, and the one ending at
    // 1500 had its last sample stored: one call each, then the sample is taken.
    EXPECT_EQ(calls, 102u);
    ASSERT_FALSE(d.log.empty());
    EXPECT_EQ(d.log.front().endSample, 500);
    EXPECT_EQ(d.log.back().endSample, 1500);
    ASSERT_GE(d.windows.size(), reference.windows.size());
    EXPECT_TRUE(std::equal(reference.windows.begin(), reference.windows.end(), d.windows.begin()));
    ASSERT_GE(d.percents.size(), reference.percents.size());
    EXPECT_TRUE(std::equal(reference.percents.begin(), reference.percents.end(), d.percents.begin()));
}

// A refused call writes nothing and changes nothing: no sample stored, no
// complete window handled.
TEST(EnginePushAndProcess, RefusalsChangeNothing) {
    Engine bipolar = Create(BipolarEngine());
    Engine channels = Create(ChannelsEngine(2));
    ASSERT_TRUE(bipolar && channels);
    std::vector<BipolarSample> pairs(1000, BipolarSample{1e-6, -1e-6});
    std::vector<double> row{1e-6, 2e-6}, badRow{1e-6, std::nan("")};
    std::vector<double*> rows(1000, row.data());
    Push(bipolar.get(), pairs);  // windows complete, not yet handled
    PushChannels(channels.get(), {std::vector<double>(1000, 1e-6), std::vector<double>(1000, 2e-6)}, 0, 1000);
    std::vector<BipolarSample> badPairs = pairs;
    badPairs.back().right = std::numeric_limits<double>::infinity();
    std::vector<double*> badRows = rows;
    badRows.back() = badRow.data();

    struct Case {
        const char* name;
        bool bipolarEngine;
        bool arrExport;
        bool nullTaken;
        std::size_t count;
        bool bad;
        uint32_t code;
        const char* message;
    };
    const Case cases[] = {
        {"null taken", true, false, true, 1000, false, 1, "Output pointer is null!"},
        {"null taken (channels)", false, true, true, 1000, false, 1, "Output pointer is null!"},
        {"count 0", true, false, false, 0, false, 1, "Count data is empty"},
        {"count 0 (channels)", false, true, false, 0, false, 1, "Count data is empty"},
        {"channel engine, bipolar export", false, false, false, 1000, false, 1, "Use PushDataArr() for non-bipolar mode!"},
        {"bipolar engine, channel export", true, true, false, 1000, false, 1, "Use PushData() for bipolar mode!"},
        {"infinity in the last sample", true, false, false, 1000, true, 1, "Sample is not a finite number!"},
        {"NaN in the last sample", false, true, false, 1000, true, 1, "Sample is not a finite number!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MathLib* e = c.bipolarEngine ? bipolar.get() : channels.get();
        std::size_t taken = 77;
        OpStatus status;
        const bool done =
            c.arrExport
                ? MathLibPushDataArrAndProcess(e, (c.bad ? badRows : rows).data(), c.count, 0,
                                               c.nullTaken ? nullptr : &taken, &status)
                : MathLibPushDataAndProcess(e, (c.bad ? badPairs : pairs).data(), c.count, 0,
                                            c.nullTaken ? nullptr : &taken, &status);
        EXPECT_FALSE(done);
        EXPECT_FALSE(status.success);
        EXPECT_EQ(status.errorCode, c.code);
        EXPECT_STREQ(status.message, c.message);
        EXPECT_EQ(taken, 77u);
        EXPECT_EQ(MathLibTestView::LastIndex(*e), 999);
        EXPECT_EQ(StoredRecords(MathLibReadWindowInfoArrSize, e), 0);
    }
    // Null samples fail as in MathLibPushData, before anything is stored.
    std::size_t taken = 77;
    OpStatus status;
    EXPECT_FALSE(MathLibPushDataAndProcess(bipolar.get(), nullptr, 10, 0, &taken, &status));
    EXPECT_EQ(status.errorCode, 1002u);
    rows[500] = nullptr;
    EXPECT_FALSE(MathLibPushDataArrAndProcess(channels.get(), rows.data(), 1000, 0, &taken, &status));
    EXPECT_EQ(status.errorCode, 1002u);
    EXPECT_STREQ(status.message, "Sample pointer is null");
    EXPECT_EQ(MathLibTestView::LastIndex(*channels), 999);
    EXPECT_FALSE(MathLibPushDataAndProcess(nullptr, pairs.data(), 10, 0, &taken, &status));
    EXPECT_STREQ(status.message, "MathLib pointer is null!");
    EXPECT_EQ(taken, 77u);
}

}  // namespace
