// Sort words of temporary-table records. See VODTempEngineSortKeys.h.
//
// The mappings follow the B+-tree key comparison part by part: integers, dates and times
// compare as signed or unsigned numbers of their width; a date-time by its date, then its
// time; a logical by whether it is set; single, double and currency values as numbers in
// which every NaN is equal to every other and below all numbers, and -0.0 equals 0.0.
#include "VODTempEngineSortKeys.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "VODTypes.h"

namespace {

template <class T>
T Load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;

// Words a part of this type takes: 0 when its order cannot be carried.
std::int32_t WordsOf(TACRBaseFieldType Type) {
    switch (Type) {
        case bftSignedInt8:
        case bftSignedInt16:
        case bftSignedInt32:
        case bftUnsignedInt8:
        case bftUnsignedInt16:
        case bftUnsignedInt32:
        case bftDate:
        case bftTime:
        case bftLogical:
        case bftSingle:
        case bftDouble:
        case bftCurrency: return 1;
        case bftSignedInt64:
        case bftDateTime: return 2;
        default: return 0;
    }
}

// A value of at most 32 bits, 1 above its place among its type's values (0 is null).
std::uint64_t SignedWord(std::int64_t Value) { return static_cast<std::uint64_t>(Value + 0x80000000LL) + 1; }

// A non-null float: NaN 1, numbers from 2 up in numeric order.
std::uint64_t FloatWord(double Value) {
    if (std::isnan(Value)) return 1;
    if (Value == 0) Value = 0.0;
    const auto bits = Load<std::uint64_t>(reinterpret_cast<const std::uint8_t*>(&Value));
    // -inf maps to 0x000FFFFFFFFFFFFF: the words below it (NaN's bit patterns) are free.
    return (bits & kSignBit) != 0 ? ~bits : bits | kSignBit;
}

template <std::size_t N>
void SortFixed(std::vector<std::uint64_t>& Words, std::int64_t Count, std::vector<std::int64_t>& Order) {
    // The record number is the last word of each entry, so equal keys keep insertion order
    // and a plain (unstable) sort gives the stable result.
    constexpr std::size_t W = N - 1;
    std::vector<std::array<std::uint64_t, N>> entries(static_cast<std::size_t>(Count));
    for (std::size_t n = 0; n < entries.size(); ++n) {
        std::copy_n(Words.data() + n * W, W, entries[n].data());
        entries[n][W] = n;
    }
    Words.clear();
    Words.shrink_to_fit();
    std::sort(entries.begin(), entries.end());
    for (std::size_t n = 0; n < entries.size(); ++n) Order[n] = static_cast<std::int64_t>(entries[n][W]);
}

// One word per record: a least-significant-byte-first radix sort, stable by construction,
// so equal words keep ascending record numbers. A byte that is the same in every word (the
// high bytes of small numbers, for a start) is passed over: keys of a few distinct values
// take one or two passes.
void RadixSortOneWord(std::vector<std::uint64_t>& Words, std::int64_t Count, std::vector<std::int64_t>& Order) {
    const auto n = static_cast<std::size_t>(Count);
    std::vector<std::array<std::size_t, 256>> counts(8);
    for (auto& c : counts) c.fill(0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t b = 0; b < 8; ++b) ++counts[b][(Words[i] >> (8 * b)) & 0xFF];
    std::vector<std::uint64_t> keys(Words.begin(), Words.begin() + static_cast<std::ptrdiff_t>(n));
    Words.clear();
    Words.shrink_to_fit();
    std::vector<std::int64_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::int64_t>(i);
    std::vector<std::uint64_t> nextKeys(n);
    std::vector<std::int64_t> nextOrder(n);
    for (std::size_t b = 0; b < 8; ++b) {
        auto& c = counts[b];
        if (c[(keys[0] >> (8 * b)) & 0xFF] == n) continue;
        std::size_t start = 0;
        for (std::size_t& slot : c) {
            const std::size_t count = slot;
            slot = start;
            start += count;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t to = c[(keys[i] >> (8 * b)) & 0xFF]++;
            nextKeys[to] = keys[i];
            nextOrder[to] = order[i];
        }
        keys.swap(nextKeys);
        order.swap(nextOrder);
    }
    Order = std::move(order);
}

// Below this many records a comparison sort is as quick as clearing the byte counts.
constexpr std::int64_t kRadixSortMinCount = 256;

}  // namespace

