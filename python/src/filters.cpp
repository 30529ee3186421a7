// quelvan._core.Filter, FilterList and bank(): TFilter and TFilterList handles.
// Filter exports report failure by a flag only; a set flag raises QuelvanError
// with code 1 and a message naming the export and what it was given. Filters
// are not locked by the library; the GIL is kept during each call.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <type_traits>
#include <utility>
#include <vector>

#include "core.h"

namespace QuelvanPython {
namespace {

// Blocks of at most this many samples per call (the exports count in int32).
constexpr int64_t kLongestBlock = std::numeric_limits<int32_t>::max() / 2;

// The copy matters as well as the shape check: the exports filter in place, so they overwrite this
// vector and leave the caller's array as it was. A zero-length array passes and gives an empty
// vector.
std::vector<double> Samples(const DoubleArray& samples) {
    if (samples.ndim() != 1) throw py::value_error("samples must be a one-dimensional array");
    return std::vector<double>(samples.data(), samples.data() + samples.shape(0));
}

// Allocates a new array and copies into it, so the result does not depend on the vector, which
// dies with the calling method. An empty vector skips the memcpy because its data() may be null.
py::array_t<double> ToArray(const std::vector<double>& values) {
    py::array_t<double> out(static_cast<py::ssize_t>(values.size()));
    if (!values.empty()) std::memcpy(out.mutable_data(), values.data(), values.size() * sizeof(double));
    return out;
}

// Joins the parts through one stream in the order given, with no separators, so the callers put
// the spaces and commas into their own literals.
template <class... Parts>
std::string Describe(const Parts&... parts) {
    std::ostringstream text;
    // The stream's default of 6 significant digits would show 1234567.5 as 1.23457e+06; with 12 it
    // appears in full, and 50.0 still prints as 50.
    text.precision(12);
    (text << ... << parts);
    return text.str();
}

// Runs an export that takes its error flag last (call(&flag)); a set flag raises QuelvanError code 1 naming
// the export, and saying so when a handle it was given is closed (null).
template <class Export>
auto Flagged(const char* exportName, bool handlesOpen, Export&& call) {
    bool flag = false;
    // Captures the flag by reference, so it sees the value the export left there. It must run
    // after the call; the message is put together on success too, as the argument is built before
    // CheckFlag looks at the flag.
    auto fail = [&] {
        CheckFlag(flag, std::string(exportName) + (handlesOpen ? " failed" : " refused a closed handle"));
    };
    // A void result cannot be stored in a variable, so such exports need their own branch. The
    // decltype only inspects the type and does not run the call.
    if constexpr (std::is_void_v<decltype(call(&flag))>) {
        call(&flag);
        fail();
    } else {
        // The result is held until the flag has been checked, so the value of a failed call never
        // reaches the caller.
        auto result = call(&flag);
        fail();
        return result;
    }
}

// Sole owner of one TFilter handle; null means closed. Apart from Close and the destructor, the
// methods do not test for null themselves: they hand the pointer on to the export, and Run uses
// the null only to choose the wording of the error.
class Filter {
    TFilter* filter_ = nullptr;

    // Runs a filter export (its flag last) on this filter.
    template <class Export>
    auto Run(const char* exportName, Export&& call) {
        return Flagged(exportName, filter_ != nullptr, std::forward<Export>(call));
    }

public:
    // Takes over the handle: from here on this object deletes it, so the caller must not.
    explicit Filter(TFilter* filter) : filter_(filter) {}
    // A copy would hold the same pointer, and both destructors would delete it.
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;
    ~Filter() {
        // Destructors are noexcept by default, so raising here would end the process; the delete
        // is therefore made without a flag and a failure goes unreported. Call Close to have one
        // raised.
        if (filter_ != nullptr) delete_TFilter(filter_, nullptr);
    }

