#include "VODMemory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "VODConst.h"
#include "VODExcept.h"

namespace {

using testsupport::NativeErrorOf;

// The header fields in front of a block, read the way every user of these buffers must:
// byte-wise, since the caller's pointer is not aligned.
struct Header {
    std::uint32_t size;
    std::uint8_t kind;
    std::uint32_t headMark;
};

Header ReadHeader(const void* p) {
    const auto* bytes = static_cast<const unsigned char*>(p);
    Header h{};
    std::memcpy(&h.size, bytes - 9, 4);
    h.kind = bytes[-5];
    std::memcpy(&h.headMark, bytes - 4, 4);
    return h;
}

std::uint32_t ReadTrailer(const void* p, std::size_t size) {
    std::uint32_t mark;
    std::memcpy(&mark, static_cast<const unsigned char*>(p) + size, 4);
    return mark;
}

// Small blocks come from the C++ run-time heap. This program replaces its global operator
// new and delete so that a test can see the bytes of one block at the moment it goes back.
struct ReleaseWatch {
    ReleaseWatch(const void* base, std::size_t length);
    ~ReleaseWatch();
    const void* base;
    std::size_t length;
    bool seen = false;
    unsigned char bytes[64] = {};
};
ReleaseWatch* gWatch = nullptr;
ReleaseWatch::ReleaseWatch(const void* b, std::size_t n) : base(b), length(n) { gWatch = this; }
ReleaseWatch::~ReleaseWatch() { gWatch = nullptr; }

}  // namespace

// The replacements pair malloc with free, which the compiler cannot see across them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void operator delete(void* p) noexcept {
    if (gWatch != nullptr && p == gWatch->base) {
        std::memcpy(gWatch->bytes, p, gWatch->length);
        gWatch->seen = true;
    }
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

TEST(MemoryManager, BlockCarriesSizeKindAndMarksAroundTheCallersBytes) {
    TACRMemoryManager manager;
    void* p = manager.GetMem(100);
    Header h = ReadHeader(p);
    EXPECT_EQ(100u, h.size);
    EXPECT_EQ(0u, h.kind);
    EXPECT_EQ(0xACCACCACu, h.headMark);
    EXPECT_EQ(0xACCEACCEu, ReadTrailer(p, 100));
    EXPECT_EQ(100, manager.GetMemoryBufferSize(p));
    EXPECT_EQ(100, manager.GetAllocatedSize());
    manager.FreeAndNilMem(p);
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(0, manager.GetAllocatedSize());
}

TEST(MemoryManager, SizeTiersSwitchSourceAtTheirBoundaries) {
    struct Case {
        std::int64_t size;
        std::uint8_t kind;
    } cases[] = {
        {1, 0},      {713, 0},     {714, 2},     {64487, 2},
        {64488, 0},  {1048563, 0}, {1048564, 2}, {4000000, 2},
    };
    TACRMemoryManager manager;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(c.kind, static_cast<std::uint8_t>(ChooseMemoryBlockKind(c.size + 13)));
        void* p = manager.GetMem(c.size);
        EXPECT_EQ(c.kind, ReadHeader(p).kind);
        EXPECT_EQ(0xACCEACCEu, ReadTrailer(p, static_cast<std::size_t>(c.size)));
        manager.FreeAndNilMem(p);
    }
    EXPECT_EQ(0, manager.GetAllocatedSize());
}

TEST(MemoryManager, RefusesZeroNegativeAndOversizedRequests) {
    TACRMemoryManager manager;
    std::string message;
    EXPECT_EQ(30286, NativeErrorOf([&] { manager.GetMem(0); }, &message));
    EXPECT_EQ("Cannot alocate 0 bytes - Native error: 30286", message);
    EXPECT_EQ(30286, NativeErrorOf([&] { manager.AllocMem(0); }));
    // Neither a negative size nor one that no longer fits the 32-bit size field with the
    // 13 bytes of overhead may be truncated into a small block.
    for (std::int64_t size : {std::int64_t{-1}, std::int64_t{-4096}, std::int64_t{0xFFFFFFFFLL - 12},
                              std::int64_t{0x100000000LL}, std::int64_t{0x100000005LL}}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(30015, NativeErrorOf([&] { manager.GetMem(size); }, &message));
        EXPECT_EQ(0u, message.rfind("GetMem error: ", 0)) << message;
    }
    EXPECT_EQ(0, manager.GetAllocatedSize());
}

