"""
A flat electrode lowers the quality
===================================

The artifact detector judges every window of each side of a bipolar engine and gives it a quality from 0 to
100. Here the two alpha channels of the bundled OpenBCI recording (EXG6 left, EXG7 right, 250 Hz, volts) are
analysed twice with :func:`quelvan.analyze`: as recorded, and with the right electrode gone flat (its samples
set to zero) from second 45 on, as when an electrode loses contact. The right side's quality drops where the
signal stops; the left side's stays high.
"""
# %%
import pathlib

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd

import quelvan

try:
    HERE = pathlib.Path(__file__).resolve().parent
except NameError:  # sphinx-gallery runs the script in its own directory, without __file__
    HERE = pathlib.Path.cwd()
DATA = HERE.parent / "data"
FS = 250
recording = pd.read_csv(DATA / "OpenBCI_GUI-v6-blinks-jawClench-alpha.csv")
samples = recording[["EXG6", "EXG7"]].to_numpy().T  # (n_channels, n_times), volts

flat = samples.copy()
flat[1, 45 * FS:] = 0.0  # the right electrode flat from 45 s on

tables = {"as recorded": quelvan.analyze(samples, fs=FS), "right electrode flat from 45 s": quelvan.analyze(flat, fs=FS)}
for label, table in tables.items():
    late = table[table["time"] > 50]
    print(f"{label:32s} mean quality after 50 s: left {late['quality_left'].mean():5.1f}, "
          f"right {late['quality_right'].mean():5.1f}")

# %%
# The quality of each side, window by window.
figure, axes = plt.subplots(2, 1, figsize=(8, 5), sharex=True, sharey=True)
for axis, side in zip(axes, ("left", "right")):
    for (label, table), style in zip(tables.items(), ("-", "--")):
        axis.plot(table["time"], table[f"quality_{side}"], style, linewidth=1, label=label)
    axis.axvline(45, color="grey", linewidth=0.8)
    axis.set(ylabel=f"quality, {side}", ylim=(-5, 105))
axes[0].legend(loc="lower left")
axes[1].set_xlabel("time (s), window end")
figure.suptitle("OpenBCI Cyton, EXG6 (left) and EXG7 (right), 250 Hz")
figure.tight_layout()
