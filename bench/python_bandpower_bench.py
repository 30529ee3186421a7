#!/usr/bin/env python3
"""quelvan.bandpower against scipy.signal.periodogram on the same windows, in one run.

Ten minutes of EEG-like noise (64 channels at 500 Hz, volts: a DC offset per channel, alpha and beta sines and
white noise), 2-s windows every 0.5 s, the five default bands over a 1-45 Hz total:

  - quelvan: quelvan.bandpower(samples, 500, window_seconds=2, step_seconds=0.5, segment_seconds=None): a
    Hann periodogram of every window of every channel, the band, total and relative powers and the artifact
    detector's verdict, as a DataFrame of one row per window and channel; on one thread (n_jobs=None) and on
    every CPU (n_jobs=-1);
  - scipy: scipy.signal.periodogram(windows, 500, window="hann", detrend="constant") over the same windows
    (numpy's sliding_window_view, a block of windows per call so that memory stays bounded), the band and
    total powers summed over the same bins; no DataFrame, no detector.

Each runs --repeats times, alternating, and its best run counts, by the wall clock and by the process's CPU time
(which a busy shared machine inflates less; with threads it adds up every thread's). The band
powers of the two are compared (1e-9 relative) before any figure is printed. The aim: quelvan at least 3 times
faster. Run by hand (not in CI), after tools/setup-python.sh:

    .venv/bin/python bench/python_bandpower_bench.py [--repeats 5] [--minutes 10]
"""
from __future__ import annotations

import argparse
import os
import sys
import time

import numpy as np
from numpy.lib.stride_tricks import sliding_window_view
from scipy import signal

import quelvan

RATE = 500
CHANNELS = 64
WINDOW = 2 * RATE
STEP = RATE // 2
BLOCK = 64  # windows per scipy call


def eeg_like(seconds: int, seed: int = 7) -> np.ndarray:
    """Volts, (channels, n)."""
    random = np.random.default_rng(seed)
    t = np.arange(seconds * RATE) / RATE
    offsets = 0.01 * np.arange(1, CHANNELS + 1)[:, None]
    alpha = 20e-6 * np.sin(2 * np.pi * (9.5 + 0.05 * np.arange(CHANNELS))[:, None] * t)
    beta = 5e-6 * np.sin(2 * np.pi * 21.3 * t)
    return offsets + alpha + beta + 8e-6 * random.standard_normal((CHANNELS, t.size))


def scipy_band_powers(samples: np.ndarray, bands: dict) -> np.ndarray:
    """(windows x channels, bands + 1): the band powers and the total (last) by scipy's periodogram."""
    windows = sliding_window_view(samples, WINDOW, axis=1)[:, ::STEP]  # (channels, windows, WINDOW), a view
    ranges = [*bands.values(), (1.0, 45.0)]
    out = np.empty((windows.shape[1], CHANNELS, len(ranges)))
    for first in range(0, windows.shape[1], BLOCK):
        freqs, density = signal.periodogram(windows[:, first:first + BLOCK], RATE, window="hann",
                                            detrend="constant", axis=-1)
        width = freqs[1] - freqs[0]
        for index, (low, high) in enumerate(ranges):
            chosen = (freqs >= low) & (freqs < high)
            out[first:first + BLOCK, :, index] = density[..., chosen].sum(axis=-1).T * width
    return out.reshape(-1, len(ranges))


def quelvan_band_powers(samples: np.ndarray, n_jobs: int | None = None):
    return quelvan.bandpower(samples, RATE, window_seconds=WINDOW / RATE, step_seconds=STEP / RATE,
                             segment_seconds=None, n_jobs=n_jobs)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=5, help="runs of each side; the best counts (default 5)")
    parser.add_argument("--minutes", type=int, default=10, help="minutes of recording (default 10)")
    args = parser.parse_args()

    samples = eeg_like(60 * args.minutes)
    bands = quelvan.DEFAULT_BANDS
    jobs = {"quelvan.bandpower, 1 thread": None, f"quelvan.bandpower, n_jobs=-1 ({os.cpu_count()} CPUs)": -1}
    names = [*jobs, "scipy.signal.periodogram"]
    times: dict[str, list[float]] = {name: [] for name in names}
    cpu: dict[str, list[float]] = {name: [] for name in names}
    tables = {}
    for _ in range(args.repeats):
        for name in names:
            started, started_cpu = time.perf_counter(), time.process_time()
            if name in jobs:
                tables[name] = quelvan_band_powers(samples, jobs[name])
            else:
                reference = scipy_band_powers(samples, bands)
            times[name].append(time.perf_counter() - started)
            cpu[name].append(time.process_time() - started_cpu)
    for name, table in tables.items():
        ours = table[[*bands, "total"]].to_numpy()
        if ours.shape != reference.shape or not np.allclose(ours, reference, rtol=1e-9, atol=0):
            sys.exit(f"{name} and scipy.signal.periodogram disagree")
    best = {name: min(values) for name, values in times.items()}
    best_cpu = {name: min(values) for name, values in cpu.items()}
    seconds = 60 * args.minutes
    scipy_name = "scipy.signal.periodogram"
    print(f"{args.minutes} min of {CHANNELS} channels at {RATE} Hz, 2-s windows every 0.5 s: "
          f"{len(reference) // CHANNELS} windows x {CHANNELS} channels, best of {args.repeats}:")
    for name in names:
        print(f"  {name + ':':42s} {best[name]:6.3f} s wall (real-time factor {seconds / best[name]:5.0f}), "
              f"{best_cpu[name]:6.3f} s CPU")
    for name in jobs:
        print(f"  {name} is {best[scipy_name] / best[name]:.2f} times as fast as scipy by the wall clock "
              f"(aim: at least 3), {best_cpu[scipy_name] / best_cpu[name]:.2f} by CPU time")

if __name__ == "__main__":
    main()
