// The set operations (UNION, INTERSECT, EXCEPT) and grouping (see VODRelationalAlgebraUnion.h).
//
// A set operation's columns read the operands' result datasets directly, at the field
// numbers the operands' own links use for their result columns (a served table scan keeps
// its table's field numbers, a copied result numbers its columns from 0). INTERSECT and
// EXCEPT search the scanned side's values by key in the searched side's result, which its
// operand ordered by all its columns; when the pairing left some of those columns out, the
// paired columns are copied into a table of their own with an index over exactly them, so
// that a key never has to name a column the other side does not give.
//
// Grouping reads its child in group-column order. A run of records with equal group values
// (two NULLs being equal) is one group; its aggregates accumulate over the run and the row
// is read with the child on the run's last record, so the scan steps back one record when
// it has read the first record of the next run.
#include "VODRelationalAlgebraUnion.h"

#include <algorithm>

#include "Collation.h"
#include "VODConst.h"
#include "VODConverts.h"
#include "VODEngineHelpers.h"
#include "VODExcept.h"
#include "VODTypeConvert.h"

namespace {

bool SameName(const std::string& a, const std::string& b) { return os::CompareText(a, b, true) == 0; }

// Equal values for grouping and key searches: two NULLs are equal, a NULL and a value are
// not, and text compares with case.
bool SameValue(const TACRVariant& a, const TACRVariant& b) {
    if (a.GetIsNull() || b.GetIsNull()) return a.GetIsNull() && b.GetIsNull();
    return a.Compare(b, false, false, false) == cmprEqual;
}

// The field number under which `op`'s result dataset gives its result column `column`: the
// number its own link for that column reads (a served table scan's table field number), or
// the column's position when the operator has no select list.
std::int32_t ResultColumnFieldNo(TACRAO& op, std::int32_t column) {
    if (op.SelectedFieldCount > 0 && column < op.ResultFieldNos.ItemCount()) {
        const TACRFieldLink& link = op.FieldLinks[static_cast<std::size_t>(op.ResultFieldNos[column])];
        if (link.Dataset == op.GetResultDataset()) return link.FieldNo;
    }
    return column;
}

// The link of `op` behind its result column `column`, or null.
const TACRFieldLink* ResultColumnLink(TACRAO& op, std::int32_t column) {
    if (op.SelectedFieldCount > 0 && column < op.ResultFieldNos.ItemCount())
        return &op.FieldLinks[static_cast<std::size_t>(op.ResultFieldNos[column])];
    std::int32_t position = 0;
    for (const TACRFieldLink& link : op.FieldLinks)
        if (!link.Hidden && position++ == column) return &link;
    return nullptr;
}

}  // namespace

// ---- The dataset operations only these operators ask for ----

void TACRAODataset::Prior() { throw EACRException(11300, ErrorLNilPointerOccured); }

bool TACRAODataset::GotoKeyValues(const std::vector<std::int32_t>&, const std::vector<const TACRVariant*>&) {
    throw EACRException(11300, ErrorLNilPointerOccured);
}

// ---- TACRAOUnion ----

TACRAOUnion::TACRAOUnion(std::unique_ptr<TACRAO> left, std::unique_ptr<TACRAO> right, TACRUnionType unionType,
                         bool corresponding, bool distinct, const TACRFields* correspondingBy)
    : TACRAO(std::move(left), std::move(right), "", "", ""), UnionType(unionType) {
    if (!Left || !Right) throw EACRException(11300, ErrorLNilPointerOccured);
    Materialized = false;
    LeftNull = false;
    RightNull = false;
    ShowingLeft = true;
    if (!Right->IndexFieldNames.empty()) {
        SetIndex(Right->IndexFieldNames, Right->IndexDescFields, Right->IndexCaseInsFields, "", true);
        Right->IndexFieldNames.clear();
        Right->IndexDescFields.clear();
        Right->IndexCaseInsFields.clear();
        Right->FreeResultIndexLists();
    }
    if (UnionType != autUnion) {
        SearchIsRight = UnionType == autExcept || Left->IsTableScan;
        SearchAO()->IndexByAllFields = true;
    }
    Left->LockTable();
    Left->Execute(false);
    Right->LockTable();
    Right->Execute(false);
    ChildrenExecuted = true;
    if (distinct) ApplyDistinct();
    PairColumns(corresponding, correspondingBy);
}

