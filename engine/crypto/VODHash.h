// The hash functions of the engine's cipher library.
//
// Every hash is a protection: it can be chained with a keyed-hash object (`TMAC`) or a
// cipher, and it can itself code buffers, streams, files and byte strings. The unit offers
// the published digests MD4, MD5, RIPEMD-128/160/256/320, SHA (SHA-0) and SHA-1, a hash
// built on the Square block cipher, five checksums, the keyed-hash base `TMAC` with HMAC
// after RFC 2104, and a registry of hash classes by name with a default class
// (`THash_RipeMD256`, from which the cipher library keys its ciphers).
//
// SHA-1 runs through the processor's SHA instructions where it has them and through the
// portable code otherwise, with the same digest.
//
// Life of a digest: `Init` resets, `Calc` adds data, `Done` pads and finishes. `Done` does
// not reset: the digest stays readable through `DigestKey` until the next `Init`, and a
// `Calc` after `Done` continues from the finished state (the hash's own key stream relies
// on it). Hashing raises nothing; a size <= 0 adds nothing.
//
// Hash classes are constant class objects (`THashClassInfo`): each class's `Class` member,
// whose address is the class reference. Digest bytes stand in the published order; the
// state words are kept least significant byte first, so this unit needs a little-endian
// host.
#pragma once

#include <cstdint>
#include <string>

#include "VODDecUtil.h"

class THash;

// A hash class reference: the class name and parent, a factory, the digest length and the
// expected digest over the shared test buffer, with the class-level calculations.
class THashClassInfo : public TClassInfo {
public:
    using TFactory = THash* (*)(TProtection* AProtection);

    constexpr THashClassInfo(const char* name, const TClassInfo* parent, TFactory create, int digestKeySize,
                             const std::uint8_t* testVector)
        : TClassInfo(name, parent), create_(create), digestKeySize_(digestKeySize), testVector_(testVector) {}

    // A new object of the class with `AProtection` chained; the caller owns it.
    THash* Create(TProtection* AProtection = nullptr) const { return create_(AProtection); }
    // The digest length in bytes.
    int DigestKeySize() const { return digestKeySize_; }
    // The expected digest over the shared 32-byte test buffer (GetTestVector).
    const std::uint8_t* TestVector() const { return testVector_; }

    // The digest of the data as text in `Format` (1: the raw digest bytes). Each makes a
    // temporary object with `Protection` chained (which takes a reference: a protection
    // nobody else references dies with it), computes and frees it, also when an exception
    // passes. Stream, file and format errors pass to the caller.
    std::string CalcBuffer(const void* Buffer, int Size, TProtection* Protection = nullptr,
                           int Format = fmtDEFAULT) const;
    // `StreamSize` < 0 hashes the whole stream from position 0, otherwise that many bytes
    // from the current position; read in pieces of 4096 bytes, a read of 0 ends early. No
    // stream hashes no data.
    std::string CalcStream(vcl::TStream* Stream, int StreamSize, TProtection* Protection = nullptr,
                           int Format = fmtDEFAULT) const;
    // The whole file, opened for reading with sharing allowed.
    std::string CalcFile(const std::string& FileName, TProtection* Protection = nullptr,
                         int Format = fmtDEFAULT) const;
    std::string CalcAnsiString(const std::string& Data, TProtection* Protection = nullptr,
                               int Format = fmtDEFAULT) const;
    // True when the start-up self-check passed and the digest of the shared test buffer
    // equals `TestVector`; never raises.
    bool SelfTest() const;

private:
    TFactory create_;
    int digestKeySize_;
    const std::uint8_t* testVector_;
};
using THashClass = const THashClassInfo*;

// The hash base: `Calc` does nothing and the digest is empty.
class THash : public TProtection {
public:
    static const THashClassInfo Class;

    explicit THash(TProtection* AProtection = nullptr) : TProtection(AProtection) {}
    const THashClassInfo* ClassType() const override { return &Class; }

    // Starts a new digest, then runs the keyed hook in its start form.
    virtual void Init();
    // Adds `DataSize` bytes; nothing for a size <= 0.
    virtual void Calc(const void* Data, int DataSize);
    // Pads and finishes, then runs the keyed hook in its finish form. Does not reset.
    virtual void Done();
    // The digest bytes (DigestKeySize of them), owned by the object.
    virtual std::uint8_t* DigestKey();
    int DigestKeySize() const { return ClassType()->DigestKeySize(); }
    // The digest as text in `Format` (StrToFormat).
    std::string DigestStr(int Format = fmtDEFAULT);

    // A hash as a protection: CodeInit resets (and for paWipe mixes the digest with a time
    // seed), CodeDone finishes for paCalc and resets otherwise, CodeBuf hashes (paCalc),
    // overwrites with digests (paScramble, paWipe) or XORs with the chain of digests
    // (paEncode and paDecode, one and the same operation).
    void CodeInit(TPAction Action) override;
    void CodeDone(TPAction Action) override;
    void CodeBuf(void* Buffer, int Size, TPAction Action) override;

protected:
    // The keyed hook, decided by the chained protection: a TMAC keys the start and the
    // finish; any other protection scrambles the digest at the finish.
    void Protect(bool IsInit);
};

