// The query operators: a SELECT or a set operation runs as a tree of relational-algebra
// operators, built bottom-up by the statement and executed eagerly. Each operator runs its
// children, then materialises its complete result into a table (or, for a table scan,
// serves the source table itself), so that its parent reads a finished dataset.
//
// TACRAO is the base of every operator: the iteration protocol (First, Next, GetEof,
// GetFieldValue) over its children before materialisation and over its result dataset
// after it; the result fields (TACRFieldLink) and the resolution of column names against
// the tree; materialisation with DISTINCT, TOP and ORDER BY (an index on the result); and
// the state kept so that a statement with parameters can execute the same tree again.
// TACRAOTable is the leaf that reads one table or sub-query.
//
// Invariants. An operator owns its children, its result dataset, its filter and the
// expressions of its field links. A link reads from its dataset when it has one, else from
// its source operator; once the children are freed no link points at them any more.
// DISTINCT never takes two different rows as equal: rows with equal hashes are compared
// by value. Datasets are reached only through TACRAODataset (VODRelationalAlgebraDataset.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VODExpressionObject.h"
#include "VODHashSet.h"
#include "VODRelationalAlgebraDataset.h"
#include "VODTypes.h"
#include "VODVariant.h"

class TACRAO;

// Where one result column of an operator comes from, how it is named and typed, and
// whether it is visible. See TACRAO::GetFieldValue for the order in which a link is read.
struct TACRFieldLink {
    std::string Name;
    std::string DisplayName;
    std::string BaseName;
    std::string TableName;
    std::string TableAlias;
    TACRAdvancedFieldType DataType = aftUnknown;
    std::int32_t Precision = 0;
    std::int32_t Size = 0;
    std::uint8_t BLOBCompressionAlgorithm = 0;
    std::uint8_t BLOBCompressionLevel = 0;
    std::int32_t BLOBBlockSize = 0;
    TACRAO* SourceAO = nullptr;
    TACRAODataset* Dataset = nullptr;
    bool Hidden = true;
    std::int32_t FieldNo = -1;
    bool IsExpression = false;
    bool IsAggregated = false;
    // Owned by the operator (TACRAO::OwnedExpressions), shared by copies of the link.
    TACRSQLExpression* Expression = nullptr;
};

// One entry of a select list as the statement fills it.
struct TACRSelectListItem {
    std::string TableName;
    bool AllColumns = false;
    std::string ColumnName;
    bool IsExpression = false;
    // An expression item's value; SetResultFields takes it over and clears this pointer.
    TACRSQLExpression* Expression = nullptr;
    std::string Pseudonym;
};

// A select list, join column list, GROUP BY or CORRESPONDING BY list.
class TACRFields {
public:
    std::int32_t Count() const { return static_cast<std::int32_t>(Items.size()); }
    // Adds a copy of `item` at the end.
    void Append(const TACRSelectListItem& item) { Items.push_back(item); }
    std::vector<TACRSelectListItem> Items;
};

// One ORDER BY entry: a column by name, or by its 1-based position in the select list
// (ColumnNo >= 1).
struct TACRSortSpecification {
    std::string TableName;
    std::string ColumnName;
    std::int32_t ColumnNo = 0;
    bool Descending = false;
    bool CaseInsensitive = false;
};

enum TACRDistinctAlgorithm : std::uint8_t { adaNone, adaBySourceIndex, adaByDestIndex, adaByRecordHash };

// The record hasher of DISTINCT: the hashes of one record's fields, combined into one
// record hash, and the set of record hashes seen so far. Each stored hash carries a payload
// (an 8-byte number the caller chooses, naming the row) so that an equal hash is confirmed
// by the caller's comparison of the two rows before a row counts as a duplicate.
class TACRRecordComparison : public vcl::TObject {
public:
    // Whether the row named by `storedRow` equals the current row.
    using TRowEquals = std::function<bool(std::int64_t storedRow)>;

    // `fieldCount` field hashes, all 0; the hash set gets one allocation block per hundred
    // expected records (at least 100 entries a block) and 256 buckets.
    TACRRecordComparison(std::int32_t fieldCount, std::int64_t expectedRecordCount, TRowEquals rowEquals);

