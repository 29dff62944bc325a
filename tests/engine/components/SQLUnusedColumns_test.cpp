// A statement that provably never reads a varchar column of a disk table does not read its
// values from the value pages. What such a statement answers must be what SQLite answers on
// the same rows, and a statement that does read the column (in any clause, through a star,
// a join, a sub-query or a set operation) must see every value. Changes made through a live
// result or by UPDATE and DELETE must keep the values they did not name, and the shortcut must
// not outlast its statement: a later statement, a re-executed one or another dataset on the
// table reads every value again.
//
// The texts are lower-case letters only, so that both dialects compare and order them alike.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SqldiffTestSupport.h"
#include "VODMainTable.h"

namespace {

using namespace sqldiff;

constexpr char kDatabase[] = "UNUSEDDB";

// Row k of facts: s NULL every seventh row, ref 0..11 (small holds 1..9), d unique.
std::string FactsRow(int k) {
    static const std::vector<std::string> words = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot",
                                                   "golf",  "hotel", "india",   "juliet", "kilo", "lima"};
    const std::string s = k % 7 == 0 ? "NULL" : "'" + words[static_cast<std::size_t>(k * 5 % 12)] + "'";
    const std::string note = k % 3 == 0 ? "NULL" : "'note" + std::string(1, static_cast<char>('a' + k % 26)) + "'";
    const std::string code = "'c" + std::string(1, static_cast<char>('a' + (k * 11) % 26)) + "'";
    return std::to_string(k) + ", " + std::to_string(k * 7 % 13) + ", " + s + ", " + std::to_string(k * 1.5 - 20.25) +
           ", " + std::to_string(k % 5) + ", " + std::to_string(k % 12) + ", " + note + ", " + code;
}

class SQLUnusedColumnsTest : public PairedSidesTest {
protected:
    void SetUp() override {
        OpenSides(kDatabase);
        Both("CREATE TABLE facts (k INTEGER, n INTEGER, s VARCHAR(20), d DOUBLE, g INTEGER, ref INTEGER, "
             "note VARCHAR(12), code VARCHAR(8), PRIMARY KEY (k))",
             "CREATE TABLE facts (k INTEGER PRIMARY KEY, n INTEGER, s VARCHAR(20), d DOUBLE, g INTEGER, "
             "ref INTEGER, note VARCHAR(12), code VARCHAR(8))");
        Both("CREATE INDEX facts_code ON facts (code)");
        Both("CREATE TABLE small (id INTEGER, name VARCHAR(20), PRIMARY KEY (id))",
             "CREATE TABLE small (id INTEGER PRIMARY KEY, name VARCHAR(20))");
        Both("CREATE TABLE tags (s VARCHAR(20), w INTEGER)");
        for (int k = 1; k <= 60; ++k) Both("INSERT INTO facts VALUES (" + FactsRow(k) + ")");
        const std::vector<std::string> names = {"bravo", "delta", "echo", "golf", "india", "kilo", "zulu", "lima", "alpha"};
        for (std::size_t i = 0; i < names.size(); ++i)
            Both("INSERT INTO small VALUES (" + std::to_string(i + 1) + ", '" + names[i] + "')");
        for (const char* row : {"'alpha', 1", "'echo', 2", "'echo', 3", "'kilo', 4", "'yankee', 5"})
            Both(std::string("INSERT INTO tags VALUES (") + row + ")");
    }

    // Empty when the engine gives the rows SQLite gives for Sql.
    std::string Compare(const std::string& Sql, bool Ordered) {
        return Difference(engine_->Run(Sql), sqlite_->Run(Sql), Ordered);
    }

    // Every column of every table, as both sides hold them.
    void ExpectSameTables() {
        EXPECT_EQ(Compare("SELECT k, n, s, d, g, ref, note, code FROM facts ORDER BY k", true), "");
        EXPECT_EQ(Compare("SELECT id, name FROM small ORDER BY id", true), "");
    }
};

