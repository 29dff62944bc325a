// The table page map: entries and kind bits on the table's PFS pages, range totals in the
// page-map file. See VODDiskEnginePageMaps.h for the layout and invariants.
#include "VODDiskEnginePageMaps.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

#include "VODExcept.h"

namespace {

constexpr char kNilPointer[] = "Nil pointer occured";
constexpr char kInvalidPageNo[] = "Invalid PageNo = %d";
constexpr char kInvalidPageNoCount[] = "Invalid PageNo = %d, Count = %d";

// Gives a held page back on every path.
struct TPageHold {
    TACRPageManager* Manager;
    TACRPage* Page;
    // The page goes back when the hold leaves scope, a throw included. If the call that supplies
    // Page throws inside the braces, no hold exists yet and there is nothing to give back.
    ~TPageHold() {
        if (Page) Manager->PutPage(Page);
    }
};

}  // namespace

// Always throws, so callers need no return after it, but they must give back any page they hold by
// hand first.
void VODRaiseDamagedTablePage(const std::string& TableName, const std::string& Structure, std::int32_t PageNo) {
    throw EACRException(VODDamagedPageReference, VODDamagedDatabaseMessage, {TableName, Structure, PageNo});
}

TACRTablePageMapsManager::TACRTablePageMapsManager(const TACRDiskTableContext& ATable)
    : Table(ATable), PageManager(ATable.PageManager), RandomSearchRetryCount(ATable.RandomSearchRetryCount) {
    // A negative table ID or a null page manager is refused here, before the page size is asked
    // for and before the map file is built on that manager.
    if (Table.TableID < 0) throw EACRException(10500, kNilPointer);
    if (!PageManager) throw EACRException(10502, kNilPointer);
    // A slot costs 18 bits: a 16-bit entry and 2 kind bits. With 4096 data bytes, 32768 / 18 gives
    // 1820 slots: entries fill bytes 0 to 3639, and 455 kind bytes follow from offset 3640.
    EntriesPerPage = static_cast<std::uint16_t>((PageManager->GetPageDataSize() * 8) / 18);
    KindsOffset = static_cast<std::uint16_t>(2 * EntriesPerPage);
    MapFile = std::make_unique<TACRTablePFSMapFile>(PageManager, Table.SyncCallback);
}

void TACRTablePageMapsManager::OpenTablePageMapsManager(std::int32_t FirstPageNo, bool UseCache) {
    // The hints are indexed by range, so those of the file opened before would be read as if they
    // described this one.
    ForgetRoom();
    MapFile->OpenFile(FirstPageNo, UseCache);
}

// Range r covers pages r * EntriesPerPage up to the next multiple, so with 1820 slots page 2000
// lies in range 1, slot 180. Code is the exception code of the calling method, which tells the
// callers apart in the error.
std::int32_t TACRTablePageMapsManager::RangeOf(std::int32_t PageNo, std::int32_t Code) const {
    if (PageNo < 0) throw EACRException(Code, kInvalidPageNoCount, {PageNo, MapFile->EntryCount()});
    const std::int32_t range = PageNo / EntriesPerPage;
    if (range >= MapFile->EntryCount()) throw EACRException(Code, kInvalidPageNoCount, {range, MapFile->EntryCount()});
    return range;
}

// Ranges before the last are full. With 1820 slots, two ranges and MaxPageNo 2000, range 1 ends at
// 1999 - 1820 = slot 179. The result is -1 when the last range covers no page, which makes the
// callers' slot loops run zero times.
std::int32_t TACRTablePageMapsManager::LastSlot(std::int32_t Range) const {
    if (Range == MapFile->EntryCount() - 1) {
        // The covered page count comes from the file: keep it inside the last range.
        const std::int64_t covered = MapFile->MaxPageNo;
        const std::int64_t last = covered - 1 - static_cast<std::int64_t>(Range) * EntriesPerPage;
        if (last < 0) return -1;
        return last >= EntriesPerPage ? EntriesPerPage - 1 : static_cast<std::int32_t>(last);
    }
    return EntriesPerPage - 1;
}

