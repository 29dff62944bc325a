#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Aircraft.h"
#include "PlannerTestSupport.h"

using planner_test::EvenAircraft;
using planner_test::FixedWindsGrid;
using planner_test::ScriptedDialog;
using planner_test::TableAircraft;

namespace {

struct PointSpec {
    const char* code;
    const char* name;
    int type;
    const char* airway;
    double lat, lon, var, elev, wd, wv;
};

Navpoint MakePoint(const PointSpec& s) {
    Navpoint p(s.lat, s.lon, s.var, s.elev, s.name, s.code);
    p.SetType(s.type);
    p.SetAirway(s.airway);
    p.SetCountry("DE");
    p.SetWindDirection(s.wd);
    p.SetWindSpeed(s.wv);
    return p;
}

// A route for a calculation: departure, route points, destination and up to two alternates,
// laid out as route resolution lays out its arrays.
struct Route {
    std::vector<Navpoint> points;
    TNavLogLayout layout;
    int lastRoutePoint = 0;  // K: index of the last route point minus 1
    std::vector<TFlightPlanData> rows;

    Route(std::vector<PointSpec> trip, std::vector<PointSpec> alternates) {
        const int m = static_cast<int>(trip.size()) - 2;  // route points between departure and destination
        for (const PointSpec& s : trip) points.push_back(MakePoint(s));
        for (const PointSpec& s : alternates) points.push_back(MakePoint(s));
        points.resize(NavpointArraySize(m));
        lastRoutePoint = m - 1;
        layout.DepartureIndex = 0;
        layout.DestinationIndex = m + 1;
        layout.Alternate1Index = m + 2;
        layout.Alternate2Index = m + 3;
        layout.RouteResolved = 1;
        layout.AircraftLoaded = 1;
        layout.Alternate1Given = alternates.size() >= 1;
        layout.Alternate2Given = alternates.size() >= 2;
        rows.resize(NavLogRowCapacity(m));
    }

    int rowCount = -1;
    bool Calculate(TAircraft& a, TFlightInput& in) {
        return a.CalculateFlightPlan(layout, in, rows, rowCount, points, lastRoutePoint);
    }
};

// The fixture of tests/planner/ref/flightplan_golden.py.
const std::vector<PointSpec> kGoldenTrip = {
    {"DEP", "DEPARTURE", 0, "", 50.0, 8.5, -2.0, 400, 240, 15},
    {"ALPHA", "ALPHA 112.30", 1, "", 50.3, 8.9, -2.0, 300, 250, 20},
    {"BRAVO", "BRAVO 345", 2, "A1", 50.6, 9.4, -2.5, 700, 260, 25},
    {"CHARLIE", "CHARLIE", 3, "A1", 51.0, 9.9, -3.0, 1100, 270, 30},
    {"DEST", "DESTINATION", 0, "", 51.1, 10.1, -3.0, 900, 280, 20},
};
const std::vector<PointSpec> kGoldenAlternates = {
    {"ALTA", "ALTERNATE ONE", 0, "", 51.45, 9.85, -2.0, 500, 300, 10},
    {"ALTB", "ALTERNATE TWO", 0, "", 51.55, 10.5, -3.5, 1200, 200, 35},
};

TFlightInput GoldenInputs() {
    TFlightInput in;
    in.FL = 60;
    in.AppTime = 6;
    in.FL1 = 40;
    in.FL2 = 50;
    in.AppTime2 = 4;
    in.AppHeight = 1500;
    in.DefaultAppTime = 5;
    in.WD = 250;
    in.WV = 20;
    in.HoldTime = 30;
    in.RouteReserve = 10;
    return in;
}

FixedWindsGrid GoldenWindsAloft() {
    std::vector<std::pair<std::string, std::string>> bands;
    for (int k = 0; k < 12; ++k) bands.emplace_back(std::to_string(200 + 10 * k), std::to_string(10 + 3 * k));
    return FixedWindsGrid(bands);
}

TAircraft Prepared(TAircraft a) {
    EXPECT_TRUE(a.Validate()) << a.Message;
    a.PrepareClimbDescentTables();
    return a;
}

// The expected log of one wind mode from the committed golden table.
struct Golden {
    std::vector<std::map<std::string, std::string>> rows;
    std::map<std::string, double> totals;
};

Golden ReadGolden(const std::string& mode) {
    std::ifstream file(std::string(TEST_SOURCE_DIR) + "/ref/flightplan_golden.txt");
    EXPECT_TRUE(file.good());
    Golden g;
    std::string line;
    while (std::getline(file, line)) {
        std::vector<std::string> cells;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '|')) cells.push_back(cell);
        if (cells.size() < 4 || cells[1] != mode) continue;
        if (cells[0] == "T") {
            g.totals[cells[2]] = std::stod(cells[3]);
            continue;
        }
        const size_t index = std::stoul(cells[2]);
        if (g.rows.size() <= index) g.rows.resize(index + 1);
        for (size_t k = 3; k < cells.size(); ++k) {
            const size_t eq = cells[k].find('=');
            g.rows[index][cells[k].substr(0, eq)] = cells[k].substr(eq + 1);
        }
    }
    return g;
}

std::map<std::string, double> NumbersOf(const TFlightPlanData& r) {
    return {{"Type", r.Type},         {"Elevation", r.Elevation},
            {"NMi", r.NMi},           {"NMa", r.NMa},
            {"DistanceSum", r.DistanceSum}, {"TT", r.TT},
            {"WD", r.WD},             {"WV", r.WV},
            {"TH", r.TH},             {"Var", r.Var},
            {"MT", r.MT},             {"MH", r.MH},
            {"TAS", r.TAS},           {"GS", r.GS},
            {"LegTime", r.LegTime},   {"LegHours", r.LegHours},
            {"LegMinutes", r.LegMinutes}, {"AccHours", r.AccHours},
            {"AccMinutes", r.AccMinutes}, {"FUi", r.FUi},
            {"FUa", r.FUa},           {"FuelSum", r.FuelSum},
            {"FF", r.FF},             {"Alt", r.Alt}};
}

std::map<std::string, std::string> TextsOf(const TFlightPlanData& r) {
    return {{"Code", r.Code},     {"Name", r.Name},
            {"Airway", r.Airway}, {"Country", r.Country},
            {"LatitudeText", r.LatitudeText}, {"LongitudeText", r.LongitudeText}};
}

