// The table list on a disk database: the 544-byte entry as stored, create, find, rename and
// delete, names refused rather than cut, table IDs that never repeat a live table's, reloads
// only when the table-list change counter moves, damaged lengths, and names with equal CRCs.
#include "VODDiskEngineTableList.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "TestSupport.h"
#include "VODConverts.h"

using testsupport::NativeErrorOf;

namespace {

class TableListTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/vod_tablelist_XXXXXX";
        const int fd = ::mkstemp(name);
        ASSERT_GE(fd, 0);
        ::close(fd);
        path_ = name;
        manager_ = std::make_unique<TACRDiskPageManager>(TACRLockParams{});
        // Pages of 1024 bytes less the 40-byte header hold 984 bytes, so one 544-byte entry fits a
        // page and two entries need a second.
        manager_->CreateAndOpenDatabase(path_, u"", 1024, 4);
        list_ = std::make_unique<TACRTableListFile>(manager_.get());
        first_ = list_->CreateFile();
        manager_->ApplyChanges(-2);
    }
    void TearDown() override {
        // The list was built on a raw pointer to the manager, so it goes first. The manager is
        // tested for null because SetUp may have stopped before creating it.
        list_.reset();
        if (manager_) manager_->CancelChanges(-2);
        manager_.reset();
        std::remove(path_.c_str());
    }

    // Writes Size raw bytes (byte i = i * 3) as the list file's content, behind the list.
    void WriteRawList(std::int32_t Size) {
        // A separate file object on the same first page changes the content without the list's own
        // save, so the table-list counter stays where it was.
        TACRInternalDBFile raw(manager_.get(), PageTypeIDTableList);
        raw.OpenFile(first_, false);
        raw.ReadFile(-2);
        raw.ResizeFileData(Size);
        for (std::int32_t i = 0; i < Size; ++i) raw.GetData()[i] = static_cast<std::uint8_t>(i * 3);
        raw.WriteFile(-2);
    }

    // Gives the names in list order. GetTablesList rereads the file first if the table-list
    // counter has moved, so this also shows whether a reload took place.
    std::vector<std::string> Names(TACRTableListFile& list) {
        vcl::TStringList names;
        list.GetTablesList(names);
        std::vector<std::string> out;
        for (int i = 0; i < names.Count(); ++i) out.push_back(names[i]);
        return out;
    }

    std::string path_;
    std::unique_ptr<TACRDiskPageManager> manager_;
    std::unique_ptr<TACRTableListFile> list_;
    std::int32_t first_ = -1;
};

}  // namespace

// One length byte and 255 name bytes fill 0 to 255, five 4-byte numbers fill 256 to 275, and the
// reserved bytes run on to 544. A field that moved would make stored lists unreadable.
TEST(TableListItem, StoredLayoutAndReservedBytesIncludingByte536) {
    EXPECT_EQ(offsetof(TACRTableListItem, Name), 1u);
    EXPECT_EQ(offsetof(TACRTableListItem, TableID), 256u);
    EXPECT_EQ(offsetof(TACRTableListItem, MetadataFilePageNo), 260u);
    EXPECT_EQ(offsetof(TACRTableListItem, MostUpdatedFilePageNo), 264u);
    EXPECT_EQ(offsetof(TACRTableListItem, PFSMapFilePageNo), 268u);
    EXPECT_EQ(offsetof(TACRTableListItem, LocksFilePageNo), 272u);
    EXPECT_EQ(offsetof(TACRTableListItem, Reserved), 276u);

    // The ID has four different bytes, so the dump below shows their order: the low byte 04 comes
    // first.
    TACRTableListItem item = MakeTableListItem("Airports", 0x01020304);
    item.MetadataFilePageNo = 10;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&item);
    EXPECT_EQ(testsupport::ToHex(bytes, 9), "08" "416972706F727473");
    // The ID, then page 10 as 0A000000, then the three page numbers that were not set, which start
    // as -1.
    EXPECT_EQ(testsupport::ToHex(bytes + 256, 20), "04030201" "0A000000" "FFFFFFFF" "FFFFFFFF" "FFFFFFFF");
    for (int i = 276; i < 544; ++i) ASSERT_EQ(bytes[i], 0) << "reserved byte " << i;
}

TEST(TableListItem, NamesAreRefusedNotCut) {
    TACRTableListItem item = MakeTableListItem("Old", 1);
    // The caller passes the error code to raise, so the same check can report 40004 or 40005
    // depending on the operation.
    EXPECT_EQ(NativeErrorOf([&] { SetTableListItemName(item, "", 40005); }), 40005);
    std::string message;
    // 255 is the most the one-byte length can hold; 256 would wrap to 0.
    EXPECT_EQ(NativeErrorOf([&] { SetTableListItemName(item, std::string(256, 'N'), 40005); }, &message), 40005);
    EXPECT_EQ(message, "Invalid table name - length = 256, a table name has 1 to 255 characters - Native error: 40005");
    // Both refusals came before the item was touched, so the old name is still whole.
    EXPECT_EQ(GetTableListItemName(item), "Old");
    SetTableListItemName(item, std::string(255, 'N'), 40005);
    EXPECT_EQ(GetTableListItemName(item), std::string(255, 'N'));
}

