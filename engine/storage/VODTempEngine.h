// The temporary engine: the tables that hold query results and every table opened under the
// reserved database name "TEMP". One process-wide database object owns them; each table
// keeps its records in a record manager that fills a memory block first and appends the
// rest to a private spill file, its index pages in a temporary page manager, and its BLOB
// values in one append-only BLOB file.
//
// Invariants.
// - Temporary tables are append-only: a record is identified by its record number, its
//   0-based place in insertion order, and the 6-byte record ID holds the low 48 bits of that
//   number. Record n lives in the memory block when n < MaxMemoryRecords, else in the spill
//   file at (n - MaxMemoryRecords) x record size; the last appended record may still wait in
//   the write buffer. Every number below the record count is in exactly one of those places.
// - MaxMemoryRecords never exceeds VODTempMaxMemoryRecordBytes of records nor 32 bits,
//   whatever the machine's free memory.
// - The spill file is a TACRTempFileStream: made with mkstemp (mode 0600), used only through
//   its descriptor, removed when the stream dies, encrypted with a random key while an
//   encrypted database is in use. It never has a name anyone reopens.
// - The BLOB file is only ever appended to: writing a value again adds an entry and the
//   record points at the new one. A BLOB field's place holds the entry's offset in its low
//   6 bytes and the not-modified marker behind them, so the shared record-buffer code never
//   mistakes it for an in-memory value.
// - Every size, count and offset read back from a stream, the spill file or the BLOB file is
//   checked before it is used; a bad one raises EACRException and nothing is allocated for it.
// - A table takes a name no other table of the database has (by name CRC), and deletes itself
//   when its last cursor closes it, unless that cursor keeps it.
//
// No locks of their own: one temporary table is used by one thread (its query) at a time;
// only CreateTableData takes the database object's lock, because every session shares it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VODBaseEngine.h"
#include "VODBaseEngineBlobs.h"
#include "VODBlobStream.h"
#include "VODPage.h"
#include "VODTempStreams.h"

// What a temporary table hands to its record manager.
inline constexpr std::int32_t VODTempWriteBufferCapacity = 10;
inline constexpr std::int32_t VODTempMemoryBlockIncrement = 1000;
// The most record bytes one temporary table keeps in memory.
inline constexpr std::int64_t VODTempMaxMemoryRecordBytes = 256LL * 1024 * 1024;
// The prefix of the names drawn for new temporary tables.
inline constexpr char VODTemporaryTableNamePrefix[] = "TEMPORARY_TABLE_";

// The records a temporary record manager keeps in memory at most: a tenth of FreeMemory in
// records, never above VODTempMaxMemoryRecordBytes of records nor INT32_MAX; Limit >= 0
// lowers it further (tests force the spill file that way). RecordSize must be positive.
std::int32_t VODTempMaxMemoryRecords(std::int32_t RecordSize, std::int64_t FreeMemory, std::int64_t Limit);

// Record number <-> record ID: the ID holds the low 48 bits, little-endian.
TACRRecordID VODTempRecordIDOf(std::int64_t RecordNo);
std::int64_t VODTempRecordNoOf(const TACRRecordID& RecordID);

// ---- Records ----------------------------------------------------------------------------

class TACRTemporaryRecordManager : public TACRBaseRecordManager {
public:
    // RecordSize 0 raises 10124. WriteBufferCapacity 0 counts as 1. MaxMemoryRecords from the
    // free memory now (VODTempMaxMemoryRecords with MemoryRecordLimit). No memory block and
    // no spill file yet; a write buffer of WriteBufferCapacity records, allocated when the
    // first record goes to the spill file.
    TACRTemporaryRecordManager(std::int32_t RecordSize, std::int32_t WriteBufferCapacity,
                               std::int32_t MemoryBlockIncrement, std::int64_t MemoryRecordLimit = -1);
    // Empties (removing the spill file) and frees the write buffer.
    ~TACRTemporaryRecordManager() override;

