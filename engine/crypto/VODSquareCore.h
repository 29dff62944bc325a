// The Square block primitive: 16-byte blocks seen as four rows of four bytes, 8 rounds of
// the byte substitution gamma, the transposition pi, the row-wise linear map theta
// (multiplication by c(x) = 2 + x + x^2 + 3x^3 modulo x^4 + 1 over GF(2^8) with the
// polynomial 0x1F5) and the round-key addition. The cipher class and the Square hash
// both run on it, so it depends on neither.
//
// Round keys are nine blocks of four row words each (byte j of a row is bits 8j..8j+7 of
// its word), 36 words per direction. The encryption keys carry the initial theta^-1 folded
// in (theta(k0) .. theta(k7), k8); the decryption keys run k8, k7 .. k1, theta(k0).
#pragma once

#include <cstdint>

constexpr int VODSquareBlockSize = 16;
constexpr int VODSquareKeyWords = 36;

// Expands the 16-byte Key into the encryption round keys and, when DecryptKeys is not
// null, the decryption round keys (36 words each, caller-owned). Key is read in full
// before anything is written, so it may lie over either output.
void VODSquareKeySchedule(const std::uint8_t* Key, std::uint32_t* EncryptKeys, std::uint32_t* DecryptKeys);

// Encrypts one 16-byte block in place with round keys from VODSquareKeySchedule.
void VODSquareEncrypt(const std::uint32_t* EncryptKeys, std::uint8_t* Block);

// Decrypts one 16-byte block in place with the decryption round keys.
void VODSquareDecrypt(const std::uint32_t* DecryptKeys, std::uint8_t* Block);
