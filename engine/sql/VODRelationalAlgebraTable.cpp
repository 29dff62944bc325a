// The table scan operator: the leaf of every operator tree, reading one table or the
// result of a sub-query through a dataset.
//
// It decides between two ways of delivering its result. Served from the source: the
// source dataset itself becomes the result, narrowed to the chosen columns, filtered by its
// own cursor (which may use indexes) and ordered by one of its indexes; nothing is copied
// and the result is live. Materialised: the rows are copied into a new table like any
// operator's, after the filter parts that name only the source's fields have been moved to
// the source cursor. Whatever forces a copy is listed in DoMaterialize.
//
// Invariants: SourceDataset is the result dataset until a materialisation moves it aside
// (ownedSource_); the source cursor's filter is owned by the cursor, and when it is the
// operator's own filter as well (a tree kept for re-execution) the operator detaches it
// before it frees its own. A source whose cursor leaves varchar values out of its reads
// (LeaveOutUnreadValues) is never a live request's, so its records are never a result a
// program reads whole or edits; the left-out fields end with the operator or the source.
#include "VODRelationalAlgebra.h"

#include <typeinfo>
#include <vector>

#include "Collation.h"
#include "VODConst.h"
#include "VODConverts.h"
#include "VODCursor.h"
#include "VODExcept.h"

namespace {

bool SameName(const std::string& a, const std::string& b) { return os::CompareText(a, b, true) == 0; }

// The conjuncts of `node` (the operands of nested ANDs, else the node itself).
void CollectConjuncts(TACRExprNode* node, std::vector<TACRExprNode*>& conjuncts) {
    if (node && node->Operator == doAND && dynamic_cast<TACRExprNodeBoolean*>(node)) {
        for (std::int32_t i = 0; i < node->ChildCount(); ++i) CollectConjuncts(node->Child(i), conjuncts);
        return;
    }
    conjuncts.push_back(node);
}

}  // namespace

TACRAOTable::TACRAOTable(const std::string& databaseName, const std::string& sessionName,
                         const std::string& tableName, const std::string& tableAlias, const std::string& subQuerySQL,
                         const vcl::TParams* params, bool inMemory, bool liveRequested)
    : TACRAO(nullptr, nullptr, tableName, tableAlias, subQuerySQL) {
    SourceDataset = ResultDataset.get();
    LiveRequested = liveRequested;
    IsTableScan = true;
    TACRAODataset& source = *SourceDataset;
    source.SetDatabaseName(databaseName);
    source.SetSessionName(sessionName);
    source.SetInMemory(inMemory);
    if (source.IsQuery()) {
        source.SetRequestLive(true);
        if (params) source.AssignParams(*params);
    } else {
        source.SetTableName(tableName);
        if (inMemory && !source.GetTableExists()) throw EACRException(11505, ErrorLTableDoesNotExist, {tableName});
    }
    auto refuse = [&](const std::string& message) {
        return EACRException(10303, ErrorLCannotOpenTableOrSubQuery,
                             {tableName, databaseName, sessionName, inMemory ? 1 : 0, subQuerySQL, message});
    };
    try {
        source.Open();
    } catch (const vcl::Exception& e) {
        throw refuse(e.Message);
    } catch (const std::exception& e) {
        throw refuse(e.what());
    }
    sourceFieldCount_ = source.GetFieldCount();
    for (std::int32_t i = 0; i < sourceFieldCount_; ++i) {
        const TACRAOFieldDesc field = source.GetFieldDesc(i);
        TACRFieldLink link;
        link.Name = field.Name;
        link.TableName = tableName;
        link.TableAlias = tableAlias;
        link.DataType = field.DataType;
        link.Size = field.Size;
        link.BLOBCompressionAlgorithm = field.BLOBCompressionAlgorithm;
        link.BLOBCompressionLevel = field.BLOBCompressionLevel;
        link.BLOBBlockSize = field.BLOBBlockSize;
        link.Dataset = SourceDataset;
        link.FieldNo = i;
        link.Hidden = true;
        FieldLinks.push_back(link);
    }
}

// The destructor gives up the lock, takes the operator's filter back from the source
// cursor when the cursor holds it too, and closes or frees the source.
TACRAOTable::~TACRAOTable() {
    try {
        ReadAllValues();
        if (SourceLocked) UnlockTable();
        if (SourceDataset && Filter && SourceDataset->GetSQLFilter() == Filter.get()) SourceDataset->DetachSQLFilter();
        if (SourceDataset && SourceDataset == ResultDataset.get()) SourceDataset->Close();
    } catch (...) {
        // A destructor cannot raise; the dataset's own destructor closes what is left.
    }
    ownedSource_.reset();
    SourceDataset = nullptr;
}

