// The page stores that do not live in the database file: the memory page manager (one slot
// of PageSize bytes per page number, pages bound straight into their slots) and the temporary
// page manager (the first MaxMemoryPageCount numbers in an inner memory manager, later ones
// spilled into a temporary stream). Both write themselves to and read themselves from a
// stream as part of their table's stream.
//
// Loading trusts nothing it reads: sizes must match this manager, counts must agree with the
// allocation map, and every block is bounded by the bytes left in the stream before memory is
// taken for it. A refused load leaves the manager as it was.
#include <algorithm>
#include <cstring>
#include <exception>

#include "VODCompressionStreams.h"
#include "VODConst.h"
#include "VODExcept.h"
#include "VODMemory.h"
#include "VODPage.h"
#include "VODTempStreams.h"

namespace {

// The largest growth step a stored memory manager may bring.
constexpr std::int32_t kMaxGrowBy = 4096;

std::int64_t BytesLeft(vcl::TStream& Stream) { return Stream.Size() - Stream.Position(); }

// Bytes of a bits array's stored form.
std::int64_t StoredMapSize(std::int32_t BitCount) { return 8 + (static_cast<std::int64_t>(BitCount) + 7) / 8; }

// Gives the stream room for Count more bytes at its position in one step: a memory stream
// that grew with every slot would copy itself once per slot. The bytes are written next.
void ReserveStreamRoom(vcl::TStream& Stream, std::int64_t Count) {
    std::int64_t end = Stream.Position() + Count;
    if (Stream.Size() < end) {
        std::int64_t position = Stream.Position();
        Stream.SetSize(end);
        Stream.SetPosition(position);
    }
}

[[noreturn]] void RaiseInvalidCount(std::int32_t Code, std::int64_t Count, std::int64_t MaxCount) {
    throw EACRException(Code, ErrorLInvalidCountMaxCount, {Count, MaxCount});
}

[[noreturn]] void RaiseInvalidSize(std::int32_t Code, std::int64_t Size) {
    throw EACRException(Code, ErrorLInvalidDataSize, {Size});
}

// Slot buffers owned by a load until they are handed to the manager.
struct TSlotBuffers {
    ~TSlotBuffers() {
        for (std::uint8_t*& slot : Slots)
            if (slot != nullptr) MemoryManager.FreeAndNilMem(slot);
    }
    std::vector<std::uint8_t*> Slots;
};

}  // namespace

// ---- TACRMemoryPageManager -------------------------------------------------------------

TACRMemoryPageManager::TACRMemoryPageManager() {
    PageHeaderSize = 0;
    PageSize = VODDefaultMemoryPageSize;
    PageDataSize = VODDefaultMemoryPageSize;
}

TACRMemoryPageManager::~TACRMemoryPageManager() noexcept(false) {
    // Pages first: a page sharing a slot may need a copy of it.
    bool pending = ReleaseAllPages();
    FreeSlots();
    if (std::uncaught_exceptions() > 0) return;
    if (PageCount > 0) throw EACRException(20023, ErrorAIndexPagesAreNotReleased);
    if (pending) RaiseNotCommitted();
}

void TACRMemoryPageManager::FreeSlots() {
    for (std::uint8_t*& slot : Slots)
        if (slot != nullptr) MemoryManager.FreeAndNilMem(slot);
    Slots.clear();
}

bool TACRMemoryPageManager::IsPageAllocated(std::int32_t PageNo) const {
    return PageNo >= 0 && PageNo < AllocationMap.BitCount() && AllocationMap.GetBit(PageNo);
}

void TACRMemoryPageManager::InternalInitPage(TACRPage& Page) {
    if (Page.OwnBuffer && Page.PageBuffer != nullptr) Page.FreeAndNilPageBuffer();
    Page.OwnBuffer = false;
    Page.PageBuffer = Slots.at(static_cast<std::size_t>(Page.PageNo));
}

