// The cursor-bound BLOB stream the table objects hand out for a BLOB field of a cursor's
// current record. It presents the value's uncompressed bytes through a compressed BLOB
// stream over a data stream of its own; both are owned by it. A stream opened for reading
// refuses every change (10115 write, 10116 size). Writing marks it Modified, which tells
// WriteBLOBFieldToRecordBuffer that the record buffer must take the new value.
#pragma once

#include <cstdint>
#include <memory>

#include "VODBlobStream.h"
#include "VODCursor.h"
#include "VODStreams.h"

class TACRLocalBLOBStream : public TACRStream {
public:
    // Takes Data and Inner (made over Data) over; Cursor is not owned.
    TACRLocalBLOBStream(std::unique_ptr<vcl::TStream> Data, std::unique_ptr<TACRCompressedBLOBStream> Inner,
                        TACRCursor* Cursor, TACRBLOBOpenMode OpenMode, std::int32_t FieldNo);
    // Frees the inner stream, then its data stream.
    ~TACRLocalBLOBStream() override;

    std::int32_t Read(void* Buffer, std::int32_t Count) override;
    std::int32_t Write(const void* Buffer, std::int32_t Count) override;
    std::int32_t Seek(std::int32_t Offset, std::uint16_t Origin) override;
    std::int64_t Seek(std::int64_t Offset, vcl::TSeekOrigin Origin) override;
    void SetSize(std::int32_t NewSize) override;
    void SetSize(std::int64_t NewSize) override;

    TACRCompressedBLOBStream& GetInner() { return *Inner; }
    vcl::TStream& GetData() { return *Data; }
    TACRBLOBOpenMode GetOpenMode() const { return OpenMode; }
    std::int32_t GetFieldNo() const { return FieldNo; }
    TACRCursor* GetCursor() const { return Cursor; }

private:
    std::unique_ptr<vcl::TStream> Data;
    std::unique_ptr<TACRCompressedBLOBStream> Inner;
    TACRCursor* Cursor;
    TACRBLOBOpenMode OpenMode;
    std::int32_t FieldNo;
};
