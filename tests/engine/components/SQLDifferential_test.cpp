// The engine's SQL against SQLite: the same statements run on both, through the query
// component on a disk database on one side and through the SQLite C API on the other, and
// every result set, affected-row count and table content must agree. The statements come
// from a fixed-seed generator over the common subset of the two dialects (see
// SqldiffTestSupport.h); a difference prints the statement and both sides' rows. The tables
// are made once by the table layer (so the queries are tested apart from the definition
// statements) and once by CREATE TABLE and CREATE INDEX on both sides, in full scripts of
// definitions, changes, transactions and queries.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SqldiffTestSupport.h"

namespace {

using namespace sqldiff;

// The most differences one test reports before it stops: after that the two sides' tables
// may have drifted apart and every further difference is noise.
constexpr int kMostFailures = 12;

class SQLDifferentialTest : public ::testing::Test {
protected:
    void SetUp() override {
        Random data(20261216);
        tables_ = Schema(data);
        sqlite_ = std::make_unique<SqliteSide>(dir_.Path() + "/reference.db");
        engine_ = std::make_unique<EngineSide>("DIFFDB", dir_.Path());
    }
    void TearDown() override {
        engine_.reset();
        sqlite_.reset();
    }

    // The schema on the engine through a local cursor of the database's session (fields,
    // key index and the other indexes, then the rows), and on SQLite by SQL.
    void BuildThroughTheTableLayer() {
        for (const TableSpec& table : tables_) {
            localtest::TableShape shape;
            for (const Column& c : table.Columns) {
                if (c.Text)
                    shape.Field(c.Name, aftString, 12);
                else
                    shape.Field(c.Name, aftInteger);
            }
            if (table.Keyed) shape.Index("pk_" + table.Name, {"id"}, true, true);
            for (const std::string& column : table.Indexed) shape.Index("ix_" + table.Name + "_" + column, {column});
            TACRLocalCursor cursor;
            cursor.Session = engine_->Database().GetHandle();
            cursor.TableName = table.Name;
            cursor.CreateTable(shape.Fields, shape.Indexes, shape.Constraints);
            cursor.CloseTable();
            TACRFieldDefs fields;
            TACRIndexDefs indexes;
            TACRConstraintDefs constraints;
            cursor.OpenTableByFieldDefs(fields, indexes, constraints);
            for (const Row& row : table.Rows) {
                std::vector<std::pair<std::int32_t, std::string>> values;
                for (std::size_t i = 0; i < row.size(); ++i) values.emplace_back(static_cast<std::int32_t>(i), row[i]);
                ASSERT_EQ(localtest::InsertRecord(cursor, values), 0) << table.Name << " " << cursor.PostMessage;
            }
            cursor.CloseTable();

            for (const std::string& sql : CreateStatements(table)) ASSERT_TRUE(sqlite_->Run(sql).Ok) << sql;
            for (const Row& row : table.Rows) ASSERT_TRUE(sqlite_->Run(InsertStatement(table, row)).Ok);
        }
    }

    // Runs Sql on both sides and reports a difference; CompareCount also compares the
    // affected-row counts (not for definitions and transaction statements, where SQLite
    // keeps the count of the last change).
    bool Check(const std::string& Sql, bool Ordered, bool CompareCount = true) {
        if (failures_ >= kMostFailures) return false;
        Outcome engine = engine_->Run(Sql);
        Outcome reference = sqlite_->Run(Sql);
        return Compare(Sql, engine, reference, Ordered, CompareCount);
    }
    bool Check(const Statement& S) { return Check(S.Sql, S.Ordered); }

    // The same for a statement whose text differs between the dialects.
    bool CheckPair(const std::string& EngineSql, const std::string& SqliteSql) {
        if (failures_ >= kMostFailures) return false;
        Outcome engine = engine_->Run(EngineSql);
        Outcome reference = sqlite_->Run(SqliteSql);
        return Compare(EngineSql, engine, reference, false, false);
    }

    bool Compare(const std::string& Sql, Outcome& Engine, Outcome& Reference, bool Ordered, bool CompareCount) {
        if (!CompareCount) Engine.Affected = Reference.Affected = -1;
        const std::string difference = Difference(Engine, Reference, Ordered);
        if (difference.empty()) return true;
        ++failures_;
        ADD_FAILURE() << "statement: " << Sql << "\n  " << difference;
        return false;
    }

    // Every table's content on both sides.
    void CheckContents() {
        for (const TableSpec& table : tables_) Check(Generator::Contents(table));
    }

    localtest::TempDir dir_;
    std::vector<TableSpec> tables_;
    std::unique_ptr<SqliteSide> sqlite_;
    std::unique_ptr<EngineSide> engine_;
    int failures_ = 0;
};

TEST_F(SQLDifferentialTest, GeneratedQueriesGiveTheRowsSQLiteGives) {
    BuildThroughTheTableLayer();
    CheckContents();
    Generator generator(7, tables_);
    for (int i = 0; i < 320 && failures_ < kMostFailures; ++i) Check(generator.Read());
}

TEST_F(SQLDifferentialTest, GeneratedChangesAffectTheRowsSQLiteChanges) {
    BuildThroughTheTableLayer();
    Generator generator(11, tables_);
    for (int i = 0; i < 140 && failures_ < kMostFailures; ++i) {
        Check(generator.Change());
        if (i % 4 == 3) Check(generator.Read());
        if (i % 10 == 9) CheckContents();
    }
    CheckContents();
}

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
