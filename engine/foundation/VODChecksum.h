// The engine's one CRC-32: every checksum of that kind the engine computes (journal images,
// BLOB and record hashes, table-name checksums) goes through VODCRC32, so that the fast path
// serves them all and they all agree.
//
// The checksum is the reflected CRC-32 of polynomial 0xEDB88320 carried in the engine's form:
// the register is neither inverted before nor after, so the standard CRC-32 of data is
// ~VODCRC32(0xFFFFFFFF, data) and a run of data may be fed in pieces, each call continuing
// from the last one's result. The values never depend on the path taken: on x86-64 processors
// with the carry-less multiply (PCLMULQDQ) and SSE4.1 long runs are folded 64 bytes a step,
// elsewhere (and for short runs and the last few bytes) zlib's table code does the work.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 of Size bytes at Data, continued from Crc (no inversion). Size 0 returns Crc;
// Data may then be null.
std::uint32_t VODCRC32(std::uint32_t Crc, const void* Data, std::size_t Size);

// Whether VODCRC32 folds with the processor's carry-less multiply: the processor has it and
// it has not been switched off.
bool VODCRC32UsesInstructions();
// Switches the carry-less multiply path off (false) or back on where the processor has it
// (true), for every thread; tests use it to check the portable path against the fast one.
void VODCRC32AllowInstructions(bool Allow);
