// Filtering, searching and editing of the engine dataset, not yet supplied: every operation
// here raises EACRException "Error - operation is not supported" so that the dataset links.
// Its real bodies replace this file.
#include "VODConst.h"
#include "VODExcept.h"
#include "VODMainDataSet.h"

namespace {
// Raises error 11394 from each member defined below, whatever its arguments or the dataset's
// state. All of them go through this one helper, so code and message are the same everywhere, and
// nothing is stored or changed before the exception leaves. [[noreturn]] is what lets the members
// that return bool, std::string or vcl::Variant do without a return statement. If the helper could
// return, those bodies would run off their end, which is undefined behaviour. A member function
// may have just one definition in the program, so a body added elsewhere needs its line here
// removed.
[[noreturn]] void NotYetSupplied() { throw EACRException(11394, ErrorLErrorOperationIsNotSupported); }
}  // namespace

// The setters raise before the base class sees the value, so the property keeps its previous
// setting.
void TACRDataSet::SetFiltered(bool) { NotYetSupplied(); }
void TACRDataSet::SetFilterText(const std::string&) { NotYetSupplied(); }
void TACRDataSet::SetFilterOptions(vcl::TFilterOptions) { NotYetSupplied(); }
void TACRDataSet::SetOnFilterRecord(const vcl::TFilterRecordEvent&) { NotYetSupplied(); }
void TACRDataSet::SetFilterData(const std::string&, vcl::TFilterOptions) { NotYetSupplied(); }
bool TACRDataSet::InternalFilterRecord(char*) { NotYetSupplied(); }
bool TACRDataSet::Locate(const std::string&, const vcl::Variant&, vcl::TLocateOptions) { NotYetSupplied(); }
vcl::Variant TACRDataSet::Lookup(const std::string&, const vcl::Variant&, const std::string&) { NotYetSupplied(); }
bool TACRDataSet::LocateRecord(const std::string&, const vcl::Variant&, vcl::TLocateOptions) { NotYetSupplied(); }
bool TACRDataSet::FindRecord(bool, bool) { NotYetSupplied(); }

void TACRDataSet::SaveValues(TACRArrayOfTACRVariant&) { NotYetSupplied(); }
// These queries raise as well instead of answering false, so a caller cannot use them to find out
// whether a handler is present.
bool TACRDataSet::IsBeforeInsertRecordAssigned() const { NotYetSupplied(); }
bool TACRDataSet::IsAfterInsertRecordAssigned() const { NotYetSupplied(); }
bool TACRDataSet::IsBeforeUpdateRecordAssigned() const { NotYetSupplied(); }
bool TACRDataSet::IsAfterUpdateRecordAssigned() const { NotYetSupplied(); }
bool TACRDataSet::IsBeforeDeleteRecordAssigned() const { NotYetSupplied(); }
bool TACRDataSet::IsAfterDeleteRecordAssigned() const { NotYetSupplied(); }
bool TACRDataSet::IsBeforeExecuteSQLAssigned() const { NotYetSupplied(); }
bool TACRDataSet::IsAfterExecuteSQLAssigned() const { NotYetSupplied(); }
bool TACRDataSet::DoBeforeInsertRecord() { NotYetSupplied(); }
void TACRDataSet::DoAfterInsertRecord() { NotYetSupplied(); }
bool TACRDataSet::DoBeforeUpdateRecord() { NotYetSupplied(); }
void TACRDataSet::DoAfterUpdateRecord() { NotYetSupplied(); }
bool TACRDataSet::DoBeforeDeleteRecord() { NotYetSupplied(); }
void TACRDataSet::DoAfterDeleteRecord() { NotYetSupplied(); }
std::string TACRDataSet::GetEventTableName() const { NotYetSupplied(); }

void TACRDataSet::InternalInsert() { NotYetSupplied(); }
void TACRDataSet::InternalEdit() { NotYetSupplied(); }
void TACRDataSet::InternalCancel() { NotYetSupplied(); }
void TACRDataSet::InternalPost() { NotYetSupplied(); }
void TACRDataSet::InternalAddRecord(char*, bool) { NotYetSupplied(); }
void TACRDataSet::InternalDelete() { NotYetSupplied(); }

void TACRDataSet::DeleteVisibleRecords() { NotYetSupplied(); }
void TACRDataSet::UpdateVisibleRecords(vcl::TStrings&, const std::vector<TACRVariant*>&) { NotYetSupplied(); }
