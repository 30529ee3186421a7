// The C interface of the settings' rules (common/SettingBounds): the table of
// bounds, the check createMathLib makes, and the FFT length of a window. Each
// export runs in the engine's frame (engine/ExportFrame.h).
#include <cstdint>
#include <optional>

#include "common/FftLength.h"
#include "common/SettingBounds.h"
#include "engine/ExportFrame.h"
#include "engine/Settings.h"
#include "quelvan.h"

using Quelvan::kDone;
using Quelvan::Rejection;
using Quelvan::RejectionCause;
using Quelvan::Engine::DetectorFailure;
using Quelvan::Engine::RunEngineOperation;

extern "C" {

// The output pointer is tested before the index, so a null bounds gives NullOutput even when the
// index is wrong too. Either refusal leaves *bounds unwritten.
QUELVAN_API bool QuelvanGetSettingBounds(int32_t index, SettingBounds* bounds, OpStatus* status) {
    return RunEngineOperation(status, DetectorFailure::AsUnknown, [&]() -> Rejection {
        if (bounds == nullptr) return RejectionCause::NullOutput;
        const SettingBounds* row = Quelvan::BoundsAt(index);
        if (row == nullptr) return RejectionCause::NoSuchSetting;
        *bounds = *row;
        return kDone;
    });
}

// Only the first broken rule is reported, in parameter order, so a host correcting its settings
// may need several calls. The range tested can depend on other fields: with a channelCount of 4,
// an analysisChannel of 4 is refused because its range is then 0 to 3.
QUELVAN_API bool QuelvanCheckMathLibSettings(MathLibSetting mathLibSetting,
                                             ArtifactDetectSetting artifactDetectSetting,
                                             MentalAndSpectralSetting mentalAndSpectralSetting, SettingBounds* broken,
                                             OpStatus* status) {
    return RunEngineOperation(status, DetectorFailure::AsUnknown, [&]() -> Rejection {
        const std::optional<Quelvan::Engine::BrokenSetting> found =
            Quelvan::Engine::FirstBrokenSetting(mathLibSetting, artifactDetectSetting, mentalAndSpectralSetting);
        if (!found) return kDone;
        // The cause names only the record; this copy tells which setting broke. It is optional,
        // and on success it is not written, so the caller's old contents remain.
        if (broken != nullptr) *broken = found->bounds;
        return found->cause;
    });
}

QUELVAN_API bool QuelvanGetFftLength(int32_t fftWindow, int32_t* fftLength, OpStatus* status) {
    return RunEngineOperation(status, DetectorFailure::AsUnknown, [&]() -> Rejection {
        if (fftLength == nullptr) return RejectionCause::NullOutput;
        // A window of 0 or less never reaches UsableFftSize and ends in the same NoFftLength
        // refusal as a window for which no length is found.
        const std::optional<int32_t> length = fftWindow < 1 ? std::nullopt : Quelvan::UsableFftSize(fftWindow);
        if (!length) return RejectionCause::NoFftLength;
        *fftLength = *length;
        return kDone;
    });
}

}  // extern "C"
