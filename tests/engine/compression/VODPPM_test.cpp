#include "VODPPM.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "VODCompression.h"

// No other implementation of this coder can be run here, so these tests pin what can be
// checked from the outside: exact round trips, the header word, the output bounds, the
// model restart on a small heap, damaged input and concurrent callers.

namespace {

using Bytes = std::vector<unsigned char>;
using testsupport::FromHex;

struct HeapBuffer {
    void* data = nullptr;
    ~HeapBuffer() { std::free(data); }
    Bytes Take(std::int32_t size) const {
        return Bytes(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    }
};

class Lcg {
public:
    explicit Lcg(std::uint32_t seed) : x_(seed) {}
    std::uint32_t Next() {
        x_ = x_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(x_ >> 33);
    }

private:
    std::uint64_t x_;
};

// Text of words from a small vocabulary with numbers and line breaks: what BLOB memo fields
// and flight notes look like.
Bytes Prose(std::size_t n, std::uint32_t seed) {
    static const char* words[] = {"runway", "heading", "wind", "altitude", "fuel", "the", "of", "and", "VOR",
                                  "climb", "descent", "EDDF", "LFPG", "clearance", "squawk", "QNH", "to", "a"};
    Lcg rng(seed);
    std::string s;
    while (s.size() < n) {
        s += words[rng.Next() % (sizeof words / sizeof *words)];
        if (rng.Next() % 7 == 0) s += " " + std::to_string(rng.Next() % 36000);
        s += rng.Next() % 11 == 0 ? ".\r\n" : " ";
    }
    s.resize(n);
    return Bytes(s.begin(), s.end());
}

Bytes Random(std::size_t n, std::uint32_t seed) {
    Lcg rng(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<unsigned char>(rng.Next() >> 7);
    return out;
}

// Little-endian records of slowly varying integers and doubles, like a saved table image.
Bytes Records(std::size_t n) {
    Bytes out;
    for (std::uint32_t i = 0; out.size() < n; ++i) {
        std::uint32_t id = 1000 + i;
        double value = 47.5 + (i % 97) * 0.125;
        unsigned char record[16] = {};
        std::memcpy(record, &id, 4);
        std::memcpy(record + 4, &value, 8);
        record[12] = static_cast<unsigned char>(i % 5);
        out.insert(out.end(), record, record + 16);
    }
    out.resize(n);
    return out;
}

Bytes Runs(std::size_t n) {
    Bytes out;
    for (std::size_t run = 0; out.size() < n; ++run) out.insert(out.end(), 1 + run * run % 5000, static_cast<unsigned char>(run * 37));
    out.resize(n);
    return out;
}

std::map<std::string, Bytes> Inputs() {
    return {{"one byte", Bytes{0x41}},
            {"two bytes", Bytes{0x00, 0xFF}},
            {"short text", Prose(300, 1)},
            {"text", Prose(200000, 2)},
            {"records", Records(60000)},
            {"random", Random(65536, 3)},
            {"runs", Runs(120000)},
            {"zeros", Bytes(100000, 0)}};
}

Bytes Compress(TACRCompressionAlgorithm algorithm, int mode, const Bytes& in) {
    HeapBuffer out;
    std::int32_t size = 0;
    bool ok = VODInternalCompressBuffer(algorithm, static_cast<std::uint8_t>(mode), in.data(),
                                        static_cast<std::int32_t>(in.size()), out.data, size);
    EXPECT_TRUE(ok);
    return ok ? out.Take(size) : Bytes();
}

// Decompresses through the dispatch with the expected size; false leaves `out` empty.
bool Decompress(const Bytes& stream, std::int32_t expected, Bytes& out) {
    HeapBuffer buffer;
    std::int32_t size = expected;
    bool ok = VODInternalDecompressBuffer(acaPPM, stream.data(), static_cast<std::int32_t>(stream.size()), size,
                                          buffer.data);
    out = ok ? buffer.Take(size) : Bytes();
    return ok;
}

std::uint32_t WordOf(const Bytes& stream) {
    return stream[0] | (stream[1] << 8) | (stream[2] << 16) | (static_cast<std::uint32_t>(stream[3]) << 24);
}

}  // namespace

TEST(PPMCoder, RoundTripsEveryInputAtEveryMode) {
    auto inputs = Inputs();
    for (int mode = 1; mode <= 9; ++mode)
        for (const auto& [name, input] : inputs) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", " + name);
            Bytes stream = Compress(acaPPM, mode, input);
            ASSERT_FALSE(stream.empty());
            EXPECT_LE(stream.size(), input.size() + input.size() / 20 + 50);
            Bytes back;
            ASSERT_TRUE(Decompress(stream, static_cast<std::int32_t>(input.size()), back));
            EXPECT_TRUE(back == input);
        }
}

