#!/usr/bin/env bash
# Sets up the Python package in this checkout: builds the library (target Quelvan in out/release, or the
# build directory given as $1), makes the virtual environment .venv/ with Debian's interpreter and packages
# (--system-site-packages: numpy, pandas, MNE, ... come from Debian) and installs the
# package python/ into it. Idempotent: the environment is made only when missing or broken, the package
# reinstalled only when its sources or the library changed. The live page's plotting library is built into
# the package first (tools/build-web.sh, npm), and the extras `live` (BrainFlow) and `browser` (Playwright,
# for the page's test) come from PyPI, as python/pyproject.toml bounds them. Then: .venv/bin/python -c "import quelvan".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/out/release}")
venv="$root/.venv"
library="$build/libQuelvan-x64.so.1"

# The library: reuse the build directory's configuration if there is one, else configure a plain build.
if [ ! -f "$build/CMakeCache.txt" ]; then
    python_option=()
    [ -x /usr/bin/python3 ] && python_option=(-DPython3_EXECUTABLE=/usr/bin/python3)
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${python_option[@]}" >/dev/null
fi
cmake --build "$build" --target Quelvan -j 2 >/dev/null
[ -f "$library" ] || { echo "setup-python: $library was not built" >&2; exit 1; }

# The environment, on Debian's interpreter (python3 earlier on the PATH may lack Debian's packages).
if ! "$venv/bin/python" -c "import numpy, pandas" >/dev/null 2>&1; then
    rm -rf "$venv"
    /usr/bin/python3 -m venv --system-site-packages "$venv"
fi

# The live page's assets, copied into the package.
"$root/tools/build-web.sh"

# The extras from PyPI (what Debian lacks), when their requirements changed since the last install.
extras_stamp="$venv/.quelvan-extras"
requirements=$("$venv/bin/python" - "$root/python/pyproject.toml" <<'EOF'
import sys, tomllib
with open(sys.argv[1], "rb") as handle:
    extras = tomllib.load(handle)["project"]["optional-dependencies"]
print("\n".join(extras["live"] + extras["browser"]))
EOF
)
if [ ! -f "$extras_stamp" ] || [ "$(cat "$extras_stamp")" != "$requirements" ]; then
    mapfile -t wanted <<<"$requirements"
    "$venv/bin/pip" install --quiet --disable-pip-version-check "${wanted[@]}"
    echo "$requirements" >"$extras_stamp"
fi

# mypy (and its stubtest) for the package's type checks (python/tests/test_typing.py): Debian's python3-mypy
# (tools/install-dependencies.sh) when there, else from PyPI into the environment.
if ! "$venv/bin/python" -c "import mypy.stubtest" >/dev/null 2>&1; then
    "$venv/bin/pip" install --quiet "mypy>=1.0"
fi

# The package, when anything it is built from changed since the last install.
stamp="$venv/.quelvan-install"
sources=$(cd "$root" && { find python -path python/tests -prune -o -type f \( -name '*.py' -o -name '*.pyi' \
    -o -name '*.cpp' -o -name '*.h' -o -name '*.toml' -o -name 'py.typed' -o -name 'MANIFEST.in' \
    -o -name '*.html' -o -name '*.js' -o -name '*.css' \) -print \
    | LC_ALL=C sort | xargs sha256sum; sha256sum include/quelvan.h "$library"; } | sha256sum)
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$sources" ] || ! "$venv/bin/python" -c "import quelvan" >/dev/null 2>&1
then
    rm -f "$stamp"
    QUELVAN_LIBRARY_DIR="$build" QUELVAN_INCLUDE_DIR="$root/include" QUELVAN_BUILD_DIR="$build/python" \
        "$venv/bin/pip" install --quiet --no-build-isolation --no-deps --no-index "$root/python"
    echo "$sources" >"$stamp"
fi
"$venv/bin/python" -c "import quelvan; print('quelvan', quelvan.__version__, 'in', '$venv')"
