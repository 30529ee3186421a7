"""The `quelvan` command, run as a user runs it (a subprocess): tables equal to quelvan.analyze, figures that
are images of the asked format, one-line errors with the right exit status and nothing left behind, and
`stream` through a pipe giving the windows of `analyze`."""
from __future__ import annotations

import json
import pathlib
import re
import subprocess
import sys
import threading

import numpy as np
import pandas as pd
import pytest

import quelvan

DATA = pathlib.Path(__file__).resolve().parents[2] / "examples" / "data"
EYES_CLOSED_EDF = DATA / "S001R02_repaired60s.edf"
EYES_CLOSED_CSV = DATA / "S001R02_repaired60s.csv"
OPENBCI_TXT = DATA / "OpenBCI_GUI-v6-blinks-jawClench-alpha.txt"

ENGINE_COLUMNS = ["end_sample", "time", "state", "source", "flags", "delta", "theta", "alpha", "beta", "gamma",
                  "rel_beta", "rel_alpha", "inst_beta", "inst_alpha"]


def quelvan_command(*arguments, stdin: str | None = None, timeout: float = 120) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-m", "quelvan.cli", *map(str, arguments)], input=stdin,
                          capture_output=True, text=True, timeout=timeout)


def read_table(path: pathlib.Path) -> pd.DataFrame:
    return pd.read_csv(path, float_precision="round_trip", keep_default_na=False)


def assert_engine_columns_equal(table: pd.DataFrame, expected: pd.DataFrame) -> None:
    assert len(table) == len(expected)
    for column in ENGINE_COLUMNS:
        np.testing.assert_array_equal(table[column].to_numpy(), np.asarray(expected[column]), err_msg=column)


# The three bundled kinds of file, each with a channel choice, a span and a figure format. The expected table
# comes from quelvan.analyze on samples read here independently of quelvan.io (MNE, pandas, numpy).
def edf_samples():
    import mne

    raw = mne.io.read_raw_edf(EYES_CLOSED_EDF, preload=False, verbose="error")
    return raw.get_data(picks=["O1..", "O2.."], start=0, stop=30 * 160)


def csv_samples():
    return pd.read_csv(EYES_CLOSED_CSV, usecols=["O1", "Oz", "O2"])[["O1", "Oz", "O2"]].to_numpy()[20 * 160:50 * 160].T


def openbci_samples():
    columns = np.loadtxt(OPENBCI_TXT, comments="%", delimiter=",", skiprows=5, usecols=(7, 8), max_rows=40 * 250)
    return columns.T * 1e-6


CASES = {
    "edf": (EYES_CLOSED_EDF, ["--bipolar", "O1", "O2", "--stop", "30"], "png", edf_samples, 160,
            {"bipolar": True}, ["left_channel", "right_channel", "quality_left", "quality_right"]),
    "csv": (EYES_CLOSED_CSV, ["--channels", "O1,Oz,O2", "--start", "20", "--stop", "50"], "svg", csv_samples,
            160, {"bipolar": False, "channel_count": 3}, ["quality_O1", "quality_Oz", "quality_O2"]),
    "openbci": (OPENBCI_TXT, ["--bipolar", "EXG6", "EXG7", "--stop", "40"], "pdf", openbci_samples, 250,
                {"bipolar": True}, ["left_channel", "right_channel", "quality_left", "quality_right"]),
}


