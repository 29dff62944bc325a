// The operations of SQL expressions on typed values. Integer arithmetic is done in a wider
// or unsigned type and checked explicitly, and floating-point results are checked for
// overflow, invalid operations and division by zero, so that no operation relies on a
// hardware trap or on undefined behaviour.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>

#include "Collation.h"
#include "SysUtils.h"
#include "VODConst.h"
#include "VODConverts.h"
#include "VODDecUtil.h"
#include "VODExcept.h"
#include "VODMemory.h"
#include "VODVariant.h"

namespace {

// The carry from the time part into the date part in Arithmetic divides by this, so the time part
// of a TACRDateTime is taken as milliseconds within one day.
constexpr std::int32_t MSecsPerDay = 86400000;

// The order is part of the contract: callers pass the enumerator to Arithmetic as an int, and
// OperatorError adds it to 30124, so Add, Sub, Mul and Div report 30124, 30125, 30126 and 30127.
// Reordering the names would shift those codes.
enum class Op { Add, Sub, Mul, Div };

// These helpers throw class-library exceptions rather than EACRException, which is why Division
// can tell them apart and wrap them as 30128. The noreturn mark lets the switches below end a case
// with a call to them.
[[noreturn]] void RangeError() { throw vcl::ERangeError("Range check error"); }
[[noreturn]] void IntOverflow() { throw vcl::EIntOverflow("Integer overflow"); }
[[noreturn]] void DivByZero() { throw vcl::EDivByZero("Division by zero"); }
[[noreturn]] void InvalidOp() { throw vcl::EInvalidOp("Invalid floating point operation"); }

// Raises an EACRException with the caller's code, so Division passes it on unwrapped. The operator
// text only fills the message.
[[noreturn]] void NotNumeric(std::int32_t code, const char* op) {
    throw EACRException(code, ErrorGNotNumericDataType, {op});
}

// 8- and 16-bit arithmetic: computed in 64 bits, then range-checked into T.
template <class T>
T Checked(Op op, T a, T b) {
    // 64 bits hold every exact result here: the largest product, 65535 * 65535 = 4294836225, is
    // far below the limit, so the range check sees the true number.
    const std::int64_t x = a, y = b;
    std::int64_t r = 0;
    switch (op) {
        case Op::Add: r = x + y; break;
        case Op::Sub: r = x - y; break;
        case Op::Mul: r = x * y; break;
        case Op::Div:
            // Integer division by zero is undefined in C++, so it has to be caught before the
            // quotient is formed.
            if (y == 0) DivByZero();
            r = x / y;
            break;
    }
    // As signed 8-bit numbers 100 + 100 gives 200 and raises, and so does -128 / -1 = 128. As
    // unsigned numbers 3 - 5 gives -2 and raises too.
    if (r < std::numeric_limits<T>::min() || r > std::numeric_limits<T>::max()) RangeError();
    return static_cast<T>(r);
}

// 32- and 64-bit arithmetic wraps around (two's complement); division truncates toward
// zero, and the one quotient that does not fit (minimum / -1) overflows.
template <class T>
T Wrapping(Op op, T a, T b) {
    using U = std::make_unsigned_t<T>;
    // The sums and products go through the unsigned type because signed overflow is undefined
    // while unsigned arithmetic wraps: the largest int32 plus 1 comes out as the smallest. T must
    // be at least 32 bits wide, as narrower types would be promoted to int first.
    switch (op) {
        case Op::Add: return static_cast<T>(static_cast<U>(a) + static_cast<U>(b));
        case Op::Sub: return static_cast<T>(static_cast<U>(a) - static_cast<U>(b));
        case Op::Mul: return static_cast<T>(static_cast<U>(a) * static_cast<U>(b));
        case Op::Div:
            if (b == 0) DivByZero();
            // Compiled for signed types only. In an unsigned type -1 would turn into the largest
            // number and the minimum is 0, so the valid quotient 0 / 4294967295 would be reported
            // as an overflow.
            if constexpr (std::is_signed_v<T>) {
                if (a == std::numeric_limits<T>::min() && b == -1) IntOverflow();
            }
            return static_cast<T>(a / b);
    }
    // Not reached for the four enumerators; it gives the function a return on the path after the
    // switch.
    return a;
}

// A floating-point result checked as the floating-point unit would trap it.
template <class T>
T CheckFloat(T r, T a, T b) {
    // A NaN made from operands that were numbers, such as infinity minus infinity or zero times
    // infinity, is an error. A NaN that was already in an operand passes through quietly.
    if (std::isnan(r) && !std::isnan(a) && !std::isnan(b)) InvalidOp();
    // Only finite operands can overflow; an infinity that came in with an operand is a legitimate
    // result.
    if (std::isinf(r) && std::isfinite(a) && std::isfinite(b)) throw vcl::EOverflow("Floating point overflow");
    return r;
}

// The arguments are evaluated in T, so a bftSingle operation is checked against the range of float
// and not of a wider type.
template <class T>
T Floating(Op op, T a, T b) {
    switch (op) {
        case Op::Add: return CheckFloat<T>(a + b, a, b);
        case Op::Sub: return CheckFloat<T>(a - b, a, b);
        case Op::Mul: return CheckFloat<T>(a * b, a, b);
        case Op::Div:
            // Division by zero is sorted out before dividing: 0 / 0 is an invalid operation and 5
            // / 0 a zero divide, while NaN / 0 falls through and yields NaN.
            if (b == 0 && !std::isnan(a)) {
                if (a == 0) InvalidOp();
                throw vcl::EZeroDivide("Floating point division by zero");
            }
            return CheckFloat<T>(a / b, a, b);
    }
    return a;
}

// The whole part of `value` as a 64-bit integer; no number or one outside the range is an
// invalid operation, as the floating-point unit reports it.
std::int64_t TruncToInt64(long double value) {
    const long double t = std::trunc(value);
    // The test is written as a negated "in range" so that NaN, for which both comparisons are
    // false, is refused as well. The upper bound is exclusive because 2^63 does not fit in 64
    // signed bits, while -2^63 does.
    if (!(t >= -9223372036854775808.0L && t < 9223372036854775808.0L)) InvalidOp();
    return static_cast<std::int64_t>(t);
}

// CeilingData and FloorData pass an already whole number, so the cast drops no fraction. The
// negated test refuses NaN along with numbers outside the int32 range.
std::int32_t ToInt32(long double value) {
    if (!(value >= INT32_MIN && value <= INT32_MAX)) InvalidOp();
    return static_cast<std::int32_t>(value);
}

// Base to the power of exponent, with the floating-point unit's exceptions.
long double Power(long double base, long double exponent) {
    // Any base to the power 0 is 1, including 0 and NaN.
    if (exponent == 0) return 1;
    const long double r = std::pow(base, exponent);
    // This catches a negative base with a fractional exponent, such as -8 to the power 0.5, which
    // has no real result.
    if (std::isnan(r) && !std::isnan(base) && !std::isnan(exponent)) InvalidOp();
    if (std::isinf(r) && std::isfinite(base) && std::isfinite(exponent)) {
        // Zero to a negative power is a division by zero (0 to the power -1 is 1 / 0), so it is
        // separated from a result that is merely too large.
        if (base == 0) throw vcl::EZeroDivide("Floating point division by zero");
        throw vcl::EOverflow("Floating point overflow");
    }
    return r;
}

// Each thread has its own generator, seeded when that thread first calls here, so RandomData needs
// no lock and threads do not share a sequence.
std::mt19937_64& Generator() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    return generator;
}

