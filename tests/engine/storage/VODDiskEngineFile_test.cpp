// The database file: reads and writes at 64-bit positions, the end-of-file rule, the open
// modes, exclusion between processes (share modes and byte-range locks), checked from a
// forked second process, and reads that stay right while another open writes, grows and cuts
// the file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Files.h"
#include "TestSupport.h"
#include "VODDiskEngineFile.h"
#include "VODPage.h"

using testsupport::NativeErrorOf;

namespace {

class DatabaseFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/vod_dbfile_XXXXXX";
        int fd = ::mkstemp(name);
        ASSERT_GE(fd, 0);
        ::close(fd);
        path_ = name;
    }
    void TearDown() override { std::remove(path_.c_str()); }

    // Writer and reader opens of the file, shared, after the writer filled eight memory
    // pages with 'a'; the memory page size.
    std::int64_t OpenWriterAndReader(TACRDatabaseFile& Writer, TACRDatabaseFile& Reader) {
        const std::int64_t page = ::sysconf(_SC_PAGESIZE);
        TACRAccessMode access = amReadWrite;
        TACRShareMode share = smShared;
        Writer.OpenFile(path_, u"", access, share);
        const std::vector<char> first(static_cast<std::size_t>(8 * page), 'a');
        Writer.WriteBuffer(first.data(), 0, 8 * page, 10475);
        Reader.OpenFile(path_, u"", access, share);
        return page;
    }

    std::string path_;
};

TEST_F(DatabaseFileTest, ReadUpToTheEndSucceedsAndOneByteFurtherRaises11673) {
    TACRDatabaseFile file;
    file.CreateAndOpenFile(path_, u"");
    const std::vector<std::uint8_t> data{1, 2, 3, 4, 5, 6, 7, 8};
    file.WriteBuffer(data.data(), 0, 8, 10475);
    std::vector<std::uint8_t> back(8);
    file.ReadBuffer(back.data(), 4, 4, 10474);
    EXPECT_EQ(5, back[0]);
    EXPECT_EQ(8, back[3]);
    EXPECT_EQ(11673, NativeErrorOf([&] { file.ReadBuffer(back.data(), 5, 4, 10474); }));
    EXPECT_EQ(11673, NativeErrorOf([&] { file.ReadBuffer(back.data(), -1, 1, 10474); }));
}

TEST_F(DatabaseFileTest, PositionsBeyondFourGigabytesAreReachedExactly) {
    TACRDatabaseFile file;
    file.CreateAndOpenFile(path_, u"");
    const std::int64_t far = (std::int64_t{1} << 32) + 12345;
    const char mark[] = "far";
    file.WriteBuffer(mark, far, 3, 10475);
    EXPECT_EQ(far + 3, file.GetSize());
    char back[3] = {};
    file.ReadBuffer(back, far, 3, 10474);
    EXPECT_EQ(std::string("far"), std::string(back, 3));
    file.SetSize(far);  // cutting keeps the bytes before the cut
    EXPECT_EQ(far, file.GetSize());
    EXPECT_EQ(11673, NativeErrorOf([&] { file.ReadBuffer(back, far, 1, 10474); }));
}

TEST_F(DatabaseFileTest, CreateReplacesAnExistingFileAndNeedsAName) {
    {
        std::ofstream out(path_);
        out << "old content";
    }
    TACRDatabaseFile file;
    EXPECT_EQ(30374, NativeErrorOf([&] { file.CreateAndOpenFile("", u""); }));
    file.CreateAndOpenFile(path_, u"");
    EXPECT_EQ(0, file.GetSize());
    EXPECT_EQ(smExclusive, file.ShareMode);
    EXPECT_EQ(30377, NativeErrorOf([&] { file.CreateAndOpenFile(path_, u""); }));
    file.CloseFile();
    EXPECT_EQ(30376, NativeErrorOf([&] { file.CloseFile(); }));
}

