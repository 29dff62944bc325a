// The SQL lexer, the query parameter list and the '?' placeholder rewrite.
//
// The lexer reads one command at a time, character by character, with at most one token
// open. A token is finished by white space, by a character that breaks it (operators,
// parentheses, commas, a '.' after a word) or by a comment; numbers decide between integer
// and float only when finished. The line and column of every character are counted over
// the whole text, so a token's position is where it stands in the text.
#include "VODLexer.h"

#include <cstring>

#include "Collation.h"
#include "SysUtils.h"
#include "VODCompressionStreams.h"
#include "VODConverts.h"
#include "VODDecUtil.h"
#include "VODExcept.h"

// Cuts SQL text into typed tokens for a parser that walks them by index and may step back.
// GetNextCommand lets a CommandReader fill Command up to the next ";" or the end of the text, and
// the token methods then only move or read CurrentTokenNo. A named parameter gets its value from
// the TACRSQLParams list while its token is being finished, so that list has to be filled before
// reading. The list also saves, loads and hashes itself, and GetFixedParamsInQuery uses the lexer
// to write a query anew with named parameters.
const std::array<std::string_view, 13> EACRTokenType = {
    "tktNone",     "tktString",           "tktQuotedString",      "tktBracketedString", "tktInt",
    "tktFloat",    "tktReservedWord",     "tktParameter",         "tktLeftParenthesis", "tktRightParenthesis",
    "tktComma",    "tktDot",              "tktBackQuotedString"};

