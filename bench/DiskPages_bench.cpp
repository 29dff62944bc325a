// Page allocation in a database file: 100,000 pages allocated one by one through the
// free-space maps, beside SQLite growing its file by the same number of pages; and the apply
// of small changes, beside SQLite's small transactions.
//
// In a shared open every allocation reloads the header, reads the interval's SGAM and GAM
// pages and one PFS page, and writes the changed map pages and the header back, so its cost
// is a handful of system calls; nothing is cached between allocations, which is what lets
// other processes share the file. An exclusive open keeps the map pages and writes them and
// the header behind (before an apply, a flush or the close). Workloads (1024-byte pages,
// files in the temporary folder):
// - EngineAppend: a new database grows by 100,000 pages (opened exclusively: no byte locks,
//   the growth of the file written at once, the maps and header behind).
// - EngineAppendShared: the same opened shared, paying for the free-space manager's byte
//   lock and the header reload around every allocation.
// - EngineReuse: 100,000 pages freed and allocated again in the middle of a file, the reuse
//   path (first-fit search over the maps, no growth).
// - SQLiteAppend: SQLite (journal off, no syncs) inserts 100,000 rows of one 900-byte blob,
//   each taking a new page, in one transaction. SQLite writes every page it adds; the engine
//   only extends the file and writes its map pages, so the ratio is an upper bound of the
//   allocation's share, not a like-for-like figure.
// - EngineSmallApply: 2,000 small changes of three existing pages each, each applied on its
//   own (no sync): the apply writes its rollback journal (the old images in one write), the
//   pages, and removes the journal again.
// - SQLiteSmallUpdate: SQLite (rollback journal, no syncs) updates three rows of one-page
//   blobs in 2,000 transactions: the same journal-write-remove cycle per change.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Files.h"
#include "VODDiskEngine.h"

namespace {

constexpr int kPages = 100000;
constexpr std::uint16_t kPageSize = 1024;

std::string TempName(const char* stem) { return os::TempDirectory() + "/" + stem + std::to_string(::getpid()); }

void EngineAppend(benchmark::State& state, bool exclusive) {
    const std::string path = TempName("bench_diskpages_");
    for (auto _ : state) {
        state.PauseTiming();
        auto manager = std::make_unique<TACRDiskPageManager>(TACRLockParams{});
        manager->CreateAndOpenDatabase(path, u"", kPageSize, 8);
        if (!exclusive) {
            manager->CloseDatabase();
            bool readOnly = false;
            manager->OpenDatabase(path, u"", readOnly, false, false);
        }
        state.ResumeTiming();
        for (int i = 0; i < kPages; ++i) benchmark::DoNotOptimize(manager->DirectAddPage());
        // Closing is left out, as it is on SQLite's side: the close syncs the file, which
        // measures the disk's writing of the grown file, not the allocations.
        state.PauseTiming();
        manager.reset();
        state.ResumeTiming();
    }
    std::remove(path.c_str());
    state.counters["allocations/s"] = benchmark::Counter(kPages, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_EngineAppend(benchmark::State& state) { EngineAppend(state, true); }
void BM_EngineAppendShared(benchmark::State& state) { EngineAppend(state, false); }

void BM_EngineReuse(benchmark::State& state) {
    const std::string path = TempName("bench_diskreuse_");
    auto manager = std::make_unique<TACRDiskPageManager>(TACRLockParams{});
    manager->CreateAndOpenDatabase(path, u"", kPageSize, 8);
    for (int i = 0; i < 2000; ++i) manager->DirectAddPage();
    for (auto _ : state) {
        for (int i = 0; i < kPages; ++i) {
            const std::int32_t page = 100 + (i * 7919) % 1800;
            manager->InternalRemovePage(page);
            benchmark::DoNotOptimize(manager->DirectAddPage());
        }
    }
    manager.reset();
    std::remove(path.c_str());
    state.counters["free+allocate/s"] = benchmark::Counter(kPages, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SQLiteAppend(benchmark::State& state) {
    const std::string path = TempName("bench_sqlitepages_");
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(path.c_str());
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db,
                     "PRAGMA page_size=1024; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                     "CREATE TABLE t(b BLOB);",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(zeroblob(900))", -1, &insert, nullptr);
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < kPages; ++i) {
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_finalize(insert);
        sqlite3_close(db);
        state.ResumeTiming();
    }
    std::remove(path.c_str());
    state.counters["pages/s"] = benchmark::Counter(kPages, benchmark::Counter::kIsIterationInvariantRate);
}

constexpr int kSmallChanges = 2000;
constexpr int kSmallTablePages = 200;

void BM_EngineSmallApply(benchmark::State& state) {
    const std::string path = TempName("bench_diskapply_");
    auto manager = std::make_unique<TACRDiskPageManager>(TACRLockParams{});
    manager->CreateAndOpenDatabase(path, u"", kPageSize, 8);
    constexpr std::int32_t session = 1;
    std::vector<std::int32_t> pages;
    for (int i = 0; i < kSmallTablePages; ++i) {
        TACRPage* page = manager->AddPage(session);
        pages.push_back(page->PageNo);
        manager->PutPage(page);
    }
    manager->ApplyChanges(session);
    std::uint8_t value = 0;
    for (auto _ : state) {
        for (int change = 0; change < kSmallChanges; ++change) {
            for (int k = 0; k < 3; ++k) {
                TACRPage* page = manager->GetPage(session, pages[(change * 3 + k) * 37 % kSmallTablePages]);
                page->SetIsDirty(true);
                page->GetPageData()[k] = ++value;
                manager->PutPage(page);
            }
            manager->ApplyChanges(session);
        }
    }
    manager.reset();
    std::remove(path.c_str());
    state.counters["applies/s"] = benchmark::Counter(kSmallChanges, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SQLiteSmallUpdate(benchmark::State& state) {
    const std::string path = TempName("bench_sqliteapply_");
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA page_size=1024; PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF;"
                 "CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB);",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < kSmallTablePages; ++i) {
        const std::string insert = "INSERT INTO t VALUES(" + std::to_string(i) + ", zeroblob(900))";
        sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(db, "UPDATE t SET b = zeroblob(900 - ?1 % 3) WHERE id = ?2", -1, &update, nullptr);
    int value = 0;
    for (auto _ : state) {
        for (int change = 0; change < kSmallChanges; ++change) {
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            for (int k = 0; k < 3; ++k) {
                sqlite3_bind_int(update, 1, ++value);
                sqlite3_bind_int(update, 2, (change * 3 + k) * 37 % kSmallTablePages);
                sqlite3_step(update);
                sqlite3_reset(update);
            }
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
    }
    sqlite3_finalize(update);
    sqlite3_close(db);
    std::remove(path.c_str());
    state.counters["transactions/s"] = benchmark::Counter(kSmallChanges, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_EngineSmallApply)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SQLiteSmallUpdate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EngineAppend)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EngineAppendShared)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EngineReuse)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SQLiteAppend)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
