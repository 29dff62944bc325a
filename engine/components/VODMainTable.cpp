// The table component's opening, index choice and master-detail link: the table cursor is
// made from the component's settings and definitions, the chosen index is applied before the
// dataset reads its definitions, and a detail table keeps its range on the master's current
// key. Key buffers, key search and ranges are in VODMainTableKeys.cpp; the table management
// operations in their own files.
//
// Invariants. A failure while a cursor is being made or opened frees it before the error
// passes on, so a table that failed to open holds no cursor. An index switch that names an
// index the table does not have is refused before anything changes.
#include "VODMainTable.h"

#include <memory>
#include <string>
#include <vector>

#include "VODConst.h"
#include "VODExcept.h"
#include "VODLocalEngine.h"

using vcl::TComponent;
using vcl::TDataSource;
using vcl::TField;

namespace {

// Whether Component's owner is a form still being created (read from its resource).
bool OwnerIsBeingCreated(const TComponent& Component) {
    // A table without an owner counts as not being created, so CreateCursor and GetHandle raise
    // for it instead of quietly answering nothing.
    return Component.Owner() != nullptr && Component.Owner()->ComponentState().Contains(vcl::csLoading);
}

}  // namespace

TACRTable::TACRTable(TComponent* AOwner)
    : TACRDataSet(AOwner),
      MemoryTableAllocBy(VODDefaultMemoryTableAllocBy),
      masterLink_(std::make_unique<vcl::TMasterDataLink>(this)) {
    isTable_ = true;
    temporary_ = false;
    masterLink_->OnMasterChange = [this](vcl::TObject* Sender) { MasterChanged(Sender); };
    masterLink_->OnMasterDisable = [this](vcl::TObject* Sender) { MasterDisabled(Sender); };
}

TACRTable::~TACRTable() {
    // The table's own hooks (DestroyHandle through the dataset) must run while this object is
    // whole, so it closes here; the master link goes with the members afterwards.
    Destroying();
    if (Active()) SetActive(false);
}

// ---- Properties ----

void TACRTable::SetTableName(const std::string& Value) {
    if (ComponentState().Contains(vcl::csReading) || ComponentState().Contains(vcl::csDesigning)) {
        tableName_ = Value;
        return;
    }
    // The comparison comes before the closed check, so assigning the same name to an open table is
    // accepted and changes nothing.
    if (tableName_ == Value) return;
    CheckInactive();
    tableName_ = Value;
    // The event passes through this class's DataEvent, which marks IndexDefs out of date;
    // otherwise they could still describe the table of the former name.
    DataEvent(vcl::dePropertyChange, 0);
}

void TACRTable::SetTemporary(bool Value) {
    CheckInactive();
    temporary_ = Value;
    // Passing False changes only the flag; the database name stays as it is.
    if (Value) SetDatabaseName("TEMP");
}

void TACRTable::CheckBlankTableName() {
    if (!temporary_ && tableName_.empty()) vcl::DatabaseError("Missing TableName property", this);
}

bool TACRTable::GetTableExists() {
    // The cursor is asked before the name, so an open temporary table without a name still answers
    // True.
    if (cursor_ != nullptr) return true;
    if (tableName_.empty()) return false;
    TACRDatabase* database = database_;
    bool takenHere = false;
    if (database == nullptr) {
        // Only a failure to get the database counts as "does not exist". An error raised later by
        // TableExists itself passes on to the caller.
        try {
            database = OpenDatabase();
        } catch (const vcl::Exception&) {
            return false;
        }
        if (database == nullptr) return false;
        // Remembers that this call took the database. One already held in `database_` must not be
        // given back here, since the table still relies on it.
        takenHere = true;
    }
    bool exists = false;
    try {
        exists = database->TableExists(tableName_);
    } catch (...) {
        if (takenHere) CloseDatabase(database);
        throw;
    }
    if (takenHere) CloseDatabase(database);
    return exists;
}

void TACRTable::DoOnProgress(double Progress, TACRTableOperation Operation, bool& Abort) {
    if (OnProgress) OnProgress(this, Progress, Operation, Abort);
}

void TACRTable::DefChanged() { SetStoreDefs(true); }

