// The record search of the table layer (FindRecord, slot 27) and its planning. A search
// gathers the conditions that apply (the caller's expression or key condition, the cursor's
// filters and range), lets the expressions give up what an index can serve, merges the key
// conditions or proves them incompatible, chooses at most one index range, and then scans:
// the table in the cursor's order, or the index range while testing what the range does not
// hold. The answer is the next match in the cursor's order, any match, or (with a bitmap)
// every match in the cursor's order.
//
// Invariants.
// - A result never depends on the plan: a record of an index range passes only the tests a
//   plain scan would apply. In particular a null leading key satisfies no comparison, so an
//   open-ended range that runs into the null keys (first under ASC, last under DESC) tests
//   every record it reaches; records are otherwise read only when tests beyond the range
//   exist.
// - Every candidate is read into the table's one WorkRecordBuffer, to which the expression
//   conditions are bound; the caller holds the table's locks.
// - Whatever happens, the taken expression parts go back to their expressions, and search
//   states and index positions are freed.
#include "VODBaseEngineSearch.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "VODConst.h"
#include "VODConverts.h"
#include "VODExcept.h"
#include "VODExpressions.h"
#include "VODMemory.h"

namespace {

std::int32_t SessionOf(const TACRCursor& Cursor) { return Cursor.Session != nullptr ? Cursor.Session->SessionId : -2; }

bool IsKeyCondition(const TACRScanSearchCondition& Condition) {
    return Condition.Expression == nullptr && Condition.IndexID != -1;
}

// A search state of an index, freed with the index when the scan ends in any way.
class TSearchState {
public:
    explicit TSearchState(TACRIndex& Index) : index_(Index), state_(Index.CreateSearchInfo()) {}
    ~TSearchState() { index_.FreeSearchInfo(state_); }
    TSearchState(const TSearchState&) = delete;
    TSearchState& operator=(const TSearchState&) = delete;
    void* get() const { return state_; }

private:
    TACRIndex& index_;
    void* state_;
};

// Index positions made by one index, all freed when the owner goes.
class TPositions {
public:
    explicit TPositions(TACRIndex& Index) : index_(Index) {}
    ~TPositions() {
        for (void*& position : items)
            if (position != nullptr) index_.FreeIndexPosition(position);
    }
    TPositions(const TPositions&) = delete;
    TPositions& operator=(const TPositions&) = delete;
    // A new position, owned here.
    void* Make() {
        items.push_back(nullptr);
        items.back() = index_.CreateIndexPosition();
        return items.back();
    }
    // Frees the last position made.
    void DropLast() {
        index_.FreeIndexPosition(items.back());
        items.pop_back();
    }

    std::vector<void*> items;

private:
    TACRIndex& index_;
};

// Whether the leading column of an index is null in RecordBuffer.
bool IsLeadingKeyNull(TACRTableData& Table, std::int32_t IndexID, const std::uint8_t* RecordBuffer) {
    const auto* def = static_cast<const TACRIndexDef*>(Table.IndexManager->IndexDefs.GetDefByObjectId(IndexID));
    if (def == nullptr || def->GetColumnCount() == 0) return false;
    const std::int32_t fieldNo = Table.FieldManager->FieldDefs.GetDefNumberByName(def->GetIndexColumn(0).FieldName);
    return fieldNo >= 0 && CheckNullFlag(fieldNo, RecordBuffer);
}

bool IsLowerBound(TACRSearchCondition Kind) { return Kind == scGreater || Kind == scGreaterEqual || Kind == scEqual; }
bool IsUpperBound(TACRSearchCondition Kind) { return Kind == scLower || Kind == scLowerEqual || Kind == scEqual; }

}  // namespace

// ---- The table's answers to the planning ------------------------------------------------

namespace {

TACRIndex& OpenPlanningIndex(TACRTableData& Table, std::int32_t IndexID, std::int32_t NativeError) {
    if (!Table.IndexManager || Table.IndexManager->IndexDefs.GetDefByObjectId(IndexID) == nullptr)
        throw EACRException(NativeError, ErrorLPointerIsNil);
    return *Table.IndexManager->OpenIndex(IndexID);
}

}  // namespace

