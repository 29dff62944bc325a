// The query operator base: construction, iteration, execution and materialisation with
// DISTINCT and TOP, the state kept for re-execution, and the dataset factory registry.
// Result fields and ORDER BY are in VODRelationalAlgebraFields.cpp, the table scan in
// VODRelationalAlgebraTable.cpp.
//
// Materialisation fills a new table with the rows that pass the filter, column by column
// in the order of ResultFieldNos. DISTINCT hashes the selected columns of each row; a row
// whose hash was seen before is compared by value with the row stored under that hash (in
// the result table, or among the distinct rows the TOP skip left out) and dropped only
// when they are equal.
#include "VODRelationalAlgebra.h"

#include <cstring>

#include "Collation.h"
#include "VODConst.h"
#include "VODConverts.h"
#include "VODCursor.h"
#include "VODDecUtil.h"
#include "VODExcept.h"

namespace {

// The pointer is borrowed: replacing or clearing it frees nothing, so the registrant keeps the
// factory alive while operators are built. While it is null, NewTable and the sub-query branch of
// the constructor raise 11300.
TACRAODatasetFactory* registeredFactory = nullptr;

}  // namespace

void SetAODatasetFactory(TACRAODatasetFactory* factory) { registeredFactory = factory; }

TACRAODatasetFactory* GetAODatasetFactory() { return registeredFactory; }

// ---- The dataset operations only materialisation asks for ----

bool TACRAODataset::StreamRows(TACRAORowStream*) { return false; }

const std::uint8_t* TACRAODataset::CurrentRecord(std::int32_t, TACRCursor*&, std::int32_t&) { return nullptr; }

const std::uint8_t* TACRAODataset::CurrentRow(TACRCursor*&) { return nullptr; }

bool TACRAODataset::CanSortRecords() { return false; }

// CreateTableForMaterialize asks CanSortRecords before it plans a sort, so a dataset that answers
// true there must override this method as well; the base version raises.
void TACRAODataset::SortRecords(const std::string&, const std::string&, const std::string&) {
    throw EACRException(11300, ErrorLNilPointerOccured);
}

// ---- Record comparison ----

TACRRecordComparison::TACRRecordComparison(std::int32_t fieldCount, std::int64_t expectedRecordCount,
                                           TRowEquals rowEquals)
    : FieldCount(fieldCount), FieldHashes(static_cast<std::size_t>(fieldCount > 0 ? fieldCount : 0), 0u),
      rowEquals_(std::move(rowEquals)) {
    // One block holds a hundredth of the expected rows, at least 100 and at most 1 << 20 entries:
    // 50,000 expected rows give 500, 2,000 give 100 because 2,000 / 100 is only 20. The upper
    // bound also keeps the cast to 32 bits in range.
    const std::int64_t perBlock = expectedRecordCount >= 100 ? expectedRecordCount / 100 : 100;
    const auto blockItems = static_cast<std::int32_t>(std::min<std::int64_t>(perBlock, 1 << 20));
    TACRHashPayloadEquals equals;
    // The comparer captures this, so the object must stay at one address while the hash set lives;
    // the operator holds it through a unique_ptr. Without a row comparison the comparer handed to
    // the hash set stays empty.
    if (rowEquals_)
        equals = [this](const void* stored, const void*) {
            std::int64_t row = 0;
            // The payload is read by memcpy because a stored entry need not be aligned for a
            // 64-bit integer.
            std::memcpy(&row, stored, sizeof row);
            return rowEquals_(row);
        };
    HashSet = std::make_unique<TACRHashArray>(static_cast<std::int32_t>(sizeof(std::int64_t)), blockItems, 0, 8,
                                              std::move(equals));
}

void TACRRecordComparison::AddFieldHash(const TACRVariant& value, std::int32_t i) {
    if (i < 0 || i >= FieldCount) throw EACRException(11661, ErrorLInvalidItemNumberItemNo, {i, FieldCount});
    // Rows are equal when their values compare equal, so -0.0 must land where 0.0 does.
    const TACRBaseFieldType type = value.GetDataType();
    const bool floatType = type == bftSingle || type == bftDouble || type == bftExtended || type == bftCurrency;
    // The two floating-point zeros have different bits and would hash apart although they compare
    // equal, which would let DISTINCT keep both. Nulls are excluded first, so they go through the
    // ordinary hash below.
    if (floatType && !value.GetIsNull() && value.GetDataAsExtended() == 0) {
        FieldHashes[static_cast<std::size_t>(i)] = VOD_FIELD_HASH_BASE ^ static_cast<std::uint32_t>(type);
        return;
    }
    FieldHashes[static_cast<std::size_t>(i)] = value.GetBinaryHash();
}

