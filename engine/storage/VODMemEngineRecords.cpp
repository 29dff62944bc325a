// Record changes of the in-memory table object: insert, delete and update of the cursor's
// record and the bulk changes of the visible records, each under the table's exclusive
// Lock, keeping the indexes, the cursor's view and the stored BLOB values in step. A record
// manager that refuses a change is reported as an EACRException naming the table. See
// VODMemEngine.h.
#include <cstring>
#include <vector>

#include "VODBaseEngineBitmap.h"
#include "VODConst.h"
#include "VODBaseEngineScopes.h"
#include "VODExcept.h"
#include "VODMemEngine.h"

namespace {

inline constexpr std::int32_t VODCannotInsertMemoryRecord = 11980;
inline constexpr char ErrorLCannotInsertMemoryRecord[] = "Cannot insert record into table '%s'";
inline constexpr std::int32_t VODCannotUpdateMemoryRecord = 11981;
inline constexpr char ErrorLCannotUpdateMemoryRecord[] = "Cannot update record (PageNo = %d) in table '%s'";
inline constexpr std::int32_t VODCannotDeleteMemoryRecord = 11982;
inline constexpr char ErrorLCannotDeleteMemoryRecord[] = "Cannot delete record (PageNo = %d) in table '%s'";

std::int32_t SessionOf(const TACRCursor& Cursor) { return Cursor.Session != nullptr ? Cursor.Session->SessionId : -2; }

bool HasActiveBitmap(const TACRCursor& Cursor) { return Cursor.RecordBitmap != nullptr && Cursor.RecordBitmap->IsActive(); }

}  // namespace

void TACRMemoryTableData::InsertRecord(TACRCursor& Cursor) {
    TACRTableObjectLock lock(*this);
    if (!RecordManager) throw EACRException(10010, ErrorLNilPointerOccured);
    if (Cursor.CurrentRecordBuffer == nullptr) throw EACRException(10018, ErrorLNilPointerOccured);
    // From here on the stored record owns the value blocks the buffer names.
    SetBLOBValuesModified(false, Cursor);
    TACRSavedCursorPosition position(Cursor);
    const bool added = RecordManager->AddRecord(Cursor.CurrentRecordBuffer, Cursor.CurrentRecordId, -1);
    Cursor.CurrentRecordId.PageItemNo = 0;
    if (!added) {
        // Nothing was stored: the values stay the cursor's, to be freed by its cancel.
        SetBLOBValuesModified(true, Cursor);
        position.Restore();
        throw EACRException(VODCannotInsertMemoryRecord, ErrorLCannotInsertMemoryRecord, {TableName});
    }
    Cursor.IsBOF = false;
    Cursor.IsEOF = false;
    // The indexes first: placing the record in the view walks the cursor's index from it.
    if (HasIndexes()) {
        IndexManager->InsertRecord(Cursor);
        ApplyIndexChanges(SessionOf(Cursor));
    }
    if (HasActiveBitmap(Cursor)) UpdateRecordBitmapAfterInsertRecord(Cursor, position.Get());
}

void TACRMemoryTableData::DeleteRecord(TACRCursor& Cursor) {
    TACRTableObjectLock lock(*this);
    if (!RecordManager) throw EACRException(10013, ErrorLNilPointerOccured);
    if (HasDeleteActions()) ExecuteForeignKeyActions(Cursor, false);
    TACRMemoryRecordManager& records = Records();
    TACRRecordID id = Cursor.CurrentRecordId;

    // The record the cursor shows once this one is gone: the next one, else the prior one.
    TACRRecordID neighbour = id;
    {
        std::vector<std::uint8_t> scratch(static_cast<std::size_t>(records.RecordSize));
        std::uint8_t* ownBuffer = Cursor.CurrentRecordBuffer;
        TACRSavedCursorPosition position(Cursor);
        Cursor.CurrentRecordBuffer = scratch.data();
        try {
            if (GetRecordBuffer(Cursor, grmNext) == grrOK) {
                neighbour = Cursor.CurrentRecordId;
            } else {
                position.Restore();
                if (GetRecordBuffer(Cursor, grmPrior) == grrOK) neighbour = Cursor.CurrentRecordId;
            }
        } catch (...) {
            position.Restore();
            Cursor.CurrentRecordBuffer = ownBuffer;
            throw;
        }
        position.Restore();
        Cursor.CurrentRecordBuffer = ownBuffer;
    }

    // The stored record owns its BLOB values; they are released only once it is deleted.
    std::vector<std::uint8_t> stored;
    if (HasBLOBFields && records.IsSlotLive(id.PageNo))
        stored.assign(records.SlotRecord(id.PageNo), records.SlotRecord(id.PageNo) + records.RecordSize);
    if (HasIndexes()) IndexManager->DeleteRecord(Cursor);
    if (!records.DeleteRecord(id, -1))
        throw EACRException(VODCannotDeleteMemoryRecord, ErrorLCannotDeleteMemoryRecord,
                            {Cursor.CurrentRecordId.PageNo, TableName});
    if (!stored.empty()) ReleaseStoredBLOBValues(stored);
    if (HasActiveBitmap(Cursor)) Cursor.RecordBitmap->HideRecord(Cursor.CurrentRecordId);
    if (Cursor.GetRecordCount() != 0) {
        Cursor.IsBOF = false;
        Cursor.IsEOF = false;
        Cursor.CurrentRecordId = neighbour;
    } else {
        Cursor.IsBOF = true;
        Cursor.IsEOF = false;
    }
    ApplyIndexChanges(SessionOf(Cursor));
}

