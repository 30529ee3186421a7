"""`quelvan live` run as a user runs it (a subprocess): BrainFlow's synthetic board, a replayed recording and
standard input; the table, the recording, the page's event stream, the terminal line, stops and refusals.
The streaming band-power analyser against the whole-recording one."""
from __future__ import annotations

import json
import os
import pathlib
import pty
import re
import select
import signal
import subprocess
import sys
import threading
import time
import urllib.request

import numpy as np
import pandas as pd
import pytest

import quelvan

DATA = pathlib.Path(__file__).resolve().parents[2] / "examples" / "data"
EYES_CLOSED_EDF = DATA / "S001R02_repaired60s.edf"
EYES_CLOSED_CSV = DATA / "S001R02_repaired60s.csv"
COMMAND = [sys.executable, "-m", "quelvan.cli", "live"]

needs_brainflow = pytest.mark.skipif(
    not __import__("importlib").util.find_spec("brainflow"), reason="BrainFlow (the [live] extra) is missing")


def live(*arguments, stdin=None, timeout=120) -> subprocess.CompletedProcess:
    return subprocess.run([*COMMAND, *map(str, arguments)], input=stdin, capture_output=True, text=True,
                          timeout=timeout)


def read_table(path: pathlib.Path) -> pd.DataFrame:
    return pd.read_csv(path, float_precision="round_trip", keep_default_na=False)


