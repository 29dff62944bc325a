// The statements of the SQL engine and what they see of the query that runs them.
//
// A query dataset (a database component, above this library) hands its SQL text to the
// local SQL processor, which cuts it into commands and turns each command into one statement
// object by its first words. Every statement derives from TACRSQLCommand: it is made over the
// lexer positioned on its command, parses itself once (Parse), and can then be executed and,
// when the query has parameters, re-executed with new parameter values without parsing again
// (Reopen after UpdateParams). Statements that produce rows derive from TACRSQLCursorCommand,
// which builds a tree of query operators (VODRelationalAlgebra.h), locks its tables, runs it
// and serves the root's result dataset.
//
// The query dataset is reached only through TACRSQLQueryContext, which the database
// components implement. Statements that live in other units (INSERT, UPDATE, DELETE, the
// table and index definitions and the transaction statements) are made through the factory
// functions at the end of this header, so the processor does not depend on their classes.
//
// Invariants. A statement borrows its lexer only while it parses (Lexer is cleared after)
// and borrows its context for its whole life. Every refusal is an EACRException with the code
// of its raise site. ParamNodes, when present, names constant nodes owned by the statement's
// expressions or by its operator tree, never by the list.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Classes.h"
#include "VODLexer.h"

class TACRAO;
class TACRAODataset;
class TACRCursor;
class TACRExprNode;
class TACRFields;

namespace vcl {
class TDataSet;
class TParams;
}  // namespace vcl

// What a statement reads of the query dataset that runs it. The query component implements
// it; tests fake it. Every answer is read when needed, never cached by a statement beyond one
// execution.
class TACRSQLQueryContext {
public:
    virtual ~TACRSQLQueryContext() = default;
    // The database the query's unqualified tables live in, and the session it runs in.
    virtual std::string GetDatabaseName() = 0;
    virtual std::string GetSessionName() = 0;
    // Whether the query works on the in-memory database.
    virtual bool GetInMemory() = 0;
    // Whether the query asks for an editable (live) result.
    virtual bool GetRequestLive() = 0;
    // The query's parameters as expressions and sub-queries read them; null when it has none.
    virtual const vcl::TParams* GetParams() = 0;
    // The query dataset itself: the sender named in record events and the owner of the
    // short-lived components a statement makes. May be null (tests).
    virtual vcl::TDataSet* GetDataSet() = 0;

    // Whether the query has at least one parameter.
    bool HasParams();
};

// A set of token kinds a parser demands at one place; empty demands nothing.
class TTokenTypes {
public:
    constexpr TTokenTypes() = default;
    constexpr TTokenTypes(std::initializer_list<TTokenType> kinds) {
        for (TTokenType kind : kinds) bits_ |= 1u << kind;
    }
    constexpr bool Contains(TTokenType kind) const { return (bits_ >> kind) & 1u; }
    constexpr bool Empty() const { return bits_ == 0; }

private:
    std::uint32_t bits_ = 0;
};

// The token kinds that name a table, column or alias.
inline constexpr TTokenTypes NameTokenTypes{tktString, tktQuotedString, tktBracketedString, tktBackQuotedString};

class TACRSQLCommand : public vcl::TObject {
public:
    // A statement over `lexer` (borrowed for parsing) for the query `context` (borrowed for
    // the statement's life). Does not parse: whoever makes a statement calls Parse once,
    // right after constructing it (the factories below do).
    TACRSQLCommand(TACRLexer& lexer, TACRSQLQueryContext& context);
    ~TACRSQLCommand() override;
    TACRSQLCommand(const TACRSQLCommand&) = delete;
    TACRSQLCommand& operator=(const TACRSQLCommand&) = delete;

    // Executes again with the parameter values set by UpdateParams: Reopening is true while
    // ExecSQL(true, requestLive, readOnly) runs and false again afterwards, also on failure.
    virtual void Reopen(bool requestLive, bool& readOnly);
    // Sets every node of ParamNodes whose name CRC matches a parameter of `params` to that
    // parameter's value; nodes without a matching parameter keep theirs. A sub-query node
    // takes the query's current parameter values and runs again when next evaluated.
    virtual void UpdateParams(const TACRSQLParams& params);
    // What UpdateParams does for one node of ParamNodes.
    void UpdateParamNode(TACRExprNode& node, const TACRSQLParams& params);
    // Reads the statement from the lexer's current token on (the command's first token).
    // Does nothing here.
    virtual void Parse();
    // Runs the statement. `wantCursor`: the caller will read the result; `requestLive`: an
    // editable result is asked for; `readOnly` receives whether the result must not be
    // edited (statements without result leave it alone).
    virtual void ExecSQL(bool wantCursor, bool requestLive, bool& readOnly) = 0;
    // The result's engine cursor and dataset, or null for a statement without result.
    virtual TACRCursor* GetResultCursor();
    virtual TACRAODataset* GetResultDataset();

    // ---- Token helpers for the parsers (valid only while Lexer is set) ----

