/*
 * Routes a buffer to the zlib, bzip2 or PPM coder and turns their different ways of failing into
 * one boolean. The zlib and bzip2 wrappers raise, which the catch-all blocks absorb, while the PPM
 * coder mostly returns 0, which the final OutSize > 0 test catches. The enum value of the
 * algorithm also indexes the name table, which serves lookups in both directions.
 */
#include "VODCompression.h"

#include <cstdlib>
#include <limits>

#include "ACRBZip2D.h"
#include "VODPPM.h"
#include "VODZlib.h"

// Order must match TACRCompressionAlgorithm, since lookups cast between index and enum value.
const std::array<const char*, 4> VODCompressionAlgorithmNames = {"NONE", "ZLIB", "BZIP", "PPM"};
const std::array<std::uint8_t, 10> PPM_MO = {0, 2, 3, 4, 5, 7, 8, 10, 13, 16};
// The last entry is also the memory ceiling when decompressing; lowering it makes streams packed
// with more memory unreadable.
const std::array<std::uint8_t, 10> PPM_SA = {0, 2, 3, 7, 16, 30, 30, 45, 100, 100};

bool VODInternalCompressBuffer(TACRCompressionAlgorithm Algorithm, std::uint8_t Mode, const void* InBuf,
                               std::int32_t InSize, void*& OutBuf, std::int32_t& OutSize) {
    OutSize = 0;
    OutBuf = nullptr;
    if (Algorithm == acaNone || InSize <= 0 || !InBuf) return false;
    try {
        switch (Algorithm) {
            case acaZLIB:
                ZLIBCompressBuf(InBuf, InSize, OutBuf, OutSize, Mode);
                break;
            case acaBZIP:
                BZCompressBuf(InBuf, InSize, OutBuf, OutSize, Mode);
                break;
            case acaPPM: {
                // The coder fails the call rather than write past this bound.
                std::int64_t capacity = static_cast<std::int64_t>(InSize) + InSize / 20 + 50;
                // Computed in 64 bits because the margin can pass the 32-bit range; 1000 input
                // bytes give 1000 + 50 + 50 = 1100.
                if (capacity > std::numeric_limits<std::int32_t>::max()) return false;
                OutBuf = std::calloc(static_cast<std::size_t>(capacity), 1);
                if (!OutBuf) return false;
                // Keeps Mode inside the PPM tables. The buffer is already allocated here, so the
                // caller must free it despite the false answer.
                if (Mode < 1 || Mode > 9) return false;
                OutSize = PPMCompressBuffer(InBuf, InSize, OutBuf, static_cast<std::int32_t>(capacity), PPM_MO[Mode],
                                            PPM_SA[Mode]);
                break;
            }
            default:
                return false;
        }
    } catch (...) {
        return false;
    }
    return OutSize > 0;
}

bool VODInternalDecompressBuffer(TACRCompressionAlgorithm Algorithm, const void* InBuf, std::int32_t InSize,
                                 std::int32_t& OutSize, void*& OutBuf) {
    OutBuf = nullptr;
    if (Algorithm == acaNone || InSize <= 0 || !InBuf || OutSize < 0) {
        OutSize = 0;
        return false;
    }
    try {
        switch (Algorithm) {
            // The expected size is also the limit: output past it fails the call at once,
            // and no buffer grows beyond it.
            case acaZLIB:
                ZLIBDecompressBuf(InBuf, InSize, OutSize, OutSize, OutBuf, OutSize);
                break;
            case acaBZIP:
                // OutSize goes in by value as estimate and limit and by reference as result, so
                // writing the result cannot change the limit.
                BZDecompressBuf(InBuf, InSize, OutSize, OutSize, OutBuf, OutSize);
                break;
            case acaPPM: {
                // The modes never give the model more memory than the last row of PPM_SA; a
                // header asking for more (up to 256 MB) is damage, refused before the model's
                // heap is taken.
                const auto* in = static_cast<const std::uint8_t*>(InBuf);
                // Memory size minus one sits in bits 4 to 11 of the little-endian header: bytes 3F
                // 66 give 0x63 = 99, so 100 MB, which passes.
                if (InSize >= 2 && ((in[0] >> 4) | ((in[1] & 0x0F) << 4)) + 1 > PPM_SA[9]) {
                    OutSize = 0;
                    return false;
                }
                const std::int32_t expected = OutSize;
                // Here an expected size of 0 is a real limit of no output, so the call fails.
                OutSize = PPMDecompressToHeap(InBuf, InSize, expected, OutBuf);
                break;
            }
            default:
                OutSize = 0;
                return false;
        }
    } catch (...) {
        OutSize = 0;
        return false;
    }
    return OutSize > 0;
}

TACRCompressionAlgorithm GetCompressionAlgorithm(const std::string& Name) {
    std::string upper = Name;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (std::size_t i = 0; i < VODCompressionAlgorithmNames.size(); ++i)
        if (upper == VODCompressionAlgorithmNames[i]) return static_cast<TACRCompressionAlgorithm>(i);
    // An unknown name and "NONE" give the same answer, so callers cannot tell them apart.
    return acaNone;
}

std::string GetCompressionAlgorithmSQLName(TACRCompressionAlgorithm Algorithm) {
    // The enum's byte can hold values beyond the table, which must not index it.
    if (Algorithm > acaPPM) return "";
    return VODCompressionAlgorithmNames[Algorithm];
}
