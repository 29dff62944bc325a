// Table repair by copy through the local cursor, on disk databases that the tests build and
// then damage on purpose: a record page, a BLOB value page or a string value page is
// overwritten with garbage in the closed file (the page found through the storage layer),
// and the repair must keep every record that can still be read, in the documented order,
// under the table's own name, with its autoincrement position and its log texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "LocalEngineTestSupport.h"
#include "TestSupport.h"
#include "TmgmtTestSupport.h"
#include "VODDiskEngineTable.h"
#include "VODLocalEngine.h"

using localtest::NewCursor;
using localtest::RecordBuffer;
using localtest::TableShape;
using localtest::TempDir;
using localtest::Text;
using testsupport::NativeErrorOf;

namespace {

// The log is searched for these texts byte for byte, so spelling, spacing and the closing line
// break must match what the engine writes. The table name R is part of them, which ties them to
// CreateR.
const char kFromFirst[] = "Error during table repairing. Cannot get records from first, table: R\r\n";
const char kFromLast[] = "Error during table repairing. Cannot get records from last, table: R\r\n";
const char kCannotInsert[] = "Error during table repairing. Cannot insert recird, table:R\r\n";

std::size_t Occurrences(const std::string& Text, const std::string& Part) {
    std::size_t count = 0;
    // The search resumes after each match, so overlapping matches count once. Part must not be
    // empty: the position would then never advance.
    for (std::size_t at = Text.find(Part); at != std::string::npos; at = Text.find(Part, at + Part.size())) ++count;
    return count;
}

// "A:B:C" of the current record.
std::string Row(TACRLocalCursor& Cursor) { return Text(Cursor, 0) + ":" + Text(Cursor, 1) + ":" + Text(Cursor, 2); }

// Each letter depends on its position, so the text can be predicted for any size. Memo(7, 12)
// starts as "memo 7 " with 7 characters, and the letters for positions 7 to 11 make it "memo 7
// hijkl". A start already longer than Size is not cut.
std::string Memo(std::int32_t Key, std::size_t Size) {
    std::string memo = "memo " + std::to_string(Key) + " ";
    while (memo.size() < Size) memo += static_cast<char>('a' + memo.size() % 26);
    return memo;
}

class RepairTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.Path() + "/r.adb";
        session = Connect(path);
    }

    static std::unique_ptr<TACRLocalSession> Connect(const std::string& Path) {
        auto s = std::make_unique<TACRLocalSession>();
        // The path doubles as the database name, so sessions on r.adb and other.adb also differ by
        // name.
        s->DatabaseName = Path;
        s->Database.DatabaseFileName = Path;
        // Only a missing file is created. Damage relies on this to reopen the file it has just
        // overwritten instead of getting a new one.
        if (!s->GetDatabaseExists()) s->CreateDatabase();
        s->SetConnected(true);
        return s;
    }

    void Reconnect() {
        session->SetConnected(false);
        session = Connect(path);
    }

    // R (A autoinc primary key, B fixed char 200 (about twenty records fill a page) or, with
    // VarcharB, a NOT NULL string of 30, C memo), Count records; record Key's memo is BigMemoSize long when BigMemoKey names it.
    void CreateR(std::int32_t Count, bool VarcharB = false, std::int32_t BigMemoKey = 0,
                 std::int64_t Increment = 1) {
        TableShape shape;
        shape.Field("A", aftAutoInc).Field("B", VarcharB ? aftString : aftChar, VarcharB ? 30 : 200).Field("C", aftMemo);
        shape.Fields.GetDef(0)->AutoincIncrement = Increment;
        // Counting down needs a high start and a minimum below it. The first key is one step past
        // the initial value: 1000000 with step -1 gives 999999.
        if (Increment < 0) {
            shape.Fields.GetDef(0)->AutoincInitialValue = 1000000;
            shape.Fields.GetDef(0)->AutoincMinValue = -1000000;
        }
        shape.Index("PK_R", {"A"}, true, true);
        // This constraint is what makes the copy refuse a record whose B became NULL through
        // damage.
        if (VarcharB) shape.Constraints.AddNotNull()->Target.Name = "B";
        auto creator = NewCursor(*session, "R");
        creator->CreateTable(shape.Fields, shape.Indexes, shape.Constraints);
        creator->CloseTable();
        auto cursor = Open("R");
        for (std::int32_t i = 1; i <= Count; ++i) {
            RecordBuffer buffer(*cursor);
            cursor->InternalInitRecord(buffer.Get(), true);
            localtest::SetText(*cursor, 1, "row " + std::to_string(i));
            // The big memo has 3 * 4096 = 12288 characters against 12 for the others, so a value
            // page of it can be destroyed without touching another record.
            const std::string memo = Memo(i, i == BigMemoKey ? 3 * 4096 : 12);
            TACRStream* stream = cursor->InternalCreateBlobStream(true, 2, bomWrite);
            stream->Write(memo.data(), static_cast<std::int32_t>(memo.size()));
            cursor->InternalCloseBLOB(2);
            cursor->InternalPost(true);
            ASSERT_EQ(cursor->PostResult, 0) << cursor->PostMessage;
        }
    }

    std::unique_ptr<TACRLocalCursor> Open(const std::string& Name, TACRLocalSession* In = nullptr) {
        TableShape none;
        // Without a session given, the fixture's own is used; tests with a second database pass
        // theirs.
        auto cursor = NewCursor(In ? *In : *session, Name);
        cursor->OpenTableByFieldDefs(none.Fields, none.Indexes, none.Constraints);
        return cursor;
    }

    std::vector<std::string> Rows(const std::string& Name, TACRLocalSession* In = nullptr) {
        auto cursor = Open(Name, In);
        std::vector<std::string> rows;
        RecordBuffer buffer(*cursor);
        cursor->InternalFirst();
        while (cursor->GetRecordBuffer(grmNext) == grrOK) rows.push_back(Row(*cursor));
        return rows;
    }

    // Repairs R in place (or into Target) through an exclusive cursor; the log comes back in Log.
    bool Repair(std::string& Log, TACRLocalSession* Target = nullptr) {
        auto cursor = NewCursor(*session, "R");
        // RepairTable refuses a disk table when this flag is not set, so it has to come before the
        // call.
        cursor->Exclusive = true;
        const bool result = cursor->RepairTable(Log, static_cast<TACRBaseSession*>(Target));
        // The cursor must end closed whether the repair succeeded or not.
        EXPECT_FALSE(cursor->IsOpened);
        return result;
    }

    // The key a record inserted now receives.
    std::string NextKey() {
        // This really inserts a record, so it changes the table: compare rows before calling it,
        // not after.
        auto cursor = Open("R");
        RecordBuffer buffer(*cursor);
        cursor->InternalInitRecord(buffer.Get(), true);
        localtest::SetText(*cursor, 1, "new");
        cursor->InternalPost(true);
        EXPECT_EQ(cursor->PostResult, 0) << cursor->PostMessage;
        return Text(*cursor, 0);
    }

    // Overwrites page PageNo of the database with garbage while it is closed.
    void Damage(std::int32_t PageNo) {
        // The place is looked up through the open session, the file is written only once that
        // session is closed, and the new session then reads the damaged page from disk. Any other
        // order would lose the place or write under an open database.
        const tmgmttest::PagePlace place = tmgmttest::PlaceOfPage(*session, PageNo);
        session->SetConnected(false);
        ASSERT_TRUE(tmgmttest::WriteGarbage(path, place));
        session = Connect(path);
    }

    // The directory is declared first and so destroyed last, after the session on the file in it.
    TempDir dir;
    std::string path;
    std::unique_ptr<TACRLocalSession> session;
};

