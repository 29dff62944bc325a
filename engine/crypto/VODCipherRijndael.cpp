// AES (Rijndael with 16-byte blocks) after FIPS 197.
//
// The key schedule area holds 60 encryption round-key words and then 60 decryption words
// (the equivalent inverse cipher: the encryption keys in reverse round order, with
// InvMixColumns applied to the inner rounds). Rounds use combined tables of SubBytes,
// ShiftRows and MixColumns, built once from the field arithmetic.
#include <cstring>

#include "VODCipher.h"
#include "VODCipherField.h"

namespace {

constexpr unsigned kPoly = 0x11B;

std::uint8_t Mul(std::uint8_t a, std::uint8_t b) { return VODFieldMul(a, b, kPoly); }

std::uint32_t Rot8(std::uint32_t v) { return (v >> 8) | (v << 24); }

// Words are little-endian views of four state bytes (byte 0 of a column is the low byte).
struct AESTables {
    std::uint8_t S[256];
    std::uint8_t SI[256];
    std::uint32_t TE[4][256];
    std::uint32_t TD[4][256];

    AESTables() {
        // S-box: multiplicative inverse followed by the affine map with constant 0x63.
        for (int x = 0; x < 256; ++x) {
            const std::uint8_t inv = VODFieldInverse(static_cast<std::uint8_t>(x), kPoly);
            std::uint8_t s = inv;
            for (int k = 1; k <= 4; ++k) s ^= static_cast<std::uint8_t>((inv << k) | (inv >> (8 - k)));
            S[x] = static_cast<std::uint8_t>(s ^ 0x63);
        }
        for (int x = 0; x < 256; ++x) SI[S[x]] = static_cast<std::uint8_t>(x);
        for (int x = 0; x < 256; ++x) {
            std::uint8_t s = S[x], si = SI[x];
            std::uint32_t te = static_cast<std::uint32_t>(Mul(s, 2)) | (static_cast<std::uint32_t>(s) << 8) |
                               (static_cast<std::uint32_t>(s) << 16) | (static_cast<std::uint32_t>(Mul(s, 3)) << 24);
            std::uint32_t td = static_cast<std::uint32_t>(Mul(si, 14)) | (static_cast<std::uint32_t>(Mul(si, 9)) << 8) |
                               (static_cast<std::uint32_t>(Mul(si, 13)) << 16) |
                               (static_cast<std::uint32_t>(Mul(si, 11)) << 24);
            for (int k = 0; k < 4; ++k) {
                TE[k][x] = te;
                TD[k][x] = td;
                te = (te << 8) | (te >> 24);
                td = (td << 8) | (td >> 24);
            }
        }
    }
};

const AESTables& Tables() {
    static const AESTables tables;
    return tables;
}

std::uint32_t Load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void Store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

std::uint32_t SubWord(const AESTables& t, std::uint32_t w) {
    return static_cast<std::uint32_t>(t.S[w & 0xFF]) | (static_cast<std::uint32_t>(t.S[(w >> 8) & 0xFF]) << 8) |
           (static_cast<std::uint32_t>(t.S[(w >> 16) & 0xFF]) << 16) |
           (static_cast<std::uint32_t>(t.S[w >> 24]) << 24);
}

// InvMixColumns of one column word, through the decryption tables of the identity S-box.
std::uint32_t InvMixColumn(const AESTables& t, std::uint32_t w) {
    return t.TD[0][t.S[w & 0xFF]] ^ t.TD[1][t.S[(w >> 8) & 0xFF]] ^ t.TD[2][t.S[(w >> 16) & 0xFF]] ^
           t.TD[3][t.S[w >> 24]];
}

}  // namespace

namespace {

// What the self test produces: the shared test buffer in cmCTS, keyed with "TCipher_Rijndael".
constexpr std::uint8_t kRijndaelTestVector[32] = {
    0xCA, 0xFA, 0xA3, 0xFC, 0x4B, 0x68, 0xD1, 0x20,
    0x7E, 0x81, 0xB1, 0x6D, 0x68, 0x76, 0xDF, 0x97,
    0xA2, 0x57, 0x90, 0x7A, 0xC5, 0xC1, 0x81, 0x7F,
    0x01, 0xBE, 0x72, 0xCD, 0x26, 0xE5, 0x81, 0x41};

}  // namespace

const TCipherClassInfo TCipher_Rijndael::Class("TCipher_Rijndael", &TCipher::Class, VODCreateCipher<TCipher_Rijndael>, 16, 32, 480, kRijndaelTestVector);

TCipher_Rijndael::TCipher_Rijndael(const std::string& Password, TProtection* AProtection) : TCipher(&Class, AProtection) {
    if (!Password.empty()) InitKey(Password, nullptr);
}


