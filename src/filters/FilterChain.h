#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "filters/CoefficientText.h"
#include "filters/builtin/BuiltinTexts.h"
#include "quelvan.h"

namespace Quelvan::Filters {

// A filter chain that could not be made; the message names the filter.
class FilterChainError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A cleaning chain of IIR filters made from an ordered list of coefficient
// texts, through the filter library's C exports only (so the engine and the
// detector, which run such chains, see the library as any host does). The list
// runs its own fresh copies of the filters, in the order of the texts; the
// filters themselves are kept until the chain goes. A new chain starts with
// clear filter state.
class FilterChain {
public:
    // Throws FilterChainError when the list or one of the filters cannot be
    // made or added (the message names it); nothing is left behind.
    explicit FilterChain(const std::vector<ChainText>& texts);
    explicit FilterChain(const std::vector<Builtin::IirText>& texts);

    // One sample through the whole chain; the filters keep their state.
    double Filter(double sample);
    // Every sample of a block, in order, through the whole chain, in place.
    void FilterBlock(double* samples, std::int32_t count);

    // Owners of objects made through the exports, released through them.
    struct ListRelease {
        void operator()(::TFilterList* list) const;
    };
    struct FilterRelease {
        void operator()(::TFilter* filter) const;
    };
    using OwnedList = std::unique_ptr<::TFilterList, ListRelease>;
    using OwnedFilter = std::unique_ptr<::TFilter, FilterRelease>;

    ::TFilterList* List() const { return list_.get(); }
    // The filters made from the texts, in order (the list holds copies).
    const std::vector<OwnedFilter>& Filters() const { return filters_; }

private:
    OwnedList list_;
    std::vector<OwnedFilter> filters_;
};

}  // namespace Quelvan::Filters
