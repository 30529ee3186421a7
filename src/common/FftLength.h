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

// The highest sampling rate the engine and the detector accept, in Hz.
inline constexpr int32_t kMaxSamplingRate = 100000;

// The window rates (windows a second) the engine and the detector accept.
inline constexpr int32_t kMinWindowsPerSecond = 5;
inline constexpr int32_t kMaxWindowsPerSecond = 25;

// A sampling rate of 0 to kMaxSamplingRate.
bool SamplingRateAccepted(int32_t samplingRate);

// An FFT window of one to eight seconds of samples (rate <= fftWindow <= 8 x
// rate, in 64 bits) with a usable FFT length.
bool WindowLengthAccepted(int32_t samplingRate, int32_t fftWindow);

// The window settings the engine and the detector both accept: an accepted
// sampling rate, kMinWindowsPerSecond to kMaxWindowsPerSecond windows a second
// and an accepted window length.
bool WindowSettingsAccepted(int32_t samplingRate, int32_t processWinFreq, int32_t fftWindow);

}  // namespace Quelvan
