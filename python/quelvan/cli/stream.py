"""`quelvan stream`: samples as CSV lines on standard input, one JSON line per window on standard output.

Each input line is read as soon as it arrives (the command never waits for the end of the input), pushed to
the engine, and every window the engine logs is written at once as a JSON object and flushed, so an
acquisition program (or a Lab Streaming Layer bridge) can pipe a live headset into it.

The engine handles a window once the sample after it is stored; at the end of the input the last sample is
pushed once more, so that a window ending with the input's last sample is handled and written too (the
repeated sample lies after that window and changes none of its values).
"""
from __future__ import annotations

import argparse
import collections
import dataclasses
import io
import json
import math
import sys
from typing import IO, Any

import numpy as np

from quelvan.cli.errors import RunError, UsageError, warn
from quelvan.cli.options import add_engine_options, engine_keywords, hertz, positive_integer
from quelvan.cli.outputs import check_standard_streams

DESCRIPTION = """\
Reads samples as CSV lines from standard input as they arrive and writes one JSON line per window to
standard output, flushed.

Each line holds one sample: the values of its channels (in volts unless --units uV), after a time stamp with
--time-column, separated by commas, semicolons or tabs (a decimal comma with the last two). A first line
that is not numeric is a header naming the columns; --channels NAMES picks columns by these names. Empty
lines are skipped; a line that is not a sample (a word, a missing value, nan, the header again) is skipped
with a warning on standard error for the first and a count at the end."""

EPILOG = """\
output: one JSON object per window with the keys of `quelvan analyze`'s table: end_sample, time, state,
source, flags, delta .. gamma, rel_beta, rel_alpha, inst_beta, inst_alpha, source_channel and the quality
of each side (quality_left, quality_right) or channel (quality_<name>, the header's names, else 0, 1, ...),
as they stood right after the window was handled; with --time-column, timestamp: the time stamp of the
window's last sample, as the input gave it.

examples: tail -n +2 -f samples.csv | quelvan stream --fs 250 --channels 2 --bipolar --time-column
          quelvan stream --fs 250 --channels O1,O2 --bipolar --time-column < recording.csv"""

def add_parser(subparsers: Any) -> None:
    """Registers `stream`."""
    parser = subparsers.add_parser(
        "stream", help="analyse samples piped in as CSV lines, one JSON line per window out",
        description=DESCRIPTION, epilog=EPILOG, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--fs", dest="sampling_rate", type=hertz, metavar="HZ", required=True,
                        help="sampling rate in Hz (a whole number)")
    parser.add_argument("--channels", type=_channels, metavar="N|A,B,...", required=True,
                        help="the channels: N values per sample, or the names of the header's columns to "
                             "analyse")
    parser.add_argument("--bipolar", action="store_true",
                        help="a bipolar engine: the two channels are left and right (needs two channels)")
    parser.add_argument("--time-column", action="store_true",
                        help="each line starts with a time stamp, carried into the output as timestamp")
    parser.add_argument("--units", choices=["V", "uV"], default="V", help="units of the values (default V)")
    parser.add_argument("--calibrate", type=positive_integer, metavar="SECONDS", default=None,
                        help="calibrate on the first SECONDS of analysed windows")
    add_engine_options(parser)


def _channels(text: str) -> int | tuple[str, ...]:
    """``--channels``: a count of values per sample, or channel names."""
    if text.strip().isdigit():
        count = int(text)
        if count < 1:
            raise argparse.ArgumentTypeError(f"{count} channels: give at least 1")
        return count
    names = tuple(name.strip() for name in text.split(","))
    if not all(names):
        raise argparse.ArgumentTypeError(f"{text!r} is neither a number of channels nor a comma-separated "
                                         "list of channel names")
    return names


def _engine(args: argparse.Namespace, width: int) -> Any:
    from quelvan.cli.analysis import LOWEST_RATE_HZ, band_rate_reason, make_engine

    rate = args.sampling_rate
    if rate != math.floor(rate):
        raise UsageError(f"--fs {rate:g}: the engine takes a whole number of Hz")
    if rate < LOWEST_RATE_HZ:
        raise UsageError(f"--fs {rate:g}: {band_rate_reason()}")
    keywords = engine_keywords(args)
    if args.bipolar:
        if width != 2:
            raise UsageError(f"--bipolar needs two channels (left and right), not {width}")
        keywords["bipolar"] = True
    else:
        keywords.update(bipolar=False, channel_count=width)
    return make_engine(int(rate), keywords, args.calibrate, "stream")


