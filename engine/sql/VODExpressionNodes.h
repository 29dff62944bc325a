// The nodes of the engine's expression trees: every condition and value the engine
// evaluates (a WHERE clause, a select-list value, a dataset filter, a Locate request, a
// foreign-key search) is a tree of TACRExprNode objects. A node holds its operator, its
// operands as owned child nodes and a value, and computes the value on demand from its
// children (GetDataValue). The value belongs to the node and is overwritten by each
// evaluation; callers read it before they evaluate the node again.
//
// Null rules of the SQL dialect: comparisons are never null; NOT, AND, OR, IN, BETWEEN and
// LIKE follow three-valued logic; IS [NOT] NULL is never null; arithmetic with a null
// operand is null whichever side it is on, while concatenation counts a null as empty text.
//
// The nodes reach what lies above the SQL engine only through the interfaces declared here:
// field values of a query operator (TACRExprFieldSource), and sub-queries, tables for
// LASTAUTOINC and the value sets of DISTINCT aggregates (TACRExpressionServices, registered
// by the database components). Table fields are read through the abstract cursor.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "DB.h"
#include "VODDateFormat.h"
#include "VODTypes.h"
#include "VODVariant.h"

class TACRCursor;
class TACRExprNodeConst;
class TACRExprNodeSubQuery;

// The operators of expression nodes, in this order (one byte).
enum TACRDataOperator : std::uint8_t {
    doUNDEFINED, doEQ, doNE, doGT, doLT, doGE, doLE, doNOT, doAND, doOR, doIN, doNOTIN, doBETWEEN,
    doNOTBETWEEN, doLIKE, doNOTLIKE, doISNULLFUNCTION, doISNULL, doISNOTNULL, doTRUE, doFALSE, doADD,
    doSUB, doMUL, doDIV, doCONCAT, doUPPER, doLOWER, doTRIM, doLTRIM, doRTRIM, doLENGTH, doPOS,
    doSUBString, doSUM, doAVG, doMIN, doMAX, doCOUNT, doCOUNTALL, doSYSDATE, doCURRENT_DATE,
    doCURRENT_TIME, doTODATE, doTOString, doYEAR, doQUARTER, doMONTH, doDAY, doWEEKDAY, doDAYOFWEEK,
    doDAYNAME, doMONTHNAME, doHOUR, doMINUTE, doSECOND, doMSECOND, doABS, doCEILING, doFLOOR, doMOD,
    doPOWER, doRANDOM, doROUND, doSIGN, doTRUNCATE, doBitwiseNOT, doBitwiseAND, doBitwiseOR, doSHL,
    doSHR, doXOR, doHEX, doCAST, doLASTAUTOINC, doTOBLOB
};

// The sign the expression parser reads before a term.
enum TSign : std::uint8_t { sgnUndefined, sgnPlus, sgnMinus };
// The text form of a BLOB literal.
enum TACRBLOBValueFormat : std::uint8_t { bvfMIME64, bvfHEX };

// The display name of an operator in messages ("=", "AND", "COUNT(*)", ...); "unknown" for
// the operators without one.
std::string GetOperatorName(TACRDataOperator op);

// ---- What the nodes use of the layers above ----

// The fields of a query operator, as field nodes bound to it read them. The query
// operators implement it.
class TACRExprFieldSource {
public:
    virtual ~TACRExprFieldSource() = default;
    // Appends to `numbers` the numbers of the operator's fields named `fieldName` (and, when
    // not empty, of table or alias `tableName`). With `unhide` matched hidden fields become
    // visible; `noUnhide` keeps fields of the children hidden.
    virtual void FieldExists(const std::string& fieldName, const std::string& tableName, bool unhide,
                             std::vector<std::int32_t>& numbers, bool noUnhide) = 0;
    virtual TACRAdvancedFieldType GetFieldType(std::int32_t fieldNo) = 0;
    virtual std::int32_t GetFieldSize(std::int32_t fieldNo) = 0;
    virtual std::int32_t GetFieldPrecision(std::int32_t fieldNo) = 0;
    // The current row's field into `value` (a copy when `copy`).
    virtual void GetFieldValue(TACRVariant& value, std::int32_t fieldNo, bool allowHidden, bool copy) = 0;
    // Whether the operator's source dataset has a field named `fieldName` (a table scan).
    virtual bool IsSourceFieldExists(const std::string& fieldName) = 0;
};

