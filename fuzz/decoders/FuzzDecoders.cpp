// libFuzzer entry point over the block decompression of the engine: every algorithm through
// VODInternalDecompressBuffer, and the PPM decoder directly. Whatever the bytes, a decoder
// must answer without a crash, a sanitizer report or a write past the buffer it was given.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzInput.h"
#include "VODCompression.h"
#include "VODPPM.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kFuzzHeaderSize) return 0;
    auto decoder = static_cast<TFuzzDecoder>(data[0] % kFuzzDecoders);
    std::int32_t expected = data[1] | ((data[2] & 0x1F) << 8);  // up to 8 KB keeps each run short
    // A copy of exactly the stream's length, so reads past it are caught.
    std::vector<std::uint8_t> stream(data + kFuzzHeaderSize, data + size);
    auto streamSize = static_cast<std::int32_t>(stream.size());
    // The PPM word's heap size (bits 4-11) is cut to 1 or 2 MB: zeroing a heap of up to 256 MB
    // for every input would leave the fuzzer little time for the model itself, whose code
    // does not depend on the heap's size.
    if (decoder != TFuzzDecoder::Zlib && decoder != TFuzzDecoder::Bzip2 && stream.size() >= 2) {
        stream[0] &= 0x1F;
        stream[1] &= 0xF0;
    }

    if (decoder == TFuzzDecoder::PPMCoder) {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(expected));
        std::int32_t n = PPMDecompressBuffer(stream.data(), streamSize, out.data(), expected);
        if (n < 0 || n > expected) std::abort();
        return 0;
    }

    static constexpr TACRCompressionAlgorithm algorithms[] = {acaZLIB, acaBZIP, acaPPM};
    TACRCompressionAlgorithm algorithm = algorithms[static_cast<int>(decoder)];
    void* out = nullptr;
    std::int32_t outSize = expected;
    bool ok = VODInternalDecompressBuffer(algorithm, stream.data(), streamSize, outSize, out);
    if (ok != (outSize > 0)) std::abort();
    // An expected size is a limit for every algorithm (0 lets zlib and bzip2 choose).
    if (expected > 0 && outSize > expected) std::abort();
    if (ok) {
        // Touch every byte reported, so a size larger than the buffer shows.
        volatile std::uint8_t sum = 0;
        for (std::int32_t i = 0; i < outSize; ++i) sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t*>(out)[i]);
    }
    std::free(out);
    return 0;
}
