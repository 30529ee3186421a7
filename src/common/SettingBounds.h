#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "quelvan.h"

namespace Quelvan {

// Every setting the engine or the detector takes, in the order of the table
// QuelvanGetSettingBounds lists: the fields of MathLibSetting,
// ArtifactDetectSetting, MentalAndSpectralSetting and ArtifactSetting in
// record order, then the calibration length.
enum class Setting {
    MathLibSamplingRate,
    MathLibProcessWinFreq,
    MathLibFftWindow,
    MathLibSkipSeconds,
    MathLibBipolarMode,
    MathLibChannelCount,
    MathLibAnalysisChannel,
    AmplitudeThreshold,
    BadSamplesPercent,
    BandPowerThreshold,
    TotalPowerThreshold,
    SequenceSeconds,
    DetectByTotalPower,
    UseHanning,
    UseHamming,
    QualityHistoryLength,
    MentalAverageSeconds,
    SpectralAverageSeconds,
    DetectorSamplingRate,
    DetectorProcessWinFreq,
    DetectorFftWindow,
    CalibrationSeconds,
};
inline constexpr std::size_t kSettingCount = static_cast<std::size_t>(Setting::CalibrationSeconds) + 1;

// The row of one setting: record, field, rule in words, and its bounds on its own.
const SettingBounds& BoundsOf(Setting setting);

// The row at a table index, or null beyond the table.
const SettingBounds* BoundsAt(int32_t index);

// True when value lies within the setting's own bounds.
bool WithinBounds(Setting setting, int64_t value);

// Nothing when value lies within the setting's bounds narrowed to
// lowest..highest by the fields it depends on; otherwise the setting's row
// with those narrowed bounds.
std::optional<SettingBounds> BrokenUnlessWithin(Setting setting, int64_t value, int64_t lowest, int64_t highest);
// The same with the setting's own bounds.
std::optional<SettingBounds> BrokenUnlessWithin(Setting setting, int64_t value);

// The rows of the window settings of one record.
struct WindowSettingRows {
    Setting samplingRate;
    Setting processWinFreq;
    Setting fftWindow;
};
inline constexpr WindowSettingRows kEngineWindowRows{Setting::MathLibSamplingRate, Setting::MathLibProcessWinFreq,
                                                     Setting::MathLibFftWindow};
inline constexpr WindowSettingRows kDetectorWindowRows{Setting::DetectorSamplingRate, Setting::DetectorProcessWinFreq,
                                                       Setting::DetectorFftWindow};

// The window rules the engine and the detector share, checked in record
// order: the sampling rate and windows per second within their bounds, then an
// FFT window of one to kLongestWindowSeconds seconds of samples (in 64 bits)
// that has an FFT length (UsableFftSize). Nothing when they hold, else the
// first broken setting (BrokenUnlessWithin).
std::optional<SettingBounds> BrokenWindowSetting(const WindowSettingRows& rows, int32_t samplingRate,
                                                 int32_t processWinFreq, int32_t fftWindow);

// The longest FFT window, in seconds of samples.
inline constexpr int64_t kLongestWindowSeconds = 8;

}  // namespace Quelvan
