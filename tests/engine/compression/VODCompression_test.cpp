#include "VODCompression.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "ACRBZip2D.h"
#include "AllocationProbe.h"
#include "TestSupport.h"
#include "VODPPM.h"
#include "VODZlib.h"

namespace {

using Bytes = std::vector<unsigned char>;
using testsupport::FromHex;

struct HeapBuffer {
    void* data = nullptr;
    ~HeapBuffer() { std::free(data); }
};

// The same inputs as ref/compression_python.py.
Bytes LcgBytes(std::uint32_t seed, std::size_t n) {
    Bytes out;
    std::uint64_t x = seed;
    for (std::size_t i = 0; i < n; ++i) {
        x = (x * 1103515245u + 12345u) % (1u << 31);
        out.push_back(static_cast<unsigned char>((x >> 16) & 0xFF));
    }
    return out;
}

std::map<std::string, Bytes> Inputs() {
    std::string sentence;
    for (int i = 0; i < 100; ++i) sentence += "The quick brown fox jumps over the lazy dog. ";
    sentence.resize(4000);
    Bytes binary;
    for (int i = 0; i < 2048; ++i) binary.push_back(static_cast<unsigned char>((i * i) & 0xFF));
    return {{"text", Bytes(sentence.begin(), sentence.end())}, {"binary", binary}, {"random", LcgBytes(20261216, 1024)}};
}

struct Reference {
    TACRCompressionAlgorithm algorithm;
    int level;
    std::string input;
    Bytes stream;
};

std::vector<Reference> PythonReferences() {
    std::ifstream file(std::string(TEST_SOURCE_DIR) + "/ref/compression_python.txt");
    std::vector<Reference> refs;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream in(line);
        std::string algorithm, name, hex;
        int level;
        in >> algorithm >> level >> name >> hex;
        refs.push_back({GetCompressionAlgorithm(algorithm), level, name, FromHex(hex)});
    }
    return refs;
}

Bytes Compress(TACRCompressionAlgorithm algorithm, int mode, const Bytes& in) {
    HeapBuffer out;
    std::int32_t size = 0;
    EXPECT_TRUE(VODInternalCompressBuffer(algorithm, static_cast<std::uint8_t>(mode), in.data(),
                                          static_cast<std::int32_t>(in.size()), out.data, size));
    return Bytes(static_cast<unsigned char*>(out.data), static_cast<unsigned char*>(out.data) + size);
}

}  // namespace

// Python's zlib and bz2 call the same libraries with the same parameters, so the streams
// must agree byte for byte: ours read with Python's, Python's read with ours.
TEST(BlockCompression, ZlibAndBzipStreamsMatchPythonInBothDirections) {
    auto inputs = Inputs();
    auto refs = PythonReferences();
    ASSERT_EQ(57u, refs.size());
    for (const auto& ref : refs) {
        SCOPED_TRACE(GetCompressionAlgorithmSQLName(ref.algorithm) + " " + std::to_string(ref.level) + " " + ref.input);
        const Bytes& input = inputs.at(ref.input);
        EXPECT_EQ(ref.stream, Compress(ref.algorithm, ref.level, input));

        HeapBuffer out;
        std::int32_t size = static_cast<std::int32_t>(input.size());
        ASSERT_TRUE(VODInternalDecompressBuffer(ref.algorithm, ref.stream.data(),
                                                static_cast<std::int32_t>(ref.stream.size()), size, out.data));
        EXPECT_EQ(input, Bytes(static_cast<unsigned char*>(out.data), static_cast<unsigned char*>(out.data) + size));
    }
}

TEST(BlockCompression, DecompressionGrowsFromAnUnknownSize) {
    Bytes input = Inputs().at("text");
    for (auto algorithm : {acaZLIB, acaBZIP}) {
        Bytes stream = Compress(algorithm, 9, input);
        HeapBuffer out;
        std::int32_t size = 0;  // let the wrapper choose and grow
        ASSERT_TRUE(VODInternalDecompressBuffer(algorithm, stream.data(), static_cast<std::int32_t>(stream.size()), size, out.data));
        EXPECT_EQ(input, Bytes(static_cast<unsigned char*>(out.data), static_cast<unsigned char*>(out.data) + size));
    }
}

TEST(BlockCompression, ModeZeroStoresWithZlibAndFailsWithBzip) {
    Bytes input = Inputs().at("text");
    Bytes stored = Compress(acaZLIB, 0, input);
    EXPECT_GT(stored.size(), input.size());  // stored blocks, still framed as zlib data
    HeapBuffer out;
    std::int32_t size = 0;
    EXPECT_FALSE(VODInternalCompressBuffer(acaBZIP, 0, input.data(), static_cast<std::int32_t>(input.size()), out.data, size));
    EXPECT_EQ(0, size);
}

