// Page buffers are overwritten with zeros before they go back to the allocator once an
// encrypted database is in use, the part an enlarged page had beyond PageSize included, and
// left as they are before. This program replaces the global operator delete to look at a
// block at the moment it is released (small page buffers come from the run-time heap).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "VODConst.h"
#include "VODPage.h"
#include "VODPageStore.h"

namespace {

struct ReleaseWatch {
    const void* block = nullptr;  // the allocator's block start (its header before the bytes)
    std::size_t length = 0;
    bool seen = false;
    std::vector<unsigned char> bytes;
};
ReleaseWatch* gWatch = nullptr;

// The allocator keeps 9 bytes of its own in front of the caller's bytes.
constexpr std::size_t kBlockHead = 9;

}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void operator delete(void* p) noexcept {
    if (gWatch != nullptr && p == gWatch->block) {
        const auto* bytes = static_cast<const unsigned char*>(p);
        gWatch->bytes.assign(bytes, bytes + gWatch->length);
        gWatch->seen = true;
    }
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

TEST(PageWipe, ReleasedPageBuffersAreZeroedOnlyWhileAnEncryptedDatabaseIsUsed) {
    struct Case {
        bool encrypted;
        std::int32_t enlargeTo;  // 0: not enlarged
    };
    for (Case c : {Case{false, 0}, Case{true, 0}, Case{true, 400}}) {
        SCOPED_TRACE(testing::Message() << c.encrypted << " " << c.enlargeTo);
        VOD_ENCRYPTED_DB_USED = c.encrypted;
        TTestPageStore store(256);
        auto* page = new TACRPage(&store);
        page->AllocPageBuffer();
        page->OwnBuffer = true;
        if (c.enlargeTo) page->EnlargePageBuffer(c.enlargeTo);
        std::size_t size = c.enlargeTo ? static_cast<std::size_t>(c.enlargeTo) : 256;
        std::memset(page->PageBuffer, 0x5A, size);
        ReleaseWatch watch;
        watch.block = page->PageBuffer - kBlockHead;
        watch.length = kBlockHead + size;
        gWatch = &watch;
        delete page;
        gWatch = nullptr;
        ASSERT_TRUE(watch.seen);
        const unsigned char expected = c.encrypted ? 0 : 0x5A;
        for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(watch.bytes[kBlockHead + i], expected) << i;
    }
    VOD_ENCRYPTED_DB_USED = false;
}
