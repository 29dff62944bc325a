// The page cache and the first read lock of a disk table under load: a cache far smaller
// than the table (whose evicted buffers serve the next reads) gives exactly what the default
// cache gives, walking forward and back, by key and in file order; and a first read lock
// that keeps the page map and most-updated data it read while nothing moved still sees every
// commit of another session, another connection to the file and a rolled-back transaction.
#include "VODConst.h"
#include "VODDiskEngineTableTest.h"

namespace disktable {
namespace {

class PageCacheTest : public TDiskTableTest {
protected:
    static std::string NameOf(std::int32_t Id) { return "N" + std::to_string((Id * 7919) % 1009) + "-" + std::to_string(Id); }

    // Ids in the order of index IndexName, walked backwards from the end.
    static std::vector<std::int32_t> WalkBack(TACRDiskTableData& Table, TCursor& Cursor, const std::string& IndexName) {
        std::vector<std::int32_t> ids;
        TACRNavigationInfo info;
        info.SessionID = Cursor.Session->SessionId;
        info.GetRecordMode = grmPrior;
        info.FromLast = true;
        info.RecordBuffer = Cursor.CurrentRecordBuffer;
        info.IndexID = IndexID(Table, IndexName);
        for (;;) {
            Table.IndexManager->GetRecordBuffer(info.SessionID, info);
            if (info.GetRecordResult != grrOK) break;
            info.FromLast = false;
            std::int32_t id = 0;
            GetFieldData(0, Table.FieldManager->FieldDefs, &id, Cursor.CurrentRecordBuffer);
            ids.push_back(id);
        }
        return ids;
    }

    // Everything a reader can see of the table: rows with their BLOBs in key order, the ids
    // in name order forward and back, in file order, and what a key search finds.
    struct TView {
        std::vector<TRow> ByKey;
        std::vector<std::int32_t> ByName, ByNameBack, InFileOrder;
        std::vector<TACRRecordID> Found;
    };
    static TView ViewOf(TACRDiskTableData& Table, TCursor& Cursor, const std::vector<std::int32_t>& Keys) {
        TView view;
        view.ByKey = Walk(Table, Cursor, "PK", true);
        for (const TRow& row : Walk(Table, Cursor, "BYNAME")) view.ByName.push_back(row.Id);
        view.ByNameBack = WalkBack(Table, Cursor, "BYNAME");
        for (const TRow& row : Walk(Table, Cursor, "")) view.InFileOrder.push_back(row.Id);
        for (std::int32_t key : Keys) view.Found.push_back(FindKey(Table, Cursor, key));
        return view;
    }
    static void ExpectSameView(const TView& A, const TView& B) {
        ASSERT_EQ(A.ByKey.size(), B.ByKey.size());
        for (std::size_t i = 0; i < A.ByKey.size(); ++i) {
            EXPECT_EQ(A.ByKey[i].Id, B.ByKey[i].Id);
            EXPECT_EQ(A.ByKey[i].Name, B.ByKey[i].Name);
            EXPECT_EQ(A.ByKey[i].Data, B.ByKey[i].Data) << "row " << A.ByKey[i].Id;
        }
        EXPECT_EQ(A.ByName, B.ByName);
        EXPECT_EQ(A.ByNameBack, B.ByNameBack);
        EXPECT_EQ(A.InFileOrder, B.InFileOrder);
        ASSERT_EQ(A.Found.size(), B.Found.size());
        for (std::size_t i = 0; i < A.Found.size(); ++i) {
            EXPECT_EQ(std::int32_t{A.Found[i].PageNo}, std::int32_t{B.Found[i].PageNo});
            EXPECT_EQ(std::int32_t{A.Found[i].PageItemNo}, std::int32_t{B.Found[i].PageItemNo});
        }
    }
};

}  // namespace

TEST_F(PageCacheTest, ATinyCacheGivesWhatTheDefaultCacheGives) {
    TSession& a = Connect();
    CreateFlights(a);
    TCursor& cursor = NewCursor(a);
    TACRDiskTableData& table = Open(cursor);
    TACRDiskPageManager& pages = *database_->GetDiskPageManager();
    // Shuffled ids, so that key order, name order and file order all differ; every fifth row
    // has a BLOB of several pages.
    std::vector<std::int32_t> ids;
    for (std::int32_t id = 1; id <= 400; ++id) ids.push_back((id * 137) % 401);
    for (std::int32_t id : ids) Insert(table, cursor, TRow{id, NameOf(id), id % 5 == 0 ? DataOf(id) + std::string(9000, 'x') : ""});
    const std::vector<std::int32_t> keys = {1, 400, 200, 7, 399, 401};

    const TView reference = ViewOf(table, cursor, keys);
    ASSERT_EQ(reference.ByKey.size(), 400u);
    EXPECT_EQ(reference.ByKey.front().Id, 1);
    EXPECT_EQ(reference.ByKey[4].Data, DataOf(5) + std::string(9000, 'x'));
    EXPECT_EQ(std::int32_t{reference.Found.back().PageNo}, -1) << "401 was never inserted";
    std::vector<std::int32_t> back = reference.ByNameBack;
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, reference.ByName);

    for (const std::int32_t capacity : {0, 1, 3}) {
        SCOPED_TRACE(capacity);
        pages.SetCacheCapacity(capacity);
        EXPECT_EQ(pages.GetCacheCapacity(), capacity);
        EXPECT_LE(pages.CachedPageCount(), capacity) << "setting the capacity evicts at once";
        ExpectSameView(reference, ViewOf(table, cursor, keys));
        EXPECT_LE(pages.CachedPageCount(), capacity + 1);
    }

