// The engine's internal filter chains, measured on sines pushed through the
// engine and read back from its stores.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine_test_support.h"
#include "engine_test_view.h"

using Quelvan::Engine::Testing::MathLibTestView;
using namespace EngineTest;

namespace {

constexpr int32_t kRate = 250;
constexpr std::size_t kPushed = 20 * kRate;    // 20 s: every chain has settled
constexpr std::size_t kMeasured = 4 * kRate;  // the last 4 s: whole periods of every test frequency

// Amplitude of the `hz` component of the newest kMeasured stored values
// (projection on sine and cosine over whole periods).
template <class Read>
double AmplitudeAt(double hz, Read read) {
    double s = 0.0, c = 0.0;
    for (std::size_t i = 0; i < kMeasured; ++i) {
        const std::size_t n = kPushed - kMeasured + i;  // sample number; stored at logical index n while filling
        const double t = static_cast<double>(n) / kRate;
        const double v = read(n);
        s += v * std::sin(2 * kPi * hz * t);
        c += v * std::cos(2 * kPi * hz * t);
    }
    return 2.0 * std::sqrt(s * s + c * c) / kMeasured;
}

// Steady-state gain of the chains of a bipolar and of a multi-channel engine
// for a sine of `hz`, after the given wave switches (none: the first build).
std::pair<double, double> Gains(double hz, const int32_t* waves) {
    const double volts = 50e-6;
    Engine bipolar = Create(BipolarEngine());
    Engine channels = Create(ChannelsEngine(1));
    OpStatus status;
    if (waves != nullptr) {
        for (MathLib* e : {bipolar.get(), channels.get()}) {
            EXPECT_TRUE(Succeeded(
                MathLibSetZeroSpectWaves(e, false, waves[0], waves[1], waves[2], waves[3], waves[4], &status), status));
        }
    }
    Push(bipolar.get(), Stereo({{hz, volts}}, {{hz, -volts}}, kRate, 0, kPushed));
    std::vector<std::vector<double>> one(1, std::vector<double>(kPushed));
    for (std::size_t n = 0; n < kPushed; ++n) one[0][n] = Signal({{hz, volts}}, static_cast<double>(n) / kRate);
    PushChannels(channels.get(), one, 0, kPushed);

    const auto& pairs = MathLibTestView::RawPairs(*bipolar);
    const double left = AmplitudeAt(hz, [&](std::size_t n) { return pairs.at(n).left; }) / volts;
    const double right = AmplitudeAt(hz, [&](std::size_t n) { return pairs.at(n).right; }) / volts;
    EXPECT_DOUBLE_EQ(left, right);
    const double multi = AmplitudeAt(hz, [&](std::size_t n) { return MathLibTestView::RawArr(*channels, n, 0); }) / volts;
    return {left, multi};
}

TEST(EngineFilters, ChainGainsAt250Hz) {
    const int32_t keepDeltaAndGamma[5] = {1, 0, 0, 0, 1};
    const int32_t keepEverything[5] = {1, 1, 1, 1, 1};
    const int32_t removeDeltaAndGamma[5] = {0, 1, 1, 1, 0};
    struct Case {
        const int32_t* waves;  // null: a new engine
        double hz, gain, tolerance;
    };
    const Case cases[] = {
        {nullptr, 10, 0.994, 0.003},
        {nullptr, 40, 0.35, 0.01},
        {nullptr, 4, 0.16, 0.01},
        {nullptr, 50, 0.0, 0.005},
        {nullptr, 60, 0.0, 0.005},
        {removeDeltaAndGamma, 4, 0.16, 0.01},
        {keepDeltaAndGamma, 2, 0.994, 0.003},
        {keepDeltaAndGamma, 40, 0.92, 0.01},
        {keepEverything, 2, 0.994, 0.003},  // theta, alpha and beta do not matter
        {keepEverything, 40, 0.92, 0.01},
        {keepDeltaAndGamma, 50, 0.0, 0.005},
    };
    for (const Case& c : cases) {
        const auto [bipolar, multi] = Gains(c.hz, c.waves);
        EXPECT_NEAR(bipolar, c.gain, c.tolerance) << c.hz << " Hz";
        // The multi-channel chain filters microvolts instead of volts: the same gain.
        EXPECT_NEAR(multi, bipolar, 1e-9) << c.hz << " Hz";
    }
}

// Every rebuild replaces the chains: one list and five filters per channel,
// whatever the number of rebuilds.
TEST(EngineFilters, RebuildsKeepOneChainOfFivePerChannel) {
    for (bool bipolar : {true, false}) {
        Engine e = Create(bipolar ? BipolarEngine() : ChannelsEngine(3));
        ASSERT_TRUE(e);
        const std::size_t chains = bipolar ? 2 : 3;
        for (int round = 0; round < 6; ++round) {
            OpStatus status;
            ASSERT_TRUE(MathLibSetZeroSpectWaves(e.get(), round % 2 == 0, round % 2, 1, 0, 1, round % 3, &status));
            const auto& filters = MathLibTestView::Filters(*e);
            ASSERT_EQ(filters.size(), chains);
            for (const auto& chain : filters) {
                ASSERT_NE(chain.List(), nullptr);
                ASSERT_EQ(chain.Filters().size(), 5u);
                for (const auto& filter : chain.Filters()) {
                    ASSERT_NE(filter, nullptr);
                    bool flag = false;
                    EXPECT_TRUE(TFilterList_Contains_Filter(chain.List(), filter.get(), &flag));
                }
            }
        }
    }
}

// A rebuilt chain starts from clear state: zeros pushed after a rebuild come
// out as exact zeros, while the old chain would still ring.
TEST(EngineFilters, RebuiltChainsForgetEarlierSamples) {
    for (bool rebuild : {false, true}) {
        Engine e = Create(BipolarEngine());
        ASSERT_TRUE(e);
        Push(e.get(), Stereo({{10, 50e-6}}, {{12, 50e-6}}, kRate, 0, 250));
        OpStatus status;
        if (rebuild) MathLibSetZeroSpectWaves(e.get(), false, 0, 1, 1, 1, 0, &status);
        Push(e.get(), std::vector<BipolarSample>(5, BipolarSample{0.0, 0.0}));
        const auto& pairs = MathLibTestView::RawPairs(*e);
        bool allZero = true;
        for (std::size_t n = 250; n < 255; ++n) allZero = allZero && pairs.at(n).left == 0.0 && pairs.at(n).right == 0.0;
        EXPECT_EQ(allZero, rebuild);
    }
}

}  // namespace
