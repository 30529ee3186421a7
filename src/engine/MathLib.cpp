#include "engine/MathLib.h"

#include <cstdint>
#include <limits>

#include "common/SettingBounds.h"
#include "filters/builtin/CleaningFilters.h"

namespace Quelvan::Engine {
namespace {

// The calibration length of a new engine, in seconds.
constexpr int32_t kDefaultCalibrationSeconds = 8;

// a x b for non-negative factors, limited to the int32 range instead of wrapping.
int32_t SaturatingProduct(int32_t a, int32_t b) {
    const int64_t product = static_cast<int64_t>(a) * b;
    if (product > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (product < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(product);
}

// Fresh chains, one per channel in channel order (bipolar: left, right): the
// 50 Hz, 60 Hz and quarter-rate band-stops, then a high-pass and a low-pass,
// as the choice says (designed for samplingRate when rate-matched).
std::vector<Quelvan::Filters::FilterChain> buildInternalFilters(std::size_t channels, const ChainChoice& choice,
                                                                int32_t samplingRate) {
    namespace Builtin = Quelvan::Filters::Builtin;
    const std::vector<Quelvan::Filters::ChainText> texts = Builtin::CleaningChainTexts(
        {
            Builtin::kCleaningBandStop50,
            Builtin::kCleaningBandStop60,
            Builtin::kCleaningBandStopQuarterRate,
            choice.keepDelta ? Builtin::kCleaningHighPassKeepingDelta : Builtin::kCleaningHighPassRemovingDelta,
            choice.keepGamma ? Builtin::kCleaningLowPassKeepingGamma : Builtin::kCleaningLowPassRemovingGamma,
        },
        choice.rateMatched, samplingRate);
    std::vector<Quelvan::Filters::FilterChain> chains;
    chains.reserve(channels);
    for (std::size_t c = 0; c < channels; ++c) chains.emplace_back(texts);
    return chains;
}

}  // namespace
}  // namespace Quelvan::Engine

using Quelvan::Engine::buildInternalFilters;

// Members are built in declaration order: settings and window position, the
// stores and scratch windows, the internal filters, the detectors (whose
// failure releases everything built before), the judgement, then the analysis
// with its FFT size and the calibration and mental state.
MathLib::MathLib(const MathLibSetting& s, const ArtifactDetectSetting& a, const MentalAndSpectralSetting& m)
    : samplingRate_(s.samplingRate),
      processWinFreq_(s.processWinFreq),
      fftWindow_(s.fftWindow),
      skipSeconds_(s.skipSeconds),
      bipolarMode_(s.bipolarMode),
      channelCount_(s.channelCount),
      storeCapacity_(StoreCapacity(s)),
      step_(s.samplingRate / s.processWinFreq),
      windowEnd_(s.fftWindow - step_),
      rawUv_(s.bipolarMode ? storeCapacity_ : 0),
      rawPairs_(s.bipolarMode ? storeCapacity_ : 0),
      rawUvArr_(s.bipolarMode ? 0 : static_cast<std::size_t>(s.channelCount), storeCapacity_),
      rawArr_(s.bipolarMode ? 0 : static_cast<std::size_t>(s.channelCount), storeCapacity_),
      leftWin_(static_cast<std::size_t>(s.fftWindow)),
      rightWin_(static_cast<std::size_t>(s.fftWindow)),
      chanWins_(s.bipolarMode ? 0 : static_cast<std::size_t>(s.fftWindow)),
      intakeBlock_(s.bipolarMode ? 0 : kIntakeBlock),
      pending_(s.bipolarMode ? 0 : kMostPendingSamples * static_cast<std::size_t>(s.channelCount)),
      pendingRows_(s.bipolarMode ? 0 : kMostPendingSamples),
      analysisWin_(static_cast<std::size_t>(s.fftWindow)),
      filters_(buildInternalFilters(s.bipolarMode ? kBipolarSides : static_cast<std::size_t>(s.channelCount),
                                    chainChoice_, s.samplingRate)),
      detectors_(Quelvan::Engine::CreateDetectors(s, a)),
      workers_(std::make_unique<Quelvan::Engine::WorkerPool>(1)),
      judge_(s.bipolarMode, s.channelCount, s.analysisChannel,
             Quelvan::Engine::SaturatingProduct(s.processWinFreq, a.sequenceSeconds)),
      mentalAverageWins_(s.processWinFreq * m.mentalAverageSeconds),
      spectAverageWins_(s.processWinFreq * m.spectralAverageSeconds),
      bandAnalyzer_(s.samplingRate, s.fftWindow, a.amplitudeThreshold, spectAverageWins_),
      mentalEstimator_(s.processWinFreq, mentalAverageWins_,
                       Quelvan::Engine::kDefaultCalibrationSeconds * s.processWinFreq) {
    for (std::size_t n = 0; n < pendingRows_.size(); ++n)
        pendingRows_[n] = pending_.data() + n * static_cast<std::size_t>(s.channelCount);
    // The window function of the settings; the rules are at SetHammingWinSpect in MathLib.h.
    if (a.useHanning) {
        bandAnalyzer_.UseHanning();
    } else if (a.useHamming) {
        bandAnalyzer_.UseHamming();
    }
}

std::size_t MathLib::StoreCapacity(const MathLibSetting& s) {
    static_assert(kLargestFixedStoreRate * 4 == kSampleCapacity, "the fixed store holds 4 s at its largest rate");
    if (s.samplingRate <= kLargestFixedStoreRate) return kSampleCapacity;
    return static_cast<std::size_t>(s.skipSeconds) * static_cast<std::size_t>(s.samplingRate) +
           static_cast<std::size_t>(s.fftWindow);
}

// Everything is owned by members: filters, detectors and the stores are
// released with them.
MathLib::~MathLib() = default;

void MathLib::ReadSpectralPercents(SpectralDataPercents* out, int32_t* count) {
    bandAnalyzer_.ReadPercents(out, count);
}

int32_t MathLib::SpectralPercentsSize() const { return bandAnalyzer_.PercentsSize(); }

RawSpectralVals MathLib::RawSpectral() const { return bandAnalyzer_.Raw(); }

void MathLib::ReadMental(MentalData* out, int32_t* count) {
    mentalEstimator_.ReadMental(out, count);
}

int32_t MathLib::MentalSize() const { return mentalEstimator_.MentalSize(); }

MentalData MathLib::AverageMental(int32_t count) const { return mentalEstimator_.Average(count); }

CalibrationVals MathLib::Calibration() const { return mentalEstimator_.Calibration(); }

bool MathLib::CalibrationFinished() const { return mentalEstimator_.CalibrationFinished(); }

int32_t MathLib::CalibrationPercents() const { return mentalEstimator_.CalibrationPercents(); }

void MathLib::Quality(int32_t* left, int32_t* right) const {
    *left = bipolarMode_ ? judge_.LeftQuality() : 0;
    *right = bipolarMode_ ? judge_.RightQuality() : 0;
}

int32_t MathLib::DetectorCount() const {
    return static_cast<int32_t>(bipolarMode_ ? kBipolarSides : detectors_.channels.size());
}

void MathLib::ReadChannelStates(ChannelState* out) const {
    Quelvan::Engine::ReadChannelStates(detectors_, bipolarMode_, out);
}

// At most one day: the calibration keeps one pair of values per window.
bool MathLib::SetCalibrationLength(int32_t seconds) {
    if (!Quelvan::WithinBounds(Quelvan::Setting::CalibrationSeconds, seconds)) return false;
    return mentalEstimator_.SetCalibrationLength(seconds * processWinFreq_);  // at most 2160000
}

void MathLib::StartCalibration() { mentalEstimator_.StartCalibration(); }

void MathLib::SetMentalEstimationMode(bool mode) { mentalEstimator_.SetMentalEstimationMode(mode); }

void MathLib::SetSpectNormalizationByBandsWidth(bool on) { bandAnalyzer_.SetNormalizationByBandsWidth(on); }

void MathLib::SetSpectNormalizationByCoeffs(bool on) { bandAnalyzer_.SetNormalizationByCoeffs(on); }

void MathLib::SetSquaredSpectrum(bool on) { bandAnalyzer_.SetSquaredSpectrum(on); }

bool MathLib::SetWeightsForSpectra(const double weights[5]) { return bandAnalyzer_.SetWeights(weights); }

// The mask and the chains change together: the new chains are built first, so
// a failure leaves the engine as it was.
// waves: delta, theta, alpha, beta, gamma; a non-zero delta keeps the delta
// band, a non-zero gamma the gamma band.
void MathLib::SetZeroSpectWaves(bool on, const int32_t waves[5]) {
    Quelvan::Engine::ChainChoice choice = chainChoice_;
    choice.keepDelta = waves[Quelvan::Engine::Band::kDelta] != 0;
    choice.keepGamma = waves[Quelvan::Engine::Band::kGamma] != 0;
    std::vector<Quelvan::Filters::FilterChain> rebuilt = buildInternalFilters(filters_.size(), choice, samplingRate_);
    TakeInPending();  // through the chains they were pushed to
    bandAnalyzer_.SetZeroSpectWaves(on, waves);
    filters_ = std::move(rebuilt);
    chainChoice_ = choice;
}

void MathLib::SetRateMatchedFilters(bool on) {
    Quelvan::Engine::ChainChoice choice = chainChoice_;
    choice.rateMatched = on;
    std::vector<Quelvan::Filters::FilterChain> rebuilt = buildInternalFilters(filters_.size(), choice, samplingRate_);
    TakeInPending();
    filters_ = std::move(rebuilt);
    chainChoice_ = choice;
}

// The detector exports refuse the null handles of multi-channel mode; the
// statuses are not looked at.
void MathLib::SetHammingWinSpect() {
    bandAnalyzer_.UseHamming();
    ArtifactsMathSetHammingWinSpect(detectors_.left.get());
    ArtifactsMathSetHammingWinSpect(detectors_.right.get());
}

void MathLib::SetHanningWinSpect() {
    bandAnalyzer_.UseHanning();
    ArtifactsMathSetHanningWinSpect(detectors_.left.get());
    ArtifactsMathSetHanningWinSpect(detectors_.right.get());
}

// The new pool and scratch windows are made before the old ones go.
void MathLib::SetWorkerThreads(std::size_t threads) {
    if (bipolarMode_ || threads == workers_->Workers()) return;
    auto workers = std::make_unique<Quelvan::Engine::WorkerPool>(threads);
    std::vector<double> windows(threads * static_cast<std::size_t>(fftWindow_));
    std::vector<double> blocks(threads * kIntakeBlock);
    TakeInPending();
    chanWins_.swap(windows);
    intakeBlock_.swap(blocks);
    workers_ = std::move(workers);
}
