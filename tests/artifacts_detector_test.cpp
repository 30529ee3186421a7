// The artifact detector through its exports: creation, the call frame,
// read-outs, and the judging of windows.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "artifacts/ArtifactsFrame.h"
#include "artifacts/ArtifactsMath.h"
#include "quelvan.h"
#include "settings_test_support.h"

namespace {

using Quelvan::Testing::DetectorSetting;

// The texts of the code-1 statuses.
constexpr const char* kNullHandle = "ArtifactMAthLib pointer is null!";
constexpr const char* kWrongSettings = "Wrong settings for ArtifactSetting!";
constexpr const char* kNullOutput = "Output pointer is null!";
constexpr const char* kNegativeCount = "Count of samples is negative!";
constexpr const char* kNullSamples = "Samples pointer is null!";
constexpr double kTwoPi = 6.283185307179586;

// One-second windows at 256 Hz: whole hertz fall on the bins, 1 Hz apart.
ArtifactSetting At256Hz() {
    ArtifactSetting s = DetectorSetting();
    s.samplingRate = 256;
    s.fftWindow = 256;
    return s;
}

bool MessageIs(const OpStatus& s, const char* text) {
    const std::size_t n = std::strlen(text);
    if (std::strncmp(s.message, text, sizeof s.message) != 0) return false;
    for (std::size_t i = n; i < sizeof s.message; ++i)
        if (s.message[i] != 0) return false;
    return true;
}

void ExpectSuccess(const OpStatus& s) {
    EXPECT_TRUE(s.success);
    EXPECT_EQ(s.errorCode, 0u);
    EXPECT_TRUE(MessageIs(s, ""));
}

OpStatus Garbage() {
    OpStatus s;
    std::memset(&s, 0x5a, sizeof s);
    return s;
}

struct Free {
    void operator()(ArtifactsMath* d) const { ExpectSuccess(freeArtifactsMath(d)); }
};
using Detector = std::unique_ptr<ArtifactsMath, Free>;

Detector Create(ArtifactSetting settings = DetectorSetting()) {
    OpStatus status = Garbage();
    Detector d(createArtifactsMath(3, settings, &status));
    ExpectSuccess(status);
    EXPECT_NE(d, nullptr);
    return d;
}

struct Result {
    bool artifact;
    int32_t quality;
};

Result Judge(ArtifactsMath* d, std::vector<double> window) {
    bool artifact = false;
    int32_t quality = -12345;
    ExpectSuccess(ArtifactsMathIsArtifactedWin(&artifact, &quality, d, window.data(), static_cast<int>(window.size()),
                                               false));
    return {artifact, quality};
}

// A double x with x * 10^6 exactly equal to the given microvolts.
double VoltsFor(double microvolts) {
    double x = microvolts / 1e6;
    for (int i = 0; i < 64 && x * 1e6 != microvolts; ++i)
        x = std::nextafter(x, x * 1e6 < microvolts ? INFINITY : -INFINITY);
    EXPECT_EQ(x * 1e6, microvolts);
    return x;
}

// 50 uV offset plus a 40 uV sine at 20 Hz: no sample is bad, the band power is plausible.
std::vector<double> CleanWindow(int count, double rate) {
    std::vector<double> w(count);
    for (int n = 0; n < count; ++n) w[n] = (50.0 + 40.0 * std::sin(kTwoPi * 20.0 * n / rate)) * 1e-6;
    return w;
}

std::vector<ArtifactInfo> Events(ArtifactsMath* d) {
    int32_t size = -1;
    ExpectSuccess(ArtifactsMathReadArtifactInfoArrSize(&size, d));
    std::vector<ArtifactInfo> events(size > 0 ? size : 0);
    uint32_t count = 12345;
    ExpectSuccess(ArtifactsMathReadArtifactInfoArr(d, events.data(), &count));
    EXPECT_EQ(count, static_cast<uint32_t>(size));
    return events;
}

void ExpectEvent(const ArtifactInfo& e, int32_t position, bool opens, int32_t type) {
    EXPECT_EQ(e.position, position);
    EXPECT_EQ(e.isArtifacted, opens);
    EXPECT_EQ(e.artifactType, type);
}

void ExpectState(const ChannelState& got, const ChannelState& expected) {
    EXPECT_EQ(got.quality, expected.quality);
    EXPECT_EQ(got.artifacted, expected.artifacted);
    EXPECT_EQ(got.artifactType, expected.artifactType);
    EXPECT_EQ(got.reserved, expected.reserved);
}

ChannelState StateOf(ArtifactsMath* d) {
    ChannelState state{-1, -1, -1, -1};
    ExpectSuccess(ArtifactsMathReadChannelState(d, &state));
    return state;
}

// A detector timing as the tables give it, made into the settings record.
struct Timing {
    int32_t samplingRate, processWinFreq, fftWindow;

