// The abstract cipher: key setup, the chaining engine, byte strings, MACs, the cipher as a
// protection, the self test and the registry. Stream and file coding live in
// VODCipherStreams.cpp, the block ciphers in their own files.
#include "VODCipher.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>

// Keys a block cipher, runs it in chaining modes over byte buffers, and keeps a list of cipher
// classes that can be looked up by name. A class's Init sets its key schedule between InitBegin,
// which wipes old state, and InitEnd, which loads the vector and allows coding. EncodeBuffer and
// DecodeBuffer send whole blocks to EncodeBlocks or DecodeBlocks and a short rest to CodeTail; the
// byte-wise modes shift the feedback register instead. The register carries over between calls, so
// Done must separate two messages. CalcMAC takes its result from that register, and CodeInit,
// CodeBuf and CodeDone run the same engine within a protection chain.
bool CheckCipherKeySize = false;

namespace {

const char* const sInvalidKeySize = "Length from Encryptionkey is invalid.\r\nKeysize for %s must be to %d-%d bytes";
const char* const sNotInitialized = "%s is not initialized call Init() or InitKey() before.";
const char* const sInvalidMACMode =
    "Invalid Ciphermode selected to produce a MAC.\r\n"
    "Please use Modes cmCBC, cmCTS, cmCFB, cmCBCMAC, cmCFBMAC or cmCTSMAC for CalcMAC.";
const char* const sInvalidECBLength = "%s in cmECB codes whole blocks only: %d bytes are not a multiple of %d.";

// Moves the feedback register one byte towards its start and puts `last` at its end.
void ShiftIn(std::uint8_t* feedback, int size, std::uint8_t last) {
    // The two ranges overlap, hence memmove. With size 4, a register of 01 02 03 04 and last 05
    // become 02 03 04 05; with size 1 nothing moves and the byte is just replaced.
    std::memmove(feedback, feedback + 1, static_cast<std::size_t>(size - 1));
    feedback[size - 1] = last;
}

}  // namespace

// The null factory makes Create return no object and SelfTest report false for the abstract class.
const TCipherClassInfo TCipher::Class("TCipher", &TProtection::Class, nullptr, 0, 0, 0, nullptr);

[[noreturn]] void RaiseCipherException(int Code, const std::string& Message) { throw ECipherException(Code, Message); }

// ---- Class-level operations ------------------------------------------------------------

TCipher* TCipherClassInfo::Create(const std::string& Password, TProtection* AProtection) const {
    return create_ ? create_(Password, AProtection) : nullptr;
}

void TCipherClassInfo::GetContext(int& ABufSize, int& AKeySize, int& AUserSize) const {
    ABufSize = blockSize_;
    AKeySize = maxKeySize_;
    AUserSize = userSize_;
}

const std::uint8_t* TCipherClassInfo::TestVector() const { return testVector_ ? testVector_ : GetTestVector(); }

bool TCipherClassInfo::SelfTest() const {
    const bool savedCheck = CheckCipherKeySize;
    std::uint8_t buffer[32];
    bool encoded = false, decoded = false;
    try {
        std::unique_ptr<TCipher> cipher(Create());
        if (cipher) {
            // Lets a class name longer than the largest key be cut instead of raising:
            // TCipher_1DES has 12 characters but an 8-byte key, so only "TCipher_" keys it.
            CheckCipherKeySize = false;
            cipher->Mode = cmCTS;
            const std::string name = ClassName();
            cipher->Init(name.data(), static_cast<int>(name.size()), nullptr);
            cipher->EncodeBuffer(GetTestVector(), buffer, 32);
            encoded = std::memcmp(buffer, TestVector(), 32) == 0;
            // Decoding must start from the same feedback as encoding did. Without this reset the
            // first block would be decoded against the register left by the last one.
            cipher->Done();
            cipher->DecodeBuffer(buffer, buffer, 32);
            decoded = std::memcmp(buffer, GetTestVector(), 32) == 0;
        }
    } catch (const vcl::Exception&) {
        encoded = false;
    }
    // This switch is global, so the caller's setting is put back here, after the catch, where a
    // run that raised a vcl::Exception also passes.
    CheckCipherKeySize = savedCheck;
    explicit_bzero(buffer, sizeof buffer);
    return InitTestIsOk && encoded && decoded;
}

