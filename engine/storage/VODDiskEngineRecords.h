// The record manager of a disk table. Records are kept in their disk form: the null bitmap,
// then every field at its disk offset, varchar and BLOB fields as the 6-byte record ID of
// their value stored out of row (value pages of type 10 or chains of type 11). A disk record
// of at most (PageDataSize - 1) div 2 bytes lives in a slot of a row page (type 12) whose
// data area opens with a slot bitmap (set bit = free slot); a larger one takes a chain of
// type-12 pages, the first a row-start page and the rest row-continue pages.
//
// Invariants: a row-start page's entry in the table page map equals the records on it, so a
// page is released when its last record goes; every value item is referenced by exactly one
// record (replacing or clearing a value frees the old item). Everything read from a page is
// checked before use: slot numbers against RecordsPerPage and the bitmap, value-page maps
// (count, item sizes of at least 20 that fit the page), descriptors (stored size = item size
// - 20), chain lengths against the file before a buffer is allocated, varchar lengths against
// the field; a page that breaks the layout raises the damaged-database error 11965.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VODBaseEngine.h"
#include "VODDiskEnginePageMaps.h"
#include "VODMetadata.h"

#pragma pack(push, 1)
// The 20 bytes in front of every stored varchar or BLOB value.
struct TACRPartialTemporaryBLOBDescriptor {
    std::int32_t FirstWord;   // -1 for a varchar value
    std::int64_t Length;      // varchar: bytes with the terminator; BLOB: the block's second value
    std::int64_t StoredSize;  // bytes that follow
};
#pragma pack(pop)
static_assert(sizeof(TACRPartialTemporaryBLOBDescriptor) == 20);

// One entry of a value page's item map.
struct TACRDataItem {
    std::uint16_t ItemNo;
    std::uint16_t ItemSize;
};
static_assert(sizeof(TACRDataItem) == 4);

inline constexpr std::int32_t VODValueDescriptorSize = 20;

class TACRDiskRecordManager : public TACRBaseRecordManager {
public:
    // Lays out the disk record from FieldDefs (kept by reference: the table owns them), opens
    // the page map at PFSMapFirstPageNo and decides the mode. RecordsPerPage of 1 or less in
    // small mode raises 10522; a fixed field whose memory and disk sizes differ 10517.
    TACRDiskRecordManager(const TACRDiskTableContext& Table, const TACRFieldDefs& FieldDefs,
                          std::int32_t PFSMapFirstPageNo);

    std::int64_t GetRecordCount() override;
    void Empty(std::int32_t SessionID) override;
    // AddRecord and UpdateRecord store a BLOB value that the memory record holds modified and
    // rewrite that field as the stored reference, marked not modified.
    bool AddRecord(std::uint8_t* RecordBuffer, TACRRecordID& RecordID, std::int32_t SessionID) override;
    bool UpdateRecord(std::uint8_t* RecordBuffer, const TACRRecordID& RecordID,
                      std::int32_t SessionID) override;
    bool DeleteRecord(TACRRecordID& RecordID, std::int32_t SessionID) override;
    // Whether RecordID names a stored record (false for IDs outside the table or its slots).
    bool IsRecordExists(TACRRecordID& RecordID, std::int32_t SessionID) override;
    // One step in file order (page, then slot), reading the record into the info's buffer.
    void GetRecordBuffer(TACRNavigationInfo& NavigationInfo) override;
    // Hints the page store, a few records ahead, at a record's page header, slot bit and
    // bytes; nearer, at the item of each of its varchar values that a read would read (see
    // HintValues).
    void PrefetchRecordsAhead(const TACRRecordID* Ahead, std::int32_t Count, std::int32_t Stride) override;
    // The number of the first record on RecordID's page (0 when the page is not the table's).
    std::int64_t GetApproximateRecNo(const TACRRecordID& RecordID, std::int32_t SessionID) override;

