// Records of a disk table on row pages: slots on shared pages for small records, page chains
// for large ones, navigation in file order and record-number conversion. See
// VODDiskEngineRecords.h for the layout and invariants.
#include "VODDiskEngineRecords.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>

#include "VODBaseEngineRecordBuffer.h"
#include "VODConverts.h"
#include "VODExcept.h"

namespace {

constexpr char kRecordsPerPage[] =
    "Error calculating records per page. RecordsPerPage = %d, DiskRecordBufferSize = %d, PageDataSize = %d";
constexpr char kFieldDataSize[] =
    "Error - invalid field data size. FieldName = %s, BaseFieldType = %d, AdvancedFieldType = %d, "
    "MemoryDataSize = %d, DiskDataSize = %d";
// Used by errors 10524, 10526, 10528 and 10547, so the error number, not the text, tells which
// check failed. For rows on shared pages NextPageNo is passed as -1, since such pages are not
// chained.
constexpr char kLoadingFromDisk[] =
    "Error loading record from disk. TableName = '%s', Offset = %d, Size = %d, PageNo = %d, NextPageNo = %d";
constexpr char kRecordDeleted[] = "Error loading record - record is deleted. TableName = '%s', PageNo = %d, PageItemNo = %d";
constexpr char kAddingToPage[] = "Error adding record to page. TableName = '%s', PageNo = %d";
// Serves three checks: 10529 when adding to a page whose entry is already at the limit, 10539 and
// 10540 when deleting from a page whose entry is zero or out of range.
constexpr char kPageRecordCount[] =
    "Error - invalid page record count. TableName = '%s', PageRecordCount = %d, RecordsPerPage = %d";
constexpr char kLoadingRecord[] = "Error loading record. TableName = %s, SessionID = %d, PageNo = %d, ItemNo = %d";

// Gives the page back when the scope ends, by return or by exception. A null Page means there is
// nothing to give back, which is how HandOver passes a page on. It must not be copied, as both
// copies would put the same page.
struct TPageHold {
    TACRPageManager* Manager;
    TACRPage* Page;
    ~TPageHold() {
        if (Page) Manager->PutPage(Page);
    }
};

// Hands a held page over to the caller through Held (when it asks and `keep` holds): the
// hold then no longer gives it back.
void HandOver(TACRPage*& Page, bool keep, TACRPage** Held) {
    // Without a usable record on the page, or with a caller that did not ask for it, the page
    // stays with the hold and goes back at the end of its scope.
    if (!keep || Held == nullptr) return;
    *Held = Page;
    Page = nullptr;
}

// A view into the page's own header bytes, not a copy: what is written through it changes the
// page, so writers mark the page dirty as well.
TACRDiskPageHeader* HeaderOf(const TACRPage& Page) {
    return reinterpret_cast<TACRDiskPageHeader*>(Page.GetPageHeader());
}

}  // namespace

// Works out the record layout once: which fields lie in the row and which outside it, the disk
// size of a record, and from that whether records share pages or take chains of their own. The
// later methods rely on these values and do not check the field definitions again.
TACRDiskRecordManager::TACRDiskRecordManager(const TACRDiskTableContext& ATable, const TACRFieldDefs& AFieldDefs,
                                             std::int32_t PFSMapFirstPageNo)
    : Table(ATable), FieldDefs(AFieldDefs), PageManager(ATable.PageManager) {
    PageMapsManager = std::make_unique<TACRTablePageMapsManager>(Table);
    // The loaded list of map pages is trusted only when the table is opened exclusively.
    PageMapsManager->OpenTablePageMapsManager(PFSMapFirstPageNo, Table.OpenedExclusively);
    PageDataSize = PageManager->GetPageDataSize();
    const std::int32_t count = FieldDefs.GetCount();
    // One null bit per field, rounded up to whole bytes: 8 fields take 1 byte, 9 fields take 2.
    NullBitmapSize = (count + 7) / 8;
    MemoryRecordBufferSize = FieldDefs.GetMemoryRecordBufferSize();
    // Becomes the furthest end of any field, not the sum of the sizes, so gaps and the order of
    // fields do not matter: a 1-byte bitmap, 4 bytes at offset 1 and a reference at offset 5 give
    // 11. It is 64-bit so that offset plus size cannot overflow.
    std::int64_t diskSize = NullBitmapSize;
    for (std::int32_t i = 0; i < count; ++i) {
        const TACRFieldDef* f = FieldDefs.GetDef(i);
        const bool var = IsVarField(i);
        // Fixed fields are copied byte for byte; varchar and BLOB fields hold a 6-byte reference.
        if ((var && f->DiskSize != static_cast<std::int32_t>(sizeof(TACRRecordID))) ||
            (!var && f->MemorySize != f->DiskSize) || f->DiskOffset < NullBitmapSize ||
            f->MemoryOffset < NullBitmapSize || f->MemoryOffset + f->MemorySize > MemoryRecordBufferSize)
            throw EACRException(10517, kFieldDataSize,
                                {f->Name.str(), static_cast<int>(f->BaseFieldType), static_cast<int>(f->AdvancedFieldType),
                                 f->MemorySize, f->DiskSize});
        diskSize = std::max<std::int64_t>(diskSize, static_cast<std::int64_t>(f->DiskOffset) + f->DiskSize);
        // Holds varchar and BLOB fields alike and drives the writing of values. Reading treats
        // them apart: varchar values are fetched through VarcharFields, while a BLOB only has its
        // reference copied and therefore also goes into FixedFields.
        if (var) OutOfRowFields.push_back(i);
        if (IsVarcharFieldType(f->BaseFieldType)) {
            VarcharFields.push_back(i);
            VarcharDiskOffsets.push_back(f->DiskOffset);
        } else {
            const bool blob = IsBLOBFieldType(f->BaseFieldType);
            FixedFields.push_back({i, f->MemoryOffset, f->DiskOffset,
                                   blob ? static_cast<std::int32_t>(sizeof(TACRRecordID)) : f->DiskSize, blob});
        }
    }
    DiskRecordBufferSize = static_cast<std::int32_t>(diskSize);
    // One working buffer for the whole manager: adding, updating, deleting and most reads go
    // through it. Each of them overwrites what the one before left, so a record kept here must be
    // used before the next load or build.
    DiskRecordBuffer.assign(static_cast<std::size_t>(DiskRecordBufferSize), 0);
    // A shared page must hold at least two records and one bitmap byte. With 4000 data bytes the
    // limit is 1999: two such records and the byte take 3999. A record of 2000 bytes gets a chain
    // of its own.
    if (DiskRecordBufferSize > (PageDataSize - 1) / 2) {
        LargeRecords = true;
        RecordsPerPage = 1;
    } else {
        // Starts from the count that ignores the bitmap and goes down until both fit. With 4000
        // data bytes and records of 100, 40 records need 5 + 4000 bytes, too many; 39 need 5 +
        // 3900, so the page holds 39.
        std::int32_t n = PageDataSize / DiskRecordBufferSize;
        while (n > 1 && (n + 7) / 8 + static_cast<std::int64_t>(n) * DiskRecordBufferSize > PageDataSize) --n;
        RecordsPerPage = n;
        if (RecordsPerPage <= 1)
            throw EACRException(10522, kRecordsPerPage, {RecordsPerPage, DiskRecordBufferSize, PageDataSize});
    }
    StoredPageSize = PageManager->GetPageHeaderSize() + PageDataSize;
    RecordsAt = PageManager->GetPageHeaderSize() + BitmapSize();
}

