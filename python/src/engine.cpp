// quelvan._core.Engine: one MathLib handle. Pushes run in C++ without the GIL
// through the library's push-and-process exports, which handle each window as
// it becomes complete, so that any split of the samples into pushes gives the
// records of a C host making the same calls.
#include <cstring>
#include <mutex>
#include <vector>

#include "core.h"

namespace QuelvanPython {
namespace {

// ToArrays copies these structs as raw doubles into rows of five. Padding or an added field would
// shift every later value, so such a change must fail to compile.
static_assert(sizeof(SpectralDataPercents) == 5 * sizeof(double), "five doubles per band record");
// The same guard for the rows of four; the array width in ToArrays has to change together with the
// struct.
static_assert(sizeof(MentalData) == 4 * sizeof(double), "four doubles per mental record");

// Records drained from the three stores, row n of each for the same window.
struct Records {
    // Drain resizes these three vectors together, which keeps their rows aligned.
    std::vector<WindowInfo> windows;
    std::vector<SpectralDataPercents> percents;
    std::vector<MentalData> mental;
    // When asked for: the detectors' states read after the processing call that logged each row, one
    // record per detector and row.
    std::vector<ChannelState> states;

    // (window log, band fractions (n, 5), mental levels (n, 4)[, channel states (n, detectors)]).
    py::tuple ToArrays(bool withStates, int64_t detectors) const {
        // Creates Python arrays, so it must run with the GIL held, after the blocks that release
        // it. The row count comes from windows, and the other vectors must match it.
        const auto n = static_cast<py::ssize_t>(windows.size());
        py::array_t<WindowInfo> infos(n);
        // The columns follow the order in which the struct declares its fields.
        py::array_t<double> bands({n, py::ssize_t{5}});
        py::array_t<double> levels({n, py::ssize_t{4}});
        // With no rows the vectors may have null data pointers, which memcpy must not receive.
        if (n > 0) {
            std::memcpy(infos.mutable_data(), windows.data(), windows.size() * sizeof(WindowInfo));
            std::memcpy(bands.mutable_data(), percents.data(), percents.size() * sizeof(SpectralDataPercents));
            std::memcpy(levels.mutable_data(), mental.data(), mental.size() * sizeof(MentalData));
        }
        if (!withStates) return py::make_tuple(infos, bands, levels);
        // Needs exactly n x detectors states: 3 rows from 2 detectors are 6 records, with row 1 at
        // records 2 and 3.
        py::array_t<ChannelState> channel({n, static_cast<py::ssize_t>(detectors)});
        if (n > 0) std::memcpy(channel.mutable_data(), states.data(), states.size() * sizeof(ChannelState));
        return py::make_tuple(infos, bands, levels, channel);
    }
};

// Owns one engine handle. Methods that use the engine first release the GIL and then lock mutex_,
// so callers on several threads wait for each other while other Python code runs. Results are
// gathered in plain C++ storage and turned into Python objects only when the GIL is held again.
class Engine {
public:
    Engine(int32_t samplingRate, int32_t processWinFreq, int32_t fftWindow, int32_t skipSeconds, bool bipolarMode,
           int32_t channelCount, int32_t analysisChannel, int32_t amplitudeThreshold, int32_t badSamplesPercent,
           int32_t bandPowerThreshold, int32_t totalPowerThreshold, int32_t sequenceSeconds, bool detectByTotalPower,
           bool useHanning, bool useHamming, int32_t qualityHistoryLength, int32_t mentalAverageSeconds,
           int32_t spectralAverageSeconds) {
        // The three settings are filled by position, so the arguments must stay in the order of
        // the struct fields. Many neighbours share a type, and a swap would go unnoticed.
        const MathLibSetting setting{samplingRate, processWinFreq, fftWindow,    skipSeconds,
                                     bipolarMode,  channelCount,   analysisChannel};
        const ArtifactDetectSetting artifacts{amplitudeThreshold, badSamplesPercent, bandPowerThreshold,
                                              totalPowerThreshold, sequenceSeconds,  detectByTotalPower,
                                              useHanning,          useHamming,       qualityHistoryLength};
        const MentalAndSpectralSetting averaging{mentalAverageSeconds, spectralAverageSeconds};
        OpStatus status{};
        engine_ = createMathLib(setting, artifacts, averaging, &status);
        Check(status);
        // A null handle with a successful status is turned into an error here, because null
        // otherwise stands for a closed engine.
        if (engine_ == nullptr) throw CallFailed{1003, "createMathLib returned no engine"};
        bipolar_ = bipolarMode;
        // Serves both as the number of values per sample and as the number of detectors. In
        // bipolar mode it is 2, whatever channelCount says.
        width_ = bipolarMode ? 2 : channelCount;
    }

