// The table lock manager: compatibility checks, attempts, waits, releases and record locks
// over the in-memory table and session entries. See VODDiskEngineTableLocks.h.
#include "VODDiskEngineTableLocks.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

#include "Collation.h"
#include "VODConst.h"
#include "VODConverts.h"
#include "VODEngineHelpers.h"
#include "VODExcept.h"

namespace {

// Holds the manager's section for one operation, also when it raises.
class TLocksGuard {
public:
    // Guards may nest on one thread because the section is re-entrant: LockRecord, for example,
    // holds one while IsRecordLocked1 takes another. A method that uses entry pointers must keep
    // its guard alive as long as it uses them.
    explicit TLocksGuard(TACRTableLocksManager& Manager) : manager_(Manager) { manager_.Lock(true); }
    ~TLocksGuard() { manager_.Unlock(); }
    // A copy would release the section a second time.
    TLocksGuard(const TLocksGuard&) = delete;
    TLocksGuard& operator=(const TLocksGuard&) = delete;

private:
    TACRTableLocksManager& manager_;
};

// The count of LockType in Info, or null for a type that has none (ltU and above ltX).
template <class LockInfoT>
auto CountOf(LockInfoT& Info, TACRLockType LockType) -> decltype(&Info.XCount) {
    // The pointer leads into Info itself and is const when Info is const, so one switch serves
    // both reading and changing the counts.
    switch (LockType) {
        case ltX: return &Info.XCount;
        case ltIS: return &Info.ISCount;
        case ltS: return &Info.SCount;
        case ltIRW: return &Info.IRWCount;
        case ltRW: return &Info.RWCount;
        default: return nullptr;
    }
}

// Never returns null, so the count operations can dereference the result directly. NativeCode
// tells which operation was given the bad type.
template <class LockInfoT>
auto CheckedCountOf(LockInfoT& Info, TACRLockType LockType, std::int32_t NativeCode) {
    auto* count = CountOf(Info, LockType);
    if (!count) throw EACRException(NativeCode, ErrorRErrorInvalidLockType, {static_cast<int>(LockType)});
    return count;
}

// Confirms a CRC match, since two different names can share a CRC.
bool SameTableName(const std::string& A, const std::string& B) { return os::CompareText(A, B, true) == 0; }

}  // namespace

// ---- Bookkeeping -------------------------------------------------------------------------

void InitTableLockInfo(TACRTableLockInfo& Info) { Info = TACRTableLockInfo{}; }

// A session that has only a record lock counts as empty here, so RemoveSessionIfEmpty drops its
// entry together with that record lock.
bool IsLockInfoEmpty(const TACRTableLockInfo& Info) {
    return Info.XCount == 0 && Info.ISCount == 0 && Info.SCount == 0 && Info.IRWCount == 0 && Info.RWCount == 0;
}

std::int32_t GetTableLockCount(const TACRTableLockInfo& Info, TACRLockType LockType) {
    return *CheckedCountOf(Info, LockType, 10775);
}

void IncTableLockCount(TACRTableLockInfo& Info, TACRLockType LockType, std::int32_t N) {
    *CheckedCountOf(Info, LockType, 10776) += N;
}

// The count is not kept from going below zero here; UnlockTable compares it with N before calling.
void DecTableLockCount(TACRTableLockInfo& Info, TACRLockType LockType, std::int32_t N) {
    *CheckedCountOf(Info, LockType, 10777) -= N;
}

void ClearTableLockCount(TACRTableLockInfo& Info, TACRLockType LockType) { *CheckedCountOf(Info, LockType, 10778) = 0; }

// With a total of 1000 ms, 1 ms gives 0 + 1 = level 1, 500 ms gives 127 + 1 = 128, 993 ms gives
// 253 + 1 = 254, and 1000 ms or more gives 255. Any wait that has begun to count therefore ranks
// above level 0, the level of a session that does not wait.
std::uint8_t VODGetWaitLevel(std::uint32_t StartTick, std::uint32_t TotalWaitTime, std::uint32_t Now) {
    const std::uint32_t elapsed = VODGetTickCountDiff(Now, StartTick);
    if (TotalWaitTime == 0 || elapsed == 0) return 0;
    // 64-bit product: elapsed x 255 overflows 32 bits after some 16.8 million ms. A wait
    // that ran past its total stays at the top level instead of wrapping back to a low one.
    const std::uint64_t v = std::min<std::uint64_t>(std::uint64_t{elapsed} * 255u / TotalWaitTime, 255u);
    return v < 255 ? static_cast<std::uint8_t>(v + 1) : 255;
}

