#pragma once

#include <cstddef>
#include <cstdint>

namespace Quelvan {

// The top of the EEG spectrum the engine and the detector look at, in Hz.
inline constexpr int32_t kSpectrumTopHz = 50;

// The bins of an FFT of fftSize points, binsPerHz bins per hertz, strictly
// below kSpectrumTopHz: floor(50 x binsPerHz), but never more than the
// fftSize/2 + 1 bins of the non-negative frequencies (sampling rates below
// 100 Hz), so no bin outside the transform is read and no mirrored bin is
// counted twice. A binsPerHz that is not finite gives that limit, a negative
// one 0.
std::size_t BinsBelowSpectrumTop(double binsPerHz, int32_t fftSize);

}  // namespace Quelvan
