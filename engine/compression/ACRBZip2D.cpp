/*
 * Compresses and decompresses whole memory blocks through bzip2's streaming calls, enlarging a
 * malloc buffer until the stream ends. Both entry points set the outputs to null and zero first
 * and fill them only on success, so they stay that way when an exception leaves. On success the
 * caller owns the buffer and releases it with free. Compression grows in fixed steps of 256 bytes,
 * while decompression asks a TDecompressBudget for each size and can be held to a limit.
 */
#include "ACRBZip2D.h"

#include <bzlib.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "VODDecompressBudget.h"

namespace {

// bzip2 asks for n items of s bytes; a product that does not fit in 32 bits is refused
// (bzip2 then reports BZ_MEM_ERROR) rather than wrapped.
void* BZAlloc(void*, int items, int size) {
    // Widened before multiplying: 65536 items of 65536 bytes give 4294967296, which is over
    // 2147483647 and yields null, where a 32-bit product would overflow.
    std::int64_t bytes = static_cast<std::int64_t>(items) * size;
    if (items < 0 || size < 0 || bytes > std::numeric_limits<std::int32_t>::max()) return nullptr;
    return std::malloc(static_cast<std::size_t>(bytes));
}

void BZFree(void*, void* block) { std::free(block); }

void* Grow(void* buffer, std::size_t size) {
    // realloc on null acts as malloc, so first allocations come through here too. Size 0 is asked
    // for as 1 byte, which keeps a null result meaning failure only.
    void* grown = std::realloc(buffer, size == 0 ? 1 : size);
    if (!grown) {
        std::free(buffer);
        throw vcl::EOutOfMemory("Out of memory");
    }
    return grown;
}

template <class E>
int Check(int code) {
    // bzip2 reports errors as negative codes; zero and positive ones are progress states that the
    // loops need back. E lets callers tell the two directions apart.
    if (code < 0) throw E("error " + std::to_string(code));
    return code;
}

}  // namespace

void BZCompressBuf(const void* InBuf, std::int32_t InBytes, void*& OutBuf, std::int32_t& OutBytes,
                   std::int32_t BlockSize100k) {
    OutBuf = nullptr;
    OutBytes = 0;
    if (InBytes < 0) throw EBZCompressionError("error " + std::to_string(BZ_PARAM_ERROR));
    // Input plus a tenth plus 12, rounded up to a multiple of 256: 1000 bytes give 1112, then
    // 1280. The sum is 64-bit because a large InBytes would overflow 32 bits.
    std::int64_t size = (static_cast<std::int64_t>(InBytes) + InBytes / 10 + 12 + 255) & ~static_cast<std::int64_t>(255);
    void* out = Grow(nullptr, static_cast<std::size_t>(size));
    std::memset(out, 0, static_cast<std::size_t>(size));
    bz_stream bs{};
    bs.bzalloc = BZAlloc;
    bs.bzfree = BZFree;
    bs.next_in = static_cast<char*>(const_cast<void*>(InBuf));
    bs.avail_in = static_cast<unsigned>(InBytes);
    bs.next_out = static_cast<char*>(out);
    bs.avail_out = static_cast<unsigned>(size);
    bool initialised = false;
    std::uint64_t total = 0;
    try {
        Check<EBZCompressionError>(BZ2_bzCompressInit(&bs, BlockSize100k, 0, 0));
        initialised = true;
        for (;;) {
            // All input is supplied up front, so the stream is finished from the first call; the
            // same action is repeated with more room until BZ_STREAM_END.
            int rc = Check<EBZCompressionError>(BZ2_bzCompress(&bs, BZ_FINISH));
            if (rc == BZ_STREAM_END) break;
            std::size_t used = static_cast<std::size_t>((static_cast<std::uint64_t>(bs.total_out_hi32) << 32) | bs.total_out_lo32);
            // OutBytes is 32-bit, so growth stops once used plus 256 would pass 2147483647.
            if (static_cast<std::int64_t>(used) + 256 > std::numeric_limits<std::int32_t>::max())
                throw EBZCompressionError("error " + std::to_string(BZ_OUTBUFF_FULL));
            size += 256;
            out = Grow(out, static_cast<std::size_t>(size));
            // realloc may have moved the block, so the write position is rebuilt from the new
            // base.
            bs.next_out = static_cast<char*>(out) + used;
            bs.avail_out = static_cast<unsigned>(size - static_cast<std::int64_t>(used));
        }
        total = (static_cast<std::uint64_t>(bs.total_out_hi32) << 32) | bs.total_out_lo32;
        // Cleared before ending the stream, so that an error from the call below does not make the
        // handler end it again.
        initialised = false;
        Check<EBZCompressionError>(BZ2_bzCompressEnd(&bs));
    } catch (...) {
        if (initialised) BZ2_bzCompressEnd(&bs);
        std::free(out);
        throw;
    }
    OutBuf = Grow(out, static_cast<std::size_t>(total));
    OutBytes = static_cast<std::int32_t>(total);
}

