"""The command's start, its tables in every format with their sidecar, and the figure of long recordings."""
from __future__ import annotations

import json
import pathlib
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

import quelvan

DATA = pathlib.Path(__file__).resolve().parents[2] / "examples" / "data"
EDF = DATA / "S001R02_repaired60s.edf"
HEAVY = ("pandas", "mne", "matplotlib", "scipy", "pyarrow")


def quelvan_command(*arguments: object) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-m", "quelvan.cli", *map(str, arguments)], capture_output=True,
                          text=True, timeout=120)


# What each way in imports: the heavy packages come with the first analysis, never with a question.
STARTS = {
    "import quelvan": "import quelvan",
    "quelvan --version": "from quelvan.cli import main; main(['--version'])",
    "quelvan analyze --help": "from quelvan.cli import main; main(['analyze', '--help'])",
    "quelvan --help": "from quelvan.cli import main; main(['--help'])",
}


@pytest.mark.parametrize("case", STARTS, ids=list(STARTS))
def test_starting_imports_no_heavy_package(case):
    code = STARTS[case] + f"\nimport sys; print('loaded', sorted(set({HEAVY!r}) & set(sys.modules)))"
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines()[-1] == "loaded []"


def test_every_public_name_resolves_lazily():
    code = ("import quelvan; missing = [n for n in quelvan.__all__ if getattr(quelvan, n, None) is None];"
            "print(missing, sorted(set(quelvan.__all__) - set(dir(quelvan))))")
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert result.stdout.strip() == "[] []", result.stderr
    with pytest.raises(AttributeError, match="no attribute 'nothing'"):
        quelvan.nothing  # noqa: B018
    assert quelvan.__version__ == "{}.{}.{}".format(*quelvan._core.version())


@pytest.mark.parametrize("first", ["from quelvan.bandpower import psd", "import quelvan.bandpower",
                                   "quelvan.psd", "quelvan.bandpower"])
def test_a_function_named_like_its_module_stays_the_function(first):
    # Importing the module quelvan.bandpower (by whatever way comes first) must not rebind the name.
    code = f"import quelvan\n{first}\nprint(callable(quelvan.bandpower), type(quelvan.bandpower).__name__)"
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert result.stdout.strip() == "True function", result.stderr


def _read(path: pathlib.Path) -> pd.DataFrame:
    suffix = path.suffix
    if suffix == ".json":
        # An array of row objects, read by the standard library (exact floats) rather than pandas.
        return pd.DataFrame(json.loads(path.read_text()))
    if suffix == ".parquet":
        return pd.read_parquet(path)
    return pd.read_csv(path, sep="\t" if suffix == ".tsv" else ",", float_precision="round_trip",
                       keep_default_na=False)


FORMATS = [".tsv", ".json", pytest.param(".parquet", marks=pytest.mark.skipif(
    __import__("importlib").util.find_spec("pyarrow") is None, reason="pyarrow is not installed"))]


@pytest.fixture(scope="module")
def csv_table(tmp_path_factory) -> tuple[pd.DataFrame, dict]:
    folder = tmp_path_factory.mktemp("csv")
    result = quelvan_command("analyze", EDF, "--bipolar", "O1", "O2", "--stop", "20", "--calibrate", "5",
                             "--out", folder / "t.csv")
    assert result.returncode == 0, result.stderr
    return _read(folder / "t.csv"), json.loads((folder / "t.csv.json").read_text())


@pytest.mark.parametrize("suffix", FORMATS)
def test_every_table_format_holds_the_same_rows(tmp_path, csv_table, suffix):
    expected, _ = csv_table
    path = tmp_path / f"t{suffix}"
    result = quelvan_command("analyze", EDF, "--bipolar", "O1", "O2", "--stop", "20", "--calibrate", "5",
                             "--out", path)
    assert result.returncode == 0, result.stderr
    table = _read(path)
    assert list(table.columns) == list(expected.columns)
    for column in expected.columns:
        np.testing.assert_array_equal(table[column].to_numpy(), expected[column].to_numpy(), err_msg=column)
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted([path.name, path.name + ".json"])