    // Exact record number from 1; -1 when the page is beyond the map.
    std::int64_t GetRecNoByRecordID(const TACRRecordID& RecordID, std::int32_t SessionID);
    // The record with number RecNo (from 1); page -1 when there is none.
    TACRRecordID GetRecordIDByRecNo(std::int64_t RecNo, std::int32_t SessionID);

    // Reads the disk record at RecordID into Buffer (DiskRecordBufferSize bytes); an ID that
    // is not a stored record raises 10525 (free slot) or the damaged-database error. Held,
    // when given, is the record's page already taken (and checked) by the caller.
    void LoadDiskRecord(std::int32_t SessionID, const TACRRecordID& RecordID, std::uint8_t* Buffer,
                        const TACRPage* Held = nullptr);
    // Builds DiskRecordBuffer from a memory record, storing its varchar values; a varchar
    // field marked in Kept (one reference per field, page -1: not kept) takes that stored
    // reference instead of a new copy of its value.
    void GetDiskRecordBufferFromRecordBuffer(std::int32_t SessionID, std::uint8_t* RecordBuffer,
                                             const std::vector<TACRRecordID>* Kept = nullptr);
    // Fills a memory record from DiskRecordBuffer, reading its varchar values.
    void CopyDataFromDiskRecordBufferToMemoryRecordBuffer(std::int32_t SessionID, std::uint8_t* RecordBuffer);

    // Used slots of a small-record page's bitmap; -1 when there is none.
    std::int32_t GetFirstRecordOnPage(const TACRPage& Page) const;
    std::int32_t GetLastRecordOnPage(const TACRPage& Page) const;
    std::int32_t GetNextRecordOnPage(const TACRPage& Page, std::int32_t Slot) const;
    std::int32_t GetPriorRecordOnPage(const TACRPage& Page, std::int32_t Slot) const;
    // One navigation step. With Held, a found small record's page stays taken and is handed
    // over through it (the caller gives it back), so that reading the record takes it once.
    TACRGetRecordResult GetRecordFromFirstPosition(std::int32_t SessionID, TACRGetRecordMode Mode,
                                                   TACRRecordID& RecordID, TACRPage** Held = nullptr);
    TACRGetRecordResult GetRecordFromLastPosition(std::int32_t SessionID, TACRGetRecordMode Mode,
                                                  TACRRecordID& RecordID, TACRPage** Held = nullptr);
    TACRGetRecordResult GetRecordFromAnyPosition(std::int32_t SessionID, TACRGetRecordMode Mode,
                                                 TACRRecordID& RecordID, TACRPage** Held = nullptr);

    void ReadTablePFSMapFile(std::int32_t SessionID) { PageMapsManager->LoadFile(SessionID); }
    void WriteTablePFSMapFile(std::int32_t SessionID) { PageMapsManager->SaveFile(SessionID); }

    // ---- Values stored out of row ----

    // Stores the varchar value of field FieldNo of RecordBuffer and puts its reference into
    // DiskRecordBuffer. BLOB fields keep the reference the memory record holds.
    void WriteBLOBOrVarcharValue(std::int32_t SessionID, std::int32_t FieldNo, std::uint8_t* RecordBuffer);
    // Stores one item (descriptor + Data of Descriptor.StoredSize bytes); returns its reference.
    TACRRecordID InternalWriteBLOBOrVarcharValue(std::int32_t SessionID,
                                                 const TACRPartialTemporaryBLOBDescriptor& Descriptor,
                                                 const void* Data, bool IsVarchar);
    // Reads the varchar value of field FieldNo (reference in DiskRecordBuffer) into RecordBuffer,
    // never past the field.
    void ReadBLOBOrVarcharValue(std::int32_t SessionID, std::int32_t FieldNo, std::uint8_t* RecordBuffer);
    // Reads one item: its descriptor and its stored bytes.
    void InternalReadBLOBOrVarcharValue(std::int32_t SessionID, const TACRRecordID& RecordID,
                                        TACRPartialTemporaryBLOBDescriptor& Descriptor,
                                        std::vector<std::uint8_t>& Data);
    // Deletes the value whose reference stands in DiskRecordBuffer for field FieldNo.
    void DeleteBLOBOrVarcharValue(std::int32_t SessionID, std::int32_t FieldNo);
    // Deletes one item of Kind by its reference.
    void InternalDeleteBLOBOrVarcharValue(std::int32_t SessionID, const TACRRecordID& RecordID,
                                          TACRTablePageType Kind, const std::string& FieldName);
    // The checked item map of a value page (count 0 raises Code; a map that does not fit the
    // page raises the damaged-database error).
    std::vector<TACRDataItem> LoadDataItemsMapFromPage(std::int32_t Code, const TACRPage& Page) const;
    void SaveDataItemsMapToPage(TACRPage& Page, const std::vector<TACRDataItem>& Map) const;

