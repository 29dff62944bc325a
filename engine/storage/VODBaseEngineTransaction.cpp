// The transaction of one session: its table locks, the hooks of the session's tables, the
// cursor positions and the end of the page change set. See VODBaseEngineTransaction.h.
#include "VODBaseEngineTransaction.h"

#include <exception>

#include "Collation.h"
#include "VODBaseEngine.h"
#include "VODConst.h"
#include "VODConverts.h"
#include "VODExcept.h"

namespace {

bool IsCursorOfSession(const TACRCursor* Cursor, std::int32_t SessionID) {
    return Cursor && Cursor->Session && Cursor->Session->SessionId == SessionID;
}

}  // namespace

TACRTransaction::TACRTransaction(TACRBaseSession* Session_, TACRDatabaseData* Database_)
    : Session(Session_), SessionID(Session_->SessionId), Database(Database_) {
    std::vector<TACRTableLockItemForSession> held;
    Database->GetTableLocksListForSession(SessionID, held);
    bool hooksStarted = false;
    try {
        for (const auto& entry : held) OpenTableForReadAndCheckForOtherLocks(entry);
        CallStartTransactionInTableData();
        hooksStarted = true;
        SaveCursorPositions();
    } catch (...) {
        // No object will exist to roll back: give back what was taken here, then report the
        // failure that stopped the start.
        if (hooksStarted) CallRollbackInTableData();
        try {
            UnlockTables();
        } catch (...) {
            TouchedTables.clear();
        }
        Finished = true;
        throw;
    }
}

TACRTransaction::~TACRTransaction() noexcept(false) {
    TouchedTables.clear();
    if (!Finished && std::uncaught_exceptions() == 0) throw EACRException(10819, ErrorRTransactionIsNotFinished);
}

void TACRTransaction::OpenTableForReadAndCheckForOtherLocks(const TACRTableLockItemForSession& Entry) {
    const auto& info = Entry.LockInfo;
    if (info.SCount > 0 || info.IRWCount > 0 || info.RWCount > 0 || info.RecordLocked)
        throw EACRException(10824, ErrorRCannotStartTransaction, {Entry.TableName});
    OpenTableForRead(Entry.TableName, info.XCount > 0);
}

TACRTableLockItemForSession* TACRTransaction::FindTouchedTable(const std::string& UpperName) {
    for (auto& entry : TouchedTables)
        if (entry.TableName == UpperName) return &entry;
    return nullptr;
}

void TACRTransaction::LockTouchedTable(TACRTableLockItemForSession& Entry, TACRLockType LockType,
                                       std::int32_t NativeError, const char* TypeName) {
    if (!Database->TryToLockTable(Entry.TableName, SessionID, LockType, &Entry.LockInfo))
        throw EACRException(NativeError, ErrorLErrorCannotLockTableIn, {TypeName, Entry.TableName, SessionID});
}

void TACRTransaction::OpenTableForRead(const std::string& TableName, bool Exclusive) {
    const std::string name = os::UpperCase(TableName);
    if (!FindTouchedTable(name)) {
        TACRTableLockItemForSession entry{};
        entry.TableName = name;
        entry.NameCRC = GetTableNameCRC(name, true);
        InitTableLockInfo(entry.LockInfo);
        TouchedTables.push_back(entry);
    }
    // Each lock is taken through the entry found anew: the list does not grow meanwhile, but
    // the reference must not outlive a refusal that leaves the entry in place.
    if (Exclusive) {
        LockTouchedTable(*FindTouchedTable(name), ltX, 10827, "X");
    } else {
        LockTouchedTable(*FindTouchedTable(name), ltIS, 10828, "IS");
        LockTouchedTable(*FindTouchedTable(name), ltIRW, 10829, "IRW");
    }
}

void TACRTransaction::StartTableModification(const std::string& TableName) {
    // The entry found last time still stands where it was while the list has not been
    // emptied (it only grows otherwise) and still names the table.
    if (LastModifiedEntry < TouchedTables.size() && TableName == LastModifiedName) {
        const TACRTableLockItemForSession& last = TouchedTables[LastModifiedEntry];
        if (last.TableName == LastModifiedUpperName && GetTableLockCount(last.LockInfo, ltIRW) > 0) return;
    }
    const std::string name = os::UpperCase(TableName);
    TACRTableLockItemForSession* entry = FindTouchedTable(name);
    if (!entry) throw EACRException(10830, ErrorRErrorTableIsNotOpened, {TableName});
    if (GetTableLockCount(entry->LockInfo, ltIRW) == 0) {
        LockTouchedTable(*entry, ltIRW, 10831, "IRW");
        SetActiveTransaction();
    }
    LastModifiedName = TableName;
    LastModifiedUpperName = name;
    LastModifiedEntry = static_cast<std::size_t>(entry - TouchedTables.data());
}

