// The page cache on the read path: taking and giving back cached pages of a memory page
// manager by random number, beside SQLite reading rows by rowid from an in-memory database
// whose pages all sit in its cache. Both loops touch one page per step; the engine's figure
// is reported with its ratio to SQLite's (below 1 means the engine is faster).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "VODPage.h"

namespace {

constexpr int kPages = 200;

std::vector<std::int32_t> RandomNumbers(int count, int limit) {
    std::mt19937 random(42);
    std::vector<std::int32_t> numbers(static_cast<std::size_t>(count));
    for (auto& n : numbers) n = static_cast<std::int32_t>(random() % static_cast<unsigned>(limit));
    return numbers;
}

void BM_SQLiteRowByRowid(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB)", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, zeroblob(3000))", -1, &insert, nullptr);
    for (int i = 0; i < kPages; ++i) {
        sqlite3_bind_int(insert, 1, i);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT length(v) FROM t WHERE id = ?", -1, &select, nullptr);
    const auto numbers = RandomNumbers(4096, kPages);
    std::size_t i = 0;
    std::int64_t steps = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        sqlite3_bind_int(select, 1, numbers[i++ & 4095]);
        sqlite3_step(select);
        benchmark::DoNotOptimize(sqlite3_column_int(select, 0));
        sqlite3_reset(select);
        ++steps;
    }
    Anchors().Note("row",
                   std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                       static_cast<double>(steps),
                   state.iterations());
    sqlite3_finalize(select);
    sqlite3_close(db);
}
BENCHMARK(BM_SQLiteRowByRowid);

void BM_EngineCachedPageByNumber(benchmark::State& state) {
    TACRMemoryPageManager manager;
    std::vector<std::int32_t> numbers;
    for (int i = 0; i < kPages; ++i) {
        TACRPage* page = manager.AddPage(0);
        numbers.push_back(page->PageNo);
        manager.PutPage(page);
    }
    manager.ApplyChanges(0);
    const auto picks = RandomNumbers(4096, kPages);
    std::size_t i = 0;
    std::int64_t steps = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        TACRPage* page = manager.GetPage(1, picks[i++ & 4095]);
        benchmark::DoNotOptimize(page->PageBuffer[100]);
        manager.PutPage(page);
        ++steps;
    }
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                static_cast<double>(steps);
    if (const double ratio = Anchors().RatioTo("row", ns)) state.counters["ratio_to_sqlite"] = ratio;
    for (std::int32_t n : numbers) manager.RemovePage(0, n);
    manager.ApplyChanges(0);
}
BENCHMARK(BM_EngineCachedPageByNumber);

}  // namespace

BENCHMARK_MAIN();
