#pragma once

namespace Quelvan {

// Samples arrive in volts; amplitudes and thresholds are in microvolts.
inline constexpr double kMicrovoltsPerVolt = 1e6;

}  // namespace Quelvan
