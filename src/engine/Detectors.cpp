/*
 * Creates the artifact detectors for the engine's mode and wraps the calls to their C exports, so
 * that a failed status leaves as an exception. CreateDetectors builds and configures the set
 * first; Consult and ReadChannelStates then work on its handles. The bipolar flag given to
 * ReadChannelStates must match the mode the set was created in, because the handles of the other
 * mode are null.
 */
#include "engine/Detectors.h"

#include <stdexcept>

#include "artifacts/DetectorConfiguration.h"
#include "engine/OutStatus.h"

namespace Quelvan::Engine {

void DetectorDeleter::operator()(ArtifactsMath* detector) const { freeArtifactsMath(detector); }

namespace {

// The detectors of bipolar mode carry the side's number: 1 left, 2 right.
constexpr int32_t kLeftDetectorChannel = 1;
constexpr int32_t kRightDetectorChannel = 2;

// Creates one detector; a refused creation is thrown as the detector's status.
OwnedDetector CreateDetector(int32_t channel, const MathLibSetting& setting) {
    const ArtifactSetting detectorSetting{setting.samplingRate, setting.processWinFreq, setting.fftWindow};
    OpStatus status{};
    OwnedDetector detector(createArtifactsMath(channel, detectorSetting, &status));
    // The status comes before the handle, so a refusal carries the detector's own status. The null
    // check then covers a creation that reports success but returns no detector.
    ThrowIfFailed(status);
    if (!detector) throw std::runtime_error("Artifact detector was not created");
    return detector;
}

// The state of a detector known to be valid.
ChannelState StateOf(ArtifactsMath* detector) {
    ChannelState state{};
    ThrowIfFailed(ArtifactsMathReadChannelState(detector, &state));
    return state;
}

}  // namespace

DetectorSet CreateDetectors(const MathLibSetting& setting, const ArtifactDetectSetting& artifactSetting) {
    DetectorSet set;
    if (setting.bipolarMode) {
        // If a later creation or configuration throws, the set's destructor frees the detectors
        // already made.
        set.left = CreateDetector(kLeftDetectorChannel, setting);
        set.right = CreateDetector(kRightDetectorChannel, setting);
        Quelvan::Artifacts::ConfigureDetector(set.left.get(), artifactSetting);
        Quelvan::Artifacts::ConfigureDetector(set.right.get(), artifactSetting);
    } else {
        set.channels.reserve(static_cast<std::size_t>(setting.channelCount));
        for (int32_t c = 0; c < setting.channelCount; ++c) {
            // The loop index is also the detector's channel number, so channels[c] belongs to
            // channel c and ReadChannelStates can fill out[c] from it.
            set.channels.push_back(CreateDetector(c, setting));
            Quelvan::Artifacts::ConfigureDetector(set.channels.back().get(), artifactSetting);
        }
    }
    return set;
}

Judgement Consult(ArtifactsMath* detector, double* window, int32_t length, bool information) {
    Judgement judgement{false, 0};
    ThrowIfFailed(ArtifactsMathIsArtifactedWin(&judgement.artifacted, &judgement.quality, detector, window, length,
                                               information));
    return judgement;
}

void ReadChannelStates(const DetectorSet& detectors, bool bipolar, ChannelState* out) {
    if (bipolar) {
        out[0] = StateOf(detectors.left.get());
        out[1] = StateOf(detectors.right.get());
        return;
    }
    for (std::size_t c = 0; c < detectors.channels.size(); ++c) out[c] = StateOf(detectors.channels[c].get());
}

}  // namespace Quelvan::Engine
