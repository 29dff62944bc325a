/*
 * These tests pin down how SQL text is cut into commands and tokens, and how a parameter list is
 * searched, copied, hashed and streamed. A lexer is driven in two steps: GetNextCommand reads one
 * command or raises an error, and the token calls then move a cursor over that command alone. The
 * parameter list meets the lexer when a named parameter in the text takes its value from the list.
 * The stream and hash tests compare against reference files in the ref directory, so a change of
 * format shows up there even when saving and loading still agree with each other.
 */
#include "VODLexer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "VODConverts.h"

namespace {

using testsupport::Raised;

// Keeps only type and text; line, column and reserved word index are dropped here and checked by
// tests of their own.
struct Tok {
    TTokenType type;
    std::string text;
};

// All tokens of every command of `sql`, commands separated by a tktNone entry.
std::vector<Tok> Lex(const std::string& sql, const TACRSQLParams* params = nullptr) {
    TACRLexer lexer(sql, params);
    std::vector<Tok> out;
    bool first = true;
    // GetNextCommand has to succeed before tokens can be read, and each call replaces the tokens
    // of the command before. The separator is pushed ahead of each command but the first, so
    // "a;;b" gives a, tktNone, b and no separator stands at the end.
    while (lexer.GetNextCommand()) {
        if (!first) out.push_back({tktNone, ""});
        first = false;
        TToken token;
        // The token count is never asked for: the loop ends when SetCurrentTokenNo returns false
        // for the first index past the last token.
        for (std::int32_t i = 0; lexer.SetCurrentTokenNo(i, token); ++i) out.push_back({token.TokenType, token.Text});
    }
    return out;
}

// Turns a token list into one line of text, so that a failed comparison prints both lists readably
// and Tok needs no equality operator.
std::string Show(const std::vector<Tok>& tokens) {
    std::string s;
    // The token type's number is the index into the name table, so the two must stay in the same
    // order.
    for (const Tok& t : tokens) s += std::string(EACRTokenType[t.type]) + "<" + t.text + "> ";
    return s;
}

TEST(Lexer, CutsTheTextIntoTokensAsTheDialectReadsIt) {
    struct Case {
        const char* sql;
        std::vector<Tok> tokens;
    };
    // A doubled closing quote stands for one character of the text: 'it''s' becomes it's and
    // [a]]b] becomes a]b. Single and double quotes both give tktQuotedString, while N'x' stays a
    // plain tktString with its prefix and quotes. Operators are tktString too, and two-character
    // ones such as <= must come out as one token. A sign belongs to a number only inside an
    // exponent: 1e+5 is one token, 1-2 is three. Hexadecimal text is rewritten in decimal, so $1F
    // gives "31".
    const Case cases[] = {
        {"'it''s'", {{tktQuotedString, "it's"}}},
        {"\"a\"\"b\"", {{tktQuotedString, "a\"b"}}},
        {"[a]]b]", {{tktBracketedString, "a]b"}}},
        {"`x y`", {{tktBackQuotedString, "x y"}}},
        {"N'x'", {{tktString, "N'x'"}}},
        {"t.col", {{tktString, "t"}, {tktDot, "."}, {tktString, "col"}}},
        // White space after a dot ends it and starts nothing.
        {"INTO D. FROM T", {{tktReservedWord, "INTO"}, {tktString, "D"}, {tktDot, "."}, {tktReservedWord, "FROM"},
                            {tktString, "T"}}},
        {"t .\tcol", {{tktString, "t"}, {tktDot, "."}, {tktString, "col"}}},
        {"1.5 .5", {{tktFloat, "1.5"}, {tktFloat, ".5"}}},
        {"1e+5", {{tktFloat, "1e+5"}}},
        {"1-2", {{tktInt, "1"}, {tktString, "-"}, {tktInt, "2"}}},
        {"a-b+c", {{tktString, "a"}, {tktString, "-"}, {tktString, "b"}, {tktString, "+"}, {tktString, "c"}}},
        {"$1F 0x1F", {{tktInt, "31"}, {tktInt, "31"}}},
        // Hexadecimal numbers stay integers whatever digits they hold, and have no exponent.
        {"$FE / 4", {{tktInt, "254"}, {tktString, "/"}, {tktInt, "4"}}},
        {"0x1E", {{tktInt, "30"}}},
        {"$FE-1", {{tktInt, "254"}, {tktString, "-"}, {tktInt, "1"}}},
        {"a != b", {{tktString, "a"}, {tktString, "!="}, {tktString, "b"}}},
        {"a<=b", {{tktString, "a"}, {tktString, "<="}, {tktString, "b"}}},
        {"a<>b", {{tktString, "a"}, {tktString, "<>"}, {tktString, "b"}}},
        {"a>=b", {{tktString, "a"}, {tktString, ">="}, {tktString, "b"}}},
        {"a||b", {{tktString, "a"}, {tktString, "||"}, {tktString, "b"}}},
        {"a<<2", {{tktString, "a"}, {tktString, "<<"}, {tktInt, "2"}}},
        {"a==b", {{tktString, "a"}, {tktString, "=="}, {tktString, "b"}}},
        {"f(x,y)", {{tktString, "f"}, {tktLeftParenthesis, "("}, {tktString, "x"}, {tktComma, ","},
                    {tktString, "y"}, {tktRightParenthesis, ")"}}},
        {":p", {{tktParameter, "p"}}},
        {":'p q'", {{tktParameter, "p q"}}},
        {":`p`", {{tktParameter, "p"}}},
        {":[p]", {{tktBracketedString, ":p"}}},
        {"a=:p", {{tktString, "a"}, {tktString, "="}, {tktParameter, "p"}}},
        {"select 'a;b' -- c;d\n, 2 /* e;f */", {{tktReservedWord, "select"}, {tktQuotedString, "a;b"},
                                                 {tktComma, ","}, {tktInt, "2"}}},
        // A comment ends the word before it.
        {"a-- note\nb", {{tktString, "a"}, {tktString, "b"}}},
        {"a/* note */b", {{tktString, "a"}, {tktString, "b"}}},
        {"SELECT 1; SELECT 2", {{tktReservedWord, "SELECT"}, {tktInt, "1"}, {tktNone, ""},
                                {tktReservedWord, "SELECT"}, {tktInt, "2"}}},
        // Empty commands are skipped and the commands after them still read.
        {"a;;b", {{tktString, "a"}, {tktNone, ""}, {tktString, "b"}}},
        {"a; -- only a note\n; b;", {{tktString, "a"}, {tktNone, ""}, {tktString, "b"}}},
        {"", {}},
        {" ; ;", {}},
    };
    for (const Case& c : cases) {
        // No parameter list is passed, so the cases with :p test only the reading of the name and
        // cannot fail for want of a value.
        const std::vector<Tok> got = Lex(c.sql);
        EXPECT_EQ(Show(got), Show(c.tokens)) << c.sql;
    }
}

TEST(Lexer, RefusesBrokenTextWithTheTruePositionOfTheFault) {
    struct Case {
        const char* sql;
        std::int32_t code;
        const char* message;
    };
    const Case cases[] = {
        {"(a", 30059, "Missing symbol ')' at line 1, column 1"},
        {"a)", 30060, "Unexpected symbol ')' found at line 1, column 2"},
        {"'abc", 30061, "Unterminated string at line 1, column 1"},
        {"0X1F", 30062, "Invalid numeric symbol 'X' at line 1, column 2"},
        {"12g", 30062, "Invalid numeric symbol 'g' at line 1, column 3"},
        // Positions are those in the whole text, also in later commands and lines.
        {"SELECT 1;\nSELECT\n  (2", 30059, "Missing symbol ')' at line 3, column 3"},
        {"SELECT 1; SELECT 'x", 30061, "Unterminated string at line 1, column 18"},
        {"/* one\ntwo */ a)", 30060, "Unexpected symbol ')' found at line 2, column 9"},
    };
    for (const Case& c : cases) {
        TACRLexer lexer(c.sql, nullptr);
        const auto [code, message] = Raised([&] {
            // The commands are read to the end with an empty body because the fault may lie in a
            // later one: "SELECT 1; SELECT 'x" gets through its first command and fails in the
            // second.
            while (lexer.GetNextCommand()) {
            }
        });
        EXPECT_EQ(code, c.code) << c.sql;
        // Only a part of the message is searched for, so wording around it may change without
        // breaking the test.
        EXPECT_NE(message.find(c.message), std::string::npos) << c.sql << ": " << message;
    }
}

TEST(Lexer, TokensCarryTheirLineAndColumnInTheText) {
    TACRLexer lexer("SELECT a,\n  b FROM t;\nDELETE FROM u", nullptr);
    struct Pos {
        const char* text;
        std::int32_t line, column;
    };
    const std::vector<std::vector<Pos>> commands = {
        {{"SELECT", 1, 1}, {"a", 1, 8}, {",", 1, 9}, {"b", 2, 3}, {"FROM", 2, 5}, {"t", 2, 10}},
        {{"DELETE", 3, 1}, {"FROM", 3, 8}, {"u", 3, 13}}};
    for (const auto& expected : commands) {
        ASSERT_TRUE(lexer.GetNextCommand());
        TToken token;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_TRUE(lexer.SetCurrentTokenNo(static_cast<std::int32_t>(i), token));
            EXPECT_EQ(token.Text, expected[i].text);
            EXPECT_EQ(token.LineNo, expected[i].line) << token.Text;
            EXPECT_EQ(token.ColumnNo, expected[i].column) << token.Text;
        }
    }
    EXPECT_FALSE(lexer.GetNextCommand());
    // CommandNo counts the commands read so far, and the failed call just before does not raise
    // it.
    EXPECT_EQ(lexer.CommandNo, 2);
}

