// Pages and page controllers: the 40-byte header a fresh page starts with (against a form
// laid out by Python's struct in ref/page_header.py), the data area of pages with and
// without header, buffer enlargement of own and bound buffers, and the controllers'
// forwarding.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "TestSupport.h"
#include "VODConst.h"
#include "VODPage.h"
#include "VODPageStore.h"

using testsupport::NativeErrorOf;
using testsupport::ReadNamedHexTable;
using testsupport::ToHex;

namespace {

// The reference file is read on the first call only; the function-local static keeps the table for
// the whole run, so the returned reference stays valid across tests.
const auto& RefForms() {
    static const auto table = ReadNamedHexTable(TEST_SOURCE_DIR "/ref/page_header.txt");
    return table;
}

}  // namespace

// The page is built directly on the store rather than through AddPage, so it has no number (-1)
// and no buffer until AllocPageBuffer runs. With 4096-byte pages and a 40-byte header, the data
// area starts at offset 40 and holds 4056 bytes.
TEST(Page, FreshPageStartsWithTheHeaderDefaultsAndZerosUpToPageSize) {
    TTestPageStore store(4096, true);
    TACRPage page(&store);
    EXPECT_EQ(page.PageNo, -1);
    EXPECT_EQ(page.PageBuffer, nullptr);
    EXPECT_TRUE(page.OwnBuffer);
    EXPECT_FALSE(page.GetIsDirty());
    EXPECT_EQ(page.StateType, dbstData);
    page.AllocPageBuffer();
    // Stops the test here if the reference entry is missing, because the lookup on the next line
    // relies on it.
    ASSERT_EQ(RefForms().count("fresh_header"), 1u);
    EXPECT_EQ(ToHex(page.PageBuffer, 40), ToHex(RefForms().at("fresh_header")));
    for (int i = 40; i < 4096; ++i) ASSERT_EQ(page.PageBuffer[i], 0) << i;
    TACRDiskPageHeader header;
    std::memcpy(&header, page.PageBuffer, sizeof header);
    std::int32_t next = header.NextPageNo, owner = header.OwnerID;  // packed: no references
    EXPECT_EQ(next, -1);
    EXPECT_EQ(owner, -1);
    EXPECT_EQ(page.GetPageData(), page.PageBuffer + 40);
    EXPECT_EQ(page.GetPageDataSize(), 4096 - 40);
}

TEST(Page, InitHeaderLeavesTheLastEightHeaderBytesAlone) {
    TTestPageStore store(128, true);
    TACRPage page(&store);
    page.AllocPageBuffer();
    // The 0x77 filler makes each byte InitHeader touches visible: bytes 0 to 31 must take the
    // default values, while 32 to 39, still inside the 40-byte header, and the data after them
    // must keep the filler.
    std::memset(page.PageBuffer, 0x77, 128);
    page.InitHeader();
    EXPECT_EQ(ToHex(page.PageBuffer, 32), ToHex(RefForms().at("fresh_header").data(), 32));
    for (int i = 32; i < 128; ++i) EXPECT_EQ(page.PageBuffer[i], 0x77) << i;
    // Unlike InitHeader, clearing covers the whole page, header included.
    page.ClearPageBuffer();
    for (int i = 0; i < 128; ++i) ASSERT_EQ(page.PageBuffer[i], 0) << i;
}

TEST(Page, MemoryPagesHaveNoHeaderAndTheirDataIsTheWholeBuffer) {
    TACRMemoryPageManager memory;
    TACRTemporaryPageManager temporary;
    // The casts give both pointers the same type, which the braced list needs to be deduced.
    for (TACRPageManager* manager : {static_cast<TACRPageManager*>(&memory), static_cast<TACRPageManager*>(&temporary)}) {
        TACRPage* page = manager->AddPage(0);
        EXPECT_EQ(page->GetPageHeaderSize(), 0);
        EXPECT_EQ(page->GetPageSize(), 4096);
        EXPECT_EQ(page->GetPageData(), page->PageBuffer);
        EXPECT_EQ(page->GetPageDataSize(), 4096);
        manager->PutPage(page);
        manager->CancelChanges(0);
    }
}

