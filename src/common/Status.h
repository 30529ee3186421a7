#pragma once

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "common/Rejection.h"
#include "quelvan.h"

namespace Quelvan {

// Builders of the status record shared by the engine and detector exports.
// Every builder returns a record whose message is zero-filled behind its text.
OpStatus SuccessStatus();
OpStatus RejectedStatus(const char* message);                // code 1
OpStatus StandardExceptionStatus(const std::exception& e);   // code 1002, text cut to 511 characters
OpStatus UnknownExceptionStatus();                           // code 1003, "Invalid error!"

// Writes the three fields of a status into the host's record, leaving the
// padding bytes between success and errorCode as the host had them.
void WriteStatus(OpStatus* destination, const OpStatus& source);

// The message of a refusal: a cause's fixed text, or a text composed for the call.
inline const char* RefusalText(RejectionCause cause) { return RejectionText(cause); }
inline const char* RefusalText(const std::string& text) { return text.c_str(); }

// How every export of the library judges its operation (a callable returning a
// Rejection, or an optional composed text): nothing when the operation did its
// work, otherwise the failed status. A refusal is code 1 with its text, a
// std::exception 1002 with its text, anything else thrown 1003.
template <class Operation>
std::optional<OpStatus> FailureOf(Operation&& operation) {
    try {
        if (const auto refusal = operation()) return RejectedStatus(RefusalText(*refusal));
        return std::nullopt;
    } catch (const std::exception& e) {
        return StandardExceptionStatus(e);
    } catch (...) {
        return UnknownExceptionStatus();
    }
}

// FailureOf as a status: the success status when the operation did its work.
template <class Operation>
OpStatus StatusOf(Operation&& operation) {
    std::optional<OpStatus> failure = FailureOf(std::forward<Operation>(operation));
    return failure ? *failure : SuccessStatus();
}

}  // namespace Quelvan
