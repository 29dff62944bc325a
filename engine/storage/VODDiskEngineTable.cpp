// The disk table object: construction, the per-table files, table and record locks, open
// and close, and the structure operations (create, delete, empty, rename, rename a field,
// indexes and constraints). Record operations, read locks and transactions are in
// VODDiskEngineTableRecords.cpp. See VODDiskEngineTable.h.
#include "VODDiskEngineTable.h"

#include <algorithm>
#include <cstring>

#include "Collation.h"
#include "VODConst.h"
#include "VODConverts.h"
#include "VODBaseEngineScopes.h"
#include "VODComponentServices.h"
#include "VODExcept.h"
#include "VODStreams.h"

// Hook that gives a session's transaction link. It may be unset and may return null; OpenTable
// tests for both before it tells the link that the table was opened.
std::function<TACRTableTransactionLink*(TACRBaseSession& Session)> VODSessionTransactionLink;

namespace {

// Session number for structure work done on behalf of the table itself, so that its page changes
// are applied or cancelled apart from a user session's. It differs from -1, which here means no
// session or no active transaction.
constexpr std::int32_t kSystemSession = -2;

// After a failed creation: every other table a key of Table names takes the action it made
// for the key out again (each master opened exclusively by the creating cursor's session).
// Best effort: a master that cannot be reached keeps an action naming a missing table,
// which only refuses that master's deletes until the action is dropped.
void DropActionsOfMasters(TACRTableData& Table, TACRCursor& Cursor) noexcept {
    // Runs inside CreateTable's catch handler, so the calls that reach a master are wrapped in
    // catch-all blocks and the first failure stays the one that is rethrown. Without a session or
    // an opener no master can be reached at all.
    if (!Table.ConstraintManager || Cursor.Session == nullptr || !VODPartnerCursorOpener) return;
    const TACRConstraintDefs& defs = Table.ConstraintManager->ConstraintDefs;
    for (std::int32_t i = 0; i < defs.GetCount(); ++i) {
        if (defs.GetDef(i)->ConstraintType != ctFK) continue;
        const auto* key = static_cast<const TACRConstraintDefForeignKey*>(defs.GetDef(i));
        const std::string master = key->RelatedTable.Name.str();
        // A key that points at its own table has no other master to visit; the names are compared
        // without regard to case. An empty linked name gives nothing to delete by.
        if (os::UpperCase(master) == os::UpperCase(Table.TableName) || key->LinkedConstraint.Name.str().empty()) continue;
        try {
            std::unique_ptr<TACRCursor> cursor = VODPartnerCursorOpener(*Cursor.Session, master, false);
            // The inner try lets CloseTable below run even when the delete is refused, so the
            // master does not stay open because of it.
            try {
                cursor->DeleteConstraint(key->LinkedConstraint.Name.str(), false, true);
            } catch (...) {
            }
            cursor->CloseTable();
        } catch (...) {
        }
    }
}

}  // namespace

// ---- Life cycle --------------------------------------------------------------------------

TACRDiskTableData::TACRDiskTableData(TACRDiskDatabaseData* ADiskDatabaseData)
    : TACRTableData(ADiskDatabaseData), LockParams(ADiskDatabaseData->LockParams), DiskDatabaseData(ADiskDatabaseData) {
    // MetadataFile is still null here, so this call goes past the early return and creates both
    // file objects.
    BindPageManager();
}

TACRDiskTableData::~TACRDiskTableData() {
    LeaveStatements(true);
    IndexManager.reset();
    RecordManager.reset();
    // SequenceManager is a raw pointer owned by this object, so it is deleted by hand and cleared,
    // here and in FreeManagers.
    delete SequenceManager;
    SequenceManager = nullptr;
    MostUpdatedFile.reset();
    MetadataFile.reset();
}

// Takes up the database's current page manager. The two file objects are built on one page
// manager, so they are replaced together with it. It is called while the table is closed: an open
// table's record manager holds its own copy of the pointer and would stay on the old one.
void TACRDiskTableData::BindPageManager() {
    TACRDiskPageManager* current = DiskDatabaseData->GetDiskPageManager();
    if (current == PageManager && MetadataFile) return;
    PageManager = current;
    MetadataFile = std::make_unique<TACRTableMetadataFile>(PageManager);
    MostUpdatedFile = std::make_unique<TACRTableMostUpdatedFile>(
        PageManager, [this](std::uint32_t PageState) { return IsSynchronizationRequired(PageState); });
}

std::string TACRDiskTableData::DatabaseName() const { return DiskDatabaseData->DatabaseFileName; }

// A cursor without a session works as the system session. OpenTable and CloseTable do not use this
// mapping: they turn a missing session into -1 and raise an error for it.
std::int32_t TACRDiskTableData::SessionOf(const TACRCursor& Cursor) {
    return Cursor.Session != nullptr ? Cursor.Session->SessionId : kSystemSession;
}

bool TACRDiskTableData::InTransaction(const TACRCursor& Cursor) const {
    return Cursor.Session != nullptr && Cursor.Session->GetInTransaction();
}

// The order matters: the record manager keeps a reference to FieldManager's field definitions, so
// it goes first. The field manager also points at the sequence manager, so that pointer is cleared
// as soon as its target is deleted.
void TACRDiskTableData::FreeManagers() {
    RecordManager.reset();
    delete SequenceManager;
    SequenceManager = nullptr;
    if (FieldManager) FieldManager->SequenceManager = nullptr;
    IndexManager.reset();
    ConstraintManager.reset();
    FieldManager.reset();
}

// ---- Slots 0-2 -----------------------------------------------------------------------------

TACRPageManager* TACRDiskTableData::GetPageManager() { return DiskDatabaseData->GetDiskPageManager(); }

std::int32_t TACRDiskTableData::GetTableID() { return TableListItem.TableID; }

