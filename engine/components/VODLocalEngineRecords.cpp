// The local cursor's record work: reading and positioning, the record changes with their
// result codes, projection, filters, search and ranges, the BLOB streams it hands out,
// autoincrement values, table locks and the position saved for a transaction.
//
// Nearly everything is the table object's work; the cursor decides the result codes, keeps
// the record ID in the record buffer, owns its filters and streams, and skips table locks
// where they do not apply (in-memory and temporary tables, or inside a transaction, which
// holds its own locks).
#include <algorithm>
#include <cstring>
#include <memory>

#include "VODExcept.h"
#include "VODExpressionObject.h"
#include "VODLocalEngine.h"
#include "VODMainSession.h"
#include "VODMemory.h"

namespace {

// The record ID stored in a record buffer at Offset (int32 page number, uint16 item number).
TACRRecordID ReadRecordID(const std::uint8_t* Buffer, std::int32_t Offset) {
    // Copying byte by byte works at any offset, aligned or not, and ignores padding in the
    // structure. The ID takes 6 bytes in the buffer.
    TACRRecordID id{};
    std::memcpy(&id.PageNo, Buffer + Offset, 4);
    std::memcpy(&id.PageItemNo, Buffer + Offset + 4, 2);
    return id;
}

// Must keep the layout ReadRecordID expects. The byte after the ID, at Offset + 6, is not touched
// here; InternalPost sets it after an insert.
void WriteRecordID(std::uint8_t* Buffer, std::int32_t Offset, const TACRRecordID& Id) {
    std::memcpy(Buffer + Offset, &Id.PageNo, 4);
    std::memcpy(Buffer + Offset + 4, &Id.PageItemNo, 2);
}

// An exception from outside the engine gives 0, so PostNativeError can be 0 although PostResult
// reports a failure.
std::int32_t NativeErrorOf(const std::exception& Error) {
    const auto* engine = dynamic_cast<const EACRException*>(&Error);
    return engine != nullptr ? engine->NativeError : 0;
}

}  // namespace

// ---- Reading and position -----------------------------------------------------------------

bool TACRLocalCursor::IsRecordExists() { return OpenTableData(10028).IsRecordExists(*this); }

std::int64_t TACRLocalCursor::GetRecordCount() { return OpenTableData(10028).GetRecordCount(*this, false); }

std::uint8_t TACRLocalCursor::GetRecordBuffer(TACRGetRecordMode GetRecordMode) {
    if (rowStream_) {
        const int streamed = ReadStreamedRecord(GetRecordMode);
        // A negative result means the row stream did not answer, and the table object reads
        // instead. The test must come before the cast, which would turn -1 into 255.
        if (streamed >= 0) return static_cast<std::uint8_t>(streamed);
    }
    TACRTableData& table = OpenTableData(10028);
    // The table object reads tolerantly for this one read only.
    table.RepairReading = RepairMode;
    return static_cast<std::uint8_t>(table.GetRecordBuffer(*this, GetRecordMode));
}

void TACRLocalCursor::SetRecNo(std::int64_t RecNo) { OpenTableData(10028).SetRecNo(*this, RecNo); }

std::int64_t TACRLocalCursor::GetRecNo() { return OpenTableData(10028).GetRecNo(*this); }

// ---- Changing records ---------------------------------------------------------------------------

void TACRLocalCursor::InternalEdit() {
    PostResult = 0;
    if (IsTemporaryTable()) {
        // A temporary table is refused through the result code and not by an exception, so the
        // caller has to look at PostResult.
        PostResult = -9;
        return;
    }
    OpenTableData(10028).EditRecord(*this);
}

void TACRLocalCursor::InternalCancel(bool Flag) {
    PostResult = 0;
    if (IsTemporaryTable()) {
        PostResult = -11;
        return;
    }
    // Write streams go before CancelRecord, because closing a wrapped one may still store its
    // value in the record buffer.
    ClearBLOBStreams(true);
    OpenTableData(10028).CancelRecord(*this, Flag);
}

