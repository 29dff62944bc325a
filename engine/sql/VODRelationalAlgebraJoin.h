// The join operator: joins the results of two child operators. A cross join is a plain
// nested loop in left-major order. Every other join is an index nested-loop join driven by
// the engine's own filtering: one side (the scan side) is read record by record; for each of
// its records an equality filter with the record's join values is put on the other side's
// cursor (the lookup side), whose table data layer finds the matching records, through an
// index when one fits, else by a scan of that side.
//
// Join columns are given explicitly (USING, or equalities the expression layer took out of
// ON and WHERE) or found by name (NATURAL). The join's field links are the left child's links
// followed by the right child's, their names made unique (ID, ID_1, ...).
//
// Invariants. The children are executed before the join iterates; ScanDataset and
// LookupDataset are the children's result datasets (not owned) and are cleared with them.
// While FilterApplied is set the lookup cursor holds LookupFilter, whose AND node also holds
// the lookup child's own cursor filter, if it had one; ClearFilter gives that filter back to
// the cursor before anything else touches the child. A lookup never matches a NULL key, and
// string keys compare case-sensitively, as the index the lookup looks for. The conditions of
// an outer join's ON clause (JoinCondition) decide only which lookup records match a scan
// record; they never remove a row of the preserved side. The join's Filter holds conditions
// of the WHERE clause and is tested on every joined row, null-extended rows included.
//
// Hash lookups. While the join materialises its result (one full pass), when every join
// column pair can be hashed (numbers, or texts of one width on both sides), the lookup side's
// rows fit in HashLookupLimit bytes and, should the lookup side have a usable index, the scan
// side is not much smaller, the lookup side is read once into memory and each scan record
// finds its partners through a hash of its join values instead of a filter search on the
// lookup cursor. A hash hit is only a candidate: it is confirmed by the comparison the lookup
// filter makes (strict nulls, case-sensitive), so both ways give the same pairs; a single
// integer join column of one type on both sides is compared by its bytes, which for two
// integers of one type is the same comparison. While the hash is in use the join's
// lookup-side fields read the cached row, and the lookup cursor is never filtered. An
// iteration outside materialisation keeps the filter search, so that the lookup dataset
// stands on the matched record. A result read while it is made (a stream)
// counts as materialisation; a second pass over it keeps the hash of the first, so that
// both give their rows in one order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VODRelationalAlgebra.h"

class TACRFieldDef;

enum TACRJoinType : std::uint8_t { ajtCross, ajtInner, ajtLeftOuter, ajtRightOuter, ajtFullOuter };

class TACRAOJoin : public TACRAO {
public:
    // Takes over both children. The field lists (table and column names; may be null for
    // cross and natural joins) name the join columns pair by pair. Raises 10330 for lists of
    // different length, 10331/10332 for a column not found exactly once, 10332 for resolved
    // lists of different length, 10333 for an inner or outer join without join columns
    // (NATURAL without a common column name included), 10334 for a pair from one side.
    TACRAOJoin(std::unique_ptr<TACRAO> left, std::unique_ptr<TACRAO> right, TACRJoinType joinType, bool natural,
               const TACRFields* leftFields, const TACRFields* rightFields);
    // Gives the lookup cursor its own filter back, then frees the lookup state.
    ~TACRAOJoin() override;

    // ---- Iteration (before materialisation) ----

    void InternalFirst() override;
    void InternalNext() override;
    bool InternalGetEof() override;
    // An estimate before materialisation (cross: the product; inner: the larger count; outer:
    // the other count when one side is empty, else 0).
    std::int64_t InternalGetRecordCount() override;

