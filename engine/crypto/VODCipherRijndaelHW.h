// AES through the processor's AES instructions, for TCipher_Rijndael.
//
// The routines take the round keys that TCipher_Rijndael's key schedule lays out (the
// encryption keys, or the decryption keys of the equivalent inverse cipher, each round's
// four words in the standard byte order) and give exactly the bytes of the portable code.
// They may only be called while VODAESInstructionsPresent() is true; on processors and
// builds without the instructions that answer is false and the routines are never reached.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VODCipher.h"

// True when the processor has the AES instructions (and SSE4.1), asked once.
bool VODAESInstructionsPresent();

// One block in place with `Rounds` (10, 12 or 14) rounds of the given round keys.
void VODAESEncodeBlockHW(const std::uint32_t* Keys, int Rounds, std::uint8_t* Block);
void VODAESDecodeBlockHW(const std::uint32_t* Keys, int Rounds, std::uint8_t* Block);

// `Blocks` whole blocks from `In` to `Out` (which may be `In`) in cmCTS, cmCBC or cmECB, with
// the 16-byte `Feedback` carried on as the chaining engine's table says (cmECB leaves it).
// Encoding takes the encryption keys, decoding the decryption keys.
void VODAESEncodeChainHW(const std::uint32_t* Keys, int Rounds, TCipherMode Mode, std::uint8_t* Feedback,
                         const std::uint8_t* In, std::uint8_t* Out, std::size_t Blocks);
void VODAESDecodeChainHW(const std::uint32_t* Keys, int Rounds, TCipherMode Mode, std::uint8_t* Feedback,
                         const std::uint8_t* In, std::uint8_t* Out, std::size_t Blocks);
