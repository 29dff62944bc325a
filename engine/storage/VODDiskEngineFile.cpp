// The database file on POSIX: opens through the platform layer (which keeps the share modes),
// reads copied from a read-only mapping of the file where it can, positional reads and writes
// in loops that resume short counts and interrupted calls otherwise, and byte-range locks as
// open-file-description locks.
#include "VODDiskEngineFile.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Files.h"
#include "VODConst.h"
#include "VODExcept.h"

namespace {

std::string SystemText(int error) { return os::ErrorText(error); }

// Whether the file carries what Windows calls the read-only attribute: no write permission
// bit at all, or a write that the system would refuse for this process.
bool HasReadOnlyAttribute(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
    return ::access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS);
}

struct flock RangeLock(std::int64_t offset, std::int64_t size, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = static_cast<off_t>(size);
    return lock;
}

// ---- Copies from a mapping that another open may cut short ----------------------------------
//
// A copy from a file mapping faults with SIGBUS when it touches a page beyond the file's end.
// The copy registers a jump target for its thread first; the handler jumps back to it, and the
// caller reads through pread instead. A bus error outside such a copy is not ours: it goes to
// the handler that was there before, or is left to the default action.

thread_local sigjmp_buf* tMappedCopy = nullptr;
struct sigaction gPreviousBusAction {};

void OnBusError(int Signal, siginfo_t* Info, void* Context) {
    if (sigjmp_buf* copy = tMappedCopy) {
        tMappedCopy = nullptr;
        siglongjmp(*copy, 1);
    }
    const struct sigaction& previous = gPreviousBusAction;
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction) {
        previous.sa_sigaction(Signal, Info, Context);
        return;
    }
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(Signal);
        return;
    }
    // The faulting access runs again on return and ends the process as the default would.
    ::signal(SIGBUS, SIG_DFL);
}

bool BusErrorsCaught() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        // Not blocked while handled: the jump back leaves the handler without restoring a mask.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGBUS, &action, &gPreviousBusAction) == 0;
    }();
    return installed;
}

// Runs Body(Context) with a jump target for the bus-error handler: false when a copy from
// the mapping inside it touched a page beyond the end of the file (the rest of Body is then
// skipped, destructors included). A run inside another puts the outer run's target back
// when it ends, however it ends.
bool RunGuarded(void (*Body)(void*), void* Context) {
    sigjmp_buf* const outer = tMappedCopy;
    sigjmp_buf target;
    if (sigsetjmp(target, 0) != 0) {
        tMappedCopy = outer;
        return false;
    }
    tMappedCopy = &target;
    // The handler must see the target before the copies start and until they have ended.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    try {
        Body(Context);
    } catch (...) {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        tMappedCopy = outer;
        throw;
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tMappedCopy = outer;
    return true;
}

// False when the copy hit a page beyond the end of the file; To is then partly written.
bool GuardedCopy(void* To, const char* From, std::size_t Count) {
    struct TCopy {
        void* To;
        const char* From;
        std::size_t Count;
    } copy{To, From, Count};
    return RunGuarded(
        [](void* Copy) {
            const auto& c = *static_cast<const TCopy*>(Copy);
            std::memcpy(c.To, c.From, c.Count);
        },
        &copy);
}

// The mapping's window: the file with room to grow, at least a quarter of a gigabyte.
constexpr std::int64_t kMinimumMappingWindow = std::int64_t{256} << 20;

}  // namespace

TACRDatabaseFile::~TACRDatabaseFile() {
    UnmapForReading();
    if (IsOpened) os::CloseFile(Handle);
}

void TACRDatabaseFile::MapForReading() {
    if (!BusErrorsCaught()) return;
    const std::int64_t size = os::FileSize(Handle);
    if (size < 0) return;
    const std::int64_t window = std::max(kMinimumMappingWindow, (size * 4 + (1 << 20)) & ~std::int64_t{(1 << 20) - 1});
    void* mapping = ::mmap(nullptr, static_cast<std::size_t>(window), PROT_READ, MAP_SHARED, Handle, 0);
    // A file system that cannot map files is read through pread alone.
    if (mapping == MAP_FAILED) return;
    Mapping = static_cast<const char*>(mapping);
    MappingLength = window;
    KnownSize.store(size, std::memory_order_relaxed);
}

