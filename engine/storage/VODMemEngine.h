// The in-memory engine: tables that live only in this process, all kept by one process-wide
// database object named "MEMORY". A table's records are fixed-size record buffers in one
// growable array of slots with a bitmap of deleted slots; its indexes are B+-trees on the
// table's own memory page manager. A table can be written whole to an "ACS1" stream and read
// back into a new table object (VODMemEngineStream.cpp).
//
// Invariants.
// - A record's ID is (slot, 0). Slots ascend in insertion order and a slot is never given
//   to a second record while the table holds records: a new record goes above the highest
//   slot used since the table was last empty.
// - Bit i of DeletedSlots is set exactly for the dead slots below the high-water slot;
//   FirstSlot and LastSlot are the lowest and highest live slots (both 0 when empty).
// - While NoGaps holds (no record deleted since the manager was made or loaded), the record
//   at position p (from 0) is in slot p.
// - A stored record owns the BLOB value blocks its BLOB fields name (registry handles,
//   marked not modified); they are released when the record is deleted, the table emptied,
//   or the value replaced.
// - Every operation of the table object runs under the table's exclusive Lock. In-memory
//   tables have no table or record locks and no transactions; all sessions have ID 0.
// - Everything a stream hands over is checked before use: sizes, counts, slots and BLOB
//   positions against the bytes the stream holds and against the capacity.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VODBaseEngine.h"
#include "VODBaseEngineDatabase.h"
#include "VODBlobStream.h"
#include "VODConst.h"
#include "VODPage.h"

class TACRMemoryTableData;

// The version written into every table stream and the one the field definitions use.
inline constexpr double VODMemoryTableStreamVersion = 4.9;
// The bytes of a table stream's header.
inline constexpr std::int32_t VODMemoryTableStreamHeaderSize = 43;

// ---- The database object --------------------------------------------------------------

// The process-wide database of in-memory tables. It has no page manager; its name is
// "MEMORY". The database components make the one instance at engine start-up and own it.
class TACRMemoryDatabaseData : public TACRDatabaseData {
public:
    TACRMemoryDatabaseData();
    ~TACRMemoryDatabaseData() override;

    // The session's ID becomes 0, then the base connects it: every session of the in-memory
    // database has ID 0.
    void ConnectSession(TACRDatabaseSession& Session) override;
    // A new TACRMemoryTableData named as the cursor's table, growing by the cursor's
    // MemoryTableAllocBy (VODDefaultMemoryTableAllocBy when not positive); kept by this
    // database from now on.
    TACRDatabaseTable* CreateTableData(TACRCursor& Cursor) override;

    // The last value the object-ID generator gave out (0 before the first).
    std::int64_t GetLastObjectId();
};

// ---- Record storage -------------------------------------------------------------------

// The records of one in-memory table in an array of slots of RecordSize bytes. Failures of
// the record operations are answered false, never raised; only the stream and the
// positioning checks raise. Session arguments are not used.
class TACRMemoryRecordManager : public TACRBaseRecordManager {
public:
    // An empty manager. RecordSize 0 (or less) raises 10011 "Invalid record size = 0";
    // AllocBy below 1 is taken as 1.
    TACRMemoryRecordManager(TACRTableData* TableData, std::int32_t AllocBy, std::int32_t RecordSize);
    ~TACRMemoryRecordManager() override;

