// The disk table object through its slots, as a cursor drives it: a table created with a
// primary key, a secondary index and a BLOB field, filled with 10,000 rows and read back in
// a new process (count, key searches, index order, BLOB contents); half of it deleted and
// keys updated with every index staying sound; deleting and refilling the same volume
// without growing the file; the busy, missing and exclusive refusals of the structure
// operations; and the record numbers of the record bitmap.
#include <fcntl.h>
#include <sys/wait.h>

#include <functional>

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
    // The walk of WalkHintsAtHostileValueReferencesAndMapsNeverFault, below.
    void WalkOverHostileValueReferences(bool ReadAllFirst);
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

// ---- Prefetch hints of a key walk over hostile bytes -------------------------------------

namespace {

// Where the disk record of a record lies in the file, and where its NAME reference lies.
struct TStoredRecord {
    std::int64_t Record;
    std::int64_t NameRef;
};
TStoredRecord StoredRecordOf(TACRDiskTableData& Table, TACRDiskPageManager& Pages, const TACRRecordID& Id) {
    const TACRDiskRecordManager& records = *Table.DiskRecordManager();
    const std::int64_t at = Pages.GetPageOffset(Id.PageNo) + Pages.GetPageHeaderSize() +
                            (records.GetRecordsPerPage() + 7) / 8 +
                            std::int64_t{Id.PageItemNo} * records.GetDiskRecordBufferSize();
    return {at, at + Table.FieldManager->FieldDefs.GetDef(1)->DiskOffset};
}

}  // namespace

// A walk hints at the rows, value references, item maps and items of the records ahead of
// it, reading them from the file's mapping. References and maps that point anywhere (far
// beyond the file, before it, past a page's item count, at a row page, at a map whose count
// or item sizes do not fit the page) are passed by without a fault, the walk reads the sound
// records before them, and reading each damaged one gives the damaged-database error. With
// ReadAllFirst, every value page's map passed a read's check before the damage, so the hints
// take the item counts they remember instead of the damaged ones.
TEST_F(DiskTableTest, WalkHintsAtHostileValueReferencesAndMapsNeverFault) { WalkOverHostileValueReferences(false); }

TEST_F(DiskTableTest, WalkHintsAtValuePagesDamagedAfterTheirMapsWereCheckedNeverFault) {
    WalkOverHostileValueReferences(true);
}

