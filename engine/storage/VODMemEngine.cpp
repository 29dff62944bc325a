// The in-memory database object, the slot array of in-memory records and the table object's
// structure operations. Record changes are in VODMemEngineRecords.cpp, the table stream in
// VODMemEngineStream.cpp. See VODMemEngine.h.
#include "VODMemEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>

#include "VODBaseEngineRecordBuffer.h"
#include "VODConst.h"
#include "VODBaseEngineScopes.h"
#include "VODExcept.h"

namespace {

bool IsBlobType(TACRBaseFieldType Type) { return Type == bftBlob || Type == bftClob || Type == bftWideClob; }

// The fallback of -2 stands for no session; it is the same number the table passes when it empties
// or destroys itself without a cursor.
std::int32_t SessionOf(const TACRCursor* Cursor) {
    return Cursor != nullptr && Cursor->Session != nullptr ? Cursor->Session->SessionId : -2;
}

// Holds the cursor-list lock for one scope.
class TCursorListLock {
public:
    // The lock is taken here and released by the destructor, so an exception thrown in the guarded
    // scope still releases it. The table must outlive the guard, which keeps only a reference.
    explicit TCursorListLock(TACRTableData& Table) : table_(Table) { table_.LockCursorList(); }
    ~TCursorListLock() { table_.UnlockCursorList(); }
    TCursorListLock(const TCursorListLock&) = delete;
    TCursorListLock& operator=(const TCursorListLock&) = delete;

private:
    TACRTableData& table_;
};

}  // namespace

// ---- The database object --------------------------------------------------------------

TACRMemoryDatabaseData::TACRMemoryDatabaseData() { DatabaseFileName = "MEMORY"; }

TACRMemoryDatabaseData::~TACRMemoryDatabaseData() {
    // The tables die here, while this object is still whole: their destructors reach back
    // into the database.
    DeleteAllTables();
}

// The session number is set before the base call, so the base class already sees 0 when it
// registers the session.
void TACRMemoryDatabaseData::ConnectSession(TACRDatabaseSession& Session) {
    Session.SessionId = 0;
    TACRDatabaseData::ConnectSession(Session);
}

// An AllocBy of zero or less on the cursor selects the default growth step. The table is named
// before it is added to the database, and if either step throws it is deleted here, so the caller
// gets a complete table or an exception.
TACRDatabaseTable* TACRMemoryDatabaseData::CreateTableData(TACRCursor& Cursor) {
    const std::int32_t allocBy = Cursor.MemoryTableAllocBy > 0 ? Cursor.MemoryTableAllocBy : VODDefaultMemoryTableAllocBy;
    auto* table = new TACRMemoryTableData(this, allocBy);
    try {
        table->SetTableName(Cursor.TableName);
        AddTableData(table);
    } catch (...) {
        delete table;
        throw;
    }
    return table;
}

std::int64_t TACRMemoryDatabaseData::GetLastObjectId() {
    // The sequence value is read under the database lock so that it cannot change halfway through
    // the read.
    TACRDatabaseDataLock lock(*this, false);
    return ObjectIdSequence.CurrentValue;
}

// ---- Record storage -------------------------------------------------------------------

TACRMemoryRecordManager::TACRMemoryRecordManager(TACRTableData* TableData, std::int32_t AllocBy,
                                                 std::int32_t RecordSize)
    : TableData(TableData), RecordSize(RecordSize), AllocBy(std::max(AllocBy, 1)) {
    // The record size must be positive: it is the stride of every slot offset, and LoadFromStream
    // divides by it.
    if (RecordSize <= 0) throw EACRException(10011, ErrorLInvalidRecordSize0);
    RecordLock.SetOwner(this);
    // LiveBitCount is indexed by a whole bitmap byte and gives its number of clear bits, a clear
    // bit being a slot not marked deleted. For 0x05 the entry is 6. The position searches use it
    // to step over eight slots at a time.
    for (int v = 0; v < 256; ++v) {
        int zeros = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (((v >> bit) & 1) == 0) ++zeros;
        LiveBitCount[v] = static_cast<std::uint8_t>(zeros);
    }
}

TACRMemoryRecordManager::~TACRMemoryRecordManager() { Empty(-1); }

// Returns to the state without slots; the argument is ignored. Swapping with temporary vectors
// gives the memory back, which clear() would not do. NoGaps and RecordCountToLoad keep their
// values, which LoadFromStream relies on because it calls this before it reads the expected count.
void TACRMemoryRecordManager::Empty(std::int32_t) {
    std::vector<std::uint8_t>().swap(Records);
    std::vector<std::uint8_t>().swap(DeletedSlots);
    Capacity = 0;
    RecordCount = 0;
    FirstSlot = 0;
    LastSlot = 0;
    // The value -1 puts the next record at slot 0.
    HighestUsedSlot = -1;
}

// Each bitmap byte covers eight slots, lowest bit first: slot 13 is bit 5 of byte 1, mask 0x20.
// The bitmap must already reach the slot, as no bounds are checked here.
void TACRMemoryRecordManager::SetSlotBit(std::int32_t Slot, bool Deleted) {
    std::uint8_t& byte = DeletedSlots[static_cast<std::size_t>(Slot / 8)];
    const auto mask = static_cast<std::uint8_t>(1u << (Slot % 8));
    byte = static_cast<std::uint8_t>(Deleted ? byte | mask : byte & ~mask);
}