TEST(BlockCompression, RefusesEmptyInputNoneAndUnknownAlgorithms) {
    Bytes input(10, 'x');
    HeapBuffer a, b, c;
    std::int32_t size = 0;
    EXPECT_FALSE(VODInternalCompressBuffer(acaZLIB, 6, input.data(), 0, a.data, size));
    EXPECT_FALSE(VODInternalCompressBuffer(acaNone, 6, input.data(), 10, b.data, size));
    EXPECT_FALSE(VODInternalCompressBuffer(static_cast<TACRCompressionAlgorithm>(7), 6, input.data(), 10, c.data, size));
}

TEST(BlockCompression, DamagedOrTruncatedStreamsFailWithoutAnException) {
    Bytes input = Inputs().at("text");
    Bytes garbage(200, 0x5A);
    for (auto algorithm : {acaZLIB, acaBZIP}) {
        SCOPED_TRACE(GetCompressionAlgorithmSQLName(algorithm));
        HeapBuffer out1;
        std::int32_t size = 0;
        EXPECT_FALSE(VODInternalDecompressBuffer(algorithm, garbage.data(), static_cast<std::int32_t>(garbage.size()), size, out1.data));

        Bytes stream = Compress(algorithm, 6, input);
        for (std::size_t cut : {stream.size() / 2, stream.size() - 1}) {
            HeapBuffer out2;
            size = 0;
            EXPECT_FALSE(VODInternalDecompressBuffer(algorithm, stream.data(), static_cast<std::int32_t>(cut), size, out2.data))
                << "cut at " << cut;
        }
    }
}

TEST(BlockCompression, WrappersRaiseTheirOwnExceptions) {
    void* out = nullptr;
    std::int32_t size = 0;
    EXPECT_THROW(BZCompressBuf("abc", 3, out, size, 0), EBZCompressionError);
    EXPECT_EQ(nullptr, out);
    EXPECT_THROW(BZDecompressBuf("not bzip2 data", 14, 0, size, out), EBZDecompressionError);
    try {
        CCheck(Z_DATA_ERROR);
        FAIL();
    } catch (const ECompressionError& e) {
        EXPECT_EQ("ZLib error -3: data error", e.Message);
    }
    EXPECT_THROW(DCheck(Z_MEM_ERROR), EDecompressionError);
    EXPECT_EQ(1, CCheck(1));
}

TEST(BlockCompression, AlgorithmNamesAreCaseInsensitive) {
    EXPECT_EQ(acaZLIB, GetCompressionAlgorithm("zlib"));
    EXPECT_EQ(acaBZIP, GetCompressionAlgorithm("Bzip"));
    EXPECT_EQ(acaPPM, GetCompressionAlgorithm("PPM"));
    EXPECT_EQ(acaNone, GetCompressionAlgorithm("LZ"));
    EXPECT_EQ("PPM", GetCompressionAlgorithmSQLName(acaPPM));
    EXPECT_EQ(3, PPM_MO[2]);
    EXPECT_EQ(100, PPM_SA[9]);
}

TEST(BlockCompression, ZlibStreamThatAsksForADictionaryFails) {
    // A zlib header with FDICT set, a dictionary id and a little deflate data: the engine
    // never sets a dictionary, so the stream cannot be read.
    const unsigned char needsDictionary[] = {0x78, 0xBB, 0x00, 0x00, 0x00, 0x01, 0x4B, 0x04, 0x00};
    HeapBuffer out;
    std::int32_t size = 0;
    EXPECT_FALSE(VODInternalDecompressBuffer(acaZLIB, needsDictionary, sizeof needsDictionary, size, out.data));
    EXPECT_EQ(0, size);
}

// The expected size bounds the output: a stream that would give more fails as soon as it
// passes it (a stored frame can claim any size, and a small stream can inflate to a great
// deal), while one that ends at or below it is read whole, whatever size it claims.
TEST(BlockCompression, ExpectedSizeIsALimitThatNeverCutsAValidStream) {
    Bytes input(1048576 + 17, 0);
    for (std::size_t i = 0; i < input.size(); i += 4099) input[i] = static_cast<unsigned char>(i >> 8);
    for (auto algorithm : {acaZLIB, acaBZIP, acaPPM}) {
        SCOPED_TRACE(GetCompressionAlgorithmSQLName(algorithm));
        const Bytes stream = Compress(algorithm, 1, input);
        const auto exact = static_cast<std::int32_t>(input.size());
        struct Case {
            std::int32_t expected;
            bool ok;
        };
        for (const Case& c : {Case{exact, true}, Case{exact + 1, true}, Case{0x7FFFFFFF, true}, Case{exact - 1, false},
                              Case{1000, false}, Case{1, false}}) {
            HeapBuffer out;
            std::int32_t size = c.expected;
            const bool ok =
                VODInternalDecompressBuffer(algorithm, stream.data(), static_cast<std::int32_t>(stream.size()), size, out.data);
            EXPECT_EQ(c.ok, ok) << "expected " << c.expected;
            if (c.ok) {
                ASSERT_EQ(exact, size);
                EXPECT_EQ(0, std::memcmp(out.data, input.data(), input.size()));
            } else {
                EXPECT_EQ(0, size);
                EXPECT_EQ(nullptr, out.data);
            }
        }
    }
}

