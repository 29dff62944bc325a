// The record bitmap's list operations and its navigation. See VODBaseEngineBitmap.h.
#include "VODBaseEngineBitmap.h"

#include <limits>

#include "SysUtils.h"
#include "VODBaseEngine.h"
#include "VODConst.h"
#include "VODExcept.h"

// Holds the visible records as one list of IDs and answers position lookups and navigation steps
// from it. ShowRecord, HideRecord and InsertVisibleRecord change the list, and lookups go through
// FindRecordByID on the same array. Two pieces of state must stay in step with the list: IsSorted,
// and LastRecordID, which matters only while IsSorted is true. GetRecord is the entry for
// navigation: it settles the inactive and empty cases, then passes the request to the step for the
// first, last or given position.
TACRRecordBitmap::TACRRecordBitmap(TACRTableData* TableData) : TableData(TableData) {
    if (TableData == nullptr) throw EACRException(10425, ErrorLNilPointerOccured);
    RecordIDs.ForMemoryTable = TableData->IsMemoryTable;
    RecordIDs.ForTemporaryTable = !TableData->IsMemoryTable && TableData->IsTemporaryTable;
}

void TACRRecordBitmap::SetActive(bool Value) {
    Active = Value;
    if (!Value) ClearVisibleRecords();
}

void TACRRecordBitmap::PrepareBitmapForActivation() {
    // The division truncates, so fewer than 10 records give 0 and fall back to 1000 below. With
    // 50,000 records n is 5000 and the step 50; with 5,000 records n is 500, and n / 100 = 5 is
    // raised to 10.
    const std::int64_t quotient = TableData->InternalGetRecordCount() / 10;
    if (quotient > std::numeric_limits<std::int32_t>::max() || quotient < std::numeric_limits<std::int32_t>::min())
        throw vcl::ERangeError("Range check error");
    std::int32_t n = static_cast<std::int32_t>(quotient);
    if (n <= 0) n = 1000;
    const std::int32_t step = n / 100 < 10 ? 10 : n / 100;
    RecordIDs.SetGrowth(step, n);
}

std::int64_t TACRRecordBitmap::GetRecNoByRecordID(const TACRRecordID& RecordID) const {
    const std::int32_t index = RecordIDs.FindRecordByID(RecordID);
    return index < 0 ? -1 : static_cast<std::int64_t>(index) + 1;
}

TACRRecordID TACRRecordBitmap::GetRecordIDByRecNo(std::int64_t RecNo) const {
    // The range is tested on the 64-bit value, before the cast to a 32-bit index could change it.
    // The error carries the 0-based index, so RecNo 0 is reported as item -1.
    if (RecNo < 1 || RecNo > RecordIDs.ItemCount())
        throw EACRException(11326, ErrorLInvalidItemNumberItemNo,
                            {static_cast<std::int64_t>(RecNo - 1), static_cast<std::int64_t>(RecordIDs.ItemCount())});
    return RecordIDs[static_cast<std::int32_t>(RecNo - 1)];
}

bool TACRRecordBitmap::IsRecordVisible(const TACRRecordID& RecordID) const {
    return RecordIDs.FindRecordByID(RecordID) >= 0;
}

void TACRRecordBitmap::ShowRecord(const TACRRecordID& RecordID) {
    // With no entries LastRecordID may still hold an ID from earlier contents, so it is set here
    // without being compared.
    if (RecordIDs.ItemCount() == 0) {
        RecordIDs.Append(RecordID);
        RecordIDs.LastRecordID = RecordID;
        return;
    }
    int order = 0;
    if (RecordIDs.IsSorted) {
        // The comparison comes before the append, so a refused duplicate leaves the list
        // unchanged.
        order = RecordIDs.CompareRecordID(RecordID, RecordIDs.LastRecordID);
        if (order == 0)
            throw EACRException(11328, ErrorLErrorAddingRecordToRecord,
                                {RecordID.PageNo, static_cast<std::int32_t>(RecordID.PageItemNo)});
    }
    RecordIDs.Append(RecordID);
    if (RecordIDs.IsSorted) {
        // If A < B < C, showing A, C, B clears the flag at B. LastRecordID is then left behind,
        // which is harmless because it is read only while the flag is set.
        if (order < 0)
            RecordIDs.IsSorted = false;
        else
            RecordIDs.LastRecordID = RecordID;
    }
}

void TACRRecordBitmap::HideRecord(const TACRRecordID& RecordID) {
    const std::int32_t index = RecordIDs.FindRecordByID(RecordID);
    if (index < 0)
        throw EACRException(11327, ErrorLRecordDoesNotExistID,
                            {RecordID.PageNo, static_cast<std::int32_t>(RecordID.PageItemNo)});
    RecordIDs.Delete(index);
    // The duplicate test of ShowRecord compares with the last ID appended; once that ID is
    // gone it would refuse showing the same record again, so the test follows the list.
    if (RecordIDs.IsSorted && RecordIDs.ItemCount() > 0)
        RecordIDs.LastRecordID = RecordIDs[RecordIDs.ItemCount() - 1];
}

