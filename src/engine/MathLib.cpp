#include "engine/MathLib.h"

// Placeholder engine: the frame and validation are in place; the engine's
// state and operations follow.
MathLib::MathLib(const MathLibSetting& mathLibSetting, const ArtifactDetectSetting&, const MentalAndSpectralSetting&)
    : bipolarMode_(mathLibSetting.bipolarMode) {}
MathLib::~MathLib() = default;
bool MathLib::IsBipolar() const { return bipolarMode_; }
void MathLib::PushBipolar(const BipolarSample*, std::size_t) {}
void MathLib::PushChannels(double* const*, std::size_t) {}
void MathLib::ProcessPendingWindows() {}
void MathLib::ProcessBipolarWindow() {}
void MathLib::ProcessBipolarSide(int32_t) {}
void MathLib::ReadSpectralPercents(SpectralDataPercents*, int32_t* count) { *count = 0; }
int32_t MathLib::SpectralPercentsSize() const { return 0; }
RawSpectralVals MathLib::RawSpectral() const { return {0.0, 0.0}; }
void MathLib::ReadMental(MentalData*, int32_t* count) { *count = 0; }
int32_t MathLib::MentalSize() const { return 0; }
MentalData MathLib::AverageMental(int32_t) const { return {0.0, 0.0, 0.0, 0.0}; }
CalibrationVals MathLib::Calibration() const { return {0.0, 0.0}; }
bool MathLib::CalibrationFinished() const { return false; }
int32_t MathLib::CalibrationPercents() const { return 0; }
bool MathLib::LeftArtifacted() const { return false; }
bool MathLib::RightArtifacted() const { return false; }
bool MathLib::BothSidesArtifacted() const { return false; }
bool MathLib::ArtifactedSequence() const { return false; }
void MathLib::Quality(int32_t* left, int32_t* right) const { *left = *right = 0; }
bool MathLib::CheckWindowArtifacts(int32_t, bool) { return true; }
bool MathLib::SetCalibrationLength(int32_t seconds) { return seconds > 0; }
void MathLib::StartCalibration() {}
void MathLib::SetMentalEstimationMode(bool) {}
void MathLib::SetPrioritySide(int32_t) {}
void MathLib::SetSkipWinsAfterArtifact(int32_t) {}
void MathLib::SetSpectNormalizationByBandsWidth(bool) {}
void MathLib::SetSpectNormalizationByCoeffs(bool) {}
void MathLib::SetSquaredSpectrum(bool) {}
void MathLib::SetWeightsForSpectra(const double[5]) {}
void MathLib::SetZeroSpectWaves(bool, const int32_t[5]) {}
void MathLib::SetHammingWinSpect() {}
void MathLib::SetHanningWinSpect() {}
void MathLib::UseInternalFilters(bool) {}
