// Resolving and calculating a 30-point route with two airways on the world's navigation data
// (the Nav2000 and Awy2000 rows make-databases derives from data/, written once into a
// temporary file by the tool's own writer, outside the timing). The route is chosen from the
// data: the two airways with the longest runs of joined segments, 14 segments of each,
// between departure and destination airports near their ends. Three figures:
// - the engine resolving the route (expansion, airway walks, every point looked up);
// - the same plus the flight calculation, which with its writers should stay within 10 ms;
// - SQLite running the same look-ups on the same rows and indexes (its point and airway
//   queries), the anchor of the first figure's ratio (below 1: the engine is faster).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Aircraft.h"
#include "BenchAircraft.h"
#include "BenchSupport.h"
#include "Navdata.h"
#include "RouteResolution.h"
#include "SampleDatabases.h"
#include "SourceFiles.h"
#include "VODMainDatabase.h"
#include "VODMainQuery.h"
#include "VODMainTable.h"

namespace {

const Navdata& World() {
    static const Navdata data = [] {
        Tally counts;
        return BuildNavdata(ReadSourceData(ORVALE_DATA_DIR, counts), Region(), counts);
    }();
    return data;
}

// A run of `Segments` joined segments of one airway whose fixes are all different.
struct AirwayRun {
    std::string Awy;
    std::vector<const AwyRow*> Rows;
};

constexpr int kSegments = 14;

std::vector<AirwayRun> LongRuns() {
    std::map<std::string, std::vector<const AwyRow*>> byAirway;
    for (const AwyRow& r : World().Awy) byAirway[r.Awy].push_back(&r);
    std::vector<AirwayRun> runs;
    for (auto& [awy, rows] : byAirway) {
        std::sort(rows.begin(), rows.end(), [](const AwyRow* a, const AwyRow* b) { return a->Seq < b->Seq; });
        std::vector<const AwyRow*> run;
        for (const AwyRow* r : rows) {
            if (!run.empty() && run.back()->Code2 != r->Code1) run.clear();
            bool repeats = false;
            for (const AwyRow* seen : run) repeats |= seen->Code1 == r->Code2 || seen->Code2 == r->Code2;
            if (repeats || r->Code1 == r->Code2) run.clear();
            run.push_back(r);
            if (static_cast<int>(run.size()) == kSegments) break;
        }
        if (static_cast<int>(run.size()) == kSegments) runs.push_back({awy, run});
        if (runs.size() == 2) break;
    }
    if (runs.size() < 2) throw std::runtime_error("no two airways with long enough runs");
    return runs;
}

// The airport nearest to a fix, at least 5 NM from it.
const NavRow& NearestAirport(const std::string& code, const std::string& country) {
    const NavRow* fix = nullptr;
    for (const NavRow& r : World().Nav)
        if (r.Code == code && r.Country == country) fix = &r;
    if (!fix) throw std::runtime_error("fix " + code + " not in Nav2000");
    const NavRow* best = nullptr;
    double bestDistance = 1e9;
    for (const NavRow& r : World().Nav) {
        if (r.Type != "0") continue;
        // An airway may end on an airport; the flight needs a leg to it.
        const double d = DistanceNm(fix->Lat, fix->Lon, r.Lat, r.Lon);
        if (d > 5 && d < bestDistance) {
            bestDistance = d;
            best = &r;
        }
    }
    return *best;
}

// Answers every question with Yes: the first country offered for an ambiguous code.
class YesDialog : public UserDialog {
public:
    DialogAnswer Ask(const DialogRequest& request) override {
        return request.Buttons == DialogButtons::YesNo ? DialogAnswer::Yes : DialogAnswer::Ok;
    }
};

class NoCaption : public WindowCaption {
public:
    std::string GetCaption() const override { return "Bench"; }
    void SetCaption(const std::string&) override {}
};

struct Setup {
    std::string Dir;
    TRouteFields Fields;
    std::vector<std::pair<std::string, std::string>> Points;  // code, country of every point
    std::vector<std::string> Airways;

