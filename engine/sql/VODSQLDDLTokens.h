// Token tests and raise helpers shared by the definition and transaction statement parsers
// (VODSQLDDL*.cpp only).
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "VODConst.h"
#include "VODExcept.h"
#include "VODLexer.h"

namespace vodddl {

// A name token (bare, quoted, bracketed or back-quoted word) or a reserved word.
inline bool IsNameOrWord(const TToken& token) {
    switch (token.TokenType) {
        case tktString:
        case tktQuotedString:
        case tktBracketedString:
        case tktBackQuotedString:
        case tktReservedWord:
            return true;
        default:
            return false;
    }
}

// The kinds a column or table of a constraint may be written as.
inline bool IsConstraintName(const TToken& token, bool reservedAllowed) {
    switch (token.TokenType) {
        case tktString:
        case tktBracketedString:
        case tktBackQuotedString:
            return true;
        case tktReservedWord:
            return reservedAllowed;
        default:
            return false;
    }
}

inline bool IsWord(const TToken& token, TReservedWord word) { return IsReservedWord(token, word); }

// `code` with `message` and (token text, line, column).
[[noreturn]] inline void RaiseFound(std::int32_t code, const char* message, const TToken& token) {
    throw EACRException(code, message, {token.Text, token.LineNo, token.ColumnNo});
}

// `code` "Token '%s' expected, but '%s' found ..." with the expected words.
[[noreturn]] inline void RaiseExpected(std::int32_t code, const std::string& expected, const TToken& token) {
    throw EACRException(code, ErrorLTokenExpectedButFoundAt, {expected, token.Text, token.LineNo, token.ColumnNo});
}

// `code` "Unexpected end of SQL command ..." at the position of the last token read.
[[noreturn]] inline void RaiseEnd(std::int32_t code, const TToken& last) {
    throw EACRException(code, ErrorLUnexpectedEndOfSQLCommand, {last.LineNo, last.ColumnNo});
}

// A PASSWORD clause without its quoted text: the token found may be the password written
// without quotes, so the message does not show it.
[[noreturn]] inline void RaiseQuotedPasswordExpected(std::int32_t code, const TToken& token) {
    throw EACRException(code, ErrorGQuotedPasswordExpected, {std::string("*****"), token.LineNo, token.ColumnNo});
}

// The names joined with ";", as the table object takes lists of columns.
inline std::string JoinWithSemicolons(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ";") + name;
    return text;
}

// The message of a failure, for wrapping it (an engine or class-library exception answers
// its Message).
inline std::string MessageOf(const std::exception& e) { return e.what(); }

}  // namespace vodddl