TACRAOUnion::~TACRAOUnion() = default;

// Pairs left result column i with its right partner j and makes one link per pair that has
// a common type (and, where rows are searched or kept as they are, a convertible one).
void TACRAOUnion::PairColumns(bool corresponding, const TACRFields* correspondingBy) {
    TACRAODataset& leftResult = *Left->GetResultDataset();
    TACRAODataset& rightResult = *Right->GetResultDataset();
    const std::int32_t leftCount = leftResult.GetFieldCount();
    const std::int32_t rightCount = rightResult.GetFieldCount();
    auto firstNamed = [](TACRAODataset& result, std::int32_t count, const std::string& name) {
        for (std::int32_t i = 0; i < count; ++i)
            if (SameName(result.GetFieldDesc(i).Name, name)) return i;
        return -1;
    };
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
    if (correspondingBy) {
        if (correspondingBy->Count() == 0) throw EACRException(10337, ErrorLEmptyFieldListItemCount, {0});
        for (const TACRSelectListItem& item : correspondingBy->Items) {
            const std::int32_t i = firstNamed(leftResult, leftCount, item.ColumnName);
            const std::int32_t j = firstNamed(rightResult, rightCount, item.ColumnName);
            if (i >= 0 && j >= 0) pairs.emplace_back(i, j);
        }
    } else {
        for (std::int32_t i = 0; i < leftCount; ++i) {
            const std::int32_t j =
                corresponding ? firstNamed(rightResult, rightCount, leftResult.GetFieldDesc(i).Name) : (i < rightCount ? i : -1);
            if (j >= 0) pairs.emplace_back(i, j);
        }
    }
    // Only UNION without ALL keeps pairs of types that cannot be converted (BLOBs, bytes):
    // the other forms search or keep rows by their values.
    const bool keepsAnyType = UnionType == autUnion && Distinct;
    for (const auto& [i, j] : pairs) {
        const TACRAOFieldDesc l = leftResult.GetFieldDesc(i);
        const TACRAOFieldDesc r = rightResult.GetFieldDesc(j);
        const TACRAdvancedFieldType common = GetCommonDataType(l.DataType, r.DataType);
        if (common == aftUnknown) continue;
        if (!keepsAnyType && !IsConvertableFieldType(l.DataType)) continue;
        TACRFieldLink link;
        link.Name = l.Name;
        link.DisplayName = l.Name;
        if (const TACRFieldLink* source = ResultColumnLink(*Left, i)) {
            link.TableName = source->TableName;
            link.TableAlias = source->TableAlias;
        }
        // The column holds both sides' values: the type both meet in (the left one's when it
        // holds the right one's values), the larger size and block size.
        link.DataType = common;
        link.Size = std::max(l.Size, r.Size);
        link.BLOBCompressionAlgorithm = l.BLOBCompressionAlgorithm;
        link.BLOBCompressionLevel = l.BLOBCompressionLevel;
        link.BLOBBlockSize = std::max(l.BLOBBlockSize, r.BLOBBlockSize);
        link.Hidden = false;
        link.Dataset = &leftResult;
        link.FieldNo = ResultColumnFieldNo(*Left, i);
        FieldLinks.push_back(link);
        LeftFieldNos.Append(ResultColumnFieldNo(*Left, i));
        RightFieldNos.Append(ResultColumnFieldNo(*Right, j));
        leftColumns_.push_back(i);
        rightColumns_.push_back(j);
    }
    if (LeftFieldNos.ItemCount() != RightFieldNos.ItemCount())
        throw EACRException(10338, ErrorLErrorDifferentListsLength, {LeftFieldNos.ItemCount(), RightFieldNos.ItemCount()});
    if (LeftFieldNos.ItemCount() == 0) throw EACRException(10339, ErrorLEmptyFieldListItemCount, {0});
    for (std::int32_t k = 0; k < FieldCount(); ++k) ResultFieldNos.Append(k);
    SelectedFieldCount = FieldCount();
}

