// The hash base as a protection, the class-level calculations, the checksums, the keyed
// hashes and the registry of hash classes. The compression functions of the MD4 family are
// in VODHashMD4.cpp, the Square hash in VODHashSquare.cpp, stream and file hashing in
// VODHashStreams.cpp.
#include "VODHash.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "Collation.h"

namespace {

// Overwrites bytes that held a password or a key: 0xAA, then 0x55, then zeros that the
// compiler may not drop.
void WipeSecret(void* data, std::size_t size) {
    std::memset(data, 0xAA, size);
    std::memset(data, 0x55, size);
    explicit_bzero(data, size);
}

// The string keeps its length and ends up full of zero bytes; an empty one passes size 0 and
// nothing is written.
void WipeSecret(std::string& secret) { WipeSecret(secret.data(), secret.size()); }

// One instance per hash class, so that a class object can hold a plain function pointer and Create
// can make the right type from a class reference known only at run time.
template <typename T>
THash* Make(TProtection* AProtection) {
    return new T(AProtection);
}

// Expected digests over the shared 32-byte test buffer (GetTestVector), computed with these
// classes; the tests check them against outside references.
constexpr std::uint8_t kTestMD4[16] = {
    0x32, 0xA1, 0x24, 0x24, 0xB3, 0x3A, 0x44, 0x30, 0xD4, 0x88, 0x43, 0x87, 0x74, 0x92, 0xA2, 0x38};
constexpr std::uint8_t kTestMD5[16] = {
    0x9B, 0xD9, 0xBA, 0x98, 0x2C, 0x68, 0x12, 0xE0, 0x19, 0xE8, 0x3C, 0xA4, 0x39, 0xFE, 0x40, 0x64};
constexpr std::uint8_t kTestRipeMD128[16] = {
    0x3F, 0x6B, 0xA2, 0xE0, 0xD0, 0xE8, 0x4D, 0x84, 0x79, 0xCA, 0xBB, 0x8B, 0xD2, 0x3E, 0xCE, 0x44};
constexpr std::uint8_t kTestRipeMD160[20] = {
    0x27, 0x33, 0x57, 0xAA, 0x91, 0xFC, 0xE7, 0xE1, 0xCB, 0x9D, 0xFC, 0x25, 0x55, 0x78, 0x7C, 0x27,
    0x59, 0xFB, 0x21, 0x6E};
constexpr std::uint8_t kTestRipeMD256[32] = {
    0x8C, 0xE5, 0x64, 0x08, 0xF4, 0x9A, 0x2F, 0xE7, 0xDD, 0xD6, 0x1E, 0x7E, 0xC8, 0xC9, 0xAA, 0x47,
    0x13, 0xA4, 0xF8, 0xB5, 0x22, 0x76, 0x33, 0xAA, 0xE2, 0x40, 0x95, 0xDF, 0x94, 0xA6, 0x36, 0xFB};
constexpr std::uint8_t kTestRipeMD320[40] = {
    0x4F, 0x7F, 0xA1, 0xF4, 0x3E, 0xFC, 0xA0, 0x02, 0xDD, 0xCA, 0x3C, 0xF0, 0xAB, 0x17, 0xFF, 0xFA,
    0x0C, 0x20, 0x31, 0xF2, 0x6A, 0x68, 0x72, 0x31, 0x4D, 0x56, 0x4D, 0xD5, 0x92, 0x06, 0xC8, 0x1B,
    0x19, 0xF5, 0x83, 0xC3, 0xB8, 0x1E, 0x02, 0x15};
constexpr std::uint8_t kTestSHA[20] = {
    0xF5, 0xEF, 0x2F, 0xAD, 0xA1, 0x34, 0xA1, 0x17, 0xB2, 0xB7, 0x5C, 0x0B, 0x0A, 0x94, 0x6C, 0x7C,
    0x37, 0x16, 0x22, 0x7A};
constexpr std::uint8_t kTestSHA1[20] = {
    0x65, 0xF1, 0x91, 0x9B, 0xFC, 0x7E, 0xB4, 0xE9, 0x5F, 0x62, 0x5C, 0xE9, 0xEC, 0x5A, 0x69, 0x30,
    0x0E, 0x4F, 0xBA, 0x0A};
constexpr std::uint8_t kTestSquare[16] = {
    0x49, 0x2D, 0xFB, 0xAC, 0x27, 0x9F, 0xA1, 0x77, 0x0A, 0xCB, 0x51, 0x6A, 0xC3, 0x5B, 0xEE, 0x39};
constexpr std::uint8_t kTestXOR16[2] = {0x32, 0x88};
// Checksum digests are the register's bytes in memory, low byte first, so these four stand for the
// value 0xF8489BC7.
constexpr std::uint8_t kTestXOR32[4] = {0xC7, 0x9B, 0x48, 0xF8};
constexpr std::uint8_t kTestCRC32[4] = {0xAC, 0x79, 0x5C, 0xDB};
constexpr std::uint8_t kTestCRC16CCITT[2] = {0x2F, 0x9C};
constexpr std::uint8_t kTestCRC16Standard[2] = {0x46, 0x81};

}  // namespace