TEST_F(RepairTest, AnIntactTableKeepsItsRecordsDefinitionsAndAutoincUnderItsName) {
    CreateR(40);
    const std::vector<std::string> before = Rows("R");
    // The text put in beforehand shows that the repair appends to the log and does not clear it,
    // and that an intact table adds nothing.
    std::string log = "kept\r\n";
    EXPECT_TRUE(Repair(log));
    EXPECT_EQ(log, "kept\r\n");
    // R must be the only name left: neither the old table nor the copy may remain under another
    // one.
    EXPECT_EQ(tmgmttest::TableNames(*session), std::set<std::string>{"R"});
    EXPECT_EQ(Rows("R"), before);
    {
        auto cursor = Open("R");
        ASSERT_EQ(cursor->FieldDefs.GetCount(), 3);
        EXPECT_EQ(cursor->FieldDefs.GetDef(0)->AdvancedFieldType, aftAutoInc);
        EXPECT_EQ(cursor->FieldDefs.GetDef(1)->AdvancedFieldType, aftChar);
        EXPECT_EQ(cursor->FieldDefs.GetDef(2)->AdvancedFieldType, aftMemo);
        const TACRIndexDef* pk = cursor->GetIndexDefs().GetIndexDefByName("PK_R");
        ASSERT_NE(pk, nullptr);
        EXPECT_TRUE(pk->Primary);
    }
    // The keys 1 to 40 were copied, so the counter must go on with 41 and not start again at 1.
    EXPECT_EQ(NextKey(), "41");
    // The primary key still refuses a duplicate after the copy.
    auto cursor = Open("R");
    RecordBuffer buffer(*cursor);
    cursor->InternalInitRecord(buffer.Get(), true);
    // Key 7 is already among the copied records, so the post has to end with -8.
    localtest::SetInt(*cursor, 0, 7);
    cursor->InternalPost(true);
    EXPECT_EQ(cursor->PostResult, -8);
}

