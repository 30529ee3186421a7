"""Reading EEG recordings for the engine: samples in volts, channels by name, in chunks.

Formats (chosen by the file's suffix):

- EDF (``.edf``), BDF (``.bdf``), GDF (``.gdf``), BrainVision (``.vhdr``), EEGLAB (``.set``) and FIF
  (``.fif``, ``.fif.gz``) through MNE's readers (``mne.io.read_raw`` without preloading: only the asked
  span of the asked channels is read). MNE gives volts.
- CSV (``.csv``, and ``.txt`` files that are not OpenBCI GUI files): a header line with the column names,
  then one sample per line. A column whose name starts with "time" (``time``, ``time_s``, ``timestamp``,
  ...) holds the time in seconds and gives the sampling rate (a rate given must agree with it); every
  other column is a channel. Without a time column the sampling rate must be given. Values are in volts
  unless ``units="uV"``. The separator (comma, semicolon or tab), the decimal mark (a decimal comma with
  the other two), a byte order mark, and lines ended by a carriage return alone are told from the file
  (:func:`sniff_csv_dialect`). A file without a header line (BrainFlow's ``write_file``: tab-separated
  numbers) needs its rate; its columns are named ``0``, ``1``, ... Numbers are read exactly, as
  ``float()`` reads them.
- OpenBCI GUI text files (``.txt`` whose first line starts with ``%``): the ``%`` header lines (with
  ``%Sample Rate = 250 Hz``), then a column header and one sample per line, values in microvolts. The
  EEG columns ``EXG Channel 0`` .. ``EXG Channel N`` are the channels, named ``EXG0`` .. ``EXGN`` (as in
  the CSV conversions of ``examples/data``); the accelerometer, digital and time-stamp columns are not.

Only regular files are read: a pipe or a device is refused rather than waited on. A text file is read
through once when opened (:func:`count_samples`), which counts its samples and refuses by its number a line
longer than :data:`MAX_TEXT_LINE_BYTES` (or a header of more than :data:`MAX_TEXT_COLUMNS` columns), a line
of another number of cells than the header, and an empty line before a sample.

An EDF or BDF file is checked against its own header before MNE reads it (:func:`edf_data_records`): a file
shorter than its header's record count says (a copy interrupted mid-way, a ``head -c`` cut) is refused with
a :class:`RecordingError`, rather than analysed up to its last whole record; so are a record duration that
is not above 0 s and a signal without samples. MNE reads channels recorded slower than the file's fastest
resampled to its rate: reading them is refused unless ``resample=True``. A file longer than announced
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
import stat
import warnings
from typing import Any, Iterator, NamedTuple, Sequence

import numpy as np

from ._compat import renamed_keywords

__all__ = [
    "RECORDING_SUFFIXES",
    "Recording",
    "ChannelInfo",
    "Annotation",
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
    "TextLayout",
    "read_text_layout",
    "count_samples",
    "CsvDialect",
    "sniff_csv_dialect",
]

#: The suffixes read through MNE.
MNE_SUFFIXES: tuple[str, ...] = (".edf", ".bdf", ".gdf", ".vhdr", ".set", ".fif", ".fif.gz")
#: Every suffix :func:`open_recording` reads (lower case; ``.txt`` is an OpenBCI GUI file or a CSV).
RECORDING_SUFFIXES: tuple[str, ...] = MNE_SUFFIXES + (".csv", ".txt")

#: Samples per chunk and channel when reading (about 8 MB per channel of float64).
DEFAULT_CHUNK_SAMPLES = 1 << 20

#: The most columns a text recording may have: the engine takes up to 1024 channels, and acquisition
#: programs add columns of their own (time stamps, counters, accelerometers).
MAX_TEXT_COLUMNS = 4096
#: The longest line of a text recording, in bytes: every column written in full (a double takes 24
#: characters; with its separator and spaces, 32).
MAX_TEXT_LINE_BYTES = 32 * MAX_TEXT_COLUMNS
#: The lines of a CSV file its separator, decimal mark and header are told from.
SNIFFED_LINES = 6
#: How far (relative) the rate given for a CSV may be from the rate of its time column: time stamps of
#: an acquisition computer's clock wander by a fraction of a percent.
RATE_AGREEMENT = 0.01

_UNITS = {"v": 1.0, "uv": 1e-6, "µv": 1e-6}

#: An array of samples (or of per-line figures).
Samples = np.ndarray[Any, Any]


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


class ChannelInfo(NamedTuple):
    """A channel of a recording: ``name``, ``type`` (MNE's: ``"eeg"``, ``"eog"``, ``"misc"``, ...),
    ``unit`` (``"V"``, ``"uV"``, ...; ``""`` for none) and ``rate`` (Hz, the rate it was recorded at)."""

    name: str
    type: str
    unit: str
    rate: float


class Annotation(NamedTuple):
    """An annotation of a recording: ``onset`` and ``duration`` in seconds, and its ``description``."""

    onset: float
    duration: float
    description: str


#: MNE's unit names that read differently (the others are the unit: V, T, ...).
_FIFF_UNIT_NAMES = {"NONE": "", "UNITLESS": "", "T_M": "T/m", "CEL": "°C", "AM": "Am"}


def _fiff_unit(unit: object) -> str:
    name = str(getattr(unit, "_name", unit)).removeprefix("FIFF_UNIT_")
    return _FIFF_UNIT_NAMES.get(name, name)


@dataclasses.dataclass
class Recording:
    """An open recording: its channels and rate, read span by span.

    Attributes
    ----------
    path
        The file.
    format
        ``"mne"``, ``"csv"`` or ``"openbci"``.
    fs
        The sampling rate of every channel, in Hz (``sampling_rate``: its deprecated name).
    channel_names
        The channels, in file order.
    """

    path: pathlib.Path
    format: str
    fs: float
    channel_names: list[str]
    _raw: Any = dataclasses.field(default=None, repr=False)
    _scale: float = dataclasses.field(default=1.0, repr=False)
    _columns: dict[str, str] = dataclasses.field(default_factory=dict, repr=False)  # channel -> file column
    _header_lines: int = dataclasses.field(default=1, repr=False)  # lines before the first sample
    _time_column: str | None = dataclasses.field(default=None, repr=False)
    _csv_options: dict[str, Any] = dataclasses.field(default_factory=dict, repr=False)
    _sample_count: int | None = dataclasses.field(default=None, repr=False)
    #: EDF/BDF: each channel's own rate in Hz (the reader resamples those below the file's highest rate).
    _channel_rates: dict[str, float] = dataclasses.field(default_factory=dict, repr=False)
    _resample: bool = dataclasses.field(default=False, repr=False)

    @property
    def sampling_rate(self) -> float:
        """float : Deprecated name of :attr:`fs` (DeprecationWarning)."""
        from ._compat import warn_deprecated

        warn_deprecated("Recording.sampling_rate is deprecated, use Recording.fs")
        return self.fs

    @property
    def sample_count(self) -> int:
        """The number of samples per channel (a text file's are counted by its lines when it is opened)."""
        assert self._sample_count is not None
        return self._sample_count

    @property
    def duration(self) -> float:
        """The recording's length in seconds."""
        return self.sample_count / self.fs

    def pick(self, names: Sequence[str]) -> list[str]:
        """The recording's names of the channels ``names`` (see :func:`match_channel`)."""
        picked = [match_channel(n, self.channel_names, recording=self.path.name) for n in names]
        if len(set(picked)) != len(picked):
            raise ChannelNotFoundError(f"a channel is named twice ({', '.join(names)}): name each channel once")
        return picked

    def span(self, start: float = 0.0, stop: float | None = None) -> tuple[int, int]:
        """The sample indices [first, last) of the span from ``start`` to ``stop`` seconds (``None``: the
        end), clipped to the recording."""
        first = int(round(start * self.fs))
        count = self.sample_count
        last = count if stop is None else min(count, int(round(stop * self.fs)))
        return min(first, count), max(min(first, count), last)

    def chunks(self, channels: Sequence[str], start: float = 0.0, stop: float | None = None, *,
               chunk_samples: int = DEFAULT_CHUNK_SAMPLES) -> Iterator[Samples]:
        """Yields the samples of ``channels`` from ``start`` to ``stop`` seconds as float64 arrays of shape
        (n, len(channels)), in volts, ``chunk_samples`` samples at a time (the last chunk may be shorter),
        so that a recording longer than memory is never loaded whole."""
        picked = self.pick(channels)
        self._check_rates(picked)
        if start < 0 or (stop is not None and stop <= start):
            raise RecordingError(f"the span {start} s to {stop} s is empty: give a --stop after --start")
        if self.format == "mne":
            yield from self._mne_chunks(picked, start, stop, chunk_samples)
        else:
            yield from self._text_chunks(picked, start, stop, chunk_samples)

    def channel_rate(self, channel: str) -> float:
        """The rate ``channel`` was recorded at, in Hz (the recording's own rate, except for an EDF or BDF
        channel recorded slower, which is read resampled to it)."""
        return float(self._channel_rates.get(self.pick([channel])[0], self.fs))

    def _check_rates(self, picked: Sequence[str]) -> None:
        slower = [name for name in picked if self.channel_rate(name) != self.fs]
        if slower and not self._resample:
            rates = ", ".join(f"{_normalised_display(name)} at {self.channel_rate(name):g} Hz" for name in slower)
            raise RecordingError(f"{self.path.name} holds channels at different rates ({rates}; others at "
                                 f"{self.fs:g} Hz): give --resample to read them resampled to "
                                 f"{self.fs:g} Hz, or choose channels of one rate")

    def channel_info(self) -> list[ChannelInfo]:
        """Each channel's name, type, unit (as the file states it; :meth:`read` gives volts for EEG) and
        rate, in file order."""
        if self.format == "mne":
            types = self._raw.get_channel_types()
            units = [_fiff_unit(channel["unit"]) for channel in self._raw.info["chs"]]
        else:
            types = ["eeg"] * len(self.channel_names)
            units = ["V" if self._scale == 1.0 else "uV"] * len(self.channel_names)
        return [ChannelInfo(name, kind, unit, self.channel_rate(name))
                for name, kind, unit in zip(self.channel_names, types, units)]

    def layout_text(self) -> str:
        """How a CSV file is written, in words: its separator, decimal mark, header and time column."""
        options = self._csv_options
        separator = {",": "comma", ";": "semicolon", "\t": "tab"}[options["sep"]]
        parts = [f"{separator}-separated", f"decimal {'comma' if options['decimal'] == ',' else 'point'}"]
        if "names" in options:
            parts.append("no header: columns numbered from 0")
        parts.append(f"time column {self._time_column}" if self._time_column else "no time column")
        return ", ".join(parts)

    def annotations(self) -> list[Annotation]:
        """The recording's annotations (events and marked spans), by onset: none for a text file."""
        if self.format != "mne":
            return []
        found = self._raw.annotations
        return [Annotation(float(onset), float(duration), str(text))
                for onset, duration, text in zip(found.onset, found.duration, found.description)]

    def read(self, channels: Sequence[str], start: float = 0.0, stop: float | None = None) -> Samples:
        """All samples of ``channels`` in the span, shape (n, len(channels)), in volts."""
        parts = list(self.chunks(channels, start, stop))
        if not parts:
            return np.empty((0, len(channels)))
        return np.concatenate(parts)

    def _mne_chunks(self, picked: Sequence[str], start: float, stop: float | None,
                    chunk_samples: int) -> Iterator[Samples]:
        first, last = self.span(start, stop)
        for begin in range(first, last, chunk_samples):
            end = min(last, begin + chunk_samples)
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                # Spans of "bad" annotations (MNE's BAD_ and edges) are read as NaN: gaps for the analysis.
                data = self._raw.get_data(picks=list(picked), start=begin, stop=end, reject_by_annotation="NaN",
                                          verbose="error")
            yield np.ascontiguousarray(data.T, dtype=np.float64)

    def _text_chunks(self, picked: Sequence[str], start: float, stop: float | None,
                     chunk_samples: int) -> Iterator[Samples]:
        import pandas as pd

        columns = [self._columns[c] for c in picked]
        first = int(round(start * self.fs))
        last = None if stop is None else int(round(stop * self.fs))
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


#: The cells of a text recording read as a missing sample (NaN): a gap for the analysis.
NAN_CELLS: tuple[str, ...] = ("NaN", "nan", "NAN")


def _numeric_block(frame: Any, columns: Sequence[str], file_name: str, first_line: int) -> Samples:
    """The frame's columns as float64 (a cell saying NaN as NaN), or a RecordingError naming the first cell that
    is not a number."""
    import pandas as pd

    frame = frame[columns]
    # Columns pandas parsed are exact (its round-trip parser); a column it left as text holds a cell that is
    # not a number, and the others are read with float() so that they are exact too.
    values = np.column_stack([
        frame[column].to_numpy(dtype=np.float64) if pd.api.types.is_numeric_dtype(frame[column])
        else np.array([_float_or_nan(cell) for cell in frame[column]], dtype=np.float64)
        for column in columns]) if len(frame) else np.empty((0, len(columns)))
    # A NaN pandas parsed came from a cell saying NaN (an empty cell stays text, see _reader_options).
    said_nan = np.column_stack([
        np.isnan(values[:, index]) if pd.api.types.is_numeric_dtype(frame[column])
        else np.array([isinstance(cell, float) and math.isnan(cell) for cell in frame[column]], dtype=bool)
        for index, column in enumerate(columns)]) if len(frame) else np.zeros((0, len(columns)), dtype=bool)
    bad = ~np.isfinite(values) & ~said_nan
    if bad.any():
        row, col = np.argwhere(bad)[0]
        cell = frame.iat[row, col]
        what = "is empty" if cell is None or (isinstance(cell, float) and math.isnan(cell)) or \
            str(cell).strip() == "" else f"holds {str(cell).strip()!r}, not a finite number"
        raise RecordingError(f"{file_name}, line {first_line + row}, column {columns[col]!r} {what}: "
                             "every sample must be a number")
    return values


def _float_or_nan(cell: object) -> float:
    try:
        return float(str(cell).strip())
    except ValueError:
        return math.nan


@dataclasses.dataclass(frozen=True)
class TextLayout:
    """How a text recording is written, as its first block tells.

    Attributes
    ----------
    encoding
        ``"utf-8"``, or ``"utf-8-sig"`` for a file that starts with a byte order mark.
    line_end
        ``"\n"`` (also for ``"\r\n"``) or ``"\r"`` (lines ended by a carriage return alone).
    first_lines
        The first :data:`SNIFFED_LINES` lines that are not empty, without their ends.
    """

    encoding: str
    line_end: str
    first_lines: tuple[str, ...]


#: Bytes read to learn a text recording's layout: room for :data:`SNIFFED_LINES` of the longest lines.
_HEAD_BYTES = 1 << 20
#: Bytes read at a time when counting a text recording's lines.
_BLOCK_BYTES = 1 << 20


def read_text_layout(path: pathlib.Path, *, longest: int = MAX_TEXT_LINE_BYTES) -> TextLayout:
    """Reads a text recording's first block: its encoding, line end and first lines.

    Raises
    ------
    RecordingError
        A line of the block is longer than ``longest`` bytes, or the file is not UTF-8 text.
    """
    with open(path, "rb") as file:
        block = file.read(_HEAD_BYTES)
        whole = len(block) < _HEAD_BYTES or not file.read(1)
    bom = block.startswith(b"\xef\xbb\xbf")
    end = b"\n" if b"\n" in block or b"\r" not in block else b"\r"
    pieces = block[3 if bom else 0:].split(end)
    if not whole:
        pieces = pieces[:-1]  # the block ends within a line
    first: list[str] = []
    for number, piece in enumerate(pieces, start=1):
        if len(piece) > longest:
            _refuse_long_line(path, number, longest)
        try:
            line = piece.decode("utf-8").rstrip("\r")
        except UnicodeDecodeError:
            raise RecordingError(f"{path.name} is not a text file: a CSV must be plain text") from None
        if line.strip():
            first.append(line)
            if len(first) == SNIFFED_LINES:
                break
    if not first and not whole:
        _refuse_long_line(path, len(pieces) + 1, longest)
    return TextLayout("utf-8-sig" if bom else "utf-8", end.decode(), tuple(first))


def count_samples(path: pathlib.Path, layout: TextLayout, *, header_lines: int, separator: str, fields: int,
                  longest: int = MAX_TEXT_LINE_BYTES) -> int:
    """Reads a text recording through once, in blocks, and counts its samples: the lines after the first
    ``header_lines`` that are not empty. Refuses, by its number, the first line that is longer than
    ``longest`` bytes (as soon as it is met: a file that is not a text recording may hold hundreds of
    megabytes without a line end), that does not hold ``fields`` cells, or that is empty before a sample.

    Raises
    ------
    RecordingError
        Such a line.
    """
    end = ord(layout.line_end)
    mark = ord(separator)
    lines = 0  # lines ended so far
    pending = 0  # bytes of the line not yet ended
    pending_marks = 0  # separators in it
    samples = 0
    blank: int | None = None  # the number of an empty line after the header not yet followed by a sample
    previous = 0  # the last byte of the previous block
    with open(path, "rb") as file:
        block = file.read(_BLOCK_BYTES)
        if block.startswith(b"\xef\xbb\xbf"):
            block = block[3:]
        while block:
            data = np.frombuffer(block, dtype=np.uint8)
            ends = np.flatnonzero(data == end)
            marks = np.bincount(np.searchsorted(ends, np.flatnonzero(data == mark)), minlength=len(ends) + 1)
            if len(ends):
                lengths = np.diff(ends, prepend=-1) - 1
                lengths[0] += pending
                marks[0] += pending_marks
                # Line lengths without a carriage return before the line end.
                before = ends - 1
                carriage = (before >= 0) & (data[np.maximum(before, 0)] == 13)
                if ends[0] == 0:
                    carriage[0] = pending > 0 and previous == 13  # the byte before is the previous block's last
                blank = _check_lines(path, lines, lengths, lengths - carriage, marks[:len(ends)], header_lines,
                                     fields, longest, blank)
                samples += int(np.count_nonzero((lengths - carriage > 0)[max(0, header_lines - lines):]))
                lines += len(ends)
                pending = len(block) - int(ends[-1]) - 1
                pending_marks = int(marks[len(ends)])
            else:
                pending += len(block)
                pending_marks += int(marks[0])
            if pending > longest:
                _refuse_long_line(path, lines + 1, longest)
            previous = block[-1]
            block = file.read(_BLOCK_BYTES)
    if pending:
        last = np.array([pending])
        _check_lines(path, lines, last, last, np.array([pending_marks]), header_lines, fields, longest, blank)
        samples += lines >= header_lines
    return samples


def _check_lines(path: pathlib.Path, before: int, lengths: Samples, content: Samples, marks: Samples,
                 header_lines: int, fields: int, longest: int, blank: int | None) -> int | None:
    """Checks the lines numbered ``before + 1`` on (``lengths`` in bytes, ``content`` the bytes before their
    ends, ``marks`` their separators); returns the number of an empty line not yet followed by a sample."""
    too_long = np.flatnonzero(lengths > longest)
    if len(too_long):
        _refuse_long_line(path, before + int(too_long[0]) + 1, longest)
    first = max(0, header_lines - before)
    filled = content[first:] > 0
    wrong = np.flatnonzero(filled & (marks[first:] != fields - 1))
    empty = np.flatnonzero(~filled)
    if blank is not None and np.any(filled):
        _refuse_empty_line(path, blank)
    if len(empty) and np.any(filled[empty[0]:]):
        if not len(wrong) or wrong[0] > empty[0]:
            _refuse_empty_line(path, before + first + int(empty[0]) + 1)
    if len(wrong):
        number = before + first + int(wrong[0]) + 1
        raise RecordingError(f"{path.name}, line {number}, holds {int(marks[first + wrong[0]]) + 1} cells, not "
                             f"{fields}: every line must hold one cell per column")
    if blank is None and len(empty):
        return before + first + int(empty[0]) + 1
    return blank


def _refuse_long_line(path: pathlib.Path, line: int, longest: int) -> None:
    raise RecordingError(f"{path.name}, line {line}, is longer than {longest} bytes: not a line of samples "
                         "(a text recording holds one sample per line)")


def _refuse_empty_line(path: pathlib.Path, line: int) -> None:
    raise RecordingError(f"{path.name}, line {line}, is empty: a recording holds one sample per line")


@dataclasses.dataclass(frozen=True)
class CsvDialect:
    """How a CSV file writes its cells.

    Attributes
    ----------
    separator
        ``","``, ``";"`` or ``"\t"``.
    decimal
        The decimal mark, ``"."`` or ``","`` (with a separator other than the comma).
    header
        Whether the first line names the columns.
    """

    separator: str
    decimal: str
    header: bool

    def split(self, line: str) -> list[str]:
        """The cells of a line, stripped of spaces and quotes."""
        return [cell.strip().strip('"') for cell in line.split(self.separator)]

    def is_number(self, cell: str) -> bool:
        """Whether a cell is a number in this dialect."""
        return _is_number(cell.replace(self.decimal, ".") if self.decimal != "." else cell)


_DECIMAL_COMMA = re.compile(r"[+-]?(\d+,\d*|,\d+)([eE][+-]?\d+)?")


def sniff_csv_dialect(lines: Sequence[str]) -> CsvDialect:
    """The dialect of a CSV file from its first lines (not empty, without their ends).

    The separator is the tab or the semicolon when every line holds the same number of them (a comma may be
    a decimal mark then), else the comma; the decimal mark is the comma when the separator is not and a
    cell is written like ``0,5``; the first line is a header when any of its cells is not a number.
    """
    separator = ","
    for candidate in ("\t", ";"):
        counts = {line.count(candidate) for line in lines}
        if len(counts) == 1 and counts != {0}:
            separator = candidate
            break
    cells = [cell.strip().strip('"') for line in lines for cell in line.split(separator)]
    decimal = "," if separator != "," and any(_DECIMAL_COMMA.fullmatch(cell) for cell in cells) else "."
    dialect = CsvDialect(separator, decimal, header=True)
    header = bool(lines) and not all(dialect.is_number(cell) for cell in dialect.split(lines[0]))
    return dataclasses.replace(dialect, header=header)


def _reader_options(layout: TextLayout, dialect: CsvDialect) -> dict[str, Any]:
    """pandas.read_csv's keywords for a text recording: exact numbers (round-trip parsing, as float())."""
    # Only a cell that says NaN is a missing sample (a gap for the analysis); an empty cell is refused.
    import pandas as pd

    options: dict[str, Any] = {"sep": dialect.separator, "decimal": dialect.decimal, "encoding": layout.encoding,
               "skipinitialspace": True, "keep_default_na": False, "na_values": list(NAN_CELLS)}
    if int(pd.__version__.split(".")[0]) < 3:  # pandas 3 parses exactly by default and deprecates the option
        options["float_precision"] = "round_trip"
    if layout.line_end == "\r":
        options["lineterminator"] = "\r"
    return options


def _whole_rate(rate: float, tolerance: float = 1e-6) -> float:
    """The rate rounded to whole Hz when within ``tolerance`` (relative) of it."""
    nearest = round(rate)
    return float(nearest) if abs(rate - nearest) <= tolerance * max(1.0, rate) else rate


@dataclasses.dataclass(frozen=True)
class EdfRecords:
    """What an EDF/BDF header says of the data section that follows it.

    Attributes
    ----------
    announced
        The header's number of data records (-1: unknown, the recording was not closed).
    whole
        The number of whole records the file holds.
    readable
        The records to read: ``announced``, or ``whole`` when the count is unknown.
    record_seconds
        The duration of one record, in seconds.
    extra_bytes
        Bytes after the ``readable`` records (0 for a file of exactly the announced size).
    signal_rates
        Each signal's (label, sampling rate in Hz), in file order, without the annotation
        signals of EDF+ and BDF+.
    """

    announced: int
    whole: int
    readable: int
    record_seconds: float
    extra_bytes: int
    signal_rates: tuple[tuple[str, float], ...] = ()


#: The labels of the signals that hold the annotations of EDF+ and BDF+ files, not samples.
_ANNOTATION_SIGNALS = ("EDF Annotations", "BDF Annotations")


def _header_number(header: bytes, first: int, last: int) -> float:
    return float(header[first:last].decode("ascii").strip())


def edf_data_records(header: bytes, file_size: int, sample_bytes: int, *,
                     name: str = "the file") -> EdfRecords | None:
    """Checks an EDF (``sample_bytes`` 2) or BDF (3) file's size against its header.

    The header is ASCII at fixed offsets: bytes 184-192 the header's size, 236-244 the number of data
    records (-1 unknown), 244-252 a record's duration in seconds, 252-256 the number of signals ``ns``, from
    256, ``ns`` labels of 16 bytes, and from 256 + 216 ns, ``ns`` fields of 8 bytes with each signal's
    samples per record. A record holds ``sample_bytes`` times the sum of these.

    Parameters
    ----------
    header
        The file's first bytes (at least the whole header for a result).
    file_size
        The file's size in bytes.
    sample_bytes
        Bytes per sample: 2 for EDF, 3 for BDF.
    name
        The file's name, for the message.

    Returns
    -------
    object
        The records to read, or ``None`` when the header cannot be parsed (left to MNE's reader to explain).

    Raises
    ------
    RecordingError
        The file is shorter than its header announces (truncated), or its header gives a
        record duration that is not above 0 s or a signal without samples.
    """
    try:
        header_bytes = int(_header_number(header, 184, 192))
        announced = int(_header_number(header, 236, 244))
        record_seconds = _header_number(header, 244, 252)
        signals = int(_header_number(header, 252, 256))
        first = 256 + 216 * signals
        samples = [int(_header_number(header, first + 8 * i, first + 8 * i + 8)) for i in range(signals)]
        labels = [header[256 + 16 * i:272 + 16 * i].decode("ascii").strip() for i in range(signals)]
    except (ValueError, UnicodeDecodeError):
        return None
    if signals <= 0 or len(header) < 256 + 256 * signals:
        return None
    if not (math.isfinite(record_seconds) and record_seconds > 0):
        raise RecordingError(f"{name}: its header gives data records of {record_seconds:g} s: a record must "
                             "last more than 0 s; the header is damaged")
    for label, count in zip(labels, samples):
        if count <= 0:
            raise RecordingError(f"{name}: its header gives signal {label!r} {count} samples per data record: "
                                 "every signal needs at least one; the header is damaged")
    rates = tuple((label, count / record_seconds) for label, count in zip(labels, samples)
                  if label not in _ANNOTATION_SIGNALS)
    record_bytes = sample_bytes * sum(samples)
    if header_bytes > file_size:
        return None
    data_bytes = file_size - header_bytes
    whole = data_bytes // record_bytes
    if announced == -1:
        return EdfRecords(announced, whole, whole, record_seconds, data_bytes - whole * record_bytes, rates)
    if announced < 0:
        return None
    if whole < announced:
        held = math.floor(10 * data_bytes / record_bytes) / 10  # 60.9, never 61.0, for a cut of a byte
        raise RecordingError(
            f"{name} is truncated: its header announces {announced} data records of {record_seconds:g} s, "
            f"the file holds {held:.1f}; the recording is damaged or was not copied whole")
    return EdfRecords(announced, whole, announced, record_seconds, data_bytes - announced * record_bytes, rates)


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


def _open_mne(path: pathlib.Path, fs: float | None, resample: bool) -> Recording:
    try:
        import mne
    except ImportError:
        raise RecordingError(f"reading {path.name} needs MNE-Python: pip install mne") from None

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
    if fs is not None and abs(fs - rate) > 1e-9 * rate:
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
    channel_rates = {}
    if records is not None and len(records.signal_rates) == len(raw.ch_names):
        channel_rates = {name: _whole_rate(signal_rate) for name, (_, signal_rate) in zip(raw.ch_names,
                                                                                 records.signal_rates)}
    return Recording(path, "mne", _whole_rate(rate), list(raw.ch_names), _raw=raw,
                     _sample_count=sample_count, _channel_rates=channel_rates, _resample=resample)


def _open_csv(path: pathlib.Path, layout: TextLayout, fs: float | None,
              units: str | None) -> Recording:
    dialect = sniff_csv_dialect(layout.first_lines)
    options = _reader_options(layout, dialect)
    scale = _scale(units, path)
    width = len(dialect.split(layout.first_lines[0]))
    if width > MAX_TEXT_COLUMNS:
        raise RecordingError(f"{path.name} has {width} columns, more than {MAX_TEXT_COLUMNS}: "
                             "not a recording of channels")
    samples = count_samples(path, layout, header_lines=int(dialect.header), separator=dialect.separator,
                            fields=width)
    if not samples:
        raise RecordingError(f"{path.name} holds no samples, only its header line")
    if not dialect.header:
        # BrainFlow's files and other bare tables: the columns are numbered from 0.
        if fs is None:
            raise SamplingRateError(f"{path.name} has no header line, so no time column: give its sampling "
                                    f"rate with --fs HZ (its columns are named 0 to {width - 1})")
        names = [str(column) for column in range(width)]
        options.update(header=None, names=names)
        return Recording(path, "csv", _whole_rate(float(fs)), names, _scale=scale,
                         _columns={name: name for name in names}, _header_lines=0, _csv_options=options,
                         _sample_count=samples)
    names = dialect.split(layout.first_lines[0])
    time_columns = [n for n in names if n.lower().startswith("time")]
    time_column = time_columns[0] if time_columns else None
    channels = [n for n in names if n != time_column and n]
    if not channels:
        raise RecordingError(f"{path.name} has no channel column: add one column per channel")
    rate = fs
    if time_column is None:
        if rate is None:
            raise SamplingRateError(f"{path.name} has no time column: give its sampling rate with --fs HZ "
                                    "(or add a column named time_s)")
    else:
        try:
            # Times written with few digits (0.004 for 1/256 s) give the rate to about 0.1 %.
            times_rate = _whole_rate(_rate_from_times(path, time_column, options), 1e-3)
        except SamplingRateError:
            if rate is None:
                raise
        else:
            if rate is not None and abs(rate - times_rate) > RATE_AGREEMENT * times_rate:
                raise RecordingError(f"{path.name}: its time column {time_column!r} gives {times_rate:g} Hz, "
                                     f"not {rate:g} Hz: leave --fs out, or give the rate the file was "
                                     "recorded at")
            rate = times_rate if rate is None else rate
    assert rate is not None
    return Recording(path, "csv", _whole_rate(float(rate)), channels, _scale=scale,
                     _columns={c: c for c in channels}, _header_lines=1, _time_column=time_column,
                     _csv_options=options, _sample_count=samples)


def _is_number(text: str) -> bool:
    try:
        float(text)
        return True
    except ValueError:
        return False


def _rate_from_times(path: pathlib.Path, time_column: str, options: dict[str, Any], rows: int = 10000) -> float:
    import pandas as pd

    try:
        times = pd.read_csv(path, usecols=[time_column], nrows=rows, **options)[time_column]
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
    return float((len(times) - 1) / span)


def _scale(units: str | None, path: pathlib.Path) -> float:
    if units is None:
        return 1.0
    try:
        return _UNITS[units.lower()]
    except KeyError:
        raise RecordingOptionError(f"unknown units {units!r} for {path.name}: use V or uV") from None


_OPENBCI_RATE = re.compile(r"%\s*Sample\s*Rate\s*=\s*([0-9.]+)", re.IGNORECASE)
_OPENBCI_EXG = re.compile(r"EXG\s*Channel\s*(\d+)", re.IGNORECASE)
#: The OpenBCI GUI's text files: comma-separated, a decimal point.
_OPENBCI_DIALECT = CsvDialect(",", ".", header=True)


def _open_openbci(path: pathlib.Path, layout: TextLayout, fs: float | None,
                  units: str | None) -> Recording:
    if units is not None and units.lower() not in ("uv", "µv"):
        raise RecordingOptionError(f"{path.name} is an OpenBCI GUI file, always in microvolts: leave --units out")
    header_lines = 0
    rate = None
    column_line = None
    with open(path, "r", encoding=layout.encoding, errors="replace", newline=None) as file:
        while line := file.readline(MAX_TEXT_LINE_BYTES + 1):
            if len(line) > MAX_TEXT_LINE_BYTES:
                _refuse_long_line(path, header_lines + 1, MAX_TEXT_LINE_BYTES)
            if line.startswith("%"):
                header_lines += 1
                match = _OPENBCI_RATE.match(line)
                if match:
                    rate = float(match.group(1))
                continue
            column_line = line.rstrip("\r\n")
            break
    if column_line is None:
        raise RecordingError(f"{path.name} holds no samples after its % header lines")
    columns = _OPENBCI_DIALECT.split(column_line)
    samples = count_samples(path, layout, header_lines=header_lines + 1, separator=_OPENBCI_DIALECT.separator,
                            fields=len(columns))
    channels: dict[str, str] = {}
    for column in columns:
        match = _OPENBCI_EXG.fullmatch(column)
        if match:
            channels[f"EXG{match.group(1)}"] = column
    if not channels:
        raise RecordingError(f"{path.name} has no 'EXG Channel' columns: is it an OpenBCI GUI file?")
    if fs is not None:
        rate = fs
    if rate is None or not rate > 0:
        raise SamplingRateError(f"{path.name} states no '%Sample Rate = ... Hz' line: give it with --fs HZ")
    return Recording(path, "openbci", _whole_rate(rate), list(channels), _scale=1e-6, _columns=channels,
                     _header_lines=header_lines + 1, _csv_options=_reader_options(layout, _OPENBCI_DIALECT),
                     _sample_count=samples)


@renamed_keywords(sampling_rate="fs")
def open_recording(path: str | pathlib.Path, *, fs: float | None = None,
                   units: str | None = None, resample: bool = False) -> Recording:
    """Opens a recording for reading, without loading its samples (a text file is read through once, to
    count its lines and tell how it is written).

    Parameters
    ----------
    path
        The file; its suffix chooses the reader (see the module's description). Only a regular file
        is read: a pipe or a device is refused at once rather than waited on.
    fs
        In Hz, for a CSV without a time column (or a CSV's exact rate, which its time
        column must agree with to within :data:`RATE_AGREEMENT`). Formats that state their rate refuse
        a different one.
    units
        ``"V"`` or ``"uV"``, the unit of a CSV's values (default volts). MNE formats give volts and
        OpenBCI files microvolts by themselves: both refuse other units.
    resample
        Read the channels of an EDF or BDF file recorded slower than its fastest channel
        resampled to that rate (else reading them raises :class:`RecordingError`).

    Raises
    ------
    RecordingError
        With a one-line message, for any file that cannot be read as asked.
    """
    path = pathlib.Path(path)
    try:
        mode = path.stat().st_mode
    except FileNotFoundError:
        raise RecordingNotFoundError(f"no such file: {path}: check the path") from None
    except OSError as error:
        raise RecordingError(f"cannot read {path}: {error.strerror}") from None
    if stat.S_ISDIR(mode):
        raise RecordingError(f"{path} is a folder, not a recording: give one file")
    if not stat.S_ISREG(mode):
        raise RecordingError(f"{path} is not a regular file (a pipe or a device): give a recording's file")
    if fs is not None and not (math.isfinite(fs) and fs > 0):
        raise SamplingRateError(f"the sampling rate must be a positive number of Hz, not {fs}")
    suffix = _suffix(path)
    if suffix in MNE_SUFFIXES:
        if units is not None and units.lower() != "v":
            raise RecordingOptionError(f"{path.name} states its units (MNE gives volts): leave --units out")
        return _open_mne(path, fs, resample)
    if suffix in (".csv", ".txt"):
        try:
            layout = read_text_layout(path)
        except OSError as error:
            raise RecordingError(f"cannot read {path}: {error.strerror}") from None
        if not layout.first_lines:
            raise RecordingError(f"{path.name} is empty: it holds no samples")
        if layout.first_lines[0].startswith("%"):
            return _open_openbci(path, layout, fs, units)
        return _open_csv(path, layout, fs, units)
    raise RecordingError(f"{path.name}: unknown recording format {suffix or '(no suffix)'!r}; "
                         f"readable: {', '.join(RECORDING_SUFFIXES)}")


@renamed_keywords(sampling_rate="fs")
def read_recording(path: str | pathlib.Path, channels: Sequence[str] | None = None, *,
                   fs: float | None = None, units: str | None = None, start: float = 0.0,
                   stop: float | None = None) -> tuple[Samples, float, list[str]]:
    """Reads a span of a recording whole: ``(samples, fs, channel_names)`` with samples of shape
    (n, channels) in volts and the rate in Hz. ``channels`` defaults to every channel. See
    :func:`open_recording` for the other arguments."""
    recording = open_recording(path, fs=fs, units=units)
    names = recording.pick(channels) if channels is not None else list(recording.channel_names)
    return recording.read(names, start, stop), recording.fs, names
