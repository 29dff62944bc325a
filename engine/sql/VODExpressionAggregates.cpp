// Aggregate nodes (SUM, AVG, MIN, MAX, COUNT, COUNT(*)) and sub-query nodes (scalar, IN,
// EXISTS).
//
// An aggregate carries its running result between Init, the Accumulate calls of one group
// and GetDataValue; nothing else may evaluate it in between. SUM adds integers in 64 bits
// and AVG divides its sum in double precision, as their declared types say. A DISTINCT
// aggregate remembers the values of the group in a value set from the expression services.
//
// Sub-queries are uncorrelated: the query is prepared when the node is built, a scalar or
// EXISTS sub-query runs once and its value is reused, an IN sub-query runs once and its
// column, read into memory, is searched at each evaluation. A statement kept for executions
// with new parameter values runs each of its sub-queries again once per execution. A
// failing query is freed before its error passes on.
#include <algorithm>
#include <cstring>

#include "VODConst.h"
#include "VODConverts.h"
#include "VODExcept.h"
#include "VODExpressionNodes.h"
#include "VODExpressionValues.h"
#include "VODTypeConvert.h"

// ---- Aggregates ----

namespace {

template <class T>
bool LoadInteger(const TACRVariant& value, std::int64_t& result) {
    if (value.GetDataSize() < static_cast<std::int32_t>(sizeof(T))) return false;
    T stored;
    std::memcpy(&stored, value.GetDataBuffer(), sizeof stored);
    result = static_cast<std::int64_t>(stored);
    return true;
}

// A non-null integer value widened to 64 bits, read where it lies (the general getter goes
// through a conversion buffer for every type but int64).
std::int64_t IntegerOf(const TACRVariant& value) {
    std::int64_t result = 0;
    bool read = false;
    switch (value.GetDataType()) {
        case bftSignedInt8: read = LoadInteger<std::int8_t>(value, result); break;
        case bftSignedInt16: read = LoadInteger<std::int16_t>(value, result); break;
        case bftSignedInt32: read = LoadInteger<std::int32_t>(value, result); break;
        case bftSignedInt64: read = LoadInteger<std::int64_t>(value, result); break;
        case bftUnsignedInt8: read = LoadInteger<std::uint8_t>(value, result); break;
        case bftUnsignedInt16: read = LoadInteger<std::uint16_t>(value, result); break;
        case bftUnsignedInt32: read = LoadInteger<std::uint32_t>(value, result); break;
        default: break;
    }
    return read ? result : value.GetDataAsSignedInt64();
}

}  // namespace

TACRExprNodeAggregated::TACRExprNodeAggregated(TACRDataOperator op) : TACRExprNode(op, true, false) {}

TACRExprNodeAggregated::TACRExprNodeAggregated(TACRDataOperator op, bool isDistinct, TACRExprNode* child)
    : TACRExprNode(op, child, true, false), IsDistinct(isDistinct) {}

void TACRExprNodeAggregated::Init() {
    Count = 0;
    Value.Clear(bftUnknown);
    Sum.Clear(bftUnknown);
    DistinctTable.reset();
    if (!IsDistinct) return;
    if (Children.empty()) throw EACRException(11338, ErrorLErrorNoChildrenInExpression);
    TACRExpressionServices* services = GetExpressionServices();
    const TACRAdvancedFieldType type = Children[0]->GetDataType();
    const std::int32_t size = Children[0]->GetDataSize();
    if (services)
        DistinctTable = services->CreateDistinctValues(type, size);
    else
        DistinctTable = TACRExpressionServices::CreateDefaultDistinctValues();
}

