#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test, warnings as errors, building the library once in
# each of four configurations:
#   1. out/release, GCC RelWithDebInfo: the whole suite, the examples, and the benchmarks, each run once for a
#      moment (QUELVAN_BENCH_SECONDS, default 0.01 s per case) so that they keep working, with the
#      binary-interface check against abi/ and, as root, the package test: the user's install, the Debian
#      packages and lintian, and C hosts against the packages installed in /usr (removed again at the end),
#   2. the Python package: tools/setup-python.sh (the wheel, built with CMake, in .venv/ with its extras from
#      PyPI) and pytest over python/tests against the installed package (the live page's browser test leaves
#      its screenshot, out/live-page.png, as an artifact), the dependencies at their lower bounds
#      (tools/test-lower-bounds.sh), with QUELVAN_TEST_SDIST=1 the sdist installed from scratch
#      (tools/test-sdist.sh), and the documentation site (tools/build-docs.sh, into out/docs/html),
#   3. Windows and C#: tools/test-windows.sh (Quelvan-x64.dll and the unit tests cross-built with MinGW-w64 in
#      out/windows, run under Wine, the DLL's exports and the ZIP package checked, a C host's records compared
#      with stage 1's) and tools/test-csharp.sh (the C# binding on Mono against stage 1's library),
#   4. out/asan, clang (on GCC's libstdc++, which GoogleTest is built against) with AddressSanitizer and
#      UndefinedBehaviorSanitizer: the whole suite and the examples, and the coefficient-text fuzzer
#      (libFuzzer, coverage feedback from the library's objects) for QUELVAN_FUZZ_RUNS runs (default 100000)
#      or QUELVAN_FUZZ_SECONDS seconds (default 120), whichever ends first; inputs that crash, leak or time out
#      are kept in out/asan/artifacts,
#   5. out/tsan: the tests of the locking and thread safety under ThreadSanitizer.
# Every ctest call fails when its selection holds no test. Each stage's wall-clock and CPU (user+sys) time is
# printed at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/out"
jobs=$(nproc)
"$root/tools/install-dependencies.sh"

# A plain configuration builds the library only: the development build asks for the rest.
common=(-G Ninja -DQUELVAN_WERROR=ON -DQUELVAN_BUILD_TESTING=ON -DQUELVAN_BUILD_EXAMPLES=ON)
# Debian's interpreter runs the generator checks, whatever else comes first on the PATH.
if [ -x /usr/bin/python3 ]; then
    common+=(-DPython3_EXECUTABLE=/usr/bin/python3)
fi
configure() { cmake -S "$root" -B "$1" "${common[@]}" "${@:2}" >/dev/null; }
run_ctest() { ctest --test-dir "$1" --output-on-failure --no-tests=error "${@:2}"; }

# Each stage's wall-clock time and the CPU time (user+sys) of everything it ran, printed at the end.
timings=() stage_name="" stage_start=$SECONDS stage_cpu=0
cpu_ticks() { local fields; read -r -a fields </proc/$$/stat; echo $((fields[15] + fields[16])); }
stage() {
    local now; now=$(cpu_ticks)
    if [ -n "$stage_name" ]; then
        timings+=("$(printf '%5d s  %5d s CPU  %s' $((SECONDS - stage_start)) \
                    $(((now - stage_cpu) / $(getconf CLK_TCK))) "$stage_name")")
    fi
    stage_name=$1 stage_start=$SECONDS stage_cpu=$now
    if [ -n "$stage_name" ]; then echo "== $stage_name"; fi
}

stage "release build and tests (GCC), benchmarks run briefly"
configure "$out/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELVAN_BUILD_BENCHMARKS=ON
cmake --build "$out/release" -j "$jobs"
run_ctest "$out/release" -j "$jobs"
for bench in "$out/release"/bench/*_bench; do
    if ! output=$("$bench" --benchmark_min_time="${QUELVAN_BENCH_SECONDS:-0.01}" 2>&1); then
        printf '%s\n%s failed\n' "$output" "$bench" >&2
        exit 1
    fi
done

stage "Python package"
# The wheel (scikit-build-core builds the library and the binding) installed into .venv/ with the extras from
# PyPI, and the tests run against that installed copy; then the declared lower bounds of the dependencies and
# the documentation site (Sphinx, warnings as errors). tools/test-sdist.sh (the sdist compiled from scratch,
# about 5 minutes here) runs when QUELVAN_TEST_SDIST=1.
"$root/tools/setup-python.sh"
(cd "$root" && .venv/bin/python -m pytest -q -n "$jobs" python/tests)
"$root/tools/test-lower-bounds.sh"
if [ "${QUELVAN_TEST_SDIST:-0}" = 1 ]; then
    "$root/tools/test-sdist.sh"
fi
"$root/tools/build-docs.sh"

stage "Windows (MinGW-w64 under Wine) and C# (Mono)"
"$root/tools/test-windows.sh" "$out/release"
"$root/tools/test-csharp.sh" "$out/release"

stage "clang with AddressSanitizer + UndefinedBehaviorSanitizer, and fuzzing"
# The library's objects carry libFuzzer's coverage feedback; the unit tests run on them too.
# The install and package tests need an unsanitized library; they ran in the release stage.
configure "$out/asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DQUELVAN_SANITIZE=address,undefined -DQUELVAN_BUILD_FUZZER=ON \
    -DQUELVAN_FUZZ_RUNS="${QUELVAN_FUZZ_RUNS:-100000}" -DQUELVAN_FUZZ_SECONDS="${QUELVAN_FUZZ_SECONDS:-120}"
cmake --build "$out/asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_ctest "$out/asan" -j "$jobs"

stage "ThreadSanitizer"
configure "$out/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELVAN_SANITIZE=thread -DQUELVAN_BUILD_EXAMPLES=OFF
cmake --build "$out/tsan" -j "$jobs" --target thread_tests
TSAN_OPTIONS=halt_on_error=1 run_ctest "$out/tsan" -L threads

stage ""
echo "== stage times (wall clock, CPU user+sys)"
printf '%s\n' "${timings[@]}"
echo "== all tests passed"
