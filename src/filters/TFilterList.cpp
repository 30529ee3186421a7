/*
 * Runs samples through an owned chain of filters and manages its membership. AddFilter stores a
 * fresh copy, so the caller's object and the list's entry share an ID but no state, and that ID is
 * how Contains_Filter and Delete_TFilter later match the two. Block filtering goes sample by
 * sample through Filter, so adaptive members never take their block path here.
 */
#include "filters/TFilterList.h"

#include <stdexcept>

namespace Quelvan::Filters::Impl {

namespace {
const ITFilter& Required(const ITFilter* filter) {
    if (filter == nullptr) throw std::invalid_argument("TFilter pointer is null");
    return *filter;
}
}  // namespace

void TFilterList::Filter_array(double* data, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) data[i] = Filter(data[i]);
}

void TFilterList::AddFilter(const ITFilter* filter) {
    // Copying needs the concrete type, so another implementation of ITFilter is refused before the
    // list changes.
    const auto* source = dynamic_cast<const TFilter*>(&Required(filter));
    if (source == nullptr) throw std::invalid_argument("Only a TFilter can be added to a list");
    std::unique_ptr<TFilter> copy = TFilter::FreshCopy(*source);
    filters_.push_back(std::move(copy));
}

void TFilterList::ResetFilters() {
    for (const auto& filter : filters_) filter->Reset();
}

void TFilterList::FreezeWeights(bool freeze) {
    for (const auto& filter : filters_) filter->FreezeWeights(freeze);
}

bool TFilterList::Contains_Filter(const ITFilter* filter) const {
    const std::int32_t id = Required(filter).getID();
    for (const auto& own : filters_) {
        if (own->getID() == id) return true;
    }
    return false;
}

ITFilter* TFilterList::Get_Filter(const void* /*selector*/) {
    for (const auto& own : filters_) {
        if (own->getID() == listKey_) return own.get();
    }
    return nullptr;
}

void TFilterList::Delete_TFilter(const ITFilter* filter) {
    const std::int32_t id = Required(filter).getID();
    // Searches from the back so that the newest duplicate goes first: with IDs 1200, 3400, 1200,
    // deleting 1200 removes the third entry and keeps the first.
    for (auto it = filters_.end(); it != filters_.begin();) {
        --it;
        if ((*it)->getID() == id) {
            filters_.erase(it);
            return;
        }
    }
}

void TFilterList::ClearFilters() { filters_.clear(); }

}  // namespace Quelvan::Filters::Impl
