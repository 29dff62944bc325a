// Statements that once gave a plausible but wrong answer, each run through the query component
// on a disk database and, where SQLite reads the statement the same way, on SQLite as well:
// a sub-query in FROM keeps its own WHERE under an outer one, ORDER BY a qualified column that
// is not selected, errors of INSERT, UPDATE and DELETE reaching the caller of ExecSQL, and
// a disk table created over an existing one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SqldiffTestSupport.h"
#include "TestSupport.h"
#include "VODMainTable.h"

namespace {

using namespace sqldiff;

// Two small tables made by SQL on both sides:
//   s (id key, amt, tag): (1,10,a) (2,500,b) (3,20,a) (4,600,b) (5,700,a)
//   g (id key, name) and m (id key, gid, wt) for joins; m has an index on gid.
class WrongAnswersTest : public ::testing::Test {
protected:
    void SetUp() override {
        sqlite_ = std::make_unique<SqliteSide>(dir_.Path() + "/reference.db");
        engine_ = std::make_unique<EngineSide>("WADB", dir_.Path());
        Both("CREATE TABLE s (id INTEGER, amt INTEGER, tag VARCHAR(4), PRIMARY KEY (id))");
        for (const char* row : {"1, 10, 'a'", "2, 500, 'b'", "3, 20, 'a'", "4, 600, 'b'", "5, 700, 'a'"})
            Both(std::string("INSERT INTO s VALUES (") + row + ")");
        Both("CREATE TABLE g (id INTEGER, name VARCHAR(8), PRIMARY KEY (id))");
        for (const char* row : {"1, 'one'", "2, 'two'", "3, 'three'"})
            Both(std::string("INSERT INTO g VALUES (") + row + ")");
        Both("CREATE TABLE m (id INTEGER, gid INTEGER, wt INTEGER, PRIMARY KEY (id))");
        Both("CREATE INDEX ix_m_gid ON m (gid)");
        for (const char* row : {"1, 3, 30", "2, 1, 10", "3, 2, 20", "4, 1, 40", "5, 3, 50", "6, 2, 60"})
            Both(std::string("INSERT INTO m VALUES (") + row + ")");
    }

    // Runs a statement that must succeed on both sides.
    void Both(const std::string& Sql) {
        Outcome engine = engine_->Run(Sql);
        ASSERT_TRUE(engine.Ok) << Sql << ": " << engine.Error;
        Outcome reference = sqlite_->Run(Sql);
        ASSERT_TRUE(reference.Ok) << Sql << ": " << reference.Error;
    }

    // Empty when Sql gives the same rows (in order when Ordered) and counts on both sides.
    std::string Agree(const std::string& Sql, bool Ordered) {
        return Difference(engine_->Run(Sql), sqlite_->Run(Sql), Ordered);
    }

