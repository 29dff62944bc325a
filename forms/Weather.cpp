// The weather fetch and the weather tables; see Weather.h.
#include "Weather.h"

#include <cmath>

#include "Collation.h"
#include "HttpClient.h"
#include "MainWindow.h"
#include "ResultTables.h"
#include "Services.h"
#include "SysUtils.h"
#include "VODMainTable.h"

namespace {

// In milliseconds, so five seconds. `GetReport` hands it to the client as the inactivity timeout
// for each of its requests.
constexpr int kWeatherTimeoutMs = 5000;
// A report file is a few hundred bytes; anything far larger is no report.
constexpr std::int64_t kWeatherMaxBytes = 256 * 1024;

// Marks the window busy for the fetch's duration.
class TBusyScope {
public:
    // The flag goes up in the constructor and down in the destructor, so an early return or an
    // exception also clears it. Copying is deleted, because a copy's end would clear the flag
    // while the fetch still runs.
    explicit TBusyScope(IMainWindow& window) : window_(window) { window_.SetWeatherBusy(true); }
    ~TBusyScope() { window_.SetWeatherBusy(false); }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

private:
    IMainWindow& window_;
};

// Only capitals and digits pass, so the caller has to upper-case first, and no slash or dot can
// get into the report's path. "EDDF" passes; "eddf", "ED" and "ED/F" do not.
bool IsStationCode(const std::string& code) {
    if (code.size() < 3 || code.size() > 4) return false;
    for (char c : code)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// Reads `count` digits starting at the zero-based `from`. The length is checked first, so the loop
// cannot run past the end, and signs or blanks raise the error too. On "2024/05/17 14:30", from 5
// and count 2 give "05", that is 0 * 10 + 5 = 5.
int Digits(const std::string& line, std::size_t from, std::size_t count) {
    if (line.size() < from + count) throw vcl::EConvertError("'" + line + "' is not a valid date and time");
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        const char c = line[i];
        if (c < '0' || c > '9') throw vcl::EConvertError("'" + line + "' is not a valid date and time");
        value = value * 10 + (c - '0');
    }
    return value;
}

// Missing and TooOld are answers about the station and lead to a message for the METAR; Failed
// means nothing usable came back and leaves the text empty.
enum class TReportState { Missing, TooOld, Report, Failed };

struct TReport {
    TReportState State = TReportState::Failed;
    std::string Text;  // the lines after the first
};

// One report file: its text when it is current.
TReport GetReport(HttpClient& client, const std::string& url) {
    HttpOptions options;
    options.InactivityTimeoutMs = kWeatherTimeoutMs;
    options.MaxBytes = kWeatherMaxBytes;
    const HttpResult result = client.Get(url, options);
    TReport report;
    // `State` starts as Failed, so each early return that does not set it reports a failure.
    if (!result.Completed()) return report;
    // The words are looked for in the whole body, before the first line is read as a date, since
    // such a page would otherwise end as Failed instead of Missing.
    if (result.Body.find("Not Found") != std::string::npos) {
        report.State = TReportState::Missing;
        return report;
    }
    const std::size_t lineFeed = result.Body.find('\n');
    const std::string firstLine = result.Body.substr(0, lineFeed);
    vcl::TDateTime issued;
    try {
        issued = ParseWeatherTimestamp(firstLine);
    } catch (const vcl::EConvertError&) {
        return report;
    }
    // The difference of two date-times is in days, hence the factor 24. A report issued at 14:30
    // and read at 15:00 the next day is 24.5 hours old and refused; read at 14:00 it is 23.5 hours
    // old and kept. The absolute value also refuses a stamp a day or more ahead of the clock.
    const double hours = (ui::Clock().NowUtc() - issued) * 24.0;
    if (std::fabs(hours) >= 24.0) {
        report.State = TReportState::TooOld;
        return report;
    }
    report.State = TReportState::Report;
    // Without a line feed `lineFeed` is npos, and npos + 1 wraps to 0, which would return the date
    // line as the report; the test gives an empty text instead.
    report.Text = lineFeed == std::string::npos ? std::string() : result.Body.substr(lineFeed + 1);
    return report;
}

// Every state other than Report gives an empty text, so a forecast has no counterpart to the
// METAR's message. Without a "=" `find` returns npos and the whole text is kept.
std::string Forecast(HttpClient& client, const std::string& url) {
    const TReport report = GetReport(client, url);
    if (report.State != TReportState::Report) return {};
    return report.Text.substr(0, report.Text.find('='));
}

// The three reports of a valid code, the caller holding the busy state.
TWeatherReports FetchReports(IMainWindow& window, const std::string& code, const std::string& baseAddress) {
    TWeatherReports reports;
    const TReport metar =
        GetReport(window.Http("NMHTTP1"), baseAddress + "/pub/data/observations/metar/stations/" + code + ".TXT");
    // Failed matches neither branch, so `Metar` stays empty after a failed request.
    if (metar.State == TReportState::Missing || metar.State == TReportState::TooOld)
        reports.Metar = "No Observation Available for " + code;
    else if (metar.State == TReportState::Report)
        reports.Metar = "METAR " + metar.Text;
    reports.ShortTaf =
        Forecast(window.Http("NMHTTP2"), baseAddress + "/pub/data/forecasts/shorttaf/stations/" + code + ".TXT");
    reports.Taf = Forecast(window.Http("NMHTTP3"), baseAddress + "/pub/data/forecasts/taf/stations/" + code + ".TXT");
    return reports;
}

// Does not look at the busy flag, so callers must check and hold it themselves.
// `WriteWeatherTables` depends on that for its many stations under one busy scope.
TWeatherReports Reports(IMainWindow& window, const std::string& station, const std::string& baseAddress) {
    const std::string code = os::UpperCase(station);
    if (!IsStationCode(code)) return {};
    return FetchReports(window, code, baseAddress);
}

}  // namespace

