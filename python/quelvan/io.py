"""Reading EEG recordings for the engine: samples in volts, channels by name, in chunks.

Formats (chosen by the file's suffix):

- EDF (``.edf``), BDF (``.bdf``), GDF (``.gdf``), BrainVision (``.vhdr``), EEGLAB (``.set``) and FIF
  (``.fif``, ``.fif.gz``) through MNE's readers (``mne.io.read_raw`` without preloading: only the asked
  span of the asked channels is read). MNE gives volts.
- CSV (``.csv``, and ``.txt`` files that are not OpenBCI GUI files): a header line with the column names,
  then one sample per line. A column whose name starts with "time" (``time``, ``time_s``, ``timestamp``,
  ...) holds the time in seconds and gives the sampling rate; every other column is a channel. Without a
  time column the sampling rate must be given. Values are in volts unless ``units="uV"``.
- OpenBCI GUI text files (``.txt`` whose first line starts with ``%``): the ``%`` header lines (with
  ``%Sample Rate = 250 Hz``), then a column header and one sample per line, values in microvolts. The
  EEG columns ``EXG Channel 0`` .. ``EXG Channel N`` are the channels, named ``EXG0`` .. ``EXGN`` (as in
  the CSV conversions of ``examples/data``); the accelerometer, digital and time-stamp columns are not.

An EDF or BDF file is checked against its own header before MNE reads it (:func:`edf_data_records`): a file
shorter than its header's record count says (a copy interrupted mid-way, a ``head -c`` cut) is refused with
a :class:`RecordingError`, rather than analysed up to its last whole record. A file longer than announced
(bytes after the last record) is read up to the announced records, with a :class:`RecordingWarning`. A
header record count of -1 (a recording that was never closed) reads every whole record the file holds.
GDF files are left to MNE, which reads the event table that follows their data.

Channel names are matched exactly first, then ignoring case and trailing dots (EDF files often pad names
with dots: ``O1..``), so ``O1`` finds ``O1..``.

Every failure a user can cause (a missing file, an unknown channel, a CSV without a time column and without
a sampling rate, a cell that is not a number, ...) raises :class:`RecordingError` (or a subclass) with a
one-line message that says what was wrong and how to fix it.
"""
from __future__ import annotations

import dataclasses
import math
import pathlib
import re
import warnings
from typing import Iterator, Sequence

import numpy as np

__all__ = [
    "RECORDING_SUFFIXES",
    "Recording",
    "RecordingError",
    "RecordingNotFoundError",
    "RecordingOptionError",
    "RecordingWarning",
    "ChannelNotFoundError",
    "SamplingRateError",
    "open_recording",
    "read_recording",
    "match_channel",
    "EdfRecords",
    "edf_data_records",
]

#: The suffixes read through MNE.
MNE_SUFFIXES: tuple[str, ...] = (".edf", ".bdf", ".gdf", ".vhdr", ".set", ".fif", ".fif.gz")
#: Every suffix :func:`open_recording` reads (lower case; ``.txt`` is an OpenBCI GUI file or a CSV).
RECORDING_SUFFIXES: tuple[str, ...] = MNE_SUFFIXES + (".csv", ".txt")

#: Samples per chunk and channel when reading (about 8 MB per channel of float64).
DEFAULT_CHUNK_SAMPLES = 1 << 20

_UNITS = {"v": 1.0, "uv": 1e-6, "µv": 1e-6}


class RecordingError(ValueError):
    """A recording cannot be read as asked; the message is one line saying why and what to do."""


class RecordingWarning(UserWarning):
    """A recording is read, but not all of its file: bytes after the data its header announces."""


class RecordingNotFoundError(RecordingError, FileNotFoundError):
    """The recording's file does not exist."""


class RecordingOptionError(RecordingError):
    """The options given do not fit the recording (units, sampling rate or channel names)."""


class ChannelNotFoundError(RecordingOptionError):
    """A channel name matches no channel of the recording (or more than one)."""


class SamplingRateError(RecordingOptionError):
    """The sampling rate is unknown (a CSV without a time column) or unusable."""


