#pragma once

#include <exception>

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

}  // namespace Quelvan
