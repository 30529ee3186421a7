#include "filters/adaptive/AdaptiveFIRFilter.h"

// Placeholder until the canceller is written.
namespace Filters::Impl::Algorithms {
AdaptiveFIRFilter::AdaptiveFIRFilter(const AdaptiveFIRParam&) {}
double AdaptiveFIRFilter::Filter(double) { return 0.0; }
void AdaptiveFIRFilter::FilterBlock(double*, int32_t*) {}
void AdaptiveFIRFilter::FreezeWeights(bool) {}
void AdaptiveFIRFilter::Reset() {}
void AdaptiveFIRFilter::ClearParams() {}
}  // namespace Filters::Impl::Algorithms
