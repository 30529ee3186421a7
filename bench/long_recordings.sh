#!/usr/bin/env bash
# Time and peak memory of `quelvan analyze` on long recordings (24 h of 2 channels, 2 h of 64 channels, made
# by tools/make_long_recording.py into out/long/), and the start-up time of the command.
# Needs .venv (tools/setup-python.sh) and GNU time (/usr/bin/time). Usage: bash bench/long_recordings.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
quelvan=.venv/bin/quelvan
mkdir -p out/long
[ -f out/long/24h-2ch.edf ] || /usr/bin/python3 tools/make_long_recording.py out/long/24h-2ch.edf --hours 24 --channels 2
[ -f out/long/2h-64ch.edf ] || /usr/bin/python3 tools/make_long_recording.py out/long/2h-64ch.edf --hours 2 --channels 64
channels=$(/usr/bin/python3 -c "import sys; sys.path.insert(0, 'tools'); from make_long_recording import channel_names; \
print(','.join(channel_names(64)))")

measure() {
    local name=$1
    shift
    /usr/bin/time -f "$name: %e s wall, %U s user, %S s system, %M kB peak RSS" "$quelvan" "$@" --quiet --overwrite
}
measure "24 h, 2 channels" analyze out/long/24h-2ch.edf --out out/long/24h.csv --plot out/long/24h.svg
measure "2 h, 64 channels" analyze out/long/2h-64ch.edf --channels "$channels" --out out/long/64.csv \
    --plot out/long/64.svg
ls -l out/long/24h.svg out/long/64.svg

for arguments in "--version" "analyze --help"; do
    # shellcheck disable=SC2086
    /usr/bin/time -f "quelvan $arguments: %e s wall, %U s user, %S s system" "$quelvan" $arguments >/dev/null
done