bool TACRTableScanPlanSource::IsIndexUnique(std::int32_t IndexID) {
    if (table_.IsIndexUnique(IndexID)) return true;
    if (!table_.IndexManager || !table_.FieldManager) return false;
    const auto* def = static_cast<const TACRIndexDef*>(table_.IndexManager->IndexDefs.GetDefByObjectId(IndexID));
    if (def == nullptr || def->GetColumnCount() == 0) return false;
    const TACRFieldDef* field = table_.FieldManager->FieldDefs.GetFieldDefByName(def->GetIndexColumn(0).FieldName);
    return field != nullptr && IsAutoincFieldType(field->AdvancedFieldType);
}

std::int64_t TACRTableScanPlanSource::GetRecordCount() { return table_.InternalGetRecordCount(); }

std::int64_t TACRTableScanPlanSource::GetApproximateRecNo() {
    return table_.RecordManager->GetApproximateRecNo(startRecordID_, sessionID_);
}

std::int64_t TACRTableScanPlanSource::GetApproxRangeRecordCount(std::int64_t Total, const TACRScanSearchCondition& First,
                                                                const TACRScanSearchCondition* Second) {
    TACRIndex& index = OpenPlanningIndex(table_, First.IndexID, 20058);
    // A one-sided range is estimated from its one bound to the end it leaves open.
    return index.GetApproxRangeRecordCount(sessionID_, Total, First, Second != nullptr ? *Second : First);
}

std::int32_t TACRTableScanPlanSource::CompareConditions(const TACRScanSearchCondition& A,
                                                        const TACRScanSearchCondition& B) {
    return OpenPlanningIndex(table_, A.IndexID, 20059).CompareConditions(A, B);
}

// ---- Planning ---------------------------------------------------------------------------

std::int32_t TACRTableData::CompareByIndex(std::int32_t IndexID, const void* BufferA, const void* BufferB,
                                           std::int32_t ColumnCount) {
    if (!IndexManager) throw EACRException(10380, ErrorLNilPointerOccured);
    TACRIndex* index = IndexManager->OpenIndex(IndexID);
    if (ColumnCount <= 0) ColumnCount = index->IndexDef->GetColumnCount();
    return index->CompareRecordBuffersByIndex(static_cast<const std::uint8_t*>(BufferA),
                                              static_cast<const std::uint8_t*>(BufferB), ColumnCount);
}

void TACRTableData::PrepareConditions(TACRCursor& Cursor, TACRScanSearchConditionArray& Conditions,
                                      TACRScanSearchCondition* Condition, TACRExpression* Expression) {
    if (Condition != nullptr) Conditions.AddCondition(*Condition);
    if (Expression != nullptr) Conditions.AddExpression(Expression);
    if (Cursor.FilterExpression != nullptr) Conditions.AddExpression(Cursor.FilterExpression);
    if (Cursor.SQLFilterExpression != nullptr) Conditions.AddExpression(Cursor.SQLFilterExpression);
    PrepareRangeConditions(Cursor, Conditions);
}

void TACRTableData::PrepareRangeConditions(TACRCursor& Cursor, TACRScanSearchConditionArray& Conditions) {
    if (Cursor.RangeStartKey != nullptr) {
        TACRScanSearchCondition start;
        start.Condition = Cursor.RangeStartExclusive ? scGreater : scGreaterEqual;
        start.KeyBuffer = Cursor.RangeStartKey;
        start.KeyFieldCount = KeyColumnCount(Cursor.CurrentIndexId, Cursor.RangeStartFieldCount);
        start.IndexID = Cursor.CurrentIndexId;
        Conditions.AddCondition(start);
    }
    if (Cursor.RangeEndKey != nullptr) {
        TACRScanSearchCondition end;
        end.Condition = Cursor.RangeEndExclusive ? scLower : scLowerEqual;
        end.KeyBuffer = Cursor.RangeEndKey;
        end.KeyFieldCount = KeyColumnCount(Cursor.CurrentIndexId, Cursor.RangeEndFieldCount);
        end.IndexID = Cursor.CurrentIndexId;
        Conditions.AddCondition(end);
    }
}

