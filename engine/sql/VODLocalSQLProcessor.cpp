// The local SQL processor: the dispatch of commands to statements by their first words, the
// first opening that parses and runs them, and the later openings that re-run the kept
// statements with new parameter values.
#include "VODLocalSQLProcessor.h"

#include "DB.h"
#include "VODConst.h"
#include "VODCursor.h"
#include "VODExcept.h"
#include "VODSQLSelect.h"

TACRLocalSQLProcessor::TACRLocalSQLProcessor(TACRSQLQueryContext& context)
    : TACRSQLProcessor(context.GetDataSet()), Context(context) {}

// The destructor body runs before the members and the base part are destroyed, so the statements
// are freed while the rest of the processor still exists.
TACRLocalSQLProcessor::~TACRLocalSQLProcessor() { ClearQueryList(); }

// Both raw pointers are cleared first, so neither names a statement that is being freed. Each
// release has its own try block, so a failure in the first does not skip the second. Afterwards
// Commands is null, which also switches ownership back to ownedCommand_.
void TACRLocalSQLProcessor::ClearQueryList() {
    CurrentCommand = nullptr;
    ResultCommand = nullptr;
    try {
        ownedCommand_.reset();
    } catch (...) {
    }
    try {
        Commands.reset();
    } catch (...) {
    }
}

// Whether Commands exists decides the owner. The raw pointer stays good because moving a
// unique_ptr, or growing the vector, does not move the statement itself.
void TACRLocalSQLProcessor::SetCurrentCommand(std::unique_ptr<TACRSQLCommand> command) {
    CurrentCommand = command.get();
    if (Commands) Commands->push_back(std::move(command));
    else ownedCommand_ = std::move(command);
}

// In this and the other Add methods the statement is made before SetCurrentCommand is entered, so
// an exception while making it leaves CurrentCommand and the stored statements as they were.
void TACRLocalSQLProcessor::AddSelectQuery(TACRLexer& lexer) { SetCurrentCommand(VODNewSelectCommand(lexer, Context)); }
void TACRLocalSQLProcessor::AddInsertQuery(TACRLexer& lexer) { SetCurrentCommand(VODNewInsertCommand(lexer, Context)); }
void TACRLocalSQLProcessor::AddUpdateQuery(TACRLexer& lexer) { SetCurrentCommand(VODNewUpdateCommand(lexer, Context)); }
void TACRLocalSQLProcessor::AddDeleteQuery(TACRLexer& lexer) { SetCurrentCommand(VODNewDeleteCommand(lexer, Context)); }
void TACRLocalSQLProcessor::AddCreateTableQuery(TACRLexer& lexer) {
    SetCurrentCommand(VODNewCreateTableCommand(lexer, Context));
}
void TACRLocalSQLProcessor::AddDropTableQuery(TACRLexer& lexer) {
    SetCurrentCommand(VODNewDropTableCommand(lexer, Context));
}
void TACRLocalSQLProcessor::AddAlterTableQuery(TACRLexer& lexer) {
    SetCurrentCommand(VODNewAlterTableCommand(lexer, Context));
}
void TACRLocalSQLProcessor::AddRenameTableQuery(TACRLexer& lexer) {
    SetCurrentCommand(VODNewRenameTableCommand(lexer, Context));
}
void TACRLocalSQLProcessor::AddCreateIndex(TACRLexer& lexer) {
    SetCurrentCommand(VODNewCreateIndexCommand(lexer, Context));
}
void TACRLocalSQLProcessor::AddDropIndexQuery(TACRLexer& lexer) {
    SetCurrentCommand(VODNewDropIndexCommand(lexer, Context));
}
void TACRLocalSQLProcessor::AddStartTransactionQuery(TACRLexer& lexer) {
    SetCurrentCommand(VODNewStartTransactionCommand(lexer, Context));
}
void TACRLocalSQLProcessor::AddCommitQuery(TACRLexer& lexer) { SetCurrentCommand(VODNewCommitCommand(lexer, Context)); }
void TACRLocalSQLProcessor::AddRollbackQuery(TACRLexer& lexer) {
    SetCurrentCommand(VODNewRollbackCommand(lexer, Context));
}

namespace {
[[noreturn]] void RaiseAt(std::int32_t code, const char* message, const TToken& token) {
    throw EACRException(code, message, {token.Text, token.LineNo, token.ColumnNo});
}
}  // namespace

