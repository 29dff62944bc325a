// The SELECT statement: its parser (clauses in their fixed order, FROM entries with joins and
// sub-queries) and the building of its operator tree.
#include "VODSQLSelect.h"

#include <algorithm>
#include <limits>
#include <typeinfo>

#include "Collation.h"
#include "DB.h"
#include "VODConst.h"
#include "VODExcept.h"
#include "VODExpressionNodes.h"
#include "VODRelationalAlgebraUnion.h"

namespace {

// Token kinds that may name a table (names and reserved words).
constexpr TTokenTypes TableTokenTypes{tktString, tktQuotedString, tktBracketedString, tktBackQuotedString,
                                      tktReservedWord};

// The token's text, line and column fill the message's placeholders. Being noreturn, the call can
// stand where a branch must not go on, as in IntegerOf.
[[noreturn]] void RaiseFound(std::int32_t code, const char* message, const TToken& token) {
    throw EACRException(code, message, {token.Text, token.LineNo, token.ColumnNo});
}

// Works like RaiseFound, but the expected word goes in ahead of the found token's text, so the
// argument order must match ErrorLTokenExpectedButFoundAt.
[[noreturn]] void RaiseExpected(std::int32_t code, const char* expected, const TToken& token) {
    throw EACRException(code, ErrorLTokenExpectedButFoundAt, {expected, token.Text, token.LineNo, token.ColumnNo});
}

// The value of an integer token; a value beyond int32 is refused with `code` as a wrong token.
std::int32_t IntegerOf(const TToken& token, std::int32_t code) {
    // The sum is kept in 64 bits and checked after each digit, so it is refused long before it
    // could overflow. With "2147483648" it reaches 214748364, then 2147483648, which is one above
    // the int32 maximum, and the token is refused.
    std::int64_t value = 0;
    for (char c : token.Text) {
        // A sign or a decimal point is refused here too, so the result is zero or more.
        if (c < '0' || c > '9') RaiseFound(code, ErrorGIntegerExpectedButFound, token);
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<std::int32_t>::max()) RaiseFound(code, ErrorGIntegerExpectedButFound, token);
    }
    // The loop does not run for an empty text, which would otherwise be returned as 0.
    if (token.Text.empty()) RaiseFound(code, ErrorGIntegerExpectedButFound, token);
    return static_cast<std::int32_t>(value);
}

}  // namespace

// ---- TACRTableReference ----

TACRTableReference::~TACRTableReference() = default;

// Turns this entry into a join in place: what it held moves down into a new left child and the
// node itself becomes the join. The pointer the parser holds therefore stays valid, and repeated
// calls nest to the left, so a JOIN b JOIN c becomes ((a, b), c).
void TACRTableReference::MakeJoin(std::unique_ptr<TACRTableReference> right, TACRJoinType joinType, bool natural,
                                  std::unique_ptr<std::vector<std::string>> columns,
                                  std::unique_ptr<TACRSQLExpression> condition) {
    auto left = std::make_unique<TACRTableReference>();
    left->TableType = TableType;
    left->SessionName = SessionName;
    left->DatabaseName = DatabaseName;
    left->TableName = TableName;
    left->SubQuerySQL = SubQuerySQL;
    left->SubQueryParams = std::move(SubQueryParams);
    left->Alias = Alias;
    left->Password = Password;
    left->InMemory = InMemory;
    left->Natural = Natural;
    left->JoinType = JoinType;
    // The old children, columns and condition must move down before this node takes its new ones.
    // Assigning Left first would destroy the join built so far.
    left->Left = std::move(Left);
    left->Right = std::move(Right);
    left->Columns = std::move(Columns);
    left->Condition = std::move(Condition);
    // The table name, sub-query text, alias and password now belong to the left child, so they are
    // cleared here. Session, database and InMemory stay on the join node as well.
    TableType = attJoinedTable;
    TableName.clear();
    SubQuerySQL.clear();
    Alias.clear();
    Password.clear();
    Left = std::move(left);
    Right = std::move(right);
    JoinType = joinType;
    Natural = natural;
    Columns = std::move(columns);
    Condition = std::move(condition);
}

// ---- TACRSQLSelect: parsing ----

TACRSQLSelect::TACRSQLSelect(TACRLexer& lexer, TACRSQLQueryContext& context) : TACRSQLCursorCommand(lexer, context) {}

TACRSQLSelect::~TACRSQLSelect() {
    // The tree may refer to the expressions it took; it goes first.
    AOTree.reset();
    // The select list holds raw pointers released by ParseSelectList, so they need an explicit
    // delete.
    FreeSelectListExpressions();
}

// Setting the pointer to null lets this run twice. After a failed BuildAOTree the destructor calls
// it again, and deleting null does nothing.
void TACRSQLSelect::FreeSelectListExpressions() {
    for (TACRSelectListItem& item : SelectList.Items) {
        delete item.Expression;
        item.Expression = nullptr;
    }
}

// Gives a new expression the query's parameters, database, session and memory setting. Conditions
// and select items are both created here, so a setting an expression needs from the query belongs
// in this method.
std::unique_ptr<TACRSQLExpression> TACRSQLSelect::NewExpression() {
    auto e = std::make_unique<TACRSQLExpression>();
    e->Params = DataSet->GetParams();
    e->DatabaseName = DataSet->GetDatabaseName();
    e->SessionName = DataSet->GetSessionName();
    e->InMemory = DataSet->GetInMemory();
    return e;
}

// Parses a WHERE, HAVING or ON condition. The caller must already have stepped past the keyword,
// and on return Token is the first token after the condition.
std::unique_ptr<TACRSQLExpression> TACRSQLSelect::ParseCondition() {
    std::unique_ptr<TACRSQLExpression> e = NewExpression();
    e->ParseForBooleanExpression(Lexer);
    // The expression is kept until the tree is built, while the lexer belongs to the caller, so
    // the pointer is dropped once parsing is done.
    e->Lexer = nullptr;
    // The expression parser moved the shared lexer on by itself, so Token is stale until it is
    // read again.
    GetCurrentToken();
    return e;
}

