// The disk engine's file layer: one database is one file, laid out as
//
//     [prefix] | header (294) | lock-area length (2) | lock bytes | page 0 | page 1 | ...
//
// TACRDiskPageManager is the page store of such a file: it creates and opens the file, keeps
// the header, maps page numbers to file positions, reads and writes whole pages and page
// regions (each an independent cipher unit when the database is encrypted), and allocates and
// frees pages through TACRDatabaseFreeSpaceManager, whose PFS, GAM and SGAM map pages record
// which pages and extents are used. Internal files are chains of pages with the 12-byte
// "ACSF" head: TACRInternalDBFile reads and writes one through a session's change set,
// TACRInternalLockedDBFile reads and writes fixed regions straight in the file and uses its
// bytes as lock marks; TACRSystemDirectory on page 3 says where the database-level files
// start.
//
// Invariants: the file ends at PagesOffset + PageCount x PageSize; page n lies at PagesOffset
// + n x PageSize (64-bit). Pages 0, 1 and 2 are the first PFS, GAM and SGAM pages; every map
// page is marked used in its PFS page. Every value read from the file (header fields, map
// pages, chain links, lengths) is checked before use; a file that breaks the layout raises
// one of the "damaged database" errors (11960-11965), which name the structure and the page.
// Byte-range locks are real locks of the operating system, counted from the header's own
// position so that they stay right behind a program-file prefix.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "VODCriticalSection.h"
#include "VODCrypto.h"
#include "VODDiskEngineFile.h"
#include "VODPage.h"
#include "VODTypes.h"

class TACRDatabaseFreeSpaceManager;
class TACRDiskEngineJournal;

// Retry parameters of the engine's lock waits: RetryCount tries with Delay ms between them.
struct TACRLockParams {
    std::int32_t RetryCount = 100;
    std::uint32_t Delay = 10;
};

// Kinds of the database-level internal files, stored as one byte in the system directory.
enum TACRDBFileType : std::uint8_t { dbftUnknown = 0, dbftTablesList = 1, dbftActiveSessionsList = 2 };

inline constexpr double VODDiskFileVersion = 4.9;
inline constexpr double VODMinDiskFileVersion = 1.299999;
inline constexpr double VODMaxDiskFileVersion = 100.00001;
inline constexpr std::uint16_t VODDBHeaderSize = 294;
inline constexpr std::uint16_t VODDefaultLockAreaSize = 2;
// Smallest page this engine lays out: room for the page header, the internal-file head and
// useful data; every map bitmap then covers at least 1,728 pages.
inline constexpr std::int32_t VODMinDiskPageSize = 256;
inline constexpr std::int32_t VODMinExtentPageCount = 4;
// Chunk of the search for a database header inside another file.
inline constexpr std::int32_t VODHeaderScanChunkSize = 65535;
// The internal-file head: "ACSF", int32 length, byte 0, 3 reserved bytes.
inline constexpr char VODInternalFileSignature[4] = {'A', 'C', 'S', 'F'};
inline constexpr std::int32_t VODInternalFileHeadSize = 12;
inline constexpr std::int32_t VODSystemDirectoryPageNo = 3;
// Owner codes of the database-level internal files.
inline constexpr std::int32_t VODSystemDirectoryOwnerID = -2;
inline constexpr std::int32_t VODActiveSessionsOwnerID = -3;
// The system session of structure operations and database-level files.
inline constexpr std::int32_t VODSystemSessionID = -2;

// "Damaged database" errors: the file breaks its layout. The message names the file, the
// structure and the page (-1 when the structure is not on a page).
inline constexpr std::int32_t VODDamagedHeader = 11960;
inline constexpr std::int32_t VODDamagedFreeSpaceMap = 11961;
inline constexpr std::int32_t VODDamagedInternalFile = 11962;
inline constexpr std::int32_t VODDamagedSystemDirectory = 11963;
inline constexpr std::int32_t VODDamagedLockedFile = 11964;
inline constexpr std::int32_t VODDamagedPageReference = 11965;
inline constexpr char VODDamagedDatabaseMessage[] = "Damaged database file '%s': %s, pageNo = %d";
// A page released that is not in use, or is a GAM or SGAM page.
inline constexpr std::int32_t VODCannotFreePage = 11966;
// Pages per extent that do not divide the bits of a map page, or a page size too small.
inline constexpr std::int32_t VODInvalidPageLayout = 11967;

