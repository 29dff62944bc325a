// The recursive-descent parser of the expression object: search conditions and values read
// from the tokens of the lexer's current command into trees of expression nodes.
//
// Every rule saves the token position it starts from, tries its alternatives in a fixed
// order and puts the position back before each further alternative; a rule that does not
// match answers no node, having freed what it built (intermediate nodes live in unique
// pointers until a parent takes them). Errors are raised only once a rule has committed,
// after a token that can start nothing else. Precedence, loosest first: OR; AND; NOT;
// IS [NOT] TRUE/FALSE/UNKNOWN; the predicates; + and - (one n-ary sum whose subtracted
// terms are one-child negations); the multiplicative, bitwise and shift operators; the
// unary sign; primaries.
#include <cstring>

#include "VODConst.h"
#include "VODConverts.h"
#include "VODExcept.h"
#include "VODExpressionObject.h"
#include "VODExpressionValues.h"

namespace {

// Builds expression trees by letting each rule look at the shared Token and call tighter rules for
// its operands, from ParseSearchCondition down through terms, factors, tests and predicates to the
// value rules; parentheses and function arguments lead back up. Advance and RestoreState replace
// Token together with the lexer position, so a rule that succeeds leaves Token on the first token
// it did not take, which its caller then inspects. Node constructors take raw pointers and become
// their owners, hence the release() calls, and Own puts each new node back under a unique pointer.
TACRExprNodePtr Own(TACRExprNode* node) { return TACRExprNodePtr(node); }

// True for a plain constant only: typeid compares the exact dynamic type, so a class derived from
// TACRExprNodeConst does not count, and neither does a null pointer.
bool IsExactConst(const TACRExprNode* node) {
    return node && typeid(*node) == typeid(TACRExprNodeConst);
}

}  // namespace

// ---- Token helpers ----

void TACRSQLExpression::Advance() { Lexer->GetNextToken(Token); }

// The saved position is a token number within the command, not an offset in its text.
std::int32_t TACRSQLExpression::SaveState() const { return Lexer->GetCurrentTokenNo(); }

// Token is reloaded along with the position. Moving the lexer alone would leave the next test
// looking at a stale token.
void TACRSQLExpression::RestoreState(std::int32_t n) { Lexer->SetCurrentTokenNo(n, Token); }

bool TACRSQLExpression::Keyword(TReservedWord word) const { return IsReservedWord(Token, word); }

bool TACRSQLExpression::Text(const char* text) const { return Token.Text == text; }

// Must throw on every path: ParseBooleanTest, for one, ends on this call and has no return after
// it.
void TACRSQLExpression::RaiseExpected(std::int32_t code, const std::string& expected) const {
    throw EACRException(code, ErrorLTokenExpectedButFoundAt, {expected, Token.Text, Token.LineNo, Token.ColumnNo});
}

void TACRSQLExpression::RaiseArgument(std::int32_t code, const std::string& function) const {
    throw EACRException(code, ErrorLArgumentExpectedForFunction, {function, Token.LineNo, Token.ColumnNo});
}

void TACRSQLExpression::RaiseFound(std::int32_t code, const char* message) const {
    throw EACRException(code, message, {Token.Text, Token.LineNo, Token.ColumnNo});
}

// Token.ParamValue must not be null, so callers test it first. The token is not consumed here;
// callers advance afterwards, because the name is still read from Token. The flag and the name's
// CRC tie the constant to its parameter, which a literal has no need of.
TACRExprNodePtr TACRSQLExpression::ParameterConst() const {
    auto node = std::make_unique<TACRExprNodeConst>(true, false);
    node->Value.Assign(*Token.ParamValue, true);
    node->IsParameter = true;
    node->ParamNameCRC = GetTableNameCRC(Token.Text, true);
    return node;
}

// The null is given an integer type, so the constant has a definite type even without a value.
TACRExprNodePtr TACRSQLExpression::NullConstNode() const {
    auto node = std::make_unique<TACRExprNodeConst>(true, false);
    node->Value.Clear(bftSignedInt32);
    return node;
}

// ---- Search conditions ----

TACRExprNodePtr TACRSQLExpression::ParseSearchCondition() {
    // No node here means that no condition starts at this token, which is left to the caller.
    // After an OR the operand is required, so its absence is an error.
    TACRExprNodePtr result = ParseBooleanTerm();
    if (!result) return nullptr;
    while (Keyword(rwOR)) {
        Advance();
        TACRExprNodePtr next = ParseBooleanTerm();
        if (!next) RaiseFound(30070, ErrorGBooleanExpressionExpected);
        // Each OR takes the tree so far as its left child: a OR b OR c becomes (a OR b) OR c. AND
        // is built differently, as one node with many children.
        result = Own(new TACRExprNodeBoolean(doOR, result.release(), next.release(), true, false));
    }
    return result;
}

TACRExprNodePtr TACRSQLExpression::ParseBooleanTerm() {
    TACRExprNodePtr factor = ParseBooleanFactor();
    if (!factor) return nullptr;
    // A lone factor is returned as it is, so an AND node has at least two children.
    if (!Keyword(rwAND) && !Text("&&")) return factor;
    // The node starts with one child and the loop adds the rest: a AND b AND c gives a single
    // doAND with three children.
    auto term = Own(new TACRExprNodeBoolean(doAND, factor.release(), true, false));
    while (Keyword(rwAND) || Text("&&")) {
        Advance();
        TACRExprNodePtr next = ParseBooleanFactor();
        if (!next) RaiseFound(30069, ErrorGBooleanExpressionExpected);
        term->AddChild(next.release());
    }
    return term;
}

TACRExprNodePtr TACRSQLExpression::ParseBooleanFactor() {
    // Tried before NOT is consumed, because the EXISTS rule reads its own NOT and stores it in the
    // sub-query node. Were NOT taken first, NOT EXISTS would become a negation wrapped around the
    // sub-query.
    if (TACRExprNodePtr exists = ParseExistsPredicate()) return exists;
    bool negated = false;
    if (Keyword(rwNOT) || Text("!")) {
        Advance();
        negated = true;
    }
    TACRExprNodePtr test = ParseBooleanTest();
    if (!test) RaiseFound(30068, ErrorGBooleanExpressionExpected);
    if (negated) test = Own(new TACRExprNodeBoolean(doNOT, test.release(), true, false));
    return test;
}