    ArtifactSetting Record() const {
        ArtifactSetting s = DetectorSetting();
        s.samplingRate = samplingRate;
        s.processWinFreq = processWinFreq;
        s.fftWindow = fftWindow;
        return s;
    }
};

// ---------------------------------------------------------------------------
// Creation

TEST(DetectorCreation, SettingsTable) {
    struct Case {
        Timing timing;
        bool accepted;
    };
    const Case cases[] = {
        {{250, 5, 250}, true},
        {{250, 25, 2000}, true},
        {{60000, 5, 162145}, true},
        {{100000, 5, 100000}, true},
        {{100001, 5, 100001}, false},  // above the highest rate
        {{250, 4, 500}, false},
        {{250, 26, 500}, false},
        {{250, 5, 249}, false},
        {{250, 5, 2001}, false},
        {{-1, 5, 0}, false},
        // No power-of-two FFT length for these windows.
        {{20000, 5, 131073}, false},
        {{30000, 5, 162144}, false},
        {{60000, 5, 262145}, false},
        {{60000, 5, 424278}, false},
        {{60000, 5, 424279}, false},  // would need the 524278 entry
        {{70000, 5, 524278}, false},
        {{70000, 5, 524279}, false},
        {{INT_MAX, 5, INT_MAX}, false},
        {{250, INT_MIN, 500}, false},
        {{250, INT_MAX, 500}, false},
    };
    for (const Case& c : cases) {
        OpStatus status = Garbage();
        Detector d(createArtifactsMath(0, c.timing.Record(), &status));
        const std::string which = std::to_string(c.timing.samplingRate) + "/" +
                                  std::to_string(c.timing.processWinFreq) + "/" +
                                  std::to_string(c.timing.fftWindow);
        if (c.accepted) {
            EXPECT_NE(d, nullptr) << which;
            ExpectSuccess(status);
        } else {
            EXPECT_EQ(d, nullptr) << which;
            EXPECT_FALSE(status.success) << which;
            EXPECT_EQ(status.errorCode, 1u) << which;
            EXPECT_TRUE(MessageIs(status, kWrongSettings)) << which;
        }
    }
}

TEST(DetectorCreation, SamplingRateZeroFailsAsAStandardException) {
    ArtifactSetting settings = DetectorSetting();
    settings.samplingRate = 0;
    settings.fftWindow = 0;
    OpStatus status = Garbage();
    ArtifactsMath* d = createArtifactsMath(0, settings, &status);
    EXPECT_EQ(d, nullptr);
    EXPECT_FALSE(status.success);
    EXPECT_EQ(status.errorCode, 1002u);
    EXPECT_GT(std::strlen(status.message), 0u);
}

TEST(DetectorCreation, NoStatusRecordBuildsNothing) {
    EXPECT_EQ(createArtifactsMath(0, DetectorSetting(), nullptr), nullptr);
}

TEST(DetectorCreation, DerivedSizes) {
    struct Case {
        Timing timing;
        int32_t fftSize;
        double binsPerHz;
        uint64_t binCount;
        int segmentLength;
        int32_t stepSamples;
    };
    const Case cases[] = {
        {{250, 5, 250}, 256, 1.024, 51, 256, 50},
        {{250, 25, 2000}, 2048, 8.192, 409, 2048, 10},
        {{256, 25, 256}, 256, 1.0, 50, 256, 10},
        {{60000, 5, 162145}, 262144, 262144.0 / 60000, 218, 262144, 12000},
        // The segment length is trunc(samplingRate / binWidth): one short of the FFT length here.
        {{249, 5, 249}, 256, 256.0 / 249, 51, 255, 49},
        {{253, 5, 253}, 256, 256.0 / 253, 50, 255, 50},
        {{499, 5, 499}, 512, 512.0 / 499, 51, 511, 99},
        {{501, 5, 501}, 512, 512.0 / 501, 51, 511, 100},
        // Below 100 Hz the bins under 50 Hz would outnumber the spectrum: limited to fftSize/2 + 1.
        {{50, 5, 50}, 64, 1.28, 33, 64, 10},
        {{10, 5, 10}, 32, 3.2, 17, 32, 2},
        {{1, 5, 8}, 32, 32.0, 17, 32, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timing.samplingRate);
        Detector d = Create(c.timing.Record());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->fftSize, c.fftSize);
        EXPECT_DOUBLE_EQ(d->binsPerHz, c.binsPerHz);
        EXPECT_DOUBLE_EQ(d->binWidth, 1.0 / c.binsPerHz);
        EXPECT_EQ(d->binCount, c.binCount);
        EXPECT_EQ(d->amplitudeSpectrum.size(), c.binCount);
        EXPECT_EQ(d->SegmentLength(), c.segmentLength);
        EXPECT_EQ(d->stepSamples, c.stepSamples);
        EXPECT_EQ(d->channel, 3);
        // Every such detector judges windows.
        Judge(d.get(), CleanWindow(c.timing.fftWindow, c.timing.samplingRate));
    }
}

// ---------------------------------------------------------------------------
// The call frame

TEST(DetectorFrame, ExceptionsBecomeStatuses) {
    int target = 0;
    auto run = [&](std::function<void()> body) {
        return Quelvan::Artifacts::RunDetectorExport(&target, [&](int&) -> Quelvan::Rejection {
            body();
            return Quelvan::kDone;
        });
    };
    const std::string longText(600, 'x');
    struct Case {
        const char* what;
        std::function<void()> body;
        uint32_t code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"bare std::exception", [] { throw std::exception(); }, 1002, "Unknown exception"},
        {"runtime_error", [] { throw std::runtime_error("broken"); }, 1002, "broken"},
        {"600-character text", [&] { throw std::runtime_error(longText); }, 1002, longText.substr(0, 511)},
        {"bad_alloc", [] { throw std::bad_alloc(); }, 1002, std::bad_alloc().what()},
        {"int", [] { throw 7; }, 1003, "Invalid error!"},
        {"nothing thrown", [] {}, 0, ""},
    };
    for (const Case& c : cases) {
        const OpStatus s = run(c.body);
        EXPECT_EQ(s.success, c.code == 0) << c.what;
        EXPECT_EQ(s.errorCode, c.code) << c.what;
        EXPECT_TRUE(MessageIs(s, c.message.c_str())) << c.what;
    }
}

