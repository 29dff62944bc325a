// Bulk delete and update of the records a cursor sees: every record of the table, or those
// of the cursor's record bitmap when a filter or a range restricts its view. This is the
// record-by-record work; the engines wrap it in their locks and handle the shortcut of
// emptying a whole table themselves.
//
// Invariants.
// - Each record is read into the cursor's current record buffer and the cursor takes its
//   record ID before anything is done to it; the foreign-key actions, the indexes and the
//   record manager all see that record.
// - The first failure stops the walk; records already deleted or changed stay so (the
//   callers' transaction makes a statement atomic).
// - A record that a cascade of this same walk has already removed (a table referencing
//   itself) is passed over, not reported as unreadable.
// - A cursor with a filter or range deletes or changes only what its view shows: its bitmap
//   is built first when it is not.
// - The update's old-record buffer is the cursor's only for the call: the cursor gets its
//   own back, and the buffer is freed, on every path.
#include <cstring>

#include "VODBaseEngine.h"
#include "VODConst.h"
#include "VODConverts.h"
#include "VODExcept.h"

namespace {

std::int32_t SessionOf(const TACRCursor& Cursor) { return Cursor.Session != nullptr ? Cursor.Session->SessionId : -2; }

// The walk over the visible records of one cursor: in its active bitmap's order, else in
// storage order from the first record.
class TVisibleRecordsWalk {
public:
    TVisibleRecordsWalk(TACRTableData& Table, TACRCursor& Cursor, std::int32_t LoadErrorCode)
        : table_(Table), cursor_(Cursor), loadErrorCode_(LoadErrorCode) {
        cursor_.IsBOF = false;
        cursor_.IsEOF = false;
        // A restricted view whose bitmap is not built yet sees what the bitmap would hold,
        // never the whole table.
        if (Cursor.IsViewRestricted()) {
            if (Cursor.RecordBitmap == nullptr) throw EACRException(11631, ErrorLNilPointerOccured);
            if (!Cursor.RecordBitmap->IsActive()) table_.BuildCursorRecordBitmap(Cursor);
        }
        if (Cursor.RecordBitmap != nullptr && Cursor.RecordBitmap->IsActive()) bitmap_ = Cursor.RecordBitmap;
        count_ = bitmap_ != nullptr ? bitmap_->GetRecordCount() : table_.InternalGetRecordCount();
    }

    // Reads the next visible record into the cursor's current buffer and makes it current;
    // false when the walk is done. A record that cannot be read raises LoadErrorCode.
    bool Next() {
        while (done_ < count_) {
            ++done_;
            TACRNavigationInfo info;
            info.IndexID = -1;
            info.RecordBuffer = cursor_.CurrentRecordBuffer;
            if (bitmap_ != nullptr) {
                info.GetRecordMode = grmCurrent;
                info.RecordID = bitmap_->GetRecordIDByRecNo(done_);
            } else {
                info.GetRecordMode = grmNext;
                info.RecordID = cursor_.CurrentRecordId;
                info.FromFirst = done_ == 1;
            }
            const TACRRecordID wanted = info.RecordID;
            table_.InternalGetRecordBuffer(SessionOf(cursor_), info);
            if (info.GetRecordResult == grrOK) {
                cursor_.CurrentRecordId = info.RecordID;
                return true;
            }
            if (bitmap_ == nullptr && info.GetRecordResult == grrEOF) return false;
            if (bitmap_ != nullptr && !RecordExists(wanted)) continue;
            throw EACRException(loadErrorCode_, ErrorLErrorCannotLoadRecordPageNo,
                                {info.RecordID.PageNo, static_cast<std::int32_t>(info.RecordID.PageItemNo),
                                 table_.TableName});
        }
        return false;
    }

private:
    bool RecordExists(const TACRRecordID& RecordID) {
        TACRRecordID id = RecordID;
        return table_.RecordManager->IsRecordExists(id, SessionOf(cursor_));
    }

