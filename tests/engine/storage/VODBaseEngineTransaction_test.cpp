// Transactions against the real table lock manager, a recording page store and small tables
// that log their transaction hooks: the locks a transaction takes and gives back, the end of
// the session's change set, the hooks of the session's tables and the cursor positions.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "VODBaseEngineTestTable.h"
#include "VODBaseEngineTransaction.h"
#include "VODPageStore.h"

namespace {

using testsupport::NativeErrorOf;

// A page store that counts flushes.
class TFlushCountingStore : public TTestPageStore {
public:
    void FlushFileBuffers() override { ++flushes; }
    int flushes = 0;
};

// A database whose table locks live in a real lock manager (waits of a few milliseconds).
class TLockingDatabase : public tabletest::TTestDatabase {
public:
    TLockingDatabase() : locks("txn.db", 3, 1, false) { PageManager = storage.get(); }
    ~TLockingDatabase() override { DeleteAllTables(); }

    void GetTableLocksListForSession(std::int32_t SessionID, std::vector<TACRTableLockItemForSession>& List) override {
        locks.GetTableLocksListForSession(SessionID, List);
    }
    bool TryToLockTable(const std::string& TableName, std::int32_t SessionID, TACRLockType LockType,
                        TACRTableLockInfo* LockInfo) override {
        return locks.TryToLockTable(TableName, LockInfo, LockType, SessionID);
    }
    bool UnlockTableAll(const std::string& TableName, std::int32_t SessionID, TACRTableLockInfo* LockInfo) override {
        return locks.UnlockTableAll(TableName, SessionID, LockInfo);
    }

    TACRTableLocksManager locks;
    // Held by pointer: the page store's destructor may raise, a database object's may not.
    std::unique_ptr<TFlushCountingStore> storage = std::make_unique<TFlushCountingStore>();
    TFlushCountingStore& store = *storage;
};

// A table that logs its transaction hooks ("start T 1") and can be told to refuse one.
class THookTable : public tabletest::TTestTableData {
public:
    THookTable(TACRDatabaseData* Database, const std::string& Name, std::vector<std::string>& Log)
        : TTestTableData(Database, Name), log(Log) {}

    void StartTransaction(std::int32_t SessionID) override { Hook("start", SessionID); }
    void Commit(std::int32_t SessionID) override { Hook("commit", SessionID); }
    void Rollback(std::int32_t SessionID) override { Hook("rollback", SessionID); }
    void SetActiveTransaction(std::int32_t SessionID) override { Hook("active", SessionID); }

    std::string refuse;  // the hook that raises
    std::int32_t refuseCode = 11616;

private:
    void Hook(const std::string& What, std::int32_t SessionID) {
        log.push_back(What + " " + TableName + " " + std::to_string(SessionID));
        if (What == refuse) throw EACRException(refuseCode, "refused");
    }
    std::vector<std::string>& log;
};

// A cursor that keeps one saved record ID, as the local cursor keeps its position.
class TPositionCursor : public tabletest::TTestCursor, public TACRTransactionCursor {
public:
    explicit TPositionCursor(TACRBaseSession* Session) : TTestCursor(Session) {}
    void SaveCurrentPosition() override {
        if (refuseSave) throw EACRException(30400, "cannot save");
        saved = CurrentRecordId;
        hasSaved = true;
    }
    void RestoreSavedPosition() override {
        if (!hasSaved) return;
        CurrentRecordId = saved;
        hasSaved = false;
    }
    TACRRecordID saved{};
    bool hasSaved = false;
    bool refuseSave = false;
};

struct LockCounts {
    std::int32_t X, IS, S, IRW, RW;
    bool operator==(const LockCounts&) const = default;
};

std::ostream& operator<<(std::ostream& Out, const LockCounts& C) {
    return Out << "X" << C.X << " IS" << C.IS << " S" << C.S << " IRW" << C.IRW << " RW" << C.RW;
}

LockCounts CountsOf(const TACRTableLockInfo& Info) {
    return {Info.XCount, Info.ISCount, Info.SCount, Info.IRWCount, Info.RWCount};
}

class TransactionTest : public ::testing::Test {
protected:
    // Table `Name` with an open cursor of session `Session`, held with ltIS by that session.
    THookTable& OpenTable(const std::string& Name, tabletest::TTestSession& Session, TACRLockType Lock = ltIS) {
        auto* table = new THookTable(&db, Name, log);
        db.AddTableData(table);
        tables.push_back(table);
        cursors.push_back(std::make_unique<TPositionCursor>(&Session));
        table->Cursors.push_back(cursors.back().get());
        EXPECT_TRUE(db.locks.TryToLockTable(Name, nullptr, Lock, Session.SessionId));
        return *table;
    }

