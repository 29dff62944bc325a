// The block ciphers of the engine's cipher library.
//
// `TCipher` is the abstract cipher: a protection (so it can be chained and can serve as the
// protection of another object) that keys itself from a raw key or from a password's
// digest, and codes buffers, streams, files and byte strings in one of eight chaining
// modes, three of which only compute a MAC. Each concrete class supplies its sizes, its
// known answer, its key schedule and the coding of one block in place: AES (Rijndael), the
// DES family, Blowfish, Twofish (with the engine's own odd subkeys) and Square.
//
// AES runs through the processor's AES instructions where it has them and through the
// portable code otherwise, with the same bytes. Whole buffers in the block modes are coded
// by each class's own loop around its block function, without a virtual call per block.
//
// Invariants: every `Init` starts by wiping the previous state, so a failed key setup
// leaves the object uninitialised; coding before a key is set raises. The chaining
// continues across `EncodeBuffer`/`DecodeBuffer` calls until `Done` returns the feedback to
// the initial vector. Encrypted databases depend on every mode's chaining and tail rule bit
// for bit. Keys, key schedules and chaining state are wiped when the object dies.
//
// Cipher classes are constant class objects (`TCipherClassInfo`): each class's `Class`
// member, whose address is the class reference. Class names are part of behaviour: the
// registry finds classes by them and each class's self test keys itself with its own name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VODDecUtil.h"
#include "VODHash.h"

class TCipher;

enum TCipherMode : std::uint8_t {
    cmCTS = 0,     // each ciphertext block is folded into the feedback by XOR
    cmCBC = 1,     // cipher block chaining
    cmCFB = 2,     // 8-bit cipher feedback, one block call per byte
    cmOFB = 3,     // 8-bit output feedback
    cmECB = 4,     // no chaining; only whole blocks
    cmCTSMAC = 5,  // MAC modes: compute a check value, write no output
    cmCBCMAC = 6,
    cmCFBMAC = 7,
};

// A cipher class reference: name and parent, the sizes of its context, its 32-byte known
// answer over the shared test buffer, a factory and the class-level operations.
class TCipherClassInfo : public TClassInfo {
public:
    using TFactory = TCipher* (*)(const std::string& Password, TProtection* AProtection);

    constexpr TCipherClassInfo(const char* name, const TClassInfo* parent, TFactory create, int blockSize,
                               int maxKeySize, int userSize, const std::uint8_t* testVector)
        : TClassInfo(name, parent),
          create_(create),
          blockSize_(blockSize),
          maxKeySize_(maxKeySize),
          userSize_(userSize),
          testVector_(testVector) {}

    // A new object of the class, keyed from `Password` unless it is empty, with
    // `AProtection` chained; the caller owns it. None for the abstract base.
    TCipher* Create(const std::string& Password = std::string(), TProtection* AProtection = nullptr) const;
    // Block size, largest key size and key-schedule size in bytes.
    void GetContext(int& ABufSize, int& AKeySize, int& AUserSize) const;
    int MaxKeySize() const { return maxKeySize_; }
    int BlockSize() const { return blockSize_; }
    // The class's 32-byte known answer (the shared test buffer for the abstract base).
    const std::uint8_t* TestVector() const;
    // Keys a fresh object with the class name's bytes, encodes the shared test buffer in
    // cmCTS without a vector, compares with TestVector and decodes it back. False also while
    // the start-up self-check of the protection base has failed; never raises.
    bool SelfTest() const;

private:
    TFactory create_;
    int blockSize_;
    int maxKeySize_;
    int userSize_;
    const std::uint8_t* testVector_;
};
using TCipherClass = const TCipherClassInfo*;

// The factory every concrete cipher class registers: a new T keyed from `Password` unless
// it is empty, with `AProtection` chained; the caller owns it.
template <class T>
TCipher* VODCreateCipher(const std::string& Password, TProtection* AProtection) {
    return new T(Password, AProtection);
}

// The library's own failures. `ErrorCode`: 2 key too long, 3 not initialised, 4 mode unfit
// for a MAC, 5 a length that is not a whole number of blocks in cmECB.
class ECipherException : public vcl::Exception {
public:
    ECipherException(int Code, std::string Message) : vcl::Exception(std::move(Message)), ErrorCode(Code) {}
    int ErrorCode;
};

// Raises ECipherException with `Code` and `Message`.
[[noreturn]] void RaiseCipherException(int Code, const std::string& Message);

// The abstract cipher. Buffers (work block, vector, feedback, key schedule) are owned by the
// object and sized from its class at construction.
class TCipher : public TProtection {
public:
    static const TCipherClassInfo Class;

