// The node base, constants, fields, comparisons, logical operators and predicates, ISNULL,
// arithmetic and CAST.
//
// A node reads its children's values by reference (each child owns its value) and builds
// its own value in a copy, so a node's value never points into a child's buffer and stays
// valid until the node itself is evaluated again.
#include <algorithm>
#include <mutex>

#include "Collation.h"
#include "VODConst.h"
#include "VODConverts.h"
#include "VODCursor.h"
#include "VODExcept.h"
#include "VODExpressionNodes.h"
#include "VODExpressionValues.h"

// ---- Shared helpers ----

void SetLogicalValue(TACRVariant& value, bool truth) {
    // Clearing first gives the value its logical type, and the flag is then stored as 0xFFFF or 0.
    // IsTrue tests for non-zero, so readers must not compare with 1.
    value.Clear(bftLogical);
    value.SetDataAsBoolean(truth ? 0xFFFF : 0);
}

TACRBaseFieldType StorageType(TACRAdvancedFieldType type) { return AdvancedFieldTypeToBaseFieldType(type); }

// Throws without fail, which lets a default branch call it without a break. Each caller passes its
// own code, so the error tells which kind of node met the operator.
[[noreturn]] void RaiseUnknownOperator(std::int32_t code, TACRDataOperator op) {
    throw EACRException(code, ErrorLUnknownOperator, {GetOperatorName(op)});
}

// Feeds the text of the unknown-operator error. An operator without a case here, such as doMOD, is
// reported as "unknown".
std::string GetOperatorName(TACRDataOperator op) {
    switch (op) {
        case doEQ: return "=";
        case doNE: return "<>";
        case doGT: return ">";
        case doLT: return "<";
        case doGE: return ">=";
        case doLE: return "<=";
        case doNOT: return "NOT";
        case doAND: return "AND";
        case doOR: return "OR";
        case doLIKE: return "LIKE";
        case doNOTLIKE: return "NOT LIKE";
        case doISNULLFUNCTION: return "ISNULL";
        case doISNULL: return "IS NULL";
        case doISNOTNULL: return "IS NOT NULL";
        case doADD: return "+";
        case doSUB: return "-";
        case doMUL: return "*";
        case doDIV: return "/";
        case doCONCAT: return "||";
        case doUPPER: return "UPPER";
        case doLOWER: return "LOWER";
        case doTRIM: return "TRIM";
        case doLTRIM: return "LTRIM";
        case doRTRIM: return "RTRIM";
        case doSUM: return "SUM";
        case doAVG: return "AVG";
        case doMIN: return "MIN";
        case doMAX: return "MAX";
        case doCOUNT: return "COUNT";
        case doCOUNTALL: return "COUNT(*)";
        default: return "unknown";
    }
}

// ---- Services ----

namespace {

// DISTINCT values kept sorted in memory; equal means equal with case, nulls equal.
class TMemoryDistinctValues : public TACRDistinctValues {
public:
    // Returns true only for the first of equal values: adding 3, 1, 3 returns true, true, false
    // and leaves 1, 3 in the list.
    bool AddIfNew(const TACRVariant& value) override {
        // The three false arguments are strict nulls, case-insensitive and partial compare, in the
        // order TACRExprNodeComparison passes them. The equality test below must use the same
        // settings, or the search could stop at a place where the equal item is not found.
        auto lower = [](const std::unique_ptr<TACRVariant>& item, const TACRVariant& v) {
            return item->Compare(v, false, false, false) == cmprLower;
        };
        const auto place = std::lower_bound(values_.begin(), values_.end(), value, lower);
        // The search yields the first item not lower than the value, so this is the only item that
        // has to be tested for equality.
        if (place != values_.end() && (*place)->Compare(value, false, false, false) == cmprEqual) return false;
        auto copy = std::make_unique<TACRVariant>();
        // The caller's variant is usually a node's value, which the next evaluation overwrites, so
        // the list keeps its own copy.
        copy->Assign(value, true);
        // Inserting at the found place keeps the list sorted, which the next binary search relies
        // on.
        values_.insert(place, std::move(copy));
        return true;
    }

private:
    // Holding pointers means an insertion in the middle shifts pointers and leaves the variants
    // themselves where they are.
    std::vector<std::unique_ptr<TACRVariant>> values_;
};

// Guards the pointer only, not the object it points to.
std::mutex servicesLock;
TACRExpressionServices* services = nullptr;

}  // namespace

// Both arguments go unused, since the in-memory list compares variants whatever their declared
// type.
std::unique_ptr<TACRDistinctValues> TACRExpressionServices::CreateDistinctValues(TACRAdvancedFieldType, std::int32_t) {
    return CreateDefaultDistinctValues();
}

std::unique_ptr<TACRDistinctValues> TACRExpressionServices::CreateDefaultDistinctValues() {
    return std::make_unique<TMemoryDistinctValues>();
}

// Takes no ownership: the previous object is not deleted, and the new one must live as long as
// anything may still use it.
void SetExpressionServices(TACRExpressionServices* newServices) {
    std::lock_guard<std::mutex> guard(servicesLock);
    services = newServices;
}

