// Helpers of the batch move tests: a fixture with a disk database ("BDB") that the tests build
// through the components, tables made from a short field list and filled by text, and the
// rows of a table read back through a fresh table component. In-memory tables made here are
// dropped when the test ends, as the in-memory database lives for the whole process.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LocalEngineTestSupport.h"
#include "VODExcept.h"
#include "VODMainBatchMove.h"
#include "VODMainDatabase.h"
#include "VODMainDefs.h"
#include "VODMainTable.h"

namespace batchtest {

using Strings = std::vector<std::string>;

// One field of a table made by a test.
struct Field {
    std::string Name;
    TACRAdvancedFieldType Type = aftString;
    std::int32_t Size = 0;
};

using localtest::DatabaseErrorOf;

class BatchMoveFixture : public ::testing::Test {
protected:
    void SetUp() override { database = OpenDiskDatabase("BDB", "b.adb"); }

    void TearDown() override {
        moves.clear();
        tables.clear();
        localtest::DropMemoryTables(memoryTables);
        owner.reset();
    }

    // A new disk database DatabaseName in file FileName of the test's folder, open.
    TACRDatabase* OpenDiskDatabase(const std::string& DatabaseName, const std::string& FileName) {
        auto* made = new TACRDatabase(owner.get());
        made->SetDatabaseName(DatabaseName);
        made->SetDatabaseFileName(dir.Path() + "/" + FileName);
        made->CreateDatabase();
        made->Open();
        return made;
    }

    // A closed table component on TableName of DatabaseName ("MEMORY" for the in-memory one).
    TACRTable* Table(const std::string& TableName, const std::string& DatabaseName = "BDB") {
        tables.push_back(std::make_unique<TACRTable>(nullptr));
        TACRTable* table = tables.back().get();
        table->SetName("Tbl" + std::to_string(tables.size()));
        table->SetDatabaseName(DatabaseName);
        table->SetTableName(TableName);
        if (DatabaseName == "MEMORY") memoryTables.push_back(TableName);
        return table;
    }

    // Creates TableName with Fields (a primary index "PK" over PrimaryKey when not empty) and
    // appends Rows, one text per field ("<null>" leaves it null); answers the closed component.
    TACRTable* Create(const std::string& TableName, const std::vector<Field>& Fields, const std::string& PrimaryKey,
                      const std::vector<Strings>& Rows, const std::string& DatabaseName = "BDB") {
        TACRTable* table = Table(TableName, DatabaseName);
        for (const Field& field : Fields) table->AdvFieldDefs().Add(field.Name, field.Type, field.Size, false);
        if (!PrimaryKey.empty()) table->IndexDefs().Add("PK", PrimaryKey, vcl::TIndexOptions{vcl::ixPrimary});
        table->CreateTable();
        Fill(*table, Rows);
        return table;
    }

    // Appends Rows to the closed Table (in one transaction on a disk database).
    void Fill(TACRTable& Table, const std::vector<Strings>& Rows) {
        const bool disk = !Table.GetInMemory();
        Table.Open();
        if (disk) Table.GetDatabase()->StartTransaction();
        for (const Strings& row : Rows) {
            Table.Append();
            for (std::size_t i = 0; i < row.size(); ++i)
                if (row[i] != "<null>") Table.Fields()[static_cast<int>(i)]->SetAsString(row[i]);
            Table.Post();
        }
        if (disk) Table.GetDatabase()->Commit(true);
        Table.Close();
    }

    // "a:b:c" per record of TableName in its natural order, read through a fresh component.
    Strings Rows(const std::string& TableName, const std::string& DatabaseName = "BDB",
                 const std::string& IndexName = "") {
        TACRTable* table = Table(TableName, DatabaseName);
        if (!IndexName.empty()) table->SetIndexName(IndexName);
        table->Open();
        Strings rows = localtest::RecordTexts(*table);
        table->Close();
        return rows;
    }

    // The field names of TableName.
    Strings FieldNames(const std::string& TableName, const std::string& DatabaseName = "BDB") {
        TACRTable* table = Table(TableName, DatabaseName);
        table->Open();
        Strings names;
        for (int i = 0; i < table->FieldCount(); ++i) names.push_back(table->Fields()[i]->FieldName());
        table->Close();
        return names;
    }

    // A batch move "BM" from Source into Destination in Mode.
    TACRBatchMove* Move(TACRDataSet* Source, TACRTable* Destination, TACRBatchMode Mode) {
        moves.push_back(std::make_unique<TACRBatchMove>(nullptr));
        TACRBatchMove* move = moves.back().get();
        move->SetName("BM");
        move->SetSource(Source);
        move->SetDestination(Destination);
        move->Mode = Mode;
        return move;
    }

    localtest::TemporaryDatabasesGuard temporaryDatabases;
    localtest::TempDir dir;
    std::unique_ptr<vcl::TComponent> owner = std::make_unique<vcl::TComponent>(nullptr);
    TACRDatabase* database = nullptr;
    // Moves go before the tables they name.
    std::vector<std::unique_ptr<TACRTable>> tables;
    std::vector<std::unique_ptr<TACRBatchMove>> moves;
    std::vector<std::string> memoryTables;
};

}  // namespace batchtest
