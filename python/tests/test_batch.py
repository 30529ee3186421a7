"""`quelvan batch`, run as a user runs it (a subprocess) on a corpus made from the bundled recordings, on
clusters listening on 127.0.0.1 only: tables equal to `quelvan analyze`, failed rows for broken files, a worker
killed mid-run, resuming, --force, Ctrl-C, a separately started cluster; and, in-process, the table layout and
a recording that kills every worker that analyses it."""
from __future__ import annotations

import contextlib
import csv
import json
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import sys
import time

from typing import Any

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
        sidecar = json.loads((out / (table + ".json")).read_text())
        assert sidecar["Sources"][0]["Path"] == str(corpus / recording)
        assert sidecar["Table"]["Rows"] == int(row["windows"])
        assert sidecar["GeneratedBy"][0]["CommandLine"].startswith("quelvan batch ")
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


@pytest.mark.parametrize("send, status, says", [
    (lambda pid: os.killpg(pid, signal.SIGINT), 130, "interrupted"),  # Ctrl-C: to the command and its workers
    (lambda pid: os.kill(pid, signal.SIGTERM), 143, "terminated"),  # a service manager or `kill`: the command
], ids=["ctrl-c", "sigterm"])
def test_a_stop_keeps_the_finished_tables_and_a_run_again_finishes(corpus, tmp_path, analyze_tables, send, status,
                                                                   says):
    out = tmp_path / "results"
    process = start_quelvan("batch", corpus / "runs", corpus / "subject1" / "eyes_closed.edf", "--out", out,
                            "--workers", 1, *ANALYSIS)
    try:
        wait_until(lambda: finished_rows(out) >= 1, COMMAND_TIMEOUT, "the first result")
        send(process.pid)
        stdout, stderr = process.communicate(timeout=COMMAND_TIMEOUT)
    finally:
        process.kill()
    assert process.returncode == status, stderr
    assert "Traceback" not in stderr and says in stderr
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


