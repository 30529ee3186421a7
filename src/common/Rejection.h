#pragma once

#include <optional>

namespace Quelvan {

// Why an export of the engine or of the detector refuses a call with code 1.
// Every cause has one text (RejectionText).
enum class RejectionCause {
    // Engine exports
    MathLibNull,
    CountEmpty,
    UsePushDataArr,
    UsePushData,
    WrongMathLibSetting,
    WrongArtifactDetectSetting,
    WrongMentalSetting,
    WrongCalibrationLength,
    NonFiniteSample,
    WrongWeightsForSpectra,
    OutputTooSmall,
    WrongWorkerThreads,
    // Exports of the settings' rules
    NoSuchSetting,
    NoFftLength,
    // Detector exports
    ArtifactsMathNull,
    WrongArtifactSetting,
    NegativeSampleCount,
    NullSamples,
    // Both
    NullOutput,
};

// Every cause, in the order of the enumeration.
inline constexpr RejectionCause kAllRejectionCauses[] = {
    RejectionCause::MathLibNull,         RejectionCause::CountEmpty,
    RejectionCause::UsePushDataArr,      RejectionCause::UsePushData,
    RejectionCause::WrongMathLibSetting, RejectionCause::WrongArtifactDetectSetting,
    RejectionCause::WrongMentalSetting,  RejectionCause::WrongCalibrationLength,
    RejectionCause::NonFiniteSample,     RejectionCause::WrongWeightsForSpectra,
    RejectionCause::OutputTooSmall,      RejectionCause::WrongWorkerThreads,
    RejectionCause::NoSuchSetting,       RejectionCause::NoFftLength,
    RejectionCause::ArtifactsMathNull,   RejectionCause::WrongArtifactSetting,
    RejectionCause::NegativeSampleCount, RejectionCause::NullSamples,
    RejectionCause::NullOutput,
};

// The message of the status that refuses a call for this cause ("" for a
// value that names no cause).
const char* RejectionText(RejectionCause cause);

// What an export's operation returns: the cause of its refusal, or nothing
// (kDone) when it did its work.
using Rejection = std::optional<RejectionCause>;
inline constexpr Rejection kDone = std::nullopt;

}  // namespace Quelvan