// Returns the page held, and the caller must give it back. The page number comes from the map
// file, so it is checked against the store before the fetch, and the page's type and owner are
// checked before its bytes are read as entries.
TACRPage* TACRTablePageMapsManager::GetPFSPage(std::int32_t SessionID, std::int32_t Range) {
    const std::int32_t pageNo = MapFile->Entries[static_cast<std::size_t>(Range)].PageNo;
    if (!PageManager->IsPageNoInStore(pageNo)) VODRaiseDamagedTablePage(Table.TableName, "table page map", pageNo);
    TACRPage* page = PageManager->GetPage(SessionID, pageNo, Table.SyncCallback);
    const auto* header = reinterpret_cast<const TACRDiskPageHeader*>(page->GetPageHeader());
    if (header->PageType != PageTypeIDTablePFS || header->OwnerID != Table.TableID) {
        // Given back before raising, because the raise does not return and no hold object owns the
        // page yet.
        PageManager->PutPage(page);
        VODRaiseDamagedTablePage(Table.TableName, "table page map", pageNo);
    }
    return page;
}

// Gives a page taken by TakeMapPageForChange back on every path (the held page stays).
struct TACRTablePageMapsManager::TMapPageGiveBack {
    TACRTablePageMapsManager* Manager;
    TACRPage* Page;
    ~TMapPageGiveBack() { Manager->GiveMapPage(Page); }
};

// While a THoldMapPage is alive, the last map page changed stays held, so a run of changes to one
// range fetches it once. Pair each call with GiveMapPage, which knows whether the page is the held
// one.
TACRPage* TACRTablePageMapsManager::TakeMapPageForChange(std::int32_t SessionID, std::int32_t Range) {
    const std::int32_t pageNo = MapFile->Entries[static_cast<std::size_t>(Range)].PageNo;
    // The held page is this session's dirty copy of the range's map page: nothing else gives
    // it back or re-reads it while it is held.
    if (Held.Page != nullptr && Held.Range == Range && Held.PageNo == pageNo && Held.SessionID == SessionID)
        return Held.Page;
    TACRPage* page = GetPFSPage(SessionID, Range);
    try {
        page->SetIsDirty(true);
        // The old held page is let go only after the new one has been fetched and marked dirty. If
        // one of these steps throws, the new page is put back below and Held never refers to it.
        if (HoldDepth > 0) ReleaseHeldMapPage();
    } catch (...) {
        PageManager->PutPage(page);
        throw;
    }
    if (HoldDepth > 0) Held = {page, Range, pageNo, SessionID};
    return page;
}

// With no hold active Held.Page is null, so the page is given back at once; the held page waits
// for ReleaseHeldMapPage.
void TACRTablePageMapsManager::GiveMapPage(TACRPage* Page) {
    if (Page != Held.Page) PageManager->PutPage(Page);
}

void TACRTablePageMapsManager::ReleaseHeldMapPage() {
    TACRPage* page = Held.Page;
    // Held is cleared before the page is put back, so it does not point at a returned page even if
    // PutPage throws.
    Held = THeldMapPage{};
    if (page != nullptr) PageManager->PutPage(page);
}

TACRTablePageMapsManager::THoldMapPage::~THoldMapPage() {
    // Holds nest: an inner one ending leaves the page held for the outer one, and the last to end
    // releases it.
    if (--manager_.HoldDepth == 0) manager_.ReleaseHeldMapPage();
}

std::uint16_t TACRTablePageMapsManager::Entry(const std::uint8_t* Data, std::int32_t Slot) const {
    std::uint16_t v;
    // Copied by memcpy because the page data is a byte buffer; reading it through a 16-bit pointer
    // would assume alignment and break aliasing rules.
    std::memcpy(&v, Data + 2 * Slot, 2);
    return v;
}

TACRTablePageType TACRTablePageMapsManager::Kind(const std::uint8_t* Data, std::int32_t Slot) const {
    // Four slots share a byte, lowest slot in the lowest bits: slot 5 is in byte KindsOffset + 1,
    // shifted right by 2.
    return static_cast<TACRTablePageType>((Data[KindsOffset + Slot / 4] >> (2 * (Slot % 4))) & 3);
}

// Frees the table's data pages and PFS pages, range by range. The map file is emptied last because
// the loop still reads its entries to find the PFS pages.
void TACRTablePageMapsManager::Empty(std::int32_t SessionID) {
    ForgetRoom();
    for (std::int32_t range = 0; range < MapFile->EntryCount(); ++range) {
        std::vector<std::int32_t> pages;
        {
            // The page numbers are collected first and the hold ends with this block, so the PFS
            // page is no longer held here when it is itself removed.
            TPageHold pfs{PageManager, GetPFSPage(SessionID, range)};
            const std::uint8_t* data = pfs.Page->GetPageData();
            for (std::int32_t s = 0; s <= LastSlot(range); ++s)
                if (Entry(data, s) != VODTablePageNotUsed) pages.push_back(range * EntriesPerPage + s);
        }
        for (std::int32_t p : pages) PageManager->RemovePage(SessionID, p);
        PageManager->RemovePage(SessionID, MapFile->Entries[static_cast<std::size_t>(range)].PageNo);
    }
    MapFile->EmptyFile(SessionID);
    ForgetRoom();
}