    // Runs Protect, wipes and frees the buffers, releases the hash object.
    ~TCipher() override;
    const TCipherClassInfo* ClassType() const override { return &Class; }

    // ---- key setup
    // Key setup from `Size` raw key bytes: InitBegin, the class's key schedule, InitEnd.
    // `IVector` (block-size bytes) or none: the 0xFF vector encrypted once.
    virtual void Init(const void* Key, int Size, const void* IVector);
    // Key setup from a password: the key is the first bytes of the password's digest with
    // the hash class (cut to the largest key size); the digest is then encrypted in place.
    void InitKey(const std::string& Key, const void* IVector);
    // Returns the feedback to the vector; the work block keeps the last feedback.
    void Done();
    // Wipes the key schedule and chaining state; the vector becomes block-size 0xFF bytes.
    virtual void Protect();

    // ---- the block cipher itself, one block (block-size bytes) in place; nothing here
    virtual void Encode(void* Data);
    virtual void Decode(void* Data);

    // ---- coding; all raise code 3 before a key is set
    // The chaining engine over `DataSize` bytes; `Dest` may be `Source`. In the MAC modes
    // nothing is written and DecodeBuffer runs EncodeBuffer. cmECB refuses (code 5) a length
    // that is not a whole number of blocks, before anything is coded.
    void EncodeBuffer(const void* Source, void* Dest, int DataSize);
    void DecodeBuffer(const void* Source, void* Dest, int DataSize);
    // Codes `DataSize` bytes of `Source` into `Dest` (none: `Source`, in place) in 4096-byte
    // pieces; a negative size codes the whole source from its start. Stream errors pass to
    // the caller; progress ends with (0, 0) in every case.
    void EncodeStream(vcl::TStream* Source, vcl::TStream* Dest, int DataSize);
    void DecodeStream(vcl::TStream* Source, vcl::TStream* Dest, int DataSize);
    // Codes the file `Source` into `Dest` (created, or emptied and cut to the result), or in
    // place when both names reach the same file or `Dest` is blank. In a MAC mode only the
    // source is read. Open, read and write errors pass to the caller.
    void EncodeFile(const std::string& Source, const std::string& Dest);
    void DecodeFile(const std::string& Source, const std::string& Dest);
    // A byte string of the source's length; empty in a MAC mode (the MAC state advances).
    std::string EncodeAnsiString(const std::string& Source);
    std::string DecodeAnsiString(const std::string& Source);
    // The MAC over what was coded since the last Done, as text in `Format`. Raises code 4 in
    // cmOFB and cmECB. Done runs at the end in every case.
    std::string CalcMAC(int Format = fmtDEFAULT);

    // ---- the cipher as a protection
    void CodeInit(TPAction Action) override;
    void CodeDone(TPAction Action) override;
    void CodeBuf(void* Buffer, int Size, TPAction Action) override;

    // ---- state
    TCipherMode Mode = cmCTS;
    // Flags: bit 0 a key was set from a password; bit 1 initialised.
    bool GetFlag(int Index) const;
    virtual void SetFlag(int Index, bool Value);
    // The hash object that keys the cipher from passwords, created on first use.
    THash* GetHash();
    // Changes the hash class (none: the default hash class); takes effect at the next
    // InitKey.
    void SetHashClass(THashClass Value);
    THashClass HashClass() const { return hashClass_; }

    int BufSize() const { return bufSize_; }
    int MaxKeySize() const { return keySize_; }
    int UserSize() const { return userSize_; }
    const std::uint8_t* Vector() const { return vector_; }
    const std::uint8_t* Feedback() const { return feedback_; }
    const std::uint8_t* Buffer() const { return buffer_; }

protected:
    // Sizes the buffers from `cls` and wipes them. Concrete classes key themselves from the
    // password in their own public constructor, once the whole object exists.
    TCipher(const TCipherClassInfo* cls, TProtection* AProtection);

    // Start of every Init: clears the initialised flag, runs Protect and brings `Size` into
    // 0..MaxKeySize (raising code 2 instead when CheckCipherKeySize is set).
    void InitBegin(int& Size);
    // End of every Init: takes the vector (or encrypts the 0xFF vector once when none is
    // given), sets the feedback to it and marks the object initialised.
    virtual void InitEnd(const void* IVector);