void TACRMemoryPageManager::InternalAddPage(TACRPage& Page) {
    std::int32_t number;
    std::int32_t newSlotCount = SlotCount;
    if (!AllocationMap.Find(false, number)) {
        number = SlotCount == 0 ? 0 : MaxPageNo + 1;
        if (number >= SlotCount) newSlotCount = SlotCount + GrowBy;
    }
    if (number < AllocationMap.BitCount() && AllocationMap.GetBit(number))
        throw EACRException(20037, ErrorLNotReleasedPageIsAllocated);
    // Memory first, so a failed allocation changes nothing.
    if (static_cast<std::size_t>(number) >= Slots.size()) {
        std::size_t length = std::max<std::size_t>(static_cast<std::size_t>(number) + 1, Slots.size() + GrowBy);
        Slots.reserve(length);
        while (Slots.size() < length) Slots.push_back(static_cast<std::uint8_t*>(MemoryManager.AllocMem(PageSize)));
    }
    if (newSlotCount != SlotCount) {
        AllocationMap.SetSize(newSlotCount);
        SlotCount = newSlotCount;
    }
    AllocationMap.SetBit(number, true);
    ++PageCount;
    MaxPageNo = std::max(MaxPageNo, number);
    Page.PageNo = number;
    InternalInitPage(Page);
}

void TACRMemoryPageManager::InternalRemovePage(std::int32_t PageNo) {
    // A number that is not allocated is left alone, so the page count cannot drift.
    if (!IsPageAllocated(PageNo)) return;
    AllocationMap.SetBit(PageNo, false);
    --PageCount;
}

void TACRMemoryPageManager::InternalReadPage(TACRPage& Page) {
    if (!IsPageAllocated(Page.PageNo)) throw EACRException(10392, ErrorLNotReleasedPageIsAllocated);
    InternalInitPage(Page);
}

void TACRMemoryPageManager::InternalWritePage(TACRPage& Page) {
    if (!IsPageAllocated(Page.PageNo)) throw EACRException(10393, ErrorLNotReleasedPageIsAllocated);
    std::uint8_t* slot = Slots.at(static_cast<std::size_t>(Page.PageNo));
    if (Page.OwnBuffer && Page.PageBuffer != nullptr && Page.PageBuffer != slot)
        std::memcpy(slot, Page.PageBuffer, PageSize);
}

std::int64_t TACRMemoryPageManager::StoredSize() const {
    return 20 + StoredMapSize(AllocationMap.BitCount()) + static_cast<std::int64_t>(SlotCount) * PageSize;
}

void TACRMemoryPageManager::SaveToStream(vcl::TStream& Stream) {
    TLockGuard guard(*this);
    ReserveStreamRoom(Stream, StoredSize());
    SaveDataToStream(&SlotCount, 4, Stream, 10362);
    SaveDataToStream(&MaxPageNo, 4, Stream, 10363);
    SaveDataToStream(&GrowBy, 4, Stream, 10364);
    SaveDataToStream(&PageSize, 2, Stream, 10365);
    SaveDataToStream(&PageHeaderSize, 2, Stream, 10366);
    SaveDataToStream(&PageCount, 4, Stream, 10367);
    AllocationMap.SaveToStream(Stream);
    for (std::int32_t i = 0; i < SlotCount; ++i) SaveDataToStream(Slots[static_cast<std::size_t>(i)], PageSize, Stream, 10368);
}

