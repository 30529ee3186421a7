#include "bandpower/FrequencyRange.h"

#include <algorithm>
#include <cmath>

namespace Quelvan::BandPower {
namespace {

double BinFrequency(std::size_t k, double samplingRate, std::size_t length) {
    return static_cast<double>(k) * samplingRate / static_cast<double>(length);
}

// The first bin at or above a frequency (bins when there is none), found by
// the same expression as BinFrequency: the estimate from the inverse is only a
// starting point, off by at most one bin through rounding.
std::size_t FirstBinFrom(double hz, double samplingRate, std::size_t length, std::size_t bins) {
    const double estimate = std::floor(hz * static_cast<double>(length) / samplingRate);
    std::size_t k = estimate <= 0.0 ? 0 : std::min(static_cast<std::size_t>(estimate), bins);
    while (k > 0 && BinFrequency(k - 1, samplingRate, length) >= hz) --k;
    while (k < bins && BinFrequency(k, samplingRate, length) < hz) ++k;
    return k;
}

}  // namespace

BinSpan BinsWithin(double lowHz, double highHz, double samplingRate, std::size_t length) {
    const std::size_t bins = length / 2 + 1;
    return BinSpan{FirstBinFrom(lowHz, samplingRate, length, bins), FirstBinFrom(highHz, samplingRate, length, bins)};
}

double SpanPower(const std::vector<double>& density, BinSpan span, double binWidthHz) {
    double sum = 0.0;
    for (std::size_t k = span.first; k < span.end; ++k) sum += density[k];
    return sum * binWidthHz;
}

}  // namespace Quelvan::BandPower
