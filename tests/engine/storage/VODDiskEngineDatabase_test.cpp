// The disk database object: a new database's layout, connecting and disconnecting sessions
// with reused session numbers, a connect that fails leaving the file closed, tables listed,
// found and locked through the table list, probes with and without a key, and crypto
// parameters wiped rather than left behind.
#include "VODDiskEngineDatabase.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "TestSupport.h"

using testsupport::NativeErrorOf;

namespace {

// A session that only carries what the database object reads and writes.
class FakeSession : public TACRDatabaseSession {
public:
    // An empty Password leaves CryptoParams at its defaults, so the session presents no key. A
    // non-empty one selects Rijndael 128 in CBC mode, both when creating a file and when opening
    // it. The 500 for MaxSessionCount is the value SessionsOpenTheDatabaseAndTheLastOneClosesIt
    // expects to find again after connecting.
    explicit FakeSession(const std::string& FileName, const std::string& Password = "") {
        Database.DatabaseFileName = FileName;
        Database.LockParams = TACRLockParams{20, 1};
        Database.MaxSessionCount = 500;
        if (!Password.empty()) {
            CryptoParams.CryptoAlgorithm = craRijndael_128;
            CryptoParams.CryptoMode = acmCBC;
            CryptoParams.Password = Password;
        }
    }
    // These overrides give fixed answers and touch no file, so the tests have to ask the database
    // object itself for connection state, page counts or tables.
    bool GetConnected() override { return false; }
    void SetConnected(bool) override {}
    void FlushFileBuffers() override {}
    double GetFormatVersion() override { return 0; }
    std::int32_t GetTotalPageCount() override { return 0; }
    std::int32_t GetFreePageCount() override { return 0; }
    bool IsDatabaseEncrypted() override { return false; }
    bool IsDatabaseEncryptedByPassword() override { return false; }
    bool IsCryptoParamsValid() override { return false; }
    bool GetDatabaseExists() override { return false; }
    void GetTablesList(vcl::TStrings&) override {}
    bool TableExists(const std::string&) override { return false; }
    void MakeExeDatabase(const std::string&, const std::string&) override {}
    void RemoveDatabaseFromExe() override {}
    bool IsDeroduvadDatabaseFile() override { return false; }
    bool GetInTransaction() override { return false; }
    void StartTransaction() override {}
    void Commit(bool) override {}
    void Rollback() override {}
};

class DiskDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkstemp replaces the X characters in place, so the name has to be a writable array. It
        // also creates the file, which means CreateDatabase later meets an existing, empty file at
        // this path.
        char name[] = "/tmp/vod_database_XXXXXX";
        const int fd = ::mkstemp(name);
        ASSERT_GE(fd, 0);
        ::close(fd);
        path_ = name;
    }
    void TearDown() override { std::remove(path_.c_str()); }

    // The ASSERT inside only returns from this helper. The failure is recorded, but the calling
    // test carries on.
    void Create(const std::string& Password = "") {
        FakeSession creator(path_, Password);
        TACRDiskDatabaseData database;
        database.CreateDatabase(creator);
        ASSERT_FALSE(database.IsOpened());
    }

    // Whether another open may take the file exclusively, i.e. nobody holds it open.
    bool FileIsFree() {
        // The probe uses a page manager of its own, so its result reflects the state of the file
        // and not what a TACRDiskDatabaseData believes about itself.
        TACRDiskPageManager manager(TACRLockParams{});
        bool readOnly = false;
        try {
            // The fourth argument is true here to ask for exclusive use, where the directory test
            // passes false. No key is passed, yet the wrong-key test expects success on an
            // encrypted file, so a key mismatch is not reported at this level.
            manager.OpenDatabase(path_, u"", readOnly, true, true);
        } catch (const EACRException&) {
            return false;
        }
        // The probe has to give the file up again, because a test may connect another session to
        // it afterwards.
        manager.CloseDatabase();
        return true;
    }

    std::string path_;
};

}  // namespace

