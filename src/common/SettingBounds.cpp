/*
 * Holds the allowed range and the rule text of every setting in one constant table, and answers
 * whether a value keeps to them. Rows are found by position, the enumerator's value being the
 * index, and a compile-time check guards that order. The simple checks compare a value with its
 * row; the window check first narrows the row to limits that depend on the sampling rate and then
 * asks for a usable FFT length. A broken rule comes back as the bounds that were in force, and an
 * empty optional means the value is accepted.
 */
#include "common/SettingBounds.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "common/FftLength.h"

namespace Quelvan {
namespace {

// SettingBounds.kind
constexpr int32_t kInteger = 0;
// Boolean rows carry the bounds 0 and 1, so the same range check serves both kinds.
constexpr int32_t kBoolean = 1;

// A double holds every 32-bit integer exactly, so these limits lose nothing in the table's double
// fields.
constexpr double kInt32Lowest = std::numeric_limits<int32_t>::min();
constexpr double kInt32Highest = std::numeric_limits<int32_t>::max();

// The highest sampling rate the engine and the detector accept, in Hz.
constexpr double kMaxSamplingRate = 100000;
// The most channels an engine takes (each has its filters, detector and windows).
constexpr double kMaxChannels = 1024;

// Shared by the engine's row and the detector's. The gap in the text follows from the excess
// limit: 262144 exceeds 162144 by exactly 100000, which is refused, and 162145 by 99999, which is
// accepted.
constexpr const char* kFftWindowRule =
    "samples per window, samplingRate..8 x samplingRate, with an FFT length (QuelvanGetFftLength): the smallest "
    "power of two from 32 on that is >= fftWindow, at most 262144 and exceeding fftWindow by less than 100000 "
    "(131073..162144 have none)";

// Lookups never read the setting member; it is there so that the order check can compare it with
// the row's position.
struct Row {
    Setting setting;
    SettingBounds bounds;
};

// The one table of the settings' rules: the checks of createMathLib,
// createArtifactsMath and MathLibSetCallibrationLength read their bounds here.
constexpr Row kRows[] = {
    {Setting::MathLibSamplingRate,
     {"MathLibSetting", "samplingRate",
      "Hz, 0..100000 and at least processWinFreq; 0 passes this check, but the detectors then refuse it (code 1002)",
      0, kMaxSamplingRate, kInteger, 0}},
    {Setting::MathLibProcessWinFreq,
     {"MathLibSetting", "processWinFreq",
      "windows per second, 5..25: a new window every samplingRate / processWinFreq samples (integer division)", 5,
      25, kInteger, 0}},
    {Setting::MathLibFftWindow,
     {"MathLibSetting", "fftWindow", kFftWindowRule, 0, kLargestFftLength, kInteger, 0}},
    {Setting::MathLibSkipSeconds,
     {"MathLibSetting", "skipSeconds",
      "4..6: windows give all-zero records until skipSeconds x samplingRate samples are stored", 4, 6, kInteger, 0}},
    {Setting::MathLibBipolarMode,
     {"MathLibSetting", "bipolarMode",
      "1: two sides, pushed with MathLibPushData; 0: channelCount channels, pushed with MathLibPushDataArr", 0, 1,
      kBoolean, 0}},
    {Setting::MathLibChannelCount,
     {"MathLibSetting", "channelCount", "1..1024, checked in both modes; used in multi-channel mode only", 1,
      kMaxChannels, kInteger, 0}},
    {Setting::MathLibAnalysisChannel,
     {"MathLibSetting", "analysisChannel", "0..channelCount - 1: the channel analysed first (multi-channel mode)", 0,
      kMaxChannels - 1, kInteger, 0}},
    {Setting::AmplitudeThreshold,
     {"ArtifactDetectSetting", "amplitudeThreshold", "microvolts, 50..120: a sample above it is a bad sample", 50,
      120, kInteger, 0}},
    {Setting::BadSamplesPercent,
     {"ArtifactDetectSetting", "badSamplesPercent",
      "20..70: more bad samples than this share of the window make an amplitude artifact", 20, 70, kInteger, 0}},
    {Setting::BandPowerThreshold,
     {"ArtifactDetectSetting", "bandPowerThreshold",
      "600000 or more: beta power (14..25 Hz) above it, or below 100, is a spectral artifact, unless "
      "detectByTotalPower",
      600000, kInt32Highest, kInteger, 0}},
    {Setting::TotalPowerThreshold,
     {"ArtifactDetectSetting", "totalPowerThreshold",
      "any: the reference of the quality ratio; handed to the detectors only when detectByTotalPower is set, else "
      "they keep 30000000",
      kInt32Lowest, kInt32Highest, kInteger, 0}},
    {Setting::SequenceSeconds,
     {"ArtifactDetectSetting", "sequenceSeconds",
      "4 or more: more than sequenceSeconds x processWinFreq unusable windows in a row are an artifacted sequence", 4,
      kInt32Highest, kInteger, 0}},
    {Setting::DetectByTotalPower,
     {"ArtifactDetectSetting", "detectByTotalPower",
      "1: a spectral artifact is a quality ratio below 0.25, instead of the beta power rule", 0, 1, kBoolean, 0}},
    {Setting::UseHanning,
     {"ArtifactDetectSetting", "useHanning", "1: Hann window for the engine's spectrum and the detectors", 0, 1,
      kBoolean, 0}},
    {Setting::UseHamming,
     {"ArtifactDetectSetting", "useHamming",
      "1: Hamming window for the engine's spectrum and the detectors; ignored when useHanning is set", 0, 1, kBoolean,
      0}},
    {Setting::QualityHistoryLength,
     {"ArtifactDetectSetting", "qualityHistoryLength",
      "any: windows averaged into the quality; below 1 the quality is 0", kInt32Lowest, kInt32Highest, kInteger, 0}},
    {Setting::MentalAverageSeconds,
     {"MentalAndSpectralSetting", "mentalAverageSeconds",
      "1..4: mental levels use the mean band fractions of the newest mentalAverageSeconds x processWinFreq window "
      "records",
      1, 4, kInteger, 0}},
    {Setting::SpectralAverageSeconds,
     {"MentalAndSpectralSetting", "spectralAverageSeconds",
      "1..4: band-fraction read-outs and RawSpectralVals are means over the newest spectralAverageSeconds x "
      "processWinFreq windows",
      1, 4, kInteger, 0}},
    {Setting::DetectorSamplingRate,
     {"ArtifactSetting", "samplingRate",
      "Hz, 0..100000; 0 passes this check, but createArtifactsMath then fails with code 1002", 0, kMaxSamplingRate,
      kInteger, 0}},
    {Setting::DetectorProcessWinFreq,
     {"ArtifactSetting", "processWinFreq",
      "5..25: each judged window advances the event position by samplingRate / processWinFreq", 5, 25, kInteger, 0}},
    {Setting::DetectorFftWindow, {"ArtifactSetting", "fftWindow", kFftWindowRule, 0, kLargestFftLength, kInteger, 0}},
    {Setting::CalibrationSeconds,
     {"MathLibSetCallibrationLength", "seconds",
      "1..86400 (one day): the calibration takes seconds x processWinFreq windows; a length that cannot be "
      "allocated is refused too",
      1, 86400, kInteger, 0}},
};

constexpr bool ListsEverySettingInOrder() {
    // The count is compared first because a row missing at the end would leave the order intact,
    // yet BoundsOf would index past the table for the last setting.
    if (std::size(kRows) != kSettingCount) return false;
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        if (kRows[i].setting != static_cast<Setting>(i)) return false;
    }
    return true;
}
static_assert(ListsEverySettingInOrder(), "kRows lists every setting in the order of the enumeration");

// The setting's row with its bounds narrowed to lowest..highest.
SettingBounds Narrowed(Setting setting, int64_t lowest, int64_t highest) {
    // Works on a copy, so the table keeps its own limits. Narrowing can only tighten: 5..25
    // narrowed to 10..100 gives 10..25. Where the two ranges do not meet, as with 30..40, the
    // result is 30..25, which no value satisfies.
    SettingBounds bounds = BoundsOf(setting);
    bounds.lowest = std::max(bounds.lowest, static_cast<double>(lowest));
    bounds.highest = std::min(bounds.highest, static_cast<double>(highest));
    return bounds;
}

}  // namespace

