"""The package's types: quelvan/_core.pyi against the compiled module (mypy's stubtest), and mypy --strict on
the package, both with the settings of python/pyproject.toml."""
from __future__ import annotations

import os
import pathlib
import subprocess
import sys

import pytest

PYTHON = pathlib.Path(__file__).resolve().parents[1]
CONFIG = PYTHON / "pyproject.toml"
CACHE = PYTHON.parent / "out" / "mypy-cache"

pytest.importorskip("mypy", reason="mypy is installed by tools/setup-python.sh")


def test_the_stub_matches_the_compiled_module(tmp_path) -> None:
    # Run outside python/ so that the installed package (with its _core) is imported, against the stub of
    # this checkout (MYPYPATH comes first for mypy).
    result = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "quelvan._core", "--mypy-config-file", str(CONFIG),
         "--allowlist", str(PYTHON / "tests" / "stubtest-allowlist.txt")],
        capture_output=True, text=True, cwd=tmp_path, timeout=900,
        env={**_environment(), "MYPYPATH": str(PYTHON)})
    assert result.returncode == 0, result.stdout + result.stderr


def test_the_package_is_clean_under_mypy_strict(tmp_path) -> None:
    result = subprocess.run(
        [sys.executable, "-m", "mypy", "--config-file", str(CONFIG), "--cache-dir", str(CACHE),
         str(PYTHON / "quelvan")], capture_output=True, text=True, cwd=tmp_path, timeout=900, env=_environment())
    assert result.returncode == 0, result.stdout + result.stderr


def _environment() -> dict[str, str]:
    return {name: value for name, value in os.environ.items() if name != "MYPYPATH"}
