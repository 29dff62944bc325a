// The table component: a dataset over one engine table, opened by name. On top of the engine
// dataset it chooses the table's index (by name or by field names), searches the index with
// the key buffers of the class library's table interface (SetKey, field assignment, GotoKey,
// GotoNearest, FindKey, FindNearest), restricts the visible records to a key range, and
// follows a master dataset through MasterSource and MasterFields. It also carries the table
// operations that change a table rather than its records (create, delete, empty, rename,
// indexes, foreign keys, restructure, repair, import, export, save and load).
//
// Invariants.
// - The index is remembered as one string, with a flag telling whether it holds an index
//   name or ";"-separated field names; IndexName and IndexFieldNames each read empty when the
//   index was chosen the other way.
// - The key buffers live from open to close. The range in force is held in the
//   kiCurRangeStart / kiCurRangeEnd buffers, which the cursor reads; the kiRangeStart /
//   kiRangeEnd buffers may be edited freely without changing what is visible until
//   ApplyRange. An index change and closing drop the range.
// - A detail table's range always admits exactly the records whose leading index fields equal
//   the master's link fields; it is set on open, after every index change and whenever the
//   master's record changes, and dropped when the master closes.
// - Operations that need a cursor and find none raise EACRException "Nil pointer occured"
//   with their own code; component-level checks raise the class library's database error
//   naming the table.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "DB.h"
#include "VODMain.h"
#include "VODMainDataSet.h"
#include "VODMainDatabase.h"

class TACRDatabase;
class TACRForeignKeyDef;
class TACRForeignKeyDefs;

class TACRTable : public TACRDataSet, public TACRTableProgressReporter {
public:
    // Closed, not temporary, the table-kind flag set, MemoryTableAllocBy from
    // VODDefaultMemoryTableAllocBy; owns a master link that reports to MasterChanged and
    // MasterDisabled.
    explicit TACRTable(vcl::TComponent* AOwner);
    // Closes the table, then frees the master link.
    ~TACRTable() override;

    // ---- Properties ----

    const std::string& GetTableName() const { return tableName_; }
    // While the component is read from a form or designed the name is taken as it is;
    // otherwise a different name needs the table closed and sends a property-change event.
    void SetTableName(const std::string& Value);
    // Opening for exclusive use; written directly, read when the cursor is made.
    bool Exclusive = false;
    bool GetTemporary() const { return temporary_; }
    // Needs the table closed; True also sets the database name to "TEMP".
    void SetTemporary(bool Value);
    // True with an open cursor; False for an empty name; otherwise the database answers,
    // taken for the question and given back; False when no database can be had.
    bool GetTableExists();
    bool Exists() { return GetTableExists(); }
    // Growth step of an in-memory table.
    std::int32_t MemoryTableAllocBy;
    // Progress of the long table operations.
    TACRTableProgress OnProgress;
    // Calls OnProgress when assigned (Sender is this table).
    void DoOnProgress(double Progress, TACRTableOperation Operation, bool& Abort) override;

    // ---- Index selection ----

    // The index name, empty when the index was chosen by field names (and the reverse).
    std::string GetIndexName() const;
    std::string GetIndexFieldNames() const;
    // SetIndex(Value, False) / SetIndex(Value, Value not empty). An open table posts a
    // pending edit or key edit first, switches the cursor's index (dropping any range) and
    // applies the master link again. A name the table does not have raises 10325.
    void SetIndexName(const std::string& Value);
    void SetIndexFieldNames(const std::string& Value);
    // The index that a value names: empty for an empty value; otherwise the value itself, or
    // for field names the name of the index that FindIndexForFields chooses (which raises
    // "No index for fields '%s'" when none has those fields). IndexDefs are brought up to
    // date first.
    std::string GetIndexParams(const std::string& IndexName, bool FieldsIndex);
    // Clears List and fills it with the names of the table's indexes.
    void GetIndexNames(vcl::TStrings* List);
    // The names of all tables of the table's database, through the database's session.
    void GetTableNames(vcl::TStrings* List);
    // The name of the cursor's index over those columns (11382 without a cursor).
    std::string FindIndex(vcl::TStrings& FieldNames, vcl::TStrings& Directions, vcl::TStrings& CaseModes);
    // Not supported on a table: EACRException 11391 / 11392.
    void FindOrCreateIndex(vcl::TStrings& FieldNames, vcl::TStrings& Directions, vcl::TStrings& CaseModes);
    void ApplyDistinct(vcl::TStrings& FieldNames, vcl::TStrings& Directions, vcl::TStrings& CaseModes);

