// The disk table object: the table object of one table stored in a disk database file. It
// ties the shared table layer to the file: the table's entry in the table list, its four
// per-table internal files (metadata, most-updated, page map, locks), the table and record
// locks sessions take through the database's lock manager, the page-map snapshots that keep
// one session's transaction apart from the others, and the system session -2 in which
// structure changes run.
//
// Invariants.
// - The table is closed (no managers) until the first cursor opens it and closes with the
//   last one. Structure operations need it closed; they open it for session -2 and close it
//   again before they return, so the managers never outlive the operation.
// - The table is private while it is opened exclusively or a transaction is open on it
//   (TransactionCount > 0): it then trusts its cached page map, most-updated data and record
//   count. Otherwise every read rereads what other sessions may have changed, under a table
//   lock or a read lock.
// - Outside a transaction a record operation is one statement: when it fails after it began
//   to change pages, the session's change set is cancelled and the page map, most-updated
//   data and record count are put back, so nothing of it is applied later.
// - Locks taken by an operation are released on every path, in reverse order of taking:
//   table lock, then read lock, then the object's own Lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VODBaseEngine.h"
#include "VODDiskEngineDatabase.h"
#include "VODDiskEngineRecords.h"
#include "VODDiskEngineTableFiles.h"
#include "VODDiskEngineTableList.h"

// What a disk table asks of the open transaction of a session: the transaction takes its
// locks on a table its session opens, and on a table it starts to change. The session's
// transaction implements it; the database components install VODSessionTransactionLink.
class TACRTableTransactionLink {
public:
    virtual ~TACRTableTransactionLink() = default;
    virtual void OpenTableForRead(const std::string& TableName, bool Exclusive) = 0;
    virtual void StartTableModification(const std::string& TableName) = 0;
};

// The open transaction of Session, or null; consulted only for a session that reports
// GetInTransaction. While none is installed, sessions in a transaction take no
// transaction locks through their tables.
extern std::function<TACRTableTransactionLink*(TACRBaseSession& Session)> VODSessionTransactionLink;

class TACRDiskTableData : public TACRTableData {
public:
    // A closed table of DiskDatabaseData (not owned), with its metadata and most-updated
    // file objects; the name is set by the caller.
    explicit TACRDiskTableData(TACRDiskDatabaseData* DiskDatabaseData);
    // Frees the managers (the index manager first: its open indexes live on the database's
    // pages) and the file objects.
    ~TACRDiskTableData() override;

    // ---- Structure (slots 0-24) ----
    TACRPageManager* GetPageManager() override;
    std::int32_t GetTableID() override;
    // A new disk record manager over the page-map file at PageMapFirstPageNo.
    void CreateRecordManager(std::int32_t PageMapFirstPageNo) override;
    // Creates the table list entry and the four files in session -2 (an existing table of
    // that name is deleted first) and writes the definitions. The table stays closed.
    void CreateTable(TACRCursor& Cursor, TACRFieldDefs& FieldDefs, TACRIndexDefs& IndexDefs,
                     TACRConstraintDefs& ConstraintDefs) override;
    // Refused while open (10782) or missing (10780). The entry leaves the table list before
    // the table's pages are freed.
    void DeleteTable(TACRBaseSession* Session, bool IgnoreForeignKeys, bool IgnoreOpenCursors) override;
    // Removes every record and index entry of a closed table (10785 while open, 10836 in a
    // transaction).
    void EmptyTable(TACRCursor* Cursor) override;
    // Renames a closed table in the table list (10789 while open, 11490 for a taken name).
    void RenameTable(TACRCursor* Cursor, const std::string& NewName) override;
    void AddForeignKey(TACRCursor& Cursor, TACRConstraintDefForeignKey& ForeignKeyDef) override;
    void DeleteConstraint(TACRCursor& Cursor, const std::string& Name, bool IgnoreReferences,
                          bool KeepPartner) override;
    void RenameReferenceTableName(TACRCursor& Cursor, const std::string& OldName, const std::string& NewName) override;
    // Not available for disk tables: 11668 / 11669.
    void LoadTableFromStream(TACRCursor& Cursor, vcl::TStream& Stream) override;
    void SaveTableToStream(vcl::TStream& Stream, TACRCompressionAlgorithm CompressionAlgorithm,
                           std::uint8_t CompressionLevel, std::int32_t BlockSize, bool IgnoreOpenCursors) override;
    // Takes the cursor's table lock (X when exclusive, else IS) and opens the table for the
    // first cursor. A table opened exclusively refuses further cursors (10810).
    void OpenTable(TACRCursor& Cursor) override;
    // Removes the cursor, closes the table with the last one and releases the table lock.
    void CloseTable(TACRCursor& Cursor) override;
    void RenameField(TACRCursor* Cursor, const std::string& OldName, const std::string& NewName) override;
    void AddIndex(TACRIndexDef& IndexDef, TACRCursor* Cursor) override;
    void DeleteIndex(std::int32_t IndexID, TACRCursor* Cursor) override;
    void DeleteAllIndexes(TACRCursor* Cursor) override;
    // Writes the metadata file, then applies and flushes the session.
    void WriteMetadataChanges(std::int32_t SessionID) override;

