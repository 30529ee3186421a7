#include "artifacts/ArtifactsMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "artifacts/WelchSpectrum.h"
#include "common/FftLength.h"
#include "common/SettingBounds.h"
#include "common/SpectrumBins.h"
#include "common/TwoLanes.h"
#include "common/Units.h"
#include "common/WindowFunction.h"
#include "filters/builtin/CleaningFilters.h"

using Quelvan::WindowFunction;
using Quelvan::Artifacts::SpectrumScaling;
using Quelvan::UsableFftSize;

namespace Quelvan::Artifacts {
namespace {

constexpr double kLowAmplitudeMicrovolts = 3.0;  // below this a sample is bad (flat or dead channel)
constexpr double kLowestTotalPower = 10.0;       // below this the quality ratio is 0
constexpr double kLowestBandPower = 100.0;       // below this the band power is implausible
constexpr double kTotalPowerArtifactRatio = 0.25;

// Truncation toward zero that is defined for every double: NaN gives 0,
// values beyond the int32 range saturate.
int32_t TruncateToInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// The bad samples of a window (not finite, or in microvolts above the
// threshold or below kLowAmplitudeMicrovolts) and the samples that are not
// finite among them.
struct SampleCounts {
    int64_t bad = 0;
    int64_t nonFinite = 0;
};

// The definition, one sample at a time: bad unless its microvolts lie within
// low..threshold (a comparison with NaN is false, and an infinite or
// overflowing product lies above the threshold); non-finite when the volts are.
void CountSamples(const double* samples, int first, int end, double threshold, SampleCounts& counts) {
    constexpr double kLargest = std::numeric_limits<double>::max();
    for (int i = first; i < end; ++i) {
        const double magnitude = std::fabs(samples[i] * kMicrovoltsPerVolt);
        counts.bad += static_cast<int64_t>(!(magnitude <= threshold && magnitude >= kLowAmplitudeMicrovolts));
        counts.nonFinite += static_cast<int64_t>(!(std::fabs(samples[i]) <= kLargest));
    }
}

// Counts only, so the order does not matter. Two samples at a time in GCC's
// and Clang's vector types: GCC at -O2 leaves the plain loop scalar, and on
// the x86-64 baseline cannot vectorise it at all. With the threshold at or
// above the low limit (always in the engine), the good samples are those at
// or below the threshold less those below the low limit: two comparisons
// counted apart, as GCC turns masks combined with AND or OR into per-lane
// selects. Straight-line code of about seven instructions a sample; the
// same counts as CountSamples, which takes the remainder and other thresholds.
SampleCounts CountBadSamples(const double* samples, int count, double threshold) {
    using Quelvan::TwoLanes::Doubles;
    using Quelvan::TwoLanes::Masks;
    constexpr long long kNoSign = std::numeric_limits<long long>::max();
    constexpr double kLargest = std::numeric_limits<double>::max();
    SampleCounts counts;
    if (!(threshold >= kLowAmplitudeMicrovolts)) {
        CountSamples(samples, 0, count, threshold, counts);
        return counts;
    }
    const Doubles scale = {kMicrovoltsPerVolt, kMicrovoltsPerVolt};
    const Doubles high = {threshold, threshold};
    const Doubles low = {kLowAmplitudeMicrovolts, kLowAmplitudeMicrovolts};
    const Doubles largest = {kLargest, kLargest};
    const Masks noSign = {kNoSign, kNoSign};
    Masks notAbove = {0, 0};
    Masks below = {0, 0};
    Masks finite = {0, 0};
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        const Doubles x = Quelvan::TwoLanes::Load(samples + i);
        const Doubles magnitude = reinterpret_cast<Doubles>(reinterpret_cast<Masks>(x * scale) & noSign);
        const Doubles size = reinterpret_cast<Doubles>(reinterpret_cast<Masks>(x) & noSign);
        notAbove -= magnitude <= high;
        below -= magnitude < low;
        finite -= size <= largest;
    }
    const int64_t good = (notAbove[0] + notAbove[1]) - (below[0] + below[1]);
    counts.bad = i - good;
    counts.nonFinite = i - (finite[0] + finite[1]);
    CountSamples(samples, i, count, threshold, counts);
    return counts;
}

// Bins j = 0 .. count - 1 compared with a position x in bins (j is exact as
// a double): those with j >= x are the ones from FirstBinAtOrAbove on, those
// with j > x the ones from FirstBinAbove on (count: none).
uint64_t FirstBinAtOrAbove(double x, uint64_t count) {
    if (std::isnan(x) || x > static_cast<double>(count)) return count;
    if (!(x > 0.0)) return 0;
    return static_cast<uint64_t>(std::ceil(x));
}

uint64_t FirstBinAbove(double x, uint64_t count) {
    if (std::isnan(x) || x >= static_cast<double>(count)) return count;
    if (x < 0.0) return 0;
    return static_cast<uint64_t>(std::floor(x)) + 1;
}

}  // namespace
}  // namespace Quelvan::Artifacts