namespace {

// Changes ASCII letters only, so the bytes of multi-byte characters pass through untouched.
std::string UpperAscii(const std::string& s) {
    std::string r = s;
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWhite(char c) { return c == '\t' || c == '\r' || c == '\n' || c == ' '; }
bool IsHexLetter(char c) { return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The position in ACRSQLReservedWords is the enumerator's value, so the table and TReservedWord
// must keep the same order.
TReservedWord FindReservedWord(const std::string& text) {
    const std::string upper = UpperAscii(text);
    for (std::size_t i = 0; i < ACRSQLReservedWords.size(); ++i)
        if (ACRSQLReservedWords[i] == upper) return static_cast<TReservedWord>(i);
    return rwNone;
}

// Raises `code` with the stream read message when `count` bytes cannot be left in `stream`.
void CheckBytesLeft(vcl::TStream& stream, std::int64_t count, std::int32_t code) {
    // Comparing with size - position avoids the overflow that position + count could cause. A
    // negative count is refused too.
    const std::int64_t position = stream.Position(), size = stream.Size();
    if (count < 0 || count > size - position)
        throw EACRException(code, ErrorLCannotReadFromStreamPosition,
                            {static_cast<long long>(position), static_cast<long long>(size),
                             static_cast<long long>(count), 0});
}

// The reading state of one command.
struct CommandReader {
    TACRLexer& lexer;
    // line and column refer to the lexer's own counters, so they carry on into the next command;
    // pos is a copy that Run hands back.
    std::int32_t& line;
    std::int32_t& column;
    const std::string& text;
    std::int32_t pos;

    bool open = false;           // a token is open
    bool hexadecimal = false;    // the open token is a hexadecimal number
    bool stringOpen = false;     // a quoted string ran to the end of the text
    bool started = false;        // the command holds a token
    // The last character read, which lets Breaks tell an exponent sign from an operator.
    char previous = ' ';
    // Left minus right parentheses so far; the positions below are those of the latest of each,
    // kept for the error messages.
    std::int32_t depth = 0;
    std::int32_t leftLine = 0, leftColumn = 0, rightLine = 0, rightColumn = 0;
    std::int32_t stringLine = 0, stringColumn = 0;

    // Past the end this answers a blank, so looking ahead there never completes an operator or a
    // comment mark.
    char At(std::int32_t i) const { return i < static_cast<std::int32_t>(text.size()) ? text[i] : ' '; }
    char Next() const { return pos + 1 < static_cast<std::int32_t>(text.size()) ? text[pos + 1] : ' '; }
    // Needs at least one token. The reference dies when another token is added, because the vector
    // may move.
    TToken& Current() { return lexer.Command.Tokens[lexer.Command.TokenCount - 1]; }

    // Moves the true position over character c.
    void Step(char c) {
        // A line feed starts the next line at column 1 and a carriage return counts for nothing,
        // so "\r\n" is one line end.
        if (c == '\n') {
            ++line;
            column = 1;
        } else if (c != '\r') {
            ++column;
        }
    }

    // Tells whether c ends the open token and begins a new one. The characters of the first test
    // do so even when no token is open.
    bool Breaks(char c) const {
        // strchr also finds the terminating zero of its list, so a zero character must be ruled
        // out first.
        if (c != '\0' && std::strchr("><=(),/*:|", c)) return true;
        if (!open) return false;
        const TTokenType type = lexer.Command.Tokens[lexer.Command.TokenCount - 1].TokenType;
        // After an integer the dot belongs to the number, as in "1.5"; after a word it stands
        // alone, so "T.F" gives three tokens.
        if (c == '.' && type != tktInt) return true;
        // White space after a dot only ends it ("D. FROM" is a word, a dot and a word).
        if (type == tktDot && !IsDigit(c) && !IsWhite(c)) return true;
        if (type == tktString && (c == '+' || c == '-')) return true;
        // An exponent sign continues a decimal number only ("1e+5"); a hexadecimal number
        // has no exponent, so "$FE-1" is a subtraction.
        if (type == tktInt && (c == '+' || c == '-') && (hexadecimal || (previous != 'e' && previous != 'E')))
            return true;
        return false;
    }

    // Settles the final type of the open token. Calling it with none open does nothing, so callers
    // need not check.
    void Finish() {
        if (!open) return;
        open = false;
        TToken& t = Current();
        if (t.TokenType == tktInt) {
            // Hexadecimal goes first, since the E in "FE" would otherwise make it a float. The
            // text becomes decimal: "FF" turns into "255".
            if (hexadecimal) {
                t.Text = std::to_string(StrToHexValue(t.Text));
            } else if (t.Text.find('.') != std::string::npos || UpperAscii(t.Text).find('E') != std::string::npos) {
                t.TokenType = tktFloat;
            }
        }
        hexadecimal = false;
        // Drops the leading colon and changes the type, which also keeps a parameter named like a
        // reserved word out of the lookup below. A bracketed parameter is not converted here and
        // keeps its colon, which GetFixedParamsInQuery relies on.
        if (t.IsParameter &&
            (t.TokenType == tktString || t.TokenType == tktQuotedString || t.TokenType == tktBackQuotedString)) {
            t.Text.erase(0, 1);
            t.TokenType = tktParameter;
            if (lexer.Params) {
                const TACRSQLParam* param = lexer.Params->GetParamByName(t.Text);
                if (!param) throw EACRException(30358, ErrorGValueForParameterNotFound, {t.Text});
                // The unique_ptr frees the copy if Assign raises; after release the token owns it
                // until FreeCurrentCommand.
                auto value = std::make_unique<TACRVariant>();
                value->Assign(*param, true);
                t.ParamValue = value.release();
            }
        }
        // Quoted words have another type by now, so "SELECT" in quotes stays a name or a string.
        if (t.TokenType == tktString) {
            const TReservedWord word = FindReservedWord(t.Text);
            if (word != rwNone) {
                t.TokenType = tktReservedWord;
                t.ReservedWord = word;
            }
        }
    }

    // Reads the quoted text after the opening character at pos up to its closing one; pos
    // stays on the closing character (or past the end when there is none).
    void ReadString(char closing) {
        TToken& t = Current();
        // Stays set when the text ends before the closing character, which EndCommand then reports
        // at the position of the opening one.
        stringOpen = true;
        stringLine = line;
        stringColumn = column;
        Step(text[pos]);
        ++pos;
        while (pos < static_cast<std::int32_t>(text.size())) {
            const char c = text[pos];
            if (c == closing) {
                // A doubled closing character stands for itself: 'it''s' gives it's, and inside
                // brackets "]]" gives "]".
                if (Next() == closing) {
                    t.Text += closing;
                    column += 2;
                    pos += 2;
                    continue;
                }
                stringOpen = false;
                return;
            }
            t.Text += c;
            Step(c);
            ++pos;
        }
    }

    // Opens a token at character c (text[pos]); may move pos over characters that belong
    // to the token.
    void ReadToken(char c) {
        TSQLCommand& command = lexer.Command;
        // The old tokens go only when the first new one appears. ReadCommand returns the same
        // flag, so a command of blanks and comments counts as empty.
        if (!started) {
            lexer.FreeCurrentCommand();
            command.Tokens.clear();
            command.TokenCount = 0;
            started = true;
        }
        TToken token;
        token.Text = std::string(1, c);
        token.LineNo = line;
        token.ColumnNo = column;
        token.Offset = pos;
        command.Tokens.push_back(token);
        command.TokenCount = static_cast<std::int32_t>(command.Tokens.size());
        open = true;
        hexadecimal = false;
        TToken& t = Current();
        // The colon and the character after it form one token whose position is the colon's. A
        // colon that ends the text remains an ordinary string token.
        if (c == ':') {
            if (pos + 1 < static_cast<std::int32_t>(text.size())) {
                t.IsParameter = true;
                Step(c);
                ++pos;
                c = text[pos];
                t.Text = std::string(1, ':') + c;
            }
        }
        switch (c) {
            case '\'':
            case '"':
            case '`':
            case '[': {
                t.TokenType = c == '`' ? tktBackQuotedString : (c == '[' ? tktBracketedString : tktQuotedString);
                t.Text = t.IsParameter ? ":" : "";
                ReadString(c == '[' ? ']' : c);
                Finish();
                return;
            }
            // The "$" is left out of the text, so that Finish finds digits only.
            case '$':
                t.TokenType = tktInt;
                t.Text.clear();
                hexadecimal = true;
                return;
            case '!':
                t.TokenType = tktString;
                if (Next() == '=') {
                    t.Text = "!=";
                    ++pos;
                    ++column;
                }
                Finish();
                return;
            case '~':
                t.TokenType = tktString;
                Finish();
                return;
            case '(':
                t.TokenType = tktLeftParenthesis;
                ++depth;
                leftLine = line;
                leftColumn = column;
                Finish();
                return;
            case ')':
                t.TokenType = tktRightParenthesis;
                --depth;
                rightLine = line;
                rightColumn = column;
                Finish();
                return;
            case '.': t.TokenType = tktDot; return;
            case ',':
                t.TokenType = tktComma;
                Finish();
                return;
            default: t.TokenType = IsDigit(c) ? tktInt : tktString; break;
        }
        // Operators are finished at once, so "=-1" gives "=", "-" and "1".
        if (c != '\0' && std::strchr("-+*/=", c)) {
            Finish();
        } else if (c == '|') {
            if (Next() == '|') {
                t.Text += '|';
                ++pos;
                ++column;
            }
            Finish();
        } else if (c == '<') {
            // Takes the second character of "<=" or "<>" here; pos then rests on it and Run steps
            // over it.
            if (Next() == '=' || Next() == '>') {
                t.Text += Next();
                ++pos;
                ++column;
            }
            Finish();
        } else if (c == '>') {
            if (Next() == '=') {
                t.Text += '=';
                ++pos;
                ++column;
            }
            Finish();
        }
    }

    // Finishes the last token, then checks the whole command. Parentheses are tested first, so an
    // unclosed string inside an open parenthesis is reported as the missing parenthesis.
    void EndCommand() {
        Finish();
        if (depth > 0) throw EACRException(30059, ErrorLMissingSymbolAtLineColumn, {leftLine, leftColumn});
        if (depth < 0) throw EACRException(30060, ErrorGUnexpectedSymbolFoundAt, {rightLine, rightColumn});
        if (stringOpen) throw EACRException(30061, ErrorGUnterminatedStringAtLine, {stringLine, stringColumn});
    }

    // Reads from pos to the end of the command; returns the position after it.
    std::int32_t Run() {
        const auto length = static_cast<std::int32_t>(text.size());
        while (pos < length) {
            char c = text[pos];
            // A ";" inside quotes never gets here, because ReadString has already consumed the
            // quoted text.
            if (c == ';') {
                EndCommand();
                Step(c);
                return pos + 1;
            }
            if (c == '-' && Next() == '-') {
                // A comment ends an open token: "a-- note\nb" is two words.
                Finish();
                while (pos < length && text[pos] != '\n') {
                    Step(text[pos]);
                    ++pos;
                }
                if (pos < length) {
                    Step(text[pos]);
                    ++pos;
                }
                previous = ' ';
                continue;
            }
            if (c == '/' && Next() == '*') {
                Finish();
                pos += 2;
                column += 2;
                while (pos < length) {
                    if (text[pos] == '*' && At(pos + 1) == '/') {
                        pos += 2;
                        column += 2;
                        break;
                    }
                    Step(text[pos]);
                    ++pos;
                }
                previous = ' ';
                continue;
            }
            const bool white = IsWhite(c);
            const bool breaks = Breaks(c);
            const bool starts = breaks || (!open && !white);
            // Has to come before ReadToken, which adds a token and so changes what Current()
            // refers to.
            if (open && (white || breaks)) Finish();
            if (starts) {
                ReadToken(c);
                // ReadToken may have moved pos, so c is read again for the position, the pair test
                // and previous.
                c = pos < length ? text[pos] : ' ';
            } else if (open && !white) {
                TToken& t = Current();
                // Hexadecimal letters are let through because the "e" of an exponent is one of
                // them; "12G" raises 30062.
                if (t.TokenType == tktInt && !IsDigit(c) && c != '.') {
                    if (!IsHexLetter(c) && c != '+' && c != '-' && c != 'x')
                        throw EACRException(30062, ErrorGInvalidNumericSymbolAt, {std::string(1, c), line, column});
                }
                // A digit right after a dot makes it a number: ".5" becomes an integer token first
                // and a float in Finish.
                if (t.TokenType == tktDot && IsDigit(c)) {
                    t.TokenType = tktInt;
                    t.Text += c;
                } else if (c == 'x' && t.TokenType == tktInt) {
                    // Drops the digits read so far and starts over in hexadecimal: "0x1F" keeps
                    // "1F", which Finish turns into "31".
                    t.Text.clear();
                    hexadecimal = true;
                } else {
                    t.Text += c;
                }
            }
            // "<<", ">>", "&&" and "==" are one token each.
            if (starts && c != '\0' && std::strchr("<>&|=", c) && Next() == c && Current().Text == std::string(1, c)) {
                Current().Text += c;
                ++pos;
                ++column;
            }
            Step(c);
            if (white && open) Finish();
            previous = c;
            ++pos;
        }
        EndCommand();
        return pos;
    }
};

}  // namespace

// ---- Parameters ----

void TACRSQLParam::SetName(const std::string& name) {
    Name = name;
    NameCRC = GetTableNameCRC(name, true);
}

void TACRSQLParam::Assign(const TACRVariant& source, bool copy) {
    TACRVariant::Assign(source, copy);
    // A plain variant carries no name, so the parameter keeps its own.
    if (const auto* param = dynamic_cast<const TACRSQLParam*>(&source)) SetName(param->Name);
}

void TACRSQLParam::LoadFromStream(vcl::TStream& stream) {
    std::int32_t length = 0;
    LoadDataFromStream(&length, 4, stream, 11190);
    // The length comes from the stream and is checked before memory is reserved for it.
    CheckBytesLeft(stream, length, 11190);
    std::string name(static_cast<std::size_t>(length), '\0');
    if (length > 0) LoadDataFromStream(name.data(), length, stream, 11191);
    SetName(name);
    TACRVariant::LoadFromStream(stream);
}

// Writes the name length, the name and the value, in the order LoadFromStream reads them; change
// both together.
void TACRSQLParam::SaveToStream(vcl::TStream& stream) const {
    const auto length = static_cast<std::int32_t>(Name.size());
    SaveDataToStream(&length, 4, stream, 11192);
    if (length > 0) SaveDataToStream(Name.data(), length, stream, 11193);
    TACRVariant::SaveToStream(stream);
}

TACRSQLParams::~TACRSQLParams() { Clear(); }

std::int32_t TACRSQLParams::GetCount() const { return static_cast<std::int32_t>(items_.size()); }

// The order of the parameters counts, and an empty list gives 0.
std::int32_t TACRSQLParams::GetHashValue() const {
    if (items_.empty()) return 0;
    // Each hash as its 4 little-endian bytes, the CRC carried on from one to the next (it is
    // the same as over all the bytes at once, without a list made per execution).
    std::uint32_t crc = VOD_RECORD_HASH_BASE;
    for (const auto& item : items_) {
        const std::uint32_t hash = item->GetBinaryHash();
        std::uint8_t bytes[4];
        for (int b = 0; b < 4; ++b) bytes[b] = static_cast<std::uint8_t>(hash >> (8 * b));
        crc = CRC32(crc, bytes, 4);
    }
    return static_cast<std::int32_t>(crc);
}

// Two lists get the same key only when types, nulls and bytes agree one by one. The length before
// the bytes keeps "ab", "c" apart from "a", "bc"; a null adds just its two bytes. Names are not
// part of the key, and the length is in the machine's byte order.
void TACRSQLParams::GetValuesKey(std::string& key) const {
    key.clear();
    for (const auto& item : items_) {
        key.push_back(static_cast<char>(item->GetDataType()));
        const bool isNull = item->GetIsNull();
        key.push_back(isNull ? '\xFF' : '\0');
        if (isNull) continue;
        const std::int32_t length = item->GetBinaryLength();
        key.append(reinterpret_cast<const char*>(&length), sizeof length);
        key.append(static_cast<const char*>(item->GetDataBuffer()), static_cast<std::size_t>(length));
    }
}

void TACRSQLParams::RaiseIndexOutOfBounds(std::int32_t i) {
    throw vcl::EListError("List index out of bounds (" + std::to_string(i) + ")");
}

void TACRSQLParams::SetValue(std::int32_t i, TACRSQLParam* param) {
    // Takes ownership before GetValue can raise, so a rejected param is freed. The move below
    // destroys the parameter that stood at i, and pointers to it with it.
    std::unique_ptr<TACRSQLParam> taken(param);
    GetValue(i);
    items_[static_cast<std::size_t>(i)] = std::move(taken);
}

// The list keeps ownership. The pointer stays valid while the list grows, since only the
// unique_ptrs move.
TACRSQLParam* TACRSQLParams::AddCreated() {
    items_.push_back(std::make_unique<TACRSQLParam>());
    return items_.back().get();
}

void TACRSQLParams::Assign(const TACRSQLParams& other) {
    // Without this test, Clear would empty the source before it is copied.
    if (&other == this) return;
    Clear();
    for (const auto& item : other.items_) AddCreated()->Assign(*item, true);
}

void TACRSQLParams::Clear() { items_.clear(); }

// Ignores case and answers the first match, still owned by the list, or null.
TACRSQLParam* TACRSQLParams::GetParamByName(const std::string& name) const {
    const std::string upper = os::UpperCase(name);
    for (const auto& item : items_)
        if (os::UpperCase(item->Name) == upper) return item.get();
    return nullptr;
}

std::int32_t TACRSQLParams::FindByNameCRC(std::uint32_t crc) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->NameCRC == crc) return static_cast<std::int32_t>(i);
    return -1;
}

