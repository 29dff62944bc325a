// The conditions with which a table is scanned. Each is either an index range condition (a
// bound on the leading fields of one index, held in a key record buffer) or a whole
// expression still to be tested record by record. Before a scan the array lets every
// expression it carries give up the comparisons an index can serve, turning them into index
// conditions; after the scan they are handed back, so the expressions are whole again.
//
// Ownership: the array owns its conditions; a condition shares its key buffer and expression
// with whoever made them. An extracted-comparison entry owns its key buffer (from
// MemoryManager) until ReturnConditionsToExpressions frees it with the entry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Classes.h"

class TACRExpression;
class TACRExprNode;
class TACRIndexDefs;

enum TACRSearchCondition : std::uint8_t {
    scNone = 0,
    scEqual = 1,
    scLower = 2,
    scGreater = 3,
    scLowerEqual = 4,
    scGreaterEqual = 5,
};

class TACRScanSearchCondition : public vcl::TObject {
public:
    // No key buffer, IndexID -1, no expression.
    TACRScanSearchCondition() = default;
    // Copies all five fields; key buffer and expression are then shared.
    void Assign(const TACRScanSearchCondition& Source);

    TACRSearchCondition Condition = scNone;
    void* KeyBuffer = nullptr;
    // The leading index fields of KeyBuffer that take part.
    std::int32_t KeyFieldCount = 0;
    // The object id of the index to scan; -1 for none (an expression condition).
    std::int32_t IndexID = -1;
    TACRExpression* Expression = nullptr;
};

// One comparison taken out of an expression for an index scan: the key buffer made for it,
// the comparison node and the expression it came from. Made with new by the expression,
// released by ReturnConditionsToExpressions. A node that bounds its column on both sides (a
// BETWEEN) gives two conditions: the second one's key buffer, owned the same way, is
// UpperKeyBuffer.
struct TACRExtractedConditionInfo {
    void* KeyBuffer = nullptr;
    TACRExprNode* Node = nullptr;
    TACRExpression* Expression = nullptr;
    void* UpperKeyBuffer = nullptr;
};

class TACRScanSearchConditionArray : public vcl::TObject {
public:
    TACRScanSearchConditionArray() = default;
    TACRScanSearchConditionArray(const TACRScanSearchConditionArray&) = delete;
    TACRScanSearchConditionArray& operator=(const TACRScanSearchConditionArray&) = delete;

    // Appends an expression condition: Expression, scNone, no key buffer, KeyFieldCount 0,
    // IndexID -1.
    void AddExpression(TACRExpression* Expression);
    // Appends a copy of Condition. One with neither an expression nor an index raises 10388
    // "Invalid scan condition - indexID = %d, count = %d" and appends nothing.
    void AddCondition(const TACRScanSearchCondition& Condition);
    // Frees condition Index; the later ones move down. Index outside 0..Count-1 raises 10413
    // "Invalid item number - ItemNo = %d, ItemCount = %d".
    void Delete(std::int32_t Index);

    // Asks the expression of every expression condition present at the start, in order, to
    // extract its index conditions into this array and its entries into List.
    void ExtractConditionsFromExpressions(TACRIndexDefs* IndexDefs, vcl::TList& List);
    // Hands every entry of List back, in order: the node to its expression (AddNode), then
    // frees the key buffers and the entry and clears the entry's slot in List, so the list
    // never holds a released entry; cleared slots are passed over. An entry without
    // expression, node or key buffer raises 20060, 20061 or 20062 "Pointer is nil" and is
    // left in its slot; the entries before it are already returned.
    void ReturnConditionsToExpressions(vcl::TList& List);

    std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
    TACRScanSearchCondition& operator[](std::int32_t Index) { return *items_.at(static_cast<std::size_t>(Index)); }
    const TACRScanSearchCondition& operator[](std::int32_t Index) const {
        return *items_.at(static_cast<std::size_t>(Index));
    }

private:
    std::vector<std::unique_ptr<TACRScanSearchCondition>> items_;
};

// ---- Planning a scan ----
//
// The key comparisons themselves belong to the index (the storage engines); what follows is
// the planning that only needs their answers: merging the key conditions of one index into
// the narrowest equivalent ones (or proving them incompatible), and choosing the index range
// that drives a scan. The storage engines supply the comparisons and estimates.

