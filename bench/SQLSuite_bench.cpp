// The engine's SQL suite beside SQLite: every workload runs through SQL on both, in the same
// run, on the same rows, and the engine's figure carries its ratio to SQLite's (below 1
// means the engine is faster). The engine is driven through the query component on a disk
// database, as the programs drive it; SQLite through prepared statements of its C API.
//
// Settings, matched: 4096-byte pages and a cache of 200 pages on both (the engine's page
// cache holds 200 unused pages); both keep a rollback journal and neither waits for the disk
// (SQLite: journal_mode DELETE, synchronous OFF; the engine applies each statement's or
// transaction's change set through its journal without syncing, and commits with NOFLUSH).
//
// Workloads (the rows: "facts", 100,000 rows with an integer key k, an indexed integer n
// that is a permutation of 0..99,999, a varchar(20) s, a double d, a group g of 7 values
// and a reference ref into "small", 1,000 rows keyed by id; 1 in 11 references has no
// partner):
// - InsertTransaction: 100,000 rows (int key, int, varchar(20), double) into an empty
//   table in one transaction, one prepared INSERT re-executed with new parameters;
// - InsertAutocommit: the same, each row its own statement, for 20,000 rows;
// - PointLookup: 10,000 look-ups by primary key, one prepared SELECT re-executed with new
//   parameters;
// - Range1 / Range10: 1% and 10% of the rows by a BETWEEN on the indexed n;
// - JoinInner / JoinLeft: facts with small on ref = id (small's key index);
// - GroupBy: COUNT and SUM grouped by g; OrderBy: all rows by d (no index);
// - CountAll: COUNT(*) of facts;
// - Delete10: DELETE of 10% by n (the rows inserted again, untimed, after each run);
// - Update10: UPDATE of 10% by n, setting d to a constant;
// - InSubquery / NotInSubquery: the 2,000 rows of facts with n below 2,000 whose reference
//   is (or is not) among the first 500 ids of small, the ids read by a sub-query that does
//   not depend on the outer row.
// Each figure is the time of one workload run (ns per row, look-up or run as named).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "VODLocalEngine.h"
#include "VODMainDatabase.h"
#include "VODMainQuery.h"

