// Whole-buffer bzip2 compression for the engine. Output buffers come from the general heap
// (malloc); the caller owns them and releases them with free().
#pragma once

#include <cstdint>

#include "SysUtils.h"

class EBZip2Error : public vcl::Exception {
public:
    using vcl::Exception::Exception;
};
class EBZCompressionError : public EBZip2Error {
public:
    using EBZip2Error::EBZip2Error;
};
class EBZDecompressionError : public EBZip2Error {
public:
    using EBZip2Error::EBZip2Error;
};

// The bzip2 stream of InBuf with blocks of BlockSize100k x 100 000 bytes (1 to 9; bzip2
// refuses 0). Raises EBZCompressionError("error <code>") on a bzip2 failure.
void BZCompressBuf(const void* InBuf, std::int32_t InBytes, void*& OutBuf, std::int32_t& OutBytes,
                   std::int32_t BlockSize100k);
// The decompressed bytes of a bzip2 stream; OutEstimate (0 lets the function choose) sizes
// the first buffer, up to 1 MB, and the buffer grows as output comes. OutLimit > 0 is the
// most output allowed: the buffer never grows past it. Raises EBZDecompressionError("error
// <code>") on damaged data, on a stream that ends before its end marker and on output past
// the limit; OutBuf is then null.
void BZDecompressBuf(const void* InBuf, std::int32_t InBytes, std::int32_t OutEstimate,
                     std::int32_t& OutBytes, void*& OutBuf, std::int32_t OutLimit = 0);