TEST(DetectorFrame, EveryExportRejectsANullHandleAndWritesNothing) {
    bool artifact = true;
    int32_t i32 = -12345;
    uint32_t u32 = 12345;
    double value = -12345.0;
    double samples[4] = {1, 2, 3, 4};
    ArtifactInfo info{-12345, true, -12345};
    ArtifactInfo infos[2] = {info, info};
    ChannelState state{-12345, -12345, -12345, -12345};
    const std::vector<std::pair<const char*, std::function<OpStatus()>>> calls = {
        {"freeArtifactsMath", [&] { return freeArtifactsMath(nullptr); }},
        {"ArtifactsMathInit", [&] { return ArtifactsMathInit(nullptr, 1, 2, 3, 4); }},
        {"ArtifactsMathInitFilters", [&] { return ArtifactsMathInitFilters(nullptr, 50, 1); }},
        {"ArtifactsMathSetRateMatchedFilters", [&] { return ArtifactsMathSetRateMatchedFilters(nullptr, true); }},
        {"ArtifactsMathSetArtifactDetectByTotalPower",
         [&] { return ArtifactsMathSetArtifactDetectByTotalPower(nullptr, 5); }},
        {"ArtifactsMathSetHammingWinSpect", [&] { return ArtifactsMathSetHammingWinSpect(nullptr); }},
        {"ArtifactsMathSetHanningWinSpect", [&] { return ArtifactsMathSetHanningWinSpect(nullptr); }},
        {"ArtifactsMathIsArtifactedWin",
         [&] { return ArtifactsMathIsArtifactedWin(&artifact, &i32, nullptr, samples, 4, false); }},
        {"ArtifactsMathReadArtifactInfo", [&] { return ArtifactsMathReadArtifactInfo(nullptr, &info); }},
        {"ArtifactsMathReadArtifactInfoArrSize", [&] { return ArtifactsMathReadArtifactInfoArrSize(&i32, nullptr); }},
        {"ArtifactsMathReadArtifactInfoArr", [&] { return ArtifactsMathReadArtifactInfoArr(nullptr, infos, &u32); }},
        {"ArtifactsMathClearData", [&] { return ArtifactsMathClearData(nullptr); }},
        {"ArtifactsMathGetTotalPower", [&] { return ArtifactsMathGetTotalPower(nullptr, &value); }},
        {"ArtifactsMathReadChannelState", [&] { return ArtifactsMathReadChannelState(nullptr, &state); }},
    };
    for (const auto& [name, call] : calls) {
        const OpStatus s = call();
        EXPECT_FALSE(s.success) << name;
        EXPECT_EQ(s.errorCode, 1u) << name;
        EXPECT_TRUE(MessageIs(s, kNullHandle)) << name;
    }
    EXPECT_TRUE(artifact);
    EXPECT_EQ(i32, -12345);
    EXPECT_EQ(u32, 12345u);
    EXPECT_EQ(value, -12345.0);
    EXPECT_EQ(samples[0], 1.0);
    for (const ArtifactInfo& i : {info, infos[0], infos[1]}) ExpectEvent(i, -12345, true, -12345);
    ExpectState(state, {-12345, -12345, -12345, -12345});
}

TEST(DetectorFrame, NullOutputsAndBadCountsAreRefusedAndChangeNothing) {
    Detector d = Create();
    Judge(d.get(), std::vector<double>(250, 0.0));  // opens an artifact at 10: one event, one ratio of 0
    std::vector<double> window = CleanWindow(250, 250);
    const std::vector<double> original = window;
    bool artifact = true;
    int32_t quality = -12345;
    uint32_t count = 12345;
    ArtifactInfo infos[1] = {{-12345, true, -12345}};
    struct Case {
        const char* name;
        std::function<OpStatus()> call;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"no verdict", [&] { return ArtifactsMathIsArtifactedWin(nullptr, &quality, d.get(), window.data(), 250, 0); },
         kNullOutput},
        {"no quality", [&] { return ArtifactsMathIsArtifactedWin(&artifact, nullptr, d.get(), window.data(), 250, 0); },
         kNullOutput},
        {"negative count",
         [&] { return ArtifactsMathIsArtifactedWin(&artifact, &quality, d.get(), window.data(), -1, false); },
         kNegativeCount},
        {"no samples", [&] { return ArtifactsMathIsArtifactedWin(&artifact, &quality, d.get(), nullptr, 250, false); },
         kNullSamples},
        {"ReadArtifactInfo", [&] { return ArtifactsMathReadArtifactInfo(d.get(), nullptr); }, kNullOutput},
        {"ReadArtifactInfoArrSize", [&] { return ArtifactsMathReadArtifactInfoArrSize(nullptr, d.get()); }, kNullOutput},
        {"ReadArtifactInfoArr without array", [&] { return ArtifactsMathReadArtifactInfoArr(d.get(), nullptr, &count); },
         kNullOutput},
        {"ReadArtifactInfoArr without count", [&] { return ArtifactsMathReadArtifactInfoArr(d.get(), infos, nullptr); },
         kNullOutput},
        {"GetTotalPower", [&] { return ArtifactsMathGetTotalPower(d.get(), nullptr); }, kNullOutput},
        {"ReadChannelState", [&] { return ArtifactsMathReadChannelState(d.get(), nullptr); }, kNullOutput},
    };
    for (const Case& c : cases) {
        const OpStatus s = c.call();
        EXPECT_FALSE(s.success) << c.name;
        EXPECT_EQ(s.errorCode, 1u) << c.name;
        EXPECT_TRUE(MessageIs(s, c.message)) << c.name;
    }
    EXPECT_TRUE(artifact);
    EXPECT_EQ(quality, -12345);
    EXPECT_EQ(count, 12345u);
    ExpectEvent(infos[0], -12345, true, -12345);
    EXPECT_EQ(window, original);

    // The detector is as the all-zero window left it: total 0, one event, the
    // open record, the counter at 10 and one ratio in the history.
    double total = -1.0;
    ExpectSuccess(ArtifactsMathGetTotalPower(d.get(), &total));
    EXPECT_EQ(total, 0.0);
    int32_t size = -1;
    ExpectSuccess(ArtifactsMathReadArtifactInfoArrSize(&size, d.get()));
    EXPECT_EQ(size, 1);
    ArtifactInfo open{};
    ExpectSuccess(ArtifactsMathReadArtifactInfo(d.get(), &open));
    ExpectEvent(open, 10, true, 1);
    EXPECT_EQ(Judge(d.get(), CleanWindow(250, 250)).quality, 50);  // ratios 0 and 1
    const std::vector<ArtifactInfo> events = Events(d.get());
    ASSERT_EQ(events.size(), 2u);
    ExpectEvent(events[1], 20, false, 1);
}