void TACRRecordComparison::CalculateRecordHash() {
    if (FieldCount <= 0) return;
    // Each hash is laid out low byte first whatever the machine's byte order: 0x11223344 becomes
    // 44 33 22 11. A field that got no hash contributes the same zero bytes in every row and so
    // cannot tell two rows apart.
    std::vector<std::uint8_t> bytes(FieldHashes.size() * 4);
    for (std::size_t i = 0; i < FieldHashes.size(); ++i) {
        const std::uint32_t h = FieldHashes[i];
        for (int b = 0; b < 4; ++b) bytes[i * 4 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(h >> (8 * b));
    }
    RecordHash = CRC32(VOD_RECORD_HASH_BASE, bytes.data(), static_cast<int>(bytes.size()));
}

bool TACRRecordComparison::AppendRecordHash(std::int64_t row) { return HashSet->Append(RecordHash, &row); }

// ---- Construction ----

std::unique_ptr<TACRAODataset> TACRAO::NewTable() {
    TACRAODatasetFactory* factory = GetAODatasetFactory();
    if (!factory) throw EACRException(11300, ErrorLNilPointerOccured);
    return factory->CreateTable();
}

TACRAO::TACRAO(std::unique_ptr<TACRAO> left, std::unique_ptr<TACRAO> right, const std::string& tableName,
               const std::string& tableAlias, const std::string& subQuerySQL)
    : Left(std::move(left)), Right(std::move(right)), TableName(tableName), TableAlias(tableAlias) {
    // An exception from this body still frees the children, because they have already been moved
    // into members; ~TACRAO itself does not run for an object whose constructor threw.
    if (!subQuerySQL.empty()) {
        if (tableAlias.empty())
            throw EACRException(11655, std::string(ErrorLEveryTableInSubQueryMust) + "\r\n" + subQuerySQL);
        TACRAODatasetFactory* factory = GetAODatasetFactory();
        if (!factory) throw EACRException(11300, ErrorLNilPointerOccured);
        ResultDataset = factory->CreateQuery(subQuerySQL);
    } else {
        ResultDataset = NewTable();
    }
}

// The derived part is already destroyed here, so the ClearFilter call inside Clear reaches the
// empty base version. A subclass with lookup state on its children's cursors has to drop it in its
// own destructor.
TACRAO::~TACRAO() { Clear(true, true); }

// ---- Iteration ----

std::int64_t TACRAO::InternalGetRecordCount() {
    return Materialized && ResultDataset ? ResultDataset->GetRecordCount() : 0;
}

void TACRAO::First() {
    // Materialized alone decides where the rows come from. It stays false while a result is being
    // streamed, so First, Next and GetEof still walk the children, which is what TACRAOResultRows
    // relies on.
    if (Materialized) ResultDataset->First();
    else InternalFirst();
}

void TACRAO::Next() {
    if (Materialized) ResultDataset->Next();
    else InternalNext();
}

bool TACRAO::GetEof() { return Materialized ? ResultDataset->Eof() : InternalGetEof(); }

std::int64_t TACRAO::GetRecordCount() {
    return Materialized ? ResultDataset->GetRecordCount() : InternalGetRecordCount();
}

bool TACRAO::IsRecordVisible() { return !Filter || Filter->IsEmpty() || Filter->GetResult(); }

// ---- Filter, TOP, INTO ----

void TACRAO::SetFilter(std::unique_ptr<TACRSQLExpression> filter) { Filter = std::move(filter); }

void TACRAO::SetResultTable(bool inMemory, const std::string& tableName, const std::string& databaseName) {
    ResultInMemory = inMemory;
    ResultTableName = tableName;
    ResultDatabaseName = databaseName;
}

void TACRAO::SetTopRowCount(std::int64_t firstRow, std::int64_t rowCount) {
    TopRowCount = rowCount;
    // A negative first row means that none was given: (-1, 10) keeps rows 1 to 10. A value of 0 is
    // stored as it is and skips nothing, just like 1. Since the result is not negative,
    // IsTopApplied is true after this call even when rowCount is negative.
    FirstRowNo = firstRow < 0 ? 1 : firstRow;
}

// ---- Execution ----

void TACRAO::MoveParamNodes(TACRAO* child) {
    if (!child) return;
    for (TACRExprNode* node : child->ParamNodes)
        if (std::find(ParamNodes.begin(), ParamNodes.end(), node) == ParamNodes.end()) ParamNodes.push_back(node);
    // The child gives its nodes up, so that after the top-level run the root's list is the one
    // place that holds them. The child's HasParameters stays set and keeps Execute from collecting
    // them there again.
    child->ParamNodes.clear();
    MoveParamNodes(child->Left.get());
    MoveParamNodes(child->Right.get());
}

void TACRAO::ExtractAllParameterNodes(std::vector<TACRExprNode*>& nodes) {
    std::vector<TACRExprNode*> found;
    for (TACRFieldLink& link : FieldLinks)
        if (link.Expression) link.Expression->ExtractAllParameterNodes(found);
    if (Filter) Filter->ExtractAllParameterNodes(found);
    for (TACRExprNode* node : found)
        if (std::find(nodes.begin(), nodes.end(), node) == nodes.end()) nodes.push_back(node);
}

// Execute: re-binds or restores the saved state, collects the parameter nodes, runs the
// children, then materialises. An operator without parameters lets go of its pending
// order lists on the way out, whether it succeeded or not.
void TACRAO::Execute(bool topLevel) {
    // This must be set before DoMaterialize, because IsPlainRowCopy lets only the top operator
    // stream its result.
    IsTopLevel = topLevel;
    try {
        // On a repeated run the links are restored from the saved copy, and neither the filter
        // binding nor Optimize is done a second time; the tree keeps the shape it got in the first
        // run.
        if (HasParameters && MaterializationDataSaved) {
            LoadMaterializationData();
        } else {
            if (Filter && !Filter->IsEmpty()) Filter->AssignAO(this);
            if (topLevel) Optimize();
        }
        // Nodes are gathered before the children run. HasParameters then decides whether
        // DoMaterialize saves the links and whether Clear keeps the children for another run.
        if (!HasParameters && ParamNodes.empty()) {
            ExtractAllParameterNodes(ParamNodes);
            if (!ParamNodes.empty()) HasParameters = true;
        }
        const bool childrenDone = ChildrenExecuted;
        // The flag counts for one Execute. It is cleared before the loop, so the next run with new
        // parameter values executes the children again.
        ChildrenExecuted = false;
        for (TACRAO* child : {Left.get(), Right.get()}) {
            if (!child) continue;
            if (!childrenDone) child->Execute(false);
            // A parameter anywhere below makes this operator's own result depend on it, so the
            // flag travels up the tree. It has to be known before DoMaterialize, or Clear would
            // free children that the next run needs.
            if (child->HasParameters) HasParameters = true;
            // Nodes are moved up only while nothing has been saved, that is, in the first run of
            // the root.
            if (topLevel && !MaterializationDataSaved) MoveParamNodes(child);
        }
        if (IndexByAllFields) SetResultIndexByAllFields();
        DoMaterialize();
    } catch (...) {
        if (!HasParameters) FreeResultIndexLists();
        throw;
    }
    if (!HasParameters) FreeResultIndexLists();
}

namespace {

// An operator's rows as the result table's cursor reads them: the rows that pass the
// filter, each written column by column in the order of ResultFieldNos, exactly as
// FillTableForMaterialize copies them.
class TACRAOResultRows : public TACRAORowStream {
public:
    explicit TACRAOResultRows(TACRAO& op) : op_(op) {}

    bool FirstRow() override {
        // First may land on a row the filter rejects, so the position is advanced to a visible row
        // before the cursor is told that there is one.
        op_.First();
        return SkipHidden();
    }
    bool NextRow() override {
        op_.Next();
        return SkipHidden();
    }
    void WriteRow(TACRCursor& cursor, std::uint8_t* record) override {
        // Three ways are tried from cheapest to dearest: the operator writes the whole row, then a
        // single field is copied byte for byte, then the value goes through value_. Each of the
        // first two writes nothing when it answers false, so the next way starts from an untouched
        // field.
        if (op_.WriteResultRow(cursor, record)) return;
        const std::int32_t columns = op_.ResultFieldNos.ItemCount();
        for (std::int32_t i = 0; i < columns; ++i) {
            if (!op_.LeftOutColumns.empty() && op_.LeftOutColumns[static_cast<std::size_t>(i)]) {
                value_.SetNull();
            } else {
                if (op_.CopyFieldTo(op_.ResultFieldNos[i], cursor, i, record)) continue;
                op_.GetFieldValue(value_, op_.ResultFieldNos[i], true, false);
            }
            cursor.SetFieldValue(value_, i, false, record);
        }
        value_.SetNull();
    }
    void Filled() override { op_.StreamFilled(); }
    void Hold() override {
        try {
            // LockTable takes the left input first. If the right one fails, the left may already
            // be locked, so both are unlocked before the exception goes on.
            op_.LockTable();
        } catch (...) {
            op_.UnlockTable();
            throw;
        }
    }
    void Release() override { op_.UnlockTable(); }

private:
    bool SkipHidden() {
        // The end is tested before the filter, because at the end there is no current row for the
        // filter to judge. An operator whose rows are all rejected yields false.
        while (!op_.GetEof()) {
            if (op_.IsRecordVisible()) return true;
            op_.Next();
        }
        return false;
    }

    TACRAO& op_;
    TACRVariant value_;
};

}  // namespace

bool TACRAO::IsPlainRowCopy() {
    // Each of these needs more than the current row or changes which rows and columns come out:
    // DISTINCT needs the earlier rows, an order needs all of them, and INTO has to leave a stored
    // table behind.
    if (!IsTopLevel || !StreamAllowed || Distinct || IsTopApplied() || IsResultIndexPending() ||
        !ResultTableName.empty() || HasAggregates || HasExpressions || NullRowForEmptyInput)
        return false;
    const std::int32_t columns = ResultFieldNos.ItemCount();
    // A count that differs from the entries means that ORDER BY columns were added behind the
    // select list. They would have to be projected away after filling, which a stream cannot do.
    if (SelectedFieldCount > 0 && SelectedFieldCount != columns) return false;
    for (std::int32_t i = 0; i < columns; ++i) {
        const TACRFieldLink& link = FieldLinks[static_cast<std::size_t>(ResultFieldNos[i])];
        if (link.IsExpression || IsBLOBFieldType(link.DataType)) return false;
    }
    return true;
}

void TACRAO::StreamFilled() {
    // This runs once the result table has taken its rows from the stream, so the children they
    // came from are no longer read. Clear then points the links at the table and, without
    // parameters, frees the children.
    Materialized = true;
    Clear(true, false);
}

// A result that can be read while it is made goes to the result table's cursor as a
// stream: the rows are not copied unless the reader needs them stored (see
// TACRAODataset::StreamRows), and the operator keeps its children and their positions
// until then.
void TACRAO::DoMaterialize() {
    if (Materialized) return;
    try {
        // The preparation comes first because the table's columns follow ResultFieldNos, and the
        // choice between a temporary and a named table follows TopCopiesToResultTable; both are
        // settled there.
        InitMaterialization();
        CreateTableForMaterialize();
        if (CanStreamResult()) {
            auto rows = std::make_unique<TACRAOResultRows>(*this);
            if (ResultDataset->StreamRows(rows.get())) {
                // The dataset was given a bare pointer, so the operator has to keep the stream
                // alive from here on. Materialized remains false until the stream's Filled call
                // arrives.
                rowStream_ = std::move(rows);
                if (HasParameters && !MaterializationDataSaved) SaveMaterializationData();
                FinalizeMaterialization();
                return;
            }
        }
        FillTableForMaterialize();
        // The links are saved while they still lead to the children and their expressions.
        // FinalizeMaterialize redirects them to the result and drops the expressions, so a copy
        // taken later could not drive another run.
        if (HasParameters && !MaterializationDataSaved) SaveMaterializationData();
        FinalizeMaterialize();
    } catch (...) {
        FinalizeMaterialization();
        throw;
    }
    FinalizeMaterialization();
}

std::int32_t TACRAO::DistinctColumnCount() const {
    // Two selected columns with a third appended for ORDER BY give 2, so the ordering column does
    // not make rows distinct. A SelectedFieldCount of 0 stands for no select list, and then all
    // entries count.
    const std::int32_t entries = ResultFieldNos.ItemCount();
    return SelectedFieldCount > 0 && SelectedFieldCount < entries ? SelectedFieldCount : entries;
}

bool TACRAO::InitMaterialization() {
    if (Distinct) ChooseDistinctAlgorithm();
    else ScratchValue = std::make_unique<TACRVariant>();
    // Without a select list the entries are rebuilt from the visible links on each run; with one,
    // they are left as they were chosen.
    if (SelectedFieldCount == 0) {
        ResultFieldNos.SetSize(0);
        for (std::int32_t i = 0; i < FieldCount(); ++i)
            if (!FieldLinks[static_cast<std::size_t>(i)].Hidden) ResultFieldNos.Append(i);
    }
    DistinctValues.clear();
    skippedDistinctRows_.clear();
    distinctRowsStored_ = 0;
    // A join under an aggregate copies every visible column, also those of a table whose
    // unread text values its reads leave out; reading one would raise.
    LeftOutColumns.clear();
    for (std::int32_t i = 0; i < ResultFieldNos.ItemCount(); ++i)
        if (IsValueLeftOut(ResultFieldNos[i])) {
            // The first left-out column creates the flags. For later ones the size is already
            // right, so the resize changes nothing and the flags set before survive.
            LeftOutColumns.resize(static_cast<std::size_t>(ResultFieldNos.ItemCount()), false);
            LeftOutColumns[static_cast<std::size_t>(i)] = true;
        }
    if (DistinctAlgorithm != adaNone)
        for (std::int32_t i = 0; i < ResultFieldNos.ItemCount(); ++i) DistinctValues.push_back(std::make_unique<TACRVariant>());
    // The hasher has one slot per link, not per result column, because CheckDistinctAndCopyRecord
    // passes link numbers. The record count merely sizes the hash blocks, so an estimate will do.
    if (IsRecordComparisonNeeded())
        RecordComparison = std::make_unique<TACRRecordComparison>(
            FieldCount(), GetRecordCount(), [this](std::int64_t row) { return DistinctRowEquals(row); });
    TopApplied = IsTopApplied();
    // TOP may cut rows during the fill only when no order is pending; otherwise the first ten rows
    // read would be kept instead of the first ten in order, and the cut waits for ApplyTop.
    TopInMaterialization = TopApplied && !IsResultIndexPending();
    // INTO together with a pending order fills a temporary table first. ApplyTop then reads it in
    // order and writes the named table, so the named table receives its rows already ordered.
    TopCopiesToResultTable =
        !ResultTableName.empty() && ((TopApplied && !TopInMaterialization) || IsResultIndexPending());
    return true;
}

std::vector<std::string> TACRAO::ResultColumnNames() {
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < ResultFieldNos.ItemCount(); ++i) {
        const TACRFieldLink& link = FieldLinks[static_cast<std::size_t>(ResultFieldNos[i])];
        const std::string plain = link.DisplayName.empty() ? link.Name : link.DisplayName;
        auto taken = [&](const std::string& candidate) {
            for (const std::string& n : names)
                if (os::CompareText(n, candidate, true) == 0) return true;
            return false;
        };
        std::string candidate = plain;
        // Each candidate is checked against the names given so far. The columns ID, ID, ID_1
        // become ID, ID_1 and ID_1_1: the second takes the suffix _1, so the third finds its own
        // name taken and gets a suffix too.
        for (std::int32_t k = 1; taken(candidate); ++k) candidate = plain + "_" + std::to_string(k);
        names.push_back(candidate);
    }
    return names;
}

