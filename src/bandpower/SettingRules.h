#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "quelvan.h"

namespace Quelvan::BandPower {

// The most bands an analyser takes (its channels follow the engine's channelCount rule).
inline constexpr int32_t kMaxBands = static_cast<int32_t>(sizeof(BandPowerSetting::bands) / sizeof(PowerBand));

// Samples of one spectrum segment: segmentSamples, or the whole window when it is 0.
int32_t SegmentLength(const BandPowerSetting& setting);

// Why createBandPowerAnalyzer refuses the setting (a text naming the field,
// and a band by its index, and the rule it breaks), or nothing when it is
// accepted. The rules are checked in the order of the record's fields.
std::optional<std::string> SettingRefusal(const BandPowerSetting& setting);

}  // namespace Quelvan::BandPower
