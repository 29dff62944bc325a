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
#include <cmath>
#include <cstring>
#include <deque>

#include "Collation.h"
#include "VODConst.h"
#include "VODConverts.h"
#include "VODCursor.h"
#include "VODExcept.h"
#include "VODExpressionValues.h"
#include "VODMemory.h"
#include "VODTypeConvert.h"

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

// ---- The hash of the lookup side ----

namespace {

// Whether two integers of `size` bytes are the same: one load each for the usual widths.
bool SameBytes(const void* a, const void* b, std::int32_t size) {
    auto same = [&](auto word) {
        decltype(word) x, y;
        std::memcpy(&x, a, sizeof x);
        std::memcpy(&y, b, sizeof y);
        return x == y;
    };
    switch (size) {
        case 1: return same(std::uint8_t{});
        case 2: return same(std::uint16_t{});
        case 4: return same(std::uint32_t{});
        case 8: return same(std::uint64_t{});
        default: return std::memcmp(a, b, static_cast<std::size_t>(size)) == 0;
    }
}

// The width of an integer column type, or 0 for any other type.
std::int32_t IntegerWidth(TACRBaseFieldType type) {
    switch (type) {
        case bftSignedInt8:
        case bftUnsignedInt8: return 1;
        case bftSignedInt16:
        case bftUnsignedInt16: return 2;
        case bftSignedInt32:
        case bftUnsignedInt32: return 4;
        case bftSignedInt64: return 8;
        default: return 0;
    }
}

// The hash of an integer key's bytes (read into the low bytes of a zeroed word).
std::uint64_t IntegerKeyHash(std::uint64_t bits) {
    std::uint64_t h = bits * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

}  // namespace

// The lookup side read into memory: every field of the lookup child for each visible record,
// in the dataset's order, and chains of the rows by the hash of their join values (rows with
// a NULL join value are in no chain: they never match). A probe walks the chain of the scan
// values' hash and stops at rows whose join values compare equal with the lookup filter's
// comparison.
class TACRAOJoin::THashLookup {
public:
    struct TKey {
        std::int32_t FieldNo;  // the join column's field number in the lookup child
        TACRBaseFieldType LookupType;
        TACRBaseFieldType ScanType;
        TACRBaseFieldType Common;
    };

    // `cached` says which fields of the lookup child are read into memory.
    THashLookup(std::vector<TKey> keys, std::vector<bool> cached)
        : keys_(std::move(keys)), cached_(std::move(cached)), fieldCount_(static_cast<std::int32_t>(cached_.size())) {
        for (std::size_t k = 0; k < keys_.size(); ++k) scanValues_.emplace_back();
        // One integer join column of one type on both sides (the usual key): the rows are
        // chained and compared by the key's bytes, as two integers of one type are equal
        // exactly when their bytes are.
        if (keys_.size() == 1 && keys_[0].LookupType == keys_[0].ScanType) intWidth_ = IntegerWidth(keys_[0].LookupType);
    }