struct Case {
    const char* Sql;
    bool Ordered;
};

// The statements of the SQL suite's benchmarks, which read no varchar of facts.
TEST_F(SQLUnusedColumnsTest, QueriesThatReadNoVarcharGiveSQLitesRows) {
    const std::vector<Case> cases = {
        {"SELECT f.k, m.name FROM facts f INNER JOIN small m ON f.ref = m.id", false},
        {"SELECT f.k, m.name FROM facts f LEFT JOIN small m ON f.ref = m.id", false},
        {"SELECT g, COUNT(*), SUM(n) FROM facts GROUP BY g", false},
        {"SELECT k, d FROM facts ORDER BY d", true},
        {"SELECT k, n FROM facts WHERE n > 6 ORDER BY k", true},
        {"SELECT DISTINCT g FROM facts", false},
        {"SELECT COUNT(*) FROM facts", true},
        // Aggregates over a join: the joined rows are copied whole before they are grouped.
        {"SELECT COUNT(*) FROM facts f INNER JOIN small m ON f.ref = m.id", true},
        {"SELECT f.g, COUNT(*), SUM(f.n) FROM facts f LEFT JOIN small m ON f.ref = m.id GROUP BY f.g", false},
        {"SELECT m.id, COUNT(*) FROM small m INNER JOIN facts f ON f.ref = m.id GROUP BY m.id HAVING COUNT(*) > 4",
         false},
        {"SELECT DISTINCT COUNT(*) FROM facts f, small m WHERE f.ref = m.id GROUP BY f.g", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Compare(c.Sql, c.Ordered), "") << c.Sql;
}

// A varchar read in one clause only, or reached without being named, must be read whole.
TEST_F(SQLUnusedColumnsTest, AVarcharReadInAnyClauseGivesSQLitesRows) {
    const std::vector<Case> cases = {
        // only in WHERE
        {"SELECT k FROM facts WHERE s = 'bravo'", false},
        {"SELECT k FROM facts WHERE s IS NULL", false},
        {"SELECT k FROM facts WHERE s IS NOT NULL AND g = 2", false},
        {"SELECT k FROM facts WHERE s LIKE 'c%' OR note = 'notec'", false},
        {"SELECT k FROM facts WHERE UPPER(s) = 'ECHO'", false},
        // only in ORDER BY, also under an alias
        {"SELECT k FROM facts ORDER BY s, k", true},
        {"SELECT k, s AS label FROM facts ORDER BY label, k", true},
        {"SELECT k FROM facts ORDER BY code, k", true},
        // only in a join condition, ON, USING, NATURAL or WHERE
        {"SELECT f.k, m.id FROM facts f INNER JOIN small m ON f.s = m.name", false},
        {"SELECT f.k, m.id FROM facts f LEFT JOIN small m ON f.s = m.name", false},
        {"SELECT f.k, m.id FROM facts f, small m WHERE f.s = m.name", false},
        {"SELECT f.k, t.w FROM facts f INNER JOIN tags t ON f.s = t.s", false},
        {"SELECT k, w FROM facts NATURAL JOIN tags", false},
        // only in an aggregate or HAVING
        {"SELECT g, COUNT(s) FROM facts GROUP BY g", false},
        {"SELECT g, MIN(s), MAX(note) FROM facts GROUP BY g", false},
        {"SELECT g FROM facts GROUP BY g HAVING MAX(s) > 'k'", false},
        {"SELECT s, COUNT(*) FROM facts GROUP BY s", false},
        // only in a sub-query, or only in the statement around it
        {"SELECT k FROM facts WHERE s IN (SELECT name FROM small)", false},
        {"SELECT name FROM small WHERE name IN (SELECT s FROM facts WHERE g = 1)", false},
        // through a star
        {"SELECT * FROM facts WHERE k < 9", false},
        {"SELECT f.* FROM facts f WHERE f.k < 9", false},
        {"SELECT f.*, m.name FROM facts f INNER JOIN small m ON f.ref = m.id", false},
        {"SELECT m.*, f.k FROM small m INNER JOIN facts f ON f.ref = m.id", false},
        // DISTINCT and set operations
        {"SELECT DISTINCT s FROM facts", false},
        {"SELECT DISTINCT g, s FROM facts", false},
        {"SELECT s FROM facts WHERE k < 20 UNION SELECT name FROM small", false},
        {"SELECT k FROM facts WHERE k < 5 UNION SELECT k FROM facts WHERE s = 'echo'", false},
        {"SELECT note FROM facts WHERE g = 1 EXCEPT SELECT note FROM facts WHERE s = 'hotel'", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Compare(c.Sql, c.Ordered), "") << c.Sql;
}

// INSERT ... SELECT and SELECT ... INTO store what their SELECT reads, and nothing of what
// it does not.
TEST_F(SQLUnusedColumnsTest, RowsCopiedByAStatementHoldTheValuesItReads) {
    Both("CREATE TABLE copy (k INTEGER, s VARCHAR(20), note VARCHAR(12))");
    Both("INSERT INTO copy SELECT k, s, note FROM facts WHERE g = 1");
    Both("INSERT INTO copy (k) SELECT k FROM facts WHERE g = 2");
    Both("INSERT INTO copy (k, note) SELECT k, note FROM facts WHERE s = 'golf'");
    EXPECT_EQ(Compare("SELECT k, s, note FROM copy ORDER BY k, note", true), "");

    const Outcome into = engine_->Run("SELECT k, s INTO kept FROM facts WHERE g = 3");
    ASSERT_TRUE(into.Ok) << into.Error;
    EXPECT_EQ(Difference(engine_->Run("SELECT k, s FROM kept ORDER BY k"),
                         sqlite_->Run("SELECT k, s FROM facts WHERE g = 3 ORDER BY k"), true),
              "");
}

// Records changed through a live result, and by UPDATE and DELETE, keep the varchar values
// the statement did not name.
TEST_F(SQLUnusedColumnsTest, ChangedRecordsKeepTheValuesTheStatementDidNotName) {
    {
        TACRQuery query(nullptr);
        query.SetDatabaseName(kDatabase);
        query.SQL().SetText("SELECT k, n FROM facts WHERE g = 4");
        query.SetRequestLive(true);
        query.Open();
        ASSERT_TRUE(query.CanModify());
        for (query.First(); !query.Eof(); query.Next()) {
            query.Edit();
            query.FieldByName("n")->SetAsLargeInt(query.FieldByName("n")->AsLargeInt() + 100);
            query.Post();
        }
        query.Close();
    }
    ASSERT_TRUE(sqlite_->Run("UPDATE facts SET n = n + 100 WHERE g = 4").Ok);
    ExpectSameTables();

    Both("UPDATE facts SET d = d + 1 WHERE n > 5");
    Both("UPDATE facts SET note = 'changed' WHERE s = 'kilo'");
    Both("DELETE FROM facts WHERE g = 0 AND k > 30");
    ExpectSameTables();
}

// The values a statement leaves out are read again by the next statement of the same
// component, by a re-execution with new parameters, and by a table component that was
// already reading the table.
TEST_F(SQLUnusedColumnsTest, LeftOutValuesAreReadAgainByTheNextReader) {
    TACRTable table(nullptr);
    table.SetDatabaseName(kDatabase);
    table.SetTableName("facts");
    table.Open();
    table.First();

    TACRQuery query(nullptr);
    query.SetDatabaseName(kDatabase);
    query.SQL().SetText("SELECT k FROM facts WHERE n > :p ORDER BY k");
    query.Prepare();
    for (const int p : {3, 9, 0}) {
        query.ParamByName("p")->SetAsLargeInt(p);
        query.Close();
        query.Open();
        std::vector<Row> got;
        for (query.First(); !query.Eof(); query.Next()) got.push_back({FieldText(*query.Fields()[0])});
        EXPECT_EQ(got, sqlite_->Run("SELECT k FROM facts WHERE n > " + std::to_string(p) + " ORDER BY k").Rows) << p;

        // Mid-walk, the table component reads the rows the query left the texts out of.
        for (int step = 0; step < 7 && !table.Eof(); ++step) {
            const std::int64_t k = table.FieldByName("k")->AsLargeInt();
            const Outcome row = sqlite_->Run("SELECT s, note FROM facts WHERE k = " + std::to_string(k));
            ASSERT_EQ(row.Rows.size(), 1u);
            EXPECT_EQ(FieldText(*table.FieldByName("s")), row.Rows[0][0]) << k;
            EXPECT_EQ(FieldText(*table.FieldByName("note")), row.Rows[0][1]) << k;
            table.Next();
        }
    }
    query.Close();
    query.UnPrepare();
    table.Close();

    query.SQL().SetText("SELECT k, s, note FROM facts WHERE n > 3 ORDER BY k");
    query.Open();
    std::vector<Row> got;
    for (query.First(); !query.Eof(); query.Next())
        got.push_back({FieldText(*query.Fields()[0]), FieldText(*query.Fields()[1]), FieldText(*query.Fields()[2])});
    query.Close();
    EXPECT_EQ(got, sqlite_->Run("SELECT k, s, note FROM facts WHERE n > 3 ORDER BY k").Rows);
}

// The record read itself, through a table component whose cursor is marked by hand: only
// the marked varchar values are left out, a NULL stays NULL, and a left-out value raises
// instead of reading as an empty text. Once the table closes, every value is read again.
TEST_F(SQLUnusedColumnsTest, ALeftOutValueIsNeverReadAsAnEmptyText) {
    const Outcome reference = sqlite_->Run("SELECT k, s, note FROM facts ORDER BY k");
    ASSERT_TRUE(reference.Ok) << reference.Error;
    TACRTable table(nullptr);
    table.SetDatabaseName(kDatabase);
    table.SetTableName("facts");
    table.Open();
    TACRCursor* cursor = table.GetCursor();
    ASSERT_NE(cursor, nullptr);
    const std::int32_t s = cursor->FieldDefs.GetDefNumberByName("s");
    ASSERT_GE(s, 0);
    cursor->UnreadVarcharFields.assign(static_cast<std::size_t>(cursor->FieldDefs.GetCount()), false);
    cursor->UnreadVarcharFields[static_cast<std::size_t>(s)] = true;

    std::size_t row = 0;
    for (table.First(); !table.Eof(); table.Next(), ++row) {
        ASSERT_LT(row, reference.Rows.size());
        const Row& expected = reference.Rows[row];
        EXPECT_EQ(FieldText(*table.FieldByName("k")), expected[0]);
        EXPECT_EQ(FieldText(*table.FieldByName("note")), expected[2]) << expected[0];
        if (expected[1] == "<null>") {
            EXPECT_TRUE(table.FieldByName("s")->IsNull()) << expected[0];
            continue;
        }
        EXPECT_FALSE(table.FieldByName("s")->IsNull()) << expected[0];
        std::int32_t raised = 0;
        try {
            (void)table.FieldByName("s")->AsString();
        } catch (const EACRException& e) {
            raised = e.NativeError;
        }
        EXPECT_EQ(raised, 10310) << expected[0];
    }
    EXPECT_EQ(row, reference.Rows.size());

    table.Close();
    table.Open();
    std::vector<Row> got;
    for (table.First(); !table.Eof(); table.Next())
        got.push_back({FieldText(*table.FieldByName("k")), FieldText(*table.FieldByName("s")),
                       FieldText(*table.FieldByName("note"))});
    table.Close();
    EXPECT_EQ(got, reference.Rows);
}

}  // namespace
