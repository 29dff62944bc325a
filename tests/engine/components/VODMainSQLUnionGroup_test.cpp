// The set-operation and grouping operators over real table components: INTERSECT and EXCEPT
// search the other side through the table's key search on its index (NULL keys included),
// and grouping steps back through the table when a group ends, over a table served in the
// order of its own index as well as over a copy. Results are SQLite's, from the operator
// tests' reference (tests/engine/sql/ref/make_union_reference.py).
#include "VODMainSQLDatasets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ReferenceFile.h"
#include "TableTestSupport.h"
#include "VODLexer.h"
#include "VODRelationalAlgebraUnion.h"

namespace {

using Strings = std::vector<std::string>;
using TOp = std::unique_ptr<TACRAO>;

// Tables (null cells as "<null>", as tabletest writes them) and sorted case results of the
// reference file.
using Reference = testsupport::TReferenceFile;

// The file is read and converted once, on the first call; later calls answer the same object.
// SetUp fills the tables from it and ExpectReference compares with it, so both sides of a test
// come from one reading.
const Reference& LoadReference() {
    static const Reference reference = [] {
        Reference r = testsupport::ReadReferenceFile(std::string(TEST_SOURCE_DIR) + "/../sql/ref/union_reference.txt");
        // Only the table cells are rewritten. The case results keep "NULL", which is the text
        // Execute writes for a null value, so changing them here too would break the comparison.
        for (auto& [table, rows] : r.Tables)
            for (auto& row : rows)
                for (auto& cell : row)
                    if (cell == "NULL") cell = "<null>";
        return r;
    }();
    return reference;
}

// Gives each test its own set of UG_ tables in the in-memory database and small builders for
// operator trees over them. A test nests From, Set and Group, and ExpectReference runs the tree
// and compares its rows with the named reference case.
class SQLUnionGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Engine datasets register the SQL services when made; these tests may make none first.
        VODInstallSQLServices();
        memory.DatabaseName = "MEMORY";
        memory.SetConnected(true);
        // A failed assertion leaves SetUp here, before the at() calls below could throw for a
        // table that was not read.
        ASSERT_FALSE(LoadReference().Tables.empty()) << "reference not read";
        // The name is recorded only after the table is made and filled, so TearDown does not try
        // to drop a table whose creation failed.
        auto make = [&](const std::string& name, localtest::TableShape& shape, const std::string& from) {
            tabletest::CreateTable(memory, name, shape);
            tabletest::AppendRows(memory, name, LoadReference().Tables.at(from));
            tables.push_back(name);
        };
        // The shapes differ on purpose: UG_L has a column C that UG_R lacks, and UG_R2 has the
        // columns of UG_R in the other order. UG_G and UG_GI have the same columns and get the
        // same rows of "G"; only the index tells them apart.
        localtest::TableShape l, r, r2, g, gi;
        l.Field("A", aftInteger).Field("B", aftString, 10).Field("C", aftInteger);
        r.Field("A", aftInteger).Field("B", aftString, 10);
        r2.Field("B", aftString, 10).Field("A", aftInteger);
        g.Field("K", aftString, 10).Field("J", aftInteger).Field("V", aftInteger);
        gi.Field("K", aftString, 10).Field("J", aftInteger).Field("V", aftInteger);
        gi.Index("ByK", {"K"});
        make("UG_L", l, "L");
        make("UG_R", r, "R");
        make("UG_R2", r2, "R2");
        make("UG_G", g, "G");
        make("UG_GI", gi, "G");
    }
    void TearDown() override {
        for (const std::string& name : tables) tabletest::DropTable(memory, name);
    }

    // Scans one table, with an optional row filter. With select the scan answers all its columns,
    // as a side of a set operation needs; Group's input is built without it, because the grouping
    // operator above sets its own result fields.
    static TOp From(const std::string& table, bool select = true, const std::string& where = "") {
        auto scan = std::make_unique<TACRAOTable>("MEMORY", "", table, "", "", nullptr, true, false);
        if (!where.empty()) {
            TACRLexer lexer(where, nullptr);
            lexer.GetNextCommand();
            auto e = std::make_unique<TACRSQLExpression>();
            e->ParseForBooleanExpression(&lexer);
            // The lexer lives only in this block while the expression goes on with the scan, so
            // the pointer is cleared before it would dangle.
            e->Lexer = nullptr;
            scan->SetFilter(std::move(e));
        }
        if (select) {
            TACRFields star;
            TACRSelectListItem item;
            item.ColumnName = "*";
            item.AllColumns = true;
            star.Append(item);
            scan->SetResultFields(star, 0, false);
        }
        return scan;
    }

    // The operator takes the opposite of all: false (plain UNION, INTERSECT, EXCEPT) is passed on
    // as true. Both inputs are moved in, so the returned operator owns the whole tree.
    static TOp Set(TOp left, TACRUnionType type, bool all, TOp right, bool corresponding = false) {
        return std::make_unique<TACRAOUnion>(std::move(left), std::move(right), type, corresponding, !all, nullptr);
    }

    // Items are column names or "=expression".
    static TOp Group(TOp child, const Strings& groupBy, const Strings& items, const std::string& having = "") {
        // Parses one text as a condition (for HAVING) or as a value (for a select item). Like the
        // filter in From, the expression outlives the local lexer and must not keep a pointer to
        // it.
        auto parse = [](const std::string& text, bool condition) {
            TACRLexer lexer(text, nullptr);
            lexer.GetNextCommand();
            auto e = std::make_unique<TACRSQLExpression>();
            if (condition) e->ParseForBooleanExpression(&lexer);
            else e->ParseForValueExpression(&lexer);
            e->Lexer = nullptr;
            return e;
        };
        TACRFields columns, select;
        for (const std::string& name : groupBy) {
            TACRSelectListItem item;
            item.ColumnName = name;
            columns.Append(item);
        }
        for (const std::string& text : items) {
            TACRSelectListItem item;
            // The mark is cut off before parsing: "=SUM(V)" is parsed as "SUM(V)", while "K" is
            // taken as a column name.
            if (text[0] == '=') {
                item.IsExpression = true;
                item.Expression = parse(text.substr(1), false).release();
            } else {
                item.ColumnName = text;
            }
            select.Append(item);
        }
        // An empty list is passed as null rather than as an empty field list; the aggregates then
        // run over the whole input, as in the G_count case.
        auto group = std::make_unique<TACRAOGroupBy>(std::move(child), groupBy.empty() ? nullptr : &columns);
        // The second argument is the index of the last item, 2 for {"K", "=COUNT(*)", "=SUM(V)"}.
        // From's single star item gives 0 by the same rule.
        group->SetResultFields(select, select.Count() - 1, false);
        // The condition is set on the grouping operator, not on its input, so it tests finished
        // groups. A where text given to From drops rows before they are grouped.
        if (!having.empty()) group->SetFilter(parse(having, true));
        return group;
    }

    // Executes the tree and answers its rows, sorted, "a|b" per row.
    static Strings Execute(TACRAO& op) {
        // The table lock is held only while the tree executes; the rows are read after it is
        // released.
        op.LockTable();
        op.Execute(true);
        op.UnlockTable();
        Strings rows;
        TACRVariant v;
        for (op.First(); !op.GetEof(); op.Next()) {
            std::string row;
            // ResultFieldNos turns the position in the select list into the operator's field
            // number, so the text follows the order of the items and leaves out columns that were
            // not selected.
            for (std::int32_t i = 0; i < op.SelectedFieldCount; ++i) {
                op.GetFieldValue(v, op.ResultFieldNos[i], false, true);
                row += (i ? "|" : "") + (v.GetIsNull() ? std::string("NULL") : v.GetDataAsString());
            }
            rows.push_back(row);
        }
        // Sorting makes the comparison independent of the order in which the operator answers
        // rows. Duplicates stay in the list, so the ALL cases still check how often a row occurs.
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // Takes a builder instead of a tree, so nothing is built for a case the reference does not
    // have. The assertion leaves only this function; the test goes on with its next case.
    void ExpectReference(const std::string& name, const std::function<TOp()>& build) {
        ASSERT_TRUE(LoadReference().Cases.count(name)) << name;
        TOp op = build();
        EXPECT_EQ(Execute(*op), LoadReference().Cases.at(name)) << name;
    }

    // Declared first and so destroyed last, after the session below it.
    localtest::TemporaryDatabasesGuard temporaryDatabases;
    TACRLocalSession memory;
    Strings tables;
};