// Which record page is destroyed, and what the copy must hold afterwards: the records read
// forwards before the damage in their order, then the records read backwards from the end
// down to the damage, in reverse order.
struct DamagedPageCase {
    const char* Name;
    enum { First, Middle, Last } Which;
};

class DamagedRecordPageTest : public RepairTest, public ::testing::WithParamInterface<DamagedPageCase> {};

TEST_P(DamagedRecordPageTest, KeepsTheRecordsOnBothSidesOfTheDamage) {
    CreateR(80);
    const std::vector<std::string> before = Rows("R");
    std::vector<std::int32_t> pages;
    {
        auto cursor = Open("R");
        pages = tmgmttest::RecordPages(*cursor);
    }
    // There is one page number per record in reading order, so pages[i] is the page of before[i].
    // The building of the expected rows depends on this.
    ASSERT_EQ(pages.size(), before.size());
    std::vector<std::int32_t> distinct;
    // Only neighbours are compared, which is enough while the records of a page are read one after
    // another.
    for (std::int32_t p : pages)
        if (distinct.empty() || distinct.back() != p) distinct.push_back(p);
    ASSERT_GE(distinct.size(), 3u) << "the table must span at least three record pages";
    const std::int32_t damaged = GetParam().Which == DamagedPageCase::First   ? distinct.front()
                                 : GetParam().Which == DamagedPageCase::Last ? distinct.back()
                                                                              : distinct[distinct.size() / 2];
    // Example: keys 1 to 6 lie two to a page and the middle page is destroyed. The first loop
    // keeps 1 and 2, the second skips 3 and 4, and 5 and 6 are added backwards, so the copy must
    // read 1, 2, 6, 5. With the first page gone everything is reversed; with the last page gone
    // nothing is.
    std::vector<std::string> expected;
    std::vector<std::string> after;
    std::size_t i = 0;
    for (; i < pages.size() && pages[i] != damaged; ++i) expected.push_back(before[i]);
    while (i < pages.size() && pages[i] == damaged) ++i;
    for (; i < pages.size(); ++i) after.push_back(before[i]);
    expected.insert(expected.end(), after.rbegin(), after.rend());
    // This makes sure the damage really costs records; otherwise the comparison below would prove
    // little.
    ASSERT_LT(expected.size(), before.size());

    Damage(damaged);
    std::string log;
    EXPECT_TRUE(Repair(log));
    EXPECT_EQ(tmgmttest::TableNames(*session), std::set<std::string>{"R"});
    EXPECT_EQ(Rows("R"), expected);
    // One failed pass each way, each followed by the engine's message with its code.
    EXPECT_EQ(Occurrences(log, kFromFirst), 1u) << log;
    EXPECT_EQ(Occurrences(log, kFromLast), 1u) << log;
    EXPECT_EQ(Occurrences(log, " - Native error: "), 2u) << log;
    EXPECT_EQ(Occurrences(log, kCannotInsert), 0u) << log;
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");

    // New records continue after the highest key copied.
    std::int64_t highest = 0;
    // std::stoll stops at the colon, so the whole row can be passed to get its key. When the last
    // page is lost, the highest key is below 80 and the counter goes on from there, using lost
    // numbers again.
    for (const std::string& row : expected) highest = std::max<std::int64_t>(highest, std::stoll(row));
    EXPECT_EQ(NextKey(), std::to_string(highest + 1));
    // The repaired table reads cleanly.
    std::string again;
    // An empty log on the second run shows that the damaged page is no longer part of the table.
    EXPECT_TRUE(Repair(again));
    EXPECT_EQ(again, "");
}

