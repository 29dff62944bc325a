// Pages and the page stores under every storage engine.
//
// A TACRPage is one fixed-size page image in memory with the bookkeeping its manager needs;
// a TACRPageController is the thin base of the typed views laid over a page's buffer. Disk
// pages open with the 40-byte TACRDiskPageHeader; memory and temporary pages have no header.
//
// TACRPageManager is the page store every engine takes pages from and gives them back to. It
// keeps a shared cache of committed pages (oldest first, at most CacheCapacity unused ones
// after a give-back) and one change set per session: the pages the session changed, the
// numbers it allocated and the numbers it released. Other sessions read the committed image
// until the changing session applies its set; cancelling throws the changes away and
// releases exactly the numbers the set allocated. Subclasses supply the storage through the
// Internal* operations: the memory page manager keeps every page in a process-memory slot,
// the temporary page manager keeps the first pages there and spills later ones into a
// temporary stream.
//
// Invariants of the manager:
// - every page object is in exactly one list, the one its OwnerList names: the cache, one
//   session's changed pages, or one session's loose pages (see below);
// - a page in a session's changed pages is dirty; a page number occurs at most once in the
//   cache and at most once in each session's lists;
// - a page object is held (UseCount > 0) by one session at a time, the one in SessionID, so
//   a change is always filed under the session that made it. A second session asking for a
//   cached page that another session holds clean gets a loose page of its own that shares
//   the committed buffer without copying it; whichever of them marks its page dirty first
//   gives the others their own copy of the committed image before the change ("copy on
//   first write"). A cached page another session holds dirty is refused (20090).
//
// A caller that changes a page calls SetIsDirty(true) on it (or on its controller) before
// its first change to the buffer, and gives the page back with PutPage once for every
// AddPage or GetPage that handed it out. Every public operation of the manager runs between
// Lock(true) and Unlock, Unlock also when it fails.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "Classes.h"
#include "Streams.h"
#include "VODBitArray.h"
#include "VODCriticalSection.h"
#include "VODTypes.h"

class TACRPageManager;
class TACRPageList;
class TACRTemporaryStream;

// Which change counter of a page manager decides whether a cached page is stale.
enum TACRDBStateType : std::uint8_t {
    dbstFreeSpaceManager = 0,
    dbstTableList = 1,
    dbstData = 2,
};

// Asked with a cached page's state stamp whether the page must be checked against the
// manager's current state before it is handed out. May be empty.
using TACRIsPageSynchronizationRequired = std::function<bool(std::uint32_t PageState)>;

#pragma pack(push, 1)

// The 40 bytes at offset 0 of every page of the database file except B+-tree index pages.
// Only Signature, PageType, NextPageNo and OwnerID are ever read back.
struct TACRDiskPageHeader {
    char Signature[4];        // "ACSP"
    std::int32_t Reserved1;   // 0
    std::uint16_t PageType;   // index into VODPageTypeNames
    std::int32_t NextPageNo;  // next page of a chain; -1 = none
    std::int32_t Reserved2;   // 0
    std::uint8_t Reserved3[4];  // 0
    std::int32_t OwnerID;     // table ID, internal-file owner code (-4 table list, -5 free space); -1 = none
    std::int32_t Reserved4;   // -1
    std::uint16_t Reserved5;  // 0
    std::uint8_t Reserved6[8];  // not written by the page code
};
static_assert(sizeof(TACRDiskPageHeader) == 40);

#pragma pack(pop)

inline constexpr char VODPageSignature[4] = {'A', 'C', 'S', 'P'};
inline constexpr std::int32_t VODDiskPageHeaderSize = 40;

// Page type numbers (PageType of the header); VODPageTypeNames gives their names.
enum TACRPageTypeID : std::uint16_t {
    PageTypeIDUnknown = 0,
    PageTypeIDEmpty = 1,
    PageTypeIDGAM = 2,
    PageTypeIDSGAM = 3,
    PageTypeIDPFS = 4,
    PageTypeIDFileSystemDirectory = 5,
    PageTypeIDActiveSessionList = 6,
    PageTypeIDTableList = 7,
    PageTypeIDTablePFSMap = 8,
    PageTypeIDTableLocks = 9,
    PageTypeIDTableDataSmall = 10,
    PageTypeIDTableDataLarge = 11,
    PageTypeIDTableRows = 12,
    PageTypeIDTablePFS = 13,
    VODPageTypeIDTableMetadata = 14,
    VODPageTypeIDTableMostUpdated = 15,
};

// Owner codes of the header that classify a cached page's state counter.
inline constexpr std::int32_t VODFreeSpaceManagerOwnerID = -5;
inline constexpr std::int32_t VODTableListOwnerID = -4;

// ---- TACRPage --------------------------------------------------------------------------

