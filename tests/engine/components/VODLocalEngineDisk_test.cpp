// The local session and cursor over a disk database, end to end: a table created, written,
// searched and read back in both directions, then read again by a new process; transactions
// through the session and what the cursor refuses or skips inside them; table locks between
// two sessions.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "LocalEngineTestSupport.h"
#include "TestSupport.h"
#include "VODExpressionObject.h"
#include "VODLocalEngine.h"

using localtest::NewCursor;
using localtest::RecordBuffer;
using localtest::TableShape;
using localtest::TempDir;
using localtest::Text;
using testsupport::NativeErrorOf;

namespace {

// T (A autoinc primary key, B string 20, C memo).
void ShapeT(TableShape& shape) {
    // The order fixes the field numbers used everywhere below: A is 0, B is 1 and C is 2. Row,
    // Insert and KeyOf address the fields by these numbers, so a field added in front would shift
    // them all.
    shape.Field("A", aftAutoInc).Field("B", aftString, 20).Field("C", aftMemo);
    shape.Index("PK_T", {"A"}, true, true);
}

// "A:B:C" of the current record.
std::string Row(TACRLocalCursor& Cursor) { return Text(Cursor, 0) + ":" + Text(Cursor, 1) + ":" + Text(Cursor, 2); }

// Every record in the direction given, as rows.
std::vector<std::string> ReadAll(TACRLocalCursor& Cursor, bool Forward) {
    std::vector<std::string> rows;
    RecordBuffer buffer(Cursor);
    // Both calls leave the cursor outside the records, before the first or after the last, so the
    // first GetRecordBuffer returns the end record itself and the loop misses none.
    if (Forward)
        Cursor.InternalFirst();
    else
        Cursor.InternalLast();
    while (Cursor.GetRecordBuffer(Forward ? grmNext : grmPrior) == grrOK) rows.push_back(Row(Cursor));
    return rows;
}

// Inserts a record with B and the memo C written through a BLOB stream; Key, when not 0,
// replaces the autoinc value.
std::int32_t Insert(TACRLocalCursor& Cursor, const std::string& B, const std::string& C, std::int32_t Key = 0) {
    RecordBuffer buffer(Cursor);
    Cursor.InternalInitRecord(buffer.Get(), true);
    // Zero stands for "let the autoincrement choose", so this helper cannot insert a record whose
    // key is 0.
    if (Key != 0) localtest::SetInt(Cursor, 0, Key);
    localtest::SetText(Cursor, 1, B);
    // The memo is written between InternalInitRecord and InternalPost, and its stream is closed
    // before the post, so the value belongs to the record being inserted.
    TACRStream* memo = Cursor.InternalCreateBlobStream(false, 2, bomWrite);
    memo->Write(C.data(), static_cast<std::int32_t>(C.size()));
    Cursor.InternalCloseBLOB(2);
    Cursor.InternalPost(true);
    // A refused record shows as a code and not as an exception: 0 means stored, -8 a duplicate
    // primary key, and the text is then in PostMessage.
    return Cursor.PostResult;
}

// Sets A = Key in a new key buffer of the cursor.
std::uint8_t* KeyOf(TACRLocalCursor& Cursor, std::int32_t Key) {
    // The caller owns this buffer and has to give it back with FreeRecordBuffer on the cursor, as
    // Searches does for its three keys.
    std::uint8_t* buffer = Cursor.AllocateKeyRecordBuffer();
    Cursor.InternalInitKeyBuffer(buffer);
    TACRVariant value;
    value.SetDataAsSignedInt32(Key);
    Cursor.SetFieldValue(value, 0, true, buffer);
    return buffer;
}

// The keys 1, 2 and 3 come from the autoincrement, so this list holds only while FillT inserts the
// same three records in the same order into a new table.
const std::vector<std::string> kRows = {"1:Alpha:first memo", "2:Bravo:second memo", "3:Charlie:third memo"};

// What a search over T finds, as one text: Locate on B, FindKey on the primary key, the
// records of the range 2..3. Used by this process and by the new one.
std::string Searches(TACRLocalCursor& Cursor) {
    std::string found;
    RecordBuffer buffer(Cursor);
    Cursor.InternalFirst();
    found += Cursor.Locate("B", vcl::Variant("Bravo"), false, false) ? Row(Cursor) : "no locate";
    // This is the failing case: no B equals Delta, so Locate has to return false.
    found += Cursor.Locate("B", vcl::Variant("Delta"), false, false) ? " found Delta" : " no Delta";
    // FindKey and ApplyRange below work on the current index, so PK_T has to be chosen before the
    // key buffers holding A are used.
    Cursor.SetIndexName("PK_T");
    std::uint8_t* key = KeyOf(Cursor, 3);
    Cursor.KeyBuffer = key;
    Cursor.KeyFieldCount = 1;
    // FindKey only positions the cursor. Reading with grmCurrent then loads the record found,
    // which Row turns into text.
    if (Cursor.FindKey(scEqual) && Cursor.GetRecordBuffer(grmCurrent) == grrOK)
        found += " | " + Row(Cursor);
    else
        found += " | no key";
    // The cursor keeps only a pointer to the key buffer, so it is cleared here, well before the
    // buffer is freed at the end.
    Cursor.KeyBuffer = nullptr;
    std::uint8_t* low = KeyOf(Cursor, 2);
    std::uint8_t* high = KeyOf(Cursor, 3);
    // One key field counts on each side, and both ends belong to the range: keys 2 and 3 give
    // Bravo and Charlie.
    Cursor.ApplyRange(low, high, 1, 1, false, false);
    found += " | " + std::to_string(Cursor.GetRecordCount());
    Cursor.InternalFirst();
    while (Cursor.GetRecordBuffer(grmNext) == grrOK) found += " " + Text(Cursor, 1);
    // The range and the index are dropped before the buffers are freed, so the cursor leaves in
    // natural order with all its records visible again.
    Cursor.ResetRange();
    Cursor.SetIndexName("");
    Cursor.FreeRecordBuffer(low);
    Cursor.FreeRecordBuffer(high);
    Cursor.FreeRecordBuffer(key);
    return found;
}

// The parts follow the steps of Searches: Locate on Bravo, the failed Locate on Delta, FindKey on
// 3, then the range. The 2 after the second bar is the number of records in the range, not a key.
const char kSearches[] = "2:Bravo:second memo no Delta | 3:Charlie:third memo | 2 Bravo Charlie";

class LocalDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.Path() + "/t.adb";
        session = Connect();
    }

    // With Create false a missing file is not created, so a test that reconnects this way can only
    // read what was written before.
    std::unique_ptr<TACRLocalSession> Connect(bool Create = true) {
        auto s = std::make_unique<TACRLocalSession>();
        s->DatabaseName = "T";
        s->Database.DatabaseFileName = path;
        if (Create && !s->GetDatabaseExists()) s->CreateDatabase();
        s->SetConnected(true);
        return s;
    }

    void CreateT() {
        TableShape shape;
        ShapeT(shape);
        auto creator = NewCursor(*session, "T");
        creator->CreateTable(shape.Fields, shape.Indexes, shape.Constraints);
        creator->CloseTable();
    }

    std::unique_ptr<TACRLocalCursor> OpenT(TACRLocalSession& Session) {
        TableShape none;
        auto cursor = NewCursor(Session, "T");
        // The empty definitions ask for nothing: the structure comes from the stored table, and
        // FieldDefs is filled from it.
        cursor->OpenTableByFieldDefs(none.Fields, none.Indexes, none.Constraints);
        return cursor;
    }

    void FillT() {
        CreateT();
        auto cursor = OpenT(*session);
        // A failing ASSERT returns only from FillT, which is why it must stay void. The test is
        // marked failed but its body goes on.
        ASSERT_EQ(Insert(*cursor, "Alpha", "first memo"), 0) << cursor->PostMessage;
        ASSERT_EQ(Insert(*cursor, "Bravo", "second memo"), 0) << cursor->PostMessage;
        ASSERT_EQ(Insert(*cursor, "Charlie", "third memo"), 0) << cursor->PostMessage;
    }

    // Members are destroyed in reverse order, so the session goes away before the directory that
    // holds its database file.
    TempDir dir;
    std::string path;
    std::unique_ptr<TACRLocalSession> session;
};

