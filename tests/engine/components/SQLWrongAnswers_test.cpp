// Statements that once gave a plausible but wrong answer, each run through the query component
// on a disk database and, where SQLite reads the statement the same way, on SQLite as well:
// a sub-query in FROM keeps its own WHERE under an outer one, ORDER BY a qualified column that
// is not selected, errors of INSERT, UPDATE and DELETE reaching the caller of ExecSQL, a disk
// table created over an existing one, a dropped indexed column, USING over a join, INTO
// without a table name, a rename refused half-way, and a table whose foreign key references
// its own primary key.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SqldiffTestSupport.h"
#include "TestSupport.h"
#include "VODMainSession.h"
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

    localtest::TemporaryDatabasesGuard temporaryDatabases_;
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

// ---- Definitions and names ----

// Dropping a column drops the indexes over it; the rest of the table keeps its rows and keys.
TEST_F(WrongAnswersTest, DroppingAnIndexedColumnDropsItsIndexes) {
    Both("CREATE TABLE d (id INTEGER, k INTEGER, v INTEGER, PRIMARY KEY (id))");
    Both("CREATE INDEX ix_d_k ON d (k)");
    Both("CREATE INDEX ix_d_kv ON d (v, k)");
    Both("CREATE INDEX ix_d_v ON d (v)");
    for (const char* row : {"1, 5, 50", "2, 4, 40", "3, 5, 30"}) Both(std::string("INSERT INTO d VALUES (") + row + ")");
    const Outcome dropped = engine_->Run("ALTER TABLE d DROP k");
    ASSERT_TRUE(dropped.Ok) << dropped.Error;
    // SQLite refuses to drop an indexed column: its indexes go first there.
    for (const char* sql : {"DROP INDEX ix_d_k", "DROP INDEX ix_d_kv", "ALTER TABLE d DROP COLUMN k"})
        ASSERT_TRUE(sqlite_->Run(sql).Ok) << sql;
    EXPECT_EQ(Agree("SELECT * FROM d ORDER BY id", true), "");
    EXPECT_EQ(Agree("SELECT id FROM d WHERE v = 40", false), "") << "the index on v alone is kept";
    TACRQuery insert(nullptr);
    insert.SetDatabaseName("WADB");
    insert.SQL().SetText("INSERT INTO d VALUES (1, 9)");
    EXPECT_EQ(testsupport::NativeErrorOf([&] { insert.ExecSQL(); }), 30319) << "the primary key is kept";
    const Outcome again = engine_->Run("CREATE INDEX ix_d_k ON d (v)");
    EXPECT_TRUE(again.Ok) << "the dropped index's name is free again: " << again.Error;
}

// USING over a left side that is itself a join names the column of that join.
TEST_F(WrongAnswersTest, UsingOverAJoinedLeftSideMatchesByItsColumn) {
    Both("CREATE TABLE h (gid INTEGER, note VARCHAR(8))");
    for (const char* row : {"1, 'x'", "3, 'z'", "9, 'n'"}) Both(std::string("INSERT INTO h VALUES (") + row + ")");
    for (const std::string& sql : {
             std::string("SELECT m.id, g.name, h.note FROM m JOIN g ON m.gid = g.id JOIN h USING (gid)"),
             std::string("SELECT m.id, h.note FROM g JOIN m ON m.gid = g.id JOIN h USING (gid) WHERE m.wt > 15"),
         })
        EXPECT_EQ(Agree(sql, false), "") << sql;
}

// "INTO D. FROM T" names no table: it is refused and makes none, also when the words after
// FROM could be read as a table name and a FROM clause.
TEST_F(WrongAnswersTest, IntoADatabaseWithoutATableNameIsRefused) {
    for (const char* sql : {"SELECT id INTO WADB. FROM s", "SELECT id INTO WADB. FROM FROM s"}) {
        TACRQuery query(nullptr);
        query.SetDatabaseName("WADB");
        query.SQL().SetText(sql);
        std::string message;
        EXPECT_EQ(testsupport::NativeErrorOf([&] { query.ExecSQL(); }, &message), 30166) << sql << ": " << message;
    }
    EXPECT_FALSE(engine_->Run("SELECT * FROM \"FROM\"").Ok) << "no table named FROM was made";
    EXPECT_EQ(Agree("SELECT * FROM s ORDER BY id", true), "");
}

// ---- Foreign keys and renames ----

