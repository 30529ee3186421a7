#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "filters/FilterHandles.h"
#include "filters/ITFilter.h"
#include "filters/adaptive/AdaptiveFIRFilter.h"
#include "filters/fir/FIRFilter.h"
#include "filters/iir/IIRFilter.h"
#include "quelvan.h"

namespace Quelvan::Filters::Impl {

// A filter object of the library: an IIR, FIR or adaptive FIR algorithm behind
// one interface, with a random ID (1000..9999) drawn at creation.
class TFilter final : public ITFilter, public Quelvan::Filters::FilterHandleBase {
public:
    // Exactly one algorithm, in the order of FilterKind.
    using Algorithm = std::variant<Algorithms::IIRFilters::IIRFilter, Quelvan::Filters::Fir::FIRFilter,
                                   Quelvan::Filters::Adaptive::AdaptiveFIRFilter>;

    // IIR or FIR from a coefficient text. The adaptive kind cannot be made from
    // a text and throws "Cannot create adaptive FIR filter".
    TFilter(const std::string& text, Quelvan::Filters::FilterKind kind);
    // Adaptive FIR canceller from its creation record.
    explicit TFilter(const AdaptiveFIRParam& param);
    ~TFilter() override;

    TFilter(const TFilter&) = delete;
    TFilter& operator=(const TFilter&) = delete;

    static std::unique_ptr<TFilter> CreateIIR(const std::string& text);
    static std::unique_ptr<TFilter> CreateFIR(const std::string& text);
    static std::unique_ptr<TFilter> CreateAdaptive(const AdaptiveFIRParam& param);
    // The copy a list keeps: same ID, kind, text and record, rebuilt from the
    // creation text or record with fresh state (so an IIR copy has the creation
    // coefficients even after SetParams on the original).
    static std::unique_ptr<TFilter> FreshCopy(const TFilter& other);

    void Filter_array(double* data, std::int32_t* count) override;
    double Filter(double x) override;
    void ClearParams() override;
    // IIR only: FIR throws "Cannot set params to FIR filter", adaptive
    // "Cannot set params to adaptive FIR filter". The creation text stays.
    void SetParams(const std::string& text) override;
    void Reset() override;
    // The coefficients in use as a text the filter's kind is created from (IIR:
    // create_custom_TFilter, FIR: create_custom_FIR_Filter), giving a filter of
    // bit-identical output. Throws for the adaptive kind and a cleared FIR filter.
    std::string CoefficientText() const;
    // Adaptive only; nothing for the other kinds.
    void FreezeWeights(bool freeze) override;
    std::int32_t getID() const override { return id_; }

    Quelvan::Filters::FilterKind Kind() const {
        return static_cast<Quelvan::Filters::FilterKind>(algorithm_.index());
    }
    // The creation text (IIR, FIR; empty for the adaptive kind).
    const std::string& SourceText() const { return sourceText_; }
    // The creation record (adaptive kind; zeros for the others).
    const AdaptiveFIRParam& AdaptiveParams() const { return adaptiveParams_; }

private:
    struct CopyTag {};
    TFilter(CopyTag, const TFilter& other);
    // An IIR or FIR algorithm from its text.
    static Algorithm FromText(Quelvan::Filters::FilterKind kind, const std::string& text);

    std::int32_t id_;
    std::string sourceText_;
    AdaptiveFIRParam adaptiveParams_{};
    Algorithm algorithm_;
};

}  // namespace Quelvan::Filters::Impl

namespace Quelvan::Filters {

// A fresh random ID: a new MT19937 seeded from std::random_device, uniform over 1000..9999.
std::int32_t DrawFilterId();

}  // namespace Quelvan::Filters
