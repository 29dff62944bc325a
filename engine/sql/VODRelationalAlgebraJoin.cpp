// The join operator (see VODRelationalAlgebraJoin.h): construction and name resolution of
// the join columns, the choice of the scan side, the lookup filter and the iteration of
// cross, inner and outer joins, with the second phase of a full outer join.
//
// One lookup step: the scan record's join values become the constants of a fresh AND of
// equalities, which goes to the lookup cursor as its SQL filter (the table data layer then
// finds the matching records through an index when one fits); the lookup dataset moves to its
// first record and on past the records that JoinCondition refuses. A scan record with a NULL
// join value matches nothing and never reaches the lookup side.
#include "VODRelationalAlgebraJoin.h"

#include <algorithm>

#include "Collation.h"
#include "VODConst.h"
#include "VODConverts.h"
#include "VODCursor.h"
#include "VODExcept.h"

namespace {

// A dataset that does not provide an operation the join asks for.
[[noreturn]] void NotProvided() { throw EACRException(11300, ErrorLNilPointerOccured); }

bool SameName(const std::string& a, const std::string& b) { return os::CompareText(a, b, true) == 0; }

// The first field of an index's field list: the text up to the first ";", trimmed.
std::string FirstField(const std::string& fields) {
    std::vector<std::string> names;
    FillFieldNames(names, fields);
    return names.empty() ? std::string() : names.front();
}

bool ListHas(const std::string& list, const std::string& name) {
    std::vector<std::string> names;
    FillFieldNames(names, list);
    for (const std::string& n : names)
        if (SameName(n, name)) return true;
    return false;
}

// Takes `node` out of `expression`'s tree without freeing it: the root itself, or one of
// the root's operands (the search layer may have taken it out and put it back as the last
// operand, or as the root when the AND had emptied). Whether it was found.
bool TakeNode(TACRSQLExpression& expression, TACRExprNode* node) {
    if (!expression.Root) return false;
    if (expression.Root == node) {
        expression.Root = nullptr;
        return true;
    }
    auto& children = expression.Root->Children;
    for (auto it = children.begin(); it != children.end(); ++it)
        if (it->get() == node) {
            it->release();
            children.erase(it);
            return true;
        }
    return false;
}

// The ON conditions of an outer join as filter push-down sees them: parts the join can
// evaluate go into JoinCondition, nothing descends.
class TJoinConditionHolder : public TACRFilterHolder {
public:
    TJoinConditionHolder(TACRAO& join, std::unique_ptr<TACRSQLExpression>& condition)
        : join_(join), condition_(condition) {}
    TACRExprFieldSource* FieldSource() override { return &join_; }
    TACRFilterJoinKind JoinKind() override { return jtNone; }
    TACRFilterHolder* LeftInput() override { return nullptr; }
    TACRFilterHolder* RightInput() override { return nullptr; }
    TACRSQLExpression* GetFilter() override { return condition_.get(); }
    void SetFilter(std::unique_ptr<TACRSQLExpression> filter) override { condition_ = std::move(filter); }

private:
    TACRAO& join_;
    std::unique_ptr<TACRSQLExpression>& condition_;
};

}  // namespace

// ---- What the join asks of a dataset beyond the base interface ----

void TACRAODataset::GetIndexDefFields(std::int32_t, std::string&, std::string&, bool&) { NotProvided(); }

TACRRecordID TACRAODataset::GetRecordID() { NotProvided(); }

// ---- Construction ----