// The lock is released on return, so a caller may go on using the object after another thread has
// set a new one. Replacing the services therefore does not mean the old object can be freed at
// once.
TACRExpressionServices* GetExpressionServices() {
    std::lock_guard<std::mutex> guard(servicesLock);
    return services;
}

// ---- Base ----

TACRExprNode::TACRExprNode(bool caseInsensitive, bool partialCompare)
    : CaseInsensitive(caseInsensitive), PartialCompare(partialCompare) {}

TACRExprNode::TACRExprNode(TACRDataOperator op, bool caseInsensitive, bool partialCompare)
    : Operator(op), CaseInsensitive(caseInsensitive), PartialCompare(partialCompare) {}

TACRExprNode::TACRExprNode(TACRDataOperator op, TACRExprNode* child, bool caseInsensitive, bool partialCompare)
    : TACRExprNode(op, caseInsensitive, partialCompare) {
    AddChild(child);
}

TACRExprNode::TACRExprNode(TACRDataOperator op, TACRExprNode* child1, TACRExprNode* child2, bool caseInsensitive,
                           bool partialCompare)
    : TACRExprNode(op, caseInsensitive, partialCompare) {
    // The order of the children is the order of the operands: the evaluation methods read the left
    // side from index 0 and the right side from index 1.
    AddChild(child1);
    AddChild(child2);
}

TACRExprNode::TACRExprNode(TACRDataOperator op, TACRExprNode* child1, TACRExprNode* child2, TACRExprNode* child3,
                           bool caseInsensitive, bool partialCompare)
    : TACRExprNode(op, caseInsensitive, partialCompare) {
    // For BETWEEN the three children are the tested value, the low bound and the high bound, in
    // that order.
    AddChild(child1);
    AddChild(child2);
    AddChild(child3);
}

TACRExprNode::~TACRExprNode() = default;

// The node takes ownership of the pointer, so one child must not be given to two parents or
// deleted by the caller. It must not be null either, as the tree walks below call through each
// child without a test.
void TACRExprNode::AddChild(TACRExprNode* child) { Children.emplace_back(child); }

void TACRExprNode::PatchWideStrings() {
    for (auto& child : Children) child->PatchWideStrings();
}

// With no children all_of gives true, so a leaf that keeps this version never stops its parent
// from being linked.
bool TACRExprNode::IsExprNodeCanBeLinkedToSourceTable(TACRExprFieldSource* aoTable) {
    return std::all_of(Children.begin(), Children.end(),
                       [&](const auto& child) { return child->IsExprNodeCanBeLinkedToSourceTable(aoTable); });
}

// With no children any_of gives false, the opposite of the all_of checks: a leaf counts only if it
// overrides the method, as the field node does.
bool TACRExprNode::IsNodeFieldChildrenLinkedToAOExists(TACRExprFieldSource* ao) {
    return std::any_of(Children.begin(), Children.end(),
                       [&](const auto& child) { return child->IsNodeFieldChildrenLinkedToAOExists(ao); });
}

bool TACRExprNode::IsAggregated() {
    return std::any_of(Children.begin(), Children.end(), [](const auto& child) { return child->IsAggregated(); });
}

bool TACRExprNode::IsCountAll() {
    return std::any_of(Children.begin(), Children.end(), [](const auto& child) { return child->IsCountAll(); });
}

void TACRExprNode::Init() {
    for (auto& child : Children) child->Init();
}

// The base node keeps no running state and only hands the count down, so that aggregates deeper in
// the tree receive it.
void TACRExprNode::Accumulate(std::int32_t count) {
    for (auto& child : Children) child->Accumulate(count);
}

void TACRExprNode::AssignAO(TACRExprFieldSource* ao) {
    for (auto& child : Children) child->AssignAO(ao);
}

void TACRExprNode::AssignCursor(TACRCursor* cursor) {
    for (auto& child : Children) child->AssignCursor(cursor);
}

void TACRExprNode::AssignCursorBuffer(std::uint8_t* recordBuffer) {
    for (auto& child : Children) child->AssignCursorBuffer(recordBuffer);
}

// Folds the children's types from left to right into one common type. A node without children ends
// with aftUnknown and throws, so leaves need their own version.
TACRAdvancedFieldType TACRExprNode::GetDataType() {
    TACRAdvancedFieldType type = aftUnknown;
    for (std::size_t i = 0; i < Children.size(); ++i) {
        const TACRAdvancedFieldType childType = Children[i]->GetDataType();
        // The first child's type is taken as it is, which keeps the initial aftUnknown out of the
        // common type.
        type = i == 0 ? childType : GetCommonDataType(type, childType);
    }
    if (type == aftUnknown) throw EACRException(30283, ErrorGCannotDetermineExpression);
    return type;
}