    // The session's lock counts on a table in the manager (all 0 without an entry).
    LockCounts Held(const std::string& Name, std::int32_t SessionID) {
        TACRSessionLockItem item{};
        if (!db.locks.FindSessionEntry(Name, SessionID, item)) return {0, 0, 0, 0, 0};
        return CountsOf(item.LockInfo);
    }

    // A changed page in the session's change set; returns its number.
    std::int32_t ChangePage(std::int32_t SessionID) {
        TACRPage* page = db.store.AddPage(SessionID);
        const std::int32_t number = page->PageNo;
        db.store.PutPage(page);
        return number;
    }

    // Takes the cursors off the tables and frees the tables.
    void CloseTables() {
        for (THookTable* table : tables) table->Cursors.clear();
        db.DeleteAllTables();
        tables.clear();
    }

    void TearDown() override {
        CloseTables();
        db.locks.RemoveAllLocksForSession(s1.SessionId);
        db.locks.RemoveAllLocksForSession(s2.SessionId);
        db.store.CancelChanges(s1.SessionId);
        db.store.CancelChanges(s2.SessionId);
    }

    TLockingDatabase db;
    tabletest::TTestSession s1{1};
    tabletest::TTestSession s2{2};
    std::vector<std::string> log;
    std::vector<std::unique_ptr<TPositionCursor>> cursors;
    std::vector<THookTable*> tables;
};

TEST_F(TransactionTest, CommitRaisesIRWToRWAndReleasesExactlyTheTransactionsLocks) {
    OpenTable("Flights", s1);
    TACRTransaction txn(&s1, &db);
    ASSERT_EQ(txn.GetTouchedTables().size(), 1u);
    EXPECT_EQ(txn.GetTouchedTables()[0].TableName, "FLIGHTS");
    EXPECT_EQ(CountsOf(txn.GetTouchedTables()[0].LockInfo), (LockCounts{0, 1, 0, 1, 0}));
    EXPECT_EQ(Held("Flights", 1), (LockCounts{0, 2, 0, 1, 0}));
    EXPECT_EQ(log, std::vector<std::string>{"start Flights 1"});

    const std::int32_t page = ChangePage(1);
    txn.Commit(true);
    EXPECT_TRUE(txn.IsFinished());
    EXPECT_EQ(db.store.written, std::vector<std::int32_t>{page});
    EXPECT_EQ(db.store.flushes, 1);
    EXPECT_EQ(log.back(), "commit Flights 1");
    // The ltIS held before the transaction stays; ltIS, ltIRW and ltRW of the transaction go.
    EXPECT_EQ(Held("Flights", 1), (LockCounts{0, 1, 0, 0, 0}));
    EXPECT_TRUE(txn.GetTouchedTables().empty());
}

TEST_F(TransactionTest, AnExclusivelyOpenedTableIsHeldWithXAndNotUpgraded) {
    OpenTable("Routes", s1, ltX);
    TACRTransaction txn(&s1, &db);
    EXPECT_EQ(CountsOf(txn.GetTouchedTables()[0].LockInfo), (LockCounts{1, 0, 0, 0, 0}));
    txn.StartTableModification("routes");
    EXPECT_EQ(CountsOf(txn.GetTouchedTables()[0].LockInfo), (LockCounts{1, 0, 0, 1, 0}));
    EXPECT_EQ(log.back(), "active Routes 1");
    txn.Commit(false);
    EXPECT_EQ(db.store.flushes, 0);
    EXPECT_EQ(Held("Routes", 1), (LockCounts{1, 0, 0, 0, 0}));
}

// Locks the session may hold before a transaction are ltIS and ltX only.
TEST_F(TransactionTest, RemainingLocksRefuseTheStartAndLeaveNothingTaken) {
    struct Case {
        TACRLockType held;
        bool recordLock;
    };
    for (const Case c : {Case{ltS, false}, Case{ltIRW, false}, Case{ltRW, false}, Case{ltIS, true}}) {
        SCOPED_TRACE(static_cast<int>(c.held));
        OpenTable("Plain", s1);
        OpenTable("Busy", s1, c.held);
        if (c.recordLock) {
            EXPECT_TRUE(db.locks.LockRecord("Busy", 1, TACRRecordID{7, 1}));
        }
        std::string message;
        EXPECT_EQ(NativeErrorOf([&] { TACRTransaction txn(&s1, &db); }, &message), 10824);
        EXPECT_NE(message.find("'Busy'"), std::string::npos) << message;
        // The locks that the refused start took on the first table are given back.
        EXPECT_EQ(Held("Plain", 1), (LockCounts{0, 1, 0, 0, 0}));
        CloseTables();
        db.locks.RemoveAllLocksForSession(1);
    }
}

TEST_F(TransactionTest, ASecondTransactionOverTheSameTableWaitsForIRWAndGivesUp) {
    OpenTable("Fuel", s1);
    EXPECT_TRUE(db.locks.TryToLockTable("Fuel", nullptr, ltIS, 2));
    TACRTransaction first(&s1, &db);
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { TACRTransaction second(&s2, &db); }, &message), 10829);
    EXPECT_NE(message.find("'IRW'"), std::string::npos) << message;
    EXPECT_EQ(Held("Fuel", 2), (LockCounts{0, 1, 0, 0, 0}));
    first.Rollback();
    // Once the first is over the second starts.
    TACRTransaction second(&s2, &db);
    second.Rollback();
    EXPECT_EQ(Held("Fuel", 2), (LockCounts{0, 1, 0, 0, 0}));
}