    // Codes `Blocks` whole blocks in a block mode (cmCTS, cmCBC, cmECB and the MAC modes
    // cmCTSMAC and cmCBCMAC) from `In` to `Out` (none in the MAC modes), carrying the
    // feedback on as the chaining engine's table says; `Out` may be `In`. The base calls the
    // virtual Encode or Decode per block; each class runs its own block function inline
    // through ChainEncode and ChainDecode (VODCipherChain.h).
    virtual void EncodeBlocks(const std::uint8_t* In, std::uint8_t* Out, int Blocks);
    virtual void DecodeBlocks(const std::uint8_t* In, std::uint8_t* Out, int Blocks);
    // The loops of EncodeBlocks and DecodeBlocks over `Code`, a callable that codes one
    // block in place, for a block size `B` known when compiled (a multiple of 8).
    template <int B, class TCode>
    void ChainEncode(const std::uint8_t* In, std::uint8_t* Out, int Blocks, TCode Code);
    template <int B, class TCode>
    void ChainDecode(const std::uint8_t* In, std::uint8_t* Out, int Blocks, TCode Code);

    // The feedback register (block size bytes), for the block loops of the classes.
    std::uint8_t* FeedbackBytes() { return feedback_; }
    // The key schedule area as 32-bit words (UserSize bytes).
    std::uint32_t* UserWords() { return user_; }
    const std::uint32_t* UserWords() const { return user_; }
    std::uint8_t* UserBytes() { return reinterpret_cast<std::uint8_t*>(user_); }

private:
    void CodeStreamChunks(vcl::TStream* Source, vcl::TStream* Dest, int DataSize, bool Encoding);
    void CodeFileBy(const std::string& Source, const std::string& Dest, bool Encoding);
    void CheckInitialized() const;
    // True in the modes that compute a check value and write nothing.
    static bool IsMACMode(TCipherMode mode) { return mode == cmCTSMAC || mode == cmCBCMAC || mode == cmCFBMAC; }
    // Raises code 5 unless `DataSize` is a whole number of blocks (cmECB).
    void CheckWholeBlocks(int DataSize) const;
    // Encrypts a copy of the feedback into the work block: the key stream of the byte-wise
    // feedback modes and of the block modes' short tail.
    void EncodeFeedback();
    // The short tail (under one block) of cmCTS and cmCBC, the same in both directions:
    // `Size` bytes of `In` XORed with the encrypted feedback into `Out` (none: the MAC
    // modes, nothing written), then the encrypted feedback folded into the feedback.
    void CodeTail(const std::uint8_t* In, std::uint8_t* Out, int Size);
    // cmOFB over `Size` bytes, its own inverse; `Out` may be `In`.
    void CodeOFB(const std::uint8_t* In, std::uint8_t* Out, int Size);

    int bufSize_ = 0;
    int keySize_ = 0;
    int userSize_ = 0;
    std::uint64_t* storage_ = nullptr;  // owns the five areas below
    std::size_t storageWords_ = 0;
    std::uint8_t* buffer_ = nullptr;
    std::uint8_t* vector_ = nullptr;
    std::uint8_t* feedback_ = nullptr;
    std::uint8_t* kept_ = nullptr;  // the ciphertext block the base's decoding keeps apart
    std::uint32_t* user_ = nullptr;
    std::uint32_t flags_ = 0;
    THash* hash_ = nullptr;
    THashClass hashClass_ = nullptr;
};

// ---- The block cipher family -----------------------------------------------------------
// Each class's public constructor keys the object from `Password` unless it is empty; the
// protected one serves heirs, which key themselves once complete.

// Blowfish, 8-byte blocks, keys of 1 to 56 bytes (a raw key of 0 bytes is refused).
class TCipher_Blowfish : public TCipher {
public:
    static const TCipherClassInfo Class;
    explicit TCipher_Blowfish(const std::string& Password = std::string(), TProtection* AProtection = nullptr);
    const TCipherClassInfo* ClassType() const override { return &Class; }
    void Init(const void* Key, int Size, const void* IVector) override;
    void Encode(void* Data) override;
    void Decode(void* Data) override;

protected:
    void EncodeBlocks(const std::uint8_t* In, std::uint8_t* Out, int Blocks) override;
    void DecodeBlocks(const std::uint8_t* In, std::uint8_t* Out, int Blocks) override;
};

