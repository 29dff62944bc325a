// Stream and file coding of a protection.
#include "Files.h"
#include "Streams.h"
#include "VODDecUtil.h"
#include "VODDecUtilRun.h"

void TProtection::CodeStream(vcl::TStream* Source, vcl::TStream* Dest, int DataSize, TPAction Action) {
    if (!Source) return;
    if (!Dest) Dest = Source;
    if (DataSize < 0) DataSize = VODDecUtilRun::WholeStreamSize(Source);
    // Each stream is put back to its own position before each access, so that Source and
    // Dest may be one stream coded in place.
    std::int64_t sourceAt = Source->Position();
    std::int64_t destAt = Dest->Position();
    VODDecUtilRun::CodePieces(
        *this, DataSize, Action,
        [&](void* buffer, int count) {
            if (Action != paCalc) Source->SetPosition(sourceAt);
            const int got = Source->Read(buffer, count);
            sourceAt += got;
            return got;
        },
        [&](const void* buffer, int count) {
            Dest->SetPosition(destAt);
            Dest->WriteBuffer(buffer, count);
            destAt += count;
        });
}

void TProtection::CodeFile(const std::string& Source, const std::string& Dest, TPAction Action) {
    // Two files unless both names reach the same file; a blank destination codes in place
    // (except for paCalc, which only reads).
    const bool sameFile = os::SameFile(os::Utf8FileName(Source), os::Utf8FileName(Dest));
    const bool twoFiles = !sameFile && (!vcl::Trim(Dest).empty() || Action == paCalc);
    VODDecUtilRun::CodeFiles(Source, Dest, !twoFiles, Action != paCalc,
                             [&](vcl::TStream* source, vcl::TStream* target, int size) {
                                 CodeStream(source, target, size, Action);
                             });
}
