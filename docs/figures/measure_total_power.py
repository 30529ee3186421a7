#!/usr/bin/env python3
"""Measures the detectors' total power on the bundled EEG recordings, at the usual headset rates.

The quality figure of a detector is 100 x the mean, over its newest quality-history windows, of
min(1, totalPowerThreshold / P), where P is the window's total power (see docs/outputs.md). The
engine does not report P itself, so this script recovers it from the quality: it runs a
multi-channel quelvan.Engine (all eight channels, each with its own detector) with a quality history
of one window and detection by total power on (without it the threshold is not handed to the
detectors), once per threshold T of a grid. A window whose quality q is below 100 and above 0 has
P = 100 T / q within 0.5 / q; the grid gives every window a run with q between 50 and 100, so each P
is known within 1 %.

Each recording is also resampled (scipy.signal.resample_poly) to the other rates, so the figures show
how P depends on the rate with the recommended settings of each rate: two-second windows, the window
rate, the internal filter chains designed for the rate, everything else at quelvan.engine_defaults.

Usage, with the package installed (tools/setup-python.sh):
    .venv/bin/python docs/figures/measure_total_power.py

Prints a Markdown table, one row per rate: the median and the 5th and 95th percentiles of P over
the judged windows of the PhysioNet runs' occipital channels (O1, Oz, O2; eyes open and eyes
closed), of the OpenBCI recording's clean stretches (all channels), of its blinks (EXG0, EXG1) and
of its jaw clenches (EXG2-EXG5); the Python package's default threshold for the rate and the mean
quality ratio (x 100) it gives each group; and 1.2 x the median P of each headset's clean EEG.
"""
from __future__ import annotations

import pathlib
from fractions import Fraction

import numpy as np
import pandas as pd
from scipy.signal import resample_poly

import quelvan

ROOT = pathlib.Path(__file__).resolve().parents[2]
DATA = ROOT / "examples" / "data"
RATES = (128, 160, 250, 256, 500, 1000)
THRESHOLDS = tuple(25 * 2**k for k in range(9))  # 25 .. 6400: q in 50..100 for P from 25 to 12800
# Seconds of the OpenBCI recording (from its start) with blinks and with jaw clenches, by eye from its
# channels: the blinks show on EXG0 and EXG1, the clenches on EXG2 to EXG5.
BLINKS = ((5, 8), (16, 18), (25, 27), (80, 82))
CLENCHES = ((9, 16), (82, 90))


def qualities(samples: np.ndarray, rate: int, threshold: int) -> dict[int, list[int]]:
    """The quality of every channel after each judged window (by its end sample), at one threshold."""
    result: dict[int, list[int]] = {}
    with quelvan.Engine(rate, bipolar=False, channel_count=samples.shape[1], detect_by_total_power=True,
                        total_power_threshold=threshold, quality_history=1) as engine:
        step = rate // engine.settings["windows_per_second"]
        for start in range(0, len(samples) - step + 1, step):
            # One window step per push: the channel states then belong to the newest window.
            windows = engine.push(samples[start:start + step])
            if len(windows) and windows["state"][-1] != 0:  # judged (not an empty start window)
                result[int(windows["end_sample"][-1])] = engine.channel_states()["quality"].tolist()
    return result


def total_power(samples: np.ndarray, rate: int) -> pd.DataFrame:
    """P of every judged window (rows, indexed by end sample) and channel (columns), within 1 %."""
    runs = {t: qualities(samples, rate, t) for t in THRESHOLDS}
    ends = sorted(runs[THRESHOLDS[0]])
    estimate = np.full((len(ends), samples.shape[1]), np.nan)
    for t in THRESHOLDS:  # the run with q in 50..99 gives P = 100 t / q
        q = np.array([runs[t][e] for e in ends], dtype=float)
        usable = (q >= 50) & (q < 100)
        estimate[usable] = 100 * t / q[usable]
    return pd.DataFrame(estimate, index=pd.Index(ends, name="end_sample"))


def recording(name: str, rate: int) -> tuple[np.ndarray, list[str], int]:
    """The recording's channels in volts, resampled to rate; its own rate."""
    table = pd.read_csv(DATA / name)
    own = round(1 / (table.time_s[1] - table.time_s[0]))
    samples = table.drop(columns="time_s").to_numpy()
    if rate != own:
        ratio = Fraction(rate, own)
        samples = resample_poly(samples, ratio.numerator, ratio.denominator, axis=0)
    return samples, list(table.columns[1:]), own


def in_stretches(ends: pd.Index, rate: int, stretches: tuple[tuple[int, int], ...]) -> np.ndarray:
    seconds = np.asarray(ends) / rate
    return np.any([(seconds > a) & (seconds <= b) for a, b in stretches], axis=0)


def main() -> None:
    print("Total power P per window: median (5th-95th percentile); the package's default threshold T and the mean\n"
          "of min(1, T / P) x 100 it gives each group (the quality over a long history); the threshold of 1.2 x\n"
          "the median P of each headset's clean EEG.\n")
    print("| rate (Hz) | PhysioNet O1, Oz, O2 | OpenBCI, clean stretches | OpenBCI blinks (EXG0, EXG1) "
          "| OpenBCI jaw clenches (EXG2-EXG5) | package T | quality at package T: PhysioNet, OpenBCI clean, "
          "blinks, clenches | 1.2 x clean median: PhysioNet, OpenBCI |")
    print("| --- | --- | --- | --- | --- | --- | --- | --- |")
    for rate in RATES:
        occipital = []
        for name in ("S001R01.csv", "S001R02_repaired60s.csv"):
            samples, channels, _ = recording(name, rate)
            p = total_power(samples, rate)
            occipital.append(p[[channels.index(c) for c in ("O1", "Oz", "O2")]].to_numpy().ravel())
        samples, channels, _ = recording("OpenBCI_GUI-v6-blinks-jawClench-alpha.csv", rate)
        p = total_power(samples, rate)
        blink = in_stretches(p.index, rate, BLINKS)
        clench = in_stretches(p.index, rate, CLENCHES)
        groups = [np.concatenate(occipital), p.loc[~blink & ~clench].to_numpy().ravel(),
                  p.loc[blink, [0, 1]].to_numpy().ravel(), p.loc[clench, [2, 3, 4, 5]].to_numpy().ravel()]
        groups = [g[~np.isnan(g)] for g in groups]
        cells = [f"{np.percentile(g, 50):.0f} ({np.percentile(g, 5):.0f}-{np.percentile(g, 95):.0f})" for g in groups]
        threshold = quelvan.engine_defaults(rate)["total_power_threshold"]
        quality = [f"{100 * np.mean(np.minimum(1, threshold / g)):.0f}" for g in groups]
        own = [f"{1.2 * np.median(g):.0f}" for g in groups[:2]]
        print(f"| {rate} | " + " | ".join(cells) + f" | {threshold} | " + ", ".join(quality) + " | "
              + ", ".join(own) + " |")


if __name__ == "__main__":
    main()