// Returns a new page, still held for the caller, with its kind set in the map. The entry is not
// written here: while it is unused, searches and scans pass over the page, until
// SetPageRecordCount stores a value.
TACRPage* TACRTablePageMapsManager::AddPage(std::int32_t SessionID, TACRTablePageType Kind) {
    TACRPage* page = PageManager->AddPage(SessionID);
    try {
        const std::int32_t p = page->PageNo;
        if (p >= MapFile->MaxPageNo) {
            const std::int64_t d = static_cast<std::int64_t>(p) + 1;
            // One new page can need several ranges, since page numbers may jump. With 1820 slots,
            // one range and p = 4000, d is 4001 and two PFS pages are added, giving 5460 slots.
            while (static_cast<std::int64_t>(MapFile->EntryCount()) * EntriesPerPage < d) {
                TACRPage* pfs = PageManager->AddPage(SessionID);
                TPageHold hold{PageManager, pfs};
                if (pfs->PageNo < 0) throw EACRException(10511, kInvalidPageNo, {pfs->PageNo});
                pfs->SetIsDirty(true);
                auto* header = reinterpret_cast<TACRDiskPageHeader*>(pfs->GetPageHeader());
                header->OwnerID = Table.TableID;
                header->PageType = PageTypeIDTablePFS;
                header->NextPageNo = -1;
                // All bits set is the unused entry, so the new range starts with no page in use.
                // The kind bits need no start value, because an unused entry is rejected whatever
                // its kind.
                std::memset(pfs->GetPageData(), 0xFF, 2u * EntriesPerPage);
                MapFile->AddPage(SessionID, pfs->PageNo);
            }
            // MaxPageNo is one past the highest covered page, and LastSlot depends on it: left
            // unchanged, the new page's slot could fall outside the searches. It moves only once
            // the ranges that cover it exist.
            MapFile->MaxPageNo = static_cast<std::int32_t>(d);
        }
        // SetPageType looks up the range and raises if there is none, so it has to follow the
        // extension above.
        SetPageType(SessionID, p, Kind);
    } catch (...) {
        PageManager->PutPage(page);
        throw;
    }
    return page;
}

// Only marks the slot unused in the map; the page itself is not freed here. Passing tptRowStart
// also takes the page's records off the range total.
void TACRTablePageMapsManager::RemovePage(std::int32_t SessionID, std::int32_t PageNo, TACRTablePageType Kind) {
    SetPageRecordCount(SessionID, PageNo, VODTablePageNotUsed, Kind);
}

void TACRTablePageMapsManager::SetPageType(std::int32_t SessionID, std::int32_t PageNo, TACRTablePageType Kind) {
    const std::int32_t range = RangeOf(PageNo, 10512);
    TMapPageGiveBack pfs{this, TakeMapPageForChange(SessionID, range)};
    const std::int32_t slot = PageNo % EntriesPerPage;
    // The slot may now suit searches for the new kind, so their hints must not skip it. Hints for
    // the old kind stay true, as that kind only loses a slot.
    LowerRoom(range, slot, Kind);
    std::uint8_t& b = pfs.Page->GetPageData()[KindsOffset + slot / 4];
    const int shift = 2 * (slot % 4);
    // Clears the slot's two bits and leaves its three neighbours alone. For slot 5 and kind 2 the
    // shift is 2: bits 2 and 3 are cleared, then 2 << 2 = 8 is put in.
    b = static_cast<std::uint8_t>((b & ~(3 << shift)) | ((Kind & 3) << shift));
}

