#!/usr/bin/env bash
# The first thing to run on a fresh Debian 12 machine (as root, or with sudo): installs the missing Debian
# packages, builds the library, sets up the Python environment .venv/ with the quelvan package and its
# command, then analyses the bundled eyes-closed PhysioNet recording on O1 and O2 with `quelvan analyze`:
# the table of windows and the figure go into out/, the summary to the terminal.
# Extra arguments are passed on to `quelvan analyze` (e.g. --calibrate 8, --stop 30).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

echo "== Debian packages"
"$root/tools/install-dependencies.sh"

echo "== the Python environment (.venv) with the quelvan wheel (the library built into it)"
"$root/tools/setup-python.sh"

echo "== quelvan analyze on the eyes-closed recording (PhysioNet EEGMMIDB S001R02, O1 and O2)"
mkdir -p "$root/out"
"$root/.venv/bin/quelvan" analyze "$root/examples/data/S001R02_repaired60s.edf" --bipolar O1 O2 \
    --out "$root/out/S001R02_O1-O2.csv" --plot "$root/out/S001R02_O1-O2.png" --overwrite "$@"
echo "The table's columns are described by '.venv/bin/quelvan analyze --help'; open the figure with any"
echo "image viewer. The C host example (examples/quelvan_demo.c) is built with -DQUELVAN_BUILD_EXAMPLES=ON."
