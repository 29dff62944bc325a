// The local SQL processor: runs the SQL text of one query dataset command by command.
//
// The first opening parses the text: each command becomes one statement object chosen by its
// first words (SELECT or "(", INSERT, UPDATE, DELETE, CREATE TABLE / INDEX / UNIQUE, DROP
// TABLE / INDEX, ALTER TABLE, RENAME [TABLE], START, COMMIT, ROLLBACK), is executed, and the
// cursor of the last statement that produced one is the result. Without parameters the
// statements are not kept beyond the last one (the query frees the processor when it closes,
// so each opening parses again). With parameters every statement is kept in Commands, and a
// later opening only pushes changed parameter values into them and re-executes them.
//
// Invariants. A failure during an opening frees every statement and returns the processor to
// NeedsParsing, so the next opening parses afresh; nothing half-executed is kept. The lexer
// lives only during the first opening.
#pragma once

#include <memory>
#include <vector>

#include "VODSQLCommands.h"
#include "VODSQLProcessor.h"

class TACRLocalSQLProcessor : public TACRSQLProcessor {
public:
    // A processor for the query `context` (borrowed for the processor's life); the base
    // serves the context's dataset.
    explicit TACRLocalSQLProcessor(TACRSQLQueryContext& context);
    ~TACRLocalSQLProcessor() override;

    // Parses (first opening) or re-executes (later openings with parameters) the statements;
    // answers the result cursor of the last statement that has one, moved to its first row,
    // or null. RowsAffected sums the statements'. Failures propagate after ClearQueryList.
    TACRCursor* OpenQuery() override;
    // Hands the parameter values to every kept statement, then the base operation.
    void UpdateParams() override;
    // Frees every statement (ClearQueryList), then the base operation.
    void ParamsWriteFailed() override;
    // Frees every statement (CurrentCommand unless the statements are in Commands, and the
    // Commands list) and forgets them; failures while freeing are swallowed.
    void ClearQueryList();

    // Make the statement of their kind over `lexer` (on the command's first token) and make
    // it CurrentCommand.
    void AddSelectQuery(TACRLexer& lexer);
    void AddInsertQuery(TACRLexer& lexer);
    void AddUpdateQuery(TACRLexer& lexer);
    void AddDeleteQuery(TACRLexer& lexer);
    void AddCreateTableQuery(TACRLexer& lexer);
    void AddDropTableQuery(TACRLexer& lexer);
    void AddAlterTableQuery(TACRLexer& lexer);
    void AddRenameTableQuery(TACRLexer& lexer);
    void AddCreateIndex(TACRLexer& lexer);
    void AddDropIndexQuery(TACRLexer& lexer);
    void AddStartTransactionQuery(TACRLexer& lexer);
    void AddCommitQuery(TACRLexer& lexer);
    void AddRollbackQuery(TACRLexer& lexer);

    TACRSQLQueryContext& Context;
    // The statement being executed, or (without parameters) the last one, kept for its
    // result; owned by Commands when the query has parameters, else by the processor.
    TACRSQLCommand* CurrentCommand = nullptr;
    // The statements kept for re-execution; present only when the query has parameters.
    std::unique_ptr<std::vector<std::unique_ptr<TACRSQLCommand>>> Commands;
    // The statement whose result cursor the last OpenQuery answered, or null; its
    // GetResultDataset is the result's dataset. Valid until the statements are freed.
    TACRSQLCommand* ResultCommand = nullptr;

private:
    // Makes the statement of the current command by its first words (see the file comment).
    void DispatchCommand(TACRLexer& lexer);
    // Counts a finished statement and takes its result cursor; answers the cursor or null.
    TACRCursor* TakeResult(TACRSQLCommand& command);
    // Makes `command` CurrentCommand (owned here, or appended to Commands).
    void SetCurrentCommand(std::unique_ptr<TACRSQLCommand> command);

    // The statement CurrentCommand names when the query has no parameters.
    std::unique_ptr<TACRSQLCommand> ownedCommand_;
};