TEST(MemoryManager, LimitCountsLiveCallerBytesOnly) {
    TACRMemoryManager manager(1000);
    void* a = manager.GetMem(600);
    void* b = manager.GetMem(400);  // exactly at the limit: the overhead does not count
    std::string message;
    EXPECT_EQ(30004, NativeErrorOf([&] { manager.GetMem(1); }, &message));
    EXPECT_EQ("Memory limit exceeded (Limit = 1000 bytes) - Native error: 30004", message);
    manager.FreeAndNilMem(a);
    void* c = manager.GetMem(600);
    EXPECT_EQ(1000, manager.GetAllocatedSize());
    EXPECT_EQ(1000, manager.GetFreeMemorySize());  // the limit, being below physical memory
    manager.FreeAndNilMem(b);
    manager.FreeAndNilMem(c);
}

TEST(MemoryManager, AllocMemZeroesEveryByte) {
    TACRMemoryManager manager;
    for (std::int64_t size : {1, 726, 5000, 70000}) {
        auto* p = static_cast<unsigned char*>(manager.AllocMem(size));
        for (std::int64_t i = 0; i < size; ++i) ASSERT_EQ(0, p[i]) << size << " at " << i;
        manager.FreeAndNilMem(p);
        EXPECT_EQ(nullptr, p);
    }
}

TEST(MemoryManager, OverrunIsReportedAfterTheBlockIsFreed) {
    TACRMemoryManager manager;
    auto* p = static_cast<char*>(manager.GetMem(16));
    p[16] = 'x';  // one byte past the end lands on the trailer mark
    std::string message;
    EXPECT_EQ(30137, NativeErrorOf([&] { manager.FreeAndNilMem(p); }, &message));
    EXPECT_EQ("Memory overrun detected - Native error: 30137", message);
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(0, manager.GetAllocatedSize());
}

TEST(MemoryManager, ForeignPointerIsRefusedAndLeftAlone) {
    TACRMemoryManager manager;
    unsigned char foreign[64] = {};
    void* p = foreign + 16;
    std::string message;
    EXPECT_EQ(30001, NativeErrorOf([&] { manager.FreeAndNilMem(p); }, &message));
    EXPECT_EQ("Invalid pointer - Native error: 30001", message);
    EXPECT_EQ(foreign + 16, p);
    EXPECT_EQ(30005, NativeErrorOf([&] { manager.GetMemoryBufferSize(p); }));
    EXPECT_EQ(30014, NativeErrorOf([&] { manager.ReallocMem(p, 10); }, &message));
    EXPECT_EQ("ReallocMem error: Invalid pointer - Native error: 30002 - Native error: 30014", message);
    EXPECT_EQ(foreign + 16, p);
    EXPECT_EQ(0, manager.GetMemoryBufferSize(nullptr));
}

TEST(MemoryManager, ReallocMemAlwaysMovesAndKeepsTheCommonBytes) {
    TACRMemoryManager manager;
    auto* p = static_cast<unsigned char*>(manager.GetMem(10));
    for (int i = 0; i < 10; ++i) p[i] = static_cast<unsigned char>(i + 1);
    struct Step {
        std::int64_t newSize;
        bool clearTail;
    } steps[] = {{10, false}, {4, false}, {800, true}, {70000, true}, {3, false}};
    std::int64_t valid = 10;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.newSize);
        unsigned char* before = p;
        manager.ReallocMem(p, s.newSize, s.clearTail);
        EXPECT_NE(before, p);
        EXPECT_EQ(s.newSize, manager.GetMemoryBufferSize(p));
        EXPECT_EQ(s.newSize, manager.GetAllocatedSize());
        const std::int64_t kept = std::min(valid, s.newSize);
        for (std::int64_t i = 0; i < kept; ++i) ASSERT_EQ(i + 1, p[i]);
        if (s.clearTail) {
            for (std::int64_t i = kept; i < s.newSize; ++i) ASSERT_EQ(0, p[i]) << i;
        }
        valid = s.clearTail ? kept : std::min(valid, s.newSize);
    }
    manager.FreeAndNilMem(p);
}

