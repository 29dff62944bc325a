// Full SQL scripts on the engine and on SQLite: tables made by CREATE TABLE and CREATE INDEX
// on both sides, filled by INSERT, then generated changes and queries, transactions rolled
// back and committed, a table made from others, its index dropped, the table dropped and
// made again; every result, affected-row count and table content compared as in
// SQLDifferential_test.cpp; and prepared statements re-executed with new parameter values,
// bound on the engine's query component and on SQLite's prepared statement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SqldiffTestSupport.h"

namespace {

using namespace sqldiff;
using SQLDifferentialTest = DifferentialTest;

// One statement with "?" markers, prepared once on each side and re-executed with new values:
// the query component (whose "?" markers become numbered parameters) and a prepared SQLite
// statement.
class PreparedPair {
public:
    PreparedPair(const std::string& DatabaseName, sqlite3* Db, const std::string& Sql)
        : query_(nullptr), db_(Db), isQuery_(IsQuery(Sql)) {
        query_.SetDatabaseName(DatabaseName);
        query_.SQL().SetText(Sql);
        query_.Prepare();
        EXPECT_EQ(sqlite3_prepare_v2(Db, Sql.c_str(), -1, &stmt_, nullptr), SQLITE_OK) << Sql;
    }
    ~PreparedPair() {
        query_.Close();
        sqlite3_finalize(stmt_);
    }

    // Binds Values (integers, or text when quoted in single quotes) by position on both
    // sides, runs both, and answers the engine's outcome and SQLite's.
    std::pair<Outcome, Outcome> Run(const std::vector<std::string>& Values) {
        EXPECT_EQ(query_.Params().Count(), static_cast<int>(Values.size()));
        sqlite3_reset(stmt_);
        for (std::size_t i = 0; i < Values.size(); ++i) {
            const std::string& v = Values[i];
            const int index = static_cast<int>(i);
            if (!v.empty() && v.front() == '\'') {
                const std::string text = v.substr(1, v.size() - 2);
                query_.Params()[index]->SetAsString(text);
                sqlite3_bind_text(stmt_, index + 1, text.c_str(), -1, SQLITE_TRANSIENT);
            } else {
                query_.Params()[index]->SetAsInteger(std::stoi(v));
                sqlite3_bind_int64(stmt_, index + 1, std::stoi(v));
            }
        }
        Outcome engine, reference;
        try {
            if (isQuery_) {
                query_.Close();
                query_.Open();
                for (; !query_.Eof(); query_.Next()) {
                    Row row;
                    for (int i = 0; i < query_.FieldCount(); ++i) row.push_back(query_.Fields()[i]->AsString());
                    engine.Rows.push_back(row);
                }
            } else {
                query_.ExecSQL();
                engine.Affected = query_.GetRowsAffected();
            }
        } catch (const vcl::Exception& e) {
            engine.Ok = false;
            engine.Error = e.Message;
        }
        int rc;
        while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
            Row row;
            for (int i = 0; i < sqlite3_column_count(stmt_); ++i)
                row.push_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i)));
            reference.Rows.push_back(row);
        }
        if (rc != SQLITE_DONE) {
            reference.Ok = false;
            reference.Error = sqlite3_errmsg(db_);
        } else if (!isQuery_) {
            reference.Affected = sqlite3_changes(db_);
        }
        return {engine, reference};
    }

private:
    TACRQuery query_;
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    bool isQuery_;
};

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

TEST_F(SQLDifferentialTest, PreparedStatementsReExecutedWithNewParametersAgreeWithSQLite) {
    BuildThroughTheTableLayer();
    struct Case {
        std::string sql;
        std::vector<std::vector<std::string>> runs;
    };
    const std::vector<Case> cases = {
        {"SELECT id, name, salary FROM emp WHERE dept = ? AND salary > ? ORDER BY id",
         {{"3", "20"}, {"5", "50"}, {"3", "90"}, {"11", "0"}, {"7", "10"}}},
        {"SELECT id FROM emp WHERE name = ? ORDER BY id", {{"'kilo'"}, {"'alpha'"}, {"'zulu'"}, {"'kilo'"}}},
        {"SELECT grade, COUNT(*), SUM(salary) FROM emp WHERE salary BETWEEN ? AND ? GROUP BY grade",
         {{"10", "50"}, {"40", "99"}, {"10", "99"}}},
        {"INSERT INTO dept VALUES (?, ?, ?)", {{"100", "'papa'", "1"}, {"101", "'quebec'", "2"}, {"102", "'romeo'", "3"}}},
        // From the second run on a kept INSERT writes straight through the table's cursor.
        {"INSERT INTO dept (region, id, name) VALUES (?, ?, ?)",
         {{"2", "103", "'sierra'"}, {"-3", "104", "'t'"}, {"2147483647", "-105", "'uniform'"}, {"0", "0", "'victor'"}}},
        {"UPDATE emp SET salary = ? WHERE grade = ?", {{"11", "1"}, {"22", "2"}, {"33", "1"}}},
        {"UPDATE emp SET salary = salary + ? WHERE dept = ?", {{"1", "3"}, {"2", "4"}, {"5", "3"}}},
        {"DELETE FROM proj WHERE hours = ?", {{"3"}, {"7"}, {"3"}}},
        // A look-up by the key, served from the table; missing keys in between.
        {"SELECT id, name, salary FROM emp WHERE id = ?", {{"7"}, {"41"}, {"1"}, {"7"}, {"0"}}},
        // Sub-queries whose values change with the parameter between runs.
        {"SELECT id FROM emp WHERE dept IN (SELECT id FROM dept WHERE region = ?) ORDER BY id",
         {{"1"}, {"2"}, {"3"}, {"1"}}},
        {"SELECT id FROM emp WHERE dept NOT IN (SELECT id FROM dept WHERE region = ?) ORDER BY id",
         {{"2"}, {"1"}, {"9"}}},
        {"INSERT INTO hist SELECT * FROM emp WHERE grade = ?", {{"1"}, {"3"}, {"1"}}},
    };
    for (const Case& c : cases) {
        PreparedPair pair("DIFFDB", sqlite_->Handle(), c.sql);
        for (const std::vector<std::string>& values : c.runs) {
            auto [engine, reference] = pair.Run(values);
            std::string shown;
            for (const std::string& v : values) shown += " " + v;
            EXPECT_EQ(Difference(engine, reference, !IsQuery(c.sql) || c.sql.find("ORDER BY") != std::string::npos), "")
                << c.sql << " with" << shown;
        }
        CheckContents();
    }
}

}  // namespace
