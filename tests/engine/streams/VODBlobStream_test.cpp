/*
 * Exercises TACRCompressedBLOBStream, which keeps a value inside another stream as a chain of
 * separately compressed blocks, or as plain bytes when the algorithm is acaNone. The usual path is
 * that Content makes a predictable value, Store writes it through a new stream, and the test then
 * opens, changes or damages what was stored and reads it back with ReadAll. The descriptor travels
 * beside the chain, so after each change it has to be taken from the stream that wrote last and
 * handed to the one that opens next. Failures are checked by numeric code through Raised, with
 * separate cases for what is refused on opening and what is refused only when a block is read.
 */
#include "VODBlobStream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AllocationProbe.h"
#include "TestSupport.h"
#include "VODDecUtil.h"
#include "VODExcept.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::Raised;

// Equals the block size that mode 0 gives. With it a 250000-byte value splits into 102400 + 102400
// + 45200, the three-block layout that many tests below count on.
constexpr std::int32_t kBlock = 102400;
const std::string kPrefix = "PREFIX!";

// The same bytes as content() in ref/blob_chains.py.
Bytes Content(std::size_t n) {
    Bytes bytes(n);
    // The low part runs 0 to 250 and the XOR changes every 251 bytes, so the pattern repeats only
    // after 251 * 7 = 1757 bytes. For example, i = 252 gives 1 ^ 1 = 0. As 102400 is not a
    // multiple of 1757, neighbouring blocks hold different bytes, and a block read from the wrong
    // place shows up in a comparison.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(((i % 251) ^ ((i / 251) % 7)) & 0xFF);
    return bytes;
}

std::string RefPath(const std::string& name) { return std::string(TEST_SOURCE_DIR) + "/ref/" + name; }

// A file that cannot be opened gives an empty result, not an error, so callers have to notice
// emptiness themselves.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies the whole underlying stream, prefix and dead bytes included, without moving its position.
// Being a copy, it can serve as a snapshot to compare with later contents.
Bytes Content(vcl::TMemoryStream& stream) { return Bytes(stream.Memory(), stream.Memory() + stream.Size()); }

TACRBLOBDescriptor NewDescriptor(TACRCompressionAlgorithm algorithm, std::uint8_t mode, std::int32_t blockSize,
                                 std::int64_t start = 0) {
    // The fields in order are block size, number of blocks, uncompressed size, start position,
    // algorithm and mode. Block count and size start at 0 because a new value has no blocks yet.
    return TACRBLOBDescriptor{blockSize, 0, 0, start, algorithm, mode};
}

// A value written through a new stream, and the stream that holds its chain.
struct TStoredValue {
    // Held by pointer so that the stream object keeps its address when a TStoredValue is returned
    // or moved; only the pointer changes hands.
    std::unique_ptr<vcl::TMemoryStream> underlying = std::make_unique<vcl::TMemoryStream>();
    TACRBLOBDescriptor descriptor{};
};

// Writes the prefix first and starts the value right behind it, so a prefix of 7 bytes gives a
// start position of 7. The last two constructor arguments, here and below, are whether to create a
// new value and whether to open leniently.
TStoredValue Store(const Bytes& value, TACRCompressionAlgorithm algorithm, std::uint8_t mode,
                   std::int32_t blockSize = kBlock, const std::string& prefix = "") {
    TStoredValue stored;
    stored.underlying->WriteBuffer(prefix.data(), static_cast<std::int32_t>(prefix.size()));
    TACRCompressedBLOBStream stream(*stored.underlying, NewDescriptor(algorithm, mode, blockSize, prefix.size()),
                                    true, false);
    stream.WriteBuffer(value.data(), static_cast<std::int32_t>(value.size()));
    // Read after the write, because the block count and uncompressed size grow with it. The result
    // is a copy and does not follow later changes made through other streams.
    stored.descriptor = stream.Descriptor();
    return stored;
}

// Takes the length from Size() and rewinds first, so the caller's position does not matter
// beforehand but is lost afterwards.
Bytes ReadAll(TACRCompressedBLOBStream& stream) {
    Bytes out(static_cast<std::size_t>(stream.Size()));
    stream.SetPosition(0);
    stream.ReadBuffer(out.data(), static_cast<std::int32_t>(out.size()));
    return out;
}

// Little-endian access to a header field inside a chain.
template <class T>
void Poke(vcl::TMemoryStream& stream, std::int64_t at, T value) {
    // memcpy is used because a field need not be aligned: the 64-bit offset sits 12 bytes into a
    // header that can itself start anywhere. Nothing checks the range, so at + sizeof value must
    // stay within the stream's size. The stream's own position is not touched.
    std::memcpy(stream.Memory() + at, &value, sizeof value);
}
template <class T>
T Peek(vcl::TMemoryStream& stream, std::int64_t at) {
    T value;
    std::memcpy(&value, stream.Memory() + at, sizeof value);
    return value;
}

// ---- the chain's shape ---------------------------------------------------------------

TEST(CompressedBLOBStream, NewValueTakesItsBlockSizeFromTheMode) {
    // A block size of 0 in the descriptor asks for the mode's default: 100 KiB for mode 0, 512 KiB
    // for 1 to 3, 1 MiB for 4 to 6 and 1.5 MiB for 7 to 9. The size is settled in the constructor,
    // since nothing is written here.
    const std::int32_t expected[10] = {102400, 524288, 524288, 524288, 1048576,
                                       1048576, 1048576, 1572864, 1572864, 1572864};
    for (std::uint8_t mode = 0; mode < 10; ++mode) {
        vcl::TMemoryStream underlying;
        TACRCompressedBLOBStream stream(underlying, NewDescriptor(acaZLIB, mode, 0), true, false);
        // The cast to int makes a failure print the mode as a number; a std::uint8_t would be
        // printed as a character.
        EXPECT_EQ(stream.BlockSize, expected[mode]) << int(mode);
        EXPECT_EQ(stream.Descriptor().BlockSize, expected[mode]) << int(mode);
        EXPECT_EQ(InternalGetBlockSize(mode), expected[mode]);
    }
    // A block size of its own is kept.
    vcl::TMemoryStream underlying;
    TACRCompressedBLOBStream stream(underlying, NewDescriptor(acaZLIB, 5, 4096), true, false);
    EXPECT_EQ(stream.BlockSize, 4096);
}