    static std::unique_ptr<Filter> FromText(const std::string& text) {
        // The lambda runs inside Made, before this function returns, so the references it captures
        // and the pointer from c_str() are still valid when the export reads them.
        return Made([&](bool* flag) { return create_custom_TFilter(text.c_str(), flag); },
                    "create_custom_TFilter refused the coefficient text");
    }
    static std::unique_ptr<Filter> FromFile(const std::string& path) {
        return Made([&](bool* flag) { return create_custom_TFilter_FromFile(path.c_str(), flag); },
                    Describe("create_custom_TFilter_FromFile could not read a coefficient text from ", path));
    }
    static std::unique_ptr<Filter> Fir(const std::string& text) {
        return Made([&](bool* flag) { return create_custom_FIR_Filter(text.c_str(), flag); },
                    "create_custom_FIR_Filter refused the FIR text (its first index must be a number from 1 to "
                    "1048575)");
    }
    static std::unique_ptr<Filter> Adaptive(int32_t taps, int32_t sampleRate, int32_t interferenceFrequency,
                                            double amplitude, double stepSize, int32_t decimation) {
        // Filled by position, so the order of the values must follow the order of the fields in
        // AdaptiveFIRParam. Several neighbours share a type, and a swap among them would still
        // compile.
        const AdaptiveFIRParam param{taps, sampleRate, interferenceFrequency, amplitude, stepSize, decimation};
        return Made([&](bool* flag) { return create_adaptive_FIR_Filter(&param, flag); },
                    Describe("create_adaptive_FIR_Filter refused the canceller: taps ", taps, ", sample rate ",
                             sampleRate, " Hz, interference ", interferenceFrequency, " Hz, amplitude ", amplitude,
                             ", step size ", stepSize, ", decimation ", decimation));
    }
    static std::unique_ptr<Filter> ByParam(int type, int32_t sampleRate, double frequency) {
        // The cast does not check that the number names a FilterType; whatever Python passed goes
        // on to the export, and a refusal shows the original integer in the message.
        const FilterParam param{static_cast<FilterType>(type), sampleRate, frequency};
        return Made([&](bool* flag) { return create_TFilter_by_param(&param, flag); },
                    Describe("create_TFilter_by_param found no bank filter of type ", type, ", sample rate ",
                             sampleRate, " Hz, frequency ", frequency, " Hz"));
    }
    static std::unique_ptr<Filter> Butterworth(int type, int32_t order, double sampleRate, double lowHz,
                                               double highHz) {
        const ButterworthParam param{static_cast<FilterType>(type), order, sampleRate, lowHz, highHz};
        return Made([&](bool* flag) { return create_TFilter_butterworth(&param, flag); },
                    Describe("create_TFilter_butterworth refused the design: type ", type, ", order ", order,
                             ", sample rate ", sampleRate, " Hz, low ", lowHz, " Hz, high ", highHz, " Hz"));
    }

    void Close() {
        if (filter_ == nullptr) return;
        // The member is cleared before the delete, so if the delete raises, neither a second Close
        // nor the destructor will delete the same handle again.
        TFilter* filter = std::exchange(filter_, nullptr);
        // Calls Flagged directly, as Run would look at filter_, already null here, and report a
        // failed delete as a closed handle.
        Flagged("delete_TFilter", true, [&](bool* flag) { delete_TFilter(filter, flag); });
    }
    bool Closed() const { return filter_ == nullptr; }

    int32_t Id() { return Run("getID_TFilter", [&](bool* flag) { return getID_TFilter(filter_, flag); }); }

    double FilterSample(double sample) {
        return Run("TFilter_Filter", [&](bool* flag) { return TFilter_Filter(filter_, sample, flag); });
    }

    // A decimating canceller may return fewer samples than it was given.
    py::array_t<double> FilterArray(const DoubleArray& samples) {
        // Works within this one buffer: each block is filtered in place and its output is then
        // moved down against the output of the blocks before it. An empty input runs no block and
        // returns an empty array without calling the export.
        std::vector<double> data = Samples(samples);
        std::size_t written = 0;
        for (std::size_t start = 0; start < data.size();) {
            // Keeps the length within int32. For example, 2000000000 samples go through as one
            // block of 1073741823 and one of 926258177, in order and on the same filter.
            const int64_t length = std::min<int64_t>(static_cast<int64_t>(data.size() - start), kLongestBlock);
            // Goes in as the number of samples given and comes back as the number produced, so it
            // is kept apart from length, which is still needed to step over the input.
            int32_t count = static_cast<int32_t>(length);
            Run("TFilter_Filter_array",
                [&](bool* flag) { TFilter_Filter_array(filter_, data.data() + start, &count, flag); });
            // If the first block gave back 268435455 samples, the second block's output moves from
            // index 1073741823 down to 268435455. Source and target may overlap, which memmove
            // allows and memcpy does not. When nothing was dropped, the block is moved onto
            // itself.
            std::memmove(data.data() + written, data.data() + start, static_cast<std::size_t>(count) * sizeof(double));
            written += static_cast<std::size_t>(count);
            // Advances by the input consumed, not by count; using count would filter leftovers of
            // this block again.
            start += static_cast<std::size_t>(length);
        }
        // Cuts off what lies behind the last output sample, which is stale data once a block has
        // returned fewer samples than it took.
        data.resize(written);
        return ToArray(data);
    }

