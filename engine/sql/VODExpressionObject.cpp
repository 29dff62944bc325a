// The expression object's entry points, evaluation and condition splitting; the parse
// rules are in VODExpressionGrammar.cpp.
//
// A filter, Locate or key condition bound to a cursor compares a column with a constant of
// another kind (a text against a number or date column) in the column's type, the type the
// index key buffer of an index range holds, so that a result never depends on whether a
// filter or an index range answers the comparison.
#include <algorithm>
#include <cctype>

#include "VODConst.h"
#include "VODConverts.h"
#include "VODCursor.h"
#include "VODExcept.h"
#include "VODExpressionObject.h"
#include "VODExpressionValues.h"
#include "VODConstraints.h"
#include "VODMetadata.h"
#include "VODScanConditions.h"

namespace {

// Compares the exact dynamic type, so a node of a class derived from TACRExprNodeConst is refused
// here, while IsConst below accepts it through dynamic_cast. A null node gives false.
bool IsExactConst(const TACRExprNode* node) { return node && typeid(*node) == typeid(TACRExprNodeConst); }

// Works byte by byte. The cast to unsigned char is needed because std::toupper is undefined for
// negative values, which a signed char holds for bytes above 127.
std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

TACRExprNodeComparison* AsComparison(TACRExprNode* node) { return dynamic_cast<TACRExprNodeComparison*>(node); }

// The operator and the class are both checked, because callers go on to add operands to the node
// or to take its children apart as separate AND parts.
bool IsAndNode(const TACRExprNode* node) {
    return node && node->Operator == doAND && dynamic_cast<const TACRExprNodeBoolean*>(node) != nullptr;
}

// The field and constant operands of a comparison (for each kind the second child when
// both are of that kind), or null.
void ComparisonOperands(TACRExprNode& comparison, TACRExprNodeField*& field, TACRExprNode*& constant,
                        bool& fieldOnRight) {
    field = nullptr;
    constant = nullptr;
    fieldOnRight = false;
    // With any other number of operands both results stay null, which callers read as "not a
    // column against a constant".
    if (comparison.ChildCount() != 2) return;
    for (std::int32_t i = 0; i < 2; ++i) {
        TACRExprNode* child = comparison.Child(i);
        if (auto* f = dynamic_cast<TACRExprNodeField*>(child)) {
            field = f;
            fieldOnRight = i == 1;
        } else if (IsExactConst(child)) {
            constant = child;
        }
    }
}

// Makes every comparison of a bound column with a text constant compare in the column's
// type (see the file comment). A text that does not convert raises the conversion error.
void ConstantsInColumnTypes(TACRExprNode* node) {
    if (!node) return;
    // Children come first, so comparisons nested under AND, OR or other nodes are reached at any
    // depth.
    for (std::int32_t i = 0; i < node->ChildCount(); ++i) ConstantsInColumnTypes(node->Child(i));
    if (!AsComparison(node)) return;
    TACRExprNodeField* field;
    TACRExprNode* constant;
    bool right;
    ComparisonOperands(*node, field, constant, right);
    // A column without a cursor has no settled type yet. It is passed over here, and AssignCursor
    // runs this walk again once the binding is made.
    if (!field || !constant || !field->Cursor || field->BaseType == bftUnknown) return;
    TACRVariant& v = constant->Value;
    // Once a text has been cast to a number or date it is no longer a string, so a second walk
    // over the same tree leaves it alone. Nulls have nothing to convert.
    if (v.GetIsNull() || !v.IsStringDataType() || v.IsBlobDataType()) return;
    if (IsStringFieldType(field->BaseType) || IsBLOBFieldType(field->BaseType) || IsBytesFieldType(field->BaseType))
        return;
    // The cast changes the constant inside the tree. For an Integer column the text '12' becomes
    // the number 12, and later evaluation and index keys both start from that number.
    v.Cast(field->BaseType);
}

}  // namespace

// ---- Construction ----

TACRSQLExpression::TACRSQLExpression(TACRExprNode* root) : Root(root) {}

// The expression owns its tree through the raw pointer Root, so code that moves the tree elsewhere
// must set Root to null first, or the nodes are deleted twice.
TACRSQLExpression::~TACRSQLExpression() { Clear(); }

void TACRSQLExpression::Clear() {
    delete Root;
    Root = nullptr;
}

// The old tree is deleted before the new one is taken over, so the new root must not be a node
// that still belongs to the old tree.
void TACRSQLExpression::SetRoot(TACRExprNodePtr root) {
    Clear();
    Root = root.release();
}

void TACRSQLExpression::Assign(const TACRSQLExpression& other) {
    Root = other.Root;
    Lexer = other.Lexer;
    CaseInsensitive = other.CaseInsensitive;
    PartialCompare = other.PartialCompare;
    StrictNulls = other.StrictNulls;
    if (other.Params) {
        // The parameter values are copied into a set owned by this object, and Params points at
        // that set, so the copy does not depend on the lifetime of the other expression's
        // parameters. An existing set is reused.
        if (!ownParams_) ownParams_ = std::make_unique<vcl::TParams>();
        ownParams_->AssignValues(*other.Params);
        Params = ownParams_.get();
    } else {
        ownParams_.reset();
        Params = nullptr;
    }
}

