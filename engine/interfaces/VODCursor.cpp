#include "VODCursor.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>

#include "VODCompressionStreams.h"
#include "VODConst.h"
#include "VODConverts.h"
#include "VODExcept.h"
#include "VODMemory.h"
#include "VODRecordBuffer.h"

namespace {

const char* BoolText(bool value) { return value ? "True" : "False"; }

// Where a field lives in a record buffer, resolved from either numbering.
struct FieldPlace {
    std::int32_t NullBit;  // the field's number in the table's fields
    TACRFieldDef* Def;     // offset, size and storage type
};

// The field FieldNo names in either numbering: the definition that gives its place and
// storage type, and the number of its null bit. A number outside the list (or a visible
// field whose reference lies outside the table's fields) raises NativeError.
FieldPlace ResolveField(TACRCursor& Cursor, std::int32_t FieldNo, bool TableNumbering, std::int32_t NativeError) {
    TACRFieldDefs& list = TableNumbering ? Cursor.FieldDefs : Cursor.VisibleFieldDefs;
    const std::int32_t count = list.GetCount();
    if (FieldNo < 0 || FieldNo >= count)
        throw EACRException(NativeError, ErrorLInvalidFieldNumberFieldNo, {FieldNo, count});
    TACRFieldDef* def = list.GetDef(FieldNo);
    const std::int32_t nullBit = TableNumbering ? FieldNo : def->FieldNoReference;
    const std::int32_t tableCount = Cursor.FieldDefs.GetCount();
    if (nullBit < 0 || nullBit >= tableCount)
        throw EACRException(NativeError, ErrorLInvalidFieldNumberFieldNo, {nullBit, tableCount});
    return {nullBit, def};
}

// RecordBuffer itself; none raises EACRException 10003.
std::uint8_t* CheckedRecordBuffer(std::uint8_t* RecordBuffer) {
    if (RecordBuffer == nullptr) throw EACRException(10003, ErrorLNilPointerOccured);
    return RecordBuffer;
}

// Raises 10310 when table field TableFieldNo of RecordBuffer is not null and its value was
// left out of the read (UnreadVarcharFields): the empty text in its place must never pass
// for the value. FieldNo is the number the caller asked for, for the message.
void CheckValueWasRead(const TACRCursor& Cursor, std::int32_t TableFieldNo, std::int32_t FieldNo,
                       const std::uint8_t* RecordBuffer) {
    const std::vector<bool>& unread = Cursor.UnreadVarcharFields;
    if (TableFieldNo < 0 || static_cast<std::size_t>(TableFieldNo) >= unread.size() ||
        !unread[static_cast<std::size_t>(TableFieldNo)] || RecordBuffer == nullptr ||
        CheckNullFlag(TableFieldNo, RecordBuffer))
        return;
    throw EACRException(10310, ErrorLCannotAccessHiddenField,
                        {Cursor.TableName, Cursor.FieldDefs.GetDef(TableFieldNo)->Name.str(), std::string(), FieldNo});
}

bool IsWideTextType(TACRBaseFieldType type) { return type == bftWideChar || type == bftWideVarchar; }
bool IsByteTextType(TACRBaseFieldType type) { return type == bftChar || type == bftVarchar; }

}  // namespace

TACRCursor::TACRCursor() = default;

TACRCursor::~TACRCursor() {
    if (WorkRecordBuffer != nullptr) MemoryManager.FreeAndNilMem(WorkRecordBuffer);
}

void TACRCursor::UpdateTableDefinitions() {}

TACRIndexDefs& TACRCursor::GetIndexDefs() { return IndexDefs; }

void TACRCursor::RenameField(const std::string& OldName, const std::string& NewName) {
    const std::int32_t number = FieldDefs.GetDefNumberByName(OldName);
    if (number < 0) throw EACRException(30345, ErrorLFieldNotFound, {OldName});
    if (FieldDefs.GetDefNumberByName(NewName) >= 0)
        throw EACRException(30346, ErrorGCannotRenameFieldField, {OldName, NewName});
    FieldDefs.GetDef(number)->Name = NewName;  // a name keeps at most 255 characters
}