TEST_F(DiskDatabaseTest, NewDatabaseHasItsDirectoryOnPage3AndSixPages) {
    Create();
    // Six pages of 4096 bytes make 24576, and with the 298 bytes outside them the file is 24874
    // bytes long.
    EXPECT_EQ(std::filesystem::file_size(path_), 298u + 6u * 4096u);

    TACRDiskPageManager manager(TACRLockParams{});
    bool readOnly = true;
    manager.OpenDatabase(path_, u"", readOnly, false, true);
    TACRSystemDirectory directory(&manager);
    directory.LoadDirectory();
    const auto& file = directory.GetFile();
    // The size is asserted first because the next line reads 10 bytes through the raw data
    // pointer.
    ASSERT_EQ(file.GetDataSize(), 10);
    EXPECT_EQ(testsupport::ToHex(file.GetData(), 10), "02" "04000000" "01" "05000000");
    manager.CloseDatabase();
}

TEST_F(DiskDatabaseTest, SessionsOpenTheDatabaseAndTheLastOneClosesIt) {
    Create();
    TACRDiskDatabaseData database;
    FakeSession one(path_), two(path_), three(path_);
    database.ConnectSession(one);
    EXPECT_TRUE(database.IsOpened());
    EXPECT_EQ(one.SessionId, 1);
    EXPECT_EQ(one.Database.MaxSessionCount, 500);
    EXPECT_EQ(one.Database.PageSize, 4096);
    database.ConnectSession(two);
    EXPECT_EQ(two.SessionId, 2);
    // Two sessions are still connected, so Release raises 10499. The same call at the end of the
    // test, after the last disconnect, goes through.
    EXPECT_EQ(NativeErrorOf([&] { database.Release(); }), 10499);

    database.DisconnectSession(one);
    EXPECT_TRUE(database.IsOpened());
    database.ConnectSession(three);
    EXPECT_EQ(three.SessionId, 1) << "the smallest free number";
    database.DisconnectSession(two);
    database.DisconnectSession(three);
    EXPECT_FALSE(database.IsOpened());
    EXPECT_TRUE(FileIsFree());
    database.Release();
}

TEST_F(DiskDatabaseTest, SessionNumbersFillTheFirstGap) {
    Create();
    TACRDiskDatabaseData database;
    FakeSession first(path_);
    database.ConnectSession(first);
    FakeSession s2(path_), s4(path_);
    // These two numbers are set by hand and registered with AddSession, bypassing the numbering in
    // ConnectSession. With the first session at 1, the numbers in use are 1, 2 and 4.
    s2.SessionId = 2;
    s4.SessionId = 4;
    database.AddSession(&s2);
    database.AddSession(&s4);
    // Asking for a number does not reserve it: s3 still receives 3 when it connects. With 1 to 4
    // then taken, s5 gets 5.
    EXPECT_EQ(database.GetNewSessionID(), 3);
    FakeSession s3(path_), s5(path_);
    database.ConnectSession(s3);
    database.ConnectSession(s5);
    EXPECT_EQ(s3.SessionId, 3);
    EXPECT_EQ(s5.SessionId, 5);
    // Sessions added through AddSession leave through DisconnectSession like the others, and the
    // database closes only once all five are gone.
    for (FakeSession* s : {&first, &s2, &s3, &s4, &s5}) database.DisconnectSession(*s);
    EXPECT_FALSE(database.IsOpened());
}

TEST_F(DiskDatabaseTest, WrongKeyIsRefusedAndTheFileIsClosedAgain) {
    Create("Correct horse");
    TACRDiskDatabaseData database;
    FakeSession wrong(path_, "battery staple"), none(path_), right(path_, "Correct horse");
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { database.ConnectSession(wrong); }, &message), 10712);
    // The error text must reveal neither the password that was tried nor the one the file was
    // created with.
    EXPECT_EQ(message.find("battery"), std::string::npos);
    EXPECT_EQ(message.find("horse"), std::string::npos);
    EXPECT_FALSE(database.IsOpened());
    EXPECT_TRUE(FileIsFree());
    // A session without any password gets the same error code as one with a wrong password.
    EXPECT_EQ(NativeErrorOf([&] { database.ConnectSession(none); }), 10712);
    EXPECT_FALSE(database.IsOpened());

    database.ConnectSession(right);
    EXPECT_TRUE(database.IsOpened());
    EXPECT_EQ(right.CryptoParams.CryptoAlgorithm, craRijndael_128);
    database.DisconnectSession(right);
}