void TACRLocalCursor::InternalPost(bool IsInsert) {
    // Runs before the records change, as in the delete and the two bulk methods; another method
    // that changes records needs the same call first.
    VODFillRowStreams(this);
    PostMessage.clear();
    PostResult = 0;
    PostNativeError = 0;
    TACRTableData& table = OpenTableData(10028);
    try {
        // The check comes before anything is closed or written. If it fails, the write streams are
        // still open and the table is unchanged.
        table.CheckConstraints(this, GetSessionID(), CurrentRecordBuffer, OldRecordBuffer, IsInsert, CurrentRecordId,
                               false);
    } catch (const std::exception& e) {
        PostResult = -8;
        PostMessage = e.what();
        PostNativeError = NativeErrorOf(e);
        return;
    }
    // Closed write streams already put their values into the record buffer.
    ClearBLOBStreams(true);
    if (IsInsert) {
        // A refusal of the table object propagates: the dataset shows it as it stands.
        table.InsertRecord(*this);
        // InsertRecord leaves the new ID in CurrentRecordId, and it is stored behind the record
        // data so that a later update or delete finds the record. With a data length of 100, the
        // page number is at 100 to 103, the item number at 104 and 105, and the state byte at 106.
        WriteRecordID(CurrentRecordBuffer, RecordDataLength, CurrentRecordId);
        CurrentRecordBuffer[RecordDataLength + 6] = abfInserted;
        return;
    }
    // The ID in the buffer decides which record is updated, not the value CurrentRecordId happened
    // to hold. InternalDelete does the same.
    CurrentRecordId = ReadRecordID(CurrentRecordBuffer, RecordDataLength);
    try {
        table.UpdateRecord(*this);
    } catch (const std::exception& e) {
        // A failed update is reported as -2 with the message kept in PostMessage, whereas a failed
        // insert leaves this method as an exception.
        PostResult = -2;
        PostMessage = std::string(ErrorAErrorUpdatingRecord) + e.what();
        PostNativeError = NativeErrorOf(e);
    }
}

void TACRLocalCursor::InternalDelete() {
    VODFillRowStreams(this);
    PostMessage.clear();
    PostResult = 0;
    PostNativeError = 0;
    if (IsTemporaryTable()) {
        PostResult = -10;
        return;
    }
    TACRTableData& table = OpenTableData(10028);
    CurrentRecordId = ReadRecordID(CurrentRecordBuffer, RecordDataLength);
    try {
        table.DeleteRecord(*this);
    } catch (const std::exception& e) {
        // Like the update, a failed delete does not throw; a caller that ignores PostResult would
        // take the record for deleted.
        PostResult = -3;
        PostMessage = e.what();
        PostNativeError = NativeErrorOf(e);
    }
}

void TACRLocalCursor::DeleteVisibleRecords() {
    VODFillRowStreams(this);
    OpenTableData(10028).DeleteVisibleRecords(*this);
}

void TACRLocalCursor::UpdateVisibleRecords(vcl::TStrings& FieldNames, const std::vector<TACRVariant*>& Values,
                                           std::int32_t, bool Flag) {
    VODFillRowStreams(this);
    // Copies the pointers only; the variants are the same objects the caller passed.
    const std::vector<TACRVariant*> values(Values);
    OpenTableData(10028).UpdateVisibleRecords(*this, FieldNames, values, Flag);
}

// The bitmap is switched off, not freed. Whatever changes the filters or the range must call this,
// or records chosen under the old conditions could still be shown.
void TACRLocalCursor::DisableRecordBitmap() {
    if (RecordBitmap) RecordBitmap->SetActive(false);
}

// ---- Visible fields, filters, search and ranges --------------------------------------------------

void TACRLocalCursor::ApplyDistinct(vcl::TStrings&, vcl::TStrings&, vcl::TStrings&) {
    // The operation is refused: each call raises and changes nothing.
    throw EACRException(11393, ErrorLErrorOperationIsNotSupported);
}

