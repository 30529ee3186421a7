// Cost of the IIR filters per sample: one second-order section, and the
// engine's five-filter chain (band-stop 50, 60, quarter rate, high-pass,
// low-pass) through the list exports, sample by sample and in blocks; and the
// cost of designing a Butterworth filter at run time.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "filters/builtin/BuiltinTexts.h"
#include "filters/iir/FilterCascade.h"
#include "quelvan.h"

namespace {

namespace texts = Quelvan::Filters::Builtin;

std::vector<double> Noise(std::size_t n) {
    std::mt19937 random(1);
    std::uniform_real_distribution<double> uniform(-1e-4, 1e-4);
    std::vector<double> x(n);
    for (double& v : x) v = uniform(random);
    return x;
}

void PerSampleCounter(benchmark::State& state, std::size_t samplesPerIteration) {
    // Seconds per sample, shown with an SI prefix (n for nanoseconds).
    state.counters["per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(samplesPerIteration),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

class EngineChain {
public:
    EngineChain() {
        bool error = false;
        list_ = create_TFilterList(&error);
        for (const texts::IirText& text : {texts::kBandStop50, texts::kBandStop60, texts::kBandStopQuarterRate,
                                           texts::kHighPassRemovingDelta, texts::kLowPassRemovingGamma}) {
            TFilter* filter = create_custom_TFilter(text.text, &error);
            TFilterList_AddFilter(list_, filter, &error);
            delete_TFilter(filter, &error);
        }
    }
    ~EngineChain() {
        bool error = false;
        delete_TFilterList(list_, &error);
    }
    TFilterList* list() const { return list_; }

private:
    TFilterList* list_ = nullptr;
};

void BM_SecondOrderSection(benchmark::State& state) {
    using Quelvan::Filters::Impl::Algorithms::IIRFilters::FullfilterCascade;
    FullfilterCascade section(-.6180339887498949, 1, -.6362664997340413, .79387944010353);
    const std::vector<double> x = Noise(1024);
    for (auto _ : state) {
        double sum = 0.0;
        for (double v : x) sum += section.Filter(v);
        benchmark::DoNotOptimize(sum);
    }
    PerSampleCounter(state, x.size());
}
BENCHMARK(BM_SecondOrderSection);

void BM_EngineChainPerSample(benchmark::State& state) {
    EngineChain chain;
    const std::vector<double> x = Noise(1024);
    bool error = false;
    for (auto _ : state) {
        double sum = 0.0;
        for (double v : x) sum += TFilterList_Filter(chain.list(), v, &error);
        benchmark::DoNotOptimize(sum);
    }
    PerSampleCounter(state, x.size());
}
BENCHMARK(BM_EngineChainPerSample);

void BM_EngineChainBlock(benchmark::State& state) {
    EngineChain chain;
    const std::vector<double> x = Noise(static_cast<std::size_t>(state.range(0)));
    std::vector<double> block(x.size());
    bool error = false;
    for (auto _ : state) {
        block = x;
        TFilterList_Filter_array(chain.list(), block.data(), static_cast<int32_t>(block.size()), &error);
        benchmark::DoNotOptimize(block.data());
    }
    PerSampleCounter(state, x.size());
}
BENCHMARK(BM_EngineChainBlock)->Arg(10)->Arg(250)->Arg(4096);

// Designing a filter at run time (create_TFilter_butterworth): the design,
// its coefficient text, and the filter made from that text. Argument: the
// order per edge of a band-stop (2 x order poles).
void BM_DesignButterworthBandStop(benchmark::State& state) {
    const ButterworthParam param{2, static_cast<int32_t>(state.range(0)), 160.0, 45.0, 55.0};
    for (auto _ : state) {
        bool flag = false;
        TFilter* filter = create_TFilter_butterworth(&param, &flag);
        benchmark::DoNotOptimize(filter);
        delete_TFilter(filter, &flag);
    }
}
BENCHMARK(BM_DesignButterworthBandStop)->Arg(1)->Arg(4)->Arg(8);

}  // namespace

BENCHMARK_MAIN();