// Renaming a table renames it inside the keys of every partner. When one partner cannot be
// reached (another session holds it), the rename is refused and no partner is left naming
// a table that does not exist: every key still works under the old name, and once the
// partner is free the rename goes through.
TEST_F(WrongAnswersTest, ARenameThatFailsHalfWayLeavesEveryPartnerAsItWas) {
    ASSERT_TRUE(sqlite_->Run("PRAGMA foreign_keys = ON").Ok);
    Both("CREATE TABLE p (id INTEGER, PRIMARY KEY (id))");
    Both("CREATE TABLE c1 (id INTEGER, pid INTEGER, PRIMARY KEY (id), FOREIGN KEY (pid) REFERENCES p ON DELETE CASCADE)");
    Both("CREATE TABLE c2 (id INTEGER, pid INTEGER, PRIMARY KEY (id), FOREIGN KEY (pid) REFERENCES p ON DELETE CASCADE)");
    for (const char* row : {"1", "2", "3"}) Both(std::string("INSERT INTO p VALUES (") + row + ")");
    for (const char* row : {"10, 1", "11, 2", "12, 3"}) {
        Both(std::string("INSERT INTO c1 VALUES (") + row + ")");
        Both(std::string("INSERT INTO c2 VALUES (") + row + ")");
    }
    // Locks are tried a few times only, so that a held partner refuses at once.
    engine_->Database().Close();
    engine_->Database().LockParams().SetRetryCount(3);
    engine_->Database().LockParams().SetDelay(1);
    engine_->Database().Open();
    TACRSession otherSession(nullptr);
    otherSession.SetSessionName("WAOther");
    TACRDatabase other(&otherSession);
    other.SetDatabaseName("WAOTHER");
    other.SetDatabaseFileName(dir_.Path() + "/WADB.adb");
    other.Open();

    for (const char* held : {"c1", "c2"}) {
        TACRTable holder(nullptr);
        holder.SetSessionName("WAOther");
        holder.SetDatabaseName("WAOTHER");
        holder.SetTableName(held);
        holder.Open();
        const Outcome renamed = engine_->Run("RENAME TABLE p TO q");
        EXPECT_FALSE(renamed.Ok) << "with " << held << " held";
        holder.Close();
        // Each detail's key still names p: a row of an existing p is taken, one of none refused.
        for (const char* detail : {"c1", "c2"}) {
            const std::string id = std::string(held) == "c1" ? "20" : "21";
            const std::string valid = std::string("INSERT INTO ") + detail + " VALUES (" + id + ", 3)";
            const Outcome taken = engine_->Run(valid);
            EXPECT_TRUE(taken.Ok) << valid << " with " << held << " held: " << taken.Error;
            ASSERT_TRUE(sqlite_->Run(valid).Ok);
            EXPECT_FALSE(engine_->Run(std::string("INSERT INTO ") + detail + " VALUES (30, 9)").Ok)
                << detail << " with " << held << " held";
        }
    }
    EXPECT_TRUE(engine_->Run("DELETE FROM p WHERE id = 1").Ok);
    ASSERT_TRUE(sqlite_->Run("DELETE FROM p WHERE id = 1").Ok);
    EXPECT_EQ(Agree("SELECT * FROM c1 ORDER BY id", true), "") << "the cascade from p";
    EXPECT_EQ(Agree("SELECT * FROM c2 ORDER BY id", true), "") << "the cascade from p";

    const Outcome renamed = engine_->Run("RENAME TABLE p TO q");
    ASSERT_TRUE(renamed.Ok) << renamed.Error;
    ASSERT_TRUE(sqlite_->Run("ALTER TABLE p RENAME TO q").Ok);
    EXPECT_TRUE(engine_->Run("DELETE FROM q WHERE id = 2").Ok);
    ASSERT_TRUE(sqlite_->Run("DELETE FROM q WHERE id = 2").Ok);
    EXPECT_EQ(Agree("SELECT * FROM c1 ORDER BY id", true), "") << "the cascade from q";
    EXPECT_EQ(Agree("SELECT * FROM c2 ORDER BY id", true), "") << "the cascade from q";
    other.Close();
}

// The statement with every "{t}" replaced by Table.
std::string Named(std::string Sql, const std::string& Table) {
    for (std::size_t at = Sql.find("{t}"); at != std::string::npos; at = Sql.find("{t}", at + Table.size()))
        Sql.replace(at, 3, Table);
    return Sql;
}

// A table whose foreign key references its own primary key, declared in the same statement,
// led by row 1 over 2 and 4, with 2 over 3, and 5 leading nobody; each case has a table of its
// own (a table with foreign keys is dropped only with CASCADE here).
class SelfReferenceTest : public WrongAnswersTest {
protected:
    void MakeTeam(const std::string& Table, const std::string& Rules) {
        Both(Named("CREATE TABLE {t} (id INTEGER, boss INTEGER, PRIMARY KEY (id), FOREIGN KEY (boss) REFERENCES {t} " +
                       Rules + ")",
                   Table));
        for (const char* row : {"1, NULL", "2, 1", "3, 2", "4, 1", "5, NULL"})
            Both(Named(std::string("INSERT INTO {t} VALUES (") + row + ")", Table));
    }
};

