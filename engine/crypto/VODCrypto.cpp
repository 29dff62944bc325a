/*
 * Turns a set of crypto parameters into a keyed cipher object and runs one buffer through it in
 * place. CreateCipher is the path both coding functions share: it picks a table row by algorithm,
 * then sets the hash class and the mode, and keys the cipher last. The header functions build on
 * those two, one encrypting random bytes after taking their checksum, the other decrypting a copy
 * and comparing. The default password is the only state that outlives a call.
 */
#include "VODCrypto.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "VODCipher.h"
#include "VODConst.h"
#include "VODDecUtil.h"
#include "VODExcept.h"
#include "VODHash.h"

std::string VODDefaultPassword = VODBuiltInDefaultPassword;

// explicit_bzero is used because a plain memset of memory about to die may be dropped by the
// optimizer.
TACRCryptoInfo::~TACRCryptoInfo() {
    explicit_bzero(Key.data(), Key.size());
    explicit_bzero(InitVector.data(), InitVector.size());
    if (!Password.empty()) explicit_bzero(Password.data(), Password.size());
}

namespace {

struct TAlgorithmCipher {
    TCipherClass CipherClass;
    bool DigestRipeMD128;  // the password's digest is RIPEMD-128 instead of the default hash
};

// Indexed by TACRCryptoAlgorithm; entry 0 (craNone) is never used.
const TAlgorithmCipher AlgorithmCiphers[] = {
    {nullptr, false},
    {&TCipher_Rijndael::Class, true},
    {&TCipher_Rijndael::Class, false},
    {&TCipher_Blowfish::Class, false},
    {&TCipher_Twofish::Class, true},
    {&TCipher_Twofish::Class, false},
    {&TCipher_Square::Class, false},
    {&TCipher_1DES::Class, false},
    {&TCipher_2DES::Class, false},
    {&TCipher_2DDES::Class, false},
    {&TCipher_3DES::Class, false},
    {&TCipher_3DDES::Class, false},
    {&TCipher_3TDES::Class, false},
};
constexpr int HighestAlgorithm = craDES_Triple_24;
// Ties the row count to the highest algorithm, 12 + 1 = 13 rows, so an algorithm added without its
// row does not compile and the bound check in CreateCipher stays enough.
static_assert(std::size(AlgorithmCiphers) == HighestAlgorithm + 1);

// A cipher object keyed from the parameters, ready to code from its vector. The codes are
// those of the encrypting or the decrypting side.
std::unique_ptr<TCipher> CreateCipher(const TACRCryptoInfo& Info, std::int32_t AlgorithmCode,
                                      std::int32_t ModeCode) {
    const int algorithm = Info.CryptoAlgorithm;
    // The algorithm is an unsigned byte, so only the upper bound needs a test. Both callers return
    // early for craNone, which keeps the null class of row 0 from being used.
    if (algorithm > HighestAlgorithm) throw EACRException(AlgorithmCode, ErrorLUnknownCryptoAlgorithm, {algorithm});
    const TAlgorithmCipher& entry = AlgorithmCiphers[algorithm];
    std::unique_ptr<TCipher> cipher(entry.CipherClass->Create());
    // Must come before InitKey, because the password's digest is made with this hash.
    if (entry.DigestRipeMD128) cipher->SetHashClass(&THash_RipeMD128::Class);

    const int mode = Info.CryptoMode;
    if (mode > cmECB) throw EACRException(ModeCode, ErrorLUnknownCryptoMode, {mode});
    cipher->Mode = static_cast<TCipherMode>(mode);

    // Without a vector of its own the chaining starts from 0xFF bytes taken as they are;
    // every block size of the family fits the parameters' 32 vector bytes.
    std::array<std::uint8_t, VODCryptoInitVectorBytes> allOnes;
    allOnes.fill(0xFF);
    const void* vector = Info.UseInitVector ? Info.InitVector.data() : allOnes.data();

    if (!Info.Password.empty()) {
        cipher->InitKey(Info.Password, vector);
    } else {
        // The smallest of three limits: a KeySize of 100 for a cipher taking at most 32 bytes
        // gives min(100, 56, 32) = 32. The middle limit keeps the read inside Key.
        const int keySize = std::min<int>({Info.KeySize, VODCryptoKeyBytes, cipher->MaxKeySize()});
        cipher->Init(Info.Key.data(), keySize, vector);
    }
    return cipher;
}

}  // namespace

void VODEncryptBuffer(const TACRCryptoInfo& Info, void* Buffer, std::int32_t Length) {
    if (Info.CryptoAlgorithm == craNone) return;
    // Created before the length is looked at, so a bad algorithm or mode is reported even for an
    // empty buffer.
    std::unique_ptr<TCipher> cipher = CreateCipher(Info, 10699, 10701);
    if (Length > 0) cipher->EncodeBuffer(Buffer, Buffer, Length);
}

void VODDecryptBuffer(const TACRCryptoInfo& Info, void* Buffer, std::int32_t Length) {
    if (Info.CryptoAlgorithm == craNone) return;
    std::unique_ptr<TCipher> cipher = CreateCipher(Info, 10700, 10702);
    if (Length > 0) cipher->DecodeBuffer(Buffer, Buffer, Length);
}

std::uint32_t VODCountCRC(std::uint32_t Start, const void* Buffer, std::int32_t Length) {
    return CRC32(Start, Buffer, Length);
}

std::uint16_t VODCountCRC16(std::uint16_t Start, const void* Buffer, std::int32_t Length) {
    return CRC16(Start, Buffer, Length);
}

void VODGenerateRandomBuffer(void* Buffer, std::int32_t Length) {
    auto* out = static_cast<std::uint8_t*>(Buffer);
    std::size_t left = Length > 0 ? static_cast<std::size_t>(Length) : 0;
    while (left > 0) {
        // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the
        // loop goes on until nothing is left.
        const ssize_t got = ::getrandom(out, left, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            vcl::RaiseLastOSError(errno);
        }
        out += got;
        left -= static_cast<std::size_t>(got);
    }
}

TACRCryptoHeader VODCreateCryptoHeader(const TACRCryptoInfo& Info) {
    TACRCryptoHeader header;
    // Clears the reserved bytes too, since the whole record is stored as it stands.
    std::memset(&header, 0, sizeof header);
    header.CryptoAlgorithm = Info.CryptoAlgorithm;
    if (Info.CryptoAlgorithm == craNone) return header;
    VODGenerateRandomBuffer(header.RandomData, sizeof header.RandomData);
    // Taken while the bytes are still plain; VODIsKeyValid computes the same checksum after
    // decrypting.
    header.RandomCRC = VODCountCRC(0, header.RandomData, sizeof header.RandomData);
    header.CryptoMode = Info.CryptoMode;
    VODEncryptBuffer(Info, header.RandomData, sizeof header.RandomData);
    header.PasswordUsed = Info.Password.empty() ? 0 : 1;
    return header;
}

bool VODIsKeyValid(const TACRCryptoHeader& Header, const TACRCryptoInfo& Info) {
    if (Header.CryptoAlgorithm == craNone) return true;
    if (Info.CryptoAlgorithm == craNone) return false;
    // Decryption works in place, so it gets a copy, which is wiped once the checksum is known.
    std::uint8_t random[sizeof Header.RandomData];
    std::memcpy(random, Header.RandomData, sizeof random);
    VODDecryptBuffer(Info, random, sizeof random);
    const bool valid = VODCountCRC(0, random, sizeof random) == Header.RandomCRC;
    explicit_bzero(random, sizeof random);
    return valid;
}
