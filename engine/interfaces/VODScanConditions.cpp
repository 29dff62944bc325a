/*
 * Turns the conditions of a table scan into a short list of index key ranges and picks the one the
 * scan should run on. An array entry is either a key condition on an index or a whole expression;
 * extraction moves comparisons out of expressions into key conditions, and they are handed back
 * through the same list afterwards. Optimizing merges key conditions of one index pair by pair
 * through a decision table, or reports that no record can match. Choosing then tries a cheap rule,
 * range estimates and any usable index, in that order. Positions chosen refer to the array as it
 * stands, so optimizing has to come before choosing.
 */
#include "VODScanConditions.h"

#include <algorithm>

#include "VODConst.h"
#include "VODExcept.h"
#include "VODExpressions.h"
#include "VODMemory.h"

// Expression is copied as a pointer, so both conditions refer to the same expression object
// afterwards.
void TACRScanSearchCondition::Assign(const TACRScanSearchCondition& Source) {
    Condition = Source.Condition;
    KeyBuffer = Source.KeyBuffer;
    KeyFieldCount = Source.KeyFieldCount;
    IndexID = Source.IndexID;
    Expression = Source.Expression;
}

void TACRScanSearchConditionArray::AddExpression(TACRExpression* Expression) {
    auto condition = std::make_unique<TACRScanSearchCondition>();
    condition->Expression = Expression;
    items_.push_back(std::move(condition));
}

// An entry must carry an expression or name an index; one with neither is refused with 10388. The
// copy is a separate heap object, so later merging changes it and leaves the caller's condition as
// it was.
void TACRScanSearchConditionArray::AddCondition(const TACRScanSearchCondition& Condition) {
    if (!Condition.Expression && Condition.IndexID == -1)
        throw EACRException(10388, ErrorLInvalidScanConditionIndexID, {Condition.IndexID, Count()});
    auto copy = std::make_unique<TACRScanSearchCondition>();
    copy->Assign(Condition);
    items_.push_back(std::move(copy));
}

// Later entries move down by one, so positions held from before, such as a chosen start or end, no
// longer point at the same conditions.
void TACRScanSearchConditionArray::Delete(std::int32_t Index) {
    if (Index < 0 || Index >= Count())
        throw EACRException(10413, ErrorLInvalidItemNumberItemNo, {Index, Count()});
    items_.erase(items_.begin() + Index);
}

void TACRScanSearchConditionArray::ExtractConditionsFromExpressions(TACRIndexDefs* IndexDefs, vcl::TList& List) {
    // The expressions append to this array while they work: walk only what was there.
    const std::int32_t count = Count();
    // The entry is looked up by position on each pass because extraction may grow items_
    // meanwhile, which could invalidate an iterator.
    for (std::int32_t i = 0; i < count; ++i)
        if (TACRExpression* expression = items_[static_cast<std::size_t>(i)]->Expression)
            expression->ExtractIndexScanConditions(IndexDefs, *this, List);
}

// Undoes the extraction: each comparison node goes back under its expression, then the entry's key
// buffers and the entry itself are freed. Any condition that still shares such a buffer must not
// be used after this call. Nodes are appended, so they may end up in another place among the
// root's children than before.
void TACRScanSearchConditionArray::ReturnConditionsToExpressions(vcl::TList& List) {
    for (int i = 0; i < List.Count(); ++i) {
        auto* entry = static_cast<TACRExtractedConditionInfo*>(List[i]);
        if (!entry) continue;
        // The three checks come before the entry is touched, so a throw leaves it whole in the
        // list, with the earlier entries already returned.
        if (!entry->Expression) throw EACRException(20060, ErrorLPointerIsNil);
        if (!entry->Node) throw EACRException(20061, ErrorLPointerIsNil);
        if (!entry->KeyBuffer) throw EACRException(20062, ErrorLPointerIsNil);
        entry->Expression->AddNode(entry->Node);
        MemoryManager.FreeAndNilMem(entry->KeyBuffer);
        if (entry->UpperKeyBuffer) MemoryManager.FreeAndNilMem(entry->UpperKeyBuffer);
        delete entry;
        // The emptied slot keeps the list's length and makes a second call skip this entry instead
        // of freeing it twice.
        List.Put(i, nullptr);
    }
}

