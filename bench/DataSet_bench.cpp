// The engine dataset's record path beside SQLite walking the same rows in the same run: an
// in-memory table of 20,000 rows (integer key, varchar(20), double) read once in key order,
// each row's three values taken. The engine is walked twice: through the local cursor alone
// (the storage engine's own cost) and through the dataset component (what a form pays), so
// the figures show what the dataset layer adds per move on top of the cursor. Each engine
// figure carries its ratio to SQLite's (below 1 means the engine is faster).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "BenchSupport.h"
#include "VODLocalEngine.h"
#include "VODMainDataSet.h"
#include "VODMainDatabase.h"

namespace {

// Walks one set of rows three ways and compares the cost per row: SQLite, the bare local cursor,
// and the dataset component on top of such a cursor. MemorySession builds the engine's table on
// first use, and both engine walks then open it by name with empty definitions. Each walk adds the
// key, the name's length and the truncated double into a sum, so all three take the same values
// from every row. Report anchors SQLite first and the cursor second, which fixes the order in
// which the benchmarks are registered.
constexpr std::int32_t kRows = 20000;
// The cursor that fills the table and the two that walk it must agree on this name.
const char* const kTable = "BENCHWALK";

// At most 14 characters, so it fits the 20-character column and the 24-byte buffers of the walks.
// Key 127 gives 1005713 modulo 1000003, hence "FLIGHT-5710".
std::string NameOf(std::int32_t Key) { return "FLIGHT-" + std::to_string(Key * 7919 % 1000003); }

// Kind is 0 for SQLite, 1 for the cursor and 2 for the dataset. Seconds and Rows are totals over
// all iterations, so the quotient needs no further division by the run count.
void Report(benchmark::State& State, double Seconds, std::int64_t Rows, int Kind) {
    const double ns = Seconds * 1e9 / static_cast<double>(Rows);
    State.counters["ns_per_row"] = ns;
    if (Kind == 0) {
        Anchors().Note("sqlite", ns, State.iterations());
        return;
    }
    if (const double ratio = Anchors().RatioTo("sqlite", ns)) State.counters["ratio_to_sqlite"] = ratio;
    // The cursor's figure becomes a second anchor, against which the dataset's ratio shows the
    // cost of the component layer alone.
    if (Kind == 1) Anchors().Note("cursor", ns, State.iterations());
    else if (const double ratio = Anchors().RatioTo("cursor", ns)) State.counters["ratio_to_cursor"] = ratio;
}

// ---- SQLite -------------------------------------------------------------------------------------

void BM_SQLiteWalk(benchmark::State& State) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    // The trailing BEGIN opens the transaction that the COMMIT after the fill closes. An INTEGER
    // PRIMARY KEY is the rowid itself, so ORDER BY a follows the table's own tree and needs
    // neither a sort nor a second index.
    sqlite3_exec(db, "CREATE TABLE t (a INTEGER PRIMARY KEY, b VARCHAR(20), c DOUBLE); BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?)", -1, &insert, nullptr);
    for (std::int32_t key = 1; key <= kRows; ++key) {
        const std::string name = NameOf(key);
        sqlite3_bind_int(insert, 1, key);
        sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 3, key * 0.5);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT a, b, c FROM t ORDER BY a", -1, &select, nullptr);
    double seconds = 0;
    std::int64_t rows = 0;
    for (auto _ : State) {
        const auto start = std::chrono::steady_clock::now();
        std::int64_t sum = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            sum += sqlite3_column_int(select, 0);
            sum += sqlite3_column_bytes(select, 1);
            // The cast drops the fraction, as in the other two walks: key 3 stores 1.5 and adds 1.
            sum += static_cast<std::int64_t>(sqlite3_column_double(select, 2));
            ++rows;
        }
        // Rewinds the statement so that the next iteration reads from the first row again; it
        // stays prepared, and preparing is not timed.
        sqlite3_reset(select);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    Report(State, seconds, rows, 0);
}

// ---- The engine -----------------------------------------------------------------------------------

// The in-memory table of the walk, made once through a local cursor.
TACRLocalSession& MemorySession() {
    // Built by the first caller and kept for the rest of the process, because the in-memory rows
    // are reached through this session by every later cursor and dataset.
    static TACRLocalSession* session = [] {
        auto* s = new TACRLocalSession();
        s->DatabaseName = "MEMORY";
        s->SetConnected(true);
        TACRFieldDefs fields;
        TACRIndexDefs indexes;
        TACRConstraintDefs constraints;
        TACRFieldDef* a = fields.AddCreated();
        a->Name = "A";
        a->SetFieldDefDataType(aftInteger, 0);
        TACRFieldDef* b = fields.AddCreated();
        b->Name = "B";
        b->SetFieldDefDataType(aftString, 20);
        TACRFieldDef* c = fields.AddCreated();
        c->Name = "C";
        c->SetFieldDefDataType(aftDouble, 0);
        TACRIndexDef* pk = indexes.AddCreated();
        pk->Name = "PK_BENCH";
        pk->Unique = pk->Primary = true;
        pk->SetColumnCount(1);
        pk->GetIndexColumn(0).FieldName = "A";
        TACRLocalCursor cursor;
        cursor.Session = s;
        cursor.TableName = kTable;
        cursor.InMemory = true;
        // With filled definitions this call brings the table into being; the walks pass empty ones
        // and so depend on this having run.
        cursor.OpenTableByFieldDefs(fields, indexes, constraints);
        std::uint8_t* buffer = cursor.AllocateRecordBuffer();
        cursor.CurrentRecordBuffer = buffer;
        for (std::int32_t key = 1; key <= kRows; ++key) {
            cursor.InternalInitRecord(buffer, true);
            TACRVariant a, b, c;
            a.SetDataAsSignedInt32(key);
            cursor.SetFieldValue(a, 0, true, nullptr);
            b.SetDataAsString(NameOf(key));
            cursor.SetFieldValue(b, 1, true, nullptr);
            c.SetDataAsDouble(key * 0.5);
            cursor.SetFieldValue(c, 2, true, nullptr);
            cursor.InternalPost(true);
            // Stops the program's set-up at the first row that fails to post, so no walk is
            // measured over a partly filled table.
            if (cursor.PostResult != 0) throw std::runtime_error(cursor.PostMessage);
        }
        cursor.CurrentRecordBuffer = nullptr;
        cursor.FreeRecordBuffer(buffer);
        return s;
    }();
    return *session;
}

