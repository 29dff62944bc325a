// The weather fetch against a loopback server that serves report files as the weather
// service lays them out, and the weather tables written from it.
#include <gtest/gtest.h>

#include "HttpNetworkClient.h"
#include "ResultTestSupport.h"
#include "TestHttpServer.h"
#include "Weather.h"

namespace {

using testsupport::TestHttpAnswer;
using testsupport::TestHttpServer;

// The tests append the station code in capitals and ".TXT" to these directories. They must match
// the paths the fetch adds to its base address, or the server has no file to give.
const std::string kMetarPath = "/pub/data/observations/metar/stations/";
const std::string kShortTafPath = "/pub/data/forecasts/shorttaf/stations/";
const std::string kTafPath = "/pub/data/forecasts/taf/stations/";

// Sets only the body; everything else in the answer keeps its default.
TestHttpAnswer Report(const std::string& text) {
    TestHttpAnswer answer;
    answer.Body = text;
    return answer;
}

// The server, three network clients on it, and a clock at 2026-12-17 12:00 UTC whose local
// time is ten hours ahead, so a comparison with local time would show.
struct TWeatherFixture {
    // Declared first, so the services and the window exist before the server and the clients. The
    // window holds only the addresses of the three clients.
    resulttest::TFixtureFlight flight;
    TestHttpServer server;
    HttpNetworkClient metar, shortTaf, taf;

    TWeatherFixture() {
        flight.services.Clock.Utc = vcl::EncodeDate(2026, 12, 17) + vcl::EncodeTime(12, 0, 0, 0);
        // Times count in days, so ten hours are 10.0 / 24; with whole numbers the division would
        // give 0.
        flight.services.Clock.Local = flight.services.Clock.Utc + 10.0 / 24;
        // Decides which client fetches which report: the first the METAR, the second the short TAF
        // and the third the long TAF.
        flight.window.HttpClients = {{"NMHTTP1", &metar}, {"NMHTTP2", &shortTaf}, {"NMHTTP3", &taf}};
    }
    std::string Base() const { return server.Url(""); }
    // Passes the loopback address as the base, so that the fetch does not go to the public
    // service.
    TWeatherReports Fetch(const std::string& station) { return FetchWeather(flight.window, station, Base()); }
};

TEST(FetchWeather, MetarAgeIsMeasuredInUtcAndADayOrMoreIsNoObservation) {
    // The age comes from the date in the first line, not from the 161150Z in the report, which is
    // the same in all cases. Against the local clock, at 22:00, the first case would be almost 34
    // hours old and dropped. The third shows that a date too far ahead is dropped like an old one.
    const struct {
        const char* firstLine;
        const char* metar;
    } cases[] = {
        {"2026/12/16 12:01", "METAR ESSA 161150Z 24010KT CAVOK\n"},  // 23 h 59 min old
        {"2026/12/16 12:00", "No Observation Available for ESSA"},     // exactly a day
        {"2026/12/18 12:30", "No Observation Available for ESSA"},     // a day ahead
        {"2026/12/17 11:50", "METAR ESSA 161150Z 24010KT CAVOK\n"},
        {"<html><body>Internal error</body></html>", ""},              // no date: empty
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstLine);
        TWeatherFixture f;
        // The date line does not reach the result, and the word METAR is put before the station
        // code.
        f.server.Serve(kMetarPath + "ESSA.TXT", Report(std::string(c.firstLine) + "\nESSA 161150Z 24010KT CAVOK\n"));
        EXPECT_EQ(f.Fetch("ESSA").Metar, c.metar);
    }
}

