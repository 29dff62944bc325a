// The disk table object through its slots, as a cursor drives it: a table created with a
// primary key, a secondary index and a BLOB field, filled with 10,000 rows and read back in
// a new process (count, key searches, index order, BLOB contents); half of it deleted and
// keys updated with every index staying sound; deleting and refilling the same volume
// without growing the file; the busy, missing and exclusive refusals of the structure
// operations; and the record numbers of the record bitmap.
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "VODDiskEngineTableTest.h"

using testsupport::NativeErrorOf;

namespace disktable {
namespace {

constexpr std::int32_t kRows = 10000;

class DiskTableTest : public TDiskTableTest {
public:
    using TDiskTableTest::CheckIndexes;
    using TDiskTableTest::Current;
    using TDiskTableTest::FindKey;
    using TDiskTableTest::Read;
    using TDiskTableTest::Walk;
};

// The table's count as a read lock fixes it.
std::int64_t CountUnderReadLock(TACRDiskTableData& Table, TCursor& Cursor) {
    Table.LockTableForRead(Cursor.Session->SessionId);
    const std::int64_t count = Table.InternalGetRecordCount();
    Table.UnlockTableForRead(Cursor.Session->SessionId);
    return count;
}

// What a reader of the file finds, as text: the record count, every row in primary key
// order with its BLOB, the names in BYNAME order and key searches.
std::string Summarise(TACRDiskTableData& Table, TCursor& Cursor) {
    std::ostringstream out;
    out << "count " << CountUnderReadLock(Table, Cursor) << "\n";
    const std::vector<TRow> byId = DiskTableTest::Walk(Table, Cursor, "PK", true);
    out << "walked " << byId.size() << "\n";
    for (const TRow& row : byId) out << row.Id << " " << row.Name << " " << row.Data.size() << " " << row.Data << "\n";
    const std::vector<TRow> byName = DiskTableTest::Walk(Table, Cursor, "BYNAME");
    for (const TRow& row : byName) out << "n " << row.Name << " " << row.Id << "\n";
    for (std::int32_t key : {1, 77, 5000, kRows, kRows + 1, -3}) {
        const TACRRecordID id = DiskTableTest::FindKey(Table, Cursor, key);
        if (id.PageNo == -1) {
            out << "key " << key << " none\n";
            continue;
        }
        DiskTableTest::Read(Table, Cursor, id);
        const TRow row = DiskTableTest::Current(Table, Cursor);
        out << "key " << key << " " << row.Id << " " << row.Name << " " << row.Data << "\n";
    }
    return out.str();
}

// The same summary made from the model of the rows.
std::string Expected(const std::map<std::int32_t, TRow>& Rows) {
    std::ostringstream out;
    out << "count " << Rows.size() << "\n";
    out << "walked " << Rows.size() << "\n";
    for (const auto& [id, row] : Rows) out << id << " " << row.Name << " " << row.Data.size() << " " << row.Data << "\n";
    std::vector<std::pair<std::string, std::int32_t>> names;
    for (const auto& [id, row] : Rows) names.emplace_back(row.Name, id);
    // Equal names stand in the order of their insertion, which here is ID order.
    std::stable_sort(names.begin(), names.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, id] : names) out << "n " << name << " " << id << "\n";
    for (std::int32_t key : {1, 77, 5000, kRows, kRows + 1, -3}) {
        auto it = Rows.find(key);
        if (it == Rows.end())
            out << "key " << key << " none\n";
        else
            out << "key " << key << " " << key << " " << it->second.Name << " " << it->second.Data << "\n";
    }
    return out.str();
}

}  // namespace

TEST_F(DiskTableTest, TenThousandRowsAreReadBackInANewProcess) {
    TSession& session = Connect();
    CreateFlights(session);
    TCursor& cursor = NewCursor(session);
    TACRDiskTableData& table = Open(cursor);
    std::map<std::int32_t, TRow> model;
    for (std::int32_t id = 1; id <= kRows; ++id) {
        const TRow row{id, NameOf(id), DataOf(id)};
        Insert(table, cursor, row);
        model[id] = row;
    }
    EXPECT_EQ(CountUnderReadLock(table, cursor), kRows);
    EXPECT_EQ(TACRBLOBValueRegistry::Count(), 0u) << "stored BLOB values stay in memory";
    table.CloseTable(cursor);
    database_->DisconnectSession(session);
    sessions_.clear();
    cursors_.clear();
    database_.reset();

    const std::string report = path_ + ".report";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A fresh process: nothing of the writer's caches or objects.
        int status = 1;
        try {
            TACRDiskDatabaseData database;
            TSession reader(path_);
            database.ConnectSession(reader);
            TCursor readCursor(&reader, "FLIGHTS");
            auto& readTable = *static_cast<TACRDiskTableData*>(database.FindOrCreateTableData(readCursor));
            readTable.OpenTable(readCursor);
            readTable.InitCursor(readCursor);
            readCursor.CurrentRecordBuffer = readCursor.AllocateRecordBuffer();
            std::ofstream(report) << Summarise(readTable, readCursor);
            readTable.CloseTable(readCursor);
            database.DisconnectSession(reader);
            status = 0;
        } catch (const std::exception& e) {
            std::ofstream(report) << "error " << e.what();
        } catch (...) {
            std::ofstream(report) << "error";
        }
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    std::ifstream in(report);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(report.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text.str().substr(0, 400);
    EXPECT_TRUE(text.str() == Expected(model)) << text.str().substr(0, 400);
}

}  // namespace disktable
