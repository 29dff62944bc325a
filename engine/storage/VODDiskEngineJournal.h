// The rollback journal of a disk database: what makes an apply of a change set all or
// nothing across a killed process. Pages are written in place, so before an apply overwrites
// anything, the old images of everything it will overwrite go to a journal file beside the
// database (its name plus "-journal"); then the pages are written; then the journal is
// removed. A journal found when the database is opened means an apply was cut short: its
// images are written back and the file is cut back to its old length, so the database holds
// the state before that apply. The database file's own format does not change.
//
// Journal layout (little-endian):
//   head, 44 bytes: "VODJRNL1", PageSize uint32, HeaderRegionSize uint32 (header, lock-area
//     length and lock bytes: from the header to page 0), HeaderOffset int64, DatabaseSize
//     int64 (the file's length before the apply), Count uint32 (images in the first write),
//     Salt uint32, HeadCRC uint32 (CRC-32 of the 40 bytes before it);
//   then images: PageNo int32 (-1 for the header region), Size uint32, CRC uint32 (CRC-32,
//     seeded with Salt, of PageNo, Size and the image), and Size bytes as stored in the file.
//
// Invariants.
// - Nothing in the database file is overwritten, and it is never cut, before the old image of
//   the bytes concerned is in the journal: the head and the images known in advance are
//   written before the first change (in pieces of 256 KB, the head first, stating how
//   many follow); an image found later is appended before its write. The journal is the only
//   copy of the old images: an abort reads them back from it.
// - A journal whose first Count images do not verify was cut short while being written,
//   before the database was touched: it is discarded, never applied. Its header image is
//   always the first: it ties the journal to its database and to the state it was taken in.
//   A journal begun while a change was built holds a second header image, taken when the
//   apply began: the state counter is checked against the last one.
// - While a database is open exclusively, the journal begins with the first write of a
//   change being built (the free-space maps, the header, a grown file), not with its apply:
//   a process killed before the change is applied leaves the maps as they were, so nothing
//   stays allocated that no structure holds. Any finished apply removes it. Images after
//   the first Count are applied up to the first one that does not verify.
// - Images are stored as the file holds them (encrypted when the database is), so a journal
//   gives away nothing the database file does not.
// - Without Durable nothing is synced: the journal protects against a killed process. With
//   Durable the journal (and its directory entry) reach the disk before the first write, the
//   database before the journal is removed, and the removal itself before the apply returns.
// - Another program applying to the same file holds the journal lock (an exclusive byte
//   lock far beyond any file position) for the whole apply; a journal is only rolled back
//   under that lock, so a live apply's journal is never mistaken for a left-over one.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "VODDiskEngine.h"

// The journal cannot be written, synced or removed (the system's text is in the message).
inline constexpr std::int32_t VODJournalWriteFailed = 11970;
// The database was left in the middle of a change and this open cannot restore it.
inline constexpr std::int32_t VODJournalNeedsRecovery = 11971;
// Another program is applying a change to the database and does not finish in time.
inline constexpr std::int32_t VODJournalInUse = 11972;
// A journal beside the database was not written for it as it stands; it is not applied.
inline constexpr std::int32_t VODJournalMismatch = 11973;

// Where the database's pages lie in its file.
struct TACRJournalLayout {
    std::uint32_t PageSize = 0;
    std::int64_t HeaderOffset = 0;
    std::int64_t PagesOffset = 0;
};

// The journal's file name for a database file: the database's system name plus "-journal".
std::string VODJournalFileName(const TACRDatabaseFile& Database);
// The byte lock that an apply holds for its whole length and a recovery takes first.
inline constexpr std::int64_t VODJournalLockOffset = INT64_MAX - 32;

// Rolls back or discards a journal left beside the open Database before anything of the
// database is read. No journal: nothing. A journal cut short in its first write is removed
// (left alone by a ReadOnly open). One that is not this engine's, or was not written for this
// database in its present state (another database's, a stale one, one stating an old length
// that the database's pages do not fit), is never applied nor removed: it is renamed to
// "<journal>-unmatched" (or "-unmatched-2" ..., never over a file) and VODJournalMismatch
// raised, naming it; a ReadOnly open raises the same and leaves it. A verified one is applied,
// the file cut back, synced and the journal removed; a ReadOnly open raises
// VODJournalNeedsRecovery instead. A journal whose
// lock another program holds longer than LockParams allow raises VODJournalInUse. Returns
// whether a journal was applied.
bool VODRecoverJournal(TACRDatabaseFile& Database, bool ReadOnly, const TACRLockParams& LockParams);

// Removes a journal left beside a database file that is being created anew: it belongs to
// the file that was there before and must never be applied to the new one.
void VODDiscardJournal(const TACRDatabaseFile& Database);

