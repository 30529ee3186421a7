#pragma once

#include "common/Rejection.h"
#include "quelvan.h"

namespace Quelvan::Engine {

// Checks the three settings records in order; the first broken rule names its record.
Quelvan::Rejection validateSettings(const MathLibSetting& mathLibSetting, const ArtifactDetectSetting& artifactSetting,
                                    const MentalAndSpectralSetting& mentalSetting);

}  // namespace Quelvan::Engine
