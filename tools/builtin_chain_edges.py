#!/usr/bin/env python3
"""Writes the -3 dB points of the cleaning-chain texts, for their designs at any rate.

The engine's and the detector's cleaning chains use seven fixed IIR texts
(src/filters/builtin/BuiltinTexts.h), designed for 250 Hz. Designed again for
another rate (src/filters/builtin/CleaningFilters.h), each keeps the -3 dB
points of its text: in Hz, or for the quarter-rate band-stop as fractions of
the rate. This script finds those points in the texts themselves: it
evaluates |H(exp(j 2 pi f / 250))| of each text in 60-digit decimal
arithmetic, brackets every crossing of 1/sqrt(2) on a 0.1 Hz grid and
bisects it, and prints the constants as C++ lines: each point rounded to 12
significant digits (the designs then differ from the texts by less than
1e-11, and points the texts were designed at, such as 30 Hz, come out
round), in its shortest form.

Usage: builtin_chain_edges.py [--check]
With --check nothing is printed; the script fails unless every line is in
src/filters/builtin/CleaningFilters.h.
"""

import os
import re
import sys
from decimal import Decimal

from exact_math import PI, cos, sin

RATE = Decimal(250)

# Text name in BuiltinTexts.h, the constants of its edges, and whether they are
# fractions of the rate instead of Hz.
EDGES = [
    ("kBandStop50", ["kBandStop50LowHz", "kBandStop50HighHz"], False),
    ("kBandStop60", ["kBandStop60LowHz", "kBandStop60HighHz"], False),
    ("kBandStopQuarterRate", ["kBandStopQuarterRateLow", "kBandStopQuarterRateHigh"], True),
    ("kHighPassRemovingDelta", ["kHighPassRemovingDeltaHz"], False),
    ("kHighPassKeepingDelta", ["kHighPassKeepingDeltaHz"], False),
    ("kLowPassRemovingGamma", ["kLowPassRemovingGammaHz"], False),
    ("kLowPassKeepingGamma", ["kLowPassKeepingGammaHz"], False),
]

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TEXTS = os.path.join(ROOT, "src", "filters", "builtin", "BuiltinTexts.h")
CONSTANTS = os.path.join(ROOT, "src", "filters", "builtin", "CleaningFilters.h")


def read_text(source, name):
    """The coefficient text of `inline constexpr IirText name{"...", "..." "..."};`."""
    match = re.search(r"inline constexpr IirText %s\{\s*\"[^\"]*\",((?:\s*\"[^\"]*\")+)\s*\};" % name, source)
    if match is None:
        raise SystemExit("%s not found in %s" % (name, TEXTS))
    return "".join(re.findall(r"\"([^\"]*)\"", match.group(1))).replace("\\n", "\n")


def parse(text):
    """K and the sections [(numerator, denominator)] of an IIR text."""
    lines = text.split("\n")
    gain = Decimal(lines[0].split()[2])
    sections = []
    for i, line in enumerate(lines):
        if line.startswith("Term"):
            num = [Decimal(v) for v in lines[i + 1].split(",")]
            den = [Decimal(v) for v in lines[i + 2].split(",")]
            sections.append((num, den))
    return gain, sections


def power_gain(filter_, f):
    """|H|^2 at f Hz."""
    gain, sections = filter_
    w = 2 * PI * f / RATE
    c = [Decimal(1), cos(w), cos(2 * w)]
    s = [Decimal(0), sin(w), sin(2 * w)]
    value = gain * gain
    for num, den in sections:
        for coeffs, invert in ((num, False), (den, True)):
            re_ = sum(b * c[k] for k, b in enumerate(coeffs))
            im = sum(b * s[k] for k, b in enumerate(coeffs))
            m = re_ * re_ + im * im
            value = value / m if invert else value * m
    return value


def crossings(filter_):
    """Every f in (0, 125) Hz where |H|^2 = 1/2."""
    half = Decimal(1) / 2
    grid = [Decimal(i) / 10 for i in range(1, 1250)]
    values = [power_gain(filter_, f) - half for f in grid]
    points = []
    for a, b, va, vb in zip(grid, grid[1:], values, values[1:]):
        if (va < 0) != (vb < 0):
            for _ in range(80):
                m = (a + b) / 2
                vm = power_gain(filter_, m) - half
                if (vm < 0) == (va < 0):
                    a, va = m, vm
                else:
                    b = m
            points.append((a + b) / 2)
    return points


def lines():
    with open(TEXTS) as f:
        source = f.read()
    out = []
    for text_name, constants, relative in EDGES:
        points = crossings(parse(read_text(source, text_name)))
        if len(points) != len(constants):
            raise SystemExit("%s: %d crossings of -3 dB" % (text_name, len(points)))
        for constant, point in zip(constants, points):
            value = point / RATE if relative else point
            out.append("inline constexpr double %s = %r;" % (constant, float("%.12g" % value)))
    return out


def main(argv):
    out = lines()
    if "--check" in argv:
        with open(CONSTANTS) as f:
            header = f.read()
        missing = [line for line in out if line not in header]
        if missing:
            print("not in %s:\n%s" % (CONSTANTS, "\n".join(missing)), file=sys.stderr)
            return 1
        return 0
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
