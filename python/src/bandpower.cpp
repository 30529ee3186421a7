// quelvan._core.BandPower: one BandPowerAnalyzer handle. Analysers are not
// locked by the library; a push runs with the GIL released while the object
// is marked busy, so no other thread uses it meanwhile.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include <pybind11/stl.h>

#include "core.h"

namespace QuelvanPython {
namespace {

// The records of a push as columns, bands in the analyser's order.
struct Columns {
    // Index i means the same record in every column: Drain appends one value per record to the
    // scalar columns and bands_ values to absolute and relative.
    std::vector<int64_t> endSample;
    std::vector<int32_t> channel;
    std::vector<int32_t> artifacted;
    std::vector<int32_t> quality;
    std::vector<int32_t> artifactType;
    std::vector<double> total;
    // Stored flat, record after record: with 3 bands, record 2 holds values 6 to 8. This is the
    // layout ToDict needs to copy it straight into an (n, bands) array.
    std::vector<double> absolute;  // records x bands
    std::vector<double> relative;  // records x bands
    // Stays empty when spectra are not kept, and ToDict then leaves the key out of the dict.
    std::vector<double> spectra;   // records x bins, with keep_spectra
};

// Copies a column into a new NumPy array, so the caller must hold the GIL. The product of shape
// must equal values.size(), because the copy length comes from the vector: 4 records of 3 bands
// need shape {4, 3} and 12 values.
template <class T>
py::array_t<T> ToArray(const std::vector<T>& values, std::vector<py::ssize_t> shape) {
    py::array_t<T> out(shape);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!values.empty()) std::memcpy(out.mutable_data(), values.data(), values.size() * sizeof(T));
    return out;
}

// Owns one analyser handle from construction until Close or the destructor. Push checks its input,
// releases the GIL, alternates between pushing and Drain, and builds the dict once the GIL is
// back. While it runs, busy_ makes a second Push or a Close raise an error at once instead of
// waiting.
class BandPower {
public:
    BandPower(int32_t samplingRate, int32_t channelCount, int32_t windowSamples, int32_t stepSamples,
              int32_t windowFunction, int32_t segmentSamples, double totalLowHz, double totalHighHz,
              const std::vector<std::pair<double, double>>& bands, bool keepSpectra, int32_t amplitudeThreshold,
              int32_t badSamplesPercent, int32_t bandPowerThreshold, int32_t totalPowerThreshold,
              int32_t sequenceSeconds, bool detectByTotalPower, bool useHanning, bool useHamming,
              int32_t qualityHistoryLength) {
        // Value initialisation zeroes the whole setting, so band slots that are not filled below
        // stay zero.
        BandPowerSetting s{};
        s.samplingRate = samplingRate;
        s.channelCount = channelCount;
        s.windowSamples = windowSamples;
        s.stepSamples = stepSamples;
        s.windowFunction = windowFunction;
        s.segmentSamples = segmentSamples;
        s.totalLowHz = totalLowHz;
        s.totalHighHz = totalHighHz;
        // More bands than the record holds: the count alone makes the library refuse them.
        s.bandCount = static_cast<int32_t>(std::min<std::size_t>(bands.size(), INT32_MAX));
        // The copy stops at the end of s.bands even when bandCount is larger, so an oversized list
        // cannot write past the array before the library sees the count.
        const std::size_t held = std::min(bands.size(), std::size(s.bands));
        for (std::size_t i = 0; i < held; ++i) s.bands[i] = PowerBand{bands[i].first, bands[i].second};
        s.keepSpectra = keepSpectra ? 1 : 0;
        // The values are matched to fields by position. Many neighbours have the same type, so a
        // swapped pair would compile without complaint.
        s.artifacts = ArtifactDetectSetting{amplitudeThreshold, badSamplesPercent, bandPowerThreshold,
                                            totalPowerThreshold, sequenceSeconds, detectByTotalPower,
                                            useHanning, useHamming, qualityHistoryLength};
        OpStatus status{};
        analyzer_ = createBandPowerAnalyzer(&s, &status);
        // The casts below come after this check, so they see only settings the library accepted. A
        // negative int32_t would become a huge std::size_t.
        Check(status);
        channels_ = static_cast<std::size_t>(channelCount);
        stepSamples_ = static_cast<std::size_t>(stepSamples);
        bands_ = static_cast<std::size_t>(s.bandCount);
        keepSpectra_ = keepSpectra;
        int32_t bins = 0;
        // The bin count is fetched once here because Reserve, Drain and ToDict all use it as the
        // width of a spectrum row.
        Check(Status([&](OpStatus* st) { return BandPowerSpectrumLength(analyzer_, &bins, &binWidth_, st); }));
        bins_ = static_cast<std::size_t>(bins);
    }
    // A copy would hold the same handle, and both destructors would free it.
    BandPower(const BandPower&) = delete;
    BandPower& operator=(const BandPower&) = delete;
    ~BandPower() {
        // A destructor cannot report a failure by throwing, so no status is requested. After Close
        // the pointer is null and nothing is freed twice.
        if (analyzer_ != nullptr) freeBandPowerAnalyzer(analyzer_, nullptr);
    }

