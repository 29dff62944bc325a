// The free-space manager: page allocation and release through the PFS, GAM and SGAM map
// pages of a database file.
//
// Terms: R = PageDataSize x 8 bits per map page. A PFS range is R pages starting at a
// multiple of R, led by its PFS page (bit b: page start + b used). An extent is
// ExtentPageCount (E) pages starting at a multiple of E; E divides R, so no extent straddles
// two PFS ranges. A map interval is E x R pages, led by its PFS, GAM (bit e: extent e holds a
// used page) and SGAM (bit e: extent e is full) pages. Map pages count as used pages, so a
// walk over used bits always stops at a map page.
//
// Every public operation runs under the free-space manager's byte lock and the database-file
// lock. A shared open reloads the header and the map pages it needs every time, so that
// allocations of other processes are seen; an exclusive writable open, which nothing else
// changes, keeps the map pages it read or saved last and writes them behind (see
// TACRDiskPageManager::WriteBehind). Every map page is checked (type, owner) when read, and
// bits that contradict each other raise the damaged-map error.
#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <limits>

#include "VODConst.h"
#include "VODDiskEngine.h"
#include "VODExcept.h"

namespace {

constexpr std::int32_t kPageHeader = VODDiskPageHeaderSize;

const std::uint16_t kMapPageType[3] = {PageTypeIDPFS, PageTypeIDGAM, PageTypeIDSGAM};

// The first clear bit among bits 0 .. Count - 1 of a map bitmap (bit i in byte i div 8 under
// mask 1 shl (i mod 8)), or -1. Full bytes are passed over eight at a time: an allocation
// looks for the first extent that is not full, and in a growing file every extent before
// the end is full, so a bit at a time made each allocation cost as much as the file is long.
std::int32_t FirstClearBit(const std::uint8_t* Bits, std::int32_t Count) {
    const std::int32_t wholeBytes = Count / 8;
    std::int32_t byte = 0;
    for (; byte + 8 <= wholeBytes; byte += 8) {
        std::uint64_t word;
        std::memcpy(&word, Bits + byte, sizeof word);
        if (word != ~std::uint64_t{0}) break;
    }
    for (; byte < wholeBytes; ++byte)
        if (Bits[byte] != 0xFF) return byte * 8 + std::countr_one(Bits[byte]);
    for (std::int32_t bit = wholeBytes * 8; bit < Count; ++bit)
        if (((Bits[bit / 8] >> (bit % 8)) & 1u) == 0) return bit;
    return -1;
}

}  // namespace

TACRDatabaseFreeSpaceManager::TACRDatabaseFreeSpaceManager(TACRDiskPageManager* APageManager,
                                                           const TACRLockParams& ALockParams)
    : PageManager(APageManager), LockParams(ALockParams) {}

std::vector<std::uint8_t>& TACRDatabaseFreeSpaceManager::Buffer(TACRFreeSpaceManagerPageType Kind) {
    switch (Kind) {
        case fsmPFS: return PFSBuffer;
        case fsmGAM: return GAMBuffer;
        case fsmSGAM: return SGAMBuffer;
    }
    throw EACRException(50014, ErrorLErrorUnknownFSMPageType, {static_cast<int>(Kind)});
}

std::int32_t TACRDatabaseFreeSpaceManager::BitsPerMap() const {
    return (PageManager->DBHeader.PageSize - kPageHeader) * 8;
}

bool TACRDatabaseFreeSpaceManager::KeepsPages() const {
    return PageManager->GetExclusive() && !PageManager->IsReadOnly;
}

void TACRDatabaseFreeSpaceManager::ClearBuffers() {
    // A page held back is written before it is forgotten.
    WritePending();
    const std::size_t size = static_cast<std::size_t>(PageManager->DBHeader.PageSize - kPageHeader);
    PFSBuffer.assign(size, 0);
    GAMBuffer.assign(size, 0);
    SGAMBuffer.assign(size, 0);
    for (std::int32_t& pageNo : StoredPageNo) pageNo = -1;
}

