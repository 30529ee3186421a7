"""`quelvan batch`, run as a user runs it (a subprocess) on a corpus made from the bundled recordings, on
clusters listening on 127.0.0.1 only: tables equal to `quelvan analyze`, failed rows for broken files, a worker
killed mid-run, resuming, --force, Ctrl-C, a separately started cluster; and, in-process, the table layout and
a recording that kills every worker that analyses it."""
from __future__ import annotations

import contextlib
import csv
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import sys
import time

import psutil
import pytest

from quelvan.cli.analysis import RECORDING_SUFFIXES, analyze_file
from quelvan.cli.batch import DaskCluster
import quelvan.cli.corpus as corpus_module
from quelvan.cli.corpus import WORKER_ATTEMPTS, CorpusRun, find_recordings
from quelvan.cli.errors import UsageError
from quelvan.cli.options import CommandParser, add_analysis_options, analysis_options

DATA = pathlib.Path(__file__).resolve().parents[2] / "examples" / "data"
PHYSIONET = ["S001R01.edf", "S001R02_repaired60s.edf", "S001R01.csv", "S001R02_repaired60s.csv"]
ANALYSIS = ["--bipolar", "O1", "O2"]
#: Seconds any one command may take before the test fails (a hung cluster must not hang CI).
COMMAND_TIMEOUT = 120


def quelvan(*arguments: object, timeout: float = COMMAND_TIMEOUT) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-m", "quelvan.cli", *map(str, arguments)], capture_output=True,
                          text=True, timeout=timeout)


def start_quelvan(*arguments: object) -> subprocess.Popen:
    """The command in its own process group, as a shell runs a foreground job."""
    return subprocess.Popen([sys.executable, "-m", "quelvan.cli", *map(str, arguments)], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, start_new_session=True)


def read_summary(out: pathlib.Path) -> list[dict[str, str]]:
    with open(out / "summary.csv", newline="", encoding="utf-8") as file:
        return list(csv.DictReader(file))


def wait_until(condition, timeout: float, what: str) -> None:
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


def finished_rows(out: pathlib.Path) -> int:
    try:
        return len(read_summary(out))
    except (OSError, csv.Error):
        return 0


@contextlib.contextmanager
def time_limit(seconds: int):
    """Fails the test (instead of hanging) when the block takes longer than ``seconds``."""
    def expire(number, frame):
        raise TimeoutError(f"took more than {seconds} s")
    previous = signal.signal(signal.SIGALRM, expire)
    signal.alarm(seconds)
    try:
        yield
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, previous)