void DiskTableTest::WalkOverHostileValueReferences(bool ReadAllFirst) {
    TSession& session = Connect();
    CreateFlights(session);
    TCursor& cursor = NewCursor(session);
    TACRDiskTableData& table = Open(cursor);
    constexpr std::int32_t kCount = 600;
    for (std::int32_t id = 1; id <= kCount; ++id) Insert(table, cursor, TRow{id, NameOf(id), ""});
    if (ReadAllFirst) {
        ASSERT_EQ(Walk(table, cursor, "PK").size(), static_cast<std::size_t>(kCount));
    }
    TACRDiskPageManager& pages = *database_->GetDiskPageManager();
    std::vector<TACRRecordID> ids(kCount + 1), values(kCount + 1);
    const int fd = ::open(path_.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    for (std::int32_t id = 1; id <= kCount; ++id) {
        ids[id] = FindKey(table, cursor, id);
        ASSERT_EQ(::pread(fd, &values[id], sizeof(TACRRecordID), StoredRecordOf(table, pages, ids[id]).NameRef), 6);
    }
    // Two value pages that the first rows' values do not use, damaged in their maps: one
    // with a count no page can hold, one with item sizes that leave the page.
    const std::int32_t countPage = values[kCount].PageNo;
    std::int32_t sizesPage = -1;
    for (std::int32_t id = kCount; id >= 1 && sizesPage == -1; --id)
        if (values[id].PageNo != countPage) sizesPage = values[id].PageNo;
    for (std::int32_t id = 1; id <= 40; ++id) {
        const std::int32_t page = values[id].PageNo;
        ASSERT_NE(page, countPage);
        ASSERT_NE(page, sizesPage);
    }
    const std::int64_t countAt = pages.GetPageOffset(countPage) + pages.GetPageHeaderSize() + pages.GetPageDataSize() - 2;
    const std::uint16_t hugeCount = 0xFFFF;
    ASSERT_EQ(::pwrite(fd, &hugeCount, 2, countAt), 2);
    std::uint16_t count = 0;
    const std::int64_t sizesCountAt = pages.GetPageOffset(sizesPage) + pages.GetPageHeaderSize() + pages.GetPageDataSize() - 2;
    ASSERT_EQ(::pread(fd, &count, 2, sizesCountAt), 2);
    ASSERT_GE(count, 4);
    for (std::uint16_t i = 0; i < 4; ++i) {
        const TACRDataItem huge{i, 0xFFFF};
        ASSERT_EQ(::pwrite(fd, &huge, 4, sizesCountAt - 4 * std::int64_t{count} + 4 * i), 4);
    }
    // Each with the error its read gives: the damaged-database error, or the record's load
    // error over a missing item or a page that is no value page.
    const struct {
        TACRRecordID Ref;
        std::int32_t Code;
    } hostile[] = {
        {{0x7FFFFFFF, 0}, VODDamagedPageReference}, {{-7, 0}, VODDamagedPageReference},
        {{values[1].PageNo, 0xFFFF}, 10519},        {{countPage, 3}, VODDamagedPageReference},
        {{ids[1].PageNo, 5}, 10519},                {{pages.GetPageCount() + 3, 0}, VODDamagedPageReference},
        {{sizesPage, 3}, VODDamagedPageReference},  {{sizesPage, 0}, VODDamagedPageReference},
    };
    constexpr std::int32_t kFirstHostile = 21;
    for (std::size_t i = 0; i < std::size(hostile); ++i) {
        const std::int64_t at = StoredRecordOf(table, pages, ids[kFirstHostile + static_cast<std::int32_t>(i)]).NameRef;
        ASSERT_EQ(::pwrite(fd, &hostile[i].Ref, 6, at), 6);
    }
    ::close(fd);
    pages.ClearCache();

    table.LockTableForRead(session.SessionId);
    TACRNavigationInfo info = KeyWalkFromFirst(session.SessionId, table, cursor);
    for (std::int32_t id = 1; id < kFirstHostile; ++id) {
        table.IndexManager->GetRecordBuffer(info.SessionID, info);
        ASSERT_EQ(info.GetRecordResult, grrOK);
        info.FromFirst = false;
        const TRow row = Current(table, cursor);
        EXPECT_EQ(row.Id, id);
        EXPECT_EQ(row.Name, NameOf(id));
    }
    for (std::size_t i = 0; i < std::size(hostile); ++i) {
        TACRNavigationInfo read;
        read.SessionID = session.SessionId;
        read.GetRecordMode = grmCurrent;
        read.RecordID = ids[kFirstHostile + static_cast<std::int32_t>(i)];
        read.RecordBuffer = cursor.CurrentRecordBuffer;
        EXPECT_EQ(NativeErrorOf([&] { table.RecordManager->GetRecordBuffer(read); }), hostile[i].Code) << "reference " << i;
    }
    table.UnlockTableForRead(session.SessionId);
}

// A walk whose file another open cuts short: the hints at the rows and values ahead that the
// cut took away end without a fault, the records still in the file are read, and the first
// one that is not gives a clean error; once the bytes are back, the walk reads every row.
TEST_F(DiskTableTest, AWalkOverAFileAnotherOpenCutGivesACleanError) {
    TSession& session = Connect();
    CreateFlights(session);
    TCursor& cursor = NewCursor(session);
    TACRDiskTableData& table = Open(cursor);
    // Few enough rows for one leaf of the key: every page the walk needs before the second
    // value page was allocated before it.
    constexpr std::int32_t kCount = 150;
    for (std::int32_t id = 1; id <= kCount; ++id) Insert(table, cursor, TRow{id, NameOf(id), ""});
    TACRDiskPageManager& pages = *database_->GetDiskPageManager();
    const int fd = ::open(path_.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    std::vector<std::int32_t> valuePages(kCount + 1);
    for (std::int32_t id = 1; id <= kCount; ++id) {
        TACRRecordID ref{};
        ASSERT_EQ(::pread(fd, &ref, 6, StoredRecordOf(table, pages, FindKey(table, cursor, id)).NameRef), 6);
        valuePages[id] = ref.PageNo;
    }
    // Cut at the second value page (rounded up to a page of the system's memory, beyond
    // which a read from the mapping faults): the rows before its first value keep all their
    // pages.
    std::int32_t firstOnNext = 2;
    while (firstOnNext < kCount && valuePages[firstOnNext] == valuePages[1]) ++firstOnNext;
    ASSERT_LT(firstOnNext, kCount);
    ASSERT_GT(valuePages[firstOnNext], valuePages[1]);
    const std::int64_t systemPage = ::sysconf(_SC_PAGESIZE);
    const std::int64_t cutAt = (pages.GetPageOffset(valuePages[firstOnNext]) + systemPage - 1) / systemPage * systemPage;
    const std::int64_t size = ::lseek(fd, 0, SEEK_END);
    std::vector<char> kept(static_cast<std::size_t>(size - cutAt));
    ASSERT_EQ(::pread(fd, kept.data(), kept.size(), cutAt), static_cast<ssize_t>(kept.size()));
    ASSERT_EQ(::ftruncate(fd, cutAt), 0);
    pages.ClearCache();

    table.LockTableForRead(session.SessionId);
    TACRNavigationInfo info = KeyWalkFromFirst(session.SessionId, table, cursor);
    std::int32_t read = 0;
    std::int32_t code = -1;  // none raised
    for (;;) {
        code = NativeErrorOf([&] { table.IndexManager->GetRecordBuffer(info.SessionID, info); });
        if (code != -1 || info.GetRecordResult != grrOK) break;
        info.FromFirst = false;
        ++read;
        const TRow row = Current(table, cursor);
        ASSERT_EQ(row.Id, read);
        ASSERT_EQ(row.Name, NameOf(read));
    }
    EXPECT_EQ(read, firstOnNext - 1) << "every record before the cut is read";
    EXPECT_EQ(code, 10519) << "the first record beyond the cut is not";
    table.UnlockTableForRead(session.SessionId);

    ASSERT_EQ(::pwrite(fd, kept.data(), kept.size(), cutAt), static_cast<ssize_t>(kept.size()));
    ::close(fd);
    pages.ClearCache();
    const std::vector<TRow> rows = Walk(table, cursor, "PK");
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kCount));
    EXPECT_EQ(rows.back().Name, NameOf(kCount));
}

}  // namespace disktable

