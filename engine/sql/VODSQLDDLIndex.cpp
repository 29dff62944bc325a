// CREATE and DROP INDEX, START TRANSACTION, COMMIT and ROLLBACK, and the factories through
// which the statement processor makes every statement of VODSQLDDL.h.
#include <memory>
#include <string>
#include <vector>

#include "VODConst.h"
#include "VODExcept.h"
#include "VODSQLDDL.h"
#include "VODSQLDDLTokens.h"

using namespace vodddl;

namespace {

// A table object for one index statement: the query's database and session, in memory
// exactly when MEMORY was written, opened for exclusive use.
std::unique_ptr<TACRSQLTableObject> OpenIndexTable(TACRSQLQueryContext& context, const std::string& tableName,
                                                   bool inMemory) {
    // The session, database, memory flag, name and exclusive mode are all set before Open, which
    // acts on them. Open comes last, so a failure there unwinds through the unique_ptr and the
    // caller receives either an open table or an exception.
    std::unique_ptr<TACRSQLTableObject> table = RequireSQLTableObjectFactory().CreateTableObject();
    table->SetSessionName(context.GetSessionName());
    table->SetDatabaseName(context.GetDatabaseName());
    table->SetInMemory(inMemory);
    table->SetTableName(tableName);
    table->SetExclusive(true);
    table->Open();
    return table;
}

// Builds a statement and parses it at once, so a syntax error leaves as an exception from the
// factory call, the unique_ptr frees the half-filled statement, and the caller only ever receives
// one that parsed completely.
template <class Statement>
std::unique_ptr<TACRSQLCommand> MakeParsed(TACRLexer& lexer, TACRSQLQueryContext& context) {
    auto statement = std::make_unique<Statement>(lexer, context);
    statement->Parse();
    // The lexer belongs to the caller and is needed for parsing alone. Clearing the pointer keeps
    // no reference to it in a statement that may be executed later and repeatedly, so ExecSQL must
    // work from the parsed fields.
    statement->Lexer = nullptr;
    return statement;
}

}  // namespace

// ---- CREATE INDEX ----

void TACRDDLCreateIndex::Parse() {
    GetCurrentToken();  // CREATE
    if (!GetNextToken()) throw EACRException(30266, ErrorLBlankSQLCommand);
    if (IsWord(Token, rwUNIQUE)) {
        Unique = true;
        GetNextToken();
        // Two codes share one message: 30267 when the token is no reserved word at all, 30268 when
        // it is a different reserved word. NOT, EXISTS and ON below are checked in the same paired
        // way.
        if (Token.TokenType != tktReservedWord) RaiseFound(30267, ErrorGINDEXKeywordExpectedBut, Token);
        if (!IsWord(Token, rwINDEX)) RaiseFound(30268, ErrorGINDEXKeywordExpectedBut, Token);
    }
    // With or without UNIQUE, the current token here stands in the place of INDEX, so one step
    // reaches IF or the index name.
    GetNextToken();
    // IF is tested before the name is read, so it always opens the IF NOT EXISTS clause: CREATE
    // INDEX IF ON t raises 11237, because ON is found where NOT is due.
    if (IsWord(Token, rwIF)) {
        GetNextToken();
        if (Token.TokenType != tktReservedWord) RaiseFound(11236, ErrorLNOTKeywordExpectedButFound, Token);
        if (!IsWord(Token, rwNOT)) RaiseFound(11237, ErrorLNOTKeywordExpectedButFound, Token);
        GetNextToken();
        if (Token.TokenType != tktReservedWord) RaiseFound(11238, ErrorLEXISTSKeywordExpectedBut, Token);
        if (!IsWord(Token, rwEXISTS)) RaiseFound(11239, ErrorLEXISTSKeywordExpectedBut, Token);
        IfNotExists = true;
        GetNextToken();
    }
    if (!IsNameOrWord(Token)) RaiseFound(30269, ErrorGIndexNameExpectedButFound, Token);
    IndexName = Token.Text;
    GetNextToken();
    if (Token.TokenType != tktReservedWord) RaiseFound(30270, ErrorGONKeywordExpectedButFound, Token);
    if (!IsWord(Token, rwON)) RaiseFound(30271, ErrorGONKeywordExpectedButFound, Token);
    GetNextToken();
    if (!IsNameOrWord(Token)) RaiseFound(30272, ErrorLTableNameExpectedButFound, Token);
    // MEMORY passes the name check above as a word, and is then taken as the modifier, so a real
    // table name must follow: ON MEMORY (a) raises 11301 at the parenthesis.
    if (IsWord(Token, rwMEMORY)) {
        IntoMemory = true;
        GetNextToken();
        if (!IsNameOrWord(Token)) RaiseFound(11301, ErrorLTableNameExpectedButFound, Token);
    }
    TableName = Token.Text;
    GetNextToken();
    if (Token.TokenType != tktLeftParenthesis) RaiseFound(30273, ErrorLSymbolExpectedButFound, Token);
    // Each round starts on "(" or "," and ends on "," or ")". The token after the separator must
    // be a name, so an empty list "()" and a trailing comma both raise 30274.
    do {
        GetNextToken();
        if (!IsNameOrWord(Token)) RaiseFound(30274, ErrorLFieldNameExpectedButFound, Token);
        if (IsWord(Token, rwPASSWORD)) {
            // Accepted for old scripts and without effect: the text is not kept.
            GetNextToken();
            if (Token.TokenType != tktQuotedString) RaiseQuotedPasswordExpected(30275, Token);
            GetNextToken();
            if (Token.TokenType != tktComma && Token.TokenType != tktRightParenthesis)
                RaiseFound(30276, ErrorLOrSymbolExpectedButFound, Token);
            // In a do-while loop, continue jumps to the condition, not to the top: a comma goes on
            // to the next item and ")" ends the list, with nothing added to IndexFields.
            continue;
        }
        // Without flags a column is ascending and case-sensitive.
        TACRIndexField field{Token.Text, false, false};
        for (;;) {
            // GetNextToken replaces Token, so a copy is kept to let the end-of-command error name
            // the last token that was read.
            const TToken last = Token;
            if (!GetNextToken()) RaiseEnd(30161, last);
            if (Token.TokenType == tktComma || Token.TokenType == tktRightParenthesis) break;
            // Flags may come in any order and the last of a pair wins. For (a DESC NOCASE, b), a
            // gets both flags set and b neither; a DESC ASC ends up ascending.
            if (IsWord(Token, rwASC) || IsWord(Token, rwDESC))
                field.Descending = IsWord(Token, rwDESC);
            else if (IsWord(Token, rwCASE) || IsWord(Token, rwNOCASE))
                field.CaseInsensitive = IsWord(Token, rwNOCASE);
        }
        IndexFields.push_back(field);
    } while (Token.TokenType == tktComma);
    GetNextToken();
    CheckNoTokenLeft(30277);
}

