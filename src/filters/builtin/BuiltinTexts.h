#pragma once

#include <string>

// Every coefficient text the library itself uses, in one place: the IIR texts
// of the engine's and the detector's filter chains, the error high-passes of
// the adaptive canceller, and the built-in FIR low-pass of its decimated path.
//
// The IIR texts were designed for a 250 Hz sampling rate and are used unchanged
// at any rate, so every frequency below scales with the rate (the cleaning
// chains can have them designed for their own rate instead:
// filters/builtin/CleaningFilters.h). "Order" is the
// number of poles; -3 dB points are where the gain is 1/sqrt(2) of the
// passband gain (1).
namespace Quelvan::Filters::Builtin {

// A built-in IIR coefficient text and the name messages give it.
struct IirText {
    const char* name;
    const char* text;
};

// --- The cleaning chains of the engine and the detector ---------------------

// Band-stop around 50 Hz (8th order Butterworth; -3 dB at 45.1 and 55.1 Hz).
inline constexpr IirText kBandStop50{
    "50 Hz band-stop",
    "K = .7187168060459113\n\n"
    "Term 1:\n1, -.6180339887498949, 1\n1, -.6362664997340413, .79387944010353\n\n"
    "Term 2:\n1, -.6180339887498949, 1\n1, -.7946350197100292, .9120234632540067\n\n"
    "Term 3:\n1, -.6180339887498949, 1\n1, -.4682186810673564, .7879440587968587\n\n"
    "Term 4:\n1, -.6180339887498949, 1\n1, -.3697762568291702, .905440002856472\n\n"};

// Band-stop around 60 Hz (8th order Butterworth; -3 dB at 57.5 and 62.5 Hz).
inline constexpr IirText kBandStop60{
    "60 Hz band-stop",
    "K = .8483199451884242\n\n"
    "Term 1:\n1, -.1255810390586269, 1\n1, -.1641550371654011, .8902373199109685\n\n"
    "Term 2:\n1, -.1255810390586269, 1\n1, -.2355097048812527, .9532507956706395\n\n"
    "Term 3:\n1, -.1255810390586269, 1\n1, -7.307243266028923e-02, .8899218207338772\n\n"
    "Term 4:\n1, -.1255810390586269, 1\n1, -8.95176032919359e-03, .9529157988730944\n\n"};

// Band-stop around a quarter of the sampling rate, 62.5 Hz (8th order
// Butterworth; -3 dB at 57.5 and 67.5 Hz).
inline constexpr IirText kBandStopQuarterRate{
    "quarter-rate band-stop",
    "K = .7181611191112476\n\n"
    "Term 1:\n1, 0, 1\n1, -8.749745930743569e-02, .7904680311187496\n\n"
    "Term 2:\n1, 0, 1\n1, -.2226137422507769, .9085264869628359\n\n"
    "Term 3:\n1, 0, 1\n1, 8.749745930743535e-02, .7904680311187496\n\n"
    "Term 4:\n1, 0, 1\n1, .2226137422507766, .9085264869628359\n\n"};

// High-pass removing the delta band (3rd order Chebyshev type I, 0.05 dB
// ripple from 10 Hz up; -3 dB at 6.63 Hz).
inline constexpr IirText kHighPassRemovingDelta{
    "high-pass removing delta",
    "K = .8347960711381394\n\n"
    "Term 1:\n1, -1\n1, -.8000268966243025\n\n"
    "Term 2:\n1, -2., 1\n1, -1.840584075799529, .8695652456519763\n\n"};

// High-pass keeping the delta band (3rd order Chebyshev type I, 0.05 dB
// ripple, so flat within 0.6 %, from 2 Hz up; -3 dB at 1.32 Hz).
inline constexpr IirText kHighPassKeepingDelta{
    "high-pass keeping delta",
    "K = .9645775865003526\n\n"
    "Term 1:\n1, -1\n1, -.9567432982487627\n\n"
    "Term 2:\n1, -2., 1\n1, -1.971192122210259, .9724118747519426\n\n"};

// Low-pass removing the gamma band (3rd order Butterworth; -3 dB at 30 Hz).
inline constexpr IirText kLowPassRemovingGamma{
    "low-pass removing gamma",
    "K = 2.863530017091789e-02\n\n"
    "Term 1:\n1, 1\n1, -.432738642247426\n\n"
    "Term 2:\n1, 2., 1\n1, -1.086169992415511, .4900092425892617\n\n"};

// Low-pass keeping the gamma band (3rd order Butterworth; -3 dB at 50 Hz).
inline constexpr IirText kLowPassKeepingGamma{
    "low-pass keeping gamma",
    "K = 9.853116092392706e-02\n\n"
    "Term 1:\n1, 1\n1, -.1583844403245363\n\n"
    "Term 2:\n1, 2., 1\n1, -.4188560844817662, .3554467621723904\n\n"};

// --- The adaptive canceller --------------------------------------------------

// Error high-pass at the input rate (decimation 1): Butterworth, 3rd order,
// -3 dB at 1/6400 of the rate it runs at (0.039 Hz at 250 Hz).
inline constexpr IirText kErrorHighPassFullRate{
    "error high-pass at the full rate",
    "K = .9990187340129754\n\nTerm 1:\n1, -1\n1, -.9990187338948118\n\n"
    "Term 2:\n1, -2., 1\n1, -1.999017770775548, .9990187341311389\n\n"};

// Error high-pass at a sixteenth of the input rate (decimation 16):
// Butterworth, 3rd order, -3 dB at 1/400 of the rate it runs at (0.625 Hz at
// 250 Hz), so again 1/6400 of the input rate.
inline constexpr IirText kErrorHighPassSixteenthRate{
    "error high-pass at a sixteenth of the rate",
    "K = .9844146043678858\n\nTerm 1:\n1, -1\n1, -.9844141274160969\n\n"
    "Term 2:\n1, -2., 1\n1, -1.984170268955737, .9844150813196747\n\n"};

// The 200-tap FIR low-pass of the decimated path (anti-alias filter and
// interpolator), as a FIR coefficient text: a Blackman-Harris windowed sinc
// with its first zeros 32 samples from the centre (gain 1 at 0 Hz, -3 dB at
// fs/79 (3.15 Hz at 250 Hz), -6 dB at fs/64, more than 60 dB down from fs/32
// on). Written by tools/generate_fir_lowpass.py to
// src/filters/builtin/resources/lowpass200.txt, which the build compiles into
// the library. Throws std::logic_error if the text is missing from the
// embedded table.
const std::string& LowPass200Text();

}  // namespace Quelvan::Filters::Builtin