void TACRMemoryTableData::UpdateRecord(TACRCursor& Cursor) {
    TACRTableObjectLock lock(*this);
    if (!RecordManager) throw EACRException(10014, ErrorLNilPointerOccured);
    if (Cursor.CurrentRecordBuffer == nullptr) throw EACRException(10017, ErrorLNilPointerOccured);
    if (ConstraintManager && ConstraintManager->ConstraintDefs.GetForeignKeysActionsUpdateExists())
        ExecuteForeignKeyActions(Cursor, true);
    TACRMemoryRecordManager& records = Records();
    const TACRRecordID id = Cursor.CurrentRecordId;
    if (!records.IsSlotLive(id.PageNo))
        throw EACRException(VODCannotUpdateMemoryRecord, ErrorLCannotUpdateMemoryRecord, {id.PageNo, TableName});
    if (HasIndexes()) {
        // The stored record is the one the indexes hold keys of.
        const std::vector<std::uint8_t> old(records.SlotRecord(id.PageNo),
                                            records.SlotRecord(id.PageNo) + records.RecordSize);
        IndexManager->UpdateRecord(Cursor, old.data());
    }
    if (!records.UpdateRecord(Cursor.CurrentRecordBuffer, id, -1))
        throw EACRException(VODCannotUpdateMemoryRecord, ErrorLCannotUpdateMemoryRecord, {id.PageNo, TableName});
    SetBLOBValuesModified(false, Cursor);
    ApplyIndexChanges(SessionOf(Cursor));
    if (HasActiveBitmap(Cursor)) UpdateRecordBitmapAfterUpdateRecord(Cursor);
}

void TACRMemoryTableData::DeleteVisibleRecords(TACRCursor& Cursor) {
    TACRTableObjectLock lock(*this);
    if (!RecordManager) throw EACRException(11312, ErrorLNilPointerOccured);
    RecordCountSnapshot = RecordManager->GetRecordCount();
    const std::int64_t visible =
        HasActiveBitmap(Cursor) ? Cursor.RecordBitmap->GetRecordCount() : RecordCountSnapshot;
    if (visible > 0) {
        if (RecordCountSnapshot < visible)
            throw EACRException(11311, ErrorLInvalidRecordCountLimit, {visible, RecordCountSnapshot});
        // A restricted view whose bitmap is not built yet may still hide records: only a
        // view known to hold every record is emptied at once.
        if (RecordCountSnapshot != visible || HasDeleteActions() ||
            (Cursor.IsViewRestricted() && !HasActiveBitmap(Cursor))) {
            TACRTableData::DeleteVisibleRecords(Cursor);
        } else {
            InternalEmptyTable();
            EmptyAllIndexes(SessionOf(Cursor));
        }
        ApplyIndexChanges(SessionOf(Cursor));
    }
    Cursor.IsBOF = true;
    Cursor.IsEOF = false;
}

void TACRMemoryTableData::UpdateVisibleRecords(TACRCursor& Cursor, vcl::TStrings& FieldNames,
                                               const std::vector<TACRVariant*>& Values, bool SkipForeignKeys) {
    TACRTableObjectLock lock(*this);
    if (!RecordManager) throw EACRException(11450, ErrorLNilPointerOccured);
    TACRTableData::UpdateVisibleRecords(Cursor, FieldNames, Values, SkipForeignKeys);
    ApplyIndexChanges(SessionOf(Cursor));
}
