#!/usr/bin/env bash
# Sets up the Python package in this checkout as a user gets it: builds the wheel (python/pyproject.toml:
# scikit-build-core compiles the C library and the binding with CMake) into out/dist/, makes the virtual
# environment .venv/ with the interpreter on the PATH (python3, or $QUELVAN_PYTHON) and installs the wheel
# into it with the extras the tests use (test, dev, parquet, batch, live, browser), everything from PyPI.
#
# Idempotent: the environment is made only when missing or broken, the wheel rebuilt only when a file it is
# built from changed (CMake's build directory out/wheel/<wheel tag> is kept, so a rebuild compiles only what
# changed), and reinstalled only when it or the extras changed. The live page's plotting library is built
# into the package first (tools/build-web.sh, npm). Then: .venv/bin/python -c "import quelvan".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
venv="$root/.venv"
dist="$root/out/dist"
python=${QUELVAN_PYTHON:-python3}
extras="test,dev,parquet,batch,live,browser"
# The machine is shared: two compile jobs unless told otherwise.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2}
pip() { "$venv/bin/python" -m pip --disable-pip-version-check --quiet "$@"; }

# The environment: its own packages only (an older .venv made with --system-site-packages is made anew).
if ! "$venv/bin/python" -m pip --version >/dev/null 2>&1 \
   || ! grep -q '^include-system-site-packages = false' "$venv/pyvenv.cfg" 2>/dev/null; then
    rm -rf "$venv"
    "$python" -m venv "$venv"
    pip install --upgrade "pip>=23"
fi

# The live page's assets, copied into the package.
"$root/tools/build-web.sh"

# The wheel, when anything it is built from changed since it was built.
sources=$(cd "$root" && { find python include src cmake -path python/tests -prune -o -type f \
    ! -name '*.pyc' ! -path '*/__pycache__/*' ! -name '_core*.so' ! -name 'libQuelvan-x64.so*' -print \
    | LC_ALL=C sort | xargs sha256sum; sha256sum CMakeLists.txt LICENSE; } | sha256sum | cut -d' ' -f1)
wheel_stamp="$dist/.quelvan-sources"
wheels=("$dist"/quelvan-*.whl)
if [ ! -f "${wheels[0]}" ] || [ ${#wheels[@]} -ne 1 ] || [ "$(cat "$wheel_stamp" 2>/dev/null)" != "$sources" ]; then
    rm -f "$dist"/quelvan-*.whl "$wheel_stamp"
    echo "setup-python: building the wheel (CMake build directory out/wheel/)"
    # The build requirements live in the environment rather than in a new temporary one each time, so that
    # the kept build directory sees the same paths and recompiles only what changed.
    mapfile -t requires < <("$venv/bin/python" - "$root/python/pyproject.toml" <<'EOF'
import sys, tomllib
with open(sys.argv[1], "rb") as handle:
    print("\n".join(tomllib.load(handle)["build-system"]["requires"]))
EOF
)
    pip install "${requires[@]}"
    pip wheel --no-deps --no-build-isolation --wheel-dir "$dist" -Cbuild-dir="$root/out/wheel/{wheel_tag}" \
        -Ccmake.define.QUELVAN_WERROR=ON "$root/python"
    echo "$sources" >"$wheel_stamp"
    wheels=("$dist"/quelvan-*.whl)
fi
wheel=${wheels[0]}

# The package and its dependencies, when the wheel or the extras changed since the last install.
install_stamp="$venv/.quelvan-install"
installed="$(sha256sum "$wheel" | cut -d' ' -f1) [$extras]"
if [ "$(cat "$install_stamp" 2>/dev/null)" != "$installed" ] || ! "$venv/bin/python" -c "import quelvan._core" 2>/dev/null
then
    rm -f "$install_stamp"
    pip install "quelvan[$extras] @ file://$wheel"
    pip install --force-reinstall --no-deps "$wheel"
    echo "$installed" >"$install_stamp"
fi

# The tests run against this installed copy, never against python/ of the checkout.
(cd / && "$venv/bin/python" - "$venv" <<'EOF'
import pathlib, sys
import quelvan
where = pathlib.Path(quelvan.__file__).resolve()
if pathlib.Path(sys.argv[1]).resolve() not in where.parents:
    sys.exit(f"setup-python: quelvan comes from {where}, not from the environment {sys.argv[1]}")
print("quelvan", quelvan.__version__, "in", where.parent)
EOF
)
