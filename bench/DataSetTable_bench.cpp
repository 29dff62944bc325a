// The table component as the planner uses it on a navigation table, beside SQLite doing the
// same work in the same run: open a table of 100,000 rows on its "Code" index and walk it to
// the end with Next, reading the code of every record; and 10,000 key searches (FindKey on
// the code, then reading the name). SQLite walks "ORDER BY code" over its index and searches
// through one prepared statement, reset between calls. Both sides use 4096-byte pages (SQLite
// with a cache of 200 pages), the same rows inserted in the same shuffled order, and the same
// keys searched in the same order. Each engine figure carries its ratio to SQLite's (below 1
// means the engine is faster).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "VODLocalEngine.h"
#include "VODMainDatabase.h"
#include "VODMainTable.h"

namespace {

// Times two table workloads on the engine and on SQLite, each side working in its own temporary
// folder filled with identical rows. A benchmark function builds its world before the loop, adds
// up its own clock readings around the work, and hands the nanoseconds per row or per search to
// Report. Report files SQLite's figure under the workload number and looks it up again for the
// engine, so the SQLite half of each pair has to run first. Both worlds draw on CodeOf, NameOf and
// Shuffled, so changing one of these changes both sides alike.
constexpr std::int32_t kRows = 100000;
constexpr std::int32_t kSearches = 10000;
// The numeric value is the key under which the two sides of a pair meet in Report, so both
// benchmarks of a pair must pass the same one.
enum TWork { wkOpenAndWalk = 0, wkFindKey = 1 };

// Zero padding makes text order equal number order: 42 gives "P000042" and 100000 gives "P100000".
// The width holds up to 999999; the seven characters fit both the buffer and the 12-character
// column.
std::string CodeOf(std::int32_t Key) {
    char text[16];
    std::snprintf(text, sizeof text, "P%06d", Key);
    return text;
}
// Multiplying modulo a prime scatters the names while keeping them distinct: key 1 gives 7919, key
// 127 gives 1005713 - 1000003 = 5710. At 100,000 rows the product reaches 791,900,000; above key
// 271,181 it would overflow 32 bits.
std::string NameOf(std::int32_t Key) { return "POINT " + std::to_string(Key * 7919 % 1000003); }

// A permutation of 1 to Count, with no key missing or repeated. The generator is seeded afresh on
// each call, so equal arguments give both sides the same order.
std::vector<std::int32_t> Shuffled(std::int32_t Count, unsigned Seed) {
    std::vector<std::int32_t> v(static_cast<std::size_t>(Count));
    std::iota(v.begin(), v.end(), 1);
    std::shuffle(v.begin(), v.end(), std::mt19937(Seed));
    return v;
}

double Seconds(std::chrono::steady_clock::time_point Start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

void Report(benchmark::State& State, TWork Work, double Ns, bool IsSqlite, const char* Unit) {
    State.counters[Unit] = Ns;
    const std::string workload = std::to_string(static_cast<int>(Work));
    // The engine branch declares the ratio inside its condition, so a ratio of zero leaves the
    // counter out instead of showing a meaningless 0.
    if (IsSqlite)
        Anchors().Note(workload, Ns, State.iterations());
    else if (const double ratio = Anchors().RatioTo(workload, Ns))
        State.counters["ratio_to_sqlite"] = ratio;
}

// The engine's side: a disk database "BENCHNAV" with table "Points" (Code varchar 12 under the
// unique index "Code", Name varchar 30, Lat double), filled through a local cursor in one
// transaction; the table component opens it through the database component.
struct EngineWorld {
    EngineWorld() : folder(TempDirectory("orvale_dstable_")), database(nullptr) {
        database.SetDatabaseName("BENCHNAV");
        database.SetDatabaseFileName(folder + "/bench.adb");
        database.Options().SetPageSize(4096);
        database.CreateDatabase();
        database.Open();
        TACRLocalCursor cursor;
        cursor.Session = database.GetHandle();
        cursor.TableName = "Points";
        TACRFieldDefs fields;
        TACRIndexDefs indexes;
        TACRConstraintDefs constraints;
        fields.AddCreated()->Name = "Code";
        fields.GetDef(0)->SetFieldDefDataType(aftString, 12);
        fields.AddCreated()->Name = "Name";
        fields.GetDef(1)->SetFieldDefDataType(aftString, 30);
        fields.AddCreated()->Name = "Lat";
        fields.GetDef(2)->SetFieldDefDataType(aftDouble, 0);
        TACRIndexDef* index = indexes.AddCreated();
        index->Name = "Code";
        index->Unique = true;
        index->SetColumnCount(1);
        index->GetIndexColumn(0).FieldName = "Code";
        cursor.CreateTable(fields, indexes, constraints);
        cursor.CloseTable();

        // One transaction spans the whole fill, so the 100,000 posts are committed together. The
        // table was closed after its creation and is reopened here with the same definitions.
        database.StartTransaction();
        cursor.OpenTableByFieldDefs(fields, indexes, constraints);
        std::uint8_t* buffer = cursor.AllocateRecordBuffer();
        // The cursor works on whatever buffer this pointer names. The loop reuses one buffer for
        // all rows, which is why InternalInitRecord has to prepare it again before each row's
        // values go in.
        cursor.CurrentRecordBuffer = buffer;
        for (std::int32_t key : Shuffled(kRows, 5)) {
            cursor.InternalInitRecord(buffer, true);
            TACRVariant value;
            value.SetDataAsString(CodeOf(key));
            // The second argument is the field's position in the order of the AddCreated calls
            // above: 0 Code, 1 Name, 2 Lat. Reordering the definitions means renumbering these
            // calls.
            cursor.SetFieldValue(value, 0, true, nullptr);
            value.SetDataAsString(NameOf(key));
            cursor.SetFieldValue(value, 1, true, nullptr);
            value.SetDataAsDouble(key * 0.001);
            cursor.SetFieldValue(value, 2, true, nullptr);
            cursor.InternalInsert();
            cursor.InternalPost(true);
            // A failed post is reported through PostResult, with zero for success; without this
            // test a short table would only show up later, as a wrong count or a missing key.
            if (cursor.PostResult != 0) throw std::runtime_error(cursor.PostMessage);
        }
        // Detached first, so that the cursor holds no pointer to the freed buffer while it closes.
        cursor.CurrentRecordBuffer = nullptr;
        cursor.FreeRecordBuffer(buffer);
        cursor.CloseTable();
        database.Commit();
    }
    ~EngineWorld() {
        database.Close();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // A closed table component on "Points" with index "Code".
    std::unique_ptr<TACRTable> NewTable() {
        // Created without an owner component, so the unique_ptr alone deletes it. It finds its
        // database by the name set in the EngineWorld constructor, and the two strings must match.
        auto table = std::make_unique<TACRTable>(nullptr);
        table->SetDatabaseName("BENCHNAV");
        table->SetTableName("Points");
        table->SetIndexName("Code");
        return table;
    }
    std::string folder;
    TACRDatabase database;
};

// SQLite's side: the same rows, with an index on code.
struct SqliteWorld {
    SqliteWorld() : folder(TempDirectory("orvale_dstable_sqlite_")) {
        const std::string path = folder + "/bench.db";
        sqlite3_open(path.c_str(), &db);
        // The page size has to come before CREATE TABLE, because SQLite fixes it when the first
        // page of a new file is written.
        sqlite3_exec(db,
                     "PRAGMA page_size=4096; PRAGMA cache_size=200; PRAGMA journal_mode=DELETE; "
                     "PRAGMA synchronous=OFF; "
                     "CREATE TABLE points(code VARCHAR(12), name VARCHAR(30), lat REAL); "
                     "CREATE UNIQUE INDEX code ON points(code)",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO points VALUES(?, ?, ?)", -1, &insert, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (std::int32_t key : Shuffled(kRows, 5)) {
            const std::string code = CodeOf(key);
            const std::string name = NameOf(key);
            sqlite3_bind_text(insert, 1, code.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 3, key * 0.001);
            if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
            // A stepped statement refuses new bindings until it is reset.
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_finalize(insert);
    }
    ~SqliteWorld() {
        sqlite3_close(db);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string folder;
    sqlite3* db = nullptr;
};

void BM_SQLiteOpenAndWalk(benchmark::State& State) {
    SqliteWorld world;
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : State) {
        const auto start = std::chrono::steady_clock::now();
        sqlite3_stmt* select = nullptr;
        // Preparing and finalizing lie inside the timed span, as the counterpart of the table's
        // Open and Close in BM_TableOpenAndWalk.
        sqlite3_prepare_v2(world.db, "SELECT code, name, lat FROM points ORDER BY code", -1, &select, nullptr);
        std::int32_t rows = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(select, 0));
            ++rows;
        }
        sqlite3_finalize(select);
        total += Seconds(start);
        ++runs;
        // The figure is divided by kRows whatever was read, so a walk that stopped early would
        // look fast; this check marks it as an error.
        if (rows != kRows) State.SkipWithError("wrong row count");
    }
    // Total time over total rows: three runs taking 0.3 s together cover 300,000 rows, which gives
    // 1000 ns per row.
    Report(State, wkOpenAndWalk, total * 1e9 / static_cast<double>(runs * kRows), true, "ns_per_row");
}

void BM_TableOpenAndWalk(benchmark::State& State) {
    EngineWorld world;
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : State) {
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<TACRTable> table = world.NewTable();
        table->Open();
        // Looked up once per opening; the same field object then yields the value of whichever
        // record the table stands on.
        vcl::TField* code = table->FieldByName("Code");
        std::int32_t rows = 0;
        for (; !table->Eof(); table->Next()) {
            benchmark::DoNotOptimize(code->AsString());
            ++rows;
        }
        table->Close();
        total += Seconds(start);
        ++runs;
        if (rows != kRows) State.SkipWithError("wrong row count");
    }
    Report(State, wkOpenAndWalk, total * 1e9 / static_cast<double>(runs * kRows), false, "ns_per_row");
}

void BM_SQLiteFindKey(benchmark::State& State) {
    SqliteWorld world;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(world.db, "SELECT code, name, lat FROM points WHERE code = ?", -1, &select, nullptr);
    // A seed other than the fill's 5, so the searches do not follow insertion order. The first
    // 10,000 entries of the permutation are distinct and all present in the table.
    const auto keys = Shuffled(kRows, 11);
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : State) {
        const auto start = std::chrono::steady_clock::now();
        for (std::int32_t i = 0; i < kSearches; ++i) {
            const std::string code = CodeOf(keys[static_cast<std::size_t>(i)]);
            sqlite3_bind_text(select, 1, code.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(select) != SQLITE_ROW) State.SkipWithError("key not found");
            benchmark::DoNotOptimize(sqlite3_column_text(select, 1));
            sqlite3_reset(select);
        }
        total += Seconds(start);
        ++runs;
    }
    Report(State, wkFindKey, total * 1e9 / static_cast<double>(runs * kSearches), true, "ns_per_search");
    sqlite3_finalize(select);
}

void BM_TableFindKey(benchmark::State& State) {
    EngineWorld world;
    // Declared after the world and therefore destroyed before it, while the database component
    // still exists.
    std::unique_ptr<TACRTable> table = world.NewTable();
    table->Open();
    vcl::TField* name = table->FieldByName("Name");
    const auto keys = Shuffled(kRows, 11);
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : State) {
        const auto start = std::chrono::steady_clock::now();
        for (std::int32_t i = 0; i < kSearches; ++i) {
            // The list holds one value per key column, here just the code. A hit moves the table
            // to the record, which is what makes the name read below belong to the key searched.
            if (!table->FindKey({vcl::Variant(CodeOf(keys[static_cast<std::size_t>(i)]))}))
                State.SkipWithError("key not found");
            benchmark::DoNotOptimize(name->AsString());
        }
        total += Seconds(start);
        ++runs;
    }
    Report(State, wkFindKey, total * 1e9 / static_cast<double>(runs * kSearches), false, "ns_per_search");
    table->Close();
}

// Benchmarks run in the order they are registered, so each SQLite line must stay ahead of its
// engine line for the anchor to be there.
BENCHMARK(BM_SQLiteOpenAndWalk)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableOpenAndWalk)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLiteFindKey)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableFindKey)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
