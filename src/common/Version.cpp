// The library's version: the numbers of the header it was built with.
#include "quelvan.h"

extern "C" QUELVAN_API void QuelvanGetVersion(int32_t* major, int32_t* minor, int32_t* patch) {
    if (major != nullptr) *major = QUELVAN_VERSION_MAJOR;
    if (minor != nullptr) *minor = QUELVAN_VERSION_MINOR;
    if (patch != nullptr) *patch = QUELVAN_VERSION_PATCH;
}
