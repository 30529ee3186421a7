#pragma once

namespace Quelvan {

// The circle constant, rounded to the nearest double (2 x kPi is exact).
inline constexpr double kPi = 3.14159265358979323846;

}  // namespace Quelvan