// Stores a page's entry and keeps the hints and the range total in step with it. The Kind argument
// decides only whether the total changes; the hints go by the kind bits stored in the slot.
void TACRTablePageMapsManager::SetPageRecordCount(std::int32_t SessionID, std::int32_t PageNo, std::uint16_t Value,
                                                  TACRTablePageType Kind) {
    const std::int32_t range = RangeOf(PageNo, 10513);
    TMapPageGiveBack pfs{this, TakeMapPageForChange(SessionID, range)};
    std::uint8_t* data = pfs.Page->GetPageData();
    const std::int32_t slot = PageNo % EntriesPerPage;
    // The slot keeps its kind bits: only searches for that kind can find room changed.
    const TACRTablePageType slotKind = this->Kind(data, slot);
    // Must come before NoteKnownEntry, since it drops any known entry for this slot and would wipe
    // out the one just noted.
    LowerRoom(range, slot, slotKind);
    const std::uint16_t old = Entry(data, slot);
    std::memcpy(data + 2 * slot, &Value, 2);
    NoteKnownEntry(range, pfs.Page->PageNo, slot, Value, slotKind);
    if (Kind == tptRowStart) {
        // Unused counts as zero records: going from unused to 4 adds 4, from 7 to 10 adds 3, and
        // from 4 to unused takes 4 off. The 64-bit difference keeps the subtraction signed.
        const std::int64_t before = old == VODTablePageNotUsed ? 0 : old;
        const std::int64_t after = Value == VODTablePageNotUsed ? 0 : Value;
        auto& total = MapFile->Entries[static_cast<std::size_t>(range)].RecordCount;
        total = static_cast<std::int32_t>(total + (after - before));
    }
}

std::uint16_t TACRTablePageMapsManager::GetPageRecordCount(std::int32_t SessionID, std::int32_t PageNo) {
    std::uint16_t value;
    TACRTablePageType kind;
    GetPageTypeAndRecordCount(SessionID, PageNo, value, kind);
    return value;
}

void TACRTablePageMapsManager::GetPageTypeAndRecordCount(std::int32_t SessionID, std::int32_t PageNo,
                                                         std::uint16_t& Value, TACRTablePageType& AKind) {
    const std::int32_t range = RangeOf(PageNo, 10515);
    TPageHold pfs{PageManager, GetPFSPage(SessionID, range)};
    const std::int32_t slot = PageNo % EntriesPerPage;
    Value = Entry(pfs.Page->GetPageData(), slot);
    AKind = Kind(pfs.Page->GetPageData(), slot);
}

// Finds the first slot of the wanted kind that has room, or -1. For tptRowStart an entry has room
// when it is below Limit; for other kinds it must be at least Limit. Unused slots never qualify.
// From is a hint: the caller vouches that no slot before it fits.
std::int32_t VODFindSlotWithRoom(const std::uint8_t* Data, std::int32_t KindsOffset, std::int32_t LastSlotNo,
                                 TACRTablePageType Kind, std::uint16_t Limit, std::int32_t From) {
    const bool rowStart = Kind == tptRowStart;
    const auto fits = [&](std::int32_t s) {
        std::uint16_t e;
        std::memcpy(&e, Data + 2 * s, 2);
        if (e == VODTablePageNotUsed || ((Data[KindsOffset + s / 4] >> (2 * (s % 4))) & 3) != Kind) return false;
        return rowStart ? e < Limit : e >= Limit;
    };
    // From the start of From's group of eight, so that a group's kinds are two whole bytes.
    std::int32_t s = From > 0 ? From & ~7 : 0;
#if defined(__SSE2__)
    // Adding to a table whose pages have filled passes one full slot after another on every
    // insert: eight slots are tested at once, their room from the entries and their kind from
    // the two kind bytes, and the first that qualifies is taken.
    const __m128i limit = _mm_set1_epi16(static_cast<short>(Limit));
    const __m128i unused = _mm_set1_epi16(-1);
    const __m128i zero = _mm_setzero_si128();
    // The wanted kind repeated for eight slots: kind 2 gives 0xAAAA.
    const unsigned kindPattern = 0x5555u * static_cast<unsigned>(Kind & 3);
    // Only whole groups inside the range are loaded; the loop below takes the rest. With
    // LastSlotNo 19 the groups are 0 to 7 and 8 to 15, and slots 16 to 19 are tested singly.
    for (; s + 8 <= LastSlotNo + 1; s += 8) {
        const __m128i entries = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + 2 * s));
        // Limit - entry, saturated at zero, is zero exactly where the entry is at least Limit.
        const __m128i atLeast = _mm_cmpeq_epi16(_mm_subs_epu16(limit, entries), zero);
        // An unused entry is the largest 16-bit value, so it is never below a limit and the
        // row-start case needs no extra test. For the other kinds it would pass as at least Limit
        // and must be masked out.
        const __m128i room =
            rowStart ? _mm_andnot_si128(atLeast, unused) : _mm_andnot_si128(_mm_cmpeq_epi16(entries, unused), atLeast);
        // Two mask bits per slot, like the kinds: bit 2j for slot j.
        const unsigned roomBits = static_cast<unsigned>(_mm_movemask_epi8(room)) & 0x5555u;
        if (roomBits == 0) continue;
        std::uint16_t kinds;
        std::memcpy(&kinds, Data + KindsOffset + s / 4, 2);
        const unsigned differ = kinds ^ kindPattern;
        // A slot matches only if both its kind bits agree, so the upper difference bit is folded
        // onto the lower one before inverting.
        const unsigned sameKind = ~(differ | (differ >> 1)) & 0x5555u;
        const unsigned found = roomBits & sameKind;
        // Two bits per slot, so a lowest set bit 6 means slot 3 of the group.
        if (found != 0) return s + __builtin_ctz(found) / 2;
    }
