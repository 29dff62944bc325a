// The engine's one run-time value: a field value, expression result, parameter or key part,
// carrying its storage type, a null state and the bytes of the value in the engine's
// in-memory form (see VODTypeConvert.h): texts zero-terminated (one byte or one 16-bit
// zero), logical values as 2 bytes, extended numbers as 10 bytes, BLOB data as raw bytes
// in a block with room for two zero bytes after them that the data size does not count.
//
// Ownership. The data buffer is a block of the engine allocator. A value owns it unless it
// is borrowed (from another value or from the caller); a borrowed buffer is never written
// into, resized or released. A value releases only what it owns, and while an encrypted
// database is in use (VOD_ENCRYPTED_DB_USED) it zero-fills the buffer first. Storing a new
// content either writes into an owned buffer of the same fixed-size type or clears the
// value and takes a new buffer.
//
// A value is null when its null marker is set or it has no buffer; an empty text is stored
// as no buffer. A value of a fixed type (neither bftUnknown nor a BLOB type) keeps that type
// whatever typed setter stores into it: the setter's value is converted.
//
// The operations of SQL expressions (arithmetic, numeric and bitwise functions, HEX,
// comparison) work in place: the value is the left operand and receives the result.
//
// A value belongs to one thread at a time; one that borrows another's buffer must not
// outlive that owner.
#pragma once

#include <cstdint>
#include <string>

#include "DateTime.h"
#include "Streams.h"
#include "VODTypeConvert.h"
#include "VODTypes.h"
#include "Variants.h"

// The prefix of HexData's text: none, "$", or "0x" with lower-case digits.
enum TACRHexStringFormat : std::uint8_t {
    ahexfDefault = 0,
    ahexfDollar = 1,
    ahexfCStyle = 2,
};

class TACRVariant {
public:
    // A null value of `type` without a buffer.
    explicit TACRVariant(TACRBaseFieldType type = bftUnknown);
    virtual ~TACRVariant();
    TACRVariant(const TACRVariant&) = delete;
    TACRVariant& operator=(const TACRVariant&) = delete;

    // ---- State ----

    TACRBaseFieldType GetDataType() const { return dataType_; }
    std::int32_t GetDataSize() const { return dataSize_; }
    // The data buffer, or null. Owned by this value unless IsBorrowed.
    const void* GetDataBuffer() const { return data_; }
    bool IsBorrowed() const { return borrowed_; }

    // Releases an owned buffer (zero-filled first while VOD_ENCRYPTED_DB_USED is set), then
    // leaves a null value of `type` with no buffer.
    void Clear(TACRBaseFieldType type);
    // Sets the null marker; type and buffer stay.
    void SetNull() { null_ = true; }
    // A null value of `type`, as Clear leaves it, except that an owned buffer stays for the
    // next value copied in that needs a buffer of the same size (a borrowed one is let go).
    void ClearKeepingBuffer(TACRBaseFieldType type) {
        if (borrowed_) data_ = nullptr;
        borrowed_ = false;
        dataType_ = type;
        dataSize_ = 0;
        null_ = true;
    }
    // Null marker set, or no buffer.
    bool GetIsNull() const { return null_ || data_ == nullptr; }
    // Raises EACRException 30016 "Value is Null" for a null value.
    void CheckDataForNull() const;
    // n = 0 makes the value null. Otherwise the value gets an owned buffer of n bytes (a new
    // one, or its own resized; new bytes undefined) and is not null.
    void SetDataSize(std::int32_t n);
    // A null value only changes its type (clearing a buffer it has); a non-null value is
    // converted, and when that fails it is left null with the new type.
    void SetDataType(TACRBaseFieldType type);
    // Converts the value in place. A failed conversion raises 30051 or 30052 and leaves the
    // value unchanged.
    void Cast(TACRBaseFieldType type);
    // Makes this value equal to `source`: with `copy` into an owned buffer of its own
    // (BLOB data with its two trailing zero bytes), without it borrowing source's buffer.
    virtual void Assign(const TACRVariant& source, bool copy);
    // Sets `size` bytes of `type`: with `copy` into an owned buffer of exactly `size` bytes
    // (reusing an owned buffer of that size); without it pointing at `buffer`, which the
    // value then owns when `takeOwnership` (it must be a block of the engine allocator)
    // and borrows otherwise. The value is not null afterwards.
    void SetData(void* buffer, std::int32_t size, TACRBaseFieldType type, bool copy, bool takeOwnership);
    // Hands a block of the engine allocator to the value, which owns it from now on. No
    // buffer or a size <= 0 clears the value to its own type (releasing the block). An owned
    // previous buffer is released.
    void InternalSetBuffer(void* buffer, std::int32_t size);
    // False for a null value; otherwise copies the data (at most `count` bytes when count
    // is not -1) to `address`.
    bool CopyDataToAddress(void* address, std::int32_t count) const;

