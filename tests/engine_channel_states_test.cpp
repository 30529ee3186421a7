// The state of every detector of an engine, in both modes, through
// MathLibReadChannelStates.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine_test_support.h"

using namespace EngineTest;

namespace {

// Signals and what a detector makes of them with a quality over one window:
// clean; flat (every sample below 3 uV, no power); loud (most samples above
// the 100 uV threshold, plenty of power); slow (no beta power at all: a
// spectral artifact).
enum class Kind { Clean, Flat, Loud, Slow };

std::vector<Tone> TonesOf(Kind kind) {
    switch (kind) {
        case Kind::Clean: return {{10, 30e-6}, {19, 15e-6}};
        case Kind::Flat: return {};
        case Kind::Loud: return {{19, 300e-6}};
        case Kind::Slow: return {{4, 50e-6}};
    }
    return {};
}

ChannelState Expected(Kind kind) {
    switch (kind) {
        case Kind::Clean: return {100, 0, 0, 0};
        case Kind::Flat: return {0, 1, 1, 0};
        case Kind::Loud: return {100, 1, 1, 0};
        case Kind::Slow: return {100, 1, 2, 0};
    }
    return {};
}

ArtifactDetectSetting QualityOfOneWindow() {
    ArtifactDetectSetting a = ArtifactDetection();
    a.qualityHistoryLength = 1;
    return a;
}

std::vector<ChannelState> States(MathLib* e, int32_t capacity) {
    std::vector<ChannelState> states(static_cast<std::size_t>(capacity), ChannelState{-1, -1, -1, -1});
    int32_t count = capacity;
    OpStatus status;
    EXPECT_TRUE(Succeeded(MathLibReadChannelStates(e, states.data(), &count, &status), status));
    EXPECT_TRUE(count >= 0 && count <= capacity) << count;
    states.resize(static_cast<std::size_t>(count));
    return states;
}

void ExpectState(const ChannelState& got, const ChannelState& expected, std::size_t detector) {
    EXPECT_EQ(got.quality, expected.quality) << "detector " << detector;
    EXPECT_EQ(got.artifacted, expected.artifacted) << "detector " << detector;
    EXPECT_EQ(got.artifactType, expected.artifactType) << "detector " << detector;
    EXPECT_EQ(got.reserved, 0) << "detector " << detector;
}

// Feeds 6 s of the given signals, one window per push (bipolar: the first two, left and right).
void Feed(MathLib* e, bool bipolar, const std::vector<Kind>& kinds) {
    std::vector<std::vector<double>> signals;
    for (Kind k : kinds) signals.push_back(Sampled(TonesOf(k), 250, 0, 1500));
    for (std::size_t n = 0; n < 1500; n += 10) {
        PushSignals(e, bipolar, signals, n, 10);
        Process(e);
    }
}

TEST(EngineChannelStates, BipolarSidesLeftThenRight) {
    const std::vector<Kind> cases[] = {
        {Kind::Clean, Kind::Flat}, {Kind::Flat, Kind::Clean}, {Kind::Loud, Kind::Slow}, {Kind::Slow, Kind::Loud},
        {Kind::Clean, Kind::Clean},
    };
    for (const std::vector<Kind>& sides : cases) {
        Engine e = CreateUnfiltered(BipolarEngine(), QualityOfOneWindow());
        ASSERT_TRUE(e);
        for (const ChannelState& s : States(e.get(), 2)) ExpectState(s, {0, 0, 0, 0}, 0);  // nothing judged yet
        Feed(e.get(), true, sides);
        const std::vector<ChannelState> states = States(e.get(), 3);
        ASSERT_EQ(states.size(), 2u);
        for (std::size_t side = 0; side < 2; ++side) ExpectState(states[side], Expected(sides[side]), side);
        // Without a priority side both detectors judge every window: the engine's quality read-out agrees.
        EXPECT_EQ(Quality(e.get()), std::make_pair(states[0].quality, states[1].quality));
    }
}

TEST(EngineChannelStates, MultiChannelInChannelOrder) {
    const std::vector<Kind> kinds = {Kind::Clean, Kind::Flat, Kind::Loud, Kind::Slow, Kind::Clean};
    Engine e = CreateUnfiltered(ChannelsEngine(static_cast<int32_t>(kinds.size())), QualityOfOneWindow());
    ASSERT_TRUE(e);
    Feed(e.get(), false, kinds);
    const std::vector<ChannelState> states = States(e.get(), 5);
    ASSERT_EQ(states.size(), kinds.size());
    for (std::size_t c = 0; c < kinds.size(); ++c) ExpectState(states[c], Expected(kinds[c]), c);
    EXPECT_EQ(Quality(e.get()), std::make_pair(0, 0));  // the side read-out keeps its answer
}

// A capacity below the number of detectors (or a null pointer) is refused
// and nothing is written, the count included.
TEST(EngineChannelStates, TooSmallOrMissingOutputIsRefused) {
    struct Case {
        bool bipolar;
        int32_t capacity;
        const char* message;  // null: accepted
    };
    const Case cases[] = {
        {true, 2, nullptr},  {true, 1, "Output array is too small!"},  {true, 0, "Output array is too small!"},
        {true, -1, "Output array is too small!"},
        {false, 4, nullptr}, {false, 3, "Output array is too small!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bipolar << " " << c.capacity);
        Engine e = Create(c.bipolar ? BipolarEngine() : ChannelsEngine(4));
        ASSERT_TRUE(e);
        ChannelState states[5];
        std::memset(states, 0x5a, sizeof states);
        int32_t count = c.capacity;
        OpStatus status;
        const bool read = MathLibReadChannelStates(e.get(), states, &count, &status);
        EXPECT_EQ(read, c.message == nullptr);
        if (c.message == nullptr) {
            EXPECT_EQ(count, c.capacity);
            EXPECT_EQ(states[c.capacity - 1].quality, 0);
            EXPECT_EQ(states[c.capacity].quality, 0x5a5a5a5a);  // nothing past the detectors
            continue;
        }
        EXPECT_EQ(status.errorCode, 1u);
        EXPECT_STREQ(status.message, c.message);
        EXPECT_EQ(count, c.capacity);
        EXPECT_EQ(states[0].quality, 0x5a5a5a5a);
    }
}

}  // namespace
