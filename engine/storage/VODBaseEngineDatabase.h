// The database data object: the shared, process-wide state of one open database, which all
// sessions and cursors on it use. The base keeps the connected sessions, the table objects of
// the open tables, the object-ID source of the table layer's definitions and the page
// manager; the engines (disk, memory, temporary) implement the file and table operations.
//
// Invariants: the session and table registries change only under ThreadSync held for
// writing and are read under it held for reading. Session IDs are the smallest positive
// numbers not in use. Table objects are owned here and found by the CRC of the upper-cased
// name, then confirmed by comparing the names, so two names with equal CRCs are two tables.
// A database object leaves VODDBDataList when it dies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Classes.h"
#include "VODComponentServices.h"
#include "VODCriticalSection.h"
#include "VODCursor.h"
#include "VODDiskEngineTableLocks.h"
#include "VODMetadata.h"
#include "VODPage.h"

// What the database object needs of a table object it keeps; the table layer's table data
// object implements it. A table object is owned by its database object from AddTableData on.
class TACRDatabaseTable {
public:
    virtual ~TACRDatabaseTable() = default;
    virtual std::string GetTableName() const = 0;
};

// The error of an operation a database object does not provide.
inline constexpr std::int32_t VODDatabaseOperationNotSupported = 11996;

class TACRDatabaseData : public vcl::TObject {
    // A transaction visits the table objects of its session under this object's read lock.
    friend class TACRTransaction;

public:
    TACRDatabaseData();
    // Frees the table objects and leaves VODDBDataList. Connected sessions are not touched.
    ~TACRDatabaseData() override;
    TACRDatabaseData(const TACRDatabaseData&) = delete;
    TACRDatabaseData& operator=(const TACRDatabaseData&) = delete;

    // ThreadSync for writing (ForWrite) or reading; Unlock releases one take.
    void Lock(bool ForWrite);
    void Unlock();

    // The smallest positive number that no connected session has as its ID.
    std::int32_t GetNewSessionID();
    void AddSession(TACRBaseSession* Session);
    void DeleteSession(TACRBaseSession* Session);
    std::int32_t GetSessionsCount();
    // Takes ownership of Table / frees nothing, only takes it out of the list.
    void AddTableData(TACRDatabaseTable* Table);
    void DeleteTableData(TACRDatabaseTable* Table);
    // Frees every table object; exceptions while freeing are ignored.
    void DeleteAllTables();
    std::int32_t GetTablesCount();

    // The next object ID (1, 2, 3, ...). Past the int32 range raises 11997.
    std::int32_t GetNewObjectId();
    // Makes sure no later GetNewObjectId returns HighestInUse or less: the table layer calls it
    // with the object IDs it reads from stored definitions, so that new IDs never repeat an
    // ID stored in the file, also after the database is reopened.
    void ReserveObjectIds(std::int32_t HighestInUse);
    // ClearCache of the page manager, when there is one.
    void ClearCache();

    // ---- the 23 operations, in slot order ----
    virtual void ConnectSession(TACRDatabaseSession& Session);
    virtual void DisconnectSession(TACRDatabaseSession& Session);
    // True (and the object is deleted) when no session is connected; the object must have
    // been made with new. Base: false, nothing happens.
    virtual bool FreeIfNoSessionsConnected();
    // Base: the names of the open table objects.
    virtual void GetTablesList(vcl::TStrings& Strings);
    // Base: whether a table object of that name is open; false for an empty name.
    virtual bool TableExists(const std::string& TableName);
    virtual void CreateDatabase(TACRDatabaseSession& Session);
    // A new table object for the cursor's table, kept by this object.
    virtual TACRDatabaseTable* CreateTableData(TACRCursor& Cursor) = 0;
    // The open table object of the cursor's table, or none.
    virtual TACRDatabaseTable* FindTableData(TACRCursor& Cursor);
    virtual TACRDatabaseTable* FindOrCreateTableData(TACRCursor& Cursor);
    virtual void FlushFileBuffers();
    virtual double GetFormatVersion(TACRDatabaseSession& Session);
    virtual std::int32_t GetTotalPageCount(TACRDatabaseSession& Session);
    virtual std::int32_t GetFreePageCount(TACRDatabaseSession& Session);
    virtual bool IsDatabaseEncrypted(TACRDatabaseSession& Session);
    virtual bool IsDatabaseEncryptedByPassword(TACRDatabaseSession& Session);
    virtual bool IsCryptoParamsValid(TACRDatabaseSession& Session);
    virtual void MakeExeDatabase(TACRDatabaseSession& Session, const std::string& ExeFileName,
                                 const std::string& NewExeFileName);
    virtual void RemoveDatabaseFromExe(TACRDatabaseSession& Session);
    virtual bool IsDeroduvadDatabaseFile(TACRDatabaseSession& Session);
    virtual void GetTableLocksListForSession(std::int32_t SessionID, std::vector<TACRTableLockItemForSession>& List);
    virtual bool TryToLockTable(const std::string& TableName, std::int32_t SessionID, TACRLockType LockType,
                                TACRTableLockInfo* LockInfo);
    virtual bool UnlockTableAll(const std::string& TableName, std::int32_t SessionID, TACRTableLockInfo* LockInfo);
    virtual void RemoveAllLocks(std::int32_t SessionID);

    std::string DatabaseFileName;
    std::u16string DatabaseFileNameW;
    TACRPageManager* PageManager = nullptr;

protected:
    // The table object whose name is TableName (CRC, then name), or none; under the read lock.
    TACRDatabaseTable* FindTableByName(const std::string& TableName);

    TACRReadWriteThreadSyncByCriticalSections ThreadSync;
    std::vector<TACRBaseSession*> ConnectedSessions;
    std::vector<TACRDatabaseTable*> Tables;
    TACRSequenceDef ObjectIdSequence;
};

// Holds a database object's lock (for writing or reading) for one scope.
class TACRDatabaseDataLock {
public:
    TACRDatabaseDataLock(TACRDatabaseData& Database, bool ForWrite) : database_(Database) { database_.Lock(ForWrite); }
    ~TACRDatabaseDataLock() { database_.Unlock(); }
    TACRDatabaseDataLock(const TACRDatabaseDataLock&) = delete;
    TACRDatabaseDataLock& operator=(const TACRDatabaseDataLock&) = delete;

private:
    TACRDatabaseData& database_;
};

// Overwrites the password (its whole buffer), the key and the vector of Info with zeros in a
// way the compiler cannot drop, and resets the rest.
void VODWipeCryptoInfo(TACRCryptoInfo& Info);
// Wipes Target, then makes it a copy of Source.
void VODAssignCryptoInfo(TACRCryptoInfo& Target, const TACRCryptoInfo& Source);
