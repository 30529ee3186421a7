#pragma once

#include <cstdint>
#include <memory>

#include "quelvan.h"

namespace Quelvan::BandPower {

// The verdict of the artifact detector on one window.
struct Verdict {
    bool artifacted;
    int32_t quality;       // 0..100
    int32_t artifactType;  // 0 none, 1 amplitude, 2 spectral
};

// One channel's artifact detector, made and used through the detector
// exports: windows of windowSamples samples at samplingRate, configured from
// the host's thresholds as the engine configures its own.
class WindowJudge {
public:
    // Throws std::runtime_error with the detector's message when it refuses the settings.
    WindowJudge(int32_t channel, int32_t samplingRate, int32_t windowSamples, const ArtifactDetectSetting& thresholds);

    // Judges samples[0..windowSamples) (volts), which the detector may change.
    Verdict Judge(double* samples);

private:
    struct Free {
        void operator()(ArtifactsMath* detector) const { freeArtifactsMath(detector); }
    };
    std::unique_ptr<ArtifactsMath, Free> detector_;
    int32_t windowSamples_;
};

}  // namespace Quelvan::BandPower