class TACRPage : public vcl::TObject {
public:
    // A page of PageManager without number or buffer: PageNo -1, OwnBuffer true, clean,
    // UseCount 0, sizes copied from the manager, StateType dbstData.
    explicit TACRPage(TACRPageManager* PageManager);
    // Frees an own buffer (wiped first while an encrypted database is in use) and gives the
    // pages that share its buffer their own copies.
    ~TACRPage() override;
    TACRPage(const TACRPage&) = delete;
    TACRPage& operator=(const TACRPage&) = delete;

    // The buffer start (the page header on disk pages) and the data area behind the header.
    std::uint8_t* GetPageHeader() const { return PageBuffer; }
    std::uint8_t* GetPageData() const { return PageBuffer + PageHeaderSize; }
    std::int32_t GetPageHeaderSize() const { return PageHeaderSize; }
    std::int32_t GetPageSize() const { return PageSize; }
    std::int32_t GetPageDataSize() const { return PageSize - PageHeaderSize; }

    // Writes the 40-byte header defaults ("ACSP", type 0, next -1, owner -1, reserved 0/-1);
    // bytes 32 to 39 stay as they are. The buffer must hold at least 40 bytes.
    void InitHeader();
    // Zero-fills PageSize bytes of the buffer.
    void ClearPageBuffer();
    // Allocates a zero-filled buffer of PageSize bytes and writes the header defaults. Does
    // not change OwnBuffer; the caller sets it. An own buffer held before is freed first.
    void AllocPageBuffer();
    // Frees the buffer when the page owns one (zero-filled first while VOD_ENCRYPTED_DB_USED
    // is set) and sets it to null; a bound buffer is only dropped.
    void FreeAndNilPageBuffer();
    // Grows the buffer to NewSize bytes for a moment (a node one entry too full before its
    // split); PageSize stays, so only PageSize bytes are ever written back. A bound buffer is
    // copied into an own one. Null buffer raises 20038, NewSize < PageSize 20039.
    void EnlargePageBuffer(std::int32_t NewSize);
    // Re-reads the page through its manager when the manager's state moved for this page's
    // StateType since PageState was taken, and takes the new state.
    void Synchronize();

    bool GetIsDirty() const { return IsDirty; }
    // Marks the page changed (call before the first change) or clean. Marking a page whose
    // buffer other page objects share gives them their own copies of the image first.
    void SetIsDirty(bool Value);

    // The list that holds the page; for the page manager and diagnostics.
    TACRPageList* GetOwnerList() const { return OwnerList; }

    // Names the bytes the buffer holds: it takes a number its manager never gave out before
    // when the buffer is read or re-read from the storage, initialised, or marked for a
    // change (every SetIsDirty(true)). A page sharing another's buffer shows that page's
    // stamp. What was concluded from the bytes under one stamp holds while the page shows
    // it, for pages whose writers call SetIsDirty(true) in every hold before they write (a
    // page already dirty could otherwise be changed again under its old stamp); value pages
    // are written so. A store whose pages are views of shared slots (the memory stores)
    // changes the bytes under every page of a number at once: there the stamp speaks only
    // for the page written through.
    std::uint64_t Stamp = 0;

    TACRPageManager* PageManager;
    std::int32_t PageNo = -1;
    std::uint8_t* PageBuffer = nullptr;
    bool OwnBuffer = true;
    std::int32_t UseCount = 0;
    std::int32_t SessionID = 0;
    std::uint32_t PageState = 0;
    TACRDBStateType StateType = dbstData;

private:
    friend class TACRPageManager;
    friend class TACRPageList;

    // Gives every page sharing this page's buffer its own copy and forgets them.
    void DetachSharers();
    // Makes this page share Base's buffer without copying it.
    void ShareBufferOf(TACRPage* Base);
    // Stops sharing: takes an own copy of the current image when Copy, else drops the buffer.
    void StopSharing(bool Copy);

    bool IsDirty = false;
    TACRPageList* OwnerList = nullptr;
    // Taken out of every list while held; freed at its last give-back.
    bool Detached = false;
    std::int32_t PageHeaderSize;
    std::int32_t PageSize;
    // The page whose buffer this one shares (a loose page of a second session), or none.
    TACRPage* SharedBase = nullptr;
    // The pages sharing this page's buffer.
    std::vector<TACRPage*> Sharers;
    // Neighbours in the one list that holds the page (OwnerList), oldest first.
    TACRPage* ListPrev = nullptr;
    TACRPage* ListNext = nullptr;
};

// ---- TACRPageController ----------------------------------------------------------------

// A typed view over a page taken from a page manager; owns nothing and is freed before the
// page is given back. The view starts at offset 0 of the buffer, not at the page data.
class TACRPageController : public vcl::TObject {
public:
    explicit TACRPageController(TACRPage* Page) : Page(Page) {}

