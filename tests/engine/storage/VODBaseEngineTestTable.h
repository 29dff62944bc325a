// A small concrete table for the table-layer tests: the table object over the memory page
// manager, with records kept as record buffers in a map (IDs are slot numbers, as the
// in-memory engine numbers them), a database that hands out object IDs 1, 2, 3, ..., a
// session, a cursor that only keeps the state the table layer reads, and an index that
// keeps its keys (the first column, read as int32) in a store outside the index object, so
// that they survive the manager closing and reopening its index objects.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "TestFakes.h"
#include "TestSupport.h"
#include "VODBaseEngine.h"
#include "VODExcept.h"

namespace tabletest {

[[noreturn]] inline void Unused() { throw std::logic_error("not used by these tests"); }

class TTestTableData;

// A database of test tables: object IDs 1, 2, 3, ..., and table objects made for cursors.
class TTestDatabase : public TACRDatabaseData {
public:
    TACRDatabaseTable* CreateTableData(TACRCursor& Cursor) override;
};

class TTestSession : public testfakes::TUnusedSession {
public:
    explicit TTestSession(std::int32_t Id) { SessionId = Id; }
};

// Counts how often the table layer asked the dataset to refresh its index definitions.
class TTestDataSet : public TACRCursorDataSet {
public:
    void UpdateIndexDefinitions(TACRCursor&) override { ++refreshes; }
    int refreshes = 0;
};

// A cursor with the state the table layer reads and writes; every other operation is not
// part of these tests.
class TTestCursor : public testfakes::TUnusedCursor {
public:
    explicit TTestCursor(TACRBaseSession* OwnSession = nullptr) {
        Session = OwnSession;
        DataSet = &dataSet;
    }

    void UpdateTableDefinitions() override { ++tableDefinitionUpdates; }
    bool IsTemporaryTable() override { return Temporary; }
    bool IsMemoryTable() override { return InMemory; }
    void DeleteConstraint(const std::string& Name, bool IgnoreReferences, bool KeepPartner) override {
        if (log) log->push_back("delete " + Name + (IgnoreReferences ? " ignore" : "") + (KeepPartner ? " keep" : ""));
    }
    void CloseTable() override {
        if (log) log->push_back("close");
    }


    TTestDataSet dataSet;
    int tableDefinitionUpdates = 0;
    // Where DeleteConstraint and CloseTable report, when set.
    std::vector<std::string>* log = nullptr;
};

// Records in a map by slot number; a slot listed in `unreadable` cannot be read back.
class TTestRecordManager : public TACRBaseRecordManager {
public:
    explicit TTestRecordManager(std::int32_t RecordSize) : recordSize(RecordSize) {}

    void Empty(std::int32_t) override {
        rows.clear();
        RecordCount = 0;
    }
    bool AddRecord(std::uint8_t* RecordBuffer, TACRRecordID& RecordID, std::int32_t) override {
        RecordID = {nextSlot++, 0};
        rows[RecordID.PageNo].assign(RecordBuffer, RecordBuffer + recordSize);
        RecordCount = static_cast<std::int64_t>(rows.size());
        return true;
    }
    bool DeleteRecord(TACRRecordID& RecordID, std::int32_t) override {
        const bool erased = rows.erase(RecordID.PageNo) > 0;
        RecordCount = static_cast<std::int64_t>(rows.size());
        return erased;
    }
    bool IsRecordExists(TACRRecordID& RecordID, std::int32_t) override { return rows.count(RecordID.PageNo) > 0; }
    void GetRecordBuffer(TACRNavigationInfo& Info) override {
        ++reads;
        auto it = rows.find(Info.RecordID.PageNo);
        if (Info.GetRecordMode != grmCurrent || it == rows.end() || unreadable.count(Info.RecordID.PageNo) > 0) {
            Info.GetRecordResult = grrError;
            return;
        }
        std::memcpy(Info.RecordBuffer, it->second.data(), it->second.size());
        Info.GetRecordResult = grrOK;
    }
    std::int64_t GetApproximateRecNo(const TACRRecordID&, std::int32_t) override { Unused(); }

    std::int32_t recordSize;
    std::int32_t nextSlot = 1;
    std::map<std::int32_t, std::vector<std::uint8_t>> rows;
    std::set<std::int32_t> unreadable;
    int reads = 0;
};

// The table object over the memory page manager.
class TTestTableData : public TACRTableData {
public:
    explicit TTestTableData(TACRDatabaseData* Database, const std::string& Name = "T") : TACRTableData(Database) {
        SetTableName(Name);
        IsMemoryTable = true;
    }
    ~TTestTableData() override {
        IndexManager.reset();
        delete SequenceManager;
    }

