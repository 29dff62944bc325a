// The table lock manager: the compatibility table between sessions, priority by wait level
// across the tick counter's wrap, time-outs that back off, releases by count, record locks,
// removal of a session's locks, and names with equal CRCs kept apart.
#include "VODDiskEngineTableLocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "VODConverts.h"

namespace {

using testsupport::NativeErrorOf;

// A manager on a clock of the test's own: SleepMs moves the clock and records the sleep.
struct FakeClockLocks {
    explicit FakeClockLocks(std::int32_t RetryCount = 10, std::uint32_t Delay = 100, bool Exclusive = false,
                            std::uint32_t Start = 1000)
        : Locks("C:\\DATA\\ORVALE.ADB", RetryCount, Delay, Exclusive), Now(Start) {
        Locks.TickCount = [this] { return Now; };
        Locks.SleepMs = [this](std::uint32_t Ms) {
            Sleeps.push_back(Ms);
            Now += Ms;
        };
    }
    ~FakeClockLocks() {
        for (std::int32_t s = 1; s <= 4; ++s) Locks.RemoveAllLocksForSession(s);
    }

    bool Attempt(std::int32_t Session, TACRLockType Type, const std::string& Table = "Airports", bool First = true) {
        std::uint32_t start = 0;
        return Locks.LockTable(start, First, Table, Session, Type, nullptr);
    }

    TACRTableLocksManager Locks;
    std::uint32_t Now;
    std::vector<std::uint32_t> Sleeps;
};

std::int32_t Held(TACRTableLocksManager& Locks, std::int32_t Session, TACRLockType Type,
                  const std::string& Table = "Airports") {
    TACRSessionLockItem item{};
    if (!Locks.FindSessionEntry(Table, Session, item)) return 0;
    return GetTableLockCount(item.LockInfo, Type);
}

const char* TypeName(TACRLockType t) {
    static const char* names[] = {"ltIS", "ltS", "ltIRW", "ltRW", "ltU", "ltX"};
    return names[t];
}

}  // namespace

// Rows: the type session 1 holds; columns: the type session 2 asks for (IS, S, IRW, RW, X).
TEST(TableLocks, CompatibilityTableBetweenTwoSessions) {
    const TACRLockType types[] = {ltIS, ltS, ltIRW, ltRW, ltX};
    const bool granted[5][5] = {
        /* IS  */ {true, true, true, true, false},
        /* S   */ {true, true, true, false, false},
        /* IRW */ {true, true, false, false, false},
        /* RW  */ {true, false, false, false, false},
        /* X   */ {false, false, false, false, false},
    };
    for (int h = 0; h < 5; ++h)
        for (int r = 0; r < 5; ++r) {
            FakeClockLocks f;
            ASSERT_TRUE(f.Attempt(1, types[h]));
            EXPECT_EQ(f.Attempt(2, types[r]), granted[h][r])
                << "session 1 holds " << TypeName(types[h]) << ", session 2 asks " << TypeName(types[r]);
        }
}

TEST(TableLocks, ExclusiveLockIsRefusedEvenAgainstAMerelyWaitingEntry) {
    FakeClockLocks f;
    ASSERT_TRUE(f.Attempt(1, ltX));
    EXPECT_FALSE(f.Attempt(2, ltIS));  // session 2 now only waits
    ASSERT_TRUE(f.Locks.UnlockTable("Airports", 1, ltX, nullptr, false));
    TACRSessionLockItem waiting{};
    ASSERT_TRUE(f.Locks.FindSessionEntry("Airports", 2, waiting));
    EXPECT_TRUE(waiting.Waiting);
    EXPECT_TRUE(IsLockInfoEmpty(waiting.LockInfo));
    EXPECT_FALSE(f.Attempt(3, ltX));
    EXPECT_TRUE(f.Attempt(3, ltIS));
}

TEST(TableLocks, UpdateLockTypeIsNoTableLock) {
    TACRSessionLockItem other{};
    EXPECT_EQ(NativeErrorOf([&] { TACRTableLocksManager::IsTableLockAllowed(other, ltU); }), 10746);
    FakeClockLocks f;
    EXPECT_EQ(NativeErrorOf([&] { f.Attempt(1, ltU); }), 10775);
    EXPECT_EQ(f.Locks.TableItemCount(), 0);
    TACRTableLockInfo info{};
    EXPECT_EQ(NativeErrorOf([&] { IncTableLockCount(info, ltU); }), 10776);
    EXPECT_EQ(NativeErrorOf([&] { DecTableLockCount(info, ltU); }), 10777);
    EXPECT_EQ(NativeErrorOf([&] { ClearTableLockCount(info, ltU); }), 10778);
}

