// The SQL engine's concrete expression object: it owns one tree of expression nodes, reads
// it from the tokens of a lexer (search conditions and values, by recursive descent with
// backtracking), builds it for dataset filters, Locate requests and foreign-key searches,
// binds it to a cursor or record buffer and evaluates it, and hands the comparisons an index
// can serve to the scan conditions (and takes them back).
//
// Invariants: every node is owned by exactly one tree, or by an extraction record while an
// index scan enforces it; a parse rule that does not match frees what it built and leaves
// the lexer position to its caller; after a raised parse error the root is unset.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DB.h"
#include "VODExpressionNodes.h"
#include "VODExpressions.h"
#include "VODLexer.h"

class TACRIndexDef;
class TACRConstraintDefForeignKeyAction;
class TACRSQLExpression;

// How a join operator combines its inputs; jtNone for an operator that is no join.
enum TACRFilterJoinKind : std::uint8_t { jtNone, jtInner, jtLeftOuter, jtRightOuter, jtFullOuter };

// A query operator as filter push-down sees it: its fields, its inputs, its join kind and
// its filter. The query operators implement it.
class TACRFilterHolder {
public:
    virtual ~TACRFilterHolder() = default;
    virtual TACRExprFieldSource* FieldSource() = 0;
    virtual TACRFilterJoinKind JoinKind() = 0;
    // The inputs, or null.
    virtual TACRFilterHolder* LeftInput() = 0;
    virtual TACRFilterHolder* RightInput() = 0;
    // The operator's filter (owned by the operator), or null.
    virtual TACRSQLExpression* GetFilter() = 0;
    // Frees the current filter object and takes over `filter` (may be null).
    virtual void SetFilter(std::unique_ptr<TACRSQLExpression> filter) = 0;
};

using TACRExprNodePtr = std::unique_ptr<TACRExprNode>;

// The user type named by an SQL type name (upper-cased, whole-string match over the type
// table, first match); aftUnknown when none.
TACRAdvancedFieldType GetFieldType(const std::string& text);
// The first SQL name of `type`, empty when none.
std::string GetFieldTypeSQLName(TACRAdvancedFieldType type);
// Cuts `text` at each ";" into trimmed, upper-cased names; a trailing ";" adds nothing.
void FillFieldNames(std::vector<std::string>& list, const std::string& text);

class TACRSQLExpression : public TACRExpression {
public:
    TACRSQLExpression() = default;
    // An expression owning `root`.
    explicit TACRSQLExpression(TACRExprNode* root);
    ~TACRSQLExpression() override;
    TACRSQLExpression(const TACRSQLExpression&) = delete;
    TACRSQLExpression& operator=(const TACRSQLExpression&) = delete;

    // Frees the tree.
    void Clear();
    // Shares `other`'s root (the caller replaces one of the two right after) and copies the
    // lexer, the three comparison flags and the parameters.
    void Assign(const TACRSQLExpression& other);
    void AddNode(TACRExprNode* Node) override;

    // ---- Entry points ----

    // Reads a search condition from the lexer's current token on; leaves the lexer on the
    // first token the condition does not use. No token: 30118.
    void ParseForBooleanExpression(TACRLexer* lexer);
    // Reads a value from the lexer's current token; the root may stay empty. No token: 30136.
    void ParseForValueExpression(TACRLexer* lexer);
    // A dataset filter over `cursor`: the first command of `text` must be one condition and
    // nothing more (30119 blank, 30111 a token left after the condition).
    void ParseForFilter(TACRCursor* cursor, const std::string& text, bool caseInsensitive, bool partialCompare);
    // Equality of each named field with its key value (an array of values for several
    // fields); nulls match nulls. Names and values differing in number: 30112.
    void ParseForLocate(TACRCursor* cursor, const std::string& keyFields, const vcl::Variant& keyValues,
                        bool caseInsensitive, bool partialKey);
    // The referenced row of the referencing cursor's current key: an equality on the
    // primary index's columns for every non-null key value (empty when all are null).
    void PrepareForeignKeyCheck(TACRCursor* referencedCursor, TACRCursor* referencingCursor,
                                TACRConstraintDefForeignKeyAction& foreignKey, TACRIndexDef& primaryIndex);
    // The referencing rows of the referenced cursor's current row; with a partial match a
    // null key value still adds a comparison (that then matches nothing).
    void PrepareForeignKeyActionFilter(TACRCursor* referencingCursor, TACRCursor* referencedCursor,
                                       TACRConstraintDefForeignKeyAction& foreignKeyAction,
                                       TACRIndexDef& primaryIndex);