// A prepared SELECT run by a sub-query node, over the outer statement's database and
// session. Implemented by the database components' query dataset.
class TACRSubQuery {
public:
    virtual ~TACRSubQuery() = default;
    // The query's own parameters (by name), to be filled from the outer statement.
    virtual vcl::TParams& GetParams() = 0;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual std::int64_t GetRecordCount() = 0;
    virtual bool Eof() = 0;
    // The type, size and name of the first result column (known once prepared).
    virtual TACRAdvancedFieldType GetFirstFieldType() = 0;
    virtual std::int32_t GetFirstFieldSize() = 0;
    virtual std::string GetFirstFieldName() = 0;
    // The first column of the first record into `value` (a copy).
    virtual void GetFirstFieldValue(TACRVariant& value) = 0;
    // Exact, case-sensitive search of `value` in column `fieldName`; a null looks for null.
    virtual bool Locate(const std::string& fieldName, const vcl::Variant& value) = 0;
    // Every record's first column, in order, appended to `values` (the query opened first);
    // false when this query cannot list them (IN then searches it with Locate).
    virtual bool ReadFirstColumn(std::deque<TACRVariant>& values);
};

// A table opened read-only for LASTAUTOINC.
class TACRAutoincTable {
public:
    virtual ~TACRAutoincTable() = default;
    // The type of field `fieldName`, aftUnknown when the table has none.
    virtual TACRAdvancedFieldType GetFieldType(const std::string& fieldName) = 0;
    virtual std::int64_t LastAutoincValue(const std::string& fieldName) = 0;
};

// The values a DISTINCT aggregate has seen in one group.
class TACRDistinctValues {
public:
    virtual ~TACRDistinctValues() = default;
    // Remembers `value` and answers true when it was not there yet. Values are equal when
    // they compare equal with case (two nulls are equal).
    virtual bool AddIfNew(const TACRVariant& value) = 0;
};

// What the nodes need from the database components. One object is registered for the
// process (SetExpressionServices); without one, sub-queries and LASTAUTOINC raise 11300
// and DISTINCT keeps its values in memory.
class TACRExpressionServices {
public:
    virtual ~TACRExpressionServices() = default;
    // A query prepared from `sqlText`; parse and prepare errors are raised here.
    virtual std::unique_ptr<TACRSubQuery> CreateSubQuery(const std::string& sqlText, bool inMemory,
                                                         const std::string& databaseName,
                                                         const std::string& sessionName) = 0;
    // The table opened read-only; opening errors are raised here.
    virtual std::unique_ptr<TACRAutoincTable> OpenAutoincTable(const std::string& databaseName,
                                                               const std::string& sessionName,
                                                               const std::string& tableName, bool inMemory) = 0;
    // An empty set for values of `type` and `size`; by default an in-memory set.
    virtual std::unique_ptr<TACRDistinctValues> CreateDistinctValues(TACRAdvancedFieldType type, std::int32_t size);
    // The in-memory set used when no services are registered.
    static std::unique_ptr<TACRDistinctValues> CreateDefaultDistinctValues();
};

// Registers the services (borrowed; null removes them) and answers the registered ones.
void SetExpressionServices(TACRExpressionServices* services);
TACRExpressionServices* GetExpressionServices();

// A select-list entry as ReplacePseudonyms sees it.
struct TACRExprPseudonym {
    std::string Pseudonym;
    bool IsExpression = false;
    std::string TableName;
    std::string ColumnName;
};

// ---- The node base ----

