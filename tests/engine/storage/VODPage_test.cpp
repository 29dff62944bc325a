#include <gtest/gtest.h>

#include "VODPage.h"

TEST(VODPage, FreshMemoryPageIsBoundToItsSlot) {
    TACRMemoryPageManager manager;
    TACRPage* page = manager.AddPage(1);
    EXPECT_EQ(page->PageNo, 0);
    manager.PutPage(page);
    manager.ApplyChanges(1);
    manager.RemovePage(1, 0);
    manager.ApplyChanges(1);
}
