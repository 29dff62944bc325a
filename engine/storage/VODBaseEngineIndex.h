// The abstract index of a table: what the table object and its index manager call to keep an
// index in step with the table's records, to walk the table in key order, to find records by
// key and key range, to number records and to estimate the size of a range. The B+-tree index
// (ACRBTree.h) is its only implementation.
//
// An index does not know the table object itself. It reaches the table through
// TACRIndexContext, which the table's index manager implements: the page manager its tree
// lives on, the table's field definitions, record reads through the record manager, the page
// synchronisation test and a second cursor over the table when an index is built over
// existing records. The set of records visible to one cursor reaches it through
// TACRVisibleRecords, which the cursor's record bitmap implements.
//
// Ownership: an index owns its copy of the definition (IndexDef); the context, cursors,
// bitmaps and record buffers handed in stay the caller's. Positions and search states made by
// CreateIndexPosition / CreateSearchInfo belong to the caller until the matching Free call.
#pragma once

#include <cstdint>
#include <memory>

#include "Classes.h"
#include "VODCursor.h"
#include "VODMetadata.h"
#include "VODScanConditions.h"
#include "VODTypes.h"

class TACRPageManager;

// What one navigation step delivered.
enum TACRGetRecordResult : std::uint8_t { grrOK = 0, grrBOF = 1, grrEOF = 2, grrError = 3 };

// One navigation request handed to a record manager's or an index's GetRecordBuffer.
struct TACRNavigationInfo {
    std::int32_t SessionID = -1;
    TACRGetRecordMode GetRecordMode = grmNext;
    // The index to walk; -1 walks storage order.
    std::int32_t IndexID = -1;
    // In: the current record; out: the record read.
    TACRRecordID RecordID{-1, 0};
    // The buffer the record is read into (the caller's).
    std::uint8_t* RecordBuffer = nullptr;
    // Start before the first record / after the last one; cleared once the walk moved.
    bool FromFirst = false;
    bool FromLast = false;
    TACRGetRecordResult GetRecordResult = grrError;
};

// The records one cursor may see: an ordered set of record IDs, used for counting and for
// DISTINCT only while it is active.
class TACRVisibleRecords {
public:
    virtual ~TACRVisibleRecords() = default;
    virtual bool IsActive() const = 0;
    virtual bool IsRecordVisible(const TACRRecordID& RecordID) const = 0;
    // Removes a visible record from the set.
    virtual void HideRecord(const TACRRecordID& RecordID) = 0;
};

// What an index needs of the table that owns it; implemented by the table's index manager.
class TACRIndexContext {
public:
    virtual ~TACRIndexContext() = default;
    // The page manager the index's tree lives on.
    virtual TACRPageManager& GetIndexPageManager() = 0;
    // The table's field definitions; null when the table has none (yet).
    virtual TACRFieldDefs* GetTableFieldDefs() = 0;
    // Reads the record Info.RecordID into Info.RecordBuffer through the record manager
    // (Info.GetRecordMode is grmCurrent for the call) and sets Info.GetRecordResult.
    virtual void ReadRecord(TACRNavigationInfo& Info) = 0;
    // A hint at the records a walk reads next (see the record manager's); base: nothing.
    virtual void PrefetchRecordsAhead(const TACRRecordID* /*Ahead*/, std::int32_t /*Count*/, std::int32_t /*Stride*/) {}
    // Whether a cached page read under PageState must be checked against the storage again.
    virtual bool IsSynchronizationRequired(std::uint32_t PageState) = 0;
    // A new cursor of the local engine on the same session and table as Cursor, standing
    // before the first record. Owned by the caller, who gives it a record buffer.
    virtual std::unique_ptr<TACRCursor> OpenTableCursor(TACRCursor& Cursor) = 0;
    // Not 0 while the session holds a table lock that keeps every other writer off the
    // table (a write intent, a write or an exclusive lock); the value moves on whenever any
    // such lock is given back. Equal values on two calls mean nobody else can have changed
    // the table's pages in between. 0 here: the table offers no such promise.
    virtual std::uint64_t GetWriteLockToken(std::int32_t) { return 0; }
};

class TACRIndex : public vcl::TObject {
public:
    TACRIndex() = default;
    explicit TACRIndex(TACRIndexContext* Context) : IndexManager(Context) {}
    ~TACRIndex() override = default;
    TACRIndex(const TACRIndex&) = delete;
    TACRIndex& operator=(const TACRIndex&) = delete;

