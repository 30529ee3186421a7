#pragma once

#include <cstdint>

#include "quelvan.h"

namespace Filters::Impl::Algorithms {

// Adaptive canceller of a periodic interference of known fundamental: an LMS
// FIR on a synthetic ten-harmonic reference. Filter returns the interference
// estimate; the decimated block path returns the cleaned signal.
class AdaptiveFIRFilter {
public:
    explicit AdaptiveFIRFilter(const AdaptiveFIRParam& param);

    double Filter(double x);
    // Replaces the block's samples; may lower *count (decimated path, first block).
    void FilterBlock(double* data, int32_t* count);
    void FreezeWeights(bool freeze);
    void Reset();
    void ClearParams();
};

}  // namespace Filters::Impl::Algorithms
