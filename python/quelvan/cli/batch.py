"""``quelvan batch``: analyse every recording of a corpus on a Dask cluster, a local one by default."""

from __future__ import annotations

import argparse
import contextlib
import dataclasses
import logging
import os
import pathlib
import signal
import sys
import threading
from collections.abc import Iterator
from typing import Any

from quelvan.cli.analysis import RECORDING_SUFFIXES, add_resample_option
from quelvan.cli.corpus import (FINGERPRINT_SUFFIX, SUMMARY_NAME, WORKER_ATTEMPTS, CorpusRun,
                                IgnoreTerminalInterrupt, Totals, find_recordings, one_line)
from quelvan.cli.errors import RunError, UsageError
from quelvan.cli.options import add_analysis_options, analysis_options
from quelvan.cli.outputs import check_output_folder

CONNECT_TIMEOUT_S = 10
"""Seconds to wait for the scheduler given with ``--scheduler``."""

RESTART_WAIT_S = 10
"""Seconds the local cluster waits, before closing, for workers that are restarting after a death."""

INTERRUPTED_STATUS = 130
"""Exit status after Ctrl-C (128 + SIGINT, as shells report it)."""

DESCRIPTION = """\
Analyse every recording under INPUT (files, or folders searched recursively for the
formats `analyze` reads, hidden files and folders left out) with the same settings, one
Dask task per recording. Each recording's table goes under DIR at its path relative to
the folder holding all the inputs, with the suffix .csv (sub01/run1.edf ->
DIR/sub01/run1.csv; run1.edf beside run1.csv -> run1.edf.csv and run1.csv.csv).
DIR/summary.csv has one row per finished recording (status ok or failed with the error,
duration, windows, mean fractions and quality, seconds of work) and is kept up to date
during the run.

By default a local cluster of N worker processes (--workers, default: the number of
cores) is started on 127.0.0.1 and closed at the end. --scheduler tcp://HOST:PORT uses a
running Dask cluster instead (dask-scheduler and dask-worker, or any deployment that
gives a scheduler address), which is left running; its workers need the same quelvan
installed and must see the inputs and DIR at the same paths.

A table computed with the same settings and library version from the same file (size and
time stamp), as recorded beside it in <table>.csv{fingerprint}, is reused: a run that
was stopped resumes where it stopped, and a finished one starts no cluster at all.
--force recomputes everything. An unreadable recording is a failed row and the others go
on; a worker that dies has its recording retried on another one, and a recording during
which workers died {attempts} times is failed (on another cluster, as its scheduler's
distributed.scheduler.allowed-failures says). Ctrl-C stops, keeping the finished tables
and a summary of them. One run at a time per DIR.

Exit status: 0 when every recording has its table, 1 when any failed (see
DIR/summary.csv), 2 for a usage error, 130 when interrupted.
""".format(fingerprint=FINGERPRINT_SUFFIX, attempts=WORKER_ATTEMPTS)


def add_parser(subparsers: Any) -> None:
    """Registers ``batch`` and its options (those of ``analyze`` for the analysis)."""
    parser = subparsers.add_parser(
        "batch", help="analyse a whole corpus on a Dask cluster (local by default)",
        description=DESCRIPTION, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("inputs", nargs="+", type=pathlib.Path, metavar="INPUT",
                        help="recordings, or folders searched recursively for recordings")
    parser.add_argument("--out", required=True, type=pathlib.Path, metavar="DIR",
                        help="folder for the tables and summary.csv (created when missing)")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="address of a running Dask scheduler, e.g. tcp://10.0.0.5:8786 "
                             "(default: start a local cluster)")
    parser.add_argument("--workers", type=int, metavar="N",
                        help="worker processes of the local cluster (default: the number of cores)")
    parser.add_argument("--force", action="store_true",
                        help="recompute tables that are already up to date")
    add_analysis_options(parser)
    add_resample_option(parser)


def _cores() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


@contextlib.contextmanager
def _sigint_deferred(*, reraise: bool) -> Iterator[None]:
    """Holds Ctrl-C (SIGINT) back while the local cluster starts or stops; raises it at the end if
    ``reraise``, else drops it (the cluster is being stopped anyway).

    Interrupted half-way, Dask's cluster objects are left in states that print tracebacks at exit.
    """
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    pressed = []
    previous = signal.signal(signal.SIGINT, lambda number, frame: pressed.append(number))
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)
    if pressed and reraise:
        raise KeyboardInterrupt