def _suffix(path: pathlib.Path) -> str:
    name = path.name.lower()
    for suffix in RECORDING_SUFFIXES:
        if name.endswith(suffix):
            return suffix
    return path.suffix.lower()


def _normalised(name: str) -> str:
    return name.strip().rstrip(".").strip().lower()


def match_channel(name: str, available: Sequence[str], *, recording: str = "the recording") -> str:
    """The channel of ``available`` that ``name`` means: an exact match, else the one channel equal to it
    ignoring case and trailing dots. Raises :class:`ChannelNotFoundError` otherwise."""
    if name in available:
        return name
    wanted = _normalised(name)
    found = [channel for channel in available if _normalised(channel) == wanted]
    if len(found) == 1:
        return found[0]
    if len(found) > 1:
        raise ChannelNotFoundError(
            f"channel {name!r} matches several channels of {recording} ({', '.join(found)}): "
            "give the exact name")
    raise ChannelNotFoundError(
        f"{recording} has no channel {name!r}; its channels are {_name_list(available)}")


def _name_list(names: Sequence[str], limit: int = 12) -> str:
    shown = ", ".join(_normalised_display(n) for n in names[:limit])
    if len(names) > limit:
        shown += f", ... ({len(names)} in all)"
    return shown


def _normalised_display(name: str) -> str:
    return name.rstrip(".") or name


@dataclasses.dataclass
class Recording:
    """An open recording: its channels and rate, read span by span.

    Attributes:
        path: the file.
        format: ``"mne"``, ``"csv"`` or ``"openbci"``.
        sampling_rate: samples per second per channel, in Hz.
        channel_names: the channels, in file order.
    """

    path: pathlib.Path
    format: str
    sampling_rate: float
    channel_names: list[str]
    _raw: object = dataclasses.field(default=None, repr=False)
    _scale: float = dataclasses.field(default=1.0, repr=False)
    _columns: dict = dataclasses.field(default_factory=dict, repr=False)  # channel -> file column
    _header_lines: int = dataclasses.field(default=1, repr=False)  # lines before the first sample
    _time_column: str | None = dataclasses.field(default=None, repr=False)
    _csv_options: dict = dataclasses.field(default_factory=dict, repr=False)
    _sample_count: int | None = dataclasses.field(default=None, repr=False)

    @property
    def sample_count(self) -> int:
        """The number of samples per channel (a text file is counted once, by its lines)."""
        if self._sample_count is None:
            self._sample_count = max(0, _count_lines(self.path) - self._header_lines)
        return self._sample_count

    @property
    def duration(self) -> float:
        """The recording's length in seconds."""
        return self.sample_count / self.sampling_rate

    def pick(self, names: Sequence[str]) -> list[str]:
        """The recording's names of the channels ``names`` (see :func:`match_channel`)."""
        picked = [match_channel(n, self.channel_names, recording=self.path.name) for n in names]
        if len(set(picked)) != len(picked):
            raise ChannelNotFoundError(f"a channel is named twice ({', '.join(names)}): name each channel once")
        return picked

    def span(self, start: float = 0.0, stop: float | None = None) -> tuple[int, int]:
        """The sample indices [first, last) of the span from ``start`` to ``stop`` seconds (``None``: the
        end), clipped to the recording."""
        first = int(round(start * self.sampling_rate))
        count = self.sample_count
        last = count if stop is None else min(count, int(round(stop * self.sampling_rate)))
        return min(first, count), max(min(first, count), last)

    def chunks(self, channels: Sequence[str], start: float = 0.0, stop: float | None = None, *,
               chunk_samples: int = DEFAULT_CHUNK_SAMPLES) -> Iterator[np.ndarray]:
        """Yields the samples of ``channels`` from ``start`` to ``stop`` seconds as float64 arrays of shape
        (n, len(channels)), in volts, ``chunk_samples`` samples at a time (the last chunk may be shorter),
        so that a recording longer than memory is never loaded whole."""
        picked = self.pick(channels)
        if start < 0 or (stop is not None and stop <= start):
            raise RecordingError(f"the span {start} s to {stop} s is empty: give a --stop after --start")
        if self.format == "mne":
            yield from self._mne_chunks(picked, start, stop, chunk_samples)
        else:
            yield from self._text_chunks(picked, start, stop, chunk_samples)

    def read(self, channels: Sequence[str], start: float = 0.0, stop: float | None = None) -> np.ndarray:
        """All samples of ``channels`` in the span, shape (n, len(channels)), in volts."""
        parts = list(self.chunks(channels, start, stop))
        if not parts:
            return np.empty((0, len(channels)))
        return np.concatenate(parts)

    def _mne_chunks(self, picked, start, stop, chunk_samples):
        first, last = self.span(start, stop)
        for begin in range(first, last, chunk_samples):
            end = min(last, begin + chunk_samples)
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                data = self._raw.get_data(picks=list(picked), start=begin, stop=end, verbose="error")
            yield np.ascontiguousarray(data.T, dtype=np.float64)

    def _text_chunks(self, picked, start, stop, chunk_samples):
        import pandas as pd

        columns = [self._columns[c] for c in picked]
        first = int(round(start * self.sampling_rate))
        last = None if stop is None else int(round(stop * self.sampling_rate))
        if last is not None and last <= first:
            return
        line = self._header_lines + first + 1  # 1-based line of the first sample read
        try:
            # Line index header_lines - 1 names the columns; the lines before it are the file's own header.
            skipped = list(range(self._header_lines - 1)) + list(range(self._header_lines,
                                                                        self._header_lines + first))
            reader = pd.read_csv(
                self.path, skiprows=skipped or None, usecols=columns, chunksize=chunk_samples,
                nrows=None if last is None else last - first, **self._csv_options)
            for frame in reader:
                block = _numeric_block(frame, columns, self.path.name, line)
                line += len(frame)
                yield block * self._scale if self._scale != 1.0 else block
        except (pd.errors.ParserError, UnicodeDecodeError) as error:
            raise RecordingError(f"{self.path.name} is not a readable CSV file ({_first_line(error)}): "
                                 "check its format") from None
        except ValueError as error:
            if isinstance(error, RecordingError):
                raise
            raise RecordingError(f"{self.path.name}: {_first_line(error)}") from None


