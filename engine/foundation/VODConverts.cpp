#include "VODConverts.h"

#include <cfenv>
#include <cmath>
#include <cstring>

#include "Collation.h"
#include "SysUtils.h"
#include "VODChecksum.h"
#include "VODExcept.h"

namespace {

constexpr TSQLFieldType kSQLFieldTypes[] = {
    {"CHAR", aftChar, bftChar, vcl::ftFixedChar},
    {"FIXEDCHAR", aftChar, bftChar, vcl::ftFixedChar},
    {"STRING", aftString, bftVarchar, vcl::ftString},
    {"VARCHAR", aftString, bftVarchar, vcl::ftString},
    {"VARCHAR2", aftString, bftVarchar, vcl::ftString},
    {"WIDECHAR", aftWideChar, bftWideChar, vcl::ftWideString},
    {"FIXEDWIDECHAR", aftWideChar, bftWideChar, vcl::ftWideString},
    {"WIDESTRING", aftWideString, bftWideVarchar, vcl::ftWideString},
    {"WIDEVARCHAR", aftWideString, bftWideVarchar, vcl::ftWideString},
    {"SIGNEDINT16", aftSmallint, bftSignedInt16, vcl::ftSmallint},
    {"SMALLINT", aftSmallint, bftSignedInt16, vcl::ftSmallint},
    {"INTEGER", aftInteger, bftSignedInt32, vcl::ftInteger},
    {"SIGNEDINT32", aftInteger, bftSignedInt32, vcl::ftInteger},
    {"SIGNEDINT64", aftLargeint, bftSignedInt64, vcl::ftLargeint},
    {"LARGEINT", aftLargeint, bftSignedInt64, vcl::ftLargeint},
    {"INT64", aftLargeint, bftSignedInt64, vcl::ftLargeint},
    {"UNSIGNEDINT16", aftWord, bftUnsignedInt16, vcl::ftWord},
    {"WORD", aftWord, bftUnsignedInt16, vcl::ftWord},
    {"SIGNEDINT8", aftShortint, bftSignedInt8, vcl::ftInteger},
    {"SHORTINT", aftShortint, bftSignedInt8, vcl::ftInteger},
    {"UNSIGNEDINT8", aftByte, bftUnsignedInt8, vcl::ftWord},
    {"BYTE", aftByte, bftUnsignedInt8, vcl::ftWord},
    {"UNSIGNEDINT32", aftCardinal, bftUnsignedInt32, vcl::ftLargeint},
    {"CARDINAL", aftCardinal, bftUnsignedInt32, vcl::ftLargeint},
    {"AUTOINC", aftAutoInc, bftSignedInt32, vcl::ftAutoInc},
    {"AUTOINCSHORTINT", aftAutoIncShortint, bftSignedInt8, vcl::ftAutoInc},
    {"AUTOINCSMALLINT", aftAutoIncSmallint, bftSignedInt16, vcl::ftAutoInc},
    {"AUTOINCINTEGER", aftAutoIncInteger, bftSignedInt32, vcl::ftAutoInc},
    {"AUTOINCLARGEINT", aftAutoIncLargeint, bftSignedInt64, vcl::ftLargeint},
    {"AUTOINCBYTE", aftAutoIncByte, bftUnsignedInt8, vcl::ftAutoInc},
    {"AUTOINCWORD", aftAutoIncWord, bftUnsignedInt16, vcl::ftAutoInc},
    {"AUTOINCCARDINAL", aftAutoIncCardinal, bftUnsignedInt32, vcl::ftAutoInc},
    {"FLOAT", aftDouble, bftDouble, vcl::ftFloat},
    {"SINGLE", aftSingle, bftSingle, vcl::ftFloat},
    {"DOUBLE", aftDouble, bftDouble, vcl::ftFloat},
    {"EXTENDED", aftExtended, bftExtended, vcl::ftFloat},
    {"LOGICAL", aftBoolean, bftLogical, vcl::ftBoolean},
    {"BOOLEAN", aftBoolean, bftLogical, vcl::ftBoolean},
    {"BOOL", aftBoolean, bftLogical, vcl::ftBoolean},
    {"BIT", aftBoolean, bftLogical, vcl::ftBoolean},
    {"CURRENCY", aftCurrency, bftCurrency, vcl::ftCurrency},
    {"MONEY", aftCurrency, bftCurrency, vcl::ftCurrency},
    {"DATE", aftDate, bftDate, vcl::ftDate},
    {"TIME", aftTime, bftTime, vcl::ftTime},
    {"DATETIME", aftDateTime, bftDateTime, vcl::ftDateTime},
    {"TIMESTAMP", aftTimeStamp, bftDateTime, vcl::ftTimeStamp},
    {"BYTES", aftBytes, bftBytes, vcl::ftBytes},
    {"VARBYTES", aftVarBytes, bftVarBytes, vcl::ftVarBytes},
    {"BLOB", aftBlob, bftBlob, vcl::ftBlob},
    {"BLOB", aftBlob, bftBlob, vcl::ftParadoxOle},
    {"BLOB", aftBlob, bftBlob, vcl::ftTypedBinary},
    {"BLOB", aftBlob, bftBlob, vcl::ftDBaseOle},
    {"GRAPHIC", aftGraphic, bftBlob, vcl::ftGraphic},
    {"MEMO", aftMemo, bftClob, vcl::ftMemo},
    {"CLOB", aftMemo, bftClob, vcl::ftMemo},
    {"FORMATTEDMEMO", aftFormattedMemo, bftClob, vcl::ftFmtMemo},
    {"WIDEMEMO", aftWideMemo, bftWideClob, vcl::ftMemo},
    {"WIDECLOB", aftWideMemo, bftWideClob, vcl::ftMemo},
};
static_assert(std::size(kSQLFieldTypes) == 58);

template <class Row, class Key, class Get>
const Row* FirstRow(std::span<const Row> rows, Key key, Get get) {
    for (const Row& row : rows)
        if (get(row) == key) return &row;
    return nullptr;
}

}  // namespace

