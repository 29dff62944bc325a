// Full SQL scripts on the engine and on SQLite: tables made by CREATE TABLE and CREATE INDEX
// on both sides, filled by INSERT, then generated changes and queries, transactions rolled
// back and committed, a table made from others, its index dropped, the table dropped and
// made again; every result, affected-row count and table content compared as in
// SQLDifferential_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "SqldiffTestSupport.h"

namespace {

using namespace sqldiff;
using SQLDifferentialTest = DifferentialTest;

TEST_F(SQLDifferentialTest, ScriptsOfDefinitionsChangesAndQueriesAgreeWithSQLite) {
    // The tables by CREATE TABLE and CREATE INDEX, their rows by INSERT, on both sides.
    for (const TableSpec& table : tables_) {
        for (const std::string& sql : CreateStatements(table)) Check(sql, false, false);
        for (const Row& row : table.Rows) Check(InsertStatement(table, row), false);
    }
    CheckContents();

    Generator generator(23, tables_);
    for (int i = 0; i < 60 && failures_ < kMostFailures; ++i) {
        Check(i % 2 ? generator.Read() : generator.Change());
        if (i % 15 == 14) CheckContents();
    }

    // Changes inside a transaction are gone after ROLLBACK and kept after COMMIT.
    CheckPair("START TRANSACTION", "BEGIN TRANSACTION");
    Check("DELETE FROM proj WHERE hours < 10", false);
    Check("UPDATE emp SET salary = 1 WHERE grade = 2", false);
    Check("SELECT COUNT(*), SUM(hours) FROM proj", false);
    Check("ROLLBACK", false, false);
    CheckContents();
    CheckPair("START TRANSACTION", "BEGIN TRANSACTION");
    Check("INSERT INTO dept VALUES (50, 'oscar', 2)", false);
    Check("UPDATE emp SET dept = 50 WHERE salary > 60", false);
    Check("COMMIT", false, false);
    CheckContents();
    Check("SELECT d.name, COUNT(*) FROM emp e JOIN dept d ON e.dept = d.id GROUP BY d.name", false);

    // A table made, indexed, filled from others, queried, its index dropped and the table
    // dropped and made again with other columns.
    Check("CREATE TABLE pay (id INTEGER, emp_id INTEGER, amount INTEGER, memo VARCHAR(20), PRIMARY KEY (id))", false,
          false);
    Check("CREATE INDEX ix_pay_emp ON pay (emp_id)", false, false);
    Check("INSERT INTO pay SELECT id, emp_id, hours AS amount, tag AS memo FROM proj", false);
    Check("INSERT INTO pay (id, emp_id, amount, memo) VALUES (900, 3, 77, 'bonus')", false);
    Check("SELECT e.name, SUM(p.amount), COUNT(*) FROM emp e INNER JOIN pay p ON e.id = p.emp_id GROUP BY e.name "
          "HAVING SUM(p.amount) > 10",
          false);
    Check("SELECT * FROM pay WHERE emp_id BETWEEN 3 AND 9 ORDER BY id", true);
    CheckPair("DROP INDEX pay.ix_pay_emp", "DROP INDEX ix_pay_emp");
    Check("SELECT id, amount FROM pay WHERE emp_id = 3 ORDER BY id", true);
    Check("UPDATE pay SET amount = amount + 5 WHERE emp_id IN (SELECT id FROM emp WHERE grade = 1)", false);
    Check("DELETE FROM pay WHERE amount > 15", false);
    Check("SELECT * FROM pay ORDER BY id", true);
    Check("DROP TABLE pay", false, false);
    Check("CREATE TABLE pay (id INTEGER, total INTEGER, PRIMARY KEY (id))", false, false);
    Check("INSERT INTO pay (id, total) SELECT id, salary FROM emp WHERE grade > 2", false);
    Check("SELECT * FROM pay ORDER BY id", true);
}

}  // namespace
