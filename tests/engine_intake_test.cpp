// Sample intake: the stores of both modes and the window bookkeeping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "engine_test_support.h"
#include "engine_test_view.h"

using Quelvan::Engine::Testing::MathLibTestView;
using namespace EngineTest;

namespace {

// Pushes samples into real engines and compares what their stores then hold, read through
// MathLibTestView, with values worked out from a sample's position in the stream. Bipolar engines
// take left/right pairs and multi-channel ones take one value per channel, so the helpers turn one
// numbered stream into either form. Later tests compare two engines instead: one fed in other push
// sizes, or one that was also offered a refused push. kCapacity has to equal the engine's store
// size, since the expected counts and indices are derived from it.
constexpr std::size_t kCapacity = 15000;

// Sample n of a test stream: distinct, exactly representable values in volts.
BipolarSample Numbered(std::size_t n) { return {static_cast<double>(n) * 1e-9, -static_cast<double>(n) * 1e-9}; }

// Numbering runs on across calls, so next is also the total handed out so far: Take(14999)
// followed by Take(1) yields samples 0 to 14998, then sample 14999. The tests rely on that total
// to predict the stored count, so use one Stream per engine.
struct Stream {
    std::size_t next = 0;
    std::vector<BipolarSample> Take(std::size_t count) {
        std::vector<BipolarSample> out(count);
        for (auto& s : out) s = Numbered(next++);
        return out;
    }
};

// Pushes `count` numbered samples into an engine of either mode.
void PushNumbered(MathLib* e, bool bipolar, Stream& stream, std::size_t count) {
    std::vector<BipolarSample> samples = stream.Take(count);
    if (bipolar) {
        Push(e, samples);
        return;
    }
    // The pairs are turned into one row per channel, left in row 0 and right in row 1, the layout
    // PushChannels is given here. Both modes therefore receive the same numbers, and the same
    // expectations serve for both. The engine must have been created with two channels.
    std::vector<std::vector<double>> channels(2, std::vector<double>(count));
    for (std::size_t n = 0; n < count; ++n) {
        channels[0][n] = samples[n].left;
        channels[1][n] = samples[n].right;
    }
    PushChannels(e, channels, 0, count);
}

std::size_t StoredCount(const MathLib& e, bool bipolar) {
    // The two modes fill different stores, so the flag has to match the mode the engine was
    // created with; the other mode's store stays at size 0.
    return bipolar ? MathLibTestView::RawUv(e).size() : MathLibTestView::RawUvArrStore(e).size();
}

// One sample more than the capacity keeps the newest 15000; lastIndex follows
// the stored count; whatever the pushes' sizes.
TEST(EngineIntake, StoresKeepTheNewest15000) {
    // All three plans add up to 15001, one past the capacity, so they must end in the same state.
    // They overflow in a single push, in a push of one sample right after the store became exactly
    // full, and after several larger pushes.
    const std::vector<std::vector<std::size_t>> plans = {{15001}, {14999, 1, 1}, {7000, 7000, 1000, 1}};
    for (bool bipolar : {true, false}) {
        for (const auto& plan : plans) {
            // A new engine and stream for every plan, because the expected count assumes that the
            // stores start empty and the numbering starts at 0.
            Engine e = CreateUnfiltered(bipolar ? BipolarEngine() : ChannelsEngine(2));
            ASSERT_TRUE(e);
            Stream stream;
            for (std::size_t count : plan) {
                PushNumbered(e.get(), bipolar, stream, count);
                // For the plan 14999, 1, 1 this gives 14999, 15000 and 15000, so the last index
                // goes 14998, 14999 and then stays at 14999.
                const std::size_t stored = std::min(stream.next, kCapacity);
                EXPECT_EQ(StoredCount(*e, bipolar), stored);
                EXPECT_EQ(MathLibTestView::LastIndex(*e), static_cast<int32_t>(stored) - 1);
            }
            // Logical index 0 is sample 1, the newest is sample 15000.
            for (std::size_t i : {std::size_t{0}, std::size_t{1}, kCapacity - 1}) {
                // Sample 0 has been pushed out, which shifts everything by one: index i holds
                // sample i + 1, and index 14999 holds sample 15000.
                const double expected = Numbered(i + 1).left;
                const double got =
                    bipolar ? MathLibTestView::RawPairs(*e).at(i).left : MathLibTestView::RawArr(*e, i, 0);
                // The tolerance absorbs rounding from the scaling but is far below the 1e-9
                // between neighbouring samples, so an entry that is off by one position still
                // fails.
                EXPECT_NEAR(got, expected, 1e-20) << i;
            }
        }
    }
}

// windowEnd stays while the store fills, falls by the whole count of the call
// during which it becomes full, and by every later call's count.
TEST(EngineIntake, WindowEndFallsByTheCountOfEveryCallOnceFull) {
    struct Step {
        std::size_t count;
        int32_t windowEnd;
    };
    // The second push brings the total to 15010. Only 10 samples no longer fit, yet the value
    // falls by the full 20, from 490 to 470. Later pushes subtract their own count, and the last
    // one, 464 - 3000 = -2536, shows that the value is not held at zero.
    const Step steps[] = {{14990, 490}, {20, 470}, {5, 465}, {1, 464}, {3000, -2536}};
    for (bool bipolar : {true, false}) {
        Engine e = CreateUnfiltered(bipolar ? BipolarEngine() : ChannelsEngine(2));
        ASSERT_TRUE(e);
        Stream stream;
        for (const Step& s : steps) {
            PushNumbered(e.get(), bipolar, stream, s.count);
            EXPECT_EQ(MathLibTestView::WindowEnd(*e), s.windowEnd) << "after " << stream.next;
        }
    }
}

// With the internal filters off the stores hold the inputs: x 10^6 in the
// scaled store, unscaled in the other (multi-channel: the scaled value / 10^6).
TEST(EngineIntake, UnfilteredStoresHoldTheInputs) {
    // The values cover fractions without an exact binary form, both signs, zero and a huge
    // magnitude. -1e300 is still finite after the factor 3 of the third channel and the scaling by
    // 10^6 (-3e306), so it must be accepted.
    const std::vector<double> values = {0.1, -3.3e-5, 1.0 / 3.0, 7e-7, 0.0, -1e300};
    Engine bipolar = CreateUnfiltered(BipolarEngine());
    Engine channels = CreateUnfiltered(ChannelsEngine(3));
    ASSERT_TRUE(bipolar && channels);
    std::vector<BipolarSample> pairs;
    std::vector<std::vector<double>> rows(3);
    for (double v : values) {
        pairs.push_back({v, -v / 7});
        rows[0].push_back(v);
        rows[1].push_back(-v / 7);
        rows[2].push_back(v * 3);
    }
    Push(bipolar.get(), pairs);
    PushChannels(channels.get(), rows, 0, values.size());
    for (std::size_t n = 0; n < values.size(); ++n) {
        EXPECT_EQ(MathLibTestView::RawPairs(*bipolar).at(n).left, pairs[n].left);
        EXPECT_EQ(MathLibTestView::RawPairs(*bipolar).at(n).right, pairs[n].right);
        EXPECT_EQ(MathLibTestView::RawUv(*bipolar).at(n).left, pairs[n].left * 1000000.0);
        EXPECT_EQ(MathLibTestView::RawUv(*bipolar).at(n).right, pairs[n].right * 1000000.0);
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_EQ(MathLibTestView::RawUvArr(*channels, n, c), rows[c][n] * 1000000.0);
            // Multiplying and then dividing by 10^6 can round to a neighbour of the input, so the
            // expectation repeats both operations in that order. Comparing exactly with rows[c][n]
            // could fail for a correct store.
            EXPECT_EQ(MathLibTestView::RawArr(*channels, n, c), rows[c][n] * 1000000.0 / 1000000.0);
        }
    }
}

