"""Analysing a corpus of recordings on a Dask cluster.

The pieces behind ``quelvan batch``: finding the recordings under the inputs, the fingerprint that ties a
table to the recording it was computed from (and lets a second run skip what is already done), the task each
worker runs on one recording, and the loop that submits the tasks to a :class:`distributed.Client`, gathers
the results as they arrive and keeps ``summary.csv`` up to date.

Layout of the output folder ``DIR``:

- one table per recording, at the recording's path relative to the inputs' common folder, with the
  recording's suffix replaced by ``.csv`` (``sub01/run1.edf`` gives ``DIR/sub01/run1.csv``); when two
  recordings would share a table name (``run1.edf`` beside ``run1.csv``), both keep their suffix
  (``run1.edf.csv``, ``run1.csv.csv``);
- beside each table, ``<table>.fingerprint.json``: the recording's resolved path, size, modification time
  and BLAKE2 digest, the settings and the versions the table was computed with, and the recording's summary
  row; written after the table, so a table with a matching fingerprint is whole and current. A table whose
  fingerprint names another recording is never reused nor replaced;
- ``DIR/summary.csv``: one row per finished recording, with the digest of its fingerprint (so a failure is
  remembered until the recording or the settings change), rewritten (temporary name, then rename) as
  results arrive;
- ``DIR/.partial/``: the workers' files being written, renamed into place when whole, and their notes of
  the attempts at each recording; removed at the end of a run (and at the start of the next one, after a
  run that was killed);
- ``DIR/.lock``: held while a run uses the folder.

Every file is created with the permissions the process's umask gives, so a client and workers running as
two users of one group (umask 002) can resume each other's runs.
"""

from __future__ import annotations

import contextlib
import csv
import dataclasses
import fnmatch
import functools
import hashlib
import json
import os
import pathlib
import shutil
import signal
import sys
import threading
import time
import uuid
from collections.abc import Callable, Iterator, Sequence
from typing import Any

from quelvan.cli.errors import CommandError, RunError, UsageError
from quelvan.cli.outputs import InputFiles

FINGERPRINT_SUFFIX = ".fingerprint.json"
"""Appended to a table's file name to name its fingerprint file."""

SUMMARY_NAME = "summary.csv"
"""The summary's file name inside the output folder."""

STAGING_NAME = ".partial"
"""The folder, inside the output folder, where tables are written before being renamed into place."""

LOCK_NAME = ".lock"
"""The file, inside the output folder, a run holds locked."""

SKIPPED_FOLDERS = frozenset({"derivatives", "sourcedata"})
"""Folders of a BIDS dataset that hold no raw recordings (results of other tools, original files)."""

SKIPPED_STEMS = frozenset({"participants"})
"""Names (before the suffix) of a BIDS dataset's tables of subjects, never recordings."""

TEXT_SUFFIXES = (".csv", ".txt")
"""Suffixes of text files, taken from a folder only when their first lines read as a recording's."""

DEFAULT_TIMEOUT_S = 4 * 3600.0
"""Seconds one recording may take on a worker before it is failed (``--timeout``)."""

RESULT_COLUMNS: tuple[str, ...] = (
    "duration_s", "sampling_rate", "windows", "empty", "analysed", "held", "gap", "unusable",
    "mean_delta", "mean_theta", "mean_alpha", "mean_beta", "mean_gamma", "mean_quality",
)
"""The per-recording figures copied from ``AnalysisResult.summary`` into the summary row."""

SUMMARY_COLUMNS: tuple[str, ...] = ("recording", "table", "status", "message", *RESULT_COLUMNS,
                                    "seconds", "reused", "fingerprint")
"""Columns of ``summary.csv``.

``recording``: the recording's path as found from the inputs; ``table``: the table's path relative to the
output folder (empty when failed); ``status``: ``ok`` or ``failed``; ``message``: the error's one-line
message when failed; ``duration_s`` (seconds analysed), ``sampling_rate`` (Hz), ``windows``,
``empty``, ``analysed``, ``held``, ``unusable`` (window counts), ``mean_delta`` .. ``mean_gamma`` (mean
band fractions of the analysed windows), ``mean_quality`` (0..100): as ``quelvan analyze`` reports them,
empty when failed; ``seconds``: wall-clock seconds the worker spent on the recording (reading,
analysing, writing); ``reused``: 1 when the row was kept from an earlier run (a current table, or a
failure of the same file with the same settings), else 0; ``fingerprint``: a digest of the recording's
fingerprint (its resolved path and content, the settings, the versions).
"""

