// The per-table internal files on a disk database: the metadata stream over several pages
// and its refusals, page-map entries in range order with 64-bit record totals, snapshots and
// damaged page maps, and the locks file's size and byte positions.
#include "VODDiskEngineTableFiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "TestSupport.h"

using testsupport::NativeErrorOf;

namespace {

// Changes belong to a session until ApplyChanges is called for it. These tests work both under
// this session and under -2, so TearDown cancels both.
constexpr std::int32_t kSession = 1;
constexpr std::int32_t kTableID = 7;

class TableFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkstemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/vod_tablefiles_XXXXXX";
        const int fd = ::mkstemp(name);
        ASSERT_GE(fd, 0);
        ::close(fd);
        path_ = name;
        manager_ = std::make_unique<TACRDiskPageManager>(TACRLockParams{});
        manager_->CreateAndOpenDatabase(path_, u"", 512, 4);  // 472 data bytes a page
        TACRSystemDirectory directory(manager_.get());  // page 3, as in every database
        directory.CreateDirectory();
        manager_->ApplyChanges(-2);
    }
    void TearDown() override {
        manager_->CancelChanges(kSession);
        manager_->CancelChanges(-2);
        manager_.reset();
        std::remove(path_.c_str());
    }

    // Offset -40 is counted from the start of the page's data, so the 40 bytes read are the header
    // in front of it. The lock object lives until the return and so covers the read.
    TACRDiskPageHeader StoredHeader(std::int32_t n) {
        TACRDiskPageHeader header;
        TACRDatabaseFileLock lock(*manager_);
        manager_->ReadPageRegion(&header, n, -40, 40);
        return header;
    }

    std::string path_;
    std::unique_ptr<TACRDiskPageManager> manager_;
};

// Byte i is i * 13 + Seed modulo 256. The pattern repeats every 256 bytes, which does not divide
// 472, so pages read back in the wrong order would not match: with seed 1, byte 0 is 1 and byte
// 472 is 249.
void FillStream(vcl::TMemoryStream& stream, std::int32_t Size, std::uint8_t Seed) {
    for (std::int32_t i = 0; i < Size; ++i) {
        const auto b = static_cast<std::uint8_t>(i * 13 + Seed);
        stream.WriteBuffer(&b, 1);
    }
}

// Rewinds first, because ReadBuffer starts at the current position, and leaves the stream at its
// end. Checks of Position() therefore have to come before a call to this.
std::string Content(vcl::TStream& Stream) {
    std::string bytes(static_cast<std::size_t>(Stream.Size()), '\0');
    Stream.SetPosition(0);
    Stream.ReadBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return bytes;
}

}  // namespace

TEST_F(TableFilesTest, MetadataStreamRoundTripsOverSeveralPagesOwnedByTheTable) {
    TACRTableMetadataFile metadata(manager_.get());
    const std::int32_t first = metadata.CreateFile(kSession, kTableID);
    vcl::TMemoryStream empty;
    // A file that was created but never written holds no metadata, and reading it is an error, not
    // an empty result.
    EXPECT_EQ(NativeErrorOf([&] { metadata.ReadFile(kSession, first, empty); }), 10667);

    vcl::TMemoryStream big;
    // Four pages hold 4 * 472 = 1888 bytes, and the remaining 112 need the fifth.
    FillStream(big, 2000, 1);  // 5 pages
    metadata.WriteFile(kSession, first, big);
    EXPECT_EQ(big.Position(), 0);
    manager_->ApplyChanges(kSession);
    std::int32_t page = first, pages = 0;
    // The chain ends at -1. The limit of 10 stops the walk if the links form a loop, and the count
    // check below then fails.
    for (; page != -1 && pages < 10; ++pages) {
        const TACRDiskPageHeader header = StoredHeader(page);
        const std::int32_t owner = header.OwnerID;
        const std::uint16_t type = header.PageType;
        EXPECT_EQ(owner, kTableID);
        EXPECT_EQ(type, VODPageTypeIDTableMetadata);
        page = header.NextPageNo;
    }
    EXPECT_EQ(pages, 5);

    // A second object has nothing in memory from the write, so what it returns must come from the
    // pages.
    TACRTableMetadataFile reader(manager_.get());
    vcl::TMemoryStream back;
    reader.ReadFile(kSession, first, back);
    EXPECT_EQ(back.Position(), 0);
    EXPECT_EQ(Content(back), Content(big));

    vcl::TMemoryStream none;
    EXPECT_EQ(NativeErrorOf([&] { reader.WriteFile(kSession, first, none); }), 10668);
    vcl::TMemoryStream small;
    FillStream(small, 10, 2);
    // The shorter write has to replace the whole 2000-byte value, and the read has to replace what
    // the stream already holds; a leftover from either would make the result longer than 10 bytes.
    reader.WriteFile(kSession, first, small);
    reader.ReadFile(kSession, first, back);
    EXPECT_EQ(Content(back), Content(small));
}

