// Internal files on a disk database: the "ACSF" chain through session change sets, page
// counts at the length boundaries, rewriting without leaking pages, damaged chains, the system
// directory on page 3, the lock retry functions, and locked internal files read and written
// as regions (plain and encrypted) with byte locks seen from another process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "VODDiskEngine.h"

using testsupport::NativeErrorOf;

namespace {

// WriteFile puts its pages into this session's change set and ApplyChanges takes them to the file,
// so both calls must pass the same number. The directory tests apply VODSystemSessionID instead,
// because SaveDirectory works in that session.
constexpr std::int32_t kSession = 1;

// Reads through a stream of its own, past the manager and its cache, so a test sees the bytes that
// have reached the file. The extra parentheses around the first iterator keep the statement from
// being parsed as a function declaration.
std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Gives each test a fresh database of 512-byte pages and helpers that look at or change stored
// pages directly. Offsets passed to the page region calls count from the start of a page's data,
// so -40 to -1 address its header.
class InternalFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/vod_internal_XXXXXX";
        // mkstemp writes the unique name into the array, which is why it is a local buffer and not
        // a literal. It also leaves an empty file there, which the create below replaces.
        int fd = ::mkstemp(name);
        ASSERT_GE(fd, 0);
        ::close(fd);
        path_ = name;
        manager_ = std::make_unique<TACRDiskPageManager>(TACRLockParams{});
        manager_->CreateAndOpenDatabase(path_, u"", 512, 4);  // PageDataSize 472
    }
    void TearDown() override {
        // Destroying the manager first ends its use of the file before the name is removed.
        manager_.reset();
        std::remove(path_.c_str());
    }

    // Header of page n as stored (the database is not encrypted).
    TACRDiskPageHeader StoredHeader(std::int32_t n) {
        TACRDiskPageHeader header;
        TACRDatabaseFileLock lock(*manager_);
        // Offset -40 with 40 bytes covers exactly the header in front of the 472 data bytes. The
        // lock object holds the database file for the length of this function.
        manager_->ReadPageRegion(&header, n, -40, 40);
        return header;
    }

    // Number of pages of the chain from `first`, read from the file.
    std::int32_t StoredChainLength(std::int32_t first) {
        std::int32_t count = 0;
        // The limit of 1000 ends the walk if damaged links form a loop; a sound chain stops
        // earlier, at the link -1.
        for (std::int32_t page = first; page != -1 && count < 1000; page = StoredHeader(page).NextPageNo) ++count;
        return count;
    }

    // A file of `length` bytes i * 7 written and applied; returns its first page.
    std::int32_t WriteFileOf(TACRInternalDBFile& file, std::int32_t length) {
        // The size must be set before GetData() is used, as the loop fills the buffer that the
        // resize provides. The pattern repeats only every 256 bytes, so a page of 472 bytes put in
        // the wrong place shows up when the data are compared.
        file.ResizeFileData(length);
        for (std::int32_t i = 0; i < length; ++i) file.GetData()[i] = static_cast<std::uint8_t>(i * 7);
        file.WriteFile(kSession);
        manager_->ApplyChanges(kSession);
        return file.GetFirstPageNo();
    }

    // Changes stored bytes behind the back of the internal file objects, outside any session.
    // Clearing the cache afterwards matters: without it a later read could be answered from the
    // old copy of the page and never meet the damage.
    void Overwrite(std::int32_t page, std::int32_t offset, const void* bytes, std::int32_t count) {
        TACRDatabaseFileLock lock(*manager_);
        manager_->WritePageRegion(bytes, page, offset, count);
        manager_->ClearCache();
    }

    std::string path_;
    // The file and directory objects in the tests are built on the raw pointer from get(), so none
    // of them may be used once this manager has been replaced or reset.
    std::unique_ptr<TACRDiskPageManager> manager_;
};