WORKER_ATTEMPTS = 3
"""How many workers may die while analysing one recording before it is marked failed (two retries)."""

TASK_RETRIES = 2
"""Dask retries of a task that raised on the worker (the task itself turns analysis errors into rows)."""

TASKS_PER_THREAD = 2.0
"""Tasks a worker of the local cluster holds per thread: the next recording is there when one ends."""

_HASH_BLOCK = 1 << 20


@dataclasses.dataclass(frozen=True)
class Recording:
    """One recording of the corpus and where its table goes."""

    source: pathlib.Path
    """The recording, as an absolute path with links resolved (workers may run in other folders)."""
    shown: str
    """The recording's path as the user's inputs name it (for messages and the summary)."""
    table: str
    """The table's path relative to the output folder, with ``/`` separators."""


@dataclasses.dataclass
class Totals:
    """Counts of one run: ``ok == computed + reused``; ``pending`` recordings were not finished;
    ``failed_before`` of the ``failed`` ones are failures remembered from an earlier run."""

    recordings: int = 0
    computed: int = 0
    reused: int = 0
    failed: int = 0
    failed_before: int = 0
    pending: int = 0
    interrupted: bool = False
    stopped_by: str = ""
    """Why the run stopped early: ``""``, ``"interrupt"`` (Ctrl-C) or ``"terminate"`` (SIGTERM)."""

    @property
    def ok(self) -> int:
        """Recordings with a current table."""
        return self.computed + self.reused


@dataclasses.dataclass(frozen=True)
class Selection:
    """Which files of an input folder are recordings: by default the readers' formats (text files only
    when they read as recordings); with ``include`` globs, the files matching one of them instead.
    ``exclude`` globs leave files and folders out. Globs match a path relative to the input folder (``/``
    separators, ``*`` crossing folders) or a name alone."""

    suffixes: tuple[str, ...]
    include: tuple[str, ...] = ()
    exclude: tuple[str, ...] = ()

    def excluded(self, relative: str) -> bool:
        """Whether ``exclude`` leaves out the file or folder at ``relative``."""
        return _matches(relative, self.exclude)

    def takes(self, path: pathlib.Path, relative: str) -> bool:
        """Whether the file ``path`` (at ``relative`` in its input folder) is a recording to analyse."""
        if self.include:
            return _matches(relative, self.include)
        name = path.name
        if name.split(".", 1)[0].lower() in SKIPPED_STEMS:
            return False
        suffix = _suffix_of(name, self.suffixes)
        if suffix is None:
            return False
        return suffix.lower() not in TEXT_SUFFIXES or reads_as_recording(path)


def _matches(relative: str, globs: Sequence[str]) -> bool:
    name = relative.rsplit("/", 1)[-1]
    return any(fnmatch.fnmatch(relative, glob) or fnmatch.fnmatch(name, glob) for glob in globs)


def _suffix_of(name: str, suffixes: Sequence[str]) -> str | None:
    """The longest of ``suffixes`` ``name`` ends with (case-insensitive, not the whole name), or None."""
    lowered = name.lower()
    for suffix in sorted(suffixes, key=len, reverse=True):
        if lowered.endswith(suffix.lower()) and len(name) > len(suffix):
            return suffix
    return None


def _strip_suffix(name: str, suffixes: Sequence[str]) -> str | None:
    """``name`` without the longest of ``suffixes`` it ends with (case-insensitive), or None."""
    suffix = _suffix_of(name, suffixes)
    return None if suffix is None else name[: -len(suffix)]


def reads_as_recording(path: pathlib.Path) -> bool:
    """Whether a text file's first lines read as a recording's: an OpenBCI GUI file, or a table of
    numbers (after an optional header line) of one width. Notes, a subjects' table or a file that is
    not text do not."""
    from quelvan import io

    try:
        layout = io.read_text_layout(path)
    except (OSError, io.RecordingError):
        return False
    lines = layout.first_lines
    if not lines:
        return False
    if lines[0].startswith("%"):
        return path.suffix.lower() == ".txt"  # the readers take OpenBCI GUI files as .txt
    dialect = io.sniff_csv_dialect(lines)
    width = len(dialect.split(lines[0]))
    data = lines[1:] if dialect.header else lines
    if not data:
        return False
    for line in data:
        cells = dialect.split(line)
        if len(cells) != width or not all(dialect.is_number(cell) for cell in cells if cell):
            return False
    return True