void TACRSQLParams::LoadFromStream(vcl::TStream& stream) {
    Clear();
    try {
        std::int32_t count = 0;
        LoadDataFromStream(&count, 4, stream, 11188);
        // Every entry takes at least a name length and a value's type and null bytes.
        constexpr std::int64_t smallestEntry = 4 + 2;
        // A bad count is refused before any entry is made: 100 entries need at least 600 bytes
        // left in the stream.
        if (count < 0) CheckBytesLeft(stream, -1, 11188);
        CheckBytesLeft(stream, static_cast<std::int64_t>(count) * smallestEntry, 11188);
        for (std::int32_t i = 0; i < count; ++i) AddCreated()->LoadFromStream(stream);
    } catch (...) {
        // A failed load leaves an empty list, not a partly filled one.
        Clear();
        throw;
    }
}

void TACRSQLParams::SaveToStream(vcl::TStream& stream) const {
    const std::int32_t count = GetCount();
    SaveDataToStream(&count, 4, stream, 11189);
    for (const auto& item : items_) item->SaveToStream(stream);
}

// ---- Lexer ----

TACRLexer::TACRLexer(const std::string& sqlText, const TACRSQLParams* params)
    : SQLText(sqlText), Params(params), TextLength(static_cast<std::int32_t>(sqlText.size())) {}

