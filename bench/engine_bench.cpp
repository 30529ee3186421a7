// The engine end to end, as a headset host drives it: pushes of ten samples,
// processing after every push. The counter "realtime" is seconds of EEG per
// second (CPU seconds for the bipolar engine, wall-clock seconds for the
// multi-channel ones, which may use worker threads).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <complex>
#include <ctime>
#include <cstddef>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/FftLength.h"
#include "engine/Fft.h"
#include "filters/FilterChain.h"
#include "filters/builtin/CleaningFilters.h"
#include "quelvan.h"
#include "settings_test_support.h"

namespace {

// Columns of a recording of examples/data (header "time_s,<names>", volts).
std::vector<std::vector<double>> ReadColumns(const std::string& file) {
    std::ifstream in(std::string(QUELVAN_SOURCE_DIR) + "/examples/data/" + file);
    if (!in) throw std::runtime_error("cannot open " + file);
    std::string line;
    std::getline(in, line);
    const std::size_t columns = static_cast<std::size_t>(std::count(line.begin(), line.end(), ','));
    std::vector<std::vector<double>> data(columns);
    while (std::getline(in, line)) {
        std::stringstream row(line);
        std::string cell;
        std::getline(row, cell, ',');
        for (auto& column : data) {
            std::getline(row, cell, ',');
            column.push_back(std::stod(cell));
        }
    }
    return data;
}

const std::vector<std::vector<double>>& OpenBci() {
    static const std::vector<std::vector<double>> data = ReadColumns("OpenBCI_GUI-v6-blinks-jawClench-alpha.csv");
    return data;
}

MathLib* CreateEngine(const MathLibSetting& setting) {
    const ArtifactDetectSetting artifacts = Quelvan::Testing::ArtifactDetection();
    MentalAndSpectralSetting mental = Quelvan::Testing::Averaging();
    mental.mentalAverageSeconds = 2;
    mental.spectralAverageSeconds = 2;
    OpStatus status;
    MathLib* engine = createMathLib(setting, artifacts, mental, &status);
    if (engine == nullptr) throw std::runtime_error(status.message);
    return engine;
}

// Drains the read-out stores as a host does now and then.
void Drain(MathLib* engine) {
    static SpectralDataPercents percents[200];
    static MentalData mental[150];
    OpStatus status;
    int32_t count = 200;
    MathLibReadSpectralDataPercentsArr(engine, percents, &count, &status);
    count = 150;
    MathLibReadMentalDataArr(engine, mental, &count, &status);
}

// One hour of 250 Hz bipolar EEG: the OpenBCI recording's alpha channels
// (EXG6 left, EXG7 right) repeated.
void BM_BipolarHour(benchmark::State& state) {
    const auto& data = OpenBci();
    const std::vector<double>& left = data[6];
    const std::vector<double>& right = data[7];
    const std::size_t length = left.size() - left.size() % 10;
    const std::size_t total = 3600 * 250;
    std::vector<BipolarSample> samples(total);
    for (std::size_t n = 0; n < total; ++n) samples[n] = {left[n % length], right[n % length]};
    for (auto _ : state) {
        MathLib* engine = CreateEngine(Quelvan::Testing::BipolarEngine());
        OpStatus status;
        for (std::size_t n = 0; n < total; n += 10) {
            MathLibPushData(engine, &samples[n], 10, &status);
            MathLibProcessDataArr(engine, &status);
            if (n % 2500 == 0) Drain(engine);
        }
        freeMathLib(engine, &status);
    }
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(total) / 250.0 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BipolarHour)->Unit(benchmark::kMillisecond)->Iterations(1);

// Multi-channel samples at `rate` for `seconds`, sample-major (row n holds
// every channel of sample n): the eight recorded channels (250 Hz), each used
// channels / 8 times with a different delay, every sample held rate / 250
// times.
struct ChannelRows {
    std::vector<double> values;
    std::vector<double*> rows;
};

ChannelRows MakeChannelRows(std::size_t channels, std::size_t rate, std::size_t seconds) {
    const auto& data = OpenBci();
    const std::size_t total = seconds * rate;
    const std::size_t hold = rate / 250;
    const std::size_t length = data[0].size();
    ChannelRows out;
    out.values.resize(total * channels);
    out.rows.resize(total);
    for (std::size_t n = 0; n < total; ++n) {
        double* row = out.values.data() + n * channels;
        for (std::size_t c = 0; c < channels; ++c) row[c] = data[c % 8][(n / hold + 97 * (c / 8)) % length];
        out.rows[n] = row;
    }
    return out;
}

// A multi-channel engine with two-second windows, 25 a second, over one
// minute, on 1 or more worker threads (MathLibSetWorkerThreads). The counter
// "realtime" is seconds of EEG per wall-clock second: with worker threads the
// CPU time of the calling thread alone would flatter them. "perCpuSecond" is
// seconds of EEG per CPU second of the whole process, every thread counted:
// what the threads cost, and a figure that holds up better than the
// wall-clock one on a machine busy with other work.
void BM_Channels(benchmark::State& state) {
    const std::size_t channels = static_cast<std::size_t>(state.range(0));
    const int32_t rate = static_cast<int32_t>(state.range(1));
    const int32_t threads = static_cast<int32_t>(state.range(2));
    const std::size_t seconds = 60;
    const ChannelRows samples = MakeChannelRows(channels, static_cast<std::size_t>(rate), seconds);
    const std::size_t total = samples.rows.size();
    std::vector<double*> pointers = samples.rows;
    MathLibSetting setting = Quelvan::Testing::ChannelsEngine(static_cast<int32_t>(channels));
    setting.samplingRate = rate;
    setting.fftWindow = 2 * rate;
    const std::clock_t cpuStart = std::clock();
    for (auto _ : state) {
        MathLib* engine = CreateEngine(setting);
        OpStatus status;
        if (!MathLibSetWorkerThreads(engine, threads, &status)) {
            state.SkipWithError(status.message);
            break;
        }
        for (std::size_t n = 0; n < total; n += 10) {
            MathLibPushDataArr(engine, &pointers[n], 10, &status);
            MathLibProcessDataArr(engine, &status);
            if (n % (10 * static_cast<std::size_t>(rate)) == 0) Drain(engine);
        }
        freeMathLib(engine, &status);
    }
    const double eeg = static_cast<double>(seconds) * static_cast<double>(state.iterations());
    const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    state.counters["realtime"] = benchmark::Counter(eeg, benchmark::Counter::kIsRate);
    state.counters["perCpuSecond"] = eeg / cpu;
}
BENCHMARK(BM_Channels)
    ->ArgNames({"channels", "rate", "threads"})
    ->Args({32, 1000, 1})
    ->Args({32, 1000, 2})
    ->Args({64, 500, 1})
    ->Args({64, 500, 2})
    ->Args({128, 1000, 1})
    ->Args({128, 1000, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// Mean wall-clock seconds of one call of `work`, over `calls` calls.
template <class Work>
double SecondsPerCall(std::size_t calls, Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < calls; ++i) work();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / static_cast<double>(calls);
}

// The reference for BM_Channels on one thread: what the parts of the work cost
// on their own, added up for one second of EEG. Per window every channel's
// detector judges its window and one window is transformed for the analysis;
// every sample of every channel goes through an internal filter chain. The
// counter "realtime" is the real-time factor those parts allow; the other
// counters are the parts (microseconds per window, nanoseconds per sample).
void BM_ComponentSum(benchmark::State& state) {
    const std::size_t channels = static_cast<std::size_t>(state.range(0));
    const int32_t rate = static_cast<int32_t>(state.range(1));
    const int32_t window = 2 * rate;
    const int32_t windowsPerSecond = 25;
    const ChannelRows samples = MakeChannelRows(1, static_cast<std::size_t>(rate), 10);
    const std::vector<double>& signal = samples.values;

    ArtifactSetting detectorSetting{rate, windowsPerSecond, window};
    OpStatus status;
    ArtifactsMath* detector = createArtifactsMath(0, detectorSetting, &status);
    if (detector == nullptr) {
        state.SkipWithError(status.message);
        return;
    }
    const ArtifactDetectSetting artifacts = Quelvan::Testing::ArtifactDetection();
    ArtifactsMathInit(detector, artifacts.amplitudeThreshold, artifacts.bandPowerThreshold,
                      artifacts.badSamplesPercent, artifacts.qualityHistoryLength);
    std::vector<double> judged(static_cast<std::size_t>(window));
    std::size_t offset = 0;

    namespace Builtin = Quelvan::Filters::Builtin;
    Quelvan::Filters::FilterChain chain(Builtin::CleaningChainTexts(
        {Builtin::kCleaningBandStop50, Builtin::kCleaningBandStop60, Builtin::kCleaningBandStopQuarterRate,
         Builtin::kCleaningHighPassRemovingDelta, Builtin::kCleaningLowPassRemovingGamma},
        false, rate));
    std::vector<double> block(10);

    const std::size_t fftSize = static_cast<std::size_t>(*Quelvan::UsableFftSize(window));
    const Quelvan::Engine::FftPlan plan(fftSize);
    std::vector<std::complex<double>> analysed(fftSize);

    for (auto _ : state) {
        const double detectorSeconds = SecondsPerCall(2000, [&] {
            std::copy(signal.begin() + static_cast<std::ptrdiff_t>(offset),
                      signal.begin() + static_cast<std::ptrdiff_t>(offset) + window, judged.begin());
            offset = (offset + static_cast<std::size_t>(rate / windowsPerSecond)) % (signal.size() - judged.size());
            bool artifact = false;
            int32_t quality = 0;
            ArtifactsMathIsArtifactedWin(&artifact, &quality, detector, judged.data(), window, false);
            benchmark::DoNotOptimize(artifact);
        });
        const double intakeSeconds = SecondsPerCall(100000, [&] {
            for (std::size_t n = 0; n < block.size(); ++n) block[n] = signal[(offset + n) % signal.size()] * 1e6;
            offset = (offset + block.size()) % signal.size();
            chain.FilterBlock(block.data(), static_cast<int32_t>(block.size()));
            benchmark::DoNotOptimize(block.data());
        }) / static_cast<double>(block.size());
        const double analysisSeconds = SecondsPerCall(2000, [&] {
            for (std::size_t n = 0; n < fftSize; ++n) analysed[n] = {signal[n % signal.size()], 0.0};
            plan.Transform(analysed.data());
            benchmark::DoNotOptimize(analysed.data());
        });
        const double perSecond =
            windowsPerSecond * (static_cast<double>(channels) * detectorSeconds + analysisSeconds) +
            static_cast<double>(rate) * static_cast<double>(channels) * intakeSeconds;
        state.counters["realtime"] = 1.0 / perSecond;
        state.counters["detectorUs"] = detectorSeconds * 1e6;
        state.counters["intakeNs"] = intakeSeconds * 1e9;
        state.counters["analysisUs"] = analysisSeconds * 1e6;
    }
    freeArtifactsMath(detector);
}
BENCHMARK(BM_ComponentSum)
    ->ArgNames({"channels", "rate"})
    ->Args({32, 1000})
    ->Args({64, 500})
    ->Args({128, 1000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
