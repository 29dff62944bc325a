// The table layer every storage engine shares: the table data object (one per open table,
// shared by all cursors on it) with its 58 virtual operations, and the managers it owns:
// record storage (abstract, implemented by each engine), field definitions with default
// and autoinc filling, autoinc sequences, index definitions with the open index objects,
// and constraint definitions with the record checks.
//
// Invariants.
// - A table object owns its field, constraint, index and record managers; the sequence
//   manager is freed by the engines. The database object owns the table objects.
// - Every definition the table layer creates receives its object ID from the database, in
//   list order; names compare without regard to case.
// - Index definitions and the open index objects stay in step with the records: every
//   record change goes to every index, and the indexes' cached key paths of all sessions
//   are cleared after each change.
// - Every refusal is an EACRException with its own native code, raised before anything is
//   changed. A name longer than its stored room is refused, never cut.
// - The table object takes no lock around its own operations: the engines wrap the slots
//   in Lock/Unlock and in their table locks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "Streams.h"
#include "VODBaseEngineBitmap.h"
#include "VODBaseEngineDatabase.h"
#include "VODBaseEngineIndex.h"
#include "VODPage.h"
#include "VODCompression.h"
#include "VODConstraints.h"
#include "VODCriticalSection.h"
#include "VODCursor.h"
#include "VODMetadata.h"
#include "VODScanConditions.h"
#include "VODSession.h"
#include "VODStreams.h"


// The refusal of a name that does not fit its stored room (names are never cut).
inline constexpr char ErrorLNameIsTooLong[] = "Name '%s' is longer than %d characters";
// The refusal of an operation whose shared behaviour the table layer does not hold.
inline constexpr std::int32_t VODNotSupportedByTableLayer = 11995;
class TACRExpression;
class TACRTableData;
struct TACRScanRequest;

// Opens a cursor on another table of the same database for Session, exclusively, so that
// a partner constraint can be changed there. The database components install it; the
// table layer cannot build their cursor itself.
using TACRPartnerCursorOpener =
    std::function<std::unique_ptr<TACRCursor>(TACRBaseSession& Session, const std::string& TableName, bool InMemory)>;
extern TACRPartnerCursorOpener VODPartnerCursorOpener;
// The same for a shared opening, through which foreign keys check and change the partner's
// records. Both openers hand back a cursor opened on the table (its field definitions
// read) and standing before the first record; the table layer gives it a current record
// buffer, frees that buffer again and calls CloseTable before it lets the cursor go.
extern TACRPartnerCursorOpener VODSharedPartnerCursorOpener;

// Builds the searches of foreign keys; the SQL engine installs them
// (VODInstallForeignKeyExpressions), since the expression object lives above this layer.
// Check: the master records whose primary-key columns equal the detail cursor's current
// key. ActionFilter: the detail records that reference the master cursor's current record.
// Each answers a new expression owned by the caller.
struct TACRForeignKeyExpressionBuilders {
    std::function<std::unique_ptr<TACRExpression>(TACRCursor& MasterCursor, TACRCursor& DetailCursor,
                                                  const TACRConstraintDefForeignKeyAction& ForeignKeyDef,
                                                  const TACRIndexDef& PrimaryIndex)>
        Check;
    std::function<std::unique_ptr<TACRExpression>(TACRCursor& DetailCursor, TACRCursor& MasterCursor,
                                                  const TACRConstraintDefForeignKeyAction& ActionDef,
                                                  const TACRIndexDef& PrimaryIndex)>
        ActionFilter;
};
extern TACRForeignKeyExpressionBuilders VODForeignKeyExpressions;

// ---- Record storage ---------------------------------------------------------------------

// The abstract record storage of one table; each engine implements it. Record IDs are the
// engine's own; session IDs name whose private changes are seen.
class TACRBaseRecordManager : public vcl::TObject {
public:
    TACRBaseRecordManager() = default;
    TACRBaseRecordManager(const TACRBaseRecordManager&) = delete;
    TACRBaseRecordManager& operator=(const TACRBaseRecordManager&) = delete;

    // RecordCount as the engine keeps it.
    virtual std::int64_t GetRecordCount() { return RecordCount; }
    // Removes every record for SessionID.
    virtual void Empty(std::int32_t SessionID) = 0;
    // Stores a new record and returns its ID in RecordID. A BLOB value held in the buffer is
    // stored too, and its field then refers to the stored value: the buffer is written.
    virtual bool AddRecord(std::uint8_t* RecordBuffer, TACRRecordID& RecordID, std::int32_t SessionID) = 0;
    // Replace / remove a record; the base stores nothing and answers false.
    virtual bool UpdateRecord(std::uint8_t* RecordBuffer, const TACRRecordID& RecordID,
                              std::int32_t SessionID);
    virtual bool DeleteRecord(TACRRecordID& RecordID, std::int32_t SessionID);
    virtual bool IsRecordExists(TACRRecordID& RecordID, std::int32_t SessionID) = 0;
    // One navigation step in storage order, reading the record into the request's buffer.
    virtual void GetRecordBuffer(TACRNavigationInfo& NavigationInfo) = 0;
    // A hint that a walk will read the records Ahead[0], Ahead[Stride], ... Ahead[(Count - 1)
    // x Stride] next, in that order: the storage may start bringing the bytes of some of them
    // nearer the processor. Changes nothing, raises nothing, takes no lock; base: nothing.
    virtual void PrefetchRecordsAhead(const TACRRecordID* /*Ahead*/, std::int32_t /*Count*/, std::int32_t /*Stride*/) {}
    // The record's approximate place in storage order.
    virtual std::int64_t GetApproximateRecNo(const TACRRecordID& RecordID, std::int32_t SessionID) = 0;
    // Streams of the records; the base keeps none.
    virtual void LoadFromStream(vcl::TStream& Stream);
    virtual void SaveToStream(vcl::TStream& Stream);
    virtual void AddLoadedRecord(const std::uint8_t* RecordBuffer, std::int32_t& Value);

