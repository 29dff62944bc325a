// The constraint check of a session that holds a write lock on the table: it takes no S
// lock of its own, other sessions still cannot write, drop or alter the table, and once the
// lock is given back the session's checks ask for S again (and wait for writers).
#include <functional>

#include "VODDiskEngineTableTest.h"

using testsupport::NativeErrorOf;

namespace disktable {
namespace {

class WriteLockTest : public TDiskTableTest {
protected:
    // Checks and inserts the row as a post does; the check's native error, or -1.
    static std::int32_t CheckAndInsert(TACRDiskTableData& Table, TCursor& Cursor, const TRow& Row) {
        Fill(Table, Cursor, Row);
        const std::int32_t refused = NativeErrorOf([&] {
            Table.CheckConstraints(&Cursor, Cursor.Session->SessionId, Cursor.CurrentRecordBuffer, nullptr, true,
                                   Cursor.CurrentRecordId, false);
        });
        if (refused == -1) Table.InsertRecord(Cursor);
        return refused;
    }
    std::int32_t SCountOf(std::int32_t SessionID) {
        TACRSessionLockItem item{};
        if (!database_->GetTableLocksManager()->FindSessionEntry("FLIGHTS", SessionID, item)) return 0;
        return item.LockInfo.SCount;
    }
};

}  // namespace

TEST_F(WriteLockTest, AHeldWriteLockStandsInForSAndItsReleaseBringsSBack) {
    TSession& a = Connect();
    TSession& b = Connect();
    CreateFlights(a, true);
    TCursor& ca = NewCursor(a);
    TACRDiskTableData& table = Open(ca);
    TCursor& cb = NewCursor(b);
    Open(cb);
    TACRTableLocksManager& locks = *database_->GetTableLocksManager();
    TACRDiskPageManager& pages = *database_->GetDiskPageManager();

    // A's transaction holds the write intent, as a transaction's first change takes it.
    ASSERT_TRUE(locks.TryToLockTable("FLIGHTS", nullptr, ltIRW, a.SessionId));
    a.inTransaction = true;
    table.StartTransaction(a.SessionId);
    for (std::int32_t id = 1; id <= 60; ++id) {
        ASSERT_EQ(CheckAndInsert(table, ca, TRow{id, "N" + std::to_string(id), ""}), -1) << id;
        ASSERT_EQ(SCountOf(a.SessionId), 0) << "no S lock is left behind";
        if (id % 20 != 0) continue;
        // Another connection's session can neither drop the table nor write to it.
        EXPECT_FALSE(table.TryToLockTableX(b.SessionId)) << id;
        EXPECT_FALSE(table.TryToLockTableRW(b.SessionId)) << id;
    }
    // Duplicates are still refused, on either side of keys already there.
    EXPECT_EQ(CheckAndInsert(table, ca, TRow{1, "DUP", ""}), 30319);
    EXPECT_EQ(CheckAndInsert(table, ca, TRow{37, "DUP", ""}), 30319);
    EXPECT_EQ(CheckAndInsert(table, ca, TRow{60, "DUP", ""}), 30319);
    table.Commit(a.SessionId);
    pages.ApplyChanges(a.SessionId);
    a.inTransaction = false;
    ASSERT_TRUE(locks.UnlockTable("FLIGHTS", a.SessionId, ltIRW, nullptr, false));

    // With A's lock given back, B writes: A's check must ask for S and be refused.
    ASSERT_TRUE(locks.TryToLockTable("FLIGHTS", nullptr, ltRW, b.SessionId));
    EXPECT_EQ(CheckAndInsert(table, ca, TRow{61, "LATE", ""}), 10832);
    ASSERT_TRUE(locks.UnlockTable("FLIGHTS", b.SessionId, ltRW, nullptr, false));
    EXPECT_EQ(CheckAndInsert(table, ca, TRow{61, "LATE", ""}), -1);
    EXPECT_EQ(SCountOf(a.SessionId), 0);

    std::vector<std::int32_t> ids;
    for (const TRow& row : Walk(table, cb, "PK")) ids.push_back(row.Id);
    ASSERT_EQ(ids.size(), 61u);
    for (std::int32_t i = 0; i < 61; ++i) EXPECT_EQ(ids[static_cast<std::size_t>(i)], i + 1);
    EXPECT_EQ(CheckIndexes(table, b.SessionId), (std::vector<std::int64_t>{61, 61}));
    // Once A's cursor is closed nothing of A's is held: B may take the table exclusively,
    // as DROP does.
    table.CloseTable(ca);
    ASSERT_TRUE(table.TryToLockTableX(b.SessionId));
    ASSERT_TRUE(table.TryToUnlockTableX(b.SessionId));
}

// Keys taken in ascending order are checked against the end of the primary index this
// session's last insert left, without a descent. Another program's inserts between two of
// its transactions, and its own rolled-back ones, lie beyond that end: the duplicates are
// still refused with the primary key's code.
TEST_F(WriteLockTest, DuplicatesOfKeysAddedBetweenTwoTransactionsAreRefused) {
    TSession& a = Connect();
    CreateFlights(a, true);
    TCursor& ca = NewCursor(a);
    TACRDiskTableData& table = Open(ca);
    TACRTableLocksManager& locks = *database_->GetTableLocksManager();
    TACRDiskPageManager& pages = *database_->GetDiskPageManager();
    const auto transaction = [&](const std::function<void()>& Body, bool Commit) {
        ASSERT_TRUE(locks.TryToLockTable("FLIGHTS", nullptr, ltIRW, a.SessionId));
        a.inTransaction = true;
        table.StartTransaction(a.SessionId);
        Body();
        if (Commit) {
            table.Commit(a.SessionId);
            pages.ApplyChanges(a.SessionId);
        } else {
            pages.CancelChanges(a.SessionId);
            table.Rollback(a.SessionId);
        }
        a.inTransaction = false;
        ASSERT_TRUE(locks.UnlockTable("FLIGHTS", a.SessionId, ltIRW, nullptr, false));
    };
    const auto ascending = [&](std::int32_t First, std::int32_t Last) {
        for (std::int32_t id = First; id <= Last; ++id) ASSERT_EQ(CheckAndInsert(table, ca, TRow{id, NameOf(id), ""}), -1) << id;
    };
    transaction([&] { ascending(1, 600); }, true);
    {
        TOtherProgram other(path_);
        for (std::int32_t id = 601; id <= 640; ++id) Insert(*other.Table, other.Reader, TRow{id, NameOf(id), ""});
    }
    transaction(
        [&] {
            for (std::int32_t id : {601, 620, 640}) EXPECT_EQ(CheckAndInsert(table, ca, TRow{id, "DUP", ""}), 30319) << id;
            ascending(641, 1200);
        },
        false);
    transaction(
        [&] {
            EXPECT_EQ(CheckAndInsert(table, ca, TRow{640, "DUP", ""}), 30319);
            ascending(641, 700);
            EXPECT_EQ(CheckAndInsert(table, ca, TRow{700, "DUP", ""}), 30319);
        },
        true);

    std::vector<std::int32_t> ids;
    for (const TRow& row : Walk(table, ca, "PK")) ids.push_back(row.Id);
    ASSERT_EQ(ids.size(), 700u);
    for (std::int32_t i = 0; i < 700; ++i) EXPECT_EQ(ids[static_cast<std::size_t>(i)], i + 1);
    EXPECT_EQ(CheckIndexes(table, a.SessionId), (std::vector<std::int64_t>{700, 700}));
}

}  // namespace disktable
