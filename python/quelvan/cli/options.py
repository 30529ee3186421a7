"""The options shared by the subcommands: the recording's channels and span, and the engine's settings.

``add_analysis_options`` puts every option of ``quelvan analyze`` except RECORDING, ``--out`` and ``--plot``
on a parser (``quelvan batch`` uses the same), and ``analysis_options`` turns the parsed values into an
:class:`~quelvan.cli.analysis.AnalysisOptions`, refusing conflicting ones with a :class:`UsageError`.
``add_engine_options`` / ``engine_keywords`` are the engine's settings alone (``quelvan stream`` uses them).
"""
from __future__ import annotations

import argparse
import math
from typing import TYPE_CHECKING, Any, Callable

from quelvan._params import PARAMETERS, Parameter
from quelvan.cli.errors import UsageError

if TYPE_CHECKING:  # pragma: no cover
    from quelvan.cli.analysis import AnalysisOptions

__all__ = ["CommandParser", "add_analysis_options", "analysis_options", "add_engine_options", "engine_keywords",
           "ENGINE_OPTIONS"]


class CommandParser(argparse.ArgumentParser):
    """An argument parser whose refusals raise :class:`UsageError` (one line, exit status 2) instead of
    printing the usage and exiting."""

    def error(self, message: str) -> None:  # type: ignore[override]
        raise UsageError(f"{message} (see '{self.prog} --help')")


def _number(kind: Callable[[str], Any], what: str, *, positive: bool = False, minimum: float | None = None
            ) -> Callable[[str], Any]:
    def convert(text: str) -> Any:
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
    convert.__doc__ = f"Parses {what}; refuses anything else with argparse.ArgumentTypeError."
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


# The engine's settings on the command line: the keywords of quelvan.Engine's table of parameters that are
# options (the rate, mode and channels have options of their own). Options left out keep the engine's default
# for the sampling rate (quelvan.engine_defaults).
ENGINE_OPTIONS: tuple[Parameter, ...] = tuple(parameter for parameter in PARAMETERS if parameter.option)



def _integer_or_auto(text: str) -> Any:
    return "auto" if text.strip().lower() == "auto" else integer(text)


_integer_or_auto.__name__ = "a whole number or auto"

# How an option's text is read, by the parameter's type.
_READERS: dict[str, Callable[[str], Any]] = {"int": integer, "float": positive_seconds,
                                             "int or 'auto'": _integer_or_auto}


def _help(parameter: Parameter) -> str:
    parts = [parameter.description]
    if parameter.allowed and parameter.type != "bool":
        parts.append(f"allowed: {parameter.allowed}")
    parts.append(f"default: {parameter.default}")
    return "; ".join(parts).replace("%", "%%")  # argparse formats help with %


def add_engine_options(parser: argparse.ArgumentParser) -> None:
    """The engine's settings as options (each left out keeps the engine's default for the rate); every boolean
    has a --no- form."""
    group = parser.add_argument_group("engine settings (default: quelvan.engine_defaults for the rate)")
    for parameter in ENGINE_OPTIONS:
        if parameter.type == "bool":
            group.add_argument(parameter.option_name, dest=parameter.keyword, action=argparse.BooleanOptionalAction,
                               default=None, help=_help(parameter))
        else:
            reader = _window if parameter.keyword == "window" else _READERS[parameter.type]
            group.add_argument(parameter.option_name, dest=parameter.keyword, type=reader,
                               metavar=parameter.metavar, default=None, help=_help(parameter))


def engine_keywords(args: argparse.Namespace) -> dict[str, Any]:
    """The Engine keywords given on the command line (options left out are not included)."""
    given = {parameter.keyword: getattr(args, parameter.keyword) for parameter in ENGINE_OPTIONS
             if getattr(args, parameter.keyword, None) is not None}
    if given.get("window") == "none":
        given["window"] = None  # the Engine's keyword for no window function
    return given


def add_reading_options(reading: Any) -> None:
    """The options that say how a recording is read: --fs, --units, --start and --stop (added to ``reading``,
    a parser or an argument group)."""
    reading.add_argument("--fs", dest="sampling_rate", type=hertz, metavar="HZ", default=None,
                         help="sampling rate in Hz, for a CSV without a time column")
    reading.add_argument("--units", type=_units, metavar="V|uV", default=None,
                         help="units of a CSV's values (default V); other formats state their own")
    reading.add_argument("--start", type=seconds, metavar="S", default=0.0,
                         help="analyse from this many seconds into the recording (default 0)")
    reading.add_argument("--stop", type=positive_seconds, metavar="S", default=None,
                         help="analyse up to this many seconds into the recording (default: the end)")


def add_analysis_options(parser: argparse.ArgumentParser) -> None:
    """Every option of `analyze` except RECORDING, --out and --plot: channel choice (--bipolar/--channels),
    --fs, --units, --start, --stop, --calibrate and the engine settings."""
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
    add_reading_options(reading)
    reading.add_argument("--calibrate", type=positive_integer, metavar="SECONDS", default=None,
                         help="calibrate on the first SECONDS of analysed windows, which gives delta and "
                              "the relative levels (rel_alpha, rel_beta)")
    add_engine_options(parser)


def analysis_options(args: argparse.Namespace) -> AnalysisOptions:
    """The AnalysisOptions of parsed arguments; raises UsageError on conflicting options."""
    from quelvan.cli.analysis import AnalysisOptions

    bipolar = (str(args.bipolar[0]), str(args.bipolar[1])) if args.bipolar else None
    channels = tuple(args.channels) if args.channels else None
    if bipolar is not None and bipolar[0].strip().lower() == bipolar[1].strip().lower():
        raise UsageError(f"--bipolar needs two different channels, not {bipolar[0]} twice")
    if channels is not None and len({c.lower() for c in channels}) != len(channels):
        raise UsageError(f"--channels names a channel twice ({','.join(channels)}): name each once")
    if args.analysis_channel is not None:
        if channels is None:
            raise UsageError("--analysis-channel needs --channels (a bipolar engine analyses its clean side)")
        from quelvan.io import ChannelNotFoundError, match_channel

        try:
            match_channel(args.analysis_channel.strip(), channels)
        except ChannelNotFoundError:
            raise UsageError(f"--analysis-channel {args.analysis_channel} is not one of --channels "
                             f"{','.join(channels)}") from None
    if args.stop is not None and args.stop <= args.start:
        raise UsageError(f"--stop {args.stop:g} is not after --start {args.start:g}: give a later --stop")
    return AnalysisOptions(
        bipolar=bipolar, channels=channels, analysis_channel=args.analysis_channel,
        sampling_rate=args.sampling_rate, units=args.units, start=args.start, stop=args.stop,
        calibrate=args.calibrate, engine=tuple(sorted(engine_keywords(args).items())))
