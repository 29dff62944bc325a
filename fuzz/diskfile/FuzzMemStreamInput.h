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

#include "VODBaseEngineRecordBuffer.h"
#include "VODCursor.h"
#include "VODMemEngine.h"
#include "VODSession.h"

namespace memfuzz {

// A session of the in-memory database (ID 0) that refuses every operation of its own.
class TFuzzSession : public TACRBaseSession {
public:
    TFuzzSession() { SessionId = 0; }
    bool GetConnected() override { Refuse("GetConnected"); }
    void SetConnected(bool) override { Refuse("SetConnected"); }
    void FlushFileBuffers() override { Refuse("FlushFileBuffers"); }
    double GetFormatVersion() override { Refuse("GetFormatVersion"); }
    std::int32_t GetTotalPageCount() override { Refuse("GetTotalPageCount"); }
    std::int32_t GetFreePageCount() override { Refuse("GetFreePageCount"); }
    bool IsDatabaseEncrypted() override { Refuse("IsDatabaseEncrypted"); }
    bool IsDatabaseEncryptedByPassword() override { Refuse("IsDatabaseEncryptedByPassword"); }
    bool IsCryptoParamsValid() override { Refuse("IsCryptoParamsValid"); }
    bool GetDatabaseExists() override { Refuse("GetDatabaseExists"); }
    void GetTablesList(vcl::TStrings&) override { Refuse("GetTablesList"); }
    bool TableExists(const std::string&) override { Refuse("TableExists"); }
    void MakeExeDatabase(const std::string&, const std::string&) override { Refuse("MakeExeDatabase"); }
    void RemoveDatabaseFromExe() override { Refuse("RemoveDatabaseFromExe"); }
    bool IsDeroduvadDatabaseFile() override { Refuse("IsDeroduvadDatabaseFile"); }
    bool GetInTransaction() override { Refuse("GetInTransaction"); }
    void StartTransaction() override { Refuse("StartTransaction"); }
    void Commit(bool) override { Refuse("Commit"); }
    void Rollback() override { Refuse("Rollback"); }

private:
    [[noreturn]] static void Refuse(const char* Operation) {
        throw std::logic_error(std::string(Operation) + " is not used by the in-memory stream fuzzer");
    }
};

class TFuzzCursor : public TACRCursor {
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

