// Engine exports on different engines are serialised by the library lock. The
// test archive's lock runs a probe (library_lock_probe.h) while it is held, in
// every engine export. The probe counts the exports inside it with relaxed
// atomics, which must never exceed one, and its runs with a deliberately
// unsynchronised counter, on which ThreadSanitizer sees a race as soon as two
// exports overlap. The runs also show that every export takes the lock.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "library_lock_probe.h"
#include "quelvan.h"
#include "settings_test_support.h"

namespace {

long probeRuns = 0;  // guarded by the library lock alone
// Relaxed: they must not order the probe runs for ThreadSanitizer.
std::atomic<int> exportsInside{0};
std::atomic<int> mostInside{0};
std::atomic<int> hostsReady{0};

void CountInside() {
    ++probeRuns;
    const int now = exportsInside.fetch_add(1, std::memory_order_relaxed) + 1;
    int most = mostInside.load(std::memory_order_relaxed);
    while (now > most && !mostInside.compare_exchange_weak(most, now, std::memory_order_relaxed)) {
    }
    // Stay a moment so that an unserialised caller would be caught here.
    for (volatile int spin = 0; spin < 20000; ++spin) {
    }
    exportsInside.fetch_sub(1, std::memory_order_relaxed);
}

constexpr int kHosts = 2;
constexpr int kRounds = 400;
constexpr long kExportsPerRound = 4;  // push, process, read, set the priority side
constexpr long kExportsPerHost = 2 + kRounds * kExportsPerRound;  // and create, free

void Host(int seed) {
    const MathLibSetting setting = Quelvan::Testing::BipolarEngine();
    const ArtifactDetectSetting artifacts = Quelvan::Testing::ArtifactDetection();
    const MentalAndSpectralSetting mental = Quelvan::Testing::Averaging();
    // Both hosts start calling at once.
    hostsReady.fetch_add(1);
    while (hostsReady.load() < kHosts) std::this_thread::yield();
    OpStatus status;
    MathLib* engine = createMathLib(setting, artifacts, mental, &status);
    ASSERT_NE(engine, nullptr) << status.message;
    BipolarSample chunk[10];
    MentalData data[150];
    for (int r = 0; r < kRounds; ++r) {
        for (int i = 0; i < 10; ++i) {
            const double t = (r * 10 + i) / 250.0;
            chunk[i] = {20e-6 * std::sin(6.283185307179586 * (9 + seed) * t), 15e-6 * std::sin(6.28 * 11 * t)};
        }
        EXPECT_TRUE(MathLibPushData(engine, chunk, 10, &status)) << status.message;
        EXPECT_TRUE(MathLibProcessDataArr(engine, &status)) << status.message;
        int32_t count = 150;
        EXPECT_TRUE(MathLibReadMentalDataArr(engine, data, &count, &status)) << status.message;
        EXPECT_TRUE(MathLibSetPrioritySide(engine, r % 3, &status)) << status.message;
    }
    EXPECT_TRUE(freeMathLib(engine, &status)) << status.message;
}

TEST(EngineLock, ExportsOnTwoEnginesNeverOverlap) {
    Quelvan::Engine::Testing::SetLockProbe(&CountInside);
    std::vector<std::thread> hosts;
    for (int seed = 0; seed < kHosts; ++seed) hosts.emplace_back(Host, seed);
    for (std::thread& host : hosts) host.join();
    Quelvan::Engine::Testing::SetLockProbe(nullptr);
    EXPECT_EQ(mostInside.load(), 1);
    EXPECT_EQ(probeRuns, kHosts * kExportsPerHost);
}

}  // namespace
