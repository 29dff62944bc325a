// Compressed and encrypted framing: stream frames for every compression algorithm with and
// without encryption (block headers checked, blocks inflated by zlib and bzip2 themselves),
// encryption-only frames, progress and abort, damaged frames, buffer frames with their CRC,
// and the encrypted Base64 text of a memory stream.
#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "AllocationProbe.h"
#include "VODBlockFraming.h"
#include "VODDecUtil.h"
#include "VODExcept.h"
#include "VODMemory.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Text-like data that compresses, with some noise so blocks differ.
Bytes Compressible(std::size_t n, unsigned seed) {
    static const char words[] = "LFPG LFPO EGLL EHAM DCT UN871 BUBLI FL350 ";
    // The fixed seed makes the bytes the same on every run. About one byte in sixteen is random;
    // the rest walk through the 42 characters of the words in steps of 7, with the starting point
    // moving on by one every 13 bytes. The terminating zero of the array is left out by the - 1.
    std::mt19937 rng(seed);
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = (rng() % 16 == 0) ? static_cast<std::uint8_t>(rng()) : static_cast<std::uint8_t>(words[(i * 7 + i / 13) % (sizeof words - 1)]);
    return b;
}

// Takes the whole memory from its start, whatever the stream's position, so a frame can be
// inspected right after it was written.
Bytes Content(TACRMemoryStream& s) { return Bytes(s.Memory(), s.Memory() + s.Size()); }

// Replaces the content and rewinds. Setting the size to 0 first keeps the tail of a longer old
// content from surviving, and the final rewind matters because the coding functions begin at the
// stream's current position.
void Fill(TACRMemoryStream& s, const Bytes& data) {
    s.SetSize(std::int64_t{0});
    if (!data.empty()) s.Write(data.data(), static_cast<std::int32_t>(data.size()));
    s.SetPosition(0);
}

// Goes through memcpy because headers after the first block may sit at offsets that are not
// aligned for a 32-bit read. The caller has to make sure that four bytes are there.
std::int32_t Int32At(const Bytes& b, std::size_t offset) {
    std::int32_t v;
    std::memcpy(&v, b.data() + offset, 4);
    return v;
}

// Calling it with another password gives settings that differ in the key alone, which is how the
// wrong-key tests are built. The ciphertext-stealing mode lets data of a length that is no
// multiple of the cipher block keep its size.
TACRCryptoInfo Aes(const std::string& password = "Transition altitude 5000") {
    TACRCryptoInfo info;
    info.Password = password;
    info.CryptoAlgorithm = craRijndael_256;
    info.CryptoMode = acmCTS;
    return info;
}

// Sets the key bytes directly instead of a password, using 56 bytes, the longest key Blowfish
// takes. The key values wrap in the cast: i = 7 gives 7 * 37 + 1 = 260, stored as 4.
TACRCryptoInfo BlowfishWithVector() {
    TACRCryptoInfo info;
    info.CryptoAlgorithm = craBlowfish;
    info.CryptoMode = acmCBC;
    info.KeySize = 56;
    for (int i = 0; i < 56; ++i) info.Key[i] = static_cast<std::uint8_t>(i * 37 + 1);
    info.UseInitVector = true;
    for (int i = 0; i < 32; ++i) info.InitVector[i] = static_cast<std::uint8_t>(200 - i);
    return info;
}

// Inflates one block with the reference library of its algorithm.
Bytes ReferenceDecompress(TACRCompressionAlgorithm algorithm, const Bytes& data, std::size_t expected) {
    // The 16 spare bytes let a block that inflates slightly too far show up as a longer result,
    // which the caller's comparison then rejects; one that overruns even these makes the library
    // report an error.
    Bytes out(expected + 16);
    if (algorithm == acaZLIB) {
        uLongf length = out.size();
        EXPECT_EQ(::uncompress(out.data(), &length, data.data(), data.size()), Z_OK);
        out.resize(length);
    } else {
        unsigned int length = static_cast<unsigned int>(out.size());
        // The bzip2 interface takes a non-const source pointer, hence the const_cast. The two
        // trailing zeros choose the normal, not the low-memory, decompressor and no diagnostic
        // output.
        EXPECT_EQ(BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &length,
                                             reinterpret_cast<char*>(const_cast<std::uint8_t*>(data.data())),
                                             static_cast<unsigned int>(data.size()), 0, 0),
                  BZ_OK);
        out.resize(length);
    }
    return out;
}

