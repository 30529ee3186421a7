"""quelvan.io: the recordings read in volts, by channel name, in chunks, with one-line errors."""
from __future__ import annotations

import pathlib

import numpy as np
import pandas as pd
import pytest

from quelvan import io

DATA = pathlib.Path(__file__).resolve().parents[2] / "examples" / "data"
EYES_CLOSED_EDF = DATA / "S001R02_repaired60s.edf"
EYES_CLOSED_CSV = DATA / "S001R02_repaired60s.csv"
OPENBCI_TXT = DATA / "OpenBCI_GUI-v6-blinks-jawClench-alpha.txt"
OPENBCI_CSV = DATA / "OpenBCI_GUI-v6-blinks-jawClench-alpha.csv"


def test_edf_and_its_csv_conversion_give_the_same_volts():
    edf = io.open_recording(EYES_CLOSED_EDF)
    csv = io.open_recording(EYES_CLOSED_CSV)
    assert (edf.fs, csv.fs) == (160.0, 160.0)
    assert (edf.sample_count, csv.sample_count) == (9600, 9600)
    # EDF names carry padding dots ("O1.."); the plain name finds them.
    assert edf.pick(["o1", "O2"]) == ["O1..", "O2.."]
    from_edf = edf.read(["O1", "O2"])
    expected = pd.read_csv(EYES_CLOSED_CSV, usecols=["O1", "O2"])[["O1", "O2"]].to_numpy()
    np.testing.assert_allclose(from_edf, expected, rtol=0, atol=1e-12)  # microvolt steps, in volts
    np.testing.assert_array_equal(csv.read(["O1", "O2"]), expected)


def test_openbci_text_is_read_in_volts_with_the_rate_of_its_header():
    recording = io.open_recording(OPENBCI_TXT)
    assert recording.fs == 250.0
    assert recording.channel_names == [f"EXG{n}" for n in range(8)]
    assert recording.sample_count == 22490
    samples = recording.read(["EXG6", "EXG7"], start=10, stop=12)
    # The bundled CSV is the same recording converted to volts.
    converted = pd.read_csv(OPENBCI_CSV, usecols=["EXG6", "EXG7"]).to_numpy()[2500:3000]
    np.testing.assert_allclose(samples, converted, rtol=1e-12, atol=1e-15)
    # The first sample as written in the file: 7223.10 and 1740.11 microvolts.
    np.testing.assert_allclose(recording.read(["EXG6", "EXG7"], stop=0.004)[0], [7223.10e-6, 1740.11e-6])


@pytest.mark.parametrize("path", [EYES_CLOSED_EDF, EYES_CLOSED_CSV, OPENBCI_TXT], ids=["edf", "csv", "openbci"])
def test_chunks_join_to_the_whole_span(path):
    recording = io.open_recording(path)
    names = recording.channel_names[-2:]
    whole = recording.read(names, start=3.0, stop=13.0)
    rate = recording.fs
    assert whole.shape == (int(10 * rate), 2)
    chunks = list(recording.chunks(names, start=3.0, stop=13.0, chunk_samples=333))
    assert [len(c) for c in chunks[:-1]] == [333] * (len(chunks) - 1)
    np.testing.assert_array_equal(np.concatenate(chunks), whole)
    # The span starts at sample round(3 * rate) of the whole recording.
    np.testing.assert_array_equal(whole[:5], recording.read(names)[int(3 * rate):int(3 * rate) + 5])


def write(tmp_path: pathlib.Path, name: str, text: str) -> pathlib.Path:
    path = tmp_path / name
    path.write_text(text)
    return path


def test_csv_rate_from_the_time_column_or_given_and_units(tmp_path):
    rows = "\n".join(f"{n / 250:.3f},{n},{-n}" for n in range(100))
    timed = io.open_recording(write(tmp_path, "timed.csv", "time_s,A,B\n" + rows + "\n"))
    assert timed.fs == 250.0 and timed.channel_names == ["A", "B"]
    # Times rounded to milliseconds (1/256 s written as 0.004) still give the whole rate.
    coarse = "\n".join(f"{n / 256:.3f},{n}" for n in range(3000))
    assert io.open_recording(write(tmp_path, "coarse.csv", "time,A\n" + coarse)).fs == 256.0
    untimed_path = write(tmp_path, "untimed.csv", "A,B\n" + "\n".join(f"{n},{-n}" for n in range(100)))
    with pytest.raises(io.SamplingRateError, match="no time column.*--fs"):
        io.open_recording(untimed_path)
    untimed = io.open_recording(untimed_path, fs=128, units="uV")
    assert untimed.fs == 128 and untimed.sample_count == 100
    np.testing.assert_allclose(untimed.read(["B"], stop=3 / 128)[:, 0], [0.0, -1e-6, -2e-6])


