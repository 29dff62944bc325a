// Stream and file coding of a cipher: pieces of 4096 bytes through one work buffer, coded
// in place, with each stream put back to its own position before each access so that
// source and destination may be one stream.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <cstring>

#include "Files.h"
#include "Streams.h"
#include "VODCipher.h"
#include "VODDecUtilRun.h"

void TCipher::CodeStreamChunks(vcl::TStream* Source, vcl::TStream* Dest, int DataSize, bool Encoding) {
    if (!Source) return;
    if (!Dest) Dest = Source;
    const bool mac = IsMACMode(Mode);
    const bool encode = mac || Encoding;
    if (DataSize < 0) DataSize = VODDecUtilRun::WholeStreamSize(Source);
    // cmECB has no chaining, so pieces of whole blocks give the same bytes as one call; a
    // length that is not a whole number of blocks is refused before anything is written.
    int piece = VODDecUtilRun::kPieceSize;
    if (Mode == cmECB && bufSize_ > 0) {
        CheckInitialized();
        CheckWholeBlocks(DataSize);
        piece -= piece % bufSize_;
    }

    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(piece));
    auto finish = [&] {
        DoProgress(this, 0, 0);
        explicit_bzero(buffer.data(), buffer.size());
    };
    DoProgress(this, 0, DataSize);
    try {
        std::int64_t sourceAt = Source->Position();
        std::int64_t destAt = Dest->Position();
        int left = DataSize;
        while (left > 0) {
            if (!mac) Source->SetPosition(sourceAt);
            const int n = Source->Read(buffer.data(), std::min(left, piece));
            if (n <= 0) break;
            sourceAt += n;
            if (encode)
                EncodeBuffer(buffer.data(), buffer.data(), n);
            else
                DecodeBuffer(buffer.data(), buffer.data(), n);
            if (!mac) {
                Dest->SetPosition(destAt);
                Dest->WriteBuffer(buffer.data(), n);
                destAt += n;
            }
            left -= n;
            DoProgress(this, DataSize - left, DataSize);
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TCipher::EncodeStream(vcl::TStream* Source, vcl::TStream* Dest, int DataSize) {
    CodeStreamChunks(Source, Dest, DataSize, true);
}

void TCipher::DecodeStream(vcl::TStream* Source, vcl::TStream* Dest, int DataSize) {
    CodeStreamChunks(Source, Dest, DataSize, false);
}

void TCipher::CodeFileBy(const std::string& Source, const std::string& Dest, bool Encoding) {
    // Two files unless both names reach the same file or the destination is blank; a MAC
    // only reads the source.
    const bool mac = IsMACMode(Mode);
    const bool twoFiles =
        !mac && !vcl::Trim(Dest).empty() && !os::SameFile(os::Utf8FileName(Source), os::Utf8FileName(Dest));
    VODDecUtilRun::CodeFiles(Source, Dest, !mac && !twoFiles, twoFiles,
                             [&](vcl::TStream* source, vcl::TStream* target, int size) {
                                 CodeStreamChunks(source, target, size, Encoding);
                             });
}

void TCipher::EncodeFile(const std::string& Source, const std::string& Dest) { CodeFileBy(Source, Dest, true); }

void TCipher::DecodeFile(const std::string& Source, const std::string& Dest) { CodeFileBy(Source, Dest, false); }