def test_the_sidecar_describes_the_run(csv_table):
    table, sidecar = csv_table
    generated = sidecar["GeneratedBy"][0]
    assert generated["Name"] == "quelvan" and generated["Version"] == quelvan.__version__
    assert generated["CommandLine"].startswith("quelvan analyze ") and "--calibrate 5" in generated["CommandLine"]
    source = sidecar["Sources"][0]
    assert pathlib.Path(source["Path"]) == EDF and source["Size"] == EDF.stat().st_size
    assert [c["name"] for c in source["Channels"]] == ["O1", "O2"]
    assert source["SamplingFrequency"] == 160.0
    assert sidecar["Table"] == {"FileName": "t.csv", "Format": "csv", "Rows": len(table)}
    settings = sidecar["Settings"]
    assert settings["bipolar"] == ["O1", "O2"] and settings["stop"] == 20.0 and settings["calibrate"] == 5
    # The engine's settings in full: those given and the library's defaults for the rate.
    assert settings["engine"] == quelvan.engine_defaults(160)
    assert {"python", "quelvan", "numpy", "pandas", "mne"} <= set(sidecar["Software"])


def test_an_unknown_table_format_is_refused_before_reading(tmp_path):
    result = quelvan_command("analyze", tmp_path / "missing.edf", "--out", tmp_path / "t.xlsx")
    assert result.returncode == 2
    assert result.stderr.strip() == ("quelvan: cannot tell the table's format from 't.xlsx': "
                                     "name it .csv, .tsv, .parquet or .json")


def _synthetic_chunks(hours: float, step: float = 0.05, chunk_seconds: float = 1800.0):
    """Table chunks as the engine gives them for a long bipolar recording: analysed windows with an
    artifact every ten minutes (one window unusable, the next one-sided)."""
    rng = np.random.default_rng(3)
    for begin in np.arange(0.0, hours * 3600, chunk_seconds):
        time = np.round(np.arange(begin + step, begin + chunk_seconds + step / 2, step), 6)
        n = len(time)
        fractions = rng.dirichlet(np.ones(5), n)
        flags = np.zeros(n, dtype=np.int64)
        flags[np.isclose(time % 600.0, 300.0)] = 4 | 3
        flags[np.isclose(time % 600.0, 300.05)] = 1
        chunk = pd.DataFrame({"time": time, "state": np.ones(n, dtype=np.int64), "flags": flags})
        for index, band in enumerate(("delta", "theta", "alpha", "beta", "gamma")):
            chunk[band] = fractions[:, index]
        for name in ("inst_alpha", "inst_beta", "rel_alpha", "rel_beta"):
            chunk[name] = rng.uniform(0, 100, n)
        chunk["quality_left"] = rng.integers(0, 101, n)
        chunk["quality_right"] = rng.integers(0, 101, n)
        yield chunk


def test_envelopes_keep_every_window_and_every_artifact():
    from quelvan.cli.plot import Envelopes

    chunks = list(_synthetic_chunks(2.0))
    table = pd.concat(chunks, ignore_index=True)
    envelopes = Envelopes(7200.0, 700)
    for chunk in chunks:
        envelopes.add(chunk)
    assert envelopes.windows == len(table) and envelopes.count.sum() == len(table)
    for name in ("alpha", "inst_beta", "quality_left"):
        low, high = envelopes.envelope(name)
        mean = envelopes.mean(name)
        assert np.all(low <= mean + 1e-12) and np.all(mean <= high + 1e-12)
        assert low.min() == table[name].min() and high.max() == table[name].max()
        # The count-weighted mean of the columns is the table's mean.
        assert np.sum(mean * envelopes.count[envelopes.filled()]) / len(table) == pytest.approx(table[name].mean())
    # Each artifact, one window of 50 ms in 10 minutes, is a span at least one column (7200 s / 700) wide
    # that holds the window's end time.
    unusable = table["time"][(table["flags"] & 4) != 0].to_numpy()
    spans = envelopes.spans("unusable")
    assert len(spans) == len(unusable) == 12
    for (begin, length), time in zip(spans, unusable):
        assert length >= 7200.0 / 700 - 1e-9 and begin <= time <= begin + length


def test_a_gap_breaks_the_lines_and_is_one_span():
    """Windows in a gap (state 3, NaN values) leave NaN in their columns, so lines break instead of joining
    the gap's sides, and the gap is drawn as one span even where columns outnumber the windows."""
    from quelvan.cli.plot import Envelopes

    table = next(_synthetic_chunks(1.0, chunk_seconds=60.0))  # 1200 windows, every 50 ms
    in_gap = (table["time"] > 20.0) & (table["time"] <= 30.0)
    table.loc[in_gap, "state"] = 3
    table.loc[in_gap, ["alpha", "inst_alpha", "quality_left"]] = np.nan
    envelopes = Envelopes(60.0, 2000)  # 30 ms columns: some hold no window
    envelopes.add(table)
    mean, times = envelopes.mean("alpha"), envelopes.times()
    assert np.all(np.isnan(mean[(times > 20.05) & (times < 29.95)]))
    assert not np.any(np.isnan(mean[(times < 19.95) | (times > 30.05)]))
    assert np.all(np.diff(times) > 0)
    [(begin, length)] = envelopes.spans("gap")
    assert begin == pytest.approx(20.0, abs=0.06) and begin + length == pytest.approx(30.0, abs=0.06)