// ---- Life ------------------------------------------------------------------------------

namespace {

// Bytes rounded up to whole 64-bit words.
std::size_t Words64(int bytes) { return (static_cast<std::size_t>(bytes) + 7) / 8; }

}  // namespace

TCipher::TCipher(const TCipherClassInfo* cls, TProtection* AProtection)
    : TProtection(AProtection), hashClass_(DefaultHashClass()) {
    cls->GetContext(bufSize_, keySize_, userSize_);
    // One zeroed allocation holds the key schedule, then the work block, vector, feedback
    // and kept block, each starting on a 64-bit boundary.
    const std::size_t user = Words64(userSize_), block = Words64(bufSize_);
    // With a 100-byte key schedule and 16-byte blocks, user is 13 and block is 2, which makes 21
    // words: the work block starts at word 13, the vector at 15, the feedback at 17 and the kept
    // block at 19.
    storageWords_ = user + 4 * block;
    storage_ = new std::uint64_t[storageWords_]();
    user_ = reinterpret_cast<std::uint32_t*>(storage_);
    buffer_ = reinterpret_cast<std::uint8_t*>(storage_ + user);
    vector_ = reinterpret_cast<std::uint8_t*>(storage_ + user + block);
    feedback_ = reinterpret_cast<std::uint8_t*>(storage_ + user + 2 * block);
    kept_ = reinterpret_cast<std::uint8_t*>(storage_ + user + 3 * block);
    Protect();
}

TCipher::~TCipher() {
    // In a destructor the virtual call reaches TCipher's own Protect, not an heir's override. The
    // wipe of the whole allocation that follows also covers kept_, which Protect does not touch.
    Protect();
    explicit_bzero(storage_, storageWords_ * sizeof(std::uint64_t));
    delete[] storage_;
    if (hash_) hash_->Release();
}

void TCipher::Protect() {
    SetFlag(0, false);
    SetFlag(1, false);
    const auto b = static_cast<std::size_t>(bufSize_);
    const auto u = static_cast<std::size_t>(userSize_);
    for (std::uint8_t fill : {std::uint8_t{0xAA}, std::uint8_t{0x55}}) {
        std::memset(vector_, fill, b);
        std::memset(feedback_, fill, b);
        std::memset(buffer_, fill, b);
        std::memset(user_, fill, u);
    }
    // Vector and feedback end as 0xFF bytes rather than zero because InitEnd encrypts this very
    // block when no vector is given. They are also equal, which Done reads as nothing coded yet.
    std::memset(vector_, 0xFF, b);
    std::memset(feedback_, 0xFF, b);
    explicit_bzero(buffer_, b);
    explicit_bzero(user_, u);
}

bool TCipher::GetFlag(int Index) const { return Index >= 0 && Index < 32 && ((flags_ >> Index) & 1u); }

void TCipher::SetFlag(int Index, bool Value) {
    // Shifting a 32-bit value by a negative count or by 32 and more is undefined, so such an index
    // is ignored here and reads as false in GetFlag.
    if (Index < 0 || Index > 31) return;
    if (Value)
        flags_ |= 1u << Index;
    else
        flags_ &= ~(1u << Index);
}

THash* TCipher::GetHash() {
    if (!hash_) {
        hash_ = hashClass_->Create();
        // The cipher holds one reference, dropped in the destructor or when SetHashClass changes
        // the class. Callers of GetHash borrow the object and must not keep it beyond either
        // event.
        hash_->AddRef();
    }
    return hash_;
}

void TCipher::SetHashClass(THashClass Value) {
    if (!Value) Value = DefaultHashClass();
    // Compared after a null has become the default class, so asking for the class already in use
    // keeps the existing hash object. The current key is not affected by a change.
    if (Value == hashClass_) return;
    if (hash_) {
        hash_->Release();
        hash_ = nullptr;
    }
    hashClass_ = Value;
}