    // Closing an already closed object does nothing.
    void Close() {
        if (analyzer_ == nullptr) return;
        // A running push uses the handle without the GIL, so freeing it now would pull it away
        // from that thread.
        if (busy_) throw py::value_error("the analyser is in use by another thread");
        OpStatus status{};
        freeBandPowerAnalyzer(analyzer_, &status);
        // Cleared before the check, so that a reported failure does not leave the destructor a
        // handle to free again.
        analyzer_ = nullptr;
        Check(status);
    }
    bool Closed() const { return analyzer_ == nullptr; }

    // Answers from the values cached at construction, so it also works after Close.
    py::tuple SpectrumLength() const { return py::make_tuple(bins_, binWidth_); }

    // Pushes samples (channels x n, volts) to the end, reading the records
    // (and spectra) whenever the store stops the push and once at the end.
    py::dict Push(const DoubleArray& samples) {
        if (analyzer_ == nullptr) throw py::value_error("the analyser is closed");
        // The row pointers are built from channels_, not from the array, so a different first
        // dimension would make them miss or overrun rows.
        if (samples.ndim() != 2 || static_cast<std::size_t>(samples.shape(0)) != channels_)
            throw py::value_error("samples must be a two-dimensional array of shape (channels, samples)");
        // The GIL stays held from this test until busy_ is set, so two threads cannot both get
        // through.
        if (busy_) throw py::value_error("the analyser is in use by another thread");
        const std::size_t count = static_cast<std::size_t>(samples.shape(1));
        const double* first = samples.data();  // C order: channel c starts c x count values on
        std::vector<const double*> rows(channels_);
        Columns columns;
        // For 2 channels, 1000 samples and a step of 250 this reserves 2 x (4 + 1) = 10 records.
        // It only saves reallocations; the columns can still grow beyond it.
        Reserve(columns, channels_ * (count / stepSamples_ + 1));
        OpStatus status{};
        bool ok = true;
        busy_ = true;
        {
            // No Python object may be created or changed in this block. Drain touches only vectors
            // and the C interface, and the samples argument keeps the array alive.
            py::gil_scoped_release release;
            std::size_t done = 0;
            // The body runs at least once, so an empty push still calls the library and drains any
            // unread records.
            do {
                // Moves each channel past the samples already taken: with 2 channels of 500
                // samples and 200 taken, the rows start at values 200 and 700.
                for (std::size_t c = 0; c < channels_; ++c) rows[c] = first + c * count + done;
                std::size_t taken = 0;
                // A failed push skips Drain, and a failure of either ends the loop with its
                // details in status.
                ok = BandPowerPushData(analyzer_, rows.data(), count - done, &taken, &status) && Drain(columns, status);
                done += taken;
            } while (ok && done < count);
        }
        // Reset before Check can throw; otherwise one failed push would leave the object marked
        // busy for good.
        busy_ = false;
        Check(status);
        return ToDict(columns);
    }

private:
    // Gives a call its own status and returns it for Check. The call's return value is ignored, so
    // success is judged by the status alone.
    template <class Call>
    static OpStatus Status(Call&& call) {
        OpStatus status{};
        call(&status);
        return status;
    }

    // Room for about `records` records: the windows a push completes, at most one more.
    void Reserve(Columns& columns, std::size_t records) const {
        columns.endSample.reserve(records);
        columns.channel.reserve(records);
        columns.artifacted.reserve(records);
        columns.quality.reserve(records);
        columns.artifactType.reserve(records);
        columns.total.reserve(records);
        columns.absolute.reserve(records * bands_);
        columns.relative.reserve(records * bands_);
        if (keepSpectra_) columns.spectra.reserve(records * bins_);
    }

