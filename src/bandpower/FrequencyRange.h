#pragma once

#include <cstddef>
#include <vector>

namespace Quelvan::BandPower {

// The bins first .. end-1 of a one-sided spectrum that lie in a frequency range.
struct BinSpan {
    std::size_t first;
    std::size_t end;
    bool Empty() const { return first >= end; }
};

// The bins k = 0 .. length/2 of a spectrum of `length` samples at
// samplingRate Hz lie at f_k = k x samplingRate / length (multiplied first).
// The span of those with lowHz <= f_k < highHz.
BinSpan BinsWithin(double lowHz, double highHz, double samplingRate, std::size_t length);

// The power of a span of a density spectrum: the sum of its values times the
// bin width (V^2/Hz x Hz = V^2).
double SpanPower(const std::vector<double>& density, BinSpan span, double binWidthHz);

}  // namespace Quelvan::BandPower