void ExpectGoldenLog(const std::string& mode, const Route& route, const TAircraft& a, const TFlightInput& in) {
    const Golden g = ReadGolden(mode);
    ASSERT_FALSE(g.rows.empty());
    ASSERT_EQ(static_cast<int>(g.rows.size()), route.rowCount);
    for (size_t i = 0; i < g.rows.size(); ++i) {
        const auto& expected = g.rows[i];
        for (const auto& [field, value] : TextsOf(route.rows[i]))
            EXPECT_EQ(expected.at(field), value) << mode << " row " << i << " " << field;
        for (const auto& [field, value] : NumbersOf(route.rows[i])) {
            const double want = std::stod(expected.at(field));
            EXPECT_NEAR(want, value, 1e-7 * std::max(1.0, std::fabs(want))) << mode << " row " << i << " " << field;
        }
    }
    const std::map<std::string, double> actual = {
        {"TripFuel", a.TripFuel},         {"Alt1Fuel", a.Alt1Fuel},
        {"Alt2Fuel", a.Alt2Fuel},         {"HoldFuel", a.HoldFuel},
        {"ReserveFuel", a.ReserveFuel},   {"RouteReserveFuel", a.RouteReserveFuel},
        {"TotalFuel", a.TotalFuel},       {"Alt1Hours", a.Alt1Hours},
        {"Alt1Minutes", a.Alt1Minutes},   {"Alt2Hours", a.Alt2Hours},
        {"Alt2Minutes", a.Alt2Minutes},   {"AltHoldHours", a.AltHoldHours},
        {"AltHoldMinutes", a.AltHoldMinutes}, {"TripHours", a.TripHours},
        {"TripMinutes", a.TripMinutes},   {"TotalHours", a.TotalHours},
        {"TotalMinutes", a.TotalMinutes}, {"HoldHours", a.HoldHours},
        {"HoldMinutes", a.HoldMinutes},   {"EndHours", a.EndHours},
        {"EndMinutes", a.EndMinutes},     {"Fuel", in.Fuel},
        {"Load", in.Load},                {"ZFW", in.ZFW},
        {"TOW", in.TOW},                  {"LDGW", in.LDGW},
        {"LoadMargin", in.LoadMargin},    {"InputFL", in.FL},
        {"InputAppFL", in.AppFL},         {"InputAppTime", in.AppTime},
        {"InputFL1", in.FL1},             {"InputAppFL1", in.AppFL1},
        {"InputAppTime1", in.AppTime1},   {"InputFL2", in.FL2},
        {"InputAppFL2", in.AppFL2},       {"InputAppTime2", in.AppTime2},
        {"LastTripRow", route.layout.LastTripRow}, {"LastAlt1Row", route.layout.LastAlt1Row},
        {"LastAlt2Row", route.layout.LastAlt2Row}, {"RowCount", route.rowCount},
    };
    EXPECT_EQ(g.totals.size(), actual.size());
    for (const auto& [name, value] : actual) {
        ASSERT_TRUE(g.totals.count(name)) << name;
        EXPECT_NEAR(g.totals.at(name), value, 1e-9) << mode << " " << name;
    }
}

}  // namespace

class FlightPlanGolden : public ::testing::TestWithParam<const char*> {};

// The navigation log over the fixture route in each wind mode against the table worked out
// by tests/planner/ref/flightplan_golden.py: row codes in order (ToC, ToD and App in the trip
// and each alternate), every column, the fuel and time plan, the load and weights.
TEST_P(FlightPlanGolden, MatchesTheIndependentlyComputedLog) {
    const std::string mode = GetParam();
    TAircraft a = Prepared(TableAircraft());
    ScriptedDialog dialog;  // no question expected
    a.Dialogs = &dialog;
    FixedWindsGrid grid = GoldenWindsAloft();
    a.WindsAloft = &grid;
    Route route(kGoldenTrip, kGoldenAlternates);
    TFlightInput in = GoldenInputs();
    in.MultipleWinds = mode == "multiple";
    in.WindsAloftMode = mode == "aloft";
    ASSERT_TRUE(route.Calculate(a, in)) << a.Message;
    EXPECT_TRUE(route.layout.Calculated);
    ExpectGoldenLog(mode, route, a, in);
    const std::vector<std::string> codes = {"DEP", "ToC", "ALPHA", "BRAVO", "ToD", "CHARLIE", "App", "DEST",
                                            "ToC", "ToD", "App", "ALTA", "ToC", "ToD", "App", "ALTB"};
    for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(codes[i], route.rows[i].Code) << i;
}

INSTANTIATE_TEST_SUITE_P(WindModes, FlightPlanGolden, ::testing::Values("single", "multiple", "aloft"));

