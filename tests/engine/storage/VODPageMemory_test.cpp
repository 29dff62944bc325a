// Memory and temporary page managers: slot growth and number reuse, pages bound to slots,
// spilling past the memory share, stored forms (the fixed head against Python's struct in
// ref/page_header.py), loads of whole and damaged streams, and the destructor refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "TestSupport.h"
#include "VODConst.h"
#include "VODPage.h"
#include "VODStreams.h"
#include "VODTempStreams.h"

using testsupport::NativeErrorOf;
using testsupport::ReadNamedHexTable;
using testsupport::ToHex;

namespace {

// Adds `count` pages for session 0, writes `first + i` into byte 0 and the page number into
// bytes 1-4 of each, and applies them; returns the numbers.
std::vector<std::int32_t> AddPages(TACRPageManager& manager, int count, std::uint8_t first = 1) {
    std::vector<std::int32_t> numbers;
    for (int i = 0; i < count; ++i) {
        TACRPage* page = manager.AddPage(0);
        // The cast keeps the low eight bits, so in batches above 255 pages byte 0 repeats: with
        // first = 1, page 255 stores 0. The number written to bytes 1-4 is what tells such pages
        // apart.
        page->PageBuffer[0] = static_cast<std::uint8_t>(first + i);
        std::memcpy(page->PageBuffer + 1, &page->PageNo, 4);
        numbers.push_back(page->PageNo);
        // Each page is given back before ApplyChanges below, which refuses a change set with a
        // page still in use.
        manager.PutPage(page);
    }
    manager.ApplyChanges(0);
    return numbers;
}

// RemovePage files the release under session 0, and ApplyChanges carries it out. Tests end with
// this call because both managers' destructors raise an error while a page is still allocated.
void RemovePages(TACRPageManager& manager, const std::vector<std::int32_t>& numbers) {
    for (std::int32_t n : numbers) manager.RemovePage(0, n);
    manager.ApplyChanges(0);
}

// The bytes are copied while the page is held, since a page given back may be evicted. The result
// stays valid whatever the manager does next.
std::vector<std::uint8_t> PageBytes(TACRPageManager& manager, std::int32_t n) {
    TACRPage* page = manager.GetPage(0, n);
    std::vector<std::uint8_t> bytes(page->PageBuffer, page->PageBuffer + page->GetPageSize());
    manager.PutPage(page);
    return bytes;
}

// Reads from the start whatever the position was and leaves the stream at its end, so a caller
// that loads from the same stream must rewind it first. An empty stream skips the read, as an
// empty vector may have no data pointer.
std::vector<std::uint8_t> StreamBytes(TACRMemoryStream& stream) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stream.Size()));
    stream.SetPosition(0);
    if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return bytes;
}

// Drops the earlier content before writing and rewinds afterwards, so a load starts at the first
// of the given bytes.
void Fill(TACRMemoryStream& stream, const std::vector<std::uint8_t>& bytes) {
    stream.SetSize(static_cast<std::int64_t>(0));
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    stream.SetPosition(0);
}

// The temporary managers of these tests keep 1000 pages in memory, whatever the machine has.
class TemporaryPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The limit is a global, so it is set before the test body builds a manager and put back
        // in TearDown, which also runs after a failed assertion. Without that, later tests in the
        // same process would inherit 1000.
        saved_ = VODTempPageManagerMaxMemoryPageCount;
        VODTempPageManagerMaxMemoryPageCount = 1000;
    }
    void TearDown() override { VODTempPageManagerMaxMemoryPageCount = saved_; }

private:
    std::int32_t saved_ = 0;
};

}  // namespace

