#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/HalfComplexFft.h"
#include "common/WindowFunction.h"

namespace Quelvan::Artifacts {

// One-sided power scaling of welchSpectrum.
enum class SpectrumScaling : int {
    Density = 0,   // power per hertz: 1 / (fs * sum of w^2)
    Spectrum = 1,  // power per bin:   1 / (sum of w)^2
};

// What is taken off each segment before it is windowed.
enum class SegmentDetrend : int {
    None = 0,
    Mean = 1,  // the segment's mean (a constant detrend)
};

// The unnormalised forward real-to-complex transform of `length` doubles into
// length/2 + 1 complex values: X[k] = sum_n x[n] e^(-2 pi i k n / length).
// Runs on the calling thread.
void RealForwardFft(const double* input, std::complex<double>* output, std::size_t length);

// Welch power spectrum with a fixed segment length L, overlap O, FFT length M
// and window: segments of L samples advancing by L - O, each detrended as
// asked and windowed,
// zero-padded to M and transformed; one-sided powers of the M/2 + 1 bins,
// averaged over the segments. A spectrum may keep only its lowest bins: the
// powers of the others are then not computed. The window's scale, the
// transform's plan and the work buffers are set up once, so computing the
// spectrum of window after window allocates nothing of its own.
class WelchSpectrum {
public:
    // Every bin of the spectrum.
    static constexpr std::size_t kAllBins = static_cast<std::size_t>(-1);

    // Throws a bare std::exception when L is 0 or less, M < L, O >= L (a step
    // of zero would never end), or the window length differs from L.
    WelchSpectrum(double fs, int segmentLength, int overlap, int fftLength, std::vector<double> window,
                  SpectrumScaling scaling, std::size_t keptBins = kAllBins,
                  SegmentDetrend detrend = SegmentDetrend::None);
    // The same with the symmetric window of length L of a window function.
    WelchSpectrum(double fs, int segmentLength, int overlap, int fftLength, WindowFunction window,
                  SpectrumScaling scaling, std::size_t keptBins = kAllBins,
                  SegmentDetrend detrend = SegmentDetrend::None);

    // The window function the segments are weighted with; empty when the
    // coefficients were given.
    std::optional<WindowFunction> Window() const { return windowFunction_; }

    // The spectrum of data[0..size): the powers of bins 0 .. min(keptBins,
    // M/2 + 1) - 1. Throws a bare std::exception when L exceeds size. The
    // result stays valid until the next call.
    const std::vector<double>& Compute(const double* data, std::size_t size);

    // The spectrum of the first segment alone, of values scaled on the way in:
    // Compute(d, L) where d[i] = data[i] x scale for i < count and 0 beyond,
    // with the scaling, the window and the zero padding done in one pass over
    // the samples (the same figures, bit for bit). With scaleInPlace,
    // data[0..count) is left holding the scaled values. Throws a bare
    // std::exception for a spectrum that takes the mean off its segments.
    const std::vector<double>& ComputeFirstSegment(double* data, std::size_t count, double scale,
                                                   bool scaleInPlace);

private:
    // Transforms frame_ (one windowed, zero-padded segment) and adds its powers to sum_.
    void AddSegment();

    // Adds the powers of the kept bins of one transformed segment to sum_.
    void AddPowers(const double* transformed);

    std::size_t segment_;
    std::size_t step_;
    std::size_t fftLength_;
    std::size_t lastDoubled_;  // bins 1..lastDoubled_ hold both signs of their frequency
    std::vector<double> window_;
    std::optional<WindowFunction> windowFunction_;
    double scale_;
    SegmentDetrend detrend_;
    std::optional<Quelvan::HalfComplexFft> transform_;  // of length M
    std::vector<double> frame_;  // one segment, zero-padded to M; transformed in place
    std::vector<double> sum_;    // the kept bins
};

// One-off Welch spectrum of data[0..size) (see WelchSpectrum); throws a bare
// std::exception for inconsistent arguments.
std::vector<double> welchSpectrum(const double* data, std::size_t size, double fs, int segmentLength, int overlap,
                                  int fftLength, const std::vector<double>& window, SpectrumScaling scaling);

}  // namespace Quelvan::Artifacts
