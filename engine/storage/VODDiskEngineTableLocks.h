// The table lock manager of one open disk database: the table locks and record locks of all
// sessions, kept in memory, with waiting by wait level and time-out.
//
// A table has an entry here while at least one session holds or waits for a lock on it; a
// session has an entry in a table's entry while it holds a lock count or waits. Tables are
// found by the CRC of the upper-cased name and then confirmed by comparing the names without
// regard to case, so two names with equal CRCs are two tables. Every operation that reads or
// changes the entries holds ThreadSync (one re-entrant critical section); waiting sessions
// sleep outside it and retry on their own, never spinning: the longer a session has waited,
// the higher its wait level, and sessions with a lower level defer to it.
//
// Lock types and their compatibility: a requested lock is refused while another session of
// the table holds
//   ltIS: ltX;  ltS: ltX or ltRW;  ltIRW: ltX, ltIRW or ltRW;  ltRW: ltX, ltIRW, ltRW or ltS;
//   ltX: anything, even a mere waiting entry.
// ltU is not a table lock type. A session that already holds a type is granted it again.
//
// The locks live in this object only while LocalOnly is set, as every open by the
// components leaves it. A manager shared through the tables' locks files (see
// ShareTableLocksThroughFiles) also asks them: a table lock the session does not hold yet,
// its last release and record locks then go to the locks file as well, so other processes
// with the database open see them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VODCriticalSection.h"
#include "VODTypes.h"

// Lock types, values 0-5.
enum TACRLockType : std::uint8_t { ltIS = 0, ltS = 1, ltIRW = 2, ltRW = 3, ltU = 4, ltX = 5 };

// Lock counts of one session on one table, and its one record lock.
struct TACRTableLockInfo {
    std::int32_t XCount;
    std::int32_t ISCount;
    std::int32_t SCount;
    std::int32_t IRWCount;
    std::int32_t RWCount;
    bool RecordLocked;
    TACRRecordID RecordID;
};

// One session's entry in a table's entry: its counts and its wait state.
struct TACRSessionLockItem {
    std::int32_t SessionID;
    TACRTableLockInfo LockInfo;
    // While Waiting, the tick count at which the wait began; after a granted wait, the
    // milliseconds waited.
    std::uint32_t WaitStartTick;
    std::uint32_t WaitCount;  // refused attempts
    bool Waiting;
    TACRLockType WaitLockType;
};

// One table's entry: the sessions that hold or wait for a lock on it.
struct TACRTableLockItem {
    std::string TableName;
    std::uint32_t NameCRC;
    std::vector<TACRSessionLockItem> SessionItems;
};

// A copy of one session's locks on one table, as GetTableLocksListForSession hands it out
// (transactions keep the same record for the tables they touch).
struct TACRTableLockItemForSession {
    std::string TableName;
    std::uint32_t NameCRC;
    TACRTableLockInfo LockInfo;
};

// Bookkeeping on lock counts. The count operations raise 10775 (get), 10776 (inc), 10777
// (dec) and 10778 (clear) "Error - invalid lock type = %d" for ltU or any value above ltX.
void InitTableLockInfo(TACRTableLockInfo& Info);
// True when the five counts are 0 (the record lock is not looked at).
bool IsLockInfoEmpty(const TACRTableLockInfo& Info);
std::int32_t GetTableLockCount(const TACRTableLockInfo& Info, TACRLockType LockType);
void IncTableLockCount(TACRTableLockInfo& Info, TACRLockType LockType, std::int32_t N = 1);
void DecTableLockCount(TACRTableLockInfo& Info, TACRLockType LockType, std::int32_t N = 1);
void ClearTableLockCount(TACRTableLockInfo& Info, TACRLockType LockType);

// The wait level of a wait that began at StartTick, out of a whole wait of TotalWaitTime ms:
// 0 when TotalWaitTime is 0 or no millisecond has passed; otherwise v = elapsed x 255 div
// TotalWaitTime (at most 255) and the level is v + 1 below 255, else 255. Elapsed time is
// counted across the 32-bit wrap of the tick count.
std::uint8_t VODGetWaitLevel(std::uint32_t StartTick, std::uint32_t TotalWaitTime, std::uint32_t Now);

