// A small world for the disk table tests: a new database file, sessions of the storage
// engines' session class that say whether they are in a transaction, and a cursor that
// keeps only the state the table object reads and writes (session, table name, exclusive
// flag, record buffer, record ID, position flags, index). The table FLIGHTS has an integer
// primary key ID, a varchar(20) NAME with a secondary index BYNAME and a BLOB DATA.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ACRBTree.h"
#include "TestFakes.h"
#include "TestSupport.h"
#include "VODBaseEngineBlobs.h"
#include "VODBaseEngineRecordBuffer.h"
#include "VODDiskEngineTable.h"
#include "VODRecordBuffer.h"

namespace disktable {

class TSession : public testfakes::TUnusedSessionOf<TACRDatabaseSession> {
public:
    explicit TSession(const std::string& FileName) {
        Database.DatabaseFileName = FileName;
        Database.LockParams = TACRLockParams{2, 1};
        Database.MaxSessionCount = 50;
        Database.PageSize = 4096;
    }
    bool GetInTransaction() override { return inTransaction; }
    bool inTransaction = false;
};

class TCursor : public testfakes::TUnusedCursor {
public:
    TCursor(TACRBaseSession* OwnSession, const std::string& Name, bool AExclusive = false) {
        Session = OwnSession;
        TableName = Name;
        Exclusive = AExclusive;
    }
    ~TCursor() override {
        if (CurrentRecordBuffer != nullptr) FreeRecordBuffer(CurrentRecordBuffer);
    }
    void UpdateTableDefinitions() override {}
};

struct TRow {
    std::int32_t Id = 0;
    std::string Name;
    std::string Data;  // empty: BLOB null
};

// A second connection on the same file, as another program has: its own database object
// (page manager and header) and session, and a cursor on FLIGHTS with a record buffer.
struct TOtherProgram {
    explicit TOtherProgram(const std::string& Path) : Session(Path), Reader(&Session, "FLIGHTS") {
        Database.ConnectSession(Session);
        Table = static_cast<TACRDiskTableData*>(Database.FindOrCreateTableData(Reader));
        Table->OpenTable(Reader);
        Table->InitCursor(Reader);
        Reader.CurrentRecordBuffer = Reader.AllocateRecordBuffer();
    }
    ~TOtherProgram() {
        Reader.FreeRecordBuffer(Reader.CurrentRecordBuffer);
        Reader.CurrentRecordBuffer = nullptr;
        Table->CloseTable(Reader);
        Database.DisconnectSession(Session);
    }
    TOtherProgram(const TOtherProgram&) = delete;
    TOtherProgram& operator=(const TOtherProgram&) = delete;

