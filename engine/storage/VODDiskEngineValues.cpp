// Varchar and BLOB values of a disk table, stored out of row as items (a 20-byte descriptor
// and the stored bytes): packed on value pages (type 10) with an item map at the end of the
// data area, or, when an item does not fit, on a chain of type-11 pages of its own.
//
// Invariants: the items of a value page lie without gaps in map order from offset 0; item
// numbers are unique on a page and a new item takes the smallest free one; the page map's
// entry of a value page is its free bytes. Everything read back is checked before use (map,
// descriptor, chain length, varchar length against its field) and a page that breaks the
// layout raises the damaged-database error.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <set>

#include "VODBaseEngineRecordBuffer.h"
#include "VODCompression.h"
#include "VODConverts.h"
#include "VODDiskEngineRecords.h"
#include "VODExcept.h"

namespace {

constexpr char kInvalidItemCount[] = "Invalid item count - ItemCount = %d";
constexpr char kInvalidPageType[] = "Error - invalid page type = %d, table name = '%s', pageNo = %d";
constexpr char kLoadingRecord[] = "Error loading record. TableName = %s, SessionID = %d, PageNo = %d, ItemNo = %d";
constexpr char kInvalidDataSize[] =
    "Error reading row data - invalid DataSize. DataSize = %d, CompressedSize = %d, TableName = '%s', PageNo = %d";
constexpr char kCannotDeleteItem[] =
    "Error deleting record - cannot delete blob item. TableName = '%s', FieldName = '%s', PageNo = %d, "
    "PageItemNo = %d, ItemCount = %d";
constexpr char kInvalidPageNo[] = "Invalid PageNo = %d";

struct TPageHold {
    TACRPageManager* Manager;
    TACRPage* Page;
    ~TPageHold() {
        if (Page) Manager->PutPage(Page);
    }
};

TACRDiskPageHeader* HeaderOf(const TACRPage& Page) {
    return reinterpret_cast<TACRDiskPageHeader*>(Page.GetPageHeader());
}

// A 64-bit fingerprint of an item map (its entries and count), by which a map checked before
// is known again without keeping its bytes. Two words at a time in two lanes, so that the
// multiplication of one lane does not wait for the other's; each step multiplies (carrying
// low bits up) and rotates (bringing high bits down), so every byte reaches every bit of the
// result. A walk fingerprints a map for nearly every value it reads.
std::uint64_t MapHash(const std::uint8_t* Bytes, std::size_t Size) {
    constexpr std::uint64_t k1 = 0x9E3779B97F4A7C15ull;
    constexpr std::uint64_t k2 = 0xC2B2AE3D27D4EB4Full;
    std::uint64_t a = k2 ^ Size;
    std::uint64_t b = k1;
    std::size_t i = 0;
    for (; i + 16 <= Size; i += 16) {
        std::uint64_t w0, w1;
        std::memcpy(&w0, Bytes + i, 8);
        std::memcpy(&w1, Bytes + i + 8, 8);
        a = std::rotl((a ^ w0) * k1, 31);
        b = std::rotl((b ^ w1) * k2, 27);
    }
    if (i + 8 <= Size) {
        std::uint64_t w;
        std::memcpy(&w, Bytes + i, 8);
        a = std::rotl((a ^ w) * k1, 31);
        i += 8;
    }
    std::uint64_t last = 0;
    for (std::size_t shift = 0; i < Size; ++i, shift += 8) last |= std::uint64_t{Bytes[i]} << shift;
    b = std::rotl((b ^ last) * k2, 27);
    std::uint64_t h = (a ^ std::rotl(b, 32)) * k1;
    h ^= h >> 29;
    h *= k2;
    h ^= h >> 32;
    return h;
}

// Entry I of an item map as one little-endian word: the number in the low half, the size in
// the high half.
static_assert(std::endian::native == std::endian::little, "an entry read as one word");
std::uint32_t MapEntryWord(const std::uint8_t* Map, std::uint32_t I) {
    std::uint32_t word;
    std::memcpy(&word, Map + 4 * static_cast<std::size_t>(I), 4);
    return word;
}

// The sizes of the first N entries of an item map added up, four entries a step in the
// lanes of a vector (a page's sizes never reach 2^32 together). A read finds its item's
// offset so, for nearly every value it reads.
std::uint32_t SumOfItemSizes(const std::uint8_t* Map, std::uint32_t N) {
    using TLanes = std::uint32_t __attribute__((vector_size(16)));
    TLanes low = {0, 0, 0, 0};
    TLanes high = {0, 0, 0, 0};
    std::uint32_t i = 0;
    for (; i + 8 <= N; i += 8) {
        TLanes a, b;
        std::memcpy(&a, Map + 4 * static_cast<std::size_t>(i), 16);
        std::memcpy(&b, Map + 4 * static_cast<std::size_t>(i) + 16, 16);
        low += a >> 16;
        high += b >> 16;
    }
    if (i + 4 <= N) {
        TLanes a;
        std::memcpy(&a, Map + 4 * static_cast<std::size_t>(i), 16);
        low += a >> 16;
        i += 4;
    }
    low += high;
    std::uint32_t sum = low[0] + low[1] + low[2] + low[3];
    for (; i < N; ++i) sum += MapEntryWord(Map, i) >> 16;
    return sum;
}

// Frees a buffer handed out by the compression layer.
struct TMallocHold {
    void* Buffer = nullptr;
    ~TMallocHold() { std::free(Buffer); }
};

}  // namespace

