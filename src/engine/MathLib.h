#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/Rejection.h"
#include "engine/BandAnalyzer.h"
#include "engine/ChannelStore.h"
#include "engine/Detectors.h"
#include "engine/MentalEstimator.h"
#include "engine/SampleRing.h"
#include "engine/WindowJudge.h"
#include "engine/WindowLog.h"
#include "engine/WorkerPool.h"
#include "filters/FilterChain.h"
#include "quelvan.h"

namespace Quelvan::Engine {

// What the internal filter chains are built with: the high-pass keeping or
// removing delta, the low-pass keeping or removing gamma, and the fixed texts
// or the designs for the engine's rate. A new engine removes both bands and
// uses the fixed texts.
struct ChainChoice {
    bool keepDelta = false;
    bool keepGamma = false;
    bool rateMatched = false;
};

namespace Testing {
struct MathLibTestView;
}

}  // namespace Quelvan::Engine

// The mental-state engine behind the MathLib handle. Construction validates
// nothing (createMathLib does) and throws on failure after releasing what it
// built: a detector that cannot be created as its status (_OutStatus).
//
// The work is spread over several files: MathLib.cpp (construction, setters,
// read-outs), Intake.cpp (pushes), WindowProcessing.cpp (the window loop:
// it asks the WindowJudge what to do with each window and carries out its
// decision) and PushAndProcess.cpp (pushes that process each window as it
// becomes complete). The detectors (engine/Detectors.h), the judgement
// (WindowJudge), the band analysis (BandAnalyzer) and the calibration and
// mental levels (MentalEstimator) are classes of their own.
struct MathLib {
public:
    // The detectors and internal filter chains of a bipolar engine: left and right.
    static constexpr std::size_t kBipolarSides = 2;
    // Samples kept per store: the newest 15000 up to 3750 Hz (StoreCapacity).
    static constexpr std::size_t kSampleCapacity = 15000;
    // The highest rate at which kSampleCapacity holds the shortest skip period (4 s).
    static constexpr int32_t kLargestFixedStoreRate = 3750;
    // Samples of a multi-channel push filtered together, channel by channel.
    static constexpr std::size_t kIntakeBlock = 256;
    // Groups of channels a push is split into for each worker.
    static constexpr std::size_t kIntakeGroupsPerWorker = 4;
    // Channel samples a push must hold before its intake goes to the workers (about 50 us of filtering):
    // waking them costs more than a smaller push takes on the calling thread.
    static constexpr std::size_t kParallelIntakeMinimum = 1024;
    // With worker threads, the samples of smaller pushes wait, unfiltered, for
    // the next window's channel jobs (at most this many samples; then they are
    // taken in on the workers like a large push).
    static constexpr std::size_t kMostPendingSamples = 256;

    MathLib(const MathLibSetting& mathLibSetting, const ArtifactDetectSetting& artifactSetting,
            const MentalAndSpectralSetting& mentalSetting);
    ~MathLib();
    MathLib(const MathLib&) = delete;
    MathLib& operator=(const MathLib&) = delete;

    bool IsBipolar() const { return bipolarMode_; }

    // The samples each store of an engine with these (valid) settings keeps:
    // kSampleCapacity at rates up to kLargestFixedStoreRate, else the skip
    // period plus one window (skipSeconds x samplingRate + fftWindow), so that
    // windows above that rate are judged too.
    static std::size_t StoreCapacity(const MathLibSetting& setting);
    std::size_t StoreCapacity() const { return storeCapacity_; }

    // Intake. A push holding a value that is not finite is refused before
    // anything is filtered or stored.
    Quelvan::Rejection PushBipolar(const BipolarSample* samples, std::size_t count);
    Quelvan::Rejection PushChannels(double* const* samples, std::size_t count);

    // Pushes as PushBipolar / PushChannels (the same refusals, before anything
    // is stored) and handles each window as soon as it becomes complete, a
    // window complete before the call first: the records of pushing one
    // sample at a time and processing after each. Stops early once windowLimit
    // > 0 windows are handled, or when a read-out store lacks room for the
    // records of one more window. *taken: the samples taken so far
    // (PushAndProcess.cpp).
    Quelvan::Rejection PushBipolarAndProcess(const BipolarSample* samples, std::size_t count, int32_t windowLimit,
                                             std::size_t* taken);
    Quelvan::Rejection PushChannelsAndProcess(double* const* samples, std::size_t count, int32_t windowLimit,
                                              std::size_t* taken);

    // Window processing
    void ProcessPendingWindows();
    void ProcessBipolarWindow();
    void ProcessBipolarSide(int32_t side);