namespace {

// The declared size of HEX by the type of its argument, without the prefix.
std::int32_t HexSize(TACRAdvancedFieldType type, std::int32_t childSize) {
    // Integer types need two digits a byte plus one: 3 for one byte, 5 for two, 9 for four, 17 for
    // eight.
    switch (type) {
        case aftChar:
        case aftString:
        case aftWideString:
        case aftMemo:
        case aftFormattedMemo:
        // A text argument of size 10 gives 22. When the size is not known, 1024 is used instead.
        case aftWideMemo: return childSize > 0 ? 2 * childSize + 2 : 1024;
        case aftShortint:
        case aftByte:
        case aftAutoIncShortint:
        case aftAutoIncByte: return 3;
        case aftSmallint:
        case aftWord:
        case aftAutoIncSmallint:
        case aftAutoIncWord: return 5;
        case aftInteger:
        case aftCardinal:
        case aftAutoInc:
        case aftAutoIncInteger:
        case aftAutoIncCardinal: return 9;
        case aftLargeint:
        case aftAutoIncLargeint: return 17;
        default: return 0;
    }
}

}  // namespace

std::int32_t TACRExprNode::GetDataSize() {
    const TACRBaseFieldType storage = StorageType(GetDataType());
    // Only text results have a declared size, and for other types 0 is the regular answer.
    if (!IsStringFieldType(storage)) return 0;
    switch (Operator) {
        case doADD:
        case doCONCAT:
        case doMIN:
        case doMAX:
        // CAST has a single child, so the sum is just that child's contribution.
        case doCAST: return ConcatenationSize(*this, storage);
        case doHEX: {
            if (Children.empty()) return 0;
            std::int32_t size = HexSize(Children[0]->GetDataType(), Children[0]->GetDataSize());
            // Reads the format from the child's stored Value without evaluating it. A constant has
            // its value from construction on, but a computed format is seen here only after the
            // child has been evaluated.
            if (Children.size() > 1 && !Children[1]->Value.GetIsNull()) {
                const std::int32_t format = Children[1]->Value.GetDataAsSignedInt32();
                if (format == ahexfDollar) size += 1;
                if (format == ahexfCStyle) size += 2;
            }
            return size;
        }
        default: return 0;
    }
}

std::int32_t ConcatenationSize(TACRExprNode& node, TACRBaseFieldType storage) {
    // Summing in 64 bits keeps large child sizes from overflowing before the result is capped at
    // INT32_MAX.
    std::int64_t sum = 0;
    for (auto& child : node.Children) {
        std::int32_t size = child->GetDataSize();
        // A varchar result counts 1024 for each child, whatever its size. Other text types use the
        // real size where there is one: children of size 10 and 0 give 10 + 1024 = 1034, but 2048
        // as varchar.
        if (IsVarcharFieldType(storage) || size <= 0) size = 1024;
        sum += size;
    }
    return static_cast<std::int32_t>(std::min<std::int64_t>(sum, INT32_MAX));
}

std::int32_t TACRExprNode::GetPrecision() { return 0; }

// An expression can be assigned to a source only if each field below it can be resolved there, and
// one foreign field is enough to refuse it.
bool TACRExprNode::CanBeAssigned(TACRExprFieldSource* ao) {
    return std::all_of(Children.begin(), Children.end(), [&](const auto& child) { return child->CanBeAssigned(ao); });
}

// Only a comparison of two fields can join two sources, so other nodes keep this answer.
bool TACRExprNode::IsJoinCondition(TACRExprFieldSource*, TACRExprFieldSource*) { return false; }

void TACRExprNode::ReplacePseudonyms(const std::vector<TACRExprPseudonym>& items) {
    for (auto& child : Children) child->ReplacePseudonyms(items);
}

void TACRExprNode::GetAllNodeFieldNames(std::vector<std::string>& names) {
    for (auto& child : Children) child->GetAllNodeFieldNames(names);
}

void TACRExprNode::ExtractAllParameterNodes(std::vector<TACRExprNode*>& nodes) {
    for (auto& child : Children) child->ExtractAllParameterNodes(nodes);
}

// ---- Constants ----

TACRExprNodeConst::TACRExprNodeConst(const TACRVariant& value) : TACRExprNode(true, false) { SetDataValue(value); }

void TACRExprNodeConst::SetDataValue(const TACRVariant& v) { Value.Assign(v, true); }

// The type follows the value held at the moment, so it can change when SetDataValue stores another
// one.
TACRAdvancedFieldType TACRExprNodeConst::GetDataType() { return BaseFieldTypeToAdvancedFieldType(Value.GetDataType()); }

std::int32_t TACRExprNodeConst::GetDataSize() {
    if (Value.GetIsNull() || !Value.IsStringDataType()) return 0;
    // Takes off the terminator, two bytes for wide text and one for narrow. A narrow value of 4
    // bytes reports 3 and a wide one of 8 bytes reports 6, so the size is in bytes, not
    // characters.
    return Value.GetDataSize() - (Value.IsWideStringDataType() ? 2 : 1);
}

// The list receives plain pointers to nodes the tree still owns, so they are valid only while the
// tree lives.
void TACRExprNodeConst::ExtractAllParameterNodes(std::vector<TACRExprNode*>& nodes) {
    if (IsParameter) nodes.push_back(this);
}

// ---- Fields ----