// The model must actually model: on text it beats zlib at its best level, and long runs
// shrink to almost nothing, while random data grows only slightly.
TEST(PPMCoder, CompressesTextBetterThanZlibAndRunsToAlmostNothing) {
    auto inputs = Inputs();
    const Bytes& text = inputs.at("text");
    Bytes zlib = Compress(acaZLIB, 9, text);
    for (int mode : {2, 5, 9}) EXPECT_LT(Compress(acaPPM, mode, text).size(), zlib.size()) << "mode " << mode;
    EXPECT_LT(Compress(acaPPM, 4, inputs.at("zeros")).size(), 100u);
    const Bytes& random = inputs.at("random");
    std::size_t randomSize = Compress(acaPPM, 4, random).size();
    EXPECT_GT(randomSize, random.size());
    EXPECT_LT(randomSize, random.size() + random.size() / 20);
}

// Streams written when the coder was made (ref/ppm_make_golden.cpp) must stay readable, and
// the coder must keep writing the same bytes: stored BLOB blocks and backups rely on both.
TEST(PPMCoder, StoredStreamsStayReadableAndAreReproduced) {
    std::ifstream file(std::string(TEST_SOURCE_DIR) + "/ref/ppm_golden.txt");
    std::string line;
    int lines = 0;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        int mode = 0;
        std::string inputHex, streamHex;
        fields >> mode >> inputHex >> streamHex;
        SCOPED_TRACE("line " + std::to_string(++lines) + ", mode " + std::to_string(mode));
        Bytes input = FromHex(inputHex), stream = FromHex(streamHex);
        Bytes back;
        ASSERT_TRUE(Decompress(stream, static_cast<std::int32_t>(input.size()), back));
        EXPECT_TRUE(back == input);
        EXPECT_TRUE(Compress(acaPPM, mode, input) == stream);
    }
    EXPECT_EQ(15, lines);
}

TEST(PPMCoder, HeaderWordCarriesOrderMemoryAndVariant) {
    Bytes input = Prose(1000, 4);
    Bytes mode1 = Compress(acaPPM, 1, input);
    EXPECT_EQ((Bytes{0x11, 0x60, 0x00, 0x00}), Bytes(mode1.begin(), mode1.begin() + 4));
    Bytes mode9 = Compress(acaPPM, 9, input);
    EXPECT_EQ((Bytes{0x3F, 0x66, 0x00, 0x00}), Bytes(mode9.begin(), mode9.begin() + 4));
    for (int mode = 1; mode <= 9; ++mode) {
        std::uint32_t word = (PPM_MO[mode] - 1u) | ((PPM_SA[mode] - 1u) << 4) | 0x6000u;
        EXPECT_EQ(word, WordOf(Compress(acaPPM, mode, Bytes{0x42}))) << "mode " << mode;
        EXPECT_EQ(word, PPMHeaderWord(PPM_MO[mode], PPM_SA[mode]));
    }
    EXPECT_EQ(0x6FFFu, PPMHeaderWord(16, 256));  // the widest order and heap the word can name
}

TEST(PPMCoder, ForeignVariantDecompressesToNothing) {
    Bytes input = Prose(5000, 5);
    Bytes stream = Compress(acaPPM, 3, input);
    for (std::uint32_t variant : {0u, 7u, 0x10006u}) {
        Bytes foreign = stream;
        std::uint32_t word = (WordOf(stream) & 0xFFF) | (variant << 12);
        for (int i = 0; i < 4; ++i) foreign[i] = static_cast<unsigned char>(word >> (8 * i));
        Bytes out(input.size());
        EXPECT_EQ(0, PPMDecompressBuffer(foreign.data(), static_cast<std::int32_t>(foreign.size()), out.data(),
                                         static_cast<std::int32_t>(out.size())));
        Bytes back;
        EXPECT_FALSE(Decompress(foreign, static_cast<std::int32_t>(input.size()), back)) << "variant " << variant;
    }
}

