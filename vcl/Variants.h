// The class library's Variant, in our own layer: one value of a type chosen at run time,
// named by the class library's type codes (varEmpty, varNull, varSmallint ... varString,
// varArray). Datasets hand field values, look-up results and parameters around as
// Variants; an array Variant carries the values of a multi-field look-up.
//
// Conversions follow the class library's rules: Empty reads as 0, "" or False; Null
// cannot be read as any other type (EVariantTypeCastError "Could not convert variant of
// type (Null) into type (Integer)"); a Boolean is -1 (True) or 0 as a number and "True" or
// "False" as text; numbers and dates go through text in the process-wide format settings;
// a float becomes an integer by rounding half to even, and a value that does not fit the
// target raises EVariantOverflowError.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "DateTime.h"
#include "SysUtils.h"

namespace vcl {

VCL_DECLARE_EXCEPTION(EVariantError, Exception)
VCL_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError)
VCL_DECLARE_EXCEPTION(EVariantOverflowError, EVariantError)
VCL_DECLARE_EXCEPTION(EVariantBadIndexError, EVariantError)

using TVarType = std::uint16_t;
constexpr TVarType varEmpty = 0x0000;
constexpr TVarType varNull = 0x0001;
constexpr TVarType varSmallint = 0x0002;
constexpr TVarType varInteger = 0x0003;
constexpr TVarType varSingle = 0x0004;
constexpr TVarType varDouble = 0x0005;
constexpr TVarType varCurrency = 0x0006;
constexpr TVarType varDate = 0x0007;
constexpr TVarType varOleStr = 0x0008;
constexpr TVarType varBoolean = 0x000B;
constexpr TVarType varVariant = 0x000C;
constexpr TVarType varShortInt = 0x0010;
constexpr TVarType varByte = 0x0011;
constexpr TVarType varWord = 0x0012;
constexpr TVarType varLongWord = 0x0013;
constexpr TVarType varInt64 = 0x0014;
constexpr TVarType varString = 0x0100;
constexpr TVarType varArray = 0x2000;
constexpr TVarType varTypeMask = 0x0FFF;

class Variant {
public:
    Variant() = default;
    Variant(int v) : type_(varInteger), int_(v) {}
    Variant(std::int64_t v) : type_(varInt64), int_(v) {}
    Variant(long long v) : type_(varInt64), int_(static_cast<std::int64_t>(v)) {}
    Variant(double v) : type_(varDouble), float_(v) {}
    Variant(bool v) : type_(varBoolean), int_(v ? 1 : 0) {}
    Variant(const char* v) : type_(varString), str_(v != nullptr ? v : "") {}
    Variant(std::string v) : type_(varString), str_(std::move(v)) {}
    Variant(std::u16string v) : type_(varOleStr), wide_(std::move(v)) {}

    static Variant Null();
    // A value of one of the integer codes (varSmallint, varInteger, varShortInt, varByte,
    // varWord, varLongWord, varInt64); the value must fit (EVariantOverflowError).
    static Variant OfInteger(std::int64_t value, TVarType type);
    static Variant OfFloat(double value, TVarType type);  // varSingle, varDouble, varCurrency
    static Variant OfDate(TDateTime value);
    // An array of the given values (type varArray | varVariant), low bound 0.
    static Variant Array(std::vector<Variant> items);

    // The value becomes one of the type named, in place: no temporary Variant is built, and
    // a text keeps its buffer when the new text fits (a parameter set for every execution of
    // a statement costs no allocation while its type and size stay).
    void SetInt32(int v) { Become(varInteger).int_ = v; }
    void SetInt64(std::int64_t v) { Become(varInt64).int_ = v; }
    void SetDouble(double v) { Become(varDouble).float_ = v; }
    void SetString(const std::string& v) { Become(varString).str_.assign(v); }
    // The text of a varString value without a copy; null for any other type.
    const std::string* StringValue() const { return type_ == varString ? &str_ : nullptr; }

    TVarType VarType() const { return type_; }
    bool IsNull() const { return type_ == varNull; }
    bool IsEmpty() const { return type_ == varEmpty; }
    bool IsArray() const { return (type_ & varArray) != 0; }
    bool IsNumeric() const;  // an integer, float or currency code (not Boolean, not date)

    // Conversions by the rules above.
    int AsInteger() const;
    std::int64_t AsInt64() const;
    double AsDouble() const;
    bool AsBoolean() const;
    std::string AsString() const;
    std::u16string AsWideString() const;
    TDateTime AsDateTime() const;

    // Array access: element count and elements; outside 0..count-1 EVariantBadIndexError
    // "Variant or safe array index out of bounds". A value that is not an array raises
    // EVariantError "Variant is not an array".
    int ArrayCount() const;
    const Variant& operator[](int Index) const;
    Variant& operator[](int Index);

    // Equality as the datasets compare key values: Null equals only Null, Empty only Empty;
    // numbers, Booleans and dates compare by value; text compares with text exactly, and
    // with a number after reading it as a number; arrays element by element.
    bool operator==(const Variant& other) const;
    bool operator!=(const Variant& other) const { return !(*this == other); }

private:
    // Drops what the old type held besides the scalar fields (text, array) and takes `type`.
    Variant& Become(TVarType type) {
        if (type_ == varString && type != varString) str_.clear();
        if (type_ == varOleStr) wide_.clear();
        if (array_) array_.reset();
        type_ = type;
        return *this;
    }
    [[noreturn]] void CastError(TVarType target) const;
    std::vector<Variant>& Items() const;

    TVarType type_ = varEmpty;
    std::int64_t int_ = 0;
    double float_ = 0;
    std::string str_;
    std::u16string wide_;
    std::shared_ptr<std::vector<Variant>> array_;
};

// The class library's name of a type code ("Integer", "String", "Null" ...).
std::string VarTypeAsText(TVarType type);
// The value converted to the type code (Null and Empty stay as they are when the target is
// not a concrete type); raises as the conversions above.
Variant VarAsType(const Variant& value, TVarType type);
Variant VarArrayOf(std::initializer_list<Variant> items);
inline bool VarIsNull(const Variant& v) { return v.IsNull(); }
inline bool VarIsEmpty(const Variant& v) { return v.IsEmpty(); }
inline bool VarIsArray(const Variant& v) { return v.IsArray(); }
// Text of a value; Null and Empty read as "".
std::string VarToStr(const Variant& v);

// Windows-1252 text to UTF-16 and back (a character Windows-1252 lacks becomes '?').
std::u16string AnsiToWide(const std::string& text);
std::string WideToAnsi(const std::u16string& text);

}  // namespace vcl
