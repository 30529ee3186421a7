/*
 * Turns filter texts into library filter objects held by owning pointers, gathers five of them in
 * one list per channel, and runs samples through that list one at a time. Creation failures
 * surface as exceptions from the constructor, so a chain that exists has its list and all its
 * filters.
 */
#include "engine/InternalFilters.h"

#include <stdexcept>

#include "artifacts/FilterTexts.h"

namespace OrvikMath {
namespace {

// High-pass keeping delta (3rd order; -3 dB at 1.32 Hz at 250 Hz, flat within
// 0.6 % from 2 Hz).
constexpr const char* kHighPassKeepingDelta =
    "K = .9645775865003526\n\n"
    "Term 1:\n1, -1\n1, -.9567432982487627\n\n"
    "Term 2:\n1, -2., 1\n1, -1.971192122210259, .9724118747519426\n\n";

// Low-pass keeping gamma (3rd order; -3 dB at 50 Hz at 250 Hz).
constexpr const char* kLowPassKeepingGamma =
    "K = 9.853116092392706e-02\n\n"
    "Term 1:\n1, 1\n1, -.1583844403245363\n\n"
    "Term 2:\n1, 2., 1\n1, -.4188560844817662, .3554467621723904\n\n";

// Success is judged by the returned pointer alone: null becomes an exception, so callers never
// receive an empty owner.
OwnedFilter CreateFilter(const char* text) {
    bool failed = false;
    OwnedFilter filter(create_custom_TFilter(text, &failed));
    if (!filter) throw std::runtime_error("Cannot create an internal filter");
    return filter;
}

}  // namespace

void FilterListDeleter::operator()(TFilterList* list) const {
    bool flag = false;
    delete_TFilterList(list, &flag);
}

void FilterDeleter::operator()(TFilter* filter) const {
    bool flag = false;
    delete_TFilter(filter, &flag);
}

// Only waves[0] and waves[4] are read; {0, 1, 1, 1, 0} picks both removing texts. If a later
// creation throws, the owners release what was already made.
InternalFilterChain::InternalFilterChain(const int32_t waves[5]) {
    bool flag = false;
    list_.reset(create_TFilterList(&flag));
    if (!list_) throw std::runtime_error("Cannot create an internal filter list");
    const int32_t delta = waves[0];
    const int32_t gamma = waves[4];
    filters_ = {
        CreateFilter(Quelvan::FilterTexts::kBandStop50),
        CreateFilter(Quelvan::FilterTexts::kBandStop60),
        CreateFilter(Quelvan::FilterTexts::kBandStopQuarterRate),
        CreateFilter(delta != 0 ? kHighPassKeepingDelta : Quelvan::FilterTexts::kHighPassRemovingDelta),
        CreateFilter(gamma != 0 ? kLowPassKeepingGamma : Quelvan::FilterTexts::kLowPassRemovingGamma),
    };
    // Array order is the order of adding; ownership stays with filters_.
    for (const OwnedFilter& filter : filters_) TFilterList_AddFilter(list_.get(), filter.get(), &flag);
}

double InternalFilterChain::Filter(double sample) {
    bool flag = false;
    return TFilterList_Filter(list_.get(), sample, &flag);
}

// Each chain is constructed separately, so channels share no filter state; zero channels give an
// empty vector.
std::vector<InternalFilterChain> buildInternalFilters(std::size_t channels, const int32_t waves[5]) {
    std::vector<InternalFilterChain> chains;
    chains.reserve(channels);
    for (std::size_t c = 0; c < channels; ++c) chains.emplace_back(waves);
    return chains;
}

}  // namespace OrvikMath
