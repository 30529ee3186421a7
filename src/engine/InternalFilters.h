#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "quelvan.h"

namespace OrvikMath {

// Owners of objects made through the filter library's exports.
struct FilterListDeleter {
    void operator()(TFilterList* list) const;
};
struct FilterDeleter {
    void operator()(TFilter* filter) const;
};
using OwnedFilterList = std::unique_ptr<TFilterList, FilterListDeleter>;
using OwnedFilter = std::unique_ptr<TFilter, FilterDeleter>;

// One channel's cleaning chain: three band-stops (50 Hz, 60 Hz, a quarter of
// the sampling rate), a high-pass and a low-pass. The list runs its own copies
// of the five filters; the filters themselves are kept until the chain goes.
class InternalFilterChain {
public:
    static constexpr std::size_t kFilterCount = 5;

    // waves: delta, theta, alpha, beta, gamma; a non-zero delta keeps the
    // delta band (1.32 Hz high-pass instead of 6.63 Hz), a non-zero gamma keeps
    // the gamma band (50 Hz low-pass instead of 30 Hz).
    explicit InternalFilterChain(const int32_t waves[5]);

    // One sample through the whole chain; the chain keeps its state.
    double Filter(double sample);

    TFilterList* List() const { return list_.get(); }
    const std::array<OwnedFilter, kFilterCount>& Filters() const { return filters_; }

private:
    OwnedFilterList list_;
    std::array<OwnedFilter, kFilterCount> filters_;
};

// Wave switches of an engine's first build: delta and gamma removed.
inline constexpr int32_t kFirstBuildWaves[5] = {0, 1, 1, 1, 0};

// Fresh chains, one per channel in channel order (bipolar: left, right), with
// clear filter state.
std::vector<InternalFilterChain> buildInternalFilters(std::size_t channels, const int32_t waves[5]);

}  // namespace OrvikMath
