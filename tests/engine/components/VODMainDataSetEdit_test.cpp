// Writing records through the engine dataset, over a real table on disk and in memory: the
// database component's record events with the old and new values, events that refuse a
// record, the storage engine's refusals (key violation, a required field) reaching
// OnPostError with its own text, a corrected record posting after a refusal, deleting in the
// edit state, InsertRecord and AppendRecord, the state checks with native codes, and the
// bulk changes of the SQL engine.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DsEditTestSupport.h"

using dsedittest::DatabaseErrorOf;
using dsedittest::NavTableTest;
using testsupport::NativeErrorOf;
using CodeList = std::vector<std::string>;

namespace {

// What a record event handed over: the sender, the table and the values of ID, Code, Type,
// Name (null values as "<null>").
struct EventCall {
    TACRDataSet* Sender = nullptr;
    std::string Table;
    std::vector<std::string> Values;
    // Filled by the update handlers alone. Insert and delete events carry a single set of values,
    // so their handlers pass an empty list here.
    std::vector<std::string> OldValues;
};

// Turns the values into strings of the test's own while the event is still running, so a later
// assertion doesn't depend on what the engine does with its variants afterwards. A null gets its
// own marker and so can't be mistaken for an empty string.
std::vector<std::string> Texts(const TACRArrayOfTACRVariant& Values) {
    std::vector<std::string> texts;
    for (const TACRVariant* value : Values) texts.push_back(value->GetIsNull() ? "<null>" : value->GetDataAsString());
    return texts;
}

// Needs a dataset that is already in the insert or edit state, because it writes through the
// fields. A null Name leaves that field untouched, which is how the required-field case gets a new
// record without a Name.
void SetRecord(vcl::TDataSet& DataSet, int Id, const char* Code, int Type, const char* Name) {
    DataSet.FieldByName("ID")->SetAsInteger(Id);
    DataSet.FieldByName("Code")->SetAsString(Code);
    DataSet.FieldByName("Type")->SetAsInteger(Type);
    if (Name != nullptr) DataSet.FieldByName("Name")->SetAsString(Name);
}

// ---- Insert, update and delete events ---------------------------------------------------------------

TEST_P(NavTableTest, PostingANewRecordFiresTheInsertEventsWithItsValues) {
    auto* nav = OpenNav();
    std::vector<EventCall> before, after;
    database->BeforeInsertRecord = [&](TACRDataSet* Sender, const std::string& Table,
                                       const TACRArrayOfTACRVariant& Values, bool& Abort) {
        // The snapshot is taken before the handler writes Type. That is why the before event
        // reports Type 1 as the test entered it, while the after event and the stored record
        // report 7.
        before.push_back({Sender, Table, Texts(Values), {}});
        EXPECT_FALSE(Abort);
        // A field written here is posted and reaches the after event.
        nav->FieldByName("Type")->SetAsInteger(7);
    };
    database->AfterInsertRecord = [&](TACRDataSet* Sender, const std::string& Table,
                                      const TACRArrayOfTACRVariant& Values) {
        after.push_back({Sender, Table, Texts(Values), {}});
    };
    nav->Append();
    SetRecord(*nav, 6, "FFF", 1, "Foxtrot");
    nav->Post();

    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].Sender, nav);
    EXPECT_EQ(before[0].Table, "NAV");
    EXPECT_EQ(before[0].Values, (std::vector<std::string>{"6", "FFF", "1", "Foxtrot"}));
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].Values, (std::vector<std::string>{"6", "FFF", "7", "Foxtrot"}));
    EXPECT_EQ(nav->State(), vcl::dsBrowse);
    EXPECT_EQ(Code(*nav), "FFF");
    EXPECT_EQ(nav->FieldByName("Type")->AsInteger(), 7);
    // StoredCodes lists the table in key order, so the new record with ID 6 is expected at the
    // end, behind the five that the fixture provides.
    EXPECT_EQ(StoredCodes(), (CodeList{"AAA", "BBB", "CCC", "DDD", "EEE", "FFF"}));
}

