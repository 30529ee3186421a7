"""`quelvan bandpower`: the band power of every window of every channel of one recording (quelvan.bandpower),
as a table, a figure and a summary."""
from __future__ import annotations

import argparse
import json
import math
import pathlib
import re
from typing import Any

import numpy as np

from quelvan.cli.analysis import AnalysisOptions, _open, add_resample_option, check_table_path, write_table
from quelvan.cli.errors import RunError, UsageError
from quelvan.cli.options import add_reading_options, integer, positive_seconds
from quelvan.cli.outputs import Outputs, add_overwrite_option, check_outputs

DESCRIPTION = """\
Gives the power of the bands you choose in every window of every channel of one EEG recording, with the
total power over a range and the artifact detector's verdict, through quelvan.bandpower: the one-sided
power spectral density of each window (Welch, 1-s Hann segments by default; --periodogram for one
periodogram of the window), summed over each band [low, high). See docs/bandpower.md.

Reads the formats 'quelvan analyze' reads (EDF, BDF, GDF, BrainVision, EEGLAB, FIF, CSV, OpenBCI GUI text),
with the same --fs, --units and --resample. The span analysed is read whole into memory.

The table and the figure never replace the recording, nor an existing file unless --overwrite is given;
they are written whole under temporary names and put in place at the end."""

EPILOG = """\
table columns: time (s, the window's centre on the recording's time axis), channel, one column per band
(V², or fractions of total with --relative), total (V², the power over --total), artifacted (True/False)
and quality (0..100).

figure: a heat map per band over channels and time, or, for at most 4 channels, each channel's band
traces; artifacted windows are grey (heat map) or shaded (traces).

example: quelvan bandpower examples/data/S001R02_repaired60s.edf --bands "alpha=8-13,beta=13-30" \\
             --relative --picks O1,Oz,O2 --out out/bands.csv --plot out/bands.png"""

#: The table's columns other than the bands: a band may not take one of these names.
FIXED_COLUMNS = ("time", "channel", "total", "artifacted", "quality")

_NUMBER = r"\d+(?:\.\d*)?|\.\d+"
_RANGE = re.compile(rf"^\s*({_NUMBER})\s*-\s*({_NUMBER})\s*$")


def _range(text: str) -> tuple[float, float]:
    """LOW-HIGH in Hz, as (low, high)."""
    match = _RANGE.match(text)
    if match is None:
        raise ValueError(text)
    return float(match.group(1)), float(match.group(2))


def band_list(text: str) -> dict[str, tuple[float, float]]:
    """Parses ``NAME=LOW-HIGH,...`` (Hz) into an ordered name -> (low, high) dict; refuses a malformed band,
    a name used twice or a name of a fixed column with argparse.ArgumentTypeError naming the band."""
    bands: dict[str, tuple[float, float]] = {}
    for item in text.split(","):
        name, equals, edges = item.partition("=")
        name = name.strip()
        try:
            if not equals or not name:
                raise ValueError(item)
            bands_edges = _range(edges)
        except ValueError:
            raise argparse.ArgumentTypeError(
                f"band {item.strip()!r} is not NAME=LOW-HIGH (Hz, for example alpha=8-13)") from None
        if name in bands:
            raise argparse.ArgumentTypeError(f"band {name!r} is given twice: name each band once")
        if name in FIXED_COLUMNS:
            raise argparse.ArgumentTypeError(f"band {name!r} has the name of a table column: rename it")
        bands[name] = bands_edges
    return bands


band_list.__name__ = "a band list"


