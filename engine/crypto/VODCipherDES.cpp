// The DES family: single DES, two- and three-key EDE on 8-byte blocks, and the engine's
// wider EDE variants that run the three stages over two or three 8-byte parts of a 16- or
// 24-byte block, exchanging 32-bit words between the stages.
//
// The DES block function works on big-endian halves with combined S-box and permutation
// tables; the initial and final permutations go through byte-indexed tables built once.
#include <cstring>

#include "VODCipher.h"
#include "VODCipherChain.h"

namespace {

// The standard's tables, bit positions counted from 1 at the most significant bit.
constexpr std::uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                                  62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                                  57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                                  61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

// Entry j names the S-box output bit that lands at position j + 1. The first entry, 16, moves bit
// 16 to the top of the round result. Only the DESTables constructor reads this table, when it
// folds the permutation into SP.
constexpr std::uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                 2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// The first 28 entries fill the C half of the key state and the last 28 fill D. Multiples of 8 do
// not occur, so the lowest bit of a key byte has no effect on the schedule.
constexpr std::uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                   10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                   63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                   14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// Positions here count within the 56 bits of C and D together, not within the key. The first 24
// entries stay at or below 28 and draw on C, the other 24 draw on D, so S-boxes 0 to 3 get their
// key bits from C and 4 to 7 from D.
constexpr std::uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
                                   23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
                                   41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                                   44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// Left rotations applied before a round's subkey is picked. They add up to 28, the length of a
// half, so after round 16 both halves are back where they began.
constexpr std::uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// A box is four rows of 16 stored end to end, indexed by row * 16 + column. The source lines wrap
// at other places and do not show the rows.
constexpr std::uint8_t kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7,  2,  13, 12, 0,  5,  10, 3,  13, 4,  7,  15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5,  0,  14, 7,  11, 10, 4,  13, 1,  5,  8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7,  0,  9,  3,  4,
     6,  10, 2,  8,  5,  14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12,
     5,  10, 14, 7,  1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2, 8, 5,  11, 12, 4,  15, 13, 8,  11, 5,  6,  15,
     0,  3,  4,  7,  2,  12, 1,  10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1,  3,  14,
     5,  2,  8,  4,  3,  15, 0,  6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5,  0,  15, 10, 3,  9,  8,  6,  4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7,  12,
     9,  5,  6,  1,  13, 14, 0,  11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10,
     1,  13, 11, 6,  4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,  13, 0,  11, 7,  4,  9,
     1,  10, 14, 3,  5,  12, 2,  15, 8,  6,  1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,
     0,  5,  9,  2,  6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,  1,  15, 13, 8,  10, 3,
     7,  4,  12, 5,  6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13,
     15, 3,  5,  8,  2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

// SP[i][v]: the permutation P applied to S-box i's output for the 6-bit input v (v's first
// and last bits pick the row, the middle four the column).
// IPT/FPT[p][b]: the contribution of byte value b at byte position p to the permuted block.
struct DESTables {
    std::uint32_t SP[8][64];
    std::uint64_t IPT[8][256];
    std::uint64_t FPT[8][256];

