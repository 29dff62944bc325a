// What the query operators need of a dataset: the table or sub-query they read and the table
// they materialise their result into. The datasets themselves are the database components'
// table and query components, which live above the SQL engine; the operators reach them only
// through TACRAODataset, and make new ones through the factory the components register
// (SetAODatasetFactory). Nothing here is implemented in this library.
//
// Field numbers count the dataset's visible columns from 0 (after a projection, the
// projected ones). Values move as TACRVariant; a value read without copying refers into the
// dataset's current record and must not outlive the next move of the dataset.
//
// Filters: SetSQLFilter hands an expression to the dataset's cursor, which binds it to itself
// and owns it from then on (it frees a previous, different one); DetachSQLFilter takes it
// back without freeing it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DB.h"
#include "VODTypes.h"
#include "VODVariant.h"

class TACRCursor;
class TACRSQLExpression;

// One column as the operators describe it to a dataset and read it back.
struct TACRAOFieldDesc {
    std::string Name;
    TACRAdvancedFieldType DataType = aftUnknown;
    std::int32_t Size = 0;
    std::uint8_t BLOBCompressionAlgorithm = 0;
    std::uint8_t BLOBCompressionLevel = 0;
    std::int32_t BLOBBlockSize = 0;
};

// The rows of a query operator handed to the cursor of its result table as its reader steps
// forward, a few at a time, without storing them in the table unless the reader needs more
// than forward steps (see TACRAODataset::StreamRows). The rows are made from the operator's sources as they
// are read; every pass over them gives the same rows in the same order while the sources
// do not change.
class TACRAORowStream {
public:
    virtual ~TACRAORowStream() = default;
    // Moves to the first row, starting over when rows were read already; false when there
    // is none. The operator's errors pass on.
    virtual bool FirstRow() = 0;
    // Moves to the next row; false past the last.
    virtual bool NextRow() = 0;
    // Writes every column of the current row into `record`, a record buffer of `cursor`
    // (the result table's): result column i goes to visible field i.
    virtual void WriteRow(TACRCursor& cursor, std::uint8_t* record) = 0;
    // Holds the sources' read locks, as the statement holds them while it runs, so that the
    // rows read until Release see the sources as they stand at one time; Release gives them
    // back. Rows are read only between the two; a failure to lock passes on.
    virtual void Hold() = 0;
    virtual void Release() = 0;
    // The result table holds every row now (the cursor filled it from a pass of FirstRow and
    // NextRow); no row is asked of the stream again.
    virtual void Filled() = 0;
};

class TACRAODataset {
public:
    virtual ~TACRAODataset() = default;

    // ---- Kind and settings (on a closed dataset) ----

    // Whether this is a sub-query (a query component); otherwise a table.
    virtual bool IsQuery() const = 0;
    virtual void SetDatabaseName(const std::string& name) = 0;
    virtual void SetSessionName(const std::string& name) = 0;
    virtual void SetInMemory(bool inMemory) = 0;
    // Table only: the table to open or create.
    virtual void SetTableName(const std::string& name) = 0;
    // Table only: a temporary table of the "TEMP" database; creating it names it.
    virtual void SetTemporary(bool temporary) = 0;
    // Query only: a live (editable) result is asked for.
    virtual void SetRequestLive(bool live) = 0;
    // Query only: a copy of the parameter values to run the sub-query with.
    virtual void AssignParams(const vcl::TParams& params) = 0;
    // The table's name (for a created temporary table, the name the engine gave it).
    virtual std::string GetTableName() = 0;
    // Table only: whether the table exists (false for an empty name).
    virtual bool GetTableExists() = 0;

    // ---- Definitions of a table to create ----

    // Clears the field, index and foreign-key definitions.
    virtual void ClearDefinitions() = 0;
    virtual void AddFieldDef(const TACRAOFieldDesc& field) = 0;
    // An index over `fields` (names separated by ";"); the descending and case-insensitive
    // lists name a subset of them.
    virtual void AddIndexDef(const std::string& name, const std::string& fields, const std::string& descFields,
                             const std::string& caseInsFields) = 0;
    // The index definitions of the table (defined or, once open, read from the table).
    virtual std::int32_t GetIndexDefCount() = 0;
    virtual std::string GetIndexDefName(std::int32_t i) = 0;
    // Creates the table from the definitions; errors of the engine pass on.
    virtual void CreateTable() = 0;

