// The B+-tree index on the read path: point look-ups and range scans over 1% of the keys on
// 200,000 integer keys, beside SQLite answering the same questions from an indexed table
// (4096-byte pages, a cache of 200 pages, prepared statements) in the same run. The tree
// lives on the disk page manager (a database file with 4096-byte pages and its cache of 200
// pages) and, for comparison, on the memory page manager. Both sides return record
// identifiers only (SQLite reads rowids from its index). Each engine figure is reported with
// its ratio to SQLite's (below 1 means the engine is faster).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "ACRBTree.h"
#include "BenchSupport.h"
#include "VODDiskEngine.h"
#include "VODPage.h"

namespace {

// Fills a B+-tree index and an SQLite table with the same shuffled integers, then times equal
// look-ups and scans on both. BenchTable supplies the page manager and field layout that
// BenchIndex's tree needs; SqliteTable is the counterpart. The timed loops run through
// NanosecondsPerStep. The SQLite benchmarks store their figures in the shared Anchors() and the
// tree benchmarks divide by them, so the SQLite one of a pair has to be registered, and so run,
// first.
constexpr std::int32_t kKeys = 200000;
constexpr std::int32_t kRange = kKeys / 100;
constexpr std::int32_t kSession = 1;


// Returns a permutation of 0 to count - 1. The fixed seed makes it repeatable, so the tree and
// SQLite get their keys in the same order.
std::vector<std::int32_t> Shuffled(std::int32_t count, unsigned seed) {
    std::vector<std::int32_t> v(static_cast<std::size_t>(count));
    std::iota(v.begin(), v.end(), 0);
    std::shuffle(v.begin(), v.end(), std::mt19937(seed));
    return v;
}

// A table of one integer column whose index lives on a memory page manager.
class BenchTable : public TACRIndexContext {
public:
    // With onDisk the pages go to a new temporary file, otherwise they stay in memory and path
    // stays empty, which tells the destructor that there is no file to delete.
    explicit BenchTable(bool onDisk) {
        if (onDisk) {
            char name[] = "/tmp/orvale_btree_pagesXXXXXX";
            const int fd = mkstemp(name);
            // mkstemp has already created the file; its descriptor is closed because the page
            // manager is given the path instead.
            if (fd >= 0) close(fd);
            path = name;
            auto disk = std::make_unique<TACRDiskPageManager>(TACRLockParams{});
            disk->CreateAndOpenDatabase(path, u"", 4096, 8);
            pages = std::move(disk);
        } else {
            pages = std::make_unique<TACRMemoryPageManager>();
        }
        TACRFieldDef* def = fields.AddCreated();
        def->Name = "A";
        def->SetFieldDefDataType(aftInteger, 0);
        // Runs after the field's type is set, since Record() relies on the buffer size and
        // MemoryOffset of the finished layout.
        fields.RecalcFieldOffsets();
    }
    TACRPageManager& GetIndexPageManager() override { return *pages; }
    TACRFieldDefs* GetTableFieldDefs() override { return &fields; }
    // Reports success without filling a buffer: the index is filled directly and there are no
    // table records behind it.
    void ReadRecord(TACRNavigationInfo& Info) override { Info.GetRecordResult = grrOK; }
    bool IsSynchronizationRequired(std::uint32_t) override { return false; }
    std::unique_ptr<TACRCursor> OpenTableCursor(TACRCursor&) override { return nullptr; }

    // A record buffer holding `value` in A, as scan conditions carry their bounds.
    std::vector<std::uint8_t> Record(std::int32_t value) const {
        std::vector<std::uint8_t> r(static_cast<std::size_t>(fields.GetMemoryRecordBufferSize()), 0);
        std::memcpy(r.data() + fields.GetDef(0)->MemoryOffset, &value, 4);
        return r;
    }

    ~BenchTable() override {
        // The page manager is destroyed before its file is unlinked.
        pages.reset();
        if (!path.empty()) unlink(path.c_str());
    }

