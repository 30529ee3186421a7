// The version is stated once, in the header: the library, CMake's project
// version and the two package files built from it carry the same numbers.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "quelvan.h"

namespace {

const std::string kHeaderVersion = std::to_string(QUELVAN_VERSION_MAJOR) + "." +
                                   std::to_string(QUELVAN_VERSION_MINOR) + "." +
                                   std::to_string(QUELVAN_VERSION_PATCH);

std::string ReadBuildFile(const std::string& name) {
    std::ifstream file(std::string(QUELVAN_BINARY_DIR) + "/" + name);
    EXPECT_TRUE(file) << name << " is missing from the build directory";
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The text after the first `key` of a file, up to the next quote or line end.
std::string ValueAfter(const std::string& text, const std::string& key) {
    const std::size_t start = text.find(key);
    if (start == std::string::npos) return "(no \"" + key + "\")";
    const std::size_t from = start + key.size();
    return text.substr(from, text.find_first_of("\"\n", from) - from);
}

TEST(Version, TheLibraryReportsTheHeaderNumbers) {
    int32_t major = -1, minor = -1, patch = -1;
    QuelvanGetVersion(&major, &minor, &patch);
    EXPECT_EQ(major, QUELVAN_VERSION_MAJOR);
    EXPECT_EQ(minor, QUELVAN_VERSION_MINOR);
    EXPECT_EQ(patch, QUELVAN_VERSION_PATCH);
}

// Every combination of null pointers: the others are written, the null ones skipped.
TEST(Version, NullPointersAreSkipped) {
    const int32_t expected[3] = {QUELVAN_VERSION_MAJOR, QUELVAN_VERSION_MINOR, QUELVAN_VERSION_PATCH};
    for (int given = 0; given < 8; ++given) {
        int32_t values[3] = {-1, -1, -1};
        auto pointer = [&](int i) { return (given >> i & 1) != 0 ? &values[i] : nullptr; };
        QuelvanGetVersion(pointer(0), pointer(1), pointer(2));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(values[i], (given >> i & 1) != 0 ? expected[i] : -1) << "pointers given: " << given;
        }
    }
}

TEST(Version, CMakeAndThePackageFilesTakeTheHeaderVersion) {
    EXPECT_EQ(std::string(QUELVAN_PROJECT_VERSION), kHeaderVersion);
    EXPECT_EQ(ValueAfter(ReadBuildFile("quelvan.pc"), "\nVersion: "), kHeaderVersion);
    EXPECT_EQ(ValueAfter(ReadBuildFile("QuelvanConfigVersion.cmake"), "set(PACKAGE_VERSION \""), kHeaderVersion);
}

}  // namespace