TEST_F(TransactionTest, OpeningAndModifyingTablesInsideTheTransaction) {
    TACRTransaction txn(&s1, &db);
    EXPECT_TRUE(txn.GetTouchedTables().empty());
    EXPECT_EQ(NativeErrorOf([&] { txn.StartTableModification("Airports"); }), 10830);
    OpenTable("Airports", s1);
    txn.OpenTableForRead("Airports", false);
    EXPECT_EQ(CountsOf(txn.GetTouchedTables()[0].LockInfo), (LockCounts{0, 1, 0, 1, 0}));
    // ltIRW is already held: no hook runs.
    log.clear();
    txn.StartTableModification("AIRPORTS");
    EXPECT_TRUE(log.empty());
    // Opening again counts once more; the end gives back exactly what was counted.
    txn.OpenTableForRead("airports", false);
    EXPECT_EQ(CountsOf(txn.GetTouchedTables()[0].LockInfo), (LockCounts{0, 2, 0, 2, 0}));
    txn.Rollback();
    EXPECT_EQ(Held("Airports", 1), (LockCounts{0, 1, 0, 0, 0}));
    EXPECT_EQ(log, std::vector<std::string>{"rollback Airports 1"});
}

TEST_F(TransactionTest, ExclusiveOpenRefusedWhileAnotherSessionUsesTheTable) {
    OpenTable("Wind", s2);
    TACRTransaction txn(&s1, &db);
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { txn.OpenTableForRead("Wind", true); }, &message), 10827);
    EXPECT_NE(message.find("'X'"), std::string::npos) << message;
    txn.Rollback();
    EXPECT_EQ(Held("Wind", 1), (LockCounts{0, 0, 0, 0, 0}));
}