// ---- Key setup -------------------------------------------------------------------------

void TCipher::Init(const void*, int, const void*) {}

void TCipher::Encode(void*) {}

void TCipher::Decode(void*) {}

void TCipher::InitBegin(int& Size) {
    SetFlag(1, false);
    Protect();
    if (Size < 0) Size = 0;
    if (Size > keySize_) {
        // By now Protect has wiped the old key, so a refused key leaves the object uninitialised
        // rather than still working with the previous one. When not refused, 60 bytes for a
        // 56-byte maximum are cut to 56.
        if (CheckCipherKeySize) RaiseCipherException(2, vcl::Format(sInvalidKeySize, {ClassName(), 0, keySize_}));
        Size = keySize_;
    }
}

// Must run after the key schedule is complete: without a vector it encrypts the 0xFF block left by
// Protect, so the starting vector then depends on the key. The feedback has to match the vector
// before the flag allows any coding.
void TCipher::InitEnd(const void* IVector) {
    if (IVector)
        std::memmove(vector_, IVector, static_cast<std::size_t>(bufSize_));
    else
        Encode(vector_);
    std::memcpy(feedback_, vector_, static_cast<std::size_t>(bufSize_));
    SetFlag(1, true);
}

void TCipher::InitKey(const std::string& Key, const void* IVector) {
    THash* hash = GetHash();
    hash->Init();
    hash->Calc(Key.data(), static_cast<int>(Key.size()));
    hash->Done();
    const int digestSize = hash->DigestKeySize();
    // The size is limited here already, so a digest longer than the largest key does not raise in
    // InitBegin even while CheckCipherKeySize is set.
    Init(hash->DigestKey(), std::min(digestSize, keySize_), IVector);
    // The digest must not stay in memory in clear. cmECB codes whole blocks only, so there
    // a short rest of the digest is wiped instead.
    int coded = digestSize;
    // A 20-byte digest with 8-byte blocks gives 20 % 8 = 4, so 16 bytes are encrypted and the last
    // 4 wiped. Passing all 20 would raise code 5 in CheckWholeBlocks.
    if (Mode == cmECB && bufSize_ > 0) coded -= digestSize % bufSize_;
    EncodeBuffer(hash->DigestKey(), hash->DigestKey(), coded);
    if (coded < digestSize) explicit_bzero(hash->DigestKey() + coded, static_cast<std::size_t>(digestSize - coded));
    // Coding the digest has moved the feedback on; the user's first message must start from the
    // vector.
    Done();
    // Has to follow Init, whose InitBegin clears this flag through Protect. A later Init with a
    // raw key therefore leaves it clear.
    SetFlag(0, true);
}

void TCipher::Done() {
    // When the register already equals the vector, the work block is left alone. A second Done in
    // a row thus does not overwrite the last feedback saved there, which CalcMAC needs after a
    // caller has already run Done.
    if (std::memcmp(feedback_, vector_, static_cast<std::size_t>(bufSize_)) != 0) {
        std::memcpy(buffer_, feedback_, static_cast<std::size_t>(bufSize_));
        std::memcpy(feedback_, vector_, static_cast<std::size_t>(bufSize_));
    }
}

void TCipher::CheckInitialized() const {
    // Flag 1 is set at the end of InitEnd and cleared by Protect, so calling Protect also ends the
    // right to code until the next key setup.
    if (!GetFlag(1)) RaiseCipherException(3, vcl::Format(sNotInitialized, {ClassName()}));
}

void TCipher::CheckWholeBlocks(int DataSize) const {
    // 20 bytes with 8-byte blocks leave 4 and raise; 24 leave 0 and pass. The size test keeps a
    // class without a block size from dividing by zero.
    if (bufSize_ > 0 && DataSize % bufSize_ != 0)
        RaiseCipherException(5, vcl::Format(sInvalidECBLength, {ClassName(), DataSize, bufSize_}));
}