    // ---- Index fields ----

    std::int32_t GetIndexFieldCount() const;
    std::int32_t IndexFieldCount() const { return GetIndexFieldCount(); }
    // Field Index (0-based position in the current index). Out of range: the database error
    // "Field index out of range"; a column without a field object: "Cannot access index
    // field '%s'"; both naming the table.
    vcl::TField* GetIndexField(std::int32_t Index) const;
    vcl::TField* IndexFields(std::int32_t Index) const { return GetIndexField(Index); }
    // Index field Index takes Value's value.
    void SetIndexField(std::int32_t Index, vcl::TField* Value);

    // ---- Key search ----

    // Opens the lookup key buffer for editing, cleared (SetKey) or as it is (EditKey); field
    // assignments then write the key (only fields of the current index).
    void SetKey();
    void EditKey();
    // The current key buffer's exclusive flag and field count (0: all index fields); only in
    // the set-key state ("Dataset not in edit or insert mode" otherwise).
    bool GetKeyExclusive();
    void SetKeyExclusive(bool Value);
    bool KeyExclusive() { return GetKeyExclusive(); }
    std::int32_t GetKeyFieldCount();
    void SetKeyFieldCount(std::int32_t Value);
    std::int32_t KeyFieldCount() { return GetKeyFieldCount(); }
    // Searches the current index for the first visible record whose leading key fields equal
    // the lookup key. Found: the record becomes current (BeforeScroll, AfterScroll). Not
    // found: False, the current record unchanged (BeforeScroll has fired).
    bool GotoKey();
    // Moves to the first visible record whose key is greater than (exclusive key) or not
    // less than the lookup key; when none is, to the last record.
    void GotoNearest();
    // The lookup key from Values (one per leading index field), then GotoKey / GotoNearest.
    bool FindKey(const std::vector<vcl::Variant>& Values);
    void FindNearest(const std::vector<vcl::Variant>& Values);
    // The class library's Post; then, still in the set-key state, the key is committed.
    void Post() override;
    // In the set-key state the key buffer gets back the content it had when it was opened
    // for editing and the table browses again; otherwise the class library's Cancel.
    void Cancel() override;

    // ---- Ranges ----

    // Open the range start / end key buffer for editing, cleared (Set...) or as it is
    // (Edit...).
    void SetRangeStart();
    void SetRangeEnd();
    void EditRangeStart();
    void EditRangeEnd();
    // Both ends from values (one per leading index field), then ApplyRange.
    void SetRange(const std::vector<vcl::Variant>& StartValues, const std::vector<vcl::Variant>& EndValues);
    // Puts the edited range in force; when it differs from the range in force the table moves
    // to its first record.
    void ApplyRange();
    // Drops the range in force; all records of the index are visible again.
    void CancelRange();

    // ---- Master-detail ----

    // The master link's data source. A source linked back to this table raises "Circular
    // datalinks are not allowed" naming the table.
    void SetDataSource(vcl::TDataSource* Value);
    vcl::TDataSource* MasterSource() const { return GetDataSource(); }
    void SetMasterSource(vcl::TDataSource* Value) { SetDataSource(Value); }
    // The master's link fields, ";"-separated; resolved by the master link.
    std::string GetMasterFields() const;
    void SetMasterFields(const std::string& Value);
    vcl::TMasterDataLink& MasterLink() const { return *masterLink_; }

    // ---- Autoincrement values ----

    // The cursor's last value handed out by that autoincrement field (0-based table field
    // number) / sets it; 11997 without a cursor. By name: the field's position in the
    // dataset's field list.
    std::int64_t LastAutoincValue(std::int32_t FieldIndex);
    std::int64_t LastAutoincValue(const std::string& FieldName);
    using TACRDataSet::SetLastAutoincValue;
    void SetLastAutoincValue(const std::string& FieldName, std::int64_t Value);

    // ---- Definitions ----