TEST(CompressedBLOBStream, OneLargeWriteGivesFullBlocksAndAShortLastOne) {
    const Bytes value = Content(250000);
    vcl::TMemoryStream underlying;
    TACRCompressedBLOBStream stream(underlying, NewDescriptor(acaZLIB, 6, kBlock), true, false);
    EXPECT_EQ(stream.Write(value.data(), 250000), 250000);

    const auto& headers = stream.Headers();
    ASSERT_EQ(headers.ItemCount(), 3);
    // 250000 - 2 * 102400 = 45200 is left for the last block.
    const std::int32_t sizes[3] = {102400, 102400, 45200};
    std::int64_t position = 0;
    for (int i = 0; i < 3; ++i) {
        const auto& h = headers.Header(i);
        // The unary plus gives the macro a temporary copy, where the bare field would be bound by
        // reference. This matters for fields that may sit at unaligned addresses.
        EXPECT_EQ(+h.UncompressedSize, sizes[i]);
        // Each block takes a 20-byte header plus its compressed data. The last header also holds
        // 20 + C, so the offset gives no mark for the end of the chain.
        EXPECT_EQ(+h.NextHeaderOffset, 20 + h.CompressedSize);
        EXPECT_EQ(headers.Position(i), position);
        const Bytes block(value.begin() + i * kBlock, value.begin() + i * kBlock + sizes[i]);
        // The checksum covers the block's uncompressed bytes, starting from 0 for each block, so
        // one block can be verified without reading the others.
        EXPECT_EQ(+h.CRC, CRC32(0, block.data(), sizes[i]));
        position += h.NextHeaderOffset;
    }
    // With a start position of 0 the three offsets add up to the whole underlying stream, so no
    // bytes lie between or behind the blocks.
    EXPECT_EQ(underlying.Size(), position);
    EXPECT_EQ(stream.Descriptor().NumBlocks, 3);
    EXPECT_EQ(stream.Descriptor().UncompressedSize, 250000);
    EXPECT_EQ(stream.Size(), 250000);
    EXPECT_EQ(stream.Position(), 250000);
    EXPECT_EQ(ReadAll(stream), value);
}

TEST(CompressedBLOBStream, ReadsAnywhereAcrossBlockBoundaries) {
    const Bytes value = Content(250000);
    // Blocks of 1000 bytes make 250 of them, so that short reads already cross boundaries.
    auto stored = Store(value, acaBZIP, 1, 1000);
    TACRCompressedBLOBStream stream(*stored.underlying, stored.descriptor, false, false);
    ASSERT_EQ(stream.Size(), 250000);
    struct Case {
        std::int64_t position;
        std::int32_t count;
        std::int32_t expected;
    };
    // The case at 999 takes one byte from each of two blocks, and the one at 1500 runs to 6499 and
    // touches six blocks. At 249990 only 10 bytes are left of the 50 asked for. Reading at or
    // behind the end returns 0 and raises nothing.
    const Case cases[] = {{0, 1, 1}, {999, 2, 2}, {1500, 5000, 5000}, {249990, 50, 10}, {250000, 5, 0},
                          {300000, 5, 0}, {123456, 0, 0}};
    for (const auto& c : cases) {
        // At least one byte is reserved because data() of an empty vector may be null, and the
        // last case asks for 0 bytes.
        Bytes buffer(static_cast<std::size_t>(std::max(c.count, 1)));
        stream.SetPosition(c.position);
        EXPECT_EQ(stream.Read(buffer.data(), c.count), c.expected) << c.position;
        if (c.expected > 0) {
            EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + c.expected, value.begin() + c.position))
                << c.position;
        }
    }
    stream.Seek(std::int64_t{-10}, vcl::soBeginning);
    EXPECT_EQ(stream.Position(), 0);  // a compressed value does not go below 0
    EXPECT_EQ(stream.Seek(std::int32_t{-100}, vcl::soFromEnd), 249900);
    // The 64-bit Seek accepts a position far past the end. The 32-bit form then has to report
    // 2^40, which does not fit in 32 bits, so it raises even though its offset is 0.
    stream.Seek(std::int64_t{1} << 40, vcl::soBeginning);
    EXPECT_THROW(stream.Seek(std::int32_t{0}, vcl::soFromCurrent), vcl::ERangeError);
    // INT64_MAX is itself accepted as a position; it is the step of 1 beyond it that would
    // overflow and is refused.
    stream.Seek(INT64_MAX, vcl::soBeginning);
    EXPECT_THROW(stream.Seek(std::int64_t{1}, vcl::soCurrent), vcl::ERangeError);
}

