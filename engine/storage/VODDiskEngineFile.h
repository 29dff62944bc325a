// The database file: the thin layer between the disk engine and the operating system's file
// functions. One object per open database file; positions, sizes and counts are 64-bit.
//
// Invariants: every read and write names its absolute position (pread/pwrite), so no shared
// file pointer is ever relied on and a short count or an interrupted call is resumed until
// the whole count has moved or the system reports a real failure. Every failure is an
// EACRException carrying the native code of its raise site (the caller's code for reads and
// writes), the system's error number and the system's text for it.
//
// Exclusion between processes is real: the share mode of an open is kept by the platform's
// share markers (a second open that conflicts with an exclusive one is refused with a sharing
// violation), and the byte-range locks are open-file-description locks of the operating
// system, so two opens of one file exclude each other whether they live in one process or in
// two, and a crashed process leaves no lock behind.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

// Access of an open database file.
enum TACRAccessMode : std::uint8_t { amReadOnly = 0, amReadWrite = 1 };
// Sharing of an open database file with other opens (in this process or in others).
enum TACRShareMode : std::uint8_t { smExclusive = 0, smShared = 1 };

// The Windows access and share flags the modes stand for; kept for the messages and for
// callers that compare them.
inline constexpr std::uint32_t VOD_GENERIC_READ = 0x80000000u;
inline constexpr std::uint32_t VOD_GENERIC_WRITE = 0x40000000u;
inline constexpr std::uint32_t VOD_FILE_SHARE_READ = 1u;
inline constexpr std::uint32_t VOD_FILE_SHARE_WRITE = 2u;
inline constexpr std::uint32_t VODDefaultDatabaseFileFlags = 0x08000080u;

class TACRDatabaseFile {
public:
    TACRDatabaseFile() = default;
    TACRDatabaseFile(const TACRDatabaseFile&) = delete;
    TACRDatabaseFile& operator=(const TACRDatabaseFile&) = delete;
    // Closes an open file (errors of the close are not raised from here).
    ~TACRDatabaseFile();

    // GENERIC_READ (| GENERIC_WRITE) for the access mode; 30366 for any other value.
    static std::uint32_t ConvertAccessMode(TACRAccessMode Mode);
    // 0 for exclusive, FILE_SHARE_READ | FILE_SHARE_WRITE for shared; 30367 otherwise.
    static std::uint32_t ConvertShareMode(TACRShareMode Mode);

    // Creates the file (replacing an existing one once the share check has passed) and opens
    // it read-write and exclusive. Both names empty: 30374; failure: 30361 with the system's
    // code and text. Requires a closed object (30377).
    void CreateAndOpenFile(const std::string& AFileName, const std::u16string& AFileNameW);
    // Opens an existing file with the requested modes. A missing file raises 11351; a file
    // without write permission is opened read-only and Access comes back as amReadOnly;
    // failure (a sharing violation included) raises 30364. Requires a closed object.
    void OpenFile(const std::string& AFileName, const std::u16string& AFileNameW, TACRAccessMode& Access,
                  TACRShareMode& Share);
    // Closes the handle (30365 on failure); the object is closed afterwards in any case.
    void CloseFile();
    // Deletes the named file; requires a closed object; 30362 on failure.
    void DeleteFile();
    // Renames a file; no open-state check; 30378 on failure.
    static void RenameFile(const std::string& OldName, const std::string& NewName);

    // Moves the file pointer; "Cannot Set File Position..." under NativeError (30372 when 0).
    void Seek(std::int64_t Position, std::int32_t NativeError);
    void SetPosition(std::int64_t Position) { Seek(Position, 0); }
    std::int64_t GetPosition();
    // Cuts or grows the file to Size bytes (30370 on failure), the file pointer set there.
    void SetSize(std::int64_t Size);
    // As SetSize, leaving the file pointer alone: the engine's reads and writes name their
    // positions, so growing the file by a page costs one system call, not two.
    void Resize(std::int64_t Size);
    // The file's length. A file opened exclusively changes only through this object, so its
    // length is asked of the system once and then followed through every write and cut.
    std::int64_t GetSize();

    // Reads Count bytes at Position. Beyond the end of the file: 11673 (reading up to the
    // last byte is allowed); a failed read raises under NativeError.
    void ReadBuffer(void* Buffer, std::int64_t Position, std::int64_t Count, std::int32_t NativeError);
    // Writes Count bytes at Position, growing the file when needed; a failed write (a full
    // disk included) raises under NativeError.
    void WriteBuffer(const void* Buffer, std::int64_t Position, std::int64_t Count, std::int32_t NativeError);
    // Writes the file's data through to the disk (30379 on failure).
    void FlushFileBuffers();

