// What one record search of the table layer carries from its planning into its scan: the
// prepared conditions, the chosen index range (start and optional end condition), the
// cursor's order and position, and where the answer goes. Also the table's answers to the
// scan planning (TACRScanPlanSource): unique indexes, counts and the indexes' estimates.
//
// Invariants: StartNo and EndNo are positions in Conditions or -1; when StartNo is -1 so is
// EndNo. The request refers to (never owns) the conditions, the cursor, the bitmap and the
// found-ID slot; they outlive the scan.
#pragma once

#include <cstdint>

#include "VODBaseEngine.h"

struct TACRScanRequest {
    std::int32_t SessionID = -2;
    TACRScanSearchConditionArray* Conditions = nullptr;
    // The index range: the start condition and the end condition (-1: one-sided or none).
    std::int32_t StartNo = -1;
    std::int32_t EndNo = -1;
    // The cursor's index (-1: storage order), which is the order of the answer.
    std::int32_t CurrentIndexID = -1;
    // The cursor whose record filter applies (null: none). The filter judges the cursor's
    // current record, so the candidate is lent as its current buffer during the call.
    TACRCursor* FilterCursor = nullptr;
    TACRRecordID StartRecordID{-1, 0};
    bool FromBeginning = true;
    bool Forward = true;
    // Where the found record's ID goes (may be null).
    TACRRecordID* FoundRecordID = nullptr;
    // When given, every match is shown in it and the search answers false.
    TACRRecordBitmap* Bitmap = nullptr;
    bool KeepBitmapOrder = false;
    bool AnyRecord = false;
    // Set by the scan: records of the range whose leading key is null must be refused by a
    // test, because the range's open end runs into them (they sort first, last under DESC).
    bool RangeReachesNullKeys = false;
    // Set by the scan with the above: whether the scan meets those null keys before the
    // others (they lie together at the end of the index it starts from).
    bool NullKeysComeFirst = false;
};

// The table's side of choosing a scan range, for one session and one start record.
class TACRTableScanPlanSource : public TACRScanPlanSource {
public:
    TACRTableScanPlanSource(TACRTableData& Table, std::int32_t SessionID, const TACRRecordID& StartRecordID)
        : table_(Table), sessionID_(SessionID), startRecordID_(StartRecordID) {}

    // The definition's unique or primary flag, or an auto-increment first column.
    bool IsIndexUnique(std::int32_t IndexID) override;
    std::int64_t GetRecordCount() override;
    // The record manager's approximate number of the start record.
    std::int64_t GetApproximateRecNo() override;
    // The index's estimate; an index that cannot be opened raises 20058.
    std::int64_t GetApproxRangeRecordCount(std::int64_t Total, const TACRScanSearchCondition& First,
                                           const TACRScanSearchCondition* Second) override;
    // The index's bound order; an index that cannot be opened raises 20059.
    std::int32_t CompareConditions(const TACRScanSearchCondition& A, const TACRScanSearchCondition& B) override;

private:
    TACRTableData& table_;
    std::int32_t sessionID_;
    TACRRecordID startRecordID_;
};