void TACRCursor::SetIndexName(const std::string& Name) {
    IndexName = Name;
    TACRIndexDef* index = IndexDefs.GetIndexDefByName(Name);
    CurrentIndexId = index != nullptr ? index->ObjectId : -1;
}

void TACRCursor::ReceiveFieldNoReferences(vcl::TStream& Stream) {
    for (std::int32_t i = 0; i < VisibleFieldDefs.GetCount(); ++i) {
        std::int32_t reference = 0;
        LoadDataFromStream(&reference, sizeof reference, Stream, 11186);
        VisibleFieldDefs.GetDef(i)->FieldNoReference = reference;
    }
}

bool TACRCursor::GetFieldData(std::int32_t FieldNo, void* Buffer, const std::uint8_t* RecordBuffer) {
    const std::int32_t count = VisibleFieldDefs.GetCount();
    if (FieldNo < 0 || FieldNo >= count) throw EACRException(10005, ErrorLInvalidFieldNumberFieldNo, {FieldNo, count});
    const std::int32_t tableFieldNo = VisibleFieldDefs.GetDef(FieldNo)->FieldNoReference;
    if (Buffer) CheckValueWasRead(*this, tableFieldNo, FieldNo, RecordBuffer);
    return ::GetFieldData(tableFieldNo, FieldDefs, Buffer, RecordBuffer);
}


void TACRCursor::SetFieldData(std::int32_t FieldNo, const void* Buffer, std::uint8_t* RecordBuffer) {
    const std::int32_t count = VisibleFieldDefs.GetCount();
    if (FieldNo < 0 || FieldNo >= count) throw EACRException(10006, ErrorLInvalidFieldNumberFieldNo, {FieldNo, count});
    ::SetFieldData(VisibleFieldDefs.GetDef(FieldNo)->FieldNoReference, FieldDefs, Buffer, RecordBuffer);
}

void TACRCursor::GetFieldValue(TACRVariant& Value, std::int32_t FieldNo, bool TableNumbering, bool CopyData) {
    const FieldPlace place = ResolveField(*this, FieldNo, TableNumbering, TableNumbering ? 10317 : 10737);
    std::uint8_t* record = CheckedRecordBuffer(CurrentRecordBuffer);
    const TACRBaseFieldType type = place.Def->BaseFieldType;
    if (CheckNullFlag(place.NullBit, record)) {
        Value.Clear(type);
        return;
    }
    CheckValueWasRead(*this, place.NullBit, FieldNo, record);
    if (!IsBLOBFieldType(type)) {
        Value.SetData(record + place.Def->MemoryOffset, place.Def->MemorySize, type, CopyData, false);
        return;
    }
    // The BLOB's bytes and one or two zero bytes after them, so that text BLOBs end in
    // their terminator.
    Value.Clear(type);
    const std::int32_t extra = type == bftWideClob ? 2 : 1;
    void* block = nullptr;
    std::int64_t size = 0;
    try {
        TACRStream* stream = InternalCreateBlobStream(false, place.NullBit, bomRead);
        size = stream != nullptr ? stream->Size() : 0;
        if (size > 0) {
            if (size > INT32_MAX - extra) throw vcl::ERangeError("BLOB value too large for a field value");
            block = MemoryManager.GetMem(size + extra);
            stream->SetPosition(0);
            stream->ReadBuffer(block, static_cast<std::int32_t>(size));
            std::memset(static_cast<std::uint8_t*>(block) + size, 0, static_cast<std::size_t>(extra));
        }
    } catch (...) {
        if (block != nullptr) MemoryManager.FreeAndNilMem(block);
        InternalCloseBLOB(place.NullBit);
        throw;
    }
    InternalCloseBLOB(place.NullBit);
    if (block != nullptr) Value.InternalSetBuffer(block, static_cast<std::int32_t>(size + extra));
}

