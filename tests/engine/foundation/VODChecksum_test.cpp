// The engine's CRC-32 against zlib's crc32 and Python's zlib.crc32: every length class of
// the folding path (below its minimum, whole 64-byte steps, leftover 16-byte blocks, leftover
// bytes), odd alignments, continued registers and runs fed in pieces, with the processor's
// carry-less multiply on and off.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "VODChecksum.h"

namespace {

// zlib's crc32 inverts the register before and after; the engine's form does not.
std::uint32_t ZlibEngineForm(std::uint32_t Crc, const std::uint8_t* Data, std::size_t Size) {
    return ~static_cast<std::uint32_t>(::crc32_z(~Crc & 0xFFFFFFFFu, Data, Size));
}

std::vector<std::uint8_t> RandomBytes(std::size_t Size, std::uint32_t Seed) {
    std::mt19937 random(Seed);
    std::vector<std::uint8_t> bytes(Size);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

// Runs Body once with the carry-less multiply allowed and once with it switched off, and
// leaves it allowed.
template <class F>
void OnEveryPath(F Body) {
    for (const bool allow : {true, false}) {
        SCOPED_TRACE(allow ? "carry-less multiply allowed" : "portable path");
        VODCRC32AllowInstructions(allow);
        if (!allow) {
            EXPECT_FALSE(VODCRC32UsesInstructions());
        }
        Body();
    }
    VODCRC32AllowInstructions(true);
}

std::string RunPython(const std::string& Program) {
    const std::string command = "python3 -c '" + Program + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "cannot start python3";
    std::string out;
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

TEST(VODChecksum, MatchesZlibOverEveryLengthClassAndAlignment) {
    const std::vector<std::uint8_t> data = RandomBytes(70000, 46);
    const std::size_t lengths[] = {0,   1,   15,  16,  63,  64,   65,   127,  128,  129,  143,  144,
                                   191, 192, 255, 256, 257, 1000, 4095, 4096, 4097, 4099, 65536, 65536 + 77};
    const std::uint32_t registers[] = {0u, 0xFFFFFFFFu, 0x12345678u};
    OnEveryPath([&] {
        for (std::size_t offset = 0; offset < 16; offset += (offset < 3 ? 1 : 5)) {
            for (const std::size_t length : lengths) {
                for (const std::uint32_t crc : registers) {
                    const std::uint8_t* p = data.data() + offset;
                    ASSERT_EQ(VODCRC32(crc, p, length), ZlibEngineForm(crc, p, length))
                        << "offset " << offset << ", length " << length << ", register " << crc;
                }
            }
        }
    });
}

// A run fed in pieces gives the checksum of the whole run: the register carries every
// piece into the next, across the folding path's minimum in both directions.
TEST(VODChecksum, PiecesContinueIntoTheChecksumOfTheWhole) {
    const std::vector<std::uint8_t> data = RandomBytes(9000, 7);
    const std::uint32_t whole = ZlibEngineForm(0xFFFFFFFFu, data.data(), data.size());
    const std::vector<std::vector<std::size_t>> cuts = {
        {1}, {3, 64, 65}, {127, 1}, {4096, 4096}, {8, 4096}, {200, 13, 1000, 77}, {8999},
    };
    OnEveryPath([&] {
        for (const auto& pieces : cuts) {
            std::uint32_t crc = 0xFFFFFFFFu;
            std::size_t at = 0;
            for (const std::size_t piece : pieces) {
                crc = VODCRC32(crc, data.data() + at, piece);
                at += piece;
            }
            crc = VODCRC32(crc, data.data() + at, data.size() - at);
            EXPECT_EQ(crc, whole) << "first piece " << pieces.front() << " of " << pieces.size() + 1;
        }
        EXPECT_EQ(VODCRC32(0xABCDEF01u, nullptr, 0), 0xABCDEF01u);
    });
}

// Python's zlib.crc32 is the standard CRC-32, ~VODCRC32(0xFFFFFFFF, data): the check value of
// "123456789" and a run long enough for the folding path.
TEST(VODChecksum, AgreesWithPythonsZlibCrc32) {
    const std::string printed =
        RunPython("import zlib; print(zlib.crc32(b\"123456789\")); "
                  "print(zlib.crc32(bytes((i * 7 + 3) % 251 for i in range(5000))))");
    unsigned long check = 0, pattern = 0;
    ASSERT_EQ(std::sscanf(printed.c_str(), "%lu %lu", &check, &pattern), 2) << printed;
    std::vector<std::uint8_t> bytes(5000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + 3) % 251);
    OnEveryPath([&] {
        EXPECT_EQ(~VODCRC32(0xFFFFFFFFu, "123456789", 9), check);
        EXPECT_EQ(~VODCRC32(0xFFFFFFFFu, bytes.data(), bytes.size()), pattern);
    });
}

}  // namespace