def _first_line(error: BaseException) -> str:
    text = str(error).strip().splitlines()
    return text[0] if text else type(error).__name__


def _numeric_block(frame, columns, file_name: str, first_line: int) -> np.ndarray:
    """The frame's columns as float64, or a RecordingError naming the first cell that is not a number."""
    import pandas as pd

    frame = frame[columns]
    values = frame.apply(pd.to_numeric, errors="coerce").to_numpy(dtype=np.float64)
    bad = ~np.isfinite(values)
    if bad.any():
        row, col = np.argwhere(bad)[0]
        cell = frame.iat[row, col]
        what = "is empty" if cell is None or (isinstance(cell, float) and math.isnan(cell)) or \
            str(cell).strip() == "" else f"holds {str(cell).strip()!r}, not a finite number"
        raise RecordingError(f"{file_name}, line {first_line + row}, column {columns[col]!r} {what}: "
                             "every sample must be a number")
    return values


def _count_lines(path: pathlib.Path) -> int:
    count = 0
    last = b"\n"
    with open(path, "rb") as file:
        while block := file.read(1 << 20):
            count += block.count(b"\n")
            last = block[-1:]
    return count + (last != b"\n")


def _whole_rate(rate: float, tolerance: float = 1e-6) -> float:
    """The rate rounded to whole Hz when within ``tolerance`` (relative) of it."""
    nearest = round(rate)
    return float(nearest) if abs(rate - nearest) <= tolerance * max(1.0, rate) else rate


@dataclasses.dataclass(frozen=True)
class EdfRecords:
    """What an EDF/BDF header says of the data section that follows it.

    Attributes:
        announced: the header's number of data records (-1: unknown, the recording was not closed).
        whole: the number of whole records the file holds.
        readable: the records to read: ``announced``, or ``whole`` when the count is unknown.
        record_seconds: the duration of one record, in seconds.
        extra_bytes: bytes after the ``readable`` records (0 for a file of exactly the announced size).
    """

    announced: int
    whole: int
    readable: int
    record_seconds: float
    extra_bytes: int