@pytest.mark.parametrize("case", CASES, ids=list(CASES))
def test_analyze_writes_the_table_of_quelvan_analyze_and_a_figure(tmp_path, case):
    recording, options, figure_format, samples, rate, keywords, extra_columns = CASES[case]
    table_path, figure_path = tmp_path / "out" / "windows.csv", tmp_path / "out" / f"figure.{figure_format}"
    result = quelvan_command("analyze", recording, *options, "--out", table_path, "--plot", figure_path)
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""

    table = read_table(table_path)
    assert list(table.columns) == ENGINE_COLUMNS + ["source_channel"] + extra_columns
    expected = quelvan.analyze(samples(), rate, **keywords)
    # The command's times are on the recording's axis: the CSV case starts at 20 s.
    expected["end_sample"] += 20 * rate if case == "csv" else 0
    expected["time"] = expected["end_sample"] / rate
    assert len(expected) > 100
    assert_engine_columns_equal(table, expected)
    # The analysed channel's name follows `source`; qualities are the detectors' 0..100 figures, 0 until the
    # detectors have judged a window.
    names = ["O1", "Oz", "O2"] if case == "csv" else (["O1", "O2"] if case == "edf" else ["EXG6", "EXG7"])
    assert all(name == (names[s] if s >= 0 else "") for s, name in zip(table["source"], table["source_channel"]))
    quality = table[[c for c in extra_columns if c.startswith("quality_")]].to_numpy()
    assert ((quality >= 0) & (quality <= 100)).all()
    assert (quality[table["state"].to_numpy() == 0] == 0).all()
    assert (quality[table["state"].to_numpy() == 1].max() > 0)

    # The summary names both files and the counts of the table.
    assert f"table: {table_path}" in result.stdout and f"figure: {figure_path}" in result.stdout
    assert f"windows: {len(table)} (analysed {(table['state'] == 1).sum()}" in result.stdout

    # The figure is an image of the asked format; nothing else is left in the folder.
    data = figure_path.read_bytes()
    if figure_format == "png":
        import matplotlib.image

        assert data.startswith(b"\x89PNG\r\n\x1a\n")
        assert matplotlib.image.imread(figure_path).ndim == 3
    elif figure_format == "svg":
        assert b"<svg" in data[:2000] and data.rstrip().endswith(b"</svg>")
    else:
        assert data.startswith(b"%PDF-") and data.rstrip().endswith(b"%%EOF")
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == sorted(
        [table_path.name, table_path.name + ".json", figure_path.name])


def test_json_summary_matches_the_table(tmp_path):
    table_path = tmp_path / "windows.csv"
    result = quelvan_command("analyze", EYES_CLOSED_CSV, "--bipolar", "O1", "O2", "--stop", "20", "--calibrate",
                             "4", "--out", table_path, "--json")
    assert result.returncode == 0, result.stderr
    summary = json.loads(result.stdout)
    table = read_table(table_path)
    analysed = table[table["state"] == 1]
    judged = table[table["state"].isin([1, 2])]
    assert summary["duration_s"] == 20.0 and summary["windows"] == len(table)
    assert (summary["analysed"], summary["held"], summary["empty"]) == (
        len(analysed), (table["state"] == 2).sum(), (table["state"] == 0).sum())
    assert summary["unusable"] == ((judged["flags"] & 4) != 0).sum()
    for band in ("delta", "theta", "alpha", "beta", "gamma"):
        assert summary[f"mean_{band}"] == pytest.approx(analysed[band].mean(), rel=1e-12)
    assert summary["mean_quality"] == pytest.approx(judged[["quality_left", "quality_right"]].to_numpy().mean())
    # The calibration of the first 4 s of analysed windows gives delta.
    assert summary["mean_delta"] > 0


@pytest.mark.parametrize("command", [[], ["analyze"], ["info"], ["stream"], ["filters"]],
                         ids=lambda c: c[0] if c else "main")
def test_help(command):
    result = quelvan_command(*command, "--help")
    assert result.returncode == 0 and result.stderr == ""
    assert result.stdout.startswith(f"usage: quelvan{' ' + command[0] if command else ''}")


