// Writes the reader fuzzer's starting corpus into the folder given: valid stored bytes for
// every reader (framed streams and buffers of each algorithm with and without encryption,
// BLOB chains, UU and XX text, saved generator states), so the fuzzer starts past the
// readers' first checks.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzReaderInput.h"
#include "VODBlobStream.h"
#include "VODBlockFraming.h"
#include "VODDecUtil.h"
#include "VODMemory.h"
#include "VODRng.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Sample(std::size_t n) {
    const std::string text = "EDDF 25C DCT TABUM Y163 RUDUS FL090, QNH 1013, wind 240 at 12 knots. ";
    Bytes out(n);
    std::uint32_t x = 2026;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = (x >> 28) == 0 ? static_cast<std::uint8_t>(x >> 16) : static_cast<std::uint8_t>(text[i % text.size()]);
    }
    return out;
}

TACRCryptoInfo Crypto(bool aes) {
    TACRCryptoInfo info;
    if (aes) {
        info.Password = kFuzzPassword;
        info.CryptoAlgorithm = craRijndael_256;
        info.CryptoMode = acmCTS;
    }
    return info;
}

std::uint8_t Options(TACRCompressionAlgorithm algorithm, bool aes) {
    return static_cast<std::uint8_t>((algorithm == acaZLIB ? 1 : algorithm == acaBZIP ? 2 : 0) | (aes ? 0x80 : 0));
}

template <class T>
void Put(Bytes& out, T v) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof v);
}

class TSeedWriter {
public:
    explicit TSeedWriter(std::string folder) : folder_(std::move(folder)) {}
    bool Write(TFuzzReader reader, const Bytes& payload) {
        const std::string path = folder_ + "/seed" + std::to_string(written_++);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        const auto head = static_cast<std::uint8_t>(reader);
        bool ok = std::fwrite(&head, 1, 1, f) == 1 && std::fwrite(payload.data(), 1, payload.size(), f) == payload.size();
        ok = std::fclose(f) == 0 && ok;
        if (!ok) std::fprintf(stderr, "fuzz_reader_seeds: could not write %s\n", path.c_str());
        return ok;
    }

private:
    std::string folder_;
    int written_ = 0;
};

Bytes Content(vcl::TMemoryStream& s) { return Bytes(s.Memory(), s.Memory() + s.Size()); }
Bytes Content(TACRMemoryStream& s) {
    const auto* p = static_cast<const std::uint8_t*>(s.Memory());
    return Bytes(p, p + s.Size());
}

bool WriteFrames(TSeedWriter& out) {
    const Bytes source = Sample(3000);
    const std::int32_t block = 1000;
    for (TACRCompressionAlgorithm algorithm : {acaNone, acaZLIB, acaBZIP})
        for (bool aes : {false, true}) {
            if (algorithm == acaNone && !aes) continue;
            TACRMemoryStream in, framed;
            in.Write(source.data(), static_cast<std::int32_t>(source.size()));
            in.SetPosition(0);
            CompressAndEncryptStream(Crypto(aes), algorithm, 6, block, in, framed, nullptr);
            Bytes stream = {Options(algorithm, aes), static_cast<std::uint8_t>(block - 1),
                            static_cast<std::uint8_t>((block - 1) >> 8), 0};
            const Bytes body = Content(framed);
            stream.insert(stream.end(), body.begin(), body.end());
            if (!out.Write(TFuzzReader::StreamFrame, stream)) return false;

            Bytes plain = source;
            void* frame = nullptr;
            std::int32_t length = 0;
            CompressAndEncryptBuffer(Crypto(aes), algorithm, 6, plain.data(), 1200, frame, length);
            Bytes buffer = {Options(algorithm, aes)};
            buffer.insert(buffer.end(), static_cast<std::uint8_t*>(frame), static_cast<std::uint8_t*>(frame) + length);
            MemoryManager.FreeAndNilMem(frame);
            if (!out.Write(TFuzzReader::BufferFrame, buffer)) return false;
        }
    return true;
}

bool WriteBlobs(TSeedWriter& out) {
    const Bytes value = Sample(2500);
    for (TACRCompressionAlgorithm algorithm : {acaNone, acaZLIB, acaBZIP}) {
        vcl::TMemoryStream underlying;
        underlying.Write("HEAD", 4);
        const TACRBLOBDescriptor fresh{1024, 0, 0, 4, algorithm, 1};
        TACRCompressedBLOBStream stream(underlying, fresh, true, false);
        stream.Write(value.data(), static_cast<std::int32_t>(value.size()));
        const TACRBLOBDescriptor& d = stream.Descriptor();
        for (std::uint8_t flags : {0, 1}) {
            Bytes blob;
            Put(blob, d.BlockSize);
            Put(blob, d.NumBlocks);
            Put(blob, d.UncompressedSize);
            Put(blob, d.StartPosition);
            blob.push_back(Options(algorithm, false));
            blob.push_back(d.CompressionMode);
            blob.push_back(flags);
            const Bytes body = Content(underlying);
            blob.insert(blob.end(), body.begin(), body.end());
            if (!out.Write(TFuzzReader::BlobStream, blob)) return false;
        }
    }
    return true;
}

bool WriteTexts(TSeedWriter& out) {
    for (int format : {fmtUU, fmtXX})
        for (std::size_t n : {1u, 2u, 3u, 45u, 100u}) {
            const Bytes data = Sample(n);
            const std::string text = StrToFormat(data.data(), static_cast<int>(n), format);
            Bytes seed = {static_cast<std::uint8_t>(format == fmtXX ? 1 : 0)};
            seed.insert(seed.end(), text.begin(), text.end());
            if (!out.Write(TFuzzReader::UUXXText, seed)) return false;
        }
    return true;
}

bool WriteStates(TSeedWriter& out) {
    TRandom plain("seed", 32, false, nullptr);
    TRandom_LFSR lfsr("seed", 128, false, nullptr);
    for (int kind = 0; kind < 2; ++kind) {
        TRandom& generator = kind ? static_cast<TRandom&>(lfsr) : plain;
        vcl::TMemoryStream saved;
        generator.SaveToStream(saved);
        Bytes seed = {static_cast<std::uint8_t>(kind)};
        const Bytes body = Content(saved);
        seed.insert(seed.end(), body.begin(), body.end());
        if (!out.Write(TFuzzReader::RandomState, seed)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_reader_seeds <folder>\n");
        return 2;
    }
    TSeedWriter out(argv[1]);
    return WriteFrames(out) && WriteBlobs(out) && WriteTexts(out) && WriteStates(out) ? 0 : 1;
}
