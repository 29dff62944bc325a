// The weights, main-alternate, miscellaneous, selected-aircraft, ATS and wind-component
// tables, and the minimum altitudes of the navigation log.
#include <gtest/gtest.h>

#include "ResultTables.h"
#include "ResultTestSupport.h"
#include "VODMainTable.h"
#include "WeightLimits.h"

namespace {

using resulttest::TDecimalSeparator;
using resulttest::TFixtureFlight;

// Each row gives the three margins, the smallest of them and the name expected for it. Equal
// margins go to the first in the order zero fuel, take off, landing: 80, 80, 200 names the zero
// fuel weight and 120, 80, 80 the take off weight. The last row shows that an exceeded limit, -5,
// counts as the smallest margin and is returned with its sign, not cut off at zero.
TEST(LimitingWeight, SmallestMarginAndTiesNameTheFirstLimit) {
    const struct {
        double zfw, tow, ldw, margin;
        const char* limitedBy;
    } cases[] = {
        {120, 80, 200, 80, "Take Off Weight"},  {80, 120, 200, 80, "Zero Fuel Weight"},
        {120, 200, 80, 80, "Landing Weight"},   {80, 80, 200, 80, "Zero Fuel Weight"},
        {120, 80, 80, 80, "Take Off Weight"},   {90, 100, 90, 90, "Zero Fuel Weight"},
        {-5, 10, 10, -5, "Zero Fuel Weight"},
    };
    for (const auto& c : cases) {
        const TLimitingWeight limit = LimitingWeight(c.zfw, c.tow, c.ldw);
        // Exact comparison of doubles holds here because the margin is one of the whole-number
        // inputs handed back unchanged.
        EXPECT_EQ(limit.Margin, c.margin);
        EXPECT_EQ(limit.LimitedBy, c.limitedBy) << c.zfw << " " << c.tow << " " << c.ldw;
    }
}

// Calculate fills the route's flight input and must run before the table is written, since the
// expected differences are worked out from those same calculated weights.
TEST(WeightsTable, FixtureFlightMarginsLimitAndStations) {
    // The comma must be in force before the table is written: the station columns follow it (12,5
    // and 0,94), while ZFWArm and TOWArm are expected with a point whatever the separator.
    TDecimalSeparator decimal(',');
    TFixtureFlight f;
    f.Calculate();
    TAircraft& a = f.aircraft;
    a.Stations[0].Weight = 80;
    // An empty station still gets its line, "0", so that the three station columns keep the same
    // number of lines and stay aligned.
    a.Stations[1].Weight = 0;
    a.Stations[2].Weight = 12.5;
    WriteWeightsTable(f.window, f.balance);
    const auto r = f.Rows("Weights").at(0);
    const TFlightInput& in = f.window.Route.FlightInput;
    EXPECT_EQ(r.at("Unit"), "Kg");
    EXPECT_EQ(r.at("ZFWArm"), "41.20");
    EXPECT_EQ(r.at("TOWArm"), "42.35");
    EXPECT_EQ(resulttest::Number(r.at("LDGWArm")), 41.875);
    // The fuel is subtracted first and truncated afterwards. With 1000.6 and 900.9 that gives 99,
    // whereas truncating each weight first would give 100.
    EXPECT_EQ(std::stoi(r.at("TFW")), static_cast<int>(in.TOW - in.LDGW));
    // For the margins the calculated weight is truncated before it is taken from the limit: a
    // limit of 1000 and a weight of 900.7 leave 100, not 99. The table has to cut in the same
    // order or it differs by one.
    const int z = a.GetMaxZFW() - static_cast<int>(in.ZFW), t = a.GetMaxTOW() - static_cast<int>(in.TOW),
              l = a.GetMaxLDGW() - static_cast<int>(in.LDGW);
    EXPECT_EQ(std::stoi(r.at("DiffZFW")), z);
    EXPECT_EQ(std::stoi(r.at("DiffTOW")), t);
    EXPECT_EQ(std::stoi(r.at("DiffLDGW")), l);
    // The expected limit comes from LimitingWeight itself, fed with the margins just checked; the
    // choice among the three is pinned by the test above, so this one only shows that the table
    // uses it.
    const TLimitingWeight limit = LimitingWeight(z, t, l);
    EXPECT_EQ(std::stoi(r.at("UL")), static_cast<int>(limit.Margin));
    EXPECT_EQ(r.at("LimitedBy"), limit.LimitedBy);
    EXPECT_FALSE(limit.LimitedBy.empty());
    EXPECT_EQ(r.at("Stations"), "Front\nRear\nBaggage");
    EXPECT_EQ(r.at("StationsWeight"), "80\n0\n12,5");
    EXPECT_EQ(r.at("StationsArm"), "0,94\n1,85\n2,41");
}

// The record is written three times from one calculated flight: with both alternates, with the
// second alone and with none. A last row of 0 is how the route state says that an alternate is
// absent.
TEST(MainAltTable, AlternatesFromTheirArrivalRowsAndNoneWithoutAlternates) {
    TFixtureFlight f;
    f.Calculate();
    TRouteState& state = f.window.Route;
    WriteMainAltTable(f.window);
    auto rows = f.Rows("MainAlt");
    ASSERT_EQ(rows.size(), 1u);
    const auto& log = state.NavLogRows;
    const int a1 = state.LastAlt1Row, a2 = state.LastAlt2Row;
    EXPECT_EQ(rows[0].at("Code1"), "ESMS");
    EXPECT_EQ(rows[0].at("Code2"), "EKRN");
    // Each distance is the alternate leg's own, from the destination.
    double leg1 = 0, leg2 = 0;
    for (int i = state.LastTripRow + 1; i <= a1; ++i) leg1 += log[static_cast<std::size_t>(i)].NMi;
    // The second alternate's leg is summed over the four rows ending at its last row. That count
    // belongs to the fixture's route; another point on this leg would need another start here.
    for (int i = a2 - 3; i <= a2; ++i) leg2 += log[static_cast<std::size_t>(i)].NMi;
    // The leg is added up with its fractions and truncated once at the end, so rows of 10.6 and
    // 10.6 would count as 21, not 20.
    EXPECT_EQ(std::stoi(rows[0].at("Dist1")), static_cast<int>(leg1));
    EXPECT_EQ(std::stoi(rows[0].at("Dist2")), static_cast<int>(leg2));
    // Courses of the final segment into the alternate, altitude of two rows before.
    EXPECT_EQ(rows[0].at("TT1"), CourseText(log[static_cast<std::size_t>(a1 - 1)].TT));
    // Row a2 is the alternate itself, so the course of the segment leading into it stands one row
    // earlier.
    EXPECT_EQ(rows[0].at("MT2"), CourseText(log[static_cast<std::size_t>(a2 - 1)].MT));
    EXPECT_EQ(std::stoi(rows[0].at("Alt1")), static_cast<int>(log[static_cast<std::size_t>(a1 - 2)].Alt));
    EXPECT_EQ(rows[0].at("Time1"), TimeText(f.aircraft.Alt1Hours, f.aircraft.Alt1Minutes));

    // Only alternate 2's leg: the record is still appended, at its row.
    state.LastAlt1Row = 0;
    // Writing again replaces the earlier record instead of adding to it, which is why exactly one
    // row is expected below.
    WriteMainAltTable(f.window);
    rows = f.Rows("MainAlt");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("Code1"), "");
    EXPECT_EQ(rows[0].at("Code2"), "EKRN");

