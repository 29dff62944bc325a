// TACRDataSet: writing records. The class library frames Insert, Edit, Post, Cancel and
// Delete (states, events, error loop); the dataset hands the record buffers to the cursor,
// turns the cursor's result codes and exceptions into the class library's database errors,
// and fires the database component's record events with the field values before and after.
//
// Invariants.
// - The old-record buffer exists from a successful InternalEdit to the successful post or the
//   cancel; the cursor's OldRecordBuffer names it only for the duration of a post.
// - The saved new values live for one post; the saved old values of a delete for that
//   delete, and those of an edit from InternalEdit to the successful post or the cancel
//   (a refused post keeps them, so that the corrected record posts with the values it had).
// - A post the cursor refuses leaves the record buffers as they were: the dataset stays in
//   the insert or edit state and the record can be changed and posted again.
// - Only the class library's database error reaches OnEditError, OnPostError and
//   OnDeleteError; the state checks raise EACRException with their native codes.
#include <cstring>
#include <typeinfo>

#include "VODConst.h"
#include "VODExcept.h"
#include "VODLocalEngine.h"
#include "VODMainDataSet.h"

namespace {

// The outcome of the cursor's last record change: the local cursor's result code and message;
// a cursor of another kind reports its refusals by exception only.
std::int32_t PostResultOf(const TACRCursor& Cursor) {
    // Asked after every posted row: the cursor is nearly always the local cursor itself,
    // which its exact type tells at a fraction of a cast's cost.
    const auto* local = typeid(Cursor) == typeid(TACRLocalCursor) ? static_cast<const TACRLocalCursor*>(&Cursor)
                                                                  : dynamic_cast<const TACRLocalCursor*>(&Cursor);
    return local != nullptr ? local->PostResult : 0;
}

std::string PostMessageOf(const TACRCursor& Cursor) {
    const auto* local = dynamic_cast<const TACRLocalCursor*>(&Cursor);
    return local != nullptr ? local->PostMessage : std::string();
}

std::int32_t PostNativeErrorOf(const TACRCursor& Cursor) {
    const auto* local = dynamic_cast<const TACRLocalCursor*>(&Cursor);
    return local != nullptr ? local->PostNativeError : 0;
}

std::int32_t NativeErrorOf(const std::exception& Error) {
    const auto* engine = dynamic_cast<const EACRException*>(&Error);
    return engine != nullptr ? engine->NativeError : 0;
}

}  // namespace

// ---- Old and new values -----------------------------------------------------------------

// Reads every advanced field of the active record buffer into the element of the same index;
// the values-modified flag starts anew.
void TACRDataSet::SaveValues(TACRArrayOfTACRVariant& Values) {
    valuesModified_ = false;
    const std::int32_t count = AdvFieldDefs().GetCount();
    for (std::int32_t i = 0; i < count && static_cast<std::size_t>(i) < Values.size(); ++i)
        GetFieldValue(*Values[static_cast<std::size_t>(i)], i);
}

// ---- The database record events ---------------------------------------------------------

// Each: the dataset holds a database and that database's event is assigned.
bool TACRDataSet::IsBeforeInsertRecordAssigned() const { return database_ && database_->BeforeInsertRecord; }
bool TACRDataSet::IsAfterInsertRecordAssigned() const { return database_ && database_->AfterInsertRecord; }
bool TACRDataSet::IsBeforeUpdateRecordAssigned() const { return database_ && database_->BeforeUpdateRecord; }
bool TACRDataSet::IsAfterUpdateRecordAssigned() const { return database_ && database_->AfterUpdateRecord; }
bool TACRDataSet::IsBeforeDeleteRecordAssigned() const { return database_ && database_->BeforeDeleteRecord; }
bool TACRDataSet::IsAfterDeleteRecordAssigned() const { return database_ && database_->AfterDeleteRecord; }
bool TACRDataSet::IsBeforeExecuteSQLAssigned() const { return database_ && database_->BeforeExecuteSQL; }
bool TACRDataSet::IsAfterExecuteSQLAssigned() const { return database_ && database_->AfterExecuteSQL; }

// The cursor's table name, "Unknown table" without a cursor.
std::string TACRDataSet::GetEventTableName() const { return cursor_ ? cursor_->TableName : "Unknown table"; }