// Reads the clauses in one pass; each step leaves Token on the first token it did not use, which
// the next step tests. FROM is required, the clauses after it are optional. Tokens left at the end
// are not an error here, because a UNION or a closing parenthesis may follow; TACRSQLUnion checks
// for leftovers.
void TACRSQLSelect::Parse() {
    if (!GetCurrentToken()) throw EACRException(30155, ErrorLBlankSQLCommand);
    if (!IsReservedWord(Token, rwSELECT)) RaiseFound(30156, ErrorLSQLTokenExpectedButFound, Token);
    GetNextToken(TTokenTypes{}, 0, nullptr);
    if (IsReservedWord(Token, rwALL)) {
        GetNextToken(TTokenTypes{}, 0, nullptr);
    } else if (IsReservedWord(Token, rwDISTINCT)) {
        Distinct = true;
        GetNextToken(TTokenTypes{}, 0, nullptr);
    }
    // The row count comes first and the optional first row second: TOP 10, 5 sets TopRowCount to
    // 10 and TopFirstRow to 5.
    if (IsReservedWord(Token, rwTOP)) {
        GetNextToken({tktInt}, 30158, ErrorGIntegerExpectedButFound);
        TopRowCount = IntegerOf(Token, 30158);
        GetNextToken(TTokenTypes{}, 0, nullptr);
        if (Token.TokenType == tktComma) {
            GetNextToken({tktInt}, 30159, ErrorGIntegerExpectedButFound);
            TopFirstRow = IntegerOf(Token, 30159);
            GetNextToken(TTokenTypes{}, 0, nullptr);
        }
    }
    ParseSelectList();
    ParseInto();
    ParseFrom();
    // INTO is accepted between the select list and FROM. Testing for it after each later clause
    // reports the misplaced clause with its position, instead of a general complaint about an
    // unexpected token.
    auto refuseLateInto = [this] {
        if (IsReservedWord(Token, rwINTO))
            throw EACRException(11337, ErrorLINTOClauseShouldBeBefore, {Token.LineNo, Token.ColumnNo});
    };
    refuseLateInto();
    if (IsReservedWord(Token, rwWHERE)) {
        GetNextToken(TTokenTypes{}, 0, nullptr);
        WhereExpr = ParseCondition();
        refuseLateInto();
    }
    if (IsReservedWord(Token, rwGROUP)) {
        GetNextToken(TTokenTypes{}, 0, nullptr);
        if (!IsReservedWord(Token, rwBY)) RaiseExpected(30185, "BY", Token);
        GetNextToken(TTokenTypes{}, 0, nullptr);
        ParseFieldList(GroupByFields);
        GetCurrentToken();
        refuseLateInto();
    }
    if (IsReservedWord(Token, rwHAVING)) {
        GetNextToken(TTokenTypes{}, 0, nullptr);
        HavingExpr = ParseCondition();
        refuseLateInto();
    }
    if (IsReservedWord(Token, rwORDER)) {
        ParseOrderBy();
        refuseLateInto();
    }
    // Aliases are resolved after the last clause, when the conditions that may use them exist, so
    // that WHERE p > 10 can name an item written price * 2 AS p. The WHERE, HAVING and join
    // conditions are rewritten; GROUP BY and ORDER BY names are left as written. With a star there
    // are no list items to take aliases from.
    if (!AllFields) {
        std::vector<TACRExprPseudonym> aliases;
        for (const TACRSelectListItem& item : SelectList.Items) {
            if (item.Pseudonym.empty()) continue;
            aliases.push_back({item.Pseudonym, item.IsExpression, item.TableName, item.ColumnName});
        }
        if (!aliases.empty()) {
            if (WhereExpr) WhereExpr->ReplacePseudonyms(aliases);
            if (HavingExpr) HavingExpr->ReplacePseudonyms(aliases);
            // Walks the join trees with an explicit stack, because ON conditions sit on join nodes
            // at whatever depth. The visiting order does not matter, as each condition is
            // rewritten on its own.
            std::vector<TACRTableReference*> pending;
            for (auto& ref : TableRefs) pending.push_back(ref.get());
            while (!pending.empty()) {
                TACRTableReference* ref = pending.back();
                pending.pop_back();
                if (ref->Condition) ref->Condition->ReplacePseudonyms(aliases);
                if (ref->Left) pending.push_back(ref->Left.get());
                if (ref->Right) pending.push_back(ref->Right.get());
            }
        }
    }
}

void TACRSQLSelect::ParseSelectList() {
    // A leading star is the whole list: AllFields is set and SelectList stays empty. In "*, a" the
    // comma is left in Token, and ParseFrom refuses it because it is not FROM.
    if (Token.TokenType == tktString && Token.Text == "*") {
        AllFields = true;
        GetNextToken();
        return;
    }
    for (;;) {
        // Copied before the expression parser moves on, so that an empty expression is reported at
        // the place where it should have begun.
        const TToken first = Token;
        std::unique_ptr<TACRSQLExpression> e = NewExpression();
        e->ParseForValueExpression(Lexer);
        e->Lexer = nullptr;
        if (e->IsEmpty()) RaiseFound(30160, ErrorGExpressionExpectedButFound, first);
        GetCurrentToken();
        TACRSelectListItem item;
        // After AS a name is required. Without AS a name token directly after the expression is
        // taken as the alias, so both "a AS b" and "a b" give b. The star test is needed because
        // the lexer delivers a star as a plain string token.
        if (IsReservedWord(Token, rwAS)) {
            GetNextToken(NameTokenTypes, 30162, ErrorGFieldPseudonymExpected);
            item.Pseudonym = Token.Text;
            GetNextToken();
        } else if (NameTokenTypes.Contains(Token.TokenType) && Token.Text != "*") {
            item.Pseudonym = Token.Text;
            GetNextToken();
        }
        // A plain column needs no expression: its table and column names are copied and the
        // expression is freed at the end of the pass. T.* also comes this way and is marked with
        // AllColumns.
        if (e->IsField()) {
            e->GetFieldInfo(item.TableName, item.ColumnName);
            item.AllColumns = item.ColumnName == "*";
        } else {
            item.IsExpression = true;
            // Ownership passes to the list item as a raw pointer, which FreeSelectListExpressions
            // deletes later.
            item.Expression = e.release();
        }
        SelectList.Append(item);
        if (Token.TokenType != tktComma) return;
        GetNextToken(TTokenTypes{}, 0, nullptr);
    }
}

