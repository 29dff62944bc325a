// Where a disk table puts a new row: on the first of its pages with a free slot, also after
// the table remembered where it last found room and that page filled, when room appears
// again before it by a delete of its own, by a delete that a rolled-back transaction took
// back and by another program's delete; and the open page it remembers is taken again only
// as it stands after a rollback or another program's inserts.
#include "VODDiskEngineTableTest.h"

namespace disktable {
namespace {

class RoomTest : public TDiskTableTest {
protected:
    static std::string NameOf(std::int32_t Id) { return "R" + std::to_string(Id); }
    // The row page of key Id.
    static std::int32_t PageOf(TACRDiskTableData& Table, TCursor& Cursor, std::int32_t Id) {
        const TACRRecordID id = FindKey(Table, Cursor, Id);
        EXPECT_GE(id.PageNo, 0) << "key " << Id;
        return id.PageNo;
    }
    static void Delete(TACRDiskTableData& Table, TCursor& Cursor, std::int32_t Id) {
        ASSERT_TRUE(Read(Table, Cursor, FindKey(Table, Cursor, Id))) << "key " << Id;
        Table.DeleteRecord(Cursor);
    }
};

TEST_F(RoomTest, ANewRowTakesTheFirstPageWithAFreeSlot) {
    TSession& a = Connect();
    CreateFlights(a);
    TCursor& writer = NewCursor(a);
    TACRDiskTableData& table = Open(writer);
    // Several full row pages and a last one with room.
    constexpr std::int32_t kRows = 1200;
    for (std::int32_t id = 1; id <= kRows; ++id) Insert(table, writer, TRow{id, NameOf(id), ""});
    const std::int32_t first = PageOf(table, writer, 1);
    const std::int32_t last = PageOf(table, writer, kRows);
    ASSERT_NE(first, last);
    std::int32_t next = kRows;
    std::int32_t count = kRows;
    // Inserts the next row and gives its page.
    const auto add = [&] {
        ++next;
        ++count;
        Insert(table, writer, TRow{next, NameOf(next), ""});
        return PageOf(table, writer, next);
    };

    // Inside a transaction, where nothing is applied between the rows: a delete on the first
    // page makes room there, the next row takes it and the one after goes to the last page.
    a.inTransaction = true;
    table.StartTransaction(a.SessionId);
    EXPECT_EQ(add(), last);
    Delete(table, writer, 10);
    --count;
    EXPECT_EQ(add(), first);
    EXPECT_EQ(add(), last);
    table.Commit(a.SessionId);
    database_->GetDiskPageManager()->ApplyChanges(a.SessionId);
    a.inTransaction = false;

    // A transaction fills the room a delete made on the first page and is rolled back: the
    // first page has room again.
    const std::int32_t second = PageOf(table, writer, 400);
    ASSERT_NE(second, first);
    ASSERT_NE(second, last);
    Delete(table, writer, 20);
    --count;
    a.inTransaction = true;
    table.StartTransaction(a.SessionId);
    EXPECT_EQ(add(), first);
    EXPECT_EQ(add(), last);
    database_->GetDiskPageManager()->CancelChanges(a.SessionId);
    table.Rollback(a.SessionId);
    a.inTransaction = false;
    EXPECT_EQ(FindKey(table, writer, next).PageNo, -1);
    next -= 2;
    count -= 2;
    EXPECT_EQ(add(), first);
    EXPECT_EQ(add(), last);

    // Another program deletes a row of the second page; this one's next row goes there.
    {
        TOtherProgram other(path_);
        Delete(*other.Table, other.Reader, 400);
        --count;
    }
    EXPECT_EQ(add(), second);
    EXPECT_EQ(add(), last);

    // Every row is there once, in key order.
    const std::vector<TRow> rows = Walk(table, writer, "PK");
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(count));
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_LT(rows[i - 1].Id, rows[i].Id);
}

// The table remembers the open page's record count from its own last write. Each case
// changes that page behind the remembered count; a count taken on trust would write a
// wrong page-map entry (the table's record count drifts from its rows) or pick a full page.
TEST_F(RoomTest, TheOpenPageIsTakenAsItStandsAfterARollbackOrAnotherProgramsInserts) {
    TSession& a = Connect();
    CreateFlights(a);
    TCursor& writer = NewCursor(a);
    TACRDiskTableData& table = Open(writer);
    std::int32_t next = 0;
    std::int32_t count = 0;
    const auto add = [&] {
        ++next;
        ++count;
        Insert(table, writer, TRow{next, NameOf(next), ""});
        return PageOf(table, writer, next);
    };
    const auto expectCounts = [&](const char* Step) {
        EXPECT_EQ(table.InternalGetRecordCount(), count) << Step;
        EXPECT_EQ(Walk(table, writer, "").size(), static_cast<std::size_t>(count)) << Step;
    };
    const std::int32_t open = add();
    EXPECT_EQ(add(), open);

    // A rolled-back transaction had added two rows to the open page.
    a.inTransaction = true;
    table.StartTransaction(a.SessionId);
    EXPECT_EQ(add(), open);
    EXPECT_EQ(add(), open);
    database_->GetDiskPageManager()->CancelChanges(a.SessionId);
    table.Rollback(a.SessionId);
    a.inTransaction = false;
    next -= 2;
    count -= 2;
    EXPECT_EQ(add(), open);
    expectCounts("after the rollback");

    // Another program fills the open page: the next row goes to the page its last row took.
    std::int32_t otherPage = open;
    {
        TOtherProgram other(path_);
        while (otherPage == open) {
            ++next;
            ++count;
            Insert(*other.Table, other.Reader, TRow{next, NameOf(next), ""});
            otherPage = PageOf(*other.Table, other.Reader, next);
        }
    }
    EXPECT_EQ(add(), otherPage);
    expectCounts("after another program's inserts");
}

}  // namespace
}  // namespace disktable
