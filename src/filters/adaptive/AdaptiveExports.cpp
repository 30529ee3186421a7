// The export that creates an adaptive power-line canceller.
#include <memory>
#include <stdexcept>

#include "filters/FilterExportFrame.h"
#include "filters/FilterHandles.h"
#include "filters/TFilter.h"
#include "filters/adaptive/AdaptiveFIRFilter.h"
#include "quelvan.h"

namespace filters = Quelvan::Filters;
namespace impl = Filters::Impl;  // the historical TFilter

extern "C" {

// Refuses (flag set, null) a null record and any record the canceller cannot
// work with: a zero or negative taps, sampleRate, interferenceFrequency or
// decimation, an amplitude or stepSize of 0.0, more than 65536 taps, and a
// reference table that is empty (2 (sampleRate div decimation) <
// interferenceFrequency) or longer than 1048576 entries.
QUELVAN_API TFilter* create_adaptive_FIR_Filter(const AdaptiveFIRParam* param, bool* errorFlag) {
    return filters::RunFilterExport(errorFlag, static_cast<TFilter*>(nullptr), [&] {
        if (param == nullptr) throw std::invalid_argument("Adaptive FIR parameters are null");
        filters::Adaptive::AdaptiveFIRFilter::CheckParam(*param);
        return filters::ToHandle(impl::TFilter::CreateAdaptive(*param).release());
    });
}

}  // extern "C"
