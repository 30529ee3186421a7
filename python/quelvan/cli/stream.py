"""`quelvan stream`: samples as CSV lines on standard input, one JSON line per window on standard output.

Each input line is read as soon as it arrives (the command never waits for the end of the input), pushed to
the engine, and every window the engine logs is written at once as a JSON object and flushed, so an
acquisition program (or a Lab Streaming Layer bridge) can pipe a live headset into it.
"""
from __future__ import annotations

import argparse
import json
import math
import sys
from typing import IO

import numpy as np

from quelvan.cli.errors import RunError, UsageError
from quelvan.cli.options import add_engine_options, engine_keywords, hertz, positive_integer

DESCRIPTION = """\
Reads samples as CSV lines from standard input as they arrive and writes one JSON line per window to
standard output, flushed.

Each line holds one sample: N comma-separated values (one per channel, in volts unless --units uV), or a
time stamp and N values with --time-column. A first line that is not numeric is a header naming the
channels. Empty lines are skipped."""

EPILOG = """\
output: one JSON object per window with the keys of `quelvan analyze`'s table: end_sample, time, state,
source, flags, delta .. gamma, rel_beta, rel_alpha, inst_beta, inst_alpha, source_channel and the quality
of each side (quality_left, quality_right) or channel (quality_<name>, the header's names, else 0, 1, ...),
as they stood right after the window was handled.

example: tail -n +2 -f samples.csv | quelvan stream --fs 250 --channels 2 --bipolar --time-column"""


def add_parser(subparsers) -> None:
    """Registers `stream`."""
    parser = subparsers.add_parser(
        "stream", help="analyse samples piped in as CSV lines, one JSON line per window out",
        description=DESCRIPTION, epilog=EPILOG, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--fs", dest="sampling_rate", type=hertz, metavar="HZ", required=True,
                        help="sampling rate in Hz (a whole number)")
    parser.add_argument("--channels", type=_channel_count, metavar="N", required=True,
                        help="values per sample (channels), 1..1024")
    parser.add_argument("--bipolar", action="store_true",
                        help="a bipolar engine: the two channels are left and right (needs --channels 2)")
    parser.add_argument("--time-column", action="store_true",
                        help="each line starts with a time stamp, which is skipped")
    parser.add_argument("--units", choices=["V", "uV"], default="V", help="units of the values (default V)")
    parser.add_argument("--calibrate", type=positive_integer, metavar="SECONDS", default=None,
                        help="calibrate on the first SECONDS of analysed windows")
    add_engine_options(parser)


def _channel_count(text: str) -> int:
    try:
        count = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a whole number of channels") from None
    if not 1 <= count <= 1024:
        raise argparse.ArgumentTypeError(f"{count} channels: give 1..1024")
    return count


def _engine(args: argparse.Namespace):
    from quelvan.cli.analysis import LOWEST_RATE_HZ, band_rate_reason, make_engine

    rate = args.sampling_rate
    if rate != math.floor(rate):
        raise UsageError(f"--fs {rate:g}: the engine takes a whole number of Hz")
    if rate < LOWEST_RATE_HZ:
        raise UsageError(f"--fs {rate:g}: {band_rate_reason()}")
    keywords = engine_keywords(args)
    if args.bipolar:
        if args.channels != 2:
            raise UsageError(f"--bipolar needs --channels 2 (left and right), not {args.channels}")
        keywords["bipolar"] = True
    else:
        keywords.update(bipolar=False, channel_count=args.channels)
    return make_engine(int(rate), keywords, args.calibrate, "stream")


def _parse(line: str, number: int, width: int, skip: int) -> list[float] | None:
    fields = [field.strip() for field in line.split(",")]
    if len(fields) != width + skip:
        raise RunError(f"input line {number} holds {len(fields)} values, not {width + skip}: "
                       f"give {'a time and ' if skip else ''}{width} comma-separated values per line")
    values = []
    for column, field in enumerate(fields[skip:], start=skip + 1):
        try:
            value = float(field)
        except ValueError:
            raise RunError(f"input line {number}, value {column} is {field!r}, not a number: "
                           "every value must be a number") from None
        if not math.isfinite(value):
            raise RunError(f"input line {number}, value {column} is {field!r}: samples must be finite")
        values.append(value)
    return values


def _header(line: str, width: int, skip: int) -> list[str] | None:
    fields = [field.strip().strip('"') for field in line.split(",")]
    try:
        [float(field) for field in fields]
        return None
    except ValueError:
        pass
    if len(fields) != width + skip:
        raise RunError(f"the header line names {len(fields)} columns, not {width + skip}: "
                       "check --channels and --time-column")
    return fields[skip:]


def stream(engine, source: IO[str], sink: IO[str], *, width: int, bipolar: bool, skip: int = 0,
           scale: float = 1.0) -> int:
    """Pushes every line of ``source`` to ``engine`` as it arrives and writes each logged window to
    ``sink`` as a JSON line, flushed. Returns the number of windows written."""
    names = [str(index) for index in range(width)]
    sides = ["left", "right"] if bipolar else names
    written = 0
    number = 0
    while True:
        line = source.readline()
        if not line:
            return written
        number += 1
        if not line.strip():
            continue
        if number == 1:
            header = _header(line, width, skip)
            if header is not None:
                names = [name.rstrip(".") or name for name in header]
                sides = ["left", "right"] if bipolar else names
                continue
        values = _parse(line, number, width, skip)
        windows, states = engine.push_with_states(np.asarray([values], dtype=np.float64) * scale)
        for window, quality in zip(windows, states["quality"].tolist()):
            record = {field: window[field].item() for field in windows.dtype.names}
            source_index = record["source"]
            record["source_channel"] = names[source_index] if 0 <= source_index < len(names) else ""
            record.update({f"quality_{side}": int(value) for side, value in zip(sides, quality)})
            sink.write(json.dumps(record) + "\n")
            written += 1
        if len(windows):
            sink.flush()


def run(args: argparse.Namespace) -> int:
    """Runs `stream`; returns the exit status."""
    import quelvan

    engine = _engine(args)
    with engine:
        try:
            stream(engine, sys.stdin, sys.stdout, width=args.channels, bipolar=args.bipolar,
                   skip=1 if args.time_column else 0, scale=1e-6 if args.units == "uV" else 1.0)
        except quelvan.QuelvanError as error:
            raise RunError(f"the engine refused a sample: {error.message}") from None
    return 0
