#pragma once

#include <memory>
#include <string>
#include <vector>

#include "filters/iir/FilterCascade.h"

namespace Quelvan::Filters::Impl::Algorithms::IIRFilters {

// A gain followed by a chain of first- and second-order sections, read from an
// IIR coefficient text. The gain is applied once, at the input of the chain.
class IIRFilter {
public:
    // Gain 1.0 unless the text has a gain line.
    explicit IIRFilter(const std::string& text);

    double Filter(double x) {
        double v = x * gain_;
        for (const auto& section : sections_) {
            v = section->Filter(v);
        }
        return v;
    }
    // Zeroes the state of every section, in chain order.
    void Reset();
    // Drops all sections; the filter then only scales by its gain.
    void ClearParams();
    // Replaces the chain with the sections of a new text (fresh state). The gain
    // changes only when the text has a gain line. On failure nothing changes.
    void SetParams(const std::string& text);

    double Gain() const { return gain_; }
    // The gain and sections in use (after SetParams and ClearParams), for WriteIirCoefficientText.
    Quelvan::Filters::IirCoefficients Coefficients() const;
    const std::vector<std::unique_ptr<IFilterCascade>>& Sections() const { return sections_; }

private:
    std::vector<std::unique_ptr<IFilterCascade>> sections_;
    double gain_ = 1.0;
};

}  // namespace Quelvan::Filters::Impl::Algorithms::IIRFilters
