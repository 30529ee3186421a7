#include "artifacts/FilterChain.h"

#include <stdexcept>

namespace Quelvan::Artifacts {

// The filter library is not linked in yet: the chain cannot be built.
DetectorFilterChain::DetectorFilterChain(int, int) {
    throw std::logic_error("The detector's filter chain is not available");
}

DetectorFilterChain::~DetectorFilterChain() = default;

void DetectorFilterChain::Filter(double*, int) {}

}  // namespace Quelvan::Artifacts
