// The local cursor's table life cycle: opening and closing the shared table object of its
// table, reading the definitions and the record layout from it, and the table definition
// operations (create, delete, empty, rename, fields, indexes, constraints, memory-table
// streams).
//
// The cursor reaches its table object through the database object its session is bound to,
// looked up anew by every operation. A disk-table definition change works on a fresh table
// object that lives only for that operation; opening shares the one object of the table.
#include <cstring>
#include <utility>

#include "VODExcept.h"
#include "VODLocalEngine.h"
#include "VODMemEngine.h"
#include "VODSQLProcessor.h"

namespace {

// Yields null both for a null pointer and for an object of another type, so the callers need a
// single null check to cover "not found" and "not a table object".
TACRTableData* AsTable(TACRDatabaseTable* Table) { return dynamic_cast<TACRTableData*>(Table); }

// Sets a flag for one scope and clears it at the end, whatever happens.
class TFlagScope {
public:
    // The flag is set to true here and to false at the end; the value it had before is not
    // restored. Scopes on the same flag must therefore not be nested, since the inner one would
    // clear it for the outer one.
    explicit TFlagScope(bool& Flag) : flag_(Flag) { flag_ = true; }
    ~TFlagScope() { flag_ = false; }
    // A copy would clear the flag when it goes out of scope, while the first scope is still
    // running.
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& flag_;
};

}  // namespace

TACRLocalCursor::TACRLocalCursor() {
    MemoryTableAllocBy = VODDefaultMemoryTableAllocBy;
    VODEnsureStorageHooks();
}

// CloseTable passes failures on, and an exception leaving a destructor would end the program, so
// it is swallowed here. The two calls after it repeat steps of CloseTable in case it stopped
// early.
TACRLocalCursor::~TACRLocalCursor() {
    try {
        CloseTable();
    } catch (...) {
    }
    FreeSavedPosition();
    FreeRecordBitmap();
}

void TACRLocalCursor::FreeRecordBitmap() {
    delete RecordBitmap;
    // With the pointer back at null a second call does nothing, which CloseTable, the open methods
    // and the destructor rely on.
    RecordBitmap = nullptr;
}

TACRLocalSession* TACRLocalCursor::GetLocalSession() const { return dynamic_cast<TACRLocalSession*>(Session); }

TACRDatabaseData* TACRLocalCursor::GetDatabaseData() const {
    TACRLocalSession* session = GetLocalSession();
    return session ? session->DatabaseData : nullptr;
}

bool TACRLocalCursor::SessionInTransaction() const { return Session != nullptr && Session->GetInTransaction(); }

// Entry point for the operations that need an open table. The caller's NativeError goes into the
// exception, so the code tells which operation found no table.
TACRTableData& TACRLocalCursor::OpenTableData(std::int32_t NativeError) {
    // Whatever a stream cannot serve works on the filled table.
    if (rowStream_) FillFromRowStream();
    if (!TableData) throw EACRException(NativeError, ErrorLTableNotFoundTableName, {TableName});
    return *TableData;
}

// ---- Opening and closing ------------------------------------------------------------------

void TACRLocalCursor::OpenTableByFieldDefs(TACRFieldDefs& NewFieldDefs, TACRIndexDefs& NewIndexDefs,
                                           TACRConstraintDefs& NewConstraintDefs) {
    // The saved position is dropped even when the cursor is already open; apart from that, a
    // second open changes nothing.
    FreeSavedPosition();
    if (IsOpened) return;
    TACRDatabaseData* database = GetDatabaseData();
    if (!database) throw EACRException(10028, ErrorLTableNotFoundTableName, {TableName});
    // In-memory and temporary tables are only looked up, because their object is the table itself.
    // For a disk table a missing object just means that no one uses it yet, so one is made.
    TACRTableData* table = (InMemory || Temporary) ? AsTable(database->FindTableData(*this))
                                                   : AsTable(database->FindOrCreateTableData(*this));
    if (!table) {
        // Reached by a temporary table that does not exist and by a disk table without a usable
        // object; only an in-memory table may be made by opening it.
        if (!InMemory) throw EACRException(10028, ErrorLTableNotFoundTableName, {TableName});
        // An in-memory table comes into being from the dataset's definitions.
        table = AsTable(database->CreateTableData(*this));
        if (!table) throw EACRException(10028, ErrorLTableNotFoundTableName, {TableName});
        try {
            table->CreateTable(*this, NewFieldDefs, NewIndexDefs, NewConstraintDefs);
        } catch (...) {
            // A table object without a table must not be found by the next open.
            delete table;
            throw;
        }
    }
    // Set before the table's own open, because InternalInitFieldDefs does nothing while TableData
    // is null. If the open fails it is taken back, so the cursor never keeps an object it did not
    // open.
    TableData = table;
    TableDataHandedIn = false;
    try {
        table->OpenTable(*this);
    } catch (...) {
        TableData = nullptr;
        IsOpened = false;
        throw;
    }
    InternalFirst();
    BLOBStreams = std::make_unique<std::vector<TACRCursorBLOBStream>>();
    FreeRecordBitmap();
    // The bitmap is built on one table object, so each open replaces the old one.
    RecordBitmap = new TACRRecordBitmap(table);
    IsOpened = true;
}

