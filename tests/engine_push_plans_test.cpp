// How a host divides its samples into pushes, each followed by processing and
// the draining of both read-outs, does not change the drained records, within
// the engine's rules:
//
// - While the sample store fills (up to 15000 samples), a sample's logical
//   index is its number: every window covers the same samples whatever the
//   pushes, the windows are handled in the same order, and each is judged and
//   analysed on the same state. The internal filters run sample by sample.
// - A window is judged only if the skip period is stored when it is
//   processed, however far back it ends: a larger push can carry the store
//   past the skip period before windows that smaller pushes process inside
//   it, so those come out judged instead of empty. The plans agree from the
//   first window on when the skip period ends within it (fftWindow of at
//   least skipSeconds x samplingRate), as here.
// - Once the store is full, every push moves the window back by its whole
//   count, while the samples move by only the overflow on the call that fills
//   the store: from there on the windows fall where the calls did. The plans
//   here stop one sample short of a full store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "test_signals.h"

using namespace EngineTest;

namespace {

constexpr int32_t kRate = 250;
constexpr std::size_t kSamples = 14999;  // one short of a full store

// 250 Hz, 4 s windows (the skip period) 25 times a second.
MathLibSetting Setting(bool bipolar) {
    MathLibSetting s = bipolar ? BipolarEngine() : ChannelsEngine(3);
    s.fftWindow = 4 * kRate;
    return s;
}

// Signals with something for every part of the engine to do: alpha on the
// first, beta on the second, both on the third, with noise; a loud burst on
// the first from 20 s to 24 s (the analysis moves off it), all flat from 35 s
// to 38 s (unusable windows, then the skip after them).
std::vector<std::vector<double>> Recording() {
    const std::vector<Tone> tones[3] = {{{10, 30e-6}, {19, 12e-6}}, {{19, 30e-6}, {10, 12e-6}}, {{10, 20e-6}, {21, 20e-6}}};
    std::vector<std::vector<double>> signals;
    for (unsigned c = 0; c < 3; ++c) {
        std::vector<double> x = Sampled(tones[c], kRate, 0, kSamples);
        const std::vector<double> noise = Noise(kSamples, 7 + c);
        for (std::size_t n = 0; n < kSamples; ++n) {
            x[n] += 4e-6 * noise[n];
            const double t = static_cast<double>(n) / kRate;
            if (c == 0 && t >= 20 && t < 24) x[n] += Signal({{19, 300e-6}}, t);
            if (t >= 35 && t < 38) x[n] = 0.0;
        }
        signals.push_back(std::move(x));
    }
    return signals;
}

// Push sizes drawn evenly from 1 .. largest, the last one cut to what is left.
std::vector<std::size_t> PushPlan(std::size_t largest, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> size(1, largest);
    std::vector<std::size_t> plan;
    for (std::size_t pushed = 0; pushed < kSamples;) {
        plan.push_back(std::min(size(random), kSamples - pushed));
        pushed += plan.back();
    }
    return plan;
}

struct Drained {
    std::vector<SpectralDataPercents> percents;
    std::vector<MentalData> mental;
    std::size_t unusable = 0;  // processing calls that handled windows, the last of them unusable
};

// Drives an engine as a host does: push, process, drain both read-outs.
Drained Host(bool bipolar, const std::vector<std::vector<double>>& signals, const std::vector<std::size_t>& plan) {
    Drained drained;
    Engine e = Create(Setting(bipolar));
    if (!e) return drained;
    std::size_t first = 0;
    for (std::size_t count : plan) {
        PushSignals(e.get(), bipolar, signals, first, count);
        first += count;
        Process(e.get());
        const std::vector<SpectralDataPercents> percents = DrainPercents(e.get());
        if (!percents.empty()) drained.unusable += Flag(MathLibIsBothSidesArtifacted, e.get());
        for (const SpectralDataPercents& r : percents) drained.percents.push_back(r);
        for (const MentalData& r : DrainMental(e.get())) drained.mental.push_back(r);
    }
    return drained;
}

template <class Record>
::testing::AssertionResult SameRecords(const std::vector<Record>& expected, const std::vector<Record>& actual) {
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure() << actual.size() << " records instead of " << expected.size();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (std::memcmp(&expected[i], &actual[i], sizeof(Record)) != 0)
            return ::testing::AssertionFailure() << "record " << i << " differs";
    }
    return ::testing::AssertionSuccess();
}

TEST(EnginePushPlans, RecordsDoNotDependOnThePushSizes) {
    const std::vector<std::vector<double>> signals = Recording();
    struct Plan {
        const char* name;
        std::size_t largest;
    };
    const Plan plans[] = {{"1-10", 10}, {"1-97", 97}, {"1-1000", 1000}};
    for (bool bipolar : {true, false}) {
        SCOPED_TRACE(bipolar ? "bipolar" : "three channels");
        const Drained single = Host(bipolar, signals, std::vector<std::size_t>(kSamples, 1));
        // Windows ending at 1000, 1010, ... 14990, each judged; in bipolar
        // mode two records for the window analysed after the skip that
        // follows the unusable ones.
        const std::size_t records = bipolar ? 1401 : 1400;
        ASSERT_EQ(single.percents.size(), records);
        ASSERT_EQ(single.mental.size(), records);
        EXPECT_GT(single.unusable, 10u);  // pushed one by one: unusable windows
        EXPECT_LT(single.unusable, 200u);
        for (const Plan& p : plans) {
            SCOPED_TRACE(p.name);
            const Drained run = Host(bipolar, signals, PushPlan(p.largest, 11));
            EXPECT_TRUE(SameRecords(single.percents, run.percents));
            EXPECT_TRUE(SameRecords(single.mental, run.mental));
        }
    }
}

// The skip period is counted in samples stored at processing: pushed ten at
// a time, a window ending at e is processed with e + 10 samples stored, so
// those ending before 990 give empty records; pushed at once, the same
// windows are judged.
TEST(EnginePushPlans, SkipPeriodCountsTheSamplesStoredAtProcessing) {
    const std::vector<std::vector<double>> signals = Recording();
    for (bool bipolar : {true, false}) {
        MathLibSetting s = Setting(bipolar);
        s.fftWindow = 2 * kRate;
        for (std::size_t push : {std::size_t{10}, std::size_t{1001}}) {
            Engine e = Create(s);
            ASSERT_TRUE(e);
            std::vector<SpectralDataPercents> records;
            for (std::size_t first = 0; first < 1001; first += push) {
                PushSignals(e.get(), bipolar, signals, first, std::min(push, 1001 - first));
                Process(e.get());
                for (const SpectralDataPercents& r : DrainPercents(e.get())) records.push_back(r);
            }
            ASSERT_EQ(records.size(), 51u);  // windows ending at 500, 510, ... 1000
            for (std::size_t w = 0; w < records.size(); ++w) {
                const SpectralDataPercents& r = records[w];
                const bool empty = r.delta == 0 && r.theta == 0 && r.alpha == 0 && r.beta == 0 && r.gamma == 0;
                EXPECT_EQ(empty, push == 10 && w < 49) << "window " << w << ", pushes of " << push;
            }
        }
    }
}

}  // namespace