    // RecordLock for writing when Exclusive, else for reading; Unlock releases one take.
    void Lock(bool Exclusive);
    void Unlock();

    TACRReadWriteThreadSyncByCriticalSections RecordLock;
    std::int64_t RecordCount = 0;
    // Copied from the table object before each read; the disk engine then reads tolerantly.
    bool RepairReading = false;
};

// ---- Sequences --------------------------------------------------------------------------

// The autoinc sequences of one table: one per autoinc field, found by object ID. A
// session remembers the last value it drew from each sequence, by the sequence's name.
class TACRBaseSequenceManager : public vcl::TObject {
public:
    explicit TACRBaseSequenceManager(TACRDatabaseData* DatabaseData);
    TACRBaseSequenceManager(const TACRBaseSequenceManager&) = delete;
    TACRBaseSequenceManager& operator=(const TACRBaseSequenceManager&) = delete;

    // The sequence with that object ID; none raises 30013 "Sequence #%d not found".
    virtual TACRSequenceDef* GetSequenceDef(std::int32_t ObjectID);
    // Draws the next value and records it in Session as the sequence's last value. An
    // unknown ID raises 30010, an overflow the definition's 30009.
    virtual std::int64_t GetNextVal(TACRBaseSession& Session, std::int32_t ObjectID);
    // The last value Session drew. An unknown ID raises 30011; no value drawn in this
    // session raises 30012 "No SequenceLastValue in session for sequence '%s'. ...".
    virtual std::int64_t GetLastVal(TACRBaseSession& Session, std::int32_t ObjectID);

    // The sequence named Name (any case), or a new one of that name with a new object ID.
    // A name longer than 255 characters raises 11990 and creates nothing.
    TACRSequenceDef* GetOrCreateSequenceDefByName(const std::string& Name);
    // "$S_Autoinc$" (IsAutoinc) or "$S_Linked$", TableName, "$", FieldName; while a
    // sequence of that name exists, that text followed by a random number 0..65534.
    std::string GenerateSequenceName(bool IsAutoinc, const std::string& FieldName, const std::string& TableName);

    TACRSequenceDefs SequenceDefs;
    TACRDatabaseData* DatabaseData = nullptr;
};

// ---- Fields -----------------------------------------------------------------------------

// The field definitions of one table, their stream, and the filling of defaults and
// autoinc values into new records.
class TACRBaseFieldManager : public vcl::TObject {
public:
    TACRBaseFieldManager(TACRTableData* TableData, TACRBaseSequenceManager* SequenceManager);
    TACRBaseFieldManager(const TACRBaseFieldManager&) = delete;
    TACRBaseFieldManager& operator=(const TACRBaseFieldManager&) = delete;

    // The field-definitions stream under FormatVersion (which decides the layout of
    // varchar entries). Loading recomputes the record layout and reserves the loaded
    // object IDs in the database.
    virtual void LoadFromStream(vcl::TStream& Stream);
    virtual void SaveToStream(vcl::TStream& Stream);

    // Writes every non-null default value into RecordBuffer at its field and clears the
    // null bit; then, with FillAutoinc, every autoinc field takes the next value of its
    // sequence (its low MemorySize bytes). A table with neither is left untouched.
    void ApplyDefaultValuesToRecordBuffer(TACRBaseSession& Session, std::uint8_t* RecordBuffer, bool FillAutoinc);

    TACRFieldDefs FieldDefs;
    TACRTableData* TableData = nullptr;
    TACRBaseSequenceManager* SequenceManager = nullptr;
    double FormatVersion = 4.9;
};

// ---- Indexes ----------------------------------------------------------------------------

// Makes the index object of the engine's one index kind for a manager; empty means the
// B+-tree index. Tests install their own.
using TACRIndexFactory = std::function<std::unique_ptr<TACRIndex>(class TACRBaseIndexManager& Manager)>;
extern TACRIndexFactory VODIndexFactory;

// Opens a second cursor of the local engine on Table for the session of Cursor, standing
// before the first record (an index reads the table through it when it is built). The
// database components install it.
using TACRTableCursorOpener = std::function<std::unique_ptr<TACRCursor>(TACRTableData& Table, TACRCursor& Cursor)>;
extern TACRTableCursorOpener VODTableCursorOpener;