std::uint16_t TACRDiskRecordManager::CheckDataItemsMap(std::int32_t Code, const TACRPage& Page,
                                                      std::int64_t& MapStart) const {
    std::int64_t bytes = 0;
    std::uint64_t used[4];
    return CheckDataItemsMap(Code, Page, MapStart, bytes, used);
}

std::uint16_t TACRDiskRecordManager::CheckDataItemsMap(std::int32_t Code, const TACRPage& Page, std::int64_t& MapStart,
                                                      std::int64_t& ItemBytes, std::uint64_t (&Used)[4]) const {
    const std::uint8_t* data = Page.GetPageData();
    std::uint16_t count;
    std::memcpy(&count, data + PageDataSize - 2, 2);
    if (count == 0) throw EACRException(Code, kInvalidItemCount, {0});
    MapStart = static_cast<std::int64_t>(PageDataSize) - 2 - 4 * static_cast<std::int64_t>(count);
    if (MapStart < 0) RaiseDamaged("value page item map", Page.PageNo);
    // Item numbers are normally small (a new item takes the smallest free one), so their
    // uniqueness is checked with a bit set; only a page holding a larger number pays a sort.
    std::uint64_t seen[4] = {0, 0, 0, 0};
    bool large = false;
    std::int64_t sum = 0;
    for (std::uint16_t i = 0; i < count; ++i) {
        TACRDataItem item;
        std::memcpy(&item, data + MapStart + 4 * static_cast<std::int64_t>(i), sizeof item);
        if (item.ItemSize < VODValueDescriptorSize) RaiseDamaged("value page item map", Page.PageNo);
        sum += item.ItemSize;
        if (item.ItemNo >= 256) {
            large = true;
            continue;
        }
        std::uint64_t& word = seen[item.ItemNo / 64];
        const std::uint64_t bit = std::uint64_t{1} << (item.ItemNo % 64);
        if (word & bit) RaiseDamaged("value page item map", Page.PageNo);
        word |= bit;
    }
    if (sum > MapStart) RaiseDamaged("value page item map", Page.PageNo);
    if (large) {
        std::vector<std::uint16_t> numbers(count);
        for (std::uint16_t i = 0; i < count; ++i)
            std::memcpy(&numbers[i], data + MapStart + 4 * static_cast<std::int64_t>(i), 2);
        std::sort(numbers.begin(), numbers.end());
        if (std::adjacent_find(numbers.begin(), numbers.end()) != numbers.end())
            RaiseDamaged("value page item map", Page.PageNo);
    }
    ItemBytes = sum;
    std::memcpy(Used, seen, sizeof seen);
    return count;
}

std::vector<TACRDataItem> TACRDiskRecordManager::LoadDataItemsMapFromPage(std::int32_t Code,
                                                                          const TACRPage& Page) const {
    std::int64_t mapStart = 0;
    const std::uint16_t count = CheckDataItemsMap(Code, Page, mapStart);
    std::vector<TACRDataItem> map(count);
    std::memcpy(map.data(), Page.GetPageData() + mapStart, 4u * count);
    return map;
}

TACRDiskRecordManager::TCheckedItemsMap& TACRDiskRecordManager::CheckedMapSlot(std::int32_t PageNo) const {
    if (CheckedItemsMaps.empty()) CheckedItemsMaps.resize(CheckedItemsMapSlots);
    return CheckedItemsMaps[static_cast<std::uint32_t>(PageNo) % CheckedItemsMapSlots];
}

std::int32_t TACRDiskRecordManager::CheckedMapCount(std::int32_t PageNo, const TMapSource& Source) const {
    const TCheckedItemsMap& slot = CheckedMapSlot(PageNo);
    if (slot.PageNo != PageNo || slot.Stored != Source.Stored || slot.Stamp != Source.Stamp) return -1;
    if (Source.Stored && !(Table.SyncCallback && !Table.SyncCallback(slot.State))) return -1;
    return slot.Count;
}

bool TACRDiskRecordManager::FindCheckedDataItem(std::int32_t PageNo, const std::uint8_t* Map, std::uint16_t Count,
                                                std::int64_t MapStart, std::uint16_t ItemNo, std::int64_t& Offset,
                                                std::uint16_t& Size) const {
    // Its numbers are unique and its items fit, so the first entry with the number is the
    // item, and its offset is the sum of the sizes before it. Items are mostly found where
    // their number points (a page that only had items added holds them in number order), so
    // that entry is looked at first.
    std::uint32_t index = ItemNo;
    if (index >= Count || (MapEntryWord(Map, index) & 0xFFFFu) != ItemNo) {
        index = 0;
        while (index < Count && (MapEntryWord(Map, index) & 0xFFFFu) != ItemNo) ++index;
        if (index == Count) return false;
    }
    const std::uint32_t offset = SumOfItemSizes(Map, index);
    const std::uint16_t size = static_cast<std::uint16_t>(MapEntryWord(Map, index) >> 16);
    // Checked again all the same, so that what was remembered decides nothing about what
    // memory is read.
    if (size < VODValueDescriptorSize || offset + static_cast<std::int64_t>(size) > MapStart)
        RaiseDamaged("value page item map", PageNo);
    Offset = offset;
    Size = size;
    return true;
}

