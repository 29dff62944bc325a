#include "RouteState.h"

#include <gtest/gtest.h>

// The main window starts with no route, and the commands that test the flags rely on it.
TEST(RouteState, IsEmptyWhenMade) {
    const TRouteState state;
    EXPECT_TRUE(state.RouteCodes.empty());
    EXPECT_TRUE(state.RouteCountries.empty());
    EXPECT_TRUE(state.RouteAirways.empty());
    EXPECT_EQ(state.LastRoutePointIndex, -1);
    EXPECT_TRUE(state.Navpoints.empty());
    EXPECT_EQ(state.DepartureIndex, 0);
    EXPECT_EQ(state.DestinationIndex, 0);
    EXPECT_EQ(state.Alternate1Index, 0);
    EXPECT_EQ(state.Alternate2Index, 0);
    EXPECT_TRUE(state.ExtraAlternates.empty());
    EXPECT_EQ(state.ExtraAlternateCount, 0);
    EXPECT_TRUE(state.NavLogRows.empty());
    EXPECT_EQ(state.NavLogRowCount, 0);
    EXPECT_EQ(state.FlightInput.FL, 0);
    EXPECT_EQ(state.FlightInput.Fuel, 0);
    EXPECT_EQ(state.FlightInput.MultipleWinds, 0);
    EXPECT_EQ(state.LastTripRow, 0);
    EXPECT_EQ(state.LastAlt1Row, 0);
    EXPECT_EQ(state.LastAlt2Row, 0);
    EXPECT_FALSE(state.RouteResolved);
    EXPECT_FALSE(state.PointWindsSet);
    EXPECT_FALSE(state.NavLogCleanedUp);
}
