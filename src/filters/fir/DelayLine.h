#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Filters::Impl::Algorithms {

// The last N inputs of a FIR, kept circular: the slot at the write position
// holds the oldest input, so nothing is ever shifted.
class DelayLine {
public:
    DelayLine() = default;
    explicit DelayLine(std::size_t length) : values_(length, 0.0) {}

    std::size_t Length() const { return values_.size(); }

    // Stores x over the oldest input. The line must not be empty.
    void Push(double x) {
        values_[position_] = x;
        position_ = position_ + 1 == values_.size() ? 0 : position_ + 1;
    }

    // Calls visit(k, x[n-k]) from the oldest input (k = N-1) to the newest (k = 0).
    template <class Visit>
    void ForEachOldestFirst(Visit&& visit) const {
        const std::size_t n = values_.size();
        std::size_t j = position_;
        for (std::size_t k = n; k-- > 0;) {
            visit(k, values_[j]);
            j = j + 1 == n ? 0 : j + 1;
        }
    }

    // y = sum over k of weights[k] x[n-k], added from the oldest input to the newest.
    double Convolve(const std::vector<double>& weights) const {
        double y = 0.0;
        ForEachOldestFirst([&](std::size_t k, double x) { y += x * weights[k]; });
        return y;
    }

    // Zeroes the inputs; the write position stays.
    void Reset() { std::fill(values_.begin(), values_.end(), 0.0); }

    // Releases the line: no inputs are kept any more.
    void Release() {
        std::vector<double>().swap(values_);
        position_ = 0;
    }

private:
    std::vector<double> values_;
    std::size_t position_ = 0;
};

}  // namespace Filters::Impl::Algorithms
