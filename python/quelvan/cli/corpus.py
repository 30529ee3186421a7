"""Analysing a corpus of recordings on a Dask cluster.

The pieces behind ``quelvan batch``: finding the recordings under the inputs, the fingerprint that lets a
second run skip what is already done, the task each worker runs on one recording, and the loop that
submits the tasks to a :class:`distributed.Client`, gathers the results as they arrive and keeps
``summary.csv`` up to date.

Layout of the output folder ``DIR``:

- one table per recording, at the recording's path relative to the inputs' common folder, with the
  recording's suffix replaced by ``.csv`` (``sub01/run1.edf`` gives ``DIR/sub01/run1.csv``); when two
  recordings would share a table name (``run1.edf`` beside ``run1.csv``), both keep their suffix
  (``run1.edf.csv``, ``run1.csv.csv``);
- beside each table, ``<table>.fingerprint.json``: the settings, the library version and the
  recording's size and modification time the table was computed with, and the recording's summary row;
  written after the table, so a table with a matching fingerprint is whole and current;
- ``DIR/summary.csv``: one row per finished recording, rewritten (temporary name, then rename) as results
  arrive;
- ``DIR/.partial/``: the workers' files being written, renamed into place when whole; removed at the end
  of a run (and at the start of the next one, after a run that was killed).

One run at a time per output folder.
"""

from __future__ import annotations

import collections
import contextlib
import csv
import dataclasses
import json
import os
import pathlib
import shutil
import signal
import sys
import tempfile
import threading
import time
import uuid
from collections.abc import Callable, Sequence
from typing import Any

from quelvan.cli.errors import CommandError, UsageError
from quelvan.cli.outputs import InputFiles

FINGERPRINT_SUFFIX = ".fingerprint.json"
"""Appended to a table's file name to name its fingerprint file."""

SUMMARY_NAME = "summary.csv"
"""The summary's file name inside the output folder."""

STAGING_NAME = ".partial"
"""The folder, inside the output folder, where tables are written before being renamed into place."""

RESULT_COLUMNS: tuple[str, ...] = (
    "duration_s", "sampling_rate", "windows", "empty", "analysed", "held", "unusable",
    "mean_delta", "mean_theta", "mean_alpha", "mean_beta", "mean_gamma", "mean_quality",
)
"""The per-recording figures copied from ``AnalysisResult.summary`` into the summary row."""

SUMMARY_COLUMNS: tuple[str, ...] = ("recording", "table", "status", "message", *RESULT_COLUMNS,
                                    "seconds", "reused")
"""Columns of ``summary.csv``.

``recording``: the recording's path as found from the inputs; ``table``: the table's path relative to the
output folder (empty when failed); ``status``: ``ok`` or ``failed``; ``message``: the error's one-line
message when failed; ``duration_s`` (seconds analysed), ``sampling_rate`` (Hz), ``windows``,
``empty``, ``analysed``, ``held``, ``unusable`` (window counts), ``mean_delta`` .. ``mean_gamma`` (mean
band fractions of the analysed windows), ``mean_quality`` (0..100): as ``quelvan analyze`` reports them,
empty when failed; ``seconds``: wall-clock seconds the worker spent on the recording (reading,
analysing, writing); ``reused``: 1 when the table was kept from an earlier run with the same settings,
else 0.
"""

WORKER_ATTEMPTS = 3
"""How many workers may die while analysing one recording before it is marked failed (two retries)."""

TASK_RETRIES = 2
"""Dask retries of a task that raised on the worker (the task itself turns analysis errors into rows)."""


@dataclasses.dataclass(frozen=True)
class Recording:
    """One recording of the corpus and where its table goes."""

    source: pathlib.Path
    """The recording, as an absolute path (workers may run in other folders)."""
    shown: str
    """The recording's path as the user's inputs name it (for messages and the summary)."""
    table: str
    """The table's path relative to the output folder, with ``/`` separators."""


@dataclasses.dataclass
class Totals:
    """Counts of one run: ``ok == computed + reused``; ``pending`` recordings were not finished."""

    recordings: int = 0
    computed: int = 0
    reused: int = 0
    failed: int = 0
    pending: int = 0
    interrupted: bool = False

    @property
    def ok(self) -> int:
        """Recordings with a current table."""
        return self.computed + self.reused