// ---------------------------------------------------------------------------
// Configuration and read-outs

TEST(DetectorReadOuts, FreshDetector) {
    Detector d = Create();
    for (int i = 0; i < 2; ++i) {  // reading an idle record leaves it as it was
        ArtifactInfo info{7, false, 7};
        ExpectSuccess(ArtifactsMathReadArtifactInfo(d.get(), &info));
        ExpectEvent(info, -1, true, 0);
    }
    double total = -1.0;
    ExpectSuccess(ArtifactsMathGetTotalPower(d.get(), &total));
    EXPECT_EQ(total, 0.0);
    int32_t size = -1;
    ExpectSuccess(ArtifactsMathReadArtifactInfoArrSize(&size, d.get()));
    EXPECT_EQ(size, 0);
}

// The state follows the latest judged window, and reading it changes nothing:
// a flat window (amplitude, ratio 0), a clean one (ratios 0 and 1: 50), one
// without beta power (spectral, ratios 0, 1, 1: 67).
TEST(DetectorReadOuts, ChannelStateFollowsTheLatestWindow) {
    Detector d = Create();
    ExpectState(StateOf(d.get()), {0, 0, 0, 0});
    std::vector<double> slow(250);
    for (int n = 0; n < 250; ++n) slow[n] = (50.0 + 40.0 * std::sin(kTwoPi * 5.0 * n / 250.0)) * 1e-6;
    struct Case {
        const char* what;
        std::vector<double> window;
        ChannelState expected;
    };
    const Case cases[] = {
        {"flat", std::vector<double>(250, 0.0), {0, 1, 1, 0}},
        {"clean", CleanWindow(250, 250), {50, 0, 0, 0}},
        {"no beta", slow, {67, 1, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = Judge(d.get(), c.window);
        ExpectState(StateOf(d.get()), c.expected);
        ExpectState(StateOf(d.get()), c.expected);
        EXPECT_EQ(r.quality, c.expected.quality);
    }
    // The closing record of the clean window is still there to be read: the
    // state reads consumed nothing (and it keeps the third window from opening).
    ArtifactInfo current{};
    ExpectSuccess(ArtifactsMathReadArtifactInfo(d.get(), &current));
    ExpectEvent(current, 20, false, 1);
}

// Without configuration a detector allows 150 uV and 10 % bad samples, judges
// the band power (a window without beta is an artifact; the total-power
// threshold of 30000000 keeps the quality ratio at 1) and averages the
// quality over 100 windows.
TEST(DetectorReadOuts, DefaultSettings) {
    for (int bad : {25, 26}) {
        for (double microvolts : {150.0, 150.001}) {
            Detector d = Create();
            std::vector<double> window = CleanWindow(250, 250);
            for (int i = 0; i < bad; ++i) window[i * 9 % 250] = VoltsFor(microvolts);
            const Result r = Judge(d.get(), window);
            EXPECT_EQ(r.artifact, bad == 26 && microvolts > 150) << bad << " x " << microvolts;
            EXPECT_EQ(r.quality, 100);
        }
    }

    std::vector<double> alphaOnly(250);
    for (int n = 0; n < 250; ++n) alphaOnly[n] = (50.0 + 40.0 * std::sin(kTwoPi * 10.0 * n / 250)) * 1e-6;
    Detector noBeta = Create();
    const Result r = Judge(noBeta.get(), alphaOnly);
    EXPECT_TRUE(r.artifact);
    EXPECT_EQ(r.quality, 100);
    ArtifactInfo info{};
    ExpectSuccess(ArtifactsMathReadArtifactInfo(noBeta.get(), &info));
    ExpectEvent(info, 10, true, 2);

    // An empty window (ratio 0) and then clean ones: the 0 leaves the history
    // with the 101st ratio.
    Detector d = Create();
    EXPECT_EQ(Judge(d.get(), {}).quality, 0);
    for (int clean = 1; clean <= 100; ++clean) {
        const int32_t quality = Judge(d.get(), CleanWindow(250, 250)).quality;
        if (clean == 1) {
            EXPECT_EQ(quality, 50);
        }
        if (clean == 99) {
            EXPECT_EQ(quality, 99);
        }
        if (clean == 100) {
            EXPECT_EQ(quality, 100);
        }
    }
}

// The configuration is taken as given: a negative amplitude threshold makes
// every sample bad, more than 100 % bad samples allowed never trips, and a
// band-power threshold of 0 makes any window with band power an artifact.
TEST(DetectorReadOuts, SettersTakeAnyValue) {
    struct Case {
        const char* what;
        int amplitudeThreshold, bandPowerThreshold, badSamplesPercent;
        bool artifact;
        int32_t type;
    };
    const Case cases[] = {
        {"every sample bad", -1, 800000, 99, true, 1},
        {"more than every sample allowed", -1, 800000, 1000, false, 0},
        {"band-power threshold 0", 150, 0, 10, true, 2},
    };
    for (const Case& c : cases) {
        Detector d = Create();
        ExpectSuccess(ArtifactsMathInit(d.get(), c.amplitudeThreshold, c.bandPowerThreshold, c.badSamplesPercent, 100));
        EXPECT_EQ(Judge(d.get(), CleanWindow(250, 250)).artifact, c.artifact) << c.what;
        ArtifactInfo info{};
        ExpectSuccess(ArtifactsMathReadArtifactInfo(d.get(), &info));
        EXPECT_EQ(info.artifactType, c.type) << c.what;
    }
}

TEST(DetectorReadOuts, ArrayReadEmptiesTheEventsAndJudgingGoesOn) {
    Detector d = Create();
    Judge(d.get(), std::vector<double>(250, 0.0));
    Judge(d.get(), CleanWindow(250, 250));
    ArtifactInfo infos[3];
    std::memset(infos, 0x77, sizeof infos);
    uint32_t count = 0;
    ExpectSuccess(ArtifactsMathReadArtifactInfoArr(d.get(), infos, &count));
    ASSERT_EQ(count, 2u);
    ExpectEvent(infos[0], 10, true, 1);
    ExpectEvent(infos[1], 20, false, 1);
    // Fields only: the padding and the record behind the last stay as the caller had them.
    for (int i = 0; i < 2; ++i) {
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&infos[i]);
        for (int b = 5; b < 8; ++b) EXPECT_EQ(bytes[b], 0x77);
    }
    EXPECT_EQ(infos[2].position, 0x77777777);
    // Nothing left to copy: a null array is accepted and the count is 0.
    count = 12345;
    ExpectSuccess(ArtifactsMathReadArtifactInfoArr(d.get(), nullptr, &count));
    EXPECT_EQ(count, 0u);
    int32_t size = -1;
    ExpectSuccess(ArtifactsMathReadArtifactInfoArrSize(&size, d.get()));
    EXPECT_EQ(size, 0);
    // Only the list was emptied: the latch, the counter and the history stay.
    ExpectEvent(d->currentArtifact, 20, false, 1);
    EXPECT_EQ(d->qualityHistory.size(), 2u);
    Judge(d.get(), CleanWindow(250, 250));
    const std::vector<ArtifactInfo> events = Events(d.get());
    ASSERT_EQ(events.size(), 1u);
    ExpectEvent(events[0], 30, false, 1);
}

TEST(DetectorReadOuts, ClearDataEmptiesOnlyTheEvents) {
    Detector d = Create();
    Judge(d.get(), std::vector<double>(250, 0.0));  // opens at 10, ratio 0
    ExpectSuccess(ArtifactsMathClearData(d.get()));
    EXPECT_TRUE(Events(d.get()).empty());
    // The open record, the sample counter and the quality history stay.
    ArtifactInfo info{};
    ExpectSuccess(ArtifactsMathReadArtifactInfo(d.get(), &info));
    ExpectEvent(info, 10, true, 1);
    EXPECT_EQ(Judge(d.get(), CleanWindow(250, 250)).quality, 50);
    const std::vector<ArtifactInfo> events = Events(d.get());
    ASSERT_EQ(events.size(), 1u);
    ExpectEvent(events[0], 20, false, 1);
}

// The window function shows in the total of a line between two bins.
TEST(DetectorReadOuts, HannStaysOnceChosen) {
    const std::vector<double> window = CleanWindow(250, 250);
    auto totalAfter = [&](std::initializer_list<OpStatus (*)(ArtifactsMath*)> setters) {
        Detector d = Create();
        for (auto set : setters) ExpectSuccess(set(d.get()));
        Judge(d.get(), window);
        double total = -1.0;
        ExpectSuccess(ArtifactsMathGetTotalPower(d.get(), &total));
        return total;
    };
    const double hamming = totalAfter({ArtifactsMathSetHammingWinSpect});
    const double hann = totalAfter({ArtifactsMathSetHanningWinSpect});
    EXPECT_EQ(totalAfter({}), hamming);  // the default
    EXPECT_GT(std::fabs(hann - hamming), 0.01 * hamming);
    EXPECT_EQ(totalAfter({ArtifactsMathSetHanningWinSpect, ArtifactsMathSetHammingWinSpect}), hann);
}

// ---------------------------------------------------------------------------
// Judging

// Total-power detection against the largest threshold: every window with a
// total above 10 is spectrally clean, so the verdict shows the amplitude test alone.
Detector AmplitudeOnly(const ArtifactSetting& settings, int badSamplesPercent) {
    Detector d = Create(settings);
    ExpectSuccess(ArtifactsMathInit(d.get(), 150, 800000, badSamplesPercent, 100));
    ExpectSuccess(ArtifactsMathSetArtifactDetectByTotalPower(d.get(), INT_MAX));
    return d;
}

TEST(DetectorJudging, BadSampleLimitIsStrict) {
    for (int bad : {0, 25, 26, 250}) {
        Detector d = AmplitudeOnly(DetectorSetting(), 10);
        std::vector<double> window = CleanWindow(250, 250);
        for (int i = 0; i < bad; ++i) window[i * 9 % 250] = 200e-6;
        const Result r = Judge(d.get(), window);
        EXPECT_EQ(r.artifact, bad > 25) << bad;
        ExpectEvent(d->currentArtifact, bad > 25 ? 10 : -1, true, bad > 25 ? 1 : 0);
    }
}

TEST(DetectorJudging, AmplitudeBoundsAreStrict) {
    struct Case {
        double microvolts;
        bool bad;
    };
    const Case cases[] = {{150.0, false}, {-150.0, false}, {150.001, true}, {-150.001, true}, {3.0, false},
                          {-3.0, false},  {2.999, true},   {-2.999, true},  {0.0, true},     {INFINITY, true},
                          {-INFINITY, true}, {NAN, true}};
    for (const Case& c : cases) {
        Detector d = AmplitudeOnly(DetectorSetting(), 0);  // limit 0: one bad sample is an artifact
        std::vector<double> window = CleanWindow(250, 250);
        window[100] = std::isfinite(c.microvolts) ? VoltsFor(c.microvolts) : c.microvolts;
        EXPECT_EQ(Judge(d.get(), window).artifact, c.bad) << c.microvolts;
    }
}

TEST(DetectorJudging, AllZeroWindowIsAnAmplitudeArtifact) {
    for (int count : {1, 100, 250, 600}) {
        Detector d = Create();
        const Result r = Judge(d.get(), std::vector<double>(count, 0.0));
        EXPECT_TRUE(r.artifact) << count;
        ExpectEvent(d->currentArtifact, 10, true, 1);
    }
}

// Bad samples whatever their count: a window of NaN (or infinity) is an
// amplitude artifact of quality 0, like a flat one.
TEST(DetectorJudging, NonFiniteWindowIsAnAmplitudeArtifact) {
    for (double poison : {NAN, INFINITY, -INFINITY}) {
        Detector d = Create();
        const Result r = Judge(d.get(), std::vector<double>(250, poison));
        EXPECT_TRUE(r.artifact) << poison;
        EXPECT_EQ(r.quality, 0) << poison;
        ExpectEvent(d->currentArtifact, 10, true, 1);
    }
}

TEST(DetectorJudging, EmptyWindowIsASpectralArtifact) {
    for (bool byTotalPower : {false, true}) {
        Detector d = Create();
        if (byTotalPower) ExpectSuccess(ArtifactsMathSetArtifactDetectByTotalPower(d.get(), 1000));
        bool artifact = false;
        int32_t quality = -1;
        ExpectSuccess(ArtifactsMathIsArtifactedWin(&artifact, &quality, d.get(), nullptr, 0, false));
        EXPECT_TRUE(artifact);
        EXPECT_EQ(quality, 0);
        ASSERT_EQ(d->qualityHistory.size(), 1u);
        EXPECT_EQ(d->qualityHistory[0], 0.0);
        ExpectEvent(d->currentArtifact, 10, true, 2);
    }
}

TEST(DetectorJudging, ArtifactLatchAndEventRecords) {
    Detector d = Create();
    EXPECT_TRUE(Judge(d.get(), std::vector<double>(250, 0.0)).artifact);  // opens at 10
    EXPECT_TRUE(Judge(d.get(), std::vector<double>(250, 0.0)).artifact);  // stays open
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(Judge(d.get(), CleanWindow(250, 250)).artifact);
    std::vector<ArtifactInfo> events = Events(d.get());
    ASSERT_EQ(events.size(), 4u);
    ExpectEvent(events[0], 10, true, 1);
    ExpectEvent(events[1], 30, false, 1);
    ExpectEvent(events[2], 40, false, 1);
    ExpectEvent(events[3], 50, false, 1);

    // Reading a closing record consumes it: back to idle.
    ArtifactInfo info;
    ExpectSuccess(ArtifactsMathReadArtifactInfo(d.get(), &info));
    ExpectEvent(info, 50, false, 1);
    ExpectSuccess(ArtifactsMathReadArtifactInfo(d.get(), &info));
    ExpectEvent(info, -1, false, 0);
    Judge(d.get(), CleanWindow(250, 250));  // idle and clean: nothing
    EXPECT_TRUE(Events(d.get()).empty());

    // Closed (not read) and then an artifact: stays closed, nothing appended.
    EXPECT_TRUE(Judge(d.get(), std::vector<double>(250, 0.0)).artifact);  // opens at 70, type 1
    Judge(d.get(), CleanWindow(250, 250));                                 // closes at 80
    EXPECT_TRUE(Judge(d.get(), {}).artifact);                              // spectral, but closed: nothing
    events = Events(d.get());
    ASSERT_EQ(events.size(), 2u);
    ExpectEvent(events[0], 70, true, 1);
    ExpectEvent(events[1], 80, false, 1);
    ExpectEvent(d->currentArtifact, 80, false, 1);
    // An open record is read without change.
    ExpectSuccess(ArtifactsMathReadArtifactInfo(d.get(), &info));
    ExpectSuccess(ArtifactsMathReadArtifactInfo(d.get(), &info));
    Judge(d.get(), {});
    ExpectEvent(d->currentArtifact, 100, true, 2);
    ExpectSuccess(ArtifactsMathReadArtifactInfo(d.get(), &info));
    ExpectEvent(info, 100, true, 2);
    ExpectEvent(d->currentArtifact, 100, true, 2);
}

TEST(DetectorJudging, EventListKeepsAtMostFftWindowRecords) {
    // 10 Hz, fftWindow 10: one opening and 15 closing records, the oldest six dropped.
    ArtifactSetting tenHertz = DetectorSetting();
    tenHertz.samplingRate = 10;
    tenHertz.processWinFreq = 5;
    tenHertz.fftWindow = 10;
    Detector d = AmplitudeOnly(tenHertz, 10);
    const std::vector<double> clean(10, 50e-6);
    Judge(d.get(), std::vector<double>(10, 0.0));
    for (int i = 0; i < 15; ++i) EXPECT_FALSE(Judge(d.get(), clean).artifact);
    const std::vector<ArtifactInfo> events = Events(d.get());
    ASSERT_EQ(events.size(), 10u);
    for (int i = 0; i < 10; ++i) ExpectEvent(events[i], 2 * (i + 7), false, 1);
}

// A loud broadband window (up to 1 V) whose total is large enough that an
// integer threshold can sit within 1e-5 of any multiple of it.
std::vector<double> LoudWindow() {
    std::vector<double> w(250);
    uint32_t state = 12345;
    for (double& x : w) {
        state = state * 1664525u + 1013904223u;
        x = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 2.0;
    }
    return w;
}

// A detector that judges by total power only, with a history of one ratio.
Detector ByTotalPower(int threshold, const ArtifactSetting& settings = DetectorSetting()) {
    Detector d = Create(settings);
    ExpectSuccess(ArtifactsMathInit(d.get(), INT_MAX, 800000, 100, 1));
    ExpectSuccess(ArtifactsMathSetArtifactDetectByTotalPower(d.get(), threshold));
    return d;
}

double TotalPower(ArtifactsMath* d) {
    double total = -1.0;
    ExpectSuccess(ArtifactsMathGetTotalPower(d, &total));
    return total;
}

// The quality of one window is the total-power threshold over the window's
// total in percent, 100 once the threshold is larger; judged by total power,
// a ratio below 0.25 is an artifact. The 50 uV sine of the worked example
// below totals 93.04 uV.
TEST(DetectorJudging, QualityOfAKnownTotal) {
    std::vector<double> sine(256);
    for (int n = 0; n < 256; ++n) sine[n] = 50e-6 * std::sin(kTwoPi * 20.0 * n / 256.0);
    struct Case {
        int threshold;
        int32_t quality;
        bool artifact;
    };
    const Case cases[] = {
        {94, 100, false},  // above the total
        {93, 100, false},  // 0.9996
        {46, 49, false},   // 0.4944
        {24, 26, false},   // 0.2580
        {23, 25, true},    // 0.2472: 25 % once rounded, yet below a quarter
        {1, 1, true},      // 0.0107
        {0, 0, true},      // 0
        {-1, 0, true},     // -0.0107, kept at 0
        {-46, 0, true},    // -0.4944, kept at 0
        {INT_MIN, 0, true},
    };
    for (const Case& c : cases) {
        Detector d = ByTotalPower(c.threshold, At256Hz());
        const Result r = Judge(d.get(), sine);
        EXPECT_NEAR(TotalPower(d.get()), 93.04, 0.005);
        EXPECT_EQ(r.quality, c.quality) << c.threshold;
        EXPECT_EQ(r.artifact, c.artifact) << c.threshold;
    }
}

// Thresholds a whole fraction of a loud window's total, rounded up and down
// to integers: the quality is that fraction; a quarter rounded down is just
// below 0.25 (an artifact), rounded up at or above it (clean).
TEST(DetectorJudging, QualityRatioAgainstTheTotalPowerThreshold) {
    Detector probe = ByTotalPower(1);
    Judge(probe.get(), LoudWindow());
    const double total = TotalPower(probe.get());
    ASSERT_GT(total, 1e6);
    ASSERT_LT(total, 4e8);
    struct Case {
        double totalOverThreshold;
        int32_t quality;
        bool artifactUp, artifactDown;
    };
    const Case cases[] = {
        {0.5, 100, false, false}, {1.0, 100, false, false}, {2.0, 50, false, false},
        {4.0, 25, false, true},   {4.4, 23, true, true},
    };
    for (const Case& c : cases) {
        for (bool up : {true, false}) {
            const double target = total / c.totalOverThreshold;
            Detector d = ByTotalPower(static_cast<int>(up ? std::ceil(target) : std::floor(target)));
            const Result r = Judge(d.get(), LoudWindow());
            EXPECT_EQ(r.quality, c.quality) << c.totalOverThreshold;
            EXPECT_EQ(r.artifact, up ? c.artifactUp : c.artifactDown) << c.totalOverThreshold << (up ? " up" : " down");
        }
    }
}

TEST(DetectorJudging, TinyTotalPowerGivesRatioZero) {
    Detector d = AmplitudeOnly(DetectorSetting(), 100);
    const Result r = Judge(d.get(), std::vector<double>(250, 1e-9));
    EXPECT_LT(TotalPower(d.get()), 10.0);
    EXPECT_EQ(r.quality, 0);
    EXPECT_TRUE(r.artifact);  // ratio 0 < 0.25
}

TEST(DetectorJudging, QualityIsTheRoundedMeanOfTheHistory) {
    Detector d = Create();
    // Ratios 1, 0, 0: mean 1/3 -> 33; then 1, 0, 0, 1: 50; 1,0,0,1,1 -> 60.
    const std::vector<int32_t> expected = {100, 50, 33, 50, 60, 67, 71};
    const std::vector<bool> clean = {true, false, false, true, true, true, true};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Result r = clean[i] ? Judge(d.get(), CleanWindow(250, 250)) : Judge(d.get(), {});
        EXPECT_EQ(r.quality, expected[i]) << i;
        EXPECT_EQ(d->qualityPercent, expected[i]);
    }
    // Halves away from zero: 1, 0 -> 50 exactly; 1,1,1,0,0,0,0,0 ... 0.5 -> 50; 0.125 -> 12.5 -> 13.
    Detector half = Create();
    for (int i = 0; i < 7; ++i) Judge(half.get(), {});
    EXPECT_EQ(Judge(half.get(), CleanWindow(250, 250)).quality, 13);
}