void TACRExprNodeAggregated::Accumulate(std::int32_t count) {
    TACRVariant v;
    if (!Children.empty()) {
        const TACRVariant& child = Children[0]->GetDataValue();
        // SUM of integers, the common case, adds in 64 bits straight from the child's value:
        // what the general path below does by copying the value and widening the copy.
        if (Operator == doSUM && !IsDistinct && !child.GetIsNull() && child.IsIntegerDataType() &&
            (Value.GetIsNull() || Value.GetDataType() == bftSignedInt64)) {
            const std::int64_t add = IntegerOf(child);
            const std::int64_t sum =
                Value.GetIsNull() ? add
                                  : static_cast<std::int64_t>(static_cast<std::uint64_t>(IntegerOf(Value)) +
                                                              static_cast<std::uint64_t>(add));
            if (Value.GetIsNull()) Value.Clear(bftSignedInt64);
            Value.SetDataAsSignedInt64(sum);
            return;
        }
        v.Assign(child, true);
        if (v.GetIsNull()) v.Clear(StorageType(Children[0]->GetDataType()));
    }
    // A value takes part when it is new to a DISTINCT aggregate (and is then remembered).
    auto takesPart = [&] {
        if (!IsDistinct) return true;
        if (!DistinctTable) throw EACRException(11338, ErrorLErrorNoChildrenInExpression);
        return DistinctTable->AddIfNew(v);
    };
    switch (Operator) {
        case doSUM:
            if (!v.GetIsNull() && !v.IsNumericDataType())
                throw EACRException(30132, ErrorGNotNumericDataType, {"SUM"});
            if (v.GetIsNull()) {
                if (Value.GetIsNull()) {
                    if (v.IsIntegerDataType()) {
                        Value.Clear(bftSignedInt64);
                        Value.SetDataAsSignedInt64(0);
                    } else {
                        Value.Clear(bftExtended);
                        Value.SetDataAsExtended(0);
                    }
                }
            } else if (takesPart()) {
                // Integers are summed in 64 bits from the first value on.
                if (v.IsIntegerDataType()) v.Cast(bftSignedInt64);
                Value.Add(v);
            }
            break;
        case doAVG:
            if (!v.GetIsNull() && !v.IsNumericDataType())
                throw EACRException(30133, ErrorGNotNumericDataType, {"AVG"});
            if (!v.GetIsNull() && takesPart()) {
                v.Cast(v.IsIntegerDataType() ? bftSignedInt64 : bftExtended);
                Sum.Add(v);
                Count += count;
            }
            break;
        case doMIN:
        case doMAX:
            if (Value.GetIsNull()) {
                Value.Assign(v, true);
            } else if (!v.GetIsNull() &&
                       v.Compare(Value, true, true, false) == (Operator == doMIN ? cmprLower : cmprGreater)) {
                Value.Assign(v, true);
            }
            break;
        case doCOUNT:
            if (!v.GetIsNull() && takesPart()) Count += count;
            break;
        case doCOUNTALL: Count += count; break;
        default: RaiseUnknownOperator(30134, Operator);
    }
}

TACRVariant& TACRExprNodeAggregated::GetDataValue() {
    switch (Operator) {
        case doAVG: {
            Value.Clear(bftDouble);
            if (Sum.GetIsNull() || Count == 0) break;
            Value.Assign(Sum, true);
            Value.Cast(bftDouble);
            TACRVariant divisor(bftDouble);
            divisor.SetDataAsDouble(Count);
            Value.Division(divisor);
            break;
        }
        case doCOUNT:
        case doCOUNTALL:
            Value.Clear(bftSignedInt32);
            Value.SetDataAsSignedInt32(Count);
            break;
        default: break;
    }
    return Value;
}

TACRAdvancedFieldType TACRExprNodeAggregated::GetDataType() {
    switch (Operator) {
        case doCOUNT:
        case doCOUNTALL: return aftInteger;
        case doAVG: return Children.empty() ? aftUnknown : aftDouble;
        case doSUM: {
            if (Children.empty()) return aftUnknown;
            const TACRAdvancedFieldType type = Children[0]->GetDataType();
            return type == aftSingle || type == aftDouble || type == aftExtended || type == aftCurrency ? type
                                                                                                         : aftLargeint;
        }
        case doMIN:
        case doMAX: return Children.empty() ? aftUnknown : Children[0]->GetDataType();
        default: return aftUnknown;
    }
}

// ---- Sub-queries ----

bool TACRSubQuery::ReadFirstColumn(std::deque<TACRVariant>&) { return false; }

