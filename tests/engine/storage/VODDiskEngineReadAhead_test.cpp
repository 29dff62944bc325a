// A forward walk in file order under a read lock reads the rest of a page ahead, and what it
// reads ahead must never be taken for what the table holds once anything changed: records
// written by the walking session itself (updated, deleted, inserted into a freed slot ahead
// of the walk), a change set cancelled, and another program's commit seen when the next
// statement takes its read lock. Each walk is compared with the table as it stands.
#include "VODDiskEngineTableTest.h"

namespace disktable {
namespace {

class ReadAheadTest : public TDiskTableTest {
protected:
    // One step of the cursor as a statement makes it; the row it stands on after.
    static TRow Step(TACRDiskTableData& Table, TCursor& Cursor) {
        const TACRGetRecordResult result = Table.GetRecordBuffer(Cursor, grmNext);
        EXPECT_EQ(result, grrOK);
        TRow row;
        if (result != grrOK) return row;
        GetFieldData(0, Table.FieldManager->FieldDefs, &row.Id, Cursor.CurrentRecordBuffer);
        char text[64] = {};
        if (GetFieldData(1, Table.FieldManager->FieldDefs, text, Cursor.CurrentRecordBuffer)) row.Name = text;
        return row;
    }
    static void Rewind(TCursor& Cursor) {
        Cursor.IsBOF = true;
        Cursor.IsEOF = false;
    }
    // Sets field FieldNo (0: ID, 1: NAME) of the record with key Id.
    static void Change(TACRDiskTableData& Table, TCursor& Writer, std::int32_t Id, std::int32_t FieldNo,
                       const void* Value) {
        ASSERT_TRUE(Read(Table, Writer, FindKey(Table, Writer, Id)));
        Table.EditRecord(Writer);
        SetFieldData(FieldNo, Table.FieldManager->FieldDefs, Value, Writer.CurrentRecordBuffer);
        Table.UpdateRecord(Writer);
    }
    static void Rename(TACRDiskTableData& Table, TCursor& Writer, std::int32_t Id, const char* Name) {
        Change(Table, Writer, Id, 1, Name);
    }
    static void Remove(TACRDiskTableData& Table, TCursor& Writer, std::int32_t Id) {
        ASSERT_TRUE(Read(Table, Writer, FindKey(Table, Writer, Id)));
        Table.DeleteRecord(Writer);
    }
};

}  // namespace

// The walking session changes records ahead of the walk on the page it reads: an update is
// seen, a deleted record is skipped, a record inserted into a freed slot behind the walk is
// not met and one inserted into a freed slot ahead of it is, exactly as a walk reading record
// by record meets them. Records on later pages are read ahead again once nothing changes.
TEST_F(ReadAheadTest, AWalkSeesEveryChangeItsOwnSessionMakesAheadOfIt) {
    TSession& a = Connect();
    CreateFlights(a);
    TCursor& writer = NewCursor(a);
    TACRDiskTableData& table = Open(writer);
    // Far more rows than one page holds, so that the walk crosses pages.
    for (std::int32_t id = 1; id <= 400; ++id) Insert(table, writer, TRow{id, NameOf(id), ""});
    TCursor& walker = NewCursor(a);
    Open(walker);

    table.LockTableForRead(a.SessionId);
    Rewind(walker);
    EXPECT_EQ(Step(table, walker).Id, 1);
    EXPECT_FALSE(walker.ReadAhead.HasMore()) << "a first step reads its record alone";
    EXPECT_EQ(Step(table, walker).Id, 2);
    ASSERT_TRUE(walker.ReadAhead.HasMore()) << "a walk reads the rest of the page ahead";

    Rename(table, writer, 5, "CHANGED");
    Remove(table, writer, 6);
    EXPECT_EQ(Step(table, walker).Id, 3);
    EXPECT_EQ(Step(table, walker).Id, 4);
    const TRow fifth = Step(table, walker);
    EXPECT_EQ(fifth.Id, 5);
    EXPECT_EQ(fifth.Name, "CHANGED");
    EXPECT_EQ(Step(table, walker).Id, 7) << "the deleted record is skipped";
    // A new record takes the first free slot: the one 6 left, now behind the walk.
    Insert(table, writer, TRow{1000, "BEHIND", ""});
    Remove(table, writer, 10);
    Insert(table, writer, TRow{1001, "AHEAD", ""});
    std::vector<std::int32_t> seen;
    for (std::int32_t i = 0; i < 5; ++i) seen.push_back(Step(table, walker).Id);
    EXPECT_EQ(seen, (std::vector<std::int32_t>{8, 9, 1001, 11, 12}));

    // The rest of the walk, against a walk of the table as it now stands.
    std::vector<std::int32_t> rest;
    while (table.GetRecordBuffer(walker, grmNext) == grrOK) {
        std::int32_t id = 0;
        GetFieldData(0, table.FieldManager->FieldDefs, &id, walker.CurrentRecordBuffer);
        rest.push_back(id);
    }
    std::vector<std::int32_t> expected;
    bool after = false;
    for (const TRow& row : Walk(table, writer, "")) {
        if (after) expected.push_back(row.Id);
        after = after || row.Id == 12;
    }
    EXPECT_EQ(rest, expected);
    EXPECT_EQ(rest.size(), 388u);

    // A walk with no change under way reads ahead again, page after page.
    Rewind(walker);
    walker.ReadAhead = TACRReadAhead();
    Step(table, walker);
    Step(table, walker);
    EXPECT_TRUE(walker.ReadAhead.HasMore());
    table.UnlockTableForRead(a.SessionId);
}

// A change set cancelled on an exclusively opened table (which needs no read lock to read
// ahead) takes back what the walk had read ahead of the transaction's pages.
TEST_F(ReadAheadTest, ACancelledChangeSetIsNotSeenByAWalkThatReadAheadOfIt) {
    TSession& a = Connect();
    CreateFlights(a);
    TCursor& cursor = NewCursor(a, true);
    TACRDiskTableData& table = Open(cursor);
    TACRDiskPageManager& pages = *database_->GetDiskPageManager();
    a.inTransaction = true;
    table.StartTransaction(a.SessionId);
    for (std::int32_t id = 1; id <= 20; ++id) Insert(table, cursor, TRow{id, NameOf(id), ""});
    table.Commit(a.SessionId);
    pages.ApplyChanges(a.SessionId);

    table.StartTransaction(a.SessionId);
    Rename(table, cursor, 3, "UNCOMMITTED");
    Rewind(cursor);
    EXPECT_EQ(Step(table, cursor).Id, 1);
    EXPECT_EQ(Step(table, cursor).Id, 2);
    ASSERT_TRUE(cursor.ReadAhead.HasMore());
    pages.CancelChanges(a.SessionId);
    table.Rollback(a.SessionId);
    a.inTransaction = false;

    const TRow third = Step(table, cursor);
    EXPECT_EQ(third.Id, 3);
    EXPECT_EQ(third.Name, NameOf(3));
}

// Another program's commit between two statements: the next statement's read lock sees the
// new state of the file, and the walk that had read ahead under the last one reads the
// changed record as it now is.
TEST_F(ReadAheadTest, AnotherProgramsCommitIsSeenByTheNextStatementOfAWalkThatReadAhead) {
    TSession& a = Connect();
    CreateFlights(a);
    TCursor& writer = NewCursor(a);
    TACRDiskTableData& table = Open(writer);
    for (std::int32_t id = 1; id <= 20; ++id) Insert(table, writer, TRow{id, NameOf(id), ""});

    TOtherProgram other(path_);
    TSession& b = other.Session;
    TCursor& reader = other.Reader;
    TACRDiskTableData& seen = *other.Table;

    seen.LockTableForRead(b.SessionId);
    Rewind(reader);
    EXPECT_EQ(Step(seen, reader).Id, 1);
    EXPECT_EQ(Step(seen, reader).Id, 2);
    EXPECT_TRUE(reader.ReadAhead.HasMore());
    seen.UnlockTableForRead(b.SessionId);

    // A change of the row page alone (a new key in place), then one that also changes the
    // table's page map (a record fewer).
    const std::int32_t newKey = 3000;
    Change(table, writer, 3, 0, &newKey);
    seen.LockTableForRead(b.SessionId);
    EXPECT_EQ(Step(seen, reader).Id, 3000);
    seen.UnlockTableForRead(b.SessionId);
    Rename(table, writer, 4, "COMMITTED");
    Remove(table, writer, 5);
    seen.LockTableForRead(b.SessionId);
    const TRow next = Step(seen, reader);
    EXPECT_EQ(next.Id, 4);
    EXPECT_EQ(next.Name, "COMMITTED");
    EXPECT_EQ(Step(seen, reader).Id, 6);
    seen.UnlockTableForRead(b.SessionId);
    // Without a read lock of its own statement each step asks the file itself.
    Rename(table, writer, 7, "UNLOCKED");
    const TRow seventh = Step(seen, reader);
    EXPECT_EQ(seventh.Id, 7);
    EXPECT_EQ(seventh.Name, "UNLOCKED");
}

}  // namespace disktable
