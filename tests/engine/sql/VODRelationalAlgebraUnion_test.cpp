// The set-operation and grouping operators over the test driver's datasets: results of
// UNION, INTERSECT and EXCEPT (with and without ALL, by position, by name, with empty sides
// and NULLs) and of GROUP BY with aggregates and HAVING, checked against SQLite
// (ref/make_union_reference.py); then the rules SQLite cannot show: type pairing, the
// errors, the lone-count shortcut, the one row of an aggregate over no records, and a
// second execution with new parameter values.
#include "VODRelationalAlgebraUnion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OperatorTestDriver.h"
#include "ReferenceFile.h"
#include "TestSupport.h"
#include "VODLexer.h"

namespace {

using namespace opdriver;
using testsupport::Raised;

using TRows = std::vector<std::string>;
using TOp = std::unique_ptr<TACRAO>;

// ---- Fixture: the reference tables and results ----

struct TReference {
    // Rows with typed cells, ready for AddTable. The reference holds plain text, so Reference()
    // converts each cell by the column types in Layouts().
    std::map<std::string, std::vector<TRow>> Tables;
    // The expected rows of each case as text, one string per row, taken over unchanged.
    // ExpectMatchesReference sorts only the rows it gets from the operator, so these must already
    // be in plain string order.
    std::map<std::string, TRows> Cases;
};

// The column names and types of the reference tables, keyed by table name; a table the reference
// names but this map lacks makes at() throw. R2 has the columns of R in swapped order, so pairing
// by position and pairing by name give different partners there. E has the layout of R.
const std::map<std::string, std::vector<TACRAOFieldDesc>>& Layouts() {
    static const std::map<std::string, std::vector<TACRAOFieldDesc>> layouts = {
        {"L", {{"A", aftInteger, 0}, {"B", aftString, 10}, {"C", aftInteger, 0}}},
        {"R", {{"A", aftInteger, 0}, {"B", aftString, 10}}},
        {"R2", {{"B", aftString, 10}, {"A", aftInteger, 0}}},
        {"E", {{"A", aftInteger, 0}, {"B", aftString, 10}}},
        {"G", {{"K", aftString, 10}, {"J", aftInteger, 0}, {"V", aftInteger, 0}}},
    };
    return layouts;
}

// Reads and converts the reference once, on first use, and hands out the same object to every
// test. Nothing may change it, which is why tests that need other tables add them to their own
// database.
const TReference& Reference() {
    static const TReference reference = [] {
        const auto file = testsupport::ReadReferenceFile(std::string(TEST_SOURCE_DIR) + "/ref/union_reference.txt");
        TReference r;
        r.Cases = file.Cases;
        for (const auto& [table, rows] : file.Tables) {
            const auto& fields = Layouts().at(table);
            auto& out = r.Tables[table];
            for (const auto& cells : rows) {
                TRow row;
                for (std::size_t i = 0; i < fields.size(); ++i) {
                    // A row with too few cells is filled up with empty text. In a string column
                    // that is an empty string, not NULL; in an integer column std::stoll throws on
                    // it.
                    const std::string cell = i < cells.size() ? cells[i] : std::string();
                    // NULL is tested before the column type, so that columns of both types can
                    // hold it. The price is that a string column cannot carry the four letters
                    // NULL as a value.
                    if (cell == "NULL") row.push_back(nullptr);
                    else if (fields[i].DataType == aftInteger) row.push_back(std::stoll(cell));
                    else row.push_back(cell);
                }
                out.push_back(row);
            }
        }
        return r;
    }();
    return reference;
}

// A new database with all reference tables for each use, so read counts, temporaries and added
// tables start afresh. Declare it before the operator trees: locals are destroyed in reverse
// order, and the trees then go while the database still exists.
struct Fixture {
    Fixture() {
        // A constructor cannot use the ASSERT macros, as they return from the function. The
        // failure is therefore only recorded here and the test goes on.
        EXPECT_FALSE(Reference().Tables.empty()) << "ref/union_reference.txt not read";
        for (const auto& [name, rows] : Reference().Tables) scope.db.AddTable(name, Layouts().at(name), rows);
    }
    TDatabase& db() { return scope.db; }
    TFactoryScope scope;
};

// ---- Building trees as the statements do ----

TACRSelectListItem Column(const std::string& name) {
    // The star is passed on both as the column name and as the AllColumns flag.
    TACRSelectListItem item;
    item.ColumnName = name;
    item.AllColumns = name == "*";
    return item;
}

// Parses text as a condition (WHERE, HAVING) or as a value (a select item). GetNextCommand has to
// run before the parse, as it makes the lexer read the text. Parameter names such as :P are looked
// up in params; null means the text uses none.
std::unique_ptr<TACRSQLExpression> Parse(const std::string& text, bool condition, const TACRSQLParams* params) {
    TACRLexer lexer(text, params);
    lexer.GetNextCommand();
    auto e = std::make_unique<TACRSQLExpression>();
    if (condition) e->ParseForBooleanExpression(&lexer);
    else e->ParseForValueExpression(&lexer);
    // The lexer is a local that ends with this function, so the expression must not leave with a
    // pointer to it.
    e->Lexer = nullptr;
    return e;
}

std::unique_ptr<TACRSQLExpression> Condition(const std::string& text, const TACRSQLParams* params = nullptr) {
    return Parse(text, true, params);
}

// The expression leaves its unique_ptr here and the item carries it as a raw pointer.
// SetResultFields later takes it over into the operator.
TACRSelectListItem Expression(const std::string& text) {
    TACRSelectListItem item;
    item.IsExpression = true;
    item.Expression = Parse(text, false, nullptr).release();
    return item;
}

// The select list: "*", column names, or "=expression".
TACRFields Items(const std::vector<std::string>& items) {
    // A leading equals sign marks an expression and is cut off before parsing: "=COUNT(*) + 1" is
    // parsed as COUNT(*) + 1, while "K" becomes a plain column.
    TACRFields fields;
    for (const std::string& text : items) fields.Append(text[0] == '=' ? Expression(text.substr(1)) : Column(text));
    return fields;
}

// SetResultFields wants the index of the last item, not the number of items: three items give 2.
void Select(TACRAO& op, const std::vector<std::string>& items, bool distinct = false) {
    TACRFields fields = Items(items);
    op.SetResultFields(fields, fields.Count() - 1, distinct);
}

// SELECT <items> FROM <table> [WHERE <where>] as the SELECT statement builds it.
TOp From(const std::string& table, const std::vector<std::string>& items = {"*"}, const std::string& where = "",
         const TACRSQLParams* params = nullptr) {
    // The last argument is the live request. It is false here, so a scan executed at top level
    // copies its rows instead of serving the source table.
    auto scan = std::make_unique<TACRAOTable>("DB", "S", table, "", "", nullptr, false, false);
    if (!where.empty()) scan->SetFilter(Condition(where, params));
    // Below a grouping the scan gets no select list: the grouping asks for its columns.
    if (!items.empty()) Select(*scan, items);
    return scan;
}

TOp Set(TOp left, TACRUnionType type, bool all, TOp right, bool corresponding = false,
        const std::vector<std::string>& by = {}) {
    // The constructor takes a distinct flag, the opposite of ALL, hence !all. An empty list is
    // passed as null, meaning no BY list at all; an existing but empty list is an error of its
    // own, which PairingErrors has to build without this helper. The list is a local, so the
    // pointer is good only during construction.
    TACRFields columns = Items(by);
    return std::make_unique<TACRAOUnion>(std::move(left), std::move(right), type, corresponding, !all,
                                         by.empty() ? nullptr : &columns);
}

// SELECT <items> FROM <child> GROUP BY <groupBy> [HAVING <having>].
TOp Group(TOp child, const std::vector<std::string>& groupBy, const std::vector<std::string>& items,
          const std::string& having = "", bool distinct = false) {
    // As in Set, an empty list becomes null, which stands for a statement without GROUP BY. The
    // HAVING condition is the filter of the grouping itself, while a WHERE belongs to the scan
    // below it, so the two see groups and records respectively.
    TACRFields columns = Items(groupBy);
    auto group = std::make_unique<TACRAOGroupBy>(std::move(child), groupBy.empty() ? nullptr : &columns);
    Select(*group, items, distinct);
    if (!having.empty()) group->SetFilter(Condition(having));
    return group;
}

// Runs the operator as the top of a statement, with the tables locked only around the execution.
// The rows are read from the result after the unlock, in result order, each as one text with its
// cells joined by a bar.
TRows Execute(TACRAO& op) {
    op.LockTable();
    op.Execute(true);
    op.UnlockTable();
    return Driver(op.GetResultDataset()).Rows();
}

// Sorts row texts as strings, not by value, so "10" comes before "9". Use it where the order of
// the result is not part of the check.
TRows Sorted(TRows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Build is a function and not a finished tree because a scan opens its table in its constructor.
// The tree can only be made once the database of its own case exists.
struct TCase {
    const char* Name;
    std::function<TOp()> Build;
};

// Runs each case on a new database and compares its rows, repeats included, with those of the same
// name in the reference. A name the reference lacks ends the whole loop, so the cases after it do
// not run.
void ExpectMatchesReference(const std::vector<TCase>& cases) {
    for (const TCase& c : cases) {
        Fixture f;
        ASSERT_TRUE(Reference().Cases.count(c.Name)) << c.Name;
        TOp op = c.Build();
        EXPECT_EQ(Sorted(Execute(*op)), Reference().Cases.at(c.Name)) << c.Name;
    }
}

// ---- Set operations against SQLite ----

TEST(SetOperation, ResultsMatchSQLiteByPosition) {
    // L has a third column, C, which has no partner in R by position. Both operand orders are run
    // because EXCEPT depends on them, and because the left operand's rows are the ones INTERSECT
    // ALL and EXCEPT ALL count down against the right.
    ExpectMatchesReference({
        {"L_union_R", [] { return Set(From("L"), autUnion, false, From("R")); }},
        {"L_union_all_R", [] { return Set(From("L"), autUnion, true, From("R")); }},
        {"L_intersect_R", [] { return Set(From("L"), autIntersect, false, From("R")); }},
        {"L_intersect_all_R", [] { return Set(From("L"), autIntersect, true, From("R")); }},
        {"L_except_R", [] { return Set(From("L"), autExcept, false, From("R")); }},
        {"L_except_all_R", [] { return Set(From("L"), autExcept, true, From("R")); }},
        {"R_intersect_L", [] { return Set(From("R"), autIntersect, false, From("L")); }},
        {"R_intersect_all_L", [] { return Set(From("R"), autIntersect, true, From("L")); }},
        {"R_except_L", [] { return Set(From("R"), autExcept, false, From("L")); }},
        {"R_except_all_L", [] { return Set(From("R"), autExcept, true, From("L")); }},
    });
}

TEST(SetOperation, ResultsMatchSQLiteByName) {
    // R2 lists B before A, so pairing by position would put the integer A against the string B.
    // The BY lists narrow the pairs to B alone, or name both columns in another order than L has
    // them.
    ExpectMatchesReference({
        {"L_union_corresponding_R2", [] { return Set(From("L"), autUnion, false, From("R2"), true); }},
        {"L_except_corresponding_R2", [] { return Set(From("L"), autExcept, false, From("R2"), true); }},
        {"L_intersect_corresponding_R2", [] { return Set(From("L"), autIntersect, false, From("R2"), true); }},
        {"L_intersect_corresponding_by_B_R2",
         [] { return Set(From("L"), autIntersect, false, From("R2"), true, {"B"}); }},
        {"L_union_all_corresponding_by_B_A_R2",
         [] { return Set(From("L"), autUnion, true, From("R2"), true, {"B", "A"}); }},
    });
}

TEST(SetOperation, ResultsMatchSQLiteWithEmptySides) {
    // E stands on either side in turn. In the last case the left operand is itself a union and not
    // a table scan, so the INTERSECT searches its left side and scans L.
    ExpectMatchesReference({
        {"L_except_E", [] { return Set(From("L"), autExcept, false, From("E")); }},
        {"L_except_all_E", [] { return Set(From("L"), autExcept, true, From("E")); }},
        {"E_except_L", [] { return Set(From("E"), autExcept, false, From("L")); }},
        {"L_intersect_E", [] { return Set(From("L"), autIntersect, false, From("E")); }},
        {"E_union_all_R", [] { return Set(From("E"), autUnion, true, From("R")); }},
        {"L_union_E", [] { return Set(From("L"), autUnion, false, From("E")); }},
        {"R_union_all_E_intersect_all_L",
         [] { return Set(Set(From("R"), autUnion, true, From("E")), autIntersect, true, From("L")); }},
    });
}

// The searched side: EXCEPT searches the right operand; INTERSECT the right one when the
// left is a table scan, else the left one. The searched side is ordered by all its columns
// and each scanned record costs one key search (read here through the operator's own
// iteration, before anything is materialised).
TEST(SetOperation, TheSearchedSideIsOrderedByAllItsColumnsAndSearchedOncePerScannedRecord) {
    struct Case {
        const char* name;
        std::function<TOp()> build;
        bool searchIsRight;
        int rows;
    };
    const std::vector<Case> cases = {
        {"except", [] { return Set(From("L"), autExcept, true, From("R")); }, true, 3},
        {"intersect over a table scan", [] { return Set(From("L"), autIntersect, true, From("R")); }, true, 5},
        {"intersect over a union",
         [] { return Set(Set(From("R"), autUnion, true, From("E")), autIntersect, true, From("L")); }, false, 5},
    };
    for (const Case& c : cases) {
        Fixture f;
        TOp op = c.build();
        auto& set = dynamic_cast<TACRAOUnion&>(*op);
        EXPECT_EQ(set.SearchIsRight, c.searchIsRight) << c.name;
        // The dataset of the side being searched, where the driver counts key searches. The
        // reference is taken before the iteration so that the count can be read after it.
        TDataset& searched = Driver(set.SearchAO()->GetResultDataset());
        EXPECT_FALSE(searched.GetIndexName().empty()) << c.name;
        int rows = 0;
        // No Execute comes first: First, Next and GetEof drive the set operation directly. L is
        // the scanned side in all three cases, as it is the right operand where the left one is
        // searched. With ALL, each of its 8 records either finds a free partner or not, which is
        // why EXCEPT keeps 3 and INTERSECT 5.
        for (op->First(); !op->GetEof(); op->Next()) ++rows;
        EXPECT_EQ(rows, c.rows) << c.name;
        EXPECT_EQ(searched.KeySearches, 8) << c.name << ": one search per record of L";
    }
}

TEST(SetOperation, AnOrderByOfTheRightOperandOrdersTheWholeResult) {
    Fixture f;
    TOp right = From("R");
    // The order is put on the right operand, where a trailing ORDER BY ends up when the statement
    // is parsed. The union has to take it over and clear it there, as the check on Right shows.
    TACRSortSpecification byA;
    byA.ColumnName = "A";
    byA.Descending = true;
    right->SetOrderBy({byA}, 0, 1, "");
    // The left filter removes the NULLs of L, so the NULL in the result comes from R. The rows are
    // compared unsorted: descending order puts NULL last, since it ranks below every value.
    TOp op = Set(From("L", {"A"}, "A IS NOT NULL"), autUnion, false, std::move(right));
    EXPECT_TRUE(dynamic_cast<TACRAOUnion&>(*op).Right->IndexFieldNames.empty());
    EXPECT_EQ(Execute(*op), (TRows{"5", "4", "3", "2", "1", "NULL"}));
}

// ---- Pairing of columns ----

TEST(SetOperation, PairsWithoutACommonTypeAreDroppedSilently) {
    // The three pairs by position are Integer with Largeint, Date with Boolean, and String 8 with
    // String 20. The middle one has no common type and disappears, so two result columns remain
    // for each operator, with and without ALL.
    Fixture f;
    f.db().AddTable("D1", {{"A", aftInteger, 0}, {"D", aftDate, 0}, {"S", aftString, 8}}, {{1LL, nullptr, std::string("p")}});
    f.db().AddTable("D2", {{"A", aftLargeint, 0}, {"F", aftBoolean, 0}, {"S", aftString, 20}},
                    {{2LL, nullptr, std::string("q")}});
    for (TACRUnionType type : {autUnion, autIntersect, autExcept}) {
        for (bool all : {false, true}) {
            TOp op = Set(From("D1"), type, all, From("D2"));
            auto& set = dynamic_cast<TACRAOUnion&>(*op);
            // Stops here if the number of pairs is off, as the checks below index the second link.
            ASSERT_EQ(set.FieldCount(), 2) << type << all;
            EXPECT_EQ(set.FieldLinks[0].Name, "A");
            EXPECT_EQ(set.FieldLinks[0].DataType, aftLargeint) << "the type both sides meet in";
            EXPECT_EQ(set.FieldLinks[1].Name, "S");
            EXPECT_EQ(set.FieldLinks[1].Size, 20) << "the larger size";
            EXPECT_EQ(set.LeftFieldNos.ItemCount(), 2);
            // The numbers refer to the operand's own columns, not to the pairs: the second pair
            // reads S, which is column 2 of D2 because the dropped column still counts.
            EXPECT_EQ(set.RightFieldNos[1], 2);
        }
    }
    TOp op = Set(From("D1"), autUnion, false, From("D2"));
    EXPECT_EQ(Sorted(Execute(*op)), (TRows{"1|p", "2|q"}));
}

// Pairing happens in the constructor of the union, so building the tree is enough to raise the
// error and nothing is executed. D and F offer one Date and one Boolean column; G and R share no
// column name; C exists in L but not in R.
TEST(SetOperation, PairingErrors) {
    Fixture f;
    f.db().AddTable("D", {{"D", aftDate, 0}}, {});
    f.db().AddTable("F", {{"F", aftBoolean, 0}}, {});
    struct Case {
        const char* name;
        std::function<TOp()> build;
        int code;
    };
    const std::vector<Case> cases = {
        {"empty CORRESPONDING BY list",
         [] {
             // Built by hand, since Set turns an empty list into a null pointer and would not
             // reach this error.
             TACRFields none;
             return TOp(std::make_unique<TACRAOUnion>(From("L"), From("R"), autUnion, true, true, &none));
         },
         10337},
        {"no pair with a common type", [] { return Set(From("D"), autUnion, false, From("F")); }, 10339},
        {"no column of the same name", [] { return Set(From("G"), autExcept, false, From("R"), true); }, 10339},
        {"CORRESPONDING BY names no column on one side",
         [] { return Set(From("L"), autUnion, false, From("R"), true, {"C"}); }, 10339},
    };
    for (const Case& c : cases) EXPECT_EQ(Raised([&] { c.build(); }).first, c.code) << c.name;
}

// ---- Re-execution ----

// The operands run while the union is built; the union's own first execution must not run
// them again, and each later execution runs each of them once. Each run of a grouped operand
// fills temporary tables of its own, so the count of temporaries shows the runs: the first
// execution makes as many as the second.
TEST(SetOperation, OperandsWithParametersRunOncePerExecution) {
    Fixture f;
    TACRSQLParams params;
    TACRSQLParam* p = params.AddCreated();
    p->SetName("P");
    p->SetDataAsSignedInt32(2);
    // Taken before the tree is built, because building the union already runs its operands. The
    // first difference thus covers construction and first execution together, to be compared with
    // the second execution alone.
    const int atStart = f.db().TemporaryCount;
    TOp op = Set(Group(From("L", {}, "A >= :P", &params), {"A"}, {"A"}), autUnion, true,
                 Group(From("R", {}, "A > :P", &params), {"A"}, {"A"}));
    op->Execute(true);
    const int first = f.db().TemporaryCount - atStart;
    // With 2 for :P the left groups are 2, 3, 4 and the right ones 3 and 5. UNION ALL keeps the 3
    // of both sides.
    EXPECT_EQ(Sorted(Driver(op->GetResultDataset()).Rows()), (TRows{"2", "3", "3", "4", "5"}));
    ASSERT_FALSE(op->ParamNodes.empty());
    // The parameter occurs in both filters, so every node gets the new value. With 4 the left side
    // keeps only 4 and the right side, which asks for more than 4, only 5.
    for (TACRExprNode* node : op->ParamNodes) {
        TACRVariant four;
        four.SetDataAsSignedInt32(4);
        static_cast<TACRExprNodeConst*>(node)->SetDataValue(four);
    }
    op->Reexecute = true;
    const int beforeSecond = f.db().TemporaryCount;
    op->Execute(true);
    EXPECT_EQ(first, f.db().TemporaryCount - beforeSecond) << "the first execution ran its operands twice";
    EXPECT_EQ(Sorted(Driver(op->GetResultDataset()).Rows()), (TRows{"4", "5"}));
}

// A statement with parameters executes the same tree again: both operands run again and
// the union starts over on its left side.
TEST(SetOperation, ASecondExecutionWithNewParameterValuesStartsAgainOnTheLeft) {
    Fixture f;
    TACRSQLParams params;
    TACRSQLParam* p = params.AddCreated();
    p->SetName("P");
    p->SetDataAsSignedInt32(2);
    // The new value goes into the node of the tree and not into params, so the second round parses
    // its filter with 2 again.
    for (TACRUnionType type : {autUnion, autExcept}) {
        TOp op = Set(From("L", {"A"}, "A >= :P", &params), type, true, From("R", {"A"}, "A > 2"));
        op->Execute(true);
        ASSERT_TRUE(op->HasParameters);
        // Only the use of :P counts as a parameter node; the literal 2 in the filter of the right
        // operand does not. The check also guards the access to the first node below.
        ASSERT_EQ(op->ParamNodes.size(), 1u);
        const TRows first = Driver(op->GetResultDataset()).Rows();
        TACRVariant four;
        four.SetDataAsSignedInt32(4);
        static_cast<TACRExprNodeConst*>(op->ParamNodes[0])->SetDataValue(four);
        op->Reexecute = true;
        op->Execute(true);
        const TRows second = Driver(op->GetResultDataset()).Rows();
        if (type == autUnion) {
            // The order is part of the check: all rows of the left side, then 3, 3, 5 from the
            // right. If the second run did not go back to the left side, its leading 4 would be
            // absent.
            EXPECT_EQ(first, (TRows{"2", "3", "4", "3", "3", "5"}));
            EXPECT_EQ(second, (TRows{"4", "3", "3", "5"}));
        } else {
            // EXCEPT ALL takes 3, 3, 5 away from 2, 3, 4 and leaves 2 and 4. With the new value
            // the left side is just 4, which has no partner.
            EXPECT_EQ(first, (TRows{"2", "4"}));
            EXPECT_EQ(second, (TRows{"4"}));
        }
    }
}

// ---- Grouping against SQLite ----

TEST(GroupBy, ResultsMatchSQLite) {
    // The scans get an empty select list, as Group asks for the columns it needs. Among the cases
    // are a group column that is not selected, an aggregate that occurs only in HAVING, and
    // DISTINCT over equal counts of different groups.
    ExpectMatchesReference({
        {"G_by_K_count_sum", [] { return Group(From("G", {}), {"K"}, {"K", "=COUNT(*)", "=SUM(V)"}); }},
        {"G_by_K_count", [] { return Group(From("G", {}), {"K"}, {"=COUNT(*)"}); }},
        {"G_by_K_J_count_min_max",
         [] { return Group(From("G", {}), {"K", "J"}, {"K", "J", "=COUNT(V)", "=MIN(V)", "=MAX(V)"}); }},
        {"G_by_K_having_count", [] { return Group(From("G", {}), {"K"}, {"K", "=COUNT(*)"}, "COUNT(*) > 2"); }},
        {"G_by_K_having_sum_not_selected", [] { return Group(From("G", {}), {"K"}, {"K"}, "SUM(V) >= 9"); }},
        {"G_distinct_count_by_K", [] { return Group(From("G", {}), {"K"}, {"=COUNT(*)"}, "", true); }},
        {"G_count", [] { return Group(From("G", {}), {}, {"=COUNT(*)"}); }},
        {"G_count_plus_one", [] { return Group(From("G", {}), {}, {"=COUNT(*) + 1"}); }},
        {"G_count_sum_where", [] { return Group(From("G", {}, "J = 1"), {}, {"=COUNT(*)", "=SUM(V)"}); }},
    });
}

// ---- Grouping rules ----

// A lone COUNT(*) is the child's record count, read without a pass over the records; a
// HAVING clause must see the real count, so it turns the shortcut off.
TEST(GroupBy, ALoneCountIsTheRecordCountUnlessHavingMustSeeTheAggregates) {
    // countAllOnly is compared only where countAll is set. Both flags stay on with a HAVING
    // clause, so they do not by themselves say that the shortcut is taken; the rows do. COUNT(V)
    // gives 8 against 9 records because a NULL is not counted, and so it cannot use the record
    // count.
    struct Case {
        const char* name;
        std::function<TOp()> build;
        bool countAll;
        bool countAllOnly;
        TRows rows;
    };
    const std::vector<Case> cases = {
        {"COUNT(*)", [] { return Group(From("G", {}), {}, {"=COUNT(*)"}); }, true, true, {"9"}},
        {"COUNT(*) + 1", [] { return Group(From("G", {}), {}, {"=COUNT(*) + 1"}); }, true, false, {"10"}},
        {"COUNT(*) HAVING COUNT(*) > 5", [] { return Group(From("G", {}), {}, {"=COUNT(*)"}, "COUNT(*) > 5"); },
         true, true, {"9"}},
        {"COUNT(*) HAVING COUNT(*) > 100",
         [] { return Group(From("G", {}), {}, {"=COUNT(*)"}, "COUNT(*) > 100"); }, true, true, {}},
        {"COUNT(*) per group", [] { return Group(From("G", {}), {"J"}, {"=COUNT(*)"}); }, false, true, {"3", "6"}},
        {"COUNT(V)", [] { return Group(From("G", {}), {}, {"=COUNT(V)"}); }, false, true, {"8"}},
    };
    for (const Case& c : cases) {
        Fixture f;
        TOp op = c.build();
        auto& group = dynamic_cast<TACRAOGroupBy&>(*op);
        EXPECT_EQ(group.CountAll, c.countAll) << c.name;
        if (c.countAll) {
            EXPECT_EQ(group.CountAllOnly, c.countAllOnly) << c.name;
        }
        EXPECT_EQ(Sorted(Execute(*op)), c.rows) << c.name;
        // Only the plain case promises that no record of G is read. The count is per table, so
        // reading the one result row does not add to it.
        if (std::string(c.name) == "COUNT(*)") {
            EXPECT_EQ(f.db().Reads["G"], 0) << "the records were not read";
        }
    }
}

// An aggregate over no records is one row (count 0, NULL for the other columns), with or
// without group columns; without aggregates nothing; HAVING still decides.
TEST(GroupBy, AnAggregateOverAnEmptyInputIsOneRow) {
    struct Case {
        const char* name;
        std::function<TOp()> build;
        TRows rows;
    };
    // No record of G passes J > 5, while E is empty without a filter. HAVING is tested on the one
    // generated row, whose count is 0, so COUNT(*) > 0 removes it. No sorting is needed with at
    // most one row.
    const std::vector<Case> cases = {
        {"COUNT(*)", [] { return Group(From("G", {}, "J > 5"), {}, {"=COUNT(*)"}); }, {"0"}},
        {"COUNT(V), MAX(V)", [] { return Group(From("G", {}, "J > 5"), {}, {"=COUNT(V)", "=MAX(V)"}); }, {"0|NULL"}},
        {"K, COUNT(*) GROUP BY K", [] { return Group(From("G", {}, "J > 5"), {"K"}, {"K", "=COUNT(*)"}); },
         {"NULL|0"}},
        {"K GROUP BY K", [] { return Group(From("G", {}, "J > 5"), {"K"}, {"K"}); }, {}},
        {"COUNT(*) HAVING COUNT(*) > 0",
         [] { return Group(From("G", {}, "J > 5"), {}, {"=COUNT(*)"}, "COUNT(*) > 0"); }, {}},
        {"empty table", [] { return Group(From("E", {}), {"A"}, {"A", "=COUNT(*)"}); }, {"NULL|0"}},
    };
    for (const Case& c : cases) {
        Fixture f;
        TOp op = c.build();
        EXPECT_EQ(Execute(*op), c.rows) << c.name;
    }
}

// All records with NULL in a group column form one group, also between other groups.
TEST(GroupBy, AllNullsOfAGroupColumnFormOneGroup) {
    // The NULL records stand apart, with a 2 between them, so comparing neighbours in input order
    // would split the group. Their values 1, 2 and 4 add up to 7, and any record left out would
    // change the sum. The unsorted comparison also fixes the group order: NULL first, then
    // ascending.
    Fixture f;
    f.db().AddTable("N", {{"K", aftInteger, 0}, {"V", aftInteger, 0}},
                    {{nullptr, 1LL}, {2LL, 10LL}, {nullptr, 2LL}, {nullptr, 4LL}, {2LL, 20LL}, {1LL, 100LL}});
    TOp op = Group(From("N", {}), {"K"}, {"K", "=SUM(V)", "=COUNT(*)"});
    EXPECT_EQ(Execute(*op), (TRows{"NULL|7|3", "1|100|1", "2|30|2"}));
}

// The checks are made while the grouping is built, so no tree is executed. An unknown name in
// GROUP BY has its own code, apart from the one for a selected column outside the groups.
TEST(GroupBy, SelectItemsMustBeGroupColumns) {
    Fixture f;
    struct Case {
        const char* name;
        std::vector<std::string> groupBy;
        std::vector<std::string> items;
        int code;
    };
    const std::vector<Case> cases = {
        {"a column that is not grouped", {"K"}, {"K", "V"}, 10342},
        {"a plain column without GROUP BY", {}, {"=COUNT(*)", "K"}, 10342},
        {"star with GROUP BY", {"K"}, {"*"}, 10342},
        {"an unknown GROUP BY column", {"NOPE"}, {"=COUNT(*)"}, 10343},
    };
    for (const Case& c : cases) EXPECT_EQ(Raised([&] { Group(From("G", {}), c.groupBy, c.items); }).first, c.code) << c.name;
}

// The statement keeps the tree and executes it again with new values; the group columns
// show their values in the second result even after a first one over no records.
TEST(GroupBy, ASecondExecutionWithNewParameterValuesShowsTheGroups) {
    Fixture f;
    TACRSQLParams params;
    TACRSQLParam* p = params.AddCreated();
    p->SetName("P");
    p->SetDataAsSignedInt32(9);
    // No J reaches 9, so the first run gives the single row of an aggregate over no records, with
    // K shown as NULL. With 2 there are real groups: a NULL group of two records and b with one.
    // The NULL in the second result is thus a value of K and not left over from the first run.
    TOp op = Group(From("G", {}, "J >= :P", &params), {"K"}, {"K", "=COUNT(*)", "=MAX(V)"}, "", false);
    op->Execute(true);
    // Stops the test before the first parameter node is used below.
    ASSERT_TRUE(op->HasParameters);
    ASSERT_EQ(op->ParamNodes.size(), 1u);
    EXPECT_EQ(Driver(op->GetResultDataset()).Rows(), (TRows{"NULL|0|NULL"}));
    TACRVariant two;
    two.SetDataAsSignedInt32(2);
    static_cast<TACRExprNodeConst*>(op->ParamNodes[0])->SetDataValue(two);
    op->Reexecute = true;
    op->Execute(true);
    EXPECT_EQ(Driver(op->GetResultDataset()).Rows(), (TRows{"NULL|2|7", "b|1|3"}));
}

}  // namespace
