#pragma once

#include <utility>

namespace Filters::Impl {

// The frame of every filter export: clear the error flag, run the operation,
// and turn any exception into the flag and the export's failure value. A null
// flag pointer is never written.
template <class R, class Op>
R RunFilterExport(bool* errorFlag, R failureValue, Op&& op) noexcept {
    if (errorFlag != nullptr) *errorFlag = false;
    try {
        return std::forward<Op>(op)();
    } catch (...) {  // std::exception and everything else
        if (errorFlag != nullptr) *errorFlag = true;
        return failureValue;
    }
}

template <class Op>
void RunFilterExport(bool* errorFlag, Op&& op) noexcept {
    if (errorFlag != nullptr) *errorFlag = false;
    try {
        std::forward<Op>(op)();
    } catch (...) {
        if (errorFlag != nullptr) *errorFlag = true;
    }
}

// For the exports that never write the flag on success: only a failure
// (such as exhausted memory) sets it.
template <class R, class Op>
R RunFilterExportKeepingFlag(bool* errorFlag, R failureValue, Op&& op) noexcept {
    try {
        return std::forward<Op>(op)();
    } catch (...) {
        if (errorFlag != nullptr) *errorFlag = true;
        return failureValue;
    }
}

}  // namespace Filters::Impl
