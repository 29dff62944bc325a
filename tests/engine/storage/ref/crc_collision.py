#!/usr/bin/env python3
"""Finds two different table names whose upper-cased forms have the same engine CRC-32.

The engine's table-name CRC is the reflected CRC-32 (polynomial 0xEDB88320) started from 0
without the final inversion. For two messages of the SAME length that CRC differs from
zlib's standard CRC-32 by the same constant (the CRC is affine in the message), so two
equal-length names with equal zlib.crc32 also have equal engine CRCs. The search therefore
uses zlib itself, a reference nobody here wrote, over upper-case names of one length, and
also prints the engine CRC computed bit by bit as a cross-check.

Output (committed as crc_collision.txt): NAME_A NAME_B ENGINE_CRC_HEX
"""
import random
import zlib


def engine_crc(data: bytes) -> int:
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ (0xEDB88320 if crc & 1 else 0)
    return crc


def main() -> None:
    # Random names of one length over letters, digits and "_", drawn with a fixed seed:
    # the differences between such names span far more than 32 bits, so a birthday search
    # finds a pair after some 10^5 draws.
    rng = random.Random(20261216)
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"
    seen = {}
    while True:
        name = ("T" + "".join(rng.choice(alphabet) for _ in range(11))).encode("ascii")
        c = zlib.crc32(name)
        other = seen.get(c)
        if other is not None and other != name:
            a, b = sorted((other, name))
            assert engine_crc(a) == engine_crc(b)
            print(a.decode(), b.decode(), "%08X" % engine_crc(a))
            return
        seen[c] = name


if __name__ == "__main__":
    main()