void TACRDatabaseFreeSpaceManager::Reload() {
    const bool keep = KeepsPages();
    // An exclusive open's header in memory is the header.
    if (!keep) PageManager->LoadDBHeader(true);
    // Every use of a map buffer loads its page first (or fills the buffer anew), so the bytes
    // of the pages read last may stay: only the page numbers are forgotten. Zeroing three
    // page-sized buffers cost more than the rest of a page allocation's own work.
    const std::size_t size = static_cast<std::size_t>(PageManager->DBHeader.PageSize - kPageHeader);
    if (PFSBuffer.size() != size || GAMBuffer.size() != size || SGAMBuffer.size() != size)
        ClearBuffers();
    else if (!keep)
        for (std::int32_t& pageNo : StoredPageNo) pageNo = -1;
    const std::int64_t r = BitsPerMap();
    PagesPerGAMPage = static_cast<std::int32_t>(PageManager->DBHeader.ExtentPageCount * r);
    const std::int32_t pageCount = PageManager->DBHeader.PageCount;
    PFSPageCount = static_cast<std::int32_t>((pageCount - 1) / r + 1);
    GAMPageCount = (pageCount - 1) / PagesPerGAMPage + 1;
}

void TACRDatabaseFreeSpaceManager::CheckBit(std::int64_t Bit, std::int32_t Code) const {
    if (Bit < 0 || Bit >= BitsPerMap())
        throw EACRException(Code, ErrorFErrorInvalidBitNoPageDataSize, {Bit, BitsPerMap() / 8});
}

template <class Body>
auto TACRDatabaseFreeSpaceManager::Locked(std::int32_t LockCode, std::int32_t UnlockCode, Body&& Body_)
    -> decltype(Body_()) {
    const bool byteLock = !PageManager->GetExclusive();
    if (byteLock && !TryUsingTimeOut([this] { return PageManager->LockFreeSpaceManager(); }, LockParams))
        throw EACRException(LockCode, ErrorLErrorLockingFreeSpaceManager, {PageManager->DatabaseName()});
    struct TRelease {
        TACRDatabaseFreeSpaceManager* Self;
        bool ByteLock;
        std::int32_t Code;
        ~TRelease() noexcept(false) {
            Self->PageManager->UnlockDatabaseFile();
            if (ByteLock && !Self->PageManager->UnlockFreeSpaceManager() && std::uncaught_exceptions() == 0)
                throw EACRException(Code, ErrorLErrorUnlockingFreeSpaceManager, {Self->PageManager->DatabaseName()});
        }
    };
    try {
        PageManager->LockDatabaseFile();
    } catch (...) {
        if (byteLock) PageManager->UnlockFreeSpaceManager();
        throw;
    }
    TRelease release{this, byteLock, UnlockCode};
    return Body_();
}

// ---- map pages -------------------------------------------------------------------------

void TACRDatabaseFreeSpaceManager::LoadPage(std::int32_t PageNo, TACRFreeSpaceManagerPageType Kind) {
    const bool encrypted = PageManager->IsEncrypted;
    if (Kind > fsmSGAM)
        throw EACRException(encrypted ? 10729 : 50013, ErrorLErrorUnknownFSMPageType, {static_cast<int>(Kind)});
    PageManager->CheckPageNo(PageNo, "free-space map");
    if (StoredPageNo[Kind] == PageNo && KeepsPages()) {
        // Kept from an earlier operation, checked when it was read: the page as last saved.
        Buffer(Kind) = Stored[Kind];
        return;
    }
    if (StoredBehind[Kind]) WriteStored(Kind);
    const std::int32_t pageSize = PageManager->DBHeader.PageSize;
    // The whole page in one read into the scratch page, which an allocation reuses: it
    // reads three map pages, and a fresh zeroed block for each cost as much as the read.
    std::uint8_t* page = Scratch(pageSize);
    // An encrypted map page is stored encrypted twice.
    PageManager->ReadPageRegion(page, PageNo, -kPageHeader, pageSize);
    if (encrypted) VODDecryptBuffer(PageManager->CryptoInfo, page, pageSize);
    TACRDiskPageHeader header;
    std::memcpy(&header, page, sizeof header);
    if (header.PageType != kMapPageType[Kind]) {
        const std::int32_t code = (encrypted ? 10726 : 50015) + static_cast<std::int32_t>(Kind);
        throw EACRException(code, ErrorLErrorInvalidFSMPagePageNo, {PageNo, static_cast<int>(Kind)});
    }
    if (std::memcmp(header.Signature, VODPageSignature, 4) != 0 || header.OwnerID != VODFreeSpaceManagerOwnerID)
        PageManager->RaiseDamaged(VODDamagedFreeSpaceMap, std::string(PageTypeToStr(kMapPageType[Kind])) + " page header",
                                  PageNo);
    Buffer(Kind).assign(page + kPageHeader, page + pageSize);
    Stored[Kind].assign(page + kPageHeader, page + pageSize);
    StoredPageNo[Kind] = PageNo;
}

