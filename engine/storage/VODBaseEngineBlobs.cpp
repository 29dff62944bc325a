// BLOB values in record buffers, as every engine shares them: the cursor-bound BLOB
// stream, opening a stream on a field of the cursor's current record, writing a stream
// back into the record buffer as a modified in-memory value, and freeing such values when
// a record is cancelled or deleted. The in-memory values live in the registry of
// VODBaseEngineRecordBuffer.h; the record buffer holds their handles.
//
// A value block is: int32 block count, int64 uncompressed size, then the compressed block
// chain exactly as the compressed BLOB stream keeps it in its data stream from position 0.
#include "VODBaseEngineBlobs.h"

#include <cstring>
#include <vector>

#include "VODBaseEngine.h"
#include "VODBaseEngineRecordBuffer.h"
#include "VODConst.h"
#include "VODConverts.h"
#include "VODExcept.h"
#include "VODTempStreams.h"
#include "VODTypes.h"

// ---- The cursor-bound stream ------------------------------------------------------------

TACRLocalBLOBStream::TACRLocalBLOBStream(std::unique_ptr<vcl::TStream> AData,
                                         std::unique_ptr<TACRCompressedBLOBStream> AInner, TACRCursor* ACursor,
                                         TACRBLOBOpenMode AOpenMode, std::int32_t AFieldNo)
    : Data(std::move(AData)), Inner(std::move(AInner)), Cursor(ACursor), OpenMode(AOpenMode), FieldNo(AFieldNo) {}

// Inner works over the stream that Data owns, so it has to go first; otherwise it would refer to a
// freed stream during its own destruction.
TACRLocalBLOBStream::~TACRLocalBLOBStream() {
    Inner.reset();
    Data.reset();
}

std::int32_t TACRLocalBLOBStream::Read(void* Buffer, std::int32_t Count) { return Inner->Read(Buffer, Count); }

std::int32_t TACRLocalBLOBStream::Write(const void* Buffer, std::int32_t Count) {
    if (OpenMode == bomRead) throw EACRException(10115, "Cannot write to read only stream");
    // Set before the inner write, so a write that fails halfway or stores fewer bytes still counts
    // as a change.
    Modified = true;
    return Inner->Write(Buffer, Count);
}

std::int32_t TACRLocalBLOBStream::Seek(std::int32_t Offset, std::uint16_t Origin) {
    return Inner->Seek(Offset, Origin);
}

std::int64_t TACRLocalBLOBStream::Seek(std::int64_t Offset, vcl::TSeekOrigin Origin) {
    return Inner->Seek(Offset, Origin);
}

// Both widths end in the 64-bit overload, which keeps the read-only check and the Modified mark in
// one place.
void TACRLocalBLOBStream::SetSize(std::int32_t NewSize) { SetSize(static_cast<std::int64_t>(NewSize)); }

void TACRLocalBLOBStream::SetSize(std::int64_t NewSize) {
    if (OpenMode == bomRead) throw EACRException(10116, "Cannot write to read only stream");
    Modified = true;
    Inner->SetSize(NewSize);
}