TEST_F(DiskDatabaseTest, ProbesOfAClosedDatabase) {
    Create();
    TACRDiskDatabaseData database;
    FakeSession plain(path_), anyKey(path_, "whatever");
    // No session is connected in this test, so each probe has to reach the file by itself; the
    // IsOpened check further down confirms that none of them leaves the database open.
    EXPECT_DOUBLE_EQ(database.GetFormatVersion(plain), VODDiskFileVersion);
    EXPECT_EQ(database.GetTotalPageCount(plain), 6);
    EXPECT_FALSE(database.IsDatabaseEncrypted(plain));
    EXPECT_FALSE(database.IsDatabaseEncryptedByPassword(plain));
    EXPECT_TRUE(database.IsCryptoParamsValid(anyKey)) << "no key is needed for an unencrypted file";
    EXPECT_EQ(database.GetFreePageCount(plain), 0);
    EXPECT_TRUE(database.IsDeroduvadDatabaseFile(plain));
    EXPECT_FALSE(database.IsOpened());

    FakeSession missing(path_ + ".missing");
    EXPECT_FALSE(database.IsDatabaseEncrypted(missing));
    EXPECT_FALSE(database.IsDatabaseEncryptedByPassword(missing));
    // A file that does not exist counts as having valid crypto parameters, so true from this probe
    // does not prove that there is a database.
    EXPECT_TRUE(database.IsCryptoParamsValid(missing));
    EXPECT_FALSE(database.IsDeroduvadDatabaseFile(missing));
    // The yes/no probes answer for a missing file, whereas asking for its format version raises.
    // Any error code is accepted here.
    EXPECT_NE(NativeErrorOf([&] { database.GetFormatVersion(missing); }), -1);
}

TEST_F(DiskDatabaseTest, ProbesOfAnEncryptedDatabase) {
    Create("Correct horse");
    TACRDiskDatabaseData database;
    FakeSession wrong(path_, "battery staple"), right(path_, "Correct horse");
    // The wrong password does not matter for these two questions; only IsCryptoParamsValid depends
    // on it.
    EXPECT_TRUE(database.IsDatabaseEncrypted(wrong));
    EXPECT_TRUE(database.IsDatabaseEncryptedByPassword(wrong));
    EXPECT_FALSE(database.IsCryptoParamsValid(wrong));
    right.CryptoParams.CryptoAlgorithm = craNone;  // the probe takes algorithm and mode from the file
    EXPECT_TRUE(database.IsCryptoParamsValid(right));
    // The algorithm was craNone before the probe, so this shows that the probe writes what it
    // found back into the caller's session.
    EXPECT_EQ(right.CryptoParams.CryptoAlgorithm, craRijndael_128);
    EXPECT_FALSE(database.IsOpened());
}

TEST_F(DiskDatabaseTest, TablesListedFoundLockedAndDropped) {
    Create();
    TACRDiskDatabaseData database;
    FakeSession one(path_), two(path_);
    one.Database.LockParams = TACRLockParams{100000, 100};  // a wait would take hours
    database.ConnectSession(one);
    database.ConnectSession(two);
    TACRTableListFile& list = *database.GetTableListFile();
    list.CreateTable(MakeTableListItem("Airports", list.GetNextTableID()));
    list.CreateTable(MakeTableListItem("Navaids", list.GetNextTableID()));
    // The page changes of both new tables are applied in one go before the lookups. The -2 matches
    // neither session's number, which are 1 and 2.
    database.GetDiskPageManager()->ApplyChanges(-2);

    vcl::TStringList names;
    database.GetTablesList(names);
    ASSERT_EQ(names.Count(), 2);
    EXPECT_EQ(names[0], "Airports");
    // The table was created as "Navaids", so the lookup has to ignore case.
    EXPECT_TRUE(database.TableExists("NAVAIDS"));
    EXPECT_FALSE(database.TableExists("Runways"));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(database.TryToLockTable("Runways", 1, ltX, nullptr));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "no wait for a missing table";
    EXPECT_TRUE(database.TryToLockTable("Airports", 1, ltS, nullptr));
    // A shared lock and an intent-shared lock are compatible, so both sessions can hold the table
    // at once.
    EXPECT_TRUE(database.TryToLockTable("Airports", 2, ltIS, nullptr));
    std::vector<TACRTableLockItemForSession> locks;
    database.GetTableLocksListForSession(1, locks);
    // Two locks exist on the table at this point, but the list for session 1 contains just its
    // own.
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].LockInfo.SCount, 1);
    // Both sessions give up their locks before the table is dropped and the database closed.
    // ClosingWithLocksLeftRaisesAfterClosing shows that a leftover lock makes closing raise.
    database.RemoveAllLocks(1);
    EXPECT_TRUE(database.UnlockTableAll("Airports", 2, nullptr));

    list.DeleteTable("Airports");
    database.GetDiskPageManager()->ApplyChanges(-2);
    EXPECT_FALSE(database.TableExists("Airports"));
    database.DisconnectSession(one);
    database.DisconnectSession(two);
}

