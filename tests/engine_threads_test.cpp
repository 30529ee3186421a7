// Worker threads: the pool an engine judges its channel detectors on, and
// multi-channel engines on 1 to 8 threads, which must give the same read-outs
// bit for bit. Also meant for the ThreadSanitizer run.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/WorkerPool.h"
#include "engine_test_support.h"
#include "engine_test_view.h"

using namespace EngineTest;
using Quelvan::Engine::Testing::MathLibTestView;
using Quelvan::Engine::WorkerPool;

namespace {

// ---------------------------------------------------------------------------
// The pool

TEST(WorkerPool, RunsEveryTaskOnceOnItsWorkers) {
    for (std::size_t workers : {1u, 2u, 3u, 8u}) {
        WorkerPool pool(workers);
        EXPECT_EQ(pool.Workers(), workers);
        for (std::size_t count : {0u, 1u, 2u, 7u, 100u}) {
            // Plain vectors: each task writes its own elements, which the caller
            // reads once Run has returned.
            std::vector<int> runs(count, 0);
            std::vector<std::size_t> workerOf(count, workers);
            pool.Run(count, [&](std::size_t index, std::size_t worker) {
                ++runs[index];
                workerOf[index] = worker;
            });
            for (std::size_t i = 0; i < count; ++i) {
                EXPECT_EQ(runs[i], 1) << workers << " workers, " << count << " tasks, task " << i;
                EXPECT_LT(workerOf[i], workers) << i;
            }
        }
    }
}

// The tasks of a job really run side by side: two tasks wait for each other.
TEST(WorkerPool, TasksOfAJobRunTogether) {
    WorkerPool pool(2);
    std::atomic<int> arrived{0};
    pool.Run(2, [&](std::size_t, std::size_t) {
        arrived.fetch_add(1);
        while (arrived.load() < 2) std::this_thread::yield();
    });
    EXPECT_EQ(arrived.load(), 2);
}

// Whatever ran where, the caller gets the exception of the lowest task that
// threw (here not a std::exception, as the engine's detector failures), and
// the pool goes on working.
TEST(WorkerPool, CarriesTheLowestFailureBackToTheCaller) {
    struct Failure {
        std::size_t index;
    };
    for (std::size_t workers : {1u, 2u, 3u, 8u}) {
        WorkerPool pool(workers);
        for (int round = 0; round < 20; ++round) {
            try {
                pool.Run(40, [](std::size_t index, std::size_t) {
                    if (index == 7 || index == 23 || index == 39) throw Failure{index};
                });
                ADD_FAILURE() << "no failure came back";
            } catch (const Failure& failure) {
                EXPECT_EQ(failure.index, 7u) << workers << " workers";
            }
        }
        try {
            pool.Run(3, [](std::size_t index, std::size_t) {
                if (index == 2) throw std::runtime_error("task 2");
            });
            ADD_FAILURE() << "no failure came back";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "task 2");
        }
        std::vector<int> runs(10, 0);
        pool.Run(runs.size(), [&](std::size_t index, std::size_t) { ++runs[index]; });
        EXPECT_EQ(runs, std::vector<int>(10, 1)) << workers << " workers";
    }
}

// Pools that never got a job, and pools between jobs, end cleanly.
TEST(WorkerPool, IdlePoolsEnd) {
    for (std::size_t workers : {1u, 2u, 5u, 64u}) {
        { WorkerPool unused(workers); }
        WorkerPool used(workers);
        used.Run(3, [](std::size_t, std::size_t) {});
    }
}

// ---------------------------------------------------------------------------
// Engines

constexpr int32_t kRate = 160;
constexpr std::size_t kChannels = 16;
constexpr std::size_t kPush = 10;

// 16 channels at 160 Hz from the eyes-closed recording (each recorded channel
// twice, the second time delayed), with faults that move the analysis and
// make windows unusable: one channel flat for 10 s, interference on another
// for 3 s, and every channel loud for 4 s.
std::vector<std::vector<double>> FaultyChannels() {
    const Recording recording = ReadRecording("S001R02_repaired60s.csv");
    const std::size_t length = recording.Length();
    std::vector<std::vector<double>> channels(kChannels, std::vector<double>(length));
    for (std::size_t c = 0; c < kChannels; ++c) {
        const std::vector<double>& source = recording.channels[c % recording.channels.size()];
        for (std::size_t n = 0; n < length; ++n) channels[c][n] = source[(n + 53 * (c / 8)) % length];
    }
    for (std::size_t n = 10 * kRate; n < 20 * kRate; ++n) channels[0][n] = 0.0;
    for (std::size_t n = 25 * kRate; n < 28 * kRate; ++n) channels[6][n] += (n / 8) % 2 == 0 ? 300e-6 : -300e-6;
    for (std::size_t n = 40 * kRate; n < 44 * kRate; ++n)
        for (auto& channel : channels) channel[n] *= 30.0;
    return channels;
}

