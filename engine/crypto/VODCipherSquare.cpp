// The cipher class over the shared Square primitive. The key schedule area holds the nine
// encryption round keys and then the nine decryption round keys.
#include <cstring>

#include "VODCipher.h"
#include "VODCipherChain.h"
#include "VODSquareCore.h"

namespace {

// What the self test produces: the shared test buffer in cmCTS, keyed with "TCipher_Square".
constexpr std::uint8_t kSquareTestVector[32] = {
    0xEB, 0xCE, 0xB1, 0x68, 0xD1, 0x94, 0x8A, 0xAC,
    0xD9, 0xC3, 0x96, 0x06, 0x50, 0x10, 0xA4, 0xEA,
    0xA4, 0xE4, 0xCC, 0x21, 0x2A, 0x22, 0x49, 0xA7,
    0x62, 0x6D, 0x65, 0x1F, 0x15, 0xCB, 0x9F, 0xDB};

}  // namespace

const TCipherClassInfo TCipher_Square::Class("TCipher_Square", &TCipher::Class, VODCreateCipher<TCipher_Square>, 16, 16, 288, kSquareTestVector);

TCipher_Square::TCipher_Square(const std::string& Password, TProtection* AProtection) : TCipher(&Class, AProtection) {
    if (!Password.empty()) InitKey(Password, nullptr);
}


void TCipher_Square::Init(const void* Key, int Size, const void* IVector) {
    InitBegin(Size);
    // The key bytes lie over the start of the zeroed key schedule area.
    std::uint8_t* area = UserBytes();
    if (Size > 0) std::memcpy(area, Key, static_cast<std::size_t>(Size));
    VODSquareKeySchedule(area, UserWords(), UserWords() + VODSquareKeyWords);
    InitEnd(IVector);
}

void TCipher_Square::Encode(void* Data) {
    VODSquareEncrypt(UserWords(), static_cast<std::uint8_t*>(Data));
}

void TCipher_Square::Decode(void* Data) {
    VODSquareDecrypt(UserWords() + VODSquareKeyWords, static_cast<std::uint8_t*>(Data));
}

VOD_CIPHER_BLOCK_LOOPS(TCipher_Square, 16)
