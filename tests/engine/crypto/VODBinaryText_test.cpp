/*
 * Checks the conversions from binary data to hexadecimal and Base64 text and back. One short byte
 * pattern and its two fixed texts serve both directions. The decoders return a memory block of the
 * engine, which a helper copies into a vector and frees, so the tests compare plain bytes.
 */
#include "VODBinaryText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VODDecUtil.h"
#include "VODMemory.h"

namespace {

// The bytes 0, 7, 14, ... 252 and their texts from Python: bytes.hex().upper() and
// base64.b64encode().
std::vector<unsigned char> Sample() {
    std::vector<unsigned char> bytes;
    // 37 bytes are twelve groups of three and one over, so the Base64 text needs two padding
    // characters.
    for (int b = 0; b < 256; b += 7) bytes.push_back(static_cast<unsigned char>(b));
    return bytes;
}
const char* const kHex = "00070E151C232A31383F464D545B626970777E858C939AA1A8AFB6BDC4CBD2D9E0E7EEF5FC";
const char* const kBase64 = "AAcOFRwjKjE4P0ZNVFtiaXB3foWMk5qhqK+2vcTL0tng5+71/A==";

std::vector<unsigned char> TakeBlock(void* block) {
    // The copy, sized by the memory manager, must come before the block is freed.
    std::vector<unsigned char> out(static_cast<unsigned char*>(block),
                                   static_cast<unsigned char*>(block) + MemoryManager.GetMemoryBufferSize(block));
    MemoryManager.FreeAndNilMem(block);
    return out;
}

}  // namespace

TEST(BinaryText, BinaryBecomesHexAndBase64AsPythonWritesThem) {
    auto bytes = Sample();
    EXPECT_EQ(kHex, VODBinaryToHEX(bytes.data(), static_cast<std::int32_t>(bytes.size())));
    EXPECT_EQ(kBase64, VODBinaryToMIME64(bytes.data(), static_cast<std::int32_t>(bytes.size())));
    EXPECT_EQ("", VODBinaryToHEX(bytes.data(), 0));
    EXPECT_EQ("", VODBinaryToMIME64(nullptr, 4));
}

TEST(BinaryText, TextComesBackInAnEngineBlockOfTheDecodedSize) {
    EXPECT_EQ(Sample(), TakeBlock(ACRHEXToBinary(kHex)));
    EXPECT_EQ(Sample(), TakeBlock(ACRMIME64ToBinary(kBase64)));
    EXPECT_EQ(nullptr, ACRHEXToBinary(""));
    EXPECT_EQ(nullptr, ACRMIME64ToBinary(""));
}

TEST(BinaryText, InvalidTextRaisesTheFormatError) {
    // G lies just past the hexadecimal digits, and % is outside the Base64 alphabet.
    EXPECT_THROW(ACRHEXToBinary("0G"), EStringFormat);
    EXPECT_THROW(ACRMIME64ToBinary("AB%D"), EStringFormat);
}
