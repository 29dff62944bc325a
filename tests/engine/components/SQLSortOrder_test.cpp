// ORDER BY, GROUP BY and DISTINCT over results the engine orders by sorting a filled
// temporary table: the rows must be SQLite's where both dialects order alike (numbers, NULLs
// first when ascending), and, where the engine's own text collation decides, the rows the
// same statement gives when a table index serves the order instead (the B+-tree's order).
// Table t has no index but its key; table u holds the same rows with indexes over the
// ordered columns, so that a query on u reads them in index order and a query on t sorts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SqldiffTestSupport.h"

namespace {

using namespace sqldiff;

class SQLSortOrderTest : public PairedSidesTest {
protected:
    void SetUp() override {
        OpenSides("SORTDB");
        const std::string columns = "(id INTEGER, g INTEGER, s VARCHAR(12), d DOUBLE, PRIMARY KEY (id))";
        Both("CREATE TABLE t " + columns);
        engine_->Run("CREATE TABLE u " + columns);
        for (const char* index : {"CREATE INDEX u_s ON u (s, id)", "CREATE INDEX u_s_desc ON u (s DESC, id)",
                                  "CREATE INDEX u_s_nocase ON u (s NOCASE, id)", "CREATE INDEX u_g ON u (g)",
                                  "CREATE INDEX u_s_only ON u (s)", "CREATE INDEX u_gs ON u (g, s)"})
            ASSERT_TRUE(engine_->Run(index).Ok) << index;
        // 240 rows: 7 groups and NULLs in g, texts that differ only in case, repeated doubles
        // (ties) and NULL doubles.
        const std::vector<std::string> texts = {"'alpha'", "'Alpha'", "'ALPHA'", "'beta'", "'Beta'",
                                                "'b'",     "'B'",     "'zulu'",  "NULL",   "'a-b'"};
        Random random(4417);
        for (int id = 1; id <= 240; ++id) {
            const std::string g = id % 11 == 0 ? "NULL" : std::to_string(random.Below(7));
            const std::string s = texts[static_cast<std::size_t>(random.Below(static_cast<int>(texts.size())))];
            const std::string d = id % 13 == 0 ? "NULL" : std::to_string(random.Below(40)) + ".25";
            const std::string values = " VALUES (" + std::to_string(id) + ", " + g + ", " + s + ", " + d + ")";
            Both("INSERT INTO t (id, g, s, d)" + values);
            ASSERT_TRUE(engine_->Run("INSERT INTO u (id, g, s, d)" + values).Ok);
        }
    }
};

// The columns of each row up to Width (the ordering columns), in sequence.
std::vector<Row> Leading(const std::vector<Row>& Rows, std::size_t Width) {
    std::vector<Row> out;
    for (const Row& row : Rows) out.emplace_back(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(Width));
    return out;
}

TEST_F(SQLSortOrderTest, SortedAndGroupedResultsAreSQLites) {
    struct Case {
        std::string Engine;
        std::string Sqlite;  // empty: the same text
        bool Ordered;
    };
    const std::vector<Case> cases = {
        {"SELECT id, d FROM t ORDER BY d, id", "", true},
        {"SELECT id, d FROM t ORDER BY d DESC, id DESC", "", true},
        {"SELECT d, g, id FROM t ORDER BY d DESC, g, id", "", true},
        {"SELECT id, g FROM t ORDER BY 2, 1", "", true},
        {"SELECT id + 1, d FROM t ORDER BY d, id", "", true},
        {"SELECT id FROM t ORDER BY d, g DESC, id", "", true},
        {"SELECT id, d FROM t WHERE id < 0 ORDER BY d", "", true},
        {"SELECT TOP 7 id, d FROM t ORDER BY d DESC, id", "SELECT id, d FROM t ORDER BY d DESC, id LIMIT 7", true},
        {"SELECT DISTINCT g FROM t ORDER BY g", "", true},
        {"SELECT DISTINCT g, d FROM t ORDER BY d DESC, g", "", true},
        {"SELECT g, COUNT(*), SUM(id) FROM t GROUP BY g", "", false},
        {"SELECT g, COUNT(*), SUM(id), MIN(d), MAX(d) FROM t GROUP BY g ORDER BY g", "", true},
        {"SELECT g, COUNT(d), SUM(d) FROM t GROUP BY g ORDER BY 2 DESC, g", "", true},
        {"SELECT g, COUNT(*) FROM t GROUP BY g HAVING COUNT(*) > 30", "", false},
        {"SELECT g, d, COUNT(*) FROM t GROUP BY g, d ORDER BY g, d", "", true},
        {"SELECT COUNT(*), SUM(d) FROM t WHERE id < 0", "", true},
        {"SELECT g, COUNT(*) FROM t WHERE id < 0 GROUP BY g HAVING COUNT(*) > 0", "", true},
    };
    for (const Case& c : cases) {
        const Outcome engine = engine_->Run(c.Engine);
        const Outcome reference = sqlite_->Run(c.Sqlite.empty() ? c.Engine : c.Sqlite);
        const std::string difference = Difference(engine, reference, c.Ordered);
        EXPECT_TRUE(difference.empty()) << c.Engine << "\n" << difference;
    }
}

// Rows that tie on every ordered column may come in any order; the ordered columns come in
// SQLite's sequence and the rows are the same.
TEST_F(SQLSortOrderTest, TiesKeepTheOrderOfTheOrderedColumns) {
    for (const std::string sql : {"SELECT d, id FROM t ORDER BY d", "SELECT d, g, id FROM t ORDER BY d DESC, g",
                                  "SELECT g, id FROM t ORDER BY g DESC"}) {
        const Outcome engine = engine_->Run(sql);
        const Outcome reference = sqlite_->Run(sql);
        ASSERT_TRUE(engine.Ok) << sql << ": " << engine.Error;
        const std::size_t width = sql.find("d DESC, g") != std::string::npos ? 2 : 1;
        Outcome engineKeys = engine, referenceKeys = reference;
        engineKeys.Rows = Leading(engine.Rows, width);
        referenceKeys.Rows = Leading(reference.Rows, width);
        EXPECT_EQ(Difference(engineKeys, referenceKeys, true), "") << sql;
        EXPECT_EQ(Difference(engine, reference, false), "") << sql;
    }
}

// Text orders and groups by the engine's collation (case first compared apart, NOCASE not):
// sorting the filled result of t must give exactly what u's index gives for the same rows.
TEST_F(SQLSortOrderTest, TextOrderAndGroupsAreTheIndexes) {
    const std::vector<std::string> queries = {
        "SELECT s, id FROM {} ORDER BY s, id",
        "SELECT s, id FROM {} ORDER BY s DESC, id",
        "SELECT s, id FROM {} ORDER BY s NOCASE, id",
        "SELECT s, COUNT(*), SUM(id) FROM {} GROUP BY s",
        "SELECT g, s, COUNT(*) FROM {} GROUP BY g, s",
        "SELECT DISTINCT s FROM {} ORDER BY s",
        "SELECT TOP 5 s, id FROM {} ORDER BY s DESC, id",
    };
    for (const std::string& query : queries) {
        auto on = [&](const std::string& table) {
            std::string sql = query;
            sql.replace(sql.find("{}"), 2, table);
            return sql;
        };
        const Outcome sorted = engine_->Run(on("t"));
        const Outcome indexed = engine_->Run(on("u"));
        ASSERT_TRUE(indexed.Ok) << on("u") << ": " << indexed.Error;
        ASSERT_FALSE(indexed.Rows.empty()) << on("u");
        EXPECT_EQ(Difference(sorted, indexed, true), "") << on("t");
    }
}

}  // namespace
