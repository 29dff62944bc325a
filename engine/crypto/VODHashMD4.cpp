// The MD4 family: the shared block buffering and padding, and the compression functions of
// MD4, MD5, RIPEMD-128/160/256/320, SHA and SHA-1, each as its published algorithm.
//
// Each compression function is unrolled when compiled: its steps are a fold over the step
// index, so every message index, rotation, constant and boolean function is a constant of
// its step, and the chaining words stay in registers. The words of a line are not moved
// from step to step; instead each step names its roles by index (the word in role A at
// step j is v[(0 - j) mod n], B is v[(1 - j) mod n], and so on), which is the published
// step with its variables renamed. SHA-1 runs through the processor's SHA instructions
// where it has them (VODHashSHA1HW.cpp), with the same result.
#include <string.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "VODHash.h"
#include "VODHashBlocks.h"
#include "VODHashSHA1HW.h"

static_assert(std::endian::native == std::endian::little, "digest bytes are the state words in memory order");

#define VOD_HASH_INLINE [[gnu::always_inline]] inline

namespace {

constexpr int kBlock = 64;

VOD_HASH_INLINE std::uint32_t rol(std::uint32_t x, int s) { return std::rotl(x, s); }

// The sixteen message words of a block, least significant byte first.
VOD_HASH_INLINE void LoadLE(const std::uint8_t* block, std::uint32_t* x) { std::memcpy(x, block, kBlock); }

// The index of the word in role `Role` (0 for A, 1 for B, ...) at step `J` of a line of `N`
// words.
template <int J, int N>
constexpr int At(int Role) {
    return ((Role - J) % N + N) % N;
}

// The boolean functions, numbered as RIPEMD numbers them: 0 x^y^z, 1 (x&y)|(~x&z),
// 2 (x|~y)^z, 3 (x&z)|(y&~z), 4 x^(y|~z). MD4 and MD5 use 1, 3 (MD5's G), 0 and, for MD4's
// second round, the majority (numbered 5). SHA uses 1, 0 and 5.
template <int F>
VOD_HASH_INLINE std::uint32_t Bool(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    if constexpr (F == 0) return x ^ y ^ z;
    if constexpr (F == 1) return z ^ (x & (y ^ z));
    if constexpr (F == 2) return (x | ~y) ^ z;
    if constexpr (F == 3) return y ^ (z & (x ^ y));
    if constexpr (F == 4) return x ^ (y | ~z);
    if constexpr (F == 5) return (x & y) | (z & (x | y));
    return 0;
}

// ---- RIPEMD tables (shared by the four widths) ----

constexpr int kR[80] = {0, 1, 2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 7,  4,  13, 1,
                        10, 6, 15, 3, 12, 0,  9,  5,  2,  14, 11, 8,  3,  10, 14, 4,  9,  15, 8,  1,
                        2,  7, 0,  6, 13, 11, 5,  12, 1,  9,  11, 10, 0,  8,  12, 4,  13, 3,  7,  15,
                        14, 5, 6,  2, 4,  0,  5,  9,  7,  12, 2,  10, 14, 1,  3,  8,  11, 6,  15, 13};
constexpr int kRR[80] = {5,  14, 7,  0,  9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12, 6,  11, 3,  7,
                         0,  13, 5,  10, 14, 15, 8, 12, 4,  9,  1,  2,  15, 5,  1,  3,  7,  14, 6,  9,
                         11, 8,  12, 2,  10, 0, 4,  13, 8,  6,  4,  1,  3,  11, 15, 0,  5,  12, 2,  13,
                         9,  7,  10, 14, 12, 15, 10, 4, 1,  5,  8,  7,  6,  2,  13, 14, 0,  3,  9,  11};
constexpr int kS[80] = {11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,  7,  6,  8,  13,
                        11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12, 11, 13, 6,  7,  14, 9,  13, 15,
                        14, 8,  13, 6,  5,  12, 7,  5,  11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,
                        8,  6,  5,  12, 9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
constexpr int kSR[80] = {8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,  9,  13, 15, 7,
                         12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11, 9,  7,  15, 11, 8,  6,  6,  14,
                         12, 13, 5,  14, 13, 13, 7,  5,  15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,
                         12, 5,  15, 8,  8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};

constexpr std::uint32_t kKL[5] = {0x00000000u, 0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xA953FD4Eu};
constexpr std::uint32_t kKR160[5] = {0x50A28BE6u, 0x5C4DD124u, 0x6D703EF3u, 0x7A6D76E9u, 0x00000000u};
constexpr std::uint32_t kKR128[4] = {0x50A28BE6u, 0x5C4DD124u, 0x6D703EF3u, 0x00000000u};

// ---- MD4 (RFC 1320) ----

constexpr int kMD4Order[48] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                               0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                               0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
constexpr int kMD4Shift[3][4] = {{3, 7, 11, 19}, {3, 5, 9, 13}, {3, 9, 11, 15}};
constexpr std::uint32_t kMD4K[3] = {0x00000000u, 0x5A827999u, 0x6ED9EBA1u};
constexpr int kMD4Bool[3] = {1, 5, 0};

template <int J>
VOD_HASH_INLINE void MD4Step(std::uint32_t* v, const std::uint32_t* x) {
    constexpr int round = J / 16;
    std::uint32_t& a = v[At<J, 4>(0)];
    a = rol(a + Bool<kMD4Bool[round]>(v[At<J, 4>(1)], v[At<J, 4>(2)], v[At<J, 4>(3)]) + x[kMD4Order[J]] +
                kMD4K[round],
            kMD4Shift[round][J % 4]);
}

template <std::size_t... J>
VOD_HASH_INLINE void MD4Steps(std::uint32_t* v, const std::uint32_t* x, std::index_sequence<J...>) {
    (MD4Step<J>(v, x), ...);
}

// ---- MD5 (RFC 1321) ----

// floor(|sin(i + 1)| * 2^32).
constexpr std::uint32_t kMD5T[64] = {
    0xD76AA478u, 0xE8C7B756u, 0x242070DBu, 0xC1BDCEEEu, 0xF57C0FAFu, 0x4787C62Au, 0xA8304613u, 0xFD469501u,
    0x698098D8u, 0x8B44F7AFu, 0xFFFF5BB1u, 0x895CD7BEu, 0x6B901122u, 0xFD987193u, 0xA679438Eu, 0x49B40821u,
    0xF61E2562u, 0xC040B340u, 0x265E5A51u, 0xE9B6C7AAu, 0xD62F105Du, 0x02441453u, 0xD8A1E681u, 0xE7D3FBC8u,
    0x21E1CDE6u, 0xC33707D6u, 0xF4D50D87u, 0x455A14EDu, 0xA9E3E905u, 0xFCEFA3F8u, 0x676F02D9u, 0x8D2A4C8Au,
    0xFFFA3942u, 0x8771F681u, 0x6D9D6122u, 0xFDE5380Cu, 0xA4BEEA44u, 0x4BDECFA9u, 0xF6BB4B60u, 0xBEBFBC70u,
    0x289B7EC6u, 0xEAA127FAu, 0xD4EF3085u, 0x04881D05u, 0xD9D4D039u, 0xE6DB99E5u, 0x1FA27CF8u, 0xC4AC5665u,
    0xF4292244u, 0x432AFF97u, 0xAB9423A7u, 0xFC93A039u, 0x655B59C3u, 0x8F0CCC92u, 0xFFEFF47Du, 0x85845DD1u,
    0x6FA87E4Fu, 0xFE2CE6E0u, 0xA3014314u, 0x4E0811A1u, 0xF7537E82u, 0xBD3AF235u, 0x2AD7D2BBu, 0xEB86D391u};
constexpr int kMD5Shift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

template <int J>
VOD_HASH_INLINE void MD5Step(std::uint32_t* v, const std::uint32_t* x) {
    constexpr int round = J / 16;
    constexpr int k = round == 0 ? J : round == 1 ? (5 * J + 1) % 16 : round == 2 ? (3 * J + 5) % 16 : (7 * J) % 16;
    std::uint32_t& a = v[At<J, 4>(0)];
    const std::uint32_t b = v[At<J, 4>(1)], c = v[At<J, 4>(2)], d = v[At<J, 4>(3)];
    // b, the word of the step before, comes last into each sum, so that what does not
    // depend on it is computed while it is still being made.
    const std::uint32_t early = a + x[k] + kMD5T[J];
    std::uint32_t sum;
    if constexpr (round == 0)
        sum = early + Bool<1>(b, c, d);
    else if constexpr (round == 1)  // (b & d) | (c & ~d): the two halves share no bit
        sum = (early + (c & ~d)) + (b & d);
    else if constexpr (round == 2)
        sum = early + Bool<0>(b, c, d);
    else
        sum = early + (c ^ (b | ~d));
    a = b + rol(sum, kMD5Shift[round][J % 4]);
}

template <std::size_t... J>
VOD_HASH_INLINE void MD5Steps(std::uint32_t* v, const std::uint32_t* x, std::index_sequence<J...>) {
    (MD5Step<J>(v, x), ...);
}

// ---- RIPEMD ----

// One step of a four-word line (RIPEMD-128/256); `Right` selects the right line's order,
// shifts, constants and functions (in reverse order).
template <int J, bool Right>
VOD_HASH_INLINE void Step4(std::uint32_t* v, const std::uint32_t* x) {
    constexpr int round = J / 16;
    constexpr int f = Right ? 3 - round : round;
    constexpr std::uint32_t k = Right ? kKR128[round] : kKL[round];
    std::uint32_t& a = v[At<J, 4>(0)];
    a = rol(a + Bool<f>(v[At<J, 4>(1)], v[At<J, 4>(2)], v[At<J, 4>(3)]) + x[Right ? kRR[J] : kR[J]] + k,
            Right ? kSR[J] : kS[J]);
}

// One step of a five-word line (RIPEMD-160/320).
template <int J, bool Right>
VOD_HASH_INLINE void Step5(std::uint32_t* v, const std::uint32_t* x) {
    constexpr int round = J / 16;
    constexpr int f = Right ? 4 - round : round;
    constexpr std::uint32_t k = Right ? kKR160[round] : kKL[round];
    std::uint32_t& a = v[At<J, 5>(0)];
    std::uint32_t& c = v[At<J, 5>(2)];
    a = rol(a + Bool<f>(v[At<J, 5>(1)], c, v[At<J, 5>(3)]) + x[Right ? kRR[J] : kR[J]] + k, Right ? kSR[J] : kS[J]) +
        v[At<J, 5>(4)];
    c = rol(c, 10);
}

// RIPEMD-256 exchanges, after each round of 16 steps, word A, B, C, then D of the lines
// (16 steps bring the roles back to their places).
template <int J>
VOD_HASH_INLINE void Exchange256(std::uint32_t* l, std::uint32_t* r) {
    if constexpr (J % 16 == 15) std::swap(l[J / 16], r[J / 16]);
}

// RIPEMD-320 exchanges, after each round, word B, D, A, C, then E; after 16 (k + 1) steps
// the word named w stands at index (w - 16 (k + 1)) mod 5.
template <int J>
VOD_HASH_INLINE void Exchange320(std::uint32_t* l, std::uint32_t* r) {
    if constexpr (J % 16 == 15) {
        constexpr int kWord[5] = {1, 3, 0, 2, 4};
        constexpr int at = At<J + 1, 5>(kWord[J / 16]);
        std::swap(l[at], r[at]);
    }
}

template <bool Exchange, std::size_t... J>
VOD_HASH_INLINE void Lines4(std::uint32_t* l, std::uint32_t* r, const std::uint32_t* x, std::index_sequence<J...>) {
    ((Step4<J, false>(l, x), Step4<J, true>(r, x), Exchange ? Exchange256<J>(l, r) : void()), ...);
}

template <bool Exchange, std::size_t... J>
VOD_HASH_INLINE void Lines5(std::uint32_t* l, std::uint32_t* r, const std::uint32_t* x, std::index_sequence<J...>) {
    ((Step5<J, false>(l, x), Step5<J, true>(r, x), Exchange ? Exchange320<J>(l, r) : void()), ...);
}

// ---- SHA and SHA-1 ----

constexpr std::uint32_t kSHAK[4] = {0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xCA62C1D6u};
constexpr int kSHABool[4] = {1, 0, 5, 0};

// Step T with the message expansion kept in a ring of sixteen words; `Rotate` is SHA-1's
// one-bit rotation of each expanded word.
template <int T, bool Rotate>
VOD_HASH_INLINE void SHAStep(std::uint32_t* v, std::uint32_t* w) {
    if constexpr (T >= 16) {
        const std::uint32_t e = w[(T - 3) & 15] ^ w[(T - 8) & 15] ^ w[(T - 14) & 15] ^ w[T & 15];
        w[T & 15] = Rotate ? rol(e, 1) : e;
    }
    constexpr int round = T / 20;
    std::uint32_t& b = v[At<T, 5>(1)];
    v[At<T, 5>(4)] += rol(v[At<T, 5>(0)], 5) + Bool<kSHABool[round]>(b, v[At<T, 5>(2)], v[At<T, 5>(3)]) +
                      kSHAK[round] + w[T & 15];
    b = rol(b, 30);
}

template <bool Rotate, std::size_t... T>
VOD_HASH_INLINE void SHASteps(std::uint32_t* v, std::uint32_t* w, std::index_sequence<T...>) {
    (SHAStep<T, Rotate>(v, w), ...);
}

template <bool Rotate>
void SHACompress(std::uint32_t* digest, const std::uint8_t* block) {
    std::uint32_t w[16];
    for (int t = 0; t < 16; ++t) {
        std::uint32_t word;
        std::memcpy(&word, block + 4 * t, 4);
        w[t] = __builtin_bswap32(word);
    }
    std::uint32_t v[5] = {digest[0], digest[1], digest[2], digest[3], digest[4]};
    SHASteps<Rotate>(v, w, std::make_index_sequence<80>{});
    for (int i = 0; i < 5; ++i) digest[i] += v[i];
    explicit_bzero(w, sizeof w);
}

}  // namespace

// ---- Buffering and padding -----------------------------------------------------------

THash_MD4::~THash_MD4() {
    explicit_bzero(FDigest, sizeof FDigest);
    explicit_bzero(FBuffer, sizeof FBuffer);
}

void THash_MD4::Init() {
    static constexpr std::uint32_t kInitial[10] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u,
                                                   0x76543210u, 0xFEDCBA98u, 0x89ABCDEFu, 0x01234567u, 0x3C2D1E0Fu};
    std::memset(FBuffer, 0, sizeof FBuffer);
    FCount = 0;
    std::memcpy(FDigest, kInitial, sizeof FDigest);
    THash::Init();
}

