"""
The same library from C
=======================

The package ships the C library it calls (``libQuelvan-x64.so.1``, beside the binding in the installed
package), so a C host can link the very same binary. This example compiles the demo host
``examples/quelvan_demo.c`` with the system's C compiler against ``include/quelvan.h`` and the package's
library, runs it on the eyes-closed recording (O1 and O2 at 160 Hz) and plots the alpha fraction it prints once
per second next to :func:`quelvan.analyze` on the same samples: the numbers agree.
"""
# %%
import pathlib
import re
import shutil
import subprocess
import tempfile

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd

import quelvan

try:
    HERE = pathlib.Path(__file__).resolve().parent
except NameError:  # sphinx-gallery runs the script in its own directory, without __file__
    HERE = pathlib.Path.cwd()
ROOT = HERE.parents[1]
PACKAGE = pathlib.Path(quelvan.__file__).resolve().parent
LIBRARY = PACKAGE / "libQuelvan-x64.so.1"
RECORDING = ROOT / "examples" / "data" / "S001R02_repaired60s.csv"

build = pathlib.Path(tempfile.mkdtemp())
compiler = shutil.which("cc") or shutil.which("gcc")
host = build / "quelvan_demo"
command = [compiler, "-std=c11", "-O2", "-I", str(ROOT / "include"), str(ROOT / "examples" / "quelvan_demo.c"),
           str(LIBRARY), f"-Wl,-rpath,{PACKAGE}", "-lm", "-o", str(host)]
print(" ".join(pathlib.Path(part).name if part.startswith("/") else part for part in command).replace(str(PACKAGE), "<package>"))
subprocess.run(command, check=True)

run = subprocess.run([str(host), "--fs", "160", "--left", "O1", "--right", "O2", str(RECORDING)],
                     capture_output=True, text=True, check=True)
print("\n".join(run.stdout.splitlines()[:6]), "\n...")
shutil.rmtree(build)

# %%
# The host prints the mean alpha fraction of the windows made during each second, calibrating on eight seconds
# after the skip period; :func:`quelvan.analyze` with the same settings gives every window, and their means
# over the same seconds are the host's numbers (a window ending on a whole second is made with the next push,
# so it counts for the next second).
host_means = pd.DataFrame(
    [(int(match[1]), float(match[2])) for match in re.finditer(r"^\s*(\d+) s\s+alpha ([0-9.]+)", run.stdout, re.M)],
    columns=["second", "alpha"]).set_index("second")["alpha"]
samples = pd.read_csv(RECORDING)[["O1", "O2"]].to_numpy().T  # (n_channels, n_times), volts
table = quelvan.analyze(samples, fs=160, rate_matched_filters=True, calibrate=8)
second = np.floor(table["time"]).astype(int) + 1
package_means = table.groupby(second)["alpha"].mean().reindex(host_means.index)
difference = (package_means - host_means).abs()
print(f"{len(host_means)} seconds; largest difference from second 6 on {difference.loc[6:].max():.4f} "
      f"(the host prints three decimals), over all seconds {difference.max():.4f}")

figure, axes = plt.subplots(figsize=(8, 4))
axes.plot(table["time"], table["alpha"], color="tab:blue", linewidth=0.6, alpha=0.5,
          label="quelvan.analyze, every window")
axes.plot(package_means.index, package_means, "o", markerfacecolor="none", color="tab:blue", markersize=7,
          label="quelvan.analyze, mean of each second")
axes.plot(host_means.index, host_means, "o", color="black", markersize=3,
          label="C host (quelvan_demo), mean of each second")
axes.set(xlabel="time (s)", ylabel="alpha fraction (7-14 Hz)", ylim=(0, 1),
         title="Eyes closed, O1/O2, PhysioNet EEGMMIDB S001R02")
axes.legend(loc="lower right")
figure.tight_layout()
