// Scalar function nodes: the numeric and date functions against tables computed by Python
// (ref/make_function_tables.py: decimal, datetime and plain integer arithmetic), the text
// functions by the dialect's examples, BLOB literals and LASTAUTOINC through a test double
// of the expression services.
#include "VODExpressionNodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

using testsupport::NativeErrorOf;
using testsupport::Raised;
using Node = TACRExprNode*;

// Builds a constant leaf. Clear gives the value its type and leaves it null, so an empty `set`
// yields a typed null, which Null relies on. The node comes back as a raw pointer: whoever
// receives it must hand it to a parent node or to a unique_ptr.
Node Const(TACRBaseFieldType type, const std::function<void(TACRVariant&)>& set) {
    auto* n = new TACRExprNodeConst(true, false);
    n->Value.Clear(type);
    if (set) set(n->Value);
    return n;
}
// The literal's width follows its value: 2147483647 becomes a signed 32-bit constant, 2147483648 a
// 64-bit one. Table arguments therefore reach the arithmetic nodes with differing operand types.
Node Int(std::int64_t v) {
    if (v >= INT32_MIN && v <= INT32_MAX)
        return Const(bftSignedInt32, [v](TACRVariant& x) { x.SetDataAsSignedInt32(static_cast<std::int32_t>(v)); });
    return Const(bftSignedInt64, [v](TACRVariant& x) { x.SetDataAsSignedInt64(v); });
}
Node Dbl(double v) { return Const(bftDouble, [v](TACRVariant& x) { x.SetDataAsDouble(v); }); }
Node Str(const std::string& v) { return Const(bftVarchar, [v](TACRVariant& x) { x.SetDataAsString(v); }); }
Node Moment(double days) { return Const(bftDateTime, [days](TACRVariant& x) { x.SetDataAsTDateTime(days); }); }
Node Null(TACRBaseFieldType type) { return Const(type, nullptr); }

// Nulls become the word "null" so that the text cases can compare every outcome as a string. A
// text value of "null" would look the same, so no case should use one.
std::string Show(const TACRVariant& v) { return v.GetIsNull() ? "null" : v.GetDataAsString(); }

// Takes over the tree and frees it on return, also when evaluation throws. The result is a string
// of its own, since the value may not outlive the node.
std::string Eval(Node node) {
    std::unique_ptr<TACRExprNode> owned(node);
    return Show(owned->GetDataValue());
}

// Children are added in argument order, which is how the node tells its operands apart: for POS
// the sought text comes first, for SUBSTRING the text, the start and then the optional length.
// Callers keep hold of the root only.
Node Text(TACRDataOperator op, std::vector<Node> children) {
    auto* n = new TACRExprNodeStringFunction(op, true, false);
    for (Node c : children) n->AddChild(c);
    return n;
}

// A file that cannot be opened gives an empty list, not an error, and blank lines are dropped.
// Callers must therefore assert the line count, or a test would pass without checking anything.
std::vector<std::string> ReadLines(const std::string& name) {
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/ref/" + name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// A numeric argument or result of the table: an integer without a point, else a decimal.
Node Number(const std::string& text) {
    // The point alone decides the type: "2" is an integer constant and "2.0" a double. The tables
    // have to write whole-valued decimals with their point, or a different operand type is tested.
    if (text.find('.') == std::string::npos) return Int(std::stoll(text));
    return Dbl(std::stod(text));
}

// Each line has the form NAME argument ... -> result, separated by blanks. The node is built from
// the name and the arguments, and the expected result settles both the value and whether it must
// be an integer.
TEST(ExpressionFunctions, NumericFunctionsAgreeWithPython) {
    // A name missing here makes ops.at throw std::out_of_range, so a function added to the table
    // file needs an entry as well.
    const std::map<std::string, TACRDataOperator> ops = {
        {"POWER", doPOWER}, {"MOD", doMOD},     {"ROUND", doROUND},       {"TRUNCATE", doTRUNCATE},
        {"CEILING", doCEILING}, {"FLOOR", doFLOOR}, {"ABS", doABS},      {"SIGN", doSIGN},
        {"AND", doBitwiseAND},  {"OR", doBitwiseOR}, {"XOR", doXOR},      {"SHL", doSHL}, {"SHR", doSHR}};
    const std::vector<std::string> lines = ReadLines("numeric.txt");
    // The exact count catches a missing or shortened file before the loop. It has to change
    // together with the table.
    ASSERT_EQ(lines.size(), 60u) << "ref/numeric.txt is missing";
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string name, word;
        // Collects words up to the arrow, so functions with one and with two arguments share the
        // same line format.
        std::vector<std::string> args;
        in >> name;
        while (in >> word && word != "->") args.push_back(word);
        std::string want;
        in >> want;
        auto* node = new TACRExprNodeArithmetic(ops.at(name), true, false);
        for (const std::string& arg : args) node->AddChild(Number(arg));
        std::unique_ptr<TACRExprNode> owned(node);
        const TACRVariant& got = owned->GetDataValue();
        ASSERT_FALSE(got.GetIsNull()) << line;
        // An expected result without a point also demands an integer type from the node, so a
        // double holding the right whole number fails here. Results with a point are compared as
        // doubles, within 1e-9.
        if (want.find('.') == std::string::npos) {
            EXPECT_TRUE(got.IsIntegerDataType()) << line;
            EXPECT_EQ(got.GetDataAsSignedInt64(), std::stoll(want)) << line;
        } else {
            EXPECT_NEAR(static_cast<double>(got.GetDataAsExtended()), std::stod(want), 1e-9) << line;
        }
    }
}

