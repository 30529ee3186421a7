#!/usr/bin/env python3
"""Writes LMS traces of the adaptive power-line canceller for tests/adaptive_filter_test.cpp.

The canceller is computed here from its definition, independently of the
library, in 60-digit decimal arithmetic:

- Reference table, at the rate R = fs div D (integer division), of length
  L = (2 R) div F: ten harmonics of the interference frequency F,
      r[i] = sum over m = 1..10 of (A / min(m, 6)) sin(2 pi m F i / R).
- Per sample n, with reference value r[n mod L] entering a delay line of N taps
  (q[k] = the value k steps old, 0 before the first ones):
      y = sum over k of w[k] q[k]          (the returned estimate)
      e = highpass(x - y)                  (decimation 1 and 16; else x - y)
      w[k] = w[k] + mu q[k] e              (weights start at 0)
- The error high-pass is a third-order Butterworth high-pass at 1/6400 of the
  input rate, designed by the bilinear transform with pre-warping:
      K = tan(pi fc / rate)
      first-order term  (1 - z^-1) / ((1 + K) + (K - 1) z^-1)
      second-order term (1 - 2 z^-1 + z^-2) /
                        ((1 + K + K^2) + 2 (K^2 - 1) z^-1 + (1 - K + K^2) z^-2)
  (the library keeps the same design rounded to 16 digits as a coefficient text).

Parameters the library reads as doubles (A, mu, the input) enter with the exact
values of those doubles. The input is
    x[n] = sin(2 pi 10 n / fs) + 0.8 sin(2 pi F n / fs + 0.4) + 0.3 u[n]
rounded to a double, u[n] from a 31-bit linear congruential generator
(s = 1103515245 s + 12345 mod 2^31, from s = 7), u = (s >> 11) / 2^19 - 1.

Each trace holds the table, the first SAMPLES estimates y and the weights after
the last of them; golden values are printed with 20 significant digits.

Usage: generate_lms_golden.py [--check] [output path]
(default: tests/golden/adaptive_lms_golden.h beside this script's repo).
With --check nothing is written; the script fails if the file differs.
"""

import sys
from decimal import Decimal

from exact_math import PI, cos, sin
from golden_header import c_array, golden, run

SAMPLES = 80

# (name, taps, sampleRate, interferenceFrequency, amplitude, stepSize, decimation)
CASES = [
    ("50 Hz at 250 Hz, error high-pass", 4, 250, 50, "1.5", "0.05", 1),
    ("50 Hz at 250 Hz, decimation 2, plain error", 4, 250, 50, "1.5", "0.05", 2),
    ("60 Hz at 1000 Hz, error high-pass", 10, 1000, 60, "1.0", "0.01", 1),
    ("60 Hz at 1000 Hz, decimation 3 (rate 333), plain error", 6, 1000, 60, "2.0", "0.02", 3),
]


def exact(value):
    """The exact value of a double (given as a float or a decimal text)."""
    return Decimal(float(value))


def reference_table(fs, f, amplitude, decimation):
    rate = fs // decimation
    length = (2 * rate) // f
    a = exact(amplitude)
    table = []
    for i in range(length):
        v = Decimal(0)
        for m in range(1, 11):
            v += a / min(m, 6) * sin(2 * PI * m * f * i / rate)
        table.append(v)
    return table


class ErrorHighPass:
    """Third-order Butterworth high-pass at 1/6400 of the input rate (see above)."""

    def __init__(self, decimation):
        ratio = 6400 // decimation  # cutoff as a fraction of the rate the error is formed at
        k = sin(PI / ratio) / cos(PI / ratio)
        d1 = 1 + k
        d2 = 1 + k + k * k
        # Each term as (numerator, denominator) over z^-1, normalised to a0 = 1.
        self.terms = [
            ([1 / d1, -1 / d1], [Decimal(1), (k - 1) / d1]),
            ([1 / d2, -2 / d2, 1 / d2], [Decimal(1), 2 * (k * k - 1) / d2, (1 - k + k * k) / d2]),
        ]
        self.state = [([Decimal(0)] * 2, [Decimal(0)] * 2) for _ in self.terms]

    def filter(self, x):
        for (b, a), (xs, ys) in zip(self.terms, self.state):
            y = b[0] * x
            for j in range(1, len(b)):
                y += b[j] * xs[j - 1] - a[j] * ys[j - 1]
            xs.insert(0, x)
            xs.pop()
            ys.insert(0, y)
            ys.pop()
            x = y
        return x