class TACRExprNode : public vcl::TObject {
public:
    TACRExprNode(bool caseInsensitive, bool partialCompare);
    TACRExprNode(TACRDataOperator op, bool caseInsensitive, bool partialCompare);
    // Each constructor with children takes them over, in argument order.
    TACRExprNode(TACRDataOperator op, TACRExprNode* child, bool caseInsensitive, bool partialCompare);
    TACRExprNode(TACRDataOperator op, TACRExprNode* child1, TACRExprNode* child2, bool caseInsensitive,
                 bool partialCompare);
    TACRExprNode(TACRDataOperator op, TACRExprNode* child1, TACRExprNode* child2, TACRExprNode* child3,
                 bool caseInsensitive, bool partialCompare);
    ~TACRExprNode() override;
    TACRExprNode(const TACRExprNode&) = delete;
    TACRExprNode& operator=(const TACRExprNode&) = delete;

    // Appends `child` (taken over) to the operands.
    void AddChild(TACRExprNode* child);
    std::int32_t ChildCount() const { return static_cast<std::int32_t>(Children.size()); }
    TACRExprNode* Child(std::int32_t i) const { return Children[static_cast<std::size_t>(i)].get(); }

    // Makes comparisons of ANSI columns with wide literals compare ANSI text (all children).
    virtual void PatchWideStrings();
    // Whether the tree can be evaluated on the source table of `aoTable` alone.
    virtual bool IsExprNodeCanBeLinkedToSourceTable(TACRExprFieldSource* aoTable);
    // Whether some field of the tree belongs to `ao`.
    virtual bool IsNodeFieldChildrenLinkedToAOExists(TACRExprFieldSource* ao);
    // Computes and returns the node's value (owned by the node).
    virtual TACRVariant& GetDataValue() = 0;
    virtual bool IsAggregated();
    virtual bool IsCountAll();
    // Aggregates: a new group starts (Init) and `count` rows join it (Accumulate).
    virtual void Init();
    virtual void Accumulate(std::int32_t count);
    // Binds field nodes to a query operator, to a table cursor, or moves them to another
    // record buffer of the cursor.
    virtual void AssignAO(TACRExprFieldSource* ao);
    virtual void AssignCursor(TACRCursor* cursor);
    virtual void AssignCursorBuffer(std::uint8_t* recordBuffer);
    // The declared type: by default the common type of the children (30283 when none).
    virtual TACRAdvancedFieldType GetDataType();
    // The declared size of a text result (0 for other types).
    virtual std::int32_t GetDataSize();
    virtual std::int32_t GetPrecision();
    // Whether every field of the tree can be bound to `ao`.
    virtual bool CanBeAssigned(TACRExprFieldSource* ao);
    virtual bool IsJoinCondition(TACRExprFieldSource* ao1, TACRExprFieldSource* ao2);
    // Replaces select-list pseudonyms by the columns they name (field nodes).
    virtual void ReplacePseudonyms(const std::vector<TACRExprPseudonym>& items);
    virtual void GetAllNodeFieldNames(std::vector<std::string>& names);
    virtual void ExtractAllParameterNodes(std::vector<TACRExprNode*>& nodes);
    // The node as a constant or as a sub-query, or null: a prepared statement hands its
    // parameter nodes their new values once per execution, where a type query per node
    // cost more than the value's copy.
    virtual TACRExprNodeConst* AsConstant() { return nullptr; }
    virtual TACRExprNodeSubQuery* AsSubQuery() { return nullptr; }

    std::vector<std::unique_ptr<TACRExprNode>> Children;
    TACRDataOperator Operator = doUNDEFINED;
    TACRVariant Value;
    bool CaseInsensitive;
    bool PartialCompare;
    bool IsParameter = false;
    std::uint32_t ParamNameCRC = 0;
};

// ---- Constants and fields ----

class TACRExprNodeConst : public TACRExprNode {
public:
    using TACRExprNode::TACRExprNode;
    // A constant holding a copy of `value` (case-insensitive, no partial compare).
    explicit TACRExprNodeConst(const TACRVariant& value);
    TACRVariant& GetDataValue() override { return Value; }
    // Value := a copy of `v`.
    void SetDataValue(const TACRVariant& v);
    TACRAdvancedFieldType GetDataType() override;
    // The text size without its terminator; 0 for null or non-text values.
    std::int32_t GetDataSize() override;
    bool CanBeAssigned(TACRExprFieldSource*) override { return true; }
    void ExtractAllParameterNodes(std::vector<TACRExprNode*>& nodes) override;
    TACRExprNodeConst* AsConstant() override { return this; }
};

