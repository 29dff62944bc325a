#include "VODCriticalSection.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "SysUtils.h"
#include "VODConst.h"
#include "VODExcept.h"

std::int32_t VODQueryCurrentThreadId() { return static_cast<std::int32_t>(::gettid()); }

// ---- TACRCriticalSection -----------------------------------------------------------------

// The owner word is the lock: a thread takes a free section by swapping 0 for its id, and
// only the owner ever sees its own id there, so re-entry and leaving a level need no mutex.
// The mutex and the condition only serve threads that have to wait: a waiter announces
// itself in waiters_ under the mutex before it looks at the owner word, and the last leave
// stores 0 before it looks at waiters_, so either the waiter sees the section free or the
// leaver sees the waiter and wakes it under the mutex.

void TACRCriticalSection::EnterWaiting(std::int32_t self) {
    std::unique_lock<std::mutex> lock(mutex_);
    waiters_.fetch_add(1);
    released_.wait(lock, [this, self] { return TryTake(self); });
    waiters_.fetch_sub(1);
}

void TACRCriticalSection::WakeWaiter() {
    // Taking the mutex orders this wake-up after a waiter's check of the owner word.
    { std::lock_guard<std::mutex> lock(mutex_); }
    released_.notify_one();
}

void TACRCriticalSection::RaiseNotOwner() {
    throw vcl::EInvalidOperation("Critical section left by a thread that does not own it");
}

bool TACRCriticalSection::LeaveAll(std::int32_t threadId) {
    if (threadId == 0 || owner_.load() != threadId) return false;
    count_.store(0, std::memory_order_relaxed);
    Release();
    return true;
}

namespace {

// Holds a critical section for one scope.
template <class Section>
class SectionGuard {
public:
    explicit SectionGuard(Section& section) : section_(section) { section_.Enter(); }
    ~SectionGuard() { section_.Leave(); }
    SectionGuard(const SectionGuard&) = delete;
    SectionGuard& operator=(const SectionGuard&) = delete;

private:
    Section& section_;
};

}  // namespace

// ---- Reader/writer locks -----------------------------------------------------------------

void TACRReadWriteThreadSync::SetOwner(const void* owner, const std::string& className) {
    Owner = owner;
    OwnerClassName = owner ? className : "NULL Pointer";
}

std::int32_t TACRReadWriteThreadSync::HolderIndex(std::int32_t threadId) const {
    return HolderThreads.IndexOf(threadId);
}

void TACRReadWriteThreadSync::AddHolder(std::int32_t threadId) {
    HolderThreads.Append(threadId);
    HolderCounts.Append(1);
}

void TACRReadWriteThreadSync::ReleaseHolder(std::int32_t threadId, std::int32_t notHolderError) {
    const std::int32_t index = HolderIndex(threadId);
    if (index < 0)
        throw EACRException(notHolderError, ErrorLInvalidItemNumberItemNo,
                            {threadId, HolderThreads.ItemCount()});
    // The index was just found among the holders, and the counts run parallel to them.
    if (--HolderCounts.Items()[index] > 0) return;
    HolderThreads.Delete(index);
    HolderCounts.Delete(index);
    // Inside the lock's section, where alone the state changes.
    const std::int32_t state = State.load(std::memory_order_relaxed);
    State.store(state < 1 ? 0 : state - 1, std::memory_order_relaxed);
}

// The counters, the state and the holder lists of this kind change only inside its section,
// so inside it plain loads and stores of them suffice; only the section itself costs atomic
// operations. A thread that is let in at its first try counts as waiting and stops counting
// inside one stay in the section, which nobody can tell from never counting: it is counted
// only when it really has to wait. Every record read takes this lock.

bool TACRReadWriteThreadSyncByCriticalSections::TryGrantRead(std::int32_t self) {
    const std::int32_t state = State.load(std::memory_order_relaxed);
    const std::int32_t index = state != 0 ? HolderIndex(self) : -1;
    if (index >= 0) {
        ++HolderCounts.Items()[index];
        return true;
    }
    if (state < 0) return false;
    AddHolder(self);
    State.store(state + 1, std::memory_order_relaxed);
    return true;
}

bool TACRReadWriteThreadSyncByCriticalSections::TryGrantWrite(std::int32_t self) {
    const std::int32_t index = HolderIndex(self);
    const bool soleHolder = index >= 0 && HolderThreads.ItemCount() == 1;
    if (State.load(std::memory_order_relaxed) != 0 && !soleHolder) return false;
    State.store(-1, std::memory_order_relaxed);
    if (index >= 0) ++HolderCounts[index];
    else AddHolder(self);
    return true;
}

