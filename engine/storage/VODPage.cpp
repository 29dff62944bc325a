// Pages, page controllers' page operations, the page list and the abstract page manager with
// its shared cache and per-session change sets. The memory and temporary stores are in
// VODPageMemory.cpp.
//
// Page objects are created and freed only here (and by the stores through the page they are
// handed). A page that is taken out of every list while a session still holds it is marked
// detached: it lives on until its last give-back, so no holder is ever left with a freed
// object, and a change made to it meanwhile is still filed under its session.
#include "VODPage.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string.h>
#include <typeinfo>

#include "VODConst.h"
#include "VODExcept.h"
#include "VODMemory.h"

namespace {

// Overwrites `size` bytes in a way the compiler may not drop before the buffer is freed.
void WipeBytes(void* buffer, std::int64_t size) {
    if (buffer != nullptr && size > 0) explicit_bzero(buffer, static_cast<std::size_t>(size));
}

// Lock(true) / Unlock of a page's manager for the page operations that touch other pages.
class TManagerLock {
public:
    explicit TManagerLock(TACRPageManager* Manager) : manager_(Manager) { manager_->Lock(true); }
    ~TManagerLock() { manager_->Unlock(); }
    TManagerLock(const TManagerLock&) = delete;
    TManagerLock& operator=(const TManagerLock&) = delete;

private:
    TACRPageManager* manager_;
};

}  // namespace

// ---- TACRPage --------------------------------------------------------------------------

TACRPage::TACRPage(TACRPageManager* PageManager)
    : PageManager(PageManager),
      PageHeaderSize(PageManager->GetPageHeaderSize()),
      PageSize(PageManager->GetPageSize()) {}

TACRPage::~TACRPage() {
    if (SharedBase != nullptr) StopSharing(false);
    try {
        DetachSharers();
    } catch (...) {
        // A sharer that could not get its own copy keeps no buffer rather than a freed one.
        for (TACRPage* sharer : Sharers) {
            sharer->SharedBase = nullptr;
            sharer->PageBuffer = nullptr;
            sharer->OwnBuffer = true;
        }
        Sharers.clear();
    }
    if (OwnBuffer) FreeAndNilPageBuffer();
}

void TACRPage::InitHeader() {
    TACRDiskPageHeader header{};
    std::memcpy(header.Signature, VODPageSignature, 4);
    header.Reserved1 = 0;
    header.PageType = PageTypeIDUnknown;
    header.NextPageNo = -1;
    header.Reserved2 = 0;
    header.OwnerID = -1;
    header.Reserved4 = -1;
    header.Reserved5 = 0;
    // Bytes 32 to 39 are not the page code's: copy only the first 32.
    std::memcpy(PageBuffer, &header, 32);
    Stamp = PageManager->NewPageStamp();
}

void TACRPage::ClearPageBuffer() {
    std::memset(PageBuffer, 0, static_cast<std::size_t>(PageSize));
    Stamp = PageManager->NewPageStamp();
}

void TACRPage::AllocPageBuffer() {
    std::uint8_t* buffer = static_cast<std::uint8_t*>(MemoryManager.AllocMem(PageSize));
    if (PageBuffer != nullptr) FreeAndNilPageBuffer();
    PageBuffer = buffer;
    InitHeader();
}

void TACRPage::FreeAndNilPageBuffer() {
    if (PageBuffer == nullptr) return;
    DetachSharers();
    if (SharedBase != nullptr) {
        StopSharing(false);
        return;
    }
    if (OwnBuffer) {
        // The whole block, also the part an enlarged page had beyond PageSize.
        if (VOD_ENCRYPTED_DB_USED) WipeBytes(PageBuffer, MemoryManager.GetMemoryBufferSize(PageBuffer));
        MemoryManager.FreeAndNilMem(PageBuffer);
    }
    PageBuffer = nullptr;
}

void TACRPage::EnlargePageBuffer(std::int32_t NewSize) {
    if (PageBuffer == nullptr) throw EACRException(20038, ErrorAInvalidPageBufferBuffer);
    if (NewSize < PageSize) throw EACRException(20039, ErrorAInvalidPageModification);
    TManagerLock lock(PageManager);
    DetachSharers();
    if (OwnBuffer && SharedBase == nullptr) {
        MemoryManager.ReallocMem(PageBuffer, NewSize, false);
        return;
    }
    std::uint8_t* buffer = static_cast<std::uint8_t*>(MemoryManager.GetMem(NewSize));
    std::memcpy(buffer, PageBuffer, static_cast<std::size_t>(PageSize));
    if (SharedBase != nullptr) StopSharing(false);
    PageBuffer = buffer;
    OwnBuffer = true;
}