    // With both last rows at 0 the table must end up empty, so the record of the previous write
    // may not survive.
    state.LastAlt2Row = 0;
    WriteMainAltTable(f.window);
    EXPECT_TRUE(f.Rows("MainAlt").empty());
}

// Without the wind option the direction is padded to three digits, 45 to 045 and blank to 000, and
// the speed is copied as typed. With it, both typed values are ignored and the last two words of
// the caption fill the two columns: "Use Multiple Winds" gives Multiple and Winds.
TEST(MiscellaneousTable, WindColumnsAndTheOverfuelWarning) {
    const struct {
        bool useWind;
        const char* caption;
        const char* wd;
        const char* expectedWD;
        const char* expectedWV;
    } cases[] = {
        {false, "Use Multiple Winds", "45", "045", "12"},
        {false, "Use Multiple Winds", "", "000", "12"},
        {true, "Use Multiple Winds", "45", "Multiple", "Winds"},
        {true, "Winds Aloft", "45", "Winds", "Aloft"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.caption) + " " + c.wd);
        TFixtureFlight f;
        f.window.Flags["UseWind"] = c.useWind;
        f.window.Fields["UseWindText"] = c.caption;
        f.window.Fields["WD"] = c.wd;
        f.window.Fields["WV"] = "12";
        // The accepted extra fuel is tied to the wind flag only to cover both outcomes with the
        // same rows: 1 must bring the warning and 0 an empty text.
        f.aircraft.MoreFuelAccepted = c.useWind ? 1 : 0;
        WriteMiscellaneousTable(f.window);
        const auto r = f.Rows("Miscellaneous").at(0);
        EXPECT_EQ(r.at("WD"), c.expectedWD);
        EXPECT_EQ(r.at("WV"), c.expectedWV);
        EXPECT_EQ(r.at("AircraftName"), "GENERIC-SEP");
        EXPECT_EQ(r.at("FlightplanName"), "Sample");
        EXPECT_EQ(r.at("Departure"), "ESSA");
        EXPECT_EQ(r.at("Overfuel"), c.useWind ? "Warning! This is an impossible flight." : "");
    }
}