TEST(Lexer, TheCursorWalksBacksUpAndStopsAtTheEnd) {
    TACRLexer lexer("a b c", nullptr);
    ASSERT_TRUE(lexer.GetNextCommand());
    TToken token;
    // LookNextToken hands out b but leaves the cursor on a, at index 0; GetNextToken below returns
    // the same b and does move.
    ASSERT_TRUE(lexer.LookNextToken(token));
    EXPECT_EQ(token.Text, "b");
    EXPECT_EQ(lexer.GetCurrentTokenNo(), 0);
    ASSERT_TRUE(lexer.GetNextToken(token));  // moves onto b, hands b
    EXPECT_EQ(token.Text, "b");
    ASSERT_TRUE(lexer.GetNextToken(token));
    EXPECT_EQ(token.Text, "c");
    EXPECT_FALSE(lexer.GetNextToken(token));  // past the end, but the cursor still moves
    EXPECT_EQ(token.TokenType, tktNone);
    // From index 0 the three GetNextToken calls lead to 1, 2 and 3, one past the last token c.
    // GetCurrentToken fails there until SetCurrentTokenNo puts the cursor back on a valid index.
    EXPECT_EQ(lexer.GetCurrentTokenNo(), 3);
    EXPECT_FALSE(lexer.GetCurrentToken(token));
    ASSERT_TRUE(lexer.SetCurrentTokenNo(0, token));
    EXPECT_EQ(token.Text, "a");
}

