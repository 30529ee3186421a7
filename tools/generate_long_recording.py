#!/usr/bin/env python3
"""Writes a long synthetic EEG recording as an EDF file, for measuring time and memory on long runs.

Every channel is a 10 Hz alpha rhythm whose amplitude drifts slowly, plus 6 Hz theta and white noise (each
channel its own phases and noise, from a fixed seed, so the file is the same on every run), about 30 uV,
written record by record (one second each) so that any duration takes little memory.

    python3 tools/generate_long_recording.py OUT.edf [--hours 24] [--channels 64] [--fs 160]

The file takes hours x channels x fs x 7200 bytes (24 h, 64 channels, 160 Hz: 1.8 GB).
"""
from __future__ import annotations

import argparse
import pathlib

import numpy as np

#: Physical range of the channels, in uV, and the digital range of EDF's 16-bit samples.
PHYSICAL_UV = 500.0
DIGITAL = 32767


def _field(text: str, width: int) -> bytes:
    encoded = text.encode("ascii")[:width]
    return encoded + b" " * (width - len(encoded))


def header(channels: int, seconds: int, fs: int) -> bytes:
    """The EDF header of ``channels`` channels of ``seconds`` one-second records at ``fs`` Hz."""
    names = [f"EEG{index + 1:03d}" for index in range(channels)]
    fixed = (_field("0", 8) + _field("X X X synthetic", 80) + _field("Startdate 01-JAN-2026 X X X", 80)
             + _field("01.01.26", 8) + _field("00.00.00", 8) + _field(str(256 * (channels + 1)), 8)
             + _field("", 44) + _field(str(seconds), 8) + _field("1", 8) + _field(str(channels), 4))
    per_signal = [
        [_field(name, 16) for name in names],
        [_field("AgAgCl electrode", 80)] * channels,
        [_field("uV", 8)] * channels,
        [_field(f"{-PHYSICAL_UV:g}", 8)] * channels,
        [_field(f"{PHYSICAL_UV:g}", 8)] * channels,
        [_field(str(-DIGITAL), 8)] * channels,
        [_field(str(DIGITAL), 8)] * channels,
        [_field("HP:0.1Hz LP:75Hz", 80)] * channels,
        [_field(str(fs), 8)] * channels,
        [_field("", 32)] * channels,
    ]
    return fixed + b"".join(b"".join(column) for column in per_signal)


def write(path: pathlib.Path, hours: float, channels: int, fs: int, seed: int = 30) -> None:
    """Writes the recording (see the module's description)."""
    seconds = int(round(hours * 3600))
    random = np.random.default_rng(seed)
    phases = random.uniform(0, 2 * np.pi, size=(2, channels))
    scale = DIGITAL / PHYSICAL_UV
    with open(path, "wb") as file:
        file.write(header(channels, seconds, fs))
        for second in range(seconds):
            t = second + np.arange(fs)[:, None] / fs
            alpha = (20 + 10 * np.sin(2 * np.pi * t / 600)) * np.sin(2 * np.pi * 10 * t + phases[0])
            theta = 8 * np.sin(2 * np.pi * 6 * t + phases[1])
            uv = alpha + theta + random.normal(0, 5, size=(fs, channels))
            digital = np.clip(np.round(uv * scale), -DIGITAL, DIGITAL).astype("<i2")
            file.write(digital.T.tobytes())  # a record: each channel's samples in turn


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out", type=pathlib.Path, help="the EDF file to write")
    parser.add_argument("--hours", type=float, default=24.0, help="duration in hours (default 24)")
    parser.add_argument("--channels", type=int, default=64, help="channels (default 64)")
    parser.add_argument("--fs", type=int, default=160, help="sampling rate in Hz (default 160)")
    args = parser.parse_args()
    write(args.out, args.hours, args.channels, args.fs)


if __name__ == "__main__":
    main()