    // Builds the tables bit by bit, which is slow but happens once; afterwards a block needs only
    // lookups and shifts.
    DESTables() {
        for (int box = 0; box < 8; ++box) {
            for (int v = 0; v < 64; ++v) {
                // For v = 53 (binary 110101) the outer bits give row 3 and the middle four give
                // column 10, so box 0 returns entry 58, which is 3.
                int row = ((v >> 4) & 2) | (v & 1);
                int col = (v >> 1) & 15;
                // Box 0 fills the top four bits of the word and box 7 the lowest four, the places
                // the permutation expects them in.
                std::uint32_t out = static_cast<std::uint32_t>(kS[box][row * 16 + col]) << (28 - 4 * box);
                std::uint32_t permuted = 0;
                for (int j = 0; j < 32; ++j)
                    if (out & (0x80000000u >> (kP[j] - 1))) permuted |= 0x80000000u >> j;
                // Box 0 with v = 0 yields 14, so bits 1, 2 and 3 are set. The permutation sends
                // them to bits 9, 17 and 23, and the entry is 0x00808200.
                SP[box][v] = permuted;
            }
        }
        int fp[64];
        // Inverts the initial permutation to get the final one. kIP[0] is 58, so fp[57] becomes 1:
        // what moved from bit 58 to bit 1 goes back.
        for (int j = 0; j < 64; ++j) fp[kIP[j] - 1] = j + 1;
        for (int pos = 0; pos < 8; ++pos) {
            for (int b = 0; b < 256; ++b) {
                // Sets one byte of an otherwise zero block. A bit permutation treats bits
                // independently, so the results for the eight bytes can be computed apart and
                // joined later.
                std::uint64_t in = static_cast<std::uint64_t>(b) << (56 - 8 * pos);
                std::uint64_t ip = 0, out = 0;
                for (int j = 0; j < 64; ++j) {
                    if (in & (0x8000000000000000ull >> (kIP[j] - 1))) ip |= 0x8000000000000000ull >> j;
                    if (in & (0x8000000000000000ull >> (fp[j] - 1))) out |= 0x8000000000000000ull >> j;
                }
                IPT[pos][b] = ip;
                FPT[pos][b] = out;
            }
        }
    }
};

const DESTables& Tables() {
    // A function-local static is built on the first call, and the language makes that happen once
    // even if several threads arrive together. The tables are constant from then on, so cipher
    // objects share them without a lock.
    static const DESTables tables;
    return tables;
}

std::uint64_t Permute(const std::uint64_t (&table)[8][256], std::uint64_t block) {
    std::uint64_t out = 0;
    // The eight lookups set different output bits, so OR joins them without loss. Position 0 is
    // the most significant byte, as in the constructor's shift, and the two must stay in step.
    for (int pos = 0; pos < 8; ++pos) out |= table[pos][(block >> (56 - 8 * pos)) & 0xFF];
    return out;
}

std::uint64_t LoadBE64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    // Assembling the value byte by byte gives the same result on hosts of either byte order and
    // puts no alignment demand on the block. The top bit of p[0] becomes bit 1 in the counting of
    // the tables.
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

void StoreBE64(std::uint8_t* p, std::uint64_t v) {
    // Runs from the last byte to the first because the low byte of v is the one peeled off at each
    // step.
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<std::uint8_t>(v);
        v >>= 8;
    }
}

std::uint32_t RotR(std::uint32_t v, int s) {
    // The mask turns the -1 that DESFunc passes for box 7 into 31. Zero is handled apart because
    // shifting a 32-bit value by 32 is undefined.
    s &= 31;
    return s == 0 ? v : (v >> s) | (v << (32 - s));
}

// Exchanges the 32-bit words `a` and `b` of a block.
void SwapWords(std::uint8_t* block, int a, int b) {
    // The indices count 4-byte words. With 1 and 2, as the wide variants call it, bytes 4..7 trade
    // places with bytes 8..11: the right half of the first part and the left half of the second.
    // Repeating the call undoes it, so decoding uses the same exchange.
    std::uint8_t t[4];
    std::memcpy(t, block + 4 * a, 4);
    std::memcpy(block + 4 * a, block + 4 * b, 4);
    std::memcpy(block + 4 * b, t, 4);
}

}  // namespace

