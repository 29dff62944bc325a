#!/usr/bin/env python3
"""Lays out, byte for byte, a new disk database file as the file format describes it, without
any of the engine's code: the 294-byte header, the 2-byte lock-area length and its two lock
bytes, then the three free-space map pages (PFS, GAM, SGAM). Writes one hexadecimal line per
layout to new_database.txt: "<page size> <pages per extent> <hex of the whole file>".

Run once; its output is committed and read by the tests."""
import struct

def map_page(page_size, page_type, first_byte):
    # 40-byte page header: "ACSP", reserved 0, page type, next page -1, reserved 0,
    # four zero bytes, owner -5 (free-space maps), reserved -1, reserved 0, 8 zero bytes.
    header = struct.pack('<4siHiI4siiH8s', b'ACSP', 0, page_type, -1, 0, b'\0' * 4, -5, -1, 0, b'\0' * 8)
    assert len(header) == 40
    bitmap = bytes([first_byte]) + b'\0' * (page_size - 40 - 1)
    return header + bitmap

def new_database(page_size, extent):
    crypto = b'\0' * 268  # not encrypted: the whole crypto header is zero
    header = struct.pack('<4sHdHHiI', b'\x00CS2', 294, 4.9, page_size, extent, 3, 0) + crypto
    assert len(header) == 294
    lock_area = struct.pack('<H', 2) + b'\0\0'
    pages = (map_page(page_size, 4, 0b111)      # page 0 PFS: pages 0, 1, 2 used
             + map_page(page_size, 2, 0b1)      # page 1 GAM: extent 0 holds used pages
             + map_page(page_size, 3, 0))       # page 2 SGAM: no extent full
    return header + lock_area + pages

with open('new_database.txt', 'w') as out:
    for page_size, extent in ((4096, 8), (256, 4)):
        data = new_database(page_size, extent)
        out.write('%d %d %s\n' % (page_size, extent, data.hex()))