    // Byte-range locks of Size bytes at Offset: exclusive (write) or shared (read) locks of
    // this open. True when granted, false when another open holds a conflicting lock. A
    // read-only open cannot hold write locks; its exclusive requests take shared locks.
    // A file system that keeps no such locks grants every request. Other failures: 11969.
    bool LockByte(std::int64_t Offset, std::int64_t Size, bool Exclusive);
    // Releases this open's locks on the range; always true unless the system fails (11969).
    bool UnlockByte(std::int64_t Offset, std::int64_t Size, bool Exclusive);
    // Whether another open holds a lock on the byte (a range) that would refuse an exclusive
    // lock; this open's own locks are not counted and are left untouched.
    bool IsByteLocked(std::int64_t Offset);
    bool IsRegionLocked(std::int64_t Offset, std::int64_t Size);

    bool GetIsOpened() const { return IsOpened; }
    // Whether reads are served from a mapping of the file (a small read then costs a copy).
    bool IsMapped() const { return Mapping != nullptr; }
    // Runs Body(Context), during which CopyMapped may copy from the mapping without a guard
    // of its own: a copy that touches a page beyond the file's end (another open cut it)
    // jumps back out of Body, and the result is false; the caller then reads through
    // ReadBuffer. Body must hold nothing that needs destroying while it copies, as the jump
    // skips destructors. An exception Body throws passes through.
    bool RunMappedCopies(void (*Body)(void*), void* Context);
    // Inside RunMappedCopies only: copies Count bytes at Position from the mapping when it
    // holds them (below the size the file is known to reach); false, nothing copied, when the
    // caller must use ReadBuffer instead.
    bool CopyMapped(void* Buffer, std::int64_t Position, std::int64_t Count) const {
        const char* bytes = MappedAt(Position, Count);
        if (bytes == nullptr) return false;
        std::memcpy(Buffer, bytes, static_cast<std::size_t>(Count));
        return true;
    }
    // The mapping's start and, in Readable, how many bytes from it lie below the size the
    // file is known to reach; none (Readable 0) when the file is not mapped. Reading them is
    // for RunMappedCopies only (another open may have cut the file since); a prefetch hint
    // needs no guard, as the processor drops a hint it cannot serve.
    const char* MappedWindow(std::int64_t& Readable) const {
        if (Mapping == nullptr) {
            Readable = 0;
            return nullptr;
        }
        Readable = std::min(MappingLength, KnownSize.load(std::memory_order_relaxed));
        return Mapping;
    }
    // Inside RunMappedCopies only: where the mapping holds Count bytes at Position (below the
    // size the file is known to reach), or none.
    const char* MappedAt(std::int64_t Position, std::int64_t Count) const {
        if (Mapping == nullptr || Position < 0 || Count < 0 || Count > MappingLength || Position > MappingLength - Count ||
            Position + Count > KnownSize.load(std::memory_order_relaxed))
            return nullptr;
        return Mapping + Position;
    }

    std::string FileName;
    std::u16string FileNameW;
    TACRAccessMode AccessMode = amReadWrite;
    TACRShareMode ShareMode = smShared;
    // The Windows flags and attributes of a created or opened file; kept for callers that
    // read them, without effect on POSIX.
    std::uint32_t FileFlags = VODDefaultDatabaseFileFlags;
    int Handle = -1;
    bool IsOpened = false;

    // The operating system's name of the file (the wide name when set).
    std::string SystemFileName() const;
    // FileName followed by FileNameW, as messages show an unopenable file.
    std::string JoinedFileName() const;

private:
    void CheckOpened(const char* Operation) const;
    void CheckClosed(const char* Operation) const;
    std::int64_t SizeForMessage() const;
    // Reads are served from a read-only shared mapping of the file where one can be made: a
    // read that the operating system's cache holds then costs a copy, not a system call.
    // The mapping is one fixed window from the start of the file, reaching beyond its end so
    // that growth stays inside it; it lives as long as the open. KnownSize is a size the file
    // is known to reach (what this open found, wrote, cut or read); only bytes below it are
    // taken from the mapping, everything else goes through pread, which reports the end of
    // the file as it should. Another open that cuts the file can still leave this one's
    // KnownSize too large: a copy that touches a page beyond the new end is abandoned (the
    // bus error is caught) and the read goes through pread. Bytes past the new end on the
    // system page that holds it read as zeros, where pread, a moment earlier, would have read
    // what they held before the cut.
    void MapForReading();
    void UnmapForReading();
    bool ReadFromMapping(void* Buffer, std::int64_t Position, std::int64_t Count);
    void KnowSizeAtLeast(std::int64_t Size);
    const char* Mapping = nullptr;
    std::int64_t MappingLength = 0;
    std::atomic<std::int64_t> KnownSize{0};
    // KnownSize is the file's exact length (an exclusive open that asked for it once and has
    // had no failed write or cut since).
    std::atomic<bool> SizeExact{false};
};

// Native code of the byte-lock failures the system reports (not a refusal by another open).
inline constexpr std::int32_t VODByteLockFailed = 11969;
