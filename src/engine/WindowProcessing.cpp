// The window loop: advancing the window, asking the judge what to do with it,
// and carrying that out: empty, repeated or analysed results. Also the
// on-demand check of a side's current window.
#include <algorithm>
#include <cstdint>

#include "engine/MathLib.h"
#include "engine/RingWindow.h"

using Quelvan::Engine::CopyRingWindow;
using Quelvan::Engine::SampleRing;
using Quelvan::Engine::VisitRingWindow;
using Quelvan::Engine::WindowDecision;

// A window is handled once one sample after its last one is stored; a window
// that cannot move is never handled.
bool MathLib::WindowPending() const {
    return step_ > 0 && static_cast<int64_t>(lastIndex_) - windowEnd_ >= step_;
}

// The window ending with the latest stored sample, handled without waiting for
// the sample after it. Not the one before the store fills: the sample filling
// it moves the window's position (UpdateWindowBookkeeping), so that window
// waits for it, as it does with one sample pushed at a time.
bool MathLib::WindowCompleteAtLatestSample() const {
    const std::size_t stored = static_cast<std::size_t>(lastIndex_) + 1;
    return step_ > 0 && stored + 1 != storeCapacity_ && static_cast<int64_t>(stored) - windowEnd_ == step_;
}

// Handled as the window pending once the next sample is stored: judged as if
// that sample were stored too.
void MathLib::ProcessWindowAtLatestSample() {
    struct Ahead {
        std::size_t& samples;
        explicit Ahead(std::size_t& s) : samples(s) { samples = 1; }
        ~Ahead() { samples = 0; }  // also when a detector's failure is passed on
        Ahead(const Ahead&) = delete;
        Ahead& operator=(const Ahead&) = delete;
    } ahead(sampleAhead_);
    ProcessNextWindow();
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
    const int64_t stored = static_cast<int64_t>(std::min(storedCount + sampleAhead_, storeCapacity_));
    return stored >= fftWindow_ && stored >= static_cast<int64_t>(skipSeconds_) * samplingRate_;
}

void MathLib::ProcessBipolarWindow() {
    if (!WindowCanBeJudged(rawUv_.size())) {
        AppendEmptyResults();
        return;
    }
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
    CarryOut(judge_.JudgeBipolar(detectors_, left, right, fftWindow_));
}

void MathLib::ProcessChannelsWindow() {
    if (!WindowCanBeJudged(rawUvArr_.size())) {
        AppendEmptyResults();
        return;
    }
    // Each channel's job first takes in its pending samples.
    auto takeIn = [this](std::size_t c, std::size_t worker) { TakeInPendingChannel(c, worker); };
    const Quelvan::Engine::WindowDecision decision = judge_.JudgeChannels(
        Quelvan::Engine::WorkerPool::Task(takeIn), detectors_, rawArr_, WindowStart(), fftWindow_, *workers_,
        chanWins_.data());
    pendingCount_ = 0;
    CarryOut(decision);
}

// The side's analysis, with the skip after an unusable stretch, at the current window.
void MathLib::ProcessBipolarSide(int32_t side) { CarryOut(judge_.AdmitBipolarSide(side)); }

// Every flag of the window is settled before its first record is logged.
void MathLib::CarryOut(const WindowDecision& decision) {
    if (decision.hold) RepeatLastResults();
    switch (decision.analyse) {
        case WindowDecision::Source::Nothing:
            return;
        case WindowDecision::Source::BipolarSide:
            CopyBipolarSide(rawUv_, decision.index, analysisWin_.data());
            bandAnalyzer_.TakeSamples(analysisWin_.data(), 0, static_cast<std::size_t>(fftWindow_));
            break;
        case WindowDecision::Source::Channel:
            TakeChannelWindow(decision.index);
            break;
    }
    AnalyzeWindow(decision.index);
}

// The band analyser takes the channel's window straight from its ring (at most
// two runs), 0 outside the stored range.
void MathLib::TakeChannelWindow(int32_t channel) {
    const double* values = rawUvArr_.Channel(static_cast<std::size_t>(channel));
    Quelvan::Engine::VisitRingRuns(
        rawUvArr_.position(), WindowStart(), static_cast<std::size_t>(fftWindow_),
        [&](std::size_t o, std::size_t slot, std::size_t n) { bandAnalyzer_.TakeSamples(values + slot, o, n); },
        [&](std::size_t o, std::size_t n) { bandAnalyzer_.TakeZeros(o, n); });
}

// Spectrum and band fractions of the window the band analyser has taken, then
// the calibration step while one runs, then the mental levels.
void MathLib::AnalyzeWindow(int32_t source) {
    bandAnalyzer_.AnalyzeTaken(mentalEstimator_.CalibrationFinished());
    LogWindow(Quelvan::Engine::WindowState::Analysed, source);
    if (mentalEstimator_.Calibrating()) {
        const Quelvan::Engine::BandValues& bands = bandAnalyzer_.Bands();
        mentalEstimator_.CalibrationStep(bands[Quelvan::Engine::Band::kAlpha], bands[Quelvan::Engine::Band::kBeta]);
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

void MathLib::LogWindow(Quelvan::Engine::WindowState state, int32_t source) {
    windowLog_.Append(WindowEndSample(), state, source, judge_.Flags());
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

// The current window of one side, judged on demand: nothing of the judgement
// state changes. No complete window yet counts as an artifact.
bool MathLib::CheckWindowArtifacts(int32_t side, bool information) {
    if (WindowStart() < 0) return true;
    if (side != 0 && side != 1) return false;
    double* window = side == 0 ? leftWin_.data() : rightWin_.data();
    CopyBipolarSide(rawPairs_, side, window);
    ArtifactsMath* detector = side == 0 ? detectors_.left.get() : detectors_.right.get();
    return Quelvan::Engine::Consult(detector, window, fftWindow_, information).artifacted;
}