// A clear bit alone does not prove a record, because bits of slots not yet used are clear too; the
// range from FirstSlot to LastSlot decides first. The RecordCount test is needed because an empty
// manager has both ends at 0 and may have no bitmap to read.
bool TACRMemoryRecordManager::IsSlotLive(std::int32_t Slot) const {
    if (RecordCount == 0 || Slot < FirstSlot || Slot > LastSlot || Slot >= Capacity) return false;
    return ((DeletedSlots[static_cast<std::size_t>(Slot / 8)] >> (Slot % 8)) & 1) == 0;
}

// The slot must already be backed by Records, which can be shorter than Capacity. The pointer goes
// stale when Records is resized, so it must not be kept across an AddRecord.
const std::uint8_t* TACRMemoryRecordManager::SlotRecord(std::int32_t Slot) const {
    return Records.data() + static_cast<std::size_t>(Slot) * static_cast<std::size_t>(RecordSize);
}

// Grows the record bytes up to the given slot count, capped by Capacity, and never shrinks them.
// Capacity and the bitmap can therefore run ahead of the memory actually held for records.
void TACRMemoryRecordManager::ReserveSlots(std::int32_t Slots) {
    const std::size_t bytes = static_cast<std::size_t>(std::min(Slots, Capacity)) * static_cast<std::size_t>(RecordSize);
    if (Records.size() < bytes) Records.resize(bytes);
}

// Sets the capacity, not the number of live records. The bitmap is rounded up to whole bytes, so
// 10 slots take 2 bytes, and added bytes read as not deleted. Records is only cut here;
// ReserveSlots does the growing.
void TACRMemoryRecordManager::SetRecordCount(std::int32_t NewCapacity) {
    if (NewCapacity <= 0) {
        std::vector<std::uint8_t>().swap(Records);
        std::vector<std::uint8_t>().swap(DeletedSlots);
        Capacity = 0;
        return;
    }
    DeletedSlots.resize((static_cast<std::size_t>(NewCapacity) + 7) / 8);
    const std::size_t bytes = static_cast<std::size_t>(NewCapacity) * static_cast<std::size_t>(RecordSize);
    if (Records.size() > bytes) Records.resize(bytes);
    Capacity = NewCapacity;
}