// Accepts INTO [MEMORY] [database.]table and leaves the INTO fields untouched when the clause is
// absent.
void TACRSQLSelect::ParseInto() {
    if (!IsReservedWord(Token, rwINTO)) return;
    GetNextToken(TableTokenTypes, 30165, ErrorLTableNameExpectedButFound);
    if (IsReservedWord(Token, rwMEMORY)) {
        IntoMemory = true;
        GetNextToken(TableTokenTypes, 30165, ErrorLTableNameExpectedButFound);
    }
    IntoTableName = Token.Text;
    if (GetNextToken() && Token.TokenType == tktDot) {
        GetNextToken(TableTokenTypes, 30166, ErrorLTableNameExpectedButFound);
        // "INTO D. FROM T" names no table: FROM would otherwise become the table's name and the
        // statement would copy from the table after it into a table called FROM.
        if (IsReservedWord(Token, rwFROM))
            throw EACRException(30166, ErrorLTableNameExpectedButFound, {Token.Text, Token.LineNo, Token.ColumnNo});
        // Whether the first name is a database is known only once a dot follows, so it is stored
        // as the table and then shifted. For INTO D.T the table is first D, then the database
        // becomes D and the table T.
        IntoDatabaseName = IntoTableName;
        IntoTableName = Token.Text;
        GetNextToken();
    }
}

// Reads the comma-separated entries, each of which may be a whole chain of joins. At least one
// entry is stored or an exception is thrown, and BuildAOTree relies on that when it takes the
// front of TableRefs.
void TACRSQLSelect::ParseFrom() {
    if (!IsReservedWord(Token, rwFROM)) RaiseExpected(30184, "FROM", Token);
    TTokenTypes entry = TableTokenTypes;
    entry = TTokenTypes{tktString, tktQuotedString, tktBracketedString, tktBackQuotedString, tktReservedWord,
                        tktLeftParenthesis};
    GetNextToken(entry, 30180, ErrorLTableNameExpectedButFound);
    for (;;) {
        const TToken first = Token;
        std::unique_ptr<TACRTableReference> ref = ParseTableReference();
        if (!ref) RaiseFound(30180, ErrorLTableNameExpectedButFound, first);
        TableRefs.push_back(std::move(ref));
        if (Token.TokenType != tktComma) return;
        GetNextToken(entry, 30181, ErrorLTableNameExpectedButFound);
    }
}

void TACRSQLSelect::ParseOrderBy() {
    GetNextToken(TTokenTypes{}, 0, nullptr);
    if (!IsReservedWord(Token, rwBY)) RaiseExpected(30188, "BY", Token);
    GetNextToken(TTokenTypes{}, 0, nullptr);
    // ORDER BY INDEX names one index and ends the clause, so OrderByIndexName and SortSpecs are
    // not both filled.
    if (IsReservedWord(Token, rwINDEX)) {
        GetNextToken(TableTokenTypes, 11244, ErrorLUnexpectedTokenFoundAt);
        OrderByIndexName = Token.Text;
        GetNextToken();
        return;
    }
    const TTokenTypes specStart{tktString, tktQuotedString, tktBracketedString, tktBackQuotedString,
                                tktReservedWord, tktInt};
    // Reads sort keys until no comma follows. "T.a DESC, 2" gives a key with table T, column a and
    // Descending set, then a key with ColumnNo 2 and no name.
    for (;;) {
        if (!specStart.Contains(Token.TokenType)) RaiseFound(30187, ErrorLFieldNameExpectedButFound, Token);
        TACRSortSpecification spec;
        if (Token.TokenType == tktInt) spec.ColumnNo = IntegerOf(Token, 30187);
        else spec.ColumnName = Token.Text;
        if (GetNextToken() && Token.TokenType == tktDot) {
            GetNextToken(TableTokenTypes, 30186, ErrorLUnexpectedTokenFoundAt);
            // The name read first was the table, so it moves over and the column takes its place.
            // ColumnNo is cleared because a qualified key is found by name.
            spec.TableName = spec.ColumnName;
            spec.ColumnName = Token.Text;
            spec.ColumnNo = 0;
            GetNextToken();
        }
        if (IsReservedWord(Token, rwASC)) {
            GetNextToken();
        } else if (IsReservedWord(Token, rwDESC)) {
            spec.Descending = true;
            GetNextToken();
        }
        // NOCASE is looked for after the direction, so "a DESC NOCASE" is read whole, while in "a
        // NOCASE DESC" the DESC is left over for the following checks.
        if (IsReservedWord(Token, rwNOCASE)) {
            spec.CaseInsensitive = true;
            GetNextToken();
        }
        SortSpecs.push_back(spec);
        if (Token.TokenType != tktComma) return;
        GetNextToken(specStart, 30189, ErrorLUnexpectedTokenFoundAt);
    }
}

// Reads one table and then folds each following join onto it with MakeJoin, so joins group from
// the left. Returns null when Token cannot start a table, which lets the caller raise its own
// error code.
std::unique_ptr<TACRTableReference> TACRSQLSelect::ParseTableReference() {
    std::unique_ptr<TACRTableReference> ref = ParseTablePrimary();
    if (!ref) return nullptr;
    while (Token.TokenType == tktReservedWord) {
        TACRJoinType joinType = ajtInner;
        bool natural = false;
        // Remembers that a word such as LEFT or NATURAL was consumed. Such words cannot be handed
        // back, so JOIN must then follow. If none was read, a reserved word such as WHERE simply
        // ends the loop and stays in Token for the next clause.
        bool joinWords = false;
        if (IsReservedWord(Token, rwCROSS)) {
            GetNextToken({tktReservedWord}, 30168, ErrorLUnexpectedTokenFoundAt);
            joinType = ajtCross;
            joinWords = true;
        } else {
            // NATURAL may stand before the join kind, so it is read first and the kind is tested
            // afterwards. With no kind given, joinType keeps its starting value and a bare JOIN is
            // an inner join.
            if (IsReservedWord(Token, rwNATURAL)) {
                GetNextToken({tktReservedWord}, 30169, ErrorLUnexpectedTokenFoundAt);
                natural = joinWords = true;
            }
            if (IsReservedWord(Token, rwINNER)) {
                GetNextToken({tktReservedWord}, 30170, ErrorLUnexpectedTokenFoundAt);
                joinWords = true;
            } else if (IsReservedWord(Token, rwLEFT)) {
                GetNextToken({tktReservedWord}, 30171, ErrorLUnexpectedTokenFoundAt);
                joinType = ajtLeftOuter;
                joinWords = true;
            } else if (IsReservedWord(Token, rwRIGHT)) {
                GetNextToken({tktReservedWord}, 30172, ErrorLUnexpectedTokenFoundAt);
                joinType = ajtRightOuter;
                joinWords = true;
            } else if (IsReservedWord(Token, rwFULL)) {
                GetNextToken({tktReservedWord}, 30173, ErrorLUnexpectedTokenFoundAt);
                joinType = ajtFullOuter;
                joinWords = true;
            }
            if (IsReservedWord(Token, rwOUTER)) {
                GetNextToken({tktReservedWord}, 30174, ErrorLUnexpectedTokenFoundAt);
                joinWords = true;
            }
        }
        if (!IsReservedWord(Token, rwJOIN)) {
            if (joinWords) RaiseExpected(30175, "JOIN", Token);
            break;
        }
        GetNextToken({tktString, tktQuotedString, tktBracketedString, tktBackQuotedString, tktReservedWord,
                      tktLeftParenthesis},
                     30176, ErrorLTableNameExpectedButFound);
        const TToken rightStart = Token;
        // The right side is a single table, sub-query or parenthesised group, not another chain.
        // Calling ParseTableReference here would swallow the joins that follow and group them to
        // the right.
        std::unique_ptr<TACRTableReference> right = ParseTablePrimary();
        if (!right) RaiseFound(30176, ErrorLTableNameExpectedButFound, rightStart);
        // At most one of the two is filled, since ON and USING are alternatives. Both may stay
        // null, and BuildReference then looks for join equalities elsewhere.
        std::unique_ptr<std::vector<std::string>> columns;
        std::unique_ptr<TACRSQLExpression> condition;
        if (IsReservedWord(Token, rwON)) {
            GetNextToken(TTokenTypes{}, 0, nullptr);
            condition = ParseCondition();
        } else if (IsReservedWord(Token, rwUSING)) {
            GetNextToken(TTokenTypes{}, 0, nullptr);
            if (Token.TokenType != tktLeftParenthesis) RaiseExpected(30167, "(", Token);
            GetNextToken(TTokenTypes{}, 0, nullptr);
            columns = std::make_unique<std::vector<std::string>>();
            ParseColumnList(*columns);
            if (Token.TokenType == tktRightParenthesis) GetNextToken();
        }
        ref->MakeJoin(std::move(right), joinType, natural, std::move(columns), std::move(condition));
    }
    return ref;
}

