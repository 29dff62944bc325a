#include "VODZlib.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include <zlib.h>

#include "VODDecompressBudget.h"

namespace {

std::string ZlibText(int code) {
    const char* text = zError(code);
    return "ZLib error " + std::to_string(code) + ": " + (text ? text : "");
}

// Grows a heap buffer, releasing it (and raising) when the heap refuses.
void* Grow(void* buffer, std::size_t size) {
    void* grown = std::realloc(buffer, size == 0 ? 1 : size);
    if (!grown) {
        std::free(buffer);
        throw vcl::EOutOfMemory("Out of memory");
    }
    return grown;
}

// The first output size of the compressors: input plus a tenth plus 12, rounded up to 256.
std::int64_t CompressEstimate(std::int32_t inBytes) {
    return (static_cast<std::int64_t>(inBytes) + inBytes / 10 + 12 + 255) & ~static_cast<std::int64_t>(255);
}

}  // namespace

int CCheck(int Code) {
    if (Code < 0) throw ECompressionError(ZlibText(Code));
    return Code;
}

int DCheck(int Code) {
    if (Code < 0) throw EDecompressionError(ZlibText(Code));
    return Code;
}

void ZLIBCompressBuf(const void* InBuf, std::int32_t InBytes, void*& OutBuf, std::int32_t& OutBytes,
                     std::uint8_t Level) {
    OutBuf = nullptr;
    OutBytes = 0;
    if (InBytes < 0) throw ECompressionError(ZlibText(Z_BUF_ERROR));
    std::int64_t size = CompressEstimate(InBytes);
    void* out = Grow(nullptr, static_cast<std::size_t>(size));
    std::memset(out, 0, static_cast<std::size_t>(size));
    z_stream zs{};
    zs.next_in = static_cast<Bytef*>(const_cast<void*>(InBuf));
    zs.avail_in = static_cast<uInt>(InBytes);
    zs.next_out = static_cast<Bytef*>(out);
    zs.avail_out = static_cast<uInt>(size);
    bool initialised = false;
    try {
        CCheck(deflateInit(&zs, Level > 9 ? 9 : Level));
        initialised = true;
        for (;;) {
            int rc = CCheck(deflate(&zs, Z_FINISH));
            if (rc == Z_STREAM_END) break;
            // Out of room: give the stream another 256 bytes at the same output offset.
            std::size_t used = static_cast<std::size_t>(zs.total_out);
            if (static_cast<std::int64_t>(used) + 256 > std::numeric_limits<std::int32_t>::max())
                throw ECompressionError(ZlibText(Z_BUF_ERROR));
            size += 256;
            out = Grow(out, static_cast<std::size_t>(size));
            zs.next_out = static_cast<Bytef*>(out) + used;
            zs.avail_out = static_cast<uInt>(size - static_cast<std::int64_t>(used));
        }
        initialised = false;
        CCheck(deflateEnd(&zs));
    } catch (...) {
        if (initialised) deflateEnd(&zs);
        std::free(out);
        throw;
    }
    std::size_t total = static_cast<std::size_t>(zs.total_out);
    OutBuf = Grow(out, total);
    OutBytes = static_cast<std::int32_t>(total);
}

void ZLIBDecompressBuf(const void* InBuf, std::int32_t InBytes, std::int32_t OutEstimate,
                       std::int32_t& OutBytes, void*& OutBuf, std::int32_t OutLimit) {
    OutBuf = nullptr;
    OutBytes = 0;
    if (InBytes <= 0 || OutEstimate < 0 || OutLimit < 0) return;
    const std::int64_t inc = (static_cast<std::int64_t>(InBytes) + 255) & ~static_cast<std::int64_t>(255);
    TDecompressBudget budget(OutEstimate != 0 ? OutEstimate : inc, inc, OutLimit);
    std::int64_t size = budget.First();
    void* out = std::malloc(static_cast<std::size_t>(size));
    if (!out) return;
    z_stream zs{};
    zs.next_in = static_cast<Bytef*>(const_cast<void*>(InBuf));
    zs.avail_in = static_cast<uInt>(InBytes);
    zs.next_out = static_cast<Bytef*>(out);
    zs.avail_out = static_cast<uInt>(size);
    if (inflateInit(&zs) != Z_OK) {
        std::free(out);
        return;
    }
    // Once the buffer holds the whole limit, one spare byte outside it tells whether the
    // stream ends there or would give more.
    Bytef probe = 0;
    bool probing = false;
    auto fail = [&] {
        inflateEnd(&zs);
        std::free(out);
    };
    for (;;) {
        const uInt inBefore = zs.avail_in;
        const uLong outBefore = zs.total_out;
        int rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            if (probing && zs.avail_out == 0) return fail();
            break;
        }
        // Fail rather than grow the buffer for ever: a stream that has used all its input
        // without ending is cut off, one that asks for a preset dictionary cannot be read
        // (the engine never sets one), and a call that moved nothing will not move later.
        if (rc < 0 || rc == Z_NEED_DICT || (zs.avail_in == 0 && zs.avail_out != 0) ||
            (zs.avail_in == inBefore && zs.total_out == outBefore))
            return fail();
        if (zs.avail_out != 0) continue;
        if (probing) return fail();  // a byte past the limit came out
        const std::size_t used = static_cast<std::size_t>(zs.total_out);
        const std::int64_t grown = budget.Next(size);
        if (grown == size) {
            if (!budget.Limited()) return fail();
            probing = true;
            zs.next_out = &probe;
            zs.avail_out = 1;
            continue;
        }
        void* bigger = std::realloc(out, static_cast<std::size_t>(grown));
        if (!bigger) return fail();
        out = bigger;
        size = grown;
        zs.next_out = static_cast<Bytef*>(out) + used;
        zs.avail_out = static_cast<uInt>(size - static_cast<std::int64_t>(used));
    }
    inflateEnd(&zs);
    const std::size_t total = static_cast<std::size_t>(zs.total_out);
    void* cut = std::realloc(out, total == 0 ? 1 : total);
    OutBuf = cut ? cut : out;
    OutBytes = static_cast<std::int32_t>(total);
}