// Appends after the highest slot ever used and does not refill gaps, so existing record ids keep
// their order. With AllocBy 100, the first record goes to slot 0, raises Capacity from 0 to 100
// and sizes the bitmap to 13 bytes; the record for slot 100 raises it to 200. One step is enough
// because HighestUsedSlot stays below Capacity.
bool TACRMemoryRecordManager::AddRecord(std::uint8_t* RecordBuffer, TACRRecordID& RecordID, std::int32_t) {
    if (RecordBuffer == nullptr) return false;
    const std::int64_t slot = RecordCount == 0 ? 0 : static_cast<std::int64_t>(HighestUsedSlot) + 1;
    // The top slot number is kept one below the 32-bit maximum so that LastSlot + 1, as in
    // GetBitmapSize, still fits.
    if (slot > INT32_MAX - 1) return false;
    try {
        if (slot >= Capacity) {
            const std::int64_t grown = static_cast<std::int64_t>(Capacity) + AllocBy;
            if (grown > INT32_MAX) return false;
            const auto newCapacity = static_cast<std::int32_t>(grown);
            DeletedSlots.resize((static_cast<std::size_t>(newCapacity) + 7) / 8);
            // Capacity is raised only after the bitmap has grown, so a failed allocation there
            // cannot leave slots without bits. If the record bytes then fail to grow, the larger
            // Capacity stays and a later call only has to reserve the bytes.
            Capacity = newCapacity;
        }
        // Slots are materialised AllocBy at a time: the whole new capacity when the array
        // grows, and no more than that after a load whose capacity came from a stream.
        ReserveSlots(static_cast<std::int32_t>(std::min<std::int64_t>(Capacity, slot + AllocBy)));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const auto s = static_cast<std::int32_t>(slot);
    std::memcpy(Records.data() + static_cast<std::size_t>(s) * static_cast<std::size_t>(RecordSize), RecordBuffer,
                static_cast<std::size_t>(RecordSize));
    // The bit may still be set from a loaded bitmap, whose bits above the last slot are taken over
    // as they were, so it is cleared explicitly.
    SetSlotBit(s, false);
    if (RecordCount == 0) {
        FirstSlot = s;
        LastSlot = s;
    } else {
        FirstSlot = std::min(FirstSlot, s);
        LastSlot = std::max(LastSlot, s);
    }
    ++RecordCount;
    HighestUsedSlot = s;
    // A record id here is the slot number in PageNo; PageItemNo is always 0 for in-memory records.
    RecordID = {s, 0};
    return true;
}

// Overwrites the record in place, so its id stays the same. The BLOB fields are settled first
// because that step needs the old stored bytes, which the copy below destroys.
bool TACRMemoryRecordManager::UpdateRecord(std::uint8_t* RecordBuffer, const TACRRecordID& RecordID, std::int32_t) {
    const std::int32_t slot = RecordID.PageNo;
    if (RecordBuffer == nullptr || !IsSlotLive(slot)) return false;
    std::uint8_t* stored = Records.data() + static_cast<std::size_t>(slot) * static_cast<std::size_t>(RecordSize);
    try {
        RewriteBLOBValues(RecordBuffer, stored);
    } catch (const EACRException&) {
        return false;
    }
    std::memcpy(stored, RecordBuffer, static_cast<std::size_t>(RecordSize));
    return true;
}

// Decides for each BLOB field what happens to the stored value before the record is overwritten. A
// stored null has nothing to clear. A new value that is null or flagged modified replaces the
// stored one, which is cleared. Otherwise the field is unchanged and both buffers keep the same
// value, so it must not be cleared.
void TACRMemoryRecordManager::RewriteBLOBValues(std::uint8_t* NewBuffer, std::uint8_t* StoredBuffer) {
    if (TableData == nullptr || !TableData->HasBLOBFields || !TableData->FieldManager) return;
    const TACRFieldDefs& fields = TableData->FieldManager->FieldDefs;
    for (std::int32_t i = 0; i < fields.GetCount(); ++i) {
        const TACRFieldDef& def = *fields.GetDef(i);
        if (!IsBlobType(def.BaseFieldType)) continue;
        if (CheckNullFlag(i, StoredBuffer)) {
            // The modified flag is reset in the new buffer because that buffer is about to become
            // the stored record, where the flag has no meaning.
            SetBLOBModified(false, NewBuffer, def);
            continue;
        }
        if (CheckNullFlag(i, NewBuffer) || IsBLOBModified(NewBuffer, def)) {
            TableData->ClearBLOBFieldInRecordBuffer(StoredBuffer, i);
            SetBLOBModified(false, NewBuffer, def);
        }
    }
}

// Marks the slot deleted and pulls FirstSlot or LastSlot inward if the record was at an end. The
// bytes stay in place and BLOB values are not touched here. HighestUsedSlot is not lowered: with
// slots 0, 1 and 2 in use, deleting 2 makes LastSlot 1, yet the next record goes to slot 3.
bool TACRMemoryRecordManager::DeleteRecord(TACRRecordID& RecordID, std::int32_t) {
    RecordID.PageItemNo = 0;
    const std::int32_t slot = RecordID.PageNo;
    if (!IsSlotLive(slot)) return false;
    --RecordCount;
    if (RecordCount > 0) {
        SetSlotBit(slot, true);
        if (slot == FirstSlot) {
            // At least one record is left, so the walk can stop at LastSlot without testing it: if
            // no slot in between is live, LastSlot must be.
            std::int32_t next = slot + 1;
            while (next < LastSlot && !IsSlotLive(next)) ++next;
            FirstSlot = next;
        }
        if (slot == LastSlot) {
            std::int32_t prior = slot - 1;
            while (prior > FirstSlot && !IsSlotLive(prior)) --prior;
            LastSlot = prior;
            // After the last record is deleted, the caller's id moves to the new last record
            // instead of staying on a dead slot. For other deletions the id keeps the deleted
            // slot.
            RecordID.PageNo = LastSlot;
        }
    } else {
        // With the last record gone the storage is released and numbering starts again at slot 0.
        Empty(-1);
    }
    // From here on a slot number no longer equals a position, so the position searches must count
    // bits.
    NoGaps = 0;
    return true;
}

bool TACRMemoryRecordManager::IsRecordExists(TACRRecordID& RecordID, std::int32_t) {
    return IsSlotLive(RecordID.PageNo);
}

TACRGetRecordResult TACRMemoryRecordManager::GetRecordFromFirstPosition(TACRGetRecordMode Mode,
                                                                        std::int32_t& Slot) const {
    // From before the first record only a step forward finds one. The caller has checked that
    // records exist, so FirstSlot is live.
    if (Mode == grmNext) {
        Slot = FirstSlot;
        return grrOK;
    }
    return Mode == grmPrior ? grrBOF : grrError;
}

TACRGetRecordResult TACRMemoryRecordManager::GetRecordFromLastPosition(TACRGetRecordMode Mode,
                                                                       std::int32_t& Slot) const {
    if (Mode == grmPrior) {
        Slot = LastSlot;
        return grrOK;
    }
    return Mode == grmNext ? grrEOF : grrError;
}

// Steps from the given slot, which need not be live itself, so a cursor on a deleted record can
// still move to its neighbours. The slot is changed only when a record is found.
TACRGetRecordResult TACRMemoryRecordManager::GetRecordFromAnyPosition(TACRGetRecordMode Mode,
                                                                      std::int32_t& Slot) const {
    switch (Mode) {
        case grmCurrent:
            return IsSlotLive(Slot) ? grrOK : grrError;
        case grmNext: {
            // This test also keeps the addition below from overflowing for very large slot
            // numbers.
            if (Slot >= Capacity - 1) return grrEOF;
            // Nothing lives below FirstSlot or above LastSlot: the walk stays between them.
            for (std::int32_t s = std::max(Slot, FirstSlot - 1) + 1; s <= LastSlot; ++s)
                if (IsSlotLive(s)) {
                    Slot = s;
                    return grrOK;
                }
            return grrEOF;
        }
        case grmPrior: {
            if (Slot < 1) return grrBOF;
            // The start is clamped to just above LastSlot: with LastSlot 9 and Slot 50 the walk
            // begins at 9 rather than passing over 40 slots that hold nothing.
            for (std::int32_t s = std::min(Slot, LastSlot + 1) - 1; s >= FirstSlot; --s)
                if (IsSlotLive(s)) {
                    Slot = s;
                    return grrOK;
                }
            return grrBOF;
        }
    }
    return grrError;
}

// The outcome is returned in GetRecordResult, with the record copied out and the id set only on
// grrOK. An empty table answers grrEOF for every mode, including grmPrior and grmCurrent.
void TACRMemoryRecordManager::GetRecordBuffer(TACRNavigationInfo& NavigationInfo) {
    NavigationInfo.RecordID.PageItemNo = 0;
    if (RecordCount == 0) {
        NavigationInfo.GetRecordResult = grrEOF;
        return;
    }
    std::int32_t slot = NavigationInfo.RecordID.PageNo;
    TACRGetRecordResult result;
    if (NavigationInfo.FromFirst) {
        result = GetRecordFromFirstPosition(NavigationInfo.GetRecordMode, slot);
        // The flag falls only once a record is found. A backward step from before the first record
        // gives grrBOF and leaves the position there, so a following forward step still returns
        // the first record.
        if (result == grrOK) NavigationInfo.FromFirst = false;
    } else if (NavigationInfo.FromLast) {
        result = GetRecordFromLastPosition(NavigationInfo.GetRecordMode, slot);
        if (result == grrOK) NavigationInfo.FromLast = false;
    } else {
        result = GetRecordFromAnyPosition(NavigationInfo.GetRecordMode, slot);
    }
    if (result == grrOK) {
        if (NavigationInfo.RecordBuffer == nullptr) throw EACRException(10019, ErrorLErrorRetreivingRecord);
        NavigationInfo.RecordID.PageNo = slot;
        std::memcpy(NavigationInfo.RecordBuffer, SlotRecord(slot), static_cast<std::size_t>(RecordSize));
    }
    NavigationInfo.GetRecordResult = result;
}

std::int64_t TACRMemoryRecordManager::GetApproximateRecNo(const TACRRecordID& RecordID, std::int32_t) {
    const std::int32_t slot = RecordID.PageNo;
    if (RecordCount == 0 || slot < FirstSlot || slot > LastSlot) return -1;
    if (RecordCount == 1) return 1;
    const long double estimate = static_cast<long double>(slot - FirstSlot) / static_cast<long double>(RecordCount) *
                                 static_cast<long double>(LastSlot - FirstSlot);
    return static_cast<std::int64_t>(std::nearbyint(estimate)) + 1;
}

// The bitmap needs a bit for each slot from 0 to LastSlot, gaps included. LastSlot rests at 0 when
// there are no records, so the result is then 1.
std::int32_t TACRMemoryRecordManager::GetBitmapSize() const { return LastSlot + 1; }

// Turns a zero-based position among the live records into a slot, or -1 if out of range. With
// slots 0 to 9 and 1 and 2 deleted, position 6 passes the first byte, which holds 6 live slots,
// and matches bit 0 of the second, giving slot 8.
std::int32_t TACRMemoryRecordManager::FindRecord(std::int64_t Position) const {
    if (Position < 0 || Position >= RecordCount) return -1;
    // Without gaps the live slots run from 0 upward, so position and slot are the same number.
    if (IsNoGaps()) return static_cast<std::int32_t>(Position);
    std::int64_t counted = 0;
    const std::int32_t lastByte = LastSlot / 8;
    for (std::int32_t byteNo = 0; byteNo <= lastByte; ++byteNo) {
        const std::int32_t first = byteNo * 8;
        if (first >= Capacity) throw EACRException(10457, ErrorLInvalidBitNoNumberOfBits, {first, Capacity});
        std::uint8_t byte = DeletedSlots[static_cast<std::size_t>(byteNo)];
        // Slots above LastSlot hold no record whatever their bits say.
        if (byteNo == lastByte && LastSlot % 8 != 7) byte = static_cast<std::uint8_t>(byte | (0xFFu << (LastSlot % 8 + 1)));
        // The wanted record lies in this byte if its live slots carry the count past Position;
        // only then are single bits examined.
        if (counted + LiveBitCount[byte] > Position) {
            for (int bit = 0; bit < 8; ++bit) {
                if ((byte >> bit) & 1) continue;
                if (counted == Position) return first + bit;
                ++counted;
            }
        }
        counted += LiveBitCount[byte];
    }
    return -1;
}

// The inverse of FindRecord, except that the result counts from 1. With slots 1 and 2 deleted,
// slot 8 gives 6 from the first byte plus 1 for itself, so 7, and FindRecord(6) leads back to slot
// 8. A deleted slot gets the position of the live record before it.
std::int64_t TACRMemoryRecordManager::GetTablePositionByRecordID(std::int32_t Slot) const {
    if (Slot < 0 || Slot >= Capacity) return -1;
    if (IsNoGaps()) return static_cast<std::int64_t>(Slot) + 1;
    std::int64_t position = 0;
    const std::int32_t byteNo = Slot / 8;
    // The count starts at slot 0, not FirstSlot, so it is right only while every slot below
    // FirstSlot is marked deleted. DeleteRecord and LoadFromStream both keep that rule.
    for (std::int32_t b = 0; b < byteNo; ++b) position += LiveBitCount[DeletedSlots[static_cast<std::size_t>(b)]];
    const std::uint8_t byte = DeletedSlots[static_cast<std::size_t>(byteNo)];
    for (int bit = 0; bit <= Slot % 8; ++bit)
        if (((byte >> bit) & 1) == 0) ++position;
    return position;
}

// Writes a 13-byte header of capacity, gap flag, first slot and last slot, then the bitmap. Record
// contents are not written here. LoadFromStream reads the same fields in the same order, so the
// two must change together.
void TACRMemoryRecordManager::SaveToStream(vcl::TStream& Stream) {
    SaveDataToStream(&Capacity, 4, Stream, 10444);
    SaveDataToStream(&NoGaps, 1, Stream, 10445);
    SaveDataToStream(&FirstSlot, 4, Stream, 10446);
    SaveDataToStream(&LastSlot, 4, Stream, 10447);
    if (Capacity > 0)
        SaveDataToStream(DeletedSlots.data(), static_cast<std::int32_t>(DeletedSlots.size()), Stream, 10448);
}

// Restores the slot layout but no records: RecordCount stays 0 and AddLoadedRecord then fills the
// live slots one by one. RecordCountToLoad must be set beforehand, as the checks compare against
// it. Values are read into locals and checked before they are stored, so a refused stream leaves
// the manager empty.
void TACRMemoryRecordManager::LoadFromStream(vcl::TStream& Stream) {
    Empty(-1);
    std::int32_t capacity = 0;
    std::uint8_t noGaps = 0;
    std::int32_t first = 0;
    std::int32_t last = 0;
    LoadDataFromStream(&capacity, 4, Stream, 10449);
    // Computed in 64 bits so that adding 7 to a capacity near the 32-bit maximum cannot overflow.
    // A capacity of 20 gives 3 bytes.
    const std::int64_t bitmapBytes = (static_cast<std::int64_t>(capacity) + 7) / 8;
    // The bitmap follows the next nine bytes: a capacity whose bitmap the stream cannot
    // hold is refused before anything is allocated for it.
    if (capacity < 0 || bitmapBytes > VODStreamBytesLeft(Stream) - 9)
        throw EACRException(10449, ErrorLInvalidCountMaxCount,
                            {capacity, std::max<std::int64_t>(0, (VODStreamBytesLeft(Stream) - 9) * 8)});
    LoadDataFromStream(&noGaps, 1, Stream, 10450);
    LoadDataFromStream(&first, 4, Stream, 10451);
    LoadDataFromStream(&last, 4, Stream, 10452);
    std::vector<std::uint8_t> bitmap(static_cast<std::size_t>(bitmapBytes));
    if (bitmapBytes > 0) LoadDataFromStream(bitmap.data(), static_cast<std::int32_t>(bitmapBytes), Stream, 10453);

    // The loaded state must describe exactly the records that follow: slots inside the
    // capacity, the first and last slot live, as many live slots between them as records
    // expected, and room in the stream for each of their buffers.
    const auto bitSet = [&](std::int32_t slot) { return ((bitmap[static_cast<std::size_t>(slot / 8)] >> (slot % 8)) & 1) != 0; };
    if (RecordCountToLoad > 0) {
        if (first < 0 || last < first || last >= capacity)
            throw EACRException(10452, ErrorLInvalidRecordNo, {first < 0 || last < first ? first : last});
        if (bitSet(first) || bitSet(last))
            throw EACRException(10453, ErrorLInvalidRecordNo, {bitSet(first) ? first : last});
        std::int64_t live = 0;
        for (std::int32_t slot = first; slot <= last; ++slot)
            if (!bitSet(slot)) ++live;
        if (live != RecordCountToLoad) throw EACRException(10453, ErrorLInvalidRecordCountLimit, {live, RecordCountToLoad});
        // The flag makes the searches treat slot and position as equal, so it is accepted only if
        // the records fill slots 0 to last without a hole.
        if (noGaps != 0 && (first != 0 || live != static_cast<std::int64_t>(last) + 1))
            throw EACRException(10450, ErrorLInvalidRecordNo, {first});
        // The stream's remaining length is divided by the record size instead of multiplying the
        // count, which rules out overflow.
        if (live > VODStreamBytesLeft(Stream) / RecordSize)
            throw EACRException(10453, ErrorLInvalidRecordCountLimit, {live, VODStreamBytesLeft(Stream) / RecordSize});
    }
    // Nothing lives below the first slot: a bitmap that leaves such slots unmarked would
    // shift every position, so they are marked deleted as a sound save has them.
    if (RecordCountToLoad > 0)
        for (std::int32_t slot = 0; slot < first; ++slot)
            bitmap[static_cast<std::size_t>(slot / 8)] |= static_cast<std::uint8_t>(1u << (slot % 8));
    SetRecordCount(capacity);
    // The loaded bitmap has the same byte count as the one SetRecordCount has just sized, so it
    // can replace it whole.
    if (capacity > 0) DeletedSlots = std::move(bitmap);
    NoGaps = noGaps;
    if (RecordCountToLoad > 0) {
        FirstSlot = first;
        LastSlot = last;
        // New records added after the load continue directly after the last loaded slot.
        HighestUsedSlot = last;
        // Only the slots up to the last record get memory, so a large capacity from the stream
        // costs no more than its bitmap.
        ReserveSlots(last + 1);
    }
}

// Places one record into the next live slot of the loaded bitmap. Slot carries the walk between
// calls: the caller passes a negative value for the first record and then hands back what it
// received.
void TACRMemoryRecordManager::AddLoadedRecord(const std::uint8_t* RecordBuffer, std::int32_t& Slot) {
    if (RecordCount >= RecordCountToLoad) throw EACRException(10847, ErrorLInvalidRecordNo, {Capacity});
    // Nothing lives below FirstSlot: the walk starts there (a sound bitmap marks every slot
    // below it deleted anyway).
    std::int32_t slot = Slot < 0 ? FirstSlot : Slot + 1;
    // The bits are tested directly because IsSlotLive answers false for everything while
    // RecordCount is still 0.
    if (!IsNoGaps()) {
        const auto bytes = static_cast<std::int32_t>(DeletedSlots.size());
        while (true) {
            if (slot / 8 >= bytes) throw EACRException(10454, ErrorLInvalidRecordNo, {slot / 8});
            if (((DeletedSlots[static_cast<std::size_t>(slot / 8)] >> (slot % 8)) & 1) == 0) break;
            ++slot;
        }
    }
    if (slot >= Capacity || slot > LastSlot) throw EACRException(10847, ErrorLInvalidRecordNo, {Capacity});
    std::memcpy(Records.data() + static_cast<std::size_t>(slot) * static_cast<std::size_t>(RecordSize), RecordBuffer,
                static_cast<std::size_t>(RecordSize));
    ++RecordCount;
    Slot = slot;
}

// ---- The table object: life cycle and structure --------------------------------------

TACRMemoryTableData::TACRMemoryTableData(TACRMemoryDatabaseData* Database, std::int32_t AllocBy)
    : TACRTableData(Database),
      AllocBy(AllocBy > 0 ? AllocBy : VODDefaultMemoryTableAllocBy),
      PageManager(std::make_unique<TACRMemoryPageManager>()),
      MemoryDatabase(Database) {
    IsMemoryTable = true;
    IsTemporaryTable = false;
}

// The order matters. Records and their BLOB values go first, while all the managers still exist,
// then sequences, indexes and finally the pages that indexes live on. Each step that may throw has
// its own handler, since an exception leaving a destructor would end the program and a shared
// handler would skip the later steps.
TACRMemoryTableData::~TACRMemoryTableData() {
    try {
        InternalEmptyTable();
    } catch (...) {
        // A table being destroyed frees what it can; the rest goes with the object.
    }
    delete SequenceManager;
    SequenceManager = nullptr;
    try {
        if (IndexManager) IndexManager->DropAllIndexes(-2);
    } catch (...) {
        // The pages go with the page manager below in any case.
    }
    // Open indexes live on the page manager's pages: they go first.
    IndexManager.reset();
    // The page manager is taken out of its unique_ptr because its destructor may throw. Deleted by
    // hand, it throws into the handler below; inside the smart pointer's noexcept destructor the
    // same exception would terminate the program.
    TACRMemoryPageManager* pages = PageManager.release();
    try {
        pages->ApplyChanges(-2);
    } catch (...) {
        // Nothing is stored beyond this object.
    }
    try {
        delete pages;
    } catch (...) {
        // Its own refusal (pages still allocated) is reported by the page manager's tests;
        // the memory is freed either way.
    }
}

// The cast holds because CreateRecordManager creates exactly this type. RecordManager must not be
// null, so callers test it first.
TACRMemoryRecordManager& TACRMemoryTableData::Records() const {
    return static_cast<TACRMemoryRecordManager&>(*RecordManager);
}

bool TACRMemoryTableData::HasIndexes() const { return IndexManager && IndexManager->IndexDefs.GetCount() > 0; }

bool TACRMemoryTableData::HasDeleteActions() const {
    return ConstraintManager && ConstraintManager->ConstraintDefs.GetForeignKeysActionsDeleteExists();
}

// By default changes are applied only if the table has indexes. Always forces it for callers that
// may just have removed the last index, where HasIndexes is already false but page changes are
// still pending.
void TACRMemoryTableData::ApplyIndexChanges(std::int32_t SessionID, bool Always) {
    if (PageManager && (Always || HasIndexes())) PageManager->ApplyChanges(SessionID);
}

TACRPageManager* TACRMemoryTableData::GetPageManager() { return PageManager.get(); }

void TACRMemoryTableData::CreateRecordManager(std::int32_t) {
    RecordManager = std::make_unique<TACRMemoryRecordManager>(this, AllocBy, GetRecordBufferSize());
}

void TACRMemoryTableData::CreateIndexManager(TACRIndexDefs* IndexDefs) { TACRTableData::CreateIndexManager(IndexDefs); }

// The field, index and constraint definitions are checked before any manager is created, so a bad
// one is refused early. Foreign keys are handled only once the managers exist. The record manager
// comes after the field manager because it fixes its record size at construction.
void TACRMemoryTableData::CreateTable(TACRCursor& Cursor, TACRFieldDefs& FieldDefs, TACRIndexDefs& IndexDefs,
                                      TACRConstraintDefs& ConstraintDefs) {
    if (FieldDefs.GetCount() == 0) throw EACRException(10025, ErrorLErrorCreatingTableNoFields);
    SetTableName(Cursor.TableName);
    CheckFieldDefinitions(FieldDefs);
    CheckIndexDefinitions(IndexDefs);
    CheckConstraintDefinitions(ConstraintDefs);
    CreateSequenceManager();
    CreateFieldManager(FieldDefs);
    CreateIndexManager(&IndexDefs);
    CreateConstraintManager(ConstraintDefs);
    BuildSequences();
    if (ConstraintDefs.HasForeignKeys) CheckForeignKeyDefinitionsAndCreateForeignKeyActions(Cursor);
    CreateRecordManager(SessionOf(&Cursor));
    InitCursor(Cursor);
}

// May destroy the object, so the caller must not use the table afterwards. Only when open cursors
// are ignored and the table is still busy does the object stay alive.
void TACRMemoryTableData::DeleteTable(TACRBaseSession* Session, bool IgnoreForeignKeys, bool IgnoreOpenCursors) {
    TACRTableData::DeleteTable(Session, IgnoreForeignKeys, IgnoreOpenCursors);
    const std::int32_t session = Session != nullptr ? Session->SessionId : -2;
    if (HasIndexes()) {
        IndexManager->DropAllIndexes(session);
        ApplyIndexChanges(session, true);
    }
    if (!IgnoreOpenCursors || !IsBusy()) delete this;
}

// Emptying drops all records at once without visiting them as single deletions, so foreign key
// delete actions would not run; a table that has such actions is therefore refused before anything
// changes.
void TACRMemoryTableData::EmptyTable(TACRCursor* Cursor) {
    if (HasDeleteActions()) throw EACRException(11494, ErrorLCannotEmptyTableForeign, {TableName});
    TACRTableData::EmptyTable(Cursor);
    InternalEmptyTable();
    if (Cursor != nullptr) ApplyIndexChanges(SessionOf(Cursor), true);
}

void TACRMemoryTableData::InternalEmptyTable() {
    if (RecordManager) {
        TACRMemoryRecordManager& records = Records();
        // The slots are walked only if BLOB fields exist, since other field values live entirely
        // in the record bytes and vanish with them.
        if (HasBLOBFields && records.RecordCount > 0) {
            std::vector<std::uint8_t> scratch(static_cast<std::size_t>(records.RecordSize));
            for (std::int32_t slot = records.FirstSlot; slot <= records.LastSlot; ++slot) {
                if (!records.IsSlotLive(slot)) continue;
                // The values are cleared through a copy because SlotRecord gives read-only access;
                // the stored bytes are dropped right after the loop.
                std::memcpy(scratch.data(), records.SlotRecord(slot), scratch.size());
                ReleaseStoredBLOBValues(scratch);
            }
        }
        records.Empty(-2);
    }
    ApplyIndexChanges(-2, true);
}

void TACRMemoryTableData::ReleaseStoredBLOBValues(std::vector<std::uint8_t>& Record) {
    std::uint8_t* buffer = Record.data();
    ClearBLOBFieldsInRecordBuffer(buffer);
}

void TACRMemoryTableData::RenameTable(TACRCursor* Cursor, const std::string& NewName) {
    // The name is checked before the base class changes anything. A table without a database has
    // no other names to clash with.
    if (DatabaseData != nullptr && DatabaseData->TableExists(NewName))
        throw EACRException(11491, ErrorLCannotRenameTableToTable, {TableName, NewName});
    TACRTableData::RenameTable(Cursor, NewName);
}

void TACRMemoryTableData::DeleteConstraint(TACRCursor& Cursor, const std::string& Name, bool IgnoreReferences,
                                           bool KeepPartner) {
    TACRTableObjectLock lock(*this);
    TACRTableData::DeleteConstraint(Cursor, Name, IgnoreReferences, KeepPartner);
    ApplyIndexChanges(SessionOf(&Cursor), true);
}

void TACRMemoryTableData::OpenTable(TACRCursor& Cursor) {
    // The cursor list stays locked for the whole open, so other threads that take this lock cannot
    // see it half changed.
    TCursorListLock lock(*this);
    SetTableName(Cursor.TableName);
    TACRTableData::OpenTable(Cursor);
}

void TACRMemoryTableData::CloseTable(TACRCursor& Cursor) {
    TCursorListLock lock(*this);
    TACRTableData::CloseTable(Cursor);
}

// ---- Indexes ----------------------------------------------------------------------------

void TACRMemoryTableData::AddIndex(TACRIndexDef& IndexDef, TACRCursor* Cursor) {
    // The table lock is taken before the cursor-list lock, here and in DeleteIndex. Keeping one
    // order prevents two threads from each holding the lock the other waits for.
    TACRTableObjectLock lock(*this);
    TCursorListLock cursors(*this);
    TACRTableData::AddIndex(IndexDef, Cursor);
    ApplyIndexChanges(SessionOf(Cursor), true);
}

void TACRMemoryTableData::DeleteIndex(std::int32_t IndexID, TACRCursor* Cursor) {
    TACRTableObjectLock lock(*this);
    TCursorListLock cursors(*this);
    TACRTableData::DeleteIndex(IndexID, Cursor);
}

void TACRMemoryTableData::EmptyIndex(std::int32_t IndexID, std::int32_t SessionID) {
    TACRTableObjectLock lock(*this);
    TACRTableData::EmptyIndex(IndexID, SessionID);
}

void TACRMemoryTableData::DeleteAllIndexes(TACRCursor* Cursor) {
    TACRTableObjectLock lock(*this);
    TACRTableData::DeleteAllIndexes(Cursor);
}

void TACRMemoryTableData::EmptyAllIndexes(std::int32_t SessionID) {
    TACRTableObjectLock lock(*this);
    TACRTableData::EmptyAllIndexes(SessionID);
}

// ---- Record IDs and positions -----------------------------------------------------------

std::int64_t TACRMemoryTableData::GetBitmapRecNoByRecordID(const TACRRecordID& RecordID) { return RecordID.PageNo; }

// Keeps the low 32 bits, so the result undoes GetBitmapRecNoByRecordID for negative slots too: -1
// comes back as PageNo -1.
TACRRecordID TACRMemoryTableData::GetRecordIDByBitmapRecNo(std::int64_t RecNo) {
    return {static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(RecNo))), 0};
}