def _strip_suffix(name: str, suffixes: Sequence[str]) -> str | None:
    """``name`` without the longest of ``suffixes`` it ends with (case-insensitive), or None."""
    lowered = name.lower()
    for suffix in sorted(suffixes, key=len, reverse=True):
        if lowered.endswith(suffix.lower()) and len(name) > len(suffix):
            return name[: -len(suffix)]
    return None


def _is_hidden(path: pathlib.Path, base: pathlib.Path) -> bool:
    return any(part.startswith(".") for part in path.relative_to(base).parts)


def _is_within(path: pathlib.Path, folder: pathlib.Path) -> bool:
    return path == folder or folder in path.parents


def find_recordings(inputs: Sequence[pathlib.Path], out_dir: pathlib.Path,
                    suffixes: Sequence[str]) -> list[Recording]:
    """The recordings named by ``inputs``, in a stable order, each with its table's relative path.

    A file input is taken whatever its suffix (the analysis says if it cannot read it); a folder input is
    searched recursively for files ending in one of ``suffixes``, skipping hidden files and folders and
    the output folder. A recording reached twice is taken once. Tables are placed relative to the
    deepest folder that holds every input.

    Raises:
        UsageError: an input does not exist, the output folder is an input folder, or a table would
            overwrite a recording.
    """
    out_abs = pathlib.Path(os.path.abspath(out_dir))
    found: list[tuple[pathlib.Path, str]] = []
    bases: list[pathlib.Path] = []
    for given in inputs:
        absolute = pathlib.Path(os.path.abspath(given))
        if absolute.is_dir():
            if absolute == out_abs:
                raise UsageError(f"{given}: the output folder cannot be an input folder; "
                                 "choose another --out")
            bases.append(absolute)
            matches = []
            for path in absolute.rglob("*"):
                if (_is_hidden(path, absolute) or _is_within(path, out_abs) or not path.is_file()
                        or _strip_suffix(path.name, suffixes) is None):
                    continue
                matches.append(path)
            for path in sorted(matches):
                found.append((path, os.path.join(str(given), str(path.relative_to(absolute)))))
        elif absolute.exists():
            bases.append(absolute.parent)
            found.append((absolute, str(given)))
        else:
            raise UsageError(f"{given}: no such file or folder")

    seen: set[pathlib.Path] = set()
    unique = []
    for path, shown in found:
        if path not in seen:
            seen.add(path)
            unique.append((path, shown))
    if not unique:
        return []

    root = pathlib.Path(os.path.commonpath([str(base) for base in bases]))
    plain: dict[pathlib.Path, pathlib.Path] = {}
    for path, _ in unique:
        relative = path.relative_to(root)
        stem = _strip_suffix(relative.name, suffixes)
        plain[path] = relative.with_name((stem if stem is not None else relative.stem) + ".csv")
    sharing: dict[pathlib.Path, int] = {}
    for table in plain.values():
        sharing[table] = sharing.get(table, 0) + 1

    input_files = InputFiles(path for path, _ in unique)
    recordings = []
    for path, shown in unique:
        table = plain[path]
        if sharing[table] > 1:
            table = path.relative_to(root).with_name(path.name + ".csv")
        if input_files.find(out_abs / table) is not None:
            raise UsageError(f"{shown}: its table would overwrite it; choose another --out")
        recordings.append(Recording(source=path, shown=shown, table=table.as_posix()))
    return recordings


def library_version() -> str:
    """The version of the library that computes the tables (``quelvan.__version__``)."""
    import quelvan

    return str(quelvan.__version__)


def _as_json(value: Any) -> Any:
    """``value`` as it reads back from JSON (tuples become lists), so fingerprints compare equal."""
    return json.loads(json.dumps(value, sort_keys=True))


def fingerprint(recording: Recording, settings: dict[str, Any], version: str) -> dict[str, Any]:
    """What a table depends on: the analysis settings, the library version, the recording's file.

    The recording is identified by its size (bytes) and modification time (ns), so a recording that
    was replaced or edited is analysed again.
    """
    stat = recording.source.stat()
    return dict(_as_json({
        "settings": settings,
        "library_version": version,
        "recording": {"size": stat.st_size, "mtime_ns": stat.st_mtime_ns},
    }))


def fingerprint_path(table: pathlib.Path) -> pathlib.Path:
    """Where the fingerprint of ``table`` is stored."""
    return table.with_name(table.name + FINGERPRINT_SUFFIX)


