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
#include <utility>
#include <vector>

#include "quelvan.h"
#include "settings_test_support.h"

namespace EngineTest {

constexpr double kPi = 3.14159265358979323846;

// The settings records, built by field name (settings_test_support.h).
using Quelvan::Testing::ArtifactDetection;
using Quelvan::Testing::Averaging;
using Quelvan::Testing::BipolarEngine;
using Quelvan::Testing::ChannelsEngine;

// An engine export succeeded: it returned true and its status says so.
inline ::testing::AssertionResult Succeeded(bool returned, const OpStatus& status) {
    if (returned && status.success && status.errorCode == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "returned " << returned << ", status " << status.success << ", code "
                                         << status.errorCode << ": " << status.message;
}

struct EngineDeleter {
    void operator()(MathLib* engine) const {
        OpStatus status;
        EXPECT_TRUE(Succeeded(freeMathLib(engine, &status), status));
    }
};
using Engine = std::unique_ptr<MathLib, EngineDeleter>;

inline Engine Create(const MathLibSetting& s, const ArtifactDetectSetting& a = ArtifactDetection(),
                     const MentalAndSpectralSetting& m = Averaging()) {
    OpStatus status;
    Engine engine(createMathLib(s, a, m, &status));
    EXPECT_TRUE(Succeeded(engine != nullptr, status));
    return engine;
}

// An engine whose stored samples are exactly the pushed ones.
inline Engine CreateUnfiltered(const MathLibSetting& s, const ArtifactDetectSetting& a = ArtifactDetection(),
                               const MentalAndSpectralSetting& m = Averaging()) {
    Engine engine = Create(s, a, m);
    OpStatus status;
    if (engine) {
        EXPECT_TRUE(Succeeded(MathLibUseInternalFilters(engine.get(), false, &status), status));
    }
    return engine;
}

// The detectors the real-EEG tests use: 100 uV, half the samples may be bad.
inline ArtifactDetectSetting EverydayArtifacts() {
    ArtifactDetectSetting a = ArtifactDetection();
    a.amplitudeThreshold = 100;
    a.badSamplesPercent = 50;
    return a;
}

inline void Push(MathLib* e, const std::vector<BipolarSample>& samples) {
    OpStatus status;
    ASSERT_TRUE(Succeeded(MathLibPushData(e, samples.data(), samples.size(), &status), status));
}

// Multi-channel samples given channel-major: channels[c][n].
inline void PushChannels(MathLib* e, const std::vector<std::vector<double>>& channels, std::size_t first,
                         std::size_t count) {
    std::vector<std::vector<double>> rows(count, std::vector<double>(channels.size()));
    std::vector<double*> pointers(count);
    for (std::size_t n = 0; n < count; ++n) {
        for (std::size_t c = 0; c < channels.size(); ++c) rows[n][c] = channels[c][first + n];
        pointers[n] = rows[n].data();
    }
    OpStatus status;
    ASSERT_TRUE(Succeeded(MathLibPushDataArr(e, pointers.data(), count, &status), status));
}

// Samples first .. first + count - 1 of channel-major signals, pushed the way
// the engine's mode takes them: bipolar, signals[0] left and signals[1] right.
inline void PushSignals(MathLib* e, bool bipolar, const std::vector<std::vector<double>>& signals, std::size_t first,
                        std::size_t count) {
    if (!bipolar) {
        PushChannels(e, signals, first, count);
        return;
    }
    std::vector<BipolarSample> pairs(count);
    for (std::size_t n = 0; n < count; ++n) pairs[n] = {signals[0][first + n], signals[1][first + n]};
    Push(e, pairs);
}

inline void Process(MathLib* e) {
    OpStatus status;
    ASSERT_TRUE(Succeeded(MathLibProcessDataArr(e, &status), status));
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

// Samples n0 .. n0 + count - 1 of one signal at `rate`.
inline std::vector<double> Sampled(const std::vector<Tone>& tones, int32_t rate, std::size_t n0, std::size_t count) {
    std::vector<double> out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = Signal(tones, static_cast<double>(n0 + i) / rate);
    return out;
}

// Records waiting in a read-out store; -1 after a failed read (reported).
inline int32_t StoredRecords(bool (*readSize)(MathLib*, int32_t*, OpStatus*), MathLib* e) {
    OpStatus status;
    int32_t size = -1;
    const bool read = readSize(e, &size, &status);
    EXPECT_TRUE(Succeeded(read, status));
    return read ? size : -1;
}
inline int32_t PercentsSize(MathLib* e) { return StoredRecords(MathLibReadSpectralDataPercentsArrSize, e); }
inline int32_t MentalSize(MathLib* e) { return StoredRecords(MathLibReadMentalDataArrSize, e); }

// Drains a read-out store of at most `capacity` records; a failed read is
// reported and gives no records.
template <class Record>
std::vector<Record> Drain(bool (*read)(MathLib*, Record*, int32_t*, OpStatus*), MathLib* e, int32_t capacity) {
    std::vector<Record> out(static_cast<std::size_t>(capacity));
    int32_t count = capacity;
    OpStatus status;
    const bool drained = read(e, out.data(), &count, &status);
    EXPECT_TRUE(Succeeded(drained, status));
    EXPECT_TRUE(count >= 0 && count <= capacity) << count;
    out.resize(drained && count >= 0 && count <= capacity ? static_cast<std::size_t>(count) : 0);
    return out;
}
inline std::vector<SpectralDataPercents> DrainPercents(MathLib* e) {
    return Drain(MathLibReadSpectralDataPercentsArr, e, 200);
}
inline std::vector<MentalData> DrainMental(MathLib* e) { return Drain(MathLibReadMentalDataArr, e, 150); }

// Everything a host drains or reads after a processing call, as bytes.
inline std::vector<unsigned char> ReadOuts(MathLib* e, int32_t detectors) {
    std::vector<unsigned char> bytes;
    auto append = [&](const auto& records) {
        const auto* first = reinterpret_cast<const unsigned char*>(records.data());
        bytes.insert(bytes.end(), first, first + records.size() * sizeof records[0]);
    };
    append(DrainPercents(e));
    append(DrainMental(e));
    append(Drain(MathLibReadWindowInfoArr, e, 200));
    std::vector<RawSpectralVals> raw(1);
    std::vector<ChannelState> states(static_cast<std::size_t>(detectors));
    int32_t count = detectors;
    OpStatus status;
    EXPECT_TRUE(Succeeded(MathLibReadRawSpectralVals(e, raw.data(), &status), status));
    EXPECT_TRUE(Succeeded(MathLibReadChannelStates(e, states.data(), &count, &status), status));
    append(raw);
    append(states);
    return bytes;
}

inline bool Flag(bool (*read)(MathLib*, bool*, OpStatus*), MathLib* e) {
    OpStatus status;
    bool value = false;
    EXPECT_TRUE(Succeeded(read(e, &value, &status), status));
    return value;
}

// The bipolar quality read-out: left and right.
inline std::pair<int32_t, int32_t> Quality(MathLib* e) {
    int32_t left = -1, right = -1;
    OpStatus status;
    EXPECT_TRUE(Succeeded(MathLibGetEEGQuality(e, &left, &right, &status), status));
    return {left, right};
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
