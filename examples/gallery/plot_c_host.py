"""
The same library from C
=======================

The package ships the C library it calls (``libQuelvan-x64.so.1``, beside the binding in the installed
package), so a C host can link the very same binary. This example compiles the demo host
``examples/quelvan_demo.c`` with the system's C compiler against ``include/quelvan.h`` and the package's
library, runs it on the eyes-closed recording (O1 and O2 at 160 Hz) and plots the alpha fraction it prints once
per second next to :func:`quelvan.analyze` on the same samples.
"""
# %%
import pathlib
import re
import shutil
import subprocess
import tempfile

import matplotlib.pyplot as plt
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
print(" ".join(pathlib.Path(part).name if part.startswith("/") else part for part in command))
subprocess.run(command, check=True)

run = subprocess.run([str(host), "--fs", "160", "--left", "O1", "--right", "O2", str(RECORDING)],
                     capture_output=True, text=True, check=True)
print("\n".join(run.stdout.splitlines()[:6]), "\n...")
shutil.rmtree(build)

# %%
# The host prints the mean alpha fraction of each second; the package gives every window, whose means over the
# same seconds are plotted with it.
per_second = pd.DataFrame(
    [(int(match[1]), float(match[2])) for match in re.finditer(r"^\s*(\d+) s\s+alpha ([0-9.]+)", run.stdout, re.M)],
    columns=["second", "alpha"])
samples = pd.read_csv(RECORDING)[["O1", "O2"]].to_numpy().T
table = quelvan.analyze(samples, fs=160)
analysed = table[table["state"] == 1]

figure, axes = plt.subplots(figsize=(8, 4))
axes.plot(analysed["time"], analysed["alpha"], color="tab:blue", linewidth=0.8, alpha=0.6,
          label="quelvan.analyze, every window")
axes.plot(per_second["second"], per_second["alpha"], "o", color="black", markersize=3,
          label="C host (quelvan_demo), mean of each second")
axes.set(xlabel="time (s)", ylabel="alpha fraction (7-14 Hz)", ylim=(0, 1),
         title="Eyes closed, O1/O2, PhysioNet EEGMMIDB S001R02")
axes.legend(loc="lower right")
figure.tight_layout()
