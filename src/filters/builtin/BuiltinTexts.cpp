/*
 * Fetches the FIR low-pass text from the embedded resource table by its path and keeps one copy
 * for later callers.
 */
#include "filters/builtin/BuiltinTexts.h"

#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "common/EmbeddedFiles.h"

extern const Quelvan::EmbeddedFile quelvanBuiltinResources[];
extern const std::size_t quelvanBuiltinResourcesCount;

namespace Quelvan::Filters::Builtin {

namespace {

std::string FindText(const char* path) {
    for (std::size_t i = 0; i < quelvanBuiltinResourcesCount; ++i) {
        const EmbeddedFile& file = quelvanBuiltinResources[i];
        if (file.path != nullptr && std::strcmp(file.path, path) == 0) {
            // The length comes from the table, so the bytes need no terminating zero.
            return std::string(reinterpret_cast<const char*>(file.bytes), file.size);
        }
    }
    throw std::logic_error("Built-in FIR text is missing");
}

}  // namespace

const std::string& LowPass200Text() {
    // Initialised once, even when several threads make the first call together.
    static const std::string text = FindText("builtin/lowpass200.txt");
    return text;
}

}  // namespace Quelvan::Filters::Builtin
