// The airway finder's lists: the longest chain of an airway's joined segments around a point
// (a table of hand-made airways), the lists of airways through and from a point on a small
// hand-made table with quotes in its codes, and on the data tool's region build, where the
// airways through TEB are checked against the segments the Python reference computes from
// the raw files.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "AwyFinderLists.h"
#include "RouteTestSupport.h"
#include "SysUtils.h"

using route_test::Database;
using route_test::RegionDir;
using route_test::TempDir;

namespace {

using Strings = std::vector<std::string>;

// Keeps the pairs in the order given, which matters because LongestChainThrough joins a segment to
// the one before it in the list. The first name becomes Code1, the second Code2.
std::vector<TAirwaySegment> Segments(const std::vector<std::pair<std::string, std::string>>& ends) {
    std::vector<TAirwaySegment> segments;
    for (const auto& [from, to] : ends) segments.push_back({from, to});
    return segments;
}

// One row of the chain table: index is the place of point within points, counted from 0, or -1
// with an empty points list when no segment touches the point. The what text labels a failure.
struct ChainCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> segments;
    std::string point;
    Strings points;
    int index;
};

// A chain grows while a segment starts where the previous one ended, and a tie goes to the earlier
// chain. Going straight back also breaks it: in A-B, B-C, C-B, B-E, E-F the third segment returns
// to B, so a new chain C, B, E, F begins there and F has index 3. A return by another way, as in
// A-B, B-C, C-A, does not break it.
TEST(AwyFinderChain, LongestChainOfJoinedSegmentsThroughThePoint) {
    const ChainCase cases[] = {
        {"one piece", {{"A", "B"}, {"B", "C"}, {"C", "D"}}, "C", {"A", "B", "C", "D"}, 2},
        {"the start of the airway", {{"A", "B"}, {"B", "C"}}, "A", {"A", "B", "C"}, 0},
        {"two pieces, the point in the shorter only", {{"A", "B"}, {"B", "C"}, {"X", "Y"}, {"Y", "Z"}, {"Z", "W"}},
         "B", {"A", "B", "C"}, 1},
        {"two pieces meeting at the point: the longer", {{"A", "B"}, {"B", "C"}, {"C", "D"}, {"E", "C"}},
         "C", {"A", "B", "C", "D"}, 2},
        {"two pieces meeting at the point, the longer second", {{"E", "C"}, {"A", "B"}, {"B", "C"}, {"C", "D"}},
         "C", {"A", "B", "C", "D"}, 2},
        {"equally long pieces: the first", {{"A", "P"}, {"P", "B"}, {"C", "P"}, {"P", "D"}}, "P", {"A", "P", "B"}, 1},
        {"single segments that do not join stay apart", {{"A", "B"}, {"X", "Y"}, {"P", "Q"}}, "Q", {"P", "Q"}, 1},
        {"turning back starts a new chain", {{"A", "B"}, {"B", "C"}, {"C", "B"}, {"B", "E"}, {"E", "F"}},
         "F", {"C", "B", "E", "F"}, 3},
        {"a last segment that joins itself", {{"A", "B"}, {"B", "B"}}, "A", {"A", "B", "B"}, 0},
        {"a point passed twice: its first place", {{"A", "B"}, {"B", "C"}, {"C", "A"}, {"A", "D"}}, "A",
         {"A", "B", "C", "A", "D"}, 0},
        {"the point on no segment", {{"A", "B"}, {"B", "C"}}, "Q", {}, -1},
        {"no segments", {}, "A", {}, -1},
    };
    for (const ChainCase& c : cases) {
        const TAirwayChain chain = LongestChainThrough(Segments(c.segments), c.point);
        EXPECT_EQ(chain.Points, c.points) << c.what;
        EXPECT_EQ(chain.PointIndex, c.index) << c.what;
    }
}

// The one character just typed is dropped and the word runs back to the blank before it. "TEB  "
// therefore gives an empty word, the one between its two blanks, while "essa teb " gives TEB in
// upper case.
TEST(AwyFinderRoute, LastWordIsWhatPrecedesTheBlankJustTyped) {
    const std::pair<const char*, const char*> cases[] = {
        {"TEB ", "TEB"},          {"essa teb ", "TEB"},     {"TEB #UN872 ", "#UN872"},
        {"TEB #un872 SVD ", "SVD"}, {"TEB  ", ""},         {" ", ""},
        {"", ""},                 {"O'HARE ", "O'HARE"},
    };
    // The quotes around the route make its trailing blanks visible in a failure message.
    for (const auto& [route, word] : cases) EXPECT_EQ(LastRouteWord(route), word) << '"' << route << '"';
    // Leading blanks go but the trailing one stays, since LastRouteWord relies on it to see that a
    // word is finished.
    EXPECT_EQ(FinderRouteText("  teb #un872 "), "TEB #UN872 ");
    // Windows-1252 letters are upper-cased by the program's own case table.
    EXPECT_EQ(FinderRouteText("\xe9t\xe9 "), "\xc9T\xc9 ");
}