    // Reads every record of `dataset` through `child`'s cached fields; false (and nothing
    // kept) when the values pass `limit` bytes or a join value is not of its column's type.
    bool Fill(TACRAO& child, TACRAODataset& dataset, std::int64_t limit) {
        std::int64_t bytes = 0;
        for (dataset.First(); !dataset.Eof(); dataset.Next()) {
            for (std::int32_t f = 0; f < fieldCount_; ++f) {
                cells_.emplace_back();
                TACRVariant& cell = cells_.back();
                if (cached_[static_cast<std::size_t>(f)]) child.GetFieldValue(cell, f, true, true);
                bytes += static_cast<std::int64_t>(sizeof(TACRVariant)) + (cell.GetIsNull() ? 0 : cell.GetDataSize());
            }
            bytes += static_cast<std::int64_t>(sizeof(std::int64_t) * 2);
            if (bytes > limit) return false;
            const std::int64_t row = rowCount_++;
            bool keyed = true;
            std::uint64_t h = 0;
            for (const TKey& key : keys_) {
                const TACRVariant& cell = Cell(row, key.FieldNo);
                if (cell.GetIsNull()) {
                    keyed = false;
                    break;
                }
                if (cell.GetDataType() != key.LookupType) return false;
                if (intWidth_ > 0) {
                    if (cell.GetDataSize() != intWidth_) return false;
                    std::uint64_t bits = 0;
                    std::memcpy(&bits, cell.GetDataBuffer(), static_cast<std::size_t>(intWidth_));
                    keyBits_.push_back(bits);
                    h = IntegerKeyHash(bits);
                    break;
                }
                h = MixKeyHash(h, ComparisonKeyHash(cell, key.LookupType, key.Common, true));
            }
            if (intWidth_ > 0 && !keyed) keyBits_.push_back(0);
            hashes_.push_back(h);
            keyed_.push_back(keyed);
        }
        std::size_t buckets = 16;
        while (buckets < static_cast<std::size_t>(rowCount_) * 2) buckets *= 2;
        heads_.assign(buckets, -1);
        next_.assign(static_cast<std::size_t>(rowCount_), -1);
        // Linked from the last row back, so that a chain lists its rows in the dataset's order.
        for (std::int64_t row = rowCount_ - 1; row >= 0; --row) {
            if (!keyed_[static_cast<std::size_t>(row)]) continue;
            std::int64_t& head = heads_[hashes_[static_cast<std::size_t>(row)] & (buckets - 1)];
            next_[static_cast<std::size_t>(row)] = head;
            head = row;
        }
        Matched.assign(static_cast<std::size_t>(rowCount_), false);
        return true;
    }

    std::int64_t RowCount() const { return rowCount_; }
    bool IsCached(std::int32_t fieldNo) const { return cached_[static_cast<std::size_t>(fieldNo)]; }
    const TACRVariant& Cell(std::int64_t row, std::int32_t fieldNo) const {
        return cells_[static_cast<std::size_t>(row * fieldCount_ + fieldNo)];
    }

    // The scan record's value of join column k, filled by the caller before Probe.
    TACRVariant& ScanValue(std::size_t k) { return scanValues_[k]; }

    // Positions on the first row that matches the scan values (none null), or none. A scan
    // value of another type than its column's is compared with every row.
    void Probe() {
        allRows_ = false;
        probeInt_ = false;
        if (intWidth_ > 0) {
            const TACRVariant& scan = scanValues_[0];
            if (scan.GetDataType() == keys_[0].ScanType && scan.GetDataSize() == intWidth_) {
                ProbeInteger(scan.GetDataBuffer());
                return;
            }
            allRows_ = true;
            Current = rowCount_ > 0 ? 0 : -1;
            SkipToConfirmed();
            return;
        }
        std::uint64_t h = 0;
        for (std::size_t k = 0; k < keys_.size(); ++k) {
            const TKey& key = keys_[k];
            if (scanValues_[k].GetDataType() != key.ScanType) {
                allRows_ = true;
                break;
            }
            h = MixKeyHash(h, ComparisonKeyHash(scanValues_[k], key.ScanType, key.Common, false));
        }
        Current = allRows_ ? (rowCount_ > 0 ? 0 : -1) : heads_[h & (heads_.size() - 1)];
        probeHash_ = h;
        SkipToConfirmed();
    }
    // With an integer key (IntegerKeyWidth), positions on the first row whose key has the
    // scan record's key `bytes` (of the scan column's type, not null), or none.
    void ProbeInteger(const void* bytes) {
        allRows_ = false;
        probeInt_ = true;
        probeBits_ = 0;
        std::memcpy(&probeBits_, bytes, static_cast<std::size_t>(intWidth_));
        probeHash_ = IntegerKeyHash(probeBits_);
        Current = heads_[probeHash_ & (heads_.size() - 1)];
        SkipToConfirmed();
    }
    // The width of the one integer key column, or 0 when the keys are compared as values.
    std::int32_t IntegerKeyWidth() const { return intWidth_; }
    TACRBaseFieldType ScanType() const { return keys_[0].ScanType; }
    // The next matching row of the probe, or none.
    void NextMatch() {
        if (Current < 0) return;
        Current = allRows_ ? (Current + 1 < rowCount_ ? Current + 1 : -1) : next_[static_cast<std::size_t>(Current)];
        SkipToConfirmed();
    }
    // Every row in order, for the second phase of a full outer join.
    void FirstRow() { Current = rowCount_ > 0 ? 0 : -1; }
    void NextRow() {
        if (Current >= 0) Current = Current + 1 < rowCount_ ? Current + 1 : -1;
    }

