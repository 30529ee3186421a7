// Helpers shared by the engine tests: settings, an owning engine handle, signal
// pushes, read-outs and the EEG recordings of examples/data.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "quelvan.h"

namespace EngineTest {

constexpr double kPi = 3.14159265358979323846;

inline MathLibSetting Bipolar(int32_t rate = 250, int32_t winFreq = 25, int32_t fftWindow = 500, int32_t skip = 4) {
    return {rate, winFreq, fftWindow, skip, true, 1, 0};
}
inline MathLibSetting Channels(int32_t count, int32_t rate = 250, int32_t winFreq = 25, int32_t fftWindow = 500,
                               int32_t skip = 4) {
    return {rate, winFreq, fftWindow, skip, false, count, 0};
}
inline ArtifactDetectSetting Artifacts() { return {100, 50, 800000, 30000000, 5, false, false, true, 100}; }
inline MentalAndSpectralSetting Mental() { return {1, 1}; }

struct EngineDeleter {
    void operator()(MathLib* engine) const {
        OpStatus status;
        freeMathLib(engine, &status);
    }
};
using Engine = std::unique_ptr<MathLib, EngineDeleter>;

inline Engine Create(const MathLibSetting& s, const ArtifactDetectSetting& a = Artifacts(),
                     const MentalAndSpectralSetting& m = Mental()) {
    OpStatus status;
    Engine engine(createMathLib(s, a, m, &status));
    EXPECT_TRUE(engine) << status.errorCode << " " << status.message;
    return engine;
}

// An engine whose stored samples are exactly the pushed ones.
inline Engine CreateUnfiltered(const MathLibSetting& s, const ArtifactDetectSetting& a = Artifacts(),
                               const MentalAndSpectralSetting& m = Mental()) {
    Engine engine = Create(s, a, m);
    OpStatus status;
    if (engine) MathLibUseInternalFilters(engine.get(), false, &status);
    return engine;
}

inline void Push(MathLib* e, const std::vector<BipolarSample>& samples) {
    OpStatus status;
    ASSERT_TRUE(MathLibPushData(e, samples.data(), samples.size(), &status)) << status.message;
}

// Multi-channel samples given channel-major: channels[c][n].
inline void PushChannels(MathLib* e, std::vector<std::vector<double>>& channels, std::size_t first, std::size_t count) {
    std::vector<std::vector<double>> rows(count, std::vector<double>(channels.size()));
    std::vector<double*> pointers(count);
    for (std::size_t n = 0; n < count; ++n) {
        for (std::size_t c = 0; c < channels.size(); ++c) rows[n][c] = channels[c][first + n];
        pointers[n] = rows[n].data();
    }
    OpStatus status;
    ASSERT_TRUE(MathLibPushDataArr(e, pointers.data(), count, &status)) << status.message;
}

inline void Process(MathLib* e) {
    OpStatus status;
    ASSERT_TRUE(MathLibProcessDataArr(e, &status)) << status.errorCode << " " << status.message;
}

// Sum of sines, amplitudes in volts.
struct Tone {
    double hz;
    double volts;
};
inline double Signal(const std::vector<Tone>& tones, double t) {
    double v = 0.0;
    for (const Tone& tone : tones) v += tone.volts * std::sin(2 * kPi * tone.hz * t);
    return v;
}

// Samples n0 .. n0 + count - 1 of two signals at `rate`.
inline std::vector<BipolarSample> Stereo(const std::vector<Tone>& left, const std::vector<Tone>& right, int32_t rate,
                                         std::size_t n0, std::size_t count) {
    std::vector<BipolarSample> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(n0 + i) / rate;
        out[i] = {Signal(left, t), Signal(right, t)};
    }
    return out;
}

inline int32_t PercentsSize(MathLib* e) {
    OpStatus status;
    int32_t size = -1;
    MathLibReadSpectralDataPercentsArrSize(e, &size, &status);
    return size;
}

inline std::vector<SpectralDataPercents> DrainPercents(MathLib* e) {
    std::vector<SpectralDataPercents> out(200);
    int32_t count = 200;
    OpStatus status;
    MathLibReadSpectralDataPercentsArr(e, out.data(), &count, &status);
    out.resize(static_cast<std::size_t>(count));
    return out;
}

inline bool Flag(bool (*read)(MathLib*, bool*, OpStatus*), MathLib* e) {
    OpStatus status;
    bool value = false;
    EXPECT_TRUE(read(e, &value, &status));
    return value;
}

// A recording of examples/data: header "time_s,<names>", volts.
struct Recording {
    std::vector<std::string> names;
    std::vector<std::vector<double>> channels;  // channels[c][n]

    const std::vector<double>& Channel(const std::string& name) const {
        for (std::size_t c = 0; c < names.size(); ++c)
            if (names[c] == name) return channels[c];
        throw std::runtime_error("no channel " + name);
    }
    std::size_t Length() const { return channels.empty() ? 0 : channels[0].size(); }
};

inline Recording ReadRecording(const std::string& file) {
    std::ifstream in(std::string(QUELVAN_SOURCE_DIR) + "/examples/data/" + file);
    if (!in) throw std::runtime_error("cannot open " + file);
    Recording r;
    std::string line;
    std::getline(in, line);
    std::stringstream header(line);
    std::string name;
    std::getline(header, name, ',');  // time_s
    while (std::getline(header, name, ',')) {
        if (!name.empty() && name.back() == '\r') name.pop_back();
        r.names.push_back(name);
    }
    r.channels.resize(r.names.size());
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::stringstream row(line);
        std::string cell;
        std::getline(row, cell, ',');
        for (auto& channel : r.channels) {
            std::getline(row, cell, ',');
            channel.push_back(std::stod(cell));
        }
    }
    return r;
}

}  // namespace EngineTest
