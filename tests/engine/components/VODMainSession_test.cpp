// Session components and the session list: the default session made at start-up, the
// engine's handles started and stopped with it, sessions found by name, session names (missing,
// duplicate, automatic), the re-entrant session lock, and the databases a session finds,
// makes, counts and frees for the datasets.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "Collation.h"
#include "DB.h"
#include "LocalEngineTestSupport.h"
#include "TestSupport.h"
#include "VODMainDatabase.h"
#include "VODMainSession.h"

using localtest::TempDir;
using testsupport::Raised;

namespace {

using localtest::DatabaseErrorOf;

// A form or data module: owns the components of a test and frees them with itself.
std::unique_ptr<vcl::TComponent> NewForm(const std::string& Name) {
    // The component has no owner, so the returned pointer alone keeps it alive. Sessions and
    // databases created with form.get() as owner are freed with it and need no delete in the test.
    auto form = std::make_unique<vcl::TComponent>(nullptr);
    form->SetName(Name);
    return form;
}

TEST(SessionListTest, DefaultSessionIsFirstAndFoundByEmptyOrAnyCaseName) {
    ASSERT_NE(Sessions, nullptr);
    ASSERT_GE(Sessions->GetCount(), 1);
    TACRSession* first = Sessions->GetSession(0);
    EXPECT_EQ(first, DefaultSession());
    EXPECT_TRUE(first->IsDefault());
    EXPECT_EQ(first->GetSessionName(), "Default");
    for (const char* name : {"", "Default", "default", "DEFAULT"})
        EXPECT_EQ(Sessions->GetSessionByName(name), first) << name;

    // The two lookups differ for an unknown name: GetSessionByName raises an error, FindSession
    // answers null.
    auto [code, message] = Raised([] { Sessions->GetSessionByName("Orvale_"); });
    EXPECT_EQ(code, 20002);
    EXPECT_EQ(message, "Invalid session name 'Orvale_' - Native error: 20002");
    EXPECT_EQ(Sessions->FindSession("Orvale_"), nullptr);
}

// Follows two sessions through the list: one owned by a form and found by OpenSession, one that
// OpenSession has to make itself.
TEST(SessionListTest, SessionNamesInListOrderAndOpenSessionMakesOrFinds) {
    auto form = NewForm("DataModule1");
    auto* session = new TACRSession(form.get());
    session->SetSessionName("Orvale_");
    vcl::TStringList names;
    // The old entry must be gone after the call. If GetSessionNames only appended, the count would
    // be one too high and "Default" would not be at index 0.
    names.Add("stale");
    Sessions->GetSessionNames(names);
    // Asserted, because the next checks index the first and the last name.
    ASSERT_EQ(names.Count(), Sessions->GetCount());
    EXPECT_EQ(names[0], "Default");
    EXPECT_EQ(names[names.Count() - 1], "Orvale_");

    // The name is matched without regard to case, so the existing session is opened and no second
    // one is made.
    EXPECT_EQ(Sessions->OpenSession("ORVALE_"), session);
    EXPECT_TRUE(session->GetActive());
    // Activating a session does not make it current; asking for its handle does.
    EXPECT_EQ(Sessions->GetCurrentSession(), DefaultSession());
    Sessions->SetCurrentSession(session);
    EXPECT_EQ(Sessions->GetCurrentSession(), session);
    const std::int32_t before = Sessions->GetCount();
    // No session has this name, so one is created, activated and added to the list. It has no
    // owner, which leaves deleting it to the caller.
    TACRSession* made = Sessions->OpenSession("Planner");
    EXPECT_EQ(Sessions->GetCount(), before + 1);
    EXPECT_TRUE(made->GetActive());
    EXPECT_EQ(made->Owner(), nullptr);
    // The session list is shared by the tests in the process, so the default session is made
    // current again before the two sessions of this test are freed.
    Sessions->SetCurrentSession(DefaultSession());
    EXPECT_EQ(Sessions->GetCurrentSession(), DefaultSession());
    delete made;
    EXPECT_EQ(Sessions->GetCount(), before);
    // Freeing the form frees the session it owns, and the session takes itself off the list.
    form.reset();
    EXPECT_EQ(Sessions->FindSession("Orvale_"), nullptr);
}

// Watches the handle that SessionComponentManager answers while the default session is closed,
// started again by a lock, and left as the only open one.
TEST(SessionEngineTest, EndingTheDefaultSessionStopsTheEngineOtherSessionsKeepTheirHandles) {
    auto form = NewForm("Form1");
    auto* other = new TACRSession(form.get());
    other->SetSessionName("Other");
    other->Open();
    // Activating any session activates the default session first.
    EXPECT_TRUE(DefaultSession()->GetActive());
    ASSERT_NE(SessionComponentManager(), nullptr);
    // Kept for comparing after the default session has closed: the other session must still hold
    // this same handle, not a new one.
    TACRSessionComponentManager* otherHandle = other->CurrentHandle();
    EXPECT_NE(otherHandle, DefaultSession()->CurrentHandle());

    DefaultSession()->Close();
    EXPECT_FALSE(DefaultSession()->GetActive());
    // With the default session closed the accessor raises an error instead of answering null, even
    // though another session is still active.
    auto [code, message] = Raised([] { SessionComponentManager(); });
    EXPECT_EQ(code, 20007);
    EXPECT_EQ(message, "Database Engine is not initialized - Native error: 20007");
    EXPECT_TRUE(other->GetActive());
    EXPECT_EQ(other->CurrentHandle(), otherHandle);

    // Locking the default session starts the engine again.
    DefaultSession()->LockSession();
    DefaultSession()->UnlockSession();
    EXPECT_TRUE(DefaultSession()->GetActive());
    EXPECT_EQ(SessionComponentManager(), DefaultSession()->CurrentHandle());
    // Ending another session hands the current handle back to the default session.
    other->Close();
    EXPECT_EQ(SessionComponentManager(), DefaultSession()->CurrentHandle());
}

TEST(SessionNameTest, MissingDuplicateAndActiveNamesAreRefusedWithTheirTexts) {
    auto form = NewForm("Form2");
    auto* session = new TACRSession(form.get());
    session->SetName("Sess");
    bool started = false;
    // Shows the order inside Open: the startup handler runs before the name is checked, so it has
    // been called although opening fails.
    session->OnStartup = [&](vcl::TObject*) { started = true; };
    EXPECT_EQ(DatabaseErrorOf([&] { session->Open(); }), "Sess: Session name missing");
    EXPECT_TRUE(started);
    EXPECT_FALSE(session->GetActive());

    session->SetSessionName("Flight");
    // This session has no owner and is deleted by hand below.
    auto* second = new TACRSession(nullptr);
    second->SetName("Second");
    // Names are compared without regard to case, against named sessions and against the default
    // one. A refused name leaves the old one, here still empty.
    EXPECT_EQ(DatabaseErrorOf([&] { second->SetSessionName("FLIGHT"); }), "Second: Duplicate session name 'FLIGHT'");
    EXPECT_EQ(DatabaseErrorOf([&] { second->SetSessionName("default"); }), "Second: Duplicate session name 'default'");
    EXPECT_EQ(second->GetSessionName(), "");
    delete second;

    // The name can be changed only while the session is closed. The refused change must not touch
    // the current name.
    session->Open();
    EXPECT_EQ(DatabaseErrorOf([&] { session->SetSessionName("Other"); }),
              "Sess: Cannot perform this operation on an active session");
    EXPECT_EQ(session->GetSessionName(), "Flight");
}

// Numbers count from 0 and the name shows the number plus one. Sess takes 0 and becomes "Sess_1",
// Work takes 1 and becomes "Work_2"; once Sess gives 0 back, Third takes it and becomes "Third_1".
// Each session sits on a form of its own, because an automatic name allows only one session per
// owner.
TEST(SessionNameTest, AutomaticNamesTakeTheLowestFreeNumber) {
    auto formA = NewForm("FormA");
    auto* first = new TACRSession(formA.get());
    first->SetName("Sess");
    first->SetAutoSessionName(true);
    EXPECT_EQ(first->GetSessionName(), "Sess_1");
    // An automatic name is reported as not stored, and setting one by hand is refused while the
    // mode is on.
    EXPECT_FALSE(first->SessionNameStored());
    EXPECT_EQ(DatabaseErrorOf([&] { first->SetSessionName("Manual"); }),
              "Sess: Cannot modify SessionName while AutoSessionName is enabled");

    auto formB = NewForm("FormB");
    auto* second = new TACRSession(formB.get());
    second->SetName("Work");
    second->SetAutoSessionName(true);
    EXPECT_EQ(second->GetSessionName(), "Work_2");
    // A new component name gives a new automatic name with the same number.
    second->SetName("Job");
    EXPECT_EQ(second->GetSessionName(), "Job_2");

    // Releasing number 0 lets the next session take it again.
    first->SetAutoSessionName(false);
    auto formC = NewForm("FormC");
    auto* third = new TACRSession(formC.get());
    third->SetName("Third");
    third->SetAutoSessionName(true);
    EXPECT_EQ(third->GetSessionName(), "Third_1");
    // The session whose number was taken keeps its name and may now change it.
    first->SetSessionName("Manual");
    EXPECT_EQ(first->GetSessionName(), "Manual");
}

// The rule is kept from both directions: the mode cannot be turned on when the owner already has
// two sessions, and a second session cannot be added once it is on.
TEST(SessionNameTest, AutomaticNamesAllowOneSessionPerOwner) {
    auto form = NewForm("Form3");
    auto* first = new TACRSession(form.get());
    first->SetName("One");
    auto* second = new TACRSession(form.get());
    second->SetName("Two");
    EXPECT_EQ(DatabaseErrorOf([&] { first->SetAutoSessionName(true); }),
              "One: Cannot enable AutoSessionName property with more than one session on a form or data-module");
    EXPECT_FALSE(first->GetAutoSessionName());

    // With one session left on the form, the same call is accepted.
    delete second;
    first->SetAutoSessionName(true);
    const std::int32_t count = Sessions->GetCount();
    // The error comes out of the constructor, so no pointer is ever returned. The checks after the
    // catch make sure the refused session is left neither in the session list nor among the form's
    // components.
    try {
        new TACRSession(form.get());
        // Reached only if the constructor returns.
        ADD_FAILURE() << "a second session was added";
    } catch (const vcl::EDatabaseError& e) {
        EXPECT_EQ(e.Message,
                  "Cannot add a session to the form or data-module while session 'One' has AutoSessionName enabled");
    }
    EXPECT_EQ(Sessions->GetCount(), count);
    EXPECT_EQ(form->ComponentCount(), 1);

    // An active session cannot take an automatic name.
    auto other = NewForm("Form4");
    auto* active = new TACRSession(other.get());
    active->SetSessionName("Active4");
    active->Open();
    // The session was given no component name, and the text comes without the "Sess: " kind of
    // prefix seen in the tests above.
    EXPECT_EQ(DatabaseErrorOf([&] { active->SetAutoSessionName(true); }),
              "Cannot perform this operation on an active session");
}

// The first thread goes through lock counts 1, 2, 1 and 0. The second thread must stay blocked
// until the count is back to 0, not merely until the first unlock.
TEST(SessionLockTest, LockSessionIsReentrantForItsThreadAndExcludesOthers) {
    auto form = NewForm("Form5");
    auto* session = new TACRSession(form.get());
    session->SetSessionName("Locked");
    session->LockSession();
    // The first level activates the session and makes it current.
    EXPECT_TRUE(session->GetActive());
    EXPECT_EQ(Sessions->GetCurrentSession(), session);
    session->LockSession();
    EXPECT_EQ(session->LockCount(), 2);

    // Written by the second thread while this one reads it, hence atomic.
    std::atomic<bool> entered{false};
    std::thread other([&] {
        session->LockSession();
        entered = true;
        session->UnlockSession();
    });
    // Gives the other thread time to reach the lock. If it starts late, entered is still false and
    // the check passes all the same, so a slow machine cannot make it fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered.load());
    session->UnlockSession();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered.load()) << "one level is still held";
    session->UnlockSession();
    // Joining first makes the next checks certain: by then the thread has taken the lock, set the
    // flag and released the lock again.
    other.join();
    EXPECT_TRUE(entered.load());
    EXPECT_EQ(session->LockCount(), 0);
    // The count belongs to the session, the lock to the session list. An owning thread of 0 means
    // that nobody holds it.
    EXPECT_EQ(Sessions->SessionLock().OwningThread(), 0);
}

