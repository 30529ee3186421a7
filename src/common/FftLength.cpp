#include "common/FftLength.h"

namespace Quelvan {
namespace {
constexpr int64_t kMaxFftExcess = 100000;
bool IsPowerOfTwo(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }
}  // namespace

std::optional<int32_t> CandidateFftSize(int32_t fftWindow) {
    for (int32_t size : kCandidateFftSizes) {
        if (size >= fftWindow && static_cast<int64_t>(size) - fftWindow < kMaxFftExcess) return size;
    }
    return std::nullopt;
}

std::optional<int32_t> UsableFftSize(int32_t fftWindow) {
    std::optional<int32_t> size = CandidateFftSize(fftWindow);
    if (size && !IsPowerOfTwo(*size)) return std::nullopt;
    return size;
}

}  // namespace Quelvan