TEST(Lexer, ReservedWordsKeepTheirIndexesAndTheirWrittenCase) {
    // The position in the word table is the value that the rw constants and TToken::ReservedWord
    // carry, so a word inserted in the middle would shift the ones behind it. The words are not in
    // one alphabetical run: INDEX is at 243, after UPDATE at 218.
    const std::pair<const char*, std::int32_t> indexes[] = {
        {"ALTER", 5},   {"COMMIT", 36}, {"CREATE", 45}, {"DELETE", 62},  {"DROP", 71},
        {"INSERT", 110}, {"ROLLBACK", 178}, {"SELECT", 184}, {"START", 196}, {"TABLE", 200},
        {"UNIQUE", 216}, {"UPDATE", 218}, {"INDEX", 243}, {"RENAME", 265}, {"ABSOLUTE", 0},
        {"LASTAUTOINC", 240}, {"XOR", 287}};
    for (const auto& [word, index] : indexes) EXPECT_EQ(ACRSQLReservedWords[static_cast<std::size_t>(index)], word);
    EXPECT_EQ(ACRSQLReservedWords.size(), 288u);
    // rwNone equals the size of the table, one past the last valid index 287, so it must not be
    // used to look up a word.
    EXPECT_EQ(static_cast<std::int32_t>(rwNone), 288);

    TACRLexer lexer("select Select absolute selected end-exec", nullptr);
    ASSERT_TRUE(lexer.GetNextCommand());
    TToken token;
    ASSERT_TRUE(lexer.GetCurrentToken(token));
    EXPECT_TRUE(IsReservedWord(token, rwSELECT));
    // The word is matched without regard to case, yet Text keeps the spelling of the source:
    // "select" and "Select" both have index 184.
    EXPECT_EQ(token.ReservedWord, 184);
    EXPECT_EQ(token.Text, "select");
    lexer.GetNextToken(token);
    EXPECT_TRUE(IsReservedWord(token, rwSELECT));
    EXPECT_EQ(token.Text, "Select");
    lexer.GetNextToken(token);
    EXPECT_TRUE(IsReservedWord(token, rwABSOLUTE));
    // ABSOLUTE has index 0, the value most easily mistaken for no word at all. Asked with rwNone,
    // IsReservedWord accepts this reserved word but refuses the plain word "selected" that
    // follows.
    EXPECT_TRUE(IsReservedWord(token, rwNone));
    EXPECT_FALSE(IsReservedWord(token, rwSELECT));
    lexer.GetNextToken(token);
    EXPECT_EQ(token.TokenType, tktString);
    EXPECT_FALSE(IsReservedWord(token, rwNone));
    lexer.GetNextToken(token);  // "-" breaks a word: end, -, exec
    EXPECT_TRUE(IsReservedWord(token, rwEND));
}