TACRAOJoin::TACRAOJoin(std::unique_ptr<TACRAO> left, std::unique_ptr<TACRAO> right, TACRJoinType joinType,
                       bool natural, const TACRFields* leftFields, const TACRFields* rightFields)
    : TACRAO(std::move(left), std::move(right), "", "", ""), JoinType(joinType) {
    if (!Left || !Right) throw EACRException(11300, ErrorLNilPointerOccured);
    const std::int32_t leftItems = leftFields ? leftFields->Count() : 0;
    const std::int32_t rightItems = rightFields ? rightFields->Count() : 0;
    if (!IsCross() && !natural && leftItems != rightItems)
        throw EACRException(10330, ErrorLErrorDifferentListsLength, {leftItems, rightItems});

    for (TACRAO* child : {Left.get(), Right.get()})
        for (std::int32_t i = 0; i < child->FieldCount(); ++i) {
            const TACRFieldLink& from = child->FieldLinks[static_cast<std::size_t>(i)];
            TACRFieldLink link;
            link.Name = from.Name;
            link.BaseName = from.Name;
            link.TableName = from.TableName;
            link.TableAlias = from.TableAlias;
            link.DataType = from.DataType;
            link.Size = from.Size;
            link.Hidden = from.Hidden;
            link.IsAggregated = from.IsAggregated;
            link.BLOBCompressionAlgorithm = from.BLOBCompressionAlgorithm;
            link.BLOBCompressionLevel = from.BLOBCompressionLevel;
            link.BLOBBlockSize = from.BLOBBlockSize;
            link.SourceAO = child;
            link.FieldNo = i;
            FieldLinks.push_back(link);
        }
    const std::int32_t leftCount = Left->FieldCount();

    if (!IsCross()) {
        if (natural) {
            for (std::int32_t j = leftCount; j < FieldCount(); ++j)
                for (std::int32_t i = 0; i < leftCount; ++i) {
                    TACRFieldLink& l = FieldLinks[static_cast<std::size_t>(i)];
                    TACRFieldLink& r = FieldLinks[static_cast<std::size_t>(j)];
                    if (!SameName(l.Name, r.Name)) continue;
                    LeftJoinFieldNos.Append(i);
                    RightJoinFieldNos.Append(j);
                    l.Hidden = false;
                    r.Hidden = false;
                    Left->FieldExists(l.Name, "", true, nullptr, false);
                    Right->FieldExists(r.Name, "", true, nullptr, false);
                }
        } else {
            for (std::int32_t k = 0; k < leftItems; ++k) {
                const TACRSelectListItem& item = leftFields->Items[static_cast<std::size_t>(k)];
                const std::int32_t found = FieldExists(item.ColumnName, item.TableName, true, &LeftJoinFieldNos, false);
                if (found != 1)
                    throw EACRException(10331, ErrorLInvalidFieldForJoinOperation,
                                        {item.TableName, item.ColumnName, k, found});
            }
            for (std::int32_t k = 0; k < rightItems; ++k) {
                const TACRSelectListItem& item = rightFields->Items[static_cast<std::size_t>(k)];
                const std::int32_t found = FieldExists(item.ColumnName, item.TableName, true, &RightJoinFieldNos, false);
                if (found != 1)
                    throw EACRException(10332, ErrorLInvalidFieldForJoinOperation,
                                        {item.TableName, item.ColumnName, k, found});
            }
        }
        if (LeftJoinFieldNos.ItemCount() != RightJoinFieldNos.ItemCount())
            throw EACRException(10332, ErrorLErrorDifferentListsLength,
                                {LeftJoinFieldNos.ItemCount(), RightJoinFieldNos.ItemCount()});
        if (LeftJoinFieldNos.ItemCount() == 0)
            throw EACRException(10333, ErrorLEmptyFieldListItemCount, {LeftJoinFieldNos.ItemCount()});
        for (std::int32_t k = 0; k < LeftJoinFieldNos.ItemCount(); ++k) {
            std::int32_t l = LeftJoinFieldNos[k];
            std::int32_t r = RightJoinFieldNos[k];
            const bool lFromLeft = FieldLinks[static_cast<std::size_t>(l)].SourceAO == Left.get();
            const bool rFromLeft = FieldLinks[static_cast<std::size_t>(r)].SourceAO == Left.get();
            if (lFromLeft == rFromLeft)
                throw EACRException(10334, ErrorLBothJoinFieldsAreFromThe,
                                    {FieldLinks[static_cast<std::size_t>(l)].Name,
                                     FieldLinks[static_cast<std::size_t>(r)].Name, l, r});
            if (!lFromLeft) {
                std::swap(l, r);
                LeftJoinFieldNos[k] = l;
                RightJoinFieldNos[k] = r;
            }
            LeftJoinFieldNames.push_back(Left->GetFieldName(FieldLinks[static_cast<std::size_t>(l)].FieldNo, false));
            RightJoinFieldNames.push_back(Right->GetFieldName(FieldLinks[static_cast<std::size_t>(r)].FieldNo, false));
        }
    }
    SetFieldNames();
    Materialized = false;
}