#endif
    for (; s <= LastSlotNo; ++s)
        if (fits(s)) return s;
    return -1;
}

bool TACRTablePageMapsManager::FindPageInPFSPage(const std::uint8_t* Data, std::int32_t LastSlotNo,
                                                 TACRTablePageType AKind, std::uint16_t Limit, std::int32_t& Slot,
                                                 std::uint16_t& Value) const {
    // Starts from slot 0 without using the hints. Slot and Value are left untouched when no slot
    // fits.
    const std::int32_t s = VODFindSlotWithRoom(Data, KindsOffset, LastSlotNo, AKind, Limit);
    if (s < 0) return false;
    Slot = s;
    Value = Entry(Data, s);
    return true;
}

std::mt19937& TACRTablePageMapsManager::Random() {
    // Built at the first random draw, so searches in file order never pay for it. The fixed seed
    // makes the generator's sequence repeat from one run to the next.
    if (!random_) random_.emplace(12345u);
    return *random_;
}

// Hints are good for one session, one data state and one cancel stamp. When one of them differs,
// the hints of every range are dropped, and pointers into Room obtained earlier become invalid.
void TACRTablePageMapsManager::CheckRoom(std::int32_t SessionID) {
    const std::uint32_t state = PageManager->GetKnownState();
    const std::uint64_t cancels = PageManager->GetCancelStamp();
    // Only the data counter speaks for table maps: every apply (of any program) moves it. The
    // free-space counter moves with every page allocated or freed, which writes no table map;
    // forgetting the hints then made the search after each new page read every range again.
    if (SessionID != RoomSessionID || PageManager->IsStateChanged(RoomState, state, dbstData) ||
        cancels != RoomCancelStamp) {
        Room.clear();
        RoomSessionID = SessionID;
        RoomState = state;
        RoomCancelStamp = cancels;
    }
}

TACRTablePageMapsManager::TRangeRoom* TACRTablePageMapsManager::RangeRoom(std::int32_t Range, std::int32_t PFSPageNo) {
    if (Range < 0) return nullptr;
    // Growing the vector can move its elements, so a pointer from an earlier call must not be used
    // after this one.
    if (static_cast<std::size_t>(Range) >= Room.size()) Room.resize(static_cast<std::size_t>(Range) + 1);
    TRangeRoom& room = Room[static_cast<std::size_t>(Range)];
    // A range now mapped by a different PFS page starts afresh, as its old hints describe other
    // contents.
    if (room.PFSPageNo != PFSPageNo) {
        room = TRangeRoom{};
        room.PFSPageNo = PFSPageNo;
    }
    return &room;
}

TACRTablePageMapsManager::TRangeRoom* TACRTablePageMapsManager::RoomOf(std::int32_t SessionID, std::int32_t Range,
                                                                     std::int32_t PFSPageNo) {
    // Asked after the range's PFS page was fetched: a fetch that found the stored state moved
    // has updated the known state, so hints found before it are not taken for current.
    CheckRoom(SessionID);
    return RangeRoom(Range, PFSPageNo);
}

// Called before a slot changes. A hint promises that no slot before From fits; pulling From back
// to the changed slot keeps that true whatever is written there. It may cost a repeated look but
// cannot hide room.
void TACRTablePageMapsManager::LowerRoom(std::int32_t Range, std::int32_t Slot, TACRTablePageType AKind) {
    if (Range < 0 || static_cast<std::size_t>(Range) >= Room.size()) return;
    TRangeRoom& room = Room[static_cast<std::size_t>(Range)];
    const int k = AKind & 3;
    for (int i = 0; i < room.Count[k]; ++i)
        if (room.Hints[k][i].From > Slot) room.Hints[k][i].From = Slot;
    // Checked for all kinds, because the slot may be changing from one kind to another.
    for (std::int32_t& known : room.KnownSlot)
        if (known == Slot) known = -1;
}