    Setup() {
        Dir = (std::filesystem::temp_directory_path() / ("orvale_route_bench_" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(Dir);
        Tally counts;
        WriteNavdataDatabase(Dir + "/navdata.adb", World(), counts);
        WriteCountryDatabase(Dir + "/country.adb", World(), counts);
        const std::vector<AirwayRun> runs = LongRuns();
        const AirwayRun& a = runs[0];
        const AirwayRun& b = runs[1];
        Fields.From = NearestAirport(a.Rows.front()->Code1, a.Rows.front()->Country1).Code;
        Fields.To = NearestAirport(b.Rows.back()->Code2, b.Rows.back()->Country2).Code;
        // Fixes as the airway finder writes them: plain codes, so the walks can match them.
        Fields.Route = a.Rows.front()->Code1 + " #" + a.Awy + " " + a.Rows.back()->Code2 + " " +
                       b.Rows.front()->Code1 + " #" + b.Awy + " " + b.Rows.back()->Code2;
        Fields.FL = "250";
        for (const AirwayRun* run : {&a, &b}) {
            Points.push_back({run->Rows.front()->Code1, run->Rows.front()->Country1});
            for (const AwyRow* r : run->Rows) Points.push_back({r->Code2, r->Country2});
            Airways.push_back(run->Awy);
        }
    }
    ~Setup() {
        std::error_code ignored;
        std::filesystem::remove_all(Dir, ignored);
    }
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}


// The engine's side: the data module's datasets over the two files.
struct EngineRoute {
    std::unique_ptr<TACRDatabase> Nav, Country;
    std::unique_ptr<TACRTable> NavTable, CountryTable;
    std::unique_ptr<TACRQuery> NavQuery, AirwayQuery;
    std::unique_ptr<TRouteQueries> Data;
    TPlannerSettings Settings;
    YesDialog Dialogs;
    NoCaption Caption;

    EngineRoute() {
        Nav = Open("BENCHNAV", TheSetup().Dir + "/navdata.adb");
        Country = Open("BENCHCOUNTRY", TheSetup().Dir + "/country.adb");
        NavTable = Table("BENCHNAV", "Nav2000");
        CountryTable = Table("BENCHCOUNTRY", "CountryCodeName");
        NavQuery = std::make_unique<TACRQuery>(nullptr);
        NavQuery->SetDatabaseName("BENCHNAV");
        AirwayQuery = std::make_unique<TACRQuery>(nullptr);
        AirwayQuery->SetDatabaseName("BENCHNAV");
        Data.reset(new TRouteQueries{*NavQuery, *AirwayQuery, *CountryTable});
        Settings.HoldTime = "30";
        Settings.RR = "5";
        Settings.AppHeight = "1500";
        Settings.AppTime = "10";
    }
    ~EngineRoute() {
        Data.reset();
        AirwayQuery.reset();
        NavQuery.reset();
        CountryTable.reset();
        NavTable.reset();
        Country->Close();
        Nav->Close();
    }
    static std::unique_ptr<TACRDatabase> Open(const std::string& name, const std::string& path) {
        auto db = std::make_unique<TACRDatabase>(nullptr);
        db->SetDatabaseName(name);
        db->SetDatabaseFileName(path);
        db->Exclusive = false;
        db->ReadOnly = true;
        db->Open();
        return db;
    }
    static std::unique_ptr<TACRTable> Table(const std::string& database, const std::string& name) {
        auto table = std::make_unique<TACRTable>(nullptr);
        table->SetDatabaseName(database);
        table->SetTableName(name);
        table->Open();
        return table;
    }
    void Resolve(TRouteState& state) {
        ResolveRoute(state, TheSetup().Fields, Settings, Dialogs, Caption, *NavTable, *Data);
        if (!state.RouteResolved || state.RouteCodes.size() != 30) throw std::runtime_error("route not resolved");
    }
};

TAircraft BenchAircraft() {
    TAircraft a = BenchJet();
    a.AutoFL = 1;
    a.Validate();
    a.PrepareClimbDescentTables();
    return a;
}

void BM_EngineResolveRoute(benchmark::State& state) {
    EngineRoute engine;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        TRouteState route;
        engine.Resolve(route);
        benchmark::DoNotOptimize(route.Navpoints.data());
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                      static_cast<double>(state.iterations());
    if (const double ratio = Anchors().RatioTo("resolve", ns)) state.counters["ratio_to_sqlite"] = ratio;
}

void BM_EngineResolveAndCalculateRoute(benchmark::State& state) {
    EngineRoute engine;
    TAircraft aircraft = BenchAircraft();
    int failures = 0;
    for (auto _ : state) {
        TRouteState route;
        engine.Resolve(route);
        TNavLogLayout layout;
        layout.DepartureIndex = route.DepartureIndex;
        layout.DestinationIndex = route.DestinationIndex;
        layout.Alternate1Index = route.Alternate1Index;
        layout.Alternate2Index = route.Alternate2Index;
        layout.RouteResolved = layout.AircraftLoaded = 1;
        int rowCount = 0;
        TAircraft flight = aircraft;
        if (!flight.CalculateFlightPlan(layout, route.FlightInput, route.NavLogRows, rowCount, route.Navpoints,
                                        route.LastRoutePointIndex) && ++failures == 1)
            state.SetLabel(flight.Message + " " + TheSetup().Fields.From + " " + TheSetup().Fields.Route + " " + TheSetup().Fields.To);
    }
    state.counters["failed_calculations"] = failures;
}

// SQLite: the look-ups of one resolution on the same rows with the same keys: per route
// point its query in the current country and the full row by code and country, per airway
// its segments in SEQ order, and the departure's and destination's rows.
void BM_SQLiteRouteLookups(benchmark::State& state) {
    const Setup& setup = TheSetup();
    const std::string path = setup.Dir + "/sqlite.db";
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open " + path);
    auto exec = [db](const char* sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    };
    exec("PRAGMA page_size=4096; PRAGMA synchronous=OFF; DROP TABLE IF EXISTS Nav2000; DROP TABLE IF EXISTS Awy2000;"
         "CREATE TABLE Nav2000 (Code VARCHAR(11), Country VARCHAR(3), Name VARCHAR(25), Frequency VARCHAR(6),"
         " Latitude VARCHAR(9), Longitude VARCHAR(10), Variation VARCHAR(6), Type VARCHAR(4), Elevation VARCHAR(5),"
         " PRIMARY KEY (Code, Country));"
         "CREATE TABLE Awy2000 (Awy CHAR(7), SEQ INTEGER, Country1 CHAR(3), Code1 CHAR(14), Country2 CHAR(3),"
         " Code2 CHAR(14), Min CHAR(6)); CREATE INDEX AwySEQ ON Awy2000 (Awy, SEQ); BEGIN");
    auto prepare = [db](const char* sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
        return s;
    };
    auto bind = [](sqlite3_stmt* s, int i, const std::string& t) {
        sqlite3_bind_text(s, i, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    };
    sqlite3_stmt* insertNav = prepare("INSERT OR IGNORE INTO Nav2000 VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const NavRow& r : World().Nav) {
        int i = 0;
        for (const std::string* t : {&r.Code, &r.Country, &r.Name, &r.Frequency, &r.Latitude, &r.Longitude,
                                     &r.Variation, &r.Type, &r.Elevation})
            bind(insertNav, ++i, *t);
        sqlite3_step(insertNav);
        sqlite3_reset(insertNav);
    }
    sqlite3_finalize(insertNav);
    sqlite3_stmt* insertAwy = prepare("INSERT INTO Awy2000 VALUES (?, ?, ?, ?, ?, ?, ?)");
    for (const AwyRow& r : World().Awy) {
        bind(insertAwy, 1, r.Awy);
        sqlite3_bind_int(insertAwy, 2, r.Seq);
        bind(insertAwy, 3, r.Country1);
        bind(insertAwy, 4, r.Code1);
        bind(insertAwy, 5, r.Country2);
        bind(insertAwy, 6, r.Code2);
        bind(insertAwy, 7, r.Min);
        sqlite3_step(insertAwy);
        sqlite3_reset(insertAwy);
    }
    sqlite3_finalize(insertAwy);
    exec("COMMIT");

    sqlite3_stmt* inCountry = prepare("SELECT Code, Country FROM Nav2000 WHERE Code = ? AND Country = ?");
    sqlite3_stmt* row = prepare("SELECT * FROM Nav2000 WHERE Code = ? AND Country = ?");
    sqlite3_stmt* airway = prepare("SELECT Awy, SEQ, Code1, Country1, Code2, Country2 FROM Awy2000 WHERE Awy = ? ORDER BY SEQ");
    sqlite3_stmt* airport = prepare("SELECT * FROM Nav2000 WHERE Code = ? ORDER BY Country");
    auto run = [](sqlite3_stmt* s) {
        int rows = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < sqlite3_column_count(s); ++c) benchmark::DoNotOptimize(sqlite3_column_text(s, c));
        }
        sqlite3_reset(s);
        return rows;
    };
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const std::string& code : {setup.Fields.From, setup.Fields.To}) {
            bind(airport, 1, code);
            run(airport);
        }
        for (const std::string& name : setup.Airways) {
            bind(airway, 1, name);
            run(airway);
        }
        for (const auto& [code, country] : setup.Points) {
            bind(inCountry, 1, code);
            bind(inCountry, 2, country);
            run(inCountry);
            bind(row, 1, code);
            bind(row, 2, country);
            run(row);
        }
    }
    Anchors().Note("resolve",
                   std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                       static_cast<double>(state.iterations()),
                   state.iterations());
    for (sqlite3_stmt* s : {inCountry, row, airway, airport}) sqlite3_finalize(s);
    sqlite3_close(db);
}

}  // namespace

BENCHMARK(BM_SQLiteRouteLookups)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineResolveRoute)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineResolveAndCalculateRoute)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