void TACRDDLCreateIndex::ExecSQL(bool, bool, bool&) {
    // Reset on each run, since the statement can be executed again and reports no rows.
    RowsAffected = 0;
    // The table object takes column lists, not flags per column, so a flagged column is named
    // twice. (a DESC, b NOCASE) gives fields a and b, descending a, caseInsensitive b.
    std::vector<std::string> fields, descending, caseInsensitive;
    for (const TACRIndexField& field : IndexFields) {
        fields.push_back(field.Name);
        if (field.Descending) descending.push_back(field.Name);
        if (field.CaseInsensitive) caseInsensitive.push_back(field.Name);
    }
    // The table is opened before the index is looked up, so IF NOT EXISTS excuses an existing
    // index but still needs exclusive access to the table.
    std::unique_ptr<TACRSQLTableObject> table = OpenIndexTable(*DataSet, TableName, IntoMemory);
    // Without IF NOT EXISTS the lookup is skipped and AddIndex is called directly, leaving a
    // duplicate name to the table object.
    if (!(IfNotExists && table->IndexDefExists(IndexName)))
        table->AddIndex(IndexName, JoinWithSemicolons(fields), Unique, JoinWithSemicolons(descending),
                        JoinWithSemicolons(caseInsensitive));
    table->Close();
}

// ---- DROP INDEX ----

void TACRDDLDropIndex::Parse() {
    GetCurrentToken();  // DROP
    GetNextToken();     // INDEX
    TToken last = Token;
    if (!GetNextToken()) RaiseEnd(30278, last);
    if (IsWord(Token, rwIF)) {
        GetNextToken();
        if (Token.TokenType != tktReservedWord) RaiseFound(11241, ErrorLEXISTSKeywordExpectedBut, Token);
        if (!IsWord(Token, rwEXISTS)) RaiseFound(11242, ErrorLEXISTSKeywordExpectedBut, Token);
        // The copy is renewed after each accepted token, so an end-of-command error points at the
        // word just before the gap, here EXISTS.
        last = Token;
        if (!GetNextToken()) RaiseEnd(11243, last);
        IfExists = true;
    }
    if (IsWord(Token, rwMEMORY)) {
        IntoMemory = true;
        GetNextToken();
        if (!IsNameOrWord(Token)) RaiseFound(11302, ErrorLTableNameExpectedButFound, Token);
    }
    // The qualified name arrives as three tokens. DROP INDEX IF EXISTS MEMORY t.i sets IfExists
    // and IntoMemory, then TableName t and IndexName i.
    TableName = Token.Text;
    last = Token;
    if (!GetNextToken()) RaiseEnd(30279, last);
    if (Token.TokenType != tktDot) RaiseExpected(30280, ".", Token);
    last = Token;
    if (!GetNextToken()) RaiseEnd(30281, last);
    IndexName = Token.Text;
    // The result is not tested, because the command may properly end after the index name.
    GetNextToken();
    if (IsWord(Token, rwPASSWORD)) {
        // Accepted for old scripts and without effect: the text is not kept.
        GetNextToken();
        if (Token.TokenType != tktQuotedString) RaiseQuotedPasswordExpected(30282, Token);
        GetNextToken();
    }
    CheckNoTokenLeft(30285);
}