namespace {

// Describes an empty value with the field's own block size and compression settings.
// InternalCreateBlobStream overwrites the block count and size when a stored value is loaded;
// StartPosition stays 0 because the chain begins at the start of the data stream.
TACRBLOBDescriptor DescriptorOf(const TACRFieldDef& Def) {
    TACRBLOBDescriptor descriptor{};
    descriptor.BlockSize = Def.BLOBBlockSize;
    descriptor.NumBlocks = 0;
    descriptor.UncompressedSize = 0;
    descriptor.StartPosition = 0;
    descriptor.CompressionAlgorithm = Def.BLOBCompressionAlgorithm;
    descriptor.CompressionMode = Def.BLOBCompressionMode;
    return descriptor;
}

bool IsNull(const std::uint8_t* RecordBuffer, std::int32_t FieldNo) { return CheckNullFlag(FieldNo, RecordBuffer); }

// Bytes of the stored form of the compressed stream's value: the block chain, or the plain
// bytes of a value kept without compression.
std::int64_t ChainLength(TACRCompressedBLOBStream& Stream) {
    const TACRBLOBDescriptor& d = Stream.Descriptor();
    if (d.CompressionAlgorithm == acaNone) return d.UncompressedSize;
    const TACRCompressedStreamBlockHeadersArray& headers = Stream.Headers();
    if (headers.ItemCount() == 0) return 0;
    // The last header alone gives the length, as its position already covers the blocks before it.
    // With StartPosition 0, a last header at 1000 and 300 compressed bytes, the length is 1300
    // plus the size of one header.
    const std::int64_t last = headers.ItemCount() - 1;
    return headers.Position(last) - d.StartPosition + static_cast<std::int64_t>(sizeof(TACRCompressedStreamBlockHeader)) +
           headers.Header(last).CompressedSize;
}

}  // namespace

// ---- Table object slots -----------------------------------------------------------------

TACRStream* TACRTableData::InternalCreateBlobStream(TACRCursor& Cursor, bool, std::int32_t FieldNo,
                                                    TACRBLOBOpenMode OpenMode) {
    if (!FieldManager || FieldNo < 0 || FieldNo >= FieldManager->FieldDefs.GetCount())
        throw EACRException(10568, ErrorLFieldNumberNotFound, {FieldNo});
    const TACRFieldDef& def = *FieldManager->FieldDefs.GetDef(FieldNo);
    if (def.BLOBBlockSize == 0) throw EACRException(10420, ErrorLStreamBlockSize0IsNotAllowed);
    TACRBLOBDescriptor descriptor = DescriptorOf(def);
    auto data = std::make_unique<TACRTemporaryStream>();
    const std::uint8_t* record = Cursor.CurrentRecordBuffer;
    // Opening with bomWrite starts from an empty value and does not read the old one. The record
    // buffer is not touched here, so the old value stays in place until
    // WriteBLOBFieldToRecordBuffer replaces it.
    const bool empty = OpenMode == bomWrite || record == nullptr || IsNull(record, FieldNo);
    if (!empty) {
        const std::vector<std::uint8_t>& block = TACRBLOBValueRegistry::Find(VODGetBLOBHandle(record, def));
        // A block shorter than its head cannot supply the count and size copied below, and the
        // subtraction for the stored length would wrap around.
        if (block.size() < static_cast<std::size_t>(VODBLOBValueHeadSize))
            throw EACRException(10112, ErrorLNilPointerOccured);
        std::int32_t blocks;
        std::int64_t size;
        std::memcpy(&blocks, block.data(), 4);
        std::memcpy(&size, block.data() + 4, 8);
        const std::size_t stored = block.size() - VODBLOBValueHeadSize;
        // The chain is copied into the stream's own data, so later reads and writes work on that
        // copy and not on the registry's block.
        if (stored > 0) data->WriteBuffer(block.data() + VODBLOBValueHeadSize, static_cast<std::int32_t>(stored));
        // The copy leaves the position at the end, while the chain has to be read from position 0.
        data->Seek(std::int64_t{0}, vcl::soBeginning);
        descriptor.NumBlocks = blocks;
        descriptor.UncompressedSize = size;
    }
    auto inner = std::make_unique<TACRCompressedBLOBStream>(*data, descriptor, empty, false);
    // Moving the unique_ptr does not move the stream object, so the reference that inner took to
    // *data stays valid. The result is a plain pointer that nothing here keeps, so freeing it
    // falls to the caller.
    return new TACRLocalBLOBStream(std::move(data), std::move(inner), &Cursor, OpenMode, FieldNo);
}