#pragma pack(push, 1)

// The database header as stored (294 bytes, little-endian).
struct TACRDBHeader {
    char Signature[4];
    std::uint16_t HeaderSize;
    double Version;
    std::uint16_t PageSize;
    std::uint16_t ExtentPageCount;
    std::int32_t PageCount;
    // Change counters: bits 0-7 table list, 8-15 free-space maps, 16-31 data.
    std::uint32_t State;
    TACRCryptoHeader CryptoHeader;
};
static_assert(sizeof(TACRDBHeader) == 294, "the database header is 294 bytes");

// One entry of the system directory.
struct TACRSystemDirectoryEntry {
    std::uint8_t FileType;  // TACRDBFileType
    std::int32_t FirstPageNo;
};
static_assert(sizeof(TACRSystemDirectoryEntry) == 5, "directory entries are 5 bytes");

#pragma pack(pop)

// ---- Lock retries ----------------------------------------------------------------------

using TBooleanFunctionForTimeOutCall = std::function<bool()>;
using TBooleanFunctionForTimeOutCallWithRetryNo = std::function<bool(std::int32_t CurrentRetryNo)>;
using TBooleanFunctionForTimeOutCallWithExclusive = std::function<bool(bool Exclusive)>;

// Calls Function up to RetryCount times until it answers true, sleeping after every refusal
// (Delay ms; with Delay 0 a back-off from 1 ms doubling to 50 ms, so nothing spins). False
// after RetryCount refusals, and without any call for a RetryCount below 1.
bool TryUsingTimeOut(const TBooleanFunctionForTimeOutCall& Function, const TACRLockParams& LockParams);
// As TryUsingTimeOut; the function receives the try's number, counted from 1.
bool TryUsingTimeOutForTableLocks(const TBooleanFunctionForTimeOutCallWithRetryNo& Function,
                                  const TACRLockParams& LockParams);
// As TryUsingTimeOut; the function receives Exclusive.
bool TryUsingTimeOutWithExclusive(const TBooleanFunctionForTimeOutCallWithExclusive& Function,
                                  const TACRLockParams& LockParams, bool Exclusive);
// The sleep of a lock wait after refusal number Attempt (from 0): Delay ms, or with Delay 0
// 1, 2, 4 ... ms capped at 50.
void VODLockWaitSleep(std::uint32_t Delay, std::int32_t Attempt);

// The name of a page type; 16 or above raises 30382.
std::string PageTypeToStr(std::uint16_t PageType);

// ---- Disk page manager -----------------------------------------------------------------

class TACRDiskPageManager : public TACRPageManager {
public:
    explicit TACRDiskPageManager(const TACRLockParams& LockParams);
    // Closes the database and wipes the crypto parameters.
    ~TACRDiskPageManager() noexcept(false) override;

    // Creates a new database file (replacing an existing one) with the three map pages,
    // open exclusively for writing. PageSize below 256 or ExtentPageCount not dividing the
    // bits of a map page raise 11967; ExtentPageCount below 4 raises 50028. An open file
    // raises 10461.
    void CreateAndOpenDatabase(const std::string& FileName, const std::u16string& FileNameW, std::uint16_t PageSize,
                               std::uint16_t ExtentPageCount);
    // Opens an existing database; ReadOnly goes in as the wish and comes back as the outcome.
    // The header is found (behind a prefix too: 11289 when there is none), checked (10470,
    // 10637, damaged header 11960) and, unless SkipKeyCheck, the crypto parameters are
    // checked against it (10712). On failure the file is closed again.
    void OpenDatabase(const std::string& FileName, const std::u16string& FileNameW, bool& ReadOnly, bool AExclusive,
                      bool SkipKeyCheck);
    // Flushes (unless read-only) and closes the file; frees the free-space manager.
    void CloseDatabase();
    bool GetIsOpened() const { return DatabaseFile.GetIsOpened(); }