void TACRMemoryPageManager::LoadFromStream(vcl::TStream& Stream) {
    TLockGuard guard(*this);
    for (auto& info : Sessions)
        if (!info->Pages.Empty() || !info->LoosePages.Empty())
            throw EACRException(20097, ErrorACannotFreeNotCommitedPages, {ClassName()});
    for (TACRPage* page : Cache)
        if (page->UseCount > 0)
            throw EACRException(10821, ErrorLCannotRemoveUsedPagePageNo, {page->PageNo, page->UseCount});

    std::int32_t slotCount, maxPageNo, growBy, pageCount;
    std::uint16_t pageSize, pageHeaderSize;
    LoadDataFromStream(&slotCount, 4, Stream, 10369);
    LoadDataFromStream(&maxPageNo, 4, Stream, 10370);
    LoadDataFromStream(&growBy, 4, Stream, 10371);
    LoadDataFromStream(&pageSize, 2, Stream, 10372);
    LoadDataFromStream(&pageHeaderSize, 2, Stream, 10373);
    LoadDataFromStream(&pageCount, 4, Stream, 10374);
    if (slotCount < 0) RaiseInvalidCount(10369, slotCount, 0);
    if (maxPageNo < 0 || (slotCount > 0 && maxPageNo >= slotCount)) RaiseInvalidCount(10370, maxPageNo, slotCount);
    // Always 50 when written; a damaged step would make the next page allocate without bound.
    if (growBy <= 0 || growBy > kMaxGrowBy) RaiseInvalidCount(10371, growBy, kMaxGrowBy);
    if (pageSize != PageSize) RaiseInvalidSize(10372, pageSize);
    if (pageHeaderSize != PageHeaderSize) RaiseInvalidSize(10373, pageHeaderSize);
    if (pageCount < 0 || pageCount > slotCount) RaiseInvalidCount(10374, pageCount, slotCount);

    TACRBitsArray map;
    map.LoadFromStream(Stream);
    if (map.BitCount() != slotCount) RaiseInvalidCount(10375, map.BitCount(), slotCount);
    if (map.NonZeroBitCount() != pageCount) RaiseInvalidCount(10374, pageCount, map.NonZeroBitCount());
    std::int64_t slotBytes = static_cast<std::int64_t>(slotCount) * PageSize;
    if (slotBytes > BytesLeft(Stream)) RaiseInvalidSize(10375, slotBytes);

    TSlotBuffers loaded;
    loaded.Slots.reserve(static_cast<std::size_t>(slotCount));
    for (std::int32_t i = 0; i < slotCount; ++i) {
        loaded.Slots.push_back(static_cast<std::uint8_t*>(MemoryManager.GetMem(PageSize)));
        LoadDataFromStream(loaded.Slots.back(), PageSize, Stream, 10375);
    }

    // Everything read: the old content goes, cached pages bound to old slots with it.
    ClearCache();
    FreeSlots();
    Slots.swap(loaded.Slots);
    AllocationMap.SetSize(0);
    AllocationMap.SetSize(slotCount);
    for (std::int32_t i = 0; i < slotCount; ++i)
        if (map.GetBit(i)) AllocationMap.SetBit(i, true);
    SlotCount = slotCount;
    MaxPageNo = maxPageNo;
    GrowBy = growBy;
    PageCount = pageCount;
}

// ---- TACRTemporaryPageManager ----------------------------------------------------------

TACRTemporaryPageManager::TACRTemporaryPageManager()
    : MaxMemoryPageCount(VODTempPageManagerMaxMemoryPageCount),
      MemoryPages(std::make_unique<TACRMemoryPageManager>()) {
    PageHeaderSize = 0;
    PageSize = VODDefaultTemporaryPageSize;
    PageDataSize = VODDefaultTemporaryPageSize;
}

TACRTemporaryPageManager::~TACRTemporaryPageManager() noexcept(false) {
    bool pending = ReleaseAllPages();
    SpillStream.reset();
    // The inner manager's own complaint about allocated pages is this manager's 20036.
    TACRMemoryPageManager* inner = MemoryPages.release();
    inner->PageCount = 0;
    delete inner;
    if (std::uncaught_exceptions() > 0) return;
    if (PageCount > 0) throw EACRException(20036, ErrorAIndexPagesAreNotReleased);
    if (pending) RaiseNotCommitted();
}

bool TACRTemporaryPageManager::IsPageAllocated(std::int32_t PageNo) const {
    return PageNo >= 0 && PageNo < AllocationMap.BitCount() && AllocationMap.GetBit(PageNo);
}

std::int64_t TACRTemporaryPageManager::SpillOffset(std::int32_t PageNo) const {
    return static_cast<std::int64_t>(PageNo - MaxMemoryPageCount) * PageSize;
}

void TACRTemporaryPageManager::CreateSpillStreamIfMissing() {
    if (!SpillStream) SpillStream = std::make_unique<TACRTemporaryStream>();
}

void TACRTemporaryPageManager::InternalInitPage(TACRPage& Page) {
    if (Page.PageNo < MaxMemoryPageCount) {
        MemoryPages->InternalInitPage(Page);
        return;
    }
    if (!Page.OwnBuffer || Page.PageBuffer == nullptr) {
        Page.AllocPageBuffer();
        Page.OwnBuffer = true;
    } else {
        Page.ClearPageBuffer();
        Page.InitHeader();
    }
}