TACRAO* TACRAOUnion::SearchAO() { return SearchIsRight ? Right.get() : Left.get(); }

TACRAO* TACRAOUnion::ScanAO() { return SearchIsRight ? Left.get() : Right.get(); }

void TACRAOUnion::ShowLeftAO() {
    for (std::int32_t k = 0; k < FieldCount(); ++k) {
        TACRFieldLink& link = FieldLinks[static_cast<std::size_t>(k)];
        link.SourceAO = nullptr;
        link.Dataset = Left->GetResultDataset();
        link.FieldNo = LeftFieldNos[k];
    }
    ShowingLeft = true;
}

void TACRAOUnion::ShowRightAO() {
    for (std::int32_t k = 0; k < FieldCount(); ++k) {
        TACRFieldLink& link = FieldLinks[static_cast<std::size_t>(k)];
        link.SourceAO = nullptr;
        link.Dataset = Right->GetResultDataset();
        link.FieldNo = RightFieldNos[k];
    }
    ShowingLeft = false;
}

// INTERSECT and EXCEPT show the scanned side's record: where it is a row, the searched side
// holds the same values in the paired columns.
void TACRAOUnion::InternalFirst() {
    Left->First();
    Right->First();
    if (UnionType == autUnion) {
        ShowLeftAO();
        if (Left->GetEof() && !Right->GetEof()) ShowRightAO();
        return;
    }
    if (SearchIsRight) ShowLeftAO();
    else ShowRightAO();
    searchCopy_.reset();
    searchFieldNos_.clear();
    searchedEmpty_ = SearchAO()->GetRecordCount() == 0;
    if (!ScanAO()->GetEof()) SearchRecord();
}

void TACRAOUnion::InternalNext() {
    if (InternalGetEof()) return;
    if (UnionType == autUnion) {
        if (!ShowingLeft) {
            Right->Next();
            return;
        }
        Left->Next();
        if (Left->GetEof() && !Right->GetEof()) ShowRightAO();
        return;
    }
    ScanAO()->Next();
    if (!ScanAO()->GetEof()) SearchRecord();
}

bool TACRAOUnion::InternalGetEof() {
    if (UnionType == autUnion) return Left->GetEof() && Right->GetEof();
    return ScanAO()->GetEof();
}

std::int64_t TACRAOUnion::InternalGetRecordCount() {
    if (Materialized) return ResultDataset->GetRecordCount();
    if (!Left || !Right) return 0;
    return Left->GetRecordCount() + Right->GetRecordCount();
}

void TACRAOUnion::LoadMaterializationData() {
    TACRAO::LoadMaterializationData();
    searchCopy_.reset();
    searchFieldNos_.clear();
}

void TACRAOUnion::SearchRecord() {
    const bool wanted = UnionType == autIntersect;
    TACRAO& scanned = *ScanAO();
    while (!scanned.GetEof()) {
        if (CompareRecords() == wanted) return;
        scanned.Next();
    }
}