    // ---- Records (slots 25-57) ----
    // Page and item packed into one number: the page shifted left by the bits of
    // RecordsPerPage, or'ed with the item.
    std::int64_t GetBitmapRecNoByRecordID(const TACRRecordID& RecordID) override;
    TACRRecordID GetRecordIDByBitmapRecNo(std::int64_t RecNo) override;
    bool FindRecord(TACRCursor& Cursor, TACRExpression* Expression, TACRScanSearchCondition* Condition,
                    bool FromBeginning, bool Forward, TACRRecordID& FoundRecordID, TACRRecordBitmap* Bitmap,
                    bool TableLocked, bool AnyRecord) override;
    bool IsRecordExists(TACRCursor& Cursor) override;
    // Page number (signed), then item (unsigned).
    int CompareRecordID(const TACRRecordID& A, const TACRRecordID& B) override;
    TACRGetRecordResult GetRecordBuffer(TACRCursor& Cursor, TACRGetRecordMode GetRecordMode) override;
    // Whether a forward step of the cursor may read ahead on its page, and the next record
    // read ahead for it handed out (false: the step reads from the pages).
    bool MayReadAhead(const TACRCursor& Cursor) const;
    bool TakeReadAhead(TACRCursor& Cursor);
    // A stream over the stored value of a BLOB field of the cursor's current record; new,
    // null and modified values are the table layer's.
    TACRStream* InternalCreateBlobStream(TACRCursor& Cursor, bool ForWriting, std::int32_t FieldNo,
                                         TACRBLOBOpenMode OpenMode) override;
    void ClearBLOBFieldInRecordBuffer(std::uint8_t*& RecordBuffer, std::int32_t FieldNo) override;
    void CheckConstraints(TACRCursor* Cursor, std::int32_t SessionID, const std::uint8_t* NewRecord,
                          const std::uint8_t* OldRecord, bool IsInsert, const TACRRecordID& RecordID,
                          bool SkipForeignKeys) override;
    void ApplyDefaultValuesToRecordBuffer(TACRCursor& Cursor, std::uint8_t* RecordBuffer, bool FillAutoinc) override;
    // Stores the cursor's record (its ID goes to the cursor) and its index entries.
    void InsertRecord(TACRCursor& Cursor) override;
    // Deletes the cursor's record; the cursor moves to the next record, or the prior one.
    void DeleteRecord(TACRCursor& Cursor) override;
    // Stores the cursor's edited record and releases the record lock EditRecord took.
    void UpdateRecord(TACRCursor& Cursor) override;
    // Locks the cursor's record for the session (10583 when another session holds it).
    void EditRecord(TACRCursor& Cursor) override;
    // Frees the unwritten BLOB values and, for an edit, releases the record lock.
    void CancelRecord(TACRCursor& Cursor, bool Inserting) override;
    void DeleteVisibleRecords(TACRCursor& Cursor) override;
    void UpdateVisibleRecords(TACRCursor& Cursor, vcl::TStrings& FieldNames, const std::vector<TACRVariant*>& Values,
                              bool SkipForeignKeys) override;
    std::int64_t GetRecordCount(TACRCursor& Cursor, bool TableLocked) override;
    void SetRecNo(TACRCursor& Cursor, std::int64_t RecNo) override;
    std::int64_t GetRecNo(TACRCursor& Cursor) override;
    void InternalSetRecNo(TACRCursor& Cursor, std::int64_t RecNo) override;
    std::int64_t InternalGetRecNo(TACRCursor& Cursor) override;
    std::int64_t InternalGetRecordCount() override;
    std::int64_t LastAutoincValue(std::int32_t FieldNo, TACRBaseSession* Session) override;
    void SetLastAutoincValue(std::int64_t Value, std::int32_t FieldNo, TACRCursor* Cursor) override;
    // Takes the S table lock; the first read lock rereads the page map, most-updated data
    // and count and fixes them until the last one goes.
    void LockTableForRead(std::int32_t SessionID) override;
    void UnlockTableForRead(std::int32_t SessionID) override;
    void StartTransaction(std::int32_t SessionID) override;
    void Commit(std::int32_t SessionID) override;
    void Rollback(std::int32_t SessionID) override;
    // Makes SessionID the one session whose transaction modifies this table (11616 when
    // another one already does).
    void SetActiveTransaction(std::int32_t SessionID) override;
    bool IsSynchronizationRequired(std::uint32_t PageState) override;
    // The lock manager's write-release stamp + 1 while the session holds ltIRW, ltRW or ltX
    // on this table, else 0. The session found holding one is remembered with the stamp, so
    // that asking again while nothing was given back costs no look-up.
    std::uint64_t GetWriteLockToken(std::int32_t SessionID) override;

