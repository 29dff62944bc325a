// The index manager of the table layer and the table object's index operations. See
// VODBaseEngine.h.
#include <algorithm>

#include "ACRBTree.h"
#include "VODBaseEngine.h"
#include "VODConst.h"
#include "VODExcept.h"

// Keeps the definitions of a table's indexes in step with the index objects opened from them, and
// passes record changes, navigation and comparisons on to those objects. OpenIndexes owns an index
// object from its first use until it is closed; the definition in IndexDefs outlives it and holds
// the root page from which the index is opened again. Record changes can move that root, so it is
// copied back to the definition after them. The table's own operations wrap the manager with the
// work around it: cursor positions, constraints, page changes and the cursors' view of the index
// list.
TACRIndexFactory VODIndexFactory;
// OpenTableCursor throws while this is unset, whereas an unset VODIndexFactory just makes NewIndex
// fall back to the B-tree index.
TACRTableCursorOpener VODTableCursorOpener;

namespace {

// Gives -2 for a missing cursor and for a cursor without a session, the same value DeleteIndex
// starts from when it has no cursor.
std::int32_t SessionOf(const TACRCursor* Cursor) {
    return Cursor != nullptr && Cursor->Session != nullptr ? Cursor->Session->SessionId : -2;
}

}  // namespace

// ---- Index manager ----------------------------------------------------------------------

TACRBaseIndexManager::TACRBaseIndexManager(TACRTableData* TableData)
    : TableData(TableData), PageManager(TableData->GetPageManager()) {}

// The index objects are given a pointer to this manager when they are made, so they are destroyed
// here, oldest first, while the manager's other members still exist.
TACRBaseIndexManager::~TACRBaseIndexManager() {
    while (!OpenIndexes.empty()) OpenIndexes.erase(OpenIndexes.begin());
}

void TACRBaseIndexManager::LoadFromStream(vcl::TStream& Stream) {
    IndexDefs.LoadFromStream(Stream);
    // Loaded definitions bring their own object IDs, so the table is told of them before new IDs
    // are drawn for later objects.
    TableData->ReserveLoadedObjectIds(IndexDefs);
    // Throws when the table has no page manager, and by then the definitions have already been
    // read from the stream.
    GetIndexPageManager().LoadFromStream(Stream);
}

// Definitions first, pages second: LoadFromStream reads in this order, so the two methods must
// change together.
void TACRBaseIndexManager::SaveToStream(vcl::TStream& Stream) {
    IndexDefs.SaveToStream(Stream);
    GetIndexPageManager().SaveToStream(Stream);
}

void TACRBaseIndexManager::CreateIndexDefs(const TACRIndexDefs& NewIndexDefs) { IndexDefs.Assign(NewIndexDefs); }

// The index argument is ignored because the indexes share one page manager. Unlike
// GetIndexPageManager this may return null.
TACRPageManager* TACRBaseIndexManager::GetPageManager(TACRIndex*) const { return PageManager; }

bool TACRBaseIndexManager::IsIndexExists(const vcl::TStrings* FieldNames, const vcl::TStrings* DescFieldNames,
                                         const vcl::TStrings* CaseInsensitiveFieldNames) const {
    return IndexDefs.IsIndexExists(FieldNames, DescFieldNames, CaseInsensitiveFieldNames);
}

// The table's FindIndex takes a result of -1 as no match and looks up other values as object IDs.
std::int32_t TACRBaseIndexManager::FindIndex(const vcl::TStrings* FieldNames, const vcl::TStrings* DescFieldNames,
                                             const vcl::TStrings* CaseInsensitiveFieldNames) const {
    return IndexDefs.FindIndex(FieldNames, DescFieldNames, CaseInsensitiveFieldNames);
}

std::int32_t TACRBaseIndexManager::CreateTemporaryIndex(TACRCursor*, const vcl::TStrings*, const vcl::TStrings*,
                                                        const vcl::TStrings*) {
    // The codes differ, 11389 here and 11390 in FindOrCreateIndex, so an error tells which of the
    // two calls was refused.
    throw EACRException(11389, ErrorLErrorOperationIsNotSupported);
}