// The first write leaves a good record for ESSA. The second has another departure and a direction
// that can't be converted, so finding ESSA afterwards proves that the conversion fails before the
// table is emptied or changed.
TEST(MiscellaneousTable, AWindDirectionThatIsNoNumberKeepsTheOldRecord) {
    TFixtureFlight f;
    WriteMiscellaneousTable(f.window);
    f.window.Fields["WD"] = "abc";
    f.window.Fields["From"] = "EKCH";
    EXPECT_THROW(WriteMiscellaneousTable(f.window), vcl::EConvertError);
    EXPECT_EQ(f.Rows("Miscellaneous").at(0).at("Departure"), "ESSA");
}

// Both tables are written by one call, and the station table must still be marked exclusive when
// the call returns.
TEST(SelAcftTables, LoadedStationsAndEnvelopeStayExclusive) {
    TFixtureFlight f;
    f.aircraft.Stations[0].Weight = 80;
    WriteSelAcftTables(f.window, f.balance);
    const auto stations = f.Rows("SelAcftStations");
    ASSERT_EQ(stations.size(), 3u);
    EXPECT_EQ(stations[0].at("Station"), "Front");
    EXPECT_EQ(resulttest::Number(stations[0].at("Weight")), 80);
    EXPECT_EQ(resulttest::Number(stations[2].at("Arm")), 2.41);
    EXPECT_EQ(f.Rows("SelAcftEnvelope").size(), 4u);
    EXPECT_TRUE(f.window.Tables.at("SelAcftStations")->Exclusive);

    // Without stations the envelope is still written.
    f.aircraft.NrStations = 0;
    // The envelope is expected to keep its four rows with this set to 1, so its length must not be
    // taken from here.
    f.balance.Rows = 1;
    WriteSelAcftTables(f.window, f.balance);
    EXPECT_TRUE(f.Rows("SelAcftStations").empty());
    EXPECT_EQ(f.Rows("SelAcftEnvelope").size(), 4u);
}

