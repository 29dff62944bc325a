// The operators that combine or condense rows: TACRAOUnion for UNION, INTERSECT and EXCEPT
// (each with or without ALL, columns paired by position, by name or by a list of names),
// and TACRAOGroupBy for GROUP BY and for aggregates over a whole input.
//
// A set operation executes both operands while it is built, so that it can pair the columns
// of their finished results; each result column reads the result dataset of the side being
// shown. UNION concatenates the two sides; INTERSECT and EXCEPT read one side (the scanned
// side) record by record and search each record's values in the other (the searched side),
// whose result is ordered by an index over its columns. Duplicates go, for the forms without
// ALL, by the base's DISTINCT while the result is materialised.
//
// A grouping operator reads its child ordered by the group columns and turns each run of
// equal group values into one row: its aggregates accumulate over the run, and every other
// column reads the run's last record. All NULLs of a group column form one group, as
// DISTINCT and the set operations treat NULLs. An aggregate over an empty input still gives
// one row (the aggregates of no records, NULL elsewhere).
//
// Invariants: both operators own their children until materialisation frees them (kept for
// re-execution when the tree has parameters); a union's links always read one side's result
// dataset, never the operand operators; a group's links read the child or the link's
// expression until the result is materialised.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "VODRelationalAlgebra.h"

enum TACRUnionType : std::uint8_t { autUnion, autIntersect, autExcept };

class TACRAOUnion : public TACRAO {
public:
    // Takes over both operands, locks and executes them, and pairs their result columns:
    // by position, by name when `corresponding`, or by the names of `correspondingBy` (may be
    // null; an empty list raises 10337). A pair without a common type is left out; no pair
    // left raises 10339. `distinct` (no ALL) removes duplicate rows. An ORDER BY the
    // statement attached to the right operand becomes the union's.
    TACRAOUnion(std::unique_ptr<TACRAO> left, std::unique_ptr<TACRAO> right, TACRUnionType unionType,
                bool corresponding, bool distinct, const TACRFields* correspondingBy);
    ~TACRAOUnion() override;

    void InternalFirst() override;
    void InternalNext() override;
    bool InternalGetEof() override;
    // The result's record count when materialised, else 0.
    std::int64_t InternalGetRecordCount() override;
    void LoadMaterializationData() override;

    // Points every column at the left (right) operand's result, at that side's field number.
    void ShowLeftAO();
    void ShowRightAO();

    // The side searched by key and the side read record by record (INTERSECT and EXCEPT;
    // null once the operands are freed).
    TACRAO* SearchAO();
    TACRAO* ScanAO();

    TACRUnionType UnionType;
    // For result column k: its field number in the left and in the right operand's result.
    TACRIntegerArray LeftFieldNos{0, 10, 1000};
    TACRIntegerArray RightFieldNos{0, 10, 1000};
    bool ShowingLeft = true;
    // Which operand is searched: the right one for EXCEPT, and for INTERSECT when the left
    // operand is a table scan (a plain table is read best as it is), else the left one.
    bool SearchIsRight = true;

protected:
    // Whether the searched side holds the scanned side's current values (a NULL matching a
    // NULL); 11701 when the searched result cannot be searched by key.
    bool CompareRecords();
    // Moves the scanned side to the next record that qualifies (found for INTERSECT, not found
    // for EXCEPT), or to its end.
    void SearchRecord();

private:
    void PairColumns(bool corresponding, const TACRFields* correspondingBy);
    // The searched side's result, or a copy of its paired columns indexed over them when
    // the result has columns the pairing left out (a key over all its columns would then
    // demand NULLs in them).
    TACRAODataset& SearchDataset();
    // The operands' result column positions of each pair (LeftFieldNos and RightFieldNos
    // hold the field numbers their datasets read them by).
    std::vector<std::int32_t> leftColumns_;
    std::vector<std::int32_t> rightColumns_;
    std::unique_ptr<TACRAODataset> searchCopy_;
    // The searched dataset's field numbers of the key columns, in pair order.
    std::vector<std::int32_t> searchFieldNos_;
    std::vector<std::unique_ptr<TACRVariant>> keyValues_;
    std::vector<const TACRVariant*> keyPointers_;
    bool searchedEmpty_ = false;
};

class TACRAOGroupBy : public TACRAO {
public:
    // Takes over `child`; `groupByFields` (may be null or empty: one group over the whole
    // input) names the group columns, each of which must match exactly once (10343). The
    // child is ordered by the group columns.
    TACRAOGroupBy(std::unique_ptr<TACRAO> child, const TACRFields* groupByFields);
    ~TACRAOGroupBy() override;

    void InternalFirst() override;
    void InternalNext() override;
    bool InternalGetEof() override;
    // The child's record count (an estimate of the groups).
    std::int64_t InternalGetRecordCount() override;
    // The base's choice of columns (with DISTINCT), then the grouping checks: every plain
    // column must be found (10341) and be a group column (10342).
    void SetResultFields(TACRFields& items, std::int32_t highIndex, bool distinct) override;
    // A lone COUNT(*) is answered from the child's record count; otherwise the base's read.
    void GetFieldValue(TACRVariant& value, std::int32_t fieldNo, bool allowHidden, bool copy) override;
    // The base's; afterwards the columns read the result as it is, NULL row or not.
    void DoMaterialize() override;

    bool NoGrouping = true;
    TACRIntegerArray GroupFieldNos{0, 10, 1000};
    std::vector<std::unique_ptr<TACRVariant>> GroupValues;
    bool AtEnd = false;
    // The single select item counts all records and is answered without reading them
    // (never with a HAVING clause, which must see the real aggregates).
    bool CountAll = false;
    bool CountAllOnly = false;

protected:
    bool IsGroupBy() const override { return true; }
    // A new group: the aggregates of the select list and of HAVING start again.
    void Init();
    // The child's current record joins the group `count` times.
    void Accumulate(std::int32_t count);
    // Reads the child's group values into GroupValues; unless `storeOnly`, whether they
    // differ from the ones stored before (two NULLs are equal).
    bool CompareRecords(bool storeOnly);
    // Accumulates one run of equal group values and leaves the child on its last record.
    void ScanGroup();
    // Whether the lone-count shortcut may be taken (no HAVING clause).
    bool IsCountAllShortcut();
};
