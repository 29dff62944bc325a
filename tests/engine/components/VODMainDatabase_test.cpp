// The database component: its closed state, opening through the default session with the open
// count and the connect events, the settings the open file hands back, the in-memory
// database, creating, deleting and renaming files, transactions, page counts, name checks in
// the session, shared handles, encryption that refuses an empty secret, and the error texts
// with the component's name in front.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DB.h"
#include "LocalEngineTestSupport.h"
#include "TestSupport.h"
#include "VODMainDatabase.h"
#include "VODMainSession.h"

using localtest::TempDir;
using testsupport::NativeErrorOf;
using testsupport::Raised;

namespace {

using localtest::DatabaseErrorOf;

// A dataset bound to a database that records its close and leaves the database then.
class FakeDataSet : public TACRDatabaseDataSet {
public:
    // Binding happens in the constructor, so data sets are bound in the order they are declared.
    // Database and Log are held by reference and must outlive the last close.
    FakeDataSet(TACRDatabase& Database, std::vector<int>& Log, int Id) : database_(Database), log_(Log), id_(Id) {
        database_.AddDataSet(this);
    }
    void CloseDataSet() override {
        // The id is written inside the close call, so the log shows the order in which the
        // database closes its data sets.
        log_.push_back(id_);
        // The data set unbinds itself in the middle of its own close, so the database's closing
        // loop has to cope with a list that shrinks under it.
        database_.RemoveDataSet(this);
    }

private:
    TACRDatabase& database_;
    std::vector<int>& log_;
    int id_;
};

class DatabaseTest : public ::testing::Test {
protected:
    std::string PathOf(const std::string& Name) const { return dir.Path() + "/" + Name; }

    // A named component "NavDb" on a form, over the file Name, created when Create.
    TACRDatabase* NewDatabase(const std::string& FileName, bool Create = true, const std::string& Name = "NAVDATA") {
        // The form owns the component, so tests do not delete it unless they need its name back or
        // want it gone early.
        auto* database = new TACRDatabase(form.get());
        // Database names must be unique within the session, so a test with a second database
        // passes its own Name.
        database->SetDatabaseName(Name);
        database->SetDatabaseFileName(PathOf(FileName));
        // Creating leaves the component closed. A test that wants a connection still has to call
        // Open.
        if (Create) database->CreateDatabase();
        return database;
    }