TEST(FetchWeather, CodesInCapitalsTafsCutAtTheFirstEqualsAndMissingReports) {
    TWeatherFixture f;
    f.server.Serve(kMetarPath + "EKCH.TXT", Report("2026/12/17 11:20\nEKCH 171120Z 27015KT 9999 FEW030\n"));
    // Everything from the first equals sign on is dropped, here the sign itself and the line
    // "old".
    f.server.Serve(kShortTafPath + "EKCH.TXT", Report("2026/12/17 11:00\nTAF EKCH 171100Z 1712/1721 27015KT=\nold"));
    f.server.Serve(kTafPath + "EKCH.TXT", Report("2026/12/17 11:00\nTAF EKCH 171100Z 1712/1812\n  BECMG 1718/1720 9999=\n"));
    // Asked for in small letters, while the server has the files only under the code in capitals.
    const TWeatherReports reports = f.Fetch("ekch");
    EXPECT_EQ(reports.Metar, "METAR EKCH 171120Z 27015KT 9999 FEW030\n");
    EXPECT_EQ(reports.ShortTaf, "TAF EKCH 171100Z 1712/1721 27015KT");
    // Line breaks and indents inside a TAF stay in the fetched text; folding them is left to
    // NormalizeWeatherText.
    EXPECT_EQ(reports.Taf, "TAF EKCH 171100Z 1712/1812\n  BECMG 1718/1720 9999");
    // Checked before the next fetch adds its own requests. The order is METAR, short TAF, long
    // TAF, one request each.
    ASSERT_EQ(f.server.Requests().size(), 3u);
    EXPECT_EQ(f.server.Requests()[0].Path, kMetarPath + "EKCH.TXT");
    EXPECT_EQ(f.server.Requests()[1].Path, kShortTafPath + "EKCH.TXT");
    EXPECT_EQ(f.server.Requests()[2].Path, kTafPath + "EKCH.TXT");

    // A station the service does not know: its "Not Found" page for each file.
    const TWeatherReports unknown = f.Fetch("ESXX");
    // The error page must not pass for a report: the METAR becomes a sentence naming the station,
    // and both TAFs stay empty.
    EXPECT_EQ(unknown.Metar, "No Observation Available for ESXX");
    EXPECT_EQ(unknown.ShortTaf, "");
    EXPECT_EQ(unknown.Taf, "");
    // The window was busy during each fetch and is free again.
    EXPECT_EQ(f.flight.window.BusyStates, (std::vector<bool>{true, false, true, false}));
}

TEST(FetchWeather, OnlyStationCodesReachAnAddressAndASecondFetchIsRefused) {
    TWeatherFixture f;
    // The last four codes have exactly four characters, so a check of the length alone would let
    // them through into the address.
    for (const char* code : {"", "ES", "ESSAX", "ES/A", "../a", "ES A", "ES?A"}) {
        const TWeatherReports reports = f.Fetch(code);
        // The joined text is empty only if all three reports are.
        EXPECT_EQ(reports.Metar + reports.ShortTaf + reports.Taf, "") << code;
    }
    // ESSA is a valid code, so the busy window is the only reason left for refusing it.
    f.flight.window.Busy = true;
    EXPECT_EQ(f.Fetch("ESSA").Metar, "");
    // Covers the bad codes as well as the refused fetch: no request was sent for any of them.
    EXPECT_TRUE(f.server.Requests().empty());
}

TEST(FetchWeather, AFailedRequestGivesEmptyTextsAndTheOthersAreStillFetched) {
    TWeatherFixture f;
    TestHttpAnswer broken = Report("2026/12/17 11:20\nESSA");
    broken.AnnouncedLength = 500;  // the connection closes before the announced body
    f.server.Serve(kMetarPath + "ESSA.TXT", broken);
    f.server.Serve(kTafPath + "ESSA.TXT", Report("2026/12/17 11:00\nTAF ESSA 171100Z=\n"));
    const TWeatherReports reports = f.Fetch("ESSA");
    // A transfer that breaks off gives an empty METAR, unlike a missing file, which gives the "No
    // Observation" sentence.
    EXPECT_EQ(reports.Metar, "");
    EXPECT_EQ(reports.ShortTaf, "");
    // The METAR request comes before this one, so its failure did not end the fetch.
    EXPECT_EQ(reports.Taf, "TAF ESSA 171100Z");
}

TEST(NormalizeWeatherText, FoldsLineBreaksAndDoubleBlanksIntoOneLine) {
    // A carriage return with its line feed makes one blank, and so does a pair of line feeds.
    EXPECT_EQ(NormalizeWeatherText("TAF ESSA\r\nBECMG  1718/1720\n\n9999"), "TAF ESSA BECMG 1718/1720 9999");
    // Four blanks become one; replacing each pair once would leave two.
    EXPECT_EQ(NormalizeWeatherText("A    B"), "A B");
    EXPECT_EQ(NormalizeWeatherText(""), "");
}

