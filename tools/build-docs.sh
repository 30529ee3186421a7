#!/usr/bin/env bash
# Builds the documentation site into out/docs/html: Sphinx over docs/ (the Markdown guides through MyST, the
# API reference from the installed package's numpydoc docstrings, the gallery of examples/gallery run by
# sphinx-gallery), warnings as errors and every reference resolved (nitpicky, docs/conf.py). Uses .venv/
# (tools/setup-python.sh, run first) and installs the package's docs extra into it when missing. Open
# out/docs/html/index.html.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
venv="$root/.venv"
"$root/tools/setup-python.sh" >/dev/null

requirements="$venv/.quelvan-docs"
wanted=$("$venv/bin/python" - "$root/python/pyproject.toml" <<'PY'
import sys, tomllib
with open(sys.argv[1], "rb") as handle:
    print("\n".join(tomllib.load(handle)["project"]["optional-dependencies"]["docs"]))
PY
)
if [ "$(cat "$requirements" 2>/dev/null)" != "$wanted" ]; then
    mapfile -t packages <<<"$wanted"
    "$venv/bin/python" -m pip install --quiet --disable-pip-version-check "${packages[@]}"
    echo "$wanted" >"$requirements"
fi

# The figures are drawn off screen; the examples find the recordings from their own paths.
cd "$root/docs"
MPLBACKEND=Agg "$venv/bin/python" -m sphinx -b html -W --keep-going -q -j 1 -d "$root/out/docs/doctrees" \
    "$root/docs" "$root/out/docs/html"
echo "build-docs: $root/out/docs/html/index.html"