TEST_F(TableFilesTest, PageMapKeepsRangeOrderAndAddsRecordCountsIn64Bits) {
    TACRTablePFSMapFile map(manager_.get(), nullptr);
    const std::int32_t first = map.CreateFile(kTableID);
    map.OpenFile(first, false);
    // Page numbers up to 11 must lie inside the file, since loading a map refuses an entry beyond
    // its end.
    manager_->ExtendFile(12);
    // The numbers are neither ascending nor descending, so a map that sorted its entries would
    // fail the order checks below.
    for (std::int32_t page : {7, 3, 11}) map.AddPage(-2, page);
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { map.AddPage(-2, 7); }, &message), 10480);
    EXPECT_EQ(message,
              "Error - cannot add table PFS page. PageCount = 3, No = 0, Item[No].PageNo = 7, PageNo = 7 - Native "
              "error: 10480");
    // Three times 2147483647 is 6442450941, more than 32 bits can hold, so a 32-bit sum would
    // show.
    for (auto& entry : map.Entries) entry.RecordCount = 0x7FFFFFFF;
    // 12 differs from the largest entry, 11, so the reloaded value can only be the stored one and
    // not one derived from the entries.
    map.MaxPageNo = 12;
    map.SaveFile(-2);

    TACRTablePFSMapFile reader(manager_.get(), nullptr);
    reader.OpenFile(first, false);
    reader.LoadFile(-2);
    ASSERT_EQ(reader.EntryCount(), 3);
    EXPECT_EQ(reader.Entries[0].PageNo, 7);
    EXPECT_EQ(reader.Entries[1].PageNo, 3);
    EXPECT_EQ(reader.Entries[2].PageNo, 11);
    EXPECT_EQ(reader.MaxPageNo, 12);
    EXPECT_EQ(reader.GetTableRecordCount(), 3 * std::int64_t{0x7FFFFFFF});
    // A 4-byte head and 8 bytes for each of three entries make 28 bytes.
    EXPECT_EQ(reader.GetFile().GetDataSize(), 4 + 3 * 8);

    auto snapshot = reader.SaveState();
    reader.EmptyFile(-2);
    EXPECT_EQ(reader.EntryCount(), 0);
    // Loading again shows that the stored map is empty too, so the entries that come back below
    // can only come from the snapshot.
    reader.LoadFile(-2);
    EXPECT_EQ(reader.MaxPageNo, 0);
    reader.RestoreState(snapshot.get());
    EXPECT_EQ(reader.EntryCount(), 3);
    EXPECT_EQ(reader.MaxPageNo, 12);
    // FreeState also clears the caller's pointer, and restoring from a null one raises 10840.
    TACRTablePFSMapFile::FreeState(snapshot);
    EXPECT_EQ(snapshot, nullptr);
    EXPECT_EQ(NativeErrorOf([&] { reader.RestoreState(nullptr); }), 10840);
}