void BZDecompressBuf(const void* InBuf, std::int32_t InBytes, std::int32_t OutEstimate,
                     std::int32_t& OutBytes, void*& OutBuf, std::int32_t OutLimit) {
    OutBuf = nullptr;
    OutBytes = 0;
    // Empty input is refused here, although BZCompressBuf accepts it.
    if (InBytes <= 0 || OutEstimate < 0 || OutLimit < 0)
        throw EBZDecompressionError("error " + std::to_string(BZ_PARAM_ERROR));
    // Input length rounded up to a multiple of 256, such as 1000 to 1024; it also stands in as the
    // estimate when OutEstimate is 0.
    const std::int64_t inc = (static_cast<std::int64_t>(InBytes) + 255) & ~static_cast<std::int64_t>(255);
    const TDecompressBudget budget(OutEstimate != 0 ? OutEstimate : inc, inc, OutLimit);
    std::int64_t size = budget.First();
    void* out = Grow(nullptr, static_cast<std::size_t>(size));
    bz_stream bs{};
    bs.bzalloc = BZAlloc;
    bs.bzfree = BZFree;
    bs.next_in = static_cast<char*>(const_cast<void*>(InBuf));
    bs.avail_in = static_cast<unsigned>(InBytes);
    bs.next_out = static_cast<char*>(out);
    bs.avail_out = static_cast<unsigned>(size);
    // Once the buffer holds the whole limit, one spare byte outside it tells whether the
    // stream ends there or would give more.
    char probe = 0;
    bool probing = false;
    bool initialised = false;
    std::uint64_t total = 0;
    try {
        Check<EBZDecompressionError>(BZ2_bzDecompressInit(&bs, 0, 0));
        initialised = true;
        for (;;) {
            const unsigned inBefore = bs.avail_in;
            // total still holds the previous call's count here, which the no-progress test below
            // relies on.
            const std::uint64_t outBefore = total;
            int rc = Check<EBZDecompressionError>(BZ2_bzDecompress(&bs));
            total = (static_cast<std::uint64_t>(bs.total_out_hi32) << 32) | bs.total_out_lo32;
            // Tested before the end marker, so a stream that ends exactly with the extra byte is
            // refused too.
            if (probing && bs.avail_out == 0)  // a byte past the limit came out
                throw EBZDecompressionError("error " + std::to_string(BZ_OUTBUFF_FULL));
            if (rc == BZ_STREAM_END) break;
            if (total == 0) break;  // nothing came out at all: the caller sees an empty result
            // All input used and room left, yet no end marker: the stream is cut off.
            if (bs.avail_in == 0 && bs.avail_out != 0)
                throw EBZDecompressionError("error " + std::to_string(BZ_UNEXPECTED_EOF));
            if (bs.avail_out != 0) {
                // With room left, a call that neither took input nor gave output would repeat
                // forever, so it counts as bad data.
                if (bs.avail_in == inBefore && total == outBefore)
                    throw EBZDecompressionError("error " + std::to_string(BZ_DATA_ERROR));
                continue;
            }
            // Reached only with a full buffer. An unchanged size means no further growth; under a
            // limit the stream may still be complete with just its end marker unread, so decoding
            // goes on into the probe byte.
            const std::int64_t grown = budget.Next(size);
            if (grown == size) {
                if (!budget.Limited()) throw EBZDecompressionError("error " + std::to_string(BZ_OUTBUFF_FULL));
                probing = true;
                bs.next_out = &probe;
                bs.avail_out = 1;
                continue;
            }
            out = Grow(out, static_cast<std::size_t>(grown));
            size = grown;
            bs.next_out = static_cast<char*>(out) + total;
            bs.avail_out = static_cast<unsigned>(size - static_cast<std::int64_t>(total));
        }
        initialised = false;
        Check<EBZDecompressionError>(BZ2_bzDecompressEnd(&bs));
    } catch (...) {
        if (initialised) BZ2_bzDecompressEnd(&bs);
        std::free(out);
        throw;
    }
    // Trims to the exact length. An empty result still gives a non-null block that has to be
    // freed, with OutBytes 0.
    OutBuf = Grow(out, static_cast<std::size_t>(total));
    OutBytes = static_cast<std::int32_t>(total);
}