// A line holds a day number, ten numeric parts, the day name and the month name. They are read
// strictly from left to right by one stream, so the loops below must consume the columns in the
// file's order.
TEST(ExpressionFunctions, DatePartsAgreeWithPython) {
    const std::vector<std::string> lines = ReadLines("date_parts.txt");
    ASSERT_EQ(lines.size(), 12u) << "ref/date_parts.txt is missing";
    // The order of this array is the column order of the file. Moving an entry compares a part
    // with another part's column.
    const TACRDataOperator numeric[] = {doYEAR, doQUARTER, doMONTH, doDAY, doWEEKDAY,
                                        doDAYOFWEEK, doHOUR, doMINUTE, doSECOND, doMSECOND};
    for (const std::string& line : lines) {
        std::istringstream in(line);
        double days = 0;
        in >> days;
        for (TACRDataOperator op : numeric) {
            int want = 0;
            in >> want;
            std::unique_ptr<TACRExprNode> node(new TACRExprNodeDateFunction(op, Moment(days), true, false));
            // The node declares its type before any evaluation, and the value must then arrive in
            // the matching unsigned 16-bit form. The comparison reads it as signed 32-bit, which
            // holds every 16-bit value.
            EXPECT_EQ(node->GetDataType(), aftWord);
            const TACRVariant& got = node->GetDataValue();
            EXPECT_EQ(got.GetDataType(), bftUnsignedInt16);
            EXPECT_EQ(got.GetDataAsSignedInt32(), want) << line << " operator " << static_cast<int>(op);
        }
        // The names follow the ten numbers on the same line. They are read with >>, so each has to
        // be a single word.
        for (TACRDataOperator op : {doDAYNAME, doMONTHNAME}) {
            std::string want;
            in >> want;
            std::unique_ptr<TACRExprNode> node(new TACRExprNodeDateFunction(op, Moment(days), true, false));
            EXPECT_EQ(Show(node->GetDataValue()), want) << line;
            // The declared size belongs to the node and not to the name found: it is 9 on every
            // line, however short the name is.
            EXPECT_EQ(node->GetDataSize(), 9);
            EXPECT_EQ(node->GetDataType(), aftString);
        }
    }
    // A null argument and an absent one differ: YEAR of a typed null is null, while a node built
    // without a child can be constructed and raises 11606 only when it is evaluated.
    std::unique_ptr<TACRExprNode> none(new TACRExprNodeDateFunction(doYEAR, Null(bftDateTime), true, false));
    EXPECT_TRUE(none->GetDataValue().GetIsNull());
    std::unique_ptr<TACRExprNode> bare(new TACRExprNodeDateFunction(doMONTH, true, false));
    const auto [code, message] = Raised([&] { bare->GetDataValue(); });
    EXPECT_EQ(code, 11606);
    EXPECT_NE(message.find("Argument expected in SQL function unknown"), std::string::npos);
    // An operator outside the date family is refused with its own code. Construction and
    // evaluation both happen inside the lambda, so the check holds whichever of the two raises it.
    EXPECT_EQ(NativeErrorOf([] { Eval(new TACRExprNodeDateFunction(doUPPER, true, false)); }), 30130);
}

