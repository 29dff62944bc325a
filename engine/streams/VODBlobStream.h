// The compressed BLOB stream: a BLOB value stored as a chain of independently compressed
// blocks inside another stream, presented as an ordinary stream of its uncompressed bytes.
//
// The chain starts at the descriptor's start position; each block is a 20-byte header
// (compressed size C, uncompressed size U, CRC32 from 0 of the U bytes, offset 20 + C to the
// next header) followed by C bytes of zlib, bzip2 or PPM data. Every block but the last
// holds exactly BlockSize bytes, the last 1 to BlockSize, so byte p lies in block
// p div BlockSize; an empty value has no blocks. A value stored with acaNone is its plain
// bytes at the start position.
//
// Compressed values are read anywhere but written only at their end: a write beyond the end
// first appends zero bytes, a write into the last block recompresses it in place, and a cut
// inside a block recompresses that block and cuts the chain behind it. Every header loaded
// is checked before it is used (sizes positive, U equal to BlockSize in all but the last
// block and at most BlockSize there, offset equal to 20 + C), and every block read is checked
// against the bytes left, its size and its CRC, so a damaged chain is refused with a native
// code and never read past a buffer. The underlying stream belongs to the caller.
#pragma once

#include <cstdint>

#include "VODCompression.h"
#include "VODStreams.h"
#include "VODTypes.h"

// How a BLOB value is stored; the stream keeps its own copy up to date for its owner.
struct TACRBLOBDescriptor {
    std::int32_t BlockSize;          // uncompressed bytes per block; 0 = by the mode
    std::int64_t NumBlocks;
    std::int64_t UncompressedSize;
    std::int64_t StartPosition;      // of the chain in its stream
    TACRCompressionAlgorithm CompressionAlgorithm;
    std::uint8_t CompressionMode;
};

// Uncompressed bytes per block for a new value of compression mode Mode: 102400 for mode 0,
// 524288 for 1 to 3, 1048576 for 4 to 6, 1572864 from 7 on.
std::int32_t InternalGetBlockSize(std::uint8_t Mode);

class TACRCompressedBLOBStream : public TACRStream {
public:
    // Opens the value Descriptor describes inside Stream, or starts an empty one (CreateNew,
    // which ignores what Stream holds, sets the descriptor's block count and size to 0, and
    // takes a block size of 0 from the mode). Lenient accepts an underlying stream shorter
    // than the descriptor promises and keeps the blocks, or the plain bytes, that are there
    // (the descriptor then tells what was kept). Failures: the start position lies outside
    // the underlying stream or cannot be set (10103, 10080), a compressed value's block size
    // is above BlockSizeForMax (10088), the chain or plain value is shorter than promised
    // (10082, 10081) or a plain value's size is negative (10081), a header cannot be reached (10083) or is inconsistent (10086 for its
    // compressed size or offset, 10088 for its uncompressed size).
    TACRCompressedBLOBStream(vcl::TStream& Stream, const TACRBLOBDescriptor& Descriptor, bool CreateNew,
                             bool Lenient);

    // Reads from the position: every block touched is decompressed and checked (10086 when
    // its bytes cannot be read, 10087 when decompression fails, 10088 for a wrong size, 10089
    // for a CRC mismatch). Nothing is read at or beyond the end or at a negative position.
    std::int32_t Read(void* Buffer, std::int32_t Count) override;
    // Compressed: appends at the end only (a position below the size writes nothing and
    // answers 0); a position beyond the end is first filled with zero bytes. Failures raise
    // 10085 (compression) or the write codes 10099 to 10102. acaNone writes in place (nothing
    // at a negative position); its size grows to the end of what was written, whatever else
    // the underlying stream holds behind it.
    std::int32_t Write(const void* Buffer, std::int32_t Count) override;
    // From the beginning, the current position or the end; any other origin keeps the
    // position. A compressed value stores the position unclamped (0 for anything below 0).
    // Results outside 32 (64) bits raise vcl::ERangeError.
    std::int32_t Seek(std::int32_t Offset, std::uint16_t Origin) override;
    std::int64_t Seek(std::int64_t Offset, vcl::TSeekOrigin Origin) override;
    // Grows a compressed value by appending compressed zero blocks (the position ends at the
    // new end), or shrinks it (a cut inside a block recompresses that block and cuts the
    // underlying stream behind it; a cut at a block boundary leaves dead bytes behind the
    // kept blocks). A negative size counts as 0.
    void SetSize(std::int32_t NewSize) override;
    void SetSize(std::int64_t NewSize) override;

    // The underlying stream's whole size, dead bytes included.
    std::int64_t GetCompressedSize();
    // (1 - compressed / uncompressed) x 100 over the blocks' compressed data; 0 when empty
    // or not compressed.
    double GetCompressionRate();

    // The descriptor as the stream has changed it: its owner stores this after writing.
    const TACRBLOBDescriptor& Descriptor() const { return descriptor_; }
    // The block directory: each header and the underlying position it stands at.
    const TACRCompressedStreamBlockHeadersArray& Headers() const { return headers_; }

private:
    bool Compressed() const { return algorithm_ != acaNone; }
    void InternalSetSize(std::int64_t NewSize);
    void InternalSeek(std::int64_t NewPosition);
    // The underlying position of a value's offset; vcl::ERangeError past the 64-bit range.
    std::int64_t StartPlus(std::int64_t Offset) const;
    void LoadHeaders();
    void CheckHeader(std::int64_t Index, const TACRCompressedStreamBlockHeader& Header, std::int64_t Position) const;
    // Block Index decompressed into a malloc'ed buffer of its U bytes, owned by the caller.
    std::uint8_t* LoadBlock(std::int64_t Index);
    // Compresses Count bytes for a block header; the compressed bytes are malloc'ed and owned
    // by the caller.
    void PrepareBufferForWriting(const std::uint8_t* Buffer, std::int32_t Count,
                                 TACRCompressedStreamBlockHeader& Header, void*& Compressed);
    // Writes Count bytes as the block whose header stands at HeaderPosition; returns its header.
    TACRCompressedStreamBlockHeader InternalWriteBlock(const std::uint8_t* Buffer, std::int32_t Count,
                                                       std::int64_t HeaderPosition);
    void InternalWriteBeyondEOF();
    void InternalIncreaseSize(std::int64_t NewSize);
    void InternalDecreaseSize(std::int64_t NewSize);
    void CalculateRate();
    void CheckArrived(std::int64_t Wanted, std::int32_t NativeCode);

    bool lenient_;
    TACRCompressedStreamBlockHeadersArray headers_;
    std::int64_t size_ = 0;
    std::int64_t compressedSize_ = 0;
    std::int64_t start_ = 0;
    std::int64_t position_ = 0;
    std::uint8_t mode_;
    TACRCompressionAlgorithm algorithm_;
    double rate_ = 0;
    vcl::TStream& stream_;
    TACRBLOBDescriptor descriptor_;
};