// The size is where the last field ends, which relies on disk offsets rising in field order. A
// last field at offset 13 with 4 bytes gives a record of 17 bytes. A table without fields raises
// 10515.
std::int32_t TACRDiskTableData::GetRecordSize() const {
    if (!FieldManager || FieldManager->FieldDefs.GetCount() == 0)
        throw EACRException(10515, ErrorLErrorCreatingTableNoFields);
    const TACRFieldDefs& fields = FieldManager->FieldDefs;
    const TACRFieldDef* last = fields.GetDef(fields.GetCount() - 1);
    return last->DiskOffset + last->DiskSize;
}

// FieldManager must already hold the final field definitions, since the new manager lays out its
// record from them and keeps a reference. OpenedExclusively is copied into the context, so it has
// to be set before this call; a later change does not reach the record manager.
void TACRDiskTableData::CreateRecordManager(std::int32_t PageMapFirstPageNo) {
    RecordManager.reset();
    TACRDiskTableContext context;
    context.PageManager = PageManager;
    context.TableID = TableListItem.TableID;
    context.TableName = TableName;
    context.SyncCallback = [this](std::uint32_t PageState) { return IsSynchronizationRequired(PageState); };
    context.RandomSearchRetryCount = DiskDatabaseData->RandomSearchRetryCount;
    context.OpenedExclusively = OpenedExclusively;
    RecordManager = std::make_unique<TACRDiskRecordManager>(context, FieldManager->FieldDefs, PageMapFirstPageNo);
}

// ---- The per-table files -------------------------------------------------------------------

void TACRDiskTableData::ReadTableMetadata(std::int32_t SessionID) {
    TACRMemoryStream stream;
    MetadataFile->ReadFile(SessionID, TableListItem.MetadataFilePageNo, stream);
    // The database's format version is set before loading, as it is before saving in
    // WriteTableMetadata, so both directions work with the same one.
    FieldManager->FormatVersion = PageManager->DBHeader.Version;
    // Fields and constraints share one stream and are read from wherever the previous load
    // stopped, so this order must match the one in WriteTableMetadata.
    FieldManager->LoadFromStream(stream);
    ConstraintManager->LoadFromStream(stream);
    HasBLOBFields = false;
    for (std::int32_t i = 0; i < FieldManager->FieldDefs.GetCount(); ++i)
        if (IsBLOBFieldType(FieldManager->FieldDefs.GetDef(i)->BaseFieldType)) HasBLOBFields = true;
}

void TACRDiskTableData::WriteTableMetadata(std::int32_t SessionID) {
    FieldManager->FormatVersion = PageManager->DBHeader.Version;
    TACRMemoryStream stream;
    FieldManager->SaveToStream(stream);
    ConstraintManager->SaveToStream(stream);
    // Saving leaves the position at the end of the stream; it is rewound before being handed to
    // the file.
    stream.Seek(std::int64_t{0}, vcl::soBeginning);
    MetadataFile->WriteFile(SessionID, TableListItem.MetadataFilePageNo, stream);
}

// Turns the bytes of the most-updated file into sequences and index definitions, in the order
// SaveMostUpdatedStream writes them. With a Size of 0 both loaders still run, on an empty stream.
void TACRDiskTableData::LoadMostUpdatedStream(const std::uint8_t* Data, std::int32_t Size) {
    TACRMemoryStream stream;
    if (Size > 0) stream.WriteBuffer(Data, Size);
    stream.Seek(std::int64_t{0}, vcl::soBeginning);
    LoadSequencesFromStream(stream);
    IndexManager->LoadFromStream(stream);
    // An open index keeps the definition it was opened with: one whose root moved since
    // (another session created or dropped its tree) is closed and reopened on next use.
    std::vector<std::int32_t> stale;
    // Stale ids are collected first and closed afterwards, because closing an index inside this
    // loop could change the list being walked.
    for (const auto& index : IndexManager->OpenIndexes) {
        if (!index->IndexDef) continue;
        const std::int32_t id = index->IndexDef->ObjectId;
        const auto* def = static_cast<const TACRIndexDef*>(IndexManager->IndexDefs.GetDefByObjectId(id));
        // An index opened with root page 40 whose definition now says 57 is stale, and so is one
        // whose definition is gone. Reading on through the old root would walk a tree that is no
        // longer the index.
        if (def == nullptr || def->RootPageNo != index->IndexDef->RootPageNo) stale.push_back(id);
    }
    for (std::int32_t id : stale) IndexManager->CloseIndex(id);
}

// Returns the counterpart of LoadMostUpdatedStream: sequences first, then indexes. The position is
// rewound before the bytes are copied out, and an empty stream gives an empty vector without a
// read.
std::vector<std::uint8_t> TACRDiskTableData::SaveMostUpdatedStream() {
    TACRMemoryStream stream;
    SaveSequencesToStream(stream);
    IndexManager->SaveToStream(stream);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stream.Size()));
    stream.Seek(std::int64_t{0}, vcl::soBeginning);
    if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return bytes;
}

void TACRDiskTableData::ReadMostUpdatedData(std::int32_t SessionID) {
    MostUpdatedFile->ReadFile(SessionID);
    TACRInternalDBFile& file = MostUpdatedFile->GetFile();
    LoadMostUpdatedStream(file.GetData(), file.GetDataSize());
}

void TACRDiskTableData::WriteMostUpdatedData(std::int32_t SessionID) {
    // The in-memory data is about to differ from what was last read, so it is marked as not
    // current before anything can throw.
    ReadDataCurrent = false;
    const std::vector<std::uint8_t> bytes = SaveMostUpdatedStream();
    TACRInternalDBFile& file = MostUpdatedFile->GetFile();
    // The file's data is cut or grown to exactly the new length, so no tail of a longer earlier
    // version remains. The data pointer is fetched after the resize, which may move the buffer.
    file.ResizeFileData(static_cast<std::int32_t>(bytes.size()));
    if (!bytes.empty()) std::memcpy(file.GetData(), bytes.data(), bytes.size());
    MostUpdatedFile->WriteFile(SessionID);
}