namespace {

// What the self test produces: the shared test buffer in cmCTS, keyed with "TCipher_1DES".
constexpr std::uint8_t k1DESTestVector[32] = {
    0xB7, 0xE4, 0xEC, 0xA7, 0x43, 0xF4, 0x2A, 0x4B,
    0x3D, 0x63, 0x74, 0xCA, 0x26, 0x12, 0x1A, 0x5F,
    0xFB, 0xF0, 0xD5, 0xCE, 0xD7, 0xE6, 0x1B, 0x19,
    0x13, 0x37, 0x45, 0xF0, 0x46, 0xE5, 0x52, 0x20};

// What the self test produces: the shared test buffer in cmCTS, keyed with "TCipher_2DES".
constexpr std::uint8_t k2DESTestVector[32] = {
    0xA0, 0x79, 0xDC, 0x6F, 0x98, 0xE9, 0x0D, 0x84,
    0x10, 0x71, 0xBE, 0x07, 0x65, 0xC8, 0x46, 0xF7,
    0xDC, 0xC5, 0xD8, 0x13, 0x96, 0x37, 0x6D, 0x54,
    0xDD, 0x1A, 0x6D, 0x57, 0xFB, 0x9A, 0x99, 0x1E};

// What the self test produces: the shared test buffer in cmCTS, keyed with "TCipher_3DES".
constexpr std::uint8_t k3DESTestVector[32] = {
    0x11, 0xA3, 0x98, 0xA9, 0x74, 0xCA, 0x88, 0x32,
    0x2E, 0xE8, 0x13, 0x70, 0xFD, 0xFA, 0x68, 0x22,
    0xC9, 0xF2, 0x53, 0x0F, 0xA7, 0x18, 0x5D, 0x8C,
    0x82, 0xA0, 0x8D, 0xA3, 0xA9, 0xC4, 0x74, 0xFB};

// What the self test produces: the shared test buffer in cmCTS, keyed with "TCipher_2DDES".
constexpr std::uint8_t k2DDESTestVector[32] = {
    0xC9, 0x6E, 0x90, 0x60, 0xF0, 0x4C, 0x7D, 0xA9,
    0xB0, 0x3C, 0x23, 0xEE, 0x56, 0xD5, 0x12, 0xFE,
    0x68, 0x42, 0x81, 0x28, 0x59, 0xC6, 0x6D, 0x8C,
    0x93, 0x4E, 0xC6, 0xE5, 0x89, 0x9A, 0x2C, 0xFB};

// What the self test produces: the shared test buffer in cmCTS, keyed with "TCipher_3DDES".
constexpr std::uint8_t k3DDESTestVector[32] = {
    0xCD, 0x5B, 0xDC, 0x8F, 0x9D, 0x1E, 0x5A, 0x49,
    0xC9, 0x26, 0xF2, 0x71, 0xAB, 0x50, 0x32, 0xC4,
    0x67, 0x25, 0xD4, 0xA0, 0x71, 0x3D, 0xF8, 0x24,
    0x7B, 0x9D, 0xD3, 0x6A, 0xF2, 0x6F, 0xD7, 0xFF};

// What the self test produces: the shared test buffer in cmCTS, keyed with "TCipher_3TDES".
constexpr std::uint8_t k3TDESTestVector[32] = {
    0xF1, 0xD6, 0xF0, 0x1D, 0xC3, 0xBC, 0x4B, 0xEE,
    0xBF, 0x5D, 0xB1, 0x94, 0xAA, 0xD2, 0x64, 0x29,
    0x2C, 0xF3, 0x71, 0xF1, 0xD3, 0x22, 0xD4, 0x86,
    0xCA, 0xA9, 0x54, 0xCE, 0x9A, 0x82, 0x6D, 0x88};

}  // namespace

// The 256 matches the two schedules that Init writes: 2 * 32 words * 4 bytes. A change to the
// schedule layout has to change this number too.
const TCipherClassInfo TCipher_1DES::Class("TCipher_1DES", &TCipher::Class, VODCreateCipher<TCipher_1DES>, 8, 8, 256, k1DESTestVector);

TCipher_1DES::TCipher_1DES(const std::string& Password, TProtection* AProtection) : TCipher(&Class, AProtection) {
    // An empty password leaves the object without a key from this constructor, so it has to be
    // keyed before it can code data.
    if (!Password.empty()) InitKey(Password, nullptr);
}

