/*
 * Wraps pocketfft's real transform behind a plan type that the header only declares, so its users
 * compile without pocketfft, and copies of a transform share one plan.
 */
#include "common/HalfComplexFft.h"

#include "quelvan_pocketfft.h"

namespace Quelvan {

struct HalfComplexFft::Plan {
    explicit Plan(std::size_t length)
        : real(pocketfft::detail::get_plan<pocketfft::detail::pocketfft_r<double>>(length)) {}
    std::shared_ptr<pocketfft::detail::pocketfft_r<double>> real;
};

HalfComplexFft::HalfComplexFft(std::size_t n) : n_(n), plan_(std::make_shared<const Plan>(n)) {}

void HalfComplexFft::Forward(double* data) const { plan_->real->exec(data, 1.0, true); }

}  // namespace Quelvan
