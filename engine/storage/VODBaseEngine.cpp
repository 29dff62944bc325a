// The table data object: construction and destruction, the cursor list, busy checks,
// table-level operations shared by every engine, definition checks and the slots whose
// base behaviour is a neutral default. See VODBaseEngine.h.
#include "VODBaseEngine.h"

#include <algorithm>

#include "Collation.h"
#include "VODConst.h"
#include "VODConverts.h"
#include "VODExcept.h"
#include "VODMemory.h"

// Implements the shared part of a table data object, which holds one table's managers and a list
// of raw pointers to the cursors open on it. OpenTable and CloseTable maintain that list, and the
// busy checks in front of emptying, deleting, renaming, loading and saving read it. Deleting or
// renaming a table with foreign keys also reaches into the partner tables; for deletion this goes
// through the opener defined here, which is empty until it is installed. Most operations are
// virtual, so an engine may replace them, and none takes TableLock for itself.
TACRPartnerCursorOpener VODPartnerCursorOpener;

namespace {

std::string Upper(const std::string& Text) { return os::UpperCase(Text); }

// The session ID for calls that may come without a cursor or session. The fallback is -2, not -1,
// because -1 addresses all sessions when index caches are cleared.
std::int32_t SessionOf(const TACRCursor* Cursor) {
    return Cursor != nullptr && Cursor->Session != nullptr ? Cursor->Session->SessionId : -2;
}

}  // namespace

// FieldNo is written even on a miss: it then holds the negative number of the failed lookup, so
// callers must test the returned pointer before using it as an index.
TACRFieldDef* VODFindFieldByObjectId(const TACRFieldDefs& FieldDefs, std::int32_t ObjectId, std::int32_t& FieldNo) {
    FieldNo = FieldDefs.GetDefNumberByObjectId(ObjectId);
    return FieldNo < 0 ? nullptr : FieldDefs.GetDef(FieldNo);
}

// ---- Life cycle -------------------------------------------------------------------------

TACRTableData::TACRTableData(TACRDatabaseData* DatabaseData) : DatabaseData(DatabaseData) {
    TableLock.SetOwner(this);
    CursorListLock.SetOwner(this);
    ReadLockVariablesLock.SetOwner(this);
}

TACRTableData::~TACRTableData() {
    // The explicit resets fix the order of destruction. Left to the members, the record manager
    // would go first; here the open indexes close while the field, constraint and record managers
    // still exist.
    IndexManager.reset();
    FieldManager.reset();
    ConstraintManager.reset();
    RecordManager.reset();
    // The list does not own its cursors, so clearing it only forgets the pointers.
    Cursors.clear();
    // IsBeingDeleted means that the database has already taken the table out of its list and is
    // destroying it; calling back then would remove it twice.
    if (DatabaseData != nullptr && !IsBeingDeleted) DatabaseData->DeleteTableData(this);
    if (WorkRecordBuffer != nullptr) MemoryManager.FreeAndNilMem(reinterpret_cast<void*&>(WorkRecordBuffer));
}

// TableName and TableNameCRC must change together, so a rename has to go through here and not
// assign the name directly.
void TACRTableData::SetTableName(const std::string& Name) {
    TableName = Name;
    TableNameCRC = GetTableNameCRC(Name, true);
}

// Relies on the last definition in the list also lying last in the record. With that field at
// offset 20 and size 8, the buffer is 28 bytes, whatever the earlier fields hold.
std::int32_t TACRTableData::GetRecordBufferSize() const {
    if (!FieldManager || FieldManager->FieldDefs.GetCount() == 0)
        throw EACRException(10131, ErrorLErrorCreatingTableNoFields);
    const TACRFieldDefs& fields = FieldManager->FieldDefs;
    const TACRFieldDef* last = fields.GetDef(fields.GetCount() - 1);
    return last->MemoryOffset + last->MemorySize;
}

void TACRTableData::FillDefsByObjectId(TACRMetaObjectDefs& Defs) {
    for (std::int32_t i = 0; i < Defs.GetCount(); ++i) Defs.GetDef(i)->ObjectId = DatabaseData->GetNewObjectId();
}

