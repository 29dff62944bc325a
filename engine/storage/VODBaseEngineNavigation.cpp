// How a cursor moves over its table and what it sees: navigation steps (slot 30), record
// counts and record numbers (slots 43-45), Locate and FindKey, and the upkeep of the cursor's
// record bitmap while a filter or a range restricts its view.
//
// Invariants.
// - An unrestricted view is walked directly in the cursor's index (or storage order); a
//   restricted one only through its bitmap, which lists the visible records in view order.
//   The bitmap is built lazily by the first step or count after it was deactivated, and then
//   follows inserts and updates incrementally.
// - What IsRecordVisible accepts is exactly what the record search accepts: the range is
//   tested with the same key-condition test (a null leading key is in no range).
// - A cursor's buffer and position that an operation borrows are given back in every case;
//   Locate and FindKey leave the position unchanged when nothing is found.
// - Record numbers count from 1 in 64 bits; -1 means none.
#include <cstring>
#include <memory>

#include "VODBaseEngineSearch.h"
#include "VODConst.h"
#include "VODBaseEngineScopes.h"
#include "VODExcept.h"
#include "VODExpressions.h"
#include "VODMemory.h"

namespace {

std::int32_t SessionOf(const TACRCursor& Cursor) { return Cursor.Session != nullptr ? Cursor.Session->SessionId : -2; }

TACRRecordBitmap& BitmapOf(TACRCursor& Cursor) {
    if (Cursor.RecordBitmap == nullptr) throw EACRException(11376, ErrorLNilPointerOccured);
    return *Cursor.RecordBitmap;
}

// The cursor takes what one step delivered: the record on success, the edge it ran into
// otherwise. A failed step leaves it where it was.
void TakeStep(TACRCursor& Cursor, const TACRNavigationInfo& Info) {
    switch (Info.GetRecordResult) {
        case grrOK:
            Cursor.CurrentRecordId = Info.RecordID;
            Cursor.IsBOF = Cursor.IsEOF = false;
            break;
        case grrBOF:
            Cursor.IsBOF = true;
            Cursor.IsEOF = false;
            break;
        case grrEOF:
            Cursor.IsEOF = true;
            Cursor.IsBOF = false;
            break;
        default: break;
    }
}

}  // namespace

// ---- Steps ------------------------------------------------------------------------------

void TACRTableData::InternalGetRecordBuffer(std::int32_t SessionID, TACRNavigationInfo& NavigationInfo) {
    if (!RecordManager) throw EACRException(10015, ErrorLNilPointerOccured);
    if (!IndexManager) throw EACRException(10380, ErrorLNilPointerOccured);
    if (NavigationInfo.RecordBuffer == nullptr) throw EACRException(10016, ErrorLNilPointerOccured);
    NavigationInfo.SessionID = SessionID;
    if (NavigationInfo.IndexID != -1 && NavigationInfo.GetRecordMode != grmCurrent) {
        IndexManager->GetRecordBuffer(SessionID, NavigationInfo);
    } else {
        RecordManager->RepairReading = RepairReading;
        RecordManager->GetRecordBuffer(NavigationInfo);
    }
}

TACRGetRecordResult TACRTableData::InternalFindOrGetRecordBuffer(TACRCursor& Cursor, TACRGetRecordMode Mode) {
    // Nothing lies before the first or after the last record, whatever the order.
    if (Mode == grmPrior && Cursor.IsBOF) return grrBOF;
    if (Mode == grmNext && Cursor.IsEOF) return grrEOF;
    TACRNavigationInfo info;
    info.GetRecordMode = Mode;
    info.IndexID = Cursor.CurrentIndexId;
    info.RecordID = Cursor.CurrentRecordId;
    info.RecordBuffer = Cursor.CurrentRecordBuffer;
    info.FromFirst = Cursor.IsBOF;
    info.FromLast = Cursor.IsEOF;
    InternalGetRecordBuffer(SessionOf(Cursor), info);
    TakeStep(Cursor, info);
    return info.GetRecordResult;
}

TACRGetRecordResult TACRTableData::GetRecordBuffer(TACRCursor& Cursor, TACRGetRecordMode GetRecordMode) {
    if (InternalGetRecordCount() == 0) return grrEOF;
    if (!Cursor.IsViewRestricted()) return InternalFindOrGetRecordBuffer(Cursor, GetRecordMode);
    TACRRecordBitmap& bitmap = BitmapOf(Cursor);
    if (!bitmap.IsActive()) BuildCursorRecordBitmap(Cursor);
    TACRNavigationInfo info;
    info.SessionID = SessionOf(Cursor);
    info.GetRecordMode = GetRecordMode;
    info.RecordID = Cursor.CurrentRecordId;
    info.FromFirst = Cursor.IsBOF;
    info.FromLast = Cursor.IsEOF;
    bitmap.GetRecord(info);
    TakeStep(Cursor, info);
    if (info.GetRecordResult != grrOK) return info.GetRecordResult;
    TACRNavigationInfo read;
    read.GetRecordMode = grmCurrent;
    read.RecordID = info.RecordID;
    read.RecordBuffer = Cursor.CurrentRecordBuffer;
    InternalGetRecordBuffer(info.SessionID, read);
    return read.GetRecordResult;
}

