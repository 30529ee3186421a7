#include "bandpower/WindowJudge.h"

#include <stdexcept>
#include <string>

#include "artifacts/DetectorConfiguration.h"
#include "common/SettingBounds.h"

namespace Quelvan::BandPower {
namespace {

void ThrowIfFailed(const OpStatus& status) {
    if (!status.success) throw std::runtime_error(std::string(status.message));
}

}  // namespace

// The detector's window rate only spaces the positions of its artifact events,
// which the analyser does not read: the lowest accepted rate is given.
WindowJudge::WindowJudge(int32_t channel, int32_t samplingRate, int32_t windowSamples,
                         const ArtifactDetectSetting& thresholds)
    : windowSamples_(windowSamples) {
    const auto lowestWindowRate = static_cast<int32_t>(BoundsOf(Setting::DetectorProcessWinFreq).lowest);
    const ArtifactSetting setting{samplingRate, lowestWindowRate, windowSamples};
    OpStatus status{};
    detector_.reset(createArtifactsMath(channel, setting, &status));
    ThrowIfFailed(status);
    Artifacts::ConfigureDetector(detector_.get(), thresholds);
}

Verdict WindowJudge::Judge(double* samples) {
    bool artifacted = false;
    int32_t quality = 0;
    ThrowIfFailed(ArtifactsMathIsArtifactedWin(&artifacted, &quality, detector_.get(), samples, windowSamples_, false));
    ChannelState state{};
    ThrowIfFailed(ArtifactsMathReadChannelState(detector_.get(), &state));
    return Verdict{artifacted, quality, state.artifactType};
}

}  // namespace Quelvan::BandPower
