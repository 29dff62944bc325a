// The working state of one planned flight, as the main window holds it between commands:
// the expanded route, the resolved route points, the extra alternates, the navigation-log
// rows with the inputs of their calculation, and the flags that say how far the work got.
//
// Route resolution fills the lists, points, rows and inputs; the Calculate command fills the
// rows and the last-row indexes; the clean-up lowers the row count and moves those indexes.
// A made state is empty: no route, no points, no rows, every flag clear. An empty `Navpoints`
// or `ExtraAlternates` is the state the design calls "freed": no points are held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Fpldata.h"
#include "Navpoint.h"

struct TRouteState {
    // The three parallel lists of the expanded route, one entry per route point.
    std::vector<std::string> RouteCodes;
    std::vector<std::string> RouteCountries;
    std::vector<std::string> RouteAirways;
    // Number of route points minus one; -1 for an empty route.
    std::int32_t LastRoutePointIndex = -1;

    // m + 5 points for m route points: [0] departure, [1..m] route points, [m + 1]
    // destination, [m + 2] alternate 1, [m + 3] alternate 2, [m + 4] spare.
    std::vector<Navpoint> Navpoints;
    std::int32_t DepartureIndex = 0;
    std::int32_t DestinationIndex = 0;
    std::int32_t Alternate1Index = 0;
    std::int32_t Alternate2Index = 0;

    // Five points once resolved; the first `ExtraAlternateCount` hold the extra alternates.
    std::vector<Navpoint> ExtraAlternates;
    std::int32_t ExtraAlternateCount = 0;

    // The log's rows; `NavLogRowCount` of them are in use (the allocation before a
    // calculation, the rows it filled after one).
    std::vector<TFlightPlanData> NavLogRows;
    std::int32_t NavLogRowCount = 0;
    TFlightInput FlightInput;

    // Where the last calculation ended each segment in the rows; 0 when there is none.
    std::int32_t LastTripRow = 0;
    std::int32_t LastAlt1Row = 0;
    std::int32_t LastAlt2Row = 0;

    bool RouteResolved = false;    // the last resolution succeeded
    bool PointWindsSet = false;    // the route points carry winds from the winds form
    bool NavLogCleanedUp = false;  // the clean-up removed rows since the last calculation
};