    std::int32_t GetPageNo() const { return Page->PageNo; }
    void SetPageNo(std::int32_t Value) { Page->PageNo = Value; }
    std::int32_t GetPageSize() const { return Page->GetPageSize(); }
    std::uint8_t* GetPageBuffer() const { return Page->PageBuffer; }
    void SetPageBuffer(std::uint8_t* Value) { Page->PageBuffer = Value; }
    bool GetOwnBuffer() const { return Page->OwnBuffer; }
    void SetOwnBuffer(bool Value) { Page->OwnBuffer = Value; }
    bool GetIsDirty() const { return Page->GetIsDirty(); }
    void SetIsDirty(bool Value) { Page->SetIsDirty(Value); }
    std::int32_t GetUseCount() const { return Page->UseCount; }
    void SetUseCount(std::int32_t Value) { Page->UseCount = Value; }
    TACRPageManager* GetPageManager() const { return Page->PageManager; }
    void EnlargePageBuffer(std::int32_t NewSize) { Page->EnlargePageBuffer(NewSize); }

    TACRPage* Page;
};

// ---- TACRPageList ----------------------------------------------------------------------

// An ordered list of pages (joining order) that finds a page by number in constant time.
// Owns its pages only in the sense that the page manager frees what it removes. A page is in
// one list at a time, so the order is kept in links inside the pages and the numbers in an
// open-addressed table: adding and taking out pages allocates nothing once the table has
// grown, which matters to a walk that evicts a page for nearly every page it reads.
class TACRPageList {
public:
    TACRPageList() = default;
    ~TACRPageList();
    TACRPageList(const TACRPageList&) = delete;
    TACRPageList& operator=(const TACRPageList&) = delete;

    // Appends Page at the end; its number must not be in the list yet, nor the page in any
    // other list.
    void Append(TACRPage* Page);
    // The page with that number, or none. Inline, and without hashing when the list is empty,
    // as a session's own lists mostly are: every page fetch looks in three lists.
    TACRPage* Find(std::int32_t PageNo) const {
        if (count_ == 0) return nullptr;
        for (std::size_t i = SlotOf(PageNo);; i = (i + 1) & mask_) {
            const TSlot& slot = slots_[i];
            if (slot.Page == nullptr) return nullptr;
            if (slot.PageNo == PageNo) return slot.Page;
        }
    }
    // Whether this very page object is in the list.
    bool Contains(const TACRPage* Page) const;
    // Takes the page with that number out of the list and returns it (none when absent).
    TACRPage* Extract(std::int32_t PageNo);
    // Takes out and returns the first page; the list must not be empty.
    TACRPage* ExtractFirst();
    std::int32_t Count() const { return count_; }
    bool Empty() const { return count_ == 0; }

    // Walks the pages in list order.
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TACRPage*;
        using difference_type = std::ptrdiff_t;
        using pointer = TACRPage* const*;
        using reference = TACRPage*;

        explicit Iterator(TACRPage* Page = nullptr) : page_(Page) {}
        TACRPage* operator*() const { return page_; }
        Iterator& operator++() {
            page_ = page_->ListNext;
            return *this;
        }
        bool operator==(const Iterator& Other) const { return page_ == Other.page_; }
        bool operator!=(const Iterator& Other) const { return page_ != Other.page_; }

    private:
        TACRPage* page_;
    };
    Iterator begin() const { return Iterator(head_); }
    Iterator end() const { return Iterator(); }
    // Removes the page at It from the list and returns the next position.
    Iterator Erase(Iterator It);

private:
    struct TSlot {
        std::int32_t PageNo = 0;
        TACRPage* Page = nullptr;  // none: the slot is free
    };
    std::size_t SlotOf(std::int32_t PageNo) const {
        return static_cast<std::size_t>((static_cast<std::uint32_t>(PageNo) * 0x9E3779B1u) >> shift_) & mask_;
    }
    void Unlink(TACRPage* Page);
    // Frees the slot at Index and moves later entries of its run back into the gap.
    void RemoveSlot(std::size_t Index);
    void Grow();

    TACRPage* head_ = nullptr;
    TACRPage* tail_ = nullptr;
    std::int32_t count_ = 0;
    std::unique_ptr<TSlot[]> slots_;
    std::size_t mask_ = 0;
    unsigned shift_ = 0;
};

// ---- TACRPageManager -------------------------------------------------------------------

// One session's change set. The set lives as long as its manager; applied or cancelled it
// stays, empty.
struct TACRSessionPageInfo {
    explicit TACRSessionPageInfo(std::int32_t SessionID);