// Only the highest ID is passed on. Loaded IDs 4, 9 and 7 give one reservation of 9, so list order
// does not matter. The scan starts from the first definition, which is why an empty list leaves
// early.
void TACRTableData::ReserveLoadedObjectIds(const TACRMetaObjectDefs& Defs) {
    if (DatabaseData == nullptr || Defs.GetCount() == 0) return;
    std::int32_t highest = Defs.GetDef(0)->ObjectId;
    for (std::int32_t i = 1; i < Defs.GetCount(); ++i) highest = std::max(highest, Defs.GetDef(i)->ObjectId);
    DatabaseData->ReserveObjectIds(highest);
}

void TACRTableData::LockCursorList() { CursorListLock.WaitAndLockForWrite(); }
void TACRTableData::UnlockCursorList() { CursorListLock.Unlock(); }
void TACRTableData::LockLockForReadVariables() { ReadLockVariablesLock.WaitAndLockForWrite(); }
void TACRTableData::UnlockLockForReadVariables() { ReadLockVariablesLock.Unlock(); }

// Operation serves the reader of the calling code only; the exception does not carry it.
void TACRTableData::RaiseNotSupported(const char* Operation) const {
    (void)Operation;
    throw EACRException(VODNotSupportedByTableLayer, ErrorLErrorOperationIsNotSupported);
}

// Any listed cursor makes the table busy, including the one a caller passes to the operation
// itself, so it must be closed before the call.
void TACRTableData::CheckNotBusy(std::int32_t NativeError, const char* Message) const {
    if (IsBusy()) throw EACRException(NativeError, Message, {TableName});
}

// Each cursor keeps its own copy of the definitions, which goes stale when an index is added or
// dropped. The copy is replaced first, since the cursor's update follows from it. An index manager
// must exist when cursors are listed.
void TACRTableData::RefreshCursorIndexDefinitions() {
    for (TACRCursor* cursor : Cursors) {
        cursor->IndexDefs.Assign(IndexManager->IndexDefs);
        cursor->UpdateIndexDefinitions();
    }
}

// ---- Slots with a neutral or small base behaviour ---------------------------------------

std::int32_t TACRTableData::GetTableID() { return -1; }

// Raises 10131 through GetRecordBufferSize when the table has no field definitions yet, so the
// field manager must be filled first.
void TACRTableData::InitCursor(TACRCursor& Cursor) { Cursor.RecordBufferSize = GetRecordBufferSize(); }

void TACRTableData::Lock(bool Exclusive) {
    if (Exclusive)
        TableLock.WaitAndLockForWrite();
    else
        TableLock.WaitAndLockForRead();
}

void TACRTableData::Unlock() { TableLock.Unlock(); }

void TACRTableData::WriteMetadataChanges(std::int32_t) {}
void TACRTableData::EditRecord(TACRCursor&) {}
std::int64_t TACRTableData::LastAutoincValue(std::int32_t, TACRBaseSession*) { return 0; }
void TACRTableData::SetLastAutoincValue(std::int64_t, std::int32_t, TACRCursor*) {}
// One counter serves all sessions, and the session ID is ignored. Nothing is blocked here; each
// call needs its matching UnlockTableForRead to bring the count back.
void TACRTableData::LockTableForRead(std::int32_t) { ++ReadLockCount; }
void TACRTableData::UnlockTableForRead(std::int32_t) { --ReadLockCount; }
void TACRTableData::StartTransaction(std::int32_t) {}
void TACRTableData::Commit(std::int32_t) {}
void TACRTableData::Rollback(std::int32_t) {}
void TACRTableData::SetActiveTransaction(std::int32_t) {}
bool TACRTableData::IsSynchronizationRequired(std::uint32_t) { return false; }

std::uint64_t TACRTableData::GetWriteLockToken(std::int32_t) { return 0; }

bool TACRTableData::IsRecordExists(TACRCursor& Cursor) {
    // The record manager takes the ID by non-const reference, so it gets a copy and the cursor's
    // position cannot change through this query.
    TACRRecordID id = Cursor.CurrentRecordId;
    return RecordManager->IsRecordExists(id, SessionOf(&Cursor));
}

