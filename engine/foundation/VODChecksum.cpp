// CRC-32 by folding with the carry-less multiply, and zlib's table code beside it.
//
// The mathematics. Read the data as one polynomial M over GF(2), the first byte's lowest bit
// the highest power (the reflected order). The engine's CRC-32 continued from a register c
// is (c·x^|M| + M·x^32) mod P, with P = x^32 + ... the polynomial whose reflected low bits are
// 0xEDB88320; xoring c into the first four bytes of M gives the same value, so the register
// joins the data once, at the start.
//
// A 16-byte load holds the 128 coefficients of one block, bit j of the register the
// coefficient of x^(127-j): its low quadword L (the first eight bytes) stands for L·x^64 and
// its high quadword H for H. Moving a block D bits further on, to be added to the block found
// there, asks for A·x^D = L·x^(D+64) + H·x^D, and only the value mod P matters, so each half
// is multiplied by a 32-bit constant congruent to its power. The carry-less product of two
// reflected quadwords comes out one place short (its bit m holds the coefficient of
// x^(126-m) where the 128-bit register reads x^(127-m)), and a constant k kept in the low
// 32 bits of its quadword reads as k·x^32 there: the product of a half with k is therefore
// half·k·x^33, so the constants are k_L = x^(D+31) mod P and k_H = x^(D-33) mod P. Both
// products fit in 128 bits, so the folded block is an exact 128-bit polynomial congruent to
// A·x^D.
//
// Four blocks are folded side by side, 64 bytes a step (D = 512), which hides the multiply's
// latency; at the end the four are folded into one (D = 384, 256, 128) and the remaining whole
// blocks are folded in one by one (D = 128). The last block R then stands for all the data
// folded so far, and the CRC-32 of those bytes is R·x^32 mod P: zlib's CRC-32 of R's 16 bytes
// from a zero register, after which zlib takes the bytes left over.
//
// The constants are computed here from P, at compile time, by multiplying by x one step at a
// time: nothing is taken on trust from elsewhere, and the tests check every path against
// zlib's own CRC-32.
#include "VODChecksum.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#define VOD_CLMUL_AVAILABLE 1
#define VOD_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))
#endif

namespace {

constexpr std::uint32_t kReflectedPolynomial = 0xEDB88320u;

// Runs shorter than this go to zlib whole: folding pays only once its fixed end costs (the
// four blocks' merge and the final 16 bytes) are spread over enough data.
constexpr std::size_t kFoldMinimum = 128;

// zlib's CRC-32 inverts the register before and after; the engine's form does not.
std::uint32_t TableCRC32(std::uint32_t Crc, const std::uint8_t* Data, std::size_t Size) {
    while (Size > 0) {
        const std::size_t piece = std::min<std::size_t>(Size, std::numeric_limits<uInt>::max());
        Crc = ~static_cast<std::uint32_t>(::crc32(~Crc & 0xFFFFFFFFu, Data, static_cast<uInt>(piece)));
        Data += piece;
        Size -= piece;
    }
    return Crc;
}

#ifdef VOD_CLMUL_AVAILABLE

// x^N mod P in the reflected form: bit j holds the coefficient of x^(31-j). Multiplying by x
// moves every coefficient one bit down; the one leaving bit 0 is x^32, which is P's low part.
constexpr std::uint32_t PowerOfXModP(unsigned N) {
    std::uint32_t value = 0x80000000u;  // x^0
    for (unsigned i = 0; i < N; ++i) value = (value & 1u) != 0 ? (value >> 1) ^ kReflectedPolynomial : value >> 1;
    return value;
}

// The pair that moves a block D bits on: k_L for the low quadword, k_H for the high one.
struct TFoldConstants {
    std::uint64_t Low;
    std::uint64_t High;
};

constexpr TFoldConstants FoldBy(unsigned D) { return {PowerOfXModP(D + 31), PowerOfXModP(D - 33)}; }

constexpr TFoldConstants kFold512 = FoldBy(512);
constexpr TFoldConstants kFold384 = FoldBy(384);
constexpr TFoldConstants kFold256 = FoldBy(256);
constexpr TFoldConstants kFold128 = FoldBy(128);

VOD_CLMUL_TARGET inline __m128i Constants(const TFoldConstants& K) {
    return _mm_set_epi64x(static_cast<long long>(K.High), static_cast<long long>(K.Low));
}

VOD_CLMUL_TARGET inline __m128i Load(const std::uint8_t* Data) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(Data));
}

// A·x^D mod P as a 128-bit polynomial, K holding D's constants.
VOD_CLMUL_TARGET inline __m128i Fold(__m128i A, __m128i K) {
    return _mm_xor_si128(_mm_clmulepi64_si128(A, K, 0x00), _mm_clmulepi64_si128(A, K, 0x11));
}

// Size >= 64.
VOD_CLMUL_TARGET std::uint32_t FoldedCRC32(std::uint32_t Crc, const std::uint8_t* Data, std::size_t Size) {
    __m128i a0 = _mm_xor_si128(Load(Data), _mm_cvtsi32_si128(static_cast<int>(Crc)));
    __m128i a1 = Load(Data + 16);
    __m128i a2 = Load(Data + 32);
    __m128i a3 = Load(Data + 48);
    Data += 64;
    Size -= 64;
    const __m128i k512 = Constants(kFold512);
    while (Size >= 64) {
        a0 = _mm_xor_si128(Fold(a0, k512), Load(Data));
        a1 = _mm_xor_si128(Fold(a1, k512), Load(Data + 16));
        a2 = _mm_xor_si128(Fold(a2, k512), Load(Data + 32));
        a3 = _mm_xor_si128(Fold(a3, k512), Load(Data + 48));
        Data += 64;
        Size -= 64;
    }
    const __m128i k128 = Constants(kFold128);
    __m128i a = _mm_xor_si128(_mm_xor_si128(Fold(a0, Constants(kFold384)), Fold(a1, Constants(kFold256))),
                              _mm_xor_si128(Fold(a2, k128), a3));
    while (Size >= 16) {
        a = _mm_xor_si128(Fold(a, k128), Load(Data));
        Data += 16;
        Size -= 16;
    }
    std::uint8_t folded[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), a);
    return TableCRC32(TableCRC32(0, folded, sizeof folded), Data, Size);
}

bool DetectInstructions() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

#else

bool DetectInstructions() { return false; }

#endif

bool InstructionsPresent() {
    static const bool present = DetectInstructions();
    return present;
}

std::atomic<bool> instructionsAllowed{true};

}  // namespace

std::uint32_t VODCRC32(std::uint32_t Crc, const void* Data, std::size_t Size) {
    if (Size == 0) return Crc;
    const auto* bytes = static_cast<const std::uint8_t*>(Data);
#ifdef VOD_CLMUL_AVAILABLE
    if (Size >= kFoldMinimum && instructionsAllowed.load(std::memory_order_relaxed) && InstructionsPresent())
        return FoldedCRC32(Crc, bytes, Size);
#endif
    return TableCRC32(Crc, bytes, Size);
}

bool VODCRC32UsesInstructions() { return instructionsAllowed.load() && InstructionsPresent(); }

void VODCRC32AllowInstructions(bool Allow) { instructionsAllowed.store(Allow); }