TACRAOJoin::~TACRAOJoin() {
    try {
        ClearFilter();
    } catch (...) {
        // A destructor cannot raise; the child's own filter is back on its cursor by now.
    }
}

// ---- Conditions ----

TACRFilterJoinKind TACRAOJoin::JoinKind() {
    switch (JoinType) {
        case ajtLeftOuter: return jtLeftOuter;
        case ajtRightOuter: return jtRightOuter;
        case ajtFullOuter: return jtFullOuter;
        case ajtCross:
        case ajtInner: break;
    }
    return jtInner;
}

void TACRAOJoin::ApplyJoinCondition(TACRSQLExpression& condition) {
    if (!IsOuter()) {
        condition.ApplyFilterParts(this, false);
        return;
    }
    // Filtering the null-extended side before matching is the same as refusing its records
    // as partners; the preserved side keeps every record.
    if (JoinType == ajtLeftOuter) condition.ApplyFilterParts(Right.get(), false);
    else if (JoinType == ajtRightOuter) condition.ApplyFilterParts(Left.get(), false);
    TJoinConditionHolder holder(*this, JoinCondition);
    condition.ApplyFilterParts(&holder, true);
    if (JoinCondition && !JoinCondition->IsEmpty()) JoinCondition->AssignAO(this);
}

bool TACRAOJoin::IsIndexExists(TACRAODataset& dataset, const std::vector<std::string>& names) {
    auto isString = [&](const std::string& name) {
        for (std::int32_t f = 0; f < dataset.GetFieldCount(); ++f) {
            const TACRAOFieldDesc field = dataset.GetFieldDesc(f);
            if (SameName(field.Name, name)) return IsStringFieldType(field.DataType);
        }
        return false;
    };
    for (std::int32_t i = 0; i < dataset.GetIndexDefCount(); ++i) {
        std::string fields, caseInsFields;
        bool caseInsensitive = false;
        dataset.GetIndexDefFields(i, fields, caseInsFields, caseInsensitive);
        const std::string first = FirstField(fields);
        for (const std::string& name : names) {
            if (!SameName(first, name)) continue;
            if (isString(name) && (caseInsensitive || ListHas(caseInsFields, name))) continue;
            return true;
        }
    }
    return false;
}

TACRCompareResult TACRAOJoin::CompareRecords() {
    TACRVariant left, right;
    for (std::int32_t k = 0; k < LeftJoinFieldNos.ItemCount(); ++k) {
        const std::int32_t l = LeftJoinFieldNos[k];
        const std::int32_t r = RightJoinFieldNos[k];
        TACRCompareResult result;
        try {
            GetFieldValue(left, l, true, true);
            GetFieldValue(right, r, true, true);
            result = left.Compare(right, false, false, false);
        } catch (const vcl::Exception& e) {
            throw EACRException(10328, ErrorLCannotCompareValuesFor,
                                {FieldLinks[static_cast<std::size_t>(l)].Name,
                                 FieldLinks[static_cast<std::size_t>(r)].Name, e.Message});
        }
        if (result != cmprEqual) return result;
    }
    return cmprEqual;
}

// ---- Result fields ----

void TACRAOJoin::SetResultFields(TACRFields& items, std::int32_t highIndex, bool distinct) {
    TACRAO::SetResultFields(items, highIndex, distinct);
    FixResultFieldNames();
}

void TACRAOJoin::FixResultFieldNames() {
    for (std::size_t i = 0; i < FieldLinks.size(); ++i) {
        TACRFieldLink& link = FieldLinks[i];
        if (link.Hidden || link.DisplayName.empty() || SameName(link.Name, link.BaseName) ||
            !SameName(link.DisplayName, link.Name))
            continue;
        bool ambiguous = false;
        for (std::size_t j = 0; j < FieldLinks.size() && !ambiguous; ++j) {
            const TACRFieldLink& other = FieldLinks[j];
            ambiguous = j != i && !other.Hidden && !other.DisplayName.empty() && SameName(other.BaseName, link.BaseName);
        }
        if (!ambiguous) link.DisplayName = link.BaseName;
    }
}

// ---- The scan side and the lookup filter ----

