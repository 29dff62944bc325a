// The rollback journal: writing it around an apply, and rolling back or discarding one left
// behind when a database is opened. See VODDiskEngineJournal.h.
#include "VODDiskEngineJournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <limits>

#include "Files.h"
#include "VODChecksum.h"
#include "VODConst.h"
#include "VODExcept.h"

namespace {

constexpr char kMagic[8] = {'V', 'O', 'D', 'J', 'R', 'N', 'L', '1'};
constexpr std::size_t kHeadSize = 44;
constexpr std::size_t kRecordHeadSize = 12;
// Bounds of what a head may state: the engine's page sizes and header layouts.
constexpr std::uint32_t kMinPageSize = static_cast<std::uint32_t>(VODMinDiskPageSize);
constexpr std::uint32_t kMaxPageSize = 65535;
constexpr std::uint32_t kMinHeaderRegion = VODDBHeaderSize + 2 + VODDefaultLockAreaSize;
constexpr std::uint32_t kMaxHeaderRegion = 65535 + 2 + 65535;

template <class T, class Bytes>
void Put(Bytes& Out, T Value) {
    std::uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &Value, sizeof(T));
    Out.insert(Out.end(), bytes, bytes + sizeof(T));
}

template <class T>
T Get(const std::uint8_t* Bytes) {
    T value;
    std::memcpy(&value, Bytes, sizeof(T));
    return value;
}

// The engine's CRC-32 (reflected 0xEDB88320, no inversion) of the bytes, from Crc: every page
// image a journal holds passes here once when it is written, and once more only when a
// journal left behind is verified at an open.
std::uint32_t JournalCRC(std::uint32_t Crc, const std::uint8_t* Data, std::size_t Size) {
    return VODCRC32(Crc, Data, Size);
}

std::uint32_t RecordCRC(std::uint32_t Salt, std::int32_t PageNo, std::uint32_t Size, const std::uint8_t* Image) {
    std::uint8_t head[8];
    std::memcpy(head, &PageNo, 4);
    std::memcpy(head + 4, &Size, 4);
    return JournalCRC(JournalCRC(Salt, head, 8), Image, Size);
}

std::string SystemText(int Error) { return os::ErrorText(Error); }

[[noreturn]] void RaiseJournal(const std::string& Operation, const std::string& FileName, int Error) {
    throw EACRException(VODJournalWriteFailed, "Cannot %s the rollback journal '%s'. ErrorCode:%d. ErrorMessage: %s",
                        {Operation, FileName, Error, SystemText(Error)});
}

// Syncs the directory that holds Path, so that a journal's creation or removal is durable.
void SyncDirectoryOf(const std::string& Path) {
    const std::size_t slash = Path.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : Path.substr(0, slash));
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) RaiseJournal("sync the folder of", Path, errno);
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (result != 0 && error != EINVAL) RaiseJournal("sync the folder of", Path, error);
}