TACRExprNodeField::TACRExprNodeField(TACRCursor* cursor, const std::string& tableName, const std::string& fieldName)
    : TACRExprNode(true, false), TableName(tableName), FieldName(fieldName) {
    // Without a cursor the node stays unbound, and AssignAO or AssignCursor must be called before
    // it can be evaluated.
    if (cursor) AssignCursor(cursor);
}

// Returns how many columns of the source fit the name: 0 is not found, 1 is a clear match, more is
// ambiguous.
std::int32_t TACRExprNodeField::MatchingFields(TACRExprFieldSource* ao, bool unhide, bool noUnhide,
                                               std::int32_t* first) {
    std::vector<std::int32_t> numbers;
    ao->FieldExists(FieldName, TableName, unhide, numbers, noUnhide);
    // Written only when there is a match, so the caller has to set its own starting value.
    if (first && !numbers.empty()) *first = numbers.front();
    return static_cast<std::int32_t>(numbers.size());
}

bool TACRExprNodeField::IsExprNodeCanBeLinkedToSourceTable(TACRExprFieldSource* aoTable) {
    // Compares with the source bound by AssignAO, so the answer is false until that call has been
    // made.
    return aoTable && aoTable == AO && aoTable->IsSourceFieldExists(FieldName);
}

bool TACRExprNodeField::IsNodeFieldChildrenLinkedToAOExists(TACRExprFieldSource* ao) { return CanBeAssigned(ao); }

// Exactly one match is required, so a name that fits two columns of the source is refused as well.
bool TACRExprNodeField::CanBeAssigned(TACRExprFieldSource* ao) { return ao && MatchingFields(ao, false, false) == 1; }

void TACRExprNodeField::AssignAO(TACRExprFieldSource* ao) {
    // GetDataValue picks its source by RecordBuffer, so a buffer left from an earlier cursor would
    // keep the node reading that cursor instead of the new source.
    Cursor = nullptr;
    RecordBuffer = nullptr;
    AO = ao;
    // A null source is accepted and simply unbinds the node. Evaluating it afterwards raises error
    // 30196.
    if (!ao) return;
    std::int32_t number = -1;
    if (MatchingFields(ao, true, true, &number) != 1)
        throw EACRException(30197, ErrorLFieldNotFound, {TableName + "." + FieldName});
    FieldNo = number;
    AdvancedType = ao->GetFieldType(FieldNo);
    BaseType = StorageType(AdvancedType);
    DataSize = ao->GetFieldSize(FieldNo);
    Precision = ao->GetFieldPrecision(FieldNo);
}

void TACRExprNodeField::AssignCursor(TACRCursor* cursor) {
    if (!cursor) throw EACRException(30202, ErrorGValueIsNull);
    // A node is bound to a source or to a cursor, not both, so binding to one drops the other.
    AO = nullptr;
    Cursor = cursor;
    // The full field list is searched first. A name known only among the visible fields is then
    // translated through FieldNoReference, because FieldNo must index FieldDefs, which the record
    // buffer and the null flags go by.
    std::int32_t number = cursor->FieldDefs.GetDefNumberByName(FieldName);
    if (number < 0) {
        const std::int32_t visible = cursor->VisibleFieldDefs.GetDefNumberByName(FieldName);
        if (visible >= 0) number = cursor->VisibleFieldDefs.GetDef(visible)->FieldNoReference;
    }
    // Catches both a name found in neither list and a reference that points outside FieldDefs.
    if (number < 0 || number >= cursor->FieldDefs.GetCount())
        throw EACRException(30115, ErrorLFieldNotFound, {FieldName});
    FieldNo = number;
    const TACRFieldDef* def = cursor->FieldDefs.GetDef(number);
    AdvancedType = def->AdvancedFieldType;
    BaseType = def->BaseFieldType;
    DataSize = def->Size;
    // Only the pointer is copied. When rows come in another buffer, AssignCursorBuffer has to be
    // called with it, or the node goes on reading the old one.
    AssignCursorBuffer(cursor->CurrentRecordBuffer);
}

void TACRExprNodeField::AssignCursorBuffer(std::uint8_t* recordBuffer) { RecordBuffer = recordBuffer; }

TACRVariant& TACRExprNodeField::GetDataValue() {
    // Read once per row: the value's block is used again for the next row's copy.
    Value.ClearKeepingBuffer(BaseType);
    // No buffer means the row comes from the bound source. A node bound to a cursor has no AO, so
    // for it a null buffer ends in the error below.
    if (!RecordBuffer) {
        if (!AO || FieldNo == -1) throw EACRException(30196, ErrorLDatasetAndAONotAssigned);
        AO->GetFieldValue(Value, FieldNo, true, true);
        return Value;
    }
    // The value was cleared above, so a null field is returned as a null of the field's type
    // without asking the cursor.
    if (CheckNullFlag(FieldNo, RecordBuffer)) return Value;
    if (!Cursor) throw EACRException(11300, ErrorLNilPointerOccured);
    // The cursor reads its current record buffer: point it at this node's buffer for the
    // one read, and put it back whatever happens.
    struct Restore {
        TACRCursor* cursor;
        std::uint8_t* saved;
        ~Restore() { cursor->CurrentRecordBuffer = saved; }
    } restore{Cursor, Cursor->CurrentRecordBuffer};
    // The old pointer is already saved in restore at this point, so this assignment must stay
    // after that declaration.
    Cursor->CurrentRecordBuffer = RecordBuffer;
    Cursor->GetFieldValue(Value, FieldNo, true, true);
    return Value;
}