def truncated_edf(source: pathlib.Path, target: pathlib.Path, *, in_data: bool) -> None:
    """``source`` cut inside its header (the file ends before the signal descriptions do) or inside its data
    (half of it, as an interrupted copy leaves it)."""
    whole = source.read_bytes()
    header_bytes = int(whole[184:192])
    target.write_bytes(whole[: (header_bytes + len(whole)) // 2 if in_data else header_bytes // 2])


def csv_with_text_cell(source: pathlib.Path, target: pathlib.Path) -> None:
    """``source`` with one O1 sample (line 500) replaced by a word."""
    lines = source.read_text().splitlines(keepends=True)
    column = lines[0].rstrip("\n").split(",").index("O1")
    cells = lines[500].rstrip("\n").split(",")
    cells[column] = "n/a-electrode-off"
    lines[500] = ",".join(cells) + "\n"
    target.write_text("".join(lines))


@pytest.fixture(scope="module")
def corpus(tmp_path_factory) -> pathlib.Path:
    """The PhysioNet recordings (EDF and CSV, in two folders, one renamed), two truncated EDFs (cut in the
    header, cut in the data) and a CSV with a word in a sample cell."""
    root = tmp_path_factory.mktemp("corpus")
    (root / "runs").mkdir()
    (root / "subject1" / "broken").mkdir(parents=True)
    for name in PHYSIONET:
        shutil.copy(DATA / name, root / "runs" / name)
    shutil.copy(DATA / "S001R02_repaired60s.edf", root / "subject1" / "eyes_closed.edf")
    truncated_edf(DATA / "S001R01.edf", root / "subject1" / "broken" / "truncated.edf", in_data=False)
    truncated_edf(DATA / "S001R01.edf", root / "subject1" / "broken" / "cut_in_data.edf", in_data=True)
    csv_with_text_cell(DATA / "S001R01.csv", root / "subject1" / "broken" / "text_cell.csv")
    return root


GOOD = {  # recording (relative to the corpus) -> its table (relative to the output folder), the bundled file
    "runs/S001R01.edf": ("runs/S001R01.edf.csv", "S001R01.edf"),
    "runs/S001R01.csv": ("runs/S001R01.csv.csv", "S001R01.csv"),
    "runs/S001R02_repaired60s.edf": ("runs/S001R02_repaired60s.edf.csv", "S001R02_repaired60s.edf"),
    "runs/S001R02_repaired60s.csv": ("runs/S001R02_repaired60s.csv.csv", "S001R02_repaired60s.csv"),
    "subject1/eyes_closed.edf": ("subject1/eyes_closed.csv", "S001R02_repaired60s.edf"),
}
BAD = ["subject1/broken/cut_in_data.edf", "subject1/broken/text_cell.csv", "subject1/broken/truncated.edf"]


@pytest.fixture(scope="module")
def analyze_tables(corpus, tmp_path_factory) -> dict[str, bytes]:
    """The table `quelvan analyze` writes for each good recording (its bytes)."""
    out = tmp_path_factory.mktemp("analyze")
    by_file = {}
    for name in PHYSIONET:
        result = quelvan("analyze", DATA / name, *ANALYSIS, "--out", out / f"{name}.csv")
        assert result.returncode == 0, result.stderr
        by_file[name] = (out / f"{name}.csv").read_bytes()
    return {recording: by_file[bundled] for recording, (_, bundled) in GOOD.items()}


@pytest.fixture(scope="module")
def first_run(corpus, tmp_path_factory):
    out = tmp_path_factory.mktemp("batch") / "results"
    result = quelvan("batch", corpus, "--out", out, "--workers", 2, *ANALYSIS)
    return out, result


def test_local_cluster_gives_the_tables_of_analyze_and_failed_rows(corpus, first_run, analyze_tables):
    out, result = first_run
    assert result.returncode == 1, result.stderr  # some recordings failed
    assert "Traceback" not in result.stderr
    rows = {row["recording"]: row for row in read_summary(out)}
    assert sorted(rows) == sorted(str(corpus / name) for name in [*GOOD, *BAD])
    for recording, (table, _) in GOOD.items():
        row = rows[str(corpus / recording)]
        assert (row["status"], row["message"], row["table"], row["reused"]) == ("ok", "", table, "0")
        assert (out / table).read_bytes() == analyze_tables[recording], recording
        assert int(row["windows"]) == (out / table).read_bytes().count(b"\n") - 1
    for recording in BAD:
        row = rows[str(corpus / recording)]
        assert row["status"] == "failed" and row["table"] == "" and row["windows"] == ""
        assert row["message"] and "\n" not in row["message"]
        assert f"{corpus / recording}: failed: {row['message']}" in result.stderr
    assert "text_cell.csv" not in "".join(p.name for p in out.rglob("*"))
    assert not any(p.name.startswith(("truncated", "cut_in_data")) for p in out.rglob("*"))
    assert result.stdout.startswith("8 recordings: 5 ok (5 analysed), 3 failed\n")


def test_second_run_skips_what_is_done_and_force_recomputes(corpus, first_run, analyze_tables):
    out, _ = first_run
    tables = {recording: table for recording, (table, _) in GOOD.items()}
    stamps = {table: (out / table).stat().st_mtime_ns for table in tables.values()}
    again = quelvan("batch", corpus, "--out", out, "--workers", 2, *ANALYSIS)
    assert again.returncode == 1, again.stderr
    assert again.stdout.startswith("8 recordings: 5 ok (0 analysed, 5 reused from an earlier run), 3 failed "
                                   "(3 as in an earlier run: --retry-failed tries them again)\n")
    assert {table: (out / table).stat().st_mtime_ns for table in tables.values()} == stamps
    rows = read_summary(out)
    assert [row["reused"] for row in rows] == ["1"] * 8
    assert all(len(row["fingerprint"]) == 32 for row in rows)

    retried = quelvan("batch", corpus, "--out", out, "--workers", 2, *ANALYSIS, "--retry-failed")
    assert retried.stdout.startswith("8 recordings: 5 ok (0 analysed, 5 reused from an earlier run), 3 failed\n")
    assert sorted(row["recording"] for row in read_summary(out) if row["reused"] == "0") == \
        sorted(str(corpus / name) for name in BAD)

    forced = quelvan("batch", corpus, "--out", out, "--workers", 2, *ANALYSIS, "--force")
    assert forced.stdout.startswith("8 recordings: 5 ok (5 analysed), 3 failed\n"), forced.stderr
    for recording, table in tables.items():
        assert (out / table).stat().st_mtime_ns != stamps[table]
        assert (out / table).read_bytes() == analyze_tables[recording]


def options_of(*arguments: str):
    parser = CommandParser()
    add_analysis_options(parser)
    return analysis_options(parser.parse_args(list(arguments)))


def test_other_settings_another_library_or_a_changed_recording_need_new_tables(corpus, first_run, monkeypatch):
    out, _ = first_run
    recordings = find_recordings([corpus], out, RECORDING_SUFFIXES)
    touched = corpus / "runs" / "S001R01.csv"

    def pending(*arguments: str, retry_failed: bool = False) -> list[str]:
        return sorted(r.source.relative_to(corpus).as_posix() for r, _ in
                      CorpusRun(recordings, options_of(*arguments), out, retry_failed=retry_failed).pending)

    assert pending(*ANALYSIS) == []  # failures are remembered with their fingerprint
    assert pending(*ANALYSIS, retry_failed=True) == BAD
    assert pending(*ANALYSIS, "--stop", "30") == sorted([*GOOD, *BAD])
    times = touched.stat()
    os.utime(touched, ns=(times.st_atime_ns, times.st_mtime_ns + 1))
    try:
        assert pending(*ANALYSIS, retry_failed=True) == sorted([*BAD, "runs/S001R01.csv"])
    finally:
        os.utime(touched, ns=(times.st_atime_ns, times.st_mtime_ns))
    monkeypatch.setattr(corpus_module, "library_version", lambda: "0.0.1")
    assert pending(*ANALYSIS) == sorted([*GOOD, *BAD])


def test_a_worker_killed_mid_run_loses_no_recording(corpus, tmp_path, analyze_tables):
    corpus_copy = tmp_path / "corpus"
    for copy in range(3):  # enough work that a worker is busy when it is killed
        for recording in GOOD:
            target = corpus_copy / f"copy{copy}" / recording
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy(corpus / recording, target)
    out = tmp_path / "results"
    process = start_quelvan("batch", corpus_copy, "--out", out, "--workers", 2, *ANALYSIS)
    try:
        wait_until(lambda: finished_rows(out) >= 1, COMMAND_TIMEOUT, "the first result")
        workers = [child for child in psutil.Process(process.pid).children(recursive=True)
                   if "spawn_main" in " ".join(child.cmdline()) and "resource_tracker" not in " ".join(child.cmdline())]
        assert len(workers) == 2
        workers[0].kill()
        stdout, stderr = process.communicate(timeout=COMMAND_TIMEOUT)
    finally:
        process.kill()
    assert not workers[0].is_running()
    assert process.returncode == 0, stderr
    assert stdout.startswith("15 recordings: 15 ok (15 analysed), 0 failed\n")
    assert not (out / ".partial").exists()  # what the killed worker was writing is gone
    rows = read_summary(out)
    assert sorted(row["recording"] for row in rows) == sorted(
        str(corpus_copy / f"copy{copy}" / recording) for copy in range(3) for recording in GOOD)
    for row in rows:
        recording = pathlib.Path(row["recording"]).relative_to(corpus_copy).as_posix().split("/", 1)[1]
        assert row["status"] == "ok"
        assert (out / row["table"]).read_bytes() == analyze_tables[recording]


def test_ctrl_c_keeps_the_finished_tables_and_a_run_again_finishes(corpus, tmp_path, analyze_tables):
    out = tmp_path / "results"
    process = start_quelvan("batch", corpus / "runs", corpus / "subject1" / "eyes_closed.edf", "--out", out,
                            "--workers", 1, *ANALYSIS)
    try:
        wait_until(lambda: finished_rows(out) >= 1, COMMAND_TIMEOUT, "the first result")
        os.killpg(process.pid, signal.SIGINT)  # as a terminal does: to the command and its workers
        stdout, stderr = process.communicate(timeout=COMMAND_TIMEOUT)
    finally:
        process.kill()
    assert process.returncode == 130, stderr
    assert "Traceback" not in stderr and "interrupted" in stderr
    rows = read_summary(out)
    assert 1 <= len(rows) < len(GOOD), "interrupted after the first result, the run should not have finished"
    for row in rows:
        assert row["status"] == "ok" and (out / row["table"]).is_file()
    assert not (out / ".partial").exists()
    assert sorted(p.name for p in out.iterdir() if p.name.startswith(".")) == []

    again = quelvan("batch", corpus / "runs", corpus / "subject1" / "eyes_closed.edf", "--out", out,
                    "--workers", 1, *ANALYSIS)
    assert again.returncode == 0, again.stderr
    assert "reused from an earlier run" in again.stdout
    tables = {pathlib.Path(row["recording"]).relative_to(corpus).as_posix(): row["table"] for row in read_summary(out)}
    assert sorted(tables) == sorted(GOOD)
    for recording, table in tables.items():
        assert (out / table).read_bytes() == analyze_tables[recording]


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def test_a_separately_started_cluster_gives_the_same_tables_and_keeps_running(corpus, tmp_path, analyze_tables):
    from distributed import Client

    address = f"tcp://127.0.0.1:{free_port()}"
    scheduler = subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
                                  "--port", address.rsplit(":", 1)[1], "--no-dashboard"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=tmp_path)
    workers = subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_worker", address, "--nworkers", "2",
                                "--nthreads", "1", "--host", "127.0.0.1", "--no-dashboard"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=tmp_path)
    try:
        with time_limit(COMMAND_TIMEOUT):
            with Client(address, timeout=60) as client:
                client.wait_for_workers(2, timeout=60)
        out = tmp_path / "results"
        result = quelvan("batch", corpus, "--out", out, "--scheduler", address, *ANALYSIS)
        assert result.returncode == 1, result.stderr
        assert result.stdout.startswith("8 recordings: 5 ok (5 analysed), 3 failed\n")
        for recording, (table, _) in GOOD.items():
            assert (out / table).read_bytes() == analyze_tables[recording]
        with time_limit(COMMAND_TIMEOUT):  # the cluster is still there, with its workers
            with Client(address, timeout=30) as client:
                assert len(client.scheduler_info()["workers"]) == 2
        assert scheduler.poll() is None and workers.poll() is None
    finally:
        for process in (workers, scheduler):
            process.terminate()
        for process in (workers, scheduler):
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()