// Handles the three forms an entry can take: a sub-query, a parenthesised join, or a table name
// with its optional parts. Null means that Token starts none of them.
std::unique_ptr<TACRTableReference> TACRSQLSelect::ParseTablePrimary() {
    if (Token.TokenType == tktLeftParenthesis) {
        TToken next;
        // Looks ahead without consuming, because "(" opens both a sub-query and a grouped join.
        // ParseSubQuery expects Token to be still on the parenthesis.
        if (Lexer->LookNextToken(next) && IsReservedWord(next, rwSELECT)) return ParseSubQuery();
        GetNextToken(TTokenTypes{}, 0, nullptr);
        const TToken first = Token;
        std::unique_ptr<TACRTableReference> inner = ParseTableReference();
        if (!inner) RaiseFound(30179, ErrorLFieldNameExpectedButFound, first);
        if (Token.TokenType == tktRightParenthesis) GetNextToken();
        return inner;
    }
    if (!TableTokenTypes.Contains(Token.TokenType)) return nullptr;
    auto ref = std::make_unique<TACRTableReference>();
    ref->TableType = attTable;
    // The query's own session, database and memory setting are the defaults; a MEMORY prefix or a
    // database name before a dot replaces them below.
    ref->SessionName = DataSet->GetSessionName();
    ref->DatabaseName = DataSet->GetDatabaseName();
    ref->InMemory = DataSet->GetInMemory();
    if (IsReservedWord(Token, rwMEMORY)) {
        ref->InMemory = true;
        GetNextToken(TableTokenTypes, 30180, ErrorLTableNameExpectedButFound);
    }
    ref->TableName = Token.Text;
    if (GetNextToken() && Token.TokenType == tktDot) {
        GetNextToken(TableTokenTypes, 30180, ErrorLTableNameExpectedButFound);
        // As with INTO, the name read first turns out to be the database when a dot follows: for
        // D.T the database becomes D and the table T.
        ref->DatabaseName = ref->TableName;
        ref->TableName = Token.Text;
        GetNextToken();
    }
    if (IsReservedWord(Token, rwAS)) {
        GetNextToken(NameTokenTypes, 30177, ErrorGFieldPseudonymExpected);
        ref->Alias = Token.Text;
        GetNextToken();
    } else if (NameTokenTypes.Contains(Token.TokenType)) {
        ref->Alias = Token.Text;
        GetNextToken();
    }
    // PASSWORD comes after the alias and takes a quoted string, so a bare word is refused.
    if (IsReservedWord(Token, rwPASSWORD)) {
        GetNextToken({tktQuotedString}, 30178, ErrorGQuotedPasswordExpected);
        ref->Password = Token.Text;
        GetNextToken();
    }
    return ref;
}

// The sub-query's text is the source between its parentheses as written, so that names,
// quotes and literals reach the inner query unchanged.
std::unique_ptr<TACRTableReference> TACRSQLSelect::ParseSubQuery() {
    GetNextToken(TTokenTypes{}, 0, nullptr);  // SELECT
    const TToken select = Token;
    const std::string& source = Lexer->SQLText;
    // SELECT needs something after it: the end of the statement or an immediate closing
    // parenthesis is refused.
    if (!GetNextToken() || Token.TokenType == tktRightParenthesis)
        throw EACRException(11656, ErrorLErrorParsingSubQueryInvalid, {select.Text});
    // Starts at 1 for the parenthesis already passed. In (SELECT a FROM (SELECT b FROM t) x) the
    // inner pair takes it to 2 and back to 1, and the last one brings it to 0 and ends the loop.
    // Counting tokens instead of characters keeps a parenthesis inside a quoted literal out of the
    // count.
    std::int32_t depth = 1;
    TToken last = Token;
    for (;;) {
        if (Token.TokenType == tktLeftParenthesis) ++depth;
        if (Token.TokenType == tktRightParenthesis && --depth == 0) break;
        // Holds the last token read, so that a missing closing parenthesis can be reported at the
        // place where the text ran out.
        last = Token;
        if (!GetNextToken()) throw EACRException(11657, ErrorLMissingSymbolAtLineColumn, {last.LineNo, last.ColumnNo});
    }
    const TToken close = Token;
    std::string text;
    // Cuts from SELECT up to, but not including, the closing parenthesis. With offsets 1 and 17,
    // 16 characters are taken from position 1. Offsets outside the source leave the text empty,
    // and trailing blanks and control characters are trimmed below.
    if (select.Offset >= 0 && close.Offset > select.Offset && close.Offset <= static_cast<std::int32_t>(source.size()))
        text = source.substr(static_cast<std::size_t>(select.Offset),
                             static_cast<std::size_t>(close.Offset - select.Offset));
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.pop_back();
    // At least one more token must follow the closing parenthesis, such as an alias or the next
    // clause; a statement ending right there is refused.
    if (!GetNextToken()) throw EACRException(11658, ErrorLMissingSymbolAtLineColumn, {close.LineNo, close.ColumnNo});
    auto ref = std::make_unique<TACRTableReference>();
    ref->TableType = attSubQuery;
    ref->SubQuerySQL = text;
    ref->SessionName = DataSet->GetSessionName();
    ref->DatabaseName = DataSet->GetDatabaseName();
    ref->InMemory = DataSet->GetInMemory();
    // The inner query gets its own copy of the parameters, so it shares no parameter set with the
    // outer one. BuildReference hands the copy to the scan.
    if (const vcl::TParams* params = DataSet->GetParams()) {
        ref->SubQueryParams = std::make_unique<vcl::TParams>();
        ref->SubQueryParams->Assign(params);
    }
    if (IsReservedWord(Token, rwAS)) {
        GetNextToken(NameTokenTypes, 11659, ErrorGFieldPseudonymExpected);
        ref->Alias = Token.Text;
        GetNextToken();
    } else if (NameTokenTypes.Contains(Token.TokenType)) {
        ref->Alias = Token.Text;
        GetNextToken();
    }
    return ref;
}