TEST(DetectorJudging, ShorterHistoryLengthDoesNotShortenTheHistory) {
    Detector d = Create();
    for (int i = 0; i < 10; ++i) Judge(d.get(), CleanWindow(250, 250));
    ASSERT_EQ(d->qualityHistory.size(), 10u);
    ExpectSuccess(ArtifactsMathInit(d.get(), 150, 800000, 10, 3));
    for (int i = 0; i < 5; ++i) {
        Judge(d.get(), {});
        EXPECT_EQ(d->qualityHistory.size(), 10u);
    }
    // The oldest go first: five zeros among ten ratios.
    EXPECT_EQ(Judge(d.get(), CleanWindow(250, 250)).quality, 50);
}

TEST(DetectorJudging, NonPositiveHistoryLengthKeepsTheHistoryEmpty) {
    for (int length : {0, -5, INT_MIN}) {
        Detector d = Create();
        ExpectSuccess(ArtifactsMathInit(d.get(), 150, 800000, 10, length));
        for (int i = 0; i < 3; ++i) {
            const Result r = Judge(d.get(), CleanWindow(250, 250));
            EXPECT_EQ(r.quality, 0) << length;
            EXPECT_FALSE(r.artifact);
        }
        EXPECT_TRUE(d->qualityHistory.empty());
        EXPECT_EQ(d->qualityPercent, 0.0);
    }
}

