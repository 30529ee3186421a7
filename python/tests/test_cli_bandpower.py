"""`quelvan bandpower` run as a user runs it (a subprocess): the table against scipy's spectra of the same
windows read independently, relative powers that add up, refused bands and picks (exit 2, one line, nothing
written), outputs that never replace an input, and figures of each format and layout."""
from __future__ import annotations

import pathlib
import shutil
import subprocess
import sys
from typing import Any

import numpy as np
import pandas as pd
import pytest

signal: Any = pytest.importorskip("scipy.signal")

DATA = pathlib.Path(__file__).resolve().parents[2] / "examples" / "data"
EYES_CLOSED_EDF = DATA / "S001R02_repaired60s.edf"
EYES_CLOSED_CSV = DATA / "S001R02_repaired60s.csv"
OPENBCI_TXT = DATA / "OpenBCI_GUI-v6-blinks-jawClench-alpha.txt"

BANDS = {"alpha": (8.0, 13.0), "beta": (13.0, 30.0)}
BANDS_OPTION = "alpha=8-13,beta=13-30"
# Five bands that tile the default total range 1-45 Hz exactly.
TILING = "delta=1-4,theta=4-8,alpha=8-13,beta=13-30,gamma=30-45"


def quelvan_command(*arguments: object, timeout: float = 120) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-m", "quelvan.cli", "bandpower", *map(str, arguments)],
                          capture_output=True, text=True, timeout=timeout)


def read_table(path: pathlib.Path) -> pd.DataFrame:
    return pd.read_csv(path, float_precision="round_trip")


def expected_powers(samples: np.ndarray, rate: int, window: int, step: int, segment: int | None,
                    first: int = 0) -> pd.DataFrame:
    """Band powers of (channels, n) volts by scipy: the rows `quelvan bandpower` should write, window by window,
    channels in order (the channel column holds the row index)."""
    rows = []
    for start in range(0, samples.shape[1] - window + 1, step):
        piece = samples[:, start:start + window]
        if segment is None:
            freqs, density = signal.periodogram(piece, rate, window="hann", detrend="constant", axis=-1)
        else:
            freqs, density = signal.welch(piece, rate, window="hann", nperseg=segment, noverlap=segment // 2,
                                          detrend="constant", axis=-1)
        width = freqs[1] - freqs[0]

        def power(low: float, high: float) -> np.ndarray:
            return density[:, (freqs >= low) & (freqs < high)].sum(axis=1) * width

        for channel in range(samples.shape[0]):
            row = {"time": (first + start + window / 2) / rate, "channel": channel}
            row.update({name: power(*edges)[channel] for name, edges in BANDS.items()})
            row["total"] = power(1.0, 45.0)[channel]
            rows.append(row)
    return pd.DataFrame(rows)


def edf_samples(names: list[str]) -> np.ndarray:
    import mne

    raw = mne.io.read_raw_edf(EYES_CLOSED_EDF, preload=False, verbose="error")
    return raw.get_data(picks=[f"{name}.." if len(name) == 2 else f"{name}." for name in names])


def csv_samples(names: list[str]) -> np.ndarray:
    return pd.read_csv(EYES_CLOSED_CSV)[names].to_numpy().T


def openbci_samples(names: list[str]) -> np.ndarray:
    columns = [int(name[3:]) + 1 for name in names]  # EXGn is the column after the sample index
    return np.loadtxt(OPENBCI_TXT, comments="%", delimiter=",", skiprows=5, usecols=columns).T * 1e-6


# Each bundled kind of file, with channels, a span and the estimate; the samples are read here without quelvan.io.
CASES = [
    pytest.param(EYES_CLOSED_EDF, edf_samples, ["O1", "O2"], 160, [], 1.0, id="edf-welch"),
    pytest.param(EYES_CLOSED_CSV, csv_samples, ["O1", "Oz", "O2"], 160,
                 ["--periodogram", "--step", "0.5", "--jobs", "2"], None, id="csv-periodogram-overlapping-threads"),
    pytest.param(OPENBCI_TXT, openbci_samples, ["EXG6", "EXG7"], 250, ["--start", "10", "--stop", "40"], 1.0,
                 id="openbci-span"),
]