void TACRDiskTableData::ReadTablePFSMapFile(std::int32_t SessionID) { DiskRecordManager()->ReadTablePFSMapFile(SessionID); }

void TACRDiskTableData::WriteTablePFSMapFile(std::int32_t SessionID) {
    ReadDataCurrent = false;
    DiskRecordManager()->WriteTablePFSMapFile(SessionID);
}

// ---- Snapshots -----------------------------------------------------------------------------

std::unique_ptr<TACRTablePFSMapState>& TACRDiskTableData::SnapshotSlot(std::int32_t SessionID) {
    // The session that owns the active transaction has its own snapshot; all others share the
    // committed one. With session 3 in a transaction, session 3 gets TransactionMapState and
    // session 5 gets CommittedMapState.
    return SessionID == FActiveTransactionSessionID ? TransactionMapState : CommittedMapState;
}

void TACRDiskTableData::SaveTablePFSMapFileState(std::int32_t SessionID) {
    std::unique_ptr<TACRTablePFSMapState>& slot = SnapshotSlot(SessionID);
    // Saved after every change inside a transaction: the snapshot's storage is reused.
    if (!slot) slot = std::make_unique<TACRTablePFSMapState>();
    DiskRecordManager()->GetPageMapsManager().SaveStateInto(*slot);
    // The record count travels with the page map, so that a restore brings back both from the same
    // moment.
    slot->RecordCount = RecordCountSnapshot;
}

void TACRDiskTableData::RestoreTablePFSMapFileState(std::int32_t SessionID) {
    ReadDataCurrent = false;
    // A snapshot must have been saved for this session's slot beforehand, since the pointer is
    // dereferenced below without a test.
    const std::unique_ptr<TACRTablePFSMapState>& slot = SnapshotSlot(SessionID);
    DiskRecordManager()->GetPageMapsManager().RestoreState(slot.get());
    RecordCountSnapshot = slot->RecordCount;
}

void TACRDiskTableData::FreeTablePFSMapFileState(std::int32_t SessionID) { SnapshotSlot(SessionID).reset(); }

// ---- Locks -----------------------------------------------------------------------------------

bool TACRDiskTableData::LockTable(std::int32_t SessionID, TACRLockType LockType, const TACRBaseSession* Asking) {
    TACRTableLocksManager* locks = DiskDatabaseData->GetTableLocksManager();
    // The lock manager waits by the parameters the database was opened with; a session that
    // set its own waits by those, so that one whose parameters say "do not wait" is refused
    // at once instead of after the first opener's wait (20000 x 16 ms by default).
    const auto* settings = dynamic_cast<const TACRDatabaseSession*>(Asking);
    bool granted = false;
    if (locks != nullptr && settings != nullptr) {
        const TACRLockParams& own = settings->Database.LockParams;
        // The total wait is computed in 64 bits and capped to 32 when passed on. 20000 retries of
        // 16 ms give 320000 ms; 100000 of 100000 ms would exceed 32 bits and becomes 4294967295.
        // No retries means a wait of 0, while the delay passed on is at least 1.
        const std::uint64_t wait = own.RetryCount > 0 ? std::uint64_t(own.RetryCount) * own.Delay : 0;
        granted = locks->TryToLockTable(TableName, nullptr, LockType, SessionID,
                                        static_cast<std::uint32_t>(std::min<std::uint64_t>(wait, 0xFFFFFFFFu)),
                                        std::max<std::uint32_t>(own.Delay, 1));
    } else if (locks != nullptr) {
        // Reached when Asking is null or is not a database session, since the cast then gives
        // null. The lock manager's own waiting parameters apply.
        granted = locks->TryToLockTable(TableName, nullptr, LockType, SessionID);
    }
    // Every lock that allows a change may change the page map or the most-updated data in
    // memory before the change is applied (or cancelled without moving the state).
    if (granted && LockType != ltS && LockType != ltIS) ReadDataCurrent = false;
    return granted;
}

// Returns 0 when the session holds no write lock on the table, otherwise the release stamp plus 1,
// so that a stamp of 0 still gives a nonzero token. The last positive answer is remembered with
// its stamp and read without a mutex, so repeated calls skip the lock manager's search while the
// stamp stands.
std::uint64_t TACRDiskTableData::GetWriteLockToken(std::int32_t SessionID) {
    TACRTableLocksManager* locks = DiskDatabaseData->GetTableLocksManager();
    if (locks == nullptr) return 0;
    // The stamp is read before HoldsWriteLock is asked. If a release moves it between the two, the
    // remembered stamp is already out of date and the next call asks again.
    const std::uint64_t stamp = locks->GetWriteReleaseStamp();
    const std::uint32_t version = heldWriteVersion_.load(std::memory_order_acquire);
    // An odd version means a writer is between its two version stores, so the remembered fields
    // may be half written; the call then takes the slow path instead of waiting.
    if ((version & 1) == 0) {
        const std::int32_t session = heldWriteSession_.load(std::memory_order_relaxed);
        const std::uint64_t held = heldWriteStamp_.load(std::memory_order_relaxed);
        // The fence keeps the two relaxed loads above from moving past the second read of the
        // version. If that read gives the same even number, session and stamp come from one and
        // the same write.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (heldWriteVersion_.load(std::memory_order_relaxed) == version && session == SessionID && held == stamp)
            return stamp + 1;
    }
    if (!locks->HoldsWriteLock(TableName, SessionID)) return 0;
    // The mutex lets one writer at a time step the version, for example from 4 to 5 while the
    // fields change and to 6 when they are complete. Two writers at once could leave it even over
    // mixed fields.
    std::lock_guard<std::mutex> guard(heldWriteLock_);
    const std::uint32_t next = heldWriteVersion_.load(std::memory_order_relaxed) + 1;
    heldWriteVersion_.store(next, std::memory_order_relaxed);
    // Makes the odd version visible no later than the new fields, so a reader that sees a new
    // field also finds that the version has moved. The release store at the end publishes the
    // finished pair.
    std::atomic_thread_fence(std::memory_order_release);
    heldWriteSession_.store(SessionID, std::memory_order_relaxed);
    heldWriteStamp_.store(stamp, std::memory_order_relaxed);
    heldWriteVersion_.store(next + 1, std::memory_order_release);
    return stamp + 1;
}