// The multi-channel stores hold what pushing sample by sample puts there,
// whatever the pushes' sizes: pushes longer than the chains' blocks, a push
// wrapping around the stores and one longer than the stores, chains on or off.
TEST(EngineIntake, ChannelStoresDoNotDependOnThePushSizes) {
    // 19321 samples, so 4321 of them are displaced and the stores end up holding samples 4321 to
    // 19320.
    const std::size_t total = kCapacity + 4321;
    std::vector<std::vector<double>> signals(3, std::vector<double>(total));
    for (std::size_t n = 0; n < total; ++n) {
        const double t = static_cast<double>(n) / 250.0;
        signals[0][n] = Numbered(n).left;
        signals[1][n] = Numbered(n).right;
        signals[2][n] = 40e-6 * std::sin(2 * kPi * 11 * t) + 20e-6 * std::sin(2 * kPi * 50 * t);
    }
    // The first plan also sums to 19321. Its push of 4700 starts at sample 14557 and so crosses
    // the capacity of 15000; the second plan pushes more in one call than the stores can hold.
    const std::vector<std::vector<std::size_t>> plans = {{300, 257, 14000, 4700, 64}, {total}};
    for (bool filtered : {false, true}) {
        Engine reference = filtered ? Create(ChannelsEngine(3)) : CreateUnfiltered(ChannelsEngine(3));
        ASSERT_TRUE(reference);
        // The reference gets the whole stream one sample at a time and is only read afterwards, so
        // both plans can be compared with it.
        for (std::size_t n = 0; n < total; ++n) PushChannels(reference.get(), signals, n, 1);
        for (const auto& plan : plans) {
            Engine e = filtered ? Create(ChannelsEngine(3)) : CreateUnfiltered(ChannelsEngine(3));
            ASSERT_TRUE(e);
            std::size_t first = 0;
            for (std::size_t count : plan) {
                PushChannels(e.get(), signals, first, count);
                first += count;
            }
            // Guards the plan table: a plan with another sum would compare different stretches of
            // the signals.
            ASSERT_EQ(first, total);
            for (std::size_t i = 0; i < kCapacity; ++i) {
                for (std::size_t c = 0; c < 3; ++c) {
                    // Equality is exact even with the filters on, so splitting a push must not
                    // alter a single rounding step. ASSERT ends the test at the first mismatch
                    // instead of reporting up to 45000 of them.
                    ASSERT_EQ(MathLibTestView::RawUvArr(*e, i, c), MathLibTestView::RawUvArr(*reference, i, c))
                        << "filtered " << filtered << ", plan of " << plan.size() << ", index " << i << ", channel " << c;
                    ASSERT_EQ(MathLibTestView::RawArr(*e, i, c), MathLibTestView::RawArr(*reference, i, c));
                }
            }
        }
        if (!filtered) {
            // Ties the reference to a known value, since engines that agree could still share the
            // same wrong content. The newest entry is sample 15000 + 4320 = 19320. This works only
            // unfiltered, where the stores hold the input.
            EXPECT_NEAR(MathLibTestView::RawArr(*reference, kCapacity - 1, 1), Numbered(kCapacity + 4320).right, 1e-20);
        }
    }
}

