/*
 * Looks up one FIR coefficient text in the embedded resource table by its path, copies it into a
 * string on first use and hands out that same string from then on.
 */
#include "filters/adaptive/BuiltinLowPass.h"

#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "common/EmbeddedFiles.h"

extern const Quelvan::EmbeddedFile quelvanFirResources[];
extern const std::size_t quelvanFirResourcesCount;

namespace Filters::Impl::Algorithms {

namespace {

std::string FindText() {
    static const char kPath[] = "fir/lowpass200.txt";
    for (std::size_t i = 0; i < quelvanFirResourcesCount; ++i) {
        const Quelvan::EmbeddedFile& file = quelvanFirResources[i];
        if (file.path != nullptr && std::strcmp(file.path, kPath) == 0) {
            return std::string(reinterpret_cast<const char*>(file.bytes), file.size);
        }
    }
    throw std::logic_error("Built-in FIR text is missing");
}

}  // namespace

const std::string& BuiltinLowPass200Text() {
    // If the search throws, the static stays uninitialised and the next call searches again.
    static const std::string text = FindText();
    return text;
}

}  // namespace Filters::Impl::Algorithms