void TACRDatabaseFile::UnmapForReading() {
    if (Mapping) ::munmap(const_cast<char*>(Mapping), static_cast<std::size_t>(MappingLength));
    Mapping = nullptr;
    MappingLength = 0;
    KnownSize.store(0, std::memory_order_relaxed);
    SizeExact.store(false, std::memory_order_relaxed);
}

void TACRDatabaseFile::KnowSizeAtLeast(std::int64_t Size) {
    std::int64_t known = KnownSize.load(std::memory_order_relaxed);
    while (known < Size && !KnownSize.compare_exchange_weak(known, Size, std::memory_order_relaxed)) {
    }
}

bool TACRDatabaseFile::ReadFromMapping(void* Buffer, std::int64_t Position, std::int64_t Count) {
    if (!Mapping || Count > MappingLength || Position > MappingLength - Count) return false;
    if (Position + Count > KnownSize.load(std::memory_order_relaxed)) return false;
    return GuardedCopy(Buffer, Mapping + Position, static_cast<std::size_t>(Count));
}

bool TACRDatabaseFile::RunMappedCopies(void (*Body)(void*), void* Context) { return RunGuarded(Body, Context); }

std::uint32_t TACRDatabaseFile::ConvertAccessMode(TACRAccessMode Mode) {
    switch (Mode) {
        case amReadOnly: return VOD_GENERIC_READ;
        case amReadWrite: return VOD_GENERIC_READ | VOD_GENERIC_WRITE;
    }
    throw EACRException(30366, ErrorGUnknownAccessMode, {static_cast<int>(Mode)});
}

std::uint32_t TACRDatabaseFile::ConvertShareMode(TACRShareMode Mode) {
    switch (Mode) {
        case smExclusive: return 0;
        case smShared: return VOD_FILE_SHARE_READ | VOD_FILE_SHARE_WRITE;
    }
    throw EACRException(30367, ErrorGUnknownShareMode, {static_cast<int>(Mode)});
}

std::string TACRDatabaseFile::SystemFileName() const {
    return FileNameW.empty() ? os::Utf8FileName(FileName) : os::Utf8FileName(FileNameW);
}

std::string TACRDatabaseFile::JoinedFileName() const { return FileName + os::Utf8FileName(FileNameW); }

void TACRDatabaseFile::CheckOpened(const char* Operation) const {
    if (!IsOpened) throw EACRException(30376, ErrorGCannotPerformThisOperation, {Operation});
}

void TACRDatabaseFile::CheckClosed(const char* Operation) const {
    if (IsOpened) throw EACRException(30377, ErrorGCannotPerformThisOperationOn, {Operation});
}

std::int64_t TACRDatabaseFile::SizeForMessage() const { return os::FileSize(Handle); }

void TACRDatabaseFile::CreateAndOpenFile(const std::string& AFileName, const std::u16string& AFileNameW) {
    CheckClosed("CreateFile");
    if (AFileName.empty() && AFileNameW.empty()) throw EACRException(30374, ErrorGCannotCreateFileWithBlank);
    FileName = AFileName;
    FileNameW = AFileNameW;
    AccessMode = amReadWrite;
    ShareMode = smExclusive;
    int error = 0;
    int fd = os::OpenFile(SystemFileName(), os::faRead | os::faWrite, os::fsNone,
                          os::TCreationDisposition::CreateAlways, error);
    if (fd < 0)
        throw EACRException(30361, ErrorGCannotCreateFileErrorCode, {JoinedFileName(), error, SystemText(error)});
    Handle = fd;
    IsOpened = true;
    MapForReading();
}

void TACRDatabaseFile::OpenFile(const std::string& AFileName, const std::u16string& AFileNameW,
                                TACRAccessMode& Access, TACRShareMode& Share) {
    CheckClosed("OpenFile");
    ConvertAccessMode(Access);
    ConvertShareMode(Share);
    FileName = AFileName;
    FileNameW = AFileNameW;
    AccessMode = Access;
    ShareMode = Share;
    const std::string path = SystemFileName();
    if (!os::FileExists(path)) throw EACRException(11351, ErrorLErrorDatabaseFileDoesNot, {JoinedFileName()});
    if (AccessMode == amReadWrite && HasReadOnlyAttribute(path)) AccessMode = amReadOnly;
    const unsigned access = AccessMode == amReadWrite ? (os::faRead | os::faWrite) : os::faRead;
    const unsigned share = ShareMode == smExclusive ? os::fsNone : (os::fsRead | os::fsWrite);
    int error = 0;
    int fd = os::OpenFile(path, access, share, os::TCreationDisposition::OpenExisting, error);
    if (fd < 0)
        throw EACRException(30364, ErrorLCannotOpenFileErrorCode, {JoinedFileName(), error, SystemText(error)});
    Handle = fd;
    IsOpened = true;
    MapForReading();
    Access = AccessMode;
    Share = ShareMode;
}