namespace {

// An auto-increment type becomes the plain type of the same storage: a result table
// receives the values, it does not generate them.
TACRAdvancedFieldType PlainType(TACRAdvancedFieldType type) {
    return IsAutoincFieldType(type) ? BaseFieldTypeToAdvancedFieldType(AdvancedFieldTypeToBaseFieldType(type)) : type;
}

}  // namespace

void TACRAO::CreateTableForMaterialize() {
    TACRAODataset& result = *ResultDataset;
    result.ClearDefinitions();
    const std::vector<std::string> names = ResultColumnNames();
    for (std::int32_t i = 0; i < ResultFieldNos.ItemCount(); ++i) {
        const TACRFieldLink& link = FieldLinks[static_cast<std::size_t>(ResultFieldNos[i])];
        TACRAOFieldDesc field;
        field.Name = names[static_cast<std::size_t>(i)];
        field.DataType = PlainType(link.DataType);
        field.Size = link.Size;
        field.BLOBCompressionAlgorithm = link.BLOBCompressionAlgorithm;
        field.BLOBCompressionLevel = link.BLOBCompressionLevel;
        field.BLOBBlockSize = link.BLOBBlockSize;
        result.AddFieldDef(field);
    }
    // When ApplyTop will produce the named table, this one is just an intermediate and must not
    // take the name.
    if (ResultTableName.empty() || TopCopiesToResultTable) {
        result.SetInMemory(false);
        result.SetTemporary(true);
    } else {
        result.SetDatabaseName(ResultDatabaseName);
        result.SetInMemory(ResultInMemory);
        result.SetTemporary(false);
        result.SetTableName(ResultTableName);
    }
    // A result that nobody searches by key is ordered by one sort once it is filled: an
    // index would be kept up row by row and then read with one record fetch per row.
    sortsResult_ = IsResultIndexPending() && IndexApply && !IndexByAllFields && result.CanSortRecords();
    // The index is defined before the table is created. FinalizeMaterialize later expects exactly
    // one index definition and raises 11385 for another count.
    if (IsResultIndexPending() && !sortsResult_) CreateIndexForMaterialize();
    result.CreateTable();
    result.Open();
}

