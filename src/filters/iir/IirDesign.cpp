/*
 * Turns an analog prototype, a set of poles with its -3 dB point at 1, into the digital sections
 * and the single gain of an IIR filter. Design checks the rate and the edges first, maps the edges
 * through tan and hands them to the low/high-pass or the band routine. Those move each prototype
 * pole to its place, convert it to section coefficients with the bilinear transform and multiply
 * up the gain factors. Sections start with 1 in numerator and denominator, so the passband level
 * rests on that gain.
 */
#include "filters/iir/IirDesign.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/MathConstants.h"

// The steps named below are those of the comment in IirDesign.h.
namespace Quelvan::Filters::Iir {

namespace {

using Complex = std::complex<double>;

// Step 2.
double Prewarp(double hz, double sampleRate) { return std::tan(kPi * hz / sampleRate); }

// "<kEdgeMargin> x the sampling rate", for the messages.
std::string MarginOfRate() {
    char number[32];
    std::snprintf(number, sizeof number, "%g", kEdgeMargin);
    return std::string(number) + " x the sampling rate";
}

void RequireEdge(double hz, double sampleRate, const char* name) {
    if (!std::isfinite(hz) || hz <= 0.0) throw std::invalid_argument(std::string(name) + " must be finite and positive");
    if (hz > HighestEdge(sampleRate)) {
        throw std::invalid_argument(std::string(name) + " must lie at least " + MarginOfRate() + " below half of it");
    }
}

// Step 4: a real analog pole r.
IirSection FirstOrder(double b1, double r) {
    IirSection section;
    section.secondOrder = false;
    section.b1 = b1;
    // The digital pole is (1 + r) / (1 - r), inside the unit circle for r below 0. A 30 Hz
    // low-pass edge at 250 Hz gives r = -0.3959 and a1 = -0.6041 / 1.3959 = -0.4327.
    section.a1 = -(1.0 + r) / (1.0 - r);
    return section;
}

// Step 4: two analog poles of sum u and product v.
IirSection SecondOrder(double b1, double b2, double u, double v) {
    // The analog denominator s^2 - u s + v at s = 1. With u = -0.3959 and v = 0.1568, d is 1.5527,
    // a1 is -1.0862 and a2 is 0.4900.
    const double d = 1.0 - u + v;
    IirSection section;
    section.secondOrder = true;
    section.b1 = b1;
    section.b2 = b2;
    section.a1 = -2.0 * (1.0 - v) / d;
    section.a2 = (1.0 + u + v) / d;
    return section;
}

// Steps 3 to 6 for LP and HP.
IirCoefficients DesignLowOrHighPass(const AnalogPrototype& prototype, bool lowPass, double w) {
    const auto analogPole = [&](Complex p) { return lowPass ? p * w : w / p; };
    // Scales the pole's share of the response to 1 at 0 Hz for LP and at half the rate for HP.
    const auto poleGain = [&](Complex p) { return lowPass ? -p * w / (1.0 - p * w) : 1.0 / (1.0 - w / p); };
    // LP's zeros lie at z = -1, HP's at z = 1.
    const double sign = lowPass ? 1.0 : -1.0;
    IirCoefficients result;
    double gain = 1.0;
    if (prototype.HasRealPole()) {
        const Complex p(prototype.RealPole(), 0.0);
        gain *= poleGain(p).real();
        result.sections.push_back(FirstOrder(sign, analogPole(p).real()));
    }
    for (const Complex& p : prototype.Pairs()) {
        const Complex s = analogPole(p);
        gain *= std::norm(poleGain(p));  // the pole and its conjugate
        result.sections.push_back(SecondOrder(2.0 * sign, 1.0, 2.0 * s.real(), std::norm(s)));
    }
    result.gain = gain;
    return result;
}

// Steps 3 to 6 for BP and BS.
IirCoefficients DesignBand(const AnalogPrototype& prototype, bool bandPass, double w1, double w2) {
    const double b = w2 - w1;
    const double w02 = w1 * w2;
    const auto linear = [&](Complex p) { return bandPass ? p * b : b / p; };  // s^2 - linear s + W0^2
    // 1 - linear + W0^2 equals (1 - s1)(1 - s2) for the two analog poles that p becomes, so one
    // factor covers both. It brings the level to 1 at the centre for BP and at 0 Hz for BS.
    const auto poleGain = [&](Complex p) {
        return (bandPass ? -p * b : Complex(1.0 + w02, 0.0)) / (1.0 - linear(p) + w02);
    };
    // Step 4's numerators (b1, b2): BS's zeros at the centre; BP's at z = 1 for
    // the poles below the centre, at z = -1 for those above, one of each for
    // the real prototype pole.
    using Numerator = std::pair<double, double>;
    // Edges at 1/8 and 3/8 of the rate prewarp to 0.4142 and 2.4142; their product is 1, so b1 is
    // 0 and the zeros sit at a quarter of the rate.
    const double centreB1 = -2.0 * (1.0 - w02) / (1.0 + w02);
    // As factors, {-2, 1} is (1 - z^-1)^2, {2, 1} is (1 + z^-1)^2 and {0, -1} is 1 - z^-2.
    const Numerator belowCentre = bandPass ? Numerator{-2.0, 1.0} : Numerator{centreB1, 1.0};
    const Numerator aboveCentre = bandPass ? Numerator{2.0, 1.0} : Numerator{centreB1, 1.0};
    const Numerator realPole = bandPass ? Numerator{0.0, -1.0} : Numerator{centreB1, 1.0};
    IirCoefficients result;
    double gain = 1.0;
    if (prototype.HasRealPole()) {
        const Complex p(prototype.RealPole(), 0.0);
        gain *= poleGain(p).real();
        result.sections.push_back(SecondOrder(realPole.first, realPole.second, linear(p).real(), w02));
    }
    for (const Complex& p : prototype.Pairs()) {
        gain *= std::norm(poleGain(p));
        const Complex lin = linear(p);
        const Complex root = std::sqrt(lin * lin - 4.0 * w02);
        // The product of the two roots is W0^2: one lies below the centre, one above.
        Complex below = (lin + root) / 2.0, above = (lin - root) / 2.0;
        // Either sign of the root can give the smaller pole, so the magnitudes decide; a wrong
        // order would give BP's poles each other's zeros.
        if (std::norm(below) > std::norm(above)) std::swap(below, above);
        // Each s is paired with its conjugate, which comes from the conjugate of p. A prototype
        // pair therefore yields two sections with real coefficients.
        for (const auto& [s, zeros] : {std::pair{below, belowCentre}, std::pair{above, aboveCentre}}) {
            result.sections.push_back(SecondOrder(zeros.first, zeros.second, 2.0 * s.real(), std::norm(s)));
        }
    }
    result.gain = gain;
    return result;
}

}  // namespace

AnalogPrototype AnalogPrototype::Butterworth(int order) {
    if (order < 1) throw std::invalid_argument("The order must be 1 or more");
    AnalogPrototype prototype;
    const double n = order;
    // Stores one pole of each conjugate pair, the most damped first. Order 3 gives t = pi/6, the
    // pair -0.5 +- 0.866i and the real pole -1.
    for (int k = order / 2; k >= 1; --k) {
        const double t = (2 * k - 1) * kPi / (2.0 * n);
        prototype.pairs_.emplace_back(-std::sin(t), std::cos(t));
    }
    prototype.hasRealPole_ = order % 2 == 1;
    prototype.realPole_ = prototype.hasRealPole_ ? -1.0 : 0.0;
    return prototype;
}

AnalogPrototype AnalogPrototype::ChebyshevI(int order, double rippleDb) {
    // An even order has no real pole, and its response at 0 Hz lies at the bottom of the ripple
    // instead of at 1, which the gain factors rely on.
    if (order < 1 || order % 2 == 0) throw std::invalid_argument("The order must be odd");
    // expm1 keeps the digits that 10^(ripple/10) - 1 would lose for a small ripple; 0.05 dB gives
    // about 0.108.
    const double eps = std::sqrt(std::expm1(rippleDb / 10.0 * std::log(10.0)));
    // Written as a negation so that a NaN ripple is refused too.
    if (!(eps > 0.0 && eps < 1.0)) throw std::invalid_argument("The ripple must lie between 0 and 3 dB");
    const double n = order;
    const double a = std::asinh(1.0 / eps) / n;
    // The -3 dB point relative to the ripple edge, about 1.512 for order 3 and 0.05 dB. Dividing
    // the poles by it moves that point to 1, as for Butterworth.
    const double halfPower = std::cosh(std::acosh(1.0 / eps) / n);
    AnalogPrototype prototype;
    for (int k = order / 2; k >= 1; --k) {
        const double t = (2 * k - 1) * kPi / (2.0 * n);
        prototype.pairs_.emplace_back(-std::sinh(a) * std::sin(t) / halfPower, std::cosh(a) * std::cos(t) / halfPower);
    }
    prototype.hasRealPole_ = true;
    prototype.realPole_ = -std::sinh(a) / halfPower;
    return prototype;
}

// The margin keeps edges away from half the rate, where the prewarping tan has its pole.
double HighestEdge(double sampleRate) { return (0.5 - kEdgeMargin) * sampleRate; }

IirCoefficients Design(const AnalogPrototype& prototype, Band band, double sampleRate, double lowHz, double highHz) {
    if (!std::isfinite(sampleRate) || sampleRate <= 0.0) {
        throw std::invalid_argument("The sampling rate must be finite and positive");
    }
    RequireEdge(lowHz, sampleRate, "The low edge");
    if (lowHz < kEdgeMargin * sampleRate) {
        throw std::invalid_argument("The low edge must be at least " + MarginOfRate());
    }
    // highHz is neither checked nor used for LP and HP, so callers may pass 0 there.
    switch (band) {
        case Band::HighPass:
        case Band::LowPass:
            return DesignLowOrHighPass(prototype, band == Band::LowPass, Prewarp(lowHz, sampleRate));
        case Band::BandStop:
        case Band::BandPass:
            RequireEdge(highHz, sampleRate, "The high edge");
            if (!(lowHz < highHz)) throw std::invalid_argument("The low edge must be below the high edge");
            // As the edges meet, the bandwidth W2 - W1 goes to 0 and the poles move onto the unit
            // circle.
            if (highHz - lowHz < kEdgeMargin * sampleRate) {
                throw std::invalid_argument("The edges must lie at least " + MarginOfRate() + " apart");
            }
            return DesignBand(prototype, band == Band::BandPass, Prewarp(lowHz, sampleRate),
                              Prewarp(highHz, sampleRate));
    }
    // Reached when band holds a value outside the four cases, as a cast from an integer can
    // produce.
    throw std::invalid_argument("Unknown filter type");
}

IirCoefficients DesignButterworth(Band band, int order, double sampleRate, double lowHz, double highHz) {
    // This limit applies here only; Design takes a prototype of any order. For BP and BS the
    // digital order is twice this one, so 8 gives eight second-order sections.
    if (order < 1 || order > 8) throw std::invalid_argument("The order must be 1 to 8");
    return Design(AnalogPrototype::Butterworth(order), band, sampleRate, lowHz, highHz);
}

}  // namespace Quelvan::Filters::Iir
