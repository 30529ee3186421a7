#pragma once

#include <exception>
#include <optional>

#include "common/Status.h"
#include "quelvan.h"

namespace Quelvan::Artifacts {

// Code-1 causes of the detector exports, one table of texts (DetectorMessageText).
enum class DetectorMessage {
    NullHandle,
    WrongSettings,
    NullOutput,
    NegativeCount,
    NullSamples,
};
inline constexpr DetectorMessage kAllDetectorMessages[] = {
    DetectorMessage::NullHandle,    DetectorMessage::WrongSettings, DetectorMessage::NullOutput,
    DetectorMessage::NegativeCount, DetectorMessage::NullSamples,
};
const char* DetectorMessageText(DetectorMessage message);

// An operation returns a cause to reject the call, or nothing when it did its work.
using Rejection = std::optional<DetectorMessage>;
inline constexpr Rejection kDone = std::nullopt;

// Runs an operation and turns its outcome into a status: a rejection into
// code 1, a standard exception into 1002, anything else into 1003.
template <class Operation>
OpStatus RunDetectorOperation(Operation&& operation) {
    try {
        Rejection rejection = operation();
        return rejection ? RejectedStatus(DetectorMessageText(*rejection)) : SuccessStatus();
    } catch (const std::exception& e) {
        return StandardExceptionStatus(e);
    } catch (...) {
        return UnknownExceptionStatus();
    }
}

// The frame of every detector export that takes a handle: the null-handle
// check, then the operation (its own argument checks first) as above.
template <class Detector, class Operation>
OpStatus RunDetectorExport(Detector* detector, Operation&& operation) {
    if (detector == nullptr) return RejectedStatus(DetectorMessageText(DetectorMessage::NullHandle));
    return RunDetectorOperation([&]() -> Rejection { return operation(*detector); });
}

}  // namespace Quelvan::Artifacts
