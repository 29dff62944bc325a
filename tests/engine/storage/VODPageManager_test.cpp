// The page manager over a recording test store: what sessions see of each other's changes,
// copy on first write when two sessions hold one page, the refusal of a page another
// session holds dirty, reuse of released numbers, cancelling, FIFO eviction of unused cached
// pages, state checks, page stamps that name the bytes a page shows, and the native code of
// every refusal with the lock released.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "TestSupport.h"
#include "VODPage.h"
#include "VODPageStore.h"

using testsupport::NativeErrorOf;

namespace {

constexpr std::int32_t A = 1;
constexpr std::int32_t B = 2;

class PageManagerTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(store->locks, store->unlocks) << "a lock was left taken";
        store->CancelChanges(A);
        store->CancelChanges(B);
    }

    std::uint8_t Byte(std::int32_t session, std::int32_t pageNo, int at = 5) {
        TACRPage* page = store->GetPage(session, pageNo);
        std::uint8_t value = page->PageBuffer[at];
        store->PutPage(page);
        return value;
    }

    void Change(std::int32_t session, std::int32_t pageNo, std::uint8_t value, int at = 5) {
        TACRPage* page = store->GetPage(session, pageNo);
        page->SetIsDirty(true);
        page->PageBuffer[at] = value;
        store->PutPage(page);
    }

    std::int32_t Changed(std::int32_t session) {
        const TACRSessionPageInfo* info = store->FindSessionInfo(session);
        return info ? info->Pages.Count() : 0;
    }

    std::unique_ptr<TTestPageStore> store = std::make_unique<TTestPageStore>();
};

}  // namespace

TEST_F(PageManagerTest, OtherSessionsSeeTheCommittedImageUntilTheChangeIsApplied) {
    std::int32_t n = store->Store(0x11);
    Change(A, n, 0x22);
    EXPECT_EQ(Byte(A, n), 0x22);
    EXPECT_EQ(Byte(B, n), 0x11);
    EXPECT_EQ(store->images[n][5], 0x11);
    store->ApplyChanges(A);
    EXPECT_EQ(store->images[n][5], 0x22);
    EXPECT_EQ(Byte(B, n), 0x22);
    EXPECT_EQ(Changed(A), 0);
}

TEST_F(PageManagerTest, CancelledChangesLeaveTheCommittedImage) {
    std::int32_t n = store->Store(0x11);
    Change(A, n, 0x22);
    store->CancelChanges(A);
    EXPECT_EQ(Byte(A, n), 0x11);
    EXPECT_TRUE(store->written.empty());
}

TEST_F(PageManagerTest, APageAnotherSessionHoldsDirtyIsRefused) {
    std::int32_t n = store->Store(0x11);
    TACRPage* page = store->GetPage(A, n);
    page->SetIsDirty(true);
    page->PageBuffer[5] = 0x22;
    EXPECT_EQ(NativeErrorOf([&] { store->GetPage(B, n); }), 20090);
    store->PutPage(page);
    EXPECT_EQ(Byte(B, n), 0x11);  // given back, the change is A's alone
    EXPECT_EQ(Changed(A), 1);
    EXPECT_EQ(Changed(B), 0);
}