def _walk(folder: pathlib.Path, base: pathlib.Path, avoid: pathlib.Path, selection: Selection,
          visited: set[tuple[int, int]]) -> Iterator[pathlib.Path]:
    """The recordings under ``folder`` in name order: links to folders followed once each (a folder
    reached again, through a loop or a second link, is not searched again); hidden entries, BIDS folders
    without raw recordings and the folder ``avoid`` (resolved) left out."""
    try:
        entries = sorted(os.scandir(folder), key=lambda entry: entry.name)
    except OSError:
        return
    for entry in entries:
        if entry.name.startswith("."):
            continue
        path = pathlib.Path(entry.path)
        relative = path.relative_to(base).as_posix()
        if selection.excluded(relative):
            continue
        try:
            is_dir, is_file = entry.is_dir(), entry.is_file()
        except OSError:
            continue
        if is_dir:
            if entry.name.lower() in SKIPPED_FOLDERS:
                continue
            real = pathlib.Path(os.path.realpath(path))
            if _is_within(real, avoid):
                continue
            try:
                status = os.stat(path)
            except OSError:
                continue
            identity = (status.st_dev, status.st_ino)
            if identity in visited:
                continue
            visited.add(identity)
            yield from _walk(path, base, avoid, selection, visited)
        elif is_file and selection.takes(path, relative):
            yield path


def _is_within(path: pathlib.Path, folder: pathlib.Path) -> bool:
    return path == folder or folder in path.parents


def find_recordings(inputs: Sequence[pathlib.Path], out_dir: pathlib.Path,
                    suffixes: Sequence[str] | Selection) -> list[Recording]:
    """The recordings named by ``inputs``, in a stable order, each with its table's relative path.

    A file input is taken whatever its suffix (the analysis says if it cannot read it); a folder input is
    searched recursively for the files ``suffixes`` (a :class:`Selection`, or the readers' suffixes)
    takes, following links to folders once (loops are detected) and skipping hidden files and folders,
    ``derivatives/``, ``sourcedata/``, ``participants.*`` and the output folder. A recording reached
    twice (by two inputs, or a link) is taken once. Tables are placed relative to the deepest folder that
    holds every input.

    Raises
    ------
    UsageError
        An input does not exist, the output folder is an input folder, a table would
        overwrite a recording, or two recordings would share a table.
    """
    selection = suffixes if isinstance(suffixes, Selection) else Selection(tuple(suffixes))
    out_abs = pathlib.Path(os.path.abspath(out_dir))
    out_real = pathlib.Path(os.path.realpath(out_dir))
    found: list[tuple[pathlib.Path, str]] = []
    bases: list[pathlib.Path] = []
    for given in inputs:
        absolute = pathlib.Path(os.path.abspath(given))
        if absolute.is_dir():
            if absolute == out_abs or pathlib.Path(os.path.realpath(absolute)) == out_real:
                raise UsageError(f"{given}: the output folder cannot be an input folder; "
                                 "choose another --out")
            bases.append(absolute)
            status = os.stat(absolute)
            visited = {(status.st_dev, status.st_ino)}
            for path in _walk(absolute, absolute, out_real, selection, visited):
                found.append((path, os.path.join(str(given), str(path.relative_to(absolute)))))
        elif absolute.exists():
            bases.append(absolute.parent)
            found.append((absolute, str(given)))
        else:
            raise UsageError(f"{given}: no such file or folder")

    seen: set[pathlib.Path] = set()
    unique = []
    for path, shown in found:
        real = pathlib.Path(os.path.realpath(path))
        if real not in seen:
            seen.add(real)
            unique.append((path, real, shown))
    if not unique:
        return []

    root = pathlib.Path(os.path.commonpath([str(base) for base in bases]))
    plain: dict[pathlib.Path, pathlib.Path] = {}
    for path, _, _ in unique:
        relative = path.relative_to(root)
        stem = _strip_suffix(relative.name, selection.suffixes)
        plain[path] = relative.with_name((stem if stem is not None else relative.stem) + ".csv")
    sharing: dict[pathlib.Path, int] = {}
    for table in plain.values():
        sharing[table] = sharing.get(table, 0) + 1

    read = InputFiles(real for _, real, _ in unique)
    recordings = []
    owners: dict[str, str] = {}
    for path, real, shown in unique:
        table = plain[path]
        if sharing[table] > 1:
            table = path.relative_to(root).with_name(path.name + ".csv")
        if read.find(out_abs / table) is not None:
            raise UsageError(f"{shown}: its table would overwrite it; choose another --out")
        name = table.as_posix()
        if name in owners:
            raise UsageError(f"{owners[name]} and {shown} would both have the table {out_abs / table}: "
                             "give them in separate runs with different --out folders")
        owners[name] = shown
        recordings.append(Recording(source=real, shown=shown, table=name))
    return recordings