    // Field hash i := the value's binary hash; i outside 0..FieldCount-1 raises 11661.
    void AddFieldHash(const TACRVariant& value, std::int32_t i);
    // RecordHash := the engine CRC-32 from VOD_RECORD_HASH_BASE over the field hashes
    // (little-endian); unchanged when FieldCount is 0.
    void CalculateRecordHash();
    // Remembers RecordHash for the row `row`; true when no equal row was there yet.
    bool AppendRecordHash(std::int64_t row);

    std::int32_t FieldCount;
    std::uint32_t RecordHash = 0;
    std::vector<std::uint32_t> FieldHashes;
    std::unique_ptr<TACRHashArray> HashSet;

private:
    TRowEquals rowEquals_;
};

// ORDER BY columns waiting to be served: names (trimmed, upper case), "ASC"/"DESC" and
// "CASE"/"NO_CASE", one entry per column in each list. FieldNos, when filled (ORDER BY),
// holds the field link each name stands for: two tables of a join may share a column name,
// so the materialised result finds the ordered column by its link, not by its name.
struct TACRResultIndexLists {
    std::vector<std::string> Names;
    std::vector<std::string> Directions;
    std::vector<std::string> CaseModes;
    std::vector<std::int32_t> FieldNos;
};

// Splits `fieldNames` at ";" into `lists` (cleared first) and gives each name its direction
// and case mode by its membership (ignoring case) in the other two strings.
void ConvertIndexFieldNamesToLists(const std::string& fieldNames, const std::string& descFields,
                                   const std::string& caseInsFields, TACRResultIndexLists& lists);
// The reverse: names joined by ";", a name also in `descFields` when its direction is
// exactly "DESC" and in `caseInsFields` when its case mode is exactly "NO_CASE".
void ConvertListsToIndexFieldNames(std::string& fieldNames, std::string& descFields, std::string& caseInsFields,
                                   const TACRResultIndexLists& lists);

class TACRAO : public vcl::TObject, public TACRExprFieldSource, public TACRFilterHolder {
public:
    // The common constructor part: takes over the children (may be null). With a sub-query
    // text an empty alias raises 11655. The result dataset is made through the registered
    // factory: a query over `subQuerySQL` when it is given, else a table (11300 without a
    // factory).
    TACRAO(std::unique_ptr<TACRAO> left, std::unique_ptr<TACRAO> right, const std::string& tableName,
           const std::string& tableAlias, const std::string& subQuerySQL);
    // Clear (relink, all).
    ~TACRAO() override;
    TACRAO(const TACRAO&) = delete;
    TACRAO& operator=(const TACRAO&) = delete;

    // ---- Iteration (before materialisation over the children, after it over the result) ----

    virtual void InternalFirst() {}
    virtual void InternalNext() {}
    virtual bool InternalGetEof() { return false; }
    // When materialised the result's record count, else 0 (an estimate in subclasses).
    virtual std::int64_t InternalGetRecordCount();
    virtual void First();
    virtual void Next();
    virtual bool GetEof();
    virtual std::int64_t GetRecordCount();

    // ---- Execution and materialisation ----

    // Runs the children, then materialises this operator's result (see the .cpp file).
    // Exceptions pass on; the statement then frees the tree.
    virtual void Execute(bool topLevel);
    virtual void DoMaterialize();
    virtual bool InitMaterialization();
    virtual void CreateTableForMaterialize();
    virtual void FinalizeMaterialization();
    virtual void Optimize() {}
    // True without a filter (or an emptied one), else the filter's verdict on the current row.
    virtual bool IsRecordVisible();
    virtual bool IsTopApplied() { return TopRowCount >= 0 || FirstRowNo >= 0; }
    virtual bool IsRecordComparisonNeeded() {
        return DistinctAlgorithm == adaBySourceIndex || DistinctAlgorithm == adaByRecordHash;
    }
    virtual void ChooseDistinctAlgorithm() { DistinctAlgorithm = adaByRecordHash; }
    virtual bool IsRecordMatchesDistinctByRecordHash();
    // No operator selects these algorithms; calling them is a programming error (11300).
    virtual bool IsRecordMatchesDistinctByDestIndex();
    virtual bool IsRecordMatchesDistinctBySourceIndex();
    virtual void LockTable();
    virtual void UnlockTable();
    // Appends (without repeats) the parameter nodes of every link's expression and the filter.
    virtual void ExtractAllParameterNodes(std::vector<TACRExprNode*>& nodes);
    virtual void SaveMaterializationData();
    virtual void LoadMaterializationData();
    // Whether materialisation hands the rows to the reader of the result table as they are
    // made instead of copying them in first (see DoMaterialize). The base: never.
    virtual bool CanStreamResult() { return false; }
    // The stream's result table was filled from it: from now on the operator is materialised,
    // as if it had filled the table itself.
    virtual void StreamFilled();
    // Copies field `fieldNo` of the current row into visible field `destNo` of `record`, a
    // record buffer of `cursor`, byte for byte, when the row's record is at hand and both
    // fields are stored alike; false (nothing written) otherwise. The base: never.
    virtual bool CopyFieldTo(std::int32_t, TACRCursor&, std::int32_t, std::uint8_t*) { return false; }
    // Writes the current row's result columns (ResultFieldNos) into `record`, a record buffer
    // of the result table's `cursor`, exactly as copying them one by one through CopyFieldTo,
    // GetFieldValue and the cursor's SetFieldValue would; false (nothing written) when the
    // operator leaves that to the caller. The base: never.
    virtual bool WriteResultRow(TACRCursor&, std::uint8_t*) { return false; }
    // Whether link `fieldNo` reads a table field whose values the table's reads leave out:
    // nobody in the statement reads it, so a copy of the row takes NULL in its place.
    virtual bool IsValueLeftOut(std::int32_t fieldNo);

