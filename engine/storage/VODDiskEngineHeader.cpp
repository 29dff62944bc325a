// The disk page manager: the database header, page positions, whole-page and page-region
// I/O with encryption, the change counters, the byte locks of the free-space manager and the
// table list, and the search for a database behind a program-file prefix.
//
// Lock order: the free-space manager's byte lock, then DatabaseFileSync. Every header read
// is checked against the file before any of its values is used.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "Files.h"
#include "VODConst.h"
#include "VODDiskEngine.h"
#include "VODDiskEngineJournal.h"
#include "VODExcept.h"
#include "VODMemory.h"

namespace {

constexpr std::int32_t kPageHeader = VODDiskPageHeaderSize;

template <std::size_t N>
bool SignatureIs(const char* bytes, const std::array<char, N>& expected) {
    return std::memcmp(bytes, expected.data(), N) == 0;
}

std::string SignatureText(const char* bytes) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        text += (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
    }
    return text;
}

bool VersionInRange(double version) {
    return std::isfinite(version) && version >= VODMinDiskFileVersion && version <= VODMaxDiskFileVersion;
}

// A buffer from the engine allocator, freed (and wiped when encryption is in use) on exit.
struct TEngineBuffer {
    explicit TEngineBuffer(std::int64_t size) : Data(static_cast<std::uint8_t*>(MemoryManager.GetMem(size))) {}
    ~TEngineBuffer() { MemoryManager.FreeAndNilMem(Data); }
    TEngineBuffer(const TEngineBuffer&) = delete;
    TEngineBuffer& operator=(const TEngineBuffer&) = delete;
    std::uint8_t* Data;
};

}  // namespace

// ---- construction ----------------------------------------------------------------------

TACRDiskPageManager::TACRDiskPageManager(const TACRLockParams& ALockParams) : LockParams(ALockParams) {
    UsePageHeaders = true;
    ReusesEvictedPages = true;
}

TACRDiskPageManager::~TACRDiskPageManager() noexcept(false) {
    const bool uncommitted = ReleaseAllPages();
    try {
        CloseDatabase();
    } catch (...) {
        // A failing flush or close while the object dies has nobody left to report to.
    }
    CryptoInfo = TACRCryptoInfo{};
    if (uncommitted) RaiseNotCommitted();
}

void TACRDiskPageManager::FreeFreeSpaceManager() {
    delete FreeSpaceManager;
    FreeSpaceManager = nullptr;
}

void TACRDiskPageManager::TakePageSizes() {
    PageSize = DBHeader.PageSize;
    PageHeaderSize = static_cast<std::uint16_t>(kPageHeader);
    PageDataSize = static_cast<std::uint16_t>(DBHeader.PageSize - kPageHeader);
    PageCount = DBHeader.PageCount;
}

// ---- create, open, close ---------------------------------------------------------------

void TACRDiskPageManager::InitDBHeader() {
    DBHeader = TACRDBHeader{};
    std::memcpy(DBHeader.Signature, VODDiskSignature.data(), VODDiskSignature.size());
    DBHeader.HeaderSize = VODDBHeaderSize;
    DBHeader.Version = VODDiskFileVersion;
    DBHeader.PageCount = 0;
    LockAreaSize = VODDefaultLockAreaSize;
}

void TACRDiskPageManager::CreateAndOpenDatabase(const std::string& FileName, const std::u16string& FileNameW,
                                                std::uint16_t APageSize, std::uint16_t AExtentPageCount) {
    if (DatabaseFile.GetIsOpened()) throw EACRException(10461, ErrorLErrorDatabaseFileIsInUse, {DatabaseFile.FileName});
    if (APageSize < VODMinDiskPageSize)
        throw EACRException(VODInvalidPageLayout, "Error - too small PageSize = %d, minimum = %d",
                            {static_cast<int>(APageSize), VODMinDiskPageSize});
    if (AExtentPageCount < VODMinExtentPageCount) throw EACRException(50028, ErrorFErrorTooSmallExtentPageCount);
    const std::int64_t bits = std::int64_t{APageSize - kPageHeader} * 8;
    if (bits % AExtentPageCount != 0 || bits * AExtentPageCount > std::numeric_limits<std::int32_t>::max())
        throw EACRException(VODInvalidPageLayout,
                            "Error - ExtentPageCount = %d does not divide the %d pages of a map page",
                            {static_cast<int>(AExtentPageCount), bits});
    DatabaseFile.CreateAndOpenFile(FileName, FileNameW);
    try {
        VODDiscardJournal(DatabaseFile);
        HeaderOffset = 0;
        InitDBHeader();
        DBHeader.PageSize = APageSize;
        DBHeader.ExtentPageCount = AExtentPageCount;
        const TACRCryptoHeader crypto = VODCreateCryptoHeader(CryptoInfo);
        std::memcpy(&DBHeader.CryptoHeader, &crypto, sizeof crypto);
        IsEncrypted = DBHeader.CryptoHeader.CryptoAlgorithm != 0;
        if (IsEncrypted) VOD_ENCRYPTED_DB_USED = true;
        TakePageSizes();
        IsReadOnly = false;
        Exclusive = true;
        LockByteOffset = HeaderOffset + DBHeader.HeaderSize + 2;
        PagesOffset = HeaderOffset + DBHeader.HeaderSize + 2 + LockAreaSize;
        SaveDBHeader(true);
        FreeFreeSpaceManager();
        FreeSpaceManager = new TACRDatabaseFreeSpaceManager(this, LockParams);
        FreeSpaceManager->CreateFreeSpaceManager();
        BuildJournaling = true;
    } catch (...) {
        FreeFreeSpaceManager();
        DatabaseFile.CloseFile();
        throw;
    }
}

