"""Portable maths for the composer: only IEEE-exact operations (+, -, *, /, floor),
so every machine computes the same samples bit for bit, whatever its libm."""

import math

PI = 3.141592653589793
TWO_PI = 6.283185307179586
LN2 = 0.6931471805599453


def sin(x):
    """Sine by range reduction to [-pi, pi] and a Taylor series."""
    k = math.floor(x / TWO_PI + 0.5)
    r = x - k * TWO_PI
    # fold into [-pi/2, pi/2] where the series converges fast
    if r > PI / 2:
        r = PI - r
    elif r < -PI / 2:
        r = -PI - r
    r2 = r * r
    term = r
    total = r
    n = 1
    while True:
        term = -term * r2 / ((n + 1) * (n + 2))
        n += 2
        if abs(term) < 1e-18:
            break
        total += term
    return total


def cos(x):
    return sin(x + PI / 2)


def exp(x):
    """e^x by splitting off whole powers of two and a Taylor series for the rest."""
    k = math.floor(x / LN2 + 0.5)
    r = x - k * LN2
    term = 1.0
    total = 1.0
    n = 0
    while True:
        n += 1
        term = term * r / n
        if abs(term) < 1e-18:
            break
        total += term
    return math.ldexp(total, k)


def exp2(x):
    return exp(x * LN2)


def iround(x):
    """Nearest integer, halves away from zero (exact on doubles)."""
    return int(math.floor(x + 0.5)) if x >= 0 else -int(math.floor(-x + 0.5))


def clamp(v, lo, hi):
    return lo if v < lo else hi if v > hi else v


def ln(x):
    """Natural logarithm for x > 0: split off the power of two exactly, then an atanh series."""
    m, e = math.frexp(x)          # x = m * 2^e, 0.5 <= m < 1
    z = (m - 1.0) / (m + 1.0)
    z2 = z * z
    term = z
    total = 0.0
    n = 1
    while abs(term) > 1e-18:
        total += term / n
        term *= z2
        n += 2
    return 2.0 * total + e * LN2


def power(x, y):
    """x^y for x > 0, from our exp and ln (never the C library's pow)."""
    return exp(y * ln(x))
