// The join operator over the test driver's datasets: every join kind against SQLite's
// answers (ref/make_join_reference.py) with each choice of indexes, the conditions of an
// outer join's ON clause, the choice of the scan side, the naming of result columns and the
// errors of construction.
#include "VODRelationalAlgebraJoin.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// T(ID, NAME, QTY); U and E (TID, NAME, ID): integer, text, integer; W, A and B: integers.
std::vector<TACRAOFieldDesc> FieldsOf(const std::string& table) {
    if (table == "T") return {{"ID", aftInteger, 0}, {"NAME", aftString, 10}, {"QTY", aftInteger, 0}};
    if (table == "W") return {{"ID", aftInteger, 0}, {"CODE", aftInteger, 0}};
    if (table == "A") return {{"K", aftInteger, 0}, {"V", aftInteger, 0}};
    if (table == "B") return {{"K", aftInteger, 0}, {"W", aftInteger, 0}};
    // Names not matched above get the shape of U and E, so a reference table with another layout
    // needs its own branch here before Fixture loads it.
    return {{"TID", aftInteger, 0}, {"NAME", aftString, 10}, {"ID", aftInteger, 0}};
}

// Tables holds typed cells ready to be loaded into the test database; Cases holds, under each case
// name, the expected rows as text with the cells joined by a bar, the form in which Driver returns
// rows.
struct TReference {
    std::map<std::string, std::vector<TRow>> Tables;
    std::map<std::string, TRows> Cases;
};

// The tables and results SQLite gave, read once; the second cell of T and U is text.
const TReference& Reference() {
    // A function-local static runs the reading lambda on the first call only, so the fixtures
    // built afterwards start from the same parsed data.
    static const TReference reference = [] {
        const auto file = testsupport::ReadReferenceFile(std::string(TEST_SOURCE_DIR) + "/ref/join_reference.txt");
        TReference r;
        r.Cases = file.Cases;
        for (const auto& [table, rows] : file.Tables) {
            auto& out = r.Tables[table];
            for (const auto& cells : rows) {
                TRow row;
                for (std::size_t i = 0; i < cells.size(); ++i) {
                    // NULL is tested before the column types because std::stoll would throw on
                    // that word; a text cell can therefore not hold the literal word NULL. E has a
                    // text column too but is not named in the text branch, so this reading works
                    // only while E has no named rows.
                    if (cells[i] == "NULL") row.emplace_back(nullptr);
                    else if (i == 1 && (table == "T" || table == "U")) row.emplace_back(cells[i]);
                    else row.emplace_back(std::stoll(cells[i]));
                }
                out.push_back(row);
            }
        }
        return r;
    }();
    return reference;
}

// The reference tables, each with the indexes given for it ("ID", "TID;NAME", ...).
struct Fixture {
    // Each fixture loads the reference tables into its own database, so read counts and indexes do
    // not carry over between variants. A table missing from the map gets no index, and a map key
    // that names no reference table is silently ignored.
    explicit Fixture(const std::map<std::string, std::vector<TIndex>>& indexes = {}) {
        for (const auto& [table, rows] : Reference().Tables) {
            auto it = indexes.find(table);
            scope.db.AddTable(table, FieldsOf(table), rows, it == indexes.end() ? std::vector<TIndex>{} : it->second);
        }
    }
    // Makes a new operator on each call and hands it to the caller, normally to be moved into a
    // join. The tests declare the fixture before the join, so the database outlives the operators
    // reading from it.
    std::unique_ptr<TACRAOTable> Scan(const std::string& table) {
        return std::make_unique<TACRAOTable>("DB", "S", table, table, "", nullptr, false, false);
    }
    TDatabase& db() { return scope.db; }
    TFactoryScope scope;
};

// "T.ID" as a list item with its table name.
TACRSelectListItem Item(const std::string& qualified) {
    TACRSelectListItem item;
    const auto dot = qualified.find('.');
    // Without a dot TableName stays empty, which leaves the name to be looked for on both sides of
    // the join; the tests of ambiguous names depend on that.
    if (dot == std::string::npos) {
        item.ColumnName = qualified;
    } else {
        item.TableName = qualified.substr(0, dot);
        item.ColumnName = qualified.substr(dot + 1);
    }
    // The test comes after the split, so both a bare star and one behind a table name set the
    // flag.
    item.AllColumns = item.ColumnName == "*";
    return item;
}

