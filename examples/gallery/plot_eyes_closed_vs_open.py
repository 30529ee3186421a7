"""
Alpha with eyes closed against eyes open
========================================

One subject of the PhysioNet EEG Motor Movement/Imagery Dataset rests for a minute with the eyes open (run 1)
and a minute with the eyes closed (run 2). :func:`quelvan.analyze_raw` runs a bipolar engine on the occipital
pair O1/O2 of each MNE recording (``"O1"`` finds PhysioNet's ``"O1.."``) and gives one row per window; the
alpha fraction (the 7-14 Hz band's share of the band powers, each divided by its band's width) rises when the
eyes close: the Berger effect.
"""
# %%
import pathlib

import matplotlib.pyplot as plt
import mne

import quelvan

try:
    HERE = pathlib.Path(__file__).resolve().parent
except NameError:  # sphinx-gallery runs the script in its own directory, without __file__
    HERE = pathlib.Path.cwd()
DATA = HERE.parent / "data"
RUNS = {"eyes open": "S001R01.edf", "eyes closed": "S001R02_repaired60s.edf"}

tables = {}
for label, name in RUNS.items():
    raw = mne.io.read_raw_edf(DATA / name, preload=True, verbose="error")
    table = quelvan.analyze_raw(raw, bipolar=("O1", "O2"))
    tables[label] = table[table["state"] == 1]  # the analysed windows
    print(f"{label:12s} {raw.info['sfreq']:.0f} Hz, {len(tables[label])} analysed windows, "
          f"mean alpha fraction {tables[label]['alpha'].mean():.3f}")

# %%
# Every analysed window's alpha fraction, with each run's mean as a dashed line.
figure, axes = plt.subplots(figsize=(8, 4))
for (label, windows), colour in zip(tables.items(), ("tab:orange", "tab:blue")):
    mean = windows["alpha"].mean()
    axes.plot(windows["time"], windows["alpha"], color=colour, linewidth=1, label=f"{label} (mean {mean:.2f})")
    axes.axhline(mean, color=colour, linestyle="--", linewidth=1)
axes.set(xlabel="time (s), window end", ylabel="alpha fraction (7-14 Hz)", ylim=(0, 1),
         title="O1/O2 bipolar engine, PhysioNet EEGMMIDB S001")
axes.legend(loc="lower right")
figure.tight_layout()
