// The expression grammar: each parse shape as a table of texts and the trees they give
// (written in a compact prefix form), the error codes of the committed rules, backtracking,
// parameters, and sub-queries handed on as their own source text.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "VODConverts.h"
#include "VODExpressionObject.h"

namespace {

using testsupport::Raised;

// Gives the short names used in the expected trees. An operator without an entry prints as "op"
// and its number, so a failing case still shows which node was built.
std::string OpName(TACRDataOperator op) {
    static const std::map<TACRDataOperator, std::string> names = {
        {doEQ, "EQ"},           {doNE, "NE"},           {doGT, "GT"},
        {doLT, "LT"},           {doGE, "GE"},           {doLE, "LE"},
        {doNOT, "NOT"},         {doAND, "AND"},         {doOR, "OR"},
        {doIN, "IN"},           {doNOTIN, "NOTIN"},     {doBETWEEN, "BETWEEN"},
        {doNOTBETWEEN, "NOTBETWEEN"}, {doLIKE, "LIKE"}, {doNOTLIKE, "NOTLIKE"},
        {doISNULLFUNCTION, "ISNULLF"}, {doISNULL, "ISNULL"}, {doISNOTNULL, "ISNOTNULL"},
        {doADD, "ADD"},         {doSUB, "SUB"},         {doMUL, "MUL"},
        {doDIV, "DIV"},         {doCONCAT, "CONCAT"},   {doUPPER, "UPPER"},
        {doLENGTH, "LENGTH"},   {doPOS, "POS"},         {doSUBString, "SUBSTRING"},
        {doSUM, "SUM"},         {doCOUNT, "COUNT"},     {doCOUNTALL, "COUNTALL"},
        {doSYSDATE, "SYSDATE"}, {doTODATE, "TODATE"},   {doTOString, "TOSTRING"},
        {doYEAR, "YEAR"},       {doROUND, "ROUND"},     {doMOD, "MOD"},
        {doRANDOM, "RANDOM"},   {doBitwiseNOT, "BNOT"}, {doBitwiseAND, "BAND"},
        {doSHL, "SHL"},         {doXOR, "XOR"},         {doCAST, "CAST"},
        {doTOBLOB, "TOBLOB"},   {doUNDEFINED, "?"}};
    auto it = names.find(op);
    return it == names.end() ? "op" + std::to_string(op) : it->second;
}

// The tree in prefix form: constants as values ('text' for texts, NULL), fields as
// [table.]name, other nodes as NAME(children); a comparison marked partial ends in "~".
std::string Show(TACRExprNode* node) {
    if (!node) return "<none>";
    // Compares the exact type: a class derived from the constant node is not printed as a bare
    // value but goes on to the operator form below.
    if (typeid(*node) == typeid(TACRExprNodeConst)) {
        const TACRVariant& v = node->Value;
        if (v.GetIsNull()) return "NULL";
        // Logical values are tested first so that they print as TRUE or FALSE. Texts get quotes,
        // which keeps the text '1' apart from the number 1 in the expected trees.
        if (v.GetDataType() == bftLogical) return v.GetDataAsBoolean() ? "TRUE" : "FALSE";
        if (v.IsStringDataType()) return "'" + v.GetDataAsString() + "'";
        return v.GetDataAsString();
    }
    if (auto* f = dynamic_cast<TACRExprNodeField*>(node))
        return f->TableName.empty() ? f->FieldName : f->TableName + "." + f->FieldName;
    std::string name = OpName(node->Operator);
    // For casts and sub-queries the class decides the name, not the operator. dynamic_cast accepts
    // derived classes too, so the two special sub-query forms are asked for before the plain one.
    if (dynamic_cast<TACRExprNodeCast*>(node)) name = "CAST";
    if (dynamic_cast<TACRExprNodeSubQueryIN*>(node)) name = "INSELECT";
    else if (dynamic_cast<TACRExprNodeSubQueryExists*>(node)) name = "EXISTS";
    else if (dynamic_cast<TACRExprNodeSubQuery*>(node)) name = "SELECT";
    // Makes the distinct flag visible: COUNT(DISTINCT x) prints as COUNTDISTINCT(x).
    if (dynamic_cast<TACRExprNodeAggregated*>(node) && static_cast<TACRExprNodeAggregated*>(node)->IsDistinct)
        name += "DISTINCT";
    std::string s = name + "(";
    for (std::int32_t i = 0; i < node->ChildCount(); ++i) s += (i ? "," : "") + Show(node->Child(i));
    s += ")";
    // The flag is printed for comparison nodes only, so a constant or field carrying it does not
    // disturb the expected text.
    if (node->PartialCompare && dynamic_cast<TACRExprNodeComparison*>(node)) s += "~";
    return s;
}

// Parses `text` as a search condition (or a value) and answers the tree.
std::string Condition(const std::string& text, bool partial = false, const TACRSQLParams* params = nullptr) {
    // Each call has its own lexer and expression, so no position or token carries over between
    // cases. GetNextCommand comes before the parse, as in every test here.
    TACRLexer lexer(text, params);
    lexer.GetNextCommand();
    TACRSQLExpression e;
    // Has to be set before parsing, because the star is taken off the constant while the tree is
    // being built.
    e.PartialCompare = partial;
    e.ParseForBooleanExpression(&lexer);
    return Show(e.Root);
}
// The same steps through the value rule, and without parameters. The choice of entry rule matters:
// arithmetic, casts and aggregates can stand alone here.
std::string Value(const std::string& text) {
    TACRLexer lexer(text, nullptr);
    lexer.GetNextCommand();
    TACRSQLExpression e;
    e.ParseForValueExpression(&lexer);
    return Show(e.Root);
}

// OR nests in pairs from the left, while a chain of AND becomes one flat node. A parenthesised AND
// is merged into the outer one, with its operands after the others. IS TRUE leaves the condition
// as it is and IS FALSE wraps it in NOT. The first AND after BETWEEN belongs to the range.
TEST(ExpressionGrammar, ConditionsNestAsTheirPrecedenceSays) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a = TRUE OR b = TRUE OR c = TRUE", "OR(OR(EQ(a,TRUE),EQ(b,TRUE)),EQ(c,TRUE))"},
        {"a = 1 OR b = 2 OR c = 3", "OR(OR(EQ(a,1),EQ(b,2)),EQ(c,3))"},
        {"a = 1 AND b = 2 AND c = 3", "AND(EQ(a,1),EQ(b,2),EQ(c,3))"},
        {"a = 1 && b = 2 && c = 3", "AND(EQ(a,1),EQ(b,2),EQ(c,3))"},
        {"a = 1 OR b = 2 AND c = 3", "OR(EQ(a,1),AND(EQ(b,2),EQ(c,3)))"},
        {"(a = 1 AND b = 2) AND c = 3", "AND(EQ(c,3),EQ(a,1),EQ(b,2))"},
        {"NOT a = 1", "NOT(EQ(a,1))"},
        {"! a = 1", "NOT(EQ(a,1))"},
        {"a = 1 IS FALSE", "NOT(EQ(a,1))"},
        {"a = 1 IS TRUE", "EQ(a,1)"},
        {"a = 1 IS NOT FALSE", "EQ(a,1)"},
        {"(a = 1) IS NOT UNKNOWN", "ISNOTNULL(EQ(a,1))"},
        {"(a = 1) IS UNKNOWN", "ISNULL(EQ(a,1))"},
        {"a == 1", "EQ(a,1)"},
        {"a != 1", "NE(a,1)"},
        {"a <> 1", "NE(a,1)"},
        {"5 > x", "GT(5,x)"},
        {"a >= 1", "GE(a,1)"},
        {"a <= 1", "LE(a,1)"},
        {"a < 1.5", "LT(a,1.5)"},
        {"x IN (1, 2, 3)", "IN(x,1,2,3)"},
        {"x IN (1 2 3)", "IN(x,1,2,3)"},
        {"x NOT IN ('a')", "NOTIN(x,'a')"},
        {"x BETWEEN 1 AND 5", "BETWEEN(x,1,5)"},
        {"x NOT BETWEEN 1 AND 5 AND y = 2", "AND(NOTBETWEEN(x,1,5),EQ(y,2))"},
        {"name LIKE 'E%'", "LIKE(name,'E%')"},
        {"name NOT LIKE 'E%'", "NOTLIKE(name,'E%')"},
        {"x IS NULL", "ISNULL(x)"},
        {"x IS NOT NULL", "ISNOTNULL(x)"},
        {"x = NULL", "EQ(x,NULL)"},
        {"TRUE", "TRUE"},
        {"ISNULL(x)", "ISNULLF(x)"},
        {"t.a = [order]", "EQ(t.a,order)"},
        {"`select` = 1", "EQ(select,1)"},
        {"a + b > 5", "GT(ADD(a,b),5)"},
    };
    for (const auto& [text, tree] : cases) EXPECT_EQ(Condition(text), tree) << text;
}

