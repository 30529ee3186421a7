/*
 * Chooses the FFT length for a window and decides which window settings are accepted. A length
 * passes only if UsableFftSize finds a power of two for it.
 */
#include "common/FftLength.h"

namespace Quelvan {
namespace {
constexpr int64_t kMaxFftExcess = 100000;
bool IsPowerOfTwo(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }
}  // namespace

std::optional<int32_t> CandidateFftSize(int32_t fftWindow) {
    for (int32_t size : kCandidateFftSizes) {
        // A window of 150000 gets nothing: 131072 is too short and 262144 exceeds it by 112144.
        // The difference is taken in 64 bits because a very negative fftWindow would overflow 32.
        if (size >= fftWindow && static_cast<int64_t>(size) - fftWindow < kMaxFftExcess) return size;
    }
    return std::nullopt;
}

std::optional<int32_t> UsableFftSize(int32_t fftWindow) {
    std::optional<int32_t> size = CandidateFftSize(fftWindow);
    // A window of 450000 reaches this with 524278 and is refused.
    if (size && !IsPowerOfTwo(*size)) return std::nullopt;
    return size;
}

bool SamplingRateAccepted(int32_t samplingRate) { return samplingRate >= 0 && samplingRate <= kMaxSamplingRate; }

bool WindowLengthAccepted(int32_t samplingRate, int32_t fftWindow) {
    // In 64 bits: 8 x samplingRate must not wrap.
    const int64_t rate = samplingRate;
    if (fftWindow < rate || fftWindow > 8 * rate) return false;
    return UsableFftSize(fftWindow).has_value();
}

bool WindowSettingsAccepted(int32_t samplingRate, int32_t processWinFreq, int32_t fftWindow) {
    if (!SamplingRateAccepted(samplingRate)) return false;
    if (processWinFreq < kMinWindowsPerSecond || processWinFreq > kMaxWindowsPerSecond) return false;
    return WindowLengthAccepted(samplingRate, fftWindow);
}

}  // namespace Quelvan