TEST_P(NavTableTest, UpdateEventsSeeTheOldAndTheNewValues) {
    auto* nav = OpenNav();
    std::vector<EventCall> before, after;
    // The event passes the old values first and the new ones second, while EventCall holds the new
    // values before the old. The two are therefore swapped when the entry is built, here and in
    // the after handler.
    database->BeforeUpdateRecord = [&](TACRDataSet* Sender, const std::string& Table,
                                       const TACRArrayOfTACRVariant& Old, const TACRArrayOfTACRVariant& New,
                                       bool&) { before.push_back({Sender, Table, Texts(New), Texts(Old)}); };
    database->AfterUpdateRecord = [&](TACRDataSet* Sender, const std::string& Table,
                                      const TACRArrayOfTACRVariant& Old, const TACRArrayOfTACRVariant& New) {
        after.push_back({Sender, Table, Texts(New), Texts(Old)});
    };
    // A failed Locate must stop the test at once, since the edit would otherwise change whichever
    // record happens to be current.
    ASSERT_TRUE(nav->Locate("Code", vcl::Variant("BBB"), {}));
    nav->Edit();
    nav->FieldByName("Name")->SetAsString("Bravissimo");
    nav->Post();

    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].OldValues, (std::vector<std::string>{"2", "BBB", "1", "Bravo"}));
    EXPECT_EQ(before[0].Values, (std::vector<std::string>{"2", "BBB", "1", "Bravissimo"}));
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].Sender, nav);
    EXPECT_EQ(after[0].OldValues, before[0].OldValues);
    EXPECT_EQ(after[0].Values, before[0].Values);
    // Lookup finds the record again by its Code, so this checks what a search returns after the
    // post and not just the current field value.
    EXPECT_EQ(nav->Lookup("Code", vcl::Variant("BBB"), "Name").AsString(), "Bravissimo");
}

TEST_P(NavTableTest, DeleteEventsSeeTheDeletedRecord) {
    auto* nav = OpenNav();
    std::vector<EventCall> before, after;
    database->BeforeDeleteRecord = [&](TACRDataSet* Sender, const std::string& Table,
                                       const TACRArrayOfTACRVariant& Values,
                                       bool&) { before.push_back({Sender, Table, Texts(Values), {}}); };
    database->AfterDeleteRecord = [&](TACRDataSet* Sender, const std::string& Table,
                                      const TACRArrayOfTACRVariant& Values) {
        after.push_back({Sender, Table, Texts(Values), {}});
    };
    ASSERT_TRUE(nav->Locate("Code", vcl::Variant("CCC"), {}));
    nav->Delete();

    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].Values, (std::vector<std::string>{"3", "CCC", "0", "Charlie"}));
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].Values, before[0].Values);
    // After the delete the dataset stands on the record that followed the deleted one in key
    // order: CCC goes, DDD becomes current.
    EXPECT_EQ(Code(*nav), "DDD");
    EXPECT_EQ(StoredCodes(), (CodeList{"AAA", "BBB", "DDD", "EEE"}));
}