def analyse_or_die(path: pathlib.Path, options):
    """Stand-in for `analyze_file`: a recording named poison* kills the worker process analysing it."""
    if path.name.startswith("poison"):
        os._exit(1)
    return analyze_file(path, options)


def test_a_recording_that_kills_its_workers_is_failed_and_the_others_go_on(corpus, tmp_path, analyze_tables):
    folder = tmp_path / "corpus"
    folder.mkdir()
    shutil.copy(corpus / "runs" / "S001R01.csv", folder / "S001R01.csv")
    shutil.copy(corpus / "runs" / "S001R01.csv", folder / "poison.csv")
    out = tmp_path / "results"
    recordings = find_recordings([folder], out, RECORDING_SUFFIXES)
    options = options_of(*ANALYSIS)
    with time_limit(COMMAND_TIMEOUT), DaskCluster(None, 1) as cluster:
        totals = CorpusRun(recordings, options, out).run(cluster.client, analyse=analyse_or_die)
    assert (totals.computed, totals.failed) == (1, 1)
    rows = {pathlib.Path(row["recording"]).name: row for row in read_summary(out)}
    assert rows["poison.csv"]["status"] == "failed"
    assert f"died {WORKER_ATTEMPTS} times" in rows["poison.csv"]["message"]
    assert (out / rows["S001R01.csv"]["table"]).read_bytes() == analyze_tables["runs/S001R01.csv"]


