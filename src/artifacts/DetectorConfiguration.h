#pragma once

#include "quelvan.h"

namespace Quelvan::Artifacts {

// Configures a detector from the host's thresholds through the detector
// exports: ArtifactsMathInit, then the window function (Hann when useHanning,
// else Hamming when useHamming), then detection by total power when
// detectByTotalPower. The statuses are not looked at: the handle must be valid.
void ConfigureDetector(ArtifactsMath* detector, const ArtifactDetectSetting& setting);

}  // namespace Quelvan::Artifacts
