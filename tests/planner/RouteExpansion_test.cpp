// Route expansion and resolution on a small hand-made navigation database: the rules that
// settle a code's country, the airway walks forward, backward and around a self-joining
// segment, the questions to the user, the airport look-up of departure, destination and
// alternates, and the quoting of codes on their way into SQL.
#include <gtest/gtest.h>

#include "Aircraft.h"
#include "PlannerTestSupport.h"
#include "RouteResolution.h"
#include "RouteTestSupport.h"
#include "SysUtils.h"

using planner_test::ScriptedDialog;
using route_test::Database;
using route_test::RecordingCaption;
using route_test::TempDir;
using Strings = std::vector<std::string>;

namespace {

struct NavRow {
    const char* Code;
    const char* Country;
    const char* Name;
    const char* Frequency;
    const char* Latitude;
    const char* Longitude;
    const char* Type;
};

// Fixes along a line in Sweden (ES), one in Denmark (EK), codes in two countries and codes
// that only navigation aids carry.
const NavRow kNav[] = {
    {"AAA", "ES", "Alfa field", "", "N590000", "E0180000", "0"},
    {"ABC", "ES", "Abece", "112.3", "N585000", "E0175000", "1"},
    {"P1", "ES", "P1", "", "N584000", "E0174000", "3"},
    {"Q1", "ES", "Q1", "", "N583000", "E0173000", "3"},
    {"GHI", "ES", "GHI", "", "N582000", "E0172000", "3"},
    {"DEF", "EK", "DEF", "", "N581000", "E0171000", "3"},
    {"DUP", "EK", "Dup Denmark", "", "N580000", "E0170000", "3"},
    {"DUP", "ES", "Dup Sweden", "", "N580500", "E0170500", "3"},
    {"KOK", "EB", "Koksijde", "114.5", "N510600", "E0023900", "1"},
    {"KOK+", "EB", "Kok plus", "", "N510700", "E0024000", "3"},
    {"O'K", "ES", "Apostrophe", "", "N584500", "E0174500", "3"},
    {"VOR1", "ES", "Only a VOR", "113.1", "N575000", "E0165000", "1"},
    {"MIX", "EB", "Mix beacon", "345", "N505000", "E0040000", "2"},
    {"MIX", "ES", "Mix airfield", "", "N575500", "E0165500", "0"},
    {"BBB", "ES", "Bravo field", "", "N573000", "E0163000", "0"},
    {"USR", "ES", "User point", "", "N572000", "E0162000", ""},
};

struct AwyRow {
    const char* Awy;
    int Seq;
    const char* Country1;
    const char* Code1;
    const char* Country2;
    const char* Code2;
};

const AwyRow kAwy[] = {
    {"UL1", 1, "ES", "ABC", "ES", "GHI"},                                          // adjacent fixes
    {"UL2", 1, "ES", "ABC", "ES", "P1"}, {"UL2", 2, "ES", "P1", "ES", "Q1"},       // two points
    {"UL2", 3, "ES", "Q1", "EK", "DEF"},                                           // between
    {"UL3", 1, "ES", "ABC", "ES", "P1"}, {"UL3", 2, "ES", "P1", "ES", "P1"},       // joins itself
    {"UL5", 1, "EK", "XX1", "ES", "GHI"},                                          // XX1 only here
    {"UL6", 1, "ES", "ABC", "EK", "YY1"},                                          // YY1 only here
};

class RouteFixture : public ::testing::Test {
protected:
    void SetUp() override {
        TACRTable& nav = route_test::CreateNav2000(db);
        for (const NavRow& r : kNav)
            nav.AppendRecord({r.Code, r.Country, r.Name, r.Frequency, r.Latitude, r.Longitude, "E3", r.Type, "100"});
        TACRTable& awy = route_test::CreateAwy2000(db);
        for (const AwyRow& r : kAwy) awy.AppendRecord({r.Awy, r.Seq, r.Country1, r.Code1, r.Country2, r.Code2, "030"});
        TACRTable& countries = route_test::CreateCountryCodeName(db);
        for (const auto& [code, name] : {std::pair{"EK", "Denmark"}, {"ES", "Sweden"}, {"EB", "Belgium"}})
            countries.AppendRecord({name, code});
        settings.HoldTime = "30";
        settings.RR = "5";
        settings.AppHeight = "1500";
        settings.AppTime = "10";
    }