// Constant initialisation makes these objects usable from other static initialisers, whatever
// their order. The parent repeats the C++ base class, and the size must match both the length of
// the test array and the digest bytes the class exposes. A class with size 0 has no test vector.
constinit const THashClassInfo THash::Class{"THash", &TProtection::Class, Make<THash>, 0, nullptr};
constinit const THashClassInfo THash_MD4::Class{"THash_MD4", &THash::Class, Make<THash_MD4>, 16, kTestMD4};
constinit const THashClassInfo THash_MD5::Class{"THash_MD5", &THash_MD4::Class, Make<THash_MD5>, 16, kTestMD5};
constinit const THashClassInfo THash_RipeMD128::Class{"THash_RipeMD128", &THash_MD4::Class, Make<THash_RipeMD128>,
                                                      16, kTestRipeMD128};
constinit const THashClassInfo THash_RipeMD160::Class{"THash_RipeMD160", &THash_MD4::Class, Make<THash_RipeMD160>,
                                                      20, kTestRipeMD160};
constinit const THashClassInfo THash_RipeMD256::Class{"THash_RipeMD256", &THash_MD4::Class, Make<THash_RipeMD256>,
                                                      32, kTestRipeMD256};
constinit const THashClassInfo THash_RipeMD320::Class{"THash_RipeMD320", &THash_MD4::Class, Make<THash_RipeMD320>,
                                                      40, kTestRipeMD320};
constinit const THashClassInfo THash_SHA::Class{"THash_SHA", &THash_RipeMD160::Class, Make<THash_SHA>, 20, kTestSHA};
constinit const THashClassInfo THash_SHA1::Class{"THash_SHA1", &THash_SHA::Class, Make<THash_SHA1>, 20, kTestSHA1};
constinit const THashClassInfo THash_Square::Class{"THash_Square", &THash::Class, Make<THash_Square>, 16, kTestSquare};
constinit const THashClassInfo TChecksum::Class{"TChecksum", &THash::Class, Make<TChecksum>, 0, nullptr};
constinit const THashClassInfo THash_XOR16::Class{"THash_XOR16", &TChecksum::Class, Make<THash_XOR16>, 2, kTestXOR16};
constinit const THashClassInfo THash_XOR32::Class{"THash_XOR32", &TChecksum::Class, Make<THash_XOR32>, 4, kTestXOR32};
constinit const THashClassInfo THash_CRC32::Class{"THash_CRC32", &THash_XOR32::Class, Make<THash_CRC32>, 4, kTestCRC32};
constinit const THashClassInfo THash_CRC16_CCITT::Class{"THash_CRC16_CCITT", &THash_XOR16::Class,
                                                        Make<THash_CRC16_CCITT>, 2, kTestCRC16CCITT};