// True is stored as a word with all bits set. Readers in this code test for a word other than 0,
// so true words with other bits are accepted as operands.
std::uint16_t Truth(bool value) { return value ? 0xFFFF : 0; }

const char* OperatorText(Op op) {
    switch (op) {
        case Op::Add: return "+";
        case Op::Sub: return "-";
        case Op::Mul: return "*";
        case Op::Div: return "/";
    }
    return "";
}

std::int32_t OperatorError(Op op) { return 30124 + static_cast<std::int32_t>(op); }

}  // namespace

// ---- Arithmetic ----

void TACRVariant::Arithmetic(const TACRVariant& right, int operation) {
    const Op op = static_cast<Op>(operation);
    // The right operand is tested first, so two nulls give null. SetNull leaves type and buffer
    // alone; the old data stays in place but no longer counts.
    if (right.GetIsNull()) {
        SetNull();
        return;
    }
    if (GetIsNull()) {
        // Only a sum takes over the right operand: null + 5 gives 5, while null - 5 stays null.
        // The copy is a deep one, so the result does not depend on the lifetime of the right
        // operand's buffer.
        if (op == Op::Add) Assign(right, true);
        return;
    }
    // From here on dataType_ is the common type, and the switch depends on that. The right operand
    // stays as it is; its getters convert on reading. A failure further down leaves this value in
    // the common type.
    Cast(GetCommonDataType(dataType_, right.dataType_));
    switch (dataType_) {
        case bftSignedInt8: SetDataAsSignedInt8(Checked(op, GetDataAsSignedInt8(), right.GetDataAsSignedInt8())); return;
        case bftSignedInt16: SetDataAsSignedInt16(Checked(op, GetDataAsSignedInt16(), right.GetDataAsSignedInt16())); return;
        case bftUnsignedInt8: SetDataAsUnsignedInt8(Checked(op, GetDataAsUnsignedInt8(), right.GetDataAsUnsignedInt8())); return;
        case bftUnsignedInt16:
            SetDataAsUnsignedInt16(Checked(op, GetDataAsUnsignedInt16(), right.GetDataAsUnsignedInt16()));
            return;
        case bftSignedInt32: SetDataAsSignedInt32(Wrapping(op, GetDataAsSignedInt32(), right.GetDataAsSignedInt32())); return;
        case bftUnsignedInt32:
            SetDataAsUnsignedInt32(Wrapping(op, GetDataAsUnsignedInt32(), right.GetDataAsUnsignedInt32()));
            return;
        case bftSignedInt64: SetDataAsSignedInt64(Wrapping(op, GetDataAsSignedInt64(), right.GetDataAsSignedInt64())); return;
        case bftSingle: SetDataAsSingle(Floating(op, GetDataAsSingle(), right.GetDataAsSingle())); return;
        case bftDouble: SetDataAsDouble(Floating(op, GetDataAsDouble(), right.GetDataAsDouble())); return;
        case bftExtended: SetDataAsExtended(Floating(op, GetDataAsExtended(), right.GetDataAsExtended())); return;
        // Currency is calculated as a double, so it follows the floating-point rules: division by
        // zero raises EZeroDivide and not EDivByZero.
        case bftCurrency: SetDataAsCurrency(Floating(op, GetDataAsCurrency(), right.GetDataAsCurrency())); return;
        case bftDate: SetDataAsVODDate(Wrapping(op, GetDataAsVODDate(), right.GetDataAsVODDate())); return;
        case bftTime: SetDataAsVODTime(Wrapping(op, GetDataAsVODTime(), right.GetDataAsVODTime())); return;
        // Dates and times are combined part by part, and a time sum of a full day or more is
        // carried into the date. Date 10, time 80000000 plus date 0, time 10000000 gives time
        // 90000000, which becomes date 11, time 3600000.
        case bftDateTime: {
            const TACRDateTime a = GetDataAsVODDateTime(), b = right.GetDataAsVODDateTime();
            TACRDateTime r{Wrapping(op, a.Date, b.Date), Wrapping(op, a.Time, b.Time)};
            if (r.Time >= MSecsPerDay) {
                r.Date = Wrapping(Op::Add, r.Date, r.Time / MSecsPerDay);
                r.Time %= MSecsPerDay;
            }
            SetDataAsVODDateTime(r);
            return;
        }
        case bftLogical: SetDataAsBoolean(Truth(GetDataAsBoolean() != 0 || right.GetDataAsBoolean() != 0)); return;
        default: NotNumeric(OperatorError(op), OperatorText(op));
    }
}

