#!/usr/bin/env bash
# Builds the coefficient-text fuzzer with clang (libFuzzer, ASan, UBSan) and
# runs it over a copy of the seed corpus. Exits non-zero on any finding.
# Usage: tests/fuzz/run_fuzz.sh [runs]   (default 200000; at most 300 seconds, or
# QUELVAN_FUZZ_SECONDS, of fuzzing in any case)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
runs="${1:-200000}"
work="$(mktemp -d "${TMPDIR:-/tmp}/quelvan-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT

cxx="${CXX_FUZZ:-clang++}"
if ! command -v "$cxx" >/dev/null; then
  cxx=clang++-14
fi

# Texts compiled into the library, generated the way the build generates them.
cmake -DOUT="$work/builtin_resources.cpp" -DDIR="$root/src/filters/builtin/resources" -DPREFIX="builtin/" \
      -DSYMBOL=quelvanBuiltinResources -P "$root/cmake/QuelvanEmbedScript.cmake"
cmake -DOUT="$work/preinstalled_resources.cpp" -DDIR="$root/src/filters/preinstalled/resources" \
      -DPREFIX="preinstalled/resources/" -DSYMBOL=quelvanPreinstalledResources \
      -P "$root/cmake/QuelvanEmbedScript.cmake"

mapfile -t sources < <(find "$root/src/filters" "$root/src/common" -name '*.cpp' | sort)
"$cxx" -std=c++17 -O1 -g -ffp-contract=off \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$root/include" -I"$root/src" \
  "$root/tests/fuzz/filter_text_fuzz.cpp" "${sources[@]}" \
  "$work/builtin_resources.cpp" "$work/preinstalled_resources.cpp" \
  -o "$work/filter_text_fuzz"

mkdir -p "$work/corpus"
cp "$root"/tests/fuzz/corpus/* "$work/corpus/"
cd "$work"
"$work/filter_text_fuzz" -runs="$runs" -max_total_time="${QUELVAN_FUZZ_SECONDS:-300}" -max_len=8192 -timeout=10 -rss_limit_mb=2048 "$work/corpus"