    // A copy would share the handle and free it a second time.
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    ~Engine() { Free(); }

    // Waits for a running call to finish instead of refusing, unlike the close of BandPower.
    void Close() {
        // The GIL goes before the lock is awaited. A thread that kept it while waiting could block
        // the lock's holder if that one needed the GIL, and neither would go on.
        py::gil_scoped_release released;
        std::lock_guard<std::mutex> lock(mutex_);
        // Tested under the lock, so of two threads closing at once only the first frees the
        // handle.
        if (engine_ == nullptr) return;
        OpStatus status{};
        const bool freed = freeMathLib(engine_, &status);
        // Cleared before Check may throw, so the destructor finds nothing left to free.
        engine_ = nullptr;
        if (!freed) Check(status);
    }

    bool Closed() const { return engine_ == nullptr; }
    int64_t Pushed() const { return pushed_; }

    // Pushes samples (n, 2) or (n, channelCount) in volts and returns the records of the windows handled.
    // A push holding a NaN or infinite value is refused as a whole, by the library. With states, each call
    // handles one window, so that the detectors' states read after it belong to that window's records.
    py::tuple Feed(const DoubleArray& samples, bool withStates) {
        // The pointer arithmetic below steps by width_, so an array with another number of columns
        // would be read out of step.
        if (samples.ndim() != 2 || samples.shape(1) != width_) {
            throw py::value_error("samples must have shape (n, " + std::to_string(width_) + ")");
        }
        const auto count = static_cast<std::size_t>(samples.shape(0));
        const double* data = samples.data();
        // Local to the call: if a later step throws, the records drained so far are lost with it.
        Records records;
        {
            // Locals are destroyed in reverse order, so the mutex is unlocked before the GIL is
            // taken back, also when an exception leaves the block. The two declarations must keep
            // this order.
            py::gil_scoped_release released;
            std::lock_guard<std::mutex> lock(mutex_);
            // With states, a call may handle one window only; 0 sets no such limit.
            const int32_t windowLimit = withStates ? 1 : 0;
            if (!bipolar_) {
                rowPointers_.resize(count);
                // The export for several channels takes one pointer per sample. With 3 channels,
                // sample 4 starts at value 12. The const_cast is there to fit the export's
                // parameter type.
                for (std::size_t n = 0; n < count; ++n) rowPointers_[n] = const_cast<double*>(data + n * width_);
            }
            // A call stops early when its stores have no room for another window (or, with states, after one
            // window): the records are drained and the rest pushed again.
            std::size_t done = 0;
            // An empty push skips the loop but still reaches the processing call and drain below
            // it.
            while (done < count) {
                size_t taken = 0;
                OpStatus status{};
                bool ok;
                if (bipolar_) {
                    static_assert(sizeof(BipolarSample) == 2 * sizeof(double), "two doubles per bipolar sample");
                    // The offset is added after the cast, so done counts whole samples of two
                    // doubles and must not be doubled.
                    ok = MathLibPushDataAndProcess(engine_, reinterpret_cast<const BipolarSample*>(data) + done,
                                                   count - done, windowLimit, &taken, &status);
                } else {
                    // Skipping done pointers skips done samples, so the pointer list is built only
                    // once per push.
                    ok = MathLibPushDataArrAndProcess(engine_, rowPointers_.data() + done, count - done,
                                                      windowLimit, &taken, &status);
                }
                // On failure this throws straight out of the block. The samples of earlier calls
                // in this push stay in the engine and in pushed_.
                if (!ok) Check(status);
                done += taken;
                // Counted after each call instead of once at the end, so the total stays right if
                // a later call fails.
                pushed_ += static_cast<int64_t>(taken);
                // Must come before the next call: it makes room in the stores and, with states,
                // reads the detectors before another window changes them.
                DrainWithStates(records, withStates);
            }
            // The last call may have stopped after its last sample with windows still complete: handle them
            // now that the stores are empty.
            OpStatus status{};
            if (!MathLibProcessDataArr(engine_, &status)) Check(status);
            DrainWithStates(records, withStates);
        }
        // Outside the block on purpose, since building the arrays needs the GIL.
        return records.ToArrays(withStates, width_);
    }

