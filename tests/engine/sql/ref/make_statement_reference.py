#!/usr/bin/env python3
"""Reference results of whole SELECT commands for the statement tests, computed by SQLite.

Builds the tables of the statement test fixture (tests/engine/sql/StmtTestSupport.h: T, U,
N and the empty E), runs each case below in SQLite's own spelling and writes
statement_reference.txt:
    CASE <ordered|unordered> <the command in this engine's dialect>
    <row>              (result rows, columns joined by "|", NULL as "NULL")
The test runs each command through the local SQL processor and compares the rows, in order
for "ordered" cases and as multisets otherwise. The first cases read the tables whole, so a
fixture that drifts from these tables fails there. Run once:
    python3 make_statement_reference.py
"""
import sqlite3

TABLES = {
    "T": ("A INTEGER, B TEXT, C INTEGER",
          [(3, "c", 1), (1, "A", 2), (5, "e", 1), (2, "b", 2), (4, "D", 1)]),
    "U": ("A INTEGER, D TEXT",
          [(1, "one"), (3, "three"), (3, "drei"), (9, "nine"), (None, "nul")]),
    "N": ("I INTEGER", [(i,) for i in range(1, 41)]),
    "E": ("A INTEGER, D TEXT", []),
}

# (ordered, this engine's command, SQLite's command where it is spelt differently)
CASES = [
    (False, "SELECT * FROM T", None),
    (False, "SELECT * FROM U", None),
    (False, "SELECT * FROM E", None),
    (True, "SELECT TOP 10, 21 * FROM N", "SELECT * FROM N LIMIT 10 OFFSET 20"),
    (True, "SELECT TOP 3 I FROM N ORDER BY I DESC", "SELECT I FROM N ORDER BY I DESC LIMIT 3"),
    (False, "SELECT A AS X FROM T WHERE X > 1", "SELECT A AS X FROM T WHERE A > 1"),
    (True, "SELECT * FROM T ORDER BY 2 DESC NOCASE", "SELECT * FROM T ORDER BY 2 COLLATE NOCASE DESC"),
    (True, "SELECT B, A FROM T ORDER BY C DESC, 2", "SELECT B, A FROM T ORDER BY C DESC, 2"),
    (False, "SELECT A + C, B FROM T WHERE C = 2", None),
    # Joins written in WHERE: an equality makes an inner join (either side first), none a cross join.
    (False, "SELECT T.A, U.D FROM T, U WHERE T.A = U.A", None),
    (False, "SELECT T.A, U.D FROM T, U WHERE U.A = T.A AND T.C = 1", None),
    (False, "SELECT T.A, U.D FROM T, U", None),
    (False, "SELECT T.A, U.D, N.I FROM T, U, N WHERE T.A = U.A AND N.I = U.A", None),
    (False, "SELECT T.A, E.D FROM T, E WHERE T.A = E.A", None),
    # Joins written in FROM.
    (False, "SELECT T.A, U.D FROM T JOIN U ON T.A = U.A", None),
    (False, "SELECT T.A, U.D FROM T INNER JOIN U ON T.A = U.A AND U.D <> 'drei'", None),
    (False, "SELECT T.A, U.D FROM T LEFT OUTER JOIN U ON T.A = U.A", None),
    (False, "SELECT T.A, U.D FROM T LEFT JOIN U ON T.A = U.A WHERE U.D IS NULL", None),
    (False, "SELECT T.A, U.D FROM T RIGHT JOIN U ON T.A = U.A", None),
    (False, "SELECT T.A, U.D FROM T FULL OUTER JOIN U ON T.A = U.A", None),
    (False, "SELECT T.A, E.D FROM T LEFT JOIN E ON T.A = E.A", None),
    (False, "SELECT T.B, U.D FROM T JOIN U USING (A)", None),
    (False, "SELECT T.A, U.D FROM T CROSS JOIN U WHERE T.C = 2", None),
    (False, "SELECT X.A, Y.D FROM T X JOIN U Y ON X.A = Y.A", None),
    # Grouping.
    (False, "SELECT COUNT(*) FROM T", None),
    (False, "SELECT C, COUNT(*), SUM(A) FROM T GROUP BY C", None),
    (False, "SELECT C, MAX(A) FROM T GROUP BY C HAVING COUNT(*) > 2", None),
    (False, "SELECT COUNT(*), MAX(A) FROM T WHERE A > 10", None),
    (False, "SELECT DISTINCT C FROM T GROUP BY C, A", None),
    (False, "SELECT U.A, COUNT(*) FROM T, U WHERE T.A = U.A GROUP BY U.A", None),
    # Set operations: INTERSECT binds tighter than UNION and EXCEPT (SQLite binds them
    # alike, so its commands are bracketed by hand).
    (False, "SELECT A FROM T UNION SELECT A FROM U", None),
    (False, "SELECT A FROM T UNION ALL SELECT A FROM U", None),
    (False, "SELECT A FROM T MINUS SELECT A FROM U", "SELECT A FROM T EXCEPT SELECT A FROM U"),
    (False, "SELECT A FROM T EXCEPT SELECT A FROM U", None),
    (False, "SELECT A FROM T INTERSECT SELECT A FROM U", None),
    (False, "SELECT A FROM T UNION SELECT A FROM U INTERSECT SELECT I FROM N WHERE I > 2",
     "SELECT A FROM T UNION SELECT * FROM (SELECT A FROM U INTERSECT SELECT I FROM N WHERE I > 2)"),
    (False, "(SELECT A FROM T UNION SELECT A FROM U) INTERSECT SELECT I FROM N WHERE I > 2",
     "SELECT * FROM (SELECT A FROM T UNION SELECT A FROM U) INTERSECT SELECT I FROM N WHERE I > 2"),
    (False, "SELECT A FROM T EXCEPT SELECT A FROM U EXCEPT SELECT I FROM N WHERE I > 4",
     "SELECT A FROM T EXCEPT SELECT A FROM U EXCEPT SELECT I FROM N WHERE I > 4"),
    (False, "(SELECT A FROM T) UNION (SELECT A FROM E)", "SELECT A FROM T UNION SELECT A FROM E"),
    (False, "SELECT A, B FROM T UNION CORRESPONDING BY (A) SELECT D, A FROM U",
     "SELECT A FROM T UNION SELECT A FROM U"),
    (False, "SELECT A, B FROM T UNION CORRESPONDING SELECT D, A FROM U",
     "SELECT A FROM T UNION SELECT A FROM U"),
]


def text(value):
    return "NULL" if value is None else str(value)


def main():
    db = sqlite3.connect(":memory:")
    for name, (columns, rows) in TABLES.items():
        db.execute(f"CREATE TABLE {name} ({columns})")
        if rows:
            marks = ",".join("?" * len(rows[0]))
            db.executemany(f"INSERT INTO {name} VALUES ({marks})", rows)
    with open("statement_reference.txt", "w", newline="\n") as out:
        for ordered, command, sqlite_command in CASES:
            out.write(f"CASE {'ordered' if ordered else 'unordered'} {command}\n")
            for row in db.execute(sqlite_command or command):
                out.write("|".join(text(v) for v in row) + "\n")


if __name__ == "__main__":
    main()
