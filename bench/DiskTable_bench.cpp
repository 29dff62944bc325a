// The disk table object on its write and read paths, beside SQLite doing the same work in
// the same run: 100,000 rows (integer key, integer, varchar(20), double) inserted in one
// transaction and as single statements, point reads by key, and one full walk in key order.
// Both sides use 4096-byte pages and a cache of 200 pages, keep a rollback journal and do
// not wait for the disk (SQLite: journal_mode DELETE, synchronous OFF; the engine applies
// each statement's or transaction's change set and never syncs). The engine is driven
// through its table object as a cursor would drive it (insert, the primary index's key
// search, the record read); reads run under one table read lock, as a scan holds it. Each
// engine figure carries its ratio to SQLite's (below 1 means the engine is faster).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "RefusingFakes.h"
#include "VODDiskEngineTable.h"
#include "VODRecordBuffer.h"

namespace {

// Measures a disk table's inserts, key lookups and ordered walk against SQLite's. EngineWorld and
// SqliteWorld offer the same constructor and InsertAll, which lets the template BM_Insert time
// either one, while the read benchmarks fill a world first and time only the reading. The engine's
// table is called directly with a minimal session and cursor, so the caller must do what a full
// cursor would: set the transaction flag, apply the changes and hold the read lock. Results meet
// in Report under the TWork number, with SQLite's run first.
constexpr std::int32_t kRows = 100000;
// Used as the lookup key in Report; the SQLite and the engine benchmark of a workload must pass
// the same value.
enum TWork { wkInsertTransaction = 0, wkInsertSingle = 1, wkPointRead = 2, wkOrderedWalk = 3 };

// Returns each key from 1 to Count once, in an order that depends only on the arguments. Seed 5
// orders the inserts and seed 11 the point reads, so reads do not retrace the insertion order.
std::vector<std::int32_t> Shuffled(std::int32_t Count, unsigned Seed) {
    std::vector<std::int32_t> v(static_cast<std::size_t>(Count));
    std::iota(v.begin(), v.end(), 1);
    std::shuffle(v.begin(), v.end(), std::mt19937(Seed));
    return v;
}
// The modulus is prime, so different keys keep different names: 127 gives 1005713 - 1000003, that
// is "FLIGHT-5710". The product stays within 32 bits up to key 271,181.
std::string NameOf(std::int32_t Key) { return "FLIGHT-" + std::to_string(Key * 7919 % 1000003); }

// mkstemp overwrites the six X's in place, which is why the pattern is copied into a writable,
// zero-terminated array. It also creates the file, so the name is taken from then on; the
// descriptor is closed because both engines open the file by path.
std::string TempName(const char* Stem) {
    std::string pattern = std::string("/tmp/") + Stem + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd >= 0) close(fd);
    return name.data();
}

// The session and cursor state the table object reads; nothing else is modelled.
class BenchSession : public fakes::TRefusingSessionOf<TACRDatabaseSession> {
public:
    // The table code asks this to learn whether a transaction is running. It merely returns the
    // flag, so InsertAll has to keep the flag in step with StartTransaction and Commit.
    bool GetInTransaction() override { return InTransaction; }
    bool InTransaction = false;
};

using BenchCursor = fakes::TRefusingCursor;

