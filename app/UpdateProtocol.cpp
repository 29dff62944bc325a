// The update server's exchange shared by both programs; see UpdateProtocol.h.
#include "UpdateProtocol.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "DateTimeText.h"
#include "ExeVer.h"
#include "SysUtils.h"

namespace {

// Converts versions and dates to fixed-width text and back, reads the server's answer, and decides
// which addresses and file names may be used. ReadUpdateAnswer cuts the text into lines and the
// lines into fields, then hands these to the version, date and checksum parsers. A bad version or
// date leaves as an exception, while a malformed checksum becomes an empty optional that
// VerifiedDownload later refuses. The functions keep no state between calls, so their order is set
// only by the data: address, query, answer, download.
bool IsDigits(const std::string& Text) {
    return !Text.empty() && std::all_of(Text.begin(), Text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A decimal number of at most nine digits; anything else is a conversion error.
int DigitsToInt(const std::string& Text, const std::string& Whole) {
    // Nine digits reach at most 999999999, below the 32-bit limit of 2147483647, so stoi cannot
    // overflow. Whole serves only the error text, which shows the complete input instead of the
    // failing piece.
    if (!IsDigits(Text) || Text.size() > 9) throw vcl::EConvertError("'" + Whole + "' is not a valid integer value");
    return std::stoi(Text);
}

// Compares the exact text, so the host must arrive without its port and, for IPv6, with its
// brackets, as hostOf in UpdateAddressAllowed delivers it.
bool IsLoopbackHost(const std::string& Host) { return Host == "127.0.0.1" || Host == "localhost" || Host == "[::1]"; }

}  // namespace

// The widths are minimums, not limits. ParseVersionCode reads by position, so a round trip needs
// the first three parts within 0 to 99 and the build within 0 to 999.
std::string FormatVersionCode(const TVersionNumbers& Version) {
    char text[64];
    std::snprintf(text, sizeof text, "%02d%02d%02d%03d", Version.Major, Version.Minor, Version.Release, Version.Build);
    return text;
}

// Each part must be pure digits once the major number has lost its last character: "4.", "1", "0"
// and "123" give "040100123". An empty part throws, with the whole file version in the message.
std::string GetVersionCode(const TExeVersion& Version) {
    std::string major = Version.GetMajorVersion();
    if (!major.empty()) major.pop_back();  // the major number arrives with its point
    const std::string whole = Version.GetFileVersion();
    TVersionNumbers numbers;
    numbers.Major = DigitsToInt(major, whole);
    numbers.Minor = DigitsToInt(Version.GetMinorVersion(), whole);
    numbers.Release = DigitsToInt(Version.GetRelease(), whole);
    numbers.Build = DigitsToInt(Version.GetBuild(), whole);
    return FormatVersionCode(numbers);
}

// "040102015" reads as 4, 1, 2 and 15. Characters after the ninth are ignored, and the length test
// keeps each substr inside the text.
TVersionNumbers ParseVersionCode(const std::string& Code) {
    if (Code.size() < 9) throw vcl::EConvertError("'" + Code + "' is not a valid version code");
    TVersionNumbers version;
    version.Major = DigitsToInt(Code.substr(0, 2), Code);
    version.Minor = DigitsToInt(Code.substr(2, 2), Code);
    version.Release = DigitsToInt(Code.substr(4, 2), Code);
    version.Build = DigitsToInt(Code.substr(6, 3), Code);
    return version;
}

std::string DisplayVersion(const TVersionNumbers& Version) {
    return std::to_string(Version.Major) + "." + std::to_string(Version.Minor) + "." + std::to_string(Version.Release) +
           "." + std::to_string(Version.Build);
}

std::string FormatIsoDate(vcl::TDateTime Date) {
    int year = 0, month = 0, day = 0;
    vcl::DecodeDate(Date, year, month, day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

vcl::TDateTime ParseIsoDate(const std::string& Text) {
    // The guard matters because substr throws out_of_range for a start beyond the end. A short
    // text gives an empty part instead, which DigitsToInt turns into the same EConvertError as
    // other bad input.
    const auto part = [&](std::size_t at, std::size_t length) {
        return DigitsToInt(at < Text.size() ? Text.substr(at, length) : std::string(), Text);
    };
    const int year = part(0, 4), month = part(5, 2), day = part(8, 2);
    vcl::TDateTime date = 0;
    // The length is tested after the parts are read, so "2024-03-1" passes the digit tests and
    // fails here. TryEncodeDate rejects impossible days such as 2023-02-29.
    if (Text.size() != 10 || !vcl::TryEncodeDate(year, month, day, date))
        throw vcl::EConvertError("'" + Text + "' is not a valid date");
    return date;
}

vcl::TDateTime FirstNavdataDate() { return vcl::EncodeDate(2000, 1, 1); }

vcl::TDateTime ReadNavdataDate(const std::string& Stored, const vcl::TFormatSettings& Settings) {
    std::string text = Stored;
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
    if (text.empty()) return FirstNavdataDate();
    vcl::TDateTime date = 0;
    // Only the dashes' places choose the format. A text of that shape with bad digits is therefore
    // an error and is not tried again with the local settings.
    const bool iso = text.size() == 10 && text[4] == '-' && text[7] == '-';
    if (iso)
        date = ParseIsoDate(text);
    else if (!vcl::TryStrToDateTime(text, date, Settings))
        throw vcl::EConvertError("'" + text + "' is not a valid date and time");
    const double day = static_cast<double>(static_cast<long long>(date));
    // Earlier days are raised to the first day; 1999-12-31 becomes 2000-01-01. A later value keeps
    // its time of day.
    return day < FirstNavdataDate() ? FirstNavdataDate() : date;
}

// Each round starts on a non-blank character, takes one field and then at most one comma. A blank
// therefore separates too: "a b,,c" gives "a", "b", "" and "c", while "\"x \"\"y\"\"\",z" gives "x
// \"y\"" and "z". A quote left open runs to the end of the text without an error.
std::vector<std::string> SplitCommaText(const std::string& Text) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    const std::size_t end = Text.size();
    const auto skipBlanks = [&] {
        while (at < end && static_cast<unsigned char>(Text[at]) <= ' ') ++at;
    };
    skipBlanks();
    while (at < end) {
        std::string field;
        if (Text[at] == '"') {
            ++at;
            while (at < end) {
                if (Text[at] == '"') {
                    if (at + 1 < end && Text[at + 1] == '"') {
                        field += '"';
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                field += Text[at++];
            }
        } else {
            while (at < end && static_cast<unsigned char>(Text[at]) > ' ' && Text[at] != ',') field += Text[at++];
        }
        fields.push_back(std::move(field));
        skipBlanks();
        if (at < end && Text[at] == ',') {
            ++at;
            if (at >= end) fields.emplace_back();
            skipBlanks();
        }
    }
    return fields;
}

// Empty lines inside the text are kept, but a final line break adds none: "a\r\n\r\nb\n" gives
// "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& Text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(line));
            // The string was moved from and has an unspecified value, so it must be cleared before
            // the next line is collected.
            line.clear();
            if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

// A text without a colon fails the first test too, as npos is not 64. The digits are lowered so
// that both spellings yield the same stored hash.
std::optional<TDownloadCheck> ParseDownloadCheck(const std::string& Text) {
    const std::size_t colon = Text.find(':');
    if (colon != 64) return std::nullopt;
    TDownloadCheck check;
    for (std::size_t i = 0; i < 64; ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(Text[i])));
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        check.Sha256 += c;
    }
    const std::string bytes = Text.substr(colon + 1);
    // Fifteen digits stay far below the 64-bit limit, so stoll cannot overflow. The digit test
    // also rules out signs and blanks.
    if (!IsDigits(bytes) || bytes.size() > 15) return std::nullopt;
    check.Bytes = std::stoll(bytes);
    return check;
}

// Keywords must match field 0 exactly, and unknown ones are skipped. Missing trailing fields leave
// the defaults in place; when a keyword comes twice, the later line overwrites the fields it
// carries.
TUpdateAnswer ReadUpdateAnswer(const std::string& Text, TAnswerReading Reading) {
    const bool updater = Reading == TAnswerReading::Updater;
    TUpdateAnswer answer;
    for (const std::string& line : SplitLines(Text)) {
        if (updater) {
            // The updater's status texts come from plain substring tests of the whole line.
            static const std::pair<const char*, const char*> kTests[] = {{"ORVALE", "Found ORVALE 4!"},
                                                                         {"NAVDATA", "Found new Navdata!"},
                                                                         {"FILE", "Found new File!"},
                                                                         {"MESSAGE", "Found new Message!"},
                                                                         {"MSG", "Found new MSG!"}};
            // One line can add several status texts, since the tests cover addresses and message
            // text as well as the keyword.
            for (const auto& [word, status] : kTests)
                if (line.find(word) != std::string::npos) answer.StatusTexts.push_back(status);
            if (line.find("MSG") != std::string::npos) answer.PlainMessage = true;
        }
        const std::vector<std::string> fields = SplitCommaText(line);
        if (fields.empty()) continue;
        const std::string& keyword = fields[0];
        const bool has1 = fields.size() > 1, has2 = fields.size() > 2, has3 = fields.size() > 3;
        if (keyword == "ORVALE") {
            if (has1) {
                // Parsing comes before the flag is raised, so NewProgram is never set with an
                // unread version.
                answer.Version = ParseVersionCode(fields[1]);
                answer.NewProgram = true;
            }
            if (has2) answer.ProgramUrl = fields[2];
            if (has3) answer.ProgramCheck = ParseDownloadCheck(fields[3]);
        } else if (keyword == "NAVDATA") {
            if (has1) {
                answer.NavDate = ParseIsoDate(fields[1]);
                answer.NewNavdata = true;
            }
            if (has2) answer.NavdataUrl = fields[2];
            if (has3) answer.NavdataCheck = ParseDownloadCheck(fields[3]);
        } else if (keyword == "FILE") {
            if (has1) {
                answer.FileListText = fields[1];
                answer.FileNames = SplitCommaText(fields[1]);
                answer.NewFiles = !fields[1].empty();
            }
            if (has2) answer.FileBaseUrl = fields[2];
            if (has3) {
                answer.FileChecks.clear();
                // A malformed pair still takes its slot as an empty optional; otherwise the later
                // checks would shift to the wrong file names.
                for (const std::string& pair : SplitCommaText(fields[3])) answer.FileChecks.push_back(ParseDownloadCheck(pair));
            }
        } else if (keyword == "MESSAGE" || (keyword == "MSG" && updater)) {
            if (has1) {
                answer.MessageText = fields[1];
                answer.NewMessage = true;
            }
            if (has2) answer.MessageLink = fields[2];
        } else if (keyword == "MSG") {
            if (has2) answer.MessageLink = fields[2];
        }
    }
    return answer;
}

bool UpdateAddressAllowed(const std::string& Url) {
    const auto hostOf = [&](std::size_t from) {
        const std::size_t end = Url.find_first_of("/?#", from);
        std::string host = Url.substr(from, end == std::string::npos ? std::string::npos : end - from);
        if (host.empty() || host.find('@') != std::string::npos) return std::string();  // no user part
        if (host.front() != '[')
            host = host.substr(0, host.find(':'));
        else
            host = host.substr(0, host.find(']') + 1);
        return host;
    };
    if (Url.rfind("https://", 0) == 0) return !hostOf(8).empty();
    if (Url.rfind("http://", 0) == 0) return IsLoopbackHost(hostOf(7));
    return false;
}

std::string UpdateServerBase(const std::string& Setting) {
    std::string base = Setting;
    while (!base.empty() && static_cast<unsigned char>(base.back()) <= ' ') base.pop_back();
    // A base with "?" or "#" is rejected because UpdateQueryUrl appends a path and a query of its
    // own.
    if (!UpdateAddressAllowed(base) || base.find_first_of("?#") != std::string::npos) return kBuiltInUpdateServer;
    if (base.back() != '/') base += '/';
    return base;
}

std::string UpdateQueryUrl(const std::string& Base, const std::string& VersionCode, const std::string& NavDate) {
    return Base + "or84arupdates.php?version=" + PercentEncode(VersionCode) + "&navdate=" + PercentEncode(NavDate);
}

// Works byte by byte, so a multi-byte character becomes several groups. For ":" (0x3A) the high
// half 3 and the low half 10 give "%3A".
std::string PercentEncode(const std::string& Text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : Text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    return encoded;
}

// The first failing rule decides the text. The allowed characters exclude path separators and the
// leading point is barred, so an accepted name cannot point outside its folder.
std::string ExtraFileRefusal(const std::string& Name) {
    if (Name.empty() || Name.size() > 64) return "a file name must have 1 to 64 characters";
    if (Name[0] == '.') return "a file name may not start with a point";
    for (unsigned char c : Name)
        if (!(std::isalnum(c) && c < 128) && c != '.' && c != '_' && c != '-')
            return "a file name may hold only letters, digits, \".\", \"_\" and \"-\"";
    // Comparing in lower case also catches "ORVALE4.exe" and "data.ADB" where the file system
    // ignores case.
    std::string lower = Name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    static const char* const kReserved[] = {"orvale.key", "newnavdata.adb", "_navdata.adb", "orvale4", "orvale4.exe",
                                            "or84update", "or84update.exe", "quorvik", "quorvik.exe"};
    for (const char* reserved : kReserved)
        if (lower == reserved) return "the program's own files are never replaced this way";
    const auto endsWith = [&](const std::string& tail) {
        return lower.size() >= tail.size() && lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0;
    };
    for (const char* tail : {".adb", ".part", ".old", "-journal"})
        if (endsWith(tail)) return "databases and their companions are never replaced this way";
    return {};
}

HttpResult VerifiedDownload(HttpClient& Client, const std::string& Url, const std::string& Target,
                            const std::optional<TDownloadCheck>& Check,
                            std::function<void(std::int64_t, std::int64_t)> Progress, bool Program) {
    if (!Check) {
        HttpResult refused;
        refused.Outcome = HttpOutcome::HashMismatch;
        refused.Message = "the server gave no checksum and size for " + Url;
        return refused;
    }
    // The old mode must be read before Get, because afterwards the target may already be the new
    // file.
    struct stat before {};
    const bool existed = ::stat(Target.c_str(), &before) == 0;
    HttpOptions options;
    options.TargetPath = Target;
    options.ExpectedSize = Check->Bytes;
    options.ExpectedSha256 = Check->Sha256;
    options.Progress = std::move(Progress);
    options.InactivityTimeoutMs = 30000;
    HttpResult result = Client.Get(Url, options);
    if (result.FileReplaced) {
        // The mask strips the file type and keeps the permission bits. An existing file's mode
        // wins even when Program is set; 0755 and 0644 apply to new files only.
        const mode_t mode = existed ? (before.st_mode & 07777) : (Program ? 0755 : 0644);
        ::chmod(Target.c_str(), mode);
    }
    return result;
}
