/*
 * Turns plain bytes into compressed, encrypted or combined frames and back, either for one buffer
 * held in memory or piece by piece between two streams. The text pair is built on the buffer pair:
 * it encrypts a memory stream's bytes as one buffer and passes the frame through Base64. Both
 * directions must be given the same algorithms and crypto parameters, because frames record
 * neither. Two memory sources meet here, the engine allocator and the C heap, and small holder
 * types release each block the way it was obtained, also when an exception passes through.
 */
#include "VODBlockFraming.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "VODConst.h"
#include "VODDecUtil.h"
#include "VODExcept.h"
#include "VODMemory.h"

// Read afresh on each text call, so a change takes effect with the next one; text made under the
// earlier phrase then needs that phrase put back to be decrypted.
std::string VODStreamToTextPassPhrase = VODBuiltInStreamToTextPassPhrase;

namespace {

// Copied with memcpy because a length field can stand at any byte address, where a direct 32-bit
// load might be misaligned. The bytes are taken in the machine's own order.
std::int32_t GetInt32(const void* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void PutInt32(void* p, std::int32_t v) { std::memcpy(p, &v, 4); }
void PutUInt32(void* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

std::uint32_t GetUInt32(const void* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A block of the engine allocator, released (and so wiped once a database is open) when the
// holder goes.
struct TEngineBlock {
    // Open to callers so that a function taking void*& can free or replace the block in place;
    // whatever pointer stands here at the end is what the destructor frees.
    void* p = nullptr;
    TEngineBlock() = default;
    explicit TEngineBlock(std::int64_t size) : p(MemoryManager.GetMem(size)) {}
    TEngineBlock(const TEngineBlock&) = delete;
    TEngineBlock& operator=(const TEngineBlock&) = delete;
    ~TEngineBlock() {
        if (p != nullptr) MemoryManager.FreeAndNilMem(p);
    }
    std::uint8_t* bytes() const { return static_cast<std::uint8_t*>(p); }
    // Hands ownership to the caller. Clearing p first keeps the destructor from freeing the block
    // that was just given away.
    void* release() {
        void* out = p;
        p = nullptr;
        return out;
    }
};

// What the compression dispatch hands out: heap memory.
struct THeapBlock {
    // Filled by the compression dispatch through a reference. It must go back through free, not
    // the engine allocator, which is why results meant for callers are copied into a TEngineBlock.
    void* p = nullptr;
    THeapBlock() = default;
    THeapBlock(const THeapBlock&) = delete;
    THeapBlock& operator=(const THeapBlock&) = delete;
    ~THeapBlock() { std::free(p); }
    std::uint8_t* bytes() const { return static_cast<std::uint8_t*>(p); }
};

// Decompresses Size bytes into a new engine block that must come out exactly Expected
// bytes long; none when it does not.
void* DecompressExactly(TACRCompressionAlgorithm Algorithm, const void* In, std::int32_t Size,
                        std::int32_t Expected) {
    if (Expected <= 0 || Size <= 0) return nullptr;
    THeapBlock out;
    // Works both ways: it goes in as the length allowed and comes back as the length produced, so
    // it has to be compared with Expected afterwards.
    std::int32_t produced = Expected;
    if (!VODInternalDecompressBuffer(Algorithm, In, Size, produced, out.p) || produced != Expected) return nullptr;
    TEngineBlock plain(produced);
    std::memcpy(plain.p, out.p, static_cast<std::size_t>(produced));
    return plain.release();
}

// The progress handler of a coding run, with the run's own abort flag.
class TProgress {
public:
    TProgress(const TACRProgressEvent& Event, TACRStream& Sender) : event_(Event), sender_(Sender) {}
    void Report(double PercentDone) {
        if (event_) event_(&sender_, PercentDone, abort_);
    }
    // The loops call this only after reading from a source with bytes left, so Size is above 0 and
    // the division is defined. With 50 of 200 bytes read it reports 25.
    void ReportPosition() { Report(static_cast<double>(sender_.Position()) / static_cast<double>(sender_.Size()) * 100.0); }
    bool Aborted() const { return abort_; }
    // The handler can still abort during the final report of 100, so the flag is read again after
    // it; the result is then false although all data has been written.
    bool Finish() {
        if (!abort_) Report(100);
        return !abort_;
    }

private:
    const TACRProgressEvent& event_;
    TACRStream& sender_;
    bool abort_ = false;
};

// The buffer for the pieces of a stream: no larger than the rest of Source, which is all a
// piece can hold, so a block size taken from a damaged header allocates nothing beyond the
// data itself.
std::int64_t PieceBufferSize(std::int32_t BlockSize, TACRStream& Source) {
    // The lower bound of 1 gives an empty source a valid allocation. With BlockSize 102400 and 300
    // bytes left the result is 300. Later pieces fit too, since the rest only shrinks as the
    // source is read.
    return std::max<std::int64_t>(1, std::min<std::int64_t>(BlockSize, Source.Size() - Source.Position()));
}

// Both text directions take their parameters from here, which keeps them matched; changing a value
// makes existing text unreadable.
TACRCryptoInfo TextCryptoInfo() {
    TACRCryptoInfo info;
    info.Password = VODStreamToTextPassPhrase;
    info.CryptoAlgorithm = craRijndael_256;
    info.CryptoMode = acmCTS;
    info.UseInitVector = false;
    return info;
}

}  // namespace

bool CompressAndEncryptBuffer(const TACRCryptoInfo& Info, TACRCompressionAlgorithm Algorithm, std::uint8_t Level,
                              void* InBuffer, std::int32_t InLength, void*& OutBuffer, std::int32_t& OutLength) {
    const bool compress = Algorithm != acaNone;
    const bool encrypt = Info.CryptoAlgorithm != craNone;
    if ((!compress && !encrypt) || InLength <= 0 || InBuffer == nullptr) {
        // The output aliases the input here, so a caller must compare the two pointers before
        // freeing both.
        OutBuffer = InBuffer;
        OutLength = InLength;
        return true;
    }
    OutBuffer = nullptr;
    OutLength = 0;
    if (compress) {
        THeapBlock compressed;
        std::int32_t size = 0;
        if (!VODInternalCompressBuffer(Algorithm, Level, InBuffer, InLength, compressed.p, size)) return false;
        const std::int32_t header = encrypt ? 8 : 4;
        TEngineBlock frame(static_cast<std::int64_t>(size) + header);
        // The plain length stands directly before the compressed data: at offset 4 when a CRC
        // leads the frame, at 0 otherwise.
        PutInt32(frame.bytes() + header - 4, InLength);
        std::memcpy(frame.bytes() + header, compressed.p, static_cast<std::size_t>(size));
        if (encrypt) {
            // The CRC has to be taken first, because encryption overwrites the same bytes. For
            // 1000 bytes compressed to 300, the CRC covers 304 bytes (length and data), those 304
            // are encrypted, and the frame is 308 long.
            PutUInt32(frame.bytes(), VODCountCRC(0, frame.bytes() + 4, size + 4));
            VODEncryptBuffer(Info, frame.bytes() + 4, size + 4);
        }
        OutLength = size + header;
        OutBuffer = frame.release();
        return true;
    }
    TEngineBlock frame(static_cast<std::int64_t>(InLength) + 4);
    PutUInt32(frame.bytes(), VODCountCRC(0, InBuffer, InLength));
    std::memcpy(frame.bytes() + 4, InBuffer, static_cast<std::size_t>(InLength));
    VODEncryptBuffer(Info, frame.bytes() + 4, InLength);
    OutLength = InLength + 4;
    OutBuffer = frame.release();
    return true;
}

bool DecompressAndDecryptBuffer(const TACRCryptoInfo& Info, TACRCompressionAlgorithm Algorithm, std::uint8_t,
                                void*& Buffer, std::int32_t& Length) {
    if (Length <= 0 || Buffer == nullptr) {
        Buffer = nullptr;
        Length = 0;
        return true;
    }
    const bool compress = Algorithm != acaNone;
    const bool encrypt = Info.CryptoAlgorithm != craNone;
    if (!compress && !encrypt) return true;

    if (compress && encrypt) {
        // Eight bytes are only the CRC and the length; a usable frame has at least one compressed
        // byte more.
        if (Length <= 8) return false;
        const std::uint32_t storedCRC = GetUInt32(Buffer);
        const std::int32_t size = Length - 4;
        TEngineBlock copy(size);
        std::memcpy(copy.p, static_cast<std::uint8_t*>(Buffer) + 4, static_cast<std::size_t>(size));
        // The caller's frame goes before decryption, so a later failure or crypto error leaves the
        // caller with no buffer and length 0. The CRC was saved above for this reason.
        MemoryManager.FreeAndNilMem(Buffer);
        Length = 0;
        VODDecryptBuffer(Info, copy.p, size);
        if (VODCountCRC(0, copy.p, size) != storedCRC) return false;
        // The stored length is used only after the CRC has matched. A 308-byte frame gives size
        // 304, of which 300 are compressed data.
        void* plain = DecompressExactly(Algorithm, copy.bytes() + 4, size - 4, GetInt32(copy.p));
        if (plain == nullptr) return false;
        Buffer = plain;
        Length = GetInt32(copy.p);
        return true;
    }

    if (compress) {
        if (Length <= 4) return false;
        const std::int32_t expected = GetInt32(Buffer);
        void* plain = DecompressExactly(Algorithm, static_cast<std::uint8_t*>(Buffer) + 4, Length - 4, expected);
        // Released whether or not decompression worked; the expected length was read out
        // beforehand.
        MemoryManager.FreeAndNilMem(Buffer);
        Length = 0;
        if (plain == nullptr) return false;
        Buffer = plain;
        Length = expected;
        return true;
    }

    if (Length <= 4) return false;
    const std::int32_t size = Length - 4;
    // Decryption runs on a copy, so the caller's frame is still intact if the parameters or the
    // CRC turn out wrong. It is replaced only after the check.
    TEngineBlock copy(size);
    std::memcpy(copy.p, static_cast<std::uint8_t*>(Buffer) + 4, static_cast<std::size_t>(size));
    try {
        VODDecryptBuffer(Info, copy.p, size);
    } catch (const vcl::Exception&) {
        return false;
    }
    if (VODCountCRC(0, copy.p, size) != GetUInt32(Buffer)) return false;
    MemoryManager.FreeAndNilMem(Buffer);
    Buffer = copy.release();
    Length = size;
    return true;
}

bool CompressAndEncryptStream(const TACRCryptoInfo& Info, TACRCompressionAlgorithm Algorithm, std::uint8_t Level,
                              std::int32_t BlockSize, TACRStream& Source, TACRStream& Dest,
                              const TACRProgressEvent& OnProgress) {
    // Set before the plain-copy branch, because SaveToStream takes its block size and handler from
    // the stream itself.
    Source.BlockSize = BlockSize;
    Source.OnProgress = OnProgress;
    const bool compress = Algorithm != acaNone;
    const bool encrypt = Info.CryptoAlgorithm != craNone;
    if (!compress && !encrypt) {
        Source.SaveToStream(Dest);
        return !Source.Abort;
    }
    if (BlockSize <= 0) throw EACRException(10418, ErrorLStreamBlockSize0IsNotAllowed);

    TProgress progress(OnProgress, Source);
    progress.Report(0);
    TEngineBlock block(PieceBufferSize(BlockSize, Source));
    while (!progress.Aborted() && Source.Position() < Source.Size()) {
        // A 250-byte source with BlockSize 100 gives pieces of 100, 100 and 50.
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(BlockSize, Source.Size() - Source.Position()));
        LoadDataFromStream(block.p, n, Source, 11360);
        if (compress) {
            THeapBlock compressed;
            std::int32_t size = 0;
            if (!VODInternalCompressBuffer(Algorithm, Level, block.p, n, compressed.p, size))
                throw EACRException(11369, ErrorLCompressBufferFailedCompAlg,
                                    {static_cast<int>(Algorithm), static_cast<int>(Level), n, size});
            // Only the data is encrypted. The header stays readable, since the reader needs the
            // stored size before it can decrypt.
            VODEncryptBuffer(Info, compressed.p, size);
            std::uint8_t header[8];
            PutInt32(header, size);
            PutInt32(header + 4, n);
            SaveDataToStream(header, 8, Dest, 11362);
            SaveDataToStream(compressed.p, size, Dest, 11363);
        } else {
            VODEncryptBuffer(Info, block.p, n);
            SaveDataToStream(block.p, n, Dest, 11361);
        }
        // Abort is noticed only between blocks, so an aborted Dest ends on a complete block.
        progress.ReportPosition();
    }
    return progress.Finish();
}

bool DecompressAndDecryptStream(const TACRCryptoInfo& Info, TACRCompressionAlgorithm Algorithm, std::uint8_t,
                                std::int32_t BlockSize, TACRStream& Source, TACRStream& Dest,
                                const TACRProgressEvent& OnProgress) {
    Dest.BlockSize = BlockSize;
    Dest.OnProgress = OnProgress;
    const bool compress = Algorithm != acaNone;
    const bool encrypt = Info.CryptoAlgorithm != craNone;
    if (!compress && !encrypt) {
        const std::int64_t start = Source.Position();
        Dest.LoadFromStreamWithPosition(Source, start, Source.Size() - start);
        return !Dest.Abort;
    }
    if (BlockSize <= 0) throw EACRException(10419, ErrorLStreamBlockSize0IsNotAllowed);

    TProgress progress(OnProgress, Source);
    progress.Report(0);
    if (compress) {
        while (!progress.Aborted() && Source.Position() < Source.Size()) {
            std::uint8_t header[8];
            LoadDataFromStream(header, 8, Source, 11366);
            const std::int32_t size = GetInt32(header);
            const std::int32_t expected = GetInt32(header + 4);
            // Both lengths are checked before anything is allocated from them.
            if (expected <= 0 || expected > BlockSize)
                throw EACRException(11370, ErrorLDecompressBufferFailedUncompSize, {0, expected});
            // Taken after the header was read, so it counts only bytes that can belong to this
            // block's data.
            const std::int64_t left = Source.Size() - Source.Position();
            if (size <= 0 || size > left)
                throw EACRException(11367, ErrorLCannotReadFromStreamPosition,
                                    {Source.Position(), Source.Size(), size, 0});
            TEngineBlock stored(size);
            LoadDataFromStream(stored.p, size, Source, 11367);
            VODDecryptBuffer(Info, stored.p, size);
            THeapBlock plain;
            std::int32_t produced = expected;
            const bool decompressed = VODInternalDecompressBuffer(Algorithm, stored.p, size, produced, plain.p);
            if (!decompressed || produced != expected)
                throw EACRException(11370, ErrorLDecompressBufferFailedUncompSize,
                                    {decompressed ? produced : 0, expected});
            SaveDataToStream(plain.p, produced, Dest, 11368);
            progress.ReportPosition();
        }
    } else {
        // Pieces carry no header, so their borders come from BlockSize alone. A different value
        // would restart the cipher chaining at the wrong bytes.
        TEngineBlock block(PieceBufferSize(BlockSize, Source));
        while (!progress.Aborted() && Source.Position() < Source.Size()) {
            const auto n =
                static_cast<std::int32_t>(std::min<std::int64_t>(BlockSize, Source.Size() - Source.Position()));
            LoadDataFromStream(block.p, n, Source, 11364);
            VODDecryptBuffer(Info, block.p, n);
            SaveDataToStream(block.p, n, Dest, 11365);
            progress.ReportPosition();
        }
    }
    return progress.Finish();
}

void VODEncryptStreamTOString(TACRMemoryStream& Stream, std::string& Text) {
    Text.clear();
    const std::int64_t size = Stream.Size();
    if (size <= 0) return;
    const TACRCryptoInfo info = TextCryptoInfo();
    void* frame = nullptr;
    std::int32_t length = 0;
    CompressAndEncryptBuffer(info, acaNone, 0, Stream.Memory(), static_cast<std::int32_t>(size), frame, length);
    // Stream bytes to encrypt always give a frame of their own.
    TEngineBlock owned;
    // The holder takes the frame over before the conversion, so it is freed even if StrToFormat
    // raises.
    owned.p = frame;
    Text = StrToFormat(frame, length, fmtMIME64);
}

void VODDecryptStringToStream(TACRMemoryStream& Stream, const std::string& Text) {
    // Raised before the stream is touched, so its old content survives this one error.
    if (Text.empty()) throw EACRException(11693, ErrorLEmptyStringPassed);
    std::string bytes;
    try {
        bytes = FormatToStr(Text, fmtMIME64);
    } catch (const EStringFormat&) {
        Stream.SetSize(std::int64_t{0});
        throw EACRException(11694, ErrorLDecryptionFailed);
    }
    // Emptied before decryption, so a failure below leaves no old content behind.
    Stream.SetSize(std::int64_t{0});
    if (bytes.empty()) return;
    const TACRCryptoInfo info = TextCryptoInfo();
    TEngineBlock frame(static_cast<std::int64_t>(bytes.size()));
    std::memcpy(frame.p, bytes.data(), bytes.size());
    // Clears the string's bytes but keeps its size, which the next line still needs. Unlike a
    // plain memset, this call is not optimized away.
    explicit_bzero(bytes.data(), bytes.size());
    auto length = static_cast<std::int32_t>(bytes.size());
    // Passes the holder's own pointer: on success it is swapped for the plain block, on failure
    // the frame stays, and either is freed at the end.
    if (!DecompressAndDecryptBuffer(info, acaNone, 0, frame.p, length)) throw EACRException(11694, ErrorLDecryptionFailed);
    Stream.Write(frame.p, length);
    // Writing leaves the position at the end, so it is set back for the caller to read from the
    // start.
    Stream.SetPosition(0);
}