// ---- Iteration ----

void TACRAOTable::InternalFirst() { (SourceDataset ? SourceDataset : ResultDataset.get())->First(); }

void TACRAOTable::InternalNext() { (SourceDataset ? SourceDataset : ResultDataset.get())->Next(); }

bool TACRAOTable::InternalGetEof() { return (SourceDataset ? SourceDataset : ResultDataset.get())->Eof(); }

std::int64_t TACRAOTable::InternalGetRecordCount() {
    if (Materialized || !SourceDataset) return ResultDataset ? ResultDataset->GetRecordCount() : 0;
    return SourceDataset->GetRecordCount();
}

bool TACRAOTable::IsSourceFieldExists(const std::string& fieldName) {
    if (!SourceDataset) return false;
    for (const TACRFieldLink& link : FieldLinks)
        if (link.Dataset == SourceDataset && !link.IsExpression && SameName(link.Name, fieldName)) return true;
    return false;
}

// ---- Values the statement never reads ----

void TACRAOTable::LeaveOutUnreadValues(const std::function<bool(const std::string&)>& isRead) {
    if (LiveRequested || !SourceDataset || SourceDataset->IsQuery()) return;
    TACRCursor* cursor = SourceDataset->GetCursor();
    if (!cursor) return;
    // An index's key fields stay: walking or searching an index may compare the current
    // record's key with the tree's.
    auto indexed = [&](const std::string& name) {
        for (std::int32_t i = 0; i < cursor->IndexDefs.GetCount(); ++i)
            if (cursor->IndexDefs.GetIndexDef(i)->FindField(name) >= 0) return true;
        return false;
    };
    const std::int32_t count = cursor->FieldDefs.GetCount();
    std::vector<bool> unread(static_cast<std::size_t>(count), false);
    bool any = false;
    for (std::int32_t i = 0; i < count; ++i) {
        const TACRFieldDef* field = cursor->FieldDefs.GetDef(i);
        if (!IsVarcharFieldType(field->BaseFieldType)) continue;
        const std::string& name = field->Name.str();
        if (isRead(name) || indexed(name)) continue;
        unread[static_cast<std::size_t>(i)] = true;
        any = true;
    }
    if (any) cursor->UnreadVarcharFields = std::move(unread);
}

void TACRAOTable::ReadAllValues() {
    TACRCursor* cursor = SourceDataset ? SourceDataset->GetCursor() : nullptr;
    if (cursor) cursor->UnreadVarcharFields.clear();
}

bool TACRAOTable::IsValueLeftOut(std::int32_t fieldNo) {
    TACRCursor* cursor = SourceDataset ? SourceDataset->GetCursor() : nullptr;
    if (!cursor || cursor->UnreadVarcharFields.empty() || fieldNo < 0 || fieldNo >= FieldCount()) return false;
    const TACRFieldLink& link = FieldLinks[static_cast<std::size_t>(fieldNo)];
    if (link.IsExpression || link.Dataset != SourceDataset) return false;
    const std::int32_t n = cursor->FieldDefs.GetDefNumberByName(link.Name);
    return n >= 0 && static_cast<std::size_t>(n) < cursor->UnreadVarcharFields.size() &&
           cursor->UnreadVarcharFields[static_cast<std::size_t>(n)];
}

// ---- Locks and parameters ----

void TACRAOTable::LockTable() {
    if (SourceLocked || !SourceDataset) return;
    TACRCursor* cursor = SourceDataset->GetCursor();
    if (!cursor || cursor->IsTemporaryTable()) return;
    SourceDataset->LockTable();
    SourceLocked = true;
}

void TACRAOTable::UnlockTable() {
    if (!SourceLocked || !SourceDataset) return;
    TACRCursor* cursor = SourceDataset->GetCursor();
    if (!cursor || cursor->IsTemporaryTable()) return;
    SourceDataset->UnlockTable();
    SourceLocked = false;
}

void TACRAOTable::ExtractAllParameterNodes(std::vector<TACRExprNode*>& nodes) {
    TACRAO::ExtractAllParameterNodes(nodes);
    if (!SourceDataset) return;
    if (TACRSQLExpression* filter = SourceDataset->GetSQLFilter()) {
        std::vector<TACRExprNode*> found;
        filter->ExtractAllParameterNodes(found);
        for (TACRExprNode* node : found)
            if (std::find(nodes.begin(), nodes.end(), node) == nodes.end()) nodes.push_back(node);
    }
}