// Every format is tried in both directions: the day number is written as text, then the same text
// is read back and must give the same moment and the fitting type.
TEST(ExpressionFunctions, DateTextGoesThroughTheEngineDateFormats) {
    const std::vector<std::string> lines = ReadLines("date_text.txt");
    ASSERT_EQ(lines.size(), 4u) << "ref/date_text.txt is missing";
    for (const std::string& line : lines) {
        std::vector<std::string> fields;
        std::stringstream in(line);
        // Splits on the bar, so formats and texts may contain blanks. Field 0 is the format, field
        // 2 the day number and field 3 the text.
        for (std::string field; std::getline(in, field, '|');) fields.push_back(field);
        ASSERT_EQ(fields.size(), 4u) << line;
        const std::string& format = fields[0];
        const double days = std::stod(fields[2]);
        const std::string& text = fields[3];

        std::unique_ptr<TACRExprNode> toText(new TACRExprNodeDateFunction(doTOString, Moment(days), format));
        EXPECT_EQ(Show(toText->GetDataValue()), text) << format;
        // The declared size is an upper bound for the text, so a column sized by it can hold the
        // result. It may be larger than this particular text.
        EXPECT_GE(toText->GetDataSize(), static_cast<std::int32_t>(text.size())) << format;

        std::unique_ptr<TACRExprNode> toDate(new TACRExprNodeDateFunction(doTODATE, Str(text), format));
        const TACRVariant& date = toDate->GetDataValue();
        // A date alone reads as a date, a time alone as a time, both as a date-time.
        const TACRBaseFieldType want = days == std::trunc(days) ? bftDate : (days < 1 ? bftTime : bftDateTime);
        // The expected type comes from the day number: 45000 is whole and reads as a date, 0.25 is
        // below one day and reads as a time, 45000.25 has both parts and reads as a date-time.
        EXPECT_EQ(date.GetDataType(), want) << format;
        // The tolerance is in days: 1e-8 of a day is a little under one millisecond, which absorbs
        // the rounding of the decimal day number.
        EXPECT_NEAR(date.GetDataAsTDateTime(), days, 1e-8) << format;
    }
    // Null passes through in both directions, and the format given with it makes no difference.
    std::unique_ptr<TACRExprNode> none(new TACRExprNodeDateFunction(doTODATE, Null(bftVarchar), "YYYY-MM-DD"));
    EXPECT_TRUE(none->GetDataValue().GetIsNull());
    std::unique_ptr<TACRExprNode> noText(new TACRExprNodeDateFunction(doTOString, Null(bftDate), "YYYY"));
    EXPECT_TRUE(noText->GetDataValue().GetIsNull());
}