def _header_number(header: bytes, first: int, last: int) -> float:
    return float(header[first:last].decode("ascii").strip())


def edf_data_records(header: bytes, file_size: int, sample_bytes: int, *,
                     name: str = "the file") -> EdfRecords | None:
    """Checks an EDF (``sample_bytes`` 2) or BDF (3) file's size against its header.

    The header is ASCII at fixed offsets: bytes 184-192 the header's size, 236-244 the number of data
    records (-1 unknown), 244-252 a record's duration in seconds, 252-256 the number of signals ``ns``, and
    from 256 + 216 ns, ``ns`` fields of 8 bytes with each signal's samples per record. A record holds
    ``sample_bytes`` times the sum of these.

    Args:
        header: the file's first bytes (at least the whole header for a result).
        file_size: the file's size in bytes.
        sample_bytes: bytes per sample: 2 for EDF, 3 for BDF.
        name: the file's name, for the message.

    Returns:
        the records to read, or ``None`` when the header cannot be parsed (left to MNE's reader to explain).

    Raises:
        RecordingError: the file is shorter than its header announces (truncated).
    """
    try:
        header_bytes = int(_header_number(header, 184, 192))
        announced = int(_header_number(header, 236, 244))
        record_seconds = _header_number(header, 244, 252)
        signals = int(_header_number(header, 252, 256))
        first = 256 + 216 * signals
        samples = [int(_header_number(header, first + 8 * i, first + 8 * i + 8)) for i in range(signals)]
    except (ValueError, UnicodeDecodeError):
        return None
    record_bytes = sample_bytes * sum(samples)
    if signals <= 0 or len(header) < 256 + 256 * signals or record_bytes <= 0 or header_bytes > file_size:
        return None
    data_bytes = file_size - header_bytes
    whole = data_bytes // record_bytes
    if announced == -1:
        return EdfRecords(announced, whole, whole, record_seconds, data_bytes - whole * record_bytes)
    if announced < 0:
        return None
    if whole < announced:
        held = math.floor(10 * data_bytes / record_bytes) / 10  # 60.9, never 61.0, for a cut of a byte
        raise RecordingError(
            f"{name} is truncated: its header announces {announced} data records of {record_seconds:g} s, "
            f"the file holds {held:.1f}; the recording is damaged or was not copied whole")
    return EdfRecords(announced, whole, announced, record_seconds, data_bytes - announced * record_bytes)


def _check_edf_size(path: pathlib.Path, sample_bytes: int) -> EdfRecords | None:
    try:
        with open(path, "rb") as file:
            header = file.read(256)
            if len(header) == 256:
                try:
                    signals = int(header[252:256].decode("ascii").strip())
                except (ValueError, UnicodeDecodeError):
                    return None
                header += file.read(256 * max(0, signals))
    except OSError as error:
        raise RecordingError(f"cannot read {path}: {error.strerror}") from None
    return edf_data_records(header, path.stat().st_size, sample_bytes, name=path.name)


def _open_mne(path: pathlib.Path, sampling_rate: float | None) -> Recording:
    try:
        import mne
    except ImportError:
        raise RecordingError(f"reading {path.name} needs MNE-Python: apt-get install python3-mne") from None

    suffix = _suffix(path)
    records = _check_edf_size(path, 3 if suffix == ".bdf" else 2) if suffix in (".edf", ".bdf") else None
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            raw = mne.io.read_raw(path, preload=False, verbose="error")
    except Exception as error:  # MNE raises many kinds for a damaged file
        raise RecordingError(f"MNE cannot read {path.name} ({_first_line(error)}): "
                             "check that the file is complete and of the format its suffix says") from None
    rate = float(raw.info["sfreq"])
    if sampling_rate is not None and abs(sampling_rate - rate) > 1e-9 * rate:
        raise SamplingRateError(f"{path.name} states its own sampling rate ({rate:g} Hz): "
                                "leave --fs out for this format")
    sample_count = int(raw.n_times)
    if records is not None and records.extra_bytes:
        # MNE reads every whole record in the file; read only the announced ones.
        sample_count = min(sample_count, int(round(records.readable * records.record_seconds * rate)))
        after = ("the data records its header announces" if records.announced >= 0 else
                 "its last whole data record (its header gives no record count)")
        warnings.warn(f"{path.name} holds {records.extra_bytes} bytes after {after}: they are not read",
                      RecordingWarning, stacklevel=3)
    return Recording(path, "mne", _whole_rate(rate), list(raw.ch_names), _raw=raw,
                     _sample_count=sample_count)


