// The protection base, the text formats and the checksums. CRC-32 is checked against zlib
// itself, the text formats against ref/decutil_refs.txt (made once by
// ref/make_decutil_refs.py from Python's base64 and binascii), CRC-16 against the published
// CRC-16/ARC check value.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Streams.h"
#include "TestSupport.h"
#include "VODDecUtil.h"

namespace {

using testsupport::FromHexText;

// The elements are int so that a call can list values such as 0xAB: an initializer list of signed
// char would reject them as narrowing. The cast then keeps the low eight bits, and a zero becomes
// an ordinary character of the string.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// Deterministic pseudo-random bytes.
std::string Noise(std::size_t size, std::uint32_t seed) {
    std::string s(size, '\0');
    for (char& c : s) {
        // A linear congruential step; the uint32_t arithmetic wraps modulo 2^32 by definition, so
        // a size and seed give the same bytes on each platform. The output is the top byte because
        // the low bits of such a generator repeat after very short periods.
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return s;
}

// Expects EStringFormat with exactly `message`.
template <typename F>
void ExpectFormatError(F f, const std::string& message) {
    // An exception of another type is not caught here; it leaves the function and GoogleTest
    // reports it as a failure of the running test.
    try {
        f();
        // Reached only when f returned without throwing. The failure is not fatal, so the checks
        // after the call still run.
        ADD_FAILURE() << "no EStringFormat, expected: " << message;
    } catch (const EStringFormat& e) {
        EXPECT_EQ(e.Message, message);
    }
}

}  // namespace

// ---- Checksums -----------------------------------------------------------------------

TEST(Checksum, CRC32IsZlibsWithoutItsInversions) {
    // The length is (round * 37) % 700: 0 in round 0, 37 in round 1 and 3 in round 19, where 703
    // wraps. Empty, short and longer inputs are all met, each with its own seed.
    for (std::uint32_t round = 0; round < 40; ++round) {
        const std::string data = Noise(round * 37 % 700, round + 1);
        // The product wraps modulo 2^32, which spreads the start values over the whole range;
        // round 0 starts from 0.
        const std::uint32_t start = round * 0x9E3779B9u;
        // zlib inverts the running value on entry and again on exit. Handing it ~start therefore
        // puts plain start into its register. In round 0 it gets 0xFFFFFFFF and no data, returns
        // 0xFFFFFFFF, and the inversion below turns that into 0, the start value.
        const uLong zlibValue = crc32(~start & 0xFFFFFFFFu, reinterpret_cast<const Bytef*>(data.data()),
                                      static_cast<uInt>(data.size()));
        // uLong may have 64 bits. Narrowing to 32 bits must come before the ~, or the inverted
        // upper half would be ones and the comparison would fail.
        EXPECT_EQ(CRC32(start, data.data(), static_cast<int>(data.size())), ~static_cast<std::uint32_t>(zlibValue))
            << "round " << round;
    }
}

TEST(Checksum, CRC32CheckValuesAndEmptyInput) {
    EXPECT_EQ(CRC32(0, "abc", 3), 0xCA6598D0u);
    // The standard CRC-32 starts with all ones and inverts the result. CRC32 does neither, so the
    // caller supplies both to reach the well-known check value.
    EXPECT_EQ(~CRC32(0xFFFFFFFFu, "123456789", 9), 0xCBF43926u);
    // A null buffer, a zero size and a negative size all hand back the running value unchanged, so
    // a chained calculation can pass through an empty piece.
    EXPECT_EQ(CRC32(0x12345678u, nullptr, 10), 0x12345678u);
    EXPECT_EQ(CRC32(0x12345678u, "abc", 0), 0x12345678u);
    EXPECT_EQ(CRC32(0x12345678u, "abc", -1), 0x12345678u);
}

TEST(Checksum, CRC16IsCrc16Arc) {
    EXPECT_EQ(CRC16(0, "123456789", 9), 0xBB3D);
    EXPECT_EQ(CRC16(0, "abc", 3), 0x9738);
    // Continuing from an earlier value is the same as one call over both parts.
    EXPECT_EQ(CRC16(CRC16(0, "1234", 4), "56789", 5), 0xBB3D);
    // The null buffer is paired with a positive size on purpose: the pointer alone must be enough
    // to leave the value as it was.
    EXPECT_EQ(CRC16(0xBEEF, nullptr, 3), 0xBEEF);
    EXPECT_EQ(CRC16(0xBEEF, "abc", -2), 0xBEEF);
}

// InitTestIsOk is a writable global. The self-test check in VODHash_test.cpp clears it for a while
// and sets it back, which matters to whatever reads the flag later in the same process.
TEST(Checksum, StartUpSelfCheckPassed) { EXPECT_TRUE(InitTestIsOk); }

// ---- Text formats: written and read against Python's codecs --------------------------

TEST(TextFormats, HexMime64AndUUEqualPythonsCodecsBothWays) {
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/ref/decutil_refs.txt");
    // Fatal, because without the reference data the loop would compare nothing.
    ASSERT_TRUE(in);
    std::string line, data;
    int checked = 0;
    // The lines depend on their order: an input line sets data, and the lines after it give that
    // data in one text format each, until the next input line.
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind, value;
        words >> kind >> value;
        // Extraction with >> cannot deliver an empty word, so the references write an empty value
        // as a single dash.
        if (value == "-") value.clear();
        if (kind == "input") {
            data = FromHexText(value);
            continue;
        }
        // Any kind other than hex and mime64 is taken as UU, so a new kind of line in the
        // references needs its own case here.
        const int format = kind == "hex" ? fmtHEX : kind == "mime64" ? fmtMIME64 : fmtUU;
        EXPECT_EQ(StrToFormat(data, format), value) << kind << " of " << data.size() << " bytes";
        EXPECT_EQ(FormatToStr(value, format), data) << kind << " of " << data.size() << " bytes";
        ++checked;
    }
    // Pins the number of compared lines, so a shortened reference file cannot pass unnoticed.
    // Regenerating it with more or fewer lines means changing this number.
    EXPECT_EQ(checked, 87);
}