void TACRTableData::ApplyDefaultValuesToRecordBuffer(TACRCursor& Cursor, std::uint8_t* RecordBuffer,
                                                     bool FillAutoinc) {
    // The session is dereferenced below, and autoinc values are recorded in it as the last ones
    // drawn, so there is no fallback ID as in IsRecordExists.
    if (Cursor.Session == nullptr) throw EACRException(11631, ErrorLNilPointerOccured);
    FieldManager->ApplyDefaultValuesToRecordBuffer(*Cursor.Session, RecordBuffer, FillAutoinc);
}

void TACRTableData::CheckConstraints(TACRCursor* Cursor, std::int32_t SessionID, const std::uint8_t* NewRecord,
                                     const std::uint8_t* OldRecord, bool IsInsert, const TACRRecordID& RecordID,
                                     bool SkipForeignKeys) {
    // NoConstraints spares each record change a walk through the list, so it has to be kept in
    // step with the definitions: left true, it silently turns every check off.
    if (!ConstraintManager || ConstraintManager->NoConstraints) return;
    ConstraintManager->CheckConstraints(Cursor, SessionID, NewRecord, OldRecord, IsInsert, RecordID, SkipForeignKeys);
}

// ---- Busy-checked table operations ------------------------------------------------------

void TACRTableData::LoadTableFromStream(TACRCursor&, vcl::TStream&) {
    CheckNotBusy(10152, ErrorLCannotLoadTableTableIs);
}

void TACRTableData::SaveTableToStream(vcl::TStream&, TACRCompressionAlgorithm, std::uint8_t, std::int32_t,
                                      bool IgnoreOpenCursors) {
    if (!IgnoreOpenCursors) CheckNotBusy(10153, ErrorLCannotSaveTableTableIs);
}

// Empties the indexes only; removing the records is not done at this level. Without a cursor the
// work runs under session -2.
void TACRTableData::EmptyTable(TACRCursor* Cursor) {
    CheckNotBusy(10072, ErrorLCannotDeleteTableTable);
    EmptyAllIndexes(SessionOf(Cursor));
}

// Refusals come first, then the partners' constraints are removed one by one, then the flags drop.
// Without a session the partners stay untouched, but the flags are still cleared. The table's
// storage is not touched here.
void TACRTableData::DeleteTable(TACRBaseSession* Session, bool IgnoreForeignKeys, bool IgnoreOpenCursors) {
    if (!IgnoreOpenCursors) CheckNotBusy(20017, ErrorLCannotDeleteTableTable);
    if (!ConstraintManager) return;
    TACRConstraintDefs& defs = ConstraintManager->ConstraintDefs;
    const bool hasForeignKeys = defs.HasForeignKeys || defs.HasForeignKeyActions;
    if (!IgnoreForeignKeys && hasForeignKeys) throw EACRException(11481, ErrorLCannotDeleteTableForeign, {TableName});
    if (Session != nullptr && hasForeignKeys) {
        for (std::int32_t i = 0; i < defs.GetCount(); ++i) {
            TACRConstraintDef* def = defs.GetDef(i);
            // The cast below is valid only for these two kinds, so this filter must stay ahead of
            // it.
            if (def->ConstraintType != ctFK && def->ConstraintType != ctFKAction) continue;
            auto* link = static_cast<TACRConstraintDefForeignKeyAction*>(def);
            const std::string other = link->RelatedTable.Name;
            // A key that refers to its own table has no partner to change. The comparison ignores
            // case, so "Orders" and "ORDERS" count as the same table.
            if (Upper(other) == Upper(TableName)) continue;
            if (!VODPartnerCursorOpener) RaiseNotSupported("DeleteTable");
            std::unique_ptr<TACRCursor> cursor = VODPartnerCursorOpener(*Session, other, IsMemoryTable);
            cursor->DeleteConstraint(link->LinkedConstraint.Name, false, true);
            cursor->CloseTable();
            try {
                cursor.reset();
            } catch (...) {
                // The partner constraint is gone; a failure while letting go of the
                // cursor changes nothing of that.
            }
        }
    }
    // The definitions stay in the list; only the flags drop. A later DeleteTable or RenameTable
    // therefore no longer visits the partners.
    defs.HasForeignKeys = false;
    defs.HasForeignKeyActions = false;
}