bool TACRAOUnion::CompareRecords() {
    if (searchedEmpty_) return false;
    TACRAODataset& searched = SearchDataset();
    if (searched.IsQuery()) throw EACRException(11701, ErrorLDatasetIsNotTACRTableClassName, {std::string("TACRQuery")});
    TACRAODataset& scanned = *ScanAO()->GetResultDataset();
    const TACRIntegerArray& scanNos = SearchIsRight ? LeftFieldNos : RightFieldNos;
    while (keyValues_.size() < static_cast<std::size_t>(scanNos.ItemCount())) {
        keyValues_.push_back(std::make_unique<TACRVariant>());
        keyPointers_.push_back(keyValues_.back().get());
    }
    for (std::int32_t k = 0; k < scanNos.ItemCount(); ++k)
        scanned.GetFieldValue(*keyValues_[static_cast<std::size_t>(k)], scanNos[k], true);
    return searched.GotoKeyValues(searchFieldNos_, keyPointers_);
}

// SearchDataset: the searched operand ordered its result by an index over all its columns.
// When every one of them is paired, that result is searched as it is; otherwise its paired
// columns are copied, once per execution, into a temporary table indexed over exactly them.
TACRAODataset& TACRAOUnion::SearchDataset() {
    TACRAO& searchedAO = *SearchAO();
    TACRAODataset& result = *searchedAO.GetResultDataset();
    if (searchCopy_) return *searchCopy_;
    if (!searchFieldNos_.empty()) return result;
    const std::vector<std::int32_t>& columns = SearchIsRight ? rightColumns_ : leftColumns_;
    const TACRIntegerArray& fieldNos = SearchIsRight ? RightFieldNos : LeftFieldNos;
    std::vector<std::int32_t> distinctColumns;
    for (std::int32_t column : columns)
        if (std::find(distinctColumns.begin(), distinctColumns.end(), column) == distinctColumns.end())
            distinctColumns.push_back(column);
    if (static_cast<std::int32_t>(distinctColumns.size()) == result.GetFieldCount()) {
        for (std::int32_t k = 0; k < fieldNos.ItemCount(); ++k) searchFieldNos_.push_back(fieldNos[k]);
        return result;
    }
    auto copy = NewTable();
    std::string indexFields;
    std::vector<std::int32_t> readNos;
    for (std::size_t c = 0; c < distinctColumns.size(); ++c) {
        TACRAOFieldDesc field = result.GetFieldDesc(distinctColumns[c]);
        field.Name = "C" + std::to_string(c);
        if (IsAutoincFieldType(field.DataType))
            field.DataType = BaseFieldTypeToAdvancedFieldType(AdvancedFieldTypeToBaseFieldType(field.DataType));
        copy->AddFieldDef(field);
        indexFields += (c ? ";" : "") + field.Name;
        const auto k = std::find(columns.begin(), columns.end(), distinctColumns[c]) - columns.begin();
        readNos.push_back(fieldNos[static_cast<std::int32_t>(k)]);
    }
    const std::string indexName = GetTemporaryName("TEMPORARY_TABLE_INDEX_");
    copy->AddIndexDef(indexName, indexFields, "", "");
    copy->SetInMemory(false);
    copy->SetTemporary(true);
    copy->CreateTable();
    copy->Open();
    TACRVariant value;
    for (result.First(); !result.Eof(); result.Next()) {
        copy->Insert();
        try {
            for (std::size_t c = 0; c < readNos.size(); ++c) {
                result.GetFieldValue(value, readNos[c], true);
                copy->SetFieldValue(value, static_cast<std::int32_t>(c));
            }
            copy->Post();
        } catch (...) {
            copy->Cancel();
            throw;
        }
    }
    copy->SetIndexName(indexName);
    for (std::int32_t column : columns)
        searchFieldNos_.push_back(static_cast<std::int32_t>(
            std::find(distinctColumns.begin(), distinctColumns.end(), column) - distinctColumns.begin()));
    searchCopy_ = std::move(copy);
    return *searchCopy_;
}

// ---- TACRAOGroupBy ----

