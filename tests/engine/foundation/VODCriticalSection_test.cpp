#include "VODCriticalSection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "SysUtils.h"
#include "TestSupport.h"
#include "VODExcept.h"

// An engine object that guards itself with a lock.
class TACRGuardedObject : public vcl::TObject {};

namespace {

using namespace std::chrono_literals;
using testsupport::NativeErrorOf;

// Waits (yielding) until `condition` holds; fails the test after ten seconds.
template <class Condition>
void WaitFor(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "condition never held";
        std::this_thread::yield();
    }
}

// ---- Critical section --------------------------------------------------------------------

TEST(CriticalSection, KnowsItsOwnerAndLevels) {
    TACRCriticalSection section;
    EXPECT_EQ(section.OwningThread(), 0);
    section.Enter();
    section.Enter();
    EXPECT_EQ(section.OwningThread(), VODGetCurrentThreadId());
    EXPECT_EQ(section.RecursionCount(), 2);
    std::thread other([&] { EXPECT_THROW(section.Leave(), vcl::EInvalidOperation); });
    other.join();
    section.Leave();
    EXPECT_EQ(section.RecursionCount(), 1);
    section.Leave();
    EXPECT_EQ(section.OwningThread(), 0);
    EXPECT_THROW(section.Leave(), vcl::EInvalidOperation);
}

TEST(CriticalSection, ExcludesOtherThreads) {
    TACRCriticalSection section;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                section.Enter();
                section.Enter();
                ++counter;
                section.Leave();
                section.Leave();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 8000);
}

