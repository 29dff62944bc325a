// With the initial theta^-1 folded into the round keys, encryption is
//   s ^= theta(k0); seven times s = theta(pi(gamma(s))) ^ theta(k_t); s = pi(gamma(s)) ^ k8
// and decryption has the same shape with gamma^-1 and theta^-1, so both run through one
// table-driven pass.
#include "VODSquareCore.h"

#include <string.h>

#include <cstring>

#include "VODCipherField.h"

namespace {

constexpr unsigned kPoly = 0x1F5;
// Columns of the affine map that follows the field inversion in the S-box, and its constant.
constexpr std::uint8_t kAffine[8] = {0x7F, 0xDA, 0xBC, 0x78, 0xF0, 0x60, 0xC0, 0x80};
constexpr std::uint8_t kAffineConstant = 0xB1;
constexpr std::uint8_t kTheta[4] = {2, 1, 1, 3};

std::uint8_t Mul(std::uint8_t a, std::uint8_t b) { return VODFieldMul(a, b, kPoly); }

// A row times a coefficient polynomial modulo x^4 + 1.
void MulRow(const std::uint8_t* row, const std::uint8_t* coef, std::uint8_t* out) {
    for (int j = 0; j < 4; ++j) {
        std::uint8_t v = 0;
        for (int k = 0; k < 4; ++k) v ^= Mul(row[k], coef[(j - k) & 3]);
        out[j] = v;
    }
}

std::uint32_t RowWord(const std::uint8_t* b) {
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

void WordRow(std::uint32_t w, std::uint8_t* b) {
    for (int j = 0; j < 4; ++j) b[j] = static_cast<std::uint8_t>(w >> (8 * j));
}

struct SquareTables {
    std::uint8_t S[256];
    std::uint8_t SI[256];
    std::uint8_t ThetaInv[4];
    // Row position k of theta (TE) or theta^-1 (TD) applied to the substituted byte.
    std::uint32_t TE[4][256];
    std::uint32_t TD[4][256];

    SquareTables() {
        for (int x = 0; x < 256; ++x) {
            const std::uint8_t inv = VODFieldInverse(static_cast<std::uint8_t>(x), kPoly);
            std::uint8_t s = kAffineConstant;
            for (int bit = 0; bit < 8; ++bit)
                if (inv & (1 << bit)) s ^= kAffine[bit];
            S[x] = s;
        }
        for (int x = 0; x < 256; ++x) SI[S[x]] = static_cast<std::uint8_t>(x);
        // theta has finite order, so the power just before the identity is its inverse.
        std::uint8_t prev[4] = {1, 0, 0, 0}, cur[4];
        MulRow(prev, kTheta, cur);
        while (!(cur[0] == 1 && cur[1] == 0 && cur[2] == 0 && cur[3] == 0)) {
            std::memcpy(prev, cur, 4);
            MulRow(prev, kTheta, cur);
        }
        std::memcpy(ThetaInv, prev, 4);
        for (int x = 0; x < 256; ++x) {
            for (int k = 0; k < 4; ++k) {
                std::uint32_t te = 0, td = 0;
                for (int j = 0; j < 4; ++j) {
                    te |= static_cast<std::uint32_t>(Mul(S[x], kTheta[(j - k) & 3])) << (8 * j);
                    td |= static_cast<std::uint32_t>(Mul(SI[x], ThetaInv[(j - k) & 3])) << (8 * j);
                }
                TE[k][x] = te;
                TD[k][x] = td;
            }
        }
    }
};

const SquareTables& Tables() {
    static const SquareTables tables;
    return tables;
}

std::uint32_t ThetaWord(std::uint32_t w) {
    std::uint8_t row[4], out[4];
    WordRow(w, row);
    MulRow(row, kTheta, out);
    return RowWord(out);
}

// One pass of the round structure shared by encryption and decryption.
void Crypt(const std::uint32_t (&te)[4][256], const std::uint8_t* sbox, const std::uint32_t* rk,
           std::uint8_t* block) {
    std::uint8_t s[16], n[16];
    for (int i = 0; i < 4; ++i) WordRow(RowWord(block + 4 * i) ^ rk[i], s + 4 * i);
    for (int round = 1; round < 8; ++round) {
        rk += 4;
        for (int i = 0; i < 4; ++i)
            WordRow(te[0][s[i]] ^ te[1][s[4 + i]] ^ te[2][s[8 + i]] ^ te[3][s[12 + i]] ^ rk[i], n + 4 * i);
        std::memcpy(s, n, 16);
    }
    rk += 4;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) n[4 * i + j] = static_cast<std::uint8_t>(sbox[s[4 * j + i]] ^ (rk[i] >> (8 * j)));
    std::memcpy(block, n, 16);
    explicit_bzero(s, sizeof s);
    explicit_bzero(n, sizeof n);
}

}  // namespace

void VODSquareKeySchedule(const std::uint8_t* Key, std::uint32_t* EncryptKeys, std::uint32_t* DecryptKeys) {
    // k^0 is the key; each next row 0 takes in row 3 rotated by one byte and the round
    // constant x^(t-1), and each further row the row before it.
    std::uint32_t k[9][4];
    for (int i = 0; i < 4; ++i) k[0][i] = RowWord(Key + 4 * i);
    std::uint8_t c = 1;
    for (int t = 1; t <= 8; ++t) {
        std::uint32_t last = k[t - 1][3];
        std::uint32_t rotated = (last >> 8) | (last << 24);
        k[t][0] = k[t - 1][0] ^ rotated ^ c;
        for (int i = 1; i < 4; ++i) k[t][i] = k[t - 1][i] ^ k[t][i - 1];
        c = Mul(c, 2);
    }
    for (int t = 0; t < 9; ++t)
        for (int i = 0; i < 4; ++i) {
            EncryptKeys[4 * t + i] = t < 8 ? ThetaWord(k[t][i]) : k[t][i];
            if (DecryptKeys)
                DecryptKeys[4 * t + i] = t == 0 ? k[8][i] : t < 8 ? k[8 - t][i] : ThetaWord(k[0][i]);
        }
    explicit_bzero(k, sizeof k);
}

void VODSquareEncrypt(const std::uint32_t* EncryptKeys, std::uint8_t* Block) {
    Crypt(Tables().TE, Tables().S, EncryptKeys, Block);
}

void VODSquareDecrypt(const std::uint32_t* DecryptKeys, std::uint8_t* Block) {
    Crypt(Tables().TD, Tables().SI, DecryptKeys, Block);
}
