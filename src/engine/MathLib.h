#pragma once

#include <cstddef>
#include <cstdint>

#include "quelvan.h"

// The mental-state engine behind the MathLib handle. Construction validates
// nothing (createMathLib does) and throws on failure after releasing what it built.
struct MathLib {
public:
    MathLib(const MathLibSetting& mathLibSetting, const ArtifactDetectSetting& artifactSetting,
            const MentalAndSpectralSetting& mentalSetting);
    ~MathLib();
    MathLib(const MathLib&) = delete;
    MathLib& operator=(const MathLib&) = delete;

    bool IsBipolar() const;

    // Intake
    void PushBipolar(const BipolarSample* samples, std::size_t count);
    void PushChannels(double* const* samples, std::size_t count);

    // Window processing
    void ProcessPendingWindows();
    void ProcessBipolarWindow();
    void ProcessBipolarSide(int32_t side);

    // Read-outs
    void ReadSpectralPercents(SpectralDataPercents* out, int32_t* count);
    int32_t SpectralPercentsSize() const;
    RawSpectralVals RawSpectral() const;
    void ReadMental(MentalData* out, int32_t* count);
    int32_t MentalSize() const;
    MentalData AverageMental(int32_t count) const;
    CalibrationVals Calibration() const;
    bool CalibrationFinished() const;
    int32_t CalibrationPercents() const;
    bool LeftArtifacted() const;
    bool RightArtifacted() const;
    bool BothSidesArtifacted() const;
    bool ArtifactedSequence() const;
    void Quality(int32_t* left, int32_t* right) const;
    bool CheckWindowArtifacts(int32_t side, bool information);

    // Configuration. SetCalibrationLength refuses (returns false, changing
    // nothing) a length it cannot form or allocate.
    bool SetCalibrationLength(int32_t seconds);
    void StartCalibration();
    void SetMentalEstimationMode(bool mode);
    void SetPrioritySide(int32_t side);
    void SetSkipWinsAfterArtifact(int32_t windows);
    void SetSpectNormalizationByBandsWidth(bool on);
    void SetSpectNormalizationByCoeffs(bool on);
    void SetSquaredSpectrum(bool on);
    void SetWeightsForSpectra(const double weights[5]);
    void SetZeroSpectWaves(bool on, const int32_t waves[5]);
    void SetHammingWinSpect();
    void SetHanningWinSpect();
    void UseInternalFilters(bool on);

private:
    bool bipolarMode_;
};
