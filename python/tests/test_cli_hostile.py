"""The `quelvan` command against hostile files and careless command lines, run as a user runs it: it never
replaces an input or an existing file unasked, never hangs on a pipe or a runaway line, reads the text
layouts acquisition programs write, and fails with one line, the right exit status and nothing left behind."""
from __future__ import annotations

import json
import os
import pathlib
import signal
import subprocess
import sys

import numpy as np
import pytest

from test_cli import quelvan_command, read_table
from test_io import edf_bytes, write_samples

RATE = 160


def eeg(seconds: float, channels: int = 2, rate: int = RATE) -> np.ndarray:
    """Volts: a 10 Hz rhythm of 20 uV under 5 uV of noise."""
    n = int(round(seconds * rate))
    noise = np.random.default_rng(7).standard_normal((n, channels))
    return 20e-6 * np.sin(2 * np.pi * 10 * np.arange(n) / rate)[:, None] + 5e-6 * noise


def write_csv(path: pathlib.Path, seconds: float = 20, rate: int = RATE, **layout) -> pathlib.Path:
    write_samples(path, eeg(seconds, rate=rate), rate, **layout)
    return path


def listing(folder: pathlib.Path) -> dict[str, bytes]:
    return {p.name: p.read_bytes() for p in sorted(folder.iterdir()) if p.is_file() and not p.is_symlink()}


def assert_one_line_failure(result, status: int, message: str) -> None:
    assert result.returncode == status, result.stderr
    assert result.stderr.startswith("quelvan: ") and result.stderr.count("\n") == 1, result.stderr
    assert message in result.stderr, result.stderr
    assert result.stdout == ""


# Outputs that would destroy data: the recording itself (by another spelling, a symbolic or a hard link), an
# existing file, one file named twice. Each is refused before anything is read or written.
DATA_LOSS = {
    "the recording": (["--out", "x.csv"], "--out x.csv is the input x.csv"),
    "the recording as ./x.csv": (["--out", "./x.csv"], "is the input x.csv"),
    "the recording through ../": (["--out", "sub/../x.csv"], "is the input x.csv"),
    "a symbolic link to it": (["--out", "link.csv"], "--out link.csv is the input x.csv"),
    "a hard link to it": (["--out", "hard.csv"], "--out hard.csv is the input x.csv"),
    "the figure onto it": (["--plot", "link.png"], "--plot link.png is the input x.csv"),
    "an existing table": (["--out", "old.csv"], "--out old.csv exists: add --overwrite to replace it"),
    "an existing figure": (["--plot", "old.png"], "--plot old.png exists: add --overwrite"),
    "a folder": (["--out", "sub.csv"], "--out sub.csv is a folder"),
    "inside a file": (["--out", "old.csv/t.csv"], "old.csv is not a folder"),
    "a pipe": (["--out", "pipe.csv"], "pipe.csv is not a regular file"),
    "the sidecar onto the recording": (["--out", "side.csv"], "--out (its sidecar) side.csv.json is the input x.csv"),
    "an existing sidecar": (["--out", "new.csv"], "--out (its sidecar) new.csv.json exists: add --overwrite"),
}


@pytest.mark.parametrize("case", DATA_LOSS, ids=list(DATA_LOSS))
@pytest.mark.parametrize("overwrite", [False, True], ids=["", "--overwrite"])
def test_outputs_never_destroy_data(tmp_path, case, overwrite):
    options, message = DATA_LOSS[case]
    write_csv(tmp_path / "x.csv")
    (tmp_path / "link.csv").symlink_to("x.csv")
    (tmp_path / "link.png").symlink_to("x.csv")
    os.link(tmp_path / "x.csv", tmp_path / "hard.csv")
    (tmp_path / "old.csv").write_text("kept\n")
    (tmp_path / "old.png").write_bytes(b"kept")
    (tmp_path / "side.csv.json").symlink_to("x.csv")
    (tmp_path / "new.csv.json").write_text("{}\n")
    (tmp_path / "sub").mkdir()
    (tmp_path / "sub.csv").mkdir()
    os.mkfifo(tmp_path / "pipe.csv")
    before = listing(tmp_path)
    result = run_in(tmp_path, "analyze", "x.csv", *options, *(["--overwrite"] if overwrite else []))
    if overwrite and case.startswith("an existing"):
        assert result.returncode == 0, result.stderr
        table = options[1] if options[0] == "--out" else None
        written = {table, table + ".json"} if table else set()
        assert listing(tmp_path).keys() == before.keys() | written
        assert listing(tmp_path)["x.csv"] == before["x.csv"]
        return
    assert_one_line_failure(result, 2, message)
    assert listing(tmp_path) == before and sorted(os.listdir(tmp_path / "sub")) == []