@pytest.mark.parametrize("layout, inputs, out, expected", [
    # one folder: paths relative to it, suffix replaced, a name shared by two recordings keeps the suffixes
    ({"a/x.edf", "a/x.csv", "a/y.edf", "a/deep/z.bdf"}, ["a"], "out",
     {"a/x.edf": "x.edf.csv", "a/x.csv": "x.csv.csv", "a/y.edf": "y.csv", "a/deep/z.bdf": "deep/z.csv"}),
    # several inputs: relative to the folder holding them all; a file reached twice is taken once
    ({"site1/s1/r.edf", "site2/s1/r.edf"}, ["site1", "site2", "site2/s1/r.edf"], "out",
     {"site1/s1/r.edf": "site1/s1/r.csv", "site2/s1/r.edf": "site2/s1/r.csv"}),
    # a single file, whatever its suffix
    ({"a/notes.dat"}, ["a/notes.dat"], "out", {"a/notes.dat": "notes.csv"}),
    # hidden files and folders, other suffixes and the output folder inside an input are not searched
    ({"a/r.EDF", "a/.x.edf", "a/.cache/y.edf", "a/readme.md", "a/results/r.csv"}, ["a"], "a/results",
     {"a/r.EDF": "r.csv"}),
    # the output folder as an input, a missing input, a table over a recording: refused
    ({"a/r.edf"}, ["a"], "a", UsageError),
    ({"a/r.edf"}, ["a", "missing"], "out", UsageError),
    ({"o/x.csv"}, ["o/x.csv"], "o", UsageError),
])
def test_recordings_and_their_table_paths(tmp_path, monkeypatch, layout, inputs, out, expected):
    monkeypatch.chdir(tmp_path)
    for name in layout:
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text("time_s,O1\n0,1e-6\n" if name.endswith(".csv") else "")
    if expected is UsageError:
        with pytest.raises(UsageError):
            find_recordings([pathlib.Path(i) for i in inputs], pathlib.Path(out), RECORDING_SUFFIXES)
        return
    found = find_recordings([pathlib.Path(i) for i in inputs], pathlib.Path(out), RECORDING_SUFFIXES)
    assert {r.source.relative_to(tmp_path).as_posix(): r.table for r in found} == expected


