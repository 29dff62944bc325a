// The per-table internal files: metadata, most-updated, page-map and locks files. See
// VODDiskEngineTableFiles.h.
#include "VODDiskEngineTableFiles.h"

#include <cstring>
#include <unordered_set>

#include "VODConst.h"
#include "VODExcept.h"

namespace {

// Wraps a table's four internal files so that callers work with streams, entry vectors and byte
// numbers rather than page chains. Metadata goes straight between a stream and the internal file's
// buffer, while the most-updated wrapper only forwards and leaves the buffer to its user. The page
// map is held in memory as MaxPageNo and Entries: loading fills them, adding and restoring change
// only memory, and saving writes them whole. The locks wrapper sizes the locked file by session
// count and computes where each slot's bytes lie. Apart from metadata reads and writes, a file has
// to be created or opened before its contents are used.
constexpr std::int32_t kSystemSession = -2;
// Bytes per session slot of a locks file: four lock-type bytes, a record byte, a record ID.
constexpr std::int32_t kLocksBytesPerSession = 11;

}  // namespace

// ---- Metadata file -----------------------------------------------------------------------

TACRTableMetadataFile::TACRTableMetadataFile(TACRPageManager* PageManager)
    : PageManager(PageManager),
      File(std::make_unique<TACRInternalDBFile>(PageManager, VODPageTypeIDTableMetadata)) {}

std::int32_t TACRTableMetadataFile::CreateFile(std::int32_t SessionID, std::int32_t TableID) {
    // A new internal file object replaces the old one, so nothing buffered for a previously opened
    // file carries over.
    File = std::make_unique<TACRInternalDBFile>(PageManager, VODPageTypeIDTableMetadata);
    File->CreateFile(SessionID, TableID);
    return File->GetFirstPageNo();
}

void TACRTableMetadataFile::ReadFile(std::int32_t SessionID, std::int32_t FirstPageNo, vcl::TStream& Stream) {
    File->OpenFile(FirstPageNo, false);
    File->ReadFile(SessionID);
    const std::int32_t size = File->GetDataSize();
    // Checked before the stream is touched, so a failing read leaves the caller's stream as it
    // was.
    if (size <= 0) throw EACRException(10667, ErrorRErrorInvalidFileSize, {size});
    Stream.SetSize(static_cast<std::int64_t>(size));
    Stream.SetPosition(0);
    Stream.WriteBuffer(File->GetData(), size);
    Stream.SetPosition(0);
}

void TACRTableMetadataFile::WriteFile(std::int32_t SessionID, std::int32_t FirstPageNo, vcl::TStream& Stream) {
    const std::int64_t size = Stream.Size();
    if (size <= 0) throw EACRException(10668, ErrorRErrorInvalidFileSize, {0});
    // Leaves room for the internal file's head within 32 bits, which also makes the narrowing
    // casts below lossless. Both size checks come before the file is opened.
    if (size > INT32_MAX - VODInternalFileHeadSize) throw EACRException(10668, ErrorRErrorInvalidFileSize, {size});
    File->OpenFile(FirstPageNo, false);
    File->ReadFile(SessionID);  // learns the chain, so that its pages are reused
    File->ResizeFileData(static_cast<std::int32_t>(size));
    // ReadBuffer reads from the current position, so the stream is rewound to copy it from its
    // first byte.
    Stream.SetPosition(0);
    Stream.ReadBuffer(File->GetData(), static_cast<std::int32_t>(size));
    Stream.SetPosition(0);
    File->WriteFile(SessionID);
}

// Takes no page number: it acts on the file that the last create, read or write left open.
void TACRTableMetadataFile::EmptyFile(std::int32_t SessionID) { File->EmptyFile(SessionID); }

void TACRTableMetadataFile::DeleteFile(std::int32_t SessionID, std::int32_t FirstPageNo) {
    File->DeleteFile(SessionID, FirstPageNo);
}

// ---- Most-updated file -------------------------------------------------------------------

TACRTableMostUpdatedFile::TACRTableMostUpdatedFile(TACRPageManager* PageManager,
                                                   TACRIsPageSynchronizationRequired SyncCallback)
    : PageManager(PageManager),
      SyncCallback(std::move(SyncCallback)),
      File(std::make_unique<TACRInternalDBFile>(PageManager, VODPageTypeIDTableMostUpdated, this->SyncCallback)) {}

// Keeps the same internal file object, unlike the metadata wrapper, so a reference obtained from
// GetFile stays valid for the wrapper's lifetime.
std::int32_t TACRTableMostUpdatedFile::CreateFile(std::int32_t SessionID, std::int32_t TableID) {
    File->CreateFile(SessionID, TableID);
    return File->GetFirstPageNo();
}

void TACRTableMostUpdatedFile::OpenFile(std::int32_t FirstPageNo, bool UseCache) { File->OpenFile(FirstPageNo, UseCache); }

void TACRTableMostUpdatedFile::DeleteFile(std::int32_t SessionID, std::int32_t FirstPageNo) {
    File->DeleteFile(SessionID, FirstPageNo);
}