// Subtraction is an ADD with a negated operand: 1 + 2 * 3 - 4 is the sum of 1, 6 and -4, which is
// 3. Multiplication and division nest from the left, and the bit operators share one level. A plus
// with a text operand becomes CONCAT. Formats, cast targets and BLOB texts are not children, so
// they do not show in the tree.
TEST(ExpressionGrammar, ValuesFollowArithmeticAndConcatenationRules) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1 + 2 * 3 - 4", "ADD(1,MUL(2,3),SUB(4))"},
        {"a - b", "ADD(a,SUB(b))"},
        {"-a", "SUB(a)"},
        {"2 * 3 / 4", "DIV(MUL(2,3),4)"},
        {"a % 3", "MOD(a,3)"},
        {"a MOD 3", "MOD(a,3)"},
        {"a & 3 SHL 1 XOR 2", "XOR(SHL(BAND(a,3),1),2)"},
        {"~a", "BNOT(a)"},
        {"(1 + 2) * 3", "MUL(ADD(1,2),3)"},
        {"'a' || 'b' || 'c'", "CONCAT('a','b','c')"},
        {"'a' + 'b'", "CONCAT('a','b')"},
        {"1 + 'b'", "CONCAT(1,'b')"},
        {"a || 'x'", "CONCAT(a,'x')"},
        {"$FF", "255"},
        {"CAST(NULL AS INTEGER)", "CAST(NULL)"},
        {"CAST(x, DATE)", "CAST(x)"},
        {"COUNT(*)", "COUNTALL()"},
        {"COUNT(DISTINCT x)", "COUNTDISTINCT(x)"},
        {"COUNT DISTINCT(x)", "COUNTDISTINCT(x)"},
        {"SUM(a + 1)", "SUM(ADD(a,1))"},
        {"RAND", "RANDOM()"},
        {"ROUND(x)", "ROUND(x)"},
        {"ROUND(x, 2)", "ROUND(x,2)"},
        {"MOD(x, 2)", "MOD(x,2)"},
        {"SUBSTRING(s FROM 2 FOR 3)", "SUBSTRING(s,2,3)"},
        {"SUBSTRING(s, 2, 3)", "SUBSTRING(s,2,3)"},
        {"SUBSTRING(s FROM 2)", "SUBSTRING(s,2)"},
        {"POSITION('a' IN s)", "POS('a',s)"},
        {"POS('a', s)", "POS('a',s)"},
        {"LENGTH(s)", "LENGTH(s)"},
        {"UPPER(s)", "UPPER(s)"},
        {"EXTRACT(YEAR FROM d)", "YEAR(d)"},
        {"EXTRACT(YEAR, d)", "YEAR(d)"},
        {"YEAR(d)", "YEAR(d)"},
        {"TODATE('2026-01-02', 'YYYY-MM-DD')", "TODATE('2026-01-02')"},
        {"TOSTRING(d, 'YYYY')", "TOSTRING(d)"},
        {"SYSDATE", "SYSDATE()"},
        {"ISNULL(a, 0)", "ISNULLF(a,0)"},
        {"TOBLOB('AAE=', MIME64)", "TOBLOB()"},
    };
    for (const auto& [text, tree] : cases) EXPECT_EQ(Value(text), tree) << text;
}

