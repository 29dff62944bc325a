#!/usr/bin/python3
"""Reference streams for the engine's zlib and bzip2 wrappers, made with Python's zlib and
bz2 modules. Run once: /usr/bin/python3 compression_python.py > compression_python.txt

Each line: <algorithm> <level> <input name> <hex of the compressed stream>. The inputs are
made the same way by the test (see MakeInput there)."""
import bz2
import zlib


def lcg_bytes(seed, n):
    out = bytearray()
    x = seed
    for _ in range(n):
        x = (x * 1103515245 + 12345) % (1 << 31)
        out.append((x >> 16) & 0xFF)
    return bytes(out)


def inputs():
    text = (b"The quick brown fox jumps over the lazy dog. " * 100)[:4000]
    binary = bytes((i * i) & 0xFF for i in range(2048))
    random = lcg_bytes(20261216, 1024)
    return [("text", text), ("binary", binary), ("random", random)]


for name, data in inputs():
    for level in range(0, 10):
        print("ZLIB", level, name, zlib.compress(data, level).hex())
    for level in range(1, 10):
        print("BZIP", level, name, bz2.compress(data, level).hex())