void TACRPage::Synchronize() {
    std::uint32_t state = PageManager->GetState();
    if (PageManager->IsStateChanged(PageState, state, StateType)) {
        PageManager->NoteChange();
        DetachSharers();
        PageManager->InternalReadPage(*this);
        Stamp = PageManager->NewPageStamp();
        PageState = state;
    }
}

void TACRPage::SetIsDirty(bool Value) {
    if (Value) PageManager->NoteChange();
    if (Value && !IsDirty) {
        // Copy on first write: whoever shares the image keeps the committed one. Sharing is
        // set up by the manager under its lock, so it is undone under it too.
        TManagerLock lock(PageManager);
        if (SharedBase != nullptr) StopSharing(true);
        DetachSharers();
    }
    // The sharers given their own copies above keep the old stamp: they hold the old bytes.
    if (Value) Stamp = PageManager->NewPageStamp();
    IsDirty = Value;
}

void TACRPage::DetachSharers() {
    while (!Sharers.empty()) {
        TACRPage* sharer = Sharers.back();
        sharer->StopSharing(true);
    }
}

void TACRPage::ShareBufferOf(TACRPage* Base) {
    Base->Sharers.push_back(this);
    SharedBase = Base;
    PageBuffer = Base->PageBuffer;
    OwnBuffer = false;
    Stamp = Base->Stamp;
}