class TACRExprNodeField : public TACRExprNode {
public:
    // An unbound field node; bound at once when `cursor` is given.
    TACRExprNodeField(TACRCursor* cursor, const std::string& tableName, const std::string& fieldName);

    bool IsExprNodeCanBeLinkedToSourceTable(TACRExprFieldSource* aoTable) override;
    bool IsNodeFieldChildrenLinkedToAOExists(TACRExprFieldSource* ao) override;
    // Reads the field of the bound record buffer (table numbering) or of the operator's
    // current row. Unbound: 30196; a buffer without its cursor: 11300.
    TACRVariant& GetDataValue() override;
    // Binds to the operator's one field of this name; none or several: 30197.
    void AssignAO(TACRExprFieldSource* ao) override;
    // Binds to the cursor's field of this name (table fields first, then the visible ones),
    // reading the cursor's current record buffer. No cursor: 30202; no such field: 30115.
    void AssignCursor(TACRCursor* cursor) override;
    void AssignCursorBuffer(std::uint8_t* recordBuffer) override;
    TACRAdvancedFieldType GetDataType() override;
    std::int32_t GetDataSize() override { return DataSize; }
    std::int32_t GetPrecision() override { return Precision; }
    bool CanBeAssigned(TACRExprFieldSource* ao) override;
    void ReplacePseudonyms(const std::vector<TACRExprPseudonym>& items) override;
    void GetAllNodeFieldNames(std::vector<std::string>& names) override;
    // The item's table and column := this node's.
    void FillItem(TACRExprPseudonym& item) const;

    TACRCursor* Cursor = nullptr;
    TACRExprFieldSource* AO = nullptr;
    std::uint8_t* RecordBuffer = nullptr;
    std::string TableName;
    std::string FieldName;
    std::int32_t FieldNo = -1;
    TACRAdvancedFieldType AdvancedType = aftUnknown;
    TACRBaseFieldType BaseType = bftUnknown;
    std::int32_t DataSize = 0;
    std::int32_t Precision = 0;

private:
    // The number of the operator's fields that match, through FieldExists.
    std::int32_t MatchingFields(TACRExprFieldSource* ao, bool unhide, bool noUnhide, std::int32_t* first = nullptr);
};

// ---- Conditions ----

class TACRExprNodeComparison : public TACRExprNode {
public:
    TACRExprNodeComparison(TACRDataOperator op, TACRExprNode* left, TACRExprNode* right, bool strictNulls,
                           bool caseInsensitive, bool partialCompare);
    void PatchWideStrings() override;
    // A logical, never null: with StrictNulls a null operand makes every comparison false
    // but <>, which is true; without, null sorts below every value and equals null.
    TACRVariant& GetDataValue() override;
    TACRAdvancedFieldType GetDataType() override { return aftBoolean; }
    // Whether this is field = field with one field on each operator (10404/10405 when a
    // field matches on both).
    bool IsJoinCondition(TACRExprFieldSource* ao1, TACRExprFieldSource* ao2) override;

    bool StrictNulls;
};

// NOT, AND, OR, [NOT] IN, [NOT] BETWEEN, [NOT] LIKE, IS [NOT] NULL.
class TACRExprNodeBoolean : public TACRExprNode {
public:
    using TACRExprNode::TACRExprNode;
    TACRVariant& GetDataValue() override;
    TACRAdvancedFieldType GetDataType() override { return aftBoolean; }

    TACRVariant ChildValue{bftLogical};

private:
    void Like();
    void bIn();
    void Between();
};

// ISNULL(x) (a logical) and ISNULL(x, y) (y, cast to x's type, when x is null).
class TACRExprNodeIsNullFunction : public TACRExprNode {
public:
    using TACRExprNode::TACRExprNode;
    TACRExprNodeIsNullFunction(TACRDataOperator op, TACRExprNode* first, TACRExprNode* second);
    TACRVariant& GetDataValue() override;
    TACRAdvancedFieldType GetDataType() override;
    std::int32_t GetDataSize() override;

    TACRAdvancedFieldType FirstType = aftUnknown;
    TACRAdvancedFieldType SecondType = aftUnknown;
};