    // Read-outs
    void ReadSpectralPercents(SpectralDataPercents* out, int32_t* count);
    int32_t SpectralPercentsSize() const;
    RawSpectralVals RawSpectral() const;
    void ReadMental(MentalData* out, int32_t* count);
    int32_t MentalSize() const;
    void ReadWindowInfo(WindowInfo* out, int32_t* count) { windowLog_.Read(out, count); }
    int32_t WindowInfoSize() const { return windowLog_.Size(); }
    // One ChannelState per detector (left, right; or channel by channel) into
    // out, which holds at least DetectorCount() records.
    int32_t DetectorCount() const;
    void ReadChannelStates(ChannelState* out) const;
    MentalData AverageMental(int32_t count) const;
    CalibrationVals Calibration() const;
    bool CalibrationFinished() const;
    int32_t CalibrationPercents() const;
    bool LeftArtifacted() const { return judge_.LeftArtifacted(); }
    bool RightArtifacted() const { return judge_.RightArtifacted(); }
    bool BothSidesArtifacted() const { return judge_.BothSidesArtifacted(); }
    bool ArtifactedSequence() const { return judge_.ArtifactedSequence(); }
    void Quality(int32_t* left, int32_t* right) const;
    bool CheckWindowArtifacts(int32_t side, bool information);

    // Configuration. SetCalibrationLength refuses (returns false, changing
    // nothing) a length it cannot form or allocate.
    bool SetCalibrationLength(int32_t seconds);
    void StartCalibration();
    void SetMentalEstimationMode(bool mode);
    void SetPrioritySide(int32_t side) { judge_.SetPrioritySide(side); }
    void SetSkipWinsAfterArtifact(int32_t windows) { judge_.SetSkipWinsAfterArtifact(windows); }
    void SetSpectNormalizationByBandsWidth(bool on);
    void SetSpectNormalizationByCoeffs(bool on);
    void SetSquaredSpectrum(bool on);
    // Refuses (returns false, changing nothing) weights the band analysis cannot divide by.
    bool SetWeightsForSpectra(const double weights[5]);
    void SetZeroSpectWaves(bool on, const int32_t waves[5]);
    // Window functions. The band analysis has one switch per function and
    // uses Hamming while its switch is on, else Hann while its switch is on,
    // else no window function. The detectors use Hamming unless they were
    // switched to Hann. Nothing switches a function off again.
    // - At creation useHanning selects Hann for both (useHamming is then
    //   ignored); otherwise useHamming selects Hamming for both; with neither
    //   the band analysis has no window function and the detectors Hamming.
    // - SetHammingWinSpect switches the band analysis to Hamming for good, an
    //   earlier Hann included; the detectors keep their window (a Hann
    //   detector stays Hann).
    // - SetHanningWinSpect switches the bipolar detectors to Hann for good; the
    //   band analysis changes to Hann only while Hamming is off.
    // In multi-channel mode neither call reaches the channel detectors.
    void SetHammingWinSpect();
    void SetHanningWinSpect();
    void UseInternalFilters(bool on) {
        TakeInPending();
        useInternalFilters_ = on;
    }
    // Rebuilds the chains (fresh state) with the fixed texts (off) or with
    // the filters designed for the engine's rate (on); later rebuilds keep
    // the choice. A failure leaves the engine as it was.
    void SetRateMatchedFilters(bool on);
    // The threads that take in the channels of a push and judge the channel
    // detectors of a window, the calling one included: 1 (the default) works
    // on the calling thread alone. The results do not depend on it. With
    // more, the channels of a small push are filtered in the next window's
    // channel jobs, so the calling thread keeps only the choice of channel
    // and the bookkeeping of a window; on a machine whose cores are busy
    // with other work, two threads can still be slower than one. A bipolar
    // engine starts no threads. A failure (a thread that cannot be started)
    // leaves the engine as it was.
    void SetWorkerThreads(std::size_t threads);

private:
    friend struct Quelvan::Engine::Testing::MathLibTestView;

    // Intake.cpp
    // The refusals of a push, before anything is stored: null pointers throw,
    // a value that is not finite is refused.
    Quelvan::Rejection CheckBipolarSamples(const BipolarSample* samples, std::size_t count) const;
    Quelvan::Rejection CheckChannelSamples(double* const* samples, std::size_t count) const;
    // Filters and stores checked samples.
    void TakeInBipolar(const BipolarSample* samples, std::size_t count);
    void TakeInChannels(double* const* samples, std::size_t count);
    void UpdateWindowBookkeeping(bool storeFull, std::size_t storedCount, std::size_t pushedCount);
    void TakeInChannel(std::size_t c, double* const* samples, std::size_t count, std::size_t head, double* block);
    // Takes in every channel's pending samples, on the workers.
    void TakeInPending();
    // Takes in channel c's pending samples (the caller then forgets them).
    void TakeInPendingChannel(std::size_t c, std::size_t worker);