// The key is taken, a row naming no existing row is refused, and each delete and update rule
// runs through the table itself, recursively for a cascade.
TEST_F(SelfReferenceTest, AForeignKeyToItsOwnTableRunsItsActions) {
    ASSERT_TRUE(sqlite_->Run("PRAGMA foreign_keys = ON").Ok);
    struct Case {
        const char* Rules;
        const char* Change;  // the statement the rule answers
        bool Refused;
    };
    const Case cases[] = {
        {"ON DELETE CASCADE", "DELETE FROM {t} WHERE id = 1", false},
        {"ON DELETE SET NULL", "DELETE FROM {t} WHERE id = 1", false},
        {"", "DELETE FROM {t} WHERE id = 1", true},
        {"", "DELETE FROM {t} WHERE id = 3", false},
        {"ON UPDATE CASCADE", "UPDATE {t} SET id = 10 WHERE id = 1", false},
        {"ON UPDATE SET NULL", "UPDATE {t} SET id = 10 WHERE id = 2", false},
        {"", "UPDATE {t} SET id = 10 WHERE id = 2", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string table = "e" + std::to_string(++n);
        SCOPED_TRACE(std::string(c.Rules) + ": " + Named(c.Change, table));
        MakeTeam(table, c.Rules);
        EXPECT_FALSE(engine_->Run(Named("INSERT INTO {t} VALUES (6, 9)", table)).Ok) << "no row 9";
        EXPECT_FALSE(engine_->Run(Named("UPDATE {t} SET boss = 9 WHERE id = 5", table)).Ok) << "no row 9";
        const Outcome changed = engine_->Run(Named(c.Change, table));
        EXPECT_EQ(changed.Ok, !c.Refused) << changed.Error;
        EXPECT_EQ(sqlite_->Run(Named(c.Change, table)).Ok, !c.Refused);
        EXPECT_EQ(Agree(Named("SELECT * FROM {t} ORDER BY id", table), true), "");
    }
}

// The same rules while the user holds the table exclusively and changes it through that
// dataset: the rule reaches the table through the holder's own table object.
TEST_F(SelfReferenceTest, AForeignKeyToItsOwnTableRunsItsActionsUnderAnExclusiveHold) {
    ASSERT_TRUE(sqlite_->Run("PRAGMA foreign_keys = ON").Ok);
    struct Case {
        const char* Rules;
        bool Delete;            // delete row 1, else change its key to 10
        const char* Reference;  // what SQLite makes of it; null: refused
    };
    const Case cases[] = {
        {"ON DELETE CASCADE", true, "DELETE FROM {t} WHERE id = 1"},
        {"ON DELETE SET NULL", true, "DELETE FROM {t} WHERE id = 1"},
        {"", true, nullptr},
        {"ON UPDATE CASCADE", false, "UPDATE {t} SET id = 10 WHERE id = 1"},
        {"ON UPDATE SET NULL", false, "UPDATE {t} SET id = 10 WHERE id = 1"},
        {"", false, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "x" + std::to_string(++n);
        SCOPED_TRACE(std::string(c.Rules) + (c.Delete ? " delete" : " update"));
        MakeTeam(name, c.Rules);
        TACRTable table(nullptr);
        table.SetDatabaseName("WADB");
        table.SetTableName(name);
        table.Exclusive = true;
        table.Open();
        ASSERT_TRUE(table.Locate("id", vcl::Variant(1), {}));
        std::string refusal;
        try {
            if (c.Delete) {
                table.Delete();
            } else {
                table.Edit();
                table.FieldByName("id")->SetAsInteger(10);
                table.Post();
            }
        } catch (const vcl::Exception& e) {
            refusal = e.Message;
        }
        if (c.Reference == nullptr) {
            EXPECT_NE(refusal.find("violated"), std::string::npos) << "refused while row 1 leads others: " << refusal;
            table.Cancel();
        } else {
            EXPECT_EQ(refusal, "");
            ASSERT_TRUE(sqlite_->Run(Named(c.Reference, name)).Ok);
        }
        // A row the holder adds is checked against the table it holds.
        std::string orphan;
        try {
            table.AppendRecord({vcl::Variant(7), vcl::Variant(9)});
        } catch (const vcl::Exception& e) {
            orphan = e.Message;
            table.Cancel();
        }
        EXPECT_NE(orphan.find("violated"), std::string::npos) << "no row 9: " << orphan;
        table.AppendRecord({vcl::Variant(8), vcl::Variant(5)});
        ASSERT_TRUE(sqlite_->Run(Named("INSERT INTO {t} VALUES (8, 5)", name)).Ok);
        // The holder walks in stored order: compared as sets.
        std::vector<std::string> held;
        for (table.First(); !table.Eof(); table.Next())
            held.push_back(FieldText(*table.Fields()[0]) + ":" + FieldText(*table.Fields()[1]));
        table.Close();
        EXPECT_EQ(Agree(Named("SELECT * FROM {t} ORDER BY id", name), true), "");
        const Outcome after = engine_->Run(Named("SELECT * FROM {t} ORDER BY id", name));
        std::vector<std::string> read;
        for (const Row& row : after.Rows) read.push_back(row[0] + ":" + row[1]);
        std::sort(held.begin(), held.end());
        std::sort(read.begin(), read.end());
        EXPECT_EQ(held, read) << "the holder sees what the file holds";
    }
}

}  // namespace
