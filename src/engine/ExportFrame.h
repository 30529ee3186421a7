#pragma once

#include <mutex>
#include <optional>

#include "common/Status.h"
#include "engine/LibraryLock.h"
#include "engine/OutStatus.h"
#include "quelvan.h"

namespace Quelvan::Engine {

// Whether an export hands a detector's failed status (a thrown
// OrvikMath::Types::_OutStatus) to the host unchanged. Exports that do not
// report it as an unknown exception (1003): it is no std::exception.
enum class DetectorFailure { PassOn, AsUnknown };

// The frame of every engine export: holds the library lock while it runs the
// operation, writes the operation's outcome (Quelvan::FailureOf, a detector
// failure as detectorFailure says) into the status and returns its success.
template <class Operation>
bool RunEngineOperation(OpStatus* status, DetectorFailure detectorFailure, Operation&& operation) {
    const std::unique_lock<std::mutex> lock = LockLibrary();
    std::optional<OpStatus> passedOn;
    const std::optional<OpStatus> failure = FailureOf([&]() -> Rejection {
        try {
            return operation();
        } catch (const OrvikMath::Types::_OutStatus& detectorStatus) {
            if (detectorFailure == DetectorFailure::AsUnknown) throw;
            passedOn = detectorStatus.ToStatus();
            return kDone;
        }
    });
    const OpStatus result = passedOn ? *passedOn : failure ? *failure : SuccessStatus();
    WriteStatus(status, result);
    return result.success;
}

// The frame of the engine exports that take a handle: a null handle is refused
// first, then the operation runs on the engine.
template <class Engine, class Operation>
bool RunEngineExport(Engine* engine, OpStatus* status, DetectorFailure detectorFailure, Operation&& operation) {
    return RunEngineOperation(status, detectorFailure, [&]() -> Rejection {
        if (engine == nullptr) return RejectionCause::MathLibNull;
        return operation(*engine);
    });
}

}  // namespace Quelvan::Engine
