// The disk table object between sessions and inside statements: record locks between two
// sessions, read locks keeping writers out, what each session sees of another's
// transaction (record existence and count through its own page-map snapshot) before and
// after commit and rollback, one modifying transaction per table, and statement atomicity:
// an insert, update, delete, bulk update or bulk delete that fails after its first page
// change leaves nothing behind, in the file or in the table object.
#include <functional>

#include "VODDiskEngineTableTest.h"

using testsupport::NativeErrorOf;

namespace disktable {
namespace {

// The count as one session's read of a table with a transaction open sees it: its own
// snapshot (the statement form of protected reads does exactly this).
std::int64_t CountSeenBy(TACRDiskTableData& Table, std::int32_t Session) {
    if (Table.TransactionCount > 0 && !Table.OpenedExclusively) Table.RestoreTablePFSMapFileState(Session);
    return Table.InternalGetRecordCount();
}

class SessionsTest : public TDiskTableTest {};

}  // namespace

TEST_F(SessionsTest, EditingARecordAnotherSessionEditsIsRefusedUntilItIsReleased) {
    TSession& a = Connect();
    TSession& b = Connect();
    CreateFlights(a);
    TCursor& ca = NewCursor(a);
    TACRDiskTableData& table = Open(ca);
    Insert(table, ca, TRow{1, "ONE", ""});
    Insert(table, ca, TRow{2, "TWO", ""});
    const TACRRecordID second = ca.CurrentRecordId;
    TCursor& cb = NewCursor(b);
    Open(cb);
    cb.CurrentRecordId = second;

    table.EditRecord(ca);
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { table.EditRecord(cb); }, &message), 10583);
    EXPECT_NE(message.find("'U'"), std::string::npos) << message;
    EXPECT_EQ(NativeErrorOf([&] { table.DeleteRecord(cb); }), 10562);
    // Cancelling the edit releases the record: the other session may now change it.
    table.CancelRecord(ca, false);
    ASSERT_TRUE(Read(table, cb, second));
    table.EditRecord(cb);
    const std::int32_t newId = 20;
    SetFieldData(0, table.FieldManager->FieldDefs, &newId, cb.CurrentRecordBuffer);
    table.UpdateRecord(cb);
    EXPECT_EQ(NativeErrorOf([&] { table.EditRecord(ca); }), -1) << "the update released the record lock";
    table.CancelRecord(ca, false);
    EXPECT_EQ(NativeErrorOf([&] { table.CancelRecord(ca, false); }), 10581) << "nothing left to release";
    std::vector<std::int32_t> ids;
    for (const TRow& row : Walk(table, ca, "PK")) ids.push_back(row.Id);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 20}));
}

TEST_F(SessionsTest, AReadLockKeepsOtherWritersOutAndFixesTheCountUntilItsLastRelease) {
    TSession& a = Connect();
    TSession& b = Connect();
    CreateFlights(a);
    TCursor& ca = NewCursor(a);
    TACRDiskTableData& table = Open(ca);
    TCursor& cb = NewCursor(b);
    Open(cb);
    Insert(table, cb, TRow{1, "ONE", ""});

    table.LockTableForRead(a.SessionId);
    table.LockTableForRead(a.SessionId);
    EXPECT_EQ(table.ReadLockCount, 2);
    EXPECT_EQ(table.InternalGetRecordCount(), 1);
    Fill(table, cb, TRow{2, "TWO", ""});
    EXPECT_EQ(NativeErrorOf([&] { table.InsertRecord(cb); }), 10533) << "the S lock excludes RW";
    table.UnlockTableForRead(a.SessionId);
    EXPECT_EQ(NativeErrorOf([&] { table.InsertRecord(cb); }), 10533) << "one read lock is still held";
    table.UnlockTableForRead(a.SessionId);
    table.InsertRecord(cb);
    EXPECT_EQ(table.InternalGetRecordCount(), 2);
    EXPECT_EQ(NativeErrorOf([&] { table.UnlockTableForRead(a.SessionId); }), 11700);
    EXPECT_EQ(table.ReadLockCount, 0);

    // Closing the last cursor with a read lock left is reported once everything is closed.
    table.LockTableForRead(a.SessionId);
    table.CloseTable(cb);
    EXPECT_EQ(NativeErrorOf([&] { table.CloseTable(ca); }), 11246);
    EXPECT_FALSE(table.IsOpen);
    database_->GetTableLocksManager()->UnlockTableAll("FLIGHTS", a.SessionId, nullptr);
}

