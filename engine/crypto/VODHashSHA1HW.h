// SHA-1's compression through the processor's SHA instructions, for THash_SHA1.
//
// The routine gives exactly the chaining value of the portable compression. It may only be
// called while VODSHAInstructionsPresent() is true; on processors and builds without the
// instructions that answer is false and the routine is never reached.
#pragma once

#include <cstdint>

// True when the processor has the SHA instructions (and SSSE3 and SSE4.1), asked once.
bool VODSHAInstructionsPresent();

// One SHA-1 compression of the 64-byte `Block` (any alignment) into the five chaining words.
void VODSHA1CompressHW(std::uint32_t* Digest, const std::uint8_t* Block);