TEST_F(TableListTest, CreateFindRenameDeleteAndReopen) {
    TACRTableListItem airports = MakeTableListItem("Airports", 1);
    airports.MetadataFilePageNo = 11;
    airports.LocksFilePageNo = 14;
    // Reserved starts at byte 276, so index 260 is byte 536 of the entry.
    airports.Reserved[536 - 276] = 0x5A;  // a foreign writer's byte is kept as it is
    EXPECT_EQ(list_->CreateTable(airports), 1);
    EXPECT_EQ(list_->CreateTable(MakeTableListItem("Navaids", 2)), 2);
    EXPECT_TRUE(list_->IsTableExist("AIRPORTS"));
    EXPECT_FALSE(list_->IsTableExist("Runways"));
    EXPECT_EQ(list_->IndexOf(""), -1);
    // Names are compared without regard to case, so this is a duplicate although it is spelled
    // differently.
    EXPECT_EQ(NativeErrorOf([&] { list_->CreateTable(MakeTableListItem("NAVAIDS", 3)); }), 30394);

    list_->RenameTable("airports", "Aerodromes");
    EXPECT_EQ(Names(*list_), (std::vector<std::string>{"Aerodromes", "Navaids"}));
    // The search for a name already taken must pass over the table being renamed, or a change of
    // case alone would be refused.
    list_->RenameTable("Navaids", "NAVAIDS");  // its own name in another case
    // 40006 means that another table has the new name; 40003 means that the table to work on is
    // not there.
    EXPECT_EQ(NativeErrorOf([&] { list_->RenameTable("NAVAIDS", "aerodromes"); }), 40006);
    EXPECT_EQ(NativeErrorOf([&] { list_->RenameTable("Runways", "Strips"); }), 40003);
    EXPECT_EQ(NativeErrorOf([&] { list_->DeleteTable("Runways"); }), 40003);
    EXPECT_EQ(NativeErrorOf([&] { list_->GetTableItem("Runways"); }), 40003);
    manager_->ApplyChanges(-2);

    TACRTableListFile reopened(manager_.get());
    reopened.OpenFile(first_);
    // A rename changes only the name: the ID, the page numbers and the reserved byte must come
    // back as they were created.
    const TACRTableListItem stored = reopened.GetTableItem("AERODROMES");
    EXPECT_EQ(stored.TableID, 1);
    EXPECT_EQ(stored.MetadataFilePageNo, 11);
    EXPECT_EQ(stored.LocksFilePageNo, 14);
    EXPECT_EQ(stored.Reserved[536 - 276], 0x5A);
    EXPECT_EQ(reopened.GetFile().GetDataSize(), 2 * 544);

    reopened.DeleteTable("Aerodromes");
    reopened.DeleteTable("navaids");
    EXPECT_EQ(reopened.Count(), 0);
    // The two entries took 1088 bytes and so two pages. The emptied list gives up the second but
    // keeps the first, which is the page it is opened by.
    EXPECT_EQ(reopened.GetFile().GetPageNumbers().ItemCount(), 1);
    // The next ID comes from the live entries, so an empty list starts at 1 again.
    EXPECT_EQ(reopened.GetNextTableID(), 1);
    TACRTableListItem none{};
    // This lookup answers false for an absent table, where GetTableItem raises 40003.
    EXPECT_FALSE(reopened.GetTableItemIfExists("Navaids", none));
}

TEST_F(TableListTest, BadNamesAreRefusedBeforeAnythingIsWritten) {
    list_->CreateTable(MakeTableListItem("Airports", 1));
    // Any save would move this state, so finding it unchanged after the three refusals shows that
    // none of them reached the file.
    const std::uint32_t state = manager_->GetState();
    TACRTableListItem unnamed = MakeTableListItem("x", 2);
    // Set directly, because the name setter itself refuses an empty name.
    unnamed.NameLength = 0;
    EXPECT_EQ(NativeErrorOf([&] { list_->CreateTable(unnamed); }), 40004);
    EXPECT_EQ(NativeErrorOf([&] { list_->RenameTable("Airports", std::string(300, 'A')); }), 40005);
    EXPECT_EQ(NativeErrorOf([&] { list_->RenameTable("Airports", ""); }), 40005);
    EXPECT_EQ(manager_->GetState(), state);
    EXPECT_EQ(Names(*list_), std::vector<std::string>{"Airports"});
    const std::string longest(255, 'L');
    list_->RenameTable("Airports", longest);
    EXPECT_TRUE(list_->IsTableExist(longest));
}

