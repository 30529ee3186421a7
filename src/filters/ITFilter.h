#pragma once

#include <cstdint>
#include <string>

namespace Quelvan::Filters {

enum class FilterKind : std::int32_t {
    IIR = 0,
    FIR = 1,
    AdaptiveFIR = 2,
};

// A filter of any kind, as the host and the library's own chains see it.
class ITFilter {
public:
    // Filters a block in place; *count may come back lower (decimating adaptive filter).
    virtual void Filter_array(double* data, std::int32_t* count) = 0;
    virtual double Filter(double x) = 0;
    virtual void ClearParams() = 0;
    // Replaces the coefficients with those of an IIR coefficient text.
    virtual void SetParams(const std::string& text) = 0;
    virtual void Reset() = 0;
    virtual void FreezeWeights(bool freeze) = 0;
    virtual ~ITFilter() = default;
    virtual std::int32_t getID() const = 0;
};

}  // namespace Quelvan::Filters