void TACRDiskPageManager::CheckDBHeader(std::int64_t FileSize) const {
    const TACRDBHeader& h = DBHeader;
    if (h.HeaderSize < VODDBHeaderSize) RaiseDamaged(VODDamagedHeader, "header size " + std::to_string(h.HeaderSize), -1);
    if (LockAreaSize < VODDefaultLockAreaSize)
        RaiseDamaged(VODDamagedHeader, "lock area size " + std::to_string(LockAreaSize), -1);
    if (h.PageSize < VODMinDiskPageSize) RaiseDamaged(VODDamagedHeader, "page size " + std::to_string(h.PageSize), -1);
    const std::int64_t bits = std::int64_t{h.PageSize - kPageHeader} * 8;
    if (h.ExtentPageCount < VODMinExtentPageCount || bits % h.ExtentPageCount != 0 ||
        bits * h.ExtentPageCount > std::numeric_limits<std::int32_t>::max())
        RaiseDamaged(VODDamagedHeader, "pages per extent " + std::to_string(h.ExtentPageCount), -1);
    if (h.PageCount < 3) RaiseDamaged(VODDamagedHeader, "page count " + std::to_string(h.PageCount), -1);
    const std::int64_t pagesOffset = HeaderOffset + h.HeaderSize + 2 + LockAreaSize;
    const std::int64_t needed = pagesOffset + std::int64_t{h.PageCount} * h.PageSize;
    if (needed > FileSize)
        RaiseDamaged(VODDamagedHeader,
                     "page count " + std::to_string(h.PageCount) + " beyond the file size " + std::to_string(FileSize), -1);
    const std::uint8_t algorithm = h.CryptoHeader.CryptoAlgorithm;
    if (algorithm > craDES_Triple_24 || (algorithm != 0 && h.CryptoHeader.CryptoMode > 4) ||
        h.CryptoHeader.PasswordUsed > 1)
        RaiseDamaged(VODDamagedHeader, "crypto header", -1);
}

void TACRDiskPageManager::OpenDatabase(const std::string& FileName, const std::u16string& FileNameW, bool& ReadOnly,
                                       bool AExclusive, bool SkipKeyCheck) {
    Exclusive = AExclusive;
    IsReadOnly = ReadOnly;
    if (DatabaseFile.GetIsOpened()) throw EACRException(10462, ErrorLErrorDatabaseFileIsInUse, {DatabaseFile.FileName});
    TACRAccessMode access = ReadOnly ? amReadOnly : amReadWrite;
    TACRShareMode share = AExclusive ? smExclusive : smShared;
    DatabaseFile.OpenFile(FileName, FileNameW, access, share);
    try {
        IsReadOnly = access == amReadOnly;
        ReadOnly = IsReadOnly;
        // An apply cut short is undone before anything of the file is believed.
        VODRecoverJournal(DatabaseFile, IsReadOnly, LockParams);
        HeaderOffset = GetOffsetToDBHeader();
        if (HeaderOffset < 0) throw EACRException(11289, ErrorLInvalidDatabaseFileDeroduvad, {DatabaseName()});
        // The header may only be read once the positions it gives are known to be sound.
        {
            TACRDatabaseFileLock lock(*this);
            const std::int64_t size = DatabaseFile.GetSize();
            DatabaseFile.ReadBuffer(&DBHeader, HeaderOffset, sizeof DBHeader, 10464);
            if (HeaderOffset + DBHeader.HeaderSize + 2 > size)
                RaiseDamaged(VODDamagedHeader, "header size " + std::to_string(DBHeader.HeaderSize), -1);
            DatabaseFile.ReadBuffer(&LockAreaSize, HeaderOffset + DBHeader.HeaderSize, 2, 10465);
        }
        IsEncrypted = DBHeader.CryptoHeader.CryptoAlgorithm != 0;
        if (!SignatureIs(DBHeader.Signature, VODDiskSignature))
            throw EACRException(10470, ErrorLInvalidSignatureShould,
                                {SignatureText(DBHeader.Signature), SignatureText(VODDiskSignature.data())});
        if (!VersionInRange(DBHeader.Version))
            throw EACRException(10637, ErrorLInvalidVersionNumberShould, {DBHeader.Version, VODDiskFileVersion});
        CheckDBHeader(DatabaseFile.GetSize());
        if (!SkipKeyCheck) {
            // A database whose key is not given is never opened: no parameters for an
            // encrypted file are as wrong as a wrong password.
            TACRCryptoHeader crypto;  // an aligned copy of the packed field
            std::memcpy(&crypto, &DBHeader.CryptoHeader, sizeof crypto);
            if (!VODIsKeyValid(crypto, CryptoInfo))
                throw EACRException(10712, ErrorLErrorOpeningDatabaseFile, {DatabaseName()});
            VOD_ENCRYPTED_DB_USED = true;
        }
        FreeFreeSpaceManager();
        FreeSpaceManager = new TACRDatabaseFreeSpaceManager(this, LockParams);
        PagesOffset = HeaderOffset + DBHeader.HeaderSize + 2 + LockAreaSize;
        LockByteOffset = HeaderOffset + DBHeader.HeaderSize + 2;
        TakePageSizes();
        BuildJournaling = Exclusive && !IsReadOnly;
        // Pages a shared open that was killed had allocated for changes it never applied.
        FreeAllocationsOfEndedOpens();
    } catch (...) {
        FreeFreeSpaceManager();
        DatabaseFile.CloseFile();
        throw;
    }
}

