#!/usr/bin/env python3
"""Writes the reference tables of the scalar function tests, computed with Python's
datetime, decimal and plain integer arithmetic. Run once; the output is committed.

date_parts.txt: one line per moment: the moment as days since 1899-12-30 (the class
library's date-time), then YEAR QUARTER MONTH DAY WEEKDAY(Sunday=1) DAYOFWEEK(Monday=1)
HOUR MINUTE SECOND MSECOND DAYNAME MONTHNAME.

numeric.txt: one line per call: the function, its arguments and the result. Integers are
written without a point; decimals with one.

date_text.txt: one line per call, fields separated by '|': the engine date format, the
Python strftime form of it, the moment as days since 1899-12-30, and the text."""
import datetime as dt
import math
from decimal import Decimal, ROUND_HALF_UP, ROUND_DOWN

EPOCH = dt.datetime(1899, 12, 30)

def days(moment):
    delta = moment - EPOCH
    return (delta.days * 86400 + delta.seconds + delta.microseconds / 1e6) / 86400

moments = [
    dt.datetime(2024, 1, 1, 0, 0, 0),
    dt.datetime(2024, 2, 29, 23, 59, 59, 500000),
    dt.datetime(2023, 3, 31, 12, 30, 15, 250000),
    dt.datetime(2021, 4, 4, 6, 5, 4),        # a Sunday
    dt.datetime(2022, 6, 30, 18, 0, 1, 125000),
    dt.datetime(1999, 7, 1, 7, 7, 7),
    dt.datetime(2026, 9, 30, 9, 45, 0),
    dt.datetime(2025, 10, 1, 0, 0, 0),       # October: quarter 4
    dt.datetime(2024, 12, 31, 21, 15, 30, 750000),
    dt.datetime(1900, 1, 1, 1, 2, 3),
    dt.datetime(1899, 12, 30, 12, 0, 0),
    dt.datetime(2000, 11, 15, 15, 16, 17, 875000),
]
with open('date_parts.txt', 'w') as out:
    for m in moments:
        weekday_sunday1 = (m.isoweekday() % 7) + 1
        out.write(f"{days(m)!r} {m.year} {(m.month - 1) // 3 + 1} {m.month} {m.day} {weekday_sunday1} "
                  f"{m.isoweekday()} {m.hour} {m.minute} {m.second} {m.microsecond // 1000} "
                  f"{m.strftime('%A')} {m.strftime('%B')}\n")

def dec(x):
    return Decimal(str(x))

lines = []
for a, b in [(2, 10), (3, 4), (-2, 3), (7, 0), (10, 18)]:
    lines.append(('POWER', a, b, a ** b))
for a, b in [(17, 5), (-17, 5), (17, -5), (-17, -5), (123456789012, 1000)]:
    lines.append(('MOD', a, b, int(math.fmod(a, b))))
for x, n in [(2.345, 2), (-2.345, 2), (1.5, 0), (-1.5, 0), (1234.5678, 3), (0.125, 2), (7.0, 1)]:
    lines.append(('ROUND', x, n, float(dec(x).quantize(Decimal(1).scaleb(-n), rounding=ROUND_HALF_UP))))
for x, n in [(2.349, 2), (-2.349, 2), (1234.5678, 1), (-0.999, 0)]:
    lines.append(('TRUNCATE', x, n, float(dec(x).quantize(Decimal(1).scaleb(-n), rounding=ROUND_DOWN))))
for x in [2.5, 3.5, -2.5, 0.4999, 7.0]:
    lines.append(('ROUND', x, None, round(x)))       # no digits: ties to even
for x in [2.7, -2.7, 2.0]:
    lines.append(('TRUNCATE', x, None, int(x)))
for x in [1.2, -1.2, 5.0]:
    lines.append(('CEILING', x, None, math.ceil(x)))
    lines.append(('FLOOR', x, None, math.floor(x)))
for x in [-7, 0, 9, -2.5]:
    lines.append(('ABS', x, None, abs(x)))
    lines.append(('SIGN', x, None, (x > 0) - (x < 0) if isinstance(x, int) else float((x > 0) - (x < 0))))
mask = 0xFFFFFFFF
def s32(v):
    v &= mask
    return v - (1 << 32) if v >= 1 << 31 else v
for a, b in [(12, 10), (-1, 255), (0x0F0F, 0x00FF)]:
    lines.append(('AND', a, b, s32(a & b)))
    lines.append(('OR', a, b, s32(a | b)))
    lines.append(('XOR', a, b, s32(a ^ b)))
for a, b in [(1, 4), (1, 31), (-16, 2), (5, 33)]:
    lines.append(('SHL', a, b, s32(a << (b % 32))))
    lines.append(('SHR', a, b, s32((a & mask) >> (b % 32))))
with open('numeric.txt', 'w') as out:
    for name, a, b, r in lines:
        args = f"{a!r}" if b is None else f"{a!r} {b!r}"
        out.write(f"{name} {args} -> {r!r}\n")

formats = [
    ('YYYY-MM-DD', '%Y-%m-%d', dt.datetime(2024, 2, 29)),
    ('DD.MM.YYYY HH24:NN:SS', '%d.%m.%Y %H:%M:%S', dt.datetime(2023, 3, 31, 12, 30, 15)),
    ('HH24:NN', '%H:%M', dt.datetime(1899, 12, 30, 18, 45)),
    ('YYYYMMDDHH24NNSS', '%Y%m%d%H%M%S', dt.datetime(2001, 9, 9, 1, 46, 40)),
]
with open('date_text.txt', 'w') as out:
    for engine_format, python_format, m in formats:
        out.write(f"{engine_format}|{python_format}|{days(m)!r}|{m.strftime(python_format)}\n")
