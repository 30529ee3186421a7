"""
Band power of every channel
===========================

:func:`quelvan.bandpower` gives the power of each frequency band in every window of every channel. The
bundled OpenBCI recording has eight channels at 250 Hz: blinks on EXG0 and EXG1, jaw clenches on EXG2 to EXG5
and alpha on EXG6 and EXG7. Wrapped in an MNE ``RawArray`` the channels keep their names; with
``relative=True`` each band's power is a share of the total power (1-45 Hz), so channels of different
amplitude compare.
"""
# %%
import pathlib

import matplotlib.pyplot as plt
import mne
import numpy as np
import pandas as pd

import quelvan

try:
    HERE = pathlib.Path(__file__).resolve().parent
except NameError:  # sphinx-gallery runs the script in its own directory, without __file__
    HERE = pathlib.Path.cwd()
DATA = HERE.parent / "data"
recording = pd.read_csv(DATA / "OpenBCI_GUI-v6-blinks-jawClench-alpha.csv")
names = [column for column in recording.columns if column != "time_s"]
info = mne.create_info(names, sfreq=250, ch_types="eeg")
raw = mne.io.RawArray(recording[names].to_numpy().T, info, verbose="error")  # (n_channels, n_times), volts

table = quelvan.bandpower(raw, relative=True)
print(table.head())

# %%
# The mean share of each band over the recording, one row per channel.
bands = list(quelvan.DEFAULT_BANDS)
shares = table.groupby("channel", sort=False)[bands].mean().reindex(names)
print(shares.round(3))

figure, axes = plt.subplots(figsize=(8, 4))
image = axes.imshow(shares.to_numpy(), aspect="auto", cmap="viridis")
axes.set_xticks(np.arange(len(bands)), bands)
axes.set_yticks(np.arange(len(names)), names)
for (row, column), value in np.ndenumerate(shares.to_numpy()):
    axes.text(column, row, f"{value:.2f}", ha="center", va="center",
              color="white" if value < shares.to_numpy().max() / 2 else "black", fontsize=8)
figure.colorbar(image, label="share of the total power (1-45 Hz)")
axes.set_title("Mean relative band power, OpenBCI Cyton, 250 Hz")
figure.tight_layout()