void TACRDiskPageManager::CloseDatabase() {
    {
        // Closing the file gives up every byte lock of this open.
        std::lock_guard<std::mutex> guard(ByteLockMutex);
        ByteLocks.clear();
    }
    BuildJournaling = false;
    CloseAllocationLog();
    if (DatabaseFile.GetIsOpened()) {
        try {
            // What a build began and no apply finished is the file's state now: it stays.
            WriteBehind();
            EndBuildJournal();
            FlushFileBuffers();
        } catch (...) {
            ForgetJournal();
            DatabaseFile.CloseFile();
            FreeFreeSpaceManager();
            ForgetWritesBehind();
            throw;
        }
        ForgetJournal();
        DatabaseFile.CloseFile();
    }
    FreeFreeSpaceManager();
    ForgetWritesBehind();
}

void TACRDiskPageManager::ForgetWritesBehind() {
    // What a failed close could not write belongs to the closed file, never to the next.
    HeaderBehind = false;
    WritesBehind.store(false, std::memory_order_release);
    ApplyRunning.store(false, std::memory_order_release);
}

// ---- header I/O ------------------------------------------------------------------------

void TACRDiskPageManager::LoadDBHeader(bool NoLock) {
    if (!DatabaseFile.GetIsOpened()) throw EACRException(10459, ErrorLErrorDatabaseFileIsNot);
    // The file's header is older than this one while writes are held back.
    if (WritesBehind.load(std::memory_order_acquire)) WriteBehind();
    const bool fsmLock = !NoLock && !Exclusive;
    if (fsmLock && !TryUsingTimeOut([this] { return LockFreeSpaceManager(); }, LockParams))
        throw EACRException(11702, ErrorLErrorLockingFreeSpaceManager, {DatabaseName()});
    std::exception_ptr failure;
    try {
        if (!NoLock) LockDatabaseFile();
        try {
            TACRDBHeader header;
            std::uint16_t lockArea = 0;
            if (DBHeader.HeaderSize == sizeof header) {
                // The usual layout: header and lock-area length in one read.
                std::uint8_t bytes[sizeof header + 2];
                DatabaseFile.ReadBuffer(bytes, HeaderOffset, sizeof bytes, 10464);
                std::memcpy(&header, bytes, sizeof header);
                std::memcpy(&lockArea, bytes + sizeof header, 2);
            } else {
                DatabaseFile.ReadBuffer(&header, HeaderOffset, sizeof header, 10464);
                if (header.HeaderSize == DBHeader.HeaderSize)
                    DatabaseFile.ReadBuffer(&lockArea, HeaderOffset + header.HeaderSize, 2, 10465);
            }
            if (header.HeaderSize != DBHeader.HeaderSize)
                RaiseDamaged(VODDamagedHeader, "header changed its layout", -1);
            const TACRDBHeader before = DBHeader;
            const std::uint16_t lockBefore = LockAreaSize;
            DBHeader = header;
            LockAreaSize = lockArea;
            // Another process may change counters and the page count, never the layout.
            if (before.PageSize != header.PageSize || before.ExtentPageCount != header.ExtentPageCount ||
                before.HeaderSize != header.HeaderSize || lockBefore != lockArea ||
                !SignatureIs(header.Signature, VODDiskSignature)) {
                DBHeader = before;
                LockAreaSize = lockBefore;
                RaiseDamaged(VODDamagedHeader, "header changed its layout", -1);
            }
            CheckDBHeader(DatabaseFile.GetSize());
            PageCount = DBHeader.PageCount;
        } catch (...) {
            if (!NoLock) UnlockDatabaseFile();
            throw;
        }
        if (!NoLock) UnlockDatabaseFile();
    } catch (...) {
        failure = std::current_exception();
    }
    if (fsmLock && !UnlockFreeSpaceManager() && !failure)
        throw EACRException(11703, ErrorLErrorUnlockingFreeSpaceManager, {DatabaseName()});
    if (failure) std::rethrow_exception(failure);
}