def run_in(folder: pathlib.Path, *arguments: str) -> subprocess.CompletedProcess:
    """The command run in ``folder``, so that relative names are relative to it."""
    return subprocess.run([sys.executable, "-m", "quelvan.cli", *arguments], cwd=folder, capture_output=True,
                          text=True, timeout=120)


def test_batch_refuses_an_output_folder_that_is_a_file(tmp_path):
    recording = write_csv(tmp_path / "x.csv")
    before = recording.read_bytes()
    result = quelvan_command("batch", recording, "--out", recording / "tables")
    assert_one_line_failure(result, 2, f"--out: {recording} is not a folder")
    assert recording.read_bytes() == before and sorted(os.listdir(tmp_path)) == ["x.csv"]


def test_overwrite_replaces_a_table_and_new_folders_are_made_only_for_a_result(tmp_path):
    write_csv(tmp_path / "x.csv")
    table = tmp_path / "t.csv"
    table.write_text("old\n")
    assert quelvan_command("analyze", tmp_path / "x.csv", "--out", table, "--overwrite", "--quiet").returncode == 0
    assert len(read_table(table)) > 100
    # A failed run (here an unknown channel) makes none of the folders of its outputs.
    failed = quelvan_command("analyze", tmp_path / "x.csv", "--bipolar", "O1", "Q9",
                             "--out", tmp_path / "new" / "deeper" / "t.csv")
    assert failed.returncode == 2 and not (tmp_path / "new").exists()


@pytest.mark.skipif(os.geteuid() == 0, reason="root may write into any folder")
def test_an_unwritable_folder_is_refused_before_reading(tmp_path):
    write_csv(tmp_path / "x.csv")
    locked = tmp_path / "locked"
    locked.mkdir(mode=0o500)
    result = quelvan_command("analyze", tmp_path / "x.csv", "--out", locked / "t.csv")
    assert_one_line_failure(result, 1, "permission denied")


def fifo(path: pathlib.Path) -> pathlib.Path:
    os.mkfifo(path)
    return path


# Hostile files: each is refused at once with one line naming the fault (and the exit status of a failed run,
# 1, or of a usage mistake, 2), leaving no output behind.
HOSTILE = {
    "a pipe named .edf": (lambda tmp: [fifo(tmp / "x.edf")], 1, "x.edf is not a regular file (a pipe or a device)"),
    "a pipe named .csv": (lambda tmp: [fifo(tmp / "x.csv")], 1, "is not a regular file"),
    "a device": (lambda tmp: ["/dev/zero"], 1, "/dev/zero is not a regular file"),
    "a 13.5 MB line": (lambda tmp: [write_bytes(tmp / "long.csv", b"time_s,O1,O2\n0,1,2\n" + b"7" * 13_500_000)],
                       1, "long.csv, line 3, is longer than 131072 bytes"),
    "a binary file named .csv": (lambda tmp: [write_bytes(tmp / "bin.csv", bytes(range(256)) * 64)], 1,
                                 "bin.csv is not a text file"),
    "an EDF record of -1 s": (lambda tmp: [write_bytes(tmp / "x.edf", edf_bytes([("O1", 160), ("O2", 160)],
                                                                               record_seconds="-1"))],
                              1, "x.edf: its header gives data records of -1 s: a record must last more than 0 s"),
    "an EDF signal without samples": (lambda tmp: [write_bytes(tmp / "x.edf", edf_bytes([("O1", 160), ("O2", 0)]))],
                                      1, "its header gives signal 'O2' 0 samples per data record"),
    "EDF channels at two rates": (lambda tmp: [write_bytes(tmp / "x.edf", edf_bytes([("O1", 160), ("O2", 80)])),
                                               "--bipolar", "O1", "O2"],
                                  1, "x.edf holds channels at different rates (O2 at 80 Hz; others at 160 Hz): "
                                     "give --resample"),
    "--stop before the first window": (lambda tmp: [write_csv(tmp / "x.csv"), "--stop", "3"], 1,
                                       "x.csv: no window was analysed: the engine gives empty windows for its first "
                                       "4 s, and 3 s were read (from --start 0 s to --stop 3 s): analyse a longer"),
    "a recording of 3 s": (lambda tmp: [write_csv(tmp / "x.csv", 3)], 1, "no window was analysed"),
    # 20 s: the windows ending at 4 s, 4.05 s, ... 20 s.
    "only artifacts": (lambda tmp: [write_samples(tmp / "x.csv", 100 * eeg(20), RATE) or tmp / "x.csv"], 1,
                       "x.csv: no window was analysed: all 321 windows after the first 4 s were unusable"),
    "sampled at 64 Hz": (lambda tmp: [write_csv(tmp / "x.csv", rate=64)], 1,
                         "x.csv is sampled at 64 Hz: the engine's bands reach 50 Hz (gamma), which takes at least "
                         "100 Hz"),
    "--fs against the time column": (lambda tmp: [write_csv(tmp / "x.csv"), "--fs", "250"], 1,
                                     "x.csv: its time column 'time_s' gives 160 Hz, not 250 Hz: leave --fs out"),
    "a line of another width": (lambda tmp: [with_line(write_csv(tmp / "x.csv"), 1000, "6.24375,1e-6,2e-6,3e-6")],
                                1, "x.csv, line 1000, holds 4 cells, not 3: every line must hold one cell per column"),
    "a header alone": (lambda tmp: [write_bytes(tmp / "x.csv", b"time_s,O1,O2\n\n")], 1,
                       "x.csv holds no samples, only its header line"),
    "a bare table without --fs": (lambda tmp: [write_csv(tmp / "bare.csv", separator="\t", header=False)], 2,
                                  "bare.csv has no header line, so no time column: give its sampling rate with --fs"),
}