TEST_F(SessionsTest, ATransactionsChangesStayItsOwnUntilCommitAndVanishOnRollback) {
    TSession& a = Connect();
    TSession& b = Connect();
    CreateFlights(a);
    TCursor& ca = NewCursor(a);
    TACRDiskTableData& table = Open(ca);
    TCursor& cb = NewCursor(b);
    Open(cb);
    Insert(table, ca, TRow{1, "ONE", "first"});
    TACRDiskPageManager& pages = *database_->GetDiskPageManager();

    for (const bool commit : {false, true}) {
        a.inTransaction = true;
        table.StartTransaction(a.SessionId);
        EXPECT_EQ(table.FActiveTransactionSessionID, a.SessionId);
        Insert(table, ca, TRow{2, "TWO", "second"});
        const TACRRecordID added = ca.CurrentRecordId;
        EXPECT_EQ(CountSeenBy(table, a.SessionId), 2);
        EXPECT_EQ(CountSeenBy(table, b.SessionId), 1);
        cb.CurrentRecordId = added;
        ca.CurrentRecordId = added;
        EXPECT_FALSE(table.IsRecordExists(cb)) << "B reads the committed pages";
        EXPECT_TRUE(table.IsRecordExists(ca));
        // A second session may not modify the table while A's transaction does.
        EXPECT_EQ(NativeErrorOf([&] { table.SetActiveTransaction(b.SessionId); }), 11616);
        if (commit) {
            table.Commit(a.SessionId);
            pages.ApplyChanges(a.SessionId);
        } else {
            pages.CancelChanges(a.SessionId);
            table.Rollback(a.SessionId);
        }
        a.inTransaction = false;
        EXPECT_EQ(table.TransactionCount, 0);
        EXPECT_EQ(table.FActiveTransactionSessionID, -1);
        const std::int64_t expected = commit ? 2 : 1;
        EXPECT_EQ(CountSeenBy(table, b.SessionId), expected) << commit;
        EXPECT_EQ(table.IsRecordExists(cb), commit);
        EXPECT_EQ(CheckIndexes(table, b.SessionId), (std::vector<std::int64_t>{expected, expected})) << commit;
    }
    // The committed row and its BLOB are there for a reader of the file.
    table.CloseTable(cb);
    table.CloseTable(ca);
    TCursor& reader = NewCursor(b);
    TACRDiskTableData& again = Open(reader);
    const std::vector<TRow> rows = Walk(again, reader, "PK", true);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].Data, "second");
}

TEST_F(SessionsTest, DeletingEveryVisibleRecordEmptiesTheTableInOneStepAndAFilteredViewIsNeverEmptied) {
    TSession& a = Connect();
    CreateFlights(a);
    TCursor& cursor = NewCursor(a);
    TACRDiskTableData& table = Open(cursor);
    for (std::int32_t id = 1; id <= 50; ++id) Insert(table, cursor, TRow{id, NameOf(id), DataOf(id)});

    // A cursor whose view is restricted may see fewer records than the table holds: the
    // one-step emptying must not run for it (the record-by-record walk is the table
    // layer's), and nothing is deleted.
    cursor.FilterRecordCallback = [](TACRCursor&) { return false; };
    EXPECT_NE(NativeErrorOf([&] { table.DeleteVisibleRecords(cursor); }), -1);
    cursor.FilterRecordCallback = nullptr;
    EXPECT_EQ(CountSeenBy(table, a.SessionId), 50);
    EXPECT_EQ(CheckIndexes(table, a.SessionId), (std::vector<std::int64_t>{50, 50}));

    table.DeleteVisibleRecords(cursor);
    EXPECT_TRUE(cursor.IsBOF);
    EXPECT_EQ(CountSeenBy(table, a.SessionId), 0);
    EXPECT_EQ(CheckIndexes(table, a.SessionId), (std::vector<std::int64_t>{0, 0}));
    EXPECT_TRUE(Walk(table, cursor, "").empty());
    Insert(table, cursor, TRow{7, "AGAIN", "after"});
    EXPECT_EQ(Walk(table, cursor, "PK", true).at(0).Data, "after");
}

