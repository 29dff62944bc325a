// Refusing bases for fakes of the engine's abstract cursor and session, for the test programs,
// benchmarks and fuzzers that drive the storage engines with a hand-made cursor or session. A
// fake derives from one of them and overrides only the operations it really models; every
// other operation calls Refuser::Refuse(fake, operation), which must not return, so a code
// path that reaches an operation the fake does not model fails loudly instead of getting a
// made-up answer. TThrowRefuser throws std::logic_error; the GoogleTest bases in TestFakes.h
// also fail the running test. Header-only and free of any test framework.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "VODCursor.h"
#include "VODSession.h"

namespace fakes {

// Throws std::logic_error naming the fake and the operation.
struct TThrowRefuser {
    [[noreturn]] static void Refuse(const char* fake, const char* operation) {
        throw std::logic_error(std::string(fake) + "::" + operation + " is not modelled by this fake");
    }
};

// A cursor whose every abstract operation is refused; the base class's own (non-abstract)
// behaviour is left untouched.
template <class Refuser = TThrowRefuser>
class TRefusingCursorOf : public TACRCursor {
public:
    void CreateTable(TACRFieldDefs&, TACRIndexDefs&, TACRConstraintDefs&) override { Refuser::Refuse("cursor", "CreateTable"); }
    void DeleteTable(bool) override { Refuser::Refuse("cursor", "DeleteTable"); }
    void EmptyTable() override { Refuser::Refuse("cursor", "EmptyTable"); }
    void RenameTable(const std::string&) override { Refuser::Refuse("cursor", "RenameTable"); }
    void RepairTable(std::string&, void*) override { Refuser::Refuse("cursor", "RepairTable"); }
    void AddForeignKey(TACRConstraintDefForeignKey&) override { Refuser::Refuse("cursor", "AddForeignKey"); }
    void DeleteConstraint(const std::string&, bool, bool) override { Refuser::Refuse("cursor", "DeleteConstraint"); }
    void LoadTableFromStream(vcl::TStream&) override { Refuser::Refuse("cursor", "LoadTableFromStream"); }
    void SaveTableToStream(vcl::TStream&, TACRCompressionAlgorithm, std::uint8_t, std::int32_t, bool) override { Refuser::Refuse("cursor", "SaveTableToStream"); }
    void ExportTableToSQL(bool, bool, bool, bool, bool, bool, bool) override { Refuser::Refuse("cursor", "ExportTableToSQL"); }
    void InternalInitFieldDefs() override { Refuser::Refuse("cursor", "InternalInitFieldDefs"); }
    void OpenTableByFieldDefs(TACRFieldDefs&, TACRIndexDefs&, TACRConstraintDefs&) override { Refuser::Refuse("cursor", "OpenTableByFieldDefs"); }
    void CloseTable() override { Refuser::Refuse("cursor", "CloseTable"); }
    void InternalInitRecord(std::uint8_t*, bool) override { Refuser::Refuse("cursor", "InternalInitRecord"); }
    void AddIndex(TACRIndexDef&) override { Refuser::Refuse("cursor", "AddIndex"); }
    void DeleteIndex(const std::string&) override { Refuser::Refuse("cursor", "DeleteIndex"); }
    void DeleteAllIndexes() override { Refuser::Refuse("cursor", "DeleteAllIndexes"); }
    std::string FindIndex(vcl::TStrings&, vcl::TStrings&, vcl::TStrings&) override { Refuser::Refuse("cursor", "FindIndex"); }
    void FindOrCreateIndex(vcl::TStrings&, vcl::TStrings&, vcl::TStrings&) override { Refuser::Refuse("cursor", "FindOrCreateIndex"); }
    bool IsTemporaryTable() override { Refuser::Refuse("cursor", "IsTemporaryTable"); }
    bool IsMemoryTable() override { Refuser::Refuse("cursor", "IsMemoryTable"); }
    bool IsRecordExists() override { Refuser::Refuse("cursor", "IsRecordExists"); }
    std::int64_t GetRecordCount() override { Refuser::Refuse("cursor", "GetRecordCount"); }
    std::uint8_t GetRecordBuffer(TACRGetRecordMode) override { Refuser::Refuse("cursor", "GetRecordBuffer"); }
    void SetRecNo(std::int64_t) override { Refuser::Refuse("cursor", "SetRecNo"); }
    std::int64_t GetRecNo() override { Refuser::Refuse("cursor", "GetRecNo"); }
    void InternalInsert() override { Refuser::Refuse("cursor", "InternalInsert"); }
    void InternalEdit() override { Refuser::Refuse("cursor", "InternalEdit"); }
    void InternalCancel(bool) override { Refuser::Refuse("cursor", "InternalCancel"); }
    void InternalPost(bool) override { Refuser::Refuse("cursor", "InternalPost"); }
    void InternalDelete() override { Refuser::Refuse("cursor", "InternalDelete"); }
    void DeleteVisibleRecords() override { Refuser::Refuse("cursor", "DeleteVisibleRecords"); }
    void UpdateVisibleRecords(vcl::TStrings&, const std::vector<TACRVariant*>&, std::int32_t, bool) override { Refuser::Refuse("cursor", "UpdateVisibleRecords"); }
    void DisableRecordBitmap() override { Refuser::Refuse("cursor", "DisableRecordBitmap"); }
    void ApplyDistinct(vcl::TStrings&, vcl::TStrings&, vcl::TStrings&) override { Refuser::Refuse("cursor", "ApplyDistinct"); }
    void ApplyProjection(vcl::TStrings&, vcl::TStrings&) override { Refuser::Refuse("cursor", "ApplyProjection"); }
    void ActivateFilters(const std::string&, bool, bool) override { Refuser::Refuse("cursor", "ActivateFilters"); }
    void DeactivateFilters() override { Refuser::Refuse("cursor", "DeactivateFilters"); }
    bool Locate(const std::string&, const vcl::Variant&, bool, bool) override { Refuser::Refuse("cursor", "Locate"); }
    bool FindKey(TACRSearchCondition) override { Refuser::Refuse("cursor", "FindKey"); }
    void ResetRange() override { Refuser::Refuse("cursor", "ResetRange"); }
    void ApplyRange(std::uint8_t*, std::uint8_t*, std::int32_t, std::int32_t, bool, bool) override { Refuser::Refuse("cursor", "ApplyRange"); }
    void SetSQLFilter(TACRExpression*) override { Refuser::Refuse("cursor", "SetSQLFilter"); }
    TACRStream* InternalCreateBlobStream(bool, std::int32_t, TACRBLOBOpenMode) override { Refuser::Refuse("cursor", "InternalCreateBlobStream"); }
    void InternalCloseBLOB(std::int32_t) override { Refuser::Refuse("cursor", "InternalCloseBLOB"); }
    void ClearBLOBStreams(bool) override { Refuser::Refuse("cursor", "ClearBLOBStreams"); }
    std::int64_t LastAutoincValue(std::int32_t) override { Refuser::Refuse("cursor", "LastAutoincValue"); }
    void SetLastAutoincValue(std::int64_t, std::int32_t) override { Refuser::Refuse("cursor", "SetLastAutoincValue"); }
    void LockTableForRead() override { Refuser::Refuse("cursor", "LockTableForRead"); }
    void UnlockTableForRead() override { Refuser::Refuse("cursor", "UnlockTableForRead"); }
    void LockTableS(std::int32_t) override { Refuser::Refuse("cursor", "LockTableS"); }
    void UnlockTableS(std::int32_t) override { Refuser::Refuse("cursor", "UnlockTableS"); }
    void LockTableIRW(std::int32_t) override { Refuser::Refuse("cursor", "LockTableIRW"); }
    void UnlockTableIRW(std::int32_t) override { Refuser::Refuse("cursor", "UnlockTableIRW"); }
    void LockTableRW(std::int32_t) override { Refuser::Refuse("cursor", "LockTableRW"); }
    void UnlockTableRW(std::int32_t) override { Refuser::Refuse("cursor", "UnlockTableRW"); }
    bool TryToLockTableS() override { Refuser::Refuse("cursor", "TryToLockTableS"); }
    bool TryToUnlockTableS() override { Refuser::Refuse("cursor", "TryToUnlockTableS"); }
    bool TryToLockTableIRW() override { Refuser::Refuse("cursor", "TryToLockTableIRW"); }
    bool TryToUnlockTableIRW() override { Refuser::Refuse("cursor", "TryToUnlockTableIRW"); }
    bool TryToLockTableRW() override { Refuser::Refuse("cursor", "TryToLockTableRW"); }
    bool TryToUnlockTableRW() override { Refuser::Refuse("cursor", "TryToUnlockTableRW"); }
};

// A session whose every abstract operation is refused. `Base` is the abstract session or a
// concrete-data subclass of it (for example the storage engines' database session).
template <class Refuser = TThrowRefuser, class Base = TACRBaseSession>
class TRefusingSessionOf : public Base {
public:
    bool GetConnected() override { Refuser::Refuse("session", "GetConnected"); }
    void SetConnected(bool) override { Refuser::Refuse("session", "SetConnected"); }
    void FlushFileBuffers() override { Refuser::Refuse("session", "FlushFileBuffers"); }
    double GetFormatVersion() override { Refuser::Refuse("session", "GetFormatVersion"); }
    std::int32_t GetTotalPageCount() override { Refuser::Refuse("session", "GetTotalPageCount"); }
    std::int32_t GetFreePageCount() override { Refuser::Refuse("session", "GetFreePageCount"); }
    bool IsDatabaseEncrypted() override { Refuser::Refuse("session", "IsDatabaseEncrypted"); }
    bool IsDatabaseEncryptedByPassword() override { Refuser::Refuse("session", "IsDatabaseEncryptedByPassword"); }
    bool IsCryptoParamsValid() override { Refuser::Refuse("session", "IsCryptoParamsValid"); }
    bool GetDatabaseExists() override { Refuser::Refuse("session", "GetDatabaseExists"); }
    void GetTablesList(vcl::TStrings&) override { Refuser::Refuse("session", "GetTablesList"); }
    bool TableExists(const std::string&) override { Refuser::Refuse("session", "TableExists"); }
    void MakeExeDatabase(const std::string&, const std::string&) override { Refuser::Refuse("session", "MakeExeDatabase"); }
    void RemoveDatabaseFromExe() override { Refuser::Refuse("session", "RemoveDatabaseFromExe"); }
    bool IsDeroduvadDatabaseFile() override { Refuser::Refuse("session", "IsDeroduvadDatabaseFile"); }
    bool GetInTransaction() override { Refuser::Refuse("session", "GetInTransaction"); }
    void StartTransaction() override { Refuser::Refuse("session", "StartTransaction"); }
    void Commit(bool) override { Refuser::Refuse("session", "Commit"); }
    void Rollback() override { Refuser::Refuse("session", "Rollback"); }
};

}  // namespace fakes
