#!/usr/bin/env python3
"""Writes page_header.txt: the stored forms the page tests compare with, laid out with
Python's struct from the documented field tables (run once; its output is committed).

  fresh_header   the first 40 bytes of a freshly allocated page: "ACSP", reserved 0,
                 type 0, next page -1, reserved 0, four zero bytes, owner -1, reserved -1,
                 reserved 0, then 8 bytes the page code leaves alone (zero on a new buffer)
  memory_head    the fixed part of a memory page manager's stream with 50 slots, highest
                 page 4, grow step 50, page size 4096, no header, 4 pages allocated, followed
                 by its allocation map (bit count 50, set-bit count 4, bits 0, 1, 2, 4 set)
"""
import struct

fresh = b"ACSP" + struct.pack("<iHiI4siiH8s", 0, 0, -1, 0, b"\0" * 4, -1, -1, 0, b"\0" * 8)
assert len(fresh) == 40
bits = bytearray(7)
for b in (0, 1, 2, 4):
    bits[b // 8] |= 1 << (b % 8)
memory = struct.pack("<iiiHHi", 50, 4, 50, 4096, 0, 4) + struct.pack("<ii", 50, 4) + bytes(bits)

with open("page_header.txt", "w") as out:
    out.write("fresh_header %s\n" % fresh.hex().upper())
    out.write("memory_head %s\n" % memory.hex().upper())
