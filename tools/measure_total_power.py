#!/usr/bin/env python3
"""Measures the total power of the engine's detector windows on the bundled recordings.

The quality figure of the engine's detectors is, per window, min(1, totalPowerThreshold / P) x 100 averaged over
the quality history, where P, the window's total power, is the sum of the detector's amplitude spectrum
(microvolts) up to 7 Hz and from 14 Hz to 50 Hz, taken from the engine's internally filtered samples. The
engine does not report P, so it is read back from the quality: an engine with a quality history of 1 window and
detection by total power reports round(100 x min(1, T / P)) per channel (Engine.channel_states); run with
thresholds T = 2^k, the run where that figure lies in 50..99 gives P = 100 T / figure within 1 %.

Windows are labelled independently of the library, from the raw samples of the 2-s window (scipy, zero-phase
Butterworth): a blink where the 0.5-8 Hz band has a peak-to-peak amplitude above 150 uV, a jaw clench where the
20-45 Hz band has an RMS above 15 uV, clean where the first is below 80 uV and the second below 11 uV. The
blinks are on EXG0/EXG1 and the clenches on EXG2-EXG5 of the OpenBCI recording; the PhysioNet recordings
(eyes open, eyes closed) give clean EEG at 160 Hz.

Prints P per class and recording (percentiles), also per FFT bin per Hz (P is a sum over bins, so it grows with
the FFT length / rate), and, for candidate thresholds per bin per Hz, the engine's quality figure and artifact
verdicts per class with the package's other default settings. The package's default (python/quelvan/_defaults.py,
TOTAL_POWER_PER_BIN_PER_HZ = 50, with detect_by_total_power) was chosen from this output. Run: .venv/bin/python tools/measure_total_power.py [examples/data]
"""
from __future__ import annotations

import pathlib
import sys
from typing import Dict, List, Tuple

import numpy as np
import pandas as pd
from scipy import signal

import quelvan

DATA = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[1] / "examples/data"
RECORDINGS = {
    "OpenBCI (250 Hz)": "OpenBCI_GUI-v6-blinks-jawClench-alpha.csv",
    "PhysioNet eyes open (160 Hz)": "S001R01.csv",
    "PhysioNet eyes closed (160 Hz)": "S001R02_repaired60s.csv",
}
BLINK_CHANNELS = ("EXG0", "EXG1")
CLENCH_CHANNELS = ("EXG2", "EXG3", "EXG4", "EXG5")
LADDER = [2.0**k for k in range(2, 28)]


def read(name: str) -> Tuple[np.ndarray, List[str], int]:
    table = pd.read_csv(DATA / name)
    rate = int(round(1.0 / (table["time_s"].iloc[1] - table["time_s"].iloc[0])))
    channels = list(table.columns[1:])
    return table[channels].to_numpy(), channels, rate


def window_figures(samples: np.ndarray, rate: int, threshold: float, **keywords) -> Tuple[np.ndarray, np.ndarray]:
    """(end samples, quality per window and channel) of a multi-channel engine, one row per judged window."""
    channels = samples.shape[1]
    settings = dict(bipolar=False, channel_count=channels, total_power_threshold=int(threshold))
    settings.update(keywords)
    ends, figures = [], []
    with quelvan.Engine(rate, **settings) as engine:
        step = rate // engine.settings["windows_per_second"]
        first = int(round(engine.settings["window_seconds"] * rate)) + 1
        bounds = list(range(first, len(samples) + 1, step))
        start = 0
        for stop in bounds:
            rows = engine.push(samples[start:stop])
            start = stop
            if len(rows) and rows["state"][-1] != 0:
                ends.append(rows["end_sample"][-1])
                figures.append(engine.channel_states()["quality"].copy())
    return np.array(ends), np.array(figures)


def total_powers(samples: np.ndarray, rate: int) -> Tuple[np.ndarray, np.ndarray]:
    """(end samples, P per window and channel) read back from quality figures with a history of one window."""
    estimate = None
    best = None
    for threshold in LADDER:
        ends, figures = window_figures(samples, rate, threshold, quality_history=1, detect_by_total_power=True)
        if estimate is None:
            estimate = np.full(figures.shape, np.nan)
            best = np.zeros(figures.shape)
        usable = (figures >= 50) & (figures <= 99) & (figures > best)
        estimate[usable] = 100.0 * threshold / figures[usable]
        best[usable] = figures[usable]
    return ends, estimate


def labels(samples: np.ndarray, rate: int, ends: np.ndarray, window: int) -> Tuple[np.ndarray, np.ndarray]:
    """(blink-like, clench-like) amplitude figures per window and channel from the raw samples (microvolts)."""
    microvolts = samples * 1e6
    low = signal.sosfiltfilt(signal.butter(4, [0.5, 8], "bandpass", fs=rate, output="sos"), microvolts, axis=0)
    high = signal.sosfiltfilt(signal.butter(4, [20, 45], "bandpass", fs=rate, output="sos"), microvolts, axis=0)
    peak = np.array([np.ptp(low[max(0, e - window) : e], axis=0) for e in ends])
    rms = np.array([np.sqrt(np.mean(high[max(0, e - window) : e] ** 2, axis=0)) for e in ends])
    return peak, rms