    TACRTableData& table_;
    TACRCursor& cursor_;
    std::int32_t loadErrorCode_;
    TACRRecordBitmap* bitmap_ = nullptr;
    std::int64_t count_ = 0;
    std::int64_t done_ = 0;
};

bool HasIndexes(const TACRTableData& Table) {
    return Table.IndexManager && Table.IndexManager->IndexDefs.GetCount() > 0;
}

}  // namespace

void TACRTableData::DeleteVisibleRecords(TACRCursor& Cursor) {
    if (!RecordManager) throw EACRException(11631, ErrorLNilPointerOccured);
    const bool deleteActions =
        ConstraintManager && ConstraintManager->ConstraintDefs.GetForeignKeysActionsDeleteExists();
    TVisibleRecordsWalk walk(*this, Cursor, 11466);
    while (walk.Next()) {
        if (deleteActions) ExecuteForeignKeyActions(Cursor, false);
        if (HasIndexes(*this)) IndexManager->DeleteRecord(Cursor);
        if (HasBLOBFields) {
            const TACRFieldDefs& fields = FieldManager->FieldDefs;
            for (std::int32_t i = 0; i < fields.GetCount(); ++i)
                if (IsBLOBFieldType(fields.GetDef(i)->BaseFieldType))
                    ClearBLOBFieldInRecordBuffer(Cursor.CurrentRecordBuffer, i);
        }
        RecordManager->DeleteRecord(Cursor.CurrentRecordId, SessionOf(Cursor));
    }
}

void TACRTableData::UpdateVisibleRecords(TACRCursor& Cursor, vcl::TStrings& FieldNames,
                                         const std::vector<TACRVariant*>& Values, bool SkipForeignKeys) {
    const std::int32_t valueCount = static_cast<std::int32_t>(Values.size());
    if (valueCount <= 0 || valueCount != FieldNames.Count())
        throw EACRException(11448, ErrorLInvalidItemNumberItemNo, {valueCount, FieldNames.Count()});
    for (const TACRVariant* value : Values)
        if (value == nullptr) throw EACRException(11631, ErrorLNilPointerOccured);
    if (!RecordManager) throw EACRException(11631, ErrorLNilPointerOccured);

    std::uint8_t* const callersOldBuffer = Cursor.OldRecordBuffer;
    std::uint8_t* oldBuffer = Cursor.AllocateRecordBuffer();
    Cursor.OldRecordBuffer = oldBuffer;
    try {
        const bool updateActions =
            ConstraintManager && ConstraintManager->ConstraintDefs.GetForeignKeysActionsUpdateExists();
        TVisibleRecordsWalk walk(*this, Cursor, 11449);
        while (walk.Next()) {
            std::memcpy(oldBuffer, Cursor.CurrentRecordBuffer, static_cast<std::size_t>(Cursor.RecordBufferSize));
            for (std::int32_t i = 0; i < valueCount; ++i) {
                const std::string name = FieldNames[i];
                const std::int32_t fieldNo = Cursor.VisibleFieldDefs.GetDefNumberByName(name);
                if (fieldNo < 0) throw EACRException(11447, ErrorLCannotFindFieldInTable, {name, TableName});
                Cursor.SetFieldValue(*Values[i], fieldNo, false, Cursor.CurrentRecordBuffer);
            }
            CheckConstraints(&Cursor, SessionOf(Cursor), Cursor.CurrentRecordBuffer, oldBuffer, false,
                             Cursor.CurrentRecordId, SkipForeignKeys);
            if (updateActions) ExecuteForeignKeyActions(Cursor, true);
            if (HasIndexes(*this)) IndexManager->UpdateRecord(Cursor, oldBuffer);
            RecordManager->UpdateRecord(Cursor.CurrentRecordBuffer, Cursor.CurrentRecordId, SessionOf(Cursor));
        }
    } catch (...) {
        Cursor.OldRecordBuffer = callersOldBuffer;
        Cursor.FreeRecordBuffer(oldBuffer);
        throw;
    }
    Cursor.OldRecordBuffer = callersOldBuffer;
    Cursor.FreeRecordBuffer(oldBuffer);
}
