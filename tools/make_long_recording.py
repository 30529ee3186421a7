#!/usr/bin/env python3
"""Writes a long synthetic EEG recording as an EDF file, record by record (memory stays small however long
the recording), for measuring `quelvan analyze` on day-long and many-channel recordings.

Each channel is a 10 Hz alpha rhythm whose amplitude drifts over minutes, over 1/f-shaped background noise
(a sum of a few random-walk and white components), with blinks (large slow deflections on the first
channels) a few times a minute and a flat stretch (electrode off) every few hours, so that the figure has
artifact spans to show. The header states a start date and time, so clock time is known.

    python3 tools/make_long_recording.py out/long-24h-2ch.edf --hours 24 --channels 2
    python3 tools/make_long_recording.py out/long-2h-64ch.edf --hours 2 --channels 64

Deterministic for given arguments (--seed).
"""
from __future__ import annotations

import argparse
import pathlib

import numpy as np

#: Physical range written in the header, microvolts; digital range of 16-bit EDF samples.
PHYSICAL_UV = 3200.0
DIGITAL = 32767


def _field(text: str, width: int) -> bytes:
    return text[:width].ljust(width).encode("ascii")


def header(channels: list[str], rate: int, records: int) -> bytes:
    """The EDF header: one-second records of ``rate`` samples per channel."""
    count = len(channels)
    head = (_field("0", 8) + _field("X X X synthetic", 80) + _field("Startdate 01-JAN-2026 X X quelvan", 80)
            + _field("01.01.26", 8) + _field("22.30.00", 8) + _field(str(256 * (count + 1)), 8) + _field("", 44)
            + _field(str(records), 8) + _field("1", 8) + _field(str(count), 4))
    columns = [
        [_field(name, 16) for name in channels],
        [_field("AgAgCl electrode", 80)] * count,
        [_field("uV", 8)] * count,
        [_field(f"{-PHYSICAL_UV:g}", 8)] * count,
        [_field(f"{PHYSICAL_UV:g}", 8)] * count,
        [_field(str(-DIGITAL), 8)] * count,
        [_field(str(DIGITAL), 8)] * count,
        [_field("HP:0.1Hz LP:70Hz", 80)] * count,
        [_field(str(rate), 8)] * count,
        [_field("", 32)] * count,
    ]
    return head + b"".join(b"".join(column) for column in columns)


def channel_names(count: int) -> list[str]:
    base = ["O1", "O2", "Fp1", "Fp2", "F3", "F4", "C3", "C4", "P3", "P4", "F7", "F8", "T7", "T8", "P7", "P8",
            "Fz", "Cz", "Pz", "Oz"]
    return (base + [f"E{i}" for i in range(len(base) + 1, count + 1)])[:count]


def write(path: pathlib.Path, hours: float, channels: int, rate: int = 160, seed: int = 25) -> None:
    """Writes ``hours`` of ``channels`` channels at ``rate`` Hz to the EDF file ``path``."""
    rng = np.random.default_rng(seed)
    names = channel_names(channels)
    records = int(round(hours * 3600))
    count = len(names)
    phase = rng.uniform(0, 2 * np.pi, count)
    walk = np.zeros(count)
    scale = DIGITAL / PHYSICAL_UV
    path.parent.mkdir(parents=True, exist_ok=True)
    with open(path, "wb") as out:
        out.write(header(names, rate, records))
        for second in range(records):
            t = second + np.arange(rate) / rate
            amplitude = 20.0 + 15.0 * np.sin(2 * np.pi * t / 600.0)  # alpha waxes and wanes over 10 minutes
            alpha = amplitude * np.sin(2 * np.pi * 10.0 * t[None, :] + phase[:, None])
            steps = rng.normal(0.0, 1.5, (count, rate))
            background = walk[:, None] + np.cumsum(steps, axis=1)
            walk = background[:, -1] * 0.98
            signal = alpha + background + rng.normal(0.0, 5.0, (count, rate))
            if second % 20 == 7:  # a blink on the frontal-most channels
                blink = 250.0 * np.exp(-0.5 * ((np.arange(rate) - rate / 2) / (0.08 * rate)) ** 2)
                signal[: min(count, 4)] += blink
            if second % 10800 < 30 and second >= 10800:  # thirty seconds of electrode off every three hours
                signal[0] = 0.0
            digital = np.clip(np.round(signal * scale), -DIGITAL, DIGITAL).astype("<i2")
            out.write(digital.tobytes())


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("path", type=pathlib.Path)
    parser.add_argument("--hours", type=float, default=24.0)
    parser.add_argument("--channels", type=int, default=2)
    parser.add_argument("--rate", type=int, default=160, help="Hz")
    parser.add_argument("--seed", type=int, default=25)
    args = parser.parse_args()
    write(args.path, args.hours, args.channels, args.rate, args.seed)

if __name__ == "__main__":
    main()
