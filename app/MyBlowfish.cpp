// The Blowfish file cipher component; see MyBlowfish.h.
#include "MyBlowfish.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "SysUtils.h"
#include "VODCipher.h"

namespace {

// Encrypts and decrypts memory buffers and whole files under a password, and computes a
// table-driven checksum. Setpassword has to come first: it builds the keyed engine in cipher_, and
// the coding methods reach it through Keyed, which raises when there is none. Data passes in
// 8-byte blocks through CodeBuffer and CodeHalves to the engine; CodeFile adds the padding and the
// partial output file. The checksum needs no password, only the table filled by the constructor.
constexpr std::size_t kBlock = 8;
constexpr std::size_t kReadPiece = 16384;

std::uint32_t LoadLE(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
void StoreLE(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t LoadBE(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}
void StoreBE(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A stdio file closed with the object.
struct File {
    std::FILE* f = nullptr;
    File(const std::string& name, const char* mode) : f(std::fopen(name.c_str(), mode)) {}
    ~File() {
        if (f) std::fclose(f);
    }
    // Closes now; false when the buffered bytes could not be written.
    bool Close() {
        // The pointer is cleared even after a failed close, so the destructor does not close the
        // file twice. The file must be open when this is called.
        const bool ok = std::fclose(f) == 0;
        f = nullptr;
        return ok;
    }
};

}  // namespace

TMyBlowfish::TMyBlowfish(vcl::TComponent* AOwner) : vcl::TComponent(AOwner) { CRC16_Init(); }

TMyBlowfish::~TMyBlowfish() {
    // The password is a secret: no copy of it stays in freed memory.
    std::fill(password_.begin(), password_.end(), '\0');
}

// The old key and password go before the length check, so a rejected password leaves the component
// without a key and later coding raises instead of using the old one. Lengths 4 and 56 are both
// allowed.
void TMyBlowfish::Setpassword(const std::string& Value) {
    Reset();
    std::fill(password_.begin(), password_.end(), '\0');
    password_.clear();
    if (Value.size() < 4 || Value.size() > 56)
        throw vcl::Exception("A Blowfish password has 4 to 56 characters");
    password_ = Value;
    Gen_Subkeys();
}

// Drops only the keyed engine; the password stays, so Gen_Subkeys can build the engine again.
void TMyBlowfish::Reset() { cipher_.reset(); }

void TMyBlowfish::Gen_Subkeys() {
    if (password_.empty()) throw vcl::Exception("No Blowfish password set");
    auto cipher = std::make_unique<TCipher_Blowfish>();
    cipher->Init(password_.data(), static_cast<int>(password_.size()), nullptr);
    // The engine is stored only after its Init has returned, so an exception there cannot leave a
    // half-keyed one behind.
    cipher_ = std::move(cipher);
}

TCipher_Blowfish& TMyBlowfish::Keyed() {
    if (!cipher_) throw vcl::Exception("No Blowfish password set");
    return *cipher_;
}

// The engine's block function takes the halves in big-endian byte order.
void TMyBlowfish::CodeHalves(std::uint32_t& L, std::uint32_t& R, bool Encrypting) {
    std::uint8_t block[kBlock];
    StoreBE(block, L);
    StoreBE(block + 4, R);
    if (Encrypting)
        Keyed().Encode(block);
    else
        Keyed().Decode(block);
    L = LoadBE(block);
    R = LoadBE(block + 4);
}

void TMyBlowfish::BF_En(std::uint32_t& L, std::uint32_t& R) { CodeHalves(L, R, true); }

void TMyBlowfish::BF_De(std::uint32_t& L, std::uint32_t& R) { CodeHalves(L, R, false); }

int TMyBlowfish::CodeBuffer(void* Buffer, std::size_t Length, bool Encrypting) {
    // Raises for a missing password before the length is looked at, even when the buffer is empty.
    Keyed();
    if (Length % kBlock) return NotWholeBlocks;
    auto* p = static_cast<std::uint8_t*>(Buffer);
    for (std::size_t i = 0; i < Length; i += kBlock) {
        // The halves are read low byte first but handed to the engine high byte first, so bytes 01
        // 02 03 04 reach it as 04 03 02 01. Both directions and existing encrypted files depend on
        // this order.
        std::uint32_t l = LoadLE(p + i), r = LoadLE(p + i + 4);
        CodeHalves(l, r, Encrypting);
        StoreLE(p + i, l);
        StoreLE(p + i + 4, r);
    }
    return Success;
}

int TMyBlowfish::Encrypt_Bin(void* Buffer, std::size_t Length) { return CodeBuffer(Buffer, Length, true); }

int TMyBlowfish::Decrypt_Bin(void* Buffer, std::size_t Length) { return CodeBuffer(Buffer, Length, false); }

std::string TMyBlowfish::OutputName(const std::string& FileName, const std::string& Suffix) {
    const std::size_t slash = FileName.find_last_of('/');
    const std::size_t dot = FileName.find_last_of('.');
    // A dot before the last slash belongs to a folder: "a.b/plan" has no extension, so the suffix
    // is appended to the whole name.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return FileName + Suffix;
    return FileName.substr(0, dot) + Suffix;
}

int TMyBlowfish::Encrypt_File(const std::string& FileName) { return CodeFile(FileName, true); }

int TMyBlowfish::Decrypt_File(const std::string& FileName) { return CodeFile(FileName, false); }

int TMyBlowfish::CodeFile(const std::string& FileName, bool Encrypting) {
    // Checked before any file is touched, so a missing password creates no output.
    Keyed();
    File in(FileName, "rb");
    if (!in.f) return CannotOpenInput;
    std::error_code error;
    const auto size = std::filesystem::file_size(FileName, error);
    if (error) return CannotOpenInput;
    const std::uint64_t length = size;
    // Encrypted files hold at least one block, as even empty input gets a full block of padding.
    if (!Encrypting && (length == 0 || length % kBlock)) return NotWholeBlocks;

    const std::string target = OutputName(FileName, Encrypting ? "BLW" : "DEC");
    const std::string part = target + ".part";
    File out(part, "wb");
    if (!out.f) return CannotCreateOutput;
    // Any failure from here on removes the partial output.
    auto fail = [&](int code) {
        if (out.f) out.Close();
        std::filesystem::remove(part, error);
        return code;
    };

    // Encrypting, every full block is coded as it stands and the tail goes into a padded
    // last block; decrypting, the last block holds the padding and is handled apart.
    const std::uint64_t whole = Encrypting ? length / kBlock : length / kBlock - 1;
    ProgressChange(0);
    std::vector<std::uint8_t> buffer(kReadPiece);
    std::uint64_t done = 0;
    while (done < whole) {
        // At most 2048 blocks go through the buffer at once: 5000 blocks are read as 2048, 2048
        // and 904.
        const std::size_t blocks = static_cast<std::size_t>(std::min<std::uint64_t>(whole - done, kReadPiece / kBlock));
        const std::size_t bytes = blocks * kBlock;
        if (std::fread(buffer.data(), 1, bytes, in.f) != bytes) return fail(CannotOpenInput);
        for (std::size_t b = 0; b < blocks; ++b) {
            CodeBuffer(buffer.data() + b * kBlock, kBlock, Encrypting);
            if (!Turbo) ProgressChange(static_cast<std::int64_t>((done + b + 1) * kBlock));
        }
        if (std::fwrite(buffer.data(), 1, bytes, out.f) != bytes) return fail(CannotCreateOutput);
        done += blocks;
    }
    // Counts the last block before it is coded. When encrypting, the final count is therefore the
    // padded size, 24 for 20 bytes of input.
    ProgressChange(static_cast<std::int64_t>(whole * kBlock + kBlock));

    std::uint8_t last[kBlock];
    std::size_t keep = kBlock;
    if (Encrypting) {
        const std::size_t tail = static_cast<std::size_t>(length % kBlock);
        if (std::fread(last, 1, tail, in.f) != tail) return fail(CannotOpenInput);
        // The pad is 1 to 8 and each added byte holds that number: a tail of 4 gets four bytes of
        // 4, a tail of 0 a whole block of 8s. Decrypting relies on there being at least one.
        const auto pad = static_cast<std::uint8_t>(kBlock - tail);
        std::memset(last + tail, pad, pad);
        Encrypt_Bin(last, kBlock);
    } else {
        if (std::fread(last, 1, kBlock, in.f) != kBlock) return fail(CannotOpenInput);
        Decrypt_Bin(last, kBlock);
        const std::uint8_t pad = last[kBlock - 1];
        if (pad < 1 || pad > kBlock) return fail(BadPadding);
        // Each padding byte has to match, not just the last. A wrong password usually shows up
        // here, after the earlier blocks were already written to the partial file.
        for (std::size_t i = kBlock - pad; i < kBlock; ++i)
            if (last[i] != pad) return fail(BadPadding);
        keep = kBlock - pad;
    }
    // The output must be closed before the rename, so that late write errors still count and the
    // target name only ever receives complete data.
    if (std::fwrite(last, 1, keep, out.f) != keep || !out.Close()) return fail(CannotCreateOutput);
    std::filesystem::rename(part, target, error);
    if (error) return fail(CannotCreateOutput);
    return Success;
}

void TMyBlowfish::CRC16_Init() {
    // v_0 = C0C1, v_(k+1) = 2 v_k XOR 4003, kept as 32-bit words (not cut to 16 bits).
    std::uint32_t v[8];
    v[0] = 0xC0C1;
    // The second word is 1C181, beyond 16 bits. Such upper bits shift down into later steps of
    // CRC16_Calc, so cutting them off would change the checksums.
    for (int k = 1; k < 8; ++k) v[k] = (v[k - 1] << 1) ^ 0x4003;
    for (int i = 0; i < 256; ++i) {
        std::uint32_t entry = 0;
        for (int k = 0; k < 8; ++k)
            if (i & (1 << k)) entry ^= v[k];
        crcTable_[i] = entry;
    }
}

// `Start` carries the result of the piece before, so data passed in pieces gives the same value as
// in one call; an empty piece returns it unchanged.
std::uint32_t TMyBlowfish::CRC16_Calc(std::uint32_t Start, const void* Data, std::size_t Length) const {
    const auto* p = static_cast<const std::uint8_t*>(Data);
    std::uint32_t h = Start;
    for (std::size_t i = 0; i < Length; ++i) h = (h >> 8) ^ crcTable_[(h ^ p[i]) & 255];
    return h;
}

std::uint32_t TMyBlowfish::CRC16_File(const std::string& FileName) const {
    File in(FileName, "rb");
    if (!in.f) throw vcl::Exception("Cannot read " + FileName);
    std::vector<std::uint8_t> buffer(kReadPiece);
    std::uint32_t h = 0;
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in.f);
        h = CRC16_Calc(h, buffer.data(), n);
        // A short read means either the end or an error, and ferror tells them apart. A file of
        // exactly 16384 bytes takes a second, empty read to end.
        if (n < buffer.size()) {
            if (std::ferror(in.f)) throw vcl::Exception("Cannot read " + FileName);
            return h;
        }
    }
}

void TMyBlowfish::ProgressChange(std::int64_t Count) {
    if (OnProgressChange) OnProgressChange(this, Count);
}
