#!/usr/bin/env bash
# The Windows stage: cross-builds the library, its unit tests and the records host with MinGW-w64
# (cmake/toolchains/mingw-w64-x86_64.cmake), runs them under Wine, and checks
#   - the unit tests and the C header test pass under Wine,
#   - Quelvan-x64.dll exports exactly tests/exports.txt and imports only KERNEL32.dll and msvcrt.dll,
#   - the ZIP package (cpack -G ZIP) holds the DLL, its import library and .def, the header, the
#     licences and the C example,
#   - examples/quelvan_records gives the Linux records on a bundled recording, bipolar (250 Hz) and
#     multi-channel (160 Hz, filters designed for the rate), within WINDOWS_BOUND (see README.md:
#     Windows' C runtime rounds cos, tan and exp differently from glibc).
# Usage: tools/test-windows.sh [LINUX_BUILD_DIR]
#   LINUX_BUILD_DIR: a Linux build with QUELVAN_BUILD_EXAMPLES=ON (tools/test.sh's out/release); without
#   it, the Linux library and host are built in out/windows/linux.
# Wine runs headless in a private prefix (out/windows/wineprefix); every output goes to out/windows/*.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work="$root/out/windows"
linux=${1:-$work/linux}
# The largest difference of a read-out from Linux, relative to max(|value|, 1) (tools/compare_records.py).
WINDOWS_BOUND=1e-13
start=$SECONDS
mkdir -p "$work"
toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release)
fail() { echo "test-windows: $*" >&2; exit 1; }
quiet() { local log=$1; shift; "$@" >"$log" 2>&1 || { tail -n 40 "$log" >&2; fail "failed: $* (log: $log)"; }; }

# GoogleTest from Debian's sources, built once for the target.
if [ ! -f "$work/gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
    quiet "$work/gtest.log" cmake -S /usr/src/googletest -B "$work/googletest" -G Ninja "${toolchain[@]}" \
        -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$work/gtest"
    quiet "$work/gtest.log" cmake --build "$work/googletest" -j2 --target install
fi

quiet "$work/configure.log" cmake -S "$root" -B "$work/build" -G Ninja "${toolchain[@]}" -DQUELVAN_WERROR=ON \
    -DQUELVAN_BUILD_TESTING=ON -DQUELVAN_BUILD_EXAMPLES=ON -DPython3_EXECUTABLE=/usr/bin/python3 \
    -DGTest_DIR="$work/gtest/lib/cmake/GTest" -DCMAKE_CROSSCOMPILING_EMULATOR=wine
mapfile -t unit_tests < <(ctest --test-dir "$work/build" -N -L unit | sed -n 's/^ *Test *#[0-9]*: //p')
[ ${#unit_tests[@]} -gt 0 ] || fail "no unit tests configured"
quiet "$work/build.log" cmake --build "$work/build" -j2 --target Quelvan quelvan_records c_header_test "${unit_tests[@]}"

export WINEPREFIX="$work/wineprefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    WINEPATH="$work/build" DISPLAY=
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
# One Wine server for every test: the prefix is made (or updated) first, its server left to exit, then a
# persistent one started, and Wine's services with it (wineboot): started by the first test instead, they
# would hold its output pipe open, and ctest would wait for them. Two tests starting their own servers at
# once can race for the server's folder.
quiet "$work/wineboot.log" wineboot --init
quiet "$work/wineboot.log" wineserver -w
quiet "$work/wineboot.log" wineserver -p
quiet "$work/wineboot.log" wineboot

echo "== unit tests under Wine"
quiet "$work/unit-tests.log" ctest --test-dir "$work/build" -j2 --output-on-failure --no-tests=error \
    -R "^($(IFS='|'; echo "${unit_tests[*]}")|c_header_test)\$"
grep -E "tests passed" "$work/unit-tests.log"

echo "== exports of Quelvan-x64.dll"
dll="$work/build/Quelvan-x64.dll"
x86_64-w64-mingw32-objdump -p "$dll" >"$work/objdump.log"
sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' "$work/objdump.log" | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort \
    >"$work/exports.actual"
grep -v '^#' "$root/tests/exports.txt" | sort >"$work/exports.expected"
diff "$work/exports.expected" "$work/exports.actual" || fail "the DLL's exports differ from tests/exports.txt"
imports=$(sed -n 's/^\s*DLL Name: //p' "$work/objdump.log" | sort | tr '\n' ' ')
[ "$imports" = "KERNEL32.dll msvcrt.dll " ] || fail "the DLL imports $imports(expected KERNEL32.dll msvcrt.dll)"
echo "$(wc -l <"$work/exports.actual") exports, as listed; imports: $imports"

echo "== ZIP package"
(cd "$work/build" && quiet "$work/cpack.log" cpack -G ZIP)
zip=$(ls -t "$work"/build/packages/*.zip | head -n 1)
python3 -m zipfile -l "$zip" >"$work/zip.log"
for member in bin/Quelvan-x64.dll lib/libQuelvan-x64.dll.a lib/Quelvan-x64.def include/quelvan.h \
              share/doc/Quelvan/LICENSE share/doc/Quelvan/copyright share/doc/Quelvan/mingw-w64-runtime-copyright \
              share/doc/Quelvan/examples/quelvan_demo.c; do
    grep -q "/$member " "$work/zip.log" || fail "$zip lacks $member"
done
echo "$(basename "$zip"): DLL, import library, .def, header, licences, C example"

echo "== records on Windows and Linux"
if [ $# -eq 0 ]; then
    quiet "$work/linux.log" cmake -S "$root" -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELVAN_BUILD_EXAMPLES=ON
    quiet "$work/linux.log" cmake --build "$linux" -j2 --target quelvan_records
fi
data="$root/examples/data"
runs=("bipolar:--fs 250 $data/OpenBCI_GUI-v6-blinks-jawClench-alpha.csv EXG6 EXG7"
      "multi:--fs 160 --multi $data/S001R01.csv O1 O2 Fp1 Fp2 T7 T8 Cz Oz")
for run in "${runs[@]}"; do
    name=${run%%:*}
    read -r -a args <<<"${run#*:}"
    "$linux/examples/quelvan_records" "${args[@]}" >"$work/records-$name-linux.txt"
    wine "$work/build/examples/quelvan_records.exe" "${args[@]}" >"$work/records-$name-windows.txt" \
        2>"$work/records-$name-windows.log"
    echo -n "$name: "
    python3 "$root/tools/compare_records.py" --relative "$WINDOWS_BOUND" \
        "$work/records-$name-linux.txt" "$work/records-$name-windows.txt" || fail "$name records differ beyond $WINDOWS_BOUND"
done
echo "== Windows stage: $((SECONDS - start)) s"