// Only the slot is compared, as PageItemNo is 0 in the ids made for in-memory records. Slot order
// is also insertion order, because new records go after the highest used slot.
int TACRMemoryTableData::CompareRecordID(const TACRRecordID& A, const TACRRecordID& B) {
    if (A.PageNo == B.PageNo) return 0;
    return A.PageNo > B.PageNo ? 1 : -1;
}

void TACRMemoryTableData::InternalSetRecNo(TACRCursor& Cursor, std::int64_t RecNo) {
    if (!RecordManager) throw EACRException(10074, ErrorLNilPointerOccured);
    // RecNo counts from 1 and FindRecord from 0. A number outside the table gives -1 and leaves
    // the cursor where it was.
    const std::int32_t slot = Records().FindRecord(RecNo - 1);
    if (slot != -1) Cursor.CurrentRecordId = {slot, 0};
}

std::int64_t TACRMemoryTableData::InternalGetRecNo(TACRCursor& Cursor) {
    if (!RecordManager) throw EACRException(10033, ErrorLNilPointerOccured);
    return Records().GetTablePositionByRecordID(Cursor.CurrentRecordId.PageNo);
}

std::int64_t TACRMemoryTableData::InternalGetRecordCount() {
    if (!RecordManager) throw EACRException(10009, ErrorLNilPointerOccured);
    return RecordManager->GetRecordCount();
}

