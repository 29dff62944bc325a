// The explicit transaction of one session on one database.
//
// A transaction works through three mechanisms: table locks taken through the database
// object, the session's page change set in the database's page manager, and the transaction
// hooks of the table objects on which the session has cursors (StartTransaction, Commit,
// Rollback, SetActiveTransaction of TACRTableData).
//
// Invariants.
// - Every table the transaction touches is held with ltIS and ltIRW (ltX when opened
//   exclusively) from the moment it is touched until the transaction ends; at commit each
//   ltIRW is raised to ltRW, so a transaction commits only while no other session holds ltX,
//   ltS, ltIRW or ltRW on a table it holds with ltIRW.
// - TouchedTables counts exactly the locks this transaction took, table by table; the end of
//   the transaction releases exactly those counts and nothing the session held before.
// - Before a transaction starts, the session may hold only ltIS or ltX on its tables.
// - A transaction belongs to one session and runs on that session's thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VODBaseEngineDatabase.h"
#include "VODDiskEngineTableLocks.h"
#include "VODSession.h"

class TACRTableData;

// What a transaction asks of a cursor of its session: keep the position (and a copy of the
// current record) when the transaction starts, and go back to it when it is rolled back.
// The local cursor implements it; cursors that do not are left where they are.
class TACRTransactionCursor {
public:
    virtual ~TACRTransactionCursor() = default;
    // Remembers the position and the current record; an older saved state is dropped.
    virtual void SaveCurrentPosition() = 0;
    // Returns to the remembered position and drops it; nothing when none was saved.
    virtual void RestoreSavedPosition() = 0;
};

// Not a vcl::TObject: its destructor may raise, which a TObject's may not.
class TACRTransaction {
public:
    // Starts a transaction of Session on Database (neither owned): the session's table locks
    // must be ltIS or ltX only (else 10824, naming the table); each such table is taken into
    // the transaction, the tables' StartTransaction hooks run and the session's cursor
    // positions are saved. A failure after locks were taken leaves them recorded, so that
    // Rollback releases them.
    TACRTransaction(TACRBaseSession* Session, TACRDatabaseData* Database);
    // Frees the touched-table list. A transaction neither committed nor rolled back raises
    // 10819 "Transaction is not finished" (unless an exception is already unwinding); its
    // locks stay with the session until the session's locks are removed.
    ~TACRTransaction() noexcept(false);
    TACRTransaction(const TACRTransaction&) = delete;
    TACRTransaction& operator=(const TACRTransaction&) = delete;

    // Takes the transaction's locks on a table being opened: ltX when Exclusive (refusal
    // 10827), else ltIS (10828) and ltIRW (10829). Locks already counted by the transaction
    // are granted again at once (the lock manager counts them once more).
    void OpenTableForRead(const std::string& TableName, bool Exclusive);
    // Called before the first change of a table: the table must have been opened in the
    // transaction (else 10830); when the transaction holds no ltIRW on it, ltIRW is taken
    // (10831) and the session becomes the modifying one of its tables.
    void StartTableModification(const std::string& TableName);
    // Raises every ltIRW to ltRW; a refusal rolls back and raises 10826. Then the tables'
    // Commit hooks run, the page manager applies the session's change set (and flushes the
    // file buffers when FlushFileBuffers) and the transaction's locks are released.
    void Commit(bool FlushFileBuffers);
    // Cancels the session's page changes and runs the tables' Rollback hooks; then, also
    // when those raise, restores the cursor positions, marks the transaction finished and
    // releases its locks. Errors of the page manager pass on after that cleanup.
    void Rollback();

    bool IsFinished() const { return Finished; }
    std::int32_t GetSessionID() const { return SessionID; }
    // The tables touched so far, with the lock counts this transaction took on each.
    const std::vector<TACRTableLockItemForSession>& GetTouchedTables() const { return TouchedTables; }

private:
    // Takes a table the session held before the transaction into it (10824 for ltS, ltIRW,
    // ltRW or a record lock).
    void OpenTableForReadAndCheckForOtherLocks(const TACRTableLockItemForSession& Entry);
    // Raises ltIRW to ltRW table by table, stopping at the first refusal (false).
    bool TryToChangeIRWLockToRWLock();
    // Releases exactly the counts recorded in TouchedTables and empties it; a refused
    // release raises 10825 after every entry was visited.
    void UnlockTables();
    void SaveCursorPositions();
    void RestoreCursorPositions();
    // The session's tables (at least one cursor of SessionID), collected under the
    // database's read lock; the hooks are called outside it, and an error of one table does
    // not keep the next from being called.
    std::vector<TACRTableData*> CollectSessionTables();
    void CallStartTransactionInTableData();
    void CallCommitInTableData();
    void CallRollbackInTableData();
    // Makes the session the modifying one of its tables. Every table is called; the first
    // refusal (11616: another session modifies the table) is raised afterwards, since the
    // change must not go on.
    void SetActiveTransaction();
    // The entry of the upper-cased name, or null.
    TACRTableLockItemForSession* FindTouchedTable(const std::string& UpperName);
    // Takes LockType for the entry; a refusal raises NativeError with TypeName in the text.
    void LockTouchedTable(TACRTableLockItemForSession& Entry, TACRLockType LockType, std::int32_t NativeError,
                          const char* TypeName);

    TACRBaseSession* Session;
    std::int32_t SessionID;
    TACRDatabaseData* Database;
    bool Finished = false;
    std::vector<TACRTableLockItemForSession> TouchedTables;
    // The name StartTableModification was last given, as given, and the place of its entry:
    // every row a statement writes asks again for the same table, which then needs neither
    // the upper-cased name nor the search.
    std::string LastModifiedName;
    std::string LastModifiedUpperName;
    std::size_t LastModifiedEntry = 0;
};
