#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "artifacts/WelchSpectrum.h"
#include "common/WindowFunction.h"

namespace Quelvan::BandPower {

// The one-sided power spectral density of a window (V^2/Hz): the periodogram
// of the whole window, or the mean of the periodograms of half-overlapping
// segments (Welch), each segment with its mean taken off and weighted with the
// periodic window of its length; no zero padding. The same figures as
// scipy.signal.periodogram and scipy.signal.welch with detrend='constant',
// scaling='density' (and noverlap = segment // 2, average='mean').
class DensitySpectrum {
public:
    // segmentLength: the window's length for one periodogram. Throws a bare
    // std::exception for a segment of fewer than 1 sample.
    DensitySpectrum(double samplingRate, int32_t segmentLength, WindowFunction window);

    // Bins 0 .. segmentLength/2, bin k at k x samplingRate / segmentLength Hz.
    std::size_t Bins() const { return bins_; }
    double BinWidthHz() const { return binWidthHz_; }

    // The density of window[0..size): as many segments as fit wholly. Valid
    // until the next call.
    const std::vector<double>& Compute(const double* window, std::size_t size) {
        return welch_.Compute(window, size);
    }

private:
    std::size_t bins_;
    double binWidthHz_;
    Artifacts::WelchSpectrum welch_;
};

}  // namespace Quelvan::BandPower
