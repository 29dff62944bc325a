// The navigation-log table and its Morse identifiers on the fixture flight (ESSA to EKCH
// over UN872), under both decimal separators.
#include <gtest/gtest.h>

#include <cmath>

#include "Navpoint.h"
#include "ResultTables.h"
#include "ResultTestSupport.h"

namespace {

using resulttest::TDecimalSeparator;
using resulttest::TFixtureFlight;

// International Morse code as ITU-R M.1677-1 prints it, with "." for the dot; the table
// writes the dot as the middle dot of Windows-1252.
std::string Dots(std::string text) {
    for (char& c : text)
        if (c == '.') c = '\xB7';
    return text;
}

TEST(IdentToMorse, LettersAndDigitsFollowTheInternationalCode) {
    const struct {
        const char* ident;
        const char* morse;
    } cases[] = {
        {"abc", ".- -... -.-. "},  // lower case is upper-cased first
        {"X1", "-..- .---- "},
        {"SOS", "... --- ... "},
        {"PARIS", ".--. .- .-. .. ... "},  // the standard word of Morse timing
        {"EKCH", ". -.- -.-. .... "},
        {"0123456789", "----- .---- ..--- ...-- ....- ..... -.... --... ---.. ----. "},
        {"QJZVY", "--.- .--- --.. ...- -.-- "},
        {"A B", ".- ERR -... "},
        {"A-B", ".- ERR -... "},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(IdentToMorse(c.ident), Dots(c.morse)) << c.ident;
}

TEST(ResultFormats, CoursesTimesAndTruncation) {
    EXPECT_EQ(CourseText(7.9), "007");
    EXPECT_EQ(CourseText(359.99), "359");
    EXPECT_EQ(CourseText(0), "000");
    EXPECT_EQ(TimeText(1, 5), " 1:05");
    EXPECT_EQ(TimeText(12, 0), "12:00");
    EXPECT_EQ(DecimalTimeText(1 + 5 / 60.0), " 1:05");
    EXPECT_EQ(DecimalTimeText(1.999), " 2:00");  // rounded to the minute
    EXPECT_EQ(DecimalTimeText(std::nan("")), " 0:00");
    EXPECT_EQ(DecimalTimeText(INFINITY), " 0:00");
    EXPECT_EQ(DecimalTimeText(-0.5), "-0:30");
    EXPECT_EQ(DecimalTimeText(-12.25), "-12:15");
    EXPECT_EQ(Truncated(-2.7), -2);
    EXPECT_EQ(Truncated(2.7), 2);
    EXPECT_EQ(Truncated(std::nan("")), 0);
    EXPECT_EQ(Truncated(1e300), 0);
}

class FlightPlanTable : public ::testing::TestWithParam<char> {};

TEST_P(FlightPlanTable, FixtureFlightRowsFromDepartureToDestination) {
    TDecimalSeparator separator(GetParam());
    TFixtureFlight f;
    f.Calculate();
    const TRouteState& state = f.window.Route;
    WriteFlightPlanTable(f.window);
    const auto rows = f.Rows("FlightPlan");
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(state.LastTripRow + 1));
    EXPECT_EQ(rows.front().at("Code"), "ESSA");
    EXPECT_EQ(rows.back().at("Code"), "EKCH");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TFlightPlanData& log = state.NavLogRows[i];
        const auto& row = rows[i];
        SCOPED_TRACE(log.Code);
        EXPECT_EQ(row.at("Code"), log.Code);
        EXPECT_EQ(row.at("Airway"), log.Airway);
        const bool navaid = log.Type == NavpointVor || log.Type == NavpointNdb;
        // A fixed-length column gives its text back without trailing blanks.
        EXPECT_EQ(row.at("Morse"), navaid ? vcl::TrimRight(IdentToMorse(log.Code).substr(0, 25)) : "");
        if (log.Code == "TEB") EXPECT_EQ(row.at("Morse"), Dots("- . -..."));
        EXPECT_EQ(row.at("NMa"), std::to_string(static_cast<int>(log.NMa)));
        EXPECT_EQ(row.at("TAS"), std::to_string(static_cast<int>(log.TAS)));
        EXPECT_NEAR(resulttest::Number(row.at("DLatitude")), LatitudeTextToDegrees(log.LatitudeText), 1e-9);
        EXPECT_NEAR(resulttest::Number(row.at("DLongitude")), LongitudeTextToDegrees(log.LongitudeText), 1e-9);
    }
    // The destination's courses were cleared by the Calculate command; nothing remains.
    for (const char* column : {"TT", "TH", "MH", "MT"}) EXPECT_EQ(rows.back().at(column), "000") << column;
    EXPECT_EQ(rows.back().at("Tr"), " 0:00");
    EXPECT_EQ(rows.back().at("TrHr"), " 0");
    EXPECT_EQ(rows.back().at("TrMin"), " 0");
    // At the destination the minimum fuel still needed is the holding and alternates.
    const TAircraft& a = f.aircraft;
    const double reserve = a.HoldFuel + a.Alt1Fuel + a.Alt2Fuel;
    EXPECT_EQ(rows.back().at("MinFUEL"), std::to_string(static_cast<long long>(std::llround(reserve))));
    // At the departure it is the whole minimum fuel without the route reserve.
    EXPECT_EQ(rows.front().at("MinFUEL"),
              std::to_string(static_cast<long long>(std::llround(a.TotalFuel - a.RouteReserveFuel))));
}

