// The local engine: the session and the cursor through which the database components reach
// the storage engines of this process, and the process-wide registry of open databases.
//
// A local session owns no database. It binds itself to one shared database object of the
// registry (VODDBDataList): the in-memory object for the database name "MEMORY", the
// temporary object for "TEMP" (both exact, case-sensitive), otherwise the disk object whose
// file name equals the session's file name without regard to letter case, made on first use.
// A local cursor works on one shared table object of the database its session is bound to.
//
// Invariants.
// - VODDBDataList holds, in this order, the in-memory object, the temporary object and one
//   disk object per disk file in use; a disk object stays in it exactly while some session is
//   bound to it (connects, probes and creates that fail leave the list as they found it).
// - A session counts as connected exactly while it is bound. It frees no object it found: it
//   asks the object to free itself once no session is connected to it; only a disk object
//   it made for one probe is freed by the probe.
// - A name that a program or SQL text gives as a database name is never taken as a file
//   path: only the program's file name makes a disk object (VODFindRegisteredDatabaseData).
// - The table object's refusals of a record change are reported through PostResult and
//   PostMessage, never raised, except that an exception of its InsertRecord propagates.
// - Record buffers are laid out as record data (n bytes), the record ID (int32 page number,
//   uint16 item number) at n and the bookmark flag at n + 6; key buffers are n + 6 bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "VODBaseEngine.h"
#include "VODBaseEngineBitmap.h"
#include "VODBaseEngineTransaction.h"
#include "VODComponentServices.h"
#include "VODCriticalSection.h"
#include "VODCursor.h"
#include "VODConst.h"
#include "VODDiskEngineTable.h"
#include "VODStreams.h"

class TACRSQLExpression;
class TACRLocalCursor;
class TACRAORowStream;

// ---- Engine start-up and shut-down ------------------------------------------------------

// Starts the engine once per process (further calls only count): VODDatasets and the storage
// layer's cursor openers (VODPartnerCursorOpener, VODTableCursorOpener; the index factory
// keeps its default, the B+-tree), then the in-memory and the temporary database objects in
// VODDBDataList, then the session list with its default session (when the sessions unit has
// installed itself). Runs by itself when the program starts.
void VODInitializeLocalEngine();
// Undoes one start-up; the last one frees the session list, every database object in list
// order, and VODDatasets. Runs by itself when the program ends.
void VODFinalizeLocalEngine();

// Installs the storage layer's cursor openers and the disk tables' way to a session's
// transaction, unless they are installed.
void VODEnsureStorageHooks();

// Every dataset of the process, under the list's own lock; none before start-up.
extern TACRThreadList* VODDatasets;
// The list last handed out by VODDatasets->LockList(); none at start-up.
extern TACRList* VODDatasetsList;

// The session list of the session components and its default session "Default" are made by
// the sessions unit, which installs Create and Free here; start-up runs Create (at once
// when the engine is running already), shut-down runs Free first. Installing again while a
// list made by earlier callbacks exists frees that list with them first, so one list lives
// at a time and each is freed by the code that made it. Answers the callbacks it replaced,
// so that a caller can put them back.
std::pair<std::function<void()>, std::function<void()>> VODInstallSessionList(std::function<void()> Create,
                                                                              std::function<void()> Free);

// The registered database object for a database name, never making one: "MEMORY" and "TEMP"
// (exact) give the two process-wide objects; any other name gives the disk object whose
// file name equals it ignoring case, or none. For names that come from SQL text or another
// outside source, which must never be taken as a path. Under the registry's lock.
TACRDatabaseData* VODFindRegisteredDatabaseData(const std::string& DatabaseName);

// Fills every temporary table of this thread that a local cursor still reads from a row
// stream (TACRLocalCursor::StreamRowsFrom), unless Changing (the cursor about to change its
// table; none: a session's commit or rollback) works on a temporary table: the change must
// not reach the rows of results read before it.
void VODFillRowStreams(TACRLocalCursor* Changing);

// ---- The local session ------------------------------------------------------------------

class TACRLocalSession;

