#!/usr/bin/env python3
"""Reference results for the set-operation and grouping operator tests, computed by SQLite.

Tables (NULL written as "NULL"):
    L(A INTEGER, B TEXT, C INTEGER)   duplicates and NULLs
    R(A INTEGER, B TEXT)              two columns; 'Y' differs from L's 'y' by case
    R2(B TEXT, A INTEGER)             R with its columns the other way round
    E(A INTEGER, B TEXT)              empty
    G(K TEXT, J INTEGER, V INTEGER)   groups, NULL keys among them

The operators pair columns by position or by name and drop what has no partner; the SQL
below names the columns that survive. INTERSECT ALL and EXCEPT ALL keep every qualifying
record of the scanned side, which SQLite states as EXISTS / NOT EXISTS with IS (NULL equal
to NULL). Output, written to union_reference.txt:
    TABLE <name>
    <row>                  (columns joined by "|")
    CASE <name>
    <row>                  (result rows sorted as text)
Run once:
    python3 make_union_reference.py
"""
import sqlite3

TABLES = {
    "L": ("A INTEGER, B TEXT, C INTEGER",
          [(1, "x", 10), (1, "x", 11), (2, "y", 10), (3, None, 12), (None, "z", 13), (None, "z", 13),
           (4, "w", 14), (None, None, 15)]),
    "R": ("A INTEGER, B TEXT", [(1, "x"), (3, None), (3, None), (None, "z"), (5, "v"), (2, "Y")]),
    "R2": ("B TEXT, A INTEGER", [("x", 1), (None, 3), (None, 3), ("z", None), ("v", 5), ("Y", 2)]),
    "E": ("A INTEGER, B TEXT", []),
    "G": ("K TEXT, J INTEGER, V INTEGER",
          [("b", 1, 5), ("a", 1, 1), (None, 2, 7), ("b", 2, 3), (None, 2, None), ("a", 1, 2), ("c", 1, 4),
           (None, 1, 8), ("b", 1, 6)]),
}

EXISTS = "SELECT A, B FROM {s} WHERE {n}EXISTS (SELECT 1 FROM {o} WHERE {o}.A IS {s}.A AND {o}.B IS {s}.B)"

CASES = [
    # Columns by position: L's third column has no partner in R.
    ("L_union_R", "SELECT A, B FROM L UNION SELECT A, B FROM R"),
    ("L_union_all_R", "SELECT A, B FROM L UNION ALL SELECT A, B FROM R"),
    ("L_intersect_R", "SELECT A, B FROM L INTERSECT SELECT A, B FROM R"),
    ("L_intersect_all_R", EXISTS.format(s="L", o="R", n="")),
    ("L_except_R", "SELECT A, B FROM L EXCEPT SELECT A, B FROM R"),
    ("L_except_all_R", EXISTS.format(s="L", o="R", n="NOT ")),
    # The searched side (L) has a column the pairing drops.
    ("R_intersect_L", "SELECT A, B FROM R INTERSECT SELECT A, B FROM L"),
    ("R_intersect_all_L", EXISTS.format(s="R", o="L", n="")),
    ("R_except_L", "SELECT A, B FROM R EXCEPT SELECT A, B FROM L"),
    ("R_except_all_L", EXISTS.format(s="R", o="L", n="NOT ")),
    # Columns by name.
    ("L_union_corresponding_R2", "SELECT A, B FROM L UNION SELECT A, B FROM R2"),
    ("L_except_corresponding_R2", "SELECT A, B FROM L EXCEPT SELECT A, B FROM R2"),
    ("L_intersect_corresponding_R2", "SELECT A, B FROM L INTERSECT SELECT A, B FROM R2"),
    ("L_intersect_corresponding_by_B_R2", "SELECT B FROM L INTERSECT SELECT B FROM R2"),
    ("L_union_all_corresponding_by_B_A_R2", "SELECT B, A FROM L UNION ALL SELECT B, A FROM R2"),
    # Empty sides.
    ("L_except_E", "SELECT A, B FROM L EXCEPT SELECT A, B FROM E"),
    ("L_except_all_E", "SELECT A, B FROM L"),
    ("E_except_L", "SELECT A, B FROM E EXCEPT SELECT A, B FROM L"),
    ("L_intersect_E", "SELECT A, B FROM L INTERSECT SELECT A, B FROM E"),
    ("E_union_all_R", "SELECT A, B FROM E UNION ALL SELECT A, B FROM R"),
    ("L_union_E", "SELECT A, B FROM L UNION SELECT A, B FROM E"),
    # A left operand that is no table scan is the searched side; the right one is read.
    ("R_union_all_E_intersect_all_L", EXISTS.format(s="L", o="R", n="")),
    # Grouping: all NULL keys form one group.
    ("G_by_K_count_sum", "SELECT K, COUNT(*), SUM(V) FROM G GROUP BY K"),
    ("G_by_K_count", "SELECT COUNT(*) FROM G GROUP BY K"),
    ("G_by_K_J_count_min_max", "SELECT K, J, COUNT(V), MIN(V), MAX(V) FROM G GROUP BY K, J"),
    ("G_by_K_having_count", "SELECT K, COUNT(*) FROM G GROUP BY K HAVING COUNT(*) > 2"),
    ("G_by_K_having_sum_not_selected", "SELECT K FROM G GROUP BY K HAVING SUM(V) >= 9"),
    ("G_distinct_count_by_K", "SELECT DISTINCT COUNT(*) FROM G GROUP BY K"),
    ("G_count", "SELECT COUNT(*) FROM G"),
    ("G_count_plus_one", "SELECT COUNT(*) + 1 FROM G"),
    ("G_count_sum_where", "SELECT COUNT(*), SUM(V) FROM G WHERE J = 1"),
]


def text(v):
    return "NULL" if v is None else str(v)


def main():
    db = sqlite3.connect(":memory:")
    with open("union_reference.txt", "w") as out:
        for name, (columns, rows) in TABLES.items():
            db.execute("CREATE TABLE %s(%s)" % (name, columns))
            db.executemany("INSERT INTO %s VALUES (%s)" % (name, ", ".join("?" * len(columns.split(",")))), rows)
            out.write("TABLE %s\n" % name)
            for r in rows:
                out.write("|".join(text(v) for v in r) + "\n")
        for name, sql in CASES:
            out.write("CASE %s\n" % name)
            for line in sorted("|".join(text(v) for v in r) for r in db.execute(sql)):
                out.write(line + "\n")


if __name__ == "__main__":
    main()