// Twofish, 16-byte blocks, keys up to 32 bytes raised to 16, 24 or 32. The odd subkeys are
// ROL(A + (B shr 1), 9) where the published schedule has ROL(A + 2B, 9); data encrypted by
// the engine depends on it.
class TCipher_Twofish : public TCipher {
public:
    static const TCipherClassInfo Class;
    // Test switch: while set, Init builds the published odd subkeys so that the published
    // Twofish vectors can be checked. Never set outside tests.
    static bool PublishedSubkeys;
    explicit TCipher_Twofish(const std::string& Password = std::string(), TProtection* AProtection = nullptr);
    const TCipherClassInfo* ClassType() const override { return &Class; }
    void Init(const void* Key, int Size, const void* IVector) override;
    void Encode(void* Data) override;
    void Decode(void* Data) override;

protected:
    void EncodeBlocks(const std::uint8_t* In, std::uint8_t* Out, int Blocks) override;
    void DecodeBlocks(const std::uint8_t* In, std::uint8_t* Out, int Blocks) override;
};

// Square, 16-byte blocks, 16-byte keys, 8 rounds.
class TCipher_Square : public TCipher {
public:
    static const TCipherClassInfo Class;
    explicit TCipher_Square(const std::string& Password = std::string(), TProtection* AProtection = nullptr);
    const TCipherClassInfo* ClassType() const override { return &Class; }
    void Init(const void* Key, int Size, const void* IVector) override;
    void Encode(void* Data) override;
    void Decode(void* Data) override;

protected:
    void EncodeBlocks(const std::uint8_t* In, std::uint8_t* Out, int Blocks) override;
    void DecodeBlocks(const std::uint8_t* In, std::uint8_t* Out, int Blocks) override;
};

// AES (FIPS 197), 16-byte blocks; 10, 12 or 14 rounds for keys of up to 16, 24 or 32 bytes,
// zero-padded to that length.
class TCipher_Rijndael : public TCipher {
public:
    static const TCipherClassInfo Class;
    explicit TCipher_Rijndael(const std::string& Password = std::string(), TProtection* AProtection = nullptr);
    const TCipherClassInfo* ClassType() const override { return &Class; }
    void Init(const void* Key, int Size, const void* IVector) override;
    void Encode(void* Data) override;
    void Decode(void* Data) override;
    // The round count of the current key (0 before the first Init).
    int Rounds() const { return FRounds; }
    // Whether the current key codes through the processor's AES instructions.
    bool UsesAESInstructions() const { return FHardware; }

    // True when the processor has AES instructions.
    static bool HasAESInstructions();
    // Switch: while set (the default), keys set up afterwards use the AES instructions where
    // the processor has them; cleared, they use the portable code. Both give the same bytes;
    // tests clear it to prove that. Meant to be changed only at start-up or in tests.
    static bool AllowAESInstructions;

protected:
    void EncodeBlocks(const std::uint8_t* In, std::uint8_t* Out, int Blocks) override;
    void DecodeBlocks(const std::uint8_t* In, std::uint8_t* Out, int Blocks) override;

private:
    int FRounds = 0;
    bool FHardware = false;
};

// DES (FIPS 46-3) with an 8-byte key zero-padded; parity bits are ignored.
class TCipher_1DES : public TCipher {
public:
    static const TCipherClassInfo Class;
    explicit TCipher_1DES(const std::string& Password = std::string(), TProtection* AProtection = nullptr);
    const TCipherClassInfo* ClassType() const override { return &Class; }
    void Init(const void* Key, int Size, const void* IVector) override;
    void Encode(void* Data) override;
    void Decode(void* Data) override;

    // One DES schedule (16 rounds of two words) from 8 key bytes; `Reverse` gives the
    // decryption schedule.
    static void MakeKey(const std::uint8_t* Key, std::uint32_t* Schedule, bool Reverse);

protected:
    void EncodeBlocks(const std::uint8_t* In, std::uint8_t* Out, int Blocks) override;
    void DecodeBlocks(const std::uint8_t* In, std::uint8_t* Out, int Blocks) override;
    TCipher_1DES(const TCipherClassInfo* cls, TProtection* AProtection) : TCipher(cls, AProtection) {}
    // The DES block function over 8 bytes in place with one schedule.
    static void DESFunc(const std::uint32_t* Schedule, std::uint8_t* Block);
};

// Two-key triple DES, EDE: schedules E(K1), D(K2), D(K1), E(K2).
class TCipher_2DES : public TCipher_1DES {
public:
    static const TCipherClassInfo Class;
    explicit TCipher_2DES(const std::string& Password = std::string(), TProtection* AProtection = nullptr);
    const TCipherClassInfo* ClassType() const override { return &Class; }
    void Init(const void* Key, int Size, const void* IVector) override;
    void Encode(void* Data) override;
    void Decode(void* Data) override;

protected:
    void EncodeBlocks(const std::uint8_t* In, std::uint8_t* Out, int Blocks) override;
    void DecodeBlocks(const std::uint8_t* In, std::uint8_t* Out, int Blocks) override;
    TCipher_2DES(const TCipherClassInfo* cls, TProtection* AProtection) : TCipher_1DES(cls, AProtection) {}
};

