// Compressed and encrypted framing: joins the block compression and the crypto front into
// framed data. Backups write a database's data as a stream frame and restores read it back;
// the buffer pair frames one buffer with a CRC-32 that detects a wrong key or damaged data;
// the text pair turns a memory stream into encrypted MIME Base64 text and back.
//
// Compression always comes before encryption, and every block or buffer is encrypted by its
// own VODEncryptBuffer call, so its chaining starts afresh from the parameters' vector.
// Integers in frames are 32-bit little-endian.
//
// Buffer frame, by what is asked (N the plain length, S the compressed length):
//   neither:     the input buffer itself, not copied
//   compression: int32 N, then the S compressed bytes                      (S + 4 bytes)
//   encryption:  uint32 CRC, then the N bytes encrypted                      (N + 4 bytes)
//   both:        uint32 CRC, then int32 N and the S compressed bytes, these
//                S + 4 bytes encrypted as one buffer                        (S + 8 bytes)
// CRC is VODCountCRC from 0 over the bytes after it, taken before encryption.
//
// Stream frame, with B the block size: with compression, each block of B source bytes (the
// last one shorter) is an 8-byte header (int32 S, int32 N) followed by its S compressed
// bytes, encrypted as one buffer when an algorithm is set; blocks follow one another to the
// end, without a count or an end mark. Encryption only: each piece of B bytes encrypted and
// written without a header, so the output is as long as the input and the reader must use
// the same B. Neither: the bytes copied.
//
// Frames come from the engine allocator; compressed bytes of the dispatch from the heap.
// The functions keep no state; the streams given must not be used elsewhere meanwhile.
#pragma once

#include <cstdint>
#include <string>

#include "VODCompression.h"
#include "VODCrypto.h"
#include "VODStreams.h"

// The pass phrase of the stream-to-text encryption: a setting of 32 printable characters,
// VODBuiltInStreamToTextPassPhrase until the program changes it.
inline constexpr char VODBuiltInStreamToTextPassPhrase[] = "cELWE7W27p_0@f*UffoV_~J57FXd@N=!";
extern std::string VODStreamToTextPassPhrase;

// Frames InLength bytes of InBuffer. When nothing is asked, or the input is empty or none,
// OutBuffer is InBuffer and OutLength InLength. Otherwise OutBuffer is a new block of the
// engine allocator that the caller owns. False when compression was asked and produced
// nothing (OutBuffer none, OutLength 0); true otherwise. Crypto errors pass through.
bool CompressAndEncryptBuffer(const TACRCryptoInfo& Info, TACRCompressionAlgorithm Algorithm, std::uint8_t Level,
                              void* InBuffer, std::int32_t InLength, void*& OutBuffer, std::int32_t& OutLength);

// Reads a buffer frame back. True with Buffer replaced by a new block of the plain data (or
// left as it is when nothing is asked; an empty or missing frame gives none and 0). False
// for a frame too short to hold its header (left as it is), a wrong key or damaged data
// (CRC mismatch), or data that does not decompress to its stored length (decompression
// stops as soon as it passes that length and never allocates beyond it); a frame with
// compression is released in those cases, an encryption-only frame is kept. Never raises
// for bad data; errors of the parameters themselves pass through, except in the
// encryption-only frame, where they give false as well.
bool DecompressAndDecryptBuffer(const TACRCryptoInfo& Info, TACRCompressionAlgorithm Algorithm, std::uint8_t Level,
                                void*& Buffer, std::int32_t& Length);

// Writes the stream frame of Source, from its position to its end, at Dest's position; when
// nothing is asked, Source's SaveToStream copies the whole of it from its start, with the
// block size and handler below. BlockSize and OnProgress are stored into Source; the handler gets Source as sender, 0
// first, the percentage read after each block, and 100 at the end unless it aborted, which
// it does by setting its Abort argument (the block in hand is finished first). True when
// the whole source was framed, false when the handler aborted. Short reads raise 11360,
// short writes 11361 to 11363 (encrypted piece, block header, block data); a block that
// does not compress raises 11369; a block size below 1 raises 10418. Crypto errors pass
// through.
bool CompressAndEncryptStream(const TACRCryptoInfo& Info, TACRCompressionAlgorithm Algorithm, std::uint8_t Level,
                              std::int32_t BlockSize, TACRStream& Source, TACRStream& Dest,
                              const TACRProgressEvent& OnProgress);

// Reads a stream frame from Source's position to its end and writes the plain bytes to
// Dest at its position; when nothing is asked, Dest's LoadFromStreamWithPosition replaces
// Dest's content with the rest of Source. BlockSize and OnProgress are stored into Dest; progress and abort as above (the
// sender is Source). True when complete, false when aborted. Short reads raise 11364 (an
// encrypted piece), 11366 (a block header) or 11367 (block data, also for a header whose
// stored size runs past the source); short writes 11365 or 11368; a block whose header is
// impossible (a length of 0 or less, or above BlockSize), or that does not decompress to
// exactly its stored length, raises 11370, as soon as its output passes that length; a block
// size below 1 raises 10419. Nothing is allocated beyond a header's stored length and the
// bytes the source still holds.
bool DecompressAndDecryptStream(const TACRCryptoInfo& Info, TACRCompressionAlgorithm Algorithm, std::uint8_t Level,
                                std::int32_t BlockSize, TACRStream& Source, TACRStream& Dest,
                                const TACRProgressEvent& OnProgress);

// The stream's bytes as MIME Base64 text of their encryption-only buffer frame under
// AES-256 (acmCTS) keyed by VODStreamToTextPassPhrase; an empty stream gives empty text.
void VODEncryptStreamTOString(TACRMemoryStream& Stream, std::string& Text);
// The reverse: the stream's content becomes the decrypted bytes, at position 0. Empty text
// raises 11693 "Empty string passed"; text that is not Base64 of a frame under the pass
// phrase raises 11694 "Decryption failed - wrong encryption parameters of invalid content"
// and leaves the stream empty.
void VODDecryptStringToStream(TACRMemoryStream& Stream, const std::string& Text);
