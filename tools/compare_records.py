#!/usr/bin/env python3
"""Compares two outputs of examples/quelvan_records (or of a binding's records host).

Every line must have the same words; a word of 16 hexadecimal digits is a double's IEEE bits,
and may differ by at most --relative times the larger magnitude of the two, or times 1 below
magnitude 1 (read-outs are fractions, percent or sums of power: the relative levels subtract the
calibration and come near 0, where only an absolute bound means anything). --relative 0: bit for
bit. Prints the number of doubles, how many differ, the largest scaled difference and the
largest difference in units in the last place. Exit status 0 when within the bound, 1 otherwise.
"""
import argparse
import math
import struct
import sys


def as_double(word: str) -> float:
    return struct.unpack(">d", bytes.fromhex(word))[0]


def ulps(a: float, b: float) -> int:
    def ordered(x: float) -> int:
        bits = struct.unpack(">q", struct.pack(">d", x))[0]
        return bits if bits >= 0 else -(bits & 0x7FFFFFFFFFFFFFFF)
    return abs(ordered(a) - ordered(b))


def main() -> int:
    parser = argparse.ArgumentParser(description="Compares two outputs of examples/quelvan_records.")
    parser.add_argument("expected")
    parser.add_argument("actual")
    parser.add_argument("--relative", type=float, default=0.0,
                        help="largest accepted difference of a double, relative to max(|value|, 1) (default 0: bit for bit)")
    options = parser.parse_args()
    with open(options.expected, newline=None) as f:
        expected = f.read().splitlines()
    with open(options.actual, newline=None) as f:
        actual = f.read().splitlines()
    if len(expected) != len(actual):
        print(f"{len(expected)} lines expected, {len(actual)} found")
        return 1
    doubles = differing = worst_ulps = 0
    worst = 0.0
    for number, (e_line, a_line) in enumerate(zip(expected, actual), start=1):
        e_words, a_words = e_line.split(), a_line.split()
        if len(e_words) != len(a_words) or e_words[0] != a_words[0]:
            print(f"line {number}: {a_line!r}, expected {e_line!r}")
            return 1
        for e_word, a_word in zip(e_words[1:], a_words[1:]):
            if len(e_word) == 16 and e_words[0] not in ("input", "window", "state"):
                doubles += 1
                if e_word == a_word:
                    continue
                e, a = as_double(e_word), as_double(a_word)
                differing += 1
                scale = max(abs(e), abs(a), 1.0)
                relative = abs(e - a) / scale if math.isfinite(scale) else math.inf
                worst = max(worst, relative)
                worst_ulps = max(worst_ulps, ulps(e, a))
            elif e_word != a_word:
                print(f"line {number}: {a_line!r}, expected {e_line!r}")
                return 1
    print(f"{doubles} doubles, {differing} differ: largest difference {worst:.3g} (relative, at least 1), "
          f"{worst_ulps} units in the last place")
    return 0 if worst <= options.relative else 1


if __name__ == "__main__":
    sys.exit(main())
