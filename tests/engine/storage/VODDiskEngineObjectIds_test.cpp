// Object IDs of a disk database after it is opened again: definitions refer to each other
// across tables by object ID (a foreign key and its action), so a new definition must never
// take an ID that a table of the file stores, also when that table has not been opened in
// this process. The tables are written here as the disk table object writes them: field
// and constraint streams in the metadata file, sequences and index definitions in the
// most-updated file.
#include "VODDiskEngineDatabase.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "TestFakes.h"
#include "TestSupport.h"
#include "VODCompressionStreams.h"
#include "VODConstraints.h"
#include "VODDiskEngineTableFiles.h"
#include "VODStreams.h"

namespace {

class FakeSession : public testfakes::TUnusedSessionOf<TACRDatabaseSession> {
public:
    explicit FakeSession(const std::string& FileName) {
        Database.DatabaseFileName = FileName;
        Database.LockParams = TACRLockParams{20, 1};
        Database.MaxSessionCount = 50;
    }
};

// The object IDs of one stored table, by the list that holds them.
struct StoredTable {
    std::string Name;
    std::int32_t FieldId;
    std::int32_t ConstraintId;
    std::int32_t SequenceId;
    std::int32_t IndexId;
    // A foreign key to another table (its ID is ConstraintId + 1) and the partner action's ID.
    std::string ReferencedTable = {};
    std::int32_t PartnerId = 0;
    // The action of a key of another table that references this one, and its ID.
    std::string ReferencedBy = {};
    std::int32_t ActionId = 0;
};

class StoredObjectIds : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/vod_objectids_XXXXXX";
        const int fd = ::mkstemp(name);
        ASSERT_GE(fd, 0);
        ::close(fd);
        path_ = name;
        FakeSession creator(path_);
        TACRDiskDatabaseData database;
        database.CreateDatabase(creator);
    }
    void TearDown() override { std::remove(path_.c_str()); }

    // Writes the tables into the file through one session, then closes the database.
    void WriteTables(const std::vector<StoredTable>& Tables, bool DamageLastMetadata = false) {
        TACRDiskDatabaseData database;
        FakeSession session(path_);
        database.ConnectSession(session);
        TACRDiskPageManager& pages = *database.GetDiskPageManager();
        TACRTableListFile& list = *database.GetTableListFile();
        for (std::size_t t = 0; t < Tables.size(); ++t) {
            const StoredTable& table = Tables[t];
            const std::int32_t tableId = list.GetNextTableID();
            TACRTableListItem item = MakeTableListItem(table.Name, tableId);

            TACRMemoryStream metadata;
            TACRFieldDefs fields;
            fields.FormatVersion = pages.DBHeader.Version;
            TACRFieldDef* id = fields.AddCreated();
            id->Name = "ID";
            id->SetFieldDefDataType(aftAutoInc, 0);
            id->ObjectId = table.FieldId;
            fields.SaveToStream(metadata);
            TACRConstraintDefs constraints;
            TACRConstraintDefPrimary* primary = constraints.AddPK();
            primary->Name = "PK_" + table.Name;
            primary->ObjectId = table.ConstraintId;
            if (!table.ReferencedTable.empty()) {
                TACRConstraintDefForeignKey* key = constraints.AddFK();
                key->Name = "FK_" + table.Name;
                key->ObjectId = table.ConstraintId + 1;
                key->RelatedTable.Name = table.ReferencedTable;
                key->LinkedConstraint = {"FK_" + table.Name + "_Action", table.PartnerId};
            }
            if (!table.ReferencedBy.empty()) {
                TACRConstraintDefForeignKeyAction* action = constraints.AddFKAction();
                action->Name = "FK_" + table.ReferencedBy + "_Action";
                action->ObjectId = table.ActionId;
                action->RelatedTable.Name = table.ReferencedBy;
                action->LinkedConstraint.Name = "FK_" + table.ReferencedBy;
            }
            constraints.SaveToStream(metadata);
            if (DamageLastMetadata && t + 1 == Tables.size()) metadata.SetSize(metadata.Size() - 3);
            TACRTableMetadataFile metadataFile(&pages);
            item.MetadataFilePageNo = metadataFile.CreateFile(-2, tableId);
            metadataFile.WriteFile(-2, item.MetadataFilePageNo, metadata);

            TACRMemoryStream state;
            const std::int32_t one = 1;
            SaveDataToStream(&one, 4, state, 1);
            TACRSequenceDefs sequences;
            TACRSequenceDef* sequence = sequences.AddCreated();
            sequence->Name = "$S_Autoinc$" + table.Name + "$ID";
            sequence->ObjectId = table.SequenceId;
            sequence->SaveToStream(state);
            TACRIndexDefs indexes;
            TACRIndexDef* index = indexes.AddCreated();
            index->Name = "PK_" + table.Name;
            index->ObjectId = table.IndexId;
            index->Primary = index->Unique = true;
            index->SetColumnCount(1);
            index->GetIndexColumn(0).FieldName = "ID";
            indexes.SaveToStream(state);
            TACRTableMostUpdatedFile mostUpdated(&pages, nullptr);
            item.MostUpdatedFilePageNo = mostUpdated.CreateFile(-2, tableId);
            mostUpdated.GetFile().ResizeFileData(static_cast<std::int32_t>(state.Size()));
            state.SetPosition(0);
            state.ReadBuffer(mostUpdated.GetFile().GetData(), static_cast<std::int32_t>(state.Size()));
            mostUpdated.WriteFile(-2);

            list.CreateTable(item);
        }
        pages.ApplyChanges(-2);
        database.DisconnectSession(session);
        ASSERT_FALSE(database.IsOpened());
    }

    // The first object ID a database object opened afresh on the file gives out.
    std::int32_t FirstNewIdAfterReopen() {
        TACRDiskDatabaseData database;
        FakeSession session(path_);
        database.ConnectSession(session);
        const std::int32_t id = database.GetNewObjectId();
        database.DisconnectSession(session);
        return id;
    }

    std::string path_;
};