TEST(MemoryManager, ReallocMemAndClearTailZeroesTheGrownPart) {
    TACRMemoryManager manager;
    auto* p = static_cast<unsigned char*>(manager.GetMem(4));
    std::memset(p, 0xEE, 4);
    manager.ReallocMemAndClearTail(p, 2000);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(0xEE, p[i]);
    for (int i = 4; i < 2000; ++i) ASSERT_EQ(0, p[i]) << i;
    manager.FreeAndNilMem(p);
}

TEST(MemoryManager, ReallocMemOfAnOverrunBlockReportsItAndNullsThePointer) {
    TACRMemoryManager manager;
    auto* p = static_cast<char*>(manager.GetMem(8));
    p[8] = 0;
    std::string message;
    EXPECT_EQ(30014, NativeErrorOf([&] { manager.ReallocMem(p, 100); }, &message));
    EXPECT_NE(std::string::npos, message.find("Memory overrun detected")) << message;
    EXPECT_EQ(0u, message.rfind("ReallocMem error: ", 0));
    EXPECT_EQ(nullptr, p);
    // Neither the old block nor the one it was being moved to stays allocated.
    EXPECT_EQ(0, manager.GetAllocatedSize());
}

TEST(MemoryManager, FailedReallocKeepsTheOldBlock) {
    TACRMemoryManager manager(100);
    auto* p = static_cast<char*>(manager.GetMem(60));
    char* before = p;
    EXPECT_EQ(30014, NativeErrorOf([&] { manager.ReallocMem(p, 50); }));  // 60 + 50 > 100
    EXPECT_EQ(before, p);
    EXPECT_EQ(60, manager.GetMemoryBufferSize(p));
    EXPECT_EQ(30014, NativeErrorOf([&] { manager.ReallocMem(p, -3); }));
    EXPECT_EQ(before, p);
    manager.FreeAndNilMem(p);
}

TEST(MemoryManager, ReleasedBytesAreWipedOnlyOnceAnEncryptedDatabaseIsUsed) {
    TACRMemoryManager manager;
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted);
        VOD_ENCRYPTED_DB_USED = encrypted;
        auto* p = static_cast<unsigned char*>(manager.GetMem(32));
        std::memset(p, 0x5A, 32);
        ReleaseWatch watch(p - 9, 9 + 32);
        manager.FreeAndNilMem(p);
        ASSERT_TRUE(watch.seen);
        const unsigned char expected = encrypted ? 0 : 0x5A;
        for (int i = 0; i < 32; ++i) EXPECT_EQ(expected, watch.bytes[9 + i]) << i;
    }
    VOD_ENCRYPTED_DB_USED = false;
}

TEST(MemoryManager, GlobalManagerHasNoLimitAndSetsTheTemporaryPageBudget) {
    EXPECT_EQ(0, MemoryManager.Limit);
    // Measured at start; available memory drifts a little since then.
    const double pages = static_cast<double>((MemoryManager.GetFreeMemorySize() / 10) / 4096);
    EXPECT_GT(pages, 0);
    EXPECT_NEAR(pages, VODTempPageManagerMaxMemoryPageCount, pages * 0.1);
    void* p = MemoryManager.AllocMem(3);
    MemoryManager.FreeAndNilMem(p);
}

// Temporary tables ask for the free-memory figure for nearly every statement: the system's
// figures are read once and kept for a while, not read and parsed on every call.
TEST(MemoryManager, FreeMemoryFigureIsNotReadFromTheSystemOnEveryCall) {
    TACRMemoryManager manager;
    const std::int64_t first = manager.GetFreeMemorySize();
    const std::int64_t readsBefore = TACRMemoryManager::GetSystemMemoryReadCount();
    for (int i = 0; i < 10000; ++i) ASSERT_GT(manager.GetFreeMemorySize(), 0);
    // One refresh may fall inside the loop when the cached figure just came of age.
    EXPECT_LE(TACRMemoryManager::GetSystemMemoryReadCount() - readsBefore, 1);
    EXPECT_GT(first, 0);
    EXPECT_GT(TACRMemoryManager::GetSystemMemoryReadCount(), 0);
}