class BadLine(Exception):
    """An input line that is not a sample; the message says why."""


@dataclasses.dataclass
class Columns:
    """Which cells of an input line are the time stamp and the channels.

    Attributes
    ----------
    width
        Cells per line.
    channels
        The index of each channel's cell.
    names
        Each channel's name (the header's, else its number from 0).
    time
        The index of the time stamp's cell, or None.
    """

    width: int
    channels: list[int]
    names: list[str]
    time: int | None


def _columns(wanted: int | tuple[str, ...], header: list[str] | None, time_column: bool) -> Columns:
    """The columns of the input from --channels, the header (None without one) and --time-column."""
    from quelvan.io import ChannelNotFoundError, match_channel

    skip = 1 if time_column else 0
    if isinstance(wanted, int):
        width = wanted + skip
        if header is not None and len(header) != width:
            raise RunError(f"the header line names {len(header)} columns, not {width}: "
                           "check --channels and --time-column")
        names = header[skip:] if header is not None else [str(index) for index in range(wanted)]
        return Columns(width, list(range(skip, width)), [name.rstrip(".") or name for name in names],
                       0 if time_column else None)
    if header is None:
        raise RunError("--channels names columns, but the input has no header line naming them: "
                       "give the number of channels instead")
    available = header[skip:]
    try:
        picked = [skip + available.index(match_channel(name, available, recording="the input's header"))
                  for name in wanted]
    except ChannelNotFoundError as error:
        raise RunError(str(error)) from None
    if len(set(picked)) != len(picked):
        raise UsageError(f"--channels names a column twice ({','.join(wanted)}): name each once")
    return Columns(len(header), picked, [header[i].rstrip(".") or header[i] for i in picked],
                   0 if time_column else None)


def _values(cells: list[str], columns: Columns, decimal: str) -> tuple[list[float], float | str | None]:
    """The channels' values of a line's cells and its time stamp as written; raises BadLine."""
    if len(cells) != columns.width:
        raise BadLine(f"it holds {len(cells)} values, not {columns.width}")
    values = []
    for index in columns.channels:
        cell = cells[index]
        try:
            value = float(cell.replace(decimal, ".") if decimal != "." else cell)
        except ValueError:
            raise BadLine(f"value {index + 1} is {cell!r}, not a number") from None
        if not math.isfinite(value):
            raise BadLine(f"value {index + 1} is {cell!r}, not a finite number")
        values.append(value)
    return values, None if columns.time is None else _time_stamp(cells[columns.time], decimal)


def _time_stamp(cell: str, decimal: str) -> float | str:
    """A time stamp as a number when it is one, else as written (a date and time, say)."""
    try:
        value = float(cell.replace(decimal, ".") if decimal != "." else cell)
    except ValueError:
        return cell
    return value if math.isfinite(value) else cell


class _Lines:
    """The lines of a text stream as they arrive, each read up to the longest a recording's line may be."""

    def __init__(self, source: IO[str]) -> None:
        from quelvan.io import MAX_TEXT_LINE_BYTES

        self._source = source
        self._longest = MAX_TEXT_LINE_BYTES
        self.number = 0

    def next(self) -> str | None:
        """The next line without its end (None at the end of the input); raises BadLine for a line too
        long, having read past it."""
        line = self._source.readline(self._longest + 1)
        if not line:
            return None
        self.number += 1
        if len(line) > self._longest and not line.endswith("\n"):
            while (rest := self._source.readline(self._longest + 1)) and not rest.endswith("\n"):
                pass
            raise BadLine(f"it is longer than {self._longest} characters")
        return line.rstrip("\r\n")


@dataclasses.dataclass
class StreamTotals:
    """What a stream ran through: ``windows`` written, ``bad_lines`` skipped and the number of the first
    (``first_bad``, 0 without any)."""

    windows: int = 0
    bad_lines: int = 0
    first_bad: int = 0


def stream(args: argparse.Namespace, source: IO[str], sink: IO[str]) -> StreamTotals:
    """Reads ``source`` line by line as it arrives, pushes each sample to an engine made from ``args`` and
    writes each logged window to ``sink`` as a JSON line, flushed. Bad lines are skipped and counted, the
    first one warned of."""
    wanted = args.channels
    with _engine(args, wanted if isinstance(wanted, int) else len(wanted)) as engine:
        return _Stream(args, engine, sink).run(_Lines(source))