// Four schedules of 128 bytes make the 512; the 16 is two 8-byte DES keys.
const TCipherClassInfo TCipher_2DES::Class("TCipher_2DES", &TCipher_1DES::Class, VODCreateCipher<TCipher_2DES>, 8, 16, 512, k2DESTestVector);

TCipher_2DES::TCipher_2DES(const std::string& Password, TProtection* AProtection) : TCipher_1DES(&Class, AProtection) {
    // Keying happens in this body because a virtual call made during construction goes no further
    // than the class being constructed. From the base constructor it could not reach the overrides
    // of TCipher_2DES.
    if (!Password.empty()) InitKey(Password, nullptr);
}

// Six schedules of 128 bytes, three for each direction, make the 768.
const TCipherClassInfo TCipher_3DES::Class("TCipher_3DES", &TCipher_1DES::Class, VODCreateCipher<TCipher_3DES>, 8, 24, 768, k3DESTestVector);

TCipher_3DES::TCipher_3DES(const std::string& Password, TProtection* AProtection) : TCipher_1DES(&Class, AProtection) {
    if (!Password.empty()) InitKey(Password, nullptr);
}

// The block doubles to 16 bytes, but the key and schedule sizes stay those of TCipher_2DES, whose
// schedule layout Encode and Decode index.
const TCipherClassInfo TCipher_2DDES::Class("TCipher_2DDES", &TCipher_2DES::Class, VODCreateCipher<TCipher_2DDES>, 16, 16, 512, k2DDESTestVector);

TCipher_2DDES::TCipher_2DDES(const std::string& Password, TProtection* AProtection) : TCipher_2DES(&Class, AProtection) {
    if (!Password.empty()) InitKey(Password, nullptr);
}

const TCipherClassInfo TCipher_3DDES::Class("TCipher_3DDES", &TCipher_3DES::Class, VODCreateCipher<TCipher_3DDES>, 16, 24, 768, k3DDESTestVector);

TCipher_3DDES::TCipher_3DDES(const std::string& Password, TProtection* AProtection) : TCipher_3DES(&Class, AProtection) {
    if (!Password.empty()) InitKey(Password, nullptr);
}

// With 24 bytes the block is as long as the key. The schedule area is still the six schedules of
// TCipher_3DES.
const TCipherClassInfo TCipher_3TDES::Class("TCipher_3TDES", &TCipher_3DES::Class, VODCreateCipher<TCipher_3TDES>, 24, 24, 768, k3TDESTestVector);

TCipher_3TDES::TCipher_3TDES(const std::string& Password, TProtection* AProtection) : TCipher_3DES(&Class, AProtection) {
    if (!Password.empty()) InitKey(Password, nullptr);
}


// ---- TCipher_1DES ----------------------------------------------------------------------