void TACRDiskPageManager::SaveDBHeader(bool NoLock) {
    if (IsReadOnly) return;
    const bool fsmLock = !NoLock && !Exclusive;
    if (fsmLock && !TryUsingTimeOut([this] { return LockFreeSpaceManager(); }, LockParams))
        throw EACRException(11704, ErrorLErrorLockingFreeSpaceManager, {DatabaseName()});
    std::exception_ptr failure;
    try {
        if (!NoLock) LockDatabaseFile();
        try {
            if (!DatabaseFile.GetIsOpened()) throw EACRException(10460, ErrorLErrorDatabaseFileIsNot);
            ProtectPage(-1);
            if (DBHeader.HeaderSize == sizeof DBHeader) {
                // The usual layout: header and lock-area length in one write.
                std::uint8_t bytes[sizeof DBHeader + 2];
                std::memcpy(bytes, &DBHeader, sizeof DBHeader);
                std::memcpy(bytes + sizeof DBHeader, &LockAreaSize, 2);
                DatabaseFile.WriteBuffer(bytes, HeaderOffset, sizeof bytes, 10462);
            } else {
                DatabaseFile.WriteBuffer(&DBHeader, HeaderOffset, sizeof DBHeader, 10462);
                DatabaseFile.WriteBuffer(&LockAreaSize, HeaderOffset + DBHeader.HeaderSize, 2, 10463);
            }
            const std::int64_t end = HeaderOffset + DBHeader.HeaderSize + 2 + LockAreaSize;
            if (DatabaseFile.GetSize() < end) DatabaseFile.Resize(end);
            PageCount = DBHeader.PageCount;
            HeaderBehind = false;
        } catch (...) {
            if (!NoLock) UnlockDatabaseFile();
            throw;
        }
        if (!NoLock) UnlockDatabaseFile();
    } catch (...) {
        failure = std::current_exception();
    }
    if (fsmLock && !UnlockFreeSpaceManager() && !failure)
        throw EACRException(11705, ErrorLErrorUnlockingFreeSpaceManager, {DatabaseName()});
    if (failure) std::rethrow_exception(failure);
}

void TACRDiskPageManager::SaveDBHeaderBehind() {
    if (IsReadOnly) return;
    if (!GetWritesBehind()) {
        SaveDBHeader(true);
        return;
    }
    PageCount = DBHeader.PageCount;
    HeaderBehind = true;
    NoteWriteBehind();
}

void TACRDiskPageManager::WriteBehind() {
    if (!DatabaseFile.GetIsOpened()) return;
    TACRDatabaseFileLock lock(*this);
    if (!WritesBehind.load(std::memory_order_acquire)) return;
    if (FreeSpaceManager != nullptr) FreeSpaceManager->WritePending();
    if (HeaderBehind) SaveDBHeader(true);
    WritesBehind.store(false, std::memory_order_release);
}

// ---- pages -----------------------------------------------------------------------------

std::int64_t TACRDiskPageManager::GetPageOffset(std::int32_t PageNo) const {
    if (PageNo < 0) throw EACRException(10471, ErrorLInvalidPageNo, {PageNo});
    return PagesOffset + std::int64_t{PageNo} * DBHeader.PageSize;
}

void TACRDiskPageManager::ReadPageRegion(void* Buffer, std::int32_t PageNo, std::int32_t Offset, std::int32_t Size) {
    const std::int64_t end = std::int64_t{Offset} + Size + kPageHeader;
    if (Offset < -kPageHeader || Size < 0 || end > DBHeader.PageSize)
        throw EACRException(10476, ErrorLErrorInvalidPageOffset, {end, static_cast<int>(DBHeader.PageSize)});
    const std::int64_t position = GetPageOffset(PageNo) + kPageHeader + Offset;
    DatabaseFile.ReadBuffer(Buffer, position, Size, IsEncrypted ? 10724 : 10474);
    if (IsEncrypted) VODDecryptBuffer(CryptoInfo, Buffer, Size);
}

void TACRDiskPageManager::WritePageRegion(const void* Buffer, std::int32_t PageNo, std::int32_t Offset,
                                          std::int32_t Size) {
    const std::int64_t end = std::int64_t{Offset} + Size + kPageHeader;
    if (Offset < -kPageHeader || Size < 0 || end > DBHeader.PageSize)
        throw EACRException(10477, ErrorLErrorInvalidPageOffset, {end, static_cast<int>(DBHeader.PageSize)});
    const std::int64_t position = GetPageOffset(PageNo) + kPageHeader + Offset;
    ProtectPage(PageNo);
    if (!IsEncrypted) {
        DatabaseFile.WriteBuffer(Buffer, position, Size, 10475);
        return;
    }
    if (Size == 0) return;
    TEngineBuffer copy(Size);
    std::memcpy(copy.Data, Buffer, static_cast<std::size_t>(Size));
    VODEncryptBuffer(CryptoInfo, copy.Data, Size);
    DatabaseFile.WriteBuffer(copy.Data, position, Size, 10725);
}

std::int32_t TACRDiskPageManager::DirectAddPage() {
    const std::int32_t pageNo = FreeSpaceManager->GetPage();
    if (pageNo < 0 || pageNo >= DBHeader.PageCount) throw EACRException(10707, ErrorLInvalidPageNo, {pageNo});
    return pageNo;
}

void TACRDiskPageManager::ExtendFile(std::int32_t N) {
    if (N < 1) return;
    if (DBHeader.PageCount > std::numeric_limits<std::int32_t>::max() - N)
        throw EACRException(VODInvalidPageLayout, "Error - the database cannot hold more than %d pages",
                            {std::numeric_limits<std::int32_t>::max()});
    // The old header and length go to a journal before the file grows.
    ProtectPage(-1);
    const std::int32_t count = DBHeader.PageCount + N;
    const std::int64_t end = PagesOffset + std::int64_t{count} * DBHeader.PageSize;
    const std::int64_t size = DatabaseFile.GetSize();
    if (size < end) {
        // A few pages are written as zeros, which is what a cut-and-grow leaves there too:
        // one write that extends the file costs less than changing its length (about 2 against
        // 3.5 microseconds on ext4), and an allocation at the end of the file does it every time.
        static const std::uint8_t zeros[16384] = {};
        if (end - size <= std::int64_t{4} * static_cast<std::int64_t>(sizeof zeros)) {
            for (std::int64_t at = size; at < end; at += static_cast<std::int64_t>(sizeof zeros))
                DatabaseFile.WriteBuffer(zeros, at, std::min<std::int64_t>(end - at, sizeof zeros), 10475);
        } else {
            DatabaseFile.Resize(end);
        }
    }
    // Counted only once the file holds the pages: a failed growth leaves the header as it was.
    DBHeader.PageCount = count;
    SaveDBHeaderBehind();
}

