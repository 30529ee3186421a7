#include "engine/Settings.h"

#include <cstdint>
#include <limits>

#include "common/SettingBounds.h"

namespace Quelvan::Engine {

namespace {

using Quelvan::BrokenUnlessWithin;
using Quelvan::Setting;

// The window rules the detector shares, then the engine's own, in record
// order: a window step of at least one sample (a positive rate of at least
// processWinFreq), 4 to 6 seconds skipped, 1 to 1024 channels (in both modes)
// with a valid analysis channel.
std::optional<SettingBounds> BrokenMathLibSetting(const MathLibSetting& s) {
    if (auto broken = Quelvan::BrokenWindowSetting(Quelvan::kEngineWindowRows, s.samplingRate, s.processWinFreq,
                                                   s.fftWindow))
        return broken;
    // A positive rate below processWinFreq gives a window step of 0: the window could never move. Only
    // the lowest rate is narrowed.
    if (s.samplingRate != 0) {
        if (auto broken = BrokenUnlessWithin(Setting::MathLibSamplingRate, s.samplingRate, s.processWinFreq,
                                             std::numeric_limits<int32_t>::max()))
            return broken;
    }
    if (auto broken = BrokenUnlessWithin(Setting::MathLibSkipSeconds, s.skipSeconds)) return broken;
    if (auto broken = BrokenUnlessWithin(Setting::MathLibChannelCount, s.channelCount)) return broken;
    return BrokenUnlessWithin(Setting::MathLibAnalysisChannel, s.analysisChannel, 0,
                              static_cast<int64_t>(s.channelCount) - 1);
}

std::optional<SettingBounds> BrokenArtifactDetectSetting(const ArtifactDetectSetting& s) {
    if (auto broken = BrokenUnlessWithin(Setting::AmplitudeThreshold, s.amplitudeThreshold)) return broken;
    if (auto broken = BrokenUnlessWithin(Setting::BadSamplesPercent, s.badSamplesPercent)) return broken;
    if (auto broken = BrokenUnlessWithin(Setting::BandPowerThreshold, s.bandPowerThreshold)) return broken;
    return BrokenUnlessWithin(Setting::SequenceSeconds, s.sequenceSeconds);
}

std::optional<SettingBounds> BrokenMentalSetting(const MentalAndSpectralSetting& s) {
    if (auto broken = BrokenUnlessWithin(Setting::MentalAverageSeconds, s.mentalAverageSeconds)) return broken;
    return BrokenUnlessWithin(Setting::SpectralAverageSeconds, s.spectralAverageSeconds);
}

}  // namespace

std::optional<BrokenSetting> FirstBrokenSetting(const MathLibSetting& mathLibSetting,
                                                const ArtifactDetectSetting& artifactSetting,
                                                const MentalAndSpectralSetting& mentalSetting) {
    using Quelvan::RejectionCause;
    if (auto broken = BrokenMathLibSetting(mathLibSetting))
        return BrokenSetting{RejectionCause::WrongMathLibSetting, *broken};
    if (auto broken = BrokenArtifactDetectSetting(artifactSetting))
        return BrokenSetting{RejectionCause::WrongArtifactDetectSetting, *broken};
    if (auto broken = BrokenMentalSetting(mentalSetting))
        return BrokenSetting{RejectionCause::WrongMentalSetting, *broken};
    return std::nullopt;
}

Quelvan::Rejection validateSettings(const MathLibSetting& mathLibSetting, const ArtifactDetectSetting& artifactSetting,
                                    const MentalAndSpectralSetting& mentalSetting) {
    const std::optional<BrokenSetting> broken = FirstBrokenSetting(mathLibSetting, artifactSetting, mentalSetting);
    if (broken) return broken->cause;
    return Quelvan::kDone;
}

}  // namespace Quelvan::Engine
