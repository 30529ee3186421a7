// Artifact detectors (with their filter chains) and adaptive cancellers
// working on several threads at once, each thread with objects of its own:
// they share pocketfft's plan cache and the library's static tables (the
// embedded filter texts, the built-in low-pass of the decimating canceller).
// Every thread must get what the same work gives on one thread. Also meant
// for the ThreadSanitizer run.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "quelvan.h"
#include "settings_test_support.h"
#include "test_signals.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

// What one piece of work produced, compared bit for bit.
struct Outcome {
    std::vector<int32_t> verdictsAndQualities;
    std::vector<double> totals;
    std::vector<int32_t> events;    // position, opening, type of each event record
    std::vector<double> cancelled;  // the cancellers' blocks, one after the other
    std::vector<int32_t> counts;    // the cancellers' block counts
    int failures = 0;               // failed calls
};

::testing::AssertionResult Same(const Outcome& a, const Outcome& b) {
    auto bytes = [](const auto& x, const auto& y) {
        return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof x[0]) == 0);
    };
    if (a.failures != 0 || b.failures != 0) return ::testing::AssertionFailure() << "failed calls";
    if (!bytes(a.verdictsAndQualities, b.verdictsAndQualities)) return ::testing::AssertionFailure() << "verdicts";
    if (!bytes(a.totals, b.totals)) return ::testing::AssertionFailure() << "totals";
    if (!bytes(a.events, b.events)) return ::testing::AssertionFailure() << "events";
    if (!bytes(a.cancelled, b.cancelled)) return ::testing::AssertionFailure() << "cancelled";
    if (!bytes(a.counts, b.counts)) return ::testing::AssertionFailure() << "counts";
    return ::testing::AssertionSuccess();
}

// EEG-like volts with mains, noise and, every fifth window, a loud burst.
std::vector<double> Window(int rate, int count, int index, unsigned seed) {
    std::vector<double> x = Noise(static_cast<std::size_t>(count), seed * 1000 + static_cast<unsigned>(index));
    for (int n = 0; n < count; ++n) {
        const double t = static_cast<double>(index * count + n) / rate;
        x[n] = 1e-6 * (5 * x[n] + 30 * std::sin(kTwoPi * 10 * t) + 15 * std::sin(kTwoPi * 19 * t) +
                       20 * std::sin(kTwoPi * 50 * t));
        if (index % 5 == 4) x[n] += 400e-6 * std::sin(kTwoPi * 7 * t);
    }
    return x;
}

// A detector of one second at `rate` with its filter chain judges 30 windows.
void Judge(Outcome& out, unsigned seed, int rate, int powerLine, int quarterRate, bool hann) {
    ArtifactSetting setting = Quelvan::Testing::DetectorSetting();
    setting.samplingRate = rate;
    setting.fftWindow = rate;
    OpStatus status;
    ArtifactsMath* d = createArtifactsMath(0, setting, &status);
    if (d == nullptr) {
        ++out.failures;
        return;
    }
    out.failures += !ArtifactsMathInitFilters(d, powerLine, quarterRate).success;
    if (hann) out.failures += !ArtifactsMathSetHanningWinSpect(d).success;
    for (int w = 0; w < 30; ++w) {
        std::vector<double> window = Window(rate, rate, w, seed);
        bool artifact = false;
        int32_t quality = -1;
        double total = -1.0;
        out.failures += !ArtifactsMathIsArtifactedWin(&artifact, &quality, d, window.data(), rate, false).success;
        out.failures += !ArtifactsMathGetTotalPower(d, &total).success;
        out.verdictsAndQualities.push_back(artifact);
        out.verdictsAndQualities.push_back(quality);
        out.totals.push_back(total);
    }
    int32_t size = 0;
    out.failures += !ArtifactsMathReadArtifactInfoArrSize(&size, d).success;
    std::vector<ArtifactInfo> events(static_cast<std::size_t>(size > 0 ? size : 0));
    uint32_t count = 0;
    out.failures += !ArtifactsMathReadArtifactInfoArr(d, events.data(), &count).success;
    events.resize(count);
    for (const ArtifactInfo& e : events) out.events.insert(out.events.end(), {e.position, e.isArtifacted, e.artifactType});
    out.failures += !freeArtifactsMath(d).success;
}

// An adaptive canceller of 50 Hz mains filters blocks of 160 samples.
void Cancel(Outcome& out, unsigned seed, int32_t rate, int32_t decimation) {
    AdaptiveFIRParam param{};
    param.taps = 8;
    param.sampleRate = rate;
    param.interferenceFrequency = 50;
    param.amplitude = 1.0;
    param.stepSize = 0.002;
    param.decimation = decimation;
    bool flag = false;
    TFilter* filter = create_adaptive_FIR_Filter(&param, &flag);
    if (filter == nullptr || flag) {
        ++out.failures;
        return;
    }
    for (int block = 0; block < 20; ++block) {
        std::vector<double> x = Noise(160, seed * 77 + static_cast<unsigned>(block));
        for (int n = 0; n < 160; ++n) x[n] = 0.1 * x[n] + std::sin(kTwoPi * 50 * (block * 160 + n) / rate + seed);
        int32_t count = 160;
        TFilter_Filter_array(filter, x.data(), &count, &flag);
        out.failures += flag;
        out.counts.push_back(count);
        out.cancelled.insert(out.cancelled.end(), x.begin(), x.begin() + (count > 0 ? count : 0));
    }
    delete_TFilter(filter, &flag);
    out.failures += flag;
}

// The work of one thread: FFT lengths 256, 255 (249 Hz), 512 and 1024 among
// the detectors, both canceller paths.
Outcome Work(unsigned seed) {
    static const int kRates[] = {250, 249, 500, 1000};
    Outcome out;
    Judge(out, seed, kRates[seed % 4], 50, 1, false);
    Judge(out, seed, kRates[(seed + 1) % 4], 60, 0, true);
    Cancel(out, seed, 250, 1);
    Cancel(out, seed, 1000, 16);
    return out;
}

TEST(DetectorsThreads, EveryThreadGetsTheSingleThreadedResults) {
    constexpr unsigned kThreads = 4;
    constexpr int kRounds = 2;
    std::vector<Outcome> expected;
    for (unsigned seed = 0; seed < kThreads; ++seed) {
        expected.push_back(Work(seed));
        ASSERT_EQ(expected.back().failures, 0) << seed;
        ASSERT_EQ(expected.back().totals.size(), 60u);
    }
    // Not a trivial run: artifacts and clean windows, a canceller output that moves.
    int artifacts = 0;
    for (std::size_t i = 0; i < expected[0].verdictsAndQualities.size(); i += 2)
        artifacts += expected[0].verdictsAndQualities[i];
    EXPECT_GT(artifacts, 0);
    EXPECT_LT(artifacts, 60);
    EXPECT_FALSE(expected[0].events.empty());
    EXPECT_NE(expected[0].cancelled.front(), expected[0].cancelled.back());

    std::atomic<bool> go{false};
    std::vector<std::vector<Outcome>> results(kThreads);
    std::vector<std::thread> threads;
    for (unsigned id = 0; id < kThreads; ++id) {
        threads.emplace_back([&, id] {
            while (!go.load()) std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round) results[id].push_back(Work(id));
        });
    }
    go = true;
    for (std::thread& t : threads) t.join();
    for (unsigned id = 0; id < kThreads; ++id) {
        for (int round = 0; round < kRounds; ++round) {
            EXPECT_TRUE(Same(results[id][static_cast<std::size_t>(round)], expected[id])) << "thread " << id << ", round "
                                                                                          << round;
        }
    }
}

}  // namespace