void TACRDiskPageManager::SetPageCount(std::int32_t LastPageNo) {
    DBHeader.PageCount = LastPageNo + 1;
    const std::int64_t end = PagesOffset + std::int64_t{DBHeader.PageCount} * DBHeader.PageSize;
    // The file is never shorter than the header says, also for a moment: a reader in another
    // process checks the header against the file's size.
    const std::int64_t size = DatabaseFile.GetSize();
    if (size < end) DatabaseFile.Resize(end);
    SaveDBHeader(true);
    if (size > end) {
        for (std::int32_t pageNo = DBHeader.PageCount; GetPageOffset(pageNo) < size; ++pageNo) ProtectPage(pageNo);
        DatabaseFile.Resize(end);
    }
}

// ---- byte locks ------------------------------------------------------------------------

bool TACRDiskPageManager::AcquireByteLock(std::int64_t Offset, bool AExclusive) {
    std::lock_guard<std::mutex> guard(ByteLockMutex);
    TByteLockCount& count = ByteLocks[Offset];
    const bool held = count.Shared > 0 || count.Exclusive > 0;
    bool granted = true;
    if (AExclusive) {
        if (count.Exclusive == 0) granted = DatabaseFile.LockByte(Offset, 1, true);
        if (granted) ++count.Exclusive;
    } else {
        if (!held) granted = DatabaseFile.LockByte(Offset, 1, false);
        if (granted) ++count.Shared;
    }
    if (!held && !granted) ByteLocks.erase(Offset);
    return granted;
}

bool TACRDiskPageManager::ReleaseByteLock(std::int64_t Offset, bool AExclusive) {
    std::lock_guard<std::mutex> guard(ByteLockMutex);
    auto it = ByteLocks.find(Offset);
    if (it == ByteLocks.end()) return false;
    std::int32_t& count = AExclusive ? it->second.Exclusive : it->second.Shared;
    if (count == 0) return false;
    --count;
    if (it->second.Exclusive == 0 && it->second.Shared == 0) {
        ByteLocks.erase(it);
        return DatabaseFile.UnlockByte(Offset, 1, AExclusive);
    }
    // The last exclusive holder leaves while shared holders stay: back to a shared lock.
    if (AExclusive && it->second.Exclusive == 0) return DatabaseFile.LockByte(Offset, 1, false);
    return true;
}

bool TACRDiskPageManager::LockFreeSpaceManager() {
    if (Exclusive) return true;
    return AcquireByteLock(LockByteOffset, true);
}

bool TACRDiskPageManager::UnlockFreeSpaceManager() {
    if (Exclusive) return true;
    return ReleaseByteLock(LockByteOffset, true);
}

bool TACRDiskPageManager::InternalLockTableList(bool AExclusive) {
    if (Exclusive) return true;
    return AcquireByteLock(LockByteOffset + 1, AExclusive);
}

bool TACRDiskPageManager::InternalUnlockTableList(bool AExclusive) {
    if (Exclusive) return true;
    return ReleaseByteLock(LockByteOffset + 1, AExclusive);
}

bool TACRDiskPageManager::LockPageByte(std::int32_t PageNo, std::int32_t ByteOffset, bool AExclusive) {
    return AcquireByteLock(GetPageOffset(PageNo) + ByteOffset, AExclusive);
}

bool TACRDiskPageManager::UnlockPageByte(std::int32_t PageNo, std::int32_t ByteOffset, bool AExclusive) {
    return ReleaseByteLock(GetPageOffset(PageNo) + ByteOffset, AExclusive);
}

bool TACRDiskPageManager::IsPageByteLocked(std::int32_t PageNo, std::int32_t ByteOffset) {
    return DatabaseFile.IsByteLocked(GetPageOffset(PageNo) + ByteOffset);
}

bool TACRDiskPageManager::IsPageRegionLocked(std::int32_t PageNo, std::int32_t ByteOffset, std::int32_t Size) {
    return DatabaseFile.IsRegionLocked(GetPageOffset(PageNo) + ByteOffset, Size);
}

// ---- the page store --------------------------------------------------------------------

void TACRDiskPageManager::Lock(bool ForWrite) {
    if (ForWrite)
        PageManagerSync.WaitAndLockForWrite();
    else
        PageManagerSync.WaitAndLockForRead();
}

void TACRDiskPageManager::Unlock() { PageManagerSync.Unlock(); }

void TACRDiskPageManager::BeginReads() {
    PageManagerSync.WaitAndLockForWrite();
    try {
        LockDatabaseFile();
    } catch (...) {
        PageManagerSync.Unlock();
        throw;
    }
}

void TACRDiskPageManager::EndReads() {
    UnlockDatabaseFile();
    PageManagerSync.Unlock();
}

