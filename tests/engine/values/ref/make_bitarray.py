#!/usr/bin/python3
"""Stored forms of bit arrays, built independently with Python's integers and struct.

Each line: bit count, the set bit numbers (comma-separated, "-" for none), and the stored
form in hexadecimal: int32 bit count, int32 set-bit count, then the bits as a little-endian
integer of ceil(bit count / 8) bytes (bit n is bit n mod 8 of byte n div 8).
Run once; the output is committed as bitarray_forms.txt.
"""
import random
import struct

random.seed(2145)
lines = []
for bit_count in [1, 7, 8, 9, 12, 31, 32, 33, 64, 100, 257, 1000]:
    for density in (0.0, 0.1, 0.5, 1.0):
        bits = [n for n in range(bit_count) if random.random() < density]
        value = sum(1 << n for n in bits)
        stored = struct.pack("<ii", bit_count, len(bits)) + value.to_bytes((bit_count + 7) // 8, "little")
        listed = ",".join(str(n) for n in bits) or "-"
        lines.append(f"{bit_count} {listed} {stored.hex()}")
with open("bitarray_forms.txt", "w") as out:
    out.write("\n".join(lines) + "\n")
