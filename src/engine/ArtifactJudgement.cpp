// Artifact judgement: the detectors' verdicts choose the bipolar side or the
// channel to analyse, or make a window unusable; plus the on-demand check.
#include <cstdint>
#include <limits>

#include "engine/MathLib.h"
#include "engine/OutStatus.h"

// One detector call on a window. A failed call ends the current operation
// with the detector's status.
MathLib::Judgement MathLib::Consult(ArtifactsMath* detector, double* window, bool information) {
    Judgement judgement{false, 0};
    Quelvan::Engine::ThrowIfFailed(ArtifactsMathIsArtifactedWin(&judgement.artifacted, &judgement.quality, detector,
                                                                 window, fftWindow_, information));
    return judgement;
}

void MathLib::JudgeBipolarWindow() {
    if (prioritySide_ == 0 || prioritySide_ == 1) {
        JudgeWithPrioritySide(prioritySide_);
    } else {
        ProcessUnprioritizedWindow();
    }
}

// The priority side is analysed whenever it is clean; the other side is only
// consulted when it is not.
void MathLib::JudgeWithPrioritySide(int32_t first) {
    const int32_t second = first == 0 ? 1 : 0;
    for (int32_t side : {first, second}) {
        const bool left = side == 0;
        const Judgement judgement =
            Consult(left ? detectors_.left.get() : detectors_.right.get(), left ? leftWin_.data() : rightWin_.data());
        (left ? leftQuality_ : rightQuality_) = judgement.quality;
        if (!judgement.artifacted) {
            AnalyzeCleanSide(side);
            return;
        }
    }
    HandleUnusableBipolarWindow();
}

// Both sides are judged; the analysis stays on its current side while that
// side is clean and moves to the other one when it is not.
void MathLib::ProcessUnprioritizedWindow() {
    const Judgement left = Consult(detectors_.left.get(), leftWin_.data());
    leftArtifacted_ = left.artifacted;
    leftQuality_ = left.quality;
    const Judgement right = Consult(detectors_.right.get(), rightWin_.data());
    rightArtifacted_ = right.artifacted;
    rightQuality_ = right.quality;
    if (leftArtifacted_ && rightArtifacted_) {
        HandleUnusableBipolarWindow();
        return;
    }
    artifactedSequence_ = false;
    if (currentSide_ == 0 && leftArtifacted_) {
        currentSide_ = 1;
    } else if (currentSide_ != 0 && rightArtifacted_) {
        currentSide_ = 0;
    }
    AnalyzeBipolarSide(currentSide_ == 0 ? 0 : 1);
}

void MathLib::AnalyzeCleanSide(int32_t side) {
    artifactedSequence_ = false;
    AnalyzeBipolarSide(side);
}

void MathLib::HandleUnusableBipolarWindow() {
    skipCounter_ = skipWinsAfterArtifact_;
    CountUnusableWindow();
}

// An unusable window repeats the previous results and extends the run of
// unusable windows; a run longer than sequenceThreshold is a sequence. The
// flags are set before the repeated record is logged.
void MathLib::CountUnusableWindow() {
    if (bothArtifactedRun_ < std::numeric_limits<int32_t>::max()) ++bothArtifactedRun_;
    bothSidesArtifacted_ = true;
    if (bothArtifactedRun_ > sequenceThreshold_) artifactedSequence_ = true;
    RepeatLastResults();
}

// Every channel is judged, the channels in parallel on the workers (each
// with its own window); the choice that follows reads the verdicts in channel
// order. The analysis leaves a channel that is artifacted or of poor quality
// for the best one (lowest index among equals), which may itself be
// artifacted; it is analysed as long as one channel is clean.
void MathLib::JudgeChannelsWindow() {
    workers_->Run(detectors_.channels.size(), [this](std::size_t c, std::size_t worker) {
        double* window = chanWins_.data() + worker * static_cast<std::size_t>(fftWindow_);
        CopyChannel(rawArr_, static_cast<int32_t>(c), window);
        const Judgement judgement = Consult(detectors_.channels[c].get(), window);
        channelVerdicts_[c] = judgement.artifacted;
        channelQualities_[c] = static_cast<double>(judgement.quality);
    });
    bool anyClean = false;
    for (char verdict : channelVerdicts_) anyClean = anyClean || !verdict;
    const std::size_t current = static_cast<std::size_t>(analysisChannel_);
    if (channelVerdicts_[current] || channelQualities_[current] < 30.0) {
        std::size_t best = 0;
        for (std::size_t c = 1; c < channelQualities_.size(); ++c)
            if (channelQualities_[c] > channelQualities_[best]) best = c;
        analysisChannel_ = static_cast<int32_t>(best);
    }
    if (!anyClean) {
        CountUnusableWindow();
        return;
    }
    artifactedSequence_ = false;
    bothArtifactedRun_ = 0;
    AnalyzeChannel();
}

// The current window of one side, judged on demand: nothing of the judgement
// state changes. No complete window yet counts as an artifact.
bool MathLib::CheckWindowArtifacts(int32_t side, bool information) {
    if (WindowStart() < 0) return true;
    if (side != 0 && side != 1) return false;
    double* window = side == 0 ? leftWin_.data() : rightWin_.data();
    CopyBipolarSide(rawPairs_, side, window);
    return Consult(side == 0 ? detectors_.left.get() : detectors_.right.get(), window, information).artifacted;
}