TEST_P(NavTableTest, AnEventThatSetsAbortRefusesTheRecordWithTheDatasetsName) {
    auto* nav = OpenNav();
    int errors = 0;
    // One counter serves both error events. The handler leaves the action argument alone, and the
    // refusal still comes out of Post or Delete as an exception, which is how DatabaseErrorOf can
    // read its text.
    auto countError = [&](vcl::TDataSet*, vcl::EDatabaseError&, vcl::TDataAction&) { ++errors; };
    nav->OnPostError = countError;
    nav->OnDeleteError = countError;
    database->BeforeInsertRecord = [](TACRDataSet*, const std::string&, const TACRArrayOfTACRVariant&,
                                      bool& Abort) { Abort = true; };
    database->BeforeUpdateRecord = [](TACRDataSet*, const std::string&, const TACRArrayOfTACRVariant&,
                                      const TACRArrayOfTACRVariant&, bool& Abort) { Abort = true; };
    database->BeforeDeleteRecord = [](TACRDataSet*, const std::string&, const TACRArrayOfTACRVariant&,
                                      bool& Abort) { Abort = true; };

    nav->Insert();
    SetRecord(*nav, 6, "FFF", 1, "Foxtrot");
    EXPECT_EQ(DatabaseErrorOf([&] { nav->Post(); }), "NavTable: Insert record is blocked by database event");
    // A blocked Post keeps the dataset in the insert state with the refused record pending. The
    // test has to cancel it before it can move to the first record and begin the next case.
    EXPECT_EQ(nav->State(), vcl::dsInsert);
    nav->Cancel();

    nav->First();
    nav->Edit();
    nav->FieldByName("Name")->SetAsString("Changed");
    EXPECT_EQ(DatabaseErrorOf([&] { nav->Post(); }), "NavTable: Update record is blocked by database event");
    EXPECT_EQ(nav->State(), vcl::dsEdit);
    nav->Cancel();

    // The Cancel above left the dataset browsing on the first record, so this delete is aimed at
    // AAA. The Lookup at the end confirms that AAA is still there with its old Name.
    EXPECT_EQ(DatabaseErrorOf([&] { nav->Delete(); }), "NavTable: Delete record is blocked by database event");
    EXPECT_EQ(DatabaseErrorOf([&] { nav->AppendRecord({vcl::Variant(6), vcl::Variant("FFF"), vcl::Variant(1),
                                                       vcl::Variant("Foxtrot")}); }),
              "NavTable: Insert record is blocked by database event");
    // AppendRecord differs from a separate Insert and Post: when the record is refused it drops it
    // and returns to browsing, so no Cancel is needed here.
    EXPECT_EQ(nav->State(), vcl::dsBrowse);

    // The four are the blocked insert, the blocked update, the blocked delete and the blocked
    // AppendRecord, so AppendRecord reports through OnPostError as well.
    EXPECT_EQ(errors, 4);
    EXPECT_EQ(StoredCodes(), (CodeList{"AAA", "BBB", "CCC", "DDD", "EEE"}));
    EXPECT_EQ(nav->Lookup("Code", vcl::Variant("AAA"), "Name").AsString(), "Alpha");
}

// ---- The storage engine's refusals ------------------------------------------------------------------

// The message with which the table refuses a record posted through a bare cursor.
std::string RefusalOfTheTable(TACRLocalSession& Session, int Id, const char* Name) {
    auto cursor = localtest::NewCursor(Session, "NAV");
    TACRFieldDefs fields;
    TACRIndexDefs indexes;
    TACRConstraintDefs constraints;
    // The three definition lists are passed in empty, and the cursor is opened on the table NAV
    // that already exists.
    cursor->OpenTableByFieldDefs(fields, indexes, constraints);
    localtest::RecordBuffer buffer(*cursor);
    cursor->InternalInitRecord(buffer.Get(), true);
    // The cursor addresses fields by position: 0 is ID, 1 is Code and 3 is Name. Position 2, Type,
    // is left unset, and a null Name leaves position 3 unset too.
    localtest::SetInt(*cursor, 0, Id);
    localtest::SetText(*cursor, 1, "XXX");
    if (Name != nullptr) localtest::SetText(*cursor, 3, Name);
    cursor->InternalInsert();
    cursor->InternalPost(true);
    // Both kinds of refusal, the key violation and the unset required field, are expected with
    // this same result code. Only the message tells them apart.
    EXPECT_EQ(cursor->PostResult, -8);
    return cursor->PostMessage;
}

