// Layout of one reader fuzz input: a byte choosing the reader, then that reader's own
// header and the stored bytes it is handed.
//
//   StreamFrame  options byte, 3-byte little-endian block size - 1, the framed stream
//   BufferFrame  options byte, the buffer frame
//   BlobStream   the 31-byte descriptor below, then the underlying stream's bytes
//   UUXXText     format byte (bit 0: XX), the text
//   RandomState  class byte (bit 0: the LFSR generator), the saved stream form
//
// Options byte of the frames: bits 0-1 the algorithm (none, zlib, bzip2; 3 counts as none),
// bit 7 AES-256 under a fixed password. The PPM coder is left to the decoder fuzzer, whose
// inputs keep its heap small; here a stored PPM header would ask for up to 100 MB per run.
//
// BLOB descriptor: int32 block size, int64 blocks, int64 uncompressed size, int64 start,
// algorithm byte (as above), mode byte, flags byte (bit 0 lenient, bit 1 create new).
#pragma once

#include <cstddef>
#include <cstdint>

enum class TFuzzReader : std::uint8_t { StreamFrame = 0, BufferFrame = 1, BlobStream = 2, UUXXText = 3, RandomState = 4 };

constexpr int kFuzzReaders = 5;
constexpr std::size_t kBlobDescriptorSize = 31;
// Block sizes of stream frames are cut to this, so a run stays short.
constexpr std::int32_t kFuzzMaxFrameBlock = 1 << 16;
constexpr char kFuzzPassword[] = "Cleared to land runway 27";
