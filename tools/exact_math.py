"""60-digit decimal arithmetic shared by the filter-text generators.

Importing this module sets the decimal context to 60 significant digits; the
generators evaluate their designs in it and round only when they print.
"""

import decimal
from decimal import Decimal

decimal.getcontext().prec = 60


def _pi():
    """pi to the context precision (the recipe from the decimal module's documentation)."""
    decimal.getcontext().prec += 2
    three = Decimal(3)
    lasts, t, s, n, na, d, da = 0, three, 3, 1, 0, 0, 24
    while s != lasts:
        lasts = s
        n, na = n + na, na + 8
        d, da = d + da, da + 32
        t = (t * n) / d
        s += t
    decimal.getcontext().prec -= 2
    return +s


PI = _pi()


def _reduce(x):
    """x reduced into [-pi, pi], where the Taylor series below converge quickly."""
    two_pi = 2 * PI
    return x - two_pi * (x / two_pi).to_integral_value(rounding=decimal.ROUND_HALF_EVEN)


def _series(x, first_term, first_power):
    decimal.getcontext().prec += 2
    i, lasts, s, fact, num, sign = first_power, 0, first_term, 1, first_term, 1
    while s != lasts:
        lasts = s
        i += 2
        fact *= i * (i - 1)
        num *= x * x
        sign *= -1
        s += num / fact * sign
    decimal.getcontext().prec -= 2
    return +s


def cos(x):
    x = _reduce(x)
    return _series(x, Decimal(1), 0)


def sin(x):
    x = _reduce(x)
    return _series(x, x, 1)
