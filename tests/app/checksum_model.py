#!/usr/bin/env python3
"""Independent model of the Blowfish component's table checksum, for its tests.

The table: entry i is the XOR of v_k for every set bit k of i, with v_0 = 0xC0C1 and
v_(k+1) = (2 v_k) XOR 0x4003, in 32-bit words. The checksum: for each byte c,
h = (h >> 8) XOR table[(h XOR c) & 255].

Prints the 256 table entries (hexadecimal, one line), then the checksum from 0 of each
file named on the command line, one per line, in decimal.
"""
import sys

MASK = 0xFFFFFFFF


def table():
    v = [0xC0C1]
    for _ in range(7):
        v.append(((v[-1] * 2) ^ 0x4003) & MASK)
    entries = []
    for i in range(256):
        e = 0
        for k in range(8):
            if i >> k & 1:
                e ^= v[k]
        entries.append(e)
    return entries


def checksum(data, t, h=0):
    for c in data:
        h = ((h >> 8) ^ t[(h ^ c) & 255]) & MASK
    return h


t = table()
print(" ".join("%x" % e for e in t))
for name in sys.argv[1:]:
    with open(name, "rb") as f:
        print(checksum(f.read(), t))