namespace {

constexpr std::int32_t kRows = 100000;
constexpr std::int32_t kSmallRows = 1000;
constexpr std::int32_t kAutocommitRows = 20000;
constexpr std::int32_t kLookups = 10000;
constexpr std::int32_t kRangeRuns = 20;

std::int32_t NOf(std::int32_t K) { return static_cast<std::int32_t>((static_cast<std::int64_t>(K) * 7919) % kRows); }
std::string SOf(std::int32_t K) { return "row-" + std::to_string(static_cast<std::int64_t>(K) * 31 % 99991); }
double DOf(std::int32_t K) { return static_cast<double>(static_cast<std::int64_t>(K) * 37 % 100003) * 0.01; }
std::int32_t GOf(std::int32_t K) { return K % 7; }
std::int32_t RefOf(std::int32_t K) { return K % (kSmallRows + kSmallRows / 10) + 1; }

std::vector<std::int32_t> Shuffled(std::int32_t Count, unsigned Seed) {
    std::vector<std::int32_t> v(static_cast<std::size_t>(Count));
    std::iota(v.begin(), v.end(), 1);
    std::shuffle(v.begin(), v.end(), std::mt19937(Seed));
    return v;
}

double Seconds(std::chrono::steady_clock::time_point Start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// ---------------------------------------------------------------------------------------
// The two sides behind one small interface: a statement prepared once and re-executed
// with new parameter values (bound by position, 1-based), and transactions.

class Statement {
public:
    virtual ~Statement() = default;
    virtual void Bind(int Index, std::int64_t Value) = 0;
    virtual void Bind(int Index, double Value) = 0;
    virtual void Bind(int Index, const std::string& Value) = 0;
    // Runs the statement; a query's rows are all read (every column, by its type) and
    // counted; a change answers its affected-row count.
    virtual std::int64_t Run() = 0;
};

class Side {
public:
    virtual ~Side() = default;
    virtual std::unique_ptr<Statement> Prepare(const std::string& Sql) = 0;
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    // Replaces the table "bulk" by an empty one.
    virtual void RecreateBulk() = 0;
    std::int64_t Run(const std::string& Sql) { return Prepare(Sql)->Run(); }
};

class SqliteStatement : public Statement {
public:
    SqliteStatement(sqlite3* Db, const std::string& Sql) : db_(Db) {
        if (sqlite3_prepare_v2(Db, Sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(Sql + ": " + sqlite3_errmsg(Db));
    }
    ~SqliteStatement() override { sqlite3_finalize(stmt_); }
    void Bind(int Index, std::int64_t Value) override { sqlite3_bind_int64(stmt_, Index, Value); }
    void Bind(int Index, double Value) override { sqlite3_bind_double(stmt_, Index, Value); }
    void Bind(int Index, const std::string& Value) override {
        sqlite3_bind_text(stmt_, Index, Value.c_str(), static_cast<int>(Value.size()), SQLITE_TRANSIENT);
    }
    std::int64_t Run() override {
        const int columns = sqlite3_column_count(stmt_);
        std::int64_t rows = 0;
        int rc;
        while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
            for (int i = 0; i < columns; ++i) {
                switch (sqlite3_column_type(stmt_, i)) {
                    case SQLITE_INTEGER: benchmark::DoNotOptimize(sqlite3_column_int64(stmt_, i)); break;
                    case SQLITE_FLOAT: benchmark::DoNotOptimize(sqlite3_column_double(stmt_, i)); break;
                    default: benchmark::DoNotOptimize(sqlite3_column_text(stmt_, i)); break;
                }
            }
            ++rows;
        }
        if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
        sqlite3_reset(stmt_);
        return columns ? rows : sqlite3_changes(db_);
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

class SqliteSide : public Side {
public:
    SqliteSide() : folder_(TempDirectory("orvale_sqlsuite_sqlite_")) {
        sqlite3_open((folder_ + "/suite.db").c_str(), &db_);
        Exec("PRAGMA page_size=4096; PRAGMA cache_size=200; PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF");
        Exec("CREATE TABLE facts (k INTEGER PRIMARY KEY, n INTEGER, s VARCHAR(20), d DOUBLE, g INTEGER, ref INTEGER)");
        Exec("CREATE INDEX facts_n ON facts (n)");
        Exec("CREATE TABLE small (id INTEGER PRIMARY KEY, name VARCHAR(20))");
    }
    ~SqliteSide() override {
        sqlite3_close(db_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::unique_ptr<Statement> Prepare(const std::string& Sql) override {
        return std::make_unique<SqliteStatement>(db_, Sql);
    }
    void Begin() override { Exec("BEGIN"); }
    void Commit() override { Exec("COMMIT"); }
    void RecreateBulk() override {
        Exec("DROP TABLE IF EXISTS bulk");
        Exec("CREATE TABLE bulk (k INTEGER PRIMARY KEY, n INTEGER, s VARCHAR(20), d DOUBLE)");
    }

private:
    void Exec(const std::string& Sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, Sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string text = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(Sql + ": " + text);
        }
    }
    std::string folder_;
    sqlite3* db_ = nullptr;
};

// A query component prepared once; its parameters are named p1, p2, ... in the text and
// bound by their position.
class EngineStatement : public Statement {
public:
    EngineStatement(const std::string& DatabaseName, const std::string& Sql)
        : query_(nullptr), isQuery_(Sql.rfind("SELECT", 0) == 0) {
        query_.SetDatabaseName(DatabaseName);
        query_.SQL().SetText(Sql);
        query_.Prepare();
    }
    ~EngineStatement() override {
        query_.Close();
        query_.UnPrepare();
    }
    void Bind(int Index, std::int64_t Value) override { Param(Index)->SetAsLargeInt(Value); }
    void Bind(int Index, double Value) override { Param(Index)->SetAsFloat(Value); }
    void Bind(int Index, const std::string& Value) override { Param(Index)->SetAsString(Value); }
    std::int64_t Run() override {
        if (!isQuery_) {
            query_.ExecSQL();
            return query_.GetRowsAffected();
        }
        query_.Close();
        query_.Open();
        const int columns = query_.FieldCount();
        std::vector<vcl::TField*> fields;
        for (int i = 0; i < columns; ++i) fields.push_back(query_.Fields()[i]);
        std::int64_t rows = 0;
        for (; !query_.Eof(); query_.Next()) {
            for (vcl::TField* field : fields) {
                switch (field->DataType()) {
                    case vcl::ftSmallint:
                    case vcl::ftInteger:
                    case vcl::ftWord:
                    case vcl::ftAutoInc:
                    case vcl::ftLargeint: benchmark::DoNotOptimize(field->AsLargeInt()); break;
                    case vcl::ftFloat: benchmark::DoNotOptimize(field->AsFloat()); break;
                    default: benchmark::DoNotOptimize(field->AsString()); break;
                }
            }
            ++rows;
        }
        return rows;
    }

private:
    // The Index-th marker's parameter: the query's parameters are in the order of their
    // markers, so binding by position needs no look-up by name, as SQLite's side binds.
    vcl::TParam* Param(int Index) { return query_.Params().Items(Index - 1); }
    TACRQuery query_;
    bool isQuery_;
};

class EngineSide : public Side {
public:
    EngineSide() : folder_(TempDirectory("orvale_sqlsuite_")), database_(nullptr) {
        database_.SetDatabaseName(kName);
        database_.SetDatabaseFileName(folder_ + "/suite.adb");
        database_.Options().SetPageSize(4096);
        database_.CreateDatabase();
        database_.Open();
        Run("CREATE TABLE facts (k INTEGER, n INTEGER, s VARCHAR(20), d DOUBLE, g INTEGER, ref INTEGER, PRIMARY KEY (k))");
        Run("CREATE INDEX facts_n ON facts (n)");
        Run("CREATE TABLE small (id INTEGER, name VARCHAR(20), PRIMARY KEY (id))");
    }
    ~EngineSide() override {
        database_.Close();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // The text with its "?" markers numbered as named parameters :p1, :p2, ...
    std::unique_ptr<Statement> Prepare(const std::string& Sql) override {
        std::string text;
        int number = 0;
        for (char c : Sql) text += c == '?' ? ":p" + std::to_string(++number) : std::string(1, c);
        return std::make_unique<EngineStatement>(kName, text);
    }
    void Begin() override { database_.StartTransaction(); }
    void Commit() override { database_.Commit(false); }
    void RecreateBulk() override {
        Run("DROP TABLE bulk");
        Run("CREATE TABLE bulk (k INTEGER, n INTEGER, s VARCHAR(20), d DOUBLE, PRIMARY KEY (k))");
    }

private:
    static constexpr const char* kName = "SQLSUITE";
    std::string folder_;
    TACRDatabase database_;
};

// Fills facts and small (in one transaction each), the same rows in the same shuffled order.
void Fill(Side& S) {
    S.Begin();
    auto facts = S.Prepare("INSERT INTO facts (k, n, s, d, g, ref) VALUES (?, ?, ?, ?, ?, ?)");
    for (std::int32_t k : Shuffled(kRows, 5)) {
        facts->Bind(1, static_cast<std::int64_t>(k));
        facts->Bind(2, static_cast<std::int64_t>(NOf(k)));
        facts->Bind(3, SOf(k));
        facts->Bind(4, DOf(k));
        facts->Bind(5, static_cast<std::int64_t>(GOf(k)));
        facts->Bind(6, static_cast<std::int64_t>(RefOf(k)));
        facts->Run();
    }
    S.Commit();
    S.Begin();
    auto small = S.Prepare("INSERT INTO small (id, name) VALUES (?, ?)");
    for (std::int32_t id = 1; id <= kSmallRows; ++id) {
        small->Bind(1, static_cast<std::int64_t>(id));
        small->Bind(2, "airfield-" + std::to_string(id));
        small->Run();
    }
    S.Commit();
}

// One workload: its untimed preparation, its timed body (answering a count that must equal
// Expected), its untimed clean-up, and the number of units its figure is divided by.
struct Workload {
    const char* Name;
    const char* Unit;
    std::int64_t Units;
    std::int64_t Expected;
    std::function<void(Side&)> Before;
    std::function<std::int64_t(Side&)> Body;
    std::function<void(Side&)> After;
};

std::int64_t InsertBulk(Side& S, std::int32_t Rows, bool InOneTransaction) {
    auto insert = S.Prepare("INSERT INTO bulk VALUES (?, ?, ?, ?)");
    if (InOneTransaction) S.Begin();
    std::int64_t affected = 0;
    for (std::int32_t k = 1; k <= Rows; ++k) {
        insert->Bind(1, static_cast<std::int64_t>(k));
        insert->Bind(2, static_cast<std::int64_t>(NOf(k)));
        insert->Bind(3, SOf(k));
        insert->Bind(4, DOf(k));
        affected += insert->Run();
    }
    if (InOneTransaction) S.Commit();
    return affected;
}

std::int64_t Ranges(Side& S, std::int32_t Width, std::int32_t Runs) {
    auto range = S.Prepare("SELECT k, s FROM facts WHERE n BETWEEN ? AND ?");
    std::int64_t rows = 0;
    for (std::int32_t i = 0; i < Runs; ++i) {
        const std::int64_t low = static_cast<std::int64_t>(i) * 4513 % (kRows - Width);
        range->Bind(1, low);
        range->Bind(2, low + Width - 1);
        rows += range->Run();
    }
    return rows;
}

// The rows DELETE removes (n below a tenth) inserted again.
void RestoreDeleted(Side& S) {
    S.Begin();
    auto facts = S.Prepare("INSERT INTO facts (k, n, s, d, g, ref) VALUES (?, ?, ?, ?, ?, ?)");
    for (std::int32_t k = 1; k <= kRows; ++k) {
        if (NOf(k) >= kRows / 10) continue;
        facts->Bind(1, static_cast<std::int64_t>(k));
        facts->Bind(2, static_cast<std::int64_t>(NOf(k)));
        facts->Bind(3, SOf(k));
        facts->Bind(4, DOf(k));
        facts->Bind(5, static_cast<std::int64_t>(GOf(k)));
        facts->Bind(6, static_cast<std::int64_t>(RefOf(k)));
        facts->Run();
    }
    S.Commit();
}

// The inner join's row count: the rows whose reference has a partner.
std::int64_t InnerJoinRows() {
    std::int64_t rows = 0;
    for (std::int32_t k = 1; k <= kRows; ++k) rows += RefOf(k) <= kSmallRows;
    return rows;
}

// The rows with n below 2,000 whose reference is (Inside) or is not among small's first 500 ids.
std::int64_t SubqueryRows(bool Inside) {
    std::int64_t rows = 0;
    for (std::int32_t k = 1; k <= kRows; ++k)
        if (NOf(k) < 2000) rows += (RefOf(k) <= 500) == Inside;
    return rows;
}

const std::vector<Workload>& Workloads() {
    static const std::vector<Workload> workloads = {
        {"InsertTransaction", "ns_per_row", kRows, kRows, [](Side& S) { S.RecreateBulk(); },
         [](Side& S) { return InsertBulk(S, kRows, true); }, nullptr},
        {"InsertAutocommit", "ns_per_row", kAutocommitRows, kAutocommitRows, [](Side& S) { S.RecreateBulk(); },
         [](Side& S) { return InsertBulk(S, kAutocommitRows, false); }, nullptr},
        {"PointLookup", "ns_per_lookup", kLookups, kLookups, nullptr,
         [](Side& S) {
             auto lookup = S.Prepare("SELECT k, n, s, d FROM facts WHERE k = ?");
             std::int64_t found = 0;
             const auto keys = Shuffled(kRows, 11);
             for (std::int32_t i = 0; i < kLookups; ++i) {
                 lookup->Bind(1, static_cast<std::int64_t>(keys[static_cast<std::size_t>(i)]));
                 found += lookup->Run();
             }
             return found;
         },
         nullptr},
        {"Range1", "ns_per_run", kRangeRuns, kRangeRuns * (kRows / 100), nullptr,
         [](Side& S) { return Ranges(S, kRows / 100, kRangeRuns); }, nullptr},
        {"Range10", "ns_per_run", kRangeRuns / 4, kRangeRuns / 4 * (kRows / 10), nullptr,
         [](Side& S) { return Ranges(S, kRows / 10, kRangeRuns / 4); }, nullptr},
        {"JoinInner", "ns_per_run", 1, InnerJoinRows(), nullptr,
         [](Side& S) { return S.Run("SELECT f.k, m.name FROM facts f INNER JOIN small m ON f.ref = m.id"); }, nullptr},
        {"JoinLeft", "ns_per_run", 1, kRows, nullptr,
         [](Side& S) { return S.Run("SELECT f.k, m.name FROM facts f LEFT JOIN small m ON f.ref = m.id"); }, nullptr},
        {"GroupBy", "ns_per_run", 1, 7, nullptr,
         [](Side& S) { return S.Run("SELECT g, COUNT(*), SUM(n) FROM facts GROUP BY g"); }, nullptr},
        {"OrderBy", "ns_per_run", 1, kRows, nullptr,
         [](Side& S) { return S.Run("SELECT k, d FROM facts ORDER BY d"); }, nullptr},
        {"CountAll", "ns_per_run", 1, 1, nullptr, [](Side& S) { return S.Run("SELECT COUNT(*) FROM facts"); }, nullptr},
        {"Delete10", "ns_per_run", 1, kRows / 10, nullptr,
         [](Side& S) { return S.Run("DELETE FROM facts WHERE n < 10000"); }, RestoreDeleted},
        {"Update10", "ns_per_run", 1, kRows / 10, nullptr,
         [](Side& S) { return S.Run("UPDATE facts SET d = 0.5 WHERE n >= 50000 AND n < 60000"); }, nullptr},
        {"InSubquery", "ns_per_run", 1, SubqueryRows(true), nullptr,
         [](Side& S) { return S.Run("SELECT k FROM facts WHERE n < 2000 AND ref IN (SELECT id FROM small WHERE id <= 500)"); },
         nullptr},
        {"NotInSubquery", "ns_per_run", 1, SubqueryRows(false), nullptr,
         [](Side& S) {
             return S.Run("SELECT k FROM facts WHERE n < 2000 AND ref NOT IN (SELECT id FROM small WHERE id <= 500)");
         },
         nullptr},
    };
    return workloads;
}

// The two filled databases, made on first use and closed before the program ends.
std::unique_ptr<SqliteSide> gSqlite;
std::unique_ptr<EngineSide> gEngine;

template <class TSide>
TSide& Filled(std::unique_ptr<TSide>& Holder) {
    if (!Holder) {
        Holder = std::make_unique<TSide>();
        Fill(*Holder);
    }
    return *Holder;
}

// Runs workload W on side S for the benchmark's iterations and reports its figure (and,
// for the engine, the ratio to SQLite's).
void Measure(benchmark::State& State, const Workload& W, bool IsSqlite) {
    try {
        Side& side = IsSqlite ? static_cast<Side&>(Filled(gSqlite)) : static_cast<Side&>(Filled(gEngine));
        double total = 0;
        std::int64_t runs = 0;
        for (auto _ : State) {
            if (W.Before) W.Before(side);
            const auto start = std::chrono::steady_clock::now();
            const std::int64_t count = W.Body(side);
            total += Seconds(start);
            if (W.After) W.After(side);
            ++runs;
            if (count != W.Expected) {
                State.SkipWithError(("count " + std::to_string(count) + ", expected " + std::to_string(W.Expected)).c_str());
                return;
            }
        }
        const double ns = total * 1e9 / static_cast<double>(runs * W.Units);
        State.counters[W.Unit] = ns;
        if (IsSqlite)
            Anchors().Note(W.Name, ns, State.iterations());
        else if (const double ratio = Anchors().RatioTo(W.Name, ns))
            State.counters["ratio_to_sqlite"] = ratio;
    } catch (const std::exception& e) {
        State.SkipWithError(e.what());
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::printf(
        "SQL suite: engine (query component, disk database) beside SQLite; page size 4096, cache 200 pages;\n"
        "durability: SQLite journal_mode=DELETE synchronous=OFF; engine rollback journal, no sync, COMMIT NOFLUSH.\n");
    for (const Workload& w : Workloads()) {
        benchmark::RegisterBenchmark((std::string("SQLite/") + w.Name).c_str(),
                                     [&w](benchmark::State& s) { Measure(s, w, true); })
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Engine/") + w.Name).c_str(),
                                     [&w](benchmark::State& s) { Measure(s, w, false); })
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gEngine.reset();
    gSqlite.reset();
    return 0;
}
