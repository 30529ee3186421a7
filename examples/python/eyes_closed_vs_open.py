#!/usr/bin/env python3
"""Alpha with eyes closed against eyes open, on the bundled PhysioNet recordings of one subject.

Reads the two EDF files with MNE (runs 1 and 2 of subject S001 of the EEG Motor Movement/Imagery Dataset: one
minute of rest with eyes open, one with eyes closed, 160 Hz), analyses the occipital pair O1/O2 with a bipolar
engine and draws the alpha fraction (the 7-14 Hz band's share of the band powers, each divided by its band's
width) of every analysed window for both runs, with their means. Closing the eyes raises occipital alpha (the Berger effect).

    .venv/bin/python examples/python/eyes_closed_vs_open.py [out/eyes_closed_vs_open.png]
"""
from __future__ import annotations

import pathlib
import sys

import matplotlib

matplotlib.use("Agg")  # writes a file; no display needed
import matplotlib.pyplot as plt  # noqa: E402
import mne  # noqa: E402

import quelvan  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]
DATA = ROOT / "examples" / "data"
RUNS = {"eyes open": "S001R01.edf", "eyes closed": "S001R02_repaired60s.edf"}


def alpha_table(path: pathlib.Path):
    raw = mne.io.read_raw_edf(path, preload=True, verbose="error")
    table = quelvan.analyze_raw(raw, bipolar=("O1", "O2"))  # "O1" finds PhysioNet's "O1..", as the command does
    return table[table["state"] == 1]  # analysed windows only


def main() -> None:
    output = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "out" / "eyes_closed_vs_open.png"
    output.parent.mkdir(parents=True, exist_ok=True)
    figure, axes = plt.subplots(figsize=(9, 4.5))
    for (label, name), colour in zip(RUNS.items(), ("tab:orange", "tab:blue")):
        windows = alpha_table(DATA / name)
        mean = windows["alpha"].mean()
        axes.plot(windows["time"], windows["alpha"], color=colour, linewidth=1, label=f"{label} (mean {mean:.2f})")
        axes.axhline(mean, color=colour, linestyle="--", linewidth=1)
        print(f"{label:12s} {name:26s} {len(windows):5d} windows, mean alpha fraction {mean:.3f}")
    axes.set_xlabel("time (s), window end")
    axes.set_ylabel("alpha fraction (7-14 Hz)")
    axes.set_ylim(0, 1)
    axes.set_title("Occipital alpha, O1/O2 bipolar engine, PhysioNet EEGMMIDB S001 (ODC-By 1.0)")
    axes.legend(loc="lower right")
    figure.tight_layout()
    figure.savefig(output, dpi=120)
    print(f"figure written to {output}")


if __name__ == "__main__":
    main()