void TACRVariant::Add(const TACRVariant& right) {
    // Text is handled before Arithmetic, so the null rules there do not apply: the text getters
    // give an empty text for a null operand, and joining "ab" with null leaves "ab".
    if (IsStringFieldType(dataType_) || IsStringFieldType(right.dataType_)) {
        // One wide operand is enough to join in 16-bit characters, so its text is not forced
        // through one-byte text. The setter converts the result to this value's type: an integer
        // 12 joined with the text "3" gives "123", stored as the integer 123.
        if (IsWideStringFieldType(dataType_) || IsWideStringFieldType(right.dataType_))
            SetDataAsWideString(GetDataAsWideString() + right.GetDataAsWideString());
        else
            SetDataAsString(GetDataAsString() + right.GetDataAsString());
        return;
    }
    Arithmetic(right, static_cast<int>(Op::Add));
}

void TACRVariant::Sub(const TACRVariant& right) { Arithmetic(right, static_cast<int>(Op::Sub)); }

void TACRVariant::Mul(const TACRVariant& right) { Arithmetic(right, static_cast<int>(Op::Mul)); }

void TACRVariant::Division(const TACRVariant& right) {
    // The EACRException handler must stay first, so that 30127 and the conversion errors keep
    // their own codes. The other class-library exceptions, such as EDivByZero or EOverflow, become
    // 30128 with their message inside.
    try {
        Arithmetic(right, static_cast<int>(Op::Div));
    } catch (const EACRException&) {
        throw;
    } catch (const vcl::Exception& e) {
        throw EACRException(30128, ErrorGDivisionError, {e.Message});
    }
}

// ---- Unary operations ----

void TACRVariant::InvertValue() {
    // Null is tested before the type, so a null value of a type that cannot be negated stays null
    // and raises nothing.
    if (GetIsNull()) return;
    switch (dataType_) {
        // The template argument is spelled out because the literal 0 is an int and would conflict
        // with the 8-bit operand in deduction. Negating -128 gives 128, which Checked refuses with
        // ERangeError.
        case bftSignedInt8: SetDataAsSignedInt8(Checked<std::int8_t>(Op::Sub, 0, GetDataAsSignedInt8())); return;
        case bftSignedInt16: SetDataAsSignedInt16(Checked<std::int16_t>(Op::Sub, 0, GetDataAsSignedInt16())); return;
        case bftSignedInt32: {
            const std::int32_t v = GetDataAsSignedInt32();
            // The smallest number has no positive counterpart, and negating it in C++ is
            // undefined, so it is refused beforehand.
            if (v == INT32_MIN) IntOverflow();
            SetDataAsSignedInt32(-v);
            return;
        }
        case bftSignedInt64: {
            const std::int64_t v = GetDataAsSignedInt64();
            if (v == INT64_MIN) IntOverflow();
            SetDataAsSignedInt64(-v);
            return;
        }
        // The negation must fit the signed type of the same width; it is stored back
        // through the signed setter, which keeps its bits in the unsigned type.
        case bftUnsignedInt8: {
            // Widening first makes -v a true negative number. The limit is 128 because -128 is the
            // smallest signed 8-bit number: 5 becomes -5, whose bits read 251 unsigned, and 129
            // raises.
            const std::int32_t v = GetDataAsUnsignedInt8();
            if (v > 128) RangeError();
            SetDataAsSignedInt8(static_cast<std::int8_t>(-v));
            return;
        }
        case bftUnsignedInt16: {
            const std::int32_t v = GetDataAsUnsignedInt16();
            if (v > 32768) RangeError();
            SetDataAsSignedInt16(static_cast<std::int16_t>(-v));
            return;
        }
        case bftUnsignedInt32: {
            // A signed 64-bit variable is needed here, since 32 signed bits could not hold the
            // upper half of the unsigned range before the check.
            const std::int64_t v = GetDataAsUnsignedInt32();
            if (v > 2147483648LL) RangeError();
            SetDataAsSignedInt32(static_cast<std::int32_t>(-v));
            return;
        }
        case bftSingle: SetDataAsSingle(-GetDataAsSingle()); return;
        case bftDouble: SetDataAsDouble(-GetDataAsDouble()); return;
        case bftExtended: SetDataAsExtended(-GetDataAsExtended()); return;
        case bftCurrency: SetDataAsCurrency(-GetDataAsCurrency()); return;
        // A date is negated with wraparound, so unlike bftSignedInt32 the smallest number raises
        // nothing and stays itself.
        case bftDate: SetDataAsVODDate(Wrapping<std::int32_t>(Op::Sub, 0, GetDataAsVODDate())); return;
        case bftLogical: SetDataAsBoolean(Truth(GetDataAsBoolean() == 0)); return;
        default: throw EACRException(30123, ErrorGCannotInvertValue, {BftToStr(dataType_)});
    }
}