// Freed memory goes back to the system once the live total has fallen by the threshold below
// its highest point, and only then: a workload that allocates and frees the same amount over
// and over (a statement after statement) never pays for it.
TEST(MemoryManager, FreedMemoryIsHandedBackOnlyAfterTheLiveTotalFellByTheThreshold) {
    TACRMemoryManager manager;
    constexpr std::int64_t kPage = 4096;
    const std::int64_t pagesAtThreshold = VODMemoryReturnThreshold / kPage;
    std::vector<void*> pages;
    for (std::int64_t i = 0; i < pagesAtThreshold + 2; ++i) pages.push_back(manager.GetMem(kPage));
    // A steady churn at the high point: nothing handed back.
    for (int round = 0; round < 100; ++round) {
        manager.FreeAndNilMem(pages.back());
        pages.back() = manager.GetMem(kPage);
    }
    EXPECT_EQ(0, manager.GetReturnCount());
    // Falling to just above the threshold below the high point: still nothing.
    while (static_cast<std::int64_t>(pages.size()) > 3) {
        manager.FreeAndNilMem(pages.back());
        pages.pop_back();
    }
    EXPECT_EQ(0, manager.GetReturnCount());
    // One more page crosses it: handed back once, and the high point starts again from here.
    manager.FreeAndNilMem(pages.back());
    pages.pop_back();
    EXPECT_EQ(1, manager.GetReturnCount());
    for (void*& p : pages) manager.FreeAndNilMem(p);
    EXPECT_EQ(1, manager.GetReturnCount());
    EXPECT_EQ(0, manager.GetAllocatedSize());
}

TEST(MemoryManager, ThreadsAllocateAndFreeConcurrently) {
    TACRMemoryManager manager;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&manager, t] {
            for (int i = 0; i < 2000; ++i) {
                auto* p = static_cast<unsigned char*>(manager.GetMem(1 + (i * 37 + t) % 2000));
                p[0] = static_cast<unsigned char>(t);
                manager.ReallocMem(p, 1 + (i * 53 + t) % 3000, true);
                EXPECT_EQ(t, p[0]);
                manager.FreeAndNilMem(p);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(0, manager.GetAllocatedSize());
}

TEST(MemoryHelpers, ReallocDeltaStepsAtItsBoundaries) {
    struct Case {
        std::int64_t size, step;
    } cases[] = {
        {0, 1024},
        {10240, 1024},
        {10241, 10240},
        {102400, 10240},
        {102401, 102400},
        {1048576, 102400},
        {1048577, 1048576},
        {10485760, 1048576},
        {10485761, 2097152},
        {104857600, 2097152},
        {104857601, 10485760},
        {1073741824, 10485760},
        {1073741825, 104857600},
    };
    for (const Case& c : cases) EXPECT_EQ(c.step, VODGetReallocDelta(c.size)) << c.size;
}

TEST(MemoryHelpers, VODMoveHandlesOverlapInBothDirections) {
    for (int shift : {-5, -3, -2, -1, 1, 2, 3, 7}) {
        SCOPED_TRACE(shift);
        char buffer[32];
        for (int i = 0; i < 32; ++i) buffer[i] = static_cast<char>('a' + i % 26);
        char expected[32];
        std::memcpy(expected, buffer, 32);
        std::memmove(expected + 8 + shift, expected + 8, 12);
        VODMove(buffer + 8, buffer + 8 + shift, 12);
        EXPECT_EQ(0, std::memcmp(expected, buffer, 32));
    }
    char untouched[4] = {'w', 'x', 'y', 'z'};
    VODMove(untouched, untouched + 1, 0);
    VODMove(untouched, untouched + 1, -4);
    EXPECT_EQ(0, std::memcmp(untouched, "wxyz", 4));
}
