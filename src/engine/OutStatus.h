#pragma once

#include <cstdint>
#include <cstring>

#include "quelvan.h"

namespace OrvikMath::Types {

// The engine's internal failure object: a detector status whose success is
// false, thrown by value and copied unchanged into the caller's status by the
// exports that translate it. Deliberately not a std::exception.
struct _OutStatus {
    bool success;
    uint32_t errorCode;
    char message[512];

    static _OutStatus From(const OpStatus& status) {
        _OutStatus out;
        std::memcpy(&out, &status, sizeof out);
        return out;
    }
    OpStatus ToStatus() const {
        OpStatus status;
        std::memcpy(&status, this, sizeof status);
        return status;
    }
};

static_assert(sizeof(_OutStatus) == sizeof(OpStatus), "_OutStatus mirrors OpStatus");

}  // namespace OrvikMath::Types

namespace Quelvan::Engine {

// Throws a failed detector status as _OutStatus; a successful one passes.
inline void ThrowIfFailed(const OpStatus& status) {
    if (!status.success) throw ::OrvikMath::Types::_OutStatus::From(status);
}

}  // namespace Quelvan::Engine
