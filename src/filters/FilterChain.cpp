/*
 * Builds a filter list from coefficient texts through the C exports and runs samples through it.
 * The constructor makes the list, then creates and adds the filters one by one, throwing at the
 * first failure. The unique_ptr members then release whatever was already made.
 */
#include "filters/FilterChain.h"

#include <string>

namespace Quelvan::Filters {

// The flag is discarded, since a deleter has no way to report a failure.
void FilterChain::ListRelease::operator()(::TFilterList* list) const {
    bool flag = false;
    delete_TFilterList(list, &flag);
}

void FilterChain::FilterRelease::operator()(::TFilter* filter) const {
    bool flag = false;
    delete_TFilter(filter, &flag);
}

namespace {

FilterChainError CannotCreate(const std::string& name) {
    return FilterChainError("Cannot create the " + name + " of a filter chain");
}

// A null text cannot make a filter.
std::vector<ChainText> Owned(const std::vector<Builtin::IirText>& texts) {
    std::vector<ChainText> owned;
    owned.reserve(texts.size());
    for (const Builtin::IirText& text : texts) {
        // Checked before the copy, because a std::string cannot be built from a null pointer.
        if (text.text == nullptr) throw CannotCreate(text.name);
        owned.push_back({text.name, text.text});
    }
    return owned;
}

}  // namespace

FilterChain::FilterChain(const std::vector<Builtin::IirText>& texts) : FilterChain(Owned(texts)) {}

FilterChain::FilterChain(const std::vector<ChainText>& texts) {
    // create_TFilterList leaves the flag untouched on success, so it must start false.
    bool failed = false;
    list_.reset(create_TFilterList(&failed));
    if (!list_ || failed) throw FilterChainError("Cannot create the filter list of a filter chain");
    filters_.reserve(texts.size());
    for (const ChainText& text : texts) {
        failed = false;
        // Owned before it is checked, so the throw below releases it too.
        filters_.emplace_back(create_custom_TFilter(text.text.c_str(), &failed));
        if (!filters_.back() || failed) {
            throw CannotCreate(text.name);
        }
        TFilterList_AddFilter(list_.get(), filters_.back().get(), &failed);
        if (failed) throw FilterChainError(std::string("Cannot add the ") + text.name + " to a filter chain");
    }
}

double FilterChain::Filter(double sample) {
    bool flag = false;
    // A failure is not reported here; the export returns 0.0 for it.
    return TFilterList_Filter(list_.get(), sample, &flag);
}

void FilterChain::FilterBlock(double* samples, std::int32_t count) {
    bool flag = false;
    TFilterList_Filter_array(list_.get(), samples, count, &flag);
}

}  // namespace Quelvan::Filters