// A part given back by the search layer joins the condition as one more AND operand; when
// the root is no AND (the search took all other operands), a new AND holds both, so that no
// part becomes a stray third operand of a comparison.
void TACRSQLExpression::AddNode(TACRExprNode* Node) {
    // The tree takes ownership of Node. With Root «a = 1» and Node «b > 2» the last branch builds
    // «a = 1 AND b > 2»; a third part is then added to that same AND.
    if (!Root) Root = Node;
    else if (IsAndNode(Root)) Root->AddChild(Node);
    else Root = new TACRExprNodeBoolean(doAND, Root, Node, false, false);
}

// ---- Entry points ----

void TACRSQLExpression::ParseForBooleanExpression(TACRLexer* lexer) {
    Clear();
    Lexer = lexer;
    // The current token is loaded into Token before parsing starts, and its line and column also
    // serve the error raised when there is none.
    if (!Lexer->GetCurrentToken(Token))
        throw EACRException(30118, ErrorLUnexpectedEndOfSQLCommand, {Token.LineNo, Token.ColumnNo});
    Root = ParseSearchCondition().release();
    // Index extraction, push-down and join extraction look at Root's direct children and no
    // deeper, so operands of nested ANDs are lifted before anyone splits the condition.
    MoveAndNodesToRoot();
    // Without a cursor the columns have no types to convert to, so this step is left to
    // AssignCursor.
    if (Cursor && Root) {
        Root->PatchWideStrings();
        ConstantsInColumnTypes(Root);
    }
}

void TACRSQLExpression::ParseForValueExpression(TACRLexer* lexer) {
    Lexer = lexer;
    if (!Lexer->GetCurrentToken(Token))
        throw EACRException(30136, ErrorLUnexpectedEndOfSQLCommand, {Token.LineNo, Token.ColumnNo});
    // The argument is evaluated before SetRoot runs, so if the parse throws, the former tree is
    // still in place.
    SetRoot(ParseValueExpression());
}

void TACRSQLExpression::ParseForFilter(TACRCursor* cursor, const std::string& text, bool caseInsensitive,
                                       bool partialCompare) {
    // Cursor has to be set before the parse, since ParseForBooleanExpression tests it to decide
    // whether text constants are converted.
    Cursor = cursor;
    CaseInsensitive = caseInsensitive;
    PartialCompare = partialCompare;
    // The lexer lives on the stack of this method, so the Lexer member must be reset on the normal
    // path and on the error path, or it would point at a dead object.
    TACRLexer lexer(text, nullptr);
    try {
        if (!lexer.GetNextCommand()) throw EACRException(30119, ErrorLBlankSQLCommand);
        ParseForBooleanExpression(&lexer);
        // Tokens left after the condition would change nothing silently: refuse them.
        if (!Kind(tktNone)) {
            Clear();
            throw EACRException(30111, ErrorLUnexpectedTokenFoundAt, {Token.Text, Token.LineNo, Token.ColumnNo});
        }
    } catch (...) {
        // A failed filter leaves an empty expression, not a half-built tree; the caller still gets
        // the original exception.
        Lexer = nullptr;
        Clear();
        throw;
    }
    Lexer = nullptr;
}

// Builds «field = value» with the column on the left, so an index range made from it needs no
// mirrored operator. The caller owns the node returned.
TACRExprNode* TACRSQLExpression::KeyComparison(TACRCursor* cursor, const std::string& field,
                                               const TACRVariant& value, bool caseInsensitive, bool partial,
                                               bool strictNulls) {
    auto left = std::make_unique<TACRExprNodeField>(cursor, std::string(), field);
    auto right = std::make_unique<TACRExprNodeConst>(value);
    return new TACRExprNodeComparison(doEQ, left.release(), right.release(), strictNulls, caseInsensitive, partial);
}

// Joins key parts while some may have been skipped. A bare comparison becomes Root just for the
// last position, so a Root found here is an AND and can take another child. With three columns, a
// null in the second gives AND(c0, c2); nulls in the first two give plain c2; nulls in the last
// two give an AND with the single operand c0.
void TACRSQLExpression::AddKeyPart(TACRExprNode* c, std::int32_t i, std::int32_t count) {
    if (Root) Root->AddChild(c);
    else if (i == count - 1) Root = c;
    else Root = new TACRExprNodeBoolean(doAND, c, true, false);
}