// ---- Locked wrappers ------------------------------------------------------------------

bool TACRMemoryTableData::FindRecord(TACRCursor& Cursor, TACRExpression* Expression,
                                     TACRScanSearchCondition* Condition, bool FromBeginning, bool Forward,
                                     TACRRecordID& FoundRecordID, TACRRecordBitmap* Bitmap, bool TableLocked,
                                     bool AnyRecord) {
    // A caller that says it already holds the table lock goes straight to the base class;
    // otherwise the lock covers the whole search, so records cannot shift under the scan.
    if (TableLocked)
        return TACRTableData::FindRecord(Cursor, Expression, Condition, FromBeginning, Forward, FoundRecordID, Bitmap,
                                         TableLocked, AnyRecord);
    TACRTableObjectLock lock(*this);
    return TACRTableData::FindRecord(Cursor, Expression, Condition, FromBeginning, Forward, FoundRecordID, Bitmap,
                                     TableLocked, AnyRecord);
}

bool TACRMemoryTableData::IsRecordExists(TACRCursor& Cursor) {
    TACRTableObjectLock lock(*this);
    return TACRTableData::IsRecordExists(Cursor);
}

TACRGetRecordResult TACRMemoryTableData::GetRecordBuffer(TACRCursor& Cursor, TACRGetRecordMode GetRecordMode) {
    TACRTableObjectLock lock(*this);
    return TACRTableData::GetRecordBuffer(Cursor, GetRecordMode);
}

