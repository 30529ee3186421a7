#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Filters::Impl::Algorithms {

// Convolution with fixed coefficients over a circular delay line:
//   y[n] = sum over k = 0..N-1 of c[k] x[n-k]   (unseen inputs are 0)
// summed from the oldest input (c[N-1]) to the newest (c[0]).
class FIRFilter {
public:
    // Reads a FIR coefficient text; throws when its first index is unusable.
    explicit FIRFilter(const std::string& text);

    double Filter(double x) {
        const std::size_t n = tapCount_;
        if (n == 0) return 0.0;
        delay_[position_] = x;
        position_ = position_ + 1 == n ? 0 : position_ + 1;
        // delay_[position_] now holds the oldest input.
        double y = 0.0;
        std::size_t j = position_;
        for (std::size_t k = n; k-- > 0;) {
            y += delay_[j] * coefficients_[k];
            j = j + 1 == n ? 0 : j + 1;
        }
        return y;
    }
    // Zeroes the delay line; the write position stays.
    void Reset();
    // Releases coefficients and delay line; the filter then returns 0.0.
    void ClearParams();

    std::size_t TapCount() const { return tapCount_; }
    // Coefficient k weights the input delayed by k samples.
    const std::vector<double>& Coefficients() const { return coefficients_; }

private:
    std::size_t tapCount_ = 0;
    std::vector<double> coefficients_;
    std::vector<double> delay_;
    std::size_t position_ = 0;  // where the next input goes; holds the oldest input
};

}  // namespace Filters::Impl::Algorithms