// Another program sharing the file may have grown it or moved its counters, so a shared open
// looks at them again. An exclusive open owns the file: every change to the header in it
// goes through DBHeader, which therefore is the header.
//
// Every change of the header by any program moves its page count or a change counter (State;
// the layout never changes), and the two lie side by side. So a shared open reads just those
// eight bytes, in one read without locks, and reads the whole header again under its locks
// (with its checks) only when they differ from what it holds. A read that meets a writer
// half-way sees bytes that differ, or the header from just before the write: either way
// nothing of a finished change is missed. This is what keeps the table layer, which asks
// for the state on every page it checks, from paying two file locks, a read and a size
// query each time.
void TACRDiskPageManager::RefreshDBHeader() {
    if (!DatabaseFile.GetIsOpened()) {
        LoadDBHeader(false);
        return;
    }
    if (Exclusive) return;
    static_assert(offsetof(TACRDBHeader, State) == offsetof(TACRDBHeader, PageCount) + 4,
                  "the page count and the change counters lie side by side");
    std::uint8_t counters[8];
    try {
        DatabaseFile.ReadBuffer(counters, HeaderOffset + static_cast<std::int64_t>(offsetof(TACRDBHeader, PageCount)),
                                sizeof counters, 10464);
    } catch (const EACRException&) {
        LoadDBHeader(false);
        return;
    }
    std::int32_t pageCount = 0;
    std::uint32_t state = 0;
    std::memcpy(&pageCount, counters, 4);
    std::memcpy(&state, counters + 4, 4);
    if (pageCount != DBHeader.PageCount || state != DBHeader.State) LoadDBHeader(false);
}

std::int32_t TACRDiskPageManager::GetPageCount() {
    RefreshDBHeader();
    return DBHeader.PageCount;
}

std::uint32_t TACRDiskPageManager::GetState() {
    RefreshDBHeader();
    return DBHeader.State;
}

std::uint32_t TACRDiskPageManager::GetKnownState() {
    if (!DatabaseFile.GetIsOpened()) return GetState();
    return DBHeader.State;
}

std::uint32_t TACRDiskPageManager::GenerateNewState(std::uint32_t State, TACRDBStateType StateType) {
    switch (StateType) {
        case dbstTableList: return (State & ~0xFFu) | ((State + 1) & 0xFFu);
        case dbstFreeSpaceManager: return (State & ~0xFF00u) | ((State + 0x100u) & 0xFF00u);
        case dbstData: return (State & 0xFFFFu) | (((State >> 16) + 1) << 16);
    }
    return State;
}

bool TACRDiskPageManager::IsStateChanged(std::uint32_t OldState, std::uint32_t NewState, TACRDBStateType StateType) {
    switch (StateType) {
        case dbstTableList: return (OldState & 0xFFu) != (NewState & 0xFFu);
        case dbstFreeSpaceManager: return (OldState & 0xFF00u) != (NewState & 0xFF00u);
        case dbstData: return (OldState >> 16) != (NewState >> 16);
    }
    return false;
}

std::uint32_t TACRDiskPageManager::UpdateState(TACRDBStateType StateType) {
    const bool fsmLock = !Exclusive;
    if (fsmLock && !TryUsingTimeOut([this] { return LockFreeSpaceManager(); }, LockParams))
        throw EACRException(10638, ErrorLErrorLockingFreeSpaceManager, {DatabaseName()});
    std::exception_ptr failure;
    std::uint32_t state = 0;
    try {
        TACRDatabaseFileLock lock(*this);
        LoadDBHeader(true);
        DBHeader.State = GenerateNewState(DBHeader.State, StateType);
        SaveDBHeader(true);
        state = DBHeader.State;
    } catch (...) {
        failure = std::current_exception();
    }
    if (fsmLock && !UnlockFreeSpaceManager() && !failure)
        throw EACRException(10639, ErrorLErrorUnlockingFreeSpaceManager, {DatabaseName()});
    if (failure) std::rethrow_exception(failure);
    return state;
}

void TACRDiskPageManager::InternalInitPage(TACRPage& Page) {
    if (Page.PageBuffer == nullptr || !Page.OwnBuffer) {
        Page.AllocPageBuffer();
        Page.OwnBuffer = true;
    }
    if (IsEncrypted) VODGenerateRandomBuffer(Page.PageBuffer, DBHeader.PageSize);
    TACRDiskPageHeader header;
    std::memcpy(&header, Page.PageBuffer, sizeof header);
    std::memcpy(header.Signature, VODPageSignature, 4);
    header.Reserved1 = 0;
    header.PageType = PageTypeIDEmpty;
    header.NextPageNo = -1;
    header.OwnerID = -1;
    std::memcpy(Page.PageBuffer, &header, sizeof header);
}

void TACRDiskPageManager::InternalAddPage(TACRPage& Page) {
    Page.PageNo = DirectAddPage();
    NoteAllocation(Page.PageNo);
    InternalInitPage(Page);
}

void TACRDiskPageManager::InternalRemovePage(std::int32_t PageNo) {
    // Off the allocation log before the maps free it: another program may take it next.
    ForgetAllocation(PageNo);
    FreeSpaceManager->FreePage(PageNo);
}

