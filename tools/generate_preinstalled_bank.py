#!/usr/bin/env python3
"""Writes the 156 preinstalled IIR coefficient texts of the filter bank.

Every filter is a third-order Butterworth design made with the bilinear
transform z = (1 + s) / (1 - s), frequencies pre-warped with
w = tan(pi * f / fs):

* HP and LP (131 files): one first-order term, then one second-order term, from
  the closed forms (W the pre-warped cut-off):
      term 1: 1, 1 (LP) or 1, -1 (HP)   over 1, (W - 1) / (W + 1)
      term 2: 1, 2., 1 or 1, -2., 1      over 1, 2 (W^2 - 1) / q, (1 - W + W^2) / q
      q = 1 + W + W^2,  K = W^3 / ((1 + W) q) (LP) or 1 / ((1 + W) q) (HP).
* BP (5 files) and twelve BS files: three second-order terms from the analog
  prototype poles p_k = exp(j pi (2k + 2) / 6), k = 1..3. With the band edges
  w1, w2, B = w2 - w1 and w0^2 = w1 w2, each prototype pole p gives the two analog
  poles solving s^2 - p B s + w0^2 = 0 (BP) or s^2 - (B / p) s + w0^2 = 0 (BS).
  Term 1 holds the poles of p = -1, term 2 the complex pair at the lower
  frequency, term 3 the pair at the higher one. Numerators are 1, 0, -1 (BP) and
  1, -2c, 1 with c = (1 - w0^2) / (1 + w0^2) (BS, zeros at the centre). K makes
  the gain 1 at the centre (BP: K = B^3 / prod(1 - p B + w0^2)) or at 0 Hz
  (BS: K = (1 + w0^2)^3 / prod(1 - B / p + w0^2)).
* Eight further band-stops are not designed by these rules; their coefficients
  are kept as tabulated (TABULATED below).

These are the formulas, section order and gain placement of the library's
run-time design (create_TFilter_butterworth), written out once in
src/filters/iir/IirDesign.h, taken here at order 3; that design gives every
designed text within 1e-12 (tests/preinstalled_design_test.cpp). A change to
the rules belongs in both places.

Everything is evaluated in 60-digit decimal arithmetic and rounded once, when
printed, so filters with the same frequency-to-rate ratio get identical texts.
The printed form: 16 significant digits, trailing zeros dropped, no leading
zero (".975", "-.43"), magnitudes below 0.1 in exponent form with a two-digit
exponent ("4.975743576868641e-05"); exact integers "1", "-1", "0", "2.", "-2.".
Lines end with CR LF; every text ends with a line end after its last
denominator line, except BS_83p33_250.dat, which ends right after its last
digit.

The texts this library has always shipped carry, at four places, digits that
differ from the exactly evaluated rule by about one unit in the 16th
significant digit (the rounding of the tool they were first made with). Those printed
values are kept as they are (REFERENCE_VALUES, applied to every file of the
same design) and the script checks that they still agree with the rule.

Usage: generate_preinstalled_bank.py [--check] [output directory]
(default: src/filters/preinstalled/resources beside this script's repo).
With --check nothing is written; the script fails if any file differs.
"""

import os
import sys
from decimal import Decimal

from exact_math import PI, cos, sin