// MD4 after RFC 1320, and the state and padding of the whole MD4 family: a 64-bit byte
// count, a 64-byte block buffer and ten chaining words (the digest is their first
// DigestKeySize bytes).
class THash_MD4 : public THash {
public:
    static const THashClassInfo Class;

    using THash::THash;
    ~THash_MD4() override;
    const THashClassInfo* ClassType() const override { return &Class; }

    // Writes the ten initial words of RIPEMD-320 (of which the smaller hashes use the first
    // four or five).
    void Init() override;
    void Calc(const void* Data, int DataSize) override;
    // Length in bits least significant byte first.
    void Done() override;
    std::uint8_t* DigestKey() override;

    // One compression over a 64-byte block (any alignment).
    virtual void Transform(const std::uint8_t* Block);

protected:
    // Appends 0x80, zeros and the 64-bit bit length (`BigEndian`: most significant byte first).
    void Finish(bool BigEndian);

    std::uint64_t FCount = 0;
    std::uint8_t FBuffer[64] = {};
    std::uint32_t FDigest[10] = {};
};

class THash_MD5 : public THash_MD4 {
public:
    static const THashClassInfo Class;
    using THash_MD4::THash_MD4;
    const THashClassInfo* ClassType() const override { return &Class; }
    void Transform(const std::uint8_t* Block) override;
};

class THash_RipeMD128 : public THash_MD4 {
public:
    static const THashClassInfo Class;
    using THash_MD4::THash_MD4;
    const THashClassInfo* ClassType() const override { return &Class; }
    void Transform(const std::uint8_t* Block) override;
};

class THash_RipeMD160 : public THash_MD4 {
public:
    static const THashClassInfo Class;
    using THash_MD4::THash_MD4;
    const THashClassInfo* ClassType() const override { return &Class; }
    void Transform(const std::uint8_t* Block) override;
};

class THash_RipeMD256 : public THash_MD4 {
public:
    static const THashClassInfo Class;
    using THash_MD4::THash_MD4;
    const THashClassInfo* ClassType() const override { return &Class; }
    // Writes its own eight initial words.
    void Init() override;
    void Transform(const std::uint8_t* Block) override;
};

class THash_RipeMD320 : public THash_MD4 {
public:
    static const THashClassInfo Class;
    using THash_MD4::THash_MD4;
    const THashClassInfo* ClassType() const override { return &Class; }
    void Transform(const std::uint8_t* Block) override;
};

// SHA (SHA-0) after FIPS 180. `Done` pads with the bit length most significant byte first
// and then stores the five state words most significant byte first, in place.
class THash_SHA : public THash_RipeMD160 {
public:
    static const THashClassInfo Class;
    using THash_RipeMD160::THash_RipeMD160;
    const THashClassInfo* ClassType() const override { return &Class; }
    void Done() override;
    void Transform(const std::uint8_t* Block) override;

protected:
    // Selects SHA-1's one-bit rotation in the message expansion.
    bool FRotate = false;
    // SHA-1 through the processor's SHA instructions (set by THash_SHA1's Init).
    bool FHardware = false;
};

// SHA-1 after FIPS 180-1: SHA with the rotating message expansion.
class THash_SHA1 : public THash_SHA {
public:
    static const THashClassInfo Class;
    using THash_SHA::THash_SHA;
    const THashClassInfo* ClassType() const override { return &Class; }
    // Also chooses, for this digest, the processor's SHA instructions or the portable code.
    void Init() override;

    // True when the processor has SHA instructions.
    static bool HasSHAInstructions();
    // Switch: while set (the default), digests started afterwards use the SHA instructions
    // where the processor has them; cleared, they use the portable code. Both give the same
    // digest; tests clear it to prove that. Meant to be changed only at start-up or in tests.
    static bool AllowSHAInstructions;
};

// The Square hash: 16-byte blocks, each one encryption with the Square block cipher keyed
// by the chaining value. The result depends on how the input is split into `Calc` calls:
// the new chaining value takes in bytes of the block buffer as it stands (see Transform).
class THash_Square : public THash {
public:
    static const THashClassInfo Class;

    using THash::THash;
    ~THash_Square() override;
    const THashClassInfo* ClassType() const override { return &Class; }

    void Init() override;
    void Calc(const void* Data, int DataSize) override;
    void Done() override;
    std::uint8_t* DigestKey() override;

    // One compression over a 16-byte block: encrypts it with the chaining value as key,
    // then XORs byte j of the object's block buffer into the low byte of ciphertext word j.
    void Transform(const std::uint8_t* Block);

private:
    std::uint64_t FCount = 0;
    std::uint8_t FBuffer[16] = {};
    std::uint32_t FDigest[4] = {};
};

