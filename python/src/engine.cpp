// quelvan._core.Engine: one MathLib handle. Pushes run in C++ without the GIL,
// processing exactly when a window becomes complete, so that any split of the
// samples into pushes gives the records of a host that pushes one sample at a
// time and processes after each.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "core.h"

namespace QuelvanPython {
namespace {

static_assert(sizeof(SpectralDataPercents) == 5 * sizeof(double), "five doubles per band record");
static_assert(sizeof(MentalData) == 4 * sizeof(double), "four doubles per mental record");

// The engine's sample store keeps the newest 15000 samples (quelvan.h, "Samples").
constexpr int64_t kSampleStore = 15000;

// Records drained from the three stores, row n of each for the same window.
struct Records {
    std::vector<WindowInfo> windows;
    std::vector<SpectralDataPercents> percents;
    std::vector<MentalData> mental;

    // (window log, band fractions (n, 5), mental levels (n, 4)) as numpy arrays.
    py::tuple ToArrays() const {
        const auto n = static_cast<py::ssize_t>(windows.size());
        py::array_t<WindowInfo> infos(n);
        py::array_t<double> bands({n, py::ssize_t{5}});
        py::array_t<double> levels({n, py::ssize_t{4}});
        if (n > 0) {
            std::memcpy(infos.mutable_data(), windows.data(), windows.size() * sizeof(WindowInfo));
            std::memcpy(bands.mutable_data(), percents.data(), percents.size() * sizeof(SpectralDataPercents));
            std::memcpy(levels.mutable_data(), mental.data(), mental.size() * sizeof(MentalData));
        }
        return py::make_tuple(infos, bands, levels);
    }
};

class Engine {
public:
    Engine(int32_t samplingRate, int32_t processWinFreq, int32_t fftWindow, int32_t skipSeconds, bool bipolarMode,
           int32_t channelCount, int32_t analysisChannel, int32_t amplitudeThreshold, int32_t badSamplesPercent,
           int32_t bandPowerThreshold, int32_t totalPowerThreshold, int32_t sequenceSeconds, bool detectByTotalPower,
           bool useHanning, bool useHamming, int32_t qualityHistoryLength, int32_t mentalAverageSeconds,
           int32_t spectralAverageSeconds) {
        const MathLibSetting setting{samplingRate, processWinFreq, fftWindow,    skipSeconds,
                                     bipolarMode,  channelCount,   analysisChannel};
        const ArtifactDetectSetting artifacts{amplitudeThreshold, badSamplesPercent, bandPowerThreshold,
                                              totalPowerThreshold, sequenceSeconds,  detectByTotalPower,
                                              useHanning,          useHamming,       qualityHistoryLength};
        const MentalAndSpectralSetting averaging{mentalAverageSeconds, spectralAverageSeconds};
        OpStatus status{};
        engine_ = createMathLib(setting, artifacts, averaging, &status);
        Check(status);
        if (engine_ == nullptr) throw CallFailed{1003, "createMathLib returned no engine"};
        bipolar_ = bipolarMode;
        width_ = bipolarMode ? 2 : channelCount;
        step_ = samplingRate / processWinFreq;
        // Before the first window: the first is handled once fftWindow + 1 samples are stored.
        windowEnd_ = static_cast<int64_t>(fftWindow) - step_;
    }

    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    ~Engine() { Free(); }

    void Close() {
        py::gil_scoped_release released;
        std::lock_guard<std::mutex> lock(mutex_);
        if (engine_ == nullptr) return;
        OpStatus status{};
        const bool freed = freeMathLib(engine_, &status);
        engine_ = nullptr;
        if (!freed) Check(status);
    }

    bool Closed() const { return engine_ == nullptr; }
    int64_t Pushed() const { return pushed_; }

