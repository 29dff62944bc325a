// What the database-file fuzzer and its seed writer share: the session the fuzzer reads in,
// and the crypto parameters of the encrypted seed (a test password, not a secret of any
// database).
#pragma once

#include <cstdint>

#include "VODCrypto.h"

constexpr std::int32_t kFuzzSession = 1;
constexpr std::uint16_t kFuzzPageSize = 256;
constexpr std::uint16_t kFuzzExtentPageCount = 4;

inline TACRCryptoInfo FuzzCryptoInfo() {
    TACRCryptoInfo info;
    info.CryptoAlgorithm = craRijndael_128;
    info.CryptoMode = acmCBC;
    info.Password = "fuzz";
    return info;
}