// Two sessions hold one clean page; one of them changes it and the two give it back in either
// order. The change is filed under the session that made it, the other keeps reading the
// committed image, and nothing is filed under the reader.
TEST_F(PageManagerTest, AChangeToASharedPageIsFiledUnderTheWriterWhateverTheOrderOfGivingBack) {
    struct Case {
        bool firstTakerWrites;
        bool writerGivesBackFirst;
    };
    for (Case c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
        SCOPED_TRACE(testing::Message() << c.firstTakerWrites << c.writerGivesBackFirst);
        store = std::make_unique<TTestPageStore>();
        std::int32_t n = store->Store(0x11);
        TACRPage* first = store->GetPage(A, n);
        TACRPage* second = store->GetPage(B, n);
        EXPECT_NE(first, second);
        EXPECT_EQ(first->PageBuffer, second->PageBuffer);  // shared, not copied, while read
        TACRPage* writer = c.firstTakerWrites ? first : second;
        TACRPage* reader = c.firstTakerWrites ? second : first;
        std::int32_t writerSession = c.firstTakerWrites ? A : B;
        std::int32_t readerSession = c.firstTakerWrites ? B : A;
        writer->SetIsDirty(true);
        writer->PageBuffer[5] = 0x22;
        EXPECT_EQ(reader->PageBuffer[5], 0x11);  // copied on first write
        if (c.writerGivesBackFirst) {
            store->PutPage(writer);
            store->PutPage(reader);
        } else {
            store->PutPage(reader);
            store->PutPage(writer);
        }
        EXPECT_EQ(Changed(writerSession), 1);
        EXPECT_EQ(Changed(readerSession), 0);
        EXPECT_EQ(Byte(readerSession, n), 0x11);
        EXPECT_EQ(Byte(writerSession, n), 0x22);
        store->ApplyChanges(writerSession);
        EXPECT_EQ(Byte(readerSession, n), 0x22);
        EXPECT_EQ(store->locks, store->unlocks);
    }
}

TEST_F(PageManagerTest, BothSessionsChangingOneSharedPageKeepTheirOwnChanges) {
    std::int32_t n = store->Store(0x11);
    TACRPage* a = store->GetPage(A, n);
    TACRPage* b = store->GetPage(B, n);
    b->SetIsDirty(true);
    b->PageBuffer[5] = 0x33;
    a->SetIsDirty(true);
    a->PageBuffer[5] = 0x22;
    store->PutPage(a);
    store->PutPage(b);
    EXPECT_EQ(Byte(A, n), 0x22);
    EXPECT_EQ(Byte(B, n), 0x33);
    store->CancelChanges(B);
    EXPECT_EQ(Byte(B, n), 0x11);
}

TEST_F(PageManagerTest, TakingAPageTwiceGivesTheSameObjectToTheSameSession) {
    std::int32_t n = store->Store(0x11);
    TACRPage* a1 = store->GetPage(A, n);
    TACRPage* b1 = store->GetPage(B, n);
    TACRPage* a2 = store->GetPage(A, n);
    TACRPage* b2 = store->GetPage(B, n);
    EXPECT_EQ(a1, a2);
    EXPECT_EQ(b1, b2);
    EXPECT_EQ(a1->UseCount, 2);
    for (TACRPage* page : {a1, a2, b1, b2}) store->PutPage(page);
    EXPECT_EQ(store->reads, 1);  // one read from storage for all four
}

TEST_F(PageManagerTest, AddPageAfterRemovePageReusesTheReleasedNumberFreshlyInitialised) {
    std::int32_t n = store->Store(0x11);
    store->RemovePage(A, n);
    TACRPage* page = store->AddPage(A);
    EXPECT_EQ(page->PageNo, n);
    EXPECT_EQ(store->inits, 1);
    EXPECT_TRUE(page->GetIsDirty());
    EXPECT_EQ(page->UseCount, 1);
    EXPECT_EQ(page->PageBuffer[5], 0);
    store->PutPage(page);
    EXPECT_TRUE(store->FindSessionInfo(A)->AddedPages.ItemCount() == 0);
    store->CancelChanges(A);
    EXPECT_TRUE(store->removed.empty());  // the number stays allocated
    EXPECT_EQ(Byte(B, n), 0x11);
}

TEST_F(PageManagerTest, CancelReleasesExactlyThePagesTheSetAllocated) {
    std::int32_t kept = store->Store(0x11);
    std::vector<std::int32_t> added;
    for (int i = 0; i < 3; ++i) {
        TACRPage* page = store->AddPage(A);
        added.push_back(page->PageNo);
        store->PutPage(page);
    }
    Change(A, kept, 0x22);
    store->RemovePage(A, kept);
    store->CancelChanges(A);
    std::sort(store->removed.begin(), store->removed.end());
    EXPECT_EQ(store->removed, added);
    EXPECT_EQ(Byte(A, kept), 0x11);
    EXPECT_EQ(Changed(A), 0);
}