TEST_F(SessionsTest, ASecondConnectionSeesWhatTheFirstAppliedAsItGrowsAndShrinksTheFile) {
    // Two database objects on one file, both shared: each its own page manager and header,
    // as two programs have. The second one's view follows the first one's applied changes:
    // new pages past its page count, moved index roots, fewer records.
    TSession& a = Connect();
    CreateFlights(a);
    TCursor& writer = NewCursor(a);
    TACRDiskTableData& table = Open(writer);

    TOtherProgram other(path_);
    TSession& b = other.Session;
    TCursor& reader = other.Reader;
    TACRDiskTableData& seen = *other.Table;
    // What a scan of the second connection sees, under its read lock.
    auto ids = [&] {
        seen.LockTableForRead(b.SessionId);
        std::vector<std::int32_t> found;
        for (const TRow& row : Walk(seen, reader, "PK")) found.push_back(row.Id);
        EXPECT_EQ(seen.InternalGetRecordCount(), static_cast<std::int64_t>(found.size()));
        seen.UnlockTableForRead(b.SessionId);
        return found;
    };
    EXPECT_TRUE(ids().empty());
    const std::int32_t pagesBefore = other.Database.GetDiskPageManager()->GetPageCount();

    std::vector<std::int32_t> expected;
    for (std::int32_t id = 1; id <= 300; ++id) {
        Insert(table, writer, TRow{id, NameOf(id), DataOf(id)});
        expected.push_back(id);
    }
    EXPECT_EQ(ids(), expected);
    EXPECT_GT(other.Database.GetDiskPageManager()->GetPageCount(), pagesBefore) << "the grown file is seen";

    for (std::int32_t id = 1; id <= 300; id += 3) {
        ASSERT_TRUE(Read(table, writer, FindKey(table, writer, id)));
        table.DeleteRecord(writer);
    }
    std::erase_if(expected, [](std::int32_t id) { return id % 3 == 1; });
    EXPECT_EQ(ids(), expected);
    // And the other way round: a change of the second connection reaches the first.
    Insert(seen, reader, TRow{1000, "LATE", ""});
    table.LockTableForRead(a.SessionId);
    EXPECT_EQ(table.InternalGetRecordCount(), static_cast<std::int64_t>(expected.size() + 1));
    EXPECT_EQ(Walk(table, writer, "PK").back().Id, 1000);
    table.UnlockTableForRead(a.SessionId);
}