TACRLexer::~TACRLexer() { FreeCurrentCommand(); }

// The tokens own their parameter values. Resetting the pointer makes a second call harmless.
void TACRLexer::FreeCurrentCommand() {
    for (TToken& token : Command.Tokens) {
        delete token.ParamValue;
        token.ParamValue = nullptr;
    }
}

bool TACRLexer::ReadCommand() {
    CommandReader reader{*this, line_, column_, SQLText, Position};
    Position = reader.Run();
    return reader.started;
}

// Skips empty commands but still counts them: for ";;SELECT 1" one call raises CommandNo by 3. At
// the end of the text it answers false with no tokens left.
bool TACRLexer::GetNextCommand() {
    FreeCurrentCommand();
    Command.Tokens.clear();
    Command.TokenCount = 0;
    Command.CurrentTokenNo = 0;
    while (Position < TextLength) {
        ++CommandIndex;
        ++CommandNo;
        if (ReadCommand()) {
            Command.CurrentTokenNo = 0;
            return true;
        }
    }
    return false;
}

// Out of range, only TokenType is reset; the other fields of token keep their old contents.
bool TACRLexer::GetCurrentToken(TToken& token) const {
    const std::int32_t n = Command.CurrentTokenNo;
    if (n < 0 || n >= Command.TokenCount) {
        token.TokenType = tktNone;
        return false;
    }
    token = Command.Tokens[static_cast<std::size_t>(n)];
    return true;
}