TACRExprNodePtr TACRSQLExpression::ParseBooleanTest() {
    if (Keyword(rwISNULL)) return ParseIsNullExpression();
    TACRExprNodePtr primary = ParseBooleanPrimary();
    if (!primary) RaiseFound(30066, ErrorGBooleanExpressionExpected);
    // IS [NOT] NULL has already been taken by the null predicate inside the primary, so an IS
    // still standing here must introduce a truth value.
    if (!Keyword(rwIS)) return primary;
    Advance();
    bool negated = false;
    if (Keyword(rwNOT) || Text("!")) {
        Advance();
        negated = true;
    }
    if (Keyword(rwTRUE)) {
        Advance();
        return negated ? Own(new TACRExprNodeBoolean(doNOT, primary.release(), true, false)) : std::move(primary);
    }
    if (Keyword(rwFALSE)) {
        Advance();
        return negated ? std::move(primary) : Own(new TACRExprNodeBoolean(doNOT, primary.release(), true, false));
    }
    if (Keyword(rwUNKNOWN)) {
        Advance();
        // An unknown truth value is represented as null, so the null tests serve here as well.
        return Own(new TACRExprNodeBoolean(negated ? doISNOTNULL : doISNULL, primary.release(), true, false));
    }
    RaiseExpected(30067, "TRUE, FALSE or UNKNOWN");
}

TACRExprNodePtr TACRSQLExpression::ParseBooleanPrimary() {
    if (Kind(tktLeftParenthesis)) {
        Advance();
        TACRExprNodePtr condition = ParseSearchCondition();
        Advance();
        return condition;
    }
    return ParsePredicate();
}

TACRExprNodePtr TACRSQLExpression::ParsePredicate() {
    // Each alternative starts again from this token and reads the left operand anew, so a trial
    // must leave nothing behind but the lexer position.
    const std::int32_t start = SaveState();
    using Rule = TACRExprNodePtr (TACRSQLExpression::*)();
    // The first rule to match wins. For a LIKE 'b%' the comparison rule reads a, finds no operator
    // and gives no node; the position goes back and the LIKE rule reads a once more. The rules may
    // therefore return in mid-phrase without tidying up the position themselves.
    static const Rule rules[] = {&TACRSQLExpression::ParseTrueFalseConst,   &TACRSQLExpression::ParseComparisonPredicate,
                                 &TACRSQLExpression::ParseLikePredicate,    &TACRSQLExpression::ParseNullPredicate,
                                 &TACRSQLExpression::ParseBetweenPredicate, &TACRSQLExpression::ParseInPredicate,
                                 &TACRSQLExpression::ParseExistsPredicate};
    for (Rule rule : rules) {
        RestoreState(start);
        if (TACRExprNodePtr node = (this->*rule)()) return node;
    }
    RestoreState(start);
    return nullptr;
}

TACRDataOperator TACRSQLExpression::ParseCompOp() {
    struct Entry {
        const char* text;
        TACRDataOperator op;
    };
    // Whole token texts are compared, so ">=" cannot be taken for ">" and the order of the rows
    // does not matter. Two spellings each are accepted for equal and not equal.
    static const Entry table[] = {{"=", doEQ},  {"==", doEQ}, {"<>", doNE}, {"!=", doNE}, {">", doGT},
                                  {"<", doLT},  {">=", doGE}, {"<=", doLE}};
    for (const Entry& e : table)
        if (Text(e.text)) {
            Advance();
            return e.op;
        }
    // Nothing has been consumed in this case, and the comparison rule reads the answer as no
    // match.
    return doUNDEFINED;
}

TACRExprNodePtr TACRSQLExpression::ParseComparisonPredicate() {
    // Operands go through the row value rule, so the word NULL may stand on either side of the
    // operator.
    TACRExprNodePtr left = ParseRowValueConstructor();
    if (!left) return nullptr;
    const TACRDataOperator op = ParseCompOp();
    if (op == doUNDEFINED) return nullptr;
    TACRExprNodePtr right = ParseRowValueConstructor();
    if (!right) return nullptr;
    bool partial = false;
    if (PartialCompare) {
        // A trailing "*" on a string constant asks for a prefix comparison.
        for (TACRExprNode* operand : {left.get(), right.get()}) {
            // Only plain constants are examined, which includes parameters, since they are built
            // as the same node type. The star is stripped from the node's own value: with name =
            // 'Jo*' the constant becomes 'Jo' and the comparison is marked partial. Just one star
            // goes, so 'a**' keeps 'a*'. A column whose content ends in a star is not affected.
            if (!IsExactConst(operand)) continue;
            TACRVariant& v = operand->Value;
            if (v.GetIsNull() || !v.IsStringDataType() || v.IsBlobDataType()) continue;
            std::string text = v.GetDataAsString();
            if (text.empty() || text.back() != '*') continue;
            text.pop_back();
            v.SetDataAsString(text);
            partial = true;
        }
    }
    return Own(new TACRExprNodeComparison(op, left.release(), right.release(), StrictNulls, CaseInsensitive, partial));
}

TACRExprNodePtr TACRSQLExpression::ParseLikePredicate() {
    TACRExprNodePtr value = ParseRowValueConstructor();
    if (!value) return nullptr;
    bool negated = false;
    // A NOT consumed here is given back by ParsePredicate if LIKE does not follow, so the BETWEEN
    // and IN rules can read the same NOT again.
    if (Keyword(rwNOT)) {
        Advance();
        negated = true;
    }
    if (!Keyword(rwLIKE)) return nullptr;
    Advance();
    TACRExprNodePtr pattern = ParseRowValueConstructor();
    if (!pattern) return nullptr;
    return Own(new TACRExprNodeBoolean(negated ? doNOTLIKE : doLIKE, value.release(), pattern.release(),
                                       CaseInsensitive, PartialCompare));
}

TACRExprNodePtr TACRSQLExpression::ParseNullPredicate() {
    TACRExprNodePtr value = ParseRowValueConstructor();
    if (!value || !Keyword(rwIS)) return nullptr;
    Advance();
    bool negated = false;
    if (Keyword(rwNOT)) {
        Advance();
        negated = true;
    }
    // IS followed by something other than NULL is no match rather than an error.
    if (!Keyword(rwNULL)) return nullptr;
    Advance();
    return Own(new TACRExprNodeBoolean(negated ? doISNOTNULL : doISNULL, value.release(), true, false));
}

