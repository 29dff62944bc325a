// Route resolution: what the user typed into the main window becomes the inputs of one
// calculation in the route state: the route points (departure, the expanded route,
// destination, two alternates, a spare), up to five extra alternates, cleared navigation-log
// rows and the calculation inputs.
//
// Invariants: `RouteResolved` is set only at the very end, so a caller never goes on with
// points and rows of different resolutions; when a point is not found its array is emptied
// and the rows and inputs of the previous resolution stay. Departure, destination and
// alternates must be airports (or points of the user's own): a code held only by navigation
// aids is not found.
#pragma once

#include <array>
#include <string>

#include "PlannerServices.h"
#include "RouteExpansion.h"
#include "RouteState.h"

class TACRTable;

// The main window's edit texts that resolution reads, as typed.
struct TRouteFields {
    std::string From, Route, To, Alt1, Alt2;
    std::array<std::string, 5> XAlt;
    std::string FL, FL1, FL2, AppFL, AppFL1, AppFL2, AppTime, AppTime1, AppTime2, WD, WV, Fuel, Load;
};

// Resolves the route of `fields` into `state` against the navigation table `nav` (Nav2000,
// open; its index becomes "Code" and its filter is switched off) and the expansion's
// datasets. A point that is not found is reported ("%s not found!", caption "Error!") and
// leaves `RouteResolved` clear. A number field that holds no number raises
// vcl::EConvertError before anything of the inputs is replaced. With `PointWindsSet` the
// points keep their winds unless the route now expands to another number of points, in
// which case the flag is cleared and the points are resolved afresh.
void ResolveRoute(TRouteState& state, const TRouteFields& fields, const TPlannerSettings& settings,
                  UserDialog& dialogs, WindowCaption& caption, TACRTable& nav, TRouteQueries& data);