bool TACRDiskTableData::UnlockTable(std::int32_t SessionID, TACRLockType LockType) {
    TACRTableLocksManager* locks = DiskDatabaseData->GetTableLocksManager();
    if (locks == nullptr) return false;
    try {
        return locks->UnlockTable(TableName, SessionID, LockType, nullptr, false);
    } catch (const EACRException&) {
        return false;  // the lock was not held: the callers raise their own code
    }
}

bool TACRDiskTableData::TryToLockRecordU(std::int32_t SessionID, const TACRRecordID& RecordID) {
    TACRTableLocksManager* locks = DiskDatabaseData->GetTableLocksManager();
    // Without a lock manager the record counts as not locked, and the caller gets a plain refusal.
    return locks != nullptr && locks->LockRecord(TableName, SessionID, RecordID);
}

bool TACRDiskTableData::TryToUnlockRecordU(std::int32_t SessionID, const TACRRecordID& RecordID) {
    TACRTableLocksManager* locks = DiskDatabaseData->GetTableLocksManager();
    return locks != nullptr && locks->UnlockRecord(TableName, SessionID, RecordID);
}

void TACRDiskTableData::LockTableList(bool Exclusive, std::int32_t NativeError) {
    TACRDiskPageManager* manager = PageManager;
    // The attempt is repeated under LockParams until it succeeds or the time runs out. NativeError
    // is the caller's own code, which tells from the error alone which operation failed to get the
    // list.
    const bool locked =
        manager != nullptr &&
        TryUsingTimeOutWithExclusive([manager](bool AExclusive) { return manager->InternalLockTableList(AExclusive); },
                                     LockParams, Exclusive);
    if (!locked) throw EACRException(NativeError, ErrorLErrorLockingTablesInDatabase, {DatabaseName()});
}

// For the normal path, where a failed unlock is an error in itself. Catch blocks call
// InternalUnlockTableList directly and ignore its result, so that the original exception is the
// one that goes on.
void TACRDiskTableData::UnlockTableList(bool Exclusive, std::int32_t NativeError) {
    if (PageManager == nullptr || !PageManager->InternalUnlockTableList(Exclusive))
        throw EACRException(NativeError, ErrorLErrorUnlockingTablesIn, {DatabaseName()});
}

// Applying comes before flushing, so that the flush covers the pages just applied. ApplyChanges
// takes just the session, so whatever else that session has changed is applied as well.
void TACRDiskTableData::ApplyAndFlush(std::int32_t SessionID) {
    PageManager->ApplyChanges(SessionID);
    PageManager->FlushFileBuffers();
}

// ---- Open and close ----------------------------------------------------------------------

void TACRDiskTableData::InternalOpenTable(std::int32_t SessionID) {
    // The caller must have filled TableListItem, set OpenedExclusively and taken the table lock.
    // Managers are built in the order of their dependencies: sequences before the field manager
    // that points to them, metadata before the record manager that is laid out from it. On failure
    // the managers and snapshots are dropped and the table is closed again.
    IsOpen = true;
    ReadLockCount = 0;
    ReadDataCurrent = false;
    try {
        if (!ConstraintManager) ConstraintManager = std::make_unique<TACRBaseConstraintManager>(this);
        if (!SequenceManager) CreateSequenceManager();
        if (!FieldManager) FieldManager = std::make_unique<TACRBaseFieldManager>(this, SequenceManager);
        // The index manager is made afresh on each opening, so no index opened earlier carries
        // over.
        IndexManager.reset();
        IndexManager = std::make_unique<TACRBaseIndexManager>(this);
        ReadTableMetadata(SessionID);
        MostUpdatedFile->OpenFile(TableListItem.MostUpdatedFilePageNo, OpenedExclusively);
        ReadMostUpdatedData(SessionID);
        CreateRecordManager(TableListItem.PFSMapFilePageNo);
        // These openings load the page map now and keep a snapshot of it to restore from.
        // OpenTable has just set TransactionCount to 0, so on its path this means an exclusive
        // opening.
        if (OpenedExclusively || TransactionCount > 0) {
            ReadTablePFSMapFile(SessionID);
            RecordCountSnapshot = RecordManager->GetRecordCount();
            SaveTablePFSMapFileState(SessionID);
        }
    } catch (...) {
        CommittedMapState.reset();
        TransactionMapState.reset();
        FreeManagers();
        IsOpen = false;
        throw;
    }
}

void TACRDiskTableData::InternalCloseTable(std::int32_t SessionID) {
    ReadDataCurrent = false;
    // The transaction's changes to the most-updated data and the page map live in the managers, so
    // they are written to the session's pages before FreeManagers discards them. The test against
    // -1 matters because CloseTable passes -1 for a cursor without a session, which would
    // otherwise match the value for no transaction.
    if (FActiveTransactionSessionID != -1 && SessionID == FActiveTransactionSessionID && RecordManager) {
        WriteMostUpdatedData(SessionID);
        WriteTablePFSMapFile(SessionID);
        SaveTablePFSMapFileState(SessionID);
    }
    CommittedMapState.reset();
    TransactionMapState.reset();
    LeaveStatements(false);
    FreeManagers();
    IsOpen = false;
}