TEST_F(LocalDiskTest, ATableWrittenThroughTheCursorReadsBackHereAndInANewProcess) {
    FillT();
    {
        auto cursor = OpenT(*session);
        EXPECT_EQ(cursor->GetRecordCount(), 3);
        EXPECT_EQ(ReadAll(*cursor, true), kRows);
        EXPECT_EQ(ReadAll(*cursor, false), std::vector<std::string>(kRows.rbegin(), kRows.rend()));

        // A duplicate key is refused with the engine's primary-key message; nothing changes.
        EXPECT_EQ(Insert(*cursor, "Delta", "fourth memo", 2), -8);
        EXPECT_EQ(cursor->PostMessage, "Primary Key constraint 'PK_T' violated. Duplicate found. - Native error: 30319");
        EXPECT_EQ(ReadAll(*cursor, true), kRows);

        EXPECT_EQ(Searches(*cursor), kSearches);
    }
    // The session lets go of the file before the child starts, so the child sees only what reached
    // the disk.
    session->SetConnected(false);

    // A new process opens the file from scratch; the verdict is its exit status.
    const int status = testsupport::ExitStatusInChild(
        [&] {
            // Each failed comparison sets its own bit, so one exit status can report several: 9
            // would mean the forward rows (1) and the searches (8) differ.
            int bits = 0;
            auto reader = Connect(false);
            auto cursor = OpenT(*reader);
            const std::vector<std::string> forward = ReadAll(*cursor, true);
            const std::vector<std::string> backward = ReadAll(*cursor, false);
            const std::string searches = Searches(*cursor);
            if (forward != kRows) bits |= 1;
            if (backward != std::vector<std::string>(kRows.rbegin(), kRows.rend())) bits |= 2;
            if (cursor->GetRecordCount() != 3) bits |= 4;
            if (searches != kSearches) {
                // The exit status has no room for the text itself, so the child prints what it
                // found.
                std::fprintf(stderr, "searches: %s\n", searches.c_str());
                bits |= 8;
            }
            cursor->CloseTable();
            reader->SetConnected(false);
            return bits;
        },
        16);
    EXPECT_EQ(status, 0) << "bits: 1 forward, 2 backward, 4 count, 8 searches, 16 raised";
}