TEST_F(TableFilesTest, DamagedPageMapIsRefusedAndKeepsTheEntries) {
    TACRTablePFSMapFile map(manager_.get(), nullptr);
    const std::int32_t first = map.CreateFile(kTableID);
    map.OpenFile(first, false);
    map.AddPage(-2, 3);
    map.SaveFile(-2);

    // The first word is the head, and each following pair is one entry that starts with its page
    // number. The last three cases have valid lengths, 20, 12 and 12 bytes, so they are refused
    // for their page numbers alone.
    struct Case {
        std::vector<std::int32_t> Words;
        std::int32_t Code;
    } cases[] = {
        {{5, 3}, 10704},            // 8 bytes: not 4 + 8n
        {{5, 3, 0, 3, 0}, 10705},   // page 3 twice
        {{5, 100000, 0}, 10705},    // beyond the file
        {{5, -1, 0}, 10705},
    };
    for (const auto& c : cases) {
        // Writes through the plain file class at the same first page, which goes around the map's
        // own checks.
        TACRInternalDBFile raw(manager_.get(), PageTypeIDTablePFSMap);
        raw.OpenFile(first, false);
        raw.ReadFile(-2);
        raw.ResizeFileData(static_cast<std::int32_t>(c.Words.size() * 4));
        std::memcpy(raw.GetData(), c.Words.data(), c.Words.size() * 4);
        raw.WriteFile(-2);
        EXPECT_EQ(NativeErrorOf([&] { map.LoadFile(-2); }), c.Code);
        // The same map object runs through all the cases, so a load must check everything before
        // it replaces an entry.
        ASSERT_EQ(map.EntryCount(), 1);
        EXPECT_EQ(map.Entries[0].PageNo, 3);
    }
}

TEST_F(TableFilesTest, LocksFileSizeAndBytePositions) {
    TACRTableLocksFile one(manager_.get(), TACRLockParams{});
    const std::int32_t first = one.CreateFile(1, kTableID);
    EXPECT_EQ(one.GetStartPageNo(), first);
    TACRTableLocksFile opened(manager_.get(), TACRLockParams{});
    EXPECT_EQ(opened.GetMaxSessionCount(), 0);
    EXPECT_EQ(NativeErrorOf([&] { opened.GetStartPageNo(); }), 10483);
    ASSERT_TRUE(opened.OpenFile(first));
    // The constructor was given no session count, so this one was read from the file.
    EXPECT_EQ(opened.MaxSessionCount, 1);
    // Indexed by the lock type's own value: for session 0 the byte number equals the type.
    const std::int64_t expected[] = {0, 1, 2, 3};
    for (TACRLockType t : {ltIS, ltS, ltIRW, ltRW}) EXPECT_EQ(opened.GetByteNo(0, t, false), expected[t]);
    EXPECT_EQ(opened.GetByteNo(0, ltU, false), 4);
    EXPECT_EQ(opened.GetByteNo(0, ltU, true), 5);

    TACRTableLocksFile three(manager_.get(), TACRLockParams{});
    three.OpenFile(three.CreateFile(3, kTableID));
    EXPECT_EQ(three.MaxSessionCount, 3);
    // Each session has four bytes, one for each of these types: 2 * 4 + 3 = 11.
    EXPECT_EQ(three.GetByteNo(2, ltRW, false), 11);
    // The ltU bytes follow those of all sessions: 3 * 4 + 2 = 14. With one session they start at
    // 4, as above.
    EXPECT_EQ(three.GetByteNo(2, ltU, false), 14);
    EXPECT_EQ(three.GetByteNo(2, ltU, true), 27);
    EXPECT_EQ(NativeErrorOf([&] { three.CreateFile(0, kTableID); }), 10809);

    const std::int32_t freeBefore = manager_->GetFreeSpaceManager()->GetFreePageCount();
    TACRTableLocksFile deleter(manager_.get(), TACRLockParams{});
    // The deleter never opened the file; the first page number is enough. The one-session file
    // takes a single page, so the free count grows by one once the change is applied.
    deleter.DeleteFile(-2, first);
    manager_->ApplyChanges(-2);
    EXPECT_EQ(manager_->GetFreeSpaceManager()->GetFreePageCount(), freeBefore + 1);
}