// The database's events with the event sender, the table name and the saved values: insert
// events the new values, update events the old and the new, delete events the old. Each
// Before... answers True when the handler left Abort unset (no database: True).
bool TACRDataSet::DoBeforeInsertRecord() {
    bool abort = false;
    if (database_) database_->DoBeforeInsertRecord(eventSender_, GetEventTableName(), newFieldValues_, abort);
    return !abort;
}

void TACRDataSet::DoAfterInsertRecord() {
    if (database_) database_->DoAfterInsertRecord(eventSender_, GetEventTableName(), newFieldValues_);
}

bool TACRDataSet::DoBeforeUpdateRecord() {
    bool abort = false;
    if (database_)
        database_->DoBeforeUpdateRecord(eventSender_, GetEventTableName(), oldFieldValues_, newFieldValues_, abort);
    return !abort;
}

void TACRDataSet::DoAfterUpdateRecord() {
    if (database_) database_->DoAfterUpdateRecord(eventSender_, GetEventTableName(), oldFieldValues_, newFieldValues_);
}

bool TACRDataSet::DoBeforeDeleteRecord() {
    bool abort = false;
    if (database_) database_->DoBeforeDeleteRecord(eventSender_, GetEventTableName(), oldFieldValues_, abort);
    return !abort;
}

void TACRDataSet::DoAfterDeleteRecord() {
    if (database_) database_->DoAfterDeleteRecord(eventSender_, GetEventTableName(), oldFieldValues_);
}

// ---- Insert, edit, cancel ---------------------------------------------------------------

// A new record: the cursor prepares for it (nothing on a read-only dataset).
void TACRDataSet::InternalInsert() {
    if (readOnly_) return;
    if (cursor_ != nullptr) cursor_->InternalInsert();
}

// Asks the cursor to edit the active record (on disk: locks it). Accepted: the old-record
// buffer becomes a copy of the active one and, with an update event, the old values are
// saved. The cursor's exception becomes "Error editing record: ..."; a table of the
// temporary engine refuses with "Cannot update record in temporary mode".
void TACRDataSet::InternalEdit() {
    if (readOnly_) return;
    TACRCursor& cursor = CheckCursor(10065);
    char* const active = GetActiveRecordBuffer();
    if (active == nullptr) throw EACRException(10067, ErrorLNilPointerOccured);
    lastChangeNativeError_ = 0;
    try {
        cursor.InternalEdit();
    } catch (const std::exception& e) {
        lastChangeNativeError_ = NativeErrorOf(e);
        vcl::DatabaseError(std::string(ErrorAErrorEditingRecord) + e.what());
    }
    const std::int32_t result = PostResultOf(cursor);
    if (result == -9) vcl::DatabaseError(ErrorACannotUpdateRecordInTemporary);
    if (result != 0) return;
    try {
        if (oldRecordBuffer_ == nullptr) oldRecordBuffer_ = cursor.AllocateRecordBuffer();
        std::memcpy(oldRecordBuffer_, active, static_cast<std::size_t>(GetRecordSize()));
        if (IsBeforeUpdateRecordAssigned() || IsAfterUpdateRecordAssigned()) SaveValues(oldFieldValues_);
    } catch (...) {
        // The edit does not begin: the record the cursor took for it is given back.
        if (oldRecordBuffer_ != nullptr) cursor.FreeRecordBuffer(oldRecordBuffer_);
        ClearValues(oldFieldValues_);
        cursor.CurrentRecordBuffer = reinterpret_cast<std::uint8_t*>(active);
        cursor.InternalCancel(false);
        throw;
    }
}

// Drops a pending insert or edit: the old values and the old-record buffer go, and the
// cursor gives up the record (on disk: unlocks the edited one).
void TACRDataSet::InternalCancel() {
    const bool editing = State() == vcl::dsEdit;
    if (editing) ClearValues(oldFieldValues_);
    TACRCursor& cursor = CheckCursor(10066);
    // The cursor must stand on the record being edited, whoever calls.
    if (editing) UpdateCursorPos();
    if (oldRecordBuffer_ != nullptr) cursor.FreeRecordBuffer(oldRecordBuffer_);
    cursor.OldRecordBuffer = nullptr;
    cursor.CurrentRecordBuffer = reinterpret_cast<std::uint8_t*>(GetActiveRecordBuffer());
    cursor.InternalCancel(State() == vcl::dsInsert);
}

// ---- Post -------------------------------------------------------------------------------