    std::int32_t SessionID;
    // Changed pages in joining order, all dirty.
    TACRPageList Pages;
    // Pages the session holds outside the cache and outside Pages: its own views of cached
    // pages that another session held when it asked (shared buffer or, after a write, a
    // copy). A clean loose page is freed when given back; a dirty one joins Pages.
    TACRPageList LoosePages;
    TACRIntegerArray AddedPages;
    TACRIntegerArray RemovedPages;
};

// A hint that the Count bytes at Bytes will be read soon: one prefetch of each 64-byte cache
// line they touch. Reads nothing, so it never faults, whatever memory it names.
inline void PrefetchBytes(const void* Bytes, std::int64_t Count) {
    const auto at = reinterpret_cast<std::uintptr_t>(Bytes);
    for (std::uintptr_t line = at & ~std::uintptr_t{63}; line < at + static_cast<std::uintptr_t>(Count); line += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(line));
    // The compiler sees no effect in a prefetch: this keeps a function that only reads and
    // hints from being taken for one without effects and left out.
    asm volatile("");
}

// Not a vcl::TObject: its destructor may raise, which a TObject's may not.
class TACRPageManager {
public:
    TACRPageManager();
    // Frees every page and change set. A change set with changed pages raises 20097 with the
    // class name once everything is freed (not while another exception unwinds the stack).
    virtual ~TACRPageManager() noexcept(false);
    TACRPageManager(const TACRPageManager&) = delete;
    TACRPageManager& operator=(const TACRPageManager&) = delete;

    // The bytes of one page as a reader given to ReadPageBytes sees them.
    class TPageBytes {
    public:
        // Copies Count bytes at Offset of the page (0 is the buffer's start, the header on
        // disk pages) into Into. A range outside the page raises 10476.
        void Copy(std::int32_t Offset, std::int32_t Count, void* Into) {
            if (const std::uint8_t* bytes = View(Offset, Count)) {
                std::memcpy(Into, bytes, static_cast<std::size_t>(Count));
                return;
            }
            CopyOtherwise(Offset, Count, Into);
        }
        // Where Count bytes at Offset of the page can be read in place, valid only while the
        // reader runs; none when the range leaves the page or the bytes must be copied. Bytes
        // of the stored image may change under the reader (another program writing the file):
        // read each value once and check it before it decides what memory is read.
        const std::uint8_t* View(std::int32_t Offset, std::int32_t Count) const {
            if (InPlace == nullptr || Offset < 0 || Count < 0 || Count > InPlaceSize - Offset) return nullptr;
            return InPlace + Offset;
        }

        // The stamp (TACRPage::Stamp) of the page whose buffer the bytes come from; 0 when
        // they are the stored image, copied from the storage.
        std::uint64_t PageStamp = 0;

    protected:
        ~TPageBytes() = default;
        // Copy for what View does not give: a range outside the page raises 10476.
        virtual void CopyOtherwise(std::int32_t Offset, std::int32_t Count, void* Into) = 0;
        // The page's bytes where they can be read in place (a page's buffer, the stored image
        // in the file's mapping), InPlaceSize of them; none otherwise.
        const std::uint8_t* InPlace = nullptr;
        std::int32_t InPlaceSize = 0;
    };