void TCipher_1DES::MakeKey(const std::uint8_t* Key, std::uint32_t* Schedule, bool Reverse) {
    // Reads 8 bytes of Key and writes 32 words of Schedule, two per round. The state holds one key
    // bit per bool, C in 0..27 and D in 28..55, which keeps rotation and bit picking plain; this
    // code runs per key, not per block.
    bool cd[56];
    for (int j = 0; j < 56; ++j) {
        // The first entry, 57, gives bit 56, which is the top bit of Key[7].
        int bit = kPC1[j] - 1;
        cd[j] = (Key[bit >> 3] >> (7 - (bit & 7))) & 1;
    }
    for (int round = 0; round < 16; ++round) {
        for (int s = 0; s < kShifts[round]; ++s) {
            // Rotates C and D left by one place, each within its own 28 entries. The first bits
            // are saved before the moves overwrite them, and memmove is needed because source and
            // target overlap.
            bool c0 = cd[0], d0 = cd[28];
            std::memmove(cd, cd + 1, 27 * sizeof(bool));
            std::memmove(cd + 28, cd + 29, 27 * sizeof(bool));
            cd[27] = c0;
            cd[55] = d0;
        }
        // Eight 6-bit pieces, one per S-box, four to a word, most significant byte first.
        std::uint32_t words[2] = {0, 0};
        for (int piece = 0; piece < 8; ++piece) {
            std::uint32_t v = 0;
            for (int k = 0; k < 6; ++k) v = (v << 1) | (cd[kPC2[piece * 6 + k] - 1] ? 1u : 0u);
            // Piece 5 goes to words[1] shifted left by 16. DESFunc picks the pieces out with the
            // same shifts, so the packing can only change in both places.
            words[piece >> 2] |= v << (24 - 8 * (piece & 3));
        }
        // Decryption is the same sixteen rounds with the subkeys in opposite order. With Reverse
        // set, the first round's subkey lands in slot 15, and DESFunc needs no direction of its
        // own.
        int slot = Reverse ? 15 - round : round;
        Schedule[2 * slot] = words[0];
        Schedule[2 * slot + 1] = words[1];
    }
    // The state holds the key bits in clear. A plain memset on a dying local could be optimised
    // away, whereas explicit_bzero is kept.
    explicit_bzero(cd, sizeof cd);
}

// Transforms 8 bytes in place. Whether this encrypts or decrypts depends only on the order of the
// subkeys in Schedule, and 32 words are read from there.
void TCipher_1DES::DESFunc(const std::uint32_t* Schedule, std::uint8_t* Block) {
    const DESTables& t = Tables();
    std::uint64_t v = Permute(t.IPT, LoadBE64(Block));
    std::uint32_t l = static_cast<std::uint32_t>(v >> 32);
    std::uint32_t r = static_cast<std::uint32_t>(v);
    for (int round = 0; round < 16; ++round) {
        std::uint32_t k0 = Schedule[2 * round], k1 = Schedule[2 * round + 1];
        std::uint32_t f = 0;
        // Box 0 rotates by 27, which brings bit 32 followed by bits 1 to 5 of R into the low six
        // bits. Neighbouring boxes share two bits, which is how 32 bits feed 48 inputs.
        for (int box = 0; box < 8; ++box) {
            // Box i reads bits 4i .. 4i+5 of R (1-based, wrapping): the expansion E.
            std::uint32_t in = RotR(r, 27 - 4 * box) & 0x3F;
            std::uint32_t key = ((box < 4 ? k0 : k1) >> (24 - 8 * (box & 3))) & 0x3F;
            // The permuted outputs of the eight boxes occupy different bits, so XOR merely
            // collects them here.
            f ^= t.SP[box][in ^ key];
        }
        // The old right half must survive until it has become the new left half, hence the
        // temporary.
        std::uint32_t next = l ^ f;
        l = r;
        r = next;
    }
    // The last round is not followed by the exchange of the halves.
    v = (static_cast<std::uint64_t>(r) << 32) | l;
    StoreBE64(Block, Permute(t.FPT, v));
}

void TCipher_1DES::Init(const void* Key, int Size, const void* IVector) {
    InitBegin(Size);
    // The buffer starts as zeros, so a key shorter than 8 bytes is padded at its end with zero
    // bytes.
    std::uint8_t k[8] = {};
    if (Size > 0) std::memcpy(k, Key, static_cast<std::size_t>(Size));
    // Words 0..31 encrypt and words 32..63 decrypt, the offsets that Encode and Decode pass to
    // DESFunc.
    MakeKey(k, UserWords(), false);
    MakeKey(k, UserWords() + 32, true);
    explicit_bzero(k, sizeof k);
    InitEnd(IVector);
}

void TCipher_1DES::Encode(void* Data) { DESFunc(UserWords(), static_cast<std::uint8_t*>(Data)); }

