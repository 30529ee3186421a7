// The C exports of the preinstalled filter bank.
#include <stdexcept>
#include <string>

#include "filters/FilterExportFrame.h"
#include "filters/FilterHandles.h"
#include "filters/TFilter.h"
#include "filters/preinstalled/PreinstalledBank.h"
#include "quelvan.h"

using Quelvan::Filters::RunFilterExport;
namespace filters = Quelvan::Filters;
namespace impl = Filters::Impl;  // the historical TFilter
namespace bank = Quelvan::Filters::Preinstalled;

extern "C" {

QUELVAN_API TFilter* create_TFilter_by_param(const FilterParam* param, bool* errorFlag) {
    return RunFilterExport(errorFlag, static_cast<TFilter*>(nullptr), [&] {
        if (param == nullptr) throw std::invalid_argument("FilterParam is null");
        const std::string text(bank::Find(*param));
        return filters::ToHandle(impl::TFilter::CreateIIR(text).release());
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

}  // extern "C"