NAMES = {
    "BP": "BP_11_500 BP_1p75_500 BP_24_500 BP_2p25_500 BP_6_500",
    "BS": "BS_100_250 BS_100_500 BS_120_500 BS_150_500 BS_180_500 BS_50_1000 BS_50_125 "
          "BS_50_250 BS_50_500 BS_59p5_125 BS_60_1000 BS_60_125 BS_60_250 BS_60_500 "
          "BS_62p5_250 BS_66p1_250 BS_66p6_250 BS_67p1_250 BS_83p33_250 BS_86p66_250",
    "HP": "HP_0p1_1000 HP_0p3_250 HP_0p5_100 HP_0p5_1000 HP_0p5_250 HP_0p5_500 HP_10_1000 "
          "HP_10_125 HP_10_250 HP_10_500 HP_1_100 HP_1_1000 HP_1_125 HP_1_250 HP_1_500 "
          "HP_2_1000 HP_2_125 HP_2_250 HP_2_500 HP_30_250 HP_35_250 HP_3_1000 HP_3_125 "
          "HP_3_250 HP_3_500 HP_40_250 HP_4_1000 HP_4_125 HP_4_250 HP_4_500 HP_5_1000 "
          "HP_5_125 HP_5_250 HP_5_500 HP_6_1000 HP_6_125 HP_6_250 HP_6_500 HP_7_1000 "
          "HP_7_125 HP_7_250 HP_7_500 HP_8_1000 HP_8_125 HP_8_250 HP_8_500 HP_9_1000 "
          "HP_9_125 HP_9_250 HP_9_500",
    "LP": "LP_0p3_250 LP_100_250 LP_10_100 LP_10_1000 LP_10_250 LP_1_250 LP_200_500 "
          "LP_20_1000 LP_20_250 LP_2_100 LP_2_1000 LP_2_250 LP_30_1000 LP_30_125 LP_30_250 "
          "LP_30_500 LP_31_1000 LP_31_125 LP_31_250 LP_31_500 LP_32_1000 LP_32_125 "
          "LP_32_250 LP_32_500 LP_33_1000 LP_33_125 LP_33_250 LP_33_500 LP_34_1000 "
          "LP_34_125 LP_34_250 LP_34_500 LP_35_1000 LP_35_125 LP_35_250 LP_35_500 "
          "LP_36_1000 LP_36_125 LP_36_250 LP_36_500 LP_37_1000 LP_37_125 LP_37_250 "
          "LP_37_500 LP_38_1000 LP_38_125 LP_38_250 LP_38_500 LP_39_1000 LP_39_125 "
          "LP_39_250 LP_39_500 LP_3_100 LP_3_1000 LP_3_250 LP_400_1000 LP_40_1000 "
          "LP_40_125 LP_40_250 LP_40_500 LP_45_250 LP_4_100 LP_4_1000 LP_4_250 LP_50_250 "
          "LP_5_100 LP_5_1000 LP_5_250 LP_60_250 LP_60_500 LP_6_1000 LP_6_250 LP_70_250 "
          "LP_70_500 LP_7_1000 LP_7_250 LP_80_500 LP_8_1000 LP_8_250 LP_9_1000 LP_9_250",
}

# Band edges (-3 dB, Hz) of the band-pass filters.
BP_EDGES = {
    "BP_1p75_500": ("0.5", "4"),
    "BP_2p25_500": ("0.5", "5"),
    "BP_6_500": ("4", "8"),
    "BP_11_500": ("8", "14"),
    "BP_24_500": ("14", "34"),
}

# Band-stops designed by rule: edges f - 5 and f + 5 Hz, except BS_59p5_125.
BS_RULE = ["BS_50_125", "BS_50_250", "BS_50_500", "BS_50_1000", "BS_60_250", "BS_60_500",
           "BS_60_1000", "BS_100_500", "BS_120_500", "BS_150_500", "BS_180_500", "BS_59p5_125"]
BS_EDGES = {"BS_59p5_125": ("58", "61")}

# Band-stops kept as tabulated: K, then per term the middle numerator value and
# the denominator (numerators are 1, n, 1).
TABULATED = {
    "BS_60_125": (".857166232744409", [
        (".7723152749614289", "1, .7170069996356557, .85677280478873"),
        (".7723152749614289", "1, .6212349920706185, .9240590594695312"),
        (".7723152749614289", "1, .8599053026032023, .9280355534768329")]),
    "BS_62p5_250": (".7181611191112476", [
        ("0", "1, -8.749745930743569e-02, .7904680311187496"),
        ("0", "1, -.2226137422507769, .9085264869628359"),
        ("0", "1, 8.749745930743535e-02, .7904680311187496"),
        ("0", "1, .2226137422507766, .9085264869628359")]),
    "BS_66p1_250": (".9875882040768585", [
        (".180708946559871", "1, .178466023993684, .975176408153717")]),
    "BS_66p6_250": (".9875881859866126", [
        (".2057239597872825", "1, .2031705522603052, .9751763719732252")]),
    "BS_67p1_250": (".9875881674333875", [
        (".2307064868166163", "1, .227842996530217, .9751763348667749")]),
    "BS_83p33_250": (".9509442915636417", [
        (".9998548925418384", "1, .9753230325136197, .9509291593986131"),
        (".9998548925418384", "1, .9495655583010032, .9748632837867218"),
        (".9998548925418384", "1, 1.024394180232425, .9754797821852513")]),
    "BS_86p66_250": (".92726826549067134467", [
        (".98545468309658334395", "1, .94959316038512520295, .92721832200589706456"),
        (".9854546830965833439", "1, .91000618616821825809, .96230118328261388412"),
        (".985454683096583344", "1, 1.0223859605729927942, .96364654339524565698")]),
    "BS_100_250": (".8806304510921554", [
        ("1.618033988749895", "1, 1.521278700705122, .8804038867940874"),
        ("1.618033988749895", "1, 1.497139971073089, .9340476439667888"),
        ("1.618033988749895", "1, 1.630278415852583, .9430536237416422")]),
}

