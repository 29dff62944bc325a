// The database data object's registries and neutral defaults. See VODBaseEngineDatabase.h.
#include "VODBaseEngineDatabase.h"

#include <algorithm>
#include <cstring>

#include "Collation.h"
#include "VODConst.h"
#include "VODConverts.h"
#include "VODExcept.h"

// Built on the first call and shared by the whole process; C++ makes that first construction
// thread-safe. Each LockList needs its UnlockList, as in the destructor of TACRDatabaseData.
TACRThreadList& VODDBDataList() {
    static TACRThreadList list(0, 10, 100);
    return list;
}

void VODWipeCryptoInfo(TACRCryptoInfo& Info) {
    // Growing to the capacity brings the bytes behind the current end into reach: a 3-character
    // password in a 15-character buffer could otherwise leave 12 characters of a longer, earlier
    // one. Resizing to the capacity does not reallocate, so no second copy arises.
    Info.Password.resize(Info.Password.capacity());
    explicit_bzero(Info.Password.data(), Info.Password.size());
    Info.Password.clear();
    explicit_bzero(Info.Key.data(), Info.Key.size());
    explicit_bzero(Info.InitVector.data(), Info.InitVector.size());
    Info.KeySize = 0;
    Info.CryptoAlgorithm = craNone;
    Info.CryptoMode = acmCTS;
    Info.UseInitVector = false;
}

void VODAssignCryptoInfo(TACRCryptoInfo& Target, const TACRCryptoInfo& Source) {
    // Without this test, assigning an object to itself would wipe the source before it is copied.
    if (&Target == &Source) return;
    // The wipe comes first because the assignment may drop the old password buffer or overwrite
    // only its start, leaving old characters in memory.
    VODWipeCryptoInfo(Target);
    Target = Source;
}

TACRDatabaseData::TACRDatabaseData() { ThreadSync.SetOwner(this); }

TACRDatabaseData::~TACRDatabaseData() {
    // The tables go first, while ThreadSync and Tables still exist for table destructors that call
    // back into this object.
    DeleteAllTables();
    TACRList* list = VODDBDataList().LockList();
    list->Remove(this);
    VODDBDataList().UnlockList();
}

// Each call needs one matching Unlock. TACRDatabaseDataLock pairs them for a scope, also when an
// exception leaves it.
void TACRDatabaseData::Lock(bool ForWrite) {
    if (ForWrite)
        ThreadSync.WaitAndLockForWrite();
    else
        ThreadSync.WaitAndLockForRead();
}

void TACRDatabaseData::Unlock() { ThreadSync.Unlock(); }

std::int32_t TACRDatabaseData::GetNewSessionID() {
    TACRDatabaseDataLock lock(*this, false);
    // Counts up from 1 until no session has the number: with 1, 2 and 4 in use the result is 3. An
    // ID counts as taken only once a session holding it is in ConnectedSessions.
    std::int32_t id = 1;
    while (std::any_of(ConnectedSessions.begin(), ConnectedSessions.end(),
                       [id](const TACRBaseSession* s) { return s->SessionId == id; }))
        ++id;
    return id;
}

void TACRDatabaseData::AddSession(TACRBaseSession* Session) {
    TACRDatabaseDataLock lock(*this, true);
    ConnectedSessions.push_back(Session);
}

void TACRDatabaseData::DeleteSession(TACRBaseSession* Session) {
    TACRDatabaseDataLock lock(*this, true);
    // Takes out the pointer without freeing the session; a session that is not in the list is no
    // error.
    std::erase(ConnectedSessions, Session);
}

std::int32_t TACRDatabaseData::GetSessionsCount() {
    TACRDatabaseDataLock lock(*this, false);
    return static_cast<std::int32_t>(ConnectedSessions.size());
}

void TACRDatabaseData::AddTableData(TACRDatabaseTable* Table) {
    TACRDatabaseDataLock lock(*this, true);
    Tables.push_back(Table);
}

void TACRDatabaseData::DeleteTableData(TACRDatabaseTable* Table) {
    TACRDatabaseDataLock lock(*this, true);
    std::erase(Tables, Table);
}

void TACRDatabaseData::DeleteAllTables() {
    // The lock is held while the tables are destroyed, so a table destructor that calls
    // DeleteTableData takes it again on the same thread. The loop starts from the front each time
    // and keeps no iterator across the delete.
    TACRDatabaseDataLock lock(*this, true);
    while (!Tables.empty()) {
        // Out of the list before it dies, so that its destructor finds nothing to remove.
        TACRDatabaseTable* table = Tables.front();
        Tables.erase(Tables.begin());
        try {
            delete table;
        } catch (...) {
            // A table that fails to close must not keep the others open.
        }
    }
}

std::int32_t TACRDatabaseData::GetTablesCount() {
    TACRDatabaseDataLock lock(*this, false);
    return static_cast<std::int32_t>(Tables.size());
}