@pytest.mark.parametrize("arguments, status, says", [
    (["--workers", "0"], 2, "--workers must be at least 1"),
    (["--workers", "2", "--scheduler", "tcp://127.0.0.1:1"], 2, "cannot be used with --scheduler"),
    (["--scheduler", "tcp://127.0.0.1:{port}"], 1, "cannot reach the Dask scheduler"),
])
def test_usage_and_cluster_errors_are_one_line(corpus, tmp_path, arguments, status, says):
    arguments = [a.format(port=free_port()) for a in arguments]
    result = quelvan("batch", corpus / "runs", "--out", tmp_path / "out", *ANALYSIS, *arguments)
    assert result.returncode == status
    assert result.stderr.count("\n") == 1 and result.stderr.startswith("quelvan: ") and says in result.stderr


@pytest.mark.parametrize("inputs, status, says", [
    (["missing-folder"], 2, "no such file or folder"),
    (["empty"], 1, "no recordings found"),
])
def test_inputs_without_recordings_are_one_line_errors(tmp_path, inputs, status, says):
    (tmp_path / "empty").mkdir()
    result = quelvan("batch", *[tmp_path / i for i in inputs], "--out", tmp_path / "out")
    assert (result.returncode, result.stderr.count("\n")) == (status, 1)
    assert says in result.stderr
