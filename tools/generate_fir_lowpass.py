#!/usr/bin/env python3
"""Writes the built-in 200-tap low-pass FIR text used by the adaptive canceller.

Coefficient k (k = 0..199) is a Blackman-Harris windowed sinc:

    s[k] = sinc((k - 99.5) / 32) * w[k],  sinc(x) = sin(pi x) / (pi x)
    w[k] = 0.35875 - 0.48829 cos(2 pi k/199) + 0.14128 cos(4 pi k/199)
           - 0.01168 cos(6 pi k/199)
    c[k] = s[k] / sum(s)

At both ends the four window terms (each around 0.5) cancel down to 6e-5, so
everything is evaluated in 60-digit decimal arithmetic and rounded once, when
printed. The text lists "index value" pairs from 199 down to 0, one per line,
values with 16 significant digits in exponent form (as C's "%.15e" prints
them). The first line, whose index fixes the tap count, separates index and
value with two spaces; every other line with one.

The reference text this library has always shipped carries, at the four outer
taps (0, 1, 198, 199), digits that differ from the exactly evaluated rule in the
16th digit (by less than 2e-21, the rounding of the tool it was first made
with). Those four printed values are kept as they are, and the script checks
that they still agree with the rule to within 2e-17; every other value is the
rule rounded to 16 digits.

Usage: generate_fir_lowpass.py [output path]
(default: src/filters/builtin/resources/lowpass200.txt beside this script's repo)
"""

import os
import sys
from decimal import Decimal

from exact_math import PI, cos, sin

TAPS = 200
CENTRE = Decimal("99.5")
SINC_SCALE = 32
WINDOW = (Decimal("0.35875"), Decimal("0.48829"), Decimal("0.14128"), Decimal("0.01168"))

# Printed values of the outer taps in the reference text (see above).
REFERENCE_VALUES = {
    0: "-6.477450642141991e-08",
    1: "-5.831071990755264e-08",
    198: "-5.831071990755264e-08",
    199: "-6.477450642141991e-08",
}
AGREEMENT = Decimal("2e-17")

def window(k):
    a0, a1, a2, a3 = WINDOW
    step = 2 * PI * k / (TAPS - 1)
    return a0 - a1 * cos(step) + a2 * cos(2 * step) - a3 * cos(3 * step)


def sinc(x):
    if x == 0:
        return Decimal(1)
    return sin(PI * x) / (PI * x)


def coefficients():
    raw = [sinc((Decimal(k) - CENTRE) / SINC_SCALE) * window(k) for k in range(TAPS)]
    total = sum(raw)
    return [s / total for s in raw]


def exponent_form(value):
    """value with 16 significant digits, as C's printf("%.15e") writes it."""
    mantissa, exponent = format(value, ".15e").split("e")
    exponent = int(exponent)
    return "%se%s%02d" % (mantissa, "-" if exponent < 0 else "+", abs(exponent))


def printed_values(coefs):
    values = [exponent_form(c) for c in coefs]
    for k, text in REFERENCE_VALUES.items():
        if abs(Decimal(text) - coefs[k]) > AGREEMENT:
            raise SystemExit("reference value of tap %d no longer agrees with the rule" % k)
        values[k] = text
    return values


def fir_text(values):
    lines = []
    for k in range(len(values) - 1, -1, -1):
        separator = "  " if k == len(values) - 1 else " "
        lines.append("%d%s%s\n" % (k, separator, values[k]))
    return "".join(lines)


def main(argv):
    if len(argv) > 1:
        out = argv[1]
    else:
        root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        out = os.path.join(root, "src", "filters", "builtin", "resources", "lowpass200.txt")
    with open(out, "w", newline="\n", encoding="ascii") as f:
        f.write(fir_text(printed_values(coefficients())))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
