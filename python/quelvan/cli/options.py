"""The options shared by the subcommands: the recording's channels and span, and the engine's settings.

``add_analysis_options`` puts every option of ``quelvan analyze`` except RECORDING, ``--out`` and ``--plot``
on a parser (``quelvan batch`` uses the same), and ``analysis_options`` turns the parsed values into an
:class:`~quelvan.cli.analysis.AnalysisOptions`, refusing conflicting ones with a :class:`UsageError`.
``add_engine_options`` / ``engine_keywords`` are the engine's settings alone (``quelvan stream`` uses them).
"""
from __future__ import annotations

import argparse
import math
from typing import Any, Callable

from quelvan.cli.errors import UsageError

__all__ = ["CommandParser", "add_analysis_options", "analysis_options", "add_engine_options", "engine_keywords",
           "ENGINE_OPTIONS"]


class CommandParser(argparse.ArgumentParser):
    """An argument parser whose refusals raise :class:`UsageError` (one line, exit status 2) instead of
    printing the usage and exiting."""

    def error(self, message: str) -> None:  # type: ignore[override]
        raise UsageError(f"{message} (see '{self.prog} --help')")


def _number(kind: Callable[[str], Any], what: str, *, positive: bool = False, minimum: float | None = None):
    def convert(text: str):
        try:
            value = kind(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"{text!r} is not {what}") from None
        if isinstance(value, float) and not math.isfinite(value):
            raise argparse.ArgumentTypeError(f"{text!r} is not a finite number")
        if positive and not value > 0:
            raise argparse.ArgumentTypeError(f"{text!r} must be above 0")
        if minimum is not None and value < minimum:
            raise argparse.ArgumentTypeError(f"{text!r} must be at least {minimum:g}")
        return value

    convert.__name__ = what  # argparse names the type in its messages
    return convert


seconds = _number(float, "a number of seconds", minimum=0.0)
positive_seconds = _number(float, "a number of seconds", positive=True)
hertz = _number(float, "a frequency in Hz", positive=True)
integer = _number(int, "a whole number")
positive_integer = _number(int, "a whole number above 0", positive=True)


def _channel_list(text: str) -> tuple[str, ...]:
    names = tuple(name.strip() for name in text.split(","))
    if not all(names):
        raise argparse.ArgumentTypeError(f"{text!r} is not a comma-separated list of channel names")
    return names


def _units(text: str) -> str:
    units = {"v": "V", "uv": "uV", "µv": "uV"}.get(text.lower())
    if units is None:
        raise argparse.ArgumentTypeError(f"unknown units {text!r}: use V or uV")
    return units


def _window(text: str) -> str:
    window = text.lower()
    if window not in ("hamming", "hann", "none"):
        raise argparse.ArgumentTypeError(f"unknown window {text!r}: use hamming, hann or none")
    return window


# The engine's settings: (option, the Engine keyword, type, metavar, help). Options left out keep the
# engine's default for the sampling rate (quelvan.engine_defaults).
ENGINE_OPTIONS: tuple[tuple[str, str, Callable[[str], Any], str, str], ...] = (
    ("--windows-per-second", "windows_per_second", integer, "N",
     "windows analysed per second of signal, 5..25"),
    ("--window-seconds", "window_seconds", positive_seconds, "S",
     "length of each analysed window in seconds, 1..8"),
    ("--skip-seconds", "skip_seconds", integer, "S",
     "seconds at the start that give empty windows, 4..6"),
    ("--amplitude-threshold", "amplitude_threshold", integer, "UV",
     "microvolts, 50..120: samples at or above it are bad (and blanked before the spectrum)"),
    ("--bad-samples-percent", "bad_samples_percent", integer, "P",
     "20..70: more bad samples than this percentage of a window make an amplitude artifact"),
    ("--band-power-threshold", "band_power_threshold", integer, "X",
     "beta power (14..25 Hz) above it is a spectral artifact (600000 or more)"),
    ("--total-power-threshold", "total_power_threshold", integer, "X",
     "the reference total power of the quality figure"),
    ("--sequence-seconds", "sequence_seconds", integer, "S",
     "more unusable seconds in a row than this make an artifacted sequence (4 or more)"),
    ("--window", "window", _window, "{hamming,hann,none}",
     "the window function of the spectra"),
    ("--quality-history", "quality_history", integer, "N",
     "windows averaged into the quality figure"),
    ("--mental-average-seconds", "mental_average_seconds", integer, "S",
     "seconds of band fractions averaged into the mental levels, 1..4"),
    ("--spectral-average-seconds", "spectral_average_seconds", integer, "S",
     "seconds of windows averaged into the band fractions, 1..4"),
)