// Marks the object as handed in, which makes CloseTable skip the table's CloseTable and the
// design-time delete. The index definitions are copied here because InternalInitFieldDefs copies
// only the field and constraint definitions.
void TACRLocalCursor::OpenTable(TACRTableData& Table) {
    FreeSavedPosition();
    InternalFirst();
    TableData = &Table;
    TableDataHandedIn = true;
    if (Table.IndexManager) IndexDefs.Assign(Table.IndexManager->IndexDefs);
    if (Table.ConstraintManager) ConstraintDefs.Assign(Table.ConstraintManager->ConstraintDefs);
    BLOBStreams = std::make_unique<std::vector<TACRCursorBLOBStream>>();
    InternalInitFieldDefs();
    FreeRecordBitmap();
    RecordBitmap = new TACRRecordBitmap(&Table);
    IsOpened = true;
}

// Derives the record layout from the table's field definitions. Everything that allocates or
// addresses record buffers depends on the sizes set here, so it must run again whenever the
// definitions change.
void TACRLocalCursor::InternalInitFieldDefs() {
    if (!TableData) return;
    if (TableData->FieldManager)
        FieldDefs.Assign(TableData->FieldManager->FieldDefs);
    else
        FieldDefs.Clear();
    FieldDefs.RecalcFieldOffsets();
    // A projection has its own visible fields, which must survive this call. Without one, visible
    // field i stands for table field i.
    if (!ProjectionInForce) {
        VisibleFieldDefs.Assign(FieldDefs);
        for (std::int32_t i = 0; i < VisibleFieldDefs.GetCount(); ++i) VisibleFieldDefs.GetDef(i)->FieldNoReference = i;
    }
    const std::int32_t count = FieldDefs.GetCount();
    if (count > 0) {
        // The null bitmap comes first in the record, so the offset of field 0 is the bitmap's
        // length, and the end of the last field is the data length. With field 0 at offset 2 and
        // the last field at offset 40 with 8 bytes, the bitmap has 2 bytes and the data 48.
        NullBitmapLength = FieldDefs.GetDef(0)->MemoryOffset;
        const TACRFieldDef* last = FieldDefs.GetDef(count - 1);
        RecordDataLength = last->MemoryOffset + last->MemorySize;
    } else {
        NullBitmapLength = 0;
        RecordDataLength = 0;
    }
    // 6 bytes hold the record ID (4 for the page, 2 for the item) and a seventh the bookmark flag:
    // 48 data bytes give a key buffer of 54 and a record buffer of 55.
    KeyRecordBufferSize = RecordDataLength + 6;
    RecordBufferSize = RecordDataLength + 7;
    if (TableData->ConstraintManager)
        ConstraintDefs.Assign(TableData->ConstraintManager->ConstraintDefs);
    else
        ConstraintDefs.Clear();
}

// Takes the definitions over from the table object again after an index was added or deleted; the
// cursor works on copies, which would otherwise stay as they were.
void TACRLocalCursor::UpdateTableDefinitions() {
    if (!IsOpened || !TableData) return;
    if (TableData->IndexManager)
        IndexDefs.Assign(TableData->IndexManager->IndexDefs);
    else
        IndexDefs.Clear();
    if (TableData->ConstraintManager)
        ConstraintDefs.Assign(TableData->ConstraintManager->ConstraintDefs);
    else
        ConstraintDefs.Clear();
    InternalInitFieldDefs();
}

