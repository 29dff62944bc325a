// Aggregate nodes (SUM, AVG, MIN, MAX, COUNT, COUNT(*)) and sub-query nodes (scalar, IN,
// EXISTS).
//
// An aggregate carries its running result between Init, the Accumulate calls of one group
// and GetDataValue; nothing else may evaluate it in between. SUM adds integers in 64 bits
// and AVG divides its sum in double precision, as their declared types say. A DISTINCT
// aggregate remembers the values of the group in a value set from the expression services.
//
// Sub-queries are uncorrelated: the query is prepared when the node is built, a scalar or
// EXISTS sub-query runs once and its value is reused, an IN sub-query is opened once and
// searched at each evaluation. A failing query is freed before its error passes on.
#include <cstring>

#include "VODConst.h"
#include "VODConverts.h"
#include "VODExcept.h"
#include "VODExpressionNodes.h"
#include "VODExpressionValues.h"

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

TACRExprNodeSubQuery::TACRExprNodeSubQuery(const std::string& sqlText, const vcl::TParams* params, bool inMemory,
                                           const std::string& databaseName, const std::string& sessionName,
                                           bool isNot, TACRExprNode* leftOperand)
    : TACRExprNode(true, false), IsNot(isNot), LeftOperand(leftOperand) {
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

TACRVariant& TACRExprNodeSubQuery::GetDataValue() {
    if (Evaluated) return Value;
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
    Query.reset();
    return Value;
}

TACRAdvancedFieldType TACRExprNodeSubQuery::GetDataType() {
    if (ColumnType == aftUnknown) throw EACRException(30283, ErrorGCannotDetermineExpression);
    return ColumnType;
}

std::int32_t TACRExprNodeSubQuery::GetDataSize() { return IsStringFieldType(StorageType(ColumnType)) ? ColumnSize : 0; }

TACRVariant& TACRExprNodeSubQueryIN::GetDataValue() {
    if (!Evaluated) OpenOnce();
    if (!Query) throw EACRException(11300, ErrorLNilPointerOccured);
    const std::string name = Query->GetFirstFieldName();
    if (!LeftOperand) throw EACRException(10850, ErrorLErrorParsingSubqueryWith);
    const TACRVariant& v = LeftOperand->GetDataValue();
    const vcl::Variant key = v.GetIsNull() ? vcl::Variant::Null() : v.GetDataAsVariant();
    bool found = Query->Locate(name, key);
    if (IsNot) found = !found;
    SetLogicalValue(Value, found);
    return Value;
}

TACRVariant& TACRExprNodeSubQueryExists::GetDataValue() {
    if (Evaluated) return Value;
    OpenOnce();
    try {
        const bool empty = Query->Eof();
        SetLogicalValue(Value, IsNot ? empty : !empty);
        Query->Close();
    } catch (...) {
        Query.reset();
        throw;
    }
    Query.reset();
    return Value;
}
