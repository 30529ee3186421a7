#pragma once

#include <optional>

#include "common/Rejection.h"
#include "quelvan.h"

namespace Quelvan::Engine {

// The first broken rule of the three settings records: the refusal that names
// its record, and the broken setting with its bounds in the context of the
// other fields.
struct BrokenSetting {
    Quelvan::RejectionCause cause;
    SettingBounds bounds;
};

// Checks the three settings records in order (the rules of
// common/SettingBounds); nothing when every rule holds.
std::optional<BrokenSetting> FirstBrokenSetting(const MathLibSetting& mathLibSetting,
                                                const ArtifactDetectSetting& artifactSetting,
                                                const MentalAndSpectralSetting& mentalSetting);

// FirstBrokenSetting as a refusal.
Quelvan::Rejection validateSettings(const MathLibSetting& mathLibSetting, const ArtifactDetectSetting& artifactSetting,
                                    const MentalAndSpectralSetting& mentalSetting);

}  // namespace Quelvan::Engine
