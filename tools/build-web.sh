#!/usr/bin/env bash
# Builds the assets of `quelvan live`'s page: installs the plotting library (uPlot) from web/package-lock.json
# with npm and copies its minified script and style sheet into python/quelvan/live/static/, where the package
# picks them up. The page inlines them, so the command fetches nothing at run time. Idempotent: npm runs only
# when web/node_modules is missing or older than the lock file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
web="$root/web"
static="$root/python/quelvan/live/static"
command -v npm >/dev/null 2>&1 || { echo "build-web: npm is missing (tools/install-dependencies.sh installs it)" >&2; exit 1; }
if [ ! -f "$web/node_modules/uplot/dist/uPlot.iife.min.js" ] || [ "$web/package-lock.json" -nt "$web/node_modules" ]; then
    (cd "$web" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    touch "$web/node_modules"
fi
mkdir -p "$static"
for file in uPlot.iife.min.js uPlot.min.css; do
    cmp -s "$web/node_modules/uplot/dist/$file" "$static/$file" || cp "$web/node_modules/uplot/dist/$file" "$static/$file"
done
cp "$web/node_modules/uplot/LICENSE" "$static/uPlot.LICENSE" 2>/dev/null || true