TEST_F(PageManagerTest, ApplyReleasesRemovedNumbersAndDropsTheirCachedPages) {
    std::int32_t n = store->Store(0x11);
    EXPECT_EQ(Byte(B, n), 0x11);
    ASSERT_NE(store->FindCachedPage(n), nullptr);
    store->RemovePage(A, n);
    EXPECT_NE(store->FindCachedPage(n), nullptr);  // visible until applied
    store->ApplyChanges(A);
    EXPECT_EQ(store->removed, std::vector<std::int32_t>{n});
    EXPECT_EQ(store->FindCachedPage(n), nullptr);
}

TEST_F(PageManagerTest, APageReleasedWhileHeldLivesUntilItsLastGiveBack) {
    TACRPage* page = store->AddPage(A);
    store->PutPage(page);
    store->ApplyChanges(A);
    page = store->GetPage(A, 0);
    store->GetPage(A, 0);
    page->SetIsDirty(true);
    store->PutPage(page);
    store->PutPage(page);
    ASSERT_EQ(Changed(A), 1);
    page = store->GetPage(A, 0);
    store->GetPage(A, 0);
    store->RemovePage(A, 0);
    EXPECT_EQ(Changed(A), 0);
    store->PutPage(page);
    EXPECT_EQ(page->UseCount, 1);  // still alive for the second give-back
    store->PutPage(page);
    store->ApplyChanges(A);
    EXPECT_EQ(store->removed, std::vector<std::int32_t>{0});
}

TEST_F(PageManagerTest, ACachedPageChangedAndReleasedWhileHeldIsNotFiledAgain) {
    std::int32_t n = store->Store(0x11);
    TACRPage* page = store->GetPage(A, n);
    page->SetIsDirty(true);
    page->PageBuffer[5] = 0x22;
    store->RemovePage(A, n);
    store->PutPage(page);
    EXPECT_EQ(Changed(A), 0);  // the released number carries no change
    TACRPage* reused = store->AddPage(A);
    EXPECT_EQ(reused->PageNo, n);
    store->PutPage(reused);
    EXPECT_EQ(Changed(A), 1);  // one page for the number, the fresh one
    store->ApplyChanges(A);
    EXPECT_EQ(store->images[n][5], 0);
}

TEST_F(PageManagerTest, EvictionFreesTheOldestUnusedPagesAndSkipsPagesInUse) {
    for (int i = 0; i < 202; ++i) store->Store(static_cast<std::uint8_t>(i));
    TACRPage* held = store->GetPage(A, 0);  // the oldest entry stays in use
    for (int i = 1; i < 200; ++i) store->PutPage(store->GetPage(A, i));
    EXPECT_EQ(store->CachedPageCount(), 200);
    TACRPage* last = store->GetPage(A, 200);
    EXPECT_EQ(store->CachedPageCount(), 201);  // reads may leave the cache above capacity
    store->PutPage(last);
    EXPECT_EQ(store->CachedPageCount(), 200);
    EXPECT_NE(store->FindCachedPage(0), nullptr);  // in use: skipped
    EXPECT_EQ(store->FindCachedPage(1), nullptr);  // the oldest unused one went
    EXPECT_NE(store->FindCachedPage(2), nullptr);
    store->PutPage(store->GetPage(A, 201));
    EXPECT_EQ(store->FindCachedPage(2), nullptr);
    EXPECT_NE(store->FindCachedPage(3), nullptr);
    store->PutPage(held);
    // A cache hit does not move a page: page 3 is now the oldest unused page.
    store->PutPage(store->GetPage(A, 3));
    store->PutPage(store->GetPage(A, 1));
    EXPECT_EQ(store->CachedPageCount(), 200);
    EXPECT_EQ(store->FindCachedPage(0), nullptr);
    EXPECT_NE(store->FindCachedPage(3), nullptr);
}