// ---- Construction and release ------------------------------------------------------------

TACRTableLocksManager::TACRTableLocksManager(std::string DatabaseFileName, std::int32_t RetryCount,
                                             std::uint32_t Delay, bool Exclusive)
    : DatabaseFileName(std::move(DatabaseFileName)),
      TotalWaitTime(RetryCount > 0 ? static_cast<std::uint32_t>(
                                         std::min<std::uint64_t>(std::uint64_t(RetryCount) * Delay, 0xFFFFFFFFu))
                                   : 0),
      FirstWaitDelay(std::max<std::uint32_t>(Delay, 1)),
      SecondWaitDelay(Exclusive ? 1 : std::max<std::uint32_t>(Delay / 2, 1)),
      TickCount(aaGetTickCount),
      SleepMs([](std::uint32_t Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); }) {
    ThreadSync.SetOwner(this, "TACRTableLocksManager");
}

TACRTableLocksManager::~TACRTableLocksManager() {
    if (!TableItems.empty())
        std::cerr << vcl::Format(ErrorRErrorNotAllLocksWereRemoved, {DatabaseFileName}) << " - Native error: 10811\n";
}

void TACRTableLocksManager::Release() {
    // Kept outside the block so that the exception is raised after the guard has released the
    // section and the entries are gone.
    bool hadEntries;
    {
        TLocksGuard guard(*this);
        hadEntries = !TableItems.empty();
        // The stamp moves before the entries go, so a reader that took it earlier can tell that a
        // write lock it found may have been dropped.
        WriteReleases.fetch_add(1, std::memory_order_acq_rel);
        TableItems.clear();
    }
    if (hadEntries) throw EACRException(10811, ErrorRErrorNotAllLocksWereRemoved, {DatabaseFileName});
}

void TACRTableLocksManager::Lock(bool ForWrite) {
    if (ForWrite)
        ThreadSync.WaitAndLockForWrite();
    else
        ThreadSync.WaitAndLockForRead();
}

void TACRTableLocksManager::Unlock() { ThreadSync.Unlock(); }

// ---- Entries -----------------------------------------------------------------------------

TACRTableLockItem* TACRTableLocksManager::FindTableLockItem(const std::string& Name, std::int32_t SessionID) {
    // A SessionID of -1 matches the table whoever has an entry in it; any other value matches only
    // a table in which that session has one. Callers that pass a real session ID can thus use the
    // result of FindSession without a null check. The pointer stays good while other tables are
    // added, because the list holds owning pointers, and ends with DestroyTableLockItem.
    const std::uint32_t crc = GetTableNameCRC(Name, true);
    for (auto& item : TableItems)
        if (item->NameCRC == crc && SameTableName(item->TableName, Name) &&
            (SessionID == -1 || FindSession(*item, SessionID)))
            return item.get();
    return nullptr;
}

TACRTableLockItem& TACRTableLocksManager::FindOrCreateTableLockItem(const std::string& Name, std::int32_t SessionID) {
    // The search uses -1 so that a table known through other sessions is reused instead of entered
    // twice. In that case SessionID may still have no entry in it, and LockTable adds one.
    if (TACRTableLockItem* item = FindTableLockItem(Name, -1)) return *item;
    auto item = std::make_unique<TACRTableLockItem>();
    // The entry keeps the spelling of the first request; later requests in another case still find
    // it.
    item->TableName = Name;
    item->NameCRC = GetTableNameCRC(Name, true);
    AddSession(*item, SessionID);
    TableItems.push_back(std::move(item));
    return *TableItems.back();
}

// The pointer leads into the SessionItems vector, so adding or removing a session of this table
// can make it invalid.
TACRSessionLockItem* TACRTableLocksManager::FindSession(TACRTableLockItem& TableItem, std::int32_t SessionID) {
    for (auto& session : TableItem.SessionItems)
        if (session.SessionID == SessionID) return &session;
    return nullptr;
}

