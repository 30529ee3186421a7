#pragma once

namespace Quelvan {

// The circle constant, rounded to the nearest double (2 x kPi is exact).
inline constexpr double kPi = 3.14159265358979323846;
// The same to the precision of long double, for tables worked out in long
// double and rounded once.
inline constexpr long double kPiLong = 3.141592653589793238462643383279502884L;

}  // namespace Quelvan