void TACRPage::StopSharing(bool Copy) {
    std::uint8_t* copy = nullptr;
    if (Copy) {
        copy = static_cast<std::uint8_t*>(MemoryManager.GetMem(PageSize));
        std::memcpy(copy, SharedBase->PageBuffer, static_cast<std::size_t>(PageSize));
    }
    std::vector<TACRPage*>& sharers = SharedBase->Sharers;
    for (std::size_t i = 0; i < sharers.size(); ++i) {
        if (sharers[i] == this) {
            sharers.erase(sharers.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    SharedBase = nullptr;
    PageBuffer = copy;
    OwnBuffer = true;
}

// ---- TACRPageList ----------------------------------------------------------------------

TACRPageList::~TACRPageList() = default;

void TACRPageList::Grow() {
    // Half full at most, so that runs stay short; at least 16 slots.
    std::size_t capacity = mask_ == 0 && !slots_ ? 16 : (mask_ + 1) * 2;
    unsigned bits = 0;
    while ((std::size_t{1} << bits) < capacity) ++bits;
    auto slots = std::make_unique<TSlot[]>(capacity);
    std::unique_ptr<TSlot[]> old = std::move(slots_);
    const std::size_t oldCapacity = old ? mask_ + 1 : 0;
    slots_ = std::move(slots);
    mask_ = capacity - 1;
    shift_ = 32 - bits;
    for (std::size_t i = 0; i < oldCapacity; ++i) {
        if (old[i].Page == nullptr) continue;
        std::size_t j = SlotOf(old[i].PageNo);
        while (slots_[j].Page != nullptr) j = (j + 1) & mask_;
        slots_[j] = old[i];
    }
}

void TACRPageList::Append(TACRPage* Page) {
    // The table is grown first, so a failing allocation leaves the list as it was.
    if (!slots_ || static_cast<std::size_t>(count_ + 1) * 2 > mask_ + 1) Grow();
    std::size_t i = SlotOf(Page->PageNo);
    while (slots_[i].Page != nullptr) i = (i + 1) & mask_;
    slots_[i].PageNo = Page->PageNo;
    slots_[i].Page = Page;
    Page->ListPrev = tail_;
    Page->ListNext = nullptr;
    if (tail_ != nullptr)
        tail_->ListNext = Page;
    else
        head_ = Page;
    tail_ = Page;
    ++count_;
}

bool TACRPageList::Contains(const TACRPage* Page) const { return Page != nullptr && Find(Page->PageNo) == Page; }

void TACRPageList::Unlink(TACRPage* Page) {
    if (Page->ListPrev != nullptr)
        Page->ListPrev->ListNext = Page->ListNext;
    else
        head_ = Page->ListNext;
    if (Page->ListNext != nullptr)
        Page->ListNext->ListPrev = Page->ListPrev;
    else
        tail_ = Page->ListPrev;
    Page->ListPrev = Page->ListNext = nullptr;
    --count_;
}

void TACRPageList::RemoveSlot(std::size_t Index) {
    // Linear probing without tombstones: every later entry of the run that may not stay
    // behind the gap (its home slot is not between the gap and itself) moves into it.
    std::size_t gap = Index;
    for (std::size_t i = (gap + 1) & mask_;; i = (i + 1) & mask_) {
        if (slots_[i].Page == nullptr) break;
        const std::size_t home = SlotOf(slots_[i].PageNo);
        const bool staysBehind = gap <= i ? (gap < home && home <= i) : (gap < home || home <= i);
        if (staysBehind) continue;
        slots_[gap] = slots_[i];
        gap = i;
    }
    slots_[gap] = TSlot{};
}

TACRPage* TACRPageList::Extract(std::int32_t PageNo) {
    if (count_ == 0) return nullptr;
    for (std::size_t i = SlotOf(PageNo);; i = (i + 1) & mask_) {
        TACRPage* page = slots_[i].Page;
        if (page == nullptr) return nullptr;
        if (slots_[i].PageNo != PageNo) continue;
        RemoveSlot(i);
        Unlink(page);
        // A list that once held a large change gives its table back when it empties.
        if (count_ == 0 && mask_ + 1 > 1024) {
            slots_.reset();
            mask_ = 0;
            shift_ = 0;
        }
        return page;
    }
}

TACRPage* TACRPageList::ExtractFirst() { return Extract(head_->PageNo); }

TACRPageList::Iterator TACRPageList::Erase(Iterator It) {
    TACRPage* page = *It;
    Iterator next(page->ListNext);
    Extract(page->PageNo);
    return next;
}

// ---- TACRSessionPageInfo ---------------------------------------------------------------

TACRSessionPageInfo::TACRSessionPageInfo(std::int32_t SessionID)
    : SessionID(SessionID), AddedPages(0, 16, 1024), RemovedPages(0, 16, 1024) {}

// ---- TACRPageManager: virtual operations with base behaviour ---------------------------

TACRPageManager::TACRPageManager() : CacheCapacity(VODDefaultPageMangerCacheCapactiy) {
    // Keeping an evicted page then never allocates.
    SparePages.reserve(MaxSparePages);
}

TACRPageManager::~TACRPageManager() noexcept(false) {
    if (ReleaseAllPages()) RaiseNotCommitted();
}

void TACRPageManager::Lock(bool) {}
void TACRPageManager::Unlock() {}
std::int32_t TACRPageManager::GetPageCount() { return PageCount; }

std::int32_t TACRPageManager::GetKnownPageCount() { return GetPageCount(); }
std::uint32_t TACRPageManager::UpdateState(TACRDBStateType) { return 0; }
std::uint32_t TACRPageManager::GetState() { return 0; }
std::uint32_t TACRPageManager::GetKnownState() { return GetState(); }
bool TACRPageManager::IsStateChanged(std::uint32_t OldState, std::uint32_t NewState, TACRDBStateType) {
    return OldState != NewState;
}
void TACRPageManager::LoadFromStream(vcl::TStream&) {}
void TACRPageManager::SaveToStream(vcl::TStream&) {}
void TACRPageManager::InternalInitPage(TACRPage&) {}
void TACRPageManager::FlushFileBuffers() {}

// ---- TACRPageManager: change sets ------------------------------------------------------

TACRSessionPageInfo& TACRPageManager::AddNewSession(std::int32_t SessionID) {
    Sessions.push_back(std::make_unique<TACRSessionPageInfo>(SessionID));
    try {
        SessionIndex.emplace(SessionID, Sessions.size() - 1);
    } catch (...) {
        Sessions.pop_back();
        throw;
    }
    return *Sessions.back();
}

TACRSessionPageInfo* TACRPageManager::FindSession(std::int32_t SessionID) const {
    // Change sets live as long as the manager, so the one found last stays valid.
    if (LastSession != nullptr && LastSession->SessionID == SessionID) return LastSession;
    auto it = SessionIndex.find(SessionID);
    if (it == SessionIndex.end()) return nullptr;
    LastSession = Sessions[it->second].get();
    return LastSession;
}

const TACRSessionPageInfo* TACRPageManager::FindSessionInfo(std::int32_t SessionID) const {
    return FindSession(SessionID);
}

TACRSessionPageInfo& TACRPageManager::FindOrAddSession(std::int32_t SessionID) {
    TACRSessionPageInfo* info = FindSession(SessionID);
    return info != nullptr ? *info : AddNewSession(SessionID);
}

void TACRPageManager::FreePage(TACRPage* Page) { delete Page; }

void TACRPageManager::RemovePageIfExists(TACRPageList& List, std::int32_t PageNo) {
    TACRPage* page = List.Extract(PageNo);
    if (page == nullptr) return;
    if (page->UseCount > 0) {
        // Still held: it goes when its holder gives it back.
        page->Detached = true;
        return;
    }
    FreePage(page);
}

void TACRPageManager::DropCachedPage(std::int32_t PageNo) {
    TACRPage* page = Cache.Extract(PageNo);
    if (page == nullptr) return;
    if (page->UseCount == 0) {
        FreePage(page);
        return;
    }
    // Still held: it stays its holder's page, found again by the holder's next GetPage, until
    // given back.
    TACRSessionPageInfo& holder = FindOrAddSession(page->SessionID);
    if (holder.LoosePages.Find(PageNo) == nullptr) {
        holder.LoosePages.Append(page);
        page->OwnerList = &holder.LoosePages;
    } else {
        page->Detached = true;
    }
}

void TACRPageManager::ClassifyPage(TACRPage& Page) const {
    if (!UsePageHeaders || Page.PageBuffer == nullptr) return;
    if (std::memcmp(Page.PageBuffer, VODPageSignature, 4) != 0) return;
    std::int32_t owner;
    std::memcpy(&owner, Page.PageBuffer + offsetof(TACRDiskPageHeader, OwnerID), 4);
    if (owner == VODFreeSpaceManagerOwnerID)
        Page.StateType = dbstFreeSpaceManager;
    else if (owner == VODTableListOwnerID)
        Page.StateType = dbstTableList;
}

TACRPage* TACRPageManager::AddPage(std::int32_t SessionID) {
    TLockGuard guard(*this);
    TACRSessionPageInfo& info = FindOrAddSession(SessionID);
    auto page = std::make_unique<TACRPage>(this);
    page->UseCount = 1;
    page->IsDirty = true;
    page->SessionID = SessionID;
    if (info.RemovedPages.ItemCount() == 0) {
        InternalAddPage(*page);
        if (page->PageNo == -1) throw EACRException(20064, ErrorAInvalidPageNumber);
        info.Pages.Append(page.get());
        page->OwnerList = &info.Pages;
        info.AddedPages.Append(page->PageNo);
        page->Stamp = NewPageStamp();
        return page.release();
    }
    std::int32_t last = info.RemovedPages.ItemCount() - 1;
    page->PageNo = info.RemovedPages[last];
    InternalInitPage(*page);
    page->Stamp = NewPageStamp();
    info.Pages.Append(page.get());
    page->OwnerList = &info.Pages;
    info.RemovedPages.Delete(last);
    return page.release();
}

void TACRPageManager::RemovePage(std::int32_t SessionID, std::int32_t PageNo) {
    TLockGuard guard(*this);
    TChangeScope note(*this);
    TACRSessionPageInfo& info = FindOrAddSession(SessionID);
    info.RemovedPages.Append(PageNo);
    RemovePageIfExists(info.Pages, PageNo);
}

TACRPage* TACRPageManager::GetPage(std::int32_t SessionID, std::int32_t PageNo,
                                   const TACRIsPageSynchronizationRequired& IsSyncRequired) {
    TLockGuard guard(*this);
    TACRSessionPageInfo& info = FindOrAddSession(SessionID);
    TACRPage* page = info.Pages.Find(PageNo);
    if (page == nullptr) page = info.LoosePages.Find(PageNo);
    if (page == nullptr) {
        page = Cache.Find(PageNo);
        if (page != nullptr) {
            if (page->UseCount > 0 && page->SessionID != SessionID) {
                if (page->IsDirty) throw EACRException(20090, ErrorAPageIsUsedByOtherSession);
                // Another session reads it: a page of this session's own over the same
                // image, copied only when one of them writes.
                auto loose = std::make_unique<TACRPage>(this);
                loose->PageNo = PageNo;
                loose->PageState = page->PageState;
                loose->StateType = page->StateType;
                info.LoosePages.Append(loose.get());
                loose->OwnerList = &info.LoosePages;
                loose->ShareBufferOf(page);
                page = loose.release();
            } else if (!Exclusive && !page->IsDirty && (!IsSyncRequired || IsSyncRequired(page->PageState))) {
                // A dirty page holds this session's change, which a re-read would throw away.
                page->Synchronize();
            }
        } else {
            // A page that fails to read is thrown away with whatever the read left in it.
            std::unique_ptr<TACRPage> fresh(TakeSparePage());
            if (!fresh) fresh = std::make_unique<TACRPage>(this);
            fresh->PageNo = PageNo;
            fresh->SessionID = SessionID;
            InternalReadPage(*fresh);
            fresh->Stamp = NewPageStamp();
            fresh->PageState = GetKnownState();
            ClassifyPage(*fresh);
            Cache.Append(fresh.get());
            fresh->OwnerList = &Cache;
            page = fresh.release();
        }
    }
    page->SessionID = SessionID;
    ++page->UseCount;
    return page;
}

TACRPage* TACRPageManager::GetChangedPage(std::int32_t SessionID, std::int32_t PageNo) {
    TLockGuard guard(*this);
    TACRSessionPageInfo* info = FindSession(SessionID);
    TACRPage* page = info != nullptr ? info->Pages.Find(PageNo) : nullptr;
    if (page != nullptr) ++page->UseCount;
    return page;
}

namespace {

// The bytes of a page image in memory.
class TBufferBytes final : public TACRPageManager::TPageBytes {
public:
    TBufferBytes(const TACRPage& Page, std::int32_t Size) {
        PageStamp = Page.Stamp;
        InPlace = Page.PageBuffer;
        InPlaceSize = Size;
    }

protected:
    void CopyOtherwise(std::int32_t Offset, std::int32_t Count, void*) override {
        throw EACRException(10476, ErrorLErrorInvalidPageOffset, {Offset + Count, InPlaceSize});
    }
};

}  // namespace

bool TACRPageManager::ReadStoredPageBytes(std::int32_t, void (*)(void*, TPageBytes&), void*) { return false; }

TACRPage* TACRPageManager::FindPageToRead(std::int32_t SessionID, std::int32_t PageNo,
                                          const TACRIsPageSynchronizationRequired& IsSyncRequired) {
    if (TACRSessionPageInfo* info = FindSession(SessionID)) {
        if (TACRPage* own = info->Pages.Find(PageNo)) return own;
        if (TACRPage* loose = info->LoosePages.Find(PageNo)) return loose;
    }
    TACRPage* page = Cache.Find(PageNo);
    if (page == nullptr) return nullptr;
    if (page->UseCount > 0 && page->SessionID != SessionID) {
        if (page->IsDirty) throw EACRException(20090, ErrorAPageIsUsedByOtherSession);
        return page;
    }
    if (!Exclusive && !page->IsDirty && (!IsSyncRequired || IsSyncRequired(page->PageState))) page->Synchronize();
    return page;
}

void TACRPageManager::ReadPageBytesVia(std::int32_t SessionID, std::int32_t PageNo,
                                       const TACRIsPageSynchronizationRequired& IsSyncRequired,
                                       void (*Read)(void*, TPageBytes&), void* Context) {
    // Inside the thread's read scope the lock is held already.
    struct TGuard {
        TACRPageManager& Manager;
        const bool Take;
        explicit TGuard(TACRPageManager& M) : Manager(M), Take(!M.InReadScope()) {
            if (Take) Manager.Lock(true);
        }
        ~TGuard() {
            if (Take) Manager.Unlock();
        }
    } guard(*this);
    if (const TACRPage* found = FindPageToRead(SessionID, PageNo, IsSyncRequired)) {
        if (found->PageBuffer == nullptr) throw EACRException(20038, ErrorAInvalidPageBufferBuffer);
        TBufferBytes bytes(*found, PageSize);
        Read(Context, bytes);
        return;
    }
    if (ReadStoredPageBytes(PageNo, Read, Context)) return;
    TACRPage* taken = GetPage(SessionID, PageNo, IsSyncRequired);
    try {
        TBufferBytes bytes(*taken, PageSize);
        Read(Context, bytes);
    } catch (...) {
        PutPage(taken);
        throw;
    }
    PutPage(taken);
}

void TACRPageManager::PutPage(TACRPage* Page) {
    if (Page->PageNo == -1) throw EACRException(20065, ErrorAInvalidPageNumber);
    TLockGuard guard(*this);
    TACRPageList* list = Page->OwnerList;
    bool listed = !Page->Detached && list != nullptr && list->Contains(Page);
    if (!listed && !Page->Detached) throw EACRException(20040, ErrorAUsedPageWasReleasedToo);
    if (Page->UseCount - 1 < 0)
        throw EACRException(10665, ErrorLErrorInvalidUseCountPageNo, {Page->UseCount - 1, Page->PageNo});
    --Page->UseCount;
    if (Page->UseCount > 0) return;

    TACRSessionPageInfo* info = FindSession(Page->SessionID);
    if (!listed || (info != nullptr && list == &info->LoosePages)) {
        // A page of its session outside the cache: a change joins the session's set unless
        // the session released the number or holds a newer change of it.
        if (listed) list->Extract(Page->PageNo);
        Page->OwnerList = nullptr;
        bool file = Page->IsDirty && info != nullptr && !info->RemovedPages.IsValueExists(Page->PageNo) &&
                    info->Pages.Find(Page->PageNo) == nullptr;
        if (!file) {
            FreePage(Page);
            return;
        }
        Page->Detached = false;
        info->Pages.Append(Page);
        Page->OwnerList = &info->Pages;
        return;
    }
    if (list == &Cache && Page->IsDirty) {
        TACRSessionPageInfo& owner = FindOrAddSession(Page->SessionID);
        Cache.Extract(Page->PageNo);
        // A number the session released while holding the page carries no change, and a newer
        // change of the number already stands in the set: either way this image is dropped.
        if (owner.RemovedPages.IsValueExists(Page->PageNo) || owner.Pages.Find(Page->PageNo) != nullptr) {
            FreePage(Page);
            return;
        }
        owner.Pages.Append(Page);
        Page->OwnerList = &owner.Pages;
        return;
    }
    if (list == &Cache && Cache.Count() > CacheCapacity) EvictUnusedPages();
}

void TACRPageManager::SetCacheCapacity(std::int32_t Value) {
    TLockGuard guard(*this);
    CacheCapacity = Value < 0 ? 0 : Value;
    EvictUnusedPages();
}

TACRPage* TACRPageManager::TakeSparePage() {
    if (SparePages.empty()) return nullptr;
    TACRPage* page = SparePages.back();
    SparePages.pop_back();
    return page;
}

void TACRPageManager::FreeSparePages() {
    for (TACRPage* page : SparePages) FreePage(page);
    SparePages.clear();
}

void TACRPageManager::EvictUnusedPages() {
    for (auto it = Cache.begin(); it != Cache.end() && Cache.Count() > CacheCapacity;) {
        TACRPage* page = *it;
        if (page->UseCount == 0 && page->Sharers.empty()) {
            it = Cache.Erase(it);
            // Only a page owning a buffer of the manager's page size (not one enlarged for a
            // split, nor one bound to a slot or shared) is kept, as a page never read.
            if (ReusesEvictedPages && SparePages.size() < MaxSparePages && page->OwnBuffer &&
                page->SharedBase == nullptr && page->PageBuffer != nullptr &&
                MemoryManager.GetMemoryBufferSize(page->PageBuffer) == PageSize) {
                page->PageNo = -1;
                page->IsDirty = false;
                page->OwnerList = nullptr;
                page->Detached = false;
                page->SessionID = 0;
                page->PageState = 0;
                page->StateType = dbstData;
                SparePages.push_back(page);
            } else {
                FreePage(page);
            }
        } else {
            ++it;
        }
    }
}

void TACRPageManager::BeginApply(const TACRSessionPageInfo&, bool) {}
void TACRPageManager::EndApply(bool) {}
void TACRPageManager::AbortApply() noexcept {}

void TACRPageManager::ApplyChanges(std::int32_t SessionID, bool Durable) {
    TLockGuard guard(*this);
    TACRSessionPageInfo* info = FindSession(SessionID);
    if (info == nullptr) return;
    // Every page is checked before anything is written, so a refused apply changes nothing.
    for (TACRPage* page : info->Pages) {
        if (!page->IsDirty) throw EACRException(10822, ErrorLPageIsNotDirtyPageNo, {page->PageNo});
        if (page->UseCount > 0)
            throw EACRException(10823, ErrorLCannotRemoveUsedPagePageNo, {page->PageNo, page->UseCount});
    }
    // The storage is written first and the lists changed only once it all went through: a
    // failed write leaves the set as it was, for the storage has put its old content back.
    TChangeScope note(*this);
    BeginApply(*info, Durable);
    std::uint32_t newState = 0;
    try {
        newState = UpdateState(dbstData);
        for (TACRPage* page : info->Pages) InternalWritePage(*page);
        for (std::int32_t i = 0; i < info->RemovedPages.ItemCount(); ++i) InternalRemovePage(info->RemovedPages[i]);
        EndApply(Durable);
    } catch (...) {
        AbortApply();
        throw;
    }
    while (!info->Pages.Empty()) {
        TACRPage* page = info->Pages.ExtractFirst();
        page->IsDirty = false;
        page->PageState = newState;
        DropCachedPage(page->PageNo);
        Cache.Append(page);
        page->OwnerList = &Cache;
    }
    for (std::int32_t i = 0; i < info->RemovedPages.ItemCount(); ++i) {
        std::int32_t number = info->RemovedPages[i];
        RemovePageIfExists(info->Pages, number);
        DropCachedPage(number);
    }
    info->RemovedPages.SetSize(0);
    info->AddedPages.SetSize(0);
    // A large change has just joined the cache: it is cut back to its capacity now, not at
    // the next read, so that the memory of a change of thousands of pages is given back
    // when the change ends.
    if (Cache.Count() > CacheCapacity) EvictUnusedPages();
}

void TACRPageManager::CancelChanges(std::int32_t SessionID) {
    TLockGuard guard(*this);
    TACRSessionPageInfo* info = FindSession(SessionID);
    if (info == nullptr) return;
    // Every page is checked before anything is released, so a refused cancel changes nothing.
    for (TACRPage* page : info->Pages) {
        if (!page->IsDirty) throw EACRException(10820, ErrorLPageIsNotDirtyPageNo, {page->PageNo});
        if (page->UseCount > 0)
            throw EACRException(10821, ErrorLCannotRemoveUsedPagePageNo, {page->PageNo, page->UseCount});
    }
    TChangeScope note(*this);
    CancelStamp.fetch_add(1, std::memory_order_acq_rel);
    while (info->AddedPages.ItemCount() > 0) {
        std::int32_t last = info->AddedPages.ItemCount() - 1;
        InternalRemovePage(info->AddedPages[last]);
        info->AddedPages.Delete(last);
    }
    while (!info->Pages.Empty()) FreePage(info->Pages.ExtractFirst());
    info->RemovedPages.SetSize(0);
}

void TACRPageManager::ClearCache() {
    TLockGuard guard(*this);
    TChangeScope note(*this);
    while (!Cache.Empty()) DropCachedPage((*Cache.begin())->PageNo);
}

bool TACRPageManager::ReleaseAllPages() {
    bool pending = false;
    // Loose pages first: they share cached buffers, which then need no copies.
    for (auto& info : Sessions) {
        while (!info->LoosePages.Empty()) FreePage(info->LoosePages.ExtractFirst());
    }
    for (auto& info : Sessions) {
        if (!info->Pages.Empty()) pending = true;
        while (!info->Pages.Empty()) FreePage(info->Pages.ExtractFirst());
    }
    Sessions.clear();
    SessionIndex.clear();
    LastSession = nullptr;
    while (!Cache.Empty()) FreePage(Cache.ExtractFirst());
    FreeSparePages();
    return pending;
}

std::string TACRPageManager::ClassName() const {
    int status = 0;
    const char* mangled = typeid(*this).name();
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    return status == 0 && demangled ? demangled.get() : mangled;
}

void TACRPageManager::RaiseNotCommitted() const {
    if (std::uncaught_exceptions() > 0) return;
    throw EACRException(20097, ErrorACannotFreeNotCommitedPages, {ClassName()});
}
