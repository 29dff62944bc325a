// Records of a disk table on pages of a real database file (4096-byte pages, 4056 data
// bytes): slots on shared row pages and chains for large records, the table page map that
// keeps them, navigation in file order, record numbers against a plain model, out-of-row
// varchar values with their item maps and chains, and refusals of damaged pages and IDs.
#include "VODDiskEngineRecords.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "TestSupport.h"
#include "VODBaseEngineRecordBuffer.h"
#include "VODRecordBuffer.h"

using testsupport::NativeErrorOf;

namespace {

constexpr std::int32_t kSession = 1;
constexpr std::int32_t kTableID = 7;
constexpr std::int32_t kDataSize = 4056;

// File order of record IDs: page, then slot.
struct IDLess {
    bool operator()(const TACRRecordID& a, const TACRRecordID& b) const {
        return a.PageNo != b.PageNo ? a.PageNo < b.PageNo : a.PageItemNo < b.PageItemNo;
    }
};
std::int64_t Key(const TACRRecordID& id) { return static_cast<std::int64_t>(id.PageNo) * 65536 + id.PageItemNo; }
bool SameID(const TACRRecordID& a, const TACRRecordID& b) {
    return a.PageNo == b.PageNo && a.PageItemNo == b.PageItemNo;
}

class RecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/vod_records_XXXXXX";
        const int fd = ::mkstemp(name);
        ASSERT_GE(fd, 0);
        ::close(fd);
        path_ = name;
        manager_ = std::make_unique<TACRDiskPageManager>(TACRLockParams{});
        manager_->CreateAndOpenDatabase(path_, u"", 4096, 4);
        TACRSystemDirectory directory(manager_.get());
        directory.CreateDirectory();
        TACRTablePFSMapFile mapFile(manager_.get(), nullptr);
        mapFirst_ = mapFile.CreateFile(kTableID);
        manager_->ApplyChanges(-2);
        context_.PageManager = manager_.get();
        context_.TableID = kTableID;
        context_.TableName = "T";
    }
    void TearDown() override {
        records_.reset();
        manager_->CancelChanges(kSession);
        manager_->CancelChanges(-2);
        manager_.reset();
        std::remove(path_.c_str());
    }

    TACRFieldDef* AddField(TACRBaseFieldType Type, std::int32_t Size) {
        TACRFieldDef* f = fields_.AddCreated();
        f->Name = "F" + std::to_string(fields_.GetCount());
        f->SetFieldDefDataType(Type, Size);
        return f;
    }
    void Open() {
        fields_.RecalcFieldOffsets();
        records_ = std::make_unique<TACRDiskRecordManager>(context_, fields_, mapFirst_);
        records_->ReadTablePFSMapFile(kSession);
        record_.assign(static_cast<std::size_t>(fields_.GetMemoryRecordBufferSize()), 0);
    }
    // Applies the session's changes with the page map written, as the table object does.
    void Apply() {
        records_->WriteTablePFSMapFile(kSession);
        manager_->ApplyChanges(kSession);
    }
    // A record whose fixed bytes all hold Seed (field 0 is bftBytes).
    std::uint8_t* Fixed(std::uint8_t Seed) {
        std::fill(record_.begin(), record_.end(), 0);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(fields_.GetDef(0)->MemorySize), Seed);
        SetFieldData(0, fields_, bytes.data(), record_.data());
        return record_.data();
    }
    std::uint8_t FirstByteOf(const TACRRecordID& ID) {
        records_->LoadDiskRecord(kSession, ID, records_->DiskRecordBuffer.data());
        return records_->DiskRecordBuffer[static_cast<std::size_t>(fields_.GetDef(0)->DiskOffset)];
    }
    TACRPage* Page(std::int32_t N) { return manager_->GetPage(kSession, N); }
    TACRDiskPageHeader HeaderOf(std::int32_t N) {
        TACRPage* p = Page(N);
        TACRDiskPageHeader h;
        std::memcpy(&h, p->GetPageHeader(), sizeof(h));
        manager_->PutPage(p);
        return h;
    }
    std::vector<TACRRecordID> Walk(bool Backward = false) {
        std::vector<TACRRecordID> ids;
        TACRNavigationInfo info;
        info.SessionID = kSession;
        info.RecordBuffer = record_.data();
        (Backward ? info.FromLast : info.FromFirst) = true;
        info.GetRecordMode = Backward ? grmPrior : grmNext;
        for (;;) {
            records_->GetRecordBuffer(info);
            if (info.GetRecordResult != grrOK) break;
            ids.push_back(info.RecordID);
        }
        return ids;
    }

    std::string path_;
    std::unique_ptr<TACRDiskPageManager> manager_;
    std::int32_t mapFirst_ = -1;
    TACRDiskTableContext context_;
    TACRFieldDefs fields_;
    std::unique_ptr<TACRDiskRecordManager> records_;
    std::vector<std::uint8_t> record_;
};

}  // namespace

TEST_F(RecordsTest, HundredByteRecordsFillFortySlotsThenStartASecondPageAndSurviveReopening) {
    AddField(bftBytes, 99);
    Open();
    ASSERT_EQ(records_->GetDiskRecordBufferSize(), 100);
    ASSERT_FALSE(records_->GetLargeRecords());
    EXPECT_EQ(records_->GetRecordsPerPage(), 40);
    std::vector<TACRRecordID> ids(41);
    for (int i = 0; i < 41; ++i) ASSERT_TRUE(records_->AddRecord(Fixed(static_cast<std::uint8_t>(i + 1)), ids[i], kSession));
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(std::int32_t(ids[i].PageNo), std::int32_t(ids[0].PageNo));
        EXPECT_EQ(int(ids[i].PageItemNo), i);
    }
    EXPECT_NE(std::int32_t(ids[40].PageNo), std::int32_t(ids[0].PageNo));
    EXPECT_EQ(int(ids[40].PageItemNo), 0);
    auto& maps = records_->GetPageMapsManager();
    EXPECT_EQ(maps.GetPageRecordCount(kSession, std::int32_t(ids[0].PageNo)), 40);
    EXPECT_EQ(maps.GetPageRecordCount(kSession, std::int32_t(ids[40].PageNo)), 1);
    EXPECT_EQ(records_->GetRecordCount(), 41);
    Apply();

    // The slot bitmap: set bit = free. A full page has 40 clear bits; the second page only bit 0.
    TACRPage* full = Page(ids[0].PageNo);
    const std::uint8_t* data = full->GetPageData();
    EXPECT_EQ(data[0] | data[1] | data[2] | data[3] | data[4], 0);
    EXPECT_EQ(int(reinterpret_cast<const TACRDiskPageHeader*>(full->GetPageHeader())->PageType), PageTypeIDTableRows);
    EXPECT_EQ(data[5 + 7 * 100 + 1], 8);  // slot 7's record after its null bitmap byte
    manager_->PutPage(full);
    TACRPage* second = Page(ids[40].PageNo);
    EXPECT_EQ(second->GetPageData()[0], 0xFE);
    manager_->PutPage(second);

    // A fresh manager over the applied file sees the same records in file order.
    records_ = std::make_unique<TACRDiskRecordManager>(context_, fields_, mapFirst_);
    records_->ReadTablePFSMapFile(kSession);
    const auto walked = Walk();
    ASSERT_EQ(walked.size(), 41u);
    for (int i = 0; i < 41; ++i) {
        EXPECT_TRUE(SameID(walked[i], ids[i]));
        EXPECT_EQ(FirstByteOf(ids[i]), i + 1);
    }
    const auto back = Walk(true);
    ASSERT_EQ(back.size(), 41u);
    EXPECT_TRUE(SameID(back.front(), ids[40]));

    // Next from the last record: EOF, the ID unchanged.
    TACRNavigationInfo info;
    info.SessionID = kSession;
    info.RecordBuffer = record_.data();
    info.RecordID = ids[40];
    records_->GetRecordBuffer(info);
    EXPECT_EQ(info.GetRecordResult, grrEOF);
    EXPECT_TRUE(SameID(info.RecordID, ids[40]));
}

TEST_F(RecordsTest, DeletingTheLastRecordOfAPageFreesItAndOneOfTwoKeepsIt) {
    AddField(bftBytes, 99);
    Open();
    TACRRecordID a, b, c;
    records_->AddRecord(Fixed(1), a, kSession);
    records_->AddRecord(Fixed(2), b, kSession);
    auto& maps = records_->GetPageMapsManager();
    records_->DeleteRecord(a, kSession);
    EXPECT_EQ(maps.GetPageRecordCount(kSession, std::int32_t(b.PageNo)), 1);
    EXPECT_FALSE(records_->IsRecordExists(a, kSession));
    EXPECT_EQ(NativeErrorOf([&] { FirstByteOf(a); }), 10525);
    // Deleting a free slot again is refused and changes nothing.
    EXPECT_EQ(NativeErrorOf([&] { records_->DeleteRecord(a, kSession); }), 10525);
    EXPECT_EQ(maps.GetPageRecordCount(kSession, std::int32_t(b.PageNo)), 1);
    records_->DeleteRecord(b, kSession);
    EXPECT_EQ(maps.GetPageRecordCount(kSession, std::int32_t(b.PageNo)), VODTablePageNotUsed);
    EXPECT_EQ(records_->GetRecordCount(), 0);
    EXPECT_TRUE(Walk().empty());
    // The freed page is the session's next new page: the row takes it again.
    records_->AddRecord(Fixed(3), c, kSession);
    EXPECT_EQ(std::int32_t(c.PageNo), std::int32_t(b.PageNo));
    EXPECT_EQ(FirstByteOf(c), 3);
}