def add_engine_options(parser: argparse.ArgumentParser) -> None:
    """The engine's settings as options (each left out keeps the engine's default for the rate)."""
    group = parser.add_argument_group("engine settings (default: quelvan.engine_defaults for the rate)")
    for option, keyword, kind, metavar, text in ENGINE_OPTIONS:
        group.add_argument(option, dest=keyword, type=kind, metavar=metavar, default=None, help=text)
    group.add_argument("--detect-by-total-power", dest="detect_by_total_power", action="store_true",
                       default=None, help="judge spectra by the quality ratio instead of by beta power")
    group.add_argument("--no-internal-filters", dest="internal_filters", action="store_false", default=None,
                       help="push the samples without the engine's own filter chains")
    group.add_argument("--rate-matched-filters", dest="rate_matched_filters", action="store_true",
                       default=None,
                       help="design the internal filters for the sampling rate (else they are those of 250 Hz)")


def engine_keywords(args: argparse.Namespace) -> dict[str, Any]:
    """The Engine keywords given on the command line (options left out are not included)."""
    names = [keyword for _, keyword, _, _, _ in ENGINE_OPTIONS]
    names += ["detect_by_total_power", "internal_filters", "rate_matched_filters"]
    given = {name: getattr(args, name) for name in names if getattr(args, name, None) is not None}
    if given.get("window") == "none":
        given["window"] = None  # the Engine's keyword for no window function
    return given


def add_analysis_options(parser: argparse.ArgumentParser) -> None:
    """Every option of `analyze` except RECORDING, --out and --plot: channel choice (--bipolar/--channels),
    --fs, --units, --start, --stop, --calibrate, --rate-matched-filters and the engine settings."""
    channels = parser.add_argument_group(
        "channels (default: the two channels of a two-channel recording, as a bipolar pair)")
    choice = channels.add_mutually_exclusive_group()
    choice.add_argument("--bipolar", nargs=2, metavar=("LEFT", "RIGHT"), default=None,
                        help="a bipolar engine on these two channels (names ignore case and trailing dots)")
    choice.add_argument("--channels", type=_channel_list, metavar="A,B,...", default=None,
                        help="a multi-channel engine on these channels")
    channels.add_argument("--analysis-channel", metavar="NAME", default=None,
                          help="with --channels: the channel analysed first (default: the first)")
    reading = parser.add_argument_group("reading")
    reading.add_argument("--fs", dest="sampling_rate", type=hertz, metavar="HZ", default=None,
                         help="sampling rate in Hz, for a CSV without a time column")
    reading.add_argument("--units", type=_units, metavar="V|uV", default=None,
                         help="units of a CSV's values (default V); other formats state their own")
    reading.add_argument("--start", type=seconds, metavar="S", default=0.0,
                         help="analyse from this many seconds into the recording (default 0)")
    reading.add_argument("--stop", type=positive_seconds, metavar="S", default=None,
                         help="analyse up to this many seconds into the recording (default: the end)")
    reading.add_argument("--calibrate", type=positive_integer, metavar="SECONDS", default=None,
                         help="calibrate on the first SECONDS of analysed windows, which gives delta and "
                              "the relative levels (rel_alpha, rel_beta)")
    add_engine_options(parser)


def analysis_options(args: argparse.Namespace):
    """The AnalysisOptions of parsed arguments; raises UsageError on conflicting options."""
    from quelvan.cli.analysis import AnalysisOptions

    bipolar = tuple(args.bipolar) if args.bipolar else None
    channels = tuple(args.channels) if args.channels else None
    if bipolar is not None and bipolar[0].strip().lower() == bipolar[1].strip().lower():
        raise UsageError(f"--bipolar needs two different channels, not {bipolar[0]} twice")
    if channels is not None and len({c.lower() for c in channels}) != len(channels):
        raise UsageError(f"--channels names a channel twice ({','.join(channels)}): name each once")
    if args.analysis_channel is not None:
        if channels is None:
            raise UsageError("--analysis-channel needs --channels (a bipolar engine analyses its clean side)")
        wanted = args.analysis_channel.strip().rstrip(".").lower()
        if wanted not in [c.rstrip(".").lower() for c in channels]:
            raise UsageError(f"--analysis-channel {args.analysis_channel} is not one of --channels "
                             f"{','.join(channels)}")
    if args.stop is not None and args.stop <= args.start:
        raise UsageError(f"--stop {args.stop:g} is not after --start {args.start:g}: give a later --stop")
    return AnalysisOptions(
        bipolar=bipolar, channels=channels, analysis_channel=args.analysis_channel,
        sampling_rate=args.sampling_rate, units=args.units, start=args.start, stop=args.stop,
        calibrate=args.calibrate, engine=tuple(sorted(engine_keywords(args).items())))