    // Pushes samples (n, 2) or (n, channelCount) in volts and returns the records of the windows handled.
    // A push holding a NaN or infinite value is refused as a whole, by the library.
    py::tuple Feed(const DoubleArray& samples) {
        if (samples.ndim() != 2 || samples.shape(1) != width_) {
            throw py::value_error("samples must have shape (n, " + std::to_string(width_) + ")");
        }
        const auto count = static_cast<int64_t>(samples.shape(0));
        const double* data = samples.data();
        Records records;
        {
            py::gil_scoped_release released;
            std::lock_guard<std::mutex> lock(mutex_);
            const int64_t bad = FirstNonFiniteRow(data, count);
            if (bad >= 0) {
                PushRows(data + bad * width_, 1);  // the library refuses it; nothing is stored
                throw CallFailed{1003, "the library accepted a non-finite sample"};
            }
            int64_t done = 0;
            while (done < count) {
                const int64_t take = std::min(count - done, NextPushLength());
                const int64_t storedBefore = pushed_;
                PushRows(data + done * width_, take);
                done += take;
                pushed_ += take;
                const bool filled = storedBefore < kSampleStore && pushed_ >= kSampleStore;
                // The push that fills the store moves the window back by the samples it did not drop.
                if (filled) windowEnd_ -= kSampleStore - storedBefore;
                if (filled || pushed_ > windowEnd_ + step_) ProcessAndDrain(records);
            }
        }
        return records.ToArrays();
    }

    py::tuple ProcessWindow() {
        return Processed([this](OpStatus* status) { return MathLibProcessWindow(engine_, status); });
    }

    py::tuple ProcessSide(int32_t side) {
        return Processed([this, side](OpStatus* status) { return MathLibProcessData(engine_, side, status); });
    }

    py::tuple ReadRawSpectral() {
        RawSpectralVals raw{};
        Call([&](OpStatus* s) { return MathLibReadRawSpectralVals(engine_, &raw, s); });
        return py::make_tuple(raw.alpha, raw.beta);
    }

    py::tuple AverageMental(int32_t count) {
        MentalData m{};
        Call([&](OpStatus* s) { return MathLibReadAverageMentalData(engine_, count, &m, s); });
        return py::make_tuple(m.relBetaLevel, m.relAlphaLevel, m.instBetaLevel, m.instAlphaLevel);
    }

    // (percent done, finished, alpha share, beta share).
    py::tuple Calibration() {
        int32_t percents = 0;
        bool finished = false;
        CalibrationVals values{};
        Call([&](OpStatus* s) { return MathLibGetCallibrationPercents(engine_, &percents, s); });
        Call([&](OpStatus* s) { return MathLibCalibrationFinished(engine_, &finished, s); });
        Call([&](OpStatus* s) { return MathLibReadCalibrationVals(engine_, &values, s); });
        return py::make_tuple(percents, finished, values.alpha, values.beta);
    }

    // (left, right, both sides, sequence) artifact flags.
    py::tuple Flags() {
        bool left = false, right = false, both = false, sequence = false;
        Call([&](OpStatus* s) { return MathLibIsArtifactedLeft(engine_, &left, s); });
        Call([&](OpStatus* s) { return MathLibIsArtifactedRight(engine_, &right, s); });
        Call([&](OpStatus* s) { return MathLibIsBothSidesArtifacted(engine_, &both, s); });
        Call([&](OpStatus* s) { return MathLibIsArtifactedSequence(engine_, &sequence, s); });
        return py::make_tuple(left, right, both, sequence);
    }

    py::tuple Quality() {
        int32_t left = 0, right = 0;
        Call([&](OpStatus* s) { return MathLibGetEEGQuality(engine_, &left, &right, s); });
        return py::make_tuple(left, right);
    }

    py::array_t<ChannelState> ChannelStates() {
        std::vector<ChannelState> states(static_cast<std::size_t>(width_));
        int32_t count = width_;
        Call([&](OpStatus* s) { return MathLibReadChannelStates(engine_, states.data(), &count, s); });
        py::array_t<ChannelState> out(count);
        std::memcpy(out.mutable_data(), states.data(), static_cast<std::size_t>(count) * sizeof(ChannelState));
        return out;
    }

    bool IsArtifactedWindow(int32_t side, bool information) {
        bool artifacted = false;
        Call([&](OpStatus* s) { return MathLibIsArtifactedWin(engine_, side, information, &artifacted, s); });
        return artifacted;
    }

    // Runs an export taking (engine, ..., status) with the GIL released; raises its failure.
    template <class Export>
    void Call(Export&& call) {
        OpStatus status{};
        bool ok = false;
        {
            py::gil_scoped_release released;
            std::lock_guard<std::mutex> lock(mutex_);
            ok = call(&status);
        }
        if (!ok) Check(status);
    }

    MathLib* Handle() const { return engine_; }

private:
    void Free() {
        if (engine_ == nullptr) return;
        OpStatus status{};
        freeMathLib(engine_, &status);
        engine_ = nullptr;
    }