std::int32_t TACRTableData::KeyColumnCount(std::int32_t IndexID, std::int32_t Count) const {
    if (Count > 0 || !IndexManager) return Count;
    const auto* def = static_cast<const TACRIndexDef*>(IndexManager->IndexDefs.GetDefByObjectId(IndexID));
    return def != nullptr ? def->GetColumnCount() : Count;
}

void TACRTableData::OptimizeSearchConditions(TACRScanSearchConditionArray& Conditions, bool& Incompatible) {
    ::OptimizeSearchConditions(Conditions, Incompatible,
                               [this](std::int32_t IndexID, const void* A, const void* B, std::int32_t Columns) {
                                   return CompareByIndex(IndexID, A, B, Columns);
                               });
}

bool TACRTableData::ChooseScanConditions(std::int32_t SessionID, const TACRScanSearchConditionArray& Conditions,
                                         std::int32_t CurrentIndexID, const TACRRecordID& StartRecordID, bool Forward,
                                         std::int32_t& StartNo, std::int32_t& EndNo) {
    TACRTableScanPlanSource source(*this, SessionID, StartRecordID);
    return ::ChooseScanConditions(source, Conditions, CurrentIndexID, Forward, StartNo, EndNo);
}

// ---- The search -------------------------------------------------------------------------

bool TACRTableData::FindRecord(TACRCursor& Cursor, TACRExpression* Expression, TACRScanSearchCondition* Condition,
                               bool FromBeginning, bool Forward, TACRRecordID& FoundRecordID, TACRRecordBitmap* Bitmap,
                               bool, bool AnyRecord) {
    if (InternalGetRecordCount() == 0) return false;
    if (!RecordManager) throw EACRException(10015, ErrorLNilPointerOccured);
    if (!IndexManager) throw EACRException(10380, ErrorLNilPointerOccured);
    if (WorkRecordBuffer == nullptr)
        WorkRecordBuffer = static_cast<std::uint8_t*>(MemoryManager.AllocMem(GetRecordBufferSize()));

    TACRScanSearchConditionArray conditions;
    vcl::TList extracted;
    bool found = false;
    try {
        PrepareConditions(Cursor, conditions, Condition, Expression);
        conditions.ExtractConditionsFromExpressions(&IndexManager->IndexDefs, extracted);
        bool incompatible = false;
        OptimizeSearchConditions(conditions, incompatible);
        if (!incompatible) {
            TACRScanRequest request;
            request.SessionID = SessionOf(Cursor);
            request.Conditions = &conditions;
            request.CurrentIndexID = Cursor.CurrentIndexId;
            request.FilterCursor = Cursor.FilterRecordCallback ? &Cursor : nullptr;
            request.StartRecordID = Cursor.CurrentRecordId;
            request.FromBeginning = FromBeginning;
            request.Forward = Forward;
            request.FoundRecordID = &FoundRecordID;
            request.Bitmap = Bitmap;
            request.KeepBitmapOrder = Cursor.KeepBitmapOrder;
            request.AnyRecord = AnyRecord;
            ChooseScanConditions(request.SessionID, conditions, request.CurrentIndexID, request.StartRecordID, Forward,
                                 request.StartNo, request.EndNo);
            for (std::int32_t i = 0; i < conditions.Count(); ++i)
                if (conditions[i].Expression != nullptr) conditions[i].Expression->AssignCursorBuffer(WorkRecordBuffer);
            found = FindRecordByScan(request);
        }
    } catch (...) {
        try {
            conditions.ReturnConditionsToExpressions(extracted);
        } catch (...) {
            // The search's own error is the one to report; a part that could not be given
            // back stays in the list, which frees nothing it does not own.
        }
        throw;
    }
    conditions.ReturnConditionsToExpressions(extracted);
    return found;
}

