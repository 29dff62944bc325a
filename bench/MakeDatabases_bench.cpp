// Loading the world's navigation database: the Nav2000 and Awy2000 rows that make-databases
// derives from data/ (about 143,000 points and 60,000 airway segments), written by the tool's
// own writer through the engine's table components (one transaction per table), beside
// SQLite loading the same rows into tables with the same indexes in one transaction. The rows are derived once, outside the
// timing. Both sides use 4096-byte pages and do not wait for the disk (SQLite: journal_mode
// DELETE, synchronous OFF). The engine figure carries its ratio to SQLite's (below 1 means
// the engine is faster).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Navdata.h"
#include "SampleDatabases.h"
#include "SourceFiles.h"

namespace {


// Built on the first call and kept until the process ends, so both loaders read the same rows
// through one reference. The tally is needed only by the calls that fill it and is dropped
// afterwards.
const Navdata& World() {
    static const Navdata data = [] {
        Tally counts;
        return BuildNavdata(ReadSourceData(ORVALE_DATA_DIR, counts), Region(), counts);
    }();
    return data;
}

std::size_t RowCount() { return World().Nav.size() + World().Awy.size(); }

// The process id keeps two runs at once apart. Within one run a stem gives the same path each
// time, so every iteration loads to the same file name.
std::string TempPath(const char* Stem) {
    return (std::filesystem::temp_directory_path() / (std::string(Stem) + std::to_string(::getpid()))).string();
}

// Sql may hold several statements separated by semicolons. SQLite allocates the error text, so it
// is copied before being freed and then thrown together with the statement.
void Exec(sqlite3* Db, const std::string& Sql) {
    char* error = nullptr;
    if (sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown";
        sqlite3_free(error);
        throw std::runtime_error(message + " in " + Sql);
    }
}

// Index counts from 1. SQLITE_TRANSIENT makes SQLite take its own copy, and an empty string is
// stored as empty text, not as NULL.
void Bind(sqlite3_stmt* Statement, int Index, const std::string& Text) {
    sqlite3_bind_text(Statement, Index, Text.c_str(), static_cast<int>(Text.size()), SQLITE_TRANSIENT);
}

void LoadIntoSqlite(const std::string& Path) {
    // The previous iteration leaves its file behind; with it still there, CREATE TABLE would fail.
    std::filesystem::remove(Path);
    sqlite3* db = nullptr;
    if (sqlite3_open(Path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open " + Path);
    // The page size must be set before the first table is created, since it is fixed once the
    // database has content.
    Exec(db, "PRAGMA page_size=4096; PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF");
    Exec(db, "CREATE TABLE Nav2000 (Code VARCHAR(11), Country VARCHAR(3), Name VARCHAR(25), Frequency VARCHAR(6), "
             "Latitude VARCHAR(9), Longitude VARCHAR(10), Variation VARCHAR(6), Type VARCHAR(4), Elevation VARCHAR(5), "
             "Date DATE, PRIMARY KEY (Code, Country)); CREATE INDEX NavName ON Nav2000 (Name)");
    Exec(db, "CREATE TABLE Awy2000 (Awy CHAR(7), SEQ INTEGER, Country1 CHAR(3), Code1 CHAR(14), Country2 CHAR(3), "
             "Code2 CHAR(14), Min CHAR(6)); CREATE INDEX AwySEQ ON Awy2000 (Awy, SEQ)");
    // The indexes exist before any row does, so each insert maintains them: with AwySEQ and the
    // NOCASE set below, one airway row updates 1 + 7 + 6 = 14 indexes.
    for (const char* field : {"Awy", "Country1", "Code1", "Country2", "Code2", "Min", "SEQ"})
        Exec(db, std::string("CREATE INDEX \"@") + field + "\" ON Awy2000 (" + field + ")");
    for (const char* field : {"Awy", "Country1", "Code1", "Country2", "Code2", "Min"})
        Exec(db, std::string("CREATE INDEX \"@@") + field + "\" ON Awy2000 (" + field + " COLLATE NOCASE)");
    Exec(db, "BEGIN");
    sqlite3_stmt* nav = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Nav2000 VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, NULL)", -1, &nav, nullptr);
    for (const NavRow& r : World().Nav) {
        // Incremented before use, so Code binds to 1 and Elevation to 9; the tenth column, Date,
        // is the literal NULL.
        int i = 0;
        for (const std::string* text :
             {&r.Code, &r.Country, &r.Name, &r.Frequency, &r.Latitude, &r.Longitude, &r.Variation, &r.Type, &r.Elevation})
            Bind(nav, ++i, *text);
        // A second row with the same Code and Country breaks the primary key and ends the load
        // with an exception.
        if (sqlite3_step(nav) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_reset(nav);
    }
    sqlite3_finalize(nav);
    sqlite3_stmt* awy = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Awy2000 VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &awy, nullptr);
    for (const AwyRow& r : World().Awy) {
        Bind(awy, 1, r.Awy);
        sqlite3_bind_int(awy, 2, r.Seq);
        Bind(awy, 3, r.Country1);
        Bind(awy, 4, r.Code1);
        Bind(awy, 5, r.Country2);
        Bind(awy, 6, r.Code2);
        Bind(awy, 7, r.Min);
        if (sqlite3_step(awy) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_reset(awy);
    }
    sqlite3_finalize(awy);
    Exec(db, "COMMIT");
    sqlite3_close(db);
}

template <class Load>
void Run(benchmark::State& State, const char* Stem, Load&& LoadInto, bool IsSqlite) {
    // Derives the rows before the clock starts; otherwise the first benchmark to run would be
    // charged for it.
    World();
    const std::string path = TempPath(Stem);
    double seconds = 0;
    for (auto _ : State) {
        const auto start = std::chrono::steady_clock::now();
        LoadInto(path);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-journal");
    // For example, 0.4 s over 2 iterations of 203,000 rows gives about 985 ns per row.
    const double nsPerRow = seconds * 1e9 / static_cast<double>(State.iterations()) / static_cast<double>(RowCount());
    State.counters["rows"] = static_cast<double>(RowCount());
    State.counters["ns_per_row"] = nsPerRow;
    // The SQLite run notes its figure under "load" and the engine run looks it up there. A ratio
    // of zero adds no counter.
    if (IsSqlite) Anchors().Note("load", nsPerRow, State.iterations());
    else if (const double ratio = Anchors().RatioTo("load", nsPerRow)) State.counters["ratio_to_sqlite"] = ratio;
}

void BM_SQLiteLoadWorldNavdata(benchmark::State& State) { Run(State, "orvale_navload_sqlite_", LoadIntoSqlite, true); }

void BM_EngineLoadWorldNavdata(benchmark::State& State) {
    Run(
        State, "orvale_navload_engine_",
        [](const std::string& Path) {
            Tally counts;
            WriteNavdataDatabase(Path, World(), counts);
        },
        false);
}

}  // namespace

// Benchmarks run in the order registered, so SQLite comes first to have its figure noted before
// the engine asks for the ratio.
BENCHMARK(BM_SQLiteLoadWorldNavdata)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineLoadWorldNavdata)->Iterations(2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
