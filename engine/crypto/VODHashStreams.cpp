// Hashing of streams and files.
#include <string.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Streams.h"
#include "VODHash.h"

// Runs a stream through a freshly created hash in pieces of at most 4096 bytes, reporting progress
// after each piece, and returns the digest as text in the requested format; files take the same
// path through a stream opened for reading.
std::string THashClassInfo::CalcStream(vcl::TStream* Stream, int StreamSize, TProtection* Protection,
                                       int Format) const {
    constexpr int kPieceSize = 4096;
    std::unique_ptr<THash> hash(Create(Protection));
    hash->Init();
    // A null stream hashes as the empty message, and the zero also keeps the negative-size branch
    // from touching it.
    if (!Stream) StreamSize = 0;
    // A negative size means the whole stream from its start; otherwise reading begins at the
    // current position.
    if (StreamSize < 0) {
        Stream->SetPosition(0);
        const std::int64_t size = Stream->Size();
        if (size > INT32_MAX) throw vcl::ERangeError("Stream too large to be hashed in one run");
        StreamSize = static_cast<int>(size);
    }
    std::vector<std::uint8_t> buffer(kPieceSize);
    const int total = StreamSize;
    DoProgress(hash.get(), 0, total);
    try {
        int left = total;
        while (left > 0) {
            const int n = Stream->Read(buffer.data(), std::min(left, kPieceSize));
            // A stream that ends early is no error: the digest then covers just the bytes read.
            if (n <= 0) break;
            hash->Calc(buffer.data(), n);
            left -= n;
            // With full reads, 10000 bytes report 4096, 8192, then 10000.
            DoProgress(hash.get(), total - left, total);
        }
    } catch (...) {
        DoProgress(hash.get(), 0, 0);
        explicit_bzero(buffer.data(), buffer.size());
        throw;
    }
    DoProgress(hash.get(), 0, 0);
    explicit_bzero(buffer.data(), buffer.size());
    // Done pads and closes the message, so it must come before the digest is read.
    hash->Done();
    return hash->DigestStr(Format);
}

std::string THashClassInfo::CalcFile(const std::string& FileName, TProtection* Protection, int Format) const {
    vcl::TFileStream file(FileName, vcl::fmOpenRead | vcl::fmShareDenyNone);
    return CalcStream(&file, -1, Protection, Format);
}
