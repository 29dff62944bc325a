// The engine's dataset component: the class library's TDataSet running on one engine cursor.
// Every table and query component derives from it. It finds and holds its database component
// through the sessions, owns the cursor of the open dataset, allocates record and key buffers
// of the cursor's layout, reads records into them, keeps bookmarks in them, moves field values
// between the engine's record layout and the class library's fields, filters, searches and
// writes records, and fires the database component's record events.
//
// Record buffer (laid out by the cursor): record data (n bytes: null bitmap and values), the
// record id at n (int32 page number, uint16 item number; -1/-1 in a new record), the bookmark
// flag at n + 6 (0 current, 1 before first, 2 after last, 3 inserted), then CalcFieldsSize
// bytes of calculated area (per calculated or look-up field one not-null byte and its value).
// Key buffer: n bytes of record data, a modified byte at n, an exclusive byte at n + 1 and the
// int32 key field count at n + 2 (0: every field of the index). A bookmark is 7 bytes of which
// the first 6 are the record id.
//
// Invariants.
// - The database is held exactly while a bit of the database flags is set: the first bit set
//   takes it (and enters the dataset in its dataset list), the last bit cleared gives it back.
// - The cursor exists exactly while the dataset is open, except that table operations make a
//   short-lived cursor of their own while the dataset is closed. Only a cursor on loan
//   (ApplyProjection's reopen) is not freed when the dataset closes.
// - The cursor is shared by all buffers: before a relative read it is put back on the record
//   of the dataset's current buffer, unless the cursor-positioned flag says it already stands
//   where the read must start (after SetRecNo and after a delete).
// - The old-record buffer exists only from a successful InternalEdit to the post or cancel;
//   the old and new value arrays have one element per advanced field while open.
// - Every operation that needs a cursor and finds none raises EACRException "Nil pointer
//   occured" with a code of its own; component-level checks raise the class library's
//   EDatabaseError (prefixed by the component's name).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DB.h"
#include "VODCursor.h"
#include "VODMain.h"
#include "VODMainDatabase.h"
#include "VODMainDefs.h"
#include "VODMainSession.h"
#include "VODStreams.h"
#include "VODVariant.h"

class TACRDataSet;
class TACRLocalCursor;
class TACRLocalSession;
class TACRExpression;

// The six key buffers of a dataset: key searches, the range being edited, the range in
// force, and the copy taken when a key buffer is opened for editing.
enum TACRKeyIndex : std::uint8_t { kiLookup, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave };
inline constexpr int VODKeyIndexCount = 6;

// The reasons for holding the database (bits of the database flags).
inline constexpr int VODDBFlagOpenCursor = 0;
inline constexpr int VODDBFlagTableWork = 3;
inline constexpr int VODDBFlagIndexWork = 5;
inline constexpr int VODDBFlagProvider = 10;

// The dataset's bookmark size: the 6-byte record id and one byte neither written nor read.
inline constexpr int VODBookmarkSize = 7;

// The handler of the dataset's OnUpdateRecord event (cached updates; kept for form files).
using TACRUpdateRecordEvent =
    std::function<void(vcl::TDataSet* DataSet, vcl::TUpdateKind UpdateKind, vcl::TUpdateAction& UpdateAction)>;

