// What the library accepts: the table of settings (QuelvanGetSettingBounds),
// the check createMathLib makes (QuelvanCheckMathLibSettings) and the FFT
// length of a window (QuelvanGetFftLength).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "quelvan.h"
#include "settings_test_support.h"

using Quelvan::Testing::ArtifactDetection;
using Quelvan::Testing::Averaging;
using Quelvan::Testing::BipolarEngine;
using Quelvan::Testing::ChannelsEngine;
using Quelvan::Testing::DetectorSetting;

namespace {

// A double holds each int32 value exactly, so bounds at the integer limits can be compared for
// equality.
constexpr double kInt32Lowest = std::numeric_limits<int32_t>::min();
constexpr double kInt32Highest = std::numeric_limits<int32_t>::max();

// Collects rows from index 0 upward until an index is refused. The length is not asked for
// anywhere: the loop ends because an index past the last row returns false.
std::vector<SettingBounds> Table() {
    std::vector<SettingBounds> rows;
    for (int32_t index = 0;; ++index) {
        SettingBounds row{};
        OpStatus status;
        if (!QuelvanGetSettingBounds(index, &row, &status)) break;
        rows.push_back(row);
    }
    return rows;
}

// Every field of the four records and the calibration length, with the bounds
// the header documents (kind 0 integer, 1 boolean).
struct Documented {
    const char* record;
    const char* field;
    double lowest, highest;
    int32_t kind;
};
// The order is part of the expectation: row i of the library is compared with entry i here, and a
// later test takes the calibration length with back(). Limits that depend on other fields, such as
// fftWindow at a given rate, are not listed here but in the cases of the check.
const Documented kDocumented[] = {
    {"MathLibSetting", "samplingRate", 0, 100000, 0},
    {"MathLibSetting", "processWinFreq", 5, 25, 0},
    {"MathLibSetting", "fftWindow", 0, 262144, 0},
    {"MathLibSetting", "skipSeconds", 4, 6, 0},
    {"MathLibSetting", "bipolarMode", 0, 1, 1},
    {"MathLibSetting", "channelCount", 1, 1024, 0},
    {"MathLibSetting", "analysisChannel", 0, 1023, 0},
    {"ArtifactDetectSetting", "amplitudeThreshold", 50, 120, 0},
    {"ArtifactDetectSetting", "badSamplesPercent", 20, 70, 0},
    {"ArtifactDetectSetting", "bandPowerThreshold", 600000, kInt32Highest, 0},
    {"ArtifactDetectSetting", "totalPowerThreshold", kInt32Lowest, kInt32Highest, 0},
    {"ArtifactDetectSetting", "sequenceSeconds", 4, kInt32Highest, 0},
    {"ArtifactDetectSetting", "detectByTotalPower", 0, 1, 1},
    {"ArtifactDetectSetting", "useHanning", 0, 1, 1},
    {"ArtifactDetectSetting", "useHamming", 0, 1, 1},
    {"ArtifactDetectSetting", "qualityHistoryLength", kInt32Lowest, kInt32Highest, 0},
    {"MentalAndSpectralSetting", "mentalAverageSeconds", 1, 4, 0},
    {"MentalAndSpectralSetting", "spectralAverageSeconds", 1, 4, 0},
    {"ArtifactSetting", "samplingRate", 0, 100000, 0},
    {"ArtifactSetting", "processWinFreq", 5, 25, 0},
    {"ArtifactSetting", "fftWindow", 0, 262144, 0},
    {"MathLibSetCallibrationLength", "seconds", 1, 86400, 0},
};

TEST(SettingBounds, TableListsEverySettingWithItsDocumentedBounds) {
    const std::vector<SettingBounds> rows = Table();
    // Stops the test on a length mismatch, since the loop below indexes kDocumented by row number.
    ASSERT_EQ(rows.size(), std::size(kDocumented));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SettingBounds& row = rows[i];
        ASSERT_TRUE(row.record != nullptr && row.field != nullptr && row.rule != nullptr) << i;
        SCOPED_TRACE(std::string(row.record) + "." + row.field);
        EXPECT_STREQ(row.record, kDocumented[i].record);
        EXPECT_STREQ(row.field, kDocumented[i].field);
        EXPECT_GT(std::strlen(row.rule), 10u);
        EXPECT_EQ(row.lowest, kDocumented[i].lowest);
        EXPECT_EQ(row.highest, kDocumented[i].highest);
        EXPECT_EQ(row.kind, kDocumented[i].kind);
        EXPECT_EQ(row.reserved, 0);
    }
    // Rules name the fields they depend on.
    EXPECT_NE(std::string(rows[2].rule).find("samplingRate"), std::string::npos);
    // Row 6 is analysisChannel, whose highest value is channelCount - 1; row 2 above is fftWindow,
    // whose range scales with samplingRate.
    EXPECT_NE(std::string(rows[6].rule).find("channelCount"), std::string::npos);
}