// Builds the condition that finds the referenced row: values come from the current row of the
// referencing cursor, columns from the referenced table. Foreign key column i is paired with
// primary index column i, so both lists must be in the same order.
void TACRSQLExpression::PrepareForeignKeyCheck(TACRCursor* referencedCursor, TACRCursor* referencingCursor,
                                               TACRConstraintDefForeignKeyAction& foreignKey,
                                               TACRIndexDef& primaryIndex) {
    Clear();
    Cursor = referencedCursor;
    StrictNulls = CaseInsensitive = PartialCompare = false;
    const auto count = static_cast<std::int32_t>(foreignKey.Columns.size());
    for (std::int32_t i = 0; i < count; ++i) {
        // The referencing column is looked up by its object id, not by its name.
        const std::int32_t no = referencingCursor->FieldDefs.GetDefNumberByObjectId(
            foreignKey.Columns[static_cast<std::size_t>(i)].ObjectId);
        TACRVariant v;
        referencingCursor->GetFieldValue(v, no, true, true);
        // A null part adds no condition. When all parts are null Root stays null, and GetResult
        // raises an error on such an expression, so callers must handle the empty case.
        if (v.GetIsNull()) continue;
        AddKeyPart(KeyComparison(referencedCursor, primaryIndex.GetIndexColumn(i).FieldName, v, false, false), i,
                   count);
    }
    if (Root) Root->PatchWideStrings();
}

// The reverse of PrepareForeignKeyCheck: values come from the referenced row and the condition
// selects the rows that refer to it.
void TACRSQLExpression::PrepareForeignKeyActionFilter(TACRCursor* referencingCursor, TACRCursor* referencedCursor,
                                                      TACRConstraintDefForeignKeyAction& foreignKeyAction,
                                                      TACRIndexDef& primaryIndex) {
    Clear();
    Cursor = referencingCursor;
    // StrictNulls is set before the loop because it decides both whether a null part is kept and
    // how the comparison node is built.
    StrictNulls = foreignKeyAction.MatchType == cfkmtPartial;
    CaseInsensitive = PartialCompare = false;
    const auto count = static_cast<std::int32_t>(foreignKeyAction.Columns.size());
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t no =
            referencedCursor->FieldDefs.GetDefNumberByName(primaryIndex.GetIndexColumn(i).FieldName);
        TACRVariant v;
        referencedCursor->GetFieldValue(v, no, true, true);
        // Under a partial match a null key value stays in the condition as a strict-null
        // comparison; under the other match types the column is left out.
        if (v.GetIsNull() && !StrictNulls) continue;
        AddKeyPart(KeyComparison(referencingCursor, foreignKeyAction.Columns[static_cast<std::size_t>(i)].Name.str(),
                                 v, false, false, StrictNulls),
                   i, count);
    }
    if (Root) Root->PatchWideStrings();
}

void TACRSQLExpression::ParseForLocate(TACRCursor* cursor, const std::string& keyFields,
                                       const vcl::Variant& keyValues, bool caseInsensitive, bool partialKey) {
    Clear();
    Cursor = cursor;
    StrictNulls = false;
    std::vector<std::string> names;
    FillFieldNames(names, keyFields);
    // A value that is not an array counts as one key value, so a plain value and an array of one
    // element give the same condition.
    const std::int32_t n = keyValues.IsArray() ? keyValues.ArrayCount() : 1;
    // Checked before any node is built: «A;B» with a single value raises the error with the counts
    // 2 and 1.
    if (static_cast<std::int32_t>(names.size()) != n)
        throw EACRException(30112, ErrorGCountOfFieldNamesNotEqual, {static_cast<std::int32_t>(names.size()), n});
    auto value = [&](std::int32_t i) {
        auto v = std::make_unique<TACRVariant>();
        v->SetDataAsVariant(keyValues.IsArray() ? keyValues[i] : keyValues);
        return v;
    };
    // A single key becomes a bare comparison; several are joined under one AND in the order of the
    // field names.
    if (n == 1) {
        Root = KeyComparison(cursor, names[0], *value(0), caseInsensitive, partialKey);
    } else {
        auto root = std::make_unique<TACRExprNodeBoolean>(doAND, true, false);
        for (std::int32_t i = 0; i < n; ++i)
            root->AddChild(KeyComparison(cursor, names[static_cast<std::size_t>(i)], *value(i), caseInsensitive,
                                         partialKey));
        Root = root.release();
    }
    // Key values given as text are converted as in a filter, so Locate raises the conversion error
    // for a text that does not fit a number or date column.
    if (Cursor) {
        Root->PatchWideStrings();
        ConstantsInColumnTypes(Root);
    }
}

// Splits at semicolons, trims blanks and control characters from both ends and uppercases each
// name: « id ; Name» gives ID and NAME. Empty text gives an empty list, a closing semicolon adds
// no name, and «A;;B» yields an empty name in the middle.
void FillFieldNames(std::vector<std::string>& list, const std::string& text) {
    list.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(';', start);
        const bool last = end == std::string::npos;
        if (last) end = text.size();
        std::string piece = text.substr(start, end - start);
        // The cast keeps bytes above 127 from turning negative and being trimmed as blanks.
        auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
        while (!piece.empty() && blank(piece.back())) piece.pop_back();
        std::size_t lead = 0;
        while (lead < piece.size() && blank(piece[lead])) ++lead;
        list.push_back(Upper(piece.substr(lead)));
        // For the last piece end is the text size, so start passes the size and the loop stops.
        start = end + 1;
    }
}