void TACRTableMostUpdatedFile::ReadFile(std::int32_t SessionID) { File->ReadFile(SessionID); }

// Stores whatever the internal file's buffer holds at the moment, so the buffer has to be filled
// through GetFile beforehand.
void TACRTableMostUpdatedFile::WriteFile(std::int32_t SessionID) { File->WriteFile(SessionID); }

// ---- Page-map file -----------------------------------------------------------------------

TACRTablePFSMapFile::TACRTablePFSMapFile(TACRPageManager* PageManager, TACRIsPageSynchronizationRequired SyncCallback)
    : PageManager(PageManager),
      File(std::make_unique<TACRInternalDBFile>(PageManager, PageTypeIDTablePFSMap, std::move(SyncCallback))) {}

// Only the file is created; MaxPageNo and Entries in memory are left as they are.
std::int32_t TACRTablePFSMapFile::CreateFile(std::int32_t TableID) {
    File->InitFile();
    File->CreateFile(kSystemSession, TableID);
    return File->GetFirstPageNo();
}

// Opening does not read the entries; LoadFile has to follow before Entries reflects this file.
void TACRTablePFSMapFile::OpenFile(std::int32_t FirstPageNo, bool UseCache) { File->OpenFile(FirstPageNo, UseCache); }

void TACRTablePFSMapFile::DeleteFile(std::int32_t SessionID, std::int32_t FirstPageNo) {
    File->DeleteFile(SessionID, FirstPageNo);
}

void TACRTablePFSMapFile::LoadFile(std::int32_t SessionID) {
    File->ReadFile(SessionID);
    const std::int32_t size = File->GetDataSize();
    if (size == 0) {
        MaxPageNo = 0;
        Entries.clear();
        return;
    }
    // Four bytes of MaxPageNo plus eight per entry: 20 bytes give (20 - 4) / 8 = 2 entries, 4
    // bytes give none but still carry MaxPageNo, and 22 bytes are refused.
    if (size < 4 || (size - 4) % 8 != 0) throw EACRException(10704, ErrorRErrorInvalidFileSize, {size});
    std::int32_t maxPageNo;
    std::memcpy(&maxPageNo, File->GetData(), 4);
    std::vector<TACRTablePFSMapEntry> entries(static_cast<std::size_t>((size - 4) / 8));
    if (!entries.empty()) std::memcpy(entries.data(), File->GetData() + 4, entries.size() * 8);
    // Every entry names a map page of this file, and no two the same one.
    const std::int32_t pageCount = PageManager->GetPageCount();
    // insert reports false in second for a page number already seen, which is how a repeat is
    // caught. With 50 pages in the database, page numbers 0 to 49 pass.
    std::unordered_set<std::int32_t> seen;
    for (const auto& entry : entries)
        if (entry.PageNo < 0 || entry.PageNo >= pageCount || !seen.insert(entry.PageNo).second)
            throw EACRException(10705, ErrorLInvalidPageNoCount, {entry.PageNo, pageCount});
    // Members are replaced only after each entry has passed, so a refused file cannot leave a
    // half-loaded map.
    MaxPageNo = maxPageNo;
    Entries = std::move(entries);
}

void TACRTablePFSMapFile::SaveFile(std::int32_t SessionID) {
    if (Entries.empty()) {
        File->EmptyFile(SessionID);
        return;
    }
    // The buffer is sized before the copies, which fill it exactly: two entries take 2 * 8 + 4 =
    // 20 bytes.
    File->ResizeFileData(EntryCount() * 8 + 4);
    std::memcpy(File->GetData(), &MaxPageNo, 4);
    std::memcpy(File->GetData() + 4, Entries.data(), Entries.size() * 8);
    File->WriteFile(SessionID);
}

void TACRTablePFSMapFile::EmptyFile(std::int32_t SessionID) {
    // The file goes first; if emptying it throws, the entries in memory are still there.
    File->EmptyFile(SessionID);
    Entries.clear();
    MaxPageNo = 0;
}

void TACRTablePFSMapFile::AddPage(std::int32_t /*SessionID*/, std::int32_t PageNo) {
    // Keeps page numbers distinct, as LoadFile requires when the map is read back. The error
    // reports the position of the entry already holding the page.
    for (std::int32_t i = 0; i < EntryCount(); ++i)
        if (Entries[static_cast<std::size_t>(i)].PageNo == PageNo)
            throw EACRException(10480, ErrorRErrorCannotAddTablePFS,
                                {EntryCount(), i, Entries[static_cast<std::size_t>(i)].PageNo, PageNo});
    Entries.push_back({PageNo, 0});
}

std::int64_t TACRTablePFSMapFile::GetTableRecordCount() const {
    // Summed in 64 bits, because the 32-bit counts of several ranges together can exceed a 32-bit
    // total.
    std::int64_t total = 0;
    for (const auto& entry : Entries) total += entry.RecordCount;
    return total;
}