std::int32_t TACRBaseIndexManager::FindOrCreateIndex(TACRCursor*, const vcl::TStrings*, const vcl::TStrings*,
                                                     const vcl::TStrings*) {
    throw EACRException(11390, ErrorLErrorOperationIsNotSupported);
}

void TACRBaseIndexManager::ClearIndexCache(std::int32_t SessionID) {
    for (const auto& index : OpenIndexes) index->ClearIndexCache(SessionID);
}

// Null means that the index is not open, not that it is undefined; DefOf answers the second
// question. An object without a definition is passed over.
TACRIndex* TACRBaseIndexManager::FindOpenIndex(std::int32_t IndexID) const {
    for (const auto& index : OpenIndexes)
        if (index->IndexDef && index->IndexDef->ObjectId == IndexID) return index.get();
    return nullptr;
}

TACRIndexDef* TACRBaseIndexManager::DefOf(std::int32_t IndexID) const {
    return static_cast<TACRIndexDef*>(IndexDefs.GetDefByObjectId(IndexID));
}

std::unique_ptr<TACRIndex> TACRBaseIndexManager::NewIndex() {
    if (VODIndexFactory) return VODIndexFactory(*this);
    return std::make_unique<TACRBTreeIndex>(this);
}

// The returned object belongs to OpenIndexes. The pointer is good until CloseIndex, or a method
// that calls it, erases the object.
TACRIndex* TACRBaseIndexManager::OpenIndex(std::int32_t IndexID) {
    if (TACRIndex* open = FindOpenIndex(IndexID)) return open;
    const TACRIndexDef* def = DefOf(IndexID);
    if (def == nullptr) throw EACRException(20018, ErrorAIndexNotFound);
    std::unique_ptr<TACRIndex> index = NewIndex();
    // The object is opened before it enters the list, so a failed open frees it and leaves no
    // half-open index behind.
    index->OpenIndex(*def);
    OpenIndexes.push_back(std::move(index));
    return OpenIndexes.back().get();
}

// Destroys the index object but keeps its definition, so OpenIndex can bring it back. An index
// that is not open is ignored.
void TACRBaseIndexManager::CloseIndex(std::int32_t IndexID) {
    auto it = std::find_if(OpenIndexes.begin(), OpenIndexes.end(), [IndexID](const std::unique_ptr<TACRIndex>& index) {
        return index->IndexDef && index->IndexDef->ObjectId == IndexID;
    });
    if (it != OpenIndexes.end()) OpenIndexes.erase(it);
}

// Registers a definition under a new object ID, builds the index from the cursor's table and
// returns the ID. The caller's IndexDef receives both the ID and the final root page.
std::int32_t TACRBaseIndexManager::CreateIndex(TACRCursor& Cursor, TACRIndexDef& IndexDef) {
    IndexDef.ObjectId = TableData->DatabaseData->GetNewObjectId();
    const std::int32_t id = IndexDef.ObjectId;
    // The list owns a copy, added before the build starts. The catch block below must therefore
    // take it out again if the build fails.
    auto copy = std::make_unique<TACRIndexDef>();
    copy->Assign(IndexDef);
    IndexDefs.Add(std::move(copy));
    try {
        // This object is not put into OpenIndexes and ends with the try block; the next use opens
        // the index from its stored definition.
        std::unique_ptr<TACRIndex> index = NewIndex();
        index->CreateIndex(Cursor, IndexDef);
        // The build may have moved the root after it reported it (a split while the
        // table's records went in): the index object's own definition has the last word.
        if (index->IndexDef) IndexDef.RootPageNo = index->IndexDef->RootPageNo;
        // The stored copy dates from before the build, so without this step it would lack the root
        // page and later opens would start from the wrong place.
        DefOf(id)->Assign(IndexDef);
    } catch (...) {
        const std::int32_t stored = IndexDefs.GetDefNumberByObjectId(id);
        if (stored >= 0) IndexDefs.Delete(stored);
        throw;
    }
    return id;
}

