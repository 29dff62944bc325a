// AES (Rijndael with 16-byte blocks) after FIPS 197.
//
// The key schedule area holds 60 encryption round-key words and then 60 decryption words
// (the equivalent inverse cipher: the encryption keys in reverse round order, with
// InvMixColumns applied to the inner rounds), each round's words in the standard byte
// order. The portable rounds use combined tables of SubBytes, ShiftRows and MixColumns,
// built once from the field arithmetic. Where the processor has AES instructions, the same
// round keys drive them (VODCipherRijndaelHW.cpp); both paths give the same bytes, and the
// choice is made at each key setup, so an object never changes path in the middle of a chain.
#include <cstring>

#include "VODCipher.h"
#include "VODCipherChain.h"
#include "VODCipherField.h"
#include "VODCipherRijndaelHW.h"

namespace {

constexpr unsigned kPoly = 0x11B;

std::uint8_t Mul(std::uint8_t a, std::uint8_t b) { return VODFieldMul(a, b, kPoly); }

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

// Each byte of the word times x in GF(2^8), four bytes at once.
std::uint32_t XTime4(std::uint32_t w) { return ((w & 0x7F7F7F7Fu) << 1) ^ (((w >> 7) & 0x01010101u) * 0x1Bu); }

std::uint32_t RotR(std::uint32_t w, int n) { return (w >> n) | (w << (32 - n)); }

// MixColumns of one column word (row i in byte i): out_i = 2 a_i + 3 a_(i+1) + a_(i+2) + a_(i+3).
std::uint32_t MixColumn(std::uint32_t w) {
    const std::uint32_t next = RotR(w, 8);
    return XTime4(w ^ next) ^ next ^ RotR(w, 16) ^ RotR(w, 24);
}

// InvMixColumns of one column word: the inverse matrix is MixColumns after
// a_i := a_i + 4 (a_i + a_(i+2)).
std::uint32_t InvMixColumn(std::uint32_t w) { return MixColumn(w ^ XTime4(XTime4(w ^ RotR(w, 16)))); }

}  // namespace

namespace {

// What the self test produces: the shared test buffer in cmCTS, keyed with "TCipher_Rijndael".
constexpr std::uint8_t kRijndaelTestVector[32] = {
    0xCA, 0xFA, 0xA3, 0xFC, 0x4B, 0x68, 0xD1, 0x20,
    0x7E, 0x81, 0xB1, 0x6D, 0x68, 0x76, 0xDF, 0x97,
    0xA2, 0x57, 0x90, 0x7A, 0xC5, 0xC1, 0x81, 0x7F,
    0x01, 0xBE, 0x72, 0xCD, 0x26, 0xE5, 0x81, 0x41};

}  // namespace

bool TCipher_Rijndael::AllowAESInstructions = true;

bool TCipher_Rijndael::HasAESInstructions() { return VODAESInstructionsPresent(); }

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
            temp = SubWord(t, RotR(temp, 8)) ^ rcon;
            rcon = Mul(rcon, 2);
        } else if (nk > 6 && i % nk == 4) {
            temp = SubWord(t, temp);
        }
        ek[i] = ek[i - nk] ^ temp;
    }
    for (int round = 0; round <= FRounds; ++round) {
        for (int c = 0; c < 4; ++c) {
            std::uint32_t w = ek[4 * (FRounds - round) + c];
            dk[4 * round + c] = (round == 0 || round == FRounds) ? w : InvMixColumn(w);
        }
    }
    explicit_bzero(k, sizeof k);
    FHardware = AllowAESInstructions && HasAESInstructions();
    InitEnd(IVector);
}

