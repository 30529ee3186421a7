/*
 * Builds a directory tree from the flat array of embedded files and answers lookups in it. The
 * tree is one map from normalized path to node, where a directory's node holds the sorted names of
 * its children. The constructor fills the map; Exists, Content and List then read it through Find,
 * which normalizes its argument to match the keys. File contents are views of the embedded bytes,
 * so the array has to outlive the table.
 */
#include "filters/preinstalled/ResourceTable.h"

#include <algorithm>
#include <stdexcept>

// Generated at build time from src/filters/preinstalled/resources.
extern const Quelvan::EmbeddedFile quelvanPreinstalledResources[];
extern const std::size_t quelvanPreinstalledResourcesCount;

namespace Quelvan::Filters::Preinstalled {

namespace {

std::string_view ParentOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view NameOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A name already present is skipped, since files that share a directory register that directory
// with its parent again.
void InsertSorted(std::vector<std::string>& entries, std::string_view name) {
    const auto at = std::lower_bound(entries.begin(), entries.end(), name);
    if (at == entries.end() || *at != name) entries.insert(at, std::string(name));
}

}  // namespace

std::string ResourceTable::NormalizePath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        if (c == '/' && (out.empty() || out.back() == '/')) continue;  // leading or repeated
        out.push_back(c);
    }
    // Repeats are dropped above, so at most one slash can be left here: "/a//b/" becomes "a/b".
    if (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

ResourceTable::ResourceTable(const Quelvan::EmbeddedFile* files, std::size_t count) {
    // The root exists even without files, so listing the empty path then gives an empty list
    // instead of throwing.
    AddDirectory(std::string());
    for (std::size_t i = 0; i < count; ++i) {
        if (files[i].path == nullptr) continue;  // the placeholder of an empty table
        const std::string path = NormalizePath(files[i].path);
        if (path.empty()) continue;
        const auto* bytes = reinterpret_cast<const char*>(files[i].bytes);
        Node& file = nodes_[path];
        file.directory = false;
        file.content = std::string_view(bytes, files[i].size);
        // Register the file and every missing parent directory with its parent.
        std::string_view child = path;
        // For "a/b/c.dat" this enters c.dat in a/b, b in a, and a in the root; the child is then
        // the empty path, which ends the loop.
        while (!child.empty()) {
            const std::string parent(ParentOf(child));
            InsertSorted(AddDirectory(parent).entries, NameOf(child));
            // The view must refer to the map's own key: parent is destroyed at the end of each
            // pass, while map keys stay in place as nodes are added.
            child = nodes_.find(parent)->first;
        }
    }
}

ResourceTable::Node& ResourceTable::AddDirectory(const std::string& path) {
    Node& node = nodes_[path];
    node.directory = true;
    return node;
}

const ResourceTable::Node* ResourceTable::Find(std::string_view path) const {
    const auto it = nodes_.find(NormalizePath(path));
    return it == nodes_.end() ? nullptr : &it->second;
}

bool ResourceTable::Exists(std::string_view path) const { return Find(path) != nullptr; }

std::string_view ResourceTable::Content(std::string_view path) const {
    const Node* node = Find(path);
    if (node == nullptr) throw std::runtime_error("Resource does not exist");
    if (node->directory) throw std::runtime_error("Resource is a directory");
    return node->content;
}

std::vector<std::string> ResourceTable::List(std::string_view path) const {
    const Node* node = Find(path);
    if (node == nullptr) throw std::runtime_error("Resource directory does not exist");
    if (!node->directory) throw std::runtime_error("Resource is not a directory");
    return node->entries;
}

const ResourceTable& PreinstalledResources() {
    static const ResourceTable table(quelvanPreinstalledResources, quelvanPreinstalledResourcesCount);
    return table;
}

}  // namespace Quelvan::Filters::Preinstalled