constinit const THashClassInfo Thash_CRC16_Standard::Class{"Thash_CRC16_Standard", &THash_XOR16::Class,
                                                           Make<Thash_CRC16_Standard>, 2, kTestCRC16Standard};
// The keyed hashes use the plain class object without a factory, since building one takes a
// password.
constinit const TClassInfo TMAC::Class{"TMAC", &TProtection::Class};
constinit const TClassInfo TMAC_RFC2104::Class{"TMAC_RFC2104", &TMAC::Class};

// ---- Class-level calculations --------------------------------------------------------

std::string THashClassInfo::CalcBuffer(const void* Buffer, int Size, TProtection* Protection, int Format) const {
    // Init, Calc and Done must run in this order, and the digest is read only after Done because
    // the chained protection may still change it there. The unique_ptr frees the object when a
    // step throws.
    std::unique_ptr<THash> hash(Create(Protection));
    hash->Init();
    hash->Calc(Buffer, Size);
    hash->Done();
    return hash->DigestStr(Format);
}

std::string THashClassInfo::CalcAnsiString(const std::string& Data, TProtection* Protection, int Format) const {
    return CalcBuffer(Data.data(), static_cast<int>(Data.size()), Protection, Format);
}

bool THashClassInfo::SelfTest() const {
    try {
        // The raw format is needed here because the test vectors are raw bytes. The length is
        // compared before the contents, so MemCompare runs only on a digest of the expected size,
        // and size 0 skips it because such classes have a null vector.
        const std::string digest = CalcBuffer(GetTestVector(), 32, nullptr, fmtCOPY);
        const int size = DigestKeySize();
        return InitTestIsOk && static_cast<int>(digest.size()) == size &&
               (size == 0 || MemCompare(digest.data(), testVector_, size) == 0);
    } catch (...) {
        return false;
    }
}

// ---- The hash base -------------------------------------------------------------------

void THash::Init() { Protect(true); }
void THash::Calc(const void*, int) {}
// Overrides finish their own value first and call this last, so that the hook works on the final
// digest bytes. In the same way an Init override resets its state before calling THash::Init, or
// the reset would erase the key.
void THash::Done() { Protect(false); }
std::uint8_t* THash::DigestKey() { return nullptr; }

// Reads the digest as it stands and does not finish it, so Done has to come first.
std::string THash::DigestStr(int Format) { return StrToFormat(DigestKey(), DigestKeySize(), Format); }

void THash::Protect(bool IsInit) {
    TProtection* chained = GetProtection();
    if (!chained) return;
    // The static_cast below relies on this check. A TMAC gets both the start and the finish call,
    // and its own chained protection is then applied by TMAC::Done instead of the branch below.
    if (IsObject(chained, &TMAC::Class)) {
        TMAC* mac = static_cast<TMAC*>(chained);
        if (IsInit)
            mac->Init(this);
        else
            mac->Done(this);
    } else if (!IsInit) {
        // Scrambles the finished digest in place through the pointer, so a later DigestKey call
        // returns the scrambled bytes.
        chained->CodeBuffer(DigestKey(), DigestKeySize(), paScramble);
    }
}

void THash::CodeInit(TPAction Action) {
    Init();
    // Has to follow Init, which would reset the mixed-in seed. The seed makes the overwriting
    // bytes depend on more than the data being wiped.
    if (Action == paWipe) RndXORBuffer(RndTimeSeed(), DigestKey(), DigestKeySize());
    TProtection::CodeInit(Action);
}

void THash::CodeDone(TPAction Action) {
    TProtection::CodeDone(Action);
    // For paCalc the digest must stay readable afterwards. After the other actions the state is
    // only a leftover of the coding, so it goes back to the start value.
    if (Action == paCalc)
        Done();
    else
        Init();
}