    // ---- Result fields, names and values ----

    // Chooses the result columns from items 0..highIndex (all visible columns when
    // highIndex is -1); an unknown column raises 10305. `distinct` applies DISTINCT.
    virtual void SetResultFields(TACRFields& items, std::int32_t highIndex, bool distinct);
    // Appends the numbers of the links matching `fieldName` (of table `tableName` when not
    // empty; "*" for all) to `numbers` (may be null) and answers how many matched. With
    // `unhide` (and not `noUnhide`) the matched links of this operator become visible.
    std::int32_t FieldExists(const std::string& fieldName, const std::string& tableName, bool unhide,
                             TACRIntegerArray* numbers, bool noUnhide);
    // Field `fieldNo`'s value of the current row into `value`: 10307 out of range, 10309 for
    // a link without source, 10310 for a hidden link unless `allowHidden`.
    void GetFieldValue(TACRVariant& value, std::int32_t fieldNo, bool allowHidden, bool copy) override;
    // The link's name (display) or the name it has where it comes from; 10306 out of range.
    std::string GetFieldName(std::int32_t n, bool display);
    TACRAdvancedFieldType GetFieldType(std::int32_t n) override;   // 10376
    std::int32_t GetFieldSize(std::int32_t n) override;             // 10377
    std::int32_t GetFieldPrecision(std::int32_t n) override;        // 10378
    // Makes the links' names unique (ID, ID_1, ID_12 ...), for joins.
    void SetFieldNames();

    // ---- Filter, TOP, DISTINCT, INTO ----

    // The filter the statement or push-down gives (taken over; a previous one is freed).
    void SetFilter(std::unique_ptr<TACRSQLExpression> filter) override;
    TACRSQLExpression* GetFilter() override { return Filter.get(); }
    void SetResultTable(bool inMemory, const std::string& tableName, const std::string& databaseName);
    // Keeps `rowCount` rows from row `firstRow` (1 when negative).
    void SetTopRowCount(std::int64_t firstRow, std::int64_t rowCount);
    void ApplyDistinct() { Distinct = true; }

    // ---- ORDER BY ----

    // Orders the result by the first `count` sort items (an index name instead, for a
    // table scan): 11666 for a column number past the select list, 30195 for an unknown name.
    void SetOrderBy(const std::vector<TACRSortSpecification>& items, std::int32_t highIndex, std::int32_t count,
                    const std::string& indexName);
    void SetIndex(const std::string& fieldNames, const std::string& descFields, const std::string& caseInsFields,
                  const std::string& indexName, bool apply);
    void CreateResultIndexLists(bool clear);
    void FreeResultIndexLists() { ResultIndexLists.reset(); }
    bool IsResultIndexPending() const { return ResultIndexLists && !ResultIndexLists->Names.empty(); }
    void SetResultIndexByAllFields();
    void CheckIfProjectionNeededToHideOrderByField(std::int32_t n);
    // The result's columns in the pending order, with their descending and case-insensitive
    // subsets (names separated by ";").
    void ResultOrderColumns(std::string& fields, std::string& descFields, std::string& caseInsFields);
    void CreateIndexForMaterialize();