TEST(DetectorJudging, NonFiniteSamplesContributeRatioZero) {
    for (double poison : {NAN, INFINITY, -INFINITY}) {
        Detector d = Create();
        Judge(d.get(), CleanWindow(250, 250));
        std::vector<double> window = CleanWindow(250, 250);
        window[17] = poison;
        const Result r = Judge(d.get(), window);
        ASSERT_EQ(d->qualityHistory.size(), 2u);
        EXPECT_EQ(d->qualityHistory[1], 0.0) << poison;
        EXPECT_EQ(r.quality, 50) << poison;
        EXPECT_FALSE(std::isnan(d->qualityPercent));
    }
}

TEST(DetectorJudging, ExtremeThresholdsStayDefined) {
    // The most negative threshold against a small total: the ratio is kept at 0, never below.
    Detector d = Create();
    ExpectSuccess(ArtifactsMathInit(d.get(), INT_MAX, INT_MAX, INT_MAX, 1));
    ExpectSuccess(ArtifactsMathSetArtifactDetectByTotalPower(d.get(), INT_MIN));
    std::vector<double> window(250, 1e-5);
    const Result r = Judge(d.get(), window);
    EXPECT_EQ(d->qualityPercent, 0.0);
    EXPECT_EQ(r.quality, 0);
    EXPECT_TRUE(r.artifact);
}