def library_version() -> str:
    """The version of the library that computes the tables (``quelvan.__version__``)."""
    import quelvan

    return str(quelvan.__version__)


def _distribution_version(name: str) -> str:
    from importlib import metadata

    try:
        return metadata.version(name)
    except metadata.PackageNotFoundError:
        return "not installed"


def versions() -> dict[str, str]:
    """Every version that changes a table: the C library's, the Python package's and MNE's (its readers)."""
    return {"library": library_version(), "package": _distribution_version("quelvan"),
            "mne": _distribution_version("mne")}


@functools.lru_cache(maxsize=None)
def _worker_versions() -> tuple[tuple[str, str], ...]:
    return tuple(sorted(versions().items()))


def _as_json(value: Any) -> Any:
    """``value`` as it reads back from JSON (tuples become lists), so fingerprints compare equal."""
    return json.loads(json.dumps(value, sort_keys=True))


def content_digest(path: pathlib.Path) -> str:
    """The BLAKE2b digest (hex) of the file's bytes."""
    digest = hashlib.blake2b()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(_HASH_BLOCK), b""):
            digest.update(block)
    return digest.hexdigest()


class DigestCache:
    """Content digests of files, each computed once per size and modification time."""

    def __init__(self) -> None:
        self._known: dict[tuple[str, int, int], str] = {}

    def digest(self, path: pathlib.Path, status: os.stat_result) -> str:
        """The digest of ``path``, whose ``os.stat`` is ``status``."""
        key = (str(path), status.st_size, status.st_mtime_ns)
        if key not in self._known:
            self._known[key] = content_digest(path)
        return self._known[key]


def fingerprint(recording: Recording, settings: dict[str, Any], version: str | dict[str, str],
                digests: DigestCache | None = None) -> dict[str, Any]:
    """What a table depends on: the recording (its resolved path, size, modification time and content
    digest), the analysis settings and the versions (:func:`versions`; a string is the library's alone).

    Raises
    ------
    OSError
        The recording cannot be read.
    ValueError
        The recording is not a regular file (a folder, a pipe, a device).
    """
    import stat as stat_module

    status = os.stat(recording.source)
    if not stat_module.S_ISREG(status.st_mode):
        raise ValueError("not a regular file (a pipe or a device): give recording files")
    digest = (digests or DigestCache()).digest(recording.source, status)
    expected: dict[str, Any] = _as_json({
        "settings": settings,
        "versions": version if isinstance(version, dict) else {"library": version},
        "recording": {"path": str(recording.source), "size": status.st_size, "mtime_ns": status.st_mtime_ns,
                      "blake2b": digest},
    })
    return expected


def fingerprint_digest(expected: dict[str, Any]) -> str:
    """A short digest of a fingerprint, for the summary."""
    text = json.dumps(expected, sort_keys=True, separators=(",", ":"))
    return hashlib.blake2b(text.encode("utf-8"), digest_size=16).hexdigest()


def fingerprint_path(table: pathlib.Path) -> pathlib.Path:
    """Where the fingerprint of ``table`` is stored."""
    return table.with_name(table.name + FINGERPRINT_SUFFIX)


def _stored(table: pathlib.Path) -> dict[str, Any] | None:
    try:
        stored = json.loads(fingerprint_path(table).read_text(encoding="utf-8"))
    except (OSError, ValueError):
        return None
    return stored if isinstance(stored, dict) else None


def table_owner(table: pathlib.Path) -> str | None:
    """The resolved path of the recording the fingerprint beside ``table`` names, or None."""
    stored = _stored(table)
    try:
        owner = stored["fingerprint"]["recording"]["path"]  # type: ignore[index]
    except (TypeError, KeyError):
        return None
    return owner if isinstance(owner, str) else None


def reusable_row(table: pathlib.Path, expected: dict[str, Any]) -> dict[str, Any] | None:
    """The stored summary row when ``table`` exists with the ``expected`` fingerprint, else None."""
    stored = _stored(table)
    if stored is None or stored.get("fingerprint") != expected or not table.is_file():
        return None
    row = stored.get("result")
    return dict(row) if isinstance(row, dict) else None