TEST(CompressedBLOBStream, AppendingRewritesThePartlyFilledLastBlockInPlace) {
    const Bytes value = Content(250010);
    auto stored = Store(Bytes(value.begin(), value.begin() + 250000), acaZLIB, 6);
    TACRCompressedBLOBStream stream(*stored.underlying, stored.descriptor, false, false);
    // Remembered to show that the last block is compressed again at the same place and not added
    // as a fourth one.
    const std::int64_t thirdPosition = stream.Headers().Position(2);
    stream.Seek(std::int64_t{0}, vcl::soEnd);
    EXPECT_EQ(stream.Write(value.data() + 250000, 10), 10);
    ASSERT_EQ(stream.Headers().ItemCount(), 3);
    // 45200 bytes were in the block and 10 are added. To do this the stream has to recompress the
    // block as a whole, as a compressed block cannot simply be extended.
    EXPECT_EQ(+stream.Headers().Header(2).UncompressedSize, 45210);
    EXPECT_EQ(stream.Headers().Position(2), thirdPosition);
    // From here on stored.descriptor is out of date, still saying 250000, which is why the
    // reopened stream gets stream.Descriptor().
    EXPECT_EQ(stream.Descriptor().UncompressedSize, 250010);

    // What is stored reads back through a fresh stream.
    TACRCompressedBLOBStream reopened(*stored.underlying, stream.Descriptor(), false, false);
    EXPECT_EQ(ReadAll(reopened), value);

    // Filling the last block and going on adds whole blocks behind it.
    const Bytes more = Content(100000);
    reopened.Seek(std::int64_t{0}, vcl::soEnd);
    reopened.WriteBuffer(more.data(), 100000);
    ASSERT_EQ(reopened.Headers().ItemCount(), 4);
    EXPECT_EQ(+reopened.Headers().Header(2).UncompressedSize, kBlock);
    // The third block had 102400 - 45210 = 57190 bytes free, so of the 100000 new bytes 42810 go
    // to the fourth, which equals 350010 - 307200.
    EXPECT_EQ(+reopened.Headers().Header(3).UncompressedSize, 350010 - 3 * kBlock);
    Bytes all = value;
    all.insert(all.end(), more.begin(), more.end());
    EXPECT_EQ(ReadAll(reopened), all);
}

// A compressed value can be written only at its end or beyond. A write below the end returns 0 and
// leaves the chain and the position alone, so callers that use Write have to look at the count.
// Plain values differ: they can be overwritten in place, as a later test shows.
TEST(CompressedBLOBStream, WritingBelowTheEndWritesNothing) {
    auto stored = Store(Content(5000), acaZLIB, 1);
    const Bytes before = Content(*stored.underlying);
    TACRCompressedBLOBStream stream(*stored.underlying, stored.descriptor, false, false);
    stream.SetPosition(100);
    const std::uint8_t byte = 1;
    EXPECT_EQ(stream.Write(&byte, 1), 0);
    EXPECT_EQ(stream.Write(&byte, 0), 0);
    EXPECT_EQ(Content(*stored.underlying), before);
    EXPECT_EQ(stream.Position(), 100);
}

// The mode is handed to the compressor as its level, so the failure comes while the block is being
// compressed. Block count and size must still be 0 afterwards, otherwise the descriptor would
// promise data that was not stored.
TEST(CompressedBLOBStream, FailedCompressionIsRaisedAndLeavesTheDescriptorAsItWas) {
    vcl::TMemoryStream underlying;
    TACRCompressedBLOBStream stream(underlying, NewDescriptor(acaBZIP, 0, 1000), true, false);  // bzip2 refuses 0
    const Bytes value = Content(10);
    auto [code, message] = Raised([&] { stream.Write(value.data(), 10); });
    EXPECT_EQ(code, 10085);
    EXPECT_EQ(message, "Compress buffer failed. CompAlg = 2, CompMode = 0, InSize = 10, OutSize = 0 - Native error: 10085");
    EXPECT_EQ(stream.Descriptor().NumBlocks, 0);
    EXPECT_EQ(stream.Descriptor().UncompressedSize, 0);
    EXPECT_EQ(stream.Size(), 0);
}

// 204800 is exactly two blocks, so the kept blocks need no recompression and dropping the third is
// a matter of the header list and descriptor. The underlying stream is not shortened in this case,
// unlike a cut inside a block.
TEST(CompressedBLOBStream, ShrinkingAtABlockBoundaryKeepsTheUnderlyingLength) {
    const Bytes value = Content(250000);
    auto stored = Store(value, acaZLIB, 6);
    const std::int64_t length = stored.underlying->Size();
    TACRCompressedBLOBStream stream(*stored.underlying, stored.descriptor, false, false);
    stream.SetPosition(240000);
    stream.SetSize(std::int64_t{204800});
    EXPECT_EQ(stream.Headers().ItemCount(), 2);
    EXPECT_EQ(stream.Descriptor().NumBlocks, 2);
    EXPECT_EQ(stream.Descriptor().UncompressedSize, 204800);
    EXPECT_EQ(stored.underlying->Size(), length);  // dead bytes stay behind the kept blocks
    // The compressed size follows the length of the underlying stream, so it still counts the dead
    // bytes.
    EXPECT_EQ(stream.GetCompressedSize(), length);
    // The position was 240000, behind the new end, and is pulled back to it.
    EXPECT_EQ(stream.Position(), 204800);
    EXPECT_EQ(ReadAll(stream), Bytes(value.begin(), value.begin() + 204800));

    // Appending then overwrites the dead bytes with the new block.
    const Bytes tail = Content(7);
    // The end is now 204800, where the last kept block is full, so the 7 bytes open a new block
    // directly behind it, where the old third block began.
    stream.Seek(std::int64_t{0}, vcl::soEnd);
    stream.WriteBuffer(tail.data(), 7);
    TACRCompressedBLOBStream reopened(*stored.underlying, stream.Descriptor(), false, false);
    Bytes expected(value.begin(), value.begin() + 204800);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(ReadAll(reopened), expected);
}

