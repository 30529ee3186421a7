/*
 * Builds a FIR filter from its text, with one delay slot for each coefficient.
 */
#include "filters/fir/FIRFilter.h"

#include "filters/CoefficientText.h"

namespace Quelvan::Filters::Fir {

// coefficients_ is declared before delay_, so its size is already known here.
FIRFilter::FIRFilter(const std::string& text)
    : coefficients_(ReadFirCoefficientText(text)), delay_(coefficients_.size()) {}

void FIRFilter::Reset() { delay_.Reset(); }

void FIRFilter::ClearParams() {
    std::vector<double>().swap(coefficients_);
    delay_.Release();
}

}  // namespace Quelvan::Filters::Fir