// The index definitions of one table and the index objects opened so far. Every record
// change goes through InsertRecord / UpdateRecord / DeleteRecord to every index, and the
// cached key paths of all sessions are cleared afterwards. The manager is the indexes'
// view of their table (TACRIndexContext).
class TACRBaseIndexManager : public vcl::TObject, public TACRIndexContext {
public:
    // No definitions, nothing open; PageManager from the table (slot 0).
    explicit TACRBaseIndexManager(TACRTableData* TableData);
    // Closes every open index, then frees the definitions.
    ~TACRBaseIndexManager() override;
    TACRBaseIndexManager(const TACRBaseIndexManager&) = delete;
    TACRBaseIndexManager& operator=(const TACRBaseIndexManager&) = delete;

    // The index-definitions stream followed by the page manager's own stream; loaded object
    // IDs are reserved in the database.
    virtual void LoadFromStream(vcl::TStream& Stream);
    virtual void SaveToStream(vcl::TStream& Stream);
    // Copies the given definitions.
    virtual void CreateIndexDefs(const TACRIndexDefs& NewIndexDefs);

    TACRPageManager* GetPageManager(TACRIndex* Index) const;
    // The definitions' own lookups: whether an index covers the lists / its object ID or -1.
    bool IsIndexExists(const vcl::TStrings* FieldNames, const vcl::TStrings* DescFieldNames,
                       const vcl::TStrings* CaseInsensitiveFieldNames) const;
    std::int32_t FindIndex(const vcl::TStrings* FieldNames, const vcl::TStrings* DescFieldNames,
                           const vcl::TStrings* CaseInsensitiveFieldNames) const;
    // Not supported: 11389 and 11390 "Error - operation is not supported".
    std::int32_t CreateTemporaryIndex(TACRCursor* Cursor, const vcl::TStrings* FieldNames,
                                      const vcl::TStrings* DescFieldNames,
                                      const vcl::TStrings* CaseInsensitiveFieldNames);
    std::int32_t FindOrCreateIndex(TACRCursor* Cursor, const vcl::TStrings* FieldNames,
                                   const vcl::TStrings* DescFieldNames,
                                   const vcl::TStrings* CaseInsensitiveFieldNames);

    // ClearIndexCache of every open index in list order; -1 clears all sessions' paths.
    void ClearIndexCache(std::int32_t SessionID);
    // The open index with that object ID, or null.
    TACRIndex* FindOpenIndex(std::int32_t IndexID) const;
    // The open index, opened from its definition when needed (no definition: 20018
    // "Index not found").
    TACRIndex* OpenIndex(std::int32_t IndexID);
    // Removes the index from the open list and frees it; nothing when it is not open.
    void CloseIndex(std::int32_t IndexID);

    // Gives IndexDef a new object ID, stores a copy and builds the index for the table's
    // records; the stored copy and IndexDef then carry the root the build left. On any
    // failure the stored copy is removed again and the error goes on. Returns the ID.
    std::int32_t CreateIndex(TACRCursor& Cursor, TACRIndexDef& IndexDef);
    // Empties the index, then deletes its definition.
    void DropIndex(std::int32_t SessionID, std::int32_t IndexID);
    // Drops the first definition until none is left.
    void DropAllIndexes(std::int32_t SessionID);
    // Frees the index's pages and sets its root page number to -1; the index is closed.
    void EmptyIndex(std::int32_t SessionID, std::int32_t IndexID);
    void EmptyAllIndexes(std::int32_t SessionID);

    // One step in the key order of the request's index. Unless the step starts at the
    // first or last position, the current record is read first so that the index finds its
    // key; when that read fails the index is not asked and the request reports grrError.
    void GetRecordBuffer(std::int32_t SessionID, TACRNavigationInfo& NavigationInfo);
    // The cursor's current record into / through / out of every index, in definition
    // order, clearing all sessions' cached paths after each. Insertions carry a changed root
    // page into the stored definition; an update moves each entry from the key of
    // OldRecordBuffer. DeleteRecord first reads the stored record back into the cursor's
    // current buffer so that the stored keys are removed; when that read fails no index is
    // touched.
    void InsertRecord(TACRCursor& Cursor);
    void UpdateRecord(TACRCursor& Cursor, const std::uint8_t* OldRecordBuffer);
    void DeleteRecord(TACRCursor& Cursor);
    // Compares two record buffers by the first ColumnCount columns of the index (0: all;
    // then an unknown index raises 11497). The index is closed afterwards in every case.
    std::int32_t CompareRecordBuffersByIndex(std::int32_t IndexID, const std::uint8_t* BufferA,
                                             const std::uint8_t* BufferB, std::int32_t ColumnCount);

    // ---- The indexes' view of the table ----
    // The table's page manager; a table without one raises 11631.
    TACRPageManager& GetIndexPageManager() override;
    TACRFieldDefs* GetTableFieldDefs() override;
    // Reads Info.RecordID through the record manager in mode current.
    void ReadRecord(TACRNavigationInfo& Info) override;
    void PrefetchRecordsAhead(const TACRRecordID* Ahead, std::int32_t Count, std::int32_t Stride) override;
    bool IsSynchronizationRequired(std::uint32_t PageState) override;
    // Through VODTableCursorOpener; refused while none is installed.
    std::unique_ptr<TACRCursor> OpenTableCursor(TACRCursor& Cursor) override;
    std::uint64_t GetWriteLockToken(std::int32_t SessionID) override;

    TACRTableData* TableData = nullptr;
    TACRIndexDefs IndexDefs;
    std::vector<std::unique_ptr<TACRIndex>> OpenIndexes;
    TACRPageManager* PageManager = nullptr;

private:
    std::unique_ptr<TACRIndex> NewIndex();
    TACRIndexDef* DefOf(std::int32_t IndexID) const;
};