namespace {

// The name of child field `fieldNo` in the child's result dataset: once the child has run,
// its links read that dataset, whose column may be named apart from the link (a nested
// join's ID_1 is ID in its own child).
std::string ResultColumnName(TACRAO& child, std::int32_t fieldNo, const std::string& fallback) {
    const TACRFieldLink& link = child.FieldLinks[static_cast<std::size_t>(fieldNo)];
    if (link.Dataset) return link.Dataset->GetFieldDesc(link.FieldNo).Name;
    return fallback;
}

// The record count by which the scan side is chosen: a disk table with varchar fields
// (neither in memory nor temporary) counts five times, its records being costlier to read.
std::int64_t WeightedRecordCount(TACRAODataset& dataset) {
    const std::int64_t count = dataset.GetRecordCount();
    TACRCursor* cursor = dataset.GetCursor();
    if (!cursor || cursor->IsMemoryTable() || cursor->IsTemporaryTable()) return count;
    for (std::int32_t f = 0; f < dataset.GetFieldCount(); ++f)
        if (IsVarcharFieldType(dataset.GetFieldDesc(f).DataType)) return count * 5;
    return count;
}

}  // namespace

void TACRAOJoin::ChooseScanTable() {
    TACRAODataset* left = Left->GetResultDataset();
    TACRAODataset* right = Right->GetResultDataset();
    if (!left || !right) throw EACRException(11300, ErrorLNilPointerOccured);
    for (std::int32_t k = 0; k < LeftJoinFieldNos.ItemCount(); ++k) {
        const TACRFieldLink& l = FieldLinks[static_cast<std::size_t>(LeftJoinFieldNos[k])];
        const TACRFieldLink& r = FieldLinks[static_cast<std::size_t>(RightJoinFieldNos[k])];
        LeftJoinFieldNames[static_cast<std::size_t>(k)] =
            ResultColumnName(*Left, l.FieldNo, LeftJoinFieldNames[static_cast<std::size_t>(k)]);
        RightJoinFieldNames[static_cast<std::size_t>(k)] =
            ResultColumnName(*Right, r.FieldNo, RightJoinFieldNames[static_cast<std::size_t>(k)]);
    }
    if (JoinType == ajtLeftOuter) {
        ScanLeft = true;
    } else if (JoinType == ajtRightOuter) {
        ScanLeft = false;
    } else {
        const bool leftIndexed = IsIndexExists(*left, LeftJoinFieldNames);
        const bool rightIndexed = IsIndexExists(*right, RightJoinFieldNames);
        if (leftIndexed != rightIndexed) ScanLeft = rightIndexed;
        else ScanLeft = WeightedRecordCount(*left) <= WeightedRecordCount(*right);
    }
    ScanDataset = ScanLeft ? left : right;
    LookupDataset = ScanLeft ? right : left;
}

void TACRAOJoin::BuildFilterExpression() {
    LookupFilter.reset();
    ConstNodes.clear();
    const std::vector<std::string>& names = ScanLeft ? RightJoinFieldNames : LeftJoinFieldNames;
    TACRCursor* cursor = LookupDataset->GetCursor();
    const std::string tableName = cursor ? cursor->TableName : std::string();
    auto all = std::make_unique<TACRExprNodeBoolean>(doAND, false, false);
    for (const std::string& name : names) {
        auto* field = new TACRExprNodeField(nullptr, tableName, name);
        auto* constant = new TACRExprNodeConst(TACRVariant());
        // Strict nulls and case-sensitive: as the index the lookup looks for.
        all->AddChild(new TACRExprNodeComparison(doEQ, field, constant, true, false, false));
        ConstNodes.push_back(constant);
    }
    LookupFilter = std::make_unique<TACRSQLExpression>(all.release());
}

bool TACRAOJoin::PrepareFilterForCurrentRecord() {
    const TACRIntegerArray& scanNos = ScanLeft ? LeftJoinFieldNos : RightJoinFieldNos;
    TACRVariant value;
    for (std::int32_t k = 0; k < scanNos.ItemCount(); ++k) {
        GetFieldValue(value, scanNos[k], true, true);
        if (value.GetIsNull()) return false;
        ConstNodes[static_cast<std::size_t>(k)]->SetDataValue(value);
    }
    return true;
}

