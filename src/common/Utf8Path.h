#pragma once
// Files named by paths in UTF-8, as the C interface takes them. POSIX systems take the bytes
// as they are. Windows would read a narrow path in the process's ANSI code page, which cannot
// name every file: there the path is converted to UTF-16 and the wide-character API opens it.
#include <cstdio>
#include <filesystem>

namespace Quelvan {

// The path a NUL-terminated UTF-8 text names. Throws std::filesystem::filesystem_error or
// std::system_error for a text that is not UTF-8 where the system needs it converted.
std::filesystem::path PathFromUtf8(const char* utf8);

// std::fopen of the path a NUL-terminated UTF-8 text names; null when the file cannot be opened.
std::FILE* OpenUtf8File(const char* utf8, const char* mode);

}  // namespace Quelvan
