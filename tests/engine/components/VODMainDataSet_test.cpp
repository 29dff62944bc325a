// The engine dataset's core over real tables: holding and releasing the database through the
// database flags, opening and closing, the record buffer layout, navigation with the shared
// cursor, record numbers, refresh after another cursor deleted the current record,
// bookmarks, GotoCurrent, ApplyProjection, the optimal page size, and every operation's
// error without a cursor.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AllocationProbe.h"
#include "DataSetTestSupport.h"
#include "LocalEngineTestSupport.h"
#include "TestSupport.h"
#include "VODMainSession.h"

using dstest::TCursorDataSet;
using localtest::TableShape;
using testsupport::NativeErrorOf;

namespace {

using localtest::DatabaseErrorOf;

// Fixture over the in-memory database. Tables are made through the session kept here, while the
// datasets reach them by the database name MEMORY. Tests work with plain pointers into the list of
// datasets, which are valid until the test pops the dataset or TearDown clears the list.
class DataSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        memory.DatabaseName = "MEMORY";
        memory.SetConnected(true);
        MakePeople({10, 20, 30});
    }

    void TearDown() override {
        // The datasets go first, since an open one still uses its table when the tables are
        // dropped.
        datasets.clear();
        // The three names are dropped after each test, whether or not it made them, so no table
        // carries over to the next.
        for (const char* name : {"PEOPLE", "OTHER", "WIDE"}) dstest::DropTable(memory, name);
    }

    // PEOPLE (A integer, primary index PK_PEOPLE; B string 20) with one record per key, B
    // being "P" and the key.
    void MakePeople(const std::vector<int>& Keys, const std::string& Name = "PEOPLE") {
        TableShape shape;
        shape.Field("A", aftInteger).Field("B", aftString, 20);
        shape.Index("PK_" + Name, {"A"}, true, true);
        // Some tests call this again for a name already in use, so creation has to start from an
        // empty table; a key left from the earlier call would clash with the primary index.
        dstest::CreateTable(memory, Name, shape);
        // Records are stored in the order given, so unsorted keys make storage order differ from
        // index order. A failing ASSERT ends this helper only, not the test that called it.
        for (int key : Keys)
            ASSERT_EQ(dstest::AppendRecord(memory, Name,
                                           [&](TACRLocalCursor& Cursor) {
                                               localtest::SetInt(Cursor, 0, key);
                                               localtest::SetText(Cursor, 1, "P" + std::to_string(key));
                                           }),
                      0);
    }

    // A dataset on the in-memory table Name, not yet open.
    TCursorDataSet* NewDataSet(const std::string& Name = "PEOPLE", vcl::TComponent* Owner = nullptr) {
        // The list holds pointers, so the returned address stays valid when the list grows. With
        // an Owner the dataset has two parties that would free it, and the test must pop it before
        // the owner goes.
        datasets.push_back(std::make_unique<TCursorDataSet>(Owner));
        TCursorDataSet* dataset = datasets.back().get();
        dataset->SetDatabaseName("MEMORY");
        dataset->TableName = Name;
        return dataset;
    }

    // No index name is set, so the records come in storage order, which for the keys of SetUp is
    // also key order.
    TCursorDataSet* OpenPeople() {
        TCursorDataSet* dataset = NewDataSet();
        dataset->Open();
        return dataset;
    }

    static int Key(TACRDataSet& DataSet) { return DataSet.FieldByName("A")->AsInteger(); }

    // Deletes the record with key A through a cursor of its own.
    void DeleteBehindTheDataSet(int A, const std::string& Name = "PEOPLE") {
        auto cursor = localtest::NewCursor(memory, Name);
        TACRFieldDefs fields;
        TACRIndexDefs indexes;
        TACRConstraintDefs constraints;
        // The three definition lists only serve the call; the cursor fills in what it needs to
        // open the table and they are not read here.
        cursor->OpenTableByFieldDefs(fields, indexes, constraints);
        localtest::RecordBuffer buffer(*cursor);
        cursor->InternalFirst();
        // A result of 0 means a record was read. The first other result ends the search and leads
        // to the failure below.
        while (cursor->GetRecordBuffer(grmNext) == 0) {
            TACRVariant value;
            cursor->GetFieldValue(value, 0, true, true);
            if (value.GetDataAsSignedInt32() != A) continue;
            // The cursor deletes the record whose id its record buffer carries.
            std::memcpy(buffer.Get() + cursor->RecordDataLength, &cursor->CurrentRecordId, 6);
            cursor->InternalDelete();
            ASSERT_EQ(cursor->PostResult, 0) << cursor->PostMessage;
            return;
        }
        FAIL() << "no record " << A;
    }

    // Declared first and so destroyed last, after the session and any datasets still in the list.
    localtest::TemporaryDatabasesGuard temporaryDatabases;
    TACRLocalSession memory;
    std::vector<std::unique_ptr<TCursorDataSet>> datasets;
};

// ---- Database, opening and closing ------------------------------------------------------------------