// A hand-made airway table: a two-piece airway, one that only ends at a point, and codes and
// names with apostrophes that must reach SQL doubled.
class AwyFinderTable : public ::testing::Test {
protected:
    void SetUp() override {
        TACRTable& awy = route_test::CreateAwy2000(db);
        struct Row {
            const char* awy;
            int seq;
            const char* code1;
            const char* code2;
        };
        const Row rows[] = {
            {"B1", 1, "ABC", "P1"},   {"B1", 2, "P1", "P2"},   {"B1", 3, "X1", "ABC"},  // two pieces
            {"A9", 1, "P1", "ABC"},                                                    // ends at ABC
            {"A9", 2, "ABC", "Q1"},                                                    // and leaves it
            {"C4", 1, "Q1", "ABC"},                                                    // only ends there
            {"D'1", 1, "O'K", "ABC"}, {"D'1", 2, "ABC", "Z1"},
        };
        // Only the airway, the sequence number and the two end codes differ between rows; the
        // other columns are constant filler for these tests.
        for (const Row& r : rows) awy.AppendRecord({r.awy, r.seq, "ES", r.code1, "ES", r.code2, "030"});
    }

    // Declaration order matters: db is built from the directory's path and query refers into db,
    // so dir must come first and is destroyed last.
    TempDir dir;
    Database db{dir.Path()};
    TACRQuery& query = db.Query();
};

// ABC is an end of two A9 rows and two B1 rows, yet each name may appear once. C4 counts too,
// although it has ABC only as its second code.
TEST_F(AwyFinderTable, AirwaysThroughAPointAreSortedAndListedOnce) {
    EXPECT_EQ(AirwaysThroughPoint(query, "ABC"), (Strings{"A9", "B1", "C4", "D'1"}));
    EXPECT_EQ(AirwaysThroughPoint(query, "O'K"), (Strings{"D'1"}));
    EXPECT_EQ(AirwaysThroughPoint(query, "NONE"), Strings{});
    // A quote cannot end the literal early and change what the statement selects.
    EXPECT_EQ(AirwaysThroughPoint(query, "ABC' OR Code1 <> '"), Strings{});
}

// Only Code1 decides here. C4 has ABC just as Code2 and drops out, while B1 stays: its X1-ABC row
// ends there, but ABC-P1 starts there.
TEST_F(AwyFinderTable, AirwaysFromAPointLeaveOutThoseOnlyEndingThere) {
    EXPECT_EQ(AirwaysFromPoint(query, "ABC"), (Strings{"A9", "B1", "D'1"}));
    EXPECT_EQ(AirwaysFromPoint(query, "Z1"), Strings{});
}

TEST_F(AwyFinderTable, SelectedAirwayGivesItsSegmentsInSequenceAndItsLongerPiece) {
    const std::vector<TAirwaySegment> b1 = SelectAirway(query, "B1");
    // Fatal on purpose, because the next check reads the third element.
    ASSERT_EQ(b1.size(), 3u);
    EXPECT_EQ(b1[2].Code1, "X1");
    // The shared query is left holding the selected airway's rows, not just the returned copy.
    EXPECT_EQ(query.RecordCount(), 3);
    // ABC lies in both pieces of B1: ABC-P1-P2 has three points and X1-ABC two, so the first wins
    // and ABC is at index 0.
    const TAirwayChain chain = LongestChainThrough(b1, "ABC");
    EXPECT_EQ(chain.Points, (Strings{"ABC", "P1", "P2"}));
    EXPECT_EQ(chain.PointIndex, 0);

    const TAirwayChain quoted = LongestChainThrough(SelectAirway(query, "D'1"), "O'K");
    EXPECT_EQ(quoted.Points, (Strings{"O'K", "ABC", "Z1"}));
    EXPECT_TRUE(SelectAirway(query, "B1' OR Awy <> '").empty());
}

