#include "engine/Settings.h"

#include "common/FftLength.h"

namespace OrvikMath {

int32_t ChooseFftSize(int32_t fftWindow) { return Quelvan::UsableFftSize(fftWindow).value_or(0); }

namespace {

bool MathLibSettingValid(const MathLibSetting& s) {
    // 64-bit arithmetic: 8 x samplingRate must not wrap.
    const int64_t rate = s.samplingRate;
    if (s.analysisChannel < 0 || s.analysisChannel >= s.channelCount || s.channelCount < 1) return false;
    if (rate < 0) return false;
    if (s.processWinFreq < 5 || s.processWinFreq > 25) return false;
    if (s.fftWindow < rate || s.fftWindow > 8 * rate) return false;
    if (s.skipSeconds < 4 || s.skipSeconds > 6) return false;
    // A positive rate below processWinFreq gives a window step of 0: the window could never move.
    if (rate > 0 && rate / s.processWinFreq == 0) return false;
    if (ChooseFftSize(s.fftWindow) == 0) return false;
    return true;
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

Rejection validateSettings(const MathLibSetting& mathLibSetting, const ArtifactDetectSetting& artifactSetting,
                           const MentalAndSpectralSetting& mentalSetting) {
    if (!MathLibSettingValid(mathLibSetting)) return EngineMessage::WrongMathLibSetting;
    if (!ArtifactDetectSettingValid(artifactSetting)) return EngineMessage::WrongArtifactDetectSetting;
    if (!MentalSettingValid(mentalSetting)) return EngineMessage::WrongMentalSetting;
    return std::nullopt;
}

}  // namespace OrvikMath