void TACRTableData::RenameTable(TACRCursor* Cursor, const std::string& NewName) {
    CheckNotBusy(10150, ErrorLCannotRenameTableTable);
    if (ConstraintManager &&
        (ConstraintManager->ConstraintDefs.HasForeignKeys || ConstraintManager->ConstraintDefs.HasForeignKeyActions)) {
        // The partners name this table: without a cursor (a session) they cannot be reached.
        if (Cursor == nullptr) throw EACRException(11631, ErrorLNilPointerOccured);
        // Runs before SetTableName because it needs the old name from TableName. If it raises,
        // this object keeps its old name.
        RenameTableInForeignKeys(*Cursor, TableName, NewName);
    }
    SetTableName(NewName);
}

// ---- Cursors ----------------------------------------------------------------------------

void TACRTableData::OpenTable(TACRCursor& Cursor) {
    // The work buffer is shared by all cursors and made by the first one. Allocating before the
    // cursor is listed means that a table without fields raises 10131 with the cursor list
    // unchanged.
    if (WorkRecordBuffer == nullptr)
        WorkRecordBuffer = static_cast<std::uint8_t*>(MemoryManager.AllocMem(GetRecordBufferSize()));
    Cursors.push_back(&Cursor);
    Cursor.IsOpened = true;
    Cursor.UpdateTableDefinitions();
}

void TACRTableData::CloseTable(TACRCursor& Cursor) {
    // The cursor leaves the list before the session scan below, which would otherwise find the
    // closing cursor itself and never clear the cache. A cursor that is not listed is simply not
    // erased.
    auto it = std::find(Cursors.begin(), Cursors.end(), &Cursor);
    if (it != Cursors.end()) Cursors.erase(it);
    if (Cursor.Session == nullptr) throw EACRException(11631, ErrorLNilPointerOccured);
    if (IndexManager && IndexManager->IndexDefs.GetCount() > 0) {
        const std::int32_t session = Cursor.Session->SessionId;
        // Cached key paths belong to a session, not to a cursor. If session 3 has two cursors
        // here, closing the first keeps its paths and closing the second clears them.
        const bool sessionStillOpen = std::any_of(Cursors.begin(), Cursors.end(), [&](const TACRCursor* other) {
            return other->Session != nullptr && other->Session->SessionId == session;
        });
        if (!sessionStillOpen) IndexManager->ClearIndexCache(session);
    }
    // The last cursor frees the buffer and sets the pointer to null, which is what lets the next
    // OpenTable allocate a new one of the then current size.
    if (Cursors.empty() && WorkRecordBuffer != nullptr)
        MemoryManager.FreeAndNilMem(reinterpret_cast<void*&>(WorkRecordBuffer));
}

// ---- Fields -----------------------------------------------------------------------------

void TACRTableData::RenameField(TACRCursor*, const std::string& OldName, const std::string& NewName) {
    TACRFieldDefs& fields = FieldManager->FieldDefs;
    TACRFieldDef* field = fields.GetFieldDefByName(OldName);
    if (field == nullptr) throw EACRException(30343, ErrorLFieldNotFound, {OldName});
    if (fields.GetFieldDefByName(NewName) != nullptr)
        throw EACRException(30344, ErrorGCannotRenameFieldField, {OldName, NewName});
    if (IndexManager) {
        for (std::int32_t i = 0; i < IndexManager->IndexDefs.GetCount(); ++i) {
            const TACRIndexDef* index = IndexManager->IndexDefs.GetIndexDef(i);
            if (index->FindField(OldName) >= 0)
                throw EACRException(11489, ErrorLCannotRenameFieldInTable, {OldName, TableName, index->Name.str()});
        }
    }
    if (ConstraintManager && ConstraintManager->ConstraintDefs.HasForeignKeys) {
        const TACRConstraintDefs& defs = ConstraintManager->ConstraintDefs;
        for (std::int32_t i = 0; i < defs.GetCount(); ++i) {
            const TACRConstraintDef* def = defs.GetDef(i);
            if (def->ConstraintType != ctFK && def->ConstraintType != ctFKAction) continue;
            const auto* link = static_cast<const TACRConstraintDefForeignKeyAction*>(def);
            // Foreign-key columns are matched by object ID, while the index check above goes by
            // field name.
            for (const TACRConstraintColumn& column : link->Columns)
                if (column.ObjectId == field->ObjectId)
                    throw EACRException(11488, ErrorLCannotRenameFieldInTableForeign,
                                        {OldName, TableName, def->Name.str()});
        }
    }
    // The stored name has a fixed capacity, and a longer one is refused instead of cut: 255
    // characters pass, 256 raise 11992.
    if (NewName.size() > TACRShortName::Capacity)
        throw EACRException(11992, ErrorLNameIsTooLong, {NewName, static_cast<std::int32_t>(TACRShortName::Capacity)});
    field->Name = NewName;
}