// Session 2 waits for ltRW against session 1's ltS and has waited long: a new session
// defers to it, but session 1 is granted its held type again without looking at anyone.
TEST(TableLocks, HeldTypeIsGrantedAgainWhileOthersDeferToALongerWait) {
    FakeClockLocks f;
    ASSERT_TRUE(f.Attempt(1, ltS));
    ASSERT_FALSE(f.Attempt(2, ltRW));
    f.Now += 600;  // session 2's level is now 153 of 255
    EXPECT_FALSE(f.Attempt(3, ltIS)) << "a fresh session defers to the longer wait";
    EXPECT_TRUE(f.Attempt(1, ltS));
    EXPECT_EQ(Held(f.Locks, 1, ltS), 2);

    ASSERT_TRUE(f.Locks.UnlockTable("Airports", 1, ltS, nullptr, false));
    EXPECT_EQ(Held(f.Locks, 1, ltS), 1);
    TACRTableLockInfo two{};
    IncTableLockCount(two, ltS, 2);
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { f.Locks.UnlockTable("Airports", 1, ltS, &two, false); }, &message), 10757);
    EXPECT_EQ(message, "Error - invalid lock counter = 1, lock type = 1, table name = 'Airports' - Native error: 10757");
}

TEST(TableLocks, ReleasingAllCountsRemovesTheSessionThenTheTableEntry) {
    FakeClockLocks f;
    TACRTableLockInfo mine{};
    ASSERT_TRUE(f.Locks.TryToLockTable("Airports", &mine, ltIS, 1));
    ASSERT_TRUE(f.Locks.TryToLockTable("Airports", &mine, ltIRW, 1));
    ASSERT_TRUE(f.Locks.TryToLockTable("Airports", nullptr, ltS, 2));
    EXPECT_EQ(mine.ISCount, 1);
    EXPECT_EQ(mine.IRWCount, 1);
    EXPECT_EQ(mine.SCount, 0);

    ASSERT_TRUE(f.Locks.UnlockTableAll("Airports", 1, &mine));
    TACRSessionLockItem item{};
    EXPECT_FALSE(f.Locks.FindSessionEntry("Airports", 1, item));
    EXPECT_EQ(f.Locks.TableItemCount(), 1);
    ASSERT_TRUE(f.Locks.UnlockTableAll("Airports", 2, nullptr));
    EXPECT_EQ(f.Locks.TableItemCount(), 0);
    EXPECT_EQ(NativeErrorOf([&] { f.Locks.UnlockTable("Airports", 2, ltS, nullptr, false); }), 10754);
}

TEST(TableLocks, WaitLevelGrowsOverTheWholeWaitAcrossTheTickWrap) {
    const std::uint32_t start = 0xFFFFFF00u;  // the counter wraps 256 ms into the wait
    struct Case {
        std::uint32_t Elapsed;
        std::uint8_t Level;
    } cases[] = {{0, 0}, {1, 1}, {4, 2}, {255, 66}, {256, 66}, {500, 128}, {996, 254}, {999, 255}, {1000, 255}, {5000, 255}};
    for (const auto& c : cases)
        EXPECT_EQ(VODGetWaitLevel(start, 1000, start + c.Elapsed), c.Level) << "after " << c.Elapsed << " ms";
    EXPECT_EQ(VODGetWaitLevel(start, 0, start + 10), 0);
    // elapsed x 255 passes 2^32 here; the level still follows the true ratio.
    EXPECT_EQ(VODGetWaitLevel(0, 40000000u, 20000000u), 128);
}

// Session 3 waits for ltIS behind session 2's longer wait for ltRW, which began before the
// tick counter wrapped: it defers while its own level is lower, and no longer once it stands
// at 254 or more.
TEST(TableLocks, PriorityByWaitLevelAcrossTheWrap) {
    FakeClockLocks f(10, 100, false, 0xFFFFFF00u);
    ASSERT_TRUE(f.Attempt(1, ltS));
    ASSERT_FALSE(f.Attempt(2, ltRW));  // waits from 0xFFFFFF00
    f.Now += 400;                      // 0x90: the counter has wrapped
    EXPECT_FALSE(f.Attempt(3, ltIS));  // compatible with everything held, but defers
    f.Now += 590;
    TACRSessionLockItem two{}, three{};
    ASSERT_TRUE(f.Locks.FindSessionEntry("Airports", 2, two));
    ASSERT_TRUE(f.Locks.FindSessionEntry("Airports", 3, three));
    EXPECT_EQ(f.Locks.GetWaitLevel(two), 253);
    EXPECT_EQ(f.Locks.GetWaitLevel(three), 151);
    EXPECT_FALSE(f.Attempt(3, ltIS, "Airports", false));
    f.Now += 406;  // session 3 at 254, session 2 past its whole wait at 255
    ASSERT_TRUE(f.Locks.FindSessionEntry("Airports", 3, three));
    EXPECT_EQ(f.Locks.GetWaitLevel(three), 254);
    EXPECT_TRUE(f.Attempt(3, ltIS, "Airports", false));
    ASSERT_TRUE(f.Locks.FindSessionEntry("Airports", 3, three));
    EXPECT_FALSE(three.Waiting);
    EXPECT_EQ(three.WaitStartTick, 996u) << "a granted wait keeps the time it took";
    EXPECT_EQ(three.WaitCount, 2u);
}