bool PReadAll(int Fd, void* Buffer, std::size_t Count, std::int64_t Position) {
    auto* bytes = static_cast<std::uint8_t*>(Buffer);
    std::size_t done = 0;
    while (done < Count) {
        const ssize_t n = ::pread(Fd, bytes + done, Count - done, static_cast<off_t>(Position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool PWriteAll(int Fd, const void* Buffer, std::size_t Count, std::int64_t Position) {
    const auto* bytes = static_cast<const std::uint8_t*>(Buffer);
    std::size_t done = 0;
    while (done < Count) {
        const ssize_t n = ::pwrite(Fd, bytes + done, Count - done, static_cast<off_t>(Position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A journal read back from its file: the verified head and where its usable images lie.
struct TJournalContent {
    TACRJournalLayout Layout;
    std::int64_t DatabaseSize = 0;
    std::uint32_t Salt = 0;
    // (journal position of the image, its page number, its size), in journal order.
    struct TImage {
        std::int64_t JournalPosition;
        std::int32_t PageNo;
        std::uint32_t Size;
    };
    std::vector<TImage> Images;
};

// What a journal file turned out to be.
enum class TJournalKind {
    // Cut short while its first write was under way, before the database was touched.
    Torn,
    // Not a journal of this engine, or not one written for this database in its present
    // state: applying it would write what nobody kept, so it is set aside unread by a write.
    Foreign,
    // Written for this database by an apply that did not finish: to be rolled back.
    Hot,
};

// Reads and verifies the journal at Fd. Every stated size and position is checked against the
// journal's and the layout's bounds before it is used. Foreign sets Reason.
TJournalKind ReadJournal(int Fd, TJournalContent& Content, std::string& Reason) {
    struct stat st {};
    if (::fstat(Fd, &st) != 0) {
        Reason = "its size cannot be read";
        return TJournalKind::Foreign;
    }
    const std::int64_t journalSize = st.st_size;
    // The head goes out in the journal's first write: a shorter file is that write cut short.
    if (journalSize < static_cast<std::int64_t>(kHeadSize)) return TJournalKind::Torn;
    std::uint8_t head[kHeadSize];
    if (!PReadAll(Fd, head, kHeadSize, 0)) {
        Reason = "its head cannot be read";
        return TJournalKind::Foreign;
    }
    if (std::memcmp(head, kMagic, sizeof kMagic) != 0 || Get<std::uint32_t>(head + 40) != JournalCRC(0, head, 40)) {
        Reason = "its head is not a rollback journal's";
        return TJournalKind::Foreign;
    }
    const std::uint32_t pageSize = Get<std::uint32_t>(head + 8);
    const std::uint32_t headerRegion = Get<std::uint32_t>(head + 12);
    const std::int64_t headerOffset = Get<std::int64_t>(head + 16);
    const std::int64_t databaseSize = Get<std::int64_t>(head + 24);
    const std::uint32_t count = Get<std::uint32_t>(head + 32);
    if (pageSize < kMinPageSize || pageSize > kMaxPageSize || headerRegion < kMinHeaderRegion ||
        headerRegion > kMaxHeaderRegion || headerOffset < 0 ||
        headerOffset > std::numeric_limits<std::int64_t>::max() / 4 || databaseSize < headerOffset + headerRegion ||
        databaseSize > std::numeric_limits<std::int64_t>::max() / 4) {
        Reason = "its head states a layout no database has";
        return TJournalKind::Foreign;
    }
    Content.Layout.PageSize = pageSize;
    Content.Layout.HeaderOffset = headerOffset;
    Content.Layout.PagesOffset = headerOffset + headerRegion;
    Content.DatabaseSize = databaseSize;
    Content.Salt = Get<std::uint32_t>(head + 36);

    std::vector<std::uint8_t> image(std::max(pageSize, headerRegion));
    std::int64_t position = static_cast<std::int64_t>(kHeadSize);
    std::uint32_t verified = 0;
    while (position + static_cast<std::int64_t>(kRecordHeadSize) <= journalSize) {
        std::uint8_t record[kRecordHeadSize];
        if (!PReadAll(Fd, record, kRecordHeadSize, position)) break;
        const std::int32_t pageNo = Get<std::int32_t>(record);
        const std::uint32_t size = Get<std::uint32_t>(record + 4);
        const std::uint32_t crc = Get<std::uint32_t>(record + 8);
        if (pageNo < -1 || size != (pageNo == -1 ? headerRegion : pageSize)) break;
        const std::int64_t imageAt = position + static_cast<std::int64_t>(kRecordHeadSize);
        if (imageAt + size > journalSize) break;
        if (!PReadAll(Fd, image.data(), size, imageAt)) break;
        if (RecordCRC(Content.Salt, pageNo, size, image.data()) != crc) break;
        // A record that verifies was written whole: one lying beyond the old length the head
        // states contradicts the head.
        const std::int64_t where = pageNo == -1 ? headerOffset : Content.Layout.PagesOffset + std::int64_t{pageNo} * pageSize;
        if (where + size > databaseSize) {
            Reason = "it keeps pages beyond the old length it states (" + std::to_string(databaseSize) + " bytes)";
            return TJournalKind::Foreign;
        }
        Content.Images.push_back({imageAt, pageNo, size});
        ++verified;
        position = imageAt + size;
    }
    return verified >= count ? TJournalKind::Hot : TJournalKind::Torn;
}

// The bytes of the header that an apply moves: the page count and the change counters.
constexpr std::size_t kMovingHeaderStart = offsetof(TACRDBHeader, PageCount);
constexpr std::size_t kMovingHeaderEnd = offsetof(TACRDBHeader, State) + sizeof(std::uint32_t);

// Whether a verified journal was written for Database as it stands: its oldest image of the
// header region is a sound header, equal to the file's own in everything an apply leaves
// alone (layout, sizes, the crypto header's random bytes, which tell one database from
// another); the file's data counter is the one of the journal's last header image or one past
// it (an apply moves it once);
// and the old length it states is the one that old header describes, or lies between that
// and the file's present length. False sets Reason.
bool JournalFitsDatabase(int Fd, const TJournalContent& Content, TACRDatabaseFile& Database, std::string& Reason) {
    const TJournalContent::TImage* headerImage = nullptr;
    const TJournalContent::TImage* lastHeaderImage = nullptr;
    for (const TJournalContent::TImage& image : Content.Images) {
        if (image.PageNo != -1) continue;
        if (headerImage == nullptr) headerImage = &image;
        lastHeaderImage = &image;
    }
    if (headerImage == nullptr) {
        Reason = "it holds no image of the database header";
        return false;
    }
    const std::uint32_t region = headerImage->Size;
    std::vector<std::uint8_t> old(region), current(region);
    if (!PReadAll(Fd, old.data(), region, headerImage->JournalPosition)) {
        Reason = "its header image cannot be read";
        return false;
    }
    TACRDBHeader oldHeader;
    std::memcpy(&oldHeader, old.data(), sizeof oldHeader);
    std::uint16_t oldLockArea = 0;
    if (oldHeader.HeaderSize >= sizeof oldHeader && std::uint32_t{oldHeader.HeaderSize} + 2 <= region)
        std::memcpy(&oldLockArea, old.data() + oldHeader.HeaderSize, 2);
    if (std::memcmp(oldHeader.Signature, VODDiskSignature.data(), VODDiskSignature.size()) != 0 ||
        oldHeader.HeaderSize < sizeof oldHeader || std::uint32_t{oldHeader.HeaderSize} + 2 + oldLockArea != region ||
        oldHeader.PageSize != Content.Layout.PageSize || oldHeader.PageCount < 3) {
        Reason = "its header image is not a database header of its layout";
        return false;
    }
    const std::int64_t fileSize = Database.GetSize();
    if (Content.Layout.HeaderOffset + region > fileSize) {
        Reason = "the database file is shorter than its header region";
        return false;
    }
    Database.ReadBuffer(current.data(), Content.Layout.HeaderOffset, region, VODJournalNeedsRecovery);
    for (std::uint32_t i = 0; i < region; ++i) {
        if (i >= kMovingHeaderStart && i < kMovingHeaderEnd) continue;
        if (old[i] != current[i]) {
            Reason = "its header image belongs to another database";
            return false;
        }
    }
    TACRDBHeader currentHeader, lastHeader;
    std::memcpy(&currentHeader, current.data(), sizeof currentHeader);
    if (!PReadAll(Fd, &lastHeader, sizeof lastHeader, lastHeaderImage->JournalPosition)) {
        Reason = "its header image cannot be read";
        return false;
    }
    const std::uint32_t oldData = lastHeader.State >> 16, currentData = currentHeader.State >> 16;
    if (currentData != oldData && currentData != ((oldData + 1) & 0xFFFFu)) {
        Reason = "the database has changed since it was written";
        return false;
    }
    const std::int64_t oldEnd = Content.Layout.PagesOffset + std::int64_t{oldHeader.PageCount} * Content.Layout.PageSize;
    if (Content.DatabaseSize < oldEnd || Content.DatabaseSize > std::max(oldEnd, fileSize)) {
        Reason = "the old length it states (" + std::to_string(Content.DatabaseSize) +
                 " bytes) does not fit the database's pages";
        return false;
    }
    return true;
}

// A name beside the journal that no file has yet, for keeping a journal that is not applied.
std::string SetAsideName(const std::string& JournalName) {
    for (int n = 1;; ++n) {
        std::string name = JournalName + (n == 1 ? std::string("-unmatched") : "-unmatched-" + std::to_string(n));
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0 && errno == ENOENT) return name;
        if (n == 1000) return {};
    }
}

// Moves the journal to a free name beside it without replacing anything there; the new name,
// or empty when that failed.
std::string SetJournalAside(const std::string& JournalName) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string name = SetAsideName(JournalName);
        if (name.empty()) return {};
        if (::renameat2(AT_FDCWD, JournalName.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) return name;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) return {};
        // A file system without the no-replace rename: a hard link refuses an existing name too.
        if (::link(JournalName.c_str(), name.c_str()) == 0) {
            if (::unlink(JournalName.c_str()) == 0) return name;
            ::unlink(name.c_str());
            return {};
        }
        if (errno != EEXIST) return {};
    }
    return {};
}

// Removes the journal file; when that is refused, empties it, which makes it torn (and so
// harmless). Raises when neither works.
void RemoveJournal(const std::string& Name, bool Durable) {
    if (::unlink(Name.c_str()) != 0 && errno != ENOENT) {
        const int error = errno;
        if (::truncate(Name.c_str(), 0) != 0) RaiseJournal("remove", Name, error);
    }
    if (Durable) SyncDirectoryOf(Name);
}

// Holds the journal lock of an open database file for one scope.
class TJournalLockGuard {
public:
    TJournalLockGuard(TACRDatabaseFile& Database, const TACRLockParams& LockParams) : database_(Database) {
        held_ = TryUsingTimeOut([this] { return database_.LockByte(VODJournalLockOffset, 1, true); }, LockParams);
    }
    ~TJournalLockGuard() {
        if (!held_) return;
        try {
            database_.UnlockByte(VODJournalLockOffset, 1, true);
        } catch (...) {
            // Closing the file gives the lock up in any case.
        }
    }
    TJournalLockGuard(const TJournalLockGuard&) = delete;
    TJournalLockGuard& operator=(const TJournalLockGuard&) = delete;
    bool Held() const { return held_; }

private:
    TACRDatabaseFile& database_;
    bool held_ = false;
};

}  // namespace

std::string VODJournalFileName(const TACRDatabaseFile& Database) { return Database.SystemFileName() + "-journal"; }

void VODDiscardJournal(const TACRDatabaseFile& Database) {
    const std::string name = VODJournalFileName(Database);
    if (::unlink(name.c_str()) != 0 && errno != ENOENT) RaiseJournal("remove", name, errno);
}

bool VODRecoverJournal(TACRDatabaseFile& Database, bool ReadOnly, const TACRLockParams& LockParams) {
    const std::string name = VODJournalFileName(Database);
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return false;
    // A live apply of another program holds the lock until its journal is gone.
    TJournalLockGuard lock(Database, LockParams);
    if (!lock.Held()) throw EACRException(VODJournalInUse,
                                          "Database file '%s' is being changed by another program (rollback journal '%s')",
                                          {Database.JoinedFileName(), name});
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return false;
        throw EACRException(VODJournalNeedsRecovery,
                            "Database file '%s' was left in the middle of a change and its rollback journal '%s' "
                            "cannot be read. ErrorCode:%d. ErrorMessage: %s",
                            {Database.JoinedFileName(), name, errno, SystemText(errno)});
    }
    TJournalContent content;
    std::string reason;
    TJournalKind kind;
    try {
        kind = ReadJournal(fd, content, reason);
        if (kind == TJournalKind::Hot && !JournalFitsDatabase(fd, content, Database, reason)) kind = TJournalKind::Foreign;
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (kind == TJournalKind::Torn) {
        // Cut short before the database was touched: nothing to put back.
        ::close(fd);
        if (!ReadOnly) RemoveJournal(name, false);
        return false;
    }
    if (kind == TJournalKind::Foreign) {
        ::close(fd);
        if (ReadOnly)
            throw EACRException(VODJournalMismatch,
                                "The rollback journal '%s' does not belong to database file '%s' as it stands (%s); "
                                "it was not applied. Open the database once with write access to set it aside",
                                {name, Database.JoinedFileName(), reason});
        const std::string kept = SetJournalAside(name);
        if (kept.empty())
            throw EACRException(VODJournalMismatch,
                                "The rollback journal '%s' does not belong to database file '%s' as it stands (%s); "
                                "it was not applied and cannot be moved aside. ErrorCode:%d. ErrorMessage: %s",
                                {name, Database.JoinedFileName(), reason, errno, SystemText(errno)});
        throw EACRException(VODJournalMismatch,
                            "The rollback journal '%s' does not belong to database file '%s' as it stands (%s); "
                            "it was not applied and is kept as '%s'",
                            {name, Database.JoinedFileName(), reason, kept});
    }
    if (ReadOnly) {
        ::close(fd);
        throw EACRException(VODJournalNeedsRecovery,
                            "Database file '%s' was left in the middle of a change; open it once with write access "
                            "so that its rollback journal '%s' can restore it",
                            {Database.JoinedFileName(), name});
    }
    try {
        std::vector<std::uint8_t> image;
        // The oldest image of a position is the one to keep: apply them last to first.
        for (auto it = content.Images.rbegin(); it != content.Images.rend(); ++it) {
            image.resize(it->Size);
            if (!PReadAll(fd, image.data(), it->Size, it->JournalPosition))
                throw EACRException(VODJournalNeedsRecovery, "Cannot read the rollback journal '%s'", {name});
            const std::int64_t where = it->PageNo == -1
                                           ? content.Layout.HeaderOffset
                                           : content.Layout.PagesOffset + std::int64_t{it->PageNo} * content.Layout.PageSize;
            Database.WriteBuffer(image.data(), where, it->Size, VODJournalWriteFailed);
        }
        Database.SetSize(content.DatabaseSize);
        Database.FlushFileBuffers();
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    RemoveJournal(name, true);
    return true;
}

// ---- the journal of one apply ----------------------------------------------------------

TACRDiskEngineJournal::TACRDiskEngineJournal(TACRDatabaseFile& Database_, const TACRJournalLayout& Layout_,
                                             bool Durable_)
    : Database(Database_), Layout(Layout_), Durable(Durable_), JournalName(VODJournalFileName(Database_)) {}

TACRDiskEngineJournal::~TACRDiskEngineJournal() { CloseJournal(); }

void TACRDiskEngineJournal::CloseJournal() noexcept {
    if (Handle >= 0) ::close(Handle);
    Handle = -1;
}

std::int64_t TACRDiskEngineJournal::PositionOf(std::int32_t PageNo) const {
    return PageNo == -1 ? Layout.HeaderOffset : Layout.PagesOffset + std::int64_t{PageNo} * Layout.PageSize;
}

std::uint32_t TACRDiskEngineJournal::SizeOf(std::int32_t PageNo) const {
    return PageNo == -1 ? static_cast<std::uint32_t>(Layout.PagesOffset - Layout.HeaderOffset) : Layout.PageSize;
}

bool TACRDiskEngineJournal::HasImage(std::int32_t PageNo) const {
    return PageNo >= -1 && PositionOf(PageNo) + SizeOf(PageNo) <= DatabaseSize;
}

bool TACRDiskEngineJournal::AppendImage(std::int32_t PageNo, TBytes& Out,
                                        std::int64_t OutPosition) {
    if (!HasImage(PageNo)) return false;
    const std::int64_t where = PositionOf(PageNo);
    const std::uint32_t size = SizeOf(PageNo);
    const std::size_t at = Out.size();
    Out.resize(at + kRecordHeadSize + size);
    std::uint8_t* image = Out.data() + at + kRecordHeadSize;
    Database.ReadBuffer(image, where, size, VODJournalWriteFailed);
    const std::uint32_t crc = RecordCRC(Salt, PageNo, size, image);
    std::memcpy(Out.data() + at, &PageNo, 4);
    std::memcpy(Out.data() + at + 4, &size, 4);
    std::memcpy(Out.data() + at + 8, &crc, 4);
    Images.push_back({where, OutPosition + static_cast<std::int64_t>(at + kRecordHeadSize), size});
    return true;
}

void TACRDiskEngineJournal::WriteJournal(const TBytes& Bytes, std::int64_t Position) {
    if (!PWriteAll(Handle, Bytes.data(), Bytes.size(), Position)) RaiseJournal("write", JournalName, errno);
    if (Durable && ::fdatasync(Handle) != 0) RaiseJournal("sync", JournalName, errno);
}

namespace {
// The images of one write go out in pieces of about this size, so that a change of many pages
// never holds all their old images in memory at once.
constexpr std::size_t kJournalChunk = std::size_t{256} << 10;
}  // namespace

void TACRDiskEngineJournal::Begin(const std::vector<std::int32_t>& Pages, std::unordered_set<std::int32_t> Exempt) {
    DatabaseSize = Database.GetSize();
    Salt = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           static_cast<std::uint32_t>(::getpid());
    Covered = std::move(Exempt);
    // The pages to keep, known before anything is written: the head states their number, so
    // a journal cut short anywhere in this first write is seen as torn.
    std::vector<std::int32_t> kept;
    kept.reserve(Pages.size());
    for (std::int32_t pageNo : Pages) {
        if (!Covered.insert(pageNo).second) continue;
        if (HasImage(pageNo)) kept.push_back(pageNo);
    }
    TBytes head;
    head.insert(head.end(), kMagic, kMagic + sizeof kMagic);
    Put<std::uint32_t>(head, Layout.PageSize);
    Put<std::uint32_t>(head, static_cast<std::uint32_t>(Layout.PagesOffset - Layout.HeaderOffset));
    Put<std::int64_t>(head, Layout.HeaderOffset);
    Put<std::int64_t>(head, DatabaseSize);
    Put<std::uint32_t>(head, static_cast<std::uint32_t>(kept.size()));
    Put<std::uint32_t>(head, Salt);
    Put<std::uint32_t>(head, JournalCRC(0, head.data(), 40));

    // The journal may hold the database's pages: it gets no more permission than the file.
    // It is read back by Abort.
    struct stat st {};
    const mode_t mode = ::fstat(Database.Handle, &st) == 0 ? (st.st_mode & 0666) : 0600;
    Handle = ::open(JournalName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (Handle < 0) RaiseJournal("create", JournalName, errno);
    try {
        // Syncs (with Durable) only once everything is written.
        const bool durable = Durable;
        Durable = false;
        struct TRestore {
            bool& Flag;
            bool Value;
            ~TRestore() { Flag = Value; }
        } restore{Durable, durable};
        TBytes bytes;
        bytes.reserve(std::min(kJournalChunk, kHeadSize + kept.size() * (kRecordHeadSize + Layout.PageSize)) +
                      kRecordHeadSize + Layout.PageSize);
        bytes = head;
        std::int64_t position = 0;
        for (std::int32_t pageNo : kept) {
            AppendImage(pageNo, bytes, position);
            if (bytes.size() >= kJournalChunk) {
                WriteJournal(bytes, position);
                position += static_cast<std::int64_t>(bytes.size());
                bytes.clear();
            }
        }
        if (!bytes.empty() || position == 0) {
            WriteJournal(bytes, position);
            position += static_cast<std::int64_t>(bytes.size());
        }
        JournalEnd = position;
        if (durable && ::fdatasync(Handle) != 0) RaiseJournal("sync", JournalName, errno);
        if (durable) SyncDirectoryOf(JournalName);
    } catch (...) {
        CloseJournal();
        ::unlink(JournalName.c_str());
        Images.clear();
        throw;
    }
}

void TACRDiskEngineJournal::Protect(std::int32_t PageNo) {
    if (Handle < 0 || !Covered.insert(PageNo).second) return;
    TBytes bytes;
    if (!AppendImage(PageNo, bytes, JournalEnd)) return;
    try {
        WriteJournal(bytes, JournalEnd);
    } catch (...) {
        Images.pop_back();
        throw;
    }
    JournalEnd += static_cast<std::int64_t>(bytes.size());
}

void TACRDiskEngineJournal::BeginApply(const std::vector<std::int32_t>& Pages,
                                       const std::unordered_set<std::int32_t>& Exempt, bool Durable_) {
    if (Handle < 0) throw EACRException(VODJournalNeedsRecovery, "The rollback journal '%s' is not open", {JournalName});
    const std::size_t imagesBefore = Images.size();
    const std::int64_t endBefore = JournalEnd;
    std::vector<std::int32_t> added;
    TBytes bytes;
    try {
        // The header region as the apply finds it, always: it names the state the apply
        // starts from, and Abort puts it back.
        AppendImage(-1, bytes, JournalEnd);
        ApplyHeader.assign(bytes.end() - static_cast<std::ptrdiff_t>(SizeOf(-1)), bytes.end());
        for (std::int32_t pageNo : Pages) {
            if (Covered.count(pageNo) != 0 || Exempt.count(pageNo) != 0) continue;
            Covered.insert(pageNo);
            added.push_back(pageNo);
            AppendImage(pageNo, bytes, JournalEnd);
            // Images after the first Count are applied up to the first that does not verify,
            // so a piece written ahead of the rest is safe.
            if (bytes.size() >= kJournalChunk) {
                PWriteAllOrRaise(bytes);
                bytes.clear();
            }
        }
        if (Durable_ && !Durable && ::fdatasync(Handle) != 0) RaiseJournal("sync", JournalName, errno);
        Durable = Durable_;
        WriteJournal(bytes, JournalEnd);
        JournalEnd += static_cast<std::int64_t>(bytes.size());
        if (Durable) SyncDirectoryOf(JournalName);
    } catch (...) {
        // Nothing of the apply is covered: the build's journal stays as it was.
        for (std::int32_t pageNo : added) Covered.erase(pageNo);
        Images.resize(imagesBefore);
        if (JournalEnd != endBefore && ::ftruncate(Handle, static_cast<off_t>(endBefore)) != 0) {
            // The images left beyond are the pages as they still are: harmless to put back.
        }
        JournalEnd = endBefore;
        throw;
    }
    for (std::int32_t pageNo : Exempt) Covered.insert(pageNo);
    ApplyStart = static_cast<std::int64_t>(imagesBefore);
    ApplyDatabaseSize = Database.GetSize();
}

void TACRDiskEngineJournal::PWriteAllOrRaise(const TBytes& Bytes) {
    if (!PWriteAll(Handle, Bytes.data(), Bytes.size(), JournalEnd)) RaiseJournal("write", JournalName, errno);
    JournalEnd += static_cast<std::int64_t>(Bytes.size());
}

void TACRDiskEngineJournal::Finish() {
    if (Durable) Database.FlushFileBuffers();
    CloseJournal();
    RemoveJournal(JournalName, Durable);
    Images.clear();
    Images.shrink_to_fit();
}

void TACRDiskEngineJournal::PutBack(std::size_t From) {
    std::vector<std::uint8_t> image;
    for (auto i = Images.size(); i > From; --i) {
        const TImagePlace& place = Images[i - 1];
        image.resize(place.Size);
        if (!PReadAll(Handle, image.data(), place.Size, place.JournalPosition))
            RaiseJournal("read", JournalName, errno == 0 ? EIO : errno);
        Database.WriteBuffer(image.data(), place.DatabasePosition, static_cast<std::int64_t>(place.Size),
                             VODJournalWriteFailed);
    }
}

bool TACRDiskEngineJournal::Abort() noexcept {
    if (ApplyStart >= 0) {
        // Back to where the apply began; the build it continues keeps its journal.
        try {
            PutBack(static_cast<std::size_t>(ApplyStart));
            Database.WriteBuffer(ApplyHeader.data(), Layout.HeaderOffset, static_cast<std::int64_t>(ApplyHeader.size()),
                                 VODJournalWriteFailed);
            if (Database.GetSize() != ApplyDatabaseSize) Database.SetSize(ApplyDatabaseSize);
            if (Durable) Database.FlushFileBuffers();
            Images.resize(static_cast<std::size_t>(ApplyStart));
            ApplyStart = -1;
            return true;
        } catch (...) {
            CloseJournal();
            return false;
        }
    }
    try {
        PutBack(0);
        if (Database.GetSize() != DatabaseSize) Database.SetSize(DatabaseSize);
        if (Durable) Database.FlushFileBuffers();
        CloseJournal();
        RemoveJournal(JournalName, Durable);
        Images.clear();
        return true;
    } catch (...) {
        CloseJournal();
        return false;
    }
}

// ---- the disk page manager's apply -----------------------------------------------------

void TACRDiskPageManager::BeginApply(const TACRSessionPageInfo& Info, bool Durable) {
    // The apply journals the file as it stands: what the build held back is written first
    // (into the build's journal), and the apply writes through.
    WriteBehind();
    BeginApplyJournal(Info, Durable);
    ApplyRunning.store(true, std::memory_order_release);
    // The set's fresh pages leave the allocation log before the apply writes anything: once
    // it is written they are the file's, and a log must never name a page a structure uses.
    std::lock_guard<std::mutex> guard(AllocationMutex);
    ApplyingAllocations.clear();
    if (PendingAllocations.empty()) return;
    for (std::int32_t i = 0; i < Info.AddedPages.ItemCount(); ++i)
        if (PendingAllocations.erase(Info.AddedPages[i]) != 0) ApplyingAllocations.push_back(Info.AddedPages[i]);
    if (!ApplyingAllocations.empty()) RewriteAllocationLog();
}

void TACRDiskPageManager::BeginApplyJournal(const TACRSessionPageInfo& Info, bool Durable) {
    if (IsReadOnly || !DatabaseFile.GetIsOpened()) return;

    // A journal that could not be put back stays the only record of the old state: no new
    // apply may overwrite it before the database is opened again.
    if (JournalKept)
        throw EACRException(VODJournalNeedsRecovery,
                            "Database file '%s' was left in the middle of a change; close and open it again so "
                            "that its rollback journal '%s' can restore it",
                            {DatabaseName(), VODJournalFileName(DatabaseFile)});
    // An empty set only advances the header's state counter: a single write of a few
    // hundred bytes, and the counter's old value is not worth a journal.
    if (Info.Pages.Empty() && Info.RemovedPages.ItemCount() == 0) return;
    if (!Exclusive) {
        if (!TryUsingTimeOut([this] { return DatabaseFile.LockByte(VODJournalLockOffset, 1, true); }, LockParams))
            throw EACRException(VODJournalInUse,
                                "Database file '%s' is being changed by another program (rollback journal '%s')",
                                {DatabaseName(), VODJournalFileName(DatabaseFile)});
        JournalLockHeld = true;
    }
    try {
        // Everything the apply will overwrite: the header (state counter), the set's pages
        // and the map pages that record the released pages. A released page itself is only
        // marked free, not written; should the release cut it off the end of the file, the
        // cut journals it first.
        const std::int64_t bitsPerMap = std::int64_t{DBHeader.PageSize - VODDiskPageHeaderSize} * 8;
        const std::int64_t pagesPerInterval = bitsPerMap * DBHeader.ExtentPageCount;
        std::vector<std::int32_t> pages{-1};
        for (const TACRPage* page : Info.Pages) pages.push_back(page->PageNo);
        for (std::int32_t i = 0; i < Info.RemovedPages.ItemCount(); ++i) {
            const std::int32_t pageNo = Info.RemovedPages[i];
            if (pageNo < 0 || bitsPerMap <= 0) continue;
            const auto intervalStart = static_cast<std::int32_t>(pageNo / pagesPerInterval * pagesPerInterval);
            pages.push_back(static_cast<std::int32_t>(pageNo / bitsPerMap * bitsPerMap));
            pages.push_back(intervalStart + 1);
            pages.push_back(intervalStart + 2);
        }
        std::unordered_set<std::int32_t> fresh;
        for (std::int32_t i = 0; i < Info.AddedPages.ItemCount(); ++i) fresh.insert(Info.AddedPages[i]);
        TACRDatabaseFileLock lock(*this);
        if (Journal) {
            // The build's journal: the apply continues it.
            Journal->BeginApply(pages, fresh, Durable);
        } else {
            TACRJournalLayout layout;
            layout.PageSize = DBHeader.PageSize;
            layout.HeaderOffset = HeaderOffset;
            layout.PagesOffset = PagesOffset;
            Journal = std::make_unique<TACRDiskEngineJournal>(DatabaseFile, layout, Durable);
            Journal->Begin(pages, std::move(fresh));
        }
        JournalOwner = std::this_thread::get_id();
    } catch (...) {
        if (Journal && Journal->IsOpen() && JournalOwner.load() == std::thread::id()) {
            // A build journal whose apply could not begin stays with the build.
            if (JournalLockHeld) {
                JournalLockHeld = false;
                try {
                    DatabaseFile.UnlockByte(VODJournalLockOffset, 1, true);
                } catch (...) {
                }
            }
        } else {
            EndJournal();
        }
        throw;
    }
}

void TACRDiskPageManager::EndApply(bool /*Durable*/) {
    {
        std::lock_guard<std::mutex> guard(AllocationMutex);
        ApplyingAllocations.clear();
    }
    if (!Journal || JournalOwner.load() != std::this_thread::get_id()) {
        ApplyRunning.store(false, std::memory_order_release);
        return;
    }
    TACRDatabaseFileLock lock(*this);
    Journal->Finish();
    EndJournal();
    // Writes held back from here on go into a build's journal again.
    ApplyRunning.store(false, std::memory_order_release);
}

void TACRDiskPageManager::AbortApply() noexcept {
    ApplyRunning.store(false, std::memory_order_release);
    if (FreeSpaceManager != nullptr) {
        // The journal puts the file's map pages back below: the kept ones are read again.
        TACRDatabaseFileLock lock(*this);
        FreeSpaceManager->ForgetKeptPages();
    }
    {
        // The set stays for another try: its fresh pages are unapplied allocations again.
        std::lock_guard<std::mutex> guard(AllocationMutex);
        if (!ApplyingAllocations.empty() && AllocationLogFd >= 0) {
            for (std::int32_t pageNo : ApplyingAllocations)
                if (PendingAllocations.insert(pageNo).second) AppendAllocationRecord(pageNo);
            ApplyingAllocations.clear();
        }
    }
    if (!Journal || JournalOwner.load() != std::this_thread::get_id()) return;
    if (!Journal->Abort()) {
        // Kept: the next apply is refused and the next open rolls back.
        JournalKept = true;
        JournalOwner = std::thread::id();
        if (JournalLockHeld) {
            try {
                DatabaseFile.UnlockByte(VODJournalLockOffset, 1, true);
            } catch (...) {
            }
            JournalLockHeld = false;
        }
        return;
    }
    if (Journal->IsOpen()) {
        // Back to where the apply began; the build goes on under its journal.
        JournalOwner = std::thread::id();
    } else {
        EndJournal();
    }
    try {
        // The header in memory went ahead with the apply; the file's is the old one again.
        LoadDBHeader(true);
    } catch (...) {
        // The next operation that reads the header reports the file's condition.
    }
}

void TACRDiskPageManager::ProtectPage(std::int32_t PageNo) {
    const std::thread::id owner = JournalOwner.load(std::memory_order_relaxed);
    if (owner == std::this_thread::get_id()) {
        if (Journal) Journal->Protect(PageNo);
        return;
    }
    // Another thread's apply, or a file that keeps no journal of its builds: nothing.
    if (owner != std::thread::id() || !BuildJournaling || JournalKept) return;
    if (!Journal) {
        TACRJournalLayout layout;
        layout.PageSize = DBHeader.PageSize;
        layout.HeaderOffset = HeaderOffset;
        layout.PagesOffset = PagesOffset;
        auto journal = std::make_unique<TACRDiskEngineJournal>(DatabaseFile, layout, false);
        journal->Begin({-1}, {});
        Journal = std::move(journal);
    }
    Journal->Protect(PageNo);
}

void TACRDiskPageManager::EndBuildJournal() {
    if (!Journal || JournalKept || JournalOwner.load() != std::thread::id()) return;
    Journal->Finish();
    Journal.reset();
}

void TACRDiskPageManager::ForgetJournal() noexcept {
    EndJournal();
    JournalKept = false;
}

void TACRDiskPageManager::EndJournal() noexcept {
    JournalOwner = std::thread::id();
    Journal.reset();
    if (!JournalLockHeld) return;
    JournalLockHeld = false;
    try {
        DatabaseFile.UnlockByte(VODJournalLockOffset, 1, true);
    } catch (...) {
        // Closing the file gives the lock up in any case.
    }
}

// ---- The allocation log of a shared open ---------------------------------------------------

namespace {

// Locks the whole log for its open file description: such a lock excludes every other open of
// the log, in this process as well, and goes with the last descriptor of the description,
// that is when its open ends or its process dies.
bool LockWholeFile(int Fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return ::fcntl(Fd, F_OFD_SETLK, &lock) == 0;
}

bool WriteAllAt(int Fd, const void* Data, std::size_t Size, off_t Offset) {
    const auto* bytes = static_cast<const char*>(Data);
    while (Size > 0) {
        const ssize_t n = ::pwrite(Fd, bytes, Size, Offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        Size -= static_cast<std::size_t>(n);
        Offset += n;
    }
    return true;
}

std::string AllocationLogPrefix(const TACRDatabaseFile& Database) { return Database.SystemFileName() + "-alloc-"; }

std::atomic<std::uint32_t> allocationLogCounter{0};

}  // namespace

void TACRDiskPageManager::NoteAllocation(std::int32_t PageNo) {
    if (Exclusive || IsReadOnly) return;  // an exclusive open journals its build instead
    std::lock_guard<std::mutex> guard(AllocationMutex);
    if (AllocationLogFd < 0) {
        const std::string name = AllocationLogPrefix(DatabaseFile) + std::to_string(::getpid()) + "-" +
                                 std::to_string(allocationLogCounter.fetch_add(1) + 1);
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return;  // without a log a kill may leak pages, as before; the change goes on
        if (!LockWholeFile(fd)) {
            ::close(fd);
            ::unlink(name.c_str());
            return;
        }
        AllocationLogFd = fd;
        AllocationLogLength = 0;
        AllocationLogName = name;
    }
    if (PendingAllocations.insert(PageNo).second) AppendAllocationRecord(PageNo);
}

void TACRDiskPageManager::AppendAllocationRecord(std::int32_t Record) {
    if (AllocationLogFd < 0) return;
    if (WriteAllAt(AllocationLogFd, &Record, sizeof Record, static_cast<off_t>(AllocationLogLength)))
        AllocationLogLength += static_cast<std::int64_t>(sizeof Record);
    else
        RewriteAllocationLog();
}

void TACRDiskPageManager::RewriteAllocationLog() {
    if (AllocationLogFd < 0) return;
    // Emptied first: a kill between the two steps leaves a shorter list, never a stale page.
    AllocationLogLength = 0;
    if (::ftruncate(AllocationLogFd, 0) != 0) return;
    if (PendingAllocations.empty()) return;
    const std::vector<std::int32_t> pages(PendingAllocations.begin(), PendingAllocations.end());
    if (WriteAllAt(AllocationLogFd, pages.data(), pages.size() * sizeof(std::int32_t), 0))
        AllocationLogLength = static_cast<std::int64_t>(pages.size() * sizeof(std::int32_t));
}

void TACRDiskPageManager::ForgetAllocation(std::int32_t PageNo) {
    std::lock_guard<std::mutex> guard(AllocationMutex);
    if (PendingAllocations.erase(PageNo) != 0) AppendAllocationRecord(-1 - PageNo);
}

void TACRDiskPageManager::CloseAllocationLog() noexcept {
    std::lock_guard<std::mutex> guard(AllocationMutex);
    // Pages of change sets that were neither applied nor cancelled stay listed: the log is
    // left behind unlocked, and the next open gives them back.
    if (AllocationLogFd >= 0 && PendingAllocations.empty()) ::unlink(AllocationLogName.c_str());
    PendingAllocations.clear();
    ApplyingAllocations.clear();
    if (AllocationLogFd < 0) return;
    ::close(AllocationLogFd);
    AllocationLogFd = -1;
    AllocationLogName.clear();
}

void TACRDiskPageManager::FreeAllocationsOfEndedOpens() {
    if (IsReadOnly || FreeSpaceManager == nullptr) return;
    const std::string prefix = AllocationLogPrefix(DatabaseFile);
    const std::size_t slash = prefix.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : prefix.substr(0, slash + 1);
    const std::string stem = slash == std::string::npos ? prefix : prefix.substr(slash + 1);
    std::vector<std::string> logs;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > stem.size() && name.compare(0, stem.size(), stem) == 0)
                logs.push_back((slash == std::string::npos ? std::string() : folder) + name);
        }
        ::closedir(dir);
    }
    if (logs.empty()) return;
    // Under the free-space manager lock: a page freed here cannot be allocated by another
    // program before every log is done, and two programs opening at once free each log once.
    if (!TryUsingTimeOut([this] { return LockFreeSpaceManager(); }, LockParams)) return;
    try {
        for (const std::string& name : logs) {
            const int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat info {};
            // Held: its open is alive. Unlinked meanwhile: another open freed its pages.
            if (!LockWholeFile(fd) || ::fstat(fd, &info) != 0 || info.st_nlink == 0) {
                ::close(fd);
                continue;
            }
            std::vector<std::int32_t> records(static_cast<std::size_t>(info.st_size) / sizeof(std::int32_t));
            bool whole = true;
            if (!records.empty()) {
                const auto bytes = static_cast<std::size_t>(records.size() * sizeof(std::int32_t));
                whole = ::pread(fd, records.data(), bytes, 0) == static_cast<ssize_t>(bytes);
            }
            if (whole) {
                std::unordered_set<std::int32_t> pages;
                for (std::int32_t record : records) {
                    if (record >= 0)
                        pages.insert(record);
                    else
                        pages.erase(-1 - record);
                }
                LoadDBHeader(true);
                for (std::int32_t pageNo : pages) {
                    if (pageNo <= 0 || pageNo >= DBHeader.PageCount) continue;
                    try {
                        FreeSpaceManager->FreePage(pageNo);
                    } catch (const EACRException&) {
                        // A map page or a page already free: nothing of it to give back.
                    }
                }
                ::unlink(name.c_str());
            }
            ::close(fd);
        }
    } catch (...) {
        UnlockFreeSpaceManager();
        throw;
    }
    UnlockFreeSpaceManager();
}