bool TACRDiskRecordManager::IsVarField(std::int32_t FieldNo) const {
    const TACRBaseFieldType t = FieldDefs.GetDef(FieldNo)->BaseFieldType;
    return IsVarcharFieldType(t) || IsBLOBFieldType(t);
}

// A set bit means null. Field 10 is bit 2 of byte 1. The bitmap stands at the start of both the
// memory and the disk record, so either buffer may be passed.
bool TACRDiskRecordManager::IsNullIn(const std::uint8_t* Buffer, std::int32_t FieldNo) const {
    return (Buffer[FieldNo / 8] >> (FieldNo % 8)) & 1;
}

void TACRDiskRecordManager::RaiseDamaged(const std::string& Structure, std::int32_t PageNo) const {
    VODRaiseDamagedTablePage(Table.TableName, Structure, PageNo);
}

// Returns the page held, so the caller must give it back; the callers here put it straight into a
// TPageHold. Type and owner are checked on each fetch, because a page number taken from a
// reference or a chain link may lead to a page of another table.
TACRPage* TACRDiskRecordManager::GetTablePage(std::int32_t SessionID, std::int32_t PageNo, std::uint16_t PageType) {
    if (!PageManager->IsPageNoInStore(PageNo)) RaiseDamaged("record reference", PageNo);
    TACRPage* page = PageManager->GetPage(SessionID, PageNo, Table.SyncCallback);
    const TACRDiskPageHeader* header = HeaderOf(*page);
    if (header->PageType != PageType || header->OwnerID != Table.TableID) {
        // No hold owns the page yet, so it has to be given back by hand before the error leaves.
        PageManager->PutPage(page);
        RaiseDamaged("table row page", PageNo);
    }
    return page;
}

// A set bit means free, the opposite sense to a used flag. Slot 10 is bit 2 of byte 1. The slot is
// not checked here: callers keep it within 0 .. RecordsPerPage - 1, or the test would read record
// bytes as bitmap.
bool TACRDiskRecordManager::IsSlotFree(const TACRPage& Page, std::int32_t Slot) const {
    return (Page.GetPageData()[Slot / 8] >> (Slot % 8)) & 1;
}

// Reads no row page: the number is the sum of the range totals that the page maps keep up to date
// with each added and deleted record.
std::int64_t TACRDiskRecordManager::GetRecordCount() {
    Lock(false);
    const std::int64_t n = PageMapsManager->GetRecordCount();
    Unlock();
    return n;
}

void TACRDiskRecordManager::Empty(std::int32_t SessionID) {
    // A read ahead that overlapped the write is given up.
    TACRPageManager::TChangeScope note(*PageManager);
    PageMapsManager->Empty(SessionID);
}

// Reports failure by exception only; the result is true whenever it returns. RecordID is set by
// the small or large variant to the place the record was given.
bool TACRDiskRecordManager::AddRecord(std::uint8_t* RecordBuffer, TACRRecordID& RecordID,
                                      std::int32_t SessionID) {
    // A read ahead that overlapped the write is given up.
    TACRPageManager::TChangeScope note(*PageManager);
    // The values' and the row's page-map entries mostly lie on one map page: fetched once.
    TACRTablePageMapsManager::THoldMapPage holdMap(*PageMapsManager);
    // Comes before the row is placed, because it stores the varchar and BLOB values and leaves
    // their references in DiskRecordBuffer, which the two variants then copy as it stands.
    GetDiskRecordBufferFromRecordBuffer(SessionID, RecordBuffer);
    if (LargeRecords)
        InternalAddRecordLarge(SessionID, RecordID);
    else
        InternalAddRecordSmall(SessionID, RecordID);
    return true;
}

void TACRDiskRecordManager::InternalAddRecordSmall(std::int32_t SessionID, TACRRecordID& RecordID) {
    // Receives the page's record count before this record, or 0xFFFF when the page was newly added
    // to the table. The limit passed is RecordsPerPage, so a page with fewer records than that
    // qualifies.
    std::uint16_t value = 0;
    TPageHold hold{PageManager,
                   PageMapsManager->GetPageForAddingNewData(SessionID, tptRowStart,
                                                            static_cast<std::uint16_t>(RecordsPerPage), value)};
    TACRPage& page = *hold.Page;
    TACRDiskPageHeader* header = HeaderOf(page);
    // A new page has no row header yet, so the type and owner checks apply only to a page that
    // already held rows.
    const bool isNew = value == VODTablePageNotUsed;
    if (!isNew && (header->PageType != PageTypeIDTableRows || header->OwnerID != Table.TableID))
        RaiseDamaged("table row page", page.PageNo);
    if (!isNew && value >= RecordsPerPage)
        throw EACRException(10529, kPageRecordCount, {Table.TableName, static_cast<int>(value), RecordsPerPage});
    page.SetIsDirty(true);
    // The data area starts with the slot bitmap, which a new page gets with every bit set, meaning
    // all slots free. The bits past the last slot are set too and stay so: with 39 slots in 5
    // bytes, bit 39 is never a real slot.
    std::uint8_t* data = page.GetPageData();
    if (isNew) std::memset(data, 0xFF, static_cast<std::size_t>(BitmapSize()));
    header->OwnerID = Table.TableID;
    header->PageType = PageTypeIDTableRows;
    header->NextPageNo = -1;
    // The first free slot: the lowest set bit of the first bitmap byte that has one (a byte
    // at a time: a page holds up to hundreds of slots).
    std::int32_t slot = -1;
    const std::int32_t bitmapBytes = BitmapSize();
    for (std::int32_t b = 0; b < bitmapBytes; ++b)
        if (data[b] != 0) {
            // Byte 2 with the value 0xF0 has its lowest set bit at 4, giving slot 2 x 8 + 4 = 20.
            const std::int32_t s = b * 8 + std::countr_zero(static_cast<unsigned>(data[b]));
            // When the lowest set bit is one of the spare bits past the last slot, every real slot
            // before it is used, so ending the search without a slot is right.
            if (s < RecordsPerPage) slot = s;
            break;
        }
    // The page map promised room but the bitmap has none: the two disagree, and the record is
    // refused before any slot or record byte is written.
    if (slot < 0) throw EACRException(10527, kAddingToPage, {Table.TableName, page.PageNo});
    const std::int64_t offset = BitmapSize() + static_cast<std::int64_t>(slot) * DiskRecordBufferSize;
    if (offset + DiskRecordBufferSize > PageDataSize)
        throw EACRException(10528, kLoadingFromDisk,
                            {Table.TableName, static_cast<int>(offset), DiskRecordBufferSize, page.PageNo, -1});
    // Clearing the bit marks the slot as used. The bit, the record bytes and the map entry below
    // change together; readers judge the slot by the bit, while page search and record counts go
    // by the entry.
    data[slot / 8] = static_cast<std::uint8_t>(data[slot / 8] & ~(1 << (slot % 8)));
    std::memcpy(data + offset, DiskRecordBuffer.data(), static_cast<std::size_t>(DiskRecordBufferSize));
    // A new page needs its own case: its entry is 0xFFFF, and adding 1 to that in 16 bits would
    // give 0 instead of 1. The call also raises the range total by the same difference.
    PageMapsManager->SetPageRecordCount(SessionID, page.PageNo, static_cast<std::uint16_t>(isNew ? 1 : value + 1),
                                        tptRowStart);
    RecordID = {page.PageNo, static_cast<std::uint16_t>(slot)};
}