void THash::CodeBuf(void* Buffer, int Size, TPAction Action) {
    // The base class codes first in every action except paDecode, where it codes last. Decoding
    // thus undoes the two steps of encoding in reverse order.
    if (Action != paDecode) TProtection::CodeBuf(Buffer, Size, Action);
    // An action outside the Actions set skips the hash's own step and leaves only the coding of
    // the base class.
    if (Actions.Contains(Action)) {
        if (!Buffer) return;
        std::uint8_t* p = static_cast<std::uint8_t*>(Buffer);
        const int digestSize = DigestKeySize();
        switch (Action) {
            case paCalc:
                // Done is left to CodeDone, so that data arriving in several calls still gives one
                // digest.
                Calc(Buffer, Size);
                break;
            case paScramble:
            case paWipe:
                // A hash without digest bytes has nothing to overwrite with.
                for (int at = 0; digestSize > 0 && at < Size; at += digestSize) {
                    // The last piece may be shorter than a digest: with 20 digest bytes and Size
                    // 50 the pieces are 20, 20 and 10 bytes.
                    const int n = std::min(digestSize, Size - at);
                    // The old bytes are hashed before they are overwritten. As no Init runs
                    // between the pieces, each digest also depends on the pieces before it.
                    Calc(p + at, n);
                    Done();
                    std::memcpy(p + at, DigestKey(), static_cast<std::size_t>(n));
                }
                break;
            case paEncode:
            case paDecode:
                // The key stream: each digest is the hash of the previous one.
                for (int at = 0; digestSize > 0 && at < Size; at += digestSize) {
                    // A shortened last piece discards the rest of its digest, and the next call
                    // starts with a new one. With 16 digest bytes and Size 40, the call uses 16,
                    // 16 and 8 bytes. Encoding and decoding must therefore split the data at the
                    // same places, unless the pieces are multiples of the digest size.
                    const int n = std::min(digestSize, Size - at);
                    // The input is the object's own state, which Calc changes while reading it. In
                    // the XOR and CCITT checksums later bytes are read after earlier updates, so
                    // copying the input first would give a different key stream.
                    Calc(DigestKey(), digestSize);
                    Done();
                    // XOR is its own inverse and the key stream does not depend on the data, which
                    // is why both directions share this code.
                    XORBuffers(p + at, DigestKey(), n, p + at);
                }
                break;
        }
    }
    if (Action == paDecode) TProtection::CodeBuf(Buffer, Size, Action);
}

// ---- Checksums -----------------------------------------------------------------------

THash_XOR16::~THash_XOR16() { explicit_bzero(&FCRC, sizeof FCRC); }

void THash_XOR16::Init() {
    // The reset comes before the base call because a chained TMAC XORs its key into this value.
    FCRC = 0;
    THash::Init();
}

void THash_XOR16::Calc(const void* Data, int DataSize) {
    if (!Data || DataSize <= 0) return;
    const std::uint8_t* p = static_cast<const std::uint8_t*>(Data);
    for (int i = 0; i < DataSize; ++i) {
        // Rotates the 16-bit value left by 5; the cast drops the bits that integer promotion keeps
        // above bit 15. From 0, the bytes 0x01 and 0x02 give 0x0001, then 0x0020 ^ 0x02 = 0x0022.
        FCRC = static_cast<std::uint16_t>((FCRC << 5) | (FCRC >> 11));
        FCRC ^= p[i];
    }
}

// Exposes the register itself, not a copy: the keyed hook and the scrambling change the checksum
// by writing through this pointer.
std::uint8_t* THash_XOR16::DigestKey() { return reinterpret_cast<std::uint8_t*>(&FCRC); }

THash_XOR32::~THash_XOR32() { explicit_bzero(&FCRC, sizeof FCRC); }

void THash_XOR32::Init() {
    FCRC = 0;
    THash::Init();
}