TEST(TextFormats, EveryFormatReadsBackWhatItWrites) {
    // The sizes sit around the group and line limits: 1, 2 and 3 bytes are the partial and full
    // groups of the base 64 style formats, and 44, 45 and 46 lie on both sides of a full UU or XX
    // line.
    for (int format : {fmtCOPY, fmtHEX, fmtHEXL, fmtMIME64, fmtUU, fmtXX})
        for (std::size_t size : {1u, 2u, 3u, 44u, 45u, 46u, 100u, 1000u}) {
            // The seed comes from the size and the format, so a failing pair printed as
            // format/size can be reproduced alone.
            const std::string data = Noise(size, static_cast<std::uint32_t>(size) * 7 + static_cast<std::uint32_t>(format));
            const std::string text = StrToFormat(data, format);
            // The length is passed explicitly because fmtCOPY text is the raw noise itself and may
            // contain zero bytes.
            EXPECT_TRUE(IsValidFormat(text.data(), static_cast<int>(text.size()), format)) << format << "/" << size;
            EXPECT_EQ(FormatToStr(text, format), data) << format << "/" << size;
        }
}

TEST(TextFormats, HexReaderHandlesPrefixesSeparatorsAndAnOddNibble) {
    // Digits are paired from the left and a last one without a partner is dropped: "123" gives 12.
    // In "0x12 0x34" the digits read are 1, 2, 0, 3, 4, hence 12 03 with the 4 left over; the
    // second 0 counts as a digit. A $ discards what stands before it, so "12$34" gives only 34.
    const std::pair<std::string, std::string> cases[] = {
        {"0x1F", Bytes({0x1F})},  {"$1F", Bytes({0x1F})},  {"1Fh", Bytes({0x1F})},
        {"(1F)", Bytes({0x1F})},  {"1 F", Bytes({0x1F})},  {"1f", Bytes({0x1F})},
        {"123", Bytes({0x12})},   {"0x12 0x34", Bytes({0x12, 0x03})},
        {"AB", Bytes({0xAB})},    {"ab", Bytes({0xAB})},   {"12$34", Bytes({0x34})},
    };
    for (const auto& [text, bytes] : cases) {
        EXPECT_EQ(FormatToStr(text, fmtHEX), bytes) << text;
        // Both readers take both letter cases; the two formats differ in what they write, as the
        // checks after the loop show.
        EXPECT_EQ(FormatToStr(text, fmtHEXL), bytes) << text;
    }
    EXPECT_EQ(StrToFormat(Bytes({0xAB}), fmtHEX), "AB");
    EXPECT_EQ(StrToFormat(Bytes({0xAB}), fmtHEXL), "ab");
    // The message is compared character by character, so the wording here and in the library has
    // to change together.
    ExpectFormatError([] { FormatToStr("1G", fmtHEX); }, "Input is not an valid Hexadecimal Format.");
}

TEST(TextFormats, Mime64CountsItsPaddingAndSkipsSeparators) {
    EXPECT_EQ(StrToFormat("abc", fmtMIME64), "YWJj");
    EXPECT_EQ(StrToFormat("a", fmtMIME64), "YQ==");
    // Digits are worth six bits and only complete bytes come out. "QQ" holds 010000 010000, whose
    // first eight bits are 0x41, the letter A; the other four are dropped. "Q" alone has six bits
    // and gives nothing, and "YWJjZA" has 36 bits, which is four bytes. Missing padding is
    // accepted.
    const std::pair<std::string, std::string> cases[] = {
        {"YWJj", "abc"},   {"YW Jj", "abc"}, {"YWJj\r\n", "abc"}, {"QQ", "A"},
        {"QQ==", "A"},     {"YQ", "a"},      {"Q", ""},           {"YWJjZA", "abcd"},
        {"====", ""},      {"=", ""},
    };
    for (const auto& [text, bytes] : cases) EXPECT_EQ(FormatToStr(text, fmtMIME64), bytes) << text;
    // A dot is neither a digit nor one of the skipped separators, so it makes the whole text
    // invalid instead of being passed over.
    ExpectFormatError([] { FormatToStr("YW.J", fmtMIME64); }, "Input is not an valid MIME Base 64 Format.");
}

