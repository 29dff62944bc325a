// The dataset's BLOB stream over the cursor's own stream for a field (see the header).
#include "VODMainBlobStream.h"

#include "VODConst.h"
#include "VODExcept.h"
#include "VODLocalEngine.h"
#include "VODMainDataSet.h"

TACRBlobStream::TACRBlobStream(vcl::TField* Field, vcl::TBlobStreamMode Mode) : field_(Field) {
    auto* dataSet = dynamic_cast<TACRDataSet*>(Field ? Field->DataSet() : nullptr);
    if (Mode != vcl::bmRead && dataSet && dataSet->GetReadOnly())
        throw EACRException(10106, ErrorLDatasetIsInReadOnlyMode);
    if (!dataSet) throw EACRException(11633, ErrorLTheDatasetObjectIsNotTACRdataset);
    dataSet_ = dataSet;
    // The cursor's record buffer is set to the dataset's active record before the inner stream is
    // requested, so the BLOB is opened for the record the dataset shows.
    if (TACRCursor* cursor = dataSet->GetCursor())
        cursor->CurrentRecordBuffer = reinterpret_cast<std::uint8_t*>(dataSet->GetActiveRecordBuffer());
    inner_ = dataSet->InternalCreateBlobStream(Field, Mode);
    if (!inner_) throw EACRException(10108, ErrorLNilPointerOccured);
    try {
        // The mark is cleared before Truncate, not after it: emptying the value in write mode must
        // count as a change even if nothing is written afterwards.
        inner_->Modified = false;
        LinkInner(true);
        BlockSize = inner_->BlockSize;
        if (Mode == vcl::bmWrite) Truncate();
        wideMemo_ = dataSet->IsWideMemoField(Field);
    } catch (...) {
        // A constructor that throws gets no destructor call, so the link and the open BLOB are
        // undone here. An error from CloseBlob is dropped to let the first exception through.
        LinkInner(false);
        try {
            dataSet->CloseBlob(Field);
        } catch (...) {
        }
        throw;
    }
}

TACRBlobStream::~TACRBlobStream() {
    // The mark is read first because the inner stream belongs to the cursor and is not touched
    // once CloseBlob has run.
    modified_ = inner_->Modified;
    // Unlinking before CloseBlob keeps the cursor's entry from deleting this object a second time
    // while it is being destroyed.
    LinkInner(false);
    try {
        dataSet_->CloseBlob(field_);
        if (modified_) {
            if (auto* blob = dynamic_cast<vcl::TBlobField*>(field_)) blob->Modified = true;
            dataSet_->DataEvent(vcl::deFieldChange, reinterpret_cast<std::intptr_t>(field_));
        }
    } catch (...) {
        // An exception leaving a destructor would end the program, so errors are handed over here.
        dataSet_->InternalHandleException();
    }
}

void TACRBlobStream::LinkInner(bool Link) {
    TACRLocalCursor* cursor = dataSet_ ? dataSet_->GetLocalCursor() : nullptr;
    if (!cursor || !cursor->BLOBStreams) return;
    for (TACRCursorBLOBStream& entry : *cursor->BLOBStreams) {
        if (entry.Stream != inner_) continue;
        if (Link)
            entry.FreeWrapper = [this] { delete this; };
        else
            entry.FreeWrapper = nullptr;
    }
}

std::int32_t TACRBlobStream::Read(void* Buffer, std::int32_t Count) { return inner_->Read(Buffer, Count); }

std::int32_t TACRBlobStream::Write(const void* Buffer, std::int32_t Count) {
    // The cursor's stream marks itself on any write call; only bytes written count here.
    const bool before = inner_->Modified;
    std::int32_t written = 0;
    try {
        written = inner_->Write(Buffer, Count);
    } catch (...) {
        inner_->Modified = before;
        throw;
    }
    inner_->Modified = before || written > 0;
    return written;
}

std::int32_t TACRBlobStream::Seek(std::int32_t Offset, std::uint16_t Origin) { return inner_->Seek(Offset, Origin); }

std::int64_t TACRBlobStream::Seek(std::int64_t Offset, vcl::TSeekOrigin Origin) { return inner_->Seek(Offset, Origin); }

void TACRBlobStream::SetSize(std::int32_t NewSize) { SetSize(static_cast<std::int64_t>(NewSize)); }

void TACRBlobStream::SetSize(std::int64_t NewSize) {
    const bool before = inner_->Modified;
    try {
        inner_->SetSize(NewSize);
    } catch (...) {
        inner_->Modified = before;
        throw;
    }
    // A resize to the present size also counts: truncating an empty value at position 0 gives size
    // 0 as asked and sets the mark.
    inner_->Modified = before || inner_->Size() == NewSize;
}

void TACRBlobStream::Truncate() { SetSize(Position()); }