// Lets the next search use an entry just written without reading the PFS page. Nothing is recorded
// for a range without hints or for one noted under another PFS page.
void TACRTablePageMapsManager::NoteKnownEntry(std::int32_t Range, std::int32_t PFSPageNo, std::int32_t Slot,
                                              std::uint16_t AEntry, TACRTablePageType AKind) {
    if (Range < 0 || static_cast<std::size_t>(Range) >= Room.size()) return;
    TRangeRoom& room = Room[static_cast<std::size_t>(Range)];
    if (room.PFSPageNo != PFSPageNo) return;
    room.KnownSlot[AKind & 3] = Slot;
    room.KnownEntry[AKind & 3] = AEntry;
}

// Returns the furthest slot that the stored hints allow a search to start from. For row starts, a
// hint of limit 50 and From 30 means slots 0 to 29 fail at 50 records, so they fail at 40 too; at
// 60 it says nothing. For other kinds the comparison is reversed.
std::int32_t TACRTablePageMapsManager::RoomFrom(const TRangeRoom& Room, TACRTablePageType AKind,
                                               std::uint16_t Limit) const {
    const bool rowStart = AKind == tptRowStart;
    const int kind = AKind & 3;
    std::int32_t from = 0;
    for (int i = 0; i < Room.Count[kind]; ++i) {
        const TRoomHint& hint = Room.Hints[kind][i];
        // A hint for a limit no easier to meet than this one holds for this one as well.
        if ((rowStart ? Limit <= hint.Limit : Limit >= hint.Limit) && hint.From > from) from = hint.From;
    }
    return from;
}

void TACRTablePageMapsManager::NoteRoom(TRangeRoom& Room, TACRTablePageType AKind, std::uint16_t Limit,
                                        std::int32_t From) {
    const int kind = AKind & 3;
    for (int i = 0; i < Room.Count[kind]; ++i) {
        TRoomHint& hint = Room.Hints[kind][i];
        if (hint.Limit != Limit) continue;
        // A new finding for the same limit can only extend what is known to be full; LowerRoom is
        // what takes it back.
        if (From > hint.From) hint.From = From;
        return;
    }
    TRoomHint* hint;
    if (Room.Count[kind] < kRoomHintsPerKind) {
        hint = &Room.Hints[kind][Room.Count[kind]++];
    } else {
        // When the table of hints is full, the entries for this kind are overwritten in turn.
        // Losing a hint only makes a later search start earlier.
        hint = &Room.Hints[kind][Room.Next[kind]];
        Room.Next[kind] = static_cast<std::uint8_t>((Room.Next[kind] + 1) % kRoomHintsPerKind);
    }
    hint->Limit = Limit;
    hint->From = From;
}