bool TACRTemporarySortKeys::Supports(const TACRBTreeKeyRef& KeyRef) {
    const std::int32_t count = std::min<std::int32_t>(KeyRef.CompareCount, KeyRef.GetPartCount());
    for (std::int32_t i = 0; i < count; ++i)
        if (WordsOf(KeyRef.Parts[static_cast<std::size_t>(i)].FieldType) == 0) return false;
    return true;
}

TACRTemporarySortKeys::TACRTemporarySortKeys(const TACRBTreeKeyRef& KeyRef) {
    const std::int32_t count = std::min<std::int32_t>(KeyRef.CompareCount, KeyRef.GetPartCount());
    for (std::int32_t i = 0; i < count; ++i) {
        const TACRKeyPart& part = KeyRef.Parts[static_cast<std::size_t>(i)];
        parts_.push_back({part.FieldNo, part.FieldOffset, part.FieldType, part.Descending});
        wordCount_ += WordsOf(part.FieldType);
    }
}

void TACRTemporarySortKeys::MakeWords(const std::uint8_t* RecordBuffer, std::uint64_t* Words) const {
    for (const Part& part : parts_) {
        const bool null = CheckNullFlag(part.FieldNo, RecordBuffer);
        const std::uint8_t* value = RecordBuffer + part.FieldOffset;
        const std::int32_t words = WordsOf(part.FieldType);
        if (words == 2) {
            Words[0] = null ? 0 : 1;
            if (null) {
                Words[1] = 0;
            } else if (part.FieldType == bftSignedInt64) {
                Words[1] = Load<std::uint64_t>(value) ^ kSignBit;
            } else {
                const auto dateTime = Load<TACRDateTime>(value);
                Words[1] = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(dateTime.Date) ^ 0x80000000u) << 32) |
                           (static_cast<std::uint32_t>(dateTime.Time) ^ 0x80000000u);
            }
        } else if (null) {
            Words[0] = 0;
        } else {
            switch (part.FieldType) {
                case bftSignedInt8: Words[0] = SignedWord(Load<std::int8_t>(value)); break;
                case bftSignedInt16: Words[0] = SignedWord(Load<std::int16_t>(value)); break;
                case bftSignedInt32:
                case bftDate:
                case bftTime: Words[0] = SignedWord(Load<std::int32_t>(value)); break;
                case bftUnsignedInt8: Words[0] = std::uint64_t{Load<std::uint8_t>(value)} + 1; break;
                case bftUnsignedInt16: Words[0] = std::uint64_t{Load<std::uint16_t>(value)} + 1; break;
                case bftUnsignedInt32: Words[0] = std::uint64_t{Load<std::uint32_t>(value)} + 1; break;
                case bftLogical: Words[0] = Load<std::uint16_t>(value) != 0 ? 2 : 1; break;
                case bftSingle: Words[0] = FloatWord(Load<float>(value)); break;
                default: Words[0] = FloatWord(Load<double>(value)); break;
            }
        }
        if (part.Descending)
            for (std::int32_t i = 0; i < words; ++i) Words[i] = ~Words[i];
        Words += words;
    }
}

std::int32_t TACRTemporarySortKeys::CompareWords(const std::uint64_t* A, const std::uint64_t* B) const {
    for (std::int32_t i = 0; i < wordCount_; ++i)
        if (A[i] != B[i]) return A[i] < B[i] ? -1 : 1;
    return 0;
}

std::vector<std::int64_t> TACRTemporarySortKeys::SortedOrder(std::vector<std::uint64_t> Words,
                                                              std::int64_t Count) const {
    std::vector<std::int64_t> order(static_cast<std::size_t>(std::max<std::int64_t>(Count, 0)));
    switch (wordCount_) {
        case 1:
            if (Count >= kRadixSortMinCount) RadixSortOneWord(Words, Count, order);
            else SortFixed<2>(Words, Count, order);
            return order;
        case 2: SortFixed<3>(Words, Count, order); return order;
        case 3: SortFixed<4>(Words, Count, order); return order;
        case 4: SortFixed<5>(Words, Count, order); return order;
        default: break;
    }
    for (std::size_t n = 0; n < order.size(); ++n) order[n] = static_cast<std::int64_t>(n);
    const auto width = static_cast<std::size_t>(wordCount_);
    std::sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) {
        const std::int32_t c = CompareWords(Words.data() + static_cast<std::size_t>(a) * width,
                                            Words.data() + static_cast<std::size_t>(b) * width);
        return c != 0 ? c < 0 : a < b;
    });
    return order;
}
