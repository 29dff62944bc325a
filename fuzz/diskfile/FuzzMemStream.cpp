// libFuzzer entry point over the "ACS1" stream of in-memory tables: every input is a table
// stream, read first for its name alone and then loaded into a fresh table of a fresh
// "MEMORY" database. A table that loads is walked in slot order with every position, record
// number and BLOB value checked, saved again plain and compressed, and each saved form
// loaded once more with the same records; then a record is added and one deleted.
// Whatever the bytes, every refusal must be an exception of the engine or the class
// library: no crash, no sanitizer report, no allocation taken on trust, and no BLOB value
// block left registered once the database is gone. A fault stops the fuzzer with a message
// on stderr.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzMemStreamInput.h"
#include "VODExcept.h"

namespace {

[[noreturn]] void Fault(const char* What) {
    std::fprintf(stderr, "in-memory stream fuzzer: %s\n", What);
    std::abort();
}

bool IsBlobType(TACRBaseFieldType Type) { return Type == bftBlob || Type == bftClob || Type == bftWideClob; }

// Loads Stream into a new table of Database; null when the load is refused.
TACRMemoryTableData* Load(TACRMemoryDatabaseData& Database, memfuzz::TFuzzCursor& Cursor, vcl::TStream& Stream) {
    Cursor.TableName = "Fuzz";
    Cursor.MemoryTableAllocBy = 8;
    auto* table = static_cast<TACRMemoryTableData*>(Database.CreateTableData(Cursor));
    const std::int32_t tables = Database.GetTablesCount();
    try {
        table->LoadTableFromStream(Cursor, Stream);
        return table;
    } catch (const vcl::Exception&) {
        // A refusal in the header keeps the table object; a later one destroys it.
        if (Database.GetTablesCount() == tables) {
            if (table->GetTableName() != "Fuzz") Fault("a load refused in the header kept the stream's name");
            table->DeleteTable(nullptr, true, false);
        }
        if (Database.GetTablesCount() != tables - 1) Fault("a refused load left a table behind");
        return nullptr;
    }
}

// Walks the live records in slot order and checks every position both ways and every BLOB
// value; returns the number of records walked.
std::int64_t Walk(TACRMemoryTableData& Table) {
    auto& records = static_cast<TACRMemoryRecordManager&>(*Table.RecordManager);
    // Without records a loaded layout's record size is not backed by the stream; with them
    // the loader has checked that the stream held every record.
    if (records.GetRecordCount() == 0) return 0;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(records.RecordSize));
    TACRNavigationInfo info;
    info.FromFirst = true;
    info.GetRecordMode = grmNext;
    info.RecordBuffer = buffer.data();
    std::int64_t position = 0;
    std::int32_t lastSlot = -1;
    const TACRFieldDefs& fields = Table.FieldManager->FieldDefs;
    for (records.GetRecordBuffer(info); info.GetRecordResult == grrOK; records.GetRecordBuffer(info)) {
        const std::int32_t slot = info.RecordID.PageNo;
        if (slot <= lastSlot || position >= records.GetRecordCount()) Fault("the walk left slot order");
        if (records.FindRecord(position) != slot) Fault("a position does not name its slot");
        if (records.GetTablePositionByRecordID(slot) != position + 1) Fault("a slot does not give its position");
        for (std::int32_t i = 0; i < fields.GetCount(); ++i) {
            const TACRFieldDef& def = *fields.GetDef(i);
            if (!IsBlobType(def.BaseFieldType) || CheckNullFlag(i, buffer.data())) continue;
            if (TACRBLOBValueRegistry::Find(VODGetBLOBHandle(buffer.data(), def)).size() <
                static_cast<std::size_t>(VODBLOBValueHeadSize))
                Fault("a loaded value block is shorter than its head");
        }
        lastSlot = slot;
        ++position;
    }
    if (position != records.GetRecordCount()) Fault("the walk missed records");
    return position;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size > (1u << 20)) return 0;
    const std::size_t blocks = TACRBLOBValueRegistry::Count();
    {
        TACRMemoryDatabaseData database;
        memfuzz::TFuzzCursor cursor;
        vcl::TMemoryStream stream;
        if (Size > 0) stream.WriteBuffer(Data, static_cast<std::int32_t>(Size));
        stream.SetPosition(0);
        VODGetSavedTableNameFromStream(stream);
        if (stream.Position() != 0) Fault("reading the name moved the stream");

        TACRMemoryTableData* table = Load(database, cursor, stream);
        if (table != nullptr) {
            const std::int64_t count = Walk(*table);
            for (const TACRCompressionAlgorithm algorithm : {acaNone, acaZLIB}) {
                vcl::TMemoryStream saved;
                try {
                    table->SaveTableToStream(saved, algorithm, 1, 4096, false);
                } catch (const vcl::Exception&) {
                    // An empty name or definitions that cannot be stored again: refused.
                    continue;
                }
                saved.SetPosition(0);
                TACRMemoryTableData* again = Load(database, cursor, saved);
                if (again == nullptr) Fault("a saved table does not load");
                if (Walk(*again) != count) Fault("a saved table lost records");
                try {
                    again->DeleteTable(nullptr, true, false);
                } catch (const vcl::Exception&) {
                    // Indexes on damaged pages may refuse to be dropped; the database frees
                    // the table when it goes.
                }
            }
            // A record of a loaded layout is added only while eight of them stay small: the
            // allocation is the table's own, not one taken from the stream.
            if (table->GetRecordBufferSize() <= (1 << 20)) {
                try {
                    cursor.Attach(*table);
                    std::memset(cursor.CurrentRecordBuffer, 0xFF, static_cast<std::size_t>(cursor.RecordBufferSize));
                    table->InsertRecord(cursor);
                    table->DeleteRecord(cursor);
                    Walk(*table);
                } catch (const vcl::Exception&) {
                    // A damaged index may refuse the new record.
                }
            }
        }
    }
    if (TACRBLOBValueRegistry::Count() != blocks) Fault("value blocks outlived their tables");
    return 0;
}