// ---- Constraints ------------------------------------------------------------------------

// The constraint definitions of one table, their links to field and index object IDs,
// their generated names and the check of a record against them. The table name of a
// primary-key, unique, NOT NULL or CHECK definition is kept in its ReservedPair1.
class TACRBaseConstraintManager : public vcl::TObject {
public:
    explicit TACRBaseConstraintManager(TACRTableData* TableData);
    TACRBaseConstraintManager(const TACRBaseConstraintManager&) = delete;
    TACRBaseConstraintManager& operator=(const TACRBaseConstraintManager&) = delete;

    // The constraint-definitions stream; loading at least one clears NoConstraints. Loaded
    // object IDs are reserved in the database.
    void LoadFromStream(vcl::TStream& Stream);
    void SaveToStream(vcl::TStream& Stream);

    // Checks NewRecord against every constraint in definition order; the first violation
    // raises (codes by kind: 30329/30330/30319 primary key, 11420 foreign key, 30320
    // unique, 30024/30026 NOT NULL, 30028/30029/30030 CHECK). Foreign keys are skipped with
    // SkipForeignKeys.
    void CheckConstraints(TACRCursor* Cursor, std::int32_t SessionID, const std::uint8_t* NewRecord,
                          const std::uint8_t* OldRecord, bool IsInsert, const TACRRecordID& RecordID,
                          bool SkipForeignKeys);
    // Resolves the definition's index and field names to object IDs of this table.
    void LinkObjectId(TACRConstraintDef& Def);
    // LinkObjectId for each definition; then NoConstraints = no definitions.
    void LinkObjectIds();
    // Names every unnamed definition ("$C_NotNull$T$F", "$C_Check$T$F", "FOREIGN_KEY_...");
    // a name taken by another constraint gets a random number 0..65534 appended.
    void FillConstraintAutoNames();
    // The primary-key or unique constraint of a primary or unique index, linked, with a new
    // object ID; nothing for other indexes.
    void AddConstraintFromIndex(const TACRIndexDef& IndexDef);
    // Deletes the first primary-key or unique constraint of the index; returns whether the
    // table is left without constraints.
    bool DeleteConstraintForIndexID(std::int32_t IndexID);
    // The action the referenced table keeps for ForeignKey (named after it plus "_Action").
    TACRConstraintDefForeignKeyAction* AddForeignKeyAction(const TACRConstraintDefForeignKey& ForeignKey,
                                                           const std::string& TableName, std::int32_t TableID);

    TACRConstraintDefs ConstraintDefs;
    TACRTableData* TableData = nullptr;
    bool NoConstraints = true;
};

// ---- The table data object --------------------------------------------------------------

// The shared object of one open table. The engines replace these slots (D disk, M memory,
// T temporary); every other slot keeps the behaviour written here:
//   D M T: 0, 2, 7, 8, 9, 14, 15, 16, 17, 19, 25, 26, 29, 36, 37, 38, 41, 46, 47, 48
//   D M:   10, 12, 20, 22, 27, 28, 30, 34, 35, 42, 49, 50, 51, 52
//   D T:   31, 33          D only: 1, 11, 13, 18, 24, 39, 40, 43, 44, 45, 53-57
//   M only: 3, 21, 23      T only: 5, 6, 32
// Slots without a body here are pure. Navigation and record search, BLOB values, foreign
// keys and bulk changes keep their shared bodies in the unit's other files
// (VODBaseEngineNavigation.cpp, VODBaseEngineSearch.cpp, VODBaseEngineBlobs.cpp,
// VODBaseEngineForeignKeys.cpp, VODBaseEngineBulk.cpp). A way up that the components have not
// installed (a partner or table cursor opener) refuses with VODNotSupportedByTableLayer.
class TACRTableData : public vcl::TObject, public TACRDatabaseTable {
public:
    // All managers null, all flags false, no cursors; DatabaseData as given.
    explicit TACRTableData(TACRDatabaseData* DatabaseData);
    // Frees the index, field, constraint and record managers, leaves the database's table
    // list (unless IsBeingDeleted: the database has taken it out already) and frees the
    // work buffer. The sequence manager is the engines' to free. An engine whose page manager
    // dies with it frees the index manager in its own destructor first: open indexes live
    // on those pages.
    ~TACRTableData() override;
    TACRTableData(const TACRTableData&) = delete;
    TACRTableData& operator=(const TACRTableData&) = delete;

    // ---- The 58 operations, in slot order ----

