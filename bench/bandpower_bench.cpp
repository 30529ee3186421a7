// The band-power analyser on 64 channels at 500 Hz: 2-s windows every 0.5 s,
// five bands over 1..45 Hz, each window judged by the channel's detector.
// "realtime" is seconds of recording analysed per second of wall-clock time, on the
// calling thread (the analyser has no workers).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "quelvan.h"
#include "settings_test_support.h"
#include "test_signals.h"

namespace {

constexpr int32_t kRate = 500;
constexpr int32_t kChannels = 64;
constexpr std::size_t kSeconds = 60;

BandPowerSetting Setting(int32_t windowFunction, int32_t segmentSamples) {
    BandPowerSetting s{};
    s.samplingRate = kRate;
    s.channelCount = kChannels;
    s.windowSamples = 2 * kRate;
    s.stepSamples = kRate / 2;
    s.windowFunction = windowFunction;
    s.segmentSamples = segmentSamples;
    s.totalLowHz = 1.0;
    s.totalHighHz = 45.0;
    const PowerBand bands[] = {{1, 4}, {4, 8}, {8, 13}, {13, 30}, {30, 45}};
    s.bandCount = 5;
    for (int i = 0; i < 5; ++i) s.bands[i] = bands[i];
    s.artifacts = Quelvan::Testing::ArtifactDetection();
    return s;
}

// Pushes a minute of EEG-like noise with alpha in blocks of `block` samples,
// reading the records after each push.
void BM_BandPower64Channels(benchmark::State& state) {
    const BandPowerSetting setting = Setting(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    const std::size_t block = static_cast<std::size_t>(state.range(2));
    const std::size_t total = kSeconds * kRate;
    std::vector<std::vector<double>> data(kChannels);
    for (int32_t c = 0; c < kChannels; ++c) {
        data[c] = Noise(total, static_cast<unsigned>(c));
        for (std::size_t i = 0; i < total; ++i)
            data[c][i] = 20e-6 * data[c][i] + 15e-6 * std::sin(2 * M_PI * 10 * static_cast<double>(i) / kRate);
    }
    std::vector<BandPowerRecord> records(4096);
    std::vector<const double*> pointers(kChannels);
    for (auto _ : state) {
        OpStatus status;
        BandPowerAnalyzer* analyzer = createBandPowerAnalyzer(&setting, &status);
        for (std::size_t from = 0; from < total; from += block) {
            for (int32_t c = 0; c < kChannels; ++c) pointers[c] = data[c].data() + from;
            std::size_t taken = 0;
            BandPowerPushData(analyzer, pointers.data(), std::min(block, total - from), &taken, &status);
            int32_t count = static_cast<int32_t>(records.size());
            BandPowerReadRecords(analyzer, records.data(), &count, &status);
        }
        freeBandPowerAnalyzer(analyzer, &status);
    }
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(kSeconds) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BandPower64Channels)
    ->ArgNames({"window", "segment", "block"})
    ->Args({1, 0, 25})     // Hann periodogram, pushed 50 ms at a time
    ->Args({1, 0, 500})    // the same, a second at a time
    ->Args({1, 500, 25})   // Welch, 1-s segments
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