// Keeps the order of the names, which matters for join columns: the left and right lists are
// paired by position.
TACRFields Fields(const std::vector<std::string>& columns) {
    TACRFields fields;
    for (const std::string& c : columns) fields.Append(Item(c));
    return fields;
}

void Select(TACRAO& op, const std::vector<std::string>& columns) {
    // The second argument is the index of the last item, 3 for the default four columns, so the
    // whole list is selected.
    TACRFields items = Fields(columns);
    op.SetResultFields(items, items.Count() - 1, false);
}

// Parses a condition as it would stand in ON or WHERE. A text with a parameter such as :P needs
// params; the other callers leave it null.
std::unique_ptr<TACRSQLExpression> Condition(const std::string& text, const TACRSQLParams* params = nullptr) {
    TACRLexer lexer(text, params);
    lexer.GetNextCommand();
    auto e = std::make_unique<TACRSQLExpression>();
    e->ParseForBooleanExpression(&lexer);
    // The lexer is local to this function, so the pointer to it is cleared before the expression
    // leaves; otherwise it would dangle.
    e->Lexer = nullptr;
    return e;
}

// Returns the rows in the order the result dataset delivers them. Tests that care only about the
// set of rows wrap this in Sorted, on the expected side as well.
TRows Result(TACRAO& op) { return Driver(op.GetResultDataset()).Rows(); }

