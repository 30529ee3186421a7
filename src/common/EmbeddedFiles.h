#pragma once

#include <cstddef>

namespace Quelvan {

// One file compiled into the library by cmake/QuelvanEmbed.cmake. The bytes are
// followed by a NUL that is not counted in size, so they also read as a C string.
struct EmbeddedFile {
    const char* path;
    const unsigned char* bytes;
    std::size_t size;
};

}  // namespace Quelvan
