#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include "filters/CoefficientText.h"

// IIR filters designed at run time: an analog low-pass prototype, moved to a
// high-pass, low-pass, band-stop or band-pass and mapped to z by the bilinear
// transform with pre-warping. The result is the library's ordinary IIR form: a
// gain applied once at the input, then first- and second-order sections with
// b0 = a0 = 1.
//
// The formulas, in the order the design applies them. The preinstalled bank's
// generator (tools/generate_preinstalled_bank.py) takes the same steps for its
// third-order Butterworth filters, in 60-digit decimal arithmetic.
//
// 1. Prototype: an analog low-pass with -3 dB at 1 rad/s and gain 1 at S = 0,
//        H(S) = prod_k (-p_k) / (S - p_k),  k = 1..N.
//    Butterworth of order N: p_k = exp(j pi (2k + N - 1) / (2N)).
//    Chebyshev type I of odd order N and pass-band ripple R dB, with
//    eps^2 = 10^(R / 10) - 1, a = asinh(1 / eps) / N, t_k = (2k - 1) pi / (2N):
//        p_k = (-sinh(a) sin(t_k) + j cosh(a) cos(t_k)) / cosh(acosh(1 / eps) / N)
//    (the divisor moves -3 dB to 1; at S = 0 the ripple is at its top).
// 2. Pre-warping: an edge of f Hz at the rate fs becomes W = tan(pi f / fs);
//    band filters have W1 < W2, B = W2 - W1 and W0^2 = W1 W2.
// 3. Frequency transformation; each prototype pole p gives analog poles s:
//        LP  S = s / W                 s = p W
//        HP  S = W / s                 s = W / p
//        BP  S = (s^2 + W0^2) / (B s)   the two roots of s^2 - p B s + W0^2 = 0
//        BS  S = B s / (s^2 + W0^2)     the two roots of s^2 - (B / p) s + W0^2 = 0
// 4. Bilinear transform s = (z - 1) / (z + 1). The -3 dB points land exactly
//    on the edges, since |H| at the digital frequency f is the analog |H| at
//    tan(pi f / fs).
//    A real analog pole r gives the first-order denominator 1 + a1 z^-1 with
//        a1 = -(1 + r) / (1 - r).
//    Two analog poles of sum u and product v (a conjugate pair, or both roots
//    of one quadratic of step 3) give 1 + a1 z^-1 + a2 z^-2 with
//        d = 1 - u + v,  a1 = -2 (1 - v) / d,  a2 = (1 + u + v) / d.
//    Numerators: LP (1, 1) and (1, 2, 1); HP (1, -1) and (1, -2, 1);
//    BP (1, 0, -1); BS (1, -2c, 1) with c = (1 - W0^2) / (1 + W0^2), the zeros
//    at the centre.
// 5. Gain: K is the product, over all N prototype poles p, of
//        LP  -p W / (1 - p W)              HP  1 / (1 - W / p)
//        BP  -p B / (1 - p B + W0^2)       BS  (1 + W0^2) / (1 - B / p + W0^2)
//    which makes the gain 1 at 0 Hz (LP, BS), at half the rate (HP) and at the
//    centre frequency 2 atan(W0) fs / (2 pi) (BP).
// 6. Sections, in order:
//    - LP, HP: the first-order section of the real prototype pole (odd N),
//      then one section per conjugate pair, from the pair farthest from the
//      imaginary axis to the nearest (rising Q);
//    - BP, BS: the section of the two poles of the real prototype pole (odd
//      N), then one section per conjugate pair of digital poles, by rising
//      frequency (the angle of the pole).
//    For N = 3 these are the orders of the bank's texts.
namespace Quelvan::Filters::Iir {

// The numbering of the C interface's FilterType.
enum class Band : std::uint8_t { HighPass = 0, LowPass = 1, BandStop = 2, BandPass = 3 };

// Step 1: the poles of an analog low-pass prototype.
class AnalogPrototype {
public:
    // Order 1 or more.
    static AnalogPrototype Butterworth(int order);
    // Odd order, ripple above 0 dB.
    static AnalogPrototype ChebyshevI(int order, double rippleDb);

    int Order() const { return static_cast<int>(2 * pairs_.size() + (hasRealPole_ ? 1 : 0)); }
    // The poles in the upper half plane, by rising Q.
    const std::vector<std::complex<double>>& Pairs() const { return pairs_; }
    bool HasRealPole() const { return hasRealPole_; }
    double RealPole() const { return realPole_; }

private:
    std::vector<std::complex<double>> pairs_;
    bool hasRealPole_ = false;
    double realPole_ = 0.0;
};

// Steps 2 to 6 at sampleRate (Hz) with the -3 dB edges lowHz (LP, HP: the
// cut-off) and highHz (BP, BS only). Throws std::invalid_argument unless the
// rate and the edges it uses are finite and positive, every edge is below
// half the rate, and lowHz < highHz for BP and BS.
IirCoefficients Design(const AnalogPrototype& prototype, Band band, double sampleRate, double lowHz, double highHz);

// A Butterworth design of order 1..8 (per edge for BP and BS, which have twice
// as many poles). Throws std::invalid_argument for another order, and as Design.
IirCoefficients DesignButterworth(Band band, int order, double sampleRate, double lowHz, double highHz);

}  // namespace Quelvan::Filters::Iir
