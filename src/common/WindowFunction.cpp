#include "common/WindowFunction.h"

#include <cmath>
#include <cstddef>

#include "common/MathConstants.h"

namespace Quelvan {

std::vector<double> SymmetricWindow(WindowFunction function, int length) {
    std::vector<double> window(length > 0 ? static_cast<std::size_t>(length) : 0, 1.0);
    if (function == WindowFunction::Rectangular) return window;
    const double a = function == WindowFunction::Hann ? 0.5 : 0.54;
    const double b = function == WindowFunction::Hann ? 0.5 : 0.46;
    for (int i = 0; i < length; ++i) {
        window[static_cast<std::size_t>(i)] = a - b * std::cos(2 * kPi * i / (length - 1));
    }
    return window;
}

}  // namespace Quelvan