TEST_F(InternalFileTest, TheSystemDirectoryLivesOnPage3AndListsTheDatabaseFiles) {
    {
        TACRSystemDirectory directory(manager_.get());
        // This has to come before the pages are added, since the first page handed out in a new
        // database is page 3. The two DirectAddPage calls then make pages 4 and 5 exist, so that
        // both entries point inside the file when the directory is loaded.
        directory.CreateDirectory();
        directory.CreateFile(dbftActiveSessionsList, 4);
        directory.CreateFile(dbftTablesList, 5);
        manager_->DirectAddPage();
        manager_->DirectAddPage();
        directory.SaveDirectory();
        manager_->ApplyChanges(VODSystemSessionID);
    }
    const std::vector<std::uint8_t> file = ReadAll(path_);
    // Page n starts at 298 + n * 512, as 298 bytes precede page 0; page 3 is therefore at 1834 and
    // its data, after the 40-byte header, at 1874.
    const std::size_t page3 = 298 + 3 * 512;
    EXPECT_EQ("ACSP", std::string(file.begin() + page3, file.begin() + page3 + 4));
    EXPECT_EQ("ACSF", std::string(file.begin() + page3 + 40, file.begin() + page3 + 44));
    // Length 10, byte 0, then (2, 4) and (1, 5) as 5-byte entries.
    EXPECT_EQ("0A0000000000000002040000000105000000", testsupport::ToHex(file.data() + page3 + 44, 18));
    // The unary plus turns the header field into a plain value, because EXPECT_EQ takes its
    // arguments by reference. The fields sit at odd places in the header: NextPageNo, for one,
    // starts at byte 10.
    EXPECT_EQ(PageTypeIDFileSystemDirectory, +StoredHeader(3).PageType);
    EXPECT_EQ(VODSystemDirectoryOwnerID, +StoredHeader(3).OwnerID);

    TACRSystemDirectory loaded(manager_.get());
    loaded.LoadDirectory();
    EXPECT_EQ(4, loaded.GetFileFirstPageNo(dbftActiveSessionsList));
    EXPECT_EQ(5, loaded.GetFileFirstPageNo(dbftTablesList));
    // A file type with no entry is answered with -1 and does not raise.
    EXPECT_EQ(-1, loaded.GetFileFirstPageNo(dbftUnknown));
}

TEST_F(InternalFileTest, ADirectoryWithOneEntryOrAnEntryOutsideTheFileIsRefused) {
    TACRSystemDirectory directory(manager_.get());
    directory.CreateDirectory();
    directory.CreateFile(dbftTablesList, 3);
    directory.SaveDirectory();
    manager_->ApplyChanges(VODSystemSessionID);
    EXPECT_EQ(10633, NativeErrorOf([&] { TACRSystemDirectory(manager_.get()).LoadDirectory(); }));
    // Adding to the same directory object gives two entries, which gets past the check on their
    // number, so the load now fails on page 999, far beyond the pages this database has.
    directory.CreateFile(dbftActiveSessionsList, 999);
    directory.SaveDirectory();
    manager_->ApplyChanges(VODSystemSessionID);
    EXPECT_EQ(VODDamagedSystemDirectory, NativeErrorOf([&] { TACRSystemDirectory(manager_.get()).LoadDirectory(); }));
    // A directory created anywhere but on page 3 is refused.
    TACRDiskPageManager other{TACRLockParams{}};
    other.CreateAndOpenDatabase(path_ + "2", u"", 512, 4);
    // This page takes number 3, so the directory created next would land on a later page and is
    // refused.
    other.DirectAddPage();
    EXPECT_EQ(30392, NativeErrorOf([&] { TACRSystemDirectory(&other).CreateDirectory(); }));
    other.CancelChanges(VODSystemSessionID);
    std::remove((path_ + "2").c_str());
}

TEST_F(InternalFileTest, PageCountsFollowTheLengthAndTheChainEndsWithMinusOne) {
    const std::int32_t dataSize = 472;
    // The first page gives 12 of its 472 data bytes to the file's own head and holds 460 bytes of
    // content; each further page holds 472. So 460 bytes fit one page, 461 need two, 932 fill two
    // and 1404 fill three. An empty file still keeps its first page.
    struct Case {
        std::int32_t length;
        std::int32_t pages;
    } cases[] = {{0, 1}, {1, 1}, {dataSize - 12, 1}, {dataSize - 11, 2}, {2 * dataSize - 12, 2}, {3 * dataSize - 12, 3}};
    for (const Case& c : cases) {
        TACRInternalDBFile file(manager_.get(), PageTypeIDTableList);
        file.CreateFile(kSession, VODTableListOwnerID);
        const std::int32_t first = WriteFileOf(file, c.length);
        EXPECT_EQ(c.pages, StoredChainLength(first)) << c.length;
        EXPECT_EQ(c.pages, file.GetPageNumbers().ItemCount()) << c.length;
        for (std::int32_t i = 0; i < file.GetPageNumbers().ItemCount(); ++i) {
            const TACRDiskPageHeader header = StoredHeader(file.GetPageNumbers()[i]);
            EXPECT_EQ(PageTypeIDTableList, +header.PageType);
            EXPECT_EQ(VODTableListOwnerID, +header.OwnerID);
        }
        // A second object knows only the first page number, so length and content must come from
        // the stored chain and not from what the writer still holds in memory.
        TACRInternalDBFile reader(manager_.get(), PageTypeIDTableList);
        reader.OpenFile(first, false);
        reader.ReadFile(kSession);
        ASSERT_EQ(c.length, reader.GetDataSize());
        for (std::int32_t i = 0; i < c.length; ++i) ASSERT_EQ(static_cast<std::uint8_t>(i * 7), reader.GetData()[i]);
    }
}

