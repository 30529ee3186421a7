// The export that designs a Butterworth filter for any rate.
#include <stdexcept>

#include "filters/CoefficientText.h"
#include "filters/FilterExportFrame.h"
#include "filters/FilterHandles.h"
#include "filters/TFilter.h"
#include "filters/iir/IirDesign.h"
#include "quelvan.h"

namespace filters = Quelvan::Filters;
namespace impl = Filters::Impl;  // the historical TFilter

extern "C" {

// The design becomes the filter's coefficient text, so the filter is an
// ordinary IIR filter in every other export (lists copy it from that text).
QUELVAN_API TFilter* create_TFilter_butterworth(const ButterworthParam* param, bool* errorFlag) {
    return filters::RunFilterExport(errorFlag, static_cast<TFilter*>(nullptr), [&] {
        if (param == nullptr) throw std::invalid_argument("Butterworth parameters are null");
        if (param->type > 3) throw std::invalid_argument("Unknown filter type");
        const filters::IirCoefficients design =
            filters::Iir::DesignButterworth(static_cast<filters::Iir::Band>(param->type), param->order,
                                            param->sampleRate, param->lowHz, param->highHz);
        return filters::ToHandle(impl::TFilter::CreateIIR(filters::WriteIirCoefficientText(design)).release());
    });
}

}  // extern "C"