// How two key conditions A (kept) and B (new) on one index combine, by the sign of the
// comparison of A's key with B's over the smaller column count.
enum TACRMergeOutcome : std::uint8_t {
    mgKeep,          // both stay
    mgIncompatible,  // no key satisfies both
    mgA,             // A alone says it
    mgB,             // B alone says it
    mgFewer,         // the condition with fewer columns says it
    mgMore,          // the condition with more columns says it
    mgMoreEqual,     // the condition with more columns, as an equality (>= and <= one key)
};

// The outcome for kinds A and B (neither scNone), the comparison sign c of A's key with
// B's, and their column counts.
TACRMergeOutcome MergeOutcome(TACRSearchCondition A, TACRSearchCondition B, std::int32_t c, std::int32_t ColumnsA,
                              std::int32_t ColumnsB);

// The index's comparison of two key buffers over the leading `Columns` columns of index
// `IndexID`: < 0, 0 or > 0.
using TACRKeyComparer = std::function<std::int32_t(std::int32_t IndexID, const void* KeyA, const void* KeyB,
                                                   std::int32_t Columns)>;

// Merges B into A when one condition can say both (A then takes the merged kind, key and
// column count), or sets Incompatible. Nothing happens when either has no key or is scNone.
void MergeAndCheckSearchConditionsCompatibility(TACRScanSearchCondition& A, const TACRScanSearchCondition& B,
                                                bool& Incompatible, bool& Merged, const TACRKeyComparer& Compare);
// Same index, kind (not scNone), column count, and equal keys over it.
bool IsEqualConditions(const TACRScanSearchCondition& A, const TACRScanSearchCondition& B,
                       const TACRKeyComparer& Compare);
// Deletes every condition equal to another one of the list, keeping the last of each.
void RemoveDuplicateConditions(TACRScanSearchConditionArray& Conditions, const TACRKeyComparer& Compare);
// Merges the key conditions of each index (in order of first appearance), removes
// duplicates and puts the expression conditions after them. When an expression or a merge
// proves the conditions incompatible, Incompatible is set and the list stays as it was.
void OptimizeSearchConditions(TACRScanSearchConditionArray& Conditions, bool& Incompatible,
                              const TACRKeyComparer& Compare);

// Whether a record whose key compares to the condition's key with sign c satisfies a key
// condition of `Kind`. A record whose leading key column is null satisfies no key condition:
// null keys sort first (last under DESC) but answer no comparison.
bool IsKeyConditionSatisfied(TACRSearchCondition Kind, std::int32_t c, bool RecordKeyIsNull);

// What choosing a scan range asks of the table.
class TACRScanPlanSource {
public:
    virtual ~TACRScanPlanSource() = default;
    // The index's unique flag, or its first column is an auto-increment field.
    virtual bool IsIndexUnique(std::int32_t IndexID) = 0;
    // All records of the table.
    virtual std::int64_t GetRecordCount() = 0;
    // The approximate record number of the scan's start record.
    virtual std::int64_t GetApproximateRecNo() = 0;
    // The index's estimate of the records between the two conditions (Second may be null).
    virtual std::int64_t GetApproxRangeRecordCount(std::int64_t Total, const TACRScanSearchCondition& First,
                                                   const TACRScanSearchCondition* Second) = 0;
    // < 0 when A is the lower bound of the pair on their index.
    virtual std::int32_t CompareConditions(const TACRScanSearchCondition& A, const TACRScanSearchCondition& B) = 0;
};

// Chooses the start (and end) condition of a scan, positions in Conditions or -1: a unique
// equality, else the one key condition on the cursor's index, else the range with the
// smallest estimate when the estimate's square does not exceed the cost of a plain scan,
// else the first key condition, with the bound of the other side on the same index that
// follows it as its end. False when nothing was chosen.
bool ChooseScanConditions(TACRScanPlanSource& Source, const TACRScanSearchConditionArray& Conditions,
                          std::int32_t CurrentIndexID, bool Forward, std::int32_t& StartNo, std::int32_t& EndNo);
bool ChooseScanConditionsByHeuristsics(TACRScanPlanSource& Source, const TACRScanSearchConditionArray& Conditions,
                                       std::int32_t CurrentIndexID, std::int32_t& StartNo, std::int32_t& EndNo);
bool ChooseScanConditionsWithMinRangeRecordCount(TACRScanPlanSource& Source,
                                                 const TACRScanSearchConditionArray& Conditions,
                                                 std::int32_t CurrentIndexID, std::int32_t& StartNo,
                                                 std::int32_t& EndNo);
bool ChooseScanConditionsByAnyIndex(const TACRScanSearchConditionArray& Conditions, std::int32_t& StartNo,
                                    std::int32_t& EndNo);