// The reference's airway segments (ends in name order, direction aside) by airway.
std::map<std::string, std::set<std::pair<std::string, std::string>>> ReferenceAirways() {
    std::ifstream in(RegionDir() + "/expected.txt", std::ios::binary);
    std::map<std::string, std::set<std::pair<std::string, std::string>>> airways;
    std::string line;
    while (std::getline(in, line)) {
        // Searching backwards from position 0 can only match at the start of the line, so this is
        // a prefix test.
        if (line.rfind("AWY|", 0) != 0) continue;
        Strings f;
        // Splits at each bar and stores the field before testing for the end, so the last field is
        // kept and empty fields hold their place. The fixed positions 1, 2 and 4 used below depend
        // on that.
        for (std::size_t from = 0;;) {
            const std::size_t bar = line.find('|', from);
            f.push_back(line.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
            if (bar == std::string::npos) break;
            from = bar + 1;
        }
        airways[f.at(1)].insert({f.at(2), f.at(4)});
    }
    return airways;
}

class RegionAwyFinder : public ::testing::Test {
protected:
    // Must stay ahead of query, whose initialiser dereferences it.
    std::unique_ptr<Database> navdata = Database::OpenExisting(RegionDir() + "/navdata.adb");
    TACRQuery& query = navdata->Query();
};

TEST_F(RegionAwyFinder, AirwaysThroughTEBAreThoseTheReferenceGivesASegmentEndingThere) {
    const auto reference = ReferenceAirways();
    ASSERT_FALSE(reference.empty()) << "the reference wrote no airways";
    Strings want;
    for (const auto& [name, segments] : reference)
        for (const auto& [a, b] : segments)
            if (a == "TEB" || b == "TEB") {
                // The map is walked in name order and the break leaves after the first matching
                // segment, so want is sorted and free of repeats and can be compared directly with
                // the finder's list.
                want.push_back(name);
                break;
            }
    const Strings got = AirwaysThroughPoint(query, "TEB");
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    EXPECT_EQ(got, want);
    // Guards against both lists lacking the airway, which the equality above would accept.
    EXPECT_NE(std::find(got.begin(), got.end(), "UN872"), got.end());
}

TEST_F(RegionAwyFinder, AirwaysFromSVDAreThoseWithASegmentStartingThere) {
    // The stored direction, read straight from the table rather than through SQL.
    std::set<std::string> starting, ending;
    TACRTable& awy = navdata->Table("Awy2000");
    for (awy.First(); !awy.Eof(); awy.Next()) {
        // Trailing blanks are trimmed so that padding in a table field cannot spoil the
        // comparison.
        const std::string name = vcl::TrimRight(awy.FieldByName("Awy")->AsString());
        if (vcl::TrimRight(awy.FieldByName("Code1")->AsString()) == "SVD") starting.insert(name);
        if (vcl::TrimRight(awy.FieldByName("Code2")->AsString()) == "SVD") ending.insert(name);
    }
    ASSERT_FALSE(starting.empty());
    const Strings got = AirwaysFromPoint(query, "SVD");
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), starting);
    // The set comparison above hides repeats, so the sizes are compared as well.
    EXPECT_EQ(got.size(), starting.size()) << "an airway listed twice";
    // Some airway only ends at SVD, so the two lists differ.
    const Strings through = AirwaysThroughPoint(query, "SVD");
    EXPECT_GT(through.size(), got.size());
}

TEST_F(RegionAwyFinder, UN872AroundTEBIsAJoinedRunOfTheReferencesSegmentsOverTheSampleRoute) {
    const TAirwayChain chain = LongestChainThrough(SelectAirway(query, "UN872"), "TEB");
    // Fatal, because a PointIndex of -1 cannot be used to index Points on the next line.
    ASSERT_GE(chain.PointIndex, 0);
    EXPECT_EQ(chain.Points.at(chain.PointIndex), "TEB");
    // Taken as a copy: the map is a temporary, and a reference into it would dangle after this
    // statement.
    const auto segments = ReferenceAirways().at("UN872");
    for (std::size_t i = 1; i < chain.Points.size(); ++i) {
        // The reference holds its ends in name order, so each pair is put in that order first:
        // TEB, DKR is looked up as DKR, TEB.
        const auto ends = std::minmax(chain.Points[i - 1], chain.Points[i]);
        EXPECT_TRUE(segments.count({ends.first, ends.second})) << chain.Points[i - 1] << "-" << chain.Points[i];
    }
    const Strings south = {"TEB", "DKR", "ELPAX", "TOKSI", "MISMA", "SVD"};
    // The chain follows the stored direction of the segments, so the run is accepted either way
    // round, but its points must be adjacent in the chain.
    const Strings north(south.rbegin(), south.rend());
    EXPECT_TRUE(std::search(chain.Points.begin(), chain.Points.end(), south.begin(), south.end()) != chain.Points.end() ||
                std::search(chain.Points.begin(), chain.Points.end(), north.begin(), north.end()) != chain.Points.end())
        << ::testing::PrintToString(chain.Points);
}

}  // namespace