TEST_F(SQLUnionGroupTest, SetOperationsSearchTheOtherSideByKeyNullsIncluded) {
    ExpectReference("L_union_R", [] { return Set(From("UG_L"), autUnion, false, From("UG_R")); });
    ExpectReference("L_intersect_R", [] { return Set(From("UG_L"), autIntersect, false, From("UG_R")); });
    ExpectReference("L_intersect_all_R", [] { return Set(From("UG_L"), autIntersect, true, From("UG_R")); });
    ExpectReference("L_except_R", [] { return Set(From("UG_L"), autExcept, false, From("UG_R")); });
    ExpectReference("L_except_all_R", [] { return Set(From("UG_L"), autExcept, true, From("UG_R")); });
    // The searched side has a column the pairing drops; by name, its columns in another order.
    ExpectReference("R_intersect_L", [] { return Set(From("UG_R"), autIntersect, false, From("UG_L")); });
    ExpectReference("R_except_all_L", [] { return Set(From("UG_R"), autExcept, true, From("UG_L")); });
    // Here the sides are paired by column name: L has A, B, C and R2 has B, A, so A and B are
    // compared and C drops out.
    ExpectReference("L_except_corresponding_R2",
                    [] { return Set(From("UG_L"), autExcept, false, From("UG_R2"), true); });
    // The left side of the INTERSECT is itself a set operation, so its rows come from an operator
    // and not straight from a table scan.
    ExpectReference("R_union_all_E_intersect_all_L", [] {
        return Set(Set(From("UG_R"), autUnion, true, From("UG_R", true, "A > 100")), autIntersect, true, From("UG_L"));
    });
}

TEST_F(SQLUnionGroupTest, GroupingStepsBackThroughTheTableServedOrCopied) {
    // Both tables hold the same rows, so one set of reference results serves for both.
    for (const char* table : {"UG_G", "UG_GI"}) {
        // ExpectReference reports only the case name; the trace adds which of the two tables
        // failed.
        SCOPED_TRACE(table);
        ExpectReference("G_by_K_count_sum", [&] { return Group(From(table, false), {"K"}, {"K", "=COUNT(*)", "=SUM(V)"}); });
        ExpectReference("G_by_K_J_count_min_max", [&] {
            return Group(From(table, false), {"K", "J"}, {"K", "J", "=COUNT(V)", "=MIN(V)", "=MAX(V)"});
        });
        ExpectReference("G_by_K_having_count",
                        [&] { return Group(From(table, false), {"K"}, {"K", "=COUNT(*)"}, "COUNT(*) > 2"); });
        ExpectReference("G_count", [&] { return Group(From(table, false), {}, {"=COUNT(*)"}); });
        ExpectReference("G_count_sum_where",
                        [&] { return Group(From(table, false, "J = 1"), {}, {"=COUNT(*)", "=SUM(V)"}); });
    }
}

}  // namespace