// Writes the record of the insert or edit state: the record events around the cursor's post,
// the cursor's refusals as database errors (see the unit comment).
void TACRDataSet::InternalPost() {
    if (!Active()) throw EACRException(10029, ErrorLDatasetIsNotOpened);
    const bool inserting = State() == vcl::dsInsert;
    const bool editing = State() == vcl::dsEdit;
    if (!inserting && !editing) throw EACRException(10030, ErrorLDatasetIsNotInInsertOr);
    if (readOnly_) throw EACRException(10032, ErrorLDatasetIsInReadOnlyMode);
    TACRCursor& cursor = CheckCursor(10048);

    cursor.CurrentRecordBuffer = reinterpret_cast<std::uint8_t*>(GetActiveRecordBuffer());
    cursor.OldRecordBuffer = editing ? oldRecordBuffer_ : nullptr;
    const bool insertEvents = inserting && (IsBeforeInsertRecordAssigned() || IsAfterInsertRecordAssigned());
    const bool updateEvents = editing && (IsBeforeUpdateRecordAssigned() || IsAfterUpdateRecordAssigned());
    bool posted = false;
    lastChangeNativeError_ = 0;
    try {
        if (insertEvents || updateEvents) SaveValues(newFieldValues_);
        if (inserting && IsBeforeInsertRecordAssigned() && !DoBeforeInsertRecord())
            vcl::DatabaseError(ErrorLInsertRecordIsBlockedBy, this);
        if (editing && IsBeforeUpdateRecordAssigned() && !DoBeforeUpdateRecord())
            vcl::DatabaseError(ErrorAUpdateRecordIsBlockedBy, this);
        try {
            cursor.InternalPost(inserting);
        } catch (const std::exception& e) {
            lastChangeNativeError_ = NativeErrorOf(e);
            vcl::DatabaseError(std::string(inserting ? ErrorAErrorInsertingRecord : ErrorAErrorUpdatingRecord) +
                               e.what());
        }
        const std::int32_t result = PostResultOf(cursor);
        if (result != 0) {
            lastChangeNativeError_ = PostNativeErrorOf(cursor);
            vcl::DatabaseError(PostMessageOf(cursor));
        }
        cursor.OldRecordBuffer = nullptr;
        if (editing && oldRecordBuffer_ != nullptr) cursor.FreeRecordBuffer(oldRecordBuffer_);
        posted = true;
        recordReady_ = true;
        if (inserting && IsAfterInsertRecordAssigned()) {
            if (valuesModified_) SaveValues(newFieldValues_);
            DoAfterInsertRecord();
        }
        if (editing && IsAfterUpdateRecordAssigned()) {
            if (valuesModified_) SaveValues(newFieldValues_);
            DoAfterUpdateRecord();
        }
    } catch (...) {
        cursor.OldRecordBuffer = nullptr;
        ClearValues(newFieldValues_);
        if (posted && updateEvents) ClearValues(oldFieldValues_);
        throw;
    }
    ClearValues(newFieldValues_);
    if (updateEvents) ClearValues(oldFieldValues_);
}

// InsertRecord and AppendRecord: Buffer, filled by the class library, is posted at once as a
// new record, with the insert events around it.
void TACRDataSet::InternalAddRecord(char* Buffer, bool) {
    if (!Active()) throw EACRException(10075, ErrorLDatasetIsNotOpened);
    if (State() != vcl::dsInsert) throw EACRException(10076, ErrorLDatasetIsNotInInsertOr);
    if (readOnly_) throw EACRException(10077, ErrorLDatasetIsInReadOnlyMode);
    TACRCursor& cursor = CheckCursor(10078);

    cursor.CurrentRecordBuffer = reinterpret_cast<std::uint8_t*>(Buffer);
    cursor.OldRecordBuffer = nullptr;
    try {
        if (IsBeforeInsertRecordAssigned() || IsAfterInsertRecordAssigned()) SaveValues(newFieldValues_);
        if (IsBeforeInsertRecordAssigned() && !DoBeforeInsertRecord())
            vcl::DatabaseError(ErrorLInsertRecordIsBlockedBy, this);
        cursor.InternalPost(true);
        if (PostResultOf(cursor) != 0) vcl::DatabaseError(PostMessageOf(cursor));
        recordReady_ = true;
        if (IsAfterInsertRecordAssigned()) {
            if (valuesModified_) SaveValues(newFieldValues_);
            DoAfterInsertRecord();
        }
    } catch (...) {
        ClearValues(newFieldValues_);
        throw;
    }
    ClearValues(newFieldValues_);
}