TEST(TextFormats, UUAndXXWriteCountedLinesBackToBack) {
    // The first character is the byte count: 32 + 3 is '#'. The bytes 61 62 63 split into the
    // six-bit values 24, 22, 9 and 35, and adding 32 gives '8', '6', ')' and 'C'. XX has the same
    // structure with another digit table.
    EXPECT_EQ(StrToFormat("abc", fmtUU), "#86)C");
    EXPECT_EQ(StrToFormat("abc", fmtXX), "1MK7X");
    // One byte needs two digits, here 24 and 16. The writer still completes the group of four,
    // with '`' standing for the value 0.
    EXPECT_EQ(StrToFormat("a", fmtUU), "!80``");
    // A full line is one count character and 45 / 3 * 4 = 60 digits. The 46th byte opens a second
    // line of 1 + 4 characters, so the total is 66 and leaves no room for a line break.
    EXPECT_EQ(StrToFormat(std::string(45, 'x'), fmtUU).size(), 61u);
    EXPECT_EQ(StrToFormat(std::string(46, 'x'), fmtUU).size(), 66u);
    EXPECT_EQ(FormatToStr("1MK7X", fmtXX), "abc");
    // Without the filler digits the short group still reads.
    EXPECT_EQ(FormatToStr("!80", fmtUU), "a");
}

TEST(TextFormats, UULineCountsAreChecked) {
    // 50 bytes make a full line of 61 characters and a second one for the last 5 bytes, so cutting
    // at 61 falls exactly between the lines.
    const std::string two = StrToFormat(std::string(50, 'x'), fmtUU);
    // The break lands where the reader expects the count of the second line. Separators are
    // skipped inside a line, not at that place.
    const std::string broken = two.substr(0, 61) + "\r\n" + two.substr(61);
    EXPECT_FALSE(IsValidFormat(broken.data(), static_cast<int>(broken.size()), fmtUU));
    ExpectFormatError([&] { FormatToStr(broken, fmtUU); }, "Input is not an valid UU Coding Format.");
    // A line that announces more bytes than follow.
    EXPECT_FALSE(IsValidFormat("#86", 3, fmtUU));
    // A count above 45: the reader refuses it even when the validity check is skipped.
    ExpectFormatError([] { TStringFormat_UU::Class.ToStr("N", 1); }, "Input is not an valid UU Coding Format.");
    // In the XX table 'z' is the last digit, 63, which is above the limit of 45 bytes for a line.
    ExpectFormatError([] { TStringFormat_XX::Class.ToStr("z", 1); }, "Input is not an valid XX Coding Format.");
    // Separators inside a line are skipped.
    EXPECT_EQ(FormatToStr("#86 )C", fmtUU), "abc");
}