void TACRAO::FillTableForMaterialize() {
    First();
    std::int64_t skipped = 0;
    std::int64_t copied = 0;
    while (!GetEof()) {
        // The limit is tested before the row is looked at, so TOP 0 copies nothing and no row is
        // evaluated after the last one wanted. A negative TopRowCount means no limit.
        if (TopInMaterialization && TopRowCount >= 0 && copied >= TopRowCount) break;
        if (IsRecordVisible() && CheckDistinctAndCopyRecord(skipped)) ++copied;
        Next();
    }
}

bool TACRAO::IsSkippedByTop(std::int64_t& skipCount) {
    if (!TopInMaterialization || FirstRowNo < 0) return false;
    // The counter covers the current row: with FirstRowNo 3 it reaches 1 and 2, which are skipped,
    // and then 3, which is kept. Callers must ask once per candidate row, and under DISTINCT only
    // for rows that are new.
    ++skipCount;
    return skipCount < FirstRowNo;
}

bool TACRAO::CheckDistinctAndCopyRecord(std::int64_t& skipCount) {
    TACRAODataset& result = *ResultDataset;
    const std::int32_t columns = ResultFieldNos.ItemCount();
    if (DistinctAlgorithm == adaNone) {
        // The skip is decided before any value is fetched, so rows left out by TOP cost no reads.
        if (IsSkippedByTop(skipCount)) return false;
        result.Insert();
        try {
            for (std::int32_t i = 0; i < columns; ++i) {
                if (IsLeftOutColumn(i)) ScratchValue->SetNull();
                else GetFieldValue(*ScratchValue, ResultFieldNos[i], true, false);
                result.SetFieldValue(*ScratchValue, i);
            }
            result.Post();
        } catch (...) {
            result.Cancel();
            throw;
        }
        return true;
    }
    if (DistinctAlgorithm != adaByRecordHash) return false;
    const std::int32_t hashed = DistinctColumnCount();
    for (std::int32_t i = 0; i < columns; ++i) {
        const std::int32_t n = ResultFieldNos[i];
        if (IsLeftOutColumn(i)) DistinctValues[static_cast<std::size_t>(i)]->SetNull();
        else GetFieldValue(*DistinctValues[static_cast<std::size_t>(i)], n, true, true);
        // Every column is fetched because all are stored, but only the leading ones are hashed. Of
        // several rows equal in those columns, the first one read is kept, along with its ORDER BY
        // values.
        if (i < hashed) RecordComparison->AddFieldHash(*DistinctValues[static_cast<std::size_t>(i)], n);
    }
    bool copied = false;
    if (IsRecordMatchesDistinct()) {
        if (IsSkippedByTop(skipCount)) {
            // The row is new but left out; it must still count for the rows after it.
            std::vector<std::unique_ptr<TACRVariant>> row;
            // Only the columns that take part in DISTINCT are kept, since DistinctRowEquals reads
            // no others from a skipped row.
            for (std::int32_t i = 0; i < hashed; ++i) {
                auto value = std::make_unique<TACRVariant>();
                value->Assign(*DistinctValues[static_cast<std::size_t>(i)], true);
                row.push_back(std::move(value));
            }
            skippedDistinctRows_.push_back(std::move(row));
            return false;
        }
        result.Insert();
        try {
            for (std::int32_t i = 0; i < columns; ++i) result.SetFieldValue(*DistinctValues[static_cast<std::size_t>(i)], i);
            result.Post();
        } catch (...) {
            result.Cancel();
            throw;
        }
        // The count goes up only after a successful Post, so that it stays equal to the number of
        // the last stored row, by which DistinctRowEquals finds it again.
        ++distinctRowsStored_;
        copied = true;
    }
    for (auto& value : DistinctValues) value->SetNull();
    return copied;
}