std::span<const TSQLFieldType> SQLFieldTypes() { return kSQLFieldTypes; }

TACRBaseFieldType AdvancedFieldTypeToBaseFieldType(TACRAdvancedFieldType type) {
    const auto* row = FirstRow(SQLFieldTypes(), type, [](const TSQLFieldType& r) { return r.AdvancedType; });
    return row ? row->BaseType : bftUnknown;
}

TACRAdvancedFieldType BaseFieldTypeToAdvancedFieldType(TACRBaseFieldType type) {
    const auto* row = FirstRow(SQLFieldTypes(), type, [](const TSQLFieldType& r) { return r.BaseType; });
    return row ? row->AdvancedType : aftUnknown;
}

vcl::TFieldType VODAdvFieldTypeToFieldType(TACRAdvancedFieldType type) {
    const auto* row = FirstRow(SQLFieldTypes(), type, [](const TSQLFieldType& r) { return r.AdvancedType; });
    return row ? row->FieldType : vcl::ftUnknown;
}

TACRAdvancedFieldType FieldTypeToVODAdvFieldType(vcl::TFieldType type) {
    const auto* row = FirstRow(SQLFieldTypes(), type, [](const TSQLFieldType& r) { return r.FieldType; });
    if (!row) throw EACRException(30289, ErrorGUnknownDataType, {vcl::IntToStr(static_cast<int>(type))});
    return row->AdvancedType;
}

std::string AftToStr(TACRAdvancedFieldType type) {
    const auto* row = FirstRow(SQLFieldTypes(), type, [](const TSQLFieldType& r) { return r.AdvancedType; });
    return row ? row->Name : "Unknown";
}

std::string BftToStr(TACRBaseFieldType type) {
    const auto* row = FirstRow(SQLFieldTypes(), type, [](const TSQLFieldType& r) { return r.BaseType; });
    return row ? row->Name : "Unknown";
}

bool IsBLOBFieldType(TACRBaseFieldType type) {
    return type == bftBlob || type == bftClob || type == bftWideClob;
}

bool IsBLOBFieldType(TACRAdvancedFieldType type) {
    return type == aftBlob || type == aftGraphic || type == aftMemo || type == aftFormattedMemo ||
           type == aftWideMemo;
}

bool IsVarcharFieldType(TACRBaseFieldType type) { return type == bftVarchar || type == bftWideVarchar; }

bool IsVarcharFieldType(TACRAdvancedFieldType type) { return type == aftString || type == aftWideString; }

bool IsStringFieldType(TACRBaseFieldType type) {
    return type == bftChar || type == bftWideChar || type == bftVarchar || type == bftWideVarchar ||
           type == bftClob || type == bftWideClob;
}

bool IsStringFieldType(TACRAdvancedFieldType type) {
    return type == aftChar || type == aftString || type == aftWideChar || type == aftWideString;
}

bool IsWideStringFieldType(TACRBaseFieldType type) {
    return type == bftWideChar || type == bftWideVarchar || type == bftWideClob;
}

bool IsWideStringFieldType(TACRAdvancedFieldType type) {
    return type == aftWideChar || type == aftWideString || type == aftWideMemo;
}

bool IsBytesFieldType(TACRBaseFieldType type) { return type == bftBytes || type == bftVarBytes; }

bool IsBytesFieldType(TACRAdvancedFieldType type) { return type == aftBytes || type == aftVarBytes; }

bool IsAutoincFieldType(TACRAdvancedFieldType type) {
    return type >= aftAutoInc && type <= aftAutoIncCardinal;
}

bool IsNumericFieldType(TACRBaseFieldType type) {
    return (type >= bftSignedInt8 && type <= bftExtended) || type == bftCurrency;
}

bool IsIntegerFieldType(TACRBaseFieldType type) {
    return type >= bftSignedInt8 && type <= bftUnsignedInt32;
}