// Spreads the record over pages linked by NextPageNo. Just one page is held between steps, the
// last one added, because its link can be written only once the number of the following page is
// known.
void TACRDiskRecordManager::InternalAddRecordLarge(std::int32_t SessionID, TACRRecordID& RecordID) {
    // Rounded up: a record of 10000 bytes on pages with 4000 data bytes takes 3 pages, filled with
    // 4000, 4000 and 2000 bytes.
    const std::int32_t pages = (DiskRecordBufferSize + PageDataSize - 1) / PageDataSize;
    TACRPage* prior = nullptr;
    try {
        for (std::int32_t i = 0; i < pages; ++i) {
            const TACRTablePageType kind = i == 0 ? tptRowStart : tptRowContinue;
            TACRPage* page = PageMapsManager->AddPage(SessionID, kind);
            if (prior) {
                // The prior page was marked dirty in its own step and has been held since, so this
                // late change of its header is saved with it.
                HeaderOf(*prior)->NextPageNo = page->PageNo;
                PageManager->PutPage(prior);
            } else {
                // The record is known by its first page, always with slot 0; LoadDiskRecord
                // refuses a large record's reference with any other slot.
                RecordID = {page->PageNo, 0};
            }
            // Set before the steps that can fail, so that the handler below gives back the page
            // now held.
            prior = page;
            page->SetIsDirty(true);
            TACRDiskPageHeader* header = HeaderOf(*page);
            header->OwnerID = Table.TableID;
            header->PageType = PageTypeIDTableRows;
            // Ends the chain here until a further page is linked; on the last page the -1 stays
            // and marks the end for readers.
            header->NextPageNo = -1;
            const std::int32_t offset = i * PageDataSize;
            std::memcpy(page->GetPageData(), DiskRecordBuffer.data() + offset,
                        static_cast<std::size_t>(std::min(PageDataSize, DiskRecordBufferSize - offset)));
            // The first page's entry of 1 counts the record once in the range total. Continuation
            // pages get 0, which says they belong to the table but adds no record.
            PageMapsManager->SetPageRecordCount(SessionID, page->PageNo, i == 0 ? 1 : 0, kind);
        }
    } catch (...) {
        if (prior) PageManager->PutPage(prior);
        throw;
    }
    PageManager->PutPage(prior);
}

// Copies the raw disk record into Buffer, which must have room for DiskRecordBufferSize bytes, and
// raises an error if the record is deleted or the reference is bad. Values outside the row are not
// read, only their references. Held spares a fetch when it is the record's own page; a held page
// with another number is ignored.
void TACRDiskRecordManager::LoadDiskRecord(std::int32_t SessionID, const TACRRecordID& RecordID,
                                           std::uint8_t* Buffer, const TACRPage* Held) {
    if (!LargeRecords && (Held == nullptr || Held->PageNo != RecordID.PageNo)) {
        // The record is copied out of its page (header, its bit of the slot bitmap, the
        // record) without taking the page, with the checks the taken page would get.
        if (!PageManager->IsPageNoInStore(RecordID.PageNo)) RaiseDamaged("record reference", RecordID.PageNo);
        const std::int32_t headerSize = PageManager->GetPageHeaderSize();
        PageManager->ReadPageBytes(SessionID, RecordID.PageNo, Table.SyncCallback, [&](TACRPageManager::TPageBytes& Bytes) {
            // The header and the slot's bit in one copy when the bit lies near the header, as
            // it does on every page but those of very small records.
            constexpr std::int32_t kNear = 64;
            std::uint8_t head[sizeof(TACRDiskPageHeader) + kNear];
            const std::int32_t bitByte = RecordID.PageItemNo / 8;
            // Slots below 512 have their bit within 64 bytes of the header. The slot is compared
            // with RecordsPerPage as well, so that a bad slot number does not widen the first
            // read; it is refused further down.
            const bool near = headerSize == static_cast<std::int32_t>(sizeof(TACRDiskPageHeader)) && bitByte < kNear &&
                              RecordID.PageItemNo < RecordsPerPage;
            // Read in place where the bytes allow it, each value once before it is checked.
            const std::int32_t headBytes =
                near ? headerSize + bitByte + 1 : static_cast<std::int32_t>(sizeof(TACRDiskPageHeader));
            // A null view means the bytes cannot be used in place, so they are copied into the
            // local array and the checks run on that.
            const std::uint8_t* at = Bytes.View(0, headBytes);
            if (at == nullptr) {
                Bytes.Copy(0, headBytes, head);
                at = head;
            }
            // Checks run on a local copy, so both the type and the owner come from one reading of
            // the header.
            TACRDiskPageHeader header;
            std::memcpy(&header, at, sizeof header);
            if (header.PageType != PageTypeIDTableRows || header.OwnerID != Table.TableID)
                RaiseDamaged("table row page", RecordID.PageNo);
            if (RecordID.PageItemNo >= RecordsPerPage)
                throw EACRException(10526, kLoadingFromDisk,
                                    {Table.TableName,
                                     static_cast<int>(BitmapSize() + RecordID.PageItemNo * DiskRecordBufferSize),
                                     DiskRecordBufferSize, RecordID.PageNo, -1});
            std::uint8_t bits = 0;
            if (near)
                bits = at[headerSize + bitByte];
            else
                Bytes.Copy(headerSize + bitByte, 1, &bits);
            // A set bit is a free slot. Its record bytes may still be there, since deleting only
            // sets the bit, so this test is what keeps an old record from being returned.
            if ((bits >> (RecordID.PageItemNo % 8)) & 1)
                throw EACRException(10525, kRecordDeleted,
                                    {Table.TableName, RecordID.PageNo, static_cast<int>(RecordID.PageItemNo)});
            Bytes.Copy(headerSize + BitmapSize() + RecordID.PageItemNo * DiskRecordBufferSize, DiskRecordBufferSize,
                       Buffer);
        });
        return;
    }
    if (!LargeRecords) {
        // Type and owner are not checked again: the pages passed in by navigation and read ahead
        // came from GetTablePage. Slot range and slot bit depend on the record and are still
        // tested.
        const TACRPage* page = Held;
        if (RecordID.PageItemNo >= RecordsPerPage)
            throw EACRException(10526, kLoadingFromDisk,
                                {Table.TableName,
                                 static_cast<int>(BitmapSize() + RecordID.PageItemNo * DiskRecordBufferSize),
                                 DiskRecordBufferSize, RecordID.PageNo, -1});
        if (IsSlotFree(*page, RecordID.PageItemNo))
            throw EACRException(10525, kRecordDeleted,
                                {Table.TableName, RecordID.PageNo, static_cast<int>(RecordID.PageItemNo)});
        std::memcpy(Buffer,
                    page->GetPageData() + BitmapSize() +
                        static_cast<std::int64_t>(RecordID.PageItemNo) * DiskRecordBufferSize,
                    static_cast<std::size_t>(DiskRecordBufferSize));
        return;
    }
    // A large record is read only from the first page of its chain.
    std::uint16_t entry = 0;
    TACRTablePageType kind = tptRowContinue;
    // Large records start at slot 0 of their first page, so any other slot cannot be a reference
    // to one.
    if (RecordID.PageItemNo != 0 || RecordID.PageNo < 0) RaiseDamaged("record reference", RecordID.PageNo);
    try {
        // Raises an error of its own for a page beyond the map's ranges; the handler turns that
        // into the damaged-reference error, because here the number came from a record reference.
        PageMapsManager->GetPageTypeAndRecordCount(SessionID, RecordID.PageNo, entry, kind);
    } catch (const EACRException&) {
        RaiseDamaged("record reference", RecordID.PageNo);
    }
    // The map entry takes the place of the slot bitmap for large records: 1 on a row-start page is
    // a live record, 0xFFFF a page that has left the table. A continuation page fails on its kind.
    if (kind != tptRowStart || entry != 1)
        throw EACRException(10525, kRecordDeleted, {Table.TableName, RecordID.PageNo, 0});
    std::int32_t pageNo = RecordID.PageNo;
    std::int32_t read = 0;
    while (read < DiskRecordBufferSize) {
        // The chain ended before the whole record was read.
        if (pageNo == -1)
            throw EACRException(10524, kLoadingFromDisk, {Table.TableName, read, DiskRecordBufferSize, pageNo, -1});
        // Taken anew for each step, so only one page of the chain is held at a time. The link to
        // the next page is read before the hold ends.
        TPageHold hold{PageManager, GetTablePage(SessionID, pageNo, PageTypeIDTableRows)};
        const std::int32_t part = std::min(PageDataSize, DiskRecordBufferSize - read);
        std::memcpy(Buffer + read, hold.Page->GetPageData(), static_cast<std::size_t>(part));
        read += part;
        pageNo = HeaderOf(*hold.Page)->NextPageNo;
    }
    // The last page must end the chain. A link still present means the chain is longer than a
    // record of this table can be. The loop itself is bounded by the record size, so even a
    // circular chain ends here.
    if (pageNo != -1)
        throw EACRException(10524, kLoadingFromDisk, {Table.TableName, read, DiskRecordBufferSize, pageNo, pageNo});
}

