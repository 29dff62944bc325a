#!/usr/bin/env python3
"""Reference values for writing a double into a single-precision field: the single nearest to
the double once it is rounded to 15 significant digits, next to the single nearest to the
double itself. Picks, with a fixed seed, doubles of 17 significant digits for which the two
differ, and a few where they agree. Prints one line per case:
    <double as 17 digits> <bits of the double> <bits of the single through 15 digits> <bits of the direct single>
Run once; the output is committed as single_through_text.txt."""
import random
import struct


def single_bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def double_bits(x):
    return struct.unpack('<Q', struct.pack('<d', x))[0]


random.seed(20261216)
differing, agreeing = [], []
while len(differing) < 4 or len(agreeing) < 2:
    # A single, and a double just past the midpoint to its neighbour.
    f = struct.unpack('<f', struct.pack('<I', random.randrange(0x3C000000, 0x47000000)))[0]
    up = struct.unpack('<f', struct.pack('<I', single_bits(f) + 1))[0]
    mid = (f + up) / 2
    x = float('%.17g' % (mid + (up - f) * random.choice([1e-9, 1e-8, -1e-9, 0.3])))
    through_text = single_bits(float('%.15g' % x))
    direct = single_bits(x)
    row = '%.17g %016X %08X %08X' % (x, double_bits(x), through_text, direct)
    if through_text != direct and len(differing) < 4:
        differing.append(row)
    elif through_text == direct and len(agreeing) < 2:
        agreeing.append(row)
print('\n'.join(differing + agreeing))
