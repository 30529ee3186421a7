#!/usr/bin/env python3
"""Measures the detectors' total power on the bundled EEG recordings, at the usual headset rates.

The quality figure of a detector is 100 x the mean, over its newest quality-history windows, of
min(1, totalPowerThreshold / P), where P is the window's total power (see docs/outputs.md). The
engine does not report P itself, so this script recovers it from the quality: it runs a
multi-channel engine (all eight channels, each with its own detector) with a quality history of one
window and detection by total power on (without it the threshold is not handed to the detectors),
once per threshold T of a grid. A window whose quality q is below 100 and above 0 has
P = 100 T / q within 0.5 / q; the grid gives every window a run with q between 50 and 100, so each P
is known within 1 %.

Each recording is also resampled (scipy.signal.resample_poly) to the other rates, so the figures show
how P depends on the rate with the recommended settings of each rate: two-second windows, the window
rate the docs recommend, the internal filter chains designed for the rate, everything else at the
values of docs/settings.md.

Usage (from the repository root, after building the library):
    /usr/bin/python3 docs/figures/measure_total_power.py [--library out/release/libQuelvan-x64.so]

Prints a Markdown table, one row per rate: the median and the 5th and 95th percentiles of P over
the judged windows of the PhysioNet runs' occipital channels (O1, Oz, O2; eyes open and eyes
closed), of the OpenBCI recording's clean stretches (all channels), of its blinks (EXG0, EXG1) and
of its jaw clenches (EXG2-EXG5); the Python package's default threshold for the rate and the mean
quality ratio (x 100) it gives each group; and 1.2 x the median P of each headset's clean EEG.
"""
from __future__ import annotations

import argparse
import ctypes as C
import pathlib
from fractions import Fraction

import numpy as np
import pandas as pd
from scipy.signal import resample_poly

ROOT = pathlib.Path(__file__).resolve().parents[2]
DATA = ROOT / "examples" / "data"
RATES = (128, 160, 250, 256, 500, 1000)
THRESHOLDS = tuple(25 * 2**k for k in range(9))  # 25 .. 6400: q in 50..100 for P from 25 to 12800
# Seconds of the OpenBCI recording (from its start) with blinks and with jaw clenches, by eye from its
# channels: the blinks show on EXG0 and EXG1, the clenches on EXG2 to EXG5.
BLINKS = ((5, 8), (16, 18), (25, 27), (80, 82))
CLENCHES = ((9, 16), (82, 90))


class OpStatus(C.Structure):
    _fields_ = [("success", C.c_bool), ("errorCode", C.c_uint32), ("message", C.c_char * 512)]


class MathLibSetting(C.Structure):
    _fields_ = [("samplingRate", C.c_int32), ("processWinFreq", C.c_int32), ("fftWindow", C.c_int32),
                ("skipSeconds", C.c_int32), ("bipolarMode", C.c_bool), ("channelCount", C.c_int32),
                ("analysisChannel", C.c_int32)]


class ArtifactDetectSetting(C.Structure):
    _fields_ = [("amplitudeThreshold", C.c_int32), ("badSamplesPercent", C.c_int32),
                ("bandPowerThreshold", C.c_int32), ("totalPowerThreshold", C.c_int32),
                ("sequenceSeconds", C.c_int32), ("detectByTotalPower", C.c_bool), ("useHanning", C.c_bool),
                ("useHamming", C.c_bool), ("qualityHistoryLength", C.c_int32)]


class MentalAndSpectralSetting(C.Structure):
    _fields_ = [("mentalAverageSeconds", C.c_int32), ("spectralAverageSeconds", C.c_int32)]


class WindowInfo(C.Structure):
    _fields_ = [("endSample", C.c_int64), ("state", C.c_int32), ("source", C.c_int32), ("flags", C.c_uint32),
                ("reserved", C.c_int32)]


class ChannelState(C.Structure):
    _fields_ = [("quality", C.c_int32), ("artifacted", C.c_int32), ("artifactType", C.c_int32),
                ("reserved", C.c_int32)]


def load_library(path: pathlib.Path) -> C.CDLL:
    lib = C.CDLL(str(path))
    lib.createMathLib.restype = C.c_void_p
    lib.createMathLib.argtypes = [MathLibSetting, ArtifactDetectSetting, MentalAndSpectralSetting, C.POINTER(OpStatus)]
    for name in ("freeMathLib", "MathLibSetRateMatchedFilters", "MathLibPushDataArr", "MathLibProcessDataArr", "MathLibReadWindowInfoArr",
                 "MathLibReadChannelStates"):
        getattr(lib, name).restype = C.c_bool
        getattr(lib, name).argtypes = None
    return lib


