// BETWEEN on an indexed column is served as an index range (its two bounds on one index).
// What the range gives must be what the row-by-row filter gives: checked against SQLite on
// the same rows, and against a twin table without indexes where the dialects differ (a text
// bound on a number column). The rows hold NULLs, negative and fractional numbers, and
// texts that differ only in case (BETWEEN compares texts without regard to case, so the
// SQLite side declares its text column NOCASE).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SqldiffTestSupport.h"

namespace {

using namespace sqldiff;

class SQLBetweenRangeTest : public PairedSidesTest {
protected:
    void SetUp() override {
        OpenSides("BETWEENDB");
        const std::vector<std::string> rows = {
            "1, 5, 1.5, 'alpha'",   "2, -3, -0.25, 'Alpha'", "3, 7, 2.0, 'BETA'",   "4, NULL, NULL, NULL",
            "5, 3, 3.75, 'beta'",   "6, 5, 1.0, 'gamma'",    "7, 10, 2.5, 'Gamma'", "8, 0, 0.0, 'b'",
            "9, 2, NULL, 'B'",      "10, 8, 3.0, 'delta'",   "11, -1, 1.25, 'A'",   "12, 4, 2.25, 'betamax'",
            "13, NULL, 4.0, 'Beta'", "14, 6, -1.5, 'zeta'",  "15, 3, 2.0, 'alpha'"};
        for (const char* table : {"t", "u", "d"}) {
            const bool indexed = std::string(table) != "u";
            Both(std::string("CREATE TABLE ") + table +
                     " (id INTEGER, n INTEGER, f DOUBLE, s VARCHAR(12), PRIMARY KEY (id))",
                 std::string("CREATE TABLE ") + table +
                     " (id INTEGER PRIMARY KEY, n INTEGER, f DOUBLE, s VARCHAR(12) COLLATE NOCASE)");
            for (const std::string& row : rows) Both(std::string("INSERT INTO ") + table + " VALUES (" + row + ")");
            if (!indexed) continue;
            const std::string order = std::string(table) == "d" ? " DESC" : "";
            for (const char* column : {"n", "f"})
                Both(std::string("CREATE INDEX ") + table + "_" + column + " ON " + table + " (" + column + order + ")");
            Both(std::string("CREATE INDEX ") + table + "_s ON " + table + " (s NOCASE" + order + ")",
                 std::string("CREATE INDEX ") + table + "_s ON " + table + " (s" + order + ")");
        }
    }

    // The ids the condition selects from `Table`, in id order.
    std::vector<Row> EngineIds(const std::string& Table, const std::string& Where) {
        const std::string sql = "SELECT id FROM " + Table + " WHERE " + Where + " ORDER BY id";
        const Outcome out = engine_->Run(sql);
        EXPECT_TRUE(out.Ok) << sql << ": " << out.Error;
        return out.Rows;
    }
    std::vector<Row> SqliteIds(const std::string& Where) {
        const Outcome out = sqlite_->Run("SELECT id FROM t WHERE " + Where + " ORDER BY id");
        EXPECT_TRUE(out.Ok) << Where << ": " << out.Error;
        return out.Rows;
    }
};

// Each condition on the ascending indexes (t), the descending ones (d) and no index (u).
TEST_F(SQLBetweenRangeTest, IndexedBetweenGivesTheRowsSQLiteGives) {
    const std::vector<std::string> conditions = {
        "n BETWEEN 3 AND 7",
        "n BETWEEN 7 AND 3",                  // reversed bounds: nothing
        "n BETWEEN 5 AND 5",
        "n BETWEEN -100 AND 100",             // every row but the NULLs
        "n BETWEEN 2.5 AND 6",                // a bound an integer cannot hold
        "n BETWEEN 2.0 AND 6.0",              // float bounds an integer holds
        "n BETWEEN 3 AND 4000000000",         // a bound beyond 32 bits
        "n BETWEEN NULL AND 5",
        "n BETWEEN 1 AND NULL",
        "n NOT BETWEEN 3 AND 7",
        "n BETWEEN 2 AND 8 AND n <> 5",
        "n BETWEEN 0 AND 10 AND f BETWEEN 1 AND 2.5",
        "n BETWEEN 3 AND 7 OR n BETWEEN -3 AND -1",
        "f BETWEEN 1.25 AND 2.5",
        "f BETWEEN 1 AND 3",                  // integer bounds on a float column
        "f BETWEEN -1 AND -0.25",
        "s BETWEEN 'alpha' AND 'BETA'",       // case does not matter
        "s BETWEEN 'B' AND 'b'",
        "s BETWEEN 'beta' AND 'betamax'",
        "s BETWEEN 'Beta' AND 'alpha'",       // reversed
        "s BETWEEN 'a' AND 'zzzzzzzzzzzzzzzzzz'",  // a bound longer than the column
        "s BETWEEN 'c' AND 'h' AND n > 4",
    };
    for (const std::string& where : conditions) {
        const std::vector<Row> expected = SqliteIds(where);
        for (const char* table : {"t", "d", "u"})
            EXPECT_EQ(EngineIds(table, where), expected) << table << ": " << where;
    }
}

// Where the dialects differ (a text bound on a number column), the index must still give
// what the filter gives.
TEST_F(SQLBetweenRangeTest, IndexedBetweenWithMixedTypesGivesTheFilteredRows) {
    for (const std::string where : {"n BETWEEN '3' AND '7'", "n BETWEEN 3 AND '7'", "f BETWEEN '1.5' AND 3",
                                    "s BETWEEN 1 AND 'c'"}) {
        const std::vector<Row> filtered = EngineIds("u", where);
        EXPECT_EQ(EngineIds("t", where), filtered) << where;
        EXPECT_EQ(EngineIds("d", where), filtered) << where;
    }
}

// One prepared query re-executed with new bounds, NULL and fractional ones among them.
TEST_F(SQLBetweenRangeTest, PreparedBetweenFollowsItsParameters) {
    TACRQuery query(nullptr);
    query.SetDatabaseName("BETWEENDB");
    query.SQL().SetText("SELECT id FROM t WHERE n BETWEEN :lo AND :hi ORDER BY id");
    query.Prepare();
    struct Case {
        const char* Low;
        const char* High;
    };
    for (const Case& c : std::vector<Case>{{"3", "7"}, {"7", "3"}, {"NULL", "7"}, {"2.5", "6"}, {"-3", "0"}, {"3", "NULL"}, {"0", "10"}}) {
        auto bind = [&](const char* Name, const std::string& Value) {
            vcl::TParam* param = query.ParamByName(Name);
            if (Value == "NULL") {
                param->DataType = vcl::ftInteger;
                param->Clear();
            } else if (Value.find('.') != std::string::npos) {
                param->SetAsFloat(std::stod(Value));
            } else {
                param->SetAsLargeInt(std::stoll(Value));
            }
        };
        bind("lo", c.Low);
        bind("hi", c.High);
        query.Close();
        query.Open();
        std::vector<Row> got;
        for (query.First(); !query.Eof(); query.Next()) got.push_back({std::to_string(query.Fields()[0]->AsLargeInt())});
        const std::string where = std::string("n BETWEEN ") + c.Low + " AND " + c.High;
        EXPECT_EQ(got, SqliteIds(where)) << where;
    }
    query.Close();
    query.UnPrepare();
}

}  // namespace
