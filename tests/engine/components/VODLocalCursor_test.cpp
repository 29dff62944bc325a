// The local cursor over the process-wide in-memory and temporary databases: the record
// layout, the table life cycle, posting with its result codes, projection, filters, BLOB
// streams, table locks and the saved position.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "LocalEngineTestSupport.h"
#include "TestSupport.h"
#include "VODExpressionObject.h"
#include "VODLocalEngine.h"

using localtest::InsertRecord;
using localtest::NewCursor;
using localtest::RecordBuffer;
using localtest::TableShape;
using localtest::Text;
using testsupport::NativeErrorOf;

namespace {

// The tests drive local cursors straight against the engine and read the outcome back from the
// cursors' own fields. NewCursor makes a cursor from one of the two sessions, and a RecordBuffer
// lends it the memory that reads, field setters and posts work on. Posts, edits and deletes answer
// through PostResult and PostMessage, while refused table operations throw and are compared by
// native error number. In-memory tables outlive the cursors that made them, so TearDown has to
// drop them between tests.
class LocalCursorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The database name is set before connecting, because it decides which database the
        // session is bound to.
        memory.DatabaseName = "MEMORY";
        memory.SetConnected(true);
        temporary.DatabaseName = "TEMP";
        temporary.SetConnected(true);
    }

    // T (A integer primary key, B string 20, C string 8) in the in-memory database, open.
    std::unique_ptr<TACRLocalCursor> OpenPeople(const std::string& Name = "PEOPLE") {
        TableShape shape;
        shape.Field("A", aftInteger).Field("B", aftString, 20).Field("C", aftString, 8);
        // The index is named after the table, so PEOPLE gets PK_PEOPLE. The duplicate key message
        // and the tests that name the index rely on that spelling.
        shape.Index("PK_" + Name, {"A"}, true, true);
        auto cursor = NewCursor(memory, Name);
        // An open is enough here: a missing in-memory table is created from the shape, and an
        // existing one keeps its fields and records. A second call within a test therefore gives
        // another cursor on the same table.
        cursor->OpenTableByFieldDefs(shape.Fields, shape.Indexes, shape.Constraints);
        return cursor;
    }

    // Answers the post's result code instead of asserting, so a test can also expect a refusal
    // such as -8. The record buffer lives only for this call; a test that reads records afterwards
    // needs one of its own. Field C gets no value here.
    std::int32_t InsertPerson(TACRLocalCursor& Cursor, std::int32_t A, const std::string& B) {
        RecordBuffer buffer(Cursor);
        Cursor.InternalInitRecord(buffer.Get(), true);
        localtest::SetInt(Cursor, 0, A);
        localtest::SetText(Cursor, 1, B);
        Cursor.InternalPost(true);
        return Cursor.PostResult;
    }

    // Cursors local to a test body are gone by the time this runs. DeleteTable throws for a name
    // the test never created, and the catch lets the loop go on to the next one. A test that uses
    // a further in-memory table name must add it to the list, or its records show up in later
    // tests.
    void TearDown() override {
        for (const char* name : {"PEOPLE", "OTHER", "RENAMED", "NINE"}) {
            auto cursor = NewCursor(memory, name);
            try {
                cursor->DeleteTable(true);
            } catch (const EACRException&) {
            }
        }
    }

    // Members of the fixture, so that the sessions outlive the cursors of the test body and are
    // still connected in TearDown.
    TACRLocalSession memory;
    TACRLocalSession temporary;
};

TEST_F(LocalCursorTest, RecordLayoutFollowsTheFieldDefinitions) {
    TableShape shape;
    // Even numbers become integers and odd ones doubles: five integers (0, 2, 4, 6, 8) and four
    // doubles.
    for (int i = 0; i < 9; ++i) shape.Field("F" + std::to_string(i), i % 2 ? aftDouble : aftInteger);
    auto cursor = NewCursor(memory, "NINE");
    cursor->OpenTableByFieldDefs(shape.Fields, shape.Indexes, shape.Constraints);
    ASSERT_TRUE(cursor->IsOpened);

    // Nine fields: two bytes of null bits before the first field.
    EXPECT_EQ(cursor->NullBitmapLength, 2);
    EXPECT_EQ(cursor->RecordDataLength, cursor->FieldDefs.GetMemoryRecordBufferSize());
    // The fields lie packed behind the null bits: 2 + 20 + 32 = 54 bytes, with no padding before
    // the doubles.
    EXPECT_EQ(cursor->RecordDataLength, 2 + 5 * 4 + 4 * 8);
    // The six bytes after the data hold the record ID, a four-byte page number and a two-byte item
    // number. The full record buffer has one flag byte more, so the sizes here are 60 and 61.
    EXPECT_EQ(cursor->KeyRecordBufferSize, cursor->RecordDataLength + 6);
    EXPECT_EQ(cursor->RecordBufferSize, cursor->RecordDataLength + 7);
    EXPECT_EQ(cursor->VisibleFieldDefs.GetCount(), 9);
    EXPECT_EQ(cursor->VisibleFieldDefs.GetDef(8)->FieldNoReference, 8);

    // Zero filled, so that any set bit found below was put there by InternalInitRecord.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(cursor->RecordBufferSize), 0);
    cursor->InternalInitRecord(buffer.data(), false);
    // A set bit marks a null field. Nine fields need nine bits, yet both bytes are filled whole;
    // byte 2 is the start of the first field's data and stays zero.
    EXPECT_EQ(buffer[0], 0xFF);
    EXPECT_EQ(buffer[1], 0xFF);
    EXPECT_EQ(buffer[2], 0x00);
}