# Printed values kept from the reference texts, by design (type, frequency /
# rate, position of the number in the text: 0 for K, then the coefficients in
# text order). Each must lie within two units of its 16th significant digit of
# the exact rule.
REFERENCE_VALUES = {
    ("LP", Decimal(30) / 250, 0): "2.863530017091789e-02",
    ("LP", Decimal(30) / 250, 4): "-.432738642247426",
    ("BP", "BP_11_500", 0): "4.975743576868641e-05",
    ("BS", "BS_50_250", 0): ".7772465214002013",
}

UNTERMINATED = "BS_83p33_250"


# ---------------------------------------------------------------------------
# 60-digit arithmetic

def prewarp(f, fs):
    """tan(pi f / fs); all arguments used here lie in [0, pi/2)."""
    x = PI * f / fs
    return sin(x) / cos(x)


class C:
    """A complex number of two Decimals."""

    def __init__(self, re, im=Decimal(0)):
        self.re = Decimal(re)
        self.im = Decimal(im)

    def __add__(self, o):
        o = o if isinstance(o, C) else C(o)
        return C(self.re + o.re, self.im + o.im)

    __radd__ = __add__

    def __sub__(self, o):
        o = o if isinstance(o, C) else C(o)
        return C(self.re - o.re, self.im - o.im)

    def __rsub__(self, o):
        return C(o) - self

    def __mul__(self, o):
        o = o if isinstance(o, C) else C(o)
        return C(self.re * o.re - self.im * o.im, self.re * o.im + self.im * o.re)

    __rmul__ = __mul__

    def __truediv__(self, o):
        o = o if isinstance(o, C) else C(o)
        d = o.re * o.re + o.im * o.im
        return C((self.re * o.re + self.im * o.im) / d, (self.im * o.re - self.re * o.im) / d)

    def __rtruediv__(self, o):
        return C(o) / self

    def abs2(self):
        return self.re * self.re + self.im * self.im

    def sqrt(self):
        """Principal square root."""
        m = self.abs2().sqrt()
        # max() keeps a last-digit rounding below zero out of sqrt.
        re = (max(m + self.re, Decimal(0)) / 2).sqrt()
        im = (max(m - self.re, Decimal(0)) / 2).sqrt()
        return C(re, im if self.im >= 0 else -im)


def prototype_poles():
    """Analog Butterworth poles of order 3: exp(j pi (2k + 2) / 6), k = 1..3."""
    poles = []
    for k in (1, 2, 3):
        angle = PI * (2 * k + 2) / 6
        poles.append(C(cos(angle), sin(angle)))
    return poles


# ---------------------------------------------------------------------------
# Designs; each returns (K, [(numerator, denominator), ...]) with numerator and
# denominator lists of Decimals or of fixed strings for exact integers.

def hp_lp(kind, f, fs):
    w = prewarp(f, fs)
    q = 1 + w + w * w
    if kind == "LP":
        k = w * w * w / ((1 + w) * q)
        num1, num2 = ["1", "1"], ["1", "2.", "1"]
    else:
        k = 1 / ((1 + w) * q)
        num1, num2 = ["1", "-1"], ["1", "-2.", "1"]
    term1 = (num1, ["1", (w - 1) / (w + 1)])
    term2 = (num2, ["1", 2 * (w * w - 1) / q, (1 - w + w * w) / q])
    return k, [term1, term2]


def band(kind, f1, f2, fs):
    w1 = prewarp(f1, fs)
    w2 = prewarp(f2, fs)
    b = w2 - w1
    w02 = w1 * w2
    real_term = None
    pairs = []
    gain_den = C(1)
    for p in prototype_poles():
        linear = p * b if kind == "BP" else b / p      # s^2 - linear s + w0^2 = 0
        root = (linear * linear - 4 * w02).sqrt()
        s_a = (linear + root) / 2
        s_b = (linear - root) / 2
        gain_den = gain_den * (1 - linear + w02)
        z_a = (1 + s_a) / (1 - s_a)
        z_b = (1 + s_b) / (1 - s_b)
        if p.im.copy_abs() < Decimal("1e-40"):
            # p = -1: two real poles or one conjugate pair.
            real_term = [-(z_a + z_b).re, (z_a * z_b).re]
        elif p.im > 0:
            # The conjugate prototype pole gives the conjugates of these two.
            for z in (z_a, z_b):
                pairs.append(z)
    # Lower frequency first: a smaller angle of z has a larger cosine.
    pairs.sort(key=lambda z: -(z.re / z.abs2().sqrt()))
    denominators = [real_term] + [[-2 * z.re, z.abs2()] for z in pairs]
    if kind == "BP":
        k = b * b * b / gain_den.re
        numerator = ["1", "0", "-1"]
    else:
        k = (1 + w02) ** 3 / gain_den.re
        numerator = ["1", -2 * (1 - w02) / (1 + w02), "1"]
    return k, [(numerator, ["1"] + d) for d in denominators]