TEST_F(TransactionTest, RefusedUpgradeRollsBackPagesAndCursorsAndRaises10826) {
    OpenTable("Legs", s1);
    // Session 2 reads with ltS: ltIRW is compatible with it, ltRW is not.
    EXPECT_TRUE(db.locks.TryToLockTable("Legs", nullptr, ltS, 2));
    TPositionCursor& cursor = *cursors[0];
    cursor.CurrentRecordId = TACRRecordID{12, 3};
    TACRTransaction txn(&s1, &db);
    const std::int32_t page = ChangePage(1);
    cursor.CurrentRecordId = TACRRecordID{40, 1};
    EXPECT_EQ(NativeErrorOf([&] { txn.Commit(true); }), 10826);
    EXPECT_TRUE(txn.IsFinished());
    EXPECT_TRUE(db.store.written.empty());
    EXPECT_EQ(db.store.removed, std::vector<std::int32_t>{page});
    EXPECT_EQ(cursor.CurrentRecordId.PageNo, 12);
    EXPECT_EQ(cursor.CurrentRecordId.PageItemNo, 3);
    EXPECT_EQ(log.back(), "rollback Legs 1");
    EXPECT_EQ(Held("Legs", 1), (LockCounts{0, 1, 0, 0, 0}));
    EXPECT_EQ(Held("Legs", 2), (LockCounts{0, 0, 1, 0, 0}));
}

TEST_F(TransactionTest, OnlyTheSessionsTablesAreCalledAndOneFailingHookDoesNotStopTheOthers) {
    THookTable& a = OpenTable("A", s1);
    OpenTable("B", s1);
    OpenTable("Other", s2);
    a.refuse = "start";
    TACRTransaction txn(&s1, &db);
    EXPECT_EQ(log, (std::vector<std::string>{"start A 1", "start B 1"}));
    a.refuse = "commit";
    log.clear();
    txn.Commit(false);
    EXPECT_EQ(log, (std::vector<std::string>{"commit A 1", "commit B 1"}));
}

// A table that another transaction already modifies refuses the session: the change must
// not go on, so the refusal reaches the caller after every table was asked.
TEST_F(TransactionTest, ARefusedActiveTransactionStopsTheModification) {
    THookTable& a = OpenTable("A", s1, ltX);
    OpenTable("B", s1, ltX);
    TACRTransaction txn(&s1, &db);
    a.refuse = "active";
    log.clear();
    EXPECT_EQ(NativeErrorOf([&] { txn.StartTableModification("B"); }), 11616);
    EXPECT_EQ(log, (std::vector<std::string>{"active A 1", "active B 1"}));
    txn.Rollback();
}

// A start that fails after the tables' hooks ran undoes them and gives its locks back: no
// object is left to roll back.
TEST_F(TransactionTest, AFailedStartUndoesTheHooksAndTheLocks) {
    OpenTable("Maps", s1);
    cursors[0]->refuseSave = true;
    EXPECT_EQ(NativeErrorOf([&] { TACRTransaction txn(&s1, &db); }), 30400);
    EXPECT_EQ(log, (std::vector<std::string>{"start Maps 1", "rollback Maps 1"}));
    EXPECT_EQ(Held("Maps", 1), (LockCounts{0, 1, 0, 0, 0}));
}

TEST_F(TransactionTest, DestroyingAnUnfinishedTransactionRaises10819) {
    OpenTable("Log", s1);
    auto* txn = new TACRTransaction(&s1, &db);
    EXPECT_EQ(NativeErrorOf([&] { delete txn; }), 10819);
    // Its locks stay with the session until the session's locks are removed.
    EXPECT_EQ(Held("Log", 1), (LockCounts{0, 2, 0, 1, 0}));
    db.locks.RemoveAllLocksForSession(1);
    // A finished one goes quietly.
    auto* done = new TACRTransaction(&s1, &db);
    done->Rollback();
    EXPECT_EQ(NativeErrorOf([&] { delete done; }), -1);
}

}  // namespace