def write_samples(path: pathlib.Path, samples: np.ndarray, rate: float, *, separator: str = ",",
                  decimal: str = ".", header: bool = True, line_end: str = "\n", bom: bool = False) -> None:
    """A CSV of ``samples`` (one column per channel, O1, O2, ...) after a time column, in the layout asked;
    every number written with repr, which float() reads back exactly."""
    names = [f"O{n + 1}" for n in range(samples.shape[1])]
    lines = [separator.join(["time_s"] + names)] if header else []
    for n, row in enumerate(samples.tolist()):
        lines.append(separator.join(repr(value).replace(".", decimal) for value in [n / rate] + row))
    path.write_bytes((b"\xef\xbb\xbf" if bom else b"") + (line_end.join(lines) + line_end).encode())


# The layouts acquisition programs and spreadsheets write. BrainFlow's write_file: tab-separated numbers and
# no header, so the columns are numbered (0, the time here, then 1, 2) and the rate is given.
DIALECTS = {
    "comma": {},
    "semicolon, decimal comma": {"separator": ";", "decimal": ","},
    "tab": {"separator": "\t"},
    "tab, decimal comma": {"separator": "\t", "decimal": ","},
    "byte order mark": {"bom": True},
    "CR line ends": {"line_end": "\r"},
    "CRLF line ends": {"line_end": "\r\n"},
    "BrainFlow, no header": {"separator": "\t", "header": False},
}


@pytest.mark.parametrize("dialect", DIALECTS, ids=list(DIALECTS))
def test_csv_dialects_are_read_exactly(tmp_path, dialect):
    # Random doubles: pandas' default parser misreads about one in six of them by an ulp.
    samples = np.random.default_rng(5).standard_normal((500, 2)) * 1e-5
    layout = DIALECTS[dialect]
    path = tmp_path / "samples.csv"
    write_samples(path, samples, 250, **layout)
    header = layout.get("header", True)
    recording = io.open_recording(path, fs=None if header else 250)
    names = ["O1", "O2"] if header else ["1", "2"]
    assert recording.channel_names == (names if header else ["0"] + names)
    assert (recording.fs, recording.sample_count) == (250.0, 500)
    np.testing.assert_array_equal(recording.read(names), samples)  # bit for bit
    assert np.array_equal(recording.read(names, start=1.0, stop=1.2), samples[250:300])


def test_a_header_less_csv_needs_its_rate_and_a_time_column_must_agree_with_a_given_one(tmp_path):
    samples = np.zeros((300, 1))
    write_samples(tmp_path / "bare.csv", samples, 250, header=False)
    with pytest.raises(io.SamplingRateError, match="bare.csv has no header line, so no time column: give its "
                                                   r"sampling rate with --fs HZ \(its columns are named 0 to 1\)"):
        io.open_recording(tmp_path / "bare.csv")
    write_samples(tmp_path / "timed.csv", samples, 250)
    assert io.open_recording(tmp_path / "timed.csv", fs=250).fs == 250
    # Within the wander of an acquisition clock, the given rate stands.
    assert io.open_recording(tmp_path / "timed.csv", fs=251).fs == 251
    with pytest.raises(io.RecordingError, match="timed.csv: its time column 'time_s' gives 250 Hz, not 160 Hz"):
        io.open_recording(tmp_path / "timed.csv", fs=160)


# (text, the samples counted or the refusal): each checked with blocks of every size from 1 byte, so that a
# line end, a carriage return or a separator falls on every block boundary.
LINE_CHECKS = {
    "CRLF, trailing empty lines": ("t,A,B\r\n0,1,2\r\n1,3,4\r\n2,5,6\r\n\r\n\r\n", 3),
    "CR alone, no last line end": ("t,A,B\r0,1,2\r1,3,4", 2),
    "a line of four cells": ("t,A,B\n0,1,2\n1,3,4,5\n2,5,6\n", "line 3, holds 4 cells, not 3"),
    "a line of two cells": ("t,A,B\n0,1,2\n1,3\n", "line 3, holds 2 cells, not 3"),
    "an empty line before a sample": ("t,A,B\n0,1,2\n\n1,3,4\n", "line 3, is empty"),
    "CRLF empty line before a sample": ("t,A,B\r\n0,1,2\r\n\r\n1,3,4\r\n", "line 3, is empty"),
}


