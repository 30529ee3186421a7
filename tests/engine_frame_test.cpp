/*
 * Tests the frame around the engine's exports: how they refuse null handles, null outputs, bad
 * settings and wrong pushes, and how exceptions become a status. Most checks start from a status
 * filled with a byte pattern, so that the success flag, the code and the whole message buffer are
 * seen to be written. Tables of named lambdas drive the exports, and the settings table spoils a
 * fresh set of valid records for each case. Exception translation is tested by calling
 * RunEngineExport directly with an empty engine type. Engines are raw pointers here, and each test
 * that creates one also releases it through freeMathLib.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/ExportFrame.h"
#include "quelvan.h"
#include "settings_test_support.h"

namespace {

using Quelvan::Rejection;
using Quelvan::Engine::DetectorFailure;
using Quelvan::Engine::RunEngineExport;

// The engine exports that take a handle, as the export list names them.
std::vector<std::string> EngineExportsTakingAHandle() {
    // Read at run time from the source tree. If the file cannot be opened the result is empty, and
    // the comparison with the table of calls fails instead of passing unnoticed.
    std::ifstream list(QUELVAN_SOURCE_DIR "/tests/exports.txt");
    std::vector<std::string> names;
    for (std::string line; std::getline(list, line);) {
        // rfind with position 0 matches only at the start of the line. createMathLib is thereby
        // left out, as it returns a handle instead of taking one, and freeMathLib has to be named
        // on its own.
        if (line.rfind("MathLib", 0) == 0 || line == "freeMathLib") names.push_back(line);
    }
    // Sorting makes the order in the file irrelevant; a name listed twice stays twice and would
    // still cause a mismatch.
    std::sort(names.begin(), names.end());
    return names;
}

// Fills the status with a pattern no export produces: the code becomes 0x5a5a5a5a and the message
// has no terminating zero, so a field that an export forgets to write cannot pass for a valid one.
OpStatus Garbage() {
    OpStatus s;
    std::memset(&s, 0x5a, sizeof s);
    return s;
}

// True only if the message is the text followed by zeros up to the end of the buffer. A plain
// string comparison would stop at the first zero and miss pattern bytes left behind it. The text
// must not be longer than the buffer, because memcmp reads its full length from there.
bool MessageIs(const OpStatus& s, const char* text) {
    const std::size_t n = std::strlen(text);
    if (std::memcmp(s.message, text, n) != 0) return false;
    // For an empty text this loop covers the whole buffer, so a success must have cleared every
    // byte of it.
    for (std::size_t i = n; i < sizeof s.message; ++i)
        if (s.message[i] != 0) return false;
    return true;
}

// Base record for the cases below, in bipolar mode. The 5 skipped seconds sit in the middle of the
// accepted range 4 to 6, so a case that changes another field is not refused because of this one.
MathLibSetting ValidMathLib() {
    MathLibSetting m = Quelvan::Testing::BipolarEngine();
    m.skipSeconds = 5;
    return m;
}
ArtifactDetectSetting ValidArtifacts() { return Quelvan::Testing::ArtifactDetection(); }
// Both averages are set to 2 seconds, inside the accepted range 1 to 4.
MentalAndSpectralSetting ValidMental() {
    MentalAndSpectralSetting s = Quelvan::Testing::Averaging();
    s.mentalAverageSeconds = 2;
    s.spectralAverageSeconds = 2;
    return s;
}

// Every export that takes an engine handle, called with a null handle and
// outputs filled with sentinels that must survive.
struct NullCall {
    // In the null-handle table this must be the exact export name, since it is compared with the
    // export list. In the null-output table a further word may say which argument is null.
    const char* name;
    // Receives the status to fill and returns the export's own result. The lambdas capture the
    // test's local variables by reference, so they may only run while that test is running.
    std::function<bool(OpStatus*)> call;
};

// Calls each export in the table with a null handle but otherwise usable arguments, so the refusal
// can only be about the handle. The table is first matched against the export list, which makes a
// newly listed handle-taking export fail here until it has a row.
TEST(EngineFrame, EveryExportRejectsANullHandleAndWritesNoOutput) {
    // These two and the records below are shared by many rows. Their values are ones a real answer
    // would hardly have, so a stray write stays visible until the checks after the loop.
    int32_t i32 = -12345, i32b = -12345;
    // Starts as true, so an export that cleared its answer before refusing would be noticed.
    bool flag = true;
    BipolarSample sample{1.0, 2.0};
    double channel[1] = {1.0};
    double* channels[1] = {channel};
    SpectralDataPercents percents{-1, -1, -1, -1, -1};
    RawSpectralVals raw{-1, -1};
    MentalData mental{-1, -1, -1, -1};
    CalibrationVals calibration{-1, -1};
    WindowInfo window{-1, -1, -1, 0, -1};
    ChannelState channelState{-1, -1, -1, -1};
    std::size_t taken = 12345;
    const std::vector<NullCall> calls = {
        {"freeMathLib", [&](OpStatus* s) { return freeMathLib(nullptr, s); }},
        {"MathLibPushData", [&](OpStatus* s) { return MathLibPushData(nullptr, &sample, 1, s); }},
        {"MathLibPushDataArr", [&](OpStatus* s) { return MathLibPushDataArr(nullptr, channels, 1, s); }},
        {"MathLibPushDataAndProcess",
         [&](OpStatus* s) { return MathLibPushDataAndProcess(nullptr, &sample, 1, 0, &taken, s); }},
        {"MathLibPushDataArrAndProcess",
         [&](OpStatus* s) { return MathLibPushDataArrAndProcess(nullptr, channels, 1, 0, &taken, s); }},
        {"MathLibProcessDataArr", [&](OpStatus* s) { return MathLibProcessDataArr(nullptr, s); }},
        {"MathLibProcessWindow", [&](OpStatus* s) { return MathLibProcessWindow(nullptr, s); }},
        {"MathLibProcessData", [&](OpStatus* s) { return MathLibProcessData(nullptr, 0, s); }},
        {"MathLibReadSpectralDataPercentsArr",
         [&](OpStatus* s) { return MathLibReadSpectralDataPercentsArr(nullptr, &percents, &i32, s); }},
        {"MathLibReadSpectralDataPercentsArrSize",
         [&](OpStatus* s) { return MathLibReadSpectralDataPercentsArrSize(nullptr, &i32, s); }},
        {"MathLibReadRawSpectralVals", [&](OpStatus* s) { return MathLibReadRawSpectralVals(nullptr, &raw, s); }},
        {"MathLibReadMentalDataArr", [&](OpStatus* s) { return MathLibReadMentalDataArr(nullptr, &mental, &i32, s); }},
        {"MathLibReadMentalDataArrSize", [&](OpStatus* s) { return MathLibReadMentalDataArrSize(nullptr, &i32, s); }},
        {"MathLibReadWindowInfoArr", [&](OpStatus* s) { return MathLibReadWindowInfoArr(nullptr, &window, &i32, s); }},
        {"MathLibReadWindowInfoArrSize", [&](OpStatus* s) { return MathLibReadWindowInfoArrSize(nullptr, &i32, s); }},
        {"MathLibReadAverageMentalData",
         [&](OpStatus* s) { return MathLibReadAverageMentalData(nullptr, 3, &mental, s); }},
        {"MathLibReadCalibrationVals",
         [&](OpStatus* s) { return MathLibReadCalibrationVals(nullptr, &calibration, s); }},
        {"MathLibCalibrationFinished", [&](OpStatus* s) { return MathLibCalibrationFinished(nullptr, &flag, s); }},
        {"MathLibGetCallibrationPercents",
         [&](OpStatus* s) { return MathLibGetCallibrationPercents(nullptr, &i32, s); }},
        {"MathLibIsArtifactedLeft", [&](OpStatus* s) { return MathLibIsArtifactedLeft(nullptr, &flag, s); }},
        {"MathLibIsArtifactedRight", [&](OpStatus* s) { return MathLibIsArtifactedRight(nullptr, &flag, s); }},
        {"MathLibIsBothSidesArtifacted", [&](OpStatus* s) { return MathLibIsBothSidesArtifacted(nullptr, &flag, s); }},
        {"MathLibIsArtifactedSequence", [&](OpStatus* s) { return MathLibIsArtifactedSequence(nullptr, &flag, s); }},
        {"MathLibGetEEGQuality", [&](OpStatus* s) { return MathLibGetEEGQuality(nullptr, &i32, &i32b, s); }},
        {"MathLibReadChannelStates",
         [&](OpStatus* s) { return MathLibReadChannelStates(nullptr, &channelState, &i32, s); }},
        {"MathLibIsArtifactedWin", [&](OpStatus* s) { return MathLibIsArtifactedWin(nullptr, 0, false, &flag, s); }},
        {"MathLibSetCallibrationLength", [&](OpStatus* s) { return MathLibSetCallibrationLength(nullptr, 3, s); }},
        {"MathLibStartCalibration", [&](OpStatus* s) { return MathLibStartCalibration(nullptr, s); }},
        {"MathLibSetMentalEstimationMode",
         [&](OpStatus* s) { return MathLibSetMentalEstimationMode(nullptr, true, s); }},
        {"MathLibSetPrioritySide", [&](OpStatus* s) { return MathLibSetPrioritySide(nullptr, 1, s); }},
        {"MathLibSetSkipWinsAfterArtifact",
         [&](OpStatus* s) { return MathLibSetSkipWinsAfterArtifact(nullptr, 3, s); }},
        {"MathLibSetSpectNormalizationByBandsWidth",
         [&](OpStatus* s) { return MathLibSetSpectNormalizationByBandsWidth(nullptr, false, s); }},
        {"MathLibSetSpectNormalizationByCoeffs",
         [&](OpStatus* s) { return MathLibSetSpectNormalizationByCoeffs(nullptr, true, s); }},
        {"MathLibSetSquaredSpectrum", [&](OpStatus* s) { return MathLibSetSquaredSpectrum(nullptr, false, s); }},
        {"MathLibSetWeightsForSpectra",
         [&](OpStatus* s) { return MathLibSetWeightsForSpectra(nullptr, 1, 2, 3, 4, 5, s); }},
        {"MathLibSetZeroSpectWaves",
         [&](OpStatus* s) { return MathLibSetZeroSpectWaves(nullptr, true, 1, 1, 1, 1, 1, s); }},
        {"MathLibSetHammingWinSpect", [&](OpStatus* s) { return MathLibSetHammingWinSpect(nullptr, s); }},
        {"MathLibSetHanningWinSpect", [&](OpStatus* s) { return MathLibSetHanningWinSpect(nullptr, s); }},
        {"MathLibUseInternalFilters", [&](OpStatus* s) { return MathLibUseInternalFilters(nullptr, false, s); }},
        {"MathLibSetRateMatchedFilters",
         [&](OpStatus* s) { return MathLibSetRateMatchedFilters(nullptr, true, s); }},
        {"MathLibSetWorkerThreads", [&](OpStatus* s) { return MathLibSetWorkerThreads(nullptr, 2, s); }},
    };
    // Every engine export that takes a handle is in the table.
    std::vector<std::string> called;
    // Names are compared as sorted lists, so rows may stand in any order, but each export needs
    // exactly one row.
    for (const NullCall& c : calls) called.push_back(c.name);
    std::sort(called.begin(), called.end());
    EXPECT_EQ(called, EngineExportsTakingAHandle());
    for (const NullCall& c : calls) {
        // The pattern is renewed before each call; otherwise the status of the previous row, which
        // has the same code and text, would satisfy the checks.
        OpStatus status = Garbage();
        EXPECT_FALSE(c.call(&status)) << c.name;
        EXPECT_FALSE(status.success) << c.name;
        EXPECT_EQ(status.errorCode, 1u) << c.name;
        EXPECT_TRUE(MessageIs(status, "MathLib pointer is null!")) << c.name;
    }
    // One look after the loop is enough because the sentinels are never reset between calls. A
    // failure here says that some export wrote its output, not which one.
    EXPECT_EQ(i32, -12345);
    EXPECT_EQ(i32b, -12345);
    EXPECT_TRUE(flag);
    EXPECT_EQ(percents.alpha, -1);
    EXPECT_EQ(raw.alpha, -1);
    EXPECT_EQ(mental.relBetaLevel, -1);
    EXPECT_EQ(calibration.beta, -1);
    EXPECT_EQ(window.endSample, -1);
    EXPECT_EQ(channelState.quality, -1);
    EXPECT_EQ(taken, 12345u);
}

// Uses a real engine, so the handle check passes and the null output is what gets refused. No
// samples have been pushed: the refusal must not depend on there being results to read.
TEST(EngineFrame, ReadOutsRefuseANullOutputAndChangeNothing) {
    OpStatus status = Garbage();
    MathLib* engine = createMathLib(ValidMathLib(), ValidArtifacts(), ValidMental(), &status);
    ASSERT_NE(engine, nullptr);
    // Goes in as the other side of the quality read-out, whose two outputs are tested with one
    // null at a time. It must stay untouched, so the export has to check both pointers before
    // writing either.
    int32_t sentinel = -12345;
    // Paired with the null arrays. It must be above zero, since a request for no records is
    // allowed to come without an array, and it must still be 5 after the refusals.
    int32_t wanted = 5;
    // This array and the ones below have room for only a few records, which is enough because the
    // rows that pass them pass a null count.
    MentalData mental[1];
    SpectralDataPercents percents[1];
    WindowInfo windows[1];
    ChannelState states[2];
    const std::vector<NullCall> calls = {
        {"MathLibReadSpectralDataPercentsArr count",
         [&](OpStatus* s) { return MathLibReadSpectralDataPercentsArr(engine, percents, nullptr, s); }},
        {"MathLibReadSpectralDataPercentsArr array",
         [&](OpStatus* s) { return MathLibReadSpectralDataPercentsArr(engine, nullptr, &wanted, s); }},
        {"MathLibReadSpectralDataPercentsArrSize",
         [&](OpStatus* s) { return MathLibReadSpectralDataPercentsArrSize(engine, nullptr, s); }},
        {"MathLibReadRawSpectralVals", [&](OpStatus* s) { return MathLibReadRawSpectralVals(engine, nullptr, s); }},
        {"MathLibReadMentalDataArr count", [&](OpStatus* s) { return MathLibReadMentalDataArr(engine, mental, nullptr, s); }},
        {"MathLibReadMentalDataArr array",
         [&](OpStatus* s) { return MathLibReadMentalDataArr(engine, nullptr, &wanted, s); }},
        {"MathLibReadMentalDataArrSize", [&](OpStatus* s) { return MathLibReadMentalDataArrSize(engine, nullptr, s); }},
        {"MathLibReadWindowInfoArr count", [&](OpStatus* s) { return MathLibReadWindowInfoArr(engine, windows, nullptr, s); }},
        {"MathLibReadWindowInfoArr array",
         [&](OpStatus* s) { return MathLibReadWindowInfoArr(engine, nullptr, &wanted, s); }},
        {"MathLibReadWindowInfoArrSize", [&](OpStatus* s) { return MathLibReadWindowInfoArrSize(engine, nullptr, s); }},
        {"MathLibReadAverageMentalData", [&](OpStatus* s) { return MathLibReadAverageMentalData(engine, 1, nullptr, s); }},
        {"MathLibReadCalibrationVals", [&](OpStatus* s) { return MathLibReadCalibrationVals(engine, nullptr, s); }},
        {"MathLibCalibrationFinished", [&](OpStatus* s) { return MathLibCalibrationFinished(engine, nullptr, s); }},
        {"MathLibGetCallibrationPercents", [&](OpStatus* s) { return MathLibGetCallibrationPercents(engine, nullptr, s); }},
        {"MathLibIsArtifactedLeft", [&](OpStatus* s) { return MathLibIsArtifactedLeft(engine, nullptr, s); }},
        {"MathLibIsArtifactedRight", [&](OpStatus* s) { return MathLibIsArtifactedRight(engine, nullptr, s); }},
        {"MathLibIsBothSidesArtifacted", [&](OpStatus* s) { return MathLibIsBothSidesArtifacted(engine, nullptr, s); }},
        {"MathLibIsArtifactedSequence", [&](OpStatus* s) { return MathLibIsArtifactedSequence(engine, nullptr, s); }},
        {"MathLibGetEEGQuality left", [&](OpStatus* s) { return MathLibGetEEGQuality(engine, nullptr, &sentinel, s); }},
        {"MathLibGetEEGQuality right", [&](OpStatus* s) { return MathLibGetEEGQuality(engine, &sentinel, nullptr, s); }},
        {"MathLibReadChannelStates count", [&](OpStatus* s) { return MathLibReadChannelStates(engine, states, nullptr, s); }},
        {"MathLibReadChannelStates array", [&](OpStatus* s) { return MathLibReadChannelStates(engine, nullptr, &wanted, s); }},
        {"MathLibIsArtifactedWin", [&](OpStatus* s) { return MathLibIsArtifactedWin(engine, 0, false, nullptr, s); }},
    };
    for (const NullCall& c : calls) {
        status = Garbage();
        EXPECT_FALSE(c.call(&status)) << c.name;
        EXPECT_EQ(status.errorCode, 1u) << c.name;
        EXPECT_TRUE(MessageIs(status, "Output pointer is null!")) << c.name;
    }
    EXPECT_EQ(sentinel, -12345);
    EXPECT_EQ(wanted, 5);
    // An array read-out asking for no records needs no array.
    int32_t none = 0;
    EXPECT_TRUE(MathLibReadMentalDataArr(engine, nullptr, &none, &status));
    // Reached even when a row above fails, because the loop uses EXPECT; an ASSERT there would
    // leave the test without releasing the engine.
    EXPECT_TRUE(freeMathLib(engine, &status));
}

// One row of the settings test: change alters valid records in place, and message is the exact
// refusal text expected from createMathLib.
struct SettingsCase {
    // Printed with each failed check, as the loop has no other way to tell which row it is in.
    const char* name;
    std::function<void(MathLibSetting&, ArtifactDetectSetting&, MentalAndSpectralSetting&)> change;
    const char* message;  // nullptr: accepted
};

// Each bound is tried on its last accepted value and on the next one outside, for example 25 and
// 26 for processWinFreq. A refusal must name the record at fault; the last two rows spoil two
// records at once and fix the order of checking as engine, then artifact, then mental and spectral
// settings.
TEST(EngineSettings, BoundsAreAcceptedOnTheirEdgeAndRefusedOneStepBeyond) {
    // One text per record, compared to the last byte: the mental and spectral one has no
    // exclamation mark.
    const char* kMath = "Wrong settings for MathLibSetting!";
    const char* kArt = "Wrong settings for ArtifactDetectSetting!";
    const char* kMental = "Wrong settings for Mental & Spectral Settings";
    using M = MathLibSetting;
    using A = ArtifactDetectSetting;
    using S = MentalAndSpectralSetting;
    // The window may span one to eight times the rate, so at 250 Hz the edges are 250 and 2000. At
    // 60000 the range is 60000 to 480000; the refusals of 131073 and 424279 therefore come from
    // another rule, while 262144 is accepted. With a rate of 4 the window of 32 is exactly on its
    // upper edge, so the zero step is what is refused. For the rate 0x7fffffff, eight times the
    // rate does not fit in 32 bits, and a wrapped product must not let it through.
    const std::vector<SettingsCase> cases = {
        {"valid", [](M&, A&, S&) {}, nullptr},
        {"processWinFreq 5", [](M& m, A&, S&) { m.processWinFreq = 5; }, nullptr},
        {"processWinFreq 25", [](M& m, A&, S&) { m.processWinFreq = 25; }, nullptr},
        {"processWinFreq 4", [](M& m, A&, S&) { m.processWinFreq = 4; }, kMath},
        {"processWinFreq 26", [](M& m, A&, S&) { m.processWinFreq = 26; }, kMath},
        {"fftWindow = rate", [](M& m, A&, S&) { m.fftWindow = 250; }, nullptr},
        {"fftWindow = 8 rate", [](M& m, A&, S&) { m.fftWindow = 2000; }, nullptr},
        {"fftWindow below rate", [](M& m, A&, S&) { m.fftWindow = 249; }, kMath},
        {"fftWindow above 8 rate", [](M& m, A&, S&) { m.fftWindow = 2001; }, kMath},
        {"skipSeconds 4", [](M& m, A&, S&) { m.skipSeconds = 4; }, nullptr},
        {"skipSeconds 6", [](M& m, A&, S&) { m.skipSeconds = 6; }, nullptr},
        {"skipSeconds 3", [](M& m, A&, S&) { m.skipSeconds = 3; }, kMath},
        {"skipSeconds 7", [](M& m, A&, S&) { m.skipSeconds = 7; }, kMath},
        {"negative rate", [](M& m, A&, S&) { m.samplingRate = -1; }, kMath},
        {"channelCount 0 in bipolar mode", [](M& m, A&, S&) { m.channelCount = 0; }, kMath},
        {"analysisChannel = channelCount", [](M& m, A&, S&) { m.channelCount = 2; m.analysisChannel = 2; }, kMath},
        {"analysisChannel -1", [](M& m, A&, S&) { m.analysisChannel = -1; }, kMath},
        {"1024 channels", [](M& m, A&, S&) { m.bipolarMode = false; m.channelCount = 1024; }, nullptr},
        {"1025 channels", [](M& m, A&, S&) { m.bipolarMode = false; m.channelCount = 1025; }, kMath},
        {"1025 channels in bipolar mode", [](M& m, A&, S&) { m.channelCount = 1025; }, kMath},
        {"rate 100000", [](M& m, A&, S&) { m.samplingRate = 100000; m.fftWindow = 100000; }, nullptr},
        {"rate 100001", [](M& m, A&, S&) { m.samplingRate = 100001; m.fftWindow = 100001; }, kMath},
        {"last analysis channel", [](M& m, A&, S&) { m.channelCount = 4; m.analysisChannel = 3; }, nullptr},
        {"huge rate does not wrap", [](M& m, A&, S&) { m.samplingRate = 0x7fffffff; m.fftWindow = 0x7fffffff; },
         kMath},
        {"rate below processWinFreq: step 0", [](M& m, A&, S&) { m.samplingRate = 4; m.fftWindow = 32; }, kMath},
        {"no power-of-two FFT length", [](M& m, A&, S&) { m.samplingRate = 60000; m.fftWindow = 131073; }, kMath},
        {"fftWindow 424279", [](M& m, A&, S&) { m.samplingRate = 60000; m.fftWindow = 424279; }, kMath},
        {"largest transformable window", [](M& m, A&, S&) { m.samplingRate = 60000; m.fftWindow = 262144; }, nullptr},
        {"amplitudeThreshold 50", [](M&, A& a, S&) { a.amplitudeThreshold = 50; }, nullptr},
        {"amplitudeThreshold 120", [](M&, A& a, S&) { a.amplitudeThreshold = 120; }, nullptr},
        {"amplitudeThreshold 49", [](M&, A& a, S&) { a.amplitudeThreshold = 49; }, kArt},
        {"amplitudeThreshold 121", [](M&, A& a, S&) { a.amplitudeThreshold = 121; }, kArt},
        {"badSamplesPercent 20", [](M&, A& a, S&) { a.badSamplesPercent = 20; }, nullptr},
        {"badSamplesPercent 70", [](M&, A& a, S&) { a.badSamplesPercent = 70; }, nullptr},
        {"badSamplesPercent 19", [](M&, A& a, S&) { a.badSamplesPercent = 19; }, kArt},
        {"badSamplesPercent 71", [](M&, A& a, S&) { a.badSamplesPercent = 71; }, kArt},
        {"bandPowerThreshold 600000", [](M&, A& a, S&) { a.bandPowerThreshold = 600000; }, nullptr},
        {"bandPowerThreshold 599999", [](M&, A& a, S&) { a.bandPowerThreshold = 599999; }, kArt},
        {"sequenceSeconds 4", [](M&, A& a, S&) { a.sequenceSeconds = 4; }, nullptr},
        {"sequenceSeconds 3", [](M&, A& a, S&) { a.sequenceSeconds = 3; }, kArt},
        {"any totalPowerThreshold", [](M&, A& a, S&) { a.totalPowerThreshold = -5; }, nullptr},
        {"any qualityHistoryLength", [](M&, A& a, S&) { a.qualityHistoryLength = 0; }, nullptr},
        {"mentalAverageSeconds 1", [](M&, A&, S& s) { s.mentalAverageSeconds = 1; }, nullptr},
        {"mentalAverageSeconds 4", [](M&, A&, S& s) { s.mentalAverageSeconds = 4; }, nullptr},
        {"mentalAverageSeconds 0", [](M&, A&, S& s) { s.mentalAverageSeconds = 0; }, kMental},
        {"mentalAverageSeconds 5", [](M&, A&, S& s) { s.mentalAverageSeconds = 5; }, kMental},
        {"spectralAverageSeconds 0", [](M&, A&, S& s) { s.spectralAverageSeconds = 0; }, kMental},
        {"spectralAverageSeconds 5", [](M&, A&, S& s) { s.spectralAverageSeconds = 5; }, kMental},
        {"earlier record wins",
         [](M& m, A&, S& s) { m.processWinFreq = 4; s.mentalAverageSeconds = 0; }, kMath},
        {"artifact record before mental",
         [](M&, A& a, S& s) { a.sequenceSeconds = 0; s.spectralAverageSeconds = 9; }, kArt},
    };
    for (const SettingsCase& c : cases) {
        // Fresh records for every row, so a change never carries over into the next one.
        MathLibSetting m = ValidMathLib();
        ArtifactDetectSetting a = ValidArtifacts();
        MentalAndSpectralSetting s = ValidMental();
        c.change(m, a, s);
        OpStatus status = Garbage();
        MathLib* engine = createMathLib(m, a, s, &status);
        // An accepted row must give an engine and a fully written success status: flag set, code 0
        // and an empty message with zeros to the end.
        if (c.message == nullptr) {
            EXPECT_NE(engine, nullptr) << c.name << ": " << status.message;
            EXPECT_TRUE(status.success) << c.name;
            EXPECT_EQ(status.errorCode, 0u) << c.name;
            EXPECT_TRUE(MessageIs(status, "")) << c.name;
            // A separate patterned status shows that freeMathLib also writes its message buffer
            // and does not just leave the zeros from creation.
            OpStatus freed = Garbage();
            EXPECT_TRUE(freeMathLib(engine, &freed)) << c.name;
            EXPECT_TRUE(MessageIs(freed, "")) << c.name;
        } else {
            EXPECT_EQ(engine, nullptr) << c.name;
            EXPECT_FALSE(status.success) << c.name;
            // Code 1 marks a refusal by the engine's own checks; a refusal that comes from a
            // detector during creation arrives with 1002 in a later test.
            EXPECT_EQ(status.errorCode, 1u) << c.name;
            EXPECT_TRUE(MessageIs(status, c.message)) << c.name << ": " << status.message;
        }
    }
}

// Needs no members, because the bodies run through RunEngineExport below ignore their engine
// argument.
struct FakeEngine {};

// Covers the ways a body can leave by exception: a standard exception gives 1002 with its text,
// anything else gives 1003 with a fixed text, and a detector's failed status follows the policy
// passed in.
TEST(EngineFrame, TranslatesExceptions) {
    FakeEngine engine;
    OpStatus status = Garbage();
    // Longer than the message can hold: of the 600 characters 511 must survive, followed by zeros,
    // so the text stays terminated.
    const std::string longText(600, 'x');
    EXPECT_FALSE(RunEngineExport(&engine, &status, DetectorFailure::PassOn,
                                 [&](FakeEngine&) -> Rejection { throw std::runtime_error(longText); }));
    EXPECT_EQ(status.errorCode, 1002u);
    EXPECT_TRUE(MessageIs(status, std::string(511, 'x').c_str()));

    // The text of a plain std::exception is left to the implementation, yet the status must read
    // the same fixed words everywhere this test runs.
    status = Garbage();
    EXPECT_FALSE(RunEngineExport(&engine, &status, DetectorFailure::PassOn,
                                 [&](FakeEngine&) -> Rejection { throw std::exception(); }));
    EXPECT_EQ(status.errorCode, 1002u);
    EXPECT_TRUE(MessageIs(status, "Unknown exception"));

    status = Garbage();
    // An int is not derived from std::exception, so it has no text to copy and must still not
    // escape through the export.
    EXPECT_FALSE(
        RunEngineExport(&engine, &status, DetectorFailure::PassOn, [&](FakeEngine&) -> Rejection { throw 42; }));
    EXPECT_EQ(status.errorCode, 1003u);
    EXPECT_TRUE(MessageIs(status, "Invalid error!"));

    // A detector's failed status passes unchanged where the export hands it on,
    // and is an unknown exception elsewhere.
    OpStatus detector = Quelvan::RejectedStatus("ArtifactMAthLib pointer is null!");
    // The same failed status goes through both policies. PassOn keeps its code 1 and text;
    // AsUnknown drops them and reports what a thrown int would give.
    for (auto policy : {DetectorFailure::PassOn, DetectorFailure::AsUnknown}) {
        status = Garbage();
        EXPECT_FALSE(RunEngineExport(&engine, &status, policy, [&](FakeEngine&) -> Rejection {
            // Throws because the status is a failed one, so the return below it is not reached. It
            // is there to give the lambda its success path and result.
            Quelvan::Engine::ThrowIfFailed(detector);
            return Quelvan::kDone;
        }));
        if (policy == DetectorFailure::PassOn) {
            EXPECT_EQ(status.errorCode, 1u);
            EXPECT_TRUE(MessageIs(status, "ArtifactMAthLib pointer is null!"));
        } else {
            EXPECT_EQ(status.errorCode, 1003u);
            EXPECT_TRUE(MessageIs(status, "Invalid error!"));
        }
    }
}

// Settings the engine accepts but its detectors refuse: createMathLib hands the
// detector's status on unchanged.
TEST(EngineFrame, CreationPassesADetectorRefusalOn) {
    MathLibSetting m = ValidMathLib();
    // The window has to be zeroed together with the rate. Zero lies within one to eight times a
    // rate of zero, so the engine's bound holds; a window left at 250 would be refused there with
    // code 1, and the detector would never be asked.
    m.samplingRate = 0;
    m.fftWindow = 0;
    OpStatus status = Garbage();
    EXPECT_EQ(createMathLib(m, ValidArtifacts(), ValidMental(), &status), nullptr);
    EXPECT_FALSE(status.success);
    // 1002 instead of 1 shows that the refusal did not come from the settings checks.
    EXPECT_EQ(status.errorCode, 1002u);
    EXPECT_TRUE(MessageIs(status, "Sampling rate 0 leaves the spectrum without frequency bins")) << status.message;
}

// The flag takes the first byte and the code starts at the next multiple of four, which leaves
// bytes 1 to 3 as padding. Writing the status field by field keeps them; clearing the whole struct
// with memset would not.
TEST(EngineFrame, PaddingBetweenSuccessAndCodeIsNeverWritten) {
    OpStatus status = Garbage();
    // A null handle is the shortest way to a complete failure status, as no engine has to be
    // created.
    EXPECT_FALSE(MathLibStartCalibration(nullptr, &status));
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&status);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(bytes[i], 0x5a);
}

// Each push export is called on an engine of the other mode, first with a count of 0 and then of
// 1. Both calls are wrong in mode, so the first message shows that the count is checked earlier,
// and the second that the mode is refused once the count is valid.
TEST(EngineFrame, PushChecksCountBeforeMode) {
    MathLibSetting m = ValidMathLib();
    m.bipolarMode = false;
    m.channelCount = 2;
    OpStatus status = Garbage();
    MathLib* engine = createMathLib(m, ValidArtifacts(), ValidMental(), &status);
    ASSERT_NE(engine, nullptr);
    BipolarSample sample{0, 0};
    EXPECT_FALSE(MathLibPushData(engine, &sample, 0, &status));
    EXPECT_TRUE(MessageIs(status, "Count data is empty"));
    EXPECT_FALSE(MathLibPushData(engine, &sample, 1, &status));
    EXPECT_TRUE(MessageIs(status, "Use PushDataArr() for non-bipolar mode!"));
    // The pointer is reused for the bipolar engine below, so the first engine has to be released
    // before that assignment.
    EXPECT_TRUE(freeMathLib(engine, &status));

    engine = createMathLib(ValidMathLib(), ValidArtifacts(), ValidMental(), &status);
    ASSERT_NE(engine, nullptr);
    double channel[2] = {0, 0};
    double* samples[1] = {channel};
    EXPECT_FALSE(MathLibPushDataArr(engine, samples, 0, &status));
    EXPECT_TRUE(MessageIs(status, "Count data is empty"));
    EXPECT_FALSE(MathLibPushDataArr(engine, samples, 1, &status));
    EXPECT_EQ(status.errorCode, 1u);
    EXPECT_TRUE(MessageIs(status, "Use PushData() for bipolar mode!"));
    EXPECT_TRUE(freeMathLib(engine, &status));
}

}  // namespace
