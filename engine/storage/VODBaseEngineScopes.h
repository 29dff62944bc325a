// Scope guards the table objects of every engine share: the table object's own lock, a
// saved cursor position and a scratch record buffer, each given back when the scope ends,
// also when an operation inside it raises.
#pragma once

#include <cstdint>
#include <cstring>

#include "VODBaseEngine.h"
#include "VODMemory.h"

// Holds the table object's exclusive lock (slot 5) for one scope.
class TACRTableObjectLock {
public:
    explicit TACRTableObjectLock(TACRTableData& Table) : table_(Table) { table_.Lock(true); }
    ~TACRTableObjectLock() { table_.Unlock(); }
    TACRTableObjectLock(const TACRTableObjectLock&) = delete;
    TACRTableObjectLock& operator=(const TACRTableObjectLock&) = delete;

private:
    TACRTableData& table_;
};

// A cursor position saved for one scope (held in place: record operations save one per
// row); Restore puts the cursor back on it.
class TACRSavedCursorPosition {
public:
    explicit TACRSavedCursorPosition(TACRCursor& Cursor) : cursor_(Cursor), position_(Cursor.CurrentPosition()) {}
    TACRSavedCursorPosition(const TACRSavedCursorPosition&) = delete;
    TACRSavedCursorPosition& operator=(const TACRSavedCursorPosition&) = delete;

    const TACRCursorPosition& Get() const { return position_; }
    void Restore() { cursor_.RestorePosition(position_); }

private:
    TACRCursor& cursor_;
    const TACRCursorPosition position_;
};

// A zero-filled record buffer of the engine allocator, freed when the scope ends.
class TACRScratchRecordBuffer {
public:
    explicit TACRScratchRecordBuffer(std::int32_t Size)
        : buffer_(static_cast<std::uint8_t*>(MemoryManager.AllocMem(Size))) {
        std::memset(buffer_, 0, static_cast<std::size_t>(Size));
    }
    ~TACRScratchRecordBuffer() { MemoryManager.FreeAndNilMem(buffer_); }
    TACRScratchRecordBuffer(const TACRScratchRecordBuffer&) = delete;
    TACRScratchRecordBuffer& operator=(const TACRScratchRecordBuffer&) = delete;
    std::uint8_t* Get() const { return buffer_; }

private:
    std::uint8_t* buffer_;
};