INSTANTIATE_TEST_SUITE_P(Pages, DamagedRecordPageTest,
                         ::testing::Values(DamagedPageCase{"FirstPage", DamagedPageCase::First},
                                           DamagedPageCase{"MiddlePage", DamagedPageCase::Middle},
                                           DamagedPageCase{"LastPage", DamagedPageCase::Last}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(RepairTest, AnAutoincCountingDownContinuesBelowTheLowestKeyCopied) {
    CreateR(80, false, 0, -1);
    std::vector<std::int32_t> pages;
    {
        auto cursor = Open("R");
        pages = tmgmttest::RecordPages(*cursor);
    }
    const std::vector<std::string> before = Rows("R");
    // rfind with position 0 tests only the start of the text, so this asks whether the first row
    // has key 999999.
    ASSERT_EQ(before.front().rfind("999999:", 0), 0u);
    // Keys fall as records are added, so the last page holds the lowest ones, and losing it moves
    // the lowest surviving key up.
    Damage(pages.back());
    std::string log;
    EXPECT_TRUE(Repair(log));
    std::int64_t lowest = 0;
    const std::vector<std::string> rows = Rows("R");
    ASSERT_FALSE(rows.empty());
    // Zero marks "no key seen yet", which works because the keys here lie just below one million.
    for (const std::string& row : rows) lowest = lowest == 0 ? std::stoll(row) : std::min<std::int64_t>(lowest, std::stoll(row));
    EXPECT_GT(lowest, std::stoll(before.back()));
    EXPECT_EQ(NextKey(), std::to_string(lowest - 1));
}

TEST_F(RepairTest, AnUnreadableBLOBBecomesEmptyAndTheRecordStays) {
    CreateR(20, false, 7);
    std::int32_t blobPage = -1;
    {
        auto cursor = Open("R");
        RecordBuffer buffer(*cursor);
        cursor->InternalFirst();
        while (cursor->GetRecordBuffer(grmNext) == grrOK)
            if (Text(*cursor, 0) == "7") blobPage = tmgmttest::BLOBValuePage(*cursor, 2);
    }
    ASSERT_GT(blobPage, 0);
    std::vector<std::string> expected = Rows("R");
    // Keys start at 1 and the rows come in key order, so index 6 is the record with key 7. Only
    // its memo may change.
    expected[6] = "7:row 7:<null>";

    Damage(blobPage);
    std::string log;
    EXPECT_TRUE(Repair(log));
    // A lost memo is not logged, and the reading pass does not break off at it, so the rows also
    // keep their order.
    EXPECT_EQ(log, "");
    EXPECT_EQ(Rows("R"), expected);
}

TEST_F(RepairTest, EveryRecordTheCopyRefusesIsLogged) {
    // A damaged string value reads as NULL in repair mode; the copy's NOT NULL refuses it.
    CreateR(120, true);
    const std::vector<std::string> before = Rows("R");
    // The layout and the table's ID are taken while the database is open; the pages are then
    // looked up in the closed file with their help.
    const tmgmttest::FileLayout layout = tmgmttest::LayoutOf(*session);
    std::int32_t tableId = -1;
    {
        auto cursor = Open("R");
        tableId = cursor->TableData->GetTableID();
    }
    session->SetConnected(false);
    const std::vector<std::int32_t> valuePages =
        tmgmttest::PagesOfKind(path, layout, PageTypeIDTableDataSmall, tableId);
    // With at least two value pages, destroying the first still leaves strings that can be read.
    ASSERT_GE(valuePages.size(), 2u);
    ASSERT_TRUE(tmgmttest::WriteGarbage(path, tmgmttest::PlaceOf(layout, valuePages.front())));
    session = Connect(path);

    std::string log;
    EXPECT_TRUE(Repair(log));
    const std::vector<std::string> rows = Rows("R");
    ASSERT_LT(rows.size(), before.size());
    // Every missing record must have exactly one refusal in the log, so none disappears silently.
    EXPECT_EQ(Occurrences(log, kCannotInsert), before.size() - rows.size()) << log;
    EXPECT_EQ(Occurrences(log, "Value in field 'B' cannot be null"), before.size() - rows.size()) << log;
    for (const std::string& row : rows) EXPECT_NE(std::find(before.begin(), before.end(), row), before.end()) << row;
}

TEST_F(RepairTest, AnInMemoryTableIsLeftAsItIs) {
    TACRLocalSession memory;
    memory.DatabaseName = "MEMORY";
    memory.SetConnected(true);
    TableShape shape;
    shape.Field("A", aftInteger).Field("B", aftString, 10);
    auto creator = NewCursor(memory, "M");
    creator->InMemory = true;
    creator->CreateTable(shape.Fields, shape.Indexes, shape.Constraints);
    creator->CloseTable();
    auto writer = Open("M", &memory);
    ASSERT_EQ(localtest::InsertRecord(*writer, {{0, "5"}, {1, "five"}}), 0);
    // The writing cursor is closed first, so the repair does not meet an open table.
    writer.reset();

    auto cursor = NewCursor(memory, "M");
    std::string log;
    // Exclusive is not set here, yet the call succeeds without a log entry, unlike on a disk
    // table, where the missing flag raises an error.
    EXPECT_TRUE(cursor->RepairTable(log, static_cast<TACRBaseSession*>(nullptr)));
    EXPECT_EQ(log, "");
    auto reader = Open("M", &memory);
    EXPECT_EQ(reader->GetRecordCount(), 1);
    reader->CloseTable();
    auto dropper = NewCursor(memory, "M");
    dropper->DeleteTable(true);
}

TEST_F(RepairTest, ACursorWithoutTheExclusiveFlagIsRefused) {
    CreateR(3);
    auto cursor = NewCursor(*session, "R");
    std::string log;
    // The call is made directly because the Repair helper would set the flag. The refusal is
    // raised, not returned as false.
    EXPECT_EQ(NativeErrorOf([&] { cursor->RepairTable(log, static_cast<TACRBaseSession*>(nullptr)); }), 11165);
    EXPECT_EQ(log, "");
    EXPECT_EQ(Rows("R").size(), 3u);
}

TEST_F(RepairTest, AMissingTableFailsWithoutALogEntry) {
    auto cursor = NewCursor(*session, "Nowhere");
    cursor->Exclusive = true;
    std::string log;
    // A missing table is reported by the return value alone, without an exception, and no new
    // table may be left behind.
    EXPECT_FALSE(cursor->RepairTable(log, static_cast<TACRBaseSession*>(nullptr)));
    EXPECT_EQ(log, "");
    EXPECT_TRUE(tmgmttest::TableNames(*session).empty());
}

TEST_F(RepairTest, WhenTheNewTableCannotBeMadeTheOldOneIsUntouched) {
    CreateR(5);
    const std::vector<std::string> before = Rows("R");
    // This session has no database name and is not connected, so making the copy in it must fail
    // before R is touched.
    TACRLocalSession unbound;
    std::string log;
    EXPECT_FALSE(Repair(log, &unbound));
    EXPECT_EQ(log.rfind("Error - repair table failed. Cannot create new table: ", 0), 0u) << log;
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    EXPECT_EQ(tmgmttest::TableNames(*session), std::set<std::string>{"R"});
    EXPECT_EQ(Rows("R"), before);
}

TEST_F(RepairTest, ARepairIntoAnotherDatabaseLeavesTheOldTableWhereItIs) {
    CreateR(30);
    const std::vector<std::string> before = Rows("R");
    auto other = Connect(dir.Path() + "/other.adb");
    std::string log;
    EXPECT_TRUE(Repair(log, other.get()));
    EXPECT_EQ(log, "");
    // With another target the repair is a copy: R stays in the source unchanged and also exists in
    // the target under the same name.
    EXPECT_EQ(tmgmttest::TableNames(*session), std::set<std::string>{"R"});
    EXPECT_EQ(Rows("R"), before);
    EXPECT_EQ(tmgmttest::TableNames(*other), std::set<std::string>{"R"});
    EXPECT_EQ(Rows("R", other.get()), before);
}

TEST_F(RepairTest, AFailedExchangeKeepsTheOldTableUnderItsName) {
    // The target database already holds a table of that name: the copy cannot take it.
    CreateR(10);
    const std::vector<std::string> before = Rows("R");
    auto other = Connect(dir.Path() + "/other.adb");
    {
        TableShape shape;
        // A single field X tells this table from the three-field R, so the count of 1 below proves
        // it was not replaced.
        shape.Field("X", aftInteger);
        auto creator = NewCursor(*other, "R");
        creator->CreateTable(shape.Fields, shape.Indexes, shape.Constraints);
        creator->CloseTable();
    }
    std::string log;
    EXPECT_FALSE(Repair(log, other.get()));
    EXPECT_EQ(log.rfind("Error - repair table failed. Cannot replace table 'R' due to error: ", 0), 0u) << log;
    // The copy must also be gone from the target, not left there under a different name.
    EXPECT_EQ(tmgmttest::TableNames(*other), std::set<std::string>{"R"});
    EXPECT_EQ(Open("R", other.get())->FieldDefs.GetCount(), 1);
    EXPECT_EQ(Rows("R"), before);
}

TEST_F(RepairTest, InsideATransactionTheRepairIsRefusedBeforeAnythingChanges) {
    // Renaming and deleting disk tables is refused inside a transaction, so the exchange
    // could never finish: nothing is made.
    CreateR(10);
    const std::vector<std::string> before = Rows("R");
    session->StartTransaction();
    std::string log;
    // The error is raised out of the Repair helper, so it never returns a result. The code is the
    // one DeleteTable gives inside a transaction.
    EXPECT_EQ(NativeErrorOf([&] { Repair(log); }), 10838);
    session->Rollback();
    EXPECT_EQ(log, "");
    EXPECT_EQ(tmgmttest::TableNames(*session), std::set<std::string>{"R"});
    EXPECT_EQ(Rows("R"), before);
}

}  // namespace