TEST_F(DatabaseFileTest, OnlyTheWideNameCreatesTheFileByThatName) {
    std::remove(path_.c_str());
    const std::u16string wide(path_.begin(), path_.end());
    TACRDatabaseFile file;
    file.CreateAndOpenFile("", wide);
    EXPECT_TRUE(os::FileExists(path_));
}

TEST_F(DatabaseFileTest, AReadOnlyFileOpensReadOnlyWhenReadWriteIsAsked) {
    ::chmod(path_.c_str(), 0444);
    TACRDatabaseFile file;
    TACRAccessMode access = amReadWrite;
    TACRShareMode share = smShared;
    file.OpenFile(path_, u"", access, share);
    EXPECT_EQ(amReadOnly, access);
    EXPECT_EQ(smShared, share);
}

TEST_F(DatabaseFileTest, MissingFileAndClosedFileErrors) {
    TACRDatabaseFile file;
    TACRAccessMode access = amReadWrite;
    TACRShareMode share = smShared;
    std::string message;
    EXPECT_EQ(11351, NativeErrorOf([&] { file.OpenFile(path_ + ".none", u"", access, share); }, &message));
    EXPECT_NE(std::string::npos, message.find(".none"));
    EXPECT_EQ(30376, NativeErrorOf([&] { file.IsByteLocked(0); }));
    EXPECT_EQ(30376, NativeErrorOf([&] { file.IsRegionLocked(0, 4); }));
    EXPECT_EQ(30376, NativeErrorOf([&] { file.GetSize(); }));
    EXPECT_EQ(30366, NativeErrorOf([] { TACRDatabaseFile::ConvertAccessMode(static_cast<TACRAccessMode>(7)); }));
    EXPECT_EQ(0xC0000000u, TACRDatabaseFile::ConvertAccessMode(amReadWrite));
    EXPECT_EQ(3u, TACRDatabaseFile::ConvertShareMode(smShared));
}

TEST_F(DatabaseFileTest, AnExclusiveOpenRefusesASecondProcessAndItsCreate) {
    TACRDatabaseFile file;
    TACRAccessMode access = amReadWrite;
    TACRShareMode share = smExclusive;
    file.OpenFile(path_, u"", access, share);
    file.WriteBuffer("keep", 0, 4, 10475);
    const int status = testsupport::ExitStatusInChild([&] {
        TACRDatabaseFile other;
        TACRAccessMode a = amReadOnly;
        TACRShareMode s = smShared;
        std::string message;
        if (NativeErrorOf([&] { other.OpenFile(path_, u"", a, s); }, &message) != 30364) return 1;
        if (message.find("being used by another process") == std::string::npos) return 2;
        if (NativeErrorOf([&] { other.CreateAndOpenFile(path_, u""); }) != 30361) return 3;
        return 0;
    });
    EXPECT_EQ(0, status);
    EXPECT_EQ(4, file.GetSize());  // the refused create destroyed nothing
}

TEST_F(DatabaseFileTest, ByteLocksExcludeAnotherProcessUntilReleased) {
    TACRDatabaseFile file;
    TACRAccessMode access = amReadWrite;
    TACRShareMode share = smShared;
    file.OpenFile(path_, u"", access, share);
    ASSERT_TRUE(file.LockByte(296, 1, true));
    EXPECT_FALSE(file.IsByteLocked(296));  // our own lock does not count, and stays
    ASSERT_TRUE(file.LockByte(400, 10, false));
    int status = testsupport::ExitStatusInChild([&] {
        TACRDatabaseFile other;
        TACRAccessMode a = amReadWrite;
        TACRShareMode s = smShared;
        other.OpenFile(path_, u"", a, s);
        if (other.LockByte(296, 1, true)) return 1;       // held exclusively by the parent
        if (!other.IsByteLocked(296)) return 2;
        if (other.IsByteLocked(297)) return 3;            // the next byte is free
        if (!other.LockByte(297, 1, true)) return 4;
        if (!other.LockByte(405, 1, false)) return 5;     // shared locks share
        if (other.LockByte(405, 1, true)) return 6;       // but refuse an exclusive one
        if (!other.IsRegionLocked(390, 20)) return 7;
        return 0;
    });
    EXPECT_EQ(0, status);
    ASSERT_TRUE(file.UnlockByte(296, 1, true));
    status = testsupport::ExitStatusInChild([&] {
        TACRDatabaseFile other;
        TACRAccessMode a = amReadWrite;
        TACRShareMode s = smShared;
        other.OpenFile(path_, u"", a, s);
        if (other.IsByteLocked(296)) return 1;
        return other.LockByte(296, 1, true) ? 0 : 2;
    });
    EXPECT_EQ(0, status);
}