// ---- What the cursor sees ---------------------------------------------------------------

bool TACRTableData::IsRecordInRange(TACRCursor& Cursor) {
    if (!Cursor.IsRangeApplied()) return true;
    TACRScanSearchConditionArray range;
    PrepareRangeConditions(Cursor, range);
    for (std::int32_t i = 0; i < range.Count(); ++i)
        if (!IsRecordMatchCondition(range[i], Cursor.CurrentRecordBuffer)) return false;
    return true;
}

bool TACRTableData::IsRecordVisible(TACRCursor& Cursor) {
    if (!IsRecordInRange(Cursor)) return false;
    for (TACRExpression* filter : {Cursor.FilterExpression, Cursor.SQLFilterExpression}) {
        if (filter == nullptr || filter->IsEmpty()) continue;
        filter->AssignCursorBuffer(Cursor.CurrentRecordBuffer);
        if (!filter->GetResult()) return false;
    }
    return !Cursor.FilterRecordCallback || Cursor.FilterRecordCallback(Cursor);
}

// ---- The bitmap -------------------------------------------------------------------------

void TACRTableData::BuildCursorRecordBitmap(TACRCursor& Cursor) {
    TACRRecordBitmap& bitmap = BitmapOf(Cursor);
    bitmap.SetActive(false);
    bitmap.PrepareBitmapForActivation();
    if (InternalGetRecordCount() == 0) return;
    TACRSavedCursorPosition saved(Cursor);
    std::uint8_t* own = Cursor.CurrentRecordBuffer;
    TACRScratchRecordBuffer scratch(GetRecordBufferSize());
    Cursor.CurrentRecordBuffer = scratch.Get();
    Cursor.IsBOF = true;
    Cursor.IsEOF = false;
    try {
        TACRRecordID found{-1, 0};
        FindRecord(Cursor, nullptr, nullptr, true, true, found, &bitmap, true, false);
        bitmap.SetActive(true);
    } catch (...) {
        bitmap.SetActive(false);
        Cursor.CurrentRecordBuffer = own;
        saved.Restore();
        throw;
    }
    Cursor.CurrentRecordBuffer = own;
    saved.Restore();
}

void TACRTableData::ShowRecord(TACRCursor& Cursor) {
    TACRRecordBitmap& bitmap = BitmapOf(Cursor);
    const std::int32_t size = GetRecordBufferSize();
    TACRScratchRecordBuffer kept(size);
    std::memcpy(kept.Get(), Cursor.CurrentRecordBuffer, static_cast<std::size_t>(size));
    const TACRRecordID id = Cursor.CurrentRecordId;
    bool atStart = true;
    TACRRecordID after{-1, 0};
    try {
        TACRNavigationInfo info;
        info.GetRecordMode = grmPrior;
        info.IndexID = Cursor.CurrentIndexId;
        info.RecordID = id;
        info.RecordBuffer = Cursor.CurrentRecordBuffer;
        for (;;) {
            InternalGetRecordBuffer(SessionOf(Cursor), info);
            if (info.GetRecordResult != grrOK) break;
            if (IsRecordVisible(Cursor)) {
                atStart = false;
                after = info.RecordID;
                break;
            }
        }
    } catch (...) {
        std::memcpy(Cursor.CurrentRecordBuffer, kept.Get(), static_cast<std::size_t>(size));
        throw;
    }
    std::memcpy(Cursor.CurrentRecordBuffer, kept.Get(), static_cast<std::size_t>(size));
    bitmap.InsertVisibleRecord(id, after, atStart, false);
}

void TACRTableData::UpdateRecordBitmapAfterInsertRecord(TACRCursor& Cursor, const TACRCursorPosition& SavedPosition) {
    if (!IsRecordVisible(Cursor)) {
        Cursor.RestorePosition(SavedPosition);
        if (!Cursor.IsBOF && !Cursor.IsEOF) GetRecordBuffer(Cursor, grmCurrent);
        return;
    }
    // A bitmap that is not active is rebuilt whole by the next step; nothing to keep.
    if (Cursor.RecordBitmap == nullptr || !Cursor.RecordBitmap->IsActive()) return;
    if (Cursor.IsIndexApplied())
        ShowRecord(Cursor);
    else
        Cursor.RecordBitmap->ShowRecord(Cursor.CurrentRecordId);
}

