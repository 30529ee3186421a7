#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "filters/DelayLine.h"
#include "filters/fir/FIRFilter.h"
#include "filters/iir/IIRFilter.h"
#include "quelvan.h"

namespace Quelvan::Filters::Adaptive {

// Adaptive canceller of a periodic interference of known fundamental: an LMS
// FIR on a synthetic ten-harmonic reference. Filter returns the interference
// estimate; the decimated block path returns the cleaned signal.
//
// Per sample (Filter): the next reference value enters the delay line,
//   y = sum over k of w[k] r[n-k]                (oldest to newest)
//   e = highpass(x - y)                          (plain x - y without a pre-filter)
//   w[k] = (r[n-k] mu) e + w[k]                  (only while adaptation is on)
// and y is returned. The error pre-filter is a third-order Butterworth
// high-pass at fs/6400 (the built-in error high-passes), present for
// decimation 1 and 16 only.
//
// Block (FilterBlock, C = *count):
// - C < 5: Filter on every sample, in place.
// - otherwise the block energy E (mean square of a smoothed first difference)
//   joins a history of at most 200 block energies; R is the smallest mean of the
//   history's complete groups of four (from the front) in (0, 100000), else
//   100000; adaptation is switched on exactly when 2.5 R >= E, whatever
//   FreezeWeights said before.
// - decimation other than 16: every sample becomes its estimate (Filter); the
//   count stays.
// - decimation 16: the block is anti-alias filtered, samples 0, 16, 32, ... of
//   it (M = C div 16 of them) go through Filter, the estimates are upsampled
//   with 15 zeros each and interpolated (x16), and the output is the input
//   delayed by 200 samples minus the interpolated estimate: output n of the
//   stream is raw[n] - up[n + 200]. The stream therefore comes back 200 samples
//   short: the first 200 samples ever given only fill the output delay line.
//     * C not a multiple of 16: the upsampled block is still C long; its
//       samples 16 M .. C-1 are 0 (the last C mod 16 inputs are not adapted on).
//     * While fewer than 200 samples have been given (the first block, and more
//       blocks if the first held 200 or fewer), a block first fills the rest of
//       the output delay line; only what follows comes out, so such a block of
//       C <= remaining comes back with count 0.
//     * After ClearParams the block comes back unchanged, count unchanged
//       (there is no estimate to subtract and no delay line).
//   Blocks of fewer than 5 samples take the per-sample path above and come
//   back as estimates at the input rate.
class AdaptiveFIRFilter {
public:
    // Length of the output delay line of the decimated path, in samples.
    static constexpr int32_t kOutputDelay = 200;

    // Throws std::invalid_argument for a record the canceller cannot work
    // with (see CheckParam).
    explicit AdaptiveFIRFilter(const AdaptiveFIRParam& param);

    // Bounds of what a canceller may allocate.
    static constexpr int32_t kMaxTaps = 65536;
    static constexpr int32_t kMaxReferenceLength = 1048576;

    // Throws std::invalid_argument unless taps, sampleRate,
    // interferenceFrequency and decimation are positive, amplitude and
    // stepSize are non-zero, taps is at most kMaxTaps and the reference table
    // holds 1 to kMaxReferenceLength entries
    // ((2 (sampleRate div decimation)) div interferenceFrequency).
    static void CheckParam(const AdaptiveFIRParam& param);

    double Filter(double x);
    // Replaces the block's samples; may lower *count (decimated path, first block).
    void FilterBlock(double* data, int32_t* count);
    void FreezeWeights(bool freeze) { adaptationEnabled_ = !freeze; }
    // Zeroes the reference delay line; everything else stays.
    void Reset();
    // Releases weights and buffers: Filter then returns 0.0.
    void ClearParams();

    // Read-outs for tests and diagnostics.
    std::size_t TapCount() const { return weights_.size(); }
    int32_t ReferenceLength() const { return referenceLength_; }
    const std::vector<double>& ReferenceTable() const { return referenceTable_; }
    const std::vector<double>& Weights() const { return weights_; }
    bool AdaptationEnabled() const { return adaptationEnabled_; }
    const std::deque<double>& EnergyHistory() const { return energyHistory_; }
    bool HasErrorPreFilter() const { return errorPreFilter_ != nullptr; }

private:
    void FilterDecimated(double* data, int32_t* count);

    double stepSize_;
    std::vector<double> weights_;  // one per tap; empty once cleared
    DelayLine referenceDelay_;
    int32_t referenceLength_;
    int32_t referenceIndex_ = 0;
    int32_t decimation_;
    int32_t outputDelayPosition_ = 0;
    std::deque<double> energyHistory_;
    std::vector<double> outputDelay_;  // kOutputDelay raw samples, circular
    std::vector<double> referenceTable_;
    bool adaptationEnabled_ = true;
    std::unique_ptr<Impl::Algorithms::IIRFilters::IIRFilter> errorPreFilter_;  // decimation 1 and 16 only
    std::unique_ptr<Fir::FIRFilter> interpolation_;
    std::unique_ptr<Fir::FIRFilter> antiAlias_;
    bool firstBlock_ = true;  // set until the output delay line has been filled once

    // Scratch of the decimated path, kept to avoid allocating per block.
    std::vector<double> raw_;
    std::vector<double> decimated_;
};

}  // namespace Quelvan::Filters::Adaptive