    // The general setter: `value` points at a std::string for bftChar, bftVarchar, bftBlob
    // and bftClob, at a std::u16string for the wide text types, and at a value of the
    // type's in-memory form otherwise. A value of a fixed type converts the given value
    // into its own type (and is left null with its type when that fails, which raises).
    void SetDataValue(const void* value, TACRBaseFieldType type);
    // The general getter, into a destination of the same kinds as SetDataValue's value.
    // Raises 30016 for a null value, and the conversion's error when the value has to be
    // converted into `type`.
    void GetDataValue(void* dest, TACRBaseFieldType type) const;
    // Releases an owned buffer and stores `value` (of `sourceType`, as for SetDataValue)
    // converted into the value's own type.
    void CastAndSetData(const void* value, TACRBaseFieldType sourceType);
    // Converts the data into `type` and stores it in `dest` (as for GetDataValue).
    void CastResultToType(TACRBaseFieldType type, void* dest) const;

    bool IsNumericDataType() const;
    bool IsIntegerDataType() const;
    bool IsStringDataType() const;
    bool IsWideStringDataType() const;
    bool IsBlobDataType() const;
    bool IsDateTimeDataType() const;

    // Characters of a text value up to its terminator; the data size of a BLOB value; -1
    // for a null text and for every other type.
    std::int32_t StrLen() const;
    // VOD_NULL_HASH for a null value, else the engine's CRC-32 from VOD_FIELD_HASH_BASE over
    // the data (texts without their terminator).
    std::uint32_t GetBinaryHash() const;
    // The bytes GetBinaryHash reads: texts without their terminator; 0 for a null value.
    std::int32_t GetBinaryLength() const;

    // The stored form: type byte, null marker (255 null, 0 not), and when not null the
    // int32 data size and the data. Each item raises its own native code when it cannot
    // be moved: writing 10179-10182, reading 10183-10186. A damaged form (unknown type, a
    // size below 1, beyond the bytes left or not that of the type, a text without its
    // terminator) is refused with the code of the item read; the value is then null with
    // the type read, or unchanged when the type itself could not be read.
    virtual void LoadFromStream(vcl::TStream& stream);
    virtual void SaveToStream(vcl::TStream& stream) const;

    // ---- Typed accessors ----
    // Setters store through SetDataValue; getters read through GetDataValue and raise 30016
    // on a null value, except the two text getters, which give an empty text.

    void SetDataAsSignedInt8(std::int8_t value);
    void SetDataAsSignedInt16(std::int16_t value);
    void SetDataAsSignedInt32(std::int32_t value);
    void SetDataAsSignedInt64(std::int64_t value);
    void SetDataAsUnsignedInt8(std::uint8_t value);
    void SetDataAsUnsignedInt16(std::uint16_t value);
    void SetDataAsUnsignedInt32(std::uint32_t value);
    void SetDataAsString(const std::string& value);
    void SetDataAsWideString(const std::u16string& value);
    void SetDataAsSingle(float value);
    void SetDataAsDouble(double value);
    void SetDataAsExtended(long double value);
    void SetDataAsVODDate(std::int32_t value);
    void SetDataAsVODTime(std::int32_t value);
    void SetDataAsVODDateTime(const TACRDateTime& value);
    // Stores the word as given (0 false).
    void SetDataAsBoolean(std::uint16_t value);
    void SetDataAsCurrency(double value);
    void SetDataAsTDate(vcl::TDateTime value);
    void SetDataAsTTime(vcl::TDateTime value);
    void SetDataAsTDateTime(vcl::TDateTime value);

    std::int8_t GetDataAsSignedInt8() const;
    std::int16_t GetDataAsSignedInt16() const;
    std::int32_t GetDataAsSignedInt32() const;
    std::int64_t GetDataAsSignedInt64() const;
    std::uint8_t GetDataAsUnsignedInt8() const;
    std::uint16_t GetDataAsUnsignedInt16() const;
    std::uint32_t GetDataAsUnsignedInt32() const;
    std::string GetDataAsString() const;
    std::u16string GetDataAsWideString() const;
    float GetDataAsSingle() const;
    double GetDataAsDouble() const;
    long double GetDataAsExtended() const;
    std::int32_t GetDataAsVODDate() const;
    std::int32_t GetDataAsVODTime() const;
    TACRDateTime GetDataAsVODDateTime() const;
    std::uint16_t GetDataAsBoolean() const;
    double GetDataAsCurrency() const;
    vcl::TDateTime GetDataAsTDate() const;
    vcl::TDateTime GetDataAsTTime() const;
    vcl::TDateTime GetDataAsTDateTime() const;

    // Stores a class-library Variant by its type code (null, the integer, float, currency,
    // date, text and boolean codes; an array of bytes becomes bftBytes). Any other code
    // raises 30113 "Unsupported Variant Type %s" with the code.
    void SetDataAsVariant(const vcl::Variant& value);
    // The value as a class-library Variant by its storage type. A non-null value of a type
    // without a Variant form raises 30114; a null number, date or logical raises 30016.
    vcl::Variant GetDataAsVariant() const;