void THash_MD4::Calc(const void* Data, int DataSize) {
    VODHashBlockFeed(FBuffer, kBlock, FCount, Data, DataSize, [this](const std::uint8_t* Block) { Transform(Block); });
}

void THash_MD4::Finish(bool BigEndian) {
    VODHashBlockPad(FBuffer, kBlock, FCount, BigEndian, [this](const std::uint8_t* Block) { Transform(Block); });
}

void THash_MD4::Done() {
    Finish(false);
    THash::Done();
}

std::uint8_t* THash_MD4::DigestKey() { return reinterpret_cast<std::uint8_t*>(FDigest); }

// ---- MD4 (RFC 1320) ------------------------------------------------------------------

void THash_MD4::Transform(const std::uint8_t* Block) {
    std::uint32_t x[16];
    LoadLE(Block, x);
    std::uint32_t v[4] = {FDigest[0], FDigest[1], FDigest[2], FDigest[3]};
    MD4Steps(v, x, std::make_index_sequence<48>{});
    for (int i = 0; i < 4; ++i) FDigest[i] += v[i];
    explicit_bzero(x, sizeof x);
}

// ---- MD5 (RFC 1321) ------------------------------------------------------------------

void THash_MD5::Transform(const std::uint8_t* Block) {
    std::uint32_t x[16];
    LoadLE(Block, x);
    std::uint32_t v[4] = {FDigest[0], FDigest[1], FDigest[2], FDigest[3]};
    MD5Steps(v, x, std::make_index_sequence<64>{});
    for (int i = 0; i < 4; ++i) FDigest[i] += v[i];
    explicit_bzero(x, sizeof x);
}