@pytest.mark.parametrize("case", LINE_CHECKS, ids=list(LINE_CHECKS))
def test_line_checks_do_not_depend_on_where_blocks_end(tmp_path, monkeypatch, case):
    text, expected = LINE_CHECKS[case]
    path = write(tmp_path, "lines.csv", "")
    path.write_bytes(text.encode())
    layout = io.read_text_layout(path)
    for block in [1 << 20, *range(1, len(text) + 1)]:
        monkeypatch.setattr(io, "_BLOCK_BYTES", block)
        if isinstance(expected, int):
            assert io.count_samples(path, layout, header_lines=1, separator=",", fields=3) == expected, block
        else:
            with pytest.raises(io.RecordingError, match=f"lines.csv, {expected}"):
                io.count_samples(path, layout, header_lines=1, separator=",", fields=3)


@pytest.mark.parametrize("text, message", [
    ("time_s,A\n0,1\n" + "1" * (io.MAX_TEXT_LINE_BYTES + 1) + "\n0.008,2\n", "line 3, is longer than"),
    ("1" * (20 * io.MAX_TEXT_LINE_BYTES), "line 1, is longer than"),  # no line end at all
    ("time_s,A\r0,1\r0.004," + "2" * (io.MAX_TEXT_LINE_BYTES + 1), "line 3, is longer than"),
    (",".join(["A"] * (io.MAX_TEXT_COLUMNS + 1)) + "\n", f"{io.MAX_TEXT_COLUMNS + 1} columns, more than"),
])
def test_runaway_lines_are_refused_with_their_number(tmp_path, text, message):
    with pytest.raises(io.RecordingError, match=message):
        io.open_recording(write(tmp_path, "runaway.csv", text))


@pytest.mark.parametrize("text, message", [
    ("time_s,A\n0,1\n0.004,abc\n0.008,2\n", r"line 3, column 'A' holds 'abc', not a finite number"),
    ("time_s,A\n0,1\n0.004,2\n0.008,\n", r"line 4, column 'A' is empty"),
    ("time_s,A\n0,1\n0.004,2\n0.008,inf\n", r"line 4, column 'A' holds 'inf'"),
])
def test_bad_cells_are_named_by_line_and_column(tmp_path, text, message):
    recording = io.open_recording(write(tmp_path, "bad.csv", text))
    with pytest.raises(io.RecordingError, match=message):
        recording.read(["A"])


def test_a_bad_cell_in_a_later_chunk_gives_its_own_line(tmp_path):
    lines = [f"{n / 100},{n}" for n in range(50)]
    lines[37] = "0.37,x"
    recording = io.open_recording(write(tmp_path, "late.csv", "time,A\n" + "\n".join(lines) + "\n"))
    with pytest.raises(io.RecordingError, match="line 39,"):
        list(recording.chunks(["A"], chunk_samples=10))
    # A span that ends before the bad line reads.
    assert recording.read(["A"], stop=0.30).shape == (30, 1)


def test_channel_names(tmp_path):
    names = ["O1..", "o1", "Cz.", "Fp1"]
    assert io.match_channel("o1", names) == "o1"  # an exact match wins
    assert io.match_channel("cz", names) == "Cz."
    assert io.match_channel("FP1.", names) == "Fp1"
    with pytest.raises(io.ChannelNotFoundError, match="matches several"):
        io.match_channel("O1.", names)
    with pytest.raises(io.ChannelNotFoundError, match="has no channel 'Pz'; its channels are O1, o1, Cz, Fp1"):
        io.match_channel("Pz", names)


@pytest.mark.parametrize("make, kind, message", [
    (lambda tmp: tmp / "missing.edf", io.RecordingNotFoundError, "no such file"),
    (lambda tmp: write(tmp, "notes.md", "x"), io.RecordingError, "unknown recording format '.md'"),
    (lambda tmp: write(tmp, "empty.csv", ""), io.RecordingError, "is empty"),
    (lambda tmp: write(tmp, "noheader.csv", "1,2\n3,4\n"), io.RecordingError, "no header line"),
    (lambda tmp: tmp, io.RecordingError, "is a folder"),
])
def test_unreadable_files(tmp_path, make, kind, message):
    with pytest.raises(kind, match=message) as caught:
        io.open_recording(make(tmp_path))
    assert "\n" not in str(caught.value)