bool TACRAO::IsRecordMatchesDistinct() {
    switch (DistinctAlgorithm) {
        case adaNone: return true;
        case adaBySourceIndex: return IsRecordMatchesDistinctBySourceIndex();
        case adaByDestIndex: return IsRecordMatchesDistinctByDestIndex();
        case adaByRecordHash: return IsRecordMatchesDistinctByRecordHash();
    }
    return true;
}

bool TACRAO::IsRecordMatchesDistinctByRecordHash() {
    RecordComparison->CalculateRecordHash();
    // The row that would be stored next: the next row of the result, or the next skipped
    // row when the TOP skip is about to leave it out.
    const bool willSkip = TopInMaterialization && FirstRowNo >= 0 &&
                          distinctRowsStored_ + static_cast<std::int64_t>(skippedDistinctRows_.size()) + 1 < FirstRowNo;
    // The number is fixed before the row is stored, so it must foresee what IsSkippedByTop will
    // answer. With FirstRowNo 3 the first two new rows are named -1 and -2, and the third is named
    // 1. If the two tests disagreed, later duplicates would be compared with the wrong row.
    const std::int64_t row =
        willSkip ? -static_cast<std::int64_t>(skippedDistinctRows_.size()) - 1 : distinctRowsStored_ + 1;
    return RecordComparison->AppendRecordHash(row);
}