def input_samples(fs, f):
    state = 7
    samples = []
    for n in range(SAMPLES):
        state = (1103515245 * state + 12345) % (1 << 31)
        u = Decimal(state >> 11) / (1 << 19) - 1
        v = sin(2 * PI * 10 * n / fs) + Decimal("0.8") * sin(2 * PI * f * n / fs + Decimal("0.4")) + Decimal("0.3") * u
        samples.append(float(v))
    return samples


def trace(taps, fs, f, amplitude, step, decimation):
    table = reference_table(fs, f, amplitude, decimation)
    mu = exact(step)
    high_pass = ErrorHighPass(decimation) if decimation in (1, 16) else None
    q = [Decimal(0)] * taps
    w = [Decimal(0)] * taps
    xs = input_samples(fs, f)
    ys = []
    for n, x in enumerate(xs):
        q = [table[n % len(table)]] + q[:-1]
        y = sum(w[k] * q[k] for k in range(taps))
        difference = exact(x) - y
        e = high_pass.filter(difference) if high_pass else difference
        w = [w[k] + mu * q[k] * e for k in range(taps)]
        ys.append(y)
    return table, xs, ys, w


def array_definition(declaration, values):
    return ["inline constexpr double %s = {" % declaration, c_array(values), "};"]


def header():
    parts = [
        "// Generated by tools/generate_lms_golden.py; do not edit.",
        "// LMS traces of the adaptive canceller, computed from its definition (see the generator).",
        "#pragma once",
        "",
        "#include <cstddef>",
        "#include <cstdint>",
        "",
        "namespace LmsGolden {",
        "",
        "inline constexpr std::size_t kSamples = %d;" % SAMPLES,
        "",
    ]
    inputs = {}  # (fs, F) -> name of the input array, written once
    rows = []
    for index, (name, taps, fs, f, amplitude, step, decimation) in enumerate(CASES):
        table, xs, ys, w = trace(taps, fs, f, amplitude, step, decimation)
        if (fs, f) not in inputs:
            inputs[(fs, f)] = "kInput%dHz%dHz" % (fs, f)
            parts.append("// Input at %d Hz with %d Hz interference" % (fs, f))
            parts += array_definition("%s[kSamples]" % inputs[(fs, f)], [repr(x) for x in xs])
            parts.append("")
        parts.append("// %s" % name)
        parts += array_definition("kTable%d[]" % index, [golden(v) for v in table])
        parts += array_definition("kEstimates%d[kSamples]" % index, [golden(y) for y in ys])
        parts += array_definition("kWeights%d[]" % index, [golden(v) for v in w])
        parts.append("")
        rows.append('    {"%s", %d, %d, %d, %s, %s, %d, kTable%d, %d, %s, kEstimates%d, kWeights%d},'
                    % (name, taps, fs, f, amplitude, step, decimation, index, len(table), inputs[(fs, f)], index,
                       index))
    parts += [
        "struct Trace {",
        "    const char* name;",
        "    std::int32_t taps, sampleRate, interferenceFrequency;",
        "    double amplitude, stepSize;",
        "    std::int32_t decimation;",
        "    const double* table;",
        "    std::size_t tableLength;",
        "    const double* input;      // kSamples values",
        "    const double* estimates;  // kSamples values",
        "    const double* weights;    // taps values, after the last sample",
        "};",
        "",
        "inline constexpr Trace kTraces[] = {",
    ]
    parts += rows
    parts += ["};", "", "}  // namespace LmsGolden", ""]
    return "\n".join(parts)


if __name__ == "__main__":
    sys.exit(run(sys.argv, __file__, "adaptive_lms_golden.h", header))
