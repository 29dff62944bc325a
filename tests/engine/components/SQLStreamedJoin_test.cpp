// A join read through the query component hands its rows to the reader as it makes them,
// without copying them into the result table first; everything a forward read cannot serve
// fills the result table and then works as on a copied result. These tests pin both halves
// on a disk database: the rows (against SQLite), the edges of a stream (an empty outer
// side, rows without a partner, NULL keys, parameters changing between executions), and
// what a reader may do after some forward steps (step back, jump, count, search, go to a
// bookmark taken while streaming), and that a change made meanwhile does not reach a result
// that was opened before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SqldiffTestSupport.h"
#include "TestSupport.h"
#include "VODLocalEngine.h"
#include "VODMainQuery.h"

namespace {

using namespace sqldiff;

// f (k key, ref, s): 40 rows; ref = k mod 7 (0 has no partner), NULL for every ninth k.
// small (id key, name): ids 1..5, so refs 6 and 0 find nothing. e: an empty table.
class StreamedJoinTest : public ::testing::Test {
protected:
    void SetUp() override {
        sqlite_ = std::make_unique<SqliteSide>(dir_.Path() + "/reference.db");
        engine_ = std::make_unique<EngineSide>("SJDB", dir_.Path());
        Both("CREATE TABLE f (k INTEGER, ref INTEGER, s VARCHAR(10), PRIMARY KEY (k))");
        Both("CREATE TABLE small (id INTEGER, name VARCHAR(10), PRIMARY KEY (id))");
        Both("CREATE TABLE e (id INTEGER, name VARCHAR(10), PRIMARY KEY (id))");
        for (int k = 1; k <= 40; ++k) {
            const std::string ref = k % 9 == 0 ? "NULL" : std::to_string(k % 7);
            Both("INSERT INTO f VALUES (" + std::to_string(k) + ", " + ref + ", 's" + std::to_string(k) + "')");
        }
        for (int id = 1; id <= 5; ++id)
            Both("INSERT INTO small VALUES (" + std::to_string(id) + ", 'n" + std::to_string(id) + "')");
    }

    void Both(const std::string& Sql) {
        Outcome engine = engine_->Run(Sql);
        ASSERT_TRUE(engine.Ok) << Sql << ": " << engine.Error;
        Outcome reference = sqlite_->Run(Sql);
        ASSERT_TRUE(reference.Ok) << Sql << ": " << reference.Error;
    }

    std::unique_ptr<TACRQuery> Query(const std::string& Sql) {
        auto query = std::make_unique<TACRQuery>(nullptr);
        query->SetDatabaseName("SJDB");
        query->SQL().SetText(Sql);
        return query;
    }

    static Row Current(TACRQuery& Query) {
        Row row;
        for (int i = 0; i < Query.FieldCount(); ++i) row.push_back(FieldText(*Query.Fields()[i]));
        return row;
    }

    // The rest of the rows from the current one on.
    static std::vector<Row> ReadOn(TACRQuery& Query) {
        std::vector<Row> rows;
        for (; !Query.Eof(); Query.Next()) rows.push_back(Current(Query));
        return rows;
    }

    static bool Streaming(TACRQuery& Query) {
        auto* cursor = dynamic_cast<TACRLocalCursor*>(Query.GetCursor());
        return cursor && cursor->IsStreamingRows();
    }