// A walk in key order keeps its place in the index between steps and then only checks that
// the record it stands on still exists. Each step is made as a cursor makes it (its own read
// lock), while a second connection on the same file changes the records around it: a changed
// record shows its new value, a deleted one is skipped, and when the record the walk stands
// on is deleted, the next step fails as reading that record does.
TEST_F(SessionsTest, AStepInKeyOrderFromItsKeptPlaceSeesTheOtherConnectionsChanges) {
    TSession& a = Connect();
    CreateFlights(a);
    TCursor& writer = NewCursor(a);
    TACRDiskTableData& table = Open(writer);
    for (std::int32_t id = 1; id <= 6; ++id) Insert(table, writer, TRow{id, NameOf(id), ""});

    TOtherProgram other(path_);
    TSession& b = other.Session;
    TCursor& reader = other.Reader;
    TACRDiskTableData& seen = *other.Table;
    TACRNavigationInfo info = KeyWalkFromFirst(b.SessionId, seen, reader);
    const auto step = [&] {
        seen.LockTableForRead(b.SessionId);
        try {
            seen.IndexManager->GetRecordBuffer(b.SessionId, info);
        } catch (...) {
            seen.UnlockTableForRead(b.SessionId);
            throw;
        }
        seen.UnlockTableForRead(b.SessionId);
        EXPECT_EQ(info.GetRecordResult, grrOK);
        reader.CurrentRecordId = info.RecordID;
        TRow row;
        GetFieldData(0, seen.FieldManager->FieldDefs, &row.Id, reader.CurrentRecordBuffer);
        char text[64] = {};
        if (GetFieldData(1, seen.FieldManager->FieldDefs, text, reader.CurrentRecordBuffer)) row.Name = text;
        return row;
    };
    EXPECT_EQ(step().Id, 1);
    EXPECT_EQ(step().Id, 2);

    ASSERT_TRUE(Read(table, writer, FindKey(table, writer, 3)));
    table.EditRecord(writer);
    SetFieldData(1, table.FieldManager->FieldDefs, "CHANGED", writer.CurrentRecordBuffer);
    table.UpdateRecord(writer);
    const TRow third = step();
    EXPECT_EQ(third.Id, 3);
    EXPECT_EQ(third.Name, "CHANGED");

    ASSERT_TRUE(Read(table, writer, FindKey(table, writer, 4)));
    table.DeleteRecord(writer);
    EXPECT_EQ(step().Id, 5);

    ASSERT_TRUE(Read(table, writer, FindKey(table, writer, 5)));
    table.DeleteRecord(writer);
    EXPECT_EQ(NativeErrorOf([&] { step(); }), 10519) << "the record the walk stood on is gone";
}

// A walk in key order under one read lock does not look at the record it stands on again
// while nothing was written since it read it; a delete of that record by the walking session
// or by another session of the same connection is seen all the same.
TEST_F(SessionsTest, AStepInKeyOrderSeesTheRecordItStoodOnDeletedInTheSameConnection) {
    TSession& a = Connect();
    TSession& b = Connect();
    CreateFlights(a);
    TCursor& writer = NewCursor(a);
    TACRDiskTableData& table = Open(writer);
    for (std::int32_t id = 1; id <= 6; ++id) Insert(table, writer, TRow{id, NameOf(id), ""});
    TCursor& mine = NewCursor(b);
    Open(mine);
    for (TSession* deleter : {&a, &b}) {
        SCOPED_TRACE(deleter == &a ? "another session" : "the walking session");
        TCursor& remover = deleter == &a ? writer : NewCursor(b);
        if (deleter == &b) Open(remover);
        TACRNavigationInfo info = KeyWalkFromFirst(b.SessionId, table, mine);
        table.LockTableForRead(b.SessionId);
        const auto step = [&] {
            table.IndexManager->GetRecordBuffer(b.SessionId, info);
            std::int32_t id = 0;
            if (info.GetRecordResult == grrOK) GetFieldData(0, table.FieldManager->FieldDefs, &id, mine.CurrentRecordBuffer);
            return id;
        };
        const std::int32_t first = step();
        const std::int32_t second = step();
        const std::int32_t third = step();
        EXPECT_LT(first, second);
        EXPECT_LT(second, third);
        table.UnlockTableForRead(b.SessionId);
        ASSERT_TRUE(Read(table, remover, FindKey(table, remover, third)));
        table.DeleteRecord(remover);
        table.LockTableForRead(b.SessionId);
        EXPECT_EQ(NativeErrorOf([&] { step(); }), 10519) << "the record the walk stood on is gone";
        table.UnlockTableForRead(b.SessionId);
    }
}