    TACRPageManager* GetPageManager() override { return pages.get(); }
    void CreateRecordManager(std::int32_t) override {
        RecordManager = std::make_unique<TTestRecordManager>(GetRecordBufferSize());
    }
    // What an engine's CreateTable does with the definitions, in its order.
    void CreateTable(TACRCursor&, TACRFieldDefs& FieldDefs, TACRIndexDefs& IndexDefs,
                     TACRConstraintDefs& ConstraintDefs) override {
        CheckFieldDefinitions(FieldDefs);
        CheckIndexDefinitions(IndexDefs);
        CheckConstraintDefinitions(ConstraintDefs);
        CreateSequenceManager();
        CreateFieldManager(FieldDefs);
        BuildSequences();
        CreateRecordManager(-2);
        CreateIndexManager(&IndexDefs);
        CreateConstraintManager(ConstraintDefs);
    }
    std::int64_t GetBitmapRecNoByRecordID(const TACRRecordID&) override { Unused(); }
    TACRRecordID GetRecordIDByBitmapRecNo(std::int64_t) override { Unused(); }
    int CompareRecordID(const TACRRecordID& A, const TACRRecordID& B) override {
        return A.PageNo < B.PageNo ? -1 : (A.PageNo > B.PageNo ? 1 : 0);
    }
    void InsertRecord(TACRCursor& Cursor) override {
        RecordManager->AddRecord(Cursor.CurrentRecordBuffer, Cursor.CurrentRecordId, SessionOf(Cursor));
        IndexManager->InsertRecord(Cursor);
    }
    void DeleteRecord(TACRCursor& Cursor) override {
        IndexManager->DeleteRecord(Cursor);
        RecordManager->DeleteRecord(Cursor.CurrentRecordId, SessionOf(Cursor));
    }
    void UpdateRecord(TACRCursor&) override { Unused(); }
    void InternalSetRecNo(TACRCursor&, std::int64_t) override { Unused(); }
    std::int64_t InternalGetRecNo(TACRCursor&) override { Unused(); }
    std::int64_t InternalGetRecordCount() override { return RecordManager ? RecordManager->GetRecordCount() : recordCount; }

    TTestRecordManager& Records() { return static_cast<TTestRecordManager&>(*RecordManager); }
    static std::int32_t SessionOf(TACRCursor& Cursor) { return Cursor.Session ? Cursor.Session->SessionId : -2; }

    // Held by pointer: the page manager's destructor may raise, a table object's may not.
    std::unique_ptr<TACRMemoryPageManager> pages = std::make_unique<TACRMemoryPageManager>();
    // The count reported while the table has no record manager.
    std::int64_t recordCount = 0;
};

inline TACRDatabaseTable* TTestDatabase::CreateTableData(TACRCursor& Cursor) {
    auto* table = new TTestTableData(this, Cursor.TableName);
    AddTableData(table);
    return table;
}

// What the fake indexes of one test hold, by index object ID: key (first column as int32,
// null keys skipped) and record slot, plus a log of the calls in order.
struct TFakeIndexStore {
    std::map<std::int32_t, std::multimap<std::int32_t, std::int32_t>> entries;
    std::vector<std::string> log;
    std::set<std::int32_t> failCreate;  // object IDs whose build fails
    int canInsertCalls = 0;
};

inline TFakeIndexStore& Store() {
    static TFakeIndexStore store;
    return store;
}

class TFakeIndex : public TACRIndex {
public:
    explicit TFakeIndex(TACRIndexContext* Context) : TACRIndex(Context) {}

    std::int32_t Id() const { return IndexDef->ObjectId; }
    void Log(const std::string& What) { Store().log.push_back(What + " " + std::to_string(Id())); }
    // The key of a record buffer: the first column's field as int32, or false when null.
    bool KeyOf(const std::uint8_t* Buffer, std::int32_t& Key) {
        TACRFieldDefs* fields = IndexManager->GetTableFieldDefs();
        const std::int32_t no = fields->GetDefNumberByName(IndexDef->GetIndexColumn(0).FieldName);
        if (CheckNullFlag(no, Buffer)) return false;
        std::memcpy(&Key, Buffer + fields->GetDef(no)->MemoryOffset, 4);
        return true;
    }

