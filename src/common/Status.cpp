/*
 * Builds status records by value, every kind through one helper that keeps the message terminated,
 * and copies a finished record into the caller's memory field by field.
 */
#include "common/Status.h"

#include <cstring>
#include <typeinfo>

namespace Quelvan {
namespace {

constexpr std::size_t kMessageCapacity = sizeof(OpStatus::message);

OpStatus MakeStatus(bool success, uint32_t code, const char* text) {
    OpStatus status;
    std::memset(&status, 0, sizeof status);
    status.success = success;
    status.errorCode = code;
    if (text != nullptr) {
        std::size_t length = std::strlen(text);
        // The last byte stays the zero memset wrote, so a text that is cut still ends in a
        // terminator.
        if (length > kMessageCapacity - 1) length = kMessageCapacity - 1;
        std::memcpy(status.message, text, length);
    }
    return status;
}

}  // namespace

OpStatus SuccessStatus() { return MakeStatus(true, 0, nullptr); }

OpStatus RejectedStatus(const char* message) { return MakeStatus(false, 1, message); }

OpStatus StandardExceptionStatus(const std::exception& e) {
    // A bare std::exception carries no text of its own.
    const char* text = typeid(e) == typeid(std::exception) ? nullptr : e.what();
    // A null or empty what() would otherwise leave a failure without any text.
    if (text == nullptr || text[0] == '\0') text = "Unknown exception";
    return MakeStatus(false, 1002, text);
}

OpStatus UnknownExceptionStatus() { return MakeStatus(false, 1003, "Invalid error!"); }

void WriteStatus(OpStatus* destination, const OpStatus& source) {
    destination->success = source.success;
    destination->errorCode = source.errorCode;
    // Copies the whole array, so no earlier text survives behind a shorter message.
    std::memcpy(destination->message, source.message, kMessageCapacity);
}

}  // namespace Quelvan