// LockSession takes the lock and then activates the session, which fails here for want of a name.
// As the caller gets an exception and will not call UnlockSession, LockSession has to undo its own
// lock; otherwise other threads would wait forever.
TEST(SessionLockTest, AFailedActivationReleasesTheLock) {
    auto* session = new TACRSession(nullptr);
    session->SetName("Nameless");
    EXPECT_EQ(DatabaseErrorOf([&] { session->LockSession(); }), "Nameless: Session name missing");
    EXPECT_EQ(session->LockCount(), 0);
    EXPECT_EQ(Sessions->SessionLock().OwningThread(), 0);
    delete session;
}

class SessionDatabaseTest : public ::testing::Test {
protected:
    // Disk databases of these tests live in a temporary directory that belongs to the test's
    // fixture object.
    std::string PathOf(const std::string& Name) const { return dir.Path() + "/" + Name; }
    TempDir dir;
};

TEST_F(SessionDatabaseTest, AnUndeclaredMemoryDatabaseIsMadeTemporaryAndFreedByItsLastClose) {
    TACRSession* session = DefaultSession();
    const std::int32_t count = session->GetDatabaseCount();
    // The setting is taken over when the temporary database is made. It is put back right after
    // the open, and the database still reports false for GetKeepConnection below.
    session->KeepConnections = false;
    TACRDatabase* database = session->OpenDatabase("MEMORY");
    session->KeepConnections = true;
    ASSERT_NE(database, nullptr);
    EXPECT_TRUE(database->GetTemporary());
    EXPECT_TRUE(database->GetConnected());
    EXPECT_FALSE(database->GetKeepConnection());
    EXPECT_EQ(database->Owner(), session);
    EXPECT_EQ(database->GetDatabaseFileName(), "");
    // Opens and closes are counted: two opens give 2, the first close leaves 1 and the database
    // stays listed, the second gives 0 and frees it. After that the pointer is invalid, so the
    // last check looks the database up by name.
    EXPECT_EQ(session->GetDatabaseCount(), count + 1);
    // A second dataset on the same name counts one more open of the same database.
    EXPECT_EQ(session->OpenDatabase("memory"), database);
    EXPECT_EQ(database->GetOpenCount(), 2);
    session->CloseDatabase(database);
    EXPECT_EQ(session->GetDatabaseCount(), count + 1);
    session->CloseDatabase(database);  // the last close frees it
    EXPECT_EQ(session->GetDatabaseCount(), count);
    EXPECT_EQ(session->FindDatabase("MEMORY"), nullptr);
}

