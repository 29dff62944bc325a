// The engine's one allocator for data buffers (record, key, value, page and BLOB buffers,
// memory streams, hash and bit arrays). Objects themselves never come from here.
//
// Every block is laid out as
//     size (uint32) | kind (1 byte) | head mark 0xACCACCAC | caller's bytes | trailer 0xACCEACCE
// with no padding, so the pointer handed out is generally NOT aligned: every typed access to
// such a buffer goes through memcpy. The head mark lets a pointer be checked before it is
// freed or resized, the size can be asked back, and the trailer reveals a write past the end
// when the block is released. Once an encrypted database has been opened
// (VOD_ENCRYPTED_DB_USED) the caller's bytes are wiped before a block goes back to its source.
#pragma once

#include <atomic>
#include <cstdint>

// Where a block's memory came from; stored in the block's kind byte.
enum class TACRMemoryBlockKind : std::uint8_t {
    RuntimeHeap = 0,
    VirtualMemory = 1,  // never chosen for a new block; released as a whole mapping
    GlobalMemory = 2,
};

// Bytes a block costs beyond what the caller asked for: size, kind, head and trailer marks.
inline constexpr std::int64_t VODMemoryBlockOverhead = 13;
inline constexpr std::uint32_t VODMemoryHeadMark = 0xACCACCACu;
inline constexpr std::uint32_t VODMemoryTrailerMark = 0xACCEACCEu;

// How far the live total (caller's bytes) must fall below its highest point before the freed
// memory is handed back to the system. The run-time heap otherwise keeps freed blocks for
// reuse, so one large change set or sort would hold the process at its largest size for as
// long as it runs; handing back only after such a fall keeps a steady workload from paying
// for it.
inline constexpr std::int64_t VODMemoryReturnThreshold = std::int64_t{8} << 20;

// The source for a block whose total size (caller's bytes plus overhead) is `totalSize`:
// the run-time heap up to 726 bytes and from 64501 to 1048576 bytes, global memory otherwise.
TACRMemoryBlockKind ChooseMemoryBlockKind(std::int64_t totalSize);

class TACRMemoryManager {
public:
    // A manager without a limit (0), and one that refuses to hold more than `limit` bytes
    // of live blocks in total (caller's bytes, overhead not counted).
    constexpr TACRMemoryManager() = default;
    explicit constexpr TACRMemoryManager(std::int64_t limit) : Limit(limit) {}
    TACRMemoryManager(const TACRMemoryManager&) = delete;
    TACRMemoryManager& operator=(const TACRMemoryManager&) = delete;

    // `size` uninitialised bytes owned by the caller until FreeAndNilMem. Size 0 raises 30286,
    // exceeding the limit 30004, a negative size, one too big for the 32-bit header or a
    // source that cannot supply the block 30015 (all EACRException).
    void* GetMem(std::int64_t size);
    // As GetMem, with all `size` bytes set to zero.
    void* AllocMem(std::int64_t size);

    // Releases the block `p` points at and sets `p` to null. A pointer whose head mark is
    // wrong raises 30001 and nothing changes; a damaged trailer raises 30137 after the block
    // has been freed and `p` set to null. `p` must not be null.
    void FreeAndNilMem(void*& p);
    template <class T>
    void FreeAndNilMem(T*& p) { Typed(p, [this](void*& raw) { FreeAndNilMem(raw); }); }

    // Moves the block to a new one of `newSize` bytes (always a new block, also when it
    // shrinks) and points `p` at it; the first min(old, new) bytes are kept, and with
    // `clearTail` a grown part is zeroed. Every failure is raised as 30014 with the inner
    // message; `p` then still holds the old block, except when the old block's trailer was
    // damaged: that block is already freed and `p` is null.
    void ReallocMem(void*& p, std::int64_t newSize, bool clearTail = false);
    template <class T>
    void ReallocMem(T*& p, std::int64_t newSize, bool clearTail = false) {
        Typed(p, [&](void*& raw) { ReallocMem(raw, newSize, clearTail); });
    }
    // ReallocMem with the grown part zeroed.
    void ReallocMemAndClearTail(void*& p, std::int64_t newSize) { ReallocMem(p, newSize, true); }
    template <class T>
    void ReallocMemAndClearTail(T*& p, std::int64_t newSize) { ReallocMem(p, newSize, true); }

    // The size asked for when the block was made; 0 for null. A damaged head mark raises 30005.
    std::int64_t GetMemoryBufferSize(const void* p) const;

    // Available physical memory of the machine, or the limit when that is smaller. The machine's
    // figure is read at most once a second and shared by every manager.
    std::int64_t GetFreeMemorySize() const;
    // How often the machine's figure was read from the system so far.
    static std::int64_t GetSystemMemoryReadCount();

    // Sum of the sizes of all live blocks of this manager (caller's bytes only).
    std::int64_t GetAllocatedSize() const { return allocated_.load(std::memory_order_relaxed); }
    // How often freed memory was handed back to the system: each time the live total fell by
    // VODMemoryReturnThreshold below its highest point since the last time.
    std::int64_t GetReturnCount() const { return returns_.load(std::memory_order_relaxed); }

    // 0 means no limit.
    std::int64_t Limit = 0;

private:
    // Runs `op` on a void* copy of a typed pointer variable and writes the outcome back
    // whether `op` returns or throws, so the typed overloads keep the untyped contracts.
    template <class T, class Op>
    static void Typed(T*& p, Op op) {
        void* raw = const_cast<void*>(static_cast<const void*>(p));
        struct WriteBack {
            T*& target;
            void*& raw;
            ~WriteBack() { target = static_cast<T*>(raw); }
        } writeBack{p, raw};
        op(raw);
    }

    std::atomic<std::int64_t> allocated_{0};
    // The live total's highest point since memory was last handed back.
    std::atomic<std::int64_t> highest_{0};
    std::atomic<std::int64_t> returns_{0};
};

// The process-wide manager every engine layer allocates through. It has no limit and is
// usable from the first moment of the process (constant-initialised) to its end.
extern TACRMemoryManager MemoryManager;

// Copies `count` bytes from `source` to `dest`; the regions may overlap. Count <= 0 copies
// nothing.
void VODMove(const void* source, void* dest, std::int32_t count);

// Growth step for a buffer of `size` bytes: 1024 up to 10240, then 10240, 102400, 1 MiB,
// 2 MiB, 10 MiB and 100 MiB as the size passes 100 KiB, 1 MiB, 10 MiB, 100 MiB and 1 GiB.
std::int64_t VODGetReallocDelta(std::int64_t size);
