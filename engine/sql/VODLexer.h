// The SQL lexer and the named query parameters.
//
// TACRLexer cuts an SQL text into commands (separated by ";") and each command into tokens;
// the statement and expression parsers walk the tokens of the current command through the
// lexer's cursor (GetCurrentToken, GetNextToken, LookNextToken, SetCurrentTokenNo). A ':'
// parameter is resolved against the lexer's parameter list while it is read, and its token
// carries a copy of the value, owned by the lexer until it moves to the next command.
// A command that holds no token (";;", or only comments) is skipped; GetNextCommand is
// false only at the end of the text. Tokens carry their true line and column in the text,
// and every lexer error reports them.
//
// TACRSQLParams is the ordered, owning list of TACRSQLParam values (a typed value with a
// name). Its stream form is: int32 count, then per parameter an int32 name length, the
// name bytes and the typed value's own stream form. Reading trusts nothing: every count
// and length is checked against the bytes left before anything is allocated.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Classes.h"
#include "VODConst.h"
#include "VODVariant.h"

// Token kinds, in this order.
enum TTokenType : std::uint8_t {
    tktNone,
    tktString,             // a bare word, operator or sign
    tktQuotedString,       // text in single or double quotes
    tktBracketedString,    // text in [ ]
    tktInt,
    tktFloat,
    tktReservedWord,
    tktParameter,
    tktLeftParenthesis,
    tktRightParenthesis,
    tktComma,
    tktDot,
    tktBackQuotedString,   // text in back-quotes
};

// Display names of the token kinds, "tktNone" to "tktBackQuotedString".
extern const std::array<std::string_view, 13> EACRTokenType;

// One token, copied by value; ParamValue belongs to the lexer.
struct TToken {
    TTokenType TokenType = tktNone;
    bool IsParameter = false;          // the token began with ':'
    TReservedWord ReservedWord = rwNone;
    // Names and strings without their quotes, numbers as written (hexadecimal ones as
    // decimal digits), parameters without the ':'.
    std::string Text;
    TACRVariant* ParamValue = nullptr;  // a tktParameter's value when the lexer has a list
    std::int32_t LineNo = 0;            // 1-based line of the token's first character
    std::int32_t ColumnNo = 0;          // 1-based column of the token's first character
    std::int32_t Offset = -1;           // 0-based position of its first character in the text
};

// The tokens of the current command and the parsers' cursor in them.
struct TSQLCommand {
    std::vector<TToken> Tokens;
    std::int32_t TokenCount = 0;
    std::int32_t CurrentTokenNo = 0;
};

// One named query parameter value.
class TACRSQLParam : public TACRVariant {
public:
    TACRSQLParam() = default;
    // Sets Name and NameCRC (GetTableNameCRC of the upper-cased name).
    void SetName(const std::string& name);
    // As the typed value's Assign; a TACRSQLParam source also gives its name.
    void Assign(const TACRVariant& source, bool copy) override;
    // One entry of the parameter stream (name length, name, value). Reading checks the
    // name length against the bytes left (11190) and recomputes NameCRC.
    void LoadFromStream(vcl::TStream& stream) override;
    void SaveToStream(vcl::TStream& stream) const override;

    std::string Name;
    std::uint32_t NameCRC = 0;
};

// The query parameters of one statement, owning their values.
class TACRSQLParams : public vcl::TObject {
public:
    TACRSQLParams() = default;
    ~TACRSQLParams() override;
    TACRSQLParams(const TACRSQLParams&) = delete;
    TACRSQLParams& operator=(const TACRSQLParams&) = delete;

    // The number of parameters.
    virtual std::int32_t GetCount() const;
    // 0 for an empty list; otherwise the engine CRC-32 from VOD_RECORD_HASH_BASE over the
    // parameters' binary hashes (4 bytes each, in order), as int32 bits. The query
    // processor compares it between openings.
    virtual std::int32_t GetHashValue() const;
    // Replaces `key` with the parameters' types, null markers and the bytes their hashes
    // read, in order: two lists hold the same values exactly when their keys are equal.
    void GetValuesKey(std::string& key) const;