bool TACRTableData::FindRecordByScan(TACRScanRequest& Request) {
    TACRScanSearchConditionArray& conditions = *Request.Conditions;
    if (Request.StartNo == -1) return FindRecordByScanWithoutCondition(Request);
    if (Request.StartNo < 0 || Request.StartNo >= conditions.Count() || Request.EndNo >= conditions.Count())
        throw EACRException(10382, ErrorLInvalidConditionNumber, {Request.StartNo, conditions.Count()});

    // Whether the range's open end runs into the null keys of its index.
    const TACRScanSearchCondition& start = conditions[Request.StartNo];
    const auto* def = static_cast<const TACRIndexDef*>(IndexManager->IndexDefs.GetDefByObjectId(start.IndexID));
    if (def == nullptr) throw EACRException(20018, ErrorAIndexNotFound);
    bool lower = IsLowerBound(start.Condition), upper = IsUpperBound(start.Condition);
    if (Request.EndNo >= 0) {
        lower = lower || IsLowerBound(conditions[Request.EndNo].Condition);
        upper = upper || IsUpperBound(conditions[Request.EndNo].Condition);
    }
    const bool nullsFirst = def->GetColumnCount() == 0 || !def->GetIndexColumn(0).Descending;
    Request.RangeReachesNullKeys = nullsFirst ? !lower : !upper;
    Request.NullKeysComeFirst = nullsFirst == Request.Forward;

    if (Request.CurrentIndexID == -1) return FindRecordByScanWithConditionAndWihtoutCurrentIndex(Request);
    if (Request.CurrentIndexID == start.IndexID) return FindRecordByScanWithConditionAndConditionIndex(Request);
    return FindRecordByScanWithConditionAndNonConditionIndex(Request);
}

bool TACRTableData::IsRecordMatchCondition(TACRScanSearchCondition& Condition, const std::uint8_t* RecordBuffer) {
    if (Condition.Expression != nullptr) return Condition.Expression->IsEmpty() || Condition.Expression->GetResult();
    if (Condition.Condition == scNone || Condition.KeyBuffer == nullptr) return false;
    const std::int32_t c = CompareByIndex(Condition.IndexID, RecordBuffer, Condition.KeyBuffer, Condition.KeyFieldCount);
    // Equality keeps the index's meaning (a null key equals a null key, as a key search
    // asks); comparisons never hold for a null leading key.
    const bool nullKey = Condition.Condition != scEqual && IsLeadingKeyNull(*this, Condition.IndexID, RecordBuffer);
    return IsKeyConditionSatisfied(Condition.Condition, c, nullKey);
}

bool TACRTableData::IsRecordMatchConditions(TACRScanRequest& Request, const std::uint8_t* RecordBuffer) {
    TACRScanSearchConditionArray& conditions = *Request.Conditions;
    if (Request.RangeReachesNullKeys &&
        IsLeadingKeyNull(*this, conditions[Request.StartNo].IndexID, RecordBuffer))
        return false;
    for (std::int32_t i = 0; i < conditions.Count(); ++i) {
        if (i == Request.StartNo || i == Request.EndNo) continue;
        if (!IsRecordMatchCondition(conditions[i], RecordBuffer)) return false;
    }
    if (Request.FilterCursor == nullptr) return true;
    // The record filter judges its cursor's current record: lend it the candidate.
    TACRCursor& cursor = *Request.FilterCursor;
    std::uint8_t* own = cursor.CurrentRecordBuffer;
    cursor.CurrentRecordBuffer = const_cast<std::uint8_t*>(RecordBuffer);
    bool passes = false;
    try {
        passes = cursor.FilterRecordCallback(cursor);
    } catch (...) {
        cursor.CurrentRecordBuffer = own;
        throw;
    }
    cursor.CurrentRecordBuffer = own;
    return passes;
}

bool TACRTableData::IsRecordMatchConditionsExists(const TACRScanRequest& Request) {
    if (Request.RangeReachesNullKeys || Request.FilterCursor != nullptr) return true;
    const TACRScanSearchConditionArray& conditions = *Request.Conditions;
    for (std::int32_t i = 0; i < conditions.Count(); ++i) {
        if (i == Request.StartNo || i == Request.EndNo) continue;
        const TACRScanSearchCondition& condition = conditions[i];
        if (IsKeyCondition(condition)) return true;
        if (condition.Expression != nullptr && !condition.Expression->IsEmpty()) return true;
    }
    return false;
}

