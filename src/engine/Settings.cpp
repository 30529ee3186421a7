#include "engine/Settings.h"

#include "common/FftLength.h"

namespace Quelvan::Engine {

namespace {

// The most channels an engine takes (each has its filters, detector and windows).
constexpr int32_t kMaxChannels = 1024;

// The window rules the detector shares, and the engine's own: 1 to 1024
// channels (in both modes) with a valid analysis channel, 4 to 6 seconds
// skipped, and a window step of at least one sample.
bool MathLibSettingValid(const MathLibSetting& s) {
    if (!Quelvan::WindowSettingsAccepted(s.samplingRate, s.processWinFreq, s.fftWindow)) return false;
    if (s.analysisChannel < 0 || s.analysisChannel >= s.channelCount || s.channelCount < 1) return false;
    if (s.channelCount > kMaxChannels) return false;
    if (s.skipSeconds < 4 || s.skipSeconds > 6) return false;
    // A positive rate below processWinFreq gives a window step of 0: the window could never move.
    return !(s.samplingRate > 0 && s.samplingRate / s.processWinFreq == 0);
}

bool ArtifactDetectSettingValid(const ArtifactDetectSetting& s) {
    return s.amplitudeThreshold >= 50 && s.amplitudeThreshold <= 120 && s.badSamplesPercent >= 20 &&
           s.badSamplesPercent <= 70 && s.bandPowerThreshold >= 600000 && s.sequenceSeconds >= 4;
}

bool MentalSettingValid(const MentalAndSpectralSetting& s) {
    return s.mentalAverageSeconds >= 1 && s.mentalAverageSeconds <= 4 && s.spectralAverageSeconds >= 1 &&
           s.spectralAverageSeconds <= 4;
}

}  // namespace

Quelvan::Rejection validateSettings(const MathLibSetting& mathLibSetting, const ArtifactDetectSetting& artifactSetting,
                                    const MentalAndSpectralSetting& mentalSetting) {
    using Quelvan::RejectionCause;
    if (!MathLibSettingValid(mathLibSetting)) return RejectionCause::WrongMathLibSetting;
    if (!ArtifactDetectSettingValid(artifactSetting)) return RejectionCause::WrongArtifactDetectSetting;
    if (!MentalSettingValid(mentalSetting)) return RejectionCause::WrongMentalSetting;
    return Quelvan::kDone;
}

}  // namespace Quelvan::Engine
