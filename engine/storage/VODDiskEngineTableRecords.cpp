// The record side of the disk table object: read protection of other sessions' reads, the
// record changes (insert, edit, post, cancel, delete, bulk delete and update) under write
// protection and record locks, stored BLOB values read into streams, record counts and
// numbers, autoinc values, read locks, the table's part in transactions and the
// synchronisation test of cached pages. See VODDiskEngineTable.h.
//
// Statement atomicity. Outside a transaction every record change is applied at its end;
// when it fails after it began to change pages, everything it did is taken back before the
// error goes on: the session's change set is cancelled, the page map, the most-updated
// data (index roots, sequences) and the record count are restored, and the cursor gets its
// record buffer (with its unwritten BLOB values) and position back. So the next operation
// of the session applies nothing of the failed one.
#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <type_traits>

#include "VODBaseEngineBlobs.h"
#include "VODBaseEngineRecordBuffer.h"
#include "VODConst.h"
#include "VODConverts.h"
#include "VODDiskEngineTable.h"
#include "VODBaseEngineScopes.h"
#include "VODExcept.h"
#include "VODMemory.h"
#include "VODTempStreams.h"

namespace {

// Bits of RecordsPerPage: the position of its highest set bit among bits 0-15, from 1.
std::int32_t SignificantBits(std::int32_t RecordsPerPage) {
    std::int32_t d = 0;
    for (std::int32_t bit = 0; bit < 16; ++bit)
        if (RecordsPerPage & (1 << bit)) d = bit + 1;
    return d;
}

// Points the record manager at the varchar fields a cursor's reads leave out, for the
// reads the table object makes for that cursor under its exclusion, and back at what it
// pointed at before when they end.
class TUnreadValuesScope {
public:
    TUnreadValuesScope(TACRDiskRecordManager* Manager, const TACRCursor& Cursor)
        : manager_(Manager), saved_(Manager ? Manager->UnreadVarcharFields : nullptr) {
        if (manager_)
            manager_->UnreadVarcharFields =
                Cursor.UnreadVarcharFields.empty() ? nullptr : &Cursor.UnreadVarcharFields;
    }
    ~TUnreadValuesScope() {
        if (manager_) manager_->UnreadVarcharFields = saved_;
    }
    TUnreadValuesScope(const TUnreadValuesScope&) = delete;
    TUnreadValuesScope& operator=(const TUnreadValuesScope&) = delete;

private:
    TACRDiskRecordManager* manager_;
    const std::vector<bool>* saved_;
};

// Points the record manager at a cursor's read-ahead for the one step the table object
// makes for that cursor under its exclusion, and back at what it pointed at before.
class TReadAheadScope {
public:
    TReadAheadScope(TACRDiskRecordManager* Manager, TACRReadAhead* Ahead)
        : manager_(Manager), saved_(Manager ? Manager->ReadAhead : nullptr) {
        if (manager_) manager_->ReadAhead = Ahead;
    }
    ~TReadAheadScope() {
        if (manager_) manager_->ReadAhead = saved_;
    }
    TReadAheadScope(const TReadAheadScope&) = delete;
    TReadAheadScope& operator=(const TReadAheadScope&) = delete;

private:
    TACRDiskRecordManager* manager_;
    TACRReadAhead* saved_;
};

bool SameRecord(const TACRRecordID& A, const TACRRecordID& B) {
    return A.PageNo == B.PageNo && A.PageItemNo == B.PageItemNo;
}

}  // namespace

// ---- Statement atomicity -------------------------------------------------------------------

struct TACRDiskTableData::TTableSnapshot {
    std::unique_ptr<TACRTablePFSMapState> Map;
    std::int64_t RecordCount = 0;
    std::vector<std::uint8_t> MostUpdated;
};

namespace {

// The statement a session runs outside a transaction on one disk database. Depth counts
// the record changes inside it (the outermost and those its foreign-key actions make);
// Tables holds, per touched table, its state before the statement's first change there;
// HeldRW the tables whose RW lock a nested change took and keeps until the statement ends
// (the changes are not applied before then, so no other writer may come in between);
// Failure a nested change's failure that someone on the way swallowed.
struct TSessionStatement {
    std::int32_t Depth = 0;
    std::vector<std::pair<TACRDiskTableData*, std::unique_ptr<TACRDiskTableData::TTableSnapshot>>> Tables;
    std::vector<TACRDiskTableData*> HeldRW;
    std::exception_ptr Failure;
};

using TStatementKey = std::pair<const TACRDiskDatabaseData*, std::int32_t>;

std::mutex& StatementsLock() {
    static std::mutex lock;
    return lock;
}
std::map<TStatementKey, TSessionStatement>& Statements() {
    static std::map<TStatementKey, TSessionStatement> statements;
    return statements;
}

}  // namespace

std::unique_ptr<TACRDiskTableData::TTableSnapshot> TACRDiskTableData::TakeSnapshot() {
    auto snapshot = std::make_unique<TTableSnapshot>();
    snapshot->Map = DiskRecordManager()->GetPageMapsManager().SaveState();
    snapshot->RecordCount = RecordCountSnapshot;
    snapshot->MostUpdated = SaveMostUpdatedStream();
    return snapshot;
}

void TACRDiskTableData::RestoreSnapshot(TTableSnapshot& Snapshot) noexcept {
    if (!RecordManager || !IndexManager) return;
    ReadDataCurrent = false;
    try {
        TACRTableObjectLock guard(*this);
        DiskRecordManager()->GetPageMapsManager().RestoreState(Snapshot.Map.get());
        RecordCountSnapshot = Snapshot.RecordCount;
        // The cached most-updated data may hold what the statement wrote; read it afresh
        // from the saved bytes, and let the file object read the file again next time.
        MostUpdatedFile->OpenFile(TableListItem.MostUpdatedFilePageNo, OpenedExclusively);
        LoadMostUpdatedStream(Snapshot.MostUpdated.data(), static_cast<std::int32_t>(Snapshot.MostUpdated.size()));
        // Open indexes may hold nodes of cancelled pages.
        while (!IndexManager->OpenIndexes.empty())
            IndexManager->CloseIndex(IndexManager->OpenIndexes.back()->IndexDef->ObjectId);
    } catch (...) {
    }
}

void TACRDiskTableData::LeaveStatements(bool Destroyed) noexcept {
    std::lock_guard<std::mutex> lock(StatementsLock());
    for (auto& [key, statement] : Statements()) {
        auto& tables = statement.Tables;
        tables.erase(std::remove_if(tables.begin(), tables.end(), [&](const auto& entry) { return entry.first == this; }),
                     tables.end());
        if (Destroyed)
            statement.HeldRW.erase(std::remove(statement.HeldRW.begin(), statement.HeldRW.end(), this),
                                   statement.HeldRW.end());
    }
}