struct StreamCase {
    TACRCompressionAlgorithm algorithm;
    std::uint8_t level;
    int crypto;  // 0 none, 1 AES-256 with a password, 2 Blowfish with raw key and vector
};

// The default-constructed settings stand for no encryption: with them and no compression the
// stream functions copy the bytes unchanged.
TACRCryptoInfo CryptoOf(int crypto) {
    if (crypto == 1) return Aes();
    if (crypto == 2) return BlowfishWithVector();
    return TACRCryptoInfo{};
}

TEST(VODBlockFramingTest, StreamFramesRoundTripForEveryAlgorithm) {
    const StreamCase cases[] = {
        {acaZLIB, 6, 0}, {acaZLIB, 9, 1}, {acaZLIB, 0, 2}, {acaBZIP, 9, 0}, {acaBZIP, 1, 1},
        {acaBZIP, 5, 2}, {acaPPM, 4, 0},  {acaPPM, 6, 1},  {acaPPM, 1, 2},
    };
    // The data is two and a half blocks, 25000 bytes, so both full blocks and a short last one are
    // covered. The 123 bytes in front of it must not appear in the frame.
    constexpr std::int32_t B = 10000;
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "algorithm " << int(c.algorithm) << " level " << int(c.level) << " crypto " << c.crypto);
        const TACRCryptoInfo info = CryptoOf(c.crypto);
        const Bytes prefix = Compressible(123, 1);
        const Bytes data = Compressible(2 * B + B / 2, 2);
        Bytes whole = prefix;
        whole.insert(whole.end(), data.begin(), data.end());
        TACRMemoryStream source, frame, restored;
        Fill(source, whole);
        source.SetPosition(123);  // the frame starts at the source's position
        std::vector<double> progress;
        auto record = [&](TACRStream*, double pct, bool&) { progress.push_back(pct); };
        ASSERT_TRUE(CompressAndEncryptStream(info, c.algorithm, c.level, B, source, frame, record));
        EXPECT_EQ(source.BlockSize, B);
        const double size = static_cast<double>(whole.size());
        // Percentages count from the start of the source, not from where the frame began: with
        // 25123 bytes the calls after the blocks give 10123 / 25123 (about 40.3), 20123 / 25123
        // (about 80.1) and 100. The opening call still says 0, and a closing 100 follows the one
        // of the last block. The doubles are compared exactly, so the order of division and
        // multiplication matters.
        EXPECT_EQ(progress, (std::vector<double>{0, (123 + B) / size * 100, (123 + 2 * B) / size * 100, 100, 100}));

        // Three blocks with headers (S1, B), (S2, B), (S3, B / 2), and nothing else.
        const Bytes framed = Content(frame);
        std::size_t at = 0;
        const std::int32_t lengths[] = {B, B, B / 2};
        for (int k = 0; k < 3; ++k) {
            // Asserted before the header is read, since Int32At itself does not check the range.
            // The same is done for the stored size before the block is copied out.
            ASSERT_LE(at + 8, framed.size());
            // The two header numbers are readable without the key; encryption covers only the
            // bytes behind them. The stored size counts those bytes and leaves out the 8 of the
            // header.
            const std::int32_t stored = Int32At(framed, at);
            EXPECT_EQ(Int32At(framed, at + 4), lengths[k]);
            ASSERT_GT(stored, 0);
            ASSERT_LE(at + 8 + static_cast<std::size_t>(stored), framed.size());
            Bytes block(framed.begin() + static_cast<std::ptrdiff_t>(at + 8), framed.begin() + static_cast<std::ptrdiff_t>(at + 8 + stored));
            // Decrypts the copy in place, on its own, which works only if each block was encrypted
            // independently of the one before it. For the cases without encryption this call has
            // to leave the bytes as they are.
            VODDecryptBuffer(info, block.data(), stored);
            // No reference library is used for PPM, so its blocks are judged only by the round
            // trip at the end of the loop.
            if (c.algorithm != acaPPM) {
                EXPECT_EQ(ReferenceDecompress(c.algorithm, block, static_cast<std::size_t>(lengths[k])),
                          Bytes(data.begin() + k * B, data.begin() + k * B + lengths[k]));
            }
            at += 8 + static_cast<std::size_t>(stored);
        }
        EXPECT_EQ(at, framed.size());

        // Writing left the position behind the last block, and the decoder reads from the current
        // position, so it would otherwise find nothing.
        frame.SetPosition(0);
        ASSERT_TRUE(DecompressAndDecryptStream(info, c.algorithm, c.level, B, frame, restored, nullptr));
        EXPECT_EQ(Content(restored), data);
    }
}

