#!/usr/bin/env python3
"""Draws the figures of docs/outputs.md from the bundled recordings, with the quelvan package.

(a) eyes_closed_vs_open.png: PhysioNet subject S001, run 2 (eyes closed) against run 1 (eyes open), O1/O2 as
    a bipolar pair at 160 Hz: the alpha fraction of the analysed windows over time, and its distribution.
(b) electrode_flat.png: the OpenBCI recording, EXG6/EXG7 as a bipolar pair at 250 Hz, with the left channel
    (the side analysed first) held at its value at 40 s from then on: the quality of both detectors (channel states, one-second
    history), the window log's state and flags, and the side analysed.

Every engine uses quelvan.engine_defaults for its rate. Run from anywhere, with the package installed
(tools/setup-python.sh):
    .venv/bin/python docs/figures/draw_figures.py
Prints the figures' key numbers, which docs/outputs.md quotes.
"""
from __future__ import annotations

import pathlib

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

import quelvan  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent
DATA = HERE.parents[1] / "examples" / "data"
FLAT_FROM_SECONDS = 40


def read(name: str, left: str, right: str) -> tuple[np.ndarray, int]:
    """Two channels of a bundled CSV recording (volts), shape (n, 2), and its rate in Hz."""
    table = pd.read_csv(DATA / name)
    rate = round(1 / (table.time_s[1] - table.time_s[0]))
    return table[[left, right]].to_numpy(), rate


def eyes_closed_vs_open() -> None:
    fig, (over_time, spread) = plt.subplots(1, 2, figsize=(9, 3.2), gridspec_kw={"width_ratios": [3, 1]})
    alphas = {}
    for name, label, colour in (("S001R02_repaired60s.csv", "eyes closed (run 2)", "#c44e52"),
                                ("S001R01.csv", "eyes open (run 1)", "#4c72b0")):
        samples, rate = read(name, "O1", "O2")
        table = quelvan.analyze(samples, rate, axis=0)  # (n_times, 2), as the CSV holds them
        analysed = table[table.state == 1]
        alphas[label] = analysed.alpha.to_numpy()
        over_time.plot(analysed.time, analysed.alpha, color=colour, lw=0.8, label=label)
        print(f"(a) {label}: alpha of analysed windows, median {np.median(alphas[label]):.2f}, "
              f"{len(analysed)} of {len(table)} windows analysed")
    over_time.set(xlabel="time (s)", ylabel="alpha fraction (0..1)", ylim=(0, 1),
                  title="PhysioNet S001, O1/O2, 160 Hz")
    over_time.legend(loc="lower right", fontsize=8)
    spread.boxplot(list(alphas.values()), labels=["closed", "open"], widths=0.6, showfliers=False)
    spread.set(ylim=(0, 1), title="distribution")
    fig.tight_layout()
    fig.savefig(HERE / "eyes_closed_vs_open.png", dpi=90)
    plt.close(fig)


def electrode_flat() -> None:
    samples, rate = read("OpenBCI_GUI-v6-blinks-jawClench-alpha.csv", "EXG6", "EXG7")
    flat_from = FLAT_FROM_SECONDS * rate
    samples[flat_from:, 0] = samples[flat_from, 0]  # the left electrode stops moving
    rows, states = [], []
    with quelvan.Engine(rate) as engine:
        step = rate // engine.settings["windows_per_second"]
        for start in range(0, len(samples), step):  # one window per push: channel states per window
            windows = engine.push(samples[start:start + step], axis=0)
            if len(windows):
                rows.append(windows)
                states.append(np.repeat(engine.channel_states()[None, :], len(windows), axis=0))
    table = pd.DataFrame(np.concatenate(rows))
    channel = np.concatenate(states)
    table["left_quality"], table["right_quality"] = channel["quality"][:, 0], channel["quality"][:, 1]
    table["left_type"] = channel["artifact_type"][:, 0]

    fig, (quality, log) = plt.subplots(2, 1, figsize=(9, 4.6), sharex=True, gridspec_kw={"height_ratios": [3, 2]})
    quality.plot(table.time, table.left_quality, color="#4c72b0", label="left (EXG6) quality")
    quality.plot(table.time, table.right_quality, color="#c44e52", label="right (EXG7) quality")
    quality.axvline(FLAT_FROM_SECONDS, color="grey", ls="--", lw=0.8)
    quality.text(FLAT_FROM_SECONDS + 0.5, 50, "EXG6 constant from here", fontsize=8, color="grey")
    quality.set(ylabel="quality (0..100)", ylim=(-5, 105),
                title="OpenBCI EXG6/EXG7, 250 Hz: the left electrode goes flat")
    quality.legend(loc="lower left", fontsize=8)
    lanes = {
        "left artifacted (flag 1)": (table["flags"] & 1) > 0,
        "right artifacted (flag 2)": (table["flags"] & 2) > 0,
        "unusable (flag 4)": (table["flags"] & 4) > 0,
        "held (state 2)": table.state == 2,
        "analysed right (source 1)": table.source == 1,
        "analysed left (source 0)": table.source == 0,
    }
    for lane, (label, on) in enumerate(lanes.items()):
        log.fill_between(table.time, lane + 0.1, lane + 0.9, where=on.to_numpy(), step="mid", color="#555555", lw=0)
    log.set_yticks(np.arange(len(lanes)) + 0.5, list(lanes), fontsize=8)
    log.set(xlabel="time (s)", ylim=(0, len(lanes)), title="window log")
    fig.tight_layout()
    fig.savefig(HERE / "electrode_flat.png", dpi=90)
    plt.close(fig)

    after = table[table.time > FLAT_FROM_SECONDS + 2]
    before = table[(table.time > 10) & (table.time <= FLAT_FROM_SECONDS)]
    zero = table[(table.time > FLAT_FROM_SECONDS) & (table.left_quality == 0)].time.min()
    first = table[(table.time > FLAT_FROM_SECONDS) & ((table["flags"] & 1) > 0)].time.min()
    print(f"(b) before {FLAT_FROM_SECONDS} s: left analysed in {np.mean(before.source == 0):.0%} of windows; "
          f"left artifacted from {first:.2f} s; from {FLAT_FROM_SECONDS + 2} s: left artifacted in "
          f"{np.mean((after['flags'] & 1) > 0):.0%} (types {sorted(set(after.left_type))}), right analysed in "
          f"{np.mean(after.source == 1):.0%}, held {np.mean(after.state == 2):.0%}; left quality 0 from {zero:.2f} s")


if __name__ == "__main__":
    eyes_closed_vs_open()
    electrode_flat()