// Refused pushes store nothing and leave the bookkeeping as it was.
TEST(EngineIntake, RefusedPushesChangeNothing) {
    BipolarSample pair{1e-5, 2e-5};
    double values[2] = {1e-5, 2e-5};
    double* rows[1] = {values};
    // Row 0 is valid and row 1 is null, so a push of two samples must be refused without storing
    // the first.
    double* nullRows[2] = {values, nullptr};
    struct Case {
        bool bipolar;
        // The lambdas capture the local buffers by reference, so the cases must not outlive them.
        std::function<bool(MathLib*, OpStatus*)> push;
        uint32_t code;
        const char* message;  // null: any
    };
    // An empty count is reported before a wrong mode: the multi-channel engine given
    // MathLibPushData with count 0 answers "Count data is empty", and names the other function
    // only when the count is 1.
    const Case cases[] = {
        {true, [&](MathLib* e, OpStatus* s) { return MathLibPushData(e, &pair, 0, s); }, 1, "Count data is empty"},
        {false, [&](MathLib* e, OpStatus* s) { return MathLibPushData(e, &pair, 0, s); }, 1, "Count data is empty"},
        {false, [&](MathLib* e, OpStatus* s) { return MathLibPushData(e, &pair, 1, s); }, 1,
         "Use PushDataArr() for non-bipolar mode!"},
        {false, [&](MathLib* e, OpStatus* s) { return MathLibPushDataArr(e, rows, 0, s); }, 1, "Count data is empty"},
        {true, [&](MathLib* e, OpStatus* s) { return MathLibPushDataArr(e, rows, 1, s); }, 1,
         "Use PushData() for bipolar mode!"},
        {true, [&](MathLib* e, OpStatus* s) { return MathLibPushData(e, nullptr, 3, s); }, 1002, nullptr},
        {false, [&](MathLib* e, OpStatus* s) { return MathLibPushDataArr(e, nullptr, 3, s); }, 1002, nullptr},
        {false, [&](MathLib* e, OpStatus* s) { return MathLibPushDataArr(e, nullRows, 2, s); }, 1002, nullptr},
    };
    for (const Case& c : cases) {
        Engine e = Create(c.bipolar ? BipolarEngine() : ChannelsEngine(2));
        ASSERT_TRUE(e);
        Stream stream;
        PushNumbered(e.get(), c.bipolar, stream, 700);
        const int32_t windowEnd = MathLibTestView::WindowEnd(*e);
        OpStatus status;
        EXPECT_FALSE(c.push(e.get(), &status));
        EXPECT_EQ(status.errorCode, c.code);
        if (c.message != nullptr) {
            EXPECT_STREQ(status.message, c.message);
        }
        // Both stores are checked, so a push through the wrong mode's function cannot leave
        // samples in the store this engine does not use.
        EXPECT_EQ(MathLibTestView::RawUv(*e).size(), c.bipolar ? 700u : 0u);
        EXPECT_EQ(MathLibTestView::RawUvArrStore(*e).size(), c.bipolar ? 0u : 700u);
        EXPECT_EQ(MathLibTestView::LastIndex(*e), 699);
        EXPECT_EQ(MathLibTestView::WindowEnd(*e), windowEnd);
    }
}

