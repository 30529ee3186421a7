/*
 * Compares the cost of several Fourier transform routes on the same pseudo-random real signal at
 * 512, 2048 and 4096 points. Each benchmark prepares its input and buffers before the loop, then
 * restores the working buffer and transforms it on every pass. The copy is therefore included in
 * every figure, and differences between the benchmarks come from the transform and any setup left
 * inside the loop.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "engine/Fft.h"
#include "reference_fft.h"

namespace {

using Complex = std::complex<double>;

// The fixed seed restarts the sequence on each call, so every benchmark of a given length gets
// identical input. Imaginary parts are zero, which lets the real-input benchmark drop them without
// losing anything.
std::vector<Complex> Signal(std::size_t n) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> dist(-100.0, 100.0);
    std::vector<Complex> x(n);
    for (auto& v : x) v = Complex(dist(rng), 0.0);
    return x;
}

void BM_Recursive(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<Complex> input = Signal(n);
    std::vector<Complex> data(n);
    for (auto _ : state) {
        // Without this restore, each pass would transform the previous pass's output instead of
        // the signal.
        data = input;
        RecursiveFft(data.data(), n);
        benchmark::DoNotOptimize(data.data());
    }
}

// What the engine does per window: one plan, built once, reused.
void BM_PlanReused(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<Complex> input = Signal(n);
    std::vector<Complex> data(n);
    // Built outside the loop, so its construction is not timed.
    const Quelvan::Engine::FftPlan plan(n);
    for (auto _ : state) {
        data = input;
        plan.Transform(data.data());
        benchmark::DoNotOptimize(data.data());
    }
}

// The one-off call, which builds its twiddle table every time.
void BM_FftInPlace(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<Complex> input = Signal(n);
    std::vector<Complex> data(n);
    for (auto _ : state) {
        data = input;
        Quelvan::Engine::fftInPlace(data.data(), n);
        benchmark::DoNotOptimize(data.data());
    }
}

// The engine's analysis transform: n real points, the bins below 50 Hz at
// 250 Hz (n / 5 of them, 102 of 512), split out of the half-length transform.
void BM_RealPlanLowBins(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<Complex> signal = Signal(n);
    std::vector<double> input(n);
    for (std::size_t i = 0; i < n; ++i) input[i] = signal[i].real();
    std::vector<double> data(n);
    // Integer division sets the number of bins requested: 409 for 2048 points and 819 for 4096.
    std::vector<Complex> bins(n / 5);
    const Quelvan::Engine::RealFftPlan plan(n);
    for (auto _ : state) {
        data = input;
        plan.Transform(data.data(), bins.data(), bins.size());
        benchmark::DoNotOptimize(bins.data());
    }
}

BENCHMARK(BM_Recursive)->Arg(512)->Arg(2048)->Arg(4096);
BENCHMARK(BM_FftInPlace)->Arg(512)->Arg(2048)->Arg(4096);
BENCHMARK(BM_PlanReused)->Arg(512)->Arg(2048)->Arg(4096);
BENCHMARK(BM_RealPlanLowBins)->Arg(512)->Arg(2048)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
