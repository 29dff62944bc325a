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

    localtest::TemporaryDatabasesGuard temporaryDatabases;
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

// The operators read a table forward field by field, and the component steps its cursor
// for them without moving its own record; whatever else they ask of the component first
// stands it where the walk stands: on the walked-to record for a field object or a delete,
// past the last record once the walk ran out.
TEST_F(SQLDatasetsTest, AWalkForwardHandsTheComponentItsPlaceForEveryOtherUse) {
    auto table = VODNewTableAODataset();
    table->SetDatabaseName("MEMORY");
    table->SetTableName("OPSNAV");
    table->Open();
    TACRVariant v;
    const auto code = [&] {
        table->GetFieldValue(v, 0, true);
        return v.GetDataAsString();
    };
    Strings walked;
    for (table->First(); !table->Eof(); table->Next()) walked.push_back(code());
    EXPECT_EQ(walked, (Strings{"LFPG", "BOR", "EDDF", "KOK", "MYPT"}));
    EXPECT_EQ(code(), "MYPT") << "at the end the last record's values stay";
    vcl::TField* field = table->GetField(0);
    EXPECT_TRUE(table->Eof());
    EXPECT_EQ(field->AsString(), "MYPT");

    table->First();
    table->Next();
    table->Next();
    EXPECT_EQ(code(), "EDDF");
    const TACRRecordID walkedTo = table->GetRecordID();
    table->Delete();
    Strings left;
    for (table->First(); !table->Eof(); table->Next()) left.push_back(code());
    EXPECT_EQ(left, (Strings{"LFPG", "BOR", "KOK", "MYPT"})) << "the walked-to record was deleted";

    // A field object reads the component's record: from then on every step moves it.
    table->First();
    table->Next();
    EXPECT_FALSE(table->GotoRecordID(walkedTo)) << "the deleted record is gone";
    table->First();
    table->Next();
    vcl::TField* name = table->GetField(2);
    EXPECT_EQ(name->AsString(), "BORDEAUX VOR");
    table->Next();
    EXPECT_EQ(name->AsString(), "KOKSY VOR");
    table->Close();
}

}  // namespace