    // 0: the page manager of the table's engine.
    virtual TACRPageManager* GetPageManager() = 0;
    // 1: the table's ID in the database; -1 here.
    virtual std::int32_t GetTableID();
    // 2: creates the engine's record manager.
    virtual void CreateRecordManager(std::int32_t SessionID) = 0;
    // 3: replaces the index manager by one holding copies of IndexDefs, each with a new
    // object ID (null: no definitions).
    virtual void CreateIndexManager(TACRIndexDefs* IndexDefs);
    // 4: the cursor's record buffers hold a table record (GetRecordBufferSize).
    virtual void InitCursor(TACRCursor& Cursor);
    // 5, 6: TableLock for writing when Exclusive, else for reading; release.
    virtual void Lock(bool Exclusive);
    virtual void Unlock();
    // 7: creates the table in the engine's storage.
    virtual void CreateTable(TACRCursor& Cursor, TACRFieldDefs& FieldDefs, TACRIndexDefs& IndexDefs,
                             TACRConstraintDefs& ConstraintDefs) = 0;
    // 8: busy check (20017 unless IgnoreOpenCursors); foreign keys refuse (11481) unless
    // IgnoreForeignKeys; with a session, the partner constraints in the other tables are
    // deleted; finally both foreign-key flags are cleared.
    virtual void DeleteTable(TACRBaseSession* Session, bool IgnoreForeignKeys, bool IgnoreOpenCursors);
    // 9: busy check (10072), then empties every index for the cursor's session (-2 without).
    virtual void EmptyTable(TACRCursor* Cursor);
    // 10: busy check (10150), renames the table inside the partner tables' constraints when
    // foreign keys exist, then sets TableName.
    virtual void RenameTable(TACRCursor* Cursor, const std::string& NewName);
    // 11, 12, 13: foreign keys and their partner constraints.
    virtual void AddForeignKey(TACRCursor& Cursor, TACRConstraintDefForeignKey& ForeignKeyDef);
    virtual void DeleteConstraint(TACRCursor& Cursor, const std::string& Name, bool IgnoreReferences,
                                  bool KeepPartner);
    virtual void RenameReferenceTableName(TACRCursor& Cursor, const std::string& OldName, const std::string& NewName);
    // 14, 15: busy checks only here (10152; 10153 unless IgnoreOpenCursors).
    virtual void LoadTableFromStream(TACRCursor& Cursor, vcl::TStream& Stream);
    virtual void SaveTableToStream(vcl::TStream& Stream, TACRCompressionAlgorithm CompressionAlgorithm,
                                   std::uint8_t CompressionLevel, std::int32_t BlockSize, bool IgnoreOpenCursors);
    // 16: appends the cursor, makes the work buffer when there is none, marks the cursor
    // open and lets it refresh its table definitions.
    virtual void OpenTable(TACRCursor& Cursor);
    // 17: removes the cursor (one without a session raises 11631); clears the session's
    // cached index paths when no other cursor of that session remains; the last cursor
    // frees the work buffer.
    virtual void CloseTable(TACRCursor& Cursor);
    // 18: renames a field that no index and no foreign key uses (30343, 30344, 11489,
    // 11488; a new name beyond 255 characters 11992).
    virtual void RenameField(TACRCursor* Cursor, const std::string& OldName, const std::string& NewName);
    // 19: creates the index, derives its primary-key or unique constraint (unless the
    // definition is transient or the table temporary) and refreshes every cursor's index
    // definitions; the cursor's position is kept.
    virtual void AddIndex(TACRIndexDef& IndexDef, TACRCursor* Cursor);
    // 20: deletes the index's constraint (with a cursor, unless transient or temporary),
    // drops the index, applies the session's page changes and refreshes every cursor.
    virtual void DeleteIndex(std::int32_t IndexID, TACRCursor* Cursor);
    // 21, 22, 23: the index manager's operations (nothing without an index manager).
    virtual void EmptyIndex(std::int32_t IndexID, std::int32_t SessionID);
    virtual void DeleteAllIndexes(TACRCursor* Cursor);
    virtual void EmptyAllIndexes(std::int32_t SessionID);
    // 24: nothing here.
    virtual void WriteMetadataChanges(std::int32_t SessionID);
    // 25, 26: record numbers of the engine's bitmap order.
    virtual std::int64_t GetBitmapRecNoByRecordID(const TACRRecordID& RecordID) = 0;
    virtual TACRRecordID GetRecordIDByBitmapRecNo(std::int64_t RecNo) = 0;
    // 27: record search.
    virtual bool FindRecord(TACRCursor& Cursor, TACRExpression* Expression, TACRScanSearchCondition* Condition,
                            bool FromBeginning, bool Forward, TACRRecordID& FoundRecordID, TACRRecordBitmap* Bitmap,
                            bool TableLocked, bool AnyRecord);
    // 28: whether the cursor's current record exists for the cursor's session.
    virtual bool IsRecordExists(TACRCursor& Cursor);
    // 29: the engine's order of record IDs: -1, 0, 1.
    virtual int CompareRecordID(const TACRRecordID& A, const TACRRecordID& B) = 0;
    // 30: navigation.
    virtual TACRGetRecordResult GetRecordBuffer(TACRCursor& Cursor, TACRGetRecordMode GetRecordMode);
    // 31, 32, 33: BLOB values in record buffers.
    virtual TACRStream* InternalCreateBlobStream(TACRCursor& Cursor, bool ForWriting, std::int32_t FieldNo,
                                                 TACRBLOBOpenMode OpenMode);
    virtual void WriteBLOBFieldToRecordBuffer(TACRCursor& Cursor, std::int32_t FieldNo, TACRStream& Stream);
    virtual void ClearBLOBFieldInRecordBuffer(std::uint8_t*& RecordBuffer, std::int32_t FieldNo);
    // Slot 33 for every BLOB field (nothing in a table without BLOB fields).
    void ClearBLOBFieldsInRecordBuffer(std::uint8_t*& RecordBuffer);
    // Slot 33 for every BLOB field of the cursor's current record that holds a modified value.
    void ClearTemporaryBLOBValues(TACRCursor& Cursor);
    // Sets the marker of every non-null BLOB field of the cursor's current record.
    void SetBLOBValuesModified(bool Modified, TACRCursor& Cursor);
    // 34: the constraint manager's check, nothing while the table has no constraints.
    virtual void CheckConstraints(TACRCursor* Cursor, std::int32_t SessionID, const std::uint8_t* NewRecord,
                                  const std::uint8_t* OldRecord, bool IsInsert, const TACRRecordID& RecordID,
                                  bool SkipForeignKeys);
    // 35: the field manager's filling with the cursor's session.
    virtual void ApplyDefaultValuesToRecordBuffer(TACRCursor& Cursor, std::uint8_t* RecordBuffer, bool FillAutoinc);
    // 36, 37, 38: record changes of the engine.
    virtual void InsertRecord(TACRCursor& Cursor) = 0;
    virtual void DeleteRecord(TACRCursor& Cursor) = 0;
    virtual void UpdateRecord(TACRCursor& Cursor) = 0;
    // 39: nothing here.
    virtual void EditRecord(TACRCursor& Cursor);
    // 40: frees the cursor's BLOB values not yet written (nothing to free in a table
    // without BLOB fields).
    virtual void CancelRecord(TACRCursor& Cursor, bool Flag);
    // 41, 42: bulk delete and update of the visible records.
    virtual void DeleteVisibleRecords(TACRCursor& Cursor);
    virtual void UpdateVisibleRecords(TACRCursor& Cursor, vcl::TStrings& FieldNames,
                                      const std::vector<TACRVariant*>& Values, bool SkipForeignKeys);
    // 43, 44, 45: record counts and numbers of the cursor's view.
    virtual std::int64_t GetRecordCount(TACRCursor& Cursor, bool Flag);
    virtual void SetRecNo(TACRCursor& Cursor, std::int64_t RecNo);
    virtual std::int64_t GetRecNo(TACRCursor& Cursor);
    // 46, 47, 48: the engine's record numbers and count.
    virtual void InternalSetRecNo(TACRCursor& Cursor, std::int64_t RecNo) = 0;
    virtual std::int64_t InternalGetRecNo(TACRCursor& Cursor) = 0;
    virtual std::int64_t InternalGetRecordCount() = 0;
    // 49: 0 here. 50: nothing here.
    virtual std::int64_t LastAutoincValue(std::int32_t FieldNo, TACRBaseSession* Session);
    virtual void SetLastAutoincValue(std::int64_t Value, std::int32_t FieldNo, TACRCursor* Cursor);
    // 51, 52: ReadLockCount up and down.
    virtual void LockTableForRead(std::int32_t SessionID);
    virtual void UnlockTableForRead(std::int32_t SessionID);
    // 53-56: nothing here.
    virtual void StartTransaction(std::int32_t SessionID);
    virtual void Commit(std::int32_t SessionID);
    virtual void Rollback(std::int32_t SessionID);
    virtual void SetActiveTransaction(std::int32_t SessionID);
    // 57: false here.
    virtual bool IsSynchronizationRequired(std::uint32_t PageState);
    // Not 0 while the session holds a lock on the table that keeps every other writer off
    // it; see TACRIndexContext::GetWriteLockToken. 0 here.
    virtual std::uint64_t GetWriteLockToken(std::int32_t SessionID);