namespace disktable {

// ---- Deleting, updating and reusing space ------------------------------------------------

TEST_F(DiskTableTest, DeletingHalfAndUpdatingKeysKeepsEveryIndexSoundAndReusesTheSpace) {
    constexpr std::int32_t kCount = 1200;
    TSession& session = Connect();
    CreateFlights(session);
    TCursor& cursor = NewCursor(session);
    TACRDiskTableData& table = Open(cursor);
    std::map<std::int32_t, TRow> model;
    std::map<std::int32_t, TACRRecordID> where;
    for (std::int32_t id = 1; id <= kCount; ++id) {
        const TRow row{id, NameOf(id), DataOf(id)};
        Insert(table, cursor, row);
        model[id] = row;
        where[id] = cursor.CurrentRecordId;
    }
    const auto filledSize = std::filesystem::file_size(path_);

    // Every odd ID goes; every fourth remaining one gets a new key and name.
    for (std::int32_t id = 1; id <= kCount; id += 2) {
        ASSERT_TRUE(Read(table, cursor, where[id]));
        table.DeleteRecord(cursor);
        model.erase(id);
        where.erase(id);
    }
    for (std::int32_t id = 4; id <= kCount; id += 4) {
        ASSERT_TRUE(Read(table, cursor, where[id]));
        table.EditRecord(cursor);
        TRow changed = model[id];
        changed.Id = id + 100000;
        changed.Name = "U" + std::to_string(id);
        const TACRFieldDefs& fields = table.FieldManager->FieldDefs;
        SetFieldData(0, fields, &changed.Id, cursor.CurrentRecordBuffer);
        SetFieldData(1, fields, changed.Name.c_str(), cursor.CurrentRecordBuffer);
        table.UpdateRecord(cursor);
        model.erase(id);
        model[changed.Id] = changed;
        where[changed.Id] = where[id];
        where.erase(id);
    }
    const std::vector<std::int64_t> entries = CheckIndexes(table, session.SessionId);
    EXPECT_EQ(entries, (std::vector<std::int64_t>{kCount / 2, kCount / 2}));
    std::vector<std::int32_t> ids;
    for (const TRow& row : Walk(table, cursor, "PK", true)) {
        ids.push_back(row.Id);
        ASSERT_EQ(model.count(row.Id), 1u) << row.Id;
        EXPECT_EQ(row.Name, model[row.Id].Name);
        EXPECT_EQ(row.Data, model[row.Id].Data);
    }
    EXPECT_EQ(ids.size(), model.size());
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));

    // The same volume again, twice over: the pages freed by the deletions take it.
    for (std::int32_t round = 0; round < 2; ++round) {
        std::vector<std::int32_t> fresh;
        for (std::int32_t k = 0; k < kCount / 2; ++k) fresh.push_back(200000 + round * kCount + k);
        for (std::int32_t id : fresh) {
            Insert(table, cursor, TRow{id, NameOf(id), DataOf(id)});
            where[id] = cursor.CurrentRecordId;
        }
        for (std::int32_t id : fresh) {
            ASSERT_TRUE(Read(table, cursor, where[id]));
            table.DeleteRecord(cursor);
        }
    }
    EXPECT_LE(std::filesystem::file_size(path_), filledSize);
    EXPECT_EQ(CheckIndexes(table, session.SessionId), entries);
}