TEST(CompressedBLOBStream, ShrinkingInsideABlockRecompressesItAndCutsTheChainBehindIt) {
    const Bytes value = Content(250000);
    auto stored = Store(value, acaBZIP, 1);
    TACRCompressedBLOBStream stream(*stored.underlying, stored.descriptor, false, false);
    stream.SetSize(std::int64_t{150000});
    ASSERT_EQ(stream.Headers().ItemCount(), 2);
    const auto& second = stream.Headers().Header(1);
    // 150000 - 102400 = 47600 bytes stay in the second block. Its checksum has to be computed anew
    // as well, because it covers the uncompressed bytes that are left.
    EXPECT_EQ(+second.UncompressedSize, 47600);
    EXPECT_EQ(+second.CRC, CRC32(0, value.data() + kBlock, 47600));
    // Here the underlying stream does end with the last block: header position, 20 header bytes
    // and the compressed data.
    EXPECT_EQ(stored.underlying->Size(), stream.Headers().Position(1) + 20 + second.CompressedSize);
    TACRCompressedBLOBStream reopened(*stored.underlying, stream.Descriptor(), false, false);
    EXPECT_EQ(ReadAll(reopened), Bytes(value.begin(), value.begin() + 150000));

    // Dropping everything also removes the header that second refers to, so it is not used after
    // this point. A negative size has the same result as 0 and raises nothing.
    stream.SetSize(std::int64_t{0});
    EXPECT_EQ(stream.Headers().ItemCount(), 0);
    EXPECT_EQ(stream.Size(), 0);
    stream.SetSize(std::int64_t{-5});
    EXPECT_EQ(stream.Size(), 0);
}

TEST(CompressedBLOBStream, WritingPastTheEndFillsTheGapWithZeros) {
    const Bytes value = Content(250000);
    auto stored = Store(value, acaZLIB, 6);
    TACRCompressedBLOBStream stream(*stored.underlying, stored.descriptor, false, false);
    stream.Seek(std::int64_t{300000}, vcl::soBeginning);
    EXPECT_EQ(stream.Position(), 300000);  // unclamped
    const std::uint8_t byte = 0xA5;
    // Returns 1, the caller's own byte; the 50000 zeros written to fill the gap are not counted.
    EXPECT_EQ(stream.Write(&byte, 1), 1);
    EXPECT_EQ(stream.Size(), 300001);
    EXPECT_EQ(stream.Position(), 300001);
    // The zeros and the new byte still fit the last block: 300001 - 204800 = 95201, below 102400.
    // So that block is rewritten and no fourth one appears.
    EXPECT_EQ(stream.Descriptor().NumBlocks, 3);
    Bytes expected = value;
    expected.resize(300000, 0);
    expected.push_back(0xA5);
    TACRCompressedBLOBStream reopened(*stored.underlying, stream.Descriptor(), false, false);
    EXPECT_EQ(ReadAll(reopened), expected);
}

TEST(CompressedBLOBStream, GrowingBySetSizeAppendsCompressedZeroBlocks) {
    vcl::TMemoryStream underlying;
    TACRCompressedBLOBStream stream(underlying, NewDescriptor(acaZLIB, 9, kBlock), true, false);
    stream.SetSize(std::int64_t{250000});
    EXPECT_EQ(stream.Size(), 250000);
    EXPECT_EQ(stream.Headers().ItemCount(), 3);
    // Growing moves the position to the new end, so ReadAll has to rewind before it reads.
    EXPECT_EQ(stream.Position(), 250000);
    EXPECT_EQ(ReadAll(stream), Bytes(250000, 0));
    // Zeros compress well: the rate is close to 100 %, computed from the blocks' data.
    std::int64_t compressed = 0;
    // Only the compressed data is summed. The three 20-byte headers are left out, so a rate worked
    // out from the underlying stream's length would differ.
    for (int i = 0; i < 3; ++i) compressed += stream.Headers().Header(i).CompressedSize;
    EXPECT_DOUBLE_EQ(stream.GetCompressionRate(), (1.0 - compressed / 250000.0) * 100.0);
    EXPECT_GT(stream.GetCompressionRate(), 99.0);
}

TEST(CompressedBLOBStream, EveryAlgorithmRoundTripsThroughAppendsGrowthAndCuts) {
    const std::pair<TACRCompressionAlgorithm, std::uint8_t> kinds[] = {{acaZLIB, 0}, {acaZLIB, 9}, {acaBZIP, 9},
                                                                       {acaPPM, 1}, {acaPPM, 5}};
    for (const auto& [algorithm, mode] : kinds) {
        const Bytes value = Content(30000);
        // With blocks of 4096, 12345 bytes are three full blocks and 57 bytes in a fourth, so the
        // first append meets a nearly empty last block.
        auto stored = Store(Bytes(value.begin(), value.begin() + 12345), algorithm, mode, 4096);
        TACRCompressedBLOBStream stream(*stored.underlying, stored.descriptor, false, false);
        // Appends in uneven pieces, some inside the last block, some across blocks.
        for (std::size_t at = 12345; at < value.size();) {
            // The piece size depends on the position. The first is 2346 bytes and ends at 14691,
            // inside the block that runs to 16384; the next is 4692 bytes and crosses into the
            // following one. The + 1 keeps every piece above 0, so the loop ends.
            const std::size_t n = std::min<std::size_t>(value.size() - at, at % 5000 + 1);
            stream.Seek(std::int64_t{0}, vcl::soEnd);
            stream.WriteBuffer(value.data() + at, static_cast<std::int32_t>(n));
            at += n;
        }
        Bytes expected = value;
        // 20000 lies 3616 bytes into the fifth block, so that block is recompressed. 24576 is 6 *
        // 4096, and the final cut to 16384 leaves the 4 full blocks expected below.
        stream.SetSize(std::int64_t{20000});  // inside a block
        expected.resize(20000);
        stream.SetSize(std::int64_t{24576});  // grown with zeros to a block boundary
        expected.resize(24576, 0);
        stream.SetSize(std::int64_t{16384});  // at a block boundary
        expected.resize(16384);
        TACRCompressedBLOBStream reopened(*stored.underlying, stream.Descriptor(), false, false);
        EXPECT_EQ(reopened.Descriptor().NumBlocks, 4) << int(algorithm) << '/' << int(mode);
        EXPECT_EQ(ReadAll(reopened), expected) << int(algorithm) << '/' << int(mode);
    }
}