// Holder keeps ltX; the waiter backs off by the delay, half the delay, then 1 ms, and gives
// up once more than RetryCount x Delay ms have passed, leaving no entry behind.
TEST(TableLocks, WaitTimesOutWithBackOffAndLeavesNoEntry) {
    FakeClockLocks f(10, 100);
    ASSERT_TRUE(f.Attempt(1, ltX));
    const std::uint32_t start = f.Now;
    EXPECT_FALSE(f.Locks.TryToLockTable("Airports", nullptr, ltIS, 2));
    EXPECT_EQ(f.Now - start, 1001u);
    ASSERT_EQ(f.Sleeps.size(), 5u + 5u + 251u);
    for (std::size_t i = 0; i < f.Sleeps.size(); ++i)
        EXPECT_EQ(f.Sleeps[i], i < 5 ? 100u : i < 10 ? 50u : 1u) << "sleep " << i;
    TACRSessionLockItem item{};
    EXPECT_FALSE(f.Locks.FindSessionEntry("Airports", 2, item));
}

TEST(TableLocks, ExclusiveDatabaseAndZeroRetriesStillBackOff) {
    FakeClockLocks exclusive(4, 10, true);
    EXPECT_EQ(exclusive.Locks.FirstWaitDelay, 10u);
    EXPECT_EQ(exclusive.Locks.SecondWaitDelay, 1u);

    FakeClockLocks f(0, 100);
    ASSERT_TRUE(f.Attempt(1, ltX));
    EXPECT_FALSE(f.Locks.TryToLockTable("Airports", nullptr, ltS, 2));
    EXPECT_EQ(f.Sleeps, std::vector<std::uint32_t>{1});
}

// A waiter that keeps other locks on the table loses its waiting mark when it gives up, so it
// does not keep precedence over sessions that really wait.
TEST(TableLocks, GivingUpEndsTheWaitOfASessionThatKeepsLocks) {
    FakeClockLocks f(2, 10);
    ASSERT_TRUE(f.Attempt(1, ltS));
    ASSERT_TRUE(f.Attempt(2, ltS));
    EXPECT_FALSE(f.Locks.TryToLockTable("Airports", nullptr, ltRW, 2));
    TACRSessionLockItem two{};
    ASSERT_TRUE(f.Locks.FindSessionEntry("Airports", 2, two));
    EXPECT_FALSE(two.Waiting);
    EXPECT_EQ(two.LockInfo.SCount, 1);
    EXPECT_TRUE(f.Attempt(3, ltIS));
}

TEST(TableLocks, RecordLocks) {
    FakeClockLocks f;
    ASSERT_TRUE(f.Attempt(1, ltIRW));
    ASSERT_TRUE(f.Attempt(2, ltIS));
    const TACRRecordID r7{7, 3}, r8{8, 3};
    EXPECT_TRUE(f.Locks.LockRecord("Airports", 1, r7));
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { f.Locks.LockRecord("Airports", 1, r7); }, &message), 10767);
    EXPECT_EQ(message,
              "Canot lock record - already locked, tableName = 'Airports', pageNo = 7, pageItemNo = 3, SessionID = 1, "
              "locked pageNo = 7, locked pageItemNo = 3 - Native error: 10767");
    EXPECT_FALSE(f.Locks.LockRecord("Airports", 2, r7));
    EXPECT_TRUE(f.Locks.IsRecordLocked1("Airports", 2, r7));
    EXPECT_TRUE(f.Locks.LockRecord("Airports", 2, r8));
    EXPECT_TRUE(f.Locks.UnlockRecord("Airports", 1, r8));  // the record passed is not compared
    EXPECT_FALSE(f.Locks.UnlockRecord("Airports", 1, r7));
    EXPECT_FALSE(f.Locks.IsRecordLocked1("Airports", 2, r7));
    EXPECT_EQ(NativeErrorOf([&] { f.Locks.LockRecord("Airports", 3, r7); }), 10766);
    EXPECT_EQ(NativeErrorOf([&] { f.Locks.LockRecord("Waypoints", 1, r7); }), 10765);
    EXPECT_EQ(NativeErrorOf([&] { f.Locks.UnlockRecord("Waypoints", 1, r7); }), 10768);
    EXPECT_EQ(NativeErrorOf([&] { f.Locks.IsRecordLocked1("Waypoints", 1, r7); }), 10770);
}