// How a disk table reaches the open transaction of a local session (VODSessionTransactionLink):
// the transaction's table locks on a table being opened or changed.
class TACRLocalTransactionLink : public TACRTableTransactionLink {
public:
    explicit TACRLocalTransactionLink(TACRLocalSession& Session) : Session(Session) {}
    void OpenTableForRead(const std::string& TableName, bool Exclusive) override;
    void StartTableModification(const std::string& TableName) override;

private:
    TACRLocalSession& Session;
};

class TACRLocalSession : public TACRDatabaseSession {
public:
    // Unbound, session ID -1, lock parameters RetryCount 1 and Delay 0.
    TACRLocalSession();
    // Disconnects (an open transaction is rolled back).
    ~TACRLocalSession() override;

    // ---- The registry ----

    // Whether Data serves this session: "MEMORY" and "TEMP" (exact) match only the object of
    // that file name; any other database name matches the disk object (never one of those
    // two, whatever the session's file is called) whose upper-cased file name equals the
    // upper-cased DatabaseFileName (no path normalisation).
    bool IsAppropriateDatabaseData(TACRDatabaseData* Data) const;
    // The first object of VODDBDataList that serves this session, or none.
    TACRDatabaseData* FindDatabaseData() const;
    // A new, unopened disk object with this session's file name, options and lock
    // parameters, appended to VODDBDataList.
    TACRDatabaseData* CreateDatabaseData();
    TACRDatabaseData* FindOrCreateDatabaseData();

    // ---- TACRBaseSession ----

    bool GetConnected() override { return DatabaseData != nullptr; }
    // Connects or disconnects; nothing when Value is the current state. A failed connect
    // leaves the session unbound, no object that no other session uses behind, and passes
    // the storage engine's exception on unchanged. Disconnecting rolls back an open
    // transaction first.
    void SetConnected(bool Value) override;
    // Creates the database file from the session's settings and stays unconnected. A file
    // that any session of the process has open (or "MEMORY" / "TEMP") raises 20092.
    void CreateDatabase() override;
    // The database component deletes and renames files itself: nothing here.
    void DeleteDatabase() override {}
    void RenameDatabase(const std::string&) override {}
    // The bound object's operation; unbound raises 11235.
    void FlushFileBuffers() override;
    // The bound object's answer under the registry's lock; unbound, the session binds for
    // the call as the probes do.
    double GetFormatVersion() override;
    std::int32_t GetTotalPageCount() override;
    std::int32_t GetFreePageCount() override;
    // Probes: the bound object answers, else an object found for the file, else a new one
    // made for the call and freed after it (also when it raises).
    bool IsDatabaseEncrypted() override;
    bool IsDatabaseEncryptedByPassword() override;
    bool IsCryptoParamsValid() override;
    bool IsDeroduvadDatabaseFile() override;
    void MakeExeDatabase(const std::string& First, const std::string& Second) override;
    void RemoveDatabaseFromExe() override;
    // Whether the file can be opened for reading (the wide name when set).
    bool GetDatabaseExists() override;
    // The bound object's table names / whether it has the table; unbound raises 11235.
    void GetTablesList(vcl::TStrings& List) override;
    bool TableExists(const std::string& TableName) override;
    bool GetInTransaction() override { return Transaction != nullptr; }
    // 10813 unbound, 10814 a transaction open, 10831 on "MEMORY" or "TEMP".
    void StartTransaction() override;
    // 10815 unbound, 10816 none open; a failing commit keeps the transaction.
    void Commit(bool Flush) override;
    // 10817 unbound, 10818 none open.
    void Rollback() override;
    // When bound: the object drops every table lock of this session / its cached pages.
    void RemoveAllLocks() override;
    void ClearCache() override;

    // Selects "MEMORY", "TEMP" or a disk database (matched against DatabaseFileName).
    std::string DatabaseName;
    // The bound shared object, or none. Not owned.
    TACRDatabaseData* DatabaseData = nullptr;
    // The open transaction, owned; none when none is open.
    std::unique_ptr<TACRTransaction> Transaction;
    // Handed to the disk tables while Transaction is open.
    TACRLocalTransactionLink TransactionLink{*this};

private:
    // Runs Body on the bound object, else on a found or a new object bound for the call
    // only; a new one is freed afterwards, also when Body raises.
    template <class Result>
    Result Probe(const std::function<Result(TACRDatabaseData&)>& Body);
    // The bound object; 11235 when unbound.
    TACRDatabaseData& Bound(std::int32_t NativeError);
};