def test_info_lists_channels_rate_duration_and_annotations(tmp_path):
    import mne

    raw = mne.io.read_raw_edf(EYES_CLOSED_EDF, preload=False, verbose="error")
    result = quelvan_command("info", EYES_CLOSED_EDF, "--json")
    assert result.returncode == 0 and result.stderr == ""
    info = json.loads(result.stdout)
    assert (info["sampling_rate"], info["samples"], info["duration_s"]) == (160.0, 9600, 60.0)
    assert [c["name"] for c in info["channels"]] == raw.ch_names
    assert {(c["type"], c["unit"], c["rate"]) for c in info["channels"]} == {("eeg", "V", 160.0)}
    assert [(a["onset"], a["duration"], a["description"]) for a in info["annotations"]] == list(
        zip(raw.annotations.onset, raw.annotations.duration, raw.annotations.description))
    # The text: a summary, a table of the channels (the names to give analyze), a table of the annotations.
    text = quelvan_command("info", EYES_CLOSED_EDF).stdout.splitlines()
    assert text[:4] == ["S001R02_repaired60s.edf: EDF (read by MNE)", "sampling rate: 160 Hz",
                        "duration: 60 s (9600 samples)", "channels: 64 (eeg 64)"]
    assert text[4].split() == ["name", "type", "unit", "rate_hz"] and text[5].split() == ["Fc5.", "eeg", "V", "160"]
    assert text[69] == f"annotations: {len(raw.annotations)}" and text[71].split()[2] == "T0"

    # A CSV in microvolts, and an EDF whose channels have their own rates.
    from test_io import edf_bytes, write_samples

    write_samples(tmp_path / "x.csv", np.zeros((500, 2)), 250)
    csv = json.loads(quelvan_command("info", tmp_path / "x.csv", "--json").stdout)
    assert csv["channels"] == [{"name": n, "type": "eeg", "unit": "V", "rate": 250.0} for n in ("O1", "O2")]
    assert (csv["format"], csv["duration_s"], csv["annotations"]) == (
        "CSV (comma-separated, decimal point, time column time_s)", 2.0, [])
    write_samples(tmp_path / "bare.csv", np.zeros((500, 2)), 250, separator=";", decimal=",", header=False)
    bare = json.loads(quelvan_command("info", tmp_path / "bare.csv", "--fs", "250", "--json").stdout)
    assert bare["format"] == ("CSV (semicolon-separated, decimal comma, no header: columns numbered from 0, "
                              "no time column)")
    assert [c["name"] for c in bare["channels"]] == ["0", "1", "2"]
    (tmp_path / "mixed.edf").write_bytes(edf_bytes([("O1", 160), ("Resp", 16)]))
    mixed = json.loads(quelvan_command("info", tmp_path / "mixed.edf", "--json").stdout)
    assert [(c["name"], c["rate"]) for c in mixed["channels"]] == [("O1", 160.0), ("Resp", 16.0)]


@pytest.fixture
def bad_files(tmp_path):
    (tmp_path / "untimed.csv").write_text("A,B\n" + "1e-6,2e-6\n" * 10)
    lines = [f"{n / 250:.3f},{1e-6 * (n % 7)},{-1e-6 * (n % 5)}" for n in range(20 * 250)]
    lines[12 * 250] = "12.000,0.5e-6,oops"  # 12 s into the recording
    (tmp_path / "bad-cell.csv").write_text("time_s,A,B\n" + "\n".join(lines) + "\n")
    (tmp_path / "cut.edf").write_bytes(EYES_CLOSED_EDF.read_bytes()[:700000])  # as `head -c 700000` cuts it
    return tmp_path


ERRORS = {
    "missing file": (["analyze", "{tmp}/nothing.edf", "--bipolar", "O1", "O2"], 1, "no such file"),
    "unknown channel": (["analyze", EYES_CLOSED_EDF, "--bipolar", "O1", "Q9"], 2, "has no channel 'Q9'"),
    "no time column, no --fs": (["analyze", "{tmp}/untimed.csv"], 2,
                                "no time column: give its sampling rate with --fs"),
    "non-numeric cell": (["analyze", "{tmp}/bad-cell.csv"], 1, "line 3002, column 'B' holds 'oops'"),
    "EDF cut in its data": (["analyze", "{tmp}/cut.edf", "--bipolar", "O1", "O2"], 1,
                            "cut.edf is truncated: its header announces 60 data records of 1 s, the file holds 33.0; "
                            "the recording is damaged or was not copied whole"),
    "conflicting channel options": (["analyze", EYES_CLOSED_CSV, "--bipolar", "O1", "O2", "--channels", "O1,O2"],
                                    2, "not allowed with argument --bipolar"),
    "stop before start": (["analyze", EYES_CLOSED_CSV, "--bipolar", "O1", "O2", "--start", "10", "--stop", "5"],
                          2, "--stop 5 is not after --start 10"),
    "units of an EDF": (["analyze", EYES_CLOSED_EDF, "--bipolar", "O1", "O2", "--units", "uV"], 2,
                        "leave --units out"),
    "settings the engine refuses": (["analyze", EYES_CLOSED_CSV, "--bipolar", "O1", "O2", "--skip-seconds", "9"],
                                    2, "the engine refuses these settings at 160 Hz"),
    "many channels, none chosen": (["analyze", EYES_CLOSED_CSV], 2, "choose two with --bipolar LEFT RIGHT"),
    "table format": (["analyze", EYES_CLOSED_CSV, "--bipolar", "O1", "O2", "--out", "{tmp}/out/t.xlsx"], 2,
                     "name it .csv"),
    "figure format": (["analyze", EYES_CLOSED_CSV, "--bipolar", "O1", "O2", "--plot", "{tmp}/out/f.jpg"], 2,
                      "name it .png, .svg or .pdf"),
    "stream --bipolar with 3 channels": (["stream", "--fs", "250", "--channels", "3", "--bipolar"], 2,
                                         "--bipolar needs two channels (left and right), not 3"),
    "stream below the rate of the bands": (["stream", "--fs", "64", "--channels", "2"], 2,
                                           "--fs 64: the engine's bands reach 50 Hz (gamma)"),
    "butterworth band without HIGH": (["filters", "--butterworth", "BP", "3", "250", "8"], 2, "needs both edges"),
    "unknown subcommand": (["analyse"], 2, "invalid choice: 'analyse'"),
    "info of a missing file": (["info", "{tmp}/nothing.edf"], 1, "no such file"),
    "info of a CSV without its rate": (["info", "{tmp}/untimed.csv"], 2, "no time column"),
}