TEST(VODBlockFramingTest, EncryptionOnlyFramesKeepTheLengthAndNeedTheSameBlockSize) {
    const TACRCryptoInfo info = Aes();
    const Bytes data = Compressible(2500, 3);
    TACRMemoryStream source, frame;
    Fill(source, data);
    ASSERT_TRUE(CompressAndEncryptStream(info, acaNone, 0, 1000, source, frame, nullptr));
    const Bytes framed = Content(frame);
    // Unlike compressed frames, these have no block headers: 2500 bytes in, 2500 bytes out. The
    // piece boundaries are therefore recorded nowhere in the frame.
    ASSERT_EQ(framed.size(), 2500u);
    // Each piece is encrypted on its own, its chaining starting afresh.
    for (std::size_t start : {0u, 1000u, 2000u}) {
        Bytes piece(data.begin() + static_cast<std::ptrdiff_t>(start), data.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(start + 1000, 2500)));
        VODEncryptBuffer(info, piece.data(), static_cast<std::int32_t>(piece.size()));
        EXPECT_EQ(Bytes(framed.begin() + static_cast<std::ptrdiff_t>(start), framed.begin() + static_cast<std::ptrdiff_t>(start + piece.size())), piece);
    }
    // A reader with blocks of 999 restarts the chaining at byte 999 instead of 1000 and gets wrong
    // bytes, yet the call still returns true: there is no header or checksum in this kind of frame
    // by which it could notice.
    for (std::int32_t readerBlock : {1000, 999}) {
        TACRMemoryStream restored;
        frame.SetPosition(0);
        ASSERT_TRUE(DecompressAndDecryptStream(info, acaNone, 0, readerBlock, frame, restored, nullptr));
        EXPECT_EQ(Content(restored) == data, readerBlock == 1000) << readerBlock;
    }
}

TEST(VODBlockFramingTest, NeitherCompressionNorEncryptionCopiesTheBytes) {
    const Bytes data = Compressible(5000, 4);
    TACRMemoryStream source, frame, restored;
    Fill(source, data);
    ASSERT_TRUE(CompressAndEncryptStream(TACRCryptoInfo{}, acaNone, 0, 777, source, frame, nullptr));
    EXPECT_EQ(Content(frame), data);
    // Decoding also begins at the stream's position, so the first 100 bytes are skipped and 4900
    // come out.
    frame.SetPosition(100);
    ASSERT_TRUE(DecompressAndDecryptStream(TACRCryptoInfo{}, acaNone, 0, 777, frame, restored, nullptr));
    EXPECT_EQ(Content(restored), Bytes(data.begin() + 100, data.end()));
}

TEST(VODBlockFramingTest, EmptySourceReportsZeroThenHundred) {
    TACRMemoryStream source, frame, restored;
    std::vector<double> progress;
    auto record = [&](TACRStream*, double pct, bool&) { progress.push_back(pct); };
    ASSERT_TRUE(CompressAndEncryptStream(Aes(), acaZLIB, 6, 1000, source, frame, record));
    // No block is written for an empty source, not even a header. The progress has just the
    // opening 0 and the closing 100, without a call for a block in between.
    EXPECT_EQ(frame.Size(), 0);
    EXPECT_EQ(progress, (std::vector<double>{0, 100}));
    progress.clear();
    ASSERT_TRUE(DecompressAndDecryptStream(Aes(), acaZLIB, 6, 1000, frame, restored, record));
    EXPECT_EQ(progress, (std::vector<double>{0, 100}));
}

