#include "filters/fir/FIRFilter.h"

#include <algorithm>

#include "filters/CoefficientText.h"

namespace Filters::Impl::Algorithms {

FIRFilter::FIRFilter(const std::string& text) : coefficients_(ReadFirCoefficientText(text)) {
    tapCount_ = coefficients_.size();
    delay_.assign(tapCount_, 0.0);
}

void FIRFilter::Reset() { std::fill(delay_.begin(), delay_.end(), 0.0); }

void FIRFilter::ClearParams() {
    std::vector<double>().swap(coefficients_);
    std::vector<double>().swap(delay_);
    tapCount_ = 0;
    position_ = 0;
}

}  // namespace Filters::Impl::Algorithms
