// The engine's one door to encryption. A database, session, backup or temporary stream
// describes its encryption by a TACRCryptoInfo; this unit turns it into a cipher object of
// the cipher library, codes a buffer in place with it, and builds and checks the 268-byte
// crypto header by which an encrypted database or backup proves a password right without
// storing it.
//
// Invariants: every buffer is coded by a cipher object of its own, created, keyed and freed
// inside the call, so the chaining of every page or block starts from the same vector: a
// page decrypts on its own and equal plaintexts under equal parameters give equal
// ciphertexts. Without an explicit vector that vector is block-size bytes of 0xFF, used as
// it is. Key material (random keys, the header's random bytes) comes from the operating
// system's random source. Nothing is kept between calls.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

// The cipher behind an encrypted database; the value is stored in the crypto header.
enum TACRCryptoAlgorithm : std::uint8_t {
    craNone = 0,
    craRijndael_128 = 1,   // AES, key from a RIPEMD-128 digest
    craRijndael_256 = 2,   // AES, key from a RIPEMD-256 digest
    craBlowfish = 3,
    craTwofish_128 = 4,    // key from a RIPEMD-128 digest
    craTwofish_256 = 5,
    craSquare = 6,
    craDES_Single_8 = 7,
    craDES_Double_8 = 8,
    craDES_Double_16 = 9,
    craDES_Triple_8 = 10,
    craDES_Triple_16 = 11,
    craDES_Triple_24 = 12,
};

// The chaining mode. A stored value of 4, which has no name, selects the cipher library's
// cmECB and is accepted as such.
enum TACRCryptoMode : std::uint8_t { acmCTS = 0, acmCBC = 1, acmCFB = 2, acmOFB = 3 };

// Largest raw key and vector the parameters can hold.
inline constexpr int VODCryptoKeyBytes = 56;
inline constexpr int VODCryptoInitVectorBytes = 32;

// The crypto parameters of a database, a session, a backup or a temporary stream. With a
// non-empty Password the key is the first bytes of the password's digest; otherwise the
// first KeySize bytes of Key, cut to the cipher's largest key. The record owns its password
// and wipes it, the key and the vector when it dies.
struct TACRCryptoInfo {
    TACRCryptoInfo() = default;
    TACRCryptoInfo(const TACRCryptoInfo&) = default;
    TACRCryptoInfo& operator=(const TACRCryptoInfo&) = default;
    ~TACRCryptoInfo();

    std::array<std::uint8_t, VODCryptoKeyBytes> Key{};
    std::uint16_t KeySize = 0;
    std::array<std::uint8_t, VODCryptoInitVectorBytes> InitVector{};
    std::string Password;
    TACRCryptoAlgorithm CryptoAlgorithm = craNone;
    TACRCryptoMode CryptoMode = acmCTS;
    // Set: the first block-size bytes of InitVector are the cipher's vector.
    bool UseInitVector = false;
};

// The record stored in a database file header and a backup header; its bytes are its stored
// form (little-endian, no padding). RandomData holds 256 random bytes encrypted with the
// database's parameters, RandomCRC their VODCountCRC from 0 before encryption.
struct TACRCryptoHeader {
    std::uint8_t RandomData[256];
    std::uint32_t RandomCRC;
    std::uint8_t CryptoAlgorithm;  // 0: the database is not encrypted
    std::uint8_t CryptoMode;
    std::uint8_t PasswordUsed;     // 1 when the parameters had a non-empty password
    std::uint8_t Reserved[5];
};
static_assert(sizeof(TACRCryptoHeader) == 268, "the crypto header's stored form is 268 bytes");
static_assert(offsetof(TACRCryptoHeader, RandomCRC) == 256 && offsetof(TACRCryptoHeader, CryptoAlgorithm) == 260 &&
                  offsetof(TACRCryptoHeader, Reserved) == 263,
              "the crypto header's fields stand at their stored offsets");
static_assert(std::endian::native == std::endian::little, "the crypto header is stored little-endian");

// The password a new crypto parameter set of the database components starts with. A
// setting: VODBuiltInDefaultPassword is its value until the program changes it.
inline constexpr char VODBuiltInDefaultPassword[] = "XKTpuzzlexy";
extern std::string VODDefaultPassword;

// Encrypts (decrypts) Length bytes of Buffer in place with the parameters; nothing for
// craNone or a length below 1. An algorithm above 12 raises EACRException 10699 (10700), a
// mode above 4 raises 10701 (10702). Errors of the cipher library (a raw key of 0 bytes for
// Blowfish, cmECB over a length that is not whole blocks) pass through. A wrong key is no
// error: it gives wrong bytes.
void VODEncryptBuffer(const TACRCryptoInfo& Info, void* Buffer, std::int32_t Length);
void VODDecryptBuffer(const TACRCryptoInfo& Info, void* Buffer, std::int32_t Length);

// The engine's CRC-32 (reflected table, no inversions) and CRC-16 continued from Start.
std::uint32_t VODCountCRC(std::uint32_t Start, const void* Buffer, std::int32_t Length);
std::uint16_t VODCountCRC16(std::uint16_t Start, const void* Buffer, std::int32_t Length);

// Fills Length bytes with unpredictable bytes from the operating system; nothing for a
// length below 1. A failing source raises vcl::EOSError.
void VODGenerateRandomBuffer(void* Buffer, std::int32_t Length);

// A new header for the parameters: 268 zero bytes for craNone; otherwise fresh random bytes,
// their CRC, the algorithm, the mode and whether a password was used, with the random bytes
// encrypted. Errors of VODEncryptBuffer pass through.
TACRCryptoHeader VODCreateCryptoHeader(const TACRCryptoInfo& Info);

// Whether the parameters open a database whose header this is: true for a header of an
// unencrypted database whatever is given; false for an encrypted one when the parameters ask
// for no encryption; otherwise whether the random bytes, decrypted with the parameters'
// own algorithm and mode, match the stored CRC. The header is not changed. Parameters that
// VODDecryptBuffer refuses raise its errors.
bool VODIsKeyValid(const TACRCryptoHeader& Header, const TACRCryptoInfo& Info);
