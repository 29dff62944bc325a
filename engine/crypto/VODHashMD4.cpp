// The MD4 family: the shared block buffering and padding, and the compression functions of
// MD4, MD5, RIPEMD-128/160/256/320, SHA and SHA-1, each as its published algorithm.
#include <string.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "VODHash.h"
#include "VODHashBlocks.h"

static_assert(std::endian::native == std::endian::little, "digest bytes are the state words in memory order");

namespace {

constexpr int kBlock = 64;

std::uint32_t rol(std::uint32_t x, int s) { return std::rotl(x, s); }

// The sixteen message words of a block, least significant byte first.
void LoadLE(const std::uint8_t* block, std::uint32_t* x) { std::memcpy(x, block, kBlock); }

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

// The five boolean functions, by number 0..4.
std::uint32_t RF(int f, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    switch (f) {
        case 0: return x ^ y ^ z;
        case 1: return (x & y) | (~x & z);
        case 2: return (x | ~y) ^ z;
        case 3: return (x & z) | (y & ~z);
        default: return x ^ (y | ~z);
    }
}

constexpr std::uint32_t kKL[5] = {0x00000000u, 0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xA953FD4Eu};
constexpr std::uint32_t kKR160[5] = {0x50A28BE6u, 0x5C4DD124u, 0x6D703EF3u, 0x7A6D76E9u, 0x00000000u};
constexpr std::uint32_t kKR128[4] = {0x50A28BE6u, 0x5C4DD124u, 0x6D703EF3u, 0x00000000u};

// One step of the four-word lines (RIPEMD-128/256).
void Step4(std::uint32_t* v, int f, std::uint32_t x, std::uint32_t k, int s) {
    const std::uint32_t t = rol(v[0] + RF(f, v[1], v[2], v[3]) + x + k, s);
    v[0] = v[3];
    v[3] = v[2];
    v[2] = v[1];
    v[1] = t;
}

// One step of the five-word lines (RIPEMD-160/320).
void Step5(std::uint32_t* v, int f, std::uint32_t x, std::uint32_t k, int s) {
    const std::uint32_t t = rol(v[0] + RF(f, v[1], v[2], v[3]) + x + k, s) + v[4];
    v[0] = v[4];
    v[4] = v[3];
    v[3] = rol(v[2], 10);
    v[2] = v[1];
    v[1] = t;
}

// The 64 sine constants of MD5: floor(|sin(i + 1)| * 2^32).
struct MD5Constants {
    std::uint32_t t[64];
    MD5Constants() {
        for (int i = 0; i < 64; ++i) t[i] = static_cast<std::uint32_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
    }
};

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
    std::uint32_t a = FDigest[0], b = FDigest[1], c = FDigest[2], d = FDigest[3];
    auto F = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (~x & z); };
    auto G = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (x & z) | (y & z); };
    auto H = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; };
    static constexpr int s1[4] = {3, 7, 11, 19};
    static constexpr int s2[4] = {3, 5, 9, 13};
    static constexpr int s3[4] = {3, 9, 11, 15};
    static constexpr int k2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    static constexpr int k3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    // Step i changes word t = (4 - i mod 4) mod 4 (a, d, c, b in turn) from the three after it.
    std::uint32_t v[4] = {a, b, c, d};
    for (int i = 0; i < 48; ++i) {
        const int t = (4 - i % 4) % 4;
        const std::uint32_t p = v[(t + 1) % 4], q = v[(t + 2) % 4], r = v[(t + 3) % 4];
        const int n = i % 16;
        if (i < 16)
            v[t] = rol(v[t] + F(p, q, r) + x[n], s1[i % 4]);
        else if (i < 32)
            v[t] = rol(v[t] + G(p, q, r) + x[k2[n]] + 0x5A827999u, s2[i % 4]);
        else
            v[t] = rol(v[t] + H(p, q, r) + x[k3[n]] + 0x6ED9EBA1u, s3[i % 4]);
    }
    FDigest[0] += v[0];
    FDigest[1] += v[1];
    FDigest[2] += v[2];
    FDigest[3] += v[3];
    explicit_bzero(x, sizeof x);
}