    void CreateTable(TACRFieldDefs&, TACRIndexDefs&, TACRConstraintDefs&) override { Refuse("CreateTable"); }
    void DeleteTable(bool) override { Refuse("DeleteTable"); }
    void EmptyTable() override { Refuse("EmptyTable"); }
    void RenameTable(const std::string&) override { Refuse("RenameTable"); }
    void RepairTable(std::string&, void*) override { Refuse("RepairTable"); }
    void AddForeignKey(TACRConstraintDefForeignKey&) override { Refuse("AddForeignKey"); }
    void DeleteConstraint(const std::string&, bool, bool) override { Refuse("DeleteConstraint"); }
    void LoadTableFromStream(vcl::TStream&) override { Refuse("LoadTableFromStream"); }
    void SaveTableToStream(vcl::TStream&, TACRCompressionAlgorithm, std::uint8_t, std::int32_t, bool) override { Refuse("SaveTableToStream"); }
    void ExportTableToSQL(bool, bool, bool, bool, bool, bool, bool) override { Refuse("ExportTableToSQL"); }
    void InternalInitFieldDefs() override { Refuse("InternalInitFieldDefs"); }
    void OpenTableByFieldDefs(TACRFieldDefs&, TACRIndexDefs&, TACRConstraintDefs&) override { Refuse("OpenTableByFieldDefs"); }
    void CloseTable() override { Refuse("CloseTable"); }
    void InternalInitRecord(std::uint8_t*, bool) override { Refuse("InternalInitRecord"); }
    void AddIndex(TACRIndexDef&) override { Refuse("AddIndex"); }
    void DeleteIndex(const std::string&) override { Refuse("DeleteIndex"); }
    void DeleteAllIndexes() override { Refuse("DeleteAllIndexes"); }
    std::string FindIndex(vcl::TStrings&, vcl::TStrings&, vcl::TStrings&) override { Refuse("FindIndex"); }
    void FindOrCreateIndex(vcl::TStrings&, vcl::TStrings&, vcl::TStrings&) override { Refuse("FindOrCreateIndex"); }
    bool IsRecordExists() override { Refuse("IsRecordExists"); }
    std::uint8_t GetRecordBuffer(TACRGetRecordMode) override { Refuse("GetRecordBuffer"); }
    void SetRecNo(std::int64_t) override { Refuse("SetRecNo"); }
    std::int64_t GetRecNo() override { Refuse("GetRecNo"); }
    void InternalInsert() override { Refuse("InternalInsert"); }
    void InternalEdit() override { Refuse("InternalEdit"); }
    void InternalCancel(bool) override { Refuse("InternalCancel"); }
    void InternalPost(bool) override { Refuse("InternalPost"); }
    void InternalDelete() override { Refuse("InternalDelete"); }
    void DeleteVisibleRecords() override { Refuse("DeleteVisibleRecords"); }
    void UpdateVisibleRecords(vcl::TStrings&, const std::vector<TACRVariant*>&, std::int32_t, bool) override { Refuse("UpdateVisibleRecords"); }
    void DisableRecordBitmap() override { Refuse("DisableRecordBitmap"); }
    void ApplyDistinct(vcl::TStrings&, vcl::TStrings&, vcl::TStrings&) override { Refuse("ApplyDistinct"); }
    void ApplyProjection(vcl::TStrings&, vcl::TStrings&) override { Refuse("ApplyProjection"); }
    void ActivateFilters(const std::string&, bool, bool) override { Refuse("ActivateFilters"); }
    void DeactivateFilters() override { Refuse("DeactivateFilters"); }
    bool Locate(const std::string&, const vcl::Variant&, bool, bool) override { Refuse("Locate"); }
    bool FindKey(TACRSearchCondition) override { Refuse("FindKey"); }
    void ResetRange() override { Refuse("ResetRange"); }
    void ApplyRange(std::uint8_t*, std::uint8_t*, std::int32_t, std::int32_t, bool, bool) override { Refuse("ApplyRange"); }
    void SetSQLFilter(TACRExpression*) override { Refuse("SetSQLFilter"); }
    TACRStream* InternalCreateBlobStream(bool, std::int32_t, TACRBLOBOpenMode) override { Refuse("InternalCreateBlobStream"); }
    void InternalCloseBLOB(std::int32_t) override { Refuse("InternalCloseBLOB"); }
    void ClearBLOBStreams(bool) override { Refuse("ClearBLOBStreams"); }
    std::int64_t LastAutoincValue(std::int32_t) override { Refuse("LastAutoincValue"); }
    void SetLastAutoincValue(std::int64_t, std::int32_t) override { Refuse("SetLastAutoincValue"); }
    void LockTableForRead() override { Refuse("LockTableForRead"); }
    void UnlockTableForRead() override { Refuse("UnlockTableForRead"); }
    void LockTableS(std::int32_t) override { Refuse("LockTableS"); }
    void UnlockTableS(std::int32_t) override { Refuse("UnlockTableS"); }
    void LockTableIRW(std::int32_t) override { Refuse("LockTableIRW"); }
    void UnlockTableIRW(std::int32_t) override { Refuse("UnlockTableIRW"); }
    void LockTableRW(std::int32_t) override { Refuse("LockTableRW"); }
    void UnlockTableRW(std::int32_t) override { Refuse("UnlockTableRW"); }
    bool TryToLockTableS() override { Refuse("TryToLockTableS"); }
    bool TryToUnlockTableS() override { Refuse("TryToUnlockTableS"); }
    bool TryToLockTableIRW() override { Refuse("TryToLockTableIRW"); }
    bool TryToUnlockTableIRW() override { Refuse("TryToUnlockTableIRW"); }
    bool TryToLockTableRW() override { Refuse("TryToLockTableRW"); }
    bool TryToUnlockTableRW() override { Refuse("TryToUnlockTableRW"); }

    TACRMemoryTableData* table = nullptr;
    TFuzzSession session;

private:
    [[noreturn]] static void Refuse(const char* Operation) {
        throw std::logic_error(std::string(Operation) + " is not used by the in-memory stream fuzzer");
    }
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
