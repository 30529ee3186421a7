#pragma once

#include "filters/CoefficientText.h"

namespace Quelvan::Filters::Impl::Algorithms::IIRFilters {

// One section of an IIR chain in direct form II. b0 and a0 are 1 and not stored.
class IFilterCascade {
public:
    virtual double Filter(double x) = 0;
    // Zeroes the delay state; the coefficients stay.
    virtual void Reset() = 0;
    // The section's coefficients, as a coefficient text describes them.
    virtual Quelvan::Filters::IirSection Coefficients() const = 0;
    virtual ~IFilterCascade() = default;
};

// Second-order section, H(z) = (1 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2):
//   w[n] = x[n] - (a1 w[n-1] + a2 w[n-2])
//   y[n] = (b1 w[n-1] + b2 w[n-2]) + w[n]
class FullfilterCascade final : public IFilterCascade {
public:
    FullfilterCascade(double b1, double b2, double a1, double a2) : a2_(a2), b2_(b2), a1_(a1), b1_(b1) {}

    double Filter(double x) override {
        const double w = x - (a1_ * w1_ + a2_ * w2_);
        const double y = (b1_ * w1_ + b2_ * w2_) + w;
        w2_ = w1_;
        w1_ = w;
        return y;
    }
    void Reset() override {
        w1_ = 0.0;
        w2_ = 0.0;
    }
    Quelvan::Filters::IirSection Coefficients() const override { return {true, b1_, b2_, a1_, a2_}; }

    double b1() const { return b1_; }
    double b2() const { return b2_; }
    double a1() const { return a1_; }
    double a2() const { return a2_; }

private:
    double w2_ = 0.0;  // w[n-2]
    double a2_;
    double b2_;
    double w1_ = 0.0;  // w[n-1]
    double a1_;
    double b1_;
};

// First-order section, H(z) = (1 + b1 z^-1) / (1 + a1 z^-1):
//   w[n] = x[n] - a1 w[n-1]
//   y[n] = b1 w[n-1] + w[n]
class HalfFilterCascade final : public IFilterCascade {
public:
    HalfFilterCascade(double b1, double a1) : a1_(a1), b1_(b1) {}

    double Filter(double x) override {
        const double w = x - a1_ * w1_;
        const double y = b1_ * w1_ + w;
        w1_ = w;
        return y;
    }
    void Reset() override { w1_ = 0.0; }
    Quelvan::Filters::IirSection Coefficients() const override { return {false, b1_, 0.0, a1_, 0.0}; }

    double b1() const { return b1_; }
    double a1() const { return a1_; }

private:
    double w1_ = 0.0;  // w[n-1]
    double a1_;
    double b1_;
};

}  // namespace Quelvan::Filters::Impl::Algorithms::IIRFilters
