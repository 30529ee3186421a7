"""The files the command writes: checked before any work starts, and put in place whole or not at all.

Rules, for every subcommand that writes files:

- an output never replaces an input (the same path once links are resolved, or the same file on disk: a
  hard link);
- an output never replaces an existing file unless ``--overwrite`` is given, and never a folder, a device
  or a pipe;
- the folder of each output (or its nearest existing ancestor, the missing folders being created when the
  output is written) is a folder the command may write into, checked before the input is read;
- each output is written under a temporary name in its own folder and renamed when complete; a run that
  fails removes its temporary files and the folders it created, leaving the previous files as they were.
"""
from __future__ import annotations

import contextlib
import os
import pathlib
import stat
import tempfile
from typing import Any, Iterable, Sequence

from quelvan.cli.errors import RunError, UsageError

__all__ = ["add_overwrite_option", "InputFiles", "check_outputs", "check_output_folder", "check_standard_streams",
           "Outputs"]


def add_overwrite_option(parser: Any) -> None:
    """Adds ``--overwrite`` (dest ``overwrite``): replace output files that exist."""
    parser.add_argument("--overwrite", action="store_true", default=False,
                        help="replace output files that exist (an input is never replaced)")


class InputFiles:
    """The files a run reads, to recognise an output path that names one of them: the same path once
    symbolic links and ``..`` are resolved, or the same file on disk (device and inode: a hard link)."""

    def __init__(self, paths: Iterable[pathlib.Path]) -> None:
        self._by_path: dict[pathlib.Path, pathlib.Path] = {}
        self._by_inode: dict[tuple[int, int], pathlib.Path] = {}
        for path in paths:
            self._by_path[pathlib.Path(path).resolve()] = pathlib.Path(path)
            with contextlib.suppress(OSError):
                self._by_inode[self._inode(path)] = pathlib.Path(path)

    @staticmethod
    def _inode(path: pathlib.Path) -> tuple[int, int]:
        status = os.stat(path)
        return status.st_dev, status.st_ino

    def find(self, path: pathlib.Path) -> pathlib.Path | None:
        """The input (as given) that ``path`` names, or None."""
        found = self._by_path.get(pathlib.Path(path).resolve())
        if found is None:
            with contextlib.suppress(OSError):
                found = self._by_inode.get(self._inode(path))
        return found


def _nearest_existing(folder: pathlib.Path) -> pathlib.Path:
    for candidate in (folder, *folder.parents):
        if os.path.lexists(candidate):
            return candidate
    return pathlib.Path(".")


def check_output_folder(folder: pathlib.Path, option: str) -> None:
    """Refuses a folder the command cannot write into (or create): ``option`` names the output in the
    message.

    Raises
    ------
    UsageError
        The nearest existing part of the folder's path is a file, not a folder.
    RunError
        The command may not write there.
    """
    folder = pathlib.Path(os.path.abspath(folder))
    existing = _nearest_existing(folder)
    if not existing.is_dir():
        raise UsageError(f"{option}: {existing} is not a folder: choose a place inside a folder")
    if not os.access(existing, os.W_OK | os.X_OK):
        raise RunError(f"{option}: cannot write into {existing}: permission denied: choose another place")


def check_outputs(outputs: Sequence[tuple[str, pathlib.Path | None]], inputs: Sequence[pathlib.Path], *,
                  overwrite: bool) -> None:
    """Checks the outputs of a run before it starts; ``outputs`` are (option, path) pairs, None for an
    output not asked for.

    Raises
    ------
    UsageError
        An output is an input, an output exists and ``overwrite`` is false, or an output is a
        folder, a device or a pipe.
    RunError
        An output's folder cannot be written into.
    """
    read = InputFiles(inputs)
    for option, path in [(option, pathlib.Path(path)) for option, path in outputs if path is not None]:
        source = read.find(path)
        if source is not None:
            raise UsageError(f"{option} {path} is the input {source}: the results would replace it; "
                             "choose another name")
        if os.path.lexists(path):
            mode = os.stat(path).st_mode if os.path.exists(path) else 0
            if stat.S_ISDIR(mode):
                raise UsageError(f"{option} {path} is a folder: give a file name")
            if mode and not stat.S_ISREG(mode):
                raise UsageError(f"{option} {path} is not a regular file (a device or a pipe): "
                                 "give a file name")
            if not overwrite:
                raise UsageError(f"{option} {path} exists: add --overwrite to replace it, or choose "
                                 "another name")
        check_output_folder(path.parent, option)


def check_standard_streams(source: Any, sink: Any) -> None:
    """Refuses a run whose standard output ``sink`` is the file its standard input ``source`` reads
    (``quelvan stream < x.csv >> x.csv``): it would read its own output back for ever.

    Raises
    ------
    UsageError
        Both are the same regular file.
    """
    try:
        read, written = os.fstat(source.fileno()), os.fstat(sink.fileno())
    except (OSError, ValueError, AttributeError):  # not files (a test's StringIO, a closed stream)
        return
    if stat.S_ISREG(read.st_mode) and (read.st_dev, read.st_ino) == (written.st_dev, written.st_ino):
        raise UsageError("standard output is the file standard input reads: the windows would be read back "
                         "as samples; write them to another file")


class Outputs:
    """The output files of one run, written under temporary names and renamed into place together.

    Use as a context manager: :meth:`stage` gives the temporary path to write each output to; when the
    block ends without an exception every output is renamed into place, else the temporary files and the
    folders created for them are removed.
    """

    def __init__(self) -> None:
        self._staged: list[tuple[pathlib.Path, pathlib.Path]] = []
        self._created: list[pathlib.Path] = []

    def stage(self, path: pathlib.Path) -> pathlib.Path:
        """A new temporary file in ``path``'s folder (created when missing) with ``path``'s suffix, to be
        renamed to ``path`` when the run succeeds.

        Raises
        ------
        RunError
            The folder cannot be created or written into.
        """
        path = pathlib.Path(path)
        folder = path.parent
        try:
            missing = [f for f in (folder, *folder.parents) if not os.path.lexists(f)]
            folder.mkdir(parents=True, exist_ok=True)
            self._created.extend(reversed(missing))
            handle, name = tempfile.mkstemp(prefix=f".{path.stem}.", suffix=f".part{path.suffix}", dir=folder)
            os.close(handle)
        except OSError as error:
            raise RunError(f"cannot write into {folder}: {error.strerror or error}: choose another place") from None
        temporary = pathlib.Path(name)
        self._staged.append((temporary, path))
        return temporary

    def commit(self) -> None:
        """Renames every staged file to its name, with the permissions a new file gets (not mkstemp's
        0600)."""
        mask = os.umask(0)
        os.umask(mask)
        for temporary, path in self._staged:
            try:
                os.chmod(temporary, 0o666 & ~mask)
                os.replace(temporary, path)
            except OSError as error:
                self.discard()
                raise RunError(f"cannot write {path}: {error.strerror or error}") from None
        self._staged.clear()
        self._created.clear()

    def discard(self) -> None:
        """Removes the staged files and the folders created for them (those left empty)."""
        for temporary, _ in self._staged:
            with contextlib.suppress(OSError):
                temporary.unlink()
        self._staged.clear()
        for folder in reversed(self._created):
            with contextlib.suppress(OSError):
                folder.rmdir()
        self._created.clear()

    def __enter__(self) -> "Outputs":
        return self

    def __exit__(self, kind: object, error: object, trace: object) -> None:
        if kind is None:
            self.commit()
        else:
            self.discard()
