/*
 * Computes the coefficients that weight a block of samples; both public forms share one cosine
 * loop and differ only in the denominator they pass to it.
 */
#include "common/WindowFunction.h"

#include <cmath>
#include <cstddef>

#include "common/MathConstants.h"

namespace Quelvan {

namespace {

// Coefficients a - b cos(2 pi i / denominator) for i = 0 .. length - 1.
std::vector<double> CosineWindow(WindowFunction function, int length, int denominator) {
    std::vector<double> window(length > 0 ? static_cast<std::size_t>(length) : 0, 1.0);
    if (function == WindowFunction::Rectangular) return window;
    const double a = function == WindowFunction::Hann ? 0.5 : 0.54;
    const double b = function == WindowFunction::Hann ? 0.5 : 0.46;
    for (int i = 0; i < length; ++i) {
        // A Hann window of length 4 is 0, 0.75, 0.75, 0 with the symmetric denominator 3, and 0,
        // 0.5, 1, 0.5 with the periodic denominator 4.
        window[static_cast<std::size_t>(i)] = a - b * std::cos(2 * kPi * i / denominator);
    }
    return window;
}

}  // namespace

std::vector<double> SymmetricWindow(WindowFunction function, int length) {
    return CosineWindow(function, length, length - 1);
}

std::vector<double> PeriodicWindow(WindowFunction function, int length) {
    return CosineWindow(function, length, length);
}

}  // namespace Quelvan
