/*
 * Turns a coefficient text into a chain of first- and second-order section objects, and reads the
 * chain back as coefficients. SetParams does the building for the constructor too.
 */
#include "filters/iir/IIRFilter.h"

#include <utility>

#include "filters/CoefficientText.h"

namespace Quelvan::Filters::Impl::Algorithms::IIRFilters {

IIRFilter::IIRFilter(const std::string& text) { SetParams(text); }

void IIRFilter::Reset() {
    for (const auto& section : sections_) {
        section->Reset();
    }
}

Quelvan::Filters::IirCoefficients IIRFilter::Coefficients() const {
    Quelvan::Filters::IirCoefficients coefficients;
    // The gain is filled in even if the text had no gain line; it then reads 1.0 unless an earlier
    // text set another.
    coefficients.gain = gain_;
    coefficients.sections.reserve(sections_.size());
    for (const auto& section : sections_) coefficients.sections.push_back(section->Coefficients());
    return coefficients;
}

void IIRFilter::ClearParams() { sections_.clear(); }

void IIRFilter::SetParams(const std::string& text) {
    const Quelvan::Filters::IirCoefficients coefficients = Quelvan::Filters::ReadIirCoefficientText(text);
    // Built aside, so a throw while parsing or allocating leaves the running chain as it was.
    std::vector<std::unique_ptr<IFilterCascade>> newSections;
    newSections.reserve(coefficients.sections.size());
    for (const Quelvan::Filters::IirSection& s : coefficients.sections) {
        if (s.secondOrder) {
            newSections.push_back(std::make_unique<FullfilterCascade>(s.b1, s.b2, s.a1, s.a2));
        } else {
            newSections.push_back(std::make_unique<HalfFilterCascade>(s.b1, s.a1));
        }
    }
    // Everything that can fail is done: commit.
    sections_.swap(newSections);
    // A text with K = 0.5 followed by one without a gain line leaves the gain at 0.5.
    if (coefficients.gain) {
        gain_ = *coefficients.gain;
    }
}

}  // namespace Quelvan::Filters::Impl::Algorithms::IIRFilters