    // ---- Operations of SQL expressions (the value is the left operand and the result) ----
    // Binary operations bring the value to the common type of both operands (Cast) and
    // read `right` in that type without changing it, unless an operation says otherwise.
    // 8- and 16-bit integer results outside their type raise vcl::ERangeError; 32- and
    // 64-bit results wrap unless an operation says otherwise. Floating-point overflow,
    // invalid operations and division by zero raise vcl::EOverflow, vcl::EInvalidOp and
    // vcl::EZeroDivide. After a failure the value holds whatever the operation had reached.

    // Sum; with a text operand the texts joined (stored back into this value's type). A
    // null right operand makes the value null; a null value takes a copy of `right`.
    // No arithmetic in the common type: 30124.
    void Add(const TACRVariant& right);
    // Difference, product, quotient (integers truncated toward zero). A null right operand
    // makes the value null; a null value stays null. No arithmetic: 30125, 30126, 30127.
    // Division reports every failure but an EACRException as 30128 "Division error: %s".
    void Sub(const TACRVariant& right);
    void Mul(const TACRVariant& right);
    void Division(const TACRVariant& right);
    // Negation (logical NOT for bftLogical). A negative unsigned result is stored in the
    // unsigned type's bits; a value whose negation does not fit raises ERangeError or
    // EIntOverflow. Other types: 30123.
    void InvertValue();
    void AbsData();   // 11651 for a non-numeric type
    void SignData();  // 11652 for a non-numeric type
    // The value rounded up or down into bftSignedInt32; a null or non-numeric value
    // becomes null.
    void CeilingData();
    void FloorData();
    // L MOD R in bftSignedInt64 (both operands are cast in place); the sign of L.
    void ModData(TACRVariant& right);
    // L to the power R: in bftSignedInt64 for two integers (truncated), else in bftExtended.
    // Both operands are cast in place.
    void PowerData(TACRVariant& right);
    // A pseudo-random bftExtended in [0, 1) without `range`, else a bftSignedInt32 in
    // [0, range) (0 for a range below 1); `range` is cast in place to bftSignedInt32.
    void RandomData(TACRVariant* range = nullptr);
    // Without `digits`: to the nearest integer (ties to even) as bftSignedInt64. With
    // `digits` n: half away from zero at n decimals, as bftExtended; n of 10 or more raises
    // EIntOverflow. A null value or digits operand raises 30016.
    void RoundData(TACRVariant* digits = nullptr);
    // As RoundData, truncating toward zero.
    void TruncateData(TACRVariant* digits = nullptr);
    // Bitwise within an integer type, logical for bftLogical; a null right operand clears
    // the value to its type. Other types: 11645, 11646, 11650.
    void AndData(const TACRVariant& right);
    void OrData(const TACRVariant& right);
    void XorData(const TACRVariant& right);
    void NotData();  // 11647 for a type other than integers and bftLogical
    // Shifts of an integer by `right` read in the value's type. 8- and 16-bit values shift
    // as 32-bit numbers and must fit their type afterwards; 32-bit values shift by the count
    // modulo 32; 64-bit values by the count's low byte (64 and more give 0). Right shifts
    // are logical. Other types: 11648, 11649.
    void ShlData(const TACRVariant& right);
    void ShrData(const TACRVariant& right);
    // Text or integer as upper-case hexadecimal text of type bftChar (with the format's
    // prefix; lower case for ahexfCStyle); any other non-null value becomes a null bftChar.
    void HexData(TACRHexStringFormat format);
    // Orders this value against `right` (see CompareValueBuffers). `partial` compares only
    // as many characters as `right` has. Without `returnNullResults` the null results fold
    // into lower, greater and equal.
    TACRCompareResult Compare(const TACRVariant& right, bool returnNullResults, bool caseInsensitive,
                              bool partial) const;
    // This BLOB value's data compared as text of the type of `text` (this first, or `text`
    // first when `reversed`).
    TACRCompareResult CompareMemoAndAnsiString(bool reversed, const TACRVariant& text, bool caseInsensitive,
                                               bool partial) const;

private:
    // Releases an owned buffer, wiping it first while an encrypted database is in use.
    void ReleaseBuffer();
    // Reads the value as `type` through GetDataValue.
    template <class T>
    T ReadAs(TACRBaseFieldType type) const;
    // Steps shared by Add, Sub, Mul and Division (`operation` numbers them in that order):
    // null operands, the cast to the common type, the arithmetic by type.
    void Arithmetic(const TACRVariant& right, int operation);

    TACRBaseFieldType dataType_;
    std::int32_t dataSize_ = 0;
    void* data_ = nullptr;
    bool borrowed_ = false;
    bool null_ = true;
};