// Threads that find the section taken sleep until it is left; every one of them must be
// woken, also when the section is left on the owner's behalf, and none may get in while
// another holds it.
TEST(CriticalSection, BlockedThreadsAreWokenAndGetInOneAtATime) {
    TACRCriticalSection section;
    std::atomic<int> inside{0}, overlaps{0}, passed{0};
    section.Enter();
    std::vector<std::thread> waiters;
    for (int t = 0; t < 6; ++t)
        waiters.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                section.Enter();
                if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
                if (i % 50 == 0) std::this_thread::sleep_for(1ms);  // make the others wait
                inside.fetch_sub(1);
                section.Leave();
            }
            passed.fetch_add(1);
        });
    std::this_thread::sleep_for(20ms);  // all six are blocked now
    EXPECT_EQ(passed.load(), 0);
    section.Leave();
    WaitFor([&] { return passed.load() == 6; });
    for (auto& t : waiters) t.join();
    EXPECT_EQ(overlaps.load(), 0);

    // Left on the owner's behalf by another thread: the blocked thread is woken too.
    std::int32_t ownerId = 0;
    std::atomic<bool> held{false}, got{false}, finish{false};
    std::thread owner([&] {
        ownerId = VODGetCurrentThreadId();
        section.Enter();
        section.Enter();
        held = true;
        WaitFor([&] { return finish.load(); });
    });
    WaitFor([&] { return held.load(); });
    std::thread blocked([&] {
        section.Enter();
        got = true;
        section.Leave();
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(got.load());
    EXPECT_TRUE(section.LeaveAll(ownerId));
    WaitFor([&] { return got.load(); });
    blocked.join();
    finish = true;
    owner.join();
    EXPECT_EQ(section.OwningThread(), 0);
}

// ---- Reader/writer locks of the counting kinds ---------------------------------------------

template <class Lock>
class CountingLock : public ::testing::Test {};

using CountingKinds = ::testing::Types<TACRReadWriteThreadSyncByCriticalSections, TACRReadWriteThreadSyncBySemaphore>;
TYPED_TEST_SUITE(CountingLock, CountingKinds);

TYPED_TEST(CountingLock, SoleHolderReadsAndWritesAgain) {
    TypeParam lock;
    for (int i = 0; i < 3; ++i) lock.WaitAndLockForRead();
    EXPECT_EQ(lock.State.load(), 1);
    lock.WaitAndLockForWrite();
    EXPECT_EQ(lock.State.load(), -1);
    ASSERT_EQ(lock.HolderThreads.ItemCount(), 1);
    EXPECT_EQ(lock.HolderThreads[0], VODGetCurrentThreadId());
    EXPECT_EQ(lock.HolderCounts[0], 4);
    for (int i = 0; i < 3; ++i) lock.Unlock();
    EXPECT_EQ(lock.State.load(), -1);
    lock.Unlock();
    EXPECT_EQ(lock.State.load(), 0);
    EXPECT_EQ(lock.HolderThreads.ItemCount(), 0);
    EXPECT_EQ(lock.HolderCounts.ItemCount(), 0);
}

TYPED_TEST(CountingLock, WriterWaitsForBothReadersWhileNewReadersEnter) {
    TypeParam lock;
    std::atomic<int> readersIn{0};
    std::atomic<bool> release1{false}, release2{false}, written{false};
    auto reader = [&](std::atomic<bool>& release) {
        lock.WaitAndLockForRead();
        ++readersIn;
        WaitFor([&] { return release.load(); });
        lock.Unlock();
    };
    std::thread r1(reader, std::ref(release1)), r2(reader, std::ref(release2));
    WaitFor([&] { return readersIn.load() == 2; });

    std::thread writer([&] {
        lock.WaitAndLockForWrite();
        written = true;
        EXPECT_EQ(lock.State.load(), -1);
        lock.Unlock();
    });
    WaitFor([&] { return lock.WaitingWriters.load() == 1; });

    std::thread late([&] {  // admitted at once although a writer waits
        lock.WaitAndLockForRead();
        EXPECT_FALSE(written.load());
        lock.Unlock();
    });
    late.join();

    release1 = true;
    r1.join();
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(written.load());
    EXPECT_EQ(lock.State.load(), 1);

    release2 = true;
    r2.join();
    writer.join();
    EXPECT_TRUE(written.load());
    EXPECT_EQ(lock.State.load(), 0);
    EXPECT_EQ(lock.WaitingWriters.load(), 0);
}

TYPED_TEST(CountingLock, UnlockByAThreadThatHoldsNothingIsRefused) {
    TypeParam lock;
    const int expected =
        std::is_same_v<TypeParam, TACRReadWriteThreadSyncBySemaphore> ? 11637 : 11638;
    EXPECT_EQ(NativeErrorOf([&] { lock.Unlock(); }), expected);
    lock.WaitAndLockForRead();
    std::thread other([&] { EXPECT_EQ(NativeErrorOf([&] { lock.Unlock(); }), expected); });
    other.join();
    EXPECT_EQ(lock.State.load(), 1);
    EXPECT_EQ(lock.HolderCounts[0], 1);
    lock.Unlock();
    EXPECT_EQ(lock.State.load(), 0);
}

TYPED_TEST(CountingLock, ReadersAndWritersKeepSharedDataConsistent) {
    TypeParam lock;
    long a = 0, b = 0;  // written together, always equal when read
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                if ((i + t) % 3 == 0) {
                    lock.WaitAndLockForWrite();
                    ++a;
                    lock.WaitAndLockForRead();  // the writer may read again
                    ++b;
                    lock.Unlock();
                    lock.Unlock();
                } else {
                    lock.WaitAndLockForRead();
                    if (a != b) ++mismatches;
                    lock.Unlock();
                }
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, 400);
    EXPECT_EQ(lock.State.load(), 0);
}

TYPED_TEST(CountingLock, AReaderIsCountedAsWaitingOnlyWhileAWriterKeepsItOut) {
    TypeParam lock;
    lock.WaitAndLockForRead();  // let in at once: never counted
    EXPECT_EQ(lock.WaitingReaders.load(), 0);
    lock.Unlock();

    std::atomic<bool> release{false}, writing{false}, read{false};
    std::thread writer([&] {
        lock.WaitAndLockForWrite();
        writing = true;
        WaitFor([&] { return release.load(); });
        lock.Unlock();
    });
    WaitFor([&] { return writing.load(); });
    std::thread reader([&] {
        lock.WaitAndLockForRead();
        read = true;
        lock.Unlock();
    });
    WaitFor([&] { return lock.WaitingReaders.load() == 1; });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(read.load());
    release = true;
    writer.join();
    reader.join();
    EXPECT_TRUE(read.load());
    EXPECT_EQ(lock.WaitingReaders.load(), 0);
    EXPECT_EQ(lock.WaitingWriters.load(), 0);
    EXPECT_EQ(lock.State.load(), 0);
}