TEST_F(RecordsTest, ModeBoundaryAndSlotsChecks) {
    // 2027 bytes still fit two to a page; 2028 makes records large.
    AddField(bftBytes, 2026);
    Open();
    EXPECT_FALSE(records_->GetLargeRecords());
    EXPECT_EQ(records_->GetRecordsPerPage(), 2);
    TACRRecordID id;
    records_->AddRecord(Fixed(9), id, kSession);
    // IDs from outside (an index, a bitmap, a stored reference) are checked against the slots.
    TACRRecordID badSlot{id.PageNo, 2};
    TACRRecordID freeSlot{id.PageNo, 1};
    TACRRecordID beyond{1 << 20, 0};
    TACRRecordID mapPage{0, 0};
    EXPECT_FALSE(records_->IsRecordExists(badSlot, kSession));
    EXPECT_FALSE(records_->IsRecordExists(freeSlot, kSession));
    EXPECT_FALSE(records_->IsRecordExists(beyond, kSession));
    EXPECT_EQ(NativeErrorOf([&] { FirstByteOf(badSlot); }), 10526);
    EXPECT_EQ(NativeErrorOf([&] { FirstByteOf(beyond); }), VODDamagedPageReference);
    EXPECT_EQ(NativeErrorOf([&] { FirstByteOf(mapPage); }), VODDamagedPageReference);
    EXPECT_EQ(NativeErrorOf([&] { records_->GetRecNoByRecordID(badSlot, kSession); }), VODDamagedPageReference);
}

TEST_F(RecordsTest, AFiveThousandByteRecordTakesAChainOfTwoPages) {
    AddField(bftBytes, 4999);
    Open();
    ASSERT_TRUE(records_->GetLargeRecords());
    std::vector<std::uint8_t> bytes(4999);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    SetFieldData(0, fields_, bytes.data(), record_.data());
    TACRRecordID id;
    records_->AddRecord(record_.data(), id, kSession);
    EXPECT_EQ(int(id.PageItemNo), 0);
    Apply();
    const TACRDiskPageHeader first = HeaderOf(id.PageNo);
    ASSERT_NE(int(first.NextPageNo), -1);
    const TACRDiskPageHeader second = HeaderOf(first.NextPageNo);
    EXPECT_EQ(int(second.NextPageNo), -1);
    EXPECT_EQ(int(first.PageType), PageTypeIDTableRows);
    EXPECT_EQ(int(second.PageType), PageTypeIDTableRows);
    auto& maps = records_->GetPageMapsManager();
    std::uint16_t entry;
    TACRTablePageType kind;
    maps.GetPageTypeAndRecordCount(kSession, id.PageNo, entry, kind);
    EXPECT_EQ(entry, 1);
    EXPECT_EQ(kind, tptRowStart);
    maps.GetPageTypeAndRecordCount(kSession, first.NextPageNo, entry, kind);
    EXPECT_EQ(entry, 0);
    EXPECT_EQ(kind, tptRowContinue);
    // 4056 bytes on the first page, 944 on the second: byte 4056 of the record opens page two.
    TACRPage* p2 = Page(first.NextPageNo);
    EXPECT_EQ(p2->GetPageData()[0], bytes[4055]);
    EXPECT_EQ(p2->GetPageData()[943], bytes[4998]);
    manager_->PutPage(p2);
    std::fill(record_.begin(), record_.end(), 0);
    const auto walked = Walk();
    ASSERT_EQ(walked.size(), 1u);
    EXPECT_EQ(std::memcmp(record_.data() + fields_.GetDef(0)->MemoryOffset, bytes.data(), bytes.size()), 0);
    // A continuation page is no record.
    TACRRecordID cont{first.NextPageNo, 0};
    EXPECT_FALSE(records_->IsRecordExists(cont, kSession));
    EXPECT_EQ(NativeErrorOf([&] { FirstByteOf(cont); }), 10525);
    records_->DeleteRecord(id, kSession);
    maps.GetPageTypeAndRecordCount(kSession, first.NextPageNo, entry, kind);
    EXPECT_EQ(entry, VODTablePageNotUsed);
    EXPECT_EQ(records_->GetRecordCount(), 0);
}

TEST_F(RecordsTest, RecordNumbersAndIDsAreInverseOverRandomInsertsAndDeletes) {
    AddField(bftBytes, 499);  // 8 slots a page: many pages, many partly used
    Open();
    std::mt19937 random(20);
    std::set<TACRRecordID, IDLess> model;  // file order: page, then slot
    auto check = [&] {
        ASSERT_EQ(records_->GetRecordCount(), static_cast<std::int64_t>(model.size()));
        std::int64_t n = 1;
        for (const auto& id : model) {
            ASSERT_EQ(records_->GetRecNoByRecordID(id, kSession), n);
            ASSERT_TRUE(SameID(records_->GetRecordIDByRecNo(n, kSession), id));
            ++n;
        }
        EXPECT_EQ(records_->GetRecordIDByRecNo(n, kSession).PageNo, -1);
    };
    for (int op = 0; op < 3000; ++op) {
        if (model.empty() || random() % 5 < 3) {
            TACRRecordID id;
            records_->AddRecord(Fixed(static_cast<std::uint8_t>(op)), id, kSession);
            ASSERT_TRUE(model.insert(id).second);
        } else {
            auto it = model.begin();
            std::advance(it, random() % model.size());
            TACRRecordID id = *it;
            records_->DeleteRecord(id, kSession);
            model.erase(it);
        }
        if (op % 500 == 499) check();
    }
    const auto walked = Walk();
    ASSERT_EQ(walked.size(), model.size());
    EXPECT_TRUE(std::equal(walked.begin(), walked.end(), model.begin(), SameID));
}

// ---- values ----

TEST_F(RecordsTest, TheTextAbcIsATwentyFourByteItemOnAValuePage) {
    AddField(bftVarchar, 10);
    Open();
    const char* text = "abc";
    SetFieldData(0, fields_, text, record_.data());
    TACRRecordID id;
    records_->AddRecord(record_.data(), id, kSession);
    records_->LoadDiskRecord(kSession, id, records_->DiskRecordBuffer.data());
    TACRRecordID ref;
    std::memcpy(&ref, records_->DiskRecordBuffer.data() + fields_.GetDef(0)->DiskOffset, 6);
    EXPECT_EQ(int(ref.PageItemNo), 0);
    Apply();
    TACRPage* page = Page(ref.PageNo);
    const std::uint8_t* d = page->GetPageData();
    EXPECT_EQ(int(reinterpret_cast<const TACRDiskPageHeader*>(page->GetPageHeader())->PageType), PageTypeIDTableDataSmall);
    const std::uint8_t expected[24] = {0xFF, 0xFF, 0xFF, 0xFF, 4, 0, 0, 0, 0, 0, 0, 0,
                                       4,    0,    0,    0,    0, 0, 0, 0, 'a', 'b', 'c', 0};
    EXPECT_EQ(std::memcmp(d, expected, 24), 0);
    const std::uint8_t tail[6] = {0, 0, 24, 0, 1, 0};  // map (0, 24), count 1
    EXPECT_EQ(std::memcmp(d + kDataSize - 6, tail, 6), 0);
    manager_->PutPage(page);
    std::uint16_t entry;
    TACRTablePageType kind;
    records_->GetPageMapsManager().GetPageTypeAndRecordCount(kSession, ref.PageNo, entry, kind);
    EXPECT_EQ(kind, tptVarchar);
    EXPECT_EQ(entry, kDataSize - 2 - 4 - 24);
    std::fill(record_.begin(), record_.end(), 0x55);
    ASSERT_EQ(Walk().size(), 1u);
    char back[16] = {};
    ASSERT_TRUE(GetFieldData(0, fields_, back, record_.data()));
    EXPECT_STREQ(back, "abc");
}

