// The statement base classes: token helpers shared by the parsers, parameter re-binding, and
// the execution of an operator tree (build or re-arm, lock, INTO, execute, read-only flag).
#include "VODSQLCommands.h"

#include <algorithm>

#include "DB.h"
#include "VODConst.h"
#include "VODCursor.h"
#include "VODExcept.h"
#include "VODExpressionObject.h"
#include "VODRelationalAlgebra.h"

// Supplies the common behaviour of statement objects over a borrowed lexer and query context.
// Token helpers step the lexer and keep the result in Token, raising errors that carry the token's
// position. Execution goes through ExecSQL: a first run builds an operator tree, while Reopen sets
// Reopening so that the same tree is marked and run again. New parameter values must be set
// through UpdateParams before Reopen, since they are written into constant nodes that the tree
// already holds. The tables are locked around execution, and the result is served from the tree's
// root dataset.
bool TACRSQLQueryContext::HasParams() {
    const vcl::TParams* params = GetParams();
    return params && params->Count() > 0;
}

// ---- TACRSQLCommand ----

TACRSQLCommand::TACRSQLCommand(TACRLexer& lexer, TACRSQLQueryContext& context) : Lexer(&lexer), DataSet(&context) {}

TACRSQLCommand::~TACRSQLCommand() = default;

void TACRSQLCommand::Reopen(bool requestLive, bool& readOnly) {
    // ExecSQL reads this flag to choose between re-arming the existing tree and building a new
    // one. It must fall back to false on a failure too, or a later plain ExecSQL would reuse the
    // old tree.
    Reopening = true;
    try {
        ExecSQL(true, requestLive, readOnly);
    } catch (...) {
        Reopening = false;
        throw;
    }
    Reopening = false;
}

void TACRSQLCommand::UpdateParams(const TACRSQLParams& params) {
    if (!ParamNodes) return;
    for (TACRExprNode* node : *ParamNodes) UpdateParamNode(*node, params);
}

void TACRSQLCommand::UpdateParamNode(TACRExprNode& node, const TACRSQLParams& params) {
    // A sub-query node is not matched by name: it is refreshed from the context's own parameters,
    // and `params` plays no part.
    if (TACRExprNodeSubQuery* subQuery = node.AsSubQuery()) {
        subQuery->Refresh(DataSet->GetParams());
        return;
    }
    const std::int32_t i = params.FindByNameCRC(node.ParamNameCRC);
    if (i < 0) return;
    if (TACRExprNodeConst* constant = node.AsConstant()) constant->SetDataValue(*params.GetValue(i));
}

void TACRSQLCommand::Parse() {}

TACRCursor* TACRSQLCommand::GetResultCursor() { return nullptr; }

TACRAODataset* TACRSQLCommand::GetResultDataset() { return nullptr; }

bool TACRSQLCommand::GetCurrentToken() { return Lexer->GetCurrentToken(Token); }

bool TACRSQLCommand::GetNextToken() { return Lexer->GetNextToken(Token); }

void TACRSQLCommand::GetNextToken(TTokenTypes expected, std::int32_t code, const char* message) {
    // Kept because the lexer writes into Token: the error at the end of the command must point to
    // the last token that was read.
    const TToken last = Token;
    if (!Lexer->GetNextToken(Token))
        throw EACRException(30161, ErrorLUnexpectedEndOfSQLCommand, {last.LineNo, last.ColumnNo});
    if (!expected.Empty() && !expected.Contains(Token.TokenType))
        throw EACRException(code, message, {Token.Text, Token.LineNo, Token.ColumnNo});
}

void TACRSQLCommand::ParseColumnList(std::vector<std::string>& list) {
    if (!NameTokenTypes.Contains(Token.TokenType))
        throw EACRException(10408, ErrorLFieldNameExpectedButFound, {Token.Text, Token.LineNo, Token.ColumnNo});
    // With "a, b WHERE" the list gets a and b and Token stays on WHERE. Running out of tokens
    // after a name also ends the list normally.
    for (;;) {
        list.push_back(Token.Text);
        if (!GetNextToken() || Token.TokenType != tktComma) return;
        GetNextToken(NameTokenTypes, 10406, ErrorLUnexpectedTokenFoundAt);
    }
}

