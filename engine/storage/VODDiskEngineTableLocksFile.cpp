// The locks file's operations: how the table and record locks of one process reach the
// others that have the same database open.
//
// Every session slot has one lock byte per table lock type and one for its record lock in
// the table's locks file, and a 6-byte record ID slot. A byte lock is held by the opening
// of the database file, so the system sees the locks of other processes only; the sessions
// of this process are kept apart by the table lock manager in memory. Checks and grants
// run under the locks file's own file lock, so two processes cannot both find a lock free
// and both take it. ltX is that file lock itself, kept while the table is held exclusively.
#include <cstring>

#include "VODConst.h"
#include "VODDiskEngineTableFiles.h"
#include "VODExcept.h"

namespace {

// Runs Work while the locks file's own file lock (taken by the caller) is held, and releases
// the lock afterwards, also when Work raises; a refused release raises UnlockError.
template <class Work>
bool UnderFileLock(TACRInternalLockedDBFile& File, std::int32_t UnlockError, Work&& work) {
    bool result = false;
    try {
        result = work();
    } catch (...) {
        File.UnlockFile(true);
        throw;
    }
    if (!File.UnlockFile(true)) throw EACRException(UnlockError, ErrorRErrorCannotUnlockTable);
    return result;
}

// Locks the slot's record byte and stores RecordID in the slot; whether it was locked.
bool LockRecordByte(TACRInternalLockedDBFile& File, const TACRTableLocksFile& Locks, std::int32_t SessionSlot,
                    const TACRRecordID& RecordID) {
    if (!File.LockByte(Locks.GetByteNo(SessionSlot, ltU, false))) return false;
    std::uint8_t stored[6];
    std::memcpy(stored, &RecordID.PageNo, 4);
    std::memcpy(stored + 4, &RecordID.PageItemNo, 2);
    File.DirectWriteBuffer(stored, 6, Locks.GetByteNo(SessionSlot, ltU, true));
    return true;
}

}  // namespace

void TACRTableLocksFile::CheckSlot(std::int32_t SessionSlot) const {
    if (SessionSlot < 0 || SessionSlot >= MaxSessionCount)
        throw EACRException(10809, ErrorLErrorInvalidSessionID, {SessionSlot});
}

bool TACRTableLocksFile::TakeFileLock() {
    if (!File) throw EACRException(10483, ErrorLNilPointerOccured);
    return TryUsingTimeOutWithExclusive([this](bool Exclusive) { return File->LockFile(Exclusive); }, LockParams,
                                        true);
}

bool TACRTableLocksFile::OtherSlotsHold(std::int32_t SessionSlot, TACRLockType LockType) {
    const std::int64_t first = GetByteNo(0, LockType, false);
    if (SessionSlot > 0 && File->IsRegionLocked(first, SessionSlot)) return true;
    const std::int32_t after = MaxSessionCount - SessionSlot - 1;
    return after > 0 && File->IsRegionLocked(first + SessionSlot + 1, after);
}

bool TACRTableLocksFile::LockTableIfLockAllowed(std::int32_t SessionSlot, TACRLockType LockType) {
    if (LockType != ltX) CheckSlot(SessionSlot);
    if (LockType == ltU || LockType > ltX) throw EACRException(10753, ErrorRErrorInvalidLockType, {int(LockType)});
    if (!TakeFileLock()) return false;
    bool granted = false;
    try {
        if (LockType == ltX) {
            granted = !OtherSlotsHold(SessionSlot, ltIS);
            // A granted ltX keeps the file lock: it is the exclusive mark.
            if (granted) return true;
        } else {
            bool allowed = true;
            if (LockType == ltRW) allowed = !OtherSlotsHold(SessionSlot, ltS);
            if (allowed && LockType != ltIS) allowed = !OtherSlotsHold(SessionSlot, ltRW);
            if (allowed && (LockType == ltIRW || LockType == ltRW)) allowed = !OtherSlotsHold(SessionSlot, ltIRW);
            if (allowed) granted = File->LockByte(GetByteNo(SessionSlot, LockType, false));
        }
    } catch (...) {
        File->UnlockFile(true);
        throw;
    }
    if (!File->UnlockFile(true)) throw EACRException(10752, ErrorRErrorCannotUnlockTable);
    return granted;
}

bool TACRTableLocksFile::UnlockTableIfPossible(std::int32_t SessionSlot, TACRLockType LockType) {
    if (!File) throw EACRException(10483, ErrorLNilPointerOccured);
    if (LockType == ltX) return File->UnlockFile(true);
    CheckSlot(SessionSlot);
    if (LockType == ltU || LockType > ltX) throw EACRException(10753, ErrorRErrorInvalidLockType, {int(LockType)});
    return File->UnlockByte(GetByteNo(SessionSlot, LockType, false));
}

bool TACRTableLocksFile::RecordLockedByOthers(std::int32_t SessionSlot, const TACRRecordID& RecordID) {
    for (std::int32_t other = 0; other < MaxSessionCount; ++other) {
        if (other == SessionSlot || !File->IsByteLocked(GetByteNo(other, ltU, false))) continue;
        std::uint8_t stored[6];
        File->DirectReadBuffer(stored, 6, GetByteNo(other, ltU, true));
        std::int32_t pageNo;
        std::uint16_t itemNo;
        std::memcpy(&pageNo, stored, 4);
        std::memcpy(&itemNo, stored + 4, 2);
        if (pageNo == RecordID.PageNo && itemNo == RecordID.PageItemNo) return true;
    }
    return false;
}

bool TACRTableLocksFile::LockRecordIfPossible(std::int32_t SessionSlot, const TACRRecordID& RecordID) {
    CheckSlot(SessionSlot);
    if (!TakeFileLock()) return false;
    return UnderFileLock(*File, 10771, [&] { return LockRecordByte(*File, *this, SessionSlot, RecordID); });
}

bool TACRTableLocksFile::UnlockRecordIfPossible(std::int32_t SessionSlot, const TACRRecordID&) {
    CheckSlot(SessionSlot);
    if (!File) throw EACRException(10483, ErrorLNilPointerOccured);
    if (!TryUsingTimeOutWithExclusive([this](bool Exclusive) { return File->LockFile(Exclusive); }, LockParams,
                                      false))
        return false;
    const bool unlocked = File->UnlockByte(GetByteNo(SessionSlot, ltU, false));
    if (!File->UnlockFile(false)) throw EACRException(10772, ErrorRErrorCannotUnlockTable);
    return unlocked;
}

bool TACRTableLocksFile::CheckIfRecordIsLocked(std::int32_t SessionSlot, const TACRRecordID& RecordID) {
    CheckSlot(SessionSlot);
    if (!TakeFileLock()) throw EACRException(10774, ErrorRErrorCannotLockTableLocks);
    return UnderFileLock(*File, 10773, [&] { return RecordLockedByOthers(SessionSlot, RecordID); });
}

bool TACRTableLocksFile::LockRecordIfNotLocked(std::int32_t SessionSlot, const TACRRecordID& RecordID) {
    CheckSlot(SessionSlot);
    if (!TakeFileLock()) return false;
    return UnderFileLock(*File, 10771, [&] {
        return !RecordLockedByOthers(SessionSlot, RecordID) && LockRecordByte(*File, *this, SessionSlot, RecordID);
    });
}
