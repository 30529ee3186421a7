#!/usr/bin/env bash
# Tests the lower bounds of python/pyproject.toml: installs the wheel of out/dist/ (tools/setup-python.sh
# builds it) into a fresh virtual environment with every dependency held at its declared minimum (pip
# --constraint made from the bounds: the base dependencies and the extras test, parquet and batch), then runs
# a quick part of the tests against it. Usage: tools/test-lower-bounds.sh [pytest arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
python=${QUELVAN_PYTHON:-python3}
venv="$root/out/lower-bounds/venv"
constraints="$root/out/lower-bounds/constraints.txt"
extras=(test parquet batch)
wheels=("$root"/out/dist/quelvan-*.whl)
[ -f "${wheels[0]}" ] || { echo "test-lower-bounds: no wheel in out/dist (run tools/setup-python.sh)" >&2; exit 1; }

mkdir -p "$(dirname "$constraints")"
"$python" - "$root/python/pyproject.toml" "${extras[@]}" >"$constraints" <<'EOF'
import re, sys, tomllib
with open(sys.argv[1], "rb") as handle:
    project = tomllib.load(handle)["project"]
requirements = list(project["dependencies"])
for extra in sys.argv[2:]:
    requirements += project["optional-dependencies"][extra]
for requirement in requirements:
    if requirement.startswith("quelvan"):
        continue
    bound = re.fullmatch(r"([A-Za-z0-9_.-]+)>=([0-9][0-9A-Za-z.]*)(,<.*)?", requirement)
    if not bound:
        sys.exit(f"test-lower-bounds: {requirement!r} states no lower bound (name>=version)")
    print(f"{bound[1]}=={bound[2]}")
EOF

rm -rf "$venv"
"$python" -m venv "$venv"
pip() { "$venv/bin/python" -m pip --disable-pip-version-check --quiet "$@"; }
extras_list=$(IFS=,; echo "${extras[*]}")
pip install --constraint "$constraints" "quelvan[$extras_list] @ file://${wheels[0]}"
echo "test-lower-bounds: installed"
"$venv/bin/python" -m pip list --disable-pip-version-check 2>/dev/null \
    | grep -i -E "^($(cut -d= -f1 "$constraints" | paste -sd'|'))( |$)"

# The constraints held: every package installed is at its bound.
"$venv/bin/python" - "$constraints" <<'EOF'
import sys
from importlib import metadata

def release(version):
    numbers = [int(part) for part in version.split(".")]
    return numbers + [0] * (4 - len(numbers))

for line in open(sys.argv[1]):
    name, version = line.strip().split("==")
    installed = metadata.version(name)
    if release(installed) != release(version):
        sys.exit(f"test-lower-bounds: {name} {installed} installed, not {version}")
EOF

cd "$root"
if [ $# -eq 0 ]; then
    set -- python/tests/test_packaging.py python/tests/test_engine.py python/tests/test_bandpower.py \
        python/tests/test_io.py python/tests/test_cli.py -q -x -n 2 -p no:cacheprovider
fi
"$venv/bin/python" -m pytest "$@"
