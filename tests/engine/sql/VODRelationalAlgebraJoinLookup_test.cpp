// The join's lookups through a hash of the lookup side, against its lookups through a filter
// on the lookup cursor (the test driver evaluates that filter record by record with the SQL
// engine's own comparison): every join kind must give the same rows both ways, with NULL
// join values, duplicates on both sides, integer against floating keys, texts that differ
// only in case, empty sides, filters on either side and conditions of an outer join's ON
// clause. Join columns that cannot be hashed (BLOBs) and lookup sides too large for the
// memory limit keep the filter search.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "OperatorTestDriver.h"
#include "VODLexer.h"
#include "VODRelationalAlgebraJoin.h"

namespace {

using namespace opdriver;

using TRows = std::vector<std::string>;

// L and R share their shape: an integer key K, a text key NAME and a value.
//  - L: K 1, 2, 2, NULL, 5, 7, 8 with names in several cases;
//  - R: duplicates of 2 and 5, a NULL key, keys 3 and 9 that L lacks;
//  - D: K as a floating number (2.0, 2.5, 5.0, -0.0, NULL), for integer against float;
//  - S: K as a small integer and NAME as fixed-width text, for mixed integer and text types;
//  - C: K as currency, a type the hash leaves to the filter search; E: empty;
//  - ONE: a single row; RI: R's rows with an index on K;
//  - W1, W2: wide text keys, and K as a signed byte and as an unsigned word.
struct Tables {
    Tables() {
        const std::vector<TACRAOFieldDesc> shape = {{"K", aftInteger, 0}, {"NAME", aftString, 10}, {"V", aftInteger, 0}};
        db().AddTable("L", shape,
                      {{1LL, "abc", 10LL},
                       {2LL, "ABC", 20LL},
                       {2LL, "Abc", 21LL},
                       {nullptr, "abc", 30LL},
                       {5LL, "x", 50LL},
                       {7LL, nullptr, 70LL},
                       {8LL, "zz", 80LL}});
        db().AddTable("R", shape,
                      {{2LL, "abc", 200LL},
                       {2LL, "ABC", 201LL},
                       {5LL, "x", 500LL},
                       {5LL, "X", 501LL},
                       {5LL, "x", 502LL},
                       {nullptr, "zz", 600LL},
                       {3LL, "Abc", 300LL},
                       {9LL, nullptr, 900LL},
                       {0LL, "abc ", 0LL}});
        db().AddTable("D", {{"K", aftDouble, 0}, {"V", aftInteger, 0}},
                      {{"2", 1LL}, {"2.5", 2LL}, {"5", 3LL}, {"-0", 4LL}, {nullptr, 5LL}, {"5", 6LL}});
        db().AddTable("S", {{"K", aftSmallint, 0}, {"NAME", aftChar, 10}, {"V", aftInteger, 0}},
                      {{2LL, "abc", 1LL}, {5LL, "X", 2LL}, {0LL, "zz", 3LL}, {nullptr, "ABC", 4LL}});
        db().AddTable("C", {{"K", aftCurrency, 0}, {"V", aftInteger, 0}}, {{2LL, 1LL}, {5LL, 2LL}, {nullptr, 3LL}});
        db().AddTable("E", shape, {});
        db().AddTable("ONE", shape, {{2LL, "abc", 1LL}});
        const std::vector<TACRAOFieldDesc> wide = {{"K", aftShortint, 0}, {"NAME", aftWideString, 10}, {"V", aftInteger, 0}};
        db().AddTable("W1", wide, {{-1LL, "abc", 1LL}, {2LL, "ABC", 2LL}, {5LL, "x", 3LL}, {nullptr, nullptr, 4LL}});
        db().AddTable("W2", {{"K", aftWord, 0}, {"NAME", aftWideString, 10}, {"V", aftInteger, 0}},
                      {{2LL, "abc", 10LL}, {5LL, "x", 20LL}, {5LL, "X", 30LL}, {65535LL, "abc", 40LL}});
        db().AddTable("RI", shape, {}, {{"BY_K", "K", "", ""}}).Rows = db().Find("R")->Rows;
    }
    TDatabase& db() { return scope.db; }
    std::unique_ptr<TACRAOTable> Scan(const std::string& table) {
        return std::make_unique<TACRAOTable>("DB", "S", table, table, "", nullptr, false, false);
    }
    TFactoryScope scope;
};

TACRSelectListItem Item(const std::string& qualified) {
    TACRSelectListItem item;
    const auto dot = qualified.find('.');
    item.TableName = qualified.substr(0, dot);
    item.ColumnName = qualified.substr(dot + 1);
    return item;
}

TACRFields Fields(const std::vector<std::string>& columns) {
    TACRFields fields;
    for (const std::string& c : columns) fields.Append(Item(c));
    return fields;
}

std::unique_ptr<TACRSQLExpression> Condition(const std::string& text) {
    TACRLexer lexer(text, nullptr);
    lexer.GetNextCommand();
    auto e = std::make_unique<TACRSQLExpression>();
    e->ParseForBooleanExpression(&lexer);
    e->Lexer = nullptr;
    return e;
}

struct TCase {
    const char* Name;
    TACRJoinType Type;
    const char* LeftTable;
    const char* RightTable;
    std::vector<std::string> LeftColumns, RightColumns;
    std::vector<std::string> Select;
    std::string On = "", Where = "";
};

// Runs one join with the given memory limit for the hash (0: filter search only); the rows
// sorted, and whether the hash was used.
TRows RunJoin(const TCase& c, std::int64_t hashLimit, bool& hashed) {
    Tables t;
    TACRFields left = Fields(c.LeftColumns), right = Fields(c.RightColumns);
    auto join = std::make_unique<TACRAOJoin>(t.Scan(c.LeftTable), t.Scan(c.RightTable), c.Type, false, &left, &right);
    if (!c.On.empty()) {
        auto on = Condition(c.On);
        join->ApplyJoinCondition(*on);
    }
    if (!c.Where.empty()) {
        auto where = Condition(c.Where);
        where->ApplyFilterParts(join.get(), false);
    }
    TACRFields items = Fields(c.Select);
    join->SetResultFields(items, items.Count() - 1, false);
    join->HashLookupLimit = hashLimit;
    join->LockTable();
    join->Execute(true);
    join->UnlockTable();
    hashed = join->HashLookupUsed;
    TRows rows = Driver(join->GetResultDataset()).Rows();
    std::sort(rows.begin(), rows.end());
    return rows;
}

const std::vector<TACRJoinType> kKinds = {ajtInner, ajtLeftOuter, ajtRightOuter, ajtFullOuter};

const char* KindName(TACRJoinType type) {
    switch (type) {
        case ajtInner: return "inner";
        case ajtLeftOuter: return "left";
        case ajtRightOuter: return "right";
        case ajtFullOuter: return "full";
        default: return "cross";
    }
}

// Each case runs as every join kind, and with its sides swapped, so that both tables serve
// as the lookup side.
const std::vector<TCase>& Cases() {
    static const std::vector<TCase> cases = {
        {"integer keys with NULLs and duplicates", ajtInner, "L", "R", {"L.K"}, {"R.K"},
         {"L.K", "L.V", "R.K", "R.V"}},
        {"text keys differing in case", ajtInner, "L", "R", {"L.NAME"}, {"R.NAME"},
         {"L.NAME", "L.V", "R.NAME", "R.V"}},
        {"two key columns", ajtInner, "L", "R", {"L.K", "L.NAME"}, {"R.K", "R.NAME"}, {"L.V", "R.V"}},
        {"integer against floating keys", ajtInner, "L", "D", {"L.K"}, {"D.K"}, {"L.K", "L.V", "D.K", "D.V"}},
        {"integer against small integer, varchar against char", ajtInner, "L", "S", {"L.K", "L.NAME"},
         {"S.K", "S.NAME"}, {"L.V", "S.V"}},
        {"varchar against char alone", ajtInner, "R", "S", {"R.NAME"}, {"S.NAME"}, {"R.V", "S.V"}},
        {"wide text keys", ajtInner, "W1", "W2", {"W1.NAME"}, {"W2.NAME"}, {"W1.V", "W2.V"}},
        {"an empty side", ajtInner, "L", "E", {"L.K"}, {"E.K"}, {"L.V", "E.V"}},
        {"a filter on one side", ajtInner, "L", "R", {"L.K"}, {"R.K"}, {"L.V", "R.V"}, "", "R.V > 200"},
        {"a filter on both sides", ajtInner, "L", "R", {"L.K"}, {"R.K"}, {"L.V", "R.V"}, "", "R.V > L.V + 480"},
        {"ON conditions beyond the keys", ajtInner, "L", "R", {"L.K"}, {"R.K"}, {"L.V", "R.V"},
         "R.NAME = L.NAME AND R.V <> 501"},
        {"an anti join through WHERE", ajtInner, "L", "R", {"L.K"}, {"R.K"}, {"L.V", "R.V"}, "", "R.K IS NULL"},
    };
    return cases;
}

TEST(JoinLookup, HashLookupsGiveTheRowsOfTheFilterSearch) {
    for (const TCase& base : Cases())
        for (TACRJoinType type : kKinds)
            for (bool swapped : {false, true}) {
                TCase c = base;
                c.Type = type;
                if (swapped) {
                    std::swap(c.LeftTable, c.RightTable);
                    std::swap(c.LeftColumns, c.RightColumns);
                }
                // A WHERE condition of an outer join that names only the inner side would turn
                // it into another join; both ways must still agree.
                bool hashed = false, filtered = true;
                const TRows byHash = RunJoin(c, std::int64_t{1} << 20, hashed);
                const TRows bySearch = RunJoin(c, 0, filtered);
                const std::string label = std::string(base.Name) + ", " + KindName(type) + (swapped ? ", swapped" : "");
                EXPECT_TRUE(hashed) << label;
                EXPECT_FALSE(filtered) << label;
                EXPECT_EQ(byHash, bySearch) << label;
            }
}

// What the two ways agree on is also what SQL says: NULL keys never match, texts match only
// in the same case, 2 equals 2.0 and 0 equals -0.0, and duplicates pair up each with each.
TEST(JoinLookup, HashLookupsFollowSQLEquality) {
    bool hashed = false;
    EXPECT_EQ(RunJoin({"", ajtInner, "L", "R", {"L.K"}, {"R.K"}, {"L.V", "R.V"}}, 1 << 20, hashed),
              (TRows{"20|200", "20|201", "21|200", "21|201", "50|500", "50|501", "50|502"}));
    EXPECT_TRUE(hashed);
    EXPECT_EQ(RunJoin({"", ajtInner, "L", "R", {"L.NAME"}, {"R.NAME"}, {"L.V", "R.V"}}, 1 << 20, hashed),
              (TRows{"10|200", "20|201", "21|300", "30|200", "50|500", "50|502", "80|600"}));
    EXPECT_EQ(RunJoin({"", ajtInner, "R", "D", {"R.K"}, {"D.K"}, {"R.V", "D.V"}}, 1 << 20, hashed),
              (TRows{"0|4", "200|1", "201|1", "500|3", "500|6", "501|3", "501|6", "502|3", "502|6"}));
    EXPECT_TRUE(hashed);
    EXPECT_EQ(RunJoin({"", ajtLeftOuter, "L", "E", {"L.K"}, {"E.K"}, {"L.V", "E.V"}}, 1 << 20, hashed).size(), 7u);
    EXPECT_EQ(RunJoin({"", ajtFullOuter, "E", "R", {"E.K"}, {"R.K"}, {"E.V", "R.V"}}, 1 << 20, hashed).size(), 9u);
}

// A join column the hash does not take (currency here, BLOBs, dates) keeps the filter search;
// so do an indexed lookup side much larger than the scan side, and a lookup side past the
// memory limit, also when the limit is only found passed while the rows are being read.
TEST(JoinLookup, UnhashableColumnsAndLargeSidesKeepTheFilterSearch) {
    bool hashed = true;
    const TCase currency{"", ajtLeftOuter, "L", "C", {"L.K"}, {"C.K"}, {"L.V", "C.V"}};
    EXPECT_EQ(RunJoin(currency, 1 << 20, hashed),
              (TRows{"10|NULL", "20|1", "21|1", "30|NULL", "50|2", "70|NULL", "80|NULL"}));
    EXPECT_FALSE(hashed);
    bool filtered = true;
    // Texts of two widths, and integer types whose common type cannot hold both (a signed byte
    // looked up for an unsigned word meets it as a word; the other way round they meet as a
    // 32-bit integer and are hashed).
    for (const TCase& mixed : {TCase{"", ajtLeftOuter, "L", "W1", {"L.NAME"}, {"W1.NAME"}, {"L.V", "W1.V"}},
                               TCase{"", ajtRightOuter, "W1", "W2", {"W1.K"}, {"W2.K"}, {"W1.V", "W2.V"}}}) {
        const TRows rows = RunJoin(mixed, 1 << 20, hashed);
        EXPECT_FALSE(hashed) << mixed.LeftColumns[0];
        EXPECT_EQ(rows, RunJoin(mixed, 0, filtered)) << mixed.LeftColumns[0];
    }
    const TCase widened{"", ajtLeftOuter, "W1", "W2", {"W1.K"}, {"W2.K"}, {"W1.V", "W2.V"}};
    EXPECT_EQ(RunJoin(widened, 1 << 20, hashed), (TRows{"1|NULL", "2|10", "3|20", "3|30", "4|NULL"}));
    EXPECT_TRUE(hashed);

    // A few scan records keep their index searches into a larger indexed side; without the
    // index the side is hashed, also for a single scan record.
    const TCase few{"", ajtLeftOuter, "ONE", "RI", {"ONE.K"}, {"RI.K"}, {"ONE.V", "RI.V"}};
    EXPECT_EQ(RunJoin(few, 1 << 20, hashed), (TRows{"1|200", "1|201"}));
    EXPECT_FALSE(hashed);
    EXPECT_EQ(RunJoin({"", ajtLeftOuter, "ONE", "R", {"ONE.K"}, {"R.K"}, {"ONE.V", "R.V"}}, 1 << 20, hashed),
              (TRows{"1|200", "1|201"}));
    EXPECT_TRUE(hashed);

    const TCase large{"", ajtFullOuter, "L", "R", {"L.NAME"}, {"R.NAME"}, {"L.V", "R.V", "R.NAME"}};
    const TRows expected = RunJoin(large, 0, filtered);
    // Below the cells' own size no reading starts; just above it the texts pass the limit.
    for (std::int64_t limit : {std::int64_t{100}, std::int64_t{9 * 3 * static_cast<std::int64_t>(sizeof(TACRVariant)) + 40}}) {
        EXPECT_EQ(RunJoin(large, limit, hashed), expected) << limit;
        EXPECT_FALSE(hashed) << limit;
    }
}

// The lookup side may be another join's finished result, whose columns outside its select
// list can no longer be read: the hash takes the readable ones, and the rows still agree.
TEST(JoinLookup, AJoinOverAJoinHashesTheInnerResult) {
    for (TACRJoinType outerType : {ajtRightOuter, ajtFullOuter}) {
        TRows rows[2];
        bool hashed[2] = {false, true};
        for (int way = 0; way < 2; ++way) {
            Tables t;
            TACRFields il = Fields({"L.K"}), ir = Fields({"R.K"});
            auto inner = std::make_unique<TACRAOJoin>(t.Scan("L"), t.Scan("R"), ajtLeftOuter, false, &il, &ir);
            inner->HashLookupLimit = way == 0 ? std::int64_t{1} << 20 : 0;
            TACRFields ol = Fields({"R.NAME"}), orr = Fields({"S.NAME"});
            TACRAOJoin outer(std::move(inner), t.Scan("S"), outerType, false, &ol, &orr);
            outer.HashLookupLimit = way == 0 ? std::int64_t{1} << 20 : 0;
            TACRFields items = Fields({"L.V", "R.V", "R.NAME", "S.V"});
            outer.SetResultFields(items, items.Count() - 1, false);
            outer.LockTable();
            outer.Execute(true);
            outer.UnlockTable();
            hashed[way] = outer.HashLookupUsed;
            rows[way] = Driver(outer.GetResultDataset()).Rows();
            std::sort(rows[way].begin(), rows[way].end());
        }
        EXPECT_TRUE(hashed[0]) << KindName(outerType);
        EXPECT_FALSE(hashed[1]) << KindName(outerType);
        EXPECT_EQ(rows[0], rows[1]) << KindName(outerType);
        EXPECT_FALSE(rows[0].empty()) << KindName(outerType);
    }
}

}  // namespace