// Departure and destination 100 NM apart on one meridian, the even aircraft (climb 2 min,
// 4 NM, 1 kg per 1000 ft; descent 2 min, 5 NM, 0.5 kg; cruise 140 kt 36 kg/h; approach 90 kt
// 24 kg/h), no wind, FL 60, approach height 1000 ft (approach level 10), 5 min approach:
//   ToC: 6 bands, 12 min, 24 NM, 6 kg + 3 kg take-off fuel = 9
//   descent 60 -> 10: 5 bands, 10 min, 25 NM, 2.5 kg; the ToD row follows the ToC row, so
//   its cruise is 100 - 25 - 24 = 51 NM at 140 kt = 21.86 min (22), 36 x 0.36429 = 13.1 kg
//   App: 25 NM, 10 min, 2.5 kg -> 3; DEST: 5 min at 90 kt = 7.5 NM -> 8, 2 kg
//   trip fuel 9 + 13 + 3 + 2 = 27 kg, 49 min.
TEST(FlightPlan, ClimbAndDescentInOneLegGiveAdjacentTopsWithHandComputedFigures) {
    TAircraft a = Prepared(EvenAircraft());
    Route route({{"DEP", "DEPARTURE", 0, "", 50.0, 8.0, 0, 0, 0, 0},
                 {"DEST", "DESTINATION", 0, "", 50.0 + 100.0 / 60.0, 8.0, 0, 0, 0, 0}},
                {});
    TFlightInput in;
    in.FL = 60;
    in.AppHeight = 1000;
    in.DefaultAppTime = 5;
    ASSERT_TRUE(route.Calculate(a, in)) << a.Message;
    ASSERT_EQ(5, route.rowCount);
    const auto& r = route.rows;
    const char* codes[] = {"DEP", "ToC", "ToD", "App", "DEST"};
    const double nmi[] = {0, 24, 51, 25, 8};
    const double minutes[] = {0, 12, 22, 10, 5};
    const double fuel[] = {0, 9, 13, 3, 2};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(codes[i], r[i].Code);
        EXPECT_EQ(nmi[i], r[i].NMi) << i;
        EXPECT_EQ(minutes[i], r[i].LegMinutes) << i;
        EXPECT_EQ(fuel[i], r[i].FUi) << i;
    }
    EXPECT_EQ(140.0, r[2].TAS);
    EXPECT_EQ(150.0, r[3].TAS);
    EXPECT_EQ(90.0, r[4].TAS);
    EXPECT_EQ(1000.0, r[3].Alt);  // the App row arrives at the approach level
    EXPECT_EQ(10.0, in.AppFL);
    EXPECT_EQ(5.0, in.AppTime);
    // ToC 24 NM north of 50N, ToD 25 NM short of the destination (51 40 N): 51 15 N.
    EXPECT_EQ("N502400", r[1].LatitudeText);
    EXPECT_EQ("N511500", r[2].LatitudeText);
    EXPECT_EQ(0.0, r[4].TT);  // the end row shows no track or heading
    EXPECT_EQ(0.0, r[4].TH);
    EXPECT_EQ(360.0, r[1].TT);
    EXPECT_EQ(27.0, a.TripFuel);
    EXPECT_EQ(49.0, r[4].AccMinutes);
    EXPECT_EQ(0, route.layout.LastAlt1Row);
    EXPECT_EQ(4, route.layout.LastTripRow);
    EXPECT_NEAR(49.0 / 60, r[4].LegTime, 0.01);  // time from departure after the calculation
}

namespace {

// A short trip for the level rules: DEP at 50N 8E, DEST `distance` NM north.
Route ShortTrip(double distance, double depElevation = 0, double destElevation = 0) {
    return Route({{"DEP", "DEPARTURE", 0, "", 50.0, 8.0, 0, depElevation, 0, 0},
                  {"DEST", "DESTINATION", 0, "", 50.0 + distance / 60.0, 8.0, 0, destElevation, 0, 0}},
                 {});
}

TFlightInput LevelInputs(double fl, double appFL) {
    TFlightInput in;
    in.FL = fl;
    in.AppFL = appFL;
    in.AppHeight = 1000;  // approach level 10 over a sea-level airport
    in.DefaultAppTime = 5;
    return in;
}

}  // namespace

TEST(FlightPlanLevels, LevelAboveMaxFLFailsOrBecomesMaxFL) {
    TAircraft a = Prepared(EvenAircraft());
    Route route = ShortTrip(100);
    TFlightInput in = LevelInputs(120, 0);
    EXPECT_FALSE(route.Calculate(a, in));
    EXPECT_EQ("FL 100 is the highest FL for this Aircraft!", a.Message);
    EXPECT_EQ(0, route.rowCount);  // the row count is set only by a completed calculation

    a.AutoFL = 1;
    in = LevelInputs(120, 0);
    ASSERT_TRUE(route.Calculate(a, in)) << a.Message;
    EXPECT_EQ(100.0, in.FL);
    // The alternates' levels are checked too, whether or not there are alternates.
    a.AutoFL = 0;
    in = LevelInputs(60, 0);
    in.FL2 = 101;
    EXPECT_FALSE(route.Calculate(a, in));
    EXPECT_EQ("FL 100 is the highest FL for this Aircraft!", a.Message);
}

TEST(FlightPlanLevels, LegTooShortLowersTheLevelByTenPerPass) {
    // 30 NM: at FL 60 the climb (24 NM) and descent (25 NM) overlap; FL 50 needs 20 + 20,
    // FL 40 16 + 15 = 31 > 30; FL 30 needs 12 + 10 and leaves 8 NM of cruise.
    TAircraft a = Prepared(EvenAircraft());
    Route route = ShortTrip(30);
    TFlightInput in = LevelInputs(60, 0);
    EXPECT_FALSE(route.Calculate(a, in));
    EXPECT_EQ("Too high FL to DEST!", a.Message);

    a.AutoFL = 1;
    in = LevelInputs(60, 0);
    ASSERT_TRUE(route.Calculate(a, in)) << a.Message;
    EXPECT_EQ(30.0, in.FL);
    EXPECT_EQ("ToD", route.rows[2].Code);
    EXPECT_EQ(8.0, route.rows[2].NMi);
}

TEST(FlightPlanLevels, ApproachLevelRules) {
    TAircraft a = Prepared(EvenAircraft());
    Route route = ShortTrip(100);
    // Below the minimum approach level (10 over a sea-level airport with 1000 ft).
    TFlightInput in = LevelInputs(60, 8);
    EXPECT_FALSE(route.Calculate(a, in));
    EXPECT_EQ("To low approach altitude at DEST!", a.Message);
    a.AutoFL = 1;
    in = LevelInputs(60, 8);
    ASSERT_TRUE(route.Calculate(a, in)) << a.Message;
    EXPECT_EQ(10.0, in.AppFL);

    // Above the cruise level: refused, or lowered one level per pass until it fits.
    a.AutoFL = 0;
    in = LevelInputs(60, 65);
    EXPECT_FALSE(route.Calculate(a, in));
    EXPECT_EQ("To high approach altitude at DEST!", a.Message);
    a.AutoFL = 1;
    in = LevelInputs(60, 65);
    ASSERT_TRUE(route.Calculate(a, in)) << a.Message;
    EXPECT_EQ(60.0, in.AppFL);
    EXPECT_EQ(60.0, in.FL);
}