MathLibSetting Setting() {
    MathLibSetting s = ChannelsEngine(static_cast<int32_t>(kChannels));
    s.samplingRate = kRate;
    s.processWinFreq = 16;
    s.fftWindow = 2 * kRate;
    s.analysisChannel = 3;
    return s;
}

bool SetThreads(MathLib* e, int32_t threads) {
    OpStatus status;
    return Succeeded(MathLibSetWorkerThreads(e, threads, &status), status);
}

// Every read-out after every processing call, as bytes: the drained records,
// the window log, channel states, raw spectral values and the flags.
std::vector<unsigned char> Read(MathLib* e) {
    std::vector<unsigned char> bytes = ReadOuts(e, static_cast<int32_t>(kChannels));
    for (auto read : {MathLibIsArtifactedLeft, MathLibIsBothSidesArtifacted, MathLibIsArtifactedSequence})
        bytes.push_back(Flag(read, e) ? 1 : 0);
    return bytes;
}

// What changes an engine between calls at a given push (besides the count).
using Change = std::function<void(MathLib*, std::size_t push)>;

// Streams the channels ten samples at a time, processing after every push;
// `change` runs before each push.
std::vector<std::vector<unsigned char>> Stream(MathLib* e, const std::vector<std::vector<double>>& channels,
                                               const Change& change) {
    std::vector<std::vector<unsigned char>> readOuts;
    const std::size_t length = channels[0].size();
    for (std::size_t n = 0, push = 0; n + kPush <= length; n += kPush, ++push) {
        change(e, push);
        PushChannels(e, channels, n, kPush);
        Process(e);
        readOuts.push_back(Read(e));
    }
    return readOuts;
}

// The settings changes every run gets at the same pushes: band mask and
// squared spectrum (the chains are rebuilt), a calibration.
void ReapplySettings(MathLib* e, std::size_t push) {
    OpStatus status;
    if (push == 100) {
        EXPECT_TRUE(Succeeded(MathLibStartCalibration(e, &status), status));
    }
    if (push == 300) {
        EXPECT_TRUE(Succeeded(MathLibSetZeroSpectWaves(e, true, 1, 1, 1, 1, 0, &status), status));
    }
    if (push == 500) {
        EXPECT_TRUE(Succeeded(MathLibSetSquaredSpectrum(e, false, &status), status));
    }
}

::testing::AssertionResult SameReadOuts(const std::vector<std::vector<unsigned char>>& got,
                                        const std::vector<std::vector<unsigned char>>& expected) {
    if (got.size() != expected.size()) return ::testing::AssertionFailure() << "different numbers of calls";
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i] != expected[i]) return ::testing::AssertionFailure() << "read-outs differ after push " << i;
    }
    return ::testing::AssertionSuccess();
}

class EngineThreads : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        channels_ = new std::vector<std::vector<double>>(FaultyChannels());
        Engine reference = Create(Setting(), EverydayArtifacts());
        expected_ = new std::vector<std::vector<unsigned char>>(Stream(reference.get(), *channels_, ReapplySettings));
    }
    static void TearDownTestSuite() {
        delete channels_;
        delete expected_;
    }
    static std::vector<std::vector<double>>* channels_;
    static std::vector<std::vector<unsigned char>>* expected_;  // one thread
};
std::vector<std::vector<double>>* EngineThreads::channels_ = nullptr;
std::vector<std::vector<unsigned char>>* EngineThreads::expected_ = nullptr;

// The stream is worth comparing: it has analysed, held and unusable windows,
// and the analysis leaves its first channel.
TEST_F(EngineThreads, TheReferenceStreamMovesTheAnalysisAndHasUnusableWindows) {
    bool held = false, unusable = false, moved = false;
    Engine e = Create(Setting(), EverydayArtifacts());
    ASSERT_TRUE(e);
    const std::size_t length = (*channels_)[0].size();
    for (std::size_t n = 0; n + kPush <= length; n += kPush) {
        PushChannels(e.get(), *channels_, n, kPush);
        Process(e.get());
        for (const WindowInfo& w : Drain(MathLibReadWindowInfoArr, e.get(), 200)) {
            held = held || w.state == 2;
            moved = moved || (w.state == 1 && w.source != 3);
        }
        unusable = unusable || Flag(MathLibIsBothSidesArtifacted, e.get());
    }
    EXPECT_TRUE(held);
    EXPECT_TRUE(unusable);
    EXPECT_TRUE(moved);
}