def _write_atomically(path: pathlib.Path, write: Callable[[Any], None],
                      folder: pathlib.Path | None = None) -> None:
    """Calls ``write(file)`` on a temporary file in ``folder`` (default: ``path``'s, which must be on the
    same file system), created with the umask's permissions, then renames it to ``path``."""
    temporary = (folder or path.parent) / f".{path.name}.{uuid.uuid4().hex}.partial"
    handle = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
    try:
        with os.fdopen(handle, "w", encoding="utf-8", newline="") as file:
            write(file)
        os.replace(temporary, path)
    except BaseException:
        with contextlib.suppress(OSError):
            os.unlink(temporary)
        raise


def one_line(error: BaseException) -> str:
    """An error as one line: the command's own errors as they are, others with their type's name."""
    text = " ".join(str(error).split())
    if isinstance(error, CommandError):
        return text
    return f"{type(error).__name__}: {text}" if text else type(error).__name__


class _Attempts:
    """The notes, in the staging folder, of the attempts at one recording during a run: a line ``start``
    per attempt begun, ``timeout`` when one ran out of time. A worker that dies (a crash, a timeout)
    cannot say why; the next attempt reads it here, so only the recording that was running counts the
    death, not the others queued on the same worker."""

    def __init__(self, staging: pathlib.Path, expected: dict[str, Any]) -> None:
        self.path = staging / "attempts" / fingerprint_digest(expected)

    def read(self) -> list[str]:
        try:
            return self.path.read_text(encoding="utf-8").split()
        except OSError:
            return []

    def note(self, word: str) -> None:
        self.path.parent.mkdir(parents=True, exist_ok=True)
        with open(self.path, "a", encoding="utf-8") as file:
            file.write(word + "\n")

    def clear(self) -> None:
        with contextlib.suppress(OSError):
            self.path.unlink()


def _timed_out(attempts: _Attempts, timeout: float) -> None:
    """Ends the worker process: its task took longer than ``timeout`` seconds (a pipe, a hung mount, a
    reader gone astray) and a thread cannot be stopped. The worker's nanny starts a new one."""
    with contextlib.suppress(OSError):
        attempts.note("timeout")
    os._exit(3)


def analyse_recording(source: str, table: str, staging: str, options: Any, expected: dict[str, Any],
                      analyse: Callable[..., Any] | None = None,
                      timeout: float | None = None) -> dict[str, Any]:
    """The task run on a worker for one recording: read, analyse, write the table and its fingerprint.

    ``source``, ``table`` and ``staging`` are absolute paths; the table and its fingerprint are written in
    ``staging`` (a folder on the table's file system) and renamed into place when whole, so a worker
    stopped half-way leaves its temporary files there only. ``options`` is the ``AnalysisOptions`` of the
    run; ``expected`` its fingerprint for this recording. ``analyse`` defaults to the command's
    ``analyze_file`` (tests put stand-ins here); it gives the table's rows chunk by chunk as they are
    analysed, and they are written at once, so memory stays bounded whatever the recording's duration (the
    CSV is the one ``write_table`` writes). After ``timeout`` seconds the worker
    process is ended and the recording failed. Returns the recording's summary row without
    ``recording``, ``table``, ``reused`` and ``fingerprint``; an analysis error is a ``failed`` row, not an
    exception, so it is not retried, and so are a recording whose workers died :data:`WORKER_ATTEMPTS`
    times or that took longer than ``timeout``. The old table and fingerprint are removed first, so a
    failed or interrupted recording never leaves a table that looks current.
    """
    if analyse is None:
        from quelvan.cli.analysis import analyze_file

        analyse = analyze_file
    started = time.perf_counter()
    table_path = pathlib.Path(table)
    staging_path = pathlib.Path(staging)
    attempts = _Attempts(staging_path, expected)
    earlier = attempts.read()
    if "timeout" in earlier:
        return {"status": "failed", "seconds": 0.0,
                "message": f"took longer than --timeout {timeout:g} s (a pipe, a hung mount?); the worker "
                           "analysing it was restarted" if timeout else "took too long"}
    if earlier.count("start") >= WORKER_ATTEMPTS:
        return {"status": "failed", "seconds": 0.0, "message": _killed_message(None)}
    attempts.note("start")
    watchdog = None
    if timeout:
        watchdog = threading.Timer(timeout, _timed_out, (attempts, timeout))
        watchdog.daemon = True
        watchdog.start()
    row: dict[str, Any] = {"status": "ok", "message": ""}
    try:
        for stale in (fingerprint_path(table_path), table_path):
            with contextlib.suppress(FileNotFoundError):
                stale.unlink()
        here = dict(_worker_versions())
        different = ", ".join(f"{name} {here.get(name)} (the command has {wanted})"
                              for name, wanted in expected["versions"].items() if here.get(name) != wanted)
        if different:
            raise UsageError(f"this worker has {different}: install the same versions everywhere")
        status = os.stat(source)
        if (status.st_size, status.st_mtime_ns) != (expected["recording"]["size"],
                                                    expected["recording"]["mtime_ns"]):
            raise UsageError("the file changed during the run: run the command again once it is complete")
        staged = staging_path / f"{uuid.uuid4().hex}.csv"
        staged.parent.mkdir(parents=True, exist_ok=True)
        try:
            with open(staged, "w", encoding="utf-8", newline="") as file:
                header = [True]

                def append(rows: Any) -> None:
                    rows.to_csv(file, index=False, header=header[0])
                    header[0] = False
                result = analyse(pathlib.Path(source), options, sink=append)
            table_path.parent.mkdir(parents=True, exist_ok=True)
            os.replace(staged, table_path)
        except BaseException:
            with contextlib.suppress(OSError):
                staged.unlink()
            raise
        for column in RESULT_COLUMNS:
            row[column] = result.summary.get(column, "")
    except Exception as error:  # every failure of one recording becomes its row  # noqa: BLE001
        message = one_line(error)
        row = {"status": "failed", "message": message.removeprefix(f"{source}: ")}
        if isinstance(error, OSError):  # writing (a full disk): not the recording's fault, not remembered
            row["retry"] = True
        with contextlib.suppress(OSError):
            table_path.unlink()
    finally:
        if watchdog is not None:
            watchdog.cancel()
    row["seconds"] = time.perf_counter() - started
    if row["status"] == "ok":
        stored = {"fingerprint": expected, "result": row}
        _write_atomically(fingerprint_path(table_path),
                          lambda file: json.dump(stored, file, indent=1, sort_keys=True), staging_path)
    attempts.clear()
    return row