    // Fills DBHeader for a new file.
    void InitDBHeader();
    // Reads (writes) the header and the lock-area length, under the free-space manager lock
    // and the database-file lock unless NoLock. A read header is checked (damaged: 11960).
    void LoadDBHeader(bool NoLock);
    // For a shared open: LoadDBHeader when the file's page count or change counters moved;
    // nothing for an exclusive one, whose DBHeader is the header.
    void RefreshDBHeader();
    void SaveDBHeader(bool NoLock);

    // Write-behind of the header and the free-space maps. While the file is open exclusively
    // for writing and no apply runs, nothing but this open changes or reads them, so an
    // allocation or release keeps the map pages it changed and the header in memory instead
    // of writing them every time (three writes an allocation). What is held back is written
    // (into the build's journal first, as every build write) before the header is read from
    // the file again, before a held-back map page is read as a page, when an apply begins,
    // when the file is flushed and when it is closed; a kill loses nothing the journal does
    // not put back. An apply writes through, and one that fails forgets the kept map pages
    // (the journal has put the file's back).
    bool GetWritesBehind() const { return Exclusive && !IsReadOnly && !ApplyRunning.load(std::memory_order_acquire); }
    // SaveDBHeader(true), or only noted for WriteBehind while writes are behind.
    void SaveDBHeaderBehind();
    // Writes what is held back (nothing when nothing is). Takes the database-file lock.
    void WriteBehind();
    // Notes that the free-space manager holds a map page back.
    void NoteWriteBehind() { WritesBehind.store(true, std::memory_order_release); }

    // File position of a page; -1 raises 10471, any other number outside 0 .. 2^31-1 too.
    std::int64_t GetPageOffset(std::int32_t PageNo) const;
    // Read (write) Size bytes at Offset from the start of the page's data area (-40 is the
    // start of the page), each region an independent cipher unit when encrypted. A region
    // beyond the page raises 10476 (10477). Callers hold the database-file lock.
    void ReadPageRegion(void* Buffer, std::int32_t PageNo, std::int32_t Offset, std::int32_t Size);
    void WritePageRegion(const void* Buffer, std::int32_t PageNo, std::int32_t Offset, std::int32_t Size);

    // A new page number from the free-space manager (10707 when it is not a page of the file).
    std::int32_t DirectAddPage();
    // PageCount += N; grows the file; saves the header (behind, see WriteBehind). More than
    // 2^31-1 pages: 11967.
    void ExtendFile(std::int32_t N);
    // PageCount := LastPageNo + 1; cuts or grows the file to fit; saves the header.
    void SetPageCount(std::int32_t LastPageNo);

    void LockDatabaseFile() { DatabaseFileSync.WaitAndLockForWrite(); }
    void UnlockDatabaseFile() { DatabaseFileSync.Unlock(); }
    // The free-space manager's byte lock (true at once when exclusive).
    bool LockFreeSpaceManager();
    bool UnlockFreeSpaceManager();
    // The table list's byte lock, shared or exclusive (true at once when exclusive).
    bool InternalLockTableList(bool AExclusive);
    bool InternalUnlockTableList(bool AExclusive);
    // Byte locks at GetPageOffset(PageNo) + ByteOffset (no page header added). IsPage...
    // report locks held by other opens of the file (other processes), not this one's.
    bool LockPageByte(std::int32_t PageNo, std::int32_t ByteOffset, bool AExclusive);
    bool UnlockPageByte(std::int32_t PageNo, std::int32_t ByteOffset, bool AExclusive);
    bool IsPageByteLocked(std::int32_t PageNo, std::int32_t ByteOffset);
    bool IsPageRegionLocked(std::int32_t PageNo, std::int32_t ByteOffset, std::int32_t Size);