def windows_per_second(rate: int) -> int:
    """The recommended window rate: the largest from 25 down to 5 that divides the sampling rate, else 25."""
    return next((w for w in range(25, 4, -1) if rate % w == 0), 25)


def qualities(lib: C.CDLL, samples: np.ndarray, rate: int, threshold: int) -> dict[int, list[int]]:
    """The quality of every channel after each judged window (by its end sample), at one threshold."""
    channels = samples.shape[1]
    status = OpStatus()
    engine = lib.createMathLib(
        MathLibSetting(rate, windows_per_second(rate), 2 * rate, 4, False, channels, 0),
        ArtifactDetectSetting(100, 50, 800000, threshold, 5, True, False, True, 1),
        MentalAndSpectralSetting(1, 1), C.byref(status))
    if not engine:
        raise RuntimeError(status.message.decode())
    engine = C.c_void_p(engine)
    lib.MathLibSetRateMatchedFilters(engine, C.c_bool(True), C.byref(status))  # the chains designed for the rate
    step = rate // windows_per_second(rate)
    rows = np.ascontiguousarray(samples, dtype=np.float64)
    row_pointers = (C.POINTER(C.c_double) * len(rows))(
        *[rows[n].ctypes.data_as(C.POINTER(C.c_double)) for n in range(len(rows))])
    pointer_size = C.sizeof(C.POINTER(C.c_double))
    log = (WindowInfo * 200)()
    states = (ChannelState * channels)()
    result: dict[int, list[int]] = {}
    for start in range(0, len(rows) - step + 1, step):
        # One window step per push: the channel states then belong to the newest window.
        pushed = C.cast(C.addressof(row_pointers) + start * pointer_size, C.POINTER(C.POINTER(C.c_double)))
        ok = lib.MathLibPushDataArr(engine, pushed, C.c_size_t(step), C.byref(status))
        ok = ok and lib.MathLibProcessDataArr(engine, C.byref(status))
        count = C.c_int32(200)
        ok = ok and lib.MathLibReadWindowInfoArr(engine, log, C.byref(count), C.byref(status))
        state_count = C.c_int32(channels)
        ok = ok and lib.MathLibReadChannelStates(engine, states, C.byref(state_count), C.byref(status))
        if not ok:
            raise RuntimeError(status.message.decode())
        if count.value > 0 and log[count.value - 1].state != 0:  # judged (not an empty start window)
            result[log[count.value - 1].endSample] = [states[c].quality for c in range(channels)]
    lib.freeMathLib(engine, C.byref(status))
    return result


def total_power(lib: C.CDLL, samples: np.ndarray, rate: int) -> pd.DataFrame:
    """P of every judged window (rows, indexed by end sample) and channel (columns), within 1 %."""
    runs = {t: qualities(lib, samples, rate, t) for t in THRESHOLDS}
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


def package_threshold(rate: int) -> int:
    """The Python package's default total_power_threshold for 2-s windows (quelvan.engine_defaults): 50 per FFT
    bin per Hz, 50 x FFT length / rate, rounded."""
    length = 32
    while length < 2 * rate:
        length *= 2
    return max(1, round(50 * length / rate))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--library", type=pathlib.Path, default=ROOT / "out/release/libQuelvan-x64.so")
    lib = load_library(parser.parse_args().library)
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
            p = total_power(lib, samples, rate)
            occipital.append(p[[channels.index(c) for c in ("O1", "Oz", "O2")]].to_numpy().ravel())
        samples, channels, _ = recording("OpenBCI_GUI-v6-blinks-jawClench-alpha.csv", rate)
        p = total_power(lib, samples, rate)
        blink = in_stretches(p.index, rate, BLINKS)
        clench = in_stretches(p.index, rate, CLENCHES)
        groups = [np.concatenate(occipital), p.loc[~blink & ~clench].to_numpy().ravel(),
                  p.loc[blink, [0, 1]].to_numpy().ravel(), p.loc[clench, [2, 3, 4, 5]].to_numpy().ravel()]
        groups = [g[~np.isnan(g)] for g in groups]
        cells = [f"{np.percentile(g, 50):.0f} ({np.percentile(g, 5):.0f}-{np.percentile(g, 95):.0f})" for g in groups]
        threshold = package_threshold(rate)
        quality = [f"{100 * np.mean(np.minimum(1, threshold / g)):.0f}" for g in groups]
        own = [f"{1.2 * np.median(g):.0f}" for g in groups[:2]]
        print(f"| {rate} | " + " | ".join(cells) + f" | {threshold} | " + ", ".join(quality) + " | "
              + ", ".join(own) + " |")


if __name__ == "__main__":
    main()
