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
//    BS (1, -2c, 1) with c = (1 - W0^2) / (1 + W0^2), the zeros at the centre;
//    BP: the N zeros at z = 1 and the N at z = -1 go with the poles they
//    balance: (1, -2, 1) for the pair of digital poles below the centre
//    (|s| < W0), (1, 2, 1) for the pair above it, (1, 0, -1) for the two poles
//    of the real prototype pole.
// 5. Gain: K is the product, over all N prototype poles p, of
//        LP  -p W / (1 - p W)              HP  1 / (1 - W / p)
//        BP  -p B / (1 - p B + W0^2)       BS  (1 + W0^2) / (1 - B / p + W0^2)
//    which makes the gain 1 at 0 Hz (LP, BS), at half the rate (HP) and at the
//    centre frequency 2 atan(W0) fs / (2 pi) (BP).
// 6. Sections, in order: the section of the real prototype pole (odd N), then
//    those of the conjugate prototype pairs, from the pair farthest from the
//    imaginary axis to the nearest (rising Q). For BP and BS each pair gives
//    two sections, the two roots of its quadratic with their conjugates: the
//    one below the centre, then the one above it. For N = 3 these are the
//    orders of the bank's texts.
//
// Exactness. The sections run in direct form II, whose state w = x / A(z) is
// large when poles lie near z = 1 or z = -1 (an edge near 0 Hz or half the
// rate). The numerators and the order above keep the rounding of that state
// out of the output: a section with poles near z = 1 (BP) holds both its
// zeros there, so its gain stays bounded, and the two sections of one
// prototype pair follow each other, so the gain of the chain so far stays
// bounded too (a BS section alone boosts the band below its low edge by about
// W2 / W1; its partner takes that back). What remains is kept small by the
// refusal below: a design is refused unless 0 Hz, its edges and half the rate
// lie at least kEdgeMargin x sampleRate apart. Its poles then lie about 1e-6
// or more inside the unit circle, where double precision still places them:
// 1 + a1 + a2 of a section at an edge f Hz near 0 Hz is about
// (2 pi f / sampleRate)^2, 4e-11 at the margin, far above the rounding of a1
// and a2. A unit impulse response then stays within 1e-10 of the same
// coefficients run in long double over ten time constants of the slowest pole
// (at most about 1.8e7 samples, for a band of the least width). Nearer the
// limits the rounding grows, and from about 1e-8 of the rate on
// (2 pi f / sampleRate)^2 meets the rounding of a1 and a2: the poles lose their
// digits and can land on the unit circle.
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

// The least distance, as a fraction of the sampling rate, between any two of
// 0 Hz, a design's edges and half the rate (see Exactness above).
inline constexpr double kEdgeMargin = 1e-6;

// The highest edge a design at sampleRate accepts: half the rate less the margin.
double HighestEdge(double sampleRate);

// Steps 2 to 6 at sampleRate (Hz) with the -3 dB edges lowHz (LP, HP: the
// cut-off) and highHz (BP, BS only). Throws std::invalid_argument unless the
// rate and the edges it uses are finite and positive, lowHz is at least
// kEdgeMargin x sampleRate, every edge is at most HighestEdge(sampleRate),
// and for BP and BS highHz - lowHz is at least kEdgeMargin x sampleRate.
IirCoefficients Design(const AnalogPrototype& prototype, Band band, double sampleRate, double lowHz, double highHz);

// A Butterworth design of order 1..8 (per edge for BP and BS, which have twice
// as many poles). Throws std::invalid_argument for another order, and as Design.
IirCoefficients DesignButterworth(Band band, int order, double sampleRate, double lowHz, double highHz);

}  // namespace Quelvan::Filters::Iir