// After the index object has dropped its content the definition gets root -1 and the object is
// closed, so the next OpenIndex starts from the emptied definition and not from an object that
// remembers the old root.
void TACRBaseIndexManager::EmptyIndex(std::int32_t SessionID, std::int32_t IndexID) {
    TACRIndex* index = OpenIndex(IndexID);
    index->DropIndex(SessionID);
    DefOf(IndexID)->RootPageNo = -1;
    CloseIndex(IndexID);
}

void TACRBaseIndexManager::EmptyAllIndexes(std::int32_t SessionID) {
    // Emptying keeps the definitions, so counting upwards visits each one. DropAllIndexes removes
    // them and therefore takes number 0 until none is left.
    for (std::int32_t i = 0; i < IndexDefs.GetCount(); ++i) EmptyIndex(SessionID, IndexDefs.GetIndexDef(i)->ObjectId);
}

void TACRBaseIndexManager::DropIndex(std::int32_t SessionID, std::int32_t IndexID) {
    EmptyIndex(SessionID, IndexID);
    // The definition goes last because EmptyIndex needs it to open the index and to reset the
    // root.
    IndexDefs.Delete(IndexDefs.GetDefNumberByObjectId(IndexID));
}

void TACRBaseIndexManager::DropAllIndexes(std::int32_t SessionID) {
    while (IndexDefs.GetCount() > 0) DropIndex(SessionID, IndexDefs.GetIndexDef(0)->ObjectId);
}

void TACRBaseIndexManager::GetRecordBuffer(std::int32_t SessionID, TACRNavigationInfo& NavigationInfo) {
    TACRIndex* index = OpenIndex(NavigationInfo.IndexID);
    // The step starts from a stored record. When the index kept its position from the last
    // step, knowing that the record still exists is enough; otherwise the record is read as
    // stored, for the index then finds it by the key in the buffer. Either way a record that
    // is gone fails as its read does.
    TACRRecordID id = NavigationInfo.RecordID;
    // The order of the tests matters: the record manager is asked only when the index has a cached
    // position for this record, and a step from the first or last record has no starting record to
    // check.
    const bool known = !NavigationInfo.FromFirst && !NavigationInfo.FromLast &&
                       index->IsPositionCached(SessionID, id) && TableData->RecordManager->IsRecordExists(id, SessionID);
    if (!NavigationInfo.FromFirst && !NavigationInfo.FromLast && !known) {
        // The read works on a copy, so the caller's navigation mode and result stay as they were
        // unless the read fails.
        TACRNavigationInfo current = NavigationInfo;
        current.GetRecordMode = grmCurrent;
        ReadRecord(current);
        if (current.GetRecordResult == grrError) {
            NavigationInfo.GetRecordResult = grrError;
            return;
        }
    }
    index->GetRecordBuffer(SessionID, NavigationInfo);
}

void TACRBaseIndexManager::InsertRecord(TACRCursor& Cursor) {
    for (std::int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
        TACRIndexDef* def = IndexDefs.GetIndexDef(i);
        TACRIndex* index = OpenIndex(def->ObjectId);
        index->InsertRecord(Cursor);
        // Entries have moved, so positions kept from earlier steps may no longer fit. The call
        // passes -1 instead of the cursor's session.
        index->ClearIndexCache(-1);
        // A split can give the tree a new root. If the definition says page 12 and the index now
        // reports 20, the definition takes 20; otherwise saving or reopening would use the old
        // root.
        if (index->IndexDef && index->IndexDef->RootPageNo != def->RootPageNo)
            def->RootPageNo = index->IndexDef->RootPageNo;
    }
}

// The old buffer goes to the indexes beside the cursor because an update concerns two states of
// the record, the one before the change and the one the cursor holds.
void TACRBaseIndexManager::UpdateRecord(TACRCursor& Cursor, const std::uint8_t* OldRecordBuffer) {
    for (std::int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
        TACRIndexDef* def = IndexDefs.GetIndexDef(i);
        TACRIndex* index = OpenIndex(def->ObjectId);
        index->UpdateRecord(Cursor, OldRecordBuffer);
        index->ClearIndexCache(-1);
        if (index->IndexDef && index->IndexDef->RootPageNo != def->RootPageNo)
            def->RootPageNo = index->IndexDef->RootPageNo;
    }
}