// ---- Planning a scan ----

namespace {

// When the keys compare equal, some outcomes depend on the column counts: the outcome
// `Eq` holds under the rule, `EqElse` otherwise.
enum TEqRule : std::uint8_t { erAlways, erAHasMax, erAHasMin, erBHasMax, erBHasMin, erMinEqMax };

// Lt, Eq and Gt are picked by the sign of comparing A's key with B's; Rule and EqElse matter only
// when that comparison gives zero.
struct TMergeCell {
    TACRMergeOutcome Lt, Eq, Gt;
    TEqRule Rule;
    TACRMergeOutcome EqElse;
};

// Short names keep the table readable. In the functions below, parameters called A and B hide
// these two constants.
constexpr TACRMergeOutcome K = mgKeep, I = mgIncompatible, A = mgA, B = mgB, F = mgFewer, M = mgMore,
                           ME = mgMoreEqual;

// Rows A, columns B, both in the order scEqual, scLower, scGreater, scLowerEqual,
// scGreaterEqual; each cell gives the outcome for c < 0, c = 0 and c > 0. An equality and a
// strict bound whose keys agree on the shorter key exclude each other only when the
// equality has the longer key: x = (2) and (x, y) < (2, 2) still share (2, 0).
constexpr TMergeCell MergeTable[5][5] = {
    // A = scEqual
    {{I, M, I, erAlways, K}, {A, I, I, erAHasMax, K}, {I, I, A, erAHasMax, K}, {A, A, I, erAHasMax, K},
     {I, A, A, erAHasMax, K}},
    // A = scLower
    {{I, I, B, erBHasMax, K}, {A, F, B, erAlways, K}, {I, I, K, erAlways, K}, {A, A, B, erAlways, K},
     {I, I, K, erAHasMin, K}},
    // A = scGreater
    {{B, I, I, erBHasMax, K}, {K, I, I, erAlways, K}, {B, F, A, erAlways, K}, {K, I, I, erAHasMin, K},
     {B, A, A, erAlways, K}},
    // A = scLowerEqual
    {{I, B, B, erBHasMax, K}, {A, K, B, erAlways, K}, {I, I, K, erBHasMin, K}, {A, M, B, erAlways, K},
     {I, ME, K, erMinEqMax, K}},
    // A = scGreaterEqual
    {{B, B, I, erBHasMax, K}, {K, I, I, erBHasMin, K}, {B, B, A, erAlways, K}, {K, ME, I, erMinEqMax, K},
     {B, M, A, erAlways, K}},
};

}  // namespace

// c compares A's key with B's over the columns both have. For x <= 5 and x >= 5, c is 0 and both
// have one column, so erMinEqMax holds and the outcome is mgMoreEqual, that is x = 5. With (x, y)
// >= (5, 1) as the second, the counts are 1 and 2, the rule fails and both conditions are kept.
TACRMergeOutcome MergeOutcome(TACRSearchCondition A, TACRSearchCondition B, std::int32_t c, std::int32_t ColumnsA,
                              std::int32_t ColumnsB) {
    // Also keeps A - 1 and B - 1 inside the five rows and columns of the table.
    if (A == scNone || B == scNone || A > scGreaterEqual || B > scGreaterEqual) return mgKeep;
    const TMergeCell& cell = MergeTable[A - 1][B - 1];
    if (c < 0) return cell.Lt;
    if (c > 0) return cell.Gt;
    const std::int32_t min = std::min(ColumnsA, ColumnsB), max = std::max(ColumnsA, ColumnsB);
    bool holds = true;
    switch (cell.Rule) {
        case erAlways: break;
        case erAHasMax: holds = ColumnsA == max; break;
        case erAHasMin: holds = ColumnsA == min; break;
        case erBHasMax: holds = ColumnsB == max; break;
        case erBHasMin: holds = ColumnsB == min; break;
        case erMinEqMax: holds = min == max; break;
    }
    return holds ? cell.Eq : cell.EqElse;
}