TEST_P(FlightPlanTable, HandCheckedRowFormats) {
    TDecimalSeparator separator(GetParam());
    TFixtureFlight f;
    f.Calculate();
    TRouteState& state = f.window.Route;
    // Row 1: a leg of 1 h 5 min ending 1 h 5 min before the destination, a variation of
    // 2.7 degrees east, a VOR whose identifier is five digits (30 characters of Morse).
    TFlightPlanData& row = state.NavLogRows[1];
    row.LegHours = 1;
    row.LegMinutes = 5;
    f.aircraft.TripHours = 2;
    f.aircraft.TripMinutes = 10;
    row.AccHours = 1;
    row.AccMinutes = 5;
    row.Var = -2.7;
    row.Type = NavpointVor;
    row.Code = "12345";
    row.LatitudeText.clear();
    row.LongitudeText.clear();
    row.TT = 7.9;
    // 12.34 US gallons of avgas at 0.71 kg per litre, shown with one decimal.
    row.FUi = 12.34 * 0.71 * 3.7853;
    f.window.Fields["VolumeUnit"] = "US Gallon";
    WriteFlightPlanTable(f.window);
    const auto rows = f.Rows("FlightPlan");
    const auto& r = rows.at(1);
    EXPECT_EQ(r.at("Ti"), " 1:05");
    EXPECT_EQ(r.at("TiHr"), "1");
    EXPECT_EQ(r.at("TiMin"), "05");
    EXPECT_EQ(r.at("Ta"), " 1:05");
    EXPECT_EQ(r.at("TaHr"), "1");
    EXPECT_EQ(r.at("TaMin"), "05");
    EXPECT_EQ(r.at("Tr"), " 1:05");
    EXPECT_EQ(r.at("TrHr"), " 1");
    EXPECT_EQ(r.at("TrMin"), " 5");
    EXPECT_EQ(r.at("Var"), "-2");
    EXPECT_EQ(r.at("TT"), "007");
    EXPECT_EQ(IdentToMorse("12345").size(), 30u);
    EXPECT_EQ(r.at("Morse"), vcl::TrimRight(IdentToMorse("12345").substr(0, 25)));
    EXPECT_EQ(r.at("DLatitude"), "0");
    EXPECT_EQ(r.at("DLongitude"), "0");
    EXPECT_EQ(r.at("FUELi"), std::string("12") + GetParam() + "3");
    TACRTable& table = *f.window.Tables.at("FlightPlan");
    table.Open();
    table.First();
    table.Next();
    EXPECT_DOUBLE_EQ(table.FieldByName("FUELi")->AsFloat(), 12.3);
    table.Close();
}

INSTANTIATE_TEST_SUITE_P(Separators, FlightPlanTable, ::testing::Values('.', ','),
                         [](const auto& info) { return info.param == '.' ? "Point" : "Comma"; });

}  // namespace
