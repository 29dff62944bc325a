// Whole-buffer zlib compression for the engine. Output buffers come from the general heap
// (malloc); the caller owns them and releases them with free().
#pragma once

#include <cstdint>

#include "SysUtils.h"

class EZlibError : public vcl::Exception {
public:
    using vcl::Exception::Exception;
};
class ECompressionError : public EZlibError {
public:
    using EZlibError::EZlibError;
};
class EDecompressionError : public EZlibError {
public:
    using EZlibError::EZlibError;
};

// The zlib stream of InBuf at Level (0 stores, 9 compresses most). Raises ECompressionError
// on a zlib failure; OutBuf is then released and left null.
void ZLIBCompressBuf(const void* InBuf, std::int32_t InBytes, void*& OutBuf, std::int32_t& OutBytes,
                     std::uint8_t Level);
// The inflated bytes of a zlib stream. OutEstimate (0 lets the function choose) sizes the
// first buffer, up to 1 MB; the buffer grows as output comes. OutLimit > 0 is the most output
// allowed: the buffer never grows past it, and a stream that would give more fails. Any
// failure gives OutBuf = null and OutBytes = 0, without an exception.
void ZLIBDecompressBuf(const void* InBuf, std::int32_t InBytes, std::int32_t OutEstimate,
                       std::int32_t& OutBytes, void*& OutBuf, std::int32_t OutLimit = 0);

// Return Code when it is 0 or more; otherwise raise ECompressionError / EDecompressionError
// with "ZLib error <code>: <zlib's text>".
int CCheck(int Code);
int DCheck(int Code);