// Returns a held page with room for the new data and its map entry in Value, or a newly added page
// with Value unused. Up to RandomSearchRetryCount ranges are tried, so in a larger table room
// elsewhere may be passed over and the table grows instead.
TACRPage* TACRTablePageMapsManager::GetPageForAddingNewData(std::int32_t SessionID, TACRTablePageType AKind,
                                                            std::uint16_t Limit, std::uint16_t& Value) {
    LastExaminedRanges.clear();
    LastExaminedSlots = 0;
    const std::int32_t n = MapFile->EntryCount();
    std::vector<std::int32_t>& order = ProbeOrder;
    order.clear();
    // Ranges in file order when there are few enough of them, else drawn at random.
    const bool inOrder = RandomSearchRetryCount >= n;
    if (!inOrder) {
        std::uniform_int_distribution<std::int32_t> pick(0, 0x7FFFFFFE);
        for (std::int32_t i = 0; i < RandomSearchRetryCount; ++i) {
            const std::int32_t k = pick(Random()) % n;
            // A range drawn again uses up its attempt without a second look.
            if (std::find(order.begin(), order.end(), k) == order.end()) order.push_back(k);
        }
    }
    // The hints hold for this search unless a PFS page fetched on the way finds the stored
    // state moved; each fetch asks again.
    CheckRoom(SessionID);
    const std::int32_t probes = inOrder ? n : static_cast<std::int32_t>(order.size());
    for (std::int32_t i = 0; i < probes; ++i) {
        const std::int32_t k = inOrder ? i : order[static_cast<std::size_t>(i)];
        LastExaminedRanges.push_back(k);
        const std::int32_t last = LastSlot(k);
        std::int32_t slot = -1;
        // A range the hints say has no room anywhere is passed without reading its PFS page,
        // and so is the search when the first slot the hints leave is a known entry with room.
        {
            const std::int32_t pfsPageNo = MapFile->Entries[static_cast<std::size_t>(k)].PageNo;
            const TRangeRoom* known = RangeRoom(k, pfsPageNo);
            const std::int32_t from = RoomFrom(*known, AKind, Limit);
            // From beyond the last slot means the whole range is ruled out for this limit.
            if (from > last) continue;
            const std::uint16_t entry = known->KnownEntry[AKind & 3];
            // The known entry is used only if it sits exactly at From; an earlier slot would
            // already be ruled out, and a later one might not be the first that fits.
            if (known->KnownSlot[AKind & 3] == from && entry != VODTablePageNotUsed &&
                (AKind == tptRowStart ? entry < Limit : entry >= Limit)) {
                slot = from;
                Value = entry;
            }
        }
        if (slot < 0) {
            TPageHold pfs{PageManager, GetPFSPage(SessionID, k)};
            // Asked again: a fetch that found the stored state moved has made the hints void.
            TRangeRoom* room = RoomOf(SessionID, k, pfs.Page->PageNo);
            const std::int32_t from = RoomFrom(*room, AKind, Limit);
            slot = VODFindSlotWithRoom(pfs.Page->GetPageData(), KindsOffset, last, AKind, Limit, from);
            // Counted from the start of the group of eight, as the search reads it: from 13 with
            // slot 20 found counts slots 8 to 20, which is 13.
            const std::int32_t start = from & ~7;
            const std::int32_t end = slot >= 0 ? slot + 1 : last + 1;
            if (end > start) LastExaminedSlots += end - start;
            // Nothing before the slot found (or in the whole range) has room for this limit.
            NoteRoom(*room, AKind, Limit, slot >= 0 ? slot : std::max(from, last + 1));
            if (slot >= 0) {
                Value = Entry(pfs.Page->GetPageData(), slot);
                room->KnownSlot[AKind & 3] = slot;
                room->KnownEntry[AKind & 3] = Value;
            }
        }
        if (slot >= 0) {
            const std::int32_t pageNo = k * EntriesPerPage + slot;
            // The slot is turned back into a page number, which a damaged map could place outside
            // the store.
            if (!PageManager->IsPageNoInStore(pageNo))
                VODRaiseDamagedTablePage(Table.TableName, "table page map", pageNo);
            return PageManager->GetPage(SessionID, pageNo, Table.SyncCallback);
        }
    }
    Value = VODTablePageNotUsed;
    return AddPage(SessionID, AKind);
}

std::int32_t TACRTablePageMapsManager::ScanRowStart(std::int32_t SessionID, std::int32_t Range, std::int32_t From,
                                                    std::int32_t To, bool Up) {
    // Returns before any fetch, so callers may pass an empty stretch when their page is at the
    // edge of a range.
    if (From > To) return -1;
    TPageHold pfs{PageManager, GetPFSPage(SessionID, Range)};
    const std::uint8_t* data = pfs.Page->GetPageData();
    for (std::int32_t i = 0; i <= To - From; ++i) {
        // Walks up from From or down from To, so the first match is the nearest in the wanted
        // direction. A row-start page with an entry of 0 still matches, since only unused entries
        // are passed over.
        const std::int32_t s = Up ? From + i : To - i;
        if (Entry(data, s) != VODTablePageNotUsed && Kind(data, s) == tptRowStart) return Range * EntriesPerPage + s;
    }
    return -1;
}

std::int32_t TACRTablePageMapsManager::GetFirstRowBeginPageNo(std::int32_t SessionID) {
    for (std::int32_t k = 0; k < MapFile->EntryCount(); ++k) {
        // The totals in the map file let ranges without records be skipped without reading their
        // PFS pages.
        if (MapFile->Entries[static_cast<std::size_t>(k)].RecordCount <= 0) continue;
        const std::int32_t p = ScanRowStart(SessionID, k, 0, LastSlot(k), true);
        if (p >= 0) return p;
    }
    return -1;
}

std::int32_t TACRTablePageMapsManager::GetLastRowBeginPageNo(std::int32_t SessionID) {
    for (std::int32_t k = MapFile->EntryCount() - 1; k >= 0; --k) {
        if (MapFile->Entries[static_cast<std::size_t>(k)].RecordCount <= 0) continue;
        const std::int32_t p = ScanRowStart(SessionID, k, 0, LastSlot(k), false);
        if (p >= 0) return p;
    }
    return -1;
}