// Unquoted, the reserved word matches no alternative and the parse ends without a tree and without
// an error. Brackets make it an ordinary name, also after a table prefix.
TEST(ExpressionGrammar, AReservedWordIsAColumnOnlyWhenQuoted) {
    EXPECT_EQ(Value("[order]"), "order");
    EXPECT_EQ(Value("order"), "<none>");
    EXPECT_EQ(Value("t.[order]"), "t.order");
    // A name before "(" is a function call, not a column.
    EXPECT_EQ(Value("foo(1)"), "<none>");
}

TEST(ExpressionGrammar, TheParserStopsAtTheFirstTokenItCannotUse) {
    TACRLexer lexer("a = 1 ORDER BY a", nullptr);
    lexer.GetNextCommand();
    TACRSQLExpression e;
    e.ParseForBooleanExpression(&lexer);
    EXPECT_EQ(Show(e.Root), "EQ(a,1)");
    // The token that ended the parse is left in Token, so whoever parses the rest of the statement
    // can go on from ORDER.
    EXPECT_EQ(e.Token.Text, "ORDER");
}

TEST(ExpressionGrammar, EachAlternativeStartsFromTheSavedPosition) {
    // The comparison alternative reads "a" and fails at LIKE; the LIKE alternative must read
    // "a" again, and BETWEEN must not see tokens the LIKE attempt consumed.
    EXPECT_EQ(Condition("a LIKE 'x' AND b BETWEEN 1 AND 2"), "AND(LIKE(a,'x'),BETWEEN(b,1,2))");
    // The left side of IN is a whole value expression. An attempt that has read "a + 1" and then
    // meets IN must give back all three tokens, or the list would be attached to a part of the
    // sum.
    EXPECT_EQ(Condition("a + 1 IN (2, 3)"), "IN(ADD(a,1),2,3)");
    // The numeric rule reads "1 +" and fails on the text: the string rule starts over at 1.
    EXPECT_EQ(Condition("1 + 'b' = c"), "EQ(CONCAT(1,'b'),c)");
}