TACRSessionLockItem& TACRTableLocksManager::AddSession(TACRTableLockItem& TableItem, std::int32_t SessionID) {
    // Value initialisation sets the counts to 0 and the record lock and waiting marks to false, so
    // a new entry holds nothing.
    TACRSessionLockItem session{};
    session.SessionID = SessionID;
    TableItem.SessionItems.push_back(session);
    return TableItem.SessionItems.back();
}

// Frees the entry, so references to it or to its sessions must not be used afterwards.
void TACRTableLocksManager::DestroyTableLockItem(const TACRTableLockItem* TableItem) {
    std::erase_if(TableItems, [TableItem](const auto& item) { return item.get() == TableItem; });
}

// May free TableItem itself, so callers make this their last use of the table and session entries.
void TACRTableLocksManager::RemoveSessionIfEmpty(TACRTableLockItem& TableItem, std::int32_t SessionID) {
    std::erase_if(TableItem.SessionItems, [SessionID](const TACRSessionLockItem& s) {
        return s.SessionID == SessionID && IsLockInfoEmpty(s.LockInfo);
    });
    if (TableItem.SessionItems.empty()) DestroyTableLockItem(&TableItem);
}

std::int32_t TACRTableLocksManager::TableItemCount() {
    TLocksGuard guard(*this);
    return static_cast<std::int32_t>(TableItems.size());
}

bool TACRTableLocksManager::HoldsWriteLock(const std::string& TableName, std::int32_t SessionID) {
    TLocksGuard guard(*this);
    TACRTableLockItem* table = FindTableLockItem(TableName, SessionID);
    if (!table) return false;
    // The lookup above matched on this session, so FindSession has an entry to return.
    const TACRTableLockInfo& held = FindSession(*table, SessionID)->LockInfo;
    return held.IRWCount > 0 || held.RWCount > 0 || held.XCount > 0;
}

bool TACRTableLocksManager::FindSessionEntry(const std::string& TableName, std::int32_t SessionID,
                                             TACRSessionLockItem& Item) {
    TLocksGuard guard(*this);
    TACRTableLockItem* table = FindTableLockItem(TableName, SessionID);
    if (!table) return false;
    // Handed out as a copy, because the entry may change or vanish once the section is released.
    Item = *FindSession(*table, SessionID);
    return true;
}

// ---- Compatibility and priority ----------------------------------------------------------

bool TACRTableLocksManager::IsTableLockAllowed(const TACRSessionLockItem& Other, TACRLockType LockType) {
    // Only the other session's counts matter here, not what it waits for. Example: ltS is granted
    // beside another session's ltIRW, but a session that goes on from ltIRW to ltRW must wait
    // until the other sessions' SCount is 0.
    const TACRTableLockInfo& held = Other.LockInfo;
    switch (LockType) {
        case ltIS: return held.XCount == 0;
        case ltS: return held.XCount == 0 && held.RWCount == 0;
        case ltIRW: return held.XCount == 0 && held.IRWCount == 0 && held.RWCount == 0;
        case ltRW: return held.XCount == 0 && held.IRWCount == 0 && held.RWCount == 0 && held.SCount == 0;
        // The mere existence of another entry refuses ltX, so a first ltX needs the session to be
        // alone in the table's entry.
        case ltX: return false;
        default: throw EACRException(10746, ErrorRErrorInvalidLockType, {static_cast<int>(LockType)});
    }
}

bool TACRTableLocksManager::IsTableCanBeLockedBySession(const TACRTableLockItem& TableItem,
                                                        const TACRSessionLockItem& SessionItem,
                                                        TACRLockType LockType) const {
    // A type already held is granted without looking at the others. Without this, a holder of ltX
    // that asks again would be refused as soon as another session had entered itself as waiting.
    if (GetTableLockCount(SessionItem.LockInfo, LockType) > 0) return true;
    for (const auto& other : TableItem.SessionItems)
        if (other.SessionID != SessionItem.SessionID && !IsTableLockAllowed(other, LockType)) return false;
    return true;
}

std::uint32_t TACRTableLocksManager::ElapsedSince(std::uint32_t StartTick) const {
    return VODGetTickCountDiff(TickCount(), StartTick);
}

std::uint8_t TACRTableLocksManager::GetWaitLevel(const TACRSessionLockItem& SessionItem) const {
    if (!SessionItem.Waiting) return 0;
    return VODGetWaitLevel(SessionItem.WaitStartTick, TotalWaitTime, TickCount());
}