// Works on the old record, which the caller must have loaded into DiskRecordBuffer. Without
// NewRecord and Kept every value of the record goes, as a delete needs; with them, an update
// spares the values the new record goes on using.
void TACRDiskRecordManager::DeleteValuesOfDiskRecord(std::int32_t SessionID, const std::uint8_t* NewRecord,
                                                     const std::vector<TACRRecordID>* Kept) {
    for (std::int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
        if (!IsVarField(i) || IsNullIn(DiskRecordBuffer.data(), i)) continue;
        // A page number other than -1 says that FindUnchangedVarcharValues found the text
        // unchanged; its stored value stays and the new row will refer to it.
        if (Kept && (*Kept)[static_cast<std::size_t>(i)].PageNo != -1) continue;
        const TACRFieldDef* f = FieldDefs.GetDef(i);
        // A BLOB is spared only when the new record has it not null, not marked modified, and with
        // the same 6-byte reference as the stored row. A different reference means the field no
        // longer stands for the old value, which is then deleted.
        if (NewRecord && IsBLOBFieldType(f->BaseFieldType) && !IsNullIn(NewRecord, i) &&
            !IsBLOBModified(NewRecord, *f) &&
            std::memcmp(NewRecord + f->MemoryOffset, DiskRecordBuffer.data() + f->DiskOffset,
                        sizeof(TACRRecordID)) == 0)
            continue;  // the BLOB keeps its stored value
        DeleteBLOBOrVarcharValue(SessionID, i);
    }
}

// Fills KeptValues with one reference per field, counted over all fields so that it can be indexed
// by field number. Page -1 means "not kept" and is what every field starts with, including nulls
// and fields that are not varchar. DiskRecordBuffer must hold the old record.
void TACRDiskRecordManager::FindUnchangedVarcharValues(std::int32_t SessionID, const std::uint8_t* NewRecord) {
    const std::int32_t count = FieldDefs.GetCount();
    KeptValues.assign(static_cast<std::size_t>(count), TACRRecordID{-1, 0});
    for (std::int32_t i = 0; i < count; ++i) {
        const TACRFieldDef* f = FieldDefs.GetDef(i);
        if (!IsVarcharFieldType(f->BaseFieldType) || IsNullIn(DiskRecordBuffer.data(), i) || IsNullIn(NewRecord, i))
            continue;
        // The stored text comes back whole and zero-padded to the field; the new one is what
        // WriteBLOBOrVarcharValue would store: up to its first zero unit, never past the
        // field's last unit. Stored texts hold no zero unit, so equal bytes up to and
        // including the terminator mean the same value.
        StoredRecordBuffer.resize(static_cast<std::size_t>(MemoryRecordBufferSize));
        // Reads into a buffer of its own, because the new record must stay untouched for the
        // comparison and for the write that follows.
        ReadBLOBOrVarcharValue(SessionID, i, StoredRecordBuffer.data());
        const std::int32_t unit = f->BaseFieldType == bftWideVarchar ? 2 : 1;
        const std::int32_t room = f->MemorySize / unit;
        const std::uint8_t* text = NewRecord + f->MemoryOffset;
        // Length of the new text in units, at most one less than the field holds. In a wide field
        // of 10 bytes there is room for 5 units, so at most 4 are compared and the fifth is left
        // for the terminator.
        std::int32_t units = 0;
        while (units < room - 1 && !(text[units * unit] == 0 && (unit == 1 || text[units * unit + 1] == 0))) ++units;
        const std::uint8_t* stored = StoredRecordBuffer.data() + f->MemoryOffset;
        if (std::memcmp(stored, text, static_cast<std::size_t>(units * unit)) != 0) continue;
        // The stored text must end where the new one does. Without this test a stored "abcd" would
        // pass as equal to a new "abc", since the first three units match, and the shortened text
        // would be lost.
        if (stored[units * unit] != 0 || (unit == 2 && stored[units * unit + 1] != 0)) continue;
        std::memcpy(&KeptValues[static_cast<std::size_t>(i)], DiskRecordBuffer.data() + f->DiskOffset,
                    sizeof(TACRRecordID));
    }
}

// Overwrites the record in place: its RecordID, its slot bit and the page's map entry stay as they
// are, because the disk size of a record is fixed. Only values outside the row may move, and the
// new row then carries their new references.
bool TACRDiskRecordManager::UpdateRecord(std::uint8_t* RecordBuffer, const TACRRecordID& RecordID,
                                         std::int32_t SessionID) {
    // A read ahead that overlapped the write is given up.
    TACRPageManager::TChangeScope note(*PageManager);
    const std::vector<TACRRecordID>* kept = nullptr;
    if (FieldDefs.HasBLOBOrVarchar) {
        // Serves two ends: it raises an error if the record does not exist, and it supplies the
        // old references that the next two calls need.
        LoadDiskRecord(SessionID, RecordID, DiskRecordBuffer.data());
        FindUnchangedVarcharValues(SessionID, RecordBuffer);
        kept = &KeptValues;
        // Must run before the new record is built, since that clears DiskRecordBuffer and with it
        // the only copy here of the old references.
        DeleteValuesOfDiskRecord(SessionID, RecordBuffer, kept);
    } else if (!IsRecordExists(const_cast<TACRRecordID&>(RecordID), SessionID)) {
        throw EACRException(10525, kRecordDeleted,
                            {Table.TableName, RecordID.PageNo, static_cast<int>(RecordID.PageItemNo)});
    }
    // Stores the values that are not kept and leaves the complete new row in DiskRecordBuffer. For
    // a table with no such fields kept is null and this only copies fixed fields.
    GetDiskRecordBufferFromRecordBuffer(SessionID, RecordBuffer, kept);
    if (!LargeRecords) {
        TPageHold hold{PageManager, GetTablePage(SessionID, RecordID.PageNo, PageTypeIDTableRows)};
        // Calculated in 64 bits and checked together with the slot, so that the copy below cannot
        // run past the page's data.
        const std::int64_t offset = BitmapSize() + static_cast<std::int64_t>(RecordID.PageItemNo) * DiskRecordBufferSize;
        if (RecordID.PageItemNo >= RecordsPerPage || offset + DiskRecordBufferSize > PageDataSize)
            throw EACRException(10547, kLoadingFromDisk,
                                {Table.TableName, static_cast<int>(offset), DiskRecordBufferSize, RecordID.PageNo, -1});
        hold.Page->SetIsDirty(true);
        std::memcpy(hold.Page->GetPageData() + offset, DiskRecordBuffer.data(),
                    static_cast<std::size_t>(DiskRecordBufferSize));
        return true;
    }
    // Writes along the existing chain with the same split as InternalAddRecordLarge. No page is
    // added or removed, as each record of the table needs the same number of pages.
    std::int32_t pageNo = RecordID.PageNo;
    for (std::int32_t written = 0; written < DiskRecordBufferSize;) {
        if (pageNo == -1) RaiseDamaged("table row chain", RecordID.PageNo);
        TPageHold hold{PageManager, GetTablePage(SessionID, pageNo, PageTypeIDTableRows)};
        const std::int32_t part = std::min(PageDataSize, DiskRecordBufferSize - written);
        hold.Page->SetIsDirty(true);
        std::memcpy(hold.Page->GetPageData(), DiskRecordBuffer.data() + written, static_cast<std::size_t>(part));
        written += part;
        pageNo = HeaderOf(*hold.Page)->NextPageNo;
    }
    return true;
}