// Three-key triple DES, EDE: schedules E(K1), D(K2), E(K3), D(K3), E(K2), D(K1).
class TCipher_3DES : public TCipher_1DES {
public:
    static const TCipherClassInfo Class;
    explicit TCipher_3DES(const std::string& Password = std::string(), TProtection* AProtection = nullptr);
    const TCipherClassInfo* ClassType() const override { return &Class; }
    void Init(const void* Key, int Size, const void* IVector) override;
    void Encode(void* Data) override;
    void Decode(void* Data) override;

protected:
    void EncodeBlocks(const std::uint8_t* In, std::uint8_t* Out, int Blocks) override;
    void DecodeBlocks(const std::uint8_t* In, std::uint8_t* Out, int Blocks) override;
    TCipher_3DES(const TCipherClassInfo* cls, TProtection* AProtection) : TCipher_1DES(cls, AProtection) {}
};

// Two-key EDE on 16-byte blocks: each stage on both 8-byte halves, words 1 and 2 exchanged
// between the stages.
class TCipher_2DDES : public TCipher_2DES {
public:
    static const TCipherClassInfo Class;
    explicit TCipher_2DDES(const std::string& Password = std::string(), TProtection* AProtection = nullptr);
    const TCipherClassInfo* ClassType() const override { return &Class; }
    void Encode(void* Data) override;
    void Decode(void* Data) override;

protected:
    void EncodeBlocks(const std::uint8_t* In, std::uint8_t* Out, int Blocks) override;
    void DecodeBlocks(const std::uint8_t* In, std::uint8_t* Out, int Blocks) override;
};

// Three-key EDE on 16-byte blocks, exchanged like TCipher_2DDES.
class TCipher_3DDES : public TCipher_3DES {
public:
    static const TCipherClassInfo Class;
    explicit TCipher_3DDES(const std::string& Password = std::string(), TProtection* AProtection = nullptr);
    const TCipherClassInfo* ClassType() const override { return &Class; }
    void Encode(void* Data) override;
    void Decode(void* Data) override;

protected:
    void EncodeBlocks(const std::uint8_t* In, std::uint8_t* Out, int Blocks) override;
    void DecodeBlocks(const std::uint8_t* In, std::uint8_t* Out, int Blocks) override;
};

// Three-key EDE on 24-byte blocks: each stage on all three 8-byte parts; only words 1 and 2
// are exchanged between the stages.
class TCipher_3TDES : public TCipher_3DES {
public:
    static const TCipherClassInfo Class;
    explicit TCipher_3TDES(const std::string& Password = std::string(), TProtection* AProtection = nullptr);
    const TCipherClassInfo* ClassType() const override { return &Class; }
    void Encode(void* Data) override;
    void Decode(void* Data) override;

protected:
    void EncodeBlocks(const std::uint8_t* In, std::uint8_t* Out, int Blocks) override;
    void DecodeBlocks(const std::uint8_t* In, std::uint8_t* Out, int Blocks) override;
};

// ---- Registry and globals --------------------------------------------------------------

// One registry entry: the text name "=" description, and its class.
struct TCipherEntry {
    std::string Text;
    TCipherClass CipherClass;
};

// Registers `CipherClass` under `Name` (trimmed; empty: the class name without a leading
// "T" and without everything up to its first "_") with `Description`. A registered class
// keeps its place and gets the new text. False for no class.
bool RegisterCipher(TCipherClass CipherClass, const std::string& Name, const std::string& Description);
// Removes every entry of the class; true when one or more were removed.
bool UnregisterCipher(TCipherClass CipherClass);
// The registry entries in registry order: Blowfish, Square, Twofish, then the DES family
// and Rijndael.
const std::vector<TCipherEntry>& CipherList();
// Each entry's name (the text before "=") with its class, in registry order.
std::vector<std::pair<std::string, TCipherClass>> CipherNames();
// The class for a name: everything up to and including the first "_" is dropped, then the
// short class names and then the entry names are compared without regard to case; none
// when nothing matches.
TCipherClass GetCipherClass(const std::string& Name);
// The entry name of the class, or its short class name when it is not registered.
std::string GetCipherName(TCipherClass CipherClass);
// The default cipher class (TCipher_Blowfish at start; setting none restores it).
TCipherClass DefaultCipherClass();
void SetDefaultCipherClass(TCipherClass CipherClass);

// While false (the default) a too long key is cut to the largest key size; while true it
// raises code 2.
extern bool CheckCipherKeySize;