// The first cursor looks the table up and builds its managers; later ones join the open object.
// The locks are taken in the order list, table, cursor list, and the list lock is given back
// before the table lock is asked for. A failure undoes the steps already taken and passes the
// original exception on.
void TACRDiskTableData::OpenTable(TACRCursor& Cursor) {
    const std::int32_t session = Cursor.Session != nullptr ? Cursor.Session->SessionId : -1;
    if (session < 0) throw EACRException(10669, ErrorLErrorInvalidSessionID, {session});
    if (!IsOpen) {
        BindPageManager();
        LockTableList(false, 10796);
        bool found = false;
        try {
            found = DiskDatabaseData->GetTableItemIfExists(Cursor.TableName, TableListItem);
        } catch (...) {
            PageManager->InternalUnlockTableList(false);
            throw;
        }
        UnlockTableList(false, 10798);
        if (!found) throw EACRException(10797, ErrorLTableDoesNotExistInThe, {Cursor.TableName, DatabaseName()});
        // Set while the table is still closed, because InternalOpenTable and the record manager's
        // context both read it.
        OpenedExclusively = Cursor.Exclusive;
        SetTableName(Cursor.TableName);
    } else if (OpenedExclusively) {
        throw EACRException(10810, ErrorLErrorTableIsAlreadyOpened, {TableName});
    }
    const bool exclusive = Cursor.Exclusive;
    // An exclusive cursor asks for X, others for IS. A table already open in shared mode passes
    // the test above, so it is this lock that refuses an exclusive newcomer, with 10799.
    if (exclusive ? !TryToLockTableX(session, Cursor.Session) : !TryToLockTableIS(session))
        throw EACRException(exclusive ? 10799 : 10800, ErrorLErrorCannotLockTableIn,
                            {std::string(exclusive ? "X" : "IS"), TableName, session});
    auto releaseTableLock = [&] { exclusive ? TryToUnlockTableX(session) : TryToUnlockTableIS(session); };
    const bool inTransaction = InTransaction(Cursor);
    try {
        // The transaction learns of the table before the managers are opened. If the link throws,
        // the cursor list is not locked yet, so the table lock is all there is to give back.
        if (inTransaction && VODSessionTransactionLink)
            if (TACRTableTransactionLink* link = VODSessionTransactionLink(*Cursor.Session))
                link->OpenTableForRead(TableName, exclusive);
    } catch (...) {
        releaseTableLock();
        throw;
    }
    LockCursorList();
    try {
        if (!IsOpen) {
            // A fresh opening starts without transaction state. If the session is already in a
            // transaction, the table joins it after InternalOpenTable, when the managers exist.
            TransactionCount = 0;
            FActiveTransactionSessionID = -1;
            InternalOpenTable(session);
            if (inTransaction) StartTransaction(session);
        }
        TACRTableData::OpenTable(Cursor);
    } catch (...) {
        // The managers are torn down just when no cursor uses them; if the table was open for
        // others, it stays open. An error while closing is dropped in favour of the first one.
        if (IsOpen && Cursors.empty()) {
            try {
                InternalCloseTable(session);
            } catch (...) {
            }
        }
        UnlockCursorList();
        releaseTableLock();
        throw;
    }
    UnlockCursorList();
}

void TACRDiskTableData::CloseTable(TACRCursor& Cursor) {
    if (!IsOpen) return;
    const std::int32_t session = Cursor.Session != nullptr ? Cursor.Session->SessionId : -1;
    LockCursorList();
    try {
        // A cursor that is not attached holds no table lock through this object, so the call
        // returns without unlocking. Closing the same cursor twice therefore does not release a
        // lock of another cursor of the session.
        if (std::find(Cursors.begin(), Cursors.end(), &Cursor) == Cursors.end()) {
            UnlockCursorList();
            return;
        }
        TACRTableData::CloseTable(Cursor);
        // The last cursor to leave takes the managers with it; until then the others go on using
        // them.
        if (Cursors.empty()) InternalCloseTable(session);
    } catch (...) {
        UnlockCursorList();
        throw;
    }
    UnlockCursorList();
    // Checked after the detaching, so a cursor without a session still leaves the list before
    // 10801 is raised.
    if (session < 0) throw EACRException(10801, ErrorLErrorInvalidSessionID, {session});
    const bool exclusive = Cursor.Exclusive;
    if (exclusive ? !TryToUnlockTableX(session) : !TryToUnlockTableIS(session))
        throw EACRException(exclusive ? 10802 : 10803, ErrorLErrorCannotUnlockTable,
                            {std::string(exclusive ? "X" : "IS"), TableName, session});
    if (Cursors.empty() && ReadLockCount > 0)
        throw EACRException(11246, ErrorLUnlockTableWasNotCalled, {ReadLockCount});
}

// ---- Create and delete -------------------------------------------------------------------