@pytest.mark.parametrize("recording, read, names, rate, options, segment", CASES)
def test_table_equals_scipy_on_the_same_windows(tmp_path, recording, read, names, rate, options, segment):
    table_path = tmp_path / "bands.csv"
    done = quelvan_command(recording, "--bands", BANDS_OPTION, "--picks", ",".join(names), *options,
                           "--out", table_path, "--quiet")
    assert done.returncode == 0, done.stderr
    assert done.stdout == "" and done.stderr == ""
    table = read_table(table_path)
    assert list(table.columns) == ["time", "channel", "alpha", "beta", "total", "artifacted", "quality"]

    samples = read(names)
    first = 0
    if "--start" in options:
        first = int(options[options.index("--start") + 1]) * rate
        samples = samples[:, first:int(options[options.index("--stop") + 1]) * rate]
    step = rate // 2 if "--step" in options else 2 * rate
    expected = expected_powers(samples, rate, 2 * rate, step, None if segment is None else int(segment * rate),
                               first)
    assert len(table) == len(expected)
    np.testing.assert_allclose(table["time"], expected["time"], rtol=0, atol=1e-12)
    assert list(table["channel"]) == [names[c] for c in expected["channel"]]
    for column in ["alpha", "beta", "total"]:
        np.testing.assert_allclose(table[column], expected[column], rtol=1e-9, atol=0, err_msg=column)
    assert set(table["artifacted"]) <= {True, False}
    assert table["quality"].between(0, 100).all()


def test_relative_powers_of_bands_tiling_the_total_add_up_to_one(tmp_path):
    absolute, relative = tmp_path / "absolute.csv", tmp_path / "relative.csv"
    for path, extra in ((absolute, []), (relative, ["--relative"])):
        done = quelvan_command(EYES_CLOSED_EDF, "--bands", TILING, *extra, "--out", path, "--quiet")
        assert done.returncode == 0, done.stderr
    absolute_table, relative_table = read_table(absolute), read_table(relative)
    bands = ["delta", "theta", "alpha", "beta", "gamma"]
    assert relative_table["channel"].nunique() == 64  # every channel of the EDF
    np.testing.assert_allclose(relative_table[bands].sum(axis=1), 1.0, rtol=1e-12)
    np.testing.assert_allclose(relative_table[bands], absolute_table[bands].div(absolute_table["total"], axis=0),
                               rtol=1e-12)
    np.testing.assert_array_equal(relative_table["total"], absolute_table["total"])


@pytest.mark.parametrize("bands, named", [
    ("alpha=13-8", "alpha"),                   # reversed
    ("alpha=8-13,gamma=30-95", "gamma"),       # above half of 160 Hz
    ("alpha=8-13,beta=13", "beta=13"),         # not NAME=LOW-HIGH
    ("=8-13", "=8-13"),                        # no name
    ("alpha=8-inf", "alpha=8-inf"),            # not a finite number
    ("alpha=8-13,alpha=1-4", "alpha"),         # a name twice
    ("total=1-4", "total"),                    # a column's name
    (",".join(f"b{i}=1-2" for i in range(33)), "32"),  # too many
])
def test_bad_bands_are_refused_with_exit_2_naming_the_band(tmp_path, bands, named):
    table_path = tmp_path / "bands.csv"
    done = quelvan_command(EYES_CLOSED_CSV, "--bands", bands, "--out", table_path, "--plot", tmp_path / "f.png")
    assert done.returncode == 2
    assert done.stderr.startswith("quelvan: ") and done.stderr.count("\n") == 1, done.stderr
    assert named in done.stderr and "Traceback" not in done.stderr
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("options, status, message", [
    (["--picks", "O1,Nope"], 2, "Nope"),
    (["--total", "1-"], 2, "LOW-HIGH"),
    (["--total", "1-100"], 2, "100"),
    (["--window", "20"], 2, "window"),
    (["--segment", "3"], 2, "segment"),
    (["--segment", "1", "--periodogram"], 2, "not allowed"),
    (["--jobs", "0"], 2, "--jobs"),
    (["--start", "59"], 1, "shorter than one window"),
])
def test_other_refusals(tmp_path, options, status, message):
    done = quelvan_command(EYES_CLOSED_CSV, *options, "--out", tmp_path / "bands.csv")
    assert done.returncode == status, done.stderr
    assert done.stderr.startswith("quelvan: ") and done.stderr.count("\n") == 1, done.stderr
    assert message in done.stderr
    assert list(tmp_path.iterdir()) == []