// ---- RIPEMD-128 and RIPEMD-256 -------------------------------------------------------

void THash_RipeMD128::Transform(const std::uint8_t* Block) {
    std::uint32_t x[16];
    LoadLE(Block, x);
    std::uint32_t l[4] = {FDigest[0], FDigest[1], FDigest[2], FDigest[3]};
    std::uint32_t r[4] = {FDigest[0], FDigest[1], FDigest[2], FDigest[3]};
    Lines4<false>(l, r, x, std::make_index_sequence<64>{});
    const std::uint32_t t = FDigest[1] + l[2] + r[3];
    FDigest[1] = FDigest[2] + l[3] + r[0];
    FDigest[2] = FDigest[3] + l[0] + r[1];
    FDigest[3] = FDigest[0] + l[1] + r[2];
    FDigest[0] = t;
    explicit_bzero(x, sizeof x);
}

void THash_RipeMD256::Init() {
    static constexpr std::uint32_t kInitial[8] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u,
                                                  0x76543210u, 0xFEDCBA98u, 0x89ABCDEFu, 0x01234567u};
    std::memset(FBuffer, 0, sizeof FBuffer);
    FCount = 0;
    std::memset(FDigest, 0, sizeof FDigest);
    std::memcpy(FDigest, kInitial, sizeof kInitial);
    THash::Init();
}

