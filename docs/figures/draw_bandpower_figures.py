#!/usr/bin/env python3
"""Draws the figures of docs/bandpower.md with the `quelvan bandpower` command, from the bundled recordings.

(a) bandpower_heatmap.png: PhysioNet subject S001, run 2 (eyes closed), all 64 channels at 160 Hz: relative
    alpha (8-13 Hz) and beta (13-30 Hz) of 1-45 Hz in side-by-side 2-s windows.
(b) bandpower_traces.png: the same recording, O1 and O2: the five default bands in dB re 1 µV², 2-s windows
    every 0.5 s.

Run from anywhere, with the package installed (tools/setup-python.sh):
    .venv/bin/python docs/figures/draw_bandpower_figures.py
Prints the command's summaries, which docs/bandpower.md quotes.
"""
from __future__ import annotations

import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
RECORDING = HERE.parents[1] / "examples" / "data" / "S001R02_repaired60s.edf"

RUNS = {
    "bandpower_heatmap.png": ["--bands", "alpha=8-13,beta=13-30", "--relative"],
    "bandpower_traces.png": ["--picks", "O1,O2", "--step", "0.5"],
}


def main() -> None:
    for name, options in RUNS.items():
        command = [sys.executable, "-m", "quelvan.cli", "bandpower", str(RECORDING), *options,
                   "--plot", str(HERE / name), "--overwrite"]
        print("$ quelvan bandpower", RECORDING.name, *options, "--plot", name)
        subprocess.run(command, check=True)


if __name__ == "__main__":
    main()