// The offsets count from 0. Of the separators only the colon is checked, so "2024/05/17 14:30" and
// "2024-05-17 14:30" read alike, and text after the minutes is ignored.
vcl::TDateTime ParseWeatherTimestamp(const std::string& firstLine) {
    const int year = Digits(firstLine, 0, 4);
    const int month = Digits(firstLine, 5, 2);
    const int day = Digits(firstLine, 8, 2);
    if (firstLine.size() < 16 || firstLine[13] != ':')
        throw vcl::EConvertError("'" + firstLine + "' is not a valid date and time");
    const int hour = Digits(firstLine, 11, 2);
    const int minute = Digits(firstLine, 14, 2);
    vcl::TDateTime date, time;
    // `Digits` proves only that the characters are digits; a month 13 or an hour 25 is caught
    // here.
    if (!vcl::TryEncodeDate(year, month, day, date) || !vcl::TryEncodeTime(hour, minute, 0, 0, time))
        throw vcl::EConvertError("'" + firstLine + "' is not a valid date and time");
    // A date-time counts days with the time as a fraction, so the sum joins both: 14:30 adds 14.5
    // / 24, about 0.604.
    return date + time;
}

TWeatherReports FetchWeather(IMainWindow& window, const std::string& station, const std::string& baseAddress) {
    if (window.WeatherBusy()) return {};
    TBusyScope busy(window);
    return Reports(window, station, baseAddress);
}

// Line ends are turned into blanks before the test for a run, so "A\r\n  B" becomes "A B". A
// leading or trailing run shrinks to one blank but is not removed.
std::string NormalizeWeatherText(const std::string& text) {
    std::string line;
    line.reserve(text.size());
    for (char c : text) {
        if (c == '\n' || c == '\r') c = ' ';
        if (c == ' ' && !line.empty() && line.back() == ' ') continue;
        line += c;
    }
    return line;
}

void WriteWeatherTables(IMainWindow& window, const std::string& baseAddress) {
    if (window.WeatherBusy()) return;
    // Kept for the last line, as the caption changes with each station.
    const std::string caption = window.Caption();
    const std::string fetching = "Fetching weather data for ";
    window.SetCaption(fetching + window.FieldText("From"));
    const char* const flags[5] = {"DepartureWeatherDone", "DestinationWeatherDone", "Alternate1WeatherDone",
                                  "Alternate2WeatherDone", "ExtraAltWeatherDone"};
    for (const char* flag : flags) window.SetFlag(flag, false);

    // Busy for the whole run: no other fetch writes these tables meanwhile.
    TBusyScope busy(window);
    // Calls `Reports` and not `FetchWeather`, which would see the busy flag set above and return
    // empty texts.
    auto fetch = [&](const std::string& code) { return Reports(window, code, baseAddress); };

    TACRTable& weather = window.Table("Weather");
    OpenEmptied(weather);
    // One record holds all four stations, told apart by the column prefix, such as "Alt1_Metar".
    weather.Append();
    const char* const stations[4] = {"From", "To", "Alt1", "Alt2"};
    for (int i = 0; i < 4; ++i) {
        const std::string prefix = stations[i];
        const std::string code = window.FieldText(prefix);
        if (!code.empty()) {
            // The departure's caption was already set before the loop.
            if (i > 0) window.SetCaption(fetching + code);
            const TWeatherReports reports = fetch(code);
            SetText(weather, prefix, code);
            SetText(weather, prefix + "_Metar", NormalizeWeatherText(reports.Metar));
            SetText(weather, prefix + "_TAFFC", NormalizeWeatherText(reports.ShortTaf));
            SetText(weather, prefix + "_TAFFT", NormalizeWeatherText(reports.Taf));
        }
        // Set for a blank station as well: the flag says the station was dealt with, not that
        // reports were found.
        window.SetFlag(flags[i], true);
    }
    CloseWritten(weather);

    TACRTable& extra = window.Table("WeatherXAlt");
    OpenEmptied(extra);
    for (int n = 1; n <= 5; ++n) {
        const std::string code = window.FieldText("XAlt" + std::to_string(n));
        if (!code.empty()) {
            window.SetCaption(fetching + code);
            // Unlike the four main stations, each extra alternate gets a record of its own, and a
            // blank one adds none.
            extra.Append();
            const TWeatherReports reports = fetch(code);
            SetText(extra, "Airport", code);
            SetText(extra, "Metar", NormalizeWeatherText(reports.Metar));
            SetText(extra, "TAFFC", NormalizeWeatherText(reports.ShortTaf));
            SetText(extra, "TAFFT", NormalizeWeatherText(reports.Taf));
            extra.Post();
        }
        window.SetFlag(flags[4], true);
    }
    window.UpdateCommandState();
    extra.Close();
    extra.Exclusive = false;
    window.SetCaption(caption);
}
