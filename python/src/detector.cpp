// quelvan._core.Detector: one ArtifactsMath handle. Detectors are not locked by
// the library; the GIL is kept during each call, so one detector is never used
// by two threads at once.
#include <cstring>
#include <vector>

#include "core.h"

namespace QuelvanPython {
namespace {

// Owns one detector handle and passes each method on to one export, or two for Events, turning
// failed statuses into exceptions through Check. Judge supplies the samples, while the other
// readers fetch what the detector itself holds.
class Detector {
public:
    Detector(int channel, int32_t samplingRate, int32_t processWinFreq, int32_t fftWindow) {
        OpStatus status{};
        detector_ = createArtifactsMath(channel, ArtifactSetting{samplingRate, processWinFreq, fftWindow}, &status);
        Check(status);
        // Catches a null handle that comes with a successful status, since a null detector_ is how
        // this class marks a closed object.
        if (detector_ == nullptr) throw CallFailed{1003, "createArtifactsMath returned no detector"};
    }
    // Two objects with one handle would each free it.
    Detector(const Detector&) = delete;
    Detector& operator=(const Detector&) = delete;
    ~Detector() {
        // The returned status is dropped because a destructor has no caller to report it to.
        if (detector_ != nullptr) freeArtifactsMath(detector_);
    }

    // Closing twice is harmless. The pointer is cleared before Check may throw, so the destructor
    // does not free the handle again after a reported failure.
    void Close() {
        if (detector_ == nullptr) return;
        const OpStatus status = freeArtifactsMath(detector_);
        detector_ = nullptr;
        Check(status);
    }
    bool Closed() const { return detector_ == nullptr; }

    // The band power threshold comes before the bad samples percentage here, the reverse of the
    // order in the Engine and BandPower constructors. All four are plain ints, so a swap would
    // compile unnoticed; the names in RegisterDetector follow this order.
    void Init(int amplitude, int bandPower, int badSamplesPercent, int qualityHistory) {
        Check(ArtifactsMathInit(detector_, amplitude, bandPower, badSamplesPercent, qualityHistory));
    }
    void InitFilters(int powerLine, int quarterRate) {
        Check(ArtifactsMathInitFilters(detector_, powerLine, quarterRate));
    }
    void SetRateMatchedFilters(bool on) { Check(ArtifactsMathSetRateMatchedFilters(detector_, on)); }
    void SetDetectByTotalPower(int threshold) {
        Check(ArtifactsMathSetArtifactDetectByTotalPower(detector_, threshold));
    }
    void SetHamming() { Check(ArtifactsMathSetHammingWinSpect(detector_)); }
    void SetHanning() { Check(ArtifactsMathSetHanningWinSpect(detector_)); }

    // Judges a copy of the samples (the library may change them in place): (artifacted, quality).
    py::tuple Judge(const DoubleArray& samples, bool information) {
        if (samples.ndim() != 1) throw py::value_error("a window is a one-dimensional array of samples");
        // The export takes the length as an int, and the cast below would garble a larger one.
        if (samples.shape(0) > INT32_MAX) throw py::value_error("a window holds at most 2**31 - 1 samples");
        // DoubleArray is contiguous, so one pointer range covers the window. The vector keeps its
        // capacity, so later windows of the same length need no allocation.
        window_.assign(samples.data(), samples.data() + samples.shape(0));
        bool artifacted = false;
        int32_t quality = 0;
        Check(ArtifactsMathIsArtifactedWin(&artifacted, &quality, detector_, window_.data(),
                                           static_cast<int>(window_.size()), information));
        return py::make_tuple(artifacted, quality);
    }

    py::tuple CurrentEvent() {
        ArtifactInfo info{};
        Check(ArtifactsMathReadArtifactInfo(detector_, &info));
        return py::make_tuple(info.position, info.isArtifacted, info.artifactType);
    }

    // Asks for the number of events, reads them into a vector, then copies them into a structured
    // array that Python owns.
    py::array_t<ArtifactInfo> Events() {
        int32_t size = 0;
        Check(ArtifactsMathReadArtifactInfoArrSize(&size, detector_));
        // The spare element keeps the vector from being empty, so data() points to real storage
        // even when the size is 0.
        std::vector<ArtifactInfo> infos(static_cast<std::size_t>(size) + 1);
        uint32_t count = 0;
        Check(ArtifactsMathReadArtifactInfoArr(detector_, infos.data(), &count));
        // Sized by the count the read reported, not by the size asked for earlier, so unused
        // elements never reach Python.
        py::array_t<ArtifactInfo> out(static_cast<py::ssize_t>(count));
        if (count > 0) std::memcpy(out.mutable_data(), infos.data(), count * sizeof(ArtifactInfo));
        return out;
    }

    double TotalPower() {
        double total = 0.0;
        Check(ArtifactsMathGetTotalPower(detector_, &total));
        return total;
    }

    void ClearEvents() { Check(ArtifactsMathClearData(detector_)); }

private:
    ArtifactsMath* detector_ = nullptr;
    // Scratch copy for Judge, overwritten by each call.
    std::vector<double> window_;
};

}  // namespace

void RegisterDetector(py::module_& m) {
    // Registers the struct as a NumPy dtype, which py::array_t<ArtifactInfo> in Events depends on.
    // The listed members become the field names seen in Python.
    PYBIND11_NUMPY_DTYPE(ArtifactInfo, position, isArtifacted, artifactType);
    using namespace pybind11::literals;
    // Names are attached to parameters by position, so each list must keep the order of its
    // method. Only the constructor insists on keywords.
    py::class_<Detector>(m, "Detector", "An ArtifactsMath handle (createArtifactsMath ... freeArtifactsMath).")
        .def(py::init<int, int32_t, int32_t, int32_t>(), py::kw_only(), "channel"_a, "sampling_rate"_a,
             "process_win_freq"_a, "fft_window"_a)
        .def("close", &Detector::Close)
        .def_property_readonly("closed", &Detector::Closed)
        .def("init", &Detector::Init, "amplitude_threshold"_a, "band_power_threshold"_a, "bad_samples_percent"_a,
             "quality_history_length"_a)
        .def("init_filters", &Detector::InitFilters, "power_line_frequency"_a, "quarter_rate_band_stop"_a)
        .def("set_rate_matched_filters", &Detector::SetRateMatchedFilters, "on"_a)
        .def("set_detect_by_total_power", &Detector::SetDetectByTotalPower, "total_power_threshold"_a)
        .def("set_hamming_win_spect", &Detector::SetHamming)
        .def("set_hanning_win_spect", &Detector::SetHanning)
        .def("judge", &Detector::Judge, "samples"_a, "information"_a = false)
        .def("current_event", &Detector::CurrentEvent)
        .def("events", &Detector::Events)
        .def("total_power", &Detector::TotalPower)
        .def("clear_events", &Detector::ClearEvents);
}

}  // namespace QuelvanPython
