// Refusing bases for fakes of the engine's abstract cursor and session, for the test programs,
// benchmarks and fuzzers that drive the storage engines with a hand-made cursor or session. A
// fake derives from one of them and overrides only the operations it really models; every
// other operation is refused (RefuseOperation: std::logic_error naming it), so a code path
// that reaches an operation the fake does not model fails loudly instead of getting a made-up
// answer. TestFakes.h also makes a refusal fail the running test. Header-only and free of any
// test framework.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "VODCursor.h"
#include "VODSession.h"

namespace fakes {

// Runs first for every refused operation when set; the GoogleTest fakes set it to fail the
// running test.
inline void (*RefusalHook)(const char* fake, const char* operation) = nullptr;

[[noreturn]] inline void RefuseOperation(const char* fake, const char* operation) {
    if (RefusalHook != nullptr) RefusalHook(fake, operation);
    throw std::logic_error(std::string(fake) + "::" + operation + " is not modelled by this fake");
}

// A cursor whose every abstract operation is refused; the base class's own (non-abstract)
// behaviour is left untouched.
class TRefusingCursor : public TACRCursor {
public:
    void CreateTable(TACRFieldDefs&, TACRIndexDefs&, TACRConstraintDefs&) override { RefuseOperation("cursor", "CreateTable"); }
    void DeleteTable(bool) override { RefuseOperation("cursor", "DeleteTable"); }
    void EmptyTable() override { RefuseOperation("cursor", "EmptyTable"); }
    void RenameTable(const std::string&) override { RefuseOperation("cursor", "RenameTable"); }
    void RepairTable(std::string&, void*) override { RefuseOperation("cursor", "RepairTable"); }
    void AddForeignKey(TACRConstraintDefForeignKey&) override { RefuseOperation("cursor", "AddForeignKey"); }
    void DeleteConstraint(const std::string&, bool, bool) override { RefuseOperation("cursor", "DeleteConstraint"); }
    void LoadTableFromStream(vcl::TStream&) override { RefuseOperation("cursor", "LoadTableFromStream"); }
    void SaveTableToStream(vcl::TStream&, TACRCompressionAlgorithm, std::uint8_t, std::int32_t, bool) override { RefuseOperation("cursor", "SaveTableToStream"); }
    std::string ExportTableToSQL(bool, bool, bool, bool, bool, bool, bool) override {
        RefuseOperation("cursor", "ExportTableToSQL");
    }
    void InternalInitFieldDefs() override { RefuseOperation("cursor", "InternalInitFieldDefs"); }
    void OpenTableByFieldDefs(TACRFieldDefs&, TACRIndexDefs&, TACRConstraintDefs&) override { RefuseOperation("cursor", "OpenTableByFieldDefs"); }
    void CloseTable() override { RefuseOperation("cursor", "CloseTable"); }
    void InternalInitRecord(std::uint8_t*, bool) override { RefuseOperation("cursor", "InternalInitRecord"); }
    void AddIndex(TACRIndexDef&) override { RefuseOperation("cursor", "AddIndex"); }
    void DeleteIndex(const std::string&) override { RefuseOperation("cursor", "DeleteIndex"); }
    void DeleteAllIndexes() override { RefuseOperation("cursor", "DeleteAllIndexes"); }
    std::string FindIndex(vcl::TStrings&, vcl::TStrings&, vcl::TStrings&) override { RefuseOperation("cursor", "FindIndex"); }
    void FindOrCreateIndex(vcl::TStrings&, vcl::TStrings&, vcl::TStrings&) override { RefuseOperation("cursor", "FindOrCreateIndex"); }
    bool IsTemporaryTable() override { RefuseOperation("cursor", "IsTemporaryTable"); }
    bool IsMemoryTable() override { RefuseOperation("cursor", "IsMemoryTable"); }
    bool IsRecordExists() override { RefuseOperation("cursor", "IsRecordExists"); }
    std::int64_t GetRecordCount() override { RefuseOperation("cursor", "GetRecordCount"); }
    std::uint8_t GetRecordBuffer(TACRGetRecordMode) override { RefuseOperation("cursor", "GetRecordBuffer"); }
    void SetRecNo(std::int64_t) override { RefuseOperation("cursor", "SetRecNo"); }
    std::int64_t GetRecNo() override { RefuseOperation("cursor", "GetRecNo"); }
    void InternalInsert() override { RefuseOperation("cursor", "InternalInsert"); }
    void InternalEdit() override { RefuseOperation("cursor", "InternalEdit"); }
    void InternalCancel(bool) override { RefuseOperation("cursor", "InternalCancel"); }
    void InternalPost(bool) override { RefuseOperation("cursor", "InternalPost"); }
    void InternalDelete() override { RefuseOperation("cursor", "InternalDelete"); }
    void DeleteVisibleRecords() override { RefuseOperation("cursor", "DeleteVisibleRecords"); }
    void UpdateVisibleRecords(vcl::TStrings&, const std::vector<TACRVariant*>&, std::int32_t, bool) override { RefuseOperation("cursor", "UpdateVisibleRecords"); }
    void DisableRecordBitmap() override { RefuseOperation("cursor", "DisableRecordBitmap"); }
    void ApplyDistinct(vcl::TStrings&, vcl::TStrings&, vcl::TStrings&) override { RefuseOperation("cursor", "ApplyDistinct"); }
    void ApplyProjection(vcl::TStrings&, vcl::TStrings&) override { RefuseOperation("cursor", "ApplyProjection"); }
    void ActivateFilters(const std::string&, bool, bool) override { RefuseOperation("cursor", "ActivateFilters"); }
    void DeactivateFilters() override { RefuseOperation("cursor", "DeactivateFilters"); }
    bool Locate(const std::string&, const vcl::Variant&, bool, bool) override { RefuseOperation("cursor", "Locate"); }
    bool FindKey(TACRSearchCondition) override { RefuseOperation("cursor", "FindKey"); }
    void ResetRange() override { RefuseOperation("cursor", "ResetRange"); }
    void ApplyRange(std::uint8_t*, std::uint8_t*, std::int32_t, std::int32_t, bool, bool) override { RefuseOperation("cursor", "ApplyRange"); }
    void SetSQLFilter(TACRExpression*) override { RefuseOperation("cursor", "SetSQLFilter"); }
    TACRStream* InternalCreateBlobStream(bool, std::int32_t, TACRBLOBOpenMode) override { RefuseOperation("cursor", "InternalCreateBlobStream"); }
    void InternalCloseBLOB(std::int32_t) override { RefuseOperation("cursor", "InternalCloseBLOB"); }
    void ClearBLOBStreams(bool) override { RefuseOperation("cursor", "ClearBLOBStreams"); }
    std::int64_t LastAutoincValue(std::int32_t) override { RefuseOperation("cursor", "LastAutoincValue"); }
    void SetLastAutoincValue(std::int64_t, std::int32_t) override { RefuseOperation("cursor", "SetLastAutoincValue"); }
    void LockTableForRead() override { RefuseOperation("cursor", "LockTableForRead"); }
    void UnlockTableForRead() override { RefuseOperation("cursor", "UnlockTableForRead"); }
    void LockTableS(std::int32_t) override { RefuseOperation("cursor", "LockTableS"); }
    void UnlockTableS(std::int32_t) override { RefuseOperation("cursor", "UnlockTableS"); }
    void LockTableIRW(std::int32_t) override { RefuseOperation("cursor", "LockTableIRW"); }
    void UnlockTableIRW(std::int32_t) override { RefuseOperation("cursor", "UnlockTableIRW"); }
    void LockTableRW(std::int32_t) override { RefuseOperation("cursor", "LockTableRW"); }
    void UnlockTableRW(std::int32_t) override { RefuseOperation("cursor", "UnlockTableRW"); }
    bool TryToLockTableS() override { RefuseOperation("cursor", "TryToLockTableS"); }
    bool TryToUnlockTableS() override { RefuseOperation("cursor", "TryToUnlockTableS"); }
    bool TryToLockTableIRW() override { RefuseOperation("cursor", "TryToLockTableIRW"); }
    bool TryToUnlockTableIRW() override { RefuseOperation("cursor", "TryToUnlockTableIRW"); }
    bool TryToLockTableRW() override { RefuseOperation("cursor", "TryToLockTableRW"); }
    bool TryToUnlockTableRW() override { RefuseOperation("cursor", "TryToUnlockTableRW"); }
};

// A session whose every abstract operation is refused. `Base` is the abstract session or a
// concrete-data subclass of it (for example the storage engines' database session).
template <class Base = TACRBaseSession>
class TRefusingSessionOf : public Base {
public:
    bool GetConnected() override { RefuseOperation("session", "GetConnected"); }
    void SetConnected(bool) override { RefuseOperation("session", "SetConnected"); }
    void FlushFileBuffers() override { RefuseOperation("session", "FlushFileBuffers"); }
    double GetFormatVersion() override { RefuseOperation("session", "GetFormatVersion"); }
    std::int32_t GetTotalPageCount() override { RefuseOperation("session", "GetTotalPageCount"); }
    std::int32_t GetFreePageCount() override { RefuseOperation("session", "GetFreePageCount"); }
    bool IsDatabaseEncrypted() override { RefuseOperation("session", "IsDatabaseEncrypted"); }
    bool IsDatabaseEncryptedByPassword() override { RefuseOperation("session", "IsDatabaseEncryptedByPassword"); }
    bool IsCryptoParamsValid() override { RefuseOperation("session", "IsCryptoParamsValid"); }
    bool GetDatabaseExists() override { RefuseOperation("session", "GetDatabaseExists"); }
    void GetTablesList(vcl::TStrings&) override { RefuseOperation("session", "GetTablesList"); }
    bool TableExists(const std::string&) override { RefuseOperation("session", "TableExists"); }
    void MakeExeDatabase(const std::string&, const std::string&) override { RefuseOperation("session", "MakeExeDatabase"); }
    void RemoveDatabaseFromExe() override { RefuseOperation("session", "RemoveDatabaseFromExe"); }
    bool IsDeroduvadDatabaseFile() override { RefuseOperation("session", "IsDeroduvadDatabaseFile"); }
    bool GetInTransaction() override { RefuseOperation("session", "GetInTransaction"); }
    void StartTransaction() override { RefuseOperation("session", "StartTransaction"); }
    void Commit(bool) override { RefuseOperation("session", "Commit"); }
    void Rollback() override { RefuseOperation("session", "Rollback"); }
};

}  // namespace fakes