    int64_t FirstNonFiniteRow(const double* data, int64_t count) const {
        for (int64_t row = 0; row < count; ++row)
            for (int64_t c = 0; c < width_; ++c)
                if (!std::isfinite(data[row * width_ + c])) return row;
        return -1;
    }

    // Samples up to the one that completes the next window; the sample that fills the store goes alone.
    int64_t NextPushLength() const {
        int64_t until = windowEnd_ + step_ + 1;
        if (pushed_ < kSampleStore - 1) until = std::min(until, kSampleStore - 1);
        if (pushed_ == kSampleStore - 1) until = kSampleStore;
        return std::max<int64_t>(until - pushed_, 1);
    }

    void PushRows(const double* rows, int64_t count) {
        OpStatus status{};
        bool ok;
        if (bipolar_) {
            static_assert(sizeof(BipolarSample) == 2 * sizeof(double), "two doubles per bipolar sample");
            ok = MathLibPushData(engine_, reinterpret_cast<const BipolarSample*>(rows), static_cast<size_t>(count),
                                 &status);
        } else {
            rowPointers_.resize(static_cast<std::size_t>(count));
            for (int64_t n = 0; n < count; ++n) rowPointers_[n] = const_cast<double*>(rows + n * width_);
            ok = MathLibPushDataArr(engine_, rowPointers_.data(), static_cast<size_t>(count), &status);
        }
        if (!ok) Check(status);
    }

    void ProcessAndDrain(Records& records) {
        OpStatus status{};
        if (!MathLibProcessDataArr(engine_, &status)) Check(status);
        Drain(records);
    }

    // Moves the unread records of the three stores into records; they are aligned while drained together.
    void Drain(Records& records) {
        OpStatus status{};
        int32_t windows = 0, percents = 0, mental = 0;
        if (!MathLibReadWindowInfoArrSize(engine_, &windows, &status)) Check(status);
        if (windows == 0) return;
        if (!MathLibReadSpectralDataPercentsArrSize(engine_, &percents, &status)) Check(status);
        if (!MathLibReadMentalDataArrSize(engine_, &mental, &status)) Check(status);
        if (percents != windows || mental != windows) {
            throw CallFailed{1003, "the engine's stores hold " + std::to_string(windows) + " window, " +
                                       std::to_string(percents) + " band and " + std::to_string(mental) +
                                       " mental records: records were lost"};
        }
        const std::size_t start = records.windows.size();
        const std::size_t n = static_cast<std::size_t>(windows);
        records.windows.resize(start + n);
        records.percents.resize(start + n);
        records.mental.resize(start + n);
        int32_t read = windows;
        if (!MathLibReadWindowInfoArr(engine_, records.windows.data() + start, &read, &status)) Check(status);
        read = windows;
        if (!MathLibReadSpectralDataPercentsArr(engine_, records.percents.data() + start, &read, &status)) Check(status);
        read = windows;
        if (!MathLibReadMentalDataArr(engine_, records.mental.data() + start, &read, &status)) Check(status);
        windowEnd_ = records.windows.back().endSample;
    }

    template <class Export>
    py::tuple Processed(Export&& call) {
        Records records;
        {
            py::gil_scoped_release released;
            std::lock_guard<std::mutex> lock(mutex_);
            OpStatus status{};
            if (!call(&status)) Check(status);
            Drain(records);
        }
        return records.ToArrays();
    }