bool TACRAO::DistinctRowEquals(std::int64_t storedRow) {
    const std::int32_t hashed = DistinctColumnCount();
    auto same = [](const TACRVariant& a, const TACRVariant& b) {
        // For DISTINCT two nulls are equal and a null differs from any value, so Compare is
        // reached only with two real values.
        if (a.GetIsNull() || b.GetIsNull()) return a.GetIsNull() && b.GetIsNull();
        return a.Compare(b, false, false, false) == cmprEqual;
    };
    if (storedRow < 0) {
        // Skipped rows are numbered downwards from -1, so -1 is index 0 and -2 is index 1.
        const auto& row = skippedDistinctRows_.at(static_cast<std::size_t>(-storedRow - 1));
        for (std::int32_t i = 0; i < hashed; ++i)
            if (!same(*row[static_cast<std::size_t>(i)], *DistinctValues[static_cast<std::size_t>(i)])) return false;
        return true;
    }
    TACRAODataset& result = *ResultDataset;
    // This moves the result's own cursor in the middle of the fill. The fill does not depend on
    // that position, because it only inserts, but a row must not be compared between Insert and
    // Post.
    result.SetRecNo(storedRow);
    TACRVariant stored;
    for (std::int32_t i = 0; i < hashed; ++i) {
        result.GetFieldValue(stored, i, true);
        if (!same(stored, *DistinctValues[static_cast<std::size_t>(i)])) return false;
    }
    return true;
}

