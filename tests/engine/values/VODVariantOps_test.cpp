/*
 * Pins down how TACRVariant computes: arithmetic, rounding, bit operations, shifts, hex text and
 * comparison, with the result type and the error expected at the limits of a type. Small factories
 * build a value of a chosen type, the operation overwrites the variant it is called on, and the
 * getters then read the result back. Failures are checked either by exception class or through two
 * helpers that turn a thrown exception into its native code or message. The tests share no state
 * and can run in any order, but one of them reads a table of expected results from disk.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include "SysUtils.h"
#include "VODExcept.h"
#include "VODVariant.h"

namespace {

// The factories return owning pointers, so a call such as `a->Add(*Int32(5))` uses a temporary
// operand that lives until the end of that statement. Nothing may keep a reference to it
// afterwards.
std::unique_ptr<TACRVariant> Int8(std::int8_t v) {
    auto r = std::make_unique<TACRVariant>();
    r->SetDataAsSignedInt8(v);
    return r;
}
std::unique_ptr<TACRVariant> Int16(std::int16_t v) {
    auto r = std::make_unique<TACRVariant>();
    r->SetDataAsSignedInt16(v);
    return r;
}
std::unique_ptr<TACRVariant> Int32(std::int32_t v) {
    auto r = std::make_unique<TACRVariant>();
    r->SetDataAsSignedInt32(v);
    return r;
}
std::unique_ptr<TACRVariant> Int64(std::int64_t v) {
    auto r = std::make_unique<TACRVariant>();
    r->SetDataAsSignedInt64(v);
    return r;
}
std::unique_ptr<TACRVariant> UInt8(std::uint8_t v) {
    auto r = std::make_unique<TACRVariant>();
    r->SetDataAsUnsignedInt8(v);
    return r;
}
std::unique_ptr<TACRVariant> UInt16(std::uint16_t v) {
    auto r = std::make_unique<TACRVariant>();
    r->SetDataAsUnsignedInt16(v);
    return r;
}
std::unique_ptr<TACRVariant> UInt32(std::uint32_t v) {
    auto r = std::make_unique<TACRVariant>();
    r->SetDataAsUnsignedInt32(v);
    return r;
}
std::unique_ptr<TACRVariant> Dbl(double v) {
    auto r = std::make_unique<TACRVariant>();
    r->SetDataAsDouble(v);
    return r;
}
std::unique_ptr<TACRVariant> Ext(long double v) {
    auto r = std::make_unique<TACRVariant>();
    r->SetDataAsExtended(v);
    return r;
}
std::unique_ptr<TACRVariant> Str(const std::string& v) {
    auto r = std::make_unique<TACRVariant>();
    r->SetDataAsString(v);
    return r;
}
// True is stored as 0xFFFF, not 1, and the boolean results below are compared with that exact
// value.
std::unique_ptr<TACRVariant> Bool(bool v) {
    auto r = std::make_unique<TACRVariant>();
    r->SetDataAsBoolean(v ? 0xFFFF : 0);
    return r;
}
std::unique_ptr<TACRVariant> Null(TACRBaseFieldType type) { return std::make_unique<TACRVariant>(type); }

// Returns 0 when the callable finishes without throwing, so an expected 0 asserts that no error
// occurred. Exceptions of other types are not caught here and make the calling test fail.
template <class F>
std::int32_t NativeErrorOf(F f) {
    try {
        f();
    } catch (const EACRException& e) {
        return e.NativeError;
    }
    return 0;
}

// Catches the wider vcl::Exception so that the full text can be compared. An empty result means
// that nothing was thrown.
template <class F>
std::string MessageOf(F f) {
    try {
        f();
    } catch (const vcl::Exception& e) {
        return e.Message;
    }
    return "";
}

// Null handling in Add is not symmetric: a null on the left takes the right value, a null on the
// right makes an integer null, and a text ignores a null on its right.
TEST(ValueAdd, NullsAndTexts) {
    auto a = Null(bftSignedInt32);
    a->Add(*Int32(5));
    EXPECT_EQ(a->GetDataAsSignedInt32(), 5);
    // The operand was a temporary that is gone by now, so the sum must hold its own data and not
    // point into the operand's.
    EXPECT_FALSE(a->IsBorrowed());

    auto b = Int32(5);
    b->Add(*Null(bftSignedInt32));
    EXPECT_TRUE(b->GetIsNull());

    auto c = Str("ab");
    c->Add(*Null(bftSignedInt32));
    EXPECT_EQ(c->GetDataAsString(), "ab");

    auto d = Str("ab");
    d->Add(*Int32(5));
    EXPECT_EQ(d->GetDataAsString(), "ab5");

    // An integer plus a text joins them as text and converts back to the left type: "5" and "7"
    // give "57", then the integer 57, not 12.
    auto e = Int32(5);
    e->Add(*Str("7"));
    EXPECT_EQ(e->GetDataType(), bftSignedInt32);
    EXPECT_EQ(e->GetDataAsSignedInt32(), 57);

    // Here the joined text is "5x", which cannot become an integer again, so the conversion back
    // raises the error.
    auto f = Int32(5);
    EXPECT_EQ(NativeErrorOf([&] { f->Add(*Str("x")); }), 30051);

    auto g = Str("a");
    auto w = std::make_unique<TACRVariant>();
    w->SetDataAsWideString(u"\u20AC");
    g->Add(*w);
    EXPECT_EQ(g->GetDataAsWideString(), u"a\u20AC");
}

// The 8 and 16 bit types are range checked: 100 + 100 = 200 is above 127, and 65535 + 1 needs a
// 17th bit. The 32 and 64 bit types wrap silently instead, so 4294967295 + 2 leaves 1.
TEST(ValueAdd, IntegerRangesAndWrapping) {
    EXPECT_THROW(Int8(100)->Add(*Int8(100)), vcl::ERangeError);
    EXPECT_THROW(UInt16(65535)->Add(*UInt16(1)), vcl::ERangeError);
    auto a = Int32(2147483647);
    a->Add(*Int32(1));
    EXPECT_EQ(a->GetDataAsSignedInt32(), -2147483647 - 1);
    auto b = UInt32(4294967295u);
    b->Add(*UInt32(2));
    EXPECT_EQ(b->GetDataAsUnsignedInt32(), 1u);
    auto c = Int64(std::numeric_limits<std::int64_t>::max());
    c->Add(*Int64(1));
    EXPECT_EQ(c->GetDataAsSignedInt64(), std::numeric_limits<std::int64_t>::min());
    // Mixed types meet in the common type first: U16 with I8 is I32.
    auto d = UInt16(60000);
    d->Add(*Int8(-1));
    EXPECT_EQ(d->GetDataType(), bftSignedInt32);
    EXPECT_EQ(d->GetDataAsSignedInt32(), 59999);
}

// Times are milliseconds within a day of 86400000. The sum 72000000 + 36000000 = 108000000 exceeds
// one day, so 21600000 remains and one day is carried: 700000 + 10 + 1 = 700011.
TEST(ValueAdd, DateTimesCarryWholeDays) {
    auto a = std::make_unique<TACRVariant>();
    a->SetDataAsVODDateTime({700000, 72000000});
    auto b = std::make_unique<TACRVariant>();
    b->SetDataAsVODDateTime({10, 36000000});
    a->Add(*b);
    EXPECT_EQ(a->GetDataAsVODDateTime().Date, 700011);
    EXPECT_EQ(a->GetDataAsVODDateTime().Time, 21600000);
}

TEST(ValueAdd, LogicalIsOrAndNoArithmeticForBlobs) {
    auto a = Bool(false);
    a->Add(*Bool(true));
    EXPECT_EQ(a->GetDataAsBoolean(), 0xFFFF);
    auto blob = std::make_unique<TACRVariant>();
    char memo[] = "m";
    // The length of 2 covers the letter and its terminating zero.
    blob->SetData(memo, 2, bftBlob, true, false);
    EXPECT_EQ(NativeErrorOf([&] { blob->Add(*Int32(1)); }), 30052);
}

// Small unsigned types throw when the difference is negative, as in 3 - 5, while the 32 bit type
// wraps, so 0 - 1 becomes 4294967295.
TEST(ValueSub, UnsignedSmallTypesSubtractDirectly) {
    auto a = UInt8(5);
    a->Sub(*UInt8(3));
    EXPECT_EQ(a->GetDataAsUnsignedInt8(), 2);
    EXPECT_THROW(UInt8(3)->Sub(*UInt8(5)), vcl::ERangeError);
    auto b = UInt16(65535);
    b->Sub(*UInt16(65535));
    EXPECT_EQ(b->GetDataAsUnsignedInt16(), 0);
    EXPECT_THROW(UInt16(0)->Sub(*UInt16(1)), vcl::ERangeError);
    auto c = UInt32(0);
    c->Sub(*UInt32(1));
    EXPECT_EQ(c->GetDataAsUnsignedInt32(), 4294967295u);
}

// Unlike Add, Sub and Mul do not let a null on the left take over the right operand; a null on
// either side of Mul gives null.
TEST(ValueSubMul, NullLeftStaysNull) {
    auto a = Null(bftSignedInt32);
    a->Sub(*Int32(1));
    EXPECT_TRUE(a->GetIsNull());
    auto b = Null(bftDouble);
    b->Mul(*Dbl(2));
    EXPECT_TRUE(b->GetIsNull());
    auto c = Dbl(2);
    c->Mul(*Null(bftDouble));
    EXPECT_TRUE(c->GetIsNull());
    EXPECT_EQ(NativeErrorOf([] { Str("a")->Mul(*Bool(true)); }), 30126);
}

// 200 * 200 = 40000 exceeds the Int16 limit of 32767 and throws, but 65536 * 65536 is 2^32, whose
// low 32 bits are zero, so the Int32 result is 0 without an error.
TEST(ValueMul, RangesAndFloatingPointOverflow) {
    EXPECT_THROW(Int16(200)->Mul(*Int16(200)), vcl::ERangeError);
    auto a = Int32(65536);
    a->Mul(*Int32(65536));
    EXPECT_EQ(a->GetDataAsSignedInt32(), 0);
    EXPECT_THROW(Dbl(1e300)->Mul(*Dbl(1e300)), vcl::EOverflow);
    // 3e38 + 3e38 would fit in a double but not in a single, whose limit is about 3.4e38. The
    // overflow shows that the sum is held to the operands' own type.
    auto single = std::make_unique<TACRVariant>();
    single->SetDataAsSingle(3e38f);
    auto other = std::make_unique<TACRVariant>();
    other->SetDataAsSingle(3e38f);
    EXPECT_THROW(single->Add(*other), vcl::EOverflow);
}

// Integer quotients are cut toward zero, so -7 / 2 is -3, not -4. Arithmetic failures surface here
// as one native code, 30128, with the underlying cause inside the message, whereas the other
// operations let ERangeError or EOverflow out directly.
TEST(ValueDivision, QuotientsAndErrors) {
    auto a = Int32(7);
    a->Division(*Int32(2));
    EXPECT_EQ(a->GetDataAsSignedInt32(), 3);
    auto n = Int32(-7);
    n->Division(*Int32(2));
    EXPECT_EQ(n->GetDataAsSignedInt32(), -3);
    auto d = Dbl(7);
    d->Division(*Int32(2));
    EXPECT_EQ(d->GetDataAsDouble(), 3.5);

    EXPECT_EQ(NativeErrorOf([] { Int32(7)->Division(*Int32(0)); }), 30128);
    EXPECT_EQ(MessageOf([] { Int32(7)->Division(*Int32(0)); }), "Division error: Division by zero - Native error: 30128");
    EXPECT_EQ(MessageOf([] { Dbl(7)->Division(*Dbl(0)); }),
              "Division error: Floating point division by zero - Native error: 30128");
    EXPECT_EQ(MessageOf([] { Dbl(0)->Division(*Dbl(0)); }),
              "Division error: Invalid floating point operation - Native error: 30128");
    // The quotient 2147483648 has no Int32 form and is reported as an integer overflow. For Int8
    // below, 128 is computed without trouble and fails later, when it is narrowed, hence the
    // different message.
    EXPECT_EQ(MessageOf([] { Int32(INT32_MIN)->Division(*Int32(-1)); }),
              "Division error: Integer overflow - Native error: 30128");
    EXPECT_EQ(MessageOf([] { Int8(-128)->Division(*Int8(-1)); }), "Division error: Range check error - Native error: 30128");
    EXPECT_EQ(NativeErrorOf([] { Str("a")->Division(*Str("b")); }), 30127);
    EXPECT_EQ(NativeErrorOf([] { Int32(1)->Division(*Str("b")); }), 30127);  // they meet as text
    auto blob = std::make_unique<TACRVariant>();
    char memo[] = "m";
    blob->SetData(memo, 2, bftBlob, true, false);
    EXPECT_EQ(NativeErrorOf([&] { blob->Division(*Int32(1)); }), 30052);  // the cast's code passes through
}

// For UInt8 the negated value has to fit the signed 8 bit range and is then stored as its bit
// pattern: 5 becomes -5, read as 251, and 128 becomes -128, read as 128 again. -200 does not fit,
// so 200 throws.
TEST(ValueInvert, ByType) {
    EXPECT_THROW(UInt8(200)->InvertValue(), vcl::ERangeError);
    auto a = UInt8(5);
    a->InvertValue();
    EXPECT_EQ(a->GetDataType(), bftUnsignedInt8);
    EXPECT_EQ(a->GetDataAsUnsignedInt8(), 251);
    auto b = UInt8(128);
    b->InvertValue();
    EXPECT_EQ(b->GetDataAsUnsignedInt8(), 128);
    // 2^31 is its own negation modulo 2^32, so the value comes back unchanged.
    auto c = UInt32(2147483648u);
    c->InvertValue();
    EXPECT_EQ(c->GetDataAsUnsignedInt32(), 2147483648u);
    // The lowest signed value has no positive counterpart. The exception class depends on the
    // width: a range error for Int8, an integer overflow for Int32 and Int64.
    EXPECT_THROW(Int8(-128)->InvertValue(), vcl::ERangeError);
    EXPECT_THROW(Int32(INT32_MIN)->InvertValue(), vcl::EIntOverflow);
    EXPECT_THROW(Int64(INT64_MIN)->InvertValue(), vcl::EIntOverflow);
    auto t = Bool(true);
    t->InvertValue();
    EXPECT_EQ(t->GetDataAsBoolean(), 0);
    auto date = std::make_unique<TACRVariant>();
    date->SetDataAsVODDate(5);
    date->InvertValue();
    EXPECT_EQ(date->GetDataAsVODDate(), -5);
    auto time = std::make_unique<TACRVariant>();
    time->SetDataAsVODTime(5);
    EXPECT_EQ(MessageOf([&] { time->InvertValue(); }),
              "Cannot invert value with not numeric type 'TIME' - Native error: 30123");
}

// Both operations keep the type of the value. The lowest signed values fail as they do for
// InvertValue, and unsigned values pass through AbsData unchanged.
TEST(ValueAbsSign, ByType) {
    EXPECT_THROW(Int8(-128)->AbsData(), vcl::ERangeError);
    EXPECT_THROW(Int16(-32768)->AbsData(), vcl::ERangeError);
    EXPECT_THROW(Int64(INT64_MIN)->AbsData(), vcl::EIntOverflow);
    auto a = Dbl(-1.5);
    a->AbsData();
    EXPECT_EQ(a->GetDataAsDouble(), 1.5);
    auto u = UInt8(200);
    u->AbsData();
    EXPECT_EQ(u->GetDataAsUnsignedInt8(), 200);
    EXPECT_EQ(NativeErrorOf([] { Str("x")->AbsData(); }), 11651);

    auto s = Int32(-7);
    s->SignData();
    EXPECT_EQ(s->GetDataAsSignedInt32(), -1);
    auto su = UInt8(9);
    su->SignData();
    EXPECT_EQ(su->GetDataAsUnsignedInt8(), 1);
    // The sign is taken from the fraction itself; converting to an integer first would turn -0.001
    // into 0 and lose it.
    auto sd = Ext(-0.001L);
    sd->SignData();
    EXPECT_EQ(sd->GetDataType(), bftExtended);
    EXPECT_EQ(sd->GetDataAsExtended(), -1.0L);
    EXPECT_EQ(NativeErrorOf([] { Bool(true)->SignData(); }), 11652);
}

TEST(ValueCeilingFloor, IntoInt32) {
    struct Case {
        double in;
        std::int32_t ceiling, floor;
    };
    // The negative inputs tell rounding up or down apart from cutting toward zero: the floor of
    // -2.1 is -3, and -0.5 gives 0 and -1.
    for (const Case& c : {Case{2.1, 3, 2}, Case{-2.1, -2, -3}, Case{5.0, 5, 5}, Case{-0.5, 0, -1}}) {
        auto a = Dbl(c.in);
        a->CeilingData();
        EXPECT_EQ(a->GetDataType(), bftSignedInt32);
        EXPECT_EQ(a->GetDataAsSignedInt32(), c.ceiling) << c.in;
        auto b = Dbl(c.in);
        b->FloorData();
        EXPECT_EQ(b->GetDataAsSignedInt32(), c.floor) << c.in;
    }
    auto n = Null(bftDouble);
    n->CeilingData();
    EXPECT_TRUE(n->GetIsNull());
    // A text is not parsed, even when it holds a number: the value turns null but keeps its text
    // type.
    auto s = Str("3");
    s->FloorData();
    EXPECT_TRUE(s->GetIsNull());
    EXPECT_EQ(s->GetDataType(), bftVarchar);
    auto i = Int8(-4);
    i->FloorData();
    EXPECT_EQ(i->GetDataType(), bftSignedInt32);
    // 3000000000 is above the Int32 limit of 2147483647. An integer source fails with a native
    // conversion code, a floating point source with an invalid operation.
    EXPECT_EQ(NativeErrorOf([] { UInt32(3000000000u)->CeilingData(); }), 30051);
    EXPECT_THROW(Dbl(3e9)->CeilingData(), vcl::EInvalidOp);
}

// The remainder is computed in Int64 and takes the sign of the left operand, so 7 mod -3 is 1 and
// -7 mod 3 is -1.
TEST(ValueMod, EdgeCases) {
    auto a = Int32(7);
    auto r = Int32(-3);
    a->ModData(*r);
    EXPECT_EQ(a->GetDataAsSignedInt64(), 1);
    EXPECT_EQ(r->GetDataType(), bftSignedInt64);  // the right operand is cast in place
    auto b = Int32(-7);
    b->ModData(*Int32(3));
    EXPECT_EQ(b->GetDataAsSignedInt64(), -1);
    EXPECT_THROW(Int32(7)->ModData(*Int32(0)), vcl::EDivByZero);
    // The remainder would be 0, but the quotient 2^63 does not fit in Int64, so this pair has to
    // raise an overflow.
    EXPECT_THROW(Int64(INT64_MIN)->ModData(*Int64(-1)), vcl::EIntOverflow);
    // A null divisor is an error, while a text divisor just below quietly makes the result null.
    EXPECT_EQ(NativeErrorOf([] { Int32(7)->ModData(*Null(bftSignedInt32)); }), 30016);
    auto c = Int32(7);
    c->ModData(*Str("3"));
    EXPECT_TRUE(c->GetIsNull());
    // Fractions are cut off before the division: 7 mod 2 = 1. Rounding to nearest first would give
    // 8 on the left and another result.
    auto d = Dbl(7.9);
    d->ModData(*Dbl(2.5));
    EXPECT_EQ(d->GetDataAsSignedInt64(), 1);
}

TEST(ValueRound, WithoutDigitsTiesToEvenIntoInt64) {
    // One element has to name std::pair so that the type of the list can be deduced; the plain
    // braces then follow it.
    for (auto [in, out] : {std::pair{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-1.7, -2}}) {
        auto a = Dbl(in);
        a->RoundData();
        EXPECT_EQ(a->GetDataType(), bftSignedInt64);
        EXPECT_EQ(a->GetDataAsSignedInt64(), out) << in;
    }
    // Null raises an error here, with or without digits, whereas CeilingData leaves it null.
    EXPECT_EQ(NativeErrorOf([] { Null(bftDouble)->RoundData(); }), 30016);
    EXPECT_EQ(NativeErrorOf([] { Null(bftDouble)->RoundData(Int32(1).get()); }), 30016);
}

// Passing a digit count changes the rule for ties and the result type: -2.5 with 0 digits gives -3
// as Extended, while the call without digits gives an Int64 and rounds ties to even, hence -2. A
// negative count acts like 0, so 1234.5 with -2 gives 1235, not 1200.
TEST(ValueRound, WithDigitsHalfAwayFromZeroOnBothSides) {
    struct Case {
        double in;
        std::int32_t digits;
        long double out;
    };
    for (const Case& c : {Case{2.46, 1, 2.5L}, Case{-2.46, 1, -2.5L}, Case{-1.7, 0, -2.0L}, Case{1.7, 0, 2.0L},
                          Case{-2.5, 0, -3.0L}, Case{1234.5, -2, 1235.0L}}) {
        auto a = Dbl(c.in);
        auto digits = Int32(c.digits);
        a->RoundData(digits.get());
        EXPECT_EQ(a->GetDataType(), bftExtended);
        EXPECT_NEAR(static_cast<double>(a->GetDataAsExtended()), static_cast<double>(c.out), 1e-15) << c.in;
        // The caller's digits variant is itself cast to Int64, so it must not be a value whose
        // type is still needed.
        EXPECT_EQ(digits->GetDataType(), bftSignedInt64);
    }
    EXPECT_THROW(Dbl(1)->RoundData(Int32(10).get()), vcl::EIntOverflow);
    // 2^40 does not fit in 32 bits, so the count itself is rejected, with a different exception
    // from the one for 10 digits.
    EXPECT_THROW(Dbl(1)->RoundData(Int64(1LL << 40).get()), vcl::ERangeError);
    EXPECT_EQ(NativeErrorOf([] { Dbl(1)->RoundData(Null(bftSignedInt32).get()); }), 30016);
}

TEST(ValueTruncate, TowardZero) {
    auto a = Dbl(-2.7);
    a->TruncateData();
    EXPECT_EQ(a->GetDataType(), bftSignedInt64);
    EXPECT_EQ(a->GetDataAsSignedInt64(), -2);
    auto b = Dbl(-2.78);
    // With a digit count the cut happens after that many decimals, so -2.78 becomes -2.7, where
    // rounding would give -2.8.
    b->TruncateData(Int32(1).get());
    EXPECT_NEAR(static_cast<double>(b->GetDataAsExtended()), -2.7, 1e-15);
    EXPECT_THROW(Dbl(1e30)->TruncateData(), vcl::EInvalidOp);
}

// Rows hold a function name, two arguments and the expected result, separated by blanks.
// TEST_SOURCE_DIR has to come from the build as a string, and a file that cannot be opened ends
// the test at once.
TEST(ValueNumericFunctions, MatchPythonsExactArithmetic) {
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/ref/value_numeric.txt");
    ASSERT_TRUE(in);
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string fn, a, b, expected;
        fields >> fn >> a >> b >> expected;
        // Adds the row's text to failures reported in this pass of the loop, since the assertions
        // alone would not tell which row broke.
        SCOPED_TRACE(line);
        ++rows;
        if (fn == "round" || fn == "trunc") {
            auto v = Dbl(std::strtod(a.c_str(), nullptr));
            auto digits = Int32(std::stoi(b));
            if (fn == "round")
                v->RoundData(digits.get());
            else
                v->TruncateData(digits.get());
            const long double want = std::strtold(expected.c_str(), nullptr);
            // The tolerance is relative to the expected value, so an expected 0 demands an exact
            // 0.
            EXPECT_NEAR(static_cast<double>(v->GetDataAsExtended()), static_cast<double>(want),
                        std::fabs(static_cast<double>(want)) * 1e-15);
        } else if (fn == "round0") {
            auto v = Dbl(std::strtod(a.c_str(), nullptr));
            v->RoundData();
            // This function has one argument, so the expected result sits in the field read into
            // `b`, and `expected` stays empty.
            EXPECT_EQ(v->GetDataAsSignedInt64(), std::stoll(b));
        } else if (fn == "mod") {
            auto v = Int64(std::stoll(a));
            auto r = Int64(std::stoll(b));
            v->ModData(*r);
            EXPECT_EQ(v->GetDataAsSignedInt64(), std::stoll(expected));
        } else if (fn == "power") {
            auto v = Int64(std::stoll(a));
            auto r = Int32(std::stoi(b));
            // The word "overflow" in place of a number marks integer powers that do not fit the
            // Int64 result and must throw.
            if (expected == "overflow") {
                EXPECT_THROW(v->PowerData(*r), vcl::EInvalidOp);
            } else {
                v->PowerData(*r);
                EXPECT_EQ(v->GetDataType(), bftSignedInt64);
                EXPECT_EQ(v->GetDataAsSignedInt64(), std::stoll(expected));
            }
        } else if (fn == "powerf") {
            auto v = Dbl(std::strtod(a.c_str(), nullptr));
            auto r = Dbl(std::strtod(b.c_str(), nullptr));
            v->PowerData(*r);
            EXPECT_EQ(v->GetDataType(), bftExtended);
            const double want = std::strtod(expected.c_str(), nullptr);
            EXPECT_NEAR(static_cast<double>(v->GetDataAsExtended()), want, std::fabs(want) * 4e-16);
        } else {
            // A misspelt or new function name in the table counts as a failure, so rows cannot be
            // skipped unnoticed.
            ADD_FAILURE() << "unknown function";
        }
    }
    // Guards against an empty or shortened table, with which the loop would pass without testing
    // much.
    EXPECT_GT(rows, 400);
}

// Three distinct failures: a negative base with a fractional exponent has no real result, 0 to the
// power -1 divides by zero, and 10^5000 is beyond even the Extended range. A text exponent gives
// null instead of an error.
TEST(ValuePower, FloatingPointExceptions) {
    EXPECT_THROW(Dbl(-8)->PowerData(*Dbl(1.0 / 3)), vcl::EInvalidOp);
    EXPECT_THROW(Int32(0)->PowerData(*Int32(-1)), vcl::EZeroDivide);
    EXPECT_THROW(Dbl(10)->PowerData(*Dbl(5000)), vcl::EOverflow);
    auto n = Int32(2);
    n->PowerData(*Str("3"));
    EXPECT_TRUE(n->GetIsNull());
}

// With a range the result is an Int32 from 0 up to but not including the range; without one it is
// an Extended from 0 up to but not including 1. The previous value and type of the variant are
// replaced.
TEST(ValueRandom, RangesOfBothKinds) {
    bool sawZero = false;
    for (int i = 0; i < 2000; ++i) {
        auto v = Dbl(123);
        auto range = Int16(10);
        v->RandomData(range.get());
        EXPECT_EQ(v->GetDataType(), bftSignedInt32);
        const std::int32_t x = v->GetDataAsSignedInt32();
        ASSERT_GE(x, 0);
        ASSERT_LT(x, 10);
        sawZero = sawZero || x == 0;
        auto f = Int32(1);
        f->RandomData();
        EXPECT_EQ(f->GetDataType(), bftExtended);
        ASSERT_GE(f->GetDataAsExtended(), 0.0L);
        ASSERT_LT(f->GetDataAsExtended(), 1.0L);
    }
    // With ten equally likely outcomes, missing 0 in 2000 draws has a chance of 0.9^2000, below
    // 1e-91, so this check does not fail by bad luck.
    EXPECT_TRUE(sawZero);
}

// Integers are combined bit by bit in their own type, while booleans give a proper 0 or 0xFFFF. In
// the signed case, -1 has all bits set, and clearing the low four leaves -16.
TEST(ValueBitwise, WithinTheTypeAndLogical) {
    auto a = Int8(0x0C);
    a->AndData(*Int8(0x0A));
    EXPECT_EQ(a->GetDataAsSignedInt8(), 0x08);
    auto b = UInt16(0xF000);
    b->OrData(*UInt16(0x000F));
    EXPECT_EQ(b->GetDataAsUnsignedInt16(), 0xF00F);
    auto c = Int32(-1);
    c->XorData(*Int32(0x0F));
    EXPECT_EQ(c->GetDataAsSignedInt32(), -16);
    auto t = Bool(true);
    t->XorData(*Bool(true));
    EXPECT_EQ(t->GetDataAsBoolean(), 0);
    auto l = Bool(true);
    l->AndData(*Bool(true));
    EXPECT_EQ(l->GetDataAsBoolean(), 0xFFFF);

    // A null operand on the right makes the result null but keeps the left type.
    auto r = Int32(5);
    r->AndData(*Null(bftSignedInt32));
    EXPECT_TRUE(r->GetIsNull());
    EXPECT_EQ(r->GetDataType(), bftSignedInt32);
    EXPECT_EQ(NativeErrorOf([] { Dbl(1)->AndData(*Dbl(1)); }), 11645);
    EXPECT_EQ(NativeErrorOf([] { Dbl(1)->OrData(*Dbl(1)); }), 11646);
    EXPECT_EQ(NativeErrorOf([] { Dbl(1)->XorData(*Dbl(1)); }), 11650);

    // The complement stays within the width of the type: 0x0F in 8 bits becomes 0xF0, with no
    // higher bits set.
    auto n = Int8(0);
    n->NotData();
    EXPECT_EQ(n->GetDataAsSignedInt8(), -1);
    auto nu = UInt8(0x0F);
    nu->NotData();
    EXPECT_EQ(nu->GetDataAsUnsignedInt8(), 0xF0);
    EXPECT_EQ(NativeErrorOf([] { Dbl(1)->NotData(); }), 11647);
}

TEST(ValueShift, ByWidth) {
    // The right shift fills with zeros, not with the sign: -8 is 0xFFFFFFF8, which becomes
    // 0x7FFFFFFC, or 2147483644.
    auto a = Int32(-8);
    a->ShrData(*Int32(1));
    EXPECT_EQ(a->GetDataAsSignedInt32(), 2147483644);
    auto b = Int32(1);
    // For 32 bit values the count is taken modulo 32, so 33 shifts by 1.
    b->ShlData(*Int32(33));
    EXPECT_EQ(b->GetDataAsSignedInt32(), 2);
    auto c = Int8(-1);
    c->ShlData(*Int8(1));
    EXPECT_EQ(c->GetDataAsSignedInt8(), -2);
    EXPECT_THROW(Int8(64)->ShlData(*Int8(1)), vcl::ERangeError);
    // The value is widened before the shift, so -8 turns into a huge positive number that no
    // longer fits in Int8. Shifting just the 8 bits 0xF8 would have given 124 and no error.
    EXPECT_THROW(Int8(-8)->ShrData(*Int8(1)), vcl::ERangeError);
    EXPECT_THROW(UInt8(200)->ShlData(*UInt8(1)), vcl::ERangeError);
    auto d = UInt16(0x8000);
    d->ShrData(*UInt16(15));
    EXPECT_EQ(d->GetDataAsUnsignedInt16(), 1);
    // Int64 counts are not reduced modulo 64: from 64 to 127 every bit is shifted out and 0
    // remains. 257 acts as 1, which fits a count taken modulo 256.
    for (auto [count, expected] : {std::pair<std::int64_t, std::int64_t>{63, INT64_MIN}, {64, 0}, {127, 0}, {256 + 1, 2}}) {
        auto e = Int64(1);
        e->ShlData(*Int64(count));
        EXPECT_EQ(e->GetDataAsSignedInt64(), expected) << count;
    }
    auto f = Int64(-1);
    f->ShrData(*Int64(60));
    EXPECT_EQ(f->GetDataAsSignedInt64(), 15);
    EXPECT_EQ(NativeErrorOf([] { Bool(true)->ShlData(*Bool(true)); }), 11648);
    EXPECT_EQ(NativeErrorOf([] { Dbl(1)->ShrData(*Int32(1)); }), 11649);
}

TEST(ValueHex, TextsAndIntegers) {
    struct Case {
        std::unique_ptr<TACRVariant> value;
        TACRHexStringFormat format;
        std::string text;
    };
    auto wide = std::make_unique<TACRVariant>();
    wide->SetDataAsWideString(u"A\u20AC");
    // An array is used because the cases own their values and cannot be copied out of an
    // initializer list; HexData also needs to modify them. Texts are dumped byte by byte, so the
    // wide text shows its UTF-16 units low byte first: 4100, then AC20. Int8 10 prints at its own
    // width as 0A, but -1 prints as 32 bits.
    Case cases[] = {
        {Str("AB"), ahexfDollar, "$4142"},
        {Int16(255), ahexfCStyle, "0x00ff"},
        {Int8(-1), ahexfDefault, "FFFFFFFF"},
        {Int8(10), ahexfDefault, "0A"},
        {UInt32(255), ahexfDefault, "000000FF"},
        {Int64(-1), ahexfDefault, "FFFFFFFFFFFFFFFF"},
        {Int32(0x1234), ahexfDollar, "$00001234"},
        {std::move(wide), ahexfDefault, "4100AC20"},
    };
    for (Case& c : cases) {
        c.value->HexData(c.format);
        EXPECT_EQ(c.value->GetDataType(), bftChar);
        EXPECT_EQ(c.value->GetDataAsString(), c.text);
    }
    // An unsupported type gives a null that already has the text type, whereas a value that was
    // null beforehand keeps its old type.
    auto d = Dbl(1.5);
    d->HexData(ahexfDefault);
    EXPECT_TRUE(d->GetIsNull());
    EXPECT_EQ(d->GetDataType(), bftChar);
    auto n = Null(bftSignedInt32);
    n->HexData(ahexfDefault);
    EXPECT_EQ(n->GetDataType(), bftSignedInt32);
}

// Null sorts below any value and equals another null of any type. The first flag reports a null on
// the left separately, the second ignores case, and the third accepts a match when the right text
// is a prefix of the left, as with "abcdef" and "ABC".
TEST(ValueCompare, NullsPartialAndCase) {
    EXPECT_EQ(Null(bftSignedInt32)->Compare(*Int32(1), false, false, false), cmprLower);
    EXPECT_EQ(Null(bftSignedInt32)->Compare(*Int32(1), true, false, false), cmprLeftNull);
    EXPECT_EQ(Int32(1)->Compare(*Null(bftSignedInt32), false, false, false), cmprGreater);
    EXPECT_EQ(Null(bftVarchar)->Compare(*Null(bftSignedInt32), false, false, false), cmprEqual);
    EXPECT_EQ(Str("abc")->Compare(*Str("ABD"), false, true, true), cmprLower);
    EXPECT_EQ(Str("abcdef")->Compare(*Str("ABC"), false, true, true), cmprEqual);
    EXPECT_EQ(Str("abcdef")->Compare(*Str("ABC"), false, true, false), cmprGreater);
    EXPECT_EQ(Int32(5)->Compare(*Dbl(5.0), false, false, false), cmprEqual);
    EXPECT_EQ(NativeErrorOf([] { Int32(5)->Compare(*Bool(true), false, false, false); }), 0);
    // A null is settled before the types are checked, so boolean against a null date passes while
    // boolean against a real date is refused.
    EXPECT_EQ(NativeErrorOf([] { Bool(true)->Compare(*Null(bftDate), false, false, false); }), 0);
    auto date = std::make_unique<TACRVariant>();
    date->SetDataAsVODDate(1);
    EXPECT_EQ(NativeErrorOf([&] { Bool(true)->Compare(*date, false, false, false); }), 30044);
}

TEST(ValueCompare, MemoAgainstText) {
    auto memo = std::make_unique<TACRVariant>();
    char data[] = {'a', 'b', 'c'};  // no terminator: the comparison adds one
    memo->SetData(data, 3, bftClob, false, false);
    EXPECT_EQ(memo->Compare(*Str("abc"), false, false, false), cmprEqual);
    EXPECT_EQ(memo->Compare(*Str("abd"), false, false, false), cmprLower);
    EXPECT_EQ(Str("abd")->Compare(*memo, false, false, false), cmprGreater);
    // Without the partial flag the shorter text is lower once the common part matches; with it,
    // the next comparison stops after "AB" and reports equality.
    EXPECT_EQ(Str("AB")->Compare(*memo, false, true, false), cmprLower);
    EXPECT_EQ(memo->Compare(*Str("AB"), false, true, true), cmprEqual);
    auto wide = std::make_unique<TACRVariant>();
    wide->SetDataAsWideString(u"a");
    char16_t wideData[] = {u'a'};
    auto wideMemo = std::make_unique<TACRVariant>();
    // The length is in bytes, so a single char16_t counts as 2.
    wideMemo->SetData(wideData, 2, bftWideClob, false, false);
    EXPECT_EQ(wide->Compare(*wideMemo, false, false, false), cmprEqual);
}

}  // namespace