// ---- Evaluation and binding ----

TACRVariant* TACRSQLExpression::GetValue(bool keepNull) {
    // An empty expression gives a null pointer, so callers must test the result or know that Root
    // is set.
    if (!Root) return nullptr;
    TACRVariant& v = Root->GetDataValue();
    // A null result counts as false unless the caller asks to keep it. The false is written into
    // the node's own value, and the pointer returned refers to that value, not to a copy, so it
    // must not outlive the tree.
    if (v.GetIsNull() && !keepNull) SetLogicalValue(v, false);
    return &v;
}

// Root is checked first because GetValue would return a null pointer for an empty expression.
bool TACRSQLExpression::GetResult() {
    if (!Root) throw EACRException(30110, ErrorGValueIsNull);
    return GetValue(false)->GetDataAsBoolean() != 0;
}

bool TACRSQLExpression::IsAggregated() { return Root && Root->IsAggregated(); }
bool TACRSQLExpression::IsCountAll() { return Root && Root->IsCountAll(); }
// Looks at the root operator alone, so an expression that merely contains the count, such as one
// that adds 1 to it, gives false.
bool TACRSQLExpression::IsCountAllOnly() { return Root && Root->Operator == doCOUNTALL; }
void TACRSQLExpression::Init() {
    if (Root) Root->Init();
}
void TACRSQLExpression::Accumulate(std::int32_t count) {
    if (Root) Root->Accumulate(count);
}
void TACRSQLExpression::AssignAO(TACRExprFieldSource* ao) {
    if (!Root) return;
    Root->AssignAO(ao);
    Root->PatchWideStrings();
}
void TACRSQLExpression::AssignCursor(TACRCursor* cursor) {
    if (!Root) return;
    Root->AssignCursor(cursor);
    Root->PatchWideStrings();
    // Must follow the binding, since the conversion reads each column's cursor and base type.
    // Binding can therefore raise a conversion error.
    ConstantsInColumnTypes(Root);
}
void TACRSQLExpression::AssignCursorBuffer(std::uint8_t* buffer) {
    if (!Root) return;
    Root->AssignCursorBuffer(buffer);
    Root->PatchWideStrings();
}
TACRAdvancedFieldType TACRSQLExpression::GetDataType() { return Root ? Root->GetDataType() : aftUnknown; }
std::int32_t TACRSQLExpression::GetDataSize() { return Root ? Root->GetDataSize() : 0; }
std::int32_t TACRSQLExpression::GetPrecision() { return Root ? Root->GetPrecision() : 0; }
// IsExactConst gives false for a null Root, so Root->Value is read just when a node exists.
bool TACRSQLExpression::IsNullConst() const { return IsExactConst(Root) && Root->Value.GetIsNull(); }
bool TACRSQLExpression::IsField() const { return dynamic_cast<TACRExprNodeField*>(Root) != nullptr; }
bool TACRSQLExpression::IsConst() const { return dynamic_cast<TACRExprNodeConst*>(Root) != nullptr; }

void TACRSQLExpression::GetFieldInfo(std::string& tableName, std::string& fieldName) const {
    auto* field = dynamic_cast<TACRExprNodeField*>(Root);
    // An empty expression ends here too, because dynamic_cast of a null pointer gives null.
    if (!field) throw EACRException(30198, ErrorGNodeIsNotField);
    tableName = field->TableName;
    fieldName = field->FieldName;
}

void TACRSQLExpression::ReplacePseudonyms(const std::vector<TACRExprPseudonym>& items) {
    if (Root) Root->ReplacePseudonyms(items);
}
void TACRSQLExpression::ExtractAllParameterNodes(std::vector<TACRExprNode*>& nodes) {
    if (Root) Root->ExtractAllParameterNodes(nodes);
}
bool TACRSQLExpression::IsNodeFieldChildrenLinkedToAOExists(TACRExprFieldSource* ao) {
    return Root && Root->IsNodeFieldChildrenLinkedToAOExists(ao);
}

// ---- Condition splitting ----

void TACRSQLExpression::MoveAndNodesToRoot() {
    // Operands of a nested AND are appended at the end of Root's list, so their order changes:
    // AND(AND(a, b), c) becomes AND(c, a, b).
    if (!Root || Root->Operator != doAND) return;
    std::int32_t i = 0;
    while (i < Root->ChildCount() - 1) {
        TACRExprNode* child = Root->Child(i);
        if (child->Operator != doAND) {
            ++i;
            continue;
        }
        // The nested node is moved out before its slot is erased, which keeps it alive while its
        // operands are handed over. The index stays as it is, because the next child slides into
        // the freed place.
        TACRExprNodePtr nested = std::move(Root->Children[static_cast<std::size_t>(i)]);
        Root->Children.erase(Root->Children.begin() + i);
        for (auto& grandChild : nested->Children) Root->Children.push_back(std::move(grandChild));
        nested->Children.clear();
    }
}