using Quelvan::Artifacts::kLowAmplitudeMicrovolts;
using Quelvan::Artifacts::kLowestBandPower;
using Quelvan::Artifacts::kLowestTotalPower;
using Quelvan::kMicrovoltsPerVolt;
using Quelvan::Artifacts::kTotalPowerArtifactRatio;
using Quelvan::Artifacts::CountBadSamples;
using Quelvan::Artifacts::FirstBinAbove;
using Quelvan::Artifacts::FirstBinAtOrAbove;
using Quelvan::Artifacts::SampleCounts;
using Quelvan::Artifacts::TruncateToInt32;

bool ArtifactsMath::SettingsAccepted(const ArtifactSetting& settings) {
    return !Quelvan::BrokenWindowSetting(Quelvan::kDetectorWindowRows, settings.samplingRate, settings.processWinFreq,
                                         settings.fftWindow);
}

ArtifactsMath::ArtifactsMath(int channelNumber, const ArtifactSetting& settings)
    : channel(channelNumber), samplingRate(settings.samplingRate), fftWindow(settings.fftWindow) {
    if (!SettingsAccepted(settings)) throw std::invalid_argument("Wrong settings for ArtifactSetting!");
    if (samplingRate == 0) throw std::invalid_argument("Sampling rate 0 leaves the spectrum without frequency bins");
    stepSamples = settings.samplingRate / settings.processWinFreq;
    fftSize = *UsableFftSize(fftWindow);
    binsPerHz = static_cast<double>(fftSize) / samplingRate;
    binWidth = 1.0 / binsPerHz;
    binCount = static_cast<uint64_t>(Quelvan::BinsBelowSpectrumTop(binsPerHz, fftSize));
    amplitudeSpectrum.assign(binCount, 0.0);
    // Equal to fftSize for most rates, one less for some (249, 253, 499, 501 Hz).
    segmentLength_ = static_cast<int>(std::trunc(samplingRate / binWidth));
}

ArtifactsMath::Judgement ArtifactsMath::JudgeWindow(double* samples, int count) {
    // Wraps like the 32-bit counter it is instead of overflowing.
    sampleCounter = static_cast<int32_t>(static_cast<uint32_t>(sampleCounter) + static_cast<uint32_t>(stepSamples));

    if (filterChain_) filterChain_->FilterBlock(samples, count);

    const SampleCounts counts = CountBadSamples(samples, count, amplitudeThreshold);
    const int64_t bad = counts.bad;
    const bool nonFinite = counts.nonFinite > 0;
    // Compared as doubles: the same as an integer limit, defined for any threshold.
    const double limit = std::trunc(badSamplesPercent / 100.0 * count);
    const bool amplitudeArtifact = bad > limit;

    ComputeAmplitudeSpectrum(samples, count);
    const bool spectralArtifact = JudgeSpectrum(nonFinite);

    Judgement judgement{amplitudeArtifact || spectralArtifact, Quality()};
    lastArtifactType = amplitudeArtifact ? 1 : spectralArtifact ? 2 : 0;
    RecordEvent(amplitudeArtifact, spectralArtifact);
    return judgement;
}

int32_t ArtifactsMath::Quality() const { return TruncateToInt32(qualityPercent); }

ChannelState ArtifactsMath::State() const {
    return ChannelState{Quality(), lastArtifactType != 0 ? 1 : 0, lastArtifactType, 0};
}

void ArtifactsMath::ComputeAmplitudeSpectrum(double* samples, int count) {
    // The first n samples in microvolts, zero-padded to fftSize: scaled,
    // windowed and padded in one pass. A window that fills the frame exactly
    // is left scaled in place, as the export says.
    const int n = std::max(std::min(count, fftWindow), 0);
    const std::vector<double>& power = Spectrum().ComputeFirstSegment(samples, static_cast<std::size_t>(n),
                                                                      kMicrovoltsPerVolt, n >= fftSize);
    const uint64_t doubled = FirstBinAtOrAbove(binsPerHz, binCount);  // bins at 1 Hz and above
    for (uint64_t j = 0; j < doubled; ++j) amplitudeSpectrum[j] = std::sqrt(power[j]);
    for (uint64_t j = doubled; j < binCount; ++j) amplitudeSpectrum[j] = std::sqrt(2.0 * power[j]);
}