// The first token names the statement; CREATE, DROP, ALTER and RENAME look at the second.
// The lexer goes back to the command's first token before the statement is made.
void TACRLocalSQLProcessor::DispatchCommand(TACRLexer& lexer) {
    TToken first;
    if (!lexer.GetCurrentToken(first)) throw EACRException(30146, ErrorLBlankSQLCommand);
    // A parenthesis is not a reserved word, so it has to be handled before the next test, which
    // would reject "(SELECT ...)" with 30154.
    if (first.TokenType == tktLeftParenthesis) {
        AddSelectQuery(lexer);
        return;
    }
    if (first.TokenType != tktReservedWord) RaiseAt(30154, ErrorLSQLTokenExpectedButFound, first);
    TToken second;
    // Looking ahead leaves the cursor on the first token, where the statement makers expect it.
    const bool hasSecond = lexer.LookNextToken(second);
    auto demandSecond = [&](std::int32_t code) {
        if (!hasSecond) throw EACRException(code, ErrorLUnexpectedEndOfSQLCommand, {first.LineNo, first.ColumnNo});
    };
    switch (first.ReservedWord) {
    case rwSELECT: AddSelectQuery(lexer); return;
    case rwINSERT: AddInsertQuery(lexer); return;
    case rwUPDATE: AddUpdateQuery(lexer); return;
    case rwDELETE: AddDeleteQuery(lexer); return;
    case rwSTART: AddStartTransactionQuery(lexer); return;
    case rwCOMMIT: AddCommitQuery(lexer); return;
    case rwROLLBACK: AddRollbackQuery(lexer); return;
    case rwCREATE:
        demandSecond(30148);
        if (IsReservedWord(second, rwTABLE)) AddCreateTableQuery(lexer);
        else if (IsReservedWord(second, rwUNIQUE) || IsReservedWord(second, rwINDEX)) AddCreateIndex(lexer);
        else RaiseAt(30147, ErorrGObjectTypeKeywordExpected, second);
        return;
    case rwDROP:
        demandSecond(30150);
        if (IsReservedWord(second, rwTABLE)) AddDropTableQuery(lexer);
        else if (IsReservedWord(second, rwINDEX)) AddDropIndexQuery(lexer);
        else RaiseAt(30149, ErorrGObjectTypeKeywordExpected, second);
        return;
    case rwALTER:
        demandSecond(30152);
        if (IsReservedWord(second, rwTABLE)) AddAlterTableQuery(lexer);
        else RaiseAt(30151, ErorrGObjectTypeKeywordExpected, second);
        return;
    case rwRENAME:
        // Since TABLE is optional here, only the presence of a second token is checked, not its
        // kind.
        demandSecond(30353);
        AddRenameTableQuery(lexer);
        return;
    // Reached by a reserved word that cannot begin a statement; a first token that is no reserved
    // word has already raised 30154.
    default: RaiseAt(30153, ErrorLSQLTokenExpectedButFound, first);
    }
}

TACRCursor* TACRLocalSQLProcessor::TakeResult(TACRSQLCommand& command) {
    RowsAffected += command.RowsAffected;
    TACRCursor* cursor = command.GetResultCursor();
    // Set for every finished statement, to null when it has no cursor, so it does not keep naming
    // an earlier statement that may already be freed.
    ResultCommand = cursor ? &command : nullptr;
    if (cursor) cursor->InternalFirst();
    return cursor;
}

TACRCursor* TACRLocalSQLProcessor::OpenQuery() {
    TACRCursor* result = nullptr;
    ResultCommand = nullptr;
    try {
        // Handing new parameter values to the kept statements is part of the opening: a
        // failure there lets them go too.
        TACRSQLProcessor::OpenQuery();
        if (NeedsParsing) {
            ClearQueryList();
            // Created before the first command is dispatched, because SetCurrentCommand looks at
            // it to choose the owner.
            if (Params->GetCount() > 0) Commands = std::make_unique<std::vector<std::unique_ptr<TACRSQLCommand>>>();
            TACRLexer lexer(SQLText, Params.get());
            // Each command runs before the next one is read. In "INSERT ...; 5" the insert has
            // already been executed when the second command raises 30154. Moving on also frees the
            // parameter values held by the previous command's tokens.
            while (lexer.GetNextCommand()) {
                if (!Commands) {
                    // Without parameters the previous statement is released before the next is
                    // made, so at most one exists at a time.
                    CurrentCommand = nullptr;
                    ownedCommand_.reset();
                }
                DispatchCommand(lexer);
                CurrentCommand->ResultMayStream = ResultRead;
                CurrentCommand->ExecSQL(true, RequestLive, ReadOnly);
                result = TakeResult(*CurrentCommand);
            }
            // Reached only when every command has been made and executed, so a failed opening
            // cannot pass for a parsed one.
            NeedsParsing = false;
            // Without parameters CurrentCommand stays set, since its statement is kept for the
            // result.
            if (Commands) CurrentCommand = nullptr;
        } else if (Commands) {
            // The sum starts afresh for each re-run: statements affecting 3 and 2 rows give 5 each
            // time, not 10 on the second.
            RowsAffected = 0;
            for (const auto& command : *Commands) {
                CurrentCommand = command.get();
                CurrentCommand->ResultMayStream = ResultRead;
                CurrentCommand->Reopen(RequestLive, ReadOnly);
                result = TakeResult(*CurrentCommand);
            }
            CurrentCommand = nullptr;
        }
    } catch (...) {
        // Clearing also resets ResultCommand, so the caller gets the exception with no statement
        // left behind.
        ClearQueryList();
        NeedsParsing = true;
        throw;
    }
    return result;
}

void TACRLocalSQLProcessor::UpdateParams() {
    if (Commands)
        for (const auto& command : *Commands) command->UpdateParams(*Params);
    TACRSQLProcessor::UpdateParams();
}

// With Commands gone, the re-run branch of OpenQuery has nothing to execute, so the statements can
// only come back through parsing.
void TACRLocalSQLProcessor::ParamsWriteFailed() {
    ClearQueryList();
    TACRSQLProcessor::ParamsWriteFailed();
}