namespace {

// The scan kind of `op` on the first index column (the field on the left).
TACRSearchCondition SearchConditionOf(TACRDataOperator op, bool descending) {
    // On a descending index larger values come first, so «Age > 20» covers the keys that stand
    // before 20 and becomes scLower. Operators without a single range give scNone.
    switch (op) {
        case doEQ: return scEqual;
        case doGT: return descending ? scLower : scGreater;
        case doLT: return descending ? scGreater : scLower;
        case doGE: return descending ? scLowerEqual : scGreaterEqual;
        case doLE: return descending ? scGreaterEqual : scLowerEqual;
        default: return scNone;
    }
}

// Swaps the direction for a constant on the left: «20 < Age» means «Age > 20». Equality reads the
// same both ways and is returned as it is.
TACRDataOperator Mirrored(TACRDataOperator op) {
    switch (op) {
        case doGT: return doLT;
        case doLT: return doGT;
        case doGE: return doLE;
        case doLE: return doGE;
        default: return op;
    }
}

// Whether `value` keeps its value when brought to `type`.
bool HoldsExactly(const TACRVariant& value, TACRBaseFieldType type) {
    // The cast is tried on a separate variant, so the constant in the tree keeps its value and
    // type.
    TACRVariant converted;
    converted.Assign(value, true);
    try {
        converted.Cast(type);
    } catch (const EACRException&) {
        // A value that the type refuses altogether counts as not held, so the condition stays with
        // the filter instead of failing the query.
        return false;
    }
    // The converted value is compared with the original, so a cast that rounds or cuts without
    // raising an error is noticed as well.
    return converted.Compare(value, false, false, false) == cmprEqual;
}

// Whether the first column of `index` is `field` and orders it as a comparison with the
// given case rule does.
bool IndexLeadsWith(TACRIndexDef& index, const TACRExprNodeField& field, bool caseInsensitive) {
    // Just the first index column matters, because the scan keys built below fill a single column.
    if (index.GetColumnCount() == 0) return false;
    TACRIndexColumn& column = index.GetIndexColumn(0);
    if (Upper(field.FieldName) != Upper(column.FieldName)) return false;
    // A text index sorted under another case rule would place keys differently from the comparison
    // and the range could miss rows. For columns of other types the case flag has no effect.
    return !IsStringFieldType(field.BaseType) || column.CaseInsensitive == caseInsensitive;
}

bool CanUseIndex(TACRExprNodeComparison& comparison, TACRIndexDef& index) {
    TACRExprNodeField* field;
    TACRExprNode* constant;
    bool right;
    ComparisonOperands(comparison, field, constant, right);
    if (!field || !constant || !IndexLeadsWith(index, *field, comparison.CaseInsensitive)) return false;
    // A partial comparison is left to the filter, since the key ranges here are built from whole
    // values.
    if (comparison.PartialCompare) return false;
    // A null constant matches nothing under a comparison range: only a filter answers it.
    if (constant->Value.GetIsNull()) return false;
    // A number that the column's type cannot hold exactly (20.5 for an Integer column)
    // would move the range's bound; the filter compares it exactly instead.
    if (constant->Value.IsNumericDataType() && IsNumericFieldType(field->BaseType) &&
        !HoldsExactly(constant->Value, field->BaseType))
        return false;
    // These are the five operators that SearchConditionOf maps to a scan kind; another one, such
    // as «not equal», would end up as scNone.
    const TACRDataOperator op = comparison.Operator;
    return op == doEQ || op == doGT || op == doLT || op == doGE || op == doLE;
}

// The column and the two bound constants of «column BETWEEN low AND high», or false.
bool BetweenOperands(TACRExprNode* node, TACRExprNodeField*& field, TACRExprNode*& low, TACRExprNode*& high) {
    // The class is checked along with the operator and the operand count. The output pointers may
    // be used just when the result is true, as field can be null otherwise.
    if (!node || node->Operator != doBETWEEN || node->ChildCount() != 3 ||
        !dynamic_cast<TACRExprNodeBoolean*>(node))
        return false;
    field = dynamic_cast<TACRExprNodeField*>(node->Child(0));
    low = node->Child(1);
    high = node->Child(2);
    return field && IsExactConst(low) && IsExactConst(high);
}

// Whether a key of `field` holding `bound` orders every value of the column as BETWEEN
// compares it with `bound`. BETWEEN compares its constants as they stand (no cast into the
// column's type), so only a number for a numeric column, held exactly, and a text that
// fits a text column qualify; a null bound is left to the filter, which rejects every row.
bool IsExactBetweenBound(const TACRExprNodeField& field, const TACRVariant& bound) {
    if (bound.GetIsNull()) return false;
    if (IsNumericFieldType(field.BaseType)) return bound.IsNumericDataType() && HoldsExactly(bound, field.BaseType);
    if (IsStringFieldType(field.BaseType) && !IsBLOBFieldType(field.BaseType))
        return bound.IsStringDataType() && !bound.IsBlobDataType() && bound.StrLen() <= field.DataSize;
    // Columns of other types, dates among them, are left to the filter.
    return false;
}

// BETWEEN compares texts without regard to case.
bool CanUseIndexForBetween(const TACRExprNodeField& field, const TACRVariant& low, const TACRVariant& high,
                           TACRIndexDef& index) {
    // Passing true means a text column needs a case-insensitive index, while a numeric column
    // accepts either kind. Both bounds must qualify, because the two conditions replace the whole
    // BETWEEN.
    return IndexLeadsWith(index, field, true) && IsExactBetweenBound(field, low) && IsExactBetweenBound(field, high);
}

// A key record buffer of `field`'s cursor holding `value` as the field; the caller owns it.
std::uint8_t* NewKeyBuffer(TACRExprNodeField& field, const TACRVariant& value) {
    // The buffer comes from the column's own cursor and must be freed through that same cursor. If
    // storing the value fails it is freed here, as the caller has not received it yet.
    std::uint8_t* key = field.Cursor->AllocateRecordBuffer();
    try {
        field.Cursor->SetFieldValue(value, field.FieldNo, true, key);
    } catch (...) {
        field.Cursor->FreeRecordBuffer(key);
        throw;
    }
    return key;
}

}  // namespace