namespace {

// One relaxed step of a counter that changes only inside its lock's section.
void Step(std::atomic<std::int32_t>& counter, std::int32_t by) {
    counter.store(counter.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
}

}  // namespace

void TACRReadWriteThreadSyncByCriticalSections::TShortSection::EnterWaiting() {
    do {
        while (taken_.load(std::memory_order_relaxed)) std::this_thread::yield();
    } while (taken_.exchange(true, std::memory_order_acquire));
}

template <class Grant>
void TACRReadWriteThreadSyncByCriticalSections::WaitAndLock(std::atomic<std::int32_t>& waiting, Grant grant) {
    const std::int32_t self = VODGetCurrentThreadId();
    section_.Enter();
    if (grant(self)) {
        section_.Leave();
        return;
    }
    Step(waiting, 1);
    for (;;) {
        section_.Leave();
        std::this_thread::yield();
        section_.Enter();
        if (grant(self)) {
            Step(waiting, -1);
            section_.Leave();
            return;
        }
    }
}

void TACRReadWriteThreadSyncByCriticalSections::WaitAndLockForRead() {
    WaitAndLock(WaitingReaders, [this](std::int32_t self) { return TryGrantRead(self); });
}

void TACRReadWriteThreadSyncByCriticalSections::WaitAndLockForWrite() {
    WaitAndLock(WaitingWriters, [this](std::int32_t self) { return TryGrantWrite(self); });
}

void TACRReadWriteThreadSyncByCriticalSections::Unlock() {
    SectionGuard guard(section_);
    ReleaseHolder(VODGetCurrentThreadId(), 11638);
}

void TACRReadWriteThreadSyncBySemaphore::WaitAndLockForRead() {
    const std::int32_t self = VODGetCurrentThreadId();
    section_.Enter();
    const std::int32_t index = HolderIndex(self);
    if (index >= 0) {
        ++HolderCounts[index];
    } else if (State.load() < 0) {
        WaitingReaders.fetch_add(1);
        section_.Leave();
        // The releasing thread has already counted this reader in State.
        readers_.acquire();
        section_.Enter();
        AddHolder(self);
    } else {
        State.fetch_add(1);
        AddHolder(self);
    }
    section_.Leave();
}

void TACRReadWriteThreadSyncBySemaphore::WaitAndLockForWrite() {
    const std::int32_t self = VODGetCurrentThreadId();
    section_.Enter();
    const std::int32_t index = HolderIndex(self);
    if (index >= 0 && HolderThreads.ItemCount() == 1) {
        ++HolderCounts[index];
        State.store(-1);
    } else if (index >= 0) {
        section_.Leave();
        throw vcl::EInvalidOperation(
            "A read lock cannot be raised to a write lock while other threads hold it");
    } else if (State.load() != 0) {
        WaitingWriters.fetch_add(1);
        section_.Leave();
        // The releasing thread has already set State to -1 for this writer.
        writers_.acquire();
        section_.Enter();
        AddHolder(self);
    } else {
        State.store(-1);
        AddHolder(self);
    }
    section_.Leave();
}

void TACRReadWriteThreadSyncBySemaphore::Unlock() {
    std::int32_t wakeWriters = 0, wakeReaders = 0;
    {
        SectionGuard guard(section_);
        ReleaseHolder(VODGetCurrentThreadId(), 11637);
        const bool stillWritten = State.load() < 0;
        if (!stillWritten) {
            if (State.load() == 0 && WaitingWriters.load() > 0) {
                State.store(-1);
                WaitingWriters.fetch_sub(1);
                wakeWriters = 1;
            } else if (WaitingReaders.load() > 0) {
                wakeReaders = WaitingReaders.exchange(0);
                State.fetch_add(wakeReaders);
            }
        }
    }
    if (wakeWriters) writers_.release();
    if (wakeReaders) readers_.release(wakeReaders);
}

// ---- TACRList ----------------------------------------------------------------------------

TACRList::TACRList(std::int32_t initialCapacity, std::int32_t step, std::int32_t maxStep)
    : shrinkStep_(step), growStep_(step), maxStep_(maxStep) {
    TACRList::SetCount(0);
    TACRList::SetCapacity(initialCapacity);
}

TACRList::~TACRList() = default;

void* TACRList::GetItem(std::int32_t index) const {
    if (index < 0 || index >= count_) throw EACRException(11611, ErrorLInvalidIndexCount, {index, count_});
    return items_[static_cast<std::size_t>(index)];
}

void TACRList::SetItem(std::int32_t index, void* item) {
    if (index < 0 || index >= count_) throw EACRException(11610, ErrorLInvalidIndexCount, {index, count_});
    items_[static_cast<std::size_t>(index)] = item;
}

void TACRList::SetCapacity(std::int32_t capacity) {
    if (capacity < 0) throw EACRException(11613, ErrorLInvalidCapacity, {capacity});
    if (capacity == 0) {
        count_ = 0;
        capacity_ = 0;
        std::vector<void*>().swap(items_);
        return;
    }
    // Steps and capacities are computed wide so that large steps cannot overflow.
    const auto doubled = [this](std::int32_t step) {
        return static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{step} * 2, maxStep_));
    };
    if (capacity > capacity_) {
        growStep_ = doubled(growStep_);
        const std::int64_t grown = std::int64_t{capacity_} + growStep_;
        capacity_ = grown > capacity && grown <= INT32_MAX ? static_cast<std::int32_t>(grown) : capacity;
    } else if (capacity_ - capacity > shrinkStep_) {
        capacity_ -= shrinkStep_;
        shrinkStep_ = doubled(shrinkStep_);
    }
    items_.resize(static_cast<std::size_t>(capacity_), nullptr);
}

