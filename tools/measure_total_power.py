#!/usr/bin/env python3
"""Measures the detectors' total power on the bundled OpenBCI recording, at six rates and three window lengths.

The quality figure of a detector is 100 x the mean, over its newest quality-history windows, of
min(1, total_power_threshold / P), where P, the window's total power, is the sum of the detector's amplitude
spectrum in microvolts (the square root of its Welch power per bin) over the bins up to 7 Hz and from 14 Hz to
below 50 Hz (docs/outputs.md). This script reads P directly (quelvan.Detector.total_power()) from detectors that
see what the engine's detectors see: the samples filtered by the same chain (power_line=50, the quarter-rate
band-stop, the 6.63 Hz high-pass and the 30 Hz low-pass, designed for the rate). A detector's chain carries its
state from one judged window to the next, so the windows of one detector must follow each other without
overlap: windows that step by rate // 5 samples are split into window_seconds x 5 phases, one detector per phase
and channel, each judging consecutive windows; the first window of each phase (the chain settling) is dropped.

The recording (examples/data/OpenBCI_GUI-v6-blinks-jawClench-alpha.csv, 250 Hz) is resampled with
scipy.signal.resample_poly to 128, 160, 250, 256, 500 and 1000 Hz, and judged with windows of 1, 2 and 4 s.
Windows are labelled independently of the library, from the resampled raw samples of the window itself (scipy,
zero-phase 4th-order Butterworth): a blink where the 0.5-8 Hz band has a peak-to-peak amplitude above 150 uV
(on EXG0/EXG1, where the blinks are), a jaw clench where the 20-45 Hz band has an RMS above 15 uV (on
EXG2-EXG5, where the clenches are), clean where the first is below 80 uV and the second below 11 uV (any
channel).

Prints, per rate and window length: the FFT length, P per class (median, 5th-95th percentile), the package's
default threshold T (quelvan.engine_defaults / quelvan.Detector without total_power_threshold), and the quality
figures T gives each class: the median and 10th percentile of the per-window figure round(100 min(1, T / P))
(a quality history of one window), and the share of windows judged spectral artifacts (P > 4 T); for comparison,
P of another headset's resting EEG (every window of the PhysioNet runs' O1, Oz, O2; the amplitude labels above
are set for the OpenBCI recording and leave few of its windows "clean"). The last table
gives the clean medians divided by sqrt(window seconds), with and without the zero-padding factor (FFT length /
window samples). The default rule in
python/quelvan/_defaults.py was chosen from this output.

Run (with the package installed by tools/setup-python.sh):
    .venv/bin/python tools/measure_total_power.py [examples/data]
"""
from __future__ import annotations

import pathlib
import sys
from fractions import Fraction
from typing import Dict, List, Tuple

import numpy as np
import pandas as pd
from scipy import signal

import quelvan
from quelvan._defaults import default_total_power_threshold

DATA = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[1] / "examples/data"
RECORDING = "OpenBCI_GUI-v6-blinks-jawClench-alpha.csv"
# Another headset (BCI2000, PhysioNet EEGMMIDB subject 1, 160 Hz): eyes open and eyes closed at rest, occipital
# channels.
OTHER_HEADSET = ("S001R01.csv", "S001R02_repaired60s.csv")
OTHER_CHANNELS = ("O1", "Oz", "O2")
RATES = (128, 160, 250, 256, 500, 1000)
WINDOW_SECONDS = (1, 2, 4)
WINDOWS_PER_SECOND = 5
BLINK_CHANNELS = ("EXG0", "EXG1")
CLENCH_CHANNELS = ("EXG2", "EXG3", "EXG4", "EXG5")
CLASSES = ("clean", "blink", "clench")


def recording(rate: int, name: str = RECORDING) -> Tuple[np.ndarray, List[str]]:
    """The recording's channels in volts (each channel's median removed), resampled to rate."""
    table = pd.read_csv(DATA / name)
    own = int(round(1.0 / (table["time_s"].iloc[1] - table["time_s"].iloc[0])))
    channels = list(table.columns[1:])
    samples = table[channels].to_numpy()
    samples = samples - np.median(samples, axis=0)
    if rate != own:
        ratio = Fraction(rate, own)
        samples = resample_poly(samples, ratio)
    return samples, channels


def resample_poly(samples: np.ndarray, ratio: Fraction) -> np.ndarray:
    return signal.resample_poly(samples, ratio.numerator, ratio.denominator, axis=0)


def fft_length(window_samples: int) -> int:
    """The detectors' FFT length: the smallest power of two from 32 on that holds the window."""
    length = 32
    while length < window_samples:
        length *= 2
    return length


