// Block compression of the engine: whole buffers are compressed with zlib, bzip2 or the PPM
// coder, chosen per BLOB field, saved table or backup, at a mode (level) from 0 to 9. The
// dispatch never raises: it answers false and its callers raise their own native codes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

enum TACRCompressionAlgorithm : std::uint8_t { acaNone = 0, acaZLIB = 1, acaBZIP = 2, acaPPM = 3 };

extern const std::array<const char*, 4> VODCompressionAlgorithmNames;

// Uncompressed bytes per block of a compressed BLOB value, by mode.
constexpr std::int32_t DefaultBLOBBlockSize = 102400;   // mode 0
constexpr std::int32_t BlockSizeForFastest = 524288;    // modes 1 to 3
constexpr std::int32_t BlockSizeForNormal = 1048576;    // modes 4 to 6
constexpr std::int32_t BlockSizeForMax = 1572864;       // modes 7 and above

// PPM model order and memory (MB) for modes 1 to 9; index 0 is unused.
extern const std::array<std::uint8_t, 10> PPM_MO;
extern const std::array<std::uint8_t, 10> PPM_SA;

// Compresses InSize bytes. True when OutBuf holds OutSize > 0 compressed bytes. OutBuf comes
// from malloc and belongs to the caller, also after a false answer that left one behind.
bool VODInternalCompressBuffer(TACRCompressionAlgorithm Algorithm, std::uint8_t Mode, const void* InBuf,
                               std::int32_t InSize, void*& OutBuf, std::int32_t& OutSize);
// Decompresses InSize bytes. OutSize is in: the expected size (0 lets zlib or bzip2 choose),
// out: the size produced. True when OutSize > 0 bytes were produced into OutBuf (malloc).
// An expected size is a limit: the buffer grows with the output and never past it, and a
// stream that would give more fails the call as soon as it does (false, OutSize 0).
bool VODInternalDecompressBuffer(TACRCompressionAlgorithm Algorithm, const void* InBuf, std::int32_t InSize,
                                 std::int32_t& OutSize, void*& OutBuf);

// The algorithm whose name equals the upper-cased Name; acaNone when none does.
TACRCompressionAlgorithm GetCompressionAlgorithm(const std::string& Name);
std::string GetCompressionAlgorithmSQLName(TACRCompressionAlgorithm Algorithm);