    localtest::TempDir dir_;
    std::unique_ptr<SqliteSide> sqlite_;
    std::unique_ptr<EngineSide> engine_;
};

constexpr const char* kInner = "SELECT f.k, m.name FROM f INNER JOIN small m ON f.ref = m.id";

TEST_F(StreamedJoinTest, StreamedJoinsGiveSQLitesRows) {
    const std::vector<std::string> statements = {
        kInner,
        // Rows without a partner and NULL keys are kept by a left join, with NULLs.
        "SELECT f.k, f.ref, m.name FROM f LEFT JOIN small m ON f.ref = m.id",
        "SELECT f.k, m.name FROM f JOIN small m ON f.ref = m.id WHERE f.k > 30",
        // The outer side empty: by its filter, and as a table.
        "SELECT f.k, m.name FROM f JOIN small m ON f.ref = m.id WHERE f.k < 0",
        "SELECT e.id, m.name FROM e JOIN small m ON e.id = m.id",
        "SELECT m.id, e.name FROM small m LEFT JOIN e ON e.id = m.id",
        // The preserved side on the right, and both sides preserved (the lookup side's rows
        // without a partner come last).
        "SELECT f.k, m.id, m.name FROM small m RIGHT JOIN f ON f.ref = m.id",
        "SELECT f.k, m.id FROM f FULL OUTER JOIN small m ON f.ref = m.id",
        "SELECT e.id, m.id FROM e FULL OUTER JOIN small m ON e.id = m.id",
        // A condition on both sides, tested on every joined row.
        "SELECT f.k, m.name FROM f JOIN small m ON f.ref = m.id WHERE f.k + m.id > 20",
        "SELECT * FROM f JOIN small m ON f.ref = m.id",
        "SELECT f.k, m.name, n.name FROM f JOIN small m ON f.ref = m.id JOIN small n ON n.id = f.ref",
    };
    for (const std::string& sql : statements)
        EXPECT_EQ(Difference(engine_->Run(sql), sqlite_->Run(sql), false), "") << sql;
}

// The streamed rows against the rows the same join gives through a copied, ordered result:
// empty and NULL texts, NULL numbers and every column type of the sources arrive as stored.
TEST_F(StreamedJoinTest, StreamedRowsEqualTheRowsOfACopiedResult) {
    for (const char* sql : {"CREATE TABLE g (k INTEGER, ref INTEGER, s VARCHAR(10), d DOUBLE, PRIMARY KEY (k))",
                            "INSERT INTO g VALUES (1, 1, '', 1.5)", "INSERT INTO g VALUES (2, 2, NULL, NULL)",
                            "INSERT INTO g VALUES (3, 1, 'x', -0.25)", "INSERT INTO g VALUES (4, NULL, '', 2)",
                            "INSERT INTO g VALUES (5, 9, 'y', 3)"}) {
        Outcome outcome = engine_->Run(sql);
        ASSERT_TRUE(outcome.Ok) << sql << ": " << outcome.Error;
    }
    for (const std::string& join : {std::string("SELECT g.k, g.s, g.d, m.id, m.name FROM g JOIN small m ON g.ref = m.id"),
                                    std::string("SELECT g.k, g.s, g.d, m.name FROM g LEFT JOIN small m ON g.ref = m.id"),
                                    std::string("SELECT m.name, g.s, g.d FROM small m JOIN g ON g.ref = m.id")}) {
        auto query = Query(join);
        query->Open();
        ASSERT_TRUE(Streaming(*query)) << join;
        const std::vector<Row> streamed = ReadOn(*query);
        query->Close();
        const Outcome copied = engine_->Run(join + " ORDER BY 1, 2");
        ASSERT_TRUE(copied.Ok) << copied.Error;
        EXPECT_EQ(Difference(Outcome{true, "", streamed, -1}, copied, false), "") << join;
    }
}

// The join keys and copied columns as the lookup reads them straight from the records:
// keys of another integer width or of text on one side, a text key, a derived table on the
// scan side (read the general way), several partners of one key, NULL keys and NULL values.
TEST_F(StreamedJoinTest, KeysOfOtherTypesAndSourcesGiveSQLitesRows) {
    for (const char* sql : {"CREATE TABLE w (k INTEGER, sref SMALLINT, lref LARGEINT, code VARCHAR(4), PRIMARY KEY (k))",
                            "CREATE TABLE c (code VARCHAR(4), label VARCHAR(12), PRIMARY KEY (code))",
                            "INSERT INTO w VALUES (1, 1, 2, 'ab')", "INSERT INTO w VALUES (2, 5, 5, 'AB')",
                            "INSERT INTO w VALUES (3, NULL, NULL, NULL)", "INSERT INTO w VALUES (4, 9, 3, 'cd')",
                            "INSERT INTO w VALUES (5, 2, 1, 'zz')", "INSERT INTO c VALUES ('ab', 'alpha-beta')",
                            "INSERT INTO c VALUES ('cd', NULL)", "INSERT INTO c VALUES ('zz', 'last')",
                            "CREATE TABLE dup (id INTEGER, grp INTEGER, PRIMARY KEY (id))", "INSERT INTO dup VALUES (1, 3)",
                            "INSERT INTO dup VALUES (2, -1)", "INSERT INTO dup VALUES (3, 3)", "INSERT INTO dup VALUES (4, NULL)",
                            "INSERT INTO dup VALUES (5, 5)", "INSERT INTO dup VALUES (6, 3)"})
        Both(sql);
    const std::vector<std::string> statements = {
        "SELECT w.k, m.name FROM w JOIN small m ON w.sref = m.id",
        "SELECT w.k, w.lref, m.name FROM w LEFT JOIN small m ON w.lref = m.id",
        "SELECT w.k, c.label FROM w JOIN c ON w.code = c.code",
        "SELECT w.k, w.code, c.label FROM w LEFT JOIN c ON c.code = w.code",
        "SELECT d.k, m.name FROM (SELECT k, sref FROM w WHERE k > 1) d JOIN small m ON d.sref = m.id",
        "SELECT w.k, m.name FROM w JOIN small m ON w.sref = m.id AND w.lref = m.id",
        // Several lookup rows of one key, a negative key and a NULL one.
        "SELECT f.k, d.id FROM f JOIN dup d ON d.grp = f.ref",
        "SELECT f.k, d.id FROM f LEFT JOIN dup d ON d.grp = f.ref",
        "SELECT d.id, w.k FROM dup d JOIN w ON w.k = d.grp",
    };
    for (const std::string& sql : statements)
        EXPECT_EQ(Difference(engine_->Run(sql), sqlite_->Run(sql), false), "") << sql;
}

TEST_F(StreamedJoinTest, AForwardReadLeavesTheResultUnfilledUntilItIsCounted) {
    auto query = Query(kInner);
    query->Open();
    EXPECT_TRUE(Streaming(*query));
    const std::vector<Row> rows = ReadOn(*query);
    EXPECT_TRUE(Streaming(*query));
    EXPECT_EQ(Difference(Outcome{true, "", rows, -1}, sqlite_->Run(kInner), false), "");
    // A second pass reads the same rows again.
    query->First();
    EXPECT_EQ(ReadOn(*query), rows);
    EXPECT_EQ(query->RecordCount(), static_cast<int>(rows.size()));
    EXPECT_FALSE(Streaming(*query));
    query->First();
    EXPECT_EQ(ReadOn(*query), rows);
}

// After three forward steps (on the fourth row) each action fills the result and finds the
// row a copied result finds.
TEST_F(StreamedJoinTest, ReadingBackwardsJumpingAndBookmarksWorkAfterForwardSteps) {
    std::vector<Row> all;
    {
        auto query = Query(kInner);
        query->Open();
        all = ReadOn(*query);
    }
    ASSERT_GE(all.size(), 10u);
    struct Case {
        const char* Name;
        std::function<void(TACRQuery&, const vcl::TBookmark&)> Act;
        Row Expected;
    };
    const std::vector<Case> cases = {
        {"Prior", [](TACRQuery& q, const vcl::TBookmark&) { q.Prior(); }, all[2]},
        {"Last", [](TACRQuery& q, const vcl::TBookmark&) { q.Last(); }, all.back()},
        {"Last then Prior",
         [](TACRQuery& q, const vcl::TBookmark&) {
             q.Last();
             q.Prior();
         },
         all[all.size() - 2]},
        {"RecordCount then Next",
         [&](TACRQuery& q, const vcl::TBookmark&) {
             EXPECT_EQ(q.RecordCount(), static_cast<int>(all.size()));
             q.Next();
         },
         all[4]},
        {"RecNo", [](TACRQuery& q, const vcl::TBookmark&) { q.SetRecNo(2); }, all[1]},
        {"Bookmark taken while streaming",
         [](TACRQuery& q, const vcl::TBookmark& mark) {
             q.Next();
             q.Next();
             q.GotoBookmark(mark);
         },
         all[3]},
        {"Locate", [&](TACRQuery& q, const vcl::TBookmark&) {
             ASSERT_TRUE(q.Locate("K", vcl::Variant(std::stoi(all[7][0])), vcl::TLocateOptions()));
         },
         all[7]},
    };
    for (const Case& c : cases) {
        auto query = Query(kInner);
        query->Open();
        for (int i = 0; i < 3; ++i) query->Next();
        const vcl::TBookmark mark = query->GetBookmark();
        ASSERT_TRUE(Streaming(*query)) << c.Name;
        c.Act(*query, mark);
        EXPECT_FALSE(Streaming(*query)) << c.Name;
        EXPECT_EQ(Current(*query), c.Expected) << c.Name;
        EXPECT_EQ(query->RecNo(), static_cast<int>(std::find(all.begin(), all.end(), c.Expected) - all.begin()) + 1)
            << c.Name;
    }
}

TEST_F(StreamedJoinTest, ParametersChangingBetweenExecutionsGiveEachExecutionsRows) {
    auto query = Query("SELECT f.k, m.name FROM f LEFT JOIN small m ON f.ref = m.id WHERE f.k > :low");
    query->Prepare();
    for (int low : {0, 20, 35, 100, 5}) {
        query->ParamByName("low")->SetAsInteger(low);
        query->Open();
        std::vector<Row> rows = ReadOn(*query);
        const std::string literal =
            "SELECT f.k, m.name FROM f LEFT JOIN small m ON f.ref = m.id WHERE f.k > " + std::to_string(low);
        EXPECT_EQ(Difference(Outcome{true, "", rows, -1}, sqlite_->Run(literal), false), "") << low;
        // One execution is read backwards too; the next one starts afresh.
        if (low == 20) {
            query->Last();
            EXPECT_EQ(Current(*query), rows.back());
            EXPECT_EQ(query->RecordCount(), static_cast<int>(rows.size()));
        }
        query->Close();
    }
}

TEST_F(StreamedJoinTest, AChangeMadeWhileReadingDoesNotReachTheOpenResult) {
    const std::vector<Row> before = engine_->Run(kInner).Rows;
    auto query = Query(kInner);
    query->Open();
    std::vector<Row> rows;
    rows.push_back(Current(*query));
    query->Next();
    for (const char* change : {"INSERT INTO f VALUES (100, 1, 'new')", "DELETE FROM small WHERE id = 2",
                               "UPDATE small SET name = 'changed' WHERE id = 1"})
        Both(change);
    EXPECT_FALSE(Streaming(*query));
    for (const Row& row : ReadOn(*query)) rows.push_back(row);
    EXPECT_EQ(rows, before);
    EXPECT_EQ(query->RecordCount(), static_cast<int>(before.size()));
    // A query opened now reads the changed tables.
    EXPECT_EQ(Difference(engine_->Run(kInner), sqlite_->Run(kInner), false), "");
}

TEST_F(StreamedJoinTest, ARollbackWhileReadingDoesNotReachTheOpenResult) {
    engine_->Database().StartTransaction();
    ASSERT_TRUE(engine_->Run("INSERT INTO f VALUES (101, 3, 'tx')").Ok);
    const std::vector<Row> during = engine_->Run(kInner).Rows;
    auto query = Query(kInner);
    query->Open();
    EXPECT_TRUE(Streaming(*query));
    engine_->Database().Rollback();
    EXPECT_EQ(ReadOn(*query), during);
    EXPECT_EQ(Difference(engine_->Run(kInner), sqlite_->Run(kInner), false), "");
}

TEST_F(StreamedJoinTest, AJoinResultStaysReadOnlyWhenALiveResultIsAskedFor) {
    auto query = Query(kInner);
    query->SetRequestLive(true);
    query->Open();
    EXPECT_FALSE(query->CanModify());
    EXPECT_ANY_THROW(query->Edit());
}

}  // namespace
