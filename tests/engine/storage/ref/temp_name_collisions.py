#!/usr/bin/env python3
"""Two pairs of temporary-table names, each pair with equal engine name CRCs.

The engine's table-name CRC is the reflected CRC-32 (polynomial 0xEDB88320) from 0 without
the final inversion, over the upper-cased name. For names of one length it differs from
zlib's CRC-32 by a constant, so equal zlib.crc32 (a reference nobody here wrote) means equal
engine CRCs; the engine CRC is also computed bit by bit as a cross-check. The names look like
the engine's drawn names ("TEMPORARY_TABLE_" and ten digits), so they are upper-case already.

Output (committed as temp_name_collisions.txt): one pair per line, NAME_A NAME_B ENGINE_CRC_HEX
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
    rng = random.Random(1216)
    seen = {}
    pairs = []
    while len(pairs) < 2:
        name = ("TEMPORARY_TABLE_%010d" % rng.randrange(10**10)).encode("ascii")
        c = zlib.crc32(name)
        other = seen.get(c)
        if other is not None and other != name:
            assert engine_crc(other) == engine_crc(name)
            if all(engine_crc(other) != int(p[2], 16) for p in pairs):
                pairs.append((other.decode(), name.decode(), "%08X" % engine_crc(name)))
            continue
        seen[c] = name
    for p in pairs:
        print(*p)


if __name__ == "__main__":
    main()