TRows Sorted(TRows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

// One join as the SELECT statement builds it: the children, the join columns, the rest of
// the ON condition, then WHERE placed into the tree, then the select list.
struct TJoinSpec {
    // For the cases in Specs this is also the key of the expected rows in the reference file;
    // elsewhere it is only a label in failure messages.
    const char* Name;
    TACRJoinType Type;
    const char* LeftTable;
    const char* RightTable;
    // Paired by position: the first left column is compared with the first right one. Both stay
    // empty for cross joins, and for natural joins, which find the common columns themselves.
    std::vector<std::string> LeftColumns = {}, RightColumns = {};
    std::string On = "", Where = "";
    // The default fits joins of T and U only; a spec over other tables must give its own list.
    std::vector<std::string> Select = {"T.ID", "T.NAME", "U.NAME", "U.ID"};
    bool Natural = false;
};

// Builds the tree without running it, so that a test can inspect it or drive its children by hand
// before Execute.
std::unique_ptr<TACRAOJoin> Build(Fixture& f, const TJoinSpec& spec) {
    TACRFields left = Fields(spec.LeftColumns), right = Fields(spec.RightColumns);
    auto join = std::make_unique<TACRAOJoin>(f.Scan(spec.LeftTable), f.Scan(spec.RightTable), spec.Type, spec.Natural,
                                             &left, &right);
    if (!spec.On.empty()) {
        auto on = Condition(spec.On);
        // The join takes over the parts of the condition it can place and removes them from the
        // expression. An expression that is empty afterwards proves that no part was dropped
        // unnoticed, which the row comparison alone might not show.
        join->ApplyJoinCondition(*on);
        EXPECT_TRUE(on->IsEmpty()) << spec.Name << ": the whole ON condition is placed";
    }
    if (!spec.Where.empty()) {
        auto where = Condition(spec.Where);
        where->ApplyFilterParts(join.get(), false);
        // As with ON, a remainder here would mean a WHERE part that no operator in the tree
        // evaluates.
        EXPECT_TRUE(where->IsEmpty()) << spec.Name << ": the whole WHERE condition is placed";
    }
    Select(*join, spec.Select);
    return join;
}

// Holds the table lock only around Execute; the result is read after the unlock.
TRows RunJoin(Fixture& f, const TJoinSpec& spec) {
    auto join = Build(f, spec);
    join->LockTable();
    join->Execute(true);
    join->UnlockTable();
    return Result(*join);
}

// ---- Every join kind, with each choice of indexes ----

const std::vector<TJoinSpec>& Specs() {
    // Each name must exist in the reference file, since the lookup uses at(), which throws for an
    // unknown key. A new case therefore needs its expected rows there first.
    static const std::vector<TJoinSpec> specs = {
        {"inner", ajtInner, "T", "U", {"T.ID"}, {"U.TID"}},
        {"left", ajtLeftOuter, "T", "U", {"T.ID"}, {"U.TID"}},
        {"right", ajtRightOuter, "T", "U", {"T.ID"}, {"U.TID"}},
        {"full", ajtFullOuter, "T", "U", {"T.ID"}, {"U.TID"}},
        // An outer join's ON conditions decide which records match, never which rows of the
        // preserved side appear.
        {"on_preserved", ajtLeftOuter, "T", "U", {"T.ID"}, {"U.TID"}, "T.QTY > 5"},
        {"on_inner", ajtLeftOuter, "T", "U", {"T.ID"}, {"U.TID"}, "U.NAME = 'uno'"},
        {"on_both", ajtLeftOuter, "T", "U", {"T.ID"}, {"U.TID"}, "U.ID > T.QTY"},
        {"right_on_preserved", ajtRightOuter, "T", "U", {"T.ID"}, {"U.TID"}, "U.ID > 5"},
        {"full_on", ajtFullOuter, "T", "U", {"T.ID"}, {"U.TID"}, "U.NAME <> 'eins'"},
        // WHERE conditions see the joined rows, null-extended ones included.
        {"left_where_anti", ajtLeftOuter, "T", "U", {"T.ID"}, {"U.TID"}, "", "U.TID IS NULL"},
        {"where_lookup_side", ajtInner, "T", "U", {"T.ID"}, {"U.TID"}, "", "U.ID > 5"},
        {"where_both_sides", ajtInner, "T", "U", {"T.ID"}, {"U.TID"}, "", "U.ID < T.QTY"},
        {"two_columns", ajtInner, "T", "U", {"T.ID", "T.NAME"}, {"U.TID", "U.NAME"}},
        // Text keys compare case-sensitively: tres/TRES and DOS/dos are no pairs.
        {"by_name", ajtInner, "T", "U", {"T.NAME"}, {"U.NAME"}},
        {"natural", ajtInner, "T", "U", {}, {}, "", "", {"T.ID", "T.NAME", "T.QTY", "U.TID"}, true},
        {"empty_inner", ajtInner, "T", "E", {"T.ID"}, {"E.TID"}, "", "", {"T.ID", "E.TID"}},
        {"empty_left", ajtLeftOuter, "T", "E", {"T.ID"}, {"E.TID"}, "", "", {"T.ID", "E.TID"}},
        {"empty_left_scan", ajtLeftOuter, "E", "T", {"E.TID"}, {"T.ID"}, "", "", {"E.TID", "T.ID"}},
        {"empty_full_right", ajtFullOuter, "T", "E", {"T.ID"}, {"E.TID"}, "", "", {"T.ID", "E.TID"}},
        {"empty_full_left", ajtFullOuter, "E", "T", {"E.TID"}, {"T.ID"}, "", "", {"E.TID", "T.ID"}},
        {"many_full", ajtFullOuter, "A", "B", {"A.K"}, {"B.K"}, "", "", {"A.K", "A.V", "B.K", "B.W"}},
        {"many_left", ajtLeftOuter, "A", "B", {"A.K"}, {"B.K"}, "", "", {"A.K", "A.V", "B.K", "B.W"}},
    };
    return specs;
}

// Variant bit 0 puts an index on the left table's first join column, bit 1 on the right
// table's: the scan side changes with them, the rows must not.
TEST(Join, EveryKindGivesSQLitesRowsWithEveryChoiceOfIndexes) {
    for (const TJoinSpec& spec : Specs()) {
        const TRows expected = Sorted(Reference().Cases.at(spec.Name));
        // A natural join has no column lists, so ID, which T and U share, stands in as the column
        // to index. With two join columns only the first gets an index.
        const std::string leftColumn = spec.Natural ? "ID" : Item(spec.LeftColumns[0]).ColumnName;
        const std::string rightColumn = spec.Natural ? "ID" : Item(spec.RightColumns[0]).ColumnName;
        for (int variant = 0; variant < 4; ++variant) {
            std::map<std::string, std::vector<TIndex>> indexes;
            // For the case "inner", variant 0 has no index, 1 indexes T on ID, 2 indexes U on TID
            // and 3 does both. The left and right tables differ in every spec, so the two indexes
            // never land on the same table.
            if (variant & 1) indexes[spec.LeftTable].push_back({"IL", leftColumn, "", ""});
            if (variant & 2) indexes[spec.RightTable].push_back({"IR", rightColumn, "", ""});
            Fixture f(indexes);
            // Both sides are sorted because the row order follows the scan side, which the indexes
            // change.
            EXPECT_EQ(Sorted(RunJoin(f, spec)), expected) << spec.Name << ", index variant " << variant;
        }
    }
}

TEST(Join, ACrossJoinPairsEveryRowInLeftMajorOrder) {
    for (const char* right : {"U", "E"}) {
        Fixture f;
        const std::string r = right;
        TJoinSpec spec{"cross", ajtCross, "T", right, {}, {}, "", "", {"T.ID", r + ".TID"}};
        // The rows are compared unsorted on purpose: here the order itself is under test. With the
        // empty E on the right the result must be empty too.
        EXPECT_EQ(RunJoin(f, spec), Reference().Cases.at(r == "U" ? "cross" : "empty_cross")) << right;
    }
}

TEST(Join, APairWrittenRightToLeftGivesTheSamePairs) {
    Fixture f;
    TJoinSpec spec{"swapped", ajtLeftOuter, "T", "U", {"U.TID"}, {"T.ID"}};
    auto join = Build(f, spec);
    // The constructor has put the pair the right way round: T.ID, given in the right list, is now
    // the left join column, and U.TID the right one. The rows must then equal those of the plain
    // left join.
    EXPECT_EQ(join->LeftJoinFieldNames, (TRows{"ID"}));
    EXPECT_EQ(join->RightJoinFieldNames, (TRows{"TID"}));
    join->Execute(true);
    EXPECT_EQ(Sorted(Result(*join)), Sorted(Reference().Cases.at("left")));
}

// The lookup side's own cursor filter (a WHERE part pushed into it) holds during the
// lookups and is back on the cursor once the join has let go of it.
TEST(Join, TheLookupSidesOwnFilterStaysInForceAndIsGivenBack) {
    // The index on TID makes U the lookup side, where the pushed-down filter and the join's own
    // lookup filter meet on one cursor.
    Fixture f({{"U", {{"IR", "TID", "", ""}}}});
    auto join = Build(f, {"where_lookup_side", ajtInner, "T", "U", {"T.ID"}, {"U.TID"}, "", "U.ID > 5"});
    TACRAO* lookup = join->Right.get();
    // The children are executed by hand instead of through the join, so that the cursor filter can
    // be examined before First starts the lookups.
    lookup->Execute(false);
    join->Left->Execute(false);
    TACRAODataset* u = lookup->GetResultDataset();
    // This pointer is kept to check identity later: the join must put back this very expression,
    // not an equal one.
    TACRSQLExpression* own = u->GetSQLFilter();
    ASSERT_NE(own, nullptr) << "the WHERE part went to U's cursor";
    join->First();
    EXPECT_TRUE(join->ScanLeft) << "U has the index: T is scanned, U looked up";
    EXPECT_TRUE(join->FilterApplied);
    // During a lookup the cursor carries a different expression, which has to cover both the key
    // comparison and the side's own condition.
    EXPECT_NE(u->GetSQLFilter(), own);
    EXPECT_EQ(join->CompareRecords(), cmprEqual) << "the row's join columns agree";
    // T's first row has ID 1. U holds two rows for it, uno with ID 10 and eins with ID 2; the
    // second fails U.ID > 5, so seeing it here would mean that the lookup had replaced the side's
    // own filter.
    EXPECT_EQ(Driver(u).Rows(), (TRows{"1|uno|10"})) << "TID = 1 and U.ID > 5";
    join->ClearFilter();
    EXPECT_EQ(u->GetSQLFilter(), own);
    // With the key comparison gone, the rows of U for other keys are visible again, including two
    // that no row of T matches.
    EXPECT_EQ(Driver(u).Rows().size(), 4u) << "U.ID > 5 alone";
}

// (T JOIN U ON T.ID = U.TID) k JOIN W ON U.ID = W.ID: U.ID is the inner join's ID_1, and the
// outer join looks it up (W scanned, being smaller) or scans it (W indexed) under that name.
TEST(Join, AJoinOverAJoinFindsItsColumnsInTheInnerResult) {
    struct Case {
        const char* name;
        TACRJoinType inner, outer;
    };
    for (const Case& c : {Case{"nested_inner", ajtInner, ajtInner}, Case{"nested_left", ajtLeftOuter, ajtLeftOuter},
                          Case{"nested_full", ajtInner, ajtFullOuter}}) {
        for (bool indexed : {false, true}) {
            std::map<std::string, std::vector<TIndex>> indexes;
            if (indexed) indexes["W"].push_back({"IW", "ID", "", ""});
            Fixture f(indexes);
            TACRFields tl = Fields({"T.ID"}), tr = Fields({"U.TID"});
            // No select list is set on the inner join, so it offers the columns of both its
            // tables, and its two ID columns have to be told apart.
            auto inner = std::make_unique<TACRAOJoin>(f.Scan("T"), f.Scan("U"), c.inner, false, &tl, &tr);
            TACRFields ol = Fields({"U.ID"}), orr = Fields({"W.ID"});
            TACRAOJoin outer(std::move(inner), f.Scan("W"), c.outer, false, &ol, &orr);
            EXPECT_EQ(outer.LeftJoinFieldNames, (TRows{"ID"})) << "U's own name, until the inner join has run";
            Select(outer, {"T.ID", "U.NAME", "W.CODE"});
            outer.Execute(true);
            // In the inner result T.ID takes the name ID, so U.ID becomes ID_1. The outer join
            // must have renamed its join column by now; with the old name it would compare T.ID
            // with W.ID.
            EXPECT_EQ(outer.LeftJoinFieldNames, (TRows{"ID_1"})) << c.name;
            // A left outer join scans its left side whatever the indexes, so only the other kinds
            // show the choice: without an index W is scanned, with one it is looked up.
            if (c.outer != ajtLeftOuter) {
                EXPECT_EQ(outer.ScanLeft, indexed) << c.name;
            }
            EXPECT_EQ(Sorted(Result(outer)), Sorted(Reference().Cases.at(c.name))) << c.name << ", indexed " << indexed;
        }
    }
}

// ---- Re-execution with parameters ----

// A statement with parameters runs the same tree again after it has put new values into
// the parameter nodes: a WHERE part on the lookup side, then an outer join's ON condition.
TEST(Join, ReexecutionWithNewParameterValuesJoinsAgain) {
    struct Case {
        const char* name;
        TJoinSpec spec;
        std::int32_t first, second;
        TRows firstRows, secondRows;
    };
    // In the first case P = 5 drops the U rows with ID 3 and 5; P = 2 brings them back, while eins
    // stays out because 2 > 2 is false. In the second, lowering P from 8 to 4 turns the match of
    // dos into a NULL-extended row, yet no row of T disappears.
    const std::vector<Case> cases = {
        {"lookup side filter",
         {"p", ajtInner, "T", "U", {"T.ID"}, {"U.TID"}, "", "U.ID > :P"},
         5,
         2,
         {"1|uno|uno|10", "2|dos|dos|7", "2|DOS|dos|7"},
         {"1|uno|uno|10", "2|dos|dos|7", "3|tres|TRES|3", "5|cinco|cinco|5", "2|DOS|dos|7"}},
        {"outer join condition",
         {"p", ajtLeftOuter, "T", "U", {"T.ID"}, {"U.TID"}, "T.QTY < :P"},
         8,
         4,
         {"1|uno|uno|10", "1|uno|eins|2", "2|dos|dos|7", "3|tres|NULL|NULL", "NULL|nul|NULL|NULL",
          "5|cinco|NULL|NULL", "2|DOS|dos|7"},
         {"1|uno|uno|10", "1|uno|eins|2", "2|dos|NULL|NULL", "3|tres|NULL|NULL", "NULL|nul|NULL|NULL",
          "5|cinco|NULL|NULL", "2|DOS|dos|7"}},
    };
    for (const Case& c : cases) {
        Fixture f({{"U", {{"IR", "TID", "", ""}}}});
        TACRSQLParams params;
        TACRSQLParam* p = params.AddCreated();
        p->SetName("P");
        p->SetDataAsSignedInt32(c.first);
        TACRFields left = Fields(c.spec.LeftColumns), right = Fields(c.spec.RightColumns);
        // The join is put together here rather than through Build, which has no way to pass
        // parameters to the parser.
        auto join = std::make_unique<TACRAOJoin>(f.Scan("T"), f.Scan("U"), c.spec.Type, false, &left, &right);
        // The parsed expression is a temporary that dies at the end of this statement, while its
        // parameter node is used again below; the join must own the parts it has taken by then.
        if (!c.spec.On.empty()) join->ApplyJoinCondition(*Condition(c.spec.On, &params));
        if (!c.spec.Where.empty()) Condition(c.spec.Where, &params)->ApplyFilterParts(join.get(), false);
        Select(*join, c.spec.Select);
        join->Execute(true);
        EXPECT_TRUE(join->HasParameters) << c.name;
        // This has to be an ASSERT, because the code below indexes ParamNodes[0].
        ASSERT_EQ(join->ParamNodes.size(), 1u) << c.name;
        EXPECT_EQ(Sorted(Result(*join)), Sorted(c.firstRows)) << c.name;

        TACRVariant value;
        value.SetDataAsSignedInt32(c.second);
        // The new value goes straight into the constant node in the tree; the parameter object p
        // keeps the first value. The cast is unchecked and relies on the entry being a
        // TACRExprNodeConst.
        static_cast<TACRExprNodeConst*>(join->ParamNodes[0])->SetDataValue(value);
        join->Reexecute = true;
        join->Execute(true);
        // The full set of rows is compared, so rows left over from the first run would fail here
        // as well as missing ones.
        EXPECT_EQ(Sorted(Result(*join)), Sorted(c.secondRows)) << c.name;
    }
}

// ---- Result column names ----

TEST(Join, ColumnsOfTheSameNameAreIdAndId1AndShowTheirOwnNameWhenAlone) {
    struct Case {
        std::vector<std::string> select;
        TRows names;
    };
    // A suffix is added only when an earlier selected column already bears the name: with the
    // star, T's ID and NAME come first, so U's become NAME_1 and ID_1, while TID is unique and
    // stays.
    const std::vector<Case> cases = {
        {{"*"}, {"ID", "NAME", "QTY", "TID", "NAME_1", "ID_1"}},
        {{"T.ID", "U.ID"}, {"ID", "ID_1"}},
        {{"U.ID"}, {"ID"}},
        {{"U.NAME", "U.ID"}, {"NAME", "ID"}},
        {{"ID"}, {"ID"}},  // found twice, the left one is taken
    };
    for (const Case& c : cases) {
        Fixture f;
        TJoinSpec spec{"names", ajtInner, "T", "U", {"T.ID"}, {"U.TID"}, "", "", c.select};
        auto join = Build(f, spec);
        join->Execute(true);
        EXPECT_EQ(Driver(join->GetResultDataset()).FieldNames(), c.names) << c.select[0];
    }
    Fixture f;
    auto join = Build(f, {"names", ajtInner, "T", "U", {"T.ID"}, {"U.TID"}, "", "", {"U.ID"}});
    join->Execute(true);
    // The name ID alone cannot show which column was taken, so the values decide: T.ID would give
    // 1, 1, 2, 2, 3, 5. The rows are sorted as text, which puts 10 before 2.
    EXPECT_EQ(Sorted(Result(*join)), (TRows{"10", "2", "3", "5", "7", "7"})) << "U.ID, not T.ID";
}

// ---- The scan side ----

TEST(Join, TheScanSideIsTheOneWithoutIndexThenTheSmallerWeightedOne) {
    // A(K) holds 4 rows, B(K) 2 rows, C(K, S varchar) 1 row: weighted 5.
    const std::vector<TACRAOFieldDesc> plain = {{"K", aftInteger, 0}};
    const std::vector<TACRAOFieldDesc> withText = {{"K", aftInteger, 0}, {"S", aftString, 10}};
    struct Case {
        const char* name;
        const char* left;
        const char* right;
        TACRJoinType type;
        std::vector<std::string> indexed;  // tables with an index on K
        bool scanLeft;
    };
    // Indexes come first: with only B indexed, A is scanned although it has 4 rows against 2. When
    // neither or both have one, the smaller weighted side is scanned: B with 2 against A with 4,
    // but A with 4 against C, whose single row counts as 5. Left and right outer joins ignore both
    // rules and scan the side they preserve.
    const std::vector<Case> cases = {
        {"index on the right only", "A", "B", ajtInner, {"B"}, true},
        {"index on the left only", "B", "A", ajtInner, {"B"}, false},
        {"no index: the smaller side", "A", "B", ajtInner, {}, false},
        {"both indexed: the smaller side", "B", "A", ajtInner, {"A", "B"}, true},
        {"varchar disk table counts five times", "A", "C", ajtInner, {}, true},
        {"full outer joins choose as inner ones", "A", "B", ajtFullOuter, {"A"}, false},
        {"left outer scans the left side", "A", "B", ajtLeftOuter, {"A"}, true},
        {"right outer scans the right side", "B", "A", ajtRightOuter, {"A"}, false},
    };
    for (const Case& c : cases) {
        TFactoryScope scope;
        // Gives a table an index on K if the case lists it. The search compares std::string with a
        // C string, thus by content and not by pointer.
        auto index = [&](const char* t) {
            return std::find(c.indexed.begin(), c.indexed.end(), t) != c.indexed.end()
                       ? std::vector<TIndex>{{std::string("I") + t, "K", "", ""}}
                       : std::vector<TIndex>{};
        };
        scope.db.AddTable("A", plain, {{1LL}, {2LL}, {3LL}, {4LL}}, index("A"));
        scope.db.AddTable("B", plain, {{2LL}, {3LL}}, index("B"));
        scope.db.AddTable("C", withText, {{TRow{2LL, std::string("x")}}}, index("C"));
        auto scan = [](const char* t) { return std::make_unique<TACRAOTable>("DB", "S", t, t, "", nullptr, false, false); };
        TACRFields l = Fields({std::string(c.left) + ".K"}), r = Fields({std::string(c.right) + ".K"});
        TACRAOJoin join(scan(c.left), scan(c.right), c.type, false, &l, &r);
        Select(join, {std::string(c.left) + ".K"});
        join.Execute(true);
        EXPECT_EQ(join.ScanLeft, c.scanLeft) << c.name;
        // The scan side is read record by record; the lookup side only through its matches.
        const auto rows = [&](const char* t) { return static_cast<int>(scope.db.Find(t)->Rows.size()); };
        const char* scanned = c.scanLeft ? c.left : c.right;
        // Equality also catches a second pass over the scan side, not just a wrong choice of side.
        EXPECT_EQ(scope.db.Reads[scanned], rows(scanned)) << c.name;
    }
}

TEST(Join, AnInnerJoinWithAnEmptyLookupSideStopsAtOnce) {
    // The index is what makes E the lookup side. Without it E, with no rows, would be the smaller
    // side and be scanned, and the early stop would not be reached.
    Fixture f({{"E", {{"IE", "TID", "", ""}}}});
    auto join = Build(f, {"empty_inner", ajtInner, "T", "E", {"T.ID"}, {"E.TID"}, "", "", {"T.ID", "E.TID"}});
    join->Execute(true);
    EXPECT_TRUE(join->ScanLeft) << "E has the index";
    EXPECT_TRUE(join->LookupEmpty);
    EXPECT_EQ(f.db().Reads["T"], 0) << "no scan record is read";
    EXPECT_TRUE(Result(*join).empty());
}

TEST(Join, AnIndexServesALookupWhenItsFirstColumnIsAJoinColumnComparedWithCase) {
    struct Case {
        const char* name;
        TIndex index;
        std::vector<std::string> names;
        bool usable;
    };
    // The last index field lists the columns compared without case. Only the index's first column
    // counts: QTY in that list does no harm to an index that starts with NAME. List entries must
    // match as whole names, so NAMES does not mark NAME, although it contains it.
    const std::vector<Case> cases = {
        {"first column", {"I", "ID;NAME", "", ""}, {"ID"}, true},
        {"second join column", {"I", "NAME", "", ""}, {"ID", "NAME"}, true},
        {"not the first column", {"I", "QTY;ID", "", ""}, {"ID"}, false},
        {"case-insensitive text", {"I", "NAME", "", "NAME"}, {"NAME"}, false},
        {"case-insensitive on another column", {"I", "NAME;QTY", "", "QTY"}, {"NAME"}, true},
        {"names ignore case", {"I", "name", "", ""}, {"NAME"}, true},
        {"a case-insensitive column of a longer name", {"I", "NAME", "", "NAMES"}, {"NAME"}, true},
    };
    for (const Case& c : cases) {
        TFactoryScope scope;
        // The table has no rows, since the check looks only at the index definitions of the open
        // dataset.
        scope.db.AddTable("T", FieldsOf("T"), {}, {c.index});
        TDataset dataset(scope.db, false, "");
        dataset.SetTableName("T");
        dataset.Open();
        EXPECT_EQ(TACRAOJoin::IsIndexExists(dataset, c.names), c.usable) << c.name;
    }
}

// ---- Errors of construction ----

TEST(Join, BadJoinColumnsAreRefused) {
    struct Case {
        const char* name;
        TACRJoinType type;
        bool natural;
        std::vector<std::string> left, right;
        const char* rightTable;
        std::int32_t code;
    };
    // Pairs may be written in either order, so T.ID with T.QTY fails not for an unknown name but
    // because both belong to one side, hence 10334. The unqualified NAME exists in T and in U and
    // is refused with the code for a bad left column. A natural join that finds no common name
    // ends like one given no columns, 10333.
    const std::vector<Case> cases = {
        {"lists of different length", ajtInner, false, {"T.ID", "T.NAME"}, {"U.TID"}, "U", 10330},
        {"unknown left column", ajtInner, false, {"T.NOPE"}, {"U.TID"}, "U", 10331},
        {"ambiguous left column", ajtInner, false, {"NAME"}, {"U.TID"}, "U", 10331},
        {"unknown right column", ajtLeftOuter, false, {"T.ID"}, {"U.NOPE"}, "U", 10332},
        {"no join columns", ajtInner, false, {}, {}, "U", 10333},
        {"natural without a common column", ajtInner, true, {}, {}, "X", 10333},
        {"both columns on one side", ajtInner, false, {"T.ID"}, {"T.QTY"}, "U", 10334},
    };
    for (const Case& c : cases) {
        Fixture f;
        // X shares no column name with T, which the natural join case needs.
        f.db().AddTable("X", {{"K", aftInteger, 0}}, {});
        TACRFields left = Fields(c.left), right = Fields(c.right);
        auto [code, message] = Raised([&] {
            TACRAOJoin join(f.Scan("T"), f.Scan(c.rightTable), c.type, c.natural, &left, &right);
        });
        EXPECT_EQ(code, c.code) << c.name << ": " << message;
    }
    Fixture f;
    TACRFields left = Fields({"T.NOPE"}), right = Fields({"U.TID"});
    auto [code, message] = Raised([&] { TACRAOJoin join(f.Scan("T"), f.Scan("U"), ajtInner, false, &left, &right); });
    // Checks the whole text once, including the table, the field and the position of the pair,
    // here 0 for the first.
    EXPECT_EQ(message, "Invalid field for join operation. Table name = 'T', FieldName = 'NOPE', i = 0, FieldExists = 0 - Native error: 10331");
}

}  // namespace