// The engine's side: a database file with the table BENCH and an open cursor on it.
struct EngineWorld {
    // The order is fixed: the file must exist before the session connects, the table object is
    // obtained before its columns and index are created through it, and the record buffer is
    // allocated only once the cursor is open and initialised.
    EngineWorld() : path(TempName("orvale_disktable_")) {
        session.Database.DatabaseFileName = path;
        session.Database.PageSize = 4096;
        {
            // A separate object formats the file and is gone at the end of the block, before the
            // long-lived database object connects to the same path.
            TACRDiskDatabaseData maker;
            maker.CreateDatabase(session);
        }
        database.ConnectSession(session);
        cursor.Session = &session;
        cursor.TableName = "BENCH";
        auto* created = static_cast<TACRDiskTableData*>(database.FindOrCreateTableData(cursor));
        TACRFieldDefs fields;
        const std::pair<const char*, TACRBaseFieldType> columns[] = {
            {"K", bftSignedInt32}, {"A", bftSignedInt32}, {"S", bftVarchar}, {"D", bftDouble}};
        for (const auto& [name, type] : columns) {
            TACRFieldDef* def = fields.AddCreated();
            def->Name = name;
            // Only the varchar takes a length; the fixed-size types pass 0.
            def->SetFieldDefDataType(type, type == bftVarchar ? 20 : 0);
        }
        TACRIndexDefs indexes;
        TACRIndexDef* pk = indexes.AddCreated();
        pk->Name = "PK";
        pk->Primary = pk->Unique = true;
        pk->SetColumnCount(1);
        pk->GetIndexColumn(0).FieldName = "K";
        TACRConstraintDefs constraints;
        created->CreateTable(cursor, fields, indexes, constraints);
        table = created;
        table->OpenTable(cursor);
        table->InitCursor(cursor);
        cursor.CurrentRecordBuffer = cursor.AllocateRecordBuffer();
        // Read back from the table after creation, since searches and walks name the index by this
        // id and not by "PK".
        pkId = table->IndexManager->IndexDefs.GetIndexDef(0)->ObjectId;
        cursor.CurrentIndexId = pkId;
    }
    // Takes things down in reverse: the buffer while the cursor is still usable, then the table,
    // then the session, and the file last, when the engine has let go of it.
    ~EngineWorld() {
        cursor.FreeRecordBuffer(cursor.CurrentRecordBuffer);
        table->CloseTable(cursor);
        database.DisconnectSession(session);
        unlink(path.c_str());
    }
    // Writes all four columns, so nothing of the previous row survives in the reused buffer. The
    // values follow the same formulas as SqliteWorld::InsertAll: key 3 stores 9 in A and 0.75 in
    // D.
    void Insert(std::int32_t Key) {
        std::uint8_t* buffer = cursor.CurrentRecordBuffer;
        const TACRFieldDefs& fields = table->FieldManager->FieldDefs;
        const std::int32_t a = Key * 3;
        const double d = Key * 0.25;
        const std::string s = NameOf(Key);
        SetFieldData(0, fields, &Key, buffer);
        SetFieldData(1, fields, &a, buffer);
        SetFieldData(2, fields, s.c_str(), buffer);
        SetFieldData(3, fields, &d, buffer);
        table->InsertRecord(cursor);
    }
    void InsertAll(bool InOneTransaction) {
        const auto keys = Shuffled(kRows, 5);
        if (InOneTransaction) {
            // Raised before the first insert, so that InsertRecord finds a transaction in progress
            // and leaves the applying to the end. Without it each row is a change of its own.
            session.InTransaction = true;
            table->StartTransaction(session.SessionId);
        }
        for (std::int32_t key : keys) Insert(key);
        if (InOneTransaction) {
            table->Commit(session.SessionId);
            // Commit on the table is followed by the page manager's apply, which writes the
            // session's changed pages to the file. The flag drops only after both, and all of this
            // falls within the measured time.
            database.GetDiskPageManager()->ApplyChanges(session.SessionId);
            session.InTransaction = false;
        }
    }
    // The record of Key through the primary index, read into the cursor's buffer.
    bool Find(std::int32_t Key, std::vector<std::uint8_t>& KeyBuffer) {
        // The search reads the key from a buffer laid out like a record, so the four bytes go to
        // K's own offset. The caller must have set keyOffset and supplied a buffer of record size.
        std::memcpy(KeyBuffer.data() + keyOffset, &Key, 4);
        TACRScanSearchCondition equal;
        equal.Condition = scEqual;
        equal.KeyBuffer = KeyBuffer.data();
        equal.KeyFieldCount = 1;
        equal.IndexID = pkId;
        TACRRecordID id{-1, 0};
        TACRIndex* index = table->IndexManager->OpenIndex(pkId);
        void* search = index->CreateSearchInfo();
        // The same condition serves as lower and upper bound, which narrows the range to the
        // single key. On success id holds the record's position.
        const bool found = index->FindRecord(session.SessionId, true, true, &equal, &equal, nullptr, id, search);
        // Freed before the result is tested, so a miss releases it as well.
        index->FreeSearchInfo(search);
        if (!found) return false;
        TACRNavigationInfo info;
        info.SessionID = session.SessionId;
        // The index gave only the record's id; this second step fetches the record itself by that
        // id into the cursor's buffer.
        info.GetRecordMode = grmCurrent;
        info.RecordID = id;
        info.RecordBuffer = cursor.CurrentRecordBuffer;
        table->RecordManager->GetRecordBuffer(info);
        return info.GetRecordResult == grrOK;
    }