void TACRTemporaryPageManager::InternalAddPage(TACRPage& Page) {
    if (SlotCount < MaxMemoryPageCount) {
        MemoryPages->InternalAddPage(Page);
        std::int32_t number = Page.PageNo;
        try {
            if (number >= SlotCount) {
                AllocationMap.SetSize(number + 1);
                SlotCount = number + 1;
            }
        } catch (...) {
            MemoryPages->InternalRemovePage(number);
            Page.PageBuffer = nullptr;
            Page.PageNo = -1;
            throw;
        }
        AllocationMap.SetBit(number, true);
        ++PageCount;
        return;
    }
    std::int32_t number = SlotCount;
    CreateSpillStreamIfMissing();
    if (!Page.OwnBuffer || Page.PageBuffer == nullptr) {
        Page.AllocPageBuffer();
        Page.OwnBuffer = true;
    }
    AllocationMap.SetSize(number + 1);
    SlotCount = number + 1;
    AllocationMap.SetBit(number, true);
    ++PageCount;
    Page.PageNo = number;
}

void TACRTemporaryPageManager::InternalRemovePage(std::int32_t PageNo) {
    if (!IsPageAllocated(PageNo)) return;
    AllocationMap.SetBit(PageNo, false);
    --PageCount;
    if (PageNo < MaxMemoryPageCount) MemoryPages->InternalRemovePage(PageNo);
}

void TACRTemporaryPageManager::InternalReadPage(TACRPage& Page) {
    if (!IsPageAllocated(Page.PageNo)) throw EACRException(10396, ErrorLNotReleasedPageIsAllocated);
    if (Page.PageNo < MaxMemoryPageCount) {
        MemoryPages->InternalReadPage(Page);
        return;
    }
    if (!Page.OwnBuffer || Page.PageBuffer == nullptr) {
        Page.AllocPageBuffer();
        Page.OwnBuffer = true;
    }
    CreateSpillStreamIfMissing();
    SetStreamPosition(*SpillStream, SpillOffset(Page.PageNo), 10396);
    LoadDataFromStream(Page.PageBuffer, PageSize, *SpillStream, 10396);
}

void TACRTemporaryPageManager::InternalWritePage(TACRPage& Page) {
    if (!IsPageAllocated(Page.PageNo)) throw EACRException(10397, ErrorLNotReleasedPageIsAllocated);
    if (Page.PageNo < MaxMemoryPageCount) {
        MemoryPages->InternalWritePage(Page);
        return;
    }
    CreateSpillStreamIfMissing();
    std::int64_t offset = SpillOffset(Page.PageNo);
    // Growing through the size lets the stream move to its file once it outgrows memory.
    if (SpillStream->Size() < offset + PageSize) SpillStream->SetSize(offset + PageSize);
    SetStreamPosition(*SpillStream, offset, 10397);
    SaveDataToStream(Page.PageBuffer, PageSize, *SpillStream, 10397);
}

void TACRTemporaryPageManager::SaveToStream(vcl::TStream& Stream) {
    TLockGuard guard(*this);
    std::int64_t spillBytes = SpillStream ? SpillStream->Size() : 0;
    ReserveStreamRoom(Stream, MemoryPages->StoredSize() + StoredMapSize(AllocationMap.BitCount()) + 24 + spillBytes);
    MemoryPages->SaveToStream(Stream);
    AllocationMap.SaveToStream(Stream);
    SaveDataToStream(&SlotCount, 4, Stream, 11196);
    SaveDataToStream(&MaxMemoryPageCount, 4, Stream, 11197);
    SaveDataToStream(&PageSize, 2, Stream, 11198);
    SaveDataToStream(&PageHeaderSize, 2, Stream, 11199);
    SaveDataToStream(&PageCount, 4, Stream, 11200);
    std::int64_t spillSize = SpillStream ? SpillStream->Size() : 0;
    SaveDataToStream(&spillSize, 8, Stream, 11201);
    if (spillSize > 0) {
        std::int64_t start = Stream.Position();
        SpillStream->SaveToStream(Stream);
        SetStreamPosition(Stream, start + spillSize, 11201);
    }
}