    // Forgets the session's cached key paths; -1 forgets those of all sessions.
    virtual void ClearIndexCache(std::int32_t SessionID) = 0;
    // Takes a copy of the definition (the base); an implementation then builds the index for
    // the table's existing records, read through a second cursor like Cursor.
    virtual void CreateIndex(TACRCursor& Cursor, TACRIndexDef& NewIndexDef);
    // Frees every page of the index; nothing when it has no tree.
    virtual void DropIndex(std::int32_t SessionID) = 0;
    // Takes a copy of the definition (the base); an implementation then prepares its keys.
    virtual void OpenIndex(const TACRIndexDef& NewIndexDef);
    // One navigation step in key order; reads the record and reports the result in Info.
    virtual void GetRecordBuffer(std::int32_t SessionID, TACRNavigationInfo& Info) = 0;
    // Whether the session's next step from RecordID starts from a position the index kept from
    // its last step, so it needs neither the record's key nor a search. False by default: the
    // caller then hands over the record as stored.
    virtual bool IsPositionCached(std::int32_t /*SessionID*/, const TACRRecordID& /*RecordID*/) const {
        return false;
    }
    // A new empty position, owned by the caller until FreeIndexPosition.
    virtual void* CreateIndexPosition() = 0;
    virtual void FreeIndexPosition(void*& Position) = 0;
    // Finds the entry of exactly this record (key built from RecordBuffer); false when absent.
    virtual bool GetIndexPosition(std::int32_t SessionID, const TACRRecordID& RecordID,
                                  const std::uint8_t* RecordBuffer, void* Position) = 0;
    // Order of two positions in key order: negative, 0 or positive.
    virtual std::int32_t CompareRecordPositionsInIndex(void* Position1, void* Position2) = 0;
    // The 1-based number of the record in key order, counting only visible records when
    // Bitmap is given and active; -1 when the record is not in the index.
    virtual std::int64_t GetRecNoByRecordID(std::int32_t SessionID, const TACRRecordID& RecordID,
                                            const std::uint8_t* RecordBuffer, TACRVisibleRecords* Bitmap) = 0;
    // The record at a 1-based number in key order (visible records only with an active Bitmap).
    virtual TACRRecordID GetRecordIDByRecNo(std::int32_t SessionID, std::int64_t RecNo,
                                            TACRVisibleRecords* Bitmap) = 0;
    // Hides every visible record whose whole key equals the previous visible record's key.
    virtual void ApplyDistinctToRecordBitmap(std::int32_t SessionID, TACRVisibleRecords* Bitmap) = 0;
    // The state of one FindRecord scan, owned by the caller until FreeSearchInfo.
    virtual void* CreateSearchInfo() = 0;
    virtual void FreeSearchInfo(void* SearchInfo) = 0;
    // One step of a range scan: the next record in the direction that lies inside the start
    // and end conditions (EndCondition null: only the start bound); its ID in RecordID.
    virtual bool FindRecord(std::int32_t SessionID, bool First, bool Forward,
                            const TACRScanSearchCondition* StartCondition,
                            const TACRScanSearchCondition* EndCondition, const std::uint8_t* RecordBuffer,
                            TACRRecordID& RecordID, void* SearchInfo) = 0;
    // Compares the keys of two record buffers over their first ColumnCount columns.
    virtual std::int32_t CompareRecordBuffersByIndex(const std::uint8_t* Buffer1, const std::uint8_t* Buffer2,
                                                     std::int32_t ColumnCount) = 0;
    // -1 when Condition1 is a lower bound, 1 when an upper bound, 0 otherwise.
    virtual std::int32_t CompareConditions(const TACRScanSearchCondition& Condition1,
                                           const TACRScanSearchCondition& Condition2) = 0;
    // Estimated number of records between the two conditions, within 0..RecordCount.
    virtual std::int64_t GetApproxRangeRecordCount(std::int32_t SessionID, std::int64_t RecordCount,
                                                   const TACRScanSearchCondition& Condition1,
                                                   const TACRScanSearchCondition& Condition2) = 0;
    // False when the index is unique or primary and already holds the buffer's key.
    virtual bool CanInsertRecord(std::int32_t SessionID, const std::uint8_t* RecordBuffer) = 0;
    // True when the key did not change, otherwise CanInsertRecord of the new buffer.
    virtual bool CanUpdateRecord(std::int32_t SessionID, const std::uint8_t* OldRecordBuffer,
                                 const std::uint8_t* NewRecordBuffer) = 0;
    // Adds / removes the entry of the cursor's current record (CurrentRecordBuffer,
    // CurrentRecordId, the cursor session's SessionId).
    virtual void InsertRecord(TACRCursor& Cursor) = 0;
    virtual void DeleteRecord(TACRCursor& Cursor) = 0;
    // Moves the entry of the cursor's current record from the key of OldRecordBuffer (the
    // record before the edit) to the key of CurrentRecordBuffer.
    virtual void UpdateRecord(TACRCursor& Cursor, const std::uint8_t* OldRecordBuffer) = 0;

    std::unique_ptr<TACRIndexDef> IndexDef;
    TACRIndexContext* IndexManager = nullptr;
};
