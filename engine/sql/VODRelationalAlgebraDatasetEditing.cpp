// The default bodies of the editing operations of TACRAODataset. A dataset that the
// data-changing statements never edit need not supply them; reaching one anyway is a
// programming error and raises 11300.
#include "VODConst.h"
#include "VODExcept.h"
#include "VODRelationalAlgebraDataset.h"

namespace {

[[noreturn]] void NotSupported() { throw EACRException(11300, ErrorLNilPointerOccured); }

}  // namespace

vcl::TField* TACRAODataset::FindField(const std::string&) { NotSupported(); }
vcl::TField* TACRAODataset::GetField(std::int32_t) { NotSupported(); }
void TACRAODataset::Edit() { NotSupported(); }
void TACRAODataset::Delete() { NotSupported(); }
bool TACRAODataset::GotoRecordID(const TACRRecordID&) { NotSupported(); }
std::uint8_t* TACRAODataset::GetActiveRecordBuffer() { NotSupported(); }
bool TACRAODataset::IsBeforeUpdateRecordAssigned() { NotSupported(); }
bool TACRAODataset::IsAfterUpdateRecordAssigned() { NotSupported(); }
bool TACRAODataset::IsBeforeDeleteRecordAssigned() { NotSupported(); }
bool TACRAODataset::IsAfterDeleteRecordAssigned() { NotSupported(); }
void TACRAODataset::SetEventSender(vcl::TDataSet*) { NotSupported(); }
void TACRAODataset::UpdateVisibleRecords(const std::vector<std::string>&, const std::vector<TACRVariant*>&) {
    NotSupported();
}
void TACRAODataset::DeleteVisibleRecords() { NotSupported(); }

// Any dataset can insert through Insert and its fields; going past them is an offer.
std::uint8_t* TACRAODataset::InsertThroughCursor(TACRCursor*&) { return nullptr; }
