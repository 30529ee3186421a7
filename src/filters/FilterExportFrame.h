#pragma once

#include <utility>

#include "common/Status.h"

namespace Quelvan::Filters {

// The filter exports report through an error flag instead of a status: the
// flag is set when the operation fails as every export of the library judges
// it (Quelvan::FailureOf: anything thrown). Returns whether it failed. A null
// flag pointer is never written.
template <class Op>
bool RunFilterOperation(bool* errorFlag, Op&& op) noexcept {
    const bool failed = Quelvan::FailureOf([&]() -> Quelvan::Rejection {
                            std::forward<Op>(op)();
                            return Quelvan::kDone;
                        }).has_value();
    if (failed && errorFlag != nullptr) *errorFlag = true;
    return failed;
}

// For the exports that never write the flag on success: only a failure
// (such as exhausted memory) sets it, and the export returns failureValue.
template <class R, class Op>
R RunFilterExportKeepingFlag(bool* errorFlag, R failureValue, Op&& op) noexcept {
    R result = failureValue;  // stays when the operation throws
    RunFilterOperation(errorFlag, [&] { result = std::forward<Op>(op)(); });
    return result;
}

// The frame of every other filter export: clear the error flag, then run the
// operation as above.
template <class R, class Op>
R RunFilterExport(bool* errorFlag, R failureValue, Op&& op) noexcept {
    if (errorFlag != nullptr) *errorFlag = false;
    return RunFilterExportKeepingFlag(errorFlag, failureValue, std::forward<Op>(op));
}

template <class Op>
void RunFilterExport(bool* errorFlag, Op&& op) noexcept {
    if (errorFlag != nullptr) *errorFlag = false;
    RunFilterOperation(errorFlag, std::forward<Op>(op));
}

}  // namespace Quelvan::Filters