static_assert(sizeof(std::uint32_t) == 4);

void TCipher_Rijndael::Init(const void* Key, int Size, const void* IVector) {
    InitBegin(Size);
    const AESTables& t = Tables();
    int keyBytes = Size <= 16 ? 16 : Size <= 24 ? 24 : 32;
    FRounds = keyBytes == 16 ? 10 : keyBytes == 24 ? 12 : 14;
    std::uint8_t k[32] = {};
    if (Size > 0) std::memcpy(k, Key, static_cast<std::size_t>(Size));

    std::uint32_t* ek = UserWords();
    std::uint32_t* dk = UserWords() + 60;
    const int nk = keyBytes / 4;
    const int total = 4 * (FRounds + 1);
    for (int i = 0; i < nk; ++i) ek[i] = Load32(k + 4 * i);
    std::uint8_t rcon = 1;
    for (int i = nk; i < total; ++i) {
        std::uint32_t temp = ek[i - 1];
        if (i % nk == 0) {
            temp = SubWord(t, Rot8(temp)) ^ rcon;
            rcon = Mul(rcon, 2);
        } else if (nk > 6 && i % nk == 4) {
            temp = SubWord(t, temp);
        }
        ek[i] = ek[i - nk] ^ temp;
    }
    for (int round = 0; round <= FRounds; ++round) {
        for (int c = 0; c < 4; ++c) {
            std::uint32_t w = ek[4 * (FRounds - round) + c];
            dk[4 * round + c] = (round == 0 || round == FRounds) ? w : InvMixColumn(t, w);
        }
    }
    explicit_bzero(k, sizeof k);
    InitEnd(IVector);
}

void TCipher_Rijndael::Encode(void* Data) {
    const AESTables& t = Tables();
    auto* b = static_cast<std::uint8_t*>(Data);
    const std::uint32_t* rk = UserWords();
    std::uint32_t s[4], n[4];
    for (int c = 0; c < 4; ++c) s[c] = Load32(b + 4 * c) ^ rk[c];
    for (int round = 1; round < FRounds; ++round) {
        rk += 4;
        for (int c = 0; c < 4; ++c)
            n[c] = t.TE[0][s[c] & 0xFF] ^ t.TE[1][(s[(c + 1) & 3] >> 8) & 0xFF] ^
                   t.TE[2][(s[(c + 2) & 3] >> 16) & 0xFF] ^ t.TE[3][s[(c + 3) & 3] >> 24] ^ rk[c];
        std::memcpy(s, n, sizeof s);
    }
    rk += 4;
    for (int c = 0; c < 4; ++c)
        n[c] = (static_cast<std::uint32_t>(t.S[s[c] & 0xFF]) | (static_cast<std::uint32_t>(t.S[(s[(c + 1) & 3] >> 8) & 0xFF]) << 8) |
                (static_cast<std::uint32_t>(t.S[(s[(c + 2) & 3] >> 16) & 0xFF]) << 16) |
                (static_cast<std::uint32_t>(t.S[s[(c + 3) & 3] >> 24]) << 24)) ^
               rk[c];
    for (int c = 0; c < 4; ++c) Store32(b + 4 * c, n[c]);
}

void TCipher_Rijndael::Decode(void* Data) {
    const AESTables& t = Tables();
    auto* b = static_cast<std::uint8_t*>(Data);
    const std::uint32_t* rk = UserWords() + 60;
    std::uint32_t s[4], n[4];
    for (int c = 0; c < 4; ++c) s[c] = Load32(b + 4 * c) ^ rk[c];
    for (int round = 1; round < FRounds; ++round) {
        rk += 4;
        for (int c = 0; c < 4; ++c)
            n[c] = t.TD[0][s[c] & 0xFF] ^ t.TD[1][(s[(c + 3) & 3] >> 8) & 0xFF] ^
                   t.TD[2][(s[(c + 2) & 3] >> 16) & 0xFF] ^ t.TD[3][s[(c + 1) & 3] >> 24] ^ rk[c];
        std::memcpy(s, n, sizeof s);
    }
    rk += 4;
    for (int c = 0; c < 4; ++c)
        n[c] = (static_cast<std::uint32_t>(t.SI[s[c] & 0xFF]) |
                (static_cast<std::uint32_t>(t.SI[(s[(c + 3) & 3] >> 8) & 0xFF]) << 8) |
                (static_cast<std::uint32_t>(t.SI[(s[(c + 2) & 3] >> 16) & 0xFF]) << 16) |
                (static_cast<std::uint32_t>(t.SI[s[(c + 1) & 3] >> 24]) << 24)) ^
               rk[c];
    for (int c = 0; c < 4; ++c) Store32(b + 4 * c, n[c]);
}