TEST_P(NavTableTest, ARefusedNewRecordStaysInTheInsertStateWithTheTablesMessage) {
    struct Case {
        const char* What;
        int Id;
        const char* Name;
    };
    // ID 3 already belongs to CCC, so the first record breaks the key. ID 8 is free, so the second
    // record can fail on nothing but its unset Name.
    const Case cases[] = {{"key violation", 3, "Duplicate"}, {"required field", 8, nullptr}};
    auto* nav = OpenNav();
    std::vector<std::string> received;
    nav->OnPostError = [&](vcl::TDataSet*, vcl::EDatabaseError& E, vcl::TDataAction&) {
        received.push_back(E.Message);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // The expected text is fetched while the dataset is still browsing, before its own insert
        // begins. An empty text would make the comparison below meaningless, hence the assertion
        // that follows.
        const std::string expected = RefusalOfTheTable(Session(), c.Id, c.Name);
        ASSERT_FALSE(expected.empty());
        received.clear();
        nav->Insert();
        SetRecord(*nav, c.Id, "XXX", 0, c.Name);
        EXPECT_EQ(DatabaseErrorOf([&] { nav->Post(); }), expected);
        EXPECT_EQ(received, (std::vector<std::string>{expected}));
        EXPECT_EQ(nav->State(), vcl::dsInsert);
        EXPECT_EQ(Code(*nav), "XXX");
        // The user's record is still there to be corrected.
        nav->FieldByName("ID")->SetAsInteger(10 + c.Id);
        // One correction has to cure either case: the new ID (13 for the first, 18 for the second)
        // clears the key violation, and the Name fills the required field.
        nav->FieldByName("Name")->SetAsString("Fixed");
        nav->Post();
        EXPECT_EQ(nav->State(), vcl::dsBrowse);
        EXPECT_EQ(nav->FieldByName("ID")->AsInteger(), 10 + c.Id);
    }
    // The five records of the fixture plus the two corrected ones. The refused attempts, through
    // the bare cursor and through the dataset, have added nothing.
    EXPECT_EQ(nav->RecordCount(), 7);
}

TEST_P(NavTableTest, ACorrectedEditPostsWithTheOldValuesItStartedFrom) {
    auto* nav = OpenNav();
    std::vector<EventCall> after;
    database->AfterUpdateRecord = [&](TACRDataSet* Sender, const std::string& Table,
                                      const TACRArrayOfTACRVariant& Old, const TACRArrayOfTACRVariant& New) {
        after.push_back({Sender, Table, Texts(New), Texts(Old)});
    };
    ASSERT_TRUE(nav->Locate("Code", vcl::Variant("BBB"), {}));
    nav->Edit();
    // ID 3 is taken by CCC, so the first post is refused. ID 9 is free, so the second goes
    // through.
    nav->FieldByName("ID")->SetAsInteger(3);
    EXPECT_FALSE(DatabaseErrorOf([&] { nav->Post(); }).empty());
    EXPECT_EQ(nav->State(), vcl::dsEdit);
    nav->FieldByName("ID")->SetAsInteger(9);
    nav->Post();
    ASSERT_EQ(after.size(), 1u);
    // The old values still show ID 2, the stored record at the start of the edit. A refused post
    // must not turn the rejected ID 3 into the old value, or the update would start from a record
    // that was never stored.
    EXPECT_EQ(after[0].OldValues, (std::vector<std::string>{"2", "BBB", "1", "Bravo"}));
    EXPECT_EQ(after[0].Values, (std::vector<std::string>{"9", "BBB", "1", "Bravo"}));
    // BBB moves from second place to last because the list follows the key, which has changed from
    // 2 to 9.
    EXPECT_EQ(StoredCodes(), (CodeList{"AAA", "CCC", "DDD", "EEE", "BBB"}));
}

// ---- The cursor's other refusals --------------------------------------------------------------------

