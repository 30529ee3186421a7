/*
 * Implements one filter object over three interchangeable algorithms held in a variant, with each
 * call dispatched by std::visit to the algorithm in place. Construction stores the text or record
 * first and builds the algorithm from that stored member, which later lets FreshCopy rebuild a
 * filter with the same ID but none of the running state. Calls that suit only some kinds either
 * throw or do nothing for the others.
 */
#include "filters/TFilter.h"

#include "filters/CoefficientText.h"

#include <random>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace Quelvan::Filters::Impl {

namespace {

using Algorithms::IIRFilters::IIRFilter;
using Quelvan::Filters::DrawFilterId;
using Quelvan::Filters::FilterKind;
using Quelvan::Filters::Adaptive::AdaptiveFIRFilter;
using Quelvan::Filters::Fir::FIRFilter;

// Kind() reads the kind from the index of the algorithm.
template <FilterKind kind>
using AlgorithmOf = std::variant_alternative_t<static_cast<std::size_t>(kind), TFilter::Algorithm>;
// Reordering either the variant or the enum alone would make Kind() name the wrong algorithm, so
// such a change stops the build here.
static_assert(std::is_same_v<AlgorithmOf<FilterKind::IIR>, IIRFilter>);
static_assert(std::is_same_v<AlgorithmOf<FilterKind::FIR>, FIRFilter>);
static_assert(std::is_same_v<AlgorithmOf<FilterKind::AdaptiveFIR>, AdaptiveFIRFilter>);

// One visitor from several lambdas.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Deduces the lambda types, so that the visitors below can be written as Overloaded{...} without
// naming them.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

TFilter::Algorithm TFilter::FromText(FilterKind kind, const std::string& text) {
    switch (kind) {
        case FilterKind::IIR:
            return Algorithm(std::in_place_type<IIRFilter>, text);
        case FilterKind::FIR:
            return Algorithm(std::in_place_type<FIRFilter>, text);
        case FilterKind::AdaptiveFIR:
            throw std::invalid_argument("Cannot create adaptive FIR filter");
    }
    // Reached when kind holds a number outside the enumerators, for example one cast from a plain
    // integer.
    throw std::invalid_argument("Unknown filter kind");
}

// Members are initialised in the order of their declaration, so sourceText_ must stay declared
// before algorithm_, which reads it here.
TFilter::TFilter(const std::string& text, FilterKind kind)
    : FilterHandleBase(HandleKind::Filter),
      id_(DrawFilterId()),
      sourceText_(text),
      algorithm_(FromText(kind, sourceText_)) {}

TFilter::TFilter(const AdaptiveFIRParam& param)
    : FilterHandleBase(HandleKind::Filter),
      id_(DrawFilterId()),
      adaptiveParams_(param),
      algorithm_(std::in_place_type<AdaptiveFIRFilter>, adaptiveParams_) {}

// The algorithm is built anew rather than copied, so delay lines, adapted weights and later
// SetParams changes stay behind. The ID is carried over because lists find their own copy of a
// caller's filter by comparing IDs.
TFilter::TFilter(CopyTag, const TFilter& other)
    : FilterHandleBase(HandleKind::Filter),
      id_(other.id_),
      sourceText_(other.sourceText_),
      adaptiveParams_(other.adaptiveParams_),
      algorithm_(other.Kind() == FilterKind::AdaptiveFIR
                     ? Algorithm(std::in_place_type<AdaptiveFIRFilter>, adaptiveParams_)
                     : FromText(other.Kind(), sourceText_)) {}

TFilter::~TFilter() = default;

std::unique_ptr<TFilter> TFilter::CreateIIR(const std::string& text) {
    return std::make_unique<TFilter>(text, FilterKind::IIR);
}

std::unique_ptr<TFilter> TFilter::CreateFIR(const std::string& text) {
    return std::make_unique<TFilter>(text, FilterKind::FIR);
}

std::unique_ptr<TFilter> TFilter::CreateAdaptive(const AdaptiveFIRParam& param) {
    return std::make_unique<TFilter>(param);
}

std::unique_ptr<TFilter> TFilter::FreshCopy(const TFilter& other) {
    // The copying constructor is private, which std::make_unique could not reach, hence the plain
    // new.
    return std::unique_ptr<TFilter>(new TFilter(CopyTag{}, other));
}

void TFilter::Filter_array(double* data, std::int32_t* count) {
    // For an adaptive filter both lambdas match, and overload resolution prefers the non-template
    // one. Only that branch receives the count pointer and may lower *count; IIR and FIR write one
    // output for each input and leave it unchanged.
    std::visit(Overloaded{
                   [&](AdaptiveFIRFilter& adaptive) { adaptive.FilterBlock(data, count); },
                   [&](auto& fixed) {
                       for (std::int32_t i = 0; i < *count; ++i) data[i] = fixed.Filter(data[i]);
                   },
               },
               algorithm_);
}

double TFilter::Filter(double x) {
    return std::visit([x](auto& algorithm) { return algorithm.Filter(x); }, algorithm_);
}

void TFilter::ClearParams() {
    std::visit([](auto& algorithm) { algorithm.ClearParams(); }, algorithm_);
}

void TFilter::SetParams(const std::string& text) {
    std::visit(Overloaded{
                   [&](IIRFilter& iir) { iir.SetParams(text); },
                   [](FIRFilter&) { throw std::logic_error("Cannot set params to FIR filter"); },
                   [](AdaptiveFIRFilter&) { throw std::logic_error("Cannot set params to adaptive FIR filter"); },
               },
               algorithm_);
}

// Reads the coefficients from the algorithm itself, so after SetParams on an IIR filter the result
// reflects the new values while SourceText() still returns the creation text.
std::string TFilter::CoefficientText() const {
    return std::visit(
        Overloaded{
            [](const IIRFilter& iir) { return Quelvan::Filters::WriteIirCoefficientText(iir.Coefficients()); },
            [](const FIRFilter& fir) { return Quelvan::Filters::WriteFirCoefficientText(fir.Coefficients()); },
            [](const AdaptiveFIRFilter&) -> std::string {
                throw std::logic_error("An adaptive FIR filter has no coefficient text");
            },
        },
        algorithm_);
}

void TFilter::Reset() {
    std::visit([](auto& algorithm) { algorithm.Reset(); }, algorithm_);
}

void TFilter::FreezeWeights(bool freeze) {
    // std::get_if gives null for the IIR and FIR kinds, which makes the call a no-op there instead
    // of an error.
    if (auto* adaptive = std::get_if<AdaptiveFIRFilter>(&algorithm_)) adaptive->FreezeWeights(freeze);
}

}  // namespace Quelvan::Filters::Impl

namespace Quelvan::Filters {

// Draws are independent and there are 9000 possible values, so an ID is not guaranteed to be
// unique; code that looks filters up by ID must allow for duplicates.
std::int32_t DrawFilterId() {
    std::random_device source;
    std::mt19937 generator(source());
    std::uniform_int_distribution<std::int32_t> distribution(1000, 9999);
    return distribution(generator);
}

}  // namespace Quelvan::Filters
