/*
 * Maps each cause of a refused call to its fixed message, and checks at compile time that the list
 * of causes follows the enumeration. Code that walks the list can therefore treat a position in it
 * as the value of the cause.
 */
#include "common/Rejection.h"

#include <cstddef>
#include <iterator>

namespace Quelvan {
namespace {

constexpr bool ListsEveryCauseInOrder() {
    // Entry i must have the value i, so a cause that is swapped, repeated or left out ahead of a
    // later one stops the build.
    for (std::size_t i = 0; i < std::size(kAllRejectionCauses); ++i) {
        if (kAllRejectionCauses[i] != static_cast<RejectionCause>(i)) return false;
    }
    return true;
}
static_assert(ListsEveryCauseInOrder(), "kAllRejectionCauses lists the causes in the order of the enumeration");

}  // namespace

const char* RejectionText(RejectionCause cause) {
    // The switch has no default label, which lets a compiler warn when a new cause has no text.
    // The texts are string literals: they stay valid for the whole run and must not be freed.
    switch (cause) {
        case RejectionCause::MathLibNull: return "MathLib pointer is null!";
        case RejectionCause::CountEmpty: return "Count data is empty";
        case RejectionCause::UsePushDataArr: return "Use PushDataArr() for non-bipolar mode!";
        case RejectionCause::UsePushData: return "Use PushData() for bipolar mode!";
        case RejectionCause::WrongMathLibSetting: return "Wrong settings for MathLibSetting!";
        case RejectionCause::WrongArtifactDetectSetting: return "Wrong settings for ArtifactDetectSetting!";
        case RejectionCause::WrongMentalSetting: return "Wrong settings for Mental & Spectral Settings";
        case RejectionCause::WrongCalibrationLength: return "Wrong calibration length!";
        case RejectionCause::NonFiniteSample: return "Sample is not a finite number!";
        case RejectionCause::WrongWeightsForSpectra: return "Wrong weights for spectra!";
        case RejectionCause::OutputTooSmall: return "Output array is too small!";
        case RejectionCause::WrongWorkerThreads: return "Wrong count of worker threads!";
        case RejectionCause::NoSuchSetting: return "No such setting!";
        case RejectionCause::NoFftLength: return "No FFT length for this window!";
        case RejectionCause::ArtifactsMathNull: return "ArtifactMAthLib pointer is null!";
        case RejectionCause::WrongArtifactSetting: return "Wrong settings for ArtifactSetting!";
        case RejectionCause::NegativeSampleCount: return "Count of samples is negative!";
        case RejectionCause::NullSamples: return "Samples pointer is null!";
        case RejectionCause::NullOutput: return "Output pointer is null!";
    }
    // Reached only by a value cast from a number outside the enumeration.
    return "";
}

}  // namespace Quelvan
