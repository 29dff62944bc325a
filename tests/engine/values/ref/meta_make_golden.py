#!/usr/bin/python3
"""Stored forms of field, index and sequence definitions, laid out from the documented
item tables with Python's struct, independently of the engine's code.

Each line: a case name, a space, the hex bytes the engine must write. The cases are the
ones VODMetadata_test.cpp builds; run once, output committed as meta_golden.txt."""
import struct


def head(name, object_id):
    data = name.encode('cp1252')
    return struct.pack('<B', len(data)) + data + struct.pack('<i', object_id)


def null_value(storage_type):
    return struct.pack('<BB', storage_type, 255)


def value(storage_type, data):
    return struct.pack('<BBi', storage_type, 0, len(data)) + data


def field(name, object_id, base, advanced, size, compression=None, autoinc=None, default=None):
    out = head(name, object_id) + struct.pack('<BBi', base, advanced, size)
    if compression is not None:
        out += struct.pack('<BBi', *compression)
    if autoinc is not None:
        out += struct.pack('<iqqqqB', *autoinc)
    else:
        out += default
    return out


def column(name, descending, case_insensitive):
    data = name.encode('cp1252')
    return struct.pack('<B', len(data)) + data + struct.pack('<BB', descending, case_insensitive)


def index(name, object_id, index_type, unique, primary, root, columns):
    out = head(name, object_id) + struct.pack('<BBBii', index_type, unique, primary, len(columns), root)
    for c in columns:
        out += column(*c)
    return out


def sequence(name, object_id, data_type, min_value, max_value, current, increment, cycled):
    return head(name, object_id) + struct.pack('<BqqqqB', data_type, min_value, max_value, current, increment,
                                               cycled)


BFT_VARCHAR, BFT_SIGNED_INT32, BFT_UNSIGNED_INT32, BFT_BLOB, BFT_WIDE_VARCHAR = 3, 7, 11, 18, 4
AFT_STRING, AFT_INTEGER, AFT_AUTOINC, AFT_BLOB, AFT_WIDE_STRING = 2, 7, 12, 31, 4
DEFAULT_BLOB_BLOCK = 102400

varchar_old = field('Name', 3, BFT_VARCHAR, AFT_STRING, 20, default=null_value(BFT_VARCHAR))
varchar_new = field('Name', 3, BFT_VARCHAR, AFT_STRING, 20, compression=(0, 0, DEFAULT_BLOB_BLOCK),
                    default=null_value(BFT_VARCHAR))
blob = field('Data', 4, BFT_BLOB, AFT_BLOB, 0, compression=(1, 6, 524288), default=null_value(BFT_BLOB))
autoinc = field('Id', 2, BFT_SIGNED_INT32, AFT_AUTOINC, 0,
                autoinc=(9, 1, 0, 0, 9223372036854775807, 0))
integer_default = field('Qty', 5, BFT_SIGNED_INT32, AFT_INTEGER, 0,
                        default=value(BFT_SIGNED_INT32, struct.pack('<i', 5)))
wide_default = field('Note', -1, BFT_WIDE_VARCHAR, AFT_WIDE_STRING, 8, compression=(0, 0, DEFAULT_BLOB_BLOCK),
                     default=value(BFT_WIDE_VARCHAR, 'Zé'.encode('utf-16-le') + b'\0\0'))

cases = [
    ('head_new', head('', -1)),
    ('field_varchar_2098', varchar_old),
    ('field_varchar_2099', varchar_new),
    ('field_blob_2098', blob),
    ('field_autoinc', autoinc),
    ('field_integer_default', integer_default),
    ('field_wide_default_2099', wide_default),
    ('field_list_2098', struct.pack('<i', 3) + autoinc + varchar_old + blob),
    ('field_list_empty', struct.pack('<i', 0)),
    ('index_list', struct.pack('<i', 2)
        + index('PK_T', 1, 0, 255, 255, 12, [('Id', 0, 0), ('Name', 255, 255)])
        + index('IX_Empty', 6, 1, 0, 0, -1, [])),
    ('index_long_column', index('IX', 8, 0, 0, 0, -1, [('F' * 255, 0, 255)])),
    ('sequence_new', sequence('SEQ1', 7, BFT_UNSIGNED_INT32, 0, 4294967295, 0, 1, 255)),
    ('sequence_negative', sequence('Down', -1, 8, -100, -1, -50, -5, 0)),
    ('sequence_list', struct.pack('<i', 2)),
]
for name, data in cases:
    print(name, data.hex())