@pytest.mark.parametrize("case", ERRORS, ids=list(ERRORS))
def test_errors_are_one_line_with_the_right_status_and_leave_nothing(bad_files, case):
    arguments, status, message = ERRORS[case]
    out = bad_files / "out"
    arguments = [str(a).replace("{tmp}", str(bad_files)) for a in arguments]
    if arguments[0] == "analyze" and "--out" not in arguments and "--plot" not in arguments:
        arguments += ["--out", str(out / "windows.csv"), "--plot", str(out / "figure.png")]
    result = quelvan_command(*arguments, stdin="")
    assert result.returncode == status, result.stderr
    assert result.stderr.count("\n") == 1 and result.stderr.startswith("quelvan: "), result.stderr
    assert message in result.stderr
    assert "Traceback" not in result.stderr and result.stdout == ""
    assert not out.exists() or list(out.iterdir()) == []


def stream_input(samples: np.ndarray, rate: int) -> str:
    # As an acquisition program would write them: a header, then a time stamp and the values of each sample.
    lines = ["time_s,O1,O2"] + [f"{n / rate:.7f},{a!r},{b!r}" for n, (a, b) in enumerate(samples.tolist())]
    return "\n".join(lines) + "\n"


def test_stream_through_a_pipe_gives_the_windows_of_analyze(tmp_path):
    samples = pd.read_csv(EYES_CLOSED_CSV, usecols=["O1", "O2"])[["O1", "O2"]].to_numpy()[:25 * 160]
    table_path = tmp_path / "windows.csv"
    # The engine handles a window once a sample after it is stored: the stream writes the window that ends
    # with its last sample at the end of the input, as analyze does when one more sample follows.
    # One threshold for both (analyze measures its own on the whole recording by default).
    analyzed = quelvan_command("analyze", EYES_CLOSED_CSV, "--bipolar", "O1", "O2", "--stop", (25 * 160 + 1) / 160,
                               "--out", table_path, "--quiet", "--total-power-threshold", "102")
    assert analyzed.returncode == 0, analyzed.stderr
    streamed = quelvan_command("stream", "--fs", "160", "--channels", "2", "--bipolar", "--time-column",
                               "--total-power-threshold", "102", stdin=stream_input(samples, 160))
    assert streamed.returncode == 0, streamed.stderr
    windows = pd.DataFrame([json.loads(line) for line in streamed.stdout.splitlines()])
    table = read_table(table_path)
    assert windows["end_sample"].iloc[-1] == 25 * 160
    assert_engine_columns_equal(windows, table)
    for column in ["source_channel", "quality_left", "quality_right"]:
        assert list(windows[column]) == list(table[column]), column
    # Each window carries the time stamp of its last sample, as the input wrote it.
    assert list(windows["timestamp"]) == [float(f"{(end - 1) / 160:.7f}") for end in windows["end_sample"]]


