#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need,
# but only those that are missing. Run as root (or with sudo available).
set -euo pipefail

# python3 runs the generators of the embedded filter texts (checked by the tests);
# clang builds the second test configuration and, with libclang-rt-14-dev, the fuzzer.
# The package test builds Debian packages (dpkg-dev) and checks them with lintian;
# abigail-tools holds abidw and abidiff, which keep the C interface's binary interface.
# The Python package (python/, tools/setup-python.sh) is a wheel installed into a virtual environment
# (python3-venv, python3-pip) with its dependencies from PyPI, as python/pyproject.toml bounds them; Debian's
# python3-* packages below serve the scripts run by Debian's interpreter (/usr/bin/python3). npm builds the
# live page's plotting library into the package (tools/build-web.sh); chromium runs the page's browser test
# and renders pages of the documentation site for a look.
packages=(cmake ninja-build g++ pkg-config binutils libgtest-dev libbenchmark-dev python3-pythran python3
          clang libclang-rt-14-dev dpkg-dev lintian abigail-tools
          pybind11-dev python3-pybind11 python3-numpy python3-pandas python3-mne python3-matplotlib python3-scipy
          python3-pytest python3-pytest-benchmark python3-setuptools python3-venv python3-pip python3-tqdm
          python3-distributed python3-mypy chromium
          g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
          wine wine64 mono-mcs mono-runtime)

# Node.js and npm may come from elsewhere than Debian (a NodeSource nodejs carries its own npm and conflicts
# with Debian's): Debian's are installed only when no npm is on the PATH.
if ! command -v npm >/dev/null 2>&1; then
    packages+=(nodejs npm)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    echo "Missing packages and no root rights: ${missing[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