    // ---- operations a subclass may replace ----
    virtual void Lock(bool ForWrite);
    virtual void Unlock();
    virtual std::int32_t GetPageCount();
    // The page count as last seen, without asking the storage again; base: GetPageCount.
    // A store shared with other programs may have grown since, never the other way round
    // while pages are referenced.
    virtual std::int32_t GetKnownPageCount();
    // Whether PageNo names a page of the store: against the known count first, and only
    // beyond it against the current one.
    bool IsPageNoInStore(std::int32_t PageNo) {
        return PageNo >= 0 && (PageNo < GetKnownPageCount() || PageNo < GetPageCount());
    }
    // Advances the named state counter and returns the new combined state; base: 0.
    virtual std::uint32_t UpdateState(TACRDBStateType StateType);
    // The current combined state; base: 0.
    virtual std::uint32_t GetState();
    // The state as last seen, without asking the store again; never newer than the store's.
    // A page read now is at least that new, so a page tagged with it can only be read again
    // once too often, never be kept stale. Base: GetState.
    virtual std::uint32_t GetKnownState();
    // Whether a page read under OldState is stale under NewState; base: they differ.
    virtual bool IsStateChanged(std::uint32_t OldState, std::uint32_t NewState, TACRDBStateType StateType);
    virtual void LoadFromStream(vcl::TStream& Stream);
    virtual void SaveToStream(vcl::TStream& Stream);
    // Gives a freshly allocated or reused page its initial content; base: nothing.
    virtual void InternalInitPage(TACRPage& Page);
    // Allocates a page number into Page.PageNo and prepares the page's buffer.
    virtual void InternalAddPage(TACRPage& Page) = 0;
    // Releases a page number in the storage.
    virtual void InternalRemovePage(std::int32_t PageNo) = 0;
    // Fills the page's buffer with the stored image of Page.PageNo.
    virtual void InternalReadPage(TACRPage& Page) = 0;
    // Stores PageSize bytes of the page's buffer as the image of Page.PageNo.
    virtual void InternalWritePage(TACRPage& Page) = 0;
    virtual void FlushFileBuffers();
    // Calls Read(Context, Bytes) with the stored image of PageNo, copied in parts straight
    // from the storage, and returns true; false (nothing called) when the storage cannot
    // copy parts of a page. Base: false.
    virtual bool ReadStoredPageBytes(std::int32_t PageNo, void (*Read)(void*, TPageBytes&), void* Context);
    // Where the stored images of the pages lie in memory: page n's at Pages + n x PageSize,
    // for n below Count.
    struct TStoredPagesView {
        const std::uint8_t* Pages = nullptr;
        std::int64_t Count = 0;
        std::int32_t PageSize = 0;
    };
    // Calls Look(Context, View) when the storage holds the stored images of its pages in
    // memory it can show in place, and returns true; false (nothing called) otherwise. For
    // prefetch hints only: Look may read inside the view to find where to hint, but the bytes
    // may be stale, damaged or half-written by another program, so they steer hints, never a
    // result. A read that meets bytes another program cut away ends Look early (it must hold
    // nothing that needs destroying) and the result is false. Takes no lock. Base: false.
    virtual bool LookAtStoredPages(void (* /*Look*/)(void*, const TStoredPagesView&), void* /*Context*/) {
        return false;
    }
    // Take and give back every lock a read of the store takes (base: Lock(true) / Unlock),
    // so that the reads between them take each one again as its holder, without an atomic
    // operation: a walk's step reads a record and its values from several pages. The locks
    // are those the reads take anyway, in the order they take them.
    virtual void BeginReads() { Lock(true); }
    virtual void EndReads() { Unlock(); }

    // ---- pages for sessions ----
    // A new page for the session, held (UseCount 1), dirty and in the session's change set:
    // the number the session released last when there is one (freshly initialised), else a
    // new number from the storage (20064 when none was given).
    TACRPage* AddPage(std::int32_t SessionID);
    // The session releases PageNo; the storage releases it when the set is applied. The
    // session's own changed copy is dropped (at once, or when given back if still held).
    void RemovePage(std::int32_t SessionID, std::int32_t PageNo);
    // Takes page PageNo for the session (UseCount + 1): its own changed or loose copy, else
    // the cached committed image (checked against the state unless Exclusive, as
    // IsSyncRequired decides), else the stored image read into the cache. A cached page that
    // another session holds dirty raises 20090.
    TACRPage* GetPage(std::int32_t SessionID, std::int32_t PageNo,
                      const TACRIsPageSynchronizationRequired& IsSyncRequired = nullptr);
    // Takes page PageNo for the session (UseCount + 1) only when the session's change set
    // holds its changed copy; none otherwise. Reads nothing from the storage.
    TACRPage* GetChangedPage(std::int32_t SessionID, std::int32_t PageNo);
    // Lets Read copy what it needs of page PageNo as GetPage would show the page to the
    // session, without taking it: Read runs once, under the manager's lock. A page that is
    // neither the session's nor cached is not brought into the cache when the storage can
    // copy parts of its stored image (ReadStoredPageBytes): a read in key order takes one
    // record or value from a page it will not come back to soon, and copying the whole page
    // into the cache, only to evict another for it, cost more than the read itself.
    template <class Reader>
    void ReadPageBytes(std::int32_t SessionID, std::int32_t PageNo, const TACRIsPageSynchronizationRequired& IsSyncRequired,
                       Reader&& Read) {
        ReadPageBytesVia(SessionID, PageNo, IsSyncRequired,
                         [](void* Context, TPageBytes& Bytes) { (*static_cast<std::remove_reference_t<Reader>*>(Context))(Bytes); },
                         const_cast<void*>(static_cast<const void*>(&Read)));
    }
    // Gives a page back. A cached page given back dirty for the last time joins the change
    // set of the session holding it; then unused cached pages beyond CacheCapacity are freed,
    // oldest first. No number raises 20065, a page in no list that was not released 20040,
    // more give-backs than takes 10665.
    void PutPage(TACRPage* Page);
    // Writes the session's changed pages in joining order into the storage and the cache,
    // then releases its released numbers. Every page is checked first: a clean page raises
    // 10822, a held one 10823, and nothing is written. A storage failure while writing
    // leaves the whole set in place (the storage restores what it had written, see
    // BeginApply). Durable asks the storage to make the change survive a power loss.
    void ApplyChanges(std::int32_t SessionID, bool Durable = false);
    // Releases the numbers the session allocated and drops its changed pages. A clean page
    // raises 10820, a held one 10821.
    void CancelChanges(std::int32_t SessionID);
    // Frees every cached page; change sets are untouched. No cached page may be in use.
    void ClearCache();