void TACRTemporaryPageManager::LoadFromStream(vcl::TStream& Stream) {
    TLockGuard guard(*this);
    for (auto& info : Sessions)
        if (!info->Pages.Empty() || !info->LoosePages.Empty())
            throw EACRException(20097, ErrorACannotFreeNotCommitedPages, {ClassName()});
    for (TACRPage* page : Cache)
        if (page->UseCount > 0)
            throw EACRException(10821, ErrorLCannotRemoveUsedPagePageNo, {page->PageNo, page->UseCount});

    auto memoryPages = std::make_unique<TACRMemoryPageManager>();
    // A refused load must not turn into the inner manager's complaint about its pages.
    struct TDiscard {
        std::unique_ptr<TACRMemoryPageManager>& Pages;
        ~TDiscard() {
            if (Pages) Pages->PageCount = 0;
        }
    } discard{memoryPages};
    memoryPages->LoadFromStream(Stream);
    TACRBitsArray map;
    map.LoadFromStream(Stream);
    std::int32_t slotCount, maxMemoryPageCount, pageCount;
    std::uint16_t pageSize, pageHeaderSize;
    std::int64_t spillSize;
    LoadDataFromStream(&slotCount, 4, Stream, 11202);
    LoadDataFromStream(&maxMemoryPageCount, 4, Stream, 11203);
    LoadDataFromStream(&pageSize, 2, Stream, 11204);
    LoadDataFromStream(&pageHeaderSize, 2, Stream, 11205);
    LoadDataFromStream(&pageCount, 4, Stream, 11206);
    LoadDataFromStream(&spillSize, 8, Stream, 11207);
    if (slotCount < 0 || map.BitCount() != slotCount) RaiseInvalidCount(11202, slotCount, map.BitCount());
    if (maxMemoryPageCount < 0) RaiseInvalidCount(11203, maxMemoryPageCount, 0);
    if (pageSize != PageSize) RaiseInvalidSize(11204, pageSize);
    if (pageHeaderSize != PageHeaderSize) RaiseInvalidSize(11205, pageHeaderSize);
    if (pageCount < 0 || pageCount != map.NonZeroBitCount()) RaiseInvalidCount(11206, pageCount, map.NonZeroBitCount());
    if (spillSize < 0 || spillSize > BytesLeft(Stream)) RaiseInvalidSize(11207, spillSize);
    // Every allocated number must be readable: memory numbers in the inner manager, spilled
    // numbers inside the spill content.
    for (std::int32_t i = 0; i < slotCount; ++i) {
        if (!map.GetBit(i)) continue;
        if (i < maxMemoryPageCount) {
            if (!memoryPages->IsPageAllocated(i)) RaiseInvalidCount(11206, i, memoryPages->GetSlotCount());
        } else if (static_cast<std::int64_t>(i - maxMemoryPageCount + 1) * PageSize > spillSize) {
            RaiseInvalidSize(11207, spillSize);
        }
    }

    std::unique_ptr<TACRTemporaryStream> spill;
    if (spillSize > 0) {
        // Sized first, so a large spill goes straight to the stream's file.
        spill = std::make_unique<TACRTemporaryStream>();
        spill->SetSize(spillSize);
        spill->SetPosition(0);
        std::vector<std::uint8_t> block(DefaultTemporaryBlockSize);
        for (std::int64_t left = spillSize; left > 0;) {
            std::int32_t count = static_cast<std::int32_t>(std::min<std::int64_t>(left, DefaultTemporaryBlockSize));
            LoadDataFromStream(block.data(), count, Stream, 11207);
            SaveDataToStream(block.data(), count, *spill, 11207);
            left -= count;
        }
    }

    ClearCache();
    MemoryPages.swap(memoryPages);
    SpillStream.swap(spill);
    AllocationMap.SetSize(0);
    AllocationMap.SetSize(slotCount);
    for (std::int32_t i = 0; i < slotCount; ++i)
        if (map.GetBit(i)) AllocationMap.SetBit(i, true);
    SlotCount = slotCount;
    MaxMemoryPageCount = maxMemoryPageCount;
    PageCount = pageCount;
}