    MathLib* engine_ = nullptr;
    bool bipolar_ = true;
    int64_t width_ = 2;
    int64_t step_ = 1;
    int64_t pushed_ = 0;
    int64_t windowEnd_ = 0;  // the end (sample index after the last sample) of the latest handled window
    std::vector<double*> rowPointers_;
    std::mutex mutex_;
};

}  // namespace

void RegisterEngine(py::module_& m) {
    PYBIND11_NUMPY_DTYPE(WindowInfo, endSample, state, source, flags, reserved);
    PYBIND11_NUMPY_DTYPE(ChannelState, quality, artifacted, artifactType, reserved);
    using namespace pybind11::literals;
    py::class_<Engine> engine(m, "Engine", "A MathLib handle (createMathLib ... freeMathLib).");
    engine
        .def(py::init<int32_t, int32_t, int32_t, int32_t, bool, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                      int32_t, bool, bool, bool, int32_t, int32_t, int32_t>(),
             py::kw_only(), "sampling_rate"_a, "process_win_freq"_a, "fft_window"_a, "skip_seconds"_a,
             "bipolar_mode"_a, "channel_count"_a, "analysis_channel"_a, "amplitude_threshold"_a,
             "bad_samples_percent"_a, "band_power_threshold"_a, "total_power_threshold"_a, "sequence_seconds"_a,
             "detect_by_total_power"_a, "use_hanning"_a, "use_hamming"_a, "quality_history_length"_a,
             "mental_average_seconds"_a, "spectral_average_seconds"_a)
        .def("close", &Engine::Close)
        .def_property_readonly("closed", &Engine::Closed)
        .def_property_readonly("pushed", &Engine::Pushed)
        .def("feed", &Engine::Feed, "samples"_a)
        .def("process_window", &Engine::ProcessWindow)
        .def("process_side", &Engine::ProcessSide, "side"_a)
        .def("raw_spectral_vals", &Engine::ReadRawSpectral)
        .def("average_mental", &Engine::AverageMental, "count"_a)
        .def("calibration", &Engine::Calibration)
        .def("flags", &Engine::Flags)
        .def("quality", &Engine::Quality)
        .def("channel_states", &Engine::ChannelStates)
        .def("is_artifacted_window", &Engine::IsArtifactedWindow, "side"_a, "information"_a = false);

    // The setters: one export each, taking the engine first and the status last.
    engine
        .def("set_calibration_length",
             [](Engine& e, int32_t seconds) {
                 e.Call([&](OpStatus* s) { return MathLibSetCallibrationLength(e.Handle(), seconds, s); });
             })
        .def("start_calibration",
             [](Engine& e) { e.Call([&](OpStatus* s) { return MathLibStartCalibration(e.Handle(), s); }); })
        .def("set_mental_estimation_mode",
             [](Engine& e, bool on) {
                 e.Call([&](OpStatus* s) { return MathLibSetMentalEstimationMode(e.Handle(), on, s); });
             })
        .def("set_priority_side",
             [](Engine& e, int32_t side) {
                 e.Call([&](OpStatus* s) { return MathLibSetPrioritySide(e.Handle(), side, s); });
             })
        .def("set_skip_wins_after_artifact",
             [](Engine& e, int32_t windows) {
                 e.Call([&](OpStatus* s) { return MathLibSetSkipWinsAfterArtifact(e.Handle(), windows, s); });
             })
        .def("set_spect_normalization_by_bands_width",
             [](Engine& e, bool on) {
                 e.Call([&](OpStatus* s) { return MathLibSetSpectNormalizationByBandsWidth(e.Handle(), on, s); });
             })
        .def("set_spect_normalization_by_coeffs",
             [](Engine& e, bool on) {
                 e.Call([&](OpStatus* s) { return MathLibSetSpectNormalizationByCoeffs(e.Handle(), on, s); });
             })
        .def("set_squared_spectrum",
             [](Engine& e, bool on) {
                 e.Call([&](OpStatus* s) { return MathLibSetSquaredSpectrum(e.Handle(), on, s); });
             })
        .def("set_weights_for_spectra",
             [](Engine& e, double delta, double theta, double alpha, double beta, double gamma) {
                 e.Call([&](OpStatus* s) {
                     return MathLibSetWeightsForSpectra(e.Handle(), delta, theta, alpha, beta, gamma, s);
                 });
             })
        .def("set_zero_spect_waves",
             [](Engine& e, bool on, int32_t delta, int32_t theta, int32_t alpha, int32_t beta, int32_t gamma) {
                 e.Call([&](OpStatus* s) {
                     return MathLibSetZeroSpectWaves(e.Handle(), on, delta, theta, alpha, beta, gamma, s);
                 });
             })
        .def("set_hamming_win_spect",
             [](Engine& e) { e.Call([&](OpStatus* s) { return MathLibSetHammingWinSpect(e.Handle(), s); }); })
        .def("set_hanning_win_spect",
             [](Engine& e) { e.Call([&](OpStatus* s) { return MathLibSetHanningWinSpect(e.Handle(), s); }); })
        .def("use_internal_filters",
             [](Engine& e, bool on) {
                 e.Call([&](OpStatus* s) { return MathLibUseInternalFilters(e.Handle(), on, s); });
             })
        .def("set_rate_matched_filters", [](Engine& e, bool on) {
            e.Call([&](OpStatus* s) { return MathLibSetRateMatchedFilters(e.Handle(), on, s); });
        });
}

}  // namespace QuelvanPython