    // ---- Life cycle and navigation ----

    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual bool Eof() = 0;
    virtual std::int64_t GetRecordCount() = 0;
    // Moves to the record at 1-based position `recNo` in the current order.
    virtual void SetRecNo(std::int64_t recNo) = 0;

    // ---- Fields and values of the open dataset ----

    virtual std::int32_t GetFieldCount() = 0;
    virtual TACRAOFieldDesc GetFieldDesc(std::int32_t fieldNo) = 0;
    // Field `fieldNo` of the current record (BLOBs read whole); without `copy` the value
    // may point into the record.
    virtual void GetFieldValue(TACRVariant& value, std::int32_t fieldNo, bool copy) = 0;
    // Writes field `fieldNo` of the record being inserted.
    virtual void SetFieldValue(const TACRVariant& value, std::int32_t fieldNo) = 0;
    virtual void Insert() = 0;
    virtual void Post() = 0;
    virtual void Cancel() = 0;

    // ---- Order, projection, filter and locks ----

    // Makes the named index current (empty: none).
    virtual void SetIndexName(const std::string& name) = 0;
    virtual std::string GetIndexName() = 0;
    // The name of an index of the table that orders by `fields` with these directions and
    // case modes (lists separated by ";"), or empty.
    virtual std::string FindIndex(const std::string& fields, const std::string& descFields,
                                  const std::string& caseInsFields) = 0;
    // Narrows the open dataset to `fields`, shown under `names` (in pairs).
    virtual void ApplyProjection(const std::vector<std::string>& fields, const std::vector<std::string>& names) = 0;
    // See the file comment for the ownership of filters.
    virtual void SetSQLFilter(TACRSQLExpression* filter) = 0;
    virtual TACRSQLExpression* GetSQLFilter() = 0;
    virtual TACRSQLExpression* DetachSQLFilter() = 0;
    // The dataset's engine cursor, or null when it has none (closed).
    virtual TACRCursor* GetCursor() = 0;
    // The table's read lock of the dataset's session.
    virtual void LockTable() = 0;
    virtual void UnlockTable() = 0;

    // ---- Added for the join (default bodies raise 11300) ----
    // Index i of the open table: its fields and case-insensitive fields (names separated by
    // ";") and whether the index has the case-insensitive option.
    virtual void GetIndexDefFields(std::int32_t i, std::string& fields, std::string& caseInsFields,
                                   bool& caseInsensitive);
    // The engine's ID of the current record.
    virtual TACRRecordID GetRecordID();

    // ---- Reading a result while it is made (defaults in VODRelationalAlgebra.cpp: cannot) ----

    // The record buffer that holds the current row as `cursor` (the dataset's) lays it out,
    // and field `fieldNo`'s visible number in it, when the row may be read there directly
    // until the dataset next moves; null when it may not (GetFieldValue reads the row then).
    virtual const std::uint8_t* CurrentRecord(std::int32_t fieldNo, TACRCursor*& cursor, std::int32_t& visibleNo);
    // The same record buffer without resolving a field: for a reader that took the visible
    // numbers it needs from CurrentRecord once and checks them against `cursor`'s fields.
    virtual const std::uint8_t* CurrentRow(TACRCursor*& cursor);

    // Lets the cursor of this open, still empty result table read its rows from `stream`
    // (borrowed; it must outlive the table's cursor or the end of the stream) instead of
    // being filled first. True when the cursor takes the stream: it then fills the table
    // from the stream by itself before anything a stream cannot serve (a step back, a
    // search, a record count, a change anywhere in the process's thread). False: the
    // caller fills the table as usual.
    virtual bool StreamRows(TACRAORowStream* stream);

    // ---- Ordering a filled result (defaults in VODRelationalAlgebra.cpp: cannot) ----