std::int32_t TACRDatabaseData::GetNewObjectId() {
    TACRDatabaseDataLock lock(*this, true);
    // Tested before the sequence moves, so that the cast below fits: from 2147483646 the call
    // still returns 2147483647, and the next one raises the error.
    if (ObjectIdSequence.CurrentValue >= INT32_MAX)
        throw EACRException(11997, ErrorGSequenceOverflow, {std::string("ObjectId")});
    return static_cast<std::int32_t>(ObjectIdSequence.GetNextVal());
}

void TACRDatabaseData::ReserveObjectIds(std::int32_t HighestInUse) {
    TACRDatabaseDataLock lock(*this, true);
    // Taking the maximum means the sequence never moves back: at 5, reserving 12 makes the next ID
    // 13, and reserving 7 after that changes nothing.
    ObjectIdSequence.CurrentValue = std::max<std::int64_t>(ObjectIdSequence.CurrentValue, HighestInUse);
}

void TACRDatabaseData::ClearCache() {
    if (PageManager) PageManager->ClearCache();
}

TACRDatabaseTable* TACRDatabaseData::FindTableByName(const std::string& TableName) {
    if (TableName.empty()) return nullptr;
    TACRDatabaseDataLock lock(*this, false);
    const std::uint32_t crc = GetTableNameCRC(TableName, true);
    const std::string upper = os::UpperCase(TableName);
    for (TACRDatabaseTable* table : Tables) {
        if (!table) continue;
        const std::string name = table->GetTableName();
        // The CRC is a quick first test that spares most names the upper-casing; the name
        // comparison decides.
        if (GetTableNameCRC(name, true) == crc && os::UpperCase(name) == upper) return table;
    }
    return nullptr;
}

// ---- Neutral defaults ---------------------------------------------------------------------

void TACRDatabaseData::ConnectSession(TACRDatabaseSession& Session) { AddSession(&Session); }

void TACRDatabaseData::DisconnectSession(TACRDatabaseSession& Session) { DeleteSession(&Session); }

bool TACRDatabaseData::FreeIfNoSessionsConnected() { return false; }

// Appends to Strings without clearing it, and skips null entries.
void TACRDatabaseData::GetTablesList(vcl::TStrings& Strings) {
    TACRDatabaseDataLock lock(*this, false);
    for (TACRDatabaseTable* table : Tables)
        if (table) Strings.Add(table->GetTableName());
}

bool TACRDatabaseData::TableExists(const std::string& TableName) { return FindTableByName(TableName) != nullptr; }

void TACRDatabaseData::CreateDatabase(TACRDatabaseSession& /*Session*/) {}

TACRDatabaseTable* TACRDatabaseData::FindTableData(TACRCursor& Cursor) { return FindTableByName(Cursor.TableName); }

TACRDatabaseTable* TACRDatabaseData::FindOrCreateTableData(TACRCursor& Cursor) {
    // Looking first lets cursors on the same table share one table object; CreateTableData runs
    // only when none is found.
    if (TACRDatabaseTable* table = FindTableData(Cursor)) return table;
    return CreateTableData(Cursor);
}

void TACRDatabaseData::FlushFileBuffers() {}

double TACRDatabaseData::GetFormatVersion(TACRDatabaseSession& /*Session*/) { return 0; }

std::int32_t TACRDatabaseData::GetTotalPageCount(TACRDatabaseSession& /*Session*/) { return 0; }

std::int32_t TACRDatabaseData::GetFreePageCount(TACRDatabaseSession& /*Session*/) { return 0; }

bool TACRDatabaseData::IsDatabaseEncrypted(TACRDatabaseSession& /*Session*/) { return false; }

bool TACRDatabaseData::IsDatabaseEncryptedByPassword(TACRDatabaseSession& /*Session*/) { return true; }

// The base accepts the parameters without looking at the session, so an engine that has something
// to verify must override this.
bool TACRDatabaseData::IsCryptoParamsValid(TACRDatabaseSession& /*Session*/) { return true; }

void TACRDatabaseData::MakeExeDatabase(TACRDatabaseSession& /*Session*/, const std::string& /*ExeFileName*/,
                                       const std::string& /*NewExeFileName*/) {}

void TACRDatabaseData::RemoveDatabaseFromExe(TACRDatabaseSession& /*Session*/) {}

bool TACRDatabaseData::IsDeroduvadDatabaseFile(TACRDatabaseSession& /*Session*/) { return false; }

// List stays as it was passed and is not cleared.
void TACRDatabaseData::GetTableLocksListForSession(std::int32_t /*SessionID*/,
                                                   std::vector<TACRTableLockItemForSession>& /*List*/) {}

// Grants every request without recording it and leaves LockInfo unfilled, so a true result says
// nothing about its contents. An engine that keeps real table locks must override this together
// with UnlockTableAll and RemoveAllLocks.
bool TACRDatabaseData::TryToLockTable(const std::string& /*TableName*/, std::int32_t /*SessionID*/,
                                      TACRLockType /*LockType*/, TACRTableLockInfo* /*LockInfo*/) {
    return true;
}

bool TACRDatabaseData::UnlockTableAll(const std::string& /*TableName*/, std::int32_t /*SessionID*/,
                                      TACRTableLockInfo* /*LockInfo*/) {
    return true;
}

void TACRDatabaseData::RemoveAllLocks(std::int32_t /*SessionID*/) {}
