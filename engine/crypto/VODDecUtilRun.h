// One coding run of a protection over a source read in pieces: the loop that stream,
// file and byte-string coding share, and the stream and file set-up that the protection
// base and the cipher's own stream and file coding share. Internal to the protection base
// and its descendants.
#pragma once

#include <string.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Streams.h"
#include "VODDecUtil.h"

namespace VODDecUtilRun {

// The size of the work buffer, and so of every piece.
constexpr int kPieceSize = 4096;

// CodeInit, then pieces of at most 4096 bytes: `read` (buffer, n) gives the bytes it
// delivered (0 ends the run early), CodeBuf codes them, and `write` (buffer, n) takes them
// back unless the action is paCalc; progress after each piece. At the end, also when an
// exception passes: progress (0, 0), the work buffer wiped and released, CodeDone.
template <typename Read, typename Write>
void CodePieces(TProtection& protection, int total, TPAction action, Read read, Write write) {
    protection.CodeInit(action);
    DoProgress(&protection, 0, total);
    std::vector<unsigned char> buffer(kPieceSize);
    auto finish = [&] {
        DoProgress(&protection, 0, 0);
        explicit_bzero(buffer.data(), buffer.size());
        protection.CodeDone(action);
    };
    try {
        int left = total;
        while (left > 0) {
            const int n = read(buffer.data(), std::min(left, kPieceSize));
            if (n <= 0) break;
            protection.CodeBuf(buffer.data(), n, action);
            if (action != paCalc) write(buffer.data(), n);
            left -= n;
            DoProgress(&protection, total - left, total);
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

// The size of the whole of `Source`, which is set to its start: what a negative coding
// size asks for. A stream over 2^31 - 1 bytes raises ERangeError before it is moved.
inline int WholeStreamSize(vcl::TStream* Source) {
    const std::int64_t size = Source->Size();
    if (size > INT32_MAX) throw vcl::ERangeError("Stream too large to be coded in one run");
    Source->SetPosition(0);
    return static_cast<int>(size);
}

// Opens the files of a file coding run and calls `code` (source, target, source size).
// `InPlace`: the source is opened for reading and writing and is the target. Otherwise it
// is opened for shared reading and, with `CreateDest`, `Dest` is created and is the
// target (without it the target is the source, which is then only read). A created
// destination is cut to what was written, also when an exception passes. A source over
// 2^31 - 1 bytes raises ERangeError before anything is coded; open errors pass to the
// caller.
template <typename Code>
void CodeFiles(const std::string& Source, const std::string& Dest, bool InPlace, bool CreateDest, Code code) {
    std::unique_ptr<vcl::TFileStream> source;
    std::unique_ptr<vcl::TFileStream> dest;
    if (InPlace) {
        source = std::make_unique<vcl::TFileStream>(Source, vcl::fmOpenReadWrite);
    } else {
        source = std::make_unique<vcl::TFileStream>(Source, vcl::fmOpenRead | vcl::fmShareDenyNone);
        if (CreateDest) dest = std::make_unique<vcl::TFileStream>(Dest, vcl::fmCreate);
    }
    const std::int64_t size = source->Size();
    if (size > INT32_MAX) throw vcl::ERangeError("File too large to be coded in one run");
    vcl::TStream* target = dest ? dest.get() : source.get();
    try {
        code(source.get(), target, static_cast<int>(size));
    } catch (...) {
        if (dest) dest->SetSize(dest->Position());
        throw;
    }
    if (dest) dest->SetSize(dest->Position());
}

}  // namespace VODDecUtilRun
