#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "filters/CoefficientText.h"
#include "filters/builtin/BuiltinTexts.h"
#include "filters/iir/IirDesign.h"

// The filters of the engine's and the detector's cleaning chains, each in two
// forms: its fixed text (designed for 250 Hz and used unchanged at any rate,
// so its frequencies scale with the rate), and its design for a given rate:
// the same prototype, type and order, with the same -3 dB points in Hz (the
// quarter-rate band-stop: at the same fractions of the rate). At 250 Hz the
// design gives the fixed text again.
namespace Quelvan::Filters::Builtin {

// The -3 dB points of the fixed texts at 250 Hz (the quarter-rate band-stop's
// as fractions of the rate), to 12 significant digits, computed from the texts
// by tools/builtin_chain_edges.py.
inline constexpr double kBandStop50LowHz = 45.0889648587;
inline constexpr double kBandStop50HighHz = 55.1159339519;
inline constexpr double kBandStop60LowHz = 57.5021689865;
inline constexpr double kBandStop60HighHz = 62.5077323267;
inline constexpr double kBandStopQuarterRateLow = 0.229899392845;
inline constexpr double kBandStopQuarterRateHigh = 0.270100607155;
inline constexpr double kHighPassRemovingDeltaHz = 6.6329554006;
inline constexpr double kHighPassKeepingDeltaHz = 1.32282205452;
inline constexpr double kLowPassRemovingGammaHz = 30.0;
inline constexpr double kLowPassKeepingGammaHz = 50.0;

enum class Prototype : std::uint8_t {
    Butterworth,
    Chebyshev005dB,  // Chebyshev type I, 0.05 dB pass-band ripple
};

struct CleaningFilter {
    IirText fixed;
    Iir::Band band;
    Prototype prototype;
    int order;             // per edge for the band-stops
    double lowEdge;        // -3 dB points: Hz, or fractions of the rate when edgesFollowRate
    double highEdge;       // band-stops only
    bool edgesFollowRate;
};

inline constexpr CleaningFilter kCleaningBandStop50{
    kBandStop50, Iir::Band::BandStop, Prototype::Butterworth, 4, kBandStop50LowHz, kBandStop50HighHz, false};
inline constexpr CleaningFilter kCleaningBandStop60{
    kBandStop60, Iir::Band::BandStop, Prototype::Butterworth, 4, kBandStop60LowHz, kBandStop60HighHz, false};
inline constexpr CleaningFilter kCleaningBandStopQuarterRate{kBandStopQuarterRate,    Iir::Band::BandStop,
                                                             Prototype::Butterworth,  4,
                                                             kBandStopQuarterRateLow, kBandStopQuarterRateHigh,
                                                             true};
inline constexpr CleaningFilter kCleaningHighPassRemovingDelta{
    kHighPassRemovingDelta, Iir::Band::HighPass, Prototype::Chebyshev005dB, 3, kHighPassRemovingDeltaHz, 0.0, false};
inline constexpr CleaningFilter kCleaningHighPassKeepingDelta{
    kHighPassKeepingDelta, Iir::Band::HighPass, Prototype::Chebyshev005dB, 3, kHighPassKeepingDeltaHz, 0.0, false};
inline constexpr CleaningFilter kCleaningLowPassRemovingGamma{
    kLowPassRemovingGamma, Iir::Band::LowPass, Prototype::Butterworth, 3, kLowPassRemovingGammaHz, 0.0, false};
inline constexpr CleaningFilter kCleaningLowPassKeepingGamma{
    kLowPassKeepingGamma, Iir::Band::LowPass, Prototype::Butterworth, 3, kLowPassKeepingGammaHz, 0.0, false};

// The filter designed for samplingRate (Hz, above 0); none when its highest
// -3 dB point is above the highest edge the design accepts (Iir::HighestEdge,
// just below half the rate).
std::optional<IirCoefficients> DesignForRate(const CleaningFilter& filter, double samplingRate);

// The texts of a chain of these filters, in their order: the fixed texts, or
// with rateMatched the designs for samplingRate, leaving out the filters that
// DesignForRate leaves out.
std::vector<ChainText> CleaningChainTexts(const std::vector<CleaningFilter>& filters, bool rateMatched,
                                          double samplingRate);

}  // namespace Quelvan::Filters::Builtin