// ---- The chaining engine ---------------------------------------------------------------

void TCipher::EncodeFeedback() {
    // Encrypts a copy because the callers still need the old register, either to fold the result
    // into it or to shift it by one byte.
    std::memcpy(buffer_, feedback_, static_cast<std::size_t>(bufSize_));
    Encode(buffer_);
}

void TCipher::CodeTail(const std::uint8_t* In, std::uint8_t* Out, int Size) {
    EncodeFeedback();
    if (Out)
        for (int i = 0; i < Size; ++i) Out[i] = In[i] ^ buffer_[i];
    // The whole encrypted block is folded in, however short the tail, and nothing is taken from In
    // or Out. Encoding and decoding therefore leave the same register and can share this method.
    XORBuffers(buffer_, feedback_, bufSize_, feedback_);
}

void TCipher::CodeOFB(const std::uint8_t* In, std::uint8_t* Out, int Size) {
    for (int i = 0; i < Size; ++i) {
        EncodeFeedback();
        Out[i] = In[i] ^ buffer_[0];
        // The register takes in the key stream byte, not the data, so the stream is the same
        // whether plaintext or ciphertext passes through. The full block cipher runs once for each
        // byte.
        ShiftIn(feedback_, bufSize_, buffer_[0]);
    }
}

void TCipher::EncodeBlocks(const std::uint8_t* In, std::uint8_t* Out, int Blocks) {
    const int B = bufSize_;
    std::uint8_t* F = feedback_;
    std::uint8_t* W = buffer_;
    for (int i = 0; i < Blocks; ++i, In += B) {
        switch (Mode) {
            case cmCTS:
            case cmCBC:
                XORBuffers(In, F, B, Out);
                Encode(Out);
                // cmCTS needs the old register as well as the new ciphertext, cmCBC only the
                // ciphertext. With an old byte 0F and a ciphertext byte A5, cmCTS leaves AA in the
                // register and cmCBC leaves A5.
                if (Mode == cmCTS)
                    XORBuffers(Out, F, B, F);
                else
                    std::memcpy(F, Out, static_cast<std::size_t>(B));
                break;
            case cmECB:
                if (Out != In) std::memmove(Out, In, static_cast<std::size_t>(B));
                Encode(Out);
                break;
            case cmCTSMAC:
            case cmCBCMAC:
                // The same chaining as cmCTS and cmCBC, but in the work block, as Out is null
                // here. For equal input the register goes through the same values as in the mode
                // that writes output.
                XORBuffers(In, F, B, W);
                Encode(W);
                if (Mode == cmCTSMAC)
                    XORBuffers(W, F, B, F);
                else
                    std::memcpy(F, W, static_cast<std::size_t>(B));
                break;
            default:
                return;
        }
        // Out stays null in the MAC modes; pointer arithmetic on it must not happen.
        if (Out) Out += B;
    }
}

void TCipher::DecodeBlocks(const std::uint8_t* In, std::uint8_t* Out, int Blocks) {
    const int B = bufSize_;
    std::uint8_t* F = feedback_;
    for (int i = 0; i < Blocks; ++i, In += B, Out += B) {
        switch (Mode) {
            case cmCTS:
            case cmCBC:
                // The ciphertext block is kept apart before the destination (maybe the same
                // memory) is overwritten.
                std::memcpy(kept_, In, static_cast<std::size_t>(B));
                std::memcpy(Out, kept_, static_cast<std::size_t>(B));
                Decode(Out);
                XORBuffers(Out, F, B, Out);
                // Mirrors EncodeBlocks: the register is updated from the ciphertext, not from the
                // decoded text in Out, so both directions hold the same feedback before each
                // block. F must still be the old value when Out is XORed above.
                if (Mode == cmCTS)
                    XORBuffers(kept_, F, B, F);
                else
                    std::memcpy(F, kept_, static_cast<std::size_t>(B));
                break;
            case cmECB:
                if (Out != In) std::memmove(Out, In, static_cast<std::size_t>(B));
                Decode(Out);
                break;
            default:
                return;
        }
    }
    explicit_bzero(kept_, static_cast<std::size_t>(B));
}