TEST(PPMCoder, RefusesShortInputsModesOutsideTheTableAndBadParameters) {
    Bytes input = Prose(100, 6);
    HeapBuffer a, b, c;
    std::int32_t size = 0;
    EXPECT_FALSE(VODInternalCompressBuffer(acaPPM, 0, input.data(), 100, a.data, size));
    EXPECT_FALSE(VODInternalCompressBuffer(acaPPM, 10, input.data(), 100, b.data, size));
    EXPECT_FALSE(VODInternalCompressBuffer(acaPPM, 5, input.data(), 0, c.data, size));
    EXPECT_EQ(0, size);

    Bytes stream = Compress(acaPPM, 1, input);
    Bytes out(200);
    for (std::int32_t cut = 0; cut < 4; ++cut) {
        EXPECT_EQ(0, PPMDecompressBuffer(stream.data(), cut, out.data(), 200)) << "cut " << cut;
        Bytes back;
        EXPECT_FALSE(Decompress(Bytes(stream.begin(), stream.begin() + cut), 100, back)) << "cut " << cut;
    }

    Bytes room(1000);
    for (auto [order, memory] : {std::pair{0, 2}, {17, 2}, {4, 0}, {4, 257}})
        EXPECT_EQ(0, PPMCompressBuffer(input.data(), 100, room.data(), 1000, order, memory)) << order << " " << memory;
}

// The coder checks every byte it writes: a buffer too small fails the call and the bytes
// beyond it stay as they were.
TEST(PPMCoder, OutputThatWouldPassItsBufferFailsTheCall) {
    const Bytes input = Random(20000, 7);
    const unsigned char guard = 0xA5;
    for (std::int32_t capacity : {0, 3, 4, 100, 10000, 20000}) {
        Bytes out(capacity + 64, guard);
        EXPECT_EQ(0, PPMCompressBuffer(input.data(), 20000, out.data(), capacity, 8, 4)) << capacity;
        EXPECT_EQ(Bytes(64, guard), Bytes(out.begin() + capacity, out.end())) << capacity;
    }

    const Bytes text = Prose(30000, 8);
    Bytes stream = Compress(acaPPM, 2, text);
    for (std::int32_t capacity : {0, 1, 29999}) {
        Bytes out(capacity + 64, guard);
        EXPECT_EQ(0, PPMDecompressBuffer(stream.data(), static_cast<std::int32_t>(stream.size()), out.data(), capacity))
            << capacity;
        EXPECT_EQ(Bytes(64, guard), Bytes(out.begin() + capacity, out.end())) << capacity;
        Bytes back;
        EXPECT_FALSE(Decompress(stream, capacity, back)) << capacity;
    }
    // A larger buffer than needed is fine: the size decoded is reported.
    Bytes back;
    ASSERT_TRUE(Decompress(stream, 40000, back));
    EXPECT_TRUE(back == text);
}

// Orders and heap sizes outside the engine's table are still valid header words.
TEST(PPMCoder, CoderInterfaceRoundTripsOrdersOutsideTheTable) {
    Bytes input = Prose(50000, 9);
    for (auto [order, memory] : {std::pair{1, 1}, {6, 1}, {16, 1}, {12, 256}}) {
        Bytes stream(input.size() * 2);
        std::int32_t n = PPMCompressBuffer(input.data(), static_cast<std::int32_t>(input.size()), stream.data(),
                                           static_cast<std::int32_t>(stream.size()), order, memory);
        ASSERT_GT(n, 4) << order << " " << memory;
        EXPECT_EQ(PPMHeaderWord(order, memory), WordOf(stream));
        Bytes back(input.size());
        EXPECT_EQ(static_cast<std::int32_t>(input.size()),
                  PPMDecompressBuffer(stream.data(), n, back.data(), static_cast<std::int32_t>(back.size())));
        EXPECT_TRUE(back == input) << order << " " << memory;
    }
}

