// A small in-memory table for the in-memory engine's tests: a "MEMORY" database of its own,
// a session, and a cursor that keeps the state the table object reads (record buffer, record
// ID, BOF/EOF) and counts the records of its table. Tables have an integer ID, a string and,
// when asked, a BLOB field; rows are written through the table object as a dataset would:
// fill the cursor's buffer, then InsertRecord.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "VODBaseEngineRecordBuffer.h"
#include "VODBaseEngineTestTable.h"
#include "VODMemEngine.h"

namespace memtest {

// A cursor on one in-memory table; the record count it reports is the table's.
class TMemCursor : public tabletest::TTestCursor {
public:
    explicit TMemCursor(TACRBaseSession* Session) : tabletest::TTestCursor(Session) { InMemory = true; }
    ~TMemCursor() override {
        if (CurrentRecordBuffer != nullptr) FreeRecordBuffer(CurrentRecordBuffer);
    }
    std::int64_t GetRecordCount() override { return table ? table->InternalGetRecordCount() : 0; }

    TACRMemoryTableData* table = nullptr;
};

// The fields of the test tables: ID integer, NAME string(10), and PICTURE BLOB when asked.
inline void AddTestFields(TACRFieldDefs& Fields, bool WithBlob) {
    tabletest::AddFields(Fields, {{"ID", aftInteger, 0}, {"NAME", aftString, 10}});
    if (WithBlob) tabletest::AddFields(Fields, {{"PICTURE", aftBlob, 0}});
}

// A value block as the BLOB fields hold it: block count, uncompressed size, then the bytes.
inline std::vector<std::uint8_t> ValueBlock(const std::string& Bytes, std::int32_t BlockCount = 1) {
    std::vector<std::uint8_t> block(VODBLOBValueHeadSize + Bytes.size());
    const std::int64_t size = static_cast<std::int64_t>(Bytes.size()) * 3;
    std::memcpy(block.data(), &BlockCount, 4);
    std::memcpy(block.data() + 4, &size, 8);
    std::memcpy(block.data() + VODBLOBValueHeadSize, Bytes.data(), Bytes.size());
    return block;
}

class TMemTableFixture : public ::testing::Test {
protected:
    TMemTableFixture() : cursor(&session) {}
    ~TMemTableFixture() override = default;

    // A new table named Name in the fixture's database, created from the test fields and
    // Indexes, with the cursor on it and a record buffer of its size.
    TACRMemoryTableData& MakeTable(const std::string& Name, bool WithBlob, std::int32_t AllocBy = 0,
                                   const std::vector<std::string>& IndexedColumns = {}) {
        cursor.TableName = Name;
        cursor.MemoryTableAllocBy = AllocBy;
        auto* table = static_cast<TACRMemoryTableData*>(database.CreateTableData(cursor));
        TACRFieldDefs fields;
        AddTestFields(fields, WithBlob);
        TACRIndexDefs indexes;
        if (!IndexedColumns.empty()) tabletest::AddIndexDef(indexes, "IX", IndexedColumns);
        TACRConstraintDefs constraints;
        table->CreateTable(cursor, fields, indexes, constraints);
        AttachCursor(*table);
        return *table;
    }

    void AttachCursor(TACRMemoryTableData& Table) {
        cursor.table = &Table;
        cursor.FieldDefs.Assign(Table.FieldManager->FieldDefs);
        cursor.RecordBufferSize = Table.GetRecordBufferSize();
        if (cursor.CurrentRecordBuffer != nullptr) cursor.FreeRecordBuffer(cursor.CurrentRecordBuffer);
        cursor.CurrentRecordBuffer = cursor.AllocateRecordBuffer();
    }

    // Fills the cursor's buffer with ID, NAME and (when given) a new BLOB value, and inserts.
    TACRRecordID Insert(TACRMemoryTableData& Table, std::int32_t Id, const std::string& Name = "",
                        const std::string* Blob = nullptr) {
        std::memset(cursor.CurrentRecordBuffer, 0, static_cast<std::size_t>(cursor.RecordBufferSize));
        const TACRFieldDefs& fields = Table.FieldManager->FieldDefs;
        for (std::int32_t i = 0; i < fields.GetCount(); ++i) SetNullFlag(true, i, cursor.CurrentRecordBuffer);
        SetField(Table, 0, &Id, 4);
        if (!Name.empty()) SetField(Table, 1, Name.c_str(), static_cast<std::int32_t>(Name.size() + 1));
        if (Blob != nullptr)
            VODSetBLOBValueInRecordBuffer(cursor.CurrentRecordBuffer, 2, *fields.GetDef(2), ValueBlock(*Blob));
        Table.InsertRecord(cursor);
        return cursor.CurrentRecordId;
    }

    void SetField(TACRMemoryTableData& Table, std::int32_t FieldNo, const void* Value, std::int32_t Size) {
        const TACRFieldDef& def = *Table.FieldManager->FieldDefs.GetDef(FieldNo);
        std::memcpy(cursor.CurrentRecordBuffer + def.MemoryOffset, Value, static_cast<std::size_t>(Size));
        SetNullFlag(false, FieldNo, cursor.CurrentRecordBuffer);
    }

    // The ID field of a record buffer.
    static std::int32_t IdOf(const TACRMemoryTableData& Table, const std::uint8_t* Buffer) {
        std::int32_t id;
        std::memcpy(&id, Buffer + Table.FieldManager->FieldDefs.GetDef(0)->MemoryOffset, 4);
        return id;
    }

    // The bytes after the head of the BLOB value that field 2 of Buffer names.
    static std::string BlobOf(const TACRMemoryTableData& Table, const std::uint8_t* Buffer) {
        if (CheckNullFlag(2, Buffer)) return "<null>";
        const std::vector<std::uint8_t>& block =
            TACRBLOBValueRegistry::Find(VODGetBLOBHandle(Buffer, *Table.FieldManager->FieldDefs.GetDef(2)));
        return std::string(block.begin() + VODBLOBValueHeadSize, block.end());
    }

    TACRMemoryRecordManager& Records(TACRMemoryTableData& Table) {
        return static_cast<TACRMemoryRecordManager&>(*Table.RecordManager);
    }

    // The IDs of the live records in slot order, read through the record manager.
    std::vector<std::int32_t> IdsInSlotOrder(TACRMemoryTableData& Table) {
        std::vector<std::int32_t> ids;
        TACRMemoryRecordManager& records = Records(Table);
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(records.RecordSize));
        TACRNavigationInfo info;
        info.FromFirst = true;
        info.GetRecordMode = grmNext;
        info.RecordBuffer = buffer.data();
        for (records.GetRecordBuffer(info); info.GetRecordResult == grrOK; records.GetRecordBuffer(info))
            ids.push_back(IdOf(Table, buffer.data()));
        return ids;
    }

    TACRMemoryDatabaseData database;
    tabletest::TTestSession session{0};
    TMemCursor cursor;
};

}  // namespace memtest
