"""The package's types: quelvan/_core.pyi against the compiled module (mypy's stubtest), and mypy --strict on
the package, both with the settings of python/pyproject.toml."""
from __future__ import annotations

import ast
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


def _stub_signatures() -> dict[str, list[str]]:
    """Each function and method of quelvan/_core.pyi: its parameters, "*" marking where keyword-only ones start
    and a default shown as "name=" (self left out)."""
    tree = ast.parse((PYTHON / "quelvan" / "_core.pyi").read_text(encoding="utf-8"))
    found: dict[str, list[str]] = {}

    def add(name: str, function: ast.FunctionDef) -> None:
        arguments = function.args
        positional = [a.arg for a in arguments.posonlyargs + arguments.args if a.arg != "self"]
        defaults = len(arguments.defaults)
        names = [f"{n}=" if i >= len(positional) - defaults else n for i, n in enumerate(positional)]
        if arguments.kwonlyargs:
            names.append("*")
            names += [f"{a.arg}=" if d is not None else a.arg
                      for a, d in zip(arguments.kwonlyargs, arguments.kw_defaults)]
        found[name] = names

    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            add(node.name, node)
        elif isinstance(node, ast.ClassDef):
            for member in node.body:
                if isinstance(member, ast.FunctionDef) and not any(
                        isinstance(d, ast.Name) and d.id == "property" for d in member.decorator_list):
                    add(f"{node.name}.{member.name}", member)
    return found


def _runtime_signature(doc: str) -> list[str]:
    """The parameters of pybind11's signature line ("name(self: T, a: int, *, b: int = 0) -> R"), as
    _stub_signatures gives them."""
    inside = doc.splitlines()[0].split("(", 1)[1].rsplit(") ->", 1)[0]
    parts, depth, current = [], 0, ""
    for character in inside + ",":
        if character == "," and depth == 0:
            parts.append(current.strip())
            current = ""
            continue
        depth += character in "[(" or -(character in "])")
        current += character
    names = []
    for part in filter(None, parts):
        name = part.split(":")[0].strip()
        if name != "self":
            names.append(name + "=" if "=" in part.split(":", 1)[-1] else name)
    return names


def test_the_stubs_signatures_are_pybind11s() -> None:
    # stubtest cannot read the parameters of pybind11's functions (they have no __text_signature__): compare
    # the stub's with the signature line pybind11 writes into each docstring.
    from quelvan import _core

    stubs = _stub_signatures()
    checked = 0
    for name, expected in stubs.items():
        owner, _, member = name.rpartition(".")
        runtime = getattr(getattr(_core, owner) if owner else _core, member)
        doc = getattr(runtime, "__doc__", None) or ""
        if member == "__init__" and "(self: " not in doc.splitlines()[0]:
            continue  # a class without a constructor of its own
        assert _runtime_signature(doc) == expected, name
        checked += 1
    assert checked > 60