    // Frees both arrays: capacity, count and slots 0. NoGaps keeps its value.
    void Empty(std::int32_t SessionID) override;
    // Copies the buffer into the next slot (growing the array by AllocBy when full) and
    // returns its ID (slot, 0). False when memory or the 32-bit slot range runs out.
    bool AddRecord(std::uint8_t* RecordBuffer, TACRRecordID& RecordID, std::int32_t SessionID) override;
    // Replaces a live record. The stored BLOB values the new buffer replaces or nulls are
    // released, and the new buffer's values are marked stored (not modified). False for a
    // slot that holds no record.
    bool UpdateRecord(std::uint8_t* RecordBuffer, const TACRRecordID& RecordID, std::int32_t SessionID) override;
    // Marks the slot deleted (the last record empties the manager). When the deleted record
    // was the highest, RecordID's slot becomes the new highest. False when no live record is
    // there. The record's BLOB values are the caller's to release.
    bool DeleteRecord(TACRRecordID& RecordID, std::int32_t SessionID) override;
    bool IsRecordExists(TACRRecordID& RecordID, std::int32_t SessionID) override;
    // One step in slot order from the first position, the last position or the info's slot;
    // a record found is copied into the info's buffer.
    void GetRecordBuffer(TACRNavigationInfo& NavigationInfo) override;
    // An estimate of the record's 1-based place; -1 outside FirstSlot..LastSlot.
    std::int64_t GetApproximateRecNo(const TACRRecordID& RecordID, std::int32_t SessionID) override;
    // Capacity, NoGaps, FirstSlot, LastSlot and the bitmap (codes 10449-10453 / 10444-10448).
    // Loading checks every item against the stream and the others before it allocates, and
    // leaves the manager empty on a refusal; RecordCount is rebuilt by AddLoadedRecord.
    void LoadFromStream(vcl::TStream& Stream) override;
    void SaveToStream(vcl::TStream& Stream) override;
    // Places the next loaded record into the next live slot after Slot (-1 before the first)
    // by the loaded bitmap. Running past the capacity raises 10454 / 10847, and past the
    // loaded record count (RecordCountToLoad) 10847.
    void AddLoadedRecord(const std::uint8_t* RecordBuffer, std::int32_t& Slot) override;

    // LastSlot + 1.
    std::int32_t GetBitmapSize() const;
    // The slot of the live record at 0-based Position, or -1.
    std::int32_t FindRecord(std::int64_t Position) const;
    // The 1-based position of the record in Slot, or -1.
    std::int64_t GetTablePositionByRecordID(std::int32_t Slot) const;
    // Positioning primitives of GetRecordBuffer (grrOK, grrBOF, grrEOF, grrError).
    TACRGetRecordResult GetRecordFromFirstPosition(TACRGetRecordMode Mode, std::int32_t& Slot) const;
    TACRGetRecordResult GetRecordFromLastPosition(TACRGetRecordMode Mode, std::int32_t& Slot) const;
    TACRGetRecordResult GetRecordFromAnyPosition(TACRGetRecordMode Mode, std::int32_t& Slot) const;
    // Sets the capacity to NewCapacity slots (0 frees both arrays).
    void SetRecordCount(std::int32_t NewCapacity);
    // Releases the stored BLOB values that NewBuffer replaces or nulls and marks NewBuffer's
    // values stored.
    void RewriteBLOBValues(std::uint8_t* NewBuffer, std::uint8_t* StoredBuffer);

    // Whether the slot is below the capacity and not marked deleted.
    bool IsSlotLive(std::int32_t Slot) const;
    // The stored record of a slot below the allocated slots; no copy.
    const std::uint8_t* SlotRecord(std::int32_t Slot) const;

    TACRTableData* TableData = nullptr;
    std::int32_t RecordSize = 0;
    std::int32_t Capacity = 0;
    std::int32_t AllocBy = VODDefaultMemoryTableAllocBy;
    std::int32_t FirstSlot = 0;
    std::int32_t LastSlot = 0;
    // The highest slot used since the manager was last empty; the next record goes above it.
    std::int32_t HighestUsedSlot = -1;
    // 255 until the first record is deleted, 0 afterwards (as stored).
    std::uint8_t NoGaps = 255;
    // Records the loader still expects; AddLoadedRecord refuses more.
    std::int64_t RecordCountToLoad = 0;
    // For every byte value, how many of its bits are clear (live slots among eight).
    std::uint8_t LiveBitCount[256];

private:
    void SetSlotBit(std::int32_t Slot, bool Deleted);
    // Makes room for slot records up to Slots (never beyond Capacity).
    void ReserveSlots(std::int32_t Slots);
    bool IsNoGaps() const { return NoGaps != 0; }

    // Capacity x RecordSize bytes as the capacity grows; only the slots up to the highest
    // used are materialised after a load.
    std::vector<std::uint8_t> Records;
    // ceil(Capacity / 8) bytes.
    std::vector<std::uint8_t> DeletedSlots;
};

// ---- The table object -----------------------------------------------------------------

class TACRMemoryTableData : public TACRTableData {
public:
    // An empty table object of Database with its own memory page manager.
    TACRMemoryTableData(TACRMemoryDatabaseData* Database, std::int32_t AllocBy);
    // Empties the table, frees its sequences and indexes, leaves the database and frees the
    // page manager.
    ~TACRMemoryTableData() override;