TEST(FlightPlanLevels, LevelBelowTheAirportsFailsOrRises) {
    TAircraft a = Prepared(EvenAircraft());
    // Departure at 2500 ft: FL 20 is below it.
    Route route = ShortTrip(100, 2500);
    TFlightInput in = LevelInputs(20, 0);
    EXPECT_FALSE(route.Calculate(a, in));
    EXPECT_EQ("Too low FL to DEST!", a.Message);
    a.AutoFL = 1;
    in = LevelInputs(20, 0);
    ASSERT_TRUE(route.Calculate(a, in)) << a.Message;
    EXPECT_EQ(30.0, in.FL);

    // Below the destination's approach height (G.1 without automatic levels): FL 10 over a
    // 500 ft airport with 1000 ft approach height; the approach level 15 fails first.
    a.AutoFL = 0;
    Route high = ShortTrip(100, 0, 500);
    in = LevelInputs(10, 0);
    EXPECT_FALSE(high.Calculate(a, in));
    EXPECT_EQ("Too low FL to DEST!", a.Message);
}

TEST(FlightPlanLevels, AdjustmentsThatUndoEachOtherEndInAFailure) {
    TAircraft a = Prepared(EvenAircraft());
    a.AutoFL = 1;
    // A departure above the aircraft's ceiling: raising the level for the departure and
    // capping it at MaxFL would alternate for ever.
    Route ceiling = ShortTrip(100, 10500);
    TFlightInput in = LevelInputs(60, 0);
    EXPECT_FALSE(ceiling.Calculate(a, in));
    EXPECT_EQ("FL 100 is the highest FL for this Aircraft!", a.Message);

    // A high departure and a short leg: the segment check lowers FL 40 to 30, the departure
    // (3500 ft) raises it back to 40.
    Route shortHigh = ShortTrip(8, 3500);
    in = LevelInputs(40, 0);
    EXPECT_FALSE(shortHigh.Calculate(a, in));
    EXPECT_EQ("Too low FL to DEST!", a.Message);
}

TEST(FlightPlanLevels, AlternateLevelRulesNameTheAlternate) {
    TAircraft a = Prepared(EvenAircraft());
    auto route = [] {
        return Route({{"DEP", "DEPARTURE", 0, "", 50.0, 8.0, 0, 0, 0, 0},
                      {"DEST", "DESTINATION", 0, "", 50.0 + 100.0 / 60.0, 8.0, 0, 0, 0, 0}},
                     {{"ALTA", "ALTERNATE ONE", 0, "", 52.5, 8.0, 0, 400, 0, 0}});
    };
    struct Case {
        double fl1, appFL1;
        const char* message;
    };
    // Alternate 1 at 400 ft: approach level 14 (1400 ft rounded up); FL1 x 100 must reach
    // 400 + 1000 ft.
    const Case cases[] = {
        {40, 12, "To low approach altitude at ALTA!"},
        {12, 0, "Too low FL to ALTA!"},
        {30, 35, "To high approach altitude at ALTA!"},
    };
    for (const Case& c : cases) {
        Route r = route();
        TFlightInput in = LevelInputs(60, 0);
        in.FL1 = c.fl1;
        in.AppFL1 = c.appFL1;
        EXPECT_FALSE(r.Calculate(a, in)) << c.message;
        EXPECT_EQ(c.message, a.Message);
    }
    a.AutoFL = 1;
    Route r = route();
    TFlightInput in = LevelInputs(60, 0);
    in.FL1 = 12;
    in.AppFL1 = 12;
    ASSERT_TRUE(r.Calculate(a, in)) << a.Message;
    EXPECT_EQ(14.0, in.AppFL1);
    EXPECT_GE(in.FL1 * 100, 1400.0);
    EXPECT_EQ(5.0, in.AppTime1);  // the default approach time
    // The alternate segment is four rows after the destination row.
    EXPECT_EQ(r.layout.LastTripRow + 4, r.layout.LastAlt1Row);
    const char* codes[] = {"ToC", "ToD", "App", "ALTA"};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(codes[k], r.rows[r.layout.LastTripRow + 1 + k].Code);
}

namespace {

const char* kTripConflict = " There is an altitude conflict for the destination caused by the aircrafts poor performance";
const char* kAlt1Conflict = "There is an altitude conflict for the first alternate caused by";
const char* kAlt2Conflict = "There is an altitude conflict for the second alternate caused by";

}  // namespace

TEST(FlightPlanConflicts, EachSegmentShowsItsConflictBoxWhateverTheAnswer) {
    // Equal cruise and approach levels that cannot be flown: the climb to FL 20 (8 NM) is
    // longer than the 3 NM segment. The box is an OK message; closing it any way fails.
    struct Case {
        int segment;  // 0 trip, 1 alternate 1, 2 alternate 2
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {0, kTripConflict, "Too high FL to DEST!"},
        {1, kAlt1Conflict, "Too high FL to ALTA!"},
        {2, kAlt2Conflict, "Too high FL to ALTB!"},
    };
    for (const Case& c : cases) {
        for (DialogAnswer answer : {DialogAnswer::Ok, DialogAnswer::Cancel}) {
            for (std::uint8_t autoFL : {0, 1}) {
                TAircraft a = Prepared(EvenAircraft());
                a.AutoFL = autoFL;
                ScriptedDialog dialog;
                dialog.Expect("Error!", c.text, DialogButtons::Ok, answer);
                a.Dialogs = &dialog;
                const double destDistance = c.segment == 0 ? 3 : 100;
                Route route({{"DEP", "DEPARTURE", 0, "", 50.0, 8.0, 0, 0, 0, 0},
                             {"DEST", "DESTINATION", 0, "", 50.0 + destDistance / 60, 8.0, 0, 0, 0, 0}},
                            {{"ALTA", "ALTERNATE ONE", 0, "", 50.0 + (destDistance + (c.segment == 1 ? 3 : 100)) / 60,
                              8.0, 0, 1000, 0, 0},
                             {"ALTB", "ALTERNATE TWO", 0, "",
                              50.0 + (destDistance + (c.segment == 1 ? 3 : 100) + 3) / 60, 8.0, 0, 1000, 0, 0}});
                TFlightInput in = LevelInputs(c.segment == 0 ? 10 : 60, c.segment == 0 ? 10 : 0);
                // Alternates at 1000 ft: approach level 20; FL1/FL2 20 equal it.
                in.FL1 = c.segment == 1 ? 20 : 60;
                in.FL2 = 20;
                EXPECT_FALSE(route.Calculate(a, in)) << c.segment;
                EXPECT_EQ(c.message, a.Message);
                EXPECT_TRUE(dialog.Done()) << "segment " << c.segment << " autoFL " << int(autoFL);
            }
        }
    }
}