void THash_RipeMD256::Transform(const std::uint8_t* Block) {
    std::uint32_t x[16];
    LoadLE(Block, x);
    std::uint32_t l[4] = {FDigest[0], FDigest[1], FDigest[2], FDigest[3]};
    std::uint32_t r[4] = {FDigest[4], FDigest[5], FDigest[6], FDigest[7]};
    Lines4<true>(l, r, x, std::make_index_sequence<64>{});
    for (int i = 0; i < 4; ++i) {
        FDigest[i] += l[i];
        FDigest[4 + i] += r[i];
    }
    explicit_bzero(x, sizeof x);
}

// ---- RIPEMD-160 and RIPEMD-320 -------------------------------------------------------

void THash_RipeMD160::Transform(const std::uint8_t* Block) {
    std::uint32_t x[16];
    LoadLE(Block, x);
    std::uint32_t l[5] = {FDigest[0], FDigest[1], FDigest[2], FDigest[3], FDigest[4]};
    std::uint32_t r[5] = {FDigest[0], FDigest[1], FDigest[2], FDigest[3], FDigest[4]};
    Lines5<false>(l, r, x, std::make_index_sequence<80>{});
    const std::uint32_t t = FDigest[1] + l[2] + r[3];
    FDigest[1] = FDigest[2] + l[3] + r[4];
    FDigest[2] = FDigest[3] + l[4] + r[0];
    FDigest[3] = FDigest[4] + l[0] + r[1];
    FDigest[4] = FDigest[0] + l[1] + r[2];
    FDigest[0] = t;
    explicit_bzero(x, sizeof x);
}