void TACRMemoryTableData::CheckConstraints(TACRCursor* Cursor, std::int32_t SessionID, const std::uint8_t* NewRecord,
                                           const std::uint8_t* OldRecord, bool IsInsert, const TACRRecordID& RecordID,
                                           bool SkipForeignKeys) {
    TACRTableObjectLock lock(*this);
    TACRTableData::CheckConstraints(Cursor, SessionID, NewRecord, OldRecord, IsInsert, RecordID, SkipForeignKeys);
}

void TACRMemoryTableData::ApplyDefaultValuesToRecordBuffer(TACRCursor& Cursor, std::uint8_t* RecordBuffer,
                                                           bool FillAutoinc) {
    TACRTableObjectLock lock(*this);
    TACRTableData::ApplyDefaultValuesToRecordBuffer(Cursor, RecordBuffer, FillAutoinc);
}

std::int64_t TACRMemoryTableData::LockedGetRecordCount(TACRCursor& Cursor, bool TableLocked) {
    // The lock is taken whatever TableLocked says; the flag is only passed on to the base class.
    TACRTableObjectLock lock(*this);
    return TACRTableData::GetRecordCount(Cursor, TableLocked);
}

void TACRMemoryTableData::LockedSetRecNo(TACRCursor& Cursor, std::int64_t RecNo) {
    TACRTableObjectLock lock(*this);
    TACRTableData::SetRecNo(Cursor, RecNo);
}

