// The local cursor's rows read from a row stream (TACRLocalCursor::StreamRowsFrom): a query
// result that its reader takes row by row as the query makes them, and the filling of the
// result table from the stream once the reader needs more than forward steps.
//
// Invariants. A streaming cursor's table is an empty temporary table. The rows of every pass
// of the stream are the rows the table receives when it is filled, in that order, so the
// row handed out k-th (from 0) carries the record ID of the table's k-th row, and the
// positions and bookmarks a reader took stay valid after the filling. Every streaming cursor
// is in its thread's list until it lets go of its stream, and a change through a local
// cursor or session of the thread fills them all first.
#include <algorithm>
#include <cstring>
#include <vector>

#include "VODLocalEngine.h"
#include "VODRelationalAlgebraDataset.h"
#include "VODTempEngine.h"

namespace {

// The streaming cursors of this thread: a query and the changes that must not reach it run
// in one thread; a cursor of another thread reads its sources as they are when it reads.
thread_local std::vector<TACRLocalCursor*> streamingCursors;

bool SameRecord(const TACRRecordID& A, const TACRRecordID& B) {
    return A.PageNo == B.PageNo && A.PageItemNo == B.PageItemNo;
}

}  // namespace

void VODFillRowStreams(TACRLocalCursor* Changing) {
    if (streamingCursors.empty()) return;
    if (Changing && (Changing->Temporary || Changing->IsTemporaryTable())) return;
    const std::vector<TACRLocalCursor*> cursors = streamingCursors;
    for (TACRLocalCursor* cursor : cursors) cursor->FillFromRowStream();
}

void TACRLocalCursor::StreamRowsFrom(TACRAORowStream& Stream) {
    DropRowStream();
    rowStream_ = &Stream;
    streamingCursors.push_back(this);
}

void TACRLocalCursor::DropRowStream() {
    if (!rowStream_) return;
    rowStream_ = nullptr;
    streamedRows_ = 0;
    streamEnded_ = false;
    rowsAhead_.clear();
    rowsAhead_.shrink_to_fit();
    rowsRead_ = rowsNext_ = 0;
    rowsLast_ = passStarted_ = false;
    const auto it = std::find(streamingCursors.begin(), streamingCursors.end(), this);
    if (it != streamingCursors.end()) streamingCursors.erase(it);
}

namespace {

// Rows read ahead under one hold of the sources' locks: few at first, so that a reader of
// the first rows only (a grid) makes no more of them, then more, up to what fits in
// kMostAheadBytes.
constexpr std::int32_t kFirstRowsAhead = 16;
constexpr std::int32_t kMostRowsAhead = 1024;
constexpr std::int64_t kMostAheadBytes = 256 * 1024;

}  // namespace

bool TACRLocalCursor::ReadRowsAhead() {
    if (rowsLast_) return false;
    const auto size = static_cast<std::size_t>(std::max(RecordDataLength, 1));
    const std::int32_t fit = static_cast<std::int32_t>(std::max<std::int64_t>(kMostAheadBytes / static_cast<std::int64_t>(size), 1));
    const std::int32_t wanted =
        std::min({rowsRead_ == 0 ? kFirstRowsAhead : rowsRead_ * 2, kMostRowsAhead, fit});
    if (rowsAhead_.size() < static_cast<std::size_t>(wanted) * size) rowsAhead_.resize(static_cast<std::size_t>(wanted) * size);
    rowsRead_ = 0;
    rowsNext_ = 0;
    rowStream_->Hold();
    try {
        while (rowsRead_ < wanted) {
            const bool found = passStarted_ ? rowStream_->NextRow() : rowStream_->FirstRow();
            passStarted_ = true;
            if (!found) {
                rowsLast_ = true;
                break;
            }
            std::uint8_t* record = rowsAhead_.data() + static_cast<std::size_t>(rowsRead_) * size;
            InternalInitRecord(record, false);
            rowStream_->WriteRow(*this, record);
            ++rowsRead_;
        }
    } catch (...) {
        // The pass is broken off: a later step starts the table's filling from the start.
        rowsRead_ = rowsNext_ = 0;
        rowsLast_ = true;
        streamEnded_ = false;
        rowStream_->Release();
        throw;
    }
    rowStream_->Release();
    return rowsRead_ > 0;
}

// A forward step from before the first row starts a pass; one from the row the pass stands
// on goes on with it; the row the pass stands on is read again. A step past the end answers
// the end, as the filled table would. Everything else needs the table.
int TACRLocalCursor::ReadStreamedRecord(TACRGetRecordMode Mode) {
    if (!CurrentRecordBuffer) return -1;
    const auto size = static_cast<std::size_t>(RecordDataLength);
    const bool onCurrentRow = !IsBOF && !IsEOF && streamedRows_ > 0 && !streamEnded_ && rowsNext_ > 0 &&
                              SameRecord(CurrentRecordId, VODTempRecordIDOf(streamedRows_ - 1));
    if (Mode == grmCurrent) {
        if (!onCurrentRow) return -1;
        std::memcpy(CurrentRecordBuffer, rowsAhead_.data() + static_cast<std::size_t>(rowsNext_ - 1) * size, size);
        return 0;
    }
    if (Mode != grmNext) return -1;
    if (IsEOF) return 2;
    if (IsBOF) {
        // A result known to be empty stays empty: no new pass for every step a reader tries.
        if (streamEnded_ && streamedRows_ == 0) return 2;
        streamedRows_ = 0;
        streamEnded_ = false;
        rowsRead_ = rowsNext_ = 0;
        rowsLast_ = passStarted_ = false;
    } else if (!onCurrentRow) {
        return -1;
    }
    if (rowsNext_ == rowsRead_ && !ReadRowsAhead()) {
        streamEnded_ = true;
        // An empty table answers the end without moving; a table with rows moves past its last.
        if (streamedRows_ > 0) {
            IsEOF = true;
            IsBOF = false;
        }
        return 2;
    }
    std::memcpy(CurrentRecordBuffer, rowsAhead_.data() + static_cast<std::size_t>(rowsNext_) * size, size);
    ++rowsNext_;
    CurrentRecordId = VODTempRecordIDOf(streamedRows_);
    ++streamedRows_;
    IsBOF = false;
    IsEOF = false;
    return 0;
}

void TACRLocalCursor::FillFromRowStream() {
    if (!rowStream_) return;
    TACRAORowStream& stream = *rowStream_;
    DropRowStream();
    TACRTableData& table = OpenTableData(10028);
    std::uint8_t* const shown = CurrentRecordBuffer;
    const TACRCursorPosition position = CurrentPosition();
    std::uint8_t* record = AllocateRecordBuffer();
    auto restore = [&] {
        CurrentRecordBuffer = shown;
        RestorePosition(position);
        FreeRecordBuffer(record);
    };
    stream.Hold();
    try {
        CurrentRecordBuffer = record;
        for (bool found = stream.FirstRow(); found; found = stream.NextRow()) {
            InternalInitRecord(record, false);
            stream.WriteRow(*this, record);
            table.InsertRecord(*this);
        }
    } catch (...) {
        stream.Release();
        restore();
        throw;
    }
    stream.Release();
    restore();
    stream.Filled();
}