    // ---- the page store ----
    void Lock(bool ForWrite) override;
    void Unlock() override;
    std::int32_t GetPageCount() override;
    std::int32_t GetKnownPageCount() override { return DBHeader.PageCount; }
    std::uint32_t UpdateState(TACRDBStateType StateType) override;
    std::uint32_t GetState() override;
    // The counters as last read from the header (or set by this program): a shared open does
    // not read them again for every page it reads.
    std::uint32_t GetKnownState() override;
    bool IsStateChanged(std::uint32_t OldState, std::uint32_t NewState, TACRDBStateType StateType) override;
    void InternalInitPage(TACRPage& Page) override;
    void InternalAddPage(TACRPage& Page) override;
    void InternalRemovePage(std::int32_t PageNo) override;
    void InternalReadPage(TACRPage& Page) override;
    // Copies parts of a stored page straight from the file's mapping (one file lock for all
    // of them); false when the file is not mapped or the database is encrypted, as a page is
    // then read whole.
    bool ReadStoredPageBytes(std::int32_t PageNo, void (*Read)(void*, TPageBytes&), void* Context) override;
    // The file's mapping, when the file is mapped and the database is not encrypted: the
    // pages below the size the file is known to reach.
    bool LookAtStoredPages(void (*Look)(void*, const TStoredPagesView&), void* Context) override;
    // The page-store lock, then the file lock, as a read of the stored image takes them.
    void BeginReads() override;
    void EndReads() override;
    void InternalWritePage(TACRPage& Page) override;
    void FlushFileBuffers() override;

    // State with the counter of StateType advanced (modulo its width).
    static std::uint32_t GenerateNewState(std::uint32_t State, TACRDBStateType StateType);

    // ---- a database behind another file's content ----
    // Position of the first valid header (0, or the first found by the chunked scan), or -1.
    std::int64_t GetOffsetToDBHeader();
    // Whether a header with the signature and a version in range lies at Position.
    bool IsDBHeaderValid(std::int64_t Position);
    // Whether the named file holds a database header anywhere.
    bool IsDeroduvadDatabaseFile(const std::string& FileName, const std::u16string& FileNameW);
    // Cuts the named file at its database header, leaving the prefix. A plain database
    // file (header at 0) is refused with 11967 instead of being emptied.
    void RemoveDatabaseFromExe(const std::string& FileName, const std::u16string& FileNameW);

    // Raises the damaged-database error Code about Structure on PageNo.
    [[noreturn]] void RaiseDamaged(std::int32_t Code, const std::string& Structure, std::int32_t PageNo) const;
    // Checks that PageNo is a page of the file (damaged reference about Structure otherwise).
    void CheckPageNo(std::int32_t PageNo, const char* Structure) const;
    // The file name for messages.
    std::string DatabaseName() const { return DatabaseFile.JoinedFileName(); }

    TACRDatabaseFreeSpaceManager* GetFreeSpaceManager() const { return FreeSpaceManager; }

    TACRReadWriteThreadSyncBySingleCriticalSection PageManagerSync;
    TACRReadWriteThreadSyncBySingleCriticalSection DatabaseFileSync;
    TACRDatabaseFreeSpaceManager* FreeSpaceManager = nullptr;
    TACRDatabaseFile DatabaseFile;
    TACRDBHeader DBHeader{};
    std::uint16_t LockAreaSize = 0;
    std::int64_t PagesOffset = 0;
    std::int64_t LockByteOffset = 0;
    std::int64_t HeaderOffset = 0;
    TACRLockParams LockParams;
    TACRCryptoInfo CryptoInfo;
    bool IsEncrypted = false;
    bool IsReadOnly = false;

protected:
    // An apply runs inside a rollback journal (VODDiskEngineJournal.h): BeginApply writes the
    // old images of the set's pages (fresh allocations aside), the map pages of its released
    // pages and the header;
    // every write of the apply first makes sure its page is in the journal (ProtectPage);
    // EndApply removes the journal, AbortApply puts the old images back. While the file is
    // shared, the journal lock is held from BeginApply to the end.
    void BeginApply(const TACRSessionPageInfo& Info, bool Durable) override;
    void EndApply(bool Durable) override;
    void AbortApply() noexcept override;

private:
    // Before a write to PageNo (-1: the header region) by the applying thread during an
    // apply: its old image goes to the journal first; nothing for other threads' writes
    // during an apply (their allocations are no part of the change). Outside an apply, with
    // BuildJournaling, the write goes into the build's journal, begun by the first one.
    void ProtectPage(std::int32_t PageNo);
    // Ends the apply's journal and gives the journal lock back.
    void EndJournal() noexcept;
    // Removes a journal begun by a build that no apply finished (a clean close).
    void EndBuildJournal();
    // Drops this open's journal object (a kept journal's file stays for the next open).
    void ForgetJournal() noexcept;