TEST_F(DatabaseFileTest, TwoOpensInOneProcessExcludeEachOtherToo) {
    TACRDatabaseFile first, second;
    TACRAccessMode access = amReadWrite;
    TACRShareMode share = smShared;
    first.OpenFile(path_, u"", access, share);
    second.OpenFile(path_, u"", access, share);
    ASSERT_TRUE(first.LockByte(296, 1, true));
    EXPECT_FALSE(second.LockByte(296, 1, true));
    EXPECT_TRUE(second.IsByteLocked(296));
    first.CloseFile();  // closing gives the locks up
    EXPECT_TRUE(second.LockByte(296, 1, true));
}

// What one open reads while another open of the file changes it: its writes at once, bytes
// beyond the end the reader first saw once the writer has grown the file, and the end-of-file
// error (never a crash) for bytes the writer has cut away, also far inside a region the reader
// had read before.
TEST_F(DatabaseFileTest, AReaderSeesAnotherOpensWritesGrowthAndCut) {
    TACRDatabaseFile reader, writer;
    const std::int64_t page = OpenWriterAndReader(writer, reader);

    std::vector<char> back(static_cast<std::size_t>(page));
    reader.ReadBuffer(back.data(), 5 * page + 7, page, 10474);
    EXPECT_EQ(std::string(static_cast<std::size_t>(page), 'a'), std::string(back.begin(), back.end()));

    writer.WriteBuffer("bcd", 5 * page + 7, 3, 10475);
    reader.ReadBuffer(back.data(), 5 * page + 7, 3, 10474);
    EXPECT_EQ("bcd", std::string(back.data(), 3));

    writer.WriteBuffer("grown", 20 * page, 5, 10475);
    reader.ReadBuffer(back.data(), 20 * page, 5, 10474);
    EXPECT_EQ("grown", std::string(back.data(), 5));

    writer.SetSize(2 * page);
    EXPECT_EQ(11673, NativeErrorOf([&] { reader.ReadBuffer(back.data(), 5 * page + 7, page, 10474); }));
    EXPECT_EQ(11673, NativeErrorOf([&] { reader.ReadBuffer(back.data(), 20 * page, 5, 10474); }));
    reader.ReadBuffer(back.data(), page, page, 10474);
    EXPECT_EQ(std::string(static_cast<std::size_t>(page), 'a'), std::string(back.begin(), back.end()));

    // Grown again past the old end, the cut region reads as what was written there since.
    writer.WriteBuffer("again", 6 * page, 5, 10475);
    reader.ReadBuffer(back.data(), 6 * page, 5, 10474);
    EXPECT_EQ("again", std::string(back.data(), 5));
}