// Items are upper-cased and separated by blanks, commas or line breaks. Text from a plus sign on
// is dropped (def+se gives DEF), and so is the text up to the first # or -: x#y-z loses x# and
// keeps Y-Z. With dct set, the direct mark follows every item and not only the last, so an empty
// memo leaves the single opening mark; without it, the opening and closing marks both stay. The
// arrow only changes how the mark is written.
TEST(AtsRoute, ItemsMarkersAndDirectRouting) {
    const struct {
        const char* memo;
        bool dct, arrow;
        const char* route;
    } cases[] = {
        {"abc ub47 def+se", false, false, "DCT ABC UB47 DEF DCT"},
        {"abc ub47 def+se", true, false, "DCT ABC DCT UB47 DCT DEF DCT"},
        {"abc ub47 def+se", true, true, "-D-> ABC -D-> UB47 -D-> DEF -D->"},
        {"x#y x-y x#y-z", false, false, "DCT Y Y Y-Z DCT"},
        {"abc,def\r\nghi", false, false, "DCT ABC DEF GHI DCT"},
        {"", false, false, "DCT DCT"},
        {"", true, false, "DCT"},
    };
    for (const auto& c : cases) EXPECT_EQ(AtsRoute(c.memo, c.dct, c.arrow), c.route) << c.memo;
}

// A record is put in by hand first, because the writer has to tell apart what it fills from the
// flight (the level F010 becomes F085) and what was typed in the form and must survive, such as
// the pilot and the persons on board.
TEST(AtsTable, FixtureFlightRecordKeepsWhatTheFormsHold) {
    TFixtureFlight f;
    f.Calculate();
    TACRTable& ats = *f.window.Tables.at("AtsTable");
    OpenEmptied(ats);
    ats.Append();
    SetText(ats, "PIC", "J. O'Neill");
    SetText(ats, "PersonsOnBoard", "2");
    SetText(ats, "Level", "F010");
    CloseWritten(ats);
    f.window.Fields["FL"] = "85";
    f.window.SettingChecks["DCT"] = true;
    // The cruise speed is the row after the top of climb.
    TRouteState& state = f.window.Route;
    // Stopping before the last trip row keeps i + 1 inside the trip. The speed 120.9 is chosen to
    // show truncation: the record must read N0120, where rounding would give N0121.
    for (int i = 0; i < state.LastTripRow; ++i)
        if (state.NavLogRows[static_cast<std::size_t>(i)].Code == "ToC") state.NavLogRows[static_cast<std::size_t>(i + 1)].TAS = 120.9;
    WriteAtsTable(f.window);
    const auto rows = f.Rows("AtsTable");
    ASSERT_EQ(rows.size(), 1u);
    const auto& r = rows[0];
    EXPECT_EQ(r.at("Level"), "F085");
    EXPECT_EQ(r.at("CruisingSpeed"), "N0120");
    EXPECT_EQ(r.at("Route"), "DCT TEB DCT UN872 DCT SVD DCT");
    EXPECT_EQ(r.at("DepartureAerodrome"), "ESSA");
    EXPECT_EQ(r.at("Alt2Aerodrome"), "EKRN");
    EXPECT_EQ(r.at("AircraftID"), f.window.Tables.at("Aircraft")->FieldByName("ID")->AsString());
    EXPECT_EQ(r.at("PIC"), "J. O'Neill");
    EXPECT_EQ(r.at("PersonsOnBoard"), "2");
    EXPECT_EQ(r.at("TotalEETHr"), vcl::Format("%.2d", {f.aircraft.TripHours}));
    EXPECT_EQ(r.at("EmergencyRadio"), "True");
    EXPECT_EQ(r.at("Jackets"), "False");

    // A level that is no number must throw before the record is touched, so F085 from the good
    // write is still there.
    f.window.Fields["FL"] = "8x";
    EXPECT_THROW(WriteAtsTable(f.window), vcl::EConvertError);
    EXPECT_EQ(f.Rows("AtsTable").at(0).at("Level"), "F085");
}

// The parameter is the decimal separator; each test of the suite runs once with a point and once
// with a comma, since the texts have to come out the same under both.
class WindCorrTable : public ::testing::TestWithParam<char> {};

