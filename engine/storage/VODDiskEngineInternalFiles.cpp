// Internal files kept whole in memory and read and written through a session's change set,
// the system directory on page 3, the page-type names and the lock retry functions.
//
// Chain format: every page carries the file's page type and owner in its header and the next
// page's number (-1 on the last). The first page's data area opens with the 12-byte head
// ("ACSF", int32 length, byte 0, 3 bytes 0) followed by the first bytes of the file; further
// pages hold the next bytes from data offset 0. Every walk over a chain is bounded by the
// page count, every link is checked to lie inside the file, and every page must carry the
// file's type and owner, so a damaged chain is reported instead of followed.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <unordered_set>

#include "VODConst.h"
#include "VODDiskEngine.h"
#include "VODExcept.h"
#include "VODMemory.h"

namespace {

// The header is copied out, so a change to the returned value reaches the page only through
// PutHeader.
TACRDiskPageHeader HeaderOf(const TACRPage& Page) {
    TACRDiskPageHeader header;
    std::memcpy(&header, Page.PageBuffer, sizeof header);
    return header;
}

void PutHeader(TACRPage& Page, const TACRDiskPageHeader& Header) { std::memcpy(Page.PageBuffer, &Header, sizeof Header); }

// Writes the head of a file of Length bytes at Data.
void WriteHead(std::uint8_t* Data, std::int32_t Length) {
    // The length is copied as it lies in memory, so it has the machine's own byte order, and
    // ReadFile takes it back the same way.
    std::memcpy(Data, VODInternalFileSignature, 4);
    std::memcpy(Data + 4, &Length, 4);
    std::memset(Data + 8, 0, 4);
}

// Gives a held page back when a scope ends early.
struct THeldPage {
    TACRPageManager* Manager;
    TACRPage* Page = nullptr;
    ~THeldPage() {
        if (Page != nullptr) Manager->PutPage(Page);
    }
    // Page is cleared before PutPage is called: should that call raise, the destructor finds
    // nothing left and does not give the page back twice.
    void Release() {
        TACRPage* page = Page;
        Page = nullptr;
        Manager->PutPage(page);
    }
};

}  // namespace

// ---- lock retries and names ------------------------------------------------------------