std::int32_t TACRTablePageMapsManager::GetNextRowBeginPageNo(std::int32_t SessionID, std::int32_t PageNo) {
    if (PageNo < 0) return -1;
    const std::int32_t start = PageNo / EntriesPerPage;
    for (std::int32_t k = start; k < MapFile->EntryCount(); ++k) {
        if (MapFile->Entries[static_cast<std::size_t>(k)].RecordCount <= 0) continue;
        // The search begins after PageNo itself. For page 1819 with 1820 slots, from is 1820, the
        // scan of range 0 is empty and range 1 is searched from slot 0.
        const std::int32_t from = k == start ? PageNo % EntriesPerPage + 1 : 0;
        const std::int32_t p = ScanRowStart(SessionID, k, from, LastSlot(k), true);
        if (p >= 0) return p;
    }
    return -1;
}

std::int32_t TACRTablePageMapsManager::GetPriorRowBeginPageNo(std::int32_t SessionID, std::int32_t PageNo) {
    if (PageNo < 0) return -1;
    std::int32_t start = PageNo / EntriesPerPage;
    std::int32_t to = PageNo % EntriesPerPage - 1;
    // A page beyond the map is treated as coming after every mapped page, so the search starts at
    // the very end. With no ranges start becomes -1 and the loop does not run.
    if (start >= MapFile->EntryCount()) {
        start = MapFile->EntryCount() - 1;
        to = EntriesPerPage - 1;
    }
    for (std::int32_t k = start; k >= 0; --k) {
        if (MapFile->Entries[static_cast<std::size_t>(k)].RecordCount <= 0) continue;
        const std::int32_t last = LastSlot(k);
        // Bounded by the last covered slot as well, since PageNo can lie in the last range beyond
        // the pages covered so far.
        const std::int32_t upper = k == start ? std::min(to, last) : last;
        const std::int32_t p = ScanRowStart(SessionID, k, 0, upper, false);
        if (p >= 0) return p;
    }
    return -1;
}

// Counts the records on row-start pages before the given page; PageItemNo is not added. With
// totals of 500 and 300 and a page in range 2 preceded there by entries 10 and 12, the result is
// 822. Returns -1 for a page outside the map.
std::int64_t TACRTablePageMapsManager::GetRecNoByRecordID(std::int32_t SessionID, const TACRRecordID& RecordID) {
    if (RecordID.PageNo < 0 || MapFile->EntryCount() == 0) return -1;
    const std::int32_t range = RecordID.PageNo / EntriesPerPage;
    if (range >= MapFile->EntryCount()) return -1;
    std::int64_t sum = 0;
    for (std::int32_t k = 0; k < range; ++k) sum += MapFile->Entries[static_cast<std::size_t>(k)].RecordCount;
    TPageHold pfs{PageManager, GetPFSPage(SessionID, range)};
    const std::uint8_t* data = pfs.Page->GetPageData();
    for (std::int32_t s = 0; s < RecordID.PageNo % EntriesPerPage; ++s) {
        const std::uint16_t e = Entry(data, s);
        if (e != VODTablePageNotUsed && Kind(data, s) == tptRowStart) sum += e;
    }
    return sum;
}

// Turns a record number counted from 0 into a page and an item on it. With totals 500 and 300,
// number 512 passes range 0, then an entry of 10 brings the sum to 510, and an entry of 12
// contains it as item 2. A negative number or one past the end gives page -1.
TACRRecordID TACRTablePageMapsManager::GetRecordIDByRecNo(std::int32_t SessionID, std::int64_t RecNo) {
    TACRRecordID result{-1, 0};
    if (RecNo < 0) return result;
    std::int64_t sum = 0;
    for (std::int32_t k = 0; k < MapFile->EntryCount(); ++k) {
        const std::int64_t total = MapFile->Entries[static_cast<std::size_t>(k)].RecordCount;
        // Whole ranges are passed on their totals, so only the PFS page of the range holding the
        // record is read.
        if (sum + total <= RecNo) {
            sum += total;
            continue;
        }
        TPageHold pfs{PageManager, GetPFSPage(SessionID, k)};
        const std::uint8_t* data = pfs.Page->GetPageData();
        for (std::int32_t s = 0; s <= LastSlot(k); ++s) {
            const std::uint16_t e = Entry(data, s);
            if (e == VODTablePageNotUsed || Kind(data, s) != tptRowStart) continue;
            if (sum + e > RecNo) {
                result.PageNo = k * EntriesPerPage + s;
                result.PageItemNo = static_cast<std::uint16_t>(RecNo - sum);
                return result;
            }
            sum += e;
        }
        // The range's total promised more records than its entries hold.
        VODRaiseDamagedTablePage(Table.TableName, "table page map",
                                 MapFile->Entries[static_cast<std::size_t>(k)].PageNo);
    }
    return result;
}