TEST_F(DataSetTest, OpeningHoldsTheDatabaseAndClosingGivesItBack) {
    TCursorDataSet* dataset = NewDataSet();
    EXPECT_EQ(dataset->GetDatabase(), nullptr);
    dataset->Open();
    ASSERT_TRUE(dataset->Active());
    // Kept in a local because the dataset forgets its database on Close, while the count of
    // datasets is still read from the database afterwards.
    TACRDatabase* database = dataset->GetDatabase();
    ASSERT_NE(database, nullptr);
    // Being open is flag 0, so the mask is 1.
    EXPECT_EQ(dataset->GetDBFlags(), 1u);
    EXPECT_EQ(database->GetDataSetCount(), 1);
    EXPECT_EQ(dataset->GetDBHandle(), database->GetHandle());
    EXPECT_EQ(dataset->GetDBSession(), DefaultSession());
    EXPECT_EQ(dataset->FieldCount(), 2);
    // Six bytes of record id and one byte for the bookmark flag.
    EXPECT_EQ(dataset->BookmarkSize(), 7);
    EXPECT_EQ(dataset->RecordCount(), 3);
    EXPECT_EQ(dataset->IndexDefs().Count(), 1);
    EXPECT_EQ(dataset->AdvFieldDefs().GetCount(), 2);
    EXPECT_EQ(dataset->RestructureAdvFieldDefs().GetCount(), 2);
    EXPECT_EQ(dataset->RestructureIndexDefs().Count(), 1);

    dataset->Close();
    EXPECT_EQ(dataset->GetDatabase(), nullptr);
    EXPECT_EQ(dataset->GetDBFlags(), 0u);
    EXPECT_EQ(database->GetDataSetCount(), 0);
    EXPECT_EQ(dataset->GetCursor(), nullptr);
    // Close also empties the field definitions, so a later Open cannot start from those of another
    // table.
    EXPECT_EQ(dataset->AdvFieldDefs().GetCount(), 0);
}

// Flag n is bit n of the mask, and the database is held as long as any bit is set. Bits are not
// counted: setting a flag twice needs only one reset.
TEST_F(DataSetTest, TheDatabaseIsTakenWithTheFirstFlagAndReleasedWithTheLast) {
    TCursorDataSet* dataset = NewDataSet();
    struct Step {
        int Flag;
        bool On;
        std::uint32_t Flags;
        bool Held;
    };
    // Flag 3 gives 0x08, and flag 5 adds 0x20 for 0x28. Setting 3 again changes nothing, and
    // clearing it once leaves 0x20, so the database is still held. Only clearing 5 releases it,
    // and clearing 5 again is harmless.
    const Step steps[] = {
        {3, true, 0x08, true},   {5, true, 0x28, true},   {3, true, 0x28, true},  {3, false, 0x20, true},
        {3, false, 0x20, true},  {5, false, 0x00, false}, {5, false, 0x00, false}, {10, true, 0x400, true},
        {10, false, 0x00, false},
    };
    for (const Step& step : steps) {
        dataset->SetDBFlag(step.Flag, step.On);
        EXPECT_EQ(dataset->GetDBFlags(), step.Flags) << step.Flag << " " << step.On;
        EXPECT_EQ(dataset->GetDatabase() != nullptr, step.Held) << step.Flag << " " << step.On;
    }
    // Opening while a table operation holds the database adds bit 0 and keeps the database.
    dataset->SetDBFlag(3, true);
    TACRDatabase* database = dataset->GetDatabase();
    dataset->Open();
    EXPECT_EQ(dataset->GetDBFlags(), 0x09u);
    // Close clears only bit 0, so 0x09 becomes 0x08 and the database stays with the holder of flag
    // 3.
    dataset->Close();
    EXPECT_EQ(dataset->GetDBFlags(), 0x08u);
    EXPECT_EQ(dataset->GetDatabase(), database);
    dataset->SetDBFlag(3, false);
    EXPECT_EQ(dataset->GetDatabase(), nullptr);
}

TEST_F(DataSetTest, AMissingDatabaseRaises11245UnlessTheOwnerIsStillBeingRead) {
    TCursorDataSet* dataset = NewDataSet();
    dataset->SetDatabaseName("NOSUCHDB");
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { dataset->Open(); }, &message), 11245);
    EXPECT_EQ(message, "Cannot open database 'NOSUCHDB' - Native error: 11245");
    EXPECT_FALSE(dataset->Active());
    EXPECT_EQ(dataset->GetDBFlags(), 0u);

    // An owner marked as loading stands for a form whose properties are still being read, when the
    // database may not exist yet. The dataset then stays closed and error 11245 is not raised.
    vcl::TComponent form(nullptr);
    form.SetLoading(true);
    TCursorDataSet* onForm = NewDataSet("PEOPLE", &form);
    onForm->SetDatabaseName("NOSUCHDB");
    EXPECT_EQ(NativeErrorOf([&] { onForm->Open(); }), -1);
    EXPECT_FALSE(onForm->Active());
    // The form is a local and dies at the end of this test, before TearDown. The dataset has to go
    // first, or the form and the list would both free it.
    datasets.pop_back();
}

TEST_F(DataSetTest, AFailedOpenDestroysTheCursorAndReleasesTheDatabase) {
    TCursorDataSet* dataset = NewDataSet();
    // The table exists, so the open gets as far as having a database and a cursor before the index
    // fails; both must be undone.
    dataset->IndexName = "NO_SUCH_INDEX";
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { dataset->Open(); }, &message), 10325);
    EXPECT_EQ(message, "Cannot find index NO_SUCH_INDEX - Native error: 10325");
    EXPECT_FALSE(dataset->Active());
    EXPECT_EQ(dataset->GetCursor(), nullptr);
    EXPECT_EQ(dataset->GetDatabase(), nullptr);
    // The same dataset opens once the index exists.
    dataset->IndexName = "PK_PEOPLE";
    dataset->Open();
    // Field numbers count from 1, so field A is number 1. The key length of 4 is that of its one
    // integer.
    EXPECT_EQ(dataset->IndexFieldNumbers(), std::vector<std::uint16_t>{1});
    EXPECT_EQ(dataset->KeyLength(), 4);
    EXPECT_TRUE(dataset->IsIndexApplied());
    EXPECT_TRUE(dataset->FieldByName("A")->IsIndexField());
    EXPECT_FALSE(dataset->FieldByName("B")->IsIndexField());
}