TEST_F(LocalCursorTest, PostingAnInsertStoresTheRecordIdAndTheInsertedFlag) {
    auto cursor = OpenPeople();
    RecordBuffer buffer(*cursor);
    cursor->InternalInitRecord(buffer.Get(), true);
    localtest::SetInt(*cursor, 0, 7);
    localtest::SetText(*cursor, 1, "Anna");
    cursor->InternalPost(true);
    ASSERT_EQ(cursor->PostResult, 0) << cursor->PostMessage;
    EXPECT_EQ(cursor->PostMessage, "");

    // Behind n bytes of data come the page number at n, the item number at n + 4 and the flag byte
    // at n + 6. The values are copied out with memcpy because these offsets need not be aligned
    // for their types.
    const std::int32_t n = cursor->RecordDataLength;
    std::int32_t page = 0;
    std::uint16_t item = 0;
    std::memcpy(&page, buffer.Get() + n, 4);
    std::memcpy(&item, buffer.Get() + n + 4, 2);
    EXPECT_EQ(page, cursor->CurrentRecordId.PageNo);
    EXPECT_EQ(item, cursor->CurrentRecordId.PageItemNo);
    EXPECT_EQ(buffer.Get()[n + 6], abfInserted);
    EXPECT_EQ(cursor->GetRecordCount(), 1);
}

TEST_F(LocalCursorTest, ADuplicatePrimaryKeyGivesMinus8WithTheEngineMessageAndChangesNothing) {
    auto cursor = OpenPeople();
    ASSERT_EQ(InsertPerson(*cursor, 1, "Anna"), 0);
    ASSERT_EQ(InsertPerson(*cursor, 2, "Bert"), 0);
    // A broken constraint does not throw out of InternalPost. It comes back as a code with the
    // text in PostMessage, and the refused record is not counted.
    EXPECT_EQ(InsertPerson(*cursor, 1, "Carl"), -8);
    EXPECT_EQ(cursor->PostMessage,
              "Primary Key constraint 'PK_PEOPLE' violated. Duplicate found. - Native error: 30319");
    EXPECT_EQ(cursor->GetRecordCount(), 2);
    // The next post starts clean.
    EXPECT_EQ(InsertPerson(*cursor, 3, "Carl"), 0);
    EXPECT_EQ(cursor->PostMessage, "");
}

TEST_F(LocalCursorTest, EditAndDeleteReportZeroAndChangeTheTable) {
    auto cursor = OpenPeople();
    ASSERT_EQ(InsertPerson(*cursor, 1, "Anna"), 0);
    ASSERT_EQ(InsertPerson(*cursor, 2, "Bert"), 0);

    RecordBuffer buffer(*cursor);
    // InternalFirst only places the cursor before the first record; the grmNext read that follows
    // steps onto it and fills the buffer.
    cursor->InternalFirst();
    ASSERT_EQ(cursor->GetRecordBuffer(grmNext), grrOK);
    // SetText changes the record buffer in place, so the values as they were read must be copied
    // before the edit.
    std::vector<std::uint8_t> old(buffer.Get(), buffer.Get() + cursor->RecordBufferSize);
    cursor->OldRecordBuffer = old.data();
    cursor->InternalEdit();
    EXPECT_EQ(cursor->PostResult, 0);
    localtest::SetText(*cursor, 1, "Anne");
    // False posts the buffer as a change of the current record, where true posts it as a new one.
    cursor->InternalPost(false);
    EXPECT_EQ(cursor->PostResult, 0) << cursor->PostMessage;
    // The cursor holds a bare pointer into the vector, which is destroyed before the cursor is, so
    // the pointer is cleared once the post is done.
    cursor->OldRecordBuffer = nullptr;

    // Reads the record from the table again: the buffer already held "Anne" before the post, so
    // checking it without a new read would prove nothing.
    cursor->InternalFirst();
    ASSERT_EQ(cursor->GetRecordBuffer(grmNext), grrOK);
    EXPECT_EQ(Text(*cursor, 1), "Anne");
    cursor->InternalDelete();
    EXPECT_EQ(cursor->PostResult, 0) << cursor->PostMessage;
    EXPECT_EQ(cursor->GetRecordCount(), 1);
}