EYES_OPEN_EDF = DATA / "S001R01.edf"  # 16896 header bytes, 61 records of 1 s, 10320 samples each
EDF_HEADER = 16896
EDF_RECORD = 2 * 10320


def with_record_count(header: bytes, count: str) -> bytes:
    return header[:236] + count.ljust(8).encode() + header[244:]


@pytest.mark.parametrize("count, size, sample_bytes, expected", [
    ("61", EDF_HEADER + 61 * EDF_RECORD, 2, (61, 61, 0)),  # the whole file
    ("61", EDF_HEADER + 61 * EDF_RECORD + 5, 2, (61, 61, 5)),  # bytes after the records
    ("61", EDF_HEADER + 63 * EDF_RECORD, 2, (63, 61, 2 * EDF_RECORD)),  # two records more than announced
    ("61", EDF_HEADER + 61 * EDF_RECORD - 1, 2, "announces 61 data records of 1 s, the file holds 60.9;"),
    ("61", 700000, 2, "announces 61 data records of 1 s, the file holds 33.0;"),  # head -c 700000
    ("61", EDF_HEADER, 2, "the file holds 0.0;"),  # the header alone
    ("-1", EDF_HEADER + 34 * EDF_RECORD + 100, 2, (34, 34, 100)),  # count unknown: the whole records
    ("61", EDF_HEADER + 61 * 3 * 10320, 3, (61, 61, 0)),  # BDF: 3 bytes a sample
    ("61", EDF_HEADER + 61 * EDF_RECORD, 3, "the file holds 40.6;"),  # ... so an EDF's size is short of it
    ("6x", EDF_HEADER + 61 * EDF_RECORD, 2, None),  # unreadable header: MNE explains
], ids=["whole", "extra bytes", "extra records", "cut by a byte", "cut in the data", "header only",
        "unknown count", "bdf", "bdf cut", "bad count"])
def test_edf_size_against_its_header(count, size, sample_bytes, expected):
    header = with_record_count(EYES_OPEN_EDF.read_bytes()[:EDF_HEADER], count)
    if isinstance(expected, str):
        with pytest.raises(io.RecordingError, match="^x.edf is truncated: its header ") as caught:
            io.edf_data_records(header, size, sample_bytes, name="x.edf")
        assert expected in str(caught.value) and "not copied whole" in str(caught.value)
        return
    records = io.edf_data_records(header, size, sample_bytes)
    if expected is None:
        assert records is None
    else:
        assert (records.whole, records.readable, records.extra_bytes, records.record_seconds) == (*expected, 1.0)


def test_a_truncated_edf_is_refused_and_a_longer_one_read_up_to_its_announced_records(tmp_path):
    whole = EYES_OPEN_EDF.read_bytes()
    (tmp_path / "cut.edf").write_bytes(whole[:700000])
    with pytest.raises(io.RecordingError, match="cut.edf is truncated: .* 61 data records of 1 s, .* 33.0;"):
        io.open_recording(tmp_path / "cut.edf")
    # The last record once more (MNE would read it as a 62nd second) and a few stray bytes.
    (tmp_path / "long.edf").write_bytes(whole + whole[-EDF_RECORD:] + b"\0" * 7)
    with pytest.warns(io.RecordingWarning, match=f"long.edf holds {EDF_RECORD + 7} bytes after the data records"):
        longer = io.open_recording(tmp_path / "long.edf")
    assert longer.sample_count == 61 * 160
    original = io.open_recording(EYES_OPEN_EDF)
    np.testing.assert_array_equal(longer.read(["O1"], start=55), original.read(["O1"], start=55))


def test_formats_that_state_their_units_and_rate_refuse_others():
    with pytest.raises(io.RecordingOptionError, match="leave --units out"):
        io.open_recording(EYES_CLOSED_EDF, units="uV")
    with pytest.raises(io.RecordingOptionError, match="leave --fs out"):
        io.open_recording(EYES_CLOSED_EDF, fs=250)
    with pytest.raises(io.RecordingOptionError, match="microvolts"):
        io.open_recording(OPENBCI_TXT, units="V")