// The counterpart of the test above with the session's KeepConnections left on: the last close
// brings the open count to 0, but the database stays connected and listed until DropConnections.
TEST_F(SessionDatabaseTest, TemporaryDatabasesKeepTheSessionsConnectionUntilDropped) {
    TACRSession* session = DefaultSession();
    const std::int32_t count = session->GetDatabaseCount();
    TACRDatabase* database = session->OpenDatabase("TEMP");
    ASSERT_NE(database, nullptr);
    EXPECT_TRUE(database->GetKeepConnection());
    session->CloseDatabase(database);
    EXPECT_EQ(session->FindDatabase("TEMP"), database);
    EXPECT_TRUE(database->GetConnected());
    EXPECT_EQ(database->GetOpenCount(), 0);
    session->DropConnections();
    EXPECT_EQ(session->GetDatabaseCount(), count);
}

TEST_F(SessionDatabaseTest, AnUndeclaredDiskDatabaseGivesNoDatabaseAndLeavesNothing) {
    TACRSession* session = DefaultSession();
    const std::int32_t count = session->GetDatabaseCount();
    // A name that is neither declared nor served from memory answers null and raises no error, so
    // callers must check the result.
    EXPECT_EQ(session->OpenDatabase("NAVDATA"), nullptr);
    EXPECT_EQ(session->GetDatabaseCount(), count);
    // A declared component whose file is missing is not opened (and not created) either.
    TACRDatabase declared(nullptr);
    declared.SetDatabaseName("NAVDATA");
    declared.SetDatabaseFileName(PathOf("missing.dat"));
    EXPECT_EQ(session->OpenDatabase("NAVDATA"), nullptr);
    EXPECT_FALSE(declared.GetConnected());
    EXPECT_FALSE(std::filesystem::exists(PathOf("missing.dat")));
    // The one more is the declared component itself, which is listed although it was never opened.
    EXPECT_EQ(session->GetDatabaseCount(), count + 1);
}