    // The base's materialisation (with hash lookups where they fit); afterwards the lookup
    // cursor has its own filter back also when the children stay for another execution (a
    // statement with parameters).
    void DoMaterialize() override;
    // A plain copy of the joined rows (see TACRAO::IsPlainRowCopy) is read while it is made;
    // the join then stays in the state of its last row until the result is filled.
    bool CanStreamResult() override { return IsPlainRowCopy(); }
    void StreamFilled() override;
    // A column of a table scan served from its source, on a side that is neither null-
    // extended nor read from the hash, whose source dataset has the row's record at hand.
    bool CopyFieldTo(std::int32_t fieldNo, TACRCursor& cursor, std::int32_t destNo, std::uint8_t* record) override;
    // The columns of a table scan's walk record and of the hash written straight into the
    // result record, each checked again on every row; any other column as the base writes it.
    bool WriteResultRow(TACRCursor& cursor, std::uint8_t* record) override;
    // The base's parameter nodes, and those of JoinCondition.
    void ExtractAllParameterNodes(std::vector<TACRExprNode*>& nodes) override;

    // ---- Result fields ----

    // The base's choice of columns, then FixResultFieldNames.
    void SetResultFields(TACRFields& items, std::int32_t highIndex, bool distinct) override;
    // A column renamed only to be unique (ID_1) shows its own name (ID) when no other
    // selected column has that name.
    void FixResultFieldNames();

    // ---- Conditions ----

    // Takes the remaining parts of this join's ON condition out of `condition` (what is left
    // names fields outside the join). Inner and cross joins place them as WHERE parts are
    // placed (ApplyFilterParts, descending). An outer join gives the parts that name only its
    // inner (null-extended) side to that side, and keeps every other part in JoinCondition:
    // a lookup record matches a scan record only when JoinCondition holds for the pair.
    void ApplyJoinCondition(TACRSQLExpression& condition);
    // How filter push-down treats this operator (cross joins as inner ones).
    TACRFilterJoinKind JoinKind() override;

    // Whether `dataset` has an index whose first column is one of `names` (upper-cased
    // comparison) and, for a string column, compares it case-sensitively.
    static bool IsIndexExists(TACRAODataset& dataset, const std::vector<std::string>& names);
    // Compares the join columns of the current records pair by pair: the first result that
    // is not equal, else equal. A failed comparison raises 10328.
    TACRCompareResult CompareRecords();
    // Takes LookupFilter off the lookup cursor (giving back the child's own filter), and
    // moves the lookup dataset to its first record. Frees the lookup side's hash.
    void ClearFilter() override;
    // While the hash is in use, a lookup-side field reads the cached lookup row; otherwise
    // the base's reading.
    void GetFieldValue(TACRVariant& value, std::int32_t fieldNo, bool allowHidden, bool copy) override;

    // ---- State ----

    TACRJoinType JoinType;
    bool IsCross() const { return JoinType == ajtCross; }
    bool IsInner() const { return JoinType == ajtInner; }
    bool IsOuter() const {
        return JoinType == ajtLeftOuter || JoinType == ajtRightOuter || JoinType == ajtFullOuter;
    }

    // The join's field-link numbers of the join column pairs (left k, right k).
    TACRIntegerArray LeftJoinFieldNos{0, 10, 1000};
    TACRIntegerArray RightJoinFieldNos{0, 10, 1000};
    // The names of the same columns in the children's results.
    std::vector<std::string> LeftJoinFieldNames;
    std::vector<std::string> RightJoinFieldNames;
    // The equality filter of the lookup side (owned here unless FilterApplied, when the
    // lookup cursor holds it) and its constant nodes, one per pair (owned by the filter).
    std::unique_ptr<TACRSQLExpression> LookupFilter;
    std::vector<TACRExprNodeConst*> ConstNodes;
    // An outer join's ON conditions beyond the join columns, bound to this join; owned.
    std::unique_ptr<TACRSQLExpression> JoinCondition;
    TACRAODataset* ScanDataset = nullptr;
    TACRAODataset* LookupDataset = nullptr;
    bool ScanLeft = true;
    bool FilterApplied = false;
    bool LookupEmpty = false;
    bool ScanningRest = false;
    // Full outer joins: the lookup records that matched some scan record (a record matched
    // by several scan records may appear more than once).
    std::unique_ptr<TACRRecordIDArray> MatchedRecordIDs;
    // The most bytes the lookup side's cached rows may take for a hash lookup (and never more
    // than half of what the engine's allocator may still hand out); 0 never hashes.
    std::int64_t HashLookupLimit = std::int64_t{64} << 20;
    // Whether the last iteration looked up through the hash of the lookup side.
    bool HashLookupUsed = false;

private:
    class THashLookup;

