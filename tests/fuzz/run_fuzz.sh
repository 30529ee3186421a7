#!/usr/bin/env bash
# Runs the coefficient-text fuzzer over a scratch copy of the seed corpus for a
# number of runs, stopping after a number of seconds in any case. Inputs that
# crash, leak, time out or run out of memory are kept in the artifact directory
# and listed; any of them, or a non-zero exit of the fuzzer, fails the run.
# The build's test filter_text_fuzz_run calls it (ctest -L fuzz, in a build
# configured with -DQUELVAN_BUILD_FUZZER=ON; see tools/test.sh).
# Usage: run_fuzz.sh <fuzzer> <seed corpus> <artifact directory> <runs> <seconds>
set -euo pipefail
if [ $# -ne 5 ]; then
    echo "usage: $0 <fuzzer> <seed corpus> <artifact directory> <runs> <seconds>" >&2
    exit 2
fi
fuzzer=$1 seeds=$2 artifacts=$3 runs=$4 seconds=$5
reproducers=(crash leak timeout oom)

work=$(mktemp -d "${TMPDIR:-/tmp}/quelvan-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$seeds"/* "$work/"
mkdir -p "$artifacts"
for kind in "${reproducers[@]}" slow-unit; do rm -f "$artifacts/$kind"-*; done

status=0
"$fuzzer" -runs="$runs" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts/" "$work" || status=$?

shopt -s nullglob
found=()
for kind in "${reproducers[@]}"; do found+=("$artifacts/$kind"-*); done
if [ "$status" -ne 0 ] || [ ${#found[@]} -ne 0 ]; then
    echo "fuzzing failed (exit status $status); reproducers in $artifacts:" >&2
    for input in "${found[@]}"; do echo "  $input   (replay: $fuzzer $input)" >&2; done
    [ ${#found[@]} -ne 0 ] || echo "  none written" >&2
    exit 1
fi
echo "fuzzing found nothing (reproducers would be kept in $artifacts)"
