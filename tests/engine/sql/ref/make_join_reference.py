#!/usr/bin/env python3
"""Reference results of joins for the join operator tests, computed by SQLite.

Builds small tables (T and U with duplicate and NULL join keys, E empty, W for a join over a
join, A and B with many duplicate keys), runs each
query below and writes join_reference.txt:
    TABLE <name>
    <row>              (one line per row, in insertion order; NULL as "NULL")
    CASE <name>
    <row>              (the result rows, columns joined by "|", in SQLite's order)
The test builds the same tables, runs the matching join trees (with each choice of indexes)
and compares the rows as multisets. Run once:
    python3 make_join_reference.py
"""
import sqlite3

TABLES = {
    "T": ("ID INTEGER, NAME TEXT, QTY INTEGER", [
        (1, "uno", 3), (2, "dos", 7), (3, "tres", 9), (None, "nul", 6), (5, "cinco", 8), (2, "DOS", 1)]),
    "U": ("TID INTEGER, NAME TEXT, ID INTEGER", [
        (1, "uno", 10), (1, "eins", 2), (3, "TRES", 3), (4, "cuatro", 13), (None, "nul", 14), (2, "dos", 7),
        (5, "cinco", 5)]),
    "E": ("TID INTEGER, NAME TEXT, ID INTEGER", []),
    "W": ("ID INTEGER, CODE INTEGER", [(10, 100), (7, 70), (3, 30), (99, 990)]),
    # Many keys matched many times: more matched records than a full join keeps unsorted.
    "A": ("K INTEGER, V INTEGER", [(None if i % 9 == 4 else i % 7, i) for i in range(30)]),
    "B": ("K INTEGER, W INTEGER", [(None if i % 8 == 3 else i % 11, 100 + i) for i in range(25)]),
}

SEL = "SELECT T.ID, T.NAME, U.NAME, U.ID FROM "
CASES = [
    ("inner", SEL + "T JOIN U ON T.ID = U.TID"),
    ("left", SEL + "T LEFT JOIN U ON T.ID = U.TID"),
    ("right", SEL + "T RIGHT JOIN U ON T.ID = U.TID"),
    ("full", SEL + "T FULL JOIN U ON T.ID = U.TID"),
    ("cross", "SELECT T.ID, U.TID FROM T CROSS JOIN U"),
    ("on_preserved", SEL + "T LEFT JOIN U ON T.ID = U.TID AND T.QTY > 5"),
    ("on_inner", SEL + "T LEFT JOIN U ON T.ID = U.TID AND U.NAME = 'uno'"),
    ("on_both", SEL + "T LEFT JOIN U ON T.ID = U.TID AND U.ID > T.QTY"),
    ("right_on_preserved", SEL + "T RIGHT JOIN U ON T.ID = U.TID AND U.ID > 5"),
    ("full_on", SEL + "T FULL JOIN U ON T.ID = U.TID AND U.NAME <> 'eins'"),
    ("left_where_anti", SEL + "T LEFT JOIN U ON T.ID = U.TID WHERE U.TID IS NULL"),
    ("where_lookup_side", SEL + "T JOIN U ON T.ID = U.TID WHERE U.ID > 5"),
    ("where_both_sides", SEL + "T JOIN U ON T.ID = U.TID WHERE U.ID < T.QTY"),
    ("two_columns", SEL + "T JOIN U ON T.ID = U.TID AND T.NAME = U.NAME"),
    ("by_name", SEL + "T JOIN U ON T.NAME = U.NAME"),
    ("natural", "SELECT T.ID, T.NAME, T.QTY, U.TID FROM T NATURAL JOIN U"),
    ("empty_inner", "SELECT T.ID, E.TID FROM T JOIN E ON T.ID = E.TID"),
    ("empty_left", "SELECT T.ID, E.TID FROM T LEFT JOIN E ON T.ID = E.TID"),
    ("empty_left_scan", "SELECT E.TID, T.ID FROM E LEFT JOIN T ON E.TID = T.ID"),
    ("empty_full_right", "SELECT T.ID, E.TID FROM T FULL JOIN E ON T.ID = E.TID"),
    ("empty_full_left", "SELECT E.TID, T.ID FROM E FULL JOIN T ON E.TID = T.ID"),
    ("empty_cross", "SELECT T.ID, E.TID FROM T CROSS JOIN E"),
    # A join over a join: U.ID is ID_1 in the inner join's result.
    ("nested_inner", "SELECT T.ID, U.NAME, W.CODE FROM T JOIN U ON T.ID = U.TID JOIN W ON U.ID = W.ID"),
    ("nested_left", "SELECT T.ID, U.NAME, W.CODE FROM T LEFT JOIN U ON T.ID = U.TID LEFT JOIN W ON U.ID = W.ID"),
    ("many_full", "SELECT A.K, A.V, B.K, B.W FROM A FULL JOIN B ON A.K = B.K"),
    ("many_left", "SELECT A.K, A.V, B.K, B.W FROM A LEFT JOIN B ON A.K = B.K"),
    ("nested_full", "SELECT T.ID, U.NAME, W.CODE FROM T JOIN U ON T.ID = U.TID FULL JOIN W ON U.ID = W.ID"),
]


def text(v):
    return "NULL" if v is None else str(v)


def main():
    db = sqlite3.connect(":memory:")
    with open("join_reference.txt", "w") as out:
        for name, (columns, rows) in TABLES.items():
            db.execute("CREATE TABLE %s(%s)" % (name, columns))
            places = ", ".join("?" * (columns.count(",") + 1))
            db.executemany("INSERT INTO %s VALUES (%s)" % (name, places), rows)
            out.write("TABLE %s\n" % name)
            for r in rows:
                out.write("|".join(text(v) for v in r) + "\n")
        for name, sql in CASES:
            out.write("CASE %s\n" % name)
            for r in db.execute(sql):
                out.write("|".join(text(v) for v in r) + "\n")


if __name__ == "__main__":
    main()
