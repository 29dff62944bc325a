// The airway finder's lists, without a window: the airways through the point the user just
// typed, the airways leaving a point picked on an airway, and the points of an airway around
// a point. The finder's window (forms/) shows them and writes the picks into the route.
//
// Every point code and airway name reaches SQL as a quoted literal with its apostrophes
// doubled. The lists read `Awy2000` through the query handed in (`Awy`, `SEQ`, `Code1`,
// `Code2`); engine errors pass on as raised.
#pragma once

#include <string>
#include <vector>

class TACRQuery;

// The route text as the finder leaves the field: upper case, without leading blanks.
std::string FinderRouteText(const std::string& RouteText);

// The word the user just finished with a blank: the route without its last character,
// upper-cased, from after its last blank on. An airway word holds "#".
std::string LastRouteWord(const std::string& RouteText);

// The airways with a segment starting or ending at `PointCode`, in collation order, each
// once.
std::vector<std::string> AirwaysThroughPoint(TACRQuery& AirwayQuery, const std::string& PointCode);

// The airways with a segment starting at `PointCode`, each once, in the order the grouping
// returns them.
std::vector<std::string> AirwaysFromPoint(TACRQuery& AirwayQuery, const std::string& PointCode);

// One row of an airway: the segment from `Code1` to `Code2`.
struct TAirwaySegment {
    std::string Code1, Code2;
};

// Leaves `AirwayQuery` holding every column of the rows of `AirwayName` in SEQ order, and
// returns their segments in that order.
std::vector<TAirwaySegment> SelectAirway(TACRQuery& AirwayQuery, const std::string& AirwayName);

// The points of an airway around a point, and where the point stands among them (-1 when
// the list is empty).
struct TAirwayChain {
    std::vector<std::string> Points;
    int PointIndex = -1;
};

// The longest chain of joined segments that passes `PointCode`. Consecutive segments join
// when the second starts where the first ends and does not lead straight back to the first
// one's start; the chain lists the first segment's start and every segment's end. Of equally
// long chains the first wins, so an airway stored in two pieces gives the longer piece that
// holds the point. No chain holds the point: an empty chain.
TAirwayChain LongestChainThrough(const std::vector<TAirwaySegment>& Segments, const std::string& PointCode);