// ---- Definition checks ------------------------------------------------------------------

void TACRTableData::CheckFieldDefinitions(const TACRFieldDefs& FieldDefs) const {
    if (FieldDefs.GetCount() == 0) throw EACRException(11429, ErrorLCannotCreateTableNoFields, {TableName});
    for (std::int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
        const std::string name = Upper(FieldDefs.GetDef(i)->Name);
        if (name.empty()) throw EACRException(11432, ErrorLCannotCreateTableUnnamed, {TableName});
        for (std::int32_t j = 0; j < FieldDefs.GetCount(); ++j)
            if (j != i && Upper(FieldDefs.GetDef(j)->Name) == name)
                throw EACRException(11430, ErrorLCannotCreateTableDuplicate, {TableName, name});
    }
}

void TACRTableData::CheckIndexDefinitions(const TACRIndexDefs& IndexDefs) const {
    std::int32_t primaryCount = 0;
    for (std::int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
        const TACRIndexDef* index = IndexDefs.GetIndexDef(i);
        const std::string name = Upper(index->Name);
        if (name.empty()) throw EACRException(11433, ErrorLCannotCreateTableUnnamedIndexes, {TableName});
        if (index->GetColumnCount() == 0)
            throw EACRException(11434, ErrorLCannotCreateTableNoFieldsDefined, {TableName, index->Name.str()});
        for (std::int32_t j = 0; j < IndexDefs.GetCount(); ++j)
            if (j != i && Upper(IndexDefs.GetIndexDef(j)->Name) == name)
                throw EACRException(11428, ErrorLCannotCreateTableDuplicateIndex, {TableName, name});
        if (index->Primary) ++primaryCount;
    }
    // Counted over the whole list and tested last, so a missing name, an index without columns or
    // a duplicate name is reported before a second primary index is.
    if (primaryCount > 1) throw EACRException(11427, ErrorLCannotCreateTableError, {TableName});
}

void TACRTableData::CheckConstraintDefinitions(const TACRConstraintDefs& ConstraintDefs) const {
    for (std::int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
        const std::string name = Upper(ConstraintDefs.GetDef(i)->Name);
        // Unnamed constraints are allowed, unlike unnamed fields and indexes, because the
        // constraint manager generates names for them later. Without this skip, two unnamed ones
        // would count as duplicates.
        if (name.empty()) continue;
        for (std::int32_t j = 0; j < ConstraintDefs.GetCount(); ++j)
            if (j != i && Upper(ConstraintDefs.GetDef(j)->Name) == name)
                throw EACRException(11431, ErrorLCannotCreateTableDuplicateConstraint, {TableName, name});
    }
}

bool TACRTableData::IsIndexUnique(std::int32_t IndexID) const {
    if (!IndexManager) return false;
    const auto* index = static_cast<const TACRIndexDef*>(IndexManager->IndexDefs.GetDefByObjectId(IndexID));
    // A primary index counts as unique even when its Unique flag is not set. An unknown ID, like a
    // table without an index manager, answers false and raises nothing.
    return index != nullptr && (index->Unique || index->Primary);
}