// An applied change larger than the cache is cut back to the capacity as it joins the cache,
// the oldest unused pages first, so its memory does not stay until the next read.
TEST_F(PageManagerTest, AnAppliedChangeLargerThanTheCacheIsCutBackAtOnce) {
    for (int i = 0; i < 10; ++i) store->Store(static_cast<std::uint8_t>(i));
    for (int i = 0; i < 10; ++i) store->PutPage(store->GetPage(A, i));
    std::vector<std::int32_t> added;
    for (int i = 0; i < 300; ++i) {
        TACRPage* page = store->AddPage(A);
        page->PageBuffer[5] = static_cast<std::uint8_t>(i);
        added.push_back(page->PageNo);
        store->PutPage(page);
    }
    store->ApplyChanges(A);
    EXPECT_EQ(store->CachedPageCount(), 200);
    EXPECT_EQ(store->FindCachedPage(0), nullptr);  // the older pages went first
    EXPECT_EQ(store->FindCachedPage(added[99]), nullptr);
    EXPECT_NE(store->FindCachedPage(added[100]), nullptr);
    EXPECT_NE(store->FindCachedPage(added[299]), nullptr);
    EXPECT_EQ(store->images[added[42]][5], 42);
}

TEST_F(PageManagerTest, ApplyRefusesAPageInUseBeforeWritingAnything) {
    std::vector<TACRPage*> pages;
    for (int i = 0; i < 3; ++i) pages.push_back(store->AddPage(A));
    store->PutPage(pages[0]);
    store->PutPage(pages[2]);
    EXPECT_EQ(NativeErrorOf([&] { store->ApplyChanges(A); }), 10823);
    EXPECT_TRUE(store->written.empty());
    EXPECT_EQ(Changed(A), 3);
    store->PutPage(pages[1]);
    store->ApplyChanges(A);
    EXPECT_EQ(store->written, (std::vector<std::int32_t>{0, 1, 2}));
}

TEST_F(PageManagerTest, CancelRefusesAHeldOrCleanPageBeforeReleasingAnything) {
    TACRPage* added = store->AddPage(A);
    EXPECT_EQ(NativeErrorOf([&] { store->CancelChanges(A); }), 10821);
    EXPECT_TRUE(store->removed.empty());
    store->PutPage(added);
    added->SetIsDirty(false);
    EXPECT_EQ(NativeErrorOf([&] { store->CancelChanges(A); }), 10820);
    EXPECT_EQ(NativeErrorOf([&] { store->ApplyChanges(A); }), 10822);
    EXPECT_TRUE(store->removed.empty());
    added->SetIsDirty(true);
}

TEST_F(PageManagerTest, PutPageRefusals) {
    TACRPage stray(store.get());
    EXPECT_EQ(NativeErrorOf([&] { store->PutPage(&stray); }), 20065);
    stray.PageNo = 4;
    EXPECT_EQ(NativeErrorOf([&] { store->PutPage(&stray); }), 20040);
    std::int32_t n = store->Store(1);
    TACRPage* page = store->GetPage(A, n);
    store->PutPage(page);
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { store->PutPage(page); }, &message), 10665);
    EXPECT_NE(message.find("invalid use count = -1, pageNo = 0"), std::string::npos) << message;
    EXPECT_EQ(page->UseCount, 0);
}

TEST_F(PageManagerTest, AStoreThatGivesNoNumberIsRefused) {
    store->refuseNumbers = true;
    EXPECT_EQ(NativeErrorOf([&] { store->AddPage(A); }), 20064);
    EXPECT_EQ(Changed(A), 0);
}