TEST_F(DataSetTest, DatabaseNameInMemoryAndTheOpenDatabaseCheck) {
    TCursorDataSet* dataset = NewDataSet();
    // The name is compared without regard to case.
    for (const char* name : {"memory", "Memory", "MEMORY", "mEmOrY"}) {
        dataset->SetDatabaseName(name);
        EXPECT_TRUE(dataset->GetInMemory()) << name;
    }
    dataset->SetDatabaseName("NAVDATA");
    EXPECT_FALSE(dataset->GetInMemory());
    // Being in memory is not a setting of its own: switching it on writes the database name.
    dataset->SetInMemory(true);
    EXPECT_EQ(dataset->GetDatabaseName(), "MEMORY");

    // A closed dataset that still holds its database refuses a new name, naming itself.
    dataset->SetName("People");
    // A flag other than 0 holds the database although the dataset is closed, which is the state
    // the check for an open database guards against.
    dataset->SetDBFlag(3, true);
    EXPECT_EQ(DatabaseErrorOf([&] { dataset->SetDatabaseName("OTHER"); }),
              "People: Cannot perform this operation on an open database");
    EXPECT_EQ(dataset->GetDatabaseName(), "MEMORY");
    // Released first, so that the refusals below come from the dataset being open and not from the
    // database still being held.
    dataset->SetDBFlag(3, false);
    // An open dataset refuses through the class library's inactive check.
    dataset->Open();
    EXPECT_EQ(DatabaseErrorOf([&] { dataset->SetSessionName("Other"); }),
              "People: Cannot perform this operation on an open dataset");
    EXPECT_EQ(DatabaseErrorOf([&] { dataset->SetInMemory(false); }),
              "People: Cannot perform this operation on an open dataset");
    EXPECT_EQ(dataset->GetCurrentVersion(), VODGetCurrentVersion());
}

// ---- Record buffers ---------------------------------------------------------------------------------

TEST_F(DataSetTest, TheRecordBufferIsDataRecordIdFlagAndCalculatedArea) {
    TCursorDataSet* plain = OpenPeople();
    const std::int32_t n = plain->RecordDataLength();
    EXPECT_EQ(n, plain->GetLocalCursor()->RecordDataLength);
    // The seven bytes behind the data are the record id, six bytes, and the bookmark flag, one
    // byte.
    EXPECT_EQ(plain->GetRecordSize(), n + 7);
    EXPECT_EQ(plain->GetCursor()->RecordBufferSize, n + 7);

    // Persistent fields with a calculated float of 8 bytes: one not-null byte and the value.
    TCursorDataSet* withCalc = NewDataSet();
    // The fields are added before Open, because the size of the calculated area is settled when
    // the dataset opens. The dataset is their owner.
    auto* a = new vcl::TIntegerField(withCalc);
    a->SetFieldName("A");
    a->SetDataSet(withCalc);
    auto* twice = new vcl::TFloatField(withCalc);
    twice->SetFieldName("Twice");
    twice->SetFieldKind(vcl::fkCalculated);
    twice->SetDataSet(withCalc);
    withCalc->OnCalcFields = [&](vcl::TDataSet*) { twice->SetAsFloat(a->AsInteger() * 2.0); };
    withCalc->Open();
    // One not-null byte plus eight bytes for the float. The record size reported below leaves this
    // area out, while the cursor's buffer size includes it.
    EXPECT_EQ(withCalc->CalcFieldsSize(), 9);
    EXPECT_EQ(withCalc->GetRecordSize(), n + 7);
    EXPECT_EQ(withCalc->GetCursor()->RecordBufferSize, n + 7 + 9);
    // Key 30 is last, so Twice is 60.
    withCalc->Last();
    EXPECT_DOUBLE_EQ(twice->AsFloat(), 60.0);
    // The calculated area sits right behind the bookmark flag.
    const char* buffer = withCalc->ActiveBuffer();
    // Offset() counts from the start of the calculated area, at n + 7. The byte there is 1 for a
    // value that is not null, and the value follows it.
    EXPECT_EQ(buffer[n + 7 + twice->Offset()], 1);
    double stored = 0;
    // Copied out because the value starts at whatever address the layout gives, which need not be
    // aligned for a double.
    std::memcpy(&stored, buffer + n + 7 + twice->Offset() + 1, sizeof stored);
    EXPECT_DOUBLE_EQ(stored, 60.0);
}

