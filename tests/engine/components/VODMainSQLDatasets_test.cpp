// The query operators over real table components: a table scan served by the component
// itself (projected, filtered by its cursor, in the order of its index) and one copied into
// a temporary table and ordered there.
#include "VODMainSQLDatasets.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TableTestSupport.h"
#include "VODLexer.h"
#include "VODRelationalAlgebra.h"

namespace {

using Strings = std::vector<std::string>;

class SQLDatasetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Engine datasets register the services when made; these tests make none first.
        VODInstallSQLServices();
        memory.DatabaseName = "MEMORY";
        memory.SetConnected(true);
        localtest::TableShape nav;
        nav.Field("Code", aftString, 10).Field("Type", aftInteger).Field("Name", aftString, 30);
        nav.Index("Code", {"Code"});
        tabletest::CreateTable(memory, "OPSNAV", nav);
        tabletest::AppendRows(memory, "OPSNAV",
                              {{"LFPG", "1", "PARIS CDG"},
                               {"BOR", "3", "BORDEAUX VOR"},
                               {"EDDF", "1", "FRANKFURT"},
                               {"KOK", "3", "KOKSY VOR"},
                               {"MYPT", "0", "USER POINT"}});
    }
    void TearDown() override { tabletest::DropTable(memory, "OPSNAV"); }

    // The operator's selected columns of every row, "a|b" per row.
    static Strings Rows(TACRAO& op) {
        Strings rows;
        TACRVariant v;
        for (op.First(); !op.GetEof(); op.Next()) {
            std::string row;
            for (std::int32_t i = 0; i < op.SelectedFieldCount; ++i) {
                op.GetFieldValue(v, op.ResultFieldNos[i], false, true);
                row += (i ? "|" : "") + (v.GetIsNull() ? std::string("NULL") : v.GetDataAsString());
            }
            rows.push_back(row);
        }
        return rows;
    }

    static void Select(TACRAO& op, const Strings& columns) {
        TACRFields items;
        for (const std::string& c : columns) {
            TACRSelectListItem item;
            item.ColumnName = c;
            items.Append(item);
        }
        op.SetResultFields(items, items.Count() - 1, false);
    }

    static std::unique_ptr<TACRSQLExpression> Condition(const std::string& text) {
        TACRLexer lexer(text, nullptr);
        lexer.GetNextCommand();
        auto e = std::make_unique<TACRSQLExpression>();
        e->ParseForBooleanExpression(&lexer);
        e->Lexer = nullptr;
        return e;
    }

    static TACRSortSpecification By(const std::string& column, bool desc = false) {
        TACRSortSpecification s;
        s.ColumnName = column;
        s.Descending = desc;
        return s;
    }

    TACRLocalSession memory;
};

TEST_F(SQLDatasetsTest, ALiveScanIsServedByTheTableComponent) {
    ASSERT_NE(GetAODatasetFactory(), nullptr) << "the components' factory is registered";
    TACRAOTable scan("MEMORY", "", "OPSNAV", "", "", nullptr, true, true);
    TACRAODataset* source = scan.SourceDataset;
    Select(scan, {"Name", "Code"});
    scan.SetFilter(Condition("Type >= 1"));
    std::vector<TACRSortSpecification> order{By("Code")};
    scan.SetOrderBy(order, 0, 1, "");
    scan.LockTable();
    scan.Execute(true);
    EXPECT_TRUE(scan.ResultIsSource);
    EXPECT_EQ(scan.GetResultDataset(), source);
    EXPECT_EQ(source->GetIndexName(), "Code");
    ASSERT_EQ(source->GetFieldCount(), 2);
    EXPECT_EQ(source->GetFieldDesc(0).Name + "," + source->GetFieldDesc(1).Name, "Name,Code");
    EXPECT_EQ(Rows(scan), (Strings{"BORDEAUX VOR|BOR", "FRANKFURT|EDDF", "KOKSY VOR|KOK", "PARIS CDG|LFPG"}));
    scan.UnlockTable();
}

TEST_F(SQLDatasetsTest, ACopyGoesIntoATemporaryTableOrderedThere) {
    TACRAOTable scan("MEMORY", "", "OPSNAV", "", "", nullptr, true, false);
    Select(scan, {"Code"});
    scan.SetFilter(Condition("Type < 3"));
    std::vector<TACRSortSpecification> order{By("Type", true), By("Code")};
    scan.SetOrderBy(order, 1, 2, "");
    scan.Execute(true);
    EXPECT_FALSE(scan.ResultIsSource);
    EXPECT_EQ(scan.SourceDataset, nullptr);
    ASSERT_EQ(scan.GetResultDataset()->GetFieldCount(), 1) << "the ORDER BY column is projected away";
    EXPECT_EQ(Rows(scan), (Strings{"EDDF", "LFPG", "MYPT"}));
}

}  // namespace