// ---- damaged chains ------------------------------------------------------------------

TEST(CompressedBLOBStream, CRCMismatchAndTruncatedBlockAreRaisedWhenRead) {
    auto stored = Store(Content(250000), acaZLIB, 6);
    {
        // This stream serves only to find the second header. It is closed before the next one is
        // opened, which then loads the changed checksum from the underlying stream.
        TACRCompressedBLOBStream stream(*stored.underlying, stored.descriptor, false, false);
        const std::int64_t crcAt = stream.Headers().Position(1) + 8;
        const auto crc = Peek<std::uint32_t>(*stored.underlying, crcAt);
        // Flipping one bit is enough to make the stored checksum differ from the computed one.
        // Opening the chain still succeeds; the mismatch is raised when the block is read.
        Poke<std::uint32_t>(*stored.underlying, crcAt, crc ^ 0x80000000u);
    }
    TACRCompressedBLOBStream stream(*stored.underlying, stored.descriptor, false, false);
    std::uint8_t buffer[16];
    stream.SetPosition(kBlock + 5);
    auto [code, message] = Raised([&] { stream.Read(buffer, 16); });
    EXPECT_EQ(code, 10089);
    // rfind with a start of 0 can match only at the beginning, so this tests that the message
    // starts with the text.
    EXPECT_EQ(message.rfind("Decompress buffer failed. CheckSum = ", 0), 0u);
    stream.SetPosition(5);
    EXPECT_EQ(stream.Read(buffer, 16), 16);  // the undamaged block still reads

    // Cut the chain in the middle of the last block's data: its header is whole.
    auto truncated = Store(Content(250000), acaZLIB, 6);
    // The descriptor still fits the headers, so the chain opens. The missing 100 bytes are noticed
    // when the block's data is read, with 10086 instead of the checksum code.
    truncated.underlying->SetSize(truncated.underlying->Size() - 100);
    TACRCompressedBLOBStream cut(*truncated.underlying, truncated.descriptor, false, false);
    cut.SetPosition(2 * kBlock);
    std::tie(code, message) = Raised([&] { cut.Read(buffer, 16); });
    EXPECT_EQ(code, 10086);
    EXPECT_NE(message.find("Bytes Read = "), std::string::npos);
}

TEST(CompressedBLOBStream, CorruptCompressedDataFailsDecompression) {
    auto stored = Store(Content(5000), acaZLIB, 6);
    // The first block's header takes bytes 0 to 19, so only compressed data is changed and the
    // chain still loads. The failure is 10087 from decompression, not 10089 from the checksum.
    for (std::int64_t i = 30; i < 60; ++i) stored.underlying->Memory()[i] ^= 0x5A;
    TACRCompressedBLOBStream stream(*stored.underlying, stored.descriptor, false, false);
    std::uint8_t buffer[4];
    EXPECT_EQ(Raised([&] { stream.Read(buffer, 4); }).first, 10087);
}

TEST(CompressedBLOBStream, DamagedHeadersAreRefusedWhenLoaded) {
    // Header fields: C at 0, U at 4, CRC at 8, offset at 12.
    struct Case {
        const char* what;
        int block;
        int field;
        std::int64_t value;
        std::int32_t code;
    };
    // Every block but the last must hold exactly BlockSize bytes, and the last must hold between 1
    // and BlockSize; breaking this gives 10088. A compressed size below 0, or an offset other than
    // 20 + C, gives 10086.
    const Case cases[] = {
        {"short middle block", 1, 4, 1000, 10088},
        {"oversized last block", 2, 4, kBlock + 1, 10088},
        {"empty last block", 2, 4, 0, 10088},
        {"negative compressed size", 0, 0, -5, 10086},
        {"offset not 20 + C", 1, 12, 12345, 10086},
    };
    for (const auto& c : cases) {
        auto stored = Store(Content(250000), acaZLIB, 6);
        std::int64_t at = 0;
        // Walks from header to header by the 64-bit offset at byte 12, before anything is damaged,
        // so at ends on the first byte of the chosen header.
        for (int i = 0; i < c.block; ++i) at += Peek<std::int64_t>(*stored.underlying, at + 12);
        // Only the offset field is 64 bits wide. Writing 8 bytes to one of the others would
        // overwrite the field behind it as well.
        if (c.field == 12)
            Poke<std::int64_t>(*stored.underlying, at + c.field, c.value);
        else
            Poke<std::int32_t>(*stored.underlying, at + c.field, static_cast<std::int32_t>(c.value));
        EXPECT_EQ(Raised([&] { TACRCompressedBLOBStream(*stored.underlying, stored.descriptor, false, false); }).first,
                  c.code)
            << c.what;
    }

    // A last block that claims more compressed bytes than the stream holds is refused when
    // read, before anything is allocated for it.
    auto stored = Store(Content(250000), acaZLIB, 6);
    std::int64_t at = 0;
    for (int i = 0; i < 2; ++i) at += Peek<std::int64_t>(*stored.underlying, at + 12);
    Poke<std::int32_t>(*stored.underlying, at, 0x7FFFFF00);
    // The offset is changed to match the false size. Otherwise the rule that it equals 20 + C
    // would already refuse the chain on opening, and the read below would not be reached.
    Poke<std::int64_t>(*stored.underlying, at + 12, std::int64_t{0x7FFFFF00} + 20);
    TACRCompressedBLOBStream stream(*stored.underlying, stored.descriptor, false, false);
    std::uint8_t buffer[4];
    stream.SetPosition(2 * kBlock);
    EXPECT_EQ(Raised([&] { stream.Read(buffer, 4); }).first, 10086);
}