void TACRRecordBitmap::InsertVisibleRecord(const TACRRecordID& RecordID, const TACRRecordID& AfterRecordID,
                                           bool AtStart, bool AtEnd) {
    // AtEnd wins over AtStart when both are set, and AfterRecordID is looked up only when neither
    // is.
    if (AtEnd) {
        RecordIDs.Append(RecordID);
    } else if (AtStart) {
        RecordIDs.Insert(0, RecordID);
    } else {
        // The lookup precedes any change, so a missing AfterRecordID leaves both the list and
        // IsSorted as they were.
        const std::int32_t index = RecordIDs.FindRecordByID(AfterRecordID);
        if (index < 0)
            throw EACRException(11332, ErrorLRecordDoesNotExistID,
                                {AfterRecordID.PageNo, static_cast<std::int32_t>(AfterRecordID.PageItemNo)});
        RecordIDs.Insert(index + 1, RecordID);
    }
    // Cleared even if the ID happens to land in order, since neither its neighbours nor
    // LastRecordID are checked here.
    RecordIDs.IsSorted = false;
}

void TACRRecordBitmap::ClearVisibleRecords() {
    RecordIDs.SetSize(0);
    // An empty list is trivially in order; setting the flag again turns ShowRecord's comparison
    // with the last ID back on.
    RecordIDs.IsSorted = true;
}

void TACRRecordBitmap::GetRecord(TACRNavigationInfo& NavigationInfo) const {
    if (!Active) {
        NavigationInfo.GetRecordResult = grrError;
    } else if (RecordIDs.ItemCount() == 0) {
        // This test must come before the position steps, which index the first or last entry
        // without checking the count. An empty list answers grrEOF even to a grmPrior request.
        NavigationInfo.GetRecordResult = grrEOF;
    } else if (NavigationInfo.FromFirst) {
        GetRecordFromFirstPosition(NavigationInfo);
    } else if (NavigationInfo.FromLast) {
        GetRecordFromLastPosition(NavigationInfo);
    } else {
        GetRecordFromAnyPosition(NavigationInfo);
    }
}

void TACRRecordBitmap::GetRecordFromFirstPosition(TACRNavigationInfo& NavigationInfo) const {
    switch (NavigationInfo.GetRecordMode) {
        case grmNext:
            NavigationInfo.RecordID = RecordIDs[0];
            NavigationInfo.GetRecordResult = grrOK;
            break;
        case grmPrior:
            NavigationInfo.GetRecordResult = grrBOF;
            break;
        default:
            NavigationInfo.GetRecordResult = grrError;
    }
}

void TACRRecordBitmap::GetRecordFromLastPosition(TACRNavigationInfo& NavigationInfo) const {
    switch (NavigationInfo.GetRecordMode) {
        case grmPrior:
            NavigationInfo.RecordID = RecordIDs[RecordIDs.ItemCount() - 1];
            NavigationInfo.GetRecordResult = grrOK;
            break;
        case grmNext:
            NavigationInfo.GetRecordResult = grrEOF;
            break;
        default:
            NavigationInfo.GetRecordResult = grrError;
    }
}

void TACRRecordBitmap::GetRecordFromAnyPosition(TACRNavigationInfo& NavigationInfo) const {
    // The place is looked up again from the ID on each call, so no index has to survive changes to
    // the list between two steps.
    const std::int32_t index = RecordIDs.FindRecordByID(NavigationInfo.RecordID);
    if (index < 0) {
        NavigationInfo.GetRecordResult = grrError;
        return;
    }
    switch (NavigationInfo.GetRecordMode) {
        case grmCurrent:
            NavigationInfo.GetRecordResult = grrOK;
            break;
        case grmNext:
            // With three entries and index 2, 3 >= 3 gives grrEOF. RecordID is left alone, so a
            // following grmPrior request with the same ID steps to index 1.
            if (index + 1 >= RecordIDs.ItemCount()) {
                NavigationInfo.GetRecordResult = grrEOF;
            } else {
                NavigationInfo.RecordID = RecordIDs[index + 1];
                NavigationInfo.GetRecordResult = grrOK;
            }
            break;
        case grmPrior:
            if (index == 0) {
                NavigationInfo.GetRecordResult = grrBOF;
            } else {
                NavigationInfo.RecordID = RecordIDs[index - 1];
                NavigationInfo.GetRecordResult = grrOK;
            }
            break;
    }
}