    // ---- sizes and diagnostics ----
    std::int32_t GetPageSize() const { return PageSize; }
    std::int32_t GetPageHeaderSize() const { return PageHeaderSize; }
    std::int32_t GetPageDataSize() const { return PageDataSize; }
    bool GetUsePageHeaders() const { return UsePageHeaders; }
    bool GetExclusive() const { return Exclusive; }
    void SetExclusive(bool Value) { Exclusive = Value; }
    std::int32_t GetCacheCapacity() const { return CacheCapacity; }
    // Sets how many unused pages the cache keeps (negative values count as 0) and frees the
    // oldest unused ones beyond it at once.
    void SetCacheCapacity(std::int32_t Value);
    std::int32_t CachedPageCount() const { return Cache.Count(); }
    // The cached page with that number, or none.
    const TACRPage* FindCachedPage(std::int32_t PageNo) const { return Cache.Find(PageNo); }
    // The session's change set, or none.
    const TACRSessionPageInfo* FindSessionInfo(std::int32_t SessionID) const;
    // The name of the most derived class, as messages show it.
    std::string ClassName() const;

    // A count that moves on whenever what a reader of this store's pages could see may
    // change: a page marked dirty, a change set applied or cancelled, a page number
    // released, the cache dropped, a page read again because the store changed; the table
    // layer adds every record it writes. What a reader copied out of pages is what it would
    // read again only while this has not moved.
    std::uint64_t GetChangeStamp() const { return ChangeStamp.load(std::memory_order_acquire); }
    void NoteChange() { ChangeStamp.fetch_add(1, std::memory_order_acq_rel); }
    // A count that moves on whenever a session's changes are thrown away: a page the session
    // had changed may then show its committed image again. What was concluded from a session's
    // view of pages holds only while this has not moved (and the stored state has not).
    std::uint64_t GetCancelStamp() const { return CancelStamp.load(std::memory_order_acquire); }
    // A page stamp (TACRPage::Stamp) not given out before by this manager; never 0.
    std::uint64_t NewPageStamp() { return PageStamps.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Holds the store's read locks (BeginReads) for one scope; the calling thread's reads
    // inside it take no lock again.
    class TReadScope {
    public:
        explicit TReadScope(TACRPageManager& Manager) : manager_(Manager) {
            manager_.BeginReads();
            // Under the locks just taken: no other thread is inside a scope of this store.
            outer_ = manager_.ReadScopeThread.load(std::memory_order_relaxed);
            manager_.ReadScopeThread.store(VODGetCurrentThreadId(), std::memory_order_relaxed);
        }
        ~TReadScope() {
            manager_.ReadScopeThread.store(outer_, std::memory_order_relaxed);
            manager_.EndReads();
        }
        TReadScope(const TReadScope&) = delete;
        TReadScope& operator=(const TReadScope&) = delete;

    private:
        TACRPageManager& manager_;
        std::int32_t outer_;
    };
    // Whether the calling thread is inside a read scope of this store (and so holds its
    // read locks). Only that thread ever finds its own id there.
    bool InReadScope() const {
        return ReadScopeThread.load(std::memory_order_relaxed) == VODGetCurrentThreadId();
    }
    // Notes a change when an operation begins and again when it ends, however it ends, so
    // that a read overlapping it in any way is not taken for current.
    class TChangeScope {
    public:
        explicit TChangeScope(TACRPageManager& Manager) : manager_(Manager) { manager_.NoteChange(); }
        ~TChangeScope() { manager_.NoteChange(); }
        TChangeScope(const TChangeScope&) = delete;
        TChangeScope& operator=(const TChangeScope&) = delete;

    private:
        TACRPageManager& manager_;
    };

protected:
    // Scoped Lock(true) / Unlock.
    class TLockGuard {
    public:
        explicit TLockGuard(TACRPageManager& Manager) : manager_(Manager) { manager_.Lock(true); }
        ~TLockGuard() { manager_.Unlock(); }
        TLockGuard(const TLockGuard&) = delete;
        TLockGuard& operator=(const TLockGuard&) = delete;

    private:
        TACRPageManager& manager_;
    };

    // Appends an empty change set for the session and returns it.
    TACRSessionPageInfo& AddNewSession(std::int32_t SessionID);
    // The session's change set, or none.
    TACRSessionPageInfo* FindSession(std::int32_t SessionID) const;
    TACRSessionPageInfo& FindOrAddSession(std::int32_t SessionID);
    // Takes the page with that number out of List and frees it (nothing when absent).
    void RemovePageIfExists(TACRPageList& List, std::int32_t PageNo);
    // Frees every page of every list and the change sets; whether a set still had changed
    // pages. Called by the destructors, first by the most derived one.
    bool ReleaseAllPages();
    // Raises 20097 for this object's class unless an exception is already unwinding.
    void RaiseNotCommitted() const;
    // The storage's bracket around the writes of an apply (base: nothing). BeginApply comes
    // before the first write with the set about to be written; EndApply after the last one;
    // AbortApply when a write failed, to put back what the apply had written (it must not
    // raise). Durable as given to ApplyChanges.
    virtual void BeginApply(const TACRSessionPageInfo& Info, bool Durable);
    virtual void EndApply(bool Durable);
    virtual void AbortApply() noexcept;

    std::int32_t CacheCapacity;
    TACRPageList Cache;
    std::vector<std::unique_ptr<TACRSessionPageInfo>> Sessions;
    std::unordered_map<std::int32_t, std::size_t> SessionIndex;
    bool UsePageHeaders = false;
    std::uint16_t PageSize = 0;
    std::uint16_t PageHeaderSize = 0;
    std::uint16_t PageDataSize = 0;
    std::int32_t PageCount = 0;
    bool Exclusive = false;
    // The store's InternalReadPage fills PageSize bytes of whatever own buffer the page has
    // (a page it has not read before included): evicted page objects are then kept with
    // their buffers and serve the next reads. Set by stores that read so.
    bool ReusesEvictedPages = false;

private:
    // The thread inside a read scope of this store, or 0.
    std::atomic<std::int32_t> ReadScopeThread{0};
    std::atomic<std::uint64_t> ChangeStamp{0};
    std::atomic<std::uint64_t> CancelStamp{0};
    std::atomic<std::uint64_t> PageStamps{0};
    // A walk over more pages than the cache holds evicts a page for nearly every read; the
    // evicted page objects, buffers included, serve the next reads rather than going back
    // to the allocator. Their bytes are an old page's until a read fills them.
    std::vector<TACRPage*> SparePages;
    static constexpr std::size_t MaxSparePages = 16;
    // The change set found last, asked again for nearly every page taken and given back.
    mutable TACRSessionPageInfo* LastSession = nullptr;
    void ReadPageBytesVia(std::int32_t SessionID, std::int32_t PageNo, const TACRIsPageSynchronizationRequired& IsSyncRequired,
                          void (*Read)(void*, TPageBytes&), void* Context);
    // The page GetPage would hand the session when it is already in one of the session's
    // lists or in the cache (synchronised as GetPage would), without taking it; none
    // otherwise. A cached page another session holds clean is its committed image.
    TACRPage* FindPageToRead(std::int32_t SessionID, std::int32_t PageNo,
                             const TACRIsPageSynchronizationRequired& IsSyncRequired);
    // Takes a page out of the cache: freed when unused, else kept as a loose page of the
    // session holding it.
    void DropCachedPage(std::int32_t PageNo);
    // Frees unused cached pages, oldest first, until the cache is back at CacheCapacity;
    // keeps a few evicted pages as spare pages.
    void EvictUnusedPages();
    // A spare page for reading PageNo into: its own buffer of PageSize bytes still holds
    // an old page's bytes. None when there is none.
    TACRPage* TakeSparePage();
    // Frees the spare pages (their buffers wiped first while an encrypted database is in use).
    void FreeSparePages();
    // Frees a page object.
    static void FreePage(TACRPage* Page);
    // Sets the classification of a freshly read disk page from its header's owner.
    void ClassifyPage(TACRPage& Page) const;
};

// ---- TACRMemoryPageManager -------------------------------------------------------------

// Every page in a process-memory slot of PageSize bytes; pages handed out are views of their
// slots, so changes land there at once. Released numbers are reused lowest first and keep
// their bytes; slot memory is given back only when the manager dies.
//
// Stored form (little-endian): SlotCount int32, MaxPageNo int32, GrowBy int32, PageSize
// uint16, PageHeaderSize uint16, PageCount int32, the allocation map (bits-array form), then
// SlotCount slot images of PageSize bytes.
class TACRMemoryPageManager : public TACRPageManager {
    friend class TACRTemporaryPageManager;

public:
    // No slots; PageSize VODDefaultMemoryPageSize, no header, GrowBy 50.
    TACRMemoryPageManager();
    // Frees slots and pages; raises 20023 when pages are still allocated (after freeing).
    ~TACRMemoryPageManager() noexcept(false) override;

