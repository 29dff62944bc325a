// The Blowfish file cipher component: encrypts and decrypts memory blocks and whole files
// with the engine's Blowfish, block by block without chaining, and computes the program's
// 32-bit table checksum of a file.
//
// A block is two 32-bit halves read in little-endian byte order, the first the left half;
// the cipher runs on those halves as Blowfish defines them. An encrypted file is the
// plaintext followed by 1 to 8 padding bytes, each holding the padding count, so its length
// is always a whole, non-zero number of blocks.
//
// There is no built-in key: until a password of 4 to 56 characters is set, every cipher
// operation raises. File outputs are written beside the target as "<out>.part" and renamed
// when complete, so a failure never leaves a half-written file under the target's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Classes.h"

class TCipher_Blowfish;

class TMyBlowfish : public vcl::TComponent {
public:
    // Result codes of the memory and file operations.
    static constexpr int Success = 1;
    static constexpr int CannotOpenInput = 2;
    static constexpr int NotWholeBlocks = 7;
    static constexpr int CannotCreateOutput = 8;
    static constexpr int BadPadding = 9;

    explicit TMyBlowfish(vcl::TComponent* AOwner = nullptr);
    ~TMyBlowfish() override;

    // The key. A text of 4 to 56 characters is keyed at once (its bytes, as Blowfish's
    // schedule takes them); any other length raises vcl::Exception and leaves no key.
    void Setpassword(const std::string& Value);
    std::string Getpassword() const { return password_; }
    // Drops the key schedule; the component is unkeyed until Gen_Subkeys or Setpassword.
    void Reset();
    // Runs the key schedule over the current password; raises without one.
    void Gen_Subkeys();

    // When true, file operations report only their first and last progress.
    bool Turbo = false;
    // The bytes done so far of a file operation.
    std::function<void(vcl::TObject* Sender, std::int64_t& Total)> OnProgressChange;

    // One block as two halves, in place. Raise "No Blowfish password set" without a key.
    void BF_En(std::uint32_t& L, std::uint32_t& R);
    void BF_De(std::uint32_t& L, std::uint32_t& R);

    // Every 8 bytes of `Buffer` in place: Success, or NotWholeBlocks (nothing changed) when
    // `Length` is no multiple of 8.
    int Encrypt_Bin(void* Buffer, std::size_t Length);
    int Decrypt_Bin(void* Buffer, std::size_t Length);

    // `FileName` into the name with its extension replaced by "BLW" (no point added:
    // data.txt gives dataBLW), padded to whole blocks. Success, CannotOpenInput (also for a
    // read error) or CannotCreateOutput (also for a write error).
    int Encrypt_File(const std::string& FileName);
    // `FileName` into the name with its extension replaced by "DEC". Besides the codes of
    // Encrypt_File: NotWholeBlocks for a length of 0 or no multiple of 8, BadPadding when
    // the last block does not end in 1 to 8 bytes equal to their count (a wrong password
    // or a damaged file); neither leaves an output.
    int Decrypt_File(const std::string& FileName);
    // The output name of the file operations: `FileName` with the extension of its last
    // path component (from its last point on) replaced by `Suffix`.
    static std::string OutputName(const std::string& FileName, const std::string& Suffix);

    // Builds the checksum table (the constructor already has).
    void CRC16_Init();
    const std::uint32_t* CRC16_Table() const { return crcTable_; }
    // The running checksum over `Length` bytes from `Start`.
    std::uint32_t CRC16_Calc(std::uint32_t Start, const void* Data, std::size_t Length) const;
    // The checksum of the file's bytes from 0. Raises vcl::Exception for a file it cannot
    // open or read (0 is also the checksum of an empty file).
    std::uint32_t CRC16_File(const std::string& FileName) const;

    // Fires OnProgressChange when assigned.
    void ProgressChange(std::int64_t Count);

private:
    TCipher_Blowfish& Keyed();
    // One block given as its two halves, encrypted or decrypted in place.
    void CodeHalves(std::uint32_t& L, std::uint32_t& R, bool Encrypting);
    // Every block of Buffer (halves little-endian), as Encrypt_Bin / Decrypt_Bin answer.
    int CodeBuffer(void* Buffer, std::size_t Length, bool Encrypting);
    int CodeFile(const std::string& FileName, bool Encrypting);

    std::string password_;
    std::unique_ptr<TCipher_Blowfish> cipher_;  // null while unkeyed
    std::uint32_t crcTable_[256] = {};
};