    // Changes made through a tiny cache land, and read back alike through the default one.
    pages.SetCacheCapacity(1);
    for (std::int32_t id = 401; id <= 450; ++id) Insert(table, cursor, TRow{id, NameOf(id), DataOf(id)});
    std::vector<std::int32_t> after = ids;
    for (std::int32_t id = 401; id <= 450; ++id) after.push_back(id);
    const TView tiny = ViewOf(table, cursor, keys);
    pages.SetCacheCapacity(-5);
    EXPECT_EQ(pages.GetCacheCapacity(), 0);
    pages.SetCacheCapacity(VODDefaultPageMangerCacheCapactiy);
    pages.ClearCache();
    const TView fresh = ViewOf(table, cursor, keys);
    ExpectSameView(tiny, fresh);
    ASSERT_EQ(fresh.ByKey.size(), 450u);
    EXPECT_EQ(fresh.ByKey.back().Data, DataOf(450));
    EXPECT_EQ(std::int32_t{fresh.Found[5].PageNo}, std::int32_t{tiny.Found[5].PageNo});
    EXPECT_NE(std::int32_t{fresh.Found[5].PageNo}, -1) << "401 now exists";
    EXPECT_EQ(CheckIndexes(table, a.SessionId), (std::vector<std::int64_t>{450, 450}));
}

TEST_F(PageCacheTest, AFirstReadLockSeesWhatAnotherSessionCommittedOrRolledBack) {
    TSession& a = Connect();
    TSession& b = Connect();
    CreateFlights(a);
    TCursor& ca = NewCursor(a);
    TACRDiskTableData& table = Open(ca);
    TCursor& cb = NewCursor(b);
    Open(cb);
    Insert(table, cb, TRow{1, "ONE", ""});
    // What A counts and reads under a first read lock of its own.
    auto seenByA = [&] {
        table.LockTableForRead(a.SessionId);
        std::vector<std::int32_t> found;
        for (const TRow& row : Walk(table, ca, "BYNAME")) found.push_back(row.Id);
        EXPECT_EQ(table.InternalGetRecordCount(), static_cast<std::int64_t>(found.size()));
        table.UnlockTableForRead(a.SessionId);
        return found;
    };
    EXPECT_EQ(seenByA(), (std::vector<std::int32_t>{1}));
    EXPECT_EQ(seenByA(), (std::vector<std::int32_t>{1})) << "nothing moved: the same view again";

    Insert(table, cb, TRow{2, "TWO", ""});
    EXPECT_EQ(seenByA(), (std::vector<std::int32_t>{1, 2}));
    cb.CurrentRecordId = FindKey(table, cb, 1);
    ASSERT_TRUE(Read(table, cb, cb.CurrentRecordId));
    table.DeleteRecord(cb);
    EXPECT_EQ(seenByA(), (std::vector<std::int32_t>{2}));

    // A transaction's insert is B's own until it ends; a rollback leaves A's view as it was.
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit);
        b.inTransaction = true;
        table.StartTransaction(b.SessionId);
        Insert(table, cb, TRow{3, "THREE", ""});
        if (commit) {
            table.Commit(b.SessionId);
            database_->GetDiskPageManager()->ApplyChanges(b.SessionId);
        } else {
            database_->GetDiskPageManager()->CancelChanges(b.SessionId);
            table.Rollback(b.SessionId);
        }
        b.inTransaction = false;
        EXPECT_EQ(seenByA(), commit ? (std::vector<std::int32_t>{3, 2}) : (std::vector<std::int32_t>{2}));
    }
}

TEST_F(PageCacheTest, AFirstReadLockSeesWhatAnotherConnectionToTheFileCommitted) {
    TSession& a = Connect();
    CreateFlights(a);
    TCursor& writer = NewCursor(a);
    TACRDiskTableData& table = Open(writer);
    Insert(table, writer, TRow{1, "ONE", ""});

    // A second connection stands for another program: it shares nothing with the first but
    // the file.
    TACRDiskDatabaseData second;
    TSession b(path_);
    second.ConnectSession(b);
    TCursor reader(&b, "FLIGHTS");
    auto& seen = *static_cast<TACRDiskTableData*>(second.FindOrCreateTableData(reader));
    seen.OpenTable(reader);
    seen.InitCursor(reader);
    reader.CurrentRecordBuffer = reader.AllocateRecordBuffer();
    auto seenBySecond = [&] {
        seen.LockTableForRead(b.SessionId);
        std::vector<std::int32_t> found;
        for (const TRow& row : Walk(seen, reader, "PK", true)) found.push_back(row.Id);
        EXPECT_EQ(seen.InternalGetRecordCount(), static_cast<std::int64_t>(found.size()));
        seen.UnlockTableForRead(b.SessionId);
        return found;
    };
    EXPECT_EQ(seenBySecond(), (std::vector<std::int32_t>{1}));
    EXPECT_EQ(seenBySecond(), (std::vector<std::int32_t>{1}));

    // Enough rows to move the index root and grow the page map, then a delete.
    std::vector<std::int32_t> expected = {1};
    for (std::int32_t id = 2; id <= 300; ++id) {
        Insert(table, writer, TRow{id, NameOf(id), id % 50 == 0 ? DataOf(id) : ""});
        expected.push_back(id);
    }
    EXPECT_EQ(seenBySecond(), expected);
    writer.CurrentRecordId = FindKey(table, writer, 150);
    ASSERT_TRUE(Read(table, writer, writer.CurrentRecordId));
    table.DeleteRecord(writer);
    expected.erase(std::find(expected.begin(), expected.end(), 150));
    EXPECT_EQ(seenBySecond(), expected);

    seen.CloseTable(reader);
    second.DisconnectSession(b);
}

}  // namespace disktable