    // Returns the same three arrays as Feed without states, holding whatever the stores had unread
    // after the call.
    py::tuple ProcessWindow() {
        return Processed([this](OpStatus* status) { return MathLibProcessWindow(engine_, status); });
    }

    py::tuple ProcessSide(int32_t side) {
        return Processed([this, side](OpStatus* status) { return MathLibProcessData(engine_, side, status); });
    }

    py::tuple ReadRawSpectral() {
        // Zeroed first and filled by the export. Call throws on failure, so the tuple is built
        // only from a successful read.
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
        // Each Call raises its own failure, so the tuple is returned only if all three reads
        // succeed.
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
        // Goes in as the room available, one state per detector; the array below is sized by the
        // value it holds afterwards.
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
        // Each call has its own status, so threads waiting for the lock do not share one.
        OpStatus status{};
        bool ok = false;
        {
            py::gil_scoped_release released;
            std::lock_guard<std::mutex> lock(mutex_);
            // The callable runs entirely under the lock, including its read of engine_. That is
            // why the lambdas fetch the handle themselves instead of being given one beforehand.
            ok = call(&status);
        }
        // Checked after the block, when the mutex is free and the GIL is held again.
        if (!ok) Check(status);
    }

    // Meant to be read inside a callable passed to Call, as Setter does. A pointer fetched earlier
    // could be freed by Close before it is used.
    MathLib* Handle() const { return engine_; }

private:
    // Used only by the destructor, so it takes no lock and drops the status: no other call should
    // still be using the object, and a destructor cannot report errors.
    void Free() {
        if (engine_ == nullptr) return;
        OpStatus status{};
        freeMathLib(engine_, &status);
        engine_ = nullptr;
    }

    // Drains the stores into records and, with states, adds the detectors' states once per row drained.
    void DrainWithStates(Records& records, bool withStates) {
        // The growth of windows across Drain tells how many rows are new. Going from 5 to 6 means
        // one row needs states.
        const std::size_t before = records.windows.size();
        Drain(records);
        const std::size_t logged = records.windows.size() - before;
        // Without a new row there is nothing to attach states to; adding some would break the n x
        // detectors size that ToArrays relies on.
        if (!withStates || logged == 0) return;
        OpStatus status{};
        const std::size_t detectors = static_cast<std::size_t>(width_);
        std::vector<ChannelState> now(detectors);
        int32_t count = static_cast<int32_t>(width_);
        if (!MathLibReadChannelStates(engine_, now.data(), &count, &status)) Check(status);
        // Repeats the same reading for each new row. One row with 2 detectors adds 2 records, two
        // rows add 4.
        for (std::size_t row = 0; row < logged; ++row) records.states.insert(records.states.end(), now.begin(), now.end());
    }

    // Moves the unread records of the three stores into records; they are aligned while drained together.
    void Drain(Records& records) {
        OpStatus status{};
        int32_t windows = 0, percents = 0, mental = 0;
        if (!MathLibReadWindowInfoArrSize(engine_, &windows, &status)) Check(status);
        // Decided by the window log alone; the other two stores are not looked at when it is
        // empty.
        if (windows == 0) return;
        if (!MathLibReadSpectralDataPercentsArrSize(engine_, &percents, &status)) Check(status);
        if (!MathLibReadMentalDataArrSize(engine_, &mental, &status)) Check(status);
        // Row n must describe the same window in all three stores. With unequal counts the rows
        // cannot be paired, so this throws before anything is read or resized.
        if (percents != windows || mental != windows) {
            throw CallFailed{1003, "the engine's stores hold " + std::to_string(windows) + " window, " +
                                       std::to_string(percents) + " band and " + std::to_string(mental) +
                                       " mental records: records were lost"};
        }
        // New rows go behind those already drained: with 5 present and 3 unread, the vectors grow
        // to 8 and rows 5 to 7 are filled.
        const std::size_t start = records.windows.size();
        const std::size_t n = static_cast<std::size_t>(windows);
        records.windows.resize(start + n);
        records.percents.resize(start + n);
        records.mental.resize(start + n);
        int32_t read = windows;
        if (!MathLibReadWindowInfoArr(engine_, records.windows.data() + start, &read, &status)) Check(status);
        // Set again before each read, because the previous export was given its address and may
        // have changed it.
        read = windows;
        if (!MathLibReadSpectralDataPercentsArr(engine_, records.percents.data() + start, &read, &status)) Check(status);
        read = windows;
        if (!MathLibReadMentalDataArr(engine_, records.mental.data() + start, &read, &status)) Check(status);
    }