TEST(Lexer, ParametersTakeACopyOfTheirValueFromTheList) {
    TACRSQLParams params;
    TACRSQLParam* p = params.AddCreated();
    p->SetName("Alt");
    p->SetDataAsSignedInt32(4500);
    TACRSQLParam* q = params.AddCreated();
    q->SetName("p q");
    q->SetDataAsString("EDDF");

    // Names are found without regard to case, quoted ones too: :ALT finds "Alt" and :'P Q' finds
    // "p q". Counting tokens from 0 gives x, =, :ALT, and, y, =, :'P Q', hence the indexes 2 and 6
    // below.
    TACRLexer lexer("x = :ALT and y = :'P Q'; z = :alt", &params);
    ASSERT_TRUE(lexer.GetNextCommand());
    TToken token;
    ASSERT_TRUE(lexer.SetCurrentTokenNo(2, token));
    ASSERT_EQ(token.TokenType, tktParameter);
    EXPECT_EQ(token.Text, "ALT");
    ASSERT_NE(token.ParamValue, nullptr);
    EXPECT_EQ(token.ParamValue->GetDataAsSignedInt32(), 4500);
    p->SetDataAsSignedInt32(1);  // a copy: later changes of the list do not reach the token
    EXPECT_EQ(token.ParamValue->GetDataAsSignedInt32(), 4500);
    ASSERT_TRUE(lexer.SetCurrentTokenNo(6, token));
    EXPECT_EQ(token.ParamValue->GetDataAsString(), "EDDF");
    ASSERT_TRUE(lexer.GetNextCommand());
    ASSERT_TRUE(lexer.SetCurrentTokenNo(2, token));
    // The second command was read after the list changed to 1, so its token holds 1 although the
    // lexer was built earlier. Values are therefore not fixed at construction.
    EXPECT_EQ(token.ParamValue->GetDataAsSignedInt32(), 1);

    TACRLexer missing("x = :nope", &params);
    // An unknown name is reported while the command is read; building the lexer just before raises
    // nothing.
    const auto [code, message] = Raised([&] { missing.GetNextCommand(); });
    EXPECT_EQ(code, 30358);
    EXPECT_NE(message.find("Value for parameter 'nope' not found"), std::string::npos);
    // Without a list a parameter is only named.
    TACRLexer unbound("x = :nope", nullptr);
    ASSERT_TRUE(unbound.GetNextCommand());
    ASSERT_TRUE(unbound.SetCurrentTokenNo(2, token));
    EXPECT_EQ(token.ParamValue, nullptr);
}

TEST(Lexer, QuestionMarksBecomeNumberedNamedParameters) {
    // A text with placeholders is put together again from its tokens, one space apart and with " ;
    // " after each command, so the quoting may change: 'it''s' returns as "it's" and :n as :`n`.
    // Numbering runs on across commands, which is why the update after the semicolon gets
    // VOD_MS_Param1. A question mark within a string or a comment is no placeholder.
    const std::pair<const char*, const char*> cases[] = {
        {"select * from t where a=? and b=?",
         "select * from t where a = :VOD_MS_Param0 and b = :VOD_MS_Param1 ; "},
        {"insert into t values (?, 'it''s', \"q\", [x]]y], :n, `b`); update t set a=?",
         "insert into t values ( :VOD_MS_Param0 , \"it's\" , \"q\" , [x]]y] , :`n` , `b` ) ; "
         "update t set a = :VOD_MS_Param1 ; "},
        // Without a placeholder the text is left exactly as written.
        {"select  '?' from t -- why?", "select  '?' from t -- why?"},
    };
    for (const auto& [sql, fixed] : cases) EXPECT_EQ(GetFixedParamsInQuery(sql), fixed) << sql;
}