// Integers are written back only when negative. The smallest number of a signed type has no
// absolute value in that type: the 8- and 16-bit types raise ERangeError for it through Checked,
// the 32- and 64-bit types EIntOverflow. A null value returns before its type is looked at.
void TACRVariant::AbsData() {
    if (GetIsNull()) return;
    switch (dataType_) {
        case bftSignedInt8: {
            const std::int8_t v = GetDataAsSignedInt8();
            if (v < 0) SetDataAsSignedInt8(Checked<std::int8_t>(Op::Sub, 0, v));
            return;
        }
        case bftSignedInt16: {
            const std::int16_t v = GetDataAsSignedInt16();
            if (v < 0) SetDataAsSignedInt16(Checked<std::int16_t>(Op::Sub, 0, v));
            return;
        }
        case bftSignedInt32: {
            const std::int32_t v = GetDataAsSignedInt32();
            if (v == INT32_MIN) IntOverflow();
            if (v < 0) SetDataAsSignedInt32(-v);
            return;
        }
        case bftSignedInt64: {
            const std::int64_t v = GetDataAsSignedInt64();
            if (v == INT64_MIN) IntOverflow();
            if (v < 0) SetDataAsSignedInt64(-v);
            return;
        }
        // Unsigned numbers are their own absolute value, but they need cases here to stay out of
        // the default, which raises.
        case bftUnsignedInt8:
        case bftUnsignedInt16:
        case bftUnsignedInt32: return;
        case bftSingle: SetDataAsSingle(std::fabs(GetDataAsSingle())); return;
        case bftDouble: SetDataAsDouble(std::fabs(GetDataAsDouble())); return;
        case bftExtended: SetDataAsExtended(std::fabs(GetDataAsExtended())); return;
        case bftCurrency: SetDataAsCurrency(std::fabs(GetDataAsCurrency())); return;
        default: NotNumeric(11651, "*");
    }
}

void TACRVariant::SignData() {
    if (GetIsNull()) return;
    // The difference of the two comparisons gives -1, 0 or 1: for -7 it is 0 - 1 = -1. For NaN
    // both are false and the result is 0. The cast back to the operand's type lets the value keep
    // its storage type.
    auto sign = [](auto v) { return static_cast<decltype(v)>((v > 0) - (v < 0)); };
    switch (dataType_) {
        case bftSignedInt8: SetDataAsSignedInt8(sign(GetDataAsSignedInt8())); return;
        case bftSignedInt16: SetDataAsSignedInt16(sign(GetDataAsSignedInt16())); return;
        case bftSignedInt32: SetDataAsSignedInt32(sign(GetDataAsSignedInt32())); return;
        case bftSignedInt64: SetDataAsSignedInt64(sign(GetDataAsSignedInt64())); return;
        case bftUnsignedInt8: SetDataAsUnsignedInt8(sign(GetDataAsUnsignedInt8())); return;
        case bftUnsignedInt16: SetDataAsUnsignedInt16(sign(GetDataAsUnsignedInt16())); return;
        case bftUnsignedInt32: SetDataAsUnsignedInt32(sign(GetDataAsUnsignedInt32())); return;
        case bftSingle: SetDataAsSingle(sign(GetDataAsSingle())); return;
        case bftDouble: SetDataAsDouble(sign(GetDataAsDouble())); return;
        case bftExtended: SetDataAsExtended(sign(GetDataAsExtended())); return;
        case bftCurrency: SetDataAsCurrency(sign(GetDataAsCurrency())); return;
        default: NotNumeric(11652, "*");
    }
}

void TACRVariant::CeilingData() {
    // The null result keeps the type the value had; only a calculated result turns into
    // bftSignedInt32.
    if (GetIsNull() || !IsNumericDataType()) {
        SetNull();
        return;
    }
    // An integer has no fraction to round, so only its type changes; the cast does the conversion
    // to 32 bits.
    if (IsIntegerDataType()) {
        Cast(bftSignedInt32);
        return;
    }
    // The result is worked out before Clear, which discards the operand; if it does not fit, the
    // value is still as it was. -2.5 gives -2 here and -3 in FloorData.
    const std::int32_t r = ToInt32(std::ceil(GetDataAsExtended()));
    // The type has to be changed first: a value of a fixed type converts whatever a setter stores,
    // so the number would otherwise go back into the old type.
    Clear(bftSignedInt32);
    SetDataAsSignedInt32(r);
}

void TACRVariant::FloorData() {
    if (GetIsNull() || !IsNumericDataType()) {
        SetNull();
        return;
    }
    // The same steps as in CeilingData, with rounding toward minus infinity.
    if (IsIntegerDataType()) {
        Cast(bftSignedInt32);
        return;
    }
    const std::int32_t r = ToInt32(std::floor(GetDataAsExtended()));
    Clear(bftSignedInt32);
    SetDataAsSignedInt32(r);
}

// ---- MOD, POWER, RANDOM, ROUND, TRUNCATE ----