    // The current row, or -1.
    std::int64_t Current = -1;
    // Full outer joins: the rows that matched some scan record.
    std::vector<bool> Matched;

private:
    void SkipToConfirmed() {
        while (Current >= 0 && !IsMatch(Current))
            Current = allRows_ ? (Current + 1 < rowCount_ ? Current + 1 : -1) : next_[static_cast<std::size_t>(Current)];
    }
    bool IsMatch(std::int64_t row) const {
        if (!keyed_[static_cast<std::size_t>(row)]) return false;
        if (probeInt_)
            return hashes_[static_cast<std::size_t>(row)] == probeHash_ && keyBits_[static_cast<std::size_t>(row)] == probeBits_;
        if (!allRows_ && hashes_[static_cast<std::size_t>(row)] != probeHash_) return false;
        for (std::size_t k = 0; k < keys_.size(); ++k) {
            const TACRVariant& cell = Cell(row, keys_[k].FieldNo);
            const TACRVariant& scan = scanValues_[k];
            // Two integers of one type are equal exactly when their bytes are: the usual key,
            // compared without the general comparison's conversions.
            if (cell.GetDataType() == scan.GetDataType() && cell.IsIntegerDataType() && !cell.GetIsNull() &&
                !scan.GetIsNull() && cell.GetDataSize() == scan.GetDataSize()) {
                if (!SameBytes(cell.GetDataBuffer(), scan.GetDataBuffer(), cell.GetDataSize())) return false;
                continue;
            }
            if (cell.Compare(scan, true, false, false) != cmprEqual) return false;
        }
        return true;
    }

    std::vector<TKey> keys_;
    std::vector<bool> cached_;
    std::int32_t fieldCount_;
    std::deque<TACRVariant> cells_;
    std::int64_t rowCount_ = 0;
    std::vector<std::uint64_t> hashes_;
    std::vector<bool> keyed_;
    std::vector<std::int64_t> heads_;
    std::vector<std::int64_t> next_;
    std::deque<TACRVariant> scanValues_;
    std::uint64_t probeHash_ = 0;
    bool allRows_ = false;
    // The integer key: its width, each row's key bytes, and the probe's.
    std::int32_t intWidth_ = 0;
    std::vector<std::uint64_t> keyBits_;
    std::uint64_t probeBits_ = 0;
    bool probeInt_ = false;
};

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
    if (hashLookup_) {
        const TACRIntegerArray& scanNos = ScanLeft ? LeftJoinFieldNos : RightJoinFieldNos;
        hashLookup_->Current = -1;
        FilterApplied = true;
        if (!probePlanMade_) {
            probePlan_.clear();
            for (std::int32_t k = 0; k < scanNos.ItemCount(); ++k) probePlan_.push_back(PlanColumn(scanNos[k]));
            probePlanMade_ = true;
        }
        if (const std::int32_t width = hashLookup_->IntegerKeyWidth()) {
            // The key's bytes straight from the scan record, when stored as the lookup's.
            const TACRFieldDef* def = nullptr;
            const std::uint8_t* row = SourceRecord(probePlan_[0], def);
            if (row && def->BaseFieldType == hashLookup_->ScanType() && def->MemorySize == width) {
                if (CheckNullFlag(def->FieldNoReference, row)) return false;
                hashLookup_->ProbeInteger(row + def->MemoryOffset);
                return SkipToMatchingLookupRecord();
            }
        }
        for (std::int32_t k = 0; k < scanNos.ItemCount(); ++k) {
            TACRVariant& value = hashLookup_->ScanValue(static_cast<std::size_t>(k));
            if (!ReadSourceValue(probePlan_[static_cast<std::size_t>(k)], value)) GetFieldValue(value, scanNos[k], true, false);
            if (value.GetIsNull()) return false;
        }
        hashLookup_->Probe();
        return SkipToMatchingLookupRecord();
    }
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
    while (!LookupEof()) {
        if (!conditioned || JoinCondition->GetResult()) return true;
        LookupNext();
    }
    return false;
}