    TACRDiskDatabaseData Database;
    TSession Session;
    TCursor Reader;
    TACRDiskTableData* Table = nullptr;
};

class TDiskTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/vod_disktable_XXXXXX";
        const int fd = ::mkstemp(name);
        ASSERT_GE(fd, 0);
        ::close(fd);
        path_ = name;
        TSession creator(path_);
        TACRDiskDatabaseData maker;
        maker.CreateDatabase(creator);
    }
    void TearDown() override {
        for (auto& c : cursors_) {
            if (!database_) break;
            auto* table = static_cast<TACRDiskTableData*>(database_->FindTableData(*c));
            if (table == nullptr) continue;
            if (std::find(table->Cursors.begin(), table->Cursors.end(), c.get()) == table->Cursors.end()) continue;
            try {
                table->CloseTable(*c);
            } catch (...) {
            }
        }
        cursors_.clear();
        for (auto& s : sessions_)
            if (database_) database_->DisconnectSession(*s);
        database_.reset();
        sessions_.clear();
        std::remove(path_.c_str());
    }

    // Connects a new session (opening the database with the first one).
    TSession& Connect() {
        if (!database_) database_ = std::make_unique<TACRDiskDatabaseData>();
        sessions_.push_back(std::make_unique<TSession>(path_));
        database_->ConnectSession(*sessions_.back());
        return *sessions_.back();
    }
    TACRDiskTableData& TableFor(TCursor& Cursor) {
        return *static_cast<TACRDiskTableData*>(database_->FindOrCreateTableData(Cursor));
    }
    TCursor& NewCursor(TSession& Session, bool Exclusive = false, const std::string& Table = "FLIGHTS") {
        cursors_.push_back(std::make_unique<TCursor>(&Session, Table, Exclusive));
        return *cursors_.back();
    }

    static void Fields(TACRFieldDefs& fields) {
        TACRFieldDef* id = fields.AddCreated();
        id->Name = "ID";
        id->SetFieldDefDataType(bftSignedInt32, 0);
        TACRFieldDef* name = fields.AddCreated();
        name->Name = "NAME";
        name->SetFieldDefDataType(bftVarchar, 20);
        TACRFieldDef* data = fields.AddCreated();
        data->Name = "DATA";
        data->SetFieldDefDataType(bftBlob, 0);
        data->BLOBCompressionAlgorithm = acaNone;
        data->BLOBCompressionMode = 1;
        data->BLOBBlockSize = 4096;
    }
    static void AddIndex(TACRIndexDefs& Indexes, const char* Name, const char* Field, bool Primary) {
        TACRIndexDef* def = Indexes.AddCreated();
        def->Name = Name;
        def->Primary = Primary;
        def->Unique = Primary;
        def->SetColumnCount(1);
        def->GetIndexColumn(0).FieldName = Field;
    }
    // Creates FLIGHTS through a cursor of Session; with CheckedKey its primary key is also
    // declared as a constraint, so that inserts are checked against it.
    void CreateFlights(TSession& Session, bool CheckedKey = false) {
        TCursor& cursor = NewCursor(Session);
        TACRFieldDefs fields;
        Fields(fields);
        TACRIndexDefs indexes;
        AddIndex(indexes, "PK", "ID", true);
        AddIndex(indexes, "BYNAME", "NAME", false);
        TACRConstraintDefs constraints;
        if (CheckedKey) {
            TACRConstraintDefPrimary* primary = constraints.AddPK();
            primary->Name = "PK_FLIGHTS";
            primary->Target.Name = "PK";
        }
        TableFor(cursor).CreateTable(cursor, fields, indexes, constraints);
    }
    // Opens the cursor on its table and gives it a record buffer.
    TACRDiskTableData& Open(TCursor& Cursor) {
        TACRDiskTableData& table = TableFor(Cursor);
        table.OpenTable(Cursor);
        table.InitCursor(Cursor);
        if (Cursor.CurrentRecordBuffer == nullptr) Cursor.CurrentRecordBuffer = Cursor.AllocateRecordBuffer();
        return table;
    }

    // Fills the cursor's buffer with Row (the BLOB through a write stream of the table).
    static void Fill(TACRDiskTableData& Table, TCursor& Cursor, const TRow& Row) {
        std::uint8_t* buffer = Cursor.CurrentRecordBuffer;
        Table.ClearBLOBFieldsInRecordBuffer(buffer);
        std::memset(buffer, 0, static_cast<std::size_t>(Cursor.RecordBufferSize));
        const TACRFieldDefs& fields = Table.FieldManager->FieldDefs;
        for (std::int32_t i = 0; i < fields.GetCount(); ++i) SetNullFlag(true, i, buffer);
        SetFieldData(0, fields, &Row.Id, buffer);
        SetFieldData(1, fields, Row.Name.c_str(), buffer);
        if (!Row.Data.empty()) {
            std::unique_ptr<TACRStream> stream(Table.InternalCreateBlobStream(Cursor, true, 2, bomWrite));
            stream->WriteBuffer(Row.Data.data(), static_cast<std::int32_t>(Row.Data.size()));
            Table.WriteBLOBFieldToRecordBuffer(Cursor, 2, *stream);
        }
    }
    static void Insert(TACRDiskTableData& Table, TCursor& Cursor, const TRow& Row) {
        Fill(Table, Cursor, Row);
        Table.InsertRecord(Cursor);
    }
    // Reads the record ID into the cursor's buffer; false when it cannot be read.
    static bool Read(TACRDiskTableData& Table, TCursor& Cursor, const TACRRecordID& ID) {
        TACRNavigationInfo info;
        info.SessionID = Cursor.Session->SessionId;
        info.GetRecordMode = grmCurrent;
        info.RecordID = ID;
        info.RecordBuffer = Cursor.CurrentRecordBuffer;
        Table.RecordManager->GetRecordBuffer(info);
        if (info.GetRecordResult != grrOK) return false;
        Cursor.CurrentRecordId = ID;
        return true;
    }
    // The row in the cursor's buffer, its BLOB read through a read stream of the table.
    static TRow Current(TACRDiskTableData& Table, TCursor& Cursor) {
        TRow row;
        const TACRFieldDefs& fields = Table.FieldManager->FieldDefs;
        GetFieldData(0, fields, &row.Id, Cursor.CurrentRecordBuffer);
        char text[64] = {};
        if (GetFieldData(1, fields, text, Cursor.CurrentRecordBuffer)) row.Name = text;
        std::unique_ptr<TACRStream> stream(Table.InternalCreateBlobStream(Cursor, false, 2, bomRead));
        const std::int64_t size = stream->Size();
        row.Data.resize(static_cast<std::size_t>(size));
        if (size > 0) stream->ReadBuffer(row.Data.data(), static_cast<std::int32_t>(size));
        return row;
    }
    // Every record in the order of index IndexName (empty: file order), as rows.
    static std::vector<TRow> Walk(TACRDiskTableData& Table, TCursor& Cursor, const std::string& IndexName,
                                  bool WithData = false) {
        std::vector<TRow> rows;
        TACRNavigationInfo info;
        info.SessionID = Cursor.Session->SessionId;
        info.GetRecordMode = grmNext;
        info.FromFirst = true;
        info.RecordBuffer = Cursor.CurrentRecordBuffer;
        info.IndexID = IndexName.empty() ? -1 : IndexID(Table, IndexName);
        for (;;) {
            if (info.IndexID == -1)
                Table.RecordManager->GetRecordBuffer(info);
            else
                Table.IndexManager->GetRecordBuffer(info.SessionID, info);
            if (info.GetRecordResult != grrOK) break;
            info.FromFirst = false;
            Cursor.CurrentRecordId = info.RecordID;
            if (WithData) {
                rows.push_back(Current(Table, Cursor));
            } else {
                TRow row;
                GetFieldData(0, Table.FieldManager->FieldDefs, &row.Id, Cursor.CurrentRecordBuffer);
                char text[64] = {};
                if (GetFieldData(1, Table.FieldManager->FieldDefs, text, Cursor.CurrentRecordBuffer)) row.Name = text;
                rows.push_back(row);
            }
        }
        return rows;
    }
    static std::int32_t IndexID(TACRDiskTableData& Table, const std::string& Name) {
        const TACRIndexDefs& defs = Table.IndexManager->IndexDefs;
        for (std::int32_t i = 0; i < defs.GetCount(); ++i)
            if (defs.GetIndexDef(i)->Name.str() == Name) return defs.GetIndexDef(i)->ObjectId;
        return -1;
    }
    // The navigation of a walk in primary-key order from the first record, as a cursor makes it,
    // by session SessionID, reading into Cursor's record buffer.
    static TACRNavigationInfo KeyWalkFromFirst(std::int32_t SessionID, TACRDiskTableData& Table, TCursor& Cursor) {
        TACRNavigationInfo info;
        info.SessionID = SessionID;
        info.GetRecordMode = grmNext;
        info.FromFirst = true;
        info.RecordBuffer = Cursor.CurrentRecordBuffer;
        info.IndexID = IndexID(Table, "PK");
        return info;
    }
    // The record of key Id through the primary index, or page -1.
    static TACRRecordID FindKey(TACRDiskTableData& Table, TCursor& Cursor, std::int32_t Id) {
        const std::int32_t pk = IndexID(Table, "PK");
        TACRIndex* index = Table.IndexManager->OpenIndex(pk);
        std::vector<std::uint8_t> key(static_cast<std::size_t>(Cursor.RecordBufferSize), 0);
        SetNullFlag(false, 0, key.data());
        std::memcpy(key.data() + Table.FieldManager->FieldDefs.GetDef(0)->MemoryOffset, &Id, 4);
        TACRScanSearchCondition condition;
        condition.Condition = scEqual;
        condition.KeyBuffer = key.data();
        condition.KeyFieldCount = 1;
        condition.IndexID = pk;
        void* info = index->CreateSearchInfo();
        TACRRecordID id{-1, 0};
        const bool found = index->FindRecord(Cursor.Session->SessionId, true, true, &condition, &condition, nullptr,
                                             id, info);
        index->FreeSearchInfo(info);
        return found ? id : TACRRecordID{-1, 0};
    }
    // Integrity check of every index of the table; the entry count of each.
    static std::vector<std::int64_t> CheckIndexes(TACRDiskTableData& Table, std::int32_t Session) {
        std::vector<std::int64_t> counts;
        const TACRIndexDefs& defs = Table.IndexManager->IndexDefs;
        for (std::int32_t i = 0; i < defs.GetCount(); ++i) {
            auto* index = dynamic_cast<TACRBTreeIndex*>(Table.IndexManager->OpenIndex(defs.GetIndexDef(i)->ObjectId));
            if (index == nullptr) {
                ADD_FAILURE() << "not a B+-tree index";
                continue;
            }
            index->CheckIntegrity(Session);
            counts.push_back(index->GetEntryCount(Session));
        }
        return counts;
    }

    static std::string NameOf(std::int32_t Id) { return "N" + std::to_string((Id * 7919) % 100000); }
    static std::string DataOf(std::int32_t Id) {
        if (Id % 5 == 0) return std::string();
        std::string data;
        for (std::int32_t k = 0; k < 20 + Id % 300; ++k) data.push_back(static_cast<char>('a' + (Id + k) % 26));
        return data;
    }

    std::string path_;
    std::unique_ptr<TACRDiskDatabaseData> database_;
    std::vector<std::unique_ptr<TSession>> sessions_;
    std::vector<std::unique_ptr<TCursor>> cursors_;
};

}  // namespace disktable