// A NaN or an infinity anywhere in a push of 100 refuses the whole push: the
// engine (internal filters on) then gives, bit for bit, what a twin that never
// got the push gives.
TEST(EngineIntake, NonFiniteSamplesRefuseTheWholePush) {
    struct Case {
        bool bipolar;
        std::size_t channel;  // bipolar: 0 left, 1 right
        double poison;
    };
    const Case cases[] = {
        {true, 0, NAN}, {true, 1, INFINITY}, {true, 0, -INFINITY},
        {false, 0, NAN}, {false, 2, INFINITY}, {false, 1, -INFINITY},
    };
    const std::vector<Tone> tones[3] = {{{10, 30e-6}, {19, 12e-6}}, {{19, 30e-6}, {10, 12e-6}}, {{10, 20e-6}}};
    std::vector<std::vector<double>> signals;
    for (const auto& t : tones) signals.push_back(Sampled(t, 250, 0, 3000));
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bipolar << " " << c.channel << " " << c.poison);
        const MathLibSetting setting = c.bipolar ? BipolarEngine() : ChannelsEngine(3);
        const int32_t detectors = c.bipolar ? 2 : 3;
        Engine e = Create(setting);
        Engine twin = Create(setting);
        ASSERT_TRUE(e && twin);
        for (MathLib* engine : {e.get(), twin.get()}) {
            PushSignals(engine, c.bipolar, signals, 0, 1500);
            Process(engine);
        }
        // Shows that the twins agree before the refused push, so a difference found later can only
        // stem from it. Both are read here, which keeps their sequence of calls the same.
        EXPECT_EQ(ReadOuts(e.get(), detectors), ReadOuts(twin.get(), detectors));

        std::vector<std::vector<double>> poisoned = signals;
        // Index 1550 is the 51st sample of the push that starts at 1500, so 50 finite samples come
        // before it and must not leave a trace in the stores or the filters.
        poisoned[c.channel][1550] = c.poison;
        OpStatus status;
        bool pushed = true;
        if (c.bipolar) {
            std::vector<BipolarSample> pairs(100);
            for (std::size_t n = 0; n < 100; ++n) pairs[n] = {poisoned[0][1500 + n], poisoned[1][1500 + n]};
            pushed = MathLibPushData(e.get(), pairs.data(), pairs.size(), &status);
        } else {
            // Here a row is one sample holding its three channel values, and the engine gets an
            // array of row pointers. rows gets its full size up front, so the pointers stay valid
            // until the push.
            std::vector<std::vector<double>> rows(100, std::vector<double>(3));
            std::vector<double*> pointers(100);
            for (std::size_t n = 0; n < 100; ++n) {
                for (std::size_t ch = 0; ch < 3; ++ch) rows[n][ch] = poisoned[ch][1500 + n];
                pointers[n] = rows[n].data();
            }
            pushed = MathLibPushDataArr(e.get(), pointers.data(), pointers.size(), &status);
        }
        EXPECT_FALSE(pushed);
        EXPECT_FALSE(status.success);
        EXPECT_EQ(status.errorCode, 1u);
        EXPECT_STREQ(status.message, "Sample is not a finite number!");

        // Both engines continue at sample 1500 with the clean signals, so the engine is offered
        // that stretch again as if the refused push had never been made.
        for (MathLib* engine : {e.get(), twin.get()}) {
            PushSignals(engine, c.bipolar, signals, 1500, 1500);
            Process(engine);
        }
        const std::vector<unsigned char> got = ReadOuts(e.get(), detectors);
        // Makes sure there is real output to compare; two empty results would be equal as well.
        EXPECT_GT(got.size(), 60 * sizeof(WindowInfo));
        EXPECT_EQ(got, ReadOuts(twin.get(), detectors));
    }
}

}  // namespace