def with_line(path: pathlib.Path, number: int, text: str) -> pathlib.Path:
    """The file with its line ``number`` (from 1) replaced by ``text``."""
    lines = path.read_text().splitlines()
    lines[number - 1] = text
    path.write_text("\n".join(lines) + "\n")
    return path


def write_bytes(path: pathlib.Path, data: bytes) -> pathlib.Path:
    path.write_bytes(data)
    return path


@pytest.mark.parametrize("case", HOSTILE, ids=list(HOSTILE))
def test_hostile_files_fail_at_once_with_one_line_and_leave_nothing(tmp_path, case):
    make, status, message = HOSTILE[case]
    arguments = make(tmp_path)
    out = tmp_path / "out"
    before = sorted(os.listdir(tmp_path))
    result = quelvan_command("analyze", *arguments, "--out", out / "t.csv", "--plot", out / "f.png", timeout=60)
    assert_one_line_failure(result, status, message)
    assert sorted(os.listdir(tmp_path)) == before


def test_a_brainflow_file_is_analysed_with_its_rate_given(tmp_path):
    bare = write_csv(tmp_path / "brainflow.csv", separator="\t", header=False)
    named = write_csv(tmp_path / "named.csv")
    tables = []
    for path, channels in ((bare, ["1", "2"]), (named, ["O1", "O2"])):
        table = tmp_path / f"{path.stem}-windows.csv"
        result = quelvan_command("analyze", path, "--bipolar", *channels, "--fs", RATE, "--out", table, "--quiet")
        assert result.returncode == 0, result.stderr
        tables.append(read_table(table))
    assert len(tables[0]) > 100
    for column in ("end_sample", "state", "alpha", "quality_left"):
        assert tables[0][column].tolist() == tables[1][column].tolist(), column


def test_a_calibration_longer_than_the_recording_is_warned_of(tmp_path):
    result = quelvan_command("analyze", write_csv(tmp_path / "x.csv"), "--calibrate", "30", "--quiet")
    assert result.returncode == 0
    assert result.stderr == ("quelvan: warning: --calibrate 30 is longer than the 20 s read: the calibration "
                             "does not finish, and delta and the relative levels stay 0\n")


def stream_lines(samples: np.ndarray, rate: int = RATE, *, separator: str = ",", decimal: str = ".",
                 names: tuple[str, ...] = ("O1", "O2")) -> list[str]:
    """An acquisition program's lines: a header, then a time stamp and the values of each sample."""
    lines = [separator.join(("time_s",) + names)]
    for n, row in enumerate(samples.tolist()):
        lines.append(separator.join(repr(v).replace(".", decimal) for v in [n / rate] + row))
    return lines