TEST(SettingBounds, IndexOutsideTheTableIsRefused) {
    const int32_t count = static_cast<int32_t>(std::size(kDocumented));
    // The table has 22 rows, so 22 is the first index past the end; -1 and the int32 limits cover
    // both far sides.
    for (int32_t index : {-1, count, count + 1, std::numeric_limits<int32_t>::min(),
                          std::numeric_limits<int32_t>::max()}) {
        SettingBounds row{};
        // A marker value: a refused call must leave the caller's row as it was.
        row.lowest = 42;
        OpStatus status;
        EXPECT_FALSE(QuelvanGetSettingBounds(index, &row, &status)) << index;
        EXPECT_EQ(status.errorCode, 1u);
        EXPECT_STREQ(status.message, "No such setting!");
        EXPECT_EQ(row.lowest, 42);
    }
    OpStatus status;
    // Index 0 is valid, so the null row is the one cause left for the refusal.
    EXPECT_FALSE(QuelvanGetSettingBounds(0, nullptr, &status));
    EXPECT_STREQ(status.message, "Output pointer is null!");
}

// The calibration length row is the setter's rule.
TEST(SettingBounds, CalibrationLengthRowIsTheSettersRule) {
    // With the bounds 1 and 86400 the setter must take both and refuse 0 and 86401, so a change to
    // the table or the setter alone shows up here.
    const SettingBounds row = Table().back();
    OpStatus status;
    MathLib* engine = createMathLib(BipolarEngine(), ArtifactDetection(), Averaging(), &status);
    ASSERT_NE(engine, nullptr);
    const auto lowest = static_cast<int32_t>(row.lowest), highest = static_cast<int32_t>(row.highest);
    for (int32_t seconds : {lowest, highest}) EXPECT_TRUE(MathLibSetCallibrationLength(engine, seconds, &status));
    for (int32_t seconds : {lowest - 1, highest + 1}) EXPECT_FALSE(MathLibSetCallibrationLength(engine, seconds, &status));
    EXPECT_TRUE(freeMathLib(engine, &status));
}

// Starts from three records that createMathLib accepts, so a case changes just the fields it is
// about and a refusal can be traced to them.
struct Settings {
    MathLibSetting m = BipolarEngine();
    ArtifactDetectSetting a = ArtifactDetection();
    MentalAndSpectralSetting s = Averaging();
};

