// The SELECT statement and the set operations over it.
//
// TACRSQLSelect reads one SELECT block (SELECT [ALL|DISTINCT] [TOP n[, m]] list
// [INTO [MEMORY] [db.]table] FROM refs [WHERE c] [GROUP BY cols] [HAVING c] [ORDER BY ...])
// and builds the operator tree that produces its rows: scans of tables and sub-queries,
// joins (nested to the left, as written), grouping, filters, projection, DISTINCT, TOP and
// ordering. TACRTableReference is one entry of the FROM clause, a table, a sub-query or a
// join of two entries.
//
// TACRSQLUnion is every SELECT command: a query expression of SELECT blocks combined
// by UNION, EXCEPT (also MINUS) and INTERSECT, INTERSECT binding tighter and all of them
// associating to the left; TACRQueryExprNode is one node of it. A command of one
// SELECT block is a tree of one leaf, and only then does its INTO take effect.
//
// Invariants. A SELECT parsed alone leaves the lexer on the first token after its last
// clause; the command (TACRSQLUnion) refuses tokens left over after the whole expression.
// A sub-query in FROM runs its own original text, exactly as written between its
// parentheses, never one rebuilt from tokens. Expressions, table references and query nodes
// are owned by the statement until BuildAOTree hands the expressions to the tree.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VODExpressionObject.h"
#include "VODRelationalAlgebra.h"
#include "VODRelationalAlgebraJoin.h"
#include "VODSQLCommands.h"

// Kinds of a FROM entry and of a query-expression node.
enum TACRTableType : std::uint8_t { attTable, attJoinedTable, attSubQuery };
enum TACRQueryExprType : std::uint8_t { qetSelect, qetUnion, qetExcept, qetIntersect };

class TACRTableReference : public vcl::TObject {
public:
    TACRTableReference() = default;
    ~TACRTableReference() override;
    TACRTableReference(const TACRTableReference&) = delete;
    TACRTableReference& operator=(const TACRTableReference&) = delete;

    // Turns this entry into a join: its present fields move to a new entry that becomes
    // Left; `right` (taken over) becomes Right; JoinType, Natural, Columns and Condition take
    // the given values (taken over). Joins therefore nest to the left.
    void MakeJoin(std::unique_ptr<TACRTableReference> right, TACRJoinType joinType, bool natural,
                  std::unique_ptr<std::vector<std::string>> columns, std::unique_ptr<TACRSQLExpression> condition);

    TACRTableType TableType = attTable;
    std::string SessionName;
    std::string DatabaseName;
    std::string TableName;
    // The text of a sub-query in FROM, as written between its parentheses.
    std::string SubQuerySQL;
    // A copy of the query's parameters for a sub-query, or none.
    std::unique_ptr<vcl::TParams> SubQueryParams;
    std::string Alias;
    // Given with PASSWORD; read and kept, not used to open the table.
    std::string Password;
    bool InMemory = false;
    bool Natural = false;
    TACRJoinType JoinType = ajtCross;
    std::unique_ptr<TACRTableReference> Left;
    std::unique_ptr<TACRTableReference> Right;
    // USING column names, or none.
    std::unique_ptr<std::vector<std::string>> Columns;
    // The ON condition, or none.
    std::unique_ptr<TACRSQLExpression> Condition;
};

class TACRSQLSelect : public TACRSQLCursorCommand {
public:
    TACRSQLSelect(TACRLexer& lexer, TACRSQLQueryContext& context);
    ~TACRSQLSelect() override;

    // Reads one SELECT block from the current token (SELECT) on; see the file
    // comment for the clauses. Leaves the lexer on the first token it does not use (Token
    // holds it) and does not refuse tokens left over: the caller decides.
    void Parse() override;
    // Nothing: the operator tree locks its own tables.
    void LockAllTables() override;
    void UnlockAllTables() override;
    // The operator tree of the SELECT block. The select-list, WHERE and HAVING expressions
    // pass to the tree; a SELECT builds its tree once (a later build raises 11300). Without a
    // live request, when the clauses name every column the block reads, the table scans
    // leave the varchar values of the other columns out of their reads.
    std::unique_ptr<TACRAO> BuildAOTree() override;

    // ---- Parsed clauses ----