TEST(SemaphoreLock, WaitingReadersEnterTogetherWhenTheWriterLeaves) {
    TACRReadWriteThreadSyncBySemaphore lock;
    lock.WaitAndLockForWrite();
    std::atomic<int> inside{0};
    std::atomic<bool> leave{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            lock.WaitAndLockForRead();
            ++inside;
            WaitFor([&] { return leave.load(); });
            lock.Unlock();
        });
    WaitFor([&] { return lock.WaitingReaders.load() == 3; });
    EXPECT_EQ(inside.load(), 0);
    lock.Unlock();
    WaitFor([&] { return inside.load() == 3; });
    EXPECT_EQ(lock.State.load(), 3);
    leave = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(lock.State.load(), 0);
}

TEST(SemaphoreLock, UpgradeWhileOthersReadIsRefused) {
    TACRReadWriteThreadSyncBySemaphore lock;
    std::atomic<bool> in{false}, leave{false};
    std::thread other([&] {
        lock.WaitAndLockForRead();
        in = true;
        WaitFor([&] { return leave.load(); });
        lock.Unlock();
    });
    WaitFor([&] { return in.load(); });
    lock.WaitAndLockForRead();
    EXPECT_THROW(lock.WaitAndLockForWrite(), vcl::EInvalidOperation);
    EXPECT_EQ(lock.State.load(), 2);
    leave = true;
    other.join();
    lock.WaitAndLockForWrite();  // now the only holder
    EXPECT_EQ(lock.State.load(), -1);
    lock.Unlock();
    lock.Unlock();
    EXPECT_EQ(lock.State.load(), 0);
}

TEST(SingleSectionLock, ReadersExcludeEachOther) {
    TACRReadWriteThreadSyncBySingleCriticalSection lock;
    lock.WaitAndLockForRead();
    lock.WaitAndLockForWrite();  // re-entry by the holder
    std::atomic<bool> entered{false};
    std::thread other([&] {
        lock.WaitAndLockForRead();
        entered = true;
        lock.Unlock();
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(entered.load());
    lock.Unlock();
    lock.Unlock();
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST(ReadWriteLock, OwnerNames) {
    TACRReadWriteThreadSyncByCriticalSections lock;
    int guarded = 0;
    lock.SetOwner(&guarded, "TACRStream");
    EXPECT_EQ(lock.OwnerClassName, "TACRStream");
    lock.SetOwner(nullptr, "TACRStream");
    EXPECT_EQ(lock.OwnerClassName, "NULL Pointer");
    const TACRGuardedObject object;
    lock.SetOwner(&object);
    EXPECT_EQ(lock.OwnerClassName, "TACRGuardedObject");
    EXPECT_EQ(lock.Owner, &object);
    lock.SetOwner(static_cast<const vcl::TObject*>(nullptr));
    EXPECT_EQ(lock.OwnerClassName, "NULL Pointer");
}

// ---- Lists -------------------------------------------------------------------------------

TEST(TACRList, CapacityFollowsTheEngineGrowthRule) {
    TACRList list(0, 10, 100);
    std::vector<std::int32_t> capacities;
    int items[40];
    for (int i = 0; i < 32; ++i) {
        list.Add(&items[i]);
        capacities.push_back(list.Capacity());
    }
    EXPECT_EQ(capacities[0], 20);
    EXPECT_EQ(capacities[1], 10);
    EXPECT_EQ(capacities[10], 50);
    EXPECT_EQ(capacities[11], 30);
    EXPECT_EQ(capacities[30], 110);
    EXPECT_EQ(capacities[31], 70);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(list.GetItem(i), &items[i]);
}

TEST(TACRList, DeleteMovesTheLaterItemsDown) {
    TACRList list(0, 10, 100);
    int items[5];
    for (int& item : items) list.Add(&item);
    list.Delete(4);  // the last: nothing moves
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.GetItem(3), &items[3]);
    list.Delete(1);
    EXPECT_EQ(list.GetItem(1), &items[2]);
    EXPECT_EQ(list.GetItem(2), &items[3]);
    list.Remove(&items[0]);
    list.Remove(&items[4]);  // absent: nothing happens
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.IndexOf(&items[3]), 1);
    list.Delete(0);
    list.Delete(0);  // the only item: the list is emptied
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 0);
}