// Runs every clean-up step even when the table or a BLOB stream fails to close, and throws the
// first failure only at the end. The cursor is thus closed whether or not an exception comes out.
void TACRLocalCursor::CloseTable() {
    DropRowStream();
    FreeSavedPosition();
    if (WorkRecordBuffer) FreeRecordBuffer(WorkRecordBuffer);
    std::exception_ptr failure;
    if (TableData) {
        TACRTableData* table = TableData;
        // Cleared before the table is closed, so that the cursor holds no pointer to an object
        // that may free itself or fail on the way.
        TableData = nullptr;
        if (!TableDataHandedIn) {
            // Read now because the object may be gone after its CloseTable. It is tested before
            // table->Cursors below, so the object is looked at again only if it was an in-memory
            // table.
            const bool memoryTable = table->IsMemoryTable;
            try {
                // A temporary table may delete itself here: it is not touched afterwards.
                table->CloseTable(*this);
                if (DesignMode && memoryTable && table->Cursors.empty()) {
                    // A design-time in-memory table lives only while a cursor uses it.
                    table->DeleteTable(Session, true, false);
                }
            } catch (...) {
                failure = std::current_exception();
            }
        }
    }
    TableDataHandedIn = false;
    IsOpened = false;
    FreeRecordBitmap();
    FreeFilters();
    // What one statement left out of its reads must not reach the table's next use.
    UnreadVarcharFields.clear();
    ReadAhead = TACRReadAhead();
    FieldDefs.Clear();
    // A projection outlives the close, so that its visible fields still apply when the cursor is
    // opened again.
    if (!ProjectionInForce) VisibleFieldDefs.Clear();
    IndexDefs.Clear();
    if (BLOBStreams) {
        try {
            ClearBLOBStreams(false);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
        BLOBStreams.reset();
    }
    ConstraintDefs.Clear();
    if (failure) std::rethrow_exception(failure);
}

void TACRLocalCursor::InternalInitRecord(std::uint8_t* RecordBuffer, bool ApplyDefaults) {
    if (!RecordBuffer) return;
    // One bit per field, rounded up to whole bytes: 8 fields take 1 byte, 9 take 2. Setting all
    // bits makes every field null; the field data behind the bitmap is left as it is.
    const std::int32_t nullBytes = (FieldDefs.GetCount() + 7) / 8;
    std::memset(RecordBuffer, 255, static_cast<std::size_t>(nullBytes));
    if (TableData && !TableData->IsTemporaryTable && ApplyDefaults)
        TableData->ApplyDefaultValuesToRecordBuffer(*this, RecordBuffer, true);
}

bool TACRLocalCursor::IsTemporaryTable() { return TableData != nullptr && TableData->IsTemporaryTable; }

bool TACRLocalCursor::IsMemoryTable() { return TableData != nullptr && TableData->IsMemoryTable; }

// Unlike CloseTable it does not call the table object, which has finished with this cursor or is
// about to be deleted. A projection's visible fields are kept here too.
void TACRLocalCursor::ForgetTableWork() {
    TableData = nullptr;
    TableDataHandedIn = false;
    IsOpened = false;
    FreeRecordBitmap();
    UnreadVarcharFields.clear();
    ReadAhead = TACRReadAhead();
    FieldDefs.Clear();
    if (!ProjectionInForce) VisibleFieldDefs.Clear();
    IndexDefs.Clear();
    ConstraintDefs.Clear();
}

// ---- Table definition operations --------------------------------------------------------------

void TACRLocalCursor::CreateTable(TACRFieldDefs& NewFieldDefs, TACRIndexDefs& NewIndexDefs,
                                  TACRConstraintDefs& NewConstraintDefs) {
    CloseTable();
    TACRDatabaseData* database = GetDatabaseData();
    if (!database) throw EACRException(10523, ErrorLNilPointerOccured);
    // A table of the same name is replaced, but its foreign keys are respected: DeleteTable gets
    // false and may refuse. For a disk table no such delete happens here.
    if ((InMemory || Temporary) && database->FindTableData(*this)) DeleteTable(false);
    TACRTableData* table = AsTable(database->FindOrCreateTableData(*this));
    if (!table) throw EACRException(10523, ErrorLNilPointerOccured);
    // Definitions copied from an existing table may carry the root pages of that table's indexes;
    // they must not be taken for pages of the new one.
    for (std::int32_t i = 0; i < NewIndexDefs.GetCount(); ++i) NewIndexDefs.GetIndexDef(i)->RootPageNo = -1;
    TableData = table;
    TableDataHandedIn = false;
    // The cursor now holds the table object, but this method does not set IsOpened; a later
    // CloseTable lets go of the object.
    table->CreateTable(*this, NewFieldDefs, NewIndexDefs, NewConstraintDefs);
}

template <class Body>
void TACRLocalCursor::WithDefinitionTable(std::int32_t TransactionError, std::int32_t NotFoundError, Body&& Run) {
    // Closing first lets go of this cursor's own use of the table, which could otherwise stand in
    // the way of the change. TableName stays and serves for the lookups below.
    CloseTable();
    TACRDatabaseData* database = GetDatabaseData();
    if (!database) throw EACRException(NotFoundError, ErrorLTableNotFoundTableName, {TableName});
    if (InMemory || Temporary) {
        TACRTableData* table = AsTable(database->FindTableData(*this));
        if (!table) throw EACRException(NotFoundError, ErrorLTableNotFoundTableName, {TableName});
        Run(*table, false);
        return;
    }
    // A TransactionError of 0 switches the check off. In-memory and temporary tables have returned
    // above and are never checked.
    if (TransactionError != 0 && SessionInTransaction())
        throw EACRException(TransactionError, ErrorLCannotPerformThisOperation);
    TACRTableData* table = AsTable(database->CreateTableData(*this));
    if (!table) throw EACRException(NotFoundError, ErrorLTableNotFoundTableName, {TableName});
    // On failure the fresh object stays registered with the database, which frees it.
    Run(*table, true);
    delete table;
}

void TACRLocalCursor::DeleteTable(bool IgnoreForeignKeys) {
    VODFillRowStreams(this);
    // Inside a transaction a disk table raises 10838; a table that is not found raises 10027.
    WithDefinitionTable(10838, 10027, [&](TACRTableData& Table, bool) {
        Table.DeleteTable(Session, IgnoreForeignKeys, false);
    });
}

void TACRLocalCursor::EmptyTable() {
    VODFillRowStreams(this);
    CloseTable();
    TACRDatabaseData* database = GetDatabaseData();
    if (!database) throw EACRException(10073, ErrorLTableNotFoundTableName, {TableName});
    const bool diskTable = !(InMemory || Temporary);
    TACRTableData* table = diskTable ? AsTable(database->FindOrCreateTableData(*this))
                                     : AsTable(database->FindTableData(*this));
    if (!table) throw EACRException(10073, ErrorLTableNotFoundTableName, {TableName});
    try {
        table->EmptyTable(this);
    } catch (...) {
        // The table may have used this cursor for its work, so its traces are removed on failure
        // as well as on success, and before the object is deleted below.
        ForgetTableWork();
        throw;
    }
    ForgetTableWork();
    // The disk engine refuses to empty a table that any cursor has open, so none uses it.
    if (diskTable) delete table;
}

void TACRLocalCursor::RenameTable(const std::string& NewName) {
    VODFillRowStreams(this);
    WithDefinitionTable(10839, 10151, [&](TACRTableData& Table, bool) { Table.RenameTable(this, NewName); });
    // Reached only when the rename succeeded; after an exception the cursor still names the old
    // table.
    TableName = NewName;
}

void TACRLocalCursor::RenameField(const std::string& OldName, const std::string& NewName) {
    WithDefinitionTable(11165, 11166, [&](TACRTableData& Table, bool) {
        // The rename needs the table opened through this cursor. A failure is held back so that
        // the table is closed in any case, and the first failure is the one reported.
        TableData = &Table;
        std::exception_ptr failure;
        try {
            Table.OpenTable(*this);
            Table.RenameField(this, OldName, NewName);
        } catch (...) {
            failure = std::current_exception();
        }
        try {
            Table.CloseTable(*this);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
        // Must come before the return to WithDefinitionTable, which deletes the fresh object;
        // TableData would otherwise point to freed memory.
        ForgetTableWork();
        if (failure) std::rethrow_exception(failure);
    });
}

void TACRLocalCursor::AddForeignKey(TACRConstraintDefForeignKey& ForeignKey) {
    // The open table is checked before exclusive use, so a closed cursor reports 11582 and an open
    // but shared one 11583.
    TACRTableData& table = OpenTableData(11582);
    if (!Exclusive) throw EACRException(11583, ErrorLErrorTableIsNotOpenedIn, {TableName});
    table.AddForeignKey(*this, ForeignKey);
}

void TACRLocalCursor::DeleteConstraint(const std::string& Name, bool Flag1, bool Flag2) {
    TACRTableData& table = OpenTableData(11484);
    if (!Exclusive) throw EACRException(11486, ErrorLErrorTableIsNotOpenedIn, {TableName});
    table.DeleteConstraint(*this, Name, Flag1, Flag2);
}

// ---- Indexes ----------------------------------------------------------------------------------

TACRIndexDefs& TACRLocalCursor::GetIndexDefs() {
    // Refreshes the copy only when it already holds a definition; an empty list is returned as it
    // is.
    if (TableData && TableData->IndexManager && IndexDefs.GetCount() > 0)
        IndexDefs.Assign(TableData->IndexManager->IndexDefs);
    return IndexDefs;
}

void TACRLocalCursor::AddIndex(TACRIndexDef& IndexDef) {
    // Checked against the cursor's own copy of the definitions, before the table object is
    // touched.
    if (IndexDefs.GetIndexDefByName(IndexDef.Name))
        throw EACRException(20022, ErrorACannotCreateIndexIndex, {std::string(IndexDef.Name)});
    TACRTableData& table = OpenTableData(10028);
    table.AddIndex(IndexDef, this);
    UpdateTableDefinitions();
}

void TACRLocalCursor::DeleteIndex(const std::string& Name) {
    TACRIndexDef* def = IndexDefs.GetIndexDefByName(Name);
    if (!def) throw EACRException(20021, ErrorACannotDeleteIndexIndex, {Name});
    TACRTableData& table = OpenTableData(10028);
    // The table object knows the index by its object ID, not by name. def points into IndexDefs,
    // which the next call fills anew, so it must not be used after that.
    table.DeleteIndex(def->ObjectId, this);
    UpdateTableDefinitions();
}

void TACRLocalCursor::DeleteAllIndexes() {
    TACRTableData& table = OpenTableData(10028);
    table.DeleteAllIndexes(this);
    UpdateTableDefinitions();
}

std::string TACRLocalCursor::FindIndex(vcl::TStrings& FieldNames, vcl::TStrings& Directions, vcl::TStrings& CaseModes) {
    return OpenTableData(10028).FindIndex(this, &FieldNames, &Directions, &CaseModes);
}

void TACRLocalCursor::FindOrCreateIndex(vcl::TStrings&, vcl::TStrings&, vcl::TStrings&) {
    throw EACRException(11394, ErrorLErrorOperationIsNotSupported);
}

// ---- Memory-table streams -----------------------------------------------------------------------

void TACRLocalCursor::SaveTableToStream(vcl::TStream& Stream, TACRCompressionAlgorithm CompressionAlgorithm,
                                        std::uint8_t CompressionMode, std::int32_t BlockSize, bool Flag) {
    TACRDatabaseData* database = GetDatabaseData();
    TACRTableData* table = database ? AsTable(database->FindTableData(*this)) : nullptr;
    if (!table) throw EACRException(10154, ErrorLTableNotFoundTableName, {TableName});
    table->SaveTableToStream(Stream, CompressionAlgorithm, CompressionMode, BlockSize, Flag);
    table->CloseTable(*this);
    // When the saved table is the one this cursor had open, the close above ended that use, so the
    // cursor must become closed as well.
    if (TableData == table) ForgetTableWork();
}

void TACRLocalCursor::LoadTableFromStream(vcl::TStream& Stream) {
    VODFillRowStreams(this);
    // KeepTable stays set through the delete and the load, and is cleared on every way out,
    // exceptions included.
    TFlagScope keep(KeepTable);
    // The name in the stream replaces the cursor's own before the lookup, so the table that gets
    // replaced is the one named in the stream.
    TableName = VODGetSavedTableNameFromStream(Stream);
    TACRDatabaseData* database = GetDatabaseData();
    if (!database) throw EACRException(10154, ErrorLTableNotFoundTableName, {TableName});
    // Unlike in CreateTable, foreign keys do not prevent the existing table from being replaced.
    if (database->FindTableData(*this)) DeleteTable(true);
    TACRTableData* table = AsTable(database->FindOrCreateTableData(*this));
    if (!table) throw EACRException(10154, ErrorLTableNotFoundTableName, {TableName});
    try {
        table->LoadTableFromStream(*this, Stream);
    } catch (...) {
        // A half-loaded table must not stay behind for a later open to find.
        delete table;
        TableData = nullptr;
        throw;
    }
    TableName = table->TableName;
    // The loaded table stays with the database; the cursor keeps only its name and has to be
    // opened to read it.
    TableData = nullptr;
}