    // ---- Non-virtual operations ----

    // Sets TableName and its CRC (of the upper-cased name).
    void SetTableName(const std::string& Name);
    // Offset of the last field plus its size; no fields raise 10131.
    std::int32_t GetRecordBufferSize() const;
    // A new object ID from the database for every definition of Defs, in list order.
    void FillDefsByObjectId(TACRMetaObjectDefs& Defs);
    // Tells the database the highest object ID of definitions read from storage.
    void ReserveLoadedObjectIds(const TACRMetaObjectDefs& Defs);
    // The name under which the database keeps this table.
    std::string GetTableName() const override { return TableName; }
    void LockCursorList();
    void UnlockCursorList();
    void LockLockForReadVariables();
    void UnlockLockForReadVariables();

    // ---- Building the managers ----
    // Replaces the field manager by one holding copies of FieldDefs, each with a new object
    // ID, laid out; sets HasBLOBFields. A BLOB field with block size 0 raises 10421.
    void CreateFieldManager(TACRFieldDefs& FieldDefs);
    void CreateSequenceManager();
    // One sequence per autoinc field, named "$S_Autoinc$<table>$<field>", from the field's
    // autoinc parameters; the field records the sequence's object ID.
    void BuildSequences();
    // The sequence stream: int32 count (10205 / 10218), then the definitions in field order;
    // a sequence shared by two fields is written once and counted once. Loaded object IDs
    // are reserved in the database.
    void LoadSequencesFromStream(vcl::TStream& Stream);
    void SaveSequencesToStream(vcl::TStream& Stream);
    // Replaces the constraint manager by one holding copies of ConstraintDefs with new
    // object IDs, linked and named (30040 for an unknown kind).
    void CreateConstraintManager(TACRConstraintDefs& ConstraintDefs);
    // Whether the record would duplicate a key of the unique index IndexID; false on an
    // empty table.
    bool IsUniqueConstraintFailed(std::int32_t SessionID, std::int32_t IndexID, const std::uint8_t* NewRecord,
                                  const std::uint8_t* OldRecord, bool IsInsert, const TACRRecordID& RecordID);
    TACRConstraintDefForeignKeyAction* CreateForeignKeyAction(const TACRConstraintDefForeignKey& ForeignKeyDef,
                                                              const std::string& TableName, std::int32_t TableID);
    // The name of the index that covers the lists, empty when none (11384 when its
    // definition cannot be fetched). FindOrCreateIndex is refused with 11392.
    std::string FindIndex(TACRCursor* Cursor, const vcl::TStrings* FieldNames, const vcl::TStrings* DescFieldNames,
                          const vcl::TStrings* CaseInsensitiveFieldNames);
    std::string FindOrCreateIndex(TACRCursor* Cursor, const vcl::TStrings* FieldNames,
                                  const vcl::TStrings* DescFieldNames,
                                  const vcl::TStrings* CaseInsensitiveFieldNames);
    bool IsIndexUnique(std::int32_t IndexID) const;