// Column j stands for a wind of 40 - 10j along the track, positive from behind: column 0 is +40,
// column 4 no wind and column 8 is -40.
TEST_P(WindCorrTable, LabelsAndTotalsForUniformWinds) {
    TDecimalSeparator decimal(GetParam());
    TFixtureFlight f;
    f.Calculate();
    WriteWindCorrTable(f.window);
    const auto r = f.Rows("WindCorr").at(0);
    const char* labels[9] = {"+40", "+30", "+20", "+10", "0", "-10", "-20", "-30", "-40"};
    for (int j = 0; j < 9; ++j) EXPECT_EQ(r.at("WC" + std::to_string(j)), labels[j]);
    // No wind: the calculation's own trip time and fuel.
    EXPECT_EQ(r.at("Time4"), TimeText(f.aircraft.TripHours, f.aircraft.TripMinutes));
    EXPECT_EQ(r.at("Fuel4"), FixedText(f.aircraft.TripFuel, 0));
    // A tailwind shortens the trip, a headwind lengthens it, step by step.
    auto minutes = [&](int j) {
        // The time has a fixed width, with the colon at index 2 and a blank in place of a leading
        // zero. stoi skips that blank, so " 1:05" gives 1 * 60 + 5 = 65.
        const std::string t = r.at("Time" + std::to_string(j));
        return std::stoi(t.substr(0, 2)) * 60 + std::stoi(t.substr(3));
    };
    // Times must grow strictly from column to column, but the fuel is compared with "at most",
    // since two neighbouring amounts may round to the same whole number.
    for (int j = 0; j < 8; ++j) EXPECT_LT(minutes(j), minutes(j + 1)) << j;
    for (int j = 0; j < 8; ++j)
        EXPECT_LE(std::stoi(r.at("Fuel" + std::to_string(j))), std::stoi(r.at("Fuel" + std::to_string(j + 1))));
    // With 10 kt less ground speed over the cruise, the time grows by about cruise distance
    // times (1/(v-10) - 1/v): a check of the size of the correction, not only its sign.
    EXPECT_GT(minutes(5) - minutes(4), 0);
    // For example, 100 NM take about 54.5 minutes at 110 kt and 60 at 100 kt, a growth of some 5.5
    // minutes, well inside the limit of 20.
    EXPECT_LT(minutes(5) - minutes(4), 20);
}

// The corrections are only worked out for a flight calculated without wind. With a wind speed of
// 10 in the input, all nine columns fall back to zero time and fuel.
TEST_P(WindCorrTable, AnyWindOrAnImpossibleHeadwindGivesZeros) {
    TDecimalSeparator decimal(GetParam());
    TFixtureFlight f;
    f.Calculate();
    f.window.Route.FlightInput.WV = 10;
    WriteWindCorrTable(f.window);
    auto r = f.Rows("WindCorr").at(0);
    for (int j = 0; j < 9; ++j) {
        EXPECT_EQ(r.at("Time" + std::to_string(j)), " 0:00");
        EXPECT_EQ(r.at("Fuel" + std::to_string(j)), "0");
    }
    // The wind must be back at 0, or the zeros below would come from the previous case and not
    // from the headwind.
    f.window.Route.FlightInput.WV = 0;
    // Setting 3 belongs to the headwind side, so it shows up as -200 in column 7, that is 4 + 3.
    // Column 8 is expected at zero too, although its own wind was left alone.
    f.window.SettingTexts["Wind3"] = "200";  // a headwind above the cruise speed
    WriteWindCorrTable(f.window);
    r = f.Rows("WindCorr").at(0);
    EXPECT_EQ(r.at("WC7"), "-200");
    EXPECT_EQ(r.at("Time7"), " 0:00");
    EXPECT_EQ(r.at("Fuel7"), "0");
    EXPECT_EQ(r.at("Time8"), " 0:00");
}

