#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "filters/FilterHandles.h"
#include "filters/ITFiltersList.h"
#include "filters/TFilter.h"

namespace Quelvan::Filters::Impl {

// A chain of filters owned by the list: every sample passes all of them, in
// order of addition, before the next sample is taken.
class TFilterList final : public ITFiltersList, public Quelvan::Filters::FilterHandleBase {
public:
    TFilterList() : FilterHandleBase(HandleKind::List) {}
    TFilterList(const TFilterList&) = delete;
    TFilterList& operator=(const TFilterList&) = delete;

    void Filter_array(double* data, std::int32_t count) override;
    double Filter(double x) override {
        for (const auto& filter : filters_) x = filter->Filter(x);
        return x;
    }
    // The filter must be a TFilter; a fresh copy of it is appended.
    void AddFilter(const ITFilter* filter) override;
    void ResetFilters() override;
    void FreezeWeights(bool freeze) override;
    bool Contains_Filter(const ITFilter* filter) const override;
    // The first filter whose ID equals the list key (0, which no filter
    // carries), so always null; the selector is not used.
    ITFilter* Get_Filter(const void* selector) override;
    void Delete_TFilter(const ITFilter* filter) override;
    void ClearFilters() override;

    std::size_t Size() const { return filters_.size(); }
    TFilter& At(std::size_t index) const { return *filters_.at(index); }

private:
    std::int32_t listKey_ = 0;
    std::vector<std::unique_ptr<TFilter>> filters_;
};

}  // namespace Quelvan::Filters::Impl