void TACRAOTable::SaveMaterializationData() {
    TACRAO::SaveMaterializationData();
    SavedSourceFilter = SourceDataset ? SourceDataset->GetSQLFilter() : nullptr;
}

// A new execution starts from the saved links and the source filter as it was; the
// source's record bitmap is stale once the parameter values have changed.
void TACRAOTable::LoadMaterializationData() {
    TACRAO::LoadMaterializationData();
    if (!ResultIsSource) ResultDataset.reset();
    if (!SourceDataset) return;
    SourceDataset->SetSQLFilter(SavedSourceFilter);
    if (TACRCursor* cursor = SourceDataset->GetCursor()) cursor->DisableRecordBitmap();
}

// ---- Materialisation ----

// A sub-query's cursor already holds the sub-query's own WHERE, which a filter handed down
// would replace: the outer conditions over a sub-query stay in the filter tested while the
// result is filled.
void TACRAOTable::OptimizeFiltersBeforeMaterialization() {
    if (HasParameters && Reexecute) return;
    if (Filter->IsEmpty()) {
        Filter.reset();
        return;
    }
    if (SourceDataset && SourceDataset->IsQuery()) return;
    TACRCursor* cursor = SourceDataset ? SourceDataset->GetCursor() : nullptr;
    if (!cursor) return;
    std::unique_ptr<TACRSQLExpression> part = Filter->ExtractFilterConditionsAssignedToSourceDataset(this, cursor);
    if (part) SourceDataset->SetSQLFilter(part.release());
    if (Filter->IsEmpty()) Filter.reset();
}

void TACRAOTable::CreateTableForMaterialize() {
    TACRAO::CreateTableForMaterialize();
    if (Filter) OptimizeFiltersBeforeMaterialization();
}

void TACRAOTable::AfterMaterialize() {
    ResultIsSource = false;
    if (SourceLocked) UnlockTable();
    if (!HasParameters && SourceDataset) {
        if (Filter && SourceDataset->GetSQLFilter() == Filter.get()) SourceDataset->DetachSQLFilter();
        for (TACRFieldLink& link : FieldLinks)
            if (link.Dataset == SourceDataset) link.Dataset = nullptr;
        ownedSource_.reset();
        SourceDataset = nullptr;
        Filter.reset();
    }
    Materialized = true;
}

// True when the filter is a conjunction of comparisons of this table's columns with
// constants (or parameters), and among them exact equalities, nulls never equal, cover every
// column of a unique index: the result holds one record at most.
bool TACRAOTable::FilterPinsOneRecord() {
    if (!Filter || Filter->IsEmpty() || !SourceDataset || SourceDataset->IsQuery()) return false;
    TACRCursor* cursor = SourceDataset->GetCursor();
    if (!cursor) return false;
    std::vector<TACRExprNode*> conjuncts;
    CollectConjuncts(Filter->Root, conjuncts);
    std::vector<std::string> pinned;
    for (TACRExprNode* node : conjuncts) {
        auto* comparison = dynamic_cast<TACRExprNodeComparison*>(node);
        if (!comparison || comparison->ChildCount() != 2) return false;
        TACRExprNodeField* field = nullptr;
        bool constant = false;
        for (std::int32_t i = 0; i < 2; ++i) {
            TACRExprNode* child = comparison->Child(i);
            if (auto* f = dynamic_cast<TACRExprNodeField*>(child)) field = f;
            else constant = constant || typeid(*child) == typeid(TACRExprNodeConst);
        }
        if (!field || !constant || field->AO != this || field->FieldNo < 0 || field->FieldNo >= FieldCount()) return false;
        const TACRFieldLink& link = FieldLinks[static_cast<std::size_t>(field->FieldNo)];
        if (link.IsExpression || link.Dataset != SourceDataset) return false;
        const bool textual = IsStringFieldType(AdvancedFieldTypeToBaseFieldType(link.DataType));
        if (comparison->Operator == doEQ && comparison->StrictNulls && !comparison->PartialCompare &&
            !(textual && comparison->CaseInsensitive))
            pinned.push_back(link.Name);
    }
    auto isPinned = [&](const std::string& name) {
        for (const std::string& p : pinned)
            if (SameName(p, name)) return true;
        return false;
    };
    for (std::int32_t i = 0; i < cursor->IndexDefs.GetCount(); ++i) {
        const TACRIndexDef* index = cursor->IndexDefs.GetIndexDef(i);
        if (!(index->Unique || index->Primary) || index->GetColumnCount() == 0) continue;
        bool covered = true;
        for (std::int32_t c = 0; c < index->GetColumnCount() && covered; ++c)
            covered = isPinned(index->GetIndexColumn(c).FieldName);
        if (covered) return true;
    }
    return false;
}