TEST_F(InternalFileTest, RewritingAFileReusesItsChainAndReleasesWhatItNoLongerNeeds) {
    TACRInternalDBFile file(manager_.get(), PageTypeIDTableList);
    file.CreateFile(kSession, VODTableListOwnerID);
    const std::int32_t first = WriteFileOf(file, 3 * 472 - 12);
    const std::int32_t pagesAfterFirstWrite = manager_->GetPageCount();
    // Cached writes of many sizes, with no read in between, never grow the file beyond the
    // largest chain.
    for (std::int32_t length : {3 * 472 - 12, 100, 2000, 0, 1500, 2 * 472}) WriteFileOf(file, length);
    EXPECT_EQ(first, file.GetFirstPageNo());
    // With the 12-byte head, the sizes above need 3, 1, 5, 1, 4 and 3 pages. The longest chain,
    // for 2000 bytes, is two pages more than the first write took, which gives the allowance of 2;
    // pages released by a shorter write have to serve the next longer one.
    EXPECT_LE(manager_->GetPageCount(), pagesAfterFirstWrite + 2);
    WriteFileOf(file, 10);
    EXPECT_EQ(1, StoredChainLength(first));
    // Everything but the maps, the one file page and pages below it is free again.
    EXPECT_EQ(manager_->GetPageCount() - 4, manager_->FreeSpaceManager->GetFreePageCount());
    // A file opened and written without being read first releases its old chain too.
    WriteFileOf(file, 1500);
    // The chain on disk has four pages here (1512 bytes with the head). This object has not read
    // it, so the write must find the three surplus pages through the stored links before it can
    // release them.
    TACRInternalDBFile reopened(manager_.get(), PageTypeIDTableList);
    reopened.OpenFile(first, true);
    WriteFileOf(reopened, 5);
    EXPECT_EQ(1, StoredChainLength(first));
    EXPECT_EQ(manager_->GetPageCount() - 4, manager_->FreeSpaceManager->GetFreePageCount());
}

TEST_F(InternalFileTest, DamagedChainsAreReportedNotFollowed) {
    TACRInternalDBFile file(manager_.get(), PageTypeIDTableList);
    file.CreateFile(kSession, VODTableListOwnerID);
    const std::int32_t first = WriteFileOf(file, 1000);  // three pages
    // 1000 bytes and the 12-byte head need three pages, so this is the middle one: a bad link here
    // breaks the chain after a good start, with one more page still expected. Its intact header is
    // kept for restoring.
    const std::int32_t second = StoredHeader(first).NextPageNo;
    const TACRDiskPageHeader good = StoredHeader(second);
    struct Case {
        const char* what;
        std::function<void()> damage;
        std::int32_t code;
    };
    // The huge length is positive, so it passes a test for negative values, yet it is only 15
    // below the largest 32-bit number: rounding it up to whole pages in 32-bit arithmetic would
    // overflow.
    const std::int32_t minusOne = -1, huge = 0x7FFFFFF0, itself = second, outside = 5000;
    const std::uint16_t otherType = PageTypeIDTableLocks;
    // Offsets 0 and 4 of the first page are the signature and the length. In the second page's
    // header, -32 is the two-byte page type and -30 the four-byte link to the next page.
    const std::vector<Case> cases = {
        {"negative length", [&] { Overwrite(first, 4, &minusOne, 4); }, 10663},
        {"length beyond the file", [&] { Overwrite(first, 4, &huge, 4); }, VODDamagedInternalFile},
        {"chain loops", [&] { Overwrite(second, -30, &itself, 4); }, VODDamagedInternalFile},
        {"link outside the file", [&] { Overwrite(second, -30, &outside, 4); }, VODDamagedInternalFile},
        {"chain ends early", [&] { Overwrite(second, -30, &minusOne, 4); }, 10663},
        {"page of another type", [&] { Overwrite(second, -32, &otherType, 2); }, VODDamagedInternalFile},
        {"no head", [&] { Overwrite(first, 0, "XXXX", 4); }, VODDamagedInternalFile},
    };
    for (const Case& c : cases) {
        WriteFileOf(file, 1000);
        // Undoes a link or type damaged in the round before, and must stand between the rewrite
        // and the new damage. It relies on the rewrite keeping the same page second in the chain,
        // since the saved header belongs to that page number.
        Overwrite(second, -40, &good, 40);
        c.damage();
        TACRInternalDBFile reader(manager_.get(), PageTypeIDTableList);
        reader.OpenFile(first, false);
        std::string message;
        EXPECT_EQ(c.code, NativeErrorOf([&] { reader.ReadFile(kSession); }, &message)) << c.what << ": " << message;
        // A failed read must leave no partial content behind: size zero and no buffer, even where
        // the first page was sound.
        EXPECT_EQ(0, reader.GetDataSize()) << c.what;
        EXPECT_EQ(nullptr, reader.GetData()) << c.what;
        // Puts the signature back after the "no head" round, whose damage is on the first page and
        // so is not covered by the saved header.
        Overwrite(first, 0, "ACSF", 4);
    }
}