TEST(FlightPlanConflicts, UnequalLevelsFailWithoutTheBox) {
    TAircraft a = Prepared(EvenAircraft());
    ScriptedDialog dialog;  // no box expected
    a.Dialogs = &dialog;
    Route route = ShortTrip(3);
    TFlightInput in = LevelInputs(20, 10);
    EXPECT_FALSE(route.Calculate(a, in));
    EXPECT_EQ("Too high FL to DEST!", a.Message);
    EXPECT_TRUE(dialog.Asked().empty());
}

TEST(FlightPlanFailures, LegFaultsStopTheCalculationWithTheirMessage) {
    TAircraft a = Prepared(EvenAircraft());
    // Two points at one position.
    Route same({{"DEP", "DEPARTURE", 0, "", 50.0, 8.0, 0, 0, 0, 0},
                {"MID", "MIDDLE", 1, "", 50.5, 8.0, 0, 0, 0, 0},
                {"TWIN", "TWIN", 1, "", 50.5, 8.0, 0, 0, 0, 0},
                {"DEST", "DESTINATION", 0, "", 51.5, 8.0, 0, 0, 0, 0}},
               {});
    TFlightInput in = LevelInputs(60, 0);
    EXPECT_FALSE(same.Calculate(a, in));
    EXPECT_EQ("MID and TWIN has equal coordinates!", a.Message);

    // A headwind stronger than the TAS.
    Route route = ShortTrip(100);
    in = LevelInputs(60, 0);
    in.WD = 360;
    in.WV = 200;
    EXPECT_FALSE(route.Calculate(a, in));
    EXPECT_EQ("No ground speed from DEP to DEST: the wind is stronger than the TAS!", a.Message);

    // The fixed descent rate asked for but not set.
    a.UseXDrate = 1;
    a.SetXDRate(0);
    in = LevelInputs(60, 0);
    EXPECT_FALSE(route.Calculate(a, in));
    EXPECT_EQ("The fixed descent rate (XD rate) is 0 ft/min! It must be above 0 to be used.", a.Message);
    a.SetXDRate(1000);
    in = LevelInputs(60, 0);
    ASSERT_TRUE(route.Calculate(a, in)) << a.Message;
    EXPECT_EQ("App", route.rows[3].Code);
    EXPECT_EQ(5.0, route.rows[3].LegMinutes);  // FL 60 to 10 at 1000 ft/min, not 10 min at 500

    // A winds-aloft cell that is no whole number.
    a.UseXDrate = 0;
    FixedWindsGrid grid = GoldenWindsAloft();
    grid.SetCell(2, 7, "2O");
    a.WindsAloft = &grid;
    in = LevelInputs(60, 0);
    in.WindsAloftMode = 1;
    EXPECT_FALSE(route.Calculate(a, in));
    EXPECT_EQ("The winds aloft for 6000 to 7000 ft need a direction and a speed in whole numbers!", a.Message);
}

TEST(FlightPlanFailures, MissingRouteOrAircraftIsNamedBeforeFuelAndWeights) {
    TAircraft a = Prepared(EvenAircraft());
    a.TotalFuel = 500;  // a stale plan that would fail the fuel check
    Route route = ShortTrip(100);
    route.layout.RouteResolved = 0;
    TFlightInput in = LevelInputs(60, 0);
    EXPECT_FALSE(route.Calculate(a, in));
    EXPECT_EQ("NoNavpoints!", a.Message);
    route.layout.RouteResolved = 1;
    route.layout.AircraftLoaded = 0;
    EXPECT_FALSE(route.Calculate(a, in));
    EXPECT_EQ("No Aircraft!", a.Message);
}

// Without a resolved route (or an aircraft) the first step still shows the departure in row 0
// and its elevation as row 1's altitude, then stops with the missing piece named.
TEST(FlightPlanFailures, UnresolvedRouteStillFillsTheDepartureRow) {
    TAircraft a = Prepared(EvenAircraft());
    for (int missing = 0; missing < 2; ++missing) {
        Route route = ShortTrip(100, 1200);
        (missing == 0 ? route.layout.RouteResolved : route.layout.AircraftLoaded) = 0;
        TFlightInput in = LevelInputs(60, 0);
        EXPECT_FALSE(route.Calculate(a, in));
        EXPECT_EQ(missing == 0 ? "NoNavpoints!" : "No Aircraft!", a.Message);
        const Navpoint& departure = route.points[0];
        const TFlightPlanData& first = route.rows[0];
        EXPECT_EQ(departure.GetCode(), first.Code);
        EXPECT_EQ(departure.GetName(), first.Name);
        EXPECT_EQ(departure.GetLatitudeText(), first.LatitudeText);
        EXPECT_EQ(departure.GetLongitudeText(), first.LongitudeText);
        EXPECT_EQ(departure.GetVariation(), first.Var);
        EXPECT_EQ(departure.GetElevation(), first.Elevation);
        EXPECT_EQ(departure.GetElevation(), first.Alt);
        EXPECT_EQ(departure.GetElevation(), route.rows[1].Alt);
        EXPECT_EQ("", route.rows[1].Code);
    }
    // No departure point at all: nothing to fill, and no reach past the arrays.
    TNavLogLayout empty;
    TFlightInput in = LevelInputs(60, 0);
    std::vector<TFlightPlanData> rows;
    int rowCount = -1;
    EXPECT_FALSE(a.CalculateFlightPlan(empty, in, rows, rowCount, {}, -1));
    EXPECT_EQ("NoNavpoints!", a.Message);
}