    // Sets StoreDefs: the definitions were changed at design time.
    void DefChanged();
    // A table that is not temporary and has no name: the database error "Missing TableName
    // property" naming the table.
    void CheckBlankTableName();
    // A new local cursor for the table (repair-mode and design-mode flags copied), or none
    // when the owner is a form still being created; 10915 without a database otherwise.
    std::unique_ptr<TACRCursor> CreateCursor();
    // The table's cursor, opened on the table: made by CreateCursor (10916 when none can be
    // made), bound to the database's engine session, given the table's settings and the
    // component's definitions, and opened. Any failure frees it and passes the error on.
    TACRCursor* GetHandle();
    // Makes a handle, reads the table's definitions from it and frees it again.
    void UpdateTableDefinitions();

    // ---- Table management ----
    // All need the component closed ("Cannot perform this operation on an open dataset")
    // unless said otherwise, and take the database for their duration.

    // Creates the table from the component's definitions (AdvFieldDefs win over FieldDefs).
    void CreateTable();
    // Deletes the table; Force also while foreign keys of other tables refer to it.
    void DeleteTable(bool Force = false);
    // Removes every record; refused while any other cursor has the table open.
    void EmptyTable();
    // Renames the table; TableName follows.
    void RenameTable(const std::string& NewTableName);
    void RenameField(const std::string& OldFieldName, const std::string& NewFieldName);
    // Index work; allowed on an open table that was opened exclusively (11617 to 11619 for an
    // open disk table that was not). A closed table is opened exclusively for the call.
    void AddIndex(const std::string& Name, const std::string& Fields, vcl::TIndexOptions Options,
                  const std::string& DescFields = std::string(), const std::string& CaseInsFields = std::string());
    void DeleteIndex(const std::string& Name);
    void DeleteAllIndexes();
    // A foreign key added to / a constraint dropped from the existing table.
    void AddForeignKey(const TACRForeignKeyDef& ForeignKey);
    void DeleteConstraint(const std::string& Name, bool Flag);
    // Rebuilds the table to RestructureAdvFieldDefs, RestructureIndexDefs and
    // RestructureForeignKeyDefs by copying it; failures are appended to Log. True when the
    // log is unchanged. The component is closed afterwards.
    bool RestructureTable(std::string& Log);
    bool RestructureTable();
    // Repairs the table: at the storage level, or by copying it into a new table (into
    // TargetDatabase when given). Failures of the copy are appended to Log.
    bool RepairTable(std::string& Log, bool StorageLevel, TACRDatabase* TargetDatabase);
    bool RepairTable(bool StorageLevel);
    // Creates this table with Source's structure and copies its records.
    bool ImportTable(vcl::TDataSet* Source, std::string& Log);
    bool ImportTable(vcl::TDataSet* Source);
    // Copies this table into Target after CreateProcedure (typically Target's CreateTable).
    bool ExportTable(vcl::TDataSet* Target, const std::function<void()>& CreateProcedure, std::string& Log);
    bool ExportTable(vcl::TDataSet* Target, const std::function<void()>& CreateProcedure);
    // A table saved by the engine, created under its saved name (TableName follows).
    void LoadTableFromStream(vcl::TStream& Stream);
    void LoadTableFromFile(const std::string& FileName);
    void SaveTableToStream(vcl::TStream& Stream, TCompressionAlgorithm CompressionAlgorithm = caNone,
                           std::uint8_t CompressionMode = 0, std::int32_t BlockSize = 0);
    void SaveTableToFile(const std::string& FileName, TCompressionAlgorithm CompressionAlgorithm = caNone,
                         std::uint8_t CompressionMode = 0, std::int32_t BlockSize = 0);
    // Every table of the stream into the database / the named or all tables of the database.
    void LoadAllTablesFromStream(vcl::TStream& Stream);
    void LoadAllTablesFromFile(const std::string& FileName);
    void SaveTablesToStream(vcl::TStrings* TableNames, vcl::TStream& Stream,
                            TCompressionAlgorithm CompressionAlgorithm = caNone, std::uint8_t CompressionMode = 0,
                            std::int32_t BlockSize = 0);
    void SaveTablesToFile(vcl::TStrings* TableNames, const std::string& FileName,
                          TCompressionAlgorithm CompressionAlgorithm = caNone, std::uint8_t CompressionMode = 0,
                          std::int32_t BlockSize = 0);
    void SaveAllTablesToStream(vcl::TStream& Stream, TCompressionAlgorithm CompressionAlgorithm = caNone,
                               std::uint8_t CompressionMode = 0, std::int32_t BlockSize = 0);
    void SaveAllTablesToFile(const std::string& FileName, TCompressionAlgorithm CompressionAlgorithm = caNone,
                             std::uint8_t CompressionMode = 0, std::int32_t BlockSize = 0);
    // The SQL script of the table (structure, drop, indexes, index drops, data, BLOBs,
    // bracketed names), opening a closed table for the call.
    std::string ExportTableToSQL(bool Structure, bool DropTable, bool Indexes, bool DropIndexes, bool Data,
                                 bool Blobs, bool Brackets);

