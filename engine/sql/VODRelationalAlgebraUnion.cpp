// The union and grouping operators (see VODRelationalAlgebraUnion.h). Not built yet: every
// operation raises 11300.
#include "VODRelationalAlgebraUnion.h"

#include "VODConst.h"
#include "VODExcept.h"

namespace {

[[noreturn]] void NotBuilt() { throw EACRException(11300, ErrorLNilPointerOccured); }

}  // namespace

void TACRAODataset::Prior() { NotBuilt(); }

bool TACRAODataset::GotoKeyValues(const std::vector<std::int32_t>&, const std::vector<TACRVariant>&) { NotBuilt(); }

TACRAOUnion::TACRAOUnion(std::unique_ptr<TACRAO> left, std::unique_ptr<TACRAO> right, TACRUnionType unionType,
                         bool, bool, const TACRFields*)
    : TACRAO(std::move(left), std::move(right), "", "", ""), UnionType(unionType) {
    NotBuilt();
}
TACRAOUnion::~TACRAOUnion() = default;
void TACRAOUnion::InternalFirst() { NotBuilt(); }
void TACRAOUnion::InternalNext() { NotBuilt(); }
bool TACRAOUnion::InternalGetEof() { NotBuilt(); }
std::int64_t TACRAOUnion::InternalGetRecordCount() { NotBuilt(); }
void TACRAOUnion::LoadMaterializationData() { NotBuilt(); }
void TACRAOUnion::ShowLeftAO() { NotBuilt(); }
void TACRAOUnion::ShowRightAO() { NotBuilt(); }
TACRAO* TACRAOUnion::SearchAO() { NotBuilt(); }
TACRAO* TACRAOUnion::ScanAO() { NotBuilt(); }
bool TACRAOUnion::CompareRecords() { NotBuilt(); }
void TACRAOUnion::SearchRecord() { NotBuilt(); }
void TACRAOUnion::PairColumns(bool, const TACRFields*) { NotBuilt(); }
TACRAODataset& TACRAOUnion::SearchDataset() { NotBuilt(); }

TACRAOGroupBy::TACRAOGroupBy(std::unique_ptr<TACRAO> child, const TACRFields*)
    : TACRAO(std::move(child), nullptr, "", "", "") {
    NotBuilt();
}
TACRAOGroupBy::~TACRAOGroupBy() = default;
void TACRAOGroupBy::InternalFirst() { NotBuilt(); }
void TACRAOGroupBy::InternalNext() { NotBuilt(); }
bool TACRAOGroupBy::InternalGetEof() { NotBuilt(); }
std::int64_t TACRAOGroupBy::InternalGetRecordCount() { NotBuilt(); }
void TACRAOGroupBy::SetResultFields(TACRFields&, std::int32_t, bool) { NotBuilt(); }
void TACRAOGroupBy::GetFieldValue(TACRVariant&, std::int32_t, bool, bool) { NotBuilt(); }
void TACRAOGroupBy::Init() { NotBuilt(); }
void TACRAOGroupBy::Accumulate(std::int32_t) { NotBuilt(); }
bool TACRAOGroupBy::CompareRecords(bool) { NotBuilt(); }
void TACRAOGroupBy::ScanGroup() { NotBuilt(); }
bool TACRAOGroupBy::IsCountAllShortcut() { NotBuilt(); }