    std::string path;
    std::unique_ptr<TACRPageManager> pages;
    TACRFieldDefs fields;
};

struct BenchIndex {
    // The index keeps working through the address of table, so table must be declared before it:
    // members are built in that order and destroyed in reverse.
    explicit BenchIndex(bool onDisk) : table(onDisk), index(&table) {
        auto def = std::make_unique<TACRIndexDef>();
        def->Name = "IA";
        def->SetColumnCount(1);
        def->GetIndexColumn(0).FieldName = "A";
        index.OpenIndex(*def);
        for (std::int32_t key : Shuffled(kKeys, 7)) {
            // An index entry is a zero byte followed by the four key bytes in machine order: on a
            // little-endian processor key 258 becomes 00 02 01 00 00.
            std::uint8_t entry[5] = {0};
            std::memcpy(entry + 1, &key, 4);
            // The key doubles as the first part of the record identifier, so distinct keys get
            // distinct identifiers.
            index.InsertEntry(kSession, entry, TACRRecordID{key, 0});
        }
        table.pages->ApplyChanges(kSession);
    }
    // The body runs before the members are destroyed, so the index and its page manager are both
    // still usable here.
    ~BenchIndex() {
        index.DropIndex(kSession);
        table.pages->ApplyChanges(kSession);
    }
    BenchTable table;
    TACRBTreeIndex index;
};

struct SqliteTable {
    SqliteTable() {
        char name[] = "/tmp/orvale_btree_benchXXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path = name;
        sqlite3_open(path.c_str(), &db);
        // The page size must be set before the first table is created, because SQLite fixes it
        // once the database has content.
        sqlite3_exec(db, "PRAGMA page_size=4096; PRAGMA cache_size=200; PRAGMA journal_mode=OFF;", nullptr, nullptr,
                     nullptr);
        // The index exists before the rows, so SQLite maintains it insert by insert as the tree
        // does. One transaction spans all the inserts, avoiding a commit per row.
        sqlite3_exec(db, "CREATE TABLE t(a INTEGER); CREATE INDEX ia ON t(a); BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t(a) VALUES(?)", -1, &insert, nullptr);
        for (std::int32_t key : Shuffled(kKeys, 7)) {
            sqlite3_bind_int(insert, 1, key);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    ~SqliteTable() {
        // Statements must be finalized before this, since sqlite3_close refuses to close a
        // connection that still has any; the benchmarks do so before their table leaves scope.
        sqlite3_close(db);
        unlink(path.c_str());
    }
    std::string path;
    sqlite3* db = nullptr;
};

// Calls body with a step number counting from 0 and returns the mean wall time: 3,000,000 ns over
// 1,000 steps gives 3,000. The divisor is at least 1, so a run without steps does not divide by
// zero.
template <class Body>
double NanosecondsPerStep(benchmark::State& state, Body body) {
    std::int64_t steps = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        body(steps);
        ++steps;
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
           static_cast<double>(std::max<std::int64_t>(steps, 1));
}

void BM_SQLitePointLookup(benchmark::State& state) {
    SqliteTable t;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(t.db, "SELECT rowid FROM t WHERE a = ?", -1, &select, nullptr);
    const auto keys = Shuffled(kKeys, 11);
    const double ns = NanosecondsPerStep(state, [&](std::int64_t step) {
        // The step count can exceed the number of keys, so the modulo starts the order again: step
        // 200,000 uses keys[0].
        sqlite3_bind_int(select, 1, keys[static_cast<std::size_t>(step % kKeys)]);
        if (sqlite3_step(select) != SQLITE_ROW) state.SkipWithError("key not found");
        benchmark::DoNotOptimize(sqlite3_column_int64(select, 0));
        sqlite3_reset(select);
    });
    sqlite3_finalize(select);
    Anchors().Note("point", ns, state.iterations());
}
BENCHMARK(BM_SQLitePointLookup);

void BM_BTreePointLookup(benchmark::State& state) {
    BenchIndex b(state.range(0) != 0);
    const auto keys = Shuffled(kKeys, 11);
    std::vector<std::vector<std::uint8_t>> records;
    // The key buffers are built ahead of the timed loop. The vector is not changed afterwards, so
    // the pointers put into KeyBuffer stay valid.
    for (std::int32_t key : keys) records.push_back(b.table.Record(key));
    TACRScanSearchCondition equal;
    equal.Condition = scEqual;
    equal.KeyFieldCount = 1;
    const double ns = NanosecondsPerStep(state, [&](std::int64_t step) {
        equal.KeyBuffer = records[static_cast<std::size_t>(step % kKeys)].data();
        // A look-up gets fresh search state and frees it again, so both costs are part of the
        // measured time.
        void* info = b.index.CreateSearchInfo();
        TACRRecordID id{-1, 0};
        if (!b.index.FindRecord(kSession, true, true, &equal, nullptr, nullptr, id, info))
            state.SkipWithError("key not found");
        benchmark::DoNotOptimize(id);
        b.index.FreeSearchInfo(info);
    });
    // RatioTo gives 0 when no SQLite figure was noted, for instance when a filter left that
    // benchmark out; the counter is then omitted.
    if (const double ratio = Anchors().RatioTo("point", ns)) state.counters["ratio_to_sqlite"] = ratio;
}
// Argument 1: on the disk page manager; 0: on the memory page manager.
BENCHMARK(BM_BTreePointLookup)->Arg(1)->Arg(0);

void BM_SQLiteRangeScan(benchmark::State& state) {
    SqliteTable t;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(t.db, "SELECT rowid FROM t WHERE a >= ? AND a <= ?", -1, &select, nullptr);
    // Starts stop at 197,999, whose range ends at 199,998, so no range runs past the last key,
    // 199,999.
    const auto starts = Shuffled(kKeys - kRange, 13);
    const double ns = NanosecondsPerStep(state, [&](std::int64_t step) {
        const std::int32_t low = starts[static_cast<std::size_t>(step % (kKeys - kRange))];
        sqlite3_bind_int(select, 1, low);
        // Both bounds are inclusive, hence the - 1: a low of 500 covers 500 to 2,499, exactly
        // 2,000 rows.
        sqlite3_bind_int(select, 2, low + kRange - 1);
        std::int32_t rows = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int64(select, 0));
            ++rows;
        }
        if (rows != kRange) state.SkipWithError("wrong row count");
        sqlite3_reset(select);
    });
    sqlite3_finalize(select);
    Anchors().Note("range", ns, state.iterations());
}
BENCHMARK(BM_SQLiteRangeScan);

void BM_BTreeRangeScan(benchmark::State& state) {
    BenchIndex b(state.range(0) != 0);
    const auto starts = Shuffled(kKeys - kRange, 13);
    const double ns = NanosecondsPerStep(state, [&](std::int64_t step) {
        const std::int32_t low = starts[static_cast<std::size_t>(step % (kKeys - kRange))];
        // The conditions hold bare pointers into these two buffers, which must therefore outlive
        // the scan. Building them counts towards the measured time.
        std::vector<std::uint8_t> lowRecord = b.table.Record(low), highRecord = b.table.Record(low + kRange - 1);
        TACRScanSearchCondition from, to;
        from.Condition = scGreaterEqual;
        from.KeyBuffer = lowRecord.data();
        from.KeyFieldCount = 1;
        to.Condition = scLowerEqual;
        to.KeyBuffer = highRecord.data();
        to.KeyFieldCount = 1;
        void* info = b.index.CreateSearchInfo();
        TACRRecordID id{-1, 0};
        std::int32_t rows = 0;
        // The first call passes true to start the scan; later calls pass false and the same info
        // and id to continue from there, until FindRecord returns false.
        for (bool ok = b.index.FindRecord(kSession, true, true, &from, &to, nullptr, id, info); ok;
             ok = b.index.FindRecord(kSession, false, true, &from, &to, nullptr, id, info)) {
            benchmark::DoNotOptimize(id);
            ++rows;
        }
        b.index.FreeSearchInfo(info);
        // A scan that returns too few or too many entries is reported as an error, so its time
        // does not pass for a valid figure.
        if (rows != kRange) state.SkipWithError("wrong row count");
    });
    if (const double ratio = Anchors().RatioTo("range", ns)) state.counters["ratio_to_sqlite"] = ratio;
}
BENCHMARK(BM_BTreeRangeScan)->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
