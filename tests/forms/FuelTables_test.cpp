// The fuel plan and the extra alternates: the fixture flight's extra alternates, and the
// fuel table's figures in every display unit for hand-computed totals.
#include <gtest/gtest.h>

#include <cmath>

#include "ResultTables.h"
#include "ResultTestSupport.h"
#include "VODMainTable.h"

namespace {

using resulttest::TDecimalSeparator;
using resulttest::TFixtureFlight;

TEST(XtraAltTable, FixtureFlightComputesEachExtraAlternateFromTheDestination) {
    TFixtureFlight f;
    f.Calculate();
    const TRouteState& state = f.window.Route;
    ASSERT_EQ(state.ExtraAlternateCount, 2);
    const auto rows = f.Rows("XtraAlt");
    ASSERT_EQ(rows.size(), 1u);
    const auto& r = rows[0];
    EXPECT_EQ(r.at("Code1"), "EKBI");
    // The leg runs from EKCH to EKBI and ends with the approach (10 minutes at 90 kt).
    const Navpoint& destination = state.Navpoints[static_cast<std::size_t>(state.DestinationIndex)];
    const double direct = destination.DistanceTo(state.ExtraAlternates[0]);
    const int dist = std::stoi(r.at("Dist1"));
    EXPECT_GE(dist, static_cast<int>(direct) - 1);
    EXPECT_LE(dist, static_cast<int>(direct + 15) + 2);
    EXPECT_EQ(r.at("Time1").size(), 5u);
    EXPECT_EQ(r.at("Time1")[2], ':');
    EXPECT_GT(std::stoi(r.at("Fuel1")), 0);
    EXPECT_GT(std::stoi(r.at("Alt1")), 0);
    EXPECT_EQ(r.at("MT1").size(), 3u);
    // EKAH failed (a message box, which the fixture expects): its columns stay empty.
    for (const char* column : {"Code2", "Name2", "Dist2", "MT2", "Time2", "Fuel2", "Alt2"})
        EXPECT_EQ(r.at(column), "") << column;
}

TEST(XtraAltTable, RestoresTheInputsAndWritesOneEmptyRecordWithoutExtraAlternates) {
    TFixtureFlight f;
    TRouteState& state = f.window.Route;
    state.Navpoints.resize(3);
    state.DestinationIndex = 1;
    state.ExtraAlternateCount = 0;
    state.FlightInput.AppTime = 7;
    state.FlightInput.Fuel = 99;
    f.window.Fields["Fuel"] = "120";
    f.window.Fields["Load"] = "";
    WriteXtraAltTable(f.window);
    const auto rows = f.Rows("XtraAlt");
    ASSERT_EQ(rows.size(), 1u);
    for (const auto& [column, text] : rows[0]) EXPECT_EQ(text, "") << column;
    EXPECT_EQ(state.FlightInput.Fuel, 120);
    EXPECT_EQ(state.FlightInput.Load, 0);
    EXPECT_EQ(state.FlightInput.AppTime, 7);
}

// Totals of a calculation as the aircraft leaves them, in its fuel unit.
struct TTotals {
    const char* fuelUnit;
    const char* fuelType;
    double hold, alt1, alt2, trip, reserve;
    const char* onBoard;
};

void SetTotals(TFixtureFlight& f, const TTotals& t) {
    TAircraft& a = f.aircraft;
    a.SetFuelUnit(t.fuelUnit);
    a.SetFuelType(t.fuelType);
    a.SetHold(30);
    a.HoldFuel = t.hold;
    a.Alt1Fuel = t.alt1;
    a.Alt2Fuel = t.alt2;
    a.TripFuel = t.trip;
    a.RouteReserveFuel = t.reserve;
    a.TotalFuel = t.hold + t.alt1 + t.alt2 + t.trip + t.reserve;
    a.HoldHours = 0, a.HoldMinutes = 30;
    a.Alt1Hours = 0, a.Alt1Minutes = 20;
    a.Alt2Hours = 0, a.Alt2Minutes = 18;
    a.TripHours = 2, a.TripMinutes = 5;
    a.TotalHours = 3, a.TotalMinutes = 13;
    f.window.Fields["Fuel"] = t.onBoard;
    f.window.Route.ExtraAlternateCount = 0;
}

struct TFuelCase {
    const char* name;
    const char* volumeUnit;  // the fuel-volume label, empty while hidden
    TTotals totals;
    const char* unit;
    // Holding, alternate 1, alternate 2, trip, route reserve, minimum, take-off, extra.
    const char* figures[8];
};

class FuelTable : public ::testing::TestWithParam<char> {};

TEST_P(FuelTable, FiguresInEveryDisplayUnit) {
    const char separator = GetParam();
    const std::string usgMin = separator == ',' ? "60,7" : "60.7";
    const std::string usgTo = separator == ',' ? "74,4" : "74.4";
    const TFuelCase cases[] = {
        // Kg: the figures cut to whole kilograms, the minimum fuel and fuel on board as they are.
        {"Kg", "", {"Kg", "100LL", 30.7, 40, 35, 250, 25, "400"}, "Kg",
         {"30", "40", "35", "250", "25", "380", "400", "19"}},
        // Lbs: every part rounded to a whole pound; the minimum fuel is the sum of the rounded
        // parts (546), two more than the rounded total of 544.
        {"Lbs", "", {"Lbs", "100LL", 66.6, 100.6, 50.6, 300.6, 25.6, "600"}, "Lbs",
         {"67", "101", "51", "301", "26", "546", "602", "56"}},
        // Liter: Jet-A1 at 0.80 kg per litre; 400 kg of trip fuel are 500 litres.
        {"Liter", "Liter", {"Kg", "Jet-A1", 30, 40, 35, 400, 25, "560"}, "Liter",
         {"38", "50", "44", "500", "31", "663", "701", "38"}},
        // US Gallon: avgas at 0.71 kg per litre; the sums add the one-decimal figures.
        {"USGallon", "US Gallon", {"Kg", "100LL", 30, 40, 35, 12.34 * 0.71 * 3.7853, 25, "200"}, "USG",
         {"11,2", "14,9", "13,0", "12,3", "9,3", usgMin.c_str(), usgTo.c_str(), "13,7"}},
    };
    const char* columns[8] = {"HoldingFuel", "Alternate1Fuel", "Alternate2Fuel", "TripFuel",
                              "RouteReserveFuel", "MinFuel", "T/OFuel", "ExtraFuel"};
    TDecimalSeparator decimal(separator);
    for (const TFuelCase& c : cases) {
        SCOPED_TRACE(c.name);
        TFixtureFlight f;
        SetTotals(f, c.totals);
        f.window.Fields["VolumeUnit"] = c.volumeUnit;
        WriteFuelTable(f.window);
        const auto rows = f.Rows("Fuel");
        ASSERT_EQ(rows.size(), 1u);
        const auto& r = rows[0];
        EXPECT_EQ(r.at("Unit"), c.unit);
        for (int i = 0; i < 8; ++i) {
            std::string expected = c.figures[i];
            // The one-decimal figures carry the settings' separator.
            if (i < 5 || i == 7)
                for (char& ch : expected)
                    if (ch == ',') ch = separator;
            EXPECT_EQ(r.at(columns[i]), expected) << columns[i];
        }
        EXPECT_EQ(r.at("HoldingTime"), " 0:30");
        EXPECT_EQ(r.at("Alternate1Time"), " 0:20");
        EXPECT_EQ(r.at("Alternate2Time"), " 0:18");
        EXPECT_EQ(r.at("TripTime"), " 2:05");
        EXPECT_EQ(r.at("MinTime"), " 3:13");
        EXPECT_EQ(r.at("RouteReserveTime"), " ");
    }
}

TEST_P(FuelTable, ExtraTimeAndEnduranceFromTheHoldingFlow) {
    TDecimalSeparator decimal(GetParam());
    const struct {
        const char* onBoard;
        int holdFlow;
        const char* extra;
        const char* endurance;
    } cases[] = {
        {"400", 30, " 0:40", " 3:53"},  // 20 kg over the minimum at 30 kg/h
        {"380", 30, " 0:00", " 3:13"},
        {"365", 30, "-0:30", " 2:43"},  // below the minimum: nothing refused, a shorter endurance
        {"400", 0, " 0:00", " 3:13"},   // no flow: no infinite time reaches the table
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.onBoard) + " at " + std::to_string(c.holdFlow));
        TFixtureFlight f;
        SetTotals(f, {"Kg", "100LL", 30, 40, 35, 250, 25, c.onBoard});
        f.aircraft.SetHold(c.holdFlow);
        WriteFuelTable(f.window);
        const auto r = f.Rows("Fuel").at(0);
        EXPECT_EQ(r.at("ExtraTime"), c.extra);
        EXPECT_EQ(r.at("T/OTime"), c.endurance);
    }
}

