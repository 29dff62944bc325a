// Thread synchronisation of the engine: the re-entrant critical section, the reader/writer
// locks that guard the engine's shared objects, a pointer list with its own growth rule
// and its locked variant, an integer array with its own lock, and the process-wide
// registry of critical sections through which every section one thread holds can be
// released at once.
//
// Every lock here is re-entrant per thread. A reader/writer lock counts, per holding
// thread, how often that thread holds it (reads and writes together): a holder is always
// admitted again for reading, and for writing when it is the only holder, so a sole reader
// upgrades to the write lock at once. Readers are admitted while other threads read even
// when writers wait. Threads are known by their 32-bit system thread id.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <semaphore>
#include <string>
#include <vector>

#include "Classes.h"
#include "VODTypes.h"

// Asks the system for the calling thread's id.
std::int32_t VODQueryCurrentThreadId();

// The calling thread's system id (never 0); asked once per thread, as every lock asks it.
inline std::int32_t VODGetCurrentThreadId() {
    static thread_local std::int32_t id = 0;
    if (id == 0) id = VODQueryCurrentThreadId();
    return id;
}

// A re-entrant mutual-exclusion lock that knows its owning thread and how often that thread
// has entered it, so that all its levels can be left at once (also on behalf of the owner).
class TACRCriticalSection {
public:
    TACRCriticalSection() = default;
    TACRCriticalSection(const TACRCriticalSection&) = delete;
    TACRCriticalSection& operator=(const TACRCriticalSection&) = delete;

    // Blocks until the calling thread owns the section; the owner enters again at once.
    void Enter() {
        const std::int32_t self = VODGetCurrentThreadId();
        if (owner_.load(std::memory_order_relaxed) == self) {
            // Only the owner changes its own count.
            count_.store(count_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            return;
        }
        if (!TryTake(self)) EnterWaiting(self);
        count_.store(1, std::memory_order_relaxed);
    }
    // Leaves one level. Leaving a section the calling thread does not own raises
    // vcl::EInvalidOperation and changes nothing.
    void Leave() {
        if (owner_.load(std::memory_order_relaxed) != VODGetCurrentThreadId()) RaiseNotOwner();
        const std::int32_t levels = count_.load(std::memory_order_relaxed) - 1;
        count_.store(levels, std::memory_order_relaxed);
        if (levels <= 0) Release();
    }
    // When `threadId` owns the section, leaves all its levels; whether it did.
    bool LeaveAll(std::int32_t threadId);

    // The owning thread's id (0 when free) and its number of levels.
    std::int32_t OwningThread() const { return owner_.load(); }
    std::int32_t RecursionCount() const { return count_.load(std::memory_order_relaxed); }

private:
    // Takes the section for `self` when it is free; whether it did.
    bool TryTake(std::int32_t self) {
        std::int32_t expected = 0;
        return owner_.compare_exchange_strong(expected, self);
    }
    // Frees the section and wakes one waiting thread, if any.
    void Release() {
        owner_.store(0);
        if (waiters_.load() != 0) WakeWaiter();
    }
    // Sleeps until the section is free and takes it for `self`.
    void EnterWaiting(std::int32_t self);
    void WakeWaiter();
    [[noreturn]] static void RaiseNotOwner();

    std::mutex mutex_;
    std::condition_variable released_;
    std::atomic<std::int32_t> owner_{0};
    // Levels of the owner; written by the owner (or on its behalf once it is gone).
    std::atomic<std::int32_t> count_{0};
    // Threads blocked in Enter.
    std::atomic<std::int32_t> waiters_{0};
};

// The family of reader/writer locks. Each thread pairs every WaitAndLockForRead or
// WaitAndLockForWrite with one Unlock.
class TACRReadWriteThreadSync {
public:
    TACRReadWriteThreadSync() = default;
    TACRReadWriteThreadSync(const TACRReadWriteThreadSync&) = delete;
    TACRReadWriteThreadSync& operator=(const TACRReadWriteThreadSync&) = delete;
    virtual ~TACRReadWriteThreadSync() = default;

    // Block until the calling thread holds the lock for reading or writing.
    virtual void WaitAndLockForRead() = 0;
    virtual void WaitAndLockForWrite() = 0;
    // Releases one acquisition of the calling thread.
    virtual void Unlock() = 0;

    // Names the object the lock guards, for diagnostics; a null owner is "NULL Pointer".
    void SetOwner(const void* owner, const std::string& className);
    void SetOwner(const vcl::TObject* owner) { SetOwner(owner, owner ? owner->ClassName() : std::string()); }

    const void* Owner = nullptr;
    std::string OwnerClassName;

    // Counters of the counting kinds, changed under their section and readable at any time:
    // threads waiting to read and to write, and the state: 0 free, n > 0 read by n threads,
    // -1 written by one.
    std::atomic<std::int32_t> WaitingReaders{0};
    std::atomic<std::int32_t> WaitingWriters{0};
    std::atomic<std::int32_t> State{0};
    // The holding threads' ids and, parallel to them, how often each holds the lock; changed
    // under the kind's section, to be read only while no other thread uses the lock.
    TACRIntegerArray HolderThreads{0, 10, 100};
    TACRInt64Array HolderCounts{0, 10, 100};

protected:
    // Position of `threadId` among the holders, or -1.
    std::int32_t HolderIndex(std::int32_t threadId) const;
    void AddHolder(std::int32_t threadId);
    // Releases one acquisition of `threadId`, which must be a holder (else EACRException
    // `notHolderError` and nothing changes).
    void ReleaseHolder(std::int32_t threadId, std::int32_t notHolderError);
};

// Guards engine streams, record managers and the database data object. Waiting threads
// poll: they leave the section and yield the processor between tries.
class TACRReadWriteThreadSyncByCriticalSections final : public TACRReadWriteThreadSync {
public:
    void WaitAndLockForRead() override;
    void WaitAndLockForWrite() override;
    // An Unlock by a thread that holds nothing raises 11638.
    void Unlock() override;

private:
    // Inside the section: lets `self` in for reading or writing when it may enter now.
    bool TryGrantRead(std::int32_t self);
    bool TryGrantWrite(std::int32_t self);
    // Polls `grant` until it lets the calling thread in, counted in `waiting` meanwhile.
    template <class Grant>
    void WaitAndLock(std::atomic<std::int32_t>& waiting, Grant grant);