std::uint8_t* TACRDatabaseFreeSpaceManager::Scratch(std::int32_t PageSize) {
    if (ScratchPage.size() != static_cast<std::size_t>(PageSize)) ScratchPage.assign(static_cast<std::size_t>(PageSize), 0);
    return ScratchPage.data();
}

void TACRDatabaseFreeSpaceManager::SavePage(std::int32_t PageNo, TACRFreeSpaceManagerPageType Kind) {
    if (Kind > fsmSGAM) throw EACRException(50014, ErrorLErrorUnknownFSMPageType, {static_cast<int>(Kind)});
    const std::vector<std::uint8_t>& bitmap = Buffer(Kind);
    const std::int32_t pageSize = PageManager->DBHeader.PageSize;
    if (bitmap.size() != static_cast<std::size_t>(pageSize - kPageHeader))
        throw EACRException(50010 + static_cast<std::int32_t>(Kind), ErrorFErrorNilPointerOccurred);
    // Most allocations change only the PFS page: the GAM and SGAM bits of an extent change
    // when it gets its first used page or its last free one.
    if (StoredPageNo[Kind] == PageNo && Stored[Kind] == bitmap) return;
    if (StoredBehind[Kind] && StoredPageNo[Kind] != PageNo) WriteStored(Kind);
    if (PageManager->GetWritesBehind()) {
        Stored[Kind] = bitmap;
        StoredPageNo[Kind] = PageNo;
        StoredBehind[Kind] = true;
        PageManager->NoteWriteBehind();
        return;
    }
    StoredPageNo[Kind] = -1;
    StoredBehind[Kind] = false;
    WriteMapPage(PageNo, Kind, bitmap);
    Stored[Kind] = bitmap;
    StoredPageNo[Kind] = PageNo;
}

void TACRDatabaseFreeSpaceManager::WriteStored(TACRFreeSpaceManagerPageType Kind) {
    WriteMapPage(StoredPageNo[Kind], Kind, Stored[Kind]);
    StoredBehind[Kind] = false;
}

void TACRDatabaseFreeSpaceManager::WritePending() {
    for (int kind = 0; kind < 3; ++kind)
        if (StoredBehind[kind]) WriteStored(static_cast<TACRFreeSpaceManagerPageType>(kind));
}

bool TACRDatabaseFreeSpaceManager::IsPending(std::int32_t PageNo) const {
    for (int kind = 0; kind < 3; ++kind)
        if (StoredBehind[kind] && StoredPageNo[kind] == PageNo) return true;
    return false;
}

void TACRDatabaseFreeSpaceManager::ForgetKeptPages() {
    for (int kind = 0; kind < 3; ++kind) {
        StoredPageNo[kind] = -1;
        StoredBehind[kind] = false;
    }
}

void TACRDatabaseFreeSpaceManager::WriteMapPage(std::int32_t PageNo, TACRFreeSpaceManagerPageType Kind,
                                                const std::vector<std::uint8_t>& Bitmap) {
    const std::int32_t pageSize = PageManager->DBHeader.PageSize;
    TACRDiskPageHeader header{};
    std::memcpy(header.Signature, VODPageSignature, 4);
    header.PageType = kMapPageType[Kind];
    header.NextPageNo = -1;
    header.OwnerID = VODFreeSpaceManagerOwnerID;
    header.Reserved4 = -1;
    static_assert(sizeof header == kPageHeader, "the header structure covers the whole page header");
    std::uint8_t* page = Scratch(pageSize);
    std::memcpy(page, &header, sizeof header);
    std::memcpy(page + kPageHeader, Bitmap.data(), Bitmap.size());
    if (PageManager->IsEncrypted) VODEncryptBuffer(PageManager->CryptoInfo, page, pageSize);
    PageManager->WritePageRegion(page, PageNo, -kPageHeader, pageSize);
}