namespace {

// Reads RecordID into Buffer in mode current; whether it was read.
bool ReadRecord(TACRTableData& Table, std::int32_t SessionID, const TACRRecordID& RecordID, std::uint8_t* Buffer) {
    TACRNavigationInfo info;
    info.GetRecordMode = grmCurrent;
    info.RecordID = RecordID;
    info.RecordBuffer = Buffer;
    Table.InternalGetRecordBuffer(SessionID, info);
    return info.GetRecordResult == grrOK;
}

// A range whose open end runs into the null keys tests each record for a null leading key.
// The null keys lie together at one end of the index, so the test ends at their boundary: a
// scan that meets them first needs it no more after its first non-null key (and reads no
// record for it from then on: Further is asked again), and a scan that meets them last has
// nothing left to find after its first null key. Called with each record read into Buffer;
// false when the scan is over.
bool CrossNullKeyBoundary(TACRTableData& Table, TACRScanRequest& Request, const std::uint8_t* Buffer,
                          bool& Further) {
    if (!Request.RangeReachesNullKeys) return true;
    const bool keyIsNull = IsLeadingKeyNull(Table, (*Request.Conditions)[Request.StartNo].IndexID, Buffer);
    if (!Request.NullKeysComeFirst) return !keyIsNull;
    if (!keyIsNull) {
        Request.RangeReachesNullKeys = false;
        Further = Table.IsRecordMatchConditionsExists(Request);
    }
    return true;
}

void Deliver(TACRScanRequest& Request, const TACRRecordID& RecordID) {
    if (Request.FoundRecordID != nullptr) *Request.FoundRecordID = RecordID;
}

}  // namespace

bool TACRTableData::FindRecordByScanWithoutCondition(TACRScanRequest& Request) {
    TACRNavigationInfo info;
    info.GetRecordMode = Request.Forward ? grmNext : grmPrior;
    info.IndexID = Request.CurrentIndexID;
    info.RecordID = Request.StartRecordID;
    info.RecordBuffer = WorkRecordBuffer;
    info.FromFirst = Request.Forward && Request.FromBeginning;
    info.FromLast = !Request.Forward && Request.FromBeginning;
    for (;;) {
        InternalGetRecordBuffer(Request.SessionID, info);
        if (info.GetRecordResult != grrOK) return false;
        info.FromFirst = info.FromLast = false;
        if (!IsRecordMatchConditions(Request, WorkRecordBuffer)) continue;
        if (Request.Bitmap != nullptr) {
            Request.Bitmap->ShowRecord(info.RecordID);
            continue;
        }
        Deliver(Request, info.RecordID);
        return true;
    }
}

bool TACRTableData::FindRecordByScanWithConditionAndConditionIndex(TACRScanRequest& Request) {
    TACRScanSearchConditionArray& conditions = *Request.Conditions;
    const TACRScanSearchCondition* start = &conditions[Request.StartNo];
    const TACRScanSearchCondition* end = Request.EndNo >= 0 ? &conditions[Request.EndNo] : nullptr;
    if (!Request.FromBeginning && !ReadRecord(*this, Request.SessionID, Request.StartRecordID, WorkRecordBuffer))
        return false;
    TACRIndex& index = *IndexManager->OpenIndex(start->IndexID);
    TSearchState state(index);
    bool further = IsRecordMatchConditionsExists(Request);
    TACRRecordID id = Request.StartRecordID;
    bool first = Request.FromBeginning;
    while (index.FindRecord(Request.SessionID, first, Request.Forward, start, end, WorkRecordBuffer, id, state.get())) {
        first = false;
        if (further) {
            if (!ReadRecord(*this, Request.SessionID, id, WorkRecordBuffer)) continue;
            if (!CrossNullKeyBoundary(*this, Request, WorkRecordBuffer, further)) break;
            if (!IsRecordMatchConditions(Request, WorkRecordBuffer)) continue;
        }
        if (Request.Bitmap != nullptr) {
            Request.Bitmap->ShowRecord(id);
            continue;
        }
        Deliver(Request, id);
        return true;
    }
    return false;
}