// The check and the reader follow one rule: a line of n bytes takes (4n + 2) / 3 digits, so
// text the check accepts reads to exactly the bytes it holds, and text it refuses is
// refused by the reader too. Round trips hold for every length.
TEST(TextFormats, UUAndXXCheckAndReaderAgree) {
    // Lengths up to 200 cross the line limits at 45, 90, 135 and 180, so texts of one to five
    // lines are covered with each possible remainder.
    for (int format : {fmtUU, fmtXX}) {
        for (std::size_t size = 1; size <= 200; ++size) {
            const std::string data = Noise(size, static_cast<std::uint32_t>(size) * 13 + 5);
            const std::string text = StrToFormat(data, format);
            // ASSERT ends the test at the first bad length, which keeps one broken rule from
            // printing hundreds of failures.
            ASSERT_TRUE(IsValidFormat(text.data(), static_cast<int>(text.size()), format)) << format << "/" << size;
            ASSERT_EQ(FormatToStr(text, format), data) << format << "/" << size;
        }
    }
    // The bytes field is compared only when valid is true; for refused texts it stays empty and is
    // not looked at.
    struct Case {
        int format;
        std::string text;
        bool valid;
        std::string bytes;
    };
    // The rule (4n + 2) / 3 gives 2, 3 and 4 digits for 1, 2 and 3 bytes. In "-AB-CD" the dash is
    // a count of 1; A and B are 12 and 13, or 001100 001101, whose first eight bits are 0x30, the
    // character '0'. C and D give 0x38 in the same way. A '`' read as a count means zero bytes.
    const Case cases[] = {
        // Two lines of one byte each, with only the digits they need.
        {fmtXX, "-AB-CD", true, "08"},
        {fmtUU, "!80!80", true, "aa"},
        {fmtUU, "!80``", true, "a"},      // the filler digits read as empty lines
        {fmtUU, "\"86)", true, "ab"},     // two bytes need three digits
        {fmtUU, "\"86", false, ""},      // one digit short
        {fmtUU, "#86)", false, ""},       // three bytes need four digits
        {fmtUU, "!8", false, ""},
        {fmtUU, "!8 0", true, "a"},       // separators inside a line are skipped
        {fmtUU, " !80", false, ""},       // but not where a line count is due
        {fmtXX, "1MK7X", true, "abc"},
        {fmtXX, "1MK7", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const bool valid = IsValidFormat(c.text.data(), static_cast<int>(c.text.size()), c.format);
        EXPECT_EQ(c.valid, valid);
        // A TStringFormat_UU reference can hold either object because the XX class derives from
        // the UU class.
        const TStringFormat_UU& cls = c.format == fmtUU ? TStringFormat_UU::Class : TStringFormat_XX::Class;
        if (c.valid) {
            EXPECT_EQ(c.bytes, FormatToStr(c.text, c.format));
            EXPECT_EQ(c.bytes, cls.ToStr(c.text.data(), static_cast<int>(c.text.size())));
        } else {
            // The reader refuses it as well, also when called without the check.
            EXPECT_THROW(cls.ToStr(c.text.data(), static_cast<int>(c.text.size())), EStringFormat);
            EXPECT_THROW(FormatToStr(c.text, c.format), EStringFormat);
        }
    }
}

TEST(TextFormats, FormatNumbersAndTheDefault) {
    EXPECT_EQ(StrToFormat("abc", fmtNONE), "");
    // A null value gives an empty text even though a length of 5 is claimed.
    EXPECT_EQ(StrToFormat(nullptr, 5, fmtHEX), "");
    // A length of -1 means up to the terminating zero, so the part after the embedded zero is not
    // converted.
    EXPECT_EQ(StrToFormat("abc\0def", -1, fmtHEX), "616263");
    // No format is registered under 3. Writing and reading raise the error for it, while fmtNONE
    // above simply gives an empty result.
    ExpectFormatError([] { StrToFormat("abc", 3); }, "String Format \"3\" not exists.");
    ExpectFormatError([] { FormatToStr("abc", 3); }, "String Format \"3\" not exists.");
    EXPECT_EQ(StrToFormat("abc", fmtDEFAULT), "YWJj");
    // The default is global state shared by later tests, so a change made here has to be undone
    // before the test ends.
    SetDefaultStringFormat(fmtHEX);
    EXPECT_EQ(DefaultStringFormat(), fmtHEX);
    EXPECT_EQ(StrToFormat("abc", fmtDEFAULT), "616263");
    // An unknown number is not refused: it selects MIME64 again. This also puts back the default
    // that the test started with.
    SetDefaultStringFormat(3);
    EXPECT_EQ(DefaultStringFormat(), fmtMIME64);
    EXPECT_EQ(StringFormat(fmtDEFAULT), &TStringFormat_MIME64::Class);
    // Looking up an unknown number gives a null pointer, so a caller has to check the result,
    // unlike with the converting functions.
    EXPECT_EQ(StringFormat(3), nullptr);
}

TEST(TextFormats, ConvertFormatAndValidity) {
    // The text is read to bytes first and then written anew: 616263 becomes abc and that becomes
    // YWJj.
    EXPECT_EQ(ConvertFormat("616263", fmtHEX, fmtMIME64), "YWJj");
    EXPECT_EQ(ConvertFormat("YWJj", fmtMIME64, fmtMIME64), "YWJj");
    EXPECT_EQ(ConvertFormat("YWJj", fmtNONE, fmtHEX), "");
    EXPECT_TRUE(IsValidFormat(nullptr, 0, fmtHEX));
    EXPECT_TRUE(IsValidFormat("", 0, fmtUU));
    // The validity check answers false for an unknown format number, where the converters raise an
    // error.
    EXPECT_FALSE(IsValidFormat("12", 2, 3));
    EXPECT_FALSE(IsValidAnsiString("12", 2, 3));
    // Here the bytes 01 FF pass for fmtHEX although neither is a hexadecimal digit, so this check
    // does not ask for hex text as IsValidFormat does. An unknown format still fails.
    EXPECT_TRUE(IsValidAnsiString("\x01\xFF", 2, fmtHEX));
    EXPECT_FALSE(IsValidFormat("12g", 3, fmtHEX));
}

TEST(TextFormats, ClassesCarryTheirNamesNumbersAndTables) {
    struct Row {
        TStringFormatClass cls;
        int format;
        const char* name;
        const char* shortName;
    };
    // The rows stand in the order in which GetStringFormats returns the formats, since the loop
    // compares both lists by index.
    const Row rows[] = {{&TStringFormat::Class, 1, "copy Input to Output", "TStringFormat"},
                        {&TStringFormat_HEX::Class, 16, "Hexadecimal", "HEX"},
                        {&TStringFormat_HEXL::Class, 1016, "Hexadecimal lowercase", "HEXL"},
                        {&TStringFormat_MIME64::Class, 4196, "MIME Base 64", "MIME64"},
                        {&TStringFormat_UU::Class, 21845, "UU Coding", "UU"},
                        {&TStringFormat_XX::Class, 22616, "XX Coding", "XX"}};
    const auto formats = GetStringFormats();
    // Fatal because the loop below indexes the returned list up to 5.
    ASSERT_EQ(formats.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(formats[i].first, rows[i].name);
        EXPECT_EQ(formats[i].second, rows[i].cls);
        EXPECT_EQ(rows[i].cls->Format(), rows[i].format);
        EXPECT_EQ(rows[i].cls->Name(), rows[i].name);
        // The short name is the part after the underscore, as in HEX; the base class has none and
        // keeps its full name.
        EXPECT_EQ(GetShortClassName(rows[i].cls), rows[i].shortName);
    }
    // A table's length is not the number of digits: 48 characters for 16 hex digits, 85 for the 64
    // of MIME64.
    EXPECT_EQ(TStringFormat_HEX::Class.CharTable().size(), 48u);
    EXPECT_EQ(TStringFormat_HEXL::Class.CharTable().size(), 48u);
    EXPECT_EQ(TStringFormat_MIME64::Class.CharTable().size(), 85u);
    EXPECT_EQ(TStringFormat_UU::Class.CharTable().size(), 68u);
    EXPECT_EQ(TStringFormat_XX::Class.CharTable().size(), 74u);
    EXPECT_TRUE(TStringFormat_XX::Class.InheritsFrom(&TStringFormat_UU::Class));
    EXPECT_EQ(GetShortClassName(static_cast<const TClassInfo*>(nullptr)), "");
}

TEST(TextFormats, AFormatWithoutANameOfItsOwnIsKnownByItsShortClassName) {
    class TStringFormat_Plain : public TStringFormat {
    public:
        // Passes a class name and a parent but does not override the name, so Name() has to derive
        // "Plain" from "TStringFormat_Plain".
        TStringFormat_Plain() : TStringFormat("TStringFormat_Plain", &TStringFormat::Class) {}
    };
    const TStringFormat_Plain plain;
    EXPECT_EQ(plain.Name(), "Plain");
}

namespace {

// A format that takes the place of HEX under the same number.
class TStringFormat_Shouting : public TStringFormat_HEX {
public:
    // Names the HEX class as parent and gives no format number of its own, so it keeps the number
    // 16 and collides with HEX on purpose.
    constexpr TStringFormat_Shouting() : TStringFormat_HEX("TStringFormat_Shouting", &TStringFormat_HEX::Class) {}
    // The leading "!" shows which of the two classes did the conversion; the digits still come
    // from HEX.
    std::string StrTo(const void* Value, int Len) const override { return "!" + TStringFormat_HEX::StrTo(Value, Len); }
};
// Lives at namespace scope because the registry hands out addresses of format objects, so a
// registered one must outlive its registration.
const TStringFormat_Shouting kShouting;

}  // namespace

TEST(TextFormats, RegisteringAFormatReplacesTheOneWithItsNumber) {
    // The null entry is ignored and the replacement adds nothing to the list, which is why the
    // size stays 6.
    RegisterStringFormats({&kShouting, nullptr});
    EXPECT_EQ(GetStringFormats().size(), 6u);
    EXPECT_EQ(StrToFormat("a", fmtHEX), "!61");
    // Puts the real HEX back for later tests. The checks before it are EXPECT and not ASSERT, so a
    // failure there does not skip this step.
    RegisterStringFormats({&TStringFormat_HEX::Class});
    EXPECT_EQ(StrToFormat("a", fmtHEX), "61");
}

// ---- Texts ---------------------------------------------------------------------------

TEST(Texts, LineBreaksAndBlocks) {
    EXPECT_EQ(InsertCR("abcdefgh", 4), "abcd\r\nefgh\r\n");
    // A break follows each complete block of four, even at the end of the text, but not the
    // shorter rest.
    EXPECT_EQ(InsertCR("abcdefghi", 4), "abcd\r\nefgh\r\ni");
    // A text no longer than one block stays as it is, and so does any text for a block size of
    // zero.
    EXPECT_EQ(InsertCR("abcdefgh", 8), "abcdefgh");
    EXPECT_EQ(InsertCR("abcdefgh", 0), "abcdefgh");
    EXPECT_EQ(DeleteCR("ab\r\ncd\ne\r"), "abcde");
    // The short last block is framed too. A text that fits into one block, as in the next check,
    // gets no markers at all.
    EXPECT_EQ(InsertBlocks("abcdefg", "[", "]", 3), "[abc][def][g]");
    EXPECT_EQ(InsertBlocks("abc", "[", "]", 3), "abc");
    EXPECT_EQ(RemoveBlocks("[abc][def][g]", "[", "]"), "abcdefg");
    // Only what lies between markers survives, so x and y go. The last block has no end marker and
    // runs to the end of the text.
    EXPECT_EQ(RemoveBlocks("x[abc]y[de", "[", "]"), "abcde");
    EXPECT_EQ(RemoveBlocks("abc]def]", "", "]"), "abcdef");
    // Without a start marker nothing counts as being inside a block, so the result is empty and
    // not the input.
    EXPECT_EQ(RemoveBlocks("no markers", "[", "]"), "");
    // Empty markers frame the whole text instead of looping forever.
    EXPECT_EQ(RemoveBlocks("abc", "", ""), "abc");
    EXPECT_EQ(RemoveBlocks(InsertBlocks("-----BEGIN", "<", ">\r\n", 4), "<", ">\r\n"), "-----BEGIN");
}

// ---- Helpers -------------------------------------------------------------------------

TEST(Helpers, RndXORBufferMixesWithItsSeed) {
    std::string data = "abc";
    // The buffer is changed in place and the return value is the seed after the run, so later
    // checks see the new bytes in data.
    EXPECT_EQ(RndXORBuffer(0, data.data(), 3), 0xB9DDB3CFu);
    EXPECT_EQ(data, Bytes({0x0B, 0x6F, 0xB9}));
    EXPECT_EQ(RndXORBuffer(77, nullptr, 3), 77u);
    EXPECT_EQ(RndXORBuffer(77, data.data(), 0), 77u);
    EXPECT_EQ(data, Bytes({0x0B, 0x6F, 0xB9}));
}

TEST(Helpers, RndTimeSeedChangesWithTheCounter) {
    const std::uint32_t first = RndTimeSeed();
    bool changed = false;
    // Two calls close together may fall on the same counter tick, so up to 1000 attempts are
    // allowed and the loop stops at the first different value.
    for (int i = 0; i < 1000 && !changed; ++i) changed = RndTimeSeed() != first;
    EXPECT_TRUE(changed);
    EXPECT_GT(PerfFreq(), 0.0);
}

TEST(Helpers, BitsAndBytes) {
    EXPECT_EQ(ROL(0x80000001u, 1), 0x00000003u);
    // Rotation counts are taken modulo 32, so 32 changes nothing and 36 acts as 4. A plain C++
    // shift by 32 would be undefined.
    EXPECT_EQ(ROL(0x12345678u, 32), 0x12345678u);
    EXPECT_EQ(ROL(0x12345678u, 36), 0x23456781u);
    EXPECT_EQ(ROR(0x00000003u, 1), 0x80000001u);
    // The rotation comes first and the addition second: 0x80000000 turns into 1, and 1 + 5 is 6.
    // Adding first would give 11.
    EXPECT_EQ(ROLADD(0x80000000u, 5, 1), 6u);
    // Again the rotation is first: 2 becomes 1, and 1 - 2 wraps to 0xFFFFFFFF.
    EXPECT_EQ(RORSUB(2u, 2, 1), 0xFFFFFFFFu);
    EXPECT_EQ(SwapInteger(0x12345678u), 0x78563412u);
    EXPECT_EQ(SwapBits(0x00000001u), 0x80000000u);
    EXPECT_EQ(SwapBits(0x12345678u), 0x1E6A2C48u);
    EXPECT_EQ(LSBit(0x00F0u), 4);
    EXPECT_EQ(MSBit(0x00F0u), 7);
    // The index of the bit comes back only when exactly one is set; with two bits, as in 0x0101,
    // the answer is 0.
    EXPECT_EQ(OneBit(0x0100u), 8);
    EXPECT_EQ(OneBit(0x0101u), 0);
    unsigned char words[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    SwapIntegerBuffer(words + 1, words + 1, 2);  // unaligned and in place
    // The count of 2 means integers, so eight bytes are swapped in two groups of four. The first
    // byte lies before the range and must stay 0.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(words), 9), Bytes({0, 4, 3, 2, 1, 8, 7, 6, 5}));
    EXPECT_GE(CPUType(), 3);
}

TEST(Helpers, CompareAndXorBuffers) {
    EXPECT_EQ(MemCompare("abc", "abc", 3), 0);
    EXPECT_EQ(MemCompare("abc", "abd", 0), 0);
    // The result is the difference of the first unequal bytes taken as unsigned: 0xF0 - 0x10 =
    // 0xE0. As signed characters they would give -32 and the wrong order.
    EXPECT_EQ(MemCompare("ab\xF0", "ab\x10", 3), 0xE0);
    EXPECT_EQ(MemCompare("ab\x10", "ab\xF0", 3), -0xE0);
    std::string a = "\x01\x02\x03", b = "\xF0\xF0\xF0";
    // The first source is also the destination, which checks that the function can work in place.
    XORBuffers(a.data(), b.data(), 3, a.data());
    EXPECT_EQ(a, "\xF1\xF2\xF3");
}

// ---- Protection ----------------------------------------------------------------------

namespace {

// A protection that XORs every byte with a key for encode and decode, records the calls it
// gets and counts its destructions.
class TTracer : public TProtection {
public:
    static const TClassInfo Class;
    // The tag serves both as the letter in the log and as the XOR key, so a test can predict the
    // trace and the coded bytes from one character.
    TTracer(std::string* log, char tag, TProtection* next = nullptr) : TProtection(next), log_(log), tag_(tag) {}
    // Writes to the log while dying, so the string must outlive the object; the tests declare the
    // log before the tracers.
    ~TTracer() override { *log_ += std::string("~") + tag_; }
    const TClassInfo* ClassType() const override { return &Class; }

    // Logs before calling the base, which passes the call down the chain. The log therefore reads
    // from the head to the tail.
    void CodeInit(TPAction Action) override {
        *log_ += std::string("I") + tag_;
        TProtection::CodeInit(Action);
    }
    void CodeDone(TPAction Action) override {
        *log_ += std::string("D") + tag_;
        TProtection::CodeDone(Action);
    }
    void CodeBuf(void* Buffer, int Size, TPAction Action) override {
        *log_ += std::string("B") + tag_ + std::to_string(Size);
        // XOR undoes itself, so encode and decode share one loop. For other actions, such as
        // paCalc, the call is logged and the buffer left alone.
        if (Action == paEncode || Action == paDecode)
            for (int i = 0; i < Size; ++i) static_cast<char*>(Buffer)[i] ^= tag_;
        TProtection::CodeBuf(Buffer, Size, Action);
        // The throw comes after the bytes were coded and the chain was called. With failAfter_ at
        // 1 the first call fails; the counter is then 0, which means off.
        if (failAfter_ && --failAfter_ == 0) throw vcl::EWriteError("test failure");
    }
    int failAfter_ = 0;

private:
    std::string* log_;
    char tag_;
};
// The parent pointer is what lets IsObject recognise a tracer as a TProtection, and the seven
// letters of the name are what Identity hashes.
const TClassInfo TTracer::Class{"TTracer", &TProtection::Class};

}  // namespace

TEST(Protection, ChainedProtectionsDieWithTheirChain) {
    std::string log;
    {
        TTracer head(&log, 'a', new TTracer(&log, 'b', new TTracer(&log, 'c')));
        // An object on the stack has no owner and counts 0, while a chained one counts the
        // reference held by its predecessor.
        EXPECT_EQ(head.RefCount(), 0);
        EXPECT_EQ(head.GetProtection()->RefCount(), 1);
        head.CodeBuffer(nullptr, 0, paCalc);
    }
    // Each phase runs through the whole chain before the next one starts. The destructions go from
    // head to tail because a tracer logs its own end before its base releases the next.
    EXPECT_EQ(log, "IaIbIcBa0Bb0Bc0DaDbDc~a~b~c");
}

TEST(Protection, ReplacingTheChainedProtectionReleasesTheOldOne) {
    std::string log;
    TTracer head(&log, 'a', new TTracer(&log, 'b'));
    TTracer* kept = new TTracer(&log, 'k');
    // The test takes its own reference, so kept survives being removed from the chain below.
    kept->AddRef();
    head.SetProtection(kept);
    EXPECT_EQ(log, "~b");
    EXPECT_EQ(kept->RefCount(), 2);
    head.SetProtection(kept);  // the same one: nothing changes
    EXPECT_EQ(kept->RefCount(), 2);
    head.SetProtection(nullptr);
    // The last reference goes here and Release deletes the object, so kept must not be used after
    // this line.
    EXPECT_EQ(kept->Release(), 0);
    EXPECT_EQ(log, "~b~k");
}

TEST(Protection, CircularChainIsRefusedAndTheOldChainStays) {
    std::string log;
    TTracer* tail = new TTracer(&log, 'c');
    TTracer* middle = new TTracer(&log, 'b', tail);
    TTracer head(&log, 'a', middle);
    try {
        // Accepting this link would close the ring a, b, c, a, and calls passed down the chain
        // would never end.
        tail->SetProtection(&head);
        ADD_FAILURE() << "no EProtection";
    } catch (const EProtection& e) {
        EXPECT_EQ(e.Message, "Circular Protection detected, Protection Object is invalid.");
    }
    EXPECT_THROW(head.SetProtection(&head), EProtection);
    // Both refusals must leave the links untouched: the tail still has no successor and the head
    // still has its old one.
    EXPECT_EQ(tail->GetProtection(), nullptr);
    EXPECT_EQ(head.GetProtection(), middle);
}

TEST(Protection, IdentityIsTheComplementedCrc16OfTheClassName) {
    EXPECT_EQ(TProtection::Identity(&TProtection::Class),
              static_cast<std::uint16_t>(~CRC16(0x1234, "TProtection", 11)));
    std::string log;
    TTracer t(&log, 'a');
    // The ~ works on a promoted int and sets the upper bits, so the cast back to 16 bits is needed
    // for the comparison.
    EXPECT_EQ(t.Identity(), static_cast<std::uint16_t>(~CRC16(0x1234, "TTracer", 7)));
    EXPECT_TRUE(IsObject(&t, &TProtection::Class));
    EXPECT_FALSE(IsObject(nullptr, &TProtection::Class));
}

TEST(Protection, CodeBufferRunsDoneAlsoWhenCodingFails) {
    std::string log;
    TTracer t(&log, 'a');
    t.failAfter_ = 1;
    char data[4] = {};
    EXPECT_THROW(t.CodeBuffer(data, 4, paEncode), vcl::EWriteError);
    // Done appears although CodeBuf threw, and the error still reaches the caller.
    EXPECT_EQ(log, "IaBa4Da");
}

TEST(Protection, CodeStreamCodesInPiecesWithProgress) {
    std::string log;
    TTracer t(&log, 'x');
    const std::string data = Noise(9000, 5);
    vcl::TMemoryStream source, dest;
    source.WriteBuffer(data.data(), static_cast<int>(data.size()));
    std::vector<std::pair<int, int>> calls;
    Progress = [&](TProtection*, int current, int maximal) { calls.push_back({current, maximal}); };
    // A size of -1 means the whole stream from its beginning: writing left the position at the
    // end, yet all 9000 bytes are coded.
    t.CodeStream(&source, &dest, -1, paEncode);
    // Progress is a global whose lambda refers to the local vector, so it has to be cleared before
    // the vector goes out of scope.
    Progress = nullptr;
    EXPECT_EQ(log, "IxBx4096Bx4096Bx808Dx");
    // The pieces are 4096, 4096 and 808 bytes. The reports begin at 0, give the amount reached
    // after each piece, and close with {0, 0} as the end signal.
    const std::vector<std::pair<int, int>> expected{{0, 9000}, {4096, 9000}, {8192, 9000}, {9000, 9000}, {0, 0}};
    EXPECT_EQ(calls, expected);
    ASSERT_EQ(dest.Size(), 9000);
    std::string coded(reinterpret_cast<const char*>(dest.Memory()), 9000);
    for (std::size_t i = 0; i < 9000; ++i) ASSERT_EQ(coded[i], static_cast<char>(data[i] ^ 'x'));
}

TEST(Protection, CodeStreamWithoutDestinationCodesInPlace) {
    std::string log;
    TTracer t(&log, 'x');
    vcl::TMemoryStream stream;
    stream.WriteBuffer("abcdef", 6);
    stream.SetPosition(2);
    // With an explicit size the work starts at the current position, so only c, d and e change and
    // a, b and f around them must stay.
    t.CodeStream(&stream, nullptr, 3, paEncode);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), 6),
              std::string("ab") + static_cast<char>('c' ^ 'x') + static_cast<char>('d' ^ 'x') +
                  static_cast<char>('e' ^ 'x') + "f");
    log.clear();
    t.CodeStream(&stream, nullptr, 0, paEncode);
    // A size of 0 still runs Init and Done, whereas the missing source further down causes no call
    // at all.
    EXPECT_EQ(log, "IxDx");
    log.clear();
    t.CodeStream(nullptr, &stream, 5, paEncode);
    EXPECT_EQ(log, "");
}