TEST_F(InternalFileTest, OpenStateChecks) {
    TACRInternalDBFile file(manager_.get(), PageTypeIDTableList);
    EXPECT_EQ(30389, NativeErrorOf([&] { file.ReadFile(kSession); }));
    EXPECT_EQ(30389, NativeErrorOf([&] { file.WriteFile(kSession); }));
    EXPECT_EQ(10698, NativeErrorOf([&] { file.OpenFile(2, true); }));
    file.OpenFile(3, true);  // page 3 is allowed
    EXPECT_EQ(10663, NativeErrorOf([&] { file.ResizeFileData(-5); }));
    EXPECT_EQ("VODPageTypeIDTableMostUpdated", PageTypeToStr(15));
    EXPECT_EQ(30382, NativeErrorOf([] { PageTypeToStr(16); }));
}

TEST_F(InternalFileTest, RetriesCallTheTestAtMostRetryCountTimes) {
    int calls = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(TryUsingTimeOut([&] { return ++calls, false; }, TACRLockParams{3, 2}));
    EXPECT_EQ(3, calls);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(6));  // slept after each try
    calls = 0;
    // With a retry count of 0 the test is not called even once, so the result is false although
    // the test would have succeeded.
    EXPECT_FALSE(TryUsingTimeOut([&] { return ++calls, true; }, TACRLockParams{0, 1}));
    EXPECT_EQ(0, calls);
    std::vector<std::int32_t> tries;
    // The callback receives the number of the try, counted from 1, and the first success stops the
    // loop: two of the five allowed tries are used.
    EXPECT_TRUE(TryUsingTimeOutForTableLocks([&](std::int32_t n) { return tries.push_back(n), n == 2; }, TACRLockParams{5, 0}));
    EXPECT_EQ((std::vector<std::int32_t>{1, 2}), tries);
    // The callback returns the flag it is given, so with a single try allowed the result is true
    // only if the last argument reaches it.
    EXPECT_TRUE(TryUsingTimeOutWithExclusive([](bool exclusive) { return exclusive; }, TACRLockParams{1, 0}, true));
}

// Page 3 belongs to the system directory; locked files start behind it.
class LockedFileTest : public InternalFileTest {
protected:
    void SetUp() override {
        // The base set-up must run first, as it creates the manager used on the next line. The
        // added page takes number 3, so locked files created in the tests start at page 4 or
        // later.
        InternalFileTest::SetUp();
        manager_->DirectAddPage();
    }
};