TACRExprNodeSubQuery::TACRExprNodeSubQuery(const std::string& sqlText, const vcl::TParams* params, bool inMemory,
                                           const std::string& databaseName, const std::string& sessionName,
                                           bool isNot, TACRExprNode* leftOperand)
    : TACRExprNode(true, false), IsNot(isNot), LeftOperand(leftOperand), hasOuterParams_(params && params->Count() > 0) {
    // The tested value becomes a child only once the node is whole: until then the caller
    // still owns it and frees it when preparing the sub-query fails.
    TACRExpressionServices* services = GetExpressionServices();
    if (!services) throw EACRException(11300, ErrorLNilPointerOccured);
    Query = services->CreateSubQuery(sqlText, inMemory, databaseName, sessionName);
    if (!Query) throw EACRException(11300, ErrorLNilPointerOccured);
    if (params) {
        vcl::TParams& own = Query->GetParams();
        for (int i = 0; i < own.Count(); ++i)
            if (const vcl::TParam* outer = params->FindParam(own[i]->Name)) own[i]->SetValue(outer->Value());
    }
    ColumnType = Query->GetFirstFieldType();
    ColumnSize = Query->GetFirstFieldSize();
    if (leftOperand) AddChild(leftOperand);
}

void TACRExprNodeSubQuery::ExtractAllParameterNodes(std::vector<TACRExprNode*>& nodes) {
    TACRExprNode::ExtractAllParameterNodes(nodes);
    if (!hasOuterParams_) return;
    Reusable = true;
    if (std::find(nodes.begin(), nodes.end(), this) == nodes.end()) nodes.push_back(this);
}

void TACRExprNodeSubQuery::Refresh(const vcl::TParams* params) {
    if (!Query) return;
    Query->Close();
    if (params) {
        vcl::TParams& own = Query->GetParams();
        for (int i = 0; i < own.Count(); ++i)
            if (const vcl::TParam* outer = params->FindParam(own[i]->Name)) own[i]->SetValue(outer->Value());
    }
    Evaluated = false;
}

void TACRExprNodeSubQuery::OpenOnce() {
    if (Evaluated) return;
    Evaluated = true;
    try {
        Query->Open();
    } catch (...) {
        Query.reset();
        throw;
    }
}

void TACRExprNodeSubQuery::Done() {
    if (Reusable)
        Query->Close();
    else
        Query.reset();
}

TACRVariant& TACRExprNodeSubQuery::GetDataValue() {
    if (Evaluated) return Value;
    if (!Query) throw EACRException(11300, ErrorLNilPointerOccured);
    OpenOnce();
    try {
        const std::int64_t records = Query->GetRecordCount();
        if (records <= 0) throw EACRException(10848, ErrorLSubqueryReturnsNoRows);
        if (records > 1) throw EACRException(10849, ErrorLSubqueryReturnsMultiple);
        Query->GetFirstFieldValue(Value);
        Query->Close();
    } catch (...) {
        Query.reset();
        throw;
    }
    Done();
    return Value;
}

TACRAdvancedFieldType TACRExprNodeSubQuery::GetDataType() {
    if (ColumnType == aftUnknown) throw EACRException(30283, ErrorGCannotDetermineExpression);
    return ColumnType;
}

std::int32_t TACRExprNodeSubQuery::GetDataSize() { return IsStringFieldType(StorageType(ColumnType)) ? ColumnSize : 0; }

void TACRExprNodeSubQueryIN::Refresh(const vcl::TParams* params) {
    TACRExprNodeSubQuery::Refresh(params);
    values_.clear();
    valuesRead_ = false;
    hasNull_ = false;
    hashedFor_ = bftUnknown;
    heads_.clear();
    next_.clear();
}

