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
from quelvan.cli.corpus import (DEFAULT_TIMEOUT_S, FINGERPRINT_SUFFIX, SUMMARY_NAME, TASKS_PER_THREAD,
                                WORKER_ATTEMPTS, CorpusRun, IgnoreTerminalInterrupt, Selection, Totals,
                                find_recordings, one_line, versions)
from quelvan.cli.errors import RunError, UsageError
from quelvan.cli.options import add_analysis_options, analysis_options, positive_seconds
from quelvan.cli.outputs import check_output_folder

CONNECT_TIMEOUT_S = 10
"""Seconds to wait for the scheduler given with ``--scheduler``."""

RESTART_WAIT_S = 10
"""Seconds the local cluster waits, before closing, for workers that are restarting after a death."""

INTERRUPTED_STATUS = 130
"""Exit status after Ctrl-C (128 + SIGINT, as shells report it)."""

TERMINATED_STATUS = 128 + signal.SIGTERM
"""Exit status after SIGTERM, as shells report it."""

DASHBOARD_ADDRESS = "127.0.0.1:8787"
"""Where ``--dashboard`` serves the local cluster's dashboard (another free port when taken)."""

LOCAL_ALLOWED_FAILURES = 10 * WORKER_ATTEMPTS
"""Worker deaths the local scheduler lets a task see before failing it: the task counts its own deaths
(:data:`~quelvan.cli.corpus.WORKER_ATTEMPTS`), and one queued on a worker that died was not the cause."""