// ---- TACRSQLSelect: the operator tree ----

void TACRSQLSelect::LockAllTables() {}

// Empty like its counterpart above: a single SELECT takes no locks through these calls, though
// TACRSQLUnion still passes them on to its SELECT nodes.
void TACRSQLSelect::UnlockAllTables() {}

namespace {

// The join column pairs of `pairs1`/`pairs2`, each pair turned so that its first column is
// one of `left`'s: an equality may name the right table first.
void AddJoinPairs(TACRAO& left, const std::vector<TACRExprPseudonym>& pairs1,
                  const std::vector<TACRExprPseudonym>& pairs2, TACRFields& leftFields, TACRFields& rightFields) {
    // The two lists run in step: entry i of one is compared with entry i of the other, so pairs2
    // must be at least as long as pairs1.
    for (std::size_t i = 0; i < pairs1.size(); ++i) {
        const TACRExprPseudonym* a = &pairs1[i];
        const TACRExprPseudonym* b = &pairs2[i];
        // FieldExists yields a count, and 0 means the left side has no such column. For ON b.id =
        // a.id with a on the left, b.id is not found, so the pair becomes a.id, b.id. Only the
        // local pointers are swapped; the lists stay as they are.
        if (left.FieldExists(a->ColumnName, a->TableName, false, nullptr, true) == 0) std::swap(a, b);
        TACRSelectListItem l, r;
        l.TableName = a->TableName;
        l.ColumnName = a->ColumnName;
        r.TableName = b->TableName;
        r.ColumnName = b->ColumnName;
        leftFields.Append(l);
        rightFields.Append(r);
    }
}

// Takes the equalities between `left` and `right` out of `condition` into the pair lists.
void ExtractPairs(TACRSQLExpression* condition, TACRAO& left, TACRAO& right, TACRFields& leftFields,
                  TACRFields& rightFields) {
    // A missing or already emptied condition adds no pairs, so callers may pass whatever they
    // hold.
    if (!condition || condition->IsEmpty()) return;
    std::vector<TACRExprPseudonym> pairs1, pairs2;
    condition->ExtractJoinConditions(&left, &right, pairs1, pairs2);
    AddJoinPairs(left, pairs1, pairs2, leftFields, rightFields);
}

// The name a USING column is qualified with on one side: the entry's alias or table name,
// none for a joined entry.
std::string SideName(const TACRTableReference& ref) {
    if (ref.TableType == attJoinedTable) return "";
    return ref.Alias.empty() ? ref.TableName : ref.Alias;
}

// The name a USING column is qualified with on a side already built: a table's alias or name,
// and for a joined side the table within it that holds the column. A column the joined side
// holds more than once, or not at all, stays unqualified and the join reports it.
std::string UsingSideName(const TACRTableReference& ref, TACRAO& side, const std::string& column) {
    if (ref.TableType != attJoinedTable) return SideName(ref);
    TACRIntegerArray numbers(0, 10, 1000);
    // Besides counting the matches, the call fills in their positions. With exactly one match,
    // numbers[0] indexes FieldLinks and leads to the table within the join that supplies the
    // column.
    if (side.FieldExists(column, "", false, &numbers, true) != 1) return "";
    const TACRFieldLink& link = side.FieldLinks[static_cast<std::size_t>(numbers[0])];
    return link.TableAlias.empty() ? link.TableName : link.TableAlias;
}

// The column names a SELECT block reads of its tables, gathered from its clauses before the
// tree takes their expressions over. A name is taken without its table and compared without
// case, which can only count more columns as read than are. Known falls when the block may
// read a column it does not name: a star, a NATURAL join, a sub-query (a correlated one reads
// the outer row) or an expression node not known here.
class TColumnsRead {
public:
    // Adding clauses can only lower this flag. Once it is false the gathered names are incomplete
    // and must not be used to leave columns out.
    bool Known = true;