void THash_XOR32::Calc(const void* Data, int DataSize) {
    if (!Data || DataSize <= 0) return;
    const std::uint8_t* p = static_cast<const std::uint8_t*>(Data);
    int i = 0;
    // The odd byte goes in without a rotation and leaves an even count for the loop. From 0, the
    // bytes 01 02 03 give 0x01, then 0x20 ^ 0x0302 = 0x0322.
    if (DataSize % 2 == 1) FCRC ^= p[i++];
    // The result depends on how the data is split into calls: 01 02 in one call gives 0x0201, but
    // one byte at a time gives 0x03, since single bytes never rotate.
    for (; i + 1 < DataSize; i += 2) {
        const std::uint32_t pair = static_cast<std::uint32_t>(p[i]) | (static_cast<std::uint32_t>(p[i + 1]) << 8);
        FCRC = ROL(FCRC, 5) ^ pair;
    }
}

std::uint8_t* THash_XOR32::DigestKey() { return reinterpret_cast<std::uint8_t*>(&FCRC); }

void THash_CRC32::Init() {
    FCRC = 0xFFFFFFFFu;
    // Calls THash::Init directly, because the Init of the XOR-32 parent would set the register
    // back to 0.
    THash::Init();
}

void THash_CRC32::Calc(const void* Data, int DataSize) { FCRC = CRC32(FCRC, Data, DataSize); }

void THash_CRC32::Done() {
    // The complement comes before the hook, so that a chained protection works on the published
    // value. Each further Done complements again.
    FCRC = ~FCRC;
    THash::Done();
}

namespace {

// T[i] = i * x^16 modulo x^16 + x^12 + x^5 + 1, most significant bit first.
constexpr std::array<std::uint16_t, 256> MakeCCITTTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t c = static_cast<std::uint16_t>(i << 8);
        // Shifts the index out bit by bit and subtracts the polynomial whenever a 1 leaves the
        // top. For i = 1 the value reaches 0x8000 after seven shifts, and the eighth gives 0x1021.
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 0x8000) ? static_cast<std::uint16_t>((c << 1) ^ 0x1021) : static_cast<std::uint16_t>(c << 1);
        table[i] = c;
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kCCITTTable = MakeCCITTTable();

}  // namespace

void THash_CRC16_CCITT::Init() {
    FCRC = 0xFFFF;
    THash::Init();
}

void THash_CRC16_CCITT::Calc(const void* Data, int DataSize) {
    if (!Data || DataSize <= 0) return;
    const std::uint8_t* p = static_cast<const std::uint8_t*>(Data);
    for (int i = 0; i < DataSize; ++i) {
        const unsigned index = FCRC >> 8;
        // The new byte enters at the low end while the byte pushed out at the top selects the
        // table entry. With FCRC 0x0100 and the byte 0x02, the index is 1 and the result is 0x0002
        // ^ 0x1021 = 0x1023. The index is taken beforehand because the shift loses the top byte.
        FCRC = static_cast<std::uint16_t>(((FCRC << 8) | p[i]) ^ kCCITTTable[index]);
    }
}

// There is no Init override, so the start value 0 comes from THash_XOR16.
void Thash_CRC16_Standard::Calc(const void* Data, int DataSize) { FCRC = CRC16(FCRC, Data, DataSize); }

// ---- Keyed hashes --------------------------------------------------------------------

TMAC::TMAC(const std::string& Password, TProtection* AProtection) : TProtection(AProtection), FPassword(Password) {}

TMAC::~TMAC() { WipeSecret(FPassword); }

// Keys the hash by XORing the password's digest into its freshly reset start state, so all data
// hashed later depends on the password. An empty password leaves the hash unkeyed.
void TMAC::Init(THash* Hash) {
    if (FPassword.empty()) return;
    // The temporary hash gets this object's own chained protection rather than this object;
    // otherwise its Init would call back here without end.
    std::string key = Hash->ClassType()->CalcBuffer(FPassword.data(), static_cast<int>(FPassword.size()),
                                                    GetProtection(), fmtCOPY);
    XORBuffers(Hash->DigestKey(), key.data(), static_cast<int>(key.size()), Hash->DigestKey());
    WipeSecret(key);
}