    // Works like Call but drains under the same lock, so a Feed on another thread cannot take the
    // records this call produced.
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
        return records.ToArrays(false, width_);
    }

    // Null means closed. Written under mutex_ by Close.
    MathLib* engine_ = nullptr;
    bool bipolar_ = true;
    int64_t width_ = 2;
    // Samples accepted over the life of the engine, summed from what each call in Feed took.
    int64_t pushed_ = 0;
    // Kept between pushes to reuse its memory. The pointers lead into the caller's array, so they
    // mean nothing after the Feed that set them.
    std::vector<double*> rowPointers_;
    // Guards the engine, its stores and rowPointers_. Take it only after releasing the GIL.
    std::mutex mutex_;
};

// An engine export taking the engine, the arguments and the status, as a method.
template <auto Export, class... Arguments>
void Setter(Engine& engine, Arguments... arguments) {
    // The export is a template argument, so each instantiation is a separate function that
    // pybind11 binds as a method through its Engine& parameter. Setter<MathLibSetPrioritySide,
    // int32_t> runs MathLibSetPrioritySide(handle, side, status). The handle is read when Call
    // runs the lambda, thus under the lock.
    engine.Call([&](OpStatus* status) { return Export(engine.Handle(), arguments..., status); });
}

}  // namespace

void RegisterEngine(py::module_& m) {
    // Feed and ChannelStates return arrays of these structs, which need a registered dtype. The
    // member names become the field names in Python.
    PYBIND11_NUMPY_DTYPE(WindowInfo, endSample, state, source, flags, reserved);
    PYBIND11_NUMPY_DTYPE(ChannelState, quality, artifacted, artifactType, reserved);
    using namespace pybind11::literals;
    py::class_<Engine> engine(m, "Engine", "A MathLib handle (createMathLib ... freeMathLib).");
    // The keyword names are matched to the constructor's parameters by position, so both lists
    // must change together. The same holds for the arguments of each setter below.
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
        .def("feed", &Engine::Feed, "samples"_a, "with_states"_a = false)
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
    engine.def("set_calibration_length", &Setter<MathLibSetCallibrationLength, int32_t>, "seconds"_a)
        .def("start_calibration", &Setter<MathLibStartCalibration>)
        .def("set_mental_estimation_mode", &Setter<MathLibSetMentalEstimationMode, bool>, "on"_a)
        .def("set_priority_side", &Setter<MathLibSetPrioritySide, int32_t>, "side"_a)
        .def("set_skip_wins_after_artifact", &Setter<MathLibSetSkipWinsAfterArtifact, int32_t>, "windows"_a)
        .def("set_spect_normalization_by_bands_width", &Setter<MathLibSetSpectNormalizationByBandsWidth, bool>,
             "on"_a)
        .def("set_spect_normalization_by_coeffs", &Setter<MathLibSetSpectNormalizationByCoeffs, bool>, "on"_a)
        .def("set_squared_spectrum", &Setter<MathLibSetSquaredSpectrum, bool>, "on"_a)
        .def("set_weights_for_spectra", &Setter<MathLibSetWeightsForSpectra, double, double, double, double, double>,
             "delta"_a, "theta"_a, "alpha"_a, "beta"_a, "gamma"_a)
        .def("set_zero_spect_waves",
             &Setter<MathLibSetZeroSpectWaves, bool, int32_t, int32_t, int32_t, int32_t, int32_t>, "on"_a,
             "delta"_a, "theta"_a, "alpha"_a, "beta"_a, "gamma"_a)
        .def("set_hamming_win_spect", &Setter<MathLibSetHammingWinSpect>)
        .def("set_hanning_win_spect", &Setter<MathLibSetHanningWinSpect>)
        .def("use_internal_filters", &Setter<MathLibUseInternalFilters, bool>, "on"_a)
        .def("set_rate_matched_filters", &Setter<MathLibSetRateMatchedFilters, bool>, "on"_a);
}

}  // namespace QuelvanPython