TEST_F(LocalCursorTest, OpeningAMissingInMemoryTableCreatesItAndASecondCursorSharesIt) {
    auto first = OpenPeople();
    ASSERT_EQ(InsertPerson(*first, 1, "Anna"), 0);
    // The second cursor's definitions are not used: the table exists.
    TableShape other;
    other.Field("X", aftInteger);
    auto second = NewCursor(memory, "PEOPLE");
    second->OpenTableByFieldDefs(other.Fields, other.Indexes, other.Constraints);
    // The same TableData pointer means that both cursors work on one table object, not on two
    // copies with equal contents.
    EXPECT_EQ(second->TableData, first->TableData);
    EXPECT_EQ(second->FieldDefs.GetCount(), 3);
    EXPECT_EQ(second->GetRecordCount(), 1);
    EXPECT_TRUE(second->IsMemoryTable());
    EXPECT_FALSE(second->IsTemporaryTable());
}

TEST_F(LocalCursorTest, TablesThatDoNotExistCannotBeOpened) {
    TableShape shape;
    shape.Field("A", aftInteger);
    // Unlike the in-memory database, the temporary one does not create a missing table on open,
    // even when usable definitions are passed.
    auto temp = NewCursor(temporary, "NO_SUCH_TEMP");
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { temp->OpenTableByFieldDefs(shape.Fields, shape.Indexes, shape.Constraints); },
                            &message),
              10028);
    EXPECT_EQ(message, "Table not found, table name = NO_SUCH_TEMP - Native error: 10028");
    EXPECT_FALSE(temp->IsOpened);

    // The table-definition operations name the table they could not find.
    auto missing = NewCursor(memory, "MISSING");
    // Each operation has its own native error number for a missing table, so the number alone
    // tells which call was refused.
    EXPECT_EQ(NativeErrorOf([&] { missing->DeleteTable(false); }), 10027);
    EXPECT_EQ(NativeErrorOf([&] { missing->EmptyTable(); }), 10073);
    EXPECT_EQ(NativeErrorOf([&] { missing->RenameTable("X"); }), 10151);
    EXPECT_EQ(NativeErrorOf([&] { missing->RenameField("A", "B"); }), 11166);
    // The temporary definition list lives until the end of the full expression, so the reference
    // taken from it is valid throughout the call.
    EXPECT_EQ(NativeErrorOf([&] { missing->AddForeignKey(*TACRConstraintDefs().AddFK()); }), 11582);
    EXPECT_EQ(NativeErrorOf([&] { missing->DeleteConstraint("C", false, false); }), 11484);
    vcl::TMemoryStream stream;
    EXPECT_EQ(NativeErrorOf([&] { missing->SaveTableToStream(stream, acaNone, 0, 0, false); }), 10154);
}

TEST_F(LocalCursorTest, CreateTableReplacesAnExistingInMemoryTable) {
    {
        // The inner block ends this cursor's life before the table is replaced under the same
        // name.
        auto cursor = OpenPeople();
        ASSERT_EQ(InsertPerson(*cursor, 1, "Anna"), 0);
    }
    TableShape shape;
    shape.Field("A", aftInteger).Field("Z", aftString, 4);
    auto creator = NewCursor(memory, "PEOPLE");
    creator->CreateTable(shape.Fields, shape.Indexes, shape.Constraints);
    // Creating a table does not open the cursor, so the result is looked at through a second
    // cursor that opens it.
    EXPECT_FALSE(creator->IsOpened);
    creator->CloseTable();

    auto reader = NewCursor(memory, "PEOPLE");
    reader->OpenTableByFieldDefs(shape.Fields, shape.Indexes, shape.Constraints);
    EXPECT_EQ(reader->GetRecordCount(), 0);
    ASSERT_EQ(reader->FieldDefs.GetCount(), 2);
    EXPECT_EQ(std::string(reader->FieldDefs.GetDef(1)->Name), "Z");
}

TEST_F(LocalCursorTest, RenameTableMovesTheCursorToTheNewName) {
    {
        auto cursor = OpenPeople();
        ASSERT_EQ(InsertPerson(*cursor, 1, "Anna"), 0);
    }
    auto cursor = NewCursor(memory, "PEOPLE");
    // The rename is done on a cursor that has not been opened; the first cursor went away with its
    // block.
    cursor->RenameTable("RENAMED");
    EXPECT_EQ(cursor->TableName, "RENAMED");
    TableShape none;
    // Empty definitions are enough, since an existing table brings its own.
    cursor->OpenTableByFieldDefs(none.Fields, none.Indexes, none.Constraints);
    EXPECT_EQ(cursor->GetRecordCount(), 1);
    cursor->CloseTable();
    // EmptyTable serves as the probe for the old name because opening PEOPLE would simply create
    // it again.
    EXPECT_EQ(NativeErrorOf([&] { NewCursor(memory, "PEOPLE")->EmptyTable(); }), 10073);
}

