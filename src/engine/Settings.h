#pragma once

#include <cstdint>

#include "engine/ExportFrame.h"
#include "quelvan.h"

namespace OrvikMath {

// The FFT lengths a window may be transformed with; the smallest one not below
// the window is taken, and only if it exceeds the window by less than 100000.
inline constexpr int32_t kFftSizes[15] = {32,    64,    128,    256,    512,    1024,   2048,  4096,
                                          8192, 16384, 32768, 65536, 131072, 262144, 524278};

// The chosen length for a window, or 0 when no length qualifies. Only powers of
// two are taken: the last table entry, 524278, cannot be transformed.
int32_t ChooseFftSize(int32_t fftWindow);

// Checks the three settings records in order; the first broken rule names its record.
Rejection validateSettings(const MathLibSetting& mathLibSetting, const ArtifactDetectSetting& artifactSetting,
                           const MentalAndSpectralSetting& mentalSetting);

}  // namespace OrvikMath