void TACRDiskPageManager::InternalReadPage(TACRPage& Page) {
    TACRDatabaseFileLock lock(*this);
    // A map page held back is read as it stands.
    if (WritesBehind.load(std::memory_order_acquire) && FreeSpaceManager != nullptr &&
        FreeSpaceManager->IsPending(Page.PageNo))
        WriteBehind();
    if (Page.PageBuffer == nullptr) {
        Page.PageBuffer = static_cast<std::uint8_t*>(MemoryManager.GetMem(Page.GetPageSize()));
        Page.OwnBuffer = true;
    }
    // The read below fills the page, so a new buffer, or one an evicted page held (the page
    // cache hands those out again), is not cleared first; a page whose read fails is thrown
    // away by its caller.
    if (Page.GetPageSize() > DBHeader.PageSize)
        std::memset(Page.PageBuffer + DBHeader.PageSize, 0,
                    static_cast<std::size_t>(Page.GetPageSize() - DBHeader.PageSize));
    if (Page.PageNo < 0 || Page.PageNo >= DBHeader.PageCount) {
        LoadDBHeader(true);
        CheckPageNo(Page.PageNo, "page read");
    }
    const std::int64_t position = GetPageOffset(Page.PageNo);
    if (!IsEncrypted) {
        DatabaseFile.ReadBuffer(Page.PageBuffer, position, DBHeader.PageSize, 10466);
        return;
    }
    TEngineBuffer copy(DBHeader.PageSize);
    DatabaseFile.ReadBuffer(copy.Data, position, DBHeader.PageSize, 10716);
    VODDecryptBuffer(CryptoInfo, copy.Data, DBHeader.PageSize);
    std::memcpy(Page.PageBuffer, copy.Data, DBHeader.PageSize);
}

bool TACRDiskPageManager::ReadStoredPageBytes(std::int32_t PageNo, void (*Read)(void*, TPageBytes&), void* Context) {
    if (IsEncrypted || !DatabaseFile.IsMapped() || DBHeader.PageSize != GetPageSize()) return false;
    // The page's parts come from the mapping inside one guarded run (a guard costs more than a
    // small copy); a part the mapping cannot give, or every part after a copy that met the end
    // of a file another open cut, is read as ReadBuffer reads.
    class TStoredBytes final : public TPageBytes {
    public:
        // Mapped: the whole page is read in place from the mapping, when it lies there.
        TStoredBytes(TACRDatabaseFile& File, std::int64_t Position, std::int32_t Size, bool Mapped)
            : file_(File), position_(Position), size_(Size) {
            InPlace = Mapped ? reinterpret_cast<const std::uint8_t*>(File.MappedAt(Position, Size)) : nullptr;
            InPlaceSize = InPlace != nullptr ? Size : 0;
        }

    protected:
        void CopyOtherwise(std::int32_t Offset, std::int32_t Count, void* Into) override {
            if (Offset < 0 || Count < 0 || Count > size_ - Offset)
                throw EACRException(10476, ErrorLErrorInvalidPageOffset, {Offset + Count, size_});
            file_.ReadBuffer(Into, position_ + Offset, Count, 10466);
        }

    private:
        TACRDatabaseFile& file_;
        std::int64_t position_;
        std::int32_t size_;
    };
    // Inside the thread's read scope the file lock is held already.
    struct TFileLock {
        TACRDiskPageManager& Manager;
        const bool Take;
        explicit TFileLock(TACRDiskPageManager& M) : Manager(M), Take(!M.InReadScope()) {
            if (Take) Manager.LockDatabaseFile();
        }
        ~TFileLock() {
            if (Take) Manager.UnlockDatabaseFile();
        }
    } lock(*this);
    if (WritesBehind.load(std::memory_order_acquire) && FreeSpaceManager != nullptr &&
        FreeSpaceManager->IsPending(PageNo))
        WriteBehind();
    if (PageNo < 0 || PageNo >= DBHeader.PageCount) {
        LoadDBHeader(true);
        CheckPageNo(PageNo, "page read");
    }
    // The number was just checked: a page of the file.
    const std::int64_t position = PagesOffset + std::int64_t{PageNo} * DBHeader.PageSize;
    TStoredBytes mapped(DatabaseFile, position, DBHeader.PageSize, true);
    struct TRun {
        void (*Read)(void*, TPageBytes&);
        void* Context;
        TPageBytes* Bytes;
    } run{Read, Context, &mapped};
    if (DatabaseFile.RunMappedCopies([](void* Run) {
            auto& r = *static_cast<TRun*>(Run);
            r.Read(r.Context, *r.Bytes);
        }, &run))
        return true;
    TStoredBytes read(DatabaseFile, position, DBHeader.PageSize, false);
    Read(Context, read);
    return true;
}

bool TACRDiskPageManager::LookAtStoredPages(void (*Look)(void*, const TStoredPagesView&), void* Context) {
    // Only what stays put while the file is open is read here (the mapping, the layout's
    // sizes), so no lock is needed: a size the file is known to reach may be stale, and a
    // read beyond a cut another open made ends the guarded run.
    const std::int32_t pageSize = GetPageSize();
    if (IsEncrypted || pageSize <= 0 || DBHeader.PageSize != pageSize) return false;
    std::int64_t readable = 0;
    const char* mapping = DatabaseFile.MappedWindow(readable);
    if (mapping == nullptr || PagesOffset < 0 || readable <= PagesOffset) return false;
    struct TRun {
        void (*Look)(void*, const TStoredPagesView&);
        void* Context;
        TStoredPagesView View;
    } run{Look, Context,
          {reinterpret_cast<const std::uint8_t*>(mapping) + PagesOffset, (readable - PagesOffset) / pageSize, pageSize}};
    return DatabaseFile.RunMappedCopies([](void* Run) {
        const auto& r = *static_cast<const TRun*>(Run);
        r.Look(r.Context, r.View);
    }, &run);
}

