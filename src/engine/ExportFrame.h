#pragma once

#include <exception>
#include <mutex>
#include <optional>

#include "common/Status.h"
#include "engine/OutStatus.h"
#include "quelvan.h"

namespace OrvikMath {

// Code-1 causes of the engine exports, one table of texts (EngineMessageText).
enum class EngineMessage {
    NullHandle,
    CountEmpty,
    UsePushDataArr,
    UsePushData,
    WrongMathLibSetting,
    WrongArtifactDetectSetting,
    WrongMentalSetting,
    WrongCalibrationLength,
    NullOutput,
};
inline constexpr EngineMessage kAllEngineMessages[] = {
    EngineMessage::NullHandle,          EngineMessage::CountEmpty,
    EngineMessage::UsePushDataArr,      EngineMessage::UsePushData,
    EngineMessage::WrongMathLibSetting, EngineMessage::WrongArtifactDetectSetting,
    EngineMessage::WrongMentalSetting,  EngineMessage::WrongCalibrationLength,
    EngineMessage::NullOutput,
};
const char* EngineMessageText(EngineMessage message);

// The one process-wide, non-recursive lock held by every engine export.
std::mutex& LibraryLock();

namespace Testing {
// Called by every engine export right after it takes the library lock; tests
// install a probe here to observe that no two exports overlap.
using FrameProbe = void (*)();
void SetFrameProbe(FrameProbe probe);
void RunFrameProbe();
}  // namespace Testing

// Whether an export hands a detector's failed status to the host unchanged.
// Exports that do not still catch it, as an unknown exception (1003).
enum class DetectorFailure { PassOn, AsUnknown };

// An operation returns a cause to reject the call, or nothing when it did its work.
using Rejection = std::optional<EngineMessage>;

// The frame of every engine export that takes a handle: lock, null-handle
// check, the operation (with its own checks first), exception translation and
// the status. Returns the success it wrote.
template <class Engine, class Operation>
bool RunEngineExport(Engine* engine, OpStatus* status, DetectorFailure detectorFailure, Operation&& operation) {
    std::lock_guard<std::mutex> lock(LibraryLock());
    Testing::RunFrameProbe();
    OpStatus result;
    if (engine == nullptr) {
        result = Quelvan::RejectedStatus(EngineMessageText(EngineMessage::NullHandle));
    } else {
        try {
            Rejection rejection = operation(*engine);
            result = rejection ? Quelvan::RejectedStatus(EngineMessageText(*rejection)) : Quelvan::SuccessStatus();
        } catch (const Types::_OutStatus& failure) {
            result = detectorFailure == DetectorFailure::PassOn ? failure.ToStatus() : Quelvan::UnknownExceptionStatus();
        } catch (const std::exception& e) {
            result = Quelvan::StandardExceptionStatus(e);
        } catch (...) {
            result = Quelvan::UnknownExceptionStatus();
        }
    }
    Quelvan::WriteStatus(status, result);
    return result.success;
}

}  // namespace OrvikMath