// Where a record buffer's bookmark flag (at record data length + 6) says the record stands.
enum TACRBookmarkFlag : std::uint8_t { abfCurrent = 0, abfBOF = 1, abfEOF = 2, abfInserted = 3 };

// ---- The cursor's BLOB streams -----------------------------------------------------------

// One BLOB stream the cursor handed out: the stream (owned by the cursor), the table field
// whose value it holds and how it was opened.
struct TACRCursorBLOBStream {
    TACRStream* Stream = nullptr;
    std::int32_t FieldNo = 0;
    TACRBLOBOpenMode OpenMode = bomRead;
    // Set by a component-level stream that wraps this one: frees that wrapper, whose
    // destruction closes this stream through InternalCloseBLOB.
    std::function<void()> FreeWrapper;
};

// ---- The local cursor ---------------------------------------------------------------------

class TACRLocalCursor : public TACRCursor, public TACRTransactionCursor {
public:
    // Closed, no table object, MemoryTableAllocBy = VODDefaultMemoryTableAllocBy.
    TACRLocalCursor();
    // Closes the table and frees the spare work buffer.
    ~TACRLocalCursor() override;

    // ---- Table life cycle (VODLocalEngineCursor.cpp) ----

    void CreateTable(TACRFieldDefs& NewFieldDefs, TACRIndexDefs& NewIndexDefs,
                     TACRConstraintDefs& NewConstraintDefs) override;
    void DeleteTable(bool IgnoreForeignKeys) override;
    void EmptyTable() override;
    void RenameTable(const std::string& NewName) override;
    void RenameField(const std::string& OldName, const std::string& NewName) override;
    // RepairTable (Log, the target session given as Context, a TACRBaseSession or none); the
    // result is dropped (VODLocalEngineRepair.cpp).
    void RepairTable(std::string& Log, void* Context) override;
    void AddForeignKey(TACRConstraintDefForeignKey& ForeignKey) override;
    void DeleteConstraint(const std::string& Name, bool Flag1, bool Flag2) override;
    void LoadTableFromStream(vcl::TStream& Stream) override;
    void SaveTableToStream(vcl::TStream& Stream, TACRCompressionAlgorithm CompressionAlgorithm,
                           std::uint8_t CompressionMode, std::int32_t BlockSize, bool Flag) override;
    // The SQL script of the table (VODLocalEngineExport.cpp): with Structure its CREATE TABLE
    // (after a DROP TABLE with DropTable), with Indexes a CREATE INDEX per other index
    // (after a DROP INDEX IF EXISTS with DropIndexes), with Data an INSERT per record (BLOB
    // values only with Blobs), names in brackets with Brackets. The position and record
    // buffer are as before afterwards. A wide text without a Windows-1252 form raises 11395.
    std::string ExportTableToSQL(bool Structure, bool DropTable, bool Indexes, bool DropIndexes, bool Data,
                                 bool Blobs, bool Brackets) override;
    void InternalInitFieldDefs() override;
    void OpenTableByFieldDefs(TACRFieldDefs& NewFieldDefs, TACRIndexDefs& NewIndexDefs,
                              TACRConstraintDefs& NewConstraintDefs) override;
    void UpdateTableDefinitions() override;
    void CloseTable() override;
    void InternalInitRecord(std::uint8_t* RecordBuffer, bool ApplyDefaults) override;
    // Binds the cursor to a table object the caller opened already (storage work cursors):
    // the cursor neither closes nor releases it.
    void OpenTable(TACRTableData& Table);

    TACRIndexDefs& GetIndexDefs() override;
    void AddIndex(TACRIndexDef& IndexDef) override;
    void DeleteIndex(const std::string& Name) override;
    void DeleteAllIndexes() override;
    std::string FindIndex(vcl::TStrings& FieldNames, vcl::TStrings& Directions, vcl::TStrings& CaseModes) override;
    // Always 11394 "Error - operation is not supported".
    void FindOrCreateIndex(vcl::TStrings& FieldNames, vcl::TStrings& Directions, vcl::TStrings& CaseModes) override;
    bool IsTemporaryTable() override;
    bool IsMemoryTable() override;