TEST_F(EngineThreads, EveryCountGivesTheReadOutsOfOneThread) {
    for (int32_t threads : {1, 2, 3, 8}) {
        Engine e = Create(Setting(), EverydayArtifacts());
        ASSERT_TRUE(e);
        ASSERT_TRUE(SetThreads(e.get(), threads));
        EXPECT_TRUE(SameReadOuts(Stream(e.get(), *channels_, ReapplySettings), *expected_)) << threads << " threads";
    }
}

// The count changed between calls, back to one and up again, while the
// settings are re-applied; and refused counts on the way change nothing.
TEST_F(EngineThreads, CountChangedBetweenCallsGivesTheSameReadOuts) {
    Engine e = Create(Setting(), EverydayArtifacts());
    ASSERT_TRUE(e);
    const Change change = [](MathLib* engine, std::size_t push) {
        const int32_t counts[] = {2, 8, 1, 3, 3, 64, 2};
        if (push % 80 == 0) {
            EXPECT_TRUE(SetThreads(engine, counts[(push / 80) % 7]));
        }
        if (push % 80 == 40) {
            OpStatus status;
            EXPECT_FALSE(MathLibSetWorkerThreads(engine, 0, &status));
        }
        ReapplySettings(engine, push);
    };
    EXPECT_TRUE(SameReadOuts(Stream(e.get(), *channels_, change), *expected_));
}

// With worker threads, pushes smaller than a window step wait unfiltered for
// the next window: pushes of 3 samples (a window every 10), with the chains
// rebuilt, switched off and on again, the count changed and the
// pushes processed as they go, while samples wait. The read-outs and the
// stored samples are those of one thread.
TEST_F(EngineThreads, SamplesWaitingForAWindowGiveTheReadOutsOfOneThread) {
    const auto run = [&](int32_t threads) {
        Engine e = Create(Setting(), EverydayArtifacts());
        EXPECT_TRUE(e && SetThreads(e.get(), threads));
        std::vector<std::vector<unsigned char>> readOuts;
        OpStatus status;
        const std::size_t length = (*channels_)[0].size();
        for (std::size_t n = 0, push = 0; n + 3 <= length; n += 3, ++push) {
            if (push == 701) {
                EXPECT_TRUE(Succeeded(MathLibSetRateMatchedFilters(e.get(), true, &status), status));
            }
            if (push == 903) {
                EXPECT_TRUE(Succeeded(MathLibUseInternalFilters(e.get(), false, &status), status));
            }
            if (push == 1105) {
                EXPECT_TRUE(Succeeded(MathLibUseInternalFilters(e.get(), true, &status), status));
            }
            if (push == 1301 && threads > 1) {
                EXPECT_TRUE(SetThreads(e.get(), threads + 1));
            }
            ReapplySettings(e.get(), push);
            if (push % 2 == 0) {
                PushChannels(e.get(), *channels_, n, 3);
                if (push % 7 != 0) Process(e.get());  // sometimes two pushes before a window is handled
            } else {
                std::vector<double*> rows(3);
                std::vector<std::vector<double>> values(3, std::vector<double>(kChannels));
                for (std::size_t i = 0; i < 3; ++i) {
                    for (std::size_t c = 0; c < kChannels; ++c) values[i][c] = (*channels_)[c][n + i];
                    rows[i] = values[i].data();
                }
                std::size_t taken = 0;
                EXPECT_TRUE(Succeeded(
                    MathLibPushDataArrAndProcess(e.get(), rows.data(), 3, 0, &taken, &status), status));
                EXPECT_EQ(taken, 3u);
            }
            readOuts.push_back(Read(e.get()));
        }
        // Whatever still waits is taken in before the chains change.
        EXPECT_TRUE(Succeeded(MathLibSetRateMatchedFilters(e.get(), false, &status), status));
        for (std::size_t c = 0; c < kChannels; ++c) {
            for (std::size_t i = 0; i < 15000; ++i) {
                const double volts = MathLibTestView::RawArr(*e, i, c);
                const auto* bytes = reinterpret_cast<const unsigned char*>(&volts);
                readOuts.back().insert(readOuts.back().end(), bytes, bytes + sizeof volts);
            }
        }
        return readOuts;
    };
    const std::vector<std::vector<unsigned char>> expected = run(1);
    for (int32_t threads : {2, 3}) EXPECT_TRUE(SameReadOuts(run(threads), expected)) << threads << " threads";
}