void TACRSQLExpression::ExtractIndexScanConditions(TACRIndexDefs* IndexDefs, TACRScanSearchConditionArray& Conditions,
                                                   vcl::TList& Extracted) {
    // Each direct AND operand, or Root itself, is offered to the indexes in order, and the first
    // one that fits is taken. Operands that no index can answer stay in the tree for the filter.
    if (!Root || !IndexDefs) return;
    auto addCondition = [&](TACRSearchCondition kind, void* key, std::int32_t indexId) {
        TACRScanSearchCondition condition;
        condition.Condition = kind;
        condition.KeyBuffer = key;
        // One key column per condition, even on an index over several columns.
        condition.KeyFieldCount = 1;
        condition.IndexID = indexId;
        Conditions.AddCondition(condition);
    };
    // «column BETWEEN low AND high» is «column >= low AND column <= high», both bounds on
    // one index.
    auto tryBetween = [&](TACRExprNode* node) {
        TACRExprNodeField* field;
        TACRExprNode* low;
        TACRExprNode* high;
        if (!BetweenOperands(node, field, low, high)) return;
        for (std::int32_t i = 0; i < IndexDefs->GetCount(); ++i) {
            TACRIndexDef* index = IndexDefs->GetIndexDef(i);
            if (!index || !CanUseIndexForBetween(*field, low->Value, high->Value, *index)) continue;
            if (!field->Cursor) throw EACRException(20054, ErrorLPointerIsNil);
            const bool descending = index->GetIndexColumn(0).Descending;
            std::uint8_t* lowKey = NewKeyBuffer(*field, low->Value);
            std::uint8_t* highKey;
            // Until the record below exists nothing else knows lowKey, so a failure while building
            // the second key has to free the first one here.
            try {
                highKey = NewKeyBuffer(*field, high->Value);
            } catch (...) {
                field->Cursor->FreeRecordBuffer(lowKey);
                throw;
            }
            // One record stands for the node and holds both keys, although two scan conditions
            // follow. The conditions point at the same buffers, so these must stay allocated as
            // long as the conditions are in use.
            Extracted.Add(new TACRExtractedConditionInfo{lowKey, node, this, highKey});
            // On a descending index the low bound becomes scLowerEqual and the high bound
            // scGreaterEqual, so the pair still encloses the same values.
            addCondition(SearchConditionOf(doGE, descending), lowKey, index->ObjectId);
            addCondition(SearchConditionOf(doLE, descending), highKey, index->ObjectId);
            return;
        }
    };
    auto tryNode = [&](TACRExprNode* node) {
        TACRExprNodeComparison* comparison = AsComparison(node);
        if (!comparison) return tryBetween(node);
        for (std::int32_t i = 0; i < IndexDefs->GetCount(); ++i) {
            TACRIndexDef* index = IndexDefs->GetIndexDef(i);
            if (!index || !CanUseIndex(*comparison, *index)) continue;
            TACRExprNodeField* field;
            TACRExprNode* constant;
            bool right;
            ComparisonOperands(*comparison, field, constant, right);
            if (!field->Cursor) throw EACRException(20054, ErrorLPointerIsNil);
            // The operator is mirrored first, because SearchConditionOf expects the column on the
            // left: «20 < Age» becomes doGT, then scGreater, or scLower on a descending index.
            const TACRDataOperator op = right ? Mirrored(comparison->Operator) : comparison->Operator;
            std::uint8_t* key = NewKeyBuffer(*field, constant->Value);
            auto* record = new TACRExtractedConditionInfo{key, comparison, this};
            Extracted.Add(record);
            addCondition(SearchConditionOf(op, index->GetIndexColumn(0).Descending), key, index->ObjectId);
            return;
        }
    };
    try {
        if (IsAndNode(Root)) {
            // The nodes stay in the tree during this loop so that child positions do not shift;
            // they are detached together afterwards.
            for (std::int32_t i = 0; i < Root->ChildCount(); ++i) tryNode(Root->Child(i));
        } else {
            tryNode(Root);
        }
    } catch (...) {
        // The records made so far must not leave their nodes in the tree as well: the
        // caller gives them back, and a node in both places would be owned twice.
        RemoveExtractedNodes(Extracted);
        throw;
    }
    RemoveExtractedNodes(Extracted);
}