// Removes the values outside the row, then the row itself: a slot is freed, or the page is given
// up when the record was its last, or a large record's whole chain goes.
bool TACRDiskRecordManager::DeleteRecord(TACRRecordID& RecordID, std::int32_t SessionID) {
    // A read ahead that overlapped the write is given up.
    TACRPageManager::TChangeScope note(*PageManager);
    // Checked before anything changes: the record must exist.
    LoadDiskRecord(SessionID, RecordID, DiskRecordBuffer.data());
    if (FieldDefs.HasBLOBOrVarchar) DeleteValuesOfDiskRecord(SessionID, nullptr);
    if (!LargeRecords) {
        const std::uint16_t entry = PageMapsManager->GetPageRecordCount(SessionID, RecordID.PageNo);
        // A record was just loaded from this page, so a count of 0 contradicts the page. Going on
        // would also turn 0 - 1 into 0xFFFF, the mark of a page outside the table.
        if (entry == 0)
            throw EACRException(10539, kPageRecordCount, {Table.TableName, static_cast<int>(entry), RecordsPerPage});
        if (entry == VODTablePageNotUsed || entry > RecordsPerPage)
            throw EACRException(10540, kPageRecordCount, {Table.TableName, static_cast<int>(entry), RecordsPerPage});
        // The last record takes its page with it, so no row page is left with an entry of 0. Its
        // bitmap needs no change. The map entry is cleared first, then the page itself is
        // released, which the page map leaves to its caller.
        if (entry == 1) {
            PageMapsManager->RemovePage(SessionID, RecordID.PageNo, tptRowStart);
            PageManager->RemovePage(SessionID, RecordID.PageNo);
            return true;
        }
        TPageHold hold{PageManager, GetTablePage(SessionID, RecordID.PageNo, PageTypeIDTableRows)};
        hold.Page->SetIsDirty(true);
        std::uint8_t* data = hold.Page->GetPageData();
        // Setting the bit frees the slot for InternalAddRecordSmall. The record's bytes stay until
        // a new record overwrites them.
        data[RecordID.PageItemNo / 8] = static_cast<std::uint8_t>(data[RecordID.PageItemNo / 8] | (1 << (RecordID.PageItemNo % 8)));
        PageMapsManager->SetPageRecordCount(SessionID, RecordID.PageNo, static_cast<std::uint16_t>(entry - 1),
                                            tptRowStart);
        return true;
    }
    // The whole chain is collected (and checked) before any page leaves the table.
    std::vector<std::int32_t> chain;
    std::int32_t pageNo = RecordID.PageNo;
    std::int64_t passed = 0;
    while (pageNo != -1) {
        // Bounds the walk, also for a circular chain. With 10000-byte records on pages of 4000,
        // passed is 0, 4000 and 8000 for the three valid pages; a fourth would arrive at 12000 and
        // is refused.
        if (passed >= DiskRecordBufferSize)
            throw EACRException(10542,
                                "Error reading row data - invalid DataSize. DataSize = %d, CompressedSize = %d, "
                                "TableName = '%s', PageNo = %d",
                                {static_cast<int>(passed), DiskRecordBufferSize, Table.TableName, pageNo});
        TPageHold hold{PageManager, GetTablePage(SessionID, pageNo, PageTypeIDTableRows)};
        chain.push_back(pageNo);
        passed += PageDataSize;
        pageNo = HeaderOf(*hold.Page)->NextPageNo;
    }
    for (std::size_t i = 0; i < chain.size(); ++i) {
        // The kind must match the one the page was added with: only the first page carries a
        // record in the range total, so only its removal may lower it.
        PageMapsManager->RemovePage(SessionID, chain[i], i == 0 ? tptRowStart : tptRowContinue);
        PageManager->RemovePage(SessionID, chain[i]);
    }
    return true;
}

// Answers from the page map as far as possible and fetches the row page only for small records
// whose map entry allows the slot to be used. A reference outside the store or the map gives
// false, not an error.
bool TACRDiskRecordManager::IsRecordExists(TACRRecordID& RecordID, std::int32_t SessionID) {
    // The record GetRecordBuffer read last is known to exist while the session is the same and the
    // change stamp has not moved, so neither lock nor page is needed. The test for a page number
    // of 0 or more keeps an unset reference from matching.
    if (RecordID.PageNo >= 0 && RecordID.PageNo == LastRead.PageNo && RecordID.PageItemNo == LastRead.PageItemNo &&
        SessionID == LastReadSession && PageManager->GetChangeStamp() == LastReadStamp)
        return true;
    Lock(false);
    bool result = false;
    try {
        // These tests come before the map is asked, because it raises an error for a page beyond
        // its ranges. If a range covers 1000 pages, page 2500 lies in range 2 and needs at least 3
        // entries in the map file.
        if (PageMapsManager->GetRecordCount() > 0 && RecordID.PageNo >= 0 &&
            PageManager->IsPageNoInStore(RecordID.PageNo) &&
            RecordID.PageNo / PageMapsManager->GetEntriesPerPage() < PageMapsManager->GetMapFile().EntryCount()) {
            std::uint16_t entry = 0;
            TACRTablePageType kind = tptRowContinue;
            PageMapsManager->GetPageTypeAndRecordCount(SessionID, RecordID.PageNo, entry, kind);
            if (LargeRecords) {
                // The map alone decides for a large record, by the same rule as in LoadDiskRecord;
                // its row page is not read.
                result = kind == tptRowStart && entry == 1 && RecordID.PageItemNo == 0;
            } else if (kind == tptRowStart && entry != 0 && entry != VODTablePageNotUsed &&
                       RecordID.PageItemNo < RecordsPerPage) {
                TPageHold hold{PageManager, GetTablePage(SessionID, RecordID.PageNo, PageTypeIDTableRows)};
                result = !IsSlotFree(*hold.Page, RecordID.PageItemNo);
            }
        }
    } catch (...) {
        // Lock and Unlock must pair on every way out, so the lock is given back before the error
        // goes on.
        Unlock();
        throw;
    }
    Unlock();
    return result;
}