// ---- layout of a new database ----------------------------------------------------------

void TACRDatabaseFreeSpaceManager::CreateFreeSpaceManager() {
    if (PageManager->DBHeader.ExtentPageCount < VODMinExtentPageCount)
        throw EACRException(50028, ErrorFErrorTooSmallExtentPageCount);
    ClearBuffers();
    SetNullFlag(true, 0, PFSBuffer.data());
    SetNullFlag(true, 1, PFSBuffer.data());
    SetNullFlag(true, 2, PFSBuffer.data());
    SetNullFlag(true, 0, GAMBuffer.data());
    PageManager->ExtendFile(3);
    SavePage(1, fsmGAM);
    SavePage(2, fsmSGAM);
    SavePage(0, fsmPFS);
    ClearBuffers();
}

// ---- allocation ------------------------------------------------------------------------

std::int32_t TACRDatabaseFreeSpaceManager::GetPage() {
    return Locked(11706, 11707, [this] {
        Reload();
        TACRDBHeader& header = PageManager->DBHeader;
        const std::int32_t countBefore = header.PageCount;
        header.State = TACRDiskPageManager::GenerateNewState(header.State, dbstFreeSpaceManager);
        const std::int32_t pageNo = InternalGetPage();
        // An append saved the header (with the new counter) already.
        if (header.PageCount == countBefore) PageManager->SaveDBHeaderBehind();
        return pageNo;
    });
}

std::int32_t TACRDatabaseFreeSpaceManager::InternalGetPage() {
    const std::int32_t r = BitsPerMap();
    const std::int32_t e = PageManager->DBHeader.ExtentPageCount;
    const std::int32_t n = PageManager->DBHeader.PageCount;
    for (std::int32_t i = 0; i < GAMPageCount; ++i) {
        const std::int32_t start = i * PagesPerGAMPage;  // below PageCount, so no overflow
        LoadPage(start + 2, fsmSGAM);
        LoadPage(start + 1, fsmGAM);
        const bool last = i == GAMPageCount - 1;
        if (n - std::int64_t{GAMPageCount - 1} * PagesPerGAMPage == PagesPerGAMPage)
            return AppendNewPage(i, 0, 0, true);
        const std::int32_t extents = last ? (n - start) / e + 1 : r;
        const std::int32_t j = FirstClearBit(SGAMBuffer.data(), std::min(extents, r));
        if (std::int64_t{PFSPageCount} * r == n) {
            // Every page the PFS pages cover exists: the next page opens a new PFS range,
            // whose GAM and SGAM bits lie in the last interval.
            if (!last) {
                LoadPage((GAMPageCount - 1) * PagesPerGAMPage + 2, fsmSGAM);
                LoadPage((GAMPageCount - 1) * PagesPerGAMPage + 1, fsmGAM);
            }
            return AppendNewPage(GAMPageCount - 1, 0, 0, true);
        }
        if (j < 0) continue;
        const std::int64_t b = std::int64_t{start} + std::int64_t{j} * e;
        const std::int32_t h = static_cast<std::int32_t>(b / r * r);
        if (h >= n) return AppendNewPage(i, 0, -1, false);  // the free extent lies beyond the file
        LoadPage(h, fsmPFS);
        CheckBit(b - h, 50024);
        CheckBit(b - h + e - 1, 50025);
        std::int32_t used = 0;
        std::int64_t candidate = -1;
        for (std::int64_t bit = b - h; bit < b - h + e; ++bit) {
            if (CheckNullFlag(static_cast<std::int32_t>(bit), PFSBuffer.data()))
                ++used;
            else if (candidate < 0)
                candidate = h + bit;
        }
        if ((candidate < 0 || candidate >= n) && last) {
            const std::int32_t m = n / r * r;
            if (m != h) LoadPage(m, fsmPFS);
            return AppendNewPage(i, m, 0, false);
        }
        if (candidate < 0 || candidate >= n)
            PageManager->RaiseDamaged(VODDamagedFreeSpaceMap, "SGAM page marks a full extent as not full", start + 2);
        CheckBit(candidate - h, 50026);
        CheckBit(j, 50027);
        SetNullFlag(true, static_cast<std::int32_t>(candidate - h), PFSBuffer.data());
        if (used == 0) SetNullFlag(true, j, GAMBuffer.data());
        if (used >= e - 1) SetNullFlag(true, j, SGAMBuffer.data());
        SavePage(start + 1, fsmGAM);
        SavePage(start + 2, fsmSGAM);
        SavePage(h, fsmPFS);
        return static_cast<std::int32_t>(candidate);
    }
    return AppendNewPage(GAMPageCount - 1, 0, -1, false);
}