    TACRTablePageMapsManager& GetPageMapsManager() { return *PageMapsManager; }
    std::int32_t GetDiskRecordBufferSize() const { return DiskRecordBufferSize; }
    bool GetLargeRecords() const { return LargeRecords; }
    std::int32_t GetRecordsPerPage() const { return RecordsPerPage; }
    std::vector<std::uint8_t> DiskRecordBuffer;
    // Varchar fields (FieldDefs numbering, true = left out) whose values
    // CopyDataFromDiskRecordBufferToMemoryRecordBuffer does not read: it leaves them empty and
    // not null. The table object points it at a cursor's UnreadVarcharFields for the reads it
    // makes for that cursor, under its exclusion; null reads every value.
    const std::vector<bool>* UnreadVarcharFields = nullptr;
    // Where a forward step in file order also reads the used slots after the record it found
    // on the same page (at most ReadAheadBytes of memory records), for the cursor the table
    // object points it at under its exclusion; null reads one record per step.
    TACRReadAhead* ReadAhead = nullptr;
    static constexpr std::size_t ReadAheadBytes = 64 * 1024;

private:
    TACRPage* GetTablePage(std::int32_t SessionID, std::int32_t PageNo, std::uint16_t PageType);
    // InternalReadBLOBOrVarcharValue's read: the stored bytes (Descriptor.StoredSize of them)
    // stand where the result points, in a scratch copy of the item or, for a chain, in Data;
    // valid until the next read.
    const std::uint8_t* ReadValueBytes(std::int32_t SessionID, const TACRRecordID& RecordID,
                                       TACRPartialTemporaryBLOBDescriptor& Descriptor, std::vector<std::uint8_t>& Data);
    std::int32_t BitmapSize() const { return (RecordsPerPage + 7) / 8; }
    // For PrefetchRecordsAhead, inside a look at the stored pages (of StoredPageSize bytes):
    // where the disk record of small record Id lies in View; none when Id leaves it.
    const std::uint8_t* StoredRecordIn(const TACRPageManager::TStoredPagesView& View, const TACRRecordID& Id) const {
        if (Id.PageNo < 0 || Id.PageNo >= View.Count || Id.PageItemNo >= RecordsPerPage) return nullptr;
        return View.Pages + std::int64_t{Id.PageNo} * View.PageSize + RecordsAt +
               std::int64_t{Id.PageItemNo} * DiskRecordBufferSize;
    }
    // The same: reads the value references of the disk record of Id and hints at the item of
    // each varchar value a read of the record would read, found through its page's item map.
    // Everything read is kept inside View's pages and steers hints only.
    void HintValues(const TACRPageManager::TStoredPagesView& View, const TACRRecordID& Id) const;
    bool IsSlotFree(const TACRPage& Page, std::int32_t Slot) const;
    // Reads the records after Read on Page into ReadAhead, as they stood at Stamp; stops
    // quietly at one it cannot read, which the step that reaches it then reports.
    void FillReadAhead(std::int32_t SessionID, const TACRPage& Page, const TACRRecordID& Read, std::uint64_t Stamp);
    void InternalAddRecordSmall(std::int32_t SessionID, TACRRecordID& RecordID);
    void InternalAddRecordLarge(std::int32_t SessionID, TACRRecordID& RecordID);
    // Frees every non-null varchar and BLOB value of the disk record in DiskRecordBuffer;
    // with NewRecord only those the new record replaces, and never one marked in Kept.
    void DeleteValuesOfDiskRecord(std::int32_t SessionID, const std::uint8_t* NewRecord,
                                  const std::vector<TACRRecordID>* Kept = nullptr);
    // Marks in KeptValues (one reference per field) each varchar value of the disk record in
    // DiskRecordBuffer that NewRecord holds unchanged, so that an update keeps it where it is
    // stored instead of freeing it and storing the same text again.
    void FindUnchangedVarcharValues(std::int32_t SessionID, const std::uint8_t* NewRecord);
    bool IsVarField(std::int32_t FieldNo) const;
    bool IsNullIn(const std::uint8_t* Buffer, std::int32_t FieldNo) const;
    [[noreturn]] void RaiseDamaged(const std::string& Structure, std::int32_t PageNo) const;
    // Checks count, room, item sizes and the uniqueness of the item numbers of a value page's
    // map; returns the count and the map's start.
    std::uint16_t CheckDataItemsMap(std::int32_t Code, const TACRPage& Page, std::int64_t& MapStart) const;
    // The same, also giving the bytes the items take and which numbers below 256 are in use
    // (bit n of the words: number n).
    std::uint16_t CheckDataItemsMap(std::int32_t Code, const TACRPage& Page, std::int64_t& MapStart,
                                    std::int64_t& ItemBytes, std::uint64_t (&Used)[4]) const;