    // The section around the lock's own bookkeeping. It is held for a few instructions and
    // never entered again by its holder, so a thread that finds it taken yields until it is
    // free instead of sleeping, and leaving it is a plain store: every record read takes
    // and releases this lock.
    class TShortSection {
    public:
        void Enter() {
            if (taken_.exchange(true, std::memory_order_acquire)) EnterWaiting();
        }
        void Leave() { taken_.store(false, std::memory_order_release); }

    private:
        void EnterWaiting();
        std::atomic<bool> taken_{false};
    };
    TShortSection section_;
};

// One critical section: readers exclude each other too; the holder may re-enter.
class TACRReadWriteThreadSyncBySingleCriticalSection : public TACRReadWriteThreadSync {
public:
    void WaitAndLockForRead() override { section_.Enter(); }
    void WaitAndLockForWrite() override { section_.Enter(); }
    void Unlock() override { section_.Leave(); }

private:
    TACRCriticalSection section_;
};

// Waiting threads block on semaphores; a releasing thread hands the lock over: to one
// waiting writer when the lock becomes free, else to all waiting readers together. A
// holder that asks to write while other threads also hold the lock would wait for itself;
// that request raises vcl::EInvalidOperation instead.
class TACRReadWriteThreadSyncBySemaphore : public TACRReadWriteThreadSync {
public:
    void WaitAndLockForRead() override;
    void WaitAndLockForWrite() override;
    // An Unlock by a thread that holds nothing raises 11637.
    void Unlock() override;

private:
    TACRCriticalSection section_;
    std::counting_semaphore<> readers_{0};
    std::counting_semaphore<> writers_{0};
};

// A list of pointers with the engine's own growth rule: every Add asks for Count + 1
// places and every Delete for Count, and the capacity grows or shrinks by steps that
// double up to the maximum step.
class TACRList {
public:
    TACRList(std::int32_t initialCapacity, std::int32_t step, std::int32_t maxStep);
    TACRList(const TACRList&) = delete;
    TACRList& operator=(const TACRList&) = delete;
    virtual ~TACRList();

    // Index outside 0..Count-1 raises 11611 (get) or 11610 (set).
    void* GetItem(std::int32_t index) const;
    void SetItem(std::int32_t index, void* item);

    virtual void SetCount(std::int32_t count);
    // A negative capacity raises 11613; 0 empties the list.
    virtual void SetCapacity(std::int32_t capacity);
    virtual void Clear();
    // The first position of `item`, or -1.
    virtual std::int32_t IndexOf(const void* item) const;
    virtual void Add(void* item);
    // Deletes the first occurrence of `item`, if any.
    virtual void Remove(const void* item);
    // Index outside the list raises 11612 and changes nothing.
    virtual void Delete(std::int32_t index);

    std::int32_t Count() const { return count_; }
    std::int32_t Capacity() const { return capacity_; }
    std::int32_t GrowStep() const { return growStep_; }
    std::int32_t ShrinkStep() const { return shrinkStep_; }

private:
    std::vector<void*> items_;  // size() is the capacity
    std::int32_t count_ = 0;
    std::int32_t capacity_ = 0;
    std::int32_t shrinkStep_;
    std::int32_t growStep_;
    std::int32_t maxStep_;
};

// A TACRList whose operations hold its registered critical section.
class TACRThreadList : public TACRList {
public:
    TACRThreadList(std::int32_t initialCapacity, std::int32_t step, std::int32_t maxStep);
    ~TACRThreadList() override;

    // Enters the section and hands out the list; pair with UnlockList.
    TACRList* LockList();
    void UnlockList();

    void Add(void* item) override;
    void Clear() override;
    void Remove(const void* item) override;
    void Delete(std::int32_t index) override;

private:
    TACRCriticalSection section_;
};

// An integer array with its own reader/writer lock.
class TACRThreadIntArray : public TACRIntegerArray {
public:
    TACRThreadIntArray(std::int32_t size, std::int32_t step, std::int32_t maxStep);

    // The write lock when `forWrite`, else the read lock.
    void Lock(bool forWrite);
    void Unlock();

private:
    TACRReadWriteThreadSyncByCriticalSections lock_;
};

// ---- The critical-section registry -------------------------------------------------------

struct TACRCriticalSectionEntry {
    TACRCriticalSection* Section;
    bool Flag;
};

// Registers `section` with `flag`. The caller keeps the section alive until DeleteCSect.
void InitCSect(TACRCriticalSection& section, bool flag);
void EnterCSect(TACRCriticalSection& section);
void LeaveCSect(TACRCriticalSection& section);
// The registry entry of `section`, or null.
const TACRCriticalSectionEntry* FindCSect(const TACRCriticalSection& section);
// Removes the entry of `section` from the registry.
void DeleteCSect(TACRCriticalSection& section);
// Leaves, completely, every registered section that `threadId` owns.
void LeaveAllCSect(std::int32_t threadId);
