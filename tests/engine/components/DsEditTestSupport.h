// Fixture of the dataset filtering, searching and editing tests: one small navigation-point
// table NAV, made in the process-wide in-memory database or in a disk database of a private
// folder (the test parameter says which), reached through a database component whose record
// events the tests assign, and datasets on it (the test dataset of DataSetTestSupport.h).
//
// NAV: ID integer (primary index PK_NAV), Code string 10, Type integer, Name string 20
// (NOT NULL). Five records:
//   1 AAA 0 Alpha   2 BBB 1 Bravo   3 CCC 0 Charlie   4 DDD 1 Delta   5 EEE 0 Echo
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DataSetTestSupport.h"
#include "LocalEngineTestSupport.h"
#include "TestSupport.h"
#include "VODMainDatabase.h"

namespace dsedittest {

struct NavRow {
    int Id;
    const char* Code;
    int Type;
    const char* Name;
};

inline const std::vector<NavRow>& NavRows() {
    static const std::vector<NavRow> rows = {
        {1, "AAA", 0, "Alpha"}, {2, "BBB", 1, "Bravo"}, {3, "CCC", 0, "Charlie"},
        {4, "DDD", 1, "Delta"}, {5, "EEE", 0, "Echo"},
    };
    return rows;
}

using localtest::DatabaseErrorOf;

class NavTableTest : public ::testing::TestWithParam<bool> {
protected:
    bool OnDisk() const { return GetParam(); }

    void SetUp() override {
        database = new TACRDatabase(owner.get());
        if (OnDisk()) {
            database->SetDatabaseName("NAVDB");
            database->SetDatabaseFileName(dir.Path() + "/nav.adb");
            database->CreateDatabase();
        } else {
            database->SetDatabaseName("MEMORY");
        }
        database->Open();
        ASSERT_NE(database->GetHandle(), nullptr);
        if (!OnDisk()) dstest::DropTable(Session(), "NAV");
        localtest::TableShape shape;
        shape.Field("ID", aftInteger).Field("Code", aftString, 10).Field("Type", aftInteger).Field("Name", aftString, 20);
        shape.Index("PK_NAV", {"ID"}, true, true);
        TACRConstraintDefNotNull* required = shape.Constraints.AddNotNull();
        required->Target.Name = "Name";
        dstest::CreateTable(Session(), "NAV", shape);
        for (const NavRow& row : NavRows())
            ASSERT_EQ(dstest::AppendRecord(Session(), "NAV",
                                           [&](TACRLocalCursor& Cursor) {
                                               localtest::SetInt(Cursor, 0, row.Id);
                                               localtest::SetText(Cursor, 1, row.Code);
                                               localtest::SetInt(Cursor, 2, row.Type);
                                               localtest::SetText(Cursor, 3, row.Name);
                                           }),
                      0);
    }

    void TearDown() override {
        datasets.clear();
        // A set-up that failed may have left the database closed.
        if (!OnDisk() && database->GetHandle()) dstest::DropTable(Session(), "NAV");
        owner.reset();
    }

    TACRLocalSession& Session() { return *database->GetHandle(); }

    // A dataset "NavTable" on NAV in primary-key order, not yet open.
    dstest::TCursorDataSet* NewDataSet() {
        datasets.push_back(std::make_unique<dstest::TCursorDataSet>(nullptr));
        dstest::TCursorDataSet* dataset = datasets.back().get();
        dataset->SetName("NavTable");
        dataset->SetDatabaseName(database->GetDatabaseName());
        dataset->TableName = "NAV";
        dataset->IndexName = "PK_NAV";
        return dataset;
    }

    dstest::TCursorDataSet* OpenNav() {
        dstest::TCursorDataSet* dataset = NewDataSet();
        dataset->Open();
        return dataset;
    }

    static std::string Code(const vcl::TDataSet& DataSet) { return DataSet.FieldByName("Code")->AsString(); }

    // The codes the dataset shows, from the first record on; it ends after the last.
    static std::vector<std::string> Codes(vcl::TDataSet& DataSet) {
        std::vector<std::string> codes;
        DataSet.First();
        while (!DataSet.Eof()) {
            codes.push_back(Code(DataSet));
            DataSet.Next();
        }
        return codes;
    }

    // The codes of NAV as a fresh dataset sees them.
    std::vector<std::string> StoredCodes() {
        dstest::TCursorDataSet* reader = OpenNav();
        std::vector<std::string> codes = Codes(*reader);
        reader->Close();
        return codes;
    }

    localtest::TempDir dir;
    std::unique_ptr<vcl::TComponent> owner = std::make_unique<vcl::TComponent>(nullptr);
    TACRDatabase* database = nullptr;
    std::vector<std::unique_ptr<dstest::TCursorDataSet>> datasets;
};

inline std::string BackendName(const ::testing::TestParamInfo<bool>& Info) { return Info.param ? "Disk" : "Memory"; }

}  // namespace dsedittest