void TACRDatabaseFile::CloseFile() {
    CheckOpened("CloseFile");
    UnmapForReading();
    const int fd = Handle;
    Handle = -1;
    IsOpened = false;
    if (::close(fd) != 0 && errno != EINTR) {
        const int error = errno;
        throw EACRException(30365, ErrorGCannotCloseFileErrorCode, {FileName, error, SystemText(error)});
    }
}

void TACRDatabaseFile::DeleteFile() {
    CheckClosed("DeleteFile");
    if (!os::DeleteFile(SystemFileName())) {
        const int error = errno;
        throw EACRException(30362, ErrorGCannotDeleteFileErrorCode, {FileName, error, SystemText(error)});
    }
}

void TACRDatabaseFile::RenameFile(const std::string& OldName, const std::string& NewName) {
    if (std::rename(os::Utf8FileName(OldName).c_str(), os::Utf8FileName(NewName).c_str()) != 0) {
        const int error = errno;
        throw EACRException(30378, ErrorGCannotRenameFileToErrorCode, {OldName, NewName, error, SystemText(error)});
    }
}

void TACRDatabaseFile::Seek(std::int64_t Position, std::int32_t NativeError) {
    CheckOpened("Seek");
    const std::int64_t reached = Position < 0 ? -1 : os::SeekFile(Handle, Position, 0);
    if (reached != Position) {
        const std::int64_t current = os::SeekFile(Handle, 0, 1);
        throw EACRException(NativeError != 0 ? NativeError : 30372, ErrorGCannotSetFilePositionTo,
                            {Position, FileName, current, SizeForMessage()});
    }
}

std::int64_t TACRDatabaseFile::GetPosition() {
    CheckOpened("GetPosition");
    const std::int64_t position = os::SeekFile(Handle, 0, 1);
    if (position < 0) {
        const int error = errno;
        throw EACRException(30373, ErrorGCannotGetFilePositionFileName, {FileName, error, SystemText(error)});
    }
    return position;
}

void TACRDatabaseFile::SetSize(std::int64_t Size) {
    CheckOpened("SetSize");
    Seek(Size, 0);
    Resize(Size);
}

void TACRDatabaseFile::Resize(std::int64_t Size) {
    CheckOpened("SetSize");
    if (Size < 0)
        throw EACRException(30370, ErrorGCannotTruncateFileToBytes, {FileName, Size, EINVAL, SystemText(EINVAL)});
    int result;
    do {
        result = ::ftruncate(Handle, static_cast<off_t>(Size));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        SizeExact.store(false, std::memory_order_relaxed);
        throw EACRException(30370, ErrorGCannotTruncateFileToBytes, {FileName, Size, error, SystemText(error)});
    }
    KnownSize.store(Size, std::memory_order_relaxed);
}

std::int64_t TACRDatabaseFile::GetSize() {
    CheckOpened("GetSize");
    if (ShareMode == smExclusive && SizeExact.load(std::memory_order_relaxed))
        return KnownSize.load(std::memory_order_relaxed);
    const std::int64_t size = os::FileSize(Handle);
    if (size < 0) {
        const int error = errno;
        throw EACRException(30371, ErrorGCannotGetFileSizeForFile, {FileName, error, SystemText(error)});
    }
    if (ShareMode == smExclusive) {
        KnownSize.store(size, std::memory_order_relaxed);
        SizeExact.store(true, std::memory_order_relaxed);
    }
    return size;
}

