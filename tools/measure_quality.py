#!/usr/bin/env python3
"""Measures the quality figure of the engine's default settings on the bundled recordings.

Each recording is analysed by a multi-channel quelvan.Engine with default settings (so with
``total_power_threshold="auto"``: the threshold from the recording's own total power) and, for comparison, with
the fixed threshold of earlier versions (72 x sqrt(window seconds), 102 for 2-s windows). Every window of every
channel gets the quality its channel's detector reported right after the window (Engine.push_with_states) and a
label made from the raw samples alone, independently of the library (scipy, zero-phase 4th-order Butterworth on
the window's own 2 s of samples, as tools/measure_total_power.py labels them):

- blink: the 0.5-8 Hz band has a peak-to-peak amplitude above 150 µV, on EXG0/EXG1 (the OpenBCI recording's
  channels where the blinks are);
- jaw clench: the 20-45 Hz band has an RMS above 15 µV, on EXG2-EXG5 (where the clenches are);
- clean: the 0.5-8 Hz peak-to-peak below 80 µV and the 20-45 Hz RMS below 11 µV on the OpenBCI recording;
  on the PhysioNet recordings (another headset, whose clean EEG is larger) below 150 µV and 15 µV, that is
  neither a blink nor a clench by the rules above, on the occipital channels O1, Oz, O2.

Prints per recording and threshold: the threshold, the number of clean windows and their median quality and 10th
percentile; for the OpenBCI recording also the artifact windows' median quality and the AUC with which the
quality separates clean windows (positive) from blink and jaw-clench windows (the probability that a clean window
has a higher quality than an artifact window, ties counting one half).

Run (with the package installed by tools/setup-python.sh):
    .venv/bin/python tools/measure_quality.py [data directory]
"""
from __future__ import annotations

import pathlib
import sys
from typing import Dict, List, Optional, Tuple

import numpy as np
import pandas as pd
from scipy import signal

import quelvan

ROOT = pathlib.Path(__file__).resolve().parents[1]
DATA = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "examples/data"
OPENBCI = "OpenBCI_GUI-v6-blinks-jawClench-alpha.csv"
PHYSIONET = {"PhysioNet eyes open (S001R01)": "S001R01.csv",
             "PhysioNet eyes closed (S001R02)": "S001R02_repaired60s.csv"}
OCCIPITAL = ("O1", "Oz", "O2")
BLINK_CHANNELS = ("EXG0", "EXG1")
CLENCH_CHANNELS = ("EXG2", "EXG3", "EXG4", "EXG5")
FIXED_THRESHOLD = 102


def read(name: str) -> Tuple[np.ndarray, List[str], int]:
    """(samples in volts with each channel's median removed, channel names, rate in Hz)."""
    table = pd.read_csv(DATA / name)
    rate = int(round(1.0 / (table["time_s"].iloc[1] - table["time_s"].iloc[0])))
    channels = list(table.columns[1:])
    samples = table[channels].to_numpy(dtype=np.float64)
    return samples - np.median(samples, axis=0), channels, rate


def qualities(samples: np.ndarray, rate: int, threshold: Optional[int]) -> Tuple[np.ndarray, np.ndarray, int]:
    """(end samples, quality per window and channel, threshold used) of quelvan.analyze, multi-channel."""
    keywords = {} if threshold is None else {"total_power_threshold": threshold}
    table = quelvan.analyze(samples, rate, axis=0, bipolar=False, channel_count=samples.shape[1], **keywords)
    judged = table[table["state"] != 0]
    columns = [f"quality_{c}" for c in range(samples.shape[1])]
    return (judged["end_sample"].to_numpy(), judged[columns].to_numpy(),
            int(table.attrs["settings"]["total_power_threshold"]))


def labels(samples: np.ndarray, rate: int, ends: np.ndarray, window: int, channels: List[str],
           clean_peak: float, clean_rms: float) -> Dict[str, np.ndarray]:
    """Masks (window x channel) of clean, blink and clench windows, from the raw samples alone."""
    microvolts = samples * 1e6
    low = signal.sosfiltfilt(signal.butter(4, [0.5, 8], "bandpass", fs=rate, output="sos"), microvolts, axis=0)
    high = signal.sosfiltfilt(signal.butter(4, [20, 45], "bandpass", fs=rate, output="sos"), microvolts, axis=0)
    peak = np.array([np.ptp(low[e - window:e], axis=0) for e in ends])
    rms = np.array([np.sqrt(np.mean(high[e - window:e] ** 2, axis=0)) for e in ends])
    masks = {"clean": (peak < clean_peak) & (rms < clean_rms), "blink": np.zeros(peak.shape, bool),
             "clench": np.zeros(peak.shape, bool)}
    for c, channel in enumerate(channels):
        if channel in BLINK_CHANNELS:
            masks["blink"][:, c] = peak[:, c] > 150
        if channel in CLENCH_CHANNELS:
            masks["clench"][:, c] = rms[:, c] > 15
    return masks


def auc(positive: np.ndarray, negative: np.ndarray) -> float:
    """P(a positive scores above a negative), ties one half (the Mann-Whitney U over the product of sizes)."""
    ranks = pd.Series(np.concatenate([positive, negative])).rank().to_numpy()
    u = ranks[:len(positive)].sum() - len(positive) * (len(positive) + 1) / 2
    return float(u / (len(positive) * len(negative)))


def describe(values: np.ndarray) -> str:
    return f"{np.median(values):.0f} ({np.percentile(values, 10):.0f}), n {len(values)}"


def main() -> None:
    print("quality per window and channel: median (10th percentile), n windows\n")
    print("| recording | threshold | clean | blink | jaw clench | AUC clean vs blink + clench |")
    print("| --- | --- | --- | --- | --- | --- |")
    recordings = [("OpenBCI (blinks, jaw clenches, alpha)", OPENBCI, None, 80.0, 11.0)]
    recordings += [(title, name, OCCIPITAL, 150.0, 15.0) for title, name in PHYSIONET.items()]
    for title, name, picks, clean_peak, clean_rms in recordings:
        samples, channels, rate = read(name)
        if picks is not None:
            samples = samples[:, [channels.index(c) for c in picks]]
            channels = list(picks)
        for threshold in (None, FIXED_THRESHOLD):
            ends, quality, used = qualities(samples, rate, threshold)
            masks = labels(samples, rate, ends, 2 * rate, channels, clean_peak, clean_rms)
            clean = quality[masks["clean"]]
            cells = [describe(clean)]
            artifacts = []
            for label in ("blink", "clench"):
                values = quality[masks[label]]
                artifacts.append(values)
                cells.append(describe(values) if len(values) else "-")
            bad = np.concatenate(artifacts)
            separation = f"{auc(clean, bad):.3f}" if len(bad) else "-"
            shown = f"auto: {used}" if threshold is None else f"fixed: {used}"
            print(f"| {title} | {shown} | " + " | ".join(cells) + f" | {separation} |")


if __name__ == "__main__":
    main()