class TACRDataSet : public vcl::TDataSet,
                    public TACRCursorDataSet,
                    public TACRDatabaseDataSet,
                    public TACRSessionDataSet,
                    public TACRAutoincTarget {
public:
    // Closed, without database or cursor; entered in VODDatasets. An owner in the designing
    // state sets IsDesignMode.
    explicit TACRDataSet(vcl::TComponent* AOwner);
    // Frees the old-record buffer, closes, leaves VODDatasets, frees the definition lists.
    ~TACRDataSet() override;

    // ---- Published properties ----

    // The engine's version text; a written value is ignored.
    std::string GetCurrentVersion() const;
    void SetCurrentVersion(const std::string&) {}
    bool GetStoreDefs() const { return storeDefs_; }
    void SetStoreDefs(bool Value) { storeDefs_ = Value; }
    const std::string& GetDatabaseName() const { return databaseName_; }
    // While read from a form: stored unchanged. Otherwise, when different: inactive check;
    // holding a database raises "Cannot perform this operation on an open database"; stored;
    // InMemory follows whether the name is "MEMORY" (case ignored); property-change event.
    void SetDatabaseName(const std::string& Value);
    std::string GetSessionName() const override { return sessionName_; }
    // Inactive check, store, property-change event.
    void SetSessionName(const std::string& Value) override;
    bool GetInMemory() const { return inMemory_; }
    // Inactive check, store; True also sets the database name to "MEMORY".
    void SetInMemory(bool Value);
    bool GetReadOnly() const { return readOnly_; }
    // Written directly, without a state check.
    void SetReadOnly(bool Value) { readOnly_ = Value; }
    // Stores the database name without any check.
    void ChangeCurrentDatabaseName(const std::string& Name) { databaseName_ = Name; }

    // ---- Provider operations ----
    // SQL-based, with " @ " (blank, at-sign, blank) on both sides of every name the
    // provider writes; FixNames turns those into the engine's bracketed names.
    bool PSIsSQLBased() override { return true; }
    bool PSIsSQLSupported() override { return true; }
    std::string PSGetQuoteChar() override { return " @ "; }
    // The transaction of the cursor's session, else of the held database, else of the
    // database of that name in the default session (False when there is none).
    bool PSInTransaction() override;
    // Holds the database by flag 10 and starts a transaction (a failure releases it).
    void PSStartTransaction() override;
    // Commits (flushing) or rolls back, then releases flag 10, also when that fails.
    void PSEndTransaction(bool Commit) override;
    // False without an OnUpdateRecord handler; otherwise the handler is called with an
    // action starting as uaFail, and the answer is whether it set uaApplied.
    bool PSUpdateRecord(vcl::TUpdateKind UpdateKind, vcl::TDataSet* Delta) override;
    // Runs FixNames(ASQL) through a query of its own on the dataset's database (InMemory,
    // DatabaseName, SessionName), holding the database by flag 10 meanwhile (its earlier
    // state comes back on every path). Parameters: with none in the text the query takes a
    // copy of AParams; otherwise parameter i takes the type and value of the given one i
    // (keeping its name), and extra given ones are added. A statement that yields rows,
    // with ResultSet given, opens and goes to ResultSet; otherwise it runs as ExecSQL.
    // Answers the rows affected. Errors of the query pass on.
    int PSExecuteStatement(const std::string& ASQL, vcl::TParams* AParams,
                           std::unique_ptr<vcl::TDataSet>* ResultSet = nullptr) override;
    // Rebuilds SQL text from the engine lexer's tokens: one blank after each token, each
    // command ended by ";" CR LF, string literals in double quotes, names in brackets; a
    // name between two " @ " markers (or in back-quotes) becomes a bracketed name. Lexing
    // errors pass on.
    static std::string FixNames(const std::string& SQL);

protected:
    // Form files: DatabaseName and SessionName when set, InMemory and ReadOnly when true.
    void DefinePublishedProperties(vcl::TFiler* Filer) override;

public:
    TACRUpdateRecordEvent OnUpdateRecord;

    // ---- Definitions ----

    vcl::TIndexDefs& IndexDefs() { return *indexDefs_; }
    const vcl::TIndexDefs& IndexDefs() const { return *indexDefs_; }
    // Copies Defs into IndexDefs (IndexDefsAssign).
    void SetIndexDefs(const vcl::TIndexDefs& Defs);
    TACRAdvFieldDefs& AdvFieldDefs() { return *advFieldDefs_; }
    const TACRAdvFieldDefs& GetAdvFieldDefs() const override { return *advFieldDefs_; }
    TACRForeignKeyDefs& ForeignKeyDefs() { return *foreignKeyDefs_; }
    vcl::TIndexDefs& RestructureIndexDefs() { return *restructureIndexDefs_; }
    TACRAdvFieldDefs& RestructureAdvFieldDefs() { return *restructureAdvFieldDefs_; }
    TACRForeignKeyDefs& RestructureForeignKeyDefs() { return *restructureForeignKeyDefs_; }
    TACRFieldDefs& VODFieldDefs() { return *vodFieldDefs_; }
    TACRIndexDefs& VODIndexDefs() { return *vodIndexDefs_; }
    TACRConstraintDefs& ConstraintDefs() { return *constraintDefs_; }
    // Whether a form file keeps the definitions: StoreDefs and the list is not empty.
    bool FieldDefsStored();
    bool IndexDefsStored() const;
    // The class library's copy of index definitions, then per index its case-insensitive
    // and descending field lists where they are not empty.
    static void IndexDefsAssign(const vcl::TIndexDefs& Source, vcl::TIndexDefs& Target);

    // ---- Database and session ----

    // The session's database for DatabaseName (found, or made temporary, and opened); nil
    // when it cannot be opened. The session name must name a session (20002).
    TACRDatabase* OpenDatabase();
    // Hands Database back to its session (nil: nothing).
    void CloseDatabase(TACRDatabase* Database);
    // Lets a database of the default session named DatabaseName check its session name when
    // the named session does not know it.
    void CheckDBSessionName();
    // The database's session; else the session of SessionName; else the default session.
    TACRSession* GetDBSession() const;
    // The database's engine handle; nil without a database.
    TACRLocalSession* GetDBHandle() const;
    TACRDatabase* GetDatabase() const { return database_; }
    std::uint32_t GetDBFlags() const { return dbFlags_; }
    // Sets or clears one reason (bit 0 to 15) for holding the database. The first bit set
    // takes the database (11245 "Cannot open database '%s'" when none comes, unless the
    // owner is still being created); the last bit cleared gives it back.
    virtual void SetDBFlag(int Flag, bool Value);
    // Closes the dataset (the database closes its datasets through CloseDataSet).
    virtual void Disconnect();
    void CloseDataSet() override { Disconnect(); }

    // ---- The cursor ----

    TACRCursor* GetCursor() const { return cursor_; }
    // The cursor as the local engine's cursor; nil for none or another kind.
    TACRLocalCursor* GetLocalCursor() const;
    // The engine's native code behind the database error of the last record change (edit,
    // post, delete) that failed; 0 when it succeeded or the failure was not the engine's.
    // The SQL statements raise the engine's exception with it.
    std::int32_t LastChangeNativeError() const { return lastChangeNativeError_; }
    void ForgetLastChangeNativeError() { lastChangeNativeError_ = 0; }
    // The engine field, index and constraint definitions become the cursor's; FieldDefs,
    // AdvFieldDefs, ForeignKeyDefs, IndexDefs and the restructure lists are rebuilt from them.
    void GetTableDefinitions(TACRCursor& Cursor);
    // The engine index definitions become the cursor's; IndexDefs and RestructureIndexDefs
    // are rebuilt. The cursor calls it when its indexes change.
    void UpdateIndexDefinitions(TACRCursor& Cursor) override;
    // Reads the current index's field numbers and key length from the cursor (10325 for an
    // index name the cursor does not have).
    void GetIndexInfo();
    // Cancels any range and makes IndexName the cursor's index; the index fields are read anew.
    void SwitchToIndex(const std::string& IndexName);
    // Drops a range in force (without an SQL filter on the cursor); True when the range
    // buffers had been set.
    bool ResetCursorRange();

    // ---- Navigation ----

    // The record id of the active record (11352 without a cursor).
    void GetCurrentRecordID(TACRRecordID& RecordID);
    // Moves to the record Other stands on. Both must be open on the same table of the same
    // database: "Error in GoToCurrent - tables are not opened" / "... tables are different".
    void GotoCurrent(TACRDataSet* Other);
    void SetRecNo(int Value) override;
    bool BookmarkValid(const vcl::TBookmark& Bookmark) override;
    int CompareBookmarks(const vcl::TBookmark& Bookmark1, const vcl::TBookmark& Bookmark2) override;
    bool GetCurrentRecord(char* Buffer) override;
    // The buffer the current state works on: browse the active one (nil when empty), edit
    // and insert the active one, set-key the current key buffer, calc-fields the calculation
    // buffer, filter the filter-record buffer; nil otherwise.
    char* GetActiveRecordBuffer() const;

    // ---- Filtering and searching ----

    void SetFiltered(bool Value) override;
    void SetFilterText(const std::string& Value) override;
    void SetFilterOptions(vcl::TFilterOptions Value) override;
    void SetOnFilterRecord(const vcl::TFilterRecordEvent& Value) override;
    void SetFilterData(const std::string& Text, vcl::TFilterOptions Options);
    // Hands the Filter text (or none) and the record callback to the cursor (10269).
    void ActivateFilters();
    void DeactivateFilters();
    bool IsOnFilterRecordApplied() const;
    // OnFilterRecord for Buffer in the filter state; True without a handler.
    bool InternalFilterRecord(char* Buffer);
    bool Locate(const std::string& KeyFields, const vcl::Variant& KeyValues, vcl::TLocateOptions Options) override;
    vcl::Variant Lookup(const std::string& KeyFields, const vcl::Variant& KeyValues,
                        const std::string& ResultFields) override;
    bool LocateRecord(const std::string& KeyFields, const vcl::Variant& KeyValues, vcl::TLocateOptions Options);

    // ---- Old and new values, record events ----

    void CreateOldNewFieldValues();
    void FreeOldNewFieldValues();
    // Reads every advanced field of the active record into Values (BLOBs whole).
    void SaveValues(TACRArrayOfTACRVariant& Values);
    void ClearValues(TACRArrayOfTACRVariant& Values);
    bool IsBeforeInsertRecordAssigned() const;
    bool IsAfterInsertRecordAssigned() const;
    bool IsBeforeUpdateRecordAssigned() const;
    bool IsAfterUpdateRecordAssigned() const;
    bool IsBeforeDeleteRecordAssigned() const;
    bool IsAfterDeleteRecordAssigned() const;
    bool IsBeforeExecuteSQLAssigned() const;
    bool IsAfterExecuteSQLAssigned() const;
    // Each Before... answers True when the record may be written.
    bool DoBeforeInsertRecord();
    void DoAfterInsertRecord();
    bool DoBeforeUpdateRecord();
    void DoAfterUpdateRecord();
    bool DoBeforeDeleteRecord();
    void DoAfterDeleteRecord();
    // The table name the record events report: the cursor's, else "Unknown table".
    std::string GetEventTableName() const;
    TACRDataSet* GetEventSender() const { return eventSender_; }
    void SetEventSender(TACRDataSet* Sender) { eventSender_ = Sender ? Sender : this; }

    // ---- Field data and BLOBs ----

    using vcl::TDataSet::GetFieldData;
    using vcl::TDataSet::SetFieldData;
    bool GetFieldData(vcl::TField* Field, void* Buffer) override;
    void SetFieldData(vcl::TField* Field, const void* Buffer) override;
    // Dates, times and time stamps between a TDateTime (or SQL time stamp) and the engine's
    // forms; ToNative goes towards the engine.
    void InternalDataConvert(vcl::TField* Field, const void* Source, void* Dest, bool ToNative);
    // Whole values of the field at FieldIndex (0-based, advanced numbering) of the active
    // record; BLOBs through a BLOB stream (10315 / 10316 without a cursor). Without CopyData
    // a value other than a BLOB refers into the active record buffer and must not be used
    // after the dataset moves or edits; a BLOB is always read into a buffer of its own.
    void GetFieldValue(TACRVariant& Value, int FieldIndex, bool CopyData = true);
    void SetFieldValue(const TACRVariant& Value, int FieldIndex);
    // Whether the table field of Field is a wide memo (11234 out of range, 11233 no cursor).
    bool IsWideMemoField(vcl::TField* Field);
    // The UTF-16 text of a wide memo ("Field %s is not a wide memo field" for another field).
    std::u16string GetWideMemoField(vcl::TField* Field);
    void SetWideMemoField(vcl::TField* Field, const std::u16string& Text);
    // A TACRBlobStream on Field of the active record; the caller owns it. A writing mode on
    // a read-only dataset raises 10107.
    vcl::TStream* CreateBlobStream(vcl::TField* Field, vcl::TBlobStreamMode Mode) override;
    // The cursor's BLOB stream of Field (owned by the cursor until CloseBlob). Writing modes
    // need the edit or insert state (10111).
    TACRStream* InternalCreateBlobStream(vcl::TField* Field, vcl::TBlobStreamMode Mode);
    void CloseBlob(vcl::TField* Field) override;

    // ---- Engine operations (SQL engine and table component) ----

    // Hands a compiled condition (owned from now on by the cursor) to the cursor.
    void SetSQLFilter(TACRExpression* Expression);
    // Narrows the dataset to FieldNames shown as ResultNames (reopening it on its cursor).
    void ApplyProjection(vcl::TStrings& FieldNames, vcl::TStrings& ResultNames);
    bool IsRangeApplied() const;
    bool IsDistinctApplied() const;
    bool IsIndexApplied() const;
    void LockTable();
    void UnlockTable();
    // The cursor's disk record size (11627 closed, 11629 zero, 11628 no cursor).
    std::int32_t GetDiskRecordSize();
    // A page size holding whole disk records: the largest multiple of the record size up to
    // 65495, plus 40; a larger record gives its size plus 40.
    std::int32_t GetOptimalPageSize();
    // Removes every visible record / sets FieldNames to Values in every visible record, then
    // reads the view anew. Without ShowResult the view is not read again: the caller (a
    // statement done with its result) must not read the dataset's buffers before it moves
    // the dataset or closes it.
    void DeleteVisibleRecords(bool ShowResult = true);
    void UpdateVisibleRecords(vcl::TStrings& FieldNames, const std::vector<TACRVariant*>& Values,
                              bool ShowResult = true);
    void SetLastAutoincValue(std::int32_t FieldIndex, std::int64_t Value) override;
    bool GetTableKind() const { return isTable_; }
    bool GetProjected() const { return projected_; }
    bool GetRepairMode() const { return repairMode_; }
    void SetRepairMode(bool Value) { repairMode_ = Value; }
    void InternalHandleException() override;

protected:
    // ---- Cursor life cycle ----

    void SetActive(bool Value) override;
    void OpenCursor(bool InfoQuery) override;
    void CloseCursor() override;
    void InternalOpen() override;
    void InternalClose() override;
    void InternalInitFieldDefs() override;
    bool IsCursorOpen() override { return cursor_ != nullptr; }
    // The subclass's cursor for opening; nil here.
    virtual TACRCursor* CreateHandle() { return nullptr; }
    // Frees the cursor unless it is on loan.
    virtual void DestroyHandle();
    // The subclass's last step of opening; nothing here.
    virtual void PrepareCursor() {}

    // ---- Record buffers ----

    char* AllocRecordBuffer() override;
    void FreeRecordBuffer(char*& Buffer) override;
    void InternalInitRecord(char* Buffer) override;
    void InitRecord(char* Buffer) override;
    int GetRecordSize() override;
    void ClearCalcFields(char* Buffer) override;
    void AllocKeyBuffers();
    void FreeKeyBuffers();
    std::uint8_t* InitKeyBuffer(std::uint8_t* Buffer);
    // The trailer of a key buffer (see the unit comment).
    bool KeyBufferModified(const std::uint8_t* Buffer) const;
    void SetKeyBufferModified(std::uint8_t* Buffer, bool Value) const;
    bool KeyBufferExclusive(const std::uint8_t* Buffer) const;
    void SetKeyBufferExclusive(std::uint8_t* Buffer, bool Value) const;
    std::int32_t KeyBufferFieldCount(const std::uint8_t* Buffer) const;
    void SetKeyBufferFieldCount(std::uint8_t* Buffer, std::int32_t Value) const;
    // Bytes of record data in a record buffer (the offset of the record id).
    std::int32_t RecordDataLength() const;

    // ---- Navigation ----

    vcl::TGetResult GetRecord(char* Buffer, vcl::TGetMode GetMode, bool DoCheck) override;
    void InternalFirst() override;
    void InternalLast() override;
    void InternalSetToRecord(char* Buffer) override;
    int GetRecordCount() const override;
    int GetRecNo() const override;
    void InternalRefresh() override;

    // ---- Bookmarks ----

    void GetBookmarkData(char* Buffer, void* Data) override;
    void SetBookmarkData(char* Buffer, const void* Data) override;
    vcl::TBookmarkFlag GetBookmarkFlag(char* Buffer) override;
    void SetBookmarkFlag(char* Buffer, vcl::TBookmarkFlag Value) override;
    void InternalGotoBookmark(const void* Bookmark) override;

    // ---- Editing (the database record events are fired here) ----

    bool FindRecord(bool Restart, bool GoForward) override;
    void InternalInsert() override;
    void InternalEdit() override;
    void InternalCancel() override;
    void InternalPost() override;
    void InternalAddRecord(char* Buffer, bool Append) override;
    void InternalDelete() override;

    // ---- Field data ----

    void DataConvert(vcl::TField* Field, const void* Source, void* Dest, bool ToNative) override;
    bool GetIsIndexField(vcl::TField* Field) const override;
    bool GetCanModify() const override { return !readOnly_; }

    // ---- Data (in the order the component keeps them) ----

    TACRCursor* cursor_ = nullptr;
    std::string sessionName_;
    char* filterBuffer_ = nullptr;
    std::int32_t indexFieldCount_ = 0;
    std::vector<std::uint16_t> indexFields_;
    std::int32_t keyLength_ = 0;
    std::uint32_t dbFlags_ = 0;
    TACRDatabase* database_ = nullptr;
    std::string databaseName_;
    bool inMemory_ = false;
    bool readOnly_ = false;
    bool storeDefs_ = false;
    std::uint8_t* oldRecordBuffer_ = nullptr;
    std::unique_ptr<TACRConstraintDefs> constraintDefs_;
    TACRCursor* borrowedCursor_ = nullptr;
    bool recordReady_ = false;
    std::int32_t lastChangeNativeError_ = 0;
    bool isTable_ = false;
    bool projected_ = false;
    TACRDataSet* eventSender_ = this;
    TACRArrayOfTACRVariant oldFieldValues_;
    TACRArrayOfTACRVariant newFieldValues_;
    bool valuesModified_ = false;
    bool repairMode_ = false;
    std::unique_ptr<vcl::TIndexDefs> indexDefs_;
    std::unique_ptr<TACRFieldDefs> vodFieldDefs_;
    std::unique_ptr<TACRIndexDefs> vodIndexDefs_;
    std::unique_ptr<TACRAdvFieldDefs> advFieldDefs_;
    std::unique_ptr<TACRForeignKeyDefs> foreignKeyDefs_;
    std::unique_ptr<vcl::TIndexDefs> restructureIndexDefs_;
    std::unique_ptr<TACRAdvFieldDefs> restructureAdvFieldDefs_;
    std::unique_ptr<TACRForeignKeyDefs> restructureForeignKeyDefs_;
    std::array<std::uint8_t*, VODKeyIndexCount> keyBuffers_{};
    std::uint8_t* keyBuffer_ = nullptr;
    bool cursorPositioned_ = false;

private:
    // Raises EACRException NativeError "Nil pointer occured" when there is no cursor.
    TACRCursor& CheckCursor(std::int32_t NativeError) const;
    // Whether the owner is a form still being read.
    bool OwnerBeingCreated() const;
    // The record id stored in a record buffer.
    TACRRecordID BufferRecordID(const char* Buffer) const;
    // Puts the cursor on the first record at or after the key of the record its buffer holds
    // (one that another cursor removed), else on the last record; whether one was read.
    bool FindNearestToLostRecord(TACRCursor& Cursor);
    // InternalCreateBlobStream by the field's 0-based number in the visible fields.
    TACRStream* InternalCreateBlobStreamAt(int FieldIndex, vcl::TBlobStreamMode Mode);

    // Filtering and searching: set while a find operation applies Filter and OnFilterRecord.
    bool findFiltersActive_ = false;
};
