#pragma once

#include <memory>

#include "quelvan.h"

namespace Quelvan::Artifacts {

// The detector's own filter chain: a filter list and the five filters it was
// built from, all created through the filter library's exports and released
// with them. The list holds copies of the chosen filters, in chain order.
class DetectorFilterChain {
public:
    // Builds the chain: the 50 Hz band-stop when powerLineFrequency is 50, else
    // the 60 Hz band-stop when it is 60; the quarter-rate band-stop when
    // quarterRateBandStop is 1; then the high-pass and the low-pass.
    DetectorFilterChain(int powerLineFrequency, int quarterRateBandStop);

    // Runs every sample, in order, through the whole chain, in place. The
    // filters keep their state from one call to the next.
    void Filter(double* samples, int count);

private:
    // Released through the filter library's delete exports.
    struct ListRelease {
        void operator()(TFilterList* list) const;
    };
    struct FilterRelease {
        void operator()(TFilter* filter) const;
    };
    static constexpr int kFilterCount = 5;
    std::unique_ptr<TFilterList, ListRelease> list_;
    std::unique_ptr<TFilter, FilterRelease> filters_[kFilterCount];
};

}  // namespace Quelvan::Artifacts
