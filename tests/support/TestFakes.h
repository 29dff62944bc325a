// Bases for test fakes of the engine's abstract cursor and session. A fake derives from one
// of them and overrides only the operations its test really drives; every other operation
// fails the running test with the operation's name and then throws std::logic_error, so a
// code path that reaches an operation the fake does not model is reported instead of
// silently getting a made-up answer. Header-only. Only test programs that link
// engine_interfaces (or a library above it) may include this header; TestSupport.h does
// not, so the lower layers' test programs stay free of the engine interfaces.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "VODCursor.h"
#include "VODSession.h"

namespace testfakes {

// Records a failure of the running test naming `operation`, then throws std::logic_error so
// the operation never returns a value the fake did not mean to give.
[[noreturn]] inline void FailUnused(const char* fake, const char* operation) {
    ADD_FAILURE() << fake << "::" << operation << " is not modelled by this test fake";
    throw std::logic_error(std::string(operation) + " is not used by these tests");
}

// A cursor whose every abstract operation fails the test. Derived fakes override what they
// drive; the base class's own (non-abstract) behaviour is left untouched.
class TUnusedCursor : public TACRCursor {
public:
    void CreateTable(TACRFieldDefs&, TACRIndexDefs&, TACRConstraintDefs&) override { Unused("CreateTable"); }
    void DeleteTable(bool) override { Unused("DeleteTable"); }
    void EmptyTable() override { Unused("EmptyTable"); }
    void RenameTable(const std::string&) override { Unused("RenameTable"); }
    void RepairTable(std::string&, void*) override { Unused("RepairTable"); }
    void AddForeignKey(TACRConstraintDefForeignKey&) override { Unused("AddForeignKey"); }
    void DeleteConstraint(const std::string&, bool, bool) override { Unused("DeleteConstraint"); }
    void LoadTableFromStream(vcl::TStream&) override { Unused("LoadTableFromStream"); }
    void SaveTableToStream(vcl::TStream&, TACRCompressionAlgorithm, std::uint8_t, std::int32_t, bool) override { Unused("SaveTableToStream"); }
    void ExportTableToSQL(bool, bool, bool, bool, bool, bool, bool) override { Unused("ExportTableToSQL"); }
    void InternalInitFieldDefs() override { Unused("InternalInitFieldDefs"); }
    void OpenTableByFieldDefs(TACRFieldDefs&, TACRIndexDefs&, TACRConstraintDefs&) override { Unused("OpenTableByFieldDefs"); }
    void CloseTable() override { Unused("CloseTable"); }
    void InternalInitRecord(std::uint8_t*, bool) override { Unused("InternalInitRecord"); }
    void AddIndex(TACRIndexDef&) override { Unused("AddIndex"); }
    void DeleteIndex(const std::string&) override { Unused("DeleteIndex"); }
    void DeleteAllIndexes() override { Unused("DeleteAllIndexes"); }
    std::string FindIndex(vcl::TStrings&, vcl::TStrings&, vcl::TStrings&) override { Unused("FindIndex"); }
    void FindOrCreateIndex(vcl::TStrings&, vcl::TStrings&, vcl::TStrings&) override { Unused("FindOrCreateIndex"); }
    bool IsTemporaryTable() override { Unused("IsTemporaryTable"); }
    bool IsMemoryTable() override { Unused("IsMemoryTable"); }
    bool IsRecordExists() override { Unused("IsRecordExists"); }
    std::int64_t GetRecordCount() override { Unused("GetRecordCount"); }
    std::uint8_t GetRecordBuffer(TACRGetRecordMode) override { Unused("GetRecordBuffer"); }
    void SetRecNo(std::int64_t) override { Unused("SetRecNo"); }
    std::int64_t GetRecNo() override { Unused("GetRecNo"); }
    void InternalInsert() override { Unused("InternalInsert"); }
    void InternalEdit() override { Unused("InternalEdit"); }
    void InternalCancel(bool) override { Unused("InternalCancel"); }
    void InternalPost(bool) override { Unused("InternalPost"); }
    void InternalDelete() override { Unused("InternalDelete"); }
    void DeleteVisibleRecords() override { Unused("DeleteVisibleRecords"); }
    void UpdateVisibleRecords(vcl::TStrings&, const std::vector<TACRVariant*>&, std::int32_t, bool) override { Unused("UpdateVisibleRecords"); }
    void DisableRecordBitmap() override { Unused("DisableRecordBitmap"); }
    void ApplyDistinct(vcl::TStrings&, vcl::TStrings&, vcl::TStrings&) override { Unused("ApplyDistinct"); }
    void ApplyProjection(vcl::TStrings&, vcl::TStrings&) override { Unused("ApplyProjection"); }
    void ActivateFilters(const std::string&, bool, bool) override { Unused("ActivateFilters"); }
    void DeactivateFilters() override { Unused("DeactivateFilters"); }
    bool Locate(const std::string&, const vcl::Variant&, bool, bool) override { Unused("Locate"); }
    bool FindKey(TACRSearchCondition) override { Unused("FindKey"); }
    void ResetRange() override { Unused("ResetRange"); }
    void ApplyRange(std::uint8_t*, std::uint8_t*, std::int32_t, std::int32_t, bool, bool) override { Unused("ApplyRange"); }
    void SetSQLFilter(TACRExpression*) override { Unused("SetSQLFilter"); }
    TACRStream* InternalCreateBlobStream(bool, std::int32_t, TACRBLOBOpenMode) override { Unused("InternalCreateBlobStream"); }
    void InternalCloseBLOB(std::int32_t) override { Unused("InternalCloseBLOB"); }
    void ClearBLOBStreams(bool) override { Unused("ClearBLOBStreams"); }
    std::int64_t LastAutoincValue(std::int32_t) override { Unused("LastAutoincValue"); }
    void SetLastAutoincValue(std::int64_t, std::int32_t) override { Unused("SetLastAutoincValue"); }
    void LockTableForRead() override { Unused("LockTableForRead"); }
    void UnlockTableForRead() override { Unused("UnlockTableForRead"); }
    void LockTableS(std::int32_t) override { Unused("LockTableS"); }
    void UnlockTableS(std::int32_t) override { Unused("UnlockTableS"); }
    void LockTableIRW(std::int32_t) override { Unused("LockTableIRW"); }
    void UnlockTableIRW(std::int32_t) override { Unused("UnlockTableIRW"); }
    void LockTableRW(std::int32_t) override { Unused("LockTableRW"); }
    void UnlockTableRW(std::int32_t) override { Unused("UnlockTableRW"); }
    bool TryToLockTableS() override { Unused("TryToLockTableS"); }
    bool TryToUnlockTableS() override { Unused("TryToUnlockTableS"); }
    bool TryToLockTableIRW() override { Unused("TryToLockTableIRW"); }
    bool TryToUnlockTableIRW() override { Unused("TryToUnlockTableIRW"); }
    bool TryToLockTableRW() override { Unused("TryToLockTableRW"); }
    bool TryToUnlockTableRW() override { Unused("TryToUnlockTableRW"); }

protected:
    // Fails the test for `operation`; for derived fakes that model only part of an operation.
    [[noreturn]] static void Unused(const char* operation) { FailUnused("cursor", operation); }
};

// A session whose every abstract operation fails the test. `Base` is the abstract session or
// a concrete-data subclass of it (for example the storage engines' database session), so
// fakes of either kind share the same stubs; TUnusedSession is the common case.
template <class Base = TACRBaseSession>
class TUnusedSessionOf : public Base {
public:
    bool GetConnected() override { Unused("GetConnected"); }
    void SetConnected(bool) override { Unused("SetConnected"); }
    void FlushFileBuffers() override { Unused("FlushFileBuffers"); }
    double GetFormatVersion() override { Unused("GetFormatVersion"); }
    std::int32_t GetTotalPageCount() override { Unused("GetTotalPageCount"); }
    std::int32_t GetFreePageCount() override { Unused("GetFreePageCount"); }
    bool IsDatabaseEncrypted() override { Unused("IsDatabaseEncrypted"); }
    bool IsDatabaseEncryptedByPassword() override { Unused("IsDatabaseEncryptedByPassword"); }
    bool IsCryptoParamsValid() override { Unused("IsCryptoParamsValid"); }
    bool GetDatabaseExists() override { Unused("GetDatabaseExists"); }
    void GetTablesList(vcl::TStrings&) override { Unused("GetTablesList"); }
    bool TableExists(const std::string&) override { Unused("TableExists"); }
    void MakeExeDatabase(const std::string&, const std::string&) override { Unused("MakeExeDatabase"); }
    void RemoveDatabaseFromExe() override { Unused("RemoveDatabaseFromExe"); }
    bool IsDeroduvadDatabaseFile() override { Unused("IsDeroduvadDatabaseFile"); }
    bool GetInTransaction() override { Unused("GetInTransaction"); }
    void StartTransaction() override { Unused("StartTransaction"); }
    void Commit(bool) override { Unused("Commit"); }
    void Rollback() override { Unused("Rollback"); }

protected:
    // Fails the test for `operation`.
    [[noreturn]] static void Unused(const char* operation) { FailUnused("session", operation); }
};

using TUnusedSession = TUnusedSessionOf<>;

// A cursor over record buffers laid out by real field definitions: the table's fields are
// built from a list of (name, type, size), their memory offsets computed, and the record
// buffer size set to match. It is an open, in-memory, non-temporary table; reading and
// writing fields of its record buffers goes through the base cursor. Nothing else is
// modelled.
class TBufferCursor : public TUnusedCursor {
public:
    struct Field {
        const char* Name;
        TACRAdvancedFieldType Type;
        std::int32_t Size;
    };

    // Defines `fields` in order; the cursor is open with RecordBufferSize set to the layout.
    explicit TBufferCursor(const std::vector<Field>& fields) {
        for (const Field& field : fields) {
            TACRFieldDef* def = FieldDefs.AddCreated();
            def->Name = field.Name;
            def->SetFieldDefDataType(field.Type, field.Size);
        }
        FieldDefs.RecalcFieldOffsets();
        RecordBufferSize = FieldDefs.GetMemoryRecordBufferSize();
        IsOpened = true;
    }

    bool IsTemporaryTable() override { return false; }
    bool IsMemoryTable() override { return true; }
};

}  // namespace testfakes