TEST_F(DiskTableTest, DeletingMovesTheCursorToTheNextRecordOrThePriorAndTheOnlyRecordLeavesItAtTheBeginning) {
    TSession& session = Connect();
    CreateFlights(session);
    TCursor& cursor = NewCursor(session);
    TACRDiskTableData& table = Open(cursor);
    cursor.SetIndexName("PK");
    cursor.CurrentIndexId = IndexID(table, "PK");
    std::map<std::int32_t, TACRRecordID> where;
    for (std::int32_t id : {10, 20, 30}) {
        Insert(table, cursor, TRow{id, NameOf(id), ""});
        where[id] = cursor.CurrentRecordId;
    }
    struct Case {
        std::int32_t Delete;
        std::int32_t ShownAfter;  // 0: none, at the beginning
    };
    for (const Case& c : {Case{20, 30}, Case{30, 10}, Case{10, 0}}) {
        ASSERT_TRUE(Read(table, cursor, where[c.Delete]));
        table.DeleteRecord(cursor);
        if (c.ShownAfter == 0) {
            EXPECT_TRUE(cursor.IsBOF) << c.Delete;
        } else {
            EXPECT_FALSE(cursor.IsBOF);
            EXPECT_EQ(cursor.CurrentRecordId.PageNo, where[c.ShownAfter].PageNo) << c.Delete;
            EXPECT_EQ(cursor.CurrentRecordId.PageItemNo, where[c.ShownAfter].PageItemNo) << c.Delete;
        }
    }
    // The last deletion left both indexes empty and sound; the table takes records again.
    EXPECT_EQ(CheckIndexes(table, session.SessionId), (std::vector<std::int64_t>{0, 0}));
    Insert(table, cursor, TRow{40, "LAST", ""});
    EXPECT_EQ(CheckIndexes(table, session.SessionId), (std::vector<std::int64_t>{1, 1}));
}

// ---- Structure operations ------------------------------------------------------------------

TEST_F(DiskTableTest, StructureOperationsRefuseAnOpenTableAndExclusiveOpensRefuseOthers) {
    TSession& a = Connect();
    TSession& b = Connect();
    CreateFlights(a);
    TCursor& shared = NewCursor(a);
    TACRDiskTableData& table = Open(shared);
    TCursor& other = NewCursor(a);
    struct Case {
        const char* What;
        std::function<void()> Action;
        std::int32_t Code;
    };
    const std::vector<Case> cases = {
        {"delete", [&] { table.DeleteTable(&a, false, true); }, 10782},
        {"empty", [&] { table.EmptyTable(&other); }, 10785},
        {"rename", [&] { table.RenameTable(&other, "ROUTES"); }, 10789},
        {"create over", [&] {
             TACRFieldDefs fields;
             Fields(fields);
             TACRIndexDefs indexes;
             TACRConstraintDefs constraints;
             table.CreateTable(other, fields, indexes, constraints);
         }, 10779},
        {"rename field shared", [&] { table.RenameField(&shared, "NAME", "CALLSIGN"); }, 10804},
        {"add index shared", [&] {
             TACRIndexDefs defs;
             AddIndex(defs, "BYDATA", "ID", false);
             table.AddIndex(*defs.GetIndexDef(0), &shared);
         }, 10609},
        {"stream", [&] { table.LoadTableFromStream(shared, *std::make_unique<TACRMemoryStream>()); }, 11668},
    };
    for (const Case& c : cases) EXPECT_EQ(NativeErrorOf(c.Action), c.Code) << c.What;

    // The refused rename left the table shared: another cursor still opens it.
    TCursor& second = NewCursor(b);
    EXPECT_EQ(NativeErrorOf([&] { Open(second); }), -1);
    table.CloseTable(second);
    table.CloseTable(shared);

    TCursor& exclusive = NewCursor(a, true);
    Open(exclusive);
    TCursor& refused = NewCursor(b);
    EXPECT_EQ(NativeErrorOf([&] { table.OpenTable(refused); }), 10810);
    table.CloseTable(exclusive);

    // A shared cursor of another session blocks the X lock an exclusive open needs.
    TCursor& holder = NewCursor(b);
    Open(holder);
    TCursor& wantsAll = NewCursor(a, true);
    EXPECT_EQ(NativeErrorOf([&] { table.OpenTable(wantsAll); }), 10799);
    table.CloseTable(holder);
    TCursor& missing = NewCursor(a, false, "NOWHERE");
    EXPECT_EQ(NativeErrorOf([&] { TableFor(missing).OpenTable(missing); }), 10797);
}