    struct Expansion {
        Strings Codes, Countries, Airways;
    };

    Expansion Expand(const std::string& route, const std::string& departureCountry) {
        std::string countries = departureCountry, airways;
        const std::string codes = ExpandRoute(route, countries, airways, data, dialogs, caption);
        auto split = [](const std::string& text) {
            vcl::TStringList list;
            list.SetCommaText(text);
            Strings items;
            for (int i = 0; i < list.Count(); ++i) items.push_back(list[i]);
            return items;
        };
        return {split(codes), split(countries), split(airways)};
    }

    TRouteFields Fields(const std::string& from, const std::string& route, const std::string& to) {
        TRouteFields fields;
        fields.From = from;
        fields.Route = route;
        fields.To = to;
        return fields;
    }

    TempDir dir;
    Database db{dir.Path()};
    TRouteQueries data{db.Query(), db.Query(), db.Table("CountryCodeName", false)};
    ScriptedDialog dialogs;
    RecordingCaption caption{"Plan"};
    TPlannerSettings settings;

    void OpenCountries() {
        if (!data.Country.Active()) data.Country.Open();
    }
};

// ---- Expansion ------------------------------------------------------------------------------

TEST_F(RouteFixture, ExpansionTable) {
    OpenCountries();
    struct Case {
        const char* Name;
        const char* Route;
        const char* DepartureCountry;
        Strings Codes, Countries, Airways;
    };
    const Case cases[] = {
        {"adjacent fixes: the entry fix carries the airway", "ABC #UL1 GHI", "ES",
         {"ABC", "GHI"}, {"ES", "ES"}, {"UL1", "UL1"}},
        {"points between, in flight order", "ABC #UL2 DEF", "ES",
         {"ABC", "P1", "Q1", "DEF"}, {"ES", "ES", "ES", "EK"}, {"UL2", "UL2", "UL2", ""}},
        {"stored the other way round: walked backwards", "DEF #UL2 ABC", "EK",
         {"DEF", "Q1", "P1", "ABC"}, {"EK", "ES", "ES", "ES"}, {"UL2", "UL2", "UL2", ""}},
        {"lower case is the same route", "abc #ul2 def", "ES",
         {"ABC", "P1", "Q1", "DEF"}, {"ES", "ES", "ES", "EK"}, {"UL2", "UL2", "UL2", ""}},
        {"a segment joining itself ends the walk: the leg becomes direct", "ABC #UL3 DEF", "ES",
         {"ABC", "DEF"}, {"ES", "EK"}, {"", ""}},
        {"an airway the table does not hold: direct", "ABC #UZ9 GHI", "ES",
         {"ABC", "GHI"}, {"ES", "ES"}, {"", ""}},
        {"a fix written with its country does not match the airway", "ABC+ES #UL1 GHI", "ES",
         {"ABC", "GHI"}, {"ES", "ES"}, {"", ""}},
        {"an airway first or last has no run and is dropped", "#UL1 ABC GHI #UL1", "ES",
         {"ABC", "GHI"}, {"ES", "ES"}, {"", ""}},
        {"explicit country, no query", "KOK+EB", "ES", {"KOK"}, {"EB"}, {""}},
        {"a bare plus stays in the code", "KOK+", "ES", {"KOK+"}, {"EB"}, {""}},
        {"a code known once elsewhere moves the current country", "DEF GHI", "",
         {"DEF", "GHI"}, {"EK", "ES"}, {"", ""}},
        // GHI is not in the current country EK: settled as unique, it gets no airway and, last,
        // is never filled.
        {"a code only on the next airway takes that end's country", "XX1 #UL5 GHI", "ES",
         {"XX1", "GHI"}, {"EK", "ES"}, {"UL5", ""}},
        {"a code only on the previous airway takes that end's country", "ABC #UL6 YY1", "ES",
         {"ABC", "YY1"}, {"ES", "EK"}, {"UL6", "UL6"}},
        {"an apostrophe is part of the code", "O'K", "ES", {"O'K"}, {"ES"}, {""}},
        {"an empty route", "", "ES", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Expansion e = Expand(c.Route, c.DepartureCountry);
        EXPECT_EQ(e.Codes, c.Codes);
        EXPECT_EQ(e.Countries, c.Countries);
        EXPECT_EQ(e.Airways, c.Airways);
    }
    EXPECT_TRUE(dialogs.Asked().empty());
}

TEST_F(RouteFixture, ExplicitCountryRunsNoQueryAndKeepsTheCurrentCountry) {
    OpenCountries();
    // DUP exists in EK and ES: after KOK+EB the current country is still ES, so no question.
    const Expansion e = Expand("KOK+EB DUP", "ES");
    EXPECT_EQ(e.Countries, (Strings{"EB", "ES"}));
    EXPECT_EQ(vcl::Trim(data.NavQuery.SQL().Text()),
              "SELECT Code, Country FROM Nav2000 WHERE Code = 'DUP' AND Country = 'ES'");
}

TEST_F(RouteFixture, BarePlusIsLookedUpWithThePlus) {
    OpenCountries();
    Expand("KOK+", "ES");
    EXPECT_NE(data.NavQuery.SQL().Text().find("Code = 'KOK+'"), std::string::npos) << data.NavQuery.SQL().Text();
}

TEST_F(RouteFixture, ApostrophesReachSqlDoubled) {
    OpenCountries();
    Expand("O'K", "EK");
    EXPECT_NE(data.NavQuery.SQL().Text().find("Code = 'O''K'"), std::string::npos) << data.NavQuery.SQL().Text();
    // An airway name and a fix that try to close the literal stay inside it.
    vcl::TStringList codes, airways, countries;
    EXPECT_FALSE(ExpandAirway("ABC", "UL2' OR Awy <> 'X", "DEF", codes, airways, countries, data.AirwayQuery));
    EXPECT_NE(data.AirwayQuery.SQL().Text().find("Awy = 'UL2'' OR Awy <> ''X'"), std::string::npos)
        << data.AirwayQuery.SQL().Text();
    EXPECT_EQ(SqlQuoted("x' or Name <> 'x"), "'x'' or Name <> ''x'");
}

TEST_F(RouteFixture, CodeInTwoCountriesIsAskedUntilTheUserAgrees) {
    OpenCountries();
    dialogs.Expect("Is this the right one?", "DUP\n(EK) Denmark", DialogButtons::YesNo, DialogAnswer::No);
    dialogs.Expect("Is this the right one?", "DUP\n(ES) Sweden", DialogButtons::YesNo, DialogAnswer::Yes);
    const Expansion e = Expand("DUP", "EB");
    EXPECT_TRUE(dialogs.Done());
    EXPECT_EQ(e.Codes, Strings{"DUP"});
    EXPECT_EQ(e.Countries, Strings{"ES"});
}

TEST_F(RouteFixture, RefusedOrUnknownCodesAreReportedAndKeepTheListsInStep) {
    OpenCountries();
    dialogs.Expect("Is this the right one?", "(EK)", DialogButtons::YesNo, DialogAnswer::No);
    dialogs.Expect("Is this the right one?", "(ES)", DialogButtons::YesNo, DialogAnswer::No);
    dialogs.Expect("Not found!", "DUP", DialogButtons::Ok, DialogAnswer::Ok);
    // No question comes before an unknown code's message.
    dialogs.Expect("Not found!", "ZZZ", DialogButtons::Ok, DialogAnswer::Ok);
    const Expansion e = Expand("DUP ZZZ GHI", "EB");
    EXPECT_TRUE(dialogs.Done());
    EXPECT_EQ(e.Codes, (Strings{"DUP", "ZZZ", "GHI"}));
    EXPECT_EQ(e.Countries, (Strings{"", "", "ES"}));
    EXPECT_EQ(e.Airways, (Strings{"", "", ""}));
}

TEST_F(RouteFixture, CaptionShowsTheAirwayAndIsRestored) {
    OpenCountries();
    Expand("ABC #UL2 DEF", "ES");
    EXPECT_EQ(caption.History(), (Strings{"Plan Expanding #UL2", "Plan"}));
}

// ---- Resolution -----------------------------------------------------------------------------

TEST_F(RouteFixture, ResolvesPointsFromTheTable) {
    OpenCountries();
    TACRTable& nav = db.Table("Nav2000");
    TRouteState state;
    TRouteFields fields = Fields("AAA", "ABC #UL2 DEF", "BBB");
    fields.Alt1 = "MIX";
    fields.XAlt = {"AAA", "BBB", "", "MIX", ""};
    fields.FL = "55";
    fields.AppTime1 = "7";
    ResolveRoute(state, fields, settings, dialogs, caption, nav, data);
    ASSERT_TRUE(state.RouteResolved);
    ASSERT_EQ(state.Navpoints.size(), 9u);
    EXPECT_EQ(state.NavLogRowCount, 26);
    const Navpoint& abc = state.Navpoints[1];
    EXPECT_EQ(abc.GetName(), "Abece 112.3");
    EXPECT_EQ(abc.GetType(), NavpointVor);
    EXPECT_EQ(abc.GetAirway(), "UL2");
    EXPECT_EQ(abc.GetCoordinateFormat(), CoordinateDecimalMinutes);
    EXPECT_DOUBLE_EQ(abc.GetLatitude(), 58 + 50 / 60.0);
    EXPECT_EQ(state.Navpoints[4].GetCode(), "DEF");
    EXPECT_EQ(state.Navpoints[4].GetAirway(), "UL2");  // the last route point takes its predecessor's
    EXPECT_EQ(state.Navpoints[4].GetCountry(), "EK");
    EXPECT_EQ(state.Navpoints[0].GetName(), "Alfa field ");  // name, blank, empty frequency
    EXPECT_EQ(state.Navpoints[5].GetAirway(), "");
    // A navigation aid in EB and an airport in ES: the airport.
    EXPECT_EQ(state.Navpoints[6].GetCountry(), "ES");
    EXPECT_EQ(state.Navpoints[6].GetName(), "Mix airfield ");
    EXPECT_EQ(state.Navpoints[7].GetCode(), "");  // no Alt2
    // Extra alternates stop at the first empty field, get their name alone and format 1.
    EXPECT_EQ(state.ExtraAlternateCount, 2);
    EXPECT_EQ(state.ExtraAlternates[1].GetName(), "Bravo field");
    EXPECT_EQ(state.ExtraAlternates[1].GetCountry(), "");
    EXPECT_EQ(state.FlightInput.FL, 55);
    EXPECT_EQ(state.FlightInput.AppTime, 10);
    EXPECT_EQ(state.FlightInput.AppTime1, 7);
    EXPECT_EQ(state.FlightInput.HoldTime, 30);
    EXPECT_EQ(state.NavLogRows[0].Code, "AAA");
    EXPECT_EQ(state.NavLogRows[0].Name, "Alfa field ");
    EXPECT_EQ(caption.GetCaption(), "Plan Retrieving DEF");
}

TEST_F(RouteFixture, ResolutionTable) {
    OpenCountries();
    TACRTable& nav = db.Table("Nav2000");
    struct Case {
        const char* Name;
        TRouteFields Fields;
        const char* Error;  // "" when it resolves
        std::size_t Points;
        int Rows;
    };
    auto fields = [this](const char* from, const char* route, const char* to, const char* alt1 = "",
                         const char* alt2 = "") {
        TRouteFields f = Fields(from, route, to);
        f.Alt1 = alt1;
        f.Alt2 = alt2;
        return f;
    };
    const Case cases[] = {
        {"empty route: five points, eighteen rows", fields("AAA", "", "BBB"), "", 5, 18},
        {"a departure that only a VOR carries", fields("VOR1", "", "BBB"), "VOR1 not found!", 0, 0},
        {"a destination that only a VOR carries", fields("AAA", "", "ABC"), "ABC not found!", 0, 0},
        {"an unknown alternate", fields("AAA", "", "BBB", "NOPE"), "NOPE not found!", 0, 0},
        {"a user's own point as destination", fields("AAA", "", "USR"), "", 5, 18},
        {"empty Alt1 with Alt2: neither is looked up", fields("AAA", "", "BBB", "", "NOPE"), "", 5, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TRouteState state;
        if (*c.Error) dialogs.Expect("Error!", c.Error, DialogButtons::Ok, DialogAnswer::Ok);
        ResolveRoute(state, c.Fields, settings, dialogs, caption, nav, data);
        EXPECT_TRUE(dialogs.Done());
        EXPECT_EQ(state.RouteResolved, !*c.Error);
        EXPECT_EQ(state.Navpoints.size(), c.Points);
        EXPECT_EQ(state.NavLogRowCount, c.Rows);
    }
}

TEST_F(RouteFixture, UnsettledCodeIsReportedByResolution) {
    OpenCountries();
    TACRTable& nav = db.Table("Nav2000");
    TRouteState state;
    dialogs.Expect("Not found!", "ZZZ", DialogButtons::Ok, DialogAnswer::Ok);
    dialogs.Expect("Error!", "ZZZ not found!", DialogButtons::Ok, DialogAnswer::Ok);
    ResolveRoute(state, Fields("AAA", "ZZZ", "BBB"), settings, dialogs, caption, nav, data);
    EXPECT_TRUE(dialogs.Done());
    EXPECT_FALSE(state.RouteResolved);
    EXPECT_TRUE(state.Navpoints.empty());
}

TEST_F(RouteFixture, UnknownExtraAlternateFreesOnlyTheExtraAlternates) {
    OpenCountries();
    TACRTable& nav = db.Table("Nav2000");
    TRouteState state;
    TRouteFields fields = Fields("AAA", "", "BBB");
    fields.XAlt = {"NOPE", "", "", "", ""};
    dialogs.Expect("Error!", "NOPE not found!", DialogButtons::Ok, DialogAnswer::Ok);
    ResolveRoute(state, fields, settings, dialogs, caption, nav, data);
    EXPECT_FALSE(state.RouteResolved);
    EXPECT_TRUE(state.ExtraAlternates.empty());
    EXPECT_EQ(state.Navpoints.size(), 5u);
}

TEST_F(RouteFixture, FieldWithoutANumberEndsResolutionAndKeepsTheEarlierRows) {
    OpenCountries();
    TACRTable& nav = db.Table("Nav2000");
    TRouteState state;
    ResolveRoute(state, Fields("AAA", "", "BBB"), settings, dialogs, caption, nav, data);
    ASSERT_TRUE(state.RouteResolved);
    TRouteFields fields = Fields("AAA", "ABC", "BBB");
    fields.WV = "12kt";
    EXPECT_THROW(ResolveRoute(state, fields, settings, dialogs, caption, nav, data), vcl::EConvertError);
    EXPECT_FALSE(state.RouteResolved);
    EXPECT_EQ(state.NavLogRowCount, 18);
}

TEST_F(RouteFixture, PointWindsStayWhileTheRouteKeepsItsLength) {
    OpenCountries();
    TACRTable& nav = db.Table("Nav2000");
    TRouteState state;
    ResolveRoute(state, Fields("AAA", "ABC #UL1 GHI", "BBB"), settings, dialogs, caption, nav, data);
    ASSERT_TRUE(state.RouteResolved);
    state.Navpoints[1].SetWindSpeed(25);
    state.PointWindsSet = true;

    TRouteFields same = Fields("AAA", "ABC #UL1 GHI", "BBB");
    same.FL = "80";
    ResolveRoute(state, same, settings, dialogs, caption, nav, data);
    ASSERT_TRUE(state.RouteResolved);
    EXPECT_TRUE(state.PointWindsSet);
    EXPECT_EQ(state.Navpoints[1].GetWindSpeed(), 25);
    EXPECT_EQ(state.FlightInput.FL, 80);

    // Two more points: the kept array would be too short, so the points are resolved afresh.
    ResolveRoute(state, Fields("AAA", "ABC #UL2 DEF", "BBB"), settings, dialogs, caption, nav, data);
    ASSERT_TRUE(state.RouteResolved);
    EXPECT_FALSE(state.PointWindsSet);
    ASSERT_EQ(state.Navpoints.size(), 9u);
    EXPECT_EQ(state.Navpoints[1].GetWindSpeed(), 0);
    EXPECT_EQ(state.Navpoints[5].GetCode(), "BBB");
    EXPECT_EQ(state.NavLogRowCount, 26);
}

TEST_F(RouteFixture, DecimalSeparatorOfTheLocaleIsUsed) {
    OpenCountries();
    TACRTable& nav = db.Table("Nav2000");
    const char saved = vcl::FormatSettings().DecimalSeparator;
    vcl::FormatSettings().DecimalSeparator = ',';
    TRouteState state;
    TRouteFields fields = Fields("AAA", "", "BBB");
    fields.WV = "12,5";
    settings.RR = "7,5";
    ResolveRoute(state, fields, settings, dialogs, caption, nav, data);
    vcl::FormatSettings().DecimalSeparator = saved;
    ASSERT_TRUE(state.RouteResolved);
    EXPECT_EQ(state.FlightInput.WV, 12.5);
    EXPECT_EQ(state.FlightInput.RouteReserve, 7.5);
}

// The longest log: a climb done inside the first leg, a descent over every leg after it,
// and both alternates. The calculation must fill no more rows than resolution
// allocated for the route.
TEST_F(RouteFixture, LongestLogFitsTheRowsResolutionAllocates) {
    OpenCountries();
    TACRTable& nav = db.Table("Nav2000");
    TRouteState state;
    TRouteFields fields = Fields("AAA", "ABC #UL2 DEF", "BBB");
    fields.Alt1 = "MIX";
    fields.Alt2 = "AAA";
    fields.FL = "70";
    fields.FL1 = "50";
    fields.FL2 = "50";
    ResolveRoute(state, fields, settings, dialogs, caption, nav, data);
    ASSERT_TRUE(state.RouteResolved);
    // 1 NM of climb and about 15 NM of descent per 1000 ft: the climb ends inside the first
    // leg and the descent starts in the second, so it passes every later route point.
    TAircraft aircraft = planner_test::EvenAircraft();
    for (TPerfRow& row : aircraft.PerfRows) {
        row.CRATE = 2000;
        row.DRATE = 170;
    }
    aircraft.AutoFL = 1;
    aircraft.Dialogs = &dialogs;
    ASSERT_TRUE(aircraft.Validate()) << aircraft.Message;
    aircraft.PrepareClimbDescentTables();
    TNavLogLayout layout;
    layout.DepartureIndex = state.DepartureIndex;
    layout.DestinationIndex = state.DestinationIndex;
    layout.Alternate1Index = state.Alternate1Index;
    layout.Alternate2Index = state.Alternate2Index;
    layout.RouteResolved = layout.AircraftLoaded = layout.Alternate1Given = layout.Alternate2Given = 1;
    int rowCount = 0;
    ASSERT_TRUE(aircraft.CalculateFlightPlan(layout, state.FlightInput, state.NavLogRows, rowCount,
                                             state.Navpoints, state.LastRoutePointIndex))
        << aircraft.Message;
    ASSERT_EQ(state.FlightInput.FL, 70);
    std::vector<std::string> trip;
    for (int r = 0; r <= layout.LastTripRow; ++r) trip.push_back(state.NavLogRows[r].Code);
    EXPECT_EQ(trip, (std::vector<std::string>{"AAA", "ToC", "ABC", "ToD", "P1", "Q1", "DEF", "App", "BBB"}));
    EXPECT_GT(layout.LastAlt2Row, layout.LastAlt1Row);
    EXPECT_EQ(layout.LastAlt2Row + 1, rowCount);
    EXPECT_LE(rowCount, state.NavLogRowCount);
}
}  // namespace