// The check and createMathLib over good and bad settings: the same outcome and
// message, and the broken field with its bounds among the other fields.
TEST(SettingBounds, CheckAgreesWithCreateMathLibAndNamesTheField) {
    // One change to the usual settings and the expected verdict. lowest and highest are the limits
    // in force for these very settings, not the table's: at 250 Hz a window may hold 1 to 8 s,
    // hence 250 to 2000, where the table says 0 to 262144. Accepted cases leave them unused.
    struct Case {
        const char* name;
        void (*change)(Settings&);
        const char* message;  // null: accepted
        const char* record;
        const char* field;
        double lowest, highest;
    };
    const char* kMathLib = "Wrong settings for MathLibSetting!";
    const char* kDetect = "Wrong settings for ArtifactDetectSetting!";
    const char* kMental = "Wrong settings for Mental & Spectral Settings";
    const Case cases[] = {
        {"usual", [](Settings&) {}, nullptr, nullptr, nullptr, 0, 0},
        {"bounds at their edges",
         [](Settings& x) {
             // The rate is chosen to fit the longest window: 32768 Hz * 8 s = 262144 samples, a
             // power of two and so its own FFT length.
             x.m.samplingRate = 32768;
             x.m.processWinFreq = 5;
             x.m.fftWindow = 262144;
             x.m.skipSeconds = 6;
             x.a.amplitudeThreshold = 50;
             x.a.badSamplesPercent = 70;
             x.a.bandPowerThreshold = 600000;
             x.a.sequenceSeconds = 4;
             x.a.qualityHistoryLength = std::numeric_limits<int32_t>::min();
             x.a.totalPowerThreshold = -1;
             x.s.mentalAverageSeconds = 4;
             x.s.spectralAverageSeconds = 1;
         },
         nullptr, nullptr, nullptr, 0, 0},
        {"last analysis channel",
         [](Settings& x) {
             x.m = ChannelsEngine(8);
             x.m.analysisChannel = 7;
         },
         nullptr, nullptr, nullptr, 0, 0},
        {"rate above 100000", [](Settings& x) { x.m.samplingRate = 100001; }, kMathLib, "MathLibSetting",
         "samplingRate", 0, 100000},
        {"4 windows a second", [](Settings& x) { x.m.processWinFreq = 4; }, kMathLib, "MathLibSetting",
         "processWinFreq", 5, 25},
        {"window above 8 s", [](Settings& x) { x.m.fftWindow = 2001; }, kMathLib, "MathLibSetting", "fftWindow", 250,
         2000},
        {"window below 1 s", [](Settings& x) { x.m.fftWindow = 249; }, kMathLib, "MathLibSetting", "fftWindow", 250,
         2000},
        {"window without an FFT length",
         [](Settings& x) {
             // 140000 samples are 7 s, inside the reported 20000 to 160000, yet refused: the next
             // power of two, 262144, exceeds the window by 122144, more than the FFT rule allows.
             // A value can thus lie between the reported bounds and still break the field's rule.
             x.m.samplingRate = 20000;
             x.m.fftWindow = 140000;
         },
         kMathLib, "MathLibSetting", "fftWindow", 20000, 160000},
        {"rate below processWinFreq",
         [](Settings& x) {
             // The 40-sample window is 2 s at 20 Hz and within its own limits. What breaks is a
             // rate lower than the usual 25 windows per second, and that 25 becomes the lowest
             // rate reported.
             x.m.samplingRate = 20;
             x.m.fftWindow = 40;
         },
         kMathLib, "MathLibSetting", "samplingRate", 25, 100000},
        {"skip 7 s", [](Settings& x) { x.m.skipSeconds = 7; }, kMathLib, "MathLibSetting", "skipSeconds", 4, 6},
        {"no channel", [](Settings& x) { x.m.channelCount = 0; }, kMathLib, "MathLibSetting", "channelCount", 1,
         1024},
        {"1025 channels", [](Settings& x) { x.m = ChannelsEngine(1025); }, kMathLib, "MathLibSetting", "channelCount",
         1, 1024},
        {"analysis channel 4 of 4",
         [](Settings& x) {
             x.m = ChannelsEngine(4);
             // Channels count from 0, so with 4 of them the count itself is the first index
             // refused.
             x.m.analysisChannel = 4;
         },
         kMathLib, "MathLibSetting", "analysisChannel", 0, 3},
        {"analysis channel -1", [](Settings& x) { x.m.analysisChannel = -1; }, kMathLib, "MathLibSetting",
         "analysisChannel", 0, 0},
        {"amplitude 121 uV", [](Settings& x) { x.a.amplitudeThreshold = 121; }, kDetect, "ArtifactDetectSetting",
         "amplitudeThreshold", 50, 120},
        {"19 percent", [](Settings& x) { x.a.badSamplesPercent = 19; }, kDetect, "ArtifactDetectSetting",
         "badSamplesPercent", 20, 70},
        {"band power 599999", [](Settings& x) { x.a.bandPowerThreshold = 599999; }, kDetect, "ArtifactDetectSetting",
         "bandPowerThreshold", 600000, kInt32Highest},
        {"sequence 3 s", [](Settings& x) { x.a.sequenceSeconds = 3; }, kDetect, "ArtifactDetectSetting",
         "sequenceSeconds", 4, kInt32Highest},
        {"mental 5 s", [](Settings& x) { x.s.mentalAverageSeconds = 5; }, kMental, "MentalAndSpectralSetting",
         "mentalAverageSeconds", 1, 4},
        {"spectral 0 s", [](Settings& x) { x.s.spectralAverageSeconds = 0; }, kMental, "MentalAndSpectralSetting",
         "spectralAverageSeconds", 1, 4},
        {"two records broken: the first is named",
         [](Settings& x) {
             // Broken from the last record to the first, so the expected name follows from the
             // order of checking and not from the order of these assignments: MathLibSetting comes
             // before the other two.
             x.s.mentalAverageSeconds = 0;
             x.a.amplitudeThreshold = 0;
             x.m.skipSeconds = 0;
         },
         kMathLib, "MathLibSetting", "skipSeconds", 4, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings x;
        c.change(x);
        OpStatus created;
        // createMathLib serves as the reference; the check then sees the same three records, and
        // its outcome, code and message must match.
        MathLib* engine = createMathLib(x.m, x.a, x.s, &created);
        OpStatus checked;
        SettingBounds broken{};
        // No case expects a bound of -42, so an untouched record can be told from a written one.
        broken.lowest = -42;
        const bool ok = QuelvanCheckMathLibSettings(x.m, x.a, x.s, &broken, &checked);
        EXPECT_EQ(ok, engine != nullptr);
        EXPECT_EQ(checked.success, created.success);
        EXPECT_EQ(checked.errorCode, created.errorCode);
        EXPECT_STREQ(checked.message, created.message);
        // An accepted case hands back an engine that the test has to free.
        if (engine != nullptr) {
            OpStatus freed;
            EXPECT_TRUE(freeMathLib(engine, &freed));
        }
        if (c.message == nullptr) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(broken.lowest, -42);  // untouched
            continue;
        }
        EXPECT_STREQ(checked.message, c.message);
        ASSERT_TRUE(broken.record != nullptr && broken.field != nullptr && broken.rule != nullptr);
        EXPECT_STREQ(broken.record, c.record);
        EXPECT_STREQ(broken.field, c.field);
        EXPECT_EQ(broken.lowest, c.lowest);
        EXPECT_EQ(broken.highest, c.highest);
        // Without a record for the field the outcome is the same.
        OpStatus again;
        EXPECT_FALSE(QuelvanCheckMathLibSettings(x.m, x.a, x.s, nullptr, &again));
        EXPECT_STREQ(again.message, c.message);
    }
}