TEST_F(PageManagerTest, CachedPagesAreCheckedAgainstTheStateUnlessExclusive) {
    std::int32_t n = store->Store(0x11);
    EXPECT_EQ(Byte(A, n), 0x11);
    store->images[n][5] = 0x44;  // changed behind the cache's back
    store->state = 7;
    int asked = 0;
    TACRIsPageSynchronizationRequired no = [&](std::uint32_t) { ++asked; return false; };
    TACRIsPageSynchronizationRequired yes = [&](std::uint32_t state) { ++asked; return state == 0; };
    store->SetExclusive(true);
    store->PutPage(store->GetPage(A, n, yes));
    EXPECT_EQ(asked, 0);
    store->SetExclusive(false);
    TACRPage* page = store->GetPage(A, n, no);
    EXPECT_EQ(page->PageBuffer[5], 0x11);
    store->PutPage(page);
    page = store->GetPage(A, n, yes);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(page->PageBuffer[5], 0x44);
    EXPECT_EQ(page->PageState, 7u);
    // A page the session is changing is never re-read under it, whatever the state says.
    page->SetIsDirty(true);
    page->PageBuffer[5] = 0x55;
    store->state = 8;
    EXPECT_EQ(store->GetPage(A, n)->PageBuffer[5], 0x55);
    store->PutPage(page);
    store->PutPage(page);
    EXPECT_EQ(Byte(A, n), 0x55);
}

// A page's stamp names its bytes: it moves with every read, re-read, initialisation and mark
// for a change (also of a page already dirty), stays through give-back, apply and cancel of
// other pages, and a loose page sharing the committed buffer shows its stamp until either
// side writes.
TEST_F(PageManagerTest, APageStampMovesWheneverItsBytesMayChangeAndOnlyThen) {
    std::int32_t n = store->Store(0x11);
    TACRPage* page = store->GetPage(A, n);
    const std::uint64_t read = page->Stamp;
    EXPECT_NE(read, 0u);
    store->PutPage(page);
    page = store->GetPage(A, n);
    EXPECT_EQ(page->Stamp, read);  // a cache hit is the same bytes
    TACRPage* loose = store->GetPage(B, n);
    EXPECT_EQ(loose->Stamp, read);  // shares the buffer, so the stamp
    store->PutPage(loose);
    page->SetIsDirty(true);
    const std::uint64_t marked = page->Stamp;
    EXPECT_NE(marked, read);
    page->SetIsDirty(true);  // already dirty: a writer may change it again
    const std::uint64_t again = page->Stamp;
    EXPECT_NE(again, marked);
    store->PutPage(page);
    EXPECT_EQ(Byte(A, n), 0x11);
    EXPECT_EQ(store->FindSessionInfo(A)->Pages.Find(n)->Stamp, again);
    store->ApplyChanges(A);
    ASSERT_NE(store->FindCachedPage(n), nullptr);
    EXPECT_EQ(store->FindCachedPage(n)->Stamp, again);  // applied: the same bytes in the cache
    // Read again for a moved state, or freshly added: new bytes, new stamps.
    store->state = 5;
    page = store->GetPage(A, n);
    EXPECT_NE(page->Stamp, again);
    store->PutPage(page);
    TACRPage* added = store->AddPage(A);
    EXPECT_NE(added->Stamp, 0u);
    EXPECT_NE(added->Stamp, page->Stamp);
    store->PutPage(added);
    // Copy on first write: the reader's copy keeps the old bytes and so the old stamp.
    TACRPage* reader = store->GetPage(B, n);
    TACRPage* writer = store->GetPage(A, n);
    const std::uint64_t shared = reader->Stamp;
    ASSERT_EQ(writer->Stamp, shared);
    writer->SetIsDirty(true);
    EXPECT_EQ(reader->Stamp, shared);
    EXPECT_NE(writer->Stamp, shared);
    store->PutPage(reader);
    store->PutPage(writer);
}