    localtest::TempDir dir_;
    std::unique_ptr<SqliteSide> sqlite_;
    std::unique_ptr<EngineSide> engine_;
};

// ---- A sub-query in FROM keeps its own WHERE ----

TEST_F(WrongAnswersTest, ADerivedTableKeepsItsOwnWhereUnderAnOuterWhere) {
    const std::vector<std::string> statements = {
        "SELECT dt.id, dt.amt FROM (SELECT q.id, q.amt FROM s q WHERE q.amt > 100) dt WHERE dt.id <= 3",
        "SELECT dt.id FROM (SELECT id, amt FROM s WHERE amt > 100) dt WHERE dt.amt < 650",
        "SELECT dt.id FROM (SELECT id, tag FROM s WHERE tag = 'a') dt WHERE dt.id > 1",
        "SELECT dt.id FROM (SELECT id, amt FROM s WHERE amt > 15 AND id < 5) dt WHERE dt.id <> 2",
        "SELECT COUNT(*) FROM (SELECT id FROM s WHERE amt > 100) dt WHERE dt.id > 2",
        // Joins inside the derived table, and the derived table joined outside.
        "SELECT dt.mid, dt.name FROM (SELECT m.id AS mid, g.name AS name FROM m JOIN g ON m.gid = g.id "
        "WHERE m.wt > 25) dt WHERE dt.mid < 6",
        "SELECT dt.id, g.name FROM (SELECT id, gid FROM m WHERE wt >= 30) dt JOIN g ON dt.gid = g.id "
        "WHERE g.id <> 2",
        // Both levels nested once more.
        "SELECT x.id FROM (SELECT dt.id FROM (SELECT id, amt FROM s WHERE amt > 15) dt WHERE dt.id > 1) x "
        "WHERE x.id < 5",
    };
    for (const std::string& sql : statements) EXPECT_EQ(Agree(sql, false), "") << sql;
}

TEST_F(WrongAnswersTest, ADerivedTableWithParametersKeepsItsWhereOnEveryExecution) {
    TACRQuery query(nullptr);
    query.SetDatabaseName("WADB");
    query.SQL().SetText("SELECT dt.id FROM (SELECT id, amt FROM s WHERE amt > :Low) dt WHERE dt.id <= :Last "
                        "ORDER BY dt.id");
    query.Prepare();
    struct Run {
        int low, last;
        std::vector<std::string> ids;
    };
    // (1,10) (2,500) (3,20) (4,600) (5,700)
    const std::vector<Run> runs = {{100, 3, {"2"}}, {15, 3, {"2", "3"}}, {550, 5, {"4", "5"}}, {100, 3, {"2"}}};
    for (const Run& run : runs) {
        query.Close();
        query.ParamByName("Low")->SetAsInteger(run.low);
        query.ParamByName("Last")->SetAsInteger(run.last);
        query.Open();
        std::vector<std::string> ids;
        for (; !query.Eof(); query.Next()) ids.push_back(query.Fields()[0]->AsString());
        EXPECT_EQ(ids, run.ids) << "amt > " << run.low << " and id <= " << run.last;
    }
}

// ---- ORDER BY a qualified column that is not selected ----

TEST_F(WrongAnswersTest, OrderByAQualifiedColumnNotSelectedSortsByThatColumn) {
    const std::vector<std::string> statements = {
        "SELECT g.id, m.wt FROM m JOIN g ON m.gid = g.id ORDER BY m.id DESC",
        "SELECT g.id, m.wt FROM m JOIN g ON m.gid = g.id ORDER BY m.id",
        "SELECT g.name FROM m JOIN g ON m.gid = g.id ORDER BY m.wt DESC",
        "SELECT m.wt FROM m JOIN g ON m.gid = g.id ORDER BY g.name, m.id",
        "SELECT g.name, m.wt FROM m JOIN g ON m.gid = g.id ORDER BY g.id DESC, m.id",
        "SELECT s.tag FROM s ORDER BY s.amt DESC",
    };
    for (const std::string& sql : statements) EXPECT_EQ(Agree(sql, true), "") << sql;
}


// ---- Errors of INSERT, UPDATE and DELETE ----

// A key violation met on any path of a change reaches the caller of ExecSQL as the engine's
// exception with the native code the table raised, and changes nothing.
TEST_F(WrongAnswersTest, AKeyViolationInAChangeReachesExecSQLWithItsNativeCode) {
    const std::vector<std::string> statements = {
        "INSERT INTO s VALUES (2, 1, 'x')",             // one row from VALUES
        "INSERT INTO s (id, amt) VALUES (5, 1)",        // by column names
        "UPDATE s SET id = 3 WHERE id = 2",             // a constant: the one-call path
        "UPDATE s SET id = id + 1",                     // row by row
        "UPDATE s SET id = id - 1 WHERE amt > 100",     // row by row over a filter
    };
    const std::string contents = "SELECT * FROM s ORDER BY id";
    for (const std::string& sql : statements) {
        TACRQuery query(nullptr);
        query.SetDatabaseName("WADB");
        query.SQL().SetText(sql);
        std::string message;
        EXPECT_EQ(testsupport::NativeErrorOf([&] { query.ExecSQL(); }, &message), 30319) << sql << ": " << message;
        EXPECT_NE(message.find("violated"), std::string::npos) << sql << ": " << message;
        EXPECT_EQ(Agree(contents, true), "") << "after " << sql;
    }
}

// ---- Creating a table over an existing one ----

TEST_F(WrongAnswersTest, CreatingADiskTableOverAnExistingOneIsRefusedAndKeepsIt) {
    TACRTable table(nullptr);
    table.SetDatabaseName("WADB");
    table.SetTableName("s");
    table.FieldDefs().Add("other", vcl::ftInteger, 0, false);
    EXPECT_EQ(testsupport::NativeErrorOf([&] { table.CreateTable(); }), 30394);
    EXPECT_EQ(Agree("SELECT * FROM s ORDER BY id", true), "") << "the old table stays whole";

    // SELECT ... INTO names its result table: it replaces one of that name, explicitly.
    EXPECT_TRUE(engine_->Run("SELECT id, amt INTO s2 FROM s WHERE amt > 100").Ok);
    const Outcome again = engine_->Run("SELECT id INTO s2 FROM s WHERE amt < 100");
    EXPECT_TRUE(again.Ok) << again.Error;
    EXPECT_EQ(Difference(engine_->Run("SELECT * FROM s2 ORDER BY id"),
                         sqlite_->Run("SELECT id FROM s WHERE amt < 100 ORDER BY id"), true),
              "");
}

}  // namespace