class Summary:
    """``DIR/summary.csv``: the rows of the finished recordings, in the corpus's order."""

    def __init__(self, out_dir: pathlib.Path, recordings: Sequence[Recording]) -> None:
        self.path = out_dir / SUMMARY_NAME
        self._order = {recording.shown: index for index, recording in enumerate(recordings)}
        self._rows: dict[str, dict[str, Any]] = {}
        self._next_write = 0.0
        self._dirty = False

    def earlier_failures(self) -> dict[str, dict[str, Any]]:
        """The failed rows of the summary an earlier run left, by fingerprint digest."""
        try:
            with open(self.path, newline="", encoding="utf-8") as file:
                rows = list(csv.DictReader(file))
        except (OSError, csv.Error, UnicodeDecodeError):
            return {}
        return {row["fingerprint"]: row for row in rows
                if row.get("status") == "failed" and row.get("fingerprint")}

    def add(self, recording: Recording, row: dict[str, Any], *, reused: bool,
            digest: str = "") -> dict[str, Any]:
        """Records ``row`` for ``recording`` (replacing an earlier one) and returns the full row."""
        full = {"recording": recording.shown,
                "table": recording.table if row.get("status") == "ok" else "",
                **row, "reused": int(reused), "fingerprint": digest}
        self._rows[recording.shown] = full
        return full

    def rows(self) -> list[dict[str, Any]]:
        """The rows so far, in the corpus's order."""
        return [self._rows[key] for key in sorted(self._rows, key=self._order.__getitem__)]

    def write(self, *, soon: bool = False) -> None:
        """Rewrites the file: a temporary file in the same folder, renamed over the old one.

        With ``soon``, a rewrite may be skipped to keep rewriting to about 5 % of the time: with a few
        thousand rows a rewrite takes long enough that doing it after every result would slow the run.
        The file then lags by a fraction of a second; the rows it has are always right.

        Raises
        ------
        OSError
            The file cannot be written (a full disk); the earlier one is left as it was.
        """
        if soon and time.monotonic() < self._next_write:
            self._dirty = True
            return

        def write_rows(file: Any) -> None:
            writer = csv.DictWriter(file, fieldnames=SUMMARY_COLUMNS, extrasaction="ignore",
                                    lineterminator="\n")
            writer.writeheader()
            writer.writerows(self.rows())
        started = time.monotonic()
        _write_atomically(self.path, write_rows)
        finished = time.monotonic()
        self._next_write = finished + 20 * (finished - started)
        self._dirty = False

    def flush(self) -> None:
        """Writes the rows a ``soon`` write skipped."""
        if self._dirty:
            self.write()


