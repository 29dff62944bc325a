// The table management operations of the table component, not yet supplied: every operation
// here raises EACRException "Error - operation is not supported" so that the table links.
// Their real bodies replace this file.
#include "VODConst.h"
#include "VODExcept.h"
#include "VODMainTable.h"

namespace {
// Marked noreturn so that the operations below declared to give back a bool or a std::string may
// end in this call without a return statement; if it could return, control would run off their
// end, which is undefined behaviour. The code 11394 is the same for each operation, so it does not
// tell which one was called.
[[noreturn]] void NotYetSupplied() { throw EACRException(11394, ErrorLErrorOperationIsNotSupported); }
}  // namespace

void TACRTable::CreateTable() { NotYetSupplied(); }
// The rebuild helper Drop calls this with true and swallows whatever it raises, so the error shows
// only to callers that do not catch it that way.
void TACRTable::DeleteTable(bool) { NotYetSupplied(); }
void TACRTable::EmptyTable() { NotYetSupplied(); }
void TACRTable::RenameTable(const std::string&) { NotYetSupplied(); }
void TACRTable::RenameField(const std::string&, const std::string&) { NotYetSupplied(); }
void TACRTable::AddIndex(const std::string&, const std::string&, vcl::TIndexOptions, const std::string&,
                         const std::string&) {
    NotYetSupplied();
}
void TACRTable::DeleteIndex(const std::string&) { NotYetSupplied(); }
void TACRTable::DeleteAllIndexes() { NotYetSupplied(); }
// Raised before the definition is read, so the key passed in stays as it was.
void TACRTable::AddForeignKey(const TACRForeignKeyDef&) { NotYetSupplied(); }
void TACRTable::DeleteConstraint(const std::string&, bool) { NotYetSupplied(); }
// The failure arrives as an exception, not as false, and the log string is left as the caller
// passed it; testing the result or the log alone does not notice it.
bool TACRTable::RestructureTable(std::string&) { NotYetSupplied(); }
bool TACRTable::RestructureTable() { NotYetSupplied(); }
bool TACRTable::RepairTable(std::string&, bool, TACRDatabase*) { NotYetSupplied(); }
bool TACRTable::RepairTable(bool) { NotYetSupplied(); }
bool TACRTable::ImportTable(vcl::TDataSet*, std::string&) { NotYetSupplied(); }
bool TACRTable::ImportTable(vcl::TDataSet*) { NotYetSupplied(); }
bool TACRTable::ExportTable(vcl::TDataSet*, const std::function<void()>&, std::string&) { NotYetSupplied(); }
bool TACRTable::ExportTable(vcl::TDataSet*, const std::function<void()>&) { NotYetSupplied(); }
// Nothing is read before the raise, so the stream keeps its position.
void TACRTable::LoadTableFromStream(vcl::TStream&) { NotYetSupplied(); }
void TACRTable::LoadTableFromFile(const std::string&) { NotYetSupplied(); }
void TACRTable::SaveTableToStream(vcl::TStream&, TCompressionAlgorithm, std::uint8_t, std::int32_t) {
    NotYetSupplied();
}
void TACRTable::SaveTableToFile(const std::string&, TCompressionAlgorithm, std::uint8_t, std::int32_t) {
    NotYetSupplied();
}
void TACRTable::LoadAllTablesFromStream(vcl::TStream&) { NotYetSupplied(); }
void TACRTable::LoadAllTablesFromFile(const std::string&) { NotYetSupplied(); }
void TACRTable::SaveTablesToStream(vcl::TStrings*, vcl::TStream&, TCompressionAlgorithm, std::uint8_t,
                                   std::int32_t) {
    NotYetSupplied();
}
void TACRTable::SaveTablesToFile(vcl::TStrings*, const std::string&, TCompressionAlgorithm, std::uint8_t,
                                 std::int32_t) {
    NotYetSupplied();
}
void TACRTable::SaveAllTablesToStream(vcl::TStream&, TCompressionAlgorithm, std::uint8_t, std::int32_t) {
    NotYetSupplied();
}
void TACRTable::SaveAllTablesToFile(const std::string&, TCompressionAlgorithm, std::uint8_t, std::int32_t) {
    NotYetSupplied();
}
// No text is built for any combination of the seven flags.
std::string TACRTable::ExportTableToSQL(bool, bool, bool, bool, bool, bool, bool) { NotYetSupplied(); }
bool TACRTable::InternalRepairOrRestructureTable(bool, std::string&, TACRDatabase*, TACRForeignKeyDefs*) {
    NotYetSupplied();
}