bool TACRLexer::LookNextToken(TToken& token) const {
    const std::int32_t n = Command.CurrentTokenNo + 1;
    if (n < 0 || n >= Command.TokenCount) {
        token.TokenType = tktNone;
        return false;
    }
    token = Command.Tokens[static_cast<std::size_t>(n)];
    return true;
}

// Advances even when there is no next token, so the index may stand past the end, where
// GetCurrentToken answers false.
bool TACRLexer::GetNextToken(TToken& token) {
    const bool result = LookNextToken(token);
    ++Command.CurrentTokenNo;
    return result;
}

// Any n is accepted; the range test is left to GetCurrentToken. A saved number can thus be
// restored to step back.
bool TACRLexer::SetCurrentTokenNo(std::int32_t n, TToken& token) {
    Command.CurrentTokenNo = n;
    return GetCurrentToken(token);
}

// ---- Unit functions ----

bool IsReservedWord(const TToken& token, TReservedWord word) {
    // rwNone acts as a wildcard here and matches any reserved word.
    return token.TokenType == tktReservedWord && (word == rwNone || token.ReservedWord == word);
}

// "1F" gives 1 * 16 + 15 = 31. A character that is no hexadecimal digit counts as 0 but still
// takes up a place, and sixteen F give -1.
std::int64_t StrToHexValue(const std::string& text) {
    std::uint64_t result = 0;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        std::uint64_t worth = 0;
        if (c >= '1' && c <= '9') worth = static_cast<std::uint64_t>(c - '0');
        else if (c >= 'A' && c <= 'F') worth = static_cast<std::uint64_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f') worth = static_cast<std::uint64_t>(c - 'a' + 10);
        const std::size_t shift = 4 * (n - 1 - i);
        // A shift of 64 or more is undefined, so digits beyond the lowest sixteen are dropped.
        if (shift < 64) result += worth << shift;
    }
    return static_cast<std::int64_t>(result);
}