bool TACRDiskRecordManager::CheckAndFindDataItem(std::int32_t Code, std::int32_t PageNo, const std::uint8_t* map,
                                                 std::uint16_t count, const TMapSource& Source, std::uint16_t ItemNo,
                                                 std::int64_t& Offset, std::uint16_t& Size) const {
    const std::int64_t mapStart = static_cast<std::int64_t>(PageDataSize) - 2 - 4 * static_cast<std::int64_t>(count);
    if (count == 0) throw EACRException(Code, kInvalidItemCount, {0});
    if (mapStart < 0) RaiseDamaged("value page item map", PageNo);
    TCheckedItemsMap& slot = CheckedMapSlot(PageNo);
    if (CheckedMapCount(PageNo, Source) != count) {
        const std::uint64_t hash = MapHash(map, 4u * count + 2);
        if (slot.PageNo != PageNo || slot.Count != count || slot.Hash != hash) {
            slot.PageNo = -1;  // stays unknown if the check raises
            CheckItemsMapCopy(PageNo, map, count, mapStart);
            slot.Count = count;
            slot.Hash = hash;
            slot.PageNo = PageNo;
        }
        slot.Stored = Source.Stored;
        slot.Stamp = Source.Stamp;
        // The stored image is at least as new as the state last seen.
        slot.State = Source.Stored ? PageManager->GetKnownState() : 0;
    }
    return FindCheckedDataItem(PageNo, map, count, mapStart, ItemNo, Offset, Size);
}

void TACRDiskRecordManager::CheckItemsMapCopy(std::int32_t PageNo, const std::uint8_t* map, std::uint16_t count,
                                              std::int64_t mapStart) const {
    // The checks of CheckDataItemsMap over a copy; nothing is allocated. A page never holds
    // more items than fit with their descriptors and a new item takes the smallest free
    // number, so numbers normally lie below this limit and their uniqueness is a bit set; a
    // page with a larger number (written elsewhere) pays the sorting check.
    const std::size_t numberLimit = static_cast<std::size_t>(PageDataSize) / VODValueDescriptorSize + 1;
    ItemNumbersSeen.assign((numberLimit + 63) / 64, 0);
    std::uint64_t* seen = ItemNumbersSeen.data();
    bool large = false;
    std::int64_t sum = 0;
    for (std::uint16_t i = 0; i < count; ++i) {
        TACRDataItem item;
        std::memcpy(&item, map + 4 * static_cast<std::int64_t>(i), sizeof item);
        if (item.ItemSize < VODValueDescriptorSize) RaiseDamaged("value page item map", PageNo);
        if (item.ItemNo >= numberLimit) {
            large = true;
        } else {
            std::uint64_t& word = seen[item.ItemNo / 64];
            const std::uint64_t bit = std::uint64_t{1} << (item.ItemNo % 64);
            if (word & bit) RaiseDamaged("value page item map", PageNo);  // numbered alike
            word |= bit;
        }
        sum += item.ItemSize;
    }
    if (sum > mapStart) RaiseDamaged("value page item map", PageNo);
    if (large) {
        std::vector<std::uint16_t> numbers(count);
        for (std::uint16_t i = 0; i < count; ++i) std::memcpy(&numbers[i], map + 4 * static_cast<std::int64_t>(i), 2);
        std::sort(numbers.begin(), numbers.end());
        if (std::adjacent_find(numbers.begin(), numbers.end()) != numbers.end())
            RaiseDamaged("value page item map", PageNo);
    }
}

void TACRDiskRecordManager::SaveDataItemsMapToPage(TACRPage& Page, const std::vector<TACRDataItem>& Map) const {
    std::uint8_t* data = Page.GetPageData();
    const auto count = static_cast<std::uint16_t>(Map.size());
    std::memcpy(data + PageDataSize - 2 - 4 * count, Map.data(), 4u * count);
    std::memcpy(data + PageDataSize - 2, &count, 2);
}