def streamed(lines: list[str], *options) -> tuple[list[dict], str]:
    result = quelvan_command("stream", "--fs", RATE, "--bipolar", "--time-column", *options,
                             stdin="\n".join(lines) + "\n")
    assert result.returncode == 0, result.stderr
    return [json.loads(line) for line in result.stdout.splitlines()], result.stderr


def test_stream_skips_bad_lines_with_one_warning_and_a_count():
    lines = stream_lines(eeg(12))
    clean, stderr = streamed(lines, "--channels", "2")
    assert stderr == "" and clean[-1]["end_sample"] == 12 * RATE
    hostile = list(lines)
    # Each bad line replaces no sample: it comes between two.
    for position, bad in sorted([(300, "0.1,oops,2e-6"), (500, "0.2,1e-6"), (700, "0.3,nan,1e-6"),
                                 (900, "time_s,O1,O2"), (1100, "0.4," + "1" * 200_000 + ",2")], reverse=True):
        hostile.insert(position, bad)
    windows, stderr = streamed(hostile, "--channels", "2")
    assert stderr.splitlines() == [
        "quelvan: warning: input line 301 skipped: value 2 is 'oops', not a number; later bad lines are counted, "
        "not shown",
        "quelvan: warning: 5 bad input lines skipped (the first: line 301)"]
    assert windows == clean
    # Bytes that are not text are a bad line too.
    raw = ("\n".join(lines[:400]) + "\n").encode() + b"0.5,\xff\xfe,1e-6\n" + ("\n".join(lines[400:]) + "\n").encode()
    result = subprocess.run([sys.executable, "-m", "quelvan.cli", "stream", "--fs", str(RATE), "--bipolar",
                             "--time-column", "--channels", "2"], input=raw, capture_output=True, timeout=120)
    assert result.returncode == 0 and result.stderr.decode().splitlines()[-1].endswith("(the first: line 401)")
    assert [json.loads(line) for line in result.stdout.decode().splitlines()] == clean


def test_stream_picks_channels_by_name_in_any_dialect():
    samples = eeg(10, channels=3)
    expected, _ = streamed(stream_lines(samples[:, 1:]), "--channels", "2")
    for separator, decimal in ((",", "."), (";", ","), ("\t", ".")):
        lines = stream_lines(samples, separator=separator, decimal=decimal, names=("Fp1", "O1", "O2"))
        windows, stderr = streamed(lines, "--channels", "o1,O2")
        assert stderr == "" and windows == expected, (separator, decimal)


@pytest.mark.parametrize("options, stdin, status, message", [
    (["--channels", "O1,Q9"], "time_s,O1,O2\n0,1,2\n", 1, "the input's header has no channel 'Q9'"),
    (["--channels", "O1,O2"], "0,1,2\n", 1, "--channels names columns, but the input has no header line"),
    (["--channels", "3"], "time_s,O1,O2\n0,1,2\n", 1, "the header line names 3 columns, not 4"),
], ids=["unknown name", "names without a header", "header of another width"])
def test_stream_refuses_an_input_that_does_not_fit_its_channels(options, stdin, status, message):
    result = quelvan_command("stream", "--fs", RATE, "--time-column", *options, stdin=stdin)
    assert_one_line_failure(result, status, message)


def test_stream_refuses_to_read_its_own_output(tmp_path):
    samples = tmp_path / "samples.csv"
    samples.write_text("\n".join(stream_lines(eeg(6))) + "\n")
    before = samples.read_bytes()
    with open(samples, "rb") as source, open(samples, "ab") as sink:
        result = subprocess.run([sys.executable, "-m", "quelvan.cli", "stream", "--fs", str(RATE), "--channels", "2",
                                 "--time-column"], stdin=source, stdout=sink, stderr=subprocess.PIPE, text=True,
                                timeout=60)
    assert result.returncode == 2 and "standard output is the file standard input reads" in result.stderr
    assert samples.read_bytes() == before


def test_a_terminated_stream_says_so_in_one_line():
    process = subprocess.Popen([sys.executable, "-m", "quelvan.cli", "stream", "--fs", str(RATE), "--channels", "2"],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        process.stdin.write("\n".join(f"{a!r},{b!r}" for a, b in eeg(6).tolist()) + "\n")
        process.stdin.flush()
        assert json.loads(process.stdout.readline())["end_sample"] > 0  # running, input still open
        process.terminate()
        assert process.wait(timeout=60) == 128 + signal.SIGTERM
        assert process.stderr.read() == "quelvan: terminated\n"
    finally:
        process.kill()
        process.stdin.close()