def test_stream_answers_before_the_input_ends():
    samples = pd.read_csv(EYES_CLOSED_CSV, usecols=["O1", "O2"])[["O1", "O2"]].to_numpy()[:6 * 160]
    process = subprocess.Popen([sys.executable, "-m", "quelvan.cli", "stream", "--fs", "160", "--channels", "2",
                                "--bipolar"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True, bufsize=1)
    try:
        for left, right in samples.tolist():
            process.stdin.write(f"{left!r},{right!r}\n")
        process.stdin.flush()
        first = []
        reader = threading.Thread(target=lambda: first.append(process.stdout.readline()), daemon=True)
        reader.start()
        reader.join(timeout=60)
        # Six seconds of samples make windows; one arrived while standard input is still open.
        assert first and json.loads(first[0])["end_sample"] > 0
        assert process.poll() is None
    finally:
        process.stdin.close()
        process.wait(timeout=60)
    assert process.returncode == 0


def test_filters_lists_the_bank_and_prints_a_design_the_library_reads_back():
    listing = quelvan_command("filters")
    assert listing.returncode == 0, listing.stderr
    lines = listing.stdout.splitlines()
    assert lines[0].split() == ["type", "rate_hz", "frequency_hz"]
    assert len(lines) - 1 == len(quelvan.bank()) == 156
    at_250 = quelvan_command("filters", "--rate", "250", "--type", "BS")
    assert at_250.returncode == 0 and all(line.split()[:2] == ["BS", "250"] for line in at_250.stdout.splitlines()[1:])

    # Each printed design is the library's own text, and read back it filters bit for bit as the design does.
    signal = np.random.default_rng(3).standard_normal(2000).cumsum()
    for kind, order, rate, *edges in [("BP", 3, 250, 8, 13), ("HP", 5, 160, 1), ("BS", 8, 1000, 45, 55)]:
        design = quelvan_command("filters", "--butterworth", kind, order, rate, *edges)
        assert design.returncode == 0, design.stderr
        assert design.stdout.startswith("K = ") and "Term 1:" in design.stdout
        designed = quelvan.Filter.butterworth(kind, order, rate, *edges)
        assert design.stdout == designed.coefficient_text()
        np.testing.assert_array_equal(quelvan.Filter(design.stdout).filter(signal), designed.filter(signal))
    # The third-order low-pass at 30 Hz for 250 Hz is the bank's, whose text is in the library's sources.
    bank_text = (pathlib.Path(__file__).resolve().parents[2] / "src" / "filters" / "preinstalled" / "resources"
                 / "LP_30_250.dat").read_text()
    printed = quelvan_command("filters", "--butterworth", "LP", "3", "250", "30").stdout
    number = r"-?[0-9]*\.?[0-9]+(?:e[-+]?[0-9]+)?\.?"
    assert re.sub(number, "#", printed).split() == re.sub(number, "#", bank_text).split()
    np.testing.assert_allclose([float(n) for n in re.findall(number, printed)],
                               [float(n) for n in re.findall(number, bank_text)], rtol=1e-14)


def test_parquet_tables_need_pyarrow(tmp_path):
    import importlib.util

    csv_path, parquet_path = tmp_path / "windows.csv", tmp_path / "windows.parquet"
    common = ["analyze", EYES_CLOSED_CSV, "--bipolar", "O1", "O2", "--stop", "10", "--quiet"]
    result = quelvan_command(*common, "--out", parquet_path)
    if importlib.util.find_spec("pyarrow") is None:
        assert result.returncode == 2 and "writing Parquet needs pyarrow" in result.stderr
        assert list(tmp_path.iterdir()) == []
    else:
        assert result.returncode == 0, result.stderr
        assert quelvan_command(*common, "--out", csv_path).returncode == 0
        pd.testing.assert_frame_equal(pd.read_parquet(parquet_path), read_table(csv_path), check_dtype=False)


def test_outputs_are_put_in_place_together_and_only_when_complete(tmp_path):
    from quelvan.cli.outputs import Outputs

    table, figure = tmp_path / "table.csv", tmp_path / "new" / "deeper" / "figure.png"
    table.write_text("first")
    with pytest.raises(RuntimeError):
        with Outputs() as outputs:
            outputs.stage(table).write_text("second")
            outputs.stage(figure).write_text("half")
            raise RuntimeError("stopped while writing")
    # The earlier file stays whole; no temporary file and no folder made for the outputs is left.
    assert table.read_text() == "first" and [p.name for p in tmp_path.iterdir()] == ["table.csv"]
    with Outputs() as outputs:
        staged = outputs.stage(figure)
        assert staged.parent == figure.parent and staged.suffix == ".png" and not figure.exists()
        staged.write_text("drawn")
        outputs.stage(table).write_text("second")
    assert (table.read_text(), figure.read_text()) == ("second", "drawn")
    assert sorted(p.name for p in figure.parent.iterdir()) == ["figure.png"]