@contextlib.contextmanager
def external_cluster(folder: pathlib.Path, workers: int = 2, python: str = sys.executable, **user: Any):
    """A scheduler and ``workers`` single-threaded workers started as a user starts them, on 127.0.0.1; yields
    (address, scheduler process, workers process). ``user``: the processes' user, group, umask and environment
    (subprocess.Popen's keywords)."""
    from distributed import Client

    address = f"tcp://127.0.0.1:{free_port()}"
    scheduler = subprocess.Popen([python, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
                                  "--port", address.rsplit(":", 1)[1], "--no-dashboard"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=folder, **user)
    processes = subprocess.Popen([python, "-m", "distributed.cli.dask_worker", address, "--nworkers",
                                  str(workers), "--nthreads", "1", "--host", "127.0.0.1", "--no-dashboard"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=folder, **user)
    try:
        with time_limit(COMMAND_TIMEOUT):
            with Client(address, timeout=60) as client:
                client.wait_for_workers(workers, timeout=60)
        yield address, scheduler, processes
    finally:
        for process in (processes, scheduler):
            process.terminate()
        for process in (processes, scheduler):
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()


def test_a_separately_started_cluster_gives_the_same_tables_and_keeps_running(corpus, tmp_path, analyze_tables):
    from distributed import Client

    with external_cluster(tmp_path) as (address, scheduler, workers):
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


def test_a_lost_scheduler_ends_the_run_with_the_finished_tables(corpus, tmp_path, analyze_tables):
    folder = tmp_path / "corpus"
    for copy in range(6):
        (folder / f"copy{copy}").mkdir(parents=True)
        shutil.copy(corpus / "runs" / "S001R01.edf", folder / f"copy{copy}" / "S001R01.edf")
    out = tmp_path / "results"
    with external_cluster(tmp_path, workers=1) as (address, scheduler, _):
        process = start_quelvan("batch", folder, "--out", out, "--scheduler", address, *ANALYSIS)
        try:
            wait_until(lambda: finished_rows(out) >= 1, COMMAND_TIMEOUT, "the first result")
            scheduler.kill()
            stdout, stderr = process.communicate(timeout=COMMAND_TIMEOUT)
        finally:
            process.kill()
    assert process.returncode == 1, stderr
    assert stderr.count("\n") == 1 and "lost the Dask scheduler" in stderr, stderr
    rows = read_summary(out)
    assert 1 <= len(rows) < 6 and f"{len(rows)} ok" in stdout and "not finished" in stdout
    for row in rows:
        assert row["status"] == "ok" and (out / row["table"]).read_bytes() == analyze_tables["runs/S001R01.edf"]


def analyse_or_die(path: pathlib.Path, options, **keywords):
    """Stand-in for `analyze_file`: a recording named poison* kills the worker process analysing it."""
    if path.name.startswith("poison"):
        os._exit(1)
    return analyze_file(path, options, **keywords)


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


def edf_with_other_samples(source: pathlib.Path, target: pathlib.Path) -> None:
    """``source`` with the bytes of its first data records reversed: the same size and header, other samples."""
    whole = bytearray(source.read_bytes())
    start = int(whole[184:192])
    whole[start:start + 20000] = whole[start:start + 20000][::-1]
    target.write_bytes(bytes(whole))


@pytest.fixture
def two_subjects(tmp_path) -> tuple[pathlib.Path, pathlib.Path]:
    """Two folders A/sub01 and B/sub01, each with a run1.edf of the same size and time stamp but other samples
    (as unpacking two archives of equal-length recordings leaves them)."""
    first, second = tmp_path / "A" / "sub01" / "run1.edf", tmp_path / "B" / "sub01" / "run1.edf"
    for path in (first, second):
        path.parent.mkdir(parents=True)
    shutil.copy(DATA / "S001R01.edf", first)
    edf_with_other_samples(DATA / "S001R01.edf", second)
    stamp = first.stat().st_mtime_ns
    for path in (first, second):
        os.utime(path, ns=(stamp, stamp))
    assert first.stat().st_size == second.stat().st_size and first.read_bytes() != second.read_bytes()
    return first, second


def analyze_table(recording: pathlib.Path, out: pathlib.Path) -> bytes:
    result = quelvan("analyze", recording, *ANALYSIS, "--out", out)
    assert result.returncode == 0, result.stderr
    return out.read_bytes()


def test_two_recordings_of_equal_size_and_time_never_share_a_table(two_subjects, tmp_path):
    first, second = two_subjects
    expected = {path: analyze_table(path, tmp_path / f"{path.parts[-3]}.csv") for path in two_subjects}
    assert expected[first] != expected[second]
    out = tmp_path / "results"

    one = quelvan("batch", first.parent, "--out", out, *ANALYSIS)
    assert one.returncode == 0, one.stderr
    summary = (out / "summary.csv").read_bytes()
    for extra in ([], ["--force"]):  # the other subject into the same folder: refused, naming both recordings
        other = quelvan("batch", second.parent, "--out", out, *ANALYSIS, *extra)
        assert other.returncode == 2 and other.stderr.count("\n") == 1, other.stderr
        assert str(first) in other.stderr and str(second) in other.stderr
        assert (out / "run1.csv").read_bytes() == expected[first]
        assert (out / "summary.csv").read_bytes() == summary

    both = quelvan("batch", first.parent.parent, second.parent.parent, "--out", tmp_path / "both", *ANALYSIS)
    assert both.returncode == 0, both.stderr
    for path in two_subjects:
        assert (tmp_path / "both" / path.parts[-3] / "sub01" / "run1.csv").read_bytes() == expected[path]


def listening_addresses(process: psutil.Process) -> set[tuple[str, int, int]]:
    """(address, port, pid) of every listening TCP socket of ``process`` and its descendants."""
    found = set()
    for member in [process, *process.children(recursive=True)]:
        with contextlib.suppress(psutil.Error):
            for connection in member.connections(kind="inet"):
                if connection.status == psutil.CONN_LISTEN:
                    found.add((connection.laddr.ip, connection.laddr.port, member.pid))
    return found


def test_the_local_cluster_listens_on_loopback_only(corpus, tmp_path):
    import ipaddress

    out = tmp_path / "results"
    process = start_quelvan("batch", corpus / "runs", "--out", out, "--workers", 2, *ANALYSIS)
    seen: set[tuple[str, int, int]] = set()
    try:
        parent = psutil.Process(process.pid)
        while process.poll() is None:
            with contextlib.suppress(psutil.Error):
                seen |= listening_addresses(parent)
            time.sleep(0.05)
        stdout, stderr = process.communicate(timeout=COMMAND_TIMEOUT)
    finally:
        process.kill()
    assert process.returncode == 0, stderr
    # the scheduler, and for each worker: its nanny, its worker, the worker's HTTP server
    assert len({pid for _, _, pid in seen}) >= 3 and len(seen) >= 1 + 3 * 2, seen
    assert all(ipaddress.ip_address(address).is_loopback for address, _, _ in seen), seen


EDF = DATA / "S001R01.edf"
CSV = DATA / "S001R01.csv"


@pytest.fixture
def bids_corpus(tmp_path, analyze_tables) -> pathlib.Path:
    """A BIDS-like dataset: subjects' tables, notes, derivatives/ and sourcedata/ with recordings of their own,
    a subject folder reached through a link (and a link looping back to the dataset), the tables of an
    earlier `quelvan analyze` inside it, and an unreadable CSV recording."""
    root = tmp_path / "dataset"
    files = {
        "participants.tsv": "participant_id\tage\nsub-01\t30\n",
        "participants.csv": "participant_id,age\nsub-01,30\n",
        "participants.json": "{}",
        "README.txt": "Resting state, eyes open then closed.\n",
        "sub-01/eeg/notes.txt": "electrode O2 loose after 10 min\n",
        "sub-01/eeg/sub-01_channels.tsv": "name\ttype\nO1\tEEG\n",
        "old-results/S001R01.csv": analyze_tables["runs/S001R01.csv"].decode(),
    }
    for name, text in files.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_text(text)
    copies = {"sub-01/eeg/sub-01_task-rest_eeg.edf": EDF, "derivatives/clean/sub-01_eeg.edf": EDF,
              "sourcedata/sub-01.edf": EDF, "sub-01/eeg/sub-01_task-closed_eeg.csv": CSV}
    for name, source in copies.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(source, root / name)
    elsewhere = tmp_path / "second-disk" / "sub-02" / "eeg"
    elsewhere.mkdir(parents=True)
    shutil.copy(EDF, elsewhere / "sub-02_task-rest_eeg.edf")
    (root / "sub-02").symlink_to(elsewhere.parent, target_is_directory=True)
    (root / "sub-01" / "eeg" / "dataset").symlink_to(root, target_is_directory=True)
    return root


BIDS_RECORDINGS = ["sub-01/eeg/sub-01_task-closed_eeg.csv", "sub-01/eeg/sub-01_task-rest_eeg.edf",
                   "sub-02/eeg/sub-02_task-rest_eeg.edf"]


def test_a_bids_dataset_gives_exactly_its_recordings_with_the_umask(bids_corpus, tmp_path):
    out = bids_corpus / "derivatives" / "quelvan"  # where BIDS puts results: inside the dataset
    (out / ".partial").mkdir(parents=True)  # what a killed run left
    (out / ".partial" / "0123.csv").write_text("half a table")
    (out / ".summary.csv.0123.partial").write_text("half a summary")
    result = subprocess.run([sys.executable, "-m", "quelvan.cli", "batch", str(bids_corpus), "--out", str(out),
                             "--workers", "1", *ANALYSIS], capture_output=True, text=True, timeout=COMMAND_TIMEOUT,
                            umask=0o002)
    assert result.returncode == 0, result.stderr
    rows = read_summary(out)
    assert [pathlib.Path(row["recording"]).relative_to(bids_corpus).as_posix() for row in rows] == BIDS_RECORDINGS
    assert sorted(p.name for p in out.iterdir() if p.name.startswith(".")) == []
    written = [p for p in out.rglob("*")]
    assert {p.name for p in written if p.is_file()} >= {"summary.csv", "sub-01_task-rest_eeg.csv",
                                                        "sub-01_task-rest_eeg.csv.fingerprint.json"}
    for path in written:  # group-writable as the umask says: another user of the group resumes the run
        assert path.stat().st_mode & 0o777 == (0o775 if path.is_dir() else 0o664), path


LAB_GROUP, WORKERS_USER, CLIENT_USER = 61000, 61001, 61002  # ids without a name: nothing to create or remove


def as_lab_member(uid: int, home: pathlib.Path, python_path: str) -> dict[str, Any]:
    """subprocess keywords that run a process as user ``uid`` of the lab's group, umask 002."""
    environment = {**os.environ, "HOME": str(home), "PYTHONPATH": python_path}
    return dict(user=uid, group=LAB_GROUP, extra_groups=[LAB_GROUP], umask=0o002, env=environment)


@pytest.mark.skipif(not hasattr(os, "geteuid") or os.geteuid() != 0, reason="runs processes as other users (root)")
def test_workers_and_client_as_two_users_of_a_group_resume_each_others_runs():
    import sysconfig
    import tempfile

    # A shared lab folder (set-group-ID, group-writable) outside the test's private temporary folder.
    base = pathlib.Path(tempfile.mkdtemp(prefix="quelvan-lab-", dir="/tmp"))
    try:
        base.chmod(0o755)
        lab = base / "lab"
        lab.mkdir()
        os.chown(lab, 0, LAB_GROUP)
        lab.chmod(0o2775)
        (lab / "corpus").mkdir()
        for name in ("S001R01.edf", "S001R02_repaired60s.edf"):
            shutil.copy(DATA / name, lab / "corpus" / name)
        homes = {}
        for uid in (WORKERS_USER, CLIENT_USER):
            homes[uid] = base / f"home-{uid}"
            homes[uid].mkdir()
            os.chown(homes[uid], uid, LAB_GROUP)
        # The package as installed here, through an interpreter the two users can run.
        site = sysconfig.get_paths()["purelib"]
        def reachable(interpreter: str) -> bool:
            try:
                return subprocess.run([interpreter, "-c", "import quelvan.cli.batch, distributed"],
                                      capture_output=True,
                                      **as_lab_member(CLIENT_USER, homes[CLIENT_USER], site)).returncode == 0
            except OSError:  # an interpreter in a folder only its owner may enter
                return False
        python = next((c for c in (sys.executable, "/usr/bin/python3") if reachable(c)), None)
        if python is None:
            pytest.skip("no interpreter with the installed package is reachable by other users")

        def batch(uid: int, *arguments: object) -> subprocess.CompletedProcess:
            return subprocess.run([python, "-m", "quelvan.cli", "batch", "corpus", "--out", "results", *ANALYSIS,
                                   *map(str, arguments)], capture_output=True, text=True, cwd=lab,
                                  timeout=COMMAND_TIMEOUT, **as_lab_member(uid, homes[uid], site))

        def reused() -> list[str]:
            return [row["reused"] for row in read_summary(lab / "results")]

        # The workers' user runs the cluster, the client's user the command: tables by one, summary by the other.
        with external_cluster(lab, 1, python, **as_lab_member(WORKERS_USER, homes[WORKERS_USER], site)) as cluster:
            first = batch(CLIENT_USER, "--scheduler", cluster[0])
            assert first.returncode == 0, first.stderr
            assert reused() == ["0", "0"]
            again = batch(CLIENT_USER, "--scheduler", cluster[0])
            assert again.returncode == 0, again.stderr
            assert reused() == ["1", "1"]
        owners = {path.stat().st_uid for path in (lab / "results").rglob("*") if path.is_file()}
        assert owners == {WORKERS_USER, CLIENT_USER}
        # The workers' user resumes on its own cluster: every table reused, the other user's summary replaced.
        resumed = batch(WORKERS_USER, "--workers", 1)
        assert resumed.returncode == 0, resumed.stderr
        assert reused() == ["1", "1"]
        # And recomputes over the other user's files.
        forced = batch(CLIENT_USER, "--workers", 1, "--force")
        assert forced.returncode == 0, forced.stderr
        assert reused() == ["0", "0"]
    finally:
        shutil.rmtree(base, ignore_errors=True)


@pytest.mark.parametrize("layout, include, exclude, expected", [
    # by format: text files only when they read as recordings
    ({"a.edf": EDF, "b.csv": CSV, "bare.txt": "1,2\n3,4\n", "notes.txt": "eyes closed at 2 min\n",
      "table.csv": "name,value\nalpha,0.3\n", "binary.csv": b"\x00\xff\x10"},
     [], [], ["a.edf", "b.csv", "bare.txt"]),
    # --include instead of the formats, --exclude files and folders, by name or by path
    ({"a.edf": EDF, "run.dat": "x", "s1/run.dat": "x", "s2/run.dat": "x"}, ["*.dat"], ["s2"],
     ["run.dat", "s1/run.dat"]),
    ({"a.edf": EDF, "s1/b.edf": EDF, "s1/bad/c.edf": EDF}, [], ["s1/bad", "a.*"], ["s1/b.edf"]),
])
def test_which_files_of_a_folder_are_recordings(tmp_path, layout, include, exclude, expected):
    from quelvan.cli.corpus import Selection

    for name, content in layout.items():
        path = tmp_path / "in" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(content, pathlib.Path):
            shutil.copy(content, path)
        else:
            (path.write_bytes if isinstance(content, bytes) else path.write_text)(content)
    found = find_recordings([tmp_path / "in"], tmp_path / "out",
                            Selection(RECORDING_SUFFIXES, tuple(include), tuple(exclude)))
    assert sorted(r.source.relative_to(tmp_path / "in").as_posix() for r in found) == sorted(expected)


def test_a_pipe_given_as_a_recording_is_failed_without_waiting(corpus, tmp_path):
    fifo = tmp_path / "stream.csv"
    os.mkfifo(fifo)
    result = quelvan("batch", fifo, corpus / "runs" / "S001R01.csv", "--out", tmp_path / "out", *ANALYSIS)
    assert result.returncode == 1, result.stderr
    rows = {pathlib.Path(row["recording"]).name: row for row in read_summary(tmp_path / "out")}
    assert rows["stream.csv"]["status"] == "failed" and "not a regular file" in rows["stream.csv"]["message"]
    assert rows["S001R01.csv"]["status"] == "ok"


def analyse_or_hang(path: pathlib.Path, options, **keywords):
    """Stand-in for `analyze_file`: a recording named slow* never ends (a pipe, a hung mount)."""
    if path.name.startswith("slow"):
        time.sleep(3600)
    return analyze_file(path, options, **keywords)


def test_a_recording_that_takes_too_long_is_failed_and_the_others_go_on(corpus, tmp_path, analyze_tables):
    folder = tmp_path / "corpus"
    folder.mkdir()
    shutil.copy(corpus / "runs" / "S001R01.csv", folder / "S001R01.csv")
    shutil.copy(corpus / "runs" / "S001R01.csv", folder / "slow.csv")
    out = tmp_path / "results"
    recordings = find_recordings([folder], out, RECORDING_SUFFIXES)
    with time_limit(COMMAND_TIMEOUT), DaskCluster(None, 1) as cluster:
        totals = CorpusRun(recordings, options_of(*ANALYSIS), out, timeout=3).run(cluster.client,
                                                                                  analyse=analyse_or_hang)
    assert (totals.computed, totals.failed) == (1, 1)
    rows = {pathlib.Path(row["recording"]).name: row for row in read_summary(out)}
    assert rows["slow.csv"]["status"] == "failed" and "--timeout 3 s" in rows["slow.csv"]["message"]
    assert (out / rows["S001R01.csv"]["table"]).read_bytes() == analyze_tables["runs/S001R01.csv"]


def process_versions() -> dict[str, str]:
    """Stand-in for the versions: each process its own, as workers installed apart from the command."""
    return {"library": str(os.getpid())}


def test_workers_with_other_versions_are_refused_before_the_run(monkeypatch):
    import quelvan.cli.batch as batch_module

    monkeypatch.setattr(batch_module, "versions", process_versions)
    with time_limit(COMMAND_TIMEOUT), pytest.raises(batch_module.RunError, match="install the same versions"):
        DaskCluster(None, 1)


def test_a_full_disk_ends_the_run_with_a_one_line_error_and_the_tables_kept(corpus, tmp_path, monkeypatch,
                                                                             analyze_tables):
    import errno

    from quelvan.cli.errors import RunError

    out = tmp_path / "results"
    recordings = find_recordings([corpus / "runs"], out, RECORDING_SUFFIXES)
    run = CorpusRun(recordings, options_of(*ANALYSIS), out)  # writes the summary's header

    def full(self, *, soon=False):
        raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))

    monkeypatch.setattr(corpus_module.Summary, "write", full)
    with time_limit(COMMAND_TIMEOUT), DaskCluster(None, 1) as cluster:
        with pytest.raises(RunError, match="No space left on device") as raised:
            run.run(cluster.client)
    assert "\n" not in str(raised.value)
    assert raised.value.totals.computed >= 1 and raised.value.totals.pending >= 1
    assert read_summary(out) == [] and not list(out.glob(".summary.csv.*"))
    monkeypatch.undo()
    again = CorpusRun(recordings, options_of(*ANALYSIS), out)
    assert again.totals.reused >= raised.value.totals.computed  # the finished tables are whole and current