TEST_F(DataSetTest, NewRecordBuffersAreMarkedInsertedWithoutARecordId) {
    TCursorDataSet* dataset = OpenPeople();
    char* buffer = dataset->AllocRecordBuffer();
    dataset->InitRecord(buffer);
    const std::int32_t n = dataset->RecordDataLength();
    TACRRecordID id;
    std::memcpy(&id, buffer + n, sizeof id);
    // Page -1 and item 0xFFFF together stand for no record, so a new buffer cannot be taken for
    // one that is stored.
    EXPECT_EQ(id.PageNo, -1);
    EXPECT_EQ(id.PageItemNo, 0xFFFF);
    // The flag byte follows the six bytes of the id; 3 is the number of bfInserted.
    EXPECT_EQ(buffer[n + 6], 3);
    EXPECT_EQ(dataset->GetBookmarkFlag(buffer), vcl::bfInserted);
    // The flag takes 0 to 3 and ignores anything else.
    dataset->SetBookmarkFlag(buffer, vcl::bfEOF);
    EXPECT_EQ(buffer[n + 6], 2);
    // A value outside the range must leave the byte as it was, here the 2 of bfEOF.
    dataset->SetBookmarkFlag(buffer, static_cast<vcl::TBookmarkFlag>(7));
    EXPECT_EQ(buffer[n + 6], 2);
    // Written past the setter, to show that reading an unknown flag falls back to bfCurrent
    // instead of returning the raw number.
    buffer[n + 6] = 9;
    EXPECT_EQ(dataset->GetBookmarkFlag(buffer), vcl::bfCurrent);
    // The pointer is passed by reference and comes back null.
    dataset->FreeRecordBuffer(buffer);
    EXPECT_EQ(buffer, nullptr);
}

// ---- Navigation and record numbers ------------------------------------------------------------------

TEST_F(DataSetTest, NavigationReadsEveryRecordInIndexOrder) {
    // Stored as 30, 10, 20, so the order 10, 20, 30 below can only come from the index. The record
    // numbers follow the index too, not the place of storage.
    MakePeople({30, 10, 20}, "OTHER");
    TCursorDataSet* dataset = NewDataSet("OTHER");
    dataset->IndexName = "PK_OTHER";
    dataset->Open();
    std::vector<int> keys;
    std::vector<int> numbers;
    for (dataset->First(); !dataset->Eof(); dataset->Next()) {
        keys.push_back(Key(*dataset));
        numbers.push_back(dataset->RecNo());
    }
    EXPECT_EQ(keys, (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3}));
    keys.clear();
    // Bof turns true only when Prior finds nothing before the first record, so 10 is still
    // collected.
    for (dataset->Last(); !dataset->Bof(); dataset->Prior()) keys.push_back(Key(*dataset));
    EXPECT_EQ(keys, (std::vector<int>{30, 20, 10}));
    EXPECT_EQ(dataset->GetRecordCount(), 3);
}

TEST_F(DataSetTest, SetRecNoMovesToThatRecordAndRefusesZero) {
    TCursorDataSet* dataset = OpenPeople();
    int scrolls = 0;
    dataset->AfterScroll = [&](vcl::TDataSet*) { ++scrolls; };
    // Record numbers start at 1; the move counts as a single scroll.
    dataset->SetRecNo(3);
    EXPECT_EQ(Key(*dataset), 30);
    EXPECT_EQ(dataset->RecNo(), 3);
    EXPECT_EQ(scrolls, 1);
    dataset->SetRecNo(2);
    EXPECT_EQ(Key(*dataset), 20);
    // Next has to go on from record 2, the one SetRecNo made active, and not from the 30 read
    // before it.
    dataset->Next();
    EXPECT_EQ(Key(*dataset), 30);
    // Zero and negative numbers are refused before anything moves, so the dataset is still on 30
    // afterwards.
    for (int bad : {0, -1}) {
        std::string message;
        EXPECT_EQ(NativeErrorOf([&] { dataset->SetRecNo(bad); }, &message), 11622);
        EXPECT_EQ(message, "Invalid value = " + std::to_string(bad) + " for SetRecNo - Native error: 11622");
    }
    EXPECT_EQ(Key(*dataset), 30);
    dataset->Close();
    // A closed dataset answers 0; only an open one without its cursor raises an error here.
    EXPECT_EQ(dataset->GetRecordCount(), 0);
}

TEST_F(DataSetTest, ARelativeReadStartsFromTheActiveRecordWhereverTheSharedCursorWent) {
    TCursorDataSet* dataset = OpenPeople();
    dataset->First();
    ASSERT_EQ(Key(*dataset), 10);
    // Something else moves the shared cursor to the last record (as bookmark checks and
    // record numbers of other buffers do).
    TACRCursor* cursor = dataset->GetCursor();
    dataset->Last();
    // The id of the last record is taken while the dataset stands there. Writing it to the cursor
    // after First puts cursor and active record out of step without the dataset noticing.
    const TACRRecordID last = cursor->CurrentRecordId;
    dataset->First();
    cursor->CurrentRecordId = last;
    // Starting from the cursor's position, the last record, Next would find nothing; 20 shows that
    // it started from 10.
    dataset->Next();
    EXPECT_EQ(Key(*dataset), 20);
    cursor->CurrentRecordId = last;
    // From the cursor's position Prior would give 20 again; the correct answer from the active 20
    // is 10.
    dataset->Prior();
    EXPECT_EQ(Key(*dataset), 10);
}

TEST_F(DataSetTest, MovingAllocatesNothing) {
    if (!testsupport::AllocationProbeAvailable()) GTEST_SKIP() << "needs the sanitized build";
    TCursorDataSet* dataset = OpenPeople();
    // The first read is done outside the measured part, so that what opening and reading set up
    // once is not counted.
    dataset->First();
    const std::size_t largest = testsupport::LargestAllocationDuring([&] {
        // Each pass goes 10, 20, 30, 20, 10 and ends where it began, so the passes do the same
        // work and never run past either end.
        for (int i = 0; i < 3; ++i) {
            dataset->Next();
            dataset->Next();
            dataset->Prior();
            dataset->Prior();
        }
    });
    // The probe reports the largest single allocation, so 0 means there was none at all.
    EXPECT_EQ(largest, 0u);
}