// DoMaterialize: first the order (an index named by ORDER BY INDEX, or a source index
// covering the ORDER BY columns), then the decision: copy or serve.
void TACRAOTable::DoMaterialize() {
    if (Materialized) return;
    TACRAODataset& source = *SourceDataset;
    if (!IndexName.empty()) {
        bool found = false;
        for (std::int32_t i = 0; i < source.GetIndexDefCount() && !found; ++i)
            found = SameName(source.GetIndexDefName(i), IndexName);
        if (!found) throw EACRException(11667, ErrorLErrorIndexDoesNotExist, {IndexName, source.GetTableName()});
        if (!source.IsQuery()) source.SetIndexName(IndexName);
    }
    if (IsResultIndexPending() && !source.IsQuery()) {
        std::string fields, desc, caseIns;
        ConvertListsToIndexFieldNames(fields, desc, caseIns, *ResultIndexLists);
        const std::string index = source.FindIndex(fields, desc, caseIns);
        source.SetIndexName(index);
        if (!index.empty() && !HasParameters) FreeResultIndexLists();
    }
    const bool filtered = Filter && !Filter->IsEmpty();
    // A result that is not live is a copy, so that it stays as it was read; a record found
    // by a unique key is served from the table as it stands instead (read-only, as a copy
    // would be), sparing a temporary table for each look-up. The choice is made on the
    // first execution and kept, as a re-execution reuses what that one set up.
    if (!(HasParameters && Reexecute)) servesOneRecord_ = IsTopLevel && !LiveRequested && FilterPinsOneRecord();
    const bool mustCopy = (IsTopLevel && !LiveRequested && !servesOneRecord_) || TopRowCount >= 0 ||
                          sourceFieldCount_ < FieldCount() || Distinct || !ResultTableName.empty() ||
                          (filtered && source.IsQuery()) || (IsResultIndexPending() && source.IsQuery()) ||
                          (IsResultIndexPending() && source.GetIndexName().empty());
    if (!mustCopy) {
        ServeFromSource();
        return;
    }
    if (ResultDataset && ResultDataset.get() == SourceDataset) ownedSource_ = std::move(ResultDataset);
    ResultDataset = NewTable();
    try {
        TACRAO::DoMaterialize();
    } catch (...) {
        AfterMaterialize();
        throw;
    }
    AfterMaterialize();
}

void TACRAOTable::ServeFromSource() {
    if (ResultDataset.get() != SourceDataset) ResultDataset = std::move(ownedSource_);
    TACRAODataset& source = *SourceDataset;
    // Run again for new parameter values, the source stands as the last run left it: narrowed
    // to the same columns, its filter given back (LoadMaterializationData) with its record
    // bitmap let go. A look-up served this way is then read from its first record by the
    // query, so that positioning it first and handing it the same filter again would only
    // build the bitmap of its records twice.
    const bool again = HasParameters && Reexecute && ResultIsSource;
    auto finish = [&] {
        ResultIsSource = true;
        if (HasParameters && !MaterializationDataSaved) SaveMaterializationData();
        for (TACRFieldLink& link : FieldLinks) {
            link.SourceAO = nullptr;
            link.Dataset = ResultDataset.get();
            link.IsExpression = false;
            link.IsAggregated = false;
            link.Expression = nullptr;
        }
        if (!HasParameters && Filter && source.GetSQLFilter() == Filter.get()) Filter.release();
        Materialized = true;
    };
    try {
        if (SelectedFieldCount > 0 && ResultFieldNos.ItemCount() > 0) {
            std::vector<std::string> fields, names;
            for (std::int32_t i = 0; i < ResultFieldNos.ItemCount(); ++i) {
                const std::int32_t n = ResultFieldNos[i];
                const TACRFieldLink& link = FieldLinks[static_cast<std::size_t>(n)];
                if (link.Hidden)
                    throw EACRException(11498, ErrorLCannotAccessHiddenField, {TableName, link.Name, link.DisplayName, n});
                if (link.DisplayName.empty())
                    throw EACRException(11500, ErrorLErrorEmptyFieldDisplay, {TableName, link.Name, n});
                fields.push_back(link.Name);
                names.push_back(link.DisplayName);
            }
            if (!(again && servesOneRecord_)) {
                source.First();
                source.ApplyProjection(fields, names);
            }
        }
        if (Filter && !Filter->IsEmpty() && !source.IsQuery() && !(again && source.GetSQLFilter() == Filter.get()))
            source.SetSQLFilter(Filter.get());
    } catch (...) {
        finish();
        throw;
    }
    finish();
}