TACRExprNodePtr TACRSQLExpression::ParseBetweenPredicate() {
    TACRExprNodePtr value = ParseRowValueConstructor();
    if (!value) return nullptr;
    bool negated = false;
    if (Keyword(rwNOT)) {
        Advance();
        negated = true;
    }
    if (!Keyword(rwBETWEEN)) return nullptr;
    Advance();
    TACRExprNodePtr low = ParseRowValueConstructor();
    // The AND between the bounds is consumed here. The bounds are read by value rules, which stop
    // at AND, so in a BETWEEN 1 AND 5 AND b = 2 the first AND separates the bounds and the second
    // is left for ParseBooleanTerm.
    if (!low || !Keyword(rwAND)) return nullptr;
    Advance();
    TACRExprNodePtr high = ParseRowValueConstructor();
    if (!high) return nullptr;
    // The order of the children is the tested value, the lower bound, the upper bound.
    return Own(new TACRExprNodeBoolean(negated ? doNOTBETWEEN : doBETWEEN, value.release(), low.release(),
                                       high.release(), true, false));
}

TACRExprNodePtr TACRSQLExpression::ParseInPredicate() {
    TACRExprNodePtr value = ParseRowValueConstructor();
    if (!value) return nullptr;
    bool negated = false;
    if (Keyword(rwNOT)) {
        Advance();
        negated = true;
    }
    if (!Keyword(rwIN)) return nullptr;
    Advance();
    const std::int32_t start = SaveState();
    // A parenthesis after IN may open a sub-query or a list, and the sub-query is tried first. It
    // takes over the tested value only when its node has been built; otherwise the value is still
    // held here for the list.
    if (TACRExprNodePtr sub = ParseSubQuery(false, true, negated, value)) return sub;
    RestoreState(start);
    if (!Kind(tktLeftParenthesis)) return nullptr;
    Advance();
    // The tested value is the first child and the elements follow: a IN (1, 2, 3) gives a node
    // with four children.
    auto list = Own(new TACRExprNodeBoolean(negated ? doNOTIN : doIN, value.release(), true, false));
    for (;;) {
        TACRExprNodePtr element = ParseValueExpression();
        if (!element) return nullptr;
        list->AddChild(element.release());
        if (Kind(tktComma)) {
            Advance();
        } else if (Kind(tktRightParenthesis)) {
            Advance();
            return list;
        } else if (Kind(tktNone)) {
            return nullptr;  // the list never closes
        }
    }
}

TACRExprNodePtr TACRSQLExpression::ParseExistsPredicate() {
    const std::int32_t start = SaveState();
    bool negated = false;
    if (Keyword(rwNOT)) {
        Advance();
        negated = true;
    }
    if (!Keyword(rwEXISTS)) {
        // A NOT that does not belong to EXISTS must be put back, because ParseBooleanFactor looks
        // for it next.
        RestoreState(start);
        return nullptr;
    }
    Advance();
    // EXISTS has no left operand, but the parameter is a reference and needs a variable to bind
    // to.
    TACRExprNodePtr none;
    TACRExprNodePtr sub = ParseSubQuery(true, false, negated, none);
    if (!sub) RestoreState(start);
    return sub;
}

TACRExprNodePtr TACRSQLExpression::ParseTrueFalseConst() {
    const bool isTrue = Keyword(rwTRUE);
    if (isTrue || Keyword(rwFALSE)) {
        auto node = std::make_unique<TACRExprNodeConst>(true, false);
        node->Value.Clear(bftLogical);
        SetLogicalValue(node->Value, isTrue);
        Advance();
        return node;
    }
    // A parameter counts as a truth constant only when its value is logical; other parameters are
    // left to the rules for their own types.
    if (Kind(tktParameter) && Token.ParamValue && Token.ParamValue->GetDataType() == bftLogical) {
        TACRExprNodePtr node = ParameterConst();
        Advance();
        return node;
    }
    return nullptr;
}

TACRExprNodePtr TACRSQLExpression::ParseNullConst() {
    if (!Keyword(rwNULL)) return nullptr;
    Advance();
    return NullConstNode();
}

TACRExprNodePtr TACRSQLExpression::ParseRowValueConstructor() {
    if (TACRExprNodePtr null = ParseNullConst()) return null;
    return ParseValueExpression();
}

// ---- Value expressions ----

TACRExprNodePtr TACRSQLExpression::ParseValueExpression() {
    const std::int32_t start = SaveState();
    using Rule = TACRExprNodePtr (TACRSQLExpression::*)();
    // The order decides how an ambiguous start is read. A bare column is taken by the numeric
    // rule, whatever its type. For name || 'x' that rule reads name, sees the bars and gives up,
    // and the string rule starts over. Date functions and date parameters are reached once the
    // numeric, string and BLOB rules have declined.
    static const Rule rules[] = {&TACRSQLExpression::ParseNumericValueExpression,
                                 &TACRSQLExpression::ParseStringValueExpression,
                                 &TACRSQLExpression::ParseBLOBValueFunction,
                                 &TACRSQLExpression::ParseDatetimeValueExpression,
                                 &TACRSQLExpression::ParseTrueFalseConst,
                                 &TACRSQLExpression::ParseNullConst};
    for (Rule rule : rules) {
        RestoreState(start);
        if (TACRExprNodePtr node = (this->*rule)()) return node;
    }
    RestoreState(start);
    return nullptr;
}

TACRExprNodePtr TACRSQLExpression::ParseNumericValueExpression() {
    TACRExprNodePtr term = ParseTerm();
    if (!term) return nullptr;
    if (Text("+") || Text("-")) {
        // One node holds the whole sum: a - b + c becomes doADD with the children a, negation of
        // b, and c. Without a sign the term is returned unwrapped.
        auto sum = Own(new TACRExprNodeArithmetic(doADD, term.release(), true, false));
        while (Text("+") || Text("-")) {
            // The term reads the sign itself: a subtracted term is a negation.
            TACRExprNodePtr next = ParseTerm();
            // Not an error, because the sign may join strings: in name + 'x' the second operand is
            // no number, so this rule withdraws and the string rule reads the plus as a
            // concatenation.
            if (!next) return nullptr;
            sum->AddChild(next.release());
        }
        term = std::move(sum);
    }
    if (Text("||")) return nullptr;  // a concatenation: the string rule reads it
    return term;
}