    void SetParams(const std::string& text) {
        Run("TFilter_SetParams (IIR filters only)",
            [&](bool* flag) { TFilter_SetParams(filter_, text.c_str(), flag); });
    }
    // Sized first (size 0), then written; the text cannot change between the two calls (the GIL is held).
    std::string CoefficientText() {
        const char* name = "TFilter_GetCoefficientText (IIR and FIR filters with coefficients only)";
        const int32_t length =
            Run(name, [&](bool* flag) { return TFilter_GetCoefficientText(filter_, nullptr, 0, flag); });
        // One byte more than the reported length, for the terminating null. A text of 20
        // characters gets a 21-byte buffer, 21 is passed as its size, and the resize below trims
        // it back to 20.
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        Run(name, [&](bool* flag) { return TFilter_GetCoefficientText(filter_, text.data(), length + 1, flag); });
        text.resize(static_cast<std::size_t>(length));
        return text;
    }
    void ClearParams() { Run("TFilter_ClearParams", [&](bool* flag) { TFilter_ClearParams(filter_, flag); }); }
    void Reset() { Run("TFilter_Reset", [&](bool* flag) { TFilter_Reset(filter_, flag); }); }
    void FreezeWeights(bool freeze) {
        Run("adaptive_filter_freeze_weights",
            [&](bool* flag) { adaptive_filter_freeze_weights(filter_, freeze, flag); });
    }

    // Lends the pointer without giving up ownership; it is null after Close, so FilterList checks
    // Closed for its error text.
    TFilter* Handle() const { return filter_; }

private:
    // Runs a create export with a fresh flag; a set flag or no filter raises.
    template <class Create>
    static std::unique_ptr<Filter> Made(Create&& create, const std::string& what) {
        bool flag = false;
        TFilter* filter = create(&flag);
        if (flag || filter == nullptr) {
            // An export may set the flag and still return a filter; no Filter owns it yet, so it
            // is deleted here before the raise, or it would leak.
            if (filter != nullptr) delete_TFilter(filter, nullptr);
            CheckFlag(true, what);
        }
        return std::make_unique<Filter>(filter);
    }
};

// Owns one TFilterList handle under the same rules as Filter: null means closed, copying is
// barred, and the handle is cleared before it is deleted. Filters come in by reference and stay
// owned by their Filter objects on this side.
class FilterList {
    TFilterList* list_ = nullptr;

    // Runs a list export (its flag last) on this list, and on a filter too (With).
    template <class Export>
    auto Run(const char* exportName, Export&& call) {
        return Flagged(exportName, list_ != nullptr, std::forward<Export>(call));
    }
    // Either handle being closed gives the same "refused a closed handle" wording, so the message
    // does not tell whether the list or the filter was the closed one.
    template <class Export>
    auto With(const char* exportName, const Filter& filter, Export&& call) {
        return Flagged(exportName, list_ != nullptr && !filter.Closed(), std::forward<Export>(call));
    }

public:
    FilterList() {
        bool flag = false;
        list_ = create_TFilterList(&flag);
        // A null list counts as a failure even when the flag stayed clear, so a constructed
        // FilterList starts out open.
        CheckFlag(flag || list_ == nullptr, "create_TFilterList failed");
    }
    FilterList(const FilterList&) = delete;
    FilterList& operator=(const FilterList&) = delete;
    ~FilterList() {
        if (list_ != nullptr) delete_TFilterList(list_, nullptr);
    }

    void Close() {
        if (list_ == nullptr) return;
        TFilterList* list = std::exchange(list_, nullptr);
        Flagged("delete_TFilterList", true, [&](bool* flag) { delete_TFilterList(list, flag); });
    }
    bool Closed() const { return list_ == nullptr; }

