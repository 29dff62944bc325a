// The disk database object: a database in one disk file. It is closed (no page manager)
// until the first session connects, stays open while sessions are connected and closes when
// the last one leaves. While open it owns the system directory, the active sessions file,
// the table list and the table lock manager. Creating a database and the probes (version,
// page count, encryption, key check) work on a closed object and leave it closed.
//
// Invariants: a failed open or connect leaves the object as closed as it found it. The
// crypto parameters (password, key, vector) are wiped whenever they are replaced and when
// the object dies, and never appear in a message.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "VODBaseEngineDatabase.h"
#include "VODDiskEngine.h"
#include "VODDiskEngineTableList.h"
#include "VODDiskEngineTableLocks.h"

// The active sessions file: one lock byte per session slot of a locked internal file (page
// type 6, owner -3); the bytes' content is not used.
class TACRActiveSessionsFile {
public:
    TACRActiveSessionsFile(TACRDiskPageManager* PageManager, const TACRLockParams& LockParams);

    // Creates the file of MaxSessionCount bytes; returns its first page.
    std::int32_t CreateFile(std::int32_t MaxSessionCount);
    bool OpenFile(std::int32_t FirstPageNo);
    void CloseFile();
    // The first free slot, locked for the caller; none raises 10842.
    std::int32_t Connect();
    // Frees the slot; a refusal raises 20095.
    void Disconnect(std::int32_t Slot);
    std::int32_t GetSize() const;

private:
    TACRDiskPageManager* PageManager;
    TACRLockParams LockParams;
    std::unique_ptr<TACRInternalLockedDBFile> File;
};

class TACRDiskDatabaseData : public TACRDatabaseData {
public:
    TACRDiskDatabaseData() = default;
    // Closes a database still open, quietly (a destructor may not raise), and wipes the
    // crypto parameters. Call Release first to have an open database refused as 10499.
    ~TACRDiskDatabaseData() override;

    // Raises 10499 "Error - database file is not closed" while the database is open.
    void Release();

    // Opens the session's database file and its internal files (10498 when already open).
    void OpenDatabase(TACRDatabaseSession& Session);
    // Frees the lock manager and the internal files and closes the file. Locks left behind
    // raise 10811 once everything is closed.
    void CloseDatabase();
    bool IsOpened() const { return DiskPageManager != nullptr; }

    void ConnectSession(TACRDatabaseSession& Session) override;
    void DisconnectSession(TACRDatabaseSession& Session) override;
    bool FreeIfNoSessionsConnected() override;
    // The tables of the table list, under the table-list lock (10612 / 10613).
    void GetTablesList(vcl::TStrings& Strings) override;
    // Whether the table list has the table, under the table-list lock (10614 / 10615).
    bool TableExists(const std::string& TableName) override;
    // Creates the database file with its directory, active sessions file and table list, and
    // leaves it closed.
    void CreateDatabase(TACRDatabaseSession& Session) override;
    // A new disk table object for the cursor's table, kept by this object.
    TACRDatabaseTable* CreateTableData(TACRCursor& Cursor) override;
    void FlushFileBuffers() override;
    double GetFormatVersion(TACRDatabaseSession& Session) override;
    std::int32_t GetTotalPageCount(TACRDatabaseSession& Session) override;
    std::int32_t GetFreePageCount(TACRDatabaseSession& Session) override;
    bool IsDatabaseEncrypted(TACRDatabaseSession& Session) override;
    bool IsDatabaseEncryptedByPassword(TACRDatabaseSession& Session) override;
    bool IsCryptoParamsValid(TACRDatabaseSession& Session) override;
    void MakeExeDatabase(TACRDatabaseSession& Session, const std::string& ExeFileName,
                         const std::string& NewExeFileName) override;
    void RemoveDatabaseFromExe(TACRDatabaseSession& Session) override;
    bool IsDeroduvadDatabaseFile(TACRDatabaseSession& Session) override;
    void GetTableLocksListForSession(std::int32_t SessionID, std::vector<TACRTableLockItemForSession>& List) override;
    // False at once for a table the table list does not have.
    bool TryToLockTable(const std::string& TableName, std::int32_t SessionID, TACRLockType LockType,
                        TACRTableLockInfo* LockInfo) override;
    bool UnlockTableAll(const std::string& TableName, std::int32_t SessionID, TACRTableLockInfo* LockInfo) override;
    void RemoveAllLocks(std::int32_t SessionID) override;

    // The table list's entry for the name, without the table-list lock.
    bool GetTableItemIfExists(const std::string& TableName, TACRTableListItem& Item);

    TACRDiskPageManager* GetDiskPageManager() const { return DiskPageManager; }
    TACRTableListFile* GetTableListFile() const { return TableListFile.get(); }
    TACRTableLocksManager* GetTableLocksManager() const { return TableLocksManager.get(); }
    TACRSystemDirectory* GetSystemDirectory() const { return SystemDirectory.get(); }

    TACRLockParams LockParams;
    std::int32_t MaxSessionCount = 0;
    std::int32_t PageSize = 0;
    std::int32_t ExtentPageCount = 0;
    std::int32_t RandomSearchRetryCount = 0;

private:
    // Copies the file names, lock parameters and crypto parameters from the session.
    void TakeSessionSettings(TACRDatabaseSession& Session);
    // Frees what an open made, without raising.
    void FreeOpenObjects() noexcept;
    // Raises the object-ID source above every object ID that the file's tables store, so
    // that no new definition repeats one of a table not opened yet. Reads every table's
    // definitions under the table-list lock (10612 / 10613); a table whose definitions
    // cannot be read adds the IDs read before the damage (opening it reports the damage).
    void ReserveStoredObjectIds();
    // Runs Probe on the open page manager, or on one opened read-only and shared for the
    // call (freed on every path). OnOpenFailure answers when that open fails; without it
    // the failure passes on.
    template <class Result>
    Result Probe(TACRDatabaseSession& Session, const std::function<Result(TACRDiskPageManager&)>& Body,
                 const std::function<Result()>& OnOpenFailure);
    // Runs Body between the table-list lock and its release, with the given codes.
    template <class Body>
    auto WithTableListLock(std::int32_t LockCode, std::int32_t UnlockCode, Body&& Body_) -> decltype(Body_());

    TACRCryptoInfo CryptoInfo;
    std::unique_ptr<TACRDiskPageManager> OwnedPageManager;
    TACRDiskPageManager* DiskPageManager = nullptr;
    std::unique_ptr<TACRSystemDirectory> SystemDirectory;
    std::unique_ptr<TACRActiveSessionsFile> ActiveSessionsFile;
    std::unique_ptr<TACRTableListFile> TableListFile;
    std::unique_ptr<TACRTableLocksManager> TableLocksManager;
};
