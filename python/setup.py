"""Builds quelvan._core against an already built libQuelvan-x64.so.1.

Where the library comes from:
  QUELVAN_LIBRARY_DIR  the directory holding libQuelvan-x64.so.1 (default: ../out/release, the build of
                       tools/test.sh and tools/setup-python.sh)
  QUELVAN_INCLUDE_DIR  the directory holding quelvan.h (default: ../include)
  QUELVAN_BUILD_DIR    where the build keeps its objects between runs, so that a rebuild compiles only what
                       changed (tools/setup-python.sh: <CMake build directory>/python); default: a temporary
                       directory, removed afterwards

The package's version is the one the library reports (QuelvanGetVersion), which takes it from
include/quelvan.h: the header is the one place that states it (CMake reads it there too).

All paths absolute. The library is copied into the installed package next to the extension, which finds it
through the rpath $ORIGIN: an installed package loads its own copy, without LD_LIBRARY_PATH. The build runs
outside the source tree, which stays clean. tools/setup-python.sh builds the library and runs pip.
"""
import atexit
import ctypes
import os
import pathlib
import shutil
import sys
import tempfile

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

HERE = pathlib.Path(__file__).resolve().parent
LIBRARY = "libQuelvan-x64.so.1"


def fail(message: str) -> "NoReturn":  # noqa: F821
    sys.exit(f"quelvan setup: {message}")


def library_dir() -> pathlib.Path:
    given = os.environ.get("QUELVAN_LIBRARY_DIR")
    if given and not os.path.isabs(given):
        fail(f"QUELVAN_LIBRARY_DIR must be an absolute path (pip builds in another directory), not {given}")
    directory = pathlib.Path(given) if given else HERE.parent / "out" / "release"
    if not (directory / LIBRARY).is_file():
        where = "QUELVAN_LIBRARY_DIR" if given else "the default ../out/release (QUELVAN_LIBRARY_DIR is not set)"
        fail(f"{LIBRARY} is not in {directory} ({where}); build the library first: bash tools/setup-python.sh, "
             "or cmake --build <dir> --target Quelvan and QUELVAN_LIBRARY_DIR=<dir>")
    return directory.resolve()


def include_dir() -> pathlib.Path:
    given = os.environ.get("QUELVAN_INCLUDE_DIR")
    if given and not os.path.isabs(given):
        fail(f"QUELVAN_INCLUDE_DIR must be an absolute path (pip builds in another directory), not {given}")
    directory = pathlib.Path(given) if given else HERE.parent / "include"
    if not (directory / "quelvan.h").is_file():
        fail(f"quelvan.h is not in {directory}; set QUELVAN_INCLUDE_DIR to the directory holding it")
    return directory.resolve()


def library_version(library: pathlib.Path) -> str:
    """The version the library reports (QuelvanGetVersion): the package is versioned as the library it ships,
    whose version comes from include/quelvan.h alone."""
    loaded = ctypes.CDLL(str(library))
    numbers = [ctypes.c_int32() for _ in range(3)]
    loaded.QuelvanGetVersion(*(ctypes.byref(number) for number in numbers))
    return ".".join(str(number.value) for number in numbers)


class BuildWithLibrary(build_ext):
    """Builds the extension, then copies the library beside it."""

    def run(self) -> None:
        super().run()
        target = pathlib.Path(self.build_lib) / "quelvan" / LIBRARY
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(LIBRARY_DIR / LIBRARY, target)  # the file itself, not the symlink
        if self.inplace:
            shutil.copyfile(LIBRARY_DIR / LIBRARY, HERE / "quelvan" / LIBRARY)


# Build products go outside the source tree (pip builds in it otherwise).
_kept = os.environ.get("QUELVAN_BUILD_DIR")
if _kept and not os.path.isabs(_kept):
    fail(f"QUELVAN_BUILD_DIR must be an absolute path (pip builds in another directory), not {_kept}")
if _kept:
    os.makedirs(_kept, exist_ok=True)
    _scratch = _kept
else:
    _scratch = tempfile.mkdtemp(prefix="quelvan-build-")
    atexit.register(shutil.rmtree, _scratch, ignore_errors=True)

INCLUDE_DIR = include_dir()
# The library gives the version (egg_info and dist_info need it too) and is copied into the package.
LIBRARY_DIR = library_dir()
VERSION = library_version(LIBRARY_DIR / LIBRARY)

ParallelCompile("QUELVAN_BUILD_JOBS", default=2).install()

core = Pybind11Extension(
    "quelvan._core",
    sorted(str(path.relative_to(HERE)) for path in (HERE / "src").glob("*.cpp")),
    include_dirs=[str(INCLUDE_DIR)],
    library_dirs=[str(LIBRARY_DIR)],
    libraries=[f":{LIBRARY}"],
    runtime_library_dirs=["$ORIGIN"],
    cxx_std=17,
    extra_compile_args=["-ffp-contract=off", "-fno-fast-math", "-Wall", "-Wextra"],
    depends=[str(path) for path in (HERE / "src").glob("*.h")] + [str(INCLUDE_DIR / "quelvan.h")],
)

setup(
    version=VERSION,
    ext_modules=[core],
    cmdclass={"build_ext": BuildWithLibrary},
    options={
        "build": {"build_base": os.path.join(_scratch, "build")},
        "egg_info": {"egg_base": _scratch},
    },
    zip_safe=False,
)
