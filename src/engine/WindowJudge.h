#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/ChannelStore.h"
#include "engine/Detectors.h"
#include "engine/WindowLog.h"
#include "engine/WorkerPool.h"

namespace Quelvan::Engine {

namespace Testing {
struct MathLibTestView;
}

// What the window loop does with a judged window: first repeat the previous
// results when `hold` is set (a skipped or unusable window), then analyse
// `index` of `analyse`, if anything. The first window analysed after a skip
// period does both.
struct WindowDecision {
    enum class Source { Nothing, BipolarSide, Channel };
    bool hold = false;
    Source analyse = Source::Nothing;
    int32_t index = 0;  // the side (0 left, 1 right) or the channel
};

// The artifact judgement of the engine's windows: the detectors' verdicts
// choose the bipolar side or the channel to analyse, or make a window
// unusable; after an unusable stretch a number of windows is skipped. Keeps
// the flags and qualities the host reads. The detectors belong to the engine
// and are consulted through their exports.
class WindowJudge {
public:
    // The priority side that gives none: both sides are judged.
    static constexpr int32_t kNoPrioritySide = 2;
    static constexpr int32_t kDefaultSkipWinsAfterArtifact = 10;
    // Windows still to skip when a run of unusable windows reaches the skip
    // without having armed it (a bipolar unusable window arms it with
    // skipWinsAfterArtifact; a multi-channel one does not).
    static constexpr int32_t kInitialSkipCounter = 5;
    // The quality percentage below which the analysis leaves its channel for
    // the channel of the best quality.
    static constexpr double kLowestAnalysisChannelQuality = 30.0;

    // sequenceThreshold: unusable windows in a row beyond which they are an
    // artifacted sequence.
    WindowJudge(bool bipolar, int32_t channelCount, int32_t analysisChannel, int32_t sequenceThreshold);

    // Judges a bipolar window: left and right hold its length samples of each
    // side in volts (the detectors may change them).
    WindowDecision JudgeBipolar(const DetectorSet& detectors, double* left, double* right, int32_t length);
    // Judges the window of every channel, copied from the volts store
    // (logical samples windowStart .. windowStart + length - 1), the channels
    // in parallel on the workers, each worker in its own length samples of
    // windows. Each channel's job first runs prepare(channel, worker), which
    // may complete that channel's stored samples.
    WindowDecision JudgeChannels(const WorkerPool::Task& prepare, const DetectorSet& detectors,
                                 const ChannelStore& volts, int64_t windowStart,
                                 int32_t length, WorkerPool& workers, double* windows);
    // The skip after an unusable stretch, on the way to analysing a bipolar
    // side (0 left, any other the right): the next skipWinsAfterArtifact
    // windows repeat the previous results, the one after them repeats them
    // once more and is analysed.
    WindowDecision AdmitBipolarSide(int32_t side);

    void SetPrioritySide(int32_t side) { prioritySide_ = side; }
    void SetSkipWinsAfterArtifact(int32_t windows) { skipWinsAfterArtifact_ = windows; }

    // The flags of the window log: bipolar, the sides' flags; multi-channel,
    // the analysis channel's latest verdict first and the second never set.
    WindowFlags Flags() const;
    bool LeftArtifacted() const { return leftArtifacted_; }
    bool RightArtifacted() const { return rightArtifacted_; }
    bool BothSidesArtifacted() const { return bothSidesArtifacted_; }
    bool ArtifactedSequence() const { return artifactedSequence_; }
    int32_t LeftQuality() const { return leftQuality_; }
    int32_t RightQuality() const { return rightQuality_; }
    int32_t AnalysisChannel() const { return analysisChannel_; }

private:
    friend struct Quelvan::Engine::Testing::MathLibTestView;

    WindowDecision JudgeWithPrioritySide(const DetectorSet& detectors, double* left, double* right, int32_t length);
    WindowDecision JudgeBothSides(const DetectorSet& detectors, double* left, double* right, int32_t length);
    WindowDecision UnusableBipolarWindow();
    WindowDecision UnusableWindow();

    bool bipolar_;
    int32_t sequenceThreshold_;
    int32_t prioritySide_ = kNoPrioritySide;
    int32_t skipWinsAfterArtifact_ = kDefaultSkipWinsAfterArtifact;
    int32_t skipCounter_ = kInitialSkipCounter;
    int32_t bothArtifactedRun_ = 0;
    int32_t currentSide_ = 0;
    int32_t leftQuality_ = 0;
    int32_t rightQuality_ = 0;
    bool leftArtifacted_ = false;
    bool rightArtifacted_ = false;
    bool bothSidesArtifacted_ = false;
    bool artifactedSequence_ = false;

    // Multi-channel: the channel analysed (it moves with the judgement) and
    // the latest verdicts and qualities of every channel.
    int32_t analysisChannel_;
    std::vector<char> channelVerdicts_;
    std::vector<double> channelQualities_;
};

}  // namespace Quelvan::Engine
