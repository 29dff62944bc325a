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

# params_hash.txt: the parameter list hash of each list above: the engine CRC-32 (reflected
# 0xEDB88320, no initial or final inversion, from a given start) from 0xF37ADE3B over the
# values' hashes as little-endian uint32s; a value's hash is the same CRC from 0xDE3C6A08
# over its bytes (texts without their terminator), 0x73B58EAF for a null; 0 for no values.
import zlib

def engine_crc(start, data):
    return ~zlib.crc32(data, ~start & 0xFFFFFFFF) & 0xFFFFFFFF

def value_hash(type_byte, data):
    if data is None:
        return 0x73B58EAF
    if type_byte in (1, 3):
        data = data.rstrip(b'\0')
    return engine_crc(0xDE3C6A08, data)

hash_cases = {
    'empty': [],
    'one_int32': [(7, struct.pack('<i', -2))],
    'mixed': [(3, 'EDDF\0'.encode('cp1252')), (8, struct.pack('<q', 12500)), (13, struct.pack('<d', 1.5)),
              (7, None)],
}
with open('params_hash.txt', 'w') as out:
    for name, values in hash_cases.items():
        if not values:
            out.write(f'{name} 0\n')
            continue
        hashes = b''.join(struct.pack('<I', value_hash(t, d)) for t, d in values)
        out.write(f'{name} {engine_crc(0xF37ADE3B, hashes)}\n')
