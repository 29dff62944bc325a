// Whether a database kept open grows in memory: the process's resident size before and after
// each stage of one long workload, for SQLite and then for the engine (query component, disk
// database), each on its own open database kept from stage to stage as a long-running
// program keeps it. Stages, on a table of 100,000 rows (integer key, integer, varchar(20),
// double):
// - Fill: the rows inserted in one transaction;
// - InsertAutocommit: 100,000 more rows, each its own statement (what a database open for a
//   day sees: every statement applies and ends, and nothing of it should stay);
// - OrderBy: all 200,000 rows read sorted by the double (no index: a sort on the side);
// - Delete: a tenth of the rows deleted in one statement.
// Each stage reports the resident size before and after it and the growth (MB), and the
// growth's two parts: anonymous memory (heap) and pages of mapped files (the database file
// read through its mapping, which the system takes back when memory runs short). Both sides
// use 4096-byte pages and a 200-page cache.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "VODMainDatabase.h"
#include "VODMainQuery.h"

namespace {

constexpr std::int64_t kRows = 100000;

// The process's resident size in MB, and its two parts: anonymous memory (heap, stacks) and
// pages of mapped files (the database file read through its mapping: the system's cache,
// which it takes back when memory runs short).
struct TResident {
    double Total = 0, Anonymous = 0, File = 0;
};

TResident Resident() {
    std::ifstream status("/proc/self/status");
    TResident r;
    std::string key;
    double kb = 0;
    std::string unit;
    while (status >> key) {
        if (key == "VmRSS:" || key == "RssAnon:" || key == "RssFile:") {
            status >> kb >> unit;
            (key == "VmRSS:" ? r.Total : key == "RssAnon:" ? r.Anonymous : r.File) = kb / 1024.0;
        } else {
            status.ignore(1 << 12, '\n');
        }
    }
    return r;
}

std::int64_t NOf(std::int64_t K) { return K * 7919 % 1000003; }
std::string SOf(std::int64_t K) { return "row-" + std::to_string(K * 31 % 99991); }
double DOf(std::int64_t K) { return static_cast<double>(K * 37 % 100003) * 0.01; }
// The rows the delete stage removes among keys 1 .. Rows.
std::int64_t RowsBelowTenth(std::int64_t Rows) {
    std::int64_t count = 0;
    for (std::int64_t k = 1; k <= Rows; ++k) count += NOf(k) < 100000;
    return count;
}

// One side of the comparison: the four stages over one open database.
class Side {
public:
    virtual ~Side() = default;
    // Inserts keys First .. First + Count - 1, in one transaction or each on its own.
    virtual void Insert(std::int64_t First, std::int64_t Count, bool InOneTransaction) = 0;
    // Reads every row ordered by d; answers the row count.
    virtual std::int64_t ReadOrdered() = 0;
    // Deletes the rows whose n is below a tenth of n's range; answers the affected count.
    virtual std::int64_t DeleteTenth() = 0;
};

class EngineSide : public Side {
public:
    EngineSide() : folder_(TempDirectory("orvale_memory_")), database_(nullptr) {
        database_.SetDatabaseName(kName);
        database_.SetDatabaseFileName(folder_ + "/memory.adb");
        database_.Options().SetPageSize(4096);
        database_.CreateDatabase();
        database_.Open();
        Exec("CREATE TABLE facts (k INTEGER, n INTEGER, s VARCHAR(20), d DOUBLE, PRIMARY KEY (k))");
    }
    ~EngineSide() override {
        database_.Close();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    void Insert(std::int64_t First, std::int64_t Count, bool InOneTransaction) override {
        TACRQuery insert(nullptr);
        insert.SetDatabaseName(kName);
        insert.SQL().SetText("INSERT INTO facts VALUES (:k, :n, :s, :d)");
        insert.Prepare();
        if (InOneTransaction) database_.StartTransaction();
        for (std::int64_t k = First; k < First + Count; ++k) {
            insert.ParamByName("k")->SetAsLargeInt(k);
            insert.ParamByName("n")->SetAsLargeInt(NOf(k));
            insert.ParamByName("s")->SetAsString(SOf(k));
            insert.ParamByName("d")->SetAsFloat(DOf(k));
            insert.ExecSQL();
        }
        if (InOneTransaction) database_.Commit(false);
        insert.UnPrepare();
    }
    std::int64_t ReadOrdered() override {
        TACRQuery query(nullptr);
        query.SetDatabaseName(kName);
        query.SQL().SetText("SELECT k, s, d FROM facts ORDER BY d");
        query.Open();
        std::int64_t rows = 0;
        for (; !query.Eof(); query.Next()) {
            benchmark::DoNotOptimize(query.Fields()[1]->AsString());
            ++rows;
        }
        query.Close();
        return rows;
    }
    std::int64_t DeleteTenth() override {
        TACRQuery query(nullptr);
        query.SetDatabaseName(kName);
        query.SQL().SetText("DELETE FROM facts WHERE n < 100000");
        query.ExecSQL();
        return query.GetRowsAffected();
    }

private:
    void Exec(const std::string& Sql) {
        TACRQuery query(nullptr);
        query.SetDatabaseName(kName);
        query.SQL().SetText(Sql);
        query.ExecSQL();
    }
    static constexpr const char* kName = "MEMORYGROWTH";
    std::string folder_;
    TACRDatabase database_;
};

class SqliteSide : public Side {
public:
    SqliteSide() : folder_(TempDirectory("orvale_memory_sqlite_")) {
        sqlite3_open((folder_ + "/memory.db").c_str(), &db_);
        Exec("PRAGMA page_size=4096; PRAGMA cache_size=200; PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF");
        Exec("CREATE TABLE facts (k INTEGER PRIMARY KEY, n INTEGER, s VARCHAR(20), d DOUBLE)");
    }
    ~SqliteSide() override {
        sqlite3_close(db_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    void Insert(std::int64_t First, std::int64_t Count, bool InOneTransaction) override {
        sqlite3_stmt* insert = Prepare("INSERT INTO facts VALUES (?, ?, ?, ?)");
        if (InOneTransaction) Exec("BEGIN");
        for (std::int64_t k = First; k < First + Count; ++k) {
            const std::string s = SOf(k);
            sqlite3_bind_int64(insert, 1, k);
            sqlite3_bind_int64(insert, 2, NOf(k));
            sqlite3_bind_text(insert, 3, s.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 4, DOf(k));
            if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
            sqlite3_reset(insert);
        }
        if (InOneTransaction) Exec("COMMIT");
        sqlite3_finalize(insert);
    }
    std::int64_t ReadOrdered() override {
        sqlite3_stmt* select = Prepare("SELECT k, s, d FROM facts ORDER BY d");
        std::int64_t rows = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(select, 1));
            ++rows;
        }
        sqlite3_finalize(select);
        return rows;
    }
    std::int64_t DeleteTenth() override {
        Exec("DELETE FROM facts WHERE n < 100000");
        return sqlite3_changes(db_);
    }

private:
    sqlite3_stmt* Prepare(const char* Sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, Sql, -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        return statement;
    }
    void Exec(const char* Sql) {
        if (sqlite3_exec(db_, Sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
    }
    std::string folder_;
    sqlite3* db_ = nullptr;
};

// The open databases, kept from stage to stage as a long-running program keeps its own.
std::unique_ptr<Side> gEngine;
std::unique_ptr<Side> gSqlite;

Side& SideOf(bool IsSqlite) {
    std::unique_ptr<Side>& holder = IsSqlite ? gSqlite : gEngine;
    if (!holder) {
        if (IsSqlite)
            holder = std::make_unique<SqliteSide>();
        else
            holder = std::make_unique<EngineSide>();
    }
    return *holder;
}

// Runs one stage once and reports the resident size around it.
template <class Stage>
void Measure(benchmark::State& State, bool IsSqlite, std::int64_t Expected, Stage Body) {
    try {
        Side& side = SideOf(IsSqlite);
        for (auto _ : State) {
            const TResident before = Resident();
            const std::int64_t count = Body(side);
            const TResident after = Resident();
            State.counters["rss_before_MB"] = before.Total;
            State.counters["rss_after_MB"] = after.Total;
            State.counters["rss_growth_MB"] = after.Total - before.Total;
            State.counters["anon_growth_MB"] = after.Anonymous - before.Anonymous;
            State.counters["file_growth_MB"] = after.File - before.File;
            if (count != Expected)
                State.SkipWithError(("count " + std::to_string(count) + ", expected " + std::to_string(Expected)).c_str());
        }
    } catch (const std::exception& e) {
        State.SkipWithError(e.what());
    }
}

void Register(const char* Name, bool IsSqlite, std::int64_t Expected, std::int64_t (*Body)(Side&)) {
    benchmark::RegisterBenchmark((std::string(IsSqlite ? "SQLite/" : "Engine/") + Name).c_str(),
                                 [=](benchmark::State& s) { Measure(s, IsSqlite, Expected, Body); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    std::printf("Resident size (MB) around each stage of one open database; page size 4096, cache 200 pages.\n");
    for (const bool isSqlite : {true, false}) {
        Register("Fill", isSqlite, kRows, [](Side& S) {
            S.Insert(1, kRows, true);
            return kRows;
        });
        Register("InsertAutocommit", isSqlite, kRows, [](Side& S) {
            S.Insert(kRows + 1, kRows, false);
            return kRows;
        });
        Register("OrderBy", isSqlite, 2 * kRows, [](Side& S) { return S.ReadOrdered(); });
        Register("Delete", isSqlite, RowsBelowTenth(2 * kRows), [](Side& S) { return S.DeleteTenth(); });
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gSqlite.reset();
    gEngine.reset();
    return 0;
}