TEST(Protection, CodeStreamEndsEarlyAtTheEndOfTheSourceAndCalcWritesNothing) {
    std::string log;
    TTracer t(&log, 'x');
    vcl::TMemoryStream source, dest;
    source.WriteBuffer("abc", 3);
    // Necessary because a positive size reads from the current position, which writing has moved
    // to the end.
    source.SetPosition(0);
    t.CodeStream(&source, &dest, 100, paCalc);
    // 100 bytes were requested and 3 exist: the run ends quietly after the short piece.
    EXPECT_EQ(log, "IxBx3Dx");
    EXPECT_EQ(dest.Size(), 0);
}

TEST(Protection, CodeStreamFailureStillFinishesTheRun) {
    std::string log;
    TTracer t(&log, 'x');
    t.failAfter_ = 1;
    vcl::TMemoryStream stream;
    stream.WriteBuffer(std::string(5000, 'q').data(), 5000);
    std::vector<std::pair<int, int>> calls;
    Progress = [&](TProtection*, int current, int maximal) { calls.push_back({current, maximal}); };
    EXPECT_THROW(t.CodeStream(&stream, nullptr, -1, paEncode), vcl::EWriteError);
    Progress = nullptr;
    // The failure hits the first of two pieces, so the remaining 904 bytes are never attempted,
    // yet Done is still called.
    EXPECT_EQ(log, "IxBx4096Dx");
    // The closing report is sent after a failure too, so a progress display is not left standing
    // halfway.
    EXPECT_EQ(calls.back(), std::make_pair(0, 0));
}

