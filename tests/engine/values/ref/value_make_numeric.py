#!/usr/bin/python3
"""Reference results of the SQL numeric functions, from Python's exact arithmetic.

Run once; the output table value_numeric.txt is committed next to this script and read by
VODVariantOps_test.cpp. Each line: function, operands, expected result.

  round  x n  r   ROUND(x, n): half away from zero at n decimals (decimal ROUND_HALF_UP on
                  the exact binary value of x); rows too close to a tie are left out, since
                  the engine computes in 64-bit-mantissa floating point
  round0 x r      ROUND(x) without digits: nearest integer, ties to even (Python's round)
  trunc  x n  r   TRUNCATE(x, n): toward zero at n decimals (decimal ROUND_DOWN)
  mod    a b  r   a MOD b on 64-bit integers: remainder of the truncated division
  power  a b  r   POWER(a, b) of two integers: the exact power truncated toward zero, or
                  "overflow" when it does not fit 64 bits
  powerf a b  r   POWER(a, b) of floats: Python's a ** b (double)
"""
import random
from decimal import Decimal, ROUND_HALF_UP, ROUND_DOWN, getcontext
from fractions import Fraction
import math

getcontext().prec = 80
rng = random.Random(20261216)
lines = []


def near(value, target, eps=Decimal("1e-9")):
    return abs(value - target) < eps


for _ in range(300):
    n = rng.randint(0, 6)
    x = round(rng.uniform(-1000, 1000), rng.randint(0, 8))
    d = Decimal(x)
    scaled = abs(d) * (Decimal(10) ** n)
    frac = scaled - int(scaled)
    if near(frac, Decimal("0.5")) or near(frac, Decimal(0)) or near(frac, Decimal(1)):
        continue
    q = Decimal(1).scaleb(-n)
    lines.append("round %r %d %s" % (x, n, d.quantize(q, rounding=ROUND_HALF_UP)))
    lines.append("trunc %r %d %s" % (x, n, d.quantize(q, rounding=ROUND_DOWN)))

for x in [2.5, 3.5, -2.5, 0.5, -0.5, 1.4999999999, -7.5, 1e15 + 0.5, 123456.7]:
    lines.append("round0 %r %d" % (x, round(x)))

for _ in range(60):
    a = rng.randint(-2**63, 2**63 - 1) if rng.random() < 0.5 else rng.randint(-1000, 1000)
    b = rng.randint(-2**40, 2**40) if rng.random() < 0.5 else rng.randint(-50, 50)
    if b == 0:
        continue
    q = abs(a) // abs(b)
    r = abs(a) - q * abs(b)
    lines.append("mod %d %d %d" % (a, b, -r if a < 0 else r))

for a, b in [(2, 10), (3, 39), (-3, 39), (-2, 63), (2, 63), (2, 62), (3, 40), (10, 18), (7, -1), (1, -5),
             (-1, -3), (0, 5), (5, 0), (0, 0), (-7, 3), (2, -1), (-2, 61)]:
    if b < 0 and a == 0:
        continue
    exact = Fraction(a) ** b
    t = math.trunc(exact)
    lines.append("power %d %d %s" % (a, b, t if -2**63 <= t < 2**63 else "overflow"))

for a, b in [(2.0, 0.5), (10.0, -2.5), (1.5, 3.25), (0.3, 7.0), (123.456, 1.75), (2.0, 100.5), (9.0, 0.5)]:
    lines.append("powerf %r %r %r" % (a, b, a ** b))

with open(__file__.replace("value_make_numeric.py", "value_numeric.txt"), "w") as out:
    out.write("\n".join(lines) + "\n")