    // Where the bytes of a value page came from: a page of the cache (its stamp), or the
    // stored image copied from the file (the store's change stamp then).
    struct TMapSource {
        std::uint64_t Stamp;
        bool Stored;
    };
    // Finds item ItemNo in a copy of the item map of page PageNo (Count entries, then the
    // count) from Source, checking the map as LoadDataItemsMapFromPage does unless it passed
    // the check before with the same bytes; its offset and size, false when the map has no
    // such item. The item's own bounds are checked every time.
    bool CheckAndFindDataItem(std::int32_t Code, std::int32_t PageNo, const std::uint8_t* Map, std::uint16_t Count,
                              const TMapSource& Source, std::uint16_t ItemNo, std::int64_t& Offset,
                              std::uint16_t& Size) const;
    // The checks of CheckDataItemsMap over a copy of the map of PageNo (Count entries, the
    // items' area ending at MapStart).
    void CheckItemsMapCopy(std::int32_t PageNo, const std::uint8_t* Map, std::uint16_t Count,
                           std::int64_t MapStart) const;
    // The item count of page PageNo when Source shows the same bytes as when its header and
    // map last passed the checks; -1 otherwise. A page of the cache shows them while its
    // stamp stands. The stored image is unchanged by this program while the store's change
    // stamp stands, and by others while the table would keep a page read under the state of
    // the check without reading it again (under a table lock or in a transaction begun at
    // that state, or opened exclusively), as the page cache itself trusts its pages.
    std::int32_t CheckedMapCount(std::int32_t PageNo, const TMapSource& Source) const;
    // Offset and size of item ItemNo in Map (Count entries) that passed the check; false
    // when there is none. Raises the damaged-database error when the item leaves the items'
    // area that ends at MapStart.
    bool FindCheckedDataItem(std::int32_t PageNo, const std::uint8_t* Map, std::uint16_t Count, std::int64_t MapStart,
                             std::uint16_t ItemNo, std::int64_t& Offset, std::uint16_t& Size) const;

