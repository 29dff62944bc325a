// libFuzzer entry point over the readers of stored bytes that sit below the storage engine:
// backup stream frames and buffer frames (decompression and decryption), the compressed
// BLOB stream over a hostile descriptor and chain, UU and XX text, and a random
// generator's saved state. Whatever the bytes, a reader must answer or raise its own
// exception: never crash, trip a sanitizer, allocate what a stored size claims (the run
// limits single allocations) or disagree with its own validity check.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzReaderInput.h"
#include "VODBlobStream.h"
#include "VODBlockFraming.h"
#include "VODDecUtil.h"
#include "VODExcept.h"
#include "VODMemory.h"
#include "VODRng.h"

namespace {

template <class T>
T Take(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

TACRCompressionAlgorithm AlgorithmOf(std::uint8_t options) {
    static constexpr TACRCompressionAlgorithm algorithms[] = {acaNone, acaZLIB, acaBZIP, acaNone};
    return algorithms[options & 3];
}

TACRCryptoInfo CryptoOf(std::uint8_t options) {
    TACRCryptoInfo info;
    if (options & 0x80) {
        info.Password = kFuzzPassword;
        info.CryptoAlgorithm = craRijndael_256;
        info.CryptoMode = acmCTS;
    }
    return info;
}

void Touch(const void* p, std::int64_t n) {
    volatile std::uint8_t sum = 0;
    for (std::int64_t i = 0; i < n; ++i) sum = static_cast<std::uint8_t>(sum + static_cast<const std::uint8_t*>(p)[i]);
}

void StreamFrame(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return;
    const std::uint8_t options = data[0];
    const std::int32_t blockSize =
        static_cast<std::int32_t>((data[1] | (data[2] << 8) | (data[3] << 16)) % kFuzzMaxFrameBlock) + 1;
    TACRMemoryStream source, dest;
    if (size > 4) source.Write(data + 4, static_cast<std::int32_t>(size - 4));
    source.SetPosition(0);
    try {
        DecompressAndDecryptStream(CryptoOf(options), AlgorithmOf(options), 6, blockSize, source, dest, nullptr);
    } catch (const vcl::Exception&) {
        return;
    }
    // Compressed blocks are at most a block each; the other frames are as long as the source.
    if (AlgorithmOf(options) == acaNone && dest.Size() != source.Size()) std::abort();
    Touch(dest.Memory(), dest.Size());
}

void BufferFrame(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return;
    const std::uint8_t options = data[0];
    auto length = static_cast<std::int32_t>(size - 1);
    void* frame = MemoryManager.GetMem(length);
    std::memcpy(frame, data + 1, static_cast<std::size_t>(length));
    // The reader releases a frame it refuses (and nils it), keeps one it cannot read, or
    // replaces it by the plain data; whatever is left is released here.
    try {
        const bool ok = DecompressAndDecryptBuffer(CryptoOf(options), AlgorithmOf(options), 6, frame, length);
        if (ok && frame != nullptr) Touch(frame, length);
        if (ok && (length < 0 || (frame == nullptr) != (length == 0))) std::abort();
    } catch (const vcl::Exception&) {
    }
    if (frame != nullptr) MemoryManager.FreeAndNilMem(frame);
}

void BlobStream(const std::uint8_t* data, std::size_t size) {
    if (size < kBlobDescriptorSize) return;
    TACRBLOBDescriptor descriptor{};
    descriptor.BlockSize = Take<std::int32_t>(data);
    descriptor.NumBlocks = Take<std::int64_t>(data + 4);
    descriptor.UncompressedSize = Take<std::int64_t>(data + 12);
    descriptor.StartPosition = Take<std::int64_t>(data + 20);
    descriptor.CompressionAlgorithm = AlgorithmOf(data[28]);
    descriptor.CompressionMode = static_cast<std::uint8_t>(data[29] % 10);
    const bool lenient = data[30] & 1;
    const bool createNew = data[30] & 2;
    vcl::TMemoryStream underlying;
    if (size > kBlobDescriptorSize)
        underlying.Write(data + kBlobDescriptorSize, static_cast<std::int32_t>(size - kBlobDescriptorSize));
    const std::int64_t stored = underlying.Size();
    try {
        TACRCompressedBLOBStream stream(underlying, descriptor, createNew, lenient);
        const std::int64_t valueSize = stream.Size();
        if (descriptor.CompressionAlgorithm == acaNone && !createNew && valueSize > stored) std::abort();
        if (descriptor.CompressionAlgorithm != acaNone &&
            stream.Descriptor().NumBlocks != stream.Headers().ItemCount())
            std::abort();
        // Reads at the start and near the end, as a cursor would fetch a value.
        std::vector<std::uint8_t> buffer(65536);
        for (std::int64_t at : {std::int64_t{0}, valueSize - 100}) {
            stream.Seek(at, vcl::soBeginning);
            const std::int32_t got = stream.Read(buffer.data(), static_cast<std::int32_t>(buffer.size()));
            if (got < 0 || got > static_cast<std::int32_t>(buffer.size())) std::abort();
        }
        // An append and a cut, as an edit would make them; only for values of sane size.
        if (valueSize < (std::int64_t{8} << 20)) {
            stream.Seek(std::int64_t{0}, vcl::soEnd);
            stream.Write("abc", 3);
            stream.SetSize(stream.Size() / 2);
            if (stream.Size() > valueSize + 3) std::abort();
        }
    } catch (const vcl::Exception&) {
    }
}

void UUXXText(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return;
    const TStringFormat_UU& format = (data[0] & 1) ? TStringFormat_XX::Class : TStringFormat_UU::Class;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const int len = static_cast<int>(text.size());
    const bool valid = format.IsValid(text.data(), len, true);
    std::string bytes;
    bool read = true;
    try {
        bytes = format.ToStr(text.data(), len);
    } catch (const EStringFormat&) {
        read = false;
    }
    // The check and the reader follow one rule.
    if (valid != read) std::abort();
    if (!read || bytes.empty()) return;
    // What was read writes as text that reads back to the same bytes.
    const std::string again = format.StrTo(bytes.data(), static_cast<int>(bytes.size()));
    if (!format.IsValid(again.data(), static_cast<int>(again.size()), true)) std::abort();
    if (format.ToStr(again.data(), static_cast<int>(again.size())) != bytes) std::abort();
}

void RandomState(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return;
    TRandom plain("fuzz", 32, false, nullptr);
    TRandom_LFSR lfsr("fuzz", 128, false, nullptr);
    TRandom& generator = (data[0] & 1) ? static_cast<TRandom&>(lfsr) : plain;
    vcl::TMemoryStream stream;
    if (size > 1) stream.Write(data + 1, static_cast<std::int32_t>(size - 1));
    stream.SetPosition(0);
    try {
        generator.LoadFromStream(stream);
    } catch (const ERandom&) {
    } catch (const vcl::EAbort&) {
    }
    // The state text alone, as SetState takes it.
    try {
        generator.SetState(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    } catch (const ERandom&) {
    }
    std::uint8_t drawn[16];
    generator.Buffer(drawn, sizeof drawn);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // A copy of exactly the input's length, so reads past it are caught.
    const std::vector<std::uint8_t> input(data + 1, data + size);
    switch (static_cast<TFuzzReader>(data[0] % kFuzzReaders)) {
        case TFuzzReader::StreamFrame: StreamFrame(input.data(), input.size()); break;
        case TFuzzReader::BufferFrame: BufferFrame(input.data(), input.size()); break;
        case TFuzzReader::BlobStream: BlobStream(input.data(), input.size()); break;
        case TFuzzReader::UUXXText: UUXXText(input.data(), input.size()); break;
        case TFuzzReader::RandomState: RandomState(input.data(), input.size()); break;
    }
    return 0;
}