// A local cursor whose edit, post and delete answer as scripted (a result code and message, or
// an exception) instead of reaching the table: the answers a temporary table or another
// process gives, which a single-process test cannot bring about otherwise.
class ScriptedCursor : public TACRLocalCursor {
public:
    // Zero means that the call goes through to the real cursor. Any other value is stored as
    // PostResult, and the table isn't touched.
    std::int32_t EditResult = 0, DeleteResult = 0;
    // A non-empty Raise wins over the result codes, since each override tests it first. Message is
    // handed over by the scripted delete alone.
    std::string Message, Raise;
    // A scripted refusal sets just the result code and no message, so the text the dataset reports
    // for it has to come from the dataset itself.
    void InternalEdit() override {
        if (!Raise.empty()) throw vcl::Exception(Raise);
        if (EditResult != 0) PostResult = EditResult;
        else TACRLocalCursor::InternalEdit();
    }
    void InternalPost(bool IsInsert) override {
        if (!Raise.empty()) throw vcl::Exception(Raise);
        TACRLocalCursor::InternalPost(IsInsert);
    }
    // The order of the tests decides the answer: an exception first, then the real delete when no
    // code is scripted, and last the scripted code with its message.
    void InternalDelete() override {
        if (!Raise.empty()) throw vcl::Exception(Raise);
        if (DeleteResult == 0) return TACRLocalCursor::InternalDelete();
        PostResult = DeleteResult;
        PostMessage = Message;
    }
};

class ScriptedDataSet : public dstest::TCursorDataSet {
public:
    using dstest::TCursorDataSet::TCursorDataSet;
    // The cast relies on CreateHandle below, which makes the cursor of this class. It must be
    // called while the dataset is open and holds that cursor.
    ScriptedCursor* Scripted() { return static_cast<ScriptedCursor*>(GetCursor()); }

protected:
    // Builds the cursor in place of the inherited one. Session, table name and the in-memory flag
    // are set before the table is opened, and the index is chosen once it is open. The unique_ptr
    // frees the cursor if the opening throws; on success release() hands it to the caller.
    TACRCursor* CreateHandle() override {
        auto cursor = std::make_unique<ScriptedCursor>();
        TACRLocalSession* session = GetDBHandle();
        cursor->Session = session;
        cursor->TableName = TableName;
        // The flag follows from the name of the session's database, so the same class works for
        // both runs of the suite.
        cursor->InMemory = session->DatabaseName == "MEMORY";
        TACRFieldDefs fields;
        TACRIndexDefs indexes;
        TACRConstraintDefs constraints;
        cursor->OpenTableByFieldDefs(fields, indexes, constraints);
        cursor->SetIndexName(IndexName);
        return cursor.release();
    }
};

