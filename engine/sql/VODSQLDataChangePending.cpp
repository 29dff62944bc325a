// The factories of INSERT, UPDATE and DELETE until their statements are built: each refuses
// with 11300, so a query using them fails clearly instead of doing nothing.
#include "VODConst.h"
#include "VODExcept.h"
#include "VODSQLCommands.h"

std::unique_ptr<TACRSQLCommand> VODNewInsertCommand(TACRLexer&, TACRSQLQueryContext&) {
    throw EACRException(11300, ErrorGNotImplementedYet);
}

std::unique_ptr<TACRSQLCommand> VODNewUpdateCommand(TACRLexer&, TACRSQLQueryContext&) {
    throw EACRException(11300, ErrorGNotImplementedYet);
}

std::unique_ptr<TACRSQLCommand> VODNewDeleteCommand(TACRLexer&, TACRSQLQueryContext&) {
    throw EACRException(11300, ErrorGNotImplementedYet);
}
