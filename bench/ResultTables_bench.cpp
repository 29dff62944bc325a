// Writing the twelve result tables after a calculation of a 30-point route, beside the
// calculation itself: together they are the Calculate command's work after the route is
// resolved, which should stay within 10 ms. The user database is the data tool's own,
// written into a temporary folder outside the timing; the weather comes from a client that
// answers every report at once, so the figure is the writers' and the engine's, not the
// network's. Two figures: the calculation of the route, and all twelve writers (navigation
// log, main and extra alternates, fuel, weights, miscellaneous, the two selected-aircraft
// tables, ATS, wind components, weather and extra-alternate weather).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Aircraft.h"
#include "BalanceFigures.h"
#include "BenchAircraft.h"
#include "FakeMainWindow.h"
#include "HttpClient.h"
#include "ResultWriters.h"
#include "SampleDatabases.h"
#include "Services.h"
#include "VODMainDatabase.h"
#include "VODMainTable.h"
#include "Weather.h"

namespace {

// Builds a synthetic flight once, then times its calculation and the storing of its results
// separately. BenchRoute and BenchAircraft supply the input, and Calculate turns them into log
// rows and copies the row indexes back into the route state. For the writers, UserDatabase
// provides encrypted tables behind a fake window, and that window's route, aircraft pointer and
// HTTP clients are the state the writers share. The route must be calculated before the writers
// run, and a saved copy of it is put back in each iteration so that every pass starts from the
// same rows.
constexpr int kRoutePoints = 30;

// Validate and PrepareClimbDescentTables run here, after the stations and envelope are set, so
// neither benchmark pays for them. The 2 stations and 4 envelope points are the same counts that
// Balance reports; change both together.
TAircraft BenchAircraft() {
    TAircraft a = BenchJet();
    a.NrStations = 2;
    a.Stations[0] = {3.0, 200, 160, "Crew"};
    a.Stations[1] = {5.5, 400, 300, "Cabin"};
    a.NrEnvelopePoints = 4;
    a.Envelope = {{{5100, 7.2}, {8600, 7.4}, {8600, 8.1}, {5100, 8.1}}};
    a.Validate();
    a.PrepareClimbDescentTables();
    return a;
}

Navpoint Point(const std::string& code, double lat, double lon, std::int32_t type, const std::string& airway = "") {
    Navpoint p(lat, lon, -3, 100, code + " NAME", code);
    p.SetType(type);
    p.SetAirway(airway);
    return p;
}

// Departure, 30 points on one airway northward, destination, two alternates, a spare.
TRouteState BenchRoute() {
    TRouteState s;
    s.Navpoints.push_back(Point("DEPT", 48.0, 11.0, NavpointAirport));
    for (int i = 0; i < kRoutePoints; ++i)
        s.Navpoints.push_back(Point("P" + std::to_string(i), 48.3 + 0.3 * i, 11.0 + 0.05 * i,
                                    i % 3 == 0 ? NavpointVor : NavpointIntersection, "UN872"));
    s.Navpoints.push_back(Point("DEST", 57.6, 12.6, NavpointAirport));
    s.Navpoints.push_back(Point("ALTA", 57.0, 13.2, NavpointAirport));
    s.Navpoints.push_back(Point("ALTB", 58.1, 11.9, NavpointAirport));
    s.Navpoints.push_back(Navpoint());
    // This index counts route points from zero, so it is 29 although P29 sits at Navpoints[30]
    // behind the departure. The indexes below are positions in Navpoints itself: destination 31,
    // alternates 32 and 33, with the spare at 34.
    s.LastRoutePointIndex = kRoutePoints - 1;
    s.DestinationIndex = kRoutePoints + 1;
    s.Alternate1Index = kRoutePoints + 2;
    s.Alternate2Index = kRoutePoints + 3;
    // Five slots with two filled, matching the count below and the window's XAlt1 to XAlt5 fields,
    // of which the last three are empty.
    s.ExtraAlternates = {Point("XALA", 56.8, 12.0, NavpointAirport), Point("XALB", 57.9, 14.0, NavpointAirport),
                         Navpoint(), Navpoint(), Navpoint()};
    s.ExtraAlternateCount = 2;
    // The rows are allocated at full capacity for 30 points, and the count starts as that
    // capacity. Calculate later replaces the count with the number of rows it really used.
    s.NavLogRows.resize(static_cast<std::size_t>(NavLogRowCapacity(kRoutePoints)));
    s.NavLogRowCount = static_cast<std::int32_t>(s.NavLogRows.size());
    TFlightInput& in = s.FlightInput;
    in.FL = 250;
    in.AppFL = 30;
    in.FL1 = in.FL2 = 100;
    in.AppFL1 = in.AppFL2 = 30;
    in.AppHeight = 1500;
    in.DefaultAppTime = 10;
    in.HoldTime = 30;
    in.RouteReserve = 5;
    s.RouteResolved = true;
    return s;
}

// Calculates the route's log into `s` as the Calculate command does.
void Calculate(TRouteState& s, TAircraft& aircraft) {
    // The layout carries data both ways: the point indexes and flags go in, and the last row of
    // the trip and of each alternate is read back after the call. A failed calculation throws, so
    // no figure is reported for a route that was not computed.
    TNavLogLayout layout;
    layout.DestinationIndex = s.DestinationIndex;
    layout.Alternate1Index = s.Alternate1Index;
    layout.Alternate2Index = s.Alternate2Index;
    layout.RouteResolved = layout.AircraftLoaded = 1;
    layout.Alternate1Given = layout.Alternate2Given = 1;
    int rowCount = 0;
    if (!aircraft.CalculateFlightPlan(layout, s.FlightInput, s.NavLogRows, rowCount, s.Navpoints, s.LastRoutePointIndex))
        throw std::runtime_error("bench route not calculated: " + aircraft.Message);
    s.NavLogRowCount = rowCount;
    s.LastTripRow = layout.LastTripRow;
    s.LastAlt1Row = layout.LastAlt1Row;
    s.LastAlt2Row = layout.LastAlt2Row;
}

// Every report current and found, at once.
class InstantWeather : public HttpClient {
public:
    // The URL and options do not affect the answer, so all stations and all three clients get the
    // same body.
    HttpResult Get(const std::string& url, const HttpOptions&) override {
        HttpResult result;
        result.Status = 200;
        result.Body = "2026/12/17 11:50\nXXXX 171150Z 24010KT 9999 FEW030 02/M01 Q1013\r\nNOSIG=\n";
        benchmark::DoNotOptimize(url.data());
        return result;
    }
};

// The time is fixed at noon, since 0.5 of a TDateTime is half a day. That is ten minutes after the
// 11:50 stamp in InstantWeather's report, so its age does not depend on when the benchmark runs.
// Local time equals UTC, which leaves out any zone offset.
class Clock : public ui::IClockService {
public:
    vcl::TDateTime NowLocal() override { return NowUtc(); }
    vcl::TDateTime NowUtc() override { return vcl::EncodeDate(2026, 12, 17) + 0.5; }
};

// Answers at once, so a question from a writer cannot hold up the timed loop.
class OkMessages : public ui::IMessageService {
public:
    ui::MessageAnswer Ask(const ui::MessageRequest&) override { return ui::MessageAnswer::Ok; }
};

struct Balance : IBalanceFigures {
    std::string ZFWCGCaption() const override { return "7.30"; }
    std::string TOWCGCaption() const override { return "7.41"; }
    double LDWCGValue() const override { return 7.38; }
    int LoadListRowCount() const override { return 2; }
    int EnvelopePointCount() const override { return 4; }
};

// The user database in a folder of its own, with its table components in a fake window.
struct UserDatabase {
    std::string Dir;
    std::unique_ptr<TACRDatabase> Database;
    std::vector<std::unique_ptr<TACRTable>> Tables;
    fake::TMainWindow Window;