// Four megabytes of zeros in a few kilobytes at most: asked for a block's worth, each decoder
// stops there instead of producing the whole stream; asked for nothing in particular, zlib
// and bzip2 still read it all (the buffer grows by doubling, so this stays quick).
TEST(BlockCompression, HighlyCompressedStreamStopsAtTheExpectedSize) {
    const Bytes zeros(4 << 20, 0);
    for (auto algorithm : {acaZLIB, acaBZIP, acaPPM}) {
        SCOPED_TRACE(GetCompressionAlgorithmSQLName(algorithm));
        const Bytes bomb = Compress(algorithm, algorithm == acaPPM ? 1 : 9, zeros);
        EXPECT_LT(bomb.size(), 20000u);
        HeapBuffer limited;
        std::int32_t size = 102400;
        EXPECT_FALSE(VODInternalDecompressBuffer(algorithm, bomb.data(), static_cast<std::int32_t>(bomb.size()), size,
                                                 limited.data));
        EXPECT_EQ(0, size);
        if (algorithm == acaPPM) continue;
        HeapBuffer whole;
        size = 0;
        ASSERT_TRUE(VODInternalDecompressBuffer(algorithm, bomb.data(), static_cast<std::int32_t>(bomb.size()), size,
                                                whole.data));
        EXPECT_EQ(static_cast<std::int32_t>(zeros.size()), size);
    }
}

// A few bytes that claim the largest size, and a valid small stream that claims it: neither
// makes a buffer of that size (the PPM model's own heap, 2 MB at mode 1, aside).
TEST(BlockCompression, ClaimedSizeIsNotAllocatedUpFront) {
    if (!testsupport::AllocationProbeAvailable()) GTEST_SKIP() << "needs the sanitized build";
    const Bytes input = Inputs().at("text");
    for (auto algorithm : {acaZLIB, acaBZIP, acaPPM}) {
        SCOPED_TRACE(GetCompressionAlgorithmSQLName(algorithm));
        Bytes tiny = {0x78, 0x9C, 0x03, 0x00, 0x01};
        if (algorithm == acaPPM) tiny = {0x00, 0x60, 0x00, 0x00, 0x01};  // order 1, 1 MB
        const Bytes valid = Compress(algorithm, 1, input);
        for (const Bytes* stream : {static_cast<const Bytes*>(&tiny), &valid}) {
            HeapBuffer out;
            std::int32_t size = 0x7FFFFFFF;
            bool ok = false;
            const std::size_t largest = testsupport::LargestAllocationDuring([&] {
                ok = VODInternalDecompressBuffer(algorithm, stream->data(), static_cast<std::int32_t>(stream->size()), size,
                                                 out.data);
            });
            EXPECT_LE(largest, std::size_t{3} << 20);
            EXPECT_EQ(stream == &valid, ok);
            EXPECT_EQ(stream == &valid ? static_cast<std::int32_t>(input.size()) : 0, size);
        }
    }
}

// No mode gives the PPM model more than 100 MB; a stored header asking for up to 256 MB is
// refused by the dispatch before the model's heap is taken. The coder itself still takes
// what its header word allows.
TEST(BlockCompression, PPMHeaderAskingForMoreMemoryThanAnyModeIsRefused) {
    const Bytes input = Inputs().at("text");
    Bytes stream = Compress(acaPPM, 9, input);  // 100 MB, the most a mode gives
    HeapBuffer ok;
    std::int32_t size = static_cast<std::int32_t>(input.size());
    ASSERT_TRUE(VODInternalDecompressBuffer(acaPPM, stream.data(), static_cast<std::int32_t>(stream.size()), size, ok.data));
    for (int memoryMB : {101, 256}) {
        const std::uint32_t word = PPMHeaderWord(16, memoryMB);
        std::memcpy(stream.data(), &word, 4);
        HeapBuffer out;
        size = static_cast<std::int32_t>(input.size());
        bool decoded = true;
        const std::size_t largest = testsupport::LargestAllocationDuring([&] {
            decoded = VODInternalDecompressBuffer(acaPPM, stream.data(), static_cast<std::int32_t>(stream.size()), size,
                                                  out.data);
        });
        EXPECT_FALSE(decoded) << memoryMB;
        EXPECT_EQ(0, size);
        EXPECT_LT(largest, std::size_t{1} << 20);
    }
}