    // The scan side: an outer join scans its preserved side; otherwise the side without a
    // usable index, else the smaller weighted record count (disk tables with varchar fields
    // count five times).
    void ChooseScanTable();
    // A new LookupFilter: an AND of lookup field = constant, one per pair.
    void BuildFilterExpression();
    // Fills the constants from the current scan record; false when a value is NULL.
    bool PrepareFilterForCurrentRecord();
    // Puts the filter for the current scan record on the lookup side and positions it on its
    // first matching record; whether there is one.
    bool ApplyFilterAndCheckIfRecordsFound();
    // Moves the lookup side on to the first record from its current one that JoinCondition
    // accepts; whether there is one.
    bool SkipToMatchingLookupRecord();
    void Init2();
    void SetLookupNull(bool on);
    void SetScanNull(bool on);
    void StoreCurrentRecordID();
    void SwitchToScanningRest();
    // In the second phase: whether the current lookup record is one no scan record matched.
    bool IsUnmatchedLookupRecord();
    // Reads the lookup side into a hash when the join columns and the memory allow it.
    void BuildHashLookup();
    // The lookup side's position: the dataset's, or with the hash the cached row's (the
    // matches of the current scan record, or in the second phase every row).
    bool LookupEof();
    void LookupNext();
    // The link of the table scan child that field `fieldNo` reads through, when that child
    // serves its source's dataset and the field's side is not null-extended; else null.
    const TACRFieldLink* ScanSourceLink(std::int32_t fieldNo, bool allowHidden);
    // The lookup child's own cursor filter, held while LookupFilter is on the cursor (its root
    // is then a child of LookupFilter's AND node).
    TACRSQLExpression* lookupOwnFilter_ = nullptr;
    TACRExprNode* lookupOwnRoot_ = nullptr;
    std::unique_ptr<THashLookup> hashLookup_;
    bool materializing_ = false;

    // Where a streamed row's column (or a hash probe's scan value) is read: a lookup-side
    // field the hash holds (FromHash), a field of a table scan child whose source dataset
    // keeps its walk's record (Source), or neither (the general reading). Made once a pass
    // (Init2 and ClearFilter forget it, as they alone change the hash); what may change
    // from row to row (a null-extended side, the walk, the source's fields) is checked on
    // every row, and a column that fails a check is read the general way for that row.
    struct TRowColumn {
        std::int32_t FieldNo = -1;
        std::int32_t DestNo = -1;
        bool FromHash = false;
        std::int32_t CellNo = -1;
        TACRAO* Child = nullptr;
        TACRAODataset* Source = nullptr;
        std::int32_t SourceFieldNo = -1;
        // The source's cursor and the field's visible number in it, as first resolved.
        TACRCursor* SourceCursor = nullptr;
        std::int32_t SourceNo = -1;
        // The result field: storage type, place and null bit.
        TACRBaseFieldType OutType{};
        std::int32_t OutOffset = 0;
        std::int32_t OutSize = 0;
        std::int32_t OutBit = -1;
    };
    TRowColumn PlanColumn(std::int32_t fieldNo) const;
    // The walk record holding column `c` and the field's definition in its cursor, when its
    // side is not null-extended, the record is at hand and the value can be read from it.
    const std::uint8_t* SourceRecord(TRowColumn& c, const TACRFieldDef*& def);
    // Reads column `c` into `value` as GetFieldValue would (not copied); false when it cannot.
    bool ReadSourceValue(TRowColumn& c, TACRVariant& value);
    // Writes a hash cell into result column `c` of `record` as the cursor's SetFieldValue
    // would; false (nothing written) for a value of another type than the column's.
    static bool WriteCell(const TACRVariant& cell, const TRowColumn& c, std::uint8_t* record);
    void ForgetRowPlan();
    std::vector<TRowColumn> rowPlan_;
    TACRCursor* rowPlanCursor_ = nullptr;
    std::vector<TRowColumn> probePlan_;
    bool probePlanMade_ = false;
    TACRVariant rowValue_;
};
