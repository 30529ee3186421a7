"""The installed package as the wheel lays it out: the tests run against it rather than the checkout, it
carries its own C library beside the binding and loads it without LD_LIBRARY_PATH, its version is the
header's, and the command is installed."""
from __future__ import annotations

import os
import pathlib
import re
import subprocess
import sys
from importlib import metadata

import quelvan

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
PACKAGE = pathlib.Path(quelvan.__file__).resolve().parent
LIBRARY = "libQuelvan-x64.so.1"


def test_the_tests_import_the_installed_package_not_the_checkout() -> None:
    assert pathlib.Path(sys.prefix).resolve() in PACKAGE.parents
    assert REPOSITORY / "python" not in PACKAGE.parents and PACKAGE != REPOSITORY / "python" / "quelvan"


def test_the_library_is_a_file_beside_the_binding_found_through_its_rpath() -> None:
    library = PACKAGE / LIBRARY
    assert library.is_file() and not library.is_symlink()
    binding = next(PACKAGE.glob("_core*.so"))
    dynamic = subprocess.run(["readelf", "-d", str(binding)], capture_output=True, text=True, check=True).stdout
    assert re.search(r"\(NEEDED\).*\[libQuelvan-x64\.so\.1\]", dynamic)
    assert re.search(r"\(RUNPATH\).*\[\$ORIGIN\]", dynamic)
    # Loaded in a fresh interpreter with no library path: the process maps the package's own copy.
    environment = {name: value for name, value in os.environ.items() if name != "LD_LIBRARY_PATH"}
    mapped = subprocess.run(
        [sys.executable, "-c", "import quelvan._core; print(open('/proc/self/maps').read())"],
        capture_output=True, text=True, check=True, env=environment, cwd="/").stdout
    paths = {line.split()[-1] for line in mapped.splitlines() if LIBRARY in line}
    assert paths == {str(library)}


def test_the_version_is_the_headers() -> None:
    header = (REPOSITORY / "include" / "quelvan.h").read_text(encoding="utf-8")
    numbers = [re.search(rf"^#define QUELVAN_VERSION_{part} +(\d+)$", header, re.M).group(1)  # type: ignore[union-attr]
               for part in ("MAJOR", "MINOR", "PATCH")]
    expected = ".".join(numbers)
    assert quelvan.__version__ == metadata.version("quelvan") == expected


def test_the_package_data_and_the_command_are_installed() -> None:
    for name in ("py.typed", "_core.pyi", "live/static/live.html", "live/static/uPlot.iife.min.js"):
        assert (PACKAGE / name).is_file(), name
    command = pathlib.Path(sys.executable).parent / "quelvan"
    result = subprocess.run([str(command), "--version"], capture_output=True, text=True, cwd="/")
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == f"quelvan {quelvan.__version__}"