TACRAdvancedFieldType TACRExprNodeField::GetDataType() {
    TACRAdvancedFieldType type = aftUnknown;
    // With a cursor the cached type is used, while a source is asked again on each call.
    if (Cursor) type = AdvancedType;
    else if (AO && FieldNo != -1) type = AO->GetFieldType(FieldNo);
    if (type == aftUnknown) throw EACRException(30284, ErrorGCannotDetermineExpression);
    return type;
}

void TACRExprNodeField::ReplacePseudonyms(const std::vector<TACRExprPseudonym>& items) {
    // A name qualified with a table refers to a real column, so it is never taken for a pseudonym.
    if (!TableName.empty()) return;
    const std::string name = os::UpperCase(FieldName);
    for (const TACRExprPseudonym& item : items) {
        // Names match without case and the first match wins. Pseudonyms of whole expressions are
        // skipped, since they cannot be written as a table and a column.
        if (!item.IsExpression && name == os::UpperCase(item.Pseudonym)) {
            // AssignAO and AssignCursor look up these names, so the replacement takes effect only
            // for bindings made after it.
            FieldName = item.ColumnName;
            TableName = item.TableName;
            return;
        }
    }
}

void TACRExprNodeField::GetAllNodeFieldNames(std::vector<std::string>& names) { names.push_back(FieldName); }

void TACRExprNodeField::FillItem(TACRExprPseudonym& item) const {
    // Fills only the table and column, and leaves the pseudonym and the expression flag to the
    // caller.
    item.TableName = TableName;
    item.ColumnName = FieldName;
}

// ---- Comparisons ----

TACRExprNodeComparison::TACRExprNodeComparison(TACRDataOperator op, TACRExprNode* left, TACRExprNode* right,
                                               bool strictNulls, bool caseInsensitive, bool partialCompare)
    : TACRExprNode(op, left, right, caseInsensitive, partialCompare), StrictNulls(strictNulls) {
    Value.Clear(bftLogical);
}

// Brings a wide constant down to varchar when it is compared with a narrow text field, once before
// evaluation instead of for each row.
void TACRExprNodeComparison::PatchWideStrings() {
    TACRExprNode::PatchWideStrings();
    if (Children.size() < 2) return;
    TACRExprNodeField* field = nullptr;
    TACRExprNodeConst* constant = nullptr;
    // Looks at both sides, so the constant may stand before or after the field.
    for (auto& child : Children) {
        if (auto* f = dynamic_cast<TACRExprNodeField*>(child.get())) field = f;
        if (auto* c = dynamic_cast<TACRExprNodeConst*>(child.get())) constant = c;
    }
    if (!field || !constant) return;
    // Throws for an unbound field, so the tree has to be bound to its cursor or source before it
    // is patched.
    const TACRAdvancedFieldType fieldType = field->GetDataType();
    if (IsStringFieldType(fieldType) && !IsWideStringFieldType(fieldType) && constant->Value.IsWideStringDataType()) {
        // A null has no data to cast, so it is given the new type by clearing.
        if (constant->Value.GetIsNull())
            constant->Value.Clear(bftVarchar);
        else
            constant->Value.Cast(bftVarchar);
    }
}

TACRVariant& TACRExprNodeComparison::GetDataValue() {
    const TACRVariant& left = Children.at(0)->GetDataValue();
    const TACRVariant& right = Children.at(1)->GetDataValue();
    // How nulls compare is decided inside Compare by StrictNulls. The switch below only turns its
    // outcome into true or false.
    const TACRCompareResult c = left.Compare(right, StrictNulls, CaseInsensitive, PartialCompare);
    bool truth = false;
    switch (Operator) {
        case doEQ: truth = c == cmprEqual; break;
        case doNE: truth = c != cmprEqual; break;
        case doGT: truth = c == cmprGreater; break;
        case doLT: truth = c == cmprLower; break;
        case doGE: truth = c == cmprEqual || c == cmprGreater; break;
        case doLE: truth = c == cmprEqual || c == cmprLower; break;
        default: RaiseUnknownOperator(30117, Operator);
    }
    SetLogicalValue(Value, truth);
    return Value;
}

