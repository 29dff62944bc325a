// Route expansion, resolution, an aircraft from the user database and the flight
// calculation end to end on the data tool's region build (54-61 N, 9-20 E): the sample
// route from Stockholm Arlanda over UN872 to Copenhagen Kastrup. The distances are checked
// against ref/route_distances.txt, great-circle legs that ref/route_distances.py computes in
// Python from the coordinates the tool's own Python reference derives from the raw data.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Aircraft.h"
#include "PlannerTestSupport.h"
#include "RouteResolution.h"
#include "RouteTestSupport.h"

using route_test::Database;
using route_test::RecordingCaption;
using route_test::RegionDir;

namespace {

struct ReferencePoint {
    std::string Code, Latitude, Longitude;
    double Leg = 0, Cumulative = 0;
};

std::vector<ReferencePoint> ReferenceRoute() {
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/ref/route_distances.txt");
    std::vector<ReferencePoint> points;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        ReferencePoint p;
        fields >> p.Code >> p.Latitude >> p.Longitude >> p.Leg >> p.Cumulative;
        points.push_back(p);
    }
    return points;
}

std::string ReadKey() {
    std::ifstream in(RegionDir() + "/orvale.key", std::ios::binary);
    std::string key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return key;
}

class RegionRoute : public ::testing::Test {
protected:
    std::unique_ptr<Database> navdata = Database::OpenExisting(RegionDir() + "/navdata.adb");
    std::unique_ptr<Database> countries = Database::OpenExisting(RegionDir() + "/country.adb");
    TACRTable& nav = navdata->Table("Nav2000");
    TRouteQueries data{navdata->Query(), navdata->Query(), countries->Table("CountryCodeName")};
    planner_test::ScriptedDialog dialogs;
    RecordingCaption caption{"ORVALE"};
    TPlannerSettings settings;

    void SetUp() override {
        settings.HoldTime = "30";
        settings.RR = "5";
        settings.AppHeight = "1500";
        settings.AppTime = "10";
    }

    TRouteFields Fields(const std::string& route) {
        TRouteFields fields;
        fields.From = "ESSA";
        fields.Route = route;
        fields.To = "EKCH";
        fields.FL = "60";
        fields.AppFL = "30";
        return fields;
    }
};

TEST_F(RegionRoute, SampleRouteExpandsOverUN872AndResolvesElevenPointsAndThirtyRows) {
    TRouteState state;
    ResolveRoute(state, Fields("TEB #UN872 SVD"), settings, dialogs, caption, nav, data);
    ASSERT_TRUE(state.RouteResolved);
    const std::vector<std::string> codes{"TEB", "DKR", "ELPAX", "TOKSI", "MISMA", "SVD"};
    EXPECT_EQ(state.RouteCodes, codes);
    EXPECT_EQ(state.RouteCountries, std::vector<std::string>(6, "ES"));
    EXPECT_EQ(state.RouteAirways, std::vector<std::string>(6, "UN872"));
    EXPECT_EQ(state.LastRoutePointIndex, 5);
    EXPECT_EQ(state.Navpoints.size(), 11u);
    EXPECT_EQ(state.NavLogRowCount, 30);
    EXPECT_EQ(state.NavLogRows.size(), 30u);
    EXPECT_EQ(state.DestinationIndex, 7);
    EXPECT_EQ(state.Navpoints[0].GetCode(), "ESSA");
    EXPECT_EQ(state.Navpoints[7].GetCode(), "EKCH");
    EXPECT_EQ(state.Navpoints[7].GetCountry(), "EK");
    EXPECT_EQ(state.Navpoints[1].GetName(), "Tebby D117.1");
    EXPECT_EQ(state.Navpoints[1].GetType(), NavpointVor);
    EXPECT_EQ(state.Navpoints[6].GetAirway(), "UN872");
    EXPECT_EQ(state.NavLogRows[0].Code, "ESSA");
    EXPECT_EQ(state.FlightInput.FL, 60);
    EXPECT_EQ(state.FlightInput.AppTime, 10);  // empty field: the settings' approach time
    EXPECT_EQ(caption.GetCaption(), "ORVALE Retrieving SVD");
    EXPECT_TRUE(dialogs.Asked().empty());
}

