#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test, warnings as errors:
#   1. the whole suite with GCC (and a build of the examples and benchmarks), with the binary-interface check
#      against abi/ and, as root, the package test: the user's install, the Debian packages and lintian, and
#      C hosts against the packages installed in /usr (removed again at the end),
#   2. the Python package: tools/setup-python.sh (the library of stage 1, .venv/, the package) and pytest over
#      python/tests,
#   3. the whole suite with clang (on GCC's libstdc++, which GoogleTest and Google Benchmark are built against),
#   4. the suite built with AddressSanitizer and UndefinedBehaviorSanitizer,
#   5. the tests of the locking and thread safety under ThreadSanitizer,
#   6. the coefficient-text fuzzer (clang, libFuzzer, ASan, UBSan) for QUELVAN_FUZZ_RUNS runs (default 200000)
#      or QUELVAN_FUZZ_SECONDS seconds (default 300), whichever ends first; inputs that crash, leak or time out
#      are kept in out/fuzz/artifacts.
# Every ctest call fails when its selection holds no test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/out"
jobs=$(nproc)
"$root/tools/install-dependencies.sh"

# A plain configuration builds the library only: the development build asks for the rest.
common=(-G Ninja -DQUELVAN_WERROR=ON -DQUELVAN_BUILD_TESTING=ON -DQUELVAN_BUILD_BENCHMARKS=ON
        -DQUELVAN_BUILD_EXAMPLES=ON)
# Debian's interpreter runs the generator checks, whatever else comes first on the PATH.
if [ -x /usr/bin/python3 ]; then
    common+=(-DPython3_EXECUTABLE=/usr/bin/python3)
fi
clang=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
configure() { cmake -S "$root" -B "$1" "${common[@]}" "${@:2}" >/dev/null; }
run_ctest() { ctest --test-dir "$1" --output-on-failure --no-tests=error "${@:2}"; }

# Each stage's time, printed at the end.
timings=() stage_name="" stage_start=$SECONDS
stage() {
    if [ -n "$stage_name" ]; then
        timings+=("$(printf '%5d s  %s' $((SECONDS - stage_start)) "$stage_name")")
    fi
    stage_name=$1 stage_start=$SECONDS
    if [ -n "$stage_name" ]; then echo "== $stage_name"; fi
}

stage "plain build and tests (GCC)"
configure "$out/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$out/release" -j "$jobs"
run_ctest "$out/release" -j "$jobs"

stage "Python package"
"$root/tools/setup-python.sh" "$out/release"
(cd "$root" && .venv/bin/python -m pytest -q python/tests)

stage "plain build and tests (clang)"
configure "$out/clang" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${clang[@]}"
cmake --build "$out/clang" -j "$jobs"
# The package test builds with the default compiler; it ran in the GCC stage.
run_ctest "$out/clang" -j "$jobs" -LE package

stage "AddressSanitizer + UndefinedBehaviorSanitizer"
configure "$out/asan" -DCMAKE_BUILD_TYPE=Debug -DQUELVAN_SANITIZE=address,undefined \
    -DQUELVAN_BUILD_BENCHMARKS=OFF -DQUELVAN_BUILD_EXAMPLES=OFF
cmake --build "$out/asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_ctest "$out/asan" -j "$jobs" -LE install

stage "ThreadSanitizer"
configure "$out/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELVAN_SANITIZE=thread \
    -DQUELVAN_BUILD_BENCHMARKS=OFF -DQUELVAN_BUILD_EXAMPLES=OFF
cmake --build "$out/tsan" -j "$jobs" --target thread_tests
TSAN_OPTIONS=halt_on_error=1 run_ctest "$out/tsan" -L threads

stage "fuzzing the coefficient-text readers"
# Only the fuzzer is built here: its objects carry libFuzzer's coverage feedback.
configure "$out/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${clang[@]}" -DQUELVAN_SANITIZE=address,undefined \
    -DQUELVAN_BUILD_FUZZER=ON -DQUELVAN_BUILD_BENCHMARKS=OFF -DQUELVAN_BUILD_EXAMPLES=OFF \
    -DQUELVAN_FUZZ_RUNS="${QUELVAN_FUZZ_RUNS:-200000}" -DQUELVAN_FUZZ_SECONDS="${QUELVAN_FUZZ_SECONDS:-300}"
cmake --build "$out/fuzz" -j "$jobs" --target filter_text_fuzz
run_ctest "$out/fuzz" -L fuzz

stage ""
echo "== stage times"
printf '%s\n' "${timings[@]}"
echo "== all tests passed"