bool TACRTableData::FindRecordByScanWithConditionAndWihtoutCurrentIndex(TACRScanRequest& Request) {
    TACRScanSearchConditionArray& conditions = *Request.Conditions;
    const TACRScanSearchCondition* start = &conditions[Request.StartNo];
    const TACRScanSearchCondition* end = Request.EndNo >= 0 ? &conditions[Request.EndNo] : nullptr;
    TACRIndex& index = *IndexManager->OpenIndex(start->IndexID);
    TSearchState state(index);
    bool further = IsRecordMatchConditionsExists(Request);
    TACRRecordID id{-1, 0};
    bool first = true;
    bool haveBest = false;
    TACRRecordID best{-1, 0};
    while (index.FindRecord(Request.SessionID, first, Request.Forward, start, end, WorkRecordBuffer, id, state.get())) {
        first = false;
        if (further) {
            if (!ReadRecord(*this, Request.SessionID, id, WorkRecordBuffer)) continue;
            if (!CrossNullKeyBoundary(*this, Request, WorkRecordBuffer, further)) break;
            if (!IsRecordMatchConditions(Request, WorkRecordBuffer)) continue;
        }
        if (Request.AnyRecord) {
            Deliver(Request, id);
            return true;
        }
        if (Request.Bitmap != nullptr) {
            Request.Bitmap->ShowRecord(id);
            continue;
        }
        // View order is record-ID order: keep the match closest to the start on its side.
        if (!Request.FromBeginning) {
            const int side = CompareRecordID(id, Request.StartRecordID);
            if (Request.Forward ? side <= 0 : side >= 0) continue;
        }
        const bool better = !haveBest || (Request.Forward ? CompareRecordID(id, best) < 0 : CompareRecordID(id, best) > 0);
        if (better) {
            best = id;
            haveBest = true;
        }
    }
    if (Request.Bitmap != nullptr) {
        if (!Request.KeepBitmapOrder) Request.Bitmap->RecordIDs.Sort();
        return false;
    }
    if (haveBest) Deliver(Request, best);
    return haveBest;
}