TEST_F(DiskTableTest, CreatingOverAnExistingTableIsRefusedAndRenamedTablesKeepTheirRows) {
    TSession& session = Connect();
    CreateFlights(session);
    TCursor& writer = NewCursor(session);
    TACRDiskTableData& table = Open(writer);
    for (std::int32_t id = 1; id <= 5; ++id) Insert(table, writer, TRow{id, NameOf(id), DataOf(id)});
    table.CloseTable(writer);
    const auto sizeBefore = std::filesystem::file_size(path_);

    // The name is taken: the old table and its five rows stay whole.
    EXPECT_EQ(NativeErrorOf([&] { CreateFlights(session); }), 30394);
    TCursor& reader = NewCursor(session);
    TACRDiskTableData& kept = Open(reader);
    EXPECT_EQ(Walk(kept, reader, "PK").size(), 5u);
    kept.CloseTable(reader);
    // Deleted and made again, over and over, the table reuses its pages.
    for (int round = 0; round < 5; ++round) {
        TCursor& deleter = NewCursor(session);
        TableFor(deleter).DeleteTable(&session, false, false);
        CreateFlights(session);
    }
    EXPECT_LE(std::filesystem::file_size(path_), sizeBefore) << "a deleted table's pages are used again";
    TCursor& filler = NewCursor(session);
    TACRDiskTableData& last = Open(filler);
    Insert(last, filler, TRow{42, "ROUTE", "blob"});
    last.CloseTable(filler);

    TCursor& renamer = NewCursor(session);
    TableFor(renamer).RenameTable(&renamer, "ROUTES");
    // A name now taken is refused before the missing old name is noticed.
    EXPECT_EQ(NativeErrorOf([&] { TableFor(renamer).RenameTable(&renamer, "ROUTES"); }), 11490);
    EXPECT_EQ(NativeErrorOf([&] { TableFor(renamer).RenameTable(&renamer, "OTHER"); }), 10791);
    TCursor& old = NewCursor(session);
    EXPECT_EQ(NativeErrorOf([&] { TableFor(old).OpenTable(old); }), 10797);
    TCursor& renamed = NewCursor(session, false, "ROUTES");
    TACRDiskTableData& routes = Open(renamed);
    const std::vector<TRow> rows = Walk(routes, renamed, "PK", true);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Id, 42);
    EXPECT_EQ(rows[0].Data, "blob");
    routes.CloseTable(renamed);

    TCursor& deleter = NewCursor(session, false, "ROUTES");
    TableFor(deleter).DeleteTable(&session, false, false);
    EXPECT_FALSE(database_->TableExists("ROUTES"));
    EXPECT_EQ(NativeErrorOf([&] { TableFor(deleter).DeleteTable(&session, false, false); }), 10780);
}

// ---- Record IDs in the record bitmap --------------------------------------------------------

