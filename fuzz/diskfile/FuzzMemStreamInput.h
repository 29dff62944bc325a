// What the in-memory table stream fuzzer and its seed writer share: a cursor that carries
// only the state the in-memory table object reads (its table name, record buffer, record ID
// and BOF/EOF flags) and refuses every other operation, and the seed tables: small tables
// with an integer, a string and a BLOB field, after deletions, saved plain and compressed.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "RefusingFakes.h"
#include "VODBaseEngineRecordBuffer.h"
#include "VODCursor.h"
#include "VODMemEngine.h"
#include "VODSession.h"

namespace memfuzz {

// A session of the in-memory database (ID 0) that refuses every operation of its own.
class TFuzzSession : public fakes::TRefusingSessionOf<> {
public:
    TFuzzSession() { SessionId = 0; }
};

class TFuzzCursor : public fakes::TRefusingCursor {
public:
    TFuzzCursor() { Session = &session; }
    ~TFuzzCursor() override {
        if (CurrentRecordBuffer != nullptr) FreeRecordBuffer(CurrentRecordBuffer);
    }
    bool IsTemporaryTable() override { return false; }
    bool IsMemoryTable() override { return true; }
    std::int64_t GetRecordCount() override { return table != nullptr ? table->InternalGetRecordCount() : 0; }
    // The cursor's record buffer sized for Table.
    void Attach(TACRMemoryTableData& Table) {
        table = &Table;
        RecordBufferSize = Table.GetRecordBufferSize();
        if (CurrentRecordBuffer != nullptr) FreeRecordBuffer(CurrentRecordBuffer);
        CurrentRecordBuffer = AllocateRecordBuffer();
    }

    TACRMemoryTableData* table = nullptr;
    TFuzzSession session;
};

// A seed table in Database: ID integer, NAME string(12) and PICTURE BLOB, Rows records with
// every third BLOB null, allocation step AllocBy, then the listed slots deleted.
inline TACRMemoryTableData& BuildSeedTable(TACRMemoryDatabaseData& Database, TFuzzCursor& Cursor, const char* Name,
                                           std::int32_t AllocBy, std::int32_t Rows,
                                           const std::vector<std::int32_t>& Deleted, bool Indexed) {
    Cursor.TableName = Name;
    Cursor.MemoryTableAllocBy = AllocBy;
    auto& table = *static_cast<TACRMemoryTableData*>(Database.CreateTableData(Cursor));
    TACRFieldDefs fields;
    const struct {
        const char* Name;
        TACRAdvancedFieldType Type;
        std::int32_t Size;
    } shapes[] = {{"ID", aftInteger, 0}, {"NAME", aftString, 12}, {"PICTURE", aftBlob, 0}};
    for (const auto& shape : shapes) {
        TACRFieldDef* def = fields.AddCreated();
        def->Name = shape.Name;
        def->SetFieldDefDataType(shape.Type, shape.Size);
    }
    TACRIndexDefs indexes;
    if (Indexed) {
        TACRIndexDef* index = indexes.AddCreated();
        index->Name = "BY_ID";
        index->SetColumnCount(1);
        index->GetIndexColumn(0).FieldName = "ID";
    }
    TACRConstraintDefs constraints;
    table.CreateTable(Cursor, fields, indexes, constraints);
    Cursor.Attach(table);
    const TACRFieldDefs& defs = table.FieldManager->FieldDefs;
    for (std::int32_t row = 0; row < Rows; ++row) {
        std::memset(Cursor.CurrentRecordBuffer, 0, static_cast<std::size_t>(Cursor.RecordBufferSize));
        std::memcpy(Cursor.CurrentRecordBuffer + defs.GetDef(0)->MemoryOffset, &row, 4);
        const std::string name = "row " + std::to_string(row);
        std::memcpy(Cursor.CurrentRecordBuffer + defs.GetDef(1)->MemoryOffset, name.c_str(), name.size() + 1);
        SetNullFlag(true, 2, Cursor.CurrentRecordBuffer);
        if (row % 3 != 2) {
            std::vector<std::uint8_t> block(VODBLOBValueHeadSize + static_cast<std::size_t>(row) * 5 + 3, 'b');
            const std::int32_t blocks = 1;
            const std::int64_t size = static_cast<std::int64_t>(block.size()) - VODBLOBValueHeadSize;
            std::memcpy(block.data(), &blocks, 4);
            std::memcpy(block.data() + 4, &size, 8);
            VODSetBLOBValueInRecordBuffer(Cursor.CurrentRecordBuffer, 2, *defs.GetDef(2), std::move(block));
        }
        table.InsertRecord(Cursor);
    }
    for (std::int32_t slot : Deleted) {
        Cursor.CurrentRecordId = {slot, 0};
        Cursor.IsBOF = Cursor.IsEOF = false;
        table.DeleteRecord(Cursor);
    }
    return table;
}

}  // namespace memfuzz