def fft_bins_per_hz(rate: int) -> float:
    """FFT bins per Hz of the detectors' spectrum with the default window (the FFT length: the smallest power of
    two from 32 on that holds the window)."""
    samples = int(round(quelvan.engine_defaults(rate)["window_seconds"] * rate))
    length = 32
    while length < samples:
        length *= 2
    return length / rate


def main() -> None:
    classes = ("clean", "blink", "clench")
    recordings = []
    normalised: Dict[str, List[float]] = {name: [] for name in classes}
    for title, name in RECORDINGS.items():
        samples, channels, rate = read(name)
        ends, power = total_powers(samples, rate)
        window = int(round(quelvan.engine_defaults(rate)["window_seconds"] * rate))
        peak, rms = labels(samples, rate, ends, window)
        masks = {"clean": (peak < 80) & (rms < 11), "blink": np.zeros(peak.shape, bool),
                 "clench": np.zeros(peak.shape, bool)}
        for c, channel in enumerate(channels):
            if channel in BLINK_CHANNELS:
                masks["blink"][:, c] = peak[:, c] > 150
            if channel in CLENCH_CHANNELS:
                masks["clench"][:, c] = rms[:, c] > 15
        recordings.append((title, samples, rate, ends, masks))
        scale = fft_bins_per_hz(rate)
        print(f"{title}: {len(ends)} judged windows x {len(channels)} channels, {scale:.3f} FFT bins per Hz")
        for label in classes:
            values = power[masks[label] & ~np.isnan(power)]
            if len(values):
                print(f"  {label:6s} ({len(values):5d} windows): P " + percentiles(values)
                      + "; P per bin per Hz " + percentiles(values / scale))
                normalised[label] += list(values / scale)
    print()
    print("all recordings, P per FFT bin per Hz:")
    for label in classes:
        print(f"  {label:6s} ({len(normalised[label]):5d} windows): " + percentiles(np.array(normalised[label])))
    print()
    print("the engine's figures with the default settings per class: quality median (10th percentile), "
          "share of windows artifacted")
    for per_bin in (40, 50, 60, 70, 80, None):
        for by_total in ((False, True) if per_bin is None else (True,)):
            figures: Dict[str, List[np.ndarray]] = {name: [] for name in classes}
            verdicts: Dict[str, List[np.ndarray]] = {name: [] for name in classes}
            for title, samples, rate, ends, masks in recordings:
                threshold = 30000000 if per_bin is None else int(round(per_bin * fft_bins_per_hz(rate)))
                got_ends, quality, artifacted = engine_states(samples, rate, threshold, by_total)
                assert np.array_equal(got_ends, ends)
                for label in classes:
                    figures[label].append(quality[masks[label]])
                    verdicts[label].append(artifacted[masks[label]])
            name = "30000000 (library default)" if per_bin is None else f"{per_bin} per bin per Hz"
            parts = []
            for label in classes:
                q = np.concatenate(figures[label])
                a = np.concatenate(verdicts[label])
                parts.append(f"{label} {np.median(q):3.0f} ({np.percentile(q, 10):3.0f}) {100 * a.mean():3.0f}%")
            print(f"  {name:27s} detect_by_total_power={str(by_total):5s}: " + ", ".join(parts))


def engine_states(samples: np.ndarray, rate: int, threshold: int, by_total: bool):
    """(end samples, quality, artifacted) per judged window and channel with the default settings."""
    channels = samples.shape[1]
    ends, quality, artifacted = [], [], []
    with quelvan.Engine(rate, bipolar=False, channel_count=channels, total_power_threshold=threshold,
                        detect_by_total_power=by_total) as engine:
        step = rate // engine.settings["windows_per_second"]
        first = int(round(engine.settings["window_seconds"] * rate)) + 1
        start = 0
        for stop in range(first, len(samples) + 1, step):
            rows = engine.push(samples[start:stop])
            start = stop
            if len(rows) and rows["state"][-1] != 0:
                states = engine.channel_states()
                ends.append(rows["end_sample"][-1])
                quality.append(states["quality"].copy())
                artifacted.append(states["artifacted"].copy())
    return np.array(ends), np.array(quality), np.array(artifacted)


def quality_of(power: np.ndarray, threshold: float) -> np.ndarray:
    """The per-window quality ratio x 100 (a history of one window)."""
    return np.round(100 * np.minimum(1.0, threshold / power))


def percentiles(values: np.ndarray) -> str:
    values = values[~np.isnan(values)]
    if len(values) == 0:
        return "none"
    p = np.percentile(values, [5, 50, 95, 99])
    return f"5% {p[0]:.0f}, median {p[1]:.0f}, 95% {p[2]:.0f}, 99% {p[3]:.0f}"


if __name__ == "__main__":
    main()