// A sampling rate of 0 passes the check, as it passes createMathLib's; the
// detectors refuse it then.
TEST(SettingBounds, RateZeroPassesTheCheckAndFailsInTheDetectors) {
    // The window goes to 0 along with the rate: 1 to 8 s at rate 0 is the range 0 to 0, which the
    // usual 500 would miss. Rate 0 is also exempt from the processWinFreq minimum that refuses 20
    // Hz above.
    Settings x;
    x.m.samplingRate = 0;
    x.m.fftWindow = 0;
    OpStatus status;
    EXPECT_TRUE(QuelvanCheckMathLibSettings(x.m, x.a, x.s, nullptr, &status));
    EXPECT_EQ(createMathLib(x.m, x.a, x.s, &status), nullptr);
    // The code is 1002 and not the 1 of a settings refusal, which tells the two kinds of failure
    // apart.
    EXPECT_EQ(status.errorCode, 1002u);
}

// The detector keeps the window rules without the engine's own: a rate below
// processWinFreq is taken.
TEST(SettingBounds, DetectorTakesTheWindowRows) {
    struct Case {
        int32_t samplingRate, processWinFreq, fftWindow;
        bool accepted;
    };
    // Neighbouring cases separate the rules. 140000 at 20000 Hz is 7 s but has no FFT length;
    // 162145 has one, 262144, but exceeds 8 s at 20000 Hz (160000 samples) and fits at 40000 Hz.
    // Rate 3 with 5 windows per second is accepted here, though the engine's check would refuse
    // it.
    const Case cases[] = {
        {250, 25, 250, true},     {250, 25, 2000, true},   {250, 25, 2001, false}, {250, 25, 249, false},
        {100000, 5, 100000, true}, {100001, 5, 100001, false}, {3, 5, 3, true},  {250, 26, 250, false},
        {20000, 25, 140000, false}, {20000, 25, 162145, false}, {40000, 25, 162145, true},
    };
    for (const Case& c : cases) {
        ArtifactSetting setting = DetectorSetting();
        setting.samplingRate = c.samplingRate;
        setting.processWinFreq = c.processWinFreq;
        setting.fftWindow = c.fftWindow;
        OpStatus status;
        ArtifactsMath* detector = createArtifactsMath(0, setting, &status);
        EXPECT_EQ(detector != nullptr, c.accepted) << c.samplingRate << " " << c.processWinFreq << " " << c.fftWindow;
        if (!c.accepted) {
            EXPECT_STREQ(status.message, "Wrong settings for ArtifactSetting!");
        }
        // The expectations above do not end the test, so a detector created against expectation is
        // freed too.
        if (detector != nullptr) freeArtifactsMath(detector);
    }
}