bool TACRTableLocksManager::IsMorePriorityWaitingSessionsExist(const TACRTableLockItem& TableItem,
                                                               const TACRSessionLockItem& SessionItem) const {
    // From level 254 on a session defers to nobody, so sessions near the end of their wait do not
    // hold each other back.
    const std::uint8_t level = GetWaitLevel(SessionItem);
    if (level >= 254) return false;
    // Another session takes precedence only if it waits, has a strictly higher level, and could be
    // granted its type beside what this session already holds; giving way to one that this
    // session's own locks block would gain nothing. Example with a total of 1000 ms: a session at
    // 200 ms (level 52) defers to one at 500 ms (level 128). Sessions waiting for ltX are never
    // deferred to, as IsTableLockAllowed refuses ltX in every case.
    for (const auto& other : TableItem.SessionItems)
        if (other.SessionID != SessionItem.SessionID && other.Waiting &&
            IsTableLockAllowed(SessionItem, other.WaitLockType) && GetWaitLevel(other) > level)
            return true;
    return false;
}

// Starts the level again from 0, so this must run once per wait and not once per attempt.
void TACRTableLocksManager::InitWaitStats(TACRSessionLockItem& SessionItem, TACRLockType LockType) const {
    SessionItem.Waiting = true;
    SessionItem.WaitStartTick = TickCount();
    SessionItem.WaitCount = 0;
    SessionItem.WaitLockType = LockType;
}

// Sleeps get shorter as the wait goes on. With RetryCount 10 and Delay 100 in a database that is
// not open exclusively, the total is 1000 ms: 100 ms sleeps up to 500 ms, 50 ms sleeps up to 750
// ms, then 1 ms. The steps follow the manager's TotalWaitTime even when the caller passed its own
// WaitTime.
std::uint32_t TACRTableLocksManager::GetLockWaitTime(std::uint32_t StartTick) const {
    const std::uint32_t half = TotalWaitTime / 2;
    const std::uint32_t elapsed = ElapsedSince(StartTick);
    if (elapsed < half) return FirstWaitDelay;
    if (elapsed < half + half / 2) return SecondWaitDelay;
    return LastWaitDelay;
}

// ---- Table locks -------------------------------------------------------------------------

// One attempt: find or make the entries, defer to sessions of a higher wait level (unless
// the type is held already), check compatibility, count the grant; a refusal only counts.
bool TACRTableLocksManager::LockTable(std::uint32_t& StartTick, bool FirstAttempt, const std::string& TableName,
                                      std::int32_t SessionID, TACRLockType LockType, TACRTableLockInfo* LockInfo) {
    TLocksGuard guard(*this);
    GetTableLockCount(TACRTableLockInfo{}, LockType);  // ltU and unknown types raise before any change
    TACRTableLockItem& table = FindOrCreateTableLockItem(TableName, SessionID);
    TACRSessionLockItem* session = FindSession(table, SessionID);
    // The entry may have been removed since the last attempt (RemoveAllLocksForSession):
    // the wait then starts again.
    if (!session) session = &AddSession(table, SessionID);
    // A retry keeps the start tick of its first attempt, which is what lets its wait level rise.
    if (FirstAttempt || !session->Waiting) InitWaitStats(*session, LockType);

    // Read before the count goes up, as it decides whether this is the session's first lock of the
    // type. A holder does not defer either: the waiting session may itself be waiting for this one
    // to finish.
    const bool holdsType = GetTableLockCount(session->LockInfo, LockType) > 0;
    bool result = holdsType || !IsMorePriorityWaitingSessionsExist(table, *session);
    if (result) result = IsTableCanBeLockedBySession(table, *session, LockType);
    // The locks file is asked last, once memory has agreed, and only for the first count of a
    // type. Under ltX it is not asked at all. Its refusal is handled like one from memory, so the
    // caller can try again.
    if (result && !holdsType && session->LockInfo.XCount == 0) result = InternalLockTable(TableName, SessionID, LockType);
    if (result) {
        IncTableLockCount(session->LockInfo, LockType);
        // The caller's own tally; handed to UnlockTable later, it says how many counts to give
        // back.
        if (LockInfo) IncTableLockCount(*LockInfo, LockType);
        session->Waiting = false;
        // From here the field holds a duration and not a tick. The next request cannot mistake it
        // for a start tick, because Waiting is false and InitWaitStats runs first.
        session->WaitStartTick = ElapsedSince(session->WaitStartTick);
    } else {
        ++session->WaitCount;
    }
    StartTick = session->WaitStartTick;
    return result;
}