TEST(ExpressionGrammar, CommittedRulesRaiseTheirCodes) {
    struct Case {
        std::string text;
        bool condition;
        std::int32_t code;
    };
    // The flag picks the entry rule, condition or value. It is part of the case, since the same
    // text can fail differently under the other rule.
    const std::vector<Case> cases = {
        {"(a+b) > 5", true, 30066},      {"x IN (1, )", true, 30066},      {"a = 1 OR", true, 30066},
        {"a = 1 AND", true, 30066},      {"NOT", true, 30066},             {"a = 1 IS MAYBE", true, 30067},
        {"CAST(x AS BLOB)", false, 30077}, {"CAST(x AS VARCHAR(20))", false, 30076},
        {"SUM()", false, 30102},         {"SUM(x 1)", false, 30075},          {"COUNT(* 1)", false, 30073},
        {"MOD(x)", false, 11641},        {"ROUND x", false, 11639},        {"ABS()", false, 11640},
        {"ROUND(x, 2 3)", false, 11644},    {"(1 + 2 3)", false, 30071},         {"LENGTH(s 1)", false, 30084},
        {"POS('a' s)", false, 30080},    {"TODATE(s 'x')", false, 30108},  {"TOBLOB(1)", false, 11346},
        {"UPPER()", false, 30092},       {"EXTRACT(YEAR d)", false, 11602}, {"ISNULL(a 1)", false, 11599},
    };
    for (const Case& c : cases) {
        // Only the raised error matters, so the tree text is discarded in both branches. The
        // message is printed on a mismatch to show which rule raised instead.
        const auto [code, message] = Raised([&] { c.condition ? (void)Condition(c.text) : (void)Value(c.text); });
        EXPECT_EQ(code, c.code) << c.text << ": " << message;
    }
    // The parenthesis commits to a condition, which finds none at "a".
    EXPECT_EQ(Raised([] { Condition("(a+b) > 5"); }).second.rfind(
                  "Boolean expression expected, but 'a' found at line 1, column 2", 0),
              0u);
    // rfind with position 0 tests for a prefix: it answers 0 only if the message starts with this
    // text. Anything that follows it is left unchecked.
    EXPECT_EQ(Raised([] { Value("CAST(x AS BLOB)"); }).second.rfind(
                  "Cannot convert an expression to specified type: 'BLOB'", 0),
              0u);
    // Columns count from 1: in "MOD(x)" the letters take 1 to 3, the parenthesis 4, x is at 5 and
    // the closing parenthesis at 6.
    EXPECT_EQ(Raised([] { Value("MOD(x)"); }).second.rfind("Token ',' expected, but ')' found at line 1, column 6", 0),
              0u);
}

// The mark depends on the star as well as on the setting: 'ab*' loses its star and marks the
// comparison, while 'ab' stays an exact comparison even with the setting on. Without the setting
// the star is an ordinary character.
TEST(ExpressionGrammar, PartialCompareTakesTheStarOffTextConstants) {
    EXPECT_EQ(Condition("x = 'ab*'", true), "EQ(x,'ab')~");
    EXPECT_EQ(Condition("x = 'ab*'", false), "EQ(x,'ab*')");
    EXPECT_EQ(Condition("x = 'ab'", true), "EQ(x,'ab')");
}