// The index is not checked, so the argument must be a real enumerator; a number from outside
// belongs in BoundsAt. The reference points into the constant table and stays valid for the whole
// run.
const SettingBounds& BoundsOf(Setting setting) { return kRows[static_cast<std::size_t>(setting)].bounds; }

const SettingBounds* BoundsAt(int32_t index) {
    // An index outside the table gives null, so a caller can count up from 0 until it gets null to
    // visit every row.
    if (index < 0 || static_cast<std::size_t>(index) >= kSettingCount) return nullptr;
    return &kRows[static_cast<std::size_t>(index)].bounds;
}

bool WithinBounds(Setting setting, int64_t value) {
    const SettingBounds& bounds = BoundsOf(setting);
    // A 64-bit value beyond 2^53 may be rounded here, but it lies so far outside the table's
    // bounds that the answer cannot change.
    const double v = static_cast<double>(value);
    return v >= bounds.lowest && v <= bounds.highest;
}

// Returns the narrowed bounds, not the row's own, so that the caller can report the limits that
// applied to this very call.
std::optional<SettingBounds> BrokenUnlessWithin(Setting setting, int64_t value, int64_t lowest, int64_t highest) {
    const SettingBounds bounds = Narrowed(setting, lowest, highest);
    const double v = static_cast<double>(value);
    if (v >= bounds.lowest && v <= bounds.highest) return std::nullopt;
    return bounds;
}

std::optional<SettingBounds> BrokenUnlessWithin(Setting setting, int64_t value) {
    if (WithinBounds(setting, value)) return std::nullopt;
    return BoundsOf(setting);
}

std::optional<SettingBounds> BrokenWindowSetting(const WindowSettingRows& rows, int32_t samplingRate,
                                                 int32_t processWinFreq, int32_t fftWindow) {
    // The sampling rate has to pass before the window is looked at, because the window's limits
    // are multiples of it. The first broken rule is returned, so a setting with several faults
    // reports the earliest in this order.
    if (auto broken = BrokenUnlessWithin(rows.samplingRate, samplingRate)) return broken;
    if (auto broken = BrokenUnlessWithin(rows.processWinFreq, processWinFreq)) return broken;
    // A rate of 0 passes the row and makes both limits 0; only a window of 0 is then accepted,
    // with an FFT length of 32.
    const int64_t shortest = samplingRate;
    const int64_t longest = kLongestWindowSeconds * samplingRate;
    if (auto broken = BrokenUnlessWithin(rows.fftWindow, fftWindow, shortest, longest)) return broken;
    // A window can lie within its limits and still have no FFT length: at a rate of 100000, 150000
    // samples are in range but fall in the gap. The returned bounds then contain the refused
    // value, and only the rule text explains the refusal.
    if (!UsableFftSize(fftWindow)) return Narrowed(rows.fftWindow, shortest, longest);
    return std::nullopt;
}

}  // namespace Quelvan
