#pragma once

#include <cstdint>

#include "filters/ITFilter.h"

namespace Quelvan::Filters {

// A chain that runs every sample through its filters in order.
class ITFiltersList {
public:
    virtual void Filter_array(double* data, std::int32_t count) = 0;
    virtual double Filter(double x) = 0;
    // Appends a fresh copy of the filter; the caller keeps its own.
    virtual void AddFilter(const ITFilter* filter) = 0;
    virtual void ResetFilters() = 0;
    virtual void FreezeWeights(bool freeze) = 0;
    // True when a filter of the list carries the same ID.
    virtual bool Contains_Filter(const ITFilter* filter) const = 0;
    virtual ITFilter* Get_Filter(const void* selector) = 0;
    // Removes the last filter of the list with the same ID, if any.
    virtual void Delete_TFilter(const ITFilter* filter) = 0;
    virtual void ClearFilters() = 0;
    virtual ~ITFiltersList() = default;
};

}  // namespace Quelvan::Filters