TEST_F(PageManagerTest, GetChangedPageTakesOnlyTheSessionsOwnChangedCopy) {
    std::int32_t n = store->Store(0x11);
    EXPECT_EQ(store->GetChangedPage(A, n), nullptr);  // no change set yet
    EXPECT_EQ(Byte(A, n), 0x11);
    EXPECT_EQ(store->GetChangedPage(A, n), nullptr);  // cached, clean
    const int reads = store->reads;
    Change(A, n, 0x22);
    TACRPage* changed = store->GetChangedPage(A, n);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->PageBuffer[5], 0x22);
    EXPECT_EQ(changed->UseCount, 1);
    store->PutPage(changed);
    EXPECT_EQ(store->GetChangedPage(B, n), nullptr);  // another session's change
    store->RemovePage(A, n);
    EXPECT_EQ(store->GetChangedPage(A, n), nullptr);  // released
    EXPECT_EQ(store->reads, reads);                   // nothing was read for any of it
}

TEST_F(PageManagerTest, DiskPagesAreClassifiedByTheirOwner) {
    store = std::make_unique<TTestPageStore>(128, true);
    for (std::int32_t owner : {-5, -4, 12}) {
        std::int32_t n = store->Store(0);
        TACRPage header(store.get());
        header.AllocPageBuffer();
        std::memcpy(header.PageBuffer + 22, &owner, 4);
        std::memcpy(store->images[n].data(), header.PageBuffer, 128);
    }
    std::int32_t plain = store->Store(0);
    const TACRDBStateType expected[] = {dbstFreeSpaceManager, dbstTableList, dbstData, dbstData};
    for (std::int32_t n = 0; n <= plain; ++n) {
        TACRPage* page = store->GetPage(A, n);
        EXPECT_EQ(page->StateType, expected[n]) << n;
        store->PutPage(page);
    }
}

TEST_F(PageManagerTest, ClearCacheFreesUnusedPagesAndLeavesHeldOnesWithTheirHolder) {
    std::int32_t held = store->Store(0x11);
    std::int32_t unused = store->Store(0x22);
    EXPECT_EQ(Byte(A, unused), 0x22);
    TACRPage* page = store->GetPage(B, held);
    store->ClearCache();
    EXPECT_EQ(store->CachedPageCount(), 0);
    EXPECT_EQ(store->GetPage(B, held), page);  // still B's, found again
    store->PutPage(page);
    store->PutPage(page);
    int reads = store->reads;
    EXPECT_EQ(Byte(A, held), 0x11);
    EXPECT_EQ(store->reads, reads + 1);  // read afresh into the cache
}

TEST_F(PageManagerTest, DestroyingWithUncommittedPagesIsRefusedAfterFreeingThem) {
    auto* doomed = new TTestPageStore;
    doomed->PutPage(doomed->AddPage(A));
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { delete doomed; }, &message), 20097);
    EXPECT_NE(message.find("TTestPageStore"), std::string::npos) << message;
}

// Three sessions take, change, give back, apply and cancel six pages at random through a
// cache of four, against a model of what each session must see: the committed image, or its
// own change. A refusal (20090) is only allowed while another session holds that page dirty.
// Run twice: with evicted pages freed, and with evicted pages kept and read into again.
class PageManagerModel : public ::testing::TestWithParam<bool> {};