void BM_CursorWalk(benchmark::State& State) {
    TACRLocalCursor cursor;
    cursor.Session = &MemorySession();
    cursor.TableName = kTable;
    cursor.InMemory = true;
    TACRFieldDefs fields;
    TACRIndexDefs indexes;
    TACRConstraintDefs constraints;
    cursor.OpenTableByFieldDefs(fields, indexes, constraints);
    // Selects the primary key's index, which gives the walk the same order as SQLite's ORDER BY a.
    cursor.SetIndexName("PK_BENCH");
    std::uint8_t* buffer = cursor.AllocateRecordBuffer();
    cursor.CurrentRecordBuffer = buffer;
    double seconds = 0;
    std::int64_t rows = 0;
    for (auto _ : State) {
        const auto start = std::chrono::steady_clock::now();
        std::int64_t sum = 0;
        // Places the cursor before the first row, so the first grmNext below delivers row one. A
        // nonzero result ends the loop.
        cursor.InternalFirst();
        while (cursor.GetRecordBuffer(grmNext) == 0) {
            std::int32_t a = 0;
            char b[24];
            double c = 0;
            // Reads from the buffer that GetRecordBuffer has just filled, since
            // CurrentRecordBuffer points to it. The text arrives with a terminator, which strlen
            // relies on.
            cursor.GetFieldData(0, &a, buffer);
            cursor.GetFieldData(1, b, buffer);
            cursor.GetFieldData(2, &c, buffer);
            sum += a + static_cast<std::int64_t>(std::strlen(b)) + static_cast<std::int64_t>(c);
            ++rows;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(sum);
    }
    cursor.CurrentRecordBuffer = nullptr;
    cursor.FreeRecordBuffer(buffer);
    Report(State, seconds, rows, 1);
}

// The dataset over the walk's table, as the table component would open it.
class TWalkDataSet : public TACRDataSet {
public:
    explicit TWalkDataSet(vcl::TComponent* AOwner) : TACRDataSet(AOwner) {}

protected:
    // The unique_ptr frees the cursor if opening throws; once the index is set, release hands
    // ownership to the caller. The definitions stay empty because the table already exists in the
    // session.
    TACRCursor* CreateHandle() override {
        auto cursor = std::make_unique<TACRLocalCursor>();
        cursor->Session = GetDBHandle();
        cursor->TableName = kTable;
        cursor->InMemory = true;
        TACRFieldDefs fields;
        TACRIndexDefs indexes;
        TACRConstraintDefs constraints;
        cursor->OpenTableByFieldDefs(fields, indexes, constraints);
        cursor->SetIndexName("PK_BENCH");
        return cursor.release();
    }
};

void BM_DataSetWalk(benchmark::State& State) {
    // Called only for its effect. The dataset reaches the session through the name "MEMORY", not
    // through a reference, so the session and its table must exist before Open, even when this
    // benchmark runs by itself.
    MemorySession();
    TWalkDataSet dataset(nullptr);
    dataset.SetDatabaseName("MEMORY");
    dataset.Open();
    vcl::TField* a = dataset.FieldByName("A");
    vcl::TField* b = dataset.FieldByName("B");
    vcl::TField* c = dataset.FieldByName("C");
    double seconds = 0;
    std::int64_t rows = 0;
    for (auto _ : State) {
        const auto start = std::chrono::steady_clock::now();
        std::int64_t sum = 0;
        // First rewinds on each iteration, so the dataset is opened once and the opening stays out
        // of the figure.
        for (dataset.First(); !dataset.Eof(); dataset.Next()) {
            char name[24];
            b->GetData(name);
            sum += a->AsInteger() + static_cast<std::int64_t>(std::strlen(name)) + static_cast<std::int64_t>(c->AsFloat());
            ++rows;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(sum);
    }
    dataset.Close();
    Report(State, seconds, rows, 2);
}

}  // namespace

// Registration order is run order: SQLite supplies the anchor for both engine walks, and the
// cursor the one for the dataset.
BENCHMARK(BM_SQLiteWalk)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CursorWalk)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataSetWalk)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
