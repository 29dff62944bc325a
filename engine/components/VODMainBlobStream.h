// The BLOB stream a dataset hands out for a BLOB field (memo, graphic, raw bytes) of its
// current record. It wraps the stream the cursor keeps for the field, forwards reading,
// writing, seeking and sizing to it, and when it is freed it closes the field's BLOB through
// the dataset (which stores a written value in the record buffer) and, when something was
// written, marks the field modified and sends the dataset's field-change event.
//
// Invariants. The inner stream belongs to the cursor; while this stream lives the cursor's
// entry for it points back here, so a cursor that drops its streams first frees this one.
// The modified mark lives on the inner stream: a write of more than 0 bytes sets it, and so
// does a size change that took effect; opening in write mode empties the value that way.
#pragma once

#include <cstdint>

#include "DB.h"
#include "VODStreams.h"

class TACRDataSet;

class TACRBlobStream : public TACRStream {
public:
    // A writing Mode on a read-only dataset raises 10106; a field of a dataset that is not
    // an engine dataset 11633; a writing Mode outside the edit and insert states the
    // dataset's 10111. Write mode empties the value.
    TACRBlobStream(vcl::TField* Field, vcl::TBlobStreamMode Mode);
    // Closes the field's BLOB; a written value marks the field modified and sends the
    // field-change event, whose errors go to the application's exception handler.
    ~TACRBlobStream() override;
    TACRBlobStream(const TACRBlobStream&) = delete;
    TACRBlobStream& operator=(const TACRBlobStream&) = delete;

    std::int32_t Read(void* Buffer, std::int32_t Count) override;
    std::int32_t Write(const void* Buffer, std::int32_t Count) override;
    std::int32_t Seek(std::int32_t Offset, std::uint16_t Origin) override;
    std::int64_t Seek(std::int64_t Offset, vcl::TSeekOrigin Origin) override;
    void SetSize(std::int32_t NewSize) override;
    void SetSize(std::int64_t NewSize) override;
    // Ends the value at the current position.
    void Truncate();

    bool IsWideMemo() const { return wideMemo_; }

private:
    // Points the cursor's entry for the inner stream back at this stream (or at nothing).
    void LinkInner(bool Link);

    TACRStream* inner_ = nullptr;
    vcl::TField* field_;
    TACRDataSet* dataSet_ = nullptr;
    bool wideMemo_ = false;
    bool modified_ = false;
};