void TACRTableData::WriteBLOBFieldToRecordBuffer(TACRCursor& Cursor, std::int32_t FieldNo, TACRStream& Stream) {
    // An unmodified stream returns before any check, leaving the field's current value and flags
    // as they are.
    if (!Stream.Modified) return;
    if (!FieldManager || FieldNo < 0 || FieldNo >= FieldManager->FieldDefs.GetCount())
        throw EACRException(10568, ErrorLFieldNumberNotFound, {FieldNo});
    std::uint8_t* record = Cursor.CurrentRecordBuffer;
    if (record == nullptr) throw EACRException(10112, ErrorLNilPointerOccured);
    const TACRFieldDef& def = *FieldManager->FieldDefs.GetDef(FieldNo);

    // A stream of another kind is compressed here with the field's settings first.
    std::unique_ptr<TACRTemporaryStream> ownData;
    std::unique_ptr<TACRCompressedBLOBStream> ownInner;
    TACRCompressedBLOBStream* inner = nullptr;
    vcl::TStream* data = nullptr;
    // A cursor-bound stream already holds the compressed chain, so its bytes are taken over
    // without compressing them again.
    if (auto* local = dynamic_cast<TACRLocalBLOBStream*>(&Stream)) {
        inner = &local->GetInner();
        data = &local->GetData();
    } else {
        ownData = std::make_unique<TACRTemporaryStream>();
        ownInner = std::make_unique<TACRCompressedBLOBStream>(*ownData, DescriptorOf(def), true, false);
        // The whole value is read from its start whatever the current position, which is put back
        // after the loop.
        const std::int64_t keep = Stream.Position();
        Stream.Seek(std::int64_t{0}, vcl::soBeginning);
        std::vector<std::uint8_t> chunk(65536);
        // Read may return less than a full chunk, so only zero or a negative count ends the loop.
        // A value of 150,000 bytes can arrive as 65,536, 65,536 and 18,928.
        for (;;) {
            const std::int32_t n = Stream.Read(chunk.data(), static_cast<std::int32_t>(chunk.size()));
            if (n <= 0) break;
            ownInner->WriteBuffer(chunk.data(), n);
        }
        Stream.Seek(keep, vcl::soBeginning);
        inner = ownInner.get();
        data = ownData.get();
    }

    // Clearing comes before the test for an empty value, so that the early return below leaves the
    // field null instead of holding its old value.
    VODClearBLOBFieldInRecordBuffer(record, FieldNo, def);
    const TACRBLOBDescriptor& descriptor = inner->Descriptor();
    if (descriptor.UncompressedSize == 0) return;  // an empty value is null
    const std::int64_t length = ChainLength(*inner);
    // Head and chain together must fit in a signed 32-bit count, because the read loop below
    // counts and requests bytes in 32 bits.
    if (length < 0 || length > 0x7FFFFFFF - VODBLOBValueHeadSize)
        throw EACRException(10117, ErrorLCannotReadFromStreamPosition, {0, length, length, 0});
    std::vector<std::uint8_t> block(static_cast<std::size_t>(length) + VODBLOBValueHeadSize);
    const std::int32_t blocks = static_cast<std::int32_t>(descriptor.NumBlocks);
    std::memcpy(block.data(), &blocks, 4);
    std::memcpy(block.data() + 4, &descriptor.UncompressedSize, 8);
    // The inner stream shares this data stream, so its position is saved here and put back before
    // the length check can throw.
    const std::int64_t keep = data->Position();
    data->Seek(descriptor.StartPosition, vcl::soBeginning);
    std::int32_t got = 0;
    // A single Read may deliver only part of the chain; the loop goes on from the bytes already
    // received and stops early when nothing more comes.
    while (got < length) {
        const std::int32_t n = data->Read(block.data() + VODBLOBValueHeadSize + got, static_cast<std::int32_t>(length - got));
        if (n <= 0) break;
        got += n;
    }
    data->Seek(keep, vcl::soBeginning);
    if (got != length) {
        // The partly filled block is zeroed before the exception releases its memory.
        if (VOD_ENCRYPTED_DB_USED) std::memset(block.data(), 0, block.size());
        throw EACRException(10117, ErrorLCannotReadFromStreamPosition, {0, length, length, got});
    }
    VODSetBLOBValueInRecordBuffer(record, FieldNo, def, std::move(block));
}