// True only for an equality of two fields where each side belongs to a different source.
bool TACRExprNodeComparison::IsJoinCondition(TACRExprFieldSource* ao1, TACRExprFieldSource* ao2) {
    if (Operator != doEQ || Children.size() != 2) return false;
    auto* left = dynamic_cast<TACRExprNodeField*>(Children[0].get());
    auto* right = dynamic_cast<TACRExprNodeField*>(Children[1].get());
    if (!left || !right || !ao1 || !ao2) return false;
    auto matches = [](TACRExprNodeField* field, TACRExprFieldSource* ao) {
        std::vector<std::int32_t> numbers;
        ao->FieldExists(field->FieldName, field->TableName, true, numbers, false);
        return static_cast<std::int32_t>(numbers.size());
    };
    // The counts tell where each side is found. For a.id = b.id they are a1 = 1, a2 = 0, b1 = 0,
    // b2 = 1, which is a join. If both fields are in the first source, a1 equals b1 and it is not.
    const std::int32_t a1 = matches(left, ao1), a2 = matches(left, ao2);
    const std::int32_t b1 = matches(right, ao1), b2 = matches(right, ao2);
    // An unqualified name present in both sources gives a sum of 2, and an error is raised because
    // no side could be chosen for it.
    if (a1 + a2 > 1) throw EACRException(10404, ErrorLAmbiguousFieldReference, {left->FieldName});
    if (b1 + b2 > 1) throw EACRException(10405, ErrorLAmbiguousFieldReference, {right->FieldName});
    return a1 + a2 == 1 && b1 + b2 == 1 && a1 != b1;
}

// ---- Logical operators and predicates ----

namespace {

// Does not look at nulls, so callers test GetIsNull first.
bool IsTrue(const TACRVariant& v) { return v.GetDataAsBoolean() != 0; }

}  // namespace

TACRVariant& TACRExprNodeBoolean::GetDataValue() {
    // Leaves the value null, which stands for an unknown result. Each branch and helper below sets
    // it only when the answer is known.
    Value.Clear(bftLogical);
    switch (Operator) {
        case doNOT: {
            ChildValue.Assign(Children.at(0)->GetDataValue(), true);
            if (!ChildValue.GetIsNull()) SetLogicalValue(Value, !IsTrue(ChildValue));
            break;
        }
        case doAND:
        case doOR: {
            // AND stops at the first false, OR at the first true; a null on the way makes
            // the result null unless a later child decides it.
            const bool decisive = Operator == doOR;
            bool sawNull = false, decided = false;
            for (auto& child : Children) {
                const TACRVariant& v = child->GetDataValue();
                if (v.GetIsNull()) {
                    sawNull = true;
                } else if (IsTrue(v) == decisive) {
                    decided = true;
                    // Later children are not evaluated once the result is decided, so their Value
                    // may still be that of an earlier row.
                    break;
                }
            }
            // Examples for AND: null with false is false, null with true is null, true with true
            // is true. For OR, null with true is true and null with false is null.
            if (decided) SetLogicalValue(Value, decisive);
            else if (!sawNull) SetLogicalValue(Value, !decisive);
            break;
        }
        case doIN:
        // The helpers work out the positive form for both operators, and the negation is applied
        // once after the switch.
        case doNOTIN: bIn(); break;
        case doBETWEEN:
        case doNOTBETWEEN: Between(); break;
        case doLIKE:
        case doNOTLIKE: Like(); break;
        case doISNULL: SetLogicalValue(Value, Children.at(0)->GetDataValue().GetIsNull()); break;
        case doISNOTNULL: SetLogicalValue(Value, !Children.at(0)->GetDataValue().GetIsNull()); break;
        default: RaiseUnknownOperator(30116, Operator);
    }
    // Turns the positive answer round: 5 NOT BETWEEN 1 AND 3 is false from Between and becomes
    // true here. A null result stays null.
    if ((Operator == doNOTIN || Operator == doNOTBETWEEN || Operator == doNOTLIKE) && !Value.GetIsNull())
        SetLogicalValue(Value, !IsTrue(Value));
    return Value;
}

void TACRExprNodeBoolean::bIn() {
    const TACRVariant& v = Children.at(0)->GetDataValue();
    // A null on the left leaves the result null, and the list is not evaluated at all.
    if (v.GetIsNull()) return;
    bool found = false;
    // Stops at the first match, so the items after it are not evaluated. A null item counts as no
    // match.
    for (std::size_t i = 1; i < Children.size() && !found; ++i) {
        const TACRVariant& item = Children[i]->GetDataValue();
        found = !item.GetIsNull() && v.Compare(item, true, true, false) == cmprEqual;
    }
    SetLogicalValue(Value, found);
}

void TACRExprNodeBoolean::Between() {
    const TACRVariant& v = Children.at(0)->GetDataValue();
    const TACRVariant& low = Children.at(1)->GetDataValue();
    const TACRVariant& high = Children.at(2)->GetDataValue();
    // Any null among the three leaves the result null, as cleared by GetDataValue.
    if (v.GetIsNull() || low.GetIsNull() || high.GetIsNull()) return;
    const TACRCompareResult fromLow = v.Compare(low, true, true, false);
    const TACRCompareResult toHigh = v.Compare(high, true, true, false);
    // Both bounds are included: for 5 between 5 and 9 the comparisons give equal and lower, so it
    // is true. With the bounds swapped, 5 between 9 and 1 is false.
    SetLogicalValue(Value, (fromLow == cmprEqual || fromLow == cmprGreater) &&
                               (toHigh == cmprEqual || toHigh == cmprLower));
}

