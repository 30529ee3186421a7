// The frequency response of IIR coefficients, evaluated in long double.
#pragma once

#include <complex>

#include "filters/CoefficientText.h"

namespace QuelvanTest {

// K prod (1 + b1 z^-1 [+ b2 z^-2]) / (1 + a1 z^-1 [+ a2 z^-2]) at z = e^{jw}.
inline std::complex<long double> IirResponse(const Quelvan::Filters::IirCoefficients& c, long double w) {
    const std::complex<long double> zi = std::polar(1.0L, -w);  // z^-1
    std::complex<long double> h = c.gain.value_or(1.0);
    for (const auto& s : c.sections) {
        std::complex<long double> num = 1.0L + static_cast<long double>(s.b1) * zi;
        std::complex<long double> den = 1.0L + static_cast<long double>(s.a1) * zi;
        if (s.secondOrder) {
            num += static_cast<long double>(s.b2) * zi * zi;
            den += static_cast<long double>(s.a2) * zi * zi;
        }
        h *= num / den;
    }
    return h;
}

}  // namespace QuelvanTest