    std::unique_ptr<TACRDiskEngineJournal> Journal;
    // The thread whose apply the journal serves; only that thread touches Journal during it.
    // Without an apply, Journal is a build's (see BuildJournaling), under the database-file
    // lock.
    std::atomic<std::thread::id> JournalOwner{};
    bool JournalLockHeld = false;
    // An exclusive, writable open journals the writes of a change being built as well (map
    // pages, header, grown file): a killed process then leaves no allocation behind.
    bool BuildJournaling = false;
    // A journal that could not be put back: it stays for the next open, and no apply runs.
    bool JournalKept = false;
    // From BeginApply to its end: the free-space manager writes through.
    std::atomic<bool> ApplyRunning{false};
    // Something is held back for WriteBehind; HeaderBehind: the header is.
    std::atomic<bool> WritesBehind{false};
    bool HeaderBehind = false;
    void ForgetWritesBehind();

    // A shared open cannot roll the maps back after a kill (other programs allocate in them
    // meanwhile), so the pages it allocates for change sets not yet applied are listed in an
    // allocation log beside the file ("<file>-alloc-<pid>-<n>"), which this open holds locked.
    // An open that finds a log nobody holds frees the pages it lists. A page leaves the list
    // before its apply writes anything and before it is freed, so a listed page is never one
    // that a structure of the file reaches: a kill at the wrong moment leaks a page, it never
    // frees a used one.
    void BeginApplyJournal(const TACRSessionPageInfo& Info, bool Durable);
    void NoteAllocation(std::int32_t PageNo);
    void ForgetAllocation(std::int32_t PageNo);
    // The log is a sequence of int32 records: a page number when a page is allocated, -1 - the
    // page number when it leaves the list. Appends one (the caller holds AllocationMutex).
    void AppendAllocationRecord(std::int32_t Record);
    // Writes the list anew, as its page numbers only (the caller holds AllocationMutex).
    void RewriteAllocationLog();
    // Frees the pages of every log whose open ended without clearing it.
    void FreeAllocationsOfEndedOpens();
    void CloseAllocationLog() noexcept;
    std::mutex AllocationMutex;
    int AllocationLogFd = -1;
    std::int64_t AllocationLogLength = 0;
    std::string AllocationLogName;
    std::unordered_set<std::int32_t> PendingAllocations;
    // The pages an apply under way took off the list, put back should it fail.
    std::vector<std::int32_t> ApplyingAllocations;

    // Byte locks of this open, counted per file position: the system lock is taken by the
    // first holder in this process and given up by the last; an exclusive holder raises it
    // to a write lock and the last one lowers it again while shared holders remain. So one
    // holder's release never drops another's lock; exclusion between the holders of one
    // process is their owners' business, exclusion between processes is the system's.
    struct TByteLockCount {
        std::int32_t Shared = 0;
        std::int32_t Exclusive = 0;
    };
    bool AcquireByteLock(std::int64_t Offset, bool AExclusive);
    bool ReleaseByteLock(std::int64_t Offset, bool AExclusive);
    // Checks the header just read against the file; raises the header errors.
    void CheckDBHeader(std::int64_t FileSize) const;
    // Sets PageSize, PageHeaderSize and PageDataSize of the page store from the header.
    void TakePageSizes();
    void FreeFreeSpaceManager();

    std::mutex ByteLockMutex;
    std::map<std::int64_t, TByteLockCount> ByteLocks;
};

// Scoped database-file lock.
class TACRDatabaseFileLock {
public:
    explicit TACRDatabaseFileLock(TACRDiskPageManager& Manager) : manager_(Manager) { manager_.LockDatabaseFile(); }
    ~TACRDatabaseFileLock() { manager_.UnlockDatabaseFile(); }
    TACRDatabaseFileLock(const TACRDatabaseFileLock&) = delete;
    TACRDatabaseFileLock& operator=(const TACRDatabaseFileLock&) = delete;

private:
    TACRDiskPageManager& manager_;
};

// ---- Free-space manager ----------------------------------------------------------------

