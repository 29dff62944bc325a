#!/usr/bin/env python3
"""Reference outcome of a run of INSERT, UPDATE and DELETE statements, computed by SQLite
through Python's sqlite3 module. Tables:
    DCT(A INTEGER, B TEXT, C INTEGER) with rows (3,'c',1) (1,'a',2) (5,'e',1) (2,'b',2) (4,'d',1)
    DCU(A INTEGER, D TEXT) with rows (1,'one') (9,'nine') (3,'three')
The statements stay inside what both dialects mean alike: integer and lower-case text
columns, no comparison with NULL, INSERT ... SELECT with a column list. After each statement
it prints the statement, the number of rows it changed and every row of DCT sorted:
    sql: <statement>
    rows: <n>
    DCT: <a>|<b>|<c>      (NULL for a null value)
Run once; the output is committed as data_change_reference.txt."""
import sqlite3

STATEMENTS = [
    "INSERT INTO DCT VALUES (6, 'f', 2)",
    "INSERT INTO DCT (C, A, B) VALUES (3, 7, 'g')",
    "UPDATE DCT SET C = C + 10 WHERE A > 3",
    "UPDATE DCT SET A = C, C = A WHERE B = 'a' OR B = 'e'",
    "UPDATE DCT SET B = 'z' WHERE C >= 12",
    "INSERT INTO DCT (A, B) SELECT A, D FROM DCU WHERE A < 5",
    "DELETE FROM DCT WHERE A = 2",
    "UPDATE DCT SET A = A * 2 - 1 WHERE C < 5",
    "UPDATE DCT SET C = 0",
    "DELETE FROM DCT WHERE B = 'z'",
    "INSERT INTO DCT (B, A, C) VALUES ('q', 20, 21)",
    "UPDATE DCT SET B = NULL, C = A + C WHERE A >= 20",
    "DELETE FROM DCT WHERE A > 4",
    "DELETE FROM DCT",
]


def text(value):
    return "NULL" if value is None else str(value)


def main():
    db = sqlite3.connect(":memory:")
    db.execute("CREATE TABLE DCT (A INTEGER, B TEXT, C INTEGER)")
    db.execute("CREATE TABLE DCU (A INTEGER, D TEXT)")
    db.executemany("INSERT INTO DCT VALUES (?, ?, ?)", [(3, 'c', 1), (1, 'a', 2), (5, 'e', 1), (2, 'b', 2), (4, 'd', 1)])
    db.executemany("INSERT INTO DCU VALUES (?, ?)", [(1, 'one'), (9, 'nine'), (3, 'three')])
    for sql in STATEMENTS:
        cursor = db.execute(sql)
        print("sql: " + sql)
        print("rows: %d" % cursor.rowcount)
        rows = sorted("|".join(text(v) for v in row) for row in db.execute("SELECT A, B, C FROM DCT"))
        for row in rows:
            print("DCT: " + row)


if __name__ == "__main__":
    main()