void TACRLocalCursor::ApplyProjection(vcl::TStrings& FieldNames, vcl::TStrings& Aliases) {
    // Names and aliases are paired by index, so the lists must have equal length.
    if (FieldNames.Count() != Aliases.Count())
        throw EACRException(10321, ErrorLErrorDifferentListsLength, {FieldNames.Count(), Aliases.Count()});
    if (FieldNames.Count() == 0) throw EACRException(10322, ErrorLNoFieldsWereSpecifiedWhile);
    // Built aside first: an unknown name leaves the visible fields as they were.
    TACRFieldDefs visible;
    std::vector<std::int32_t> references;
    for (int i = 0; i < FieldNames.Count(); ++i) {
        // Names are looked up among the table's own fields, not the visible ones, so a second
        // projection starts again from the full table and does not know the aliases of the first.
        const std::int32_t no = FieldDefs.GetDefNumberByName(FieldNames.Get(i));
        if (no < 0) throw EACRException(10323, ErrorLCannotFindField, {FieldNames.Get(i)});
        TACRFieldDef* copy = visible.AddCreated();
        copy->Assign(*FieldDefs.GetDef(no));
        // An empty alias keeps the field's own name.
        if (!Aliases.Get(i).empty()) copy->Name = Aliases.Get(i);
        references.push_back(no);
    }
    // The references are set after the copy, so they hold whatever Assign does with them. For
    // table fields ID, Name, City, a projection of City and ID gives the references 2 and 0.
    VisibleFieldDefs.Assign(visible);
    for (std::size_t i = 0; i < references.size(); ++i)
        VisibleFieldDefs.GetDef(static_cast<std::int32_t>(i))->FieldNoReference = references[i];
}

// The cursor owns both expressions. The pointers are set to null, so a second call has nothing
// left to delete.
void TACRLocalCursor::FreeFilters() {
    delete FilterExpression;
    FilterExpression = nullptr;
    delete SQLFilterExpression;
    SQLFilterExpression = nullptr;
}

void TACRLocalCursor::ActivateFilters(const std::string& FilterText, bool CaseInsensitive, bool PartialCompare) {
    // The old filter goes first: if the new text does not parse, the cursor is left without a
    // FilterExpression, and the unique_ptr frees the unfinished one.
    delete FilterExpression;
    FilterExpression = nullptr;
    auto expression = std::make_unique<TACRSQLExpression>();
    // A sub-query in the filter reads the dataset's own database and session.
    if (auto* session = dynamic_cast<TACRLocalSession*>(Session)) expression->DatabaseName = session->DatabaseName;
    if (auto* owner = dynamic_cast<TACRSessionDataSet*>(DataSet)) expression->SessionName = owner->GetSessionName();
    expression->InMemory = InMemory;
    expression->ParseForFilter(this, FilterText, CaseInsensitive, PartialCompare);
    // Only a fully parsed expression is handed over; from here on the cursor has to delete it.
    FilterExpression = expression.release();
    DisableRecordBitmap();
}

void TACRLocalCursor::DeactivateFilters() {
    // While an SQL filter is set, this does nothing, and the other filter stays in place too.
    if (SQLFilterExpression) return;
    delete FilterExpression;
    FilterExpression = nullptr;
    DisableRecordBitmap();
}

void TACRLocalCursor::SetSQLFilter(TACRExpression* Expression) {
    // The cursor takes ownership of the expression. The comparison keeps it from deleting the
    // object it is about to store when the same one is set again; null just removes the filter.
    if (SQLFilterExpression != Expression) delete SQLFilterExpression;
    SQLFilterExpression = Expression;
    if (auto* sql = dynamic_cast<TACRSQLExpression*>(Expression)) sql->AssignCursor(this);
    // A record bitmap built under the old filter would keep showing its records.
    DisableRecordBitmap();
}

bool TACRLocalCursor::Locate(const std::string& KeyFields, const vcl::Variant& KeyValues, bool CaseInsensitive,
                             bool PartialKey) {
    TACRTableData& table = OpenTableData(10028);
    // Lives for this one search and leaves the cursor's filters alone.
    TACRSQLExpression expression;
    expression.ParseForLocate(this, KeyFields, KeyValues, CaseInsensitive, PartialKey);
    return table.Locate(*this, &expression);
}

