/*
 * Holds the process-wide pieces behind the exports: the fixed message texts, one mutex shared by
 * everyone who calls LibraryLock, and a test hook that RunFrameProbe calls once SetFrameProbe has
 * stored one.
 */
#include "engine/ExportFrame.h"

#include <atomic>

namespace OrvikMath {

const char* EngineMessageText(EngineMessage message) {
    switch (message) {
        case EngineMessage::NullHandle: return "MathLib pointer is null!";
        case EngineMessage::CountEmpty: return "Count data is empty";
        case EngineMessage::UsePushDataArr: return "Use PushDataArr() for non-bipolar mode!";
        case EngineMessage::UsePushData: return "Use PushData() for bipolar mode!";
        case EngineMessage::WrongMathLibSetting: return "Wrong settings for MathLibSetting!";
        case EngineMessage::WrongArtifactDetectSetting: return "Wrong settings for ArtifactDetectSetting!";
        case EngineMessage::WrongMentalSetting: return "Wrong settings for Mental & Spectral Settings";
        case EngineMessage::WrongCalibrationLength: return "Wrong calibration length!";
        case EngineMessage::NullOutput: return "Output pointer is null!";
    }
    // Reached only for a value that is none of the cases above. The switch has no default, so a
    // compiler can warn when a new enumerator lacks its text.
    return "";
}

std::mutex& LibraryLock() {
    // std::mutex has a constexpr constructor: constant-initialised before any export runs.
    static std::mutex lock;
    return lock;
}

}  // namespace OrvikMath

namespace OrvikMath::Testing {
namespace {
std::atomic<FrameProbe> frameProbe{nullptr};
}  // namespace

void SetFrameProbe(FrameProbe probe) { frameProbe.store(probe); }

void RunFrameProbe() {
    // The pointer is loaded once into a local, so clearing the probe between the test and the call
    // cannot make the call go through null.
    if (FrameProbe probe = frameProbe.load(std::memory_order_relaxed)) probe();
}
}  // namespace OrvikMath::Testing