void TACRDiskPageManager::InternalWritePage(TACRPage& Page) {
    TACRDatabaseFileLock lock(*this);
    const std::int64_t position = GetPageOffset(Page.PageNo);
    ProtectPage(Page.PageNo);
    if (!IsEncrypted) {
        DatabaseFile.WriteBuffer(Page.PageBuffer, position, DBHeader.PageSize, 10469);
        return;
    }
    TEngineBuffer copy(DBHeader.PageSize);
    std::memcpy(copy.Data, Page.PageBuffer, DBHeader.PageSize);
    VODEncryptBuffer(CryptoInfo, copy.Data, DBHeader.PageSize);
    DatabaseFile.WriteBuffer(copy.Data, position, DBHeader.PageSize, 10715);
}

void TACRDiskPageManager::FlushFileBuffers() {
    if (IsReadOnly) return;
    WriteBehind();
    DatabaseFile.FlushFileBuffers();
}

// ---- checks ----------------------------------------------------------------------------

void TACRDiskPageManager::RaiseDamaged(std::int32_t Code, const std::string& Structure, std::int32_t PageNo) const {
    throw EACRException(Code, VODDamagedDatabaseMessage, {DatabaseFile.JoinedFileName(), Structure, PageNo});
}

void TACRDiskPageManager::CheckPageNo(std::int32_t PageNo, const char* Structure) const {
    if (PageNo < 0 || PageNo >= DBHeader.PageCount)
        RaiseDamaged(VODDamagedPageReference, std::string(Structure) + " refers to a page outside the file", PageNo);
}

// ---- a database behind a prefix --------------------------------------------------------

bool TACRDiskPageManager::IsDBHeaderValid(std::int64_t Position) {
    const std::int64_t size = DatabaseFile.GetSize();
    if (Position < 0 || Position + static_cast<std::int64_t>(sizeof(TACRDBHeader)) >= size) return false;
    TACRDBHeader header;
    DatabaseFile.ReadBuffer(&header, Position, sizeof header, 11295);
    return SignatureIs(header.Signature, VODDiskSignature) && VersionInRange(header.Version);
}

std::int64_t TACRDiskPageManager::GetOffsetToDBHeader() {
    if (IsDBHeaderValid(0)) return 0;
    const std::int64_t size = DatabaseFile.GetSize();
    std::vector<std::uint8_t> chunk(VODHeaderScanChunkSize + 3);
    // Chunks overlap by three bytes, so a signature that straddles two chunks is found too.
    for (std::int64_t start = 0; start < size; start += VODHeaderScanChunkSize) {
        const std::int64_t length = std::min<std::int64_t>(VODHeaderScanChunkSize + 3, size - start);
        DatabaseFile.ReadBuffer(chunk.data(), start, length, 11293);
        for (std::int64_t i = 0; i + 4 <= length && i < VODHeaderScanChunkSize; ++i) {
            if (chunk[i] == 0 && std::memcmp(&chunk[i], VODDiskSignature.data(), VODDiskSignature.size()) == 0 &&
                IsDBHeaderValid(start + i))
                return start + i;
        }
    }
    return -1;
}

bool TACRDiskPageManager::IsDeroduvadDatabaseFile(const std::string& FileName, const std::u16string& FileNameW) {
    if (DatabaseFile.GetIsOpened()) {
        if (DatabaseFile.FileName != FileName && DatabaseFile.FileNameW != FileNameW)
            throw EACRException(11296, ErrorLInvalidParameterDatabaseFileName, {FileName, DatabaseFile.FileName});
        return GetOffsetToDBHeader() >= 0;
    }
    TACRAccessMode access = amReadOnly;
    TACRShareMode share = smShared;
    DatabaseFile.OpenFile(FileName, FileNameW, access, share);
    try {
        const bool found = GetOffsetToDBHeader() >= 0;
        DatabaseFile.CloseFile();
        return found;
    } catch (...) {
        DatabaseFile.CloseFile();
        throw;
    }
}

void TACRDiskPageManager::RemoveDatabaseFromExe(const std::string& FileName, const std::u16string& FileNameW) {
    const bool openedHere = !DatabaseFile.GetIsOpened();
    if (openedHere) {
        TACRDatabaseFile probe;
        probe.FileName = FileName;
        probe.FileNameW = FileNameW;
        if (!os::FileExists(probe.SystemFileName())) return;
        TACRAccessMode access = amReadWrite;
        TACRShareMode share = smExclusive;
        DatabaseFile.OpenFile(FileName, FileNameW, access, share);
    }
    try {
        HeaderOffset = GetOffsetToDBHeader();
        if (HeaderOffset == 0)
            throw EACRException(VODInvalidPageLayout,
                                "Error - database file '%s' has no prefix; removing the database would empty it",
                                {DatabaseName()});
        if (HeaderOffset > 0) DatabaseFile.SetSize(HeaderOffset);
    } catch (...) {
        if (openedHere) DatabaseFile.CloseFile();
        throw;
    }
    if (openedHere) DatabaseFile.CloseFile();
}