TEST_F(LocalDiskTest, InsertsKeepAFilteredCursorsRecordBitmapInStep) {
    FillT();
    auto cursor = OpenT(*session);
    RecordBuffer buffer(*cursor);
    auto filter = std::make_unique<TACRSQLExpression>();
    filter->ParseForFilter(cursor.get(), "B LIKE 'B%'", false, false);
    // release() hands the raw pointer to the cursor; until then the unique_ptr frees the
    // expression if parsing raises.
    cursor->SetSQLFilter(filter.release());
    cursor->SetRecNo(1);  // numbering the filtered records builds the record bitmap
    ASSERT_EQ(cursor->GetRecordCount(), 1);

    ASSERT_EQ(Insert(*cursor, "Bernie", "shown"), 0) << cursor->PostMessage;
    ASSERT_EQ(Insert(*cursor, "Zulu", "hidden"), 0) << cursor->PostMessage;
    // Bravo was the one match, Bernie makes two, and Zulu fails LIKE 'B%'.
    EXPECT_EQ(cursor->GetRecordCount(), 2) << "the visible insert counts, the hidden one does not";
}

TEST_F(LocalDiskTest, DisconnectingWithAnOpenTransactionRollsItBack) {
    FillT();
    session->StartTransaction();
    {
        auto cursor = OpenT(*session);
        ASSERT_EQ(Insert(*cursor, "Delta", "lost"), 0) << cursor->PostMessage;
        // Inside the transaction the session already sees its own insert: three records and Delta
        // make four.
        EXPECT_EQ(cursor->GetRecordCount(), 4);
    }
    // There is no Commit or Rollback before this, so disconnecting alone has to end the
    // transaction.
    session->SetConnected(false);
    EXPECT_FALSE(session->GetInTransaction());

    session = Connect(false);
    {
        auto cursor = OpenT(*session);
        EXPECT_EQ(ReadAll(*cursor, true), kRows);
    }
    // A committed transaction keeps its record.
    session->StartTransaction();
    {
        auto cursor = OpenT(*session);
        ASSERT_EQ(Insert(*cursor, "Delta", "kept"), 0) << cursor->PostMessage;
    }
    session->Commit(true);
    session->SetConnected(false);
    session = Connect(false);
    auto cursor = OpenT(*session);
    EXPECT_EQ(cursor->GetRecordCount(), 4);
}