// Pushes of every length on the workers: one longer than the store, then
// short ones, with a window judged after each.
TEST(EngineWorkerThreads, LongAndShortPushesGiveTheReadOutsOfOneThread) {
    const std::size_t total = 20000 + 7 * 13;
    std::vector<std::vector<double>> signals(5);
    for (std::size_t c = 0; c < signals.size(); ++c)
        signals[c] = Sampled({{7.0 + static_cast<double>(c), 30e-6}, {50, 10e-6}}, 250, 31 * c, total);
    std::vector<std::vector<unsigned char>> readOuts[2];
    for (int32_t threads : {1, 3}) {
        Engine e = Create(ChannelsEngine(5));
        ASSERT_TRUE(e && SetThreads(e.get(), threads));
        std::size_t first = 0;
        for (std::size_t count : {std::size_t{20000}, std::size_t{13}, std::size_t{13}, std::size_t{13},
                                  std::size_t{13}, std::size_t{13}, std::size_t{13}, std::size_t{13}}) {
            PushChannels(e.get(), signals, first, count);
            first += count;
            Process(e.get());
            readOuts[threads == 1 ? 0 : 1].push_back(ReadOuts(e.get(), 5));
        }
    }
    EXPECT_TRUE(SameReadOuts(readOuts[1], readOuts[0]));
}

TEST(EngineWorkerThreads, CountsOutside1To64AreRefused) {
    for (bool bipolar : {false, true}) {
        Engine e = Create(bipolar ? BipolarEngine() : ChannelsEngine(4));
        ASSERT_TRUE(e);
        for (int32_t threads : {0, 65, -1, -64, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
            OpStatus status;
            EXPECT_FALSE(MathLibSetWorkerThreads(e.get(), threads, &status)) << threads;
            EXPECT_FALSE(status.success);
            EXPECT_EQ(status.errorCode, 1u) << threads;
            EXPECT_STREQ(status.message, "Wrong count of worker threads!");
        }
        // Still usable, and the edges of the range are taken.
        std::vector<std::vector<double>> silence(bipolar ? 2 : 4, std::vector<double>(1000, 10e-6));
        for (int32_t threads : {64, 1, 2}) {
            EXPECT_TRUE(SetThreads(e.get(), threads)) << threads;
            PushSignals(e.get(), bipolar, silence, 0, 1000);
            Process(e.get());
        }
        EXPECT_GT(PercentsSize(e.get()), 0);
    }
}

// Engines freed with their pools idle: just after the count was set, after
// windows were judged on it, after it changed.
TEST(EngineWorkerThreads, EnginesAreFreedWithIdleWorkers) {
    std::vector<std::vector<double>> signals(6, Sampled({{10, 20e-6}, {21, 8e-6}}, 250, 0, 2000));
    for (int32_t threads : {2, 3, 8}) {
        {
            Engine fresh = Create(ChannelsEngine(6));
            ASSERT_TRUE(fresh && SetThreads(fresh.get(), threads));
        }
        Engine used = Create(ChannelsEngine(6));
        ASSERT_TRUE(used && SetThreads(used.get(), threads));
        PushChannels(used.get(), signals, 0, 2000);
        Process(used.get());
        ASSERT_TRUE(SetThreads(used.get(), threads + 1));
        Process(used.get());
    }
}

// Two hosts, each with an engine on three workers, on threads of their own:
// the engines' workers never meet (one call holds the library lock at a time)
// and each gets the reference read-outs.
TEST_F(EngineThreads, TwoHostsWithWorkerThreads) {
    std::vector<std::vector<std::vector<unsigned char>>> got(2);
    std::vector<std::thread> hosts;
    for (std::size_t h = 0; h < 2; ++h) {
        hosts.emplace_back([&, h] {
            Engine e = Create(Setting(), EverydayArtifacts());
            if (!e || !SetThreads(e.get(), 3)) return;
            got[h] = Stream(e.get(), *channels_, ReapplySettings);
        });
    }
    for (std::thread& host : hosts) host.join();
    for (const auto& readOuts : got) EXPECT_TRUE(SameReadOuts(readOuts, *expected_));
}

}  // namespace
