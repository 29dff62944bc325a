// Fixture of the query component tests: a disk database "QDB" in a private folder, reached
// through a database component, with two small tables made and filled through a local
// cursor, and helpers that read a dataset's rows as text.
//
// NAV: ID integer (primary index PK_NAV), Code string 10, Type integer, Name string 20.
//   1 AAA 0 Alpha   2 BBB 1 Bravo   3 CCC 0 Charlie   4 DDD 1 Delta   5 EEE 0 Echo
// TYPES: Type integer (primary index PK_TYPES), Label string 10.
//   0 USER   1 VOR   2 NDB
// NOTES: Type integer, Note string 10; empty.
// NUMS: N integer; 1 to 40 in order.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "DataSetTestSupport.h"
#include "LocalEngineTestSupport.h"
#include "TestSupport.h"
#include "VODMainDatabase.h"
#include "VODMainQuery.h"
#include "VODMainTable.h"

namespace querytest {

using Strings = std::vector<std::string>;

class QueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        database = new TACRDatabase(owner.get());
        database->SetDatabaseName("QDB");
        database->SetDatabaseFileName(dir.Path() + "/q.adb");
        database->CreateDatabase();
        database->Open();
        ASSERT_NE(database->GetHandle(), nullptr);

        localtest::TableShape nav;
        nav.Field("ID", aftInteger).Field("Code", aftString, 10).Field("Type", aftInteger).Field("Name", aftString, 20);
        nav.Index("PK_NAV", {"ID"}, true, true);
        dstest::CreateTable(Session(), "NAV", nav);
        const std::vector<std::vector<std::string>> navRows = {
            {"1", "AAA", "0", "Alpha"}, {"2", "BBB", "1", "Bravo"}, {"3", "CCC", "0", "Charlie"},
            {"4", "DDD", "1", "Delta"}, {"5", "EEE", "0", "Echo"}};
        Fill("NAV", navRows);

        localtest::TableShape types;
        types.Field("Type", aftInteger).Field("Label", aftString, 10);
        types.Index("PK_TYPES", {"Type"}, true, true);
        dstest::CreateTable(Session(), "TYPES", types);
        Fill("TYPES", {{"0", "USER"}, {"1", "VOR"}, {"2", "NDB"}});

        localtest::TableShape notes;
        notes.Field("Type", aftInteger).Field("Note", aftString, 10);
        dstest::CreateTable(Session(), "NOTES", notes);

        localtest::TableShape nums;
        nums.Field("N", aftInteger);
        dstest::CreateTable(Session(), "NUMS", nums);
        std::vector<std::vector<std::string>> numRows;
        for (int n = 1; n <= 40; ++n) numRows.push_back({std::to_string(n)});
        Fill("NUMS", numRows);
    }

    void TearDown() override {
        queries.clear();
        owner.reset();
    }

    TACRLocalSession& Session() { return *database->GetHandle(); }

    // Appends rows of texts (table field order) to table Name.
    void Fill(const std::string& Name, const std::vector<std::vector<std::string>>& Rows) {
        auto cursor = localtest::NewCursor(Session(), Name);
        TACRFieldDefs fields;
        TACRIndexDefs indexes;
        TACRConstraintDefs constraints;
        cursor->OpenTableByFieldDefs(fields, indexes, constraints);
        for (const auto& row : Rows) {
            std::vector<std::pair<std::int32_t, std::string>> texts;
            for (std::size_t i = 0; i < row.size(); ++i)
                if (row[i] != "<null>") texts.emplace_back(static_cast<std::int32_t>(i), row[i]);
            ASSERT_EQ(localtest::InsertRecord(*cursor, texts), 0) << cursor->PostMessage;
        }
        cursor->CloseTable();
    }

    // A closed query "Q" on QDB with the given text (lines separated by "\n").
    TACRQuery* NewQuery(const std::string& Text = std::string()) {
        queries.push_back(std::make_unique<TACRQuery>(nullptr));
        TACRQuery* query = queries.back().get();
        query->SetName("Q");
        query->SetDatabaseName("QDB");
        if (!Text.empty()) query->SQL().SetText(Text);
        return query;
    }

    // Every row of an open dataset from the first, its fields' texts joined by "|" (a null
    // field reads "<null>"); the dataset stands after its last row afterwards.
    static Strings Rows(vcl::TDataSet& DataSet) {
        Strings rows;
        for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) {
            std::string row;
            for (int i = 0; i < DataSet.FieldCount(); ++i) {
                vcl::TField* field = DataSet.Fields()[i];
                if (i > 0) row += "|";
                row += field->IsNull() ? std::string("<null>") : field->AsString();
            }
            rows.push_back(row);
        }
        return rows;
    }

    // The rows of SQL Text run as a fresh query.
    Strings Select(const std::string& Text) {
        TACRQuery* query = NewQuery(Text);
        query->Open();
        Strings rows = Rows(*query);
        query->Close();
        return rows;
    }

    // The rows of SQL Text run as a fresh query, sorted (for results without an order).
    Strings SortedSelect(const std::string& Text) {
        Strings rows = Select(Text);
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // The field names of an open dataset, joined by ",".
    static std::string FieldNames(vcl::TDataSet& DataSet) {
        std::string names;
        for (int i = 0; i < DataSet.FieldCount(); ++i) names += (i ? "," : "") + DataSet.Fields()[i]->FieldName();
        return names;
    }

    localtest::TemporaryDatabasesGuard temporaryDatabases;
    localtest::TempDir dir;
    std::unique_ptr<vcl::TComponent> owner = std::make_unique<vcl::TComponent>(nullptr);
    TACRDatabase* database = nullptr;
    std::vector<std::unique_ptr<TACRQuery>> queries;
};

}  // namespace querytest