TACRExprNodePtr TACRSQLExpression::ParseTerm() {
    const std::int32_t start = SaveState();
    if (Text("!")) {
        Advance();
        if (TACRExprNodePtr factor = ParseFactor())
            return Own(new TACRExprNodeBoolean(doNOT, factor.release(), true, false));
        RestoreState(start);
    }
    if (Text("~")) {
        // The complement applies to a single factor and is returned at once, without entering the
        // operator loop below.
        Advance();
        TACRExprNodePtr factor = ParseFactor();
        if (!factor) {
            RestoreState(start);
            return nullptr;
        }
        return Own(new TACRExprNodeArithmetic(doBitwiseNOT, factor.release(), true, false));
    }
    TACRExprNodePtr term = ParseFactor();
    if (!term) {
        RestoreState(start);
        return nullptr;
    }
    // These operators share one precedence level and group from the left: a / b * c is (a / b) *
    // c, and likewise a | b & c is (a | b) & c. Parentheses are needed for any other grouping.
    for (;;) {
        TACRDataOperator op = doUNDEFINED;
        if (Text("*")) op = doMUL;
        else if (Text("/")) op = doDIV;
        else if (Text("%") || Keyword(rwMOD)) op = doMOD;
        else if (Text("&")) op = doBitwiseAND;
        else if (Text("|")) op = doBitwiseOR;
        else if (Text("<<") || Keyword(rwSHL)) op = doSHL;
        else if (Text(">>") || Keyword(rwSHR)) op = doSHR;
        else if (Text("^") || Keyword(rwXOR)) op = doXOR;
        if (op == doUNDEFINED) return term;
        Advance();
        TACRExprNodePtr factor = ParseFactor();
        if (!factor) return nullptr;
        term = Own(new TACRExprNodeArithmetic(op, term.release(), factor.release(), true, false));
    }
}

// Takes one sign at most and leaves the token alone when there is none.
TSign TACRSQLExpression::ParseSign() {
    if (Text("+")) {
        Advance();
        return sgnPlus;
    }
    if (Text("-")) {
        Advance();
        return sgnMinus;
    }
    return sgnUndefined;
}

TACRExprNodePtr TACRSQLExpression::ParseFactor() {
    const TSign sign = ParseSign();
    TACRExprNodePtr primary = ParseNumericPrimary();
    if (!primary) return nullptr;
    // doSUB with a single child is a negation. A plus sign changes nothing and adds no node.
    if (sign == sgnMinus) return Own(new TACRExprNodeArithmetic(doSUB, primary.release(), true, false));
    return primary;
}

TACRExprNodePtr TACRSQLExpression::ParseNumericPrimary() {
    const std::int32_t start = SaveState();
    // Columns, sub-queries and function calls pass through with no check of their type; only
    // constants are held to being numeric, since their type is already known.
    TACRExprNodePtr primary = ParseValueExpressionPrimary();
    if (!primary) {
        // The failed attempt may have moved past several tokens, so the numeric functions need the
        // position put back.
        RestoreState(start);
        primary = ParseNumericValueFunction();
    }
    // A string literal is no number: the string rules read it.
    if (primary && IsExactConst(primary.get()) && !primary->Value.IsNumericDataType()) return nullptr;
    return primary;
}

TACRExprNodePtr TACRSQLExpression::ParseValueExpressionPrimary() {
    const std::int32_t start = SaveState();
    // Literals come first. Names follow, and the column rule turns down reserved words and names
    // followed by a parenthesis, which leaves function calls to the later rules.
    if (TACRExprNodePtr node = ParseUnsignedLiteral()) return node;
    RestoreState(start);
    if (TACRExprNodePtr node = ParseColumnReference()) return node;
    RestoreState(start);
    TACRExprNodePtr none;
    // Tried ahead of the plain parenthesis, since both open with the same token and only the
    // sub-query requires SELECT after it.
    if (TACRExprNodePtr node = ParseSubQuery(false, false, false, none)) return node;
    RestoreState(start);
    if (TACRExprNodePtr node = ParseSetFunctionCall()) return node;
    RestoreState(start);
    if (Kind(tktLeftParenthesis)) {
        Advance();
        TACRExprNodePtr inner = ParseValueExpression();
        if (inner) {
            // Once a value has been read after the parenthesis the rule has committed, and a
            // missing closing one is an error. If no value could be read, the position goes back
            // and CAST is the last thing tried.
            if (!Kind(tktRightParenthesis)) RaiseExpected(30071, ")");
            Advance();
            return inner;
        }
    }
    RestoreState(start);
    return ParseCastCall();
}

TACRExprNodePtr TACRSQLExpression::ParseUnsignedLiteral() {
    if (TACRExprNodePtr node = ParseUnsignedNumericLiteral()) return node;
    return ParseCharacterStringLiteral();
}

TACRExprNodePtr TACRSQLExpression::ParseUnsignedNumericLiteral() {
    TACRExprNodePtr node;
    if (Kind(tktInt)) {
        auto c = std::make_unique<TACRExprNodeConst>(true, false);
        // Integer literals are kept as signed 64-bit values. A leading sign is not read here but
        // by ParseSign.
        c->Value.Clear(bftSignedInt64);
        if (!Token.Text.empty()) c->Value.SetDataAsSignedInt64(std::stoll(Token.Text));
        node = std::move(c);
    } else if (Kind(tktFloat)) {
        auto c = std::make_unique<TACRExprNodeConst>(true, false);
        c->Value.Clear(bftDouble);
        // The token's text goes through the variant's own conversion to double.
        TACRVariant text;
        text.SetDataAsString(Token.Text);
        text.Cast(bftDouble);
        c->Value.Assign(text, true);
        node = std::move(c);
    } else if (Kind(tktParameter) && Token.ParamValue) {
        const TACRVariant& v = *Token.ParamValue;
        // A null parameter is taken here whatever its type, but ParseNumericPrimary still turns it
        // down when that type is not numeric; the string rules then meet it through the same
        // primary.
        if (v.GetIsNull() || v.IsNumericDataType() || v.GetDataType() == bftBytes) node = ParameterConst();
        else return nullptr;
    } else {
        return nullptr;
    }
    Advance();
    return node;
}