bool TACRLocalCursor::FindKey(TACRSearchCondition SearchCondition) {
    return OpenTableData(10028).FindKey(*this, SearchCondition);
}

void TACRLocalCursor::ApplyRange(std::uint8_t* StartKey, std::uint8_t* EndKey, std::int32_t StartFieldCount,
                                 std::int32_t EndFieldCount, bool StartExclusive, bool EndExclusive) {
    // Only the pointers are stored, so the key buffers must stay valid until the range is reset or
    // replaced.
    RangeStartKey = StartKey;
    RangeEndKey = EndKey;
    RangeStartFieldCount = StartFieldCount;
    RangeEndFieldCount = EndFieldCount;
    RangeStartExclusive = StartExclusive;
    RangeEndExclusive = EndExclusive;
    DisableRecordBitmap();
}

void TACRLocalCursor::ResetRange() {
    // The keys are not freed here, and the field counts and exclusive flags keep their last
    // values.
    RangeStartKey = nullptr;
    RangeEndKey = nullptr;
    DisableRecordBitmap();
}

// ---- BLOB streams -----------------------------------------------------------------------------------

TACRStream* TACRLocalCursor::InternalCreateBlobStream(bool Flag, std::int32_t FieldNo, TACRBLOBOpenMode OpenMode) {
    const std::int32_t count = VisibleFieldDefs.GetCount();
    if (FieldNo < 0 || FieldNo >= count) throw EACRException(10110, ErrorLInvalidFieldNumberFieldNo, {FieldNo, count});
    if (!BLOBStreams) throw EACRException(10113, ErrorLNilPointerOccured);
    // FieldNo counts visible fields, while the stream list and the table object use the table's
    // own numbers. If the visible fields are City and ID of a table ID, Name, City, visible field
    // 0 is table field 2.
    const std::int32_t tableFieldNo = VisibleFieldDefs.GetDef(FieldNo)->FieldNoReference;
    // A field can have one write stream at a time; read streams are neither limited nor checked.
    if (OpenMode != bomRead) {
        for (const TACRCursorBLOBStream& entry : *BLOBStreams) {
            if (!entry.Stream) throw EACRException(10114, ErrorLNilPointerOccured);
            if (entry.FieldNo == tableFieldNo && entry.OpenMode != bomRead)
                throw EACRException(10115, ErrorLBLOBFieldAlreadyOpened,
                                    {tableFieldNo, std::string(FieldDefs.GetDef(tableFieldNo)->Name)});
        }
    }
    TACRStream* stream = OpenTableData(10113).InternalCreateBlobStream(*this, Flag, tableFieldNo, OpenMode);
    if (!stream) return nullptr;
    try {
        // Until the entry is in the list nothing owns the stream, so a failed push_back must
        // delete it. Afterwards DropBLOBStream deletes it, and the caller must not.
        BLOBStreams->push_back({stream, tableFieldNo, OpenMode, {}});
    } catch (...) {
        delete stream;
        throw;
    }
    return stream;
}

void TACRLocalCursor::DropBLOBStream(std::size_t Index) {
    TACRCursorBLOBStream& entry = (*BLOBStreams)[Index];
    if (entry.FreeWrapper) {
        // The wrapper's destruction closes the stream through InternalCloseBLOB.
        std::function<void()> freeWrapper = std::move(entry.FreeWrapper);
        // Must be cleared before the call: the nested InternalCloseBLOB then sees a plain entry
        // and removes it instead of calling the wrapper again. The function was moved to a local
        // because its entry disappears while it runs, and the reference must not be used
        // afterwards.
        entry.FreeWrapper = nullptr;
        freeWrapper();
        return;
    }
    TACRStream* stream = entry.Stream;
    // The entry leaves the list before the stream is deleted, so the list does not hold a dead
    // pointer.
    BLOBStreams->erase(BLOBStreams->begin() + static_cast<std::ptrdiff_t>(Index));
    delete stream;
}

