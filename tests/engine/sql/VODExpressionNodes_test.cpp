// Expression nodes built directly, as the expression parser will build them: the dialect's
// null rules as tables of cases, comparisons, predicates, arithmetic, CAST, ISNULL, the size
// rules, and field nodes bound to a cursor over record buffers or to a query operator.
#include "VODExpressionNodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestFakes.h"
#include "TestSupport.h"
#include "VODCursor.h"
#include "VODLexer.h"

namespace {

using testsupport::NativeErrorOf;
using testsupport::Raised;

// ---- Building blocks ----

using Node = TACRExprNode*;

// Clear gives the value its type and leaves it null, and the setter then fills it in. The builders
// below share this order. Each returns a new node that the caller must hand to a parent node or to
// Eval, which deletes it.
Node Int(std::int32_t v) {
    auto* n = new TACRExprNodeConst(true, false);
    n->Value.Clear(bftSignedInt32);
    n->Value.SetDataAsSignedInt32(v);
    return n;
}
Node Str(const std::string& v) {
    auto* n = new TACRExprNodeConst(true, false);
    n->Value.Clear(bftVarchar);
    n->Value.SetDataAsString(v);
    return n;
}
Node Wide(const std::u16string& v) {
    auto* n = new TACRExprNodeConst(true, false);
    n->Value.Clear(bftWideVarchar);
    n->Value.SetDataAsWideString(v);
    return n;
}
Node Dbl(double v) {
    auto* n = new TACRExprNodeConst(true, false);
    n->Value.Clear(bftDouble);
    n->Value.SetDataAsDouble(v);
    return n;
}
// Stops after Clear, so the result is a null that still has a type. The type matters even without
// a value: a varchar null joins a concatenation, while an integer null makes a sum null.
Node Null(TACRBaseFieldType type = bftSignedInt32) {
    auto* n = new TACRExprNodeConst(true, false);
    n->Value.Clear(type);
    return n;
}
Node Bool(bool v) {
    auto* n = new TACRExprNodeConst(true, false);
    n->Value.Clear(bftLogical);
    // Truth is stored as a 16-bit pattern with all bits set, not as 1. Show only asks whether the
    // stored value is nonzero.
    n->Value.SetDataAsBoolean(v ? 0xFFFF : 0);
    return n;
}
Node NullBool() { return Null(bftLogical); }

// A node that fails the test when it is evaluated.
class TNeverEvaluated : public TACRExprNode {
public:
    TNeverEvaluated() : TACRExprNode(true, false) {}
    // Throwing, rather than returning some value, means that a missing short-circuit cannot pass
    // by luck: the exception leaves the test body and the case fails whatever result was expected.
    TACRVariant& GetDataValue() override { throw std::logic_error("evaluated after the result was decided"); }
    TACRAdvancedFieldType GetDataType() override { return aftBoolean; }
};

// "null", "true", "false", or the value as text.
std::string Show(const TACRVariant& v) {
    // Null is tested before the type, because a null logical also has type bftLogical and would
    // otherwise be printed as "true" or "false".
    if (v.GetIsNull()) return "null";
    if (v.GetDataType() == bftLogical) return v.GetDataAsBoolean() ? "true" : "false";
    return v.GetDataAsString();
}

// Takes over the whole tree and deletes it even when evaluation throws, so the error cases leak
// nothing. GetDataValue returns a reference, and Show turns it into a separate string before the
// tree goes away. A node passed in here must not be used again.
std::string Eval(Node node) {
    std::unique_ptr<TACRExprNode> owned(node);
    return Show(owned->GetDataValue());
}

// Children keep the order of the list. For IN and BETWEEN the first child is the tested value and
// the others are the list or the two bounds. The true passed to the constructor makes text
// comparisons ignore case, which is why 'abc' IN ('ABC') holds below.
Node Logic(TACRDataOperator op, std::vector<Node> children) {
    auto* n = new TACRExprNodeBoolean(op, true, false);
    for (Node c : children) n->AddChild(c);
    return n;
}

// The operator applies to however many children are given. With doSUB and a single child the node
// is a negation, so a subtraction is built as doADD over a negated operand.
Node Arith(TACRDataOperator op, std::vector<Node> children) {
    auto* n = new TACRExprNodeArithmetic(op, true, false);
    for (Node c : children) n->AddChild(c);
    return n;
}

// The defaults are strict nulls, case-sensitive text and whole-text comparison. Strict means that
// a null equals nothing, not even another null. With strict off, two nulls are equal and a null
// sorts below a value.
Node Compare(TACRDataOperator op, Node l, Node r, bool strict = true, bool ci = false, bool partial = false) {
    return new TACRExprNodeComparison(op, l, r, strict, ci, partial);
}

// ---- Logic ----

TEST(ExpressionNodes, LogicFollowsThreeValuedRulesAndStopsWhenDecided) {
    struct Case {
        const char* what;
        // Each row holds a function instead of a finished tree, because Eval deletes what it gets.
        // The tree is therefore built only when its row runs and has exactly one owner.
        std::function<Node()> build;
        const char* want;
    };
    // A null operand leaves the answer open, so evaluation must go on past it. In "FALSE AND x"
    // the first child is null and the second is false: the false decides the result, and the third
    // child, which would throw, is not reached. TRUE AND NULL stays null because no operand
    // settles it.
    const Case cases[] = {
        {"TRUE AND NULL", [] { return Logic(doAND, {Bool(true), NullBool()}); }, "null"},
        {"FALSE AND NULL", [] { return Logic(doAND, {Bool(false), NullBool()}); }, "false"},
        {"NULL AND FALSE", [] { return Logic(doAND, {NullBool(), Bool(false)}); }, "false"},
        {"TRUE AND TRUE", [] { return Logic(doAND, {Bool(true), Bool(true)}); }, "true"},
        {"TRUE OR NULL", [] { return Logic(doOR, {Bool(true), NullBool()}); }, "true"},
        {"FALSE OR NULL", [] { return Logic(doOR, {Bool(false), NullBool()}); }, "null"},
        {"NULL OR TRUE", [] { return Logic(doOR, {NullBool(), Bool(true)}); }, "true"},
        {"FALSE OR FALSE", [] { return Logic(doOR, {Bool(false), Bool(false)}); }, "false"},
        {"NOT NULL", [] { return Logic(doNOT, {NullBool()}); }, "null"},
        {"NOT TRUE", [] { return Logic(doNOT, {Bool(true)}); }, "false"},
        // Short-circuit: the third child is never evaluated.
        {"FALSE AND x", [] { return Logic(doAND, {NullBool(), Bool(false), new TNeverEvaluated}); }, "false"},
        {"TRUE OR x", [] { return Logic(doOR, {Bool(true), new TNeverEvaluated}); }, "true"},
        {"NULL IS NULL", [] { return Logic(doISNULL, {Null()}); }, "true"},
        {"1 IS NULL", [] { return Logic(doISNULL, {Int(1)}); }, "false"},
        {"NULL IS NOT NULL", [] { return Logic(doISNOTNULL, {Null()}); }, "false"},
    };
    // The row's text is printed on failure. EXPECT is used instead of ASSERT so that one wrong row
    // does not hide the rows after it.
    for (const Case& c : cases) EXPECT_EQ(Eval(c.build()), c.want) << c.what;
}

TEST(ExpressionNodes, PredicatesInBetweenAndLike) {
    struct Case {
        const char* what;
        std::function<Node()> build;
        const char* want;
    };
    // A null tested value makes IN and NOT IN null, but a null inside the list simply matches
    // nothing: 1 IN (NULL, 2) is false here, where standard SQL gives unknown. BETWEEN includes
    // both bounds, so 3 lies in 1 to 3, and a null lower bound gives null even though 2 is below
    // 3. For LIKE, the fourth constructor argument decides whether case is ignored.
    const Case cases[] = {
        {"NULL IN (1, 2)", [] { return Logic(doIN, {Null(), Int(1), Int(2)}); }, "null"},
        {"1 IN (NULL, 2)", [] { return Logic(doIN, {Int(1), Null(), Int(2)}); }, "false"},
        {"2 IN (NULL, 2)", [] { return Logic(doIN, {Int(2), Null(), Int(2)}); }, "true"},
        {"'abc' IN ('ABC')", [] { return Logic(doIN, {Str("abc"), Str("ABC")}); }, "true"},
        {"'abc' NOT IN ('x')", [] { return Logic(doNOTIN, {Str("abc"), Str("x")}); }, "true"},
        {"NOT (NULL IN (1))", [] { return Logic(doNOT, {Logic(doIN, {Null(), Int(1)})}); }, "null"},
        {"NULL NOT IN (1)", [] { return Logic(doNOTIN, {Null(), Int(1)}); }, "null"},
        {"'b' BETWEEN 'A' AND 'C'", [] { return Logic(doBETWEEN, {Str("b"), Str("A"), Str("C")}); }, "true"},
        {"2 BETWEEN NULL AND 3", [] { return Logic(doBETWEEN, {Int(2), Null(), Int(3)}); }, "null"},
        {"3 BETWEEN 1 AND 3", [] { return Logic(doBETWEEN, {Int(3), Int(1), Int(3)}); }, "true"},
        {"4 NOT BETWEEN 1 AND 3", [] { return Logic(doNOTBETWEEN, {Int(4), Int(1), Int(3)}); }, "true"},
        {"'abc' LIKE 'a%'", [] { return Logic(doLIKE, {Str("abc"), Str("a%")}); }, "true"},
        {"'abc' LIKE '_b_'", [] { return Logic(doLIKE, {Str("abc"), Str("_b_")}); }, "true"},
        {"'abc' LIKE 'A%' (with case)", [] { return new TACRExprNodeBoolean(doLIKE, Str("abc"), Str("A%"), false, false); }, "false"},
        {"'abc' LIKE 'A%' (no case)", [] { return new TACRExprNodeBoolean(doLIKE, Str("abc"), Str("A%"), true, false); }, "true"},
        {"wide LIKE", [] { return Logic(doLIKE, {Wide(u"\u00e9t\u00e9"), Str("_t%")}); }, "true"},
        {"NULL LIKE '%'", [] { return Logic(doLIKE, {Null(bftVarchar), Str("%")}); }, "null"},
        {"'abc' NOT LIKE 'b%'", [] { return Logic(doNOTLIKE, {Str("abc"), Str("b%")}); }, "true"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.build()), c.want) << c.what;
    // LIKE needs text operands. Two integers are refused with an error instead of being converted
    // to text.
    EXPECT_EQ(NativeErrorOf([] { Eval(Logic(doLIKE, {Int(1), Int(2)})); }), 30120);
    // An arithmetic operator is not valid in a boolean node. The message is checked as well as the
    // code, because it must show the operator as the user writes it, '+', and not as a number.
    const auto [code, message] = Raised([] { Eval(Logic(doADD, {Bool(true)})); });
    EXPECT_EQ(code, 30116);
    EXPECT_NE(message.find("Unknown operator: '+'"), std::string::npos);
}

TEST(ExpressionNodes, ComparisonsAreNeverNull) {
    struct Case {
        const char* what;
        std::function<Node()> build;
        const char* want;
    };
    // The result is always true or false here, unlike the predicates above. Under strict nulls
    // every row with a null operand is false except <>, which is true: 1 <> NULL accepts the row.
    // Loose nulls make NULL = NULL true and NULL < 1 true. Partial comparison looks only at the
    // length of the right text, so 'abcdef' matches 'abc'.
    const Case cases[] = {
        {"1 = NULL strict", [] { return Compare(doEQ, Int(1), Null()); }, "false"},
        {"1 <> NULL strict", [] { return Compare(doNE, Int(1), Null()); }, "true"},
        {"NULL = NULL strict", [] { return Compare(doEQ, Null(), Null()); }, "false"},
        {"NULL < 1 strict", [] { return Compare(doLT, Null(), Int(1)); }, "false"},
        {"NULL >= NULL strict", [] { return Compare(doGE, Null(), Null()); }, "false"},
        {"NULL = NULL loose", [] { return Compare(doEQ, Null(), Null(), false); }, "true"},
        {"1 = NULL loose", [] { return Compare(doEQ, Int(1), Null(), false); }, "false"},
        {"NULL < 1 loose", [] { return Compare(doLT, Null(), Int(1), false); }, "true"},
        {"2 > 1.5", [] { return Compare(doGT, Int(2), Dbl(1.5)); }, "true"},
        {"2 <= 2", [] { return Compare(doLE, Int(2), Int(2)); }, "true"},
        {"'abc' = 'ABC' with case", [] { return Compare(doEQ, Str("abc"), Str("ABC")); }, "false"},
        {"'abc' = 'ABC' no case", [] { return Compare(doEQ, Str("abc"), Str("ABC"), true, true); }, "true"},
        {"'abcdef' = 'abc' partial", [] { return Compare(doEQ, Str("abcdef"), Str("abc"), true, false, true); }, "true"},
        {"'abcdef' = 'abc' whole", [] { return Compare(doEQ, Str("abcdef"), Str("abc")); }, "false"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.build()), c.want) << c.what;
    // LIKE belongs to the boolean node, so a comparison node refuses it with an error number of
    // its own, different from the one the boolean node uses.
    EXPECT_EQ(NativeErrorOf([] { Eval(Compare(doLIKE, Int(1), Int(1))); }), 30117);
}

// ---- Arithmetic ----

TEST(ExpressionNodes, ArithmeticIsNullWithANullOperandOnEitherSide) {
    struct Case {
        const char* what;
        std::function<Node()> build;
        const char* want;
    };
    // One null operand in any position makes a numeric result null, including a middle one as in 5
    // + NULL + 1. Two integers divide as integers, so 7 / 2 is 3. One text operand on either side
    // turns + into concatenation: the number is written out as text, giving "1b", and a null adds
    // nothing instead of wiping out the result.
    const Case cases[] = {
        // a - b is read as a + (-b).
        {"NULL - 1", [] { return Arith(doADD, {Null(), Arith(doSUB, {Int(1)})}); }, "null"},
        {"1 - NULL", [] { return Arith(doADD, {Int(1), Arith(doSUB, {Null()})}); }, "null"},
        {"NULL + 5", [] { return Arith(doADD, {Null(), Int(5)}); }, "null"},
        {"5 + NULL", [] { return Arith(doADD, {Int(5), Null()}); }, "null"},
        {"5 + NULL + 1", [] { return Arith(doADD, {Int(5), Null(), Int(1)}); }, "null"},
        {"NULL * 2", [] { return Arith(doMUL, {Null(), Int(2)}); }, "null"},
        {"2 / NULL", [] { return Arith(doDIV, {Int(2), Null()}); }, "null"},
        {"MOD(NULL, 2)", [] { return Arith(doMOD, {Null(), Int(2)}); }, "null"},
        {"POWER(2, NULL)", [] { return Arith(doPOWER, {Int(2), Null()}); }, "null"},
        {"ROUND(NULL, 1)", [] { return Arith(doROUND, {Null(bftDouble), Int(1)}); }, "null"},
        {"ROUND(NULL)", [] { return Arith(doROUND, {Null(bftDouble)}); }, "null"},
        {"ABS(NULL)", [] { return Arith(doABS, {Null()}); }, "null"},
        {"7 XOR NULL", [] { return Arith(doXOR, {Int(7), Null()}); }, "null"},
        {"1 + 2 - 4", [] { return Arith(doADD, {Int(1), Int(2), Arith(doSUB, {Int(4)})}); }, "-1"},
        {"7 / 2", [] { return Arith(doDIV, {Int(7), Int(2)}); }, "3"},
        // Concatenation counts a null as empty text.
        {"'ab' + NULL", [] { return Arith(doADD, {Str("ab"), Null(bftVarchar)}); }, "ab"},
        {"NULL + 'ab'", [] { return Arith(doADD, {Null(bftVarchar), Str("ab")}); }, "ab"},
        {"1 + 'b'", [] { return Arith(doADD, {Int(1), Str("b")}); }, "1b"},
        {"'a' + 2", [] { return Arith(doADD, {Str("a"), Int(2)}); }, "a2"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.build()), c.want) << c.what;
    // LIKE is refused by the arithmetic node too, so each of the three node kinds rejects a
    // foreign operator under its own code.
    EXPECT_EQ(NativeErrorOf([] { Eval(Arith(doLIKE, {Int(1)})); }), 30121);
}

// A hexadecimal literal is an integer whatever digits it holds: $FE / 4 divides integers.
TEST(ExpressionNodes, HexadecimalLiteralsDivideAsIntegers) {
    // The digits are chosen to contain an E, which a number scanner could take for an exponent.
    // $FE is 254, and 254 / 4 is 63.5, so the answer 63 shows that the fraction was cut. In the
    // same way $FF is 255 and gives 63, and 0x1E is 30 and gives 7.
    for (const auto& [sql, want] : {std::pair{"$FE / 4", "63"}, {"$FF / 4", "63"}, {"0x1E / 4", "7"}}) {
        TACRLexer lexer(sql, nullptr);
        // The command has to be read before its tokens can be fetched by number. ASSERT ends the
        // test here, since the lines below would otherwise work on tokens that do not exist.
        ASSERT_TRUE(lexer.GetNextCommand());
        TToken left, op, right;
        // Despite its name, the call also copies the token at that position into the second
        // argument. Positions count from 0 within the command: left operand, operator, right
        // operand.
        lexer.SetCurrentTokenNo(0, left);
        lexer.SetCurrentTokenNo(1, op);
        lexer.SetCurrentTokenNo(2, right);
        ASSERT_EQ(left.TokenType, tktInt) << sql;
        ASSERT_EQ(op.Text, "/");
        // std::stoi reads base 10 here, so this line also relies on the lexer having rewritten the
        // literal as decimal digits. A token text still holding "$FE" would throw, and "0x1E"
        // would be read as 0.
        EXPECT_EQ(Eval(Arith(doDIV, {Int(std::stoi(left.Text)), Int(std::stoi(right.Text))})), want) << sql;
    }
}

TEST(ExpressionNodes, TheSizeOfAConcatenationHoldsItsText) {
    // 1 + 'b': the number has no declared size, so it counts 1024, never 0.
    std::unique_ptr<TACRExprNode> mixed(Arith(doADD, {Int(1), Str("b")}));
    EXPECT_EQ(Show(mixed->GetDataValue()), "1b");
    // Only a lower bound is checked, because the point is that two characters fit. A size of 0 for
    // the integer operand would leave room for just part of the text.
    EXPECT_GE(mixed->GetDataSize(), 2);
    // Fixed-size texts add their sizes; a varchar result counts 1024 per operand.
    auto* a = new TACRExprNodeConst(true, false);
    // bftChar is set by hand because Str builds a varchar, which is sized by a different rule.
    // Here the operand sizes are the text lengths, 3 and 2, which add up to 5.
    a->Value.Clear(bftChar);
    a->Value.SetDataAsString("abc");
    auto* b = new TACRExprNodeConst(true, false);
    b->Value.Clear(bftChar);
    b->Value.SetDataAsString("de");
    std::unique_ptr<TACRExprNode> chars(Arith(doADD, {a, b}));
    EXPECT_EQ(chars->GetDataSize(), 5);
    std::unique_ptr<TACRExprNode> varchars(Arith(doADD, {Str("abc"), Str("de")}));
    // Two operands at 1024 each give 2048. The actual text lengths play no part, so short literals
    // like these still reserve the full amount.
    EXPECT_EQ(varchars->GetDataSize(), 2048);
    std::unique_ptr<TACRExprNode> numbers(Arith(doADD, {Int(1), Int(2)}));
    // A numeric sum has no text size, so 0 is the correct answer here, although the same 0 would
    // be wrong for a concatenation.
    EXPECT_EQ(numbers->GetDataSize(), 0);
    // The || operator has its own node class, so the size rule for a number operand is checked
    // there too: "12b" needs three characters.
    std::unique_ptr<TACRExprNode> concat(new TACRExprNodeStringFunction(doCONCAT, Int(12), Str("b"), true, false));
    EXPECT_EQ(Show(concat->GetDataValue()), "12b");
    EXPECT_GE(concat->GetDataSize(), 3);
}

TEST(ExpressionNodes, CastAndIsNullTakeTheDeclaredTypes) {
    // The cast node takes its operand over and converts during evaluation. Both views of the type
    // must agree: the value comes back as bftSignedInt32, and the node reports aftInteger.
    std::unique_ptr<TACRExprNode> cast(new TACRExprNodeCast(Str("42"), aftInteger));
    EXPECT_EQ(cast->GetDataValue().GetDataType(), bftSignedInt32);
    EXPECT_EQ(cast->GetDataValue().GetDataAsSignedInt32(), 42);
    EXPECT_EQ(cast->GetDataType(), aftInteger);
    std::unique_ptr<TACRExprNode> castNull(new TACRExprNodeCast(Null(bftVarchar), aftDouble));
    EXPECT_TRUE(castNull->GetDataValue().GetIsNull());
    // A null stays null through a cast but changes its type, so an expression above it sees a
    // double and not the varchar it came from.
    EXPECT_EQ(castNull->GetDataValue().GetDataType(), bftDouble);

    // With two node arguments the function returns the first value, or the second when the first
    // is null. The result keeps the type of the first argument, so the typed null decides that 5
    // comes back as an integer.
    std::unique_ptr<TACRExprNode> isNull(new TACRExprNodeIsNullFunction(doISNULLFUNCTION, Null(), Int(5)));
    EXPECT_EQ(isNull->GetDataValue().GetDataType(), bftSignedInt32);
    EXPECT_EQ(isNull->GetDataValue().GetDataAsSignedInt32(), 5);
    std::unique_ptr<TACRExprNode> kept(new TACRExprNodeIsNullFunction(doISNULLFUNCTION, Int(3), Int(5)));
    EXPECT_EQ(kept->GetDataValue().GetDataAsSignedInt32(), 3);
    // Built with one node and two flags, the same class is a test for null: it answers with a
    // boolean and has no fallback value.
    std::unique_ptr<TACRExprNode> test(new TACRExprNodeIsNullFunction(doISNULLFUNCTION, Null(), true, false));
    EXPECT_EQ(test->GetDataType(), aftBoolean);
    EXPECT_EQ(Show(test->GetDataValue()), "true");
    // A text fallback for an integer is converted; a BLOB one cannot be.
    std::unique_ptr<TACRExprNode> converted(new TACRExprNodeIsNullFunction(doISNULLFUNCTION, Null(), Str("7")));
    EXPECT_EQ(converted->GetDataValue().GetDataAsSignedInt32(), 7);
    // Construction succeeds even with types that do not fit. The refusal comes when the value is
    // asked for, which is why only GetDataValue stands inside Raised.
    std::unique_ptr<TACRExprNode> refused(new TACRExprNodeIsNullFunction(doISNULLFUNCTION, Null(), Null(bftBlob)));
    const auto [code, message] = Raised([&] { refused->GetDataValue(); });
    EXPECT_EQ(code, 11600);
    EXPECT_NE(message.find("Types mismatches in SQL function ISNULL: 7, 31"), std::string::npos) << message;
}

TEST(ExpressionNodes, HexResultsAreSizedByTheirArgument) {
    struct Case {
        TACRBaseFieldType type;
        std::int32_t format;
        std::int32_t size;
    };
    // Sizes are two digits per byte plus one, plus whatever the format adds. A 16-bit value gives
    // 4 + 1 = 5 and a 64-bit value 16 + 1 = 17. Format 2 adds two characters for the "0x" prefix,
    // so a 32-bit value takes 8 + 2 + 1 = 11. Format 1 adds one character: 2 + 1 + 1 = 4 for a
    // single byte.
    const Case cases[] = {{bftUnsignedInt16, 0, 5}, {bftSignedInt64, 0, 17}, {bftSignedInt32, 2, 11},
                          {bftUnsignedInt8, 1, 4}, {bftSignedInt16, 0, 5}};
    for (const Case& c : cases) {
        // The argument is a typed null, so the size can come only from its type. It has to be
        // known before any row is read.
        std::unique_ptr<TACRExprNode> hex(Arith(doHEX, {Null(c.type), Int(c.format)}));
        EXPECT_EQ(hex->GetDataSize(), c.size) << static_cast<int>(c.type);
    }
    std::unique_ptr<TACRExprNode> text(Arith(doHEX, {Str("AB"), Int(2)}));
    // Text is converted byte by byte: 'A' is 41 and 'B' is 42 in hexadecimal, with a single prefix
    // in front of the whole result.
    EXPECT_EQ(Show(text->GetDataValue()), "0x4142");
    std::unique_ptr<TACRExprNode> word(Arith(doHEX, {Int(255)}));
    // Without a format argument there is no prefix. The digits are padded to the width of the
    // type, so 255 in a 32-bit integer fills all eight places.
    EXPECT_EQ(Show(word->GetDataValue()), "000000FF");
}

TEST(ExpressionNodes, OperatorNamesForMessages) {
    EXPECT_EQ(GetOperatorName(doNE), "<>");
    EXPECT_EQ(GetOperatorName(doCONCAT), "||");
    EXPECT_EQ(GetOperatorName(doCOUNTALL), "COUNT(*)");
    EXPECT_EQ(GetOperatorName(doISNOTNULL), "IS NOT NULL");
    // An operator without an entry in the name list gives "unknown" instead of an error, so a
    // message can be put together for any operator.
    EXPECT_EQ(GetOperatorName(doROUND), "unknown");
    // The numeric values are pinned. Adding or moving an enumerator ahead of these would shift
    // them, and the mismatch would show here.
    EXPECT_EQ(static_cast<int>(doTOBLOB), 75);
    EXPECT_EQ(static_cast<int>(doLASTAUTOINC), 74);
    EXPECT_EQ(static_cast<int>(doSUM), 34);
}

// ---- Field nodes ----

// A cursor over record buffers laid out by real field definitions; only field reading is
// driven.
using testfakes::TBufferCursor;

// Two record buffers of a cursor with fields Ident (String 8), Qty (Integer).
struct Rows {
    // The cursor must stay the first member. Members are initialized in the order they are
    // declared, and the two buffers below are allocated through it.
    TBufferCursor cursor{{{"Ident", aftString, 8}, {"Qty", aftInteger, 0}}};
    std::uint8_t* first = cursor.AllocateRecordBuffer();
    std::uint8_t* second = cursor.AllocateRecordBuffer();
    Rows() {
        TACRVariant v;
        v.SetDataAsString("EDDF");
        cursor.SetFieldValue(v, 0, true, first);
        TACRVariant q(bftSignedInt32);
        q.SetDataAsSignedInt32(12);
        cursor.SetFieldValue(q, 1, true, first);
        // A typed variant that is never given a value is null, so storing it makes Qty null in the
        // second record.
        TACRVariant none(bftSignedInt32);
        cursor.SetFieldValue(none, 1, true, second);
        v.SetDataAsString("EGLL");
        cursor.SetFieldValue(v, 0, true, second);
        // The first record becomes the cursor's own position. Field nodes read it until they are
        // moved to another buffer.
        cursor.CurrentRecordBuffer = first;
    }
    // The cursor is detached before its buffers are freed so that it does not keep pointing at
    // released memory. The body runs before the members are destroyed, so the cursor is still
    // alive to free them.
    ~Rows() {
        cursor.CurrentRecordBuffer = nullptr;
        cursor.FreeRecordBuffer(first);
        cursor.FreeRecordBuffer(second);
    }
};

TEST(ExpressionNodes, FieldNodesReadTheRecordBufferTheyAreMovedTo) {
    Rows rows;
    // qty + 1 on each record: a null quantity stays null.
    auto* qty = new TACRExprNodeField(&rows.cursor, "", "qty");
    std::unique_ptr<TACRExprNode> next(Arith(doADD, {qty, Int(1)}));
    EXPECT_EQ(qty->FieldNo, 1);
    EXPECT_EQ(next->GetDataType(), aftInteger);
    EXPECT_EQ(Show(next->GetDataValue()), "13");
    // The call goes to the sum but has to reach the field node beneath it. Without that step the
    // next read would give 13 again.
    next->AssignCursorBuffer(rows.second);
    EXPECT_EQ(Show(next->GetDataValue()), "null");
    // Reading through another buffer moves the cursor there for a moment. If the old buffer were
    // not put back, later readers of the same cursor would land on the wrong record.
    EXPECT_EQ(rows.cursor.CurrentRecordBuffer, rows.first) << "the cursor's own buffer is put back";

    TACRExprNodeField ident(&rows.cursor, "t", "IDENT");
    EXPECT_EQ(ident.GetDataType(), aftString);
    EXPECT_EQ(ident.GetDataSize(), 8);
    ident.AssignCursorBuffer(rows.second);
    EXPECT_EQ(Show(ident.GetDataValue()), "EGLL");
    std::vector<std::string> names;
    next->GetAllNodeFieldNames(names);
    // Names come back as written in the expression, "qty" and not the column's "Qty". The constant
    // operand contributes nothing.
    EXPECT_EQ(names, std::vector<std::string>{"qty"});
}

// A name the cursor shows under a projection is found through the visible fields, and
// read from the table field it names.
TEST(ExpressionNodes, FieldNodesFindProjectedNames) {
    Rows rows;
    TACRFieldDef* shown = rows.cursor.VisibleFieldDefs.AddCreated();
    // The copy of Qty's definition comes first, then the new name and the link back to table field
    // 1 are set on top of it. The node must follow this link, since no table field is called
    // Height.
    shown->Assign(*rows.cursor.FieldDefs.GetDef(1));
    shown->Name = "Height";
    shown->FieldNoReference = 1;
    TACRExprNodeField height(&rows.cursor, "", "height");
    EXPECT_EQ(height.FieldNo, 1);
    EXPECT_EQ(Show(height.GetDataValue()), "12");
}

TEST(ExpressionNodes, FieldNodesRefuseWhatTheyCannotRead) {
    Rows rows;
    // With a cursor present, an unknown name already fails in the constructor, so the node never
    // exists in an unbound state.
    EXPECT_EQ(NativeErrorOf([&] { TACRExprNodeField missing(&rows.cursor, "", "Alt"); }), 30115);
    // Without a cursor the lookup is put off and construction succeeds. Every later use before
    // binding must then fail with its own number: reading the value, asking for the type, or
    // assigning a null cursor.
    TACRExprNodeField unbound(nullptr, "", "Qty");
    EXPECT_EQ(NativeErrorOf([&] { unbound.GetDataValue(); }), 30196);
    EXPECT_EQ(NativeErrorOf([&] { unbound.GetDataType(); }), 30284);
    EXPECT_EQ(NativeErrorOf([&] { unbound.AssignCursor(nullptr); }), 30202);
}

// A query operator's fields as field nodes see them.
class TFakeOperator : public TACRExprFieldSource {
public:
    struct Column {
        std::string table, name;
        TACRAdvancedFieldType type;
        std::int32_t size;
        std::int32_t value;
    };
    std::vector<Column> columns;
    // Adds the number of every matching column and leaves the choice to the caller: no entry means
    // not found, and two mean an ambiguous name. An empty table name matches all tables. Names are
    // compared exactly, case included.
    void FieldExists(const std::string& fieldName, const std::string& tableName, bool, std::vector<std::int32_t>& numbers,
                     bool) override {
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (columns[i].name == fieldName && (tableName.empty() || tableName == columns[i].table))
                numbers.push_back(static_cast<std::int32_t>(i));
    }
    // at() throws on a bad column number, so a node bound to the wrong field fails the test
    // instead of reading past the columns.
    TACRAdvancedFieldType GetFieldType(std::int32_t n) override { return columns.at(static_cast<std::size_t>(n)).type; }
    std::int32_t GetFieldSize(std::int32_t n) override { return columns.at(static_cast<std::size_t>(n)).size; }
    std::int32_t GetFieldPrecision(std::int32_t) override { return 0; }
    void GetFieldValue(TACRVariant& value, std::int32_t n, bool, bool) override {
        value.Clear(bftSignedInt32);
        value.SetDataAsSignedInt32(columns.at(static_cast<std::size_t>(n)).value);
    }
    bool IsSourceFieldExists(const std::string& name) override {
        for (const Column& c : columns)
            if (c.name == name) return true;
        return false;
    }
};

TEST(ExpressionNodes, FieldNodesBindToOneFieldOfAQueryOperator) {
    TFakeOperator left, right;
    // Each column lists table, name, type, size and value. Both operators have an "x", which makes
    // the unqualified name ambiguous later on, while "id" and "ref" exist on one side only.
    left.columns = {{"a", "id", aftInteger, 0, 7}, {"a", "x", aftInteger, 0, 1}};
    right.columns = {{"b", "ref", aftInteger, 0, 7}, {"b", "x", aftInteger, 0, 2}};

    TACRExprNodeField id(nullptr, "", "id");
    // Binding to an operator replaces the cursor as the source of data: the 7 read next is the
    // value of column 0 of the left operator.
    id.AssignAO(&left);
    EXPECT_EQ(Show(id.GetDataValue()), "7");
    EXPECT_TRUE(id.CanBeAssigned(&left));
    EXPECT_FALSE(id.CanBeAssigned(&right));
    EXPECT_TRUE(id.IsExprNodeCanBeLinkedToSourceTable(&left));
    EXPECT_FALSE(id.IsExprNodeCanBeLinkedToSourceTable(&right));
    TACRExprNodeField nowhere(nullptr, "", "nowhere");
    const auto [code, message] = Raised([&] { nowhere.AssignAO(&left); });
    EXPECT_EQ(code, 30197);
    // The message joins table and field with a dot, so an unqualified name appears with nothing
    // before the dot.
    EXPECT_NE(message.find("Field '.nowhere' not found"), std::string::npos);

    TACRExprNodeComparison join(doEQ, new TACRExprNodeField(nullptr, "", "id"),
                                new TACRExprNodeField(nullptr, "", "ref"), true, false, false);
    // A join condition needs one operand from each operator. Here id is found only on the left and
    // ref only on the right.
    EXPECT_TRUE(join.IsJoinCondition(&left, &right));
    TACRExprNodeComparison same(doEQ, new TACRExprNodeField(nullptr, "a", "id"),
                                new TACRExprNodeField(nullptr, "a", "x"), true, false, false);
    // Both operands belong to table a, so this comparison filters one input and cannot link the
    // two.
    EXPECT_FALSE(same.IsJoinCondition(&left, &right));
    TACRExprNodeComparison ambiguous(doEQ, new TACRExprNodeField(nullptr, "", "x"),
                                     new TACRExprNodeField(nullptr, "", "ref"), true, false, false);
    // The name x is found in both operators. That must raise an error, because silently picking
    // one side would join on the wrong column.
    EXPECT_EQ(NativeErrorOf([&] { ambiguous.IsJoinCondition(&left, &right); }), 10404);
}

TEST(ExpressionNodes, PseudonymsNameTheirColumns) {
    std::unique_ptr<TACRExprNode> tree(Arith(doADD, {new TACRExprNodeField(nullptr, "", "Total"),
                                                     new TACRExprNodeField(nullptr, "t", "Total")}));
    // The first entry matches the name but is passed over, as its flag is true. The second matches
    // without regard to case and gives Legs.Dist. The third would match too but comes too late, so
    // the order of the list matters.
    tree->ReplacePseudonyms({{"TOTAL", true, "x", "Expr"}, {"total", false, "Legs", "Dist"}, {"total", false, "b", "c"}});
    auto* first = static_cast<TACRExprNodeField*>(tree->Child(0));
    auto* second = static_cast<TACRExprNodeField*>(tree->Child(1));
    EXPECT_EQ(first->TableName, "Legs");
    EXPECT_EQ(first->FieldName, "Dist");
    EXPECT_EQ(second->FieldName, "Total") << "a qualified name is no pseudonym";
}

TEST(ExpressionNodes, ComparisonsOfAnsiColumnsWithWideLiteralsCompareAnsiText) {
    Rows rows;
    TACRExprNodeComparison cmp(doEQ, new TACRExprNodeField(&rows.cursor, "", "Ident"), Wide(u"EDDF"), true, false,
                               false);
    // The wide constant is converted in place to the type family of the column. This has to happen
    // before evaluation, so that the comparison works on two ANSI texts.
    cmp.PatchWideStrings();
    EXPECT_EQ(cmp.Child(1)->Value.GetDataType(), bftVarchar);
    EXPECT_EQ(Show(cmp.GetDataValue()), "true");
    std::vector<TACRExprNode*> parameters;
    // The flag is set by hand because no parser ran. The extraction goes by this flag alone: the
    // field operand is not collected, and the pointer returned is the node inside the tree, not a
    // copy.
    cmp.Child(1)->IsParameter = true;
    cmp.ExtractAllParameterNodes(parameters);
    EXPECT_EQ(parameters, std::vector<TACRExprNode*>{cmp.Child(1)});
}

}  // namespace