    TACRFields SelectList;
    // The select list is a lone "*".
    bool AllFields = false;
    bool Distinct = false;
    std::int32_t TopRowCount = -1;
    std::int32_t TopFirstRow = -1;
    std::vector<std::unique_ptr<TACRTableReference>> TableRefs;
    std::unique_ptr<TACRSQLExpression> WhereExpr;
    std::unique_ptr<TACRSQLExpression> HavingExpr;
    TACRFields GroupByFields;
    std::vector<TACRSortSpecification> SortSpecs;
    std::string OrderByIndexName;

private:
    // One FROM entry (a table, a sub-query or a parenthesised entry) followed by its joins;
    // null when the current token cannot begin one.
    std::unique_ptr<TACRTableReference> ParseTableReference();
    std::unique_ptr<TACRTableReference> ParseTablePrimary();
    // The sub-query from the current "(" on.
    std::unique_ptr<TACRTableReference> ParseSubQuery();
    void ParseSelectList();
    void ParseInto();
    void ParseFrom();
    void ParseOrderBy();
    // A new expression reading the query's parameters, database, session and memory flag.
    std::unique_ptr<TACRSQLExpression> NewExpression();
    // Reads a search condition from the current token; Token is re-read afterwards.
    std::unique_ptr<TACRSQLExpression> ParseCondition();
    // Replaces select-list aliases in `e` by the columns they name.
    void ReplaceAliases(TACRSQLExpression* e);
    // The scan operator of a table or sub-query entry, or the join tree of a joined one.
    std::unique_ptr<TACRAO> BuildReference(TACRTableReference& ref);
    // Frees the expressions still held by SelectList.
    void FreeSelectListExpressions();

    // The tree has been built (its expressions passed on).
    bool built_ = false;
};

class TACRQueryExprNode : public vcl::TObject {
public:
    // A leaf without a SELECT.
    TACRQueryExprNode() = default;
    // Takes over every field of `other`, which is left as an empty leaf.
    explicit TACRQueryExprNode(TACRQueryExprNode&& other);
    ~TACRQueryExprNode() override;

    // Turns this node into a set operation: a node holding its present fields becomes Left,
    // `right` (taken over) Right, Select is cleared and the other fields take the given values.
    void AddNode(TACRQueryExprType exprType, std::unique_ptr<TACRQueryExprNode> right, bool all, bool corresponding,
                 std::unique_ptr<std::vector<std::string>> columns);

    TACRQueryExprType ExprType = qetSelect;
    std::unique_ptr<TACRQueryExprNode> Left;
    std::unique_ptr<TACRQueryExprNode> Right;
    bool All = false;
    bool Corresponding = false;
    std::unique_ptr<std::vector<std::string>> CorrespondingColumns;
    std::unique_ptr<TACRSQLSelect> Select;
};

class TACRSQLUnion : public TACRSQLCursorCommand {
public:
    TACRSQLUnion(TACRLexer& lexer, TACRSQLQueryContext& context);
    ~TACRSQLUnion() override;

    // Reads the query expression from the current token (SELECT or "(") on and refuses a
    // token left over after it (30190). A single SELECT block's INTO becomes the command's.
    void Parse() override;
    // The same operation of the leaves directly under the root.
    void LockAllTables() override;
    void UnlockAllTables() override;
    // The leaves' trees combined by union operators, left operand first.
    std::unique_ptr<TACRAO> BuildAOTree() override;

    std::unique_ptr<TACRQueryExprNode> Root;

private:
    std::unique_ptr<TACRQueryExprNode> ParseQueryExpression();
    std::unique_ptr<TACRQueryExprNode> ParseQueryTerm();
    std::unique_ptr<TACRQueryExprNode> ParseQueryPrimary();
    // [ALL] [CORRESPONDING [BY (columns)]] after a set operator (the current token).
    void ParseSetQuantifiers(bool& all, bool& corresponding, std::unique_ptr<std::vector<std::string>>& columns);
    std::unique_ptr<TACRAO> BuildNode(TACRQueryExprNode& node);
};

// Makes the statement that a SELECT command (first token SELECT or "(") is, parsed.
std::unique_ptr<TACRSQLCommand> VODNewSelectCommand(TACRLexer& lexer, TACRSQLQueryContext& context);