void TACRDiskTableData::CreateTable(TACRCursor& Cursor, TACRFieldDefs& FieldDefs, TACRIndexDefs& IndexDefs,
                                    TACRConstraintDefs& ConstraintDefs) {
    // Works in two stages: the list entry and the empty files are made under the exclusive list
    // lock, then the managers fill them with the definitions. Both stages use the system session
    // and nothing is applied until the end, so cancelling that session's changes undoes either
    // one. The checks before them write nothing.
    TACRTableObjectLock guard(*this);
    if (FieldDefs.GetCount() == 0) throw EACRException(10025, ErrorLErrorCreatingTableNoFields);
    CheckFieldDefinitions(FieldDefs);
    CheckIndexDefinitions(IndexDefs);
    CheckConstraintDefinitions(ConstraintDefs);
    if (IsOpen) throw EACRException(10779, ErrorLErrorTableIsInUse, {TableName});
    BindPageManager();
    const std::string name = Cursor.TableName;
    // The name is checked before anything is written.
    TACRTableListItem item{};
    SetTableListItemName(item, name, 40004);

    LockTableList(false, 11503);
    bool exists = false;
    TACRTableListItem existing{};
    try {
        exists = DiskDatabaseData->GetTableItemIfExists(name, existing);
    } catch (...) {
        PageManager->InternalUnlockTableList(false);
        throw;
    }
    UnlockTableList(false, 11504);
    // A table of that name stays whole: a caller that means to replace it deletes it first.
    if (exists) throw EACRException(30394, ErrorGCannotCreateTableTable, {name});

    TACRTableListFile* list = DiskDatabaseData->GetTableListFile();
    LockTableList(true, 10616);
    try {
        SetTableName(name);
        TableListItem = item;
        // The table's number is needed before its files, since each is created under it. The page
        // number each creation returns goes into the entry, which is added to the list last.
        TableListItem.TableID = list->GetNextTableID();
        const std::int32_t id = TableListItem.TableID;
        TableListItem.MetadataFilePageNo = MetadataFile->CreateFile(kSystemSession, id);
        TableListItem.MostUpdatedFilePageNo = MostUpdatedFile->CreateFile(kSystemSession, id);
        TACRTablePFSMapFile mapFile(PageManager, nullptr);
        TableListItem.PFSMapFilePageNo = mapFile.CreateFile(id);
        TACRTableLocksFile locksFile(PageManager, LockParams);
        TableListItem.LocksFilePageNo = locksFile.CreateFile(DiskDatabaseData->MaxSessionCount, id);
        TableListItem.Reserved[536 - 276] = 0;
        TableListItem.TableID = list->CreateTable(TableListItem);
    } catch (...) {
        // The changes are cancelled while the exclusive list lock is still held, so no other
        // session reads the list between the failure and the undoing.
        PageManager->CancelChanges(kSystemSession);
        PageManager->InternalUnlockTableList(true);
        throw;
    }
    UnlockTableList(true, 10617);

    bool actionsMade = false;
    try {
        // The sequence manager comes first, as the field manager works with it, and the record
        // manager follows the field definitions it is laid out from.
        CreateSequenceManager();
        CreateFieldManager(FieldDefs);
        CreateIndexManager(&IndexDefs);
        CreateConstraintManager(ConstraintDefs);
        BuildSequences();
        CreateRecordManager(TableListItem.PFSMapFilePageNo);
        InitCursor(Cursor);
        // The masters of the new keys take (and write) their actions first; the keys then
        // name them.
        if (ConstraintDefs.HasForeignKeys) {
            CheckForeignKeyDefinitionsAndCreateForeignKeyActions(Cursor);
            // Becomes true once the call has returned, so the handler below visits the masters for
            // failures that come after this point.
            actionsMade = true;
        }
        WriteTableMetadata(kSystemSession);
        // WriteMostUpdatedData fills the opened file object, so the new file must be opened before
        // it is written.
        MostUpdatedFile->OpenFile(TableListItem.MostUpdatedFilePageNo, true);
        WriteMostUpdatedData(kSystemSession);
        ApplyAndFlush(kSystemSession);
    } catch (...) {
        // Masters that already wrote an action for the new table lose it again.
        if (actionsMade) DropActionsOfMasters(*this, Cursor);
        // Nothing of the new table was applied yet: dropping session -2's changes frees its
        // files as well, and the entry leaves the list kept in memory.
        FreeManagers();
        // The cleanup has its own catch blocks: a failed DeleteTable must not skip the cancelling
        // and the unlocking, and no cleanup error may replace the exception rethrown below.
        try {
            LockTableList(true, 11501);
            try {
                list->DeleteTable(name);
            } catch (...) {
            }
            PageManager->CancelChanges(kSystemSession);
            UnlockTableList(true, 11502);
        } catch (...) {
        }
        throw;
    }
    // The new table is left closed: IsOpen was not set here, and the managers just served to write
    // the files. A cursor uses the table by calling OpenTable.
    FreeManagers();
}

void TACRDiskTableData::DeleteTable(TACRBaseSession* Session, bool IgnoreForeignKeys, bool) {
    TACRTableObjectLock guard(*this);
    if (IsOpen) throw EACRException(10782, ErrorLErrorTableIsInUse, {TableName});
    BindPageManager();
    LockTableList(false, 10616);
    bool found = false;
    try {
        // The lookup also refreshes TableListItem, whose file page numbers InternalDeleteTable
        // needs, even after the entry itself is gone.
        found = DiskDatabaseData->GetTableItemIfExists(TableName, TableListItem);
    } catch (...) {
        PageManager->InternalUnlockTableList(false);
        throw;
    }
    UnlockTableList(false, 10624);
    if (!found) throw EACRException(10780, ErrorLTableDoesNotExistInThe, {TableName, DatabaseName()});
    InternalDeleteTable(Session, IgnoreForeignKeys, true);
}

// Deletes in two stages, each with its own opening: first the references and the list entry, then
// the pages. LockList is false for a caller that already holds the exclusive list lock.
void TACRDiskTableData::InternalDeleteTable(TACRBaseSession* Session, bool IgnoreForeignKeys, bool LockList) {
    if (!TryToLockTableX(kSystemSession, Session))
        throw EACRException(10783, ErrorLErrorCannotLockTableIn, {std::string("X"), TableName, kSystemSession});
    try {
        // The base DeleteTable needs the managers, above all the constraints, so the table is
        // opened for it. The table is closed again before its entry is removed.
        InternalOpenTable(kSystemSession);
        try {
            TACRTableData::DeleteTable(Session, IgnoreForeignKeys, false);
        } catch (...) {
            InternalCloseTable(kSystemSession);
            throw;
        }
        InternalCloseTable(kSystemSession);
        ApplyAndFlush(kSystemSession);
        if (LockList) LockTableList(true, 10785);
        try {
            DiskDatabaseData->GetTableListFile()->DeleteTable(TableName);
            // The removal of the entry is applied and flushed before a single page is freed, so an
            // interruption from here on cannot leave an entry that points at freed pages.
            ApplyAndFlush(kSystemSession);
        } catch (...) {
            if (LockList) PageManager->InternalUnlockTableList(true);
            throw;
        }
        if (LockList) UnlockTableList(true, 10786);
    } catch (...) {
        TryToUnlockTableX(kSystemSession);
        throw;
    }
    // The lock is given back before the second stage, because that stage deletes the table's locks
    // file.
    if (!TryToUnlockTableX(kSystemSession))
        throw EACRException(10784, ErrorLErrorCannotUnlockTable, {std::string("X"), TableName, kSystemSession});

    // The entry is gone; now the pages. A failure here leaves unreachable pages, never an
    // entry without its files.
    std::exception_ptr failure;
    try {
        InternalOpenTable(kSystemSession);
        if (IndexManager->IndexDefs.GetCount() > 0) IndexManager->DropAllIndexes(kSystemSession);
        // The page map must be in memory for Empty to find the record pages, so it is read first
        // and its own file is deleted after Empty.
        ReadTablePFSMapFile(kSystemSession);
        RecordManager->Empty(kSystemSession);
        TACRTablePFSMapFile mapFile(PageManager, nullptr);
        mapFile.DeleteFile(kSystemSession, TableListItem.PFSMapFilePageNo);
        InternalCloseTable(kSystemSession);
        MetadataFile->DeleteFile(kSystemSession, TableListItem.MetadataFilePageNo);
        MostUpdatedFile->DeleteFile(kSystemSession, TableListItem.MostUpdatedFilePageNo);
        TACRTableLocksFile locksFile(PageManager, LockParams);
        locksFile.DeleteFile(kSystemSession, TableListItem.LocksFilePageNo);
    } catch (...) {
        // The error is kept and not thrown at once, so that the table is closed and the pages
        // freed so far are still applied below before it is rethrown.
        failure = std::current_exception();
        if (IsOpen) {
            try {
                InternalCloseTable(kSystemSession);
            } catch (...) {
            }
        }
    }
    ApplyAndFlush(kSystemSession);
    if (failure) std::rethrow_exception(failure);
}