    // Drops the links' expressions and, when `relink`, points the result columns at the
    // result dataset; frees the children unless the tree is kept for re-execution; with
    // `all` frees everything.
    void Clear(bool relink, bool all);
    // Moves the parameter nodes of `child` and its children into ParamNodes.
    void MoveParamNodes(TACRAO* child);

    // ---- What the expression layer sees ----

    void FieldExists(const std::string& fieldName, const std::string& tableName, bool unhide,
                     std::vector<std::int32_t>& numbers, bool noUnhide) override;
    bool IsSourceFieldExists(const std::string& fieldName) override;
    TACRExprFieldSource* FieldSource() override { return this; }
    TACRFilterJoinKind JoinKind() override { return jtNone; }
    TACRFilterHolder* LeftInput() override { return Left.get(); }
    TACRFilterHolder* RightInput() override { return Right.get(); }

    std::int32_t FieldCount() const { return static_cast<std::int32_t>(FieldLinks.size()); }
    TACRAODataset* GetResultDataset() { return ResultDataset.get(); }

    // ---- State ----

    std::unique_ptr<TACRAO> Left;
    std::unique_ptr<TACRAO> Right;
    std::unique_ptr<TACRAODataset> ResultDataset;
    bool Materialized = false;

    std::vector<TACRFieldLink> FieldLinks;
    TACRIntegerArray ResultFieldNos{0, 10, 1000};
    std::int32_t SelectedFieldCount = 0;
    std::vector<std::unique_ptr<TACRSQLExpression>> OwnedExpressions;

    std::unique_ptr<TACRSQLExpression> Filter;

    std::int64_t TopRowCount = -1;
    std::int64_t FirstRowNo = -1;
    bool TopApplied = false;
    bool TopInMaterialization = false;
    bool TopCopiesToResultTable = false;

    bool Distinct = false;
    TACRDistinctAlgorithm DistinctAlgorithm = adaNone;
    std::vector<std::unique_ptr<TACRVariant>> DistinctValues;
    std::unique_ptr<TACRRecordComparison> RecordComparison;
    std::unique_ptr<TACRVariant> ScratchValue;
    // Per entry of ResultFieldNos, whether its value is left out of the reads (empty: none).
    std::vector<bool> LeftOutColumns;

    std::string IndexFieldNames;
    std::string IndexDescFields;
    std::string IndexCaseInsFields;
    std::string IndexName;
    bool IndexApply = false;
    std::unique_ptr<TACRResultIndexLists> ResultIndexLists;
    bool IndexByAllFields = false;

    std::string ResultTableName;
    std::string ResultDatabaseName;
    bool ResultInMemory = false;

    std::string TableName;
    std::string TableAlias;
    bool IsTableScan = false;

    bool IsTopLevel = false;
    // Set by the statement on the root when its caller reads the result through the result
    // table's cursor, and nothing else reads or changes it meanwhile.
    bool StreamAllowed = false;
    bool LiveRequested = false;
    bool LeftNull = false;
    bool RightNull = false;
    bool HasExpressions = false;
    bool HasAggregates = false;
    bool NullRowForEmptyInput = false;
    bool StarKeepsHidden = false;

    std::vector<TACRExprNode*> ParamNodes;
    bool HasParameters = false;
    bool Reexecute = false;
    bool MaterializationDataSaved = false;
    // Set by an operator that ran its children while it was built (a union): its first
    // Execute takes their results as they are instead of running them again.
    bool ChildrenExecuted = false;
    std::vector<TACRFieldLink> SavedFieldLinks;

protected:
    // A new table component from the registered factory (11300 without one).
    static std::unique_ptr<TACRAODataset> NewTable();
    // Whether the group by is asking (ORDER BY then does not unhide columns).
    virtual bool IsGroupBy() const { return false; }
    void FillTableForMaterialize();
    void FinalizeMaterialize();
    void ApplyTop();
    // Copies the current row into the result (or counts it as skipped by TOP); whether it
    // was copied.
    bool CheckDistinctAndCopyRecord(std::int64_t& skipCount);
    bool IsRecordMatchesDistinct();
    // The TOP skip of materialisation: true while the row is one of the first FirstRowNo - 1.
    bool IsSkippedByTop(std::int64_t& skipCount);
    bool IsLeftOutColumn(std::int32_t column) const {
        return !LeftOutColumns.empty() && LeftOutColumns[static_cast<std::size_t>(column)];
    }
    // The materialised table's column names for the entries of ResultFieldNos, unique.
    std::vector<std::string> ResultColumnNames();
    // The name under which link n is ordered (see SetOrderBy).
    std::string OrderByName(std::int32_t n);
    // Whether the row named `storedRow` (see RecordComparison) equals DistinctValues.
    bool DistinctRowEquals(std::int64_t storedRow);
    // How many leading entries of ResultFieldNos take part in DISTINCT.
    std::int32_t DistinctColumnCount() const;