class _Stream:
    """One run of `stream`: the input's layout once its first lines are read, and the windows written."""

    def __init__(self, args: argparse.Namespace, engine: Any, sink: IO[str]) -> None:
        self.args = args
        self.engine = engine
        self.sink = sink
        self.scale = 1e-6 if args.units == "uV" else 1.0
        self.totals = StreamTotals()
        self.header_line: str | None = None
        self.columns: Columns | None = None
        self.separator = ","
        self.decimal = "."
        self.sides: list[str] = []
        # The time stamps of the samples from number first_time on: those of the windows still to be written,
        # which end no earlier than the windows already written (see write).
        self.times: collections.deque[float | str | None] = collections.deque()
        self.first_time = 0

    def run(self, lines: _Lines) -> StreamTotals:
        last = None
        while True:
            try:
                line = lines.next()
            except BadLine as bad:
                self.skip(lines.number, str(bad))
                continue
            if line is None:
                break
            if not line.strip() or (self.columns is None and self.layout(line)):
                continue
            if line == self.header_line:
                self.skip(lines.number, "it repeats the header")
                continue
            assert self.columns is not None
            try:
                values, time_stamp = _values([cell.strip().strip('"') for cell in line.split(self.separator)],
                                             self.columns, self.decimal)
            except BadLine as bad:
                self.skip(lines.number, str(bad))
                continue
            self.times.append(time_stamp)
            last = values
            self.push(values, self.engine.pushed + 1)
        if last is not None:
            # The window ending with the last sample is handled once a sample after it is stored.
            self.push(last, self.engine.pushed)
        return self.totals

    def layout(self, line: str) -> bool:
        """Learns the input's layout from its first line that is not empty (and the next one after a
        header); returns True when the line is the header."""
        from quelvan.io import sniff_csv_dialect

        dialect = sniff_csv_dialect([line] if self.header_line is None else [self.header_line, line])
        if self.header_line is None and dialect.header:
            self.header_line = line
            return True
        self.separator, self.decimal = dialect.separator, dialect.decimal
        header = None if self.header_line is None else dialect.split(self.header_line)
        self.columns = _columns(self.args.channels, header, self.args.time_column)
        self.sides = ["left", "right"] if self.args.bipolar else self.columns.names
        return False

    def push(self, values: list[float], newest: int) -> None:
        """Pushes one sample; writes the windows it completed that end by sample ``newest`` (a count)."""
        windows, states = self.engine.push_with_states(np.asarray([values], dtype=np.float64) * self.scale,
                                                        axis=0)
        kept = windows["end_sample"] <= newest
        self.write(windows[kept], states[kept])

    def write(self, windows: np.ndarray[Any, Any], states: np.ndarray[Any, Any]) -> None:
        columns = self.columns
        assert columns is not None
        for window, quality in zip(windows, states["quality"].tolist()):
            record = {field: window[field].item() for field in windows.dtype.names}
            index = record["source"]
            record["source_channel"] = columns.names[index] if 0 <= index < len(columns.names) else ""
            record.update({f"quality_{side}": int(value) for side, value in zip(self.sides, quality)})
            if columns.time is not None:
                last = record["end_sample"] - 1 - self.first_time  # the window's last sample in self.times
                record["timestamp"] = self.times[last] if 0 <= last < len(self.times) else None
            self.sink.write(json.dumps(record) + "\n")
            self.totals.windows += 1
        if len(windows):
            self.sink.flush()
            # Windows are handled in order: later ones (and a repeat of the latest) end no earlier than these.
            oldest = int(windows["end_sample"].min()) - 1
            while self.first_time < oldest and self.times:
                self.times.popleft()
                self.first_time += 1

    def skip(self, number: int, reason: str) -> None:
        if not self.totals.bad_lines:
            self.totals.first_bad = number
            warn(f"input line {number} skipped: {reason}; later bad lines are counted, not shown")
        self.totals.bad_lines += 1


def run(args: argparse.Namespace) -> int:
    """Runs `stream`; returns the exit status."""
    import quelvan

    check_standard_streams(sys.stdin, sys.stdout)
    if isinstance(sys.stdin, io.TextIOWrapper):
        sys.stdin.reconfigure(errors="replace")  # bytes that are not UTF-8 make a bad line, not a failure
    try:
        totals = stream(args, sys.stdin, sys.stdout)
    except quelvan.QuelvanError as error:
        raise RunError(f"the engine refused a sample: {error.message}") from None
    if totals.bad_lines:
        warn(f"{totals.bad_lines} bad input line{'s' if totals.bad_lines > 1 else ''} skipped "
             f"(the first: line {totals.first_bad})")
    return 0