TEST_P(PageManagerModel, RandomSessionsSeeTheCommittedImageOrTheirOwnChanges) {
    TTestPageStore store;
    store.SetCacheCapacity(4);
    if (GetParam()) store.ReuseEvictedPages();
    constexpr int kPages = 6;
    constexpr int kSessions = 3;
    std::map<std::int32_t, std::uint8_t> committed;
    for (int n = 0; n < kPages; ++n) committed[store.Store(static_cast<std::uint8_t>(n))] = static_cast<std::uint8_t>(n);
    std::map<std::int32_t, std::map<std::int32_t, std::uint8_t>> own;  // session -> page -> value
    struct Hold {
        std::int32_t session;
        TACRPage* page;
    };
    std::vector<Hold> holds;
    std::mt19937 random(20260116);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto heldBy = [&](std::int32_t s) {
        std::vector<std::size_t> mine;
        for (std::size_t i = 0; i < holds.size(); ++i)
            if (holds[i].session == s) mine.push_back(i);
        return mine;
    };
    // Every stamp a page ever showed, with the page's number and byte then: a page showing a
    // stamp again must show the same bytes.
    std::map<std::uint64_t, std::pair<std::int32_t, std::uint8_t>> stamps;
    auto sameBytesUnderItsStamp = [&](const TACRPage* page) {
        const auto [it, fresh] = stamps.emplace(page->Stamp, std::make_pair(page->PageNo, page->PageBuffer[0]));
        return fresh || it->second == std::make_pair(page->PageNo, page->PageBuffer[0]);
    };
    std::uint8_t nextValue = 100;
    int refusals = 0;
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE(step);
        std::int32_t s = 1 + pick(kSessions);
        std::int32_t n = pick(kPages);
        int op = pick(6);
        if (op == 0 || op == 3) {
            TACRPage* mineBefore = nullptr;
            for (const Hold& h : holds)
                if (h.session == s && h.page->PageNo == n) mineBefore = h.page;
            TACRPage* page = nullptr;
            std::int32_t code = NativeErrorOf([&] { page = store.GetPage(s, n); });
            if (code == 20090) {
                ++refusals;
                bool otherHoldsDirty = false;
                for (const Hold& h : holds)
                    if (h.session != s && h.page->PageNo == n && h.page->GetIsDirty()) otherHoldsDirty = true;
                ASSERT_TRUE(otherHoldsDirty);
                ASSERT_EQ(own[s].count(n), 0u);
                continue;
            }
            ASSERT_EQ(code, -1);
            ASSERT_TRUE(sameBytesUnderItsStamp(page));
            if (mineBefore) {
                ASSERT_EQ(page, mineBefore);
            } else {
                std::uint8_t expected = own[s].count(n) ? own[s][n] : committed[n];
                ASSERT_EQ(page->PageBuffer[0], expected);
            }
            if (op == 3) {
                page->SetIsDirty(true);
                page->PageBuffer[0] = own[s][n] = nextValue++;
                ASSERT_TRUE(sameBytesUnderItsStamp(page));
                store.PutPage(page);
            } else {
                holds.push_back({s, page});
            }
        } else if (op == 1 || op == 2) {
            auto mine = heldBy(s);
            if (mine.empty()) continue;
            std::size_t i = mine[static_cast<std::size_t>(pick(static_cast<int>(mine.size())))];
            if (op == 2) {
                holds[i].page->SetIsDirty(true);
                holds[i].page->PageBuffer[0] = own[s][holds[i].page->PageNo] = nextValue++;
                ASSERT_TRUE(sameBytesUnderItsStamp(holds[i].page));
            } else {
                store.PutPage(holds[i].page);
                holds.erase(holds.begin() + static_cast<std::ptrdiff_t>(i));
            }
        } else if (heldBy(s).empty()) {
            if (op == 4) {
                store.ApplyChanges(s);
                for (auto [page, value] : own[s]) committed[page] = value;
            } else {
                store.CancelChanges(s);
            }
            own[s].clear();
        }
        ASSERT_EQ(store.locks, store.unlocks);
    }
    for (const Hold& h : holds) store.PutPage(h.page);
    for (std::int32_t s = 1; s <= kSessions; ++s) store.ApplyChanges(s);
    for (std::int32_t s = 1; s <= kSessions; ++s)
        for (auto [page, value] : own[s]) committed[page] = value;
    EXPECT_GT(refusals, 0);
    // Applied in session order, the last session's change of a page wins in storage.
    for (auto [n, value] : committed) EXPECT_EQ(store.images[n][0], value) << n;
}