class IgnoreTerminalInterrupt:
    """A Dask worker plugin for the local cluster: Ctrl-C in the terminal is for the command.

    A terminal sends SIGINT to every process of its foreground group, workers included; the command
    stops them in order, so the workers ignore it rather than die with a traceback. Dask gives the
    plugin to every worker, restarted ones too.
    """

    name = "quelvan-ignore-terminal-interrupt"

    def setup(self, worker: Any) -> None:
        """Called in the worker process's main thread as the worker starts."""
        if threading.current_thread() is threading.main_thread():
            signal.signal(signal.SIGINT, signal.SIG_IGN)


def _killed_message(error: BaseException | None) -> str:
    attempts = getattr(error, "allowed_failures", WORKER_ATTEMPTS - 1) + 1
    return (f"the worker analysing it died {attempts} times (a crash in a reader, or the memory limit); "
            "see the workers' logs")


def _progress_bar(total: int, initial: int, enabled: bool) -> Any:
    if not enabled:
        return None
    try:
        from tqdm import tqdm
    except ImportError:
        return None
    return tqdm(total=total, initial=initial, unit="recording", file=sys.stderr, dynamic_ncols=True)


class CorpusRun:
    """One run over a corpus: which recordings need work, then running them on a Dask cluster.

    Creating it removes what an interrupted run left (temporary files), then decides from the
    fingerprints which recordings are already done and which are :attr:`pending`: a current table is
    reused, and so is a failure of the same file with the same settings unless ``retry_failed`` (their
    rows go into the summary, which is written at once); so a run with nothing to do needs no cluster.
    ``force`` makes every recording pending. ``timeout`` is the seconds a recording may take on a worker.

    Raises
    ------
    UsageError
        A recording's table is the table of another recording (its fingerprint names it).
    OSError
        The output folder cannot be written.
    """

    def __init__(self, recordings: Sequence[Recording], options: Any, out_dir: pathlib.Path, *,
                 force: bool = False, retry_failed: bool = False,
                 timeout: float | None = DEFAULT_TIMEOUT_S) -> None:
        self.options = options
        self.timeout = timeout
        self.out_dir = pathlib.Path(os.path.abspath(out_dir))
        self.out_dir.mkdir(parents=True, exist_ok=True)
        self.staging = self.out_dir / STAGING_NAME
        """Where the workers write tables before renaming them into place."""
        self._remove_leftovers()
        settings = options.to_dict()
        wanted = versions()
        digests = DigestCache()
        self.summary = Summary(self.out_dir, recordings)
        remembered = {} if retry_failed else self.summary.earlier_failures()
        self.totals = Totals(recordings=len(recordings))
        self.pending: list[tuple[Recording, dict[str, Any]]] = []
        """The recordings to analyse, with their fingerprints."""
        unreadable: list[tuple[Recording, str]] = []
        for recording in recordings:
            table = self.out_dir / recording.table
            owner = table_owner(table)
            if owner is not None and owner != str(recording.source):
                raise UsageError(f"{table} is the table of {owner}; {recording.shown} would replace it: "
                                 "choose another --out (or remove that table and its fingerprint)")
            try:
                expected = fingerprint(recording, settings, wanted, digests)
            except (OSError, ValueError) as error:
                text = f"cannot read it: {error.strerror}" if isinstance(error, OSError) and error.strerror \
                    else str(error)
                unreadable.append((recording, text))
                continue
            row = None if force else reusable_row(table, expected)
            digest = fingerprint_digest(expected)
            if row is not None:
                self.summary.add(recording, row, reused=True, digest=digest)
                self.totals.reused += 1
            elif not force and digest in remembered:
                earlier = remembered[digest]
                self.summary.add(recording, {"status": "failed", "message": earlier.get("message", ""),
                                             "seconds": earlier.get("seconds", "")}, reused=True, digest=digest)
                self.totals.failed += 1
                self.totals.failed_before += 1
            else:
                self.pending.append((recording, expected))
        for recording, text in unreadable:
            self.summary.add(recording, {"status": "failed", "message": text, "seconds": 0.0}, reused=False)
            self.totals.failed += 1
        self.summary.write()

    def _remove_leftovers(self) -> None:
        """Removes the temporary files of a run that was killed: the staging folder and the summary's."""
        shutil.rmtree(self.staging, ignore_errors=True)
        for leftover in self.out_dir.glob(f".{SUMMARY_NAME}.*.partial"):
            with contextlib.suppress(OSError):
                leftover.unlink()

    def run(self, client: Any, *, progress: bool = False,
            report: Callable[[dict[str, Any]], None] | None = None,
            analyse: Callable[..., Any] | None = None) -> Totals:
        """Analyses the pending recordings on ``client``'s cluster, one task each.

        Every task is submitted at once; the scheduler gives each worker a few at a time (the local
        cluster: :data:`TASKS_PER_THREAD` per thread) and keeps the others queued. Results are taken as
        they arrive: each updates ``summary.csv`` and is passed to ``report`` (the full summary row). A
        recording whose workers died :data:`WORKER_ATTEMPTS` times is a failed row. On Ctrl-C or SIGTERM the
        tasks are cancelled, the summary keeps what finished, and the returned totals say ``interrupted``.
        ``progress`` shows a bar on standard error. ``analyse`` replaces ``analyze_file`` on the workers
        (tests).

        Raises
        ------
        RunError
            The summary cannot be written (a full disk), or the scheduler was lost; the summary
            keeps what finished before.
        """
        import distributed
        from distributed.comm import CommClosedError
        from distributed.scheduler import KilledWorker

        as_completed: Any = distributed.as_completed  # (distributed has no type hints)

        from quelvan.cli import _Terminated

        totals, summary = self.totals, self.summary
        bar = _progress_bar(totals.recordings, totals.reused + totals.failed_before, progress)
        extra: dict[str, Any] = {"analyse": analyse} if analyse is not None else {}
        digests = {recording.shown: fingerprint_digest(expected) for recording, expected in self.pending}
        futures: dict[Any, Recording] = {}
        stop: RunError | None = None
        self.staging.mkdir(parents=True, exist_ok=True)
        try:
            if self.pending:
                count = len(self.pending)
                submitted = client.map(
                    analyse_recording, [str(recording.source) for recording, _ in self.pending],
                    [str(self.out_dir / recording.table) for recording, _ in self.pending],
                    [str(self.staging)] * count, [self.options] * count,
                    [expected for _, expected in self.pending],
                    key=[f"analyse-recording-{uuid.uuid4().hex}" for _ in self.pending], pure=False,
                    retries=TASK_RETRIES, timeout=self.timeout, **extra)
                futures = dict(zip(submitted, (recording for recording, _ in self.pending)))
            for future in as_completed(list(futures), loop=client.loop):
                recording = futures.pop(future)
                try:
                    row = future.result()
                except KilledWorker as error:
                    row = {"status": "failed", "message": _killed_message(error)}
                except Exception as error:  # the task itself raised on the cluster  # noqa: BLE001
                    # A closed connection is the scheduler going away, even before the client has noticed.
                    lost = isinstance(error, (CommClosedError, ConnectionError))
                    if lost or client.status not in ("running", "connecting") or future.cancelled():
                        futures[future] = recording
                        stop = RunError("lost the Dask scheduler; the finished tables are kept: run the same "
                                        "command again to finish the others")
                        break
                    row = {"status": "failed", "message": "the task failed on the cluster: " + one_line(error),
                           "retry": True}
                future.release()
                transient = bool(row.pop("retry", False))
                full = summary.add(recording, row, reused=False, digest="" if transient else digests[recording.shown])
                if full["status"] == "ok":
                    totals.computed += 1
                else:
                    totals.failed += 1
                try:
                    summary.write(soon=True)
                except OSError as error:
                    stop = RunError(f"cannot write {summary.path}: {error.strerror or error}; the finished "
                                    "tables are kept: make room and run the same command again")
                    break
                if bar is not None:
                    bar.update(1)
                if report is not None:
                    with bar.external_write_mode(file=sys.stderr) if bar else contextlib.nullcontext():
                        report(full)
        except (KeyboardInterrupt, _Terminated) as signalled:
            totals.interrupted = True
            totals.stopped_by = "interrupt" if isinstance(signalled, KeyboardInterrupt) else "terminate"
        finally:
            if futures:
                with contextlib.suppress(Exception):
                    client.cancel(list(futures), force=True)
            try:
                summary.flush()
            except OSError as error:
                if stop is None:
                    stop = RunError(f"cannot write {summary.path}: {error.strerror or error}: make room and "
                                    "run the same command again")
            if bar is not None:
                bar.close()
        totals.pending = len(futures) if (totals.interrupted or stop is not None) else 0
        self.pending = []
        if stop is not None:
            stop.totals = totals  # type: ignore[attr-defined]
            raise stop
        return totals

    def remove_staging(self) -> None:
        """Removes the workers' temporary files; call it once no worker can still be writing there."""
        shutil.rmtree(self.staging, ignore_errors=True)