void TACRDiskRecordManager::WriteBLOBOrVarcharValue(std::int32_t SessionID, std::int32_t FieldNo,
                                                    std::uint8_t* RecordBuffer) {
    const TACRFieldDef* f = FieldDefs.GetDef(FieldNo);
    std::uint8_t* target = DiskRecordBuffer.data() + f->DiskOffset;
    if (IsBLOBFieldType(f->BaseFieldType)) {
        if (IsBLOBModified(RecordBuffer, *f)) {
            // The value block held in memory is stored now; the record then refers to it by
            // reference, as the engine's callers expect of a record that was just stored.
            const std::vector<std::uint8_t>& block = TACRBLOBValueRegistry::Find(VODGetBLOBHandle(RecordBuffer, *f));
            if (block.size() < static_cast<std::size_t>(VODBLOBValueHeadSize))
                throw EACRException(10112, "Nil pointer occured");
            TACRPartialTemporaryBLOBDescriptor descriptor{};
            std::memcpy(&descriptor.FirstWord, block.data(), 4);
            std::memcpy(&descriptor.Length, block.data() + 4, 8);
            descriptor.StoredSize = static_cast<std::int64_t>(block.size()) - VODBLOBValueHeadSize;
            const TACRRecordID ref =
                InternalWriteBLOBOrVarcharValue(SessionID, descriptor, block.data() + VODBLOBValueHeadSize, false);
            VODSetBLOBReferenceInRecordBuffer(RecordBuffer, FieldNo, *f, &ref);
        }
        std::memcpy(target, RecordBuffer + f->MemoryOffset, sizeof(TACRRecordID));
        return;
    }
    // The text with its terminator, never beyond the field's room: a text that fills it is
    // cut so that the terminator still fits.
    const bool wide = f->BaseFieldType == bftWideVarchar;
    const std::int32_t unit = wide ? 2 : 1;
    const std::int32_t room = f->MemorySize / unit;
    if (room < 1) throw EACRException(10517, "Error - invalid field data size. FieldName = %s", {f->Name.str()});
    const std::uint8_t* text = RecordBuffer + f->MemoryOffset;
    std::int32_t units = 0;
    if (!wide) {
        units = static_cast<std::int32_t>(strnlen(reinterpret_cast<const char*>(text), static_cast<std::size_t>(room - 1)));
    } else {
        while (units < room - 1 && (text[2 * units] != 0 || text[2 * units + 1] != 0)) ++units;
    }
    // The value is stored from the record itself when its terminator stands there; a cut text
    // is copied to take one.
    const auto length = static_cast<std::size_t>((units + 1) * unit);
    const std::uint8_t* value = text;
    if (std::any_of(text + units * unit, text + length, [](std::uint8_t b) { return b != 0; })) {
        CutText.assign(text, text + length);
        std::fill(CutText.end() - unit, CutText.end(), std::uint8_t{0});
        value = CutText.data();
    }
    TACRPartialTemporaryBLOBDescriptor descriptor{-1, static_cast<std::int64_t>(length), static_cast<std::int64_t>(length)};
    TMallocHold compressed;
    const void* stored = value;
    if (f->BLOBCompressionAlgorithm != acaNone) {
        std::int32_t size = 0;
        if (!VODInternalCompressBuffer(f->BLOBCompressionAlgorithm, f->BLOBCompressionMode, value,
                                       static_cast<std::int32_t>(length), compressed.Buffer, size))
            throw EACRException(10548, "Error compressing varchar value. FieldName = %s", {f->Name.str()});
        descriptor.StoredSize = size;
        stored = compressed.Buffer;
    }
    const TACRRecordID ref = InternalWriteBLOBOrVarcharValue(SessionID, descriptor, stored, true);
    std::memcpy(target, &ref, sizeof(ref));
}