// The FFT length: the smallest power of two from 32 on that is at least the
// window and exceeds it by less than 100000.
TEST(SettingBounds, FftLengthOfAWindow) {
    struct Case {
        int32_t fftWindow;
        int32_t length;  // 0: none
    };
    // The cases sit on both sides of the limits. 162144 is exactly 100000 short of 262144 and is
    // refused, while 162145 is 99999 short and passes. 131072 is a power of two itself, but 131073
    // is 131071 short of the next. 524278 is just 10 below 524288 and still has none: 262144 is
    // the longest length expected.
    const Case cases[] = {
        {1, 32},           {32, 32},          {33, 64},         {250, 256},       {256, 256},
        {257, 512},        {500, 512},        {2000, 2048},     {131072, 131072}, {131073, 0},
        {162144, 0},       {162145, 262144},  {262144, 262144}, {262145, 0},      {524278, 0},
        {0, 0},            {-1, 0},           {std::numeric_limits<int32_t>::max(), 0},
    };
    for (const Case& c : cases) {
        // -7 cannot be an FFT length, so it shows whether a refused call wrote to the output.
        int32_t length = -7;
        OpStatus status;
        const bool found = QuelvanGetFftLength(c.fftWindow, &length, &status);
        EXPECT_EQ(found, c.length != 0) << c.fftWindow;
        if (c.length != 0) {
            EXPECT_EQ(length, c.length) << c.fftWindow;
        } else {
            EXPECT_EQ(length, -7);
            EXPECT_EQ(status.errorCode, 1u);
            EXPECT_STREQ(status.message, "No FFT length for this window!");
        }
    }
    OpStatus status;
    // 250 has a length, 256, so the null pointer is what the call refuses.
    EXPECT_FALSE(QuelvanGetFftLength(250, nullptr, &status));
    EXPECT_STREQ(status.message, "Output pointer is null!");
}

}  // namespace