    // Whether SortRecords can order this table once it is filled: a temporary table, set
    // up as one before it is created.
    virtual bool CanSortRecords();
    // Puts the records of the open table, which has no index, into the order an index over
    // `fields` (names separated by ";"; the descending and case-insensitive lists name a
    // subset) would give, equal keys in the order they were added, and moves to the first
    // record. Reading the table in its natural order then reads it in that order. 11300
    // when the table cannot be sorted; the engine's errors pass on.
    virtual void SortRecords(const std::string& fields, const std::string& descFields,
                             const std::string& caseInsFields);

    // ---- Set operations and grouping (defaults in VODRelationalAlgebraUnion.cpp raise 11300) ----

    // Moves to the record before the current one in the current order.
    virtual void Prior();
    // Searches the current index, whose fields are exactly `fieldNos` (in any order), for a
    // visible record whose fields equal `values` (one per entry of `fieldNos`; a NULL value
    // matches a NULL). Found: the record becomes current.
    virtual bool GotoKeyValues(const std::vector<std::int32_t>& fieldNos, const std::vector<const TACRVariant*>& values);

    // ---- Editing for INSERT, UPDATE and DELETE (defaults raise 11300) ----

    // The shown field named `name` (case ignored) as the class library's field, or null.
    virtual vcl::TField* FindField(const std::string& name);
    // The shown field at 0-based position `i` (0 .. GetFieldCount() - 1).
    virtual vcl::TField* GetField(std::int32_t i);
    // The current record into the edit state; Post writes it, Cancel drops it.
    virtual void Edit();
    // Deletes the current record; the next one becomes current.
    virtual void Delete();
    // Makes the record with this engine ID current; false (and no move) when the record no
    // longer exists.
    virtual bool GotoRecordID(const TACRRecordID& recordID);
    // The record buffer (the cursor's layout) of the current record, or of the record
    // being edited or inserted; expressions bound to the cursor read a row through it.
    virtual std::uint8_t* GetActiveRecordBuffer();
    // Whether the dataset's database has that record event handler.
    virtual bool IsBeforeUpdateRecordAssigned();
    virtual bool IsAfterUpdateRecordAssigned();
    virtual bool IsBeforeDeleteRecordAssigned();
    virtual bool IsAfterDeleteRecordAssigned();
    // The dataset the record events name as their sender (null: this dataset itself).
    virtual void SetEventSender(vcl::TDataSet* sender);
    // Sets the named fields to `values` (one each, same order) in every visible record,
    // in one cursor call. The dataset's view is not read again afterwards: move the dataset
    // (First) before reading a record of it.
    virtual void UpdateVisibleRecords(const std::vector<std::string>& fieldNames,
                                      const std::vector<TACRVariant*>& values);
    // Deletes every visible record in one cursor call; as above, the view is not read again.
    virtual void DeleteVisibleRecords();

    // ---- Inserting a row through the cursor (default: cannot) ----

    // Begins a new record as Insert does (the table's default values in it) in a record
    // buffer of `cursor`, the dataset's, when nothing but the cursor takes part in an insert:
    // a table of the local engine that may be changed, without BLOB fields, and without a
    // record, dataset or field event that an insert would fire. The caller writes the values
    // with the cursor's SetFieldData in the form the dataset's fields hand over; Post and
    // Cancel end the record as they end an Insert, Post with the same refusals. Null when the
    // record must be inserted through Insert and the fields; nothing has begun then.
    virtual std::uint8_t* InsertThroughCursor(TACRCursor*& cursor);
};

// Makes the datasets of the query operators. The database components register one for the
// process; without one, an operator that needs a dataset raises 11300.
class TACRAODatasetFactory {
public:
    virtual ~TACRAODatasetFactory() = default;
    // A new, closed table component.
    virtual std::unique_ptr<TACRAODataset> CreateTable() = 0;
    // A new, closed query component over `sqlText`.
    virtual std::unique_ptr<TACRAODataset> CreateQuery(const std::string& sqlText) = 0;
};

// Registers the factory (borrowed; null removes it) and answers the registered one.
void SetAODatasetFactory(TACRAODatasetFactory* factory);
TACRAODatasetFactory* GetAODatasetFactory();
