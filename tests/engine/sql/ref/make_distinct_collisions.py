#!/usr/bin/env python3
"""Finds texts whose DISTINCT record hashes collide, for the query operator tests.

The engine hashes a text value with its CRC-32 register started at VOD_FIELD_HASH_BASE
and not inverted at the end; a record of one column hashes that field hash (4 bytes,
little-endian) the same way from VOD_RECORD_HASH_BASE. The second step is a bijection of
the field hash, so two texts collide as records exactly when their field hashes are equal.
zlib's crc32 inverts the register on entry and exit, hence the ~ around it.

Writes distinct_collisions.txt: lines "text1 text2 record_hash" (hash in hex). Run once:
    python3 make_distinct_collisions.py
"""
import struct
import zlib

FIELD_BASE = 0xDE3C6A08
RECORD_BASE = 0xF37ADE3B
MASK = 0xFFFFFFFF


def engine_crc(start, data):
    return ~zlib.crc32(data, ~start & MASK) & MASK


def record_hash(text):
    field = engine_crc(FIELD_BASE, text.encode("cp1252"))
    return engine_crc(RECORD_BASE, struct.pack("<I", field))


def main():
    seen = {}
    pairs = []
    i = 0
    while len(pairs) < 2:
        text = "K%07d" % i
        h = record_hash(text)
        if h in seen:
            pairs.append((seen[h], text, h))
        else:
            seen[h] = text
        i += 1
    with open("distinct_collisions.txt", "w") as out:
        for a, b, h in pairs:
            out.write("%s %s %08x\n" % (a, b, h))


if __name__ == "__main__":
    main()