    // The parameter at i (0 <= i < GetCount, else vcl::EListError); owned by the list.
    // Inline: a prepared statement reads each of its parameters several times per execution.
    TACRSQLParam* GetValue(std::int32_t i) const {
        if (i < 0 || static_cast<std::size_t>(i) >= items_.size()) RaiseIndexOutOfBounds(i);
        return items_[static_cast<std::size_t>(i)].get();
    }
    // Frees the parameter at i and stores `param` (taken over) in its place.
    void SetValue(std::int32_t i, TACRSQLParam* param);
    // Appends a new null parameter of type bftUnknown and returns it.
    TACRSQLParam* AddCreated();
    // Clear, then a copy (data and name) of each parameter of `other`, in order.
    void Assign(const TACRSQLParams& other);
    void Clear();
    // The first parameter whose name equals `name` ignoring case, or null.
    TACRSQLParam* GetParamByName(const std::string& name) const;
    // Index of the first parameter with this NameCRC, or -1.
    std::int32_t FindByNameCRC(std::uint32_t crc) const;
    // The stream form (see the file comment). Reading replaces the list; a count beyond
    // what the bytes left can hold raises 11188, and any failure leaves the list empty.
    // Writing raises 11189 (count), 11192 (name length), 11193 (name).
    void LoadFromStream(vcl::TStream& stream);
    void SaveToStream(vcl::TStream& stream) const;

private:
    [[noreturn]] static void RaiseIndexOutOfBounds(std::int32_t i);

    std::vector<std::unique_ptr<TACRSQLParam>> items_;
};

class TACRLexer : public vcl::TObject {
public:
    // A lexer over `sqlText`; `params` (borrowed, may be null) resolves ':' parameters.
    TACRLexer(const std::string& sqlText, const TACRSQLParams* params);
    ~TACRLexer() override;
    TACRLexer(const TACRLexer&) = delete;
    TACRLexer& operator=(const TACRLexer&) = delete;

    // Frees the current command's parameter values, then reads the next command that holds
    // at least one token (empty commands are skipped) and puts the cursor on its first
    // token. False at the end of the text. A lexing error (30059-30062, 30358) raises and
    // leaves the lexer unusable.
    bool GetNextCommand();
    // The token at the cursor; past the end a tktNone token and false.
    bool GetCurrentToken(TToken& token) const;
    // The token after the cursor, without moving; past the end tktNone and false.
    bool LookNextToken(TToken& token) const;
    // LookNextToken, then the cursor moves one on in every case.
    bool GetNextToken(TToken& token);
    std::int32_t GetCurrentTokenNo() const { return Command.CurrentTokenNo; }
    // Moves the cursor to n, then GetCurrentToken.
    bool SetCurrentTokenNo(std::int32_t n, TToken& token);
    // Frees and clears the parameter values of the current command's tokens.
    void FreeCurrentCommand();

    std::string SQLText;
    const TACRSQLParams* Params;
    std::int32_t TextLength;
    std::int32_t Position = 0;      // where the next command begins
    std::int32_t CommandIndex = -1;
    std::int32_t CommandNo = 0;
    TSQLCommand Command;

private:
    // Reads one command from Position; whether it held a token.
    bool ReadCommand();

    // The true position of the next character to read, kept across commands.
    std::int32_t line_ = 1;
    std::int32_t column_ = 1;
};

// The token is a reserved word, and `word` (rwNone: any word).
bool IsReservedWord(const TToken& token, TReservedWord word);
// Hexadecimal digits to a number: '1'-'9' 1-9, 'A'-'F'/'a'-'f' 10-15, anything else 0;
// the sum wraps at 64 bits. An empty text is 0.
std::int64_t StrToHexValue(const std::string& text);
// The text with every '?' placeholder replaced by ":VOD_MS_Param<n>" (n from 0 over the
// whole text), rebuilt from its tokens (one blank after each token, "; " after each
// command). A text without a '?' placeholder comes back unchanged. Lexing errors raise.
std::string GetFixedParamsInQuery(const std::string& text);