void TACRDDLDropIndex::ExecSQL(bool, bool, bool&) {
    RowsAffected = 0;
    std::unique_ptr<TACRSQLTableObject> table = OpenIndexTable(*DataSet, TableName, IntoMemory);
    // Deletion is skipped only when IF EXISTS was written and the index is missing. Without the
    // clause DeleteIndex is called whether or not the index exists.
    if (!(IfExists && !table->IndexDefExists(IndexName))) table->DeleteIndex(IndexName);
    table->Close();
}

// ---- Transactions ----

void TACRStartTransaction::Parse() {
    GetCurrentToken();  // START
    // START alone raises 10845 with this copy; START followed by another word raises 10846.
    const TToken last = Token;
    if (!GetNextToken()) RaiseEnd(10845, last);
    if (!IsWord(Token, rwTRANSACTION)) RaiseFound(10846, ErrorLSQLTokenExpectedButFound, Token);
    GetNextToken();
    CheckNoTokenLeft(30296);
}

void TACRStartTransaction::ExecSQL(bool, bool, bool&) {
    RowsAffected = 0;
    // The database object is a temporary that lasts only for this call. COMMIT and ROLLBACK make
    // their own, so the database and session names are what tie the three statements to the same
    // transaction.
    RequireSQLTableObjectFactory()
        .CreateDatabaseObject(DataSet->GetDatabaseName(), DataSet->GetSessionName())
        ->StartTransaction();
}

void TACRCommit::Parse() {
    GetCurrentToken();  // COMMIT
    GetNextToken();
    // One optional word is taken. COMMIT and COMMIT WORK leave Flush true, NOFLUSH makes it false,
    // and COMMIT NOFLUSH WORK raises 30297 at the second word.
    if (IsWord(Token, rwNOFLUSH) || IsWord(Token, rwWORK)) {
        Flush = !IsWord(Token, rwNOFLUSH);
        GetNextToken();
    }
    CheckNoTokenLeft(30297);
}

void TACRCommit::ExecSQL(bool, bool, bool&) {
    RowsAffected = 0;
    RequireSQLTableObjectFactory()
        .CreateDatabaseObject(DataSet->GetDatabaseName(), DataSet->GetSessionName())
        ->Commit(Flush);
}

void TACRRollback::Parse() {
    GetCurrentToken();  // ROLLBACK
    GetNextToken();
    // Either way the current token is now the first one past the grammar, so ROLLBACK WORK WORK
    // raises 30298.
    if (IsWord(Token, rwWORK)) GetNextToken();
    CheckNoTokenLeft(30298);
}

void TACRRollback::ExecSQL(bool, bool, bool&) {
    RowsAffected = 0;
    RequireSQLTableObjectFactory()
        .CreateDatabaseObject(DataSet->GetDatabaseName(), DataSet->GetSessionName())
        ->Rollback();
}

// ---- Factories ----

std::unique_ptr<TACRSQLCommand> VODNewCreateTableCommand(TACRLexer& lexer, TACRSQLQueryContext& context) {
    return MakeParsed<TACRDDLCreateTable>(lexer, context);
}
std::unique_ptr<TACRSQLCommand> VODNewDropTableCommand(TACRLexer& lexer, TACRSQLQueryContext& context) {
    return MakeParsed<TACRDDLDropTable>(lexer, context);
}
std::unique_ptr<TACRSQLCommand> VODNewAlterTableCommand(TACRLexer& lexer, TACRSQLQueryContext& context) {
    return MakeParsed<TACRDDLAlterTable>(lexer, context);
}
std::unique_ptr<TACRSQLCommand> VODNewRenameTableCommand(TACRLexer& lexer, TACRSQLQueryContext& context) {
    return MakeParsed<TACRDDLRenameTable>(lexer, context);
}
std::unique_ptr<TACRSQLCommand> VODNewCreateIndexCommand(TACRLexer& lexer, TACRSQLQueryContext& context) {
    return MakeParsed<TACRDDLCreateIndex>(lexer, context);
}
std::unique_ptr<TACRSQLCommand> VODNewDropIndexCommand(TACRLexer& lexer, TACRSQLQueryContext& context) {
    return MakeParsed<TACRDDLDropIndex>(lexer, context);
}
std::unique_ptr<TACRSQLCommand> VODNewStartTransactionCommand(TACRLexer& lexer, TACRSQLQueryContext& context) {
    return MakeParsed<TACRStartTransaction>(lexer, context);
}
std::unique_ptr<TACRSQLCommand> VODNewCommitCommand(TACRLexer& lexer, TACRSQLQueryContext& context) {
    return MakeParsed<TACRCommit>(lexer, context);
}
std::unique_ptr<TACRSQLCommand> VODNewRollbackCommand(TACRLexer& lexer, TACRSQLQueryContext& context) {
    return MakeParsed<TACRRollback>(lexer, context);
}