    // ---- Non-virtual operations ----
    std::int32_t GetRecordSize() const;
    void InternalOpenTable(std::int32_t SessionID);
    void InternalCloseTable(std::int32_t SessionID);
    void InternalDeleteTable(TACRBaseSession* Session, bool IgnoreForeignKeys, bool LockTableList);
    void ReadTableMetadata(std::int32_t SessionID);
    void WriteTableMetadata(std::int32_t SessionID);
    void ReadMostUpdatedData(std::int32_t SessionID);
    void WriteMostUpdatedData(std::int32_t SessionID);
    void ReadTablePFSMapFile(std::int32_t SessionID);
    void WriteTablePFSMapFile(std::int32_t SessionID);
    // The page-map snapshot of a session: the transaction's for the modifying session, the
    // committed one for every other. Saving stores RecordCountSnapshot with it; restoring
    // takes it back (no snapshot: 10840).
    void SaveTablePFSMapFileState(std::int32_t SessionID);
    void RestoreTablePFSMapFileState(std::int32_t SessionID);
    void FreeTablePFSMapFileState(std::int32_t SessionID);

    // Table and record locks of the session on this table, through the lock manager.
    bool TryToLockTableIS(std::int32_t SessionID) { return LockTable(SessionID, ltIS); }
    bool TryToUnlockTableIS(std::int32_t SessionID) { return UnlockTable(SessionID, ltIS); }
    bool TryToLockTableS(std::int32_t SessionID) { return LockTable(SessionID, ltS); }
    bool TryToUnlockTableS(std::int32_t SessionID) { return UnlockTable(SessionID, ltS); }
    bool TryToLockTableIRW(std::int32_t SessionID) { return LockTable(SessionID, ltIRW); }
    bool TryToUnlockTableIRW(std::int32_t SessionID) { return UnlockTable(SessionID, ltIRW); }
    bool TryToLockTableRW(std::int32_t SessionID) { return LockTable(SessionID, ltRW); }
    bool TryToUnlockTableRW(std::int32_t SessionID) { return UnlockTable(SessionID, ltRW); }
    // Asking, when given, is the session the lock is taken for: it waits by that session's
    // own lock parameters instead of those of the first session that opened the database.
    bool TryToLockTableX(std::int32_t SessionID, const TACRBaseSession* Asking = nullptr) {
        return LockTable(SessionID, ltX, Asking);
    }
    bool TryToUnlockTableX(std::int32_t SessionID) { return UnlockTable(SessionID, ltX); }
    bool TryToLockRecordU(std::int32_t SessionID, const TACRRecordID& RecordID);
    bool TryToUnlockRecordU(std::int32_t SessionID, const TACRRecordID& RecordID);

    // Private: opened exclusively or inside a transaction.
    bool IsPrivate() const { return OpenedExclusively || TransactionCount > 0; }
    TACRDiskRecordManager* DiskRecordManager() const {
        return static_cast<TACRDiskRecordManager*>(RecordManager.get());
    }

    // What a table puts back when its statement fails: page map, record count and the
    // most-updated data (index roots, sequences), as before the statement's first change.
    struct TTableSnapshot;