TEST_F(DataSetTest, RefreshAfterAnotherCursorDeletedTheCurrentRecord) {
    struct Case {
        std::vector<int> Keys;
        int At;
        int Deleted;
        int Expected;  // 0: the dataset is empty
    };
    const Case cases[] = {
        {{10, 20, 30}, 20, 20, 30},  // the next record
        {{10, 20, 30}, 30, 30, 20},  // none after it: the prior one
        {{10}, 10, 10, 0},           // none left
        {{10, 20, 30}, 10, 20, 10},  // another record went: the current one stays
    };
    // In index order the lost record's key places the search; in storage order its slot.
    for (const char* index : {"PK_OTHER", ""})
    for (const Case& c : cases) {
        // The table is made anew for each case, since the case before deleted a record from it.
        MakePeople(c.Keys, "OTHER");
        TCursorDataSet* dataset = NewDataSet("OTHER");
        dataset->IndexName = index;
        dataset->Open();
        // Ends only if At is one of the keys: past the last record Next would keep the same one
        // active.
        for (dataset->First(); Key(*dataset) != c.At; dataset->Next()) {
        }
        // The dataset still shows the deleted record from its own buffer until Refresh looks for
        // it.
        DeleteBehindTheDataSet(c.Deleted, "OTHER");
        dataset->Refresh();

        if (c.Expected == 0) {
            EXPECT_TRUE(dataset->IsEmpty()) << index << " " << c.Deleted;
        } else {
            ASSERT_FALSE(dataset->IsEmpty()) << index << " " << c.Deleted;
            EXPECT_EQ(Key(*dataset), c.Expected) << index << " " << c.Deleted;
        }
        // Closes this case's dataset before the next case replaces the table under it.
        datasets.pop_back();
    }
}

// ---- Bookmarks and GotoCurrent ------------------------------------------------------------------------

TEST_F(DataSetTest, BookmarksHoldTheRecordIdAndCompareByRecordNumber) {
    TCursorDataSet* dataset = OpenPeople();
    dataset->First();
    const vcl::TBookmark first = dataset->GetBookmark();
    ASSERT_EQ(first.size(), 7u);
    TACRRecordID id;
    dataset->GetCurrentRecordID(id);
    // The first six of the seven bytes are the record id; the seventh is the flag and is not
    // compared.
    EXPECT_EQ(std::memcmp(first.data(), &id, 6), 0);
    dataset->Next();
    const vcl::TBookmark second = dataset->GetBookmark();
    dataset->Last();
    const vcl::TBookmark third = dataset->GetBookmark();

    EXPECT_EQ(dataset->CompareBookmarks(first, second), -1);
    EXPECT_EQ(dataset->CompareBookmarks(third, second), 1);
    EXPECT_EQ(dataset->CompareBookmarks(second, second), 0);
    // Two empty bookmarks are equal, and an empty one sorts behind one that holds a record.
    EXPECT_EQ(dataset->CompareBookmarks({}, {}), 0);
    EXPECT_EQ(dataset->CompareBookmarks(first, {}), -1);
    EXPECT_EQ(dataset->CompareBookmarks({}, first), 1);
    EXPECT_TRUE(dataset->BookmarkValid(second));
    EXPECT_FALSE(dataset->BookmarkValid({}));

    dataset->GotoBookmark(second);
    EXPECT_EQ(Key(*dataset), 20);
    // A bookmark of a deleted record counts as record number -1; the position survives.
    DeleteBehindTheDataSet(10);
    // Checking a bookmark moves the shared cursor, so the active record and the Next below must
    // prove unaffected by the three checks made here.
    EXPECT_FALSE(dataset->BookmarkValid(first));
    EXPECT_EQ(dataset->CompareBookmarks(first, third), -1);
    EXPECT_EQ(dataset->CompareBookmarks(third, first), 1);
    EXPECT_EQ(Key(*dataset), 20);
    dataset->Next();
    EXPECT_EQ(Key(*dataset), 30);
}

TEST_F(DataSetTest, GotoCurrentFollowsAnotherDataSetOnTheSameTable) {
    TCursorDataSet* mine = OpenPeople();
    TCursorDataSet* theirs = OpenPeople();
    theirs->Last();
    mine->First();
    int scrolls = 0;
    // Attached after First, so that only the move by GotoCurrent is counted.
    mine->AfterScroll = [&](vcl::TDataSet*) { ++scrolls; };
    mine->GotoCurrent(theirs);
    EXPECT_EQ(Key(*mine), 30);
    EXPECT_EQ(scrolls, 1);
    // Prior gives 20, so the position was taken over for further moves and not just the contents
    // of the record.
    mine->Prior();
    EXPECT_EQ(Key(*mine), 20);

    MakePeople({1}, "OTHER");
    TCursorDataSet* other = NewDataSet("OTHER");
    other->Open();
    EXPECT_EQ(DatabaseErrorOf([&] { mine->GotoCurrent(other); }), "Error in GoToCurrent - tables are different");
    // Closing the other dataset changes the message: whether both are open is asked before the
    // tables are compared.
    other->Close();
    EXPECT_EQ(DatabaseErrorOf([&] { mine->GotoCurrent(other); }), "Error in GoToCurrent - tables are not opened");
}