// The snapshot's own RecordCount stays 0 here.
std::unique_ptr<TACRTablePFSMapState> TACRTablePFSMapFile::SaveState() const {
    auto state = std::make_unique<TACRTablePFSMapState>();
    state->MaxPageNo = MaxPageNo;
    state->Entries = Entries;
    return state;
}

void TACRTablePFSMapFile::SaveStateInto(TACRTablePFSMapState& State) const {
    State.MaxPageNo = MaxPageNo;
    State.Entries.assign(Entries.begin(), Entries.end());
}

// Changes memory only; the file keeps its contents until SaveFile. The snapshot is copied, not
// consumed, so it can be restored again.
void TACRTablePFSMapFile::RestoreState(const TACRTablePFSMapState* State) {
    if (!State) throw EACRException(10840, ErrorLNilPointerOccured);
    MaxPageNo = State->MaxPageNo;
    Entries.assign(State->Entries.begin(), State->Entries.end());
}

// ---- Locks file --------------------------------------------------------------------------

TACRTableLocksFile::TACRTableLocksFile(TACRDiskPageManager* PageManager, const TACRLockParams& LockParams)
    : PageManager(PageManager), LockParams(LockParams) {}

std::int32_t TACRTableLocksFile::CreateFile(std::int32_t MaxSessionCount, std::int32_t TableID) {
    // The upper bound keeps the product below, plus the internal file's head, within 32 bits.
    if (MaxSessionCount < 1 || MaxSessionCount > (INT32_MAX - VODInternalFileHeadSize) / kLocksBytesPerSession)
        throw EACRException(10809, ErrorLErrorInvalidSessionID, {MaxSessionCount});
    File = std::make_unique<TACRInternalLockedDBFile>(PageManager, PageTypeIDTableLocks);
    File->CreateFile(MaxSessionCount * kLocksBytesPerSession, TableID);
    return File->GetFirstPageNo();
}

bool TACRTableLocksFile::OpenFile(std::int32_t FirstPageNo) {
    File = std::make_unique<TACRInternalLockedDBFile>(PageManager, PageTypeIDTableLocks);
    // A table held exclusively by another process holds this file's lock. The open takes
    // the lock shared within the lock parameters first, so it waits as long as a lock
    // request would, not the ten minutes of the locked file's own open.
    if (FirstPageNo > VODSystemDirectoryPageNo &&
        !TryUsingTimeOut([&] { return PageManager->LockPageByte(FirstPageNo, 0, false); }, LockParams)) {
        MaxSessionCount = 0;
        return false;
    }
    bool opened = false;
    try {
        // The shared lock is still held during this call and is released on both the normal and
        // the throwing path, so the probe leaves no lock of its own behind.
        opened = File->OpenFile(FirstPageNo);
    } catch (...) {
        if (FirstPageNo > VODSystemDirectoryPageNo) PageManager->UnlockPageByte(FirstPageNo, 0, false);
        throw;
    }
    if (FirstPageNo > VODSystemDirectoryPageNo) PageManager->UnlockPageByte(FirstPageNo, 0, false);
    MaxSessionCount = opened ? GetMaxSessionCount() : 0;
    return opened;
}

void TACRTableLocksFile::DeleteFile(std::int32_t /*SessionID*/, std::int32_t FirstPageNo) {
    // An already open file is reused only if it starts at the requested page; otherwise it is
    // replaced by opening that page.
    if (!File || File->GetFirstPageNo() != FirstPageNo) {
        if (!OpenFile(FirstPageNo)) throw EACRException(10774, ErrorRErrorCannotLockTableLocks);
    }
    File->DeleteFile();
    // With the object gone, GetStartPageNo raises 10483 and GetMaxSessionCount answers 0 until a
    // file is created or opened again.
    File.reset();
    MaxSessionCount = 0;
}

std::int32_t TACRTableLocksFile::GetStartPageNo() const {
    if (!File) throw EACRException(10483, ErrorLNilPointerOccured);
    return File->GetFirstPageNo();
}

std::int64_t TACRTableLocksFile::GetByteNo(std::int32_t SessionSlot, TACRLockType LockType, bool RecordSlot) const {
    // Bytes are grouped by lock type, not by session, and record IDs follow the five groups. With
    // 10 sessions, slot 3 and type value 1 give 1 * 10 + 3 = 13; type value 4 with RecordSlot
    // gives 6 * 3 + 5 * 10 = 68. The last slot's ID starts at 104 and ends at 109, the final byte
    // of 110.
    const std::int64_t m = MaxSessionCount;
    return RecordSlot ? 6 * std::int64_t{SessionSlot} + (std::int64_t{LockType} + 1) * m
                      : std::int64_t{LockType} * m + SessionSlot;
}

std::int32_t TACRTableLocksFile::GetMaxSessionCount() const {
    // Inverts the sizing done in CreateFile: 110 bytes / 11 = 10 sessions.
    return File ? static_cast<std::int32_t>(File->GetFileSize() / kLocksBytesPerSession) : 0;
}