TEST(CompressedBLOBStream, ChainShorterThanItsDescriptorIsRefusedUnlessLenient) {
    const Bytes value = Content(250000);
    auto stored = Store(value, acaZLIB, 6);
    TACRBLOBDescriptor promised = stored.descriptor;
    promised.NumBlocks = 5;
    auto [code, message] = Raised([&] { TACRCompressedBLOBStream(*stored.underlying, promised, false, false); });
    EXPECT_EQ(code, 10082);
    EXPECT_EQ(message.rfind("Stream size = ", 0), 0u);

    // A lenient open accepts the three blocks it finds and corrects its own descriptor from 5 to
    // 3. The caller's copy in promised is separate, so the count is set again below.
    TACRCompressedBLOBStream lenient(*stored.underlying, promised, false, true);
    EXPECT_EQ(lenient.Descriptor().NumBlocks, 3);
    EXPECT_EQ(ReadAll(lenient), value);

    promised.NumBlocks = -1;
    EXPECT_EQ(Raised([&] { TACRCompressedBLOBStream(*stored.underlying, promised, false, false); }).first, 10082);

    // A start position the underlying stream cannot reach.
    class TClamped : public vcl::TMemoryStream {
    public:
        std::int64_t Seek(std::int64_t offset, vcl::TSeekOrigin origin) override {
            const std::int64_t p = vcl::TMemoryStream::Seek(offset, origin);
            // Any seek beyond 10 ends at 10, so the requested start of 50 cannot be reached and
            // opening fails with 10103 even for a new value.
            return p > 10 ? vcl::TMemoryStream::Seek(std::int64_t{10}, vcl::soBeginning) : p;
        }
    } clamped;
    clamped.SetSize(std::int64_t{10});
    EXPECT_EQ(Raised([&] { TACRCompressedBLOBStream(clamped, NewDescriptor(acaZLIB, 1, kBlock, 50), true, false); })
                  .first,
              10103);
}

// ---- chains checked by an independent parser -----------------------------------------

// Python's chains (ref/blob_chains.py) read through the stream.
TEST(CompressedBLOBStream, ReadsChainsBuiltByAnIndependentModel) {
    const Bytes value = Content(250000);
    const std::pair<const char*, TACRCompressionAlgorithm> chains[] = {{"blob_python_zlib.bin", acaZLIB},
                                                                       {"blob_python_bzip.bin", acaBZIP}};
    for (const auto& [name, algorithm] : chains) {
        vcl::TMemoryStream underlying;
        const Bytes chain = ReadFile(RefPath(name));
        // Stops the test when the reference file is absent or empty, since ReadFile does not
        // report that.
        ASSERT_FALSE(chain.empty()) << name;
        underlying.WriteBuffer(chain.data(), static_cast<std::int32_t>(chain.size()));
        // Written by hand, as no stream of this code made the chain: 3 blocks, 250000 bytes,
        // starting behind the 7-byte prefix that is part of the file. The block size is given, so
        // the mode's default is not used.
        const TACRBLOBDescriptor descriptor{kBlock, 3, 250000, static_cast<std::int64_t>(kPrefix.size()), algorithm, 6};
        TACRCompressedBLOBStream stream(underlying, descriptor, false, false);
        EXPECT_EQ(stream.Size(), 250000) << name;
        EXPECT_EQ(ReadAll(stream), value) << name;
    }
}

// The chains this stream writes, byte for byte as committed and checked block by block by
// ref/blob_chains.py (its verdicts in ref/blob_chains.txt). With BLOB_WRITE_FIXTURES set to
// a folder, the chains are written there for the script.
TEST(CompressedBLOBStream, WrittenChainsMatchTheOnesTheIndependentParserChecked) {
    std::ifstream table(RefPath("blob_chains.txt"));
    std::stringstream text;
    text << table.rdbuf();
    const std::string verdicts = text.str();
    // Ten bytes more than are stored at first. Appending them through a second stream makes the
    // compared chains include a rewritten last block, not only blocks from one write.
    const Bytes value = Content(250010);
    const std::pair<const char*, TACRCompressionAlgorithm> chains[] = {{"blob_stream_zlib.bin", acaZLIB},
                                                                       {"blob_stream_bzip.bin", acaBZIP}};
    for (const auto& [name, algorithm] : chains) {
        TStoredValue stored = Store(Bytes(value.begin(), value.begin() + 250000), algorithm,
                                    algorithm == acaZLIB ? 6 : 1, kBlock, kPrefix);
        TACRCompressedBLOBStream stream(*stored.underlying, stored.descriptor, false, false);
        stream.Seek(std::int64_t{0}, vcl::soEnd);
        stream.WriteBuffer(value.data() + 250000, 10);
        const Bytes chain = Content(*stored.underlying);
        // Written before the comparison, so the chains are available even when they differ from
        // the committed ones. The comparison below still uses the files in the source folder.
        if (const char* folder = std::getenv("BLOB_WRITE_FIXTURES")) {
            std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(chain.data()), static_cast<std::streamsize>(chain.size()));
        }
        // This fixes the compressor's exact output too: a library that encodes the same input
        // differently fails here although the value would read back correctly. In that case the
        // files and the verdicts have to be renewed together.
        EXPECT_EQ(chain, ReadFile(RefPath(name))) << name;
        EXPECT_NE(verdicts.find(std::string(name) + " size 250010 ok"), std::string::npos) << name;
        for (int i = 0; i < 3; ++i) {
            const auto& h = stream.Headers().Header(i);
            std::ostringstream line;
            // The fields are name, block number, position, compressed size, uncompressed size and
            // checksum. The closing newline belongs to the search text, so a checksum cannot match
            // just the first digits of a longer number.
            line << name << ' ' << i << ' ' << stream.Headers().Position(i) << ' ' << h.CompressedSize << ' '
                 << h.UncompressedSize << ' ' << h.CRC << '\n';
            EXPECT_NE(verdicts.find(line.str()), std::string::npos) << line.str();
        }
    }
}