void TACRTable::DataEvent(vcl::TDataEvent Event, std::intptr_t Info) {
    // The flag drops before the inherited handling, so code reacting to the event already finds
    // the index definitions out of date.
    if (Event == vcl::dePropertyChange) IndexDefs().Updated = false;
    TACRDataSet::DataEvent(Event, Info);
}

// ---- Index selection ----

std::string TACRTable::GetIndexName() const { return fieldsIndex_ ? std::string() : indexName_; }

std::string TACRTable::GetIndexFieldNames() const { return fieldsIndex_ ? indexName_ : std::string(); }

// With "City;Name" chosen by fields, IndexName reads empty, yet assigning an empty string to it is
// still a change: SetIndex compares the stored string and flag, and drops the choice.
void TACRTable::SetIndexName(const std::string& Value) { SetIndex(Value, false); }

// An empty value passes False, so clearing through either property leaves the same state: an empty
// string with the flag off.
void TACRTable::SetIndexFieldNames(const std::string& Value) { SetIndex(Value, !Value.empty()); }

std::string TACRTable::GetIndexParams(const std::string& IndexName, bool FieldsIndex) {
    if (IndexName.empty()) return std::string();
    // With a cursor open, UpdateIndexDefs rebuilds the list only when this flag is off, so it is
    // cleared to read the cursor's present indexes.
    IndexDefs().Updated = false;
    IndexDefs().Update();
    if (!FieldsIndex) return IndexName;
    // FindIndexForFields raises when no index has those fields, so the result is used without a
    // null test.
    return IndexDefs().FindIndexForFields(IndexName)->Name;
}

void TACRTable::SetIndex(const std::string& Value, bool FieldsIndex) {
    // This runs before the equality test, so choosing the index already in use still posts a
    // pending edit.
    if (Active()) CheckBrowseMode();
    // The flag is compared too, because the same text can be an index name or a single field name.
    if (indexName_ == Value && fieldsIndex_ == FieldsIndex) return;
    if (Active()) {
        const std::string name = GetIndexParams(Value, FieldsIndex);
        // A choice by name comes back from GetIndexParams unchecked, so its existence is tested
        // here. An empty name skips the test and means no chosen index.
        if (!name.empty() && cursor_->GetIndexDefs().GetIndexDefByName(name) == nullptr)
            throw EACRException(10325, ErrorLCannotFindIndex, {name});
        SwitchToIndex(name);
        // The switch dropped the old range, whose key values belonged to the former index; a
        // linked detail needs it rebuilt on the new index's fields.
        CheckMasterRange();
    }
    // Stored only after the steps that can raise, so a failed switch keeps the old choice. For a
    // closed table nothing is checked here; the choice is resolved when CreateHandle runs.
    indexName_ = Value;
    fieldsIndex_ = FieldsIndex;
    if (Active()) Resync({});
}

void TACRTable::GetIndexNames(vcl::TStrings* List) {
    IndexDefs().Update();
    List->BeginUpdate();
    List->Clear();
    for (int i = 0; i < IndexDefs().Count(); ++i) List->Add(IndexDefs()[i]->Name);
    List->EndUpdate();
}

void TACRTable::GetTableNames(vcl::TStrings* List) { GetDBSession()->GetTableNames(GetDatabaseName(), *List); }

std::string TACRTable::FindIndex(vcl::TStrings& FieldNames, vcl::TStrings& Directions, vcl::TStrings& CaseModes) {
    if (cursor_ == nullptr) throw EACRException(11382, ErrorLNilPointerOccured);
    return cursor_->FindIndex(FieldNames, Directions, CaseModes);
}

void TACRTable::FindOrCreateIndex(vcl::TStrings&, vcl::TStrings&, vcl::TStrings&) {
    throw EACRException(11391, ErrorLErrorOperationIsNotSupported);
}

void TACRTable::ApplyDistinct(vcl::TStrings&, vcl::TStrings&, vcl::TStrings&) {
    throw EACRException(11392, ErrorLErrorOperationIsNotSupported);
}

void TACRTable::UpdateIndexDefs() {
    if (cursor_ != nullptr) {
        // The dataset reads its definitions only after the index is chosen; a choice by
        // field names made while opening must already see the cursor's indexes.
        if (!IndexDefs().Updated) UpdateIndexDefinitions(*cursor_);
        return;
    }
    // The flag is raised only for the time of the read and must be lowered on the error path too,
    // or the table would keep it after a failed read.
    SetDBFlag(VODDBFlagIndexWork, true);
    try {
        UpdateTableDefinitions();
    } catch (...) {
        SetDBFlag(VODDBFlagIndexWork, false);
        throw;
    }
    SetDBFlag(VODDBFlagIndexWork, false);
}