// ---- Values ----

// + - * / and the numeric and bitwise functions, HEX.
class TACRExprNodeArithmetic : public TACRExprNode {
public:
    using TACRExprNode::TACRExprNode;
    TACRVariant& GetDataValue() override;
    TACRAdvancedFieldType GetDataType() override;
};

class TACRExprNodeCast : public TACRExprNode {
public:
    TACRExprNodeCast(TACRExprNode* child, TACRAdvancedFieldType targetType);
    TACRVariant& GetDataValue() override;
    TACRAdvancedFieldType GetDataType() override { return TargetType; }

    TACRAdvancedFieldType TargetType;
};

// ---- Scalar functions (VODExpressionFunctions.cpp) ----

// ||, UPPER, LOWER, TRIM, LTRIM, RTRIM, LENGTH, POS, SUBSTRING.
class TACRExprNodeStringFunction : public TACRExprNode {
public:
    using TACRExprNode::TACRExprNode;
    TACRVariant& GetDataValue() override;
    TACRAdvancedFieldType GetDataType() override;
    std::int32_t GetDataSize() override;
    // Value := the first child's value, as text; whether it is not null.
    bool InitStringValue();
};

// SYSDATE, CURRENT_DATE, CURRENT_TIME, TODATE, TOSTRING and the date parts.
class TACRExprNodeDateFunction : public TACRExprNode {
public:
    // SYSDATE, CURRENT_DATE, CURRENT_TIME; a date part of `child`.
    TACRExprNodeDateFunction(TACRDataOperator op, bool caseInsensitive, bool partialCompare);
    TACRExprNodeDateFunction(TACRDataOperator op, TACRExprNode* child, bool caseInsensitive, bool partialCompare);
    // TODATE and TOSTRING: `child` in the date format `format`.
    TACRExprNodeDateFunction(TACRDataOperator op, TACRExprNode* child, const std::string& format);
    TACRExprNodeDateFunction(TACRDataOperator op, TACRExprNode* child, const char* format)
        : TACRExprNodeDateFunction(op, child, std::string(format)) {}
    TACRVariant& GetDataValue() override;
    TACRAdvancedFieldType GetDataType() override;
    std::int32_t GetDataSize() override;

    std::unique_ptr<TDateFormater> Formater;
};

// TOBLOB: a BLOB literal, decoded once at construction (11344 when it cannot be).
class TACRExprNodeBLOBFunction : public TACRExprNode {
public:
    TACRExprNodeBLOBFunction(TACRDataOperator op, const std::string& text, TACRBLOBValueFormat format);
    TACRVariant& GetDataValue() override;
    TACRAdvancedFieldType GetDataType() override { return aftBlob; }
    std::int32_t GetDataSize() override { return 0; }
};

// LASTAUTOINC: the last value of an auto-increment field, read from the table at every
// evaluation. The table is opened by the constructor (30337 when it lacks the field).
class TACRExprNodeSystem : public TACRExprNode {
public:
    TACRExprNodeSystem(TACRDataOperator op, const std::string& databaseName, const std::string& sessionName,
                       bool inMemory, const std::string& fieldName, const std::string& tableName);
    TACRVariant& GetDataValue() override;
    TACRAdvancedFieldType GetDataType() override { return ResultType; }
    std::int32_t GetDataSize() override { return 0; }

    std::string DatabaseName;
    std::string SessionName;
    std::string TableName;
    std::string FieldName;
    bool InMemory;
    std::unique_ptr<TACRAutoincTable> Table;
    TACRAdvancedFieldType ResultType = aftUnknown;
};

// ---- Aggregates and sub-queries (VODExpressionAggregates.cpp) ----

// SUM, AVG, MIN, MAX, COUNT and COUNT(*) over the rows of a group: Init, then Accumulate
// for each row, then GetDataValue. SUM of integers is summed in 64 bits, AVG divides in
// double precision; SUM over nulls only is 0, AVG null.
class TACRExprNodeAggregated : public TACRExprNode {
public:
    // COUNT(*).
    explicit TACRExprNodeAggregated(TACRDataOperator op);
    TACRExprNodeAggregated(TACRDataOperator op, bool isDistinct, TACRExprNode* child);
    TACRVariant& GetDataValue() override;
    TACRAdvancedFieldType GetDataType() override;
    bool IsAggregated() override { return true; }
    bool IsCountAll() override { return Operator == doCOUNTALL; }
    void Init() override;
    void Accumulate(std::int32_t count) override;