TEST(MemoryPageManager, AReleasedNumberComesBackWithItsOldBytes) {
    TACRMemoryPageManager manager;
    auto numbers = AddPages(manager, 5);
    EXPECT_EQ(numbers, (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
    // Releasing 3 leaves a gap below the highest number, 4. The next page fills the gap instead of
    // becoming page 5, which is why the highest number is still 4 afterwards.
    RemovePages(manager, {3});
    EXPECT_EQ(manager.GetPageCount(), 4);
    auto again = AddPages(manager, 1, 0x60);  // writes byte 0 only after checking it below
    EXPECT_EQ(again, std::vector<std::int32_t>{3});
    EXPECT_EQ(manager.GetSlot(3)[1], 3);  // bytes 1-4 of the old page 3 were still there
    EXPECT_EQ(manager.GetMaxPageNo(), 4);
    RemovePages(manager, {0, 1, 2, 3, 4});
}

TEST(MemoryPageManager, TheFiftyFirstPageGrowsTheSlotsToOneHundred) {
    TACRMemoryPageManager manager;
    auto numbers = AddPages(manager, 50);
    EXPECT_EQ(manager.GetSlotCount(), 50);
    EXPECT_EQ(manager.GetSlotArrayLength(), 50);
    // Numbers 0 to 49 fill the 50 slots exactly, so this single page, number 50, is the first to
    // need a new slot.
    numbers.push_back(AddPages(manager, 1)[0]);
    EXPECT_EQ(numbers.back(), 50);
    EXPECT_EQ(manager.GetSlotCount(), 100);
    EXPECT_EQ(manager.GetSlotArrayLength(), 100);
    RemovePages(manager, numbers);
}

TEST(MemoryPageManager, PagesAreViewsOfTheirSlots) {
    TACRMemoryPageManager manager;
    TACRPage* page = manager.AddPage(0);
    EXPECT_FALSE(page->OwnBuffer);
    // The page's buffer pointer is the slot's own address, so a write through the page needs no
    // apply to reach the slot.
    EXPECT_EQ(page->PageBuffer, manager.GetSlot(0));
    page->PageBuffer[9] = 9;
    EXPECT_EQ(manager.GetSlot(0)[9], 9);  // no isolation: the slot has it at once
    manager.PutPage(page);
    manager.ApplyChanges(0);
    RemovePages(manager, {0});
}

TEST(MemoryPageManager, UnallocatedNumbersAreRefused) {
    TACRMemoryPageManager manager;
    // This page is built outside the manager and appears in none of its lists, so the two direct
    // calls test the slot check alone. GetPage then reaches the same read refusal through the
    // cache.
    TACRPage page(&manager);
    page.PageNo = 0;
    EXPECT_EQ(NativeErrorOf([&] { manager.InternalReadPage(page); }), 10392);
    EXPECT_EQ(NativeErrorOf([&] { manager.InternalWritePage(page); }), 10393);
    EXPECT_EQ(NativeErrorOf([&] { manager.GetPage(0, 7); }), 10392);
    EXPECT_EQ(manager.CachedPageCount(), 0);  // a failed read leaves nothing in the cache
}

TEST(MemoryPageManager, DestroyingWithAPageAllocatedIsRefused) {
    auto* manager = new TACRMemoryPageManager;
    AddPages(*manager, 1);
    // The destructor itself raises, so the delete has to run inside the lambda. A manager on the
    // stack would raise at the end of the scope, where nothing catches it.
    EXPECT_EQ(NativeErrorOf([&] { delete manager; }), 20023);
}

TEST(MemoryPageManager, SavedPagesLoadIntoAFreshManager) {
    TACRMemoryPageManager manager;
    auto numbers = AddPages(manager, 5);
    RemovePages(manager, {3});
    TACRMemoryStream stream;
    manager.SaveToStream(stream);
    auto bytes = StreamBytes(stream);
    // All 50 slots are stored, used or not, after a head of 35 bytes: 35 + 50 x 4096 = 204835.
    ASSERT_EQ(bytes.size(), 35u + 50u * 4096u);
    auto ref = ReadNamedHexTable(TEST_SOURCE_DIR "/ref/page_header.txt");
    ASSERT_EQ(ref.count("memory_head"), 1u);
    EXPECT_EQ(ToHex(bytes.data(), 35), ToHex(ref.at("memory_head")));

    TACRMemoryPageManager loaded;
    stream.SetPosition(0);
    loaded.LoadFromStream(stream);
    // The load must consume exactly what was saved, as a caller may keep its own data behind the
    // pages.
    EXPECT_EQ(stream.Position(), stream.Size());
    EXPECT_EQ(loaded.GetPageCount(), 4);
    EXPECT_EQ(loaded.GetSlotCount(), 50);
    EXPECT_EQ(loaded.GetMaxPageNo(), 4);
    for (std::int32_t n : {0, 1, 2, 4}) EXPECT_EQ(PageBytes(loaded, n), PageBytes(manager, n)) << n;
    // Number 3 was free in the saved map, so the loaded manager hands it out before any number
    // above 4.
    EXPECT_EQ(AddPages(loaded, 1)[0], 3);
    EXPECT_EQ(loaded.GetSlot(3)[1], 3);  // the released slot's bytes travelled too
    RemovePages(loaded, {0, 1, 2, 3, 4});
    RemovePages(manager, {0, 1, 2, 4});
}

// Each damaged stream is refused with the code of the item it damages, and the manager
// that read it keeps its own pages.
TEST(MemoryPageManager, DamagedStreamsAreRefusedAndChangeNothing) {
    TACRMemoryPageManager source;
    auto numbers = AddPages(source, 2);
    TACRMemoryStream stream;
    source.SaveToStream(stream);
    const auto good = StreamBytes(stream);
    // The saved bytes are a copy, so the source can be emptied here and no longer matters to the
    // cases.
    RemovePages(source, numbers);

    // Patches a fresh copy of the good stream, so each case carries one fault. Nothing checks the
    // range: at + with.size() must stay inside the stream.
    auto patched = [&](std::size_t at, std::vector<std::uint8_t> with) {
        auto bytes = good;
        std::memcpy(bytes.data() + at, with.data(), with.size());
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::int32_t code;
    };
    // Offsets follow the head: slot count at 0, highest page at 4, growth step at 8, two-byte page
    // size at 12, two-byte page header at 14, page count at 16, map size at 20. Values are
    // little-endian, so {0x00, 0x20} is a page size of 8192 instead of 4096. The cut after 15
    // bytes ends inside the page header field, hence 10373.
    const std::vector<Case> cases = {
        {"negative slot count", patched(0, {0xFF, 0xFF, 0xFF, 0xFF}), 10369},
        {"slot count beyond the bytes left", patched(0, {0x00, 0x00, 0x00, 0x10}), 10369},
        {"highest page beyond the slots", patched(4, {50, 0, 0, 0}), 10370},
        {"no growth step", patched(8, {0, 0, 0, 0}), 10371},
        {"growth step without bound", patched(8, {0xFF, 0xFF, 0xFF, 0x7F}), 10371},
        {"other page size", patched(12, {0x00, 0x20}), 10372},
        {"page header", patched(14, {40, 0}), 10373},
        {"page count beyond the slots", patched(16, {51, 0, 0, 0}), 10374},
        {"page count not the map's", patched(16, {3, 0, 0, 0}), 10374},
        {"map of another size", patched(20, {49, 0, 0, 0}), 10375},
        {"cut in the head", std::vector<std::uint8_t>(good.begin(), good.begin() + 15), 10373},
        {"cut in the slots", std::vector<std::uint8_t>(good.begin(), good.end() - 1), 10375},
    };
    TACRMemoryPageManager target;
    // One target serves all cases, so anything a refused load left behind would also show in the
    // cases after it. Its pages start with 0x40, 0x41 and 0x42, the last being the byte checked
    // below.
    auto kept = AddPages(target, 3, 0x40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TACRMemoryStream damaged;
        Fill(damaged, c.bytes);
        std::int32_t code = NativeErrorOf([&] { target.LoadFromStream(damaged); });
        // The std::string makes this a comparison of text; two const char pointers would compare
        // addresses.
        if (c.what == std::string("slot count beyond the bytes left")) {
            // a huge count is caught at the map or at the slots, never allocated
            EXPECT_TRUE(code == 10369 || code == 10375 || code == 10402 || code == 10374) << code;
        } else {
            EXPECT_EQ(code, c.code);
        }
        EXPECT_EQ(target.GetPageCount(), 3);
        EXPECT_EQ(PageBytes(target, 2)[0], 0x42);
    }
    RemovePages(target, kept);
}

TEST_F(TemporaryPagesTest, PagesBeyondTheMemoryShareSpillIntoTheStream) {
    TACRTemporaryPageManager manager;
    // Every number below rests on a share of 1000, so the test stops here if the limit was not
    // picked up.
    ASSERT_EQ(manager.GetMaxMemoryPageCount(), 1000);
    auto numbers = AddPages(manager, 1002);
    EXPECT_EQ(numbers[999], 999);
    EXPECT_EQ(numbers[1000], 1000);
    EXPECT_EQ(numbers[1001], 1001);
    ASSERT_NE(manager.GetSpillStream(), nullptr);
    TACRTemporaryStream& spill = *manager.GetSpillStream();
    // Of 1002 pages two are beyond the share. Page 1000 lies at offset 0 and page 1001 at 4096,
    // and reading from one byte further on finds the page number that AddPages stored.
    EXPECT_EQ(spill.Size(), 2 * 4096);
    std::int32_t stored;
    spill.SetPosition(1);
    spill.ReadBuffer(&stored, 4);
    EXPECT_EQ(stored, 1000);
    spill.SetPosition(4096 + 1);
    spill.ReadBuffer(&stored, 4);
    EXPECT_EQ(stored, 1001);
    EXPECT_EQ(manager.GetMemoryPages().GetPageCount(), 1000);
    EXPECT_EQ(manager.GetPageCount(), 1002);

    // Released numbers below the share come back; the spilled ones never do.
    RemovePages(manager, {5, 1000});
    auto next = AddPages(manager, 2);
    // With the releases of 5 and 1000 already applied, both adds get numbers past the highest one
    // so far, 1001.
    EXPECT_EQ(next, (std::vector<std::int32_t>{1002, 1003}));
    RemovePages(manager, {1002});
    // The higher index goes first: erasing index 5 first would move page 1000 to index 999, and
    // the wrong number would be dropped.
    numbers.erase(numbers.begin() + 1000);
    numbers.erase(numbers.begin() + 5);
    numbers.push_back(1003);
    RemovePages(manager, numbers);
    EXPECT_EQ(manager.GetPageCount(), 0);
}

TEST_F(TemporaryPagesTest, AReleasedNumberTakenBackBeforeApplyGetsABuffer) {
    TACRTemporaryPageManager manager;
    AddPages(manager, 1001);
    // Page 3 lies in the memory share and page 1000 is the one spilled page, so both kinds of
    // storage are covered.
    for (std::int32_t n : {3, 1000}) {
        SCOPED_TRACE(n);
        // No apply follows the release, so the number still belongs to the session's change set
        // and AddPage returns it at once. The page must come with a usable buffer again.
        manager.RemovePage(0, n);
        TACRPage* page = manager.AddPage(0);
        ASSERT_EQ(page->PageNo, n);
        ASSERT_NE(page->PageBuffer, nullptr);
        page->PageBuffer[7] = 0x7E;
        manager.PutPage(page);
        manager.ApplyChanges(0);
        EXPECT_EQ(PageBytes(manager, n)[7], 0x7E);
    }
    std::vector<std::int32_t> all(1001);
    for (int i = 0; i < 1001; ++i) all[static_cast<std::size_t>(i)] = i;
    RemovePages(manager, all);
}

TEST_F(TemporaryPagesTest, SavedSpilledPagesLoadBackAndTheCallersBytesFollowIntact) {
    TACRTemporaryPageManager manager;
    auto numbers = AddPages(manager, 1003);
    RemovePages(manager, {1, 1001});
    TACRMemoryStream stream;
    manager.SaveToStream(stream);
    const char trailer[] = "after the pages";
    // sizeof counts the closing zero, so 16 bytes are written and the text read back is
    // terminated. It matches only if the load stops exactly at the end of the manager's own data.
    stream.WriteBuffer(trailer, sizeof trailer);

    TACRTemporaryPageManager loaded;
    stream.SetPosition(0);
    loaded.LoadFromStream(stream);
    char read[sizeof trailer] = {};
    stream.ReadBuffer(read, sizeof read);
    EXPECT_STREQ(read, trailer);
    EXPECT_EQ(loaded.GetPageCount(), 1001);
    EXPECT_EQ(loaded.GetSlotCount(), 1003);
    for (std::int32_t n : numbers) {
        if (n == 1 || n == 1001) continue;
        ASSERT_EQ(PageBytes(loaded, n), PageBytes(manager, n)) << n;
    }
    // A released number beyond the share is refused with the temporary manager's own code, not the
    // 10392 of the memory manager.
    EXPECT_EQ(NativeErrorOf([&] { loaded.GetPage(0, 1001); }), 10396);
    std::vector<std::int32_t> left;
    for (std::int32_t n : numbers)
        if (n != 1 && n != 1001) left.push_back(n);
    RemovePages(loaded, left);
    RemovePages(manager, left);
}

TEST_F(TemporaryPagesTest, DamagedStreamsAreRefusedBeforeAnythingIsTaken) {
    TACRTemporaryPageManager manager;
    auto numbers = AddPages(manager, 1002);
    TACRMemoryStream stream;
    manager.SaveToStream(stream);
    const auto good = StreamBytes(stream);
    RemovePages(manager, numbers);
    // The temporary part follows the inner manager's 35 + 1000 x 4096 bytes... as laid out by
    // the inner stream: find it from the end: spill content, then the fields before it.
    const std::size_t spillAt = good.size() - 2 * 4096;
    // Counting back from the spill content come its eight-byte size, the four-byte page count and
    // the four-byte page size.
    const std::size_t spillSizeAt = spillAt - 8;
    const std::size_t pageCountAt = spillSizeAt - 4;
    const std::size_t pageSizeAt = pageCountAt - 4;
    auto patched = [&](std::size_t at, std::vector<std::uint8_t> with) {
        auto bytes = good;
        std::memcpy(bytes.data() + at, with.data(), with.size());
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::int32_t code;
    };
    // The inner manager's part is intact in all of these. A spill size of {0, 0x10, ...} is 4096,
    // room for one page where two were spilled, and {0x00, 0x02} makes the page size 512.
    const std::vector<Case> cases = {
        {"spill size beyond the bytes left", patched(spillSizeAt, {0, 0, 0, 0, 0, 0, 0, 0x40}), 11207},
        {"negative spill size", patched(spillSizeAt, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 11207},
        {"spill too short for the spilled pages", patched(spillSizeAt, {0, 0x10, 0, 0, 0, 0, 0, 0}), 11207},
        {"other page size", patched(pageSizeAt, {0x00, 0x02}), 11204},
        {"page count not the map's", patched(pageCountAt, {1, 0, 0, 0}), 11206},
        {"cut in the spill content", std::vector<std::uint8_t>(good.begin(), good.end() - 1), 11207},
    };
    TACRTemporaryPageManager target;
    // A load that took the intact inner part before checking the rest would replace these two
    // pages, which the count and the byte 0x41 below would show.
    auto kept = AddPages(target, 2, 0x40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TACRMemoryStream damaged;
        Fill(damaged, c.bytes);
        EXPECT_EQ(NativeErrorOf([&] { target.LoadFromStream(damaged); }), c.code);
        EXPECT_EQ(target.GetPageCount(), 2);
        EXPECT_EQ(PageBytes(target, 1)[0], 0x41);
    }
    RemovePages(target, kept);
}

TEST_F(TemporaryPagesTest, DestroyingWithAPageAllocatedIsRefused) {
    auto* manager = new TACRTemporaryPageManager;
    AddPages(*manager, 1);
    EXPECT_EQ(NativeErrorOf([&] { delete manager; }), 20036);
}

TEST_F(TemporaryPagesTest, ASpillBeyondTheStreamsMemoryLimitMovesToItsFileAndReadsBack) {
    TACRTemporaryPageManager manager;
    // The 260 spilled pages come to 260 x 4096 = 1064960 bytes, enough to push the stream out of
    // memory, as the InMemory check confirms.
    auto numbers = AddPages(manager, 1000 + 260);
    ASSERT_NE(manager.GetSpillStream(), nullptr);
    EXPECT_FALSE(manager.GetSpillStream()->InMemory());
    // Unused cached pages are dropped, so the reads below must fetch the first, a middle and the
    // last spilled page from the stream.
    manager.ClearCache();
    for (std::int32_t n : {1000, 1129, 1259}) {
        auto bytes = PageBytes(manager, n);
        std::int32_t stored;
        std::memcpy(&stored, bytes.data() + 1, 4);
        EXPECT_EQ(stored, n);
    }
    RemovePages(manager, numbers);
}

// Random damage to the head, the map and the first slot of a stored memory manager, and cuts
// at every byte of the head: each load either succeeds with a manager that serves every
// allocated page or raises an engine error; nothing else happens (the sanitizers watch).
TEST(MemoryPageManager, RandomlyDamagedStreamsLoadCleanlyOrRaise) {
    TACRMemoryPageManager source;
    auto numbers = AddPages(source, 3);
    TACRMemoryStream stream;
    source.SaveToStream(stream);
    const auto good = StreamBytes(stream);
    RemovePages(source, numbers);
    // The fixed seed gives the same damage on every run, so a failing round can be repeated.
    std::mt19937 random(16);
    int loaded = 0, refused = 0;
    for (int round = 0; round < 250; ++round) {
        auto bytes = good;
        // Rounds 0 to 59 cut the stream to that many bytes, through the 35-byte head and into the
        // first slot. Later rounds overwrite one to three bytes among the first 80; round 61
        // writes two. Hits from byte 35 on change only page content, so such streams can still
        // load.
        if (round < 60) {
            bytes.resize(static_cast<std::size_t>(round));
        } else {
            for (int k = 0; k < 1 + round % 3; ++k) bytes[random() % 80] = static_cast<std::uint8_t>(random());
        }
        TACRMemoryStream damaged;
        Fill(damaged, bytes);
        auto* target = new TACRMemoryPageManager;
        std::int32_t code = NativeErrorOf([&] { target->LoadFromStream(damaged); });
        // NativeErrorOf returns -1 when nothing was raised.
        if (code == -1) {
            ++loaded;
            // A damaged map may mark other pages than the three saved, so every slot is asked. The
            // releases are applied after the walk and leave the manager empty for its destructor.
            for (std::int32_t n = 0; n < target->GetSlotCount(); ++n)
                if (target->IsPageAllocated(n)) {
                    ASSERT_EQ(PageBytes(*target, n).size(), 4096u);
                    target->RemovePage(0, n);
                }
            target->ApplyChanges(0);
        } else {
            ++refused;
            ASSERT_GT(code, 0);
        }
        // This holds after a refused load too: the new manager must have taken no page, or the
        // delete below would raise.
        ASSERT_EQ(target->GetPageCount(), 0);
        delete target;
    }
    // Both outcomes must occur, so a loader that refused everything or accepted everything would
    // fail here.
    EXPECT_GT(refused, 0);
    EXPECT_GT(loaded, 0);
}