void TMAC::Done(THash* Hash) {
    if (TProtection* chained = GetProtection()) chained->CodeBuffer(Hash->DigestKey(), Hash->DigestKeySize(), paScramble);
}

// Lays the key over 64 bytes of Pad. A 3-byte password gives 3 XORed bytes and 61 plain pad bytes;
// an 80-byte one with a 32-byte digest gives 32 of each.
std::string TMAC_RFC2104::CalcPad(THash* Hash, std::uint8_t Pad) {
    constexpr std::size_t kPadSize = 64;
    // Built in place at its final size, so that no copy of the key is left behind.
    std::string pad(kPadSize, static_cast<char>(Pad));
    const bool hashed = FPassword.size() > kPadSize;
    std::string digest;
    if (hashed)
        digest = Hash->ClassType()->CalcBuffer(FPassword.data(), static_cast<int>(FPassword.size()), nullptr, fmtCOPY);
    // A reference avoids another copy of the password. It may refer to the digest, so the digest
    // can be wiped only after the loop.
    const std::string& key = hashed ? digest : FPassword;
    for (std::size_t i = 0; i < key.size() && i < kPadSize; ++i)
        pad[i] = static_cast<char>(static_cast<std::uint8_t>(key[i]) ^ Pad);
    WipeSecret(digest);
    return pad;
}

void TMAC_RFC2104::Init(THash* Hash) {
    if (FPassword.empty()) return;
    std::string pad = CalcPad(Hash, 0x36);
    // Feeds the inner pad as the first 64 bytes of the message, so the hash's state must already
    // be reset when this hook runs.
    Hash->Calc(pad.data(), static_cast<int>(pad.size()));
    WipeSecret(pad);
}

void TMAC_RFC2104::Done(THash* Hash) {
    if (!FPassword.empty()) {
        const int digestSize = Hash->DigestKeySize();
        // The outer hash has no protection chained, or its own Init and Done would run the keyed
        // hook again.
        std::unique_ptr<THash> outer(Hash->ClassType()->Create(nullptr));
        std::string pad = CalcPad(Hash, 0x5C);
        outer->Init();
        outer->Calc(pad.data(), static_cast<int>(pad.size()));
        // At this point the hash holds the finished inner digest, which becomes the message of the
        // outer hash after the second pad.
        outer->Calc(Hash->DigestKey(), digestSize);
        outer->Done();
        // Replaces the inner digest in the hash object, so its DigestKey and DigestStr return the
        // keyed result.
        std::memcpy(Hash->DigestKey(), outer->DigestKey(), static_cast<std::size_t>(digestSize));
        WipeSecret(pad);
    }
    // Runs last, and also for an empty password, so that a chained protection scrambles the final
    // digest.
    TMAC::Done(Hash);
}

// ---- Registry ------------------------------------------------------------------------