    std::string path;
    BenchSession session;
    TACRDiskDatabaseData database;
    BenchCursor cursor;
    TACRDiskTableData* table = nullptr;
    std::int32_t pkId = -1;
    // Byte offset of K within a record. It stays 0 until BM_DiskTablePointRead fills it in, and
    // only Find uses it.
    std::int32_t keyOffset = 0;
};

// SQLite's side: the same table, its key the rowid.
struct SqliteWorld {
    SqliteWorld() : path(TempName("orvale_disktable_sqlite_")) {
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db,
                     "PRAGMA page_size=4096; PRAGMA cache_size=200; PRAGMA journal_mode=DELETE; "
                     "PRAGMA synchronous=OFF; CREATE TABLE bench(k INTEGER PRIMARY KEY, a INTEGER, s VARCHAR(20), d REAL)",
                     nullptr, nullptr, nullptr);
        // Prepared once and reused for every row, so parsing the SQL is not part of the insert
        // times. The destructor finalizes it before closing, as SQLite will not close a connection
        // that still has statements.
        sqlite3_prepare_v2(db, "INSERT INTO bench VALUES(?, ?, ?, ?)", -1, &insert, nullptr);
    }
    ~SqliteWorld() {
        sqlite3_finalize(insert);
        sqlite3_close(db);
        unlink(path.c_str());
        // In DELETE mode SQLite removes its journal after each commit; this clears one left behind
        // by an interrupted run and fails harmlessly when there is none.
        unlink((path + "-journal").c_str());
    }
    void InsertAll(bool InOneTransaction) {
        // Without BEGIN SQLite commits after every statement, which is what the single-statement
        // workload measures.
        if (InOneTransaction) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (std::int32_t key : Shuffled(kRows, 5)) {
            const std::string s = NameOf(key);
            sqlite3_bind_int(insert, 1, key);
            sqlite3_bind_int(insert, 2, key * 3);
            sqlite3_bind_text(insert, 3, s.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 4, key * 0.25);
            if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
            sqlite3_reset(insert);
        }
        if (InOneTransaction) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    std::string path;
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
};

double Seconds(std::chrono::steady_clock::time_point Start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

void Report(benchmark::State& State, TWork Work, double Ns, bool IsSqlite) {
    State.counters["ns_per_row"] = Ns;
    const std::string workload = std::to_string(static_cast<int>(Work));
    if (IsSqlite)
        Anchors().Note(workload, Ns, State.iterations());
    else if (const double ratio = Anchors().RatioTo(workload, Ns))
        State.counters["ratio_to_sqlite"] = ratio;
}

// World has to be default-constructible and provide InsertAll(bool). Each iteration gets a new
// one, because inserting the same keys twice would violate the primary key.
template <class World>
void BM_Insert(benchmark::State& State, bool IsSqlite, bool InOneTransaction) {
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : State) {
        // Creating and destroying the world is kept out of the library's own timing; the reported
        // figure comes from the clock readings around InsertAll alone.
        State.PauseTiming();
        auto world = std::make_unique<World>();
        State.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        world->InsertAll(InOneTransaction);
        total += Seconds(start);
        ++runs;
        State.PauseTiming();
        world.reset();
        State.ResumeTiming();
    }
    Report(State, InOneTransaction ? wkInsertTransaction : wkInsertSingle, total * 1e9 / (runs * kRows), IsSqlite);
}

void BM_SQLiteInsertTransaction(benchmark::State& State) { BM_Insert<SqliteWorld>(State, true, true); }
void BM_DiskTableInsertTransaction(benchmark::State& State) { BM_Insert<EngineWorld>(State, false, true); }
void BM_SQLiteInsertSingle(benchmark::State& State) { BM_Insert<SqliteWorld>(State, true, false); }
void BM_DiskTableInsertSingle(benchmark::State& State) { BM_Insert<EngineWorld>(State, false, false); }
BENCHMARK(BM_SQLiteInsertTransaction)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiskTableInsertTransaction)->Iterations(2)->Unit(benchmark::kMillisecond);
// One iteration is enough here: it already makes 100,000 separate changes.
BENCHMARK(BM_SQLiteInsertSingle)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiskTableInsertSingle)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SQLitePointRead(benchmark::State& State) {
    SqliteWorld world;
    world.InsertAll(true);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(world.db, "SELECT k, a, s, d FROM bench WHERE k = ?", -1, &select, nullptr);
    const auto keys = Shuffled(kRows, 11);
    std::int64_t n = 0;
    // The clock spans the whole loop, not each read, since reading it twice per lookup would weigh
    // on so short an operation. The iteration count is left to the library.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : State) {
        // The remainder starts the key list over once all 100,000 have been used, and n also ends
        // up as the divisor for the average.
        sqlite3_bind_int(select, 1, keys[static_cast<std::size_t>(n++ % kRows)]);
        if (sqlite3_step(select) != SQLITE_ROW) State.SkipWithError("key not found");
        benchmark::DoNotOptimize(sqlite3_column_text(select, 2));
        sqlite3_reset(select);
    }
    Report(State, wkPointRead, Seconds(start) * 1e9 / static_cast<double>(n), true);
    sqlite3_finalize(select);
}