void TACRVariant::ModData(TACRVariant& right) {
    if (GetIsNull() || !IsNumericDataType() || !right.IsNumericDataType()) {
        SetNull();
        return;
    }
    Cast(bftSignedInt64);
    right.Cast(bftSignedInt64);
    const std::int64_t a = GetDataAsSignedInt64(), b = right.GetDataAsSignedInt64();
    if (b == 0) DivByZero();
    // The remainder itself would be 0, but C++ leaves it undefined when the quotient does not fit,
    // as it does for the smallest number divided by -1.
    if (a == INT64_MIN && b == -1) IntOverflow();
    // The remainder takes the sign of the left operand: -7 MOD 3 is -1 and 7 MOD -3 is 1.
    SetDataAsSignedInt64(a % b);
}

void TACRVariant::PowerData(TACRVariant& right) {
    if (GetIsNull() || !IsNumericDataType() || !right.IsNumericDataType()) {
        SetNull();
        return;
    }
    // The choice is made before either cast, from the original types; after the casts to
    // bftExtended the integer case could no longer be recognised.
    if (IsIntegerDataType() && right.IsIntegerDataType()) {
        Cast(bftSignedInt64);
        right.Cast(bftSignedInt64);
        const long double r = Power(static_cast<long double>(GetDataAsSignedInt64()),
                                    static_cast<long double>(right.GetDataAsSignedInt64()));
        // The power is calculated in floating point and cut back to an integer: 2 to the power 10
        // gives 1024, 2 to the power -1 gives 0.5 and so 0. A result outside 64 bits, such as 2 to
        // the power 63, raises EInvalidOp.
        SetDataAsSignedInt64(TruncToInt64(r));
        return;
    }
    Cast(bftExtended);
    right.Cast(bftExtended);
    SetDataAsExtended(Power(GetDataAsExtended(), right.GetDataAsExtended()));
}

void TACRVariant::RandomData(TACRVariant* range) {
    if (!range) {
        Clear(bftExtended);
        // 53 random bits scaled below 1, so 1 itself can never come out.
        SetDataAsExtended(static_cast<long double>(Generator()() >> 11) * 0x1.0p-53L);
        return;
    }
    // The range is cast and read before this value is cleared, so a failed cast leaves this value
    // untouched, and the call also works when `range` is this value itself.
    range->Cast(bftSignedInt32);
    const std::int32_t n = range->GetDataAsSignedInt32();
    Clear(bftSignedInt32);
    // The distribution includes its upper bound, hence n - 1: a range of 6 gives 0 to 5. It also
    // requires the lower bound not to exceed the upper one, which is why n below 1 bypasses it.
    SetDataAsSignedInt32(n > 0 ? std::uniform_int_distribution<std::int32_t>(0, n - 1)(Generator()) : 0);
}

namespace {

// The digits operand of ROUND and TRUNCATE: cast in place to bftSignedInt64, within the
// int32 range; the scale 10^n as int32 (n <= 0 gives 1; n of 10 or more overflows) and the
// half unit 0.5 / 10^n.
struct Digits {
    // These defaults are the result for zero digits. A negative count does not enter the loop in
    // ReadDigits, so it works like 0.
    std::int32_t scale = 1;
    long double half = 0.5L;
};

Digits ReadDigits(TACRVariant& digits) {
    if (digits.GetDataType() != bftSignedInt64) digits.Cast(bftSignedInt64);
    const std::int64_t n = digits.GetDataAsSignedInt64();
    if (n < INT32_MIN || n > INT32_MAX) RangeError();
    Digits d;
    // Both fields move one decimal place per step: for n = 2 the scale goes 1, 10, 100 and the
    // half unit 0.5, 0.05, 0.005.
    for (std::int64_t i = 0; i < n; ++i) {
        d.half /= 10;
        // Testing before multiplying avoids signed overflow. After nine steps the scale is
        // 1000000000, above 2147483647 / 10, so the tenth step raises; a huge n therefore ends the
        // loop there as well.
        if (d.scale > INT32_MAX / 10) IntOverflow();
        d.scale *= 10;
    }
    return d;
}

}  // namespace

void TACRVariant::RoundData(TACRVariant* digits) {
    // A null value also takes this path, with or without digits, and reading it as an extended
    // number raises 30016.
    if (!digits || GetIsNull()) {
        Cast(bftExtended);
        // In the default rounding mode ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
        // This differs from the path with digits, where 2.5 at 0 digits gives 3.
        const long double r = std::nearbyint(GetDataAsExtended());
        Clear(bftSignedInt64);
        // The range check runs after Clear, so a number too large for 64 bits leaves a null
        // bftSignedInt64 behind the exception.
        SetDataAsSignedInt64(TruncToInt64(r));
        return;
    }
    Cast(bftExtended);
    const Digits d = ReadDigits(*digits);
    // The sign is set aside and put back at the end. For -1.27 with one digit, 1.27 + 0.05 = 1.32,
    // times 10 is 13.2, cut to 13, divided by 10 is 1.3, and the result is -1.3. The scaled number
    // must fit in 64 bits, so 10^10 with nine digits raises EInvalidOp.
    const long double x = GetDataAsExtended();
    // Half away from zero on both sides of zero.
    const long double magnitude = static_cast<long double>(TruncToInt64((std::fabs(x) + d.half) * d.scale)) / d.scale;
    SetDataAsExtended(x < 0 ? -magnitude : magnitude);
}

