#!/usr/bin/env bash
# The C# binding (csharp/) on Mono against the Linux library: builds it with mcs, runs its tests
# (record layouts against the C compiler's, failures as exceptions, pinned multi-channel pushes,
# filters, UTF-8 paths) and checks that its records host gives examples/quelvan_records' output
# byte for byte, bipolar and multi-channel.
# Usage: tools/test-csharp.sh [LINUX_BUILD_DIR]   (a build with QUELVAN_BUILD_EXAMPLES=ON; without
# it, the library and the C host are built in out/csharp/linux)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work="$root/out/csharp"
linux=${1:-$work/linux}
start=$SECONDS
mkdir -p "$work"
fail() { echo "test-csharp: $*" >&2; exit 1; }
if [ $# -eq 0 ]; then
    cmake -S "$root" -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELVAN_BUILD_EXAMPLES=ON >"$work/linux.log"
    cmake --build "$linux" -j2 --target Quelvan quelvan_records >>"$work/linux.log"
fi

cs="$root/csharp"
mcs -warnaserror -target:library -out:"$work/Quelvan.dll" "$cs"/Quelvan/*.cs
mcs -warnaserror -out:"$work/BindingTests.exe" -r:"$work/Quelvan.dll" "$cs/tests/BindingTests.cs"
mcs -warnaserror -out:"$work/RecordsHost.exe" -r:"$work/Quelvan.dll" "$cs/examples/RecordsHost.cs"
gcc -std=c11 -Wall -Wextra -Werror -I"$root/include" "$cs/tests/record_layouts.c" -o "$work/record_layouts"
"$work/record_layouts" >"$work/record_layouts.txt"

export LD_LIBRARY_PATH="$linux${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
echo "== C# binding tests"
mono "$work/BindingTests.exe" "$work/record_layouts.txt" "$root/include/quelvan.h" "$root/tests/exports.txt"

echo "== C# records host against the C host"
data="$root/examples/data"
runs=("bipolar:--fs 250 $data/OpenBCI_GUI-v6-blinks-jawClench-alpha.csv EXG6 EXG7"
      "multi:--fs 160 --multi $data/S001R01.csv O1 O2 Fp1 Fp2 T7 T8 Cz Oz")
for run in "${runs[@]}"; do
    name=${run%%:*}
    read -r -a args <<<"${run#*:}"
    "$linux/examples/quelvan_records" "${args[@]}" >"$work/records-$name-c.txt"
    mono "$work/RecordsHost.exe" "${args[@]}" >"$work/records-$name-csharp.txt"
    cmp "$work/records-$name-c.txt" "$work/records-$name-csharp.txt" || fail "$name: the C# host's records differ"
    echo "$name: $(wc -l <"$work/records-$name-c.txt") lines, byte for byte"
done
echo "== C# stage: $((SECONDS - start)) s"