def parse_name(name):
    kind, freq, rate = name.split("_")
    return kind, Decimal(freq.replace("p", ".")), int(rate)


def design(name):
    """K and terms of one file, as Decimals or fixed strings."""
    kind, f, fs = parse_name(name)
    if kind in ("HP", "LP"):
        return hp_lp(kind, f, fs)
    if kind == "BP":
        lo, hi = BP_EDGES[name]
        return band("BP", Decimal(lo), Decimal(hi), fs)
    if name in BS_RULE:
        lo, hi = BS_EDGES.get(name, (f - 5, f + 5))
        return band("BS", Decimal(lo), Decimal(hi), fs)
    raise KeyError(name)


# ---------------------------------------------------------------------------
# Printing

def number(value):
    """16 significant digits, no leading zero, exponent form below 0.1."""
    if isinstance(value, str):
        return value
    if value == 0:
        return "0"
    rounded = Decimal(format(value, ".15e"))
    sign = "-" if rounded < 0 else ""
    rounded = rounded.copy_abs()
    if rounded < Decimal("0.1"):
        mantissa, exponent = format(rounded, ".15e").split("e")
        mantissa = mantissa.rstrip("0").rstrip(".")
        exponent = int(exponent)
        return "%s%se%s%02d" % (sign, mantissa, "-" if exponent < 0 else "+", abs(exponent))
    digits = format(rounded, "f")
    if "." in digits:
        digits = digits.rstrip("0").rstrip(".")
    if digits.startswith("0."):
        digits = digits[1:]
    return sign + digits


def reference_key(name, position):
    kind, f, fs = parse_name(name)
    if kind in ("HP", "LP"):
        return (kind, f / fs, position)
    return (kind, name, position)


def printed(name, position, value):
    text = number(value)
    ref = REFERENCE_VALUES.get(reference_key(name, position))
    if ref is not None:
        unit = Decimal(1).scaleb(value.adjusted() - 15)
        if abs(Decimal(ref) - value) > 2 * unit:
            raise SystemExit("%s: reference value %s no longer agrees with the rule (%s)"
                             % (name, ref, text))
        text = ref
    return text


def iir_text(name):
    lines = []
    if name in TABULATED:
        k, terms = TABULATED[name]
        lines.append("K = " + k)
        for i, (middle, denominator) in enumerate(terms, 1):
            lines += ["", "Term %d:" % i, "1, %s, 1" % middle, denominator]
    else:
        k, terms = design(name)
        position = 0
        lines.append("K = " + printed(name, position, k))
        for i, (numerator, denominator) in enumerate(terms, 1):
            row = []
            for values in (numerator, denominator):
                texts = []
                for v in values:
                    position += 1
                    texts.append(printed(name, position, v))
                row.append(", ".join(texts))
            lines += ["", "Term %d:" % i] + row
    text = "\r\n".join(lines)
    return text if name == UNTERMINATED else text + "\r\n"


def all_names():
    names = []
    for kind in ("BP", "BS", "HP", "LP"):
        names += NAMES[kind].split()
    return names


def main(argv):
    check = "--check" in argv
    args = [a for a in argv[1:] if a != "--check"]
    if args:
        out = args[0]
    else:
        root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        out = os.path.join(root, "src", "filters", "preinstalled", "resources")
    names = all_names()
    assert len(names) == 156 and len(set(names)) == 156
    stale = []
    for name in names:
        data = iir_text(name).encode("ascii")
        path = os.path.join(out, name + ".dat")
        if check:
            try:
                with open(path, "rb") as f:
                    if f.read() != data:
                        stale.append(name)
            except OSError:
                stale.append(name)
        else:
            with open(path, "wb") as f:
                f.write(data)
    if stale:
        print("differs: " + " ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