    void Add(const Filter& filter) {
        With("TFilterList_AddFilter", filter,
             [&](bool* flag) { TFilterList_AddFilter(list_, filter.Handle(), flag); });
    }
    bool Contains(const Filter& filter) {
        return With("TFilterList_Contains_Filter", filter,
                    [&](bool* flag) { return TFilterList_Contains_Filter(list_, filter.Handle(), flag); });
    }
    void Remove(const Filter& filter) {
        With("TFilterList_Delete_TFilter", filter,
             [&](bool* flag) { TFilterList_Delete_TFilter(list_, filter.Handle(), flag); });
    }
    void Reset() { Run("TFilterList_ResetFilters", [&](bool* flag) { TFilterList_ResetFilters(list_, flag); }); }
    void FreezeWeights(bool freeze) {
        Run("TFilterList_FreezeWeights", [&](bool* flag) { TFilterList_FreezeWeights(list_, freeze, flag); });
    }
    void Clear() { Run("TFilter_List_ClearFilters", [&](bool* flag) { TFilter_List_ClearFilters(list_, flag); }); }
    double FilterSample(double sample) {
        return Run("TFilterList_Filter", [&](bool* flag) { return TFilterList_Filter(list_, sample, flag); });
    }
    // Unlike Filter::FilterArray, the length is passed by value and no count comes back, so the
    // blocks stay where they are and the result has as many samples as the input.
    py::array_t<double> FilterArray(const DoubleArray& samples) {
        std::vector<double> data = Samples(samples);
        for (std::size_t start = 0; start < data.size();) {
            const int64_t length = std::min<int64_t>(static_cast<int64_t>(data.size() - start), kLongestBlock);
            Run("TFilterList_Filter_array", [&](bool* flag) {
                TFilterList_Filter_array(list_, data.data() + start, static_cast<int32_t>(length), flag);
            });
            start += static_cast<std::size_t>(length);
        }
        return ToArray(data);
    }
};

// Asks for the count first, then has the export fill a buffer of that size.
py::array_t<FilterParam> Bank() {
    const int32_t count = Flagged("get_preinstalled_iir_filter_count", true, [](bool* flag) {
        int32_t n = 0;
        get_preinstalled_iir_filter_count(&n, flag);
        return n;
    });
    // A negative count is treated as an empty bank; converted to size_t unclamped, -1 would become
    // a huge size and the allocation would throw.
    std::vector<FilterParam> entries(static_cast<std::size_t>(std::max(count, 0)));
    if (!entries.empty()) {
        // The export is given only a pointer and no capacity, so the buffer must already hold the
        // full count of entries.
        Flagged("get_preinstalled_iir_filter_list", true,
                [&](bool* flag) { get_preinstalled_iir_filter_list(entries.data(), flag); });
    }
    py::array_t<FilterParam> out(static_cast<py::ssize_t>(entries.size()));
    // Copies whole structs as raw bytes, which relies on the NumPy dtype describing the same
    // memory layout as FilterParam.
    if (!entries.empty()) std::memcpy(out.mutable_data(), entries.data(), entries.size() * sizeof(FilterParam));
    return out;
}

}  // namespace

void RegisterFilters(py::module_& m) {
    // Must run before Bank makes its first array, since pybind11 looks up the dtype registered
    // here. The field names become the column names seen in Python.
    PYBIND11_NUMPY_DTYPE(FilterParam, type, sampleRate, frequency);
    using namespace pybind11::literals;
    // No init is bound, so Python gets a Filter only from the static factories, whose unique_ptr
    // passes ownership to the Python object. The factories taking several numbers are
    // keyword-only, so values cannot be swapped by position.
    py::class_<Filter>(m, "Filter", "A TFilter handle (create_* ... delete_TFilter).")
        .def_static("from_text", &Filter::FromText, "text"_a)
        .def_static("from_file", &Filter::FromFile, "path"_a)
        .def_static("fir", &Filter::Fir, "text"_a)
        .def_static("adaptive", &Filter::Adaptive, py::kw_only(), "taps"_a, "sample_rate"_a,
                    "interference_frequency"_a, "amplitude"_a, "step_size"_a, "decimation"_a)
        .def_static("by_param", &Filter::ByParam, py::kw_only(), "type"_a, "sample_rate"_a, "frequency"_a)
        .def_static("butterworth", &Filter::Butterworth, py::kw_only(), "type"_a, "order"_a, "sample_rate"_a,
                    "low_hz"_a, "high_hz"_a)
        .def("close", &Filter::Close)
        .def_property_readonly("closed", &Filter::Closed)
        .def("id", &Filter::Id)
        .def("filter_sample", &Filter::FilterSample, "sample"_a)
        .def("filter_array", &Filter::FilterArray, "samples"_a)
        .def("set_params", &Filter::SetParams, "text"_a)
        .def("clear_params", &Filter::ClearParams)
        .def("coefficient_text", &Filter::CoefficientText)
        .def("reset", &Filter::Reset)
        .def("freeze_weights", &Filter::FreezeWeights, "freeze"_a);
    py::class_<FilterList>(m, "FilterList", "A TFilterList handle (create_TFilterList ... delete_TFilterList).")
        .def(py::init<>())
        .def("close", &FilterList::Close)
        .def_property_readonly("closed", &FilterList::Closed)
        .def("add", &FilterList::Add, "filter"_a)
        .def("contains", &FilterList::Contains, "filter"_a)
        .def("remove", &FilterList::Remove, "filter"_a)
        .def("reset", &FilterList::Reset)
        .def("freeze_weights", &FilterList::FreezeWeights, "freeze"_a)
        .def("clear", &FilterList::Clear)
        .def("filter_sample", &FilterList::FilterSample, "sample"_a)
        .def("filter_array", &FilterList::FilterArray, "samples"_a);
    m.def("bank", &Bank, "The preinstalled filter bank (get_preinstalled_iir_filter_list).");
}

}  // namespace QuelvanPython