void TACRExprNodeBoolean::Like() {
    const TACRVariant& v = Children.at(0)->GetDataValue();
    const TACRVariant& pattern = Children.at(1)->GetDataValue();
    // Comes before the type check, so a null operand gives a null result even if its type is not
    // text.
    if (v.GetIsNull() || pattern.GetIsNull()) return;
    const TACRBaseFieldType common = GetCommonDataType(v.GetDataType(), pattern.GetDataType());
    if (!IsStringFieldType(common)) throw EACRException(30120, ErrorGNotStringArgumentInFunction, {"LIKE"});
    bool match;
    // The common type picks one matcher for both operands, so value and pattern are read in the
    // same width.
    if (IsWideStringFieldType(common))
        match = IsWideStrMatchPattern(v.GetDataAsWideString().c_str(), pattern.GetDataAsWideString().c_str(),
                                      CaseInsensitive);
    else
        match = IsStrMatchPattern(v.GetDataAsString().c_str(), pattern.GetDataAsString().c_str(), CaseInsensitive);
    SetLogicalValue(Value, match);
}

// ---- ISNULL ----

TACRExprNodeIsNullFunction::TACRExprNodeIsNullFunction(TACRDataOperator op, TACRExprNode* first,
                                                       TACRExprNode* second)
    : TACRExprNode(op, first, second, true, false) {}

TACRVariant& TACRExprNodeIsNullFunction::GetDataValue() {
    // With one argument the function is a plain test for null and returns a logical value.
    if (Children.size() == 1) {
        SetLogicalValue(Value, Children[0]->GetDataValue().GetIsNull());
        return Value;
    }
    Value.Assign(Children.at(0)->GetDataValue(), true);
    // When the first value is not null, the second is neither evaluated nor checked for its type.
    if (!Value.GetIsNull() || Children.size() < 2) return Value;
    // Finding a type walks the whole subtree, so both are looked up at the first null and kept for
    // later rows.
    if (FirstType == aftUnknown) {
        FirstType = Children[0]->GetDataType();
        SecondType = Children[1]->GetDataType();
    }
    // Equal types pass at once, and different ones only when both can be converted.
    if (FirstType != SecondType && !(IsConvertableFieldType(FirstType) && IsConvertableFieldType(SecondType)))
        throw EACRException(11600, ErrorLTypesMismatchesInSQLFunction,
                            {"ISNULL", static_cast<int>(FirstType), static_cast<int>(SecondType)});
    Value.Assign(Children[1]->GetDataValue(), true);
    // The replacement takes the storage type of the first argument, so rows with and without a
    // null give the same type.
    CastValue(Value, StorageType(FirstType));
    return Value;
}

TACRAdvancedFieldType TACRExprNodeIsNullFunction::GetDataType() {
    if (Children.size() == 1) return aftBoolean;
    if (Children.size() == 2) return TACRExprNode::GetDataType();
    // Unlike the base version, a wrong number of arguments gives aftUnknown here and does not
    // throw.
    return aftUnknown;
}

std::int32_t TACRExprNodeIsNullFunction::GetDataSize() {
    if (Children.size() != 2) return 0;
    // Either argument may become the result, so the larger size is needed: 10 and 20 give 20.
    return std::max(Children[0]->GetDataSize(), Children[1]->GetDataSize());
}

void CastValue(TACRVariant& value, TACRBaseFieldType type) {
    if (value.GetDataType() == type) return;
    // A null is cleared to the new type rather than cast, so it stays null but carries the type
    // the caller asked for.
    if (value.GetIsNull())
        value.Clear(type);
    else
        value.Cast(type);
}

// ---- Arithmetic ----

namespace {

// The operand at `i` in a copy the operation may change (MOD, POWER, ROUND cast theirs).
struct Operand {
    TACRVariant value;
    Operand(TACRExprNode& node, std::size_t i) { value.Assign(node.Children.at(i)->GetDataValue(), true); }
};

}  // namespace