void TACRList::SetCount(std::int32_t count) {
    if (count <= 0) {
        SetCapacity(count);
        return;
    }
    if (count > capacity_) SetCapacity(count);
    count_ = count;
}

void TACRList::Clear() { SetCapacity(0); }

std::int32_t TACRList::IndexOf(const void* item) const {
    for (std::int32_t i = 0; i < count_; ++i)
        if (items_[static_cast<std::size_t>(i)] == item) return i;
    return -1;
}

void TACRList::Add(void* item) {
    SetCapacity(count_ + 1);
    items_[static_cast<std::size_t>(count_)] = item;
    ++count_;
}

void TACRList::Remove(const void* item) {
    const std::int32_t index = IndexOf(item);
    if (index >= 0) Delete(index);
}

void TACRList::Delete(std::int32_t index) {
    if (index < 0 || index >= count_) throw EACRException(11612, ErrorLInvalidIndexCount, {index, count_});
    if (count_ == 1) {
        SetCapacity(0);
        return;
    }
    std::copy(items_.begin() + index + 1, items_.begin() + count_, items_.begin() + index);
    --count_;
    SetCapacity(count_);
}

// ---- TACRThreadList ----------------------------------------------------------------------

TACRThreadList::TACRThreadList(std::int32_t initialCapacity, std::int32_t step, std::int32_t maxStep)
    : TACRList(initialCapacity, step, maxStep) {
    InitCSect(section_, true);
}

TACRThreadList::~TACRThreadList() {
    LockList();
    TACRList::SetCapacity(0);
    UnlockList();
    DeleteCSect(section_);
}

TACRList* TACRThreadList::LockList() {
    section_.Enter();
    return this;
}

void TACRThreadList::UnlockList() { section_.Leave(); }

void TACRThreadList::Add(void* item) {
    SectionGuard guard(section_);
    TACRList::Add(item);
}

void TACRThreadList::Clear() {
    SectionGuard guard(section_);
    TACRList::Clear();
}

void TACRThreadList::Remove(const void* item) {
    SectionGuard guard(section_);
    TACRList::Remove(item);
    if (Count() == 0) TACRList::SetCapacity(0);
}

void TACRThreadList::Delete(std::int32_t index) {
    SectionGuard guard(section_);
    TACRList::Delete(index);
    if (Count() == 0) TACRList::SetCapacity(0);
}

// ---- TACRThreadIntArray ------------------------------------------------------------------

TACRThreadIntArray::TACRThreadIntArray(std::int32_t size, std::int32_t step, std::int32_t maxStep)
    : TACRIntegerArray(size, step, maxStep) {
    lock_.SetOwner(this, "TACRThreadIntArray");
}

void TACRThreadIntArray::Lock(bool forWrite) {
    if (forWrite) lock_.WaitAndLockForWrite();
    else lock_.WaitAndLockForRead();
}

void TACRThreadIntArray::Unlock() { lock_.Unlock(); }

// ---- Registry ----------------------------------------------------------------------------

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::unique_ptr<TACRCriticalSectionEntry>> entries;
};

// Lives for the whole process, so sections may be registered and removed from any static
// object's constructor or destructor.
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

}  // namespace

void InitCSect(TACRCriticalSection& section, bool flag) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.entries.push_back(std::make_unique<TACRCriticalSectionEntry>(TACRCriticalSectionEntry{&section, flag}));
}

void EnterCSect(TACRCriticalSection& section) { section.Enter(); }

void LeaveCSect(TACRCriticalSection& section) { section.Leave(); }

const TACRCriticalSectionEntry* FindCSect(const TACRCriticalSection& section) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (auto it = registry.entries.rbegin(); it != registry.entries.rend(); ++it)
        if ((*it)->Section == &section) return it->get();
    return nullptr;
}

void DeleteCSect(TACRCriticalSection& section) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (auto it = registry.entries.rbegin(); it != registry.entries.rend(); ++it)
        if ((*it)->Section == &section) {
            registry.entries.erase(std::next(it).base());
            return;
        }
}

void LeaveAllCSect(std::int32_t threadId) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (auto it = registry.entries.rbegin(); it != registry.entries.rend(); ++it)
        (*it)->Section->LeaveAll(threadId);
}