TACRExprNodePtr TACRSQLExpression::ParseCharacterStringLiteral() {
    TACRExprNodePtr node;
    if (Kind(tktQuotedString)) {
        auto c = std::make_unique<TACRExprNodeConst>(true, false);
        c->Value.Clear(bftVarchar);
        c->Value.SetDataAsString(Token.Text);
        // A string parameter and a BLOB parameter are both read by this rule, next to the quoted
        // literal.
        node = std::move(c);
    } else if (Kind(tktParameter) && Token.ParamValue &&
               (Token.ParamValue->IsStringDataType() || Token.ParamValue->IsBlobDataType())) {
        node = ParameterConst();
    } else {
        return nullptr;
    }
    Advance();
    return node;
}

TACRExprNodePtr TACRSQLExpression::ParseColumnReference() {
    // Reserved words are let in at this point because one may be the table name before a dot;
    // whether the column name itself is acceptable is settled further down.
    if (!Kind(tktString) && !Kind(tktBracketedString) && !Kind(tktBackQuotedString) && !Kind(tktReservedWord))
        return nullptr;
    std::string table;
    std::string name = Token.Text;
    bool reserved = Kind(tktReservedWord);
    Advance();
    if (Kind(tktDot)) {
        // The first name turns out to be the table: for t.name the table is t and the column name,
        // and the reserved flag must now describe the second part.
        table = name;
        Advance();
        name = Token.Text;
        reserved = Kind(tktReservedWord);
        Advance();
    }
    // A reserved word in the column position is refused, qualified or not; in brackets or back
    // quotes it arrives as another kind of token and passes. A parenthesis after the name means a
    // function call.
    if (reserved || Kind(tktLeftParenthesis)) return nullptr;
    return Own(new TACRExprNodeField(Cursor, table, name));
}

// Gives no node unless SELECT follows the parenthesis, in which case it finds the matching end and
// builds the node for EXISTS, IN or a single value. leftOperand is read for IN only, and it is
// still the caller's whenever no node is returned.
TACRExprNodePtr TACRSQLExpression::ParseSubQuery(bool isExists, bool isIn, bool isNot, TACRExprNodePtr& leftOperand) {
    if (!Kind(tktLeftParenthesis)) return nullptr;
    Advance();
    if (!Keyword(rwSELECT)) return nullptr;
    // The inner statement is the source text itself, from SELECT up to the parenthesis
    // that balances the opening one, so quoted and bracketed names reach it unchanged.
    const std::int32_t begin = Token.Offset;
    // The opening parenthesis already counts. In (SELECT a FROM t WHERE (b = 1)) the depth goes 1,
    // 2, 1, 0 and the last one ends the statement. Tokens are counted, not characters, so a
    // parenthesis inside a quoted string is not seen.
    std::int32_t depth = 1;
    for (;;) {
        Advance();
        if (Kind(tktNone)) return nullptr;
        if (Kind(tktLeftParenthesis)) ++depth;
        if (Kind(tktRightParenthesis) && --depth == 0) break;
    }
    const std::string& source = Lexer->SQLText;
    // Both offsets are checked against the source text before cutting, because substr throws for a
    // start past the end and a negative difference would become a huge length.
    if (begin < 0 || Token.Offset < begin || Token.Offset > static_cast<std::int32_t>(source.size())) return nullptr;
    std::string text = source.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(Token.Offset - begin));
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.pop_back();
    Advance();
    // The raw pointer lets the node take the operand while leftOperand still holds it; the unique
    // pointer lets go only after the construction.
    TACRExprNode* left = isIn ? leftOperand.get() : nullptr;
    TACRExprNodePtr node;
    if (isExists)
        node = Own(new TACRExprNodeSubQueryExists(text, Params, InMemory, DatabaseName, SessionName, isNot, nullptr));
    else if (isIn)
        node = Own(new TACRExprNodeSubQueryIN(text, Params, InMemory, DatabaseName, SessionName, isNot, left));
    else
        node = Own(new TACRExprNodeSubQuery(text, Params, InMemory, DatabaseName, SessionName, isNot, nullptr));
    if (left) leftOperand.release();  // now a child of the sub-query node
    return node;
}

TACRExprNodePtr TACRSQLExpression::ParseSetFunctionCall() {
    const std::int32_t start = SaveState();
    // COUNT(*) needs its own test since a star alone is no value expression. Any other COUNT goes
    // back to the start and is read as a general set function.
    if (Keyword(rwCOUNT)) {
        Advance();
        if (Kind(tktLeftParenthesis)) {
            Advance();
            if (Text("*")) {
                Advance();
                if (!Kind(tktRightParenthesis)) RaiseExpected(30073, ")");
                Advance();
                return Own(new TACRExprNodeAggregated(doCOUNTALL));
            }
        }
    }
    RestoreState(start);
    if (TACRExprNodePtr node = ParseGeneralSetFunction()) return node;
    RestoreState(start);
    return ParseMathFunction();
}

TACRExprNodePtr TACRSQLExpression::ParseGeneralSetFunction() {
    TACRDataOperator op = doUNDEFINED;
    if (Keyword(rwCOUNT)) op = doCOUNT;
    else if (Keyword(rwAVG)) op = doAVG;
    else if (Keyword(rwMAX)) op = doMAX;
    else if (Keyword(rwMIN)) op = doMIN;
    else if (Keyword(rwSUM)) op = doSUM;
    else return nullptr;
    Advance();
    bool distinct = false;
    // DISTINCT is accepted on either side of the parenthesis, so COUNT DISTINCT (a) and
    // COUNT(DISTINCT a) give the same node.
    if (Keyword(rwDISTINCT)) {
        Advance();
        distinct = true;
    }
    // The function names are reserved words and cannot be columns, so from here on a mismatch is
    // an error and not a reason to try another rule.
    if (!Kind(tktLeftParenthesis)) RaiseExpected(30074, "(");
    Advance();
    if (Keyword(rwDISTINCT)) {
        Advance();
        distinct = true;
    }
    TACRExprNodePtr argument = ParseValueExpression();
    if (!argument) RaiseArgument(30102, GetOperatorName(op));
    if (!Kind(tktRightParenthesis)) RaiseExpected(30075, ")");
    Advance();
    return Own(new TACRExprNodeAggregated(op, distinct, argument.release()));
}

