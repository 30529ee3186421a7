// The module quelvan._core: the library's version, the error translator and
// the families of the C interface (engine, detector, filters, band power) and
// the rules of the settings.
#include "core.h"

namespace QuelvanPython {
namespace {

// (major, minor, patch) of the loaded library.
py::tuple Version() {
    int32_t major = 0, minor = 0, patch = 0;
    QuelvanGetVersion(&major, &minor, &patch);
    return py::make_tuple(major, minor, patch);
}

}  // namespace
}  // namespace QuelvanPython

PYBIND11_MODULE(_core, m) {
    namespace py = pybind11;
    using namespace QuelvanPython;
    m.doc() = "The C interface of libQuelvan-x64.so, one class per handle (internal: use the quelvan package).";
    m.def("version", &Version, "The loaded library's version, (major, minor, patch) (QuelvanGetVersion).");
    m.attr("HEADER_VERSION") = py::make_tuple(QUELVAN_VERSION_MAJOR, QUELVAN_VERSION_MINOR, QUELVAN_VERSION_PATCH);
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) std::rethrow_exception(thrown);
        } catch (const CallFailed& failure) {
            py::object error_class = py::module_::import("quelvan.errors").attr("QuelvanError");
            py::object error = error_class(failure.code, failure.message);
            PyErr_SetObject(error_class.ptr(), error.ptr());
        }
    });
    RegisterEngine(m);
    RegisterDetector(m);
    RegisterFilters(m);
    RegisterBandPower(m);
    RegisterSettings(m);
}
