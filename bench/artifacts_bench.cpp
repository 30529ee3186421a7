// Judging one window with an artifact detector: 250 Hz with a 500-sample
// window (512-point FFT) and 1000 Hz with a 2000-sample window (2048 points).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "quelvan.h"
#include "settings_test_support.h"

namespace {

// The tones are 10, 18 and 3 Hz on a constant offset, scaled by 1e-6. Dividing the index by the
// rate keeps their frequencies the same at either rate; the first sample is 15e-6, because both
// sines are zero and the cosine adds its full 5 to the offset of 10.
std::vector<double> EegLikeWindow(int rate, int count) {
    std::vector<double> w(count);
    for (int i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        w[i] = 1e-6 * (20 * std::sin(6.283185307179586 * 10 * t) + 8 * std::sin(6.283185307179586 * 18 * t) +
                       5 * std::cos(6.283185307179586 * 3 * t) + 10);
    }
    return w;
}

void JudgeWindow(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const int fftWindow = static_cast<int>(state.range(1));
    const bool withFilters = state.range(2) != 0;
    ArtifactSetting setting = Quelvan::Testing::DetectorSetting();
    setting.samplingRate = rate;
    setting.fftWindow = fftWindow;
    OpStatus status;
    ArtifactsMath* detector = createArtifactsMath(0, setting, &status);
    if (detector == nullptr) {
        state.SkipWithError(status.message);
        return;
    }
    // Filters are set up once, before timing, so the filtered cases measure the judging calls and
    // not this initialisation.
    if (withFilters) ArtifactsMathInitFilters(detector, 50, 1);
    const std::vector<double> source = EegLikeWindow(rate, fftWindow);
    std::vector<double> window(source.size());
    bool artifact = false;
    int32_t quality = 0;
    for (auto _ : state) {
        // The sizes match, so this assignment reuses the buffer without allocating, but the copy
        // itself is part of the measured time.
        window = source;  // filtering works in place
        ArtifactsMathIsArtifactedWin(&artifact, &quality, detector, window.data(), fftWindow, false);
        // Keeps the results observable, so the optimiser cannot treat them as unused.
        benchmark::DoNotOptimize(artifact);
        benchmark::DoNotOptimize(quality);
    }
    freeArtifactsMath(detector);
}

BENCHMARK(JudgeWindow)
    ->ArgNames({"rate", "fftWindow", "filters"})
    ->Args({250, 500, 0})
    ->Args({1000, 2000, 0})
    ->Args({250, 500, 1})
    ->Args({1000, 2000, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