    TACRDiskTableContext Table;
    const TACRFieldDefs& FieldDefs;
    // Where each field lies on disk and in memory, taken from FieldDefs (checked) when the
    // manager is made: every record read copies field by field by it.
    struct TFieldPlace {
        std::int32_t FieldNo;
        std::int32_t MemoryOffset;
        std::int32_t DiskOffset;
        std::int32_t Size;  // bytes copied: a BLOB field's 6-byte reference
        bool BLOB;
    };
    std::vector<TFieldPlace> FixedFields;    // fixed-size and BLOB fields
    std::vector<std::int32_t> VarcharFields;  // field numbers
    std::vector<std::int32_t> VarcharDiskOffsets;  // their places in the disk record
    std::vector<std::int32_t> OutOfRowFields;  // varchar and BLOB field numbers, in field order
    std::unique_ptr<TACRTablePageMapsManager> PageMapsManager;
    TACRPageManager* PageManager;
    std::int32_t DiskRecordBufferSize = 0;
    std::int32_t MemoryRecordBufferSize = 0;
    std::int32_t NullBitmapSize = 0;
    bool LargeRecords = false;
    std::int32_t RecordsPerPage = 1;
    std::int32_t PageDataSize = 0;
    // A page's size, and where the slots of a row page begin in it.
    std::int32_t StoredPageSize = 0;
    std::int32_t RecordsAt = 0;
    // Stored bytes of the value being read; kept between reads so a walk does not allocate per
    // value. Used under the table object's exclusion, like DiskRecordBuffer.
    std::vector<std::uint8_t> ValueBuffer;
    // A varchar text that fills its field, cut to take its terminator, as it is written; used
    // under the same exclusion.
    std::vector<std::uint8_t> CutText;
    // An update's kept varchar references and the stored text it compares against; used under
    // the same exclusion.
    std::vector<TACRRecordID> KeptValues;
    std::vector<std::uint8_t> StoredRecordBuffer;
    // The record read last, by which session, and the store's change stamp taken before the
    // read: while the stamp stands, the record is still there for that session, so a walk's
    // next step (which asks whether the record it stands on exists) need not look again.
    // Used under the same exclusion.
    TACRRecordID LastRead{-1, 0};
    std::int32_t LastReadSession = 0;
    std::uint64_t LastReadStamp = 0;

    // Value pages whose header and item map passed the checks of a read: where their bytes
    // came from then (CheckedMapCount) and a fingerprint of the map. Bytes known unchanged
    // need no check; a map with the remembered fingerprint (whatever session or image it
    // comes from) needs only the fingerprint, since the map check depends on its bytes alone.
    // A walk reads many values from one page, and a walk in key order meets the value pages
    // again and again. Direct-mapped by page number (32 bytes a slot) and used under the
    // table object's exclusion.
    struct TCheckedItemsMap {
        std::int32_t PageNo = -1;
        std::uint16_t Count = 0;
        bool Stored = false;
        std::uint32_t State = 0;
        std::uint64_t Stamp = 0;
        std::uint64_t Hash = 0;
    };
    static constexpr std::size_t CheckedItemsMapSlots = 2048;
    mutable std::vector<TCheckedItemsMap> CheckedItemsMaps;
    TCheckedItemsMap& CheckedMapSlot(std::int32_t PageNo) const;
    // The value page of each kind (varchar, BLOB) a session filled last, as the write left
    // it: while the session's changed page still shows the stamp it had after that write,
    // nobody else changed it, so the next value of the kind goes there while it has room,
    // without searching the page map or checking the item map again. Used under the table
    // object's exclusion.
    struct TLastFilledPage {
        std::int32_t SessionID = 0;
        std::int32_t PageNo = -1;
        std::uint64_t Stamp = 0;
        std::uint16_t Count = 0;
        std::int64_t ItemBytes = 0;
        std::uint64_t Used[4] = {0, 0, 0, 0};  // item numbers below 256 in use
    };
    TLastFilledPage LastFilled[2];
    // The check's scratch: one bit per item number.
    mutable std::vector<std::uint64_t> ItemNumbersSeen;
    // A value page's item map and an item as a read copies them; kept between reads, used
    // under the same exclusion.
    std::vector<std::uint8_t> ItemMapCopy;
    std::vector<std::uint8_t> ItemCopy;
};