TEST_F(LockedFileTest, AnElevenByteFileOccupiesOnePageAtDataOffsets12To22) {
    TACRInternalLockedDBFile file(manager_.get(), PageTypeIDActiveSessionList);
    file.CreateFile(11, VODActiveSessionsOwnerID);
    const std::int32_t first = file.GetFirstPageNo();
    EXPECT_EQ(1, file.GetPageNumbers().ItemCount());
    // The arguments are buffer, count, position. No session and no ApplyChanges is involved: the
    // bytes are in the file when the call returns, which the ReadAll below depends on.
    file.DirectWriteBuffer("ABCDEFGHIJK", 11, 0);
    const std::vector<std::uint8_t> stored = ReadAll(path_);
    const std::size_t data = 298 + static_cast<std::size_t>(first) * 512 + 40;
    EXPECT_EQ("ACSF", std::string(stored.begin() + data, stored.begin() + data + 4));
    EXPECT_EQ(11, stored[data + 4]);
    EXPECT_EQ("ABCDEFGHIJK", std::string(stored.begin() + data + 12, stored.begin() + data + 23));

    TACRInternalLockedDBFile reader(manager_.get(), PageTypeIDActiveSessionList);
    ASSERT_TRUE(reader.OpenFile(first));
    EXPECT_EQ(11, reader.GetFileSize());
    char back[4] = {};
    reader.DirectReadBuffer(back, 3, 4);
    EXPECT_EQ("EFG", std::string(back, 3));
    // Positions run from 0 to 10 here, so 11 is the first one refused. The write of two bytes at
    // 10 fails for the same reason, as its second byte would be number 11.
    EXPECT_EQ(10655, NativeErrorOf([&] { reader.LockByte(11); }));
    EXPECT_EQ(10729, NativeErrorOf([&] { reader.IsRegionLocked(0, 0); }));
    EXPECT_EQ(10653, NativeErrorOf([&] { reader.DirectWriteBuffer("xy", 2, 10); }));
    EXPECT_EQ(10697, NativeErrorOf([&] { reader.OpenFile(3); }));
    TACRInternalLockedDBFile closed(manager_.get(), PageTypeIDActiveSessionList);
    EXPECT_EQ(10642, NativeErrorOf([&] { closed.LockByte(0); }));
}

TEST_F(LockedFileTest, RegionsAcrossPagesRoundTripUpToTheFileEndPlainAndEncrypted) {
    for (bool encrypted : {false, true}) {
        if (encrypted) {
            // The new manager is built before the assignment destroys the old one, and only then
            // is the path created anew. The algorithm, mode and password have to be set before
            // that create, which makes the encrypted database.
            manager_ = std::make_unique<TACRDiskPageManager>(TACRLockParams{});
            manager_->CryptoInfo.CryptoAlgorithm = craTwofish_128;
            manager_->CryptoInfo.CryptoMode = acmCBC;
            manager_->CryptoInfo.Password = "locked";
            manager_->CreateAndOpenDatabase(path_, u"", 512, 4);
            manager_->DirectAddPage();
        }
        // 2 x 472 - 12 bytes: the data fill exactly two pages.
        const std::int32_t size = 2 * 472 - 12;
        TACRInternalLockedDBFile file(manager_.get(), PageTypeIDTableLocks);
        file.CreateFile(size, 9);
        ASSERT_EQ(2, file.GetPageNumbers().ItemCount());
        std::vector<std::uint8_t> region(size);
        for (std::int32_t i = 0; i < size; ++i) region[i] = static_cast<std::uint8_t>(i * 13 + 1);
        file.DirectWriteBuffer(region.data(), size, 0);                       // the whole file
        // The file has 932 bytes, 460 on the first page and 472 on the second. This write covers
        // 832 to 931 with pattern bytes 400 to 499, so the tail differs from the first write and
        // the read below shows which of the two it finds.
        file.DirectWriteBuffer(region.data() + 400, 100, size - 100);         // ends on the last byte
        TACRInternalLockedDBFile reader(manager_.get(), PageTypeIDTableLocks);
        ASSERT_TRUE(reader.OpenFile(file.GetFirstPageNo()));
        std::vector<std::uint8_t> back(size);
        reader.DirectReadBuffer(back.data(), 100, size - 100);
        EXPECT_EQ(0, std::memcmp(back.data(), region.data() + 400, 100)) << encrypted;
        if (!encrypted) {
            reader.DirectReadBuffer(back.data(), size - 100, 0);
            EXPECT_EQ(0, std::memcmp(back.data(), region.data(), size - 100));
        }
        const std::vector<std::uint8_t> stored = ReadAll(path_);
        const std::string text(stored.begin(), stored.end());
        // The signature must be findable in the plain file and absent from the encrypted one,
        // where the heads of the internal files are stored encrypted too.
        EXPECT_EQ(!encrypted, text.find("ACSF") != std::string::npos) << encrypted;
        EXPECT_EQ(10648, NativeErrorOf([&] { reader.DirectReadBuffer(back.data(), 2, size - 1); }));  // past the last page
        TACRInternalLockedDBFile wrongType(manager_.get(), PageTypeIDActiveSessionList);
        EXPECT_EQ(10643, NativeErrorOf([&] { wrongType.OpenFile(file.GetFirstPageNo()); }));
    }
}