// Null is handled per function: concatenation treats it as empty text, LENGTH and POS answer 0,
// while UPPER and SUBSTRING return null. Other rows fix the edges: a start of 0 acts like 1, a
// length past the end is cut, and numbers are taken as their text.
TEST(ExpressionFunctions, TextFunctionsByTheDialectsExamples) {
    struct Case {
        const char* what;
        // A function rather than a finished node, because Eval destroys the tree it is given. Each
        // tree is built only when its row is run.
        std::function<Node()> build;
        const char* want;
    };
    const Case cases[] = {
        {"'ab' || NULL", [] { return Text(doCONCAT, {Str("ab"), Null(bftVarchar)}); }, "ab"},
        {"NULL || 'ab' || 'c'", [] { return Text(doCONCAT, {Null(bftVarchar), Str("ab"), Str("c")}); }, "abc"},
        {"LENGTH(NULL)", [] { return Text(doLENGTH, {Null(bftVarchar)}); }, "0"},
        {"LENGTH('abc')", [] { return Text(doLENGTH, {Str("abc")}); }, "3"},
        {"LENGTH(1234)", [] { return Text(doLENGTH, {Int(1234)}); }, "4"},
        {"POS('b' IN NULL)", [] { return Text(doPOS, {Str("b"), Null(bftVarchar)}); }, "0"},
        {"POS('c', 'abc')", [] { return Text(doPOS, {Str("c"), Str("abc")}); }, "3"},
        {"POS('C', 'abc')", [] { return Text(doPOS, {Str("C"), Str("abc")}); }, "0"},
        {"POS(2, 'a2')", [] { return Text(doPOS, {Int(2), Str("a2")}); }, "2"},
        {"UPPER(NULL)", [] { return Text(doUPPER, {Null(bftVarchar)}); }, "null"},
        {"UPPER('Ab\xe9')", [] { return Text(doUPPER, {Str("Ab\xe9")}); }, "AB\xc9"},
        {"LOWER('AbC')", [] { return Text(doLOWER, {Str("AbC")}); }, "abc"},
        {"SUBSTRING('abcdef' FROM 2 FOR 3)", [] { return Text(doSUBString, {Str("abcdef"), Int(2), Int(3)}); }, "bcd"},
        {"SUBSTRING('abcdef' FROM 4)", [] { return Text(doSUBString, {Str("abcdef"), Int(4)}); }, "def"},
        {"SUBSTRING('abc' FROM 0 FOR 2)", [] { return Text(doSUBString, {Str("abc"), Int(0), Int(2)}); }, "ab"},
        {"SUBSTRING('abc' FROM 2 FOR 99)", [] { return Text(doSUBString, {Str("abc"), Int(2), Int(99)}); }, "bc"},
        {"SUBSTRING(NULL FROM 1)", [] { return Text(doSUBString, {Null(bftVarchar), Int(1)}); }, "null"},
        {"SUBSTRING('abc' FROM NULL)", [] { return Text(doSUBString, {Str("abc"), Null(bftSignedInt32)}); }, "null"},
        {"TRIM('  x  ')", [] { return Text(doTRIM, {Str("  x  ")}); }, "x"},
        {"LTRIM('  x ')", [] { return Text(doLTRIM, {Str("  x ")}); }, "x "},
        {"RTRIM(' x  ')", [] { return Text(doRTRIM, {Str(" x  ")}); }, " x"},
        {"TRIM(tab x newline)", [] { return Text(doTRIM, {Str("\tx\r\n")}); }, "x"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.build()), c.want) << c.what;

    // The same functions on wide text: the inner UPPER has to keep the value wide for the accented
    // letters to survive, and RTRIM then removes the trailing blank.
    auto* wide = new TACRExprNodeConst(true, false);
    wide->Value.Clear(bftWideVarchar);
    wide->Value.SetDataAsWideString(u"\u00e9t\u00e9 ");
    std::unique_ptr<TACRExprNode> upper(Text(doRTRIM, {Text(doUPPER, {wide})}));
    EXPECT_EQ(upper->GetDataValue().GetDataAsWideString(), u"\u00c9T\u00c9");
    // A wide operand makes the whole concatenation wide.
    auto* wideTail = new TACRExprNodeConst(true, false);
    wideTail->Value.Clear(bftWideVarchar);
    wideTail->Value.SetDataAsWideString(u"\u0101");
    std::unique_ptr<TACRExprNode> joined(Text(doCONCAT, {Str("a"), Null(bftVarchar), wideTail}));
    EXPECT_TRUE(joined->GetDataValue().IsWideStringDataType());
    EXPECT_EQ(joined->GetDataValue().GetDataAsWideString(), u"a\u0101");
    EXPECT_EQ(NativeErrorOf([] { Eval(Text(doSUM, {Str("a")})); }), 30131);
    // Type and size are read without evaluating. SUBSTRING takes both from its first argument:
    // from position 2 only three characters remain, yet the declared size stays 4.
    std::unique_ptr<TACRExprNode> sized(Text(doSUBString, {Const(bftChar, [](TACRVariant& v) { v.SetDataAsString("abcd"); }), Int(2)}));
    EXPECT_EQ(sized->GetDataSize(), 4);
    EXPECT_EQ(sized->GetDataType(), aftChar);
}