    void ClearIndexCache(std::int32_t SessionID) override { Store().log.push_back("clear " + std::to_string(SessionID)); }
    void CreateIndex(TACRCursor& Cursor, TACRIndexDef& NewIndexDef) override {
        TACRIndex::CreateIndex(Cursor, NewIndexDef);
        Log("create");
        if (Store().failCreate.count(Id()) > 0) throw EACRException(1, "build failed");
    }
    void DropIndex(std::int32_t) override {
        Log(IndexDef->RootPageNo == -1 ? "drop-empty" : "drop");
        Store().entries.erase(Id());
    }
    void OpenIndex(const TACRIndexDef& NewIndexDef) override {
        TACRIndex::OpenIndex(NewIndexDef);
        Log("open");
    }
    void GetRecordBuffer(std::int32_t, TACRNavigationInfo& Info) override {
        Log("navigate");
        Info.GetRecordResult = grrOK;
    }
    void* CreateIndexPosition() override { Unused(); }
    void FreeIndexPosition(void*&) override { Unused(); }
    bool GetIndexPosition(std::int32_t, const TACRRecordID&, const std::uint8_t*, void*) override { Unused(); }
    std::int32_t CompareRecordPositionsInIndex(void*, void*) override { Unused(); }
    std::int64_t GetRecNoByRecordID(std::int32_t, const TACRRecordID&, const std::uint8_t*,
                                    TACRVisibleRecords*) override {
        Unused();
    }
    TACRRecordID GetRecordIDByRecNo(std::int32_t, std::int64_t, TACRVisibleRecords*) override { Unused(); }
    void ApplyDistinctToRecordBitmap(std::int32_t, TACRVisibleRecords*) override { Unused(); }
    void* CreateSearchInfo() override { Unused(); }
    void FreeSearchInfo(void*) override { Unused(); }
    bool FindRecord(std::int32_t, bool, bool, const TACRScanSearchCondition*, const TACRScanSearchCondition*,
                    const std::uint8_t*, TACRRecordID&, void*) override {
        Unused();
    }
    std::int32_t CompareRecordBuffersByIndex(const std::uint8_t* A, const std::uint8_t* B, std::int32_t) override {
        Log("compare");
        std::int32_t a = 0, b = 0;
        KeyOf(A, a);
        KeyOf(B, b);
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    std::int32_t CompareConditions(const TACRScanSearchCondition&, const TACRScanSearchCondition&) override { Unused(); }
    std::int64_t GetApproxRangeRecordCount(std::int32_t, std::int64_t, const TACRScanSearchCondition&,
                                           const TACRScanSearchCondition&) override {
        Unused();
    }
    bool CanInsertRecord(std::int32_t, const std::uint8_t* Buffer) override {
        ++Store().canInsertCalls;
        std::int32_t key = 0;
        if (!(IndexDef->Unique || IndexDef->Primary) || !KeyOf(Buffer, key)) return true;
        return Store().entries[Id()].count(key) == 0;
    }
    bool CanUpdateRecord(std::int32_t SessionID, const std::uint8_t* Old, const std::uint8_t* New) override {
        std::int32_t a = 0, b = 0;
        const bool hasA = KeyOf(Old, a), hasB = KeyOf(New, b);
        if (hasA == hasB && a == b) return true;
        return CanInsertRecord(SessionID, New);
    }
    void InsertRecord(TACRCursor& Cursor) override {
        Log("insert");
        if (IndexDef->RootPageNo == -1) IndexDef->RootPageNo = 100 + Id();
        std::int32_t key = 0;
        if (KeyOf(Cursor.CurrentRecordBuffer, key)) Store().entries[Id()].emplace(key, Cursor.CurrentRecordId.PageNo);
    }
    void DeleteRecord(TACRCursor& Cursor) override {
        Log("delete");
        auto& entries = Store().entries[Id()];
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it->second == Cursor.CurrentRecordId.PageNo) {
                entries.erase(it);
                break;
            }
    }
    void UpdateRecord(TACRCursor&, const std::uint8_t*) override { Log("update"); }
};

// Installs the fake index for the lifetime of a test and empties its store.
class TFakeIndexScope {
public:
    TFakeIndexScope() {
        Store() = TFakeIndexStore();
        VODIndexFactory = [](TACRBaseIndexManager& Manager) { return std::make_unique<TFakeIndex>(&Manager); };
    }
    ~TFakeIndexScope() { VODIndexFactory = nullptr; }
};

// Field definitions from (name, type, size) triples.
struct FieldShape {
    const char* Name;
    TACRAdvancedFieldType Type;
    std::int32_t Size;
};

inline void AddFields(TACRFieldDefs& Defs, const std::vector<FieldShape>& Fields) {
    for (const FieldShape& shape : Fields) {
        TACRFieldDef* def = Defs.AddCreated();
        def->Name = shape.Name;
        def->SetFieldDefDataType(shape.Type, shape.Size);
    }
}

// An index definition over the named columns.
inline TACRIndexDef* AddIndexDef(TACRIndexDefs& Defs, const std::string& Name, const std::vector<std::string>& Columns,
                                 bool Unique = false, bool Primary = false) {
    TACRIndexDef* def = Defs.AddCreated();
    def->Name = Name;
    def->Unique = Unique;
    def->Primary = Primary;
    def->SetColumnCount(static_cast<std::int32_t>(Columns.size()));
    for (std::size_t i = 0; i < Columns.size(); ++i) def->GetIndexColumn(static_cast<std::int32_t>(i)).FieldName = Columns[i];
    return def;
}

}  // namespace tabletest
