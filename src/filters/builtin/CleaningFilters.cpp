/*
 * Produces the coefficient texts of a cleaning chain, either the fixed ones or designs made for
 * the actual rate. A filter whose edge does not fit under the rate is dropped, so a chain can come
 * out shorter than its filter list.
 */
#include "filters/builtin/CleaningFilters.h"

namespace Quelvan::Filters::Builtin {

namespace {

Iir::AnalogPrototype PrototypeOf(const CleaningFilter& filter) {
    return filter.prototype == Prototype::Butterworth ? Iir::AnalogPrototype::Butterworth(filter.order)
                                                      : Iir::AnalogPrototype::ChebyshevI(filter.order, 0.05);
}

}  // namespace

std::optional<IirCoefficients> DesignForRate(const CleaningFilter& filter, double samplingRate) {
    // A fractional edge becomes Hz here: 0.2299 at 500 Hz is about 115 Hz.
    const double scale = filter.edgesFollowRate ? samplingRate : 1.0;
    const double low = filter.lowEdge * scale;
    const double high = filter.highEdge * scale;
    const bool band = filter.band == Iir::Band::BandStop || filter.band == Iir::Band::BandPass;
    // highEdge is 0 for the low- and high-passes, so their low edge is the one to test. Other
    // unusable values still throw from Design.
    if ((band ? high : low) > Iir::HighestEdge(samplingRate)) return std::nullopt;
    return Iir::Design(PrototypeOf(filter), filter.band, samplingRate, low, high);
}

std::vector<ChainText> CleaningChainTexts(const std::vector<CleaningFilter>& filters, bool rateMatched,
                                          double samplingRate) {
    std::vector<ChainText> texts;
    for (const CleaningFilter& filter : filters) {
        if (!rateMatched) {
            texts.push_back({filter.fixed.name, filter.fixed.text});
        } else if (const std::optional<IirCoefficients> design = DesignForRate(filter, samplingRate)) {
            texts.push_back({filter.fixed.name, WriteIirCoefficientText(*design)});
        }
    }
    return texts;
}

}  // namespace Quelvan::Filters::Builtin