// The text is decoded by the constructor, which is why the malformed literal below raises without
// ever being evaluated. Six hex digits give three bytes, 41, 42 and 43, the letters ABC.
TEST(ExpressionFunctions, BlobLiteralsAreDecodedOnce) {
    TACRExprNodeBLOBFunction hex(doTOBLOB, "414243", bvfHEX);
    EXPECT_EQ(hex.GetDataValue().GetDataType(), bftBlob);
    EXPECT_EQ(hex.GetDataValue().GetDataSize(), 3);
    EXPECT_EQ(testsupport::ToHex(hex.GetDataValue().GetDataAsString()), "414243");
    EXPECT_EQ(hex.GetDataType(), aftBlob);
    // "QUJD" is the Base64 form of "ABC".
    TACRExprNodeBLOBFunction mime(doTOBLOB, "QUJD", bvfMIME64);
    EXPECT_EQ(mime.GetDataValue().GetDataAsString(), "ABC");
    const auto [code, message] = Raised([] { TACRExprNodeBLOBFunction bad(doTOBLOB, "41G2", bvfHEX); });
    EXPECT_EQ(code, 11344);
    EXPECT_NE(message.find("Error - cannot convert BLOB value \"41G2\", format = 1"), std::string::npos) << message;
    TACRExprNodeBLOBFunction other(doTOBLOB, "00", bvfHEX);
    // The operator is checked again at evaluation: changing it after a successful construction
    // makes GetDataValue raise 11343.
    other.Operator = doHEX;
    EXPECT_EQ(NativeErrorOf([&] { other.GetDataValue(); }), 11343);
}

// ---- LASTAUTOINC ----

class TFakeAutoincTable : public TACRAutoincTable {
public:
    // Holds a pointer into the services object and not a copy, so a test can change the number
    // after the table was opened. The services must outlive the table.
    explicit TFakeAutoincTable(std::int64_t* last) : last_(last) {}
    TACRAdvancedFieldType GetFieldType(const std::string& name) override {
        return name == "ID" ? aftAutoIncInteger : aftUnknown;
    }
    std::int64_t LastAutoincValue(const std::string&) override { return *last_; }

private:
    std::int64_t* last_;
};

// Hands out the fake table and notes each opening, which lets the test see when and how often the
// node opens it.
class TFakeServices : public TACRExpressionServices {
public:
    std::unique_ptr<TACRSubQuery> CreateSubQuery(const std::string&, bool, const std::string&,
                                                 const std::string&) override {
        return nullptr;
    }
    std::unique_ptr<TACRAutoincTable> OpenAutoincTable(const std::string& database, const std::string&,
                                                       const std::string& table, bool) override {
        opened.push_back(database + "." + table);
        return std::make_unique<TFakeAutoincTable>(&last);
    }
    std::int64_t last = 41;
    std::vector<std::string> opened;
};

// Clears the global services pointer on every way out of the test, including a failed assertion or
// an exception. Declare it after the services object, so that the pointer is cleared before that
// object dies.
struct ServicesScope {
    explicit ServicesScope(TACRExpressionServices* s) { SetExpressionServices(s); }
    ~ServicesScope() { SetExpressionServices(nullptr); }
};

TEST(ExpressionFunctions, LastAutoincReadsTheTableAtEveryEvaluation) {
    TFakeServices services;
    ServicesScope scope(&services);
    TACRExprNodeSystem node(doLASTAUTOINC, "orvale", "s1", false, "ID", "Routes");
    // The table is opened by the constructor, once, and before any value has been asked for.
    EXPECT_EQ(services.opened, std::vector<std::string>{"orvale.Routes"});
    EXPECT_EQ(node.GetDataType(), aftAutoIncInteger);
    EXPECT_EQ(node.GetDataValue().GetDataAsSignedInt64(), 41);
    // The new number shows up through the table already open, so the node may not keep the first
    // result.
    services.last = 42;
    EXPECT_EQ(node.GetDataValue().GetDataAsSignedInt64(), 42);
    // The table reports a 64-bit number, but the value follows the field's type and arrives as
    // signed 32-bit.
    EXPECT_EQ(node.GetDataValue().GetDataType(), bftSignedInt32);
    // The fake knows only the field ID and answers aftUnknown for others. The constructor turns
    // that answer into the "not found" error, so no evaluation is needed.
    const auto [code, message] = Raised([] { TACRExprNodeSystem missing(doLASTAUTOINC, "", "", false, "Nope", "Routes"); });
    EXPECT_EQ(code, 30337);
    EXPECT_NE(message.find("Field 'Nope' not found"), std::string::npos);
    node.Operator = doSUM;
    EXPECT_EQ(NativeErrorOf([&] { node.GetDataValue(); }), 30338);
}

}  // namespace
