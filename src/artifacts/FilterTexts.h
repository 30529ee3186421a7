#pragma once

// The five IIR coefficient texts of the detector's filter chain, designed for a
// 250 Hz sampling rate and used unchanged at any rate. The engine's internal
// chains reuse all five.
namespace Quelvan::FilterTexts {

// Band-stop around 50 Hz (8th order; -3 dB at 45.1 and 55.1 Hz).
inline constexpr const char* kBandStop50 =
    "K = .7187168060459113\n\n"
    "Term 1:\n1, -.6180339887498949, 1\n1, -.6362664997340413, .79387944010353\n\n"
    "Term 2:\n1, -.6180339887498949, 1\n1, -.7946350197100292, .9120234632540067\n\n"
    "Term 3:\n1, -.6180339887498949, 1\n1, -.4682186810673564, .7879440587968587\n\n"
    "Term 4:\n1, -.6180339887498949, 1\n1, -.3697762568291702, .905440002856472\n\n";

// Band-stop around 60 Hz (8th order; -3 dB at 57.5 and 62.5 Hz).
inline constexpr const char* kBandStop60 =
    "K = .8483199451884242\n\n"
    "Term 1:\n1, -.1255810390586269, 1\n1, -.1641550371654011, .8902373199109685\n\n"
    "Term 2:\n1, -.1255810390586269, 1\n1, -.2355097048812527, .9532507956706395\n\n"
    "Term 3:\n1, -.1255810390586269, 1\n1, -7.307243266028923e-02, .8899218207338772\n\n"
    "Term 4:\n1, -.1255810390586269, 1\n1, -8.95176032919359e-03, .9529157988730944\n\n";

// Band-stop around a quarter of the sampling rate (62.5 Hz at 250 Hz).
inline constexpr const char* kBandStopQuarterRate =
    "K = .7181611191112476\n\n"
    "Term 1:\n1, 0, 1\n1, -8.749745930743569e-02, .7904680311187496\n\n"
    "Term 2:\n1, 0, 1\n1, -.2226137422507769, .9085264869628359\n\n"
    "Term 3:\n1, 0, 1\n1, 8.749745930743535e-02, .7904680311187496\n\n"
    "Term 4:\n1, 0, 1\n1, .2226137422507766, .9085264869628359\n\n";

// High-pass removing delta (3rd order; -3 dB at 6.63 Hz).
inline constexpr const char* kHighPassRemovingDelta =
    "K = .8347960711381394\n\n"
    "Term 1:\n1, -1\n1, -.8000268966243025\n\n"
    "Term 2:\n1, -2., 1\n1, -1.840584075799529, .8695652456519763\n\n";

// Low-pass removing gamma (3rd order; -3 dB at 30 Hz).
inline constexpr const char* kLowPassRemovingGamma =
    "K = 2.863530017091789e-02\n\n"
    "Term 1:\n1, 1\n1, -.432738642247426\n\n"
    "Term 2:\n1, 2., 1\n1, -1.086169992415511, .4900092425892617\n\n";

}  // namespace Quelvan::FilterTexts