TEST(FlightPlanTotals, TimePlanSumsAlternatesHoldingAndTrip) {
    TAircraft a;
    a.SetHold(30);
    a.Alt1Hours = 0, a.Alt1Minutes = 50, a.Alt2Hours = 0, a.Alt2Minutes = 40;
    a.EndHours = 3, a.EndMinutes = 10;
    a.CalculateTotals(0, 45);
    // Alternates and holding: 50 + 40 + 45 = 135 min = 2:15; trip 190 - 90 = 100 min = 1:40;
    // total 235 min = 3:55 (the minutes part of the total, not a fraction of an hour).
    EXPECT_EQ(2, a.AltHoldHours);
    EXPECT_EQ(15, a.AltHoldMinutes);
    EXPECT_EQ(1, a.TripHours);
    EXPECT_EQ(40, a.TripMinutes);
    EXPECT_EQ(3, a.TotalHours);
    EXPECT_EQ(55, a.TotalMinutes);
    EXPECT_EQ(0, a.HoldHours);
    EXPECT_EQ(45, a.HoldMinutes);
    EXPECT_EQ(23.0, a.HoldFuel);  // 45 min at 30 kg/h = 22.5, rounded up

    // Totals that fill whole hours: 1:30 + 0:30 holding + 1:00 trip = 3:00.
    a.Alt1Hours = 1, a.Alt1Minutes = 30, a.Alt2Hours = 0, a.Alt2Minutes = 0;
    a.EndHours = 2, a.EndMinutes = 30;
    a.CalculateTotals(0, 30);
    EXPECT_EQ(2, a.AltHoldHours);
    EXPECT_EQ(0, a.AltHoldMinutes);
    EXPECT_EQ(3, a.TotalHours);
    EXPECT_EQ(0, a.TotalMinutes);
}

TEST(FlightPlanTotals, RouteReserveIsAPercentageWithAMinimum) {
    struct Case {
        double percent;
        bool tripOnly;
        double trip, alt1, alt2;
        int minimum;
        double expected;
    };
    const Case cases[] = {
        {10, false, 95, 0, 0, 15, 15},   // 9.5 -> 10, below the minimum
        {0, false, 95, 0, 0, 15, 0},     // no reserve: no minimum either
        {-5, false, 95, 0, 0, 15, 0},
        {10, false, 95, 20, 12, 5, 13},  // 12.7 of trip and alternates
        {10, true, 95, 20, 12, 5, 10},   // 9.5 of the trip only
        {5, false, 100, 0, 0, 0, 5},
    };
    for (const Case& c : cases) {
        TAircraft a;
        a.SetHold(30);
        a.MinRRFuel = c.minimum;
        a.RRonTripOnly = c.tripOnly;
        a.TripFuel = c.trip;
        a.Alt1Fuel = c.alt1;
        a.Alt2Fuel = c.alt2;
        a.CalculateTotals(c.percent, 30);
        EXPECT_EQ(c.expected, a.RouteReserveFuel) << c.percent << " " << c.trip;
        EXPECT_EQ(15.0 + c.alt1 + c.alt2, a.ReserveFuel);
        EXPECT_EQ(15.0 + c.alt1 + c.alt2 + c.trip + c.expected, a.TotalFuel);
    }
}

namespace {

// An aircraft with a fuel plan in place: BOW 700, MaxTOW 1100, MaxLDGW 1050, MaxZFW 1000,
// MaxFuel 200 kg.
TAircraft Planned(double totalFuel, double tripFuel) {
    TAircraft a = EvenAircraft();
    a.TotalFuel = totalFuel;
    a.TripFuel = tripFuel;
    return a;
}

}  // namespace

TEST(FlightPlanFuel, MissingFuelAndLoadBecomeTheLargestWithinTheLimits) {
    struct Case {
        double total, trip;
        double expectedLoad;
        double margin;
    };
    const Case cases[] = {
        // 1100 - 700 - 80 = 320, capped by MaxZFW - BOW = 300; landing 80 + 1000 - 30 = 1050.
        {80, 30, 300, 0},
        // 1100 - 700 - 150 = 250; landing 150 + 950 - 10 = 1090: 40 over MaxLDGW -> 210.
        {150, 10, 210, 0},
        // 1100 - 700 - 120 = 280; landing 120 + 980 - 60 = 1040.
        {120, 60, 280, 0},
    };
    for (const Case& c : cases) {
        TAircraft a = Planned(c.total, c.trip);
        TFlightInput in;
        ASSERT_TRUE(CheckFuelCapacity(a, in)) << a.Message;
        EXPECT_EQ(c.total, in.Fuel);
        EXPECT_EQ(c.expectedLoad, in.Load) << c.total;
        EXPECT_EQ(700 + c.expectedLoad, in.ZFW);
        EXPECT_EQ(in.ZFW + c.total, in.TOW);
        EXPECT_EQ(in.TOW - c.trip, in.LDGW);
        EXPECT_EQ(c.margin, in.LoadMargin);
        EXPECT_EQ(0, a.MoreFuelAccepted);
    }
    // A given load stays; the margin is the smallest of the three.
    TAircraft a = Planned(80, 30);
    TFlightInput in;
    in.Load = 100;
    in.Fuel = 90;
    ASSERT_TRUE(CheckFuelCapacity(a, in));
    EXPECT_EQ(100.0, in.Load);
    EXPECT_EQ(90.0, in.Fuel);
    EXPECT_EQ(190.0, in.LoadMargin);  // ZFW 800: 200 left; TOW 890: 210; LDGW 860: 190

    // Two margins that tie for the smallest: ZFW 950 (50) and LDGW 1000 (50); TOW 1030 (70).
    a = Planned(80, 30);
    in = TFlightInput();
    in.Load = 250;
    in.Fuel = 80;
    ASSERT_TRUE(CheckFuelCapacity(a, in));
    EXPECT_EQ(50.0, in.LoadMargin);
}