    // Binds the page to the slot of its number (OwnBuffer false), whatever the slot holds.
    void InternalInitPage(TACRPage& Page) override;
    // The lowest free number (growing the map and slots by GrowBy as needed), bound to its
    // slot. A chosen number already allocated raises 20037.
    void InternalAddPage(TACRPage& Page) override;
    // Clears the number's bit; the slot keeps its bytes.
    void InternalRemovePage(std::int32_t PageNo) override;
    // Rebinds the page to its slot (dropping an enlarged copy); 10392 when not allocated.
    void InternalReadPage(TACRPage& Page) override;
    // Copies an enlarged copy back into the slot; 10393 when not allocated.
    void InternalWritePage(TACRPage& Page) override;
    // Writes the stored form (codes 10362-10368).
    void SaveToStream(vcl::TStream& Stream) override;
    // Replaces the content by a stored form (codes 10369-10375). A page or header size that
    // differs from this manager's, or a count inconsistent with the map or beyond the bytes
    // left, is refused before anything is allocated, and the manager keeps its content.
    // Change sets must be empty (20097); unused cached pages are dropped.
    void LoadFromStream(vcl::TStream& Stream) override;

    std::int32_t GetSlotCount() const { return SlotCount; }
    std::int32_t GetMaxPageNo() const { return MaxPageNo; }
    std::int32_t GetGrowBy() const { return GrowBy; }
    std::int32_t GetSlotArrayLength() const { return static_cast<std::int32_t>(Slots.size()); }
    bool IsPageAllocated(std::int32_t PageNo) const;
    // The slot buffer of a number below the slot array's length.
    std::uint8_t* GetSlot(std::int32_t PageNo) const { return Slots.at(static_cast<std::size_t>(PageNo)); }

private:
    void FreeSlots();
    // Bytes of the stored form.
    std::int64_t StoredSize() const;