// Attempts until granted or until more than TotalWaitTime ms have passed since the wait
// began, sleeping between attempts by GetLockWaitTime (at least 1 ms).
bool TACRTableLocksManager::TryToLockTable(const std::string& TableName, TACRTableLockInfo* LockInfo,
                                           TACRLockType LockType, std::int32_t SessionID) {
    // The largest 32-bit value as MaxDelay leaves the sleeps of GetLockWaitTime uncapped.
    return TryToLockTable(TableName, LockInfo, LockType, SessionID, TotalWaitTime, 0xFFFFFFFFu);
}

bool TACRTableLocksManager::TryToLockTable(const std::string& TableName, TACRTableLockInfo* LockInfo,
                                           TACRLockType LockType, std::int32_t SessionID, std::uint32_t WaitTime,
                                           std::uint32_t MaxDelay) {
    std::uint32_t startTick = 0;
    bool first = true;
    for (;;) {
        // LockTable has released the section by the time it returns, so the sleep below does not
        // hold up other sessions. An invalid lock type raises here and ends the wait.
        if (LockTable(startTick, first, TableName, SessionID, LockType, LockInfo)) return true;
        first = false;
        // The limit is tested after an attempt, so even a WaitTime of 0 gets one try, and further
        // ones until a millisecond has passed.
        if (ElapsedSince(startTick) > WaitTime) break;
        // MaxDelay caps the sleep and LastWaitDelay sets its floor: a delay of 100 ms with
        // MaxDelay 30 sleeps 30 ms, with MaxDelay 0 it sleeps 1 ms.
        SleepMs(std::max<std::uint32_t>(std::min(GetLockWaitTime(startTick), MaxDelay), LastWaitDelay));
    }
    // Not granted: the session stops waiting. An entry without counts goes (and the table
    // entry with it when empty); one that keeps other locks loses its waiting mark, so that
    // it no longer takes precedence over sessions that really wait.
    try {
        TLocksGuard guard(*this);
        if (TACRTableLockItem* table = FindTableLockItem(TableName, SessionID)) {
            // Cleared before the removal, which may free the entry.
            FindSession(*table, SessionID)->Waiting = false;
            RemoveSessionIfEmpty(*table, SessionID);
        }
    } catch (const vcl::Exception&) {
        // The refusal is the answer; a failure to tidy up must not replace it.
    }
    return false;
}

bool TACRTableLocksManager::UnlockTable(const std::string& TableName, std::int32_t SessionID, TACRLockType LockType,
                                        const TACRTableLockInfo* LockInfo, bool All) {
    TLocksGuard guard(*this);
    // A tally without counts or a record lock has nothing to give back, so this succeeds even when
    // the table has no entry.
    if (!All && LockInfo && IsLockInfoEmpty(*LockInfo) && !LockInfo->RecordLocked) return true;
    TACRTableLockItem* table = FindTableLockItem(TableName, SessionID);
    if (!table)
        throw EACRException(10754, ErrorLInvalidItemNumberItemNo, {-1, static_cast<int>(TableItems.size())});
    TACRSessionLockItem* session = FindSession(*table, SessionID);
    if (!session) throw EACRException(10755, ErrorRCannotFindSessionForLocking, {SessionID, TableName});

    // Example: with 3 ltS counts held, a tally of 2 leaves 1 and the locks file is not asked; a
    // tally of 3 leaves 0 and is the last release.
    const std::int32_t held = GetTableLockCount(session->LockInfo, LockType);
    const std::int32_t n = LockInfo ? GetTableLockCount(*LockInfo, LockType) : 1;
    // A negative count is refused too, as subtracting it would add locks.
    if (!All && (held < n || n < 0))
        throw EACRException(10757, ErrorRErrorInvalidLockCounter, {held, static_cast<int>(LockType), TableName});
    // The locks file hears the last release of a type. A type taken while the session held
    // ltX never reached the file, so the file's answer to its release does not count; one
    // taken before the ltX did, and its byte must go now.
    const bool remains = All ? held == 0 : held - n > 0;
    // With All and nothing held, remains is true, so the file is not asked to release a type the
    // session does not have. UnlockTableAll relies on this when it goes through all the types.
    if (!remains) {
        const bool underExclusive = session->LockInfo.XCount > 0 && LockType != ltX;
        // Returns before any count has changed, so the session still holds the lock and the
        // release can be repeated.
        if (!InternalUnlockTable(TableName, SessionID, LockType) && !underExclusive) return false;
    }
    // Noted before the count goes down: whoever reads the stamp afterwards and then finds
    // the lock held sees a lock that nobody has given back since.
    if (LockType == ltIRW || LockType == ltRW || LockType == ltX) WriteReleases.fetch_add(1, std::memory_order_acq_rel);
    if (All)
        ClearTableLockCount(session->LockInfo, LockType);
    else
        DecTableLockCount(session->LockInfo, LockType, n);
    // Last, because it may free both the session entry and the table entry used above.
    RemoveSessionIfEmpty(*table, SessionID);
    return true;
}