    // ---- Records (VODLocalEngineRecords.cpp) ----

    bool IsRecordExists() override;
    std::int64_t GetRecordCount() override;
    std::uint8_t GetRecordBuffer(TACRGetRecordMode GetRecordMode) override;
    void SetRecNo(std::int64_t RecNo) override;
    std::int64_t GetRecNo() override;
    void InternalInsert() override {}
    void InternalEdit() override;
    void InternalCancel(bool Flag) override;
    void InternalPost(bool IsInsert) override;
    void InternalDelete() override;
    void DeleteVisibleRecords() override;
    void UpdateVisibleRecords(vcl::TStrings& FieldNames, const std::vector<TACRVariant*>& Values, std::int32_t Value,
                              bool Flag) override;
    void DisableRecordBitmap() override;

    // Always 11393 "Error - operation is not supported".
    void ApplyDistinct(vcl::TStrings& List1, vcl::TStrings& List2, vcl::TStrings& List3) override;
    void ApplyProjection(vcl::TStrings& FieldNames, vcl::TStrings& Aliases) override;
    void ActivateFilters(const std::string& FilterText, bool CaseInsensitive, bool PartialCompare) override;
    void DeactivateFilters() override;
    bool Locate(const std::string& KeyFields, const vcl::Variant& KeyValues, bool CaseInsensitive,
                bool PartialKey) override;
    bool FindKey(TACRSearchCondition SearchCondition) override;
    void ResetRange() override;
    void ApplyRange(std::uint8_t* StartKey, std::uint8_t* EndKey, std::int32_t StartFieldCount,
                    std::int32_t EndFieldCount, bool StartExclusive, bool EndExclusive) override;
    // Takes Expression over (a TACRSQLExpression of the SQL engine, or none).
    void SetSQLFilter(TACRExpression* Expression) override;

    TACRStream* InternalCreateBlobStream(bool Flag, std::int32_t FieldNo, TACRBLOBOpenMode OpenMode) override;
    void InternalCloseBLOB(std::int32_t FieldNo) override;
    void ClearBLOBStreams(bool WriteStreamsOnly) override;

    std::int64_t LastAutoincValue(std::int32_t FieldNo) override;
    void SetLastAutoincValue(std::int64_t Value, std::int32_t FieldNo) override;
    void LockTableForRead() override;
    void UnlockTableForRead() override;
    void LockTableS(std::int32_t NativeError) override;
    void UnlockTableS(std::int32_t NativeError) override;
    void LockTableIRW(std::int32_t NativeError) override;
    void UnlockTableIRW(std::int32_t NativeError) override;
    void LockTableRW(std::int32_t NativeError) override;
    void UnlockTableRW(std::int32_t NativeError) override;
    bool TryToLockTableS() override;
    bool TryToUnlockTableS() override;
    bool TryToLockTableIRW() override;
    bool TryToUnlockTableIRW() override;
    bool TryToLockTableRW() override;
    bool TryToUnlockTableRW() override;

    // ---- Saved position (transactions) ----

    void SaveCurrentPosition() override;
    void RestoreSavedPosition() override;
    void FreeSavedPosition();

    // ---- A result read while it is made (VODLocalEngineStream.cpp) ----

    // Serves the rows of this open, still empty temporary table from Stream (borrowed) while
    // a reader steps forward through them: each step writes the stream's next row straight
    // into the reader's record buffer, under the record ID it has as the table's row (its
    // place from 0), and a step from before the first row starts a new pass. Anything else
    // (a step back, a jump, a count, a search, a filter, a change) first fills the table from
    // one whole pass of the stream and then works on the table as usual. So does any change
    // of a table through a local cursor or session of the same thread (VODFillRowStreams):
    // the result keeps the rows its sources had before the change, as a copied result does.
    void StreamRowsFrom(TACRAORowStream& Stream);
    // Fills the table from the stream this cursor reads, when there is one, and lets go of
    // the stream (also when filling fails; the failure passes on). The position stays on
    // the row it was on.
    void FillFromRowStream();
    bool IsStreamingRows() const { return rowStream_ != nullptr; }

    // ---- Helpers ----