// ---- values stored without compression -----------------------------------------------

TEST(CompressedBLOBStream, UncompressedValueIsItsPlainBytesAtTheStart) {
    // No headers are written for acaNone, so the value is simply the bytes from the start position
    // on. With the start at 4, position 0 of the value is byte 4 of the underlying stream.
    vcl::TMemoryStream underlying;
    underlying.WriteBuffer("head", 4);
    {
        TACRCompressedBLOBStream stream(underlying, NewDescriptor(acaNone, 0, 0, 4), true, false);
        stream.WriteBuffer("hello world", 11);
        EXPECT_EQ(stream.Size(), 11);
        EXPECT_EQ(stream.Descriptor().UncompressedSize, 11);
        EXPECT_EQ(stream.GetCompressionRate(), 0);
    }
    EXPECT_EQ(std::string(underlying.Memory(), underlying.Memory() + underlying.Size()), "headhello world");

    TACRBLOBDescriptor stored = NewDescriptor(acaNone, 0, 0, 4);
    stored.UncompressedSize = 5;  // only "hello" belongs to the value
    TACRCompressedBLOBStream stream(underlying, stored, false, false);
    char buffer[16] = {};
    stream.SetPosition(1);
    // From position 1 only 4 of the value's 5 bytes are left. The bytes of " world" are still in
    // the underlying stream, but the descriptor's size sets the limit.
    EXPECT_EQ(stream.Read(buffer, 16), 4);
    EXPECT_EQ(std::string(buffer), "ello");
    stream.SetSize(std::int64_t{2});
    // The underlying stream is cut along with the value, to 4 + 2 = 6 bytes, and the position
    // moves back from 5 to 2.
    EXPECT_EQ(underlying.Size(), 6);
    EXPECT_EQ(stream.Position(), 2);

    // Only 2 bytes are left behind the start, so a promise of 100 is refused with 10081, and
    // accepted only by a lenient open.
    stored.UncompressedSize = 100;
    EXPECT_EQ(Raised([&] { TACRCompressedBLOBStream(underlying, stored, false, false); }).first, 10081);
    EXPECT_NO_THROW(TACRCompressedBLOBStream(underlying, stored, false, true));
}

// ---- hostile descriptors -------------------------------------------------------------

// A plain value stored with a negative size is refused, lenient or not: it is not read as an
// empty value while its descriptor still says otherwise.
TEST(CompressedBLOBStream, UncompressedValueWithANegativeSizeIsRefused) {
    vcl::TMemoryStream underlying;
    underlying.WriteBuffer("headhello", 9);
    // With the start at 4, a size of -1 puts the end at 3, which is inside the 9-byte stream. A
    // check of the end alone would let it through, so the sign has to be checked as well.
    for (std::int64_t size : {std::int64_t{-1}, std::int64_t{-9}, INT64_MIN}) {
        SCOPED_TRACE(size);
        TACRBLOBDescriptor stored = NewDescriptor(acaNone, 0, 0, 4);
        stored.UncompressedSize = size;
        for (bool lenient : {false, true})
            EXPECT_EQ(Raised([&] { TACRCompressedBLOBStream(underlying, stored, false, lenient); }).first, 10081);
    }
}

// A stored block size above what any mode makes is refused before a block buffer of that
// size is taken, whether the value is opened, created or written.
TEST(CompressedBLOBStream, BlockSizeAboveTheLargestModeIsRefusedBeforeAllocating) {
    auto stored = Store(Content(1000), acaZLIB, 6);
    for (std::int32_t blockSize : {BlockSizeForMax + 1, 0x7FFFFFFF}) {
        TACRBLOBDescriptor damaged = stored.descriptor;
        damaged.BlockSize = blockSize;
        std::size_t largest = 0;
        std::pair<int, std::string> opened, created;
        // The results are stored in variables outside the lambda because the probe itself returns
        // only the largest allocation. Raised sits inside, so the exceptions do not leave the
        // measured part.
        largest = testsupport::LargestAllocationDuring([&] {
            opened = Raised([&] { TACRCompressedBLOBStream(*stored.underlying, damaged, false, false); });
            created = Raised([&] {
                vcl::TMemoryStream fresh;
                TACRCompressedBLOBStream stream(fresh, NewDescriptor(acaZLIB, 6, blockSize), true, false);
                stream.WriteBuffer("x", 1);
            });
        });
        EXPECT_EQ(opened.first, 10088) << blockSize;
        EXPECT_EQ(created.first, 10088) << blockSize;
        // The limit is 1 MiB. Even the smaller of the two sizes is above the largest mode's
        // 1572864, so taking a block buffer of that size would exceed it.
        EXPECT_LT(largest, std::size_t{1} << 20);
    }
    // The largest block of the modes is still a block size.
    vcl::TMemoryStream fresh;
    TACRCompressedBLOBStream largest(fresh, NewDescriptor(acaZLIB, 1, BlockSizeForMax), true, false);
    largest.WriteBuffer("x", 1);
    EXPECT_EQ(ReadAll(largest), Bytes{'x'});
}

