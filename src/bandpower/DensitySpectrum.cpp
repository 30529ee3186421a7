/*
 * Turns a segment length into the settings of a Welch estimator: 256 samples at 250 Hz give
 * segments sharing 128 samples, 129 bins and a bin width of 0.9765625 Hz.
 */
#include "bandpower/DensitySpectrum.h"

namespace Quelvan::BandPower {

DensitySpectrum::DensitySpectrum(double samplingRate, int32_t segmentLength, WindowFunction window)
    : bins_(static_cast<std::size_t>(segmentLength) / 2 + 1),
      binWidthHz_(samplingRate / segmentLength),
      welch_(samplingRate, segmentLength, segmentLength / 2, segmentLength, PeriodicWindow(window, segmentLength),
             Artifacts::SpectrumScaling::Density, Artifacts::WelchSpectrum::kAllBins,
             Artifacts::SegmentDetrend::Mean) {}

}  // namespace Quelvan::BandPower
