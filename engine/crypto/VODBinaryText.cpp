/*
 * Turns bytes into hexadecimal or Base64 text and back through the shared format routines, copying
 * decoded bytes into a block that outlives the temporary string.
 */
#include "VODBinaryText.h"

#include <cstring>

#include "VODDecUtil.h"
#include "VODMemory.h"

namespace {

void* ToBlock(const std::string& bytes) {
    // Text that decodes to nothing never reaches the allocator.
    if (bytes.empty()) return nullptr;
    void* block = MemoryManager.GetMem(static_cast<std::int64_t>(bytes.size()));
    std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

}  // namespace

std::string VODBinaryToHEX(const void* Data, std::int32_t Size) {
    if (!Data || Size <= 0) return "";
    return StrToFormat(Data, Size, fmtHEX);
}

std::string VODBinaryToMIME64(const void* Data, std::int32_t Size) {
    if (!Data || Size <= 0) return "";
    return StrToFormat(Data, Size, fmtMIME64);
}

// Decoding finishes before ToBlock allocates, so a format error leaves no block behind.
void* ACRHEXToBinary(const std::string& Text) { return ToBlock(FormatToStr(Text, fmtHEX)); }

void* ACRMIME64ToBinary(const std::string& Text) { return ToBlock(FormatToStr(Text, fmtMIME64)); }