TEST_P(NavTableTest, TheCursorsRefusalsAndExceptionsBecomeDatabaseErrors) {
    enum Operation { opEdit, opInsertPost, opEditPost, opDelete };
    struct Case {
        Operation Op;
        std::int32_t EditResult, DeleteResult;
        const char* Message;
        const char* Raise;
        const char* Expected;
    };
    // Most delete codes have a fixed text. Code -3 is the one that takes in the cursor's message:
    // "page lost" becomes "Error deleting record: page lost". Exceptions are wrapped the same way,
    // with a prefix that names the operation.
    const Case cases[] = {
        {opEdit, -9, 0, "", "", "Cannot update record in temporary mode"},
        {opEdit, 0, 0, "", "record locked", "Error editing record: record locked"},
        {opInsertPost, 0, 0, "", "disk full", "Error inserting record: disk full"},
        {opEditPost, 0, 0, "", "disk full", "Error updating record: disk full"},
        {opDelete, 0, -10, "", "", "Cannot delete record in temporary mode"},
        {opDelete, 0, -3, "page lost", "", "Error deleting record: page lost"},
        {opDelete, 0, -5, "", "", "Error deleting record - record was modified by other process"},
        {opDelete, 0, -7, "", "", "Error deleting record - record was deleted by other process"},
        {opDelete, 0, 0, "", "io failure", "Error deleting record: io failure"},
    };
    datasets.push_back(std::make_unique<ScriptedDataSet>(nullptr));
    // The fixture's list owns the dataset and this pointer merely borrows it. The dataset is set
    // up by hand because it has to be the scripted class.
    auto* nav = static_cast<ScriptedDataSet*>(datasets.back().get());
    nav->SetDatabaseName(database->GetDatabaseName());
    nav->TableName = "NAV";
    nav->IndexName = "PK_NAV";
    nav->Open();
    std::vector<std::string> handled;
    auto handler = [&](vcl::TDataSet*, vcl::EDatabaseError& E, vcl::TDataAction&) { handled.push_back(E.Message); };
    nav->OnEditError = handler;
    nav->OnPostError = handler;
    nav->OnDeleteError = handler;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Expected);
        handled.clear();
        ScriptedCursor& cursor = *nav->Scripted();
        cursor.EditResult = c.EditResult;
        cursor.DeleteResult = c.DeleteResult;
        cursor.Message = c.Message;
        // For the two post cases the exception is held back while the record is prepared.
        // InternalEdit throws on the same string, so Edit would otherwise fail before Post is
        // reached.
        cursor.Raise = c.Op == opEditPost || c.Op == opInsertPost ? "" : c.Raise;
        if (c.Op == opEditPost) nav->Edit();
        if (c.Op == opInsertPost) {
            nav->Insert();
            SetRecord(*nav, 6, "FFF", 1, "Foxtrot");
        }
        // Now the exception is armed for the one call under test.
        cursor.Raise = c.Raise;
        EXPECT_EQ(DatabaseErrorOf([&] {
                      if (c.Op == opEdit) nav->Edit();
                      else if (c.Op == opDelete) nav->Delete();
                      else nav->Post();
                  }),
                  c.Expected);
        // The matching error event must have run exactly once and with the same text that the
        // exception carries.
        EXPECT_EQ(handled, (std::vector<std::string>{c.Expected}));
        // Disarmed before the Cancel and the next case, so that a scripted exception can't strike
        // outside the call under test.
        cursor.Raise.clear();
        // A refused post keeps its state with the record pending. A refused edit never enters the
        // edit state, and a refused delete stays in browsing.
        EXPECT_EQ(nav->State(), c.Op == opInsertPost ? vcl::dsInsert : c.Op == opEditPost ? vcl::dsEdit : vcl::dsBrowse);
        nav->Cancel();
    }
    EXPECT_EQ(StoredCodes(), (CodeList{"AAA", "BBB", "CCC", "DDD", "EEE"}));
}

TEST_P(NavTableTest, ClosingInTheEditStateGivesTheRecordBack) {
    auto* nav = OpenNav();
    ASSERT_TRUE(nav->Locate("Code", vcl::Variant("BBB"), {}));
    nav->Edit();
    nav->FieldByName("Name")->SetAsString("Lost");
    nav->Close();
    nav->Open();
    ASSERT_TRUE(nav->Locate("Code", vcl::Variant("BBB"), {}));
    EXPECT_EQ(nav->FieldByName("Name")->AsString(), "Bravo");
    // Editing the same record again shows that the close ended the first edit completely. If the
    // record were still held by it, this edit or its post would fail.
    nav->Edit();
    nav->FieldByName("Name")->SetAsString("Kept");
    nav->Post();
    EXPECT_EQ(nav->Lookup("Code", vcl::Variant("BBB"), "Name").AsString(), "Kept");
}

// ---- Delete, InsertRecord, state checks ---------------------------------------------------------------