def _split_header(line: str) -> list[str]:
    return [field.strip().strip('"') for field in line.rstrip("\r\n").split(",")]


def _open_csv(path: pathlib.Path, first_line: str, sampling_rate: float | None, units: str | None) -> Recording:
    names = _split_header(first_line)
    if not any(names) or all(_is_number(n) for n in names if n):
        raise RecordingError(f"{path.name} has no header line: its first line must name the columns "
                             "(a time column such as time_s, then one column per channel)")
    time_columns = [n for n in names if n.lower().startswith("time")]
    time_column = time_columns[0] if time_columns else None
    channels = [n for n in names if n != time_column and n]
    if not channels:
        raise RecordingError(f"{path.name} has no channel column: add one column per channel")
    scale = _scale(units, path)
    rate = sampling_rate
    if rate is None:
        if time_column is None:
            raise SamplingRateError(f"{path.name} has no time column: give its sampling rate with --fs HZ "
                                    "(or add a column named time_s)")
        # Times written with few digits (0.004 for 1/256 s) give the rate to about 0.1 %.
        rate = _whole_rate(_rate_from_times(path, time_column), 1e-3)
    recording = Recording(path, "csv", _whole_rate(float(rate)), channels, _scale=scale,
                          _columns={c: c for c in channels}, _header_lines=1, _time_column=time_column,
                          _csv_options={"skipinitialspace": True})
    return recording


def _is_number(text: str) -> bool:
    try:
        float(text)
        return True
    except ValueError:
        return False


def _rate_from_times(path: pathlib.Path, time_column: str, rows: int = 10000) -> float:
    import pandas as pd

    try:
        times = pd.read_csv(path, usecols=[time_column], nrows=rows, skipinitialspace=True)[time_column]
        times = pd.to_numeric(times, errors="coerce").to_numpy(dtype=np.float64)
    except (ValueError, pd.errors.ParserError) as error:
        raise RecordingError(f"{path.name}: {_first_line(error)}") from None
    if len(times) < 2 or not np.all(np.isfinite(times)):
        raise SamplingRateError(f"{path.name}: the time column {time_column!r} does not give the sampling "
                                "rate (fewer than two numeric times): give it with --fs HZ")
    span = times[-1] - times[0]
    if not span > 0:
        raise SamplingRateError(f"{path.name}: the times in {time_column!r} do not increase: "
                                "give the sampling rate with --fs HZ")
    return (len(times) - 1) / span


def _scale(units: str | None, path: pathlib.Path) -> float:
    if units is None:
        return 1.0
    try:
        return _UNITS[units.lower()]
    except KeyError:
        raise RecordingOptionError(f"unknown units {units!r} for {path.name}: use V or uV") from None


_OPENBCI_RATE = re.compile(r"%\s*Sample\s*Rate\s*=\s*([0-9.]+)", re.IGNORECASE)
_OPENBCI_EXG = re.compile(r"EXG\s*Channel\s*(\d+)", re.IGNORECASE)