TEST_P(FuelTable, ZeroDensityGivesZeroVolumes) {
    TDecimalSeparator decimal(GetParam());
    for (const char* unit : {"Liter", "US Gallon"}) {
        SCOPED_TRACE(unit);
        TFixtureFlight f;
        SetTotals(f, {"Kg", "100LL", 30, 40, 35, 250, 25, "400"});
        f.window.SettingNumbers["AvgasDensity"] = 0;
        f.window.Fields["VolumeUnit"] = unit;
        WriteFuelTable(f.window);
        const auto r = f.Rows("Fuel").at(0);
        const std::string zero = std::string(unit) == "Liter" ? "0" : std::string("0") + GetParam() + "0";
        EXPECT_EQ(r.at("TripFuel"), zero);
        EXPECT_EQ(resulttest::Number(r.at("MinFuel")), 0);
    }
}

TEST_P(FuelTable, CompletesTheExtraAlternatesWithMinimumFuelAndTime) {
    TDecimalSeparator decimal(GetParam());
    TFixtureFlight f;
    SetTotals(f, {"Kg", "100LL", 30, 40, 35, 250, 25, "400"});
    TACRTable& xtra = *f.window.Tables.at("XtraAlt");
    OpenEmptied(xtra);
    xtra.Append();
    SetText(xtra, "Code1", "EKBI");
    SetText(xtra, "Fuel1", "120");
    SetText(xtra, "Time1", " 0:45");
    CloseWritten(xtra);
    // The second extra alternate failed: empty columns read as 0 and 0:00.
    f.window.Route.ExtraAlternateCount = 2;
    WriteFuelTable(f.window);
    const auto r = f.Rows("XtraAlt").at(0);
    EXPECT_EQ(r.at("Code1"), "EKBI");
    EXPECT_EQ(r.at("MinReq1"), "425");  // 120 + holding 30 + trip 250 + route reserve 25
    EXPECT_EQ(r.at("End1"), " 3:20");   // trip 2:05, holding 0:30, the extra alternate 0:45
    EXPECT_EQ(r.at("MinReq2"), "305");
    EXPECT_EQ(r.at("End2"), " 2:35");
    EXPECT_EQ(r.at("MinReq3"), "");
}

INSTANTIATE_TEST_SUITE_P(Separators, FuelTable, ::testing::Values('.', ','),
                         [](const auto& info) { return info.param == '.' ? "Point" : "Comma"; });

}  // namespace