void BM_DiskTablePointRead(benchmark::State& State) {
    EngineWorld world;
    world.InsertAll(true);
    // Has to precede the first Find, which places the key at this offset.
    world.keyOffset = world.table->FieldManager->FieldDefs.GetDef(0)->MemoryOffset;
    std::vector<std::uint8_t> key(static_cast<std::size_t>(world.cursor.RecordBufferSize), 0);
    const auto keys = Shuffled(kRows, 11);
    // Taken once for all reads, so the figure leaves out the cost of locking. It is released after
    // the report and before the world closes the table.
    world.table->LockTableForRead(world.session.SessionId);
    std::int64_t n = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : State) {
        if (!world.Find(keys[static_cast<std::size_t>(n++ % kRows)], key)) State.SkipWithError("key not found");
        benchmark::DoNotOptimize(world.cursor.CurrentRecordBuffer[0]);
    }
    Report(State, wkPointRead, Seconds(start) * 1e9 / static_cast<double>(n), false);
    world.table->UnlockTableForRead(world.session.SessionId);
}
BENCHMARK(BM_SQLitePointRead);
BENCHMARK(BM_DiskTablePointRead);

void BM_SQLiteOrderedWalk(benchmark::State& State) {
    SqliteWorld world;
    world.InsertAll(true);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(world.db, "SELECT k, a, s, d FROM bench ORDER BY k", -1, &select, nullptr);
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : State) {
        const auto start = std::chrono::steady_clock::now();
        std::int32_t rows = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(select, 2));
            ++rows;
        }
        // Returns the statement to its start; the next iteration would otherwise not begin a full
        // walk under the same conditions.
        sqlite3_reset(select);
        total += Seconds(start);
        ++runs;
        if (rows != kRows) State.SkipWithError("wrong row count");
    }
    Report(State, wkOrderedWalk, total * 1e9 / static_cast<double>(runs * kRows), true);
    sqlite3_finalize(select);
}

void BM_DiskTableOrderedWalk(benchmark::State& State) {
    EngineWorld world;
    world.InsertAll(true);
    world.table->LockTableForRead(world.session.SessionId);
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : State) {
        const auto start = std::chrono::steady_clock::now();
        // Carries the position from one call to the next, so it is made anew for each walk and
        // kept unchanged through it apart from FromFirst.
        TACRNavigationInfo info;
        info.SessionID = world.session.SessionId;
        info.GetRecordMode = grmNext;
        info.IndexID = world.pkId;
        info.FromFirst = true;
        info.RecordBuffer = world.cursor.CurrentRecordBuffer;
        std::int32_t rows = 0;
        for (;;) {
            world.table->IndexManager->GetRecordBuffer(info.SessionID, info);
            // Any result other than grrOK ends the walk, an error as well as the end of the table;
            // the row count below tells the two apart.
            if (info.GetRecordResult != grrOK) break;
            // True only for the first call, which starts at the beginning of the index; cleared so
            // that the following calls move on from the current record.
            info.FromFirst = false;
            benchmark::DoNotOptimize(world.cursor.CurrentRecordBuffer[0]);
            ++rows;
        }
        total += Seconds(start);
        ++runs;
        if (rows != kRows) State.SkipWithError("wrong row count");
    }
    Report(State, wkOrderedWalk, total * 1e9 / static_cast<double>(runs * kRows), false);
    world.table->UnlockTableForRead(world.session.SessionId);
}
// Placed before the engine's walk so that its anchor is already recorded, as with the pairs above.
BENCHMARK(BM_SQLiteOrderedWalk)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiskTableOrderedWalk)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