// The kinds of map page.
enum TACRFreeSpaceManagerPageType : std::uint8_t { fsmPFS = 0, fsmGAM = 1, fsmSGAM = 2 };

// Allocates and frees the pages of one database through its map pages: a PFS page has one
// bit per page of its range (PageDataSize x 8 pages), a GAM page one bit per extent of its
// interval (the extent holds a used page), an SGAM page one bit per extent (the extent is
// full). Nothing is cached between calls: every operation reloads the header and the map
// pages it needs, so other processes' allocations are seen.
class TACRDatabaseFreeSpaceManager {
public:
    TACRDatabaseFreeSpaceManager(TACRDiskPageManager* PageManager, const TACRLockParams& LockParams);

    // Lays out the three map pages of a new database (pages 0-2). ExtentPageCount below 4
    // raises 50028.
    void CreateFreeSpaceManager();
    // Allocates a page: the lowest free page of the first extent that is not full, else a
    // page appended at the end of the file (with new map pages at range and interval
    // boundaries). Returns its number.
    std::int32_t GetPage();
    // Releases a page and gives free pages at the end of the file back. A PFS page raises
    // 50001; a GAM or SGAM page, or a page that is not in use, raises 11966.
    void FreePage(std::int32_t PageNo);
    // Free pages below PageCount.
    std::int32_t GetFreePageCount();
    // Writes the map pages held back (see TACRDiskPageManager::WriteBehind); the caller holds
    // the database-file lock.
    void WritePending();
    // Whether PageNo is a map page held back.
    bool IsPending(std::int32_t PageNo) const;
    // Forgets the map pages kept from earlier operations (nothing may be held back): the file's
    // were put back by a journal.
    void ForgetKeptPages();

    // Reads map page PageNo into the kind's buffer, checking its type (and owner).
    void LoadPage(std::int32_t PageNo, TACRFreeSpaceManagerPageType Kind);
    // Writes the kind's buffer as map page PageNo.
    void SavePage(std::int32_t PageNo, TACRFreeSpaceManagerPageType Kind);
    // Appends at the end of the file; see GetPage. Marker -1: the PFS page of the new page is
    // still to be found and loaded.
    std::int32_t AppendNewPage(std::int32_t IntervalIndex, std::int32_t PFSPageNo, std::int32_t Marker, bool NewPFS);
    // Cuts free pages at the end of the file, stopping at the last used page.
    void CheckShrinking();

    std::int32_t PagesPerGAMPage = 0;
    std::int32_t PFSPageCount = 0;
    std::int32_t GAMPageCount = 0;

private:
    std::vector<std::uint8_t>& Buffer(TACRFreeSpaceManagerPageType Kind);
    void ClearBuffers();
    // Reloads the header and computes the counts; checks them against each other.
    void Reload();
    std::int32_t BitsPerMap() const;
    void CheckBit(std::int64_t Bit, std::int32_t Code) const;
    std::int32_t InternalGetPage();
    void InternalFreePage(std::int32_t PageNo);
    // Runs Body under the free-space manager lock (LockCode/UnlockCode on failure) and the
    // database-file lock.
    template <class Body>
    auto Locked(std::int32_t LockCode, std::int32_t UnlockCode, Body&& Body_) -> decltype(Body_());

    TACRDiskPageManager* PageManager;
    TACRLockParams LockParams;
    std::vector<std::uint8_t> PFSBuffer;
    std::vector<std::uint8_t> GAMBuffer;
    std::vector<std::uint8_t> SGAMBuffer;
    // Each kind's map page as this operation read or last saved it (page number -1: none
    // known): a save that would write the same bytes again is skipped. A shared open forgets
    // them at the start of every operation, so that it starts from what it reads; an
    // exclusive writable open keeps them, and a load of a kept page takes its bytes from
    // here. StoredBehind: saved while writes are behind, not yet written to the file.
    std::int32_t StoredPageNo[3] = {-1, -1, -1};
    std::vector<std::uint8_t> Stored[3];
    bool StoredBehind[3] = {false, false, false};
    // Whether this open keeps the map pages between operations.
    bool KeepsPages() const;
    // Writes the kind's kept page held back.
    void WriteStored(TACRFreeSpaceManagerPageType Kind);
    // Writes Bitmap as map page PageNo of the kind (header, encryption, journal).
    void WriteMapPage(std::int32_t PageNo, TACRFreeSpaceManagerPageType Kind, const std::vector<std::uint8_t>& Bitmap);
    // One whole map page as read or about to be written, kept for the next operation.
    std::vector<std::uint8_t> ScratchPage;
    std::uint8_t* Scratch(std::int32_t PageSize);
};

