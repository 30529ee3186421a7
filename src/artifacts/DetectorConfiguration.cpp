/*
 * Passes a host's artifact settings to the detector exports one by one; a flag that is off makes
 * no call, so the detector keeps the choice it already had.
 */
#include "artifacts/DetectorConfiguration.h"

namespace Quelvan::Artifacts {

void ConfigureDetector(ArtifactsMath* detector, const ArtifactDetectSetting& a) {
    ArtifactsMathInit(detector, a.amplitudeThreshold, a.bandPowerThreshold, a.badSamplesPercent,
                      a.qualityHistoryLength);
    if (a.useHanning) {
        ArtifactsMathSetHanningWinSpect(detector);
    } else if (a.useHamming) {
        ArtifactsMathSetHammingWinSpect(detector);
    }
    if (a.detectByTotalPower) ArtifactsMathSetArtifactDetectByTotalPower(detector, a.totalPowerThreshold);
}

}  // namespace Quelvan::Artifacts