TEST_P(NavTableTest, DeletingInTheEditStateCancelsTheEditAndDeletesTheStoredRecord) {
    auto* nav = OpenNav();
    std::vector<std::string> deleted;
    database->BeforeDeleteRecord = [&](TACRDataSet*, const std::string&, const TACRArrayOfTACRVariant& Values,
                                       bool&) { deleted = Texts(Values); };
    ASSERT_TRUE(nav->Locate("Code", vcl::Variant("CCC"), {}));
    nav->Edit();
    nav->FieldByName("Name")->SetAsString("Changed");
    // The delete starts from the edit state with an unposted Name. The event is expected to see
    // "Charlie", the stored value, and not "Changed".
    nav->Delete();
    EXPECT_EQ(nav->State(), vcl::dsBrowse);
    EXPECT_EQ(deleted, (std::vector<std::string>{"3", "CCC", "0", "Charlie"}));
    EXPECT_EQ(StoredCodes(), (CodeList{"AAA", "BBB", "DDD", "EEE"}));

    // Nothing of the cancelled edit is left behind: the next record edits and posts.
    nav->Edit();
    nav->FieldByName("Name")->SetAsString("Delta 2");
    nav->Post();
    EXPECT_EQ(nav->Lookup("Code", vcl::Variant("DDD"), "Name").AsString(), "Delta 2");
}

TEST_P(NavTableTest, InsertRecordAndAppendRecordPostAtOnceWithTheInsertEvents) {
    auto* nav = OpenNav();
    std::vector<std::vector<std::string>> inserted;
    database->AfterInsertRecord = [&](TACRDataSet*, const std::string&, const TACRArrayOfTACRVariant& Values) {
        inserted.push_back(Texts(Values));
    };
    // The values are given by position, in the field order ID, Code, Type, Name.
    nav->AppendRecord({vcl::Variant(6), vcl::Variant("FFF"), vcl::Variant(1), vcl::Variant("Foxtrot")});
    EXPECT_EQ(Code(*nav), "FFF");
    // ID 0 sorts before every other key, so ZZZ comes first in the stored list at the end, even
    // though it was added last.
    nav->InsertRecord({vcl::Variant(0), vcl::Variant("ZZZ"), vcl::Variant(0), vcl::Variant("Zulu")});
    EXPECT_EQ(Code(*nav), "ZZZ");
    EXPECT_EQ(inserted, (std::vector<std::vector<std::string>>{{"6", "FFF", "1", "Foxtrot"},
                                                               {"0", "ZZZ", "0", "Zulu"}}));
    // A refused one leaves the dataset browsing and the table as it was.
    EXPECT_FALSE(DatabaseErrorOf([&] { nav->AppendRecord({vcl::Variant(6), vcl::Variant("DUP"), vcl::Variant(1),
                                                          vcl::Variant("Dup")}); })
                     .empty());
    // ID 6 was taken by FFF above, so the record DUP broke the key. As with a blocked
    // AppendRecord, no insert state is left over.
    EXPECT_EQ(nav->State(), vcl::dsBrowse);
    EXPECT_EQ(StoredCodes(), (CodeList{"ZZZ", "AAA", "BBB", "CCC", "DDD", "EEE", "FFF"}));
}

TEST_P(NavTableTest, AReadOnlyDatasetRefusesDeleteAndPostWithCodesPastTheErrorEvents) {
    auto* nav = NewDataSet();
    nav->SetReadOnly(true);
    nav->Open();
    bool handled = false;
    nav->OnDeleteError = [&](vcl::TDataSet*, vcl::EDatabaseError&, vcl::TDataAction&) { handled = true; };
    std::string message;
    // The read-only check comes before the error events are involved: it raises its own numbered
    // error, and the handler's flag stays false. The same flag serves both halves of the test.
    EXPECT_EQ(NativeErrorOf([&] { nav->Delete(); }, &message), 10069);
    EXPECT_EQ(message, "Dataset is in read only mode - Native error: 10069");
    EXPECT_FALSE(handled);
    EXPECT_EQ(nav->RecordCount(), 5);

    // ReadOnly is written without a state check: an edit begun before it cannot post.
    nav->SetReadOnly(false);
    nav->OnPostError = [&](vcl::TDataSet*, vcl::EDatabaseError&, vcl::TDataAction&) { handled = true; };
    nav->Edit();
    nav->FieldByName("Name")->SetAsString("Changed");
    nav->SetReadOnly(true);
    EXPECT_EQ(NativeErrorOf([&] { nav->Post(); }), 10032);
    EXPECT_FALSE(handled);
    EXPECT_EQ(nav->State(), vcl::dsEdit);
    // Cancel still works in read-only mode and is the way out of an edit that can't be posted any
    // more.
    nav->Cancel();
    EXPECT_EQ(nav->FieldByName("Name")->AsString(), "Alpha");
}