    // ---- State ----
    TACRLockParams LockParams;
    bool IsOpen = false;
    TACRTableListItem TableListItem{};
    bool OpenedExclusively = false;
    std::int32_t FActiveTransactionSessionID = -1;
    std::int32_t TransactionCount = 0;
    std::unique_ptr<TACRTablePFSMapState> CommittedMapState;
    std::unique_ptr<TACRTablePFSMapState> TransactionMapState;
    TACRDiskPageManager* PageManager = nullptr;
    TACRDiskDatabaseData* DiskDatabaseData = nullptr;
    std::unique_ptr<TACRTableMetadataFile> MetadataFile;
    std::unique_ptr<TACRTableMostUpdatedFile> MostUpdatedFile;
    std::uint32_t TransactionStartState = 0;
    std::uint32_t ReadLockState = 0;
    // Whether the page map, most-updated data and record count in memory are those committed
    // under ReadDataState, so that a first read lock finding the database's state unmoved
    // need not read them again. Anything that may change them in memory (a lock other than
    // S or IS, a transaction's start or end, a write of the page map or most-updated data, a
    // snapshot put back, opening or closing) clears it; a commit by any session or program
    // moves the state.
    std::atomic<bool> ReadDataCurrent{false};
    std::uint32_t ReadDataState = 0;

private:
    // The session last found holding a write lock on the table, and the lock manager's
    // write-release stamp read before it was found. Every record change asks for it two or
    // three times, so it is read without a lock: the writers (under heldWriteLock_) make
    // heldWriteVersion_ odd while they change the pair, and a reader takes the pair only
    // when it saw the same even version before and after.
    std::mutex heldWriteLock_;
    std::atomic<std::uint32_t> heldWriteVersion_{0};
    std::atomic<std::int32_t> heldWriteSession_{-1};
    std::atomic<std::uint64_t> heldWriteStamp_{0};
    // Takes the database's current page manager (a database closes and reopens it as its
    // sessions come and go) and makes the file objects over it when it changed.
    void BindPageManager();
    // The most-updated stream (sequences, then index definitions) from bytes / into bytes.
    void LoadMostUpdatedStream(const std::uint8_t* Data, std::int32_t Size);
    std::vector<std::uint8_t> SaveMostUpdatedStream();
    bool LockTable(std::int32_t SessionID, TACRLockType LockType, const TACRBaseSession* Asking = nullptr);
    bool UnlockTable(std::int32_t SessionID, TACRLockType LockType);
    // The table-list lock of the database, shared or exclusive, with the given codes.
    void LockTableList(bool Exclusive, std::int32_t NativeError);
    void UnlockTableList(bool Exclusive, std::int32_t NativeError);
    // ApplyChanges of the session, then the file buffers flushed.
    void ApplyAndFlush(std::int32_t SessionID);
    // Frees the five managers (record, sequence, index, constraint, field).
    void FreeManagers();
    std::unique_ptr<TACRTablePFSMapState>& SnapshotSlot(std::int32_t SessionID);
    // After a record change: the page map written when no transaction is open, else the
    // session's snapshot saved (unless exclusive).
    void SavePageMapAfterChange(std::int32_t SessionID);
    // Write protection of a record change: the transaction's modification lock, or RW.
    void BeginWrite(TACRCursor& Cursor, std::int32_t LockCode);
    void EndWrite(TACRCursor& Cursor, std::int32_t UnlockCode, bool Raise);
    // One step from the cursor's record in its order, into Buffer; the record read goes to
    // RecordID. No filters: the raw order of the cursor's index (or of the file).
    TACRGetRecordResult StepInCursorOrder(TACRCursor& Cursor, TACRGetRecordMode Mode, std::uint8_t* Buffer,
                                          TACRRecordID& RecordID);
    // Statement atomicity outside a transaction. A record change is one part of its
    // session's statement: the outermost change opens it, the changes its foreign-key
    // actions make in partner tables (of the same session) nest in it. Only the outermost
    // applies the session's change set; a failure anywhere cancels it and puts back every
    // table the statement touched (see VODDiskEngineTableRecords.cpp).
    class TStatement;
    std::unique_ptr<TTableSnapshot> TakeSnapshot();
    void RestoreSnapshot(TTableSnapshot& Snapshot) noexcept;
    // Takes this table out of every open statement: its managers go when it closes (and
    // the object itself, when Destroyed).
    void LeaveStatements(bool Destroyed) noexcept;
    // Runs Body under Form S of read protection with the given lock codes.
    template <class Body>
    auto UnderTableLockS(TACRCursor& Cursor, bool CheckView, std::int32_t LockCode, std::int32_t UnlockCode,
                         Body&& Body_) -> decltype(Body_());
    bool InTransaction(const TACRCursor& Cursor) const;
    static std::int32_t SessionOf(const TACRCursor& Cursor);
    std::string DatabaseName() const;
};