std::int32_t TACRDiskRecordManager::GetFirstRecordOnPage(const TACRPage& Page) const {
    // Starting from -1 makes slot 0 the first one looked at.
    return GetNextRecordOnPage(Page, -1);
}

std::int32_t TACRDiskRecordManager::GetLastRecordOnPage(const TACRPage& Page) const {
    // RecordsPerPage is one past the last slot, so the search downwards begins at the last slot
    // itself.
    return GetPriorRecordOnPage(Page, RecordsPerPage);
}

std::int32_t TACRDiskRecordManager::GetNextRecordOnPage(const TACRPage& Page, std::int32_t Slot) const {
    // Begins after Slot, so the given slot is never the answer; the result is -1 when no used slot
    // follows. The lower bound of 0 keeps the bitmap from being read at a negative place.
    for (std::int32_t s = std::max(Slot + 1, 0); s < RecordsPerPage; ++s)
        if (!IsSlotFree(Page, s)) return s;
    return -1;
}

std::int32_t TACRDiskRecordManager::GetPriorRecordOnPage(const TACRPage& Page, std::int32_t Slot) const {
    // The upper bound matters when Slot is past the page's last slot, as a slot number from a
    // reference may be; the search then starts at the last real slot.
    for (std::int32_t s = std::min(Slot - 1, RecordsPerPage - 1); s >= 0; --s)
        if (!IsSlotFree(Page, s)) return s;
    return -1;
}

// Steps from before the first record. There is no current record there and nothing before it, so
// only a step forward reads the map. When Held is passed and the result is grrOK for a small
// record, the page comes back still held and the caller must give it back.
TACRGetRecordResult TACRDiskRecordManager::GetRecordFromFirstPosition(std::int32_t SessionID, TACRGetRecordMode Mode,
                                                                      TACRRecordID& RecordID, TACRPage** Held) {
    if (Mode == grmCurrent) return grrError;
    if (Mode == grmPrior) return grrBOF;
    try {
        const std::int32_t p = PageMapsManager->GetFirstRowBeginPageNo(SessionID);
        if (p < 0) return grrEOF;
        // Stays 0 for large records, whose slot is always 0, so the row page is not fetched here.
        std::int32_t slot = 0;
        if (!LargeRecords) {
            TPageHold hold{PageManager, GetTablePage(SessionID, p, PageTypeIDTableRows)};
            slot = GetFirstRecordOnPage(*hold.Page);
            // The slot has already been read, as the hold's page may be null after this call.
            HandOver(hold.Page, slot >= 0, Held);
        }
        // The map calls the page a row-start page but none of its slots is used. That is an error,
        // not the end of the table.
        if (slot < 0) return grrError;
        RecordID = {p, static_cast<std::uint16_t>(slot)};
        return grrOK;
    } catch (const EACRException&) {
        // Any engine error during the step becomes a result, so the caller gets no detail about
        // its cause.
        return grrError;
    }
}

// The mirror of GetRecordFromFirstPosition: a step forward from behind the last record is the end
// of the file, and a step back takes the last used slot of the last row-start page. Page handover
// follows the same rules.
TACRGetRecordResult TACRDiskRecordManager::GetRecordFromLastPosition(std::int32_t SessionID, TACRGetRecordMode Mode,
                                                                     TACRRecordID& RecordID, TACRPage** Held) {
    if (Mode == grmCurrent) return grrError;
    if (Mode == grmNext) return grrEOF;
    try {
        const std::int32_t p = PageMapsManager->GetLastRowBeginPageNo(SessionID);
        if (p < 0) return grrBOF;
        std::int32_t slot = 0;
        if (!LargeRecords) {
            TPageHold hold{PageManager, GetTablePage(SessionID, p, PageTypeIDTableRows)};
            slot = GetLastRecordOnPage(*hold.Page);
            HandOver(hold.Page, slot >= 0, Held);
        }
        if (slot < 0) return grrError;
        RecordID = {p, static_cast<std::uint16_t>(slot)};
        return grrOK;
    } catch (const EACRException&) {
        return grrError;
    }
}

// Steps from an existing position: first within the record's own page, then to the nearest
// row-start page in the wanted direction. The starting record itself need not exist any more,
// since only its place is used, but for small records its page must still be a row page of the
// table.
TACRGetRecordResult TACRDiskRecordManager::GetRecordFromAnyPosition(std::int32_t SessionID, TACRGetRecordMode Mode,
                                                                    TACRRecordID& RecordID, TACRPage** Held) {
    // Nothing is checked and no page is handed over; whether the record still exists shows when it
    // is loaded.
    if (Mode == grmCurrent) return grrOK;
    const bool next = Mode == grmNext;
    try {
        if (!LargeRecords) {
            TPageHold hold{PageManager, GetTablePage(SessionID, RecordID.PageNo, PageTypeIDTableRows)};
            const std::int32_t slot = next ? GetNextRecordOnPage(*hold.Page, RecordID.PageItemNo)
                                           : GetPriorRecordOnPage(*hold.Page, RecordID.PageItemNo);
            if (slot >= 0) {
                HandOver(hold.Page, true, Held);
                RecordID.PageItemNo = static_cast<std::uint16_t>(slot);
                return grrOK;
            }
        }
        // Reached by large records at once and by small ones when their page has no further
        // record. The hold on that page has ended by now.
        const std::int32_t p = next ? PageMapsManager->GetNextRowBeginPageNo(SessionID, RecordID.PageNo)
                                    : PageMapsManager->GetPriorRowBeginPageNo(SessionID, RecordID.PageNo);
        if (p < 0) return next ? grrEOF : grrBOF;
        std::int32_t slot = 0;
        if (!LargeRecords) {
            TPageHold hold{PageManager, GetTablePage(SessionID, p, PageTypeIDTableRows)};
            slot = next ? GetFirstRecordOnPage(*hold.Page) : GetLastRecordOnPage(*hold.Page);
            HandOver(hold.Page, slot >= 0, Held);
        }
        if (slot < 0) return grrError;
        RecordID = {p, static_cast<std::uint16_t>(slot)};
        return grrOK;
    } catch (const EACRException&) {
        return grrError;
    }
}

