#!/usr/bin/python3
"""Stored forms of constraint definitions and lists, laid out from the documented item tables
with Python's struct, independently of the engine's code.

Each line: a case name, a space, the hex bytes the engine must write. The cases are the ones
VODConstraints_test.cpp builds; run once, output committed as constraint_golden.txt."""
import struct


def head(name, object_id):
    data = name.encode('cp1252')
    return struct.pack('<B', len(data)) + data + struct.pack('<i', object_id)


def byte_name(name):   # NOT NULL, CHECK: length + 1 in a byte, the length byte, the characters
    data = name.encode('cp1252')
    return struct.pack('<BB', len(data) + 1, len(data)) + data


def int_name(name):    # UNIQUE, PRIMARY KEY: length + 1 in an int32, the length byte, the characters
    data = name.encode('cp1252')
    return struct.pack('<iB', len(data) + 1, len(data)) + data


def counted_name(name):  # foreign-key kinds: the length in an int32, the characters
    data = name.encode('cp1252')
    return struct.pack('<i', len(data)) + data


def pairs_byte_named(pairs):
    return struct.pack('<iii', *(p[1] for p in pairs)) + b''.join(byte_name(p[0]) for p in pairs)


def not_null(name, object_id, pairs):
    return head(name, object_id) + pairs_byte_named(pairs)


def check(name, object_id, pairs, min_value, max_value):
    return head(name, object_id) + pairs_byte_named(pairs) + min_value + max_value


def unique(name, object_id, pairs, columns):
    out = head(name, object_id) + struct.pack('<iii', *(p[1] for p in pairs))
    out += b''.join(int_name(p[0]) for p in pairs)
    out += struct.pack('<i', len(columns))
    for column_name, column_id in columns:
        out += struct.pack('<i', column_id) + int_name(column_name)
    return out


def foreign_key(name, object_id, related, linked, on_delete, on_update, match, columns):
    out = head(name, object_id)
    out += counted_name(related[0]) + struct.pack('<i', related[1])
    out += counted_name(linked[0]) + struct.pack('<i', linked[1])
    out += struct.pack('<BBBi', on_delete, on_update, match, len(columns))
    for column_name, column_id in columns:
        out += struct.pack('<i', column_id) + counted_name(column_name)
    return out


CT_PK, CT_FK, CT_UNIQUE, CT_NOT_NULL, CT_CHECK, CT_FK_ACTION = range(6)

nn = not_null('NN_Code', 0, [('', 0), ('', 0), ('Code', 3)])
ck = check('CK_Qty', 11, [('', 0), ('Second', 0), ('Qty', 5)],
           struct.pack('<BBii', 7, 0, 4, 1), struct.pack('<BB', 0, 255))
uq = unique('UQ_AB', -1, [('', 0), ('', 0), ('IX_AB', 7)], [('A', 1), ('Bee', 2)])
pk = unique('PK_T', 2, [('', 0), ('', 0), ('PK_T_IDX', 8)], [('Id', 1)])
fk = foreign_key('FK_Orders', 9, ('Customers', 4), ('FK_Orders_Action', 12), 1, 4, 1, [('CustId', 3)])
fka = foreign_key('FK_Orders_Action', 12, ('Orders', 5), ('FK_Orders', 9), 1, 4, 1, [('CustId', 3)])

cases = [
    ('not_null', nn),
    ('check', ck),
    ('unique', uq),
    ('primary', pk),
    ('foreign_key', fk),
    ('foreign_key_action', fka),
    ('foreign_key_empty', foreign_key('', -1, ('', 0), ('', 0), 0, 0, 0, [])),
    ('list', struct.pack('<i', 6) + bytes([CT_NOT_NULL]) + nn + bytes([CT_CHECK]) + ck + bytes([CT_UNIQUE]) + uq
        + bytes([CT_PK]) + pk + bytes([CT_FK]) + fk + bytes([CT_FK_ACTION]) + fka),
    ('list_empty', struct.pack('<i', 0)),
]
for name, data in cases:
    print(name, data.hex())