TEST_F(DiskDatabaseTest, ClosingWithLocksLeftRaisesAfterClosing) {
    Create();
    TACRDiskDatabaseData database;
    FakeSession one(path_);
    database.ConnectSession(one);
    database.GetTableListFile()->CreateTable(MakeTableListItem("Airports", 1));
    database.GetDiskPageManager()->ApplyChanges(-2);
    ASSERT_TRUE(database.TryToLockTable("Airports", 1, ltS, nullptr));
    // DeleteSession takes the session off the list but leaves its table lock in place, which sets
    // up the state that CloseDatabase has to report.
    database.DeleteSession(&one);
    // The error must come after the file has been released, not instead of it: the checks below
    // expect the database closed and the file free despite the exception.
    EXPECT_EQ(NativeErrorOf([&] { database.CloseDatabase(); }), 10811);
    EXPECT_FALSE(database.IsOpened());
    EXPECT_TRUE(FileIsFree());
}

TEST_F(DiskDatabaseTest, ObjectIdsStayAboveReservedOnes) {
    TACRDiskDatabaseData database;
    EXPECT_EQ(database.GetNewObjectId(), 1);
    EXPECT_EQ(database.GetNewObjectId(), 2);
    database.ReserveObjectIds(40);
    // Reserving a lower number must not pull the counter back. After 40 and then 7, the next id is
    // 41.
    database.ReserveObjectIds(7);
    EXPECT_EQ(database.GetNewObjectId(), 41);
}

TEST_F(DiskDatabaseTest, DatabaseObjectLeavesTheListWhenFreed) {
    Create();
    // The object is allocated with new because FreeIfNoSessionsConnected destroys it once no
    // session is left. The pointer must not be dereferenced after that call returns true.
    auto* database = new TACRDiskDatabaseData;
    VODDBDataList().Add(database);
    FakeSession one(path_);
    database->ConnectSession(one);
    EXPECT_FALSE(database->FreeIfNoSessionsConnected());
    database->DisconnectSession(one);
    // Index 0 relies on the shared list being empty when the test starts. Each LockList needs its
    // UnlockList before the list is used again.
    EXPECT_EQ(VODDBDataList().LockList()->IndexOf(database), 0);
    VODDBDataList().UnlockList();
    EXPECT_TRUE(database->FreeIfNoSessionsConnected());
    EXPECT_EQ(VODDBDataList().LockList()->Count(), 0);
    VODDBDataList().UnlockList();
}

TEST(CryptoInfoWipe, PasswordBufferKeyAndVectorAreZeroed) {
    TACRCryptoInfo info;
    info.Password = "a rather long password that lives on the heap";
    info.Password = "short";  // the longer text still lies behind the end
    info.Key.fill(0xAB);
    info.KeySize = 16;
    info.InitVector.fill(0xCD);
    info.CryptoAlgorithm = craBlowfish;
    // The address and capacity are taken before the wipe, because the bytes to check extend past
    // the end of the current text, up to the full capacity.
    const char* buffer = info.Password.data();
    const std::size_t capacity = info.Password.capacity();
    VODWipeCryptoInfo(info);
    // If the wipe had moved the string to another buffer, the loop below would read memory the
    // string no longer owns, so this has to stop the test.
    ASSERT_EQ(info.Password.data(), buffer);
    for (std::size_t i = 0; i < capacity; ++i) ASSERT_EQ(buffer[i], 0) << "password byte " << i;
    for (auto b : info.Key) ASSERT_EQ(b, 0);
    for (auto b : info.InitVector) ASSERT_EQ(b, 0);
    EXPECT_EQ(info.KeySize, 0);
    EXPECT_EQ(info.CryptoAlgorithm, craNone);
}