    // ---- Navigation and the visible view (VODBaseEngineNavigation.cpp) ----
    // The cursor's view is navigated either in its record bitmap (a filter or a range is
    // applied) or directly in the cursor's index or storage order. Results, not errors,
    // report BOF, EOF and a failed read.

    // One step of an unrestricted view: navigates from the cursor's position in its index
    // (or storage order) and moves the cursor there.
    TACRGetRecordResult InternalFindOrGetRecordBuffer(TACRCursor& Cursor, TACRGetRecordMode Mode);
    // One step with NavigationInfo (its session set to SessionID): in key order when it names
    // an index and the mode is not current, else in storage order. No record manager raises
    // 10015, no index manager 10380, no target buffer 10016.
    void InternalGetRecordBuffer(std::int32_t SessionID, TACRNavigationInfo& NavigationInfo);
    // Whether the cursor's current record lies inside its range (true without a range).
    bool IsRecordInRange(TACRCursor& Cursor);
    // In range, then the filter, the SQL filter and the record filter, stopping at the first
    // refusal.
    bool IsRecordVisible(TACRCursor& Cursor);
    // Refills the cursor's bitmap with every visible record in view order and activates it;
    // an empty table leaves it inactive and empty. The cursor's buffer and position stay.
    void BuildCursorRecordBitmap(TACRCursor& Cursor);
    // Puts the cursor's current record into its bitmap at its place in index order.
    void ShowRecord(TACRCursor& Cursor);
    // After an engine stored the cursor's current record: shows it when visible, else puts
    // the cursor back at SavedPosition.
    void UpdateRecordBitmapAfterInsertRecord(TACRCursor& Cursor, const TACRCursorPosition& SavedPosition);
    // After an engine changed the cursor's current record: moves it in the bitmap when its
    // key changed, or hides it and moves the cursor on when it is no longer visible.
    void UpdateRecordBitmapAfterUpdateRecord(TACRCursor& Cursor);
    // The first record (in view order) for which Expression holds becomes current and is
    // read; not found leaves the position. No expression raises 11375.
    bool Locate(TACRCursor& Cursor, TACRExpression* Expression);
    // The first record whose key compares with the cursor's key buffer as SearchCondition
    // says becomes current (not read); not found leaves the position.
    bool FindKey(TACRCursor& Cursor, TACRSearchCondition SearchCondition);

    // ---- Record search and its planning (VODBaseEngineSearch.cpp) ----

    // Appends Condition (a copy), Expression, the cursor's filter and SQL filter, and its
    // range as key conditions on the cursor's index.
    void PrepareConditions(TACRCursor& Cursor, TACRScanSearchConditionArray& Conditions,
                           TACRScanSearchCondition* Condition, TACRExpression* Expression);
    // The cursor's range as key conditions on its index: start > or >=, end < or <=.
    void PrepareRangeConditions(TACRCursor& Cursor, TACRScanSearchConditionArray& Conditions);
    // Count, or every column of index IndexID when Count is 0 or less (an unknown index: Count).
    std::int32_t KeyColumnCount(std::int32_t IndexID, std::int32_t Count) const;
    // The planning of VODScanConditions over this table's index comparisons.
    void OptimizeSearchConditions(TACRScanSearchConditionArray& Conditions, bool& Incompatible);
    bool ChooseScanConditions(std::int32_t SessionID, const TACRScanSearchConditionArray& Conditions,
                              std::int32_t CurrentIndexID, const TACRRecordID& StartRecordID, bool Forward,
                              std::int32_t& StartNo, std::int32_t& EndNo);
    // The scan of a planned request: dispatches to the four cases below (a StartNo at or past
    // the condition count raises 10382).
    bool FindRecordByScan(TACRScanRequest& Request);
    bool FindRecordByScanWithoutCondition(TACRScanRequest& Request);
    bool FindRecordByScanWithConditionAndConditionIndex(TACRScanRequest& Request);
    bool FindRecordByScanWithConditionAndWihtoutCurrentIndex(TACRScanRequest& Request);
    bool FindRecordByScanWithConditionAndNonConditionIndex(TACRScanRequest& Request);
    // Whether RecordBuffer satisfies one key condition (an expression condition: its result).
    // A null leading key satisfies no comparison (<, <=, >, >=).
    bool IsRecordMatchCondition(TACRScanSearchCondition& Condition, const std::uint8_t* RecordBuffer);
    // Every condition but those the request's index range already holds, then the record
    // filter.
    bool IsRecordMatchConditions(TACRScanRequest& Request, const std::uint8_t* RecordBuffer);
    // Whether any test beyond the index range exists (records of the range are read only then).
    bool IsRecordMatchConditionsExists(const TACRScanRequest& Request);
    // Sorts RecordIDs together with their positions in index IndexID (same count) by position.
    // An inconsistent order raises 11330.
    void SortRecordIDByIndex(TACRRecordIDArray& RecordIDs, std::vector<void*>& Positions, std::int32_t IndexID);
    // The order of two record buffers over the first ColumnCount columns (0: all) of an index
    // of this table; the index stays open. An unknown index raises 20018.
    std::int32_t CompareByIndex(std::int32_t IndexID, const void* BufferA, const void* BufferB,
                                std::int32_t ColumnCount);