// Each digit multiplies the value so far by 16 and adds its own worth: "1g" is 1 * 16 + 0 = 16.
// Sixteen F digits set all 64 bits, which reads as -1 when signed; with seventeen digits the
// leading 1 is pushed out and only the last 1 stays.
TEST(Lexer, HexadecimalDigitsAreWorthTheirValue) {
    EXPECT_EQ(StrToHexValue("ff"), 255);
    EXPECT_EQ(StrToHexValue("FF"), 255);
    EXPECT_EQ(StrToHexValue(""), 0);
    EXPECT_EQ(StrToHexValue("1g"), 16);  // a character that is no digit is worth 0
    EXPECT_EQ(StrToHexValue("FFFFFFFFFFFFFFFF"), -1);
    EXPECT_EQ(StrToHexValue("10000000000000001"), 1);  // wraps at 64 bits
}

// ---- Parameter list ----

TEST(SQLParams, FindsParametersByNameAndByNameChecksum) {
    TACRSQLParams params;
    params.AddCreated()->SetName("Dep");
    params.AddCreated()->SetName("Dest");
    EXPECT_EQ(params.GetCount(), 2);
    EXPECT_EQ(params.GetParamByName("DEST"), params.GetValue(1));
    EXPECT_EQ(params.GetParamByName("x"), nullptr);
    // The checksum is taken without regard to case when the second argument is true: "Dep" in the
    // list and "DEP" here agree. FindByNameCRC returns an index, or -1 when nothing matches,
    // whereas GetParamByName returns a pointer or null.
    EXPECT_EQ(params.GetValue(0)->NameCRC, GetTableNameCRC("DEP", true));
    EXPECT_EQ(params.FindByNameCRC(GetTableNameCRC("dest", true)), 1);
    EXPECT_EQ(params.FindByNameCRC(12345), -1);
    auto* replacement = new TACRSQLParam;
    replacement->SetName("Alt");
    // SetValue stores the pointer it is given, not a copy: the lookup by name below returns the
    // same address.
    params.SetValue(0, replacement);
    EXPECT_EQ(params.GetParamByName("alt"), replacement);
    // Two entries make 1 the last valid index; a larger one raises an error and does not return
    // null.
    EXPECT_THROW(params.GetValue(2), vcl::EListError);

    TACRSQLParams copy;
    params.GetValue(1)->SetDataAsString("EGLL");
    copy.Assign(params);
    ASSERT_EQ(copy.GetCount(), 2);
    EXPECT_EQ(copy.GetValue(1)->Name, "Dest");
    EXPECT_EQ(copy.GetValue(1)->GetDataAsString(), "EGLL");
    // Assign must copy the data itself. With a shared buffer, changing or clearing one list would
    // reach into the other.
    EXPECT_NE(copy.GetValue(1)->GetDataBuffer(), params.GetValue(1)->GetDataBuffer());
    copy.Clear();
    EXPECT_EQ(copy.GetCount(), 0);
}

TEST(SQLParams, TheHashFollowsTheValues) {
    TACRSQLParams a, b;
    // An empty list hashes to 0. The parameters below have no names, so the differences come from
    // the values alone, and a null differs from the 7 in the other list.
    EXPECT_EQ(a.GetHashValue(), 0);
    a.AddCreated()->SetDataAsSignedInt32(7);
    b.AddCreated()->SetDataAsSignedInt32(7);
    EXPECT_EQ(a.GetHashValue(), b.GetHashValue());
    EXPECT_NE(a.GetHashValue(), 0);
    b.GetValue(0)->SetDataAsSignedInt32(8);
    EXPECT_NE(a.GetHashValue(), b.GetHashValue());
    b.GetValue(0)->Clear(bftSignedInt32);
    EXPECT_NE(a.GetHashValue(), b.GetHashValue());
}