void TACRVariant::TruncateData(TACRVariant* digits) {
    if (!digits || GetIsNull()) {
        Cast(bftExtended);
        // Converted before Clear, so unlike in RoundData a number out of range leaves the value as
        // bftExtended with its content.
        const std::int64_t r = TruncToInt64(GetDataAsExtended());
        Clear(bftSignedInt64);
        SetDataAsSignedInt64(r);
        return;
    }
    Cast(bftExtended);
    const Digits d = ReadDigits(*digits);
    // The half unit is not used here: -1.27 with one digit becomes -12.7, is cut to -12 and gives
    // -1.2. The scaled number has the same 64-bit limit as in RoundData.
    SetDataAsExtended(static_cast<long double>(TruncToInt64(GetDataAsExtended() * d.scale)) / d.scale);
}

// ---- Bitwise operations ----

namespace {

enum class Bitwise { And, Or, Xor };

// Operands of 8 and 16 bits are promoted to int by the operators, so the result is cast back to T;
// no bits are lost by that.
template <class T>
T Combine(Bitwise op, T a, T b) {
    switch (op) {
        case Bitwise::And: return static_cast<T>(a & b);
        case Bitwise::Or: return static_cast<T>(a | b);
        case Bitwise::Xor: return static_cast<T>(a ^ b);
    }
    return a;
}

// Logical values are combined as truths and not as words, because any word other than 0 is true: 1
// and 2 are both true, yet their bitwise AND is 0.
bool CombineTruth(Bitwise op, bool a, bool b) {
    switch (op) {
        case Bitwise::And: return a && b;
        case Bitwise::Or: return a || b;
        case Bitwise::Xor: return a != b;
    }
    return a;
}

// The codes are not consecutive, as 11647 to 11649 belong to NotData and the two shifts, so they
// cannot be derived from the enumerator as OperatorError does.
std::int32_t BitwiseError(Bitwise op) {
    switch (op) {
        case Bitwise::And: return 11645;
        case Bitwise::Or: return 11646;
        case Bitwise::Xor: return 11650;
    }
    return 0;
}

// A shifted 8- or 16-bit value, computed in 32 bits and range-checked into T.
template <class T>
T ShiftSmall(T value, T count, bool left) {
    // The value is widened with its sign and then shifted as unsigned bits, so zeros come in from
    // the left. A signed 8-bit -1 shifted right by 1 becomes 7FFFFFFF, which no longer fits and
    // raises ERangeError.
    const auto wide = static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
    // Shifting a 32-bit number by 32 or more is undefined, so only the low five bits of the count
    // are used: 33 shifts by 1, and -1 by 31.
    const std::uint32_t n = static_cast<std::uint32_t>(count) & 31u;
    const std::uint32_t r = left ? wide << n : wide >> n;
    // For a signed T the bits are read back as a signed number, so -1 shifted left by 1 is -2 and
    // fits. 64 shifted left by 1 is 128, which a signed 8-bit type refuses and an unsigned one
    // accepts.
    const std::int64_t asType = std::is_signed_v<T> ? static_cast<std::int64_t>(static_cast<std::int32_t>(r))
                                                    : static_cast<std::int64_t>(r);
    if (asType < std::numeric_limits<T>::min() || asType > std::numeric_limits<T>::max()) RangeError();
    return static_cast<T>(asType);
}

// Unlike ShiftSmall this has no range check: bits pushed out on the left are lost. Going through
// unsigned bits makes the right shift fill with zeros, so -1 shifted right by 28 gives 15.
template <class T>
T Shift32(T value, T count, bool left) {
    const auto bits = static_cast<std::uint32_t>(value);
    const std::uint32_t n = static_cast<std::uint32_t>(count) & 31u;
    return static_cast<T>(left ? bits << n : bits >> n);
}

std::int64_t Shift64(std::int64_t value, std::int64_t count, bool left) {
    // Only the low byte counts: 256 shifts by 0 and leaves the value as it is, while 64 to 255
    // give 0, and so does -1, whose low byte is 255. The test is needed because C++ leaves shifts
    // of 64 or more undefined.
    const auto n = static_cast<std::uint8_t>(static_cast<std::uint64_t>(count) & 0xFFu);
    if (n >= 64) return 0;
    const auto bits = static_cast<std::uint64_t>(value);
    return static_cast<std::int64_t>(left ? bits << n : bits >> n);
}

}  // namespace