    TACRBitsArray AllocationMap;
    std::int32_t SlotCount = 0;
    std::int32_t GrowBy = 50;
    std::int32_t MaxPageNo = 0;
    std::vector<std::uint8_t*> Slots;
};

// ---- TACRTemporaryPageManager ----------------------------------------------------------

// The first MaxMemoryPageCount page numbers live in an inner memory page manager; every
// later number spills into a temporary stream at (number - MaxMemoryPageCount) x PageSize.
// Spilled numbers are never handed out again and their space is not reclaimed.
//
// Stored form: the inner memory manager's form, the allocation map, SlotCount int32,
// MaxMemoryPageCount int32, PageSize uint16, PageHeaderSize uint16, PageCount int32,
// SpillSize int64, then SpillSize bytes of spill content.
class TACRTemporaryPageManager : public TACRPageManager {
public:
    // PageSize VODDefaultTemporaryPageSize, no header, MaxMemoryPageCount from
    // VODTempPageManagerMaxMemoryPageCount, no spill stream.
    TACRTemporaryPageManager();
    // Frees pages, map, spill stream and inner manager; raises 20036 when pages are still
    // allocated (after freeing).
    ~TACRTemporaryPageManager() noexcept(false) override;

    // A memory slot below MaxMemoryPageCount, else an own zeroed buffer with header defaults.
    void InternalInitPage(TACRPage& Page) override;
    void InternalAddPage(TACRPage& Page) override;
    void InternalRemovePage(std::int32_t PageNo) override;
    // 10396 when not allocated; a spilled page reads PageSize bytes from the spill stream.
    void InternalReadPage(TACRPage& Page) override;
    // 10397 when not allocated; a spilled page writes PageSize bytes to the spill stream.
    void InternalWritePage(TACRPage& Page) override;
    // Writes the stored form (codes 11196-11201 and the copy codes of the streams); the
    // stream ends right after the spill content.
    void SaveToStream(vcl::TStream& Stream) override;
    // Reads the stored form (codes 11202-11207); every count and size is checked against
    // this manager and the bytes left before anything is allocated. The stream ends right
    // after the spill content.
    void LoadFromStream(vcl::TStream& Stream) override;

    std::int32_t GetSlotCount() const { return SlotCount; }
    std::int32_t GetMaxMemoryPageCount() const { return MaxMemoryPageCount; }
    TACRMemoryPageManager& GetMemoryPages() const { return *MemoryPages; }
    // The spill stream, or none before the first spilled page.
    TACRTemporaryStream* GetSpillStream() const { return SpillStream.get(); }
    bool IsPageAllocated(std::int32_t PageNo) const;

private:
    std::int64_t SpillOffset(std::int32_t PageNo) const;
    void CreateSpillStreamIfMissing();

    TACRBitsArray AllocationMap;
    std::int32_t SlotCount = 0;
    std::unique_ptr<TACRTemporaryStream> SpillStream;
    std::int32_t MaxMemoryPageCount;
    std::unique_ptr<TACRMemoryPageManager> MemoryPages;
};
