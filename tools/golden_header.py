"""Shared parts of the generators of the tests' golden headers (tests/golden/).

Each generator builds the whole header as one text; run() writes it, or with
--check compares it with the committed file.
"""

import os
import sys
from decimal import Decimal


def golden(value):
    """A double literal of 20 significant digits, enough to carry the exact
    value; what is left of an exact zero (below 1e-40) prints as 0."""
    if abs(value) < Decimal("1e-40"):
        return "0.0"
    return format(value, ".19e")


def c_array(values, per_line=4, indent="    "):
    """The body of a C++ array initializer, per_line values a line."""
    lines = []
    for i in range(0, len(values), per_line):
        lines.append(indent + ", ".join(values[i:i + per_line]) + ",")
    return "\n".join(lines)


def run(argv, script, default_name, header):
    """Usage: script [--check] [output path]; the default output is
    tests/golden/<default_name> of this repository."""
    check = "--check" in argv
    args = [a for a in argv[1:] if a != "--check"]
    if args:
        out = args[0]
    else:
        root = os.path.dirname(os.path.dirname(os.path.abspath(script)))
        out = os.path.join(root, "tests", "golden", default_name)
    text = header()
    if check:
        with open(out, encoding="ascii") as f:
            if f.read() != text:
                print("%s differs from what %s writes" % (out, os.path.basename(script)), file=sys.stderr)
                return 1
        return 0
    with open(out, "w", newline="\n", encoding="ascii") as f:
        f.write(text)
    return 0