// ---- Engine operations ---------------------------------------------------------------------------------

TEST_F(DataSetTest, ApplyProjectionNarrowsTheFieldsOnTheSameCursor) {
    TCursorDataSet* dataset = OpenPeople();
    int opens = 0;
    // Set after the first Open, so it counts only the reopening that a projection causes.
    dataset->AfterOpen = [&](vcl::TDataSet*) { ++opens; };
    vcl::TStringList same;
    same.Add("A");
    same.Add("B");
    // Both fields under their own names change nothing, so the dataset is neither reopened nor
    // marked as projected.
    dataset->ApplyProjection(same, same);
    EXPECT_EQ(opens, 0);
    EXPECT_FALSE(dataset->GetProjected());

    vcl::TStringList fields;
    fields.Add("B");
    vcl::TStringList names;
    names.Add("Name");
    TACRCursor* cursor = dataset->GetCursor();
    // The lists pair by position: field B is shown under the new name "Name".
    dataset->ApplyProjection(fields, names);
    EXPECT_EQ(opens, 1);
    EXPECT_TRUE(dataset->Active());
    // The dataset closes and opens again around the same cursor; a new one would know nothing of
    // the projection.
    EXPECT_EQ(dataset->GetCursor(), cursor);
    EXPECT_TRUE(dataset->GetProjected());
    ASSERT_EQ(dataset->FieldCount(), 1);
    EXPECT_EQ(dataset->Fields()[0]->FieldName(), "Name");
    std::vector<std::string> values;
    for (dataset->First(); !dataset->Eof(); dataset->Next()) values.push_back(dataset->Fields()[0]->AsString());
    EXPECT_EQ(values, (std::vector<std::string>{"P10", "P20", "P30"}));
    dataset->Close();
    // The projection lasts only until Close.
    EXPECT_FALSE(dataset->GetProjected());
}

// A reopen that fails leaves the dataset closed and its own cursor freed (no leak, no second
// free when the dataset goes); it opens again afterwards with all its fields.
TEST_F(DataSetTest, AProjectionWhoseReopenFailsLeavesTheDatasetClosedAndWhole) {
    TCursorDataSet* dataset = OpenPeople();
    vcl::TStringList fields;
    fields.Add("B");
    // Set after the first Open, so it strikes when the projection reopens the dataset, at which
    // point the dataset is already closed and its cursor set aside.
    dataset->BeforeOpen = [](vcl::TDataSet*) { throw vcl::EDatabaseError("reopen refused"); };
    EXPECT_THROW(dataset->ApplyProjection(fields, fields), vcl::EDatabaseError);
    EXPECT_FALSE(dataset->Active());
    EXPECT_EQ(dataset->GetCursor(), nullptr);
    // The handler would refuse the plain Open below as well.
    dataset->BeforeOpen = nullptr;
    dataset->Open();
    EXPECT_EQ(dataset->FieldCount(), 2);
}

TEST_F(DataSetTest, OptimalPageSizeHoldsWholeDiskRecords) {
    // Disk records of 100 and of 70000 bytes: a null byte and one fixed-size byte field.
    struct Case {
        std::int32_t Record;
        std::int32_t PageSize;
    };
    // The size is 40 bytes plus as many whole records as fit in 65495, and at least one. For 100
    // bytes that is 654 records, 65400 + 40 = 65440. A record of 65495 just fits and gives 65535;
    // with 65496 or 70000 a single record sets the size, 65536 and 70040.
    for (const Case c : {Case{100, 65440}, Case{70000, 70040}, Case{65495, 65535}, Case{65496, 65536}}) {
        TableShape shape;
        // The null byte takes one byte of the disk record, so the field gets one less.
        shape.Field("Raw", aftBytes, c.Record - 1);
        dstest::CreateTable(memory, "WIDE", shape);
        TCursorDataSet* dataset = NewDataSet("WIDE");
        dataset->Open();
        ASSERT_EQ(dataset->GetDiskRecordSize(), c.Record);
        EXPECT_EQ(dataset->GetOptimalPageSize(), c.PageSize) << c.Record;
        dataset->Close();
        // Closed datasets have codes of their own, 11623 and 11627, next to 11624 and 11628 for an
        // open dataset without a cursor.
        EXPECT_EQ(NativeErrorOf([&] { dataset->GetOptimalPageSize(); }), 11623);
        EXPECT_EQ(NativeErrorOf([&] { dataset->GetDiskRecordSize(); }), 11627);
        datasets.pop_back();
    }
}

// ---- Without a cursor ------------------------------------------------------------------------------------