    void Add(const std::string& column) {
        // Empty names are skipped; a sort key given by number, for instance, has no column name.
        if (!column.empty()) names_.push_back(column);
    }
    void Add(const TACRSQLExpression* expression) {
        if (expression) Add(expression->Root);
    }
    void Add(const TACRFields& items) {
        for (const TACRSelectListItem& item : items.Items) {
            if (item.AllColumns) Known = false;
            // An expression item has no single column of its own, so its node tree is searched for
            // the fields it uses.
            if (item.IsExpression) Add(item.Expression);
            else Add(item.ColumnName);
        }
    }
    void Add(const TACRTableReference& ref) {
        // A plain table or a sub-query entry has no join columns or condition to read; those sit
        // on join nodes, whose two sides are then visited in turn.
        if (ref.TableType != attJoinedTable) return;
        if (ref.Natural) Known = false;
        if (ref.Columns)
            for (const std::string& column : *ref.Columns) Add(column);
        Add(ref.Condition.get());
        if (ref.Left) Add(*ref.Left);
        if (ref.Right) Add(*ref.Right);
    }
    bool Reads(const std::string& column) const {
        return std::any_of(names_.begin(), names_.end(),
                           [&](const std::string& name) { return os::CompareText(name, column, true) == 0; });
    }

private:
    void Add(TACRExprNode* node) {
        if (!node || !Known) return;
        // The exact dynamic type is compared, so a class derived from a listed kind also counts as
        // unknown. A new node kind must be added to this list once its fields are all reachable
        // through its children; until then it merely switches the saving off for the block.
        const std::type_info& kind = typeid(*node);
        if (kind == typeid(TACRExprNodeField)) {
            Add(static_cast<TACRExprNodeField*>(node)->FieldName);
        } else if (kind != typeid(TACRExprNodeConst) && kind != typeid(TACRExprNodeComparison) &&
                   kind != typeid(TACRExprNodeBoolean) && kind != typeid(TACRExprNodeIsNullFunction) &&
                   kind != typeid(TACRExprNodeArithmetic) && kind != typeid(TACRExprNodeCast) &&
                   kind != typeid(TACRExprNodeStringFunction) && kind != typeid(TACRExprNodeDateFunction) &&
                   kind != typeid(TACRExprNodeBLOBFunction) && kind != typeid(TACRExprNodeSystem) &&
                   kind != typeid(TACRExprNodeAggregated)) {
            Known = false;
            return;
        }
        // Children are visited for the accepted kinds, so a field nested deep in a cast or a
        // comparison is still found.
        for (std::int32_t i = 0; i < node->ChildCount(); ++i) Add(node->Child(i));
    }

    std::vector<std::string> names_;
};

// Tells every table scan of the block's tree (sub-queries in FROM are trees of their own)
// which columns the block reads.
void LeaveOutUnreadValues(TACRAO* ao, const TColumnsRead& read) {
    if (!ao) return;
    // Joins and other operators fail the cast and are only passed through. The lambda refers to
    // read, which must outlive its use.
    if (auto* scan = dynamic_cast<TACRAOTable*>(ao))
        scan->LeaveOutUnreadValues([&](const std::string& column) { return read.Reads(column); });
    LeaveOutUnreadValues(ao->Left.get(), read);
    LeaveOutUnreadValues(ao->Right.get(), read);
}

}  // namespace

// Builds the operators for one FROM entry from the bottom up. Both sides of a join must exist
// before its columns are matched, because the matching asks the built operators which fields they
// have.
std::unique_ptr<TACRAO> TACRSQLSelect::BuildReference(TACRTableReference& ref) {
    if (ref.TableType != attJoinedTable) {
        const std::string database = ref.DatabaseName.empty() ? DataSet->GetDatabaseName() : ref.DatabaseName;
        auto scan = std::make_unique<TACRAOTable>(database, ref.SessionName, ref.TableName, ref.Alias,
                                                  ref.SubQuerySQL, ref.SubQueryParams.get(), ref.InMemory,
                                                  LiveRequested);
        // The scan received a plain pointer to this set, valid only up to here. The reference
        // keeps nothing for a second build.
        ref.SubQueryParams.reset();
        return scan;
    }
    std::unique_ptr<TACRAO> left = BuildReference(*ref.Left);
    std::unique_ptr<TACRAO> right = BuildReference(*ref.Right);
    TACRFields leftFields, rightFields;
    // A natural join and a cross join get no column lists; the join receives null in their place.
    const bool paired = !ref.Natural && ref.JoinType != ajtCross;
    if (paired) {
        if (ref.Columns) {
            for (const std::string& column : *ref.Columns) {
                TACRSelectListItem l, r;
                // Each USING column becomes one equality, qualified for each side separately: a
                // JOIN b USING (id) gives the pair a.id, b.id.
                l.TableName = UsingSideName(*ref.Left, *left, column);
                l.ColumnName = column;
                r.TableName = UsingSideName(*ref.Right, *right, column);
                r.ColumnName = column;
                leftFields.Append(l);
                rightFields.Append(r);
            }
        } else if (ref.Condition) {
            // Equalities between the two sides leave the condition as column pairs. What remains,
            // such as a.x > 5, is handed to the join further down.
            ExtractPairs(ref.Condition.get(), *left, *right, leftFields, rightFields);
        } else {
            ExtractPairs(ref.Left->Condition.get(), *left, *right, leftFields, rightFields);
            ExtractPairs(ref.Right->Condition.get(), *left, *right, leftFields, rightFields);
        }
        // An outer join is matched by its ON clause alone: a WHERE equality filters the
        // joined rows, it does not decide which rows are extended with NULLs.
        if (ref.JoinType == ajtInner) ExtractPairs(WhereExpr.get(), *left, *right, leftFields, rightFields);
    }
    auto join = std::make_unique<TACRAOJoin>(std::move(left), std::move(right), ref.JoinType, ref.Natural,
                                             paired ? &leftFields : nullptr, paired ? &rightFields : nullptr);
    if (ref.Condition && !ref.Condition->IsEmpty()) {
        // The join takes the parts it can use out of the condition, so whatever is still there
        // afterwards could not be placed.
        join->ApplyJoinCondition(*ref.Condition);
        // A part naming a table outside the join cannot decide its matches; dropping it
        // would answer rows the condition excludes.
        if (!ref.Condition->IsEmpty()) throw EACRException(30144, ErorrGNotApplicableCondition);
    }
    return join;
}