def reusable_row(table: pathlib.Path, expected: dict[str, Any]) -> dict[str, Any] | None:
    """The stored summary row when ``table`` exists with the ``expected`` fingerprint, else None."""
    try:
        stored = json.loads(fingerprint_path(table).read_text(encoding="utf-8"))
    except (OSError, ValueError):
        return None
    if not isinstance(stored, dict) or stored.get("fingerprint") != expected or not table.is_file():
        return None
    row = stored.get("result")
    return dict(row) if isinstance(row, dict) else None


def _write_atomically(path: pathlib.Path, write: Callable[[Any], None],
                      folder: pathlib.Path | None = None) -> None:
    """Calls ``write(file)`` on a temporary file in ``folder`` (default: ``path``'s, which must be on the
    same file system), then renames it to ``path``."""
    handle, temporary = tempfile.mkstemp(dir=folder or path.parent, prefix=f".{path.name}.", suffix=".partial")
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


def analyse_recording(source: str, table: str, staging: str, options: Any, expected: dict[str, Any],
                      analyse: Callable[..., Any] | None = None,
                      write: Callable[[Any, pathlib.Path], None] | None = None) -> dict[str, Any]:
    """The task run on a worker for one recording: read, analyse, write the table and its fingerprint.

    ``source``, ``table`` and ``staging`` are absolute paths; the table and its fingerprint are written in
    ``staging`` (a folder on the table's file system) and renamed into place when whole, so a worker
    stopped half-way leaves its temporary files there only. ``options`` is the ``AnalysisOptions`` of the
    run; ``expected`` its fingerprint for this recording. ``analyse`` and ``write`` default to the command's
    ``analyze_file`` and ``write_table`` (tests put stand-ins here). Returns the recording's summary row
    without ``recording``, ``table`` and ``reused``; an analysis error is a ``failed`` row, not an
    exception, so it is not retried. The old table and fingerprint are removed first, so a failed or
    interrupted recording never leaves a table that looks current.
    """
    if analyse is None or write is None:
        from quelvan.cli.analysis import analyze_file, write_table

        analyse = analyse or analyze_file
        write = write or write_table
    started = time.perf_counter()
    table_path = pathlib.Path(table)
    row: dict[str, Any] = {"status": "ok", "message": ""}
    try:
        for stale in (fingerprint_path(table_path), table_path):
            with contextlib.suppress(FileNotFoundError):
                stale.unlink()
        worker_version = library_version()
        if worker_version != expected["library_version"]:
            raise UsageError(f"this worker has quelvan {worker_version}, the command "
                             f"{expected['library_version']}: install the same version everywhere")
        result = analyse(pathlib.Path(source), options)
        staged = pathlib.Path(staging) / f"{uuid.uuid4().hex}{table_path.suffix}"
        staged.parent.mkdir(parents=True, exist_ok=True)
        write(result.table, staged)
        table_path.parent.mkdir(parents=True, exist_ok=True)
        os.replace(staged, table_path)
        for column in RESULT_COLUMNS:
            row[column] = result.summary.get(column, "")
    except Exception as error:  # every failure of one recording becomes its row  # noqa: BLE001
        message = one_line(error)
        row = {"status": "failed", "message": message.removeprefix(f"{source}: ")}
        with contextlib.suppress(OSError):
            table_path.unlink()
    row["seconds"] = time.perf_counter() - started
    if row["status"] == "ok":
        stored = {"fingerprint": expected, "result": row}
        _write_atomically(fingerprint_path(table_path),
                          lambda file: json.dump(stored, file, indent=1, sort_keys=True), pathlib.Path(staging))
    return row


class Summary:
    """``DIR/summary.csv``: the rows of the finished recordings, in the corpus's order."""

    def __init__(self, out_dir: pathlib.Path, recordings: Sequence[Recording]) -> None:
        self.path = out_dir / SUMMARY_NAME
        self._order = {recording.shown: index for index, recording in enumerate(recordings)}
        self._rows: dict[str, dict[str, Any]] = {}
        self._next_write = 0.0
        self._dirty = False

    def add(self, recording: Recording, row: dict[str, Any], *, reused: bool) -> dict[str, Any]:
        """Records ``row`` for ``recording`` (replacing an earlier one) and returns the full row."""
        full = {"recording": recording.shown,
                "table": recording.table if row.get("status") == "ok" else "",
                **row, "reused": int(reused)}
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