void TACRCursor::SetFieldValue(const TACRVariant& Value, std::int32_t FieldNo, bool TableNumbering,
                               std::uint8_t* RecordBuffer) {
    const FieldPlace place = ResolveField(*this, FieldNo, TableNumbering, TableNumbering ? 10318 : 10738);
    std::uint8_t* record = CheckedRecordBuffer(RecordBuffer != nullptr ? RecordBuffer : CurrentRecordBuffer);
    const TACRBaseFieldType type = place.Def->BaseFieldType;
    if (Value.GetIsNull()) {
        SetNullFlag(true, place.NullBit, record);
        return;
    }
    if (IsBLOBFieldType(type)) {
        throw EACRException(TableNumbering ? 11589 : 11591, ErrorLSettingBlobFieldValueIs, {FieldNo, TableName});
    }
    // The caller's value stays as it is: a value of another type is converted in a copy,
    // before anything of the record changes.
    TACRVariant converted;
    const TACRVariant* source = &Value;
    if (Value.GetDataType() != type) {
        converted.Assign(Value, true);
        converted.Cast(type);
        source = &converted;
    }
    const auto* data = static_cast<const std::uint8_t*>(source->GetDataBuffer());
    std::uint8_t* field = record + place.Def->MemoryOffset;
    const std::size_t room = place.Def->MemorySize > 0 ? static_cast<std::size_t>(place.Def->MemorySize) : 0;
    std::size_t bytes = static_cast<std::size_t>(std::max(source->GetDataSize(), 0));
    if (IsByteTextType(type) || IsWideTextType(type)) {
        // The text up to its terminator, cut to the room left before the terminator.
        const std::size_t unit = IsWideTextType(type) ? 2 : 1;
        const std::int32_t length = source->StrLen();
        bytes = length > 0 ? static_cast<std::size_t>(length) * unit : 0;
        const std::size_t fit = room >= unit ? (room - unit) / unit * unit : 0;
        bytes = std::min(bytes, fit);
    } else {
        bytes = std::min(bytes, room);
    }
    SetNullFlag(false, place.NullBit, record);
    if (bytes > 0) std::memmove(field, data, bytes);
    if (bytes < room) std::memset(field + bytes, 0, room - bytes);
}

std::uint8_t* TACRCursor::AllocateRecordBuffer() {
    auto* buffer = static_cast<std::uint8_t*>(MemoryManager.AllocMem(RecordBufferSize));
    if (WorkRecordBuffer == nullptr) {
        try {
            WorkRecordBuffer = static_cast<std::uint8_t*>(MemoryManager.AllocMem(RecordBufferSize));
        } catch (...) {
            MemoryManager.FreeAndNilMem(buffer);
            throw;
        }
    }
    return buffer;
}

void TACRCursor::FreeRecordBuffer(std::uint8_t*& Buffer) { MemoryManager.FreeAndNilMem(Buffer); }

std::uint8_t* TACRCursor::AllocateKeyRecordBuffer() {
    return static_cast<std::uint8_t*>(MemoryManager.AllocMem(KeyRecordBufferSize));
}

void TACRCursor::InternalInitKeyBuffer(std::uint8_t* Buffer) {
    if (KeyRecordBufferSize > 0) std::memset(Buffer, 0, static_cast<std::size_t>(KeyRecordBufferSize));
    InternalInitRecord(Buffer, false);
}

void TACRCursor::InternalFirst() {
    IsBOF = true;
    IsEOF = false;
}

void TACRCursor::InternalLast() {
    IsBOF = false;
    IsEOF = true;
}

TACRCursorPosition* TACRCursor::SavePosition() {
    auto* position = static_cast<TACRCursorPosition*>(MemoryManager.GetMem(sizeof(TACRCursorPosition)));
    const TACRCursorPosition saved = CurrentPosition();
    std::memcpy(position, &saved, sizeof saved);
    return position;
}

void TACRCursor::RestorePosition(const TACRCursorPosition& Position) {
    TACRCursorPosition saved;
    std::memcpy(&saved, &Position, sizeof saved);
    IsBOF = saved.IsBOF != 0;
    IsEOF = saved.IsEOF != 0;
    CurrentRecordId = saved.CurrentRecordId;
}

void TACRCursor::FreePosition(TACRCursorPosition*& Position) {
    if (Position != nullptr) MemoryManager.FreeAndNilMem(Position);
}

std::int32_t TACRCursor::GetDiskRecordSize() {
    const std::int32_t count = FieldDefs.GetCount();
    if (count == 0) throw EACRException(11625, ErrorLErrorCreatingTableNoFields);
    const TACRFieldDef* last = FieldDefs.GetDef(count - 1);
    return last->DiskOffset + last->DiskSize;
}