// ---- Delete -----------------------------------------------------------------------------

// Deletes the active record (a pending edit is cancelled first), with the delete events
// around the cursor's delete. Afterwards the cursor stands where the next read starts.
void TACRDataSet::InternalDelete() {
    if (!Active()) throw EACRException(10068, ErrorLDatasetIsNotOpened);
    if (readOnly_) throw EACRException(10069, ErrorLDatasetIsInReadOnlyMode);
    TACRCursor& cursor = CheckCursor(10070);
    if (GetActiveRecordBuffer() == nullptr) throw EACRException(10071, ErrorLNilPointerOccured);
    if (State() == vcl::dsEdit) Cancel();

    const bool deleteEvents = IsBeforeDeleteRecordAssigned() || IsAfterDeleteRecordAssigned();
    try {
        if (deleteEvents) SaveValues(oldFieldValues_);
        if (IsBeforeDeleteRecordAssigned() && !DoBeforeDeleteRecord())
            vcl::DatabaseError(ErrorADeleteRecordIsBlockedBy, this);
        cursor.CurrentRecordBuffer = reinterpret_cast<std::uint8_t*>(GetActiveRecordBuffer());
        lastChangeNativeError_ = 0;
        try {
            cursor.InternalDelete();
        } catch (const std::exception& e) {
            lastChangeNativeError_ = NativeErrorOf(e);
            vcl::DatabaseError(std::string(ErrorAErrorDeletingRecord) + e.what());
        }
        lastChangeNativeError_ = PostNativeErrorOf(cursor);
        switch (PostResultOf(cursor)) {
            case 0:
                cursorPositioned_ = true;
                if (IsAfterDeleteRecordAssigned()) DoAfterDeleteRecord();
                break;
            case -10:
                vcl::DatabaseError(ErrorACannotDeleteRecordInTemporary);
            case -3:
                vcl::DatabaseError(std::string(ErrorAErrorDeletingRecord) + PostMessageOf(cursor));
            case -5:
                vcl::DatabaseError(ErrorAErrorDeletingRecordRecord);
            case -7:
                vcl::DatabaseError(ErrorAErrorDeletingRecordRecordWas);
            default:
                break;
        }
    } catch (...) {
        ClearValues(oldFieldValues_);
        throw;
    }
    ClearValues(oldFieldValues_);
}

// ---- Bulk changes of the SQL engine -----------------------------------------------------

// Deletes every record the current conditions let through, then shows what is left.
void TACRDataSet::DeleteVisibleRecords(bool ShowResult) {
    if (!Active()) throw EACRException(11304, ErrorLDatasetIsNotOpened);
    if (readOnly_) throw EACRException(11305, ErrorLDatasetIsInReadOnlyMode);
    TACRCursor& cursor = CheckCursor(11306);
    First();
    char* buffer = GetActiveRecordBuffer();
    cursor.CurrentRecordBuffer = reinterpret_cast<std::uint8_t*>(buffer != nullptr ? buffer : TempBuffer());
    cursor.DeleteVisibleRecords();
    // The bulk change bypasses the view's bitmap and the buffers still show deleted records.
    cursor.DisableRecordBitmap();
    if (ShowResult) Refresh();
}

// Sets FieldNames to Values in every visible record, then reads the buffers anew.
void TACRDataSet::UpdateVisibleRecords(vcl::TStrings& FieldNames, const std::vector<TACRVariant*>& Values,
                                       bool ShowResult) {
    if (!Active()) throw EACRException(11463, ErrorLDatasetIsNotOpened);
    if (readOnly_) throw EACRException(11464, ErrorLDatasetIsInReadOnlyMode);
    TACRCursor& cursor = CheckCursor(11465);
    CheckBrowseMode();
    // The walk reads each record into the cursor's buffer: the ring's spare one, so that the
    // active record's buffer is not overwritten.
    cursor.CurrentRecordBuffer = reinterpret_cast<std::uint8_t*>(TempBuffer());
    cursor.UpdateVisibleRecords(FieldNames, Values, 0, false);
    // Changed records may have left the view or entered it: its bitmap is built anew.
    cursor.DisableRecordBitmap();
    if (ShowResult) Refresh();
}