TEST_F(LocalCursorTest, IndexNamesAreCheckedBeforeTheTableIsAsked) {
    auto cursor = OpenPeople();
    TACRIndexDefs defs;
    TACRIndexDef* duplicate = defs.AddCreated();
    // Spelled in lower case on purpose: index names are compared without regard to case, so this
    // clashes with PK_PEOPLE. The message repeats the name as it was given.
    duplicate->Name = "pk_people";
    duplicate->SetColumnCount(1);
    duplicate->GetIndexColumn(0).FieldName = "B";
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { cursor->AddIndex(*duplicate); }, &message), 20022);
    EXPECT_EQ(message, "Cannot create index 'pk_people'. Index already exists - Native error: 20022");
    EXPECT_EQ(NativeErrorOf([&] { cursor->DeleteIndex("BY_NOTHING"); }), 20021);
    // Both refusals above leave the index list with the primary key alone.
    EXPECT_EQ(cursor->GetIndexDefs().GetCount(), 1);

    TACRIndexDef* byName = defs.AddCreated();
    byName->Name = "BY_B";
    byName->SetColumnCount(1);
    byName->GetIndexColumn(0).FieldName = "B";
    cursor->AddIndex(*byName);
    EXPECT_EQ(cursor->GetIndexDefs().GetCount(), 2);
    cursor->DeleteIndex("BY_B");
    EXPECT_EQ(cursor->GetIndexDefs().GetCount(), 1);
    EXPECT_EQ(NativeErrorOf([&] {
                  vcl::TStringList a, b, c;
                  cursor->FindOrCreateIndex(a, b, c);
              }),
              11394);
}

TEST_F(LocalCursorTest, ProjectionShowsTheNamedFieldsUnderTheirAliases) {
    auto cursor = OpenPeople();
    vcl::TStringList names, aliases;
    names.Add("A");
    names.Add("C");
    // An empty alias keeps the field's own name, so A stays A while C is shown as X.
    aliases.Add("");
    aliases.Add("X");
    cursor->ApplyProjection(names, aliases);
    ASSERT_EQ(cursor->VisibleFieldDefs.GetCount(), 2);
    EXPECT_EQ(std::string(cursor->VisibleFieldDefs.GetDef(0)->Name), "A");
    EXPECT_EQ(std::string(cursor->VisibleFieldDefs.GetDef(1)->Name), "X");
    // FieldNoReference leads from a visible field back to its number in the whole table: X is
    // visible field 1 but table field 2.
    EXPECT_EQ(cursor->VisibleFieldDefs.GetDef(1)->FieldNoReference, 2);

    // Refusals leave the projection as it was.
    struct Case {
        std::vector<std::string> Names, Aliases;
        std::int32_t Code;
        std::string Message;
    };
    // The refusals are two names against one alias, no names at all, and an unknown field behind a
    // valid one. The last shows that B is not taken over before NOPE is found to be missing.
    const Case cases[] = {
        {{"A", "B"}, {""}, 10321, "Error - different lists length. L1 = 2, L2 = 1 - Native error: 10321"},
        {{}, {}, 10322, "No fields were specified while setting projection - Native error: 10322"},
        {{"B", "NOPE"}, {"", ""}, 10323, "Cannot find field NOPE - Native error: 10323"},
    };
    for (const Case& c : cases) {
        vcl::TStringList n, a;
        for (const auto& s : c.Names) n.Add(s);
        for (const auto& s : c.Aliases) a.Add(s);
        std::string message;
        EXPECT_EQ(NativeErrorOf([&] { cursor->ApplyProjection(n, a); }, &message), c.Code);
        EXPECT_EQ(message, c.Message);
        EXPECT_EQ(cursor->VisibleFieldDefs.GetCount(), 2);
    }

    // With the projection in force, reading the definitions again keeps it.
    cursor->ProjectionInForce = true;
    cursor->UpdateTableDefinitions();
    EXPECT_EQ(cursor->VisibleFieldDefs.GetCount(), 2);
    // The projection narrows only VisibleFieldDefs; FieldDefs still describes all three fields of
    // the table.
    EXPECT_EQ(cursor->FieldDefs.GetCount(), 3);
    EXPECT_EQ(NativeErrorOf([&] {
                  vcl::TStringList a, b, c;
                  cursor->ApplyDistinct(a, b, c);
              }),
              11393);
}

TEST_F(LocalCursorTest, FiltersRestrictTheCountAndAnSQLFilterOutlivesDeactivation) {
    auto cursor = OpenPeople();
    for (int i = 1; i <= 5; ++i) ASSERT_EQ(InsertPerson(*cursor, i, "P" + std::to_string(i)), 0);
    RecordBuffer buffer(*cursor);
    // Of the values 1 to 5 the filter keeps 3, 4 and 5.
    cursor->ActivateFilters("A > 2", false, false);
    EXPECT_EQ(cursor->GetRecordCount(), 3);
    cursor->DeactivateFilters();
    EXPECT_EQ(cursor->FilterExpression, nullptr);
    EXPECT_EQ(cursor->GetRecordCount(), 5);
    // An unfinished expression is refused while it is being activated; which error number it gives
    // is left open.
    EXPECT_GT(NativeErrorOf([&] { cursor->ActivateFilters("A >", false, false); }), 0);

    auto sql = std::make_unique<TACRSQLExpression>();
    sql->ParseForFilter(cursor.get(), "A <= 1", false, false);
    // The release gives up the test's ownership, so nothing in the test frees the expression after
    // this call.
    cursor->SetSQLFilter(sql.release());
    cursor->ActivateFilters("A > 2", false, false);
    TACRExpression* filter = cursor->FilterExpression;
    cursor->DeactivateFilters();
    // Without an SQL filter, deactivation above left FilterExpression null. With one set, the very
    // same expression object stays in place.
    EXPECT_EQ(cursor->FilterExpression, filter);
    EXPECT_NE(cursor->SQLFilterExpression, nullptr);
}