TEST(Protection, CodeAnsiStringReadsAndWritesTextFormats) {
    std::string log;
    TTracer t(&log, '\x01');
    // Encoding codes the bytes and then writes the format: 61 62 63 XOR 01 gives 60 63 62.
    // Decoding reads the format first and codes afterwards.
    EXPECT_EQ(t.CodeAnsiString("abc", paEncode, fmtHEX), "606362");
    EXPECT_EQ(t.CodeAnsiString("606362", paDecode, fmtHEX), "abc");
    // With paCalc the bytes are not changed, so the result is merely the input in the requested
    // format.
    EXPECT_EQ(t.CodeAnsiString("abc", paCalc, fmtMIME64), "YWJj");
    EXPECT_EQ(t.CodeAnsiString("", paEncode, fmtHEX), "");
    ExpectFormatError([&] { t.CodeAnsiString("zz", paDecode, fmtHEX); }, "Input is not an valid Hexadecimal Format.");
}

namespace {

// Ties a directory to a scope, so it is removed even when a fatal assertion leaves the test early.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X in place, so the pattern must be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/voddecutil_XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The temporary stream closes at the end of the statement, so the data is in the file when the
// function returns.
void WriteFile(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Xored(std::string s, char key) {
    for (char& c : s) c ^= key;
    return s;
}

}  // namespace

TEST(Protection, CodeFileWritesANewFileAndReplacesAnOldOne) {
    TempDir dir;
    std::string log;
    TTracer t(&log, 'k');
    WriteFile(dir.File("in"), "plain text");
    // The old content is longer than the new on purpose: an output that was overwritten but not
    // shortened would show its tail.
    WriteFile(dir.File("out"), "an older and longer content");
    t.CodeFile(dir.File("in"), dir.File("out"), paEncode);
    EXPECT_EQ(ReadFile(dir.File("out")), Xored("plain text", 'k'));
    EXPECT_EQ(ReadFile(dir.File("in")), "plain text");
}

TEST(Protection, CodeFileCodesInPlaceForTheSameFileOrABlankDestination) {
    TempDir dir;
    std::string log;
    TTracer t(&log, 'k');
    WriteFile(dir.File("f"), "data");
    // The blanks count as no destination, so the source is coded in place.
    t.CodeFile(dir.File("f"), "  ", paEncode);
    EXPECT_EQ(ReadFile(dir.File("f")), Xored("data", 'k'));
    // Another spelling of the same file, and a hard link to it.
    t.CodeFile(dir.File("f"), dir.File("./f"), paEncode);
    // The second pass with the same key brings back the plain data, which shows that ./f was coded
    // in place.
    EXPECT_EQ(ReadFile(dir.File("f")), "data");
    // A hard link has a different name but the same file behind it, so comparing path texts would
    // not reveal it.
    ASSERT_EQ(link(dir.File("f").c_str(), dir.File("g").c_str()), 0);
    t.CodeFile(dir.File("f"), dir.File("g"), paEncode);
    EXPECT_EQ(ReadFile(dir.File("f")), Xored("data", 'k'));
    // A name that differs only in letter case is another file here.
    t.CodeFile(dir.File("f"), dir.File("F"), paEncode);
    // f held coded bytes before the call, so coding them once more into F yields the plain data.
    EXPECT_EQ(ReadFile(dir.File("F")), "data");
}

TEST(Protection, CodeFileCalcOnlyReadsAndAMissingSourceRaises) {
    TempDir dir;
    std::string log;
    TTracer t(&log, 'k');
    WriteFile(dir.File("f"), "data");
    t.CodeFile(dir.File("f"), "", paCalc);
    EXPECT_EQ(log, "IkBk4Dk");
    // With paCalc a blank destination does not mean writing back: the file is read and keeps its
    // content.
    EXPECT_EQ(ReadFile(dir.File("f")), "data");
    EXPECT_THROW(t.CodeFile(dir.File("missing"), dir.File("out"), paEncode), vcl::EFOpenError);
}
