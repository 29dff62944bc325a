// The query operators over the test driver's datasets: the table scan's choice between
// serving its source and copying it, materialisation with DISTINCT, TOP and ORDER BY,
// SELECT ... INTO, re-execution with new parameter values, and the result-field rules.
#include "VODRelationalAlgebra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OperatorTestDriver.h"
#include "TestSupport.h"
#include "VODConst.h"
#include "VODLexer.h"

namespace {

using namespace opdriver;
using testsupport::Raised;

using TRows = std::vector<std::string>;

// T(A Integer, B String 10, C Integer) with an index on A; U the same rows without index.
struct Fixture {
    // The rows are stored in the order 3, 1, 5, 2, 4 of A, so natural order and sorted order
    // cannot be confused. C is 1 for 3, 5, 4 and 2 for 1 and 2. The only index is ascending on A
    // of T, and it decides which orders can be served without a copy.
    Fixture() {
        const std::vector<TACRAOFieldDesc> fields = {{"A", aftInteger, 0}, {"B", aftString, 10}, {"C", aftInteger, 0}};
        const std::vector<TRow> rows = {{3LL, std::string("c"), 1LL}, {1LL, std::string("a"), 2LL},
                                        {5LL, std::string("e"), 1LL}, {2LL, std::string("b"), 2LL},
                                        {4LL, std::string("d"), 1LL}};
        scope.db.AddTable("T", fields, rows, {{"IDX_A", "A", "", ""}});
        scope.db.AddTable("U", fields, rows);
    }
    // Opens a table by name; the empty text after the alias is where a sub-query would go. live
    // asks for the source itself as the result, which the scan grants only if nothing forces a
    // copy.
    std::unique_ptr<TACRAOTable> Scan(const std::string& table, bool live, const std::string& alias = "") {
        return std::make_unique<TACRAOTable>("DB", "S", table, alias, "", nullptr, false, live);
    }
    TDatabase& db() { return scope.db; }
    TFactoryScope scope;
};

// A select list of plain columns, each "name" or "name AS pseudonym".
TACRFields Columns(const std::vector<std::string>& columns) {
    // The separator is matched exactly, in capitals and with a space on each side. "ID AS Ident"
    // gives the column ID and the pseudonym Ident. Without it find returns npos, and substr(0,
    // npos) keeps the whole text as the column name.
    TACRFields items;
    for (const std::string& c : columns) {
        TACRSelectListItem item;
        const auto as = c.find(" AS ");
        item.ColumnName = c.substr(0, as);
        if (as != std::string::npos) item.Pseudonym = c.substr(as + 4);
        item.AllColumns = item.ColumnName == "*";
        items.Append(item);
    }
    return items;
}

// The operator expects the index of the last item, one less than the count.
void Select(TACRAO& op, const std::vector<std::string>& columns, bool distinct = false) {
    TACRFields items = Columns(columns);
    op.SetResultFields(items, items.Count() - 1, distinct);
}

TACRSortSpecification By(const std::string& column, bool desc = false) {
    TACRSortSpecification s;
    s.ColumnName = column;
    s.Descending = desc;
    return s;
}

// Passes the index of the last item and then the number of items: one column gives 0 and 1. The
// empty text is the place of an index name, which is the other way to ask for an order and is used
// with an empty list.
void OrderBy(TACRAO& op, const std::vector<TACRSortSpecification>& items) {
    op.SetOrderBy(items, static_cast<std::int32_t>(items.size()) - 1, static_cast<std::int32_t>(items.size()), "");
}

// Parses a condition and cuts its link to the lexer, which is a local and ends here. params may be
// null when the text has no parameters.
std::unique_ptr<TACRSQLExpression> Condition(const std::string& text, const TACRSQLParams* params = nullptr) {
    TACRLexer lexer(text, params);
    lexer.GetNextCommand();
    auto e = std::make_unique<TACRSQLExpression>();
    e->ParseForBooleanExpression(&lexer);
    e->Lexer = nullptr;
    return e;
}

// Reads the rows in the order the result has them. The tests rely on this and sort only where the
// order is open.
TRows Result(TACRAO& op) { return Driver(op.GetResultDataset()).Rows(); }

// ---- Serving the source or copying it ----

TEST(TableScan, ALiveScanServesTheSourceProjectedFilteredAndInIndexOrder) {
    Fixture f;
    auto scan = f.Scan("T", true);
    // Kept to compare with the result after the execution, where identity is the proof that
    // nothing was copied.
    TACRAODataset* source = scan->SourceDataset;
    Select(*scan, {"B", "A"});
    scan->SetFilter(Condition("A > 1"));
    OrderBy(*scan, {By("A")});
    scan->LockTable();
    EXPECT_EQ(f.db().Locks["T"], 1);
    scan->Execute(true);

    EXPECT_EQ(scan->GetResultDataset(), source);  // the source itself, nothing copied
    EXPECT_TRUE(scan->ResultIsSource);
    EXPECT_EQ(f.db().TablesCreated, 0);
    EXPECT_EQ(Driver(source).GetIndexName(), "IDX_A");
    EXPECT_NE(Driver(source).GetSQLFilter(), nullptr);
    EXPECT_EQ(Driver(source).FieldNames(), (TRows{"B", "A"}));
    // The filter drops A = 1 and the index brings the rest in ascending order, although the table
    // stores them as 3, 1, 5, 2, 4.
    EXPECT_EQ(Result(*scan), (TRows{"b|2", "c|3", "d|4", "e|5"}));
    // The columns read through the operator are the source's, by their own numbers.
    TACRVariant v;
    // Number 0 is A, the first column of the table, even though the select list puts B first.
    // First moves to the first record that passes the filter in index order, where A is 2.
    scan->First();
    scan->GetFieldValue(v, 0, false, true);
    EXPECT_EQ(CellText(v), "2");
    scan->UnlockTable();
    EXPECT_EQ(f.db().Locks["T"], 0);
}

TEST(TableScan, WithoutAFittingIndexOrWithoutLiveRequestTheResultIsACopy) {
    struct Case {
        const char* table;
        bool live;
    };
    // Two separate reasons for a copy: U is requested live but has no index for the order, and T
    // has an index on A but no live request. Both must give the same rows in descending order.
    for (const Case& c : {Case{"U", true}, Case{"T", false}}) {
        Fixture f;
        auto scan = f.Scan(c.table, c.live);
        Select(*scan, {"A"});
        scan->SetFilter(Condition("A > 1"));
        OrderBy(*scan, {By("A", true)});
        scan->Execute(true);
        EXPECT_FALSE(scan->ResultIsSource) << c.table;
        // After such an execution the source pointer is null, so anything needed from the source
        // has to be read before Execute.
        EXPECT_EQ(scan->SourceDataset, nullptr) << "the source is freed after a copy without parameters";
        EXPECT_EQ(f.db().TablesCreated, 1) << c.table;
        EXPECT_EQ(Result(*scan), (TRows{"5", "4", "3", "2"})) << c.table;
        EXPECT_EQ(Driver(scan->GetResultDataset()).FieldNames(), (TRows{"A"}));
    }
}

// One trigger at a time over a live, otherwise servable scan of T ordered by A.
TEST(TableScan, TheDecisionBetweenServingAndCopying) {
    // setup receives the empty pointer and creates the scan itself, because the scan must be
    // opened in the database of its own case. topLevel is the argument of Execute and is true
    // unless a case says otherwise.
    struct Case {
        const char* name;
        bool copies;
        std::function<void(Fixture&, std::unique_ptr<TACRAOTable>&)> setup;
        bool topLevel = true;
    };
    auto plain = [](Fixture& f, std::unique_ptr<TACRAOTable>& s, bool live) {
        s = f.Scan("T", live);
        Select(*s, {"A", "B"});
    };
    // Each case adds one thing to the servable scan. TOP 10 over five rows drops nothing and still
    // forces a copy, so the clause decides and not its effect. Ordering by A downwards copies
    // because IDX_A is ascending, and a scan below the top may serve its source without a live
    // request.
    const std::vector<Case> cases = {
        {"nothing forces a copy", false, [&](Fixture& f, auto& s) { plain(f, s, true); }},
        {"not live at top level", true, [&](Fixture& f, auto& s) { plain(f, s, false); }},
        {"not live below the top", false, [&](Fixture& f, auto& s) { plain(f, s, false); }, false},
        {"TOP", true, [&](Fixture& f, auto& s) { plain(f, s, true); s->SetTopRowCount(-1, 10); }},
        {"a column selected twice", true, [&](Fixture& f, auto& s) { s = f.Scan("T", true); Select(*s, {"A", "B", "C", "A"}); }},
        {"DISTINCT", true, [&](Fixture& f, auto& s) { s = f.Scan("T", true); Select(*s, {"A"}, true); }},
        {"INTO", true, [&](Fixture& f, auto& s) { plain(f, s, true); s->SetResultTable(false, "OUT", "DB"); }},
        {"order by an index", false, [&](Fixture& f, auto& s) { plain(f, s, true); OrderBy(*s, {By("A")}); }},
        {"order without an index", true, [&](Fixture& f, auto& s) { plain(f, s, true); OrderBy(*s, {By("B")}); }},
        {"order the index does not give", true, [&](Fixture& f, auto& s) { plain(f, s, true); OrderBy(*s, {By("A", true)}); }},
        {"a filter on a table", false, [&](Fixture& f, auto& s) { plain(f, s, true); s->SetFilter(Condition("A > 2")); }},
    };
    for (const Case& c : cases) {
        Fixture f;
        std::unique_ptr<TACRAOTable> scan;
        c.setup(f, scan);
        TACRAODataset* source = scan->SourceDataset;
        scan->Execute(c.topLevel);
        // The result differs from the source exactly when a copy is expected; the number of tables
        // created confirms it from the side of the database.
        EXPECT_EQ(scan->GetResultDataset() != source, c.copies) << c.name;
        EXPECT_EQ(f.db().TablesCreated, c.copies ? 1 : 0) << c.name;
    }
}

TEST(TableScan, ASubQueryIsCopiedWhenFilteredOrOrdered) {
    for (int order = 0; order < 2; ++order) {
        Fixture f;
        // Makes the driver answer this query text with the rows of U. The text must match the one
        // given to the scan below.
        f.db().Queries["SELECT * FROM T"] = "U";
        auto sub = std::make_unique<TACRAOTable>("DB", "S", "", "Q", "SELECT * FROM T", nullptr, false, true);
        // The live request is handed on to the query's dataset, yet it does not spare the copy: a
        // filter alone, or an order alone, is enough to force one here. With a table, the same
        // filter would be served from the source.
        EXPECT_TRUE(Driver(sub->SourceDataset).RequestLive);
        Select(*sub, {"A"});
        // The ordered round returns all five rows sorted. The filtered round keeps 1 and 2, which
        // is also their natural order in U.
        if (order) OrderBy(*sub, {By("A")});
        else sub->SetFilter(Condition("A < 3"));
        sub->Execute(true);
        EXPECT_EQ(f.db().TablesCreated, 1);
        EXPECT_EQ(Result(*sub), order ? (TRows{"1", "2", "3", "4", "5"}) : (TRows{"1", "2"}));
    }
}

// In a copy, the filter parts that name only the source's fields go to the source cursor;
// what is left is tested row by row.
TEST(TableScan, ACopyMovesTheFilterToTheSourceCursor) {
    Fixture f;
    auto scan = f.Scan("U", false);
    Select(*scan, {"A"});
    // Both parts of the condition name fields of U, so the whole filter can move, though C is not
    // selected. It lets through 3, 5 and 4, and 1 fails on both parts.
    scan->SetFilter(Condition("A > 1 AND C = 1"));
    scan->Execute(true);
    EXPECT_EQ(scan->Filter, nullptr) << "nothing is left for the operator to test";
    EXPECT_EQ(f.db().Reads["U"], 3) << "the operator saw only the rows the source cursor let through";
    EXPECT_EQ(Result(*scan), (TRows{"3", "5", "4"}));
}

TEST(TableScan, OpeningFailuresAreReportedWithEveryDetail) {
    Fixture f;
    // The table is opened in the constructor, so creating the object is enough to fail.
    auto [code, message] = Raised([&] { TACRAOTable("NAVDATA", "S1", "NOPE", "", "", nullptr, false, true); });
    EXPECT_EQ(code, 10303);
    // The text is compared up to and including the line that introduces the error; the 9 is the
    // length of that heading with its line break. What follows is the driver's own message and is
    // checked separately.
    EXPECT_EQ(message.substr(0, message.find("Error: \r\n") + 9),
              "Cannot open table or sub-query. \r\nTableName = NOPE\r\nDatabaseName = NAVDATA\r\nSessionName = S1\r\n"
              "InMemory = 0\r\nQuery SQL: \r\n\r\nError: \r\n");
    EXPECT_NE(message.find("no such table: NOPE"), std::string::npos) << message;

    // The in-memory flag and a sub-query text each lead to a code of their own, so a caller can
    // tell the three kinds of failure apart.
    EXPECT_EQ(Raised([&] { TACRAOTable("MEMORY", "S", "NOPE", "", "", nullptr, true, true); }).first, 11505);
    auto [subCode, subMessage] = Raised([&] { TACRAOTable("DB", "S", "", "", "SELECT 1", nullptr, false, true); });
    EXPECT_EQ(subCode, 11655);
    EXPECT_NE(subMessage.find("Sub-query SQL: \r\nSELECT 1"), std::string::npos) << subMessage;

    auto scan = f.Scan("T", true);
    // The index name is accepted here unchecked and looked up only in Execute, so the error has to
    // be caught there.
    scan->SetOrderBy({}, -1, 0, "IDX_NONE");
    auto [indexCode, indexMessage] = Raised([&] { scan->Execute(true); });
    EXPECT_EQ(indexCode, 11667);
    EXPECT_NE(indexMessage.find("Error - index 'IDX_NONE' does not exist in table 'T'"), std::string::npos);
}

TEST(TableScan, OrderByIndexNameUsesThatIndex) {
    Fixture f;
    auto scan = f.Scan("T", true);
    Select(*scan, {"B"});
    // The name is found regardless of case. The index column A is not selected, and the source is
    // still served directly, in the order of A.
    scan->SetOrderBy({}, -1, 0, "idx_a");
    scan->Execute(true);
    EXPECT_TRUE(scan->ResultIsSource);
    EXPECT_EQ(Result(*scan), (TRows{"a", "b", "c", "d", "e"}));
}

// ---- TOP ----

TEST(Operator, TopKeepsRowsFromTheFirstRowWithAndWithoutOrder) {
    // first counts from 1, and -1 stands for no first row. In natural order, first 3 and count 2
    // skip 3 and 1 and keep 5 and 2; with the order they keep 3 and 4. A count past the end gives
    // what is left, a first row past the end gives nothing, and a count of 0 is a real limit that
    // yields no rows.
    struct Case {
        std::int64_t first, count;
        bool ordered;
        TRows rows;
    };
    // U in natural order: 3 1 5 2 4.
    const std::vector<Case> cases = {
        {3, 2, false, {"5", "2"}}, {3, 2, true, {"3", "4"}}, {-1, 2, false, {"3", "1"}},
        {-1, 2, true, {"1", "2"}}, {-1, 0, false, {}},        {-1, 0, true, {}},
        {4, 10, true, {"4", "5"}}, {9, 1, false, {}},
    };
    for (const Case& c : cases) {
        Fixture f;
        auto scan = f.Scan("U", true);
        Select(*scan, {"A"});
        if (c.ordered) OrderBy(*scan, {By("A")});
        scan->SetTopRowCount(c.first, c.count);
        scan->Execute(true);
        EXPECT_EQ(Result(*scan), c.rows) << c.first << " " << c.count << " " << c.ordered;
    }
}

TEST(Operator, TopWithoutOrderStopsReadingEarly) {
    Fixture f;
    std::vector<TRow> rows;
    for (long long i = 0; i < 1000; ++i) rows.push_back({i, std::string("x"), i % 7});
    f.db().AddTable("BIG", {{"A", aftInteger, 0}, {"B", aftString, 10}, {"C", aftInteger, 0}}, rows);
    for (bool ordered : {false, true}) {
        // The database is shared by both rounds, so the counts of the first one must go before the
        // second starts.
        f.db().Reads.clear();
        auto scan = f.Scan("BIG", false);
        Select(*scan, {"A"});
        // Descending order puts the wanted rows at the very end of the table. All 1000 must
        // therefore be read before the first three are known, whereas without an order the copy
        // can stop after three.
        if (ordered) OrderBy(*scan, {By("A", true)});
        scan->SetTopRowCount(-1, 3);
        scan->Execute(true);
        EXPECT_EQ(Result(*scan), ordered ? (TRows{"999", "998", "997"}) : (TRows{"0", "1", "2"}));
        // Unordered: three rows copied, one more step to see the count reached.
        EXPECT_EQ(f.db().Reads["BIG"], ordered ? 1000 : 3) << ordered;
    }
}

// ---- DISTINCT ----

TEST(Operator, DistinctDropsRepeatedRowsButNotRowsThatOnlyShareAHash) {
    // Pairs of texts whose record hashes collide, found by ref/make_distinct_collisions.py.
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/ref/distinct_collisions.txt");
    // The file holds two texts and their common hash, separated by white space; the hash is in
    // hexadecimal.
    std::string a, b, hash;
    ASSERT_TRUE(in >> a >> b >> hash);
    // The pair really collides in the engine's own record hash.
    auto recordHash = [](const std::string& text) {
        // Computes the hash the way a one-column record gets it: first the hash of the field is
        // added, then the record hash is formed from it.
        TACRRecordComparison rc(1, 0, nullptr);
        TACRVariant v;
        v.SetDataAsString(text);
        rc.AddFieldHash(v, 0);
        rc.CalculateRecordHash();
        return rc.RecordHash;
    };
    // Without a real collision the rest of the test would show nothing, so it stops here if the
    // two hashes differ.
    ASSERT_EQ(recordHash(a), recordHash(b));
    ASSERT_EQ(recordHash(a), std::stoul(hash, nullptr, 16));

    Fixture f;
    // The colliding texts alternate, so each repeat has to be recognised among several kept rows
    // with the same hash. Going by the hash alone would lose the second text. The two NULLs count
    // as equal for DISTINCT, and N is not selected, so its different values do not keep rows
    // apart.
    f.db().AddTable("H", {{"S", aftString, 12}, {"N", aftInteger, 0}},
                    {{a, 1LL}, {b, 2LL}, {a, 3LL}, {b, 4LL}, {nullptr, 5LL}, {nullptr, 6LL}});
    auto scan = f.Scan("H", false);
    Select(*scan, {"S"}, true);
    scan->Execute(true);
    EXPECT_EQ(Result(*scan), (TRows{a, b, "NULL"}));
}

TEST(Operator, DistinctIgnoresTheColumnsAddedForOrderBy) {
    Fixture f;
    auto scan = f.Scan("U", false);
    Select(*scan, {"C"}, true);
    // A is not selected, so it is added as a hidden column for sorting. If it took part in the
    // comparison, all five rows would differ and stay.
    OrderBy(*scan, {By("A")});
    scan->Execute(true);
    // C is 1 for A = 3, 5, 4 and 2 for A = 1, 2: the first row of each value is kept.
    EXPECT_EQ(Result(*scan), (TRows{"2", "1"}));
    EXPECT_EQ(Driver(scan->GetResultDataset()).FieldNames(), (TRows{"C"}));
}

TEST(Operator, DistinctWithTopSkipsRepeatsOfSkippedRows) {
    Fixture f;
    f.db().AddTable("R", {{"V", aftInteger, 0}}, {{1LL}, {1LL}, {2LL}, {1LL}, {3LL}, {2LL}, {4LL}});
    auto scan = f.Scan("R", false);
    Select(*scan, {"V"}, true);
    // The first row and the count apply to distinct rows. The values 1, 1, 2, 1, 3, 2, 4 reduce to
    // 1, 2, 3, 4; the first is skipped and 2 and 3 are kept. The skipped 1 has to be remembered
    // all the same, or its repeat in fourth place would count as a new row.
    scan->SetTopRowCount(2, 2);
    scan->Execute(true);
    EXPECT_EQ(Result(*scan), (TRows{"2", "3"}));
}

TEST(Operator, RecordComparisonRefusesAFieldOutsideItsRange) {
    // Made for two fields, so the valid numbers are 0 and 1; 2 is the first one outside.
    TACRRecordComparison rc(2, 0, nullptr);
    TACRVariant v;
    auto [code, message] = Raised([&] { rc.AddFieldHash(v, 2); });
    EXPECT_EQ(code, 11661);
    EXPECT_NE(message.find("Invalid item number - ItemNo = 2, ItemCount = 2"), std::string::npos);
}

// ---- ORDER BY ----

TEST(Operator, OrderByAColumnThatIsNotSelectedHidesIt) {
    Fixture f;
    auto scan = f.Scan("U", false);
    Select(*scan, {"B"});
    // Both sort columns are hidden. C descending puts A = 1 and 2 (C is 2) before 3, 4 and 5 (C is
    // 1), and A orders the rows within each part. With C ascending, c, d, e would come first.
    OrderBy(*scan, {By("C", true), By("A")});
    scan->Execute(true);
    EXPECT_EQ(Driver(scan->GetResultDataset()).FieldNames(), (TRows{"B"}));
    EXPECT_EQ(Result(*scan), (TRows{"a", "b", "c", "d", "e"}));
}

TEST(Operator, OrderByARenamedColumnOrdersTheResultColumn) {
    Fixture f;
    auto scan = f.Scan("U", false);
    Select(*scan, {"A AS X", "B"});
    // The order names the source column A, while the result calls it X. It must find the selected
    // column under its new name and not add A a second time as a hidden one.
    OrderBy(*scan, {By("A", true)});
    scan->Execute(true);
    EXPECT_EQ(Driver(scan->GetResultDataset()).FieldNames(), (TRows{"X", "B"}));
    EXPECT_EQ(Result(*scan), (TRows{"5|e", "4|d", "3|c", "2|b", "1|a"}));
}

// An ORDER BY number counts from 1, but the message reports it from 0, so column 3 of a list of
// two appears as field 2. The same scan is used after both refusals, which shows that a rejected
// ORDER BY leaves it fit for use; ordering by column 2 then sorts by B.
TEST(Operator, OrderByRefusesUnknownColumnsAndNumbersPastTheSelectList) {
    Fixture f;
    auto scan = f.Scan("U", false);
    Select(*scan, {"A", "B"});
    TACRSortSpecification third;
    third.ColumnNo = 3;
    auto [code, message] = Raised([&] { OrderBy(*scan, {third}); });
    EXPECT_EQ(code, 11666);
    EXPECT_NE(message.find("Invalid field number in ORDER BY clause. FieldNo = 2, number of fields = 2"),
              std::string::npos);
    EXPECT_EQ(Raised([&] { OrderBy(*scan, {By("NOPE")}); }).first, 30195);
    TACRSortSpecification second;
    second.ColumnNo = 2;
    second.Descending = true;
    OrderBy(*scan, {second});
    scan->Execute(true);
    EXPECT_EQ(Result(*scan), (TRows{"5|e", "4|d", "3|c", "2|b", "1|a"}));
}

// The arguments are the fields, then those that are descending, then those compared without case.
// Names are trimmed and turned to upper case, so b in the second list matches B in the first.
// Converting back gives the cleaned form, not the original spelling.
TEST(Operator, IndexListsConvertBothWays) {
    TACRResultIndexLists lists;
    ConvertIndexFieldNamesToLists(" a;B ;c", "b", "A;c", lists);
    EXPECT_EQ(lists.Names, (TRows{"A", "B", "C"}));
    EXPECT_EQ(lists.Directions, (TRows{"ASC", "DESC", "ASC"}));
    EXPECT_EQ(lists.CaseModes, (TRows{"NO_CASE", "CASE", "NO_CASE"}));
    std::string fields, desc, caseIns;
    ConvertListsToIndexFieldNames(fields, desc, caseIns, lists);
    EXPECT_EQ(fields + "/" + desc + "/" + caseIns, "A;B;C/B/A;C");
}

// ---- SELECT ... INTO ----

TEST(Operator, SelectIntoWithOrderByFillsTheNamedTableInOrder) {
    Fixture f;
    auto scan = f.Scan("U", true);
    Select(*scan, {"B", "C"});
    // A is needed only for sorting. The rows are sorted in the temporary table, which has A, and
    // are then written in that order to OUT, which has only B and C.
    OrderBy(*scan, {By("A", true)});
    scan->SetResultTable(false, "OUT", "DB");
    scan->Execute(true);
    EXPECT_EQ(f.db().TablesCreated, 2) << "a temporary table first, then the named one";
    TTable* out = f.db().Find("OUT");
    // Find may return null, so the test must stop before the pointer is used.
    ASSERT_NE(out, nullptr);
    EXPECT_FALSE(out->Temporary);
    ASSERT_EQ(out->Fields.size(), 2u) << "the ORDER BY column stays out of the named table";
    EXPECT_EQ(out->Fields[0].Name + out->Fields[1].Name, "BC");
    EXPECT_EQ(Driver(scan->GetResultDataset()).GetTableName(), "OUT");
    EXPECT_EQ(Result(*scan), (TRows{"e|1", "d|1", "c|1", "b|2", "a|2"}));
    // Without an order the rows go straight into the named table.
    Fixture g;
    // The second fixture has a database of its own, where OUT does not exist yet and the count of
    // created tables starts at zero.
    auto plain = g.Scan("U", true);
    Select(*plain, {"A"});
    plain->SetResultTable(false, "OUT", "DB");
    plain->Execute(true);
    EXPECT_EQ(g.db().TablesCreated, 1);
    EXPECT_EQ(Result(*plain), (TRows{"3", "1", "5", "2", "4"}));
}

// ---- Re-execution with parameters ----

// The same tree runs again after the statement has put new values into its parameter
// nodes; the filter parts moved to the source cursor the first time are not moved again.
TEST(Operator, ReexecutionWithNewParameterValuesReusesTheTree) {
    // The live round serves T through its index and copies nothing; the other round copies U in
    // both executions. The rows must be the same either way.
    for (bool live : {true, false}) {
        Fixture f;
        TACRSQLParams params;
        TACRSQLParam* p = params.AddCreated();
        p->SetName("P");
        p->SetDataAsSignedInt32(3);
        auto scan = f.Scan(live ? "T" : "U", live);
        // Taken before the first execution. Because the filter has a parameter, the source is kept
        // even after a copy, unlike in a copy without parameters, where it is freed.
        TACRAODataset* source = scan->SourceDataset;
        Select(*scan, {"A"});
        OrderBy(*scan, {By("A")});
        scan->SetFilter(Condition("A >= :P", &params));
        scan->Execute(true);
        EXPECT_TRUE(scan->HasParameters);
        ASSERT_EQ(scan->ParamNodes.size(), 1u);
        EXPECT_EQ(Result(*scan), (TRows{"3", "4", "5"})) << live;
        EXPECT_EQ(scan->SourceDataset, source) << "the source stays for the next execution";
        // The address of the moved filter is remembered. The same address after the second run
        // shows that the expression was reused and only the value inside it changed.
        TACRSQLExpression* cursorFilter = Driver(source).GetSQLFilter();
        ASSERT_NE(cursorFilter, nullptr);
        // Read after the first execution, so that the check below sees only what the second one
        // adds.
        const int disabled = Driver(source).DriverCursor()->BitmapDisabled;

        TACRVariant two;
        two.SetDataAsSignedInt32(2);
        // The new value goes straight into the constant node that stands for :P; the text is not
        // parsed again. A >= 2 then lets one more row through than A >= 3.
        static_cast<TACRExprNodeConst*>(scan->ParamNodes[0])->SetDataValue(two);
        scan->Reexecute = true;
        scan->Execute(true);
        EXPECT_EQ(Result(*scan), (TRows{"2", "3", "4", "5"})) << live;
        EXPECT_EQ(Driver(source).GetSQLFilter(), cursorFilter) << "the filter was not moved again";
        EXPECT_EQ(Driver(source).DriverCursor()->BitmapDisabled, disabled + 1);
        // Each execution of the copying round makes a result table of its own, hence two.
        EXPECT_EQ(f.db().TablesCreated, live ? 0 : 2) << live;
    }
}

// ---- Against SQLite ----

// The same SELECT statements as ref/make_operator_reference.py, as operator trees over the
// same table; SQLite's results are the reference. Rows of an unordered DISTINCT are
// compared as sets.
TEST(Operator, ResultsMatchSQLite) {
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/ref/operator_reference.txt");
    std::string line;
    std::vector<TRow> data;
    std::map<std::string, TRows> expected;
    std::string current;
    while (std::getline(in, line)) {
        // The line DATA opens the table rows and a line "CASE name" opens the expected rows of
        // that case; all other lines belong to the last heading seen. A case without rows still
        // gets an entry, so it counts as present below.
        if (line == "DATA") current = "DATA";
        else if (line.rfind("CASE ", 0) == 0) expected[current = line.substr(5)];
        else if (current == "DATA") {
            TRow row;
            std::size_t start = 0;
            // A table row has three cells in the order A, B, C; only the middle one is text. NULL
            // is recognised before the type, so it can stand in each of them.
            for (int i = 0; i < 3; ++i) {
                const std::size_t end = line.find('|', start);
                const std::string cell = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
                if (cell == "NULL") row.push_back(nullptr);
                else if (i == 1) row.push_back(cell);
                else row.push_back(std::stoll(cell));
                // After the third cell end is npos and start wraps round to 0. The loop is over by
                // then, so that value is not used.
                start = end + 1;
            }
            data.push_back(row);
        } else expected[current].push_back(line);
    }
    // Ends the test if the data was not read in full, before results are compared against a
    // shortened table.
    ASSERT_EQ(data.size(), 60u);
    // A negative count means that the case has no TOP, and an empty filter or order likewise
    // leaves the clause out. unordered marks the one kind of case where the order of the rows is
    // not fixed.
    struct Case {
        const char* name;
        std::vector<std::string> columns;
        bool distinct;
        const char* filter;
        std::vector<TACRSortSpecification> order;
        std::int64_t first, count;
        bool unordered = false;
    };
    const std::vector<Case> cases = {
        {"distinct_ordered", {"C"}, true, "", {By("C")}, -2, -1},
        {"filter_order_desc", {"A", "B"}, false, "C = 2", {By("A", true)}, -2, -1},
        {"top_from_row_ordered", {"A"}, false, "A > 10", {By("A")}, 4, 5},
        {"distinct_two_columns", {"B", "C"}, true, "", {By("B"), By("C")}, -2, -1},
        {"order_by_hidden", {"B"}, false, "C IS NULL", {By("A")}, -2, -1},
        {"distinct_unordered", {"C"}, true, "A <= 30", {}, -2, -1, true},
        {"top_natural_order", {"A"}, false, "", {}, 3, 7},
        {"distinct_top_natural", {"B"}, true, "", {}, 2, 2},
        {"two_keys", {"A", "C"}, false, "B = 'BRAVO' AND C >= 1", {By("C", true), By("A")}, -2, -1},
        {"distinct_top_ordered", {"C"}, true, "C IS NOT NULL", {By("C", true)}, 2, 2},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(expected.count(c.name)) << c.name;
        // Each case gets its own database. The scan is declared after it and so is destroyed
        // first.
        TFactoryScope scope;
        scope.db.AddTable("REF", {{"A", aftInteger, 0}, {"B", aftString, 10}, {"C", aftInteger, 0}}, data);
        TACRAOTable scan("DB", "S", "REF", "", "", nullptr, false, false);
        Select(scan, c.columns, c.distinct);
        // Tests the first character: an empty text has nothing to parse and sets no filter.
        if (*c.filter) scan.SetFilter(Condition(c.filter));
        if (!c.order.empty()) OrderBy(scan, c.order);
        if (c.count >= 0) scan.SetTopRowCount(c.first, c.count);
        scan.Execute(true);
        TRows rows = Result(scan);
        // A copy, since the rows may be sorted below and the map should keep what was read.
        TRows want = expected[c.name];
        // Every case is chosen to give rows. Without this check an empty expectation would match
        // an operator that returns nothing.
        EXPECT_FALSE(want.empty()) << c.name;
        // Sorting is limited to the unordered case; everywhere else the order of the rows is part
        // of the comparison.
        if (c.unordered) {
            std::sort(rows.begin(), rows.end());
            std::sort(want.begin(), want.end());
        }
        EXPECT_EQ(rows, want) << c.name;
    }
}

// ---- Result fields ----

TEST(ResultFields, DisplayNamesFollowTheSelectList) {
    Fixture f;
    f.db().AddTable("P", {{"NAME", aftString, 10}, {"ID", aftInteger, 0}}, {{std::string("x"), 7LL}});
    auto scan = f.Scan("P", false);
    // Plain items show the spelling of the select list, the star that of the table. Name, name and
    // NAME are the same apart from case, so the second and third get _1 and _2. The ID from the
    // star stays as it is, because the earlier one is displayed as Ident.
    Select(*scan, {"Name", "ID AS Ident", "name", "*"});
    EXPECT_EQ(scan->SelectedFieldCount, 5) << "the star is the table's two columns";
    scan->Execute(true);
    // NAME selected twice (and again by *) gives copies of the link, named apart in the table.
    EXPECT_EQ(Driver(scan->GetResultDataset()).FieldNames(), (TRows{"Name", "Ident", "name_1", "NAME_2", "ID"}));
    EXPECT_EQ(Result(*scan), (TRows{"x|7|x|x|7"}));
    // An unknown column is refused as soon as the select list is set, before any execution.
    EXPECT_EQ(Raised([&] {
                  auto other = f.Scan("P", false);
                  Select(*other, {"NOPE"});
              }).first,
              10305);
}

TEST(ResultFields, AnUnnamedExpressionGetsAGeneratedName) {
    Fixture f;
    auto scan = f.Scan("U", false);
    TACRFields items = Columns({"A"});
    TACRSelectListItem expr;
    expr.IsExpression = true;
    TACRLexer lexer("A + C", nullptr);
    lexer.GetNextCommand();
    // Created with new because the item holds a raw pointer. SetResultFields takes the expression
    // over and clears the pointer, so nobody else may delete it.
    expr.Expression = new TACRSQLExpression();
    expr.Expression->ParseForValueExpression(&lexer);
    expr.Expression->Lexer = nullptr;
    items.Append(expr);
    scan->SetResultFields(items, 1, false);
    EXPECT_EQ(items.Items[1].Expression, nullptr) << "the operator took the expression";
    // The expression is the last item, so its link is the last one.
    const std::string name = scan->FieldLinks.back().DisplayName;
    // "Expr", digits, "-", the thread's number.
    const auto dash = name.find('-');
    // An empty text is not a number, so a name without digits on either side of the dash fails. A
    // name such as Expr12-3 passes: the digits start at position 4, after the word.
    auto digits = [](const std::string& t) {
        return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
    };
    EXPECT_TRUE(name.rfind("Expr", 0) == 0 && dash != std::string::npos && digits(name.substr(4, dash - 4)) &&
                digits(name.substr(dash + 1)))
        << name;
    EXPECT_TRUE(scan->HasExpressions);
    scan->Execute(true);
    // The second column is A + C for each row in natural order: 3 + 1 = 4, 1 + 2 = 3, 5 + 1 = 6, 2
    // + 2 = 4 and 4 + 1 = 5.
    EXPECT_EQ(Result(*scan), (TRows{"3|4", "1|3", "5|6", "2|4", "4|5"}));
}

TEST(ResultFields, ReadingAColumnChecksNumberSourceAndVisibility) {
    Fixture f;
    auto scan = f.Scan("U", false);
    Select(*scan, {"A"});
    // The scan is not executed; the values come directly from the first record of U, where A is 3
    // and B is c.
    scan->First();
    TACRVariant v;
    scan->GetFieldValue(v, 0, false, true);
    EXPECT_EQ(CellText(v), "3");
    struct Case {
        std::int32_t fieldNo;
        bool allowHidden;
        std::int32_t code;
        const char* text;
    };
    // Adds a fourth link that refers to no source column. The number 3 is then within range and
    // visible and fails only because of the link itself, while 5 and -1 fail on the range.
    scan->FieldLinks.push_back(TACRFieldLink{});
    scan->FieldLinks.back().Hidden = false;
    const std::vector<Case> cases = {
        {5, true, 10307, "Invalid field number - FieldNo = 5, FieldCount = 4"},
        {-1, true, 10307, "FieldNo = -1"},
        {1, false, 10310, "Cannot access hidden field: table name = U, field name = B, display name = , FieldNo = 1"},
        {3, true, 10309, "Invalid field link: table name = U, FieldNo = 3"},
    };
    for (const Case& c : cases) {
        auto [code, message] = Raised([&] { scan->GetFieldValue(v, c.fieldNo, c.allowHidden, true); });
        EXPECT_EQ(code, c.code) << c.fieldNo;
        EXPECT_NE(message.find(c.text), std::string::npos) << message;
    }
    // The same column that was refused above as hidden can be read once hidden fields are allowed.
    scan->GetFieldValue(v, 1, true, true);
    EXPECT_EQ(CellText(v), "c");
    // With four links, 4 is the first number past the end. Each of these getters reports it with a
    // code of its own.
    EXPECT_EQ(Raised([&] { scan->GetFieldName(4, true); }).first, 10306);
    EXPECT_EQ(Raised([&] { scan->GetFieldType(4); }).first, 10376);
    EXPECT_EQ(Raised([&] { scan->GetFieldSize(4); }).first, 10377);
    EXPECT_EQ(Raised([&] { scan->GetFieldPrecision(4); }).first, 10378);
}

TEST(ResultFields, NamesAreMadeUniqueForJoins) {
    Fixture f;
    f.db().AddTable("J", {{"ID", aftInteger, 0}, {"Id", aftInteger, 0}, {"id", aftInteger, 0}, {"X", aftInteger, 0}},
                    {});
    auto scan = f.Scan("J", false);
    // The three names differ only in case and therefore clash. The second becomes Id_1; for the
    // third, id_1 would clash with that again, and it ends up as id_12, not id_2 as display names
    // would be counted. X has no rival and stays unchanged.
    scan->SetFieldNames();
    TRows names;
    for (const TACRFieldLink& link : scan->FieldLinks) names.push_back(link.Name);
    EXPECT_EQ(names, (TRows{"ID", "Id_1", "id_12", "X"}));
}

// A table name narrows the columns to that table's; an alias counts as its name.
TEST(ResultFields, StarAndQualifiedNamesResolveAgainstTheScan) {
    Fixture f;
    auto scan = f.Scan("U", false, "X");
    // FieldExists returns the number of matching columns. Each call starts with an empty list of
    // numbers, because columns already in the list are not counted again.
    auto count = [&](const std::string& field, const std::string& table, bool unhide, bool noUnhide) {
        TACRIntegerArray numbers(0, 10, 100);
        return scan->FieldExists(field, table, unhide, &numbers, noUnhide);
    };
    // No select list has been set, so all links are still hidden, and hidden columns count as
    // matches too. The star under the alias X finds the three columns of U; u shows that the real
    // table name still works beside the alias and that case does not matter.
    EXPECT_EQ(count("*", "X", false, false), 3);
    EXPECT_EQ(count("b", "u", false, false), 1);
    EXPECT_EQ(count("B", "OTHER", false, false), 0);
    EXPECT_TRUE(scan->FieldLinks[1].Hidden) << "without unhide nothing becomes visible";
    EXPECT_EQ(count("B", "", true, true), 1);
    EXPECT_TRUE(scan->FieldLinks[1].Hidden) << "noUnhide keeps the operator's own links hidden";
    // The list already holds number 1, which is B, so the same search that found one column above
    // now finds none.
    TACRIntegerArray numbers(0, 10, 100);
    numbers.Append(1);
    EXPECT_EQ(scan->FieldExists("B", "", false, &numbers, false), 0) << "a link already among the numbers";
    // The list may be null. With unhide set and noUnhide not set, the search changes the scan
    // itself: B becomes visible.
    scan->FieldExists("B", "", true, nullptr, false);
    EXPECT_FALSE(scan->FieldLinks[1].Hidden);
}

}  // namespace