std::int32_t TACRDatabaseFreeSpaceManager::AppendNewPage(std::int32_t IntervalIndex, std::int32_t PFSPageNo,
                                                         std::int32_t Marker, bool NewPFS) {
    const std::int32_t r = BitsPerMap();
    const std::int32_t e = PageManager->DBHeader.ExtentPageCount;
    const std::int32_t n = PageManager->DBHeader.PageCount;
    PagesPerGAMPage = e * r;
    const bool newInterval = std::int64_t{n} + 1 > std::int64_t{GAMPageCount} * PagesPerGAMPage;
    const bool newRange = NewPFS || newInterval || std::int64_t{n} + 1 > std::int64_t{PFSPageCount} * r;
    const std::int32_t lastStart = (GAMPageCount - 1) * PagesPerGAMPage;
    if (newInterval) {
        ClearBuffers();
        for (std::int32_t bit = 0; bit < 4; ++bit) SetNullFlag(true, bit, PFSBuffer.data());
        SetNullFlag(true, 0, GAMBuffer.data());
        if (e == 4) SetNullFlag(true, 0, SGAMBuffer.data());
        ++GAMPageCount;
        ++PFSPageCount;
        PageManager->ExtendFile(4);
        SavePage(n + 1, fsmGAM);
        SavePage(n + 2, fsmSGAM);
        SavePage(n, fsmPFS);
        return n + 3;
    }
    if (newRange) {
        PFSBuffer.assign(PFSBuffer.size(), 0);
        SetNullFlag(true, 0, PFSBuffer.data());
        SetNullFlag(true, 1, PFSBuffer.data());
        const std::int32_t extent = (n - lastStart) / e;
        CheckBit(extent, 50018);
        SetNullFlag(true, extent, GAMBuffer.data());
        ++PFSPageCount;
        PageManager->ExtendFile(2);
        const std::int32_t c = (n - IntervalIndex * PagesPerGAMPage + 2) / e;
        if (c > 0) {
            CheckBit(c - 1, 50019);
            SetNullFlag(true, c - 1, SGAMBuffer.data());
        }
        SavePage(lastStart + 1, fsmGAM);
        SavePage(lastStart + 2, fsmSGAM);
        SavePage(n, fsmPFS);
        return n + 1;
    }
    const std::int32_t extent = (n - lastStart) / e;
    CheckBit(extent, 50020);
    SetNullFlag(true, extent, GAMBuffer.data());
    std::int32_t p = PFSPageNo;
    if (Marker == -1) {
        p = n / r * r;
        LoadPage(p, fsmPFS);
    }
    CheckBit(std::int64_t{n} - p, 50021);
    SetNullFlag(true, n - p, PFSBuffer.data());
    const std::int32_t c = (n - IntervalIndex * PagesPerGAMPage + 1) / e;
    if (c > 0) {
        CheckBit(c - 1, 50022);
        SetNullFlag(true, c - 1, SGAMBuffer.data());
    }
    PageManager->ExtendFile(1);
    SavePage(lastStart + 1, fsmGAM);
    SavePage(lastStart + 2, fsmSGAM);
    SavePage(p, fsmPFS);
    return n;
}

// ---- release ---------------------------------------------------------------------------