void TACRSQLCommand::ParseFieldList(TACRFields& fields) {
    for (;;) {
        const TToken first = Token;
        TACRSQLExpression e;
        e.Params = DataSet->GetParams();
        e.DatabaseName = DataSet->GetDatabaseName();
        e.SessionName = DataSet->GetSessionName();
        e.InMemory = DataSet->GetInMemory();
        e.ParseForValueExpression(Lexer);
        e.Lexer = nullptr;
        if (!e.IsField())
            throw EACRException(10409, ErrorLFieldNameExpectedButFound, {first.Text, first.LineNo, first.ColumnNo});
        TACRSelectListItem item;
        e.GetFieldInfo(item.TableName, item.ColumnName);
        fields.Append(item);
        // The expression parser advanced the lexer without touching Token, so Token is read again
        // before it is tested for a comma.
        if (!GetCurrentToken() || Token.TokenType != tktComma) return;
        GetNextToken({tktString, tktQuotedString, tktBracketedString, tktBackQuotedString, tktReservedWord}, 10410,
                     ErrorLUnexpectedTokenFoundAt);
    }
}

void TACRSQLCommand::CheckNoTokenLeft(std::int32_t code) {
    if (GetCurrentToken())
        throw EACRException(code, ErrorLUnexpectedTokenFoundAt, {Token.Text, Token.LineNo, Token.ColumnNo});
}

// ---- TACRSQLCursorCommand ----

TACRSQLCursorCommand::TACRSQLCursorCommand(TACRLexer& lexer, TACRSQLQueryContext& context)
    : TACRSQLCommand(lexer, context), LiveRequested(context.GetRequestLive()) {}

TACRSQLCursorCommand::~TACRSQLCursorCommand() {
    // The list holds bare pointers into the tree, so it goes first and at no moment names freed
    // nodes.
    ParamNodes.reset();
    AOTree.reset();
}

void TACRSQLCursorCommand::UpdateParams(const TACRSQLParams& params) {
    // The list is taken from the tree on the first call. ExecSQL clears it whenever it drops the
    // tree, so the next call picks up the new tree's nodes.
    if (!ParamNodes && AOTree) ParamNodes = AOTree->ParamNodes;
    TACRSQLCommand::UpdateParams(params);
}

namespace {
// Marks every operator of the tree for executing again with new parameter values: each
// operator that reads a source decides by its own mark what it may keep. A live run reads
// every value of its tables: its result may be edited.
void MarkForReexecution(TACRAO* ao, bool live) {
    if (!ao) return;
    ao->Reexecute = true;
    if (live)
        if (auto* scan = dynamic_cast<TACRAOTable*>(ao)) scan->ReadAllValues();
    MarkForReexecution(ao->Left.get(), live);
    MarkForReexecution(ao->Right.get(), live);
}
}  // namespace

void TACRSQLCursorCommand::ExecSQL(bool wantCursor, bool requestLive, bool& readOnly) {
    RowsAffected = 0;
    LiveRequested = requestLive;
    if (Reopening && AOTree) {
        MarkForReexecution(AOTree.get(), requestLive);
        // A sub-query answers for the tables as they are now, not as the last run found them.
        for (TACRExprNode* node : AOTree->ParamNodes)
            if (TACRExprNodeSubQuery* subQuery = node->AsSubQuery()) subQuery->Refresh(DataSet->GetParams());
    } else {
        AOTree.reset();
        ParamNodes.reset();
        AOTree = BuildAOTree();
    }
    try {
        AOTree->LockTable();
    } catch (...) {
        AOTree.reset();
        ParamNodes.reset();
        throw;
    }
    try {
        if (!IntoTableName.empty()) {
            if (!IntoMemory && IntoDatabaseName.empty()) IntoDatabaseName = DataSet->GetDatabaseName();
            AOTree->SetResultTable(IntoMemory || DataSet->GetInMemory(), IntoTableName, IntoDatabaseName);
        }
        // Rows may be streamed only to a reader of the cursor; a result that goes INTO a table is
        // never streamed.
        AOTree->StreamAllowed = ResultMayStream && wantCursor && IntoTableName.empty();
        AOTree->Execute(wantCursor);
        if (wantCursor) {
            TACRCursor* cursor = GetResultCursor();
            readOnly = !LiveRequested || (cursor && cursor->IsTemporaryTable());
            if (cursor) cursor->ReadOnly = readOnly;
        }
    } catch (...) {
        // Unlike a failed lock, a failed execution keeps the tree, so it can be re-armed by
        // Reopen.
        AOTree->UnlockTable();
        throw;
    }
    AOTree->UnlockTable();
}

TACRCursor* TACRSQLCursorCommand::GetResultCursor() {
    TACRAODataset* dataset = GetResultDataset();
    return dataset ? dataset->GetCursor() : nullptr;
}

TACRAODataset* TACRSQLCursorCommand::GetResultDataset() { return AOTree ? AOTree->GetResultDataset() : nullptr; }