    // Forgets every record: the memory block is wiped (while an encrypted database is in use)
    // and freed, the spill file removed.
    void Empty(std::int32_t SessionID) override;
    // Appends a copy of RecordBuffer (RecordSize bytes) and returns its number as RecordID.
    // Any failure answers false and leaves the record count as it was.
    bool AddRecord(std::uint8_t* RecordBuffer, TACRRecordID& RecordID, std::int32_t SessionID) override;
    // AddRecord that raises the failure instead (10125 and the spill file's errors).
    void AppendRecord(const std::uint8_t* RecordBuffer, TACRRecordID& RecordID);
    // Takes back the record just appended (in memory, waiting in the write buffer, or at the
    // end of the spill file when a read wrote it out): an insert whose index work failed
    // leaves nothing behind.
    void RemoveLastRecord();
    // Copies record RecordNo into Buffer. False for a number outside the table; a failure of
    // the memory copy raises 10127, of the spill file 10129 / 10130.
    bool ReadRecord(std::uint8_t* Buffer, std::int64_t RecordNo);
    // Puts record Order[i] at number i when every record is in memory: a new block of the
    // same capacity, filled in that order, replaces the old one (wiped like a freed block).
    // Order must hold each record number once (a wrong count 10126, a number outside the
    // table 10127, the records unchanged). False, changing nothing, when records live in the
    // spill file.
    bool ReorderInMemory(const std::vector<std::int64_t>& Order);
    // Writes the records waiting in the write buffer to their place in the spill file (more
    // waiting than the capacity 10126, a position not taken 10128, a short write 10125).
    void SaveTempPage();
    bool IsRecordExists(TACRRecordID& RecordID, std::int32_t SessionID) override;
    // One step in record-number order (see the navigation rules in the .cpp).
    void GetRecordBuffer(TACRNavigationInfo& NavigationInfo) override;
    // Record number + 1, or -1 when the number is not below the record count.
    std::int64_t GetApproximateRecNo(const TACRRecordID& RecordID, std::int32_t SessionID) override;
    // The record manager stream (waiting records are written out first; the spill file is
    // copied whole). The stream ends after what was written / read.
    void SaveToStream(vcl::TStream& Stream) override;
    // Reads that stream into this manager, which must be empty and of the same record size;
    // every header value is checked against the others, the cap and the bytes left before
    // anything is allocated (the load code of the item that does not fit).
    void LoadFromStream(vcl::TStream& Stream) override;

    // Navigation from before the first / after the last / from record n.
    TACRGetRecordResult GetRecordFromFirstPosition(TACRGetRecordMode Mode, std::int64_t& RecordNo);
    TACRGetRecordResult GetRecordFromLastPosition(TACRGetRecordMode Mode, std::int64_t& RecordNo);
    TACRGetRecordResult GetRecordFromAnyPosition(TACRGetRecordMode Mode, std::int64_t& RecordNo);

    std::int32_t GetRecordSize() const { return RecordSize; }
    std::int32_t GetMaxMemoryRecords() const { return MaxMemoryRecords; }
    std::int32_t GetMemoryRecordCount() const { return MemoryRecordCount; }
    std::int32_t GetMemoryBlockCapacity() const { return MemoryBlockCapacity; }
    std::int32_t GetWriteBufferRecordCount() const { return WriteBufferRecordCount; }
    // The spill file, or none while every record is in memory.
    TACRTempFileStream* GetSpillFile() const { return SpillFile.get(); }

private:
    void FreeMemoryBlock();
    std::int64_t SpillOffset(std::int64_t RecordNo) const { return (RecordNo - MaxMemoryRecords) * RecordSize; }

    std::int32_t RecordSize;
    std::int32_t WriteBufferCapacity;
    std::int32_t WriteBufferSize;
    std::int32_t MemoryRecordCount = 0;
    std::uint8_t* MemoryBlock = nullptr;
    std::int32_t MemoryBlockCapacity = 0;
    std::uint8_t* WriteBuffer = nullptr;
    std::int32_t WriteBufferRecordCount = 0;
    std::unique_ptr<TACRTempFileStream> SpillFile;
    std::int32_t MaxMemoryRecords = 0;
    std::int32_t MemoryBlockIncrement;
};

// ---- The table data object --------------------------------------------------------------

class TACRTemporaryTableData : public TACRTableData {
public:
    // Not a memory table, a temporary one; an empty temporary page manager; no BLOB file.
    TACRTemporaryTableData(TACRDatabaseData* DatabaseData, std::int32_t WriteBufferCapacity,
                           std::int32_t MemoryBlockIncrement);
    // Empties the table (records, spill file, BLOB file), drops its indexes, frees the
    // managers and then the page manager. Never raises.
    ~TACRTemporaryTableData() override;

