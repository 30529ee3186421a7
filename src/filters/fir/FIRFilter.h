#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "filters/DelayLine.h"

namespace Quelvan::Filters::Fir {

// Convolution with fixed coefficients over a circular delay line:
//   y[n] = sum over k = 0..N-1 of c[k] x[n-k]   (unseen inputs are 0)
// summed from the oldest input (c[N-1]) to the newest (c[0]).
class FIRFilter {
public:
    // Reads a FIR coefficient text; throws when its first index is unusable.
    explicit FIRFilter(const std::string& text);

    double Filter(double x) {
        if (coefficients_.empty()) return 0.0;
        delay_.Push(x);
        return delay_.Convolve(coefficients_);
    }
    // Zeroes the delay line; the write position stays.
    void Reset();
    // Releases coefficients and delay line; the filter then returns 0.0.
    void ClearParams();

    std::size_t TapCount() const { return coefficients_.size(); }
    // Coefficient k weights the input delayed by k samples.
    const std::vector<double>& Coefficients() const { return coefficients_; }

private:
    std::vector<double> coefficients_;  // one per tap; empty once cleared
    DelayLine delay_;
};

}  // namespace Quelvan::Filters::Fir
