// What the planner and the updater share of the update server's exchange: the version code
// and the navigation-data date they send, the reader of the server's answer (the planner and
// the updater read the same lines a little differently, so the reading is an option), the
// download checks the answer carries, and one verified file download.
//
// The answer is a text of lines, each a comma text whose field 0 is a keyword ("ORVALE",
// "NAVDATA", "FILE", "MESSAGE", "MSG"). Field 3 of "ORVALE" and "NAVDATA" carries
// "<SHA-256 in hex>:<bytes>" of the file behind field 2, field 3 of "FILE" a quoted list of
// such pairs in the order of the names; a download without a well-formed pair is refused.
// A version code or date that is no number raises vcl::EConvertError and nothing of the
// answer is used.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DateTime.h"
#include "HttpClient.h"
#include "SysUtils.h"

class TExeVersion;

// The address of the update server when the settings name none (or one that may not be used).
inline constexpr char kBuiltInUpdateServer[] = "https://update.orvale.invalid/";
// The answer both programs take when the server cannot be reached: it holds no keyword.
inline constexpr char kNoServerAnswer[] = "Unable to contact server!";

// ---- versions and dates ----

struct TVersionNumbers {
    int Major = 0, Minor = 0, Release = 0, Build = 0;
};

// "%02d%02d%02d%03d" of the version's four parts ("040100123" for 4.1.0.123).
std::string FormatVersionCode(const TVersionNumbers& Version);
// The version code of the running program read from its version table; EConvertError when
// the table holds no four-part file version.
std::string GetVersionCode(const TExeVersion& Version);
// Reads a version code by position: characters 1-2, 3-4, 5-6 and 7-9. A text shorter than
// nine characters or with anything but digits there raises EConvertError.
TVersionNumbers ParseVersionCode(const std::string& Code);
// "4.1.2.15": the parts joined by points without leading zeros.
std::string DisplayVersion(const TVersionNumbers& Version);

// The day of `Date` as "%04d-%02d-%02d"; the time of day is dropped.
std::string FormatIsoDate(vcl::TDateTime Date);
// Year from characters 1-4, month 6-7, day 9-10 (characters 5 and 8 are not looked at, so
// "2024/03/01" reads as "2024-03-01"). A text that is no such date raises EConvertError.
vcl::TDateTime ParseIsoDate(const std::string& Text);
// The first day the programs count navigation data from: 2000-01-01.
vcl::TDateTime FirstNavdataDate();
// The installed navigation data's date from the stored text of NavdataLastUpdate: empty is
// the shipped value and reads 2000-01-01; "YYYY-MM-DD" (what the updater writes) and the
// short date and time of `Settings` are taken; any other text raises EConvertError. Days
// before 2000-01-01 read as 2000-01-01 (midnight).
vcl::TDateTime ReadNavdataDate(const std::string& Stored, const vcl::TFormatSettings& Settings);

// ---- the answer ----

// The class library's comma text: fields separated by commas; blanks and control characters
// before a field skipped; a field that starts with a double quote runs to the closing quote
// (two quotes inside stand for one); an unquoted field ends at a comma, blank or control
// character; a comma that ends the text adds an empty field.
std::vector<std::string> SplitCommaText(const std::string& Text);
// Lines split at CR, LF or CR LF.
std::vector<std::string> SplitLines(const std::string& Text);

// How a downloaded file is checked: its SHA-256 (64 hex digits, lower case) and its size.
struct TDownloadCheck {
    std::string Sha256;
    std::int64_t Bytes = 0;
};
// "<64 hex digits>:<decimal bytes>", or nothing when the text is not exactly that.
std::optional<TDownloadCheck> ParseDownloadCheck(const std::string& Text);

// The planner only tells the user; the updater acts. They read the lines alike except:
// the planner ignores field 1 of "MSG" (only its link counts) and sets no plain-message
// flag; the updater takes field 1 of "MESSAGE" and "MSG" alike and raises the plain-message
// flag for any line that holds "MSG" anywhere.
enum class TAnswerReading { Planner, Updater };

struct TUpdateAnswer {
    // "ORVALE": a new program.
    bool NewProgram = false;
    TVersionNumbers Version;
    std::string ProgramUrl;
    std::optional<TDownloadCheck> ProgramCheck;
    // "NAVDATA": new navigation data (dated NavDate).
    bool NewNavdata = false;
    vcl::TDateTime NavDate = 0;
    std::string NavdataUrl;
    std::optional<TDownloadCheck> NavdataCheck;
    // "FILE": the list as sent and its names; checks in the order of the names (empty when
    // the line carried no well-formed list).
    bool NewFiles = false;
    std::string FileListText;
    std::vector<std::string> FileNames;
    std::string FileBaseUrl;
    std::vector<std::optional<TDownloadCheck>> FileChecks;
    // "MESSAGE" (and, for the updater, "MSG").
    bool NewMessage = false;
    std::string MessageText;
    std::string MessageLink;
    // Updater only: a line held "MSG" somewhere.
    bool PlainMessage = false;
    // Updater only: the status texts of the lines' keyword tests, in order.
    std::vector<std::string> StatusTexts;
};

TUpdateAnswer ReadUpdateAnswer(const std::string& Text, TAnswerReading Reading);

// ---- the exchange ----

// The base address to ask: `Setting` when it is an https address, or an http address of a
// loopback host (tests); the built-in address otherwise (also when empty). Ends in "/".
std::string UpdateServerBase(const std::string& Setting);
// Whether the programs may ask `Url` at all: https with a host, or http on a loopback host.
bool UpdateAddressAllowed(const std::string& Url);
// base + "or84arupdates.php?version=" + code + "&navdate=" + date.
std::string UpdateQueryUrl(const std::string& Base, const std::string& VersionCode, const std::string& NavDate);
// Percent-encodes everything but letters, digits, "-", ".", "_" and "~".
std::string PercentEncode(const std::string& Text);

// A file name the updater may write: a base name of letters, digits, ".", "_" and "-", no
// leading dot, at most 64 characters, and none of the databases, the key file, the
// navigation exchange's files or the programs. Empty when allowed, else why not.
std::string ExtraFileRefusal(const std::string& Name);

// Downloads `Url` into `Target` only when the answer is complete, has status 200 and matches
// `Check`; the file then keeps the mode of the file it replaces (a new program file gets
// 0755, any other new file 0644). Without a check nothing is requested and the result is a
// failure (HashMismatch) with its reason in Message.
HttpResult VerifiedDownload(HttpClient& Client, const std::string& Url, const std::string& Target,
                            const std::optional<TDownloadCheck>& Check,
                            std::function<void(std::int64_t, std::int64_t)> Progress = nullptr,
                            bool Program = false);
