#!/usr/bin/env bash
# Installs what is missing, builds the library and runs the demo host on a real
# EEG recording.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-dependencies.sh"
cmake -S "$root" -B "$root/out/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELVAN_BUILD_EXAMPLES=ON >/dev/null
cmake --build "$root/out/release" --target quelvan_demo
"$root/out/release/examples/quelvan_demo" "$@"