bool TACRTransaction::TryToChangeIRWLockToRWLock() {
    for (auto& entry : TouchedTables) {
        if (GetTableLockCount(entry.LockInfo, ltIRW) <= 0) continue;
        if (!Database->TryToLockTable(entry.TableName, SessionID, ltRW, &entry.LockInfo)) return false;
    }
    return true;
}

void TACRTransaction::Commit(bool FlushFileBuffers) {
    if (!TryToChangeIRWLockToRWLock()) {
        Rollback();
        throw EACRException(10826, ErrorRCommitOperationFailedRollback);
    }
    CallCommitInTableData();
    if (TACRPageManager* pages = Database->PageManager) {
        pages->ApplyChanges(SessionID, FlushFileBuffers);
        if (FlushFileBuffers) pages->FlushFileBuffers();
    }
    Finished = true;
    try {
        UnlockTables();
    } catch (...) {
        // The changes are durable; a lock that cannot be given back stays with the session
        // until its locks are removed, and the commit itself has succeeded.
    }
}

void TACRTransaction::Rollback() {
    std::exception_ptr failure;
    try {
        if (TACRPageManager* pages = Database->PageManager) pages->CancelChanges(SessionID);
    } catch (...) {
        failure = std::current_exception();
    }
    // The tables return to their committed state even when the page manager refused: they
    // must not keep seeing the transaction's page maps.
    CallRollbackInTableData();
    try {
        RestoreCursorPositions();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    Finished = true;
    try {
        UnlockTables();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
}

void TACRTransaction::UnlockTables() {
    std::exception_ptr failure;
    for (auto& entry : TouchedTables) {
        try {
            if (!Database->UnlockTableAll(entry.TableName, SessionID, &entry.LockInfo))
                throw EACRException(10825, ErrorRCannotUnlockTableInTransaction, {entry.TableName, SessionID});
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    TouchedTables.clear();
    if (failure) std::rethrow_exception(failure);
}

// The cursor lists are read under the database object's read lock only. A table's own
// cursor-list lock is not taken as well: a table takes the database's write lock while it
// holds its cursor-list lock (opening a table reserves object IDs), so taking them the other
// way round here could deadlock.
std::vector<TACRTableData*> TACRTransaction::CollectSessionTables() {
    std::vector<TACRTableData*> tables;
    TACRDatabaseDataLock lock(*Database, false);
    for (TACRDatabaseTable* item : Database->Tables) {
        auto* table = dynamic_cast<TACRTableData*>(item);
        if (!table) continue;
        for (const TACRCursor* cursor : table->Cursors) {
            if (IsCursorOfSession(cursor, SessionID)) {
                tables.push_back(table);
                break;
            }
        }
    }
    return tables;
}

void TACRTransaction::CallStartTransactionInTableData() {
    for (TACRTableData* table : CollectSessionTables()) {
        try {
            table->StartTransaction(SessionID);
        } catch (...) {
            // A table that cannot start keeps reading committed data; the others go on.
        }
    }
}

void TACRTransaction::CallCommitInTableData() {
    for (TACRTableData* table : CollectSessionTables()) {
        try {
            table->Commit(SessionID);
        } catch (...) {
            // One table's bookkeeping must not keep the others from committing.
        }
    }
}

void TACRTransaction::CallRollbackInTableData() {
    for (TACRTableData* table : CollectSessionTables()) {
        try {
            table->Rollback(SessionID);
        } catch (...) {
            // One table's bookkeeping must not keep the others from rolling back.
        }
    }
}

void TACRTransaction::SetActiveTransaction() {
    std::exception_ptr refusal;
    for (TACRTableData* table : CollectSessionTables()) {
        try {
            table->SetActiveTransaction(SessionID);
        } catch (...) {
            if (!refusal) refusal = std::current_exception();
        }
    }
    if (refusal) std::rethrow_exception(refusal);
}

void TACRTransaction::SaveCursorPositions() {
    TACRDatabaseDataLock lock(*Database, false);
    for (TACRDatabaseTable* item : Database->Tables) {
        auto* table = dynamic_cast<TACRTableData*>(item);
        if (!table) continue;
        for (TACRCursor* cursor : table->Cursors) {
            if (!IsCursorOfSession(cursor, SessionID)) continue;
            if (auto* positioned = dynamic_cast<TACRTransactionCursor*>(cursor)) positioned->SaveCurrentPosition();
        }
    }
}

void TACRTransaction::RestoreCursorPositions() {
    std::exception_ptr failure;
    TACRDatabaseDataLock lock(*Database, false);
    for (TACRDatabaseTable* item : Database->Tables) {
        auto* table = dynamic_cast<TACRTableData*>(item);
        if (!table) continue;
        for (TACRCursor* cursor : table->Cursors) {
            if (!IsCursorOfSession(cursor, SessionID)) continue;
            auto* positioned = dynamic_cast<TACRTransactionCursor*>(cursor);
            if (!positioned) continue;
            try {
                positioned->RestoreSavedPosition();
            } catch (...) {
                if (!failure) failure = std::current_exception();
            }
        }
    }
    if (failure) std::rethrow_exception(failure);
}