// Tables 1, 2, 3; deleting 1 must not make the next table a second table 3.
TEST_F(TableListTest, NewTableIdsNeverRepeatALiveTable) {
    // The next ID is asked for in each round, after the previous table was added, which gives 1, 2
    // and 3.
    for (const char* name : {"A", "B", "C"}) list_->CreateTable(MakeTableListItem(name, list_->GetNextTableID()));
    list_->DeleteTable("A");
    // Two tables are left, with IDs 2 and 3. Count plus one would give 3 again; the largest live
    // ID plus one gives 4.
    EXPECT_EQ(list_->GetNextTableID(), 4);
    EXPECT_EQ(list_->CreateTable(MakeTableListItem("D", list_->GetNextTableID())), 4);
    // C still has 3 and the largest ID is D's 4, so E gets 5. Callers must use the returned ID and
    // not the one they passed in.
    EXPECT_EQ(list_->CreateTable(MakeTableListItem("E", 3)), 5) << "an ID already in use is replaced";
    // 0 is not a usable ID and is replaced in the same way.
    EXPECT_EQ(list_->CreateTable(MakeTableListItem("F", 0)), 6);
    manager_->ApplyChanges(-2);
    TACRTableListFile reopened(manager_.get());
    reopened.OpenFile(first_);
    reopened.DeleteTable("F");
    // Only live tables count: with F gone the largest ID is 5, so F's 6 is given out again.
    EXPECT_EQ(reopened.GetNextTableID(), 6);
    EXPECT_EQ(reopened.GetTableItem("E").TableID, 5);
}

TEST_F(TableListTest, ReloadsOnlyWhenTheTableListCounterMoves) {
    TACRTableListFile other(manager_.get());
    other.OpenFile(first_);
    EXPECT_EQ(Names(other).size(), 0u);
    // Nothing is applied here. Both lists work under session -2 of the same manager, so one sees
    // the other's pending pages.
    list_->CreateTable(MakeTableListItem("Airports", 1));
    EXPECT_EQ(Names(other), std::vector<std::string>{"Airports"}) << "another list's save moves the counter";

    WriteRawList(0);  // behind both lists' backs, without moving the counter
    EXPECT_EQ(Names(other), std::vector<std::string>{"Airports"});
    manager_->UpdateState(dbstFreeSpaceManager);
    EXPECT_EQ(Names(other), std::vector<std::string>{"Airports"}) << "another counter is no reason to reread";
    manager_->UpdateState(dbstTableList);
    // Only now does the list reread the file and find the empty content written above.
    EXPECT_TRUE(Names(other).empty());
}

TEST_F(TableListTest, ListLengthMustBeWholeEntries) {
    list_->CreateTable(MakeTableListItem("Airports", 1));
    // 1000 bytes are one entry of 544 and 456 left over.
    WriteRawList(1000);
    manager_->UpdateState(dbstTableList);
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { list_->Load(); }, &message), 40002);
    EXPECT_EQ(message, "Invalid structure of TableListFile. File size = 1000, record size = 544 - Native error: 40002");
    EXPECT_EQ(list_->Count(), 1) << "a failed load keeps the entries";

    WriteRawList(1088);
    list_->Load();
    ASSERT_EQ(list_->Count(), 2);
    // Entry 1 starts at byte 544: its length byte is 544 x 3 mod 256 = 96.
    vcl::TStringList names;
    list_->GetTablesList(names);
    // Entry 0 starts with byte 0, whose value is 0, so its name is empty. Loading checks the total
    // length and takes such an entry as it is.
    EXPECT_EQ(names[0].size(), 0u);
    EXPECT_EQ(names[1].size(), 96u);
}

// Two names with the same CRC-32 of their upper-cased form (ref/crc_collision.py) are two
// tables.
TEST_F(TableListTest, NamesWithEqualCrcAreDifferentTables) {
    std::ifstream in(TEST_SOURCE_DIR "/ref/crc_collision.txt");
    std::string a, b;
    ASSERT_TRUE(in >> a >> b);
    // The test rests on this: if the pair did not collide, the checks below would pass without
    // showing anything.
    ASSERT_EQ(GetTableNameCRC(a, true), GetTableNameCRC(b, true));
    list_->CreateTable(MakeTableListItem(a, 1));
    // A search that compared only CRCs would find the first table here and refuse to create the
    // second.
    EXPECT_FALSE(list_->IsTableExist(b));
    EXPECT_EQ(list_->CreateTable(MakeTableListItem(b, 2)), 2);
    EXPECT_EQ(list_->GetTableItem(b).TableID, 2);
    // The delete has to compare names as well, or it could remove the other table's entry.
    list_->DeleteTable(a);
    EXPECT_EQ(Names(*list_), std::vector<std::string>{b});
}