// Amplitudes from the detector spectrum against the one segment transformed
// by definition (long double), for an even and an odd segment length.
TEST(DetectorSpectrum, AmplitudesMatchTheSegmentTransformedByDefinition) {
    for (int rate : {256, 249}) {
        ArtifactSetting settings = DetectorSetting();
        settings.samplingRate = rate;
        settings.fftWindow = rate;
        Detector d = Create(settings);
        std::vector<double> window(rate);
        for (int n = 0; n < rate; ++n) window[n] = 1e-6 * (30.0 * std::sin(0.37 * n) + 10.0 * std::cos(1.9 * n) + 5.0);
        const std::vector<double> original = window;
        Judge(d.get(), window);
        const int L = d->SegmentLength();
        const int M = L;
        std::vector<long double> x(M, 0.0L);  // frame values (the padding is zero) times the Hamming window
        long double sumW = 0;
        for (int i = 0; i < L; ++i) {
            const long double w = 0.54L - 0.46L * std::cos(2.0L * 3.141592653589793238L * i / (L - 1));
            sumW += w;
            x[i] = (i < rate ? original[i] * 1e6L : 0.0L) * w;
        }
        for (uint64_t j = 0; j < d->binCount; ++j) {
            long double re = 0, im = 0;
            for (int n = 0; n < M; ++n) {
                const long double angle = -2.0L * 3.141592653589793238L * ((j * n) % M) / M;
                re += x[n] * std::cos(angle);
                im += x[n] * std::sin(angle);
            }
            long double p = (re * re + im * im) / (sumW * sumW);
            const bool mirrored = j > 0 && !(M % 2 == 0 && static_cast<int>(j) == M / 2);
            if (mirrored) p *= 2;
            if (j >= d->binsPerHz) p *= 2;
            EXPECT_NEAR(d->amplitudeSpectrum[j], static_cast<double>(std::sqrt(p)), 1e-11) << rate << " bin " << j;
        }
    }
}

