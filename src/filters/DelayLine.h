#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Quelvan::Filters {

// The last N inputs of a FIR (the fixed FIR and the adaptive canceller's
// reference), kept circular: the slot at the write position holds the oldest
// input, so nothing is ever shifted.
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

    // Calls visit(k, x[n-k]) from the oldest input (k = N-1) to the newest (k = 0):
    // the slots from the write position to the end, then those before it.
    template <class Visit>
    void ForEachOldestFirst(Visit&& visit) const {
        std::size_t k = values_.size();
        for (std::size_t j = position_; j < values_.size(); ++j) visit(--k, values_[j]);
        for (std::size_t j = 0; j < position_; ++j) visit(--k, values_[j]);
    }

    // y = sum over k of weights[k] x[n-k], added from the oldest input to the
    // newest (the same order as ForEachOldestFirst, written out for speed).
    double Convolve(const std::vector<double>& weights) const {
        const double* w = weights.data();
        std::size_t k = values_.size();
        double y = 0.0;
        for (std::size_t j = position_; j < values_.size(); ++j) y += values_[j] * w[--k];
        for (std::size_t j = 0; j < position_; ++j) y += values_[j] * w[--k];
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

}  // namespace Quelvan::Filters