TEST(FlightPlanFuel, FuelAboveTheTanksIsAskedAbout) {
    for (DialogAnswer answer : {DialogAnswer::Yes, DialogAnswer::No}) {
        TAircraft a = Planned(250.4, 100);
        ScriptedDialog dialog;
        dialog.Expect("Ooops!",
                      "You need 250 Kg of fuel for this flight.\nYour aircraft can only take 200 Kg.\n\nDo you want "
                      "to continue?",
                      DialogButtons::YesNo, answer);
        a.Dialogs = &dialog;
        TFlightInput in;
        in.Load = 50;
        const bool ok = CheckFuelCapacity(a, in);
        EXPECT_TRUE(dialog.Done());
        if (answer == DialogAnswer::Yes) {
            EXPECT_TRUE(ok) << a.Message;
            EXPECT_EQ(1, a.MoreFuelAccepted);
            EXPECT_EQ(250.4, in.Fuel);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ("More fuel than your aircraft can take is required!", a.Message);
            EXPECT_EQ(0, a.MoreFuelAccepted);
        }
    }
    // 200.9 kg: trunc(TotalFuel) = 200 fits MaxFuel, no question; but given fuel above the
    // tanks without that question is refused.
    TAircraft a = Planned(200.9, 100);
    ScriptedDialog none;
    a.Dialogs = &none;
    TFlightInput in;
    in.Load = 50;
    EXPECT_FALSE(CheckFuelCapacity(a, in));
    EXPECT_EQ("Too much fuel on board!", a.Message);
    EXPECT_TRUE(none.Asked().empty());
}

TEST(FlightPlanFuel, NegativeAutomaticLoadFailsTheWeightCheck) {
    // 450 kg of fuel alone exceeds MaxTOW - BOW = 400: no load fits. In unsigned arithmetic
    // the load would wrap and hide behind the MaxZFW cap as 300.
    TAircraft a = Planned(450, 100);
    a.SetMaxFuel(500);
    TFlightInput in;
    ASSERT_TRUE(CheckFuelCapacity(a, in));
    EXPECT_EQ(0.0, in.Load);
    EXPECT_EQ(1150.0, in.TOW);
    TNavLogLayout layout;
    layout.RouteResolved = layout.AircraftLoaded = 1;
    EXPECT_FALSE(a.CheckWeights(layout, in));
    EXPECT_EQ("Over Max T/O Weight!\n\nThis load gives a TOW of 1150 Kg\nMax TOW is 1100 Kg\nDiff 50 Kg", a.Message);
}

TEST(FlightPlanWeights, ChecksComeInTheirOrderWithTheirTexts) {
    TAircraft a = EvenAircraft();  // BOW 700, MaxZFW 1000, MaxTOW 1100, MaxLDGW 1050, kg
    a.TotalFuel = 66.6;
    TNavLogLayout layout;
    layout.RouteResolved = layout.AircraftLoaded = 1;
    struct Case {
        double fuel, zfw, tow, ldgw;
        const char* message;
    };
    const Case cases[] = {
        {60, 1200, 1300, 1200, "   67  Kg Fuel required."},
        {70, 1020.7, 1300, 1200,
         "Over Max ZF Weight!\n\nThis load gives a ZFW of 1020 Kg\nMax ZFW is 1000 Kg\nDiff 20 Kg"},
        {70, 1000, 1101, 1200,
         "Over Max T/O Weight!\n\nThis load gives a TOW of 1101 Kg\nMax TOW is 1100 Kg\nDiff 1 Kg"},
        {70, 1000, 1100, 1060.5,
         "Over Max Ldg Weight!\n\nThis load gives a LDGW of 1060 Kg\nMax MLDGW is 1050 Kg\nDiff 10 Kg"},
        {70, 1000, 1100, 1050, ""},
    };
    for (const Case& c : cases) {
        TFlightInput in;
        in.Fuel = c.fuel;
        in.ZFW = c.zfw;
        in.TOW = c.tow;
        in.LDGW = c.ldgw;
        a.Message.clear();
        EXPECT_EQ(std::string(c.message).empty(), a.CheckWeights(layout, in));
        EXPECT_EQ(c.message, a.Message);
    }
    // Pounds: the fuel text follows FuelInKg, the weights their own unit.
    a.SetFuelUnit("Lbs");
    a.SetWeightUnit("Lbs");
    TFlightInput in;
    in.Fuel = 1;
    EXPECT_FALSE(a.CheckWeights(layout, in));
    EXPECT_EQ("   67 Lbs Fuel required.", a.Message);
    in.Fuel = 100;
    in.ZFW = 1001;
    EXPECT_FALSE(a.CheckWeights(layout, in));
    EXPECT_EQ("Over Max ZF Weight!\n\nThis load gives a ZFW of 1001 Lbs\nMax ZFW is 1000 Lbs\nDiff 1 Lbs", a.Message);
}

TEST(FlightPlanFuel, MaxFuelQuestionDuringACalculation) {
    // The golden flight needs 67 kg; with tanks of 60 kg the user is asked.
    for (DialogAnswer answer : {DialogAnswer::Yes, DialogAnswer::No}) {
        TAircraft a = TableAircraft();
        a.SetMaxFuel(60);
        a = Prepared(a);
        ScriptedDialog dialog;
        dialog.Expect("Ooops!", "You need 67 Kg of fuel for this flight.\nYour aircraft can only take 60 Kg.",
                      DialogButtons::YesNo, answer);
        a.Dialogs = &dialog;
        Route route(kGoldenTrip, kGoldenAlternates);
        TFlightInput in = GoldenInputs();
        const bool ok = route.Calculate(a, in);
        EXPECT_TRUE(dialog.Done());
        EXPECT_EQ(answer == DialogAnswer::Yes, ok) << a.Message;
        if (!ok) {
            EXPECT_EQ("More fuel than your aircraft can take is required!", a.Message);
        }
        EXPECT_EQ(16, route.rowCount);  // the log itself was complete
    }
}


