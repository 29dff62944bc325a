// The Square hash: a Davies-Meyer-like chain over the Square block primitive keyed with the
// chaining value, with the block buffer's first four bytes mixed into the new chaining
// value. Only the encryption direction is needed here.
#include <string.h>

#include <cstring>

#include "VODHash.h"
#include "VODHashBlocks.h"
#include "VODSquareCore.h"

namespace {

constexpr int kBlock = VODSquareBlockSize;

}  // namespace

THash_Square::~THash_Square() {
    explicit_bzero(FDigest, sizeof FDigest);
    explicit_bzero(FBuffer, sizeof FBuffer);
}

void THash_Square::Init() {
    static constexpr std::uint32_t kInitial[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
    std::memset(FBuffer, 0, sizeof FBuffer);
    FCount = 0;
    std::memcpy(FDigest, kInitial, sizeof FDigest);
    THash::Init();
}

void THash_Square::Transform(const std::uint8_t* Block) {
    // Block may be the chaining value itself (the hash's own key stream hashes its digest).
    std::uint32_t roundKeys[VODSquareKeyWords];
    std::uint8_t cipher[kBlock];
    VODSquareKeySchedule(reinterpret_cast<const std::uint8_t*>(FDigest), roundKeys, nullptr);
    std::memcpy(cipher, Block, kBlock);
    VODSquareEncrypt(roundKeys, cipher);
    for (int j = 0; j < 4; ++j) cipher[4 * j] ^= FBuffer[j];
    std::memcpy(FDigest, cipher, kBlock);
    explicit_bzero(roundKeys, sizeof roundKeys);
    explicit_bzero(cipher, sizeof cipher);
}

void THash_Square::Calc(const void* Data, int DataSize) {
    VODHashBlockFeed(FBuffer, kBlock, FCount, Data, DataSize, [this](const std::uint8_t* Block) { Transform(Block); });
}

void THash_Square::Done() {
    VODHashBlockPad(FBuffer, kBlock, FCount, false, [this](const std::uint8_t* Block) { Transform(Block); });
    THash::Done();
}

std::uint8_t* THash_Square::DigestKey() { return reinterpret_cast<std::uint8_t*>(FDigest); }