// The lexer receives a pointer to the parameter list, so the list must outlive the parse. Each
// :name in the text becomes a constant holding the parameter's value in its own type, and a
// logical one can stand alone as a condition.
TEST(ExpressionGrammar, ParametersBecomeConstantsOfTheirType) {
    TACRSQLParams params;
    TACRSQLParam* n = params.AddCreated();
    n->SetName("n");
    n->Clear(bftSignedInt32);
    n->SetDataAsSignedInt32(7);
    TACRSQLParam* s = params.AddCreated();
    s->SetName("s");
    s->SetDataAsString("EDDF");
    TACRSQLParam* b = params.AddCreated();
    b->SetName("b");
    b->Clear(bftLogical);
    // True is passed as a word with all bits set, and the tree must still show it as TRUE.
    b->SetDataAsBoolean(0xFFFF);
    TACRLexer lexer("x = :n AND y = :s AND :b", &params);
    lexer.GetNextCommand();
    TACRSQLExpression e;
    e.ParseForBooleanExpression(&lexer);
    EXPECT_EQ(Show(e.Root), "AND(EQ(x,7),EQ(y,'EDDF'),TRUE)");
    // The root is the AND, its first child is x = :n, and the second child of that is the constant
    // 7. It stays recognisable as a parameter and keeps the checksum of its name, so its value can
    // be matched to the parameter again. The text has a small n and the expected checksum a
    // capital one, so case does not count here.
    TACRExprNode* p = e.Root->Child(0)->Child(1);
    EXPECT_TRUE(p->IsParameter);
    EXPECT_EQ(p->ParamNameCRC, GetTableNameCRC("N", true));
}

// A sub-query service that records the texts it is asked to prepare.
class TRecordingSubQuery : public TACRSubQuery {
public:
    vcl::TParams& GetParams() override { return params; }
    void Open() override {}
    void Close() override {}
    std::int64_t GetRecordCount() override { return 0; }
    bool Eof() override { return true; }
    TACRAdvancedFieldType GetFirstFieldType() override { return aftInteger; }
    std::int32_t GetFirstFieldSize() override { return 0; }
    std::string GetFirstFieldName() override { return "X"; }
    void GetFirstFieldValue(TACRVariant& v) override { v.Clear(bftSignedInt32); }
    bool Locate(const std::string&, const vcl::Variant&) override { return false; }
    vcl::TParams params;
};
// Collects the text of every sub-query in the order the parser asks for them and hands back an
// empty stub, so that the parse can go on without a database.
class TRecordingServices : public TACRExpressionServices {
public:
    std::unique_ptr<TACRSubQuery> CreateSubQuery(const std::string& sql, bool, const std::string&,
                                                 const std::string&) override {
        texts.push_back(sql);
        return std::make_unique<TRecordingSubQuery>();
    }
    std::unique_ptr<TACRAutoincTable> OpenAutoincTable(const std::string&, const std::string&, const std::string&,
                                                       bool) override {
        return nullptr;
    }
    std::vector<std::string> texts;
};

// The parser has to find the closing parenthesis of a sub-query without understanding its
// contents. The inner text holds a doubled quote, a bracketed name with a doubled bracket, a
// parenthesised number and a nested SELECT, each of which could end it too early or alter the
// copy.
TEST(ExpressionGrammar, SubQueriesKeepTheirSourceText) {
    TRecordingServices services;
    SetExpressionServices(&services);
    const std::string inner = "SELECT name FROM t WHERE name = 'O''Brien' AND [a]]b] = (1) AND t.x IN (SELECT 1)";
    // Only the left operand of IN is a child; the sub-query itself lives in the node, hence the
    // empty list after EXISTS.
    EXPECT_EQ(Condition("x IN (" + inner + ") AND EXISTS (SELECT 1 FROM u)"), "AND(INSELECT(x),EXISTS())");
    EXPECT_EQ(Value("(SELECT MAX(y) FROM v)"), "SELECT()");
    // Cleared before the ASSERT below, which leaves the function on failure: the global pointer
    // would otherwise still refer to the destroyed local services.
    SetExpressionServices(nullptr);
    // Three and not four: the SELECT nested inside the first text is part of that text and is not
    // prepared separately by this parse.
    ASSERT_EQ(services.texts.size(), 3u);
    EXPECT_EQ(services.texts[0], inner);
    EXPECT_EQ(services.texts[1], "SELECT 1 FROM u");
    EXPECT_EQ(services.texts[2], "SELECT MAX(y) FROM v");
}

}  // namespace