TACRRecordID TACRDiskRecordManager::InternalWriteBLOBOrVarcharValue(
    std::int32_t SessionID, const TACRPartialTemporaryBLOBDescriptor& Descriptor, const void* Data, bool IsVarchar) {
    const TACRTablePageType kind = IsVarchar ? tptVarchar : tptBLOB;
    if (Descriptor.StoredSize < 0 || Descriptor.StoredSize > 0x7FFFFFFF - VODValueDescriptorSize)
        throw EACRException(10538, kInvalidDataSize,
                            {0, static_cast<int>(Descriptor.StoredSize), Table.TableName, -1});
    const std::int64_t s = Descriptor.StoredSize + VODValueDescriptorSize;

    if (s >= PageDataSize - 6) {
        std::vector<std::uint8_t> item(static_cast<std::size_t>(s));
        std::memcpy(item.data(), &Descriptor, VODValueDescriptorSize);
        if (Descriptor.StoredSize > 0)
            std::memcpy(item.data() + VODValueDescriptorSize, Data, static_cast<std::size_t>(Descriptor.StoredSize));
        const std::int64_t pages = (s + PageDataSize - 1) / PageDataSize;
        TACRRecordID ref{-1, 0};
        TACRPage* prior = nullptr;
        try {
            for (std::int64_t i = 0; i < pages; ++i) {
                TACRPage* page = PageMapsManager->AddPage(SessionID, kind);
                if (prior) {
                    HeaderOf(*prior)->NextPageNo = page->PageNo;
                    PageManager->PutPage(prior);
                } else {
                    ref.PageNo = page->PageNo;
                }
                prior = page;
                page->SetIsDirty(true);
                TACRDiskPageHeader* header = HeaderOf(*page);
                header->OwnerID = Table.TableID;
                header->PageType = PageTypeIDTableDataLarge;
                header->NextPageNo = -1;
                const std::int64_t offset = i * PageDataSize;
                std::memcpy(page->GetPageData(), item.data() + offset,
                            static_cast<std::size_t>(std::min<std::int64_t>(PageDataSize, s - offset)));
                PageMapsManager->SetPageRecordCount(SessionID, page->PageNo, 0, kind);
            }
        } catch (...) {
            if (prior) PageManager->PutPage(prior);
            throw;
        }
        PageManager->PutPage(prior);
        return ref;
    }

    // The page this session filled last with this kind, while it has room and shows the
    // stamp it had after that write: a page of the session's change set keeps its stamp
    // until it is marked for another change or leaves the set (applied, cancelled,
    // released), so its map is as the last write left it.
    TLastFilledPage& last = LastFilled[IsVarchar ? 0 : 1];
    TPageHold hold{PageManager, nullptr};
    std::uint16_t count = 0;
    std::int64_t offset = 0;
    std::uint64_t used[4] = {0, 0, 0, 0};
    if (last.PageNo >= 0 && last.SessionID == SessionID &&
        PageDataSize - 2 - 4 * (static_cast<std::int64_t>(last.Count) + 1) - last.ItemBytes >= s) {
        hold.Page = PageManager->GetChangedPage(SessionID, last.PageNo);
        if (hold.Page != nullptr && hold.Page->Stamp == last.Stamp) {
            count = last.Count;
            offset = last.ItemBytes;
            std::memcpy(used, last.Used, sizeof used);
        } else if (hold.Page != nullptr) {
            PageManager->PutPage(hold.Page);
            hold.Page = nullptr;
        }
    }
    last.PageNo = -1;  // known again only once this write has gone through
    if (hold.Page == nullptr) {
        std::uint16_t value = 0;
        hold.Page = PageMapsManager->GetPageForAddingNewData(SessionID, kind, static_cast<std::uint16_t>(s + 4), value);
        if (value != VODTablePageNotUsed) {
            const TACRDiskPageHeader* header = HeaderOf(*hold.Page);
            if (header->PageType != PageTypeIDTableDataSmall || header->OwnerID != Table.TableID)
                RaiseDamaged("value page", hold.Page->PageNo);
            std::int64_t mapStart = 0;
            // The check passes over the map once and gives the bytes in use and the numbers
            // below 256 in use as well.
            count = CheckDataItemsMap(10535, *hold.Page, mapStart, offset, used);
            // The page map's free bytes must agree with the page itself.
            if (offset + s + 2 + 4 * (static_cast<std::int64_t>(count) + 1) > PageDataSize)
                RaiseDamaged("value page free space", hold.Page->PageNo);
        }
    }
    TACRPage& page = *hold.Page;
    TACRRecordID ref{page.PageNo, 0};
    // The smallest free number: mostly below 256; otherwise at most the count, since only
    // that many numbers are in use (they are unique: the map was checked).
    std::int32_t number = -1;
    for (int w = 0; w < 4; ++w)
        if (~used[w] != 0) {
            number = w * 64 + __builtin_ctzll(~used[w]);
            break;
        }
    if (number < 0) {
        const std::uint8_t* map = page.GetPageData() + PageDataSize - 2 - 4 * static_cast<std::int64_t>(count);
        std::vector<std::uint8_t> taken(static_cast<std::size_t>(count) + 1, 0);
        for (std::uint16_t i = 0; i < count; ++i) {
            const std::uint32_t n = MapEntryWord(map, i) & 0xFFFFu;
            if (n <= count) taken[n] = 1;
        }
        number = static_cast<std::int32_t>(std::find(taken.begin(), taken.end(), 0) - taken.begin());
    }
    ref.PageItemNo = static_cast<std::uint16_t>(number);
    page.SetIsDirty(true);
    TACRDiskPageHeader* header = HeaderOf(page);
    header->OwnerID = Table.TableID;
    header->PageType = PageTypeIDTableDataSmall;
    header->NextPageNo = -1;
    std::uint8_t* data = page.GetPageData();
    // The item: its descriptor, then the stored bytes.
    std::memcpy(data + offset, &Descriptor, VODValueDescriptorSize);
    if (Descriptor.StoredSize > 0)
        std::memcpy(data + offset + VODValueDescriptorSize, Data, static_cast<std::size_t>(Descriptor.StoredSize));
    // The new entry ends the map, which moves down by one entry to make room for it.
    const std::int64_t mapEnd = PageDataSize - 2;
    if (count > 0) std::memmove(data + mapEnd - 4 * (count + 1), data + mapEnd - 4 * count, 4u * count);
    const TACRDataItem entry{ref.PageItemNo, static_cast<std::uint16_t>(s)};
    std::memcpy(data + mapEnd - 4, &entry, sizeof entry);
    ++count;
    std::memcpy(data + mapEnd, &count, 2);
    const std::int64_t free = PageDataSize - 2 - 4 * static_cast<std::int64_t>(count) - (offset + s);
    PageMapsManager->SetPageRecordCount(SessionID, page.PageNo, static_cast<std::uint16_t>(free), kind);
    if (number < 256) used[number / 64] |= std::uint64_t{1} << (number % 64);
    last.SessionID = SessionID;
    last.Stamp = page.Stamp;
    last.Count = count;
    last.ItemBytes = offset + s;
    std::memcpy(last.Used, used, sizeof used);
    last.PageNo = page.PageNo;
    return ref;
}

void TACRDiskRecordManager::InternalReadBLOBOrVarcharValue(std::int32_t SessionID, const TACRRecordID& RecordID,
                                                           TACRPartialTemporaryBLOBDescriptor& Descriptor,
                                                           std::vector<std::uint8_t>& Data) {
    const std::uint8_t* bytes = ReadValueBytes(SessionID, RecordID, Descriptor, Data);
    if (bytes != Data.data()) Data.assign(bytes, bytes + Descriptor.StoredSize);
}

