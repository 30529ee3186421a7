#!/usr/bin/env bash
# package_test.sh <source dir> <work dir> <CMake generator>
#
# The install a user makes and the Debian packages, tried on this machine:
#   1. the README's install command, in a build that must not look for GoogleTest, Google
#      Benchmark or Python: it builds the library only and installs it stripped;
#   2. cpack writes the Debian packages, and lintian finds no error in them;
#   3. dpkg -i installs them; a C host builds against /usr with pkg-config and with
#      find_package(Quelvan), and runs without an rpath or LD_LIBRARY_PATH;
#   4. dpkg -P removes them again, also when a step fails, and nothing of them is left.
# Installing into /usr needs root: as another user the test is skipped.
set -euo pipefail
source_dir=$1 work=$2 generator=$3

if [ "$(id -u)" -ne 0 ]; then
    echo "package test skipped: it installs the Debian packages into /usr with dpkg, which needs root"
    exit 0
fi
for tool in dpkg dpkg-deb dpkg-shlibdeps lintian pkg-config readelf cc; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: run tools/install-dependencies.sh" >&2; exit 1; }
done
step() { echo; echo "== $* (at ${SECONDS} s)"; }

version=$(sed -n 's/^#define QUELVAN_VERSION_\(MAJOR\|MINOR\|PATCH\) \+\([0-9]\+\) *$/\2/p' \
          "$source_dir/include/quelvan.h" | paste -sd.)
architecture=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=usr/lib/$multiarch

# The test leaves the machine as it found it, so it refuses to start on one that holds Quelvan.
if dpkg-query -W -f '${Package} ${Status}\n' 'libquelvan*' 'python3-quelvan' 2>/dev/null | grep -q ' installed$'; then
    echo "a Quelvan package is installed on this machine; remove it before running the package test" >&2
    exit 1
fi
for file in /usr/include/quelvan.h /"$libdir"/libQuelvan-x64.so*; do
    if [ -e "$file" ]; then
        echo "$file exists outside a package; remove it before running the package test" >&2
        exit 1
    fi
done

rm -rf "$work"
mkdir -p "$work"
build=$work/build

step "1. the README's install command, without GoogleTest, Google Benchmark and Python"
cmake -S "$source_dir" -B "$build" -G "$generator" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON
cmake --build "$build"
DESTDIR=$work/stage cmake --install "$build" --strip
expected=$(printf '%s\n' \
    "$libdir/libQuelvan-x64.so" "$libdir/libQuelvan-x64.so.1" "$libdir/libQuelvan-x64.so.$version" \
    "$libdir/cmake/Quelvan/QuelvanConfig.cmake" "$libdir/cmake/Quelvan/QuelvanConfigVersion.cmake" \
    "$libdir/cmake/Quelvan/QuelvanTargets.cmake" "$libdir/cmake/Quelvan/QuelvanTargets-release.cmake" \
    "$libdir/pkgconfig/quelvan.pc" usr/include/quelvan.h usr/share/doc/Quelvan/copyright | sort)
installed=$(cd "$work/stage" && find . ! -type d | sed 's|^\./||' | sort)
if [ "$installed" != "$expected" ]; then
    echo "the install holds other files than the library's:" >&2
    diff <(echo "$expected") <(echo "$installed") >&2 || true
    exit 1
fi
if readelf -S "$work/stage/$libdir/libQuelvan-x64.so.$version" | grep -q '\.symtab'; then
    echo "the installed library is not stripped" >&2
    exit 1
fi
echo "installed $(echo "$installed" | wc -l) files; the library is stripped"

step "2. Debian packages"
(cd "$build" && cpack -G DEB)
debs=("$build"/packages/*.deb)
names=()
for deb in "${debs[@]}"; do
    names+=("$(dpkg-deb -f "$deb" Package)")
    echo "--- $(basename "$deb")"
    dpkg-deb -f "$deb" Package Version Architecture Depends Section
    dpkg-deb -c "$deb" | awk '{$1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, "  "); print}'
done
runtime=$build/packages/libquelvan-x64-1_${version}-1_${architecture}.deb
development=$build/packages/libquelvan-dev_${version}-1_${architecture}.deb
for deb in "$runtime" "$development"; do
    [ -f "$deb" ] || { echo "cpack did not write $(basename "$deb")" >&2; exit 1; }
done
depends=$(dpkg-deb -f "$runtime" Depends)
for library in libc6 libgcc-s1 libstdc++6; do
    [[ ", $depends" == *", $library "* ]] || { echo "libquelvan-x64-1 does not depend on $library: $depends" >&2; exit 1; }
done
if [ "$(dpkg-deb -f "$development" Depends)" != "libquelvan-x64-1 (= $version-1)" ]; then
    echo "libquelvan-dev must depend on libquelvan-x64-1 (= $version-1)" >&2
    exit 1
fi
if ! dpkg-deb --fsys-tarfile "$runtime" | tar -xO ./usr/share/doc/libquelvan-x64-1/changelog.gz | zcat |
        grep -q "^## $version\b"; then
    echo "the packaged CHANGELOG.md has no entry for $version, the version of the header" >&2
    exit 1
fi
# lintian's errors fail the test; its warnings are shown.
lintian --fail-on error --display-info "${debs[@]}"

cleanup() {
    local status=$?
    step "4. removing the packages"
    dpkg -P "${names[@]}" || status=1
    for file in /usr/include/quelvan.h /"$libdir"/libQuelvan-x64.so* /"$libdir"/cmake/Quelvan; do
        if [ -e "$file" ]; then echo "$file is left after dpkg -P" >&2; status=1; fi
    done
    if ldconfig -p | grep -q libQuelvan-x64; then echo "ldconfig still knows libQuelvan-x64" >&2; status=1; fi
    exit $status
}
trap cleanup EXIT
trap 'exit 1' INT TERM

step "3. installed with dpkg, used by C hosts against /usr"
dpkg -i "${debs[@]}"
# Only what a host on this machine would have: no rpath, search path or prefix of ours.
unset LD_LIBRARY_PATH PKG_CONFIG_PATH CMAKE_PREFIX_PATH
pkg_version=$(pkg-config --modversion quelvan)
[ "$pkg_version" = "$version" ] || { echo "pkg-config says $pkg_version, the header $version" >&2; exit 1; }
# shellcheck disable=SC2046
cc -std=c11 -Wall -Werror "$source_dir/tests/install/host/host.c" $(pkg-config --cflags --libs quelvan) \
    -o "$work/pkgconfig_host"
"$work/pkgconfig_host"
cmake -S "$source_dir/tests/install/host" -B "$work/host" -G "$generator" >/dev/null
found=$(sed -n 's/^Quelvan_DIR:PATH=//p' "$work/host/CMakeCache.txt")
[ "$found" = "/$libdir/cmake/Quelvan" ] || { echo "find_package(Quelvan) took $found" >&2; exit 1; }
cmake --build "$work/host" >/dev/null
"$work/host/quelvan_host"
# The python3-quelvan package, once it exists, is checked here too: /usr/bin/python3 -c
# 'import quelvan' and quelvan --help.