TEST(Page, EnlargeRefusesAMissingBufferAndASmallerSize) {
    TTestPageStore store(64);
    TACRPage page(&store);
    // 128 would be large enough for a 64-byte page, so only the missing buffer can cause this
    // error.
    EXPECT_EQ(NativeErrorOf([&] { page.EnlargePageBuffer(128); }), 20038);
    page.AllocPageBuffer();
    // 63 is one byte below PageSize, the largest size that must be refused.
    EXPECT_EQ(NativeErrorOf([&] { page.EnlargePageBuffer(63); }), 20039);
}

TEST(Page, EnlargingAnOwnBufferKeepsItsContentAndPageSize) {
    TTestPageStore store(64);
    TACRPage page(&store);
    page.AllocPageBuffer();
    for (int i = 0; i < 64; ++i) page.PageBuffer[i] = static_cast<std::uint8_t>(i);
    page.EnlargePageBuffer(64);  // exactly PageSize is allowed
    page.EnlargePageBuffer(200);
    // Only this page's buffer grows; the page size stays the 64 set in the store.
    EXPECT_EQ(page.GetPageSize(), 64);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(page.PageBuffer[i], i);
    page.PageBuffer[199] = 1;  // the enlarged room is usable
}

// Follows byte 10 through the copy: the slot holds 1 after the first commit, the enlarged buffer
// is set to 2, and the slot still reads 1 after PutPage, turning to 2 only at ApplyChanges.
TEST(Page, EnlargingABoundMemoryPageGivesItACopyThatReachesTheSlotOnlyWhenWritten) {
    TACRMemoryPageManager manager;
    TACRPage* page = manager.AddPage(0);
    page->PageBuffer[10] = 1;
    manager.PutPage(page);
    manager.ApplyChanges(0);

    page = manager.GetPage(0, 0);
    std::uint8_t* slot = manager.GetSlot(0);
    // A committed page is bound straight to the slot's memory, so until it is enlarged a write
    // through PageBuffer would change the stored bytes at once.
    ASSERT_EQ(page->PageBuffer, slot);
    EXPECT_FALSE(page->OwnBuffer);
    page->SetIsDirty(true);
    page->EnlargePageBuffer(4096 + 100);
    EXPECT_TRUE(page->OwnBuffer);
    EXPECT_NE(page->PageBuffer, slot);
    EXPECT_EQ(page->PageBuffer[10], 1);
    page->PageBuffer[10] = 2;
    EXPECT_EQ(slot[10], 1);
    manager.PutPage(page);
    EXPECT_EQ(slot[10], 1);
    manager.ApplyChanges(0);
    EXPECT_EQ(slot[10], 2);
    manager.RemovePage(0, 0);
    manager.ApplyChanges(0);
}

TEST(PageController, ForwardsEveryFieldToItsPage) {
    TTestPageStore store(64);
    TACRPage page(&store);
    page.AllocPageBuffer();
    TACRPageController controller(&page);
    controller.SetPageNo(7);
    EXPECT_EQ(page.PageNo, 7);
    EXPECT_EQ(controller.GetPageNo(), 7);
    EXPECT_EQ(controller.GetPageSize(), 64);
    EXPECT_EQ(controller.GetPageBuffer(), page.PageBuffer);
    controller.SetIsDirty(true);
    EXPECT_TRUE(page.GetIsDirty());
    controller.SetUseCount(3);
    EXPECT_EQ(page.UseCount, 3);
    EXPECT_EQ(controller.GetUseCount(), 3);
    EXPECT_EQ(controller.GetPageManager(), &store);
    controller.EnlargePageBuffer(80);
    // Enlarging may move the buffer, so the controller has to return the page's current pointer,
    // not one remembered from before.
    EXPECT_EQ(controller.GetPageBuffer(), page.PageBuffer);
    EXPECT_TRUE(controller.GetOwnBuffer());
    // The count of 3 was set by hand with no holders behind it, so it is put back before the page
    // and store are destroyed.
    page.UseCount = 0;
}

// The names are looked up by type number, so a name added or dropped ahead of a checked entry
// shifts it and fails the test.
TEST(PageTypes, NamesFollowTheTypeNumbers) {
    EXPECT_EQ(VODPageTypeNames[PageTypeIDEmpty], "PageTypeIDEmpty");
    EXPECT_EQ(VODPageTypeNames[PageTypeIDTableRows], "PageTypeIDTableRows");
    EXPECT_EQ(VODPageTypeNames[VODPageTypeIDTableMostUpdated], "VODPageTypeIDTableMostUpdated");
}