namespace {

// Cuts at the first "=", so "CRC-32=Checksum" gives "CRC-32". A name that itself contains "=" is
// returned only up to there.
std::string EntryName(const THashEntry& entry) { return entry.Text.substr(0, entry.Text.find('=')); }

bool SameTextIgnoringCase(const std::string& a, const std::string& b) { return os::CompareText(a, b, true) == 0; }

bool AddEntry(std::vector<THashEntry>& list, THashClass HashClass, const std::string& Name, const std::string& Kind) {
    if (!HashClass) return false;
    std::string name = vcl::Trim(Name);
    if (name.empty()) {
        // For a blank name, "THash_MD5" becomes "Hash_MD5" and then the short name "MD5".
        name = HashClass->ClassName();
        if (!name.empty() && name[0] == 'T') name.erase(0, 1);
        name = GetShortClassName(name);
    }
    const std::string text = name + "=" + Kind;
    for (THashEntry& entry : list)
        if (entry.HashClass == HashClass) {
            // Changing the text in place keeps one entry per class and its position in the list.
            entry.Text = text;
            return true;
        }
    list.push_back({text, HashClass});
    return true;
}

std::vector<THashEntry>& Registry() {
    // Built on first use, so registering from another static initialiser works. The entries are
    // added to the local list because RegisterHash would enter Registry again while this
    // initialisation is still running.
    static std::vector<THashEntry> list = [] {
        std::vector<THashEntry> l;
        AddEntry(l, &THash_MD4::Class, "Message Digest 4", "Hash");
        AddEntry(l, &THash_MD5::Class, "Message Digest 5", "Hash");
        AddEntry(l, &THash_SHA::Class, "Secure Hash Algorithm", "Hash");
        AddEntry(l, &THash_SHA1::Class, "Secure Hash Algorithm 1", "Hash");
        AddEntry(l, &THash_RipeMD128::Class, "Ripe Message Digest 128", "Hash");
        AddEntry(l, &THash_RipeMD160::Class, "Ripe Message Digest 160", "Hash");
        AddEntry(l, &THash_RipeMD256::Class, "Ripe Message Digest 256", "Hash");
        AddEntry(l, &THash_RipeMD320::Class, "Ripe Message Digest 320", "Hash");
        AddEntry(l, &THash_Square::Class, "Square", "Hash");
        AddEntry(l, &THash_XOR16::Class, "XOR-16", "Checksum");
        AddEntry(l, &THash_XOR32::Class, "XOR-32", "Checksum");
        AddEntry(l, &THash_CRC16_CCITT::Class, "CRC-16 CCITT", "Checksum");
        AddEntry(l, &Thash_CRC16_Standard::Class, "CRC-16 Standard", "Checksum");
        AddEntry(l, &THash_CRC32::Class, "CRC-32", "Checksum");
        return l;
    }();
    return list;
}

constinit THashClass defaultHashClass = &THash_RipeMD256::Class;

}  // namespace

bool RegisterHash(THashClass HashClass, const std::string& Name, const std::string& Kind) {
    return AddEntry(Registry(), HashClass, Name, Kind);
}

bool UnregisterHash(THashClass HashClass) {
    std::vector<THashEntry>& list = Registry();
    const std::size_t before = list.size();
    std::erase_if(list, [&](const THashEntry& entry) { return entry.HashClass == HashClass; });
    return list.size() != before;
}

// This is the live list, not a copy: registering or unregistering a class can invalidate
// references and iterators into it.
const std::vector<THashEntry>& HashList() { return Registry(); }

std::vector<std::pair<std::string, THashClass>> HashNames() {
    std::vector<std::pair<std::string, THashClass>> names;
    for (const THashEntry& entry : Registry()) names.emplace_back(EntryName(entry), entry.HashClass);
    return names;
}

THashClass GetHashClass(const std::string& Name) {
    const std::size_t underscore = Name.find('_');
    // Only the first underscore counts, so "THash_CRC16_CCITT" is looked up as "CRC16_CCITT".
    const std::string rest = underscore == std::string::npos ? Name : Name.substr(underscore + 1);
    // Short class names are tried over the whole list before any entry name, so a class name wins
    // over another class's entry text. "Message Digest 5" is found only in the second pass.
    // Unregistered classes are not found at all.
    for (const THashEntry& entry : Registry())
        if (SameTextIgnoringCase(GetShortClassName(entry.HashClass), rest)) return entry.HashClass;
    for (const THashEntry& entry : Registry())
        if (SameTextIgnoringCase(EntryName(entry), rest)) return entry.HashClass;
    return nullptr;
}

std::string GetHashName(THashClass HashClass) {
    for (const THashEntry& entry : Registry())
        if (entry.HashClass == HashClass) return EntryName(entry);
    return GetShortClassName(HashClass);
}

THashClass DefaultHashClass() { return defaultHashClass; }

void SetDefaultHashClass(THashClass HashClass) {
    // Null selects the built-in default, so DefaultHashClass never returns null.
    defaultHashClass = HashClass ? HashClass : &THash_RipeMD256::Class;
}