    // PushAndProcess.cpp
    template <class TakeIn>
    void PushAndProcess(std::size_t count, int32_t windowLimit, std::size_t* taken, TakeIn&& takeIn);
    std::size_t SamplesUntilNextWindow() const;
    bool RoomForWindow() const;

    // WindowProcessing.cpp
    bool WindowPending() const;
    bool WindowCompleteAtLatestSample() const;
    void ProcessWindowAtLatestSample();
    void ProcessNextWindow();
    bool WindowCanBeJudged(std::size_t storedCount) const;
    int64_t WindowStart() const { return static_cast<int64_t>(windowEnd_) - fftWindow_; }
    void ProcessChannelsWindow();
    // Carries out the judge's decision on the current window.
    void CarryOut(const Quelvan::Engine::WindowDecision& decision);
    void AnalyzeWindow(int32_t source);
    void TakeChannelWindow(int32_t channel);
    void AppendEmptyResults();
    void RepeatLastResults();
    void CopyBipolarSide(const Quelvan::Engine::SampleRing<BipolarSample>& store, int32_t side, double* out) const;
    // One window-log record for the record the band analysis just appended;
    // every flag of a window is settled before its first record.
    void LogWindow(Quelvan::Engine::WindowState state, int32_t source);
    int64_t WindowEndSample() const;

    // Settings, fixed for the engine's life.
    int32_t samplingRate_;
    int32_t processWinFreq_;
    int32_t fftWindow_;
    int32_t skipSeconds_;
    bool bipolarMode_;
    int32_t channelCount_;
    std::size_t storeCapacity_;  // StoreCapacity(settings)

    // Window position.
    int32_t step_;
    int32_t windowEnd_;
    int32_t lastIndex_ = 0;
    int64_t pushedSamples_ = 0;  // samples stored since creation, those overwritten included
    std::size_t sampleAhead_ = 0;  // 1 while a window is handled before the sample after it is stored

    // Sample stores: bipolar in microvolts and volts, multi-channel likewise,
    // storeCapacity_ samples each; the pair of the other mode holds nothing.
    Quelvan::Engine::SampleRing<BipolarSample> rawUv_;
    Quelvan::Engine::SampleRing<BipolarSample> rawPairs_;
    Quelvan::Engine::ChannelStore rawUvArr_;
    Quelvan::Engine::ChannelStore rawArr_;

    // Scratch windows: the detectors' (volts, changed by the detectors) and the
    // analysed one (microvolts). chanWins_ holds one channel window per worker.
    std::vector<double> leftWin_;
    std::vector<double> rightWin_;
    std::vector<double> chanWins_;
    // One block of a push per worker, one channel at a time, on its way through the channel's chain.
    std::vector<double> intakeBlock_;
    // Samples stored (the store's position has moved on) but not yet
    // filtered: pendingCount_ rows of every channel's volts, sample-major,
    // bound for the slots from pendingHead_ on. pendingRows_ points at the rows.
    std::vector<double> pending_;
    std::vector<double*> pendingRows_;
    std::size_t pendingCount_ = 0;
    std::size_t pendingHead_ = 0;
    std::vector<double> analysisWin_;  // the analysed side of a bipolar window (any engine), microvolts

    // Internal filter chains (bipolar: left, right; else one per channel),
    // built with chainChoice_ (declared first: the chains are built from it).
    Quelvan::Engine::ChainChoice chainChoice_;
    std::vector<Quelvan::Filters::FilterChain> filters_;
    bool useInternalFilters_ = true;

    Quelvan::Engine::DetectorSet detectors_;
    // The workers that judge a window's detectors (see SetWorkerThreads).
    std::unique_ptr<Quelvan::Engine::WorkerPool> workers_;

    Quelvan::Engine::WindowJudge judge_;

    // Analysis, calibration and mental levels.
    int32_t mentalAverageWins_;
    int32_t spectAverageWins_;
    Quelvan::Engine::BandAnalyzer bandAnalyzer_;
    Quelvan::Engine::MentalEstimator mentalEstimator_;
    Quelvan::Engine::WindowLog windowLog_{bandAnalyzer_.PercentsOut().capacity()};
};