// One record change's part in its session's statement. Made before the change's first page
// change (only outside a transaction); Succeed or Fail ends it.
class TACRDiskTableData::TStatement {
public:
    TStatement(TACRDiskTableData& Table, TACRCursor& Cursor)
        : table_(Table), cursor_(Cursor), key_(Table.DiskDatabaseData, SessionOf(Cursor)) {
        SaveCursor();
        try {
            std::unique_ptr<TTableSnapshot> snapshot;
            {
                std::lock_guard<std::mutex> lock(StatementsLock());
                const auto found = Statements().find(key_);
                const bool known =
                    found != Statements().end() &&
                    std::any_of(found->second.Tables.begin(), found->second.Tables.end(),
                                [&](const auto& entry) { return entry.first == &table_; });
                if (known) {
                    ++found->second.Depth;
                    outermost_ = false;
                    return;
                }
            }
            // The first change of this table in the statement: its state before it.
            snapshot = table_.TakeSnapshot();
            std::lock_guard<std::mutex> lock(StatementsLock());
            TSessionStatement& statement = Statements()[key_];
            outermost_ = statement.Depth == 0;
            ++statement.Depth;
            statement.Tables.emplace_back(&table_, std::move(snapshot));
        } catch (...) {
            ReleaseDuplicates();
            throw;
        }
    }
    ~TStatement() {
        if (!done_) Fail();
    }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    // The change is complete. The outermost applies the session's change set; when that
    // fails, or a nested change failed on the way, everything is undone and the error raised.
    void Succeed() {
        done_ = true;
        ReleaseDuplicates();
        if (!outermost_) {
            Leave(false);
            return;
        }
        std::exception_ptr failure;
        {
            std::lock_guard<std::mutex> lock(StatementsLock());
            failure = Statements()[key_].Failure;
        }
        if (!failure) {
            try {
                table_.PageManager->ApplyChanges(key_.second);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (failure) {
            RestoreCursor();
            Leave(true);
            std::rethrow_exception(failure);
        }
        Leave(false);
    }

    // The change failed: the cursor gets its record and position back; the outermost
    // cancels the session's change set and puts every touched table back.
    void Fail() noexcept {
        done_ = true;
        RestoreCursor();
        if (!outermost_) {
            std::lock_guard<std::mutex> lock(StatementsLock());
            TSessionStatement& statement = Statements()[key_];
            if (!statement.Failure) statement.Failure = std::current_exception();
        }
        Leave(!outermost_ ? false : true);
    }

private:
    void SaveCursor() {
        recordId_ = cursor_.CurrentRecordId;
        bof_ = cursor_.IsBOF;
        eof_ = cursor_.IsEOF;
        if (cursor_.CurrentRecordBuffer == nullptr) return;
        const std::int32_t size = table_.GetRecordBufferSize();
        record_.assign(cursor_.CurrentRecordBuffer, cursor_.CurrentRecordBuffer + size);
        if (!table_.HasBLOBFields) return;
        // Unwritten BLOB values the change may free: the saved record holds duplicates.
        const TACRFieldDefs& fields = table_.FieldManager->FieldDefs;
        for (std::int32_t i = 0; i < fields.GetCount(); ++i) {
            const TACRFieldDef& def = *fields.GetDef(i);
            if (!IsBLOBFieldType(def.BaseFieldType) || CheckNullFlag(i, record_.data()) ||
                !IsBLOBModified(record_.data(), def))
                continue;
            std::vector<std::uint8_t> copy = TACRBLOBValueRegistry::Find(VODGetBLOBHandle(record_.data(), def));
            const std::uint32_t handle = TACRBLOBValueRegistry::Register(std::move(copy));
            duplicates_.push_back(handle);
            std::memcpy(record_.data() + def.MemoryOffset, &handle, 4);
        }
    }
    void RestoreCursor() noexcept {
        if (cursor_.CurrentRecordBuffer != nullptr && !record_.empty()) {
            try {
                table_.ClearTemporaryBLOBValues(cursor_);
            } catch (...) {
            }
            std::memcpy(cursor_.CurrentRecordBuffer, record_.data(), record_.size());
            duplicates_.clear();  // the cursor owns them now
        }
        cursor_.CurrentRecordId = recordId_;
        cursor_.IsBOF = bof_;
        cursor_.IsEOF = eof_;
    }
    void ReleaseDuplicates() noexcept {
        for (std::uint32_t handle : duplicates_) {
            try {
                TACRBLOBValueRegistry::Release(handle);
            } catch (...) {
            }
        }
        duplicates_.clear();
    }
    // Leaves the statement; the outermost ends it: with Undo the session's change set is
    // cancelled and every touched table put back, then the RW locks of nested changes go.
    void Leave(bool Undo) noexcept {
        TSessionStatement ended;
        {
            std::lock_guard<std::mutex> lock(StatementsLock());
            auto found = Statements().find(key_);
            if (found == Statements().end()) return;
            if (--found->second.Depth > 0) return;
            ended = std::move(found->second);
            Statements().erase(found);
        }
        if (Undo) {
            try {
                table_.PageManager->CancelChanges(key_.second);
            } catch (...) {
            }
            for (auto& [table, snapshot] : ended.Tables) table->RestoreSnapshot(*snapshot);
        }
        for (TACRDiskTableData* table : ended.HeldRW) {
            try {
                table->TryToUnlockTableRW(key_.second);
            } catch (...) {
            }
        }
    }

    TACRDiskTableData& table_;
    TACRCursor& cursor_;
    TStatementKey key_;
    bool outermost_ = true;
    bool done_ = false;
    std::vector<std::uint8_t> record_;
    std::vector<std::uint32_t> duplicates_;
    TACRRecordID recordId_{-1, 0};
    bool bof_ = false;
    bool eof_ = false;
};

// ---- Write protection ----------------------------------------------------------------------

void TACRDiskTableData::BeginWrite(TACRCursor& Cursor, std::int32_t LockCode) {
    const std::int32_t session = SessionOf(Cursor);
    if (InTransaction(Cursor)) {
        if (VODSessionTransactionLink)
            if (TACRTableTransactionLink* link = VODSessionTransactionLink(*Cursor.Session))
                link->StartTableModification(TableName);
        return;
    }
    if (!TryToLockTableRW(session))
        throw EACRException(LockCode, ErrorLErrorCannotLockTableIn, {std::string("RW"), TableName, session});
}

void TACRDiskTableData::EndWrite(TACRCursor& Cursor, std::int32_t UnlockCode, bool Raise) {
    if (InTransaction(Cursor)) return;
    const std::int32_t session = SessionOf(Cursor);
    {
        // Inside a statement of the session the change is not applied yet: the RW lock stays
        // until the statement ends.
        std::lock_guard<std::mutex> lock(StatementsLock());
        const auto found = Statements().find(TStatementKey(DiskDatabaseData, session));
        if (found != Statements().end() && found->second.Depth > 0) {
            found->second.HeldRW.push_back(this);
            return;
        }
    }
    if (!TryToUnlockTableRW(session) && Raise)
        throw EACRException(UnlockCode, ErrorLErrorCannotUnlockTable, {std::string("RW"), TableName, session});
}

void TACRDiskTableData::SavePageMapAfterChange(std::int32_t SessionID) {
    if (TransactionCount == 0)
        WriteTablePFSMapFile(SessionID);
    else if (!OpenedExclusively)
        SaveTablePFSMapFileState(SessionID);
}

TACRGetRecordResult TACRDiskTableData::StepInCursorOrder(TACRCursor& Cursor, TACRGetRecordMode Mode,
                                                         std::uint8_t* Buffer, TACRRecordID& RecordID) {
    TACRNavigationInfo info;
    info.SessionID = SessionOf(Cursor);
    info.GetRecordMode = Mode;
    info.IndexID = Cursor.CurrentIndexId;
    info.RecordID = Cursor.CurrentRecordId;
    info.RecordBuffer = Buffer;
    if (info.IndexID != -1 && IndexManager)
        IndexManager->GetRecordBuffer(info.SessionID, info);
    else
        RecordManager->GetRecordBuffer(info);
    RecordID = info.RecordID;
    return info.GetRecordResult;
}

// ---- Record IDs ----------------------------------------------------------------------------

std::int64_t TACRDiskTableData::GetBitmapRecNoByRecordID(const TACRRecordID& RecordID) {
    if (!RecordManager) throw EACRException(10560, ErrorLNilPointerOccured);
    const std::int32_t d = SignificantBits(DiskRecordManager()->GetRecordsPerPage());
    const std::int64_t mask = (std::int64_t{1} << d) - 1;
    // In 64 bits: page numbers of large files would run out of a 32-bit number.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(RecordID.PageNo)) << d) |
           (static_cast<std::int64_t>(RecordID.PageItemNo) & mask);
}

TACRRecordID TACRDiskTableData::GetRecordIDByBitmapRecNo(std::int64_t RecNo) {
    if (!RecordManager) throw EACRException(10560, ErrorLNilPointerOccured);
    const std::int32_t d = SignificantBits(DiskRecordManager()->GetRecordsPerPage());
    const std::int64_t mask = (std::int64_t{1} << d) - 1;
    TACRRecordID id;
    id.PageNo = static_cast<std::int32_t>(RecNo >> d);
    id.PageItemNo = static_cast<std::uint16_t>(RecNo & mask);
    return id;
}

int TACRDiskTableData::CompareRecordID(const TACRRecordID& A, const TACRRecordID& B) {
    if (A.PageNo == B.PageNo && A.PageItemNo == B.PageItemNo) return 0;
    if (A.PageNo > B.PageNo || (A.PageNo == B.PageNo && A.PageItemNo > B.PageItemNo)) return 1;
    return -1;
}

// ---- Read protection -----------------------------------------------------------------------

bool TACRDiskTableData::FindRecord(TACRCursor& Cursor, TACRExpression* Expression, TACRScanSearchCondition* Condition,
                                   bool FromBeginning, bool Forward, TACRRecordID& FoundRecordID,
                                   TACRRecordBitmap* Bitmap, bool TableLocked, bool AnyRecord) {
    if (TableLocked)
        return TACRTableData::FindRecord(Cursor, Expression, Condition, FromBeginning, Forward, FoundRecordID, Bitmap,
                                         true, AnyRecord);
    const std::int32_t session = SessionOf(Cursor);
    const bool protect = !IsPrivate() && ReadLockCount == 0;
    if (protect) LockTableForRead(session);
    bool result = false;
    try {
        TACRTableObjectLock guard(*this);
        TUnreadValuesScope unread(DiskRecordManager(), Cursor);
        if (TransactionCount > 0 && !OpenedExclusively) RestoreTablePFSMapFileState(session);
        result = TACRTableData::FindRecord(Cursor, Expression, Condition, FromBeginning, Forward, FoundRecordID, Bitmap,
                                           true, AnyRecord);
    } catch (...) {
        if (protect) UnlockTableForRead(session);
        throw;
    }
    if (protect) UnlockTableForRead(session);
    return result;
}

bool TACRDiskTableData::MayReadAhead(const TACRCursor& Cursor) const {
    // Only a forward walk in file order over everything, while a statement's read lock (or a
    // private table) keeps the view of the file fixed; a read lock taken and given back for
    // each step asks the file for changes every time.
    return Cursor.CurrentIndexId == -1 && !Cursor.IsViewRestricted() && !RepairReading &&
           (IsPrivate() || ReadLockCount > 0);
}

bool TACRDiskTableData::TakeReadAhead(TACRCursor& Cursor) {
    TACRReadAhead& ahead = Cursor.ReadAhead;
    if (!ahead.HasMore()) return false;
    if (ahead.Owner != RecordManager.get() || !MayReadAhead(Cursor) || Cursor.IsBOF || Cursor.IsEOF ||
        !SameRecord(Cursor.CurrentRecordId, ahead.Current) || Cursor.UnreadVarcharFields != ahead.Unread) {
        ahead.Clear();
        return false;
    }
    if (PageManager->GetChangeStamp() != ahead.StorageStamp) {
        // Something was written while the walk went on: it reads record by record from now on.
        ahead.Off = true;
        ahead.Clear();
        return false;
    }
    const auto size = static_cast<std::size_t>(ahead.RecordSize);
    std::memcpy(Cursor.CurrentRecordBuffer, ahead.Records.data() + ahead.Next * size, size);
    Cursor.CurrentRecordId = {ahead.PageNo, ahead.Slots[ahead.Next]};
    ahead.Current = Cursor.CurrentRecordId;
    ++ahead.Next;
    return true;
}

TACRGetRecordResult TACRDiskTableData::GetRecordBuffer(TACRCursor& Cursor, TACRGetRecordMode GetRecordMode) {
    if (GetRecordMode == grmNext && TakeReadAhead(Cursor)) return grrOK;
    const std::int32_t session = SessionOf(Cursor);
    const bool protect = !IsPrivate() && ReadLockCount == 0;
    if (protect) LockTableForRead(session);
    TACRGetRecordResult result = grrError;
    try {
        TACRTableObjectLock guard(*this);
        TUnreadValuesScope unread(DiskRecordManager(), Cursor);
        // Only a cursor that walks reads ahead: its step goes on from where its last forward
        // step left it. A single step (after an insert, say) reads just its record.
        const bool forward = GetRecordMode == grmNext && MayReadAhead(Cursor);
        const bool walking = forward && !Cursor.IsBOF && !Cursor.IsEOF && Cursor.ReadAhead.Current.PageNo >= 0 &&
                             SameRecord(Cursor.CurrentRecordId, Cursor.ReadAhead.Current);
        TReadAheadScope ahead(DiskRecordManager(), walking ? &Cursor.ReadAhead : nullptr);
        if (TransactionCount > 0 && !OpenedExclusively) RestoreTablePFSMapFileState(session);
        result = TACRTableData::GetRecordBuffer(Cursor, GetRecordMode);
        if (forward) Cursor.ReadAhead.Current = result == grrOK ? Cursor.CurrentRecordId : TACRRecordID{-1, 0};
        RepairReading = false;
    } catch (...) {
        RepairReading = false;
        if (protect) UnlockTableForRead(session);
        throw;
    }
    if (protect) UnlockTableForRead(session);
    return result;
}

template <class Body>
auto TACRDiskTableData::UnderTableLockS(TACRCursor& Cursor, bool CheckView, std::int32_t LockCode,
                                        std::int32_t UnlockCode, Body&& Body_) -> decltype(Body_()) {
    const std::int32_t session = SessionOf(Cursor);
    const bool viewOpen = !CheckView || !Cursor.IsViewRestricted();
    const bool protect = CheckView ? !IsPrivate() && viewOpen : !IsPrivate() && ReadLockCount == 0;
    if (protect && !TryToLockTableS(session))
        throw EACRException(LockCode, ErrorLErrorCannotLockTableIn, {std::string("S"), TableName, session});
    auto release = [&](bool Raise) {
        if (protect && !TryToUnlockTableS(session) && Raise)
            throw EACRException(UnlockCode, ErrorLErrorCannotUnlockTable, {std::string("S"), TableName, session});
    };
    auto prepare = [&] {
        if (protect) ReadTablePFSMapFile(session);
        if (viewOpen && TransactionCount > 0 && !OpenedExclusively) RestoreTablePFSMapFileState(session);
    };
    using TResult = decltype(Body_());
    if constexpr (std::is_void_v<TResult>) {
        try {
            TACRTableObjectLock guard(*this);
            prepare();
            Body_();
        } catch (...) {
            release(false);
            throw;
        }
        release(true);
    } else {
        std::optional<TResult> result;
        try {
            TACRTableObjectLock guard(*this);
            prepare();
            result.emplace(Body_());
        } catch (...) {
            release(false);
            throw;
        }
        release(true);
        return *result;
    }
}

bool TACRDiskTableData::IsRecordExists(TACRCursor& Cursor) {
    return UnderTableLockS(Cursor, false, 11281, 11282, [&] { return TACRTableData::IsRecordExists(Cursor); });
}

std::int64_t TACRDiskTableData::GetRecordCount(TACRCursor& Cursor, bool TableLocked) {
    if (TableLocked) return TACRTableData::GetRecordCount(Cursor, true);
    return UnderTableLockS(Cursor, false, 10589, 10590, [&] { return TACRTableData::GetRecordCount(Cursor, true); });
}

void TACRDiskTableData::SetRecNo(TACRCursor& Cursor, std::int64_t RecNo) {
    UnderTableLockS(Cursor, true, 10591, 10592, [&] { TACRTableData::SetRecNo(Cursor, RecNo); });
}

std::int64_t TACRDiskTableData::GetRecNo(TACRCursor& Cursor) {
    return UnderTableLockS(Cursor, true, 10593, 10594, [&] { return TACRTableData::GetRecNo(Cursor); });
}

// ---- Read locks ------------------------------------------------------------------------------

void TACRDiskTableData::LockTableForRead(std::int32_t SessionID) {
    if (!TryToLockTableS(SessionID))
        throw EACRException(11699, ErrorLErrorCannotLockTableIn, {std::string("S"), TableName, SessionID});
    LockLockForReadVariables();
    try {
        if (ReadLockCount == 0) {
            if (TransactionCount == 0) {
                // The state is asked of the file itself, so a commit by another program is
                // seen as surely as one by another session of this one.
                const std::uint32_t state = PageManager->GetState();
                if (!ReadDataCurrent || state != ReadDataState) {
                    ReadDataCurrent = false;
                    TACRTableObjectLock guard(*this);
                    ReadTablePFSMapFile(SessionID);
                    ReadMostUpdatedData(SessionID);
                    RecordCountSnapshot = InternalGetRecordCount();
                    ReadDataState = state;
                    ReadDataCurrent = true;
                }
            } else {
                ReadDataCurrent = false;
            }
            // Pages read under another state are checked again when next taken; what was
            // read ahead of them is given up now.
            const std::uint32_t lockState = PageManager->GetState();
            if (lockState != ReadLockState) PageManager->NoteChange();
            ReadLockState = lockState;
        }
        TACRTableData::LockTableForRead(SessionID);
    } catch (...) {
        UnlockLockForReadVariables();
        TryToUnlockTableS(SessionID);
        throw;
    }
    UnlockLockForReadVariables();
}

void TACRDiskTableData::UnlockTableForRead(std::int32_t SessionID) {
    if (!TryToUnlockTableS(SessionID))
        throw EACRException(11700, ErrorLErrorCannotUnlockTable, {std::string("S"), TableName, SessionID});
    LockLockForReadVariables();
    TACRTableData::UnlockTableForRead(SessionID);
    if (ReadLockCount < 0) ReadLockCount = 0;
    UnlockLockForReadVariables();
}

// ---- Counts and numbers ----------------------------------------------------------------------

std::int64_t TACRDiskTableData::InternalGetRecordCount() {
    if (!RecordManager) throw EACRException(10560, ErrorLNilPointerOccured);
    if (IsPrivate() || ReadLockCount != 0) return RecordCountSnapshot;
    return RecordManager->GetRecordCount();
}

void TACRDiskTableData::InternalSetRecNo(TACRCursor& Cursor, std::int64_t RecNo) {
    if (!RecordManager) throw EACRException(10566, ErrorLNilPointerOccured);
    const TACRRecordID id = DiskRecordManager()->GetRecordIDByRecNo(RecNo, SessionOf(Cursor));
    if (id.PageNo == -1) throw EACRException(10580, ErrorLErrorCannotSetRecNoTableName, {RecNo, TableName});
    Cursor.CurrentRecordId = id;
}

std::int64_t TACRDiskTableData::InternalGetRecNo(TACRCursor& Cursor) {
    if (!RecordManager) throw EACRException(10567, ErrorLNilPointerOccured);
    return DiskRecordManager()->GetRecNoByRecordID(Cursor.CurrentRecordId, SessionOf(Cursor));
}

// ---- Autoinc values --------------------------------------------------------------------------

std::int64_t TACRDiskTableData::LastAutoincValue(std::int32_t FieldNo, TACRBaseSession* Session) {
    if (!FieldManager || FieldNo < 0 || FieldNo >= FieldManager->FieldDefs.GetCount())
        throw EACRException(10568, ErrorLFieldNumberNotFound, {FieldNo});
    if (Session == nullptr) throw EACRException(10568, ErrorLNilPointerOccured);
    const std::int32_t session = Session->SessionId;
    if (!TryToLockTableS(session))
        throw EACRException(10569, ErrorLErrorCannotLockTableIn, {std::string("S"), TableName, session});
    std::int64_t value = 0;
    try {
        TACRTableObjectLock guard(*this);
        // Inside a transaction (or held exclusively) the sequences and index roots in memory
        // are newer than the stored ones: reading those would lose the transaction's.
        if (!IsPrivate()) ReadMostUpdatedData(session);
        value = SequenceManager->GetLastVal(*Session, FieldManager->FieldDefs.GetDef(FieldNo)->AutoincSequenceObjectId);
    } catch (...) {
        TryToUnlockTableS(session);
        throw;
    }
    if (!TryToUnlockTableS(session))
        throw EACRException(10570, ErrorLErrorCannotUnlockTable, {std::string("S"), TableName, session});
    return value;
}

void TACRDiskTableData::SetLastAutoincValue(std::int64_t Value, std::int32_t FieldNo, TACRCursor* Cursor) {
    if (!FieldManager || FieldNo < 0 || FieldNo >= FieldManager->FieldDefs.GetCount())
        throw EACRException(10584, ErrorLFieldNumberNotFound, {FieldNo});
    if (Cursor == nullptr) throw EACRException(10584, ErrorLNilPointerOccured);
    const std::int32_t session = SessionOf(*Cursor);
    if (!TryToLockTableRW(session))
        throw EACRException(10586, ErrorLErrorCannotLockTableIn, {std::string("RW"), TableName, session});
    try {
        TACRTableObjectLock guard(*this);
        if (!IsPrivate()) ReadMostUpdatedData(session);
        SequenceManager->GetSequenceDef(FieldManager->FieldDefs.GetDef(FieldNo)->AutoincSequenceObjectId)->CurrentValue =
            Value;
        WriteMostUpdatedData(session);
        if (!InTransaction(*Cursor)) PageManager->ApplyChanges(session);
    } catch (...) {
        TryToUnlockTableRW(session);
        throw;
    }
    if (!TryToUnlockTableRW(session))
        throw EACRException(10585, ErrorLErrorCannotUnlockTable, {std::string("RW"), TableName, session});
}

// ---- Checks and defaults ---------------------------------------------------------------------

void TACRDiskTableData::CheckConstraints(TACRCursor* Cursor, std::int32_t SessionID, const std::uint8_t* NewRecord,
                                         const std::uint8_t* OldRecord, bool IsInsert, const TACRRecordID& RecordID,
                                         bool SkipForeignKeys) {
    if (!ConstraintManager || ConstraintManager->NoConstraints) return;
    // A session that holds a write lock on the table (a transaction that changes it, or a
    // statement's change) already keeps every other writer, and DROP and ALTER, off it:
    // the S lock would add nothing.
    if (GetWriteLockToken(SessionID) != 0) {
        TACRTableObjectLock guard(*this);
        if (!IsPrivate()) ReadTablePFSMapFile(SessionID);
        TACRTableData::CheckConstraints(Cursor, SessionID, NewRecord, OldRecord, IsInsert, RecordID, SkipForeignKeys);
        return;
    }
    if (!TryToLockTableS(SessionID))
        throw EACRException(10832, ErrorLErrorCannotLockTableIn, {std::string("S"), TableName, SessionID});
    try {
        TACRTableObjectLock guard(*this);
        if (!IsPrivate()) ReadTablePFSMapFile(SessionID);
        TACRTableData::CheckConstraints(Cursor, SessionID, NewRecord, OldRecord, IsInsert, RecordID, SkipForeignKeys);
    } catch (...) {
        TryToUnlockTableS(SessionID);
        throw;
    }
    if (!TryToUnlockTableS(SessionID))
        throw EACRException(10833, ErrorLErrorCannotUnlockTable, {std::string("S"), TableName, SessionID});
}

void TACRDiskTableData::ApplyDefaultValuesToRecordBuffer(TACRCursor& Cursor, std::uint8_t* RecordBuffer,
                                                         bool FillAutoinc) {
    if (SequenceManager == nullptr || SequenceManager->SequenceDefs.GetCount() == 0) {
        TACRTableData::ApplyDefaultValuesToRecordBuffer(Cursor, RecordBuffer, FillAutoinc);
        return;
    }
    const std::int32_t session = SessionOf(Cursor);
    if (!TryToLockTableRW(session))
        throw EACRException(10550, ErrorLErrorCannotLockTableIn, {std::string("RW"), TableName, session});
    try {
        TACRTableObjectLock guard(*this);
        if (!IsPrivate()) ReadMostUpdatedData(session);
        TACRTableData::ApplyDefaultValuesToRecordBuffer(Cursor, RecordBuffer, FillAutoinc);
        if (TransactionCount == 0) WriteMostUpdatedData(session);
        if (!InTransaction(Cursor) && !OpenedExclusively) PageManager->ApplyChanges(session);
    } catch (...) {
        TryToUnlockTableRW(session);
        throw;
    }
    if (!TryToUnlockTableRW(session))
        throw EACRException(10551, ErrorLErrorCannotUnlockTable, {std::string("RW"), TableName, session});
}

// ---- Record changes --------------------------------------------------------------------------

void TACRDiskTableData::InsertRecord(TACRCursor& Cursor) {
    if (!RecordManager) throw EACRException(10531, ErrorLNilPointerOccured);
    if (Cursor.CurrentRecordBuffer == nullptr) throw EACRException(10532, ErrorLNilPointerOccured);
    const std::int32_t session = SessionOf(Cursor);
    const bool inTransaction = InTransaction(Cursor);
    // A cursor's active record bitmap must learn of the new record; placing it there starts
    // from where the cursor stood.
    std::optional<TACRSavedCursorPosition> before;
    if (Cursor.RecordBitmap != nullptr && Cursor.RecordBitmap->IsActive()) before.emplace(Cursor);
    bool added = false;
    BeginWrite(Cursor, 10533);
    try {
        TACRTableObjectLock guard(*this);
        if (!IsPrivate()) ReadTablePFSMapFile(session);
        if (TransactionCount > 0 && !OpenedExclusively) RestoreTablePFSMapFileState(session);
        const bool wasEmpty = InternalGetRecordCount() == 0;
        const bool hasIndexes = IndexManager && IndexManager->IndexDefs.GetCount() > 0;
        std::optional<TStatement> statement;
        if (!inTransaction) statement.emplace(*this, Cursor);
        try {
            added = RecordManager->AddRecord(Cursor.CurrentRecordBuffer, Cursor.CurrentRecordId, session);
            if (added) {
                if (IsPrivate()) ++RecordCountSnapshot;
                SavePageMapAfterChange(session);
                if (hasIndexes) {
                    if (wasEmpty && !IsPrivate()) ReadMostUpdatedData(session);
                    IndexManager->InsertRecord(Cursor);
                    if (wasEmpty && TransactionCount == 0) WriteMostUpdatedData(session);
                }
            }
        } catch (...) {
            if (statement) statement->Fail();
            throw;
        }
        if (statement) statement->Succeed();
        if (added) {
            Cursor.IsBOF = false;
            Cursor.IsEOF = false;
        }
    } catch (...) {
        EndWrite(Cursor, 10534, false);
        throw;
    }
    EndWrite(Cursor, 10534, true);
    if (added && before) UpdateRecordBitmapAfterInsertRecord(Cursor, before->Get());
}

void TACRDiskTableData::DeleteRecord(TACRCursor& Cursor) {
    if (!RecordManager) throw EACRException(10560, ErrorLNilPointerOccured);
    const std::int32_t session = SessionOf(Cursor);
    const bool inTransaction = InTransaction(Cursor);
    TACRRecordID id = Cursor.CurrentRecordId;
    BeginWrite(Cursor, 10561);
    if (!TryToLockRecordU(session, id)) {
        EndWrite(Cursor, 10564, false);
        throw EACRException(10562, ErrorLErrorEditingRecordCannot,
                            {std::string("U"), TableName, session, id.PageNo, static_cast<std::int32_t>(id.PageItemNo)});
    }
    try {
        TACRTableObjectLock guard(*this);
        if (!IsPrivate()) ReadTablePFSMapFile(session);
        std::optional<TStatement> statement;
        if (!inTransaction) statement.emplace(*this, Cursor);
        bool deleted = false;
        bool haveNeighbour = false;
        TACRRecordID neighbour{-1, 0};
        try {
            // The referencing records first: they are changed or deleted (or the delete is
            // refused) in the same statement as this record.
            if (ConstraintManager && ConstraintManager->ConstraintDefs.GetForeignKeysActionsDeleteExists())
                ExecuteForeignKeyActions(Cursor, false);
            if (Cursor.CurrentRecordBuffer != nullptr) ClearBLOBFieldsInRecordBuffer(Cursor.CurrentRecordBuffer);

            // The record the cursor shows afterwards: the next one in its order, else the prior.
            // A filtered or ranged view takes it from its bitmap: the next stored record may be
            // one the view hides, and the view could not step on from there. Otherwise an
            // index finds the record's place by its key: each step starts from a copy of the
            // record (its BLOB fields already null, so the copy owns no value).
            const bool byBitmap = Cursor.IsViewRestricted() && Cursor.RecordBitmap != nullptr;
            if (byBitmap && !Cursor.RecordBitmap->IsActive()) BuildCursorRecordBitmap(Cursor);
            {
                TACRScratchRecordBuffer scratch(GetRecordBufferSize());
                const auto step = [&](TACRGetRecordMode Mode) {
                    if (byBitmap) {
                        TACRNavigationInfo info;
                        info.SessionID = session;
                        info.GetRecordMode = Mode;
                        info.RecordID = id;
                        Cursor.RecordBitmap->GetRecord(info);
                        // A record the view does not hold (left by an edit) steps in stored order.
                        if (info.GetRecordResult != grrError) {
                            neighbour = info.RecordID;
                            return info.GetRecordResult == grrOK;
                        }
                    }
                    if (Cursor.CurrentRecordBuffer != nullptr)
                        std::memcpy(scratch.Get(), Cursor.CurrentRecordBuffer,
                                    static_cast<std::size_t>(GetRecordBufferSize()));
                    return StepInCursorOrder(Cursor, Mode, scratch.Get(), neighbour) == grrOK;
                };
                haveNeighbour = step(grmNext) || step(grmPrior);
                if (HasBLOBFields) {
                    std::uint8_t* buffer = scratch.Get();
                    ClearBLOBFieldsInRecordBuffer(buffer);
                }
            }

            if (!IsPrivate()) ReadTablePFSMapFile(session);
            const bool wasLast = InternalGetRecordCount() == 1;
            if (IndexManager && IndexManager->IndexDefs.GetCount() > 0) {
                if (wasLast && !IsPrivate()) ReadMostUpdatedData(session);
                IndexManager->DeleteRecord(Cursor);
                if (wasLast && TransactionCount == 0) WriteMostUpdatedData(session);
            }
            deleted = RecordManager->DeleteRecord(id, session);
            if (deleted) {
                if (IsPrivate()) --RecordCountSnapshot;
                SavePageMapAfterChange(session);
            }
        } catch (...) {
            if (statement) statement->Fail();
            throw;
        }
        if (statement) statement->Succeed();
        if (deleted) {
            if (Cursor.RecordBitmap != nullptr && Cursor.RecordBitmap->IsActive()) Cursor.RecordBitmap->HideRecord(id);
            if (haveNeighbour) {
                Cursor.IsBOF = false;
                Cursor.IsEOF = false;
                Cursor.CurrentRecordId = neighbour;
            } else {
                Cursor.IsBOF = true;
                Cursor.IsEOF = false;
            }
        }
    } catch (...) {
        TryToUnlockRecordU(session, id);
        EndWrite(Cursor, 10564, false);
        throw;
    }
    const bool unlocked = TryToUnlockRecordU(session, id);
    EndWrite(Cursor, 10564, true);
    if (!unlocked)
        throw EACRException(10563, ErrorLErrorEditingOrDeleting,
                            {std::string("U"), TableName, session, id.PageNo, static_cast<std::int32_t>(id.PageItemNo)});
}

void TACRDiskTableData::UpdateRecord(TACRCursor& Cursor) {
    if (!RecordManager) throw EACRException(10556, ErrorLNilPointerOccured);
    if (Cursor.CurrentRecordBuffer == nullptr) throw EACRException(10557, ErrorLNilPointerOccured);
    const std::int32_t session = SessionOf(Cursor);
    const bool inTransaction = InTransaction(Cursor);
    const TACRRecordID id = Cursor.CurrentRecordId;
    BeginWrite(Cursor, 10558);
    try {
        TACRTableObjectLock guard(*this);
        if (!IsPrivate()) ReadTablePFSMapFile(session);
        const bool hasIndexes = IndexManager && IndexManager->IndexDefs.GetCount() > 0;
        const bool updateActions =
            ConstraintManager && ConstraintManager->ConstraintDefs.GetForeignKeysActionsUpdateExists();
        std::optional<TStatement> statement;
        if (!inTransaction) statement.emplace(*this, Cursor);
        bool updated = false;
        try {
            if (hasIndexes || updateActions) {
                // The stored record: the keys its index entries stand under, and the key the
                // referencing records name.
                TACRScratchRecordBuffer old(GetRecordBufferSize());
                TACRNavigationInfo info;
                info.SessionID = session;
                info.GetRecordMode = grmCurrent;
                info.RecordID = id;
                info.RecordBuffer = old.Get();
                RecordManager->GetRecordBuffer(info);
                if (info.GetRecordResult != grrOK)
                    throw EACRException(10556, ErrorLErrorCannotSetRecNoTableName, {-1, TableName});
                if (updateActions) {
                    // Without the cursor's own copy of the record before the edit, the
                    // stored record stands in for it.
                    std::uint8_t* const callersOld = Cursor.OldRecordBuffer;
                    if (callersOld == nullptr) Cursor.OldRecordBuffer = old.Get();
                    try {
                        ExecuteForeignKeyActions(Cursor, true);
                    } catch (...) {
                        Cursor.OldRecordBuffer = callersOld;
                        throw;
                    }
                    Cursor.OldRecordBuffer = callersOld;
                }
                if (hasIndexes) IndexManager->UpdateRecord(Cursor, old.Get());
            }
            if (!IsPrivate()) ReadTablePFSMapFile(session);
            updated = RecordManager->UpdateRecord(Cursor.CurrentRecordBuffer, id, session);
            if (updated) SavePageMapAfterChange(session);
        } catch (...) {
            if (statement) statement->Fail();
            throw;
        }
        if (statement) statement->Succeed();
        if (updated) {
            if (!TryToUnlockRecordU(session, id))
                throw EACRException(10582, ErrorLErrorEditingOrDeleting,
                                    {std::string("U"), TableName, session, id.PageNo,
                                     static_cast<std::int32_t>(id.PageItemNo)});
        }
    } catch (...) {
        EndWrite(Cursor, 10559, false);
        throw;
    }
    EndWrite(Cursor, 10559, true);
}

void TACRDiskTableData::EditRecord(TACRCursor& Cursor) {
    const std::int32_t session = SessionOf(Cursor);
    if (!InTransaction(Cursor)) {
        if (!TryToLockTableIRW(session))
            throw EACRException(10552, ErrorLErrorCannotLockTableIn, {std::string("IRW"), TableName, session});
        if (!TryToUnlockTableIRW(session))
            throw EACRException(10554, ErrorLErrorCannotUnlockTable, {std::string("IRW"), TableName, session});
    }
    const TACRRecordID id = Cursor.CurrentRecordId;
    if (!TryToLockRecordU(session, id))
        throw EACRException(10583, ErrorLErrorEditingRecordCannot,
                            {std::string("U"), TableName, session, id.PageNo, static_cast<std::int32_t>(id.PageItemNo)});
}

void TACRDiskTableData::CancelRecord(TACRCursor& Cursor, bool Inserting) {
    TACRTableData::CancelRecord(Cursor, Inserting);
    if (Inserting) return;
    const std::int32_t session = SessionOf(Cursor);
    const TACRRecordID id = Cursor.CurrentRecordId;
    if (!TryToUnlockRecordU(session, id))
        throw EACRException(10581, ErrorLErrorEditingOrDeleting,
                            {std::string("U"), TableName, session, id.PageNo, static_cast<std::int32_t>(id.PageItemNo)});
}

// ---- Bulk changes ----------------------------------------------------------------------------

void TACRDiskTableData::DeleteVisibleRecords(TACRCursor& Cursor) {
    if (!RecordManager) throw EACRException(11307, ErrorLNilPointerOccured);
    const std::int32_t session = SessionOf(Cursor);
    const bool inTransaction = InTransaction(Cursor);
    BeginWrite(Cursor, 11308);
    try {
        LockTableForRead(session);
        try {
            TACRTableObjectLock guard(*this);
            const std::int64_t visible = RecordCountSnapshot;
            // A restricted view (filter, range, DISTINCT) may show fewer records than the
            // table holds: only the record-by-record walk over the cursor's view is safe then.
            const bool wholeTable = !Cursor.IsViewRestricted() &&
                                    !ConstraintManager->ConstraintDefs.GetForeignKeysActionsDeleteExists();
            std::optional<TStatement> statement;
            if (!inTransaction) statement.emplace(*this, Cursor);
            try {
                if (!wholeTable) {
                    TACRTableData::DeleteVisibleRecords(Cursor);
                } else if (visible > 0) {
                    RecordManager->Empty(session);
                    EmptyAllIndexes(session);
                    if (TransactionCount == 0) WriteMostUpdatedData(session);
                }
                SavePageMapAfterChange(session);
            } catch (...) {
                if (statement) statement->Fail();
                throw;
            }
            if (statement) statement->Succeed();
            Cursor.IsBOF = true;
            Cursor.IsEOF = false;
            RecordCountSnapshot = RecordManager->GetRecordCount();
            if (TransactionCount > 0 && !OpenedExclusively) SaveTablePFSMapFileState(session);
        } catch (...) {
            UnlockTableForRead(session);
            throw;
        }
        UnlockTableForRead(session);
    } catch (...) {
        EndWrite(Cursor, 11309, false);
        throw;
    }
    EndWrite(Cursor, 11309, true);
}

void TACRDiskTableData::UpdateVisibleRecords(TACRCursor& Cursor, vcl::TStrings& FieldNames,
                                             const std::vector<TACRVariant*>& Values, bool SkipForeignKeys) {
    if (!RecordManager) throw EACRException(11451, ErrorLNilPointerOccured);
    const std::int32_t session = SessionOf(Cursor);
    const bool inTransaction = InTransaction(Cursor);
    BeginWrite(Cursor, 11452);
    try {
        LockTableForRead(session);
        try {
            TACRTableObjectLock guard(*this);
            std::optional<TStatement> statement;
            if (!inTransaction) statement.emplace(*this, Cursor);
            try {
                TACRTableData::UpdateVisibleRecords(Cursor, FieldNames, Values, SkipForeignKeys);
                SavePageMapAfterChange(session);
            } catch (...) {
                if (statement) statement->Fail();
                throw;
            }
            if (statement) statement->Succeed();
        } catch (...) {
            UnlockTableForRead(session);
            throw;
        }
        UnlockTableForRead(session);
    } catch (...) {
        EndWrite(Cursor, 11453, false);
        throw;
    }
    EndWrite(Cursor, 11453, true);
}

// ---- BLOB values ---------------------------------------------------------------------------

TACRStream* TACRDiskTableData::InternalCreateBlobStream(TACRCursor& Cursor, bool ForWriting, std::int32_t FieldNo,
                                                        TACRBLOBOpenMode OpenMode) {
    if (!FieldManager || FieldNo < 0 || FieldNo >= FieldManager->FieldDefs.GetCount())
        throw EACRException(10568, ErrorLFieldNumberNotFound, {FieldNo});
    const TACRFieldDef& def = *FieldManager->FieldDefs.GetDef(FieldNo);
    const std::uint8_t* record = Cursor.CurrentRecordBuffer;
    if (OpenMode == bomWrite || record == nullptr || CheckNullFlag(FieldNo, record) || IsBLOBModified(record, def))
        return TACRTableData::InternalCreateBlobStream(Cursor, ForWriting, FieldNo, OpenMode);
    if (def.BLOBBlockSize == 0) throw EACRException(10628, ErrorLStreamBlockSize0IsNotAllowed);
    const std::int32_t session = SessionOf(Cursor);
    if (!TryToLockTableS(session))
        throw EACRException(10629, ErrorLErrorCannotLockTableIn, {std::string("S"), TableName, session});
    TACRRecordID reference;
    std::memcpy(&reference, record + def.MemoryOffset, sizeof reference);
    TACRPartialTemporaryBLOBDescriptor stored{};
    std::vector<std::uint8_t> bytes;
    try {
        TACRTableObjectLock guard(*this);
        if (!IsPrivate()) ReadTablePFSMapFile(session);
        DiskRecordManager()->InternalReadBLOBOrVarcharValue(session, reference, stored, bytes);
    } catch (...) {
        TryToUnlockTableS(session);
        throw;
    }
    if (!TryToUnlockTableS(session))
        throw EACRException(10630, ErrorLErrorCannotUnlockTable, {std::string("S"), TableName, session});
    if (stored.StoredSize > 0 && bytes.empty()) throw EACRException(10631, ErrorLNilPointerOccured);

    auto data = std::make_unique<TACRTemporaryStream>();
    if (!bytes.empty()) data->WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    data->Seek(std::int64_t{0}, vcl::soBeginning);
    TACRBLOBDescriptor descriptor{};
    descriptor.BlockSize = def.BLOBBlockSize;
    descriptor.NumBlocks = stored.FirstWord;
    descriptor.UncompressedSize = stored.Length;
    descriptor.StartPosition = 0;
    descriptor.CompressionAlgorithm = def.BLOBCompressionAlgorithm;
    descriptor.CompressionMode = def.BLOBCompressionMode;
    auto inner = std::make_unique<TACRCompressedBLOBStream>(*data, descriptor, false, false);
    return new TACRLocalBLOBStream(std::move(data), std::move(inner), &Cursor, OpenMode, FieldNo);
}

void TACRDiskTableData::ClearBLOBFieldInRecordBuffer(std::uint8_t*& RecordBuffer, std::int32_t FieldNo) {
    if (!HasBLOBFields || RecordBuffer == nullptr || CheckNullFlag(FieldNo, RecordBuffer)) return;
    // A stored value only becomes null in the buffer; its pages are untouched.
    VODClearBLOBFieldInRecordBuffer(RecordBuffer, FieldNo, *FieldManager->FieldDefs.GetDef(FieldNo));
}

// ---- Transactions ----------------------------------------------------------------------------

void TACRDiskTableData::StartTransaction(std::int32_t SessionID) {
    LockLockForReadVariables();
    ReadDataCurrent = false;
    try {
        if (TransactionCount == 0) {
            TACRTableObjectLock guard(*this);
            if (!OpenedExclusively) {
                TransactionStartState = PageManager->GetState();
                ReadMostUpdatedData(SessionID);
                ReadTablePFSMapFile(SessionID);
            }
            RecordCountSnapshot = RecordManager->GetRecordCount();
            if (!CommittedMapState) SaveTablePFSMapFileState(SessionID);
            SetActiveTransaction(SessionID);
            SaveTablePFSMapFileState(SessionID);
        }
        ++TransactionCount;
    } catch (...) {
        UnlockLockForReadVariables();
        throw;
    }
    UnlockLockForReadVariables();
}

void TACRDiskTableData::SetActiveTransaction(std::int32_t SessionID) {
    if (FActiveTransactionSessionID != -1 && FActiveTransactionSessionID != SessionID)
        throw EACRException(11616, ErrorLCannotSetActiveTransaction, {TableName, FActiveTransactionSessionID, SessionID});
    if (FActiveTransactionSessionID != SessionID) {
        FActiveTransactionSessionID = SessionID;
        SaveTablePFSMapFileState(SessionID);
    }
}

void TACRDiskTableData::Commit(std::int32_t SessionID) {
    TACRTableObjectLock guard(*this);
    ReadDataCurrent = false;
    if (SessionID == FActiveTransactionSessionID) {
        if (!OpenedExclusively) RestoreTablePFSMapFileState(SessionID);
        FreeTablePFSMapFileState(SessionID);
        WriteMostUpdatedData(SessionID);
        WriteTablePFSMapFile(SessionID);
        FActiveTransactionSessionID = -1;
        // What the transaction made is now what every other session sees.
        SaveTablePFSMapFileState(SessionID);
    }
    if (--TransactionCount < 1) {
        TransactionCount = 0;
        if (!OpenedExclusively) CommittedMapState.reset();
    }
}

void TACRDiskTableData::Rollback(std::int32_t SessionID) {
    TACRTableObjectLock guard(*this);
    ReadDataCurrent = false;
    if (SessionID == FActiveTransactionSessionID) {
        FreeTablePFSMapFileState(SessionID);
        FActiveTransactionSessionID = -1;
        RestoreTablePFSMapFileState(SessionID);
        // The transaction may have moved index roots and sequences in memory; the page
        // changes are gone, so the stored most-updated data is read again (the cached copy
        // of an exclusive table included).
        MostUpdatedFile->OpenFile(TableListItem.MostUpdatedFilePageNo, OpenedExclusively);
        ReadMostUpdatedData(SessionID);
        while (!IndexManager->OpenIndexes.empty())
            IndexManager->CloseIndex(IndexManager->OpenIndexes.back()->IndexDef->ObjectId);
    }
    if (--TransactionCount < 1) {
        TransactionCount = 0;
        if (!OpenedExclusively) CommittedMapState.reset();
    }
}

bool TACRDiskTableData::IsSynchronizationRequired(std::uint32_t PageState) {
    if (OpenedExclusively) return false;
    bool required = true;
    if (TransactionCount > 0) required = PageManager->IsStateChanged(TransactionStartState, PageState, dbstData);
    if (required && ReadLockCount > 0) required = PageManager->IsStateChanged(ReadLockState, PageState, dbstData);
    return required;
}