void TACRDiskTableData::EmptyTable(TACRCursor* Cursor) {
    TACRTableObjectLock guard(*this);
    if (IsOpen) throw EACRException(10785, ErrorLErrorTableIsInUse, {TableName});
    if (Cursor == nullptr) throw EACRException(10785, ErrorLNilPointerOccured);
    if (InTransaction(*Cursor)) throw EACRException(10836, ErrorLCannotPerformThisOperation);
    // The method opens and closes the table through the caller's cursor, which is why it refuses a
    // table that is already open.
    OpenTable(*Cursor);
    try {
        if (ConstraintManager->ConstraintDefs.GetForeignKeysActionsDeleteExists())
            throw EACRException(11493, ErrorLCannotEmptyTableForeign, {TableName});
        const std::int32_t session = SessionOf(*Cursor);
        // Unless IsPrivate holds, the page map is read now, so that Empty works on the table's
        // current pages.
        if (!IsPrivate()) ReadTablePFSMapFile(session);
        try {
            RecordManager->Empty(session);
            EmptyAllIndexes(session);
            WriteMostUpdatedData(session);
            WriteTablePFSMapFile(session);
        } catch (...) {
            // Records, indexes, most-updated data and page map are changed under one session and
            // applied together, so cancelling here leaves the table with its old contents.
            PageManager->CancelChanges(session);
            throw;
        }
        ApplyAndFlush(session);
    } catch (...) {
        try {
            CloseTable(*Cursor);
        } catch (...) {
        }
        throw;
    }
    CloseTable(*Cursor);
}

// ---- Rename ------------------------------------------------------------------------------

void TACRDiskTableData::RenameTable(TACRCursor* Cursor, const std::string& NewName) {
    TACRTableObjectLock guard(*this);
    if (Cursor == nullptr) throw EACRException(11506, ErrorLNilPointerOccured);
    const std::int32_t session = SessionOf(*Cursor);
    // The busy check comes first: a refused rename leaves the table as it was.
    if (IsOpen) throw EACRException(10789, ErrorLErrorTableIsInUse, {TableName});
    BindPageManager();
    const std::string oldName = TableName;
    LockTableList(false, 10790);
    bool newExists = false;
    bool oldExists = false;
    try {
        // The new name is looked up into a throwaway entry, so that TableListItem receives just
        // the old table's entry. Both lookups share one list lock and so see the same list.
        // Renaming a table to its own name finds it there and raises 11490.
        TACRTableListItem other{};
        newExists = DiskDatabaseData->GetTableItemIfExists(NewName, other);
        oldExists = DiskDatabaseData->GetTableItemIfExists(oldName, TableListItem);
    } catch (...) {
        PageManager->InternalUnlockTableList(false);
        throw;
    }
    UnlockTableList(false, 10794);
    if (newExists) throw EACRException(11490, ErrorLCannotRenameTableToTable, {oldName, NewName});
    if (!oldExists) throw EACRException(10791, ErrorLTableDoesNotExistInThe, {oldName, DatabaseName()});
    if (!TryToLockTableX(kSystemSession, Cursor->Session))
        throw EACRException(10792, ErrorLErrorCannotLockTableIn, {std::string("X"), TableName, session});

    // Exclusive only for the rename's own open period.
    OpenedExclusively = true;
    try {
        InternalOpenTable(kSystemSession);
        try {
            TACRTableData::RenameTable(Cursor, NewName);
            WriteMetadataChanges(session);
        } catch (...) {
            InternalCloseTable(kSystemSession);
            throw;
        }
        InternalCloseTable(kSystemSession);
        LockTableList(true, 11507);
        try {
            // From the list change to the unlocking the object must carry the old name, whatever
            // the base rename left in it, since locks are looked up by TableName.
            SetTableName(oldName);
            DiskDatabaseData->GetTableListFile()->RenameTable(oldName, NewName);
            // Pages were changed under two sessions: the cursor's, which wrote the metadata, and
            // the system session. Both are applied while the list is locked.
            PageManager->ApplyChanges(session);
            ApplyAndFlush(kSystemSession);
        } catch (...) {
            PageManager->InternalUnlockTableList(true);
            throw;
        }
        UnlockTableList(true, 11508);
    } catch (...) {
        OpenedExclusively = false;
        SetTableName(oldName);
        TryToUnlockTableX(kSystemSession);
        throw;
    }
    OpenedExclusively = false;
    // The X lock was taken under the old name and UnlockTable passes TableName, so the new name is
    // set after the unlock. For a rename from Orders to Sales, unlocking as Sales would not find
    // the lock.
    SetTableName(oldName);
    const bool unlocked = TryToUnlockTableX(kSystemSession);
    SetTableName(NewName);
    SetTableListItemName(TableListItem, NewName, 40005);
    // Reported last, after the object has its new name, because the rename itself is already on
    // disk.
    if (!unlocked) throw EACRException(10793, ErrorLErrorCannotUnlockTable, {std::string("X"), TableName, session});
}

