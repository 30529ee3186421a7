// The window loop: advancing the window, empty and repeated results, and the
// analysis of one bipolar side or of the analysis channel.
#include <cstdint>

#include "engine/MathLib.h"
#include "engine/RingWindow.h"

using Quelvan::Engine::CopyRingWindow;
using Quelvan::Engine::SampleRing;
using Quelvan::Engine::VisitRingWindow;

// A window is handled once one sample after its last one is stored; a window
// that cannot move is never handled.
bool MathLib::WindowPending() const {
    return step_ > 0 && static_cast<int64_t>(lastIndex_) - windowEnd_ >= step_;
}

void MathLib::ProcessNextWindow() {
    windowEnd_ += step_;
    if (bipolarMode_) {
        ProcessBipolarWindow();
    } else {
        ProcessChannelsWindow();
    }
}

// A backlog is worked off in one call.
void MathLib::ProcessPendingWindows() {
    while (WindowPending()) ProcessNextWindow();
}

// Windows are judged only once a whole window and the skip period are stored.
bool MathLib::WindowCanBeJudged(std::size_t storedCount) const {
    const int64_t stored = static_cast<int64_t>(storedCount);
    return stored >= fftWindow_ && stored >= static_cast<int64_t>(skipSeconds_) * samplingRate_;
}

void MathLib::ProcessBipolarWindow() {
    if (!WindowCanBeJudged(rawUv_.size())) {
        AppendEmptyResults();
        return;
    }
    bothSidesArtifacted_ = false;
    // The detectors take volts and scale them themselves.
    double* left = leftWin_.data();
    double* right = rightWin_.data();
    VisitRingWindow(
        rawPairs_, WindowStart(), static_cast<std::size_t>(fftWindow_),
        [=](std::size_t o, const BipolarSample& s) {
            left[o] = s.left;
            right[o] = s.right;
        },
        [=](std::size_t o) { left[o] = right[o] = 0.0; });
    JudgeBipolarWindow();
}

void MathLib::ProcessChannelsWindow() {
    if (!WindowCanBeJudged(rawUvArr_.size())) {
        AppendEmptyResults();
        return;
    }
    bothSidesArtifacted_ = false;
    JudgeChannelsWindow();
}

void MathLib::ProcessBipolarSide(int32_t side) { AnalyzeBipolarSide(side); }

// After an unusable stretch the next skipWinsAfterArtifact windows that reach
// the analysis repeat the previous results; the first one after them repeats
// once more and is then analysed.
void MathLib::AnalyzeBipolarSide(int32_t side) {
    if (bothArtifactedRun_ > 0) {
        RepeatLastResults();
        if (skipCounter_ > 0) {
            --skipCounter_;
            return;
        }
    }
    bothArtifactedRun_ = 0;
    CopyBipolarSide(rawUv_, side, analysisWin_.data());
    AnalyzeWindow(analysisWin_.data(), side == 0 ? 0 : 1);
}

void MathLib::AnalyzeChannel() {
    CopyChannel(rawUvArr_, analysisChannel_, analysisWin_.data());
    AnalyzeWindow(analysisWin_.data(), analysisChannel_);
}

// Spectrum and band fractions, then the calibration step while one runs, then
// the mental levels.
void MathLib::AnalyzeWindow(const double* microvolts, int32_t source) {
    bandAnalyzer_.Analyze(microvolts, mentalEstimator_.CalibrationFinished());
    LogWindow(Quelvan::Engine::WindowState::Analysed, source);
    if (mentalEstimator_.Calibrating()) {
        mentalEstimator_.CalibrationStep(bandAnalyzer_.Bands()[2], bandAnalyzer_.Bands()[3]);
    }
    mentalEstimator_.ComputeLevels(bandAnalyzer_.PercentsHistory());
}

void MathLib::AppendEmptyResults() {
    bandAnalyzer_.AppendEmpty();
    LogWindow(Quelvan::Engine::WindowState::Empty, Quelvan::Engine::kNoSource);
    mentalEstimator_.AppendEmpty();
}

void MathLib::RepeatLastResults() {
    bandAnalyzer_.RepeatLast();
    LogWindow(Quelvan::Engine::WindowState::Held, Quelvan::Engine::kNoSource);
    mentalEstimator_.RepeatLast();
}

// Bipolar flags of the sides; in multi-channel mode the first flag is the
// analysis channel's latest verdict and the second is never set.
void MathLib::LogWindow(Quelvan::Engine::WindowState state, int32_t source) {
    const bool first = bipolarMode_ ? leftArtifacted_
                                    : channelVerdicts_[static_cast<std::size_t>(analysisChannel_)] != 0;
    const bool second = bipolarMode_ && rightArtifacted_;
    windowLog_.Append(WindowEndSample(), state, source,
                      Quelvan::Engine::WindowFlags{first, second, bothSidesArtifacted_, artifactedSequence_});
}

// Logical index 0 of the store is the sample pushed after the dropped ones.
int64_t MathLib::WindowEndSample() const {
    const std::size_t stored = bipolarMode_ ? rawUv_.size() : rawUvArr_.size();
    return static_cast<int64_t>(windowEnd_) + (pushedSamples_ - static_cast<int64_t>(stored));
}

// Side 0 is the left value, any other side the right one.
void MathLib::CopyBipolarSide(const SampleRing<BipolarSample>& store, int32_t side, double* out) const {
    const std::size_t count = static_cast<std::size_t>(fftWindow_);
    if (side == 0) {
        CopyRingWindow(store, WindowStart(), count, out, [](const BipolarSample& s) { return s.left; });
    } else {
        CopyRingWindow(store, WindowStart(), count, out, [](const BipolarSample& s) { return s.right; });
    }
}

void MathLib::CopyChannel(const Quelvan::Engine::ChannelStore& store, int32_t channel, double* out) const {
    store.CopyWindow(static_cast<std::size_t>(channel), WindowStart(), static_cast<std::size_t>(fftWindow_), out);
}
