"""`quelvan filters`: the bank of preinstalled filters, and Butterworth designs as coefficient texts."""
from __future__ import annotations

import argparse
import math
from typing import Any

from quelvan.cli.errors import UsageError

DESCRIPTION = """\
Lists the bank of preinstalled IIR filters (type, sampling rate, frequency), or, with --butterworth,
designs a digital Butterworth filter for any rate and prints its coefficient text in the library's format
(the text quelvan.Filter and create_custom_TFilter read)."""

EPILOG = """\
types: HP (high-pass), LP (low-pass): LOW is the -3 dB cut-off and HIGH is not given; BS (band-stop),
BP (band-pass): LOW and HIGH are the -3 dB edges. ORDER 1..8 (per edge for BS and BP); frequencies in Hz,
below FS / 2.

examples: quelvan filters --rate 250
          quelvan filters --butterworth BP 3 250 8 13 > alpha.txt"""

_TYPES = {"hp": "HP", "highpass": "HP", "high-pass": "HP", "lp": "LP", "lowpass": "LP", "low-pass": "LP",
          "bs": "BS", "bandstop": "BS", "band-stop": "BS", "notch": "BS", "bp": "BP", "bandpass": "BP",
          "band-pass": "BP"}
_TYPE_NUMBERS = {"HP": 0, "LP": 1, "BS": 2, "BP": 3}


def add_parser(subparsers: Any) -> None:
    """Registers `filters`."""
    parser = subparsers.add_parser(
        "filters", help="list the filter bank, or design a Butterworth filter",
        usage="quelvan filters [-h] [--type TYPE] [--rate HZ]\n"
              "       quelvan filters --butterworth TYPE ORDER FS LOW [HIGH]",
        description=DESCRIPTION, epilog=EPILOG, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--type", type=_filter_type, default=None, metavar="TYPE",
                        help="list only the bank's filters of this type (HP, LP, BS, BP)")
    parser.add_argument("--rate", type=float, default=None, metavar="HZ",
                        help="list only the bank's filters for this sampling rate")
    parser.add_argument("--butterworth", nargs="+", metavar="ARG", default=None,
                        help="TYPE ORDER FS LOW [HIGH]: design a Butterworth filter and print its "
                             "coefficient text")


def _filter_type(text: str) -> str:
    kind = _TYPES.get(text.strip().lower())
    if kind is None:
        raise argparse.ArgumentTypeError(f"unknown filter type {text!r}: use HP, LP, BS or BP")
    return kind


def _type_name(value: int) -> str:
    names = {number: name for name, number in _TYPE_NUMBERS.items()}
    return names.get(int(value), str(value))


def list_bank(kind: str | None, rate: float | None) -> list[tuple[str, float, float]]:
    """The bank's (type, sampling rate in Hz, frequency in Hz), narrowed to a type and a rate."""
    import quelvan

    rows = []
    for entry in quelvan.bank():
        row = (_type_name(entry.btype), float(entry.fs), float(entry.frequency))
        if (kind is None or row[0] == kind) and (rate is None or row[1] == rate):
            rows.append(row)
    return rows


def _butterworth_arguments(values: list[str]) -> tuple[str, int, float, float, float | None]:
    if len(values) not in (4, 5):
        raise UsageError(f"--butterworth takes TYPE ORDER FS LOW [HIGH], not {len(values)} values "
                         "(see 'quelvan filters --help')")
    try:
        kind = _filter_type(values[0])
    except argparse.ArgumentTypeError as error:
        raise UsageError(str(error)) from None
    try:
        order = int(values[1])
    except ValueError:
        raise UsageError(f"--butterworth ORDER {values[1]!r} is not a whole number (1..8)") from None
    numbers = []
    for name, text in zip(("FS", "LOW", "HIGH"), values[2:]):
        try:
            number = float(text)
        except ValueError:
            number = math.nan
        if not math.isfinite(number):
            raise UsageError(f"--butterworth {name} {text!r} is not a frequency in Hz")
        numbers.append(number)
    high = numbers[2] if len(numbers) == 3 else None
    if kind in ("BS", "BP") and high is None:
        raise UsageError(f"a {kind} filter needs both edges: --butterworth {kind} ORDER FS LOW HIGH")
    if kind in ("HP", "LP") and high is not None:
        raise UsageError(f"a {kind} filter has one cut-off: --butterworth {kind} ORDER FS CUTOFF")
    return kind, order, numbers[0], numbers[1], high


def butterworth_text(kind: str, order: int, rate: float, low: float, high: float | None) -> str:
    """The coefficient text of the library's Butterworth design (quelvan.Filter.butterworth), as the library
    writes it: reading it back (quelvan.Filter, create_custom_TFilter) gives a filter of bit-identical output."""
    import quelvan

    try:
        with quelvan.Filter.butterworth(kind, order, rate, low, high) as designed:
            return designed.coefficient_text()
    except quelvan.QuelvanError as error:
        raise UsageError(f"the library refuses this design: {error.message}") from None
    except (TypeError, ValueError) as error:
        raise UsageError(f"the library refuses this design: {error}") from None


def run(args: argparse.Namespace) -> int:
    """Runs `filters`; returns the exit status."""
    if args.butterworth is not None:
        if args.type is not None or args.rate is not None:
            raise UsageError("--butterworth designs a filter; --type and --rate narrow the bank's list: "
                             "give one or the other")
        text = butterworth_text(*_butterworth_arguments(args.butterworth))
        print(text, end="" if text.endswith("\n") else "\n")
        return 0
    rows = list_bank(args.type, args.rate)
    print(f"{'type':<4}  {'rate_hz':>8}  {'frequency_hz':>12}")
    for kind, rate, frequency in rows:
        print(f"{kind:<4}  {rate:>8g}  {frequency:>12g}")
    return 0