// Joins the FROM entries, then adds filtering, grouping, the row limit, result columns and sorting
// to the root. WHERE and HAVING are used up on the way: each operator takes the parts it can
// handle, and an empty condition at the end shows that everything was placed.
std::unique_ptr<TACRAO> TACRSQLSelect::BuildAOTree() {
    // A second build would find the conditions already emptied and would return unfiltered rows,
    // so it is refused.
    if (built_) throw EACRException(11300, ErrorLErrorOperationIsNotSupported);
    built_ = true;
    TColumnsRead read;
    if (!LiveRequested) {
        // Must come before the clauses are added: setting it afterwards would wipe out what they
        // found. For a live request nothing is gathered and the scans keep all their columns.
        read.Known = !AllFields;
        read.Add(SelectList);
        for (const auto& ref : TableRefs) read.Add(*ref);
        read.Add(WhereExpr.get());
        read.Add(GroupByFields);
        read.Add(HavingExpr.get());
        for (const TACRSortSpecification& sort : SortSpecs) read.Add(sort.ColumnName);
    }
    std::unique_ptr<TACRAO> tree;
    try {
        tree = BuildReference(*TableRefs.front());
        // Folds the comma list from the left. In FROM a, b, c WHERE a.id = b.id AND b.k = c.k, the
        // first pass joins a and b on id, and the second joins that result with c on k. An entry
        // without such an equality becomes a cross join.
        for (std::size_t i = 1; i < TableRefs.size(); ++i) {
            std::unique_ptr<TACRAO> right = BuildReference(*TableRefs[i]);
            TACRFields leftFields, rightFields;
            ExtractPairs(WhereExpr.get(), *tree, *right, leftFields, rightFields);
            const bool paired = leftFields.Count() > 0;
            tree = std::make_unique<TACRAOJoin>(std::move(tree), std::move(right), paired ? ajtInner : ajtCross,
                                                false, paired ? &leftFields : nullptr,
                                                paired ? &rightFields : nullptr);
        }
        // An aggregate in the select list also calls for grouping, so SELECT COUNT(*) FROM t gets
        // a group operator with no group columns.
        bool grouping = GroupByFields.Count() > 0;
        if (!AllFields)
            for (const TACRSelectListItem& item : SelectList.Items)
                if (item.IsExpression && item.Expression && item.Expression->IsAggregated()) grouping = true;
        // This first pass runs before the group operator is put on top, so row conditions reach
        // the operators below it and filter rows before they are grouped.
        if (WhereExpr) WhereExpr->ApplyFilterParts(tree.get(), false);
        if (grouping) tree = std::make_unique<TACRAOGroupBy>(std::move(tree), &GroupByFields);
        // The argument order is the reverse of the SQL text: TOP 10, 5 passes 5 as the first row,
        // then 10 as the count. A negative count means that no limit is set.
        if (TopRowCount >= 0) tree->SetTopRowCount(TopFirstRow, TopRowCount);
        // The second argument is the index of the last item; with a star the list is empty and it
        // is -1.
        tree->SetResultFields(SelectList, SelectList.Count() - 1, Distinct);
        // HAVING is applied only to a grouped tree. Without grouping it stays whole and the check
        // below refuses the statement.
        if (grouping && HavingExpr) HavingExpr->ApplyFilterParts(tree.get(), true);
        if (!SortSpecs.empty() || !OrderByIndexName.empty()) {
            const auto count = static_cast<std::int32_t>(SortSpecs.size());
            // With ORDER BY INDEX there are no sort keys, so -1 and 0 are passed along with the
            // index name.
            tree->SetOrderBy(SortSpecs, count - 1, count, OrderByIndexName);
        }
        // Second try for the WHERE parts the first pass could not place, now that the result
        // columns and the sort order are set.
        if (WhereExpr) WhereExpr->ApplyFilterParts(tree.get(), false);
        // A condition part no operator could take would otherwise be dropped silently, and
        // the query would answer rows it should not.
        if ((WhereExpr && !WhereExpr->IsEmpty()) || (HavingExpr && !HavingExpr->IsEmpty()))
            throw EACRException(30144, ErorrGNotApplicableCondition);
        if (!LiveRequested && read.Known) LeaveOutUnreadValues(tree.get(), read);
    } catch (...) {
        // The tree goes before the select expressions, as in the destructor, because it may still
        // refer to them.
        tree.reset();
        FreeSelectListExpressions();
        throw;
    }
    return tree;
}

// ---- TACRQueryExprNode ----

TACRQueryExprNode::TACRQueryExprNode(TACRQueryExprNode&& other)
    : ExprType(other.ExprType),
      Left(std::move(other.Left)),
      Right(std::move(other.Right)),
      All(other.All),
      Corresponding(other.Corresponding),
      CorrespondingColumns(std::move(other.CorrespondingColumns)),
      Select(std::move(other.Select)) {
    // The pointers are already null after the move; resetting the plain fields leaves the source
    // as an empty SELECT node, ready for AddNode to fill.
    other.ExprType = qetSelect;
    other.All = other.Corresponding = false;
}

TACRQueryExprNode::~TACRQueryExprNode() = default;

// Makes this node the set operation and moves its former content into a new left child, so the
// parser's pointer stays valid. A UNION B EXCEPT C thus becomes (A UNION B) EXCEPT C.
void TACRQueryExprNode::AddNode(TACRQueryExprType exprType, std::unique_ptr<TACRQueryExprNode> right, bool all,
                                bool corresponding, std::unique_ptr<std::vector<std::string>> columns) {
    // Has to come first: the move carries the old children and SELECT down, and the assignments
    // after it would overwrite them.
    Left = std::make_unique<TACRQueryExprNode>(std::move(*this));
    Right = std::move(right);
    Select.reset();
    ExprType = exprType;
    All = all;
    Corresponding = corresponding;
    CorrespondingColumns = std::move(columns);
}

// ---- TACRSQLUnion ----

TACRSQLUnion::TACRSQLUnion(TACRLexer& lexer, TACRSQLQueryContext& context) : TACRSQLCursorCommand(lexer, context) {}

// The tree is freed before Root, whose SELECT nodes own expressions the tree may refer to.
TACRSQLUnion::~TACRSQLUnion() {
    AOTree.reset();
    Root.reset();
}

void TACRSQLUnion::Parse() {
    if (!GetCurrentToken()) throw EACRException(30155, ErrorLBlankSQLCommand);
    Root = ParseQueryExpression();
    // Here the whole statement has been read, so anything left over, including clauses a SELECT
    // did not take, is an error.
    CheckNoTokenLeft(30190);
    // A lone SELECT hands its INTO target up to the command. With a set operation Root has no
    // SELECT of its own, and these fields are not set here.
    if (Root->ExprType == qetSelect && Root->Select) {
        IntoTableName = Root->Select->IntoTableName;
        IntoDatabaseName = Root->Select->IntoDatabaseName;
        IntoMemory = Root->Select->IntoMemory;
    }
}

// Handles UNION and EXCEPT, with MINUS as another word for EXCEPT, from left to right. Operands
// come from ParseQueryTerm, which takes in INTERSECT first, so A UNION B INTERSECT C is read as A
// UNION (B INTERSECT C).
std::unique_ptr<TACRQueryExprNode> TACRSQLUnion::ParseQueryExpression() {
    std::unique_ptr<TACRQueryExprNode> node = ParseQueryTerm();
    for (;;) {
        TACRQueryExprType type;
        if (IsReservedWord(Token, rwUNION)) type = qetUnion;
        else if (IsReservedWord(Token, rwEXCEPT) || IsReservedWord(Token, rwMINUS)) type = qetExcept;
        else return node;
        bool all = false, corresponding = false;
        std::unique_ptr<std::vector<std::string>> columns;
        ParseSetQuantifiers(all, corresponding, columns);
        node->AddNode(type, ParseQueryTerm(), all, corresponding, std::move(columns));
    }
}