@pytest.mark.parametrize("channels", [2, 64])
@pytest.mark.parametrize("suffix", [".svg", ".pdf", ".png"])
def test_the_figure_of_a_day_stays_small(tmp_path, suffix, channels):
    from quelvan.cli.analysis import AnalysisResult
    from quelvan.cli.plot import Envelopes, draw_figure

    envelopes = Envelopes(24 * 3600.0)
    for chunk in _synthetic_chunks(24.0, chunk_seconds=3600.0):
        for index in range(2, channels):
            chunk[f"quality_E{index}"] = chunk["quality_left"]
        envelopes.add(chunk)
    names = [f"E{index}" for index in range(channels)]
    summary = {"recording": "day.edf", "channels": names, "mode": "bipolar", "sampling_rate": 160.0,
               "duration_s": 24 * 3600.0}
    path = tmp_path / f"day{suffix}"
    draw_figure(AnalysisResult(table=None, summary=summary, figure=envelopes), path)
    assert 0 < path.stat().st_size < 2_000_000
    if suffix == ".svg":
        # The title names a few of many channels and their count, not all of them.
        assert ("E0, E1, E2, ... E63 (64 channels)" if channels == 64 else "E0, E1 (") in path.read_text()


def test_stream_writes_each_window_when_its_packet_arrives():
    import queue
    import threading

    rate, packet = 160, 10
    samples = pd.read_csv(DATA / "S001R02_repaired60s.csv", usecols=["O1", "O2"])[["O1", "O2"]].to_numpy()[:8 * rate]
    process = subprocess.Popen([sys.executable, "-m", "quelvan.cli", "stream", "--fs", str(rate), "--channels", "2",
                                "--bipolar"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True, bufsize=1)
    ends: queue.Queue[int] = queue.Queue()
    threading.Thread(target=lambda: [ends.put(json.loads(line)["end_sample"]) for line in process.stdout],
                     daemon=True).start()
    received: list[int] = []
    try:
        for first in range(0, len(samples), packet):
            process.stdin.write("".join(f"{a!r},{b!r}\n" for a, b in samples[first:first + packet].tolist()))
            process.stdin.flush()
            arrived = first + packet
            # Every window whose last sample is in the packets sent so far is written before the next packet:
            # the engine's windows end every 1/20 s (8 samples) from the first whole window of 2 s (320).
            due = [end for end in range(2 * rate, arrived + 1, rate // 20) if end not in received]
            while due:
                try:
                    end = ends.get(timeout=10)
                except queue.Empty:
                    pytest.fail(f"the window ending at sample {due[0]} was not written once sample {arrived} "
                                "had arrived")
                received.append(end)
                due = [d for d in due if d != end]
    finally:
        process.stdin.close()
        process.wait(timeout=60)
    assert process.returncode == 0


def test_the_progress_bar_on_a_terminal_names_every_stage_from_the_start(tmp_path):
    import fcntl
    import os
    import pty
    import struct
    import termios

    controller, terminal = pty.openpty()
    # A terminal of 80 columns, as a user's (a new pseudo-terminal has 0, on which tqdm draws nothing).
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    process = subprocess.Popen([sys.executable, "-m", "quelvan.cli", "analyze", EDF, "--bipolar", "O1", "O2",
                                "--stop", "10", "--out", tmp_path / "t.csv", "--plot", tmp_path / "f.png",
                                "--quiet"], stdout=subprocess.PIPE, stderr=terminal)
    os.close(terminal)
    shown = b""
    while True:
        try:
            data = os.read(controller, 4096)
        except OSError:  # the terminal closed with the command
            break
        if not data:
            break
        shown += data
    os.close(controller)
    assert process.wait(timeout=120) == 0
    # The stages in order, the first before the recording is opened.
    stages = [shown.find(stage) for stage in (b"opening", b"analysing", b"writing")]
    assert -1 not in stages and stages == sorted(stages), shown
