#include "VODMemory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <string>

#include "VODConst.h"
#include "VODExcept.h"

constinit TACRMemoryManager MemoryManager;

namespace {

// Header layout in front of the caller's bytes.
constexpr std::int64_t kSizeOffset = -9;
constexpr std::int64_t kKindOffset = -5;
constexpr std::int64_t kHeadMarkOffset = -4;
constexpr std::int64_t kHeaderSize = 9;
// Largest request whose size and overhead still fit the 32-bit size field.
constexpr std::int64_t kMaxBlockSize =
    std::numeric_limits<std::uint32_t>::max() - VODMemoryBlockOverhead;

std::uint32_t ReadU32(const unsigned char* at) {
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void WriteU32(unsigned char* at, std::uint32_t value) { std::memcpy(at, &value, sizeof value); }

unsigned char* Bytes(void* p) { return static_cast<unsigned char*>(p); }
const unsigned char* Bytes(const void* p) { return static_cast<const unsigned char*>(p); }

bool HeadMarkValid(const void* p) { return ReadU32(Bytes(p) + kHeadMarkOffset) == VODMemoryHeadMark; }
std::uint32_t BlockSize(const void* p) { return ReadU32(Bytes(p) + kSizeOffset); }

void* ObtainBlock(TACRMemoryBlockKind kind, std::size_t total) {
    switch (kind) {
        case TACRMemoryBlockKind::RuntimeHeap: return ::operator new(total, std::nothrow);
        case TACRMemoryBlockKind::GlobalMemory: return std::malloc(total);
        case TACRMemoryBlockKind::VirtualMemory: {
            void* region = ::mmap(nullptr, total, PROT_READ | PROT_WRITE,
                                  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            return region == MAP_FAILED ? nullptr : region;
        }
    }
    return nullptr;
}

void ReleaseBlock(TACRMemoryBlockKind kind, void* base, std::size_t total) {
    switch (kind) {
        case TACRMemoryBlockKind::RuntimeHeap: ::operator delete(base); break;
        case TACRMemoryBlockKind::GlobalMemory: std::free(base); break;
        case TACRMemoryBlockKind::VirtualMemory: ::munmap(base, total); break;
    }
}

std::atomic<std::int64_t> systemMemoryReads{0};

// Available physical memory as the kernel estimates it (MemAvailable), falling back to the
// free page count when /proc is not readable.
std::int64_t ReadAvailablePhysicalMemory() {
    systemMemoryReads.fetch_add(1, std::memory_order_relaxed);
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::int64_t kib = 0;
    std::string unit;
    while (meminfo >> key >> kib >> unit) {
        if (key == "MemAvailable:") return kib * 1024;
    }
    long pages = ::sysconf(_SC_AVPHYS_PAGES);
    long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<std::int64_t>(pages) * pageSize;
}

// The figure sizes temporary tables and join buffers, which are made for nearly every statement:
// reading and parsing the system's figures each time cost more than a one-row look-up. It is
// kept for a second; within that a statement's memory plan does not need a fresher one.
constexpr std::int64_t kAvailableMemoryRefreshNs = 1'000'000'000;
std::atomic<std::int64_t> cachedAvailable{-1};
std::atomic<std::int64_t> cachedAvailableAt{0};

std::int64_t AvailablePhysicalMemory() {
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    const std::int64_t cached = cachedAvailable.load(std::memory_order_acquire);
    if (cached >= 0 && now - cachedAvailableAt.load(std::memory_order_relaxed) < kAvailableMemoryRefreshNs)
        return cached;
    const std::int64_t fresh = ReadAvailablePhysicalMemory();
    cachedAvailableAt.store(now, std::memory_order_relaxed);
    cachedAvailable.store(fresh, std::memory_order_release);
    return fresh;
}

// At engine start the temporary page manager may keep a tenth of the available physical
// memory in 4096-byte pages.
const bool kTempPageCountSet = [] {
    VODTempPageManagerMaxMemoryPageCount =
        static_cast<std::int32_t>(std::min<std::int64_t>((MemoryManager.GetFreeMemorySize() / 10) / 4096,
                                                         std::numeric_limits<std::int32_t>::max()));
    return true;
}();

}  // namespace

TACRMemoryBlockKind ChooseMemoryBlockKind(std::int64_t totalSize) {
    if (totalSize <= 726) return TACRMemoryBlockKind::RuntimeHeap;
    if (totalSize <= 64500) return TACRMemoryBlockKind::GlobalMemory;
    if (totalSize <= 1048576) return TACRMemoryBlockKind::RuntimeHeap;
    return TACRMemoryBlockKind::GlobalMemory;
}

void* TACRMemoryManager::GetMem(std::int64_t size) {
    if (size == 0) throw EACRException(30286, ErrorGCannotAllocateZeroBytes);
    if (size < 0 || size > kMaxBlockSize)
        throw EACRException(30015, ErrorGGetMemError,
                            {"Invalid block size " + vcl::IntToStr(size)});
    if (Limit != 0 && GetAllocatedSize() + size > Limit)
        throw EACRException(30004, ErrorGMemoryLimitExceeded, {Limit});

    const std::int64_t total = size + VODMemoryBlockOverhead;
    const TACRMemoryBlockKind kind = ChooseMemoryBlockKind(total);
    void* base = ObtainBlock(kind, static_cast<std::size_t>(total));
    if (base == nullptr) throw EACRException(30015, ErrorGGetMemError, {"Out of memory"});

    unsigned char* p = Bytes(base) + kHeaderSize;
    WriteU32(p + kSizeOffset, static_cast<std::uint32_t>(size));
    p[kKindOffset] = static_cast<unsigned char>(kind);
    WriteU32(p + kHeadMarkOffset, VODMemoryHeadMark);
    WriteU32(p + size, VODMemoryTrailerMark);
    const std::int64_t live = allocated_.fetch_add(size, std::memory_order_relaxed) + size;
    std::int64_t highest = highest_.load(std::memory_order_relaxed);
    while (live > highest && !highest_.compare_exchange_weak(highest, live, std::memory_order_relaxed)) {
    }
    return p;
}

void* TACRMemoryManager::AllocMem(std::int64_t size) {
    void* p = GetMem(size);
    std::memset(p, 0, static_cast<std::size_t>(size));
    return p;
}

void TACRMemoryManager::FreeAndNilMem(void*& p) {
    if (!HeadMarkValid(p)) throw EACRException(30001, ErrorGInvalidPointer);
    unsigned char* bytes = Bytes(p);
    const std::uint32_t size = BlockSize(p);
    const auto kind = static_cast<TACRMemoryBlockKind>(bytes[kKindOffset]);
    const bool trailerIntact = ReadU32(bytes + size) == VODMemoryTrailerMark;

    allocated_.fetch_sub(size, std::memory_order_relaxed);
    if (VOD_ENCRYPTED_DB_USED) explicit_bzero(bytes, size);
    // Clear the head mark so that a second release of the same pointer is refused while the
    // memory has not been handed out again.
    WriteU32(bytes + kHeadMarkOffset, 0);
    ReleaseBlock(kind, bytes - kHeaderSize, static_cast<std::size_t>(size) + VODMemoryBlockOverhead);
    p = nullptr;
    const std::int64_t live = GetAllocatedSize();
    std::int64_t highest = highest_.load(std::memory_order_relaxed);
    if (highest - live >= VODMemoryReturnThreshold &&
        highest_.compare_exchange_strong(highest, live, std::memory_order_relaxed)) {
        ::malloc_trim(0);
        returns_.fetch_add(1, std::memory_order_relaxed);
    }
    if (!trailerIntact) throw EACRException(30137, ErrorGMemoryOverrunDetected);
}

void TACRMemoryManager::ReallocMem(void*& p, std::int64_t newSize, bool clearTail) {
    void* fresh = nullptr;
    try {
        if (!HeadMarkValid(p)) throw EACRException(30002, ErrorGInvalidPointer);
        const std::int64_t oldSize = BlockSize(p);
        fresh = GetMem(newSize);
        std::memcpy(fresh, p, static_cast<std::size_t>(std::min(oldSize, newSize)));
        if (clearTail && oldSize < newSize)
            std::memset(Bytes(fresh) + oldSize, 0, static_cast<std::size_t>(newSize - oldSize));
        FreeAndNilMem(p);
        p = fresh;
    } catch (const vcl::Exception& e) {
        // The new block is not handed out when the move failed, also not after an overrun of
        // the old block (which has then already been released and `p` set to null).
        if (fresh != nullptr) FreeAndNilMem(fresh);
        throw EACRException(30014, ErrorGReallocMemError, {e.Message});
    }
}

std::int64_t TACRMemoryManager::GetMemoryBufferSize(const void* p) const {
    if (p == nullptr) return 0;
    if (!HeadMarkValid(p)) throw EACRException(30005, ErrorGInvalidPointer);
    return BlockSize(p);
}

std::int64_t TACRMemoryManager::GetFreeMemorySize() const {
    const std::int64_t available = AvailablePhysicalMemory();
    if (Limit != 0 && Limit < available) return Limit;
    return available;
}

std::int64_t TACRMemoryManager::GetSystemMemoryReadCount() {
    return systemMemoryReads.load(std::memory_order_relaxed);
}

void VODMove(const void* source, void* dest, std::int32_t count) {
    if (count <= 0) return;
    std::memmove(dest, source, static_cast<std::size_t>(count));
}

std::int64_t VODGetReallocDelta(std::int64_t size) {
    if (size <= 10240) return 1024;
    if (size <= 102400) return 10240;
    if (size <= 1048576) return 102400;
    if (size <= 10485760) return 1048576;
    if (size <= 104857600) return 2097152;
    if (size <= 1073741824) return 10485760;
    return 104857600;
}
