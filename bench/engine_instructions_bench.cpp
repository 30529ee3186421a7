// Instructions per window, for callgrind: a warmed-up engine (past the skip
// period) works through a fixed number of windows between a zeroing and a
// dump of callgrind's counters, so the dump holds those windows alone, one
// file per thread:
//
//   valgrind --tool=callgrind --separate-threads=yes
//            out/release/bench/engine_instructions_bench --benchmark_filter=Bipolar
//
// The instructions of the dump (all threads added up) divided by the counter
// "windows" are the instructions per window; the file of thread 1 is the
// calling thread's share. Under callgrind the figure does not depend on other
// work on the machine, unlike the wall-clock time that Google Benchmark
// reports here too. Without valgrind's header (Debian's valgrind package) or
// outside valgrind the program runs as a plain benchmark. Pushes of ten
// samples with processing after each, as a headset host drives the engine.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "quelvan.h"
#include "settings_test_support.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define QUELVAN_COUNT_FROM_HERE() CALLGRIND_ZERO_STATS
#define QUELVAN_COUNT_UNTIL_HERE(name) CALLGRIND_DUMP_STATS_AT(name)
#else
#define QUELVAN_COUNT_FROM_HERE()
#define QUELVAN_COUNT_UNTIL_HERE(name)
#endif

namespace {

constexpr std::size_t kPush = 10;
constexpr std::size_t kWarmUpSeconds = 7;  // past the skip period
constexpr std::size_t kMeasuredWindows = 100;

// EEG-like channel samples in volts that the detectors accept, so every
// window is analysed: a 10 Hz alpha rhythm (30 uV), a 19 Hz beta one (15 uV)
// and 3 uV of noise, a different phase on each channel.
std::vector<double> MakeSignal(std::size_t channels, std::size_t samples, double rate) {
    std::mt19937_64 rng(11);
    std::normal_distribution<double> noise(0.0, 3e-6);
    std::vector<double> values(channels * samples);
    for (std::size_t n = 0; n < samples; ++n) {
        const double t = static_cast<double>(n) / rate;
        for (std::size_t c = 0; c < channels; ++c) {
            const double phase = 0.3 * static_cast<double>(c);
            values[n * channels + c] = 30e-6 * std::sin(2 * M_PI * 10 * t + phase) +
                                       15e-6 * std::sin(2 * M_PI * 19 * t + 2 * phase) + noise(rng);
        }
    }
    return values;
}

MathLib* CreateEngine(const MathLibSetting& setting, int32_t threads) {
    OpStatus status{};
    MathLib* engine = createMathLib(setting, Quelvan::Testing::ArtifactDetection(), Quelvan::Testing::Averaging(),
                                    &status);
    if (engine == nullptr) throw std::runtime_error(status.message);
    // Chains designed for the rate: the fixed ones would take the alpha and
    // beta rhythms out at 1000 Hz, leaving every window unusable.
    if (!MathLibSetRateMatchedFilters(engine, true, &status)) throw std::runtime_error(status.message);
    if (!setting.bipolarMode && !MathLibSetWorkerThreads(engine, threads, &status))
        throw std::runtime_error(status.message);
    return engine;
}

void Drain(MathLib* engine) {
    static SpectralDataPercents percents[200];
    static MentalData mental[150];
    static WindowInfo windows[200];
    OpStatus status{};
    int32_t count = 200;
    MathLibReadSpectralDataPercentsArr(engine, percents, &count, &status);
    count = 150;
    MathLibReadMentalDataArr(engine, mental, &count, &status);
    count = 200;
    MathLibReadWindowInfoArr(engine, windows, &count, &status);
}

// Pushes rows first .. first + count - 1 (ten at a time), processing after each push.
[[gnu::noinline]] void PushRows(MathLib* engine, bool bipolar, const std::vector<double>& values,
                                std::vector<double*>& rows, std::size_t channels, std::size_t first,
                                std::size_t count) {
    OpStatus status{};
    for (std::size_t n = first; n < first + count; n += kPush) {
        if (bipolar) {
            MathLibPushData(engine, reinterpret_cast<const BipolarSample*>(values.data() + n * 2), kPush, &status);
        } else {
            MathLibPushDataArr(engine, rows.data() + n, kPush, &status);
        }
        MathLibProcessDataArr(engine, &status);
        if (n % 500 == 0) Drain(engine);
    }
    (void)channels;
}

void RunWindows(MathLib* engine, bool bipolar, const std::vector<double>& values, std::vector<double*>& rows,
                std::size_t channels, std::size_t first, std::size_t count) {
    QUELVAN_COUNT_FROM_HERE();
    PushRows(engine, bipolar, values, rows, channels, first, count);
    QUELVAN_COUNT_UNTIL_HERE("measured windows");
}

// Arguments: channels (0: bipolar), rate (Hz), threads.
void BM_Windows(benchmark::State& state) {
    const bool bipolar = state.range(0) == 0;
    const std::size_t channels = bipolar ? 2 : static_cast<std::size_t>(state.range(0));
    const int32_t rate = static_cast<int32_t>(state.range(1));
    const int32_t threads = static_cast<int32_t>(state.range(2));
    MathLibSetting setting =
        bipolar ? Quelvan::Testing::BipolarEngine() : Quelvan::Testing::ChannelsEngine(static_cast<int32_t>(channels));
    setting.samplingRate = rate;
    setting.fftWindow = 2 * rate;
    const std::size_t step = static_cast<std::size_t>(rate / setting.processWinFreq);
    const std::size_t warmUp = kWarmUpSeconds * static_cast<std::size_t>(rate);
    const std::size_t measured = kMeasuredWindows * step;
    const std::vector<double> values = MakeSignal(channels, warmUp + measured, rate);
    std::vector<double*> rows(warmUp + measured);
    for (std::size_t n = 0; n < rows.size(); ++n) rows[n] = const_cast<double*>(values.data() + n * channels);
    for (auto _ : state) {
        state.PauseTiming();
        MathLib* engine = CreateEngine(setting, threads);
        PushRows(engine, bipolar, values, rows, channels, 0, warmUp);
        state.ResumeTiming();
        RunWindows(engine, bipolar, values, rows, channels, warmUp, measured);
        state.PauseTiming();
        OpStatus status{};
        freeMathLib(engine, &status);
        state.ResumeTiming();
    }
    state.counters["windows"] = static_cast<double>(kMeasuredWindows);
    state.counters["realtime"] = benchmark::Counter(
        static_cast<double>(measured) / rate * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Windows)
    ->Name("Bipolar")
    ->ArgNames({"channels", "rate", "threads"})
    ->Args({0, 250, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Windows)
    ->Name("Channels")
    ->ArgNames({"channels", "rate", "threads"})
    ->Args({32, 1000, 1})
    ->Args({32, 1000, 2})
    ->Args({64, 500, 1})
    ->Args({64, 500, 2})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