// The stream form against the layout laid out by ref/make_params_stream.py.
TEST(SQLParams, TheStreamFormMatchesTheReferenceAndRoundTrips) {
    const auto table = testsupport::ReadNamedHexTable(TEST_SOURCE_DIR "/ref/params_stream.txt");
    ASSERT_EQ(table.size(), 3u) << "ref/params_stream.txt is missing";
    // The hash of each list, from ref/params_hash.txt (Python's zlib CRC-32, uninverted).
    std::map<std::string, std::uint32_t> hashes;
    {
        std::ifstream in(TEST_SOURCE_DIR "/ref/params_hash.txt");
        std::string name;
        std::uint32_t hash = 0;
        while (in >> name >> hash) hashes[name] = hash;
    }
    ASSERT_EQ(hashes.size(), 3u) << "ref/params_hash.txt is missing";

    // The mixed list covers a string, a 64-bit integer, a double without a name, and a parameter
    // that is only cleared and never given a value.
    TACRSQLParams mixed;
    TACRSQLParam* p = mixed.AddCreated();
    p->SetName("Name");
    p->Clear(bftVarchar);
    p->SetDataAsString("EDDF");
    p = mixed.AddCreated();
    p->SetName("Alt");
    p->SetDataAsSignedInt64(12500);
    p = mixed.AddCreated();
    p->SetDataAsDouble(1.5);
    p = mixed.AddCreated();
    p->SetName("Gone");
    p->Clear(bftSignedInt32);
    TACRSQLParams one;
    p = one.AddCreated();
    p->SetName("Ident");
    p->SetDataAsSignedInt32(-2);
    TACRSQLParams empty;

    const std::pair<const char*, TACRSQLParams*> cases[] = {{"empty", &empty}, {"one_int32", &one}, {"mixed", &mixed}};
    for (const auto& [name, params] : cases) {
        vcl::TMemoryStream stream;
        params->SaveToStream(stream);
        EXPECT_EQ(testsupport::StreamBytes(stream), table.at(name)) << name;

        TACRSQLParams loaded;
        // Loading has to replace what the list held. If it merely added, the stale entry would
        // make the count one too high, even for the empty list.
        loaded.AddCreated()->SetName("stale");
        // Saving leaves the position at the end of the stream, and loading starts from the current
        // position, so it must be set back first.
        stream.SetPosition(0);
        loaded.LoadFromStream(stream);
        ASSERT_EQ(loaded.GetCount(), params->GetCount()) << name;
        for (std::int32_t i = 0; i < loaded.GetCount(); ++i) {
            const TACRSQLParam* got = loaded.GetValue(i);
            const TACRSQLParam* want = params->GetValue(i);
            EXPECT_EQ(got->Name, want->Name);
            EXPECT_EQ(got->NameCRC, want->NameCRC);
            EXPECT_EQ(got->GetDataType(), want->GetDataType());
            EXPECT_EQ(got->GetIsNull(), want->GetIsNull());
            EXPECT_EQ(got->GetBinaryHash(), want->GetBinaryHash());
        }
        EXPECT_EQ(loaded.GetHashValue(), params->GetHashValue());
        // The reference holds unsigned numbers, so the hash is cast to the same type to compare
        // bit for bit.
        EXPECT_EQ(static_cast<std::uint32_t>(params->GetHashValue()), hashes.at(name)) << name;
    }
}

// Every count and length read from a stream is checked against the bytes left before use:
// each cut of a valid stream and each damaged count is refused with an error, and leaves
// the list empty.
TEST(SQLParams, ReadingDamagedStreamsIsRefusedWithinTheBytesGiven) {
    const auto table = testsupport::ReadNamedHexTable(TEST_SOURCE_DIR "/ref/params_stream.txt");
    const std::vector<std::uint8_t> whole = table.at("mixed");
    // Cuts run from 0 bytes to one less than the whole, so the complete stream is never tried and
    // the empty one is. The error number depends on where the cut falls, hence only a code above 0
    // is asked for.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        vcl::TMemoryStream stream;
        testsupport::FillStream(stream, std::vector<std::uint8_t>(whole.begin(), whole.begin() + cut));
        TACRSQLParams params;
        const std::int32_t code = testsupport::NativeErrorOf([&] { params.LoadFromStream(stream); });
        EXPECT_GT(code, 0) << "cut at " << cut;
        EXPECT_EQ(params.GetCount(), 0);
    }
    struct Damage {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::int32_t code;
    };
    // Each kind of damage has its own code: 11188 for the count of parameters, 11190 for the
    // length of a name and 10185 for the size of a value. Negative numbers must be caught like
    // huge ones.
    const Damage damages[] = {
        {"huge count", {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 7, 0xFF}, 11188},
        {"negative count", {0xFF, 0xFF, 0xFF, 0xFF}, 11188},
        {"huge name", {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 7, 0xFF}, 11190},
        {"negative name", {1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 7, 0xFF}, 11190},
        {"huge value", {1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 0}, 10185},
    };
    for (const Damage& d : damages) {
        vcl::TMemoryStream stream;
        testsupport::FillStream(stream, d.bytes);
        TACRSQLParams params;
        EXPECT_EQ(testsupport::NativeErrorOf([&] { params.LoadFromStream(stream); }), d.code) << d.what;
        EXPECT_EQ(params.GetCount(), 0);
    }
}

}  // namespace
