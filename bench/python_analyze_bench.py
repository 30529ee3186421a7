#!/usr/bin/env python3
"""Real-time factor of quelvan.analyze against a C host of the same engine, on one hour of 250 Hz bipolar EEG.

The hour is the OpenBCI sample recording's alpha pair (EXG6 left, EXG7 right; 90 s at 250 Hz, examples/data)
repeated 40 times. Both sides analyse it with the package's default settings (quelvan.engine_defaults(250)):

  - Python: quelvan.analyze(samples, 250): engine creation, pushes of 60 s, the window table as a DataFrame;
  - C: bench/c_analyze_host.c, compiled here with the system C compiler against include/quelvan.h and the library
    the package ships (the same binary), pushing one window step (10 samples) per call with a processing call and
    the three read-outs after each, the rows kept in a table, as a C host streaming a headset does.

Each side runs --repeats times, alternating, and its best run counts (the machine may be shared). The real-time
factor is the recording's duration over the time taken. Run by hand (not in CI), after tools/setup-python.sh:

    .venv/bin/python bench/python_analyze_bench.py [--repeats 5]
"""
from __future__ import annotations

import argparse
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
import pandas as pd

import quelvan

ROOT = pathlib.Path(__file__).resolve().parents[1]
RECORDING = ROOT / "examples" / "data" / "OpenBCI_GUI-v6-blinks-jawClench-alpha.csv"
RATE = 250
HOUR = 3600


def one_hour() -> np.ndarray:
    pair = pd.read_csv(RECORDING)[["EXG6", "EXG7"]].to_numpy()
    repeats = -(-HOUR * RATE // len(pair))
    return np.ascontiguousarray(np.tile(pair, (repeats, 1))[: HOUR * RATE])


def build_host(directory: pathlib.Path) -> pathlib.Path:
    package = pathlib.Path(quelvan.__file__).resolve().parent
    compiler = shutil.which("cc") or shutil.which("gcc") or shutil.which("clang")
    if compiler is None:
        sys.exit("no C compiler (cc, gcc or clang) on the PATH")
    host = directory / "c_analyze_host"
    subprocess.run(
        [compiler, "-O2", "-std=c11", "-D_POSIX_C_SOURCE=199309L", f"-I{ROOT / 'include'}",
         str(ROOT / "bench" / "c_analyze_host.c"), "-o", str(host),
         str(package / "libQuelvan-x64.so.1"), f"-Wl,-rpath,{package}"],
        check=True,
    )
    return host


def c_arguments(settings: dict) -> list:
    window = settings["window"]
    return [str(int(value)) for value in (
        RATE, settings["windows_per_second"], round(settings["window_seconds"] * RATE), settings["skip_seconds"],
        settings["amplitude_threshold"], settings["bad_samples_percent"], settings["band_power_threshold"],
        settings["total_power_threshold"], settings["sequence_seconds"], settings["detect_by_total_power"],
        window == "hann", window == "hamming", settings["quality_history"], settings["mental_average_seconds"],
        settings["spectral_average_seconds"], settings["internal_filters"], settings["rate_matched_filters"])]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=5, help="runs of each side; the best counts (default 5)")
    args = parser.parse_args()

    samples = one_hour()
    settings = dict(quelvan.engine_defaults(RATE), fs=RATE)
    with tempfile.TemporaryDirectory(prefix="quelvan-bench-") as scratch:
        directory = pathlib.Path(scratch)
        host = build_host(directory)
        raw = directory / "hour.f64"
        samples.tofile(raw)
        command = [str(host), str(raw)] + c_arguments(settings)
        python_times, c_times = [], []
        for _ in range(args.repeats):
            started = time.perf_counter()
            table = quelvan.analyze(samples, RATE, axis=0)  # the hour is (n_times, 2), as the C host reads it
            python_times.append(time.perf_counter() - started)
            seconds, rows = subprocess.run(command, check=True, capture_output=True, text=True).stdout.split()
            c_times.append(float(seconds))
            if int(rows) != len(table):
                sys.exit(f"the C host made {rows} rows, quelvan.analyze {len(table)}")
    python_best, c_best = min(python_times), min(c_times)
    print(f"one hour of 250 Hz bipolar EEG, {len(table)} windows, best of {args.repeats}:")
    print(f"  C host (c_analyze_host.c):  {c_best:6.3f} s, real-time factor {HOUR / c_best:7.0f}")
    print(f"  Python (quelvan.analyze):   {python_best:6.3f} s, real-time factor {HOUR / python_best:7.0f}")
    print(f"  C real-time factor / Python real-time factor: {python_best / c_best:.3f} (aim: at most 1.3)")


if __name__ == "__main__":
    main()