void TACRBaseIndexManager::DeleteRecord(TACRCursor& Cursor) {
    // The record is read as stored into the cursor's own buffer first, replacing what was there,
    // so that the indexes work with the stored key values and not with edited ones.
    TACRNavigationInfo stored;
    stored.SessionID = SessionOf(&Cursor);
    stored.GetRecordMode = grmCurrent;
    stored.RecordID = Cursor.CurrentRecordId;
    stored.RecordBuffer = Cursor.CurrentRecordBuffer;
    ReadRecord(stored);
    // If the record cannot be read the indexes are left untouched, and the caller gets no
    // exception from this check.
    if (stored.GetRecordResult != grrOK) return;
    for (std::int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
        TACRIndexDef* def = IndexDefs.GetIndexDef(i);
        TACRIndex* index = OpenIndex(def->ObjectId);
        index->DeleteRecord(Cursor);
        index->ClearIndexCache(-1);
        if (index->IndexDef && index->IndexDef->RootPageNo != def->RootPageNo)
            def->RootPageNo = index->IndexDef->RootPageNo;
    }
}

std::int32_t TACRBaseIndexManager::CompareRecordBuffersByIndex(std::int32_t IndexID, const std::uint8_t* BufferA,
                                                               const std::uint8_t* BufferB, std::int32_t ColumnCount) {
    // Zero stands for the full key: with an index of three columns 0 becomes 3, while 2 compares
    // just by the first two.
    if (ColumnCount == 0) {
        const TACRIndexDef* def = DefOf(IndexID);
        if (def == nullptr) throw EACRException(11497, ErrorLCannotFindIndexByID, {IndexID});
        ColumnCount = def->GetColumnCount();
    }
    TACRIndex* index = OpenIndex(IndexID);
    try {
        const std::int32_t order = index->CompareRecordBuffersByIndex(BufferA, BufferB, ColumnCount);
        // This closes the index even if it was open before the call, so a pointer obtained from
        // OpenIndex must not be kept across a comparison.
        CloseIndex(IndexID);
        return order;
    } catch (...) {
        CloseIndex(IndexID);
        throw;
    }
}

TACRPageManager& TACRBaseIndexManager::GetIndexPageManager() {
    if (PageManager == nullptr) throw EACRException(11631, ErrorLNilPointerOccured);
    return *PageManager;
}

// Null as long as the table has no field manager, so the result must be checked.
TACRFieldDefs* TACRBaseIndexManager::GetTableFieldDefs() {
    return TableData->FieldManager ? &TableData->FieldManager->FieldDefs : nullptr;
}

void TACRBaseIndexManager::ReadRecord(TACRNavigationInfo& Info) {
    Info.GetRecordMode = grmCurrent;
    // The flag is copied before each read because the record manager keeps its own; a change at
    // the table thus takes effect with the next read.
    TableData->RecordManager->RepairReading = TableData->RepairReading;
    TableData->RecordManager->GetRecordBuffer(Info);
}

void TACRBaseIndexManager::PrefetchRecordsAhead(const TACRRecordID* Ahead, std::int32_t Count, std::int32_t Stride) {
    TableData->RecordManager->PrefetchRecordsAhead(Ahead, Count, Stride);
}

bool TACRBaseIndexManager::IsSynchronizationRequired(std::uint32_t PageState) {
    return TableData->IsSynchronizationRequired(PageState);
}

std::uint64_t TACRBaseIndexManager::GetWriteLockToken(std::int32_t SessionID) {
    return TableData->GetWriteLockToken(SessionID);
}

// The caller owns the returned cursor.
std::unique_ptr<TACRCursor> TACRBaseIndexManager::OpenTableCursor(TACRCursor& Cursor) {
    if (!VODTableCursorOpener) throw EACRException(VODNotSupportedByTableLayer, ErrorLErrorOperationIsNotSupported);
    return VODTableCursorOpener(*TableData, Cursor);
}

// ---- Table object: index operations ----------------------------------------------------

