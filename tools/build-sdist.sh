#!/usr/bin/env bash
# Builds the sdist of the Python package into out/dist/: python/ with the C library's sources (include/,
# src/, cmake/, CMakeLists.txt, LICENSE, CHANGELOG.md, reached through the links in python/cpp/ and stored as
# files) and the live page's plotting library (tools/build-web.sh). It builds with a compiler, CMake and the
# interpreter alone: pip install quelvan-<version>.tar.gz. Uses .venv/ (tools/setup-python.sh) for `build`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
venv="$root/.venv"
"$venv/bin/python" -c "import build" 2>/dev/null \
    || { echo "build-sdist: .venv lacks the package build (run tools/setup-python.sh)" >&2; exit 1; }
"$root/tools/build-web.sh"
rm -f "$root"/out/dist/quelvan-*.tar.gz
"$venv/bin/python" -m build --sdist --outdir "$root/out/dist" "$root/python" >/dev/null
ls "$root"/out/dist/quelvan-*.tar.gz
