#include "artifacts/FilterChain.h"

#include <new>

#include "artifacts/FilterTexts.h"

namespace Quelvan::Artifacts {
namespace {

enum ChainFilter { kBandStop50, kBandStop60, kBandStopQuarterRate, kHighPass, kLowPass };

constexpr const char* kChainTexts[] = {
    FilterTexts::kBandStop50,
    FilterTexts::kBandStop60,
    FilterTexts::kBandStopQuarterRate,
    FilterTexts::kHighPassRemovingDelta,
    FilterTexts::kLowPassRemovingGamma,
};

}  // namespace

void DetectorFilterChain::ListRelease::operator()(TFilterList* list) const {
    bool scratch = false;
    delete_TFilterList(list, &scratch);
}

void DetectorFilterChain::FilterRelease::operator()(TFilter* filter) const {
    bool scratch = false;
    delete_TFilter(filter, &scratch);
}

DetectorFilterChain::DetectorFilterChain(int powerLineFrequency, int quarterRateBandStop) {
    // The filter library reports through a flag that the chain does not need:
    // the texts are fixed, so only exhausted memory can make a creation fail.
    bool scratch = false;
    list_.reset(create_TFilterList(&scratch));
    if (!list_) throw std::bad_alloc();
    for (int i = 0; i < kFilterCount; ++i) {
        filters_[i].reset(create_custom_TFilter(kChainTexts[i], &scratch));
        if (!filters_[i]) throw std::bad_alloc();
    }
    // The list keeps its own copies, each starting from a clear state.
    if (powerLineFrequency == 50) {
        TFilterList_AddFilter(list_.get(), filters_[kBandStop50].get(), &scratch);
    } else if (powerLineFrequency == 60) {
        TFilterList_AddFilter(list_.get(), filters_[kBandStop60].get(), &scratch);
    }
    if (quarterRateBandStop == 1) TFilterList_AddFilter(list_.get(), filters_[kBandStopQuarterRate].get(), &scratch);
    TFilterList_AddFilter(list_.get(), filters_[kHighPass].get(), &scratch);
    TFilterList_AddFilter(list_.get(), filters_[kLowPass].get(), &scratch);
}

void DetectorFilterChain::Filter(double* samples, int count) {
    bool scratch = false;
    TFilterList_Filter_array(list_.get(), samples, count, &scratch);
}

}  // namespace Quelvan::Artifacts