TEST_F(SessionDatabaseTest, ADeclaredDatabaseIsCountedAndClosedPerKeepConnection) {
    auto form = NewForm("DataModule2");
    auto* navdata = new TACRDatabase(form.get());
    navdata->SetDatabaseName("NAVDATA");
    navdata->SetDatabaseFileName(PathOf("nav.dat"));
    navdata->CreateDatabase();
    // No session name was set on the database, and looking up the name it reports gives the
    // default session.
    TACRSession* session = Sessions->GetSessionByName(navdata->GetSessionName());
    EXPECT_EQ(session, DefaultSession());

    struct Case {
        bool Keep;
        bool ConnectedAfterLastClose;
    };
    // Each pass opens the database twice, through DoOpenDatabase and through OpenDatabase, and
    // both count: 2, then 1 with the connection still up, then 0, where KeepConnection decides
    // whether it stays connected.
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        navdata->SetKeepConnection(c.Keep);
        EXPECT_EQ(session->DoOpenDatabase("navdata", form.get()), navdata);
        EXPECT_EQ(session->OpenDatabase("NAVDATA"), navdata);
        EXPECT_EQ(navdata->GetOpenCount(), 2);
        session->CloseDatabase(navdata);
        EXPECT_TRUE(navdata->GetConnected());
        session->CloseDatabase(navdata);
        EXPECT_EQ(navdata->GetConnected(), c.ConnectedAfterLastClose) << "KeepConnection " << c.Keep;
        EXPECT_EQ(navdata->GetOpenCount(), 0);
        // Ends the connection that the first pass keeps, so the second pass starts from a closed
        // database.
        navdata->Close();
    }

    vcl::TStringList names;
    session->GetDatabaseNames(names);
    EXPECT_GE(names.IndexOf("NAVDATA"), 0);
    // The list comes back sorted: no name may compare greater than the one after it.
    for (int i = 1; i < names.Count(); ++i) EXPECT_LE(os::CompareText(names[i - 1], names[i], false), 0);
}