void VODLockWaitSleep(std::uint32_t Delay, std::int32_t Attempt) {
    std::uint32_t ms = Delay;
    // A Delay of 0 selects growing waits: attempts 0 to 5 sleep 1, 2, 4, 8, 16 and 32 ms, later
    // ones 50 ms. The test for 6 also keeps the shift count small, however many retries are
    // allowed.
    if (ms == 0) ms = Attempt >= 6 ? 50u : std::min(50u, 1u << Attempt);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Calls Function with 1, 2 and so on up to RetryCount until it returns true. A RetryCount below 1
// returns false without a call, and an exception from Function ends the retries at once. The wait
// follows the last failure too: with RetryCount 3 and Delay 0, a complete failure sleeps 1 + 2 + 4
// ms.
bool TryUsingTimeOutForTableLocks(const TBooleanFunctionForTimeOutCallWithRetryNo& Function,
                                  const TACRLockParams& LockParams) {
    for (std::int32_t retry = 1; retry <= LockParams.RetryCount; ++retry) {
        if (Function(retry)) return true;
        VODLockWaitSleep(LockParams.Delay, retry - 1);
    }
    return false;
}

bool TryUsingTimeOut(const TBooleanFunctionForTimeOutCall& Function, const TACRLockParams& LockParams) {
    return TryUsingTimeOutForTableLocks([&](std::int32_t) { return Function(); }, LockParams);
}

bool TryUsingTimeOutWithExclusive(const TBooleanFunctionForTimeOutCallWithExclusive& Function,
                                  const TACRLockParams& LockParams, bool Exclusive) {
    return TryUsingTimeOutForTableLocks([&](std::int32_t) { return Function(Exclusive); }, LockParams);
}

std::string PageTypeToStr(std::uint16_t PageType) {
    // The type is unsigned, so this one comparison covers every value without a name.
    if (PageType >= VODPageTypeNames.size()) throw EACRException(30382, ErrorGUnknownPageType, {static_cast<int>(PageType)});
    return std::string(VODPageTypeNames[PageType]);
}

// ---- TACRInternalDBFile ----------------------------------------------------------------

TACRInternalDBFile::TACRInternalDBFile(TACRPageManager* APageManager, std::uint16_t APageType,
                                       TACRIsPageSynchronizationRequired ASyncCallback)
    : PageManager(APageManager), PageType(APageType), SyncCallback(std::move(ASyncCallback)) {}

TACRInternalDBFile::~TACRInternalDBFile() { FreeData(); }

// Frees the buffer only. DataSize keeps its value, so callers that drop the contents must set it
// as well.
void TACRInternalDBFile::FreeData() {
    if (Data != nullptr) MemoryManager.FreeAndNilMem(Data);
}

// Does not return normally: the walks rely on it to stop before they use a bad page number. A page
// manager that is not a disk one has no database name to report, so the name stays empty there.
void TACRInternalDBFile::RaiseDamaged(const std::string& Structure, std::int32_t PageNo) const {
    const auto* disk = dynamic_cast<const TACRDiskPageManager*>(PageManager);
    if (disk != nullptr) disk->RaiseDamaged(VODDamagedInternalFile, Structure, PageNo);
    throw EACRException(VODDamagedInternalFile, VODDamagedDatabaseMessage, {std::string(), Structure, PageNo});
}

// Page numbers from 0 to one below this value are acceptable as links. Each walk asks once, at its
// start.
std::int32_t TACRInternalDBFile::ChainLimit() { return PageManager->GetPageCount(); }

// The walks take AOwner from the first page of the chain, so the owner test bites from the second
// page on, while signature and type are tested on the first as well. The signature comes first
// because the other fields mean nothing without it.
void TACRInternalDBFile::CheckChainPage(const TACRPage& Page, std::int32_t AOwner) const {
    const TACRDiskPageHeader header = HeaderOf(Page);
    const std::string what = "internal file (" + PageTypeToStr(PageType) + ") ";
    if (std::memcmp(header.Signature, VODPageSignature, 4) != 0) RaiseDamaged(what + "page without page header", Page.PageNo);
    if (header.PageType != PageType)
        RaiseDamaged(what + "page of type " + std::to_string(header.PageType), Page.PageNo);
    if (header.OwnerID != AOwner) RaiseDamaged(what + "page of owner " + std::to_string(header.OwnerID), Page.PageNo);
}

// The new page is returned still held, and the caller has to give it back. Only type, owner and
// link are changed; the other header fields stay as AddPage left them. The link is -1 because the
// page ends the chain until another is added.
TACRPage* TACRInternalDBFile::AddChainPage(std::int32_t SessionID, std::int32_t AOwner) {
    TACRPage* page = PageManager->AddPage(SessionID);
    TACRDiskPageHeader header = HeaderOf(*page);
    header.PageType = PageType;
    header.OwnerID = AOwner;
    header.NextPageNo = -1;
    PutHeader(*page, header);
    return page;
}

void TACRInternalDBFile::CreateFile(std::int32_t SessionID, std::int32_t AOwner) {
    THeldPage held{PageManager, AddChainPage(SessionID, AOwner)};
    // Must be set before InitFile, which starts the page list with this number.
    FirstPageNo = held.Page->PageNo;
    // A stated length of 0 makes the new file readable at once: ReadFile accepts it as empty.
    WriteHead(held.Page->GetPageData(), 0);
    held.Release();
    Owner = AOwner;
    InitFile();
    ChainKnown = true;
}

// Reads no page. Only the lower bound is tested here; a number beyond the end of the file is found
// by the first walk.
void TACRInternalDBFile::OpenFile(std::int32_t AFirstPageNo, bool AUseCache) {
    if (AFirstPageNo < VODSystemDirectoryPageNo)
        throw EACRException(10698, ErrorRErrorCannotOpenInternal, {static_cast<int>(PageType), AFirstPageNo});
    FirstPageNo = AFirstPageNo;
    InitFile();
    UseCache = AUseCache;
    Loaded = false;
    // The list now holds the first page only. This flag makes WriteFile collect the real chain
    // first; otherwise the old further pages would be neither reused nor released.
    ChainKnown = false;
}

// Needs FirstPageNo to be set already. It leaves Loaded and ChainKnown alone, so each caller
// settles those itself.
void TACRInternalDBFile::InitFile() {
    PageNumbers.SetSize(0);
    PageNumbers.Append(FirstPageNo);
    FreeData();
    DataSize = 0;
}

void TACRInternalDBFile::CheckFileOpened(const char* OperationName) const {
    if (FirstPageNo == -1) throw EACRException(30389, ErrorRCannotPerformThisOperation, {OperationName});
}

// The old contents are dropped, not carried over, so the caller fills the new buffer before
// WriteFile. Size 0 leaves no buffer, and WriteFile then empties the file. A negative size leaves
// the object empty before it raises.
void TACRInternalDBFile::ResizeFileData(std::int32_t Size) {
    FreeData();
    if (Size < 0) {
        DataSize = 0;
        throw EACRException(10663, ErrorRCannotWriteFileSizeBytesWrite, {Size, 0});
    }
    DataSize = Size;
    if (Size > 0) Data = static_cast<std::uint8_t*>(MemoryManager.GetMem(Size));
}

void TACRInternalDBFile::ReadFile(std::int32_t SessionID) {
    CheckFileOpened("ReadFile");
    // With the cache on, a loaded file is not read again, so the buffer stays as it is, including
    // bytes a caller has changed in it.
    if (UseCache && Loaded) return;
    // Cleared before any page is read, so a read that fails is not taken for a cached one next
    // time.
    Loaded = false;
    FreeData();
    DataSize = 0;
    PageNumbers.SetSize(0);
    const std::int32_t limit = ChainLimit();
    const std::int32_t dataSize = PageManager->GetPageDataSize();
    std::int64_t stated = 0;
    std::int64_t read = 0;
    std::int32_t pageNo = FirstPageNo;
    std::unordered_set<std::int32_t> seen;
    try {
        for (;;) {
            if (pageNo < 0 || pageNo >= limit) RaiseDamaged("internal file link outside the file", pageNo);
            if (!seen.insert(pageNo).second) RaiseDamaged("internal file chain loops", pageNo);
            THeldPage held{PageManager, PageManager->GetPage(SessionID, pageNo, SyncCallback)};
            // Has to be asked before the page is appended to the list below.
            const bool first = PageNumbers.ItemCount() == 0;
            if (first) Owner = HeaderOf(*held.Page).OwnerID;
            CheckChainPage(*held.Page, Owner);
            PageNumbers.Append(pageNo);
            const std::uint8_t* source = held.Page->GetPageData();
            std::int32_t offset = 0;
            if (first) {
                if (std::memcmp(source, VODInternalFileSignature, 4) != 0)
                    RaiseDamaged("internal file head without \"ACSF\"", pageNo);
                std::int32_t length;
                std::memcpy(&length, source + 4, 4);
                stated = length;
                // Length 0 leaves the loop with nothing read, which is a valid empty file. A
                // negative length also ends here but then differs from the 0 bytes read, and is
                // reported after the loop.
                if (length < 1) break;
                // The chain can never hold more than the file's pages do.
                if (stated + VODInternalFileHeadSize > std::int64_t{limit} * dataSize)
                    RaiseDamaged("internal file length " + std::to_string(length) + " beyond the file", pageNo);
                // Allocated only after the bound above, so a damaged length cannot ask for more
                // than the file could hold: 10 pages of 4000 data bytes allow at most 39988.
                Data = static_cast<std::uint8_t*>(MemoryManager.GetMem(length));
                DataSize = length;
                offset = VODInternalFileHeadSize;
            }
            // The first page gives up 12 bytes to the head. With 4000 data bytes a page, a file of
            // 9000 is read as 3988, 4000 and 1012.
            const std::int64_t count = std::min<std::int64_t>(dataSize - offset, stated - read);
            std::memcpy(Data + read, source + offset, static_cast<std::size_t>(count));
            read += count;
            // The link is taken while the page is still held, because the page is not touched
            // after Release.
            const std::int32_t next = HeaderOf(*held.Page).NextPageNo;
            held.Release();
            if (read >= stated || next == -1) break;
            pageNo = next;
        }
    } catch (...) {
        // A partly filled buffer must not stay behind as if it were the file's contents.
        FreeData();
        DataSize = 0;
        throw;
    }
    // Reached with a difference when the chain ended before the stated length, or when that length
    // was negative.
    if (read != stated) {
        FreeData();
        DataSize = 0;
        throw EACRException(10663, ErrorRCannotReadFileSizeBytesRead, {stated, read});
    }
    Loaded = true;
    ChainKnown = true;
}

// Writes DataSize bytes from Data over the existing chain, page by page, adding pages when it is
// too short and removing the surplus when it is too long. The first page keeps its number, so
// references to the file stay valid.
void TACRInternalDBFile::WriteFile(std::int32_t SessionID) {
    CheckFileOpened("WriteFile");
    if (DataSize == 0) {
        EmptyFile(SessionID);
        return;
    }
    // Collecting replaces the page list and the owner but leaves Data and DataSize alone, so the
    // contents waiting to be written survive it.
    if (!ChainKnown) CollectChain(SessionID);
    const std::int32_t dataSize = PageManager->GetPageDataSize();
    const std::int32_t known = PageNumbers.ItemCount();
    // The new chain is gathered apart, because the old list is still needed to find pages to reuse
    // and to release.
    TACRIntegerArray chain(0, 10, 1);
    std::int64_t written = 0;
    std::int32_t index = 0;
    THeldPage current{PageManager, PageManager->GetPage(SessionID, FirstPageNo, SyncCallback)};
    if (Owner == -1) Owner = HeaderOf(*current.Page).OwnerID;
    THeldPage next{PageManager};
    for (;;) {
        TACRPage& page = *current.Page;
        page.SetIsDirty(true);
        chain.Append(page.PageNo);
        std::uint8_t* target = page.GetPageData();
        std::int32_t offset = 0;
        if (index == 0) {
            WriteHead(target, DataSize);
            offset = VODInternalFileHeadSize;
        }
        const std::int64_t count = std::min<std::int64_t>(dataSize - offset, DataSize - written);
        std::memcpy(target + offset, Data + written, static_cast<std::size_t>(count));
        written += count;
        TACRDiskPageHeader header = HeaderOf(page);
        header.PageType = PageType;
        header.OwnerID = Owner;
        // Holds for the last page; it is replaced below when more data follows.
        header.NextPageNo = -1;
        if (written < DataSize) {
            // Reuse the chain's own next page while there is one; append beyond it.
            next.Page = index + 1 < known ? PageManager->GetPage(SessionID, PageNumbers[index + 1], SyncCallback)
                                          : AddChainPage(SessionID, Owner);
            // The following page has to be fetched or added before this header is stored, since
            // its number goes into the link. Two pages are therefore held for a moment.
            header.NextPageNo = next.Page->PageNo;
        }
        PutHeader(page, header);
        current.Release();
        if (next.Page == nullptr) break;
        current.Page = next.Page;
        // The page now belongs to current. Clearing it here prevents a second release, and a null
        // next after the following page is written is what ends the loop.
        next.Page = nullptr;
        ++index;
    }
    if (written != DataSize) throw EACRException(10664, ErrorRCannotWriteFileSizeBytesWrite, {DataSize, written});
    // Pages of the old chain that the data no longer needs are released.
    for (std::int32_t i = index + 1; i < known; ++i) PageManager->RemovePage(SessionID, PageNumbers[i]);
    // Replaced only after the surplus is released. If the old chain had 5 pages and the data
    // filled 3, index ended at 2 and the old entries 3 and 4 were removed.
    PageNumbers.Assign(chain);
    ChainKnown = true;
}

// Follows the links down to -1 without looking at the stated length, so it lists pages the data
// does not reach as well. The owner is taken anew from the first page.
void TACRInternalDBFile::CollectChain(std::int32_t SessionID) {
    const std::int32_t limit = ChainLimit();
    PageNumbers.SetSize(0);
    std::int32_t pageNo = FirstPageNo;
    std::unordered_set<std::int32_t> seen;
    while (pageNo != -1) {
        if (pageNo < 0 || pageNo >= limit) RaiseDamaged("internal file link outside the file", pageNo);
        if (!seen.insert(pageNo).second) RaiseDamaged("internal file chain loops", pageNo);
        THeldPage held{PageManager, PageManager->GetPage(SessionID, pageNo, SyncCallback)};
        if (PageNumbers.ItemCount() == 0) Owner = HeaderOf(*held.Page).OwnerID;
        CheckChainPage(*held.Page, Owner);
        PageNumbers.Append(pageNo);
        pageNo = HeaderOf(*held.Page).NextPageNo;
    }
    ChainKnown = true;
}

// Keeps the first page as an empty file and gives the others back to the page manager. The
// contents in memory are dropped too.
void TACRInternalDBFile::EmptyFile(std::int32_t SessionID) {
    CheckFileOpened("EmptyFile");
    InitFile();
    const std::int32_t limit = ChainLimit();
    std::int32_t pageNo = FirstPageNo;
    std::unordered_set<std::int32_t> seen;
    while (pageNo != -1) {
        if (pageNo < 0 || pageNo >= limit) RaiseDamaged("internal file link outside the file", pageNo);
        if (!seen.insert(pageNo).second) RaiseDamaged("internal file chain loops", pageNo);
        THeldPage held{PageManager, PageManager->GetPage(SessionID, pageNo, SyncCallback)};
        TACRDiskPageHeader header = HeaderOf(*held.Page);
        // Saved first, because the link is cut on the first page and the other pages are removed
        // before the walk goes on.
        const std::int32_t next = header.NextPageNo;
        if (pageNo == FirstPageNo) {
            if (Owner == -1) Owner = header.OwnerID;
            held.Page->SetIsDirty(true);
            header.NextPageNo = -1;
            header.PageType = PageType;
            PutHeader(*held.Page, header);
            WriteHead(held.Page->GetPageData(), 0);
            held.Release();
        } else {
            // Checked before removal, so that a wrong link does not free a page of another file.
            CheckChainPage(*held.Page, Owner);
            held.Release();
            PageManager->RemovePage(SessionID, pageNo);
        }
        pageNo = next;
    }
    ChainKnown = true;
}

// Works from the page number given, not from the file opened in this object, and needs no
// OpenFile. An argument of -1 removes nothing. Afterwards the object counts as not opened, and
// CheckFileOpened refuses further use.
void TACRInternalDBFile::DeleteFile(std::int32_t SessionID, std::int32_t AFirstPageNo) {
    FreeData();
    DataSize = 0;
    PageNumbers.SetSize(0);
    const std::int32_t limit = ChainLimit();
    std::int32_t pageNo = AFirstPageNo;
    std::unordered_set<std::int32_t> seen;
    std::int32_t owner = 0;
    while (pageNo != -1) {
        // The lower bound is stricter than in the other walks: pages before the system directory
        // are never released through a chain.
        if (pageNo < VODSystemDirectoryPageNo || pageNo >= limit)
            RaiseDamaged("internal file link outside the file", pageNo);
        if (!seen.insert(pageNo).second) RaiseDamaged("internal file chain loops", pageNo);
        THeldPage held{PageManager, PageManager->GetPage(SessionID, pageNo, SyncCallback)};
        // The set holds one number only while the first page is handled; its owner is the measure
        // for the rest.
        if (seen.size() == 1) owner = HeaderOf(*held.Page).OwnerID;
        CheckChainPage(*held.Page, owner);
        const std::int32_t next = HeaderOf(*held.Page).NextPageNo;
        held.Release();
        PageManager->RemovePage(SessionID, pageNo);
        pageNo = next;
    }
    FirstPageNo = -1;
}

// ---- TACRSystemDirectory ---------------------------------------------------------------

TACRSystemDirectory::TACRSystemDirectory(TACRPageManager* APageManager)
    : PageManager(APageManager), File(APageManager, PageTypeIDFileSystemDirectory) {}

// The directory has no stored reference: LoadDirectory looks for it at a fixed number. The page
// manager must therefore hand out exactly that page next, which is tested once the page has been
// added.
void TACRSystemDirectory::CreateDirectory() {
    File.CreateFile(VODSystemSessionID, VODSystemDirectoryOwnerID);
    if (File.GetFirstPageNo() != VODSystemDirectoryPageNo)
        throw EACRException(30392, ErrorGErrorCreatingSystemDirectory, {File.GetFirstPageNo(), VODSystemDirectoryPageNo});
}

void TACRSystemDirectory::LoadDirectory() {
    // Opening again clears the loaded mark, so the read below goes to the pages even with the
    // cache on.
    File.OpenFile(VODSystemDirectoryPageNo, true);
    File.ReadFile(VODSystemSessionID);
    // The division rounds down, so bytes after the last whole entry are ignored.
    const std::int32_t count = File.GetDataSize() / static_cast<std::int32_t>(sizeof(TACRSystemDirectoryEntry));
    if (count < 2) throw EACRException(10633, ErrorRErrorLoadingSystemDirectory, {count, VODSystemDirectoryPageNo});
    std::vector<TACRSystemDirectoryEntry> entries(static_cast<std::size_t>(count));
    std::memcpy(entries.data(), File.GetData(), entries.size() * sizeof(TACRSystemDirectoryEntry));
    const std::int32_t pageCount = PageManager->GetPageCount();
    for (const TACRSystemDirectoryEntry& entry : entries) {
        // Entries of these two types must point behind the directory and inside the file: with 50
        // pages, 4 to 49 pass. Types above the last known one are refused whatever their page.
        const bool knownType = entry.FileType == dbftTablesList || entry.FileType == dbftActiveSessionsList;
        if (entry.FileType > dbftActiveSessionsList ||
            (knownType && (entry.FirstPageNo <= VODSystemDirectoryPageNo || entry.FirstPageNo >= pageCount))) {
            const std::string what = "system directory entry of type " + std::to_string(entry.FileType);
            const auto* disk = dynamic_cast<const TACRDiskPageManager*>(PageManager);
            if (disk != nullptr) disk->RaiseDamaged(VODDamagedSystemDirectory, what, entry.FirstPageNo);
            throw EACRException(VODDamagedSystemDirectory, VODDamagedDatabaseMessage,
                                {std::string(), what, entry.FirstPageNo});
        }
    }
    // Taken over only after every entry has passed, so a failed load leaves the former entries in
    // place.
    Entries = std::move(entries);
}

// Writes the whole list anew. Without entries the size is 0 and WriteFile empties the file.
void TACRSystemDirectory::SaveDirectory() {
    const auto size = static_cast<std::int32_t>(Entries.size() * sizeof(TACRSystemDirectoryEntry));
    File.ResizeFileData(size);
    if (size > 0) std::memcpy(File.GetData(), Entries.data(), static_cast<std::size_t>(size));
    File.WriteFile(VODSystemSessionID);
}

// Adds an entry in memory only; it reaches the file with the next SaveDirectory. A type already
// listed is not replaced, and GetFileFirstPageNo goes on returning the earlier entry.
void TACRSystemDirectory::CreateFile(TACRDBFileType FileType, std::int32_t FirstPageNo) {
    Entries.push_back(TACRSystemDirectoryEntry{static_cast<std::uint8_t>(FileType), FirstPageNo});
}

std::int32_t TACRSystemDirectory::GetFileFirstPageNo(TACRDBFileType FileType) const {
    for (const TACRSystemDirectoryEntry& entry : Entries)
        if (entry.FileType == FileType) return entry.FirstPageNo;
    // No page has the number -1, so callers can tell a missing entry from a real one.
    return -1;
}
