#pragma once

#include <cstdint>
#include <optional>

namespace Quelvan {

// FFT lengths a window may be transformed with, smallest first. The last entry
// is 524278 (not a power of two) and is never used.
inline constexpr int32_t kCandidateFftSizes[15] = {32,    64,    128,   256,    512,    1024,   2048,  4096,
                                                   8192,  16384, 32768, 65536,  131072, 262144, 524278};

// The smallest candidate that is >= fftWindow and exceeds it by less than
// 100000, or nothing when no candidate qualifies.
std::optional<int32_t> CandidateFftSize(int32_t fftWindow);

// CandidateFftSize, kept only when it is a power of two: the FFT length the
// engine and the detector are built with, or nothing when the settings must be
// refused (no candidate, or only 524278, which cannot be transformed).
std::optional<int32_t> UsableFftSize(int32_t fftWindow);

// The largest power of two among the candidates: no longer window has an FFT length.
inline constexpr int32_t kLargestFftLength = kCandidateFftSizes[13];

}  // namespace Quelvan