namespace {

// `text` between `open` and `close`, each `close` inside doubled.
std::string Quoted(const std::string& text, char open, char close) {
    std::string r(1, open);
    for (char c : text) {
        r += c;
        if (c == close) r += c;
    }
    return r + close;
}

bool IsPlaceholder(const TToken& token) { return token.TokenType == tktString && token.Text == "?"; }

}  // namespace

// Builds the query again from its tokens, so comments and the original spacing are lost: "A = ?
// AND B = ?" becomes "A = :VOD_MS_Param0 AND B = :VOD_MS_Param1 ; ". The counter runs on over all
// commands.
std::string GetFixedParamsInQuery(const std::string& text) {
    // Without a parameter list, named parameters are not looked up and cannot raise 30358.
    TACRLexer lexer(text, nullptr);
    std::string result;
    std::int32_t counter = 0;
    while (lexer.GetNextCommand()) {
        TToken token;
        for (std::int32_t i = 0; lexer.SetCurrentTokenNo(i, token); ++i) {
            switch (token.TokenType) {
                case tktParameter: result += ":" + Quoted(token.Text, '`', '`'); break;
                // Single-quoted text comes out in double quotes too; both are read as the same
                // token type.
                case tktQuotedString: result += Quoted(token.Text, '"', '"'); break;
                case tktBackQuotedString: result += Quoted(token.Text, '`', '`'); break;
                case tktBracketedString:
                    if (token.IsParameter)
                        result += ":" + Quoted(token.Text.substr(1), '[', ']');
                    else
                        result += Quoted(token.Text, '[', ']');
                    break;
                default:
                    if (IsPlaceholder(token))
                        result += ":VOD_MS_Param" + std::to_string(counter++);
                    else
                        result += token.Text;
                    break;
            }
            result += ' ';
        }
        result += "; ";
    }
    // With no placeholder found the caller gets the original text back, comments and spacing
    // included.
    return counter > 0 ? result : text;
}