bool ArtifactsMath::JudgeSpectrum(bool nonFiniteSamples) {
    const double bandLow = bandLowHz * binsPerHz;
    const double bandHigh = bandHighHz * binsPerHz;
    const double lowEdge = lowEdgeHz * binsPerHz;
    // The band's power: bins bandLow <= j < bandHigh. The total: bins j <=
    // lowEdge or j >= bandLow, added in bin order.
    const double* a = amplitudeSpectrum.data();
    const uint64_t bandFirst = FirstBinAtOrAbove(bandLow, binCount);
    const uint64_t bandEnd = std::max(bandFirst, FirstBinAtOrAbove(bandHigh, binCount));
    const uint64_t lowEnd = FirstBinAbove(lowEdge, binCount);
    double bandPower = 0.0;
    for (uint64_t j = bandFirst; j < bandEnd; ++j) bandPower += a[j] * a[j];
    double total = 0.0;
    for (uint64_t j = 0; j < lowEnd; ++j) total += a[j];
    for (uint64_t j = std::max(lowEnd, bandFirst); j < binCount; ++j) total += a[j];
    totalPower = total;

    // Within 0..1: a negative threshold gives 0.
    double ratio = totalPowerThreshold > totalPower ? 1.0 : std::max(totalPowerThreshold / totalPower, 0.0);
    if (totalPower < kLowestTotalPower) ratio = 0.0;
    // A window with NaN or infinite samples has no meaningful quality.
    if (nonFiniteSamples || std::isnan(totalPower)) ratio = 0.0;

    qualityHistory.push_back(ratio);
    if (static_cast<int64_t>(qualityHistory.size()) > static_cast<int64_t>(qualityHistoryLength)) {
        qualityHistory.pop_front();
    }
    if (qualityHistory.empty()) {
        qualityPercent = 0.0;
    } else {
        double sum = 0.0;
        for (double r : qualityHistory) sum += r;
        const double mean = sum / static_cast<double>(qualityHistory.size());
        qualityPercent = std::round(mean * 100.0);
    }

    if (detectByTotalPower) return ratio < kTotalPowerArtifactRatio;
    return bandPower > bandPowerThreshold || bandPower < kLowestBandPower;
}

void ArtifactsMath::RecordEvent(bool amplitudeArtifact, bool spectralArtifact) {
    constexpr int32_t kIdle = -1;
    bool appended = false;
    if (amplitudeArtifact || spectralArtifact) {
        if (currentArtifact.position == kIdle) {
            currentArtifact = ArtifactInfo{sampleCounter, true, amplitudeArtifact ? 1 : 2};
            artifactEvents.push_back(currentArtifact);
            appended = true;
        }
    } else if (currentArtifact.position >= 0) {
        currentArtifact.position = sampleCounter;
        currentArtifact.isArtifacted = false;
        artifactEvents.push_back(currentArtifact);
        appended = true;
    }
    if (appended && artifactEvents.size() > static_cast<uint64_t>(fftWindow)) artifactEvents.pop_front();
}

ArtifactInfo ArtifactsMath::ReadCurrentArtifact() {
    const ArtifactInfo read = currentArtifact;
    if (currentArtifact.position >= 0 && !currentArtifact.isArtifacted) {
        currentArtifact.position = -1;
        currentArtifact.artifactType = 0;
    }
    return read;
}

void ArtifactsMath::BuildFilterChain(int powerLineFrequency, int quarterRateBandStop) {
    BuildChain(powerLineFrequency, quarterRateBandStop, rateMatchedFilters_);
}

void ArtifactsMath::SetRateMatchedFilters(bool on) {
    if (FiltersBuilt()) BuildChain(chainPowerLine_, chainQuarterRate_, on);
    rateMatchedFilters_ = on;
}

void ArtifactsMath::BuildChain(int powerLineFrequency, int quarterRateBandStop, bool rateMatched) {
    namespace Builtin = Quelvan::Filters::Builtin;
    std::vector<Builtin::CleaningFilter> filters;
    if (powerLineFrequency == 50) {
        filters.push_back(Builtin::kCleaningBandStop50);
    } else if (powerLineFrequency == 60) {
        filters.push_back(Builtin::kCleaningBandStop60);
    }
    if (quarterRateBandStop == 1) filters.push_back(Builtin::kCleaningBandStopQuarterRate);
    filters.push_back(Builtin::kCleaningHighPassRemovingDelta);
    filters.push_back(Builtin::kCleaningLowPassRemovingGamma);
    // Built completely before the old chain is released: a failure keeps the old one.
    auto chain = std::make_unique<Quelvan::Filters::FilterChain>(
        Builtin::CleaningChainTexts(filters, rateMatched, samplingRate));
    filterChain_ = std::move(chain);
    chainPowerLine_ = powerLineFrequency;
    chainQuarterRate_ = quarterRateBandStop;
}

// One segment over the whole frame, overlap trunc(L x 0.5), FFT length L:
// the periodogram of the windowed frame, of the bins the detector uses. Set
// up on first use and again when the window changes.
Quelvan::Artifacts::WelchSpectrum& ArtifactsMath::Spectrum() {
    const WindowFunction window = useHanning ? WindowFunction::Hann : WindowFunction::Hamming;
    if (!spectrum_ || spectrum_->Window() != window) {
        const int overlap = static_cast<int>(std::trunc(segmentLength_ * 0.5));
        spectrum_ = std::make_unique<Quelvan::Artifacts::WelchSpectrum>(
            samplingRate, segmentLength_, overlap, segmentLength_, window, SpectrumScaling::Spectrum,
            static_cast<std::size_t>(binCount));
    }
    return *spectrum_;
}
