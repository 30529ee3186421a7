"""`quelvan filters`: the bank of preinstalled filters, and Butterworth designs as coefficient texts."""
from __future__ import annotations

import argparse
import math

import numpy as np

from quelvan.cli.errors import RunError, UsageError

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


def add_parser(subparsers) -> None:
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
        row = (_type_name(entry.type), float(entry.sampling_rate), float(entry.frequency))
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


def _coefficient(value: float) -> str:
    """A number as the library's texts write it: shortest round-trip digits, no leading zero (".88", "-.5"),
    whole numbers other than 1 and -1 with a point ("2.")."""
    text = repr(float(value))
    if text in ("1.0", "-1.0"):
        return text[:-2]
    if text.endswith(".0"):
        text = text[:-1]
    if text.startswith("0."):
        text = text[1:]
    elif text.startswith("-0."):
        text = "-" + text[2:]
    return text


def _sections(kind: str, poles: np.ndarray, zeros: np.ndarray) -> list[tuple[list[float], list[float]]]:
    """(numerator, denominator) of each section, b0 = a0 = 1: the real poles (two to a section) first, then
    each conjugate pair by rising angle; the numerators hold the design's zeros (LP at -1, HP at +1, BP one at
    +1 and one at -1 per pole pair, BS a conjugate pair on the unit circle at the centre)."""
    upper = sorted((p for p in poles if p.imag > 1e-12 * max(1.0, abs(p))), key=lambda p: np.angle(p))
    real = sorted(float(p.real) for p in poles if abs(p.imag) <= 1e-12 * max(1.0, abs(p)))
    groups = [real[i:i + 2] for i in range(0, len(real), 2)] + [[p, np.conj(p)] for p in upper]
    centre = float(zeros[np.argmax(zeros.imag)].real) if kind == "BS" else 0.0
    second_order = {"LP": [1.0, 2.0, 1.0], "HP": [1.0, -2.0, 1.0], "BP": [1.0, 0.0, -1.0],
                    "BS": [1.0, -2.0 * centre, 1.0]}[kind]
    first_order = {"LP": [1.0, 1.0], "HP": [1.0, -1.0]}
    sections = []
    for group in groups:
        denominator = [float(c) for c in np.real(np.poly(group))]
        numerator = second_order if len(group) == 2 else first_order[kind]
        sections.append((numerator, denominator))
    return sections


def _coefficient_text(gain: float, sections: list[tuple[list[float], list[float]]]) -> str:
    blocks = [f"K = {_coefficient(gain)}"]
    for number, (numerator, denominator) in enumerate(sections, start=1):
        # b0 and a0 are 1, written "1" as in the bank's texts.
        blocks.append(f"Term {number}:\n" + ", ".join(["1"] + [_coefficient(c) for c in numerator[1:]]) + "\n"
                      + ", ".join(["1"] + [_coefficient(c) for c in denominator[1:]]))
    return "\n\n".join(blocks) + "\n"


def butterworth_text(kind: str, order: int, rate: float, low: float, high: float | None) -> str:
    """The coefficient text of the library's Butterworth design (quelvan.Filter.butterworth).

    The library designs the filter (and refuses what it cannot design); its C interface does not hand out a
    design's text, so the text is written from the same design taken by scipy (bilinear transform with
    pre-warped edges: the same poles, zeros and gain), and checked: the filter the library reads from the text
    must give the designed filter's impulse response (within 1e-9 of its peak) before it is printed."""
    import quelvan

    try:
        from scipy import signal
    except ImportError:
        raise RunError("writing a design's coefficient text needs scipy: apt-get install python3-scipy") from None

    try:
        designed = quelvan.Filter.butterworth(kind, order, rate, low, high)
    except quelvan.QuelvanError as error:
        raise UsageError(f"the library refuses this design: {error.message}") from None
    except (TypeError, ValueError) as error:
        raise UsageError(f"the library refuses this design: {error}") from None
    btype = {"HP": "highpass", "LP": "lowpass", "BS": "bandstop", "BP": "bandpass"}[kind]
    zeros, poles, gain = signal.butter(order, low if high is None else (low, high), btype, fs=rate, output="zpk")
    text = _coefficient_text(gain, _sections(kind, poles, zeros))
    impulse = np.zeros(4096)
    impulse[0] = 1.0
    with designed, quelvan.Filter(text) as from_text:
        expected, got = designed.filter(impulse), from_text.filter(impulse)
    if not np.all(np.abs(got - expected) <= 1e-9 * np.max(np.abs(expected))):
        raise RunError("the coefficient text does not reproduce the library's design (an internal error): "
                       "please report the arguments")
    return text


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