// Writes the combined condition into A and leaves B alone. A's IndexID is used for comparing and
// is never changed, so the caller must pass two conditions of the same index. With neither flag
// set on return, both conditions still have to be applied.
void MergeAndCheckSearchConditionsCompatibility(TACRScanSearchCondition& A, const TACRScanSearchCondition& B,
                                                bool& Incompatible, bool& Merged, const TACRKeyComparer& Compare) {
    Incompatible = false;
    Merged = false;
    if (!A.KeyBuffer || !B.KeyBuffer || A.Condition == scNone || B.Condition == scNone) return;
    const std::int32_t min = std::min(A.KeyFieldCount, B.KeyFieldCount);
    const std::int32_t max = std::max(A.KeyFieldCount, B.KeyFieldCount);
    // Only the leading columns present in both keys can be compared; the column counts settle the
    // rest.
    const std::int32_t c = Compare(A.IndexID, A.KeyBuffer, B.KeyBuffer, min);
    const TACRMergeOutcome outcome = MergeOutcome(A.Condition, B.Condition, c, A.KeyFieldCount, B.KeyFieldCount);
    const TACRScanSearchCondition* source = nullptr;
    std::int32_t columns = 0;
    switch (outcome) {
        case mgKeep: return;
        case mgIncompatible: Incompatible = true; return;
        case mgA: source = &A; columns = A.KeyFieldCount; break;
        case mgB: source = &B; columns = B.KeyFieldCount; break;
        // For bounds that agree on the shared columns, the shorter key can be the tighter one: x <
        // 2 already implies (x, y) < (2, 2).
        case mgFewer:
            columns = min;
            source = A.KeyFieldCount == min ? &A : &B;
            break;
        // Here the longer key is the tighter one: (x, y) <= (2, 2) already implies x <= 2.
        case mgMore:
        case mgMoreEqual:
            columns = max;
            source = A.KeyFieldCount == max ? &A : &B;
            break;
    }
    Merged = true;
    const TACRSearchCondition kind = outcome == mgMoreEqual ? scEqual : source->Condition;
    A.KeyBuffer = source->KeyBuffer;
    A.Condition = kind;
    A.KeyFieldCount = columns;
}

bool IsEqualConditions(const TACRScanSearchCondition& A, const TACRScanSearchCondition& B,
                       const TACRKeyComparer& Compare) {
    if (A.IndexID != B.IndexID || A.Condition != B.Condition || A.Condition == scNone ||
        A.KeyFieldCount != B.KeyFieldCount)
        return false;
    // Without two keys there is nothing to compare: two null keys count as equal, a null and a set
    // one do not.
    if (!A.KeyBuffer || !B.KeyBuffer) return A.KeyBuffer == B.KeyBuffer;
    return Compare(A.IndexID, A.KeyBuffer, B.KeyBuffer, A.KeyFieldCount) == 0;
}

// Of several equal conditions the last one survives, since an entry is dropped as soon as any
// other equals it.
void RemoveDuplicateConditions(TACRScanSearchConditionArray& Conditions, const TACRKeyComparer& Compare) {
    std::int32_t i = 0;
    while (Conditions.Count() > 1 && i < Conditions.Count()) {
        bool duplicate = false;
        for (std::int32_t j = 0; j < Conditions.Count() && !duplicate; ++j)
            duplicate = j != i && IsEqualConditions(Conditions[i], Conditions[j], Compare);
        // After a deletion the next condition sits at position i, so i advances only when nothing
        // was removed.
        if (duplicate) Conditions.Delete(i);
        else ++i;
    }
}

