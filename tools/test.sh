#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test:
#   1. the whole suite (and a build of the examples and benchmarks),
#   2. the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer,
#   3. the tests of the locking and thread safety under ThreadSanitizer,
#   4. the coefficient-text fuzzer for a fixed number of runs (QUELVAN_FUZZ_RUNS, default 200000).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/out"
jobs=$(nproc)
"$root/tools/install-dependencies.sh"

configure() { cmake -S "$root" -B "$1" -G Ninja "${@:2}" >/dev/null; }

echo "== plain build and tests"
configure "$out/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$out/release" -j "$jobs"
ctest --test-dir "$out/release" --output-on-failure -j "$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
configure "$out/asan" -DCMAKE_BUILD_TYPE=Debug -DQUELVAN_SANITIZE=address,undefined \
    -DQUELVAN_BUILD_BENCHMARKS=OFF -DQUELVAN_BUILD_EXAMPLES=OFF
cmake --build "$out/asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$out/asan" --output-on-failure -j "$jobs" -LE install

echo "== ThreadSanitizer"
configure "$out/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELVAN_SANITIZE=thread \
    -DQUELVAN_BUILD_BENCHMARKS=OFF -DQUELVAN_BUILD_EXAMPLES=OFF
cmake --build "$out/tsan" -j "$jobs" --target thread_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$out/tsan" --output-on-failure -L threads

echo "== fuzzing the coefficient-text readers"
"$root/tests/fuzz/run_fuzz.sh" "${QUELVAN_FUZZ_RUNS:-200000}"
echo "== all tests passed"