bool TACRTableLocksManager::UnlockTableAll(const std::string& TableName, std::int32_t SessionID,
                                           const TACRTableLockInfo* LockInfo) {
    TLocksGuard guard(*this);
    // ltX goes last: while its count is above 0, UnlockTable accepts a refusal by the locks file
    // for the other types, which may never have been registered there.
    for (TACRLockType type : {ltS, ltIRW, ltRW, ltIS, ltX}) {
        // The entry disappears with the session's last count, and a further UnlockTable would then
        // raise 10754.
        if (!FindTableLockItem(TableName, SessionID)) break;
        UnlockTable(TableName, SessionID, type, LockInfo, LockInfo == nullptr);
    }
    return true;
}

// ---- The locks file ----------------------------------------------------------------------

bool TACRTableLocksManager::AskLocksFile(TLocksFileRequest Request, const std::string& TableName,
                                         std::int32_t SessionID, TACRLockType LockType, const TACRRecordID* RecordID) {
    // With LocalOnly off and no function set, requests to the file are refused, so no first lock
    // of a type can be granted outside ltX.
    if (!LocksFile) return false;
    try {
        return LocksFile(Request, TableName, SessionID, LockType, RecordID);
    } catch (const vcl::Exception&) {
        // Exceptions that do not derive from vcl::Exception still pass on to the caller.
        return false;
    }
}

bool TACRTableLocksManager::InternalLockTable(const std::string& TableName, std::int32_t SessionID,
                                              TACRLockType LockType) {
    return LocalOnly || AskLocksFile(TLocksFileRequest::LockTable, TableName, SessionID, LockType, nullptr);
}

bool TACRTableLocksManager::InternalUnlockTable(const std::string& TableName, std::int32_t SessionID,
                                                TACRLockType LockType) {
    return LocalOnly || AskLocksFile(TLocksFileRequest::UnlockTable, TableName, SessionID, LockType, nullptr);
}

// ---- Record locks ------------------------------------------------------------------------

bool TACRTableLocksManager::LockRecord(const std::string& TableName, std::int32_t SessionID,
                                       const TACRRecordID& RecordID) {
    TLocksGuard guard(*this);
    // Searched with -1 so that a missing table (10765) and a missing session (10766) are reported
    // apart.
    TACRTableLockItem* table = FindTableLockItem(TableName, -1);
    if (!table) throw EACRException(10765, ErrorLInvalidItemNumberItemNo, {-1, static_cast<int>(TableItems.size())});
    TACRSessionLockItem* session = FindSession(*table, SessionID);
    if (!session) throw EACRException(10766, ErrorRCannotFindSessionForLocking, {SessionID, TableName});
    if (session->LockInfo.RecordLocked)
        throw EACRException(10767, ErrorRCanotLockRecordAlready,
                            {TableName, RecordID.PageNo, RecordID.PageItemNo, SessionID,
                             session->LockInfo.RecordID.PageNo, session->LockInfo.RecordID.PageItemNo});
    // This session holds no record lock on the table at this point, so a hit is another session's
    // lock.
    if (IsRecordLocked1(TableName, SessionID, RecordID)) return false;
    // Asked before the entry is marked, so a refusal leaves memory unchanged. ltU is passed
    // because no table lock type is involved.
    if (!LocalOnly && !AskLocksFile(TLocksFileRequest::LockRecord, TableName, SessionID, ltU, &RecordID)) return false;
    session->LockInfo.RecordLocked = true;
    // Has a meaning only while RecordLocked is set; UnlockRecord leaves the old value in place.
    session->LockInfo.RecordID = RecordID;
    return true;
}