// The journal of one apply.
class TACRDiskEngineJournal {
public:
    TACRDiskEngineJournal(TACRDatabaseFile& Database, const TACRJournalLayout& Layout, bool Durable);
    // A journal still open (an apply that neither finished nor aborted) is left on disk.
    ~TACRDiskEngineJournal();
    TACRDiskEngineJournal(const TACRDiskEngineJournal&) = delete;
    TACRDiskEngineJournal& operator=(const TACRDiskEngineJournal&) = delete;

    // Creates the journal with the old images of Pages (each once; -1 is the header region). Pages in Exempt (fresh allocations of the change set, whose old content
    // nothing refers to) and pages beyond the file's end are not imaged.
    void Begin(const std::vector<std::int32_t>& Pages, std::unordered_set<std::int32_t> Exempt);
    // Before a write to PageNo (or a cut of the file that drops it): appends its old image
    // when Begin did not cover it.
    void Protect(std::int32_t PageNo);
    // Turns a journal begun while a change was being built (its pages allocated, the maps and
    // the header written) into the journal of that change's apply: appends the header
    // region's present image and the old images of Pages not covered yet (Exempt: fresh
    // allocations) in one write, synced with Durable. Abort then undoes the apply alone.
    void BeginApply(const std::vector<std::int32_t>& Pages, const std::unordered_set<std::int32_t>& Exempt,
                    bool Durable);
    // After the last write: syncs the database when Durable and removes the journal.
    void Finish();
    // After a failed write: writes the old images back, restores the file's length and removes
    // the journal. An apply begun by BeginApply goes back to where it began, and the journal
    // stays open for the build it continues. False when that failed; the journal then stays
    // for the next open.
    bool Abort() noexcept;
    bool IsOpen() const { return Handle >= 0; }

    const std::string& FileName() const { return JournalName; }
    std::int64_t GetDatabaseSize() const { return DatabaseSize; }

private:
    // Journal bytes being put together. They grow without being zeroed first: every byte is
    // written before the buffer goes out (a page image is read straight into its place), and
    // zeroing each image before reading it cost as much as its checksum.
    template <class T>
    struct TUnzeroedAllocator : std::allocator<T> {
        template <class U>
        struct rebind {
            using other = TUnzeroedAllocator<U>;
        };
        TUnzeroedAllocator() = default;
        template <class U>
        TUnzeroedAllocator(const TUnzeroedAllocator<U>&) noexcept {}
        template <class U>
        void construct(U* Where) noexcept {
            ::new (static_cast<void*>(Where)) U;
        }
        template <class U, class... A>
        void construct(U* Where, A&&... Args) {
            ::new (static_cast<void*>(Where)) U(std::forward<A>(Args)...);
        }
    };
    using TBytes = std::vector<std::uint8_t, TUnzeroedAllocator<std::uint8_t>>;

    // Appends the record of PageNo's old image to Out, which goes to the journal at
    // OutPosition; false when the page lies beyond the old end of the file (nothing to keep).
    bool AppendImage(std::int32_t PageNo, TBytes& Out, std::int64_t OutPosition);
    // Whether PageNo has an old image to keep (it lies within the old end of the file).
    bool HasImage(std::int32_t PageNo) const;
    std::int64_t PositionOf(std::int32_t PageNo) const;
    std::uint32_t SizeOf(std::int32_t PageNo) const;
    void WriteJournal(const TBytes& Bytes, std::int64_t Position);
    // Writes Bytes at the journal's end, which moves past them (no sync).
    void PWriteAllOrRaise(const TBytes& Bytes);
    // Writes the old images from number From on back into the database, last to first.
    void PutBack(std::size_t From);
    void CloseJournal() noexcept;

    TACRDatabaseFile& Database;
    TACRJournalLayout Layout;
    bool Durable;
    std::string JournalName;
    int Handle = -1;
    std::int64_t DatabaseSize = 0;
    std::int64_t JournalEnd = 0;
    std::uint32_t Salt = 0;
    std::unordered_set<std::int32_t> Covered;
    // Where the old images lie, in journal order, for Abort: they are read back from the
    // journal, so an apply of many pages holds none of them in memory.
    struct TImagePlace {
        std::int64_t DatabasePosition;
        std::int64_t JournalPosition;
        std::uint32_t Size;
    };
    std::vector<TImagePlace> Images;
    // Where the images of an apply begun by BeginApply start (-1: none), and the file's
    // length and the header region's image then.
    std::int64_t ApplyStart = -1;
    std::int64_t ApplyDatabaseSize = 0;
    std::vector<std::uint8_t> ApplyHeader;
};