// Base of the checksums; adds nothing.
class TChecksum : public THash {
public:
    static const THashClassInfo Class;
    using THash::THash;
    const THashClassInfo* ClassType() const override { return &Class; }
};

// XOR-16: rotate the value left by 5 bits, XOR the byte into its low byte.
class THash_XOR16 : public TChecksum {
public:
    static const THashClassInfo Class;
    using TChecksum::TChecksum;
    ~THash_XOR16() override;
    const THashClassInfo* ClassType() const override { return &Class; }
    void Init() override;
    void Calc(const void* Data, int DataSize) override;
    std::uint8_t* DigestKey() override;

protected:
    std::uint16_t FCRC = 0;
};

// XOR-32: an odd first byte alone, then 16-bit pairs after a 5-bit left rotation.
class THash_XOR32 : public TChecksum {
public:
    static const THashClassInfo Class;
    using TChecksum::TChecksum;
    ~THash_XOR32() override;
    const THashClassInfo* ClassType() const override { return &Class; }
    void Init() override;
    void Calc(const void* Data, int DataSize) override;
    std::uint8_t* DigestKey() override;

protected:
    std::uint32_t FCRC = 0;
};

// The standard CRC-32 (start 0xFFFFFFFF, complemented at the finish).
class THash_CRC32 : public THash_XOR32 {
public:
    static const THashClassInfo Class;
    using THash_XOR32::THash_XOR32;
    const THashClassInfo* ClassType() const override { return &Class; }
    void Init() override;
    void Calc(const void* Data, int DataSize) override;
    void Done() override;
};

// CRC-16 with the polynomial 0x1021 in its augmented table form, start 0xFFFF.
class THash_CRC16_CCITT : public THash_XOR16 {
public:
    static const THashClassInfo Class;
    using THash_XOR16::THash_XOR16;
    const THashClassInfo* ClassType() const override { return &Class; }
    void Init() override;
    void Calc(const void* Data, int DataSize) override;
};

// CRC-16/ARC (CRC16 of the protection base, start 0).
class Thash_CRC16_Standard : public THash_XOR16 {
public:
    static const THashClassInfo Class;
    using THash_XOR16::THash_XOR16;
    const THashClassInfo* ClassType() const override { return &Class; }
    void Calc(const void* Data, int DataSize) override;
};

// ---- Keyed hashes --------------------------------------------------------------------

// A keyed-hash object chained to a hash: it keys the hash at `Init` with the digest of its
// password and scrambles the digest at `Done` through its own chained protection. It keeps
// its own copy of the password and wipes it when destroyed.
class TMAC : public TProtection {
public:
    static const TClassInfo Class;

    TMAC(const std::string& Password, TProtection* AProtection = nullptr);
    ~TMAC() override;
    const TClassInfo* ClassType() const override { return &Class; }

    // Called by the hash at the end of its Init and of its Done.
    virtual void Init(THash* Hash);
    virtual void Done(THash* Hash);

protected:
    std::string FPassword;
};

// HMAC after RFC 2104 with a 64-byte pad block for every hash class. With an empty password
// the digest is the plain one.
class TMAC_RFC2104 : public TMAC {
public:
    static const TClassInfo Class;

    using TMAC::TMAC;
    const TClassInfo* ClassType() const override { return &Class; }

    void Init(THash* Hash) override;
    void Done(THash* Hash) override;
    // The 64-byte pad: the password (or its digest when longer than 64 bytes) XORed with
    // `Pad` and extended with `Pad`. The caller wipes it after use.
    std::string CalcPad(THash* Hash, std::uint8_t Pad);
};

// ---- Registry ------------------------------------------------------------------------

// One registry entry: the text name "=" kind, and its class.
struct THashEntry {
    std::string Text;
    THashClass HashClass;
};

// Registers `HashClass` under `Name` (trimmed; empty: the class name without a leading "T"
// and without everything up to its first "_") with `Kind`. A registered class keeps its
// place and gets the new text. False for no class.
bool RegisterHash(THashClass HashClass, const std::string& Name, const std::string& Kind);
// Removes every entry of the class; true when one or more were removed.
bool UnregisterHash(THashClass HashClass);
// The registry entries in registry order.
const std::vector<THashEntry>& HashList();
// The name of every entry with its class, in registry order.
std::vector<std::pair<std::string, THashClass>> HashNames();
// The class for a name: everything up to and including the first "_" is dropped, then the
// short class names and then the entry names are compared without regard to case; none
// when nothing matches.
THashClass GetHashClass(const std::string& Name);
// The entry name of the class, or its short class name when it is not registered.
std::string GetHashName(THashClass HashClass);
// The default hash class (THash_RipeMD256 at start; setting none restores it).
THashClass DefaultHashClass();
void SetDefaultHashClass(THashClass HashClass);