class TACRTableLocksManager {
public:
    // Empty manager for the database file DatabaseFileName, whose lock parameters are
    // RetryCount tries Delay ms apart; Exclusive when the database is open exclusively.
    TACRTableLocksManager(std::string DatabaseFileName, std::int32_t RetryCount, std::uint32_t Delay, bool Exclusive);
    // A destructor may not raise: entries still present are freed and reported on the error
    // output only. Call Release first to have them raised as 10811.
    ~TACRTableLocksManager();
    TACRTableLocksManager(const TACRTableLocksManager&) = delete;
    TACRTableLocksManager& operator=(const TACRTableLocksManager&) = delete;

    // Frees every table entry; when there were any, raises 10811 "Error - not all locks were
    // removed from database file '%s'". The manager is empty and usable afterwards.
    void Release();

    // Takes ThreadSync (the same section for reading and writing) / releases it.
    void Lock(bool ForWrite);
    void Unlock();

    // Waits for LockType on TableName for SessionID, at most TotalWaitTime ms (see the .cpp);
    // counts the grant in LockInfo as well when it is given. False when not granted in time;
    // a session that holds nothing on the table then leaves no entry behind.
    bool TryToLockTable(const std::string& TableName, TACRTableLockInfo* LockInfo, TACRLockType LockType,
                        std::int32_t SessionID);
    // The same, waiting at most WaitTime ms and sleeping at most MaxDelay ms between attempts:
    // the asking session's own lock parameters, when they differ from those the database was
    // opened with.
    bool TryToLockTable(const std::string& TableName, TACRTableLockInfo* LockInfo, TACRLockType LockType,
                        std::int32_t SessionID, std::uint32_t WaitTime, std::uint32_t MaxDelay);
    // One attempt. FirstAttempt starts the wait (StartTick := now); StartTick returns the
    // session entry's wait start tick (or the time waited once granted).
    bool LockTable(std::uint32_t& StartTick, bool FirstAttempt, const std::string& TableName, std::int32_t SessionID,
                   TACRLockType LockType, TACRTableLockInfo* LockInfo);
    // Releases LockType: LockInfo's count of it (1 without LockInfo), or with All the whole
    // count. A session holding fewer raises 10757; missing entries raise 10754 / 10755.
    bool UnlockTable(const std::string& TableName, std::int32_t SessionID, TACRLockType LockType,
                     const TACRTableLockInfo* LockInfo, bool All);
    // UnlockTable for ltS, ltIRW, ltRW, ltIS and ltX while the session has an entry; All when
    // LockInfo is null. True; exceptions pass on.
    bool UnlockTableAll(const std::string& TableName, std::int32_t SessionID, const TACRTableLockInfo* LockInfo);

    // One record lock per session and table; the session must hold an entry on the table.
    // LockRecord: false when another session has locked RecordID; 10767 when this session
    // already holds a record lock on the table. UnlockRecord: false when none was held.
    bool LockRecord(const std::string& TableName, std::int32_t SessionID, const TACRRecordID& RecordID);
    bool UnlockRecord(const std::string& TableName, std::int32_t SessionID, const TACRRecordID& RecordID);
    bool IsRecordLocked1(const std::string& TableName, std::int32_t SessionID, const TACRRecordID& RecordID);

    // Appends a copy of the session's locks for every table entry it has one in, in table
    // entry order.
    void GetTableLocksListForSession(std::int32_t SessionID, std::vector<TACRTableLockItemForSession>& List);
    // Releases every record and table lock of the session. Failures do not stop the walk; a
    // non-empty error log raises 11570 with the log (one line per failure, CR LF ended).
    void RemoveAllLocksForSession(std::int32_t SessionID);

    // Whether LockType may be granted against another session's entry OtherSessionItem
    // (ltU raises 10746).
    static bool IsTableLockAllowed(const TACRSessionLockItem& OtherSessionItem, TACRLockType LockType);
    // The wait level of a session entry: 0 when not waiting.
    std::uint8_t GetWaitLevel(const TACRSessionLockItem& SessionItem) const;
    // Milliseconds to sleep after a refused attempt of a wait that began at StartTick.
    std::uint32_t GetLockWaitTime(std::uint32_t StartTick) const;

