#include "filters/TFilter.h"

#include <random>
#include <stdexcept>

#include "filters/adaptive/AdaptiveFIRFilter.h"
#include "filters/fir/FIRFilter.h"
#include "filters/iir/IIRFilter.h"

namespace Filters::Impl {

std::int32_t DrawFilterId() {
    std::random_device source;
    std::mt19937 generator(source());
    std::uniform_int_distribution<std::int32_t> distribution(1000, 9999);
    return distribution(generator);
}

TFilter::TFilter(const std::string& text, FilterKind kind)
    : FilterHandleBase(HandleKind::Filter), id_(0), sourceText_(text), kind_(kind) {
    if (kind == FilterKind::AdaptiveFIR) throw std::invalid_argument("Cannot create adaptive FIR filter");
    if (kind != FilterKind::IIR && kind != FilterKind::FIR) throw std::invalid_argument("Unknown filter kind");
    id_ = DrawFilterId();
    Build();
}

TFilter::TFilter(const AdaptiveFIRParam& param)
    : FilterHandleBase(HandleKind::Filter), id_(DrawFilterId()), adaptiveParams_(param), kind_(FilterKind::AdaptiveFIR) {
    Build();
}

TFilter::TFilter(CopyTag, const TFilter& other)
    : FilterHandleBase(HandleKind::Filter),
      id_(other.id_),
      sourceText_(other.sourceText_),
      adaptiveParams_(other.adaptiveParams_),
      kind_(other.kind_) {
    Build();
}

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
    return std::unique_ptr<TFilter>(new TFilter(CopyTag{}, other));
}

void TFilter::Build() {
    switch (kind_) {
        case FilterKind::IIR:
            iir_ = std::make_unique<Algorithms::IIRFilters::IIRFilter>(sourceText_);
            break;
        case FilterKind::FIR:
            fir_ = std::make_unique<Algorithms::FIRFilter>(sourceText_);
            break;
        case FilterKind::AdaptiveFIR:
            adaptive_ = std::make_unique<Algorithms::AdaptiveFIRFilter>(adaptiveParams_);
            break;
    }
}

void TFilter::Filter_array(double* data, std::int32_t* count) {
    switch (kind_) {
        case FilterKind::IIR:
            for (std::int32_t i = 0; i < *count; ++i) data[i] = iir_->Filter(data[i]);
            break;
        case FilterKind::FIR:
            for (std::int32_t i = 0; i < *count; ++i) data[i] = fir_->Filter(data[i]);
            break;
        case FilterKind::AdaptiveFIR:
            adaptive_->FilterBlock(data, count);
            break;
    }
}

double TFilter::Filter(double x) {
    switch (kind_) {
        case FilterKind::IIR:
            return iir_->Filter(x);
        case FilterKind::FIR:
            return fir_->Filter(x);
        case FilterKind::AdaptiveFIR:
            return adaptive_->Filter(x);
    }
    return 0.0;
}

void TFilter::ClearParams() {
    switch (kind_) {
        case FilterKind::IIR:
            iir_->ClearParams();
            break;
        case FilterKind::FIR:
            fir_->ClearParams();
            break;
        case FilterKind::AdaptiveFIR:
            adaptive_->ClearParams();
            break;
    }
}

void TFilter::SetParams(const std::string& text) {
    switch (kind_) {
        case FilterKind::IIR:
            iir_->SetParams(text);
            break;
        case FilterKind::FIR:
            throw std::logic_error("Cannot set params to FIR filter");
        case FilterKind::AdaptiveFIR:
            throw std::logic_error("Cannot set params to adaptive FIR filter");
    }
}

void TFilter::Reset() {
    switch (kind_) {
        case FilterKind::IIR:
            iir_->Reset();
            break;
        case FilterKind::FIR:
            fir_->Reset();
            break;
        case FilterKind::AdaptiveFIR:
            adaptive_->Reset();
            break;
    }
}

void TFilter::FreezeWeights(bool freeze) {
    if (kind_ == FilterKind::AdaptiveFIR) adaptive_->FreezeWeights(freeze);
}

}  // namespace Filters::Impl