void TACRDatabaseFile::ReadBuffer(void* Buffer, std::int64_t Position, std::int64_t Count,
                                  std::int32_t NativeError) {
    CheckOpened("ReadBuffer");
    if (Position < 0 || Count < 0) throw EACRException(11673, ErrorLDiskFileReadErrorCannot, {Position, Count, GetSize()});
    if (ReadFromMapping(Buffer, Position, Count)) return;
    auto* bytes = static_cast<char*>(Buffer);
    std::int64_t done = 0;
    while (done < Count) {
        const ssize_t n = ::pread(Handle, bytes + done, static_cast<std::size_t>(Count - done),
                                  static_cast<off_t>(Position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            throw EACRException(NativeError, ErrorLCannotReadFromFilePosition,
                                {FileName, Position, Count, Position + done, SizeForMessage(), error, SystemText(error)});
        }
        // The end of the file came first: the region reaches beyond it. (The size is asked
        // only then, so a read costs one system call.)
        if (n == 0) throw EACRException(11673, ErrorLDiskFileReadErrorCannot, {Position, Count, GetSize()});
        done += n;
    }
    KnowSizeAtLeast(Position + Count);
}

void TACRDatabaseFile::WriteBuffer(const void* Buffer, std::int64_t Position, std::int64_t Count,
                                   std::int32_t NativeError) {
    CheckOpened("WriteBuffer");
    const auto* bytes = static_cast<const char*>(Buffer);
    std::int64_t done = 0;
    if (Position < 0 || Count < 0) {
        throw EACRException(NativeError, ErrorGCannotWriteToFilePosition,
                            {FileName, Position, Count, Position, SizeForMessage(), EINVAL, SystemText(EINVAL)});
    }
    while (done < Count) {
        const ssize_t n = ::pwrite(Handle, bytes + done, static_cast<std::size_t>(Count - done),
                                   static_cast<off_t>(Position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Part of the write may have lengthened the file.
            SizeExact.store(false, std::memory_order_relaxed);
            const int error = n < 0 ? errno : ENOSPC;
            throw EACRException(NativeError, ErrorGCannotWriteToFilePosition,
                                {FileName, Position, Count, Position + done, SizeForMessage(), error, SystemText(error)});
        }
        done += n;
    }
    KnowSizeAtLeast(Position + Count);
}

void TACRDatabaseFile::FlushFileBuffers() {
    CheckOpened("FlushFileBuffers");
    if (!os::FlushFile(Handle)) {
        const int error = errno;
        throw EACRException(30379, ErrorGCannotFlushFileBuffers, {FileName, error, SystemText(error)});
    }
}

bool TACRDatabaseFile::LockByte(std::int64_t Offset, std::int64_t Size, bool Exclusive) {
    CheckOpened("LockByte");
    const short type = (Exclusive && AccessMode == amReadWrite) ? F_WRLCK : F_RDLCK;
    struct flock lock = RangeLock(Offset, Size, type);
    if (::fcntl(Handle, F_OFD_SETLK, &lock) == 0) return true;
    if (errno == EAGAIN || errno == EACCES) return false;
    if (errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP) return true;  // no such locks here
    const int error = errno;
    throw EACRException(VODByteLockFailed, "Cannot lock byte range of file '%s'. Position = %d, Count = %d, ErrorCode:%d. ErrorMessage: %s",
                        {FileName, Offset, Size, error, SystemText(error)});
}

bool TACRDatabaseFile::UnlockByte(std::int64_t Offset, std::int64_t Size, bool /*Exclusive*/) {
    CheckOpened("UnlockByte");
    struct flock lock = RangeLock(Offset, Size, F_UNLCK);
    if (::fcntl(Handle, F_OFD_SETLK, &lock) == 0) return true;
    if (errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP) return true;
    const int error = errno;
    throw EACRException(VODByteLockFailed, "Cannot unlock byte range of file '%s'. Position = %d, Count = %d, ErrorCode:%d. ErrorMessage: %s",
                        {FileName, Offset, Size, error, SystemText(error)});
}

bool TACRDatabaseFile::IsByteLocked(std::int64_t Offset) {
    CheckOpened("IsByteLocked");
    return IsRegionLocked(Offset, 1);
}

bool TACRDatabaseFile::IsRegionLocked(std::int64_t Offset, std::int64_t Size) {
    CheckOpened("IsRegionLocked");
    struct flock lock = RangeLock(Offset, Size, F_WRLCK);
    if (::fcntl(Handle, F_OFD_GETLK, &lock) != 0) return false;  // no such locks: nothing is locked
    return lock.l_type != F_UNLCK;
}