// ---- Internal files --------------------------------------------------------------------

// An internal file kept whole in a buffer and read and written through a session's change
// set of the page manager, so that its changes are applied or cancelled with the session's.
// PageNumbers always holds the chain as last read or written, so rewriting a file reuses
// its pages and releases exactly those it no longer needs.
class TACRInternalDBFile {
public:
    TACRInternalDBFile(TACRPageManager* PageManager, std::uint16_t PageType,
                       TACRIsPageSynchronizationRequired SyncCallback = nullptr);
    ~TACRInternalDBFile();
    TACRInternalDBFile(const TACRInternalDBFile&) = delete;
    TACRInternalDBFile& operator=(const TACRInternalDBFile&) = delete;

    // Adds the file's first page in the session's change set with the head of an empty file.
    void CreateFile(std::int32_t SessionID, std::int32_t Owner);
    // Opens the chain starting at AFirstPageNo (below 3: 10698); reads nothing.
    void OpenFile(std::int32_t AFirstPageNo, bool AUseCache);
    void InitFile();
    // Reads the whole file into Data (nothing when cached and loaded). A damaged chain (a
    // link outside the file, a page of another type or owner, a loop, a length beyond what
    // the file can hold) raises 11962; a stated length that does not match the chain raises
    // 10663. A failed read leaves DataSize 0.
    void ReadFile(std::int32_t SessionID);
    // Writes Data over the chain, adding and removing pages in the session as needed.
    void WriteFile(std::int32_t SessionID);
    // Makes the file empty: one page with length 0; the other pages are removed.
    void EmptyFile(std::int32_t SessionID);
    // Removes every page of the chain starting at AFirstPageNo in the session.
    void DeleteFile(std::int32_t SessionID, std::int32_t AFirstPageNo);
    // A new uninitialised buffer of Size bytes (none for 0); a negative size raises 10663.
    void ResizeFileData(std::int32_t Size);
    void CheckFileOpened(const char* OperationName) const;

    std::int32_t GetFirstPageNo() const { return FirstPageNo; }
    std::uint16_t GetPageType() const { return PageType; }
    std::int32_t GetDataSize() const { return DataSize; }
    std::uint8_t* GetData() const { return Data; }
    bool GetLoaded() const { return Loaded; }
    const TACRIntegerArray& GetPageNumbers() const { return PageNumbers; }

private:
    void FreeData();
    // Pages the chain may have at most (the manager's page count); bounds every walk.
    std::int32_t ChainLimit();
    void CheckChainPage(const TACRPage& Page, std::int32_t Owner) const;
    [[noreturn]] void RaiseDamaged(const std::string& Structure, std::int32_t PageNo) const;
    // Walks the chain from FirstPageNo into PageNumbers (a file opened but not yet read).
    void CollectChain(std::int32_t SessionID);
    // A new page in the session, typed and owned as the file's pages.
    TACRPage* AddChainPage(std::int32_t SessionID, std::int32_t Owner);

    TACRPageManager* PageManager;
    std::int32_t FirstPageNo = -1;
    std::uint16_t PageType;
    bool UseCache = false;
    bool Loaded = false;
    TACRIsPageSynchronizationRequired SyncCallback;
    std::int32_t DataSize = 0;
    std::uint8_t* Data = nullptr;
    TACRIntegerArray PageNumbers{0, 10, 1};
    // Owner code of the chain's pages, taken from the first page.
    std::int32_t Owner = -1;
    // PageNumbers holds the whole chain (false after OpenFile until it is read or written).
    bool ChainKnown = false;
};

// The directory of the database-level files, an internal file on page 3.
class TACRSystemDirectory {
public:
    explicit TACRSystemDirectory(TACRPageManager* PageManager);