bool TACRAO::IsRecordMatchesDistinctByDestIndex() { throw EACRException(11300, ErrorLNilPointerOccured); }

bool TACRAO::IsRecordMatchesDistinctBySourceIndex() { throw EACRException(11300, ErrorLNilPointerOccured); }

void TACRAO::FinalizeMaterialize() {
    TACRAODataset& result = *ResultDataset;
    // The steps have a fixed order: sorting needs the ORDER BY columns, the projection then
    // removes them, and ApplyTop finally copies the remaining columns in the order now
    // established.
    if (sortsResult_) {
        std::string fields, descFields, caseInsFields;
        ResultOrderColumns(fields, descFields, caseInsFields);
        result.SortRecords(fields, descFields, caseInsFields);
    } else if (IsResultIndexPending() && IndexApply && !result.IsQuery()) {
        const std::int32_t count = result.GetIndexDefCount();
        if (count != 1) throw EACRException(11385, ErrorLInvalidIndexCountValue, {count});
        // The index is switched on only after the fill. Until then DISTINCT addresses stored rows
        // by record number and counts on the order in which they were inserted.
        result.SetIndexName(result.GetIndexDefName(0));
    }
    const std::int32_t entries = ResultFieldNos.ItemCount();
    if (SelectedFieldCount > 0 && SelectedFieldCount < entries) {
        // The leading columns stay under their own names; the ORDER BY columns after them go.
        std::vector<std::string> names;
        for (std::int32_t i = 0; i < SelectedFieldCount; ++i) names.push_back(result.GetFieldDesc(i).Name);
        result.ApplyProjection(names, names);
    }
    if (TopCopiesToResultTable && !TopApplied) {
        FirstRowNo = 1;
        TopRowCount = ResultDataset->GetRecordCount();
        ApplyTop();
    } else if (TopApplied && !TopInMaterialization) {
        ApplyTop();
    }
    Materialized = true;
    // The links are redirected last, because ApplyTop may just have replaced ResultDataset and
    // they must point at the final table.
    Clear(true, false);
}

void TACRAO::ApplyTop() {
    TACRAODataset& source = *ResultDataset;
    std::unique_ptr<TACRAODataset> table = NewTable();
    const std::int32_t columns = source.GetFieldCount();
    for (std::int32_t i = 0; i < columns; ++i) {
        TACRAOFieldDesc field = source.GetFieldDesc(i);
        field.DataType = PlainType(field.DataType);
        table->AddFieldDef(field);
    }
    if (TopCopiesToResultTable) {
        table->SetDatabaseName(ResultDatabaseName);
        table->SetInMemory(ResultInMemory);
        table->SetTemporary(false);
        table->SetTableName(ResultTableName);
    } else {
        table->SetInMemory(false);
        table->SetTemporary(true);
    }
    table->CreateTable();
    table->Open();
    TACRVariant value;
    source.First();
    std::int64_t position = 1;
    std::int64_t copied = 0;
    while (!source.Eof()) {
        // The limit counts copied rows and the start counts positions: with FirstRowNo 3 and
        // TopRowCount 2, positions 3 and 4 are copied and the loop ends at 5.
        if (TopRowCount >= 0 && copied >= TopRowCount) break;
        if (FirstRowNo < 0 || position >= FirstRowNo) {
            table->Insert();
            try {
                for (std::int32_t i = 0; i < columns; ++i) {
                    source.GetFieldValue(value, i, false);
                    table->SetFieldValue(value, i);
                }
                table->Post();
            } catch (...) {
                // The half-filled new row is dropped before the exception leaves; the new table is
                // then freed with its unique_ptr, while ResultDataset still holds the source.
                table->Cancel();
                throw;
            }
            ++copied;
        }
        ++position;
        source.Next();
    }
    table->First();
    // The assignment frees the dataset that source refers to, so source must not be used after it.
    ResultDataset = std::move(table);
}