INSTANTIATE_TEST_SUITE_P(EvictedPages, PageManagerModel, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Reused" : "Freed"; });

// A kept page object is read into again: every read shows its own page's image, and a read
// that fails half-way (its buffer partly overwritten) leaves nothing in the cache, so the
// page is read again, not served with the broken or the old page's bytes.
TEST_F(PageManagerTest, AnEvictedPageReadIntoAgainNeverShowsAnotherPagesBytes) {
    store->ReuseEvictedPages();
    store->SetCacheCapacity(2);
    for (int i = 0; i < 8; ++i) store->Store(static_cast<std::uint8_t>(10 + i));
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 8; ++i) EXPECT_EQ(Byte(A, i), 10 + i) << "round " << round << " page " << i;
    EXPECT_EQ(store->CachedPageCount(), 2);
    const int reads = store->reads;
    store->failReads = true;
    EXPECT_THROW(store->GetPage(A, 0), std::runtime_error);
    EXPECT_THROW(store->GetPage(A, 0), std::runtime_error);
    EXPECT_EQ(store->FindCachedPage(0), nullptr);
    store->failReads = false;
    EXPECT_EQ(Byte(A, 0), 10);
    EXPECT_EQ(store->reads, reads + 3);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Byte(A, i), 10 + i) << i;
    // A changed page goes out with its change, and the kept objects read the committed one.
    Change(A, 3, 99);
    store->ApplyChanges(A);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Byte(B, i), i == 3 ? 99 : 10 + i) << i;
}

// The page list against a plain model: pages appended, taken out by number, from the front
// and while walking, in runs long enough to grow, wrap and shrink its number table, with
// numbers that crowd into few slots. Order, count and look-up must agree at every step.
TEST(PageListModel, OrderCountAndLookUpAgreeWithAPlainList) {
    TTestPageStore owner;
    std::vector<std::unique_ptr<TACRPage>> pages;
    std::map<std::int32_t, TACRPage*> byNumber;
    auto pageOf = [&](std::int32_t number) {
        auto found = byNumber.find(number);
        if (found != byNumber.end()) return found->second;
        pages.push_back(std::make_unique<TACRPage>(&owner));
        pages.back()->PageNo = number;
        return byNumber[number] = pages.back().get();
    };
    TACRPageList list;
    std::vector<TACRPage*> model;
    std::mt19937 random(46);
    auto check = [&] {
        ASSERT_EQ(list.Count(), static_cast<std::int32_t>(model.size()));
        ASSERT_EQ(list.Empty(), model.empty());
        std::vector<TACRPage*> walked(list.begin(), list.end());
        ASSERT_EQ(walked, model);
    };
    for (int step = 0; step < 30000; ++step) {
        SCOPED_TRACE(step);
        // Phases of growth and of shrinking, so the list empties now and then.
        const bool growing = (step / 3000) % 2 == 0;
        const unsigned op = random() % 10;
        // Multiples of 1024 share few home slots; the rest spread.
        const std::int32_t number = random() % 2 == 0 ? static_cast<std::int32_t>(random() % 4000) * 1024
                                                      : static_cast<std::int32_t>(random() % 4000);
        TACRPage* page = pageOf(number);
        const bool listed = std::find(model.begin(), model.end(), page) != model.end();
        if (op < (growing ? 7u : 3u)) {
            if (listed) continue;
            list.Append(page);
            model.push_back(page);
        } else if (op < 8) {
            ASSERT_EQ(list.Extract(number), listed ? page : nullptr);
            if (listed) model.erase(std::find(model.begin(), model.end(), page));
        } else if (op == 8) {
            if (model.empty()) continue;
            ASSERT_EQ(list.ExtractFirst(), model.front());
            model.erase(model.begin());
        } else {
            // Takes out every page whose number is odd, walking.
            for (auto it = list.begin(); it != list.end();) it = (*it)->PageNo % 2 ? list.Erase(it) : ++it;
            std::erase_if(model, [](const TACRPage* p) { return p->PageNo % 2 != 0; });
        }
        ASSERT_EQ(list.Find(number), std::find(model.begin(), model.end(), page) != model.end() ? page : nullptr);
        ASSERT_EQ(list.Contains(page), list.Find(number) == page);
        if (step % 97 == 0) check();
    }
    check();
    while (!list.Empty()) list.ExtractFirst();
}