    // Declared before the form and therefore destroyed after it: members go in reverse order, so
    // the databases let go of their files while the directory still exists.
    TempDir dir;
    std::unique_ptr<vcl::TComponent> form = std::make_unique<vcl::TComponent>(nullptr);
};

TEST_F(DatabaseTest, AClosedDatabaseReportsItsDefaults) {
    TACRDatabase database(nullptr);
    EXPECT_FALSE(database.GetConnected());
    EXPECT_DOUBLE_EQ(database.GetFormatVersion(), 4.9);
    EXPECT_EQ(database.GetTotalPageCount(), 0);
    EXPECT_EQ(database.GetFreePageCount(), 0);
    EXPECT_EQ(database.GetUsedPageCount(), 0);
    // An open file gives used pages * 100 / total. With a total of 0 that would be 0/0, so the
    // closed state has to answer a plain 0.
    EXPECT_DOUBLE_EQ(database.GetDensity(), 0.0);
    EXPECT_TRUE(database.Exclusive);
    EXPECT_FALSE(database.ReadOnly);
    EXPECT_TRUE(database.GetKeepConnection());
    EXPECT_TRUE(database.LocalDatabase);
    EXPECT_EQ(database.GetSessionName(), "Default");
    EXPECT_EQ(database.GetSession(), DefaultSession());
    // rfind with position 0 can only match at the very start, so a result of 0 means the generated
    // name begins with the prefix, and anything else gives npos.
    EXPECT_EQ(database.GetDatabaseName().rfind("DeroduvadDB_", 0), 0u) << database.GetDatabaseName();
    TACRDatabase another(nullptr);
    // The rest of the generated name has to differ between components, because two databases in
    // one session may not normally share a name.
    EXPECT_NE(another.GetDatabaseName(), database.GetDatabaseName());
    // A database owned by a session registers there and takes its name.
    auto* session = new TACRSession(form.get());
    session->SetSessionName("Orvale_");
    auto* owned = new TACRDatabase(session);
    EXPECT_EQ(owned->GetSessionName(), "Orvale_");
    EXPECT_EQ(session->GetDatabaseCount(), 1);
}

TEST_F(DatabaseTest, OpenCountsOpensAndOneCloseClosesWithTheEventsOnce) {
    TACRDatabase* database = NewDatabase("nav.dat");
    std::vector<std::string> events;
    // The handlers write to a local vector, while the form keeps the database alive until after
    // the test body. The test therefore closes the database itself, before the vector goes away.
    database->BeforeConnect = [&](vcl::TObject*) { events.push_back("BeforeConnect"); };
    database->AfterConnect = [&](vcl::TObject*) { events.push_back("AfterConnect"); };
    database->BeforeDisconnect = [&](vcl::TObject*) { events.push_back("BeforeDisconnect"); };
    database->AfterDisconnect = [&](vcl::TObject*) { events.push_back("AfterDisconnect"); };
    database->Open();
    // Setting Connected on an open database counts like another Open, which makes the count 1 + 1
    // + 1 = 3 below.
    database->SetConnected(true);
    database->Open();
    EXPECT_TRUE(database->GetConnected());
    EXPECT_EQ(database->GetOpenCount(), 3);
    EXPECT_TRUE(database->GetExists());
    EXPECT_TRUE(DefaultSession()->GetActive());
    // Close does not count down from 3 to 2. One call drops the connection and sets the count to
    // 0.
    database->Close();
    EXPECT_FALSE(database->GetConnected());
    EXPECT_EQ(database->GetOpenCount(), 0);
    database->Close();  // nothing when closed
    // Three opens and two closes give four events, because only the first open and the first close
    // change the state.
    EXPECT_EQ(events, (std::vector<std::string>{"BeforeConnect", "AfterConnect", "BeforeDisconnect", "AfterDisconnect"}));
}

TEST_F(DatabaseTest, PageCountsOfAnOpenFile) {
    TACRDatabase* database = NewDatabase("pages.dat");
    database->Open();
    const std::int32_t total = database->GetTotalPageCount();
    const std::int32_t free = database->GetFreePageCount();
    EXPECT_GT(total, 0);
    EXPECT_GE(free, 0);
    EXPECT_LE(free, total);
    EXPECT_EQ(database->GetUsedPageCount(), total - free);
    // Density is the used share in percent. With 40 pages of which 10 are free, it is 30 * 100.0 /
    // 40 = 75.0; the 100.0 keeps the division out of integers.
    EXPECT_DOUBLE_EQ(database->GetDensity(), (total - free) * 100.0 / total);
    EXPECT_GT(database->GetFormatVersion(), 0.0);
    // The file on disk holds every page the engine counts.
    database->FlushFileBuffers();
    // The bound is half the counted size, which leaves slack: 100 pages of 4096 bytes need a file
    // of at least 204800 bytes. The casts make the product 64-bit before it can overflow 32 bits.
    EXPECT_GE(std::filesystem::file_size(PathOf("pages.dat")),
              static_cast<std::uintmax_t>(total) * static_cast<std::uintmax_t>(database->Options().GetPageSize()) / 2);
}

TEST_F(DatabaseTest, OpeningTakesTheFilesOwnSettings) {
    TACRDatabase* creator = NewDatabase("big.dat", false);
    // The page size has to be set before CreateDatabase, since that call fixes it in the file.
    creator->Options().SetPageSize(8192);
    creator->CreateDatabase();
    EXPECT_FALSE(creator->GetConnected());

    TACRDatabase* reader = NewDatabase("big.dat", false, "BIG");
    // A value different from the creator's 8192 is chosen on purpose. If both were equal, the test
    // could not tell whether Open replaced the option.
    reader->Options().SetPageSize(4096);
    reader->Open();
    EXPECT_EQ(reader->Options().GetPageSize(), 8192);
    reader->Close();
}

TEST_F(DatabaseTest, AMissingFileIsNotCreatedByOpen) {
    TACRDatabase* database = NewDatabase("absent.dat", false);
    std::string message;
    // NativeErrorOf returns the error number and puts the text into message, so the next check can
    // look for the file name in it.
    EXPECT_EQ(NativeErrorOf([&] { database->Open(); }, &message), 11351);
    EXPECT_NE(message.find("absent.dat"), std::string::npos) << message;
    EXPECT_FALSE(database->GetConnected());
    EXPECT_FALSE(std::filesystem::exists(PathOf("absent.dat")));
    // Unlike Open, these two questions answer false for a missing file and do not raise.
    EXPECT_FALSE(database->GetExists());
    EXPECT_FALSE(database->IsDeroduvadDatabaseFile());
}

TEST_F(DatabaseTest, ErrorTextsCarryTheComponentNameWhenItHasOne) {
    TACRDatabase* database = NewDatabase("errors.dat");
    // The prefix in the messages comes from this component name, not from the database name
    // NAVDATA.
    database->SetName("NavDb");
    struct Case {
        const char* What;
        std::function<void()> Body;
        std::string Message;
    };
    // These cases must run before the Open below, as they depend on the database being closed.
    const std::vector<Case> closedCases = {
        {"transaction while closed", [&] { database->StartTransaction(); }, "NavDb: Database is not opened"},
        {"commit while closed", [&] { database->Commit(true); }, "NavDb: Database is not opened"},
        {"flush while closed", [&] { database->FlushFileBuffers(); }, "NavDb: Database is not opened"},
    };
    for (const Case& c : closedCases) EXPECT_EQ(DatabaseErrorOf(c.Body), c.Message) << c.What;
    database->Open();
    // The session case passes the name the database already has and is still refused, so the check
    // for an open database comes before any comparison of values.
    const std::vector<Case> openCases = {
        {"create", [&] { database->CreateDatabase(); }, "NavDb: Cannot perform this operation on an open database"},
        {"delete", [&] { database->DeleteDatabase(); }, "NavDb: Cannot perform this operation on an open database"},
        {"rename", [&] { database->RenameDatabase(PathOf("x.dat")); },
         "NavDb: Cannot perform this operation on an open database"},
        {"name", [&] { database->SetDatabaseName("OTHER"); }, "NavDb: Cannot perform this operation on an open database"},
        {"session", [&] { database->SetSessionName("Default"); },
         "NavDb: Cannot perform this operation on an open database"},
    };
    for (const Case& c : openCases) EXPECT_EQ(DatabaseErrorOf(c.Body), c.Message) << c.What;
    // The refused delete above must have left the file in place.
    EXPECT_TRUE(std::filesystem::exists(PathOf("errors.dat")));
    database->Close();

    // A closed database accepts an empty name; the error only comes when Open needs one.
    database->SetDatabaseName("");
    EXPECT_EQ(DatabaseErrorOf([&] { database->Open(); }), "NavDb: Database name missing");
    database->SetDatabaseName("NAVDATA");
    // With LocalDatabase off, Open and GetExists both raise, with different texts, even though the
    // file is there. GetExists does not fall back to false here.
    database->LocalDatabase = false;
    EXPECT_EQ(DatabaseErrorOf([&] { database->Open(); }), "NavDb: Database open error");
    EXPECT_EQ(DatabaseErrorOf([&] { database->GetExists(); }), "NavDb: Cannot create database");
    database->LocalDatabase = true;

    // This error carries no "NavDb: " prefix although the component has a name, and it ends with
    // the native error number. Code and text are therefore checked separately.
    auto [code, message] = Raised([&] { database->SetSessionName("Nowhere"); });
    EXPECT_EQ(code, 20002);
    EXPECT_EQ(message, "Invalid session name 'Nowhere' - Native error: 20002");
    // The failed assignment leaves the previous session name in force.
    EXPECT_EQ(database->GetSessionName(), "Default");

    // Without a component name there is no prefix.
    TACRDatabase unnamed(nullptr);
    // The generated default name has to be cleared first, otherwise Open would not stop at the
    // missing name.
    unnamed.SetDatabaseName("");
    EXPECT_EQ(DatabaseErrorOf([&] { unnamed.Open(); }), "Database name missing");
    EXPECT_EQ(DatabaseErrorOf([&] { unnamed.Rollback(); }), "Database is not opened");
    // A null list is answered with an error number of its own.
    EXPECT_EQ(NativeErrorOf([&] { unnamed.GetTablesList(nullptr); }), 10877);
}

TEST_F(DatabaseTest, CreatingAFileOpenInThisProcessIsRefused) {
    TACRDatabase* open = NewDatabase("shared.dat");
    open->Open();
    TACRDatabase* second = NewDatabase("shared.dat", false, "SECOND");
    // The second component is itself closed, so the refusal comes from the file being open through
    // the first one.
    auto [code, message] = Raised([&] { second->CreateDatabase(); });
    EXPECT_EQ(code, 20092);
    EXPECT_EQ(message, "Cannot create database. Database is already open - Native error: 20092");
    EXPECT_TRUE(open->GetConnected());
}

TEST_F(DatabaseTest, TheMemoryDatabaseOpensWithoutAFile) {
    auto* memory = new TACRDatabase(form.get());
    // The name MEMORY selects the in-memory database. No file name is set, and it counts as
    // existing before it is opened.
    memory->SetDatabaseName("MEMORY");
    EXPECT_TRUE(memory->GetExists());
    memory->Open();
    EXPECT_TRUE(memory->GetConnected());
    vcl::TStringList tables;
    memory->GetTablesList(&tables);
    EXPECT_EQ(tables.Count(), 0);
    EXPECT_FALSE(memory->TableExists("Nowhere"));
    // The in-memory database refuses transactions with its own error and stays open.
    EXPECT_EQ(NativeErrorOf([&] { memory->StartTransaction(); }), 10831);
    memory->Close();
}

TEST_F(DatabaseTest, TableQuestionsOnAClosedDatabaseLeaveItClosed) {
    TACRDatabase* database = NewDatabase("tables.dat");
    EXPECT_FALSE(database->TableExists(""));
    vcl::TStringList tables;
    // The stale entry shows that GetTablesList clears the list before filling it, so old names
    // cannot survive an empty result.
    tables.Add("stale");
    database->GetTablesList(&tables);
    EXPECT_EQ(tables.Count(), 0);
    EXPECT_FALSE(database->GetConnected());
    EXPECT_FALSE(database->TableExists("Navaids"));
    EXPECT_FALSE(database->GetConnected());

    // Two tables made through the open connection are listed and found, case ignored.
    database->Open();
    for (const char* name : {"Navaids", "Airports"}) {
        localtest::TableShape shape;
        shape.Field("Ident", aftString, 8);
        // The cursor works on the database's handle, which exists only while the database is open.
        // It is closed in the same pass, before the database is.
        auto cursor = localtest::NewCursor(*database->GetHandle(), name);
        cursor->CreateTable(shape.Fields, shape.Indexes, shape.Constraints);
        cursor->CloseTable();
    }
    database->Close();
    tables.Add("stale");
    database->GetTablesList(&tables);
    // Sorting makes the comparison independent of the order in which the tables are returned; they
    // were created as Navaids, then Airports.
    tables.SetSorted(true);
    EXPECT_EQ(tables.CommaText(), "Airports,Navaids");
    EXPECT_FALSE(database->GetConnected());
    EXPECT_TRUE(database->TableExists("navaids"));
    EXPECT_FALSE(database->GetConnected());
    vcl::TStringList names;
    // With KeepConnection on, the session's release would leave the database connected, so the
    // flag has to be off before GetTableNames opens and releases it.
    database->SetKeepConnection(false);
    DefaultSession()->GetTableNames("NAVDATA", names);
    EXPECT_EQ(names.Count(), 2);
    EXPECT_FALSE(database->GetConnected()) << "without KeepConnection the session's close closes it";
    // A database that cannot be opened has no tables.
    TACRDatabase* missing = NewDatabase("none.dat", false, "NONE");
    // Open on a missing file raises 11351, but TableExists turns that failure into false.
    EXPECT_FALSE(missing->TableExists("Navaids"));
    EXPECT_FALSE(missing->GetConnected());
}

TEST_F(DatabaseTest, TransactionsRunThroughTheConnection) {
    TACRDatabase* database = NewDatabase("txn.dat");
    database->Open();
    EXPECT_FALSE(database->GetInTransaction());
    database->StartTransaction();
    EXPECT_TRUE(database->GetInTransaction());
    // Transactions do not nest. The refused second start leaves the first one running, so the
    // Commit after it succeeds.
    EXPECT_EQ(NativeErrorOf([&] { database->StartTransaction(); }), 10814);
    database->Commit(true);
    EXPECT_FALSE(database->GetInTransaction());
    // Commit without a transaction raises on an open database too, with a different error from the
    // one for a closed database.
    EXPECT_EQ(NativeErrorOf([&] { database->Commit(false); }), 10816);
    database->StartTransaction();
    database->Rollback();
    EXPECT_FALSE(database->GetInTransaction());
    // Closing with a transaction open rolls it back; the next open starts clean.
    database->StartTransaction();
    database->Close();
    database->Open();
    EXPECT_FALSE(database->GetInTransaction());
    // These two calls are only required to go through on an open database without a transaction;
    // no result is checked.
    database->RemoveAllLocks();
    database->ClearCache();
    database->Close();
}

TEST_F(DatabaseTest, DeleteAndRenameMoveOnlyTheirOwnFile) {
    TACRDatabase* database = NewDatabase("old.dat");
    // The rename moves the file and also updates the component's file name. It needs a closed
    // database, as an open one refuses it.
    database->RenameDatabase(PathOf("new.dat"));
    EXPECT_EQ(database->GetDatabaseFileName(), PathOf("new.dat"));
    EXPECT_FALSE(std::filesystem::exists(PathOf("old.dat")));
    EXPECT_TRUE(std::filesystem::exists(PathOf("new.dat")));
    // Opening once shows that the moved file is still a usable database, not merely present under
    // its new name.
    database->Open();
    database->Close();

    // Renaming onto another file changes nothing and reports nothing.
    { std::ofstream(PathOf("taken.dat")) << "pilot's notes"; }
    database->RenameDatabase(PathOf("taken.dat"));
    EXPECT_EQ(database->GetDatabaseFileName(), PathOf("new.dat"));
    EXPECT_EQ(std::filesystem::file_size(PathOf("taken.dat")), 13u);
    // An empty or unchanged name does nothing either.
    database->RenameDatabase("");
    database->RenameDatabase(PathOf("new.dat"));
    EXPECT_TRUE(std::filesystem::exists(PathOf("new.dat")));
    // The wide name takes precedence and clears the 8-bit one.
    const std::string wide = PathOf("wide.dat");
    // The wide string is built by copying each byte into one 16-bit unit, which is right only for
    // a plain ASCII path.
    database->RenameDatabase(PathOf("ignored.dat"), std::u16string(wide.begin(), wide.end()));
    EXPECT_TRUE(std::filesystem::exists(wide));
    EXPECT_FALSE(std::filesystem::exists(PathOf("ignored.dat")));
    // Only one of the two file names is in use at a time: setting the wide one empties the other.
    EXPECT_EQ(database->GetDatabaseFileName(), "");
    EXPECT_EQ(database->GetDatabaseFileNameUnicode(), std::u16string(wide.begin(), wide.end()));

    EXPECT_TRUE(database->DeleteDatabase());
    EXPECT_FALSE(std::filesystem::exists(wide));
    // Deleting a file that is already gone returns false and raises nothing; the same holds for an
    // empty file name below.
    EXPECT_FALSE(database->DeleteDatabase());
    database->SetDatabaseFileName("");
    EXPECT_FALSE(database->DeleteDatabase());
    // With no current file name there is nothing to move, so the target must not appear.
    database->RenameDatabase(PathOf("from-nothing.dat"));
    EXPECT_FALSE(std::filesystem::exists(PathOf("from-nothing.dat")));
    EXPECT_TRUE(std::filesystem::exists(PathOf("taken.dat")));
}

TEST_F(DatabaseTest, AFileNameChangeClosesTheDatabase) {
    TACRDatabase* database = NewDatabase("a.dat");
    database->Open();
    // Assigning the path already in use is not a change and keeps the connection. Only a different
    // path closes it, and that file need not exist.
    database->SetDatabaseFileName(PathOf("a.dat"));
    EXPECT_TRUE(database->GetConnected());
    database->SetDatabaseFileName(PathOf("b.dat"));
    EXPECT_FALSE(database->GetConnected());
}

TEST_F(DatabaseTest, NamesAreUniqueInTheSessionExceptForIdleTemporaryDatabases) {
    TACRDatabase* first = NewDatabase("one.dat");
    auto* second = new TACRDatabase(form.get());
    second->SetName("Second");
    // Names are compared without regard to case, so "navdata" collides with NAVDATA. The refusal
    // uses the same text as an operation on an open database, although neither one is open.
    EXPECT_EQ(DatabaseErrorOf([&] { second->SetDatabaseName("navdata"); }),
              "Second: Cannot perform this operation on an open database");
    EXPECT_NE(second->GetDatabaseName(), "navdata");

    // Both sharing handles may have one name; the second borrows the first's connection.
    first->HandleShared = true;
    second->HandleShared = true;
    second->SetDatabaseName("NAVDATA");
    first->Open();
    second->Open();
    EXPECT_EQ(second->GetHandle(), first->GetHandle());
    EXPECT_TRUE(second->HandleIsBorrowed());
    EXPECT_EQ(DefaultSession()->FindDatabaseHandle("navdata"), first->GetHandle());
    // Closing the borrower gives up only its use of the handle. The owner keeps the connection.
    second->Close();
    EXPECT_TRUE(first->GetConnected());
    second->Open();
    // Closing the owner of the handle closes the borrower too: it must not keep a freed handle.
    first->Close();
    EXPECT_FALSE(second->GetConnected());
    EXPECT_EQ(second->GetHandle(), nullptr);
    // Deleting the component early also takes it off the form's list, so the form does not free it
    // a second time.
    delete second;

    // An idle temporary database of the session gives way to a component of its name.
    TACRSession* session = DefaultSession();
    // No component has this name yet, so the session makes a temporary database for it.
    TACRDatabase* temporary = session->OpenDatabase("MEMORY");
    ASSERT_NE(temporary, nullptr);
    session->CloseDatabase(temporary);
    EXPECT_TRUE(temporary->GetConnected());  // kept by KeepConnections
    auto* memory = new TACRDatabase(form.get());
    memory->SetName("Memory");
    // The temporary database has no users left but is still connected, and that alone is enough to
    // block the name.
    EXPECT_EQ(DatabaseErrorOf([&] { memory->SetDatabaseName("MEMORY"); }),
              "Memory: Cannot perform this operation on an open database");
    temporary->Close();
    // The count is taken with the new component already registered, so taking over the name lowers
    // it by exactly one, the temporary database. That pointer is not used again afterwards.
    const std::int32_t count = session->GetDatabaseCount();
    memory->SetDatabaseName("MEMORY");
    EXPECT_EQ(session->GetDatabaseCount(), count - 1);
    EXPECT_EQ(session->FindDatabase("MEMORY"), memory);
}

TEST_F(DatabaseTest, SetHandleAdoptsOnlyAHandleOfTheSameSession) {
    TACRDatabase* owner = NewDatabase("handle.dat");
    owner->Open();
    auto* adopter = new TACRDatabase(form.get());
    adopter->SetName("Adopter");
    // Adopting a handle connects at once, without a file name or an Open. The adopter does not own
    // the handle, so its Close leaves the owner connected.
    adopter->SetHandle(owner->GetHandle());
    EXPECT_TRUE(adopter->GetConnected());
    adopter->Close();
    EXPECT_TRUE(owner->GetConnected());

    auto* session = new TACRSession(form.get());
    session->SetSessionName("Elsewhere");
    // Being owned by the session puts this database in "Elsewhere", while the handle belongs to
    // the default session.
    auto* stranger = new TACRDatabase(session);
    stranger->SetName("Stranger");
    EXPECT_EQ(DatabaseErrorOf([&] { stranger->SetHandle(owner->GetHandle()); }),
              "Stranger: Database handle owned by a different session");
    EXPECT_FALSE(stranger->GetConnected());
}

TEST_F(DatabaseTest, ClosingClosesTheBoundDataSetsLastFirst) {
    TACRDatabase* database = NewDatabase("sets.dat");
    database->Open();
    std::vector<int> log;
    // The data sets live on the stack and the database outlives them. The Close below empties its
    // list while they still exist.
    FakeDataSet first(*database, log, 1), second(*database, log, 2), third(*database, log, 3);
    EXPECT_EQ(database->GetDataSetCount(), 3);
    // The index counts from 0 in binding order, so 1 is the second data set.
    EXPECT_EQ(database->GetDataSet(1), &second);
    database->Close();
    EXPECT_EQ(log, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(database->GetDataSetCount(), 0);
}

TEST_F(DatabaseTest, KeepConnectionFalseClosesAnIdleDatabase) {
    TACRDatabase* database = NewDatabase("keep.dat");
    TACRSession* session = database->GetSession();
    // The session finds the existing component by its database name and opens that one, so no
    // temporary database is made.
    ASSERT_EQ(session->OpenDatabase("NAVDATA"), database);
    session->CloseDatabase(database);
    EXPECT_TRUE(database->GetConnected());
    // Switching the flag off acts at once when nobody uses the database; it does not wait for the
    // next release.
    database->SetKeepConnection(false);
    EXPECT_FALSE(database->GetConnected());
}

TEST_F(DatabaseTest, FormLoadingStoresConnectedAndAnOwnerBeingCreatedSwallowsOpenErrors) {
    TACRDatabase* database = NewDatabase("loaded.dat");
    database->SetLoading(true);
    database->SetConnected(true);
    EXPECT_FALSE(database->GetConnected()) << "only stored while the form is read";
    // Loaded applies the stored value with a real open, which counts as one.
    database->Loaded();
    EXPECT_TRUE(database->GetConnected());
    EXPECT_EQ(database->GetOpenCount(), 1);
    database->Close();

    // A form still being created: a failed open leaves the database closed without an error.
    TACRDatabase* missing = NewDatabase("gone.dat", false, "GONE");
    bool connected = false;
    missing->AfterConnect = [&](vcl::TObject*) { connected = true; };
    // This time the owner is loading, not the database. That makes Open swallow its error instead
    // of postponing the open.
    form->SetLoading(true);
    EXPECT_NO_THROW(missing->Open());
    EXPECT_FALSE(missing->GetConnected());
    EXPECT_FALSE(connected);
    EXPECT_EQ(missing->GetOpenCount(), 0);
    // GetTablesList tries to open the closed database, the failure is swallowed, and the call then
    // stops at the missing connection. The text has no prefix because this component has no name.
    EXPECT_EQ(DatabaseErrorOf([&] {
                  vcl::TStringList tables;
                  missing->GetTablesList(&tables);
              }),
              "Database is not opened");
    // Once the owner has finished loading, the same Open raises its error again.
    form->SetLoading(false);
    EXPECT_EQ(NativeErrorOf([&] { missing->Open(); }), 11351);
}

TEST_F(DatabaseTest, BeforeEventsStartWithAbortFalseAndCallTheirHandler) {
    TACRDatabase database(nullptr);
    // Starting from true shows that the call resets the flag itself, even with no handler to do
    // it.
    bool abort = true;
    database.DoBeforeInsertRecord(nullptr, "Navaids", {}, abort);
    EXPECT_FALSE(abort) << "no handler bound";
    std::vector<std::string> seen;
    database.BeforeDeleteRecord = [&](TACRDataSet*, const std::string& Table, const TACRArrayOfTACRVariant&,
                                      bool& Abort) {
        seen.push_back("delete " + Table);
        Abort = Table == "Settings";
    };
    database.AfterUpdateRecord = [&](TACRDataSet*, const std::string& Table, const TACRArrayOfTACRVariant&,
                                     const TACRArrayOfTACRVariant&) { seen.push_back("updated " + Table); };
    for (const auto& [table, refused] : {std::pair<const char*, bool>{"Settings", true}, {"Navaids", false}}) {
        // The flag is preset to the opposite of the expected result. For Navaids it starts true
        // and must come back false, so a value left untouched would fail.
        abort = !refused;
        database.DoBeforeDeleteRecord(nullptr, table, {}, abort);
        EXPECT_EQ(abort, refused) << table;
    }
    database.DoAfterUpdateRecord(nullptr, "Aircrafts", {}, {});
    // The check on seen below proves this call silent, since its list has no entry for an insert.
    database.DoAfterInsertRecord(nullptr, "Aircrafts", {});  // none bound: nothing happens
    EXPECT_EQ(seen, (std::vector<std::string>{"delete Settings", "delete Navaids", "updated Aircrafts"}));
}

// Encryption: a database is never created or opened with an empty secret, and the password
// never shows in a message.
class EncryptedDatabaseTest : public DatabaseTest {
protected:
    static constexpr char kPassword[] = "Kestrel-7-Foxtrot";

    TACRDatabase* Encrypted(const std::string& FileName, const std::string& Password, const std::string& Name) {
        TACRDatabase* database = NewDatabase(FileName, false, Name);
        database->CryptoParams().CryptoAlgorithm = craRijndael_256;
        database->CryptoParams().CryptoMode = acmCTS;
        // The key size, 32 bytes or 256 bits, must be set before the password, because changing it
        // wipes the password.
        database->CryptoParams().SetKeySize(32);
        database->CryptoParams().SetPassword(Password);
        return database;
    }
};

TEST_F(EncryptedDatabaseTest, AnEmptySecretIsRefusedOnCreateAndOpen) {
    TACRDatabase* keyless = Encrypted("keyless.dat", "", "KEYLESS");
    auto [code, message] = Raised([&] { keyless->CreateDatabase(); });
    EXPECT_EQ(code, 20091);
    EXPECT_EQ(message, "Error - an encrypted database needs a password or a key - Native error: 20091");
    // The refusal comes before anything is written, so no file is left behind.
    EXPECT_FALSE(std::filesystem::exists(PathOf("keyless.dat")));

    TACRDatabase* creator = Encrypted("secret.dat", kPassword, "SECRET");
    creator->CreateDatabase();
    ASSERT_TRUE(std::filesystem::exists(PathOf("secret.dat")));
    EXPECT_TRUE(creator->IsDatabaseEncrypted());
    EXPECT_TRUE(creator->IsDatabaseEncryptedByPassword());
    EXPECT_TRUE(creator->IsCryptoParamsValid());
    EXPECT_TRUE(creator->IsDeroduvadDatabaseFile());
    // Deleting the creator frees the name SECRET for the opener.
    delete creator;

    TACRDatabase* opener = Encrypted("secret.dat", "", "SECRET");
    EXPECT_EQ(NativeErrorOf([&] { opener->Open(); }), 20091);
    EXPECT_FALSE(opener->GetConnected());
    // The refused open leaves the component usable: setting the password is enough for the next
    // Open.
    opener->CryptoParams().SetPassword(kPassword);
    opener->Open();
    EXPECT_TRUE(opener->GetConnected());
    EXPECT_EQ(opener->CryptoParams().GetPassword(), kPassword);
    opener->Close();
}

TEST_F(EncryptedDatabaseTest, AWrongPasswordFailsWithoutShowingEitherPassword) {
    TACRDatabase* creator = Encrypted("wrong.dat", kPassword, "WRONG");
    creator->CreateDatabase();
    delete creator;
    const std::string guess = "Guess-Alpha-9";
    TACRDatabase* opener = Encrypted("wrong.dat", guess, "WRONG");
    // With the file present, a wrong password gives false here; only Open raises for it.
    EXPECT_FALSE(opener->IsCryptoParamsValid());
    std::string message;
    try {
        opener->Open();
        // Without this failure the searches below would pass on an empty message if Open raised
        // nothing.
        ADD_FAILURE() << "opened with a wrong password";
    } catch (const vcl::Exception& e) {
        message = e.Message;
    }
    EXPECT_FALSE(opener->GetConnected());
    EXPECT_EQ(message.find(kPassword), std::string::npos) << message;
    EXPECT_EQ(message.find(guess), std::string::npos) << message;
    // A key change wipes the password.
    opener->CryptoParams().SetKeySize(16);
    EXPECT_EQ(opener->CryptoParams().GetPassword(), "");
}

TEST_F(EncryptedDatabaseTest, QuestionsOnAMissingFileNameTheFile) {
    TACRDatabase* missing = Encrypted("nofile.dat", kPassword, "NOFILE");
    // Each question has its own error number, so the number tells which call failed although the
    // text is the same.
    const struct {
        std::function<bool()> Question;
        std::int32_t Code;
    } cases[] = {
        {[&] { return missing->IsDatabaseEncrypted(); }, 10735},
        {[&] { return missing->IsDatabaseEncryptedByPassword(); }, 10736},
        {[&] { return missing->IsCryptoParamsValid(); }, 10737},
    };
    for (const auto& c : cases) {
        // With the file missing, these questions raise and do not answer false, so the returned
        // value is ignored.
        auto [code, message] = Raised([&] { c.Question(); });
        EXPECT_EQ(code, c.Code);
        EXPECT_EQ(message, "Database file '" + PathOf("nofile.dat") + "' does not exists - Native error: " +
                               std::to_string(c.Code));
    }
}

}  // namespace