// A handler that aborts at its first call after a block stops the coding after that block,
// without the final 100, and the caller learns that the run did not complete.
TEST(VODBlockFramingTest, AbortStopsAfterTheBlockInHand) {
    // One algorithm takes the path with block headers, the other the encryption-only path; both
    // must react to the abort in the same way.
    for (TACRCompressionAlgorithm algorithm : {acaZLIB, acaNone}) {
        const Bytes data = Compressible(3000, 5);
        TACRMemoryStream source, frame;
        Fill(source, data);
        std::vector<double> progress;
        TACRStream* sender = nullptr;
        // The opening call with 0 is let through. The first call with a positive value, after 1000
        // of 3000 bytes, sets the flag, so exactly two calls are recorded when the abort is
        // obeyed.
        auto stopAfterFirst = [&](TACRStream* s, double pct, bool& abort) {
            sender = s;
            progress.push_back(pct);
            if (pct > 0) abort = true;
        };
        EXPECT_FALSE(CompressAndEncryptStream(Aes(), algorithm, 6, 1000, source, frame, stopAfterFirst));
        EXPECT_EQ(sender, &source);
        EXPECT_EQ(progress.size(), 2u);
        // The position shows that one block was consumed and no second one was read ahead.
        EXPECT_EQ(source.Position(), 1000);

        // The whole frame, then a reader that stops after one block as well.
        TACRMemoryStream full, restored;
        // The aborted run left the source at 1000; without the rewind the full frame would lack
        // the first block.
        source.SetPosition(0);
        ASSERT_TRUE(CompressAndEncryptStream(Aes(), algorithm, 6, 1000, source, full, nullptr));
        full.SetPosition(0);
        progress.clear();
        EXPECT_FALSE(DecompressAndDecryptStream(Aes(), algorithm, 6, 1000, full, restored, stopAfterFirst));
        EXPECT_EQ(sender, &full);
        EXPECT_EQ(progress.size(), 2u);
        // The block finished before the abort stays in the destination, complete and decoded.
        EXPECT_EQ(Content(restored), Bytes(data.begin(), data.begin() + 1000));
    }
}

// The failure has to be raised before anything of the block is written. A header that went out
// first would leave a frame no reader could use.
TEST(VODBlockFramingTest, BlockThatDoesNotCompressIsAnError) {
    TACRMemoryStream source, frame;
    Fill(source, Compressible(100, 6));
    try {
        CompressAndEncryptStream(TACRCryptoInfo{}, acaPPM, 0, 1000, source, frame, nullptr);  // PPM refuses mode 0
        FAIL() << "no exception";
    } catch (const EACRException& e) {
        EXPECT_EQ(e.NativeError, 11369);
    }
    EXPECT_EQ(frame.Size(), 0) << "no empty block was written";
}

// Damaged frames: each gives its own native error instead of reading past the data or
// allocating what a header claims.
TEST(VODBlockFramingTest, DamagedStreamFramesRaise) {
    const Bytes data = Compressible(2500, 7);
    TACRMemoryStream source, frame;
    Fill(source, data);
    ASSERT_TRUE(CompressAndEncryptStream(TACRCryptoInfo{}, acaZLIB, 6, 1000, source, frame, nullptr));
    const Bytes good = Content(frame);

    // Each entry changes its own copy of the good frame, so the damages do not add up. In the
    // first header the stored size is at offset 0 and the plain length at offset 4.
    struct Damage {
        const char* what;
        std::function<void(Bytes&)> apply;
        std::int32_t native;
    };
    // Code 11366 is for an incomplete header, 11367 for a stored size that is 0 or larger than
    // what is left, and 11370 for a block that does not decode to its length. The length 1001
    // exceeds the block size of 1000; 999 is within it, but the data inflates to 1000 bytes and so
    // contradicts it. Cutting the last 3 bytes hits the third block, after two good ones.
    const Damage damages[] = {
        {"cut inside a header", [](Bytes& b) { b.resize(4); }, 11366},
        {"cut inside the data", [](Bytes& b) { b.erase(b.end() - 3, b.end()); }, 11367},
        {"stored size beyond the data", [](Bytes& b) { const std::int32_t v = 0x7FFFFFF0; std::memcpy(b.data(), &v, 4); }, 11367},
        {"stored size 0", [](Bytes& b) { const std::int32_t v = 0; std::memcpy(b.data(), &v, 4); }, 11367},
        {"length beyond the block size", [](Bytes& b) { const std::int32_t v = 1001; std::memcpy(b.data() + 4, &v, 4); }, 11370},
        {"length smaller than the data", [](Bytes& b) { const std::int32_t v = 999; std::memcpy(b.data() + 4, &v, 4); }, 11370},
        {"garbage data", [](Bytes& b) { for (std::size_t i = 8; i < 20; ++i) b[i] ^= 0x5A; }, 11370},
    };
    for (const Damage& d : damages) {
        Bytes bad = good;
        d.apply(bad);
        TACRMemoryStream damaged, restored;
        Fill(damaged, bad);
        try {
            DecompressAndDecryptStream(TACRCryptoInfo{}, acaZLIB, 6, 1000, damaged, restored, nullptr);
            ADD_FAILURE() << d.what << ": no exception";
        } catch (const EACRException& e) {
            EXPECT_EQ(e.NativeError, d.native) << d.what << ": " << e.Message;
        }
    }

    // A wrong key makes the blocks undecodable.
    TACRMemoryStream encrypted, restored;
    source.SetPosition(0);
    ASSERT_TRUE(CompressAndEncryptStream(Aes(), acaZLIB, 6, 1000, source, encrypted, nullptr));
    encrypted.SetPosition(0);
    try {
        // The headers are not encrypted, so the reader still finds the block with its right size.
        // The wrong key shows only when the decrypted bytes fail to inflate, which gives the same
        // code as garbage data.
        DecompressAndDecryptStream(Aes("another"), acaZLIB, 6, 1000, encrypted, restored, nullptr);
        ADD_FAILURE() << "wrong key: no exception";
    } catch (const EACRException& e) {
        EXPECT_EQ(e.NativeError, 11370);
    }
}