void TCipher::EncodeBuffer(const void* Source, void* Dest, int DataSize) {
    // Checked before the size, so coding zero bytes without a key raises too.
    CheckInitialized();
    if (DataSize <= 0) return;
    const int B = bufSize_;
    const auto* in = static_cast<const std::uint8_t*>(Source);
    auto* out = static_cast<std::uint8_t*>(Dest);
    std::uint8_t* F = feedback_;
    std::uint8_t* W = buffer_;
    // With 8-byte blocks, 20 bytes split into 16 and a tail of 4, and 5 bytes into 0 and 5.
    const int full = DataSize - DataSize % B;
    const int tail = DataSize - full;

    switch (Mode) {
        case cmCTS:
        case cmCBC:
            if (full) EncodeBlocks(in, out, full / B);
            // A tail moves the feedback on, so later calls depend on where it fell. Data may be
            // cut freely at block boundaries, but when one call ends in a short tail, decoding
            // must make its cut at the same place.
            if (tail) CodeTail(in + full, out + full, tail);
            break;
        case cmCFB:
            for (int i = 0; i < DataSize; ++i) {
                EncodeFeedback();
                out[i] = in[i] ^ W[0];
                // The register takes in the ciphertext byte, which out[i] holds by now even when
                // source and destination are the same memory.
                ShiftIn(F, B, out[i]);
            }
            break;
        case cmOFB:
            CodeOFB(in, out, DataSize);
            break;
        case cmECB:
            CheckWholeBlocks(DataSize);
            EncodeBlocks(in, out, full / B);
            break;
        case cmCTSMAC:
        case cmCBCMAC:
            if (full) EncodeBlocks(in, nullptr, full / B);
            if (tail) CodeTail(in + full, nullptr, tail);
            break;
        case cmCFBMAC:
            for (int i = 0; i < DataSize; ++i) {
                EncodeFeedback();
                // Shifts in the byte that cmCFB would have written, so both modes end with the
                // same register for the same data, key and vector.
                ShiftIn(F, B, in[i] ^ W[0]);
            }
            break;
    }
}

void TCipher::DecodeBuffer(const void* Source, void* Dest, int DataSize) {
    CheckInitialized();
    if (IsMACMode(Mode)) {
        // A check value is computed the same way on both sides, so there is no reverse direction
        // to run.
        EncodeBuffer(Source, Dest, DataSize);
        return;
    }
    if (DataSize <= 0) return;
    const int B = bufSize_;
    const auto* in = static_cast<const std::uint8_t*>(Source);
    auto* out = static_cast<std::uint8_t*>(Dest);
    std::uint8_t* F = feedback_;
    std::uint8_t* W = buffer_;
    const int full = DataSize - DataSize % B;
    const int tail = DataSize - full;

    switch (Mode) {
        case cmCTS:
        case cmCBC:
            if (full) DecodeBlocks(in, out, full / B);
            if (tail) CodeTail(in + full, out + full, tail);
            break;
        case cmCFB:
            for (int i = 0; i < DataSize; ++i) {
                // Decoding in this mode also uses the forward block function, since both sides
                // must produce the same key stream.
                EncodeFeedback();
                // Read before out[i] is written: when decoding in place, that write destroys the
                // ciphertext byte the register needs.
                const std::uint8_t c = in[i];
                out[i] = c ^ W[0];
                ShiftIn(F, B, c);
            }
            break;
        case cmOFB:
            CodeOFB(in, out, DataSize);
            break;
        case cmECB:
            CheckWholeBlocks(DataSize);
            DecodeBlocks(in, out, full / B);
            break;
        default:
            break;
    }
}

// ---- Byte strings and MACs -------------------------------------------------------------