    // The lexer's current token into Token; false past the end of the command.
    bool GetCurrentToken();
    // Moves the lexer one token on and reads it into Token; false past the end.
    bool GetNextToken();
    // Moves one token on and demands a token: none raises 30161 "Unexpected end of SQL
    // command" at the position of the last token; when `expected` is not empty, a token of
    // another kind raises `code` with `message` and (token text, line, column).
    void GetNextToken(TTokenTypes expected, std::int32_t code, const char* message);
    // Reads names (NameTokenTypes) separated by "," from the current token on, appending their
    // texts to `list`, and stops on the first token after a name that is not ",". A list not
    // beginning with a name raises 10408, a "," not followed by a name 10406.
    void ParseColumnList(std::vector<std::string>& list);
    // Reads plain column references ([table.]column) separated by "," from the current token
    // on, appending one select-list item (table and column name only) per column to `fields`.
    // Anything but a plain column raises 10409; a "," followed by neither a name nor a reserved
    // word raises 10410. Leaves the lexer on the first token after the list.
    void ParseFieldList(TACRFields& fields);
    // Raises `code` "Unexpected token '%s' found at line %d, column %d" when the current
    // token exists: a statement calls it when its grammar is complete, so that a misspelt
    // clause is never taken silently.
    void CheckNoTokenLeft(std::int32_t code);

    // ---- State ----

    // The lexer being parsed (borrowed); whoever makes the statement clears it once Parse has
    // returned (the factories do), since the lexer does not outlive the first opening.
    TACRLexer* Lexer;
    // The current token of the parse.
    TToken Token;
    // The query that runs the statement (borrowed).
    TACRSQLQueryContext* DataSet;
    // Rows changed (or produced) by the last execution.
    std::int32_t RowsAffected = 0;
    // SELECT ... INTO MEMORY, INSERT INTO MEMORY ...: the target is an in-memory table.
    bool IntoMemory = false;
    // True while Reopen runs.
    bool Reopening = false;
    // Set by the processor when the caller reads the result through the result cursor and
    // nothing else reads it: a result may then be read while it is made.
    bool ResultMayStream = false;
    // The constant nodes that stand for ':' parameters, or none (no list yet).
    std::optional<std::vector<TACRExprNode*>> ParamNodes;
};

class TACRSQLCursorCommand : public TACRSQLCommand {
public:
    // LiveRequested starts as the query's RequestLive.
    TACRSQLCursorCommand(TACRLexer& lexer, TACRSQLQueryContext& context);
    // Frees the tree; ParamNodes (nodes of the tree) is forgotten.
    ~TACRSQLCursorCommand() override;

    // Takes the tree's parameter nodes as ParamNodes when there is no list yet, then the
    // inherited operation.
    void UpdateParams(const TACRSQLParams& params) override;
    // Builds (or, when Reopening, re-arms) the tree, locks it, points its result at the INTO
    // table when there is one, executes it, and sets the result cursor's read-only flag:
    // read-only unless a live result was asked for and the result is the base table itself.
    // A failure to lock frees the tree; the tree is unlocked in every case after locking.
    void ExecSQL(bool wantCursor, bool requestLive, bool& readOnly) override;
    // The root's result dataset and its cursor; null without a tree.
    TACRCursor* GetResultCursor() override;
    TACRAODataset* GetResultDataset() override;

    // Table locks a statement takes besides those of its tree (none for a SELECT).
    virtual void LockAllTables() = 0;
    virtual void UnlockAllTables() = 0;
    // A new operator tree for the parsed statement; a failure frees what was built.
    virtual std::unique_ptr<TACRAO> BuildAOTree() = 0;

    // The root of the operator tree (owned), or null.
    std::unique_ptr<TACRAO> AOTree;
    // The table that receives the result (empty: none), and its database (empty: the
    // query's, or the in-memory database with IntoMemory).
    std::string IntoDatabaseName;
    std::string IntoTableName;
    bool LiveRequested = false;
};

// ---- Statements of other units, made through factories ----
//
// Each makes the statement over `lexer`, whose cursor is on the command's first token (the
// statement reads its own leading words, e.g. "CREATE" "TABLE", "RENAME" [ "TABLE" ]), parses
// it (Parse) and answers it. Parse errors propagate and nothing is kept. A statement checks
// itself for tokens left over after its grammar (CheckNoTokenLeft). Until a unit supplies its
// statement, its factory raises 11300.

std::unique_ptr<TACRSQLCommand> VODNewInsertCommand(TACRLexer& lexer, TACRSQLQueryContext& context);
std::unique_ptr<TACRSQLCommand> VODNewUpdateCommand(TACRLexer& lexer, TACRSQLQueryContext& context);
std::unique_ptr<TACRSQLCommand> VODNewDeleteCommand(TACRLexer& lexer, TACRSQLQueryContext& context);
std::unique_ptr<TACRSQLCommand> VODNewCreateTableCommand(TACRLexer& lexer, TACRSQLQueryContext& context);
std::unique_ptr<TACRSQLCommand> VODNewDropTableCommand(TACRLexer& lexer, TACRSQLQueryContext& context);
std::unique_ptr<TACRSQLCommand> VODNewAlterTableCommand(TACRLexer& lexer, TACRSQLQueryContext& context);
std::unique_ptr<TACRSQLCommand> VODNewRenameTableCommand(TACRLexer& lexer, TACRSQLQueryContext& context);
std::unique_ptr<TACRSQLCommand> VODNewCreateIndexCommand(TACRLexer& lexer, TACRSQLQueryContext& context);
std::unique_ptr<TACRSQLCommand> VODNewDropIndexCommand(TACRLexer& lexer, TACRSQLQueryContext& context);
std::unique_ptr<TACRSQLCommand> VODNewStartTransactionCommand(TACRLexer& lexer, TACRSQLQueryContext& context);
std::unique_ptr<TACRSQLCommand> VODNewCommitCommand(TACRLexer& lexer, TACRSQLQueryContext& context);
std::unique_ptr<TACRSQLCommand> VODNewRollbackCommand(TACRLexer& lexer, TACRSQLQueryContext& context);