// The names are spelled out because GoogleTest accepts only letters, digits and underscores in
// them, not the separators themselves.
INSTANTIATE_TEST_SUITE_P(Separators, WindCorrTable, ::testing::Values('.', ','),
                         [](const auto& info) { return info.param == '.' ? "Point" : "Comma"; });

// A hand-made log and the airway and grid rows it looks up.
TEST(MinimumAltitudes, MocaFromTheSegmentOrTheNextPointAndMoraFromTheCell) {
    // The coordinates are cut toward zero to find the grid cell: -33.5, -70.6 looks up -33, -70,
    // and 0.5, -0.5 falls in 0, 0, where rounding down would look for -1. Points at 10, 10 have no
    // cell and stay blank. The apostrophes in O'K and U'1 check that quotes in a code don't break
    // the lookup.
    TFixtureFlight f;
    TACRTable& plan = *f.window.Tables.at("FlightPlan");
    const struct {
        const char* code;
        const char* airway;
        double lat, lon;
    } rows[] = {
        {"ESSA", "", 59.9, 17.3},  {"ToC", "", 0.5, -0.5},    {"ABC", "UN872", -33.5, -70.6},
        {"DEF", "UN872", 0.2, 0.9}, {"GHI", "UN872", 10, 10}, {"O'K", "U'1", 10, 10},
        {"JKL", "UN872", 10, 10},
    };
    OpenEmptied(plan);
    for (const auto& r : rows) {
        plan.Append();
        SetText(plan, "Code", r.code);
        SetText(plan, "Airway", r.airway);
        SetFloat(plan, "DLatitude", r.lat);
        SetFloat(plan, "DLongitude", r.lon);
    }
    CloseWritten(plan);
    TACRTable& airways = *f.window.Tables.at("AirwayTable");
    OpenEmptied(airways);
    // Minimums are in hundreds of feet: ABC has 45 and gets 4500. DEF has no segment and takes the
    // 60 of the next point, GHI, so both show 6000. JKL has neither a segment nor a point after it
    // and stays blank. The ESSA segment must go unused, since the log's ESSA row names no airway.
    const struct {
        const char* awy;
        const char* code1;
        const char* min;
    } segments[] = {{"UN872", "ABC", "45"}, {"UN872", "GHI", "60"}, {"U'1", "O'K", "30"}, {"UN872", "ESSA", "99"}};
    int seq = 0;
    for (const auto& s : segments) {
        airways.Append();
        SetText(airways, "Awy", s.awy);
        SetInteger(airways, "SEQ", ++seq);
        SetText(airways, "Code1", s.code1);
        SetText(airways, "Min", s.min);
    }
    CloseWritten(airways);
    TACRTable& grid = *f.window.Tables.at("Gridmora");
    OpenEmptied(grid);
    for (const auto& [lat, lon, mora] : {std::tuple{"59", "17", "45"}, std::tuple{"-33", "-70", "120"},
                                         std::tuple{"0", "0", "20"}}) {
        grid.Append();
        SetText(grid, "LATITUDE", lat);
        SetText(grid, "LONGITUDE", lon);
        SetText(grid, "MORA", mora);
    }
    CloseWritten(grid);

    // The caption is set first so that the record of captions can show it being put back after
    // each of the two calculations.
    f.window.SetCaption("ORVALE");
    CalculateMOCA(f.window);
    CalculateMORA(f.window);
    const auto result = f.Rows("FlightPlan");
    ASSERT_EQ(result.size(), 7u);
    const char* moca[7] = {"", "", "4500", "6000", "6000", "3000", ""};
    const char* mora[7] = {"45", "20", "120", "20", "", "", ""};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(result[static_cast<std::size_t>(i)].at("MOCA"), moca[i]) << rows[i].code;
        EXPECT_EQ(result[static_cast<std::size_t>(i)].at("MORA"), mora[i]) << rows[i].code;
    }
    EXPECT_EQ(f.window.Captions, (std::vector<std::string>{"ORVALE", "Calculating MOCA....", "ORVALE",
                                                           "Calculating MORA....", "ORVALE"}));
}

}  // namespace