def _killed_message(error: BaseException) -> str:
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

    Creating it decides, from the fingerprints, which recordings are already done (their stored rows go
    into the summary, which is written at once) and which are :attr:`pending`; so a run with nothing to
    do needs no cluster. ``force`` makes every recording pending.
    """

    def __init__(self, recordings: Sequence[Recording], options: Any, out_dir: pathlib.Path, *,
                 force: bool = False) -> None:
        self.options = options
        self.out_dir = pathlib.Path(os.path.abspath(out_dir))
        self.out_dir.mkdir(parents=True, exist_ok=True)
        self.staging = self.out_dir / STAGING_NAME
        """Where the workers write tables before renaming them into place."""
        shutil.rmtree(self.staging, ignore_errors=True)  # left by a run that was killed
        settings = options.to_dict()
        version = library_version()
        self.summary = Summary(self.out_dir, recordings)
        self.totals = Totals(recordings=len(recordings))
        self.pending: list[tuple[Recording, dict[str, Any]]] = []
        """The recordings to analyse, with their fingerprints."""
        for recording in recordings:
            expected = fingerprint(recording, settings, version)
            row = None if force else reusable_row(self.out_dir / recording.table, expected)
            if row is None:
                self.pending.append((recording, expected))
            else:
                self.summary.add(recording, row, reused=True)
                self.totals.reused += 1
        self.summary.write()

    def run(self, client: Any, *, progress: bool = False,
            report: Callable[[dict[str, Any]], None] | None = None,
            analyse: Callable[..., Any] | None = None) -> Totals:
        """Analyses the pending recordings on ``client``'s cluster, one task each.

        No more tasks are handed to the cluster than it has worker threads (checked again as results
        come in, so a cluster that grows gets more), so that a worker holds only the recording it is
        analysing: when it dies, only that recording is suspect and retried. Results are taken as they
        arrive: each updates ``summary.csv`` and is passed to ``report`` (the full summary row). A task
        whose workers died :data:`WORKER_ATTEMPTS` times is a failed row. On ``KeyboardInterrupt`` the
        tasks given out are cancelled, the summary keeps what finished, and the returned totals say
        ``interrupted``. ``progress`` shows a bar on standard error. ``analyse`` replaces
        ``analyze_file`` on the workers (tests).
        """
        from distributed import as_completed
        from distributed.scheduler import KilledWorker

        totals, summary = self.totals, self.summary
        bar = _progress_bar(totals.recordings, totals.reused, progress)
        waiting = collections.deque(self.pending)
        futures: dict[Any, Recording] = {}
        completed = as_completed(loop=client.loop)
        extra = {"analyse": analyse} if analyse is not None else {}

        threads = {"count": 0, "until": 0.0}

        def hand_out() -> None:
            if time.monotonic() >= threads["until"]:  # asked at most once a second
                try:
                    threads["count"] = sum(client.nthreads().values())
                except Exception:  # the scheduler is briefly unreachable: keep what runs  # noqa: BLE001
                    threads["count"] = 0
                threads["until"] = time.monotonic() + 1.0
            while waiting and len(futures) < max(threads["count"], 1):
                recording, expected = waiting.popleft()
                future = client.submit(analyse_recording, str(recording.source),
                                       str(self.out_dir / recording.table), str(self.staging), self.options,
                                       expected, key=f"analyse-recording-{uuid.uuid4().hex}", pure=False,
                                       retries=TASK_RETRIES, **extra)
                futures[future] = recording
                completed.add(future)

        try:
            hand_out()
            for future in completed:
                recording = futures.pop(future)
                hand_out()  # first: the worker is idle until its next recording arrives
                try:
                    row = future.result()
                except KilledWorker as error:
                    row = {"status": "failed", "message": _killed_message(error)}
                except Exception as error:  # the task itself raised on the cluster  # noqa: BLE001
                    row = {"status": "failed",
                           "message": "the task failed on the cluster: " + one_line(error)}
                future.release()
                full = summary.add(recording, row, reused=False)
                if full["status"] == "ok":
                    totals.computed += 1
                else:
                    totals.failed += 1
                summary.write(soon=True)
                if bar is not None:
                    bar.update(1)
                if report is not None:
                    with bar.external_write_mode(file=sys.stderr) if bar else contextlib.nullcontext():
                        report(full)
        except KeyboardInterrupt:
            totals.interrupted = True
            with contextlib.suppress(Exception):
                client.cancel(list(futures), force=True)
        finally:
            summary.flush()
            if bar is not None:
                bar.close()
        totals.pending = len(futures) + len(waiting) if totals.interrupted else 0
        self.pending = []
        return totals

    def remove_staging(self) -> None:
        """Removes the workers' temporary files; call it once no worker can still be writing there."""
        shutil.rmtree(self.staging, ignore_errors=True)