// One navigation step and the load of the record it finds. The step decides the position and may
// pass on its page, the load fills Info.RecordBuffer, and a forward step may then read the rest of
// the page ahead. Steps that find nothing report through GetRecordResult and leave the buffer and
// Info.RecordID alone.
void TACRDiskRecordManager::GetRecordBuffer(TACRNavigationInfo& Info) {
    // Taken before any page is: whatever changes after it makes the read ahead stale.
    const std::uint64_t stamp = PageManager->GetChangeStamp();
    // The page hold and the read scope live inside the try block, so they end before Unlock on
    // both ways out, with the page given back first.
    Lock(false);
    try {
        // The step reads the record's page and its values' pages under the store's locks
        // taken once.
        TACRPageManager::TReadScope reads(*PageManager);
        // The step works on a copy, so that the caller's position changes only after a record was
        // found.
        TACRRecordID id = Info.RecordID;
        TACRGetRecordResult result;
        // The page the step found the record on, read from without taking it again.
        TPageHold found{PageManager, nullptr};
        if (Info.FromFirst) {
            result = GetRecordFromFirstPosition(Info.SessionID, Info.GetRecordMode, id, &found.Page);
            // Cleared only on success: after a step that found the table empty, the next one
            // starts from the front again.
            if (result == grrOK) Info.FromFirst = false;
        } else if (Info.FromLast) {
            result = GetRecordFromLastPosition(Info.SessionID, Info.GetRecordMode, id, &found.Page);
            if (result == grrOK) Info.FromLast = false;
        } else {
            result = GetRecordFromAnyPosition(Info.SessionID, Info.GetRecordMode, id, &found.Page);
        }
        Info.GetRecordResult = result;
        if (result == grrOK) {
            Info.RecordID = id;
            // Without values outside the row and with equal sizes the record can go straight into
            // the caller's buffer, saving the copy through DiskRecordBuffer and the field-by-field
            // conversion.
            const bool direct = !FieldDefs.HasBLOBOrVarchar && MemoryRecordBufferSize == DiskRecordBufferSize;
            try {
                if (direct) {
                    LoadDiskRecord(Info.SessionID, id, Info.RecordBuffer, found.Page);
                } else {
                    LoadDiskRecord(Info.SessionID, id, DiskRecordBuffer.data(), found.Page);
                    CopyDataFromDiskRecordBufferToMemoryRecordBuffer(Info.SessionID, Info.RecordBuffer);
                }
            } catch (const EACRException& e) {
                // Errors about damaged structures pass through with their own number, so the
                // caller can tell damage from a record that merely could not be loaded. Other
                // engine errors become 10518 or 10519 with the session and position added.
                if (e.NativeError >= VODDamagedHeader && e.NativeError <= VODDamagedPageReference) throw;
                throw EACRException(direct ? 10518 : 10519, kLoadingRecord,
                                    {Table.TableName, Info.SessionID, id.PageNo, static_cast<int>(id.PageItemNo)});
            }
            // Remembered for the shortcut in IsRecordExists. The stamp is the one taken before the
            // read, so a change made during the read makes the shortcut fail instead of vouching
            // for old data.
            LastRead = id;
            LastReadSession = Info.SessionID;
            LastReadStamp = stamp;
            // Read ahead only pays on a forward walk, and it needs the page still held. That
            // leaves out large records and steps that stay on the current record, as neither hands
            // a page over.
            if (ReadAhead != nullptr && Info.GetRecordMode == grmNext && found.Page != nullptr && !RepairReading)
                FillReadAhead(Info.SessionID, *found.Page, id, stamp);
        }
    } catch (...) {
        Unlock();
        throw;
    }
    Unlock();
}

void TACRDiskRecordManager::PrefetchRecordsAhead(const TACRRecordID* Ahead, std::int32_t Count, std::int32_t Stride) {
    // A walk in key order meets rows and values on pages in no particular order, and a read
    // of a value waits for its page's item map before it knows where the item lies. So the
    // row is hinted far enough ahead for its bytes to arrive before a nearer step reads its
    // value references from them, and finds each value's item through its page's map.
    // (Hinting the maps in a stage of their own, between the two, saved no time.)
    constexpr std::int32_t kRowAhead = 8, kItemAhead = 2;
    // The nearer hint needs two positions, so with fewer there is nothing to do; this also keeps
    // the unconditional look at kItemAhead below within the list.
    if (LargeRecords || Count < kItemAhead) return;
    // The callback takes only a plain context pointer and can capture nothing, so the arguments
    // travel in this struct. It lives on the stack and is valid just for the call below.
    struct TLook {
        const TACRDiskRecordManager* Manager;
        const TACRRecordID* Ahead;
        std::int32_t Count;
        std::int32_t Stride;
    } look{this, Ahead, Count, Stride};
    PageManager->LookAtStoredPages(
        [](void* Context, const TACRPageManager::TStoredPagesView& View) {
            const TLook& l = *static_cast<const TLook*>(Context);
            const TACRDiskRecordManager& m = *l.Manager;
            // With another page size the page addresses worked out below would be wrong, so no
            // hint is given.
            if (View.PageSize != m.StoredPageSize) return;
            // Distances count from 1: distance 8 with a Stride of 1 is Ahead[7], with a Stride of
            // 3 it is Ahead[21].
            const auto ahead = [&](std::int32_t Distance) { return l.Ahead[(Distance - 1) * l.Stride]; };
            if (l.Count >= kRowAhead) {
                const TACRRecordID id = ahead(kRowAhead);
                if (const std::uint8_t* record = m.StoredRecordIn(View, id)) {
                    // Multiplied in 64 bits, because the byte position of a page can exceed what a
                    // 32-bit page number times the page size could hold.
                    const std::uint8_t* page = View.Pages + std::int64_t{id.PageNo} * View.PageSize;
                    const std::int32_t headerSize = m.PageManager->GetPageHeaderSize();
                    // The three places LoadDiskRecord will read: the header, the slot's bit in the
                    // bitmap, and the record.
                    PrefetchBytes(page, headerSize);
                    PrefetchBytes(page + headerSize + id.PageItemNo / 8, 1);
                    PrefetchBytes(record, m.DiskRecordBufferSize);
                }
            }
            if (!m.VarcharFields.empty()) m.HintValues(View, ahead(kItemAhead));
        },
        &look);
}

// Loads the used slots that follow the record just read, on the same page only, into consecutive
// places of Records. Runs after the caller's record has been copied out, since it reuses
// DiskRecordBuffer.
void TACRDiskRecordManager::FillReadAhead(std::int32_t SessionID, const TACRPage& Page, const TACRRecordID& Read,
                                          std::uint64_t Stamp) {
    TACRReadAhead& ahead = *ReadAhead;
    // Emptied before any early return, so that an older filling is never left to be taken for this
    // position.
    ahead.Clear();
    const auto size = static_cast<std::size_t>(MemoryRecordBufferSize);
    // Records so large that fewer than four would fit in the byte limit are not read ahead.
    if (ahead.Off || LargeRecords || size == 0 || size > ReadAheadBytes / 4) return;
    const std::size_t most = ReadAheadBytes / size;
    const bool direct = !FieldDefs.HasBLOBOrVarchar && MemoryRecordBufferSize == DiskRecordBufferSize;
    for (std::int32_t slot = GetNextRecordOnPage(Page, Read.PageItemNo); slot >= 0 && ahead.Slots.size() < most;
         slot = GetNextRecordOnPage(Page, slot)) {
        const TACRRecordID id{Page.PageNo, static_cast<std::uint16_t>(slot)};
        // Grows only when needed and is not shrunk here. The target address is taken after this,
        // because growing may move the buffer.
        if (ahead.Records.size() < (ahead.Slots.size() + 1) * size) ahead.Records.resize((ahead.Slots.size() + 1) * size);
        std::uint8_t* into = ahead.Records.data() + ahead.Slots.size() * size;
        try {
            if (direct) {
                LoadDiskRecord(SessionID, id, into, &Page);
            } else {
                LoadDiskRecord(SessionID, id, DiskRecordBuffer.data(), &Page);
                CopyDataFromDiskRecordBufferToMemoryRecordBuffer(SessionID, into);
            }
        } catch (const std::exception&) {
            // A record that cannot be loaded ends the filling without an error. Those before it
            // stay usable, and the failure is left to the step that really reaches the record.
            break;
        }
        // Added only after a full load, so Slots and the filled part of Records always match one
        // to one.
        ahead.Slots.push_back(static_cast<std::uint16_t>(slot));
    }
    if (ahead.Slots.empty()) return;
    ahead.Owner = this;
    // The stamp from before the step's first read, so a change made while the records were being
    // gathered also makes them stale.
    ahead.StorageStamp = Stamp;
    ahead.Current = Read;
    ahead.PageNo = Page.PageNo;
    ahead.RecordSize = MemoryRecordBufferSize;
    // Notes which varchar fields were left out of these records, since they look empty although
    // they are not null.
    if (UnreadVarcharFields != nullptr)
        ahead.Unread = *UnreadVarcharFields;
    else
        ahead.Unread.clear();
}