TACRAOGroupBy::TACRAOGroupBy(std::unique_ptr<TACRAO> child, const TACRFields* groupByFields)
    : TACRAO(std::move(child), nullptr, "", "", "") {
    if (!Left) throw EACRException(11300, ErrorLNilPointerOccured);
    CountAll = false;
    NoGrouping = !groupByFields || groupByFields->Count() == 0;
    StarKeepsHidden = true;
    Materialized = false;
    if (!NoGrouping)
        for (std::int32_t i = 0; i < groupByFields->Count(); ++i) GroupValues.push_back(std::make_unique<TACRVariant>());
    // The links read the child's links one to one; they stay hidden until the select list
    // (or a HAVING or ORDER BY column) asks for them.
    for (std::int32_t i = 0; i < Left->FieldCount(); ++i) {
        const TACRFieldLink& source = Left->FieldLinks[static_cast<std::size_t>(i)];
        TACRFieldLink link;
        link.Name = source.Name;
        link.DataType = source.DataType;
        link.Size = source.Size;
        link.TableName = source.TableName;
        link.TableAlias = source.TableAlias;
        link.BLOBCompressionAlgorithm = source.BLOBCompressionAlgorithm;
        link.BLOBCompressionLevel = source.BLOBCompressionLevel;
        link.BLOBBlockSize = source.BLOBBlockSize;
        link.SourceAO = Left.get();
        link.FieldNo = i;
        link.Hidden = true;
        FieldLinks.push_back(link);
    }
    if (NoGrouping) return;
    std::string order;
    for (std::int32_t i = 0; i < groupByFields->Count(); ++i) {
        const TACRSelectListItem& item = groupByFields->Items[static_cast<std::size_t>(i)];
        TACRIntegerArray matches(0, 10, 1000);
        const std::int32_t found = FieldExists(item.ColumnName, item.TableName, true, &matches, false);
        if (found != 1 || matches.ItemCount() < 1)
            throw EACRException(10343, ErrorLInvalidFieldForJoinOperation, {item.TableName, item.ColumnName, i, found});
        GroupFieldNos.Append(matches[0]);
        order += (i ? ";" : "") + FieldLinks[static_cast<std::size_t>(matches[0])].Name;
    }
    Left->SetIndex(order, "", "", "", true);
}

TACRAOGroupBy::~TACRAOGroupBy() = default;

void TACRAOGroupBy::SetResultFields(TACRFields& items, std::int32_t highIndex, bool distinct) {
    const std::int32_t count = std::min(highIndex + 1, items.Count());
    bool countAll = false;
    bool countAllOnly = true;
    if (count == 1 && NoGrouping) {
        const TACRSelectListItem& item = items.Items[0];
        if (item.IsExpression && item.Expression) {
            countAll = item.Expression->IsCountAll();
            countAllOnly = item.Expression->IsCountAllOnly();
        }
    }
    TACRAO::SetResultFields(items, highIndex, distinct);
    if (count <= 0) return;
    CountAll = countAll;
    CountAllOnly = countAllOnly;
    for (std::int32_t i = 0; i < count; ++i) {
        const TACRSelectListItem& item = items.Items[static_cast<std::size_t>(i)];
        if (item.IsExpression) continue;
        const std::string column = item.AllColumns ? "*" : item.ColumnName;
        TACRIntegerArray matches(0, 10, 1000);
        if (FieldExists(column, item.TableName, false, &matches, false) == 0 || matches.ItemCount() == 0)
            throw EACRException(10341, ErrorLCannotFindFieldInTable, {column, item.TableName});
        for (std::int32_t m = 0; m < matches.ItemCount(); ++m)
            if (!GroupFieldNos.IsValueExists(matches[m]))
                throw EACRException(10342, ErrorLFieldIsNotIncludedInGROUP,
                                    {item.TableName, column, matches[m], FieldLinks[static_cast<std::size_t>(matches[m])].Name});
    }
    if (CountAll) FieldExists("*", "", true, nullptr, false);
}

bool TACRAOGroupBy::IsCountAllShortcut() { return CountAll && (!Filter || Filter->IsEmpty()); }