    // 0: the table's own temporary page manager.
    TACRPageManager* GetPageManager() override;
    // 2: a new TACRTemporaryRecordManager for the table's record size.
    void CreateRecordManager(std::int32_t SessionID) override;
    // 5, 6: nothing; a temporary table is used by one thread.
    void Lock(bool Exclusive) override;
    void Unlock() override;
    // 7: no fields 10132; definition checks; a foreign key 11426; then the managers, the
    // cursor's buffers and the BLOB file. Nothing is made before a refusal.
    void CreateTable(TACRCursor& Cursor, TACRFieldDefs& FieldDefs, TACRIndexDefs& IndexDefs,
                     TACRConstraintDefs& ConstraintDefs) override;
    // 8: the shared checks, drops every index, then frees this object (unless
    // IgnoreOpenCursors and cursors still have it open). The caller must not touch the
    // object after a freeing call.
    void DeleteTable(TACRBaseSession* Session, bool IgnoreForeignKeys, bool IgnoreOpenCursors) override;
    // 9: no BLOB file afterwards, no records, empty indexes (busy: 10072).
    void EmptyTable(TACRCursor* Cursor) override;
    // 14: loads a saved temporary table under a fresh name (set into the cursor too).
    void LoadTableFromStream(TACRCursor& Cursor, vcl::TStream& Stream) override;
    // 15: field, index and record manager streams, the BLOB file size and bytes; the stream
    // ends at its end. The compression arguments are not used.
    void SaveTableToStream(vcl::TStream& Stream, TACRCompressionAlgorithm CompressionAlgorithm,
                           std::uint8_t CompressionLevel, std::int32_t BlockSize, bool IgnoreOpenCursors) override;
    // 16: takes the cursor's table name, then the shared OpenTable.
    void OpenTable(TACRCursor& Cursor) override;
    // 17: the shared CloseTable; the last cursor frees the table unless it keeps it. The
    // caller must not touch the object afterwards unless it was kept or still open.
    void CloseTable(TACRCursor& Cursor) override;
    // 19: the shared AddIndex, then the page changes applied for the cursor's session; a
    // failure drops the session's page changes and passes the error on.
    void AddIndex(TACRIndexDef& IndexDef, TACRCursor* Cursor) override;
    // 25, 26: a record's bitmap number is its record number.
    std::int64_t GetBitmapRecNoByRecordID(const TACRRecordID& RecordID) override;
    TACRRecordID GetRecordIDByBitmapRecNo(std::int64_t RecNo) override;
    // 29: by record number.
    int CompareRecordID(const TACRRecordID& A, const TACRRecordID& B) override;
    // 31: a TACRLocalBLOBStream on BLOB field FieldNo of the cursor's current record (no
    // BLOB file 10140; an entry that cannot be reached 10141, read 10142). Owned by the
    // caller.
    TACRStream* InternalCreateBlobStream(TACRCursor& Cursor, bool ForWriting, std::int32_t FieldNo,
                                         TACRBLOBOpenMode OpenMode) override;
    // 32: appends the value of a modified TACRLocalBLOBStream to the BLOB file and points
    // the field at it (no BLOB file or another kind of stream 10144, a short write 10145); an
    // empty value makes the field null.
    void WriteBLOBFieldToRecordBuffer(TACRCursor& Cursor, std::int32_t FieldNo, TACRStream& Stream) override;
    // 33: nothing: a temporary record holds no value of its own, only a BLOB file offset.
    void ClearBLOBFieldInRecordBuffer(std::uint8_t*& RecordBuffer, std::int32_t FieldNo) override;
    // 36: appends the cursor's record (no record manager 10134, no record buffer 10135),
    // inserts it into every index, makes it the cursor's current record and, while the
    // cursor's bitmap is active, shows it there. A failure of the append or of the indexes
    // raises and leaves no record behind.
    void InsertRecord(TACRCursor& Cursor) override;
    // 37, 38, 41: records of a temporary table are never changed or deleted: 11301.
    void DeleteRecord(TACRCursor& Cursor) override;
    void UpdateRecord(TACRCursor& Cursor) override;
    void DeleteVisibleRecords(TACRCursor& Cursor) override;
    // 46: current record := RecNo - 1 (RecNo <= 1: record 0); no record manager 10136.
    void InternalSetRecNo(TACRCursor& Cursor, std::int64_t RecNo) override;
    // 47: current record number + 1; no record manager 10137.
    std::int64_t InternalGetRecNo(TACRCursor& Cursor) override;
    // 48: the record count; no record manager 10133.
    std::int64_t InternalGetRecordCount() override;

    // Puts the records into the order of an index defined as `Order` (not one of the
    // table's): the order the table's B+-tree would give over the same columns, equal keys
    // keeping their insertion order. Every record gets a new number, so a table with indexes
    // (whose entries name the old numbers) refuses with 11301; a column naming no field raises
    // 20043. On failure the records stay as they were. Cursors must move to a record again.
    void SortRecords(const TACRIndexDef& Order);

    // A new, empty BLOB file when the table has BLOB fields (any old one is freed).
    void CreateBLOBFile();
    void DeleteBLOBFile();

    TACRTemporaryRecordManager* TemporaryRecords() const {
        return static_cast<TACRTemporaryRecordManager*>(RecordManager.get());
    }

    std::unique_ptr<TACRTemporaryStream> BLOBFile;
    const std::int32_t WriteBufferCapacity;
    const std::int32_t MemoryBlockIncrement;
    // Owned; freed in the destructor's guarded step (its destructor may raise).
    TACRTemporaryPageManager* PageManager;
    // Handed to new record managers: -1 keeps the limit the free memory gives.
    std::int64_t MemoryRecordLimit = -1;

private:
    void ApplyPageChanges(std::int32_t SessionID);
    const TACRFieldDef& BLOBFieldDef(std::int32_t FieldNo, std::int32_t NativeError) const;
    void ReplacePageManager();
};

// ---- The database object ----------------------------------------------------------------

class TACRTemporaryDatabaseData : public TACRDatabaseData {
public:
    // The one "TEMP" database object of the process; the engine's start-up makes it.
    TACRTemporaryDatabaseData();

    // 6: a new temporary table with a name no table here has (by name CRC), which also
    // becomes the cursor's table name; the table joins this object's list.
    TACRDatabaseTable* CreateTableData(TACRCursor& Cursor) override;

protected:
    // The next candidate name: GetTemporaryName(VODTemporaryTableNamePrefix).
    virtual std::string NextCandidateName();
};
