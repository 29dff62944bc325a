/*
 * Presents one value stored inside a larger stream as a stream of its own, either as plain bytes
 * or as a chain of separately compressed blocks. Construction walks the chain once and fills a
 * directory of block headers and their positions; reads and writes then turn a position in the
 * value into a block number and an offset by dividing by the block size. That arithmetic needs
 * every block but the last to be full, and the loading and writing code both keep to it.
 * Compressed data can be added only at the end of the value, while plain data can be overwritten
 * anywhere from the start on. Writes and size changes keep the directory, the size, the descriptor
 * and the rate in step.
 */
#include "VODBlobStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "VODConst.h"
#include "VODDecUtil.h"
#include "VODExcept.h"
#include "VODMemory.h"

namespace {

// Headers are read and written as raw memory, so the size and layout of the struct are the stored
// format: changing the struct makes existing values unreadable.
constexpr std::int32_t kHeaderSize = sizeof(TACRCompressedStreamBlockHeader);

// Output of the compression dispatch, which comes from malloc.
struct TFreeHeap {
    void operator()(void* p) const { std::free(p); }
};
using THeapBuffer = std::unique_ptr<std::uint8_t, TFreeHeap>;

// A buffer of the engine allocator, released however the operation ends.
class TEngineBuffer {
public:
    explicit TEngineBuffer(std::int64_t size) : data_(static_cast<std::uint8_t*>(MemoryManager.GetMem(size))) {}
    ~TEngineBuffer() { MemoryManager.FreeAndNilMem(data_); }
    // A copy would release the same memory a second time in its destructor.
    TEngineBuffer(const TEngineBuffer&) = delete;
    TEngineBuffer& operator=(const TEngineBuffer&) = delete;
    std::uint8_t* Data() { return data_; }

private:
    std::uint8_t* data_;
};

bool FitsInt32(std::int64_t v) {
    return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

// A + B, held at the 64-bit range (for the figures of a message).
std::int64_t SaturatedSum(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    // A sum can overflow only when both terms have the same sign, so the sign of b alone tells
    // which end of the range was passed.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// Messages print CRCs as signed 32-bit numbers.
std::int32_t AsSigned(std::uint32_t v) {
    std::int32_t s;
    // Copies the bit pattern unchanged: 0xFFFFFFFF comes out as -1.
    std::memcpy(&s, &v, sizeof s);
    return s;
}

}  // namespace

// Maps a compression mode to the size of an uncompressed block: 0 takes the default, 1 to 3 the
// fastest, 4 to 6 the normal and 7 upwards the maximum size.
std::int32_t InternalGetBlockSize(std::uint8_t Mode) {
    if (Mode == 0) return DefaultBLOBBlockSize;
    if (Mode <= 3) return BlockSizeForFastest;
    if (Mode <= 6) return BlockSizeForNormal;
    return BlockSizeForMax;
}

TACRCompressedBLOBStream::TACRCompressedBLOBStream(vcl::TStream& Stream, const TACRBLOBDescriptor& Descriptor,
                                                   bool CreateNew, bool Lenient)
    : lenient_(Lenient),
      mode_(Descriptor.CompressionMode),
      algorithm_(Descriptor.CompressionAlgorithm),
      stream_(Stream),
      descriptor_(Descriptor) {
    // The start must lie inside the underlying stream (a memory stream would take any
    // position): every later position is the start plus a value's offset.
    const std::int64_t underlyingSize = stream_.Size();
    // A start equal to the stream's size is accepted, which is where a new value appended to the
    // stream begins.
    if (descriptor_.StartPosition < 0 || descriptor_.StartPosition > underlyingSize)
        throw EACRException(10103, ErrorLCannotSetStreamPosition,
                            {descriptor_.StartPosition, stream_.Position(), underlyingSize});
    stream_.SetPosition(descriptor_.StartPosition);
    CheckArrived(descriptor_.StartPosition, 10103);
    BlockSize = descriptor_.BlockSize;
    start_ = descriptor_.StartPosition;
    if (CreateNew) {
        // With a count of zero, LoadHeaders reads nothing, so whatever bytes already lie at the
        // start are not taken for blocks.
        descriptor_.NumBlocks = 0;
        descriptor_.UncompressedSize = 0;
    }
    if (Compressed()) {
        if (CreateNew) {
            // A positive size given by the caller is kept; zero or less asks for the size that
            // belongs to the mode.
            if (descriptor_.BlockSize <= 0) descriptor_.BlockSize = InternalGetBlockSize(mode_);
            BlockSize = descriptor_.BlockSize;
        }
        // No mode makes blocks larger than BlockSizeForMax; a larger stored size is damage,
        // refused before a block buffer of that size is ever taken.
        if (BlockSize > BlockSizeForMax)
            throw EACRException(10088, ErrorLDecompressBufferFailedUncompSize, {BlockSizeForMax, BlockSize});
        // BlockSize must be settled before this call, because CheckHeader measures every header
        // against it.
        LoadHeaders();
        // Only an empty value can come without a usable block size: every loaded header has
        // been checked against it. It then gets the mode's, as a new value would.
        if (BlockSize <= 0) BlockSize = descriptor_.BlockSize = InternalGetBlockSize(mode_);
        position_ = 0;
    } else {
        if (!CreateNew) {
            // A plain value's size is its length: below zero it is damage, lenient or not.
            if (descriptor_.UncompressedSize < 0)
                throw EACRException(10081, ErrorLInvalidDataSize, {descriptor_.UncompressedSize});
            size_ = descriptor_.UncompressedSize;
            // Cannot be negative, since the start was checked above. With a stream of 100 bytes, a
            // start of 40 and a stored size of 80, 60 bytes are available: a strict open reports
            // 100 against the needed 120, a lenient one goes on with a size of 60.
            const std::int64_t available = underlyingSize - start_;
            if (size_ > available) {
                if (!lenient_)
                    throw EACRException(10081, ErrorLStreamSizeTooSmallShould,
                                        {underlyingSize, SaturatedSum(start_, size_)});
                // Lenient: the value is what the stream holds, as a compressed value keeps the
                // blocks that are there.
                size_ = available;
                descriptor_.UncompressedSize = size_;
            }
        }
        compressedSize_ = size_;
    }
}

// Reads the position back after a move and throws if the stream ended up elsewhere, so that no
// header or data is read or written at the wrong place. The code passed in tells which step
// failed.
void TACRCompressedBLOBStream::CheckArrived(std::int64_t Wanted, std::int32_t NativeCode) {
    const std::int64_t position = stream_.Position();
    if (position != Wanted)
        throw EACRException(NativeCode, ErrorLCannotSetStreamPosition, {Wanted, position, stream_.Size()});
}

// Checks a header before it enters the directory, so Index - 1 is the last entry accepted so far.
// Position is that of the header itself; its data starts kHeaderSize later.
void TACRCompressedBLOBStream::CheckHeader(std::int64_t Index, const TACRCompressedStreamBlockHeader& Header,
                                           std::int64_t Position) const {
    // The offset runs from the start of this header to the start of the next and must cover
    // exactly header and data. As the data size is positive, the chain always moves forward and
    // cannot loop. The sum is taken in 64 bits, so a huge stored size cannot overflow it.
    if (Header.CompressedSize <= 0 || Header.NextHeaderOffset != std::int64_t{kHeaderSize} + Header.CompressedSize)
        throw EACRException(10086, ErrorLCannotReadFromStreamPosition,
                            {Position + kHeaderSize, stream_.Size(), Header.CompressedSize, 0});
    // When BlockSize is zero or negative, this refuses every header, so such a value can load only
    // if it has no blocks.
    if (Header.UncompressedSize <= 0 || Header.UncompressedSize > BlockSize)
        throw EACRException(10088, ErrorLDecompressBufferFailedUncompSize, {BlockSize, Header.UncompressedSize});
    // A block that is followed by another must be full. (Which block is the last is known
    // only once the chain has been read: a lenient load may end before the descriptor does.)
    if (Index > 0 && headers_.Header(Index - 1).UncompressedSize != BlockSize)
        throw EACRException(10088, ErrorLDecompressBufferFailedUncompSize,
                            {BlockSize, headers_.Header(Index - 1).UncompressedSize});
}

// Walks the chain from the start and reads the headers alone, skipping the data; damage inside a
// block shows up later, in LoadBlock. The underlying stream must already stand at the start. The
// size of the value is the sum of the header figures, not the figure in the descriptor.
void TACRCompressedBLOBStream::LoadHeaders() {
    size_ = 0;
    compressedSize_ = 0;
    CheckArrived(start_, 10080);
    headers_.SetSize(0);
    const std::int64_t underlyingSize = stream_.Size();
    std::int64_t loaded = 0;
    while (loaded < descriptor_.NumBlocks) {
        const std::int64_t position = stream_.Position();
        // Too little room for another header ends the walk. A position beyond the end of the
        // stream gives a negative difference and stops here too.
        if (underlyingSize - position < kHeaderSize) break;
        TACRCompressedStreamBlockHeader header;
        LoadDataFromStream(&header, kHeaderSize, stream_, 10083);
        CheckHeader(loaded, header, position);
        size_ += header.UncompressedSize;
        compressedSize_ += header.CompressedSize;
        // The position kept is that of the header, which is what a later rewrite of the block or
        // an append behind it needs.
        headers_.AppendItem(header, position);
        ++loaded;
        stream_.SetPosition(position + header.NextHeaderOffset);
        CheckArrived(position + header.NextHeaderOffset, 10083);
    }
    // A negative stored count never enters the loop and so does not match either: a strict load
    // throws, a lenient one sets the count to zero.
    if (loaded == descriptor_.NumBlocks) return;
    if (!lenient_)
        throw EACRException(10082, ErrorLStreamSizeTooSmallShould,
                            {underlyingSize, stream_.Position() + std::int64_t{kHeaderSize}});
    descriptor_.NumBlocks = loaded;
    descriptor_.UncompressedSize = size_;
}

// Reads, decompresses and verifies one block. The result comes from malloc and belongs to the
// caller, who must free it; the underlying stream is left behind the block's data.
std::uint8_t* TACRCompressedBLOBStream::LoadBlock(std::int64_t Index) {
    const TACRCompressedStreamBlockHeader& header = headers_.Header(Index);
    const std::int64_t dataPosition = headers_.Position(Index) + kHeaderSize;
    const std::int32_t c = header.CompressedSize;
    // The compressed bytes must be there before anything is allocated for them.
    const std::int64_t underlyingSize = stream_.Size();
    if (c <= 0 || c > underlyingSize - dataPosition) {
        // Used only for the message. With data at 900, a stream of 1000 bytes and 500 bytes
        // expected, it gives 100. The upper bound falls to zero for a negative size, because clamp
        // needs its bounds in order.
        const std::int64_t available = std::clamp<std::int64_t>(underlyingSize - dataPosition, 0, c > 0 ? c : 0);
        throw EACRException(10086, ErrorLCannotReadFromStreamPosition, {dataPosition, underlyingSize, c, available});
    }
    TEngineBuffer compressed(c);
    stream_.SetPosition(dataPosition);
    // A move that did not arrive counts as zero bytes read, so both failures end in the same
    // exception below.
    const std::int32_t read = stream_.Position() == dataPosition ? stream_.Read(compressed.Data(), c) : 0;
    if (read != c) throw EACRException(10086, ErrorLCannotReadFromStreamPosition, {dataPosition, underlyingSize, c, read});

    std::int32_t produced = header.UncompressedSize;
    void* out = nullptr;
    const bool ok = VODInternalDecompressBuffer(algorithm_, compressed.Data(), c, produced, out);
    // Takes ownership before the result is tested, so output left by a failed call is freed as
    // well.
    THeapBuffer output(static_cast<std::uint8_t*>(out));
    if (!ok)
        throw EACRException(10087, ErrorLDecompressBufferFailed, {static_cast<int>(algorithm_), c, produced});
    if (produced != header.UncompressedSize)
        throw EACRException(10088, ErrorLDecompressBufferFailedUncompSize, {produced, header.UncompressedSize});
    // The checksum covers the uncompressed bytes, as in PrepareBufferForWriting, so it also
    // catches wrong output from a decompression that reported success.
    const std::uint32_t crc = CRC32(0, output.get(), produced);
    if (crc != header.CRC)
        throw EACRException(10089, ErrorLDecompressBufferFailedCheckSum, {AsSigned(crc), AsSigned(header.CRC)});
    return output.release();
}

// Returns the number of bytes delivered, which is less than Count at the end of the value and zero
// behind it. Damaged blocks throw instead. No decompressed block is kept between calls, so many
// small reads decompress the same block again each time.
std::int32_t TACRCompressedBLOBStream::Read(void* Buffer, std::int32_t Count) {
    if (!Compressed()) {
        // Only the value's own bytes, even when the underlying stream holds more.
        if (Count <= 0 || position_ < 0 || position_ >= size_) return 0;
        const auto wanted = static_cast<std::int32_t>(std::min<std::int64_t>(Count, size_ - position_));
        const std::int32_t read = stream_.Read(Buffer, wanted);
        // Taken from the stream rather than from the request, so a short read moves the position
        // only as far as it got. The plain path relies on the stream standing at the start plus
        // position_ when the call begins.
        position_ = stream_.Position() - start_;
        return read;
    }
    if (Count <= 0 || position_ < 0 || position_ >= size_) return 0;
    auto* out = static_cast<std::uint8_t*>(Buffer);
    std::int32_t done = 0;
    std::int64_t block = position_ / BlockSize;
    while (position_ < size_ && done < Count) {
        const std::int64_t offset = position_ % BlockSize;
        // With blocks of 100, a size of 250, a position of 180 and a Count of 100, the first pass
        // takes 20 bytes from block 1, the second 50 from block 2, and the call returns 70.
        const std::int64_t n = std::min<std::int64_t>({BlockSize - offset, Count - done, size_ - position_});
        // Protects the copy below: the range must lie inside what the block really holds, and the
        // block must be in the directory.
        if (n <= 0 || block >= headers_.ItemCount() || offset + n > headers_.Header(block).UncompressedSize)
            throw EACRException(10090, ErrorLCannotReadFromStreamReadSize, {n});
        THeapBuffer data(LoadBlock(block));
        std::memcpy(out + done, data.get() + offset, static_cast<std::size_t>(n));
        done += static_cast<std::int32_t>(n);
        position_ += n;
        ++block;
    }
    return done;
}

// Compresses one block and fills in its header without touching the stream, so callers can finish
// the step that may fail before they change anything stored. On success the caller owns the output
// and must free it; on failure it is freed here and the pointer is null.
void TACRCompressedBLOBStream::PrepareBufferForWriting(const std::uint8_t* Buffer, std::int32_t Count,
                                                       TACRCompressedStreamBlockHeader& Header, void*& Compressed) {
    Header.UncompressedSize = Count;
    Header.CRC = CRC32(0, Buffer, Count);
    std::int32_t outSize = 0;
    Compressed = nullptr;
    if (!VODInternalCompressBuffer(algorithm_, mode_, Buffer, Count, Compressed, outSize)) {
        std::free(Compressed);
        Compressed = nullptr;
        throw EACRException(10085, ErrorLCompressBufferFailedCompAlg,
                            {static_cast<int>(algorithm_), static_cast<int>(mode_), Count, outSize});
    }
    Header.CompressedSize = outSize;
    // This is exactly the sum CheckHeader demands when the value is loaded again.
    Header.NextHeaderOffset = std::int64_t{outSize} + kHeaderSize;
}

// Compresses a block, writes header and data at the given position and returns the header.
// Entering it in the directory is left to the caller, because a rewrite replaces an entry while a
// new block adds one.
TACRCompressedStreamBlockHeader TACRCompressedBLOBStream::InternalWriteBlock(const std::uint8_t* Buffer,
                                                                            std::int32_t Count,
                                                                            std::int64_t HeaderPosition) {
    TACRCompressedStreamBlockHeader header{};
    void* compressed = nullptr;
    // Comes before the stream is moved or written, so a failed compression leaves the stored block
    // as it was.
    PrepareBufferForWriting(Buffer, Count, header, compressed);
    THeapBuffer owned(static_cast<std::uint8_t*>(compressed));
    stream_.SetPosition(HeaderPosition);
    CheckArrived(HeaderPosition, 10099);
    SaveDataToStream(&header, kHeaderSize, stream_, 10100);
    SaveDataToStream(owned.get(), header.CompressedSize, stream_, 10101);
    return header;
}

std::int32_t TACRCompressedBLOBStream::Write(const void* Buffer, std::int32_t Count) {
    if (!Compressed()) {
        // Nothing before the start belongs to the value. The size follows the value's own
        // end, not the underlying stream's, which may still hold an older, longer value.
        if (Count <= 0 || position_ < 0) return 0;
        const std::int32_t written = stream_.Write(Buffer, Count);
        position_ = stream_.Position() - start_;
        // Overwriting inside the value does not shorten it: 20 bytes written at 60 in a value of
        // 100 leave the position at 80 and the size at 100.
        size_ = std::max(size_, position_);
        compressedSize_ = size_;
        descriptor_.UncompressedSize = size_;
        CalculateRate();
        return written;
    }
    // Blocks before the end cannot be changed, so a compressed value refuses a position inside it
    // by returning zero. A position behind the end is accepted, and the gap is first filled with
    // zeros.
    if (Count <= 0 || position_ < size_) return 0;
    if (position_ > size_) InternalWriteBeyondEOF();

    const auto* in = static_cast<const std::uint8_t*>(Buffer);
    // Position and size are equal by now, so this is the number of bytes in the last block, and
    // zero means that the last block is full or that there is none.
    const std::int32_t tail = static_cast<std::int32_t>(position_ % BlockSize);
    std::int32_t done = 0;
    if (tail > 0) {
        // The last block is partly filled: complete it and rewrite it in place.
        const std::int64_t last = headers_.ItemCount() - 1;
        TEngineBuffer block(BlockSize);
        {
            THeapBuffer data(LoadBlock(last));
            std::memcpy(block.Data(), data.get(), static_cast<std::size_t>(tail));
        }
        // With blocks of 100 and a size of 250, writing 230 bytes puts 50 into the open block
        // here; the loop below then adds a block of 100 and one of 80, for a size of 480 in five
        // blocks.
        const std::int32_t n = std::min(BlockSize - tail, Count);
        std::memcpy(block.Data() + tail, in, static_cast<std::size_t>(n));
        // The compressed length may change, which is possible in place because no later block of
        // the value follows. The new header must replace the old one in the directory, since the
        // position of the next block is computed from it.
        headers_.Header(last) = InternalWriteBlock(block.Data(), tail + n, headers_.Position(last));
        done = n;
        size_ += n;
        position_ += n;
    }
    if (done < Count) {
        // Whole new blocks behind the last one, each entered in the directory once written.
        TEngineBuffer block(BlockSize);
        const std::int64_t count = headers_.ItemCount();
        // The next header goes directly behind the last block's data, or at the start when the
        // value is still empty.
        std::int64_t headerPosition =
            count > 0 ? headers_.Position(count - 1) + headers_.Header(count - 1).NextHeaderOffset : start_;
        stream_.SetPosition(headerPosition);
        CheckArrived(headerPosition, 10102);
        while (done < Count) {
            const std::int32_t n = std::min(Count - done, BlockSize);
            std::memcpy(block.Data(), in + done, static_cast<std::size_t>(n));
            const TACRCompressedStreamBlockHeader header = InternalWriteBlock(block.Data(), n, headerPosition);
            // Directory, size and position advance together after each block, so if a later block
            // throws, they still describe the ones already written.
            headers_.AppendItem(header, headerPosition);
            headerPosition += header.NextHeaderOffset;
            done += n;
            size_ += n;
            position_ += n;
        }
    }
    descriptor_.NumBlocks = headers_.ItemCount();
    descriptor_.UncompressedSize = size_;
    CalculateRate();
    return done;
}

// Fills the gap between the end and a position behind it by growing the value to that position.
// The growth itself calls Write, but with the position at the end, so it does not come back here.
void TACRCompressedBLOBStream::InternalWriteBeyondEOF() {
    const std::int64_t p = position_;
    position_ = 0;
    SetSize(p);
    InternalSeek(p);
    if (position_ != p) throw EACRException(10091, ErrorLCannotSetStreamPosition, {p, position_, size_});
    if (size_ != p) throw EACRException(10092, ErrorLInvalidStreamSizeShould, {size_, p});
}

void TACRCompressedBLOBStream::InternalIncreaseSize(std::int64_t NewSize) {
    // Write takes compressed data only at the end of the value, so the position must be moved
    // there first. It ends up at the new size.
    position_ = size_;
    const std::int64_t extension = NewSize - size_;
    if (extension <= 0) throw EACRException(10098, ErrorLInvalidExtensionSizeNewSize, {NewSize, size_, extension});
    TEngineBuffer zeros(BlockSize);
    std::memset(zeros.Data(), 0, static_cast<std::size_t>(BlockSize));
    std::int64_t rest = extension;
    while (rest > 0) {
        // These pieces need not line up with the blocks, as Write splits them. Growing from 250 to
        // 480 with blocks of 100 writes 100, 100 and 30, and the first of them fills the open
        // block with 50 before starting a new one.
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(BlockSize, rest));
        const std::int64_t before = position_;
        const std::int32_t written = Write(zeros.Data(), n);
        if (written != n)
            throw EACRException(10097, ErrorLCannotWriteToStreamPosition, {before, size_, n, written});
        rest -= n;
    }
}

// Shortens the value by dropping whole blocks and recompressing the one that is cut. With blocks
// of 100, a new size of 250 keeps three blocks and cuts block 2 to 50 bytes; a new size of 200
// keeps two and cuts none.
void TACRCompressedBLOBStream::InternalDecreaseSize(std::int64_t NewSize) {
    const std::int64_t last = NewSize / BlockSize;
    const auto rem = static_cast<std::int32_t>(NewSize % BlockSize);
    const std::int64_t kept = last + (rem > 0 ? 1 : 0);
    TACRCompressedStreamBlockHeader header{};
    THeapBuffer compressed;
    if (rem > 0) {
        // The cut block is loaded and compressed before the directory or the stream changes, so a
        // damaged block or a failed compression leaves both untouched.
        THeapBuffer data(LoadBlock(last));
        void* out = nullptr;
        PrepareBufferForWriting(data.get(), rem, header, out);
        compressed.reset(static_cast<std::uint8_t*>(out));
    }
    descriptor_.NumBlocks = kept;
    headers_.SetSize(kept);
    // On a block boundary only the directory and the count shrink; the underlying stream keeps its
    // length.
    if (rem == 0) return;
    const std::int64_t headerPosition = headers_.Position(last);
    // Cuts the underlying stream at the header of the shortened block, dropping everything behind
    // it, so that the block can be appended anew. The directory still has this entry, because the
    // cut block is counted in kept.
    stream_.SetSize(headerPosition);
    const std::int64_t underlyingSize = stream_.Size();
    if (underlyingSize != headerPosition)
        throw EACRException(10093, ErrorLInvalidStreamSizeShould, {underlyingSize, headerPosition});
    stream_.SetPosition(underlyingSize);
    CheckArrived(underlyingSize, 10094);
    if (stream_.Write(&header, kHeaderSize) != kHeaderSize) throw EACRException(10095, ErrorLErrorWritingToStream);
    if (stream_.Write(compressed.get(), header.CompressedSize) != header.CompressedSize)
        throw EACRException(10096, ErrorLErrorWritingToStream);
    headers_.Header(last) = header;
}

void TACRCompressedBLOBStream::InternalSetSize(std::int64_t NewSize) {
    // A negative size is treated as zero.
    NewSize = std::max<std::int64_t>(NewSize, 0);
    if (Compressed()) {
        if (NewSize > size_)
            InternalIncreaseSize(NewSize);
        else if (NewSize < size_)
            InternalDecreaseSize(NewSize);
    } else {
        stream_.SetSize(StartPlus(NewSize));
    }
    size_ = NewSize;
    descriptor_.UncompressedSize = NewSize;
    // Must follow the assignment of the size, from which the rate is computed.
    CalculateRate();
    if (position_ > size_) position_ = size_;
}

void TACRCompressedBLOBStream::SetSize(std::int32_t NewSize) { InternalSetSize(NewSize); }

void TACRCompressedBLOBStream::SetSize(std::int64_t NewSize) { InternalSetSize(NewSize); }

// For a compressed value only the position changes, since each block access moves the stream
// itself; a negative target becomes zero, and one behind the end is kept for Write to fill up to.
// For a plain value the stream moves at once, and the position is what it reports back.
void TACRCompressedBLOBStream::InternalSeek(std::int64_t NewPosition) {
    if (Compressed()) {
        position_ = std::max<std::int64_t>(NewPosition, 0);
    } else {
        stream_.SetPosition(StartPlus(NewPosition));
        position_ = stream_.Position() - start_;
    }
}

// Turns an offset in the value into a position in the underlying stream, throwing where the sum
// leaves the 64-bit range.
std::int64_t TACRCompressedBLOBStream::StartPlus(std::int64_t Offset) const {
    std::int64_t at = 0;
    if (__builtin_add_overflow(start_, Offset, &at)) throw vcl::ERangeError("Range check error");
    return at;
}

std::int64_t TACRCompressedBLOBStream::Seek(std::int64_t Offset, vcl::TSeekOrigin Origin) {
    std::int64_t base = 0;
    switch (Origin) {
        case vcl::soBeginning: base = 0; break;
        case vcl::soCurrent: base = position_; break;
        case vcl::soEnd: base = size_; break;
    }
    std::int64_t target = 0;
    // Tested before anything moves, so a refused seek leaves the position as it was. From the end,
    // the offset is normally negative: -50 in a value of 250 gives 200.
    if (__builtin_add_overflow(base, Offset, &target)) throw vcl::ERangeError("Range check error");
    InternalSeek(target);
    return position_;
}

std::int32_t TACRCompressedBLOBStream::Seek(std::int32_t Offset, std::uint16_t Origin) {
    std::int64_t target = position_;
    bool overflow = false;
    switch (Origin) {
        case vcl::soFromBeginning: target = Offset; break;
        case vcl::soFromCurrent: overflow = __builtin_add_overflow(position_, std::int64_t{Offset}, &target); break;
        case vcl::soFromEnd: target = size_ + Offset; break;
        // An unknown origin leaves the target at the current position.
        default: break;
    }
    // The result is returned in 32 bits, so a target outside that range is refused before the move
    // rather than cut off afterwards.
    if (overflow || !FitsInt32(target)) throw vcl::ERangeError("Range check error");
    InternalSeek(target);
    return static_cast<std::int32_t>(position_);
}

// This is the length of the whole underlying stream, including anything before the value and the
// block headers, whereas compressedSize_ counts compressed data alone.
std::int64_t TACRCompressedBLOBStream::GetCompressedSize() { return stream_.Size(); }

double TACRCompressedBLOBStream::GetCompressionRate() {
    CalculateRate();
    return rate_;
}

// Computes the share of space saved, in percent, from the directory: 200 compressed bytes for 800
// uncompressed give 75. Headers are not counted, and the rate is negative when compression made
// the data larger.
void TACRCompressedBLOBStream::CalculateRate() {
    if (Compressed() && size_ > 0) {
        compressedSize_ = 0;
        for (std::int64_t i = 0; i < headers_.ItemCount(); ++i) compressedSize_ += headers_.Header(i).CompressedSize;
        rate_ = (1.0 - static_cast<double>(compressedSize_) / static_cast<double>(size_)) * 100.0;
    } else {
        // Plain and empty values have a rate of zero, which also keeps the division above from
        // meeting a size of zero.
        compressedSize_ = size_;
        rate_ = 0;
    }
}