void TACRTableData::ClearBLOBFieldInRecordBuffer(std::uint8_t*& RecordBuffer, std::int32_t FieldNo) {
    if (!HasBLOBFields || RecordBuffer == nullptr || IsNull(RecordBuffer, FieldNo)) return;
    // The base keeps every non-null value as a block of its own, stored or not.
    const TACRFieldDef& def = *FieldManager->FieldDefs.GetDef(FieldNo);
    const std::uint32_t handle = VODGetBLOBHandle(RecordBuffer, def);
    // Tested before anything changes, so a non-null field without a handle is reported with its
    // flags intact.
    if (handle == 0) throw EACRException(10118, ErrorLNilPointerOccured);
    TACRBLOBValueRegistry::Release(handle);
    SetBLOBModified(false, RecordBuffer, def);
    // The null flag makes a repeated call return at the first test, so the same handle is not
    // released twice.
    SetNullFlag(true, FieldNo, RecordBuffer);
}

// Frees the values of all BLOB fields, modified or not; ClearTemporaryBLOBValues is the selective
// counterpart.
void TACRTableData::ClearBLOBFieldsInRecordBuffer(std::uint8_t*& RecordBuffer) {
    if (!HasBLOBFields || !FieldManager) return;
    const TACRFieldDefs& fields = FieldManager->FieldDefs;
    for (std::int32_t i = 0; i < fields.GetCount(); ++i)
        if (IsBLOBFieldType(fields.GetDef(i)->BaseFieldType)) ClearBLOBFieldInRecordBuffer(RecordBuffer, i);
}

void TACRTableData::ClearTemporaryBLOBValues(TACRCursor& Cursor) {
    if (!HasBLOBFields || !FieldManager || Cursor.CurrentRecordBuffer == nullptr) return;
    const TACRFieldDefs& fields = FieldManager->FieldDefs;
    for (std::int32_t i = 0; i < fields.GetCount(); ++i) {
        const TACRFieldDef& def = *fields.GetDef(i);
        // Only values marked modified are released, so those not marked keep their handles in the
        // buffer. The null test comes first because a null field has no value to free.
        if (IsBLOBFieldType(def.BaseFieldType) && !IsNull(Cursor.CurrentRecordBuffer, i) &&
            IsBLOBModified(Cursor.CurrentRecordBuffer, def))
            ClearBLOBFieldInRecordBuffer(Cursor.CurrentRecordBuffer, i);
    }
}

// The mark set here decides what a later ClearTemporaryBLOBValues does: values marked true are
// freed by it, values marked false survive. Null fields are skipped, as they hold no value to
// mark.
void TACRTableData::SetBLOBValuesModified(bool Modified, TACRCursor& Cursor) {
    if (!HasBLOBFields || !FieldManager || Cursor.CurrentRecordBuffer == nullptr) return;
    const TACRFieldDefs& fields = FieldManager->FieldDefs;
    for (std::int32_t i = 0; i < fields.GetCount(); ++i) {
        const TACRFieldDef& def = *fields.GetDef(i);
        if (IsBLOBFieldType(def.BaseFieldType) && !IsNull(Cursor.CurrentRecordBuffer, i))
            SetBLOBModified(Modified, Cursor.CurrentRecordBuffer, def);
    }
}

// Cancelling drops only the in-memory values marked modified; the other fields of the buffer are
// not restored here. The second argument has no effect.
void TACRTableData::CancelRecord(TACRCursor& Cursor, bool) { ClearTemporaryBLOBValues(Cursor); }