bool TACRTableLocksManager::UnlockRecord(const std::string& TableName, std::int32_t SessionID,
                                         const TACRRecordID& RecordID) {
    TLocksGuard guard(*this);
    TACRTableLockItem* table = FindTableLockItem(TableName, -1);
    if (!table) throw EACRException(10768, ErrorLInvalidItemNumberItemNo, {-1, static_cast<int>(TableItems.size())});
    TACRSessionLockItem* session = FindSession(*table, SessionID);
    if (!session) throw EACRException(10769, ErrorRCannotFindSessionForLocking, {SessionID, TableName});
    if (!session->LockInfo.RecordLocked) return false;
    // When the file refuses, the record stays marked as locked and the call can be repeated.
    if (!LocalOnly && !AskLocksFile(TLocksFileRequest::UnlockRecord, TableName, SessionID, ltU, &RecordID))
        return false;
    session->LockInfo.RecordLocked = false;
    return true;
}

bool TACRTableLocksManager::IsRecordLocked1(const std::string& TableName, std::int32_t /*SessionID*/,
                                            const TACRRecordID& RecordID) {
    TLocksGuard guard(*this);
    TACRTableLockItem* table = FindTableLockItem(TableName, -1);
    if (!table) throw EACRException(10770, ErrorLInvalidItemNumberItemNo, {-1, static_cast<int>(TableItems.size())});
    // The caller's own record lock counts as well, since the session ID is not looked at. Two
    // record IDs are equal when both page number and page item number match.
    for (const auto& session : table->SessionItems)
        if (session.LockInfo.RecordLocked && session.LockInfo.RecordID.PageNo == RecordID.PageNo &&
            session.LockInfo.RecordID.PageItemNo == RecordID.PageItemNo)
            return true;
    return false;
}

// ---- Per-session lists -------------------------------------------------------------------

void TACRTableLocksManager::GetTableLocksListForSession(std::int32_t SessionID,
                                                        std::vector<TACRTableLockItemForSession>& List) {
    // Under the section, unlike a bare walk: other sessions change the entries meanwhile.
    TLocksGuard guard(*this);
    for (auto& table : TableItems)
        if (TACRSessionLockItem* session = FindSession(*table, SessionID))
            List.push_back({table->TableName, table->NameCRC, session->LockInfo});
}

void TACRTableLocksManager::RemoveAllLocksForSession(std::int32_t SessionID) {
    std::string log;
    {
        // Held over the whole walk, so no other session gets in between the releases; the nested
        // calls enter the same section again.
        TLocksGuard guard(*this);
        std::vector<TACRTableLockItemForSession> list;
        // The walk runs over copies because the releases remove entries from TableItems, which
        // would upset a loop over the list itself.
        GetTableLocksListForSession(SessionID, list);
        for (const auto& entry : list) {
            try {
                // The record lock must go before the table locks: UnlockRecord needs the session's
                // entry, which disappears with its last count.
                if (entry.LockInfo.RecordLocked) UnlockRecord(entry.TableName, SessionID, entry.LockInfo.RecordID);
                // A null tally releases the whole count of each type. It also removes an entry
                // that was only waiting; if that session is still trying, its next LockTable makes
                // a new entry and its wait starts again.
                if (!UnlockTableAll(entry.TableName, SessionID, nullptr))
                    log += std::string(ErrrorLUnlockTableItemFailed) + " " + entry.TableName + "\r\n";
            } catch (const vcl::Exception& e) {
                // Caught inside the loop, so the remaining tables are still released.
                log += e.Message + "\r\n";
            }
        }
    }
    // Raised after the guard has gone, so the section is free when the caller handles the error.
    if (!log.empty()) throw EACRException(11570, ErrorRErrorRemovingAllLocksFor, {SessionID, log});
}