void TACRSQLExpression::RemoveExtractedNodes(vcl::TList& list) {
    for (int i = 0; i < list.Count(); ++i) {
        auto* record = static_cast<TACRExtractedConditionInfo*>(list[i]);
        // The list may also hold records of other expressions, so records that name another owner
        // are passed over.
        if (!record || record->Expression != this || !Root) continue;
        if (record->Node == Root) {
            // Root is set to null without deleting the node, which from here on belongs to the
            // record.
            Root = nullptr;
            continue;
        }
        auto& children = Root->Children;
        auto it = std::find_if(children.begin(), children.end(),
                               [&](const TACRExprNodePtr& c) { return c.get() == record->Node; });
        // A recorded node must be Root or one of its direct children. A record whose node was
        // already detached by an earlier call also ends here while Root still exists, so such a
        // list must not be passed in again.
        if (it == children.end()) throw EACRException(20059, ErrorAInvalidIndexNoIndexOf);
        // Ownership is given up before the erase; otherwise erasing the slot would delete the node
        // that the record still points to.
        it->release();
        children.erase(it);
        // An AND without operands is deleted, so a null Root tells callers that no condition is
        // left to filter by.
        if (children.empty()) Clear();
    }
}

// Finds an equality that asks for a text longer than its column: 'ABCDE' against a column of size
// 3 gives true. Other operators are passed over, since a longer text can still be a valid bound
// for «less» or «greater».
bool TACRSQLExpression::IsIncompatible() {
    auto answer = [](TACRExprNode* node) {
        TACRExprNodeComparison* comparison = AsComparison(node);
        if (!comparison || comparison->Operator != doEQ) return false;
        TACRExprNodeField* field;
        TACRExprNode* constant;
        bool right;
        ComparisonOperands(*comparison, field, constant, right);
        if (!field || !constant || !IsStringFieldType(field->BaseType) || constant->Value.GetIsNull()) return false;
        if (!constant->Value.IsStringDataType()) return false;
        return constant->Value.StrLen() > field->DataSize;
    };
    // Under AND one such part is enough to make the whole condition incompatible.
    if (IsAndNode(Root)) {
        for (std::int32_t i = 0; i < Root->ChildCount(); ++i)
            if (answer(Root->Child(i))) return true;
        return false;
    }
    return answer(Root);
}

// ---- Push-down and joins ----

void TACRSQLExpression::ApplyFilterParts(TACRFilterHolder* ao, bool noRecurse) {
    if (!ao) return;
    // The inputs are served first, so a condition sinks as deep as it can and this node is offered
    // just what they left over.
    if (!noRecurse) {
        const TACRFilterJoinKind kind = ao->JoinKind();
        // The inner side of an outer join must see every row: a condition there would turn
        // missing rows into filtered ones.
        const bool left = kind != jtFullOuter && kind != jtRightOuter;
        // A left outer join passes conditions to its left input, a right outer join to its right
        // input, and a full outer join to neither.
        const bool right = kind != jtFullOuter && kind != jtLeftOuter;
        if (left && ao->LeftInput()) ApplyFilterParts(ao->LeftInput(), false);
        if (right && ao->RightInput()) ApplyFilterParts(ao->RightInput(), false);
    }
    // The recursive calls may have taken the whole condition.
    if (!Root) return;
    TACRExprFieldSource* fields = ao->FieldSource();
    TACRSQLExpression* previous = ao->GetFilter();
    // New parts are joined to the filter that the holder already has, so its earlier conditions
    // stay in force.
    TACRExprNode* target = previous ? previous->Root : nullptr;
    auto take = [&](TACRExprNode* part) {
        if (!target) target = part;
        else if (IsAndNode(target)) target->AddChild(part);
        else target = new TACRExprNodeBoolean(doAND, target, part, true, false);
    };
    bool changed = false;
    if (IsAndNode(Root)) {
        auto& children = Root->Children;
        for (auto it = children.begin(); it != children.end();) {
            // AND operands are tested one by one, so those that need other sources remain in this
            // expression while the rest move down.
            if ((*it)->CanBeAssigned(fields)) {
                take(it->release());
                it = children.erase(it);
                changed = true;
            } else {
                ++it;
            }
        }
        if (children.empty()) Clear();
    } else if (Root->CanBeAssigned(fields)) {
        take(Root);
        Root = nullptr;
        changed = true;
    }
    // When nothing was taken, target still belongs to the previous filter and must not be given a
    // second owner.
    if (!changed) return;
    if (previous) previous->Root = nullptr;  // the tree lives on in the new filter
    ao->SetFilter(std::make_unique<TACRSQLExpression>(target));
}