void TACRTable::UpdateTableDefinitions() {
    // This cursor is kept apart from `cursor_`, so reading definitions does not open the table.
    // None comes back while the owning form is being created, and the definitions then stay as
    // they were.
    std::unique_ptr<TACRCursor> handle(GetHandle());
    if (!handle) return;
    try {
        GetTableDefinitions(*handle);
    } catch (...) {
        handle->CloseTable();
        throw;
    }
    handle->CloseTable();
}

// ---- Index fields ----

std::int32_t TACRTable::GetIndexFieldCount() const { return indexFieldCount_; }

TField* TACRTable::GetIndexField(std::int32_t Index) const {
    // Both the count and the vector's size are tested, so a count larger than the stored list
    // cannot lead to a read past its end.
    if (Index < 0 || Index >= indexFieldCount_ || static_cast<std::size_t>(Index) >= indexFields_.size())
        vcl::DatabaseError("Field index out of range", this);
    const int fieldNo = indexFields_[static_cast<std::size_t>(Index)];
    TField* field = FieldByNumber(fieldNo);
    if (field == nullptr) {
        // Field numbers start at 1 and definitions at 0: field number 3 takes its name from
        // defs[2]. A number outside the definitions gives an empty name in the message.
        const vcl::TFieldDefs& defs = const_cast<TACRTable*>(this)->FieldDefs();
        const std::string name = fieldNo >= 1 && fieldNo <= defs.Count() ? defs[fieldNo - 1]->Name : std::string();
        vcl::DatabaseErrorFmt("Cannot access index field '%s'", {name}, this);
    }
    return field;
}

void TACRTable::SetIndexField(std::int32_t Index, TField* Value) { GetIndexField(Index)->Assign(Value); }

// ---- Handles ----

std::unique_ptr<TACRCursor> TACRTable::CreateCursor() {
    if (database_ == nullptr) {
        if (OwnerIsBeingCreated(*this)) return nullptr;
        throw EACRException(10915, ErrorLNilPointerOccured);
    }
    // Both programs' databases are local; any other kind of database gets no cursor.
    if (!database_->LocalDatabase) return nullptr;
    auto cursor = std::make_unique<TACRLocalCursor>();
    cursor->RepairMode = GetRepairMode();
    cursor->DesignMode = IsDesignMode;
    return cursor;
}

TACRCursor* TACRTable::GetHandle() {
    std::unique_ptr<TACRCursor> cursor = CreateCursor();
    if (!cursor) {
        if (OwnerIsBeingCreated(*this)) return nullptr;
        throw EACRException(10916, ErrorLErrorCannotCreateCursor);
    }
    // Everything the cursor is to know must be set before OpenTableByFieldDefs, which opens the
    // table with these settings.
    cursor->Session = GetDBHandle();
    cursor->TableName = tableName_;
    cursor->Exclusive = Exclusive;
    cursor->ReadOnly = GetReadOnly();
    cursor->InMemory = GetInMemory();
    cursor->Temporary = temporary_;
    cursor->MemoryTableAllocBy = MemoryTableAllocBy;
    // Persistent fields describe columns too: an in-memory table is made from them.
    if (!DefaultFields()) {
        for (int i = 0; i < FieldCount(); ++i) {
            TField* field = Fields()[i];
            // Calculated and lookup fields have no column and are skipped. A field already defined
            // is skipped too, so explicit definitions win and opening again adds no duplicates.
            if (field->FieldKind() != vcl::fkData || FieldDefs().IndexOf(field->FieldName()) >= 0) continue;
            FieldDefs().Add(field->FieldName(), field->DataType(), field->Size(), field->Required);
        }
    }
    if (FieldDefs().Count() > 0) ConvertFieldDefsToVODFieldDefs(FieldDefs(), VODFieldDefs());
    if (IndexDefs().Count() > 0) {
        ConvertIndexDefsToVODIndexDefs(IndexDefs(), VODIndexDefs(), FieldDefs(), AdvFieldDefs());
        IndexDefsAssign(IndexDefs(), RestructureIndexDefs());
    }
    cursor->OpenTableByFieldDefs(VODFieldDefs(), VODIndexDefs(), ConstraintDefs());
    // The flag is read back after opening, so the component shows the mode the cursor ended up
    // with, not merely the one requested.
    SetReadOnly(cursor->ReadOnly);
    // Until this release the smart pointer frees the cursor on any error; from here the caller
    // owns it.
    return cursor.release();
}