TEST_F(StoredObjectIds, ANewObjectAfterReopenNeverRepeatsAForeignKeyOrItsActionOfAnUnopenedTable) {
    // Legs references Routes: the key (71) and its action in Routes (72) are the highest IDs.
    WriteTables({{"Routes", 1, 2, 3, 4, "", 0, "Legs", 72}, {"Legs", 10, 70, 12, 13, "Routes", 72}});
    EXPECT_EQ(FirstNewIdAfterReopen(), 73);
    // IDs handed out but never stored do not count; the stored ones count again.
    EXPECT_EQ(FirstNewIdAfterReopen(), 73);
}

struct HighestIn {
    const char* List;
    StoredTable Table;
    std::int32_t Expected;
};

class HighestStoredId : public StoredObjectIds, public ::testing::WithParamInterface<HighestIn> {};

TEST_P(HighestStoredId, CountsWhicheverListHoldsIt) {
    WriteTables({{"Airports", 1, 2, 3, 4}, GetParam().Table});
    EXPECT_EQ(FirstNewIdAfterReopen(), GetParam().Expected) << GetParam().List;
}

INSTANTIATE_TEST_SUITE_P(
    EachDefinitionList, HighestStoredId,
    ::testing::Values(HighestIn{"fields", {"Navaids", 500, 6, 7, 8}, 501},
                      HighestIn{"constraints", {"Navaids", 5, 600, 7, 8}, 601},
                      HighestIn{"foreign key", {"Navaids", 5, 650, 7, 8, "Airports", 2}, 652},
                      HighestIn{"sequences", {"Navaids", 5, 6, 700, 8}, 701},
                      HighestIn{"indexes", {"Navaids", 5, 6, 7, 800}, 801}),
    [](const ::testing::TestParamInfo<HighestIn>& Info) {
        std::string name = Info.param.List;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

TEST_F(StoredObjectIds, ADamagedTableDoesNotKeepTheDatabaseShutAndTheOthersStillCount) {
    WriteTables({{"Airports", 1, 300, 3, 4}, {"Navaids", 5, 900, 7, 8}}, true);
    // Navaids' fields (5) were read before the damage; its constraints (900) were not.
    EXPECT_EQ(FirstNewIdAfterReopen(), 301);
}

TEST_F(StoredObjectIds, AnEmptyFileStartsAtOne) { EXPECT_EQ(FirstNewIdAfterReopen(), 1); }

}  // namespace