    // ---- Evaluation and binding ----

    // The root's value; a null turns into logical false unless keepNull; none without a root.
    TACRVariant* GetValue(bool keepNull);
    // The value as a logical; without a root 30110.
    bool GetResult() override;
    bool IsAggregated();
    bool IsCountAll();
    bool IsCountAllOnly();
    void Init();
    void Accumulate(std::int32_t count);
    void AssignAO(TACRExprFieldSource* ao);
    void AssignCursor(TACRCursor* cursor);
    void AssignCursorBuffer(std::uint8_t* buffer) override;
    TACRAdvancedFieldType GetDataType();
    std::int32_t GetDataSize();
    std::int32_t GetPrecision();
    bool IsEmpty() const override { return Root == nullptr; }
    bool IsNullConst() const;
    bool IsField() const;
    bool IsConst() const;
    // The root field's table and field name; another root: 30198.
    void GetFieldInfo(std::string& tableName, std::string& fieldName) const;
    // Passed to the root (nothing without one).
    void ReplacePseudonyms(const std::vector<TACRExprPseudonym>& items);
    void ExtractAllParameterNodes(std::vector<TACRExprNode*>& nodes);
    bool IsNodeFieldChildrenLinkedToAOExists(TACRExprFieldSource* ao);

    // ---- Condition splitting ----

    // Lifts the children of AND children of a root AND into the root.
    void MoveAndNodesToRoot();
    // Moves the parts of the condition that `ao` can evaluate into its filter, after its
    // inputs (unless noRecurse); no part crosses into the inner side of an outer join.
    void ApplyFilterParts(TACRFilterHolder* ao, bool noRecurse);
    // Takes out the parts a table operator's source dataset can test itself, bound to
    // `cursor` (the dataset's); null when there are none.
    std::unique_ptr<TACRSQLExpression> ExtractFilterConditionsAssignedToSourceDataset(TACRExprFieldSource* aoTable,
                                                                                      TACRCursor* cursor);
    // Lists (without taking) the parts `ao` can evaluate.
    void ExtractFilterConditionsAssignedToAO(TACRExprFieldSource* ao, std::vector<TACRExprNode*>& list);
    // Takes out the equalities of a field of ao1 with a field of ao2; their operands go, in
    // pairs by position, to fields1 (first operand) and fields2. Answers how many.
    std::int32_t ExtractJoinConditions(TACRExprFieldSource* ao1, TACRExprFieldSource* ao2,
                                       std::vector<TACRExprPseudonym>& fields1,
                                       std::vector<TACRExprPseudonym>& fields2);
    void ExtractIndexScanConditions(TACRIndexDefs* IndexDefs, TACRScanSearchConditionArray& Conditions,
                                    vcl::TList& Extracted) override;
    // Takes out of the tree (without freeing) every node the records of `list` hold for
    // this expression; a node not found: 20059.
    void RemoveExtractedNodes(vcl::TList& list);
    // Whether a string equality with a constant longer than the field proves that no row
    // can match.
    bool IsIncompatible() override;

    // ---- Parse rules (one per construct; each answers no node when it does not match) ----

