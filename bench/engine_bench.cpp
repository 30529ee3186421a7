// The engine end to end, as a headset host drives it: pushes of ten samples,
// processing after every push. The counter "realtime" is seconds of EEG per
// CPU second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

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

// A 32-channel 1000 Hz multi-channel engine with two-second windows over one
// minute: the eight recorded channels, each used four times with a different
// delay, at four times their rate (every sample held four times).
void BM_Channels32At1000Hz(benchmark::State& state) {
    const auto& data = OpenBci();
    const std::size_t channels = 32;
    const std::size_t total = 60 * 1000;
    std::vector<std::vector<double>> rows(total, std::vector<double>(channels));
    const std::size_t length = data[0].size();
    for (std::size_t n = 0; n < total; ++n)
        for (std::size_t c = 0; c < channels; ++c) rows[n][c] = data[c % 8][(n / 4 + 97 * (c / 8)) % length];
    std::vector<double*> pointers(total);
    for (std::size_t n = 0; n < total; ++n) pointers[n] = rows[n].data();
    MathLibSetting setting = Quelvan::Testing::ChannelsEngine(static_cast<int32_t>(channels));
    setting.samplingRate = 1000;
    setting.fftWindow = 2000;
    for (auto _ : state) {
        MathLib* engine = CreateEngine(setting);
        OpStatus status;
        for (std::size_t n = 0; n < total; n += 10) {
            MathLibPushDataArr(engine, &pointers[n], 10, &status);
            MathLibProcessDataArr(engine, &status);
            if (n % 10000 == 0) Drain(engine);
        }
        freeMathLib(engine, &status);
    }
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(total) / 1000.0 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Channels32At1000Hz)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