namespace {

// Takes the lookup filter back from the lookup cursor (into `lookupFilter`, unless that
// already holds it), with the child's own filter root out of it again.
void DetachLookupFilter(TACRAODataset& lookup, std::unique_ptr<TACRSQLExpression>& lookupFilter,
                        TACRExprNode* ownRoot) {
    TACRSQLExpression* detached = lookup.DetachSQLFilter();
    if (!lookupFilter) lookupFilter.reset(detached);
    if (ownRoot) TakeNode(*lookupFilter, ownRoot);
}

}  // namespace

bool TACRAOJoin::ApplyFilterAndCheckIfRecordsFound() {
    if (LookupEmpty) return false;
    LeftNull = false;
    RightNull = false;
    if (FilterApplied) {
        DetachLookupFilter(*LookupDataset, LookupFilter, lookupOwnRoot_);
        FilterApplied = false;
    } else if (!lookupOwnFilter_) {
        // The lookup child's own filter (a table scan served from its source) stays in force
        // as one operand of the lookup filter.
        // Taken off even when empty: the cursor would free it on receiving the lookup filter.
        TACRSQLExpression* own = LookupDataset->GetSQLFilter();
        if (own) {
            LookupDataset->DetachSQLFilter();
            lookupOwnFilter_ = own;
            lookupOwnRoot_ = own->Root;
            own->Root = nullptr;
        }
    }
    BuildFilterExpression();
    if (!PrepareFilterForCurrentRecord()) return false;
    if (lookupOwnRoot_) LookupFilter->AddNode(lookupOwnRoot_);
    TACRCursor* cursor = LookupDataset->GetCursor();
    if (cursor) cursor->KeepBitmapOrder = true;
    TACRSQLExpression* filter = LookupFilter.release();
    FilterApplied = true;
    LookupDataset->SetSQLFilter(filter);
    if (cursor) cursor->DisableRecordBitmap();
    LookupDataset->First();
    return SkipToMatchingLookupRecord();
}

bool TACRAOJoin::SkipToMatchingLookupRecord() {
    LeftNull = false;
    RightNull = false;
    const bool conditioned = JoinCondition && !JoinCondition->IsEmpty();
    while (!LookupDataset->Eof()) {
        if (!conditioned || JoinCondition->GetResult()) return true;
        LookupDataset->Next();
    }
    return false;
}

void TACRAOJoin::ClearFilter() {
    if (!FilterApplied && !lookupOwnFilter_) return;
    if (!LookupDataset) return;
    if (FilterApplied) DetachLookupFilter(*LookupDataset, LookupFilter, lookupOwnRoot_);
    FilterApplied = false;
    LookupFilter.reset();
    ConstNodes.clear();
    if (lookupOwnFilter_) {
        lookupOwnFilter_->Root = lookupOwnRoot_;
        TACRSQLExpression* own = lookupOwnFilter_;
        lookupOwnFilter_ = nullptr;
        lookupOwnRoot_ = nullptr;
        LookupDataset->SetSQLFilter(own);
    }
    if (TACRCursor* cursor = LookupDataset->GetCursor()) {
        cursor->KeepBitmapOrder = false;
        cursor->DisableRecordBitmap();
    }
    LookupDataset->First();
}

// ---- Iteration ----

void TACRAOJoin::Init2() {
    ClearFilter();
    LeftNull = false;
    RightNull = false;
    ChooseScanTable();
    BuildFilterExpression();
    FilterApplied = false;
    MatchedRecordIDs.reset();
    if (JoinType == ajtFullOuter) {
        const std::int64_t count = std::max<std::int64_t>(ScanDataset->GetRecordCount(), 1);
        const auto maxStep = static_cast<std::int32_t>(std::min<std::int64_t>(count, 1 << 20));
        MatchedRecordIDs = std::make_unique<TACRRecordIDArray>(0, std::max(maxStep / 10, 1), maxStep);
        if (TACRCursor* cursor = LookupDataset->GetCursor()) {
            MatchedRecordIDs->ForMemoryTable = cursor->IsMemoryTable();
            MatchedRecordIDs->ForTemporaryTable = cursor->IsTemporaryTable();
        }
    }
}

void TACRAOJoin::SetLookupNull(bool on) { (ScanLeft ? RightNull : LeftNull) = on; }

void TACRAOJoin::SetScanNull(bool on) { (ScanLeft ? LeftNull : RightNull) = on; }