TEST_F(RecordsTest, ItemSizesDecideBetweenValuePagesAndChains) {
    AddField(bftBytes, 8);
    Open();
    struct Case {
        std::int64_t Stored;
        std::uint16_t PageType;
        int Pages;
    };
    const Case cases[] = {{4029, PageTypeIDTableDataSmall, 1},  // item 4049
                          {4030, PageTypeIDTableDataLarge, 1},  // item 4050: a chain of one page
                          {10000, PageTypeIDTableDataLarge, 3}};
    for (const auto& c : cases) {
        std::vector<std::uint8_t> data(static_cast<std::size_t>(c.Stored));
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i % 251);
        const TACRPartialTemporaryBLOBDescriptor descriptor{17, 99, c.Stored};
        const TACRRecordID ref = records_->InternalWriteBLOBOrVarcharValue(kSession, descriptor, data.data(), false);
        int pages = 0;
        for (std::int32_t p = ref.PageNo; p != -1; p = HeaderOf(p).NextPageNo) {
            EXPECT_EQ(int(HeaderOf(p).PageType), int(c.PageType));
            ++pages;
        }
        EXPECT_EQ(pages, c.Pages) << c.Stored;
        TACRPartialTemporaryBLOBDescriptor back{};
        std::vector<std::uint8_t> read;
        records_->InternalReadBLOBOrVarcharValue(kSession, ref, back, read);
        EXPECT_EQ(std::int32_t(back.FirstWord), 17);
        EXPECT_EQ(std::int64_t(back.Length), 99);
        EXPECT_EQ(std::int64_t(back.StoredSize), c.Stored);
        EXPECT_EQ(read, data);
        records_->InternalDeleteBLOBOrVarcharValue(kSession, ref, tptBLOB, "B");
        EXPECT_EQ(records_->GetPageMapsManager().GetPageRecordCount(kSession, std::int32_t(ref.PageNo)), VODTablePageNotUsed);
    }
}

TEST_F(RecordsTest, DeletingAnItemCompactsItsPageAndItsNumberIsReused) {
    AddField(bftBytes, 8);
    Open();
    auto write = [&](char c, std::int64_t n) {
        std::vector<std::uint8_t> data(static_cast<std::size_t>(n), static_cast<std::uint8_t>(c));
        return records_->InternalWriteBLOBOrVarcharValue(kSession, {-1, n, n}, data.data(), true);
    };
    const TACRRecordID a = write('a', 10), b = write('b', 20), c = write('c', 30);
    ASSERT_EQ(std::int32_t(a.PageNo), std::int32_t(b.PageNo));
    ASSERT_EQ(std::int32_t(a.PageNo), std::int32_t(c.PageNo));
    EXPECT_EQ(int(b.PageItemNo), 1);
    EXPECT_EQ(int(c.PageItemNo), 2);
    {
        // Read before the delete too: where item 2 lay must not be remembered past it.
        TACRPartialTemporaryBLOBDescriptor before{};
        std::vector<std::uint8_t> value;
        records_->InternalReadBLOBOrVarcharValue(kSession, c, before, value);
        EXPECT_EQ(value, std::vector<std::uint8_t>(30, 'c'));
    }
    records_->InternalDeleteBLOBOrVarcharValue(kSession, a, tptVarchar, "V");
    TACRPage* page = Page(a.PageNo);
    const std::uint8_t* d = page->GetPageData();
    EXPECT_EQ(d[20], 'b');       // item 1 moved to offset 0
    EXPECT_EQ(d[40 + 20], 'c');  // item 2 right behind it
    const auto map = records_->LoadDataItemsMapFromPage(1, *page);
    manager_->PutPage(page);
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map[0].ItemNo, 1);
    EXPECT_EQ(map[0].ItemSize, 40);
    EXPECT_EQ(map[1].ItemNo, 2);
    EXPECT_EQ(records_->GetPageMapsManager().GetPageRecordCount(kSession, std::int32_t(a.PageNo)), kDataSize - (90 + 8 + 2));
    TACRPartialTemporaryBLOBDescriptor back{};
    std::vector<std::uint8_t> read;
    records_->InternalReadBLOBOrVarcharValue(kSession, c, back, read);
    EXPECT_EQ(read, std::vector<std::uint8_t>(30, 'c'));
    const TACRRecordID again = write('d', 5);
    EXPECT_EQ(std::int32_t(again.PageNo), std::int32_t(a.PageNo));
    EXPECT_EQ(int(again.PageItemNo), 0);
    records_->InternalReadBLOBOrVarcharValue(kSession, again, back, read);
    EXPECT_EQ(read, std::vector<std::uint8_t>(5, 'd'));
    records_->InternalReadBLOBOrVarcharValue(kSession, c, back, read);
    EXPECT_EQ(read, std::vector<std::uint8_t>(30, 'c'));
    // A number no entry uses is refused, as is deleting it.
    EXPECT_EQ(NativeErrorOf([&] { records_->InternalReadBLOBOrVarcharValue(kSession, {std::int32_t(a.PageNo), 9}, back, read); }),
              10549);
    EXPECT_EQ(NativeErrorOf([&] { records_->InternalDeleteBLOBOrVarcharValue(kSession, {std::int32_t(a.PageNo), 9}, tptVarchar, "V"); }),
              10546);
}

TEST_F(RecordsTest, DamagedValuePagesAreRefusedBeforeUse) {
    AddField(bftBytes, 8);
    Open();
    const std::vector<std::uint8_t> data(100, 1);
    const TACRRecordID small = records_->InternalWriteBLOBOrVarcharValue(kSession, {-1, 100, 100}, data.data(), true);
    // A second item on the same page: the map then holds two 120-byte entries, the first at
    // 10 bytes before the end of the data area and the second at 6.
    const std::vector<std::uint8_t> other(100, 3);
    const TACRRecordID second = records_->InternalWriteBLOBOrVarcharValue(kSession, {-1, 100, 100}, other.data(), true);
    ASSERT_EQ(second.PageNo, small.PageNo);
    ASSERT_EQ(second.PageItemNo, 1);
    const std::vector<std::uint8_t> big(9000, 2);
    const TACRRecordID chain = records_->InternalWriteBLOBOrVarcharValue(kSession, {-1, 9000, 9000}, big.data(), true);
    struct Damage {
        const char* What;
        TACRRecordID Ref;
        std::int32_t Offset;  // in the data area; negative: from its end
        std::vector<std::uint8_t> Bytes;
    };
    const Damage cases[] = {
        {"count beyond the page", small, -2, {0xFF, 0x7F}},
        {"item smaller than a descriptor", small, -4, {19, 0}},
        {"items beyond the page", small, -4, {0xF0, 0x0F}},
        {"descriptor size disagrees", small, 12, {7, 0, 0, 0}},
        {"two items numbered alike", small, -6, {0, 0}},
        {"two items with one large number", small, -10, {0x2C, 0x01, 120, 0, 0x2C, 0x01, 120, 0}},
        {"chain longer than the file", chain, 12, {0, 0, 0, 0, 0, 0, 0, 1}},
        {"negative chain size", chain, 12, {0, 0, 0, 0, 0, 0, 0, 0x80}},
    };
    for (const auto& c : cases) {
        // Read once while sound, so that a map remembered as checked would be at hand.
        {
            TACRPartialTemporaryBLOBDescriptor back{};
            std::vector<std::uint8_t> read;
            records_->InternalReadBLOBOrVarcharValue(kSession, c.Ref, back, read);
        }
        TACRPage* page = Page(c.Ref.PageNo);
        page->SetIsDirty(true);
        std::uint8_t* at = page->GetPageData() + (c.Offset < 0 ? kDataSize + c.Offset : c.Offset);
        std::vector<std::uint8_t> saved(at, at + c.Bytes.size());
        std::memcpy(at, c.Bytes.data(), c.Bytes.size());
        manager_->PutPage(page);
        TACRPartialTemporaryBLOBDescriptor back{};
        std::vector<std::uint8_t> read;
        EXPECT_EQ(NativeErrorOf([&] { records_->InternalReadBLOBOrVarcharValue(kSession, c.Ref, back, read); }),
                  VODDamagedPageReference)
            << c.What;
        page = Page(c.Ref.PageNo);
        std::memcpy(page->GetPageData() + (c.Offset < 0 ? kDataSize + c.Offset : c.Offset), saved.data(), saved.size());
        manager_->PutPage(page);
    }
    // Large item numbers that differ are sound: the second item is found by its own.
    TACRPage* numbered = Page(small.PageNo);
    numbered->SetIsDirty(true);
    const std::uint8_t large[] = {0x2C, 0x01, 120, 0, 0x2D, 0x01, 120, 0};
    std::memcpy(numbered->GetPageData() + kDataSize - 10, large, sizeof large);
    manager_->PutPage(numbered);
    {
        TACRPartialTemporaryBLOBDescriptor back{};
        std::vector<std::uint8_t> read;
        records_->InternalReadBLOBOrVarcharValue(kSession, {small.PageNo, 301}, back, read);
        EXPECT_EQ(read, other);
        EXPECT_EQ(NativeErrorOf([&] { records_->InternalReadBLOBOrVarcharValue(kSession, small, back, read); }), 10549);
    }
    // A chain cut short reads fewer bytes than stored.
    TACRPage* first = Page(chain.PageNo);
    reinterpret_cast<TACRDiskPageHeader*>(first->GetPageHeader())->NextPageNo = -1;
    manager_->PutPage(first);
    TACRPartialTemporaryBLOBDescriptor back{};
    std::vector<std::uint8_t> read;
    EXPECT_EQ(NativeErrorOf([&] { records_->InternalReadBLOBOrVarcharValue(kSession, chain, back, read); }), 10538);
    // A reference to a row page is no value.
    TACRRecordID row;
    records_->AddRecord(Fixed(1), row, kSession);
    EXPECT_EQ(NativeErrorOf([&] { records_->InternalReadBLOBOrVarcharValue(kSession, {std::int32_t(row.PageNo), 0}, back, read); }),
              10536);
}

