/*
 * Turns UTF-8 names into paths and opens files by them, with the wide-character call on Windows
 * and plain fopen elsewhere.
 */
#include "common/Utf8Path.h"

#include <string>

namespace Quelvan {

std::filesystem::path PathFromUtf8(const char* utf8) { return std::filesystem::u8path(utf8); }

std::FILE* OpenUtf8File(const char* utf8, const char* mode) {
#ifdef _WIN32
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));  // ASCII
    return ::_wfopen(PathFromUtf8(utf8).c_str(), wideMode.c_str());
#else
    return std::fopen(utf8, mode);
#endif
}

}  // namespace Quelvan