// Counts only the records on earlier pages and reads no row page, so every record of one page gets
// the same number: with 120 records before the page, each of them is 121. A page beyond the map
// gives 0.
std::int64_t TACRDiskRecordManager::GetApproximateRecNo(const TACRRecordID& RecordID, std::int32_t SessionID) {
    const std::int64_t before = PageMapsManager->GetRecNoByRecordID(SessionID, RecordID);
    return before < 0 ? 0 : before + 1;
}

// The exact number, counted from 1, or -1 for a page beyond the map. Unlike GetApproximateRecNo it
// reads the record's page to count the used slots.
std::int64_t TACRDiskRecordManager::GetRecNoByRecordID(const TACRRecordID& RecordID, std::int32_t SessionID) {
    const std::int64_t before = PageMapsManager->GetRecNoByRecordID(SessionID, RecordID);
    if (before < 0) return -1;
    if (LargeRecords) return before + 1;
    if (RecordID.PageItemNo >= RecordsPerPage) RaiseDamaged("record reference", RecordID.PageNo);
    TPageHold hold{PageManager, GetTablePage(SessionID, RecordID.PageNo, PageTypeIDTableRows)};
    std::int64_t used = 0;
    // Includes the record's own slot, which makes the result start from 1. With 120 records before
    // the page and slots 0 and 2 used, the record in slot 2 is 120 + 2 = 122.
    for (std::int32_t s = 0; s <= RecordID.PageItemNo; ++s)
        if (!IsSlotFree(*hold.Page, s)) ++used;
    return before + used;
}

TACRRecordID TACRDiskRecordManager::GetRecordIDByRecNo(std::int64_t RecNo, std::int32_t SessionID) {
    // Record numbers count from 1 here and from 0 in the page map. The PageItemNo that comes back
    // is a position among the page's records, not yet a slot.
    TACRRecordID id = PageMapsManager->GetRecordIDByRecNo(SessionID, RecNo - 1);
    if (id.PageNo < 0 || LargeRecords) {
        id.PageItemNo = 0;
        return id;
    }
    TPageHold hold{PageManager, GetTablePage(SessionID, id.PageNo, PageTypeIDTableRows)};
    // Turned into a slot by passing over that many used slots; free ones do not count. With slots
    // 0, 2 and 3 used, position 1 leads to slot 2.
    std::int32_t position = id.PageItemNo;
    for (std::int32_t s = 0; s < RecordsPerPage; ++s)
        if (!IsSlotFree(*hold.Page, s) && position-- == 0) {
            id.PageItemNo = static_cast<std::uint16_t>(s);
            return id;
        }
    // The page has fewer used slots than its map entry claimed, so there is no such record to
    // name.
    return {-1, 0};
}

// Builds the disk record in DiskRecordBuffer from a memory record, storing the values outside the
// row on the way. Kept, when given, has one reference per field; a field with a page other than -1
// reuses that stored value and writes nothing new.
void TACRDiskRecordManager::GetDiskRecordBufferFromRecordBuffer(std::int32_t SessionID, std::uint8_t* RecordBuffer,
                                                                const std::vector<TACRRecordID>* Kept) {
    // Null fields and gaps are written as zeros, so nothing of the record that was in the buffer
    // before reaches the page.
    std::fill(DiskRecordBuffer.begin(), DiskRecordBuffer.end(), 0);
    std::memcpy(DiskRecordBuffer.data(), RecordBuffer, static_cast<std::size_t>(NullBitmapSize));
    // Fixed fields by the places laid out when the manager was made (memory and disk sizes
    // equal); BLOB references are written with the out-of-row values below.
    for (const TFieldPlace& f : FixedFields) {
        if (f.BLOB || IsNullIn(RecordBuffer, f.FieldNo)) continue;
        std::memcpy(DiskRecordBuffer.data() + f.DiskOffset, RecordBuffer + f.MemoryOffset,
                    static_cast<std::size_t>(f.Size));
    }
    for (const std::int32_t i : OutOfRowFields) {
        if (IsNullIn(RecordBuffer, i)) continue;
        const TACRRecordID* keptRef = Kept ? &(*Kept)[static_cast<std::size_t>(i)] : nullptr;
        if (keptRef && keptRef->PageNo != -1)
            std::memcpy(DiskRecordBuffer.data() + FieldDefs.GetDef(i)->DiskOffset, keptRef, sizeof(TACRRecordID));
        else
            WriteBLOBOrVarcharValue(SessionID, i, RecordBuffer);
    }
}

namespace {

// Count bytes of a record: the common field widths as one move each (every record read
// copies each field), the others through the library.
inline void CopyRecordBytes(std::uint8_t* To, const std::uint8_t* From, std::int32_t Count) {
    switch (Count) {
        case 1: *To = *From; return;
        case 2: std::memcpy(To, From, 2); return;
        case 4: std::memcpy(To, From, 4); return;
        case 8: std::memcpy(To, From, 8); return;
        default: std::memcpy(To, From, static_cast<std::size_t>(Count));
    }
}

}  // namespace

// Turns the record in DiskRecordBuffer, which must have been loaded just before, into the memory
// layout, and fetches the varchar texts from their value pages.
void TACRDiskRecordManager::CopyDataFromDiskRecordBufferToMemoryRecordBuffer(std::int32_t SessionID,
                                                                             std::uint8_t* RecordBuffer) {
    // Null fields are skipped below and so stay zero, as do varchar fields left unread.
    std::memset(RecordBuffer, 0, static_cast<std::size_t>(MemoryRecordBufferSize));
    const std::uint8_t* disk = DiskRecordBuffer.data();
    // The bitmap comes first, because the null tests below read it from the memory record.
    CopyRecordBytes(RecordBuffer, disk, NullBitmapSize);
    for (const TFieldPlace& f : FixedFields) {
        if (IsNullIn(RecordBuffer, f.FieldNo)) continue;
        // A BLOB field keeps its 6-byte reference: the value is not held in memory.
        CopyRecordBytes(RecordBuffer + f.MemoryOffset, disk + f.DiskOffset, f.Size);
        // The field now matches the stored value. An update that finds the mark still clear and
        // the reference unchanged leaves the stored BLOB alone.
        if (f.BLOB) SetBLOBModified(false, RecordBuffer, *FieldDefs.GetDef(f.FieldNo));
    }
    const std::vector<bool>* unread = UnreadVarcharFields;
    for (const std::int32_t i : VarcharFields) {
        if (IsNullIn(RecordBuffer, i)) continue;
        // A field marked unread stays not null but zero, so its empty look must not be taken for
        // its value. Fields past the end of the list are read.
        if (unread && static_cast<std::size_t>(i) < unread->size() && (*unread)[static_cast<std::size_t>(i)]) continue;
        try {
            ReadBLOBOrVarcharValue(SessionID, i, RecordBuffer);
        } catch (const EACRException&) {
            if (!RepairReading) throw;
            // While reading for a repair, a text that cannot be read becomes null, so that the
            // other fields of the record are still recovered.
            RecordBuffer[i / 8] = static_cast<std::uint8_t>(RecordBuffer[i / 8] | (1 << (i % 8)));
        }
    }
}