TACRExprNodePtr TACRSQLExpression::ParseMathFunction() {
    struct Entry {
        TReservedWord word;
        TACRDataOperator op;
    };
    // Several spellings share one operator, such as CEIL and CEILING or POW and POWER.
    static const Entry table[] = {{rwABS, doABS},       {rwCEIL, doCEILING},     {rwCEILING, doCEILING},
                                  {rwFLOOR, doFLOOR},   {rwMOD, doMOD},          {rwPOWER, doPOWER},
                                  {rwPOW, doPOWER},     {rwRANDOM, doRANDOM},    {rwRAND, doRANDOM},
                                  {rwROUND, doROUND},   {rwSIGN, doSIGN},        {rwTRUNC, doTRUNCATE},
                                  {rwTRUNCATE, doTRUNCATE}, {rwHEX, doHEX}};
    TACRDataOperator op = doUNDEFINED;
    for (const Entry& e : table)
        if (Keyword(e.word)) op = e.op;
    if (op == doUNDEFINED) return nullptr;
    Advance();
    // RANDOM may stand without parentheses and then has no child. With parentheses it needs an
    // argument like the other functions here.
    if (op == doRANDOM && !Kind(tktLeftParenthesis)) return Own(new TACRExprNodeArithmetic(doRANDOM, true, false));
    if (!Kind(tktLeftParenthesis)) RaiseFound(11639, ErrorLSymbolExpectedButFound);
    Advance();
    auto node = Own(new TACRExprNodeArithmetic(op, true, false));
    TACRExprNodePtr first = ParseValueExpression();
    if (!first) RaiseArgument(11640, GetOperatorName(op));
    node->AddChild(first.release());
    // MOD and POWER demand a second argument; ROUND, TRUNCATE and HEX accept one after a comma.
    // The rest take exactly one, so a comma after it ends in the missing-parenthesis error.
    if (op == doMOD || op == doPOWER) {
        if (!Kind(tktComma)) RaiseExpected(11641, ",");
        Advance();
        TACRExprNodePtr second = ParseValueExpression();
        if (!second) RaiseArgument(11642, GetOperatorName(op));
        node->AddChild(second.release());
    } else if ((op == doROUND || op == doTRUNCATE || op == doHEX) && Kind(tktComma)) {
        Advance();
        TACRExprNodePtr second = ParseValueExpression();
        if (!second) RaiseArgument(11643, GetOperatorName(op));
        node->AddChild(second.release());
    }
    if (!Kind(tktRightParenthesis)) RaiseFound(11644, ErrorLSymbolExpectedButFoundAt);
    Advance();
    return node;
}

TACRExprNodePtr TACRSQLExpression::ParseCastCall() {
    if (!Keyword(rwCAST)) return nullptr;
    Advance();
    if (!Kind(tktLeftParenthesis)) return nullptr;
    Advance();
    TACRExprNodePtr operand = Keyword(rwNULL) ? ParseNullConst() : ParseValueExpression();
    // Up to this point a mismatch is just no match. Both CAST(a AS type) and CAST(a, type) are
    // read.
    if (!operand || (!Kind(tktComma) && !Keyword(rwAS))) return nullptr;
    Advance();
    // The type is a single token and the closing parenthesis must follow it, so a type with a size
    // in parentheses raises an error.
    const TACRAdvancedFieldType type = GetFieldType(Token.Text);
    if (!IsConvertableFieldType(type))
        throw EACRException(30077, ErrorGCannotConvertAnExpression, {AftToStr(type)});
    Advance();
    if (!Kind(tktRightParenthesis)) RaiseExpected(30076, ")");
    Advance();
    return Own(new TACRExprNodeCast(operand.release(), type));
}

TACRExprNodePtr TACRSQLExpression::ParseNumericValueFunction() {
    const std::int32_t start = SaveState();
    using Rule = TACRExprNodePtr (TACRSQLExpression::*)();
    // Each of these rules begins with a different keyword, so at most one matches; the restore
    // covers the unmatched ones.
    static const Rule rules[] = {&TACRSQLExpression::ParsePositionExpression, &TACRSQLExpression::ParseLengthExpression,
                                 &TACRSQLExpression::ParseLastAutoIncExpression,
                                 &TACRSQLExpression::ParseIsNullExpression};
    for (Rule rule : rules) {
        RestoreState(start);
        if (TACRExprNodePtr node = (this->*rule)()) return node;
    }
    RestoreState(start);
    return nullptr;
}

TACRExprNodePtr TACRSQLExpression::ParsePositionExpression() {
    if (!Keyword(rwPOSITION) && !Keyword(rwPOS)) return nullptr;
    Advance();
    if (!Kind(tktLeftParenthesis)) RaiseExpected(30078, "(");
    Advance();
    // The first argument is the text sought and the second the text searched, in the order the POS
    // evaluation expects. A comma or IN may separate them.
    TACRExprNodePtr first = ParseStringValueExpression();
    if (!first) RaiseArgument(30079, "POS");
    if (!Kind(tktComma) && !Keyword(rwIN)) RaiseExpected(30080, ",' or 'IN");
    Advance();
    TACRExprNodePtr second = ParseStringValueExpression();
    if (!second) RaiseArgument(30081, "POS");
    auto node = Own(new TACRExprNodeStringFunction(doPOS, first.release(), second.release(), true, false));
    if (!Kind(tktRightParenthesis)) RaiseExpected(30082, ")");
    Advance();
    return node;
}

TACRExprNodePtr TACRSQLExpression::ParseLengthExpression() {
    if (!Keyword(rwLENGTH)) return nullptr;
    Advance();
    if (!Kind(tktLeftParenthesis)) RaiseExpected(30083, "(");
    Advance();
    // The argument is read by the string rule, where a plus sign joins texts instead of adding
    // numbers.
    TACRExprNodePtr argument = ParseStringValueExpression();
    if (!argument) RaiseArgument(30085, "LENGTH");
    auto node = Own(new TACRExprNodeStringFunction(doLENGTH, argument.release(), true, false));
    if (!Kind(tktRightParenthesis)) RaiseExpected(30084, ")");
    Advance();
    return node;
}

TACRExprNodePtr TACRSQLExpression::ParseLastAutoIncExpression() {
    if (!Keyword(rwLAST_AUTOINC)) return nullptr;
    Advance();
    if (!Kind(tktLeftParenthesis)) RaiseExpected(30086, "(");
    Advance();
    // The expression's own setting applies unless the word MEMORY precedes the table name.
    bool memory = InMemory;
    if (Keyword(rwMEMORY)) {
        Advance();
        memory = true;
    }
    // The table and field names are taken as the text of whatever token stands there. They are
    // checked when the node is built, as its constructor opens the table and raises if the field
    // is unknown.
    const std::string table = Token.Text;
    Advance();
    if (!Kind(tktComma)) RaiseExpected(30334, ",");
    Advance();
    const std::string field = Token.Text;
    Advance();
    if (!Kind(tktRightParenthesis)) RaiseExpected(30089, ")");
    Advance();
    return Own(new TACRExprNodeSystem(doLASTAUTOINC, DatabaseName, SessionName, memory, field, table));
}