    // 0: the table's own memory page manager.
    TACRPageManager* GetPageManager() override;
    // 2: a new record manager for the current record size, replacing any old one.
    void CreateRecordManager(std::int32_t SessionID) override;
    // 3: a new index manager over copies of IndexDefs with new object IDs.
    void CreateIndexManager(TACRIndexDefs* IndexDefs) override;
    // 7: checks the definitions (no fields: 10025), builds the managers and opens the
    // cursor's view. Nothing is stored anywhere else.
    void CreateTable(TACRCursor& Cursor, TACRFieldDefs& FieldDefs, TACRIndexDefs& IndexDefs,
                     TACRConstraintDefs& ConstraintDefs) override;
    // 8: the base checks, drops the indexes and, unless cursors stay open with
    // IgnoreOpenCursors, destroys this object (which leaves the database). The object must
    // not be used after a call that destroyed it.
    void DeleteTable(TACRBaseSession* Session, bool IgnoreForeignKeys, bool IgnoreOpenCursors) override;
    // 9: refused with 11494 while foreign keys with delete actions refer to the table; else
    // the base checks and index emptying, then every record and BLOB value is released.
    void EmptyTable(TACRCursor* Cursor) override;
    // 10: a name another in-memory table has raises 11491; else the base rename.
    void RenameTable(TACRCursor* Cursor, const std::string& NewName) override;
    // 12: the base under Lock, then the session's page changes are applied.
    void DeleteConstraint(TACRCursor& Cursor, const std::string& Name, bool IgnoreReferences,
                          bool KeepPartner) override;
    // 14, 15: the "ACS1" stream (VODMemEngineStream.cpp).
    void LoadTableFromStream(TACRCursor& Cursor, vcl::TStream& Stream) override;
    void SaveTableToStream(vcl::TStream& Stream, TACRCompressionAlgorithm CompressionAlgorithm,
                           std::uint8_t CompressionLevel, std::int32_t BlockSize, bool IgnoreOpenCursors) override;
    // 16, 17: the base under the cursor-list lock; opening takes the cursor's table name.
    void OpenTable(TACRCursor& Cursor) override;
    void CloseTable(TACRCursor& Cursor) override;
    // 19-23: the base operations under Lock; AddIndex and DeleteIndex also under the
    // cursor-list lock, AddIndex then applies the session's changes.
    void AddIndex(TACRIndexDef& IndexDef, TACRCursor* Cursor) override;
    void DeleteIndex(std::int32_t IndexID, TACRCursor* Cursor) override;
    void EmptyIndex(std::int32_t IndexID, std::int32_t SessionID) override;
    void DeleteAllIndexes(TACRCursor* Cursor) override;
    void EmptyAllIndexes(std::int32_t SessionID) override;
    // 25, 26: the slot number as the bitmap record number and back (low 32 bits).
    std::int64_t GetBitmapRecNoByRecordID(const TACRRecordID& RecordID) override;
    TACRRecordID GetRecordIDByBitmapRecNo(std::int64_t RecNo) override;
    // 27, 28, 30: the base operations under Lock (FindRecord without it when TableLocked).
    bool FindRecord(TACRCursor& Cursor, TACRExpression* Expression, TACRScanSearchCondition* Condition,
                    bool FromBeginning, bool Forward, TACRRecordID& FoundRecordID, TACRRecordBitmap* Bitmap,
                    bool TableLocked, bool AnyRecord) override;
    bool IsRecordExists(TACRCursor& Cursor) override;
    TACRGetRecordResult GetRecordBuffer(TACRCursor& Cursor, TACRGetRecordMode GetRecordMode) override;
    // 29: by slot number only.
    int CompareRecordID(const TACRRecordID& A, const TACRRecordID& B) override;
    // 34, 35: the base operations under Lock.
    void CheckConstraints(TACRCursor* Cursor, std::int32_t SessionID, const std::uint8_t* NewRecord,
                          const std::uint8_t* OldRecord, bool IsInsert, const TACRRecordID& RecordID,
                          bool SkipForeignKeys) override;
    void ApplyDefaultValuesToRecordBuffer(TACRCursor& Cursor, std::uint8_t* RecordBuffer, bool FillAutoinc) override;
    // 36: stores the cursor's record (its BLOB values become the stored record's) and puts it
    // into the indexes. No record manager raises 10010, no record buffer 10018.
    void InsertRecord(TACRCursor& Cursor) override;
    // 37: deletes the cursor's record from the indexes and the storage, then releases its
    // BLOB values; the cursor moves to the neighbour record. No record manager: 10013.
    void DeleteRecord(TACRCursor& Cursor) override;
    // 38: replaces the cursor's record in the indexes and the storage. No record manager
    // raises 10014, no record buffer 10017.
    void UpdateRecord(TACRCursor& Cursor) override;
    // 41, 42: the bulk changes under Lock, emptying the whole table at once when every record
    // is visible and no delete action refers to it.
    void DeleteVisibleRecords(TACRCursor& Cursor) override;
    void UpdateVisibleRecords(TACRCursor& Cursor, vcl::TStrings& FieldNames, const std::vector<TACRVariant*>& Values,
                              bool SkipForeignKeys) override;
    // 46-48: positions from the record manager (no record manager: 10074, 10033, 10009).
    void InternalSetRecNo(TACRCursor& Cursor, std::int64_t RecNo) override;
    std::int64_t InternalGetRecNo(TACRCursor& Cursor) override;
    std::int64_t InternalGetRecordCount() override;
    // 49, 50: the autoinc sequences under Lock (a field number beyond the fields: 30335,
    // 10575).
    std::int64_t LastAutoincValue(std::int32_t FieldNo, TACRBaseSession* Session) override;
    void SetLastAutoincValue(std::int64_t Value, std::int32_t FieldNo, TACRCursor* Cursor) override;
    // 51, 52: the read-lock counter under its own lock.
    void LockTableForRead(std::int32_t SessionID) override;
    void UnlockTableForRead(std::int32_t SessionID) override;

