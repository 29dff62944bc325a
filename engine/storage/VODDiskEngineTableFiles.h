// The four internal files every disk table owns, whose first pages stand in its table list
// entry and whose pages carry the table ID as owner:
//   - the metadata file (page type 14): the table's definitions as one opaque stream of at
//     least one byte;
//   - the most-updated file (page type 15): the table's often-changing state, read and
//     filled by the table object in the internal file's buffer;
//   - the page-map file (page type 8): MaxPageNo (int32), then per range i of the table the
//     page number of its free-space map page and the record count kept for it (int32 each),
//     in range order, with distinct page numbers; an empty file means no entries and
//     MaxPageNo 0;
//   - the locks file (page type 9): a locked internal file of MaxSessionCount x 11 bytes,
//     one lock byte per session and lock type (ltIS, ltS, ltIRW, ltRW, record), then a
//     6-byte record slot per session.
// The wrappers take no locks of their own; their callers hold the table's locks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Streams.h"
#include "VODDiskEngine.h"
#include "VODDiskEngineTableLocks.h"

class TACRTableMetadataFile {
public:
    explicit TACRTableMetadataFile(TACRPageManager* PageManager);

    // Creates the file in the session with owner TableID; returns its first page.
    std::int32_t CreateFile(std::int32_t SessionID, std::int32_t TableID);
    // Reads the file at FirstPageNo into Stream (sized to it, positioned at 0). An empty
    // file raises 10667.
    void ReadFile(std::int32_t SessionID, std::int32_t FirstPageNo, vcl::TStream& Stream);
    // Writes the whole of Stream as the file at FirstPageNo (Stream left at position 0). An
    // empty stream raises 10668 and changes nothing.
    void WriteFile(std::int32_t SessionID, std::int32_t FirstPageNo, vcl::TStream& Stream);
    void EmptyFile(std::int32_t SessionID);
    void DeleteFile(std::int32_t SessionID, std::int32_t FirstPageNo);

private:
    TACRPageManager* PageManager;
    std::unique_ptr<TACRInternalDBFile> File;
};

class TACRTableMostUpdatedFile {
public:
    TACRTableMostUpdatedFile(TACRPageManager* PageManager, TACRIsPageSynchronizationRequired SyncCallback);

    std::int32_t CreateFile(std::int32_t SessionID, std::int32_t TableID);
    void OpenFile(std::int32_t FirstPageNo, bool UseCache);
    void DeleteFile(std::int32_t SessionID, std::int32_t FirstPageNo);
    void ReadFile(std::int32_t SessionID);
    void WriteFile(std::int32_t SessionID);
    // The internal file whose buffer the table object reads and fills.
    TACRInternalDBFile& GetFile() { return *File; }

private:
    TACRPageManager* PageManager;
    TACRIsPageSynchronizationRequired SyncCallback;
    std::unique_ptr<TACRInternalDBFile> File;
};

// One entry of the page-map file: a range's free-space map page and its record count.
struct TACRTablePFSMapEntry {
    std::int32_t PageNo;
    std::int32_t RecordCount;
};

// A copy of the page-map file's entries, for restoring them after a rollback. RecordCount
// belongs to the table object, which fills it when it saves a snapshot.
struct TACRTablePFSMapState {
    std::int64_t RecordCount = 0;
    std::int32_t MaxPageNo = 0;
    std::vector<TACRTablePFSMapEntry> Entries;
};

class TACRTablePFSMapFile {
public:
    TACRTablePFSMapFile(TACRPageManager* PageManager, TACRIsPageSynchronizationRequired SyncCallback);

    // Creates the file in session -2 with owner TableID; returns its first page.
    std::int32_t CreateFile(std::int32_t TableID);
    void OpenFile(std::int32_t FirstPageNo, bool UseCache);
    void DeleteFile(std::int32_t SessionID, std::int32_t FirstPageNo);
    // Reads the entries. A length that is not 4 + 8n raises 10704; a page number repeated or
    // outside the file raises 10705; the entries in memory stay as they were then.
    void LoadFile(std::int32_t SessionID);
    // Writes the entries (none: the file is emptied).
    void SaveFile(std::int32_t SessionID);
    // Empties the file and the entries; MaxPageNo becomes 0.
    void EmptyFile(std::int32_t SessionID);
    // Appends PageNo as the map page of the next range, record count 0. A page already
    // present raises 10480. Not written until SaveFile.
    void AddPage(std::int32_t SessionID, std::int32_t PageNo);
    // The sum of the entries' record counts.
    std::int64_t GetTableRecordCount() const;