TEST_F(DataSetTest, EveryOperationWithoutACursorRaisesNilPointerWithItsOwnCode) {
    TCursorDataSet* dataset = OpenPeople();
    dataset->First();
    // Buffer, bookmark and field are fetched while the cursor is still there, since fetching them
    // needs it.
    char* buffer = dataset->ActiveBuffer();
    const vcl::TBookmark bookmark = dataset->GetBookmark();
    vcl::TField* field = dataset->FieldByName("B");
    std::uint8_t key[64] = {};
    char target[8] = {};
    vcl::TStringList names;
    names.Add("A");
    TACRVariant value;
    // Each entry pairs a code with the call that must raise it. The calls capture by reference and
    // run later, so the locals above have to outlive the list. InternalCreateBlobStream and
    // CloseBlob share 10108.
    const std::vector<std::pair<std::int32_t, std::function<void()>>> operations = {
        {10041, [&] { dataset->GetRecord(buffer, vcl::gmNext, true); }},
        {10042, [&] { dataset->SetRecNo(1); }},
        {10043, [&] { dataset->GetRecNo(); }},
        {10044, [&] { dataset->InternalFirst(); }},
        {10045, [&] { dataset->InternalLast(); }},
        {10046, [&] { dataset->InternalSetToRecord(buffer); }},
        {10052, [&] { dataset->AllocRecordBuffer(); }},
        {10053, [&] { char* none = nullptr; dataset->FreeRecordBuffer(none); }},
        {10054, [&] { dataset->InternalInitRecord(buffer); }},
        {10055, [&] { dataset->GetRecordSize(); }},
        {10056, [&] { dataset->GetRecordCount(); }},
        {10057, [&] { dataset->SetBookmarkFlag(buffer, vcl::bfCurrent); }},
        {10058, [&] { dataset->SetBookmarkData(buffer, bookmark.data()); }},
        {10060, [&] { dataset->GetBookmarkFlag(buffer); }},
        {10036, [&] { dataset->GetBookmarkData(buffer, target); }},
        {10038, [&] { dataset->InternalGotoBookmark(bookmark.data()); }},
        {10040, [&] { dataset->ClearCalcFields(buffer); }},
        {10063, [&] { dataset->CompareBookmarks(bookmark, bookmark); }},
        {10064, [&] { dataset->BookmarkValid(bookmark); }},
        {10280, [&] { dataset->InitKeyBuffer(key); }},
        {10281, [&] { dataset->AllocKeyBuffers(); }},
        {10287, [&] { dataset->ResetCursorRange(); }},
        {10300, [&] { dataset->SetSQLFilter(nullptr); }},
        {10320, [&] { dataset->ApplyProjection(names, names); }},
        {10381, [&] { dataset->IsIndexApplied(); }},
        {10326, [&] { dataset->IsDistinctApplied(); }},
        {10298, [&] { dataset->IsRangeApplied(); }},
        {11352, [&] { TACRRecordID id; dataset->GetCurrentRecordID(id); }},
        {11624, [&] { dataset->GetOptimalPageSize(); }},
        {11628, [&] { dataset->GetDiskRecordSize(); }},
        {10050, [&] { field->AsString(); }},
        {10315, [&] { dataset->GetFieldValue(value, 0); }},
        {10316, [&] { dataset->SetFieldValue(value, 0); }},
        {11233, [&] { dataset->IsWideMemoField(field); }},
        {10108, [&] { dataset->InternalCreateBlobStream(field, vcl::bmRead); }},
        {10108, [&] { dataset->CloseBlob(field); }},
    };
    // Takes the cursor away from the open dataset. The checks in the loop are EXPECTs, so the
    // cursor is given back below even when one fails.
    TACRCursor* cursor = dataset->TakeCursor();
    for (const auto& [code, operation] : operations) {
        std::string message;
        EXPECT_EQ(NativeErrorOf(operation, &message), code);
        EXPECT_EQ(message, "Nil pointer occured - Native error: " + std::to_string(code));
    }
    dataset->GiveCursor(cursor);

    // With a cursor, the missing buffers and bookmarks have codes of their own.
    const std::vector<std::pair<std::int32_t, std::function<void()>>> missing = {
        {10047, [&] { dataset->InternalSetToRecord(nullptr); }},
        {10061, [&] { dataset->SetBookmarkData(nullptr, bookmark.data()); }},
        {10059, [&] { dataset->GetBookmarkFlag(nullptr); }},
        {10034, [&] { dataset->GetBookmarkData(nullptr, target); }},
        {10035, [&] { dataset->GetBookmarkData(buffer, nullptr); }},
        {10037, [&] { dataset->InternalGotoBookmark(nullptr); }},
        {10039, [&] { dataset->ClearCalcFields(nullptr); }},
    };
    for (const auto& [code, operation] : missing) EXPECT_EQ(NativeErrorOf(operation), code);
    // None of the refused calls may have moved the dataset from its first record.
    EXPECT_EQ(Key(*dataset), 10);
}

}  // namespace

namespace {

TEST_F(DataSetTest, RecNoIsMinusOneWhileInsertingAndAPostedRecordIsReadFromTheCursorBuffer) {
    TCursorDataSet* dataset = OpenPeople();
    dataset->Last();
    dataset->Append();
    // The new record has no place in the table before Post, hence -1 and not 4.
    EXPECT_EQ(dataset->RecNo(), -1);
    dataset->FieldByName("A")->SetAsInteger(40);
    dataset->FieldByName("B")->SetAsString("P40");
    dataset->Post();
    EXPECT_EQ(Key(*dataset), 40);
    EXPECT_EQ(dataset->FieldByName("B")->AsString(), "P40");
    EXPECT_EQ(dataset->RecNo(), 4);
    // Not ready after Post means that the values read above did not come from the dataset's own
    // record buffer.
    EXPECT_FALSE(dataset->RecordReady());
    // From the posted record the way back leads to 30, so the new record is also the position for
    // further moves.
    dataset->Prior();
    EXPECT_EQ(Key(*dataset), 30);
}

// The same core over a disk database in a private folder.
class DiskDataSetTest : public ::testing::Test {
protected:
    // The database is registered under a name that datasets then use to find it. It has to be open
    // before its handle is taken, because the handle is dereferenced at once.
    void SetUp() override {
        database = std::make_unique<TACRDatabase>(nullptr);
        database->SetDatabaseName("DSCOREDB");
        database->SetDatabaseFileName(dir.Path() + "/core.adb");
        database->CreateDatabase();
        database->Open();
        TACRLocalSession& session = *database->GetHandle();
        TableShape shape;
        shape.Field("A", aftInteger).Field("B", aftString, 20);
        shape.Index("PK_PEOPLE", {"A"}, true, true);
        dstest::CreateTable(session, "PEOPLE", shape);
        for (int key : {10, 20, 30, 40})
            ASSERT_EQ(dstest::AppendRecord(session, "PEOPLE",
                                           [&](TACRLocalCursor& Cursor) {
                                               localtest::SetInt(Cursor, 0, key);
                                               localtest::SetText(Cursor, 1, "P" + std::to_string(key));
                                           }),
                      0);
    }