TEST_F(RegionRoute, ReversedRouteWalksTheStoredAirwayBackwards) {
    TRouteState state;
    TRouteFields fields = Fields("SVD #UN872 TEB");
    fields.From = "EKCH";
    fields.To = "ESSA";
    ResolveRoute(state, fields, settings, dialogs, caption, nav, data);
    ASSERT_TRUE(state.RouteResolved);
    EXPECT_EQ(state.RouteCodes, (std::vector<std::string>{"SVD", "MISMA", "TOKSI", "ELPAX", "DKR", "TEB"}));
    EXPECT_EQ(state.RouteAirways, std::vector<std::string>(6, "UN872"));
}

TEST_F(RegionRoute, SampleAircraftFliesTheRouteWithTheReferenceDistances) {
    const std::string key = ReadKey();
    ASSERT_EQ(key.size(), 32u);
    // The user database is encrypted with the installation's key.
    auto user = std::make_unique<TACRDatabase>(nullptr);
    user->SetDatabaseName("REGIONUSER");
    user->SetDatabaseFileName(RegionDir() + "/orvale.adb");
    user->Exclusive = false;
    user->ReadOnly = true;
    user->CryptoParams().CryptoAlgorithm = craRijndael_256;
    user->CryptoParams().CryptoMode = acmCTS;
    user->CryptoParams().SetKeySize(32);
    user->CryptoParams().SetKey(reinterpret_cast<const std::uint8_t*>(key.data()), 32);
    user->Open();
    auto open = [](const std::string& name) {
        auto table = std::make_unique<TACRTable>(nullptr);
        table->SetDatabaseName("REGIONUSER");
        table->SetTableName(name);
        table->Open();
        return table;
    };
    {
        auto aircrafts = open("Aircrafts"), acftdata = open("Acftdata"), envelope = open("AircraftEnvelope"),
             stations = open("AircraftStations");
        ASSERT_TRUE(aircrafts->Locate("Name", vcl::Variant("GENERIC-SEP"), {}));
        TAircraft aircraft;
        ASSERT_TRUE(aircraft.LoadFromDatabase("GENERIC-SEP", *aircrafts, *acftdata, *envelope, *stations))
            << aircraft.Message;
        EXPECT_TRUE(aircraft.PerfTable);
        EXPECT_EQ(aircraft.NrStations, 3);
        EXPECT_EQ(aircraft.Stations[2].Name, "Baggage");
        EXPECT_EQ(aircraft.PerfRows[14].TAS, static_cast<int>(115 * 1.14));

        TRouteState state;
        ResolveRoute(state, Fields("TEB #UN872 SVD"), settings, dialogs, caption, nav, data);
        ASSERT_TRUE(state.RouteResolved);
        TNavLogLayout layout;
        layout.DepartureIndex = state.DepartureIndex;
        layout.DestinationIndex = state.DestinationIndex;
        layout.Alternate1Index = state.Alternate1Index;
        layout.Alternate2Index = state.Alternate2Index;
        layout.RouteResolved = 1;
        layout.AircraftLoaded = 1;
        int rowCount = state.NavLogRowCount;
        ASSERT_TRUE(aircraft.CalculateFlightPlan(layout, state.FlightInput, state.NavLogRows, rowCount,
                                                 state.Navpoints, state.LastRoutePointIndex))
            << aircraft.Message;
        EXPECT_LE(rowCount, state.NavLogRowCount);

        const std::vector<ReferencePoint> reference = ReferenceRoute();
        ASSERT_EQ(reference.size(), 8u);
        std::vector<const TFlightPlanData*> pointRows;
        for (int r = 0; r <= layout.LastTripRow; ++r)
            if (state.NavLogRows[r].Type != NoNavpointType) pointRows.push_back(&state.NavLogRows[r]);
        ASSERT_EQ(pointRows.size(), reference.size());
        for (std::size_t k = 0; k < reference.size(); ++k) {
            SCOPED_TRACE(reference[k].Code);
            EXPECT_EQ(pointRows[k]->Code, reference[k].Code);
            // The destination's leg ends the approach, flown for the approach time at the
            // approach speed (90 kt for this aircraft) on top of the great-circle distance.
            const double approach = k + 1 == reference.size() ? state.FlightInput.AppTime / 60.0 * 90 : 0.0;
            EXPECT_NEAR(pointRows[k]->DistanceSum, reference[k].Cumulative + approach, 1e-3);
            // Leg distances are rounded one by one before they are added up.
            EXPECT_NEAR(pointRows[k]->NMa, reference[k].Cumulative + approach, 0.5 * static_cast<double>(k) + 0.5);
        }
    }
    user->Close();
}

}  // namespace
