/*
 * Cuts incoming multichannel samples into overlapping or spaced windows and turns each complete
 * window into one record per channel. Push splits its input at window ends, Append writes each
 * piece to the channels' rings, and ProcessWindow then measures and judges the window the rings
 * hold. All channels advance together, sharing one write position and one sample count. Push does
 * not test for NaN or infinity, so NonFiniteSample has to be called on the same data first.
 */
#include "bandpower/BandPowerAnalyzer.h"

#include <algorithm>
#include <cmath>

#include "bandpower/SettingRules.h"

using Quelvan::BandPower::BinsWithin;
using Quelvan::BandPower::SegmentLength;
using Quelvan::BandPower::SpanPower;
using Quelvan::BandPower::Verdict;

namespace {

// Any code other than 1 and 2 selects the rectangular window.
Quelvan::WindowFunction WindowFunctionOf(int32_t code) {
    switch (code) {
        case 1: return Quelvan::WindowFunction::Hann;
        case 2: return Quelvan::WindowFunction::Hamming;
        default: return Quelvan::WindowFunction::Rectangular;
    }
}

}  // namespace

// Several initialisers read members set before them (store_ needs spectrum_, history_ needs
// windowSamples_), so the declaration order in the class matters. The first window ends at
// windowSamples, so the zeros history_ starts with are never measured.
BandPowerAnalyzer::BandPowerAnalyzer(const BandPowerSetting& s)
    : setting_(s),
      channels_(static_cast<std::size_t>(s.channelCount)),
      windowSamples_(static_cast<std::size_t>(s.windowSamples)),
      stepSamples_(static_cast<std::size_t>(s.stepSamples)),
      spectrum_(s.samplingRate, SegmentLength(s), WindowFunctionOf(s.windowFunction)),
      total_(BinsWithin(s.totalLowHz, s.totalHighHz, s.samplingRate, static_cast<std::size_t>(SegmentLength(s)))),
      store_(channels_, s.keepSpectra != 0 ? spectrum_.Bins() : 0),
      history_(channels_ * 2 * windowSamples_, 0.0),
      nextWindowEnd_(s.windowSamples),
      judged_(windowSamples_) {
    // Kept in the setting's order, so that index b means the same band in bands_ and in a record's
    // absolute and relative arrays.
    for (int32_t i = 0; i < s.bandCount; ++i) {
        bands_.push_back(BinsWithin(s.bands[i].lowHz, s.bands[i].highHz, s.samplingRate,
                                    static_cast<std::size_t>(SegmentLength(s))));
    }
    judges_.reserve(channels_);
    for (int32_t c = 0; c < s.channelCount; ++c) judges_.emplace_back(c, s.samplingRate, s.windowSamples, s.artifacts);
}

std::optional<std::string> BandPowerAnalyzer::NonFiniteSample(const double* const* channels,
                                                               std::size_t count) const {
    // Searches channel by channel, so a bad sample 90 in channel 0 is reported before a bad sample
    // 2 in channel 1.
    for (std::size_t c = 0; c < channels_; ++c) {
        const double* samples = channels[c];
        for (std::size_t i = 0; i < count; ++i) {
            if (!std::isfinite(samples[i])) {
                return "Sample " + std::to_string(i) + " of channel " + std::to_string(c) + " is not a finite number!";
            }
        }
    }
    return std::nullopt;
}

std::size_t BandPowerAnalyzer::Push(const double* const* channels, std::size_t count) {
    std::size_t taken = 0;
    while (taken < count) {
        // Stays above zero as long as the step is at least 1, since nextWindowEnd_ moves on as
        // soon as a window is processed.
        const std::size_t toWindowEnd = static_cast<std::size_t>(nextWindowEnd_ - position_);
        const std::size_t chunk = std::min(toWindowEnd, count - taken);
        const bool completes = chunk == toWindowEnd;
        // The last sample is held back so the window stays pending. With a window of 500, a step
        // of 100 and no room at the second window, a push of 650 returns 599; pushing again from
        // sample 599 completes that window once there is room.
        if (completes && !store_.RoomForWindow()) {
            // Everything up to the window's last sample.
            Append(channels, taken, chunk - 1);
            return taken + chunk - 1;
        }
        Append(channels, taken, chunk);
        taken += chunk;
        if (completes) {
            ProcessWindow();
            nextWindowEnd_ += static_cast<int64_t>(stepSamples_);
        }
    }
    return taken;
}

