// The factories of the table and index definition statements and of the transaction
// statements until they are built: each refuses with 11300, so a query using them fails
// clearly instead of doing nothing.
#include "VODConst.h"
#include "VODExcept.h"
#include "VODSQLCommands.h"

namespace {
[[noreturn]] void NotBuilt() { throw EACRException(11300, ErrorGNotImplementedYet); }
}  // namespace

std::unique_ptr<TACRSQLCommand> VODNewCreateTableCommand(TACRLexer&, TACRSQLQueryContext&) { NotBuilt(); }
std::unique_ptr<TACRSQLCommand> VODNewDropTableCommand(TACRLexer&, TACRSQLQueryContext&) { NotBuilt(); }
std::unique_ptr<TACRSQLCommand> VODNewAlterTableCommand(TACRLexer&, TACRSQLQueryContext&) { NotBuilt(); }
std::unique_ptr<TACRSQLCommand> VODNewRenameTableCommand(TACRLexer&, TACRSQLQueryContext&) { NotBuilt(); }
std::unique_ptr<TACRSQLCommand> VODNewCreateIndexCommand(TACRLexer&, TACRSQLQueryContext&) { NotBuilt(); }
std::unique_ptr<TACRSQLCommand> VODNewDropIndexCommand(TACRLexer&, TACRSQLQueryContext&) { NotBuilt(); }
std::unique_ptr<TACRSQLCommand> VODNewStartTransactionCommand(TACRLexer&, TACRSQLQueryContext&) { NotBuilt(); }
std::unique_ptr<TACRSQLCommand> VODNewCommitCommand(TACRLexer&, TACRSQLQueryContext&) { NotBuilt(); }
std::unique_ptr<TACRSQLCommand> VODNewRollbackCommand(TACRLexer&, TACRSQLQueryContext&) { NotBuilt(); }
