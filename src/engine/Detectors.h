#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "quelvan.h"

namespace Quelvan::Engine {

// The engine reaches its artifact detectors through the detector's C exports
// only, as any host does.

struct DetectorDeleter {
    void operator()(ArtifactsMath* detector) const;
};
// An artifact detector made through the detector's exports, freed with them.
using OwnedDetector = std::unique_ptr<ArtifactsMath, DetectorDeleter>;

// The engine's detectors: one per bipolar side, or one per channel. The
// detectors of the other mode do not exist (null handles, no channels).
struct DetectorSet {
    OwnedDetector left;
    OwnedDetector right;
    std::vector<OwnedDetector> channels;
};

// The detectors of the engine's mode (bipolar: sides 1 and 2; else channels
// 0 .. channelCount - 1), configured with the thresholds, the window function
// and, when asked for, detection by total power. A refused creation is thrown
// as the detector's status (_OutStatus).
DetectorSet CreateDetectors(const MathLibSetting& setting, const ArtifactDetectSetting& artifactSetting);

// A detector's verdict on one window and its quality percentage.
struct Judgement {
    bool artifacted;
    int32_t quality;
};

// One detector call on window[0 .. length - 1] (volts; the detector may change
// them). A failed call ends the current operation with the detector's status.
Judgement Consult(ArtifactsMath* detector, double* window, int32_t length, bool information = false);

// One ChannelState per detector (left, right; or channel by channel) into
// out, which holds at least as many records as the set has detectors.
void ReadChannelStates(const DetectorSet& detectors, bool bipolar, ChannelState* out);

}  // namespace Quelvan::Engine