    std::unique_ptr<TACRTablePFSMapState> SaveState() const;
    // The same into an existing snapshot (its RecordCount untouched), reusing its storage.
    void SaveStateInto(TACRTablePFSMapState& State) const;
    // Puts a snapshot's MaxPageNo and entries back; none raises 10840.
    void RestoreState(const TACRTablePFSMapState* State);
    static void FreeState(std::unique_ptr<TACRTablePFSMapState>& State) { State.reset(); }

    std::int32_t MaxPageNo = 0;
    std::vector<TACRTablePFSMapEntry> Entries;
    std::int32_t EntryCount() const { return static_cast<std::int32_t>(Entries.size()); }
    TACRInternalDBFile& GetFile() { return *File; }

private:
    TACRPageManager* PageManager;
    std::unique_ptr<TACRInternalDBFile> File;
};

class TACRTableLocksFile {
public:
    TACRTableLocksFile(TACRDiskPageManager* PageManager, const TACRLockParams& LockParams);

    // Creates the locked file of MaxSessionCount x 11 bytes with owner TableID (a count
    // below 1 raises 10809); returns its first page.
    std::int32_t CreateFile(std::int32_t MaxSessionCount, std::int32_t TableID);
    // Opens the locked file; MaxSessionCount follows from its size (0 when refused).
    bool OpenFile(std::int32_t FirstPageNo);
    // Releases the file's pages in session -2 (opening it at FirstPageNo first when needed).
    void DeleteFile(std::int32_t SessionID, std::int32_t FirstPageNo);
    // First page of the locked file; none raises 10483.
    std::int32_t GetStartPageNo() const;
    // Byte of session slot s for LockType; with RecordSlot the start of the slot's record
    // ID (used with ltU).
    std::int64_t GetByteNo(std::int32_t SessionSlot, TACRLockType LockType, bool RecordSlot) const;
    std::int32_t GetMaxSessionCount() const;

    // The table and record locks of session slot s, seen by every process that has the
    // database open. Each check runs under the file lock, taken exclusively within the lock
    // parameters' retries; a refused file lock answers false (10774 for the check of a
    // record). A slot outside 0 .. MaxSessionCount - 1 raises 10809, ltU as a table lock
    // 10753, a refused release of the file lock 10752 / 10771 / 10772 / 10773.
    //
    // A table lock is granted when no other slot holds a byte that excludes it (ltS: ltRW;
    // ltIRW: ltIRW or ltRW; ltRW: ltS, ltIRW or ltRW; ltIS: nothing) and is then the slot's
    // byte of the type; ltX is granted when no other slot holds ltIS and is the file lock
    // itself, kept until UnlockTableIfPossible(ltX), so it refuses every other request.
    bool LockTableIfLockAllowed(std::int32_t SessionSlot, TACRLockType LockType);
    bool UnlockTableIfPossible(std::int32_t SessionSlot, TACRLockType LockType);
    // Locks the slot's record byte and stores RecordID in the slot; whether it was locked.
    bool LockRecordIfPossible(std::int32_t SessionSlot, const TACRRecordID& RecordID);
    // Unlocks the slot's record byte (the slot keeps the old record ID).
    bool UnlockRecordIfPossible(std::int32_t SessionSlot, const TACRRecordID& RecordID);
    // Whether another slot holds its record byte with RecordID stored.
    bool CheckIfRecordIsLocked(std::int32_t SessionSlot, const TACRRecordID& RecordID);
    // CheckIfRecordIsLocked and LockRecordIfPossible under one hold of the file lock, so
    // that two processes cannot both find a record free and both lock it.
    bool LockRecordIfNotLocked(std::int32_t SessionSlot, const TACRRecordID& RecordID);

    std::int32_t MaxSessionCount = 0;

private:
    void CheckSlot(std::int32_t SessionSlot) const;
    // Whether a slot other than s holds its byte of the type.
    bool OtherSlotsHold(std::int32_t SessionSlot, TACRLockType LockType);
    bool RecordLockedByOthers(std::int32_t SessionSlot, const TACRRecordID& RecordID);
    bool TakeFileLock();

    TACRDiskPageManager* PageManager;
    TACRLockParams LockParams;
    std::unique_ptr<TACRInternalLockedDBFile> File;
};

// Makes Manager carry its locks to other processes (LocalOnly false): a table's locks file
// is opened at the page LocksFilePage answers for the table's name (below 0: the table has
// none, and its requests are refused) on the first request, and the session ID is the
// session's slot in it. The locks files are read through PageManager with LockParams'
// retries. The database must stay open while Manager lives.
void ShareTableLocksThroughFiles(TACRTableLocksManager& Manager, TACRDiskPageManager* PageManager,
                                 const TACRLockParams& LockParams,
                                 std::function<std::int32_t(const std::string& TableName)> LocksFilePage);
