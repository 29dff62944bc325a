// The updater's navigation-database exchange on the world's navigation data (the Nav2000 and
// Awy2000 rows make-databases derives from data/, written once by the tool's own writer,
// with 200 of the user's own points among them): the own points copied out into MyNav2000
// of another database, the new file repaired (every table copied, every index rebuilt), and
// the own points written back through the primary index, replacing the rows of the same
// code and country. Each iteration starts from fresh copies of the files, made outside the
// timing. SQLite does the same on the same rows: CREATE TABLE AS SELECT, VACUUM, and
// INSERT OR REPLACE; its figure is the anchor of the ratio (below 1: the engine is faster).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "BenchSupport.h"
#include "Navdata.h"
#include "SampleDatabases.h"
#include "SourceFiles.h"
#include "VODMainBatchMove.h"
#include "VODMainDatabase.h"
#include "VODMainQuery.h"
#include "VODMainTable.h"

namespace {

namespace fs = std::filesystem;

constexpr int kOwnPoints = 200;

// SQLite's time per exchange, measured first, for the engine figure's ratio.

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// The world's rows, with the own points (no type) added.
const Navdata& World() {
    static const Navdata data = [] {
        Tally counts;
        Navdata world = BuildNavdata(ReadSourceData(ORVALE_DATA_DIR, counts), Region(), counts);
        for (int i = 0; i < kOwnPoints; ++i) {
            NavRow own;
            own.Code = "MY" + std::to_string(i);
            own.Country = "SE";
            own.Name = "Own point " + std::to_string(i);
            own.Latitude = "N5930000";
            own.Longitude = "E01800000";
            world.Nav.push_back(own);
        }
        return world;
    }();
    return data;
}

struct Files {
    std::string Dir = TempDirectory("orvale_navexchange_bench");
    std::string World = Dir + "/world-navdata.adb";
    std::string SqliteWorld = Dir + "/world.sqlite";

    Files() {
        Tally counts;
        WriteNavdataDatabase(World, ::World(), counts);
        sqlite3* db = nullptr;
        if (sqlite3_open(SqliteWorld.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
        Exec(db, "CREATE TABLE Nav2000 (Code TEXT, Country TEXT, Name TEXT, Frequency TEXT, Latitude TEXT, "
                 "Longitude TEXT, Variation TEXT, Type TEXT, Elevation TEXT, PRIMARY KEY (Code, Country));"
                 "CREATE INDEX NavName ON Nav2000 (Name); BEGIN");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO Nav2000 VALUES (?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
        for (const NavRow& r : ::World().Nav) {
            const std::string* values[] = {&r.Code, &r.Country, &r.Name, &r.Frequency, &r.Latitude,
                                           &r.Longitude, &r.Variation, &r.Type, &r.Elevation};
            for (int i = 0; i < 9; ++i) sqlite3_bind_text(insert, i + 1, values[i]->c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec(db, "COMMIT");
        sqlite3_close(db);
    }
    ~Files() {
        std::error_code ignored;
        fs::remove_all(Dir, ignored);
    }
    static void Exec(sqlite3* db, const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : "sqlite3_exec";
            sqlite3_free(error);
            throw std::runtime_error(message);
        }
    }
};

Files& Shared() {
    static Files files;
    return files;
}

std::unique_ptr<TACRDatabase> Database(const std::string& Name, const std::string& Path) {
    auto database = std::make_unique<TACRDatabase>(nullptr);
    database->SetDatabaseName(Name);
    database->SetSessionName("Default");
    database->Exclusive = true;
    database->SetDatabaseFileName(Path);
    return database;
}

void BM_EngineExchange(benchmark::State& state) {
    Files& files = Shared();
    const std::string nav = files.Dir + "/navdata.adb", user = files.Dir + "/orvale.adb";
    double ns = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(files.World, nav, fs::copy_options::overwrite_existing);
        fs::remove(user);
        {
            auto create = Database("BENCHUSER", user);
            create->CreateDatabase();
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();

        auto navdata = Database("BENCHNAV", nav);
        auto orvale = Database("BENCHUSER", user);
        navdata->Open();
        orvale->Open();
        TACRQuery own(nullptr);
        own.SetDatabaseName("BENCHNAV");
        own.SQL().Add("SELECT * FROM Nav2000 WHERE Type = '' OR Type IS NULL");
        TACRTable myNav(nullptr);
        myNav.SetDatabaseName("BENCHUSER");
        myNav.SetTableName("MyNav2000");
        TACRBatchMove extract(nullptr);
        extract.SetSource(&own);
        extract.SetDestination(&myNav);
        extract.Mode = batCopy;
        extract.Execute();
        own.Close();
        navdata->Close();
        std::string log;
        if (!navdata->RepairDatabase(log, false)) throw std::runtime_error("repair: " + log);
        navdata->Open();
        TACRTable table(nullptr);
        table.SetDatabaseName("BENCHNAV");
        table.SetTableName("Nav2000");
        table.SetIndexName("Code");
        TACRBatchMove restore(nullptr);
        restore.SetSource(&myNav);
        restore.SetDestination(&table);
        restore.Mode = batAppendUpdate;
        restore.Execute();
        if (restore.GetMovedCount() != kOwnPoints) throw std::runtime_error("own points lost");
        myNav.Close();
        table.Close();
        orvale->Close();
        navdata->Close();
        ns += Since(start);
    }
    if (const double ratio = Anchors().RatioTo("exchange", ns / static_cast<double>(state.iterations())))
        state.counters["ratio_to_sqlite"] = ratio;
}

void BM_SqliteExchange(benchmark::State& state) {
    Files& files = Shared();
    const std::string work = files.Dir + "/work.sqlite";
    double ns = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(files.SqliteWorld, work, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        sqlite3* db = nullptr;
        sqlite3_open(work.c_str(), &db);
        Files::Exec(db, "ATTACH DATABASE ':memory:' AS user;"
                        "CREATE TABLE user.MyNav2000 AS SELECT * FROM Nav2000 WHERE Type = '' OR Type IS NULL;"
                        "VACUUM main;"
                        "INSERT OR REPLACE INTO Nav2000 SELECT * FROM user.MyNav2000;");
        sqlite3_close(db);
        ns += Since(start);
    }
    Anchors().Note("exchange", ns / static_cast<double>(state.iterations()), state.iterations());
}

}  // namespace

BENCHMARK(BM_SqliteExchange)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EngineExchange)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