// ---- buffer frames

struct TFrame {
    // Owns the buffer in p and releases it through MemoryManager. It must not be copied, because
    // both objects would then release the same buffer.
    void* p = nullptr;
    std::int32_t n = 0;
    // The caller's own data, set where a coding call may hand back its input instead of a new
    // buffer. The destructor leaves p alone when it equals this pointer, since that memory belongs
    // to someone else.
    void* input = nullptr;
    ~TFrame() {
        if (p != nullptr && p != input) MemoryManager.FreeAndNilMem(p);
    }
    Bytes bytes() const { return Bytes(static_cast<std::uint8_t*>(p), static_cast<std::uint8_t*>(p) + n); }
};

// Hostile block contents: a block whose few stored bytes inflate far past its stored length
// stops at that length, and sizes from a damaged header (a block size of 2 GB) allocate
// nothing beyond the bytes actually there.
TEST(VODBlockFramingTest, HostileBlocksStopEarlyAndAllocateLittle) {
    // 8 MiB of zeros pack into very few bytes, which gives a large gap between the stored size and
    // the real inflated length.
    const Bytes zeros(8 << 20, 0);
    for (TACRCompressionAlgorithm algorithm : {acaZLIB, acaBZIP}) {
        SCOPED_TRACE(GetCompressionAlgorithmSQLName(algorithm));
        void* packed = nullptr;
        std::int32_t packedSize = 0;
        ASSERT_TRUE(VODInternalCompressBuffer(algorithm, 9, zeros.data(), static_cast<std::int32_t>(zeros.size()), packed,
                                              packedSize));
        Bytes block(8);
        // The claimed length of 1000 equals the reader's block size and so passes the header
        // check. Only the inflating itself can discover that the block holds 8388608 bytes.
        const std::int32_t header[2] = {packedSize, 1000};
        std::memcpy(block.data(), header, 8);
        block.insert(block.end(), static_cast<std::uint8_t*>(packed), static_cast<std::uint8_t*>(packed) + packedSize);
        // This buffer is released with free and not through MemoryManager, unlike the buffers of
        // the frame functions.
        std::free(packed);
        TACRMemoryStream damaged, restored;
        Fill(damaged, block);
        try {
            DecompressAndDecryptStream(TACRCryptoInfo{}, algorithm, 6, 1000, damaged, restored, nullptr);
            ADD_FAILURE() << "no exception";
        } catch (const EACRException& e) {
            EXPECT_EQ(e.NativeError, 11370);
        }
        // Nothing of the bad block may reach the destination, not even the 1000 bytes that would
        // have fitted.
        EXPECT_EQ(restored.Size(), 0);
    }

    // Encryption only with a block size of 2 GB: one piece of what the source holds.
    const Bytes data = Compressible(3000, 11);
    TACRMemoryStream source, encrypted, restored;
    Fill(source, data);
    ASSERT_TRUE(CompressAndEncryptStream(Aes(), acaNone, 0, 0x7FFFFFFF, source, encrypted, nullptr));
    encrypted.SetPosition(0);
    // Only the decoding is measured. A single allocation of 1 MiB or more fails the test, so the
    // decoder must size its buffer by the 3000 bytes present and not by the block size. A failed
    // ASSERT in the lambda leaves just the lambda.
    const std::size_t largest = testsupport::LargestAllocationDuring(
        [&] { ASSERT_TRUE(DecompressAndDecryptStream(Aes(), acaNone, 0, 0x7FFFFFFF, encrypted, restored, nullptr)); });
    EXPECT_EQ(Content(restored), data);
    EXPECT_LT(largest, std::size_t{1} << 20);
}

