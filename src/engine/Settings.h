#pragma once

#include <cstdint>

#include "engine/ExportFrame.h"
#include "quelvan.h"

namespace OrvikMath {

// The engine's FFT length for a window (Quelvan::UsableFftSize), or 0 when no
// length qualifies.
int32_t ChooseFftSize(int32_t fftWindow);

// Checks the three settings records in order; the first broken rule names its record.
Rejection validateSettings(const MathLibSetting& mathLibSetting, const ArtifactDetectSetting& artifactSetting,
                           const MentalAndSpectralSetting& mentalSetting);

}  // namespace OrvikMath