TEST_F(LocalDiskTest, StructureChangesInsideATransactionAreRefusedBeforeTheFileIsTouched) {
    FillT();
    session->StartTransaction();
    // This cursor is never opened, so the refusals cannot come from a table being in use by it.
    auto cursor = NewCursor(*session, "T");
    struct Case {
        const char* Operation;
        std::function<void()> Run;
        std::int32_t Code;
    };
    const Case cases[] = {
        {"DeleteTable", [&] { cursor->DeleteTable(true); }, 10838},
        {"RenameTable", [&] { cursor->RenameTable("U"); }, 10839},
        {"RenameField", [&] { cursor->RenameField("B", "BB"); }, 11165},
    };
    for (const Case& c : cases) {
        std::string message;
        // The code is checked as raised and again within the message, since both are built from
        // the same number.
        EXPECT_EQ(NativeErrorOf(c.Run, &message), c.Code) << c.Operation;
        EXPECT_EQ(message, "Cannot perform this operation inside a transaction - Native error: " +
                               std::to_string(c.Code))
            << c.Operation;
    }
    // Emptying leaves the check to the storage engine.
    EXPECT_EQ(NativeErrorOf([&] { cursor->EmptyTable(); }), 10836);
    session->Rollback();
    // A refused RenameTable must not leave the new name in the cursor.
    EXPECT_EQ(cursor->TableName, "T");
    EXPECT_TRUE(session->TableExists("T"));
    EXPECT_EQ(ReadAll(*OpenT(*session), true), kRows);
}

TEST_F(LocalDiskTest, TableDefinitionChangesOnADiskTable) {
    FillT();
    auto cursor = NewCursor(*session, "T");
    cursor->Exclusive = true;
    cursor->RenameField("B", "NAME");
    cursor->RenameTable("U");
    EXPECT_FALSE(session->TableExists("T"));
    EXPECT_TRUE(session->TableExists("U"));
    TableShape none;
    // The cursor took over the name U from RenameTable, so it opens the renamed table without
    // being told.
    cursor->OpenTableByFieldDefs(none.Fields, none.Indexes, none.Constraints);
    EXPECT_EQ(std::string(cursor->FieldDefs.GetDef(1)->Name), "NAME");
    EXPECT_EQ(cursor->GetRecordCount(), 3);
    cursor->CloseTable();
    cursor->EmptyTable();
    cursor->OpenTableByFieldDefs(none.Fields, none.Indexes, none.Constraints);
    EXPECT_EQ(cursor->GetRecordCount(), 0);
    cursor->CloseTable();
    cursor->DeleteTable(false);
    EXPECT_FALSE(session->TableExists("U"));
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { cursor->OpenTableByFieldDefs(none.Fields, none.Indexes, none.Constraints); },
                            &message),
              10797);
}

TEST_F(LocalDiskTest, TableLocksBetweenSessionsAndNoneInsideATransaction) {
    FillT();
    auto other = Connect(false);
    auto mine = OpenT(*session);
    auto theirs = OpenT(*other);

    EXPECT_TRUE(mine->TryToLockTableRW());
    // The Try form reports a conflict by returning false, while LockTableRW below raises the very
    // code passed to it, 10677.
    EXPECT_FALSE(theirs->TryToLockTableRW());
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { theirs->LockTableRW(10677); }, &message), 10677);
    EXPECT_EQ(message, "Error - cannot lock table in 'RW' mode, table name = 'T', SessionID = 2 - Native error: 10677");
    EXPECT_TRUE(mine->TryToUnlockTableRW());
    theirs->LockTableRW(10677);
    theirs->UnlockTableRW(10678);
    mine->LockTableS(1);
    mine->UnlockTableS(2);
    mine->LockTableIRW(3);
    mine->UnlockTableIRW(4);

    // Inside a transaction the lock operations take nothing and the Try forms succeed: after
    // the rollback the other session can lock the table in RW mode again.
    session->StartTransaction();
    mine->LockTableRW(10677);
    EXPECT_TRUE(mine->TryToLockTableRW());
    EXPECT_TRUE(mine->TryToUnlockTableS());
    session->Rollback();
    // A lock left over from the transaction would make this false, as it was while mine held RW
    // above.
    EXPECT_TRUE(theirs->TryToLockTableRW());
    EXPECT_TRUE(theirs->TryToUnlockTableRW());
}

TEST_F(LocalDiskTest, ThePartnerCursorOpenerOpensTheTableExclusively) {
    FillT();
    ASSERT_TRUE(VODPartnerCursorOpener);
    std::unique_ptr<TACRCursor> partner = VODPartnerCursorOpener(*session, "T", false);
    EXPECT_TRUE(partner->IsOpened);
    EXPECT_TRUE(partner->Exclusive);
    EXPECT_EQ(partner->GetRecordCount(), 3);
    // Held exclusively: nobody else opens it meanwhile.
    EXPECT_GT(NativeErrorOf([&] { OpenT(*session); }), 0);
    partner->CloseTable();
    EXPECT_EQ(OpenT(*session)->GetRecordCount(), 3);
}

}  // namespace
