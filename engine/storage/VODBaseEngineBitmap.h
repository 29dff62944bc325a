// The record bitmap: the records one cursor may see while a filter or a range restricts its
// view. Despite its name it is an ordered list of record IDs, not a set of bits: the list's
// order is the order in which the cursor walks the visible records, and a record's place in
// the list, counted from 1, is its record number in the restricted view.
//
// Invariants. No record ID appears twice (a duplicate is refused while the list is known to
// be sorted; callers that insert at chosen places keep it unique themselves). IsSorted on
// the ID array says that the IDs ascend in the table engine's ID order, which lets lookups
// bisect; once an ID arrives out of order the flag stays cleared until the list is emptied.
// A refused change leaves the list as it was. One bitmap belongs to one cursor: no lock.
#pragma once

#include <cstdint>

#include "Classes.h"
#include "VODBaseEngineIndex.h"
#include "VODTypes.h"

class TACRTableData;

// The record-ID array of a bitmap, whose growth the bitmap tunes before a build.
class TACRBitmapRecordIDArray : public TACRRecordIDArray {
public:
    using TACRRecordIDArray::TACRRecordIDArray;

    // Growth from now on starts at Step and never exceeds MaxStep.
    void SetGrowth(std::int32_t Step, std::int32_t MaxStep) {
        growStep_ = Step;
        shrinkStep_ = Step;
        maxStep_ = MaxStep;
    }
};

class TACRRecordBitmap : public vcl::TObject, public TACRVisibleRecords {
public:
    // An inactive, empty list whose IDs compare in TableData's engine order. A null
    // TableData raises 10425 "Nil pointer occured".
    explicit TACRRecordBitmap(TACRTableData* TableData);

    // Deactivating also empties the list and marks it sorted.
    void SetActive(bool Value);
    // Tunes the array's growth to the table's size before a build: n = record count / 10
    // (1000 when that is not positive); growth step n / 100 but at least 10, maximum step n.
    // A quotient beyond 32 bits raises the class library's range error.
    void PrepareBitmapForActivation();

    std::int64_t GetRecordCount() const { return RecordIDs.ItemCount(); }
    // The ID's 1-based place in the list; -1 when it is not there.
    std::int64_t GetRecNoByRecordID(const TACRRecordID& RecordID) const;
    // The ID at 1-based place RecNo; outside 1..count raises 11326 "Invalid item number -
    // ItemNo = %d, ItemCount = %d" with RecNo - 1 and the count.
    TACRRecordID GetRecordIDByRecNo(std::int64_t RecNo) const;
    bool IsActive() const override { return Active; }
    bool IsRecordVisible(const TACRRecordID& RecordID) const override;

    // Appends RecordID. While the list is sorted, an ID equal to the last one appended
    // raises 11328 and a smaller one clears the sorted flag.
    void ShowRecord(const TACRRecordID& RecordID);
    // Removes RecordID; an absent ID raises 11327 "Record does not exist, ID = %d, %d".
    void HideRecord(const TACRRecordID& RecordID) override;
    // Puts RecordID at the end (AtEnd), at the start (AtStart), or right after
    // AfterRecordID, whose absence raises 11332. The list is no longer taken as sorted.
    void InsertVisibleRecord(const TACRRecordID& RecordID, const TACRRecordID& AfterRecordID, bool AtStart,
                             bool AtEnd);
    // Empties the list and marks it sorted.
    void ClearVisibleRecords();

    // One navigation step inside the list: sets NavigationInfo's result and, on grrOK, its
    // record ID. Inactive: grrError; empty: grrEOF; otherwise from the first position, the
    // last position or the request's record ID as the three steps below say.
    void GetRecord(TACRNavigationInfo& NavigationInfo) const;
    // From before the first record: next gives the first ID, prior grrBOF, current grrError.
    void GetRecordFromFirstPosition(TACRNavigationInfo& NavigationInfo) const;
    // From after the last record: prior gives the last ID, next grrEOF, current grrError.
    void GetRecordFromLastPosition(TACRNavigationInfo& NavigationInfo) const;
    // From the request's record: absent grrError; current that record; next and prior its
    // neighbours, grrEOF after the last and grrBOF before the first.
    void GetRecordFromAnyPosition(TACRNavigationInfo& NavigationInfo) const;

    TACRBitmapRecordIDArray RecordIDs{0, 10, 100};
    TACRTableData* TableData = nullptr;
    bool Active = false;
};