TEST_F(LockedFileTest, ByteLocksOfOneProcessAreSeenByAnother) {
    TACRInternalLockedDBFile file(manager_.get(), PageTypeIDActiveSessionList);
    file.CreateFile(600, VODActiveSessionsOwnerID);  // two pages
    // The creating open is exclusive and would shut out the second managers below, so the database
    // is closed and opened again for sharing. The file object keeps its page numbers across this
    // and needs no new OpenFile.
    manager_->CloseDatabase();
    bool readOnly = false;
    manager_->OpenDatabase(path_, u"", readOnly, false, false);
    ASSERT_TRUE(file.LockByte(5));
    // Position 500 lies 512 bytes into the data with the head counted, so it is byte 40 of the
    // second page's data; the lock has to be placed on that page.
    ASSERT_TRUE(file.LockByte(500));  // on the second page
    ASSERT_TRUE(file.LockFile(true));
    EXPECT_TRUE(file.GetLocked());
    const std::int32_t first = file.GetFirstPageNo();
    EXPECT_EQ(0, testsupport::ExitStatusInChild(
                     [&] {
                         // The child needs an open of its own, because a lock does not count
                         // against the open that holds it.
                         TACRDiskPageManager other{TACRLockParams{}};
                         bool ro = false;
                         other.OpenDatabase(path_, u"", ro, false, false);
                         // The file lock is held exclusively: a shared request is refused.
                         if (other.LockPageByte(first, 0, false)) return 1;
                         if (!other.IsPageByteLocked(first, 0)) return 2;
                         return 0;
                     },
                     9));
    // Only the file lock is given up; the locks on bytes 5 and 500 stay for the second child to
    // find.
    ASSERT_TRUE(file.UnlockFile(true));
    EXPECT_FALSE(file.GetLocked());
    EXPECT_EQ(0, testsupport::ExitStatusInChild(
                     [&] {
                         TACRDiskPageManager other{TACRLockParams{}};
                         bool ro = false;
                         other.OpenDatabase(path_, u"", ro, false, false);
                         TACRInternalLockedDBFile view(&other, PageTypeIDActiveSessionList);
                         // All checks run and a later failure overwrites an earlier one, so the
                         // exit status names the last check that failed.
                         int result = 0;
                         if (!view.OpenFile(first)) result = 1;
                         if (!view.IsByteLocked(5)) result = 2;
                         if (view.IsByteLocked(6)) result = 3;
                         if (!view.IsByteLocked(500)) result = 4;
                         // The region 400 to 549 crosses the page boundary at 460 and meets the
                         // lock on 500 on the far side. The next region, 6 to 405, lies wholly
                         // between the two locked bytes and must be reported free.
                         if (!view.IsRegionLocked(400, 150)) result = 5;
                         if (view.IsRegionLocked(6, 400)) result = 6;
                         if (view.LockByte(5)) result = 7;
                         if (!view.LockByte(6)) result = 8;
                         return result;
                     },
                     9));
    EXPECT_TRUE(file.UnlockByte(5));
}

TEST_F(LockedFileTest, TwoOpensOfOneProcessExcludeEachOtherAndAWaitEndsAtItsTimeOut) {
    TACRInternalLockedDBFile file(manager_.get(), PageTypeIDActiveSessionList);
    file.CreateFile(20, VODActiveSessionsOwnerID);
    manager_->CloseDatabase();
    bool readOnly = false;
    manager_->OpenDatabase(path_, u"", readOnly, false, false);
    // A second manager in the same process stands in for another user of the database: its locks
    // conflict with those of the first as they would between processes.
    TACRDiskPageManager second{TACRLockParams{}};
    second.OpenDatabase(path_, u"", readOnly, false, false);
    TACRInternalLockedDBFile view(&second, PageTypeIDActiveSessionList);
    ASSERT_TRUE(view.OpenFile(file.GetFirstPageNo()));
    ASSERT_TRUE(file.LockFile(true));
    EXPECT_TRUE(view.IsFileLocked());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(view.TryToLockFile(120, 0));  // backs off instead of spinning, then gives up
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(120));
    // The upper bound is loose on purpose of the clock: it catches a wait that does not end, not
    // one that is merely slow.
    EXPECT_LT(waited, std::chrono::seconds(5));
    ASSERT_TRUE(file.UnlockFile(true));
    EXPECT_TRUE(view.TryToLockFile(120, 0));
    EXPECT_TRUE(view.TryToUnlockFile(120, 0));
}

}  // namespace
