#!/usr/bin/env bash
# Builds the sdist (tools/build-sdist.sh) and installs it as a user would on a machine with only a compiler,
# CMake and the interpreter: pip compiles the library and the binding from it in a temporary build
# environment (pocketfft from the PyPI package pythran: the machine's copy is hidden from CMake), into a
# throwaway virtual environment, where `quelvan --version` and `quelvan analyze` on a bundled recording run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
python=${QUELVAN_PYTHON:-python3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2}

sdist=$("$root/tools/build-sdist.sh" | tail -1)
tar tzf "$sdist" | grep -c '/cpp/include/quelvan.h$' >/dev/null || { echo "test-sdist: $sdist lacks the C sources" >&2; exit 1; }
"$python" -m venv "$work/venv"
"$work/venv/bin/python" -m pip install --quiet --disable-pip-version-check \
    -Ccmake.define.CMAKE_IGNORE_PATH=/usr/lib/python3/dist-packages/pythran/pythonic/numpy/fft "$sdist"
cd "$work"
"$work/venv/bin/quelvan" --version
"$work/venv/bin/quelvan" analyze "$root/examples/data/S001R02_repaired60s.edf" --bipolar O1 O2 --out "$work/t.csv" --quiet
[ "$(wc -l <"$work/t.csv")" -gt 50 ] || { echo "test-sdist: the table from the sdist's package is too short" >&2; exit 1; }
echo "test-sdist: $(basename "$sdist") built, installed and ran an analysis"
