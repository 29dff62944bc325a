// Twofish with the published h function, permutations q0 and q1, MDS and RS matrices,
// 16 rounds and whitening; only the odd subkeys differ from the published key schedule.
//
// The key schedule area holds the 40 subkeys and then four key-dependent tables of 256
// words each: table j maps a byte at input position j of g through the keyed q chain and
// column j of the MDS matrix, so g is four lookups and three XORs.
#include <cstring>

#include "VODCipher.h"
#include "VODCipherChain.h"
#include "VODCipherField.h"

bool TCipher_Twofish::PublishedSubkeys = false;

namespace {

// The nibble tables of the two permutations.
constexpr std::uint8_t kQT[2][4][16] = {
    {{0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
     {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
     {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
     {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}},
    {{0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
     {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
     {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
     {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}}};

constexpr std::uint8_t kMDS[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B}, {0x5B, 0xEF, 0xEF, 0x01}, {0xEF, 0x5B, 0x01, 0xEF}, {0xEF, 0x01, 0xEF, 0x5B}};

constexpr std::uint8_t kRS[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                                    {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                                    {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                                    {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

struct TwofishTables {
    std::uint8_t Q[2][256];
    // MDS column j times byte y, as a little-endian word.
    std::uint32_t M[4][256];

    TwofishTables() {
        for (int which = 0; which < 2; ++which) {
            for (int x = 0; x < 256; ++x) {
                const auto& t = kQT[which];
                int a = x >> 4, b = x & 15;
                int a1 = a ^ b, b1 = (a ^ (((b >> 1) | (b << 3)) & 15) ^ (8 * a)) & 15;
                int a2 = t[0][a1], b2 = t[1][b1];
                int a3 = a2 ^ b2, b3 = (a2 ^ (((b2 >> 1) | (b2 << 3)) & 15) ^ (8 * a2)) & 15;
                int a4 = t[2][a3], b4 = t[3][b3];
                Q[which][x] = static_cast<std::uint8_t>(16 * b4 + a4);
            }
        }
        for (int j = 0; j < 4; ++j)
            for (int y = 0; y < 256; ++y) {
                std::uint32_t w = 0;
                for (int row = 0; row < 4; ++row)
                    w |= static_cast<std::uint32_t>(VODFieldMul(kMDS[row][j], static_cast<std::uint8_t>(y), 0x169)) << (8 * row);
                M[j][y] = w;
            }
    }
};

const TwofishTables& Tables() {
    static const TwofishTables tables;
    return tables;
}

std::uint32_t RotL(std::uint32_t v, int s) { return (v << s) | (v >> (32 - s)); }
std::uint32_t RotR(std::uint32_t v, int s) { return (v >> s) | (v << (32 - s)); }

std::uint8_t Byte(std::uint32_t w, int i) { return static_cast<std::uint8_t>(w >> (8 * i)); }

// The keyed q chain of byte position j (before the MDS matrix), with key words L[0..k-1].
std::uint8_t QChain(const TwofishTables& t, int j, std::uint8_t y, const std::uint32_t* L, int k) {
    // Which permutation each stage applies at each position, from the outermost key word in.
    static constexpr int kStage4[4] = {1, 0, 0, 1};
    static constexpr int kStage3[4] = {1, 1, 0, 0};
    static constexpr int kStage2[4] = {0, 1, 0, 1};
    static constexpr int kStage1[4] = {0, 0, 1, 1};
    static constexpr int kStage0[4] = {1, 0, 1, 0};
    if (k == 4) y = t.Q[kStage4[j]][y] ^ Byte(L[3], j);
    if (k >= 3) y = t.Q[kStage3[j]][y] ^ Byte(L[2], j);
    y = t.Q[kStage2[j]][y] ^ Byte(L[1], j);
    y = t.Q[kStage1[j]][y] ^ Byte(L[0], j);
    return t.Q[kStage0[j]][y];
}

std::uint32_t H(const TwofishTables& t, std::uint32_t x, const std::uint32_t* L, int k) {
    return t.M[0][QChain(t, 0, Byte(x, 0), L, k)] ^ t.M[1][QChain(t, 1, Byte(x, 1), L, k)] ^
           t.M[2][QChain(t, 2, Byte(x, 2), L, k)] ^ t.M[3][QChain(t, 3, Byte(x, 3), L, k)];
}

std::uint32_t Load32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void Store32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

constexpr int kTableOffset = 40;

std::uint32_t G(const std::uint32_t* s, std::uint32_t x) {
    return s[Byte(x, 0)] ^ s[256 + Byte(x, 1)] ^ s[512 + Byte(x, 2)] ^ s[768 + Byte(x, 3)];
}

}  // namespace

namespace {

// What the self test produces: the shared test buffer in cmCTS, keyed with "TCipher_Twofish".
constexpr std::uint8_t kTwofishTestVector[32] = {
    0xB0, 0x4C, 0xAB, 0xE4, 0x2E, 0x2B, 0x8D, 0xF7,
    0xBD, 0x32, 0xAD, 0xA1, 0x68, 0x88, 0x25, 0xC4,
    0xAD, 0xDA, 0x92, 0x5B, 0x55, 0xED, 0x99, 0x90,
    0x10, 0xB2, 0x8A, 0xF1, 0x53, 0x17, 0x37, 0xDC};

}  // namespace

const TCipherClassInfo TCipher_Twofish::Class("TCipher_Twofish", &TCipher::Class, VODCreateCipher<TCipher_Twofish>, 16, 32, 4256, kTwofishTestVector);

TCipher_Twofish::TCipher_Twofish(const std::string& Password, TProtection* AProtection) : TCipher(&Class, AProtection) {
    if (!Password.empty()) InitKey(Password, nullptr);
}


void TCipher_Twofish::Init(const void* Key, int Size, const void* IVector) {
    InitBegin(Size);
    const TwofishTables& t = Tables();
    const int length = Size <= 16 ? 16 : Size <= 24 ? 24 : 32;
    const int k = length / 8;
    std::uint8_t key[32] = {};
    if (Size > 0) std::memcpy(key, Key, static_cast<std::size_t>(Size));

    std::uint32_t even[4] = {}, odd[4] = {}, sbox[4] = {};
    for (int i = 0; i < k; ++i) {
        even[i] = Load32(key + 8 * i);
        odd[i] = Load32(key + 8 * i + 4);
        // The RS code word of key bytes 8i .. 8i+7; g takes them in reverse order.
        std::uint32_t s = 0;
        for (int row = 0; row < 4; ++row) {
            std::uint8_t v = 0;
            for (int col = 0; col < 8; ++col) v ^= VODFieldMul(kRS[row][col], key[8 * i + col], 0x14D);
            s |= static_cast<std::uint32_t>(v) << (8 * row);
        }
        sbox[k - 1 - i] = s;
    }

    std::uint32_t* w = UserWords();
    const std::uint32_t rho = 0x01010101u;
    for (std::uint32_t i = 0; i < 20; ++i) {
        std::uint32_t a = H(t, 2 * i * rho, even, k);
        std::uint32_t b = RotL(H(t, (2 * i + 1) * rho, odd, k), 8);
        w[2 * i] = a + b;
        w[2 * i + 1] = RotL(PublishedSubkeys ? a + 2 * b : a + (b >> 1), 9);
    }
    std::uint32_t* s = w + kTableOffset;
    for (int j = 0; j < 4; ++j)
        for (int x = 0; x < 256; ++x)
            s[256 * j + x] = t.M[j][QChain(t, j, static_cast<std::uint8_t>(x), sbox, k)];

    explicit_bzero(key, sizeof key);
    explicit_bzero(even, sizeof even);
    explicit_bzero(odd, sizeof odd);
    explicit_bzero(sbox, sizeof sbox);
    InitEnd(IVector);
}

void TCipher_Twofish::Encode(void* Data) {
    auto* b = static_cast<std::uint8_t*>(Data);
    const std::uint32_t* k = UserWords();
    const std::uint32_t* s = k + kTableOffset;
    std::uint32_t r[4];
    for (int i = 0; i < 4; ++i) r[i] = Load32(b + 4 * i) ^ k[i];
    for (int round = 0; round < 16; ++round) {
        std::uint32_t t0 = G(s, r[0]);
        std::uint32_t t1 = G(s, RotL(r[1], 8));
        std::uint32_t f0 = t0 + t1 + k[2 * round + 8];
        std::uint32_t f1 = t0 + 2 * t1 + k[2 * round + 9];
        std::uint32_t n2 = RotR(r[2] ^ f0, 1);
        std::uint32_t n3 = RotL(r[3], 1) ^ f1;
        r[2] = r[0];
        r[3] = r[1];
        r[0] = n2;
        r[1] = n3;
    }
    for (int i = 0; i < 4; ++i) Store32(b + 4 * i, r[(i + 2) & 3] ^ k[i + 4]);
}

void TCipher_Twofish::Decode(void* Data) {
    auto* b = static_cast<std::uint8_t*>(Data);
    const std::uint32_t* k = UserWords();
    const std::uint32_t* s = k + kTableOffset;
    std::uint32_t r[4];
    for (int i = 0; i < 4; ++i) r[(i + 2) & 3] = Load32(b + 4 * i) ^ k[i + 4];
    for (int round = 15; round >= 0; --round) {
        // Undo the exchange, then the round.
        std::uint32_t n2 = r[0], n3 = r[1];
        r[0] = r[2];
        r[1] = r[3];
        std::uint32_t t0 = G(s, r[0]);
        std::uint32_t t1 = G(s, RotL(r[1], 8));
        std::uint32_t f0 = t0 + t1 + k[2 * round + 8];
        std::uint32_t f1 = t0 + 2 * t1 + k[2 * round + 9];
        r[2] = RotL(n2, 1) ^ f0;
        r[3] = RotR(n3 ^ f1, 1);
    }
    for (int i = 0; i < 4; ++i) Store32(b + 4 * i, r[i] ^ k[i]);
}

VOD_CIPHER_BLOCK_LOOPS(TCipher_Twofish, 16)