void TACRAO::FinalizeMaterialization() {
    // This also runs right after a stream has been handed over, before its rows are read. The
    // stream therefore has a value buffer of its own, and ResultFieldNos and LeftOutColumns, which
    // it still needs, are not touched here.
    ScratchValue.reset();
    DistinctValues.clear();
    RecordComparison.reset();
    skippedDistinctRows_.clear();
}

// ---- Clearing and re-execution ----

// Clear: without parameters the tree below and the links' expressions are gone afterwards;
// with them both stay for the next Execute. A relinked column reads the result dataset:
// the select list's columns by their place in the result (ResultFieldNos), or, without a
// select list, the visible links in order. Links that are not relinked lose a source that
// is being freed, so that reading them raises instead of touching freed memory.
void TACRAO::Clear(bool relink, bool all) {
    // When everything goes, a tree with parameters can skip the relinking, since the links
    // themselves are cleared further down.
    if (!(all && HasParameters)) {
        for (TACRFieldLink& link : FieldLinks) {
            link.Expression = nullptr;
            link.IsExpression = false;
        }
        // With parameters the expressions stay owned here, because the pointers in SavedFieldLinks
        // still refer to them.
        if (!HasParameters) OwnedExpressions.clear();
        if (relink && ResultDataset && !all) {
            const std::int32_t columns = ResultDataset->GetFieldCount();
            std::vector<bool> done(FieldLinks.size(), false);
            if (SelectedFieldCount > 0) {
                for (std::int32_t i = 0; i < ResultFieldNos.ItemCount() && i < columns; ++i) {
                    const auto n = static_cast<std::size_t>(ResultFieldNos[i]);
                    TACRFieldLink& link = FieldLinks[n];
                    link.SourceAO = nullptr;
                    link.Dataset = ResultDataset.get();
                    link.Hidden = false;
                    link.FieldNo = i;
                    link.IsAggregated = false;
                    done[n] = true;
                }
            } else {
                std::int32_t position = 0;
                for (std::size_t j = 0; j < FieldLinks.size(); ++j) {
                    TACRFieldLink& link = FieldLinks[j];
                    if (link.Hidden) continue;
                    link.SourceAO = nullptr;
                    link.Dataset = ResultDataset.get();
                    // Hidden links take no number, as they have no column in the result: with
                    // links visible, hidden, visible the field numbers are 0 and 1.
                    link.FieldNo = position++;
                    link.IsAggregated = false;
                    done[j] = true;
                }
            }
            // With parameters the children live on, so links that were not redirected may keep
            // their sources.
            if (!HasParameters)
                for (std::size_t j = 0; j < FieldLinks.size(); ++j)
                    if (!done[j]) {
                        FieldLinks[j].SourceAO = nullptr;
                        FieldLinks[j].Dataset = nullptr;
                    }
        }
    }
    if (!HasParameters || all) {
        ClearFilter();
        // Any link still naming a child is cut before the child is freed. With all set this is
        // unnecessary, because the whole list is cleared below.
        if (!all)
            for (TACRFieldLink& link : FieldLinks)
                if (link.SourceAO && (link.SourceAO == Left.get() || link.SourceAO == Right.get())) link.SourceAO = nullptr;
        Left.reset();
        Right.reset();
    }
    if (all) {
        SavedFieldLinks.clear();
        OwnedExpressions.clear();
        ParamNodes.clear();
        FieldLinks.clear();
        // The dataset goes before the stream: it may still hold the bare pointer it got from
        // StreamRows, so the stream has to outlive it.
        ResultDataset.reset();
        rowStream_.reset();
        ResultFieldNos.SetSize(0);
        Filter.reset();
        FreeResultIndexLists();
    }
}

void TACRAO::SaveMaterializationData() {
    MaterializationDataSaved = true;
    // This is a plain copy of pointers. It stays valid because, with HasParameters set, Clear
    // keeps the children and the expressions alive.
    SavedFieldLinks = FieldLinks;
}

void TACRAO::LoadMaterializationData() {
    Materialized = false;
    if (!IsTableScan) {
        // The new table replaces the old dataset before rowStream_ is released, for the same
        // reason as in Clear. A table scan is left out because its dataset may be the source it
        // reads from.
        ResultDataset = NewTable();
        rowStream_.reset();
    }
    FieldLinks = SavedFieldLinks;
}

void TACRAO::LockTable() {
    // An operator has no lock of its own at this level; the calls go down the tree until an
    // override such as the table scan's handles them.
    if (Left) Left->LockTable();
    if (Right) Right->LockTable();
}

void TACRAO::UnlockTable() {
    if (Left) Left->UnlockTable();
    if (Right) Right->UnlockTable();
}