def total_powers(samples: np.ndarray, rate: int, seconds: int) -> Tuple[np.ndarray, np.ndarray]:
    """(end samples, P per window and channel) of windows of `seconds` stepping by rate // 5 samples."""
    step = rate // WINDOWS_PER_SECOND
    window = seconds * rate
    phases = window // step
    results: Dict[int, np.ndarray] = {}
    for phase in range(phases):
        starts = range(phase * step, len(samples) - window + 1, window)
        for c in range(samples.shape[1]):
            with quelvan.Detector(rate, windows_per_second=WINDOWS_PER_SECOND, window_seconds=seconds,
                                  detect_by_total_power=True, total_power_threshold=100, power_line=50,
                                  quarter_rate_band_stop=True, rate_matched_filters=True) as detector:
                for i, start in enumerate(starts):
                    detector.judge(samples[start:start + window, c])
                    if i > 0:  # the first window of a phase carries the chain's settling
                        results.setdefault(start + window, np.full(samples.shape[1], np.nan))[c] = (
                            detector.total_power()
                        )
    ends = np.array(sorted(results))
    return ends, np.array([results[e] for e in ends])


def labels(samples: np.ndarray, rate: int, ends: np.ndarray, window: int,
           channels: List[str]) -> Dict[str, np.ndarray]:
    """Masks (window x channel) of clean, blink and clench windows, from the raw samples alone."""
    microvolts = samples * 1e6
    low = signal.sosfiltfilt(signal.butter(4, [0.5, 8], "bandpass", fs=rate, output="sos"), microvolts, axis=0)
    high = signal.sosfiltfilt(signal.butter(4, [20, 45], "bandpass", fs=rate, output="sos"), microvolts, axis=0)
    peak = np.array([np.ptp(low[e - window:e], axis=0) for e in ends])
    rms = np.array([np.sqrt(np.mean(high[e - window:e] ** 2, axis=0)) for e in ends])
    masks = {"clean": (peak < 80) & (rms < 11), "blink": np.zeros(peak.shape, bool),
             "clench": np.zeros(peak.shape, bool)}
    for c, channel in enumerate(channels):
        if channel in BLINK_CHANNELS:
            masks["blink"][:, c] = peak[:, c] > 150
        if channel in CLENCH_CHANNELS:
            masks["clench"][:, c] = rms[:, c] > 15
    return masks


def main() -> None:
    print("P per window: median (5th-95th percentile); T the package's default threshold; quality at T per class:")
    print("median / 10th percentile of round(100 min(1, T / P)), share of windows with P > 4 T.\n")
    print("| rate (Hz) | window (s) | FFT length | clean P | blink P (EXG0, EXG1) | clench P (EXG2-EXG5) | T "
          "| quality clean | quality blink | quality clench | PhysioNet P (O1, Oz, O2, resting) |")
    print("| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |")
    fits = []
    for rate in RATES:
        samples, channels = recording(rate)
        others = [recording(rate, name) for name in OTHER_HEADSET]
        for seconds in WINDOW_SECONDS:
            window = seconds * rate
            ends, power = total_powers(samples, rate, seconds)
            masks = labels(samples, rate, ends, window, channels)
            threshold = default_total_power_threshold(rate, window)
            cells, quality = [], []
            for label in CLASSES:
                p = power[masks[label] & ~np.isnan(power)]
                lo, mid, hi = np.percentile(p, [5, 50, 95])
                cells.append(f"{mid:.0f} ({lo:.0f}-{hi:.0f}), n {len(p)}")
                q = np.round(100 * np.minimum(1.0, threshold / p))
                artifacted = 100 * np.mean(p > 4 * threshold)
                quality.append(f"{np.median(q):.0f} / {np.percentile(q, 10):.0f}, {artifacted:.0f} %")
                if label == "clean":
                    padding = fft_length(window) / window
                    fits.append((rate, seconds, padding, mid))
            other = []
            for other_samples, other_channels in others:
                picked = other_samples[:, [other_channels.index(c) for c in OTHER_CHANNELS]]
                other_power = total_powers(picked, rate, seconds)[1]
                other.append(other_power[~np.isnan(other_power)])
            p = np.concatenate(other)
            lo, mid, hi = np.percentile(p, [5, 50, 95])
            print(f"| {rate} | {seconds} | {fft_length(window)} | " + " | ".join(cells) + f" | {threshold} | "
                  + " | ".join(quality) + f" | {mid:.0f} ({lo:.0f}-{hi:.0f}), n {len(p)} |")
    print()
    print("clean median P / sqrt(window seconds), and also / sqrt(FFT length / window samples):")
    print("| rate (Hz) | window (s) | FFT length / window | P / sqrt(s) | P / sqrt(s x padding) |")
    print("| --- | --- | --- | --- | --- |")
    for rate, seconds, padding, mid in fits:
        print(f"| {rate} | {seconds} | {padding:.3f} | {mid / np.sqrt(seconds):.1f} "
              f"| {mid / np.sqrt(seconds * padding):.1f} |")


if __name__ == "__main__":
    main()