bool IsDateTimeFieldType(TACRBaseFieldType type) {
    return type == bftDate || type == bftTime || type == bftDateTime;
}

bool IsConvertableFieldType(TACRAdvancedFieldType type) {
    return type >= aftChar && type <= aftTimeStamp;
}

// ---- Dates and times ---------------------------------------------------------------------

vcl::TDateTime VODDateToDate(std::int32_t date) {
    if (date == DATE_IS_NULL) return 0;
    return static_cast<vcl::TDateTime>(static_cast<std::int64_t>(date) - vcl::DateDelta);
}

std::int32_t DateToVODDate(vcl::TDateTime value) {
    const double days = std::trunc(value) + vcl::DateDelta;
    if (!(days >= INT32_MIN && days <= INT32_MAX)) throw vcl::ERangeError("Range check error");
    return static_cast<std::int32_t>(days);
}

vcl::TDateTime VODTimeToTime(std::int32_t time) {
    if (time == -1) return 0;
    double whole;
    return std::modf(static_cast<double>(time) / vcl::MSecsPerDay, &whole);
}

namespace {

// Milliseconds of `value`'s time of day (the absolute fraction), rounded to the nearest, a
// half to the even neighbour (the default rounding mode); may be a whole day.
std::int32_t RoundedMilliseconds(vcl::TDateTime value) {
    double whole;
    const double fraction = std::fabs(std::modf(value, &whole));
    return static_cast<std::int32_t>(std::nearbyint(fraction * vcl::MSecsPerDay));
}

}  // namespace

std::int32_t TimeToVODTime(vcl::TDateTime value) {
    // A time that rounds up to a whole day is the midnight that ends it.
    return RoundedMilliseconds(value) % vcl::MSecsPerDay;
}

vcl::TDateTime VODDateTimeToDateTime(const TACRDateTime& value) {
    const vcl::TDateTime date = VODDateToDate(value.Date);
    if (value.Time == -1) return date;
    const vcl::TDateTime time = VODTimeToTime(value.Time);
    return date < 0 ? date - time : date + time;
}

TACRDateTime DateTimeToVODDateTime(vcl::TDateTime value) {
    const std::int32_t date = DateToVODDate(value);
    const std::int32_t time = RoundedMilliseconds(value);
    // Rounded up to midnight: the day after, at time 0, so the value reads back as itself.
    if (time == vcl::MSecsPerDay) {
        if (date == INT32_MAX) throw vcl::ERangeError("Range check error");
        return TACRDateTime{date + 1, 0};
    }
    return TACRDateTime{date, time};
}

// ---- Text --------------------------------------------------------------------------------

namespace {

// LIKE over two zero-terminated strings. A "%" first matches nothing; when the rest fails,
// it takes one more character and the rest is tried again. Only the last "%" seen needs to
// be retried, so the match is linear in practice and never recurses.
template <class Char>
bool MatchPattern(const Char* text, const Char* pattern, bool ignoreCase) {
    static constexpr Char kEmpty[1] = {0};
    const Char* t = text ? text : kEmpty;
    const Char* p = pattern ? pattern : kEmpty;
    const Char* starPattern = nullptr;  // just after the last "%"
    const Char* starText = nullptr;     // where that "%"'s run ends so far
    while (*t) {
        if (*p == Char('%')) {
            starPattern = ++p;
            starText = t;
        } else if (*p && (*p == Char('_') || os::SameChar(*t, *p, ignoreCase))) {
            ++t;
            ++p;
        } else if (starPattern) {
            p = starPattern;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (*p == Char('%')) ++p;
    return *p == 0;
}

}  // namespace

bool IsStrMatchPattern(const char* text, const char* pattern, bool ignoreCase) {
    return MatchPattern(text, pattern, ignoreCase);
}

bool IsWideStrMatchPattern(const char16_t* text, const char16_t* pattern, bool ignoreCase) {
    return MatchPattern(text, pattern, ignoreCase);
}

std::int32_t GetStrLength(const void* p, TACRAdvancedFieldType type) {
    if (!p) return 0;
    const auto* bytes = static_cast<const unsigned char*>(p);
    if (IsWideStringFieldType(type)) {
        std::int32_t length = 0;
        while (bytes[length] != 0 || bytes[length + 1] != 0) length += 2;
        return length;
    }
    return static_cast<std::int32_t>(std::strlen(static_cast<const char*>(p)));
}

std::string GetReservedWord(TReservedWord word) {
    if (word < 0 || word >= rwNone) return std::string();
    return std::string(ACRSQLReservedWords[static_cast<std::size_t>(word)]);
}

std::uint32_t GetTableNameCRC(const std::string& name, bool upperCase) {
    if (name.empty()) return 0;
    const std::string bytes = upperCase ? os::UpperCase(name) : name;
    return VODCRC32(0, bytes.data(), bytes.size());
}
