#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/EmbeddedFiles.h"

namespace Quelvan::Filters::Preinstalled {

// A read-only tree of named texts compiled into the library. Paths use "/"
// between parts; before a lookup, runs of "/" are reduced to one and leading and
// trailing "/" are removed, then names compare byte for byte. Every parent of a
// file is a directory; the empty path is the root directory.
class ResourceTable {
public:
    ResourceTable(const Quelvan::EmbeddedFile* files, std::size_t count);

    static std::string NormalizePath(std::string_view path);

    // Whether the path names a file or a directory.
    bool Exists(std::string_view path) const;
    // The bytes of a file (a NUL follows them in memory). Throws
    // std::runtime_error when the path is missing or is a directory.
    std::string_view Content(std::string_view path) const;
    // The names of a directory's entries in ascending byte order. Throws
    // std::runtime_error when the path is missing or is a file.
    std::vector<std::string> List(std::string_view path) const;

private:
    struct Node {
        bool directory = false;
        std::string_view content;              // files only
        std::vector<std::string> entries;      // directories only, kept sorted
    };
    const Node* Find(std::string_view path) const;
    Node& AddDirectory(const std::string& path);

    std::map<std::string, Node, std::less<>> nodes_;
};

// The table of the preinstalled filter texts under "preinstalled/resources/",
// built on first use (thread-safe) and never changed afterwards.
const ResourceTable& PreinstalledResources();

}  // namespace Quelvan::Filters::Preinstalled