TEST_F(SessionDatabaseTest, DatabasesOfAnEndedSessionAreClosedOrFreed) {
    auto form = NewForm("Form6");
    auto* session = new TACRSession(form.get());
    session->SetSessionName("Ending");
    // Owned by the session, the database takes its session name from it without a call to
    // SetSessionName.
    auto* memory = new TACRDatabase(session);
    memory->SetDatabaseName("MEMORY");
    EXPECT_EQ(memory->GetSessionName(), "Ending");
    memory->Open();
    // No component declares "TEMP", so the session makes a temporary database; that makes two with
    // the declared one.
    TACRDatabase* temporary = session->OpenDatabase("TEMP");
    ASSERT_NE(temporary, nullptr);
    EXPECT_EQ(session->GetDatabaseCount(), 2);
    std::vector<TACRDatabaseEvent> events;
    // Set after both databases are open, so only the events of closing are recorded.
    session->OnDBNotify = [&](TACRDatabaseEvent Event, TACRDatabase*) { events.push_back(Event); };
    session->Close();
    EXPECT_FALSE(memory->GetConnected());
    // The temporary database has been freed and its pointer must not be used any more; the
    // declared one stays listed although it is closed.
    EXPECT_EQ(session->GetDatabaseCount(), 1);
    EXPECT_EQ(session->GetDatabase(0), memory);
    // The temporary database closed and left; the declared one closed.
    EXPECT_EQ(events, (std::vector<TACRDatabaseEvent>{dbClose, dbRemove, dbClose}));
}

TEST_F(SessionDatabaseTest, TableNamesOfANamedDatabase) {
    TACRDatabase memory(nullptr);
    memory.SetDatabaseName("MEMORY");
    vcl::TStringList names;
    names.Add("stale");
    DefaultSession()->GetTableNames("MEMORY", names);
    // The stale entry is gone and nothing is added. This also relies on the in-memory database
    // holding no tables at this point, so other tests must drop theirs.
    EXPECT_EQ(names.Count(), 0);
    // A name that gives no database leaves the list empty without an error.
    names.Add("stale");
    DefaultSession()->GetTableNames("NOWHERE", names);
    EXPECT_EQ(names.Count(), 0);
}

}  // namespace
