// The join operator (see VODRelationalAlgebraJoin.h). Not built yet: every operation raises
// 11300.
#include "VODRelationalAlgebraJoin.h"

#include "VODConst.h"
#include "VODExcept.h"

namespace {

[[noreturn]] void NotBuilt() { throw EACRException(11300, ErrorLNilPointerOccured); }

}  // namespace

void TACRAODataset::GetIndexDefFields(std::int32_t, std::string&, std::string&, bool&) { NotBuilt(); }

TACRRecordID TACRAODataset::GetRecordID() { NotBuilt(); }

TACRAOJoin::TACRAOJoin(std::unique_ptr<TACRAO> left, std::unique_ptr<TACRAO> right, TACRJoinType joinType,
                       bool natural, const TACRFields*, const TACRFields*)
    : TACRAO(std::move(left), std::move(right), "", "", ""), JoinType(joinType), natural_(natural) {
    NotBuilt();
}

TACRAOJoin::~TACRAOJoin() = default;

void TACRAOJoin::InternalFirst() { NotBuilt(); }
void TACRAOJoin::InternalNext() { NotBuilt(); }
bool TACRAOJoin::InternalGetEof() { NotBuilt(); }
std::int64_t TACRAOJoin::InternalGetRecordCount() { NotBuilt(); }
void TACRAOJoin::SetResultFields(TACRFields&, std::int32_t, bool) { NotBuilt(); }
void TACRAOJoin::FixResultFieldNames() { NotBuilt(); }
void TACRAOJoin::ApplyJoinCondition(TACRSQLExpression&) { NotBuilt(); }
TACRFilterJoinKind TACRAOJoin::JoinKind() { NotBuilt(); }
bool TACRAOJoin::IsIndexExists(TACRAODataset&, const std::vector<std::string>&) { NotBuilt(); }
TACRCompareResult TACRAOJoin::CompareRecords() { NotBuilt(); }
void TACRAOJoin::ClearFilter() {}
void TACRAOJoin::ChooseScanTable() { NotBuilt(); }
void TACRAOJoin::BuildFilterExpression() { NotBuilt(); }
bool TACRAOJoin::PrepareFilterForCurrentRecord() { NotBuilt(); }
bool TACRAOJoin::ApplyFilterAndCheckIfRecordsFound() { NotBuilt(); }
bool TACRAOJoin::SkipToMatchingLookupRecord() { NotBuilt(); }
void TACRAOJoin::Init2() { NotBuilt(); }
void TACRAOJoin::SetLookupNull(bool) { NotBuilt(); }
void TACRAOJoin::SetScanNull(bool) { NotBuilt(); }
void TACRAOJoin::StoreCurrentRecordID() { NotBuilt(); }
void TACRAOJoin::SwitchToScanningRest() { NotBuilt(); }
bool TACRAOJoin::IsUnmatchedLookupRecord() { NotBuilt(); }