TEST(FlightPlan, ExtraAlternateRunFromTheDestinationWithAutomaticLevels) {
    // As the extra-alternate writer runs it: a two-point array (destination, extra alternate),
    // K = -1, cruise level MaxFL, no fuel or load, approach levels 0, automatic levels on.
    TAircraft a = Prepared(EvenAircraft());
    a.AutoFL = 1;
    std::vector<Navpoint> points = {MakePoint({"DEST", "DESTINATION", 0, "", 50.0, 8.0, 0, 300, 0, 0}),
                                    MakePoint({"XALT", "EXTRA", 0, "", 50.5, 8.3, 0, 200, 0, 0})};
    TNavLogLayout layout;
    layout.DepartureIndex = 0;
    layout.DestinationIndex = 1;
    layout.RouteResolved = layout.AircraftLoaded = 1;
    TFlightInput in = LevelInputs(a.GetMaxFL(), 0);
    std::vector<TFlightPlanData> rows;  // grown as needed
    int rowCount = 0;
    ASSERT_TRUE(a.CalculateFlightPlan(layout, in, rows, rowCount, points, -1)) << a.Message;
    EXPECT_EQ(5, rowCount);
    const char* codes[] = {"DEST", "ToC", "ToD", "App", "XALT"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(codes[i], rows[i].Code);
    EXPECT_LT(in.FL, 100.0);  // 32 NM are too short for FL 100: lowered until it fits
    EXPECT_EQ(12.0, in.AppFL);  // 200 + 1000 ft rounded up to hundreds
    EXPECT_GT(in.Load, 0.0);
    EXPECT_EQ(a.TotalFuel, in.Fuel);
}

TEST(FlightPlan, TopsAreRepositionedFromThePointsInEveryCoordinateFormat) {
    // Decimal-degree texts do not read back as coordinates; the tops still land 24 NM after
    // the departure and 25 NM before the destination (the hand-computed flight above).
    struct Case {
        std::uint8_t format;
        const char* toc;
        const char* tod;
    };
    const Case cases[] = {{0, "N502400", "N511500"}, {1, "N5024.0", "N5115.0"}, {2, "50.400000", "51.250000"}};
    for (const Case& c : cases) {
        TAircraft a = Prepared(EvenAircraft());
        Route route = ShortTrip(100);
        for (Navpoint& p : route.points) p.SetCoordinateFormat(c.format);
        TFlightInput in = LevelInputs(60, 0);
        ASSERT_TRUE(route.Calculate(a, in)) << a.Message;
        EXPECT_EQ(c.toc, route.rows[1].LatitudeText);
        EXPECT_EQ(c.tod, route.rows[2].LatitudeText);
    }
}

// The even aircraft over DEP - MID (40 NM north, 700 ft) - DEST (40 NM further), no wind,
// FL 60, approach level 10. The climb ends in the first leg (24 NM), the descent (25 NM)
// begins 15 NM into the second, so the log ends ToD, App, destination:
//   ToC 24 NM 12 min 6 + 3 kg | MID 16 NM at 140 kt 6.9 min (7) 4.1 kg (4)
//   ToD 15 NM 6.4 min (6) 3.9 kg (4) | App 25 NM 10 min 2.5 kg (3) | DEST 8 NM 5 min 2 kg
TEST(FlightPlanLayouts, TopOfDescentInTheLegIntoTheDestination) {
    TAircraft a = Prepared(EvenAircraft());
    Route route({{"DEP", "DEPARTURE", 0, "", 50.0, 8.0, 0, 0, 0, 0},
                 {"MID", "MIDDLE 115.0", 1, "B2", 50.0 + 40.0 / 60, 8.0, 1.0, 700, 0, 0},
                 {"DEST", "DESTINATION", 0, "", 50.0 + 80.0 / 60, 8.0, 0, 0, 0, 0}},
                {});
    TFlightInput in = LevelInputs(60, 0);
    ASSERT_TRUE(route.Calculate(a, in)) << a.Message;
    ASSERT_EQ(6, route.rowCount);
    const char* codes[] = {"DEP", "ToC", "MID", "ToD", "App", "DEST"};
    const double nmi[] = {0, 24, 16, 15, 25, 8};
    const double minutes[] = {0, 12, 7, 6, 10, 5};
    const double fuel[] = {0, 9, 4, 4, 3, 2};
    const double elevation[] = {0, 0, 700, 0, 0, 0};
    const double altitude[] = {0, 6000, 6000, 6000, 1000, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(codes[i], route.rows[i].Code);
        EXPECT_EQ(nmi[i], route.rows[i].NMi) << i;
        EXPECT_EQ(minutes[i], route.rows[i].LegMinutes) << i;
        EXPECT_EQ(fuel[i], route.rows[i].FUi) << i;
        EXPECT_EQ(elevation[i], route.rows[i].Elevation) << i;
        EXPECT_EQ(altitude[i], route.rows[i].Alt) << i;
    }
    EXPECT_EQ("B2", route.rows[2].Airway);
    EXPECT_EQ("", route.rows[3].Airway);
    EXPECT_EQ(NoNavpointType, route.rows[3].Type);
    EXPECT_EQ(NoNavpointType, route.rows[4].Type);
    EXPECT_EQ(0.0, route.rows[3].Var);  // trunc((1 + 0) / 2)
    EXPECT_EQ("N505500", route.rows[3].LatitudeText);  // 25 NM before 51 20 N
}

TEST(FlightPlanLayouts, DescentWalkStopsAtTheSegmentStart) {
    // 20 NM: at FL 60 neither the climb (24 NM) nor the descent (25 NM) ends inside the leg;
    // the backward walk stops at the departure and the segment check fails. Automatic
    // levels bring the flight down to FL 20 (8 + 5 NM).
    TAircraft a = Prepared(EvenAircraft());
    Route route = ShortTrip(20);
    TFlightInput in = LevelInputs(60, 0);
    EXPECT_FALSE(route.Calculate(a, in));
    EXPECT_EQ("Too high FL to DEST!", a.Message);
    a.AutoFL = 1;
    in = LevelInputs(60, 0);
    ASSERT_TRUE(route.Calculate(a, in)) << a.Message;
    EXPECT_EQ(20.0, in.FL);
    EXPECT_EQ(5, route.rowCount);
    EXPECT_EQ(7.0, route.rows[2].NMi);
}

TEST(FlightPlan, TripFuelComesFromTheTripsLastRowWhateverTheLaterCodes) {
    // Alternate 2 carries the destination's code: the trip fuel is still the destination
    // row's accumulated fuel, not that of the later row with the same code.
    TAircraft a = Prepared(TableAircraft());
    std::vector<PointSpec> alternates = kGoldenAlternates;
    alternates[1].code = "DEST";
    Route route(kGoldenTrip, alternates);
    TFlightInput in = GoldenInputs();
    ASSERT_TRUE(route.Calculate(a, in)) << a.Message;
    EXPECT_EQ("DEST", route.rows[15].Code);
    EXPECT_EQ(route.rows[route.layout.LastTripRow].FUa, a.TripFuel);
    EXPECT_EQ(ReadGolden("single").totals.at("TripFuel"), a.TripFuel);
    EXPECT_LT(a.TripFuel, route.rows[15].FUa);
}