    // Distinct rows the TOP skip left out of the result, kept for the comparison of equal
    // hashes (row numbers -1, -2, ... name them); the rows in the result are 1, 2, ...
    std::vector<std::vector<std::unique_ptr<TACRVariant>>> skippedDistinctRows_;
    std::int64_t distinctRowsStored_ = 0;
    // The pending order is made by sorting the filled result table instead of by an index.
    bool sortsResult_ = false;
    // Whether the result is a plain copy of the current rows: no DISTINCT, TOP, order, INTO,
    // aggregate, expression or BLOB column, and only selected columns; such a result can be
    // read while it is made.
    bool IsPlainRowCopy();
    // The rows handed to the result table's cursor while they are made, or none.
    std::unique_ptr<TACRAORowStream> rowStream_;

public:
    // ---- Added for the join ----
    // Takes the operator's lookup state off its children's cursors; Clear calls it before
    // the children are freed. Nothing for operators that keep no such state.
    virtual void ClearFilter() {}
};

// The leaf of every tree: one table of a database, or the result of a sub-query, read
// through a dataset. It serves the source dataset itself as its result (live, projected,
// filtered by the source cursor, ordered by a source index) unless something forces a copy.
class TACRAOTable : public TACRAO {
public:
    // Opens the table (or sub-query with `params`); 11505 for a missing in-memory table,
    // 10303 (with every detail on its own line) for any failure to open. One hidden link per
    // field of the source.
    TACRAOTable(const std::string& databaseName, const std::string& sessionName, const std::string& tableName,
                const std::string& tableAlias, const std::string& subQuerySQL, const vcl::TParams* params,
                bool inMemory, bool liveRequested);
    ~TACRAOTable() override;

    void InternalFirst() override;
    void InternalNext() override;
    bool InternalGetEof() override;
    std::int64_t InternalGetRecordCount() override;
    void CreateTableForMaterialize() override;
    void DoMaterialize() override;
    void LockTable() override;
    void UnlockTable() override;
    void ExtractAllParameterNodes(std::vector<TACRExprNode*>& nodes) override;
    void SaveMaterializationData() override;
    void LoadMaterializationData() override;
    bool IsValueLeftOut(std::int32_t fieldNo) override;
    bool IsSourceFieldExists(const std::string& fieldName) override;

    // Lets the source's record reads leave out the varchar values of the fields `isRead`
    // does not name and no index of the source holds: for a scan whose statement provably
    // reads nothing else of this table. Nothing for a sub-query or a live request, whose
    // result a program may read whole or edit.
    void LeaveOutUnreadValues(const std::function<bool(const std::string&)>& isRead);
    // The source's record reads take every value again.
    void ReadAllValues();

    // The table or sub-query read; the result dataset too until a materialisation.
    TACRAODataset* SourceDataset = nullptr;
    bool SourceLocked = false;
    bool ResultIsSource = false;
    TACRSQLExpression* SavedSourceFilter = nullptr;

private:
    // Moves the filter parts that name only the source's fields to the source cursor.
    void OptimizeFiltersBeforeMaterialization();
    bool FilterPinsOneRecord();
    // A result that is not live served from the source: the filter finds one record at most.
    bool servesOneRecord_ = false;
    // The source dataset when it is no longer the result dataset.
    std::unique_ptr<TACRAODataset> ownedSource_;
    // The source's columns as opened (a served result narrows the source to fewer).
    std::int32_t sourceFieldCount_ = 0;
    // Releases the source lock, and without parameters the source and the filter.
    void AfterMaterialize();
    void ServeFromSource();
};