std::int64_t TACRMemoryTableData::LockedGetRecNo(TACRCursor& Cursor) {
    TACRTableObjectLock lock(*this);
    return TACRTableData::GetRecNo(Cursor);
}

// ---- Autoinc values and read locks -------------------------------------------------------

std::int64_t TACRMemoryTableData::LastAutoincValue(std::int32_t FieldNo, TACRBaseSession* Session) {
    // The lock covers the checks as well as the read, so the field definitions cannot be swapped
    // between finding the field and using its sequence.
    TACRTableObjectLock lock(*this);
    if (!FieldManager || FieldNo < 0 || FieldNo >= FieldManager->FieldDefs.GetCount())
        throw EACRException(30335, ErrorLFieldNumberNotFound, {FieldNo});
    if (Session == nullptr) throw EACRException(11631, ErrorLNilPointerOccured);
    return SequenceManager->GetLastVal(*Session, FieldManager->FieldDefs.GetDef(FieldNo)->AutoincSequenceObjectId);
}

void TACRMemoryTableData::SetLastAutoincValue(std::int64_t Value, std::int32_t FieldNo, TACRCursor*) {
    TACRTableObjectLock lock(*this);
    if (!FieldManager || FieldNo < 0 || FieldNo >= FieldManager->FieldDefs.GetCount())
        throw EACRException(10575, ErrorLFieldNumberNotFound, {FieldNo});
    TACRSequenceDef* sequence =
        SequenceManager->GetSequenceDef(FieldManager->FieldDefs.GetDef(FieldNo)->AutoincSequenceObjectId);
    // The value is written straight into the sequence definition shared by all users of the table,
    // not kept per session or cursor.
    sequence->CurrentValue = Value;
}

void TACRMemoryTableData::LockTableForRead(std::int32_t SessionID) {
    // This lock guards only the bookkeeping of read locks and is released as soon as the base call
    // returns; the table's read lock itself lasts until UnlockTableForRead.
    LockLockForReadVariables();
    TACRTableData::LockTableForRead(SessionID);
    UnlockLockForReadVariables();
}

void TACRMemoryTableData::UnlockTableForRead(std::int32_t SessionID) {
    LockLockForReadVariables();
    TACRTableData::UnlockTableForRead(SessionID);
    UnlockLockForReadVariables();
}