void TACRDatabaseFreeSpaceManager::FreePage(std::int32_t PageNo) {
    Locked(11708, 11709, [&] {
        Reload();
        TACRDBHeader& header = PageManager->DBHeader;
        const std::int32_t countBefore = header.PageCount;
        header.State = TACRDiskPageManager::GenerateNewState(header.State, dbstFreeSpaceManager);
        InternalFreePage(PageNo);
        if (header.PageCount == countBefore) PageManager->SaveDBHeaderBehind();
    });
}

void TACRDatabaseFreeSpaceManager::InternalFreePage(std::int32_t p) {
    const std::int32_t r = BitsPerMap();
    const std::int32_t e = PageManager->DBHeader.ExtentPageCount;
    const std::int32_t n = PageManager->DBHeader.PageCount;
    if (p < 0 || p >= n)
        throw EACRException(VODCannotFreePage, "Error - cannot free page, pageNo = %d: %s", {p, "not a page of the file"});
    const std::int32_t h = p / r * r;
    if (p == h) throw EACRException(50001, ErrorFErrorCannotFreePFSPage, {p});
    const std::int32_t interval = p / PagesPerGAMPage;
    const std::int32_t start = interval * PagesPerGAMPage;
    if (p == start + 1 || p == start + 2)
        throw EACRException(VODCannotFreePage, "Error - cannot free page, pageNo = %d: %s",
                            {p, p == start + 1 ? "a GAM page" : "an SGAM page"});
    LoadPage(h, fsmPFS);
    CheckBit(p - h, 50005);
    if (!CheckNullFlag(p - h, PFSBuffer.data()))
        throw EACRException(VODCannotFreePage, "Error - cannot free page, pageNo = %d: %s", {p, "the page is not in use"});
    SetNullFlag(false, p - h, PFSBuffer.data());
    SavePage(h, fsmPFS);
    const std::int32_t extentStart = p / e * e;
    CheckBit(extentStart - h, 50006);
    CheckBit(extentStart - h + e - 1, 50007);
    std::int32_t used = 0;
    for (std::int32_t bit = extentStart - h; bit < extentStart - h + e; ++bit)
        if (CheckNullFlag(bit, PFSBuffer.data())) ++used;
    const std::int32_t extentBit = p / e - interval * r;
    if (used == 0) {
        LoadPage(start + 1, fsmGAM);
        CheckBit(extentBit, 50008);
        SetNullFlag(false, extentBit, GAMBuffer.data());
        SavePage(start + 1, fsmGAM);
    }
    if (used < e) {
        LoadPage(start + 2, fsmSGAM);
        CheckBit(extentBit, 50009);
        SetNullFlag(false, extentBit, SGAMBuffer.data());
        SavePage(start + 2, fsmSGAM);
    }
    CheckShrinking();
}

void TACRDatabaseFreeSpaceManager::CheckShrinking() {
    const std::int32_t r = BitsPerMap();
    const std::int32_t last = PageManager->DBHeader.PageCount - 1;
    const std::int32_t h = last / r * r;
    const std::int32_t b = last - h;
    if (b <= 0) return;
    if (h >= PageManager->DBHeader.PageCount) throw EACRException(50032, ErrorFErrorCannotFreePFSPage, {h});
    CheckBit(b, 50033);
    LoadPage(h, fsmPFS);
    std::int32_t newLast = last;
    // Bit 0 is the PFS page itself, always used: the walk stops there at the latest.
    for (std::int32_t bit = b; bit > 0 && !CheckNullFlag(bit, PFSBuffer.data()); --bit) --newLast;
    if (newLast < last) PageManager->SetPageCount(newLast);
}

std::int32_t TACRDatabaseFreeSpaceManager::GetFreePageCount() {
    return Locked(11710, 11711, [this] {
        Reload();
        const std::int32_t r = BitsPerMap();
        const std::int32_t n = PageManager->DBHeader.PageCount;
        std::int32_t free = 0;
        for (std::int32_t k = 0; k < PFSPageCount; ++k) {
            LoadPage(k * r, fsmPFS);
            const std::int32_t bits = std::min(r, n - k * r);
            for (std::int32_t bit = 0; bit < bits; ++bit)
                if (!CheckNullFlag(bit, PFSBuffer.data())) ++free;
        }
        return free;
    });
}