TEST_F(LocalCursorTest, ANewSQLFilterIsCountedAfreshAfterTheOldOneBuiltItsRecordBitmap) {
    auto cursor = OpenPeople();
    for (int i = 1; i <= 5; ++i) ASSERT_EQ(InsertPerson(*cursor, i, "P" + std::to_string(i)), 0);
    RecordBuffer buffer(*cursor);
    auto first = std::make_unique<TACRSQLExpression>();
    first->ParseForFilter(cursor.get(), "A > 2", false, false);
    cursor->SetSQLFilter(first.release());
    cursor->SetRecNo(2);  // numbering the filtered records builds the record bitmap
    EXPECT_EQ(cursor->GetRecordCount(), 3);

    auto second = std::make_unique<TACRSQLExpression>();
    second->ParseForFilter(cursor.get(), "A > 4", false, false);
    cursor->SetSQLFilter(second.release());
    // Only the value 5 passes "A > 4". A count still taken from the first filter's bitmap would be
    // 3.
    EXPECT_EQ(cursor->GetRecordCount(), 1);
    // Null takes the SQL filter away, and all five records count again.
    cursor->SetSQLFilter(nullptr);
    EXPECT_EQ(cursor->GetRecordCount(), 5);
}

TEST_F(LocalCursorTest, LocateFindKeyAndRangeSelectTheRightRecord) {
    auto cursor = OpenPeople();
    // The keys 10 to 50 leave gaps, so that a value such as 41 can be searched for without being
    // found.
    for (int i = 1; i <= 5; ++i) ASSERT_EQ(InsertPerson(*cursor, i * 10, "P" + std::to_string(i)), 0);
    RecordBuffer buffer(*cursor);
    cursor->InternalFirst();
    EXPECT_TRUE(cursor->Locate("B", vcl::Variant("P3"), false, false));
    EXPECT_EQ(Text(*cursor, 0), "30");
    // A search without a match leaves the cursor and its buffer on the record it was on.
    EXPECT_FALSE(cursor->Locate("B", vcl::Variant("P9"), false, false));
    EXPECT_EQ(Text(*cursor, 0), "30");

    cursor->SetIndexName("PK_PEOPLE");
    // A key buffer is allocated, initialised and then given its field values, in that order. It
    // belongs to the test, which hands it back with FreeRecordBuffer at the end.
    std::uint8_t* key = cursor->AllocateKeyRecordBuffer();
    cursor->InternalInitKeyBuffer(key);
    TACRVariant value;
    value.SetDataAsSignedInt32(40);
    cursor->SetFieldValue(value, 0, true, key);
    cursor->KeyBuffer = key;
    cursor->KeyFieldCount = 1;
    EXPECT_TRUE(cursor->FindKey(scEqual));
    // FindKey only positions the cursor; the grmCurrent read brings the record into the buffer.
    EXPECT_EQ(cursor->GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(Text(*cursor, 1), "P4");
    value.SetDataAsSignedInt32(41);
    cursor->SetFieldValue(value, 0, true, key);
    EXPECT_FALSE(cursor->FindKey(scEqual));
    // No key equals 41, so scGreater lands on the next one up, 50, which is "P5".
    EXPECT_TRUE(cursor->FindKey(scGreater));
    EXPECT_EQ(cursor->GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(Text(*cursor, 1), "P5");
    cursor->KeyBuffer = nullptr;

    // The range 20..30 holds two records, in key order.
    std::uint8_t* low = cursor->AllocateKeyRecordBuffer();
    std::uint8_t* high = cursor->AllocateKeyRecordBuffer();
    cursor->InternalInitKeyBuffer(low);
    cursor->InternalInitKeyBuffer(high);
    value.SetDataAsSignedInt32(20);
    cursor->SetFieldValue(value, 0, true, low);
    value.SetDataAsSignedInt32(30);
    cursor->SetFieldValue(value, 0, true, high);
    // One key field counts at each end, and with both last arguments false the bounds themselves
    // belong to the range: 20 and 30 are both read.
    cursor->ApplyRange(low, high, 1, 1, false, false);
    EXPECT_TRUE(cursor->IsRangeApplied());
    EXPECT_EQ(cursor->GetRecordCount(), 2);
    cursor->InternalFirst();
    ASSERT_EQ(cursor->GetRecordBuffer(grmNext), grrOK);
    EXPECT_EQ(Text(*cursor, 1), "P2");
    ASSERT_EQ(cursor->GetRecordBuffer(grmNext), grrOK);
    EXPECT_EQ(Text(*cursor, 1), "P3");
    // The walk ends at the upper bound although the records 40 and 50 follow in the index.
    EXPECT_EQ(cursor->GetRecordBuffer(grmNext), grrEOF);
    // The range is reset before its two buffers are freed, so the bounds outlive the range that
    // was built from them.
    cursor->ResetRange();
    EXPECT_FALSE(cursor->IsRangeApplied());
    EXPECT_EQ(cursor->GetRecordCount(), 5);
    cursor->FreeRecordBuffer(low);
    cursor->FreeRecordBuffer(high);
    cursor->FreeRecordBuffer(key);
}

TEST_F(LocalCursorTest, TemporaryTablesRefuseEditDeleteAndCancelAndGoWithTheirLastCursor) {
    TableShape shape;
    shape.Field("A", aftInteger);
    auto creator = NewCursor(temporary, "SCRATCH");
    // KeepTable lets the table survive its creator's CloseTable. The cursor opened later does not
    // set it, so the table goes when that one closes.
    creator->KeepTable = true;
    creator->CreateTable(shape.Fields, shape.Indexes, shape.Constraints);
    creator->CloseTable();
    // The temporary database names its new tables itself.
    const std::string name = creator->TableName;
    // The name asked for is not the one in use, so it has to be read back from the creating cursor
    // before anyone else can open the table.
    EXPECT_NE(name, "SCRATCH");

    auto cursor = NewCursor(temporary, name);
    cursor->OpenTableByFieldDefs(shape.Fields, shape.Indexes, shape.Constraints);
    ASSERT_TRUE(cursor->IsTemporaryTable());
    RecordBuffer buffer(*cursor);
    cursor->InternalInitRecord(buffer.Get(), true);
    localtest::SetInt(*cursor, 0, 5);
    cursor->InternalPost(true);
    ASSERT_EQ(cursor->PostResult, 0) << cursor->PostMessage;

    // Each refused operation has its own code, -9 for edit, -10 for delete and -11 for cancel.
    // None of them throws, and the record stays.
    cursor->InternalEdit();
    EXPECT_EQ(cursor->PostResult, -9);
    cursor->InternalDelete();
    EXPECT_EQ(cursor->PostResult, -10);
    cursor->InternalCancel(false);
    EXPECT_EQ(cursor->PostResult, -11);
    EXPECT_EQ(cursor->GetRecordCount(), 1);

    cursor->CloseTable();
    auto again = NewCursor(temporary, name);
    EXPECT_EQ(NativeErrorOf([&] { again->OpenTableByFieldDefs(shape.Fields, shape.Indexes, shape.Constraints); }),
              10028);
}

TEST_F(LocalCursorTest, BLOBStreamsHaveOneWriterPerFieldAndAClosedWriterFillsTheBuffer) {
    TableShape shape;
    shape.Field("A", aftInteger).Field("M", aftMemo);
    auto cursor = NewCursor(memory, "OTHER");
    cursor->OpenTableByFieldDefs(shape.Fields, shape.Indexes, shape.Constraints);
    RecordBuffer buffer(*cursor);
    cursor->InternalInitRecord(buffer.Get(), true);
    localtest::SetInt(*cursor, 0, 1);

    // Field numbers start at 0, so 1 is the memo. The record has not been posted yet, so the
    // stream works for the record still being built in the buffer.
    TACRStream* writer = cursor->InternalCreateBlobStream(false, 1, bomWrite);
    ASSERT_NE(writer, nullptr);
    writer->Write("hello", 5);
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { cursor->InternalCreateBlobStream(false, 1, bomReadWrite); }, &message), 10115);
    EXPECT_EQ(message, "BLOB field already opened. FieldNo = 1, FieldName = M - Native error: 10115");
    // Reading is allowed beside an open writer. The list then holds two streams, as the refused
    // second writer was not added.
    TACRStream* reader = cursor->InternalCreateBlobStream(false, 1, bomRead);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(cursor->BLOBStreams->size(), 2u);
    // With two fields the valid numbers are 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(NativeErrorOf([&] { cursor->InternalCreateBlobStream(false, 2, bomRead); }, &message), 10110);
    EXPECT_EQ(message, "Invalid field number - FieldNo = 2, FieldCount = 2 - Native error: 10110");
    EXPECT_EQ(NativeErrorOf([&] { cursor->InternalCloseBLOB(-1); }), 10118);

    // Closing the field's streams puts the writer's value into the record buffer.
    cursor->InternalCloseBLOB(1);
    // The reader goes together with the writer, so neither stream pointer is used after this.
    EXPECT_TRUE(cursor->BLOBStreams->empty());
    EXPECT_EQ(Text(*cursor, 1), "hello");

    // A writer dropped without closing leaves the buffer alone; a reader stays.
    TACRStream* dropped = cursor->InternalCreateBlobStream(false, 1, bomWrite);
    dropped->Write("bye", 3);
    cursor->InternalCreateBlobStream(false, 1, bomRead);
    cursor->ClearBLOBStreams(true);
    ASSERT_EQ(cursor->BLOBStreams->size(), 1u);
    EXPECT_EQ((*cursor->BLOBStreams)[0].OpenMode, bomRead);
    // "bye" never reached the buffer, since only InternalCloseBLOB carries a writer's value over.
    EXPECT_EQ(Text(*cursor, 1), "hello");

    cursor->InternalPost(true);
    ASSERT_EQ(cursor->PostResult, 0) << cursor->PostMessage;
    // Reading the posted record back shows that the value is in the table and not only in the
    // buffer.
    cursor->InternalFirst();
    ASSERT_EQ(cursor->GetRecordBuffer(grmNext), grrOK);
    EXPECT_EQ(Text(*cursor, 1), "hello");
}

