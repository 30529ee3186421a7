#!/usr/bin/env python3
"""Benchmark of `quelvan batch` (run by hand, not in CI).

Speed: a corpus of copies of the bundled PhysioNet recordings (EDF and CSV, O1/O2 bipolar), each analysed
by the function a batch task runs (read, analyse, write the table and its fingerprint),

- in a plain Python loop in this process,
- by ``multiprocessing.Pool`` with 1 and 2 processes, timed once they are up and have imported what a task
  needs,
- on a local Dask cluster of 1 and 2 workers as `quelvan batch` starts it (the cluster's start, its workers'
  imports and its stop timed apart), and once more with 1 worker with Dask's default
  ``MALLOC_TRIM_THRESHOLD_`` for its nanny,
- by the command `quelvan batch --workers 1` and `--workers 2`, wall clock from start to exit.

Memory: ``--memory HOURS ...`` writes a synthetic recording of that many hours of 64 channels
(tools/make_long_recording.py) and runs one batch task on it (all 64 channels, ``--channels``) in a fresh
process, printing its peak resident memory; ``--memory-table`` does the same keeping the whole table in memory
before writing it, as `quelvan analyze` does, for comparison.

    .venv/bin/python bench/batch_bench.py [--recordings 40] [--repeat 1] [--skip-command]
    .venv/bin/python bench/batch_bench.py --memory 1 2 [--memory-table]

The machine's load average is printed too, since other work on the machine skews the figures.
"""
from __future__ import annotations

import argparse
import multiprocessing
import os
import pathlib
import resource
import shutil
import subprocess
import sys
import tempfile
import time
from typing import Any

ROOT = pathlib.Path(__file__).resolve().parents[1]
DATA = ROOT / "examples" / "data"
BUNDLED = ["S001R01.edf", "S001R02_repaired60s.edf", "S001R01.csv", "S001R02_repaired60s.csv"]
ANALYSIS = ["--bipolar", "O1", "O2"]


def make_corpus(folder: pathlib.Path, count: int) -> list[pathlib.Path]:
    recordings = []
    for index in range(count):
        name = BUNDLED[index % len(BUNDLED)]
        target = folder / f"subject{index // len(BUNDLED):02d}" / name
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(DATA / name, target)
        recordings.append(target)
    return recordings


def options_of(arguments: list[str]) -> Any:
    from quelvan.cli.options import CommandParser, add_analysis_options, analysis_options

    parser = CommandParser()
    add_analysis_options(parser)
    return analysis_options(parser.parse_args(arguments))


def prepared(corpus: pathlib.Path, out: pathlib.Path, arguments: list[str]) -> Any:
    """The corpus run of `quelvan batch` (recordings found, fingerprints computed), every table to compute."""
    from quelvan.cli.analysis import RECORDING_SUFFIXES
    from quelvan.cli.corpus import CorpusRun, find_recordings

    return CorpusRun(find_recordings([corpus], out, RECORDING_SUFFIXES), options_of(arguments), out, force=True)


def one_task(work: tuple[Any, ...]) -> dict[str, Any]:
    from quelvan.cli.corpus import analyse_recording

    row: dict[str, Any] = analyse_recording(*work)
    if row["status"] != "ok":
        raise SystemExit(f"{work[0]}: {row['message']}")
    return row


def tasks(run: Any) -> list[tuple[Any, ...]]:
    return [(str(recording.source), str(run.out_dir / recording.table), str(run.staging), run.options, expected)
            for recording, expected in run.pending]


def plain_loop(corpus: pathlib.Path, out: pathlib.Path) -> float:
    run = prepared(corpus, out, ANALYSIS)
    run.staging.mkdir(parents=True, exist_ok=True)
    work = tasks(run)
    started = time.perf_counter()
    for item in work:
        one_task(item)
    return time.perf_counter() - started


def warm_up() -> None:
    """Imports what a task needs (quelvan, MNE's readers, pandas): each new process pays it once, about a
    second, which would otherwise weigh on a corpus of short recordings."""
    import mne.io  # noqa: F401

    import quelvan.cli.analysis  # noqa: F401
    import quelvan.cli.corpus  # noqa: F401


def pool(corpus: pathlib.Path, out: pathlib.Path, processes: int) -> float:
    """Wall time of ``Pool.map`` over the tasks, once the pool's processes are up and warmed up."""
    run = prepared(corpus, out, ANALYSIS)
    run.staging.mkdir(parents=True, exist_ok=True)
    work = tasks(run)
    with multiprocessing.get_context("spawn").Pool(processes, initializer=warm_up) as workers:
        workers.map(abs, range(processes * 4), chunksize=1)  # every process started and warmed up
        started = time.perf_counter()
        workers.map(one_task, work, chunksize=1)
        return time.perf_counter() - started


def cluster(corpus: pathlib.Path, out: pathlib.Path, workers: int, *, malloc_trim: bool = False) -> dict[str, float]:
    """Start, run and stop of a local cluster as `quelvan batch` makes it, timed apart."""
    from quelvan.cli.batch import DaskCluster

    run = prepared(corpus, out, ANALYSIS)
    started = time.perf_counter()
    if malloc_trim:  # Dask's nanny's default setting; the workers, spawned processes, inherit it
        os.environ["MALLOC_TRIM_THRESHOLD_"] = "65536"
    try:
        dask_cluster = DaskCluster(None, workers)
    finally:
        os.environ.pop("MALLOC_TRIM_THRESHOLD_", None)
    dask_cluster.client.run(warm_up)  # as the pool's processes; counted with the start
    up = time.perf_counter()
    totals = run.run(dask_cluster.client)
    done = time.perf_counter()
    dask_cluster.close()
    closed = time.perf_counter()
    assert totals.computed == len(run.summary.rows()), totals
    return {"start": up - started, "run": done - up, "stop": closed - done}