class DaskCluster:
    """A ``distributed.Client`` on the cluster at ``scheduler``, or on a local cluster started here.

    The local cluster has ``workers`` single-threaded worker processes (default: the cores), listens on
    127.0.0.1 only, has no dashboard, gives each worker one task at a time (so a worker's death makes
    only the recording it was analysing suspect) and fails a task once
    :data:`~quelvan.cli.corpus.WORKER_ATTEMPTS` workers died running it; :meth:`close` stops it. A
    cluster given by ``scheduler`` is only disconnected from. Use as a context manager.

    Raises:
        RunError: the scheduler cannot be reached.
    """

    def __init__(self, scheduler: str | None, workers: int | None) -> None:
        import dask
        from distributed import Client, LocalCluster

        logging.getLogger("distributed").setLevel(logging.CRITICAL)
        self.hurry = False
        """Set it to skip waiting for restarting workers when closing (after Ctrl-C)."""
        self._cluster: Any = None
        self._workers = 0
        self.client: Any = None
        """The ``distributed.Client`` to submit to."""
        if scheduler is not None:
            try:
                self.client = Client(scheduler, timeout=CONNECT_TIMEOUT_S, set_as_default=False)
            except (OSError, TimeoutError, ValueError, TypeError) as error:
                raise RunError(f"cannot reach the Dask scheduler at {scheduler} ({one_line(error)}); "
                               "check --scheduler and that the scheduler is running") from None
            return
        self._workers = workers if workers is not None else _cores()
        try:
            with _sigint_deferred(reraise=True):
                with dask.config.set({"distributed.scheduler.worker-saturation": 1.0}):
                    self._cluster = LocalCluster(
                        n_workers=self._workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                        dashboard_address=None, silence_logs=logging.CRITICAL,
                        scheduler_kwargs={"allowed_failures": WORKER_ATTEMPTS - 1})
                self.client = Client(self._cluster, set_as_default=False)
                self.client.register_worker_plugin(IgnoreTerminalInterrupt())
        except BaseException as error:
            self.hurry = True
            self.close()
            if isinstance(error, Exception):
                raise RunError(f"cannot start a local Dask cluster ({one_line(error)})") from error
            raise

    def close(self) -> None:
        """Disconnects; stops the local cluster if this started one."""
        with _sigint_deferred(reraise=False):
            if self.client is not None:
                if self._cluster is not None and not self.hurry:
                    # A worker restarted after a death and stopped while still starting makes Dask
                    # 2022.12 print a traceback: let it come up first.
                    with contextlib.suppress(Exception):
                        self.client.wait_for_workers(self._workers, timeout=RESTART_WAIT_S)
                self.client.close()
            if self._cluster is not None:
                self._cluster.close()

    def __enter__(self) -> "DaskCluster":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()


def _print_totals(totals: Totals, out_dir: pathlib.Path) -> None:
    reused = f", {totals.reused} reused from an earlier run" if totals.reused else ""
    print(f"{totals.recordings} recordings: {totals.ok} ok ({totals.computed} analysed{reused}), "
          f"{totals.failed} failed" + (f", {totals.pending} not finished" if totals.pending else ""))
    print(f"tables in {out_dir}, summary in {out_dir / SUMMARY_NAME}")


def run(args: argparse.Namespace) -> int:
    """Runs ``quelvan batch``; returns the exit status (0 all ok, 1 some failed, 130 interrupted).

    Raises:
        UsageError: bad options or inputs.
        RunError: no recordings found, or the scheduler cannot be reached.
    """
    if args.workers is not None and args.scheduler is not None:
        raise UsageError("--workers sets the size of the local cluster; it cannot be used with "
                         "--scheduler (size that cluster where it is started)")
    if args.workers is not None and args.workers < 1:
        raise UsageError(f"--workers must be at least 1, not {args.workers}")
    check_output_folder(args.out, "--out")
    options = dataclasses.replace(analysis_options(args), resample=args.resample)
    recordings = find_recordings(args.inputs, args.out, RECORDING_SUFFIXES)
    if not recordings:
        raise RunError("no recordings found in " + ", ".join(str(path) for path in args.inputs)
                       + " (looked for " + " ".join(RECORDING_SUFFIXES) + ")")

    def report(row: dict[str, Any]) -> None:
        if row["status"] != "ok":
            print(f"quelvan: {row['recording']}: failed: {row['message']}", file=sys.stderr, flush=True)

    try:
        corpus = CorpusRun(recordings, options, args.out, force=args.force)
    except OSError as error:
        raise RunError(f"cannot write into {args.out}: {error.strerror or error}: choose another --out") from None
    totals = corpus.totals
    if corpus.pending:  # (Ctrl-C before the run: the command's KeyboardInterrupt handling, status 130)
        with DaskCluster(args.scheduler, args.workers) as cluster:
            totals = corpus.run(cluster.client, progress=sys.stderr.isatty(), report=report)
            cluster.hurry = totals.interrupted
        if args.scheduler is None or not totals.interrupted:
            corpus.remove_staging()  # (tasks cancelled on another cluster may still be writing there)
    _print_totals(totals, args.out)
    if totals.interrupted:
        print("quelvan: interrupted; the finished tables are kept: run the same command again to "
              "finish the others", file=sys.stderr)
        return INTERRUPTED_STATUS
    return 1 if totals.failed else 0
