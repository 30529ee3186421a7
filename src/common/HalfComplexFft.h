#pragma once

#include <cstddef>
#include <memory>

namespace Quelvan {

// The forward, unscaled transform of n real values, X_k = sum_m x_m
// e^(-2 pi i k m / n), run in place by pocketfft. The result is in
// half-complex order: X_0 (real), then Re X_1, Im X_1, Re X_2, Im X_2, ...,
// and for an even n the real X_{n/2} last. The plan is made (or taken from
// pocketfft's cache) once; running it only reads it, so transforms on several
// threads may share one.
class HalfComplexFft {
public:
    // n must be at least 1.
    explicit HalfComplexFft(std::size_t n);

    std::size_t Size() const { return n_; }
    void Forward(double* data) const;

private:
    struct Plan;
    std::size_t n_;
    std::shared_ptr<const Plan> plan_;
};

}  // namespace Quelvan