TEST_F(LocalCursorTest, RecordNumbersAndAutoincValues) {
    TableShape shape;
    shape.Field("ID", aftAutoInc).Field("B", aftString, 8);
    auto cursor = NewCursor(memory, "OTHER");
    cursor->OpenTableByFieldDefs(shape.Fields, shape.Indexes, shape.Constraints);
    // Only field 1 is given a value; the autoincrement field numbers the records 1, 2 and 3.
    for (const char* name : {"one", "two", "three"}) ASSERT_EQ(InsertRecord(*cursor, {{1, name}}), 0);
    EXPECT_EQ(cursor->LastAutoincValue(0), 3);

    RecordBuffer buffer(*cursor);
    // Record numbers start at 1. SetRecNo moves the position, and the grmCurrent read then fills
    // the buffer.
    cursor->SetRecNo(2);
    ASSERT_EQ(cursor->GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(Text(*cursor, 0), "2");
    EXPECT_EQ(Text(*cursor, 1), "two");
    EXPECT_EQ(cursor->GetRecNo(), 2);

    // The value set is the last one used, not the next one, so the following insert gets 11.
    cursor->SetLastAutoincValue(10, 0);
    ASSERT_EQ(InsertRecord(*cursor, {{1, "four"}}), 0);
    EXPECT_EQ(cursor->LastAutoincValue(0), 11);
}

TEST_F(LocalCursorTest, ChangesToARecordAnotherCursorDeletedGiveMinus2AndMinus3WithTheirMessages) {
    auto cursor = OpenPeople();
    ASSERT_EQ(InsertPerson(*cursor, 1, "Anna"), 0);
    auto other = NewCursor(memory, "PEOPLE");
    TableShape none;
    other->OpenTableByFieldDefs(none.Fields, none.Indexes, none.Constraints);

    RecordBuffer buffer(*cursor);
    cursor->InternalFirst();
    ASSERT_EQ(cursor->GetRecordBuffer(grmNext), grrOK);
    // Copied while the record still exists, to serve as the old values of an edit begun before the
    // deletion.
    std::vector<std::uint8_t> old(buffer.Get(), buffer.Get() + cursor->RecordBufferSize);
    {
        // The other cursor has its own buffer and position, so its delete leaves the first
        // cursor's buffer holding "Anna" as if nothing had happened.
        RecordBuffer otherBuffer(*other);
        other->InternalFirst();
        ASSERT_EQ(other->GetRecordBuffer(grmNext), grrOK);
        other->InternalDelete();
        ASSERT_EQ(other->PostResult, 0) << other->PostMessage;
    }

    cursor->OldRecordBuffer = old.data();
    localtest::SetText(*cursor, 1, "Anne");
    cursor->InternalPost(false);
    EXPECT_EQ(cursor->PostResult, -2);
    // A result of 0 from rfind with start 0 means the message begins with this prefix. The length
    // check then makes sure that a cause follows it, without fixing its wording.
    EXPECT_EQ(cursor->PostMessage.rfind("Error updating record: ", 0), 0u) << cursor->PostMessage;
    EXPECT_GT(cursor->PostMessage.size(), std::string("Error updating record: ").size());
    cursor->OldRecordBuffer = nullptr;

    cursor->InternalDelete();
    EXPECT_EQ(cursor->PostResult, -3);
    EXPECT_NE(cursor->PostMessage, "");
    EXPECT_EQ(cursor->GetRecordCount(), 0);
}

TEST_F(LocalCursorTest, AnInMemoryTableSavedToAStreamLoadsBackUnderItsName) {
    {
        auto cursor = OpenPeople();
        ASSERT_EQ(InsertPerson(*cursor, 1, "Anna"), 0);
        ASSERT_EQ(InsertPerson(*cursor, 2, "Bert"), 0);
    }
    vcl::TMemoryStream stream;
    auto saver = NewCursor(memory, "PEOPLE");
    saver->SaveTableToStream(stream, acaNone, 0, 0, false);
    // Saving works on a cursor that is not open and leaves it that way.
    EXPECT_FALSE(saver->IsOpened);
    // The table is dropped so that what is read further down can only have come from the stream.
    saver->DeleteTable(true);

    // Writing leaves the stream at its end, so it is set back to the start before the load.
    stream.SetPosition(0);
    auto loader = NewCursor(memory, "ANY_NAME");
    loader->LoadTableFromStream(stream);
    // The table name is taken from the stream, and the cursor gives up the name it was made with.
    EXPECT_EQ(loader->TableName, "PEOPLE");
    EXPECT_FALSE(loader->KeepTable);
    TableShape none;
    loader->OpenTableByFieldDefs(none.Fields, none.Indexes, none.Constraints);
    EXPECT_EQ(loader->GetRecordCount(), 2);
    RecordBuffer buffer(*loader);
    loader->InternalFirst();
    ASSERT_EQ(loader->GetRecordBuffer(grmNext), grrOK);
    EXPECT_EQ(Text(*loader, 1), "Anna");

    // Loading over an existing table replaces it.
    loader->CloseTable();
    auto changer = OpenPeople();
    // A third record makes the table differ from the saved one; the count of 2 at the end shows
    // that loading replaced it and did not add to it.
    ASSERT_EQ(InsertPerson(*changer, 3, "Carl"), 0);
    changer->CloseTable();
    // The first load has read the stream, so it must be set back again.
    stream.SetPosition(0);
    loader->LoadTableFromStream(stream);
    loader->OpenTableByFieldDefs(none.Fields, none.Indexes, none.Constraints);
    EXPECT_EQ(loader->GetRecordCount(), 2);
}

TEST_F(LocalCursorTest, InDesignModeTheLastCursorTakesTheInMemoryTableAlong) {
    {
        auto first = OpenPeople();
        first->DesignMode = true;
        auto second = OpenPeople();
        second->DesignMode = true;
        ASSERT_EQ(InsertPerson(*first, 1, "Anna"), 0);
        first->CloseTable();
        // Still used by the second cursor.
        EXPECT_EQ(second->GetRecordCount(), 1);
    }
    // The table is gone, so this open creates an empty one. Its cursor is not in design mode, so
    // that new table stays for the block below.
    EXPECT_EQ(OpenPeople()->GetRecordCount(), 0);

    // At run time the table and its records stay.
    {
        auto cursor = OpenPeople();
        ASSERT_EQ(InsertPerson(*cursor, 1, "Anna"), 0);
    }
    // No cursor was open in between, yet the record is still there.
    EXPECT_EQ(OpenPeople()->GetRecordCount(), 1);
}

TEST_F(LocalCursorTest, TableLocksDoNothingForInMemoryTables) {
    auto cursor = OpenPeople();
    // The try calls answer false for locking and unlocking alike, as no lock is taken or given
    // back.
    EXPECT_FALSE(cursor->TryToLockTableS());
    EXPECT_FALSE(cursor->TryToLockTableIRW());
    EXPECT_FALSE(cursor->TryToLockTableRW());
    EXPECT_FALSE(cursor->TryToUnlockTableRW());
    // No expectation is needed for these calls: one that threw would fail the test.
    cursor->LockTableRW(10677);
    cursor->UnlockTableRW(10678);
    cursor->LockTableS(1);
    cursor->UnlockTableS(2);
    cursor->LockTableForRead();
    cursor->UnlockTableForRead();
}

TEST_F(LocalCursorTest, SavedPositionComesBackWithItsRecordBuffer) {
    auto cursor = OpenPeople();
    ASSERT_EQ(InsertPerson(*cursor, 1, "Anna"), 0);
    ASSERT_EQ(InsertPerson(*cursor, 2, "Bert"), 0);
    RecordBuffer buffer(*cursor);
    cursor->InternalFirst();
    ASSERT_EQ(cursor->GetRecordBuffer(grmNext), grrOK);
    // Copied by value, because the next read moves CurrentRecordId on.
    const TACRRecordID first = cursor->CurrentRecordId;
    cursor->SaveCurrentPosition();
    ASSERT_EQ(cursor->GetRecordBuffer(grmNext), grrOK);
    EXPECT_EQ(Text(*cursor, 1), "Bert");
    // Brings back the buffer's contents as well as the position, so "Anna" is there without
    // another read.
    cursor->RestoreSavedPosition();
    EXPECT_EQ(cursor->CurrentRecordId.PageNo, first.PageNo);
    EXPECT_EQ(Text(*cursor, 1), "Anna");
    // Restoring twice does nothing the second time.
    cursor->RestoreSavedPosition();
    // The first restore uses up the saved position; a second one leaves the cursor and its buffer
    // pointer alone.
    EXPECT_EQ(cursor->CurrentRecordBuffer, buffer.Get());

    // Saved without a current record buffer: restoring leaves the cursor without one.
    cursor->CurrentRecordBuffer = nullptr;
    cursor->SaveCurrentPosition();
    cursor->CurrentRecordBuffer = buffer.Get();
    // The missing buffer is part of the saved state, so the pointer set in between is replaced by
    // null again.
    cursor->RestoreSavedPosition();
    EXPECT_EQ(cursor->CurrentRecordBuffer, nullptr);
}

TEST_F(LocalCursorTest, AClosedCursorRefusesWorkOnItsTable) {
    auto cursor = NewCursor(memory, "PEOPLE");
    // Counting records does not create the missing table the way opening it would.
    EXPECT_EQ(NativeErrorOf([&] { cursor->GetRecordCount(); }), 10028);
    // A cursor that was never opened refuses even field 0, with the same number as a field out of
    // range.
    EXPECT_EQ(NativeErrorOf([&] { cursor->InternalCreateBlobStream(false, 0, bomRead); }), 10110);
    // Closing and clearing are allowed on a cursor that was never opened, so cleanup code need not
    // ask first.
    cursor->CloseTable();
    cursor->ClearBLOBStreams(false);
    // The answer depends on an open table, not on the session, which is bound to the in-memory
    // database here.
    EXPECT_FALSE(cursor->IsMemoryTable());
}

}  // namespace