std::unique_ptr<TACRQueryExprNode> TACRSQLUnion::ParseQueryTerm() {
    std::unique_ptr<TACRQueryExprNode> node = ParseQueryPrimary();
    while (IsReservedWord(Token, rwINTERSECT)) {
        bool all = false, corresponding = false;
        std::unique_ptr<std::vector<std::string>> columns;
        ParseSetQuantifiers(all, corresponding, columns);
        node->AddNode(qetIntersect, ParseQueryPrimary(), all, corresponding, std::move(columns));
    }
    return node;
}

// Reads a SELECT or a parenthesised query expression. The parentheses lead back to
// ParseQueryExpression, which is how (A UNION B) INTERSECT C overrides the usual precedence.
std::unique_ptr<TACRQueryExprNode> TACRSQLUnion::ParseQueryPrimary() {
    if (Token.TokenType == tktLeftParenthesis) {
        GetNextToken(TTokenTypes{}, 0, nullptr);
        std::unique_ptr<TACRQueryExprNode> node = ParseQueryExpression();
        if (Token.TokenType == tktRightParenthesis) GetNextToken();
        return node;
    }
    if (!IsReservedWord(Token, rwSELECT)) RaiseExpected(30194, "SELECT", Token);
    auto node = std::make_unique<TACRQueryExprNode>();
    // Each SELECT is a command of its own that reads from the same lexer and uses the same query
    // context.
    node->Select = std::make_unique<TACRSQLSelect>(*Lexer, *DataSet);
    node->Select->Parse();
    node->Select->Lexer = nullptr;
    // The inner command advanced the shared lexer and kept its own Token, so this object's Token
    // must be read again before it is tested for UNION or a closing parenthesis.
    GetCurrentToken();
    return node;
}

void TACRSQLUnion::ParseSetQuantifiers(bool& all, bool& corresponding,
                                       std::unique_ptr<std::vector<std::string>>& columns) {
    // Steps over the operator word itself, so on return Token stands at the start of the right
    // operand.
    GetNextToken(TTokenTypes{}, 0, nullptr);
    if (IsReservedWord(Token, rwALL)) {
        all = true;
        GetNextToken(TTokenTypes{}, 0, nullptr);
    }
    if (!IsReservedWord(Token, rwCORRESPONDING)) return;
    corresponding = true;
    GetNextToken(TTokenTypes{}, 0, nullptr);
    // Without BY the column list stays null, and BuildNode passes that on, which keeps plain
    // CORRESPONDING apart from CORRESPONDING BY.
    if (!IsReservedWord(Token, rwBY)) return;
    GetNextToken(TTokenTypes{}, 0, nullptr);
    if (Token.TokenType != tktLeftParenthesis) RaiseExpected(30193, "(", Token);
    GetNextToken(TTokenTypes{}, 0, nullptr);
    columns = std::make_unique<std::vector<std::string>>();
    ParseColumnList(*columns);
    if (Token.TokenType == tktRightParenthesis) GetNextToken(TTokenTypes{}, 0, nullptr);
}

// Passes the call to Root's own SELECT, or to the SELECTs that stand directly on its two sides.
// Before a successful Parse there is no Root and nothing happens.
void TACRSQLUnion::LockAllTables() {
    if (!Root) return;
    if (Root->ExprType == qetSelect) {
        if (Root->Select) Root->Select->LockAllTables();
        return;
    }
    for (TACRQueryExprNode* side : {Root->Left.get(), Root->Right.get()})
        if (side && side->ExprType == qetSelect && side->Select) side->Select->LockAllTables();
}

void TACRSQLUnion::UnlockAllTables() {
    if (!Root) return;
    if (Root->ExprType == qetSelect) {
        if (Root->Select) Root->Select->UnlockAllTables();
        return;
    }
    for (TACRQueryExprNode* side : {Root->Left.get(), Root->Right.get()})
        if (side && side->ExprType == qetSelect && side->Select) side->Select->UnlockAllTables();
}

// Builds the operand trees first and then puts the set operator over them. The nesting of the
// nodes already expresses precedence, so no ordering is decided here.
std::unique_ptr<TACRAO> TACRSQLUnion::BuildNode(TACRQueryExprNode& node) {
    if (node.ExprType == qetSelect) {
        if (!node.Select) throw EACRException(11300, ErrorLNilPointerOccured);
        // Must be set before the build, because the SELECT passes it to its scans and uses it to
        // decide whether unread columns may be left out.
        node.Select->LiveRequested = LiveRequested;
        return node.Select->BuildAOTree();
    }
    std::unique_ptr<TACRAO> left = BuildNode(*node.Left);
    std::unique_ptr<TACRAO> right = BuildNode(*node.Right);
    const TACRUnionType type = node.ExprType == qetExcept      ? autExcept
                               : node.ExprType == qetIntersect ? autIntersect
                                                               : autUnion;
    TACRFields columns;
    if (node.CorrespondingColumns)
        for (const std::string& name : *node.CorrespondingColumns) {
            TACRSelectListItem item;
            item.ColumnName = name;
            columns.Append(item);
        }
    // The flag is the reverse of ALL: plain UNION passes true and UNION ALL false. The column list
    // is a local, so the pointer is valid only while the operator is being constructed.
    return std::make_unique<TACRAOUnion>(std::move(left), std::move(right), type, node.Corresponding, !node.All,
                                         node.CorrespondingColumns ? &columns : nullptr);
}

std::unique_ptr<TACRAO> TACRSQLUnion::BuildAOTree() {
    // Parse must have succeeded first. A second call is refused further down, by the SELECT nodes,
    // which can be built once.
    if (!Root) throw EACRException(11300, ErrorLNilPointerOccured);
    return BuildNode(*Root);
}

// A statement is parsed as a union even when it is a single SELECT, which is then simply the root
// node. If Parse throws, the half-built command is freed. The lexer stays with the caller, so the
// returned command drops its pointer to it.
std::unique_ptr<TACRSQLCommand> VODNewSelectCommand(TACRLexer& lexer, TACRSQLQueryContext& context) {
    auto command = std::make_unique<TACRSQLUnion>(lexer, context);
    command->Parse();
    command->Lexer = nullptr;
    return command;
}
