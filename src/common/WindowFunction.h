#pragma once

#include <vector>

namespace Quelvan {

// The functions a block of samples is weighted with before a transform.
enum class WindowFunction {
    Rectangular,  // every coefficient 1
    Hann,         // 0.5 - 0.5 cos(2 pi i / (L - 1))
    Hamming,      // 0.54 - 0.46 cos(2 pi i / (L - 1))
};

// The symmetric window of `length` coefficients: denominator L - 1, so both
// ends are included (Hann is 0 at both ends, Hamming 0.08). Empty for a length
// of 0 or less; a single Hann or Hamming coefficient is NaN (angle 0 / 0).
std::vector<double> SymmetricWindow(WindowFunction function, int length);

// The periodic window of `length` coefficients: denominator L, the first L of
// the symmetric window of L + 1 (the form spectral estimators use, so that the
// window repeats seamlessly: Hann is 0 at the start only). Empty for a length
// of 0 or less.
std::vector<double> PeriodicWindow(WindowFunction function, int length);

}  // namespace Quelvan