TEST_P(NavTableTest, EditingWithoutACursorRaisesTheCodesOfTheChecks) {
    auto* nav = OpenNav();
    nav->Edit();
    // Taking the cursor away leaves the dataset's state alone, so it is still editing when Post
    // and Cancel are tried. Each of them has its own code for the absent cursor. The test holds
    // the cursor meanwhile and has to give it back.
    TACRCursor* cursor = nav->TakeCursor();
    EXPECT_EQ(NativeErrorOf([&] { nav->Post(); }), 10048);
    EXPECT_EQ(NativeErrorOf([&] { nav->Cancel(); }), 10066);
    nav->GiveCursor(cursor);
    // With the cursor back in place the same Cancel succeeds. The dataset is then browsing, the
    // state in which Edit and Delete are tried without a cursor.
    nav->Cancel();
    TACRCursor* again = nav->TakeCursor();
    EXPECT_EQ(NativeErrorOf([&] { nav->Edit(); }), 10065);
    EXPECT_EQ(NativeErrorOf([&] { nav->Delete(); }), 10070);
    nav->GiveCursor(again);
    EXPECT_EQ(nav->State(), vcl::dsBrowse);
}

// ---- Bulk changes --------------------------------------------------------------------------------------

TEST_P(NavTableTest, DeleteVisibleRecordsRemovesWhatTheConditionsShow) {
    auto* nav = OpenNav();
    nav->SetFilter("Type = 0");
    nav->SetFiltered(true);
    nav->DeleteVisibleRecords();
    // The filter still applies, so the count is 0 although two records remain in the table. They
    // come into view once the filter is switched off.
    EXPECT_EQ(nav->RecordCount(), 0);
    EXPECT_TRUE(nav->IsEmpty());
    nav->SetFiltered(false);
    EXPECT_EQ(Codes(*nav), (CodeList{"BBB", "DDD"}));
    EXPECT_EQ(StoredCodes(), (CodeList{"BBB", "DDD"}));
}

TEST_P(NavTableTest, UpdateVisibleRecordsChangesWhatTheConditionsShow) {
    auto* nav = OpenNav();
    nav->SetFilter("Type = 1");
    nav->SetFiltered(true);
    vcl::TStringList names;
    names.Add("Name");
    TACRVariant changed;
    changed.SetDataAsString("Changed");
    // Field names and values are two parallel lists, matched by position. The values go in as
    // pointers, so the variant has to live until the call returns.
    nav->UpdateVisibleRecords(names, {&changed});
    EXPECT_EQ(nav->FieldByName("Name")->AsString(), "Changed");
    nav->SetFiltered(false);
    std::vector<std::string> names2;
    nav->First();
    while (!nav->Eof()) {
        names2.push_back(nav->FieldByName("Name")->AsString());
        nav->Next();
    }
    // BBB and DDD are the records with Type 1. The other three keep their names, which shows that
    // the update kept to the filter.
    EXPECT_EQ(names2, (std::vector<std::string>{"Alpha", "Changed", "Charlie", "Changed", "Echo"}));
}

// Bool() runs every NavTableTest twice, once with each value of the parameter, and BackendName
// supplies the suffix that tells the two runs apart in the test names.
INSTANTIATE_TEST_SUITE_P(Backends, NavTableTest, ::testing::Bool(), dsedittest::BackendName);

}  // namespace