TACRVariant& TACRExprNodeArithmetic::GetDataValue() {
    // Handled before the first operand is read, because RANDOM may have no children and at(0)
    // would then throw.
    if (Operator == doRANDOM) {
        if (Children.empty()) {
            Value.RandomData();
        } else {
            Operand range(*this, 0);
            if (range.value.GetIsNull()) Value.Clear(bftSignedInt32);
            else Value.RandomData(&range.value);
        }
        return Value;
    }
    // The first operand is copied and the operations then change the copy in place, so the child's
    // own value is left alone.
    Value.Assign(Children.at(0)->GetDataValue(), true);
    switch (Operator) {
        case doADD: {
            // With a text term the terms are joined as texts (wide when one is wide), a
            // null counting as empty text.
            bool text = Value.IsStringDataType(), wide = Value.IsWideStringDataType();
            // All terms are evaluated before any is added, because one text among them changes how
            // the whole list is joined: 1 + 2 + 'a' gives '12a', not '3a'.
            for (std::size_t i = 1; i < Children.size(); ++i) {
                const TACRVariant& term = Children[i]->GetDataValue();
                text = text || term.IsStringDataType();
                wide = wide || term.IsWideStringDataType();
            }
            if (text) {
                // The first term must be text before the others are added, or the first Add would
                // start from a number.
                MakeText(Value, wide);
                for (std::size_t i = 1; i < Children.size(); ++i) Value.Add(Children[i]->Value);
                break;
            }
            // A sum is null when any term is null, whichever side it stands on.
            for (std::size_t i = 1; i < Children.size(); ++i) {
                // Uses the value from the scan above. Evaluating the child again would repeat its
                // work, and a RANDOM term would yield a different number.
                const TACRVariant& term = Children[i]->Value;
                if (Value.GetIsNull() || term.GetIsNull()) {
                    Value.SetNull();
                    break;
                }
                Value.Add(term);
            }
            break;
        }
        case doSUB:
            // A single child is the unary minus.
            if (Children.size() == 1) Value.InvertValue();
            else Value.Sub(Children.at(1)->GetDataValue());
            break;
        case doMUL:
            for (std::size_t i = 1; i < Children.size(); ++i) Value.Mul(Children[i]->GetDataValue());
            break;
        case doDIV: Value.Division(Children.at(1)->GetDataValue()); break;
        case doABS: Value.AbsData(); break;
        case doCEILING: Value.CeilingData(); break;
        case doFLOOR: Value.FloorData(); break;
        case doMOD:
        case doPOWER: {
            Operand right(*this, 1);
            if (Value.GetIsNull() || right.value.GetIsNull()) {
                // The null gets the type the node declares, for example aftLargeint for MOD,
                // rather than the type of the first operand.
                Value.Clear(StorageType(GetDataType()));
                break;
            }
            if (Operator == doMOD) Value.ModData(right.value);
            else Value.PowerData(right.value);
            break;
        }
        case doROUND:
        case doTRUNCATE: {
            // Stays empty when there is no second argument, and the null pointer passed on below
            // then tells RoundData or TruncateData so. A digits argument that is present but null
            // makes the result null instead.
            std::unique_ptr<Operand> digits;
            if (Children.size() > 1) digits = std::make_unique<Operand>(*this, 1);
            if (Value.GetIsNull() || (digits && digits->value.GetIsNull())) {
                Value.Clear(StorageType(GetDataType()));
                break;
            }
            TACRVariant* n = digits ? &digits->value : nullptr;
            if (Operator == doROUND) Value.RoundData(n);
            else Value.TruncateData(n);
            break;
        }
        case doSIGN: Value.SignData(); break;
        case doBitwiseNOT: Value.NotData(); break;
        case doBitwiseAND: Value.AndData(Children.at(1)->GetDataValue()); break;
        case doBitwiseOR: Value.OrData(Children.at(1)->GetDataValue()); break;
        case doXOR: Value.XorData(Children.at(1)->GetDataValue()); break;
        case doSHL: Value.ShlData(Children.at(1)->GetDataValue()); break;
        case doSHR: Value.ShrData(Children.at(1)->GetDataValue()); break;
        case doHEX: {
            std::int32_t format = 0;
            if (Children.size() > 1) {
                const TACRVariant& f = Children[1]->GetDataValue();
                if (!f.GetIsNull()) format = f.GetDataAsSignedInt32();
            }
            // The number comes from the query, so it is brought into the enum's range before the
            // cast. A null or absent format stays 0.
            if (format < ahexfDefault || format > ahexfCStyle) format = ahexfDefault;
            Value.HexData(static_cast<TACRHexStringFormat>(format));
            break;
        }
        default: RaiseUnknownOperator(30121, Operator);
    }
    return Value;
}

TACRAdvancedFieldType TACRExprNodeArithmetic::GetDataType() {
    switch (Operator) {
        case doCEILING:
        case doFLOOR: return aftInteger;
        case doMOD: return aftLargeint;
        case doPOWER:
            // Only the base decides: an integer base gives aftLargeint, whatever the type of the
            // exponent.
            return !Children.empty() && IsIntegerFieldType(StorageType(Children[0]->GetDataType())) ? aftLargeint
                                                                                                     : aftExtended;
        case doRANDOM: return Children.empty() ? aftExtended : aftInteger;
        case doROUND:
        // Without a digits argument the result is a whole number. With one it may keep decimals,
        // so it is aftExtended even for 0 digits.
        case doTRUNCATE: return Children.size() > 1 ? aftExtended : aftLargeint;
        case doHEX: return aftChar;
        default: return TACRExprNode::GetDataType();
    }
}

void MakeText(TACRVariant& value, bool wide) {
    const TACRBaseFieldType text = wide ? bftWideVarchar : bftVarchar;
    // Clearing gives the null its text type. Text that already has the wanted width is left as it
    // is, and anything else is cast.
    if (value.GetIsNull()) value.Clear(text);
    else if (!value.IsStringDataType() || value.IsWideStringDataType() != wide) value.Cast(text);
}

// ---- CAST ----

TACRExprNodeCast::TACRExprNodeCast(TACRExprNode* child, TACRAdvancedFieldType targetType)
    : TACRExprNode(doCAST, child, true, false), TargetType(targetType) {}

TACRVariant& TACRExprNodeCast::GetDataValue() {
    // The cast works in place, so it is done on a copy to keep the child's value in its own type.
    Value.Assign(Children.at(0)->GetDataValue(), true);
    CastValue(Value, StorageType(TargetType));
    return Value;
}