void TACRAOJoin::StoreCurrentRecordID() {
    if (!MatchedRecordIDs) return;
    // A record matched twice is kept twice rather than searched for on every match: the
    // array is sorted once before the second phase, and a search finds either copy.
    MatchedRecordIDs->Append(LookupDataset->GetRecordID());
    MatchedRecordIDs->IsSorted = false;
}

void TACRAOJoin::SwitchToScanningRest() {
    ClearFilter();
    LookupDataset->First();
    ScanningRest = true;
    SetLookupNull(false);
    SetScanNull(true);
    if (MatchedRecordIDs) MatchedRecordIDs->Sort();
}

bool TACRAOJoin::IsUnmatchedLookupRecord() {
    return !MatchedRecordIDs || MatchedRecordIDs->FindRecordByID(LookupDataset->GetRecordID()) < 0;
}

void TACRAOJoin::InternalFirst() {
    if (IsCross()) {
        Left->First();
        Right->First();
        return;
    }
    Init2();
    ScanDataset->First();
    LookupDataset->First();
    ScanningRest = false;
    LookupEmpty = LookupDataset->GetRecordCount() == 0;
    if (JoinType == ajtFullOuter && ScanDataset->Eof()) {
        SwitchToScanningRest();
        if (!LookupDataset->Eof() && !IsUnmatchedLookupRecord()) InternalNext();
        return;
    }
    if (InternalGetEof()) return;
    if (ApplyFilterAndCheckIfRecordsFound()) {
        StoreCurrentRecordID();
    } else if (IsInner()) {
        InternalNext();
    } else {
        SetLookupNull(true);
    }
}

void TACRAOJoin::InternalNext() {
    if (IsCross()) {
        Right->Next();
        if (Right->GetEof()) {
            Left->Next();
            if (!Left->GetEof()) Right->First();
        }
        return;
    }
    if (!ScanDataset) return;
    for (;;) {
        if (ScanningRest) {
            if (LookupDataset->Eof()) return;
            LookupDataset->Next();
            if (LookupDataset->Eof() || IsUnmatchedLookupRecord()) return;
            continue;
        }
        if (FilterApplied && !(ScanLeft ? RightNull : LeftNull)) {
            LookupDataset->Next();
            if (SkipToMatchingLookupRecord()) {
                StoreCurrentRecordID();
                return;
            }
        }
        if (ScanDataset->Eof()) return;
        ScanDataset->Next();
        SetLookupNull(false);
        if (ScanDataset->Eof()) {
            if (JoinType != ajtFullOuter) return;
            SwitchToScanningRest();
            if (LookupDataset->Eof() || IsUnmatchedLookupRecord()) return;
            continue;
        }
        if (ApplyFilterAndCheckIfRecordsFound()) {
            StoreCurrentRecordID();
            return;
        }
        if (IsInner()) continue;
        SetLookupNull(true);
        return;
    }
}

bool TACRAOJoin::InternalGetEof() {
    if (IsCross()) return Left->GetEof() || Right->GetEof();
    if (!ScanDataset || !LookupDataset) return true;
    if (JoinType == ajtFullOuter) return ScanningRest && LookupDataset->Eof();
    if (IsInner() && LookupEmpty) return true;
    return ScanDataset->Eof();
}

void TACRAOJoin::DoMaterialize() {
    try {
        TACRAO::DoMaterialize();
    } catch (...) {
        ClearFilter();
        throw;
    }
    ClearFilter();
}

void TACRAOJoin::ExtractAllParameterNodes(std::vector<TACRExprNode*>& nodes) {
    TACRAO::ExtractAllParameterNodes(nodes);
    if (!JoinCondition) return;
    std::vector<TACRExprNode*> found;
    JoinCondition->ExtractAllParameterNodes(found);
    for (TACRExprNode* node : found)
        if (std::find(nodes.begin(), nodes.end(), node) == nodes.end()) nodes.push_back(node);
}

std::int64_t TACRAOJoin::InternalGetRecordCount() {
    if (Materialized) return ResultDataset ? ResultDataset->GetRecordCount() : 0;
    if (!Left || !Right) return 0;
    const std::int64_t left = Left->GetRecordCount();
    const std::int64_t right = Right->GetRecordCount();
    if (IsCross()) return left * right;
    if (IsOuter()) return left <= 0 ? right : right <= 0 ? left : 0;
    return left > 0 && right > 0 ? std::max(left, right) : 0;
}