    // The session as a local session; none when the session is of another kind.
    TACRLocalSession* GetLocalSession() const;
    // The database object the session is bound to, looked up anew; none when unbound.
    TACRDatabaseData* GetDatabaseData() const;
    std::int32_t GetSessionID() const { return Session ? Session->SessionId : -1; }
    bool SessionInTransaction() const;

    // ---- State ----

    TACRTableData* TableData = nullptr;
    bool TableDataHandedIn = false;
    // Record layout: n (also the offset of the record ID in a record buffer), null bitmap.
    std::int32_t RecordDataLength = 0;
    std::int32_t NullBitmapLength = 0;
    std::int32_t PostResult = 0;
    std::string PostMessage;
    // The engine's native code of the refusal behind PostResult (0 when it had none).
    std::int32_t PostNativeError = 0;
    // The open BLOB streams, owned; absent while the cursor is closed.
    std::unique_ptr<std::vector<TACRCursorBLOBStream>> BLOBStreams;
    bool DesignMode = false;
    bool KeepTemporaryTable = false;
    bool ProjectionInForce = false;
    bool RepairMode = false;

private:
    void FreeFilters();
    void FreeRecordBitmap();
    // After a table object opened and closed this cursor for its own work (emptying,
    // renaming a field, saving): the cursor is closed and holds no definitions.
    void ForgetTableWork();
    // The table object of the open cursor; none raises NativeError "Table not found".
    TACRTableData& OpenTableData(std::int32_t NativeError);
    // Runs a disk-table definition change on a fresh table object, with the transaction
    // check; in-memory and temporary tables use the existing object.
    template <class Body>
    void WithDefinitionTable(std::int32_t TransactionError, std::int32_t NotFoundError, Body&& Run);
    // Drops (frees) the stream at Index of BLOBStreams: through its wrapper when it has one.
    void DropBLOBStream(std::size_t Index);
    // The lock operation of the Lock... family with its texts.
    void RunTableLock(bool (TACRLocalCursor::*Try)(), const char* Mode, bool Unlock, std::int32_t NativeError);

    TACRCursorPosition* SavedPosition = nullptr;
    std::uint8_t* SavedRecordBuffer = nullptr;
    std::int32_t SavedRecordBufferSize = 0;

    // The stream this cursor's rows come from (StreamRowsFrom), or none.
    TACRAORowStream* rowStream_ = nullptr;
    // Rows the current pass handed out; whether it has handed out its last row.
    std::int64_t streamedRows_ = 0;
    bool streamEnded_ = false;
    // The rows read from the stream ahead of the reader, under one hold of the sources'
    // locks: rowsRead_ of them (record data only), the next to hand out at rowsNext_; the
    // stream has no row after them when rowsLast_ is set.
    std::vector<std::uint8_t> rowsAhead_;
    std::int32_t rowsRead_ = 0;
    std::int32_t rowsNext_ = 0;
    bool rowsLast_ = false;
    bool passStarted_ = false;
    // The step GetRecordBuffer answers from the stream, or -1 when the stream cannot serve it.
    int ReadStreamedRecord(TACRGetRecordMode Mode);
    // Reads the next rows of the pass ahead; false when there is none.
    bool ReadRowsAhead();
    // Lets go of the stream without filling the table.
    void DropRowStream();

    // ---- Table repair by copy (VODLocalEngineRepair.cpp) ----
public:
    // Rebuilds this cursor's disk table (the cursor closed, made exclusive, naming the table)
    // by copying every readable record into a new table, which takes the old name in
    // TargetSession's database (none or the own session: in place, the old table replaced).
    // An in-memory or temporary table: true, nothing done. Not exclusive: 11165; inside a
    // transaction of either session: 10838, nothing begun. The table
    // cannot be opened: false, Log unchanged. The new table cannot be made, or the exchange
    // of the tables fails: false, logged, the old table untouched. Read and insert failures
    // are logged and the copy goes on: true. Messages end with CR LF. Both cursors closed.
    bool RepairTable(std::string& Log, TACRBaseSession* TargetSession);
    // Copies every record of this cursor's open table into the open Target (same
    // definitions): forwards, and after a failed read backwards down to where the forward
    // pass stopped; unreadable BLOB values become empty; every failure logged. Target's last
    // autoincrement values continue after the values copied.
    void TryToCopyRecords(TACRLocalCursor& Target, std::string& Log);
};
