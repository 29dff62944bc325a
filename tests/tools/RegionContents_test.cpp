// The navigation and country rows of the region build (54-61 N, 9-20 E) against the rows
// that the Python reference (reference_navdata.py, standard library only) computes from the
// raw files, plus the properties of the airway chains and the sample rows of the user
// database and E6B.adb.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Navdata.h"
#include "ToolsTestSupport.h"

using toolstest::BuiltDatabase;
using toolstest::Expected;
using toolstest::RegionDir;

namespace {

// Cuts a row at its bars and keeps empty fields, so that positions stay fixed: "Sweden|ES|" gives
// three fields, the last one empty. An empty row gives one empty field.
std::vector<std::string> Split(const std::string& Row) {
    std::vector<std::string> fields;
    for (std::size_t from = 0;;) {
        const std::size_t bar = Row.find('|', from);
        fields.push_back(Row.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
        if (bar == std::string::npos) return fields;
        from = bar + 1;
    }
}

// Takes a copy, so the caller's list keeps its order. Both sides of a comparison go through here:
// the order of the rows in a table does not matter to these tests, and Difference needs sorted
// input.
std::vector<std::string> Sorted(std::vector<std::string> Rows) {
    std::sort(Rows.begin(), Rows.end());
    return Rows;
}

// Where two lists differ, the first few rows that only one of them holds.
std::string Difference(const std::vector<std::string>& Got, const std::vector<std::string>& Want) {
    // std::set_difference works only on sorted ranges. It respects repeats: a row that one list
    // holds twice and the other once is reported once.
    std::vector<std::string> onlyGot, onlyWant;
    std::set_difference(Got.begin(), Got.end(), Want.begin(), Want.end(), std::back_inserter(onlyGot));
    std::set_difference(Want.begin(), Want.end(), Got.begin(), Got.end(), std::back_inserter(onlyWant));
    std::string text;
    // At most five rows from each side keep the message readable when thousands differ. The
    // template argument of std::min is needed because 5 is an int and size() is not.
    for (std::size_t i = 0; i < std::min<std::size_t>(5, onlyGot.size()); ++i) text += "\n  built only: " + onlyGot[i];
    for (std::size_t i = 0; i < std::min<std::size_t>(5, onlyWant.size()); ++i) text += "\n  expected only: " + onlyWant[i];
    return text;
}

TEST(RegionNavdata, NavRowsMatchTheReferenceRowForRowAndCountsPerType) {
    BuiltDatabase nav(RegionDir() + "/navdata.adb");
    // The columns must stay in the order of the reference's NAV rows, since whole rows are
    // compared as text. Type is the eighth of them, which is index 7 in the counts below.
    const std::vector<std::string> got = Sorted(nav.Rows(
        "Nav2000", {"Code", "Country", "Name", "Frequency", "Latitude", "Longitude", "Variation", "Type", "Elevation"}));
    const std::vector<std::string> want = Sorted(Expected("NAV"));
    // Without this check an empty reference would give a confusing list of differences, or even a
    // pass if the build were empty too.
    ASSERT_GT(want.size(), 1000u) << "the reference wrote no rows; is " << toolstest::ExpectedPath() << " there?";
    std::map<std::string, int> gotByType, wantByType;
    // at() throws on a row with fewer than eight fields, so a malformed row cannot be counted
    // under a wrong type.
    for (const std::string& r : got) ++gotByType[Split(r).at(7)];
    for (const std::string& r : want) ++wantByType[Split(r).at(7)];
    // The counts are compared before the rows because they show at a glance which kind of point is
    // missing or in excess. EXPECT lets the row comparison follow in either case.
    EXPECT_EQ(gotByType, wantByType);
    EXPECT_EQ(got, want) << Difference(got, want);
}

TEST(RegionNavdata, KnownPointsCarryTheirPublishedTexts) {
    BuiltDatabase nav(RegionDir() + "/navdata.adb");
    // This order of columns differs from the one in the test before; the texts below follow it. An
    // airport has no frequency, which leaves two bars in a row in the ESSA text.
    const std::vector<std::string> rows =
        nav.Rows("Nav2000", {"Code", "Country", "Type", "Latitude", "Longitude", "Frequency", "Variation"});
    const std::set<std::string> all(rows.begin(), rows.end());
    // Stockholm Arlanda's reference point and Tebby VOR-DME (117.1 MHz, variation 4.2 E).
    for (const char* row : {"ESSA|ES|0|N593901|E0175637||E4.1", "TEB|ES|1|N593154|E0181212|D117.1|E4.2",
                            "DKR|ES|1|N591226|E0170044|116.8|E3.5"})
        EXPECT_TRUE(all.count(row)) << row;
}

// Compares the airway segments as an unordered collection, without SEQ or direction. How they are
// ordered into chains is checked in the next test.
TEST(RegionNavdata, AirwaySegmentsMatchTheReferenceWithTheirMinimum) {
    BuiltDatabase nav(RegionDir() + "/navdata.adb");
    std::vector<std::string> got;
    for (const std::string& row : nav.Rows("Awy2000", {"Awy", "Code1", "Country1", "Code2", "Country2", "Min"})) {
        // Direction aside: ends in name order, as the reference writes them.
        const std::vector<std::string> f = Split(row);
        // Code and country are kept together as a pair, so swapping the ends cannot mix the
        // country of one with the code of the other. A segment from TEB to DKR is written with DKR
        // first.
        std::pair<std::string, std::string> a{f[1], f[2]}, b{f[3], f[4]};
        if (b < a) std::swap(a, b);
        got.push_back(f[0] + "|" + a.first + "|" + a.second + "|" + b.first + "|" + b.second + "|" + f[5]);
    }
    // The sort has to come after the ends were swapped, because the swap changes the text that is
    // sorted by.
    got = Sorted(got);
    const std::vector<std::string> want = Sorted(Expected("AWY"));
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(got, want) << Difference(got, want);
}

TEST(RegionNavdata, AirwaysReadInSequenceFormChainsAndUN872RunsThroughInOneDirection) {
    BuiltDatabase nav(RegionDir() + "/navdata.adb");
    auto awy = nav.Table("Awy2000");
    // The AwySEQ index orders by airway and then by SEQ, so the loop below meets the segments of
    // each airway in sequence.
    awy->SetIndexName("AwySEQ");
    // Both maps are filled in the same pass, so entry i of one belongs to entry i of the other.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> byAirway;
    std::map<std::string, std::vector<int>> seqs;
    for (awy->First(); !awy->Eof(); awy->Next()) {
        const std::string name = awy->FieldByName("Awy")->AsString();
        byAirway[name].push_back({awy->FieldByName("Code1")->AsString(), awy->FieldByName("Code2")->AsString()});
        seqs[name].push_back(awy->FieldByName("SEQ")->AsInteger());
    }
    ASSERT_FALSE(byAirway.empty());
    for (const auto& [name, seq] : seqs) {
        // SEQ must run 1, 2, 3 and so on within each airway, without gaps or repeats, also where a
        // new chain begins.
        for (std::size_t i = 0; i < seq.size(); ++i) ASSERT_EQ(seq[i], static_cast<int>(i) + 1) << name;
        // A chain breaks only where its end has no unused segment left: a point where a new
        // chain starts never continues the chain before it.
        const auto& segs = byAirway[name];
        // Looks at each place where a segment does not start at the end of the one before. No
        // later segment may touch that end, from either side. With A-B, B-C, B-D the break comes
        // after C, and B-D does not touch C, so the order is valid; A-B, C-D, B-C would fail at B.
        for (std::size_t i = 1; i < segs.size(); ++i) {
            if (segs[i].first == segs[i - 1].second) continue;
            for (std::size_t j = i; j < segs.size(); ++j)
                EXPECT_TRUE(segs[j].first != segs[i - 1].second && segs[j].second != segs[i - 1].second)
                    << name << ": the chain ending at " << segs[i - 1].second << " could have gone on";
        }
    }
    std::vector<std::string> un872;
    // Turns the segments into a list of points: the start of the first segment, then the end of
    // each one, so A-B and B-C read A, B, C. If the airway is missing, the list is empty and the
    // search below fails.
    for (const auto& [from, to] : byAirway["UN872"]) {
        if (un872.empty()) un872.push_back(from);
        un872.push_back(to);
    }
    // The points in one direction. The reversed copy is accepted as well, because the direction in
    // which a chain is built is not part of what is tested.
    const std::vector<std::string> south = {"TEB", "DKR", "ELPAX", "TOKSI", "MISMA", "SVD"};
    std::vector<std::string> north(south.rbegin(), south.rend());
    // std::search looks for the points as an unbroken run, so the airway may go on beyond either
    // end but may not skip a point or change their order.
    EXPECT_TRUE(std::search(un872.begin(), un872.end(), south.begin(), south.end()) != un872.end() ||
                std::search(un872.begin(), un872.end(), north.begin(), north.end()) != un872.end())
        << "UN872 reads " << ::testing::PrintToString(un872);
}

TEST(RegionCountry, GridMoraMatchesTheReferenceAndIsMarkedSynthetic) {
    BuiltDatabase country(RegionDir() + "/country.adb");
    const std::vector<std::string> got = Sorted(country.Rows("GRIDMORA", {"LATITUDE", "LONGITUDE", "MORA"}));
    const std::vector<std::string> want = Sorted(Expected("GRID"));
    // The check also gives the loop over the notes its meaning: with no rows it would pass without
    // testing anything.
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(got, want) << Difference(got, want);
    // Each row must carry the mark, since a user who sees one value has no other sign that it was
    // computed and not published.
    for (const std::string& note : country.Rows("GRIDMORA", {"NOTE"})) EXPECT_EQ(note, "SYNTHETIC - NOT FOR NAVIGATION");
}

TEST(RegionCountry, CountriesMatchTheReferenceWithTheUnitedStatesUnderOneLetter) {
    BuiltDatabase country(RegionDir() + "/country.adb");
    // The third column, INCLUDE, is empty for an ordinary country, which is why the two texts
    // below end in a bar.
    const std::vector<std::string> got = Sorted(country.Rows("CountryCodeName", {"COUNTRY_NAME", "COUNTRY", "INCLUDE"}));
    const std::vector<std::string> want = Sorted(Expected("COUNTRY"));
    EXPECT_EQ(got, want) << Difference(got, want);
    const std::set<std::string> all(got.begin(), got.end());
    for (const char* row : {"Sweden|ES|", "Denmark|EK|"}) EXPECT_TRUE(all.count(row)) << row;
    bool unitedStates = false;
    // rfind with position 0 tests only whether the row starts with this text. What INCLUDE holds
    // for the United States is left to the comparison with the reference.
    for (const std::string& row : got) unitedStates |= row.rfind("United States|K*|", 0) == 0;
    EXPECT_TRUE(unitedStates);
    for (const std::string& exclude : country.Rows("CountryCodeName", {"EXCLUDE"})) EXPECT_EQ(exclude, "");
}

TEST(RegionUserDatabase, HoldsTheSamplePlanAircraftAndFirstStartSettings) {
    const DatabaseKey key = toolstest::RegionKey();
    // The user database is the one that needs a key to open; navdata.adb, country.adb and E6B.adb
    // are opened without one.
    BuiltDatabase orvale(RegionDir() + "/orvale.adb", &key);
    // Comparing with a list of one row also shows that the table holds no second route. Nrpts is 2
    // for TEB and SVD; the airway between them is not counted.
    EXPECT_EQ(orvale.Rows("RouteFile", {"Name", "Dep", "Nrpts", "Route", "Dst"}),
              std::vector<std::string>{"ESSA-EKCH|ESSA|2|TEB #UN872 SVD|EKCH"});

    const std::vector<std::string> names = orvale.Rows("Aircrafts", {"Name"});
    // An ASSERT, because names[0] is used further down.
    ASSERT_EQ(names.size(), 3u);
    for (const char* table : {"Acftdata", "AircraftStations", "AircraftEnvelope"}) {
        // A set, because an aircraft has many rows in each of these tables. Equality works both
        // ways: no aircraft lacks rows, and no row belongs to an aircraft that does not exist.
        std::set<std::string> owners;
        for (const std::string& name : orvale.Rows(table, {"Name"})) owners.insert(name);
        EXPECT_EQ(owners, std::set<std::string>(names.begin(), names.end())) << table;
    }
    // The dependent tables store Name in 11 characters while Aircrafts allows 25. A longer name
    // could not be matched to its rows.
    for (const std::string& name : names) EXPECT_LE(name.size(), 11u) << name;
    // Each aircraft's counts agree with its dependent rows.
    auto aircraft = orvale.Table("Aircrafts");
    for (aircraft->First(); !aircraft->Eof(); aircraft->Next()) {
        const std::string name = aircraft->FieldByName("Name")->AsString();
        // Reads the table anew on each call and counts the rows of the current aircraft. The name
        // is captured by reference, so the lambda belongs inside the loop.
        auto count = [&](const char* table) {
            int n = 0;
            for (const std::string& owner : orvale.Rows(table, {"Name"})) n += owner == name ? 1 : 0;
            return n;
        };
        // The stored counts repeat what the dependent tables already say, so the sample data must
        // change in both places at once.
        EXPECT_EQ(aircraft->FieldByName("NrStations")->AsInteger(), count("AircraftStations")) << name;
        EXPECT_EQ(aircraft->FieldByName("NrEnvelopePoints")->AsInteger(), count("AircraftEnvelope")) << name;
        EXPECT_TRUE(aircraft->FieldByName("PerfTable")->AsBoolean()) << name;
        EXPECT_GT(count("Acftdata"), 0) << name;
    }

    auto props = orvale.Table("Properties");
    ASSERT_EQ(props->RecordCount(), 1);
    EXPECT_TRUE(props->FieldByName("InitialSettings")->AsBoolean());
    // All values are compared as text, which is how most of these columns are stored. Aircraft
    // must name an existing aircraft, here the first one in the table.
    const std::map<std::string, std::string> settings = {
        {"ExtendedVersion", "0"}, {"Width", "0"},        {"Height", "0"},        {"NavdataLastUpdate", ""},
        {"Jet-A1Spec", "0.80"},   {"100LLSpec", "0.71"}, {"BGColor", "9887391"}, {"Aircraft", names[0]}};
    for (const auto& [field, value] : settings) EXPECT_EQ(props->FieldByName(field)->AsString(), value) << field;
    for (const char* form : {"FPForm", "WXForm", "AtsFormName"})
        EXPECT_FALSE(props->FieldByName(form)->AsString().empty()) << form;
    EXPECT_FALSE(props->FieldByName("Locale")->AsString().empty());

    // These tables must exist but be empty at the first start; opening them here also fails the
    // test if one is absent.
    for (const char* table : {"FlightPlan", "Fuel", "Weather", "WeatherXAlt", "Ats"}) EXPECT_EQ(orvale.Table(table)->RecordCount(), 0) << table;
}

TEST(RegionUserDatabase, OpensOnlyWithItsKeyFileWhichOnlyItsOwnerReads) {
    struct stat info {};
    ASSERT_EQ(::stat((RegionDir() + "/orvale.key").c_str(), &info), 0);
    // The same two properties that a newly made key file has, checked here on the file that the
    // region build left behind.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);

    DatabaseKey wrong = toolstest::RegionKey();
    // XOR with a value other than zero changes the byte whatever it was, so the key is sure to be
    // wrong while its length stays right.
    wrong[0] ^= 0x5A;
    // Both a wrong key and no key at all must make opening fail, and not merely give unreadable
    // rows. The type of the exception is left open.
    EXPECT_ANY_THROW(BuiltDatabase(RegionDir() + "/orvale.adb", &wrong));
    EXPECT_ANY_THROW(BuiltDatabase(RegionDir() + "/orvale.adb"));
    // The other three are plain.
    for (const char* file : {"navdata.adb", "country.adb", "E6B.adb"}) EXPECT_NO_THROW(BuiltDatabase(RegionDir() + "/" + file)) << file;
}

TEST(RegionLicences, TheDataNoticesLieBesideTheDatabases) {
    // A file that cannot be opened gives an empty text, so a missing notice fails the searches
    // below without a check of its own.
    auto text = [](const std::string& Name) {
        std::ifstream in(RegionDir() + "/" + Name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string gpl = text("navdata-LICENSE.txt");
    EXPECT_NE(gpl.find("GNU General Public License"), std::string::npos);
    EXPECT_NE(gpl.find("Copyright (c) 2013, Robin A. Peel"), std::string::npos);
    EXPECT_NE(text("ourairports-LICENSE.txt").find("public domain"), std::string::npos);
}

TEST(RegionE6B, PropertiesHoldTheSharedSettings) {
    BuiltDatabase e6b(RegionDir() + "/E6B.adb");
    // One row and no more, with the same fuel densities and background colour as in the user
    // database.
    EXPECT_EQ(e6b.Rows("Properties", {"Jet-A1Spec", "100LLSpec", "BGColor"}), std::vector<std::string>{"0.80|0.71|9887391"});
    auto props = e6b.Table("Properties");
    // Checked before the value, because an unset field could read as false and pass the next line.
    EXPECT_FALSE(props->FieldByName("UseBGColor")->IsNull());
    EXPECT_FALSE(props->FieldByName("UseBGColor")->AsBoolean());
}

}  // namespace