void TCipher_1DES::Decode(void* Data) { DESFunc(UserWords() + 32, static_cast<std::uint8_t*>(Data)); }

// ---- TCipher_2DES ----------------------------------------------------------------------

void TCipher_2DES::Init(const void* Key, int Size, const void* IVector) {
    InitBegin(Size);
    // K1 is bytes 0..7 and K2 bytes 8..15. A 10-byte key therefore gives K2 two key bytes followed
    // by six zeros.
    std::uint8_t k[16] = {};
    if (Size > 0) std::memcpy(k, Key, static_cast<std::size_t>(Size));
    std::uint32_t* s = UserWords();
    // Each half key is needed in both directions, because the middle stage runs against the outer
    // two and decoding reverses all three.
    MakeKey(k, s, false);           // 0: E(K1)
    MakeKey(k + 8, s + 32, true);   // 1: D(K2)
    MakeKey(k, s + 64, true);       // 2: D(K1)
    MakeKey(k + 8, s + 96, false);  // 3: E(K2)
    explicit_bzero(k, sizeof k);
    InitEnd(IVector);
}

void TCipher_2DES::Encode(void* Data) {
    auto* b = static_cast<std::uint8_t*>(Data);
    // Encrypt with K1, decrypt with K2, encrypt with K1 again. If K1 equals K2, the first two
    // stages cancel and the result is that of single DES.
    DESFunc(UserWords(), b);
    DESFunc(UserWords() + 32, b);
    DESFunc(UserWords(), b);
}

void TCipher_2DES::Decode(void* Data) {
    auto* b = static_cast<std::uint8_t*>(Data);
    // Undoes the stages from last to first: D(K1), E(K2), D(K1). The outer schedule serves twice,
    // so four schedules are enough.
    DESFunc(UserWords() + 64, b);
    DESFunc(UserWords() + 96, b);
    DESFunc(UserWords() + 64, b);
}

// ---- TCipher_3DES ----------------------------------------------------------------------

void TCipher_3DES::Init(const void* Key, int Size, const void* IVector) {
    InitBegin(Size);
    std::uint8_t k[24] = {};
    if (Size > 0) std::memcpy(k, Key, static_cast<std::size_t>(Size));
    std::uint32_t* s = UserWords();
    // The schedules stand in the order of use, three for encoding and then three for decoding with
    // the keys reversed. TCipher_3DDES and TCipher_3TDES rely on this when they compute 32 * i and
    // 96 + 32 * i.
    MakeKey(k, s, false);            // 0: E(K1)
    MakeKey(k + 8, s + 32, true);    // 1: D(K2)
    MakeKey(k + 16, s + 64, false);  // 2: E(K3)
    MakeKey(k + 16, s + 96, true);   // 3: D(K3)
    MakeKey(k + 8, s + 128, false);  // 4: E(K2)
    MakeKey(k, s + 160, true);       // 5: D(K1)
    explicit_bzero(k, sizeof k);
    InitEnd(IVector);
}

void TCipher_3DES::Encode(void* Data) {
    auto* b = static_cast<std::uint8_t*>(Data);
    // Three independent keys, but still encrypt, decrypt, encrypt. With K1 equal to K2 only E(K3)
    // remains.
    DESFunc(UserWords(), b);
    DESFunc(UserWords() + 32, b);
    DESFunc(UserWords() + 64, b);
}

void TCipher_3DES::Decode(void* Data) {
    auto* b = static_cast<std::uint8_t*>(Data);
    // Starts with D(K3), since K3 was applied last, and ends with D(K1).
    DESFunc(UserWords() + 96, b);
    DESFunc(UserWords() + 128, b);
    DESFunc(UserWords() + 160, b);
}

// ---- The wide variants -----------------------------------------------------------------