// A record or value whose page is neither the session's change nor cached is copied in parts
// straight from the file, and the page stays out of the cache: the parts get the checks a
// taken page gets, a session's own change still comes first, and another session reads the
// committed bytes.
TEST_F(RecordsTest, ReadsOfPagesOutsideTheCacheCopyPartsOfTheFileWithTheSameChecks) {
    AddField(bftBytes, 8);
    Open();
    TACRRecordID row;
    records_->AddRecord(Fixed(5), row, kSession);
    const std::vector<std::uint8_t> data(100, 1), other(100, 3);
    const TACRRecordID first = records_->InternalWriteBLOBOrVarcharValue(kSession, {-1, 100, 100}, data.data(), true);
    const TACRRecordID second = records_->InternalWriteBLOBOrVarcharValue(kSession, {-1, 100, 100}, other.data(), true);
    ASSERT_EQ(second.PageNo, first.PageNo);
    Apply();
    manager_->ClearCache();
    auto value = [&](std::int32_t Session, const TACRRecordID& Ref) {
        TACRPartialTemporaryBLOBDescriptor back{};
        std::vector<std::uint8_t> read;
        records_->InternalReadBLOBOrVarcharValue(Session, Ref, back, read);
        return read;
    };
    EXPECT_EQ(FirstByteOf(row), 5);
    EXPECT_EQ(value(kSession, second), other);
    EXPECT_EQ(value(kSession, first), data);
    EXPECT_EQ(manager_->CachedPageCount(), 0);

    // The session's own change of the row page is what it reads; another session reads the file.
    TACRPage* page = Page(row.PageNo);
    page->SetIsDirty(true);
    page->GetPageData()[records_->GetRecordsPerPage() / 8 + 1 + row.PageItemNo * records_->GetDiskRecordBufferSize() +
                        fields_.GetDef(0)->DiskOffset] = 9;
    manager_->PutPage(page);
    EXPECT_EQ(FirstByteOf(row), 9);
    records_->LoadDiskRecord(kSession + 1, row, records_->DiskRecordBuffer.data());
    EXPECT_EQ(records_->DiskRecordBuffer[static_cast<std::size_t>(fields_.GetDef(0)->DiskOffset)], 5);
    manager_->CancelChanges(kSession);

    // Damage written into the file under the mapping the reads copy from.
    const int fd = ::open(path_.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct Damage {
        const char* What;
        std::int32_t PageNo;
        std::int32_t Offset;  // from the page's start; negative: from its end
        std::vector<std::uint8_t> Bytes;
        std::function<void()> Read;
        std::int32_t Error;
    };
    constexpr std::int32_t kTypeAt = offsetof(TACRDiskPageHeader, PageType);
    constexpr std::int32_t kOwnerAt = offsetof(TACRDiskPageHeader, OwnerID);
    const auto readRow = [&] { FirstByteOf(row); };
    const auto readValue = [&] { value(kSession, second); };
    const Damage cases[] = {
        {"row page of another type", row.PageNo, kTypeAt, {10, 0}, readRow, VODDamagedPageReference},
        {"row page of another table", row.PageNo, kOwnerAt, {8, 0, 0, 0}, readRow, VODDamagedPageReference},
        {"free slot", row.PageNo, 40, {0xFF}, readRow, 10525},
        {"value page of a row type", first.PageNo, kTypeAt, {12, 0}, readValue, 10536},
        {"count beyond the page", first.PageNo, -2, {0xFF, 0x7F}, readValue, VODDamagedPageReference},
        {"no items", first.PageNo, -2, {0, 0}, readValue, 10537},
        {"item smaller than a descriptor", first.PageNo, -4, {19, 0}, readValue, VODDamagedPageReference},
        {"two items numbered alike", first.PageNo, -6, {0, 0}, readValue, VODDamagedPageReference},
        {"descriptor size disagrees", first.PageNo, 40 + 120 + 12, {7, 0, 0, 0}, readValue, VODDamagedPageReference},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        c.Read();  // sound first: a map remembered as checked is then at hand
        const std::int64_t at = manager_->GetPageOffset(c.PageNo) + (c.Offset < 0 ? 4096 + c.Offset : c.Offset);
        std::vector<std::uint8_t> saved(c.Bytes.size());
        ASSERT_EQ(::pread(fd, saved.data(), saved.size(), at), static_cast<ssize_t>(saved.size()));
        ASSERT_EQ(::pwrite(fd, c.Bytes.data(), c.Bytes.size(), at), static_cast<ssize_t>(c.Bytes.size()));
        EXPECT_EQ(NativeErrorOf(c.Read), c.Error);
        ASSERT_EQ(::pwrite(fd, saved.data(), saved.size(), at), static_cast<ssize_t>(saved.size()));
        EXPECT_NO_THROW(c.Read());
    }
    ::close(fd);
    EXPECT_EQ(manager_->CachedPageCount(), 0);
}

// ---- value pages known unchanged ----

// Corrupts the item map of value page PageNo through the session's page cache (two entries
// numbered alike, when it has two; else an item smaller than a descriptor) and returns what
// it overwrote.
namespace {
std::vector<std::uint8_t> DamageItemMap(TACRPageManager& Manager, std::int32_t Session, std::int32_t PageNo,
                                        std::vector<std::uint8_t>* Restore = nullptr) {
    TACRPage* page = Manager.GetPage(Session, PageNo);
    page->SetIsDirty(true);
    std::uint8_t* tail = page->GetPageData() + kDataSize - 6;  // the last entry and the count
    std::vector<std::uint8_t> saved(tail, tail + 6);
    if (Restore != nullptr) {
        std::memcpy(tail, Restore->data(), 6);
    } else {
        std::uint16_t count;
        std::memcpy(&count, tail + 4, 2);
        const std::uint16_t damage = count >= 2 ? 0 : 19;  // number 0 again, or size 19
        std::memcpy(tail + (count >= 2 ? 0 : 2), &damage, 2);
    }
    Manager.PutPage(page);
    return saved;
}
}  // namespace

// A reader that knows a value page's map as checked reads it again unchecked only while the
// bytes are the same: this program's own change of the page, applied or not, read from the
// cache or the file, is checked again, though the table trusts the file (opened exclusively).
TEST_F(RecordsTest, AValueMapKnownCheckedIsCheckedAgainAfterThisProgramChangedItsPage) {
    AddField(bftBytes, 8);
    Open();
    const std::vector<std::uint8_t> data(100, 1), other(100, 3);
    const TACRRecordID first = records_->InternalWriteBLOBOrVarcharValue(kSession, {-1, 100, 100}, data.data(), true);
    const TACRRecordID second = records_->InternalWriteBLOBOrVarcharValue(kSession, {-1, 100, 100}, other.data(), true);
    ASSERT_EQ(second.PageNo, first.PageNo);
    Apply();
    TACRDiskTableContext trusting = context_;
    trusting.SyncCallback = [](std::uint32_t) { return false; };
    TACRDiskRecordManager reader(trusting, fields_, mapFirst_);
    auto read = [&](std::int32_t Session) {
        TACRPartialTemporaryBLOBDescriptor back{};
        std::vector<std::uint8_t> bytes;
        reader.InternalReadBLOBOrVarcharValue(Session, second, back, bytes);
        return bytes;
    };
    struct Case {
        const char* What;
        bool Applied;
        bool FromFile;  // the cache dropped, so the stored image is read
    };
    for (const Case c : {Case{"own change, not applied", false, false}, Case{"applied, from the cache", true, false},
                         Case{"applied, from the file", true, true}}) {
        SCOPED_TRACE(c.What);
        manager_->ClearCache();
        EXPECT_EQ(read(kSession), other);  // checked now, from the file
        EXPECT_EQ(read(kSession), other);  // known
        std::vector<std::uint8_t> saved = DamageItemMap(*manager_, kSession, first.PageNo);
        if (c.Applied) manager_->ApplyChanges(kSession);
        if (c.FromFile) manager_->ClearCache();
        EXPECT_EQ(NativeErrorOf([&] { read(kSession); }), VODDamagedPageReference);
        if (!c.Applied) {
            EXPECT_EQ(read(kSession + 1), other);  // another session reads the file
        }
        DamageItemMap(*manager_, kSession, first.PageNo, &saved);
        manager_->ApplyChanges(kSession);
        EXPECT_EQ(read(kSession), other);
    }
}

// Another connection to the file (another program) adds a value to a page and then damages
// its map; a reader that takes a read lock after each change (its table keeps pages read
// under the lock's state) sees the new value and the damage, whether it had the page cached
// or reads the file's image.
TEST_F(RecordsTest, AReaderSeesAnotherConnectionsValuesAndDamageUnderItsNextReadLock) {
    AddField(bftBytes, 8);
    Open();
    const std::vector<std::uint8_t> data(100, 1), added(100, 7);
    const TACRRecordID first = records_->InternalWriteBLOBOrVarcharValue(kSession, {-1, 100, 100}, data.data(), true);
    Apply();
    records_.reset();
    manager_->CloseDatabase();
    bool readOnly = false;
    manager_->OpenDatabase(path_, u"", readOnly, false, false);
    TACRDiskPageManager other{TACRLockParams{}};
    other.OpenDatabase(path_, u"", readOnly, false, false);
    TACRDiskTableContext writing = context_;
    writing.PageManager = &other;
    TACRDiskRecordManager writer(writing, fields_, mapFirst_);
    std::uint32_t lockState = 0;
    TACRDiskTableContext locked = context_;
    locked.SyncCallback = [&](std::uint32_t PageState) {
        return manager_->IsStateChanged(lockState, PageState, dbstData);
    };
    TACRDiskRecordManager reader(locked, fields_, mapFirst_);
    auto read = [&](const TACRRecordID& Ref) {
        TACRPartialTemporaryBLOBDescriptor back{};
        std::vector<std::uint8_t> bytes;
        reader.InternalReadBLOBOrVarcharValue(kSession, Ref, back, bytes);
        return bytes;
    };
    for (const bool cached : {true, false}) {
        SCOPED_TRACE(cached ? "page cached" : "page read from the file");
        lockState = manager_->GetState();
        manager_->ClearCache();
        if (cached) manager_->PutPage(manager_->GetPage(kSession, first.PageNo));
        EXPECT_EQ(read(first), data);
        EXPECT_EQ(read(first), data);  // known
        writer.ReadTablePFSMapFile(kSession);
        const TACRRecordID next = writer.InternalWriteBLOBOrVarcharValue(kSession, {-1, 100, 100}, added.data(), true);
        ASSERT_EQ(next.PageNo, first.PageNo);
        writer.WriteTablePFSMapFile(kSession);
        other.ApplyChanges(kSession);
        lockState = manager_->GetState();
        EXPECT_EQ(read(next), added);
        EXPECT_EQ(read(first), data);
        std::vector<std::uint8_t> saved = DamageItemMap(other, kSession, first.PageNo);
        other.ApplyChanges(kSession);
        lockState = manager_->GetState();
        EXPECT_EQ(NativeErrorOf([&] { read(first); }), VODDamagedPageReference);
        DamageItemMap(other, kSession, first.PageNo, &saved);
        writer.InternalDeleteBLOBOrVarcharValue(kSession, next, tptVarchar, "V");
        writer.WriteTablePFSMapFile(kSession);
        other.ApplyChanges(kSession);
    }
    other.CloseDatabase();
}

// A session's next value goes onto the page it filled last without another look at the page's
// map only while nothing else changed the page: a change made under its stamp (here damage)
// is found by the next write.
TEST_F(RecordsTest, AWriteAfterTheLastFilledValuePageWasChangedChecksItsMapAgain) {
    AddField(bftBytes, 8);
    Open();
    const std::vector<std::uint8_t> data(100, 1);
    const TACRRecordID first = records_->InternalWriteBLOBOrVarcharValue(kSession, {-1, 100, 100}, data.data(), true);
    const TACRRecordID second = records_->InternalWriteBLOBOrVarcharValue(kSession, {-1, 100, 100}, data.data(), true);
    ASSERT_EQ(second.PageNo, first.PageNo);
    EXPECT_EQ(int(second.PageItemNo), 1);
    DamageItemMap(*manager_, kSession, first.PageNo);  // the page is already the session's change
    EXPECT_EQ(NativeErrorOf([&] { records_->InternalWriteBLOBOrVarcharValue(kSession, {-1, 100, 100}, data.data(), true); }),
              VODDamagedPageReference);
}

// Values of two kinds written and deleted by two sessions in turn (each change set applied or
// cancelled before the other session writes, as a table's write lock orders them), with the
// cache dropped now and then: every value reads back as the model has it for the writer and
// for the other session, a new item takes the smallest number free on its page, and every
// value page's map entry is its free bytes.
TEST_F(RecordsTest, ValueWritesDeletesAppliesAndCancelsAgreeWithAModel) {
    AddField(bftBytes, 8);
    Open();
    std::mt19937 random(4646);
    struct TValue {
        TACRRecordID Ref;
        bool Varchar;
        std::vector<std::uint8_t> Bytes;
    };
    std::map<std::int64_t, TValue> committed;
    std::map<std::int64_t, TValue> view;  // the writing session's
    std::int32_t writer = kSession;
    // The page map as applied, put back when a change set is cancelled, as the table does.
    auto applied = records_->GetPageMapsManager().SaveState();
    auto readBack = [&](std::int32_t Session, const TValue& Value) {
        TACRPartialTemporaryBLOBDescriptor back{};
        std::vector<std::uint8_t> bytes;
        records_->InternalReadBLOBOrVarcharValue(Session, Value.Ref, back, bytes);
        return bytes == Value.Bytes && back.FirstWord == (Value.Varchar ? -1 : 17);
    };
    for (int step = 0; step < 1500; ++step) {
        SCOPED_TRACE(step);
        const unsigned r = random() % 100;
        if (r < 55 || view.size() < 5) {
            const bool varchar = random() % 4 != 0;
            std::vector<std::uint8_t> bytes(1 + random() % 300);
            for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
            const auto n = static_cast<std::int64_t>(bytes.size());
            const TACRPartialTemporaryBLOBDescriptor descriptor{varchar ? -1 : 17, n, n};
            const TACRRecordID ref = records_->InternalWriteBLOBOrVarcharValue(writer, descriptor, bytes.data(), varchar);
            std::set<int> numbers;
            for (const auto& [key, value] : view)
                if (value.Ref.PageNo == ref.PageNo) numbers.insert(value.Ref.PageItemNo);
            int smallest = 0;
            while (numbers.count(smallest)) ++smallest;
            ASSERT_EQ(int(ref.PageItemNo), smallest);
            ASSERT_EQ(view.count(Key(ref)), 0u);
            view[Key(ref)] = TValue{ref, varchar, bytes};
        } else if (r < 85) {
            auto it = view.begin();
            std::advance(it, random() % view.size());
            records_->InternalDeleteBLOBOrVarcharValue(writer, it->second.Ref, it->second.Varchar ? tptVarchar : tptBLOB, "V");
            view.erase(it);
        } else if (r < 95) {
            if (random() % 3 != 0) {
                records_->WriteTablePFSMapFile(writer);
                manager_->ApplyChanges(writer);
                applied = records_->GetPageMapsManager().SaveState();
                committed = view;
            } else {
                manager_->CancelChanges(writer);
                records_->GetPageMapsManager().RestoreState(applied.get());
                view = committed;
            }
            writer = writer == kSession ? kSession + 1 : kSession;
        } else {
            manager_->ClearCache();
        }
        if (step % 25 != 24) continue;
        std::map<std::int32_t, std::pair<int, std::int64_t>> pages;  // count, item bytes
        for (const auto& [key, value] : view) {
            ASSERT_TRUE(readBack(writer, value)) << value.Ref.PageNo << "/" << value.Ref.PageItemNo;
            auto& [count, bytes] = pages[value.Ref.PageNo];
            ++count;
            bytes += static_cast<std::int64_t>(value.Bytes.size()) + 20;
        }
        const std::int32_t reader = writer == kSession ? kSession + 1 : kSession;
        for (const auto& [key, value] : committed) ASSERT_TRUE(readBack(reader, value));
        for (const auto& [pageNo, use] : pages)
            ASSERT_EQ(records_->GetPageMapsManager().GetPageRecordCount(writer, pageNo),
                      kDataSize - 2 - 4 * use.first - use.second)
                << pageNo;
    }
    manager_->CancelChanges(writer);
}

// A varchar field's bytes in the memory record are stored up to their terminator; a field
// with no terminator in its room (written byte by byte, not through the field functions) is
// stored cut by one character to take one, and the record is left as it was.
TEST_F(RecordsTest, AVarcharWithoutTerminatorInItsRoomIsStoredCutToTakeOne) {
    AddField(bftBytes, 4);
    AddField(bftVarchar, 5);
    AddField(bftWideVarchar, 3);
    Open();
    struct Case {
        std::int32_t Field;
        std::int32_t Unit;
        std::int32_t ZeroAt;  // the first zero unit, -1: none in the field
    };
    for (const Case c : {Case{1, 1, -1}, Case{1, 1, 2}, Case{2, 2, -1}, Case{2, 2, 1}}) {
        SCOPED_TRACE(testing::Message() << c.Field << " zero at " << c.ZeroAt);
        const TACRFieldDef* f = fields_.GetDef(c.Field);
        const std::int32_t room = f->MemorySize / c.Unit;
        std::fill(record_.begin(), record_.end(), 0);
        std::uint8_t* field = record_.data() + f->MemoryOffset;
        std::fill(field, field + f->MemorySize, std::uint8_t{'x'});
        if (c.ZeroAt >= 0) std::fill(field + c.ZeroAt * c.Unit, field + f->MemorySize, std::uint8_t{0});
        const std::vector<std::uint8_t> before = record_;
        TACRRecordID id;
        records_->AddRecord(record_.data(), id, kSession);
        EXPECT_EQ(record_, before);
        records_->LoadDiskRecord(kSession, id, records_->DiskRecordBuffer.data());
        TACRRecordID ref;
        std::memcpy(&ref, records_->DiskRecordBuffer.data() + f->DiskOffset, 6);
        TACRPartialTemporaryBLOBDescriptor back{};
        std::vector<std::uint8_t> stored;
        records_->InternalReadBLOBOrVarcharValue(kSession, ref, back, stored);
        const std::int32_t units = c.ZeroAt >= 0 ? c.ZeroAt : room - 1;
        std::vector<std::uint8_t> expected(static_cast<std::size_t>((units + 1) * c.Unit), 0);
        std::fill(expected.begin(), expected.end() - c.Unit, std::uint8_t{'x'});
        EXPECT_EQ(stored, expected);
        EXPECT_EQ(std::int64_t(back.Length), static_cast<std::int64_t>(expected.size()));
    }
}

TEST_F(RecordsTest, VarcharValuesAreCutToTheirFieldAndRepairReadingMakesAnUnreadableOneNull) {
    AddField(bftBytes, 4);
    AddField(bftVarchar, 5);
    AddField(bftWideVarchar, 3);
    Open();
    SetFieldData(1, fields_, "abcdefgh", record_.data());  // cut to 5 characters
    const char16_t* wide = u"xyz!";
    SetFieldData(2, fields_, &wide, record_.data());
    TACRRecordID id;
    records_->AddRecord(record_.data(), id, kSession);
    std::fill(record_.begin(), record_.end(), 0x55);
    ASSERT_EQ(Walk().size(), 1u);
    char text[16] = {};
    ASSERT_TRUE(GetFieldData(1, fields_, text, record_.data()));
    EXPECT_STREQ(text, "abcde");
    const char16_t* wideBack = nullptr;
    ASSERT_TRUE(GetFieldData(2, fields_, &wideBack, record_.data()));
    char16_t wideCopy[4];
    std::memcpy(wideCopy, wideBack, sizeof(wideCopy));  // the field may lie at an odd offset
    EXPECT_EQ(std::u16string(wideCopy, 4), std::u16string(u"xyz", 4));

    // A stored value longer than its field (a damaged file) is refused, never copied.
    records_->LoadDiskRecord(kSession, id, records_->DiskRecordBuffer.data());
    TACRRecordID ref;
    std::memcpy(&ref, records_->DiskRecordBuffer.data() + fields_.GetDef(1)->DiskOffset, 6);
    TACRPage* page = Page(ref.PageNo);
    page->SetIsDirty(true);
    std::int64_t longLength = 4000;
    std::memcpy(page->GetPageData() + 4, &longLength, 8);  // item 0 of the shared page
    manager_->PutPage(page);
    EXPECT_EQ(NativeErrorOf([&] { Walk(); }), VODDamagedPageReference);
    records_->RepairReading = true;
    std::fill(record_.begin(), record_.end(), 0x55);
    ASSERT_EQ(Walk().size(), 1u);
    EXPECT_FALSE(GetFieldData(1, fields_, nullptr, record_.data()));
    EXPECT_TRUE(GetFieldData(2, fields_, nullptr, record_.data()));
}

TEST_F(RecordsTest, UpdatesAndDeletesFreeOldValuesSoEveryItemHasOneOwnerAndTheFileStaysPut) {
    AddField(bftBytes, 4);
    AddField(bftVarchar, 300);
    AddField(bftVarchar, 40);
    Open();
    std::mt19937 random(7);
    std::map<TACRRecordID, std::string, IDLess> model;
    auto randomText = [&] {
        std::string s(random() % 300, 'a');
        for (auto& ch : s) ch = static_cast<char>('a' + random() % 26);
        return s;
    };
    auto fill = [&](const std::string& Text) {
        std::fill(record_.begin(), record_.end(), 0);
        SetFieldData(0, fields_, "key", record_.data());
        SetFieldData(1, fields_, Text.c_str(), record_.data());  // empty: null
        SetFieldData(2, fields_, random() % 2 ? "short" : "", record_.data());
    };
    auto step = [&](int op) {
        const unsigned r = random() % 10;
        if (model.size() < 40 || r < 3) {
            const std::string t = randomText();
            fill(t);
            TACRRecordID id;
            records_->AddRecord(record_.data(), id, kSession);
            model[id] = t;
        } else if (r < 8) {
            auto it = model.begin();
            std::advance(it, random() % model.size());
            it->second = randomText();
            fill(it->second);
            records_->UpdateRecord(record_.data(), it->first, kSession);
        } else {
            auto it = model.begin();
            std::advance(it, random() % model.size());
            TACRRecordID id = it->first;
            records_->DeleteRecord(id, kSession);
            model.erase(it);
        }
        (void)op;
    };
    for (int op = 0; op < 600; ++op) step(op);
    Apply();
    const std::int32_t pagesBefore = manager_->GetPageCount();
    // A steady workload of updates only: the file does not grow.
    for (int op = 0; op < 400; ++op) {
        auto it = model.begin();
        std::advance(it, random() % model.size());
        it->second = randomText();
        fill(it->second);
        records_->UpdateRecord(record_.data(), it->first, kSession);
        if (op % 50 == 49) Apply();
    }
    Apply();
    EXPECT_LE(manager_->GetPageCount(), pagesBefore);

    // Every item on a value page is referenced by exactly one record.
    std::multiset<std::int64_t> referenced;
    for (const auto& [id, text] : model) {
        records_->LoadDiskRecord(kSession, id, records_->DiskRecordBuffer.data());
        for (int f = 1; f <= 2; ++f)
            if (!((records_->DiskRecordBuffer[0] >> f) & 1)) {
                TACRRecordID ref;
                std::memcpy(&ref, records_->DiskRecordBuffer.data() + fields_.GetDef(f)->DiskOffset, 6);
                referenced.insert(Key(ref));
            }
        records_->CopyDataFromDiskRecordBufferToMemoryRecordBuffer(kSession, record_.data());
        char back[400] = {};
        const bool present = GetFieldData(1, fields_, back, record_.data());
        EXPECT_EQ(present ? std::string(back) : std::string(), text);
    }
    std::multiset<std::int64_t> stored;
    auto& maps = records_->GetPageMapsManager();
    for (std::int32_t p = 0; p < manager_->GetPageCount(); ++p) {
        if (p / maps.GetEntriesPerPage() >= maps.GetMapFile().EntryCount()) break;
        std::uint16_t entry;
        TACRTablePageType kind;
        maps.GetPageTypeAndRecordCount(kSession, p, entry, kind);
        if (entry == VODTablePageNotUsed || kind != tptVarchar) continue;
        TACRPage* page = Page(p);
        for (const auto& item : records_->LoadDataItemsMapFromPage(1, *page)) stored.insert(Key({p, item.ItemNo}));
        manager_->PutPage(page);
    }
    EXPECT_EQ(referenced, stored);
    EXPECT_EQ(std::set<std::int64_t>(referenced.begin(), referenced.end()).size(), referenced.size());
}

// ---- table page maps ----

TEST_F(RecordsTest, APageMapReachingPage2000CreatesTwoRangesAtOnce) {
    // Another session takes pages up to 1999 first.
    for (int i = 0; i < 2100; ++i) {
        TACRPage* p = manager_->AddPage(99);
        const std::int32_t n = p->PageNo;
        manager_->PutPage(p);
        if (n >= 1999) break;
    }
    manager_->ApplyChanges(99);
    TACRTablePageMapsManager maps(context_);
    ASSERT_EQ(maps.GetEntriesPerPage(), 1802);
    maps.OpenTablePageMapsManager(mapFirst_, false);
    maps.LoadFile(kSession);
    TACRPage* page = maps.AddPage(kSession, tptRowStart);
    const std::int32_t first = page->PageNo;
    manager_->PutPage(page);
    ASSERT_EQ(first, 2000);
    ASSERT_EQ(maps.GetMapFile().EntryCount(), 2);
    EXPECT_EQ(maps.GetMapFile().MaxPageNo, 2001);
    // Slot 198 of range 1 holds the page; entries move the range total only for row starts.
    TACRPage* pfs = manager_->GetPage(kSession, maps.GetMapFile().Entries[1].PageNo);
    std::uint16_t raw;
    std::memcpy(&raw, pfs->GetPageData() + 2 * 198, 2);
    EXPECT_EQ(raw, VODTablePageNotUsed);
    EXPECT_EQ(int(reinterpret_cast<const TACRDiskPageHeader*>(pfs->GetPageHeader())->PageType), PageTypeIDTablePFS);
    manager_->PutPage(pfs);
    maps.SetPageRecordCount(kSession, first, 5, tptRowStart);
    EXPECT_EQ(maps.GetRecordCount(), 5);
    EXPECT_EQ(maps.GetFirstRowBeginPageNo(kSession), 2000);
    EXPECT_EQ(maps.GetLastRowBeginPageNo(kSession), 2000);
    EXPECT_EQ(maps.GetRecNoByRecordID(kSession, {first, 0}), 0);
    const TACRRecordID zero = maps.GetRecordIDByRecNo(kSession, 0);
    EXPECT_EQ(std::int32_t(zero.PageNo), first);
    EXPECT_EQ(int(zero.PageItemNo), 0);
    EXPECT_EQ(std::int32_t(maps.GetRecordIDByRecNo(kSession, 5).PageNo), -1);
    maps.RemovePage(kSession, first, tptRowStart);
    EXPECT_EQ(maps.GetRecordCount(), 0);
    EXPECT_EQ(maps.GetFirstRowBeginPageNo(kSession), -1);
    EXPECT_EQ(NativeErrorOf([&] { maps.SetPageType(kSession, 2 * 1802, tptVarchar); }), 10512);
    EXPECT_EQ(NativeErrorOf([&] { maps.GetPageRecordCount(kSession, 2 * 1802); }), 10515);
}

TEST_F(RecordsTest, ARecordWhoseValueAndRowPagesLieInTwoRangesWritesBothEntriesAndKeepsNoMapPageHeld) {
    AddField(bftVarchar, 200);
    Open();
    const std::string text(199, 'v');
    SetFieldData(0, fields_, text.c_str(), record_.data());
    TACRRecordID first;
    records_->AddRecord(record_.data(), first, kSession);
    Apply();
    // Another session takes every page up to the end of range 0: the value pages that follow
    // lie in range 1, while the row page of range 0 keeps room for every record.
    for (;;) {
        TACRPage* p = manager_->AddPage(99);
        const std::int32_t n = p->PageNo;
        manager_->PutPage(p);
        if (n >= 1801) break;
    }
    manager_->ApplyChanges(99);
    std::set<std::int32_t> valuePages;
    for (int i = 0; i < 40; ++i) {
        TACRRecordID id;
        records_->AddRecord(record_.data(), id, kSession);
        ASSERT_EQ(id.PageNo, first.PageNo);
        records_->LoadDiskRecord(kSession, id, records_->DiskRecordBuffer.data());
        TACRRecordID ref;
        std::memcpy(&ref, records_->DiskRecordBuffer.data() + fields_.GetDef(0)->DiskOffset, 6);
        valuePages.insert(ref.PageNo);
    }
    ASSERT_GE(*valuePages.rbegin(), 1802);
    // An apply refuses a page still held (10823).
    Apply();
    TACRDiskRecordManager reopened(context_, fields_, mapFirst_);
    reopened.ReadTablePFSMapFile(kSession);
    auto& maps = reopened.GetPageMapsManager();
    EXPECT_EQ(maps.GetRecordCount(), 41);
    EXPECT_EQ(maps.GetPageRecordCount(kSession, first.PageNo), 41);
    for (std::int32_t pageNo : valuePages) {
        // Every value page's entry is its free bytes as its item map gives them.
        TACRPage* page = Page(pageNo);
        const std::uint8_t* d = page->GetPageData();
        std::uint16_t count;
        std::memcpy(&count, d + kDataSize - 2, 2);
        std::int32_t used = 0;
        for (int i = 0; i < count; ++i) {
            std::uint16_t size;
            std::memcpy(&size, d + kDataSize - 2 - 4 * (i + 1) + 2, 2);
            used += size;
        }
        manager_->PutPage(page);
        EXPECT_EQ(maps.GetPageRecordCount(kSession, pageNo), kDataSize - 2 - 4 * count - used) << pageNo;
    }
    // A record that fails after its value was written gives the map page back as well: the
    // change can be thrown away, and another session reads every map page (a page this
    // session still held changed would refuse it with 20090).
    TACRPage* row = Page(first.PageNo);
    row->SetIsDirty(true);
    reinterpret_cast<TACRDiskPageHeader*>(row->GetPageHeader())->PageType = PageTypeIDTableDataSmall;
    manager_->PutPage(row);
    TACRRecordID failed;
    EXPECT_EQ(NativeErrorOf([&] { records_->AddRecord(record_.data(), failed, kSession); }), VODDamagedPageReference);
    EXPECT_NO_THROW(manager_->CancelChanges(kSession));
    for (const TACRTablePFSMapEntry& entry : maps.GetMapFile().Entries) {
        TACRPage* pfs = nullptr;
        EXPECT_NO_THROW(pfs = manager_->GetPage(98, entry.PageNo)) << entry.PageNo;
        if (pfs != nullptr) manager_->PutPage(pfs);
    }
    records_->ReadTablePFSMapFile(kSession);
    EXPECT_EQ(Walk().size(), 41u);
}

TEST_F(RecordsTest, SearchingForRoomProbesAtMostTheRetryCountOfRanges) {
    TACRTablePageMapsManager maps(context_);
    maps.OpenTablePageMapsManager(mapFirst_, false);
    maps.LoadFile(kSession);
    TACRPage* page = maps.AddPage(kSession, tptVarchar);
    manager_->PutPage(page);
    auto& file = maps.GetMapFile();
    ASSERT_EQ(file.EntryCount(), 1);
    // Three ranges: all examined in order. Fifty: at most ten, at random.
    for (const int ranges : {3, 50}) {
        file.Entries.resize(1);
        for (int k = 1; k < ranges; ++k) file.Entries.push_back({file.Entries[0].PageNo, 0});
        file.MaxPageNo = ranges * 1802;
        std::uint16_t value;
        TACRPage* found = maps.GetPageForAddingNewData(kSession, tptBLOB, 10, value);
        manager_->PutPage(found);
        EXPECT_EQ(value, VODTablePageNotUsed);
        if (ranges == 3)
            EXPECT_EQ(maps.LastExaminedRanges, (std::vector<std::int32_t>{0, 1, 2}));
        else
            EXPECT_LE(maps.LastExaminedRanges.size(), 10u);
    }
    // A PFS page of another owner in the list is a damaged map.
    file.Entries[1].PageNo = 0;
    EXPECT_EQ(NativeErrorOf([&] { maps.GetPageRecordCount(kSession, 1802); }), VODDamagedPageReference);
}

// Adding data remembers where room was found; whatever happens to the map in between (rows
// and values added and freed, pages removed, several limits of one kind, changes applied,
// thrown away or followed by another session), every search still gives the page a search
// from the first slot gives.
TEST_F(RecordsTest, RememberedRoomGivesThePageAFullSearchGives) {
    TACRTablePageMapsManager maps(context_);
    maps.OpenTablePageMapsManager(mapFirst_, false);
    maps.LoadFile(kSession);
    constexpr std::int32_t kEntries = 1802;
    std::mt19937 random(46);
    std::int32_t session = kSession;
    // The table's pages and their kinds, as the maps hold them (and as last applied).
    std::map<std::int32_t, TACRTablePageType> pages, appliedPages;
    auto applied = maps.SaveState();
    const auto fullSearch = [&](TACRTablePageType Kind, std::uint16_t Limit) {
        auto& file = maps.GetMapFile();
        for (std::int32_t k = 0; k < file.EntryCount(); ++k) {
            TACRPage* pfs = manager_->GetPage(session, file.Entries[static_cast<std::size_t>(k)].PageNo);
            const std::int32_t last = std::min<std::int32_t>(kEntries - 1, file.MaxPageNo - 1 - k * kEntries);
            const std::int32_t s = VODFindSlotWithRoom(pfs->GetPageData(), 2 * kEntries, last, Kind, Limit);
            manager_->PutPage(pfs);
            if (s >= 0) return k * kEntries + s;
        }
        return -1;
    };
    const TACRTablePageType kinds[] = {tptRowStart, tptVarchar, tptBLOB};
    const std::uint16_t rowLimits[] = {20, 30};
    const std::uint16_t valueLimits[] = {12, 40, 200, 1000};
    std::int32_t searches = 0, reused = 0;
    for (int op = 0; op < 4000; ++op) {
        const unsigned r = random() % 100;
        if (r < 55 || pages.empty()) {
            const TACRTablePageType kind = kinds[random() % 3];
            const std::uint16_t limit = kind == tptRowStart ? rowLimits[random() % 2] : valueLimits[random() % 4];
            const std::int32_t expected = fullSearch(kind, limit);
            std::uint16_t value = 0;
            TACRPage* page = maps.GetPageForAddingNewData(session, kind, limit, value);
            const std::int32_t pageNo = page->PageNo;
            manager_->PutPage(page);
            ++searches;
            if (expected >= 0) {
                ++reused;
                ASSERT_EQ(pageNo, expected) << "op " << op << " kind " << int(kind) << " limit " << limit;
                ASSERT_NE(value, VODTablePageNotUsed);
            } else {
                ASSERT_EQ(value, VODTablePageNotUsed) << "op " << op;
                pages[pageNo] = kind;
            }
            // The caller fills what it was given.
            const bool fresh = value == VODTablePageNotUsed;
            const std::uint16_t entry =
                kind == tptRowStart ? static_cast<std::uint16_t>(fresh ? 1 : value + 1)
                                    : static_cast<std::uint16_t>((fresh ? 4000 : value) - limit);
            maps.SetPageRecordCount(session, pageNo, entry, kind);
        } else if (r < 90) {
            // A record or value freed somewhere: the page has more room than before.
            auto it = pages.begin();
            std::advance(it, random() % pages.size());
            const std::uint16_t entry = maps.GetPageRecordCount(session, it->first);
            const std::uint16_t freed =
                it->second == tptRowStart ? static_cast<std::uint16_t>(entry > 0 ? entry - 1 - random() % entry / 2 : 0)
                                          : static_cast<std::uint16_t>(std::min<std::uint32_t>(4000, entry + random() % 600));
            maps.SetPageRecordCount(session, it->first, freed, it->second);
        } else if (r < 95) {
            auto it = pages.begin();
            std::advance(it, random() % pages.size());
            maps.RemovePage(session, it->first, it->second);
            pages.erase(it);
        } else if (r < 97) {
            maps.SaveFile(session);
            manager_->ApplyChanges(session);
            applied = maps.SaveState();
            appliedPages = pages;
            // Now and then another session goes on from what was applied.
            if (random() % 2) session = session == kSession ? kSession + 1 : kSession;
        } else {
            // Thrown away, as a rollback does: the map file goes back to what was applied.
            manager_->CancelChanges(session);
            maps.RestoreState(applied.get());
            pages = appliedPages;
        }
    }
    manager_->CancelChanges(session);
    // Both answers occurred often enough to mean something.
    EXPECT_GT(reused, searches / 4);
    EXPECT_GT(searches - reused, 50);
}

// The search for a page with room, on page maps of every mix: full and open pages of all
// kinds, unused slots, limits at and around the entries, and slot counts that end inside a
// group of eight; checked against the first qualifying slot found one by one.
TEST(PageMapRoomSearch, FindsTheFirstUsedSlotOfTheKindWithRoom) {
    constexpr std::int32_t kEntries = 1802;
    constexpr std::int32_t kKindsOffset = 2 * kEntries;
    std::vector<std::uint8_t> data(kKindsOffset + (kEntries + 3) / 4 + 2, 0);
    std::mt19937 random(2024);
    const auto entry = [&](std::int32_t s) {
        std::uint16_t e;
        std::memcpy(&e, data.data() + 2 * s, 2);
        return e;
    };
    const auto kind = [&](std::int32_t s) { return (data[kKindsOffset + s / 4] >> (2 * (s % 4))) & 3; };
    std::int32_t checked = 0, found = 0;
    for (int round = 0; round < 400; ++round) {
        // Mostly full pages, as in a table that has filled; now and then one with room.
        const int open = static_cast<int>(random() % 200);
        for (std::int32_t s = 0; s < kEntries; ++s) {
            std::uint16_t e;
            const unsigned pick = random() % 1000;
            if (pick < 50) e = VODTablePageNotUsed;
            else if (pick < 50 + static_cast<unsigned>(open)) e = static_cast<std::uint16_t>(random() % 4000);
            else e = static_cast<std::uint16_t>(random() % 2 ? 150 : 3 + random() % 20);
            std::memcpy(data.data() + 2 * s, &e, 2);
            const int k = static_cast<int>(random() % 4);
            std::uint8_t& b = data[kKindsOffset + s / 4];
            b = static_cast<std::uint8_t>((b & ~(3 << (2 * (s % 4)))) | (k << (2 * (s % 4))));
        }
        for (const std::int32_t last : {kEntries - 1, 0, 6, 7, 8, 1000, kEntries - 2}) {
            for (const int k : {0, 1, 2, 3}) {
                for (const std::uint16_t limit : {std::uint16_t{0}, std::uint16_t{1}, std::uint16_t{23},
                                                  std::uint16_t{150}, std::uint16_t{3999}, std::uint16_t{0xFFFF}}) {
                    const auto type = static_cast<TACRTablePageType>(k);
                    std::int32_t expected = -1;
                    for (std::int32_t s = 0; s <= last && expected < 0; ++s) {
                        const std::uint16_t e = entry(s);
                        if (e == VODTablePageNotUsed || kind(s) != k) continue;
                        if (type == tptRowStart ? e < limit : e >= limit) expected = s;
                    }
                    ASSERT_EQ(VODFindSlotWithRoom(data.data(), kKindsOffset, last, type, limit), expected)
                        << "round " << round << " last " << last << " kind " << k << " limit " << limit;
                    ++checked;
                    found += expected >= 0;
                }
            }
        }
    }
    // Both answers occur often enough to mean something.
    EXPECT_GT(found, checked / 10);
    EXPECT_LT(found, checked - checked / 10);
}

// ---- BLOB values in record buffers ----

TEST_F(RecordsTest, ModifiedBLOBValuesAreHeldByHandleStoredOnceAndFreedWhenReplacedOrCleared) {
    AddField(bftBytes, 4);
    TACRFieldDef* blob = AddField(bftBlob, 0);
    Open();
    ASSERT_EQ(blob->DiskSize, 6);
    ASSERT_EQ(blob->MemorySize, 8);
    const std::size_t live = TACRBLOBValueRegistry::Count();
    auto block = [](std::int32_t Blocks, std::size_t Bytes, std::uint8_t Seed) {
        std::vector<std::uint8_t> b(12 + Bytes, Seed);
        std::memcpy(b.data(), &Blocks, 4);
        const std::int64_t size = static_cast<std::int64_t>(Bytes) * 3;
        std::memcpy(b.data() + 4, &size, 8);
        return b;
    };
    SetFieldData(0, fields_, "key", record_.data());
    VODSetBLOBValueInRecordBuffer(record_.data(), 1, *blob, block(2, 5000, 0xAB));
    // The handle takes 4 bytes; the marker at +6 stays readable.
    EXPECT_TRUE(IsBLOBModified(record_.data(), *blob));
    EXPECT_NE(VODGetBLOBHandle(record_.data(), *blob), 0u);
    EXPECT_EQ(TACRBLOBValueRegistry::Count(), live + 1);
    TACRRecordID id;
    records_->AddRecord(record_.data(), id, kSession);
    // Stored: the record now holds the reference, not modified, and the block is gone.
    EXPECT_FALSE(IsBLOBModified(record_.data(), *blob));
    EXPECT_EQ(TACRBLOBValueRegistry::Count(), live);
    TACRRecordID ref;
    std::memcpy(&ref, record_.data() + blob->MemoryOffset, 6);
    TACRPartialTemporaryBLOBDescriptor d{};
    std::vector<std::uint8_t> data;
    records_->InternalReadBLOBOrVarcharValue(kSession, ref, d, data);
    EXPECT_EQ(std::int32_t(d.FirstWord), 2);
    EXPECT_EQ(std::int64_t(d.Length), 15000);
    EXPECT_EQ(data, std::vector<std::uint8_t>(5000, 0xAB));
    auto& maps = records_->GetPageMapsManager();
    std::uint16_t entry;
    TACRTablePageType kind;
    maps.GetPageTypeAndRecordCount(kSession, ref.PageNo, entry, kind);
    EXPECT_EQ(kind, tptBLOB);

    // Updating without touching the BLOB keeps its item; reading gives the reference back.
    std::fill(record_.begin(), record_.end(), 0);
    ASSERT_EQ(Walk().size(), 1u);
    EXPECT_FALSE(IsBLOBModified(record_.data(), *blob));
    records_->UpdateRecord(record_.data(), id, kSession);
    records_->InternalReadBLOBOrVarcharValue(kSession, ref, d, data);
    // A new value replaces the old item; clearing the field frees the new one.
    VODSetBLOBValueInRecordBuffer(record_.data(), 1, *blob, block(1, 30, 0x11));
    records_->UpdateRecord(record_.data(), id, kSession);
    maps.GetPageTypeAndRecordCount(kSession, ref.PageNo, entry, kind);
    EXPECT_EQ(entry, VODTablePageNotUsed);
    TACRRecordID ref2;
    std::memcpy(&ref2, record_.data() + blob->MemoryOffset, 6);
    VODClearBLOBFieldInRecordBuffer(record_.data(), 1, *blob);
    EXPECT_FALSE(GetFieldData(1, fields_, nullptr, record_.data()));
    records_->UpdateRecord(record_.data(), id, kSession);
    maps.GetPageTypeAndRecordCount(kSession, ref2.PageNo, entry, kind);
    EXPECT_EQ(entry, VODTablePageNotUsed);
    EXPECT_EQ(TACRBLOBValueRegistry::Count(), live);
    // A handle nobody registered is refused.
    EXPECT_EQ(NativeErrorOf([] { TACRBLOBValueRegistry::Release(0); }), 10118);
}