bool TACRTableData::FindRecordByScanWithConditionAndNonConditionIndex(TACRScanRequest& Request) {
    TACRScanSearchConditionArray& conditions = *Request.Conditions;
    const TACRScanSearchCondition* start = &conditions[Request.StartNo];
    const TACRScanSearchCondition* end = Request.EndNo >= 0 ? &conditions[Request.EndNo] : nullptr;
    const std::int32_t orderIndexID = Request.CurrentIndexID;
    TACRIndex& order = *IndexManager->OpenIndex(orderIndexID);
    TACRIndex& range = *IndexManager->OpenIndex(start->IndexID);
    TPositions positions(order);
    auto raisePosition = [&](std::int32_t NativeError, const TACRRecordID& id) {
        throw EACRException(NativeError, ErrorLCannotFindRecordPosition,
                            {orderIndexID, id.PageNo, static_cast<std::int32_t>(id.PageItemNo)});
    };

    void* startPosition = nullptr;
    if (!Request.FromBeginning) {
        TACRNavigationInfo info;
        info.GetRecordMode = grmCurrent;
        info.RecordID = Request.StartRecordID;
        info.RecordBuffer = WorkRecordBuffer;
        InternalGetRecordBuffer(Request.SessionID, info);
        if (info.GetRecordResult != grrOK) raisePosition(10387, Request.StartRecordID);
        if (CompareRecordID(info.RecordID, Request.StartRecordID) != 0) raisePosition(10415, Request.StartRecordID);
        startPosition = positions.Make();
        if (!order.GetIndexPosition(Request.SessionID, Request.StartRecordID, WorkRecordBuffer, startPosition))
            raisePosition(10386, Request.StartRecordID);
    }

    TSearchState state(range);
    bool further = true;
    TACRRecordID id{-1, 0};
    bool first = true;
    void* best = nullptr;
    TACRRecordID bestID{-1, 0};
    std::vector<void*> shownPositions;
    while (range.FindRecord(Request.SessionID, first, Request.Forward, start, end, WorkRecordBuffer, id, state.get())) {
        first = false;
        // The record's place in the cursor's order needs its key, so it is always read.
        if (!ReadRecord(*this, Request.SessionID, id, WorkRecordBuffer)) continue;
        if (!CrossNullKeyBoundary(*this, Request, WorkRecordBuffer, further)) break;
        if (!IsRecordMatchConditions(Request, WorkRecordBuffer)) continue;
        if (Request.AnyRecord) {
            Deliver(Request, id);
            return true;
        }
        void* position = positions.Make();
        if (!order.GetIndexPosition(Request.SessionID, id, WorkRecordBuffer, position))
            raisePosition(Request.Bitmap != nullptr ? 11331 : 10432, id);
        if (Request.Bitmap != nullptr) {
            Request.Bitmap->ShowRecord(id);
            shownPositions.push_back(position);
            continue;
        }
        bool keep = true;
        if (startPosition != nullptr) {
            const std::int32_t side = order.CompareRecordPositionsInIndex(position, startPosition);
            keep = Request.Forward ? side > 0 : side < 0;
        }
        if (keep && best != nullptr) {
            const std::int32_t against = order.CompareRecordPositionsInIndex(position, best);
            keep = Request.Forward ? against < 0 : against > 0;
        }
        if (!keep) {
            positions.DropLast();
            continue;
        }
        best = position;
        bestID = id;
    }
    if (Request.Bitmap != nullptr) {
        if (!Request.KeepBitmapOrder) {
            SortRecordIDByIndex(Request.Bitmap->RecordIDs, shownPositions, orderIndexID);
            Request.Bitmap->RecordIDs.IsSorted = false;
        }
        return false;
    }
    if (best != nullptr) Deliver(Request, bestID);
    return best != nullptr;
}

void TACRTableData::SortRecordIDByIndex(TACRRecordIDArray& RecordIDs, std::vector<void*>& Positions,
                                        std::int32_t IndexID) {
    const std::int32_t count = RecordIDs.ItemCount();
    if (count < 2) return;
    if (static_cast<std::int32_t>(Positions.size()) != count)
        throw EACRException(11330, ErrorLSortingErrorInTACRRecordIDArray,
                            {count - 1, 0, count - 1, 0, count});
    TACRIndex& index = *IndexManager->OpenIndex(IndexID);
    // Hoare partitioning around the middle place. The loop goes on with the larger part and
    // the smaller one waits in `pending`, so no call stack grows with the input.
    std::vector<std::pair<std::int32_t, std::int32_t>> pending{{0, count - 1}};
    while (!pending.empty()) {
        auto [low, high] = pending.back();
        pending.pop_back();
        while (low < high) {
            void* pivot = Positions[static_cast<std::size_t>((low + high) / 2)];
            std::int32_t i = low, j = high;
            do {
                while (i < high && index.CompareRecordPositionsInIndex(Positions[static_cast<std::size_t>(i)], pivot) < 0) ++i;
                while (j > 0 && index.CompareRecordPositionsInIndex(Positions[static_cast<std::size_t>(j)], pivot) > 0) --j;
                if (i <= j) {
                    std::swap(Positions[static_cast<std::size_t>(i)], Positions[static_cast<std::size_t>(j)]);
                    std::swap(RecordIDs[i], RecordIDs[j]);
                    ++i;
                    --j;
                }
            } while (j >= i);
            if (j >= high)
                throw EACRException(11330, ErrorLSortingErrorInTACRRecordIDArray, {j, i, high, low, count});
            if (j - low < high - i) {
                if (low < j) pending.emplace_back(low, j);
                low = i;
            } else {
                if (i < high) pending.emplace_back(i, high);
                high = j;
            }
        }
    }
}