TACRExprNodePtr TACRSQLExpression::ParseIsNullExpression() {
    if (!Keyword(rwISNULL)) return nullptr;
    Advance();
    if (!Kind(tktLeftParenthesis)) RaiseFound(11597, ErrorLSymbolExpectedButFound);
    Advance();
    // The node gets one child or two, depending on whether a replacement value follows the comma.
    auto node = Own(new TACRExprNodeIsNullFunction(doISNULLFUNCTION, true, false));
    TACRExprNodePtr first = ParseValueExpression();
    if (!first) RaiseArgument(11598, "ISNULL");
    node->AddChild(first.release());
    if (Kind(tktComma)) {
        Advance();
        if (TACRExprNodePtr second = ParseValueExpression()) node->AddChild(second.release());
    }
    if (!Kind(tktRightParenthesis))
        throw EACRException(11599, ErrorLMissingSymbolAtLineColumn, {Token.LineNo, Token.ColumnNo});
    Advance();
    return node;
}

// ---- Strings ----

TACRExprNodePtr TACRSQLExpression::ParseStringValueExpression() {
    const std::int32_t start = SaveState();
    // Must come before the single primary, which would accept the first operand of a || b and
    // leave the rest unread.
    if (TACRExprNodePtr node = ParseConcatination()) return node;
    RestoreState(start);
    return ParseCharacterPrimary();
}

TACRExprNodePtr TACRSQLExpression::ParseConcatination() {
    TACRExprNodePtr first = ParseCharacterPrimary();
    // A single operand is no concatenation; the caller goes back and reads it as a primary.
    if (!first || (!Text("||") && !Text("+"))) return nullptr;
    // One node collects the whole chain: a || b || c has three children. A plus counts as joining
    // here, so LENGTH(a + b) joins two columns, whereas a + b read by ParseValueExpression is
    // tried as a sum first.
    auto node = Own(new TACRExprNodeStringFunction(doCONCAT, first.release(), true, false));
    while (Text("||") || Text("+")) {
        Advance();
        if (TACRExprNodePtr next = ParseCharacterPrimary()) node->AddChild(next.release());
    }
    return node;
}

TACRExprNodePtr TACRSQLExpression::ParseCharacterPrimary() {
    const std::int32_t start = SaveState();
    // Literals, columns and parenthesised values come first; the string functions start with
    // reserved words, which the column rule refuses.
    if (TACRExprNodePtr node = ParseValueExpressionPrimary()) return node;
    RestoreState(start);
    return ParseStringValueFunction();
}

TACRExprNodePtr TACRSQLExpression::ParseStringValueFunction() {
    struct Entry {
        TReservedWord word;
        TACRDataOperator op;
    };
    static const Entry table[] = {{rwUPPER, doUPPER}, {rwLOWER, doLOWER},         {rwTRIM, doTRIM},
                                  {rwLTRIM, doLTRIM}, {rwRTRIM, doRTRIM},         {rwSUBSTRING, doSUBString},
                                  {rwTOSTRING, doTOString}};
    TACRDataOperator op = doUNDEFINED;
    for (const Entry& e : table)
        if (Keyword(e.word)) op = e.op;
    if (op == doUNDEFINED) return nullptr;
    // Kept before moving on, because the error for a missing argument names the function as it was
    // written.
    const std::string name = Token.Text;
    Advance();
    if (op == doTOString) {
        if (!Kind(tktLeftParenthesis)) RaiseExpected(30093, "(");
        Advance();
        TACRExprNodePtr value = ParseValueExpression();
        if (!value) RaiseArgument(30094, GetOperatorName(op));
        if (!Kind(tktComma) && !Keyword(rwFROM)) RaiseExpected(30095, ",");
        Advance();
        // The format must be a quoted constant, as the node builds its formatter from it at
        // construction and not for each row.
        if (!Kind(tktQuotedString)) RaiseFound(30096, ErrorGConstDateFormatStringExpected);
        auto node = Own(new TACRExprNodeDateFunction(doTOString, value.release(), Token.Text));
        Advance();
        if (!Kind(tktRightParenthesis)) RaiseExpected(30097, ")");
        Advance();
        return node;
    }
    if (op == doSUBString) {
        if (!Kind(tktLeftParenthesis)) RaiseExpected(30098, "(");
        Advance();
        TACRExprNodePtr text = ParseStringValueExpression();
        if (!text) RaiseArgument(30099, GetOperatorName(op));
        if (!Kind(tktComma) && !Keyword(rwFROM)) RaiseExpected(30100, ",' or 'from");
        Advance();
        // The start and the length are read by the numeric rule, so a string literal in their
        // place is not accepted.
        TACRExprNodePtr from = ParseNumericValueExpression();
        if (!from) RaiseArgument(30101, GetOperatorName(op));
        if (!Kind(tktComma) && !Keyword(rwFOR) && !Kind(tktRightParenthesis))
            RaiseExpected(30103, ")' or ',' or 'FOR");
        TACRExprNodePtr length;
        // The length is optional. Both SUBSTRING(s, 2, 3) and SUBSTRING(s FROM 2 FOR 3) are read.
        if (!Kind(tktRightParenthesis)) {
            Advance();
            length = ParseNumericValueExpression();
        }
        if (!Kind(tktRightParenthesis)) RaiseExpected(30104, ")");
        Advance();
        auto node = Own(new TACRExprNodeStringFunction(doSUBString, text.release(), from.release(), true, false));
        // The length becomes a third child only when given; with two children the evaluation runs
        // to the end of the text.
        if (length) node->AddChild(length.release());
        return node;
    }
    if (!Kind(tktLeftParenthesis)) RaiseExpected(30090, "(");
    Advance();
    TACRExprNodePtr argument = ParseStringValueExpression();
    // An argument followed by the wrong token is reported as a missing parenthesis, no argument at
    // all as a missing string.
    if (argument && !Kind(tktRightParenthesis)) RaiseExpected(30091, ")");
    if (!argument)
        throw EACRException(30092, ErrorGStringArgumentExpected, {name, Token.Text, Token.LineNo, Token.ColumnNo});
    Advance();
    return Own(new TACRExprNodeStringFunction(op, argument.release(), true, false));
}

