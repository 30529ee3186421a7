// The C exports of the filter library: filters made from texts, designed,
// adaptive or taken from the preinstalled bank, and the lists.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "filters/CoefficientText.h"
#include "filters/FilterExportFrame.h"
#include "filters/FilterHandles.h"
#include "filters/TFilter.h"
#include "filters/TFilterList.h"
#include "filters/adaptive/AdaptiveFIRFilter.h"
#include "filters/iir/IirDesign.h"
#include "filters/preinstalled/PreinstalledBank.h"
#include "quelvan.h"

using Quelvan::Filters::RunFilterExport;
using Quelvan::Filters::RunFilterExportKeepingFlag;
namespace filters = Quelvan::Filters;
namespace impl = Quelvan::Filters::Impl;  // the historical TFilter and TFilterList
namespace bank = Quelvan::Filters::Preinstalled;

namespace Quelvan::Filters {
namespace {

std::string RequireText(const char* text) {
    if (text == nullptr) throw std::invalid_argument("Coefficient text is null");
    return std::string(text);
}

::TFilter* Release(std::unique_ptr<Impl::TFilter> filter) { return ToHandle(filter.release()); }

// A block of count samples must be there to be filtered.
void RequireBlock(const double* data, const int32_t* count) {
    if (count == nullptr) throw std::invalid_argument("Sample count pointer is null");
    if (data == nullptr && *count > 0) throw std::invalid_argument("Samples pointer is null");
}

}  // namespace
}  // namespace Quelvan::Filters

using Quelvan::Filters::Release;
using Quelvan::Filters::RequireBlock;
using Quelvan::Filters::RequireText;