DESCRIPTION = """\
Analyse every recording under INPUT with the same settings, one Dask task per
recording. A file INPUT is taken as it is; a folder is searched recursively, links to
folders followed once, for the formats `analyze` reads (.csv and .txt files only when
their first lines read as a recording's; --include GLOB takes the files matching GLOB
instead, and --exclude GLOB leaves files or folders out). Hidden files and folders, a
BIDS dataset's derivatives/, sourcedata/ and participants.* and the folder DIR are left
out. Each recording's table goes under DIR at its path relative to the folder holding
all the inputs, with the suffix .csv (sub01/run1.edf -> DIR/sub01/run1.csv; run1.edf
beside run1.csv -> run1.edf.csv and run1.csv.csv), its rows written as they are
analysed. DIR/summary.csv has one row per finished recording (status ok or failed with
the error, duration, windows, mean fractions and quality, seconds of work) and is kept
up to date during the run.

By default a local cluster of N worker processes (--workers, default: the number of
cores) is started and closed at the end; every socket of it listens on 127.0.0.1 only,
and it serves no dashboard unless --dashboard is given. --scheduler tcp://HOST:PORT uses a
running Dask cluster instead (dask-scheduler and dask-worker, or any deployment that
gives a scheduler address), which is left running; its workers need the same versions
(checked first) and must see the inputs and DIR at the same paths.

Each table's fingerprint, beside it in <table>.csv{fingerprint}, names the recording
(its resolved path and a BLAKE2 digest of its content), the settings and the versions of
quelvan, its library and MNE. A table with the fingerprint of this run is reused: a run
that was stopped resumes where it stopped, and a finished one starts no cluster at all;
--force recomputes everything. A table whose fingerprint names another recording is never
reused nor replaced: the run is refused, naming both. An unreadable recording is a failed
row and the others go on; its failure is remembered in summary.csv and not tried again
until the file or the settings change, or --retry-failed is given. A worker that dies
has its recording retried on another one, and a recording during which workers died
{attempts} times is failed; so is one that takes longer than --timeout (its worker is
restarted). Ctrl-C or SIGTERM stops, keeping the finished tables and a summary of them.
One run at a time per DIR. Every file is created with the permissions of the umask.

Exit status: 0 when every recording has its table, 1 when any failed (see
DIR/summary.csv) or the run could not go on (a full disk, a lost scheduler), 2 for a
usage error, 130 when interrupted, 143 when terminated.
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
    parser.add_argument("--retry-failed", action="store_true",
                        help="try again the recordings an earlier run failed (else kept failed until they change)")
    parser.add_argument("--include", action="append", default=[], metavar="GLOB",
                        help="take the files matching GLOB (path relative to the input folder, or name) "
                             "instead of looking by format; repeatable")
    parser.add_argument("--exclude", action="append", default=[], metavar="GLOB",
                        help="leave out the files and folders matching GLOB; repeatable")
    parser.add_argument("--timeout", type=positive_seconds, default=DEFAULT_TIMEOUT_S, metavar="SECONDS",
                        help=f"fail a recording that takes longer than SECONDS on its worker "
                             f"(default {DEFAULT_TIMEOUT_S:g})")
    parser.add_argument("--dashboard", action="store_true",
                        help=f"serve the local cluster's dashboard on {DASHBOARD_ADDRESS}")
    add_analysis_options(parser)
    add_resample_option(parser)


def _cores() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


@contextlib.contextmanager
def _signals_deferred(*, reraise: bool) -> Iterator[None]:
    """Holds Ctrl-C (SIGINT) and SIGTERM back while the local cluster starts or stops; raises the first
    at the end if ``reraise``, else drops them (the cluster is being stopped anyway).

    Interrupted half-way, Dask's cluster objects are left in states that print tracebacks at exit.
    """
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    pressed: list[int] = []
    previous = {number: signal.signal(number, lambda caught, frame: pressed.append(caught))
                for number in (signal.SIGINT, signal.SIGTERM)}
    try:
        yield
    finally:
        for number, handler in previous.items():
            signal.signal(number, handler)
    if pressed and reraise:
        if pressed[0] == signal.SIGINT:
            raise KeyboardInterrupt
        os.kill(os.getpid(), pressed[0])  # the command's own handling of SIGTERM


def _local_cluster(workers: int, dashboard: bool) -> Any:
    """A local cluster of ``workers`` single-threaded worker processes, every socket on 127.0.0.1."""
    import dask
    import distributed

    LocalCluster: Any = distributed.LocalCluster  # (distributed has no type hints)

    settings = {
        # A few tasks per thread on each worker, the others queued on the scheduler.
        "distributed.scheduler.worker-saturation": TASKS_PER_THREAD,
        # The nanny's MALLOC_TRIM_THRESHOLD_=65536 halves the speed of reading and writing.
        "distributed.nanny.pre-spawn-environ": {},
    }
    with dask.config.set(settings):
        # The scheduler and each worker serve HTTP (/info, /health, the dashboard) on every interface
        # unless told where.
        http: dict[str, Any] = {"dashboard": dashboard, "dashboard_address": DASHBOARD_ADDRESS if dashboard else "127.0.0.1:0"}
        cluster = LocalCluster(
            n_workers=0, threads_per_worker=1, processes=True, host="127.0.0.1", silence_logs=logging.CRITICAL,
            scheduler_kwargs={"allowed_failures": LOCAL_ALLOWED_FAILURES, **http})
        cluster.new_spec["options"].update(dashboard=False, dashboard_address="127.0.0.1:0")
        cluster.scale(workers)
        cluster.sync(cluster._correct_state)
    return cluster


def _quiet_dask() -> None:
    """Silences Dask's logs in this process: the command reports what goes wrong in one line. Dask gives
    some of its loggers (``distributed.client``...) levels of their own, and logs some errors of its event
    loop under the names of other modules (asyncio's), which would reach Python's last-resort handler."""
    root = logging.getLogger()
    if not root.handlers:
        root.addHandler(logging.NullHandler())
    for name in ["distributed", *logging.root.manager.loggerDict]:
        if name == "distributed" or name.startswith("distributed."):
            logging.getLogger(name).setLevel(logging.CRITICAL)


class DaskCluster:
    """A ``distributed.Client`` on the cluster at ``scheduler``, or on a local cluster started here.

    The local cluster has ``workers`` single-threaded worker processes (default: the cores), listens on
    127.0.0.1 only (scheduler, nannies, workers and their HTTP servers), has a dashboard only with
    ``dashboard``, gives each worker :data:`~quelvan.cli.corpus.TASKS_PER_THREAD` tasks at a time and
    runs its workers without the nanny's malloc-trim setting; :meth:`close` stops it. A cluster given
    by ``scheduler`` is only disconnected from. Either way the workers' versions are checked first. Use
    as a context manager.

    Raises
    ------
    RunError
        The scheduler cannot be reached, the local cluster cannot start, or a worker has other
        versions of quelvan, its library or MNE.
    """

    def __init__(self, scheduler: str | None, workers: int | None, *, dashboard: bool = False) -> None:
        import distributed

        Client: Any = distributed.Client  # (distributed has no type hints)

        _quiet_dask()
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
            self._check_versions()
            return
        self._workers = workers if workers is not None else _cores()
        try:
            with _signals_deferred(reraise=True):
                self._cluster = _local_cluster(self._workers, dashboard)
                self.client = Client(self._cluster, set_as_default=False)
                self.client.register_worker_plugin(IgnoreTerminalInterrupt())
                self.client.wait_for_workers(self._workers)
        except BaseException as error:
            self.hurry = True
            self.close()
            if isinstance(error, Exception):
                raise RunError(f"cannot start a local Dask cluster ({one_line(error)})") from error
            raise
        if dashboard:
            print(f"quelvan: dashboard on {self._cluster.dashboard_link}", file=sys.stderr, flush=True)
        self._check_versions()

    def _check_versions(self) -> None:
        """Refuses (RunError) workers whose versions differ from the command's."""
        wanted = versions()
        try:
            found = self.client.run(versions)
        except Exception as error:  # noqa: BLE001
            self.hurry = True
            self.close()
            raise RunError(f"cannot ask the workers their versions ({one_line(error)})") from None
        for worker, theirs in sorted(found.items()):
            different = [f"{name} {theirs.get(name)} (the command has {version})"
                         for name, version in wanted.items() if theirs.get(name) != version]
            if different:
                self.hurry = True
                self.close()
                raise RunError(f"the worker {worker} has " + ", ".join(different)
                               + ": install the same versions everywhere")

    def close(self) -> None:
        """Disconnects; stops the local cluster if this started one."""
        with _signals_deferred(reraise=False):
            if self.client is not None:
                if self._cluster is not None and not self.hurry:
                    # A worker restarted after a death and stopped while still starting makes Dask
                    # 2022.12 print a traceback: let it come up first.
                    with contextlib.suppress(Exception):
                        self.client.wait_for_workers(self._workers, timeout=RESTART_WAIT_S)
                self.client.close()
                self.client = None
            if self._cluster is not None:
                self._cluster.close()
                self._cluster = None

    def __enter__(self) -> "DaskCluster":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()


def _print_totals(totals: Totals, out_dir: pathlib.Path) -> None:
    reused = f", {totals.reused} reused from an earlier run" if totals.reused else ""
    before = (f" ({totals.failed_before} as in an earlier run: --retry-failed tries them again)"
              if totals.failed_before else "")
    print(f"{totals.recordings} recordings: {totals.ok} ok ({totals.computed} analysed{reused}), "
          f"{totals.failed} failed{before}" + (f", {totals.pending} not finished" if totals.pending else ""))
    print(f"tables in {out_dir}, summary in {out_dir / SUMMARY_NAME}")


def run(args: argparse.Namespace) -> int:
    """Runs ``quelvan batch``; returns the exit status (0 all ok, 1 some failed, 130 interrupted, 143
    terminated).

    Raises
    ------
    UsageError
        Bad options or inputs.
    RunError
        No recordings found, the scheduler cannot be reached or was lost, the output folder
        cannot be written.
    """
    if args.scheduler is not None and (args.workers is not None or args.dashboard):
        option = "--workers" if args.workers is not None else "--dashboard"
        raise UsageError(f"{option} is for the local cluster; it cannot be used with --scheduler "
                         "(set that cluster up where it is started)")
    if args.workers is not None and args.workers < 1:
        raise UsageError(f"--workers must be at least 1, not {args.workers}")
    check_output_folder(args.out, "--out")
    options = dataclasses.replace(analysis_options(args), resample=args.resample)
    selection = Selection(RECORDING_SUFFIXES, tuple(args.include), tuple(args.exclude))
    recordings = find_recordings(args.inputs, args.out, selection)
    if not recordings:
        looked = "files matching " + " ".join(args.include) if args.include else " ".join(RECORDING_SUFFIXES)
        raise RunError("no recordings found in " + ", ".join(str(path) for path in args.inputs)
                       + f" (looked for {looked})")

    def report(row: dict[str, Any]) -> None:
        if row["status"] != "ok":
            print(f"quelvan: {row['recording']}: failed: {row['message']}", file=sys.stderr, flush=True)

    try:
        corpus = CorpusRun(recordings, options, args.out, force=args.force, retry_failed=args.retry_failed,
                           timeout=args.timeout)
    except OSError as error:
        raise RunError(f"cannot write into {args.out}: {error.strerror or error}: choose another --out") from None
    totals = corpus.totals
    if corpus.pending:  # (Ctrl-C before the run: the command's KeyboardInterrupt handling, status 130)
        with DaskCluster(args.scheduler, args.workers, dashboard=args.dashboard) as cluster:
            try:
                totals = corpus.run(cluster.client, progress=sys.stderr.isatty(), report=report)
            except RunError as error:
                cluster.hurry = True
                _print_totals(getattr(error, "totals", totals), args.out)
                raise
            cluster.hurry = totals.interrupted
        if args.scheduler is None or not totals.interrupted:
            corpus.remove_staging()  # (tasks cancelled on another cluster may still be writing there)
    _print_totals(totals, args.out)
    if totals.interrupted:
        word = "terminated" if totals.stopped_by == "terminate" else "interrupted"
        print(f"quelvan: {word}; the finished tables are kept: run the same command again to "
              "finish the others", file=sys.stderr)
        return TERMINATED_STATUS if totals.stopped_by == "terminate" else INTERRUPTED_STATUS
    return 1 if totals.failed else 0