const std::uint8_t* TACRDiskRecordManager::ReadValueBytes(std::int32_t SessionID, const TACRRecordID& RecordID,
                                                          TACRPartialTemporaryBLOBDescriptor& Descriptor,
                                                          std::vector<std::uint8_t>& Data) {
    // The known page count, asked again only for a page beyond it (the file may have grown).
    std::int32_t pageCount = PageManager->GetKnownPageCount();
    if (RecordID.PageNo >= pageCount) pageCount = PageManager->GetPageCount();
    if (RecordID.PageNo < 0 || RecordID.PageNo >= pageCount) {
        if (RepairReading) throw EACRException(10248, kInvalidPageNo, {RecordID.PageNo});
        RaiseDamaged("value reference", RecordID.PageNo);
    }
    // A value on a value page is copied out of the page (its header, item map and item),
    // without taking the page; a chain is read page by page below.
    const std::int32_t headerSize = PageManager->GetPageHeaderSize();
    bool chain = false;
    PageManager->ReadPageBytes(SessionID, RecordID.PageNo, Table.SyncCallback, [&](TACRPageManager::TPageBytes& Bytes) {
        const std::uint16_t itemNo = RecordID.PageItemNo;
        const TMapSource source = Bytes.PageStamp != 0 ? TMapSource{Bytes.PageStamp, false}
                                                       : TMapSource{PageManager->GetChangeStamp(), true};
        std::int64_t offset = 0;
        std::uint16_t size = 0;
        bool found = false;
        // A page whose bytes passed the checks before (header and map) is known unchanged:
        // only its map entries up to the item's own are copied, when the item stands where
        // its number points (else the whole map).
        const std::int32_t knownCount = CheckedMapCount(RecordID.PageNo, source);
        std::uint16_t count = static_cast<std::uint16_t>(knownCount);
        if (knownCount < 0) {
            TACRDiskPageHeader header;
            Bytes.Copy(0, static_cast<std::int32_t>(sizeof header), &header);
            if (header.PageType != PageTypeIDTableDataSmall && header.PageType != PageTypeIDTableDataLarge)
                throw EACRException(10536, kInvalidPageType,
                                    {static_cast<int>(header.PageType), Table.TableName, RecordID.PageNo});
            if (header.OwnerID != Table.TableID) RaiseDamaged("value page", RecordID.PageNo);
            if (header.PageType == PageTypeIDTableDataLarge) {
                chain = true;
                return;
            }
            Bytes.Copy(headerSize + PageDataSize - 2, 2, &count);
            if (count == 0) throw EACRException(10537, kInvalidItemCount, {0});
        }
        const std::int64_t mapStart = static_cast<std::int64_t>(PageDataSize) - 2 - 4 * static_cast<std::int64_t>(count);
        if (mapStart < 0) RaiseDamaged("value page item map", RecordID.PageNo);
        const std::int32_t mapAt = headerSize + static_cast<std::int32_t>(mapStart);
        if (knownCount >= 0 && itemNo < count) {
            // Read in place where the bytes allow it: what is found is checked against the
            // items' area before it decides what is copied.
            const std::int32_t entries = itemNo + 1;
            const std::uint8_t* map = Bytes.View(mapAt, 4 * entries);
            if (map == nullptr) {
                if (ItemMapCopy.size() < 4u * entries) ItemMapCopy.resize(4u * entries);
                Bytes.Copy(mapAt, 4 * entries, ItemMapCopy.data());
                map = ItemMapCopy.data();
            }
            if ((MapEntryWord(map, itemNo) & 0xFFFFu) == itemNo)
                found = FindCheckedDataItem(RecordID.PageNo, map, static_cast<std::uint16_t>(entries), mapStart, itemNo,
                                            offset, size);
        }
        if (!found) {
            const std::int32_t mapBytes = 4 * count + 2;
            if (ItemMapCopy.size() < static_cast<std::size_t>(mapBytes)) ItemMapCopy.resize(static_cast<std::size_t>(mapBytes));
            Bytes.Copy(mapAt, mapBytes, ItemMapCopy.data());
            found = knownCount >= 0
                        ? FindCheckedDataItem(RecordID.PageNo, ItemMapCopy.data(), count, mapStart, itemNo, offset, size)
                        : CheckAndFindDataItem(10537, RecordID.PageNo, ItemMapCopy.data(), count, source, itemNo,
                                               offset, size);
        }
        if (!found)
            throw EACRException(10549, kLoadingRecord,
                                {Table.TableName, SessionID, RecordID.PageNo, static_cast<int>(RecordID.PageItemNo)});
        // Descriptor and stored bytes in one copy.
        if (ItemCopy.size() < size) ItemCopy.resize(size);
        Bytes.Copy(headerSize + static_cast<std::int32_t>(offset), size, ItemCopy.data());
        std::memcpy(&Descriptor, ItemCopy.data(), VODValueDescriptorSize);
        if (Descriptor.StoredSize != size - VODValueDescriptorSize) RaiseDamaged("value descriptor", RecordID.PageNo);
    });
    if (!chain) return ItemCopy.data() + VODValueDescriptorSize;
    TPageHold hold{PageManager, PageManager->GetPage(SessionID, RecordID.PageNo, Table.SyncCallback)};
    const TACRDiskPageHeader* header = HeaderOf(*hold.Page);
    if (header->PageType != PageTypeIDTableDataLarge) RaiseDamaged("value page", RecordID.PageNo);
    if (header->OwnerID != Table.TableID) RaiseDamaged("value page", RecordID.PageNo);
    const std::uint8_t* data = hold.Page->GetPageData();
    if (RecordID.PageItemNo != 0)
        throw EACRException(10549, kLoadingRecord,
                            {Table.TableName, SessionID, RecordID.PageNo, static_cast<int>(RecordID.PageItemNo)});
    std::memcpy(&Descriptor, data, VODValueDescriptorSize);
    // The chain's length is checked against the file before anything is allocated.
    const std::int64_t stored = Descriptor.StoredSize;
    const auto chainFits = [&] { return (stored + VODValueDescriptorSize + PageDataSize - 1) / PageDataSize <= pageCount; };
    if (stored >= 0 && !chainFits()) pageCount = PageManager->GetPageCount();
    if (stored < 0 || !chainFits()) RaiseDamaged("value chain length", RecordID.PageNo);
    Data.resize(static_cast<std::size_t>(stored));
    std::int64_t read = std::min<std::int64_t>(stored, PageDataSize - VODValueDescriptorSize);
    std::memcpy(Data.data(), data + VODValueDescriptorSize, static_cast<std::size_t>(read));
    std::int32_t next = header->NextPageNo;
    hold.Manager->PutPage(hold.Page);
    hold.Page = nullptr;
    while (next != -1 && read < stored) {
        if (!PageManager->IsPageNoInStore(next)) {
            if (RepairReading) throw EACRException(10247, kInvalidPageNo, {next});
            RaiseDamaged("value chain", next);
        }
        TPageHold link{PageManager, PageManager->GetPage(SessionID, next, Table.SyncCallback)};
        const TACRDiskPageHeader* h = HeaderOf(*link.Page);
        if (h->PageType != PageTypeIDTableDataLarge || h->OwnerID != Table.TableID) RaiseDamaged("value chain", next);
        const std::int64_t part = std::min<std::int64_t>(stored - read, PageDataSize);
        std::memcpy(Data.data() + read, link.Page->GetPageData(), static_cast<std::size_t>(part));
        read += part;
        next = h->NextPageNo;
    }
    if (read != stored)
        throw EACRException(10538, kInvalidDataSize,
                            {static_cast<int>(read), static_cast<int>(stored), Table.TableName, RecordID.PageNo});
    return Data.data();
}