def command(*arguments: object) -> float:
    """Runs `quelvan ARGUMENTS` and returns its wall-clock seconds; fails loudly if it fails."""
    started = time.perf_counter()
    result = subprocess.run([sys.executable, "-m", "quelvan.cli", *map(str, arguments)], capture_output=True,
                            text=True)
    elapsed = time.perf_counter() - started
    if result.returncode != 0:
        raise SystemExit(f"quelvan {' '.join(map(str, arguments[:1]))} failed: {result.stderr.strip()}")
    return elapsed


def speed(args: argparse.Namespace) -> None:
    count = args.recordings
    rounds: dict[str, list[float]] = {}

    def keep(name: str, seconds: float) -> None:
        rounds.setdefault(name, []).append(seconds)

    with tempfile.TemporaryDirectory(prefix="quelvan-batch-bench-") as scratch:
        root = pathlib.Path(scratch)
        corpus = root / "corpus"
        make_corpus(corpus, count)
        plain_loop(corpus, root / "warm-up")  # the page cache and the imports, for every contender alike
        for _ in range(args.repeat):
            keep("plain loop (1 process)", plain_loop(corpus, root / "loop"))
            for processes in (1, 2):
                keep(f"multiprocessing.Pool({processes})", pool(corpus, root / f"pool{processes}", processes))
            for workers in (1, 2):
                timing = cluster(corpus, root / f"cluster{workers}", workers)
                keep(f"local cluster, {workers} worker(s), run", timing["run"])
                keep(f"local cluster, {workers} worker(s), start+stop", timing["start"] + timing["stop"])
            keep("local cluster, 1 worker, MALLOC_TRIM_THRESHOLD_=65536, run",
                 cluster(corpus, root / "trim", 1, malloc_trim=True)["run"])
            if not args.skip_command:
                for workers in (1, 2):
                    out = root / f"batch{workers}"
                    shutil.rmtree(out, ignore_errors=True)
                    keep(f"quelvan batch --workers {workers} (command)",
                         command("batch", corpus, "--out", out, "--workers", workers, *ANALYSIS))

    loop = min(rounds["plain loop (1 process)"])
    print(f"{count} recordings (copies of {', '.join(BUNDLED)}; --bipolar O1 O2), {os.cpu_count()} cores, "
          f"load average {os.getloadavg()[0]:.2f} at the end, best of {args.repeat}")
    print(f"{'':58} {'wall s':>8} {'ms/recording':>13} {'/ plain loop':>13}")
    for name, values in rounds.items():
        best = min(values)
        print(f"{name:58} {best:8.2f} {best / count * 1000:13.1f} {best / loop:13.2f}")


def memory_task(recording: str, out: str, keep_table: bool) -> None:
    """One batch task on ``recording`` (every channel); prints the peak resident memory of this process."""
    from quelvan import io
    from quelvan.cli.analysis import analyze_file, write_table
    from quelvan.cli.corpus import CorpusRun, Recording, analyse_recording

    names = io.open_recording(pathlib.Path(recording)).channel_names
    options = options_of(["--channels", ",".join(names)])
    run = CorpusRun([Recording(pathlib.Path(recording), recording, "table.csv")], options, pathlib.Path(out),
                    force=True)
    (recording_, expected), = run.pending
    started = time.perf_counter()
    if keep_table:
        write_table(analyze_file(pathlib.Path(recording), options).table, pathlib.Path(out) / "table.csv")
    else:
        row = analyse_recording(recording, str(run.out_dir / "table.csv"), str(run.staging), options, expected)
        assert row["status"] == "ok", row
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(f"{peak:.0f} MB peak, {time.perf_counter() - started:.0f} s")


def memory(args: argparse.Namespace) -> None:
    sys.path.insert(0, str(ROOT / "tools"))
    from make_long_recording import write

    with tempfile.TemporaryDirectory(prefix="quelvan-batch-memory-") as scratch:
        for hours in args.memory:
            recording = pathlib.Path(scratch) / f"{hours:g}h.edf".replace(".", "_", f"{hours:g}".count("."))
            write(recording, hours, 64, 160)
            for keep_table in ([False, True] if args.memory_table else [False]):
                result = subprocess.run([sys.executable, __file__, "--memory-task", str(recording),
                                         str(pathlib.Path(scratch) / f"out-{hours:g}-{int(keep_table)}"),
                                         str(int(keep_table))],
                                        capture_output=True, text=True)
                if result.returncode != 0:
                    raise SystemExit(result.stderr.strip())
                how = "whole table kept, then written" if keep_table else "batch task, rows streamed"
                print(f"{hours:g} h x 64 channels at 160 Hz, {how}: {result.stdout.strip()}")
            recording.unlink()


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--recordings", type=int, default=40, help="recordings in the corpus (default 40)")
    parser.add_argument("--repeat", type=int, default=1, help="rounds; the best of each is kept (default 1)")
    parser.add_argument("--skip-command", action="store_true", help="skip the timings of the command")
    parser.add_argument("--memory", type=float, nargs="+", metavar="HOURS",
                        help="measure one task's peak memory on recordings of these durations instead")
    parser.add_argument("--memory-table", action="store_true",
                        help="with --memory: also keep the whole table before writing it, for comparison")
    parser.add_argument("--memory-task", nargs=3, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.memory_task:
        memory_task(args.memory_task[0], args.memory_task[1], args.memory_task[2] == "1")
    elif args.memory:
        memory(args)
    else:
        speed(args)


if __name__ == "__main__":
    main()