void TACRTableData::CreateIndexManager(TACRIndexDefs* NewIndexDefs) {
    // The old manager and its open indexes go first, so the table has no index manager until the
    // last line. A null list gives a manager without definitions.
    IndexManager.reset();
    auto manager = std::make_unique<TACRBaseIndexManager>(this);
    if (NewIndexDefs != nullptr) {
        // Runs on the caller's list before it is copied, so the manager's copy carries the same
        // object IDs.
        FillDefsByObjectId(*NewIndexDefs);
        manager->CreateIndexDefs(*NewIndexDefs);
    }
    IndexManager = std::move(manager);
}

void TACRTableData::AddIndex(TACRIndexDef& IndexDef, TACRCursor* Cursor) {
    if (Cursor == nullptr) throw EACRException(11631, ErrorLNilPointerOccured);
    // Building the index reads through the table's records with this cursor. The saved position
    // must be restored and freed on both ways out, as the two pairs of calls below do.
    TACRCursorPosition* position = Cursor->SavePosition();
    try {
        IndexManager->CreateIndex(*Cursor, IndexDef);
        if (!Cursor->IsTemporaryTable()) {
            // The constraint manager is made when first needed; temporary tables get no constraint
            // for their indexes.
            if (!ConstraintManager) ConstraintManager = std::make_unique<TACRBaseConstraintManager>(this);
            ConstraintManager->AddConstraintFromIndex(IndexDef);
        }
        RefreshCursorIndexDefinitions();
    } catch (...) {
        Cursor->RestorePosition(*position);
        Cursor->FreePosition(position);
        throw;
    }
    Cursor->RestorePosition(*position);
    Cursor->FreePosition(position);
}

void TACRTableData::DeleteIndex(std::int32_t IndexID, TACRCursor* Cursor) {
    std::int32_t session = -2;
    if (Cursor != nullptr) {
        session = SessionOf(Cursor);
        // The constraint is removed while the index it refers to still exists. Without a cursor
        // this step is skipped and the session stays -2.
        if (!Cursor->IsTemporaryTable() && ConstraintManager) ConstraintManager->DeleteConstraintForIndexID(IndexID);
    }
    IndexManager->DropIndex(session, IndexID);
    if (TACRPageManager* pages = GetPageManager()) pages->ApplyChanges(session);
    RefreshCursorIndexDefinitions();
}

void TACRTableData::EmptyIndex(std::int32_t IndexID, std::int32_t SessionID) {
    // The table takes index then session, the manager session then index. Both are 32-bit
    // integers, so the compiler will not notice a swap.
    if (IndexManager) IndexManager->EmptyIndex(SessionID, IndexID);
}

void TACRTableData::EmptyAllIndexes(std::int32_t SessionID) {
    if (IndexManager) IndexManager->EmptyAllIndexes(SessionID);
}

// Goes through DeleteIndex and not the manager's DropAllIndexes, so constraints, page changes and
// cursor definitions are handled for each index.
void TACRTableData::DeleteAllIndexes(TACRCursor* Cursor) {
    if (!IndexManager) return;
    while (IndexManager->IndexDefs.GetCount() > 0) DeleteIndex(IndexManager->IndexDefs.GetIndexDef(0)->ObjectId, Cursor);
}

// Returns the name of the matching index, or an empty string when there is no index manager or no
// match. An ID that was found but has no definition is an error.
std::string TACRTableData::FindIndex(TACRCursor*, const vcl::TStrings* FieldNames, const vcl::TStrings* DescFieldNames,
                                     const vcl::TStrings* CaseInsensitiveFieldNames) {
    if (!IndexManager) return std::string();
    const std::int32_t id = IndexManager->FindIndex(FieldNames, DescFieldNames, CaseInsensitiveFieldNames);
    if (id == -1) return std::string();
    const TACRMetaObjectDef* def = IndexManager->IndexDefs.GetDefByObjectId(id);
    if (def == nullptr) throw EACRException(11384, ErrorLCannotFindIndexByID, {id});
    return def->Name;
}

std::string TACRTableData::FindOrCreateIndex(TACRCursor*, const vcl::TStrings*, const vcl::TStrings*,
                                             const vcl::TStrings*) {
    throw EACRException(11392, ErrorLErrorOperationIsNotSupported);
}