void TACRDiskRecordManager::HintValues(const TACRPageManager::TStoredPagesView& View, const TACRRecordID& Id) const {
    // As ReadValueBytes finds an item, but on bytes that steer hints only: every position is
    // kept inside its page, and whatever does not look like a value page is passed by.
    const std::uint8_t* record = StoredRecordIn(View, Id);
    if (record == nullptr) return;
    const std::int32_t headerSize = PageManager->GetPageHeaderSize();
    const std::int32_t countAt = headerSize + PageDataSize - 2;
    for (std::size_t i = 0; i < VarcharFields.size(); ++i) {
        const std::int32_t fieldNo = VarcharFields[i];
        if (IsNullIn(record, fieldNo)) continue;
        if (UnreadVarcharFields != nullptr && static_cast<std::size_t>(fieldNo) < UnreadVarcharFields->size() &&
            (*UnreadVarcharFields)[static_cast<std::size_t>(fieldNo)])
            continue;
        TACRRecordID ref;
        std::memcpy(&ref, record + VarcharDiskOffsets[i], sizeof ref);
        if (ref.PageNo < 0 || ref.PageNo >= View.Count) continue;
        const std::uint8_t* page = View.Pages + std::int64_t{ref.PageNo} * View.PageSize;
        // A page whose map a read checked before: its count is known.
        const TCheckedItemsMap* known =
            CheckedItemsMaps.empty() ? nullptr
                                     : &CheckedItemsMaps[static_cast<std::uint32_t>(ref.PageNo) % CheckedItemsMapSlots];
        if (known != nullptr && known->PageNo != ref.PageNo) known = nullptr;
        std::uint16_t count;
        if (known != nullptr) {
            count = known->Count;
        } else {
            TACRDiskPageHeader header;
            std::memcpy(&header, page, sizeof header);
            if (header.PageType == PageTypeIDTableDataLarge) PrefetchBytes(page + headerSize, VODValueDescriptorSize);
            if (header.PageType != PageTypeIDTableDataSmall) continue;
            std::memcpy(&count, page + countAt, 2);
        }
        const std::int32_t mapStart = PageDataSize - 2 - 4 * count;
        if (ref.PageItemNo >= count || mapStart < 0) continue;
        const std::uint8_t* map = page + headerSize + mapStart;
        // Only an item that stands where its number points (as on a page that only had items
        // added) is looked for.
        const std::uint32_t entry = MapEntryWord(map, ref.PageItemNo);
        if ((entry & 0xFFFFu) != ref.PageItemNo) continue;
        const std::uint32_t offset = SumOfItemSizes(map, ref.PageItemNo);
        const std::uint32_t size = entry >> 16;
        if (offset + size <= static_cast<std::uint32_t>(mapStart)) PrefetchBytes(page + headerSize + offset, size);
    }
}

void TACRDiskRecordManager::ReadBLOBOrVarcharValue(std::int32_t SessionID, std::int32_t FieldNo,
                                                   std::uint8_t* RecordBuffer) {
    const TACRFieldDef* f = FieldDefs.GetDef(FieldNo);
    if (!IsVarcharFieldType(f->BaseFieldType)) return;
    TACRRecordID ref;
    std::memcpy(&ref, DiskRecordBuffer.data() + f->DiskOffset, sizeof(ref));
    TACRPartialTemporaryBLOBDescriptor descriptor{};
    const std::uint8_t* stored = ReadValueBytes(SessionID, ref, descriptor, ValueBuffer);
    // A varchar value never expands past its field.
    const std::int32_t unit = f->BaseFieldType == bftWideVarchar ? 2 : 1;
    if (descriptor.FirstWord != -1 || descriptor.Length < unit || descriptor.Length > f->MemorySize ||
        descriptor.Length % unit != 0)
        RaiseDamaged("varchar value", ref.PageNo);
    std::uint8_t* target = RecordBuffer + f->MemoryOffset;
    const auto length = static_cast<std::size_t>(descriptor.Length);
    if (f->BLOBCompressionAlgorithm == acaNone) {
        if (descriptor.StoredSize != descriptor.Length) RaiseDamaged("varchar value", ref.PageNo);
        std::memcpy(target, stored, length);
    } else {
        TMallocHold expanded;
        std::int32_t size = static_cast<std::int32_t>(descriptor.Length);
        if (!VODInternalDecompressBuffer(f->BLOBCompressionAlgorithm, stored,
                                         static_cast<std::int32_t>(descriptor.StoredSize), size, expanded.Buffer) ||
            size != descriptor.Length)
            RaiseDamaged("varchar value", ref.PageNo);
        std::memcpy(target, expanded.Buffer, length);
    }
    std::memset(target + length, 0, static_cast<std::size_t>(f->MemorySize) - length);
    // The terminator, whatever the stored text held there.
    target[length - 1] = 0;
    if (unit == 2) target[length - 2] = 0;
}

