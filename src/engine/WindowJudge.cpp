#include "engine/WindowJudge.h"

#include <limits>

namespace Quelvan::Engine {

WindowJudge::WindowJudge(bool bipolar, int32_t channelCount, int32_t analysisChannel, int32_t sequenceThreshold)
    : bipolar_(bipolar),
      sequenceThreshold_(sequenceThreshold),
      analysisChannel_(analysisChannel),
      channelVerdicts_(bipolar ? 0 : static_cast<std::size_t>(channelCount)),
      channelQualities_(bipolar ? 0 : static_cast<std::size_t>(channelCount)) {}

WindowDecision WindowJudge::JudgeBipolar(const DetectorSet& detectors, double* left, double* right, int32_t length) {
    bothSidesArtifacted_ = false;
    if (prioritySide_ == 0 || prioritySide_ == 1) return JudgeWithPrioritySide(detectors, left, right, length);
    return JudgeBothSides(detectors, left, right, length);
}

// The priority side is analysed whenever it is clean; the other side is only
// consulted when it is not.
WindowDecision WindowJudge::JudgeWithPrioritySide(const DetectorSet& detectors, double* left, double* right,
                                                  int32_t length) {
    const int32_t first = prioritySide_;
    const int32_t second = first == 0 ? 1 : 0;
    for (int32_t side : {first, second}) {
        const bool isLeft = side == 0;
        const Judgement judgement =
            Consult(isLeft ? detectors.left.get() : detectors.right.get(), isLeft ? left : right, length);
        (isLeft ? leftQuality_ : rightQuality_) = judgement.quality;
        if (!judgement.artifacted) {
            artifactedSequence_ = false;
            return AdmitBipolarSide(side);
        }
    }
    return UnusableBipolarWindow();
}

// Both sides are judged; the analysis stays on its current side while that
// side is clean and moves to the other one when it is not.
WindowDecision WindowJudge::JudgeBothSides(const DetectorSet& detectors, double* left, double* right,
                                           int32_t length) {
    const Judgement leftJudgement = Consult(detectors.left.get(), left, length);
    leftArtifacted_ = leftJudgement.artifacted;
    leftQuality_ = leftJudgement.quality;
    const Judgement rightJudgement = Consult(detectors.right.get(), right, length);
    rightArtifacted_ = rightJudgement.artifacted;
    rightQuality_ = rightJudgement.quality;
    if (leftArtifacted_ && rightArtifacted_) return UnusableBipolarWindow();
    artifactedSequence_ = false;
    if (currentSide_ == 0 && leftArtifacted_) {
        currentSide_ = 1;
    } else if (currentSide_ != 0 && rightArtifacted_) {
        currentSide_ = 0;
    }
    return AdmitBipolarSide(currentSide_ == 0 ? 0 : 1);
}

WindowDecision WindowJudge::AdmitBipolarSide(int32_t side) {
    WindowDecision decision;
    if (bothArtifactedRun_ > 0) {
        decision.hold = true;
        if (skipCounter_ > 0) {
            --skipCounter_;
            return decision;
        }
    }
    bothArtifactedRun_ = 0;
    decision.analyse = WindowDecision::Source::BipolarSide;
    decision.index = side == 0 ? 0 : 1;
    return decision;
}

// An unusable bipolar window also arms the skip.
WindowDecision WindowJudge::UnusableBipolarWindow() {
    skipCounter_ = skipWinsAfterArtifact_;
    return UnusableWindow();
}

// An unusable window repeats the previous results and extends the run of
// unusable windows; a run longer than sequenceThreshold is a sequence.
WindowDecision WindowJudge::UnusableWindow() {
    if (bothArtifactedRun_ < std::numeric_limits<int32_t>::max()) ++bothArtifactedRun_;
    bothSidesArtifacted_ = true;
    if (bothArtifactedRun_ > sequenceThreshold_) artifactedSequence_ = true;
    WindowDecision decision;
    decision.hold = true;
    return decision;
}

// Every channel is judged, the channels in parallel on the workers (each
// with its own window); the choice that follows reads the verdicts in channel
// order. The analysis leaves a channel that is artifacted or of poor quality
// for the best one (lowest index among equals), which may itself be
// artifacted; it is analysed as long as one channel is clean.
WindowDecision WindowJudge::JudgeChannels(const WorkerPool::Task& prepare, const DetectorSet& detectors,
                                          const ChannelStore& volts,
                                          int64_t windowStart, int32_t length, WorkerPool& workers,
                                          double* windows) {
    bothSidesArtifacted_ = false;
    const std::size_t samples = static_cast<std::size_t>(length);
    workers.Run(detectors.channels.size(), [&](std::size_t c, std::size_t worker) {
        prepare(c, worker);
        double* window = windows + worker * samples;
        volts.CopyWindow(c, windowStart, samples, window);
        const Judgement judgement = Consult(detectors.channels[c].get(), window, length);
        channelVerdicts_[c] = judgement.artifacted;
        channelQualities_[c] = static_cast<double>(judgement.quality);
    });
    bool anyClean = false;
    for (char verdict : channelVerdicts_) anyClean = anyClean || !verdict;
    const std::size_t current = static_cast<std::size_t>(analysisChannel_);
    if (channelVerdicts_[current] || channelQualities_[current] < kLowestAnalysisChannelQuality) {
        std::size_t best = 0;
        for (std::size_t c = 1; c < channelQualities_.size(); ++c)
            if (channelQualities_[c] > channelQualities_[best]) best = c;
        analysisChannel_ = static_cast<int32_t>(best);
    }
    if (!anyClean) return UnusableWindow();
    artifactedSequence_ = false;
    bothArtifactedRun_ = 0;
    WindowDecision decision;
    decision.analyse = WindowDecision::Source::Channel;
    decision.index = analysisChannel_;
    return decision;
}

WindowFlags WindowJudge::Flags() const {
    const bool first = bipolar_ ? leftArtifacted_ : channelVerdicts_[static_cast<std::size_t>(analysisChannel_)] != 0;
    const bool second = bipolar_ && rightArtifacted_;
    return WindowFlags{first, second, bothSidesArtifacted_, artifactedSequence_};
}

}  // namespace Quelvan::Engine
