// Binary values as text for SQL: hexadecimal (two upper-case digits a byte) and MIME Base64,
// the two literal forms of BLOB values. They sit over the protection base's text formats.
#pragma once

#include <cstdint>
#include <string>

// The `Size` bytes at `Data` as hexadecimal / Base64 text; empty for no data or Size <= 0.
std::string VODBinaryToHEX(const void* Data, std::int32_t Size);
std::string VODBinaryToMIME64(const void* Data, std::int32_t Size);

// The bytes of hexadecimal / Base64 text in a new block from `MemoryManager` (its size is
// `GetMemoryBufferSize`); null when nothing is decoded. The caller owns and frees the block.
// Text that is not valid in the format raises the text-format error (EStringFormat).
void* ACRHEXToBinary(const std::string& Text);
void* ACRMIME64ToBinary(const std::string& Text);