std::string TCipher::EncodeAnsiString(const std::string& Source) {
    std::string result(Source.size(), '\0');
    EncodeBuffer(Source.data(), result.data(), static_cast<int>(Source.size()));
    // EncodeBuffer wrote nothing in these modes, so result still holds only zero bytes, which a
    // caller could take for ciphertext.
    if (IsMACMode(Mode)) return std::string();
    return result;
}

std::string TCipher::DecodeAnsiString(const std::string& Source) {
    std::string result(Source.size(), '\0');
    DecodeBuffer(Source.data(), result.data(), static_cast<int>(Source.size()));
    if (IsMACMode(Mode)) return std::string();
    return result;
}

std::string TCipher::CalcMAC(int Format) {
    // Tested ahead of the try block, so a refused call leaves the chaining state as it was.
    if (Mode == cmOFB || Mode == cmECB) RaiseCipherException(4, sInvalidMACMode);
    std::string result;
    try {
        // Moves the last feedback to the work block and returns the register to the vector, so
        // that this feedback is then encoded like the first block of a new message.
        Done();
        // A copy is needed because EncodeBuffer uses buffer_ as its own work space and would
        // overwrite its input in the byte-wise modes.
        std::vector<std::uint8_t> block(buffer_, buffer_ + bufSize_);
        EncodeBuffer(block.data(), block.data(), bufSize_);
        // Taken from the register because the MAC modes write no output, and copied before the
        // closing Done resets it.
        const std::string mac(reinterpret_cast<const char*>(feedback_), static_cast<std::size_t>(bufSize_));
        if (GetProtection())
            result = GetProtection()->CodeAnsiString(mac, paScramble, Format);
        else
            result = StrToFormat(mac.data(), bufSize_, Format);
    } catch (...) {
        Done();
        throw;
    }
    Done();
    return result;
}

// ---- The cipher as a protection --------------------------------------------------------

void TCipher::CodeInit(TPAction Action) {
    CheckInitialized();
    // For a wipe the register is disturbed with bytes seeded by RndTimeSeed, so the output does
    // not follow from key and vector alone. paCalc leaves the register running on from earlier
    // coding; other actions start at the vector.
    if (Action == paWipe)
        RndXORBuffer(RndTimeSeed(), feedback_, bufSize_);
    else if (Action != paCalc)
        Done();
    TProtection::CodeInit(Action);
}

void TCipher::CodeDone(TPAction Action) {
    // The base finishes first, the reverse of CodeInit. No Done follows paWipe or paCalc, so the
    // register then stays where it is.
    TProtection::CodeDone(Action);
    if (Action == paWipe)
        RndXORBuffer(RndTimeSeed(), feedback_, bufSize_);
    else if (Action != paCalc)
        Done();
}

void TCipher::CodeBuf(void* Buffer, int Size, TPAction Action) {
    // Decoding undoes encoding in reverse order: encoding passes the data through the base first
    // and this cipher last, so decoding starts with this cipher. An action missing from Actions
    // skips only the cipher's own step; the base is still called.
    if (Action == paDecode) {
        if (Actions.Contains(paDecode)) DecodeBuffer(Buffer, Buffer, Size);
        TProtection::CodeBuf(Buffer, Size, Action);
    } else {
        TProtection::CodeBuf(Buffer, Size, Action);
        if (Actions.Contains(Action)) EncodeBuffer(Buffer, Buffer, Size);
    }
}

// ---- Registry --------------------------------------------------------------------------