TEST(TACRList, BadIndexesAndCapacitiesAreRefusedWithoutChange) {
    TACRList list(0, 10, 100);
    int item = 0;
    list.Add(&item);
    EXPECT_EQ(NativeErrorOf([&] { list.GetItem(1); }), 11611);
    EXPECT_EQ(NativeErrorOf([&] { list.SetItem(-1, nullptr); }), 11610);
    EXPECT_EQ(NativeErrorOf([&] { list.Delete(1); }), 11612);
    EXPECT_EQ(NativeErrorOf([&] { list.SetCapacity(-5); }), 11613);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetItem(0), &item);
    try {
        list.GetItem(3);
    } catch (const EACRException& e) {
        EXPECT_EQ(e.Message, "Invalid index 3, count = 1 - Native error: 11611");
    }
    try {
        list.SetCapacity(-5);
    } catch (const EACRException& e) {
        EXPECT_EQ(e.Message, "Invalid capacity = $d - Native error: 11613");
    }
}

TEST(TACRList, SetCountGrowsWithEmptyPlaces) {
    TACRList list(5, 10, 100);
    EXPECT_EQ(list.Capacity(), 20);
    list.SetCount(3);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.GetItem(2), nullptr);
    list.SetCount(0);
    EXPECT_EQ(list.Capacity(), 0);
}

TEST(TACRThreadList, SerialisesConcurrentAddsAndRemoves) {
    auto list = std::make_unique<TACRThreadList>(0, 10, 100);
    {
        TACRList* locked = list->LockList();
        EXPECT_EQ(locked, list.get());
        list->UnlockList();
    }
    static int items[4][250];
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 250; ++i) list->Add(&items[t][i]);
            for (int i = 0; i < 250; i += 2) list->Remove(&items[t][i]);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(list->Count(), 500);
    for (int i = 0; i < 500; ++i) list->Delete(0);
    EXPECT_EQ(list->Capacity(), 0);
}

TEST(TACRThreadIntArray, LocksAroundItsItems) {
    TACRThreadIntArray array(0, 10, 100);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                array.Lock(true);
                array.Append(t * 1000 + i);
                array.Unlock();
                array.Lock(false);
                EXPECT_TRUE(array.IsValueExists(t * 1000 + i));
                array.Unlock();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(array.ItemCount(), 400);
}

// ---- Registry ----------------------------------------------------------------------------

TEST(CriticalSectionRegistry, FindsRegisteredSectionsUntilDeleted) {
    TACRCriticalSection a, b;
    InitCSect(a, true);
    InitCSect(b, false);
    ASSERT_NE(FindCSect(a), nullptr);
    EXPECT_TRUE(FindCSect(a)->Flag);
    EXPECT_EQ(FindCSect(b)->Section, &b);
    EXPECT_FALSE(FindCSect(b)->Flag);
    DeleteCSect(a);
    EXPECT_EQ(FindCSect(a), nullptr);
    EXPECT_NE(FindCSect(b), nullptr);
    DeleteCSect(b);
    EXPECT_EQ(FindCSect(b), nullptr);
}

TEST(CriticalSectionRegistry, LeaveAllFreesEverySectionOfOneThread) {
    TACRCriticalSection mine, twice, theirs;
    for (auto* s : {&mine, &twice, &theirs}) InitCSect(*s, true);
    std::atomic<bool> entered{false}, done{false};
    std::int32_t workerId = 0;
    std::thread worker([&] {
        workerId = VODGetCurrentThreadId();
        EnterCSect(mine);
        EnterCSect(twice);
        EnterCSect(twice);
        entered = true;
        WaitFor([&] { return done.load(); });
    });
    EnterCSect(theirs);
    WaitFor([&] { return entered.load(); });
    EXPECT_EQ(twice.RecursionCount(), 2);

    LeaveAllCSect(workerId);
    EXPECT_EQ(mine.OwningThread(), 0);
    EXPECT_EQ(twice.OwningThread(), 0);
    EXPECT_EQ(theirs.OwningThread(), VODGetCurrentThreadId());  // another thread's stays held
    EnterCSect(twice);  // free for anyone now
    LeaveCSect(twice);
    LeaveCSect(theirs);
    done = true;
    worker.join();
    for (auto* s : {&mine, &twice, &theirs}) DeleteCSect(*s);
}

}  // namespace