TEST(DetectorSpectrum, WorkedExampleTwentyHertzSine) {
    Detector d = Create(At256Hz());
    std::vector<double> window(256);
    for (int n = 0; n < 256; ++n) window[n] = 50e-6 * std::sin(kTwoPi * 20.0 * n / 256.0);
    int below3 = 0;
    for (double x : window) below3 += std::fabs(x * 1e6) < 3.0;
    EXPECT_EQ(below3, 8);  // near the zero crossings; the limit is 25
    const std::vector<double> original = window;

    bool artifact = true;
    int32_t quality = -1;
    ExpectSuccess(ArtifactsMathIsArtifactedWin(&artifact, &quality, d.get(), window.data(), 256, false));
    EXPECT_FALSE(artifact);
    EXPECT_EQ(quality, 100);

    const std::vector<double>& a = d->amplitudeSpectrum;
    EXPECT_NEAR(a[20], 50.0, 1e-3);
    EXPECT_NEAR(a[19], 21.41, 0.005);
    EXPECT_NEAR(a[21], 21.41, 0.005);
    EXPECT_NEAR(a[18], 0.056, 0.0005);
    EXPECT_NEAR(a[22], 0.056, 0.0005);
    double bandPower = 0;
    for (int j = 14; j < 25; ++j) bandPower += a[j] * a[j];
    EXPECT_NEAR(bandPower, 3416.7, 0.05);
    double total = 0;
    ExpectSuccess(ArtifactsMathGetTotalPower(d.get(), &total));
    EXPECT_NEAR(total, 93.04, 0.005);

    // The window filled the frame exactly: the caller's samples were scaled in place.
    for (int n = 0; n < 256; ++n) EXPECT_EQ(window[n], original[n] * 1e6);
}

TEST(DetectorSpectrum, PaddedFrameLeavesTheCallerSamplesAlone) {
    Detector d = Create();
    std::vector<double> window = CleanWindow(250, 250);
    const std::vector<double> original = window;
    bool artifact;
    int32_t quality;
    ExpectSuccess(ArtifactsMathIsArtifactedWin(&artifact, &quality, d.get(), window.data(), 250, false));
    EXPECT_EQ(window, original);
    // More samples than fftWindow: only the first fftWindow enter the spectrum.
    Detector longer = Create();
    std::vector<double> extended = original;
    extended.resize(400, 1.0);
    ExpectSuccess(ArtifactsMathIsArtifactedWin(&artifact, &quality, longer.get(), extended.data(), 400, false));
    EXPECT_EQ(longer->amplitudeSpectrum, d->amplitudeSpectrum);
}

TEST(DetectorSpectrum, SineOnABinCentreHasItsAmplitude) {
    // 2048-point frame at 256 Hz, 20 Hz sine of 80 uV: bin 160.
    ArtifactSetting settings = DetectorSetting();
    settings.samplingRate = 256;
    settings.fftWindow = 2048;
    Detector d = Create(settings);
    std::vector<double> window(2048);
    for (int n = 0; n < 2048; ++n) window[n] = 80e-6 * std::sin(kTwoPi * 20.0 * n / 256.0);
    Judge(d.get(), window);
    EXPECT_NEAR(d->amplitudeSpectrum[160], 80.0, 1e-5);
}

}  // namespace
