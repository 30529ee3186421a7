#include "filters/fir/FIRFilter.h"

#include "filters/CoefficientText.h"

namespace Filters::Impl::Algorithms {

FIRFilter::FIRFilter(const std::string& text) : coefficients_(ReadFirCoefficientText(text)) {
    tapCount_ = coefficients_.size();
    delay_ = DelayLine(tapCount_);
}

void FIRFilter::Reset() { delay_.Reset(); }

void FIRFilter::ClearParams() {
    std::vector<double>().swap(coefficients_);
    delay_.Release();
    tapCount_ = 0;
}

}  // namespace Filters::Impl::Algorithms