// A chunk longer than the window overwrites all of it: only its last
// windowSamples samples are kept, the oldest of them at ring position 0. Each
// sample goes to its ring position and to the mirror windowSamples later.
void BandPowerAnalyzer::Append(const double* const* channels, std::size_t from, std::size_t count) {
    if (count == 0) return;
    const std::size_t kept = std::min(count, windowSamples_);
    const std::size_t skipped = count - kept;
    const std::size_t start = kept == windowSamples_ ? 0 : historyNext_;
    // With a window of 8, start 6 and 5 samples, two go to positions 6 and 7 and three wrap to 0,
    // 1 and 2; the next start is 11 % 8 = 3.
    const std::size_t beforeWrap = std::min(kept, windowSamples_ - start);
    for (std::size_t c = 0; c < channels_; ++c) {
        const double* samples = channels[c] + from + skipped;
        double* ring = history_.data() + c * 2 * windowSamples_;
        for (double* copy : {ring, ring + windowSamples_}) {
            std::copy(samples, samples + beforeWrap, copy + start);
            std::copy(samples + beforeWrap, samples + kept, copy);
        }
    }
    // Moved only after the loop, because every channel must be written from the same start.
    historyNext_ = (start + kept) % windowSamples_;
    // Counts the skipped samples too, so positions stay true to the input stream.
    position_ += static_cast<int64_t>(count);
}

const double* BandPowerAnalyzer::Window(std::size_t channel) const {
    // The next position to be overwritten holds the oldest sample. With a window of 8 and
    // historyNext_ = 3, the window is entries 3 to 10, where 8 to 10 mirror 0 to 2.
    return history_.data() + channel * 2 * windowSamples_ + historyNext_;
}

void BandPowerAnalyzer::ProcessWindow() {
    const std::vector<double> noSpectrum;
    const double binWidth = spectrum_.BinWidthHz();
    for (std::size_t c = 0; c < channels_; ++c) {
        const double* window = Window(c);
        const std::vector<double>& density = spectrum_.Compute(window, windowSamples_);

        // Value-initialised, so entries for bands the setting does not use stay zero.
        BandPowerRecord record{};
        // One past the window's last sample: the window covers endSample - windowSamples up to
        // endSample - 1.
        record.endSample = position_;
        record.channel = static_cast<int32_t>(c);
        record.total = SpanPower(density, total_, binWidth);
        for (std::size_t b = 0; b < bands_.size(); ++b) {
            record.absolute[b] = SpanPower(density, bands_[b], binWidth);
            // A window without power, such as all zeros, gets relative powers of 0 instead of the
            // NaN of 0 / 0.
            record.relative[b] = record.total > 0.0 ? record.absolute[b] / record.total : 0.0;
        }

        double sum = 0.0;
        for (std::size_t i = 0; i < windowSamples_; ++i) sum += window[i];
        const double mean = sum / static_cast<double>(windowSamples_);
        // Written to a scratch buffer so that the ring keeps the raw samples, which the next
        // window may share.
        for (std::size_t i = 0; i < windowSamples_; ++i) judged_[i] = window[i] - mean;
        const Verdict verdict = judges_[c].Judge(judged_.data());
        record.artifacted = verdict.artifacted ? 1 : 0;
        record.quality = verdict.quality;
        record.artifactType = verdict.artifactType;

        // Records go in by channel, lowest first. Without kept spectra the empty vector matches
        // the zero bins the store was built with.
        store_.Append(record, setting_.keepSpectra != 0 ? density : noSpectrum);
    }
}