    void DataEvent(vcl::TDataEvent Event, std::intptr_t Info) override;

    // ---- Provider operations ----
    // The order of the rows: the index named by IndexName, else the one IndexFieldNames
    // selects, else the first primary, else the first unique index, each counting only
    // when all its fields exist; a copy the caller owns, or nil.
    std::unique_ptr<vcl::TIndexDef> PSGetDefaultOrder() override;
    // The fields of the first unique index whose fields all exist (with no field objects,
    // of the first unique index) when the table exists; else empty.
    std::string PSGetKeyFields() override;
    // A copy of the up-to-date index definitions that have any of IndexTypes (every one
    // with an empty set), in their order; the caller owns the list.
    std::unique_ptr<vcl::TIndexDefs> PSGetIndexDefs(vcl::TIndexOptions IndexTypes) override;
    std::string PSGetTableName() override { return tableName_; }
    // A non-empty text becomes TableName.
    void PSSetCommandText(const std::string& CommandText) override;
    // With parameters: opens the table and sets a range whose both ends take each
    // parameter's value, into the field of its name, or (unnamed) the index field at its
    // position; without: cancels the range of an open table. Then PSReset.
    void PSSetParams(vcl::TParams* AParams) override;

protected:
    void DoOnNewRecord() override;
    vcl::TDataSource* GetDataSource() const override;
    // Without a cursor the definitions are read through a handle made for the purpose; with
    // one, IndexDefs are rebuilt from the cursor when they are out of date.
    void UpdateIndexDefs() override;
    // Opens the table's cursor (the borrowed one when set) and selects the chosen index.
    TACRCursor* CreateHandle() override;
    // The master range of a linked detail.
    void PrepareCursor() override;

    // The key buffer of KeyIndex becomes the current one, its content saved into kiSave;
    // Clear initialises it; the dataset enters the set-key state.
    void SetKeyBuffer(TACRKeyIndex KeyIndex, bool Clear);
    // Leaves the set-key state, keeping the edited key (Commit) or putting the saved copy
    // back.
    void PostKeyBuffer(bool Commit);
    void CheckSetKeyMode();
    // The buffer of KeyIndex (none while closed).
    std::uint8_t* GetKeyBuffer(TACRKeyIndex KeyIndex);
    // The buffer of KeyIndex initialised and filled with Values for the leading index fields;
    // its field count becomes the number of values.
    void SetKeyFields(TACRKeyIndex KeyIndex, const std::vector<vcl::Variant>& Values);
    // Puts the edited range in force when it differs from the range in force; answers
    // whether it did.
    bool SetCursorRange();

    void SetIndex(const std::string& Value, bool FieldsIndex);
    void MasterChanged(vcl::TObject* Sender);
    void MasterDisabled(vcl::TObject* Sender);
    // On open and after an index change: a linked detail takes the master's range.
    void CheckMasterRange();
    void UpdateRange();
    // The range start and end buffers from the master's field values.
    void SetLinkRanges(const std::vector<vcl::TField*>& MasterFields);

    // The repair and restructure worker of the table management.
    bool InternalRepairOrRestructureTable(bool Repair, std::string& Log, TACRDatabase* TargetDatabase,
                                          TACRForeignKeyDefs* ForeignKeyDefs);

private:
    std::string tableName_;
    bool temporary_ = false;
    std::string indexName_;
    bool fieldsIndex_ = false;
    std::unique_ptr<vcl::TMasterDataLink> masterLink_;

    // The database's maintenance copies each table through the repair worker.
    friend class TACRDatabase;

    // ---- Batch move (VODMainBatchMove.cpp) ----
public:
    // Moves Source's records into this table in Mode with a batch move's defaults and this
    // table's OnProgress; answers the number of records moved.
    std::int64_t BatchMove(TACRDataSet* Source, TACRBatchMode Mode);
};