namespace {

std::uint32_t Byte0(std::uint32_t w) { return w & 0xFF; }
std::uint32_t Byte1(std::uint32_t w) { return (w >> 8) & 0xFF; }
std::uint32_t Byte2(std::uint32_t w) { return (w >> 16) & 0xFF; }
std::uint32_t Byte3(std::uint32_t w) { return w >> 24; }

// One block in place through the combined tables; `rk` are the encryption round keys.
inline void EncryptBlock(const AESTables& t, const std::uint32_t* rk, int rounds, std::uint8_t* b) {
    std::uint32_t s0 = Load32(b) ^ rk[0], s1 = Load32(b + 4) ^ rk[1];
    std::uint32_t s2 = Load32(b + 8) ^ rk[2], s3 = Load32(b + 12) ^ rk[3];
    for (int round = 1; round < rounds; ++round) {
        rk += 4;
        const std::uint32_t n0 = t.TE[0][Byte0(s0)] ^ t.TE[1][Byte1(s1)] ^ t.TE[2][Byte2(s2)] ^ t.TE[3][Byte3(s3)] ^ rk[0];
        const std::uint32_t n1 = t.TE[0][Byte0(s1)] ^ t.TE[1][Byte1(s2)] ^ t.TE[2][Byte2(s3)] ^ t.TE[3][Byte3(s0)] ^ rk[1];
        const std::uint32_t n2 = t.TE[0][Byte0(s2)] ^ t.TE[1][Byte1(s3)] ^ t.TE[2][Byte2(s0)] ^ t.TE[3][Byte3(s1)] ^ rk[2];
        const std::uint32_t n3 = t.TE[0][Byte0(s3)] ^ t.TE[1][Byte1(s0)] ^ t.TE[2][Byte2(s1)] ^ t.TE[3][Byte3(s2)] ^ rk[3];
        s0 = n0;
        s1 = n1;
        s2 = n2;
        s3 = n3;
    }
    rk += 4;
    auto last = [&t](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        return t.S[Byte0(a)] | (static_cast<std::uint32_t>(t.S[Byte1(b)]) << 8) |
               (static_cast<std::uint32_t>(t.S[Byte2(c)]) << 16) | (static_cast<std::uint32_t>(t.S[Byte3(d)]) << 24);
    };
    Store32(b, last(s0, s1, s2, s3) ^ rk[0]);
    Store32(b + 4, last(s1, s2, s3, s0) ^ rk[1]);
    Store32(b + 8, last(s2, s3, s0, s1) ^ rk[2]);
    Store32(b + 12, last(s3, s0, s1, s2) ^ rk[3]);
}

// One block in place through the inverse tables; `rk` are the decryption round keys.
inline void DecryptBlock(const AESTables& t, const std::uint32_t* rk, int rounds, std::uint8_t* b) {
    std::uint32_t s0 = Load32(b) ^ rk[0], s1 = Load32(b + 4) ^ rk[1];
    std::uint32_t s2 = Load32(b + 8) ^ rk[2], s3 = Load32(b + 12) ^ rk[3];
    for (int round = 1; round < rounds; ++round) {
        rk += 4;
        const std::uint32_t n0 = t.TD[0][Byte0(s0)] ^ t.TD[1][Byte1(s3)] ^ t.TD[2][Byte2(s2)] ^ t.TD[3][Byte3(s1)] ^ rk[0];
        const std::uint32_t n1 = t.TD[0][Byte0(s1)] ^ t.TD[1][Byte1(s0)] ^ t.TD[2][Byte2(s3)] ^ t.TD[3][Byte3(s2)] ^ rk[1];
        const std::uint32_t n2 = t.TD[0][Byte0(s2)] ^ t.TD[1][Byte1(s1)] ^ t.TD[2][Byte2(s0)] ^ t.TD[3][Byte3(s3)] ^ rk[2];
        const std::uint32_t n3 = t.TD[0][Byte0(s3)] ^ t.TD[1][Byte1(s2)] ^ t.TD[2][Byte2(s1)] ^ t.TD[3][Byte3(s0)] ^ rk[3];
        s0 = n0;
        s1 = n1;
        s2 = n2;
        s3 = n3;
    }
    rk += 4;
    auto last = [&t](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        return t.SI[Byte0(a)] | (static_cast<std::uint32_t>(t.SI[Byte1(b)]) << 8) |
               (static_cast<std::uint32_t>(t.SI[Byte2(c)]) << 16) | (static_cast<std::uint32_t>(t.SI[Byte3(d)]) << 24);
    };
    Store32(b, last(s0, s3, s2, s1) ^ rk[0]);
    Store32(b + 4, last(s1, s0, s3, s2) ^ rk[1]);
    Store32(b + 8, last(s2, s1, s0, s3) ^ rk[2]);
    Store32(b + 12, last(s3, s2, s1, s0) ^ rk[3]);
}

}  // namespace

void TCipher_Rijndael::Encode(void* Data) {
    auto* b = static_cast<std::uint8_t*>(Data);
    if (FHardware)
        VODAESEncodeBlockHW(UserWords(), FRounds, b);
    else
        EncryptBlock(Tables(), UserWords(), FRounds, b);
}

void TCipher_Rijndael::Decode(void* Data) {
    auto* b = static_cast<std::uint8_t*>(Data);
    if (FHardware)
        VODAESDecodeBlockHW(UserWords() + 60, FRounds, b);
    else
        DecryptBlock(Tables(), UserWords() + 60, FRounds, b);
}

void TCipher_Rijndael::EncodeBlocks(const std::uint8_t* In, std::uint8_t* Out, int Blocks) {
    const std::uint32_t* keys = UserWords();
    const int rounds = FRounds;
    if (FHardware) {
        if (Mode == cmCTS || Mode == cmCBC || Mode == cmECB)
            VODAESEncodeChainHW(keys, rounds, Mode, FeedbackBytes(), In, Out, static_cast<std::size_t>(Blocks));
        else
            ChainEncode<16>(In, Out, Blocks, [keys, rounds](std::uint8_t* b) { VODAESEncodeBlockHW(keys, rounds, b); });
        return;
    }
    const AESTables& t = Tables();
    ChainEncode<16>(In, Out, Blocks, [&t, keys, rounds](std::uint8_t* b) { EncryptBlock(t, keys, rounds, b); });
}

void TCipher_Rijndael::DecodeBlocks(const std::uint8_t* In, std::uint8_t* Out, int Blocks) {
    const std::uint32_t* keys = UserWords() + 60;
    const int rounds = FRounds;
    if (FHardware) {
        VODAESDecodeChainHW(keys, rounds, Mode, FeedbackBytes(), In, Out, static_cast<std::size_t>(Blocks));
        return;
    }
    const AESTables& t = Tables();
    ChainDecode<16>(In, Out, Blocks, [&t, keys, rounds](std::uint8_t* b) { DecryptBlock(t, keys, rounds, b); });
}