void TACRCursor::UpdateIndexDefinitions() {
    if (DataSet != nullptr) DataSet->UpdateIndexDefinitions(*this);
}

namespace {

const std::string CopyLineBreak = "\r\n";

// Appends one entry to the copy log: the common head, a line break and the detail.
void AddCopyLogEntry(std::string& Log, const std::string& Detail) {
    if (!Log.empty()) Log += CopyLineBreak;
    Log += ErrorLErrorCopyingCursors;
    Log += CopyLineBreak;
    Log += Detail;
}

std::string NotOpenedDetail(const char* Format, TACRCursor& Cursor) {
    return vcl::Format(Format, {Cursor.TableName, BoolText(Cursor.IsMemoryTable()), BoolText(Cursor.IsTemporaryTable())});
}

// Gives a cursor a record buffer of its own for the copy and puts its previous
// CurrentRecordBuffer back, freeing the copy's buffer, however the copy ends.
class CopyBufferSwap {
public:
    explicit CopyBufferSwap(TACRCursor& Cursor) : cursor_(Cursor), previous_(Cursor.CurrentRecordBuffer) {
        buffer_ = cursor_.AllocateRecordBuffer();
        cursor_.CurrentRecordBuffer = buffer_;
    }
    ~CopyBufferSwap() {
        cursor_.CurrentRecordBuffer = previous_;
        cursor_.FreeRecordBuffer(buffer_);
    }
    CopyBufferSwap(const CopyBufferSwap&) = delete;
    CopyBufferSwap& operator=(const CopyBufferSwap&) = delete;
    std::uint8_t* Buffer() const { return buffer_; }

private:
    TACRCursor& cursor_;
    std::uint8_t* previous_;
    std::uint8_t* buffer_ = nullptr;
};

}  // namespace

std::string VODCopyCursors(TACRCursor* Source, TACRCursor* Destination) {
    std::string log;
    if (Source == nullptr) throw EACRException(11671, ErrorLNilPointerOccured);
    if (Destination == nullptr) throw EACRException(11672, ErrorLNilPointerOccured);
    if (!Source->IsOpened) {
        AddCopyLogEntry(log, NotOpenedDetail(ErrorLErrorCopyingCursorsSource, *Source));
        return log;
    }
    if (!Destination->IsOpened) {
        AddCopyLogEntry(log, NotOpenedDetail(ErrorLErrorCopyingCursorsDestination, *Destination));
        return log;
    }

    TACRIntegerArray sourceFields(0, 16, 1024);
    TACRIntegerArray destinationFields(0, 16, 1024);
    for (std::int32_t i = 0; i < Source->VisibleFieldDefs.GetCount(); ++i) {
        const std::int32_t match = Destination->VisibleFieldDefs.GetDefNumberByName(Source->VisibleFieldDefs.GetDef(i)->Name);
        if (match < 0) continue;
        sourceFields.Append(i);
        destinationFields.Append(match);
    }

    CopyBufferSwap sourceBuffer(*Source);
    CopyBufferSwap destinationBuffer(*Destination);
    Source->InternalFirst();
    TACRVariant value;
    std::int64_t recordNo = 0;
    while (Source->GetRecordBuffer(grmNext) == 0) {
        ++recordNo;
        Destination->InternalInitRecord(destinationBuffer.Buffer(), true);
        for (std::int32_t pair = 0; pair < sourceFields.ItemCount(); ++pair) {
            try {
                Source->GetFieldValue(value, sourceFields[pair], false, false);
                Destination->SetFieldValue(value, destinationFields[pair], false, destinationBuffer.Buffer());
            } catch (const std::exception& e) {
                AddCopyLogEntry(log, vcl::Format("Record %d, field %s skipped: %s",
                                                 {recordNo, Source->VisibleFieldDefs.GetDef(sourceFields[pair])->Name.str(),
                                                  std::string(e.what())}));
            }
        }
        // The value may refer into the source's buffer; let it go before the next read.
        value.Clear(bftUnknown);
        try {
            Destination->InternalPost(true);
        } catch (const std::exception& e) {
            AddCopyLogEntry(log, e.what());
            break;
        }
    }
    return log;
}
