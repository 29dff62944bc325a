// Hashing values as an equality comparison meets them (see VODExpressionValues.h): the
// in-memory lookup side of a join and the values of an IN sub-query.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "VODExpressionValues.h"
#include "VODMemory.h"
#include "VODTypeConvert.h"

namespace {

// Turns comparison operands into hashes that can stand in for a first equality test.
// IsComparisonHashable decides from the two operand types and their common type whether that may
// be done; ComparisonKeyHash then brings one value into the common type and reduces it to a hash,
// and MixKeyHash folds the hashes of several values together. Equal hashes do not prove equal
// values, so a match still needs the real comparison.
bool IsNarrowText(TACRBaseFieldType t) { return t == bftChar || t == bftVarchar; }
bool IsWideText(TACRBaseFieldType t) { return t == bftWideChar || t == bftWideVarchar; }
bool IsFloatType(TACRBaseFieldType t) { return t == bftSingle || t == bftDouble || t == bftExtended; }

// The range of an integer storage type; false for other types.
bool IntegerRange(TACRBaseFieldType t, long double& low, long double& high) {
    // A type without a case leaves low and high unset, so they may be read only after a true
    // result.
    switch (t) {
        case bftSignedInt8: low = INT8_MIN; high = INT8_MAX; return true;
        case bftSignedInt16: low = INT16_MIN; high = INT16_MAX; return true;
        case bftSignedInt32: low = INT32_MIN; high = INT32_MAX; return true;
        case bftSignedInt64: low = static_cast<long double>(INT64_MIN); high = static_cast<long double>(INT64_MAX); return true;
        case bftUnsignedInt8: low = 0; high = UINT8_MAX; return true;
        case bftUnsignedInt16: low = 0; high = UINT16_MAX; return true;
        case bftUnsignedInt32: low = 0; high = UINT32_MAX; return true;
        default: return false;
    }
}

bool IsNumberType(TACRBaseFieldType t) {
    long double low, high;
    return IsFloatType(t) || IntegerRange(t, low, high);
}

// The xor comes before the multiplication, so the order of the bytes counts; the product wraps
// modulo 2^64. No bytes give the start value.
std::uint64_t BytesHash(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

}  // namespace

bool IsComparisonHashable(TACRBaseFieldType lookup, TACRBaseFieldType scan, TACRBaseFieldType common) {
    if (IsNarrowText(lookup) && IsNarrowText(scan)) return IsNarrowText(common);
    if (IsWideText(lookup) && IsWideText(scan)) return IsWideText(common);
    if (!IsNumberType(lookup) || !IsNumberType(scan)) return false;
    if (IsFloatType(common)) return true;
    long double low, high, l1, h1, l2, h2;
    // Both operand ranges must fit the common type: int16 with uint8 in int16 passes, while uint32
    // in int32 does not, since 4294967295 exceeds 2147483647.
    return IntegerRange(common, low, high) && IntegerRange(lookup, l1, h1) && IntegerRange(scan, l2, h2) &&
           low <= l1 && low <= l2 && high >= h1 && high >= h2;
}

// Not symmetric: both sides of a lookup must mix their values in the same order.
std::uint64_t MixKeyHash(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

std::uint64_t ComparisonKeyHash(const TACRVariant& value, TACRBaseFieldType type, TACRBaseFieldType common,
                                bool leftOperand) {
    const void* data = value.GetDataBuffer();
    std::int32_t size = value.GetDataSize();
    // Frees the converted copy on every return path; data points into it until then.
    struct Cast {
        void* data = nullptr;
        ~Cast() {
            if (data) MemoryManager.FreeAndNilMem(data);
        }
    } cast;
    // The two roles convert by different rules, so a caller must pass the role the value has in
    // the comparison itself.
    const bool convert = leftOperand ? common != type && !VODIsCastNotNeeded(common, type) : common != type;
    if (convert) {
        std::int32_t castSize = 0;
        cast.data = CastToNewBuffer(data, size, type, common, castSize);
        data = cast.data;
        size = castSize;
    }
    // Text ends at its first zero byte, so a zero-padded "ab" hashes like an unpadded one.
    if (IsNarrowText(common)) {
        const char* text = static_cast<const char*>(data);
        const void* zero = std::memchr(text, 0, static_cast<std::size_t>(size));
        return BytesHash(text, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text)
                                    : static_cast<std::size_t>(size));
    }
    if (IsWideText(common)) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        // Only a unit with both bytes zero ends the text; the bytes 00 01 are a character. An odd
        // last byte is ignored.
        std::size_t units = 0;
        while (units < static_cast<std::size_t>(size) / 2 && (bytes[2 * units] != 0 || bytes[2 * units + 1] != 0))
            ++units;
        return BytesHash(bytes, units * 2);
    }
    if (IsFloatType(common)) {
        long double number;
        if (common == bftSingle) {
            float f;
            std::memcpy(&f, data, sizeof f);
            number = f;
        } else if (common == bftDouble) {
            double d;
            std::memcpy(&d, data, sizeof d);
            number = d;
        } else {
            number = LoadExtended(data);
        }
        if (std::isnan(number)) return 0x7FF8000000000000ull;
        // 0.0 and -0.0 compare equal but differ in their bits, so both get one fixed hash.
        if (number == 0) return 0;
        // Extended values that differ only beyond double precision share a hash; equal ones still
        // agree.
        const double rounded = static_cast<double>(number);
        std::uint64_t bits;
        std::memcpy(&bits, &rounded, sizeof bits);
        return MixKeyHash(0, bits);
    }
    // An integer: the bytes the comparison reads, as many as the common type is wide.
    std::size_t width = 8;
    switch (common) {
        case bftSignedInt8:
        case bftUnsignedInt8: width = 1; break;
        case bftSignedInt16:
        case bftUnsignedInt16: width = 2; break;
        case bftSignedInt32:
        case bftUnsignedInt32: width = 4; break;
        default: break;
    }
    // Never reads past a value shorter than the common type; a negative size counts as no bytes.
    if (size < static_cast<std::int32_t>(width)) width = static_cast<std::size_t>(std::max(size, 0));
    return BytesHash(data, width);
}
