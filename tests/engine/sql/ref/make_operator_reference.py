#!/usr/bin/env python3
"""Reference results of SELECT statements for the query operator tests, computed by SQLite.

Builds one table REF(A INTEGER, B TEXT, C INTEGER) of 60 rows from a fixed linear
congruential sequence (A unique, B one of four words or NULL, C 0..4 or NULL), runs each
query below and writes operator_reference.txt:
    DATA
    A|B|C              (one line per row, in insertion order; NULL as "NULL")
    CASE <name>
    <row>              (the result rows, columns joined by "|")
The test builds the same table, runs the matching operator tree and compares. Run once:
    python3 make_operator_reference.py
"""
import sqlite3

CASES = [
    ("distinct_ordered", "SELECT DISTINCT C FROM REF ORDER BY C"),
    ("filter_order_desc", "SELECT A, B FROM REF WHERE C = 2 ORDER BY A DESC"),
    ("top_from_row_ordered", "SELECT A FROM REF WHERE A > 10 ORDER BY A LIMIT 5 OFFSET 3"),
    ("distinct_two_columns", "SELECT DISTINCT B, C FROM REF ORDER BY B, C"),
    ("order_by_hidden", "SELECT B FROM REF WHERE C IS NULL ORDER BY A"),
    ("distinct_unordered", "SELECT DISTINCT C FROM REF WHERE A <= 30"),
    ("top_natural_order", "SELECT A FROM REF LIMIT 7 OFFSET 2"),
    ("distinct_top_natural", "SELECT DISTINCT B FROM REF LIMIT 2 OFFSET 1"),
    ("two_keys", "SELECT A, C FROM REF WHERE B = 'BRAVO' AND C >= 1 ORDER BY C DESC, A"),
    ("distinct_top_ordered", "SELECT DISTINCT C FROM REF WHERE C IS NOT NULL ORDER BY C DESC LIMIT 2 OFFSET 1"),
]


def rows():
    words = ["ALPHA", "BRAVO", "CHARLIE", "DELTA", None]
    x = 12345
    a_values = list(range(1, 61))
    out = []
    for i in range(60):
        x = (1103515245 * x + 12345) % 2147483648
        j = x % len(a_values)
        a = a_values.pop(j)
        b = words[(x >> 8) % 5]
        c = (x >> 12) % 6
        out.append((a, b, None if c == 5 else c))
    return out


def text(v):
    return "NULL" if v is None else str(v)


def main():
    db = sqlite3.connect(":memory:")
    db.execute("CREATE TABLE REF(A INTEGER, B TEXT, C INTEGER)")
    data = rows()
    db.executemany("INSERT INTO REF VALUES (?, ?, ?)", data)
    with open("operator_reference.txt", "w") as out:
        out.write("DATA\n")
        for r in data:
            out.write("|".join(text(v) for v in r) + "\n")
        for name, sql in CASES:
            out.write("CASE %s\n" % name)
            for r in db.execute(sql):
                out.write("|".join(text(v) for v in r) + "\n")


if __name__ == "__main__":
    main()