def frequency_range(text: str) -> tuple[float, float]:
    """Parses LOW-HIGH (Hz)."""
    try:
        return _range(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not LOW-HIGH in Hz (for example 1-45)") from None


frequency_range.__name__ = "a frequency range"


def _jobs(text: str) -> int:
    count = integer(text)
    if count == 0 or count < -1:
        raise argparse.ArgumentTypeError(f"{text!r} is not a thread count: give 1 or more, or -1 for every CPU")
    return int(count)


_jobs.__name__ = "a thread count"


def _pick_list(text: str) -> tuple[str, ...]:
    items = tuple(item.strip() for item in text.split(","))
    if not all(items):
        raise argparse.ArgumentTypeError(f"{text!r} is not a comma-separated list of channel names or types")
    return items


def add_parser(subparsers: Any) -> None:
    """Registers `bandpower`."""
    parser = subparsers.add_parser(
        "bandpower", help="band power of every window of every channel: a table, a figure and a summary",
        description=DESCRIPTION, epilog=EPILOG, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("recording", metavar="RECORDING", type=pathlib.Path, help="the recording's file")
    spectra = parser.add_argument_group("bands and windows")
    spectra.add_argument("--bands", type=band_list, metavar="NAME=LOW-HIGH,...", default=None,
                         help="the bands in Hz, each [low, high), at most 32 (default: delta=1-4, theta=4-8, "
                              "alpha=8-13, beta=13-30, gamma=30-45)")
    spectra.add_argument("--relative", action="store_true",
                         help="give each band as a fraction of the total power instead of V²")
    spectra.add_argument("--total", type=frequency_range, metavar="LOW-HIGH", default=(1.0, 45.0),
                         help="the range in Hz whose power is the total (default 1-45)")
    spectra.add_argument("--window", type=positive_seconds, metavar="SECONDS", default=2.0,
                         help="window length in seconds, 1..8 s of samples (default 2)")
    spectra.add_argument("--step", type=positive_seconds, metavar="SECONDS", default=None,
                         help="seconds between window starts (default: the window length)")
    spectra.add_argument("--jobs", type=_jobs, metavar="N", default=None,
                         help="threads analysing groups of channels, -1 for every CPU (default 1); the figures "
                              "are the same")
    estimate = spectra.add_mutually_exclusive_group()
    estimate.add_argument("--segment", type=positive_seconds, metavar="SECONDS", default=1.0,
                          help="Welch segments of this length, half-overlapping, inside each window (default 1)")
    estimate.add_argument("--periodogram", action="store_true",
                          help="one periodogram of the whole window instead of Welch segments")
    channels = parser.add_argument_group("channels")
    channels.add_argument("--picks", type=_pick_list, metavar="A,B,...", default=None,
                          help="channel names (ignoring case and trailing dots) or types such as eeg "
                               "(default: the data channels)")
    reading = parser.add_argument_group("reading")
    add_reading_options(reading)
    add_resample_option(reading)
    outputs = parser.add_argument_group("outputs")
    outputs.add_argument("--out", metavar="TABLE", type=pathlib.Path, default=None,
                         help="write the table: .csv, or .parquet (needs pyarrow)")
    outputs.add_argument("--plot", metavar="PICTURE", type=pathlib.Path, default=None,
                         help="draw the figure: .png, .svg or .pdf")
    outputs.add_argument("--json", action="store_true", help="print the summary as one JSON object instead of text")
    outputs.add_argument("--quiet", action="store_true", help="print no summary")
    add_overwrite_option(outputs)


def _keywords(args: argparse.Namespace) -> dict[str, Any]:
    """The keywords of quelvan.bandpower the options give."""
    import quelvan

    return {
        "bands": dict(quelvan.DEFAULT_BANDS if args.bands is None else args.bands),
        "window_seconds": args.window,
        "step_seconds": args.step,
        "relative": args.relative,
        "total": args.total,
        "segment_seconds": None if args.periodogram else args.segment,
        "n_jobs": args.jobs,
    }


def _check_settings(rate: float, keywords: dict[str, Any]) -> None:
    """Refuses (UsageError) settings quelvan.bandpower refuses at ``rate``, before the recording is read: the
    analyser itself judges them, on one window of silence."""
    import quelvan

    window_samples = max(1, int(round(keywords["window_seconds"] * rate)))
    try:
        quelvan.bandpower(np.zeros((1, window_samples)), rate, **keywords)
    except ValueError as error:
        raise UsageError(f"{error} at {rate:g} Hz (see 'quelvan bandpower --help')") from None


def _picked_info(recording: Any, picks: tuple[str, ...] | None) -> Any:
    """The mne.Info of the channels ``picks`` names (names as :func:`quelvan.io.match_channel` matches them,
    or MNE channel types; default MNE's data channels)."""
    import mne

    from quelvan import io

    described = recording.channel_info()
    kinds = {channel.type for channel in described} | {"data", "all"}
    chosen: list[str] | str = "data"
    if picks is not None:
        chosen = []
        for item in picks:
            try:
                chosen.append(io.match_channel(item, recording.channel_names, recording=recording.path.name))
            except io.ChannelNotFoundError as error:
                if item.lower() not in kinds:
                    raise UsageError(f"--picks: {error}, and no channel has the type {item!r}") from None
                chosen.append(item.lower())  # a channel type, for MNE to resolve
    info = mne.create_info([c.name for c in described], recording.fs, [c.type for c in described])
    probe = mne.io.RawArray(np.zeros((len(described), 1)), info, verbose="error")
    try:
        probe.pick(chosen, verbose="error")
    except ValueError as error:
        raise UsageError(f"--picks: {str(error).splitlines()[0]}") from None
    return probe.info


def band_powers(args: argparse.Namespace) -> tuple[Any, dict[str, Any]]:
    """Reads the recording and runs quelvan.bandpower on it: the table and the summary."""
    import mne

    import quelvan
    from quelvan import io

    path = pathlib.Path(args.recording)
    options = AnalysisOptions(sampling_rate=args.sampling_rate, units=args.units, start=args.start,
                              stop=args.stop, resample=args.resample)
    recording = _open(path, options)
    rate = recording.fs
    if not math.isfinite(rate) or rate != math.floor(rate):
        raise RunError(f"{path.name} is sampled at {rate:g} Hz: the analyser takes a whole number of Hz "
                       "(resample the recording, or give --fs for a CSV)")
    keywords = _keywords(args)
    _check_settings(rate, keywords)
    info = _picked_info(recording, args.picks)
    try:
        first, last = recording.span(args.start, args.stop)
        samples = recording.read(info.ch_names, args.start, args.stop)
    except io.RecordingError as error:
        raise RunError(str(error)) from None
    window_samples = int(round(args.window * rate))
    if last - first < window_samples:
        raise RunError(f"{path.name}: {(last - first) / rate:g} s read, shorter than one window of "
                       f"{args.window:g} s: analyse a longer span or give a shorter --window")
    raw = mne.io.RawArray(samples.T, info, first_samp=first, verbose="error")
    try:
        table = quelvan.bandpower(raw, picks="all", **keywords)
    except ValueError as error:
        raise RunError(f"{path.name}: {error}") from None
    table["channel"] = [name.rstrip(".") or name for name in table["channel"]]
    return table, _summary(table, path, rate, keywords, (last - first) / rate)


def _summary(table: Any, path: pathlib.Path, rate: float, keywords: dict[str, Any],
             duration: float) -> dict[str, Any]:
    bands = keywords["bands"]
    clean = ~np.asarray(table["artifacted"], dtype=bool)
    channels = list(dict.fromkeys(table["channel"]))
    summary: dict[str, Any] = {
        "recording": str(path),
        "sampling_rate": float(rate),
        "channels": channels,
        "duration_s": float(duration),
        "windows": int(len(table) // max(1, len(channels))),
        "rows": int(len(table)),
        "artifacted": int(np.count_nonzero(~clean)),
        "relative": bool(keywords["relative"]),
        "bands": {name: list(edges) for name, edges in bands.items()},
        "total_hz": list(keywords["total"]),
    }
    for name in [*bands, "total"]:
        values = np.asarray(table[name], dtype=np.float64)[clean]
        summary[f"mean_{name}"] = float(np.mean(values)) if len(values) else None
    return summary


def format_summary(summary: dict[str, Any]) -> str:
    """The summary as a few lines of text."""
    unit = "fraction of total" if summary["relative"] else "V²"

    def value(number: float | None) -> str:
        if number is None:
            return "n/a"
        return f"{number:.3f}" if summary["relative"] else f"{number:.3g}"

    channels = summary["channels"]
    shown = ", ".join(channels[:8]) + (f", ... ({len(channels)} in all)" if len(channels) > 8 else "")
    total = summary["total_hz"]
    return "\n".join([
        f"{pathlib.Path(summary['recording']).name}: {shown}, {summary['sampling_rate']:g} Hz, "
        f"{summary['duration_s']:.1f} s analysed",
        f"windows: {summary['windows']} per channel, {summary['rows']} rows; artifacted: {summary['artifacted']}",
        f"mean band power of the clean windows ({unit}): " + ", ".join(
            f"{name} {value(summary[f'mean_{name}'])}" for name in summary["bands"]),
        f"mean total power {total[0]:g}-{total[1]:g} Hz (V²): "
        + ("n/a" if summary["mean_total"] is None else f"{summary['mean_total']:.3g}"),
    ])


def run(args: argparse.Namespace) -> int:
    """Runs `bandpower`; returns the exit status."""
    if args.out is not None:
        check_table_path(args.out)
    if args.plot is not None:
        from quelvan.cli.plot import check_figure_path

        check_figure_path(args.plot)
    check_outputs([("--out", args.out), ("--plot", args.plot)], [args.recording], overwrite=args.overwrite)
    table, summary = band_powers(args)
    with Outputs() as outputs:
        if args.out is not None:
            write_table(table, outputs.stage(args.out))
        if args.plot is not None:
            from quelvan.cli.bandplot import draw_band_figure

            draw_band_figure(table, summary, outputs.stage(args.plot))
    if args.json:
        print(json.dumps(dict(summary, table=str(args.out) if args.out else None,
                              figure=str(args.plot) if args.plot else None)))
    elif not args.quiet:
        print(format_summary(summary))
        if args.out is not None:
            print(f"table: {args.out}")
        if args.plot is not None:
            print(f"figure: {args.plot}")
    return 0