// A walk that read a leaf's references once sees a key added behind it, in the same leaf,
// by another session between two steps, and one added by a second connection to the file.
TEST_F(SessionsTest, AStepInKeyOrderSeesAKeyAddedBehindItInTheSameLeaf) {
    TSession& a = Connect();
    TSession& b = Connect();
    CreateFlights(a);
    TCursor& writer = NewCursor(a);
    TACRDiskTableData& table = Open(writer);
    for (std::int32_t id = 10; id <= 60; id += 10) Insert(table, writer, TRow{id, NameOf(id), ""});
    TCursor& mine = NewCursor(b);
    Open(mine);
    TACRNavigationInfo info = KeyWalkFromFirst(b.SessionId, table, mine);
    const auto step = [&] {
        table.LockTableForRead(b.SessionId);
        table.IndexManager->GetRecordBuffer(b.SessionId, info);
        table.UnlockTableForRead(b.SessionId);
        std::int32_t id = 0;
        if (info.GetRecordResult == grrOK) GetFieldData(0, table.FieldManager->FieldDefs, &id, mine.CurrentRecordBuffer);
        return id;
    };
    EXPECT_EQ(step(), 10);
    EXPECT_EQ(step(), 20);
    Insert(table, writer, TRow{25, NameOf(25), ""});
    EXPECT_EQ(step(), 25);
    EXPECT_EQ(step(), 30);
    {
        TOtherProgram other(path_);
        Insert(*other.Table, other.Reader, TRow{35, NameOf(35), ""});
    }
    EXPECT_EQ(step(), 35);
    EXPECT_EQ(step(), 40);
}

// ---- Statement atomicity ---------------------------------------------------------------------

namespace {

// A B+-tree index that, while armed, fails right after its own change: by then the record
// manager and the indexes before it have changed their pages. The bulk update fails at its
// third record (two records already changed), the bulk delete while emptying its second
// index (the records and the first index already gone).
enum class TFault { None, Insert, Update, Delete, BulkUpdate, BulkDelete };
TFault ArmedFault = TFault::None;
int FaultCalls = 0;

class TFaultyIndex : public TACRBTreeIndex {
public:
    using TACRBTreeIndex::TACRBTreeIndex;
    void InsertRecord(TACRCursor& Cursor) override {
        TACRBTreeIndex::InsertRecord(Cursor);
        Fail(TFault::Insert);
    }
    void UpdateRecord(TACRCursor& Cursor, const std::uint8_t* Old) override {
        TACRBTreeIndex::UpdateRecord(Cursor, Old);
        Fail(TFault::Update);
        Fail(TFault::BulkUpdate, 3);
    }
    void DeleteRecord(TACRCursor& Cursor) override {
        TACRBTreeIndex::DeleteRecord(Cursor);
        Fail(TFault::Delete);
    }
    void DropIndex(std::int32_t SessionID) override {
        TACRBTreeIndex::DropIndex(SessionID);
        Fail(TFault::BulkDelete);
    }

private:
    void Fail(TFault Kind, int OnCall = 1) {
        if (ArmedFault == Kind && IndexDef && IndexDef->Name.str() == "BYNAME" && ++FaultCalls == OnCall)
            throw EACRException(99999, "injected fault");
    }
};

class AtomicityTest : public TDiskTableTest, public ::testing::WithParamInterface<std::tuple<TFault, bool>> {
protected:
    void SetUp() override {
        TDiskTableTest::SetUp();
        VODIndexFactory = [](TACRBaseIndexManager& Manager) { return std::make_unique<TFaultyIndex>(&Manager); };
    }
    void TearDown() override {
        ArmedFault = TFault::None;
        TDiskTableTest::TearDown();
        VODIndexFactory = nullptr;
    }
};

}  // namespace