void TACRAOJoin::ClearFilter() {
    ForgetRowPlan();
    if (hashLookup_) {
        hashLookup_.reset();
        FilterApplied = false;
    }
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

namespace {

// About how many records a full read of the lookup side gets through in the time of one
// index search of it.
constexpr std::int64_t kHashReadsPerIndexSearch = 4;

}  // namespace

void TACRAOJoin::BuildHashLookup() {
    hashLookup_.reset();
    HashLookupUsed = false;
    if (!materializing_ || HashLookupLimit <= 0) return;
    TACRAO& child = ScanLeft ? *Right : *Left;
    const TACRIntegerArray& lookupNos = ScanLeft ? RightJoinFieldNos : LeftJoinFieldNos;
    const TACRIntegerArray& scanNos = ScanLeft ? LeftJoinFieldNos : RightJoinFieldNos;
    // A field the lookup child reads from its result dataset is cached; one it cannot read at
    // all (its column left out of a finished result) raises as before; anything else (an
    // expression, a field read through a further operator) keeps the filter search.
    std::vector<bool> cached(static_cast<std::size_t>(child.FieldCount()), false);
    const std::int32_t datasetFields = LookupDataset->GetFieldCount();
    for (std::int32_t f = 0; f < child.FieldCount(); ++f) {
        const TACRFieldLink& link = child.FieldLinks[static_cast<std::size_t>(f)];
        if (link.IsExpression) return;
        if (!link.Dataset && !link.SourceAO) continue;
        if (link.Dataset != LookupDataset || link.FieldNo < 0 || link.FieldNo >= datasetFields) return;
        // A value the table's reads leave out is one the statement never reads: not cached.
        cached[static_cast<std::size_t>(f)] = !child.IsValueLeftOut(f);
    }
    std::vector<THashLookup::TKey> keys;
    for (std::int32_t k = 0; k < lookupNos.ItemCount(); ++k) {
        const TACRFieldLink& lookup = FieldLinks[static_cast<std::size_t>(lookupNos[k])];
        const TACRFieldLink& scan = FieldLinks[static_cast<std::size_t>(scanNos[k])];
        THashLookup::TKey key;
        key.FieldNo = lookup.FieldNo;
        key.LookupType = AdvancedFieldTypeToBaseFieldType(lookup.DataType);
        key.ScanType = AdvancedFieldTypeToBaseFieldType(scan.DataType);
        key.Common = GetCommonDataType(key.LookupType, key.ScanType);
        if (lookup.IsExpression || key.FieldNo < 0 || key.FieldNo >= child.FieldCount() ||
            !cached[static_cast<std::size_t>(key.FieldNo)] || !IsComparisonHashable(key.LookupType, key.ScanType, key.Common))
            return;
        keys.push_back(key);
    }
    // Never more than half of what the engine's allocator may still hand out, so that the
    // hash cannot make a join fail for memory that the filter search would not need.
    std::int64_t room = MemoryManager.GetFreeMemorySize();
    if (MemoryManager.Limit != 0) room = std::min(room, MemoryManager.Limit - MemoryManager.GetAllocatedSize());
    const std::int64_t limit = std::min(HashLookupLimit, room / 2);
    const std::int64_t rows = LookupDataset->GetRecordCount();
    if (rows * child.FieldCount() * static_cast<std::int64_t>(sizeof(TACRVariant)) > limit) return;
    // Reading the whole lookup side pays only when the scan side is not much smaller: an
    // index search costs about as much as reading a few records, so a few scan records keep
    // their index lookups into a large side. Without an index every lookup reads the side.
    const std::vector<std::string>& lookupNames = ScanLeft ? RightJoinFieldNames : LeftJoinFieldNames;
    if (rows > kHashReadsPerIndexSearch * ScanDataset->GetRecordCount() && IsIndexExists(*LookupDataset, lookupNames))
        return;
    auto hash = std::make_unique<THashLookup>(std::move(keys), std::move(cached));
    if (hash->Fill(child, *LookupDataset, limit)) hashLookup_ = std::move(hash);
    HashLookupUsed = hashLookup_ != nullptr;
}

bool TACRAOJoin::LookupEof() { return hashLookup_ ? hashLookup_->Current < 0 : LookupDataset->Eof(); }

void TACRAOJoin::LookupNext() {
    if (!hashLookup_) LookupDataset->Next();
    else if (ScanningRest) hashLookup_->NextRow();
    else hashLookup_->NextMatch();
}

void TACRAOJoin::GetFieldValue(TACRVariant& value, std::int32_t fieldNo, bool allowHidden, bool copy) {
    if (hashLookup_ && hashLookup_->Current >= 0 && fieldNo >= 0 && fieldNo < FieldCount() && !NullRowForEmptyInput &&
        !(ScanLeft ? RightNull : LeftNull)) {
        const TACRFieldLink& link = FieldLinks[static_cast<std::size_t>(fieldNo)];
        if (!link.Dataset && !link.IsExpression && (allowHidden || !link.Hidden) &&
            link.SourceAO == (ScanLeft ? Right.get() : Left.get()) && hashLookup_->IsCached(link.FieldNo)) {
            value.Assign(hashLookup_->Cell(hashLookup_->Current, link.FieldNo), copy);
            return;
        }
    }
    // A column of a table scan that serves its result from its source is read from the
    // source's dataset straight, as the two operators would read it in turn.
    if (const TACRFieldLink* source = ScanSourceLink(fieldNo, allowHidden)) {
        value.SetNull();
        source->Dataset->GetFieldValue(value, source->FieldNo, copy);
        return;
    }
    TACRAO::GetFieldValue(value, fieldNo, allowHidden, copy);
}

const TACRFieldLink* TACRAOJoin::ScanSourceLink(std::int32_t fieldNo, bool allowHidden) {
    if (fieldNo < 0 || fieldNo >= FieldCount() || NullRowForEmptyInput) return nullptr;
    const TACRFieldLink& link = FieldLinks[static_cast<std::size_t>(fieldNo)];
    TACRAO* child = link.SourceAO;
    const bool nulled = child == Left.get() ? LeftNull : RightNull;
    if (!child || nulled || link.Dataset || link.IsExpression || (!allowHidden && link.Hidden) || !child->IsTableScan ||
        child->NullRowForEmptyInput || link.FieldNo < 0 || link.FieldNo >= child->FieldCount())
        return nullptr;
    const TACRFieldLink& source = child->FieldLinks[static_cast<std::size_t>(link.FieldNo)];
    if (!source.Dataset || source.IsExpression || (!allowHidden && source.Hidden)) return nullptr;
    return &source;
}

bool TACRAOJoin::CopyFieldTo(std::int32_t fieldNo, TACRCursor& cursor, std::int32_t destNo, std::uint8_t* record) {
    // The lookup side's fields read from the hash stand on no record of their dataset.
    if (hashLookup_ && fieldNo >= 0 && fieldNo < FieldCount() &&
        FieldLinks[static_cast<std::size_t>(fieldNo)].SourceAO == (ScanLeft ? Right.get() : Left.get()))
        return false;
    const TACRFieldLink* source = ScanSourceLink(fieldNo, true);
    if (!source) return false;
    TACRCursor* from = nullptr;
    std::int32_t fromNo = -1;
    const std::uint8_t* row = source->Dataset->CurrentRecord(source->FieldNo, from, fromNo);
    if (!row || !from || fromNo < 0 || fromNo >= from->VisibleFieldDefs.GetCount() || destNo < 0 ||
        destNo >= cursor.VisibleFieldDefs.GetCount())
        return false;
    const TACRFieldDef& in = *from->VisibleFieldDefs.GetDef(fromNo);
    const TACRFieldDef& out = *cursor.VisibleFieldDefs.GetDef(destNo);
    if (in.BaseFieldType != out.BaseFieldType || in.MemorySize != out.MemorySize || in.MemorySize <= 0 ||
        IsBLOBFieldType(in.BaseFieldType))
        return false;
    const std::int32_t inBit = in.FieldNoReference;
    const std::int32_t outBit = out.FieldNoReference;
    if (inBit < 0 || inBit >= from->FieldDefs.GetCount() || outBit < 0 || outBit >= cursor.FieldDefs.GetCount())
        return false;
    if (CheckNullFlag(inBit, row)) {
        SetNullFlag(true, outBit, record);
        return true;
    }
    // A value the source's reads left out is refused by the ordinary reading.
    if (static_cast<std::size_t>(inBit) < from->UnreadVarcharFields.size() &&
        from->UnreadVarcharFields[static_cast<std::size_t>(inBit)])
        return false;
    SetNullFlag(false, outBit, record);
    std::memcpy(record + out.MemoryOffset, row + in.MemoryOffset, static_cast<std::size_t>(in.MemorySize));
    return true;
}

// ---- Rows written straight from their sources ----

void TACRAOJoin::ForgetRowPlan() {
    rowPlan_.clear();
    rowPlanCursor_ = nullptr;
    probePlan_.clear();
    probePlanMade_ = false;
}

TACRAOJoin::TRowColumn TACRAOJoin::PlanColumn(std::int32_t fieldNo) const {
    TRowColumn c;
    c.FieldNo = fieldNo;
    if (fieldNo < 0 || fieldNo >= static_cast<std::int32_t>(FieldLinks.size())) return c;
    const TACRFieldLink& link = FieldLinks[static_cast<std::size_t>(fieldNo)];
    TACRAO* child = link.SourceAO;
    if (!child || link.Dataset || link.IsExpression || link.FieldNo < 0 || link.FieldNo >= child->FieldCount())
        return c;
    if (hashLookup_ && child == (ScanLeft ? Right.get() : Left.get())) {
        // As GetFieldValue reads the hash's cached row; a field it does not cache stands on
        // no record and is read the general way.
        if (hashLookup_->IsCached(link.FieldNo)) {
            c.FromHash = true;
            c.CellNo = link.FieldNo;
        }
        return c;
    }
    // As ScanSourceLink finds the source of a table scan child's column.
    if (!child->IsTableScan) return c;
    const TACRFieldLink& source = child->FieldLinks[static_cast<std::size_t>(link.FieldNo)];
    if (!source.Dataset || source.IsExpression) return c;
    c.Child = child;
    c.Source = source.Dataset;
    c.SourceFieldNo = source.FieldNo;
    return c;
}

const std::uint8_t* TACRAOJoin::SourceRecord(TRowColumn& c, const TACRFieldDef*& def) {
    if (!c.Source || NullRowForEmptyInput || c.Child->NullRowForEmptyInput ||
        (c.Child == Left.get() ? LeftNull : RightNull))
        return nullptr;
    // The lookup side's fields read from the hash stand on no record of their dataset.
    if (hashLookup_ && c.Child == (ScanLeft ? Right.get() : Left.get())) return nullptr;
    TACRCursor* from = nullptr;
    const std::uint8_t* row = c.Source->CurrentRow(from);
    if (!row || !from) return nullptr;
    TACRFieldDefs& visible = from->VisibleFieldDefs;
    def = from == c.SourceCursor && c.SourceNo >= 0 && c.SourceNo < visible.GetCount() ? visible.GetDef(c.SourceNo)
                                                                                       : nullptr;
    if (!def || def->FieldNoReference != c.SourceFieldNo) {
        // First use, or the source's fields changed: resolved as the general reading does.
        TACRCursor* resolved = nullptr;
        std::int32_t no = -1;
        row = c.Source->CurrentRecord(c.SourceFieldNo, resolved, no);
        if (!row || resolved != from || no < 0 || no >= visible.GetCount()) return nullptr;
        c.SourceCursor = from;
        c.SourceNo = no;
        def = visible.GetDef(no);
    }
    const std::int32_t bit = def->FieldNoReference;
    if (bit < 0 || bit >= from->FieldDefs.GetCount() || def->MemorySize <= 0 || IsBLOBFieldType(def->BaseFieldType))
        return nullptr;
    // A value the source's reads left out is refused by the general reading.
    if (static_cast<std::size_t>(bit) < from->UnreadVarcharFields.size() &&
        from->UnreadVarcharFields[static_cast<std::size_t>(bit)] && !CheckNullFlag(bit, row))
        return nullptr;
    return row;
}

bool TACRAOJoin::ReadSourceValue(TRowColumn& c, TACRVariant& value) {
    const TACRFieldDef* def = nullptr;
    const std::uint8_t* row = SourceRecord(c, def);
    if (!row) return false;
    if (CheckNullFlag(def->FieldNoReference, row)) {
        value.Clear(def->BaseFieldType);
        return true;
    }
    // Not copied: the value is read before the walk moves on, as the general reading's is.
    value.SetData(const_cast<std::uint8_t*>(row) + def->MemoryOffset, def->MemorySize, def->BaseFieldType, false, false);
    return true;
}

namespace {

bool IsByteText(TACRBaseFieldType type) { return type == bftChar || type == bftVarchar; }
bool IsWideTextField(TACRBaseFieldType type) { return type == bftWideChar || type == bftWideVarchar; }

}  // namespace

// A cached value of the result field's own type, written as the cursor's SetFieldValue writes
// it: a text up to its terminator, cut to the room before the terminator, the rest zeroed.
bool TACRAOJoin::WriteCell(const TACRVariant& cell, const TRowColumn& c, std::uint8_t* record) {
    if (cell.GetIsNull()) {
        SetNullFlag(true, c.OutBit, record);
        return true;
    }
    if (cell.GetDataType() != c.OutType) return false;
    const auto room = static_cast<std::size_t>(c.OutSize);
    std::size_t bytes = static_cast<std::size_t>(std::max(cell.GetDataSize(), 0));
    if (IsByteText(c.OutType) || IsWideTextField(c.OutType)) {
        const std::size_t unit = IsWideTextField(c.OutType) ? 2 : 1;
        const std::int32_t length = cell.StrLen();
        bytes = length > 0 ? static_cast<std::size_t>(length) * unit : 0;
        const std::size_t fit = room >= unit ? (room - unit) / unit * unit : 0;
        bytes = std::min(bytes, fit);
    } else {
        bytes = std::min(bytes, room);
    }
    std::uint8_t* field = record + c.OutOffset;
    SetNullFlag(false, c.OutBit, record);
    if (bytes > 0) std::memmove(field, cell.GetDataBuffer(), bytes);
    if (bytes < room) std::memset(field + bytes, 0, room - bytes);
    return true;
}

bool TACRAOJoin::WriteResultRow(TACRCursor& cursor, std::uint8_t* record) {
    if (!LeftOutColumns.empty()) return false;
    const std::int32_t columns = ResultFieldNos.ItemCount();
    if (rowPlanCursor_ != &cursor || rowPlan_.size() != static_cast<std::size_t>(columns)) {
        rowPlan_.clear();
        TACRFieldDefs& visible = cursor.VisibleFieldDefs;
        for (std::int32_t i = 0; i < columns; ++i) {
            TRowColumn c = PlanColumn(ResultFieldNos[i]);
            c.DestNo = i;
            if (c.Source || c.FromHash) {
                const TACRFieldDef* out = i < visible.GetCount() ? visible.GetDef(i) : nullptr;
                if (!out || out->MemorySize <= 0 || IsBLOBFieldType(out->BaseFieldType) || out->FieldNoReference < 0 ||
                    out->FieldNoReference >= cursor.FieldDefs.GetCount()) {
                    c.Source = nullptr;
                    c.FromHash = false;
                } else {
                    c.OutType = out->BaseFieldType;
                    c.OutOffset = out->MemoryOffset;
                    c.OutSize = out->MemorySize;
                    c.OutBit = out->FieldNoReference;
                }
            }
            rowPlan_.push_back(c);
        }
        rowPlanCursor_ = &cursor;
    }
    const bool lookupNull = ScanLeft ? RightNull : LeftNull;
    for (TRowColumn& c : rowPlan_) {
        if (c.FromHash) {
            if (hashLookup_ && hashLookup_->Current >= 0 && !lookupNull && !NullRowForEmptyInput) {
                const TACRVariant& cell = hashLookup_->Cell(hashLookup_->Current, c.CellNo);
                if (!WriteCell(cell, c, record)) cursor.SetFieldValue(cell, c.DestNo, false, record);
                continue;
            }
        } else if (c.Source) {
            // Byte for byte, as CopyFieldTo copies it.
            const TACRFieldDef* in = nullptr;
            const std::uint8_t* row = SourceRecord(c, in);
            if (row && in->BaseFieldType == c.OutType && in->MemorySize == c.OutSize) {
                if (CheckNullFlag(in->FieldNoReference, row)) {
                    SetNullFlag(true, c.OutBit, record);
                } else {
                    SetNullFlag(false, c.OutBit, record);
                    std::memcpy(record + c.OutOffset, row + in->MemoryOffset, static_cast<std::size_t>(c.OutSize));
                }
                continue;
            }
        }
        if (CopyFieldTo(c.FieldNo, cursor, c.DestNo, record)) continue;
        GetFieldValue(rowValue_, c.FieldNo, true, false);
        cursor.SetFieldValue(rowValue_, c.DestNo, false, record);
    }
    rowValue_.SetNull();
    return true;
}

// ---- Iteration ----

void TACRAOJoin::Init2() {
    ForgetRowPlan();
    std::unique_ptr<THashLookup> kept;
    const bool keptScanLeft = ScanLeft;
    if (rowStream_ && materializing_ && hashLookup_) {
        kept = std::move(hashLookup_);
        FilterApplied = false;
    }
    ClearFilter();
    LeftNull = false;
    RightNull = false;
    ChooseScanTable();
    BuildFilterExpression();
    FilterApplied = false;
    MatchedRecordIDs.reset();
    if (kept && ScanLeft == keptScanLeft) {
        kept->Current = -1;
        kept->Matched.assign(kept->Matched.size(), false);
        hashLookup_ = std::move(kept);
        HashLookupUsed = true;
    } else {
        BuildHashLookup();
    }
    if (JoinType == ajtFullOuter && !hashLookup_) {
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
    if (hashLookup_) {
        if (JoinType == ajtFullOuter) hashLookup_->Matched[static_cast<std::size_t>(hashLookup_->Current)] = true;
        return;
    }
    if (!MatchedRecordIDs) return;
    // A record matched twice is kept twice rather than searched for on every match: the
    // array is sorted once before the second phase, and a search finds either copy.
    MatchedRecordIDs->Append(LookupDataset->GetRecordID());
    MatchedRecordIDs->IsSorted = false;
}

void TACRAOJoin::SwitchToScanningRest() {
    if (hashLookup_) {
        FilterApplied = false;
        hashLookup_->FirstRow();
    } else {
        ClearFilter();
        LookupDataset->First();
    }
    ScanningRest = true;
    SetLookupNull(false);
    SetScanNull(true);
    if (MatchedRecordIDs) MatchedRecordIDs->Sort();
}

bool TACRAOJoin::IsUnmatchedLookupRecord() {
    if (hashLookup_) return !hashLookup_->Matched[static_cast<std::size_t>(hashLookup_->Current)];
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
    LookupEmpty = hashLookup_ ? hashLookup_->RowCount() == 0 : LookupDataset->GetRecordCount() == 0;
    if (JoinType == ajtFullOuter && ScanDataset->Eof()) {
        SwitchToScanningRest();
        if (!LookupEof() && !IsUnmatchedLookupRecord()) InternalNext();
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
            if (LookupEof()) return;
            LookupNext();
            if (LookupEof() || IsUnmatchedLookupRecord()) return;
            continue;
        }
        if (FilterApplied && !(ScanLeft ? RightNull : LeftNull)) {
            LookupNext();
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
            if (LookupEof() || IsUnmatchedLookupRecord()) return;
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
    if (JoinType == ajtFullOuter) return ScanningRest && LookupEof();
    if (IsInner() && LookupEmpty) return true;
    return ScanDataset->Eof();
}

void TACRAOJoin::DoMaterialize() {
    materializing_ = true;
    try {
        TACRAO::DoMaterialize();
    } catch (...) {
        materializing_ = false;
        ClearFilter();
        throw;
    }
    if (rowStream_ && !Materialized) return;
    materializing_ = false;
    ClearFilter();
}

void TACRAOJoin::StreamFilled() {
    materializing_ = false;
    ClearFilter();
    TACRAO::StreamFilled();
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