    // 58-60, the slots this class adds: the inherited GetRecordCount, SetRecNo and GetRecNo
    // under Lock. C++ cannot give a new slot the inherited name and signature, so they carry
    // the prefix; a call through TACRTableData's slots 43-45 still runs unlocked.
    virtual std::int64_t LockedGetRecordCount(TACRCursor& Cursor, bool TableLocked);
    virtual void LockedSetRecNo(TACRCursor& Cursor, std::int64_t RecNo);
    virtual std::int64_t LockedGetRecNo(TACRCursor& Cursor);

    // Releases every record and its BLOB values, then applies the system session's page
    // changes.
    void InternalEmptyTable();

    // ---- The "ACS1" stream (VODMemEngineStream.cpp) ----
    // The 43-byte header, the name and the object-ID value. An empty name or one longer than
    // 255 characters is refused before anything is written.
    void SaveTableHeader(vcl::TStream& Stream, const TACRBLOBDescriptor& Descriptor);
    // Reads and checks the header (signature 10161, version 10162/10443/10454/10455), takes
    // the name and raises the database's object-ID generator to the stored value.
    void LoadTableHeader(vcl::TStream& Stream, TACRBLOBDescriptor& Descriptor);
    void SaveRecordManager(vcl::TStream& Stream);
    void LoadRecordManager(vcl::TStream& Stream);
    // One record entry: the record buffer with each BLOB field's absolute item position,
    // then the BLOB items.
    void SaveRecordToStream(const std::uint8_t* RecordBuffer, vcl::TStream& Stream);
    // The reverse; on a failure no BLOB block of this record stays registered.
    void LoadRecordFromStream(std::uint8_t* RecordBuffer, vcl::TStream& Stream);

    std::int64_t RecordCountToLoad = 0;
    std::int32_t AllocBy = VODDefaultMemoryTableAllocBy;
    std::unique_ptr<TACRMemoryPageManager> PageManager;
    TACRMemoryDatabaseData* MemoryDatabase = nullptr;

private:
    TACRMemoryRecordManager& Records() const;
    // Releases every stored BLOB value of RecordBuffer and marks those fields null.
    void ReleaseStoredBLOBValues(std::uint8_t* RecordBuffer);
    // Marks every non-null BLOB value of RecordBuffer modified or not.
    void MarkBLOBValues(std::uint8_t* RecordBuffer, bool Modified);
    // Applies the session's page changes when the table has indexes (or always).
    void ApplyIndexChanges(std::int32_t SessionID, bool Always = false);
    bool HasIndexes() const;
    bool HasDeleteActions() const;
};

// The table name of the "ACS1" stream at the stream's position, or empty when the header
// or the name cannot be read. The position is restored in every case; signature and
// version are not checked.
std::string VODGetSavedTableNameFromStream(vcl::TStream& Stream);