TACRCursor* TACRTable::CreateHandle() {
    CheckBlankTableName();
    // A borrowed cursor is used as it stands: it gets none of GetHandle's settings and, on
    // failure, is not deleted.
    TACRCursor* cursor = borrowedCursor_ != nullptr ? borrowedCursor_ : GetHandle();
    if (cursor == nullptr) return nullptr;
    // Set before the index is resolved, because UpdateIndexDefs looks at `cursor_`. Without it,
    // resolving the index would make and open a second cursor just to read the definitions.
    cursor_ = cursor;
    try {
        const std::string name = GetIndexParams(indexName_, fieldsIndex_);
        if (!name.empty()) cursor->SetIndexName(name);
    } catch (...) {
        cursor_ = nullptr;
        if (cursor != borrowedCursor_) delete cursor;
        throw;
    }
    return cursor;
}

void TACRTable::PrepareCursor() { CheckMasterRange(); }

// ---- Autoincrement values ----

std::int64_t TACRTable::LastAutoincValue(std::int32_t FieldIndex) {
    if (cursor_ == nullptr) throw EACRException(11997, ErrorLNilPointerOccured);
    return cursor_->LastAutoincValue(FieldIndex);
}

std::int64_t TACRTable::LastAutoincValue(const std::string& FieldName) {
    return LastAutoincValue(Fields().IndexOf(FieldByName(FieldName)));
}

void TACRTable::SetLastAutoincValue(const std::string& FieldName, std::int64_t Value) {
    SetLastAutoincValue(Fields().IndexOf(FieldByName(FieldName)), Value);
}

// ---- Master-detail ----

void TACRTable::SetDataSource(TDataSource* Value) {
    // A null source skips the circularity test, so unlinking is possible at any time.
    if (Value != nullptr && IsLinkedTo(Value)) vcl::DatabaseError("Circular datalinks are not allowed", this);
    masterLink_->SetDataSource(Value);
}

TDataSource* TACRTable::GetDataSource() const { return masterLink_->DataSource(); }

std::string TACRTable::GetMasterFields() const { return masterLink_->FieldNames(); }

void TACRTable::SetMasterFields(const std::string& Value) { masterLink_->SetFieldNames(Value); }

void TACRTable::MasterChanged(vcl::TObject*) {
    // A pending edit belongs to the old master record, so it is settled before the range moves.
    // UpdateRange then fills the editable range buffers and ApplyRange puts them in force, moving
    // the table only if the range differs.
    CheckBrowseMode();
    UpdateRange();
    ApplyRange();
}

void TACRTable::MasterDisabled(vcl::TObject*) { CancelRange(); }

void TACRTable::CheckMasterRange() {
    if (masterLink_->Active() && !masterLink_->Fields().empty()) {
        SetLinkRanges(masterLink_->Fields());
        // Unlike ApplyRange, this does not move to the first record; positioning is left to the
        // caller, as SetIndex does with Resync.
        SetCursorRange();
    }
}

void TACRTable::UpdateRange() { SetLinkRanges(masterLink_->Fields()); }

void TACRTable::DoOnNewRecord() {
    if (masterLink_->Active() && !masterLink_->Fields().empty()) {
        const std::vector<TField*>& masterFields = masterLink_->Fields();
        // Pairs fields by position: with two master fields and an index on three columns, the
        // first two index fields are filled and the third is left alone. The new record thus falls
        // inside the detail's range. More master fields than index fields raises the out-of-range
        // error.
        for (std::size_t i = 0; i < masterFields.size(); ++i)
            GetIndexField(static_cast<std::int32_t>(i))->Assign(masterFields[i]);
    }
    // Called last, so the inherited new-record handling already sees the link fields filled.
    TACRDataSet::DoOnNewRecord();
}