void TACRDiskRecordManager::DeleteBLOBOrVarcharValue(std::int32_t SessionID, std::int32_t FieldNo) {
    const TACRFieldDef* f = FieldDefs.GetDef(FieldNo);
    TACRRecordID ref;
    std::memcpy(&ref, DiskRecordBuffer.data() + f->DiskOffset, sizeof(ref));
    InternalDeleteBLOBOrVarcharValue(SessionID, ref, IsBLOBFieldType(f->BaseFieldType) ? tptBLOB : tptVarchar,
                                     f->Name.str());
}

void TACRDiskRecordManager::InternalDeleteBLOBOrVarcharValue(std::int32_t SessionID, const TACRRecordID& RecordID,
                                                             TACRTablePageType Kind, const std::string& FieldName) {
    const std::int32_t pageCount = PageManager->GetPageCount();
    if (RecordID.PageNo < 0 || RecordID.PageNo >= pageCount) RaiseDamaged("value reference", RecordID.PageNo);
    TPageHold hold{PageManager, PageManager->GetPage(SessionID, RecordID.PageNo, Table.SyncCallback)};
    TACRDiskPageHeader* header = HeaderOf(*hold.Page);
    if (header->PageType != PageTypeIDTableDataSmall && header->PageType != PageTypeIDTableDataLarge)
        throw EACRException(10544, kInvalidPageType,
                            {static_cast<int>(header->PageType), Table.TableName, RecordID.PageNo});
    if (header->OwnerID != Table.TableID) RaiseDamaged("value page", RecordID.PageNo);
    if (header->PageType == PageTypeIDTableDataSmall) {
        auto map = LoadDataItemsMapFromPage(10545, *hold.Page);
        std::size_t index = map.size();
        std::int64_t offset = 0;
        for (std::size_t i = 0; i < map.size(); ++i) {
            if (map[i].ItemNo == RecordID.PageItemNo) {
                index = i;
                break;
            }
            offset += map[i].ItemSize;
        }
        // The item must be there also when it is the page's only one.
        if (index == map.size())
            throw EACRException(10546, kCannotDeleteItem,
                                {Table.TableName, FieldName, RecordID.PageNo, static_cast<int>(RecordID.PageItemNo),
                                 static_cast<int>(map.size())});
        if (map.size() == 1) {
            PageManager->PutPage(hold.Page);
            hold.Page = nullptr;
            PageMapsManager->RemovePage(SessionID, RecordID.PageNo, Kind);
            PageManager->RemovePage(SessionID, RecordID.PageNo);
            return;
        }
        std::int64_t total = 0;
        for (const auto& e : map) total += e.ItemSize;
        const std::int64_t size = map[index].ItemSize;
        hold.Page->SetIsDirty(true);
        std::uint8_t* data = hold.Page->GetPageData();
        std::memmove(data + offset, data + offset + size, static_cast<std::size_t>(total - offset - size));
        // The old map area is cleared so that the page holds no stale entries.
        std::memset(data + PageDataSize - 2 - 4 * map.size(), 0, 4 * map.size() + 2);
        map.erase(map.begin() + static_cast<std::ptrdiff_t>(index));
        SaveDataItemsMapToPage(*hold.Page, map);
        const std::int64_t free = PageDataSize - (total - size + 4 * static_cast<std::int64_t>(map.size()) + 2);
        PageMapsManager->SetPageRecordCount(SessionID, RecordID.PageNo, static_cast<std::uint16_t>(free), Kind);
        return;
    }
    // A chain: collected and checked first, then released page by page.
    std::vector<std::int32_t> chain{RecordID.PageNo};
    std::set<std::int32_t> seen{RecordID.PageNo};
    std::int32_t next = header->NextPageNo;
    PageManager->PutPage(hold.Page);
    hold.Page = nullptr;
    while (next != -1) {
        if (next < 0 || next >= pageCount || !seen.insert(next).second) RaiseDamaged("value chain", next);
        TPageHold link{PageManager, PageManager->GetPage(SessionID, next, Table.SyncCallback)};
        const TACRDiskPageHeader* h = HeaderOf(*link.Page);
        if (h->PageType != PageTypeIDTableDataLarge || h->OwnerID != Table.TableID) RaiseDamaged("value chain", next);
        chain.push_back(next);
        next = h->NextPageNo;
    }
    for (std::int32_t p : chain) {
        PageMapsManager->RemovePage(SessionID, p, Kind);
        PageManager->RemovePage(SessionID, p);
    }
}