// A buffer frame of a few bytes claiming 2^31 - 1 plain bytes: false, without a buffer of
// that size, for every algorithm.
TEST(VODBlockFramingTest, BufferFrameClaimingTheLargestLengthIsRefusedCheaply) {
    for (TACRCompressionAlgorithm algorithm : {acaZLIB, acaBZIP, acaPPM}) {
        for (bool encrypt : {false, true}) {
            SCOPED_TRACE(testing::Message() << GetCompressionAlgorithmSQLName(algorithm) << (encrypt ? " encrypted" : ""));
            const TACRCryptoInfo info = encrypt ? Aes() : TACRCryptoInfo{};
            Bytes plain = {0xFF, 0xFF, 0xFF, 0x7F, 0x78, 0x9C, 0x03, 0x00, 0x01};
            // The claimed length stays the same; only the bytes behind it differ for PPM.
            if (algorithm == acaPPM) plain = {0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x60, 0x00, 0x00, 0x01};
            TFrame frame;
            if (encrypt) {
                // The CRC is taken before the encryption and over the length field too, then put
                // in front unencrypted, making 13 bytes. The frame thus passes its checksum, and
                // the refusal has to come from the claimed length.
                const std::uint32_t crc = VODCountCRC(0, plain.data(), static_cast<std::int32_t>(plain.size()));
                VODEncryptBuffer(info, plain.data(), static_cast<std::int32_t>(plain.size()));
                plain.insert(plain.begin(), reinterpret_cast<const std::uint8_t*>(&crc),
                             reinterpret_cast<const std::uint8_t*>(&crc) + 4);
            }
            frame.n = static_cast<std::int32_t>(plain.size());
            // Comes from MemoryManager because the decoder releases the frame when it fails.
            frame.p = MemoryManager.AllocMem(frame.n);
            std::memcpy(frame.p, plain.data(), plain.size());
            // Starts as true so that the false checked below can only come from the call.
            bool ok = true;
            const std::size_t largest = testsupport::LargestAllocationDuring(
                [&] { ok = DecompressAndDecryptBuffer(info, algorithm, 6, frame.p, frame.n); });
            EXPECT_FALSE(ok);
            EXPECT_EQ(frame.p, nullptr);
            EXPECT_LE(largest, std::size_t{2} << 20);
        }
    }
}