def start(*arguments, **keywords) -> subprocess.Popen:
    return subprocess.Popen([*COMMAND, *map(str, arguments)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, **keywords)


def page_url(process: subprocess.Popen) -> str:
    """The page's address, from the first line the command writes on standard error."""
    line = process.stderr.readline()
    match = re.match(r"live page: (http://\S+)", line)
    assert match, line
    return match.group(1)


@needs_brainflow
def test_synthetic_board_writes_the_windows_of_the_duration(tmp_path):
    table_path, record = tmp_path / "t.csv", tmp_path / "raw.fif"
    result = live("--board", "synthetic", "--duration", 10, "--out", table_path, "--record", record,
                  "--serve", "127.0.0.1:0")
    assert result.returncode == 0, result.stderr
    table = read_table(table_path)
    sidecar = json.loads(table_path.with_name("t.csv.json").read_text())
    rate = sidecar["sampling_rate"]
    step = rate // sidecar["engine"]["windows_per_second"]
    # Every window of the 10 s is there: one per step, the first once a window is stored, the last within a
    # step of the end (the window ending with the last sample waits for the sample after it).
    assert sidecar["samples"] == 10 * rate
    ends = table["end_sample"].to_numpy()
    np.testing.assert_array_equal(np.diff(ends), step)
    assert 10 * rate - step <= ends[-1] <= 10 * rate
    assert len(table) == sidecar["windows"] == (ends[-1] - ends[0]) // step + 1
    assert (table["state"] == 1).any()
    # 16 channels make a multi-channel engine with a quality and a band power per channel.
    channels = sidecar["channels"]
    assert len(channels) == 16 and sidecar["mode"] == "multi-channel"
    assert {f"quality_{c}" for c in channels} | {f"{c}_alpha" for c in channels} <= set(table.columns)
    # BrainFlow's microvolts arrive in volts: the synthetic board's EEG is tens of microvolts.
    import mne

    raw = mne.io.read_raw_fif(record, preload=True, verbose="error")
    assert raw.ch_names == channels and raw.n_times == 10 * rate
    assert 1e-6 < np.median(np.abs(raw.get_data())) < 1e-3
    assert re.search(r"sample to record: median [\d.]+ ms, 99th percentile [\d.]+ ms", result.stderr)


#: A fixed quality threshold (µV) for the comparisons with `quelvan analyze`.
THRESHOLD = "270"


def test_playback_gives_the_table_of_analyze_and_records_the_samples(tmp_path):
    """A recording replayed in packets of any size gives the rows of `quelvan analyze` on it at the same
    quality threshold (the engine's rows do not depend on the packets; analyze's default threshold is
    measured on the whole recording, which a live run cannot see), and --record keeps exactly the samples
    replayed."""
    analysed, replayed, record = tmp_path / "a.csv", tmp_path / "p.csv", tmp_path / "p.fif"
    result = subprocess.run([sys.executable, "-m", "quelvan.cli", "analyze", EYES_CLOSED_EDF, "--bipolar", "O1",
                             "O2", "--total-power-threshold", THRESHOLD, "--out", analysed, "--quiet"],
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    result = live("--board", "playback", EYES_CLOSED_EDF, "--bipolar", "O1", "O2", "--speed", 20,
                  "--total-power-threshold", THRESHOLD, "--out", replayed, "--record", record)
    assert result.returncode == 0, result.stderr
    assert "stopped by the end of playback" in result.stderr
    expected, table = read_table(analysed), read_table(replayed)
    pd.testing.assert_frame_equal(table[list(expected.columns)], expected)
    assert {"O1_alpha", "O1_beta", "O2_alpha", "O2_beta"} <= set(table.columns)
    import mne

    edf = mne.io.read_raw_edf(EYES_CLOSED_EDF, preload=True, verbose="error")
    mne.datasets.eegbci.standardize(edf)
    fif = mne.io.read_raw_fif(record, preload=True, verbose="error")
    assert fif.info["sfreq"] == edf.info["sfreq"]
    np.testing.assert_array_equal(fif.get_data(), edf.get_data(picks=["O1", "O2"]))


def test_standard_input_gives_the_rows_of_analyze(tmp_path):
    analysed, piped = tmp_path / "a.csv", tmp_path / "s.csv"
    subprocess.run([sys.executable, "-m", "quelvan.cli", "analyze", EYES_CLOSED_CSV, "--bipolar", "O1", "O2",
                    "--total-power-threshold", THRESHOLD, "--out", analysed, "--quiet"], check=True, timeout=120)
    result = live("--stdin", "--fs", 160, "--bipolar", "O1", "O2", "--total-power-threshold", THRESHOLD,
                  "--out", piped, stdin=EYES_CLOSED_CSV.read_text())
    assert result.returncode == 0, result.stderr
    expected, table = read_table(analysed), read_table(piped)
    pd.testing.assert_frame_equal(table[list(expected.columns)], expected)


@needs_brainflow
@pytest.mark.parametrize("stop", [signal.SIGINT, signal.SIGTERM], ids=["SIGINT", "SIGTERM"])
def test_a_stop_completes_the_outputs(tmp_path, stop):
    table_path = tmp_path / "t.csv"
    process = start("--board", "synthetic", "--out", table_path, "--serve", "127.0.0.1:0")
    url = page_url(process)
    with urllib.request.urlopen(url + "events", timeout=30) as events:  # wait for the first record
        for line in events:
            if line.startswith(b"event: record"):
                break
    process.send_signal(stop)
    _, errors = process.communicate(timeout=30)
    assert process.returncode == 0, errors
    assert f"stopped by {'Ctrl-C' if stop == signal.SIGINT else 'SIGTERM'}" in errors
    assert not list(tmp_path.glob(".*part*"))  # no temporary file left
    table = read_table(table_path)
    sidecar = json.loads(table_path.with_name("t.csv.json").read_text())
    assert len(table) == sidecar["windows"] >= 1
    assert table_path.read_text().endswith("\n")


def test_a_source_that_stops_sending_fails_after_the_timeout_keeping_the_table(tmp_path):
    table_path = tmp_path / "t.csv"
    process = start("--stdin", "--fs", 160, "--channels", 2, "--out", table_path, "--timeout", 1,
                    stdin=subprocess.PIPE)
    lines = EYES_CLOSED_CSV.read_text().splitlines()
    samples = [",".join(line.split(",")[6:9:2]) for line in lines[1:1601]]  # 10 s of O1, O2
    process.stdin.write("\n".join(samples) + "\n")
    process.stdin.flush()
    try:
        process.wait(timeout=60)  # standard input stays open: only the timeout ends the run
        errors = process.stderr.read()
    finally:
        process.stdin.close()
    assert process.returncode == 1
    assert errors.splitlines()[-1] == ("quelvan: standard input sent no samples for 1 s: check the board's "
                                       "power and connection (--timeout S waits longer)")
    assert len(read_table(table_path)) > 0


def test_a_pause_in_the_samples_marks_the_windows_it_falls_in(tmp_path):
    """Standard input pausing for 1 s after 10 s of samples: the windows holding the pause are gaps."""
    table_path = tmp_path / "t.csv"
    process = start("--stdin", "--fs", 160, "--channels", 2, "--out", table_path, stdin=subprocess.PIPE)
    lines = EYES_CLOSED_CSV.read_text().splitlines()
    samples = [",".join(line.split(",")[6:9:2]) + "\n" for line in lines[1:3201]]  # 20 s of O1, O2
    process.stdin.write("".join(samples[:1600]))
    process.stdin.flush()
    deadline = time.monotonic() + 60  # the command reads them (its table has rows), then nothing comes
    while not any(len(part.read_text().splitlines()) > 100 for part in tmp_path.glob(".t.*part.csv")):
        assert time.monotonic() < deadline and process.poll() is None
        time.sleep(0.05)
    time.sleep(1.5)
    process.stdin.write("".join(samples[1600:]))
    process.stdin.close()
    assert process.wait(timeout=60) == 0, process.stderr.read()
    table = read_table(table_path)
    window = 2 * 160
    spans = (table["end_sample"] > 1600) & (table["end_sample"] - window < 1600)
    np.testing.assert_array_equal(table["gap"].to_numpy(), spans.to_numpy().astype(int))
    assert spans.sum() > 10


@pytest.mark.parametrize("arguments, status, message", [
    ([], 2, "give a source"),
    (["--board", "playback"], 2, "--board playback takes the recording"),
    (["--board", "synthetic", "extra.edf"], 2, "takes no file"),
    (["--board", "no_such_headset"], 2, "BrainFlow knows no board 'no_such_headset'"),
    (["--board", "synthetic", "--channels", "Fz,XX"], 2, "has no channel 'XX'"),
    (["--board", "synthetic", "--out", "t.parquet"], 2, "live tables are CSV"),
    (["--board", "synthetic", "--record", "raw.edf"], 2, "name it .fif"),
    (["--board", "synthetic", "--serve", "localhost:http"], 2, "is not [HOST:]PORT"),
    (["--board", "synthetic", "--fs", "250"], 2, "--fs is for --stdin"),
    (["--stdin"], 2, "--stdin needs the sampling rate"),
    (["--board", "synthetic", "--speed", "4"], 2, "--speed is for --board playback"),
    (["--board", "playback", "missing.edf"], 1, "missing.edf"),
    (["--board", "cyton", "--serial-port", "/dev/no-such-port"], 1, "cannot start board cyton"),
    (["--board", "playback", str(EYES_CLOSED_CSV), "--bipolar", "O1", "O2", "--out", str(EYES_CLOSED_CSV)],
     2, "is the input"),
], ids=lambda value: None)
def test_refusals_are_one_line_with_the_right_status(tmp_path, arguments, status, message):
    if {"no_such_headset", "synthetic", "cyton"} & set(arguments):
        pytest.importorskip("brainflow")
    result = subprocess.run([*COMMAND, *arguments], capture_output=True, text=True, timeout=60, cwd=tmp_path)
    assert result.returncode == status, result.stderr
    assert len(result.stderr.splitlines()) == 1 and result.stderr.startswith("quelvan: ")
    assert message in result.stderr
    assert list(tmp_path.iterdir()) == []


@needs_brainflow
def test_viewers_get_the_history_then_the_records_then_the_end(tmp_path):
    """Two viewers at once, and one that connects after the end: history first, records as they come, and
    the end with its reason."""
    process = start("--board", "synthetic", "--duration", 8, "--serve", "127.0.0.1:0")
    url = page_url(process)
    page = urllib.request.urlopen(url, timeout=30).read().decode()
    assert "uPlot" in page and "<script src" not in page  # the plotting library is inside the page
    seen: dict[int, list[str]] = {0: [], 1: []}

    def watch(viewer: int) -> None:
        with urllib.request.urlopen(url + "events", timeout=30) as events:
            for line in events:
                if line.startswith(b"event: "):
                    seen[viewer].append(line[7:].strip().decode())
                    if seen[viewer][-1] == "end":
                        return

    viewers = [threading.Thread(target=watch, args=(i,)) for i in (0, 1)]
    for viewer in viewers:
        viewer.start()
    process.wait(timeout=60)
    for viewer in viewers:
        viewer.join(timeout=30)
    for events in seen.values():
        assert events[0] == "history" and events[-1] == "end" and events.count("record") >= 50
    assert process.returncode == 0


def test_terminal_line_shows_levels_quality_and_state():
    """On a terminal the command keeps one line up to date; the last one shows the replay's last window."""
    main, secondary = pty.openpty()
    process = subprocess.Popen([*COMMAND, "--board", "playback", EYES_CLOSED_EDF, "--bipolar", "O1", "O2",
                                "--speed", "20"], stdout=subprocess.DEVNULL, stderr=secondary)
    os.close(secondary)
    output = b""
    while True:
        ready, _, _ = select.select([main], [], [], 60)
        try:
            chunk = os.read(main, 65536) if ready else b""
        except OSError:  # the terminal closed
            chunk = b""
        if not chunk:
            break
        output += chunk
    assert process.wait(timeout=60) == 0
    shown = re.findall(r"\r +(\d+\.\d) s  L a\d\.\d\d b\d\.\d\d \| R a\d\.\d\d b\d\.\d\d  relax +\d+ att +\d+  "
                       r"q \d+/\d+  (?:analysed|held|empty)", output.decode())
    assert len(shown) > 3
    assert 59.0 <= float(shown[-1]) <= 60.0  # the last window of the minute replayed


@pytest.mark.parametrize("packet", [1, 7, 160, 1000])
def test_streaming_band_power_equals_the_whole_recording(packet):
    rng = np.random.default_rng(packet)
    samples = rng.normal(0, 20e-6, (3, 3000))
    expected = quelvan.bandpower(samples, 250, relative=True, step_seconds=0.5)
    with quelvan.BandPower(250, 3, relative=True, step_seconds=0.5) as analyser:
        parts = [analyser.push(samples[:, i:i + packet]) for i in range(0, samples.shape[1], packet)]
        assert analyser.pushed == samples.shape[1]
    streamed = pd.concat(parts, ignore_index=True)
    # Windows of 500 samples every 125, each channel's row in turn.
    np.testing.assert_array_equal(streamed["end_sample"], 500 + 125 * np.repeat(np.arange(len(expected) // 3), 3))
    pd.testing.assert_frame_equal(streamed.drop(columns="end_sample"), expected, check_dtype=False)


def test_streaming_band_power_refuses_bad_packets():
    with quelvan.BandPower(250, ["O1", "O2"]) as analyser:
        with pytest.raises(ValueError, match=r"shape \(2, n_times\)"):
            analyser.push(np.zeros((3, 10)))
        with pytest.raises(ValueError):
            analyser.push(np.full((2, 10), np.nan))
    with pytest.raises(ValueError, match="band 'alpha'"):
        quelvan.BandPower(250, 2, bands={"alpha": (13.0, 8.0)})


def test_help_names_the_sources_and_outputs():
    result = live("--help")
    assert result.returncode == 0 and result.stderr == ""
    assert result.stdout.startswith("usage: quelvan live")
    for option in ("--board", "--stdin", "--out", "--record", "--serve", "--duration", "--timeout"):
        assert option in result.stdout