def test_picks_take_channel_types(tmp_path):
    done = quelvan_command(EYES_CLOSED_EDF, "--picks", "eeg", "--json", "--quiet")
    assert done.returncode == 0, done.stderr
    import json

    summary = json.loads(done.stdout)
    assert len(summary["channels"]) == 64 and summary["channels"][:2] == ["Fc5", "Fc3"]
    assert summary["windows"] == 30 and summary["rows"] == 30 * 64


@pytest.mark.parametrize("option, alias", [
    ("--out", "recording.csv"),   # the same path
    ("--out", "link.csv"),        # a symbolic link to it
    ("--out", "hard.csv"),        # a hard link to it
    ("--plot", "link.png"),       # a figure's name linked to it
])
def test_an_output_never_replaces_the_input(tmp_path, option, alias):
    recording = tmp_path / "recording.csv"
    shutil.copyfile(EYES_CLOSED_CSV, recording)
    (tmp_path / "link.csv").symlink_to(recording)
    (tmp_path / "hard.csv").hardlink_to(recording)
    (tmp_path / "link.png").symlink_to(recording)
    before = recording.read_bytes()
    done = quelvan_command(recording, option, tmp_path / alias, "--overwrite")
    assert done.returncode == 2 and "is the input" in done.stderr, done.stderr
    assert done.stderr.count("\n") == 1
    assert recording.read_bytes() == before
    assert sorted(p.name for p in tmp_path.iterdir()) == ["hard.csv", "link.csv", "link.png", "recording.csv"]


def test_an_existing_output_is_kept_without_overwrite(tmp_path):
    table_path = tmp_path / "bands.csv"
    table_path.write_text("mine\n")
    done = quelvan_command(EYES_CLOSED_CSV, "--out", table_path)
    assert done.returncode == 2 and "--overwrite" in done.stderr
    assert table_path.read_text() == "mine\n"
    done = quelvan_command(EYES_CLOSED_CSV, "--out", table_path, "--overwrite", "--quiet")
    assert done.returncode == 0 and read_table(table_path).shape == (30 * 8, 10)
    assert [p.name for p in tmp_path.iterdir()] == ["bands.csv"]  # no temporary file left


@pytest.mark.parametrize("picks, name, magic", [
    ("O1,O2", "traces.png", b"\x89PNG\r\n\x1a\n"),       # few channels: band traces
    ("eeg", "heat.png", b"\x89PNG\r\n\x1a\n"),           # every channel: heat maps
    ("eeg", "heat.pdf", b"%PDF"),
    ("O1", "trace.svg", b"<?xml"),
])
def test_figure_is_written_in_its_format(tmp_path, picks, name, magic):
    figure = tmp_path / "nested" / name
    done = quelvan_command(EYES_CLOSED_EDF, "--picks", picks, "--relative", "--plot", figure)
    assert done.returncode == 0, done.stderr
    assert f"figure: {figure}" in done.stdout
    assert figure.read_bytes().startswith(magic)
    assert [p.name for p in figure.parent.iterdir()] == [name]


def test_help_lists_the_options():
    done = quelvan_command("--help")
    assert done.returncode == 0
    for option in ["--bands", "--relative", "--window", "--step", "--total", "--picks", "--out", "--plot"]:
        assert option in done.stdout