void THash_RipeMD320::Transform(const std::uint8_t* Block) {
    std::uint32_t x[16];
    LoadLE(Block, x);
    std::uint32_t l[5] = {FDigest[0], FDigest[1], FDigest[2], FDigest[3], FDigest[4]};
    std::uint32_t r[5] = {FDigest[5], FDigest[6], FDigest[7], FDigest[8], FDigest[9]};
    Lines5<true>(l, r, x, std::make_index_sequence<80>{});
    for (int i = 0; i < 5; ++i) {
        FDigest[i] += l[i];
        FDigest[5 + i] += r[i];
    }
    explicit_bzero(x, sizeof x);
}

// ---- SHA (FIPS 180) and SHA-1 (FIPS 180-1) -------------------------------------------

void THash_SHA::Done() {
    Finish(true);
    SwapIntegerBuffer(FDigest, FDigest, 5);
    THash::Done();
}

void THash_SHA::Transform(const std::uint8_t* Block) {
    if (FHardware)
        VODSHA1CompressHW(FDigest, Block);
    else if (FRotate)
        SHACompress<true>(FDigest, Block);
    else
        SHACompress<false>(FDigest, Block);
}

bool THash_SHA1::AllowSHAInstructions = true;

bool THash_SHA1::HasSHAInstructions() { return VODSHAInstructionsPresent(); }

void THash_SHA1::Init() {
    FRotate = true;
    FHardware = AllowSHAInstructions && HasSHAInstructions();
    THash_SHA::Init();
}