void TACRAOGroupBy::Init() {
    if (HasAggregates)
        for (TACRFieldLink& link : FieldLinks)
            if (link.IsAggregated && link.Expression) link.Expression->Init();
    if (Filter && !Filter->IsEmpty() && Filter->IsAggregated()) Filter->Init();
}

void TACRAOGroupBy::Accumulate(std::int32_t count) {
    if (HasAggregates)
        for (TACRFieldLink& link : FieldLinks)
            if (link.IsAggregated && link.Expression) link.Expression->Accumulate(count);
    if (Filter && !Filter->IsEmpty() && Filter->IsAggregated()) Filter->Accumulate(count);
}

bool TACRAOGroupBy::CompareRecords(bool storeOnly) {
    bool different = false;
    TACRVariant value;
    for (std::int32_t i = 0; i < GroupFieldNos.ItemCount(); ++i) {
        const TACRFieldLink& link = FieldLinks[static_cast<std::size_t>(GroupFieldNos[i])];
        // Read without a copy: the value is compared and copied into `stored` before the
        // child moves.
        Left->GetFieldValue(value, link.FieldNo, true, false);
        TACRVariant& stored = *GroupValues[static_cast<std::size_t>(i)];
        if (!storeOnly && !different && !SameValue(value, stored)) different = true;
        stored.Assign(value, true);
    }
    return different;
}

void TACRAOGroupBy::ScanGroup() {
    Init();
    CompareRecords(true);
    Accumulate(1);
    Left->Next();
    while (!Left->GetEof()) {
        if (CompareRecords(false)) {
            Left->GetResultDataset()->Prior();
            return;
        }
        Accumulate(1);
        Left->Next();
    }
}

void TACRAOGroupBy::InternalFirst() {
    Left->First();
    AtEnd = false;
    NullRowForEmptyInput = false;
    if (Left->GetEof()) {
        if (HasAggregates) {
            NullRowForEmptyInput = true;
            Init();
        } else {
            AtEnd = true;
        }
        return;
    }
    if (NoGrouping) {
        Init();
        if (!IsCountAllShortcut())
            for (; !Left->GetEof(); Left->Next()) Accumulate(1);
        return;
    }
    ScanGroup();
}

void TACRAOGroupBy::InternalNext() {
    if (NoGrouping || NullRowForEmptyInput) {
        AtEnd = true;
        return;
    }
    Left->Next();
    AtEnd = Left->GetEof();
    if (!AtEnd) ScanGroup();
}

bool TACRAOGroupBy::InternalGetEof() { return AtEnd; }

std::int64_t TACRAOGroupBy::InternalGetRecordCount() { return Left ? Left->GetRecordCount() : 0; }

// GetFieldValue: the lone count is the child's record count; an expression holding it
// (COUNT(*) + 1) accumulates the count afresh on each read, so reading twice gives the same.
void TACRAOGroupBy::GetFieldValue(TACRVariant& value, std::int32_t fieldNo, bool allowHidden, bool copy) {
    if (!Materialized && IsCountAllShortcut() && Left && fieldNo >= 0 && fieldNo < FieldCount() &&
        FieldLinks[static_cast<std::size_t>(fieldNo)].IsAggregated) {
        const std::int64_t count = Left->GetRecordCount();
        if (CountAllOnly) {
            value.SetDataAsSignedInt32(static_cast<std::int32_t>(count));
            return;
        }
        Init();
        Accumulate(static_cast<std::int32_t>(count));
        TACRAO::GetFieldValue(value, fieldNo, allowHidden, true);
        return;
    }
    TACRAO::GetFieldValue(value, fieldNo, allowHidden, copy);
}

void TACRAOGroupBy::DoMaterialize() {
    try {
        TACRAO::DoMaterialize();
    } catch (...) {
        NullRowForEmptyInput = false;
        throw;
    }
    NullRowForEmptyInput = false;
}
