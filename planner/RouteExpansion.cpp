// Route text expansion; see RouteExpansion.h.
#include "RouteExpansion.h"

#include <vector>

#include "Collation.h"
#include "SysUtils.h"
#include "VODMainQuery.h"
#include "VODMainTable.h"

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

bool IsAirwayToken(const std::string& token) { return !token.empty() && token[0] == '#'; }

// One segment of an airway as the walk sees it.
struct Segment {
    std::string Code1, Code2, Country2;
};

Segment SegmentUnder(const TACRQuery& query) {
    return {Text(query, "Code1"), Text(query, "Code2"), Text(query, "Country2")};
}

// Walks the airway from the segment `current` (already left by the query) towards `to`,
// collecting the points between `from` and `to`; `atFront` inserts each point before the
// ones found so far, so a walk against the stored direction still lists them as flown.
// True when the walk ends on a segment whose far end is `to`.
bool Walk(TACRQuery& query, Segment current, const std::string& from, const std::string& to,
          const std::string& airway, bool atFront, vcl::TStrings& codes, vcl::TStrings& airways,
          vcl::TStrings& countries) {
    codes.Clear();
    airways.Clear();
    countries.Clear();
    auto add = [&](const Segment& segment) {
        if (atFront) {
            codes.Insert(0, segment.Code2);
            countries.Insert(0, segment.Country2);
            airways.Insert(0, airway);
        } else {
            codes.Add(segment.Code2);
            countries.Add(segment.Country2);
            airways.Add(airway);
        }
    };
    query.Next();
    if (current.Code2 != to) add(current);
    // Eof after Next means the query stayed on its last row: nothing new follows, so a last
    // segment that joins itself cannot keep the walk going.
    while (!query.Eof() && current.Code2 != to) {
        const Segment next = SegmentUnder(query);
        if (next.Code1 != current.Code2) break;
        current = next;
        if (current.Code2 == from || current.Code1 == from) break;
        if (current.Code2 != to) add(current);
        query.Next();
    }
    return current.Code2 == to;
}

// The rule of a point that the next or the previous airway token names: the country of the
// end of a segment of that airway with this code.
bool SettleOnAirway(TRouteQueries& data, const std::string& code, const std::string& airwayName,
                    std::string& currentCountry, std::vector<std::string>& countries,
                    std::vector<std::string>& airways) {
    for (const char* end : {"1", "2"}) {
        Run(data.AirwayQuery, "SELECT Awy, Code" + std::string(end) + ", Country" + end +
                                  " FROM Awy2000 WHERE Awy = " + SqlQuoted(airwayName) + " AND Code" + end +
                                  " = " + SqlQuoted(code));
        if (data.AirwayQuery.RecordCount() > 0) {
            data.AirwayQuery.First();
            currentCountry = Text(data.AirwayQuery, ("Country" + std::string(end)).c_str());
            countries.push_back(currentCountry);
            airways.push_back(Text(data.AirwayQuery, "Awy"));
            return true;
        }
    }
    return false;
}

std::string CommaText(const std::vector<std::string>& items) {
    vcl::TStringList list;
    for (const std::string& item : items) list.Add(item);
    return list.CommaText();
}

}  // namespace

std::string SqlQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    return quoted + "'";
}

bool ExpandAirway(const std::string& entryCode, const std::string& airway, const std::string& exitCode,
                  vcl::TStrings& codes, vcl::TStrings& airways, vcl::TStrings& countries,
                  TACRQuery& airwayQuery) {
    Run(airwayQuery, "SELECT Awy, SEQ, Code1, Country1, Code2, Country2 FROM Awy2000 WHERE Awy = " +
                         SqlQuoted(airway) + " ORDER BY SEQ");
    airwayQuery.First();
    while (!airwayQuery.Eof()) {
        const Segment row = SegmentUnder(airwayQuery);
        bool found = false;
        if (row.Code1 == entryCode)
            found = Walk(airwayQuery, row, entryCode, exitCode, airway, false, codes, airways, countries);
        if (!found && row.Code1 == exitCode && !(row.Code1 == entryCode))
            found = Walk(airwayQuery, row, exitCode, entryCode, airway, true, codes, airways, countries);
        if (found) {
            airwayQuery.Last();
            return true;
        }
        airwayQuery.Next();
    }
    return false;
}