    TACRExprNodePtr ParseSearchCondition();
    TACRExprNodePtr ParseBooleanTerm();
    TACRExprNodePtr ParseBooleanFactor();
    TACRExprNodePtr ParseBooleanTest();
    TACRExprNodePtr ParseBooleanPrimary();
    TACRExprNodePtr ParsePredicate();
    TACRExprNodePtr ParseComparisonPredicate();
    TACRDataOperator ParseCompOp();
    TACRExprNodePtr ParseLikePredicate();
    TACRExprNodePtr ParseNullPredicate();
    TACRExprNodePtr ParseBetweenPredicate();
    TACRExprNodePtr ParseInPredicate();
    TACRExprNodePtr ParseExistsPredicate();
    TACRExprNodePtr ParseTrueFalseConst();
    TACRExprNodePtr ParseNullConst();
    TACRExprNodePtr ParseRowValueConstructor();
    TACRExprNodePtr ParseValueExpression();
    TACRExprNodePtr ParseNumericValueExpression();
    TACRExprNodePtr ParseTerm();
    TACRExprNodePtr ParseFactor();
    TSign ParseSign();
    TACRExprNodePtr ParseNumericPrimary();
    TACRExprNodePtr ParseValueExpressionPrimary();
    TACRExprNodePtr ParseUnsignedLiteral();
    TACRExprNodePtr ParseUnsignedNumericLiteral();
    TACRExprNodePtr ParseCharacterStringLiteral();
    TACRExprNodePtr ParseColumnReference();
    // `leftOperand` is taken over only when a node is made.
    TACRExprNodePtr ParseSubQuery(bool isExists, bool isIn, bool isNot, TACRExprNodePtr& leftOperand);
    TACRExprNodePtr ParseSetFunctionCall();
    TACRExprNodePtr ParseGeneralSetFunction();
    TACRExprNodePtr ParseMathFunction();
    TACRExprNodePtr ParseCastCall();
    TACRExprNodePtr ParseNumericValueFunction();
    TACRExprNodePtr ParsePositionExpression();
    TACRExprNodePtr ParseLengthExpression();
    TACRExprNodePtr ParseLastAutoIncExpression();
    TACRExprNodePtr ParseIsNullExpression();
    TACRExprNodePtr ParseStringValueExpression();
    TACRExprNodePtr ParseConcatination();
    TACRExprNodePtr ParseCharacterPrimary();
    TACRExprNodePtr ParseStringValueFunction();
    TACRExprNodePtr ParseBLOBValueFunction();
    TACRExprNodePtr ParseDatetimeValueExpression();
    TACRExprNodePtr ParseToDateFunction();
    TACRExprNodePtr ParseDateTimeExtractFunction();

    // ---- State ----

    TACRLexer* Lexer = nullptr;
    TToken Token;
    TACRCursor* Cursor = nullptr;
    TACRExprNode* Root = nullptr;
    bool CaseInsensitive = false;
    bool PartialCompare = false;
    bool StrictNulls = true;
    bool InMemory = false;
    std::string DatabaseName;
    std::string SessionName;
    const vcl::TParams* Params = nullptr;

private:
    void Advance();
    std::int32_t SaveState() const;
    void RestoreState(std::int32_t n);
    bool Keyword(TReservedWord word) const;
    bool Text(const char* text) const;
    bool Kind(TTokenType kind) const { return Token.TokenType == kind; }
    [[noreturn]] void RaiseExpected(std::int32_t code, const std::string& expected) const;
    [[noreturn]] void RaiseArgument(std::int32_t code, const std::string& function) const;
    [[noreturn]] void RaiseFound(std::int32_t code, const char* message) const;
    TACRExprNodePtr ParameterConst() const;
    TACRExprNodePtr NullConstNode() const;
    // One equality `field` = `value` for Locate and the foreign-key builders.
    TACRExprNode* KeyComparison(TACRCursor* cursor, const std::string& field, const TACRVariant& value,
                                bool caseInsensitive, bool partial, bool strictNulls = false);
    // Appends `c` to the key condition being built (the last of `count` columns when i + 1 = count).
    void AddKeyPart(TACRExprNode* c, std::int32_t i, std::int32_t count);
    void SetRoot(TACRExprNodePtr root);

    std::unique_ptr<vcl::TParams> ownParams_;
};