// A run of unguarded copies from the mapping (as a page's parts are read) ends early, without
// a crash, when a copy or a read through the mapped window touches bytes another open has cut
// away (where a prefetch hint is simply dropped); a guarded read inside the run keeps the
// run's guard, and a bus error after the run is no longer taken for the run's.
TEST_F(DatabaseFileTest, ARunOfMappedCopiesEndsEarlyAtBytesAnotherOpenCut) {
    TACRDatabaseFile reader, writer;
    const std::int64_t page = OpenWriterAndReader(writer, reader);
    if (!reader.IsMapped()) GTEST_SKIP() << "the file system cannot map files";
    struct TRun {
        TACRDatabaseFile* File;
        std::int64_t At;
        std::int64_t Page;
        std::vector<std::string> Copied;
    };
    const auto body = [](void* Context) {
        auto& run = *static_cast<TRun*>(Context);
        char bytes[4] = {};
        run.Copied.emplace_back(run.File->CopyMapped(bytes, 0, 3) ? std::string(bytes, 3) : "-");
        // A guarded read in the run; the run's guard stands again after it.
        run.File->ReadBuffer(bytes, run.Page, 3, 10474);
        run.Copied.emplace_back(bytes, 3);
        run.Copied.emplace_back(run.File->CopyMapped(bytes, run.At, 3) ? std::string(bytes, 3) : "-");
    };
    TRun run{&reader, 5 * page + 7, page, {}};
    EXPECT_TRUE(reader.RunMappedCopies(body, &run));
    EXPECT_EQ(run.Copied, (std::vector<std::string>{"aaa", "aaa", "aaa"}));

    writer.SetSize(2 * page);
    run.Copied.clear();
    EXPECT_FALSE(reader.RunMappedCopies(body, &run)) << "the last copy met the cut";
    EXPECT_EQ(run.Copied, (std::vector<std::string>{"aaa", "aaa"}));
    // The mapped window still reaches what the file was known to hold: prefetch hints at
    // bytes the cut took away, or far outside the mapping, are dropped without a fault, and a
    // read of them inside a run ends the run.
    std::int64_t readable = 0;
    const char* window = reader.MappedWindow(readable);
    ASSERT_NE(window, nullptr);
    EXPECT_GE(readable, 5 * page + 10);
    PrefetchBytes(window + 5 * page + 7, page);
    PrefetchBytes(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(window) + (std::uintptr_t{1} << 40)), 64);
    PrefetchBytes(nullptr, 64);
    struct TLook {
        const char* At;
        char Seen;
    } look{window + 5 * page + 7, 0};
    EXPECT_FALSE(reader.RunMappedCopies([](void* Look) {
        auto& l = *static_cast<TLook*>(Look);
        l.Seen = *static_cast<const volatile char*>(l.At);
    }, &look));
    char back[3];
    EXPECT_EQ(11673, NativeErrorOf([&] { reader.ReadBuffer(back, 5 * page + 7, 3, 10474); }));
    run.At = 8 * page;  // beyond what the file is known to reach: not copied, no jump
    run.Copied.clear();
    EXPECT_TRUE(reader.RunMappedCopies(body, &run));
    EXPECT_EQ(run.Copied, (std::vector<std::string>{"aaa", "aaa", "-"}));
    // An exception from the body passes through, and the next run ends early as before.
    EXPECT_THROW(reader.RunMappedCopies([](void*) { throw std::runtime_error("body"); }, nullptr), std::runtime_error);
    run.At = 5 * page + 7;
    run.Copied.clear();
    EXPECT_FALSE(reader.RunMappedCopies(body, &run));
    EXPECT_EQ(run.Copied.size(), 2u);
}

// A bus error that no read of a database file caused keeps its usual end: the process does
// not go on as if nothing had happened.
TEST_F(DatabaseFileTest, ABusErrorElsewhereStillEndsTheProcess) {
    const auto crashed = [](int Status) { return !(WIFEXITED(Status) && WEXITSTATUS(Status) == 0); };
    EXPECT_EXIT(
        {
            TACRDatabaseFile file;
            file.CreateAndOpenFile(path_, u"");
            const std::vector<char> data(8192, 'x');
            file.WriteBuffer(data.data(), 0, 8192, 10475);
            file.ReadBuffer(const_cast<char*>(data.data()), 0, 8192, 10474);
            const int fd = ::open(path_.c_str(), O_RDWR);
            auto* mapped = static_cast<volatile char*>(::mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0));
            if (::ftruncate(fd, 0) != 0) std::exit(3);
            const char touched = mapped[4096];
            std::exit(touched == 'x' ? 0 : 0);
        },
        crashed, "");
}

}  // namespace