    std::int32_t Count = 0;
    bool IsDistinct = false;
    TACRVariant Sum;
    std::unique_ptr<TACRDistinctValues> DistinctTable;
};

// A scalar sub-query: run once, its single value reused (10848 no row, 10849 several).
// Under an outer statement with parameters the node counts as one of the statement's
// parameter nodes: a statement kept for further executions refreshes it before each one
// (see Refresh), so that it runs once per execution.
class TACRExprNodeSubQuery : public TACRExprNode {
public:
    // Prepares `sqlText` through the registered services; the query's parameters are
    // filled from `params` (the outer statement's, may be null) by name. `leftOperand`
    // (taken over, may be null) is IN's tested value.
    TACRExprNodeSubQuery(const std::string& sqlText, const vcl::TParams* params, bool inMemory,
                         const std::string& databaseName, const std::string& sessionName, bool isNot,
                         TACRExprNode* leftOperand);
    TACRExprNodeSubQuery* AsSubQuery() override { return this; }
    TACRVariant& GetDataValue() override;
    // The type and size of the query's single column.
    TACRAdvancedFieldType GetDataType() override;
    std::int32_t GetDataSize() override;
    // With outer parameters this node itself is one (after its children's), and from then
    // on it is Reusable.
    void ExtractAllParameterNodes(std::vector<TACRExprNode*>& nodes) override;
    // For the next execution of the statement: the query's parameters take the values of
    // `params` (by name; may be null) and the query runs again when next evaluated.
    virtual void Refresh(const vcl::TParams* params);

    std::unique_ptr<TACRSubQuery> Query;
    bool IsNot;
    TACRExprNode* LeftOperand;
    bool Evaluated = false;
    // Kept by a statement for further executions: the query stays after running.
    bool Reusable = false;

protected:
    bool hasOuterParams_ = false;
    // Opens the query the first time; a failure frees it and passes on.
    void OpenOnce();
    // Closes the query after it gave its answer: frees it, unless Reusable.
    void Done();
    TACRAdvancedFieldType ColumnType = aftUnknown;
    std::int32_t ColumnSize = 0;
};

// x [NOT] IN (SELECT ...): a logical, never null. The sub-query runs once; its column is
// read into memory and searched there as the query's Locate would search it (the tested
// value converted to the column's type; a null finds a null).
class TACRExprNodeSubQueryIN : public TACRExprNodeSubQuery {
public:
    using TACRExprNodeSubQuery::TACRExprNodeSubQuery;
    TACRVariant& GetDataValue() override;
    TACRAdvancedFieldType GetDataType() override { return aftBoolean; }
    std::int32_t GetDataSize() override { return 0; }
    void Refresh(const vcl::TParams* params) override;

private:
    // Whether the read values hold one equal to `probe` (of the form Locate compares).
    bool Contains(const TACRVariant& probe);
    // The values read, whether they were (else Locate searches the open query), and
    // whether one is null.
    std::deque<TACRVariant> values_;
    bool valuesRead_ = false;
    bool hasNull_ = false;
    // Chains of the non-null values by their hash for probes of type hashedFor_ (bftUnknown:
    // none built), and whether values and probes of that type can be hashed at all.
    TACRBaseFieldType hashedFor_ = bftUnknown;
    bool hashable_ = false;
    std::vector<std::int64_t> heads_;
    std::vector<std::int64_t> next_;
};

// [NOT] EXISTS (SELECT ...): run once.
class TACRExprNodeSubQueryExists : public TACRExprNodeSubQuery {
public:
    using TACRExprNodeSubQuery::TACRExprNodeSubQuery;
    TACRVariant& GetDataValue() override;
    TACRAdvancedFieldType GetDataType() override { return aftBoolean; }
    std::int32_t GetDataSize() override { return 0; }
};