void TACRTableData::UpdateRecordBitmapAfterUpdateRecord(TACRCursor& Cursor) {
    if (Cursor.RecordBitmap == nullptr || !Cursor.RecordBitmap->IsActive()) return;
    TACRRecordBitmap& bitmap = *Cursor.RecordBitmap;
    const TACRRecordID id = Cursor.CurrentRecordId;
    if (IsRecordVisible(Cursor)) {
        if (!Cursor.IsIndexApplied()) return;
        const bool keyChanged =
            Cursor.OldRecordBuffer == nullptr ||
            CompareByIndex(Cursor.CurrentIndexId, Cursor.CurrentRecordBuffer, Cursor.OldRecordBuffer, 0) != 0;
        if (!keyChanged) return;
        bitmap.HideRecord(id);
        ShowRecord(Cursor);
        return;
    }
    // No longer visible: the cursor moves on to its neighbour in the view, the next one or,
    // at the end, the prior one.
    TACRSavedCursorPosition saved(Cursor);
    if (GetRecordBuffer(Cursor, grmNext) != grrOK) {
        saved.Restore();
        GetRecordBuffer(Cursor, grmPrior);
    }
    bitmap.HideRecord(id);
}

// ---- Counts and record numbers ----------------------------------------------------------

std::int64_t TACRTableData::GetRecordCount(TACRCursor& Cursor, bool) {
    if (!Cursor.IsViewRestricted()) return InternalGetRecordCount();
    TACRRecordBitmap& bitmap = BitmapOf(Cursor);
    if (!bitmap.IsActive()) BuildCursorRecordBitmap(Cursor);
    return bitmap.GetRecordCount();
}

void TACRTableData::SetRecNo(TACRCursor& Cursor, std::int64_t RecNo) {
    const std::int64_t count = GetRecordCount(Cursor, false);
    if (count == 0) return;
    // Numbers beyond the ends land on the first or the last record.
    if (RecNo > count) RecNo = count;
    if (RecNo < 1) RecNo = 1;
    Cursor.IsBOF = Cursor.IsEOF = false;
    if (Cursor.IsViewRestricted()) {
        Cursor.CurrentRecordId = BitmapOf(Cursor).GetRecordIDByRecNo(RecNo);
    } else if (Cursor.IsIndexApplied()) {
        if (!IndexManager) throw EACRException(10380, ErrorLNilPointerOccured);
        Cursor.CurrentRecordId =
            IndexManager->OpenIndex(Cursor.CurrentIndexId)->GetRecordIDByRecNo(SessionOf(Cursor), RecNo,
                                                                               Cursor.RecordBitmap);
    } else {
        InternalSetRecNo(Cursor, RecNo);
    }
}

std::int64_t TACRTableData::GetRecNo(TACRCursor& Cursor) {
    if (Cursor.IsBOF || Cursor.IsEOF) return -1;
    if (GetRecordCount(Cursor, false) == 0) return -1;
    if (Cursor.IsViewRestricted()) return BitmapOf(Cursor).GetRecNoByRecordID(Cursor.CurrentRecordId);
    if (!Cursor.IsIndexApplied()) return InternalGetRecNo(Cursor);
    TACRScratchRecordBuffer scratch(GetRecordBufferSize());
    TACRNavigationInfo info;
    info.GetRecordMode = grmCurrent;
    info.RecordID = Cursor.CurrentRecordId;
    info.RecordBuffer = scratch.Get();
    InternalGetRecordBuffer(SessionOf(Cursor), info);
    if (info.GetRecordResult != grrOK) return -1;
    return IndexManager->OpenIndex(Cursor.CurrentIndexId)
        ->GetRecNoByRecordID(SessionOf(Cursor), Cursor.CurrentRecordId, scratch.Get(), Cursor.RecordBitmap);
}

// ---- Locate and FindKey -----------------------------------------------------------------

bool TACRTableData::Locate(TACRCursor& Cursor, TACRExpression* Expression) {
    if (Expression == nullptr) throw EACRException(11375, ErrorLNilPointerOccured);
    TACRSavedCursorPosition saved(Cursor);
    TACRRecordID found{-1, 0};
    if (!FindRecord(Cursor, Expression, nullptr, true, true, found, nullptr, false, false)) {
        saved.Restore();
        return false;
    }
    Cursor.IsBOF = Cursor.IsEOF = false;
    Cursor.CurrentRecordId = found;
    GetRecordBuffer(Cursor, grmCurrent);
    return true;
}

bool TACRTableData::FindKey(TACRCursor& Cursor, TACRSearchCondition SearchCondition) {
    TACRSavedCursorPosition saved(Cursor);
    TACRScanSearchCondition condition;
    condition.Condition = SearchCondition;
    condition.KeyBuffer = Cursor.KeyBuffer;
    condition.KeyFieldCount = KeyColumnCount(Cursor.CurrentIndexId, Cursor.KeyFieldCount);
    condition.IndexID = Cursor.CurrentIndexId;
    TACRRecordID found{-1, 0};
    if (!FindRecord(Cursor, nullptr, &condition, true, true, found, nullptr, false, false)) {
        saved.Restore();
        return false;
    }
    Cursor.IsBOF = Cursor.IsEOF = false;
    Cursor.CurrentRecordId = found;
    return true;
}