// A start position outside the underlying stream is refused, whatever the algorithm and
// however the value is opened; the end of the stream is a valid start for a new value.
TEST(CompressedBLOBStream, StartOutsideTheUnderlyingStreamIsRefused) {
    for (TACRCompressionAlgorithm algorithm : {acaNone, acaZLIB}) {
        for (bool createNew : {true, false}) {
            // The end is at 7, so 8 is the first position outside. For the value 5 below the
            // maximum, adding even a 20-byte header would overflow, so the start has to be
            // compared before anything is added to it.
            for (std::int64_t start : {std::int64_t{-1}, std::int64_t{-1000}, std::int64_t{8},
                                       std::numeric_limits<std::int64_t>::max() - 5,
                                       std::numeric_limits<std::int64_t>::min()}) {
                vcl::TMemoryStream underlying;
                underlying.WriteBuffer("SEVEN!!", 7);
                TACRBLOBDescriptor descriptor = NewDescriptor(algorithm, 1, kBlock, start);
                descriptor.UncompressedSize = 1;
                auto [code, message] =
                    Raised([&] { TACRCompressedBLOBStream(underlying, descriptor, createNew, true); });
                EXPECT_EQ(code, 10103) << int(algorithm) << " " << createNew << " " << start;
                EXPECT_EQ(underlying.Size(), 7);
            }
        }
        vcl::TMemoryStream underlying;
        underlying.WriteBuffer("SEVEN!!", 7);
        TACRCompressedBLOBStream atEnd(underlying, NewDescriptor(algorithm, 1, kBlock, 7), true, false);
        atEnd.WriteBuffer("more", 4);
        EXPECT_EQ(ReadAll(atEnd), (Bytes{'m', 'o', 'r', 'e'}));
    }
}

// An uncompressed value created over a stream that still holds an older, longer value is
// only what was written to it, at once and after reopening with its descriptor.
TEST(CompressedBLOBStream, NewUncompressedValueNeverReadsAnOlderValuesTail) {
    vcl::TMemoryStream underlying;
    underlying.WriteBuffer("HELLO WORLD", 11);
    TACRBLOBDescriptor descriptor = NewDescriptor(acaNone, 0, 0, 0);
    // Creating a new value ignores the size and block count passed in and sets both to 0.
    // Otherwise the old length of 11 would make bytes of "HELLO WORLD" part of the new value.
    descriptor.UncompressedSize = 11;  // the caller's descriptor of the old value
    descriptor.NumBlocks = 3;
    TACRCompressedBLOBStream stream(underlying, descriptor, true, false);
    EXPECT_EQ(stream.Descriptor().UncompressedSize, 0);
    EXPECT_EQ(stream.Descriptor().NumBlocks, 0);
    EXPECT_EQ(stream.Size(), 0);
    stream.WriteBuffer("HI", 2);
    EXPECT_EQ(stream.Size(), 2);
    EXPECT_EQ(stream.Descriptor().UncompressedSize, 2);
    EXPECT_EQ(ReadAll(stream), (Bytes{'H', 'I'}));
    // Writing inside the value keeps its size.
    stream.SetPosition(0);
    // Replaces the H in place and leaves the I, so the size stays 2 and the value reads "AI".
    stream.WriteBuffer("A", 1);
    EXPECT_EQ(stream.Size(), 2);

    TACRCompressedBLOBStream reopened(underlying, stream.Descriptor(), false, false);
    EXPECT_EQ(ReadAll(reopened), (Bytes{'A', 'I'}));

    // A compressed value created new starts from an empty descriptor as well.
    TACRBLOBDescriptor compressed = NewDescriptor(acaZLIB, 1, kBlock);
    compressed.UncompressedSize = 500;
    TACRCompressedBLOBStream fresh(underlying, compressed, true, false);
    EXPECT_EQ(fresh.Descriptor().UncompressedSize, 0);
    EXPECT_EQ(fresh.Size(), 0);
}

// A lenient open of an uncompressed value promised larger than its stream keeps what is
// there, so nothing later grows the stream toward the promise; offsets past the 64-bit range
// and writes before the start are refused.
TEST(CompressedBLOBStream, UncompressedPositionsAndSizesStayInsideTheStream) {
    vcl::TMemoryStream underlying;
    underlying.WriteBuffer("0123456789", 10);
    TACRBLOBDescriptor promised = NewDescriptor(acaNone, 0, 0, 4);
    promised.UncompressedSize = std::int64_t{1} << 40;
    TACRCompressedBLOBStream stream(underlying, promised, false, true);
    // The stream has 10 bytes and the value starts at 4, so 6 are there. Both the size and the
    // descriptor take this figure instead of the promised 2^40.
    EXPECT_EQ(stream.Size(), 6);
    EXPECT_EQ(stream.Descriptor().UncompressedSize, 6);
    EXPECT_EQ(ReadAll(stream), (Bytes{'4', '5', '6', '7', '8', '9'}));
    // Setting the size to itself must change nothing. Had the promise been kept, this call would
    // try to grow the stream towards 2^40 bytes.
    stream.SetSize(stream.Size());
    EXPECT_EQ(underlying.Size(), 10);

    // The start of 4 is added to a plain value's position, so INT64_MAX overflows here, while a
    // compressed value accepts it as a position. SetSize has the same limit and leaves the stream
    // at 10 bytes.
    EXPECT_THROW(stream.Seek(std::numeric_limits<std::int64_t>::max(), vcl::soBeginning), vcl::ERangeError);
    EXPECT_THROW(stream.SetSize(std::numeric_limits<std::int64_t>::max()), vcl::ERangeError);
    EXPECT_EQ(underlying.Size(), 10);
    // Not clamped to 0 as for a compressed value: -2 stands for byte 2 of the underlying stream,
    // in front of the value. The write is refused with a count of 0, so the bytes before the start
    // stay as they were.
    stream.Seek(std::int64_t{-2}, vcl::soBeginning);
    EXPECT_EQ(stream.Write("xy", 2), 0);
    EXPECT_EQ(std::string(underlying.Memory(), underlying.Memory() + 10), "0123456789");
}

}  // namespace