extern "C" {

QUELVAN_API TFilterList* create_TFilterList(bool* errorFlag) {
    return RunFilterExportKeepingFlag(errorFlag, static_cast<TFilterList*>(nullptr),
                                      [] { return filters::ToHandle(new impl::TFilterList()); });
}

QUELVAN_API void delete_TFilterList(TFilterList* list, bool* errorFlag) {
    RunFilterExport(errorFlag, [&] { delete filters::ListFromHandle(list); });
}

QUELVAN_API TFilter* create_custom_TFilter(const char* iirText, bool* errorFlag) {
    return RunFilterExport(errorFlag, static_cast<TFilter*>(nullptr),
                           [&] { return Release(impl::TFilter::CreateIIR(RequireText(iirText))); });
}

QUELVAN_API TFilter* create_custom_TFilter_FromFile(const char* path, bool* errorFlag) {
    return RunFilterExport(errorFlag, static_cast<TFilter*>(nullptr),
                           [&] { return Release(impl::TFilter::CreateIIR(filters::ReadCoefficientFile(path))); });
}

QUELVAN_API TFilter* create_custom_FIR_Filter(const char* firText, bool* errorFlag) {
    return RunFilterExport(errorFlag, static_cast<TFilter*>(nullptr),
                           [&] { return Release(impl::TFilter::CreateFIR(RequireText(firText))); });
}

// The design becomes the filter's coefficient text, so the filter is an
// ordinary IIR filter in every other export (lists copy it from that text).
QUELVAN_API TFilter* create_TFilter_butterworth(const ButterworthParam* param, bool* errorFlag) {
    return RunFilterExport(errorFlag, static_cast<TFilter*>(nullptr), [&] {
        if (param == nullptr) throw std::invalid_argument("Butterworth parameters are null");
        if (param->type > 3) throw std::invalid_argument("Unknown filter type");
        const filters::IirCoefficients design =
            filters::Iir::DesignButterworth(static_cast<filters::Iir::Band>(param->type), param->order,
                                            param->sampleRate, param->lowHz, param->highHz);
        return Release(impl::TFilter::CreateIIR(filters::WriteIirCoefficientText(design)));
    });
}

// Refuses (flag set, null) a null record and any record the canceller cannot
// work with: a zero or negative taps, sampleRate, interferenceFrequency or
// decimation, an amplitude or stepSize of 0.0, more than 65536 taps, and a
// reference table that is empty (2 (sampleRate div decimation) <
// interferenceFrequency) or longer than 1048576 entries.
QUELVAN_API TFilter* create_adaptive_FIR_Filter(const AdaptiveFIRParam* param, bool* errorFlag) {
    return RunFilterExport(errorFlag, static_cast<TFilter*>(nullptr), [&] {
        if (param == nullptr) throw std::invalid_argument("Adaptive FIR parameters are null");
        filters::Adaptive::AdaptiveFIRFilter::CheckParam(*param);
        return Release(impl::TFilter::CreateAdaptive(*param));
    });
}

QUELVAN_API TFilter* create_TFilter_by_param(const FilterParam* param, bool* errorFlag) {
    return RunFilterExport(errorFlag, static_cast<TFilter*>(nullptr), [&] {
        if (param == nullptr) throw std::invalid_argument("FilterParam is null");
        const std::string text(bank::Find(*param));
        return Release(impl::TFilter::CreateIIR(text));
    });
}

QUELVAN_API void get_preinstalled_iir_filter_count(int32_t* count, bool* errorFlag) {
    RunFilterExport(errorFlag, [&] {
        if (count == nullptr) throw std::invalid_argument("Count pointer is null");
        *count = bank::Count();
    });
}

// The caller sizes the array with the count. Each entry is written once it has
// been read completely; entries filled before a failure stay.
QUELVAN_API void get_preinstalled_iir_filter_list(FilterParam* list, bool* errorFlag) {
    RunFilterExport(errorFlag, [&] {
        if (list == nullptr) throw std::invalid_argument("Filter list pointer is null");
        const std::vector<std::string> names = bank::FileNames();
        for (std::size_t i = 0; i < names.size(); ++i) {
            FilterParam entry = list[i];  // a name without a type keeps the caller's type
            bank::ReadFileName(names[i], entry);
            list[i] = entry;
        }
    });
}

QUELVAN_API void delete_TFilter(TFilter* filter, bool* errorFlag) {
    RunFilterExport(errorFlag, [&] { delete filters::FilterFromHandle(filter); });
}

QUELVAN_API int32_t getID_TFilter(TFilter* filter, bool* errorFlag) {
    return RunFilterExport(errorFlag, int32_t{0}, [&] { return filters::RequireFilter(filter).getID(); });
}

// Both sample exports take a filter or a list.
QUELVAN_API double TFilter_Filter(void* filterOrList, double sample, bool* errorFlag) {
    return RunFilterExport(errorFlag, 0.0, [&] {
        filters::FilterHandleBase& object = filters::RequireFilterOrList(filterOrList);
        if (object.handleKind() == filters::FilterHandleBase::HandleKind::List) {
            return filters::AsList(object).Filter(sample);
        }
        return filters::AsFilter(object).Filter(sample);
    });
}

QUELVAN_API double TFilterList_Filter(void* filterOrList, double sample, bool* errorFlag) {
    return TFilter_Filter(filterOrList, sample, errorFlag);
}

// A filter reads the count through the pointer (and may lower it); a list
// given here filters *count samples.
QUELVAN_API void TFilter_Filter_array(void* filter, double* data, int32_t* count, bool* errorFlag) {
    RunFilterExport(errorFlag, [&] {
        filters::FilterHandleBase& object = filters::RequireFilterOrList(filter);
        RequireBlock(data, count);
        if (object.handleKind() == filters::FilterHandleBase::HandleKind::List) {
            filters::AsList(object).Filter_array(data, *count);
        } else {
            filters::AsFilter(object).Filter_array(data, count);
        }
    });
}

// A list takes the count by value; a filter given here filters count samples
// through a local count.
QUELVAN_API void TFilterList_Filter_array(void* list, double* data, int32_t count, bool* errorFlag) {
    RunFilterExport(errorFlag, [&] {
        filters::FilterHandleBase& object = filters::RequireFilterOrList(list);
        RequireBlock(data, &count);
        if (object.handleKind() == filters::FilterHandleBase::HandleKind::List) {
            filters::AsList(object).Filter_array(data, count);
        } else {
            int32_t localCount = count;
            filters::AsFilter(object).Filter_array(data, &localCount);
        }
    });
}

QUELVAN_API void TFilter_SetParams(TFilter* filter, const char* iirText, bool* errorFlag) {
    RunFilterExport(errorFlag, [&] {
        impl::TFilter& target = filters::RequireFilter(filter);
        target.SetParams(RequireText(iirText));
    });
}

QUELVAN_API void TFilter_ClearParams(TFilter* filter, bool* errorFlag) {
    RunFilterExport(errorFlag, [&] { filters::RequireFilter(filter).ClearParams(); });
}

// size 0 asks for the length; a buffer too small for the text and its NUL is
// refused with nothing but a NUL written (a cut text would still read as a filter).
QUELVAN_API int32_t TFilter_GetCoefficientText(TFilter* filter, char* text, int32_t size, bool* errorFlag) {
    return RunFilterExport(errorFlag, int32_t{0}, [&] {
        const std::string written = filters::RequireFilter(filter).CoefficientText();
        if (size < 0) throw std::invalid_argument("Text buffer size is negative");
        if (size > 0 && text == nullptr) throw std::invalid_argument("Text buffer is null");
        if (written.size() >= static_cast<std::size_t>(INT32_MAX)) throw std::length_error("Coefficient text too long");
        if (size > 0) {
            if (written.size() >= static_cast<std::size_t>(size)) {
                text[0] = '\0';
                throw std::length_error("Text buffer too small");
            }
            written.copy(text, written.size());
            text[written.size()] = '\0';
        }
        return static_cast<int32_t>(written.size());
    });
}

QUELVAN_API void TFilter_Reset(TFilter* filter, bool* errorFlag) {
    RunFilterExport(errorFlag, [&] { filters::RequireFilter(filter).Reset(); });
}

QUELVAN_API void adaptive_filter_freeze_weights(TFilter* filter, bool freeze, bool* errorFlag) {
    RunFilterExport(errorFlag, [&] { filters::RequireFilter(filter).FreezeWeights(freeze); });
}

QUELVAN_API void TFilterList_AddFilter(TFilterList* list, TFilter* filter, bool* errorFlag) {
    RunFilterExportKeepingFlag(errorFlag, 0, [&] {
        impl::TFilterList& target = filters::RequireList(list);
        target.AddFilter(&filters::RequireFilter(filter));
        return 0;
    });
}

QUELVAN_API bool TFilterList_Contains_Filter(TFilterList* list, TFilter* filter, bool* errorFlag) {
    return RunFilterExport(errorFlag, false, [&] {
        impl::TFilterList& target = filters::RequireList(list);
        return target.Contains_Filter(&filters::RequireFilter(filter));
    });
}

QUELVAN_API void TFilterList_Delete_TFilter(TFilterList* list, TFilter* filter, bool* errorFlag) {
    RunFilterExport(errorFlag, [&] {
        impl::TFilterList& target = filters::RequireList(list);
        target.Delete_TFilter(&filters::RequireFilter(filter));
    });
}

QUELVAN_API TFilter* TFilterList_Get_Filter(TFilterList* list, void* selector, bool* errorFlag) {
    return RunFilterExport(errorFlag, static_cast<TFilter*>(nullptr), [&] {
        auto* found = dynamic_cast<impl::TFilter*>(filters::RequireList(list).Get_Filter(selector));
        return filters::ToHandle(found);
    });
}

QUELVAN_API void TFilterList_ResetFilters(TFilterList* list, bool* errorFlag) {
    RunFilterExport(errorFlag, [&] { filters::RequireList(list).ResetFilters(); });
}

QUELVAN_API void TFilterList_FreezeWeights(TFilterList* list, bool freeze, bool* errorFlag) {
    RunFilterExport(errorFlag, [&] { filters::RequireList(list).FreezeWeights(freeze); });
}

QUELVAN_API void TFilter_List_ClearFilters(TFilterList* list, bool* errorFlag) {
    RunFilterExport(errorFlag, [&] { filters::RequireList(list).ClearFilters(); });
}

}  // extern "C"