namespace {

// Common body of AndData, OrData and XorData. A null right operand clears the left one, releasing
// an owned buffer, where Arithmetic only sets the null marker. A null left operand stays null and
// keeps its type.
void CombineValues(TACRVariant& left, const TACRVariant& right, Bitwise op) {
    if (right.GetIsNull()) {
        left.Clear(left.GetDataType());
        return;
    }
    if (left.GetIsNull()) return;
    // The left operand is converted in place and the switch goes by its new type; the right one is
    // converted only as its getter reads it.
    left.Cast(GetCommonDataType(left.GetDataType(), right.GetDataType()));
    switch (left.GetDataType()) {
        case bftSignedInt8: left.SetDataAsSignedInt8(Combine(op, left.GetDataAsSignedInt8(), right.GetDataAsSignedInt8())); return;
        case bftSignedInt16: left.SetDataAsSignedInt16(Combine(op, left.GetDataAsSignedInt16(), right.GetDataAsSignedInt16())); return;
        case bftSignedInt32: left.SetDataAsSignedInt32(Combine(op, left.GetDataAsSignedInt32(), right.GetDataAsSignedInt32())); return;
        case bftSignedInt64: left.SetDataAsSignedInt64(Combine(op, left.GetDataAsSignedInt64(), right.GetDataAsSignedInt64())); return;
        case bftUnsignedInt8: left.SetDataAsUnsignedInt8(Combine(op, left.GetDataAsUnsignedInt8(), right.GetDataAsUnsignedInt8())); return;
        case bftUnsignedInt16:
            left.SetDataAsUnsignedInt16(Combine(op, left.GetDataAsUnsignedInt16(), right.GetDataAsUnsignedInt16()));
            return;
        case bftUnsignedInt32:
            left.SetDataAsUnsignedInt32(Combine(op, left.GetDataAsUnsignedInt32(), right.GetDataAsUnsignedInt32()));
            return;
        case bftLogical:
            left.SetDataAsBoolean(Truth(CombineTruth(op, left.GetDataAsBoolean() != 0, right.GetDataAsBoolean() != 0)));
            return;
        default: NotNumeric(BitwiseError(op), "*");
    }
}

// Common body of ShlData and ShrData, with the null handling of CombineValues. The common type of
// value and count decides which shift rule applies, and the count is read in that type as well.
// bftLogical has no case here, so it raises.
void ShiftValue(TACRVariant& left, const TACRVariant& right, bool toLeft) {
    if (right.GetIsNull()) {
        left.Clear(left.GetDataType());
        return;
    }
    if (left.GetIsNull()) return;
    left.Cast(GetCommonDataType(left.GetDataType(), right.GetDataType()));
    switch (left.GetDataType()) {
        case bftSignedInt8: left.SetDataAsSignedInt8(ShiftSmall(left.GetDataAsSignedInt8(), right.GetDataAsSignedInt8(), toLeft)); return;
        case bftSignedInt16:
            left.SetDataAsSignedInt16(ShiftSmall(left.GetDataAsSignedInt16(), right.GetDataAsSignedInt16(), toLeft));
            return;
        case bftUnsignedInt8:
            left.SetDataAsUnsignedInt8(ShiftSmall(left.GetDataAsUnsignedInt8(), right.GetDataAsUnsignedInt8(), toLeft));
            return;
        case bftUnsignedInt16:
            left.SetDataAsUnsignedInt16(ShiftSmall(left.GetDataAsUnsignedInt16(), right.GetDataAsUnsignedInt16(), toLeft));
            return;
        case bftSignedInt32: left.SetDataAsSignedInt32(Shift32(left.GetDataAsSignedInt32(), right.GetDataAsSignedInt32(), toLeft)); return;
        case bftUnsignedInt32:
            left.SetDataAsUnsignedInt32(Shift32(left.GetDataAsUnsignedInt32(), right.GetDataAsUnsignedInt32(), toLeft));
            return;
        case bftSignedInt64: left.SetDataAsSignedInt64(Shift64(left.GetDataAsSignedInt64(), right.GetDataAsSignedInt64(), toLeft)); return;
        default: NotNumeric(toLeft ? 11648 : 11649, "*");
    }
}

}  // namespace

void TACRVariant::AndData(const TACRVariant& right) { CombineValues(*this, right, Bitwise::And); }
void TACRVariant::OrData(const TACRVariant& right) { CombineValues(*this, right, Bitwise::Or); }
void TACRVariant::XorData(const TACRVariant& right) { CombineValues(*this, right, Bitwise::Xor); }
void TACRVariant::ShlData(const TACRVariant& right) { ShiftValue(*this, right, true); }
void TACRVariant::ShrData(const TACRVariant& right) { ShiftValue(*this, right, false); }

// The complement of a narrow integer is formed as an int and cast back, so an unsigned 8-bit 5
// gives 250 and a signed one -6. A logical value is negated as a truth, since the complement of
// the word 1 would still be a true word.
void TACRVariant::NotData() {
    if (GetIsNull()) return;
    switch (dataType_) {
        case bftSignedInt8: SetDataAsSignedInt8(static_cast<std::int8_t>(~GetDataAsSignedInt8())); return;
        case bftSignedInt16: SetDataAsSignedInt16(static_cast<std::int16_t>(~GetDataAsSignedInt16())); return;
        case bftSignedInt32: SetDataAsSignedInt32(~GetDataAsSignedInt32()); return;
        case bftSignedInt64: SetDataAsSignedInt64(~GetDataAsSignedInt64()); return;
        case bftUnsignedInt8: SetDataAsUnsignedInt8(static_cast<std::uint8_t>(~GetDataAsUnsignedInt8())); return;
        case bftUnsignedInt16: SetDataAsUnsignedInt16(static_cast<std::uint16_t>(~GetDataAsUnsignedInt16())); return;
        case bftUnsignedInt32: SetDataAsUnsignedInt32(~GetDataAsUnsignedInt32()); return;
        case bftLogical: SetDataAsBoolean(Truth(GetDataAsBoolean() == 0)); return;
        default: NotNumeric(11647, "*");
    }
}

// ---- HEX ----