TACRExprNodePtr TACRSQLExpression::ParseBLOBValueFunction() {
    if (!Keyword(rwTOBLOB)) return nullptr;
    Advance();
    if (!Kind(tktLeftParenthesis)) RaiseExpected(11345, "(");
    Advance();
    if (!Kind(tktQuotedString)) RaiseFound(11346, ErrorLConstBLOBValueAsQuoted);
    const std::string text = Token.Text;
    Advance();
    // MIME64 applies when no format follows the literal.
    TACRBLOBValueFormat format = bvfMIME64;
    if (Kind(tktComma)) {
        Advance();
        if (Keyword(rwHEX)) format = bvfHEX;
        else if (Keyword(rwMIME64)) format = bvfMIME64;
        else RaiseFound(11347, ErrorLBLOBValueFormatExpected);
        Advance();
    }
    if (!Kind(tktRightParenthesis)) RaiseExpected(11348, ")");
    // The text is decoded in the node's constructor, so a malformed literal is reported during
    // parsing.
    auto node = Own(new TACRExprNodeBLOBFunction(doTOBLOB, text, format));
    Advance();
    return node;
}

// ---- Dates and times ----

TACRExprNodePtr TACRSQLExpression::ParseDatetimeValueExpression() {
    // The three words are synonyms for the current date and time, and none of them takes
    // parentheses here.
    if (Keyword(rwSYSDATE) || Keyword(rwNOW) || Keyword(rwCURRENT_TIMESTAMP)) {
        Advance();
        return Own(new TACRExprNodeDateFunction(doSYSDATE, true, false));
    }
    if (Keyword(rwCURRENT_TIME)) {
        Advance();
        return Own(new TACRExprNodeDateFunction(doCURRENT_TIME, true, false));
    }
    if (Keyword(rwCURRENT_DATE)) {
        Advance();
        return Own(new TACRExprNodeDateFunction(doCURRENT_DATE, true, false));
    }
    const std::int32_t start = SaveState();
    if (TACRExprNodePtr node = ParseToDateFunction()) return node;
    RestoreState(start);
    if (TACRExprNodePtr node = ParseDateTimeExtractFunction()) return node;
    RestoreState(start);
    // Date and time parameters are picked up last, after the date functions have been ruled out.
    if (Kind(tktParameter) && Token.ParamValue && Token.ParamValue->IsDateTimeDataType()) {
        TACRExprNodePtr node = ParameterConst();
        Advance();
        return node;
    }
    return nullptr;
}

TACRExprNodePtr TACRSQLExpression::ParseToDateFunction() {
    if (!Keyword(rwTODATE)) return nullptr;
    Advance();
    if (!Kind(tktLeftParenthesis)) RaiseExpected(30105, "(");
    Advance();
    TACRExprNodePtr value = ParseStringValueExpression();
    if (!value) RaiseArgument(30107, "ToDate");
    if (!Kind(tktComma)) RaiseExpected(30108, ",");
    Advance();
    // As with TOSTRING, only a quoted constant will do, since the formatter is made together with
    // the node.
    if (!Kind(tktQuotedString)) RaiseFound(30109, ErrorGConstDateFormatStringExpected);
    auto node = Own(new TACRExprNodeDateFunction(doTODATE, value.release(), Token.Text));
    Advance();
    if (!Kind(tktRightParenthesis)) RaiseExpected(30106, ")");
    Advance();
    return node;
}

TACRExprNodePtr TACRSQLExpression::ParseDateTimeExtractFunction() {
    // EXTRACT(YEAR FROM d) and YEAR(d) lead to the same node. The flag records that the
    // parenthesis has already been consumed.
    bool extract = false;
    if (Keyword(rwEXTRACT)) {
        Advance();
        if (!Kind(tktLeftParenthesis)) RaiseExpected(11601, "(");
        Advance();
        extract = true;
    }
    struct Entry {
        TReservedWord word;
        TACRDataOperator op;
    };
    static const Entry table[] = {{rwYEAR, doYEAR},           {rwQUARTER, doQUARTER},     {rwMONTH, doMONTH},
                                  {rwDAY, doDAY},             {rwWEEKDAY, doWEEKDAY},     {rwDAYOFWEEK, doDAYOFWEEK},
                                  {rwDAYNAME, doDAYNAME},     {rwMONTHNAME, doMONTHNAME}, {rwHOUR, doHOUR},
                                  {rwMINUTE, doMINUTE},       {rwSECOND, doSECOND},       {rwMSECOND, doMSECOND}};
    TACRDataOperator op = doUNDEFINED;
    for (const Entry& e : table)
        if (Keyword(e.word)) op = e.op;
    // A word that names no date part is no match, and the caller restores the position, including
    // an EXTRACT that was read.
    if (op == doUNDEFINED) return nullptr;
    Advance();
    // After EXTRACT the part name is followed by FROM or a comma, in the short form by the opening
    // parenthesis. The shared Advance below steps over whichever it was.
    if (extract) {
        if (!Kind(tktComma) && !Keyword(rwFROM)) RaiseFound(11602, ErrorLFROMOrExpectedButFound);
    } else if (!Kind(tktLeftParenthesis)) {
        RaiseExpected(11603, "(");
    }
    Advance();
    TACRExprNodePtr value = ParseValueExpression();
    if (!value) RaiseArgument(11604, GetOperatorName(op));
    if (!Kind(tktRightParenthesis)) RaiseExpected(11605, ")");
    Advance();
    return Own(new TACRExprNodeDateFunction(op, value.release(), true, false));
}

// ---- Type names ----

TACRAdvancedFieldType GetFieldType(const std::string& text) {
    std::string upper = text;
    // The input is folded to upper case and compared exactly, so the names in the table must be
    // upper case to be found. The cast to unsigned char is required, as toupper is undefined for
    // negative values.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const TSQLFieldType& row : SQLFieldTypes())
        if (upper == row.Name) return row.AdvancedType;
    return aftUnknown;
}

std::string GetFieldTypeSQLName(TACRAdvancedFieldType type) {
    // The first row with the type wins, so where several names share a type, the order of the
    // table decides which one is given back. A type with no row yields an empty string.
    for (const TSQLFieldType& row : SQLFieldTypes())
        if (row.AdvancedType == type) return row.Name;
    return std::string();
}