// When Incompatible comes back true, Conditions still holds its original entries; it is rebuilt
// only after all merging has succeeded. The result lists key conditions grouped by index, in the
// order the indexes first appeared, followed by the expressions.
void OptimizeSearchConditions(TACRScanSearchConditionArray& Conditions, bool& Incompatible,
                              const TACRKeyComparer& Compare) {
    Incompatible = false;
    std::vector<std::int32_t> indexes;
    for (std::int32_t i = 0; i < Conditions.Count(); ++i) {
        const TACRScanSearchCondition& c = Conditions[i];
        if (c.Expression) {
            Incompatible = c.Expression->IsIncompatible();  // the last expression decides
        } else if (std::find(indexes.begin(), indexes.end(), c.IndexID) == indexes.end()) {
            indexes.push_back(c.IndexID);
        }
    }
    if (Incompatible) return;
    // Merging works on copies in a second array, so positions in Conditions stay valid during the
    // loops.
    TACRScanSearchConditionArray merged;
    for (std::int32_t id : indexes) {
        for (std::int32_t i = 0; i < Conditions.Count(); ++i) {
            const TACRScanSearchCondition& c = Conditions[i];
            if (c.Expression || c.IndexID != id) continue;
            bool absorbed = false;
            for (std::int32_t j = 0; j < merged.Count(); ++j) {
                if (merged[j].IndexID != id) continue;
                bool incompatible = false, wasMerged = false;
                MergeAndCheckSearchConditionsCompatibility(merged[j], c, incompatible, wasMerged, Compare);
                if (incompatible) {
                    Incompatible = true;
                    return;
                }
                // The loop goes on after a merge because the condition may tighten several
                // entries. With x > 2 and x < 9 collected, x = 5 turns both into x = 5, and the
                // duplicate is removed afterwards.
                absorbed = absorbed || wasMerged;
            }
            if (!absorbed) merged.AddCondition(c);
        }
    }
    RemoveDuplicateConditions(merged, Compare);
    for (std::int32_t i = 0; i < Conditions.Count(); ++i)
        if (Conditions[i].Expression) merged.AddCondition(Conditions[i]);
    while (Conditions.Count() > 0) Conditions.Delete(Conditions.Count() - 1);
    for (std::int32_t i = 0; i < merged.Count(); ++i) Conditions.AddCondition(merged[i]);
}

// c compares the record's key with the condition's key, so a record key of 3 against x < 5 gives a
// negative c and passes. A null record key satisfies no kind, not even an upper bound.
bool IsKeyConditionSatisfied(TACRSearchCondition Kind, std::int32_t c, bool RecordKeyIsNull) {
    if (RecordKeyIsNull) return false;
    switch (Kind) {
        case scEqual: return c == 0;
        case scLower: return c < 0;
        case scGreater: return c > 0;
        case scLowerEqual: return c <= 0;
        case scGreaterEqual: return c >= 0;
        default: return false;
    }
}

namespace {
bool IsKeyCondition(const TACRScanSearchCondition& c) { return !c.Expression && c.IndexID != -1; }
// Whether a key condition of this kind bounds its keys from above only.
bool IsOpenBelow(TACRSearchCondition Kind) { return Kind == scLower || Kind == scLowerEqual; }
// Whether the condition after key condition i closes a range with it: a bound of the other
// side on the same index (the two bounds of a BETWEEN). A scan of a range tests neither of
// its two conditions again, so any other pair (an equality and a bound, two bounds of one
// side, which a merge may leave side by side) would pass keys that one of them refuses.
bool ClosesRange(const TACRScanSearchConditionArray& Conditions, std::int32_t i) {
    // The callers have already checked that entry i is a key condition. Only the direct neighbour
    // is considered: x > 2 followed by x < 9 closes a range, x > 2 followed by x >= 5 does not.
    if (i + 1 >= Conditions.Count()) return false;
    const TACRScanSearchCondition& a = Conditions[i];
    const TACRScanSearchCondition& b = Conditions[i + 1];
    return IsKeyCondition(b) && b.IndexID == a.IndexID && a.Condition != scEqual && b.Condition != scEqual &&
           IsOpenBelow(a.Condition) != IsOpenBelow(b.Condition);
}
}  // namespace

