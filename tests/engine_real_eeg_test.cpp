// The engine on real EEG (PhysioNet EEGMMIDB subject 1, 160 Hz, baseline runs
// with eyes open and eyes closed; occipital channels).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "engine_test_view.h"

using Quelvan::Engine::Testing::MathLibTestView;
using namespace EngineTest;

namespace {

constexpr int32_t kRate = 160;
constexpr int32_t kWindow = 2 * kRate;
constexpr std::size_t kPush = 10;

// 160 Hz, 16 windows per second of two seconds; bipolar or three channels.
MathLibSetting RecordingSetting(bool bipolar) {
    MathLibSetting s = bipolar ? BipolarEngine() : ChannelsEngine(3);
    s.samplingRate = kRate;
    s.processWinFreq = 16;
    s.fftWindow = kWindow;
    return s;
}

// What one handled window left behind.
struct WindowState {
    std::size_t first, end;  // samples covered by the window
    bool left, right, both;  // artifact flags
    int32_t side;            // current side of the unprioritised choice
};

struct StreamResult {
    double meanAlpha = 0.0;  // over every record after the skip period
    std::vector<WindowState> windows;
};

// Streams a recording through an engine ten samples at a time, processing after
// every push, as a host does.
StreamResult Stream(MathLib* e, const std::vector<std::vector<double>>& channels, bool bipolar) {
    StreamResult run;
    double sum = 0.0;
    std::size_t records = 0;
    const std::size_t length = channels[0].size();
    for (std::size_t n = 0; n + kPush <= length; n += kPush) {
        if (bipolar) {
            std::vector<BipolarSample> chunk(kPush);
            for (std::size_t i = 0; i < kPush; ++i) chunk[i] = {channels[0][n + i], channels[1][n + i]};
            Push(e, chunk);
        } else {
            PushChannels(e, const_cast<std::vector<std::vector<double>>&>(channels), n, kPush);
        }
        Process(e);
        const std::vector<SpectralDataPercents> records_ = DrainPercents(e);
        for (const SpectralDataPercents& r : records_) {
            if (r.delta + r.theta + r.alpha + r.beta + r.gamma == 0.0) continue;  // skip period
            sum += r.alpha;
            ++records;
        }
        if (records_.empty() || records == 0) continue;
        const std::size_t end = static_cast<std::size_t>(MathLibTestView::WindowEnd(*e));
        run.windows.push_back({end - kWindow, end, Flag(MathLibIsArtifactedLeft, e), Flag(MathLibIsArtifactedRight, e),
                               Flag(MathLibIsBothSidesArtifacted, e), MathLibTestView::CurrentSide(*e)});
    }
    run.meanAlpha = records > 0 ? sum / static_cast<double>(records) : 0.0;
    return run;
}

std::vector<std::vector<double>> Channels(const Recording& r, const std::vector<std::string>& names) {
    std::vector<std::vector<double>> out;
    for (const std::string& name : names) out.push_back(r.Channel(name));
    return out;
}

// Eyes closed, the occipital alpha rhythm dominates: the engine's alpha
// fraction is clearly higher than with eyes open, in both modes.
TEST(EngineRealEeg, AlphaIsHigherWithEyesClosed) {
    const Recording open = ReadRecording("S001R01.csv");
    const Recording closed = ReadRecording("S001R02_repaired60s.csv");
    for (bool bipolar : {true, false}) {
        const std::vector<std::string> names =
            bipolar ? std::vector<std::string>{"O1", "O2"} : std::vector<std::string>{"O1", "Oz", "O2"};
        const MathLibSetting s = RecordingSetting(bipolar);
        Engine eyesOpen = Create(s, EverydayArtifacts());
        Engine eyesClosed = Create(s, EverydayArtifacts());
        ASSERT_TRUE(eyesOpen && eyesClosed);
        const double alphaOpen = Stream(eyesOpen.get(), Channels(open, names), bipolar).meanAlpha;
        const double alphaClosed = Stream(eyesClosed.get(), Channels(closed, names), bipolar).meanAlpha;
        RecordProperty(bipolar ? "bipolar" : "channels",
                       "open " + std::to_string(alphaOpen) + ", closed " + std::to_string(alphaClosed));
        EXPECT_GT(alphaOpen, 0.1);
        EXPECT_GT(alphaClosed, alphaOpen + 0.15) << (bipolar ? "bipolar" : "multi-channel");
    }
}

// The everyday fault: an electrode that goes flat, then a burst of
// interference on the other side, on the eyes-closed recording (bipolar
// O1/O2, no priority side).
TEST(EngineRealEeg, FlatElectrodeAndInterference) {
    const Recording closed = ReadRecording("S001R02_repaired60s.csv");
    std::vector<std::vector<double>> sides = Channels(closed, {"O1", "O2"});
    const std::size_t flatFrom = 15 * kRate, flatTo = 25 * kRate;   // left flat for 10 s
    const std::size_t burstFrom = 35 * kRate, burstTo = 37 * kRate;  // 400 uV square wave on the right for 2 s
    const std::size_t settle = kRate / 2;                            // the internal filters' transients

    Engine untouched = Create(RecordingSetting(true), EverydayArtifacts());
    ASSERT_TRUE(untouched);
    for (const WindowState& w : Stream(untouched.get(), sides, true).windows) {
        EXPECT_FALSE(w.left || w.right || w.both) << "window ending at " << w.end;
        EXPECT_EQ(w.side, 0);
    }

    for (std::size_t n = flatFrom; n < flatTo; ++n) sides[0][n] = 0.0;
    for (std::size_t n = burstFrom; n < burstTo; ++n) sides[1][n] += (n / 8) % 2 == 0 ? 400e-6 : -400e-6;
    Engine faulty = Create(RecordingSetting(true), EverydayArtifacts());
    ASSERT_TRUE(faulty);
    const StreamResult run = Stream(faulty.get(), sides, true);
    int flaggedLeft = 0, flaggedRight = 0;
    for (const WindowState& w : run.windows) {
        const bool insideFlat = w.first >= flatFrom + settle && w.end <= flatTo;
        const bool clearOfFlat = w.end <= flatFrom || w.first >= flatTo + settle;
        const std::size_t burstOverlap =
            std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(std::min(w.end, burstTo)) -
                                            static_cast<std::ptrdiff_t>(std::max(w.first, burstFrom)));
        const bool mostlyBurst = burstOverlap * 4 >= 3 * kWindow;
        const bool clearOfBurst = w.end <= burstFrom || w.first >= burstTo + settle;
        flaggedLeft += w.left;
        flaggedRight += w.right;
        EXPECT_FALSE(w.both) << w.end;
        if (insideFlat) {
            EXPECT_TRUE(w.left) << w.end;
            EXPECT_EQ(w.side, 1) << "the right side is analysed while the left is flat, " << w.end;
        }
        EXPECT_TRUE(!clearOfFlat || !w.left) << w.end;
        EXPECT_TRUE(!mostlyBurst || w.right) << w.end;
        EXPECT_TRUE(!clearOfBurst || !w.right) << w.end;
        // Sticky: the analysis stays right after the left side is clean again,
        // until the right side fails; then it goes back to the left.
        if (w.end <= flatFrom || w.first >= burstTo) {
            EXPECT_EQ(w.side, 0) << w.end;
        } else if (w.first >= flatTo + settle && w.end <= burstFrom) {
            EXPECT_EQ(w.side, 1) << w.end;
        }
    }
    EXPECT_GT(flaggedLeft, 9 * 16);
    EXPECT_GT(flaggedRight, 0);
}

}  // namespace