// Closes all streams of the field, for reading as well as writing.
void TACRLocalCursor::InternalCloseBLOB(std::int32_t FieldNo) {
    const std::int32_t count = VisibleFieldDefs.GetCount();
    if (FieldNo < 0 || FieldNo >= count) throw EACRException(10118, ErrorLInvalidFieldNumberFieldNo, {FieldNo, count});
    if (!BLOBStreams) throw EACRException(10119, ErrorLNilPointerOccured);
    const std::int32_t tableFieldNo = VisibleFieldDefs.GetDef(FieldNo)->FieldNoReference;
    std::size_t i = 0;
    while (i < BLOBStreams->size()) {
        TACRCursorBLOBStream& entry = (*BLOBStreams)[i];
        if (!entry.Stream) throw EACRException(10120, ErrorLNilPointerOccured);
        if (entry.FieldNo != tableFieldNo) {
            ++i;
            continue;
        }
        // An entry that still has its wrapper is not written here; dropping it calls this method
        // again with the wrapper cleared, and that inner call writes the value. The write must
        // precede the drop, which deletes the stream.
        if (!entry.FreeWrapper && entry.OpenMode != bomRead)
            OpenTableData(10119).WriteBLOBFieldToRecordBuffer(*this, tableFieldNo, *entry.Stream);
        DropBLOBStream(i);
    }
}

void TACRLocalCursor::ClearBLOBStreams(bool WriteStreamsOnly) {
    if (!BLOBStreams) return;
    std::size_t i = 0;
    while (i < BLOBStreams->size()) {
        const TACRCursorBLOBStream& entry = (*BLOBStreams)[i];
        if (!entry.Stream) throw EACRException(10121, ErrorLNilPointerOccured);
        if (WriteStreamsOnly && entry.OpenMode == bomRead) {
            ++i;
            continue;
        }
        // The index stays put because removal moves the next entry into this place. Should a
        // wrapper leave its entry behind, the next round finds it without a wrapper and deletes it
        // directly.
        DropBLOBStream(i);
    }
}

// ---- Autoincrement values ---------------------------------------------------------------------------

std::int64_t TACRLocalCursor::LastAutoincValue(std::int32_t FieldNo) {
    return OpenTableData(10028).LastAutoincValue(FieldNo, Session);
}

void TACRLocalCursor::SetLastAutoincValue(std::int64_t Value, std::int32_t FieldNo) {
    OpenTableData(10028).SetLastAutoincValue(Value, FieldNo, this);
}

// ---- Saved position --------------------------------------------------------------------------------

void TACRLocalCursor::SaveCurrentPosition() {
    // Only one saved position is kept; saving again discards the earlier one.
    FreeSavedPosition();
    if (CurrentRecordBuffer && RecordBufferSize > 0) {
        SavedRecordBuffer = static_cast<std::uint8_t*>(MemoryManager.AllocMem(RecordBufferSize));
        std::memcpy(SavedRecordBuffer, CurrentRecordBuffer, static_cast<std::size_t>(RecordBufferSize));
        // The size is kept with the copy because the cursor's buffer may have another size by the
        // time it is restored.
        SavedRecordBufferSize = RecordBufferSize;
    }
    SavedPosition = SavePosition();
}

void TACRLocalCursor::RestoreSavedPosition() {
    if (!SavedPosition) return;
    RestorePosition(*SavedPosition);
    // The bytes are put back after the position, so they stand whatever RestorePosition did to the
    // buffer. No saved copy means there was no buffer to save, and the pointer becomes null again.
    // Otherwise the smaller size limits the copy: 120 bytes saved and a buffer of 100 now copies
    // 100.
    if (!SavedRecordBuffer)
        CurrentRecordBuffer = nullptr;
    else if (CurrentRecordBuffer)
        std::memcpy(CurrentRecordBuffer, SavedRecordBuffer,
                    static_cast<std::size_t>(std::min(SavedRecordBufferSize, RecordBufferSize)));
    // A saved position serves one restore; its memory is released here.
    FreeSavedPosition();
}

void TACRLocalCursor::FreeSavedPosition() {
    FreePosition(SavedPosition);
    if (SavedRecordBuffer) MemoryManager.FreeAndNilMem(SavedRecordBuffer);
    SavedRecordBufferSize = 0;
}
