// Shared pieces of the binding quelvan._core: failures of the C interface
// turned into quelvan.QuelvanError, and the registration functions of the
// three families. The binding includes only the public header and calls only
// its exports, so Python sees what any C host sees.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "quelvan.h"

namespace QuelvanPython {

namespace py = pybind11;

// A failed call of the C interface: the OpStatus's code and message, or code 1
// and a text naming what a filter export refused. The module's translator
// raises it as quelvan.errors.QuelvanError(code, message).
struct CallFailed {
    uint32_t code;
    std::string message;
};

// Throws CallFailed for a failed status.
inline void Check(const OpStatus& status) {
    if (!status.success) throw CallFailed{status.errorCode, std::string(status.message)};
}

// Throws CallFailed (code 1, the message) when a filter export set its flag.
inline void CheckFlag(bool errorFlag, const std::string& message) {
    if (errorFlag) throw CallFailed{1, message};
}

// A float64 array in C order (converted from any numeric array by pybind11).
using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

void RegisterEngine(py::module_& m);
void RegisterDetector(py::module_& m);
void RegisterFilters(py::module_& m);
void RegisterBandPower(py::module_& m);
void RegisterSettings(py::module_& m);

}  // namespace QuelvanPython
