// The local session and the database registry: start-up and shut-down, which database object
// a session binds to, connecting, creating, probing and transactions, and that every failure
// leaves the registry as it found it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LocalEngineTestSupport.h"
#include "TestSupport.h"
#include "VODDiskEngineDatabase.h"
#include "VODLocalEngine.h"
#include "VODMainSession.h"

using localtest::RegistryNames;
using localtest::TempDir;
using testsupport::NativeErrorOf;
using testsupport::Raised;

namespace {

// Tests how a local session finds, makes and releases the database object it works on, reading the
// process-wide registry as evidence. The helpers build sessions over files in the fixture's
// temporary folder; a test then connects, creates, probes or runs transactions and compares the
// registry with its idle state of two entries. Engine start-up is counted and shared by the tests
// of one process, so a test that shuts the engine down starts it again, and one that connects to a
// file disconnects before it ends. Otherwise the next test would begin with a different registry.
class LocalSessionTest : public ::testing::Test {
protected:
    // Names are joined as plain text without normalising, so the case given here reaches the
    // session unchanged and tests can vary it on purpose.
    std::string PathOf(const std::string& Name) const { return dir.Path() + "/" + Name; }

    // A session for the file Name inside the test folder.
    std::unique_ptr<TACRLocalSession> SessionFor(const std::string& FileName, const std::string& DatabaseName = "DB") {
        auto session = std::make_unique<TACRLocalSession>();
        // The default name DB is neither MEMORY nor TEMP, so such a session is matched to a
        // database object by its file name.
        session->DatabaseName = DatabaseName;
        session->Database.DatabaseFileName = FileName;
        return session;
    }

    // Makes a database file for a test to open. The fatal assertion ends only this helper, not the
    // test that called it.
    void CreateFile(const std::string& FileName) {
        auto creator = SessionFor(FileName);
        creator->CreateDatabase();
        ASSERT_FALSE(creator->GetConnected());
    }