// Decides without asking for estimates: an equality on a unique index wins, otherwise a sole key
// condition if its index is the current one. EndNo stays -1 either way.
bool ChooseScanConditionsByHeuristsics(TACRScanPlanSource& Source, const TACRScanSearchConditionArray& Conditions,
                                       std::int32_t CurrentIndexID, std::int32_t& StartNo, std::int32_t& EndNo) {
    StartNo = EndNo = -1;
    if (Conditions.Count() == 0) return false;
    for (std::int32_t i = 0; i < Conditions.Count(); ++i)
        if (IsKeyCondition(Conditions[i]) && Conditions[i].Condition == scEqual &&
            Source.IsIndexUnique(Conditions[i].IndexID)) {
            StartNo = i;
            return true;
        }
    std::int32_t keys = 0, only = -1;
    for (std::int32_t i = 0; i < Conditions.Count(); ++i)
        if (IsKeyCondition(Conditions[i])) {
            ++keys;
            only = i;
        }
    if (keys == 1 && Conditions[only].IndexID == CurrentIndexID) {
        StartNo = only;
        return true;
    }
    return false;
}

// Picks the condition or closed range with the smallest estimate, which must be below the table's
// record count to be considered at all.
bool ChooseScanConditionsWithMinRangeRecordCount(TACRScanPlanSource& Source,
                                                 const TACRScanSearchConditionArray& Conditions,
                                                 std::int32_t CurrentIndexID, std::int32_t& StartNo,
                                                 std::int32_t& EndNo) {
    StartNo = EndNo = -1;
    const std::int64_t total = Source.GetRecordCount();
    std::int64_t best = total;
    for (std::int32_t i = 0; i < Conditions.Count(); ++i) {
        if (!IsKeyCondition(Conditions[i])) continue;
        const std::int32_t second = ClosesRange(Conditions, i) ? i + 1 : -1;
        const std::int64_t estimate = Source.GetApproxRangeRecordCount(
            total, Conditions[i], second >= 0 ? &Conditions[second] : nullptr);
        if (estimate < best) {
            best = estimate;
            StartNo = i;
            EndNo = second;
        }
        // The closing bound was estimated as part of this range, so it is not tried again as a
        // start of its own.
        if (second >= 0) ++i;
    }
    if (StartNo < 0) return false;
    // An index pays only when the square of its range does not exceed a plain scan's cost.
    const std::int64_t cost = CurrentIndexID != -1 ? total : (total - Source.GetApproximateRecNo()) / 5;
    // With 10000 records, no current index and a record position of 0, the cost is 2000: an
    // estimate of 44 passes (1936), 45 does not (2025). With a current index the cost is 10000, so
    // up to 100 passes.
    if (best * best > cost) {
        StartNo = EndNo = -1;
        return false;
    }
    return true;
}

// Takes the first key condition whatever its range, so it fails only when there is none.
bool ChooseScanConditionsByAnyIndex(const TACRScanSearchConditionArray& Conditions, std::int32_t& StartNo,
                                    std::int32_t& EndNo) {
    StartNo = EndNo = -1;
    for (std::int32_t i = 0; i < Conditions.Count(); ++i)
        if (IsKeyCondition(Conditions[i])) {
            StartNo = i;
            // The scan then stops at the closing bound instead of testing it on every later key.
            if (ClosesRange(Conditions, i)) EndNo = i + 1;
            return true;
        }
    return false;
}

// Each chooser resets both positions first, so a failed attempt leaves nothing behind for the
// next. Because the last one accepts any key condition, a range turned down on cost may still be
// chosen here.
bool ChooseScanConditions(TACRScanPlanSource& Source, const TACRScanSearchConditionArray& Conditions,
                          std::int32_t CurrentIndexID, bool Forward, std::int32_t& StartNo, std::int32_t& EndNo) {
    bool chosen = ChooseScanConditionsByHeuristsics(Source, Conditions, CurrentIndexID, StartNo, EndNo) ||
                  ChooseScanConditionsWithMinRangeRecordCount(Source, Conditions, CurrentIndexID, StartNo, EndNo) ||
                  ChooseScanConditionsByAnyIndex(Conditions, StartNo, EndNo);
    if (chosen && EndNo >= 0) {
        // The lower bound starts a forward scan, the upper one a backward scan.
        const bool startIsLower = Source.CompareConditions(Conditions[StartNo], Conditions[EndNo]) < 0;
        // For x < 9 followed by x > 2, a forward scan swaps the two to start at 2 and stop at 9; a
        // backward scan keeps them as they are.
        if (startIsLower != Forward) std::swap(StartNo, EndNo);
    }
    return chosen;
}