void TACRDiskTableData::RenameField(TACRCursor* Cursor, const std::string& OldName, const std::string& NewName) {
    TACRTableObjectLock guard(*this);
    // The cursor may be null here, but the table must be open exclusively. The field's name is
    // stored in the metadata file, so that file alone is rewritten.
    if (!IsOpen || !OpenedExclusively) throw EACRException(10804, ErrorLErrorTableIsNotOpenedIn, {TableName});
    if (Cursor != nullptr && InTransaction(*Cursor)) throw EACRException(10837, ErrorLCannotPerformThisOperation);
    const std::int32_t session = Cursor != nullptr ? SessionOf(*Cursor) : kSystemSession;
    TACRTableData::RenameField(Cursor, OldName, NewName);
    WriteTableMetadata(session);
    ApplyAndFlush(session);
}

// ---- Indexes and constraints -------------------------------------------------------------

void TACRDiskTableData::AddIndex(TACRIndexDef& IndexDef, TACRCursor* Cursor) {
    TACRTableObjectLock guard(*this);
    if (Cursor == nullptr || !Cursor->Exclusive) throw EACRException(10609, ErrorLErrorTableIsNotOpenedIn, {TableName});
    // TransactionCount belongs to the table object and not to the cursor, so an open transaction
    // on it refuses the change whichever session began it.
    if (TransactionCount > 0) throw EACRException(10834, ErrorLCannotPerformThisOperation);
    const std::int32_t session = SessionOf(*Cursor);
    LockCursorList();
    try {
        TACRTableData::AddIndex(IndexDef, Cursor);
    } catch (...) {
        UnlockCursorList();
        // Drops the pages of a partly built index tree, so that a later apply for this session
        // does not write them.
        PageManager->CancelChanges(session);
        throw;
    }
    UnlockCursorList();
    // Index definitions are stored in the most-updated file, fields and constraints in the
    // metadata file. Both are written before the single apply, so they reach the disk together
    // with the tree's pages.
    WriteMostUpdatedData(session);
    WriteTableMetadata(session);
    ApplyAndFlush(session);
}

void TACRDiskTableData::DeleteIndex(std::int32_t IndexID, TACRCursor* Cursor) {
    TACRTableObjectLock guard(*this);
    if (Cursor == nullptr || !Cursor->Exclusive) throw EACRException(10610, ErrorLErrorTableIsNotOpenedIn, {TableName});
    if (TransactionCount > 0) throw EACRException(10835, ErrorLCannotPerformThisOperation);
    const std::int32_t session = SessionOf(*Cursor);
    // The cursor list stays locked while the index is removed, so that no cursor joins or leaves
    // meanwhile. It is released before the files are written.
    LockCursorList();
    try {
        TACRTableData::DeleteIndex(IndexID, Cursor);
    } catch (...) {
        UnlockCursorList();
        throw;
    }
    UnlockCursorList();
    WriteMostUpdatedData(session);
    WriteTableMetadata(session);
    ApplyAndFlush(session);
}

void TACRDiskTableData::DeleteAllIndexes(TACRCursor* Cursor) {
    TACRTableObjectLock guard(*this);
    if (Cursor == nullptr || !Cursor->Exclusive) throw EACRException(10611, ErrorLErrorTableIsNotOpenedIn, {TableName});
    const std::int32_t session = SessionOf(*Cursor);
    TACRTableData::DeleteAllIndexes(Cursor);
    WriteMostUpdatedData(session);
    ApplyAndFlush(session);
}

void TACRDiskTableData::AddForeignKey(TACRCursor& Cursor, TACRConstraintDefForeignKey& ForeignKeyDef) {
    TACRTableObjectLock guard(*this);
    // The base method changes the definitions in memory; if it throws, nothing is written. The
    // same order holds in DeleteConstraint and RenameReferenceTableName below.
    TACRTableData::AddForeignKey(Cursor, ForeignKeyDef);
    WriteMetadataChanges(SessionOf(Cursor));
}

void TACRDiskTableData::DeleteConstraint(TACRCursor& Cursor, const std::string& Name, bool IgnoreReferences,
                                         bool KeepPartner) {
    TACRTableObjectLock guard(*this);
    TACRTableData::DeleteConstraint(Cursor, Name, IgnoreReferences, KeepPartner);
    WriteMetadataChanges(SessionOf(Cursor));
}

void TACRDiskTableData::RenameReferenceTableName(TACRCursor& Cursor, const std::string& OldName,
                                                 const std::string& NewName) {
    TACRTableObjectLock guard(*this);
    TACRTableData::RenameReferenceTableName(Cursor, OldName, NewName);
    WriteMetadataChanges(SessionOf(Cursor));
}

// Makes a change to fields or constraints permanent at once. Since ApplyAndFlush covers the whole
// session, other pending page changes of SessionID are written with it.
void TACRDiskTableData::WriteMetadataChanges(std::int32_t SessionID) {
    WriteTableMetadata(SessionID);
    ApplyAndFlush(SessionID);
}

// Disk tables refuse to be loaded from or saved to a stream; both methods throw without touching
// their arguments.
void TACRDiskTableData::LoadTableFromStream(TACRCursor&, vcl::TStream&) {
    throw EACRException(11668, ErrorLErrorOperationIsNotSupported);
}

void TACRDiskTableData::SaveTableToStream(vcl::TStream&, TACRCompressionAlgorithm, std::uint8_t, std::int32_t, bool) {
    throw EACRException(11669, ErrorLErrorOperationIsNotSupported);
}