TEST(WeatherTables, StationsGivenAreFetchedInOrderAndEveryFlagEndsSet) {
    TWeatherFixture f;
    auto& w = f.flight.window;
    // Only ESSA, EKBI and EKAH are left. The gap at XAlt2 shows that an empty field is skipped and
    // does not end the list.
    w.Fields["To"] = "";
    w.Fields["Alt1"] = "";
    w.Fields["Alt2"] = "";
    w.Fields["XAlt1"] = "EKBI";
    w.Fields["XAlt2"] = "";
    w.Fields["XAlt3"] = "EKAH";
    // The window logs this caption too, which is why it is the first in the list expected below,
    // and it has to be back at the end.
    w.SetCaption("ORVALE 4.1 for Windows - Sample");
    f.server.Serve(kMetarPath + "ESSA.TXT", Report("2026/12/17 11:50\nESSA 171150Z\r\n24010KT  CAVOK\n"));
    f.server.Serve(kMetarPath + "EKBI.TXT", Report("2026/12/17 11:50\nEKBI 171150Z 22008KT\n"));
    WriteWeatherTables(w, f.Base());

    const auto weather = f.flight.Rows("Weather");
    // The departure, destination and two alternates share one record, while each extra alternate
    // has its own.
    ASSERT_EQ(weather.size(), 1u);
    EXPECT_EQ(weather[0].at("From"), "ESSA");
    // The line break inside the report and the double blank are folded, and the final line break
    // leaves the blank at the end.
    EXPECT_EQ(weather[0].at("From_Metar"), "METAR ESSA 171150Z 24010KT CAVOK ");
    EXPECT_EQ(weather[0].at("From_TAFFC"), "");
    for (const char* column : {"To", "To_Metar", "Alt1", "Alt1_Metar", "Alt2", "Alt2_TAFFT"})
        EXPECT_EQ(weather[0].at(column), "") << column;
    const auto extra = f.flight.Rows("WeatherXAlt");
    ASSERT_EQ(extra.size(), 2u);
    EXPECT_EQ(extra[0].at("Airport"), "EKBI");
    EXPECT_EQ(extra[0].at("Metar"), "METAR EKBI 171150Z 22008KT ");
    EXPECT_EQ(extra[1].at("Airport"), "EKAH");
    // No file is served for EKAH; the sentence goes into the table like a report.
    EXPECT_EQ(extra[1].at("Metar"), "No Observation Available for EKAH");
    // The flags of the destination and the two alternates are set although no station was given
    // for them.
    for (const char* flag : {"DepartureWeatherDone", "DestinationWeatherDone", "Alternate1WeatherDone",
                             "Alternate2WeatherDone", "ExtraAltWeatherDone"})
        EXPECT_TRUE(w.Flag(flag)) << flag;
    EXPECT_EQ(w.Captions, (std::vector<std::string>{"ORVALE 4.1 for Windows - Sample", "Fetching weather data for ESSA",
                                                    "Fetching weather data for EKBI", "Fetching weather data for EKAH",
                                                    "ORVALE 4.1 for Windows - Sample"}));
    // One busy period spans all three stations, where separate calls of FetchWeather set and clear
    // it each time.
    EXPECT_EQ(w.BusyStates, (std::vector<bool>{true, false}));
    EXPECT_EQ(w.CommandStateUpdates, 1);
    // Nothing went beyond the loopback server: every request reached it.
    EXPECT_EQ(f.server.Requests().size(), 9u);
}

TEST(WeatherTables, AnEmptyDepartureStillShowsTheCaptionAndARunningFetchIsRefused) {
    TWeatherFixture f;
    auto& w = f.flight.window;
    // XAlt3 to XAlt5 are empty from the start, so no station is left at all.
    for (const char* field : {"From", "To", "Alt1", "Alt2", "XAlt1", "XAlt2"}) w.Fields[field] = "";
    WriteWeatherTables(w, f.Base());
    // No caption was set beforehand, so the first entry is the one for the departure, with nothing
    // after the blank.
    EXPECT_EQ(w.Captions.at(0), "Fetching weather data for ");
    EXPECT_TRUE(f.flight.Rows("WeatherXAlt").empty());

    // Empties the log so that the check below sees only the refused run.
    w.Captions.clear();
    w.Busy = true;
    // Set by hand, so that a refused run which cleared the flags before giving up would be
    // noticed.
    w.Flags["DepartureWeatherDone"] = true;
    WriteWeatherTables(w, f.Base());
    EXPECT_TRUE(w.Captions.empty());
    EXPECT_TRUE(w.Flag("DepartureWeatherDone"));
    // Holds for both runs: the empty departure sent no request either.
    EXPECT_TRUE(f.server.Requests().empty());
}

}  // namespace