    UserDatabase() {
        // The process id in the name keeps two simultaneous runs out of each other's folder, which
        // the destructor deletes.
        Dir = (std::filesystem::temp_directory_path() / ("orvale_results_bench_" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(Dir);
        DatabaseKey key{};
        for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
        Tally counts;
        WriteOrvaleDatabase(Dir + "/orvale.adb", key, "English", counts);
        Database = std::make_unique<TACRDatabase>(nullptr);
        Database->SetDatabaseName("BENCHORVALE");
        Database->SetDatabaseFileName(Dir + "/orvale.adb");
        // The cipher settings and key are applied before Open, and the key is the same array that
        // was handed to WriteOrvaleDatabase above.
        Database->CryptoParams().CryptoAlgorithm = craRijndael_256;
        Database->CryptoParams().CryptoMode = acmCTS;
        Database->CryptoParams().SetKeySize(32);
        Database->CryptoParams().SetKey(key.data(), 32);
        Database->Open();
        // Each pair is the name the window looks a component up by, then the table's name in the
        // database; they differ for the two selected-aircraft tables, Ats and Aircrafts. There are
        // twelve result tables plus the aircraft table, which is the one opened here.
        const std::pair<const char*, const char*> components[] = {
            {"FlightPlan", "FlightPlan"}, {"Fuel", "Fuel"}, {"XtraAlt", "XtraAlt"}, {"Weights", "Weights"},
            {"MainAlt", "MainAlt"}, {"WindCorr", "WindCorr"}, {"Miscellaneous", "Miscellaneous"},
            {"SelAcftStations", "SelAircraftStations"}, {"SelAcftEnvelope", "SelAircraftEnvelope"},
            {"AtsTable", "Ats"}, {"Weather", "Weather"}, {"WeatherXAlt", "WeatherXAlt"}, {"Aircraft", "Aircrafts"}};
        for (const auto& [component, name] : components) {
            auto table = std::make_unique<TACRTable>(nullptr);
            table->SetDatabaseName("BENCHORVALE");
            table->SetTableName(name);
            // The window keeps a plain pointer while Tables owns the component. It has to be taken
            // before the move below, which leaves the local pointer null; the component itself
            // stays at the same address.
            Window.Tables[component] = table.get();
            Tables.push_back(std::move(table));
        }
        Window.Tables["Aircraft"]->Open();
        // These texts repeat BenchRoute's data by hand: the same airport codes, level 250, and P0
        // to P29 on UN872. Changing kRoutePoints or the codes there means changing them here too.
        Window.Fields = {{"From", "DEPT"}, {"To", "DEST"}, {"Route", "P0 #UN872 P29"}, {"Alt1", "ALTA"},
                         {"Alt2", "ALTB"}, {"XAlt1", "XALA"}, {"XAlt2", "XALB"}, {"XAlt3", ""}, {"XAlt4", ""},
                         {"XAlt5", ""}, {"FL", "250"}, {"WD", "0"}, {"WV", "0"}, {"Fuel", ""}, {"Load", ""},
                         {"VolumeUnit", ""}, {"PlanName", "Bench"}, {"UseWindText", "Use Multiple Winds"}};
        Window.Flags = {{"UseWind", false}};
        Window.SettingTexts = {{"AppTime", "10"}, {"Wind1", "10"}, {"Wind2", "20"}, {"Wind3", "30"}};
        Window.SettingChecks = {{"DCT", true}, {"DCT1", false}};
        Window.SettingNumbers = {{"JetA1Density", 0.80}, {"AvgasDensity", 0.71}};
    }
    ~UserDatabase() {
        // The tables go before their database is closed, and the folder goes last, once the file
        // is no longer open. The error code version of remove_all keeps a failed deletion from
        // throwing out of the destructor.
        Tables.clear();
        Database->Close();
        std::error_code ignored;
        std::filesystem::remove_all(Dir, ignored);
    }
};

void BM_CalculateRoute(benchmark::State& state) {
    const TAircraft aircraft = BenchAircraft();
    for (auto _ : state) {
        // Calculate changes the route and takes the aircraft by non-const reference, so each
        // iteration gets a fresh route and a copy of the prepared aircraft. Building both is part
        // of the measured time.
        TRouteState route = BenchRoute();
        TAircraft flight = aircraft;
        Calculate(route, flight);
        benchmark::DoNotOptimize(route.NavLogRows.data());
    }
}

void BM_WriteAllResultTables(benchmark::State& state) {
    UserDatabase user;
    InstantWeather metar, shortTaf, taf;
    Clock clock;
    OkMessages messages;
    ui::TServices services;
    services.Clock = &clock;
    services.Messages = &messages;
    // The clock, messages and services are declared before the scope, so they are destroyed after
    // it and its pointers stay valid throughout.
    ui::TServicesScope scope(services);
    user.Window.HttpClients = {{"NMHTTP1", &metar}, {"NMHTTP2", &shortTaf}, {"NMHTTP3", &taf}};
    Balance balance;
    TAircraft aircraft = BenchAircraft();
    // The window points at the same aircraft that Calculate uses below, so the writers see it as
    // the calculation left it.
    user.Window.Aircraft = &aircraft;
    // The extra alternates borrow the rows before the calculation, as in the command.
    user.Window.Route = BenchRoute();
    WriteXtraAltTable(user.Window);
    // The command sets the levels again before its calculation.
    user.Window.Route.FlightInput = BenchRoute().FlightInput;
    Calculate(user.Window.Route, aircraft);
    // A snapshot of the calculated route, taken once so that no iteration has to calculate again.
    const TRouteState calculated = user.Window.Route;
    for (auto _ : state) {
        state.PauseTiming();
        user.Window.Route = calculated;
        state.ResumeTiming();
        WriteXtraAltTable(user.Window);
        // The extra-alternate writer has used the log rows for its own work, so the calculated
        // ones are put back before the writers that store them. This copy is inside the timing,
        // unlike the one at the top of the loop.
        user.Window.Route = calculated;
        WriteFlightPlanTable(user.Window);
        WriteMainAltTable(user.Window);
        WriteFuelTable(user.Window);
        WriteWeightsTable(user.Window, balance);
        WriteMiscellaneousTable(user.Window);
        // This call and WriteWeatherTables fill two tables each, so the ten calls in the loop
        // cover twelve tables.
        WriteSelAcftTables(user.Window, balance);
        WriteAtsTable(user.Window);
        WriteWindCorrTable(user.Window);
        WriteWeatherTables(user.Window, "http://weather.invalid");
    }
    // LastTripRow is a zero-based index, so adding 1 gives the number of rows up to the end of the
    // trip; rows for the alternates after it are not counted.
    state.counters["log_rows"] = calculated.LastTripRow + 1;
}

}  // namespace

BENCHMARK(BM_CalculateRoute)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteAllResultTables)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
