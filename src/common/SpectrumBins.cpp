/*
 * Counts the low FFT bins under the spectrum's top: 256 points at 250 Hz give floor(50 x 1.024) =
 * 51 of 129.
 */
#include "common/SpectrumBins.h"

#include <cmath>

namespace Quelvan {

std::size_t BinsBelowSpectrumTop(double binsPerHz, int32_t fftSize) {
    const std::size_t limit = static_cast<std::size_t>(fftSize) / 2 + 1;
    const double bins = std::floor(kSpectrumTopHz * binsPerHz);
    if (!(bins < static_cast<double>(limit))) return limit;  // NaN and infinity included
    return bins > 0 ? static_cast<std::size_t>(bins) : 0;
}

}  // namespace Quelvan