    void TearDown() override {
        // The dataset holds the database while it is open, so it goes first.
        dataset.reset();
        database.reset();
    }

    // Replaces and frees the dataset of an earlier call; the reference returned is valid until the
    // next call or until the dataset is reset. An empty Index means storage order.
    TCursorDataSet& Open(const std::string& Index = "PK_PEOPLE") {
        dataset = std::make_unique<TCursorDataSet>(nullptr);
        dataset->SetDatabaseName("DSCOREDB");
        dataset->TableName = "PEOPLE";
        dataset->IndexName = Index;
        dataset->Open();
        return *dataset;
    }

    static int Key(TACRDataSet& DataSet) { return DataSet.FieldByName("A")->AsInteger(); }

    // Declared before the database and so destroyed after it, when the file in the folder is no
    // longer in use.
    localtest::TempDir dir;
    std::unique_ptr<TACRDatabase> database;
    std::unique_ptr<TCursorDataSet> dataset;
};

TEST_F(DiskDataSetTest, NavigationRecordNumbersAndBookmarksOnDisk) {
    TCursorDataSet& ds = Open();
    // The name leads to the fixture's own database object; no second one is made for the dataset.
    EXPECT_EQ(ds.GetDatabase(), database.get());
    EXPECT_EQ(ds.RecordCount(), 4);
    std::vector<int> keys;
    for (ds.Last(); !ds.Bof(); ds.Prior()) keys.push_back(Key(ds));
    EXPECT_EQ(keys, (std::vector<int>{40, 30, 20, 10}));
    ds.SetRecNo(3);
    EXPECT_EQ(Key(ds), 30);
    EXPECT_EQ(ds.RecNo(), 3);
    const vcl::TBookmark third = ds.GetBookmark();
    ds.First();
    const vcl::TBookmark first = ds.GetBookmark();
    EXPECT_EQ(ds.CompareBookmarks(first, third), -1);
    EXPECT_EQ(ds.CompareBookmarks(third, first), 1);
    EXPECT_TRUE(ds.BookmarkValid(third));
    ds.GotoBookmark(third);
    EXPECT_EQ(Key(ds), 30);
    ds.Next();
    EXPECT_EQ(Key(ds), 40);
    // A disk record of a null byte, an integer and a string of 20 fills pages of whole records.
    const std::int32_t record = ds.GetDiskRecordSize();
    EXPECT_GT(record, 0);
    // The size less 40 must be a multiple of the record size, written here as equal remainders.
    // The next two checks hold that the records fit in 65495 bytes and that one more would not.
    EXPECT_EQ(ds.GetOptimalPageSize() % record, 40 % record);
    EXPECT_LE(ds.GetOptimalPageSize() - 40, 65495);
    EXPECT_GT(ds.GetOptimalPageSize() - 40 + record, 65495);
    ds.Close();
    EXPECT_EQ(database->GetDataSetCount(), 0);
    // The database was opened by the fixture, not by the dataset, so the last dataset leaving does
    // not disconnect it.
    EXPECT_TRUE(database->GetConnected());
}

TEST_F(DiskDataSetTest, RefreshAfterAnotherCursorDeletedTheCurrentRecordOnDisk) {
    // The first pass finds the place of the lost record by its key, the second by its slot in
    // storage.
    for (const char* index : {"PK_PEOPLE", ""}) {
        SCOPED_TRACE(index);
        TCursorDataSet& ds = Open(index);
        for (ds.First(); Key(ds) != 20; ds.Next()) {
        }
        TCursorDataSet& other = *new TCursorDataSet(nullptr);
        // Frees the second dataset also when an ASSERT below ends the test early.
        std::unique_ptr<TCursorDataSet> owner(&other);
        other.SetDatabaseName("DSCOREDB");
        other.TableName = "PEOPLE";
        other.Open();
        ASSERT_TRUE(other.Locate("A", 20, {}));
        other.Delete();
        ds.Refresh();
        ASSERT_FALSE(ds.IsEmpty());
        // After the loss of 20 the next record becomes active.
        EXPECT_EQ(Key(ds), 30);
        ds.Last();
        ASSERT_TRUE(other.Locate("A", 40, {}));
        other.Delete();
        ds.Refresh();
        // Nothing follows 40, so the dataset falls back to the record before it.
        EXPECT_EQ(Key(ds), 30);
        // Put the two records back for the next pass.
        other.AppendRecord({20, "P20"});
        // The second pass reads in storage order and expects 30 behind 20 and 40 at the end, so
        // the records put back must land where they keep that order.
        other.AppendRecord({40, "P40"});
        // Both datasets are closed before the next pass opens the table with the other index.
        owner.reset();
        dataset.reset();
    }
}

}  // namespace
