#pragma once

#include "common/Status.h"
#include "quelvan.h"

namespace Quelvan::Artifacts {

// The frame of every detector export that takes a handle: a null handle is
// refused first, then the operation (its own argument checks first) runs on the
// detector; the outcome is translated by Quelvan::StatusOf.
template <class Detector, class Operation>
OpStatus RunDetectorExport(Detector* detector, Operation&& operation) {
    return StatusOf([&]() -> Rejection {
        if (detector == nullptr) return RejectionCause::ArtifactsMathNull;
        return operation(*detector);
    });
}

}  // namespace Quelvan::Artifacts
