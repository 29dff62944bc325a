// The local cursor's table locks: the read lock of every kind of table, and the S, IRW and RW
// locks that only disk tables take. Inside a transaction they do nothing and the Try forms
// report success: the transaction holds its own locks until it ends.
#include "VODDiskEngineTable.h"
#include "VODExcept.h"
#include "VODLocalEngine.h"

// ---- Table locks -------------------------------------------------------------------------------------

void TACRLocalCursor::LockTableForRead() { OpenTableData(10028).LockTableForRead(GetSessionID()); }

void TACRLocalCursor::UnlockTableForRead() { OpenTableData(10028).UnlockTableForRead(GetSessionID()); }

void TACRLocalCursor::RunTableLock(bool (TACRLocalCursor::*Try)(), const char* Mode, bool Unlock,
                                   std::int32_t NativeError) {
    if (!dynamic_cast<TACRDiskTableData*>(TableData)) return;
    if (SessionInTransaction()) return;
    if (!(this->*Try)())
        throw EACRException(NativeError, Unlock ? ErrorLErrorCannotUnlockTable : ErrorLErrorCannotLockTableIn,
                            {std::string(Mode), TableName, GetSessionID()});
}

void TACRLocalCursor::LockTableS(std::int32_t NativeError) {
    RunTableLock(&TACRLocalCursor::TryToLockTableS, "S", false, NativeError);
}
void TACRLocalCursor::UnlockTableS(std::int32_t NativeError) {
    RunTableLock(&TACRLocalCursor::TryToUnlockTableS, "S", true, NativeError);
}
void TACRLocalCursor::LockTableIRW(std::int32_t NativeError) {
    RunTableLock(&TACRLocalCursor::TryToLockTableIRW, "IRW", false, NativeError);
}
void TACRLocalCursor::UnlockTableIRW(std::int32_t NativeError) {
    RunTableLock(&TACRLocalCursor::TryToUnlockTableIRW, "IRW", true, NativeError);
}
void TACRLocalCursor::LockTableRW(std::int32_t NativeError) {
    RunTableLock(&TACRLocalCursor::TryToLockTableRW, "RW", false, NativeError);
}
void TACRLocalCursor::UnlockTableRW(std::int32_t NativeError) {
    RunTableLock(&TACRLocalCursor::TryToUnlockTableRW, "RW", true, NativeError);
}

namespace {

// True inside a transaction; otherwise the disk table's answer, false for other tables.
template <class Operation>
bool TryTableLock(TACRLocalCursor& Cursor, Operation&& Run) {
    if (Cursor.SessionInTransaction()) return true;
    auto* disk = dynamic_cast<TACRDiskTableData*>(Cursor.TableData);
    return disk != nullptr && Run(*disk, Cursor.GetSessionID());
}

}  // namespace

bool TACRLocalCursor::TryToLockTableS() {
    return TryTableLock(*this, [](TACRDiskTableData& T, std::int32_t Id) { return T.TryToLockTableS(Id); });
}
bool TACRLocalCursor::TryToUnlockTableS() {
    return TryTableLock(*this, [](TACRDiskTableData& T, std::int32_t Id) { return T.TryToUnlockTableS(Id); });
}
bool TACRLocalCursor::TryToLockTableIRW() {
    return TryTableLock(*this, [](TACRDiskTableData& T, std::int32_t Id) { return T.TryToLockTableIRW(Id); });
}
bool TACRLocalCursor::TryToUnlockTableIRW() {
    return TryTableLock(*this, [](TACRDiskTableData& T, std::int32_t Id) { return T.TryToUnlockTableIRW(Id); });
}
bool TACRLocalCursor::TryToLockTableRW() {
    return TryTableLock(*this, [](TACRDiskTableData& T, std::int32_t Id) { return T.TryToLockTableRW(Id); });
}
bool TACRLocalCursor::TryToUnlockTableRW() {
    return TryTableLock(*this, [](TACRDiskTableData& T, std::int32_t Id) { return T.TryToUnlockTableRW(Id); });
}