TEST_F(DiskTableTest, BitmapRecordNumbersPackPageAndItemIn64Bits) {
    TSession& session = Connect();
    CreateFlights(session);
    TCursor& cursor = NewCursor(session);
    TACRDiskTableData& table = Open(cursor);
    const std::int32_t perPage = table.DiskRecordManager()->GetRecordsPerPage();
    std::int32_t d = 0;
    while ((perPage >> d) != 0) ++d;
    const std::vector<TACRRecordID> ids = {{5, 3}, {0, 0}, {1, static_cast<std::uint16_t>(perPage - 1)},
                                           {0x40000000, 1}, {0x7FFFFFFF, static_cast<std::uint16_t>(perPage - 1)}};
    for (const TACRRecordID& id : ids) {
        const std::int64_t number = table.GetBitmapRecNoByRecordID(id);
        const std::int64_t page = id.PageNo;
        EXPECT_EQ(number, page * (std::int64_t{1} << d) + id.PageItemNo) << page;
        const TACRRecordID back = table.GetRecordIDByBitmapRecNo(number);
        const std::int32_t backPage = back.PageNo, wantedPage = id.PageNo;
        const std::uint16_t item = back.PageItemNo, wantedItem = id.PageItemNo;
        EXPECT_EQ(backPage, wantedPage);
        EXPECT_EQ(item, wantedItem);
    }
    // Record IDs order by page (signed), then item.
    EXPECT_EQ(table.CompareRecordID({5, 3}, {5, 3}), 0);
    EXPECT_EQ(table.CompareRecordID({5, 4}, {5, 3}), 1);
    EXPECT_EQ(table.CompareRecordID({4, 9}, {5, 3}), -1);
    EXPECT_EQ(table.CompareRecordID({-1, 0}, {0, 0}), -1);
}

// ---- A key walk whose step fails -------------------------------------------------------

// A step through the primary key that fails on the record it reaches (its page damaged on
// disk) leaves the walk on the record it stood on: stepping again from there, once the page
// is sound, reaches that same record, not the one after it.
TEST_F(DiskTableTest, AKeyStepThatCannotReadItsRecordLeavesTheWalkWhereItStood) {
    TSession& session = Connect();
    CreateFlights(session);
    TCursor& cursor = NewCursor(session);
    TACRDiskTableData& table = Open(cursor);
    for (std::int32_t id = 1; id <= 600; ++id) Insert(table, cursor, TRow{id, NameOf(id), ""});
    // The last key on one row page; the next key starts another.
    std::int32_t last = 1;
    while (last < 600 && FindKey(table, cursor, last + 1).PageNo == FindKey(table, cursor, last).PageNo) ++last;
    ASSERT_LT(last, 600);
    const TACRRecordID stood = FindKey(table, cursor, last);
    const TACRRecordID next = FindKey(table, cursor, last + 1);

    table.LockTableForRead(session.SessionId);
    TACRNavigationInfo info = KeyWalkFromFirst(session.SessionId, table, cursor);
    for (std::int32_t id = 1; id <= last; ++id) {
        table.IndexManager->GetRecordBuffer(info.SessionID, info);
        ASSERT_EQ(info.GetRecordResult, grrOK);
        info.FromFirst = false;
    }
    ASSERT_TRUE(info.RecordID.PageNo == stood.PageNo && info.RecordID.PageItemNo == stood.PageItemNo);

    TACRDiskPageManager& pages = *database_->GetDiskPageManager();
    const int fd = ::open(path_.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const std::int64_t typeAt = pages.GetPageOffset(next.PageNo) + offsetof(TACRDiskPageHeader, PageType);
    std::uint8_t saved[2];
    ASSERT_EQ(::pread(fd, saved, 2, typeAt), 2);
    const std::uint8_t valueType[2] = {PageTypeIDTableDataSmall, 0};
    ASSERT_EQ(::pwrite(fd, valueType, 2, typeAt), 2);
    pages.ClearCache();
    EXPECT_EQ(NativeErrorOf([&] { table.IndexManager->GetRecordBuffer(info.SessionID, info); }),
              VODDamagedPageReference);
    ASSERT_EQ(::pwrite(fd, saved, 2, typeAt), 2);
    ::close(fd);
    pages.ClearCache();

    // The cursor still stands on the record it read last.
    info.RecordID = stood;
    table.IndexManager->GetRecordBuffer(info.SessionID, info);
    ASSERT_EQ(info.GetRecordResult, grrOK);
    std::int32_t id = 0;
    GetFieldData(0, table.FieldManager->FieldDefs, &id, cursor.CurrentRecordBuffer);
    EXPECT_EQ(id, last + 1);
    table.IndexManager->GetRecordBuffer(info.SessionID, info);
    GetFieldData(0, table.FieldManager->FieldDefs, &id, cursor.CurrentRecordBuffer);
    EXPECT_EQ(id, last + 2);
    table.UnlockTableForRead(session.SessionId);
}

}  // namespace disktable
