// The database header and the disk page manager with its free-space maps: the new file byte
// for byte against a layout made independently (ref/new_database.py), allocation, release,
// reuse and shrinking against an independent reading of the map pages, the boundaries of PFS
// ranges and map intervals, encryption, a database behind a program-file prefix, the checks
// on damaged headers, and exclusion between processes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "VODConst.h"
#include "VODDiskEngine.h"

using testsupport::NativeErrorOf;

namespace {

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

template <class T>
T At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

template <class T>
void Put(std::vector<std::uint8_t>& bytes, std::size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

bool Bit(const std::vector<std::uint8_t>& bytes, std::size_t bitmap, std::int64_t bit) {
    return (bytes[bitmap + static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1;
}

// Reads a plain database file by the format alone and checks that the maps agree with each
// other: map pages have their types and are used, every GAM bit says whether its extent
// holds a used page and every SGAM bit whether it is full. Returns the used page count.
std::int64_t CheckMaps(const std::string& path) {
    const std::vector<std::uint8_t> file = ReadAll(path);
    const std::int64_t pageSize = At<std::uint16_t>(file, 14);
    const std::int64_t extent = At<std::uint16_t>(file, 16);
    const std::int64_t pageCount = At<std::int32_t>(file, 18);
    const std::int64_t pages = 298;
    EXPECT_EQ(pages + pageCount * pageSize, static_cast<std::int64_t>(file.size()));
    const std::int64_t r = (pageSize - 40) * 8;
    const std::int64_t interval = extent * r;
    auto pageAt = [&](std::int64_t n) { return static_cast<std::size_t>(pages + n * pageSize); };
    auto used = [&](std::int64_t n) { return Bit(file, pageAt(n / r * r) + 40, n % r); };
    std::int64_t usedCount = 0;
    for (std::int64_t n = 0; n < pageCount; ++n) {
        if (used(n)) ++usedCount;
        const std::uint16_t type = At<std::uint16_t>(file, pageAt(n) + 8);
        if (n % r == 0) {
            EXPECT_EQ(4, type) << "PFS page " << n;
        }
        if (n % interval == 1) {
            EXPECT_EQ(2, type) << "GAM page " << n;
        }
        if (n % interval == 2) {
            EXPECT_EQ(3, type) << "SGAM page " << n;
        }
        if (n % r == 0 || n % interval == 1 || n % interval == 2) {
            EXPECT_TRUE(used(n)) << "map page " << n;
        }
    }
    for (std::int64_t first = 0; first < pageCount; first += extent) {
        std::int64_t inUse = 0;
        for (std::int64_t n = first; n < first + extent && n < pageCount; ++n) inUse += used(n);
        const std::int64_t start = first / interval * interval;
        const std::int64_t bit = (first - start) / extent;
        EXPECT_EQ(inUse > 0, Bit(file, pageAt(start + 1) + 40, bit)) << "GAM bit of extent at " << first;
        EXPECT_EQ(inUse == extent, Bit(file, pageAt(start + 2) + 40, bit)) << "SGAM bit of extent at " << first;
    }
    return usedCount;
}

class DiskEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/vod_diskengine_XXXXXX";
        int fd = ::mkstemp(name);
        ASSERT_GE(fd, 0);
        ::close(fd);
        path_ = name;
    }
    void TearDown() override { std::remove(path_.c_str()); }

    std::unique_ptr<TACRDiskPageManager> Create(std::uint16_t pageSize = 4096, std::uint16_t extent = 8) {
        auto manager = std::make_unique<TACRDiskPageManager>(TACRLockParams{});
        manager->CreateAndOpenDatabase(path_, u"", pageSize, extent);
        return manager;
    }

    std::unique_ptr<TACRDiskPageManager> Open(bool exclusive = true, bool readOnly = false,
                                              TACRLockParams params = TACRLockParams{}) {
        auto manager = std::make_unique<TACRDiskPageManager>(params);
        manager->OpenDatabase(path_, u"", readOnly, exclusive, false);
        return manager;
    }

    std::int64_t FileSize() { return static_cast<std::int64_t>(ReadAll(path_).size()); }
    // CheckMaps of the file once the open has written what it holds back.
    std::int64_t CheckMapsOf(TACRDiskPageManager& manager) {
        manager.WriteBehind();
        return CheckMaps(path_);
    }

    std::string path_;
};

TEST_F(DiskEngineTest, NewFileMatchesTheIndependentLayoutByteForByte) {
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/ref/new_database.txt");
    std::string line;
    int layouts = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int pageSize = 0, extent = 0;
        std::string hex;
        fields >> pageSize >> extent >> hex;
        Create(static_cast<std::uint16_t>(pageSize), static_cast<std::uint16_t>(extent));
        for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_TRUE(hex == testsupport::ToHex(ReadAll(path_))) << "layout " << pageSize << " " << extent;
        ++layouts;
    }
    EXPECT_EQ(2, layouts);
    // The 4096-byte layout as the file format's users know it.
    Create(4096, 8);
    const std::vector<std::uint8_t> file = ReadAll(path_);
    ASSERT_EQ(12586u, file.size());
    EXPECT_EQ("0043533226019A999999999913400010080003000000", testsupport::ToHex(file.data(), 22));
    // The engine's disk signature is the one the file opens with.
    EXPECT_EQ(0, std::memcmp(file.data(), VODDiskSignature.data(), VODDiskSignature.size()));
    for (std::size_t page : {298u, 4394u, 8490u}) EXPECT_EQ("ACSP", std::string(file.begin() + page, file.begin() + page + 4));
    EXPECT_EQ(4, At<std::uint16_t>(file, 298 + 8));
    EXPECT_EQ(2, At<std::uint16_t>(file, 4394 + 8));
    EXPECT_EQ(3, At<std::uint16_t>(file, 8490 + 8));
}

TEST_F(DiskEngineTest, CreateRefusesLayoutsTheMapsCannotHold) {
    auto manager = std::make_unique<TACRDiskPageManager>(TACRLockParams{});
    EXPECT_EQ(50028, NativeErrorOf([&] { manager->CreateAndOpenDatabase(path_, u"", 4096, 3); }));
    // 4056 x 8 = 32448 bits are not whole extents of 7 pages.
    EXPECT_EQ(VODInvalidPageLayout, NativeErrorOf([&] { manager->CreateAndOpenDatabase(path_, u"", 4096, 7); }));
    EXPECT_EQ(VODInvalidPageLayout, NativeErrorOf([&] { manager->CreateAndOpenDatabase(path_, u"", 100, 4); }));
    EXPECT_FALSE(manager->GetIsOpened());
    manager->CreateAndOpenDatabase(path_, u"", 4096, 16);
    EXPECT_EQ(10461, NativeErrorOf([&] { manager->CreateAndOpenDatabase(path_, u"", 4096, 8); }));
}

TEST_F(DiskEngineTest, AllocationsAppendOnePageAtATime) {
    auto manager = Create();
    for (std::int32_t expected = 3; expected < 20; ++expected) {
        EXPECT_EQ(expected, manager->DirectAddPage());
        EXPECT_EQ(298 + (expected + 1) * 4096, FileSize());
    }
    EXPECT_EQ(20, manager->GetPageCount());
    EXPECT_EQ(0, manager->FreeSpaceManager->GetFreePageCount());
    EXPECT_EQ(20, CheckMapsOf(*manager));
}

TEST_F(DiskEngineTest, AFreedPageIsReusedAndTheTailShrinksUpToTheLastUsedPage) {
    auto manager = Create();
    for (int i = 3; i < 20; ++i) manager->DirectAddPage();
    manager->InternalRemovePage(5);
    EXPECT_EQ(20, manager->GetPageCount());  // a page in the middle leaves the size alone
    EXPECT_EQ(1, manager->FreeSpaceManager->GetFreePageCount());
    EXPECT_EQ(19, CheckMapsOf(*manager));
    EXPECT_EQ(5, manager->DirectAddPage());
    EXPECT_EQ(298 + 20 * 4096, FileSize());

    manager->InternalRemovePage(17);
    manager->InternalRemovePage(18);
    EXPECT_EQ(20, manager->GetPageCount());
    manager->InternalRemovePage(19);  // the free tail 17-19 goes
    EXPECT_EQ(17, manager->GetPageCount());
    EXPECT_EQ(298 + 17 * 4096, FileSize());
    EXPECT_EQ(17, CheckMapsOf(*manager));
    for (int page = 16; page >= 3; --page) manager->InternalRemovePage(page);
    EXPECT_EQ(3, manager->GetPageCount());  // the walk stops at the map pages
    EXPECT_EQ(3, CheckMapsOf(*manager));
}

TEST_F(DiskEngineTest, FreeingRefusesMapPagesPagesNotInUseAndPagesOutsideTheFile) {
    auto manager = Create();
    for (int i = 3; i < 10; ++i) manager->DirectAddPage();
    EXPECT_EQ(50001, NativeErrorOf([&] { manager->InternalRemovePage(0); }));
    EXPECT_EQ(VODCannotFreePage, NativeErrorOf([&] { manager->InternalRemovePage(1); }));
    EXPECT_EQ(VODCannotFreePage, NativeErrorOf([&] { manager->InternalRemovePage(2); }));
    EXPECT_EQ(VODCannotFreePage, NativeErrorOf([&] { manager->InternalRemovePage(10); }));
    EXPECT_EQ(VODCannotFreePage, NativeErrorOf([&] { manager->InternalRemovePage(-1); }));
    manager->InternalRemovePage(4);
    EXPECT_EQ(VODCannotFreePage, NativeErrorOf([&] { manager->InternalRemovePage(4); }));
    EXPECT_EQ(9, CheckMapsOf(*manager));
}

TEST_F(DiskEngineTest, FillingAPfsRangeAndAMapIntervalCreatesMapPagesAtTheirBoundaries) {
    // 256-byte pages: a PFS range is 216 x 8 = 1728 pages, an interval 4 x 1728 = 6912.
    auto manager = Create(256, 4);
    std::int32_t page = 0;
    for (std::int32_t expected = 3; expected < 1728; ++expected) ASSERT_EQ(expected, page = manager->DirectAddPage());
    EXPECT_EQ(1729, manager->DirectAddPage());  // page 1728 became the next PFS page
    EXPECT_EQ(1730, manager->GetPageCount());
    for (std::int32_t expected = 1730; expected < 6912; ++expected) {
        page = manager->DirectAddPage();
        if (expected % 1728 == 0) ++expected;  // a PFS page at each range boundary
        ASSERT_EQ(expected, page);
    }
    EXPECT_EQ(6915, manager->DirectAddPage());  // PFS, GAM and SGAM pages at 6912-6914
    EXPECT_EQ(6916, manager->GetPageCount());
    // A new PFS range inside the second interval keeps the first interval's maps intact.
    while (manager->GetPageCount() < 6912 + 1728 + 5) manager->DirectAddPage();
    const std::int64_t used = CheckMapsOf(*manager);
    EXPECT_EQ(manager->GetPageCount(), used);
    // Releases in both intervals are found again, lowest first.
    manager->InternalRemovePage(7000);
    manager->InternalRemovePage(100);
    EXPECT_EQ(2, manager->FreeSpaceManager->GetFreePageCount());
    EXPECT_EQ(100, manager->DirectAddPage());
    EXPECT_EQ(7000, manager->DirectAddPage());
    EXPECT_EQ(manager->GetPageCount(), CheckMapsOf(*manager));
}

// First fit over many full extents: the search for the first extent that is not full passes
// over whole words of the SGAM bitmap, so frees at word and byte edges (extents 63, 64, 511,
// 512, the last of an interval) and in the second interval are each found again, always the
// lowest free page first, and the file grows only when no page is free.
TEST_F(DiskEngineTest, AllocationTakesTheLowestFreePageAcrossFullExtentsAndIntervals) {
    // 256-byte pages, 4 pages an extent: an interval is 6912 pages, its SGAM bitmap 1728 bits.
    auto manager = Create(256, 4);
    const std::int32_t r = 216 * 8;
    const std::int32_t interval = 4 * r;
    auto isMap = [&](std::int32_t n) { return n % r == 0 || n % interval == 1 || n % interval == 2; };
    std::set<std::int32_t> used;
    while (manager->GetPageCount() < interval + r + 100) used.insert(manager->DirectAddPage());
    std::set<std::int32_t> free;
    auto release = [&](std::int32_t page) {
        manager->InternalRemovePage(page);
        used.erase(page);
        free.insert(page);
        // A free tail is cut off the file.
        free.erase(free.lower_bound(manager->GetPageCount()), free.end());
    };
    auto allocate = [&] {
        const std::int32_t countBefore = manager->GetPageCount();
        const std::int32_t page = manager->DirectAddPage();
        if (!free.empty()) {
            ASSERT_EQ(*free.begin(), page);
            ASSERT_EQ(countBefore, manager->GetPageCount());
            free.erase(free.begin());
        } else {
            ASSERT_GE(page, countBefore);
            ASSERT_FALSE(isMap(page));
        }
        used.insert(page);
    };
    for (std::int32_t extentNo : {1727, 1024, 512, 511, 64, 63, 8, 7, 1}) {
        release(extentNo * 4 + 3);
        if (interval + extentNo * 4 + 1 < manager->GetPageCount()) release(interval + extentNo * 4 + 1);
    }
    EXPECT_EQ(14u, free.size());
    while (!free.empty()) {
        allocate();
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(interval + r + 100, manager->GetPageCount());

    std::mt19937 random(46);
    for (int step = 0; step < 3000; ++step) {
        if (random() % 2 == 0 && !used.empty()) {
            auto it = used.lower_bound(static_cast<std::int32_t>(random() % static_cast<unsigned>(*used.rbegin() + 1)));
            if (it == used.end()) --it;
            release(*it);
        } else {
            allocate();
            if (HasFatalFailure()) return;
        }
    }
    EXPECT_EQ(static_cast<std::int32_t>(free.size()), manager->FreeSpaceManager->GetFreePageCount());
    EXPECT_EQ(manager->GetPageCount() - static_cast<std::int64_t>(free.size()), CheckMapsOf(*manager));
}

TEST_F(DiskEngineTest, PagesAreWrittenAndReadBackThroughThePageCache) {
    {
        auto manager = Create();
        TACRPage* page = manager->AddPage(1);
        EXPECT_EQ(3, page->PageNo);
        EXPECT_EQ(PageTypeIDEmpty, At<std::uint16_t>(std::vector<std::uint8_t>(page->PageBuffer, page->PageBuffer + 40), 8));
        std::memcpy(page->GetPageData(), "pilot", 5);
        manager->PutPage(page);
        manager->ApplyChanges(1);
        manager->CloseDatabase();
    }
    auto manager = Open();
    TACRPage* page = manager->GetPage(1, 3);
    EXPECT_EQ(0, std::memcmp(page->GetPageData(), "pilot", 5));
    manager->PutPage(page);
    EXPECT_EQ(10471, NativeErrorOf([&] { manager->GetPageOffset(-1); }));
    EXPECT_EQ(VODDamagedPageReference, NativeErrorOf([&] { manager->PutPage(manager->GetPage(1, 4)); }));
}

// A reader sees the same bytes whether they are copied or read in place, from a cached page
// or from the file's stored image, and a range that leaves the page is refused either way.
// Reads inside a read scope take the locks again as their holder; the scope gives them
// back, also when a read inside it fails, so another thread gets in afterwards.
TEST_F(DiskEngineTest, PageBytesReadInPlaceOrCopiedAgreeAndARangeOutsideThePageIsRefused) {
    auto manager = Create();
    TACRPage* page = manager->AddPage(1);
    const std::int32_t n = page->PageNo;
    for (int i = 40; i < 4096; ++i) page->PageBuffer[i] = static_cast<std::uint8_t>(i * 7);
    manager->PutPage(page);
    manager->ApplyChanges(1);
    manager->ClearCache();
    const std::vector<std::uint8_t> image = [&] {
        TACRPage* p = manager->GetPage(1, n);
        std::vector<std::uint8_t> bytes(p->PageBuffer, p->PageBuffer + 4096);
        manager->PutPage(p);
        manager->ClearCache();
        return bytes;
    }();
    for (const bool cached : {false, true}) {
        if (cached) manager->PutPage(manager->GetPage(1, n));
        ASSERT_EQ(cached, manager->FindCachedPage(n) != nullptr);
        TACRPageManager::TReadScope scope(*manager);
        manager->ReadPageBytes(1, n, nullptr, [&](TACRPageManager::TPageBytes& Bytes) {
            const struct {
                std::int32_t Offset, Count;
            } inside[] = {{0, 40}, {4092, 4}, {100, 1}, {0, 4096}, {4096, 0}};
            for (const auto& c : inside) {
                std::vector<std::uint8_t> copy(static_cast<std::size_t>(c.Count) + 1);
                Bytes.Copy(c.Offset, c.Count, copy.data());
                EXPECT_TRUE(std::equal(copy.begin(), copy.end() - 1, image.begin() + c.Offset)) << c.Offset << " " << cached;
                if (const std::uint8_t* view = Bytes.View(c.Offset, c.Count)) {
                    EXPECT_EQ(0, std::memcmp(view, image.data() + c.Offset, static_cast<std::size_t>(c.Count)));
                }
            }
            const struct {
                std::int32_t Offset, Count;
            } outside[] = {{-1, 1}, {4095, 2}, {0, 4097}, {4097, 0}, {10, -1}};
            for (const auto& c : outside) {
                std::uint8_t into[8] = {};
                EXPECT_EQ(nullptr, Bytes.View(c.Offset, c.Count));
                EXPECT_EQ(10476, NativeErrorOf([&] { Bytes.Copy(c.Offset, c.Count, into); })) << c.Offset << " " << c.Count;
            }
        });
        EXPECT_EQ(10476, NativeErrorOf([&] {
                      manager->ReadPageBytes(1, n, nullptr, [](TACRPageManager::TPageBytes& Bytes) {
                          std::uint8_t into[2];
                          Bytes.Copy(4095, 2, into);
                      });
                  }));
    }
    // Both locks are free again: another thread takes a page and reads the file's header.
    std::thread other([&] {
        manager->PutPage(manager->GetPage(2, n));
        EXPECT_GT(manager->GetPageCount(), n);
    });
    other.join();
}

// Only the thread inside a read scope reads without taking the store's locks again: another
// thread's read waits until the scope ends.
TEST_F(DiskEngineTest, AnotherThreadsReadWaitsForAReadScopeToEnd) {
    auto manager = Create();
    TACRPage* page = manager->AddPage(1);
    const std::int32_t n = page->PageNo;
    page->PageBuffer[100] = 42;
    manager->PutPage(page);
    manager->ApplyChanges(1);
    manager->ClearCache();
    std::atomic<int> read{0};
    std::thread other;
    {
        TACRPageManager::TReadScope scope(*manager);
        other = std::thread([&] {
            manager->ReadPageBytes(2, n, nullptr, [&](TACRPageManager::TPageBytes& Bytes) {
                std::uint8_t byte = 0;
                Bytes.Copy(100, 1, &byte);
                read = byte;
            });
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(0, read.load()) << "read while another thread held the scope";
        manager->ReadPageBytes(1, n, nullptr, [](TACRPageManager::TPageBytes&) {});
    }
    other.join();
    EXPECT_EQ(42, read.load());
}

TEST_F(DiskEngineTest, ChangeCountersMoveEachInItsOwnBitsAndPersist) {
    EXPECT_EQ(0x00000100u, TACRDiskPageManager::GenerateNewState(0, dbstFreeSpaceManager));
    EXPECT_EQ(0x12340001u, TACRDiskPageManager::GenerateNewState(0x123400FFu & 0xFFFFFF00u, dbstTableList));
    EXPECT_EQ(0x0000FF00u, TACRDiskPageManager::GenerateNewState(0x0000FEFFu, dbstFreeSpaceManager) & 0xFF00u);
    EXPECT_EQ(0x000000FFu, TACRDiskPageManager::GenerateNewState(0xFFFF00FFu, dbstData));  // data wraps
    EXPECT_EQ(0x12000000u, TACRDiskPageManager::GenerateNewState(0x12FF0000u, dbstTableList) & 0xFF000000u);
    EXPECT_EQ(0x00000000u, TACRDiskPageManager::GenerateNewState(0x0000FF00u, dbstFreeSpaceManager));
    TACRDiskPageManager probe{TACRLockParams{}};
    EXPECT_TRUE(probe.IsStateChanged(0x00010000u, 0x00020000u, dbstData));
    EXPECT_FALSE(probe.IsStateChanged(0x00010000u, 0x00010100u, dbstData));
    EXPECT_TRUE(probe.IsStateChanged(0x00010000u, 0x00010100u, dbstFreeSpaceManager));
    EXPECT_FALSE(probe.IsStateChanged(1, 2, static_cast<TACRDBStateType>(7)));
    {
        auto manager = Create();
        manager->DirectAddPage();  // the free-space counter moves with every allocation
        EXPECT_EQ(0x0100u, manager->GetState());
        EXPECT_EQ(0x00010100u, manager->UpdateState(dbstData));
    }
    EXPECT_EQ(0x00010100u, At<std::uint32_t>(ReadAll(path_), 22));
}

TEST_F(DiskEngineTest, AReadOnlyOpenNeverWritesTheFile) {
    Create()->DirectAddPage();
    const std::vector<std::uint8_t> before = ReadAll(path_);
    {
        auto manager = Open(false, true);
        EXPECT_TRUE(manager->IsReadOnly);
        manager->DBHeader.State = 77;
        manager->SaveDBHeader(false);
        manager->FlushFileBuffers();
    }
    EXPECT_EQ(before, ReadAll(path_));
}

TEST_F(DiskEngineTest, VersionsAtTheEdgesAreAcceptedAndDamagedHeadersRefused) {
    Create()->DirectAddPage();
    const std::vector<std::uint8_t> good = ReadAll(path_);
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        std::int32_t code;
    };
    const std::vector<Case> cases = {
        {"version 1.3", [](auto& f) { Put(f, 6, 1.3); }, -1},
        {"version 100", [](auto& f) { Put(f, 6, 100.0); }, -1},
        {"version 200", [](auto& f) { Put(f, 6, 200.0); }, 11289},
        {"version NaN", [](auto& f) { Put(f, 6, std::nan("")); }, 11289},
        {"signature", [](auto& f) { f[1] = 'X'; }, 11289},
        {"header size 10", [](auto& f) { Put<std::uint16_t>(f, 4, 10); }, VODDamagedHeader},
        {"header size beyond the file", [](auto& f) { Put<std::uint16_t>(f, 4, 65000); }, VODDamagedHeader},
        {"lock area 0", [](auto& f) { Put<std::uint16_t>(f, 294, 0); }, VODDamagedHeader},
        {"page size 100", [](auto& f) { Put<std::uint16_t>(f, 14, 100); }, VODDamagedHeader},
        {"extent 3", [](auto& f) { Put<std::uint16_t>(f, 16, 3); }, VODDamagedHeader},
        {"extent 7", [](auto& f) { Put<std::uint16_t>(f, 16, 7); }, VODDamagedHeader},
        {"page count beyond the file", [](auto& f) { Put<std::int32_t>(f, 18, 5); }, VODDamagedHeader},
        {"huge page count", [](auto& f) { Put<std::int32_t>(f, 18, 0x7FFFFFFF); }, VODDamagedHeader},
        {"negative page count", [](auto& f) { Put<std::int32_t>(f, 18, -1); }, VODDamagedHeader},
        {"truncated file", [](auto& f) { f.erase(f.end() - 100, f.end()); }, VODDamagedHeader},
        {"crypto algorithm 99", [](auto& f) { f[26 + 260] = 99; }, VODDamagedHeader},
        {"encrypted but no key given", [](auto& f) { f[26 + 260] = 1; }, 10712},
        {"header only", [](auto& f) { f.resize(294); }, 11289},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> file = good;
        c.damage(file);
        WriteAll(path_, file);
        std::string message;
        EXPECT_EQ(c.code, NativeErrorOf([&] { Open(); }, &message)) << c.what << ": " << message;
    }
}

TEST_F(DiskEngineTest, EncryptedDatabasesEncryptEveryPageAndRefuseAWrongKey) {
    TACRCryptoInfo info;
    info.CryptoAlgorithm = craRijndael_128;
    info.CryptoMode = acmCBC;
    info.Password = "correct horse";
    {
        auto manager = std::make_unique<TACRDiskPageManager>(TACRLockParams{});
        manager->CryptoInfo = info;
        manager->CreateAndOpenDatabase(path_, u"", 4096, 8);
        EXPECT_TRUE(manager->IsEncrypted);
        TACRPage* page = manager->AddPage(1);
        std::memcpy(page->GetPageData(), "secret flight plan", 18);
        manager->PutPage(page);
        manager->ApplyChanges(1);
        for (int i = 0; i < 20; ++i) manager->DirectAddPage();
        manager->InternalRemovePage(10);
        EXPECT_EQ(1, manager->FreeSpaceManager->GetFreePageCount());
    }
    const std::vector<std::uint8_t> file = ReadAll(path_);
    EXPECT_EQ(craRijndael_128, file[26 + 260]);
    EXPECT_EQ(1, file[26 + 262]);  // encrypted by password
    const std::string text(file.begin(), file.end());
    EXPECT_EQ(std::string::npos, text.find("secret flight"));
    EXPECT_EQ(std::string::npos, text.find("ACSP"));  // no page header is stored in the clear

    auto wrong = std::make_unique<TACRDiskPageManager>(TACRLockParams{});
    wrong->CryptoInfo = info;
    wrong->CryptoInfo.Password = "wrong";
    bool readOnly = false;
    EXPECT_EQ(10712, NativeErrorOf([&] { wrong->OpenDatabase(path_, u"", readOnly, true, false); }));
    EXPECT_FALSE(wrong->GetIsOpened());
    EXPECT_EQ(10712, NativeErrorOf([&] { Open(); }));  // without the key it is never opened
    // Header values stay readable when the key check is skipped.
    wrong->OpenDatabase(path_, u"", readOnly, true, true);
    const std::int32_t pageCount = wrong->DBHeader.PageCount;
    EXPECT_EQ(24, pageCount);
    wrong->CloseDatabase();

    auto manager = std::make_unique<TACRDiskPageManager>(TACRLockParams{});
    manager->CryptoInfo = info;
    manager->OpenDatabase(path_, u"", readOnly, true, false);
    TACRPage* page = manager->GetPage(1, 3);
    EXPECT_EQ(0, std::memcmp(page->GetPageData(), "secret flight plan", 18));
    manager->PutPage(page);
    EXPECT_EQ(1, manager->FreeSpaceManager->GetFreePageCount());
    EXPECT_EQ(10, manager->DirectAddPage());
}

TEST_F(DiskEngineTest, ADatabaseBehindAProgramFilePrefixIsFoundOpenedAndRemoved) {
    Create()->DirectAddPage();
    const std::vector<std::uint8_t> database = ReadAll(path_);
    for (std::size_t prefixSize : {std::size_t{102400}, std::size_t{65533}}) {
        std::mt19937 random(7);
        std::vector<std::uint8_t> file(prefixSize);
        for (auto& b : file) b = static_cast<std::uint8_t>(random() | 1);  // no zero: no false signature
        file.insert(file.end(), database.begin(), database.end());
        WriteAll(path_, file);
        {
            auto manager = Open(false);
            EXPECT_EQ(static_cast<std::int64_t>(prefixSize), manager->HeaderOffset);
            EXPECT_EQ(static_cast<std::int64_t>(prefixSize) + 298, manager->PagesOffset);
            EXPECT_EQ(static_cast<std::int64_t>(prefixSize) + 296, manager->LockByteOffset);
            EXPECT_EQ(4, manager->DirectAddPage());
            EXPECT_EQ(static_cast<std::int64_t>(prefixSize) + 298 + 5 * 4096, FileSize());
            EXPECT_TRUE(manager->IsDeroduvadDatabaseFile(path_, u""));
            // The free-space manager's lock byte follows the header, not the file's start.
            ASSERT_TRUE(manager->LockFreeSpaceManager());
            TACRDatabaseFile other;
            TACRAccessMode access = amReadWrite;
            TACRShareMode share = smShared;
            other.OpenFile(path_, u"", access, share);
            EXPECT_TRUE(other.IsByteLocked(static_cast<std::int64_t>(prefixSize) + 296));
            EXPECT_FALSE(other.IsByteLocked(296));
            manager->UnlockFreeSpaceManager();
        }
        TACRDiskPageManager remover{TACRLockParams{}};
        remover.RemoveDatabaseFromExe(path_, u"");
        EXPECT_EQ(static_cast<std::int64_t>(prefixSize), FileSize());
        EXPECT_FALSE(remover.IsDeroduvadDatabaseFile(path_, u""));
    }
    WriteAll(path_, database);
    TACRDiskPageManager remover{TACRLockParams{}};
    EXPECT_EQ(VODInvalidPageLayout, NativeErrorOf([&] { remover.RemoveDatabaseFromExe(path_, u""); }));
    EXPECT_EQ(static_cast<std::int64_t>(database.size()), FileSize());
}

TEST_F(DiskEngineTest, AnExclusivelyOpenedDatabaseRefusesAnotherProcess) {
    Create();
    auto manager = Open(true);
    EXPECT_EQ(0, testsupport::ExitStatusInChild([&] {
                  return NativeErrorOf([&] { Open(false, true); }) == 30364 ? 0 : 1;
              }));
}

TEST_F(DiskEngineTest, TheFreeSpaceLockExcludesAnotherProcessAndItsAllocationsInterleaveSafely) {
    Create();
    // Both processes wait for the map lock as long as it takes: on a loaded machine the other
    // one may hold it, descheduled, for longer than the default second. The map manager takes
    // its wait from the opening, so the long wait is given there.
    auto manager = Open(false, false, TACRLockParams{100000, 0});
    ASSERT_TRUE(manager->LockFreeSpaceManager());
    EXPECT_EQ(0, testsupport::ExitStatusInChild([&] {
                  auto other = Open(false, false, TACRLockParams{3, 1});
                  return NativeErrorOf([&] { other->DirectAddPage(); }) == 11706 ? 0 : 1;
              }));
    ASSERT_TRUE(manager->UnlockFreeSpaceManager());

    int pipeEnds[2];
    ASSERT_EQ(0, ::pipe(pipeEnds));
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeEnds[0]);
        int status = 0;
        try {
            auto other = Open(false, false, TACRLockParams{100000, 0});
            for (int i = 0; i < 150; ++i) {
                const std::int32_t page = other->DirectAddPage();
                if (::write(pipeEnds[1], &page, sizeof page) != sizeof page) status = 2;
            }
        } catch (...) {
            status = 1;
        }
        ::close(pipeEnds[1]);
        ::_exit(status);
    }
    ::close(pipeEnds[1]);
    std::set<std::int32_t> pages;
    for (int i = 0; i < 150; ++i) pages.insert(manager->DirectAddPage());
    std::int32_t page;
    while (::read(pipeEnds[0], &page, sizeof page) == sizeof page) pages.insert(page);
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(300u, pages.size());  // no page was handed out twice
    EXPECT_EQ(303, manager->GetPageCount());
    manager->CloseDatabase();
    EXPECT_EQ(303, CheckMaps(path_));
}

}  // namespace