TEST(VODBlockFramingTest, BufferFramesHaveTheirLayoutAndComeBack) {
    Bytes data = Compressible(3000, 8);
    struct Case {
        TACRCompressionAlgorithm algorithm;
        bool encrypt;
    };
    for (const Case c : {Case{acaZLIB, false}, Case{acaZLIB, true}, Case{acaBZIP, true}, Case{acaPPM, true},
                         Case{acaNone, true}}) {
        SCOPED_TRACE(testing::Message() << "algorithm " << int(c.algorithm) << (c.encrypt ? " encrypted" : ""));
        const TACRCryptoInfo info = c.encrypt ? Aes() : TACRCryptoInfo{};
        TFrame frame;
        frame.input = data.data();
        ASSERT_TRUE(CompressAndEncryptBuffer(info, c.algorithm, 5, data.data(), 3000, frame.p, frame.n));
        ASSERT_NE(frame.p, static_cast<void*>(data.data()));
        Bytes framed = frame.bytes();
        // An encrypted frame is the CRC followed by the ciphertext; under it lies the same layout
        // an unencrypted frame has, the plain length and then the packed data. Without compression
        // there is no length field. Dropping the CRC and decrypting lets the checks below serve
        // both kinds.
        if (c.encrypt) {
            // CRC at 0 over the plain bytes after it; they decrypt as one buffer.
            Bytes rest(framed.begin() + 4, framed.end());
            VODDecryptBuffer(info, rest.data(), static_cast<std::int32_t>(rest.size()));
            EXPECT_EQ(static_cast<std::uint32_t>(Int32At(framed, 0)), VODCountCRC(0, rest.data(), static_cast<std::int32_t>(rest.size())));
            framed = rest;
        }
        if (c.algorithm == acaNone) {
            EXPECT_EQ(framed, data);
        } else {
            EXPECT_EQ(Int32At(framed, 0), 3000);
            EXPECT_LT(framed.size(), 3000u);
            if (c.algorithm == acaZLIB) {
                EXPECT_EQ(ReferenceDecompress(acaZLIB, Bytes(framed.begin() + 4, framed.end()), 3000), data);
            }
        }
        // The pointer and the size are passed by reference and describe the plain bytes after
        // success, so the destructor of frame releases the decoded buffer.
        ASSERT_TRUE(DecompressAndDecryptBuffer(info, c.algorithm, 5, frame.p, frame.n));
        EXPECT_EQ(frame.bytes(), data);
    }

    // Nothing asked: the input itself, both ways.
    TFrame same;
    // Needed here, because p will point into the vector and must not be freed with the frame.
    same.input = data.data();
    ASSERT_TRUE(CompressAndEncryptBuffer(TACRCryptoInfo{}, acaNone, 0, data.data(), 3000, same.p, same.n));
    EXPECT_EQ(same.p, static_cast<void*>(data.data()));
    EXPECT_EQ(same.n, 3000);
    EXPECT_TRUE(DecompressAndDecryptBuffer(TACRCryptoInfo{}, acaNone, 0, same.p, same.n));
    EXPECT_EQ(same.p, static_cast<void*>(data.data()));

    // A compression that produces nothing is told to the caller.
    TFrame failed;
    // The same refusal of mode 0 that raises an exception in the stream function is reported here
    // by the return value, with the pointer null and the size 0.
    EXPECT_FALSE(CompressAndEncryptBuffer(TACRCryptoInfo{}, acaPPM, 0, data.data(), 3000, failed.p, failed.n));
    EXPECT_EQ(failed.p, nullptr);
    EXPECT_EQ(failed.n, 0);
}

TEST(VODBlockFramingTest, WrongKeyOrDamageGivesFalse) {
    Bytes data = Compressible(2000, 9);
    // Encryption only: false, the frame kept as it was.
    {
        TFrame frame;
        ASSERT_TRUE(CompressAndEncryptBuffer(Aes(), acaNone, 0, data.data(), 2000, frame.p, frame.n));
        void* const before = frame.p;
        const Bytes framed = frame.bytes();
        // With no compression, only the CRC can reveal the wrong key. The frame has to survive
        // byte for byte at the same address, so the caller may try again with another key and
        // remains its owner.
        EXPECT_FALSE(DecompressAndDecryptBuffer(Aes("wrong"), acaNone, 0, frame.p, frame.n));
        EXPECT_EQ(frame.p, before);
        EXPECT_EQ(frame.bytes(), framed);
    }
    // Compressed and encrypted: false, the frame released.
    {
        TFrame frame;
        ASSERT_TRUE(CompressAndEncryptBuffer(Aes(), acaZLIB, 6, data.data(), 2000, frame.p, frame.n));
        // With compression the outcome differs: the frame is gone after the failure, and the
        // caller must not use or release the old pointer.
        EXPECT_FALSE(DecompressAndDecryptBuffer(Aes("wrong"), acaZLIB, 6, frame.p, frame.n));
        EXPECT_EQ(frame.p, nullptr);
        EXPECT_EQ(frame.n, 0);
    }
    // Compressed only, with a wrong stored length: false, released.
    {
        TFrame frame;
        ASSERT_TRUE(CompressAndEncryptBuffer(TACRCryptoInfo{}, acaZLIB, 6, data.data(), 2000, frame.p, frame.n));
        // One less than the true 2000. The data itself is intact, so only the comparison with the
        // stored length can fail.
        const std::int32_t wrong = 1999;
        std::memcpy(frame.p, &wrong, 4);
        EXPECT_FALSE(DecompressAndDecryptBuffer(TACRCryptoInfo{}, acaZLIB, 6, frame.p, frame.n));
        EXPECT_EQ(frame.p, nullptr);
    }
    // Frames too short for their header: false and untouched.
    for (auto [algorithm, encrypt, length] : {std::tuple{acaZLIB, true, 8}, std::tuple{acaZLIB, false, 4},
                                              std::tuple{acaNone, true, 4}}) {
        TFrame frame;
        // The lengths are those of headers with nothing behind them: 4 bytes of CRC plus 4 of
        // length make 8, and either one alone makes 4. The buffer's content is not set, as the
        // size alone decides.
        frame.p = MemoryManager.AllocMem(length);
        frame.n = length;
        void* const before = frame.p;
        EXPECT_FALSE(DecompressAndDecryptBuffer(encrypt ? Aes() : TACRCryptoInfo{}, algorithm, 6, frame.p, frame.n));
        EXPECT_EQ(frame.p, before);
        EXPECT_EQ(frame.n, length);
    }
}