// A 1 MB heap cannot hold an order-16 model of a few megabytes of varied data: the model
// restarts whenever the heap fills, which costs compression but never correctness.
TEST(PPMCoder, FullHeapRestartsTheModelAndStillRoundTrips) {
    Bytes input;
    Bytes text = Prose(300000, 10), records = Records(200000), random = Random(100000, 11);
    while (input.size() < 2500000) {
        input.insert(input.end(), text.begin(), text.end());
        input.insert(input.end(), records.begin(), records.end());
        input.insert(input.end(), random.begin(), random.end());
        text = Prose(300000, static_cast<std::uint32_t>(input.size()));
    }
    std::map<int, std::int32_t> sizes;
    for (int memory : {1, 32}) {
        Bytes stream(input.size() + input.size() / 20 + 50);
        std::int32_t n = PPMCompressBuffer(input.data(), static_cast<std::int32_t>(input.size()), stream.data(),
                                           static_cast<std::int32_t>(stream.size()), 16, memory);
        ASSERT_GT(n, 4) << memory;
        Bytes back(input.size());
        EXPECT_EQ(static_cast<std::int32_t>(input.size()),
                  PPMDecompressBuffer(stream.data(), n, back.data(), static_cast<std::int32_t>(back.size())));
        EXPECT_TRUE(back == input) << memory;
        sizes[memory] = n;
    }
    // The restarts forget what the large heap remembers.
    EXPECT_GT(sizes[1], sizes[32]);
}

// Damaged coded data decodes to wrong bytes or a wrong count, never past the buffer and
// never with a crash; the block checks of the caller reject it.
TEST(PPMCoder, DamagedStreamsDecodeWithinTheirBufferAndDiffer) {
    const Bytes input = Prose(20000, 12);
    Bytes stream = Compress(acaPPM, 4, input);
    const auto expected = static_cast<std::int32_t>(input.size());
    Lcg rng(13);
    for (int trial = 0; trial < 40; ++trial) {
        Bytes damaged = stream;
        std::size_t at = 4 + rng.Next() % (stream.size() * 3 / 4 - 4);
        damaged[at] ^= static_cast<unsigned char>(1 + rng.Next() % 255);
        Bytes back;
        Decompress(damaged, expected, back);
        EXPECT_LE(back.size(), input.size());
        EXPECT_FALSE(back == input) << "flipped byte " << at;
    }
    for (std::size_t cut : {std::size_t{4}, std::size_t{5}, stream.size() / 3, stream.size() - 5}) {
        Bytes back;
        Decompress(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut)), expected, back);
        EXPECT_FALSE(back == input) << "cut at " << cut;
    }
    for (std::uint32_t seed = 0; seed < 10; ++seed) {
        Bytes garbage = Random(2000, 100 + seed);
        std::uint32_t word = PPMHeaderWord(1 + static_cast<int>(seed), 1);
        for (int i = 0; i < 4; ++i) garbage[i] = static_cast<unsigned char>(word >> (8 * i));
        Bytes back;
        Decompress(garbage, 5000, back);
        EXPECT_LE(back.size(), 5000u);
    }
}

// The model is one for the whole process; its lock keeps callers on different threads from
// corrupting each other.
TEST(PPMCoder, TwoThreadsCompressAndDecompressAtOnce) {
    auto worker = [](std::uint32_t seed, int mode, int* failures) {
        for (int round = 0; round < 6; ++round) {
            Bytes input = round % 2 ? Prose(40000, seed + round) : Records(30000 + 1000 * round);
            HeapBuffer out, back;
            std::int32_t size = 0;
            if (!VODInternalCompressBuffer(acaPPM, static_cast<std::uint8_t>(mode), input.data(),
                                           static_cast<std::int32_t>(input.size()), out.data, size)) {
                ++*failures;
                continue;
            }
            std::int32_t n = static_cast<std::int32_t>(input.size());
            if (!VODInternalDecompressBuffer(acaPPM, out.data, size, n, back.data) || back.Take(n) != input) ++*failures;
        }
    };
    int failures1 = 0, failures2 = 0;
    std::thread t1(worker, 100u, 2, &failures1);
    std::thread t2(worker, 200u, 4, &failures2);
    t1.join();
    t2.join();
    EXPECT_EQ(0, failures1);
    EXPECT_EQ(0, failures2);
}
