#!/usr/bin/env python3
"""Writes params_stream.txt: the query parameter list stream of a few parameter lists,
built with Python's struct from the documented layout (int32 count; per parameter an int32
name length, the name bytes, then the value: type byte, null byte 255/0, and when not null
an int32 size and the data). Run once; the output is committed."""
import struct

def value(type_byte, data):
    if data is None:
        return struct.pack('<BB', type_byte, 255)
    return struct.pack('<BBi', type_byte, 0, len(data)) + data

def param(name, val):
    n = name.encode('cp1252')
    return struct.pack('<i', len(n)) + n + val

cases = [
    ('empty', []),
    ('one_int32', [param('Ident', value(7, struct.pack('<i', -2)))]),
    ('mixed', [
        param('Name', value(3, 'EDDF\0'.encode('cp1252'))),
        param('Alt', value(8, struct.pack('<q', 12500))),
        param('', value(13, struct.pack('<d', 1.5))),
        param('Gone', value(7, None)),
    ]),
]
with open('params_stream.txt', 'w') as out:
    for name, params in cases:
        blob = struct.pack('<i', len(params)) + b''.join(params)
        out.write(f'{name} {blob.hex().upper()}\n')