TEST(TableLocks, RemoveAllLocksForSessionLeavesOtherSessionsAlone) {
    FakeClockLocks f;
    ASSERT_TRUE(f.Attempt(1, ltIRW, "Airports"));
    ASSERT_TRUE(f.Attempt(1, ltIRW, "Airports"));
    ASSERT_TRUE(f.Attempt(1, ltS, "Navaids"));
    ASSERT_TRUE(f.Attempt(2, ltIS, "Navaids"));
    ASSERT_TRUE(f.Locks.LockRecord("Airports", 1, TACRRecordID{5, 0}));
    std::vector<TACRTableLockItemForSession> list;
    f.Locks.GetTableLocksListForSession(1, list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].TableName, "Airports");
    EXPECT_EQ(list[0].LockInfo.IRWCount, 2);
    EXPECT_TRUE(list[0].LockInfo.RecordLocked);
    EXPECT_EQ(list[1].TableName, "Navaids");

    f.Locks.RemoveAllLocksForSession(1);
    list.clear();
    f.Locks.GetTableLocksListForSession(1, list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(f.Locks.TableItemCount(), 1);
    EXPECT_EQ(Held(f.Locks, 2, ltIS, "Navaids"), 1);
    EXPECT_TRUE(f.Attempt(3, ltX, "Airports"));
}

// Two different names with the same CRC-32 of their upper-cased form (found by
// ref/crc_collision.py) are two tables; the same name in another letter case is one.
TEST(TableLocks, NamesWithEqualCrcAreDifferentTables) {
    std::ifstream in(TEST_SOURCE_DIR "/ref/crc_collision.txt");
    std::string a, b, crc;
    ASSERT_TRUE(in >> a >> b >> crc);
    ASSERT_EQ(GetTableNameCRC(a, true), GetTableNameCRC(b, true));
    ASSERT_EQ(GetTableNameCRC(a, true), std::stoul(crc, nullptr, 16));

    FakeClockLocks f;
    ASSERT_TRUE(f.Attempt(1, ltX, a));
    EXPECT_TRUE(f.Attempt(2, ltX, b));
    EXPECT_EQ(f.Locks.TableItemCount(), 2);
    std::string lower = a;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_FALSE(f.Attempt(3, ltIS, lower));
    EXPECT_EQ(f.Locks.TableItemCount(), 2);
}

TEST(TableLocks, ReleaseRaisesWhenLocksRemain) {
    TACRTableLocksManager locks("C:\\DATA\\ORVALE.ADB", 1, 1, false);
    locks.Release();  // nothing held: no error
    ASSERT_TRUE(locks.TryToLockTable("Airports", nullptr, ltS, 1));
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { locks.Release(); }, &message), 10811);
    EXPECT_EQ(message, "Error - not all locks were removed from database file 'C:\\DATA\\ORVALE.ADB' - Native error: 10811");
    EXPECT_EQ(locks.TableItemCount(), 0);
}

// Real threads and the real clock: a waiter is granted once the holder lets go, and many
// sessions taking and releasing locks together never see incompatible grants.
TEST(TableLocks, WaiterIsGrantedWhenTheHolderReleases) {
    TACRTableLocksManager locks("db", 400, 5, false);
    ASSERT_TRUE(locks.TryToLockTable("Airports", nullptr, ltX, 1));
    std::atomic<bool> granted{false};
    std::thread waiter([&] { granted = locks.TryToLockTable("Airports", nullptr, ltS, 2); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(granted.load());
    ASSERT_TRUE(locks.UnlockTable("Airports", 1, ltX, nullptr, false));
    waiter.join();
    EXPECT_TRUE(granted.load());
    locks.RemoveAllLocksForSession(2);
    locks.Release();
}

TEST(TableLocks, ConcurrentSessionsNeverHoldIncompatibleLocks) {
    TACRTableLocksManager locks("db", 200, 1, false);
    std::atomic<int> writers{0}, readers{0};
    std::atomic<bool> violated{false};
    std::vector<std::thread> threads;
    for (std::int32_t s = 1; s <= 4; ++s)
        threads.emplace_back([&, s] {
            for (int i = 0; i < 20; ++i) {
                const TACRLockType type = (i + s) % 3 == 0 ? ltRW : ltS;
                if (!locks.TryToLockTable("Airports", nullptr, type, s)) continue;
                auto& mine = type == ltRW ? writers : readers;
                ++mine;
                if (writers.load() > 1 || (writers.load() == 1 && readers.load() > 0)) violated = true;
                --mine;
                locks.UnlockTable("Airports", s, type, nullptr, false);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_FALSE(violated.load());
    EXPECT_EQ(locks.TableItemCount(), 0);
}