    // gtest builds a new fixture object, and with it a new TempDir, for each test, which is why
    // several tests can reuse a name such as t.adb.
    TempDir dir;
};

// On entry the start-up count is one. The extra start-up raises it to two, the first shut-down
// brings it back to one, and the second reaches zero, which is when the registry empties.
TEST_F(LocalSessionTest, StartUpRegistersTheMemoryThenTheTemporaryDatabase) {
    EXPECT_EQ(RegistryNames(), (std::vector<std::string>{"MEMORY", "TEMP"}));
    ASSERT_NE(VODDatasets, nullptr);
    // This list is null although the engine runs, so a running engine does not guarantee that it
    // exists.
    EXPECT_EQ(VODDatasetsList, nullptr);

    // A repeated start-up only counts; the matching shut-down leaves the engine running.
    VODInitializeLocalEngine();
    VODFinalizeLocalEngine();
    EXPECT_EQ(RegistryNames(), (std::vector<std::string>{"MEMORY", "TEMP"}));

    // The last shut-down frees every object; a new start-up makes them again.
    VODFinalizeLocalEngine();
    EXPECT_TRUE(RegistryNames().empty());
    EXPECT_EQ(VODDatasets, nullptr);
    // The engine must run again before the test ends, because later tests expect the two fixed
    // databases from their first line.
    VODInitializeLocalEngine();
    EXPECT_EQ(RegistryNames(), (std::vector<std::string>{"MEMORY", "TEMP"}));
}

TEST_F(LocalSessionTest, ShutDownFreesDiskDatabasesStillInTheRegistry) {
    auto session = SessionFor(PathOf("left.adb"));
    // No file is made first, so registering an object does not need one. The pointer dangles after
    // the shut-down below and may be compared only before it.
    TACRDatabaseData* left = session->CreateDatabaseData();
    EXPECT_EQ(RegistryNames(), (std::vector<std::string>{"MEMORY", "TEMP", PathOf("left.adb")}));
    EXPECT_EQ(VODFindRegisteredDatabaseData(PathOf("LEFT.adb")), left);
    // Freed by the shut-down (the leak checker of the sanitizer build would see it otherwise).
    VODFinalizeLocalEngine();
    EXPECT_TRUE(RegistryNames().empty());
    VODInitializeLocalEngine();
    EXPECT_EQ(RegistryNames().size(), 2u);
}

// Each callback records how many databases are registered when it runs, so the texts prove the
// order too: "create 0" would mean the list was made before the databases, "free 0" that it
// outlived them.
TEST_F(LocalSessionTest, SessionListIsMadeAtStartUpAndFreedFirstAtShutDown) {
    std::vector<std::string> calls;
    // The session components' own list is freed here and made again at the end, so that
    // the tests after this one find the engine as it was.
    const auto sessionComponents =
        VODInstallSessionList([&] { calls.push_back("create " + std::to_string(RegistryNames().size())); },
                              [&] { calls.push_back("free " + std::to_string(RegistryNames().size())); });
    // The engine runs already: the list is made at once.
    EXPECT_EQ(calls, (std::vector<std::string>{"create 2"}));
    VODFinalizeLocalEngine();
    VODInitializeLocalEngine();
    // Freed while the databases still exist; made again after them.
    EXPECT_EQ(calls, (std::vector<std::string>{"create 2", "free 2", "create 2"}));
    // Installing a pair while the engine runs first calls the free callback of the pair it
    // replaces, hence the fourth entry. The lambdas capture the local vector by reference, so they
    // must not stay installed after this test.
    VODInstallSessionList(sessionComponents.first, sessionComponents.second);
    EXPECT_EQ(calls, (std::vector<std::string>{"create 2", "free 2", "create 2", "free 2"}));
    ASSERT_NE(Sessions, nullptr);
    EXPECT_NE(DefaultSession(), nullptr);
}

// Asks the session directly which of three candidates it would accept, so no connection is needed
// and a wrong match shows up by name.
TEST_F(LocalSessionTest, DatabaseNameChoosesTheObjectCaseSensitivelyAndFileNamesIgnoreCase) {
    TACRDatabaseData* memory = VODFindRegisteredDatabaseData("MEMORY");
    TACRDatabaseData* temporary = VODFindRegisteredDatabaseData("TEMP");
    ASSERT_NE(memory, nullptr);
    ASSERT_NE(temporary, nullptr);
    // The object is given nothing but a file name, so matching can be tested without a database
    // file at that path.
    TACRDiskDatabaseData disk;
    disk.DatabaseFileName = "/data/Nav.ADB";

    struct Case {
        const char* DatabaseName;
        const char* FileName;
        // Null means that none of the three candidates may match.
        TACRDatabaseData* Expected;
    };
    // An exact MEMORY or TEMP decides alone, even when the file name fits the disk object.
    // Lower-case "memory" is an ordinary name, so the file name decides: with "/data/NAV.adb" it
    // gives the disk object, with "MEMORY" nothing. File names must agree in full apart from case,
    // so a lost leading slash or a trailing space breaks the match.
    const Case cases[] = {
        {"MEMORY", "anything.adb", memory},  {"TEMP", "", temporary},
        {"MEMORY", "/data/nav.adb", memory}, {"memory", "MEMORY", nullptr},
        {"Temp", "TEMP", nullptr},           {"DB", "/data/nav.adb", &disk},
        {"DB", "/DATA/NAV.ADB", &disk},      {"DB", "data/nav.adb", nullptr},
        {"DB", "/data/nav.adb ", nullptr},   {"memory", "/data/NAV.adb", &disk},
    };
    for (const Case& c : cases) {
        TACRLocalSession session;
        session.DatabaseName = c.DatabaseName;
        session.Database.DatabaseFileName = c.FileName;
        // The cast gives the braced list one element type; without it the loop would not compile,
        // since the address of disk has the derived type.
        for (TACRDatabaseData* candidate : {memory, temporary, static_cast<TACRDatabaseData*>(&disk)})
            EXPECT_EQ(session.IsAppropriateDatabaseData(candidate), candidate == c.Expected)
                << c.DatabaseName << " / " << c.FileName << " against " << candidate->DatabaseFileName;
    }
}

TEST_F(LocalSessionTest, FileNamesDifferingOnlyInCaseShareOneDatabaseObject) {
    CreateFile(PathOf("T.ADB"));
    auto first = SessionFor(PathOf("T.ADB"));
    // Only T.ADB was created. Where file names are case-sensitive this spelling has no file of its
    // own, so connecting works only through the object the first session opened.
    auto second = SessionFor(PathOf("t.adb"));
    first->SetConnected(true);
    second->SetConnected(true);
    ASSERT_TRUE(first->GetConnected());
    EXPECT_EQ(first->DatabaseData, second->DatabaseData);
    // On a disk database the first two sessions get 1 and 2 in the order of connecting.
    EXPECT_EQ(first->SessionId, 1);
    EXPECT_EQ(second->SessionId, 2);
    EXPECT_EQ(RegistryNames().size(), 3u);
    // A name from outside finds the open object in any case, and nothing else.
    EXPECT_EQ(VODFindRegisteredDatabaseData(PathOf("t.ADB")), first->DatabaseData);
    EXPECT_EQ(VODFindRegisteredDatabaseData(PathOf("other.adb")), nullptr);

    first->SetConnected(false);
    EXPECT_EQ(RegistryNames().size(), 3u);  // still used by the second session
    // The last session to leave takes the disk object out of the registry.
    second->SetConnected(false);
    EXPECT_EQ(RegistryNames(), (std::vector<std::string>{"MEMORY", "TEMP"}));
}

TEST_F(LocalSessionTest, AFullAndARelativePathToOneFileAreTwoDatabaseObjects) {
    CreateFile(PathOf("p.adb"));
    // The working directory belongs to the whole process, so it is saved here and put back before
    // the test ends.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    auto full = SessionFor(PathOf("p.adb"));
    auto relative = SessionFor("p.adb");
    full->SetConnected(true);
    relative->SetConnected(true);
    // The registry goes by the spelling of the name and does not resolve paths. One file therefore
    // has two objects here, which with the two fixed databases makes four entries.
    EXPECT_NE(full->DatabaseData, relative->DatabaseData);
    EXPECT_EQ(RegistryNames().size(), 4u);
    relative->SetConnected(false);
    full->SetConnected(false);
    std::filesystem::current_path(previous);
    EXPECT_EQ(RegistryNames().size(), 2u);
}

TEST_F(LocalSessionTest, ConnectingToAMissingFileRaises11351AndLeavesTheRegistryAsItWas) {
    auto session = SessionFor(PathOf("missing.adb"));
    EXPECT_EQ(NativeErrorOf([&] { session->SetConnected(true); }), 11351);
    EXPECT_FALSE(session->GetConnected());
    // The binding is checked apart from the connected state, because a session could report itself
    // unconnected and still point to an object that is gone.
    EXPECT_EQ(session->DatabaseData, nullptr);
    EXPECT_EQ(RegistryNames(), (std::vector<std::string>{"MEMORY", "TEMP"}));
}

TEST_F(LocalSessionTest, ConnectingToAFileThatIsNoDatabaseFailsCleanly) {
    {
        // The inner scope closes the stream, so the 8192 bytes are written out before the session
        // opens the file.
        std::ofstream junk(PathOf("junk.adb"), std::ios::binary);
        junk << std::string(8192, 'x');
    }
    auto session = SessionFor(PathOf("junk.adb"));
    const std::int32_t code = NativeErrorOf([&] { session->SetConnected(true); });
    // No exact code is pinned, just that an error with a positive code is raised.
    EXPECT_GT(code, 0);
    EXPECT_FALSE(session->GetConnected());
    EXPECT_EQ(RegistryNames().size(), 2u);
}

TEST_F(LocalSessionTest, MemoryAndTemporaryDatabasesServeEverySession) {
    // With a fixed database name the file name is not used: no ignored.adb exists, yet connecting
    // succeeds.
    auto memory = SessionFor("ignored.adb", "MEMORY");
    auto temporary = SessionFor("", "TEMP");
    memory->SetConnected(true);
    temporary->SetConnected(true);
    EXPECT_EQ(memory->DatabaseData, VODFindRegisteredDatabaseData("MEMORY"));
    // The two fixed databases use the session ids 0 and -1, which lie outside the numbering from 1
    // seen on disk databases.
    EXPECT_EQ(memory->SessionId, 0);
    EXPECT_EQ(temporary->DatabaseData, VODFindRegisteredDatabaseData("TEMP"));
    EXPECT_EQ(temporary->SessionId, -1);
    memory->SetConnected(false);
    temporary->SetConnected(false);
    // The two objects live for the whole run.
    EXPECT_EQ(RegistryNames(), (std::vector<std::string>{"MEMORY", "TEMP"}));
    // Connecting twice, or disconnecting an unconnected session, changes nothing.
    memory->SetConnected(false);
    memory->SetConnected(true);
    memory->SetConnected(true);
    EXPECT_EQ(memory->DatabaseData, VODFindRegisteredDatabaseData("MEMORY"));
    memory->SetConnected(false);
}

TEST_F(LocalSessionTest, CreatingAnOpenDatabaseRaises20092AndLeavesTheConnectionAlone) {
    CreateFile(PathOf("c.adb"));
    auto open = SessionFor(PathOf("c.adb"));
    open->SetConnected(true);
    TACRDatabaseData* bound = open->DatabaseData;

    // The other spelling still meets the open object, so the refusal follows the registry's rule
    // of ignoring case.
    auto again = SessionFor(PathOf("C.ADB"));
    EXPECT_EQ(Raised([&] { again->CreateDatabase(); }),
              (std::pair<std::int32_t, std::string>{
                  20092, "Cannot create database. Database is already open - Native error: 20092"}));
    EXPECT_FALSE(again->GetConnected());
    EXPECT_EQ(open->DatabaseData, bound);
    // Asking for a table shows that the first connection still works, beyond its pointer being
    // unchanged.
    EXPECT_TRUE(open->TableExists("none") == false);

    // Both exist as soon as the engine runs, so creating them is refused although no session of
    // this test is connected to them.
    for (const char* fixed : {"MEMORY", "TEMP"}) {
        auto session = SessionFor(PathOf("x.adb"), fixed);
        EXPECT_EQ(NativeErrorOf([&] { session->CreateDatabase(); }), 20092) << fixed;
    }
    open->SetConnected(false);
    EXPECT_EQ(RegistryNames().size(), 2u);
}

TEST_F(LocalSessionTest, AFailedCreateLeavesNoObjectBehind) {
    // The parent folder is missing, so the file cannot be made and whatever was registered for the
    // attempt has to be taken out again.
    auto session = SessionFor(PathOf("no-such-folder/x.adb"));
    EXPECT_GT(NativeErrorOf([&] { session->CreateDatabase(); }), 0);
    EXPECT_FALSE(session->GetConnected());
    EXPECT_EQ(RegistryNames().size(), 2u);
}

TEST_F(LocalSessionTest, ProbesBindOnlyForTheirCallOrAnswerFromTheSharedObject) {
    CreateFile(PathOf("probe.adb"));
    // This session is never connected. Each probe has to find or make a database object by itself
    // and let go of it afterwards.
    auto probe = SessionFor(PathOf("probe.adb"));
    EXPECT_TRUE(probe->IsDeroduvadDatabaseFile());
    EXPECT_FALSE(probe->IsDatabaseEncrypted());
    EXPECT_FALSE(probe->IsDatabaseEncryptedByPassword());
    EXPECT_TRUE(probe->IsCryptoParamsValid());
    EXPECT_GT(probe->GetTotalPageCount(), 0);
    EXPECT_FALSE(probe->GetConnected());
    EXPECT_EQ(RegistryNames().size(), 2u);

    // With the file open elsewhere the shared object answers (a file of the upper-cased
    // name does not exist, so nothing else could) and stays in the registry.
    auto open = SessionFor(PathOf("probe.adb"));
    open->SetConnected(true);
    auto upper = SessionFor(PathOf("PROBE.ADB"));
    EXPECT_FALSE(upper->IsDatabaseEncrypted());
    EXPECT_EQ(upper->GetTotalPageCount(), open->GetTotalPageCount());
    EXPECT_FALSE(upper->GetConnected());
    EXPECT_EQ(RegistryNames().size(), 3u);
    open->SetConnected(false);
    // Once the last connection is closed there is no shared object left, so the same call has to
    // open PROBE.ADB itself and fails with the missing-file code.
    EXPECT_EQ(NativeErrorOf([&] { upper->GetTotalPageCount(); }), 11351);

    // A probe that raises frees the object it made.
    auto missing = SessionFor(PathOf("missing.adb"));
    EXPECT_GT(NativeErrorOf([&] { missing->GetFormatVersion(); }), 0);
    EXPECT_EQ(RegistryNames().size(), 2u);
}

TEST_F(LocalSessionTest, FileOperationsOfTheSessionAreHarmless) {
    CreateFile(PathOf("keep.adb"));
    auto session = SessionFor(PathOf("keep.adb"));
    EXPECT_TRUE(session->GetDatabaseExists());
    // Neither call touches the disk: keep.adb is still there after both and other.adb does not
    // appear. Code that needs the file deleted or moved cannot rely on them.
    session->DeleteDatabase();
    session->RenameDatabase(PathOf("other.adb"));
    EXPECT_TRUE(std::filesystem::exists(PathOf("keep.adb")));
    EXPECT_FALSE(std::filesystem::exists(PathOf("other.adb")));
    EXPECT_FALSE(SessionFor(PathOf("gone.adb"))->GetDatabaseExists());

    // Unbound: the bound-object operations refuse, the lock and cache operations do nothing.
    EXPECT_EQ(NativeErrorOf([&] { session->FlushFileBuffers(); }), 11235);
    session->RemoveAllLocks();
    session->ClearCache();
}

// The codes come in pairs, first for a session without a database, then for one in the wrong
// transaction state: 10813 and 10814 for starting, 10815 and 10816 for committing, 10817 and 10818
// for rolling back.
TEST_F(LocalSessionTest, TransactionStateErrors) {
    auto unbound = SessionFor(PathOf("t.adb"));
    EXPECT_EQ(NativeErrorOf([&] { unbound->StartTransaction(); }), 10813);
    EXPECT_EQ(NativeErrorOf([&] { unbound->Commit(false); }), 10815);
    EXPECT_EQ(NativeErrorOf([&] { unbound->Rollback(); }), 10817);

    for (const char* fixed : {"MEMORY", "TEMP"}) {
        auto session = SessionFor("", fixed);
        session->SetConnected(true);
        std::string message;
        // The kind of database is refused before any transaction begins, so the session is not
        // left inside one.
        EXPECT_EQ(NativeErrorOf([&] { session->StartTransaction(); }, &message), 10831) << fixed;
        EXPECT_EQ(message, "Cannot start transaction. Only disk databases are allowed for this - Native error: 10831");
        EXPECT_FALSE(session->GetInTransaction());
        session->SetConnected(false);
    }

    CreateFile(PathOf("t.adb"));
    auto session = SessionFor(PathOf("t.adb"));
    session->SetConnected(true);
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { session->Commit(true); }, &message), 10816);
    EXPECT_EQ(message, "Transaction is not started in database '" + PathOf("t.adb") + "' - Native error: 10816");
    EXPECT_EQ(NativeErrorOf([&] { session->Rollback(); }), 10818);

    session->StartTransaction();
    EXPECT_TRUE(session->GetInTransaction());
    // Transactions do not nest. The refused second start leaves the first one running, and the
    // commit below still ends it.
    EXPECT_EQ(NativeErrorOf([&] { session->StartTransaction(); }), 10814);
    session->Commit(true);
    EXPECT_FALSE(session->GetInTransaction());
    session->StartTransaction();
    session->Rollback();
    EXPECT_FALSE(session->GetInTransaction());

    // Disconnecting ends an open transaction.
    session->StartTransaction();
    session->SetConnected(false);
    // On a session that is no longer bound this answers false instead of raising.
    EXPECT_FALSE(session->GetInTransaction());
    EXPECT_EQ(RegistryNames().size(), 2u);
}

}  // namespace
