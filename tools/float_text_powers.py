#!/usr/bin/env python3
"""Prints the table of powers of ten in math/float_text.cpp.

Entry e (from -31 to 45) is 10^e scaled by a power of two into [2^63, 2^64) and rounded up:
ceil(10^e / 2^(floor(log2 10^e) - 63)). Rounding up keeps every product at or just above the exact one, by less
than one part in 2^63, which the formatter's 32 fraction bits absorb. The script also checks the integer forms of
the logarithms that the formatter uses over the exponents of binary32.
"""
from fractions import Fraction
import math

SMALLEST, LARGEST = -31, 45


def floor_log(base, x):
    k = math.floor(math.log(float(x), base))
    while Fraction(base) ** k > x:
        k -= 1
    while Fraction(base) ** (k + 1) <= x:
        k += 1
    return k


def floor_log2_pow10(e):
    return (e * 1741647) >> 19


def main():
    for q in range(-151, 107):
        assert (q * 78913) >> 18 == floor_log(10, Fraction(2) ** q), q
        assert (q * 78913 - 32752) >> 18 == floor_log(10, Fraction(3, 4) * Fraction(2) ** q), q
    for e in range(-60, 60):
        assert floor_log2_pow10(e) == floor_log(2, Fraction(10) ** e), e
    powers = []
    for e in range(SMALLEST, LARGEST + 1):
        scaled = Fraction(10) ** e / Fraction(2) ** (floor_log2_pow10(e) - 63)
        g = math.ceil(scaled)
        assert 2**63 <= scaled and g < 2**64, e
        powers.append(g)
    for i in range(0, len(powers), 3):
        print("    " + " ".join("0x%016x," % g for g in powers[i:i + 3]))


if __name__ == "__main__":
    main()