def _open_openbci(path: pathlib.Path, sampling_rate: float | None, units: str | None) -> Recording:
    if units is not None and units.lower() not in ("uv", "µv"):
        raise RecordingOptionError(f"{path.name} is an OpenBCI GUI file, always in microvolts: leave --units out")
    header_lines = 0
    rate = None
    column_line = None
    with open(path, "r", encoding="utf-8", errors="replace") as file:
        for line in file:
            if line.startswith("%"):
                header_lines += 1
                match = _OPENBCI_RATE.match(line)
                if match:
                    rate = float(match.group(1))
                continue
            column_line = line
            break
    if column_line is None:
        raise RecordingError(f"{path.name} holds no samples after its % header lines")
    columns = _split_header(column_line)
    channels: dict[str, str] = {}
    for column in columns:
        match = _OPENBCI_EXG.fullmatch(column)
        if match:
            channels[f"EXG{match.group(1)}"] = column
    if not channels:
        raise RecordingError(f"{path.name} has no 'EXG Channel' columns: is it an OpenBCI GUI file?")
    if sampling_rate is not None:
        rate = sampling_rate
    if rate is None or not rate > 0:
        raise SamplingRateError(f"{path.name} states no '%Sample Rate = ... Hz' line: give it with --fs HZ")
    return Recording(path, "openbci", _whole_rate(rate), list(channels), _scale=1e-6, _columns=channels,
                     _header_lines=header_lines + 1,
                     _csv_options={"skipinitialspace": True})


def open_recording(path: str | pathlib.Path, *, sampling_rate: float | None = None,
                   units: str | None = None) -> Recording:
    """Opens a recording for reading, without loading its samples.

    Args:
        path: the file; its suffix chooses the reader (see the module's description).
        sampling_rate: in Hz, for a CSV without a time column (or to override the times of a CSV).
            Formats that state their rate refuse a different one.
        units: ``"V"`` or ``"uV"``, the unit of a CSV's values (default volts). MNE formats give volts and
            OpenBCI files microvolts by themselves: both refuse other units.

    Raises:
        RecordingError: with a one-line message, for any file that cannot be read as asked.
    """
    path = pathlib.Path(path)
    if not path.exists():
        raise RecordingNotFoundError(f"no such file: {path}: check the path")
    if path.is_dir():
        raise RecordingError(f"{path} is a folder, not a recording: give one file")
    if sampling_rate is not None and not (math.isfinite(sampling_rate) and sampling_rate > 0):
        raise SamplingRateError(f"the sampling rate must be a positive number of Hz, not {sampling_rate}")
    suffix = _suffix(path)
    if suffix in MNE_SUFFIXES:
        if units is not None and units.lower() != "v":
            raise RecordingOptionError(f"{path.name} states its units (MNE gives volts): leave --units out")
        return _open_mne(path, sampling_rate)
    if suffix in (".csv", ".txt"):
        try:
            with open(path, "r", encoding="utf-8", errors="strict") as file:
                first = file.readline()
        except UnicodeDecodeError:
            raise RecordingError(f"{path.name} is not a text file: a CSV must be plain text") from None
        except OSError as error:
            raise RecordingError(f"cannot read {path}: {error.strerror}") from None
        if not first.strip():
            raise RecordingError(f"{path.name} is empty: it holds no samples")
        if first.startswith("%"):
            return _open_openbci(path, sampling_rate, units)
        return _open_csv(path, first, sampling_rate, units)
    raise RecordingError(f"{path.name}: unknown recording format {suffix or '(no suffix)'!r}; "
                         f"readable: {', '.join(RECORDING_SUFFIXES)}")


def read_recording(path: str | pathlib.Path, channels: Sequence[str] | None = None, *,
                   sampling_rate: float | None = None, units: str | None = None, start: float = 0.0,
                   stop: float | None = None) -> tuple[np.ndarray, float, list[str]]:
    """Reads a span of a recording whole: ``(samples, sampling_rate, channel_names)`` with samples of shape
    (n, channels) in volts and the rate in Hz. ``channels`` defaults to every channel. See
    :func:`open_recording` for the other arguments."""
    recording = open_recording(path, sampling_rate=sampling_rate, units=units)
    names = recording.pick(channels) if channels is not None else list(recording.channel_names)
    return recording.read(names, start, stop), recording.sampling_rate, names