def test_read_recording_reads_a_span_whole():
    samples, rate, names = io.read_recording(EYES_CLOSED_CSV, ["O1", "O2"], start=1, stop=2)
    assert rate == 160.0 and names == ["O1", "O2"] and samples.shape == (160, 2)


def test_other_mne_formats_read_alike(tmp_path):
    # A FIF copy of the EDF (written by MNE) gives the same channels, rate and volts.
    import mne

    raw = mne.io.read_raw_edf(EYES_CLOSED_EDF, preload=True, verbose="error").pick(["O1..", "O2.."])
    fif = tmp_path / "eyes_closed_raw.fif"
    raw.save(fif, fmt="double", verbose="error")
    recording = io.open_recording(fif)
    assert recording.fs == 160.0 and recording.pick(["O1", "O2"]) == ["O1..", "O2.."]
    np.testing.assert_array_equal(recording.read(["O1", "O2"], stop=5),
                                  io.open_recording(EYES_CLOSED_EDF).read(["O1", "O2"], stop=5))


def edf_bytes(signals: list[tuple[str, int]], records: int = 4, record_seconds: str = "1") -> bytes:
    """An EDF file written field by field: ``signals`` are (label, samples per data record), each record of a
    signal holding the digital ramp 0, 1, 2, ... (-32768..32767 mapped to -3200..3200 uV)."""
    def fields(values, width: int) -> bytes:
        return b"".join(str(value).ljust(width).encode() for value in values)

    count = len(signals)
    header = (b"0".ljust(8) + b"patient".ljust(80) + b"recording".ljust(80) + b"01.01.2000.00.00"
              + fields([256 * (count + 1)], 8) + b" " * 44 + fields([records], 8) + fields([record_seconds], 8)
              + fields([count], 4))
    header += fields([label for label, _ in signals], 16) + fields(["AgAgCl"] * count, 80)
    header += fields(["uV"] * count, 8) + fields([-3200] * count, 8) + fields([3200] * count, 8)
    header += fields([-32768] * count, 8) + fields([32767] * count, 8) + fields([""] * count, 80)
    header += fields([samples for _, samples in signals], 8) + fields([""] * count, 32)
    data = b"".join(np.arange(samples, dtype="<i2").tobytes() for _ in range(records) for _, samples in signals)
    return header + data


@pytest.mark.parametrize("signals, record_seconds, message", [
    ([("O1", 160), ("O2", 160)], "-1",
     "x.edf: its header gives data records of -1 s: a record must last more than 0 s"),
    ([("O1", 160), ("O2", 160)], "0", "x.edf: its header gives data records of 0 s"),
    ([("O1", 160), ("O2", 0)], "1", "x.edf: its header gives signal 'O2' 0 samples per data record: every signal "
                                    "needs at least one"),
], ids=["negative record duration", "no record duration", "a signal without samples"])
def test_edf_header_faults_are_named(tmp_path, signals, record_seconds, message):
    (tmp_path / "x.edf").write_bytes(edf_bytes(signals, record_seconds=record_seconds))
    with pytest.raises(io.RecordingError, match=message):
        io.open_recording(tmp_path / "x.edf")


def test_edf_channels_recorded_slower_are_read_only_when_resampling_is_asked(tmp_path):
    (tmp_path / "mixed.edf").write_bytes(edf_bytes([("O1", 160), ("O2", 160), ("Resp", 16)]))
    recording = io.open_recording(tmp_path / "mixed.edf")
    assert recording.fs == 160 and recording.channel_rate("resp") == 16
    # Channels of the file's rate read as they are: the ramp of each record, steps of 6400 / 65535 uV.
    read = recording.read(["O1", "O2"])
    assert read.shape == (640, 2) and np.array_equal(read[:160, 0], read[160:320, 1])
    np.testing.assert_allclose(np.diff(read[:160, 0]), 6400 / 65535 * 1e-6, rtol=1e-9)
    with pytest.raises(io.RecordingError, match=r"mixed.edf holds channels at different rates \(Resp at 16 Hz; "
                                                r"others at 160 Hz\): give --resample"):
        recording.read(["O1", "Resp"])
    resampled = io.open_recording(tmp_path / "mixed.edf", resample=True).read(["O1", "Resp"])
    assert resampled.shape == (640, 2)