void TACRVariant::HexData(TACRHexStringFormat format) {
    // A null value keeps its type here; it does not become a bftChar.
    if (GetIsNull()) return;
    if (!IsStringDataType() && !IsIntegerDataType()) {
        Clear(bftChar);
        return;
    }
    std::string text = format == ahexfDollar ? "$" : (format == ahexfCStyle ? "0x" : "");
    // The wide test must come before the general text test, which would otherwise send the text
    // through the one-byte getter.
    if (IsWideStringDataType()) {
        const std::u16string wide = GetDataAsWideString();
        // Each 16-bit character is laid out as two bytes, low byte first, whatever the byte order
        // of the machine: the wide text "A" gives 4100, where the one-byte text gives 41.
        std::string bytes(wide.size() * 2, '\0');
        for (std::size_t i = 0; i < wide.size(); ++i) {
            bytes[2 * i] = static_cast<char>(wide[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<char>(wide[i] >> 8);
        }
        text += StrToFormat(bytes, fmtHEX);
    } else if (IsStringDataType()) {
        text += StrToFormat(GetDataAsString(), fmtHEX);
    } else {
        switch (dataType_) {
            case bftSignedInt8:
            case bftSignedInt16:
            case bftSignedInt32: {
                // Widened to 32 bits with their sign: -1 gives FFFFFFFF whatever the width.
                const int digits = dataType_ == bftSignedInt8 ? 2 : (dataType_ == bftSignedInt16 ? 4 : 8);
                // The digit count is a minimum width: an 8-bit 10 gives 0A. Negative numbers need
                // all eight digits after the widening and are not cut down to the width of their
                // type.
                text += vcl::IntToHex(static_cast<std::uint32_t>(GetDataAsSignedInt32()), digits);
                break;
            }
            case bftUnsignedInt8: text += vcl::IntToHex(GetDataAsUnsignedInt8(), 2); break;
            case bftUnsignedInt16: text += vcl::IntToHex(GetDataAsUnsignedInt16(), 4); break;
            case bftUnsignedInt32: text += vcl::IntToHex(GetDataAsUnsignedInt32(), 8); break;
            // The remaining integer types are read as 64-bit numbers and written with 16 digits.
            default: text += vcl::IntToHex(GetDataAsSignedInt64(), 16); break;
        }
    }
    if (format == ahexfCStyle) text = os::LowerCase(text);
    // The text is complete before the old content is dropped, and the type is changed before
    // storing: a value still of an integer type would convert the text back into a number.
    Clear(bftChar);
    SetDataAsString(text);
}

// ---- Comparison ----

TACRCompareResult TACRVariant::Compare(const TACRVariant& right, bool returnNullResults, bool caseInsensitive,
                                       bool partial) const {
    const bool leftNull = GetIsNull(), rightNull = right.GetIsNull();
    TACRCompareResult result;
    // A BLOB operand against plain text takes a special path, since BLOB data has no terminator
    // within its size. The test for not being a BLOB leaves two BLOB values to the general
    // comparison, and so do null operands, whose markers are needed there.
    if (!leftNull && !rightNull && right.IsBlobDataType() && IsStringDataType() && !IsBlobDataType()) {
        // The method must run on the BLOB operand, here the right one. Passing true for `reversed`
        // keeps this value on the left of the comparison, so the result needs no turning round.
        result = right.CompareMemoAndAnsiString(true, *this, caseInsensitive, partial);
    } else if (!leftNull && !rightNull && IsBlobDataType() && right.IsStringDataType() && !right.IsBlobDataType()) {
        result = CompareMemoAndAnsiString(false, right, caseInsensitive, partial);
    } else {
        // The length limit is -1 for a full comparison. StrLen also gives -1 for types without
        // text, so `partial` sets no limit for those.
        result = CompareValueBuffers(data_, right.data_, dataType_, right.dataType_, leftNull, rightNull,
                                     partial ? right.StrLen() : -1, caseInsensitive, 0, dataSize_, right.dataSize_);
    }
    // The folding gives nulls a place in an ordering: null is lower than any value, and two nulls
    // are equal.
    if (!returnNullResults) {
        if (result == cmprLeftNull) return cmprLower;
        if (result == cmprRightNull) return cmprGreater;
        if (result == cmprBothNull) return cmprEqual;
    }
    return result;
}

TACRCompareResult TACRVariant::CompareMemoAndAnsiString(bool reversed, const TACRVariant& text, bool caseInsensitive,
                                                        bool partial) const {
    // The copy needs a zero of the same width as the characters of `text`: two bytes for wide
    // text, otherwise one.
    const std::int32_t terminator = text.IsWideStringDataType() ? 2 : 1;
    // The destructor releases the copy on both return paths and also when the comparison throws.
    struct Block {
        void* data;
        ~Block() { MemoryManager.FreeAndNilMem(data); }
    } memo{MemoryManager.AllocMem(static_cast<std::int64_t>(dataSize_) + terminator)};
    // Nothing here writes the bytes after the copied data, so the terminator depends on AllocMem
    // handing out zero-filled memory. A value without data is compared as an empty text.
    if (data_ && dataSize_ > 0) std::memcpy(memo.data, data_, static_cast<std::size_t>(dataSize_));
    // The size passed on includes the terminator, so 5 bytes of BLOB data against one-byte text
    // count as 6.
    const std::int32_t memoSize = dataSize_ + terminator;
    const TACRBaseFieldType type = text.GetDataType();
    const std::int32_t length = partial ? text.StrLen() : -1;
    // Both sides are given the type of `text`, so the BLOB bytes are read as that kind of text
    // without conversion. Only the order of the operands differs between the two calls; the length
    // limit comes from `text` in both.
    if (reversed)
        return CompareValueBuffers(text.data_, memo.data, type, type, text.GetIsNull(), GetIsNull(), length,
                                   caseInsensitive, 0, text.dataSize_, memoSize);
    return CompareValueBuffers(memo.data, text.data_, type, type, GetIsNull(), text.GetIsNull(), length,
                               caseInsensitive, 0, memoSize, text.dataSize_);
}