// ---- MD5 (RFC 1321) ------------------------------------------------------------------

void THash_MD5::Transform(const std::uint8_t* Block) {
    static const MD5Constants kT;
    static constexpr int s[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
    std::uint32_t x[16];
    LoadLE(Block, x);
    std::uint32_t a = FDigest[0], b = FDigest[1], c = FDigest[2], d = FDigest[3];
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        std::uint32_t f;
        int k;
        switch (round) {
            case 0: f = (b & c) | (~b & d); k = i; break;
            case 1: f = (b & d) | (c & ~d); k = (5 * i + 1) % 16; break;
            case 2: f = b ^ c ^ d; k = (3 * i + 5) % 16; break;
            default: f = c ^ (b | ~d); k = (7 * i) % 16; break;
        }
        const std::uint32_t t = b + rol(a + f + x[k] + kT.t[i], s[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = t;
    }
    FDigest[0] += a;
    FDigest[1] += b;
    FDigest[2] += c;
    FDigest[3] += d;
    explicit_bzero(x, sizeof x);
}

// ---- RIPEMD-128 and RIPEMD-256 -------------------------------------------------------

void THash_RipeMD128::Transform(const std::uint8_t* Block) {
    std::uint32_t x[16];
    LoadLE(Block, x);
    std::uint32_t l[4] = {FDigest[0], FDigest[1], FDigest[2], FDigest[3]};
    std::uint32_t r[4] = {FDigest[0], FDigest[1], FDigest[2], FDigest[3]};
    for (int j = 0; j < 64; ++j) {
        const int round = j / 16;
        Step4(l, round, x[kR[j]], kKL[round], kS[j]);
        Step4(r, 3 - round, x[kRR[j]], kKR128[round], kSR[j]);
    }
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
    for (int j = 0; j < 64; ++j) {
        const int round = j / 16;
        Step4(l, round, x[kR[j]], kKL[round], kS[j]);
        Step4(r, 3 - round, x[kRR[j]], kKR128[round], kSR[j]);
        // After each round one word changes sides: A, then B, C and D.
        if (j % 16 == 15) std::swap(l[round], r[round]);
    }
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
    for (int j = 0; j < 80; ++j) {
        const int round = j / 16;
        Step5(l, round, x[kR[j]], kKL[round], kS[j]);
        Step5(r, 4 - round, x[kRR[j]], kKR160[round], kSR[j]);
    }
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
    // After each round one word changes sides: B, D, A, C, E.
    static constexpr int kSwap[5] = {1, 3, 0, 2, 4};
    for (int j = 0; j < 80; ++j) {
        const int round = j / 16;
        Step5(l, round, x[kR[j]], kKL[round], kS[j]);
        Step5(r, 4 - round, x[kRR[j]], kKR160[round], kSR[j]);
        if (j % 16 == 15) std::swap(l[kSwap[round]], r[kSwap[round]]);
    }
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
    std::uint32_t w[80];
    SwapIntegerBuffer(Block, w, 16);
    for (int t = 16; t < 80; ++t) {
        const std::uint32_t v = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
        w[t] = FRotate ? rol(v, 1) : v;
    }
    std::uint32_t a = FDigest[0], b = FDigest[1], c = FDigest[2], d = FDigest[3], e = FDigest[4];
    for (int t = 0; t < 80; ++t) {
        std::uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const std::uint32_t temp = rol(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = rol(b, 30);
        b = a;
        a = temp;
    }
    FDigest[0] += a;
    FDigest[1] += b;
    FDigest[2] += c;
    FDigest[3] += d;
    FDigest[4] += e;
    explicit_bzero(w, sizeof w);
}

void THash_SHA1::Init() {
    FRotate = true;
    THash_SHA::Init();
}
