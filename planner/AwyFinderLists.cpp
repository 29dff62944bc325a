// The airway finder's lists; see AwyFinderLists.h.
#include "AwyFinderLists.h"

#include <algorithm>

#include "Classes.h"
#include "Collation.h"
#include "RouteExpansion.h"
#include "SysUtils.h"
#include "VODMainQuery.h"

namespace {

// The text of a column; fixed-width columns come padded with blanks.
std::string Text(const vcl::TDataSet& data, const char* field) {
    return vcl::TrimRight(data.FieldByName(field)->AsString());
}

void Run(TACRQuery& query, const std::string& sql) {
    query.Close();
    query.SQL().SetText(sql);
    query.Open();
}

// The airways of the rows whose `column` is `code`, one per group.
std::vector<std::string> AirwaysWhere(TACRQuery& query, const char* column, const std::string& code) {
    Run(query, "SELECT Awy FROM Awy2000 WHERE " + std::string(column) + " = " + SqlQuoted(code) + " GROUP BY Awy");
    std::vector<std::string> airways;
    for (query.First(); !query.Eof(); query.Next()) airways.push_back(Text(query, "Awy"));
    return airways;
}

}  // namespace

std::string FinderRouteText(const std::string& RouteText) { return os::UpperCase(vcl::TrimLeft(RouteText)); }

std::string LastRouteWord(const std::string& RouteText) {
    if (RouteText.empty()) return {};
    const std::string typed = os::UpperCase(RouteText.substr(0, RouteText.size() - 1));
    const std::size_t blank = typed.rfind(' ');
    return blank == std::string::npos ? typed : typed.substr(blank + 1);
}

std::vector<std::string> AirwaysThroughPoint(TACRQuery& AirwayQuery, const std::string& PointCode) {
    vcl::TStringList sorted;
    sorted.SetSorted(true);
    sorted.Duplicates = vcl::dupIgnore;
    for (const char* column : {"Code1", "Code2"})
        for (const std::string& airway : AirwaysWhere(AirwayQuery, column, PointCode)) sorted.Add(airway);
    std::vector<std::string> airways;
    for (int i = 0; i < sorted.Count(); ++i) airways.push_back(sorted[i]);
    return airways;
}

std::vector<std::string> AirwaysFromPoint(TACRQuery& AirwayQuery, const std::string& PointCode) {
    return AirwaysWhere(AirwayQuery, "Code1", PointCode);
}

std::vector<TAirwaySegment> SelectAirway(TACRQuery& AirwayQuery, const std::string& AirwayName) {
    Run(AirwayQuery, "SELECT * FROM Awy2000 WHERE Awy = " + SqlQuoted(AirwayName) + " ORDER BY SEQ");
    std::vector<TAirwaySegment> segments;
    // Next on the last row leaves the query there with Eof set: the read ends once the query
    // did not move on.
    for (AirwayQuery.First(); !AirwayQuery.Eof(); AirwayQuery.Next())
        segments.push_back({Text(AirwayQuery, "Code1"), Text(AirwayQuery, "Code2")});
    return segments;
}

TAirwayChain LongestChainThrough(const std::vector<TAirwaySegment>& Segments, const std::string& PointCode) {
    std::vector<std::string> best, current;
    auto close = [&] {
        if (current.size() > best.size() && std::find(current.begin(), current.end(), PointCode) != current.end())
            best = current;
        current.clear();
    };
    const TAirwaySegment* previous = nullptr;
    for (const TAirwaySegment& segment : Segments) {
        const bool joins =
            previous && segment.Code1 == previous->Code2 && segment.Code2 != previous->Code1;
        if (joins) {
            current.push_back(segment.Code2);
        } else {
            close();
            current = {segment.Code1, segment.Code2};
        }
        previous = &segment;
    }
    close();

    TAirwayChain chain;
    chain.PointIndex = best.empty() ? -1 : static_cast<int>(std::find(best.begin(), best.end(), PointCode) - best.begin());
    chain.Points = std::move(best);
    return chain;
}
