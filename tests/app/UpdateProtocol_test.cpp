// The update exchange's pieces both programs share: comma text, version codes, dates, the
// download checks, the answer in its two readings, the server address and the extra files'
// names.
#include <gtest/gtest.h>

#include "ExeVer.h"
#include "SysUtils.h"
#include "UpdateProtocol.h"

namespace {

using Fields = std::vector<std::string>;

TEST(UpdateProtocol, CommaTextSplitsAsTheClassLibraryDoes) {
    // Each pair holds the raw text and the fields expected from it. Empty text gives no fields at
    // all, while ",,x" gives two empty fields before the x, so a comma is what brings an empty
    // field into being.
    const std::pair<const char*, Fields> cases[] = {
        {"", {}},
        {"ORVALE,040102015,http://x/o", {"ORVALE", "040102015", "http://x/o"}},
        // An unquoted blank ends a field; quoted, the text stays one field.
        {"MESSAGE,Hello world,link", {"MESSAGE", "Hello", "world", "link"}},
        {"MESSAGE,\"Hello, \"\"big\"\" world\",link", {"MESSAGE", "Hello, \"big\" world", "link"}},
        // Blanks and control characters before a field are skipped; a final comma adds a field.
        {"  \tFILE , \"a.txt,b.pdf\" ,", {"FILE", "a.txt,b.pdf", ""}},
        {",,x", {"", "", "x"}},
        {"\"open quote runs to the end", {"open quote runs to the end"}},
    };
    for (const auto& [text, fields] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(SplitCommaText(text), fields);
    }
    // CR LF counts as one break, and a lone CR or a lone LF as one each. Two LFs in a row
    // therefore leave an empty line between c and d, which is kept.
    EXPECT_EQ(SplitLines("a\r\nb\rc\n\nd"), (Fields{"a", "b", "c", "", "d"}));
}

TEST(UpdateProtocol, VersionCodesAreFormedAndReadByPosition) {
    for (const auto& [fileVersion, code] : {std::pair{"4.1.0.123", "040100123"}, {"4.12.3.5", "041203005"}}) {
        const TVersionTable table{{"FileVersion", fileVersion}};
        EXPECT_EQ(GetVersionCode(TExeVersion(table)), code);
    }
    // An empty FileVersion has no numbers to form a code from, and it must raise an error rather
    // than pass as version zero.
    const TVersionTable noVersion{{"FileVersion", ""}};
    EXPECT_THROW(GetVersionCode(TExeVersion(noVersion)), vcl::EConvertError);

    // The code is cut by position into 04, 01, 02 and 015. Display drops the leading zeros, and
    // formatting has to put them back to reach the same nine digits.
    const TVersionNumbers read = ParseVersionCode("040102015");
    EXPECT_EQ(DisplayVersion(read), "4.1.2.15");
    EXPECT_EQ(FormatVersionCode(read), "040102015");
    // The last three texts are nine characters long, so a length check alone would let them
    // through. "0401-2015" would even yield -2 as its third number if each part were read as a
    // signed integer.
    for (const char* bad : {"", "04010201", "04O102015", "0401-2015", " 40102015"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ParseVersionCode(bad), vcl::EConvertError);
    }
}

TEST(UpdateProtocol, DatesAndTheInstalledNavdataDate) {
    // The fraction 0.75 is 18:00 on that day. The time is cut off, not rounded up to 2 March.
    EXPECT_EQ(FormatIsoDate(vcl::EncodeDate(2024, 3, 1) + 0.75), "2024-03-01");
    EXPECT_EQ(ParseIsoDate("2024/03/01"), vcl::EncodeDate(2024, 3, 1));
    // "2024-02-30" has the right shape but names no real day, so the calendar is checked as well
    // as the digits. The others break the fixed widths, carry a trailing character or hold no
    // digits.
    for (const char* bad : {"2024-02-30", "2024-3-1", "24-03-01", "2024-03-01x", "abcd-ef-gh", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ParseIsoDate(bad), vcl::EConvertError);
    }

    vcl::TFormatSettings settings;  // M/d/yyyy
    // 1 January 2000 is the lower bound: an empty text yields it, and the day before, 1999-12-31,
    // is raised to it.
    const vcl::TDateTime first = vcl::EncodeDate(2000, 1, 1);
    EXPECT_EQ(ReadNavdataDate("", settings), first);
    EXPECT_EQ(ReadNavdataDate("1999-12-31", settings), first);
    EXPECT_EQ(ReadNavdataDate("2024-03-01", settings), vcl::EncodeDate(2024, 3, 1));
    // This text is not in ISO form, so the settings decide its order: month first gives 1 March,
    // not 3 January.
    EXPECT_EQ(ReadNavdataDate("3/1/2024", settings), vcl::EncodeDate(2024, 3, 1));
    // What the updater wrote stays readable under another short date format.
    settings.ShortDateFormat = "dd.MM.yyyy";
    settings.DateSeparator = '.';
    EXPECT_EQ(ReadNavdataDate("2024-03-01", settings), vcl::EncodeDate(2024, 3, 1));
    // Text that fits neither form raises an error; only an empty one falls back to the first date.
    EXPECT_THROW(ReadNavdataDate("yesterday", settings), vcl::EConvertError);
}

TEST(UpdateProtocol, DownloadChecksAreExactlyAHashAndASize) {
    // A SHA-256 hash is 32 bytes, hence 64 hex digits. Capitals are accepted but come back in
    // lower case, so later comparisons need only one spelling.
    const std::string hash(64, 'A');
    const auto check = ParseDownloadCheck(hash + ":1234");
    ASSERT_TRUE(check);
    EXPECT_EQ(check->Sha256, std::string(64, 'a'));
    EXPECT_EQ(check->Bytes, 1234);
    // Each text spoils one part: the size is missing, negative or followed by a letter, the hash
    // is a digit short or holds a "g", or a third part follows. The result is then empty and no
    // exception is raised, unlike with version codes and dates.
    for (const std::string& bad : {std::string(), hash, hash + ":", hash + ":-1", hash + ":12x",
                                   std::string(63, 'a') + ":1", std::string(63, 'a') + "g:1", hash + ":1:2"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseDownloadCheck(bad));
    }
}

TEST(UpdateProtocol, TheTwoReadingsOfOneAnswer) {
    const std::string sum(64, 'b');
    // The lines end in CR LF, LF and CR by turns, so the reading must cope with a mixture.
    // "Welcome" matches no keyword and is passed over. The FILE line quotes its names and its
    // checks because both are comma lists inside one field.
    const std::string text = "Welcome\r\n"
                             "ORVALE,040102015,https://s/Orvale4," + sum + ":10\n"
                             "NAVDATA,2024-03-01,https://s/nav.php?id=7," + sum + ":20\r"
                             "FILE,\"a.txt,b.pdf\",https://s/files/,\"" + sum + ":1," + sum + ":2\"\n"
                             "MESSAGE,\"Hello there\",https://s/news\n"
                             "MSG,\"Plain words\",https://s/msg\n"
                             "NAVDATA\n";
    const TUpdateAnswer planner = ReadUpdateAnswer(text, TAnswerReading::Planner);
    EXPECT_TRUE(planner.NewProgram && planner.NewNavdata && planner.NewFiles && planner.NewMessage);
    EXPECT_EQ(DisplayVersion(planner.Version), "4.1.2.15");
    EXPECT_EQ(planner.ProgramUrl, "https://s/Orvale4");
    ASSERT_TRUE(planner.ProgramCheck);
    EXPECT_EQ(planner.ProgramCheck->Bytes, 10);
    EXPECT_EQ(planner.NavDate, vcl::EncodeDate(2024, 3, 1)) << "a bare NAVDATA line changes nothing";
    EXPECT_EQ(planner.NavdataUrl, "https://s/nav.php?id=7");
    EXPECT_EQ(planner.FileNames, (Fields{"a.txt", "b.pdf"}));
    // Checks belong to names by position, so the second one, with 2 bytes, is for b.pdf. The size
    // is asserted first because the next line indexes the list.
    ASSERT_EQ(planner.FileChecks.size(), 2u);
    EXPECT_EQ(planner.FileChecks[1]->Bytes, 2);
    // The planner keeps MESSAGE's text and takes only MSG's link; it has no plain message.
    EXPECT_EQ(planner.MessageText, "Hello there");
    EXPECT_EQ(planner.MessageLink, "https://s/msg");
    EXPECT_FALSE(planner.PlainMessage);
    EXPECT_TRUE(planner.StatusTexts.empty());

    // The same text now takes its message from the MSG line instead of the MESSAGE line.
    const TUpdateAnswer updater = ReadUpdateAnswer(text, TAnswerReading::Updater);
    EXPECT_EQ(updater.MessageText, "Plain words");
    EXPECT_TRUE(updater.PlainMessage);
    EXPECT_EQ(updater.StatusTexts.back(), "Found new Navdata!");
    // "MSG" anywhere in a line raises the updater's plain-message flag, also in a file name.
    EXPECT_TRUE(ReadUpdateAnswer("FILE,\"MSGhelp.txt\",https://s/", TAnswerReading::Updater).PlainMessage);

    // The constant for a server that gave no answer goes through the normal reading and yields no
    // news, without an exception.
    const TUpdateAnswer nothing = ReadUpdateAnswer(kNoServerAnswer, TAnswerReading::Planner);
    EXPECT_FALSE(nothing.NewProgram || nothing.NewNavdata || nothing.NewFiles || nothing.NewMessage);
    // A version in dotted form or a month 13 makes the whole reading throw, whereas a bad download
    // check only drops that check.
    EXPECT_THROW(ReadUpdateAnswer("ORVALE,4.1.2.15", TAnswerReading::Planner), vcl::EConvertError);
    EXPECT_THROW(ReadUpdateAnswer("NAVDATA,2024-13-01", TAnswerReading::Updater), vcl::EConvertError);
    // A missing or malformed check leaves the download without one.
    EXPECT_FALSE(ReadUpdateAnswer("ORVALE,040102015,https://s/o,deadbeef:1", TAnswerReading::Updater).ProgramCheck);
}

TEST(UpdateProtocol, OnlyHttpsOrLoopbackServersAreAsked) {
    // A setting that is not accepted falls back to the built-in server without an error. Plain
    // http passes only when the whole host is a loopback name, so 127.0.0.1.evil.example fails
    // although it begins like one. A missing final slash is added.
    const std::pair<const char*, const char*> cases[] = {
        {"", kBuiltInUpdateServer},
        {"https://updates.example.org/orvale/", "https://updates.example.org/orvale/"},
        {"https://updates.example.org/orvale", "https://updates.example.org/orvale/"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/"},
        {"http://localhost/u/", "http://localhost/u/"},
        {"http://updates.example.org/", kBuiltInUpdateServer},
        {"http://127.0.0.1.evil.example/", kBuiltInUpdateServer},
        {"http://user@127.0.0.1/", kBuiltInUpdateServer},
        {"ftp://127.0.0.1/", kBuiltInUpdateServer},
        {"https:///", kBuiltInUpdateServer},
        {"https://s/?x=1", kBuiltInUpdateServer},
    };
    for (const auto& [setting, base] : cases) {
        SCOPED_TRACE(setting);
        EXPECT_EQ(UpdateServerBase(setting), base);
    }
    // The page name is joined directly to the base, which is why a base must end in a slash and
    // may not carry a query of its own.
    EXPECT_EQ(UpdateQueryUrl("http://127.0.0.1/", "040100123", "2000-01-01"),
              "http://127.0.0.1/or84arupdates.php?version=040100123&navdate=2000-01-01");
    // The text is escaped byte by byte: ä is two bytes in UTF-8 and becomes %C3%A4. The slash is
    // escaped too, so this suits a single query value and not a whole address.
    EXPECT_EQ(PercentEncode("a b&c/ä"), "a%20b%26c%2F%C3%A4");
}

TEST(UpdateProtocol, ExtraFilesAreHarmlessBaseNames) {
    // An empty refusal text means the name is accepted. The name of 64 characters is the longest
    // allowed, as the one of 65 below is refused.
    for (const std::string& allowed :
         {std::string("readme.txt"), std::string("FlightPlan-2.QR3"), std::string("a_b.pdf"), std::string(64, 'x')})
        EXPECT_EQ(ExtraFileRefusal(allowed), "") << allowed;
    // Besides path separators, a leading dot, blanks and bytes outside ASCII, certain names are
    // reserved. Capitals do not get past that, as NAVDATA.ADB and OR84UPDATE.exe show.
    for (const std::string& refused :
         {std::string("../x"), std::string("/x"), std::string("a/b"), std::string(".hidden"), std::string(""),
          std::string(65, 'x'), std::string("orvale.adb"), std::string("NAVDATA.ADB"), std::string("NewNavdata.adb"),
          std::string("_navdata.adb"), std::string("orvale.key"), std::string("Orvale4"), std::string("OR84UPDATE.exe"),
          std::string("x.part"), std::string("a b"), std::string("a\\b"), std::string("na\xefve")})
        EXPECT_NE(ExtraFileRefusal(refused), "") << refused;
}

}  // namespace