std::string ExpandRoute(const std::string& route, std::string& country, std::string& airways,
                        TRouteQueries& data, UserDialog& dialogs, WindowCaption& caption) {
    const std::string rememberedCaption = caption.GetCaption();
    std::string currentCountry = country;
    std::vector<std::string> codeList, countryList, airwayList;

    vcl::TStringList tokenList;
    tokenList.SetCommaText(os::UpperCase(route));
    std::vector<std::string> tokens;
    for (int i = 0; i < tokenList.Count(); ++i) tokens.push_back(tokenList[i]);
    const int count = static_cast<int>(tokens.size());

    for (int i = 0; i < count; ++i) {
        const std::string& token = tokens[i];
        if (IsAirwayToken(token)) {
            // Without a fix on both sides there is nothing to walk between: the token is
            // dropped, as an airway that does not join the two fixes is.
            if (i == 0 || i == count - 1) continue;
            caption.SetCaption(rememberedCaption + " Expanding " + token);
            const std::string name = token.substr(1);
            vcl::TStringList codes, names, countries;
            if (!ExpandAirway(tokens[i - 1], name, tokens[i + 1], codes, names, countries, data.AirwayQuery))
                continue;
            if (codes.Count() == 0) {
                if (!airwayList.empty()) airwayList.back() = name;
            } else {
                for (int k = 0; k < codes.Count(); ++k) {
                    codeList.push_back(codes[k]);
                    countryList.push_back(countries[k]);
                    airwayList.push_back(names[k]);
                }
            }
            continue;
        }

        codeList.push_back(token);
        const std::size_t plus = token.find('+');
        if (plus != std::string::npos && plus + 1 < token.size()) {
            codeList.back() = token.substr(0, plus);
            countryList.push_back(token.substr(plus + 1));
            airwayList.push_back(std::string());
            continue;
        }
        const bool afterAirway = i > 0 && IsAirwayToken(tokens[i - 1]);
        if (!currentCountry.empty()) {
            Run(data.NavQuery, "SELECT Code, Country FROM Nav2000 WHERE Code = " + SqlQuoted(token) +
                                   " AND Country = " + SqlQuoted(currentCountry));
            if (data.NavQuery.RecordCount() > 0) {
                data.NavQuery.First();
                countryList.push_back(Text(data.NavQuery, "Country"));
                airwayList.push_back(afterAirway && !airwayList.empty() ? airwayList.back() : std::string());
                continue;
            }
        }
        const std::string everyCountry = "SELECT Code, Country FROM Nav2000 WHERE Code = " + SqlQuoted(token);
        Run(data.NavQuery, everyCountry);
        if (data.NavQuery.RecordCount() == 1) {
            data.NavQuery.First();
            currentCountry = Text(data.NavQuery, "Country");
            countryList.push_back(currentCountry);
            airwayList.push_back(std::string());
            continue;
        }
        if (i + 1 < count && tokens[i + 1].find('#') != std::string::npos &&
            SettleOnAirway(data, token, tokens[i + 1].substr(1), currentCountry, countryList, airwayList))
            continue;
        if (i > 1 && afterAirway &&
            SettleOnAirway(data, token, tokens[i - 1].substr(1), currentCountry, countryList, airwayList))
            continue;

        // The airway queries replaced the rows of the code: fetch them again to offer them.
        Run(data.NavQuery, everyCountry);
        bool accepted = false;
        for (data.NavQuery.First(); !data.NavQuery.Eof() && !accepted; data.NavQuery.Next()) {
            const std::string candidate = Text(data.NavQuery, "Country");
            std::string countryName;
            if (data.Country.Locate("Country", vcl::Variant(candidate), vcl::TLocateOptions{vcl::loCaseInsensitive}))
                countryName = Text(data.Country, "COUNTRY_NAME");
            DialogRequest question{"Is this the right one?",
                                   Text(data.NavQuery, "Code") + "\n(" + candidate + ") " + countryName,
                                   DialogButtons::YesNo, DialogAnswer::Yes};
            if (dialogs.Ask(question) == DialogAnswer::Yes) {
                currentCountry = candidate;
                countryList.push_back(candidate);
                airwayList.push_back(std::string());
                accepted = true;
            }
        }
        if (!accepted) {
            dialogs.Ask({"Not found!", token, DialogButtons::Ok, DialogAnswer::Ok});
            // An empty country keeps the lists in step; resolution reports the code.
            countryList.push_back(std::string());
            airwayList.push_back(std::string());
        }
    }

    // One pass, front to back: an empty entry takes the entry after it as it stands then.
    for (std::size_t i = 0; i + 1 < airwayList.size(); ++i)
        if (airwayList[i].empty()) airwayList[i] = airwayList[i + 1];

    country = CommaText(countryList);
    airways = CommaText(airwayList);
    caption.SetCaption(rememberedCaption);
    return CommaText(codeList);
}
