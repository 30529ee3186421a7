/*
 * Checks a band power setting field by field and returns the text of the first rule it breaks. The
 * numeric limits of the rate, channels and window come from the shared settings table, while
 * frequency ranges are tested against the bins the spectrum will really have. Later checks lean on
 * earlier ones, so their order matters: the ranges divide by a sampling rate and a segment length
 * that must already have passed.
 */
#include "bandpower/SettingRules.h"

#include <cmath>
#include <sstream>

#include "bandpower/FrequencyRange.h"
#include "common/SettingBounds.h"

namespace Quelvan::BandPower {
namespace {

// The fewest samples of a window or segment: a periodic window of one
// coefficient is 0 (Hann) and leaves the density without a scale.
constexpr int32_t kMinSegmentSamples = 2;

constexpr int32_t kLastWindowFunction = 2;  // 0 none, 1 Hann, 2 Hamming

std::string Refusal(const std::string& what) { return "Wrong BandPowerSetting: " + what; }

// Why a range [low, high) cannot be measured, or nothing.
std::optional<std::string> RangeRefusal(const std::string& name, double low, double high,
                                        const BandPowerSetting& s) {
    std::ostringstream text;
    // With 17 significant digits two different doubles never print alike, so an edge just past a
    // limit shows as such.
    text.precision(17);
    text << name << " [" << low << ", " << high << ") Hz ";
    const double nyquist = s.samplingRate / 2.0;
    // This comes first because every comparison with NaN is false, and a NaN edge would slip
    // through the tests below.
    if (!std::isfinite(low) || !std::isfinite(high)) return Refusal(text.str() + "has an edge that is not finite");
    if (low < 0.0) return Refusal(text.str() + "starts below 0 Hz");
    if (low >= high) return Refusal(text.str() + "does not start below its end");
    if (high > nyquist) {
        text << "ends above half the sampling rate (" << nyquist << " Hz)";
        return Refusal(text.str());
    }
    const std::size_t length = static_cast<std::size_t>(SegmentLength(s));
    // At 250 Hz with 500 samples the bins lie 0.5 Hz apart, so [10.1, 10.4) starts and ends at bin
    // 21 and is empty.
    if (BinsWithin(low, high, s.samplingRate, length).Empty()) {
        text << "holds no frequency bin (bins every " << s.samplingRate / static_cast<double>(length) << " Hz)";
        return Refusal(text.str());
    }
    return std::nullopt;
}

}  // namespace

int32_t SegmentLength(const BandPowerSetting& setting) {
    return setting.segmentSamples == 0 ? setting.windowSamples : setting.segmentSamples;
}

std::optional<std::string> SettingRefusal(const BandPowerSetting& s) {
    const auto highestRate = static_cast<int64_t>(BoundsOf(Setting::DetectorSamplingRate).highest);
    // The table's row admits 0, so the lower limit of 1 is tested separately; the divisions by the
    // rate rely on it.
    if (s.samplingRate < 1 || !WithinBounds(Setting::DetectorSamplingRate, s.samplingRate))
        return Refusal("samplingRate must be 1.." + std::to_string(highestRate) + " Hz");
    const SettingBounds& channels = BoundsOf(Setting::MathLibChannelCount);
    if (!WithinBounds(Setting::MathLibChannelCount, s.channelCount))
        return Refusal("channelCount must be " + std::to_string(static_cast<int64_t>(channels.lowest)) + ".." +
                       std::to_string(static_cast<int64_t>(channels.highest)));
    // The detectors' window rule, at a window rate they accept (the analyser's step is its own).
    const auto windowRate = static_cast<int32_t>(BoundsOf(Setting::DetectorProcessWinFreq).lowest);
    // The rate has passed and the window rate is the table's own lowest, so only windowSamples can
    // fail here. The extra minimum matters at 1 Hz, where a window of 1 sample meets the
    // detectors' rule.
    if (BrokenWindowSetting(kDetectorWindowRows, s.samplingRate, windowRate, s.windowSamples) ||
        s.windowSamples < kMinSegmentSamples)
        return Refusal("windowSamples must be samplingRate..8 x samplingRate and at least 2, with a usable "
                       "FFT length (the detectors' window rule)");
    if (s.stepSamples < 1) return Refusal("stepSamples must be 1 or more");
    if (s.windowFunction < 0 || s.windowFunction > kLastWindowFunction)
        return Refusal("windowFunction must be 0 (none), 1 (Hann) or 2 (Hamming)");
    if (s.segmentSamples != 0 && (s.segmentSamples < kMinSegmentSamples || s.segmentSamples > s.windowSamples))
        return Refusal("segmentSamples must be 0 or 2..windowSamples");
    if (auto refusal = RangeRefusal("the total range", s.totalLowHz, s.totalHighHz, s)) return refusal;
    // The count is checked before the loop so that the index stays inside the bands array.
    if (s.bandCount < 1 || s.bandCount > kMaxBands)
        return Refusal("bandCount must be 1.." + std::to_string(kMaxBands));
    for (int32_t i = 0; i < s.bandCount; ++i) {
        const PowerBand& band = s.bands[i];
        if (auto refusal = RangeRefusal("band " + std::to_string(i), band.lowHz, band.highHz, s)) return refusal;
    }
    return std::nullopt;
}

}  // namespace Quelvan::BandPower