bool TACRExprNodeSubQueryIN::Contains(const TACRVariant& probe) {
    if (probe.GetIsNull()) return hasNull_;
    const TACRBaseFieldType probeType = probe.GetDataType();
    if (hashedFor_ != probeType) {
        // The chains for this type of probe (one type in all but odd statements).
        hashedFor_ = probeType;
        heads_.clear();
        next_.clear();
        const TACRBaseFieldType columnType = StorageType(ColumnType);
        const TACRBaseFieldType common = GetCommonDataType(columnType, probeType);
        hashable_ = IsComparisonHashable(columnType, probeType, common);
        for (const TACRVariant& value : values_)
            if (!value.GetIsNull() && value.GetDataType() != columnType) hashable_ = false;
        if (hashable_) {
            std::size_t buckets = 16;
            while (buckets < values_.size() * 2) buckets *= 2;
            heads_.assign(buckets, -1);
            next_.assign(values_.size(), -1);
            for (std::int64_t i = static_cast<std::int64_t>(values_.size()) - 1; i >= 0; --i) {
                const TACRVariant& value = values_[static_cast<std::size_t>(i)];
                if (value.GetIsNull()) continue;
                std::int64_t& head = heads_[ComparisonKeyHash(value, columnType, common, true) & (buckets - 1)];
                next_[static_cast<std::size_t>(i)] = head;
                head = i;
            }
        }
    }
    auto equal = [&](const TACRVariant& value) {
        return !value.GetIsNull() && value.Compare(probe, false, false, false) == cmprEqual;
    };
    if (!hashable_) return std::any_of(values_.begin(), values_.end(), equal);
    const TACRBaseFieldType columnType = StorageType(ColumnType);
    const std::uint64_t h = ComparisonKeyHash(probe, probeType, GetCommonDataType(columnType, probeType), false);
    for (std::int64_t i = heads_[h & (heads_.size() - 1)]; i >= 0; i = next_[static_cast<std::size_t>(i)])
        if (equal(values_[static_cast<std::size_t>(i)])) return true;
    return false;
}

TACRVariant& TACRExprNodeSubQueryIN::GetDataValue() {
    if (!Evaluated) {
        if (!Query) throw EACRException(11300, ErrorLNilPointerOccured);
        OpenOnce();
        try {
            valuesRead_ = Query->ReadFirstColumn(values_);
        } catch (...) {
            Query.reset();
            throw;
        }
        if (valuesRead_) {
            hasNull_ = std::any_of(values_.begin(), values_.end(), [](const TACRVariant& v) { return v.GetIsNull(); });
            Done();
        }
    }
    if (!valuesRead_ && !Query) throw EACRException(11300, ErrorLNilPointerOccured);
    if (!LeftOperand) throw EACRException(10850, ErrorLErrorParsingSubqueryWith);
    const TACRVariant& v = LeftOperand->GetDataValue();
    bool found;
    if (valuesRead_) {
        // The tested value as the query's Locate would compare it with the column.
        TACRVariant probe;
        if (!v.GetIsNull()) probe.SetDataAsVariant(v.GetDataAsVariant());
        const TACRBaseFieldType columnType = StorageType(ColumnType);
        if (!probe.GetIsNull() && probe.IsStringDataType() && !probe.IsBlobDataType()) {
            if (IsStringFieldType(ColumnType) && !IsWideStringFieldType(ColumnType) && probe.IsWideStringDataType())
                probe.Cast(bftVarchar);
            else if (!IsStringFieldType(columnType) && !IsBLOBFieldType(columnType) && !IsBytesFieldType(columnType))
                probe.Cast(columnType);
        }
        found = Contains(probe);
    } else {
        const vcl::Variant key = v.GetIsNull() ? vcl::Variant::Null() : v.GetDataAsVariant();
        found = Query->Locate(Query->GetFirstFieldName(), key);
    }
    if (IsNot) found = !found;
    SetLogicalValue(Value, found);
    return Value;
}

TACRVariant& TACRExprNodeSubQueryExists::GetDataValue() {
    if (Evaluated) return Value;
    if (!Query) throw EACRException(11300, ErrorLNilPointerOccured);
    OpenOnce();
    try {
        const bool empty = Query->Eof();
        SetLogicalValue(Value, IsNot ? empty : !empty);
        Query->Close();
    } catch (...) {
        Query.reset();
        throw;
    }
    Done();
    return Value;
}