TEST_P(AtomicityTest, AFailedRecordChangeLeavesNothingBehind) {
    const auto [fault, exclusive] = GetParam();
    TSession& session = Connect();
    CreateFlights(session);
    TCursor& cursor = NewCursor(session, exclusive);
    TACRDiskTableData& table = Open(cursor);
    // An insert into the empty table creates the index roots: the hardest case to undo.
    const bool startEmpty = fault == TFault::Insert && !exclusive;
    std::map<std::int32_t, TACRRecordID> where;
    if (!startEmpty)
        for (std::int32_t id = 1; id <= 300; ++id) {
            Insert(table, cursor, TRow{id, NameOf(id), DataOf(id)});
            where[id] = cursor.CurrentRecordId;
        }
    const std::int64_t count = where.size();
    const auto entries = CheckIndexes(table, session.SessionId);
    const auto before = Walk(table, cursor, "PK", true);
    const std::size_t blobs = TACRBLOBValueRegistry::Count();

    ArmedFault = fault;
    FaultCalls = 0;
    std::int32_t code = -1;
    if (fault == TFault::BulkUpdate) {
        vcl::TStringList names;
        names.Add("NAME");
        TACRVariant changed(bftVarchar);
        changed.SetDataAsString("CHANGED");
        cursor.FieldDefs.Assign(table.FieldManager->FieldDefs);
        cursor.VisibleFieldDefs.Assign(table.FieldManager->FieldDefs);
        for (std::int32_t i = 0; i < cursor.VisibleFieldDefs.GetCount(); ++i)
            cursor.VisibleFieldDefs.GetDef(i)->FieldNoReference = i;
        code = NativeErrorOf([&] { table.UpdateVisibleRecords(cursor, names, {&changed}, false); });
        EXPECT_EQ(FaultCalls, 3) << "the walk changed two records before the fault";
    } else if (fault == TFault::BulkDelete) {
        code = NativeErrorOf([&] { table.DeleteVisibleRecords(cursor); });
    } else if (fault == TFault::Insert) {
        Fill(table, cursor, TRow{5000, "NEW", "value held in memory"});
        code = NativeErrorOf([&] { table.InsertRecord(cursor); });
        // The cursor still holds its unwritten BLOB value: posting again stores it.
        ArmedFault = TFault::None;
        EXPECT_EQ(Current(table, cursor).Data, "value held in memory");
        ArmedFault = fault;
    } else {
        ASSERT_TRUE(Read(table, cursor, where[150]));
        if (fault == TFault::Update) {
            table.EditRecord(cursor);
            const std::int32_t newId = 7000;
            SetFieldData(0, table.FieldManager->FieldDefs, &newId, cursor.CurrentRecordBuffer);
            SetFieldData(1, table.FieldManager->FieldDefs, "CHANGED", cursor.CurrentRecordBuffer);
            code = NativeErrorOf([&] { table.UpdateRecord(cursor); });
            table.CancelRecord(cursor, false);
        } else {
            code = NativeErrorOf([&] { table.DeleteRecord(cursor); });
        }
    }
    ArmedFault = TFault::None;
    EXPECT_EQ(code, 99999);
    table.ClearTemporaryBLOBValues(cursor);
    EXPECT_EQ(TACRBLOBValueRegistry::Count(), blobs);
    EXPECT_EQ(table.InternalGetRecordCount(), count);
    EXPECT_EQ(CheckIndexes(table, session.SessionId), entries);
    const auto after = Walk(table, cursor, "PK", true);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].Name, before[i].Name) << i;

    // The next statement applies only itself; a reader of the file finds exactly that.
    Insert(table, cursor, TRow{9000, "NEXT", ""});
    table.CloseTable(cursor);
    TCursor& reader = NewCursor(session);
    TACRDiskTableData& again = Open(reader);
    EXPECT_EQ(CheckIndexes(again, session.SessionId),
              (std::vector<std::int64_t>{count + 1, count + 1}));
    EXPECT_EQ(again.GetRecordCount(reader, false), count + 1);
    const auto reread = Walk(again, reader, "BYNAME");
    EXPECT_EQ(static_cast<std::int64_t>(reread.size()), count + 1);
    for (const TRow& row : reread) EXPECT_NE(row.Name, "CHANGED");
}

INSTANTIATE_TEST_SUITE_P(EveryChange, AtomicityTest,
                         ::testing::Combine(::testing::Values(TFault::Insert, TFault::Update, TFault::Delete,
                                                              TFault::BulkUpdate, TFault::BulkDelete),
                                            ::testing::Bool()));

}  // namespace disktable
