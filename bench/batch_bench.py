#!/usr/bin/env python3
"""Benchmark of `quelvan batch` (run by hand, not in CI): a corpus of copies of the bundled PhysioNet
recordings (EDF and CSV, O1/O2 bipolar), analysed

- by `quelvan analyze` run once per recording in a loop (what a user does without `batch`),
- by `quelvan batch` on a local cluster of 1 worker, then of 2 workers,

each timed from the shell's point of view (wall clock, command start to exit). Then, in this process, the
same corpus on a local cluster of 1 and 2 workers with the cluster's start and stop timed apart, giving the
overhead per task: (run wall time x workers - the workers' own seconds per recording, summed) / recordings,
that is what Dask, the summary and the fingerprints add to each recording once the cluster is up.

    .venv/bin/python bench/batch_bench.py [--recordings 40] [--repeat 1]

Prints a table; the machine's load average is printed too, since other work on the machine skews it.
"""
from __future__ import annotations

import argparse
import csv
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

DATA = pathlib.Path(__file__).resolve().parents[1] / "examples" / "data"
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


def command(*arguments: object) -> float:
    """Runs `quelvan ARGUMENTS` and returns its wall-clock seconds; fails loudly if it fails."""
    started = time.perf_counter()
    result = subprocess.run([sys.executable, "-m", "quelvan.cli", *map(str, arguments)], capture_output=True,
                            text=True)
    elapsed = time.perf_counter() - started
    if result.returncode != 0:
        raise SystemExit(f"quelvan {' '.join(map(str, arguments[:1]))} failed: {result.stderr.strip()}")
    return elapsed


def task_seconds(out: pathlib.Path) -> list[float]:
    with open(out / "summary.csv", newline="") as file:
        return [float(row["seconds"]) for row in csv.DictReader(file)]


def in_process(corpus: pathlib.Path, out: pathlib.Path, workers: int) -> dict[str, float]:
    """Cluster start, run and stop timed apart, and the overhead per task."""
    from quelvan.cli.analysis import RECORDING_SUFFIXES
    from quelvan.cli.batch import DaskCluster
    from quelvan.cli.corpus import CorpusRun, find_recordings
    from quelvan.cli.options import CommandParser, add_analysis_options, analysis_options

    parser = CommandParser()
    add_analysis_options(parser)
    options = analysis_options(parser.parse_args(ANALYSIS))
    recordings = find_recordings([corpus], out, RECORDING_SUFFIXES)
    run = CorpusRun(recordings, options, out, force=True)
    started = time.perf_counter()
    cluster = DaskCluster(None, workers)
    up = time.perf_counter()
    totals = run.run(cluster.client)
    done = time.perf_counter()
    cluster.close()
    closed = time.perf_counter()
    assert totals.computed == len(recordings), totals
    work = task_seconds(out)
    return {"start": up - started, "run": done - up, "stop": closed - done, "work": sum(work),
            "overhead": ((done - up) * workers - sum(work)) / len(recordings)}


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--recordings", type=int, default=40, help="recordings in the corpus (default 40)")
    parser.add_argument("--repeat", type=int, default=1, help="rounds; the best of each is kept (default 1)")
    parser.add_argument("--in-process-only", action="store_true",
                        help="skip the timings of the commands (analyze in a loop, batch)")
    args = parser.parse_args()
    count = args.recordings
    with tempfile.TemporaryDirectory(prefix="quelvan-batch-bench-") as scratch:
        root = pathlib.Path(scratch)
        recordings = make_corpus(root / "corpus", count)
        loop, batch = [], {1: [], 2: []}
        inside: dict[int, list[dict[str, float]]] = {1: [], 2: []}
        for _ in range(args.repeat):
            if not args.in_process_only:
                started = time.perf_counter()
                for index, recording in enumerate(recordings):
                    command("analyze", recording, *ANALYSIS, "--out", root / "loop" / f"{index}.csv", "--overwrite")
                loop.append(time.perf_counter() - started)
                for workers in (1, 2):
                    out = root / f"batch{workers}"
                    shutil.rmtree(out, ignore_errors=True)
                    batch[workers].append(command("batch", root / "corpus", "--out", out, "--workers",
                                                  workers, *ANALYSIS))
            for workers in (1, 2):
                inside[workers].append(in_process(root / "corpus", root / f"inside{workers}", workers))

    print(f"{count} recordings (copies of {', '.join(BUNDLED)}; --bipolar O1 O2), {os.cpu_count()} cores, "
          f"load average {os.getloadavg()[0]:.2f} at the end, best of {args.repeat}")
    if loop:
        best_loop = min(loop)
        print(f"{'run':34} {'wall s':>8} {'s/recording':>12} {'vs analyze loop':>16}")
        print(f"{'quelvan analyze, one per recording':34} {best_loop:8.2f} {best_loop / count:12.3f} {1.0:16.2f}")
        for workers in (1, 2):
            best = min(batch[workers])
            print(f"{f'quelvan batch --workers {workers}':34} {best:8.2f} {best / count:12.3f} "
                  f"{best_loop / best:16.2f}")
        print(f"speed-up of 2 workers over 1 (quelvan batch): {min(batch[1]) / min(batch[2]):.2f}")
        print()
    print(f"{'in-process, per cluster size':34} {'start s':>8} {'run s':>8} {'stop s':>8} {'work s':>8} "
          f"{'overhead/task ms':>17}")
    for workers in (1, 2):
        rounds = inside[workers]
        best = min(rounds, key=lambda r: r["run"])
        overhead = statistics.median(r["overhead"] for r in rounds)
        print(f"{f'{workers} worker(s)':34} {best['start']:8.2f} {best['run']:8.2f} {best['stop']:8.2f} "
              f"{best['work']:8.2f} {overhead * 1000:17.1f}")
    ratio = min(r["run"] for r in inside[1]) / min(r["run"] for r in inside[2])
    print(f"speed-up of 2 workers over 1 once the cluster is up: {ratio:.2f}")


if __name__ == "__main__":
    main()