void TCipher_2DDES::Encode(void* Data) {
    auto* b = static_cast<std::uint8_t*>(Data);
    const std::uint32_t* s = UserWords();
    // Word offsets of E(K1), D(K2) and E(K1) in the layout that TCipher_2DES::Init writes.
    const int stages[3] = {0, 32, 0};
    for (int i = 0; i < 3; ++i) {
        // The exchange happens between stages only, not before the first or after the last. Words
        // 0 1 2 3 become 0 2 1 3, so the next stage works on halves from both parts and carries
        // changes across the 16 bytes.
        if (i > 0) SwapWords(b, 1, 2);
        DESFunc(s + stages[i], b);
        DESFunc(s + stages[i], b + 8);
    }
}

void TCipher_2DDES::Decode(void* Data) {
    auto* b = static_cast<std::uint8_t*>(Data);
    const std::uint32_t* s = UserWords();
    // D(K1), E(K2), D(K1). The two exchanges sit between the stages just as in Encode, so running
    // the inverse stages in this order retraces its steps.
    const int stages[3] = {64, 96, 64};
    for (int i = 0; i < 3; ++i) {
        if (i > 0) SwapWords(b, 1, 2);
        DESFunc(s + stages[i], b);
        DESFunc(s + stages[i], b + 8);
    }
}

void TCipher_3DDES::Encode(void* Data) {
    auto* b = static_cast<std::uint8_t*>(Data);
    const std::uint32_t* s = UserWords();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) SwapWords(b, 1, 2);
        // Both parts go through the same schedule in a stage; i = 0, 1, 2 selects E(K1), D(K2),
        // E(K3).
        DESFunc(s + 32 * i, b);
        DESFunc(s + 32 * i, b + 8);
    }
}

void TCipher_3DDES::Decode(void* Data) {
    auto* b = static_cast<std::uint8_t*>(Data);
    const std::uint32_t* s = UserWords();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) SwapWords(b, 1, 2);
        // Offsets 96, 128 and 160 select D(K3), E(K2), D(K1), the inverses of Encode's stages from
        // last to first.
        DESFunc(s + 96 + 32 * i, b);
        DESFunc(s + 96 + 32 * i, b + 8);
    }
}

// Only words 1 and 2 are exchanged between the stages; words 3 and 4 stay in place. Data
// encrypted by this class depends on exactly this layout.
void TCipher_3TDES::Encode(void* Data) {
    auto* b = static_cast<std::uint8_t*>(Data);
    const std::uint32_t* s = UserWords();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) SwapWords(b, 1, 2);
        DESFunc(s + 32 * i, b);
        DESFunc(s + 32 * i, b + 8);
        // Bytes 16..23 are words 4 and 5, which the exchange does not touch. Their result equals
        // that of TCipher_3DES::Encode on those 8 bytes under the same schedules.
        DESFunc(s + 32 * i, b + 16);
    }
}

void TCipher_3TDES::Decode(void* Data) {
    auto* b = static_cast<std::uint8_t*>(Data);
    const std::uint32_t* s = UserWords();
    for (int i = 0; i < 3; ++i) {
        // This must remain the same pair of words as in Encode; with another pair the stages would
        // no longer meet the halves they produced.
        if (i > 0) SwapWords(b, 1, 2);
        DESFunc(s + 96 + 32 * i, b);
        DESFunc(s + 96 + 32 * i, b + 8);
        DESFunc(s + 96 + 32 * i, b + 16);
    }
}

// ---- Block loops -----------------------------------------------------------------------

VOD_CIPHER_BLOCK_LOOPS(TCipher_1DES, 8)
VOD_CIPHER_BLOCK_LOOPS(TCipher_2DES, 8)
VOD_CIPHER_BLOCK_LOOPS(TCipher_3DES, 8)
VOD_CIPHER_BLOCK_LOOPS(TCipher_2DDES, 16)
VOD_CIPHER_BLOCK_LOOPS(TCipher_3DDES, 16)
VOD_CIPHER_BLOCK_LOOPS(TCipher_3TDES, 24)