// ---- text

TEST(VODBlockFramingTest, StreamTextIsEncryptedBase64AndComesBack) {
    EXPECT_EQ(VODStreamToTextPassPhrase.size(), 32u);
    TACRMemoryStream empty;
    // The old text shows that the result replaces the string; an empty stream gives an empty
    // string and not a frame holding just a CRC.
    std::string text = "left over";
    VODEncryptStreamTOString(empty, text);
    EXPECT_TRUE(text.empty());

    const Bytes ten = {'N', '4', '5', '3', '1', '.', '2', 'E', '0', '0'};
    TACRMemoryStream stream;
    Fill(stream, ten);
    VODEncryptStreamTOString(stream, text);
    const std::string decoded = FormatToStr(text, fmtMIME64);
    // 4 bytes of CRC and 10 of ciphertext: the encryption adds no padding, and no length field is
    // present since nothing is compressed.
    ASSERT_EQ(decoded.size(), 14u);
    EXPECT_EQ(text.find("N4531"), std::string::npos);
    // The frame is the CRC and the AES-256 encryption of the bytes under the pass phrase.
    Bytes body(decoded.begin() + 4, decoded.end());
    TACRCryptoInfo info;
    info.Password = VODStreamToTextPassPhrase;
    info.CryptoAlgorithm = craRijndael_256;
    VODDecryptBuffer(info, body.data(), 10);
    EXPECT_EQ(body, ten);

    TACRMemoryStream back;
    // Filled with 50 other bytes, so that a decoder that overwrote the start without shrinking the
    // stream would be caught.
    Fill(back, Compressible(50, 10));
    VODDecryptStringToStream(back, text);
    EXPECT_EQ(Content(back), ten);
    EXPECT_EQ(back.Position(), 0);
}

TEST(VODBlockFramingTest, BadTextRaisesAndLeavesTheStreamEmpty) {
    TACRMemoryStream stream;
    Fill(stream, Compressible(20, 11));
    std::string text;
    VODEncryptStreamTOString(stream, text);

    try {
        VODDecryptStringToStream(stream, "");
        ADD_FAILURE() << "empty text: no exception";
    } catch (const EACRException& e) {
        EXPECT_EQ(e.NativeError, 11693);
        EXPECT_NE(e.Message.find("Empty string passed"), std::string::npos);
    }

    std::string flipped = text;
    // The switch between A and B always changes the character and keeps the text valid Base64.
    // Four characters carry three bytes, so character 8 begins the group of bytes 6 to 8, behind
    // the 4 of the CRC and inside the ciphertext.
    flipped[8] = flipped[8] == 'A' ? 'B' : 'A';
    const std::string notBase64 = "%%%% not base64 %%%%";
    // Decodes to three bytes, too few even for the CRC.
    const std::string tooShort = StrToFormat(std::string("abc"), fmtMIME64);
    const std::string saved = VODStreamToTextPassPhrase;
    for (const std::string& bad : {flipped, notBase64, tooShort}) {
        // Filled again for each text, so the size of 0 checked below shows that the failed call
        // emptied the stream.
        Fill(stream, Compressible(20, 12));
        try {
            VODDecryptStringToStream(stream, bad);
            ADD_FAILURE() << bad << ": no exception";
        } catch (const EACRException& e) {
            EXPECT_EQ(e.NativeError, 11694) << bad;
            EXPECT_NE(e.Message.find("Decryption failed - wrong encryption parameters of invalid content"), std::string::npos);
        }
        EXPECT_EQ(stream.Size(), 0) << bad;
    }
    // Another pass phrase cannot read the text.
    VODStreamToTextPassPhrase = std::string(32, 'x');
    EXPECT_THROW(VODDecryptStringToStream(stream, text), EACRException);
    VODStreamToTextPassPhrase = saved;
    VODDecryptStringToStream(stream, text);
    EXPECT_EQ(stream.Size(), 20);
}

}  // namespace
