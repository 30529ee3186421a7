// Engine exports on different engines are serialised by the library lock. A
// probe that runs inside every export keeps a deliberately unsynchronised
// count of the exports inside the library: it must never exceed one, and
// ThreadSanitizer sees a race on it as soon as two exports overlap.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/ExportFrame.h"
#include "quelvan.h"
#include "settings_test_support.h"

namespace {

int exportsInside = 0;  // guarded by the library lock alone
std::atomic<int> mostInside{0};

void CountInside() {
    const int now = ++exportsInside;
    if (now > mostInside.load()) mostInside.store(now);
    // Stay a moment so that an unserialised caller would be caught here.
    for (volatile int spin = 0; spin < 2000; ++spin) {
    }
    --exportsInside;
}

void Host(int seed, int rounds) {
    const MathLibSetting setting = Quelvan::Testing::BipolarEngine();
    const ArtifactDetectSetting artifacts = Quelvan::Testing::ArtifactDetection();
    const MentalAndSpectralSetting mental = Quelvan::Testing::Averaging();
    OpStatus status;
    MathLib* engine = createMathLib(setting, artifacts, mental, &status);
    ASSERT_NE(engine, nullptr) << status.message;
    BipolarSample chunk[10];
    MentalData data[150];
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < 10; ++i) {
            const double t = (r * 10 + i) / 250.0;
            chunk[i] = {20e-6 * std::sin(6.283185307179586 * (9 + seed) * t), 15e-6 * std::sin(6.28 * 11 * t)};
        }
        MathLibPushData(engine, chunk, 10, &status);
        MathLibProcessDataArr(engine, &status);
        int32_t count = 150;
        MathLibReadMentalDataArr(engine, data, &count, &status);
        MathLibSetPrioritySide(engine, r % 3, &status);
    }
    EXPECT_TRUE(freeMathLib(engine, &status));
}

TEST(EngineLock, ExportsOnTwoEnginesNeverOverlap) {
    OrvikMath::Testing::SetFrameProbe(&CountInside);
    std::vector<std::thread> hosts;
    for (int seed = 0; seed < 2; ++seed) hosts.emplace_back(Host, seed, 400);
    for (std::thread& host : hosts) host.join();
    OrvikMath::Testing::SetFrameProbe(nullptr);
    EXPECT_EQ(mostInside.load(), 1);
}

}  // namespace
