"""`quelvan info`: what a recording holds (channels, rate, duration, annotations), before analysing it."""
from __future__ import annotations

import argparse
import json
import pathlib
from typing import Any, Sequence

from quelvan.cli.errors import RunError, UsageError
from quelvan.cli.options import hertz

DESCRIPTION = """\
Lists a recording's channels (name, type, unit and sampling rate of each), its sampling rate, duration and
annotations: the names to give `quelvan analyze` with --bipolar or --channels. Reads the formats `analyze`
reads."""

EPILOG = """\
example: quelvan info examples/data/S001R02_repaired60s.edf"""


def add_parser(subparsers: Any) -> None:
    """Registers `info`."""
    parser = subparsers.add_parser(
        "info", help="list a recording's channels, rate, duration and annotations",
        description=DESCRIPTION, epilog=EPILOG, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("recording", metavar="RECORDING", type=pathlib.Path, help="the recording's file")
    parser.add_argument("--fs", dest="sampling_rate", type=hertz, metavar="HZ", default=None,
                        help="sampling rate in Hz, for a CSV without a time column")
    parser.add_argument("--json", action="store_true", help="print one JSON object instead of text")


def describe(path: pathlib.Path, sampling_rate: float | None = None) -> dict[str, Any]:
    """What the recording holds, as a JSON-serialisable dict: ``recording``, ``format``,
    ``sampling_rate`` (Hz), ``samples`` (per channel), ``duration_s``, ``channels`` (each a dict of
    ``name``, ``type``, ``unit``, ``rate``) and ``annotations`` (each ``onset``, ``duration`` in
    seconds and ``description``).

    Raises
    ------
    UsageError
        The options do not fit the recording.
    RunError
        The recording cannot be read.
    """
    from quelvan import io

    try:
        recording = io.open_recording(path, fs=sampling_rate)
        channels = recording.channel_info()
        annotations = recording.annotations()
    except io.RecordingOptionError as error:
        raise UsageError(str(error)) from None
    except io.RecordingError as error:
        raise RunError(str(error)) from None
    kind = {"mne": recording.path.suffix.lstrip(".").upper() + " (read by MNE)", "csv": "CSV",
            "openbci": "OpenBCI GUI text"}[recording.format]
    if recording.format == "csv":
        kind += f" ({recording.layout_text()})"
    return {
        "recording": str(path),
        "format": kind,
        "sampling_rate": recording.fs,
        "samples": recording.sample_count,
        "duration_s": recording.duration,
        "channels": [channel._asdict() for channel in channels],
        "annotations": [annotation._asdict() for annotation in annotations],
    }


def _columns(header: Sequence[str], rows: list[Sequence[str]]) -> list[str]:
    widths = [max(len(cell) for cell in column) for column in zip(header, *rows)]
    return ["  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip()
            for row in [header, *rows]]


def format_description(description: dict[str, Any]) -> str:
    """The description of :func:`describe` as text: a few lines, then a table of the channels and one of
    the annotations."""
    channels = description["channels"]
    types: dict[str, int] = {}
    for channel in channels:
        types[channel["type"]] = types.get(channel["type"], 0) + 1
    lines = [
        f"{pathlib.Path(description['recording']).name}: {description['format']}",
        f"sampling rate: {description['sampling_rate']:g} Hz",
        f"duration: {description['duration_s']:g} s ({description['samples']} samples)",
        f"channels: {len(channels)} (" + ", ".join(f"{kind} {count}" for kind, count in types.items()) + ")",
    ]
    lines += _columns(["name", "type", "unit", "rate_hz"],
                      [[c["name"], c["type"], c["unit"] or "-", f"{c['rate']:g}"] for c in channels])
    annotations = description["annotations"]
    lines.append(f"annotations: {len(annotations)}")
    if annotations:
        lines += _columns(["onset_s", "duration_s", "description"],
                          [[f"{a['onset']:g}", f"{a['duration']:g}", a["description"]] for a in annotations])
    return "\n".join(lines)


def run(args: argparse.Namespace) -> int:
    """Runs `info`; returns the exit status."""
    description = describe(args.recording, args.sampling_rate)
    print(json.dumps(description) if args.json else format_description(description))
    return 0