namespace {

struct CipherRegistry {
    std::vector<TCipherEntry> entries;
    TCipherClass defaultClass = &TCipher_Blowfish::Class;
};

// "DES Single 8byte=" gives "DES Single 8byte". Text without an equals sign is returned whole, as
// find then yields npos.
std::string NameOf(const TCipherEntry& entry) { return entry.Text.substr(0, entry.Text.find('=')); }

bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Adds or replaces the entry of a class; see RegisterCipher.
void AddEntry(std::vector<TCipherEntry>& entries, TCipherClass cls, const std::string& Name,
              const std::string& Description) {
    std::string name = vcl::Trim(Name);
    if (name.empty()) {
        name = cls->ClassName();
        // "TCipher_Blowfish" first loses its T and then everything through the underscore, which
        // leaves "Blowfish".
        if (!name.empty() && name[0] == 'T') name.erase(0, 1);
        const auto underscore = name.find('_');
        if (underscore != std::string::npos) name.erase(0, underscore + 1);
    }
    const std::string text = name + "=" + Description;
    for (auto& entry : entries)
        if (entry.CipherClass == cls) {
            entry.Text = text;
            return;
        }
    entries.push_back({text, cls});
}

// The registry with the classes known at start, in the order the engine registers them.
CipherRegistry& Registry() {
    // Built on first use and only once, so registration works even from the start-up code of
    // another source file, whatever the order of static initialisation.
    static CipherRegistry registry = [] {
        CipherRegistry r;
        AddEntry(r.entries, &TCipher_Blowfish::Class, "", "");
        AddEntry(r.entries, &TCipher_Square::Class, "", "");
        AddEntry(r.entries, &TCipher_Twofish::Class, "", "");
        AddEntry(r.entries, &TCipher_1DES::Class, "DES Single 8byte", "");
        AddEntry(r.entries, &TCipher_2DES::Class, "DES Double 8byte", "");
        AddEntry(r.entries, &TCipher_2DDES::Class, "DES Double 16byte", "");
        AddEntry(r.entries, &TCipher_3DES::Class, "DES Triple 8byte", "");
        AddEntry(r.entries, &TCipher_3DDES::Class, "DES Triple 16byte", "");
        AddEntry(r.entries, &TCipher_3TDES::Class, "DES Triple 24byte", "");
        AddEntry(r.entries, &TCipher_Rijndael::Class, "", "");
        return r;
    }();
    return registry;
}

std::vector<TCipherEntry>& Entries() { return Registry().entries; }

}  // namespace

bool RegisterCipher(TCipherClass CipherClass, const std::string& Name, const std::string& Description) {
    if (!CipherClass) return false;
    AddEntry(Entries(), CipherClass, Name, Description);
    return true;
}

bool UnregisterCipher(TCipherClass CipherClass) {
    auto& entries = Entries();
    const auto before = entries.size();
    // Only the list changes: the default class stays in force even when it is the one removed.
    std::erase_if(entries, [&](const TCipherEntry& e) { return e.CipherClass == CipherClass; });
    return entries.size() != before;
}

// This is the live list, not a copy. Registering or unregistering can move its entries, so
// references and iterators into it must not be kept across such a call.
const std::vector<TCipherEntry>& CipherList() { return Entries(); }

std::vector<std::pair<std::string, TCipherClass>> CipherNames() {
    std::vector<std::pair<std::string, TCipherClass>> names;
    for (const auto& entry : Entries()) names.emplace_back(NameOf(entry), entry.CipherClass);
    return names;
}

TCipherClass GetCipherClass(const std::string& Name) {
    std::string name = Name;
    const auto underscore = name.find('_');
    if (underscore != std::string::npos) name.erase(0, underscore + 1);
    const auto& entries = Entries();
    // Every short class name is tried before any entry name, so a custom entry name cannot hide a
    // registered class. "TCipher_Twofish" is cut to "Twofish" and matches here; "DES Single 8byte"
    // matches only in the second loop.
    for (const auto& entry : entries)
        if (SameText(GetShortClassName(entry.CipherClass), name)) return entry.CipherClass;
    for (const auto& entry : entries)
        if (SameText(NameOf(entry), name)) return entry.CipherClass;
    return nullptr;
}

std::string GetCipherName(TCipherClass CipherClass) {
    for (const auto& entry : Entries())
        if (entry.CipherClass == CipherClass) return NameOf(entry);
    return GetShortClassName(CipherClass);
}

TCipherClass DefaultCipherClass() { return Registry().defaultClass; }

// The class need not be registered, and the list is not changed.
void SetDefaultCipherClass(TCipherClass CipherClass) {
    Registry().defaultClass = CipherClass ? CipherClass : &TCipher_Blowfish::Class;
}