    // Definition checks of the engines' CreateTable (11427 to 11434), before anything is
    // written; names compared upper-cased.
    void CheckFieldDefinitions(const TACRFieldDefs& FieldDefs) const;
    void CheckIndexDefinitions(const TACRIndexDefs& IndexDefs) const;
    void CheckConstraintDefinitions(const TACRConstraintDefs& ConstraintDefs) const;

    // The foreign-key check of one record (foreign-key work of the table layer).
    bool IsForeignKeyConstraintFailed(TACRCursor* Cursor, const TACRConstraintDefForeignKey& Def);

    // ---- Foreign keys and their actions ----
    // Whether the cursor's current key needs no master record (nulls by the match type);
    // MixedNulls is set when a FULL key holds nulls and values together.
    bool IsForeignKeyNullValuesOK(TACRCursor& Cursor, const TACRConstraintDefForeignKeyAction& Def,
                                  bool& MixedNulls);
    // Refuses a key that does not fit the master's primary key (11442 to 11446).
    void CheckForeignKeyDefinition(const TACRConstraintDefForeignKey& Def, TACRCursor& MasterCursor);
    // Refuses (11586) a key that a record of the cursor's table already breaks; the cursor's
    // buffer and position are put back in every case.
    void CheckRecordsCompatibleWithForeignKey(TACRCursor& Cursor, TACRCursor& MasterCursor,
                                              const TACRConstraintDefForeignKey& Def);
    // For a table created with foreign keys: checks each key and creates its action in its
    // master, writing the masters' metadata only when every key passed.
    void CheckForeignKeyDefinitionsAndCreateForeignKeyActions(TACRCursor& Cursor);
    // Renames this table inside the constraints of every partner table, then inside its own.
    void RenameTableInForeignKeys(TACRCursor& Cursor, const std::string& OldName, const std::string& NewName);
    // Drops the temporary-name prefix "ACRFKTNP_" from the definition's name and partner
    // name; a name that is only the prefix raises 11585.
    void RenameConstraintFKTemporaryNames(TACRConstraintDefForeignKeyAction& Def);
    // Whether the cursor's current and old record buffers differ in the primary key.
    bool IsPrimaryKeyUpdated(TACRCursor& Cursor);
    // The master-side rules of every foreign-key action for the cursor's current record,
    // before it is deleted (IsUpdate false) or its primary key changed.
    void ExecuteForeignKeyActions(TACRCursor& Cursor, bool IsUpdate);

    bool IsBusy() const { return !Cursors.empty(); }

    // ---- State ----

    TACRReadWriteThreadSyncBySingleCriticalSection TableLock;
    bool IsBeingDeleted = false;
    bool RepairReading = false;
    TACRDatabaseData* DatabaseData = nullptr;
    std::string TableName;
    std::uint32_t TableNameCRC = 0;
    std::unique_ptr<TACRBaseFieldManager> FieldManager;
    std::unique_ptr<TACRBaseConstraintManager> ConstraintManager;
    std::unique_ptr<TACRBaseIndexManager> IndexManager;
    std::unique_ptr<TACRBaseRecordManager> RecordManager;
    // Not freed here: the engines free it.
    TACRBaseSequenceManager* SequenceManager = nullptr;
    std::vector<TACRCursor*> Cursors;
    TACRReadWriteThreadSyncBySingleCriticalSection CursorListLock;
    TACRReadWriteThreadSyncBySingleCriticalSection ReadLockVariablesLock;
    bool HasBLOBFields = false;
    bool IsMemoryTable = false;
    bool IsTemporaryTable = false;
    std::int32_t ReadLockCount = 0;
    std::int64_t RecordCountSnapshot = 0;
    std::uint8_t* WorkRecordBuffer = nullptr;

protected:
    // The refusal of an operation whose shared behaviour this table layer does not hold.
    [[noreturn]] void RaiseNotSupported(const char* Operation) const;

private:
    void CheckNotBusy(std::int32_t NativeError, const char* Message) const;
    void RefreshCursorIndexDefinitions();
};

// The field definition of a field object ID in FieldDefs with its number, or null.
TACRFieldDef* VODFindFieldByObjectId(const TACRFieldDefs& FieldDefs, std::int32_t ObjectId, std::int32_t& FieldNo);
