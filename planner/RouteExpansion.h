// Route text expansion: the typed route ("TEB #UN872 SVD") becomes three parallel lists, one
// entry per point flown over: code, country and airway. Airway designators are replaced by
// the airway's points between the fixes around them; each code gets its country from the
// navigation table, the airway table or, when several countries hold it, the user.
//
// Invariants: the three lists always have the same number of entries (a code nothing
// settles gets an empty country and airway, which resolution then reports as not found);
// every code, country and airway name reaches SQL as a quoted literal with its apostrophes
// doubled. Engine errors pass on as raised.
#pragma once

#include <string>

#include "PlannerServices.h"

class TACRQuery;
class TACRTable;
namespace vcl {
class TStrings;
}

// The datasets the expansion reads, owned by the data module and handed in for the call.
struct TRouteQueries {
    TACRQuery& NavQuery;     // made to select from Nav2000
    TACRQuery& AirwayQuery;  // made to select from Awy2000
    TACRTable& Country;      // CountryCodeName, open
};

// `text` as an SQL string literal: in single quotes, each apostrophe doubled.
std::string SqlQuoted(const std::string& text);

// Expands `route` (upper-cased here) starting in `country`, the departure's country or
// empty. Returns the code list; `country` receives the country list and `airways` the
// airway list, all three as comma texts. Asks through `dialogs` which country an ambiguous
// code belongs to and reports a code nobody settles with "Not found!". The caption shows
// " Expanding #AWY" while an airway is walked and is set back before returning.
std::string ExpandRoute(const std::string& route, std::string& country, std::string& airways,
                        TRouteQueries& data, UserDialog& dialogs, WindowCaption& caption);

// Fills the lists with the points of `airway` strictly between `entryCode` and `exitCode`,
// in the order flown from entry to exit, each with its country and the airway's name.
// True when a run of joined segments links the two fixes; after false the lists hold
// nothing useful. The query is left holding the airway's segments.
bool ExpandAirway(const std::string& entryCode, const std::string& airway, const std::string& exitCode,
                  vcl::TStrings& codes, vcl::TStrings& airways, vcl::TStrings& countries,
                  TACRQuery& airwayQuery);
