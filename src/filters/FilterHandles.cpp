/*
 * Converts between the library's filter and list objects and the pointers of the C interface. An
 * outgoing pointer is moved to the object's FilterHandleBase part; an incoming one is read as that
 * base, its tag is compared, and only then is it cast down to the full type. The FromHandle
 * functions pass null through, whereas the Require functions throw on it before the tag is read.
 */
#include "filters/FilterHandles.h"

#include <stdexcept>

#include "filters/TFilter.h"
#include "filters/TFilterList.h"

namespace Quelvan::Filters {

namespace {
using Quelvan::Filters::Impl::TFilter;
using Quelvan::Filters::Impl::TFilterList;

// A handle is the address of the FilterHandleBase part of its object.
FilterHandleBase* Base(void* handle) { return static_cast<FilterHandleBase*>(handle); }
}  // namespace

::TFilter* ToHandle(TFilter* filter) {
    // The step through FilterHandleBase must precede the cast to void*: it is the second base of
    // TFilter, so its address differs from the object's, and Base() would otherwise read the tag
    // from the wrong place.
    return static_cast<::TFilter*>(static_cast<void*>(static_cast<FilterHandleBase*>(filter)));
}

::TFilterList* ToHandle(TFilterList* list) {
    return static_cast<::TFilterList*>(static_cast<void*>(static_cast<FilterHandleBase*>(list)));
}

TFilter& AsFilter(FilterHandleBase& object) {
    if (object.handleKind() != FilterHandleBase::HandleKind::Filter) {
        throw std::invalid_argument("Handle is not a TFilter");
    }
    // static_cast checks nothing at run time, so the tag test has to come first.
    return static_cast<TFilter&>(object);
}

TFilterList& AsList(FilterHandleBase& object) {
    if (object.handleKind() != FilterHandleBase::HandleKind::List) {
        throw std::invalid_argument("Handle is not a TFilterList");
    }
    return static_cast<TFilterList&>(object);
}

TFilter* FilterFromHandle(::TFilter* handle) {
    return handle == nullptr ? nullptr : &AsFilter(*Base(handle));
}

TFilterList* ListFromHandle(::TFilterList* handle) {
    return handle == nullptr ? nullptr : &AsList(*Base(handle));
}

TFilter& RequireFilter(::TFilter* handle) {
    if (handle == nullptr) throw std::invalid_argument("TFilter pointer is null");
    return AsFilter(*Base(handle));
}

TFilterList& RequireList(::TFilterList* handle) {
    if (handle == nullptr) throw std::invalid_argument("TFilterList pointer is null");
    return AsList(*Base(handle));
}

FilterHandleBase& RequireFilterOrList(void* handle) {
    if (handle == nullptr) throw std::invalid_argument("Filter pointer is null");
    FilterHandleBase& object = *Base(handle);
    const auto kind = object.handleKind();
    if (kind != FilterHandleBase::HandleKind::Filter && kind != FilterHandleBase::HandleKind::List) {
        throw std::invalid_argument("Handle is neither a TFilter nor a TFilterList");
    }
    return object;
}

}  // namespace Quelvan::Filters