    // The session's entry on a table, copied (false when there is none).
    bool FindSessionEntry(const std::string& TableName, std::int32_t SessionID, TACRSessionLockItem& Item);
    // Whether the session holds a lock on the table that keeps every other session off
    // writing it and off dropping or altering it: ltIRW, ltRW or ltX (each refuses another
    // session's ltIRW, ltRW and ltX, and so everything ltS refuses).
    bool HoldsWriteLock(const std::string& TableName, std::int32_t SessionID);
    // A count that moves on whenever any session gives back (part of) an ltIRW, ltRW or ltX
    // lock, or the entries are dropped. A session found holding such a lock still holds it
    // while this has not moved since before it was found.
    std::uint64_t GetWriteReleaseStamp() const { return WriteReleases.load(std::memory_order_acquire); }
    std::int32_t TableItemCount();

    const std::string DatabaseFileName;
    bool LocalOnly = true;
    // The request to the table's locks file while LocalOnly is false: take (Lock) or
    // release a table lock type, or take or release the record lock with RecordID, for the
    // session's slot (the session ID). Its answer is the grant; an exception counts as a
    // refusal.
    enum class TLocksFileRequest { LockTable, UnlockTable, LockRecord, UnlockRecord };
    std::function<bool(TLocksFileRequest Request, const std::string& TableName, std::int32_t SessionID,
                       TACRLockType LockType, const TACRRecordID* RecordID)>
        LocksFile;
    const std::uint32_t TotalWaitTime;
    const std::uint32_t FirstWaitDelay;
    const std::uint32_t SecondWaitDelay;
    // Never 0: a wait always gives the processor away between attempts.
    const std::uint32_t LastWaitDelay = 1;

    // The clock and the sleep of the waits; tests replace them with a clock of their own.
    std::function<std::uint32_t()> TickCount;
    std::function<void(std::uint32_t)> SleepMs;

private:
    TACRTableLockItem* FindTableLockItem(const std::string& Name, std::int32_t SessionID);
    TACRTableLockItem& FindOrCreateTableLockItem(const std::string& Name, std::int32_t SessionID);
    static TACRSessionLockItem* FindSession(TACRTableLockItem& TableItem, std::int32_t SessionID);
    static TACRSessionLockItem& AddSession(TACRTableLockItem& TableItem, std::int32_t SessionID);
    // Removes the session's entry when it holds no counts, and the table entry when no
    // session entry is left.
    void RemoveSessionIfEmpty(TACRTableLockItem& TableItem, std::int32_t SessionID);
    void DestroyTableLockItem(const TACRTableLockItem* TableItem);
    bool IsTableCanBeLockedBySession(const TACRTableLockItem& TableItem, const TACRSessionLockItem& SessionItem,
                                     TACRLockType LockType) const;
    bool IsMorePriorityWaitingSessionsExist(const TACRTableLockItem& TableItem,
                                            const TACRSessionLockItem& SessionItem) const;
    void InitWaitStats(TACRSessionLockItem& SessionItem, TACRLockType LockType) const;
    // The locks file's answer to a request; false without one, or when it raises.
    bool AskLocksFile(TLocksFileRequest Request, const std::string& TableName, std::int32_t SessionID,
                      TACRLockType LockType, const TACRRecordID* RecordID);
    // The locks file's grant / release of a table lock type; true while LocalOnly.
    bool InternalLockTable(const std::string& TableName, std::int32_t SessionID, TACRLockType LockType);
    bool InternalUnlockTable(const std::string& TableName, std::int32_t SessionID, TACRLockType LockType);
    std::uint32_t ElapsedSince(std::uint32_t StartTick) const;

    TACRReadWriteThreadSyncBySingleCriticalSection ThreadSync;
    std::vector<std::unique_ptr<TACRTableLockItem>> TableItems;  // guarded by ThreadSync
    std::atomic<std::uint64_t> WriteReleases{0};
};