    // Moves every unread record (and spectrum) into the columns.
    bool Drain(Columns& columns, OpStatus& status) {
        int32_t records = 0, spectra = 0;
        if (!BandPowerUnread(analyzer_, &records, &spectra, &status)) return false;
        // Keeps its capacity between drains, so repeated pushes seldom allocate.
        buffer_.resize(static_cast<std::size_t>(records));
        // Passed by address; the loop below goes by the value it holds after the call, not by the
        // size of the buffer.
        int32_t read = records;
        if (!BandPowerReadRecords(analyzer_, buffer_.data(), &read, &status)) return false;
        for (int32_t i = 0; i < read; ++i) {
            const BandPowerRecord& r = buffer_[static_cast<std::size_t>(i)];
            columns.endSample.push_back(r.endSample);
            columns.channel.push_back(r.channel);
            columns.artifacted.push_back(r.artifacted);
            columns.quality.push_back(r.quality);
            columns.artifactType.push_back(r.artifactType);
            columns.total.push_back(r.total);
            // Takes only the first bands_ entries of the record's array, which keeps every row
            // equally wide.
            columns.absolute.insert(columns.absolute.end(), r.absolute, r.absolute + bands_);
            columns.relative.insert(columns.relative.end(), r.relative, r.relative + bands_);
        }
        if (keepSpectra_ && spectra > 0) {
            // The old size is kept as an offset because resize may move the storage. With 258
            // values present, 2 spectra of 129 bins are written from value 258 on.
            const std::size_t start = columns.spectra.size();
            columns.spectra.resize(start + static_cast<std::size_t>(spectra) * bins_);
            if (!BandPowerReadSpectra(analyzer_, columns.spectra.data() + start, &spectra, &status)) return false;
        }
        return true;
    }

    // Builds Python objects, so Push calls it only after the GIL has been taken back.
    py::dict ToDict(const Columns& c) const {
        const py::ssize_t n = static_cast<py::ssize_t>(c.endSample.size());
        const py::ssize_t bands = static_cast<py::ssize_t>(bands_);
        py::dict out;
        out["end_sample"] = ToArray(c.endSample, {n});
        out["channel"] = ToArray(c.channel, {n});
        out["artifacted"] = ToArray(c.artifacted, {n});
        out["quality"] = ToArray(c.quality, {n});
        out["artifact_type"] = ToArray(c.artifactType, {n});
        out["total"] = ToArray(c.total, {n});
        out["absolute"] = ToArray(c.absolute, {n, bands});
        out["relative"] = ToArray(c.relative, {n, bands});
        // The copy fills the shape exactly only if the spectra match the records one to one.
        if (keepSpectra_) out["spectra"] = ToArray(c.spectra, {n, static_cast<py::ssize_t>(bins_)});
        return out;
    }

    // Null means closed; Push, Close and the destructor all test for it.
    BandPowerAnalyzer* analyzer_ = nullptr;
    std::size_t channels_ = 0;
    std::size_t stepSamples_ = 1;  // above 0: the library refuses a step of 0
    std::size_t bands_ = 0;
    std::size_t bins_ = 0;
    double binWidth_ = 0.0;
    bool keepSpectra_ = false;
    std::vector<BandPowerRecord> buffer_;
    bool busy_ = false;  // a push runs without the GIL; read and written with it held
};

}  // namespace

// The names given to init are bound by position, so their order must follow the constructor's
// parameters. Python callers must pass them as keywords, which keeps the many numbers of equal
// type from being mixed up.
void RegisterBandPower(py::module_& m) {
    py::class_<BandPower>(m, "BandPower", "A BandPowerAnalyzer handle (createBandPowerAnalyzer).")
        .def(py::init<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, double, double,
                      const std::vector<std::pair<double, double>>&, bool, int32_t, int32_t, int32_t, int32_t,
                      int32_t, bool, bool, bool, int32_t>(),
             py::kw_only(), py::arg("sampling_rate"), py::arg("channel_count"), py::arg("window_samples"),
             py::arg("step_samples"), py::arg("window_function"), py::arg("segment_samples"),
             py::arg("total_low_hz"), py::arg("total_high_hz"), py::arg("bands"), py::arg("keep_spectra"),
             py::arg("amplitude_threshold"), py::arg("bad_samples_percent"), py::arg("band_power_threshold"),
             py::arg("total_power_threshold"), py::arg("sequence_seconds"), py::arg("detect_by_total_power"),
             py::arg("use_hanning"), py::arg("use_hamming"), py::arg("quality_history_length"))
        .def("push", &BandPower::Push, py::arg("samples"),
             "BandPowerPushData until every sample is taken, draining the records (BandPowerReadRecords, "
             "BandPowerReadSpectra) as the store fills: a dict of columns.")
        .def("spectrum_length", &BandPower::SpectrumLength,
             "BandPowerSpectrumLength: (bins, bin width in Hz).")
        .def("close", &BandPower::Close, "freeBandPowerAnalyzer; later calls of push raise ValueError.")
        .def_property_readonly("closed", &BandPower::Closed);
}

}  // namespace QuelvanPython