std::unique_ptr<TACRSQLExpression> TACRSQLExpression::ExtractFilterConditionsAssignedToSourceDataset(
    TACRExprFieldSource* aoTable, TACRCursor* cursor) {
    if (!Root) return nullptr;
    // Holds plain pointers for the choice alone; the tree keeps ownership until the nodes are
    // moved below.
    std::vector<TACRExprNode*> taken;
    if (IsAndNode(Root)) {
        for (auto& child : Root->Children)
            if (child->IsExprNodeCanBeLinkedToSourceTable(aoTable)) taken.push_back(child.get());
    } else if (Root->IsExprNodeCanBeLinkedToSourceTable(aoTable)) {
        taken.push_back(Root);
    }
    if (taken.empty()) return nullptr;
    auto e = std::make_unique<TACRSQLExpression>();
    e->Assign(*this);
    // Assign copied the Root pointer along with the flags and parameters. It is dropped at once,
    // so that two expressions do not own the same tree.
    e->Root = nullptr;
    // This is the case of a Root that is no AND: the whole condition moves and this expression is
    // left empty.
    if (taken.size() == 1 && taken[0] == Root) {
        e->Root = Root;
        Root = nullptr;
    } else {
        auto& children = Root->Children;
        std::vector<TACRExprNodePtr> moved;
        for (auto it = children.begin(); it != children.end();) {
            if (std::find(taken.begin(), taken.end(), it->get()) != taken.end()) {
                moved.push_back(std::move(*it));
                it = children.erase(it);
            } else {
                ++it;
            }
        }
        if (children.empty()) Clear();
        // A single part becomes the root itself; several get a new AND and keep their order.
        if (moved.size() == 1) {
            e->Root = moved[0].release();
        } else {
            auto all = std::make_unique<TACRExprNodeBoolean>(doAND, true, false);
            for (auto& m : moved) all->AddChild(m.release());
            e->Root = all.release();
        }
    }
    // Only the parts taken are bound to the dataset: the others name fields it lacks.
    e->AssignCursor(cursor);
    return e;
}

void TACRSQLExpression::ExtractFilterConditionsAssignedToAO(TACRExprFieldSource* ao,
                                                            std::vector<TACRExprNode*>& list) {
    // Lists the matching parts without taking them: the tree still owns the nodes, so the pointers
    // are valid until the tree changes. Results are appended and earlier entries of the list are
    // kept.
    if (!Root) return;
    if (!IsAndNode(Root)) {
        if (Root->CanBeAssigned(ao)) list.push_back(Root);
        return;
    }
    for (auto& child : Root->Children)
        if (child && child->CanBeAssigned(ao)) list.push_back(child.get());
}

std::int32_t TACRSQLExpression::ExtractJoinConditions(TACRExprFieldSource* ao1, TACRExprFieldSource* ao2,
                                                      std::vector<TACRExprPseudonym>& fields1,
                                                      std::vector<TACRExprPseudonym>& fields2) {
    if (!Root) return 0;
    auto record = [&](TACRExprNode* comparison) {
        TACRExprPseudonym first, second;
        // The casts are unchecked and rely on IsJoinCondition accepting comparisons of two columns
        // and nothing else. Entry i of fields1 pairs with entry i of fields2.
        static_cast<TACRExprNodeField*>(comparison->Child(0))->FillItem(first);
        static_cast<TACRExprNodeField*>(comparison->Child(1))->FillItem(second);
        fields1.push_back(first);
        fields2.push_back(second);
    };
    if (IsAndNode(Root)) {
        std::int32_t count = 0;
        auto& children = Root->Children;
        for (auto it = children.begin(); it != children.end();) {
            if ((*it)->IsJoinCondition(ao1, ao2)) {
                // The columns must be recorded before the erase, because erasing the slot deletes
                // the comparison.
                record(it->get());
                ++count;
                it = children.erase(it);
            } else {
                ++it;
            }
        }
        // With «a.id = b.id AND a.x > 5» the count is 1 and the AND keeps «a.x > 5» as its single
        // operand; when all operands were join conditions, the expression ends up empty.
        if (children.empty()) Clear();
        return count;
    }
    if (Root->Operator == doEQ && AsComparison(Root) && Root->IsJoinCondition(ao1, ao2)) {
        record(Root);
        Clear();
        return 1;
    }
    return 0;
}
