#pragma once

#include <cstdint>

#include "quelvan.h"

namespace Quelvan::Filters::Impl {
class TFilter;
class TFilterList;
}  // namespace Quelvan::Filters::Impl

namespace Quelvan::Filters {

// The part of every TFilter and TFilterList that a C handle points to. Its tag
// tells the two apart, so an export given a void* (or the wrong kind of handle)
// finds out what it holds without relying on any object layout.
class FilterHandleBase {
public:
    enum class HandleKind : std::uint32_t {
        Filter = 0x544C4946u,  // "FILT"
        List = 0x5453494Cu,    // "LIST"
    };
    HandleKind handleKind() const { return handleKind_; }

protected:
    explicit FilterHandleBase(HandleKind kind) : handleKind_(kind) {}
    FilterHandleBase(const FilterHandleBase&) = default;
    FilterHandleBase& operator=(const FilterHandleBase&) = default;
    ~FilterHandleBase() = default;

private:
    HandleKind handleKind_;
};

// C++ object to C handle; null stays null.
::TFilter* ToHandle(Quelvan::Filters::Impl::TFilter* filter);
::TFilterList* ToHandle(Quelvan::Filters::Impl::TFilterList* list);

// C handle to C++ object. A null handle gives null; a handle of the other kind
// throws std::invalid_argument.
Quelvan::Filters::Impl::TFilter* FilterFromHandle(::TFilter* handle);
Quelvan::Filters::Impl::TFilterList* ListFromHandle(::TFilterList* handle);

// As above, but a null handle throws std::invalid_argument too.
Quelvan::Filters::Impl::TFilter& RequireFilter(::TFilter* handle);
Quelvan::Filters::Impl::TFilterList& RequireList(::TFilterList* handle);

// A void* that the exports accept as either kind. Throws std::invalid_argument
// for null or for an object that is neither.
FilterHandleBase& RequireFilterOrList(void* handle);
Quelvan::Filters::Impl::TFilter& AsFilter(FilterHandleBase& object);      // object must be a filter
Quelvan::Filters::Impl::TFilterList& AsList(FilterHandleBase& object);    // object must be a list

}  // namespace Quelvan::Filters