    // Creates the directory file; its first page must be page 3 (30392 otherwise).
    void CreateDirectory();
    // Reads the entries; fewer than 2 raise 10633; an unknown file type or a first page
    // outside the file raises 11963.
    void LoadDirectory();
    void SaveDirectory();
    // Appends an entry (SaveDirectory writes it).
    void CreateFile(TACRDBFileType FileType, std::int32_t FirstPageNo);
    // First page of the first entry of that type, -1 when none.
    std::int32_t GetFileFirstPageNo(TACRDBFileType FileType) const;

    const std::vector<TACRSystemDirectoryEntry>& GetEntries() const { return Entries; }
    TACRInternalDBFile& GetFile() { return File; }

private:
    TACRPageManager* PageManager;
    TACRInternalDBFile File;
    std::vector<TACRSystemDirectoryEntry> Entries;
};

// ---- Locked internal files -------------------------------------------------------------

// A fixed-size internal file read and written directly in the database file, bypassing the
// page cache, whose bytes serve as lock marks. The file lock is the byte lock on the first
// byte of its first page; the lock of file byte p lies on the database-file byte of its
// data position. Regions are encrypted as one buffer each, so a region must be read back
// with the position and count it was written with.
class TACRInternalLockedDBFile {
public:
    TACRInternalLockedDBFile(TACRDiskPageManager* PageManager, std::uint16_t PageType);

    // Builds a chain for a file of Size bytes, allocated straight from the free-space
    // manager; only the page headers and the head are written. Size outside 1 .. 2^31-13
    // raises 10645.
    void CreateFile(std::int32_t Size, std::int32_t Owner);
    // Reads and checks the chain under the file lock; false when the lock was refused for
    // ten minutes. A first page of 3 or below raises 10697; a damaged chain 11964.
    bool OpenFile(std::int32_t AFirstPageNo);
    // Releases every page of the chain.
    void DeleteFile();

    void DirectReadBuffer(void* Buffer, std::int32_t Count, std::int64_t Position);
    void DirectWriteBuffer(const void* Buffer, std::int32_t Count, std::int64_t Position);

    bool LockFile(bool AExclusive);
    bool UnlockFile(bool AExclusive);
    bool IsFileLocked();
    // Repeat a shared lock (unlock) request, backing off 1 to 50 ms (or Delay ms) after each
    // refusal, until it succeeds or TimeOut ms have passed.
    bool TryToLockFile(std::uint32_t TimeOut, std::uint32_t Delay);
    bool TryToUnlockFile(std::uint32_t TimeOut, std::uint32_t Delay);

    bool LockByte(std::int64_t Position);
    bool UnlockByte(std::int64_t Position);
    bool IsByteLocked(std::int64_t Position);
    // Whether any byte of the region is locked by another open (Count below 1: 10729).
    bool IsRegionLocked(std::int64_t Position, std::int32_t Count);

    void CheckFileOpened(const char* OperationName) const;
    std::int32_t GetPageNo(std::int64_t Position) const;
    std::uint16_t GetPageOffset(std::int64_t Position) const;

    std::int32_t GetFirstPageNo() const { return FirstPageNo; }
    std::int64_t GetFileSize() const { return FileSize; }
    bool GetLocked() const { return Locked; }
    const TACRIntegerArray& GetPageNumbers() const { return PageNumbers; }

private:
    // Chain index and in-page byte offset of a file byte, checked against the file.
    void ByteLocation(std::int64_t Position, std::int32_t Code, std::int32_t& PageNo, std::int32_t& ByteOffset);
    // Checks a region (first index, last index, end) with the three codes.
    void CheckRegion(std::int64_t Position, std::int64_t Count, std::int32_t FirstCode, std::int32_t LastCode,
                     std::int32_t SizeCode) const;
    // Calls Piece(file offset, length, buffer offset) for each page piece of a region.
    template <class Piece>
    void ForEachPiece(std::int64_t Position, std::int64_t Count, Piece&& Body);

    TACRDiskPageManager* PageManager;
    std::int32_t FirstPageNo = -1;
    std::uint16_t PageType;
    std::int64_t FileSize = 0;
    TACRIntegerArray PageNumbers{0, 100, 10};
    bool Locked = false;
};
